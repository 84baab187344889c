#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/window/dialog_window.h"

namespace {

constexpr int32_t kBox = 11;
constexpr int32_t kStatus = 12;
constexpr int32_t kButton = 13;

std::vector<std::pair<uint32_t, WindowParam>> received;
bool destroyOnClose = false;

MessageResult RecordingProc(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    received.emplace_back(message, wParam);
    if (message == WM_GETMINMAXINFO) {
        auto *limits = reinterpret_cast<DialogMinMaxInfo *>(lParam);
        limits->minTrackWidth = 100;
        limits->minTrackHeight = 150;
    }
    if (message == WM_CLOSE && destroyOnClose) {
        DestroyDialogWindow(window);
    }
    return 0;
}

bool Received(uint32_t message, WindowParam wParam) {
    for (const auto &[m, w] : received) {
        if (m == message && w == wParam) {
            return true;
        }
    }
    return false;
}

class DialogWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(StartPlatformVideo(), 0) << PlatformVideoError();
        received.clear();
        destroyOnClose = false;
        DialogTemplate t;
        t.title = u"test";
        t.fontFace = u"MS UI Gothic";
        t.width = 132;
        t.height = 100;
        t.items = {{kBox, DialogItemKind::kTextBox, u"", 0, 0, 132, 80},
                   {kStatus, DialogItemKind::kStatic, u"status", 0, 82, 94, 17},
                   {kButton, DialogItemKind::kButton, u"Save", 94, 82, 37, 17}};
        dialog = CreateDialogWindow(t, RecordingProc);
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        DestroyDialogWindow(dialog);
        EndPlatformVideo();
    }
    PlatformRect Rect(int32_t id) const {
        PlatformRect rect;
        GetDialogItemRect(dialog, id, &rect);
        return rect;
    }
    // Dark pixels inside a rectangle of what the window last showed.
    int InkIn(const PlatformRect &rect) {
        std::vector<uint32_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        if (ReadDialogWindowPixels(dialog, &pixels, &width, &height) != 0) {
            return -1;
        }
        int ink = 0;
        for (int32_t y = std::max(rect.top, 0); y < std::min(rect.bottom, height); ++y) {
            for (int32_t x = std::max(rect.left, 0); x < std::min(rect.right, width); ++x) {
                ink += pixels[static_cast<size_t>(y * width + x)] == 0x000000 ? 1 : 0;
            }
        }
        return ink;
    }

    PlatformWindow *dialog = nullptr;
};

TEST_F(DialogWindowTest, PlacesControlsByDialogUnitsOfItsFont) {
    int32_t x = 132;
    int32_t y = 80;
    DialogUnitsToPixels(dialog, &x, &y);
    const PlatformRect box = Rect(kBox);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(RectWidth(box), x);
    EXPECT_EQ(RectHeight(box), y);
    EXPECT_GT(x, 132); // a character is wider than four units
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_EQ(GetLayerClientSize(dialog, &width, &height), 0);
    EXPECT_EQ(width, x);
}

TEST_F(DialogWindowTest, TextBoxScrollsNoFurtherThanTheLastLineAtTheBottom) {
    std::u16string text;
    for (int i = 0; i < 100; ++i) {
        text += u"line " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"\r\n";
    }
    text += u"last";
    ASSERT_EQ(SetDialogItemText(dialog, kBox, text), 0);
    EXPECT_EQ(GetDialogItemText(dialog, kBox), text);
    const int32_t visible = DialogTextVisibleLines(dialog, kBox);
    ASSERT_GT(visible, 0);
    ASSERT_EQ(ScrollDialogText(dialog, kBox, 0, 65535), 0);
    int32_t horizontal = -1;
    int32_t first = -1;
    GetDialogTextScroll(dialog, kBox, &horizontal, &first);
    EXPECT_EQ(first, 101 - visible);
    EXPECT_EQ(horizontal, 0);
    ScrollDialogText(dialog, kBox, -5, -1000);
    GetDialogTextScroll(dialog, kBox, &horizontal, &first);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(horizontal, 0);
    // New text starts at the top again.
    ScrollDialogText(dialog, kBox, 2, 10);
    SetDialogItemText(dialog, kBox, u"one\r\ntwo");
    GetDialogTextScroll(dialog, kBox, &horizontal, &first);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(horizontal, 0);
}

TEST_F(DialogWindowTest, DrawsTheTextIntoTheWindow) {
    ASSERT_EQ(ShowDialogWindow(dialog), 0);
    EXPECT_TRUE(Received(WM_SHOWWINDOW, 1));
    EXPECT_EQ(InkIn(Rect(kBox)), 0);
    EXPECT_GT(InkIn(Rect(kStatus)), 0);
    SetDialogItemText(dialog, kBox, u"デバッグ text");
    EXPECT_GT(InkIn(Rect(kBox)), 10);
    // While redraw is off a change is not shown; turning it on shows it.
    SetDialogItemRedraw(dialog, kBox, false);
    SetDialogItemText(dialog, kBox, u"");
    EXPECT_GT(InkIn(Rect(kBox)), 10);
    SetDialogItemRedraw(dialog, kBox, true);
    EXPECT_EQ(InkIn(Rect(kBox)), 0);
}

TEST_F(DialogWindowTest, AClickOnTheButtonSendsItsCommand) {
    const PlatformRect button = Rect(kButton);
    const MessageParam inside = PackWords(button.left + 2, button.top + 2);
    SendPlatformMessage(dialog, WM_LBUTTONDOWN, 0, inside);
    SendPlatformMessage(dialog, WM_LBUTTONUP, 0, inside);
    EXPECT_TRUE(Received(WM_COMMAND, kButton));
    // Released outside the button, no command.
    received.clear();
    SendPlatformMessage(dialog, WM_LBUTTONDOWN, 0, inside);
    SendPlatformMessage(dialog, WM_LBUTTONUP, 0, PackWords(1, 1));
    EXPECT_FALSE(Received(WM_COMMAND, kButton));
}

TEST_F(DialogWindowTest, ResizingKeepsTheProceduresMinimumSize) {
    PlatformRect proposal{10, 10, 50, 60};
    SendPlatformMessage(dialog, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<MessageParam>(&proposal));
    EXPECT_EQ(RectWidth(proposal), 100);
    EXPECT_EQ(RectHeight(proposal), 150);
    ASSERT_EQ(PlaceLayerWindow(dialog, 0, 0, 20, 20, kLayerPlaceNoMove), 0);
    PlatformRect outer;
    GetLayerWindowRect(dialog, &outer);
    EXPECT_GE(RectWidth(outer), 100);
    EXPECT_GE(RectHeight(outer), 150);
    // Controls left outside the smaller window are clipped away when drawn.
    ASSERT_GT(Rect(kButton).left, 100);
    EXPECT_EQ(PaintDialogWindow(dialog), 0);
}

TEST_F(DialogWindowTest, AProcedureMayDestroyTheDialogOnClose) {
    destroyOnClose = true;
    SendPlatformMessage(dialog, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsDialogWindow(dialog));
    EXPECT_FALSE(IsPlatformWindow(dialog));
    EXPECT_TRUE(Received(WM_DESTROY, 0));
    EXPECT_EQ(SetDialogItemText(dialog, kBox, u"x"), -1);
    dialog = nullptr;
}

} // namespace
