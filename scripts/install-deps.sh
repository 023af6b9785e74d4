#!/usr/bin/env bash
# Installs the Debian 12 packages Quillon builds, runs and tests with; only what is missing.
# --desktop adds what scripts/screenshots.sh and driving the program by hand under Xvfb use.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libavfilter-dev libavdevice-dev libsdl2-dev
  libjpeg62-turbo-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-dejavu-core
  qt6-base-dev qt6-qpa-plugins xvfb xauth
  googletest ffmpeg dbus-daemon
  slurmctld slurmd slurm-client munge
)
if [ "${1:-}" = "--desktop" ]; then
  packages+=(xdotool imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}; run this script as root to install them." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
