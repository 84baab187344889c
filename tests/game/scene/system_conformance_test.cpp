// Conformance game of system-variable writes that act at once, run in the
// real player: the fog and panorama numbers written again reload their
// images (their list entries were changed meanwhile), and the screen mode switches between window,
// virtual full screen and full screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/argb_png_writer.h"
#include "support/conformance_game.h"
#include "support/screen_conformance_game.h"
#include "support/temp_folder.h"

namespace {

using conformance::Command;
using conformance::ReportVariable;
using conformance::RunOnce;

using scene_commands::kSystemVariable;
using scene_commands::kVariable;
using scene_commands::SetSystemVariable;
using screen_conformance::SaveScreenshot;
// The system database's panorama and fog list (type 13): datum 0's file name.
constexpr int32_t kFirstBackgroundFile = 1300000000 + 13 * 1000000;

EventCommand CopySystemVariable(int32_t to, int32_t n) {
    return Command({121, kVariable + to, kSystemVariable + n, 0, 0x08});
}

TEST(SystemConformance, FogAndPanoramaWrittenAgainReloadAndTheScreenModeSwitches) {
    TempFolder folder;
    argb_png::Write((folder / "Data/Picture/fogA.png").string(), 640, 480, [](int, int) { return 0xFFFF00FFu; });
    argb_png::Write((folder / "Data/Picture/fogB.png").string(), 640, 480, [](int, int) { return 0xFF00FFFFu; });
    argb_png::Write((folder / "Data/Picture/panoramaA.png").string(), 640, 480, [](int, int) { return 0xFFFFFF00u; });
    argb_png::Write((folder / "Data/Picture/panoramaB.png").string(), 640, 480, [](int, int) { return 0xFF0000FFu; });
    // The saved screen is the frame drawn last in software rendering.
    folder.Write("Game.ini", "[DEFAULT]\r\nSoftModeFlag=1\r\n");
    DemoGameOptions options;
    options.backgroundList = {"Picture/fogA.png", "Picture/panoramaA.png"};
    options.emptyGround = true;
    options.extraCommonEvents = {RunOnce(
        "System", 30,
        {// Fog 0, drawn over the map at full opacity.
         SetSystemVariable(64, 0), SetSystemVariable(65, 255), SetSystemVariable(61, 0), Command({180, 5}),
         SaveScreenshot("FogA.jpg"),
         // The list entry names another image; the same number written again loads it.
         Command({122, kFirstBackgroundFile, 0, 0}, {"Picture/fogB.png"}), SetSystemVariable(61, 0), Command({180, 5}),
         SaveScreenshot("FogB.jpg"),
         // The panorama likewise, under the empty ground (the fog gone).
         SetSystemVariable(61, -1), SetSystemVariable(66, 1), Command({180, 5}), SaveScreenshot("PanoramaA.jpg"),
         Command({122, kFirstBackgroundFile + 100, 0, 0}, {"Picture/panoramaB.png"}), SetSystemVariable(66, 1),
         Command({180, 5}), SaveScreenshot("PanoramaB.jpg"),
         // The screen modes, each read back.
         SetSystemVariable(138, 2), CopySystemVariable(40, 138), SetSystemVariable(138, 1), CopySystemVariable(41, 138),
         SetSystemVariable(138, 0), CopySystemVariable(42, 138), ReportVariable("full screen", 40),
         ReportVariable("virtual full screen", 41), ReportVariable("window", 42)})};
    conformance::RunSettings settings;
    settings.frameLimit = 100;
    settings.timeoutSeconds = 40;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
    EXPECT_FALSE(run.timedOut) << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.errorLog.empty()) << run.errorLog;
    EXPECT_EQ(run.Value("full screen"), "2") << run.errors;
    EXPECT_EQ(run.Value("virtual full screen"), "1") << run.errors;
    EXPECT_EQ(run.Value("window"), "0") << run.errors;

    ::Screenshot fogA, fogB;
    ASSERT_TRUE(screen_conformance::ReadShot(folder / "FogA.jpg", &fogA));
    ASSERT_TRUE(screen_conformance::ReadShot(folder / "FogB.jpg", &fogB));
    const auto share = [](const ::Screenshot &shot, uint32_t colour) {
        return screen_conformance::PerMilleNear(shot, colour, 24, 0, 0, shot.width, shot.height);
    };
    EXPECT_GT(share(fogA, 0xFF00FF), 950);
    EXPECT_GT(share(fogB, 0x00FFFF), 950);
    ::Screenshot panoramaA, panoramaB;
    ASSERT_TRUE(screen_conformance::ReadShot(folder / "PanoramaA.jpg", &panoramaA));
    ASSERT_TRUE(screen_conformance::ReadShot(folder / "PanoramaB.jpg", &panoramaB));
    EXPECT_GT(share(panoramaA, 0xFFFF00), 600);
    EXPECT_GT(share(panoramaB, 0x0000FF), 600);
}

} // namespace
