/*
 * Exercises the window-mode API through the WindowTest fixture. Each test calls Start() to create
 * the main window, and the fixture's log_ collects the library's log text. The tests check scale
 * factors and the client size they produce, mapping from client to game-screen coordinates in the
 * plain and maximised states, and aspect-kept edge dragging fed straight to MainWindowProc. They
 * also cover switching between windowed and full-screen mode, titles, style modes, the requested
 * position and cursor clipping. Settings made before Start() must shape the window Start()
 * creates, and some tests count log lines with CountOf to see whether the style was rebuilt.
 */
#include "rezov/window/window_mode.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sdl_window.h"
#include "window_fixture.h"

namespace {

using window_test::WindowTest;

// Counts non-overlapping occurrences: each search resumes just past the previous match, so "aaaa"
// holds "aa" twice, not three times.
size_t CountOf(const std::string &text, const std::string &needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

// With the 640 x 480 base client, a zero y factor takes the x factor, giving 2 x 2 and a 1280 x
// 960 client; zero for both falls back to 1 x 1 and a 640-wide client.
TEST_F(WindowTest, ScaleFactorsTakeXForAMissingYAndOneForNothing) {
    Start();
    const std::string restyle = "ウインドウスタイルをウインドウモード用に変更します";
    const size_t before = CountOf(log_.Text(), restyle);
    double x = 0, y = 0;
    SetWindowScaleFactors(2, 0);
    GetWindowScaleFactors(&x, &y);
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(y, 2.0);
    PlatformRect client;
    GetPlatformClientRect(GetMainWindowHandle(), &client);
    EXPECT_EQ(RectWidth(client), 1280);
    EXPECT_EQ(RectHeight(client), 960);
    SetWindowScaleFactors(2, 2);
    // Across the (2, 0) and (2, 2) calls the restyle line is added exactly once.
    EXPECT_EQ(CountOf(log_.Text(), restyle), before + 1);
    SetWindowScaleFactors(0, 0);
    GetWindowScaleFactors(&x, &y);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 1.0);
    GetPlatformClientRect(GetMainWindowHandle(), &client);
    EXPECT_EQ(RectWidth(client), 640);
}

TEST_F(WindowTest, MaximisedWindowScalesByTheSmallerAxisAndCentresTheScreen) {
    GraphicsLayer.SetScreenSizeAndDepth(320, 240, 16, 60);
    Start();
    MainWindow.run.maximised = 1;
    // The 320 x 240 screen sits in a 1921 x 1081 maximised client. The width ratio is about 6.0
    // and the height ratio about 4.504, and the test expects 4.5 on both axes. The scaled picture
    // of 1440 x 1080 then leaves about 240 pixels at each side and none vertically.
    MainWindow.run.maximisedClientRect = {0, 0, 1921, 1081};
    double x = 0, y = 0;
    GetWindowScaleFactors(&x, &y);
    EXPECT_EQ(x, 4.5);
    EXPECT_EQ(y, 4.5);
    int32_t gameX = 0, gameY = 0;
    const PlatformRect &client = MainWindow.run.windowRect;
    // Mapping removes the centring offset and divides by the factor, so the client's left edge,
    // 240 pixels left of the picture, lands at a negative game x.
    ClientToGameScreen(client.left, client.top, &gameX, &gameY);
    EXPECT_EQ(gameX, -53); // (0 - 240) / 4.5
    EXPECT_EQ(gameY, 0);   // (1081 - 1080) / 2 is 0
    // A point 45 and 9 pixels into the picture gives 45 / 4.5 = 10 and 9 / 4.5 = 2.
    ClientToGameScreen(client.left + 240 + 45, client.top + 9, &gameX, &gameY);
    EXPECT_EQ(gameX, 10);
    EXPECT_EQ(gameY, 2);
    MainWindow.run.maximised = 0;
}

TEST_F(WindowTest, PointerPositionsUseTheScaleOutsideTheMaximisedState) {
    Start();
    SetWindowScaleFactors(2, 2);
    const PlatformRect &client = MainWindow.run.windowRect;
    int32_t x = 0, y = 0;
    // At 2 x 2 the offsets 101 and 51 give 50.5 and 25.5; the expected 50 and 25 show that the
    // fraction is dropped.
    ClientToGameScreen(client.left + 101, client.top + 51, &x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 25);
}

// Dragging an edge keeps the 640 x 480 aspect; the dragged side rules.
struct SizingCase {
    // One of the WMSZ_ values, passed as the message's first parameter to name the dragged edge.
    uint32_t edge;
    PlatformRect proposal;
    PlatformRect expected;
    // Factor expected on both axes afterwards; in the clamped case it follows the 16-pixel height,
    // 16 / 480, not the rounded width 21 / 640.
    double scale;
};

class WindowSizing : public WindowTest, public testing::WithParamInterface<SizingCase> {};

TEST_P(WindowSizing, KeepsTheAspectFromTheDraggedEdge) {
    Start();
    const SizingCase &c = GetParam();
    PlatformRect rect = c.proposal;
    // The rectangle is passed by address, as WM_SIZING carries it, and the procedure rewrites it
    // in place.
    MainWindowProc(GetMainWindowHandle(), WM_SIZING, c.edge, reinterpret_cast<MessageParam>(&rect));
    EXPECT_EQ(rect.left, c.expected.left);
    EXPECT_EQ(rect.top, c.expected.top);
    EXPECT_EQ(rect.right, c.expected.right);
    EXPECT_EQ(rect.bottom, c.expected.bottom);
    double x = 0, y = 0;
    GetWindowScaleFactors(&x, &y);
    EXPECT_DOUBLE_EQ(x, c.scale);
    EXPECT_DOUBLE_EQ(y, c.scale);
}

// Side edges set the width and the height follows: 1000 wide gives 1000 * 480 / 640 = 750 at
// 1.5625. Top and bottom set the height: 240 gives 320 wide at 0.5. Corners follow the width: 440
// gives 330 high at 0.6875, with the top moving from 340 to 250, and 960 gives 720 at 1.5. A
// 4-pixel height is raised to 16, and 16 * 640 / 480 = 21.33 becomes 21.
INSTANTIATE_TEST_SUITE_P(Edges, WindowSizing,
                         testing::Values(SizingCase{WMSZ_RIGHT, {0, 0, 1000, 480}, {0, 0, 1000, 750}, 1.5625},
                                         SizingCase{WMSZ_LEFT, {-360, 0, 640, 480}, {-360, 0, 640, 750}, 1.5625},
                                         SizingCase{WMSZ_BOTTOM, {0, 0, 640, 240}, {0, 0, 320, 240}, 0.5},
                                         SizingCase{WMSZ_TOP, {0, 240, 640, 480}, {0, 240, 320, 480}, 0.5},
                                         SizingCase{WMSZ_TOPLEFT, {300, 340, 740, 580}, {300, 250, 740, 580}, 0.6875},
                                         SizingCase{WMSZ_BOTTOMRIGHT, {0, 0, 960, 500}, {0, 0, 960, 720}, 1.5},
                                         // Below 16 pixels the smaller side is held at 16.
                                         SizingCase{WMSZ_BOTTOM, {0, 0, 640, 4}, {0, 0, 21, 16}, 16.0 / 480}));

TEST_F(WindowTest, ChangeWindowModeToTheCurrentModeOnlyLogs) {
    Start();
    const std::string restyle = "ウインドウスタイルを";
    const size_t before = CountOf(log_.Text(), restyle);
    // The window is already in windowed mode, so the call logs its entry line once, returns 0 and
    // does not rebuild the style.
    EXPECT_EQ(ChangeWindowMode(1), 0);
    const std::string text = log_.Text();
    EXPECT_EQ(CountOf(text, "ChangeWindowMode実行 \n"), 1u);
    EXPECT_EQ(CountOf(text, restyle), before);
}

TEST_F(WindowTest, WindowAndFullScreenSwitchBothWays) {
    Start();
    // Static so the captureless hook below can reach it; reset here because it outlives each run.
    static int screenModeChanges;
    screenModeChanges = 0;
    // Both directions call the screen-mode hook with -1 for width, height and depth and change set
    // to 1; returning 0 reports success.
    GraphicsLayer.ChangeScreenMode = [](int32_t width, int32_t height, int32_t bits, int32_t change, int32_t, int32_t) {
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -1);
        EXPECT_EQ(bits, -1);
        EXPECT_EQ(change, 1);
        ++screenModeChanges;
        return 0;
    };
    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(IsWindowedMode(), 0);
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(IsWindowedMode(), 1);
    // One screen-mode change per direction.
    EXPECT_EQ(screenModeChanges, 2);
    const std::string text = log_.Text();
    EXPECT_NE(text.find("ウインドウモードフラグが倒されました\n"), std::string::npos);
    EXPECT_NE(text.find("ウインドウスタイルをフルスクリーンモード用に変更します... 完了\n"), std::string::npos);
    EXPECT_NE(text.find("ウインドウモードフラグが立てられました\n"), std::string::npos);
    PlatformRect client;
    // Returning to windowed mode restores the 640 x 480 client.
    GetPlatformClientRect(GetMainWindowHandle(), &client);
    EXPECT_EQ(RectWidth(client), 640);
    EXPECT_EQ(RectHeight(client), 480);
}

TEST_F(WindowTest, TitleIsCutTo255UnitsAndShownOnTheWindow) {
    Start();
    const std::string longTitle(300, 'T');
    // A 300-character narrow title comes back from the window cut to its first 255 UTF-16 units.
    EXPECT_EQ(SetWindowTitle(longTitle.c_str()), 0);
    EXPECT_EQ(GetPlatformWindowTitle(GetMainWindowHandle()), std::u16string(255, u'T'));
    EXPECT_EQ(SetWindowTitleWide(u"ゲーム"), 0);
    EXPECT_EQ(GetPlatformWindowTitle(GetMainWindowHandle()), u"ゲーム");
}

TEST_F(WindowTest, TitleSetBeforeStartNamesTheWindowAndItsClass) {
    SetWindowTitleWide(u"My Game");
    Start();
    EXPECT_EQ(GetPlatformWindowTitle(GetMainWindowHandle()), u"My Game");
    // A title set before Start() also becomes the window class name, and the window can be found
    // under that name.
    EXPECT_EQ(std::u16string(MainWindow.settings.className), u"My Game");
    EXPECT_EQ(FindPlatformWindow(u"My Game"), GetMainWindowHandle());
}

TEST_F(WindowTest, StyleModesAboveElevenAreRefused) {
    // Mode 12 is refused with -1. Mode 7, set before Start(), takes effect when the window is
    // created and gives it a maximise box.
    EXPECT_EQ(SetWindowStyleMode(12), -1);
    EXPECT_EQ(SetWindowStyleMode(7), 0);
    Start();
    EXPECT_EQ(GetPlatformWindowStyle(GetMainWindowHandle()) & WS_MAXIMIZEBOX, WS_MAXIMIZEBOX);
    // Later style changes apply to the live window; mode 2 has no caption.
    EXPECT_EQ(SetWindowStyleMode(2), 0);
    EXPECT_EQ(GetPlatformWindowStyle(GetMainWindowHandle()) & WS_CAPTION, 0u);
    // Adds the sizing frame on top of the current style.
    EnableWindowResizing();
    EXPECT_EQ(GetPlatformWindowStyle(GetMainWindowHandle()) & WS_THICKFRAME, WS_THICKFRAME);
}

TEST_F(WindowTest, RequestedPositionPlacesTheWindow) {
    SetWindowPosition(40, 0);
    Start();
    int32_t left = -1, top = -1;
    GetWindowPosition(&left, &top);
    EXPECT_EQ(left, 40);
    EXPECT_EQ(top, 0);
    // The request flag is cleared once Start() has placed the window at 40, 0.
    EXPECT_EQ(MainWindow.settings.positionRequested, 0);
}

TEST_F(WindowTest, ClipCursorHoldsThePointerInsideTheClientPartOfAScreenRectangle) {
    Start();
    PlatformWindow *window = GetMainWindowHandle();
    int32_t left = 0, top = 0;
    // Cases are written relative to the client origin and turned into screen rectangles below. The
    // clip read back is in client coordinates, cut to the 640 x 480 client.
    GetPlatformClientOrigin(window, &left, &top);
    PlatformRect clip;
    const struct {
        PlatformRect screen; // relative to the client origin
        bool held;
        PlatformRect client;
    } cases[] = {
        {{0, 0, 320, 240}, true, {0, 0, 320, 240}},
        {{100, 50, 200, 150}, true, {100, 50, 200, 150}},
        {{-50, -50, 100, 100}, true, {0, 0, 100, 100}},     // cut to the client area
        {{600, 400, 900, 700}, true, {600, 400, 640, 480}}, // the client is 640 x 480
        {{700, 0, 800, 100}, false, {}},                    // nothing of it over the window
    };
    for (const auto &c : cases) {
        const PlatformRect screen{left + c.screen.left, top + c.screen.top, left + c.screen.right,
                                  top + c.screen.bottom};
        ASSERT_EQ(ClipCursor(&screen), 0);
        // Reports whether any clip is held. For a rectangle wholly right of the client, such as
        // 700..800, none is held, though ClipCursor still returns 0.
        ASSERT_EQ(GetPlatformCursorClip(window, &clip), c.held) << c.screen.left << "," << c.screen.top;
        if (c.held) {
            EXPECT_EQ(clip.left, c.client.left);
            EXPECT_EQ(clip.top, c.client.top);
            EXPECT_EQ(clip.right, c.client.right);
            EXPECT_EQ(clip.bottom, c.client.bottom);
        }
    }
    // A null rectangle releases the clip.
    ASSERT_EQ(ClipCursor(nullptr), 0);
    EXPECT_FALSE(GetPlatformCursorClip(window, &clip));
    // After EndLibrary even a release is refused with -1.
    EndLibrary();
    EXPECT_EQ(ClipCursor(nullptr), -1);
}

} // namespace
