#!/usr/bin/env bash
# Installs the dependencies, builds the player and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${VESK_SKIP_DEPS:-0}" != "1" ]; then
    bash scripts/install-deps.sh
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target vesk-player
./build/vesk-player "$@"
