#!/usr/bin/env bash
# Installs what is missing, builds Quillon and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF
cmake --build build-release
exec build-release/bin/quillon "$@"
