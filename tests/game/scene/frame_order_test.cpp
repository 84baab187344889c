// The map scene's per-frame order as the real player runs it: where the
// download poll sits in each update order, and what a frame drawn while the
// screen is held shows. Each run keeps the player's single-instance lock in
// its own folder, so the runs need not take turns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/conformance_game.h"
#include "support/desktop_run.h"
#include "support/loopback_http_server.h"
#include "support/temp_folder.h"

namespace {

using conformance::Command;
using conformance::MapEvent;
using conformance::Page;
using conformance::ParallelWhile;
using conformance::Report;
using conformance::RunOnce;
using conformance::SetVariable;

using scene_commands::kStringVariable;
using scene_commands::kSystemVariable;

// A download that an interpreter waits for, and a map event whose parallel
// page copies the downloaded text every frame from inside the map update.
// From data version 231 the poll runs after the map update and before the
// interpreters, so in the frame the text arrives the waiting interpreter goes
// on before the map event has copied it; for older data the poll runs last,
// so the next frame's map update copies it before the interpreter goes on.
TEST(FrameOrder, DownloadPollRunsAtItsPlaceInEachUpdateOrder) {
    LoopbackHttpServer server;
    // Addressed as localhost, which the player does not throttle.
    const std::string url = "http://localhost:" + std::to_string(server.Port()) + "/poll.txt";
    struct Case {
        int16_t dataVersion;
        const char *copiedWhenTheWaitEnds;
    };
    const Case cases[] = {{331, ""}, {230, "body of /poll.txt"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dataVersion);
        TempFolder folder;
        DemoGameOptions options;
        options.dataVersion = c.dataVersion;
        EventPage copy = Page({Command({122, kStringVariable + 5, 1, kStringVariable + 4})}, "");
        copy.conditions.trigger = 2; // parallel
        options.extraMapEvents = {MapEvent(1, 10, 8, {copy})};
        options.extraCommonEvents = {
            RunOnce("Download", 30,
                    {// Into string variable 4, in memory only, and wait for it.
                     Command({260, 1 | 2, kStringVariable + 4, 0}, {url, ""}), Report("downloaded", "\\s[4]"),
                     Report("copied", "[\\s[5]]")}),
        };
        conformance::RunSettings settings;
        settings.frameLimit = 200;
        settings.timeoutSeconds = 40;
        const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
        EXPECT_FALSE(run.timedOut) << run.errorLog;
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_TRUE(run.errorLog.empty()) << run.errorLog;
        EXPECT_EQ(run.Value("downloaded"), "body of /poll.txt") << run.errors;
        EXPECT_EQ(run.Value("copied"), std::string("[") + c.copiedWhenTheWaitEnds + "]");
    }
}

// A frame drawn while the screen is held shows the transition alone: an open
// string-input box is not drawn in it, though it is drawn in the frames
// around it. The main interpreter waits in a string input (its box, put at
// the top left, shows white text) while a parallel event moves the hero with
// a fade of no length and saves the screen in each of the next frames; an
// image of the held frame, cleared and given nothing else, is one whose map
// is black (the screen's buffers alternate, so it may be saved twice).
TEST(FrameOrder, HeldScreenDrawsNoStringInputBox) {
    constexpr int kShots = 6;
    TempFolder folder;
    DemoGameOptions options;
    std::vector<EventCommand> hold = {
        Command({160, -1, 0}), // transitions without a graphic and of no length
        Command({180, 5}), Command({10001, 17}, {"shown.jpg"}),
        Command({130, -1, 5, 3, -1, 0x20}), // the hero to (5, 3) of this map, with a fade
    };
    for (int i = 0; i < kShots; ++i) {
        hold.push_back(Command({10001, 17}, {"held" + std::to_string(i) + ".jpg"}));
        hold.push_back(Command({180, 1}));
    }
    hold.push_back(SetVariable(70, 2));
    options.extraCommonEvents = {
        RunOnce("Input", 30,
                {// The box at (16, 16) (system variables 40 and 41).
                 Command({121, kSystemVariable + 40, 16, 0, 0x0C}), Command({121, kSystemVariable + 41, 16, 0, 0x0C}),
                 Command({122, kStringVariable + 2, 0}, {"WWWWWWWW"}), SetVariable(70, 1),
                 // A string input that starts with the variable's text.
                 Command({122, kStringVariable + 2, 3 | 0x2000, 10}), SetVariable(70, 0), Report("input ended", "1")}),
        ParallelWhile("Hold", 70, 1, hold),
        ParallelWhile("Enter", 70, 2, {Command({125, 0x10000000, 128})}),
    };
    conformance::RunSettings settings;
    settings.frameLimit = 150;
    settings.timeoutSeconds = 40;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
    EXPECT_FALSE(run.timedOut) << run.errorLog;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.Value("input ended"), "1");

    // White text pixels where the box is; a map that is black all over.
    const auto boxPixels = [](const Screenshot &shot) {
        int count = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 200; ++x) {
                const uint8_t *p = shot.At(x, y);
                count += p[0] > 180 && p[1] > 180 && p[2] > 180 ? 1 : 0;
            }
        }
        return count;
    };
    const auto mapBlack = [](const Screenshot &shot) {
        for (int y = 100; y < 400; y += 4) {
            for (int x = 200; x < 600; x += 4) {
                const uint8_t *p = shot.At(x, y);
                if (p[0] > 24 || p[1] > 24 || p[2] > 24) {
                    return false;
                }
            }
        }
        return true;
    };
    Screenshot shown;
    ASSERT_TRUE(ReadJpeg((folder / "shown.jpg").string(), &shown));
    EXPECT_GT(boxPixels(shown), 20) << "the box is drawn before the screen is held";
    EXPECT_FALSE(mapBlack(shown));
    int heldFrames = 0;
    for (int i = 0; i < kShots; ++i) {
        Screenshot shot;
        ASSERT_TRUE(ReadJpeg((folder / ("held" + std::to_string(i) + ".jpg")).string(), &shot)) << i;
        if (mapBlack(shot)) {
            ++heldFrames;
            EXPECT_LT(boxPixels(shot), 3) << "held frame " << i;
        }
    }
    EXPECT_GE(heldFrames, 1) << "a held frame was saved";
}

} // namespace
