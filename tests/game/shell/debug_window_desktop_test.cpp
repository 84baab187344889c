// End to end on an X desktop: the test starts itself again under Xvfb, where
// the child opens the debug window beside a main window, fills its text,
// screenshots the desktop and presses a key in the window with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "game/shell/debug_text.h"
#include "game/shell/debug_window.h"
#include "game/shell/game_ini.h"
#include "platform/sdl_window.h"
#include "rezov/window/dialog_window.h"
#include "rezov/window/main_window.h"
#include "support/desktop_run.h"
#include "support/player_lock.h"
#include "support/temp_folder.h"

// Last: the X headers behind it define macros the headers above must not see.
#include <SDL_syswm.h>

namespace {

constexpr uint32_t kThumb = 0xCDCDCD;

MessageResult PlainProc(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    return DefaultPlatformWindowProc(window, message, wParam, lParam);
}

// Hands out what SDL queued, the dialog's messages to the dialog, as the
// layer's message pump does.
void PumpFor(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        PlatformMessage message;
        while (PeekPlatformMessage(&message)) {
            if (!HandlePlatformDialogMessage(DebugWindow.window, message)) {
                DispatchPlatformMessage(message);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

struct Capture {
    Screenshot shot;
    int32_t left = 0;
    int32_t top = 0;
    uint32_t At(int32_t x, int32_t y) const { return shot.Rgb(left + x, top + y); }
};

// The desktop as the X server shows it, and where the debug window's client
// area lies on it.
void CaptureDesktop(const std::filesystem::path &folder, Capture *capture) {
    const std::string path = (folder / "screen.ppm").string();
    ASSERT_TRUE(TakeRootScreenshot(path, &capture->shot));
    ASSERT_EQ(GetPlatformClientOrigin(DebugWindow.window, &capture->left, &capture->top), 0);
}

// The thumb's rows in the middle column of the text box's vertical bar.
std::pair<int32_t, int32_t> ThumbRows(const Capture &capture, const PlatformRect &box) {
    int32_t first = -1;
    int32_t end = -1;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        if (capture.At(box.right - 1 - 17 / 2, y) == kThumb) {
            first = first < 0 ? y : first;
            end = y + 1;
        }
    }
    return {first, end};
}

TEST(DebugWindowDesktop, ShowsTheTextAndScrollBarAndScrollsByKeyUnderXvfb) {
    PlayerLock lock;
    ExpectChildSuitePassesUnderXvfb("DebugWindowDesktopChild", {"xvfb-run", "xauth", "import", "xdotool", "timeout"});
}

TEST(DebugWindowDesktopChild, TextBoxAndScrollBarOnScreenAndPageUpScrolls) {
    TempFolder folder;
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    ASSERT_EQ(StartPlatformVideo(), 0) << PlatformVideoError();
    ASSERT_TRUE(IsPlatformDesktop());
    RegisterPlatformWindowClass(u"DebugWindowDesktopMain", PlainProc);
    PlatformWindowCreate create;
    create.className = u"DebugWindowDesktopMain";
    create.left = 40;
    create.top = 40;
    create.width = 640;
    create.height = 480;
    PlatformWindow *main = CreatePlatformWindow(create);
    ASSERT_NE(main, nullptr);
    ShowPlatformWindow(main, SW_SHOW);
    MainWindow.run.window = main;
    DebugWindowWidth = -1;
    DebugWindowHeight = -1;
    StartupMonitorRect = {0, 0, 1280, 720};

    OpenDebugWindow();
    ASSERT_NE(DebugWindow.window, nullptr);
    for (int i = 0; i < 120; ++i) {
        AppendDebugText(u"デバッグ line " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"\r\n");
    }
    RefreshDebugWindow();
    PumpFor(400);
    PaintDialogWindow(DebugWindow.window);
    PumpFor(200);

    PlatformRect box;
    ASSERT_EQ(GetDialogItemRect(DebugWindow.window, kDebugTextBoxId, &box), 0);
    int32_t firstLine = -1;
    GetDialogTextScroll(DebugWindow.window, kDebugTextBoxId, nullptr, &firstLine);
    const int32_t page = DialogTextVisibleLines(DebugWindow.window, kDebugTextBoxId);
    ASSERT_GT(page, 1);
    ASSERT_GT(firstLine, page) << "the text does not start scrolled to its end";

    // The screen shows exactly what the window drew: the text, the bars.
    Capture before;
    CaptureDesktop(folder.Path(), &before);
    std::vector<uint32_t> drawn;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_EQ(ReadDialogWindowPixels(DebugWindow.window, &drawn, &width, &height), 0);
    ASSERT_GE(before.left, 0);
    ASSERT_GE(before.top, 0);
    ASSERT_LE(before.left + width, before.shot.width);
    ASSERT_LE(before.top + height, before.shot.height);
    int differing = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            differing += before.At(x, y) != drawn[static_cast<size_t>(y * width + x)] ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0) << "the desktop does not show the debug window as drawn";
    int ink = 0;
    int paper = 0;
    for (int32_t y = box.top + 2; y < box.bottom - 18; ++y) {
        for (int32_t x = box.left + 2; x < box.right - 18; ++x) {
            ink += before.At(x, y) == 0x000000 ? 1 : 0;
            paper += before.At(x, y) == 0xFFFFFF ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 200) << "no text in the text box";
    EXPECT_GT(paper, ink) << "no white text box";
    const auto [thumbTop, thumbEnd] = ThumbRows(before, box);
    ASSERT_GE(thumbTop, 0) << "no scroll bar thumb";
    EXPECT_EQ(thumbEnd, box.bottom - 1 - 17 - 17) << "the thumb is not at the end of its track";

    // Page Up pressed in the debug window scrolls its text one page back.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_EQ(SDL_GetWindowWMInfo(GetPlatformSdlWindow(DebugWindow.window), &info), SDL_TRUE) << SDL_GetError();
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    const std::string id = std::to_string(static_cast<unsigned long>(info.info.x11.window));
    ASSERT_EQ(RunProgram({"xdotool", "windowfocus", "--sync", id, "key", "Page_Up"}), 0);
    PumpFor(400);
    int32_t afterLine = -1;
    GetDialogTextScroll(DebugWindow.window, kDebugTextBoxId, nullptr, &afterLine);
    EXPECT_EQ(afterLine, firstLine - page);
    Capture after;
    CaptureDesktop(folder.Path(), &after);
    const auto [movedTop, movedEnd] = ThumbRows(after, box);
    EXPECT_LT(movedTop, thumbTop) << "the thumb did not move up on the screen";
    EXPECT_EQ(movedEnd - movedTop, thumbEnd - thumbTop);

    CloseDebugWindow();
    MainWindow.run.window = nullptr;
    DestroyPlatformWindow(main);
    EndPlatformVideo();
}

} // namespace
