#!/usr/bin/env bash
# Runs the tests whose folder may not change again with fewer rights, as most
# people build: with none (a plain user, or root without rights), where the
# folder binds by its permission bits, and with every right but the one to set
# the immutable flag (root in a container), where renames in it are refused.
# Each form must pass and must reach the means meant for it.
#
# usage: test-without-rights.sh <build folder>
# Dropping rights takes the right to drop them. A process without it (a plain
# user) already is the first case, which its own test run covered: the script
# says so and passes.
set -euo pipefail
build="${1:?usage: test-without-rights.sh <build folder>}"

# The effective rights of a command run with these setpriv options, as a
# bit mask (hexadecimal).
effective_rights() {
    setpriv "$@" awk '/^CapEff:/ { print $2 }' /proc/self/status
}
has_right() { # mask, right's number
    (((16#$1 >> $2) & 1))
}
readonly setpcap=8 dac_override=1 linux_immutable=9

# setpriv leaves the rights as they are, without a word, when it may not drop
# them; so ask the process itself.
if ! has_right "$(effective_rights)" "$setpcap"; then
    echo "tests without rights: this user cannot drop rights; its own test run was the run without them"
    exit 0
fi

# Program, then the tests of a folder that may not change. The guard's own
# test tries each means in turn; the others must reach the form's means.
programs=(
    test_game_data "UnchangeableFolder.EveryMeansKeepsEntriesFromMovingHereAndInAChildUntilItEnds:DamagedFileDeathTest.AFileThatCannotBeRenamedIsReportedAsKeepingItsName:SaveFile.BrokenSaveThatCannotMoveIsReportedAsKeepingItsName"
    test_game_interpreter "SaveCommands.SaveOfAnotherGameThatCannotMoveNamesItselfToDelete"
    test_game_scene "ProcessEnd.ChecksumDamageInAFileThatCannotBeRenamedIsReportedAsNotRenamed:SaveConformance.ADamagedSaveThatCannotBeRenamedIsReportedAsSuchInTheRealPlayer"
)
# Name, the means the folders must bind by, then setpriv's options.
forms=(
    "no rights" "its permission bits" "--bounding-set=-all --inh-caps=-all"
    "every right but the immutable flag" "refused renames" "--bounding-set=-linux_immutable"
)

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
failed=0
for ((f = 0; f < ${#forms[@]}; f += 3)); do
    form="${forms[f]}" means="${forms[f + 1]}"
    read -r -a options <<<"${forms[f + 2]}"
    # The form must really hold: no right at all, or every right that passes
    # permission bits by but not the one to set the immutable flag.
    rights="$(effective_rights "${options[@]}")"
    if { [ "$means" = "its permission bits" ] && [ $((16#$rights)) -ne 0 ]; } ||
        { [ "$means" = "refused renames" ] &&
            { has_right "$rights" "$linux_immutable" || ! has_right "$rights" "$dac_override"; }; }; then
        echo "tests without rights ($form): setpriv left the rights $rights" >&2
        failed=1
        continue
    fi
    for ((p = 0; p < ${#programs[@]}; p += 2)); do
        program="$build/tests/${programs[p]}" filter="${programs[p + 1]}"
        expected="$(tr ':' '\n' <<<"$filter" | wc -l)"
        status=0
        setpriv "${options[@]}" "$program" "--gtest_filter=$filter" >"$log" 2>&1 || status=$?
        # The means each folder bound by, but in the guard's own test.
        bound="$(awk '/^\[ RUN      \] / { test = $4 }
            /^unchangeable folder: / && test !~ /^UnchangeableFolder\./ { sub(/.* by /, ""); print }' "$log" | sort -u)"
        problem=""
        if [ "$status" -ne 0 ]; then
            problem="exit $status"
        elif grep -q '^\[  SKIPPED \]' "$log"; then
            problem="a test was skipped"
        elif ! grep -q "^\[  PASSED  \] $expected tests\?\.\$" "$log"; then
            problem="not all of the $expected tests the filter names ran and passed"
        elif [ "$bound" != "$means" ]; then
            problem="folders bound by \"${bound//$'\n'/\", \"}\", not by $means"
        fi
        if [ -n "$problem" ]; then
            echo "tests without rights ($form): ${programs[p]} FAILED: $problem" >&2
            tail -n 80 "$log" >&2
            failed=1
        else
            echo "tests without rights ($form): ${programs[p]} passed, folders bound by $means"
        fi
    done
done
exit "$failed"
