/*
 * Tests for the library-end flag, WStrLen and FatalErrorPrintf. The flag stays at 1 across
 * repeated sets until it is cleared. FatalErrorPrintf prints its formatted message and ends the
 * process with code 1, or first calls an installed hook, which may exit on its own.
 */
#include "rezov/base/system_flags.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

TEST(SystemFlags, LibraryEndFlagIsSetAndClearedExplicitly) {
    ClearLibraryEndFlag();
    EXPECT_EQ(GetLibraryEndFlag(), 0);
    SetLibraryEndFlag();
    EXPECT_EQ(GetLibraryEndFlag(), 1);
    SetLibraryEndFlag();
    EXPECT_EQ(GetLibraryEndFlag(), 1);
    ClearLibraryEndFlag();
    EXPECT_EQ(GetLibraryEndFlag(), 0);
}

TEST(SystemFlags, WStrLenCountsUnitsBeforeTheTerminator) {
    EXPECT_EQ(WStrLen(u""), 0);
    // The emoji is a surrogate pair and counts as two units, which gives 4. A null pointer gives
    // 0.
    EXPECT_EQ(WStrLen(u"ab\U0001F600"), 4);
    EXPECT_EQ(WStrLen(nullptr), 0);
}

TEST(SystemFlagsDeathTest, FatalErrorPrintsAndExitsWithCodeOne) {
    EXPECT_EXIT(FatalErrorPrintf(u"候補の記憶領域を確保できませんでした"), ::testing::ExitedWithCode(1),
                "候補の記憶領域を確保できませんでした");
}

// The hook exits with 7 through _exit, so the death test can tell that it ran before the default
// exit.
void ExitThroughHook(const char16_t *text) {
    std::fprintf(stderr, "hook saw %d units\n", static_cast<int>(WStrLen(text)));
    _exit(7);
}

void ReturningHook(const char16_t *) {}

TEST(SystemFlagsDeathTest, FatalErrorGoesThroughTheInstalledHook) {
    EXPECT_EXIT(
        {
            SetFatalErrorExitHook(ExitThroughHook);
            FatalErrorPrintf(u"abc");
        },
        ::testing::ExitedWithCode(7), "hook saw 3 units");
    // A hook that returns still ends the process.
    EXPECT_EXIT(
        {
            SetFatalErrorExitHook(ReturningHook);
            FatalErrorPrintf(u"abc");
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace

namespace {

TEST(SystemFlagsDeathTest, FatalErrorFormatsItsArguments) {
    EXPECT_EXIT(FatalErrorPrintf(u"確保に失敗しました size:%d name:%s", 512, u"cand"), ::testing::ExitedWithCode(1),
                "確保に失敗しました size:512 name:cand");
}

} // namespace
