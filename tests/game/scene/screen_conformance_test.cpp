// Conformance games of messages and choices, pictures and effects, and screen
// and map: each game runs once in the real player and reports what its
// commands did, or saves the screen where only pixels show it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "scene_commands.h"
#include "support/argb_png_writer.h"
#include "support/demo_game_writer.h"
#include "support/screen_conformance_game.h"
#include "support/temp_folder.h"

// The screen-side game helpers share names with the conformance helpers that
// other sources of this program use, so this file keeps its names apart.
namespace screen_conformance_test {
namespace {

using scene_commands::kSystemString;
using scene_commands::kSystemVariable;
using scene_commands::kVariable;
using screen_conformance::Command;
using screen_conformance::GameRun;
using screen_conformance::PerMilleNear;
using screen_conformance::ReadShot;
using screen_conformance::Report;
using screen_conformance::RunGame;
using screen_conformance::SaveScreenshot;
using screen_conformance::Wait;

constexpr int32_t kLiteralOperands = 0x0C;
constexpr uint8_t kAutomatic = 0x20 | 1; // while the condition variable equals the constant
constexpr uint8_t kParallel = 0x20 | 2;
// Games whose screen is saved draw in software, where the saved screen is
// the frame drawn last.
constexpr char kSoftwareRendering[] = "[DEFAULT]\r\nSoftModeFlag=1\r\n";

EventCommand Set(int32_t code, int32_t value) {
    return Command({121, code, value, 0, kLiteralOperands});
}
EventCommand SetVariable(int32_t variable, int32_t value) {
    return Set(kVariable + variable, value);
}

// A common event that runs (automatically or in parallel) while `variable`
// holds `value`; its commands should move the variable on.
DemoCommonEvent While(uint8_t trigger, int32_t variable, int32_t value, std::vector<EventCommand> commands) {
    DemoCommonEvent event;
    event.name = "Check " + std::to_string(variable) + "=" + std::to_string(value);
    event.trigger = trigger;
    event.conditionCode = kVariable + variable;
    event.conditionConstant = value;
    commands.push_back(Command({0}));
    event.commands = std::move(commands);
    return event;
}

std::string Reports(const GameRun &run) {
    std::string all;
    for (const std::string &report : run.reports) {
        all += report + "\n";
    }
    return all + "--- standard error:\n" + run.errors;
}

// A choice shown without a message holds the transition preparation (161)
// until it closes: the parallel event passes 161 only after the other one
// has closed the choice.
TEST(ScreenConformance, MessagesAndChoices) {
    TempFolder folder;
    DemoGameOptions options;
    options.title = "Messages and choices";
    options.extraCommonEvents = {
        While(kAutomatic, 10, 0, {Command({102, 2}, {"Yes", "No"}), SetVariable(10, 1)}),
        While(kParallel, 12, 0,
              {Wait(10), Report("choice cursor=\\sys[20]"), Command({161}), Report("after 161 closed=\\v[11]"),
               Command({162}), SetVariable(12, 1)}),
        While(kParallel, 13, 0, {Wait(30), SetVariable(11, 1), Command({104}), SetVariable(13, 1)}),
    };
    ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
    const GameRun run = RunGame(VESK_PLAYER_PATH, folder.Path(), 60);
    ASSERT_EQ(run.status, 0) << Reports(run);
    // The choice window is open when the preparation is asked for ...
    EXPECT_EQ(run.Report("choice cursor="), "choice cursor=0") << Reports(run);
    // ... and the preparation waits until it has closed.
    EXPECT_EQ(run.Report("after 161"), "after 161 closed=1") << Reports(run);
}

EventCommand ShowPicture(int32_t number, const std::string &name, int32_t colour) {
    return Command({150, 0, number, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, colour}, {name});
}
// Variable `variable` := the width of picture `number`.
EventCommand PictureWidth(int32_t number, int32_t variable) {
    return Command({124, kVariable + variable, 4 << 12, number, 2});
}
EventCommand ScreenEffect(int32_t effect, std::vector<int32_t> values = {}, std::string text = "") {
    std::vector<int32_t> arguments{290, 3 | effect << 4, 0, 0, 0};
    arguments.insert(arguments.end(), values.begin(), values.end());
    return Command(arguments, text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text});
}

constexpr uint32_t kGreens[] = {0x3C8C3C, 0x4A9A4A}; // the demo map's grass
// A picture colour of 100 % red and blue and 0 % green.
constexpr int32_t kNoGreen = 100 * 65536 + 100;

int GrassPerMille(const Screenshot &shot, int left, int width) {
    int sum = 0;
    for (uint32_t green : kGreens) {
        sum += PerMilleNear(shot, green, 24, left, 0, width, shot.height);
    }
    return sum;
}

// A picture of the map capture, restored from a save, shows the capture taken
// after the load; a mask image drawn into a filled screen mask opens the map
// where the image is 0.
TEST(ScreenConformance, PicturesAndEffects) {
    TempFolder folder;
    // The map capture is there from the first drawn frame on.
    DemoGameOptions options;
    options.title = "Pictures and effects";
    options.extraCommonEvents = {
        While(kAutomatic, 14, 0,
              {Wait(3), ShowPicture(1, "<MAP_SCREENSHOT>", kNoGreen), PictureWidth(1, 20),
               Report("shown width=\\v[20]"), Wait(10), SaveScreenshot("Before.jpg"), SetVariable(14, 1),
               Command({220, 0, 1}), Command({220, 1, 1})}),
        While(kAutomatic, 14, 1,
              {Wait(10), PictureWidth(1, 20), Report("loaded width=\\v[20]"), SaveScreenshot("Picture.jpg"),
               Command({150, 2, 1}), ScreenEffect(4), ScreenEffect(5, {0, 0, 0}, "Picture/mask.png"), ScreenEffect(9),
               Wait(40), SaveScreenshot("Mask.jpg"), SetVariable(14, 2), Report("pictures done")}),
    };
    ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
    folder.Write("Game.ini", kSoftwareRendering);
    // Black over the left half of the screen.
    argb_png::Write((folder / "Data/Picture/mask.png").string(), 320, 480, [](int, int) { return 0xFF000000u; });
    const GameRun run = RunGame(VESK_PLAYER_PATH, folder.Path(), 120);
    ASSERT_EQ(run.status, 0) << Reports(run);
    ASSERT_EQ(run.Report("pictures"), "pictures done") << Reports(run);
    EXPECT_EQ(run.Report("loaded width"), "loaded width=640") << Reports(run);

    // Before the save and after the load the picture shows the map capture
    // without its green over the whole screen.
    Screenshot shot;
    for (const char *name : {"Before.jpg", "Picture.jpg"}) {
        ASSERT_TRUE(ReadShot(folder / name, &shot)) << name;
        int purple = 0;
        for (const uint32_t green : kGreens) {
            purple += PerMilleNear(shot, green & 0xFF00FF, 24, 0, 0, shot.width, shot.height);
        }
        EXPECT_GT(purple, 900) << name;
    }
    // Under the mask the map shows on the left half only.
    ASSERT_TRUE(ReadShot(folder / "Mask.jpg", &shot));
    const int half = shot.width / 2;
    EXPECT_GT(GrassPerMille(shot, 0, half - 8), 900);
    EXPECT_GT(PerMilleNear(shot, 0x000000, 24, half + 8, 0, half - 8, shot.height), 950);
}

// A 320 x 240 game (pixel scale 2): a fog named by its system string keeps
// its image across a map transfer, and the scroll stops at the map's edge
// less the game screen.
TEST(ScreenConformance, ScreenAndMap) {
    TempFolder folder;
    DemoGameOptions options;
    options.title = "Screen and map";
    options.width = 320;
    options.height = 240;
    // The demo's own event moves the hero to the second map with a fade and
    // saves "Shot.jpg" once the fade has ended.
    options.transferToSecondMap = true;
    options.extraCommonEvents = {
        While(kParallel, 15, 0,
              {Command({122, kSystemString + 31, 0, 0}, {"Picture/fog.png"}), Set(kSystemVariable + 64, 0),
               Set(kSystemVariable + 65, 255), Wait(3), Report("fog \\sys[61] \\sys[64] \\sys[65] \\sysS[31]"),
               SetVariable(15, 1)}),
        While(kAutomatic, 16, 0,
              {Command({281, 2}), Command({281, 0 | 8 << 4 | 1 << 8, 20, 20}), Wait(2),
               Report("scroll \\sys[104] \\sys[105]"), SetVariable(16, 1)}),
    };
    ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
    folder.Write("Game.ini", kSoftwareRendering);
    argb_png::Write((folder / "Data/Picture/fog.png").string(), 640, 480, [](int, int) { return 0xFFFF00FFu; });
    const GameRun run = RunGame(VESK_PLAYER_PATH, folder.Path(), 75);
    ASSERT_EQ(run.status, 0) << Reports(run);
    // The fog named by its text loaded (number -2).
    EXPECT_EQ(run.Report("fog"), "fog -2 0 255 Picture/fog.png") << Reports(run);
    // 20 x 15 tiles of 32 pixels under a 320 x 240 screen.
    EXPECT_EQ(run.Report("scroll"), "scroll 320 240") << Reports(run);
    Screenshot shot;
    ASSERT_TRUE(ReadShot(folder / "Shot.jpg", &shot));
    EXPECT_GT(PerMilleNear(shot, 0xFF00FF, 24, 0, 0, shot.width, shot.height), 950);
}

// The three back ends: the Game.ini that picks each, and the environment
// that keeps the hardware ones on a machine whose OpenGL rasterises on the
// processor.
struct BackEnd {
    const char *name;
    const char *ini;
    std::vector<std::string> environment;
};
const BackEnd kBackEnds[] = {
    {"software", kSoftwareRendering, {}},
    {"Direct3D 11", "[DEFAULT]\r\n", {"VESK_FORCE_HARDWARE_RENDERER=1"}},
    {"Direct3D 9", "[DEFAULT]\r\nOld_DirectX_Use=1\r\n", {"VESK_FORCE_HARDWARE_RENDERER=1"}},
};

// A screenshot taken by the game holds the frame drawn last on every back end:
// a red picture shown, then erased, gives a red shot and then a map shot.
TEST(ScreenConformance, ScreenshotsFollowTheFramesOnEveryBackEnd) {
    for (const BackEnd &c : kBackEnds) {
        TempFolder folder;
        DemoGameOptions options;
        options.title = "Screenshots";
        options.extraCommonEvents = {
            While(kAutomatic, 17, 0,
                  {Wait(3), ShowPicture(1, "Picture/red.png", 100 * 65536 + 100 * 256 + 100), Wait(10),
                   SaveScreenshot("Red.jpg"), Command({150, 2, 1}), Wait(10), SaveScreenshot("Map.jpg"),
                   SetVariable(17, 1), Report("shots done")}),
        };
        ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
        folder.Write("Game.ini", c.ini);
        argb_png::Write((folder / "Data/Picture/red.png").string(), 640, 480, [](int, int) { return 0xFFFF0000u; });
        const GameRun run = RunGame(VESK_PLAYER_PATH, folder.Path(), 60, c.environment);
        ASSERT_EQ(run.status, 0) << c.name << Reports(run);
        ASSERT_EQ(run.Report("shots"), "shots done") << c.name << Reports(run);
        Screenshot shot;
        ASSERT_TRUE(ReadShot(folder / "Red.jpg", &shot)) << c.name;
        EXPECT_GT(PerMilleNear(shot, 0xFF0000, 24, 0, 0, shot.width, shot.height), 950) << c.name;
        ASSERT_TRUE(ReadShot(folder / "Map.jpg", &shot)) << c.name;
        EXPECT_GT(GrassPerMille(shot, 0, shot.width), 500) << c.name;
    }
}

// A rule transition from the map to a red picture, through a rule that is
// dark on the left half and light on the right: half way through, the left
// half already shows the new screen and the right half still the old one,
// and the three back ends draw the same frame.
TEST(ScreenConformance, RuleTransitionsCutAlongTheRuleAlikeOnEveryBackEnd) {
    constexpr int32_t kFrames = 60;
    std::vector<Screenshot> middles;
    for (const BackEnd &c : kBackEnds) {
        TempFolder folder;
        DemoGameOptions options;
        options.title = "Rule transition";
        options.transitionList = {"Picture/rule.png"};
        options.extraCommonEvents = {
            While(kAutomatic, 18, 0,
                  {Wait(3), Command({160, 0, kFrames}), Command({161}),
                   ShowPicture(1, "Picture/red.png", 100 * 65536 + 100 * 256 + 100), Command({162}), Wait(kFrames / 2),
                   SaveScreenshot("Middle.jpg"), Wait(kFrames), SaveScreenshot("After.jpg"), SetVariable(18, 1),
                   Report("transition done")}),
        };
        ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
        folder.Write("Game.ini", c.ini);
        argb_png::Write((folder / "Data/Picture/red.png").string(), 640, 480, [](int, int) { return 0xFFFF0000u; });
        argb_png::Write((folder / "Data/Picture/rule.png").string(), 640, 480,
                        [](int x, int) { return x < 320 ? 0xFF202020u : 0xFFE0E0E0u; });
        const GameRun run = RunGame(VESK_PLAYER_PATH, folder.Path(), 150, c.environment);
        ASSERT_EQ(run.status, 0) << c.name << Reports(run);
        ASSERT_EQ(run.Report("transition"), "transition done") << c.name << Reports(run);
        Screenshot shot;
        ASSERT_TRUE(ReadShot(folder / "Middle.jpg", &shot)) << c.name;
        // The new screen where the rule is dark, the old map where it is light.
        EXPECT_GT(PerMilleNear(shot, 0xFF0000, 24, 0, 0, 300, shot.height), 950) << c.name;
        EXPECT_GT(GrassPerMille(shot, 340, 300), 500) << c.name;
        EXPECT_LT(PerMilleNear(shot, 0xFF0000, 24, 340, 0, 300, shot.height), 50) << c.name;
        middles.push_back(shot);
        ASSERT_TRUE(ReadShot(folder / "After.jpg", &shot)) << c.name;
        EXPECT_GT(PerMilleNear(shot, 0xFF0000, 24, 0, 0, shot.width, shot.height), 950) << c.name;
    }
    // The hardware frames match the software frame but for the saved JPEG's noise.
    const Screenshot &soft = middles[0];
    for (size_t i = 1; i < middles.size(); ++i) {
        const Screenshot &hard = middles[i];
        ASSERT_EQ(hard.width, soft.width) << kBackEnds[i].name;
        ASSERT_EQ(hard.height, soft.height) << kBackEnds[i].name;
        int far = 0;
        for (int y = 0; y < soft.height; ++y) {
            for (int x = 0; x < soft.width; ++x) {
                for (int k = 0; k < 3; ++k) {
                    if (std::abs(soft.At(x, y)[k] - hard.At(x, y)[k]) > 32) {
                        ++far;
                        break;
                    }
                }
            }
        }
        EXPECT_LT(far * 1000 / (soft.width * soft.height), 10) << kBackEnds[i].name << ": " << far << " pixels apart";
    }
}

} // namespace
} // namespace screen_conformance_test
