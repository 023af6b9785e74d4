#!/usr/bin/env bash
# Run by hand, not by CI (it takes several minutes): converts short generated clips with every
# profile of the format catalogue the way the job builder asks the engine to, with Debian's ffmpeg
# standing in for the engine, and checks every output with ffprobe and a full decode.
#
# For each profile: the catalogue's default choices; every video encoder with every frame size and
# frame rate; every video bit rate; every audio encoder with every sample rate, channel entry and
# (for encoders that take one) audio bit rate; every volume; and the defaults once more from a
# 4:3 mono source at 29.97 frames per second.
#
# Usage: tests/formats/check_catalogue.sh [catalogue.ini] [work folder]
# CODES="7 8" limits the run to those format codes; DURATION=10 makes longer clips (default 2 s),
# which shows muxer buffer trouble that two seconds may hide.
# Needs ffmpeg and ffprobe (apt-get install ffmpeg). Exits non-zero when a conversion fails.

set -u

CATALOGUE=${1:-$(dirname "$0")/../../data/quillonformat.ini}
WORK=${2:-$(mktemp -d /tmp/quillon-catalogue-XXXXXX)}
mkdir -p "$WORK"
FAILURES=0
CONVERSIONS=0
declare -A SOURCE_INFO
DURATION=${DURATION:-2}

# --- The catalogue --------------------------------------------------------------------------

# ini_get section key default: the trimmed value, names matched without regard to case.
ini_get() {
  awk -v s="$1" -v k="$2" -v d="$3" '
    /^[ \t]*[;#]/ { next }
    /^[ \t]*\[/ { name = $0; gsub(/^[ \t]*\[|\][ \t\r]*$/, "", name); inside = (tolower(name) == tolower(s)); next }
    inside {
      i = index($0, "="); if (i < 2) next
      key = substr($0, 1, i - 1); gsub(/^[ \t]+|[ \t]+$/, "", key)
      if (tolower(key) != tolower(k)) next
      value = substr($0, i + 1); gsub(/^[ \t]+|[ \t\r]+$/, "", value); print value; found = 1; exit
    }
    END { if (!found) print d }' "$CATALOGUE"
}

# split_list value array-name: the entries between commas, blanks kept.
split_list() {
  local -n out=$2
  out=()
  [[ $1 == null ]] && return
  IFS=',' read -r -a out <<<"$1"
}

# --- What the settings window stores --------------------------------------------------------

video_stored() {
  case ${1,,} in
    mpeg-4) echo mpeg4 ;;
    xvid) echo libxvid ;;
    h264) echo libx264 ;;
    *) echo "${1,,}" ;;
  esac
}

audio_stored() {
  case ${1,,} in
    mp3) echo libmp3lame ;;
    ogg) echo vorbis ;;
    aac) echo libfaac ;;
    ac-3) echo ac3 ;;
    flac) echo libflac ;;
    amr_nb) echo libopencore_amrnb ;;
    pcm_s16) echo pcm_s16le ;;
    pcm_u16) echo pcm_u16le ;;
    "pcm_mulaw ") echo pcm_mulaw ;;
    wma1) echo wmav1 ;;
    wma2) echo wmav2 ;;
    *) echo "${1,,}" ;;
  esac
}

channel_stored() {
  case $1 in
    "as source") echo "as source" ;;
    "mono 1 channel") echo 1 ;;
    "stereo 2 channels") echo 2 ;;
  esac
}

volume_stored() { echo $((256 * ${1%?} / 100)); }

# --- The engine's side ----------------------------------------------------------------------

# Encoders the job builder names that this FFmpeg provides under another name.
engine_audio() {
  case $1 in
    libfaac) echo aac ;;
    libflac) echo flac ;;
    *) echo "$1" ;;
  esac
}

# What ffprobe reports for an encoder's output.
probed_video_codec() {
  case $1 in
    libxvid) echo mpeg4 ;;
    msmpeg4) echo msmpeg4v3 ;;
    flv) echo flv1 ;;
    libx264) echo h264 ;;
    *) echo "$1" ;;
  esac
}

probed_audio_codec() {
  case $1 in
    libmp3lame) echo mp3 ;;
    *) echo "$1" ;;
  esac
}

# The built-in preset libx264-mp4 in the option names of FFmpeg 5.1; its "b" is replaced by the
# profile's bit rate and its "bt" has no effect on libx264.
X264_MP4=(-coder 1 -flags +loop -level 30 -cmp +chroma -partitions i4x4,i8x8,p8x8,b8x8 -me_method umh
  -subq 7 -me_range 16 -g 250 -keyint_min 25 -sc_threshold 40 -i_qfactor 0.71 -b_strategy 1 -qcomp 0.6
  -qmin 10 -qmax 51 -qdiff 4 -bf 3 -refs 1 -direct-pred 1 -trellis 2 -b:v 1250k -maxrate 1500k
  -bufsize 4000k)

# --- Sources --------------------------------------------------------------------------------

make_sources() {
  ffmpeg -v error -y -f lavfi -i testsrc2=s=640x360:r=25:duration=$DURATION \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=$DURATION \
    -ac 2 -c:v libx264 -pix_fmt yuv420p -c:a aac "$WORK/source-wide.mp4" || exit 2
  ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=30000/1001:duration=$DURATION \
    -f lavfi -i sine=frequency=1000:sample_rate=44100:duration=$DURATION \
    -ac 1 -c:v mpeg4 -c:a libmp3lame "$WORK/source-narrow.avi" || exit 2
}

# probe file: "name=value" lines for the container (format_name, duration) and for the first video
# and audio streams (v_codec_name, v_width, ..., a_sample_rate, a_channels), for probed_value.
probe() {
  ffprobe -v error -show_entries format=format_name,duration -of default=nw=1 "$1" 2>/dev/null
  ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate,bit_rate \
    -of default=nw=1 "$1" 2>/dev/null | sed 's/^/v_/'
  ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels \
    -of default=nw=1 "$1" 2>/dev/null | sed 's/^/a_/'
}

# probed_value probe-output name
probed_value() { sed -n "s/^$2=//p" <<<"$1" | head -n 1; }

# --- One conversion -------------------------------------------------------------------------

# convert label source size vbitrate fps vencoder abitrate samplerate aencoder channel volume
# (display texts as the settings window lists them).
convert() {
  local label=$1 source=$2 size=$3 vbr=$4 fps=$5 venc=$6 abr=$7 sr=$8 aenc=$9 chan=${10} vol=${11}
  local out="$WORK/$CODE-$CONVERSIONS.$FILEEXT"
  CONVERSIONS=$((CONVERSIONS + 1))

  local vcodec acodec channels volume
  vcodec=$(video_stored "$venc")
  acodec=$(engine_audio "$(audio_stored "$aenc")")
  channels=$(channel_stored "$chan")
  volume=$(volume_stored "$vol")

  [[ -n ${SOURCE_INFO[$source]:-} ]] || SOURCE_INFO[$source]=$(probe "$source")
  local sourceInfo=${SOURCE_INFO[$source]} sw sh srate sbitrate
  sw=$(probed_value "$sourceInfo" v_width)
  sh=$(probed_value "$sourceInfo" v_height)
  srate=$(probed_value "$sourceInfo" v_r_frame_rate)
  sbitrate=$(probed_value "$sourceInfo" v_bit_rate)

  # Target and norm, as the job builder and the engine's target expansion choose them.
  local format=${FORMAT,,} target="" norm=""
  case $format in
    ntsc-dvd | pal-dvd | ntsc-vcd | pal-vcd | ntsc-svcd | pal-svcd) norm=${format%%-*} target=${format#*-} ;;
  esac
  [[ $vcodec == mpeg2video ]] && target=dvd
  if [[ -n $target && -z $norm ]]; then
    case $srate in
      25/1) norm=pal ;;
      30000/1001 | 24000/1001) norm=ntsc ;;
      *) norm=pal ;;
    esac
  fi

  local args=()
  [[ -n $target ]] && args+=(-target "$norm-$target")
  args+=(-c:v "$vcodec" -c:a "$acodec")
  if [[ $vcodec == libx264 ]]; then
    [[ $format == psp || $format == ipod || $format == ps3 ]] && { echo "not emulated: libx264-$format"; exit 2; }
    args+=("${X264_MP4[@]}")
  fi
  case $format in
    ipod | 3gp | 3g2 | avi | psp | mov | vcd | flv | mpegts | vob) args+=(-f "$FORMAT") ;;
  esac

  # Record fields in the engine's order: volume, channels, sample rate, audio bit rate, frame rate,
  # aspect, video bit rate; the frame size and filters last.
  [[ $volume != 256 ]] && args+=(-af "volume=$volume/256")
  [[ $channels =~ ^[0-9]+$ && $channels -gt 0 ]] && args+=(-ac "$channels")
  [[ $sr =~ ^[0-9]+$ && $sr -gt 0 ]] && args+=(-ar "$sr")
  [[ $abr =~ ^[0-9]+(\.[0-9]*)?$ ]] && args+=(-b:a "$(awk -v v="$abr" 'BEGIN { printf "%d", v * 1000 }')")
  local expectedFps
  if [[ $fps != "as source" ]]; then
    args+=(-r "$fps")
    expectedFps=$fps
  elif [[ -n $target ]]; then
    expectedFps=$([[ $norm == pal ]] && echo 25 || echo 29.97)
  else
    expectedFps=$(awk -v r="$srate" 'BEGIN { split(r, p, "/"); printf "%.3f", p[1] / p[2] }')
  fi

  local tw th
  if [[ $size == "as source" ]]; then
    tw=$sw th=$sh
  else
    tw=${size%x*} th=${size#*x}
  fi
  # Letterbox, the zoom every shipped profile starts with.
  local bars
  bars=$(awk -v sw="$sw" -v sh="$sh" -v tw="$tw" -v th="$th" '
    function even(n) { return int(n / 2) * 2 }
    BEGIN {
      r1 = sw / tw; r2 = sh / th; pt = 0; pl = 0
      if (r1 > r2) pt = int((th - even(int(sh / r1))) / 4) * 2
      if (r1 < r2) pl = int((tw - even(int(sw / r2))) / 4) * 2
      print tw - 2 * pl, th - 2 * pt, pl, pt
    }')
  local pw ph pl pt
  read -r pw ph pl pt <<<"$bars"
  args+=(-aspect "$pw:$ph")
  if [[ $vbr == "as source" ]]; then
    [[ $sbitrate =~ ^[0-9]+$ && $sbitrate -gt 0 ]] && args+=(-b:v "$sbitrate")
  else
    args+=(-b:v "${vbr}000")
  fi
  # A DV frame of 720x480 exists only in 4:1:1 (or 4:2:2 for DV50).
  [[ $vcodec == dvvideo && $th == 480 ]] && args+=(-pix_fmt yuv411p)
  args+=(-s "${tw}x$th" -vf "scale=$pw:$ph,pad=$tw:$th:$pl:$pt")

  local log="$WORK/last.log" problem=""
  # Errors that ffmpeg logs and survives (a muxer's buffer overrun) count as failures too, except
  # the dv muxer's refusal of a last frame whose sound falls short of a whole frame's share: the
  # file is whole without it, and the engine has to expect that error from the trailer.
  local known='Insufficient audio data or severe sync problem|^Error writing trailer of .*\.dv: Invalid argument$'
  if ! ffmpeg -v error -y -i "$source" "${args[@]}" "$out" >"$log" 2>&1 || grep -Evq "$known" "$log"; then
    problem="ffmpeg: $(head -c 300 "$log" | tr '\n' ' ')"
  else
    local wantedChannels=$channels
    [[ $wantedChannels =~ ^[0-9]+$ ]] || wantedChannels=$(probed_value "$sourceInfo" a_channels)
    problem=$(check_output "$out" "$vcodec" "$tw" "$th" "$expectedFps" "$acodec" "$sr" "$wantedChannels")
  fi
  if [[ -n $problem ]]; then
    FAILURES=$((FAILURES + 1))
    echo "FAIL code $CODE [$label] size=$size vbr=$vbr fps=$fps venc=$venc abr=$abr sr=$sr aenc='$aenc'" \
      "chan=$chan vol=$vol: $problem"
    echo "     ffmpeg -i $source ${args[*]} $out"
  fi
  rm -f "$out"
}

# check_output file vcodec width height fps acodec samplerate channels: empty when all is well.
check_output() {
  local out=$1 vcodec=$2 tw=$3 th=$4 fps=$5 acodec=$6 sr=$7 channels=$8
  local info got
  info=$(probe "$out")
  got=$(probed_value "$info" format_name)
  [[ $got == "$CONTAINER" ]] || { echo "container $got, expected $CONTAINER"; return; }
  got=$(probed_value "$info" v_codec_name)
  [[ $got == "$(probed_video_codec "$vcodec")" ]] || { echo "video codec $got"; return; }
  got="$(probed_value "$info" v_width)x$(probed_value "$info" v_height)"
  [[ $got == "${tw}x$th" ]] || { echo "frame size $got, expected ${tw}x$th"; return; }
  got=$(probed_value "$info" v_r_frame_rate)
  awk -v r="$got" -v want="$fps" 'BEGIN { split(r, p, "/"); d = p[1] / p[2] - want; exit (d < 0 ? -d : d) > 0.02 }' ||
    { echo "frame rate $got, expected $fps"; return; }
  got=$(probed_value "$info" a_codec_name)
  [[ $got == "$(probed_audio_codec "$acodec")" ]] || { echo "audio codec $got"; return; }
  got=$(probed_value "$info" a_sample_rate)
  [[ $sr =~ ^[0-9]+$ && $got != "$sr" ]] && { echo "sample rate $got, expected $sr"; return; }
  got=$(probed_value "$info" a_channels)
  [[ $got == "$channels" ]] || { echo "channels $got, expected $channels"; return; }
  got=$(probed_value "$info" duration)
  awk -v d="$got" -v want="$DURATION" 'BEGIN { exit !(d >= want - 0.5) }' || { echo "duration $got"; return; }
  # The MPEG-PS demuxer hands AC-3 packets to the null muxer with repeated timestamps, also for
  # ffmpeg's own "-target pal-dvd" output; that says nothing about the file.
  got=$(ffmpeg -v error -i "$out" -f null - 2>&1 | grep -v 'non monotonically increasing dts to muxer' | head -c 300)
  [[ -z $got ]] || { echo "decode: $got"; return; }
}

# --- Every profile --------------------------------------------------------------------------

# pick list index: the entry at the catalogue's default index ("" for no list).
pick() {
  local -n list=$1
  [[ ${#list[@]} -eq 0 ]] && { echo ""; return; }
  echo "${list[$2]}"
}

check_profile() {
  CODE=$1
  local section="formatInfo$CODE"
  FORMAT=$(ini_get "$section" Format null)
  FILEEXT=$(ini_get "$section" FileExt mp4)
  case $FILEEXT in
    flv) CONTAINER=flv ;;
    mpg) CONTAINER=mpeg ;;
    avi) CONTAINER=avi ;;
    dv) CONTAINER=dv ;;
    *) echo "code $CODE: no expected container for .$FILEEXT"; exit 2 ;;
  esac

  local sizes vbrs fpss vencs abrs srs aencs chans vols
  split_list "$(ini_get "$section" VideoSize null)" sizes
  split_list "$(ini_get "$section" VideoBitRate null)" vbrs
  split_list "$(ini_get "$section" FrameRate null)" fpss
  split_list "$(ini_get "$section" VideoEncoder null)" vencs
  split_list "$(ini_get "$section" AudioBitRate null)" abrs
  split_list "$(ini_get "$section" SampleRate null)" srs
  split_list "$(ini_get "$section" AudioEncoder null)" aencs
  split_list "$(ini_get "$section" Channel null)" chans
  split_list "$(ini_get "$section" Volume null)" vols

  local size vbr fps venc abr sr aenc chan vol
  size=$(pick sizes "$(ini_get "$section" iVideoSize 0)")
  vbr=$(pick vbrs "$(ini_get "$section" iVideoBitRate 0)")
  fps=$(pick fpss "$(ini_get "$section" iFrameRate 0)")
  venc=$(pick vencs "$(ini_get "$section" iVideoEncoder 0)")
  abr=$(pick abrs "$(ini_get "$section" iAudioBitRate 0)")
  sr=$(pick srs "$(ini_get "$section" iSampleRate 0)")
  aenc=$(pick aencs "$(ini_get "$section" iAudioEncoder 0)")
  chan=$(pick chans "$(ini_get "$section" iChannel 0)")
  vol=$(pick vols "$(ini_get "$section" iVolume 0)")

  local before=$FAILURES start=$CONVERSIONS wide="$WORK/source-wide.mp4" narrow="$WORK/source-narrow.avi"
  convert default "$wide" "$size" "$vbr" "$fps" "$venc" "$abr" "$sr" "$aenc" "$chan" "$vol"
  convert default "$narrow" "$size" "$vbr" "$fps" "$venc" "$abr" "$sr" "$aenc" "$chan" "$vol"

  local v s f
  for v in "${vencs[@]}"; do
    for s in "${sizes[@]}"; do
      for f in "${fpss[@]}"; do convert video "$wide" "$s" "$vbr" "$f" "$v" "$abr" "$sr" "$aenc" "$chan" "$vol"; done
    done
  done
  for v in "${vbrs[@]}"; do convert bitrate "$wide" "$size" "$v" "$fps" "$venc" "$abr" "$sr" "$aenc" "$chan" "$vol"; done

  local a r c b rates
  for a in "${aencs[@]}"; do
    # Uncompressed and ADPCM sound has no bit rate to choose.
    rates=("${abrs[@]}")
    [[ $(audio_stored "$a") =~ ^(pcm|adpcm)_ || ${#rates[@]} -eq 0 ]] && rates=("$abr")
    for r in "${srs[@]}"; do
      for c in "${chans[@]}"; do
        for b in "${rates[@]}"; do convert audio "$wide" "$size" "$vbr" "$fps" "$venc" "$b" "$r" "$a" "$c" "$vol"; done
      done
    done
  done
  for v in "${vols[@]}"; do convert volume "$wide" "$size" "$vbr" "$fps" "$venc" "$abr" "$sr" "$aenc" "$chan" "$v"; done

  echo "code $CODE ($FORMAT, .$FILEEXT): $((CONVERSIONS - start)) conversions, $((FAILURES - before)) failed"
}

make_sources
for code in ${CODES:-0 1 2 3 4 5 6 7 8 9 10 11}; do check_profile "$code"; done
echo "$CONVERSIONS conversions, $FAILURES failed (work folder $WORK)"
[[ $FAILURES -eq 0 ]]
