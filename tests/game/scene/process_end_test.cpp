// End to end: how a run of the real player ends. Headless, an error box that
// nobody can answer prints its text and the game goes on to its frame limit;
// on an X desktop the box waits for an answer, and the frame limit still ends
// the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/conformance_game.h"
#include "support/demo_game_writer.h"
#include "support/desktop_run.h"
#include "support/player_lock.h"
#include "support/temp_folder.h"

namespace process_end_test {

namespace fs = std::filesystem;

constexpr int kTimeoutSeconds = 60;

// An automatic event that plays BGM 0 of the system database, whose file is
// missing, and then reports that the game went on.
DemoGameOptions MissingBgmGame() {
    DemoGameOptions options;
    options.soundLists = {{{"BGM/missing.ogg"}, {}, {}}};
    options.extraCommonEvents = {conformance::RunOnce(
        "Missing BGM", 30, {conformance::Command({140, 0, 0, 0, 0}), conformance::Report("after the box", "went on")})};
    return options;
}

TEST(ProcessEnd, ErrorBoxNobodyCanAnswerPrintsItsTextAndTheRunEndsAtItsFrameLimit) {
    TempFolder folder;
    conformance::RunSettings settings;
    settings.frameLimit = 120;
    settings.timeoutSeconds = kTimeoutSeconds;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), MissingBgmGame(), settings);
    EXPECT_FALSE(run.timedOut) << "the box waited for an answer\n" << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("Data/BGM/missing.ogg not found"), std::string::npos) << run.errors;
    EXPECT_NE(run.errorLog.find("missing.ogg"), std::string::npos) << run.errorLog;
    EXPECT_EQ(run.Value("after the box"), "went on") << run.errors;
}

// On a desktop a person can answer, so the box waits (its text is drawn, not
// printed); nobody answers, and the frame limit ends the run all the same.
TEST(ProcessEnd, ErrorBoxOnADesktopWaitsAndTheFrameLimitStillEndsTheRun) {
    PlayerLock lock;
    ExpectChildSuitePassesUnderXvfb("ProcessEndDesktopChild", {"xvfb-run", "xauth", "timeout"});
}

TEST(ProcessEndDesktopChild, WaitingErrorBoxEndsAtTheFrameLimit) {
    TempFolder folder;
    conformance::RunSettings settings;
    settings.frameLimit = 120;
    settings.timeoutSeconds = kTimeoutSeconds;
    settings.environment = {"SDL_VIDEODRIVER=x11"};
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), MissingBgmGame(), settings);
    EXPECT_FALSE(run.timedOut) << "the frame limit did not end the waiting box\n" << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errorLog.find("missing.ogg"), std::string::npos) << run.errorLog;
    EXPECT_EQ(run.errors.find("missing.ogg"), std::string::npos) << "the box did not wait\n" << run.errors;
    EXPECT_EQ(run.Value("after the box"), "<missing>") << run.errors;
}

} // namespace process_end_test
