/*
 * Tests the start-up helpers: splitting and reading the command line, screen geometry, frame
 * factor, tile size, window scale, how the display number and window mode reach the graphics
 * layer, and the length limit on the executable folder. Tests that change globals save them first
 * and put them back at the end. The two tests that install the game areas fill process-wide
 * tables, so they run that step inside EXPECT_EXIT, in a child process.
 */
#include "game/scene/game_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/shell/game_ini.h"
#include "game/shell/midi_player.h"
#include "game/shell/path_helpers.h"
#include "rezov/graphics/display_table.h"
#include "rezov/window/main_window.h"

namespace {

// Builds a string vector from literals, so expected token lists compare directly with what the
// split returns.
std::vector<std::string> Tokens(std::initializer_list<const char *> list) {
    return {list.begin(), list.end()};
}

TEST(CommandLine, SplitsAtWhiteSpaceIntoAtMostFiftyShortTokens) {
    EXPECT_EQ(SplitCommandLine("  a\tb \n c  "), Tokens({"a", "b", "c"}));
    EXPECT_TRUE(SplitCommandLine("").empty());
    // Sixty tokens go in, but only the first 50 are kept, so the last one is t49; a single
    // 300-character token is cut to 255 characters.
    std::string many;
    for (int i = 0; i < 60; ++i) {
        many += "t" + std::to_string(i) + " ";
    }
    const auto tokens = SplitCommandLine(many);
    ASSERT_EQ(tokens.size(), 50u);
    EXPECT_EQ(tokens.back(), "t49");
    EXPECT_EQ(SplitCommandLine(std::string(300, 'x'))[0].size(), 255u);
}

TEST(CommandLine, TokensSetTestPlayDataFolderAndDebugWindow) {
    struct Case {
        std::vector<std::string> tokens;
        bool testPlay;
        std::string dataFolder;
        bool debugWindow;
    };
    // Test_Of_Main counts as the 40th token but not as the 41st. In the other rows, the token
    // after -f becomes the data folder with "/" appended even when it already ends in one, a
    // trailing -f gives "/", and lowercase test_of_main does not turn on test play.
    std::vector<std::string> fortyOne(40, "x");
    fortyOne.push_back("Test_Of_Main");
    std::vector<std::string> fortieth(39, "x");
    fortieth.push_back("Test_Of_Main");
    const Case cases[] = {
        {{}, false, "Data/", false},
        {Tokens({"-f", "Game2"}), false, "Game2/", false},
        {Tokens({"-f", "Game2/"}), false, "Game2//", false},
        {Tokens({"Test_Of_Main", "-f"}), true, "/", false},
        {Tokens({"-f", "Test_Of_Main"}), false, "Test_Of_Main/", false},
        {Tokens({"test_of_main", "Use_Debug_Window"}), false, "Data/", true},
        {fortieth, true, "Data/", false},
        {fortyOne, false, "Data/", false},
    };
    for (const Case &c : cases) {
        const CommandLineOptions options = ReadCommandLineTokens(c.tokens);
        EXPECT_EQ(options.testPlay, c.testPlay) << c.tokens.size();
        EXPECT_EQ(options.dataFolder, c.dataFolder);
        EXPECT_EQ(options.debugWindow, c.debugWindow);
    }
}

TEST(StartGeometry, ScreenSizeScaleAndSnapToStandardSizes) {
    struct Case {
        int32_t width, height;
        bool snap;
        ScreenGeometry expected;
    };
    // 320x240 is doubled to 640x480 at scale 2. With snapping on, sizes move to a standard size
    // (1000x700 becomes 960x720, 851x480 becomes 848x480); with snapping off, 1000x700 is kept.
    const Case cases[] = {
        {320, 240, false, {2, 640, 480}},   {640, 480, false, {1, 640, 480}}, {1000, 700, true, {1, 960, 720}},
        {1280, 800, true, {1, 1280, 720}},  {851, 480, true, {1, 848, 480}},  {330, 250, true, {2, 640, 480}},
        {1000, 700, false, {1, 1000, 700}},
    };
    for (const Case &c : cases) {
        const ScreenGeometry g = ComputeScreenGeometry(c.width, c.height, c.snap);
        EXPECT_EQ(g.pixelScale, c.expected.pixelScale) << c.width << "x" << c.height;
        EXPECT_EQ(g.width, c.expected.width) << c.width << "x" << c.height;
        EXPECT_EQ(g.height, c.expected.height) << c.width << "x" << c.height;
    }
}

TEST(StartGeometry, FrameFactorIsNeverZero) {
    // A zero or negative rate gives 60, not zero. Rates of 60 and above give 1, and 30 and 20 give
    // 2 and 3.
    const std::pair<int32_t, int32_t> cases[] = {{60, 1}, {30, 2},  {20, 3},  {45, 1},
                                                 {0, 60}, {-5, 60}, {120, 1}, {255, 1}};
    for (const auto &[fps, factor] : cases) {
        EXPECT_EQ(ComputeFrameFactor(fps), factor) << fps;
    }
}

TEST(StartGeometry, TileSizeTakesOnlyTheFourSizes) {
    // 16, 40 and 48 are taken as given; any other setting, such as 24 or 0, falls back to the
    // second argument.
    EXPECT_EQ(TileSizeFromSetting(16, 32), 16);
    EXPECT_EQ(TileSizeFromSetting(40, 32), 40);
    EXPECT_EQ(TileSizeFromSetting(48, 32), 48);
    EXPECT_EQ(TileSizeFromSetting(24, 32), 32);
    EXPECT_EQ(TileSizeFromSetting(0, 16), 16);
}

TEST(StartGeometry, WindowScaleShrinksToFitTheDesktopClientArea) {
    struct Case {
        int32_t setting, fullWidth, fullHeight, width, height;
        double scale;
    };
    // Settings -1 and 0 fit the screen into the client area: 1280x960 in 1024x738 gives 738/960 =
    // 0.76875. A setting of 2000 gives 2.0, but 3000 is capped at 1040/480 so the window still
    // fits.
    const Case cases[] = {
        {-1, 1920, 1040, 640, 480, 1.0},
        {0, 1920, 1040, 640, 480, 1.0},
        {2000, 1920, 1040, 640, 480, 2.0},
        {-1, 1024, 738, 1280, 960, 0.76875},
        {3000, 1920, 1040, 640, 480, 1040.0f / 480.0f},
        {-1, 640, 480, 640, 480, 1.0},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(FitWindowScale(c.setting, c.fullWidth, c.fullHeight, c.width, c.height), c.scale, 1e-6)
            << c.setting << " " << c.fullWidth << "x" << c.fullHeight;
    }
}

// Display_Number picks a display of the layer's table (0: the one under the
// mouse) and WindowModeFlag -1 asks for full screen of kind 2.
TEST(StartDisplay, DisplayNumberAndWindowModeReachTheLayer) {
    // Saved so the globals this test changes can be put back at its end.
    const DisplayTable savedDisplays = Displays;
    const ScreenSettings savedScreen = GraphicsScreen;
    const int32_t savedWindowMode = MainWindow.settings.windowMode;
    const int32_t savedNumber = Display_Number;
    const int32_t savedFlag = WindowModeFlag;
    Displays = DisplayTable{};
    Displays.built = true;
    for (int32_t i = 0; i < 2; ++i) {
        DisplayInfo display;
        display.monitor = i;
        display.rect = {i * 1280, 0, (i + 1) * 1280, 720};
        display.width = 1280;
        display.height = 720;
        Displays.displays.push_back(display);
    }
    struct Case {
        int32_t displayNumber, windowModeFlag;
        int32_t selected, fullScreenKind, windowMode;
    };
    // In these rows, display number 2 selects index 1 and 1 selects index 0. Number 3 is past the
    // two displays, so nothing is selected. WindowModeFlag -1 gives full screen of kind 2 with
    // window mode 0, 1 keeps window mode 1, and 0 sets it to 0.
    const Case cases[] = {{2, -1, 1, 2, 0}, {1, 1, 0, 0, 1}, {0, 0, 0, 0, 0}, {3, 1, -1, 0, 1}};
    for (const Case &c : cases) {
        GraphicsScreen = ScreenSettings{};
        MainWindow.settings.windowMode = 1;
        Display_Number = c.displayNumber;
        WindowModeFlag = c.windowModeFlag;
        ApplyDisplayAndWindowMode();
        EXPECT_EQ(GraphicsScreen.displaySelected != 0 ? GraphicsScreen.selectedDisplay : -1, c.selected)
            << c.displayNumber;
        EXPECT_EQ(GraphicsScreen.fullScreenKind, c.fullScreenKind) << c.windowModeFlag;
        EXPECT_EQ(MainWindow.settings.windowMode, c.windowMode) << c.windowModeFlag;
    }
    Displays = savedDisplays;
    GraphicsScreen = savedScreen;
    MainWindow.settings.windowMode = savedWindowMode;
    Display_Number = savedNumber;
    WindowModeFlag = savedFlag;
}

TEST(StartGeometry, ExecutableFolderOf210UnitsIsTooLong) {
    // 209 units is still allowed; 210 is where the folder counts as too long.
    EXPECT_FALSE(ExeFolderTooLong(std::u16string(209, u'a')));
    EXPECT_TRUE(ExeFolderTooLong(std::u16string(210, u'a')));
}

} // namespace

// With the game areas installed, start-up finds the MIDI player, so a game
// that asks for MIDI starts without the "not found" box. Installing the areas
// fills process-wide tables (the graphics back ends among them), so it runs in
// a child process and leaves this one as it was.
TEST(StartMidi, GameAreasInstallTheMidiPlayer) {
    // The child first unloads the MIDI player and clears its provider, so Load must fail (exit 2
    // if not). After InstallGameAreas, Load must succeed (exit 0, else 3).
    EXPECT_EXIT(
        {
            UnloadMidiPlayer();
            SetMidiPlayerProvider(nullptr);
            if (GetMidiPlayer().Load() != 1) {
                std::_Exit(2);
            }
            InstallGameAreas();
            std::_Exit(GetMidiPlayer().Load() == 0 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

namespace {

// Closing the main window ends the program through ExitGame, which writes Game.ini.
TEST(MainWindowHook, ACloseRequestEndsTheProgramAndWritesGameIni) {
    // The fast style runs the statement in a forked child; argv0 points into the hook folder, so
    // the Game.ini the child writes can be checked there by the parent.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::filesystem::path folder = std::filesystem::current_path() / "hook";
    std::filesystem::create_directories(folder);
    const std::string argv0 = (folder / "vesk-player").string();
    EXPECT_EXIT(
        {
            SetExeFolderFromArgv0(argv0.c_str());
            InstallGameAreas();
            MainWindowHook(nullptr, WM_CLOSE, 0, 0);
        },
        testing::ExitedWithCode(kExitNormal), "");
    EXPECT_TRUE(std::filesystem::exists(folder / "Game.ini"));
    // Other messages pass through.
    EXPECT_EQ(MainWindowHook(nullptr, WM_SYSCOMMAND, SC_MAXIMIZE, 0), 0);
    // Removes the folder and the Game.ini written into it.
    std::filesystem::remove_all(folder);
}

} // namespace
