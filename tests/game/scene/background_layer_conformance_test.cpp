// Conformance game of the panorama and the fog named by a settings text (a
// file name, then speed X, speed Y and the divisor, one a line), run in the
// real player: the layer keeps its image and the speeds its text gave across
// map changes and a save and load, with no error box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/argb_png_writer.h"
#include "support/conformance_game.h"
#include "support/screen_conformance_game.h"
#include "support/temp_folder.h"

namespace {

using conformance::AutomaticWhile;
using conformance::Command;
using conformance::Report;
using conformance::RunOnce;
using conformance::SetVariable;
using scene_commands::kSystemString;
using scene_commands::Load;
using scene_commands::Save;
using scene_commands::SetSystemVariable;

constexpr char kLayerText[] = "Picture/layer.png\n4\n3\n2";
constexpr uint32_t kLayerColour = 0xFF00FF;

// The hero to (3, 3) of a map, at once.
EventCommand MoveHeroToMap(int32_t map) {
    return Command({130, -1, 3, 3, map, 0});
}

EventCommand WaitFrames(int32_t frames) {
    return Command({180, frames});
}

TEST(BackgroundLayerConformance, LayerFromATextKeepsItsImageAndSpeedsAcrossMapChangesAndALoad) {
    struct Case {
        const char *name;
        int32_t mapPanorama; // of both maps: -2 leaves the panorama as it is, -3 the map's own text
        std::vector<EventCommand> setLayer;
        const char *settings; // the layer's number, speed X and speed Y
    };
    const Case cases[] = {
        {"fog by system string 31",
         -2,
         {Command({122, kSystemString + 31, 0, 0}, {kLayerText}), SetSystemVariable(64, 0), SetSystemVariable(65, 255)},
         "\\sys[61] \\sys[62] \\sys[63]"},
        {"panorama by system string 30",
         -2,
         {Command({122, kSystemString + 30, 0, 0}, {kLayerText})},
         "\\sys[66] \\sys[67] \\sys[68]"},
        {"panorama by the map's own text", -3, {}, "\\sys[66] \\sys[67] \\sys[68]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        argb_png::Write((folder / "Data/Picture/layer.png").string(), 640, 480,
                        [](int, int) { return 0xFF000000u | kLayerColour; });
        // The saved screen is the frame drawn last in software rendering.
        folder.Write("Game.ini", "[DEFAULT]\r\nSoftModeFlag=1\r\n");
        DemoGameOptions options;
        options.emptyGround = true; // the panorama shows through the first map
        options.secondMap = true;
        options.mapPanorama = c.mapPanorama;
        options.mapPanoramaText = c.mapPanorama == -3 ? kLayerText : "";
        // Variable 40 is the phase: 1 when saved, 2 after the save; the load
        // brings back 1, so the second event runs only after a real load.
        std::vector<EventCommand> commands = c.setLayer;
        commands.insert(commands.end(), {WaitFrames(3), Report("set", c.settings), MoveHeroToMap(1), WaitFrames(3),
                                         MoveHeroToMap(0), WaitFrames(3), Report("after map changes", c.settings),
                                         screen_conformance::SaveScreenshot("Moved.jpg"), SetVariable(40, 1), Save(1),
                                         SetVariable(40, 2), Load(1)});
        options.extraCommonEvents = {
            RunOnce("Layer", 30, commands),
            AutomaticWhile("Loaded", 40, 1,
                           {SetVariable(40, 3), WaitFrames(3), Report("after load", c.settings),
                            screen_conformance::SaveScreenshot("Loaded.jpg")}),
        };
        conformance::RunSettings settings;
        settings.frameLimit = 120;
        settings.timeoutSeconds = 40;
        const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
        EXPECT_FALSE(run.timedOut) << run.errors;
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_TRUE(run.errorLog.empty()) << run.errorLog;
        EXPECT_EQ(run.errors.find("layer.png"), std::string::npos) << run.errors;
        for (const char *when : {"set", "after map changes", "after load"}) {
            EXPECT_EQ(run.Value(when), "-2 4 3") << when << "\n" << run.errors;
        }
        for (const char *shot : {"Moved.jpg", "Loaded.jpg"}) {
            ::Screenshot screen;
            if (!screen_conformance::ReadShot(folder / shot, &screen)) {
                ADD_FAILURE() << shot << " was not saved";
                continue;
            }
            EXPECT_GT(screen_conformance::PerMilleNear(screen, kLayerColour, 24, 0, 0, screen.width, screen.height),
                      600)
                << shot;
        }
    }
}

} // namespace
