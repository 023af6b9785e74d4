#!/usr/bin/env bash
# Runs the real program under Xvfb with three generated clips in its list and lets it walk
# through its windows (QUILLON_SCREENSHOTS), writing PNG files of the screen into
# docs/screenshots/. A copy of the program runs from a folder of its own, so its settings file
# starts as shipped.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --desktop
cmake -S . -B build-shots -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF
cmake --build build-shots -j "$(nproc)" --target quillon

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/app" "$work/home" "$work/clips"
cp build-shots/bin/quillon build-shots/bin/quillonformat.ini build-shots/bin/quillonmain.ini "$work/app/"
# Three clips of different lengths, the first long enough to be caught half converted.
for spec in "holiday-by-the-sea:1280x720:40:testsrc2" "birthday:640x360:12:smptehdbars" "garden-walk:320x240:6:testsrc"; do
  IFS=: read -r name size seconds source <<<"$spec"
  ffmpeg -loglevel error -y -f lavfi -i "$source=size=$size:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:duration=$seconds" -c:v mpeg4 -q:v 4 -c:a libmp3lame "$work/clips/$name.avi"
done

# Xvfb picks a free display and writes its number to the descriptor it is given. Another X
# server started or stopped on this machine at the same moment can take the display away before
# the program connects: the run is then made again on a new server, once.
start_xvfb() {
  : >"$work/display"
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" 2>>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=":$(cat "$work/display")"
}
stop_xvfb() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}
# Runs the program under the display with the given environment; again on a new display when it
# could not draw a single window.
shoot() {
  local before
  before=$(ls docs/screenshots | wc -l)
  if ! env DISPLAY="$display" "$@" && [ "$(ls docs/screenshots | wc -l)" = "$before" ]; then
    echo "the display $display went away; once more on a new one" >&2
    tail -5 "$work/xvfb.log" >&2
    stop_xvfb
    start_xvfb
    env DISPLAY="$display" "$@"
  fi
}
start_xvfb

# A holiday's worth of clips for the long list in the maximised window.
mkdir -p "$work/more"
for day in $(seq -w 1 30); do
  cp "$work/clips/garden-walk.avi" "$work/more/2026-07-$day beach walk.avi"
done

rm -rf docs/screenshots
mkdir -p docs/screenshots
home=(HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb
      QUILLON_SCREENSHOTS="$PWD/docs/screenshots")
shoot "${home[@]}" QUILLON_SCREENSHOTS_MORE="$work/more" timeout 300 \
  "$work/app/quillon" "$work/clips/holiday-by-the-sea.avi" "$work/clips/birthday.avi" "$work/clips/garden-walk.avi"
# Started again without files: the list of the first run comes back.
shoot "${home[@]}" QUILLON_SCREENSHOTS_ONLY=restored timeout 60 "$work/app/quillon"
ls docs/screenshots
