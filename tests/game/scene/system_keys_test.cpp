#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>

#include "game/catalogue/game_language.h"
#include "game/data/game_basic_info.h"
#include "game/scene/game_scene.h"
#include "game/scene/system_keys.h"
#include "game/screen/picture_list.h"
#include "game/shell/clipboard_text.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_input.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "platform/sdl_window.h"
#include "support/fake_game_services.h"
#include "support/fake_screen.h"
#include "support/neutral_services.h"
#include "support/temp_folder.h"
#include "support/text_layer.h"

namespace {

std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    return t;
}

class SystemKeysTest : public testing::Test {
protected:
    void SetUp() override {
        savedInfo = GameInfo;
        GameInfo.settings.assign(64, 1);
        SetGameServices(&services);
        GameInput.functionKeysPressed.fill(0);
        GameInput.functionKeys.fill(0);
        GameInput.screenshotKey = 0;
        GameInput.windowsKeyPressed = 0;
        GameInput.shift = 0;
        services.active = false; // no screenshot unless a test asks for one
        TestPlay = 0;
        ScreenWidth = 640;
        ScreenHeight = 480;
        PixelScale = 1;
        WindowModeFlag = 1;
        GameRuntime.titleLineMode = 0;
        GameRuntime.sceneIndex = 1;
        GameRuntime.restartFlag = false;
        TitleReturnReason = 0;
    }
    void TearDown() override {
        InstallNeutralGameServices();
        GameInfo = savedInfo;
        SetFrameSkipLevel(0);
        ScreenshotClock = savedClock;
        F12_Reset = 1;
    }
    void Press(int fkey) {
        GameInput.functionKeysPressed.fill(0);
        GameInput.functionKeysPressed[static_cast<size_t>(fkey - 2)] = 1;
        HandleSystemKeys();
        GameInput.functionKeysPressed.fill(0);
    }

    FakeGameServices services;
    GameBasicInfo savedInfo;
    std::tm (*savedClock)() = ScreenshotClock;
};

TEST_F(SystemKeysTest, F5StepsTheFrameSkipLevelRound) {
    std::vector<int32_t> levels;
    for (int i = 0; i < 4; ++i) {
        Press(5);
        levels.push_back(FrameSkipLevel);
    }
    EXPECT_EQ(levels, (std::vector<int32_t>{1, 2, 0, 1}));
    // Its settings byte closes the key.
    GameInfo.settings[23] = 0;
    Press(5);
    EXPECT_EQ(FrameSkipLevel, 1);
}

TEST_F(SystemKeysTest, F8TurnsTheTitleLineModeOver) {
    const std::vector<std::pair<int32_t, int32_t>> cases{{0, 1}, {1, 0}, {-11, 0}, {-10, -1}, {-1, 0}};
    for (const auto &[before, after] : cases) {
        GameRuntime.titleLineMode = before;
        Press(8);
        EXPECT_EQ(GameRuntime.titleLineMode, after) << before;
    }
}

TEST_F(SystemKeysTest, F4StepsTheScaleThenMaximisesThenRestores) {
    services.fullWidth = 1920;
    services.fullHeight = 1017;
    services.windowScale = 1.0;
    Press(4);
    EXPECT_DOUBLE_EQ(services.windowScale, 2.0);
    EXPECT_FALSE(services.maximised);
    Press(4); // scale 3 would need 1926.4 pixels
    EXPECT_TRUE(services.maximised);
    EXPECT_DOUBLE_EQ(services.windowScale, 2.0);
    Press(4);
    EXPECT_FALSE(services.maximised);
    EXPECT_DOUBLE_EQ(services.windowScale, 1.0);
}

TEST_F(SystemKeysTest, F4FromMaximisedGivesHalfScaleWhenTheGameFillsTheScreen) {
    services.fullWidth = 640;
    services.fullHeight = 480;
    services.maximised = true;
    Press(4);
    EXPECT_DOUBLE_EQ(services.windowScale, 0.5);
    // In full screen F4 only sets scale 1.
    WindowModeFlag = 0;
    Press(4);
    EXPECT_DOUBLE_EQ(services.windowScale, 1.0);
}

TEST_F(SystemKeysTest, F11SwitchesBetweenFramedAndFramelessWindow) {
    Press(11);
    EXPECT_TRUE(services.maximised);
    Press(11);
    EXPECT_FALSE(services.maximised);
    EXPECT_DOUBLE_EQ(services.windowScale, 1.0);
    // From full screen it returns to the framed window.
    WindowModeFlag = 0;
    services.calls.clear();
    Press(11);
    EXPECT_EQ(WindowModeFlag, 1);
    EXPECT_EQ(services.calls.front(), "ChangeWindowMode 1");
    // In test play F11 needs Shift to switch.
    TestPlay = 1;
    GameInput.shift = 1;
    Press(11);
    EXPECT_TRUE(services.maximised);
}

TEST_F(SystemKeysTest, F12ReturnsToTheTitleOnlyWhenAllowed) {
    F12_Reset = 0;
    Press(12);
    EXPECT_EQ(GameRuntime.sceneIndex, 1);
    EXPECT_EQ(TitleReturnReason, 0);
    F12_Reset = 1;
    Press(12);
    EXPECT_EQ(GameRuntime.sceneIndex, 0);
    EXPECT_TRUE(GameRuntime.restartFlag);
    EXPECT_EQ(TitleReturnReason, 1);
}

TEST_F(SystemKeysTest, WindowsKeyRecoveryRunsWhenTheFullScreenGameIsActiveAgain) {
    WindowModeFlag = 0;
    GameInput.windowsKeyPressed = 1;
    HandleSystemKeys();
    GameInput.windowsKeyPressed = 0;
    services.calls.clear();
    HandleSystemKeys(); // still inactive: nothing yet
    EXPECT_TRUE(services.calls.empty());
    services.active = true;
    ScreenShotFlag = 0;
    HandleSystemKeys();
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"SetWindowScale 1.000", "ReloadGraphics", "SetMouseCursorVisible 1"}));
    services.calls.clear();
    HandleSystemKeys();
    EXPECT_TRUE(services.calls.empty());
    ScreenShotFlag = 1;
}

TEST(ScreenshotName, FollowsTheLocalTime) {
    EXPECT_EQ(ScreenshotFileName(FixedTime()), "ScreenShot_2024_0305_07_08_09.png");
}

// The clipboard needs the platform's video part.
class ClipboardCopyTest : public SystemKeysTest {
protected:
    void SetUp() override {
        SystemKeysTest::SetUp();
        ASSERT_EQ(StartPlatformVideo(), 0) << PlatformVideoError();
        ClipBoard_Use = 1;
        SelectedText_to_ClipBoard_F2 = 1;
        GameRuntime.choiceSelected = -1;
        PutTextOnClipboard("before");
    }
    void TearDown() override {
        LivePictures.Clear(false);
        GameRuntime.choiceSelected = -1;
        SelectedText_to_ClipBoard_F2 = 0;
        EndPlatformVideo();
        SystemKeysTest::TearDown();
    }
};

TEST_F(ClipboardCopyTest, F2CopiesTheSelectedChoiceAsPlainWords) {
    GameRuntime.choiceSelected = 1;
    // Choice texts are kept compiled: a colour code is an escape block.
    const std::string colour{'\x01', '\x06', '\x02', '\x0E', '\x0E', '\x10', '\x01'};
    GameRuntime.choiceTexts[1] = colour + "Red door";
    Press(2);
    EXPECT_EQ(ReadClipboardText(), u"Red door");
}

TEST_F(ClipboardCopyTest, SwitchesOffLeaveTheClipboardAlone) {
    GameRuntime.choiceSelected = 0;
    GameRuntime.choiceTexts[0] = "yes";
    const std::vector<std::pair<int32_t, int32_t>> cases{{0, 1}, {1, 0}, {1, 2}, {-1, 1}};
    for (const auto &[use, f2] : cases) {
        ClipBoard_Use = use;
        SelectedText_to_ClipBoard_F2 = f2;
        Press(2);
        EXPECT_EQ(ReadClipboardText(), u"before") << use << "," << f2;
    }
    // Nothing selected and no picture: unchanged as well.
    ClipBoard_Use = 1;
    SelectedText_to_ClipBoard_F2 = 1;
    GameRuntime.choiceSelected = -1;
    Press(2);
    EXPECT_EQ(ReadClipboardText(), u"before");
}

} // namespace

namespace {

class ScreenshotTest : public SystemKeysTest {
protected:
    void SetUp() override {
        SystemKeysTest::SetUp();
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(64, 48));
        savedDir = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        ScreenWidth = 64;
        ScreenHeight = 48;
        ScreenshotClock = FixedTime;
        ScreenShotFlag = 1;
        services.active = true;
        text_layer::FillScreen(10, 20, 30);
        GameInput.Reset();
        // A wait that lasts presses Esc, so a wait the decide key failed to end
        // still ends (and shows as a wrong title-line mode).
        const FrameClock clock{CurrentFrameClock().milliseconds, CurrentFrameClock().microseconds,
                               [](int32_t) { GameInput.autoInput.keys[0x01] = 1; }};
        SetFrameClock(&clock);
    }
    void TearDown() override {
        std::filesystem::current_path(savedDir);
        SetFrameClock(nullptr);
        GameInput.Clear();
        text_layer::EndGraphics();
        GameInput.screenshotKey = 0;
        FrameLimit = 0;
        FramesRun = 0;
        GameRuntime.interpreterStepCount = 0;
        GameRuntime.sceneIndex = 0;
        SystemKeysTest::TearDown();
    }
    // One screenshot, its wait answered by the decide key of the next poll.
    void TakeOne() {
        GameInput.screenshotKey = 1;
        GameInput.autoInput.decide = 1;
        HandleSystemKeys();
        GameInput.Clear();
        GameInput.Poll(); // lets go of the keys
    }

    // The notice is drawn here; a person can answer it unless a test says not.
    FakeScreen screen;
    TempFolder folder;
    std::filesystem::path savedDir;
    const std::string name = "ScreenShot_2024_0305_07_08_09.png";
};

TEST_F(ScreenshotTest, WritesTheScreenAsPngNamedByTheTimeAndWaitsForDecide) {
    TakeOne();
    EXPECT_EQ(GameRuntime.titleLineMode, -10);
    EXPECT_EQ(GameRuntime.sceneIndex, 1);
    EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
    ASSERT_TRUE(std::filesystem::exists(name));
    const int32_t graph = text_layer::LoadImageGraph((folder.Path() / name).string());
    ASSERT_NE(graph, -1);
    EXPECT_EQ(text_layer::GraphWidth(graph), 64);
    EXPECT_EQ(text_layer::GraphHeight(graph), 48);
    for (const auto &[x, y] : std::vector<std::pair<int, int>>{{0, 0}, {63, 47}, {32, 24}, {5, 40}}) {
        EXPECT_EQ(text_layer::GraphPixel(graph, x, y), 0x0A141Eu) << x << "," << y;
    }
}

TEST_F(ScreenshotTest, AFailedWriteKeepsTheEarlierFileAndStillWaits) {
    { std::ofstream(folder.Path() / name) << "earlier"; }
    // A folder in the way of the temporary file makes the write fail.
    std::filesystem::create_directory(folder.Path() / (name + ".tmp"));
    TestPlay = 1;
    TakeOne();
    EXPECT_EQ(GameRuntime.titleLineMode, -11);
    std::ifstream in(folder.Path() / name);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "earlier");
}

// Each pass of the notice's wait counts as a frame of the run: nobody
// answers, and at the run's frame limit the notice ends the run as a closed
// window does. The screenshot was written all the same.
TEST_F(ScreenshotTest, AHeldNoticeEndsTheRunAtItsFrameLimit) {
    // Nothing is pressed for 100 waits (Esc after them, so a wait the limit
    // failed to end still ends).
    static int waits;
    waits = 0;
    const FrameClock quiet{CurrentFrameClock().milliseconds, CurrentFrameClock().microseconds, [](int32_t) {
                               if (++waits > 100) {
                                   GameInput.autoInput.keys[0x01] = 1;
                               }
                           }};
    SetFrameClock(&quiet);
    FramesRun = 40;
    FrameLimit = 46;
    GameInput.screenshotKey = 1;
    HandleSystemKeys();
    EXPECT_EQ(FramesRun, 46);
    EXPECT_EQ(waits, 6);
    EXPECT_EQ(GameRuntime.sceneIndex, -1);
    EXPECT_EQ(GameRuntime.interpreterStepCount, kInterpreterStepLimit);
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / name));
}

// Nobody can answer the notice (headless): the screenshot is written, the
// notice's text goes to standard error instead of the screen, and the game
// goes on without a single wait, the title restored as after an answer.
TEST_F(ScreenshotTest, ANoticeNobodyCanAnswerIsPrintedAndDoesNotHoldTheGame) {
    static int waits;
    waits = 0;
    const FrameClock counted{CurrentFrameClock().milliseconds, CurrentFrameClock().microseconds, [](int32_t) {
                                 ++waits;
                                 GameInput.autoInput.keys[0x01] = 1;
                             }};
    SetFrameClock(&counted);
    screen.canAnswerBox = false;
    FramesRun = 40;
    FrameLimit = 46;
    GameInput.screenshotKey = 1;
    const int32_t savedLanguage = GameLanguage.load();
    GameLanguage = kGameLanguageJapanese;
    testing::internal::CaptureStderr();
    HandleSystemKeys();
    const std::string printed = testing::internal::GetCapturedStderr();
    GameLanguage = savedLanguage;
    EXPECT_EQ(printed, "スクリーンショットを撮影しました\n" + name + "\n");
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(FramesRun, 40);
    EXPECT_EQ(GameRuntime.sceneIndex, 1);
    EXPECT_EQ(GameRuntime.titleLineMode, -10);
    EXPECT_TRUE(screen.calls.empty());
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / name));
}

TEST_F(ScreenshotTest, NothingIsTakenWhenScreenshotsAreOff) {
    ScreenShotFlag = 0;
    TakeOne();
    GameInfo.settings[27] = 0;
    ScreenShotFlag = 1;
    TakeOne();
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / name));
    EXPECT_EQ(GameRuntime.titleLineMode, 0);
}

} // namespace

namespace {

// String pictures in the live list, shown through the software layer.
class PictureCopyTest : public ClipboardCopyTest {
protected:
    void SetUp() override {
        ClipboardCopyTest::SetUp();
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(64, 48));
        GameLanguage = kGameLanguageJapanese;
        GameInfo.numbers[kNumberDataVersion] = 330;
        SoftModeFlag = 1;
        FrameFactor = 1;
    }
    void TearDown() override {
        LivePictures.Clear(true);
        text_layer::EndGraphics();
        ClipboardCopyTest::TearDown();
    }
    // A string picture at (0, 0), drawn once with the opacity given.
    void AddText(int32_t id, const std::string &text, int32_t drawnOpacity) {
        Game_Picture p;
        p.id = id;
        p.ShowText(0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0, 0, text);
        p.RunDelayedCommands();
        p.drawnOpacity = drawnOpacity;
        LivePictures.pictures.push_back(std::move(p));
    }
};

TEST_F(PictureCopyTest, F2CopiesTheTopmostDrawnStringPictureUnderTheMouse) {
    AddText(1, "low", 255);
    AddText(2, "high", 255);
    services.mouseX = 2;
    services.mouseY = 2;
    ASSERT_GE(LivePictures.pictures[1].GetCurrentValue(8), 1);
    Press(2);
    EXPECT_EQ(ReadClipboardText(), u"high");
    // Fully transparent or never drawn, the higher one is passed over.
    for (const int32_t opacity : {0, -1}) {
        PutTextOnClipboard("before");
        LivePictures.pictures[1].drawnOpacity = opacity;
        Press(2);
        EXPECT_EQ(ReadClipboardText(), u"low") << opacity;
    }
    // With the mouse away from both, the clipboard stays.
    PutTextOnClipboard("before");
    services.mouseX = 60;
    services.mouseY = 46;
    Press(2);
    EXPECT_EQ(ReadClipboardText(), u"before");
}

} // namespace
