#!/usr/bin/env bash
# Builds every fuzz target with clang (only the fuzz targets and what they
# link), replays the kept inputs of earlier findings (fuzz/regressions/<target>/)
# and runs each target a fixed number of inputs from a fixed seed: a smoke run
# that keeps the fuzz build and its targets working and gives the same verdict
# on every run of the same sources. Long runs stay manual (see the README).
# VESK_FUZZ_RUNS sets the inputs per target (default 3000); VESK_FUZZ_SECONDS
# caps the time per target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-fuzz-smoke
runs="${VESK_FUZZ_RUNS:-3000}"
seconds="${VESK_FUZZ_SECONDS:-60}"
jobs="$(nproc)"
# Freed blocks the sanitizer holds back stay within the memory limit below.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=64"

# -O1 with line tables only: quick to compile, still readable reports.
cmake -S . -B "$build" -G Ninja -DVESK_FUZZ=ON -DVESK_TESTS=OFF -DVESK_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=FuzzSmoke \
    -DCMAKE_C_FLAGS_FUZZSMOKE="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_FUZZSMOKE="-O1 -gline-tables-only"
cmake --build "$build" -j "$jobs" --target fuzz_all

seeds="$build/seeds"
rm -rf "$seeds"
bash fuzz/make-seeds.sh "$seeds"
"$build/fuzz/fuzz_make_seeds" "$seeds"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for target in "$build"/fuzz/fuzz_*; do
    name="${target##*/fuzz_}"
    [ "$name" = "make_seeds" ] && continue
    if [ ! -d "$seeds/$name" ]; then
        echo "fuzz smoke: no seeds for $name" >&2
        failed=1
        continue
    fi
    mkdir -p "$work/$name"
    regressions="fuzz/regressions/$name"
    if [ -d "$regressions" ] && ! "$target" -rss_limit_mb=2048 -timeout=20 "$regressions"/* \
        >"$work/$name.replay.log" 2>&1; then
        echo "fuzz smoke: $name FAILED on a kept input of $regressions" >&2
        tail -n 60 "$work/$name.replay.log" >&2
        failed=1
        continue
    fi
    # The seed comes from the target's name, so each target has its own fixed
    # sequence. New inputs go to the scratch corpus; the seeds stay as they are.
    seed="$(printf '%s' "$name" | cksum | cut -d' ' -f1)"
    if "$target" -seed="$seed" -runs="$runs" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
        -close_fd_mask=2 -artifact_prefix="$work/" "$work/$name" "$seeds/$name" >"$work/$name.log" 2>&1; then
        echo "fuzz smoke: $name $(grep -o 'Done [0-9]* runs' "$work/$name.log" || true)"
    else
        echo "fuzz smoke: $name FAILED" >&2
        tail -n 60 "$work/$name.log" >&2
        failed=1
    fi
done
exit "$failed"
