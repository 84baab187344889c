#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/catalogue/game_language.h"
#include "game/shell/debug_text.h"
#include "game/shell/debug_window.h"
#include "game/shell/game_ini.h"
#include "platform/desktop_open.h"
#include "platform/sdl_window.h"
#include "rezov/window/dialog_window.h"
#include "rezov/window/main_window.h"
#include "support/error_box_recorder.h"
#include "support/temp_folder.h"

namespace {

// Every argument list passed to the spawner while RecordSpawn is installed; SetUp clears it so
// each test sees only its own starts.
std::vector<std::vector<std::string>> spawned;
int RecordSpawn(const std::vector<std::string> &arguments) {
    spawned.push_back(arguments);
    return 0;
}

MessageResult IgnoringProc(PlatformWindow *, uint32_t, WindowParam, MessageParam) {
    return 0;
}

// The whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A stand-in main window at (100, 50), 640 x 480, the debug window beside it.
class DebugWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(StartPlatformVideo(), 0) << PlatformVideoError();
        RegisterPlatformWindowClass(u"DebugWindowTestMain", IgnoringProc);
        PlatformWindowCreate create;
        create.className = u"DebugWindowTestMain";
        create.left = 100;
        create.top = 50;
        create.width = 640;
        create.height = 480;
        main = CreatePlatformWindow(create);
        ASSERT_NE(main, nullptr);
        savedMain = MainWindow.run.window;
        MainWindow.run.window = main;
        savedDir = std::filesystem::current_path();
        // SaveDebugLog writes DebugLog.txt into the current folder, so the current folder is
        // pointed at the temporary one.
        std::filesystem::current_path(folder.Path());
        GameLanguage = kGameLanguageJapanese;
        // -1 means no saved size, so the window opens at its template size, as the sizing test
        // shows.
        DebugWindowWidth = -1;
        DebugWindowHeight = -1;
        StartupMonitorRect = {0, 0, 4000, 3000};
        spawned.clear();
        // Spawned programs are recorded, not run; TearDown passes nullptr to go back to the real
        // spawner.
        SetPlatformSpawnFunction(RecordSpawn);
    }
    void TearDown() override {
        // Closed first, while the main window it sits beside still exists.
        CloseDebugWindow();
        SetPlatformSpawnFunction(nullptr);
        std::filesystem::current_path(savedDir);
        MainWindow.run.window = savedMain;
        MainWindow.run.dialogWindow = nullptr;
        DestroyPlatformWindow(main);
        UnregisterPlatformWindowClass(u"DebugWindowTestMain");
        DebugText.clear();
        DebugTextChanged = false;
        DebugWindowWidth = -1;
        DebugWindowHeight = -1;
        EndPlatformVideo();
    }
    // Hands the window the messages SDL has queued for it (sizes, paints).
    void Pump() {
        PlatformMessage message;
        while (PeekPlatformMessage(&message)) {
            DispatchPlatformMessage(message);
        }
    }
    int32_t TextBoxFirstLine() {
        int32_t first = -1;
        GetDialogTextScroll(DebugWindow.window, kDebugTextBoxId, nullptr, &first);
        return first;
    }

    TempFolder folder;
    std::filesystem::path savedDir;
    PlatformWindow *main = nullptr;
    PlatformWindow *savedMain = nullptr;
    ErrorBoxRecorder boxes;
};

// With 5000 units appended the box keeps only the last 2000, text.substr(3000). It is scrolled so
// that its last line sits at the bottom of the visible page.
TEST_F(DebugWindowTest, ShowsTheLastTwoThousandUnitsScrolledToTheEnd) {
    OpenDebugWindow();
    ASSERT_NE(DebugWindow.window, nullptr);
    EXPECT_EQ(DebugWindow.open, 1);
    EXPECT_EQ(MainWindow.run.dialogWindow, DebugWindow.window);
    std::u16string text;
    // Each line is 8 units ("line A" plus CR LF), so the text is built to at least 5000 units and
    // then cut to exactly 5000, possibly mid-line.
    for (int i = 0; text.size() < 5000; ++i) {
        text += u"line " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"\r\n";
    }
    text.resize(5000);
    AppendDebugText(text);
    RefreshDebugWindow();
    EXPECT_FALSE(DebugTextChanged);
    const std::u16string shown = GetDialogItemText(DebugWindow.window, kDebugTextBoxId);
    EXPECT_EQ(shown, text.substr(3000));
    // Lines are counted as CR LF pairs, plus one for the last, unterminated line.
    size_t lines = 1;
    for (size_t i = 0; i + 1 < shown.size(); ++i) {
        lines += shown[i] == u'\r' && shown[i + 1] == u'\n' ? 1 : 0;
    }
    const int32_t visible = DialogTextVisibleLines(DebugWindow.window, kDebugTextBoxId);
    EXPECT_EQ(TextBoxFirstLine(), static_cast<int32_t>(lines) - visible);
}

// Opening empties any earlier text and marks it changed. The window's outer rect starts 2 pixels
// to the right of the main window's and has the same top.
TEST_F(DebugWindowTest, OpensBesideTheMainWindowWithAnEmptyText) {
    AppendDebugText(u"before\r\n");
    { std::ofstream(folder.Path() / "Game_ErrorLog.txt") << "kept"; }
    OpenDebugWindow();
    EXPECT_TRUE(DebugText.empty());
    EXPECT_TRUE(DebugTextChanged);
    PlatformRect mainRect;
    PlatformRect rect;
    ASSERT_EQ(GetPlatformWindowRect(main, &mainRect), 0);
    ASSERT_EQ(GetLayerWindowRect(DebugWindow.window, &rect), 0);
    EXPECT_EQ(rect.left, mainRect.right + 2);
    EXPECT_EQ(rect.top, mainRect.top);
    // Toggled off and on again: a fresh, empty text; the error log stays.
    AppendDebugText(u"more\r\n");
    // The first toggle closes the window and clears the owner's dialog pointer; the second opens a
    // fresh one with empty text.
    ToggleDebugWindow();
    EXPECT_EQ(DebugWindow.open, 0);
    EXPECT_EQ(DebugWindow.window, nullptr);
    EXPECT_EQ(MainWindow.run.dialogWindow, nullptr);
    ToggleDebugWindow();
    EXPECT_EQ(DebugWindow.open, 1);
    EXPECT_TRUE(DebugText.empty());
    EXPECT_EQ(ReadFile(folder.Path() / "Game_ErrorLog.txt"), "kept");
}

// With the display's right edge at 800, the window's left is 600, so it is moved left until its
// right edge meets the display's. With an empty rect (right edge 0), the same rule gives 0 - 200 =
// -200, where 200 is its outer width.
TEST_F(DebugWindowTest, KeepsClearOfTheStartupDisplaysRightEdge) {
    StartupMonitorRect = {0, 0, 800, 600};
    OpenDebugWindow();
    PlatformRect rect;
    GetLayerWindowRect(DebugWindow.window, &rect);
    EXPECT_EQ(rect.left, 600);
    CloseDebugWindow();
    // A pointer outside every listed display leaves the rectangle empty.
    StartupMonitorRect = {};
    OpenDebugWindow();
    GetLayerWindowRect(DebugWindow.window, &rect);
    EXPECT_EQ(rect.left, -200);
}

TEST_F(DebugWindowTest, TemplateSizeWithoutASavedSizeAndTheSavedSizeOtherwise) {
    // The dialog template's size in dialog units; it is converted after opening because the
    // conversion needs the window.
    int32_t templateWidth = 132;
    int32_t templateHeight = 295;
    OpenDebugWindow();
    DialogUnitsToPixels(DebugWindow.window, &templateWidth, &templateHeight);
    Pump();
    int32_t width = 0;
    int32_t height = 0;
    GetLayerClientSize(DebugWindow.window, &width, &height);
    EXPECT_EQ(width, templateWidth);
    EXPECT_EQ(height, templateHeight);
    CloseDebugWindow();

    DebugWindowWidth = 300;
    DebugWindowHeight = 500;
    OpenDebugWindow();
    Pump();
    GetLayerClientSize(DebugWindow.window, &width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 500);
    // The controls follow the client size; the saved size follows the outer size.
    PlatformRect box;
    PlatformRect button;
    GetDialogItemRect(DebugWindow.window, kDebugTextBoxId, &box);
    GetDialogItemRect(DebugWindow.window, kDebugSaveButtonId, &button);
    // The text box fills the width and leaves a 45-pixel strip below it (500 - 455), in which the
    // button sits at left 235, top 460.
    EXPECT_EQ(RectWidth(box), 300);
    EXPECT_EQ(RectHeight(box), 455);
    EXPECT_EQ(button.left, 235);
    EXPECT_EQ(button.top, 460);
    // After layout the globals hold the outer size, which is the client size plus the frame.
    EXPECT_EQ(DebugWindowWidth, 300 + DebugWindow.frameWidth);
    EXPECT_EQ(DebugWindowHeight, 500 + DebugWindow.frameHeight);
}

// Saving writes DebugLog.txt as UTF-8, turns a lone LF into CR LF and keeps existing CR LF pairs.
// It then starts xdg-open on the file name and shows one flushed message box.
TEST_F(DebugWindowTest, SavesUtf8WithCrLfLinesAndOpensTheFile) {
    DebugText = u"一行目\r\nLF only\nlast";
    SaveDebugLog();
    EXPECT_EQ(ReadFile(folder.Path() / "DebugLog.txt"), "一行目\r\nLF only\r\nlast");
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0], (std::vector<std::string>{"xdg-open", "DebugLog.txt"}));
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    EXPECT_EQ(boxes.ErrorBoxes()[0].line1, "デバッグウィンドウの内容をDebugLog.txtにセーブしました");
    EXPECT_TRUE(boxes.ErrorBoxes()[0].flush);
}

TEST_F(DebugWindowTest, AMissingViewerIsIgnored) {
    // nullptr puts back the real spawner. PATH then points at the temporary folder, where no
    // xdg-open exists, so the viewer cannot start.
    SetPlatformSpawnFunction(nullptr); // the real start, with no xdg-open to find
    const char *path = std::getenv("PATH");
    const std::string savedPath = path != nullptr ? path : "";
    setenv("PATH", folder.Path().c_str(), 1);
    DebugText = u"x\r\n";
    SaveDebugLog();
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(ReadFile(folder.Path() / "DebugLog.txt"), "x\r\n");
    EXPECT_EQ(boxes.ErrorBoxes().size(), 1u);
}

TEST_F(DebugWindowTest, TheSaveButtonSavesTheLog) {
    OpenDebugWindow();
    AppendDebugText(u"saved by the button\r\n");
    PlatformRect button;
    GetDialogItemRect(DebugWindow.window, kDebugSaveButtonId, &button);
    // A point 3 pixels inside the button's top left corner, packed into the message parameter as x
    // and y words, so that a press and release there make a click.
    const MessageParam inside = PackWords(button.left + 3, button.top + 3);
    SendPlatformMessage(DebugWindow.window, WM_LBUTTONDOWN, 0, inside);
    SendPlatformMessage(DebugWindow.window, WM_LBUTTONUP, 0, inside);
    EXPECT_EQ(ReadFile(folder.Path() / "DebugLog.txt"), "saved by the button\r\n");
    EXPECT_EQ(spawned.size(), 1u);
}

TEST_F(DebugWindowTest, TheCloseButtonClosesTheWindow) {
    OpenDebugWindow();
    SendPlatformMessage(DebugWindow.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(DebugWindow.open, 0);
    EXPECT_EQ(DebugWindow.window, nullptr);
    // Refreshing a closed window only clears the flag.
    DebugTextChanged = true;
    RefreshDebugWindow();
    EXPECT_FALSE(DebugTextChanged);
}

// CollectMonitorRect returns true for all 40 displays, so enumeration goes on, but it stores only
// the first 32; the last one kept has left 31.
TEST(MonitorList, KeepsAtMostThirtyTwoDisplaysAndAlwaysGoesOn) {
    MonitorRectList list;
    for (int32_t i = 0; i < 40; ++i) {
        EXPECT_TRUE(CollectMonitorRect({i, 0, i + 1, 1}, &list));
    }
    ASSERT_EQ(list.rects.size(), 32u);
    EXPECT_EQ(list.rects.back().left, 31);
}

} // namespace
