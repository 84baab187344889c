// Conformance games of the interpreter's command families, run in the real
// player: map events erased, called by page and asked to start; the extended
// variable command's readings of characters, map cells and the system; the
// end-game command; string input, frame skip, the held screen and the frame
// time of the step-limit box. Each run keeps the player's single-instance
// lock in its own folder, so the runs need not take turns.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/conformance_game.h"
#include "support/desktop_run.h"
#include "support/temp_folder.h"

namespace {

using conformance::Command;
using conformance::End;
using conformance::MapEvent;
using conformance::Page;
using conformance::ParallelWhile;
using conformance::Report;
using conformance::ReportVariable;
using conformance::RunOnce;
using conformance::SetVariable;

using scene_commands::CharacterInfo;
using scene_commands::kStringVariable;
using scene_commands::kSystemVariable;
using scene_commands::kVariable;
using scene_commands::PositionInfo;
using scene_commands::SetSystemVariable;
using scene_commands::SystemInfo;

// Normal variable n := the value of a variable code.
EventCommand CopyCode(int32_t n, int32_t code) {
    return Command({121, kVariable + n, code, 0, 0x08});
}

// The map events, readings and the end of the game, in test play.
TEST(InterpreterConformance, MapEventsReadingsAndTheEndOfTheGame) {
    TempFolder folder;
    DemoGameOptions options;
    // Event 1 has two pages (the second is active), event 2 starts when asked,
    // event 3 is erased.
    options.extraMapEvents = {
        MapEvent(1, 8, 3, {Page({SetVariable(20, 111)}), Page({SetVariable(21, 222)})}),
        MapEvent(2, 10, 3, {Page({SetVariable(22, 333)})}),
        MapEvent(3, 12, 3, {Page({})}),
    };
    options.extraCommonEvents = {
        RunOnce("Readings and calls", 30,
                {CharacterInfo(40, -2, 6), CharacterInfo(41, -2, 7), CharacterInfo(42, -2, 11),
                 CharacterInfo(43, 1, 12), CharacterInfo(44, 1, 13), CharacterInfo(45, -2, 26),
                 CharacterInfo(46, -2, 19), CharacterInfo(47, -2, 23), SystemInfo(48, 26), SystemInfo(49, 1),
                 SystemInfo(50, 27), PositionInfo(51, 1, 8, 3), PositionInfo(52, 5, 0, 0), PositionInfo(53, 5, 12, 8),
                 PositionInfo(54, 3, 8, 3), PositionInfo(55, 3, 6, 6), PositionInfo(56, 1, 5, 5),
                 ReportVariable("hero screen x", 40), ReportVariable("hero screen y", 41),
                 ReportVariable("hero on screen", 42), ReportVariable("event 1 page", 43),
                 ReportVariable("event 1 trigger", 44), ReportVariable("hero opacity", 45),
                 ReportVariable("hero rows", 46), ReportVariable("hero speed", 47), ReportVariable("map events", 48),
                 ReportVariable("bgm", 49), ReportVariable("xinput pad", 50), ReportVariable("event on 8,3", 51),
                 ReportVariable("layer 0 tile", 52), ReportVariable("pond tile", 53), ReportVariable("8,3 blocked", 54),
                 ReportVariable("6,6 blocked", 55), ReportVariable("event on 5,5", 56),
                 // Page calls: page 0, then the current page.
                 Command({210, 1, 0}), Command({210, 1, -1}), ReportVariable("page 0 ran", 20),
                 ReportVariable("current page ran", 21),
                 // A start request, then the erase of event 3.
                 Command({211, 2}), Command({173, 3, 0}), Command({180, 3}), CharacterInfo(57, 3, 12),
                 CharacterInfo(58, 3, 26), ReportVariable("erased page", 57), ReportVariable("erased opacity", 58)}),
        RunOnce("After the start request", 31, {ReportVariable("started event ran", 22)}, 10),
        // The end-game command ends the program at once: nothing after it
        // runs, not even a parallel event in the same frame.
        RunOnce("End", 32, {SetVariable(33, 1), Command({175}), Report("after end", "ran")}, 20),
        ParallelWhile("After the end", 33, 1, {Report("parallel after end", "ran")}),
    };
    conformance::RunSettings settings;
    settings.arguments = {"Test_Of_Main"};
    settings.frameLimit = 200;
    settings.timeoutSeconds = 40;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
    EXPECT_FALSE(run.timedOut) << run.errorLog;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.errorLog.empty()) << run.errorLog;
    const std::pair<const char *, const char *> expected[] =
        {
            {"hero screen x", "144"}, // tile 4 of 32 pixels, centred
            {"hero screen y", "128"}, // tile 3, feet at the tile's bottom
            {"hero on screen", "1"},      {"event 1 page", "2"},  {"event 1 trigger", "0"},
            {"hero opacity", "255"},      {"hero rows", "4"},     {"hero speed", "3"},
            {"map events", "4"},          {"bgm", "-1"},          {"xinput pad", "-1"},
            {"event on 8,3", "1"},        {"layer 0 tile", "17"}, // base chip 1: tile index 33 in the old numbering
            {"pond tile", "1"},                                   // the autotile
            {"8,3 blocked", "1"},                                 // the event stands there
            {"6,6 blocked", "0"},         {"event on 5,5", "-1"}, {"page 0 ran", "111"},
            {"current page ran", "222"},  {"erased page", "-1"},  {"erased opacity", "0"},
            {"started event ran", "333"},
        };
    for (const auto &[label, value] : expected) {
        EXPECT_EQ(run.Value(label), value) << label;
    }
    EXPECT_EQ(run.Value("after end"), "<missing>");
    EXPECT_EQ(run.Value("parallel after end"), "<missing>");
}

// The automatic Enter ends a string input, a frame-skip write takes effect and
// the hide-screen command holds the map.
TEST(InterpreterConformance, StringInputFrameSkipAndTheHeldScreen) {
    TempFolder folder;
    DemoGameOptions options;
    options.extraCommonEvents = {
        RunOnce("Input, frame skip and screen", 30,
                {// A string input that the automatic Enter of a parallel event ends.
                 SetVariable(70, 1), Command({122, kStringVariable + 2, 3, 10}), SetVariable(70, 0),
                 CopyCode(71, kSystemVariable + 39), ReportVariable("input state", 71),
                 // Frame skip 2 is the level in use (Game.ini keeps it at the end).
                 SetSystemVariable(33, 2),
                 // The screen held, then the villager erased: the held picture still shows it.
                 Command({177}), Command({173, 0, 0}), Command({180, 5}), Command({10001, 17}, {"held.jpg"}),
                 Command({178}), Command({180, 5}), Command({10001, 17}, {"shown.jpg"}), Report("done", "1")}),
        ParallelWhile("Enter", 70, 1, {Command({125, 0x10000000, 128})}),
    };
    conformance::RunSettings settings;
    settings.frameLimit = 150;
    settings.timeoutSeconds = 40;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
    EXPECT_FALSE(run.timedOut) << run.errorLog;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.Value("input state"), "0");
    EXPECT_EQ(run.Value("done"), "1");
    const std::string ini = ReadWholeFile((folder / "Game.ini").string());
    EXPECT_NE(ini.find("FrameSkip=2\r\n"), std::string::npos) << ini;

    // The villager stands on tile (4, 5): its colour fills the middle of that tile.
    const auto villagerPixels = [](const Screenshot &shot) {
        int count = 0;
        for (int y = 5 * 32 + 8; y < 6 * 32; ++y) {
            for (int x = 4 * 32 + 10; x < 5 * 32 - 10; ++x) {
                const uint8_t *p = shot.At(x, y);
                count += p[0] > 150 && p[1] > 60 && p[1] < 130 && p[2] < 100 ? 1 : 0;
            }
        }
        return count;
    };
    Screenshot held, shown;
    ASSERT_TRUE(ReadJpeg((folder / "held.jpg").string(), &held));
    ASSERT_TRUE(ReadJpeg((folder / "shown.jpg").string(), &shown));
    EXPECT_GT(villagerPixels(held), 100);
    EXPECT_LT(villagerPixels(shown), 10);
}

// The 5,000,000-step box names the time the frame has taken.
TEST(InterpreterConformance, StepLimitBoxGivesTheFrameTime) {
    TempFolder folder;
    DemoGameOptions options;
    EventCommand loop = Command({170});
    EventCommand count = Command({121, kVariable + 80, 1, 0, 0x0C | (1 << 8)});
    count.indent = 1;
    EventCommand loopEnd = Command({498});
    options.extraCommonEvents = {RunOnce("Endless", 30, {loop, count, loopEnd})};
    conformance::RunSettings settings;
    // The box comes again every few frames while the loop runs; headless it
    // prints and the run ends at its limit.
    settings.frameLimit = 20;
    settings.timeoutSeconds = 60;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
    EXPECT_FALSE(run.timedOut) << run.errorLog;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("Over 5 million operations in one frame!"), std::string::npos) << run.errors;
    EXPECT_NE(run.errorLog.find("Over 5 million operations in one frame!"), std::string::npos) << run.errorLog;
    EXPECT_NE(run.errorLog.find("One frame takes "), std::string::npos) << run.errorLog;
}

// Loops, variable arithmetic, strings, a common-event call with arguments
// and system readings, as a game uses them.
TEST(InterpreterConformance, FlowVariablesStringsCallsAndSystemReadings) {
    TempFolder folder;
    DemoGameOptions options;
    EventCommand add = Command({121, kVariable + 11, 1, 0, 0x0C | (1 << 8)});
    add.indent = 1;
    // Common event 2 (the demo has two): variable 13 := its self variable 0 doubled.
    DemoCommonEvent callee;
    callee.name = "Double";
    callee.trigger = 0x20;
    callee.commands = {Command({121, kVariable + 13, 1600000, 1600000, 0}), End()};
    options.extraCommonEvents = {
        callee,
        RunOnce("Families", 30,
                {SetVariable(10, 3), Command({179, kVariable + 10}), add, Command({498}),
                 Command({121, kVariable + 12, 7, 6, 0x0C | (2 << 12)}),
                 Command({122, kStringVariable + 1, 0, 0}, {"x=\\v[12]"}), Command({210, 500002, 1, 21}),
                 CopyCode(14, kSystemVariable + 116), CopyCode(15, kSystemVariable + 117),
                 CopyCode(16, kSystemVariable + 119), CopyCode(17, kSystemVariable + 84), ReportVariable("loop", 11),
                 ReportVariable("product", 12), Report("string", "\\s[1]"), ReportVariable("call", 13),
                 ReportVariable("width", 14), ReportVariable("height", 15), ReportVariable("pixel scale", 16),
                 ReportVariable("screen size", 17)}),
    };
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options);
    EXPECT_FALSE(run.timedOut) << run.errorLog;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.errorLog.empty()) << run.errorLog;
    const std::pair<const char *, const char *> expected[] = {
        {"loop", "3"},    {"product", "42"}, {"string", "x=42"},   {"call", "42"},
        {"width", "640"}, {"height", "480"}, {"pixel scale", "1"}, {"screen size", "1"},
    };
    for (const auto &[label, value] : expected) {
        EXPECT_EQ(run.Value(label), value) << label;
    }
}

} // namespace
