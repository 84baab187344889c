#!/usr/bin/env bash
# Installs the dependencies, builds the player and the demo game, writes the
# demo game into build/demo and starts the player there.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${VESK_SKIP_DEPS:-0}" != "1" ]; then
    bash scripts/install-deps.sh
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target vesk-player make-demo-game
rm -rf build/demo
mkdir -p build/demo
./build/make-demo-game build/demo
cp build/vesk-player build/demo/
cd build/demo
exec ./vesk-player "$@"
