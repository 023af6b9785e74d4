#!/usr/bin/env bash
# Renders the windows with real content into docs/screenshots/ (Qt's offscreen platform, so no
# display is needed; under Xvfb set QT_QPA_PLATFORM=xcb and DISPLAY instead).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-shots -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-shots -j "$(nproc)" --target window_screenshots
mkdir -p docs/screenshots
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" build-shots/bin/window_screenshots docs/screenshots
