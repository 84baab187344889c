#!/usr/bin/env bash
# Runs every test program of a build whole, once each, as one process (CTest
# runs each test in a process of its own, which hides tests that leave state
# behind for later ones). Programs run side by side, up to one per core.
#
#   scripts/run-test-programs.sh [build folder] [seconds per program]
#
# Each program's output goes to <build>/test-programs/<name>.log. The exit
# status is non-zero when any program fails or runs out of time; the failed
# ones are listed with the end of their log.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
limit="${2:-${VESK_TEST_PROGRAM_TIMEOUT:-1200}}"
jobs="${VESK_TEST_PROGRAM_JOBS:-$(nproc)}"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

programs=()
for program in "$build"/tests/test_*; do
    [ -f "$program" ] && [ -x "$program" ] && programs+=("$program")
done
if [ "${#programs[@]}" -eq 0 ]; then
    echo "no test programs in $build/tests" >&2
    exit 1
fi

logs="$build/test-programs"
rm -rf "$logs"
mkdir -p "$logs"

# One program: its log, then a line "<status> <name>" in the results file.
run_one() {
    local program="$1" logs="$2" limit="$3" name status
    name="$(basename "$program")"
    timeout --kill-after=30 "$limit" "$program" --gtest_color=no >"$logs/$name.log" 2>&1
    status=$?
    echo "$status $name" >>"$logs/results"
    if [ "$status" -eq 0 ]; then
        echo "passed  $name"
    elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "TIMEOUT $name (over ${limit}s)"
    else
        echo "FAILED  $name (exit $status)"
    fi
}
export -f run_one

start=$SECONDS
printf '%s\0' "${programs[@]}" |
    xargs -0 -P "$jobs" -I '{}' bash -c 'run_one "$1" "$2" "$3"' _ '{}' "$logs" "$limit"
elapsed=$((SECONDS - start))

failed=()
while read -r status name; do
    [ "$status" -ne 0 ] && failed+=("$name")
done <"$logs/results"
ran=$(wc -l <"$logs/results")
if [ "$ran" -ne "${#programs[@]}" ]; then
    echo "only $ran of ${#programs[@]} test programs reported" >&2
    exit 1
fi
if [ "${#failed[@]}" -ne 0 ]; then
    for name in "${failed[@]}"; do
        echo "---- $name (last lines of $logs/$name.log)"
        grep -E '^\[  FAILED  \]' "$logs/$name.log" | head -40
        tail -n 15 "$logs/$name.log"
    done
    echo "${#failed[@]} of ${#programs[@]} test programs failed in ${elapsed}s: ${failed[*]}" >&2
    exit 1
fi
echo "all ${#programs[@]} test programs passed, each run whole, in ${elapsed}s"
