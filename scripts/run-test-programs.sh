#!/usr/bin/env bash
# Runs the test programs of a build folder as programs, not one process per
# test as CTest does: a test that leaves state behind (the current folder,
# installed back ends, hooks) then fails the run.
#
# usage: run-test-programs.sh <build folder> [tests per part]
#   With no part size (or 0) every program runs whole, once. With a size, each
#   program is cut into parts of that many tests (in their listed order) that
#   run side by side: the sanitizer build uses this to keep every core busy.
# VESK_TEST_JOBS sets how many run at once (default: the number of cores);
# VESK_TEST_PART_TIMEOUT the seconds a part may take (default 1800).
set -euo pipefail
build="${1:?usage: run-test-programs.sh <build folder> [tests per part]}"
per_part="${2:-0}"
jobs="${VESK_TEST_JOBS:-$(nproc)}"
limit="${VESK_TEST_PART_TIMEOUT:-1800}"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=0
: >"$work/parts"
for program in "$build"/tests/test_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    name="${program##*/}"
    if ! "$program" --gtest_list_tests >"$work/$name.listing" 2>"$work/$name.list-errors"; then
        echo "test programs: $name cannot list its tests" >&2
        cat "$work/$name.list-errors" >&2
        failed=1
        continue
    fi
    # "Suite." lines open a suite, indented lines name its tests; comments
    # (parameters of typed and value-parameterised tests) follow a '#'.
    awk '/^[^ ]/ { suite = $1; next } /^  / { print suite $1 }' "$work/$name.listing" >"$work/$name.tests"
    count="$(wc -l <"$work/$name.tests")"
    [ "$count" -gt 0 ] || continue
    if [ "$per_part" -le 0 ] || [ "$count" -le "$per_part" ]; then
        printf '%s\t%s\t%s\n' "$count" "$program" "-" >>"$work/parts"
        continue
    fi
    split -l "$per_part" -d -a 3 "$work/$name.tests" "$work/$name.part."
    for part in "$work/$name".part.*; do
        printf '%s\t%s\t%s\n' "$(wc -l <"$part")" "$program" "$part" >>"$work/parts"
    done
done

# One part: the whole program, or the tests its list names.
run_part() {
    local program="$1" list="$2" work="$3" limit="$4"
    local log="$work/$(basename "$program").$(basename "$list").log"
    local filter=()
    if [ "$list" != "-" ]; then
        filter=("--gtest_filter=$(paste -sd: "$list")")
    fi
    local start=$SECONDS status=0
    timeout --kill-after=10 "$limit" "$program" "${filter[@]}" >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
        echo "test programs: $(basename "$program") ${list##*.} passed in $((SECONDS - start)) s"
        return 0
    fi
    echo "test programs: $(basename "$program") ${list##*.} FAILED (exit $status) after $((SECONDS - start)) s" >&2
    grep -E '^\[  FAILED  \]' "$log" | sort -u >&2 || true
    tail -n 80 "$log" >&2
    return 1
}
export -f run_part

# The player-run programs and the largest parts first, so the longest ones do
# not start last.
if ! sort -t$'\t' -k1,1nr "$work/parts" |
    awk -F'\t' '{ print ($2 ~ /test_game_scene$/ ? 0 : 1) "\t" $0 }' | sort -s -t$'\t' -k1,1n | cut -f3,4 |
    tr '\t' '\n' | xargs -d '\n' -n 2 -P "$jobs" bash -c 'run_part "$0" "$1" "'"$work"'" "'"$limit"'"'; then
    failed=1
fi
exit "$failed"
