#!/usr/bin/env bash
# Installs the dependencies, builds the project twice (normal and with the
# address and undefined-behaviour sanitizers) and runs every test in both
# (in the normal build, the tests of folders that may not change also with
# fewer rights: scripts/test-without-rights.sh),
# runs the two test programs of the media filter framework and the movie
# players under the thread sanitizer, then builds the fuzz targets with clang
# and runs each briefly.
# In the normal build every test program runs whole once; in the sanitizer
# build the programs run in parts side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${VESK_SKIP_DEPS:-0}" != "1" ]; then
    bash scripts/install-deps.sh
fi
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
jobs="$(nproc)"
# The compiler cache's hits and misses of each build go to the log.
cache_stats() {
    if command -v ccache >/dev/null; then
        echo "compiler cache after the $1 build:"
        ccache --show-stats | grep -E '^ *(Hits|Misses|Cacheable calls):' || true
        ccache --zero-stats >/dev/null
    fi
}
if command -v ccache >/dev/null; then ccache --zero-stats >/dev/null; fi
# Each stage says how long it took, so the CI log shows where the time goes.
stage_start=$SECONDS
stage_done() {
    echo "stage: $1 took $((SECONDS - stage_start)) s"
    stage_start=$SECONDS
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
cache_stats normal
stage_done "normal build"
bash scripts/run-test-programs.sh build
# The tests of folders that may not change, again as root without rights and
# as root in a container (when this process may drop rights).
bash scripts/test-without-rights.sh build
stage_done "normal tests"

# Line tables are all a sanitizer report needs; full debug information costs
# compile time.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON -DVESK_BENCH=OFF \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
cmake --build build-asan -j "$jobs" --target vesk_tests
cache_stats sanitizer
stage_done "sanitizer build"
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    bash scripts/run-test-programs.sh build-asan 25
stage_done "sanitizer tests"

# The filter graphs stream on threads of their own: the programs that test the
# framework and the movie players run whole under the thread sanitizer. Only
# races inside FFmpeg, which is not built with it, are suppressed.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESK_TSAN=ON -DVESK_BENCH=OFF \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
cmake --build build-tsan -j "$jobs" --target test_rezov_media test_rezov_movie
cache_stats "thread sanitizer"
stage_done "thread sanitizer build"
TSAN_OPTIONS="suppressions=$PWD/scripts/tsan-suppressions.txt" bash scripts/run-test-programs.sh build-tsan
stage_done "thread sanitizer tests"

bash scripts/fuzz-smoke.sh
stage_done "fuzz smoke"
