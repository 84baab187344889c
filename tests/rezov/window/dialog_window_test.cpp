/*
 * Tests the platform dialog window built from a DialogTemplate with a text box, a status line and
 * a button. It is driven through SendPlatformMessage, synthetic SDL key events and reads of the
 * window's pixels. All tests share the file-scope received list, which RecordingProc fills with
 * each message and wParam. SetUp clears that list and destroyOnClose before it creates the dialog,
 * and TearDown destroys the dialog before it ends video. Drawing is judged by black pixels counted
 * in an item's rectangle, or by thumb-coloured rows in one column of the 17-pixel-wide vertical
 * scroll bar.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/window/dialog_window.h"

namespace {

// Item ids, which also come back as the wParam of WM_COMMAND.
constexpr int32_t kBox = 11;
constexpr int32_t kStatus = 12;
constexpr int32_t kButton = 13;

// File scope, because RecordingProc's signature carries no context pointer.
std::vector<std::pair<uint32_t, WindowParam>> received;
bool destroyOnClose = false;

MessageResult RecordingProc(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    received.emplace_back(message, wParam);
    // The minimum size given here, 100 by 150, is what the WM_SIZING test expects the dialog to
    // enforce.
    if (message == WM_GETMINMAXINFO) {
        auto *limits = reinterpret_cast<DialogMinMaxInfo *>(lParam);
        limits->minTrackWidth = 100;
        limits->minTrackHeight = 150;
    }
    // Destroying the window from inside its own procedure is the case
    // AProcedureMayDestroyTheDialogOnClose checks.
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

// Colours the dialog draws its scroll bars' thumbs and track with.
constexpr uint32_t kThumb = 0xCDCDCD;
constexpr uint32_t kTrack = 0xF0F0F0;

std::u16string NumberedLines(int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            text += u"\r\n";
        }
        for (char c : "line " + std::to_string(i)) {
            text += static_cast<char16_t>(c);
        }
    }
    return text;
}

class DialogWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(StartPlatformVideo(), 0) << PlatformVideoError();
        received.clear();
        destroyOnClose = false;
        // Sizes are in dialog units: the box fills the top 80 units, and the status line and
        // button share the row at 82.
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
    // The rectangle's return code is ignored; PlacesControlsByDialogUnitsOfItsFont shows the
    // rectangle is in pixels.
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
        // -1 tells a failed read apart from a count of zero.
        if (ReadDialogWindowPixels(dialog, &pixels, &width, &height) != 0) {
            return -1;
        }
        int ink = 0;
        // The rectangle is clamped to the window, so items that lie partly outside still count
        // only shown pixels.
        for (int32_t y = std::max(rect.top, 0); y < std::min(rect.bottom, height); ++y) {
            for (int32_t x = std::max(rect.left, 0); x < std::min(rect.right, width); ++x) {
                ink += pixels[static_cast<size_t>(y * width + x)] == 0x000000 ? 1 : 0;
            }
        }
        return ink;
    }

    // A key pressed and released through SDL's queue, handed to the dialog
    // as the message pump does (Shift held around it when asked).
    void PressKey(SDL_Keycode key, bool shift = false, bool control = false) {
        // Events carry the dialog's window id, so the pump delivers them to this window.
        const uint32_t id = GetPlatformWindowId(dialog);
        auto push = [id](SDL_Keycode sym, bool down, uint16_t mod) {
            SDL_Event event;
            SDL_zero(event);
            event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.windowID = id;
            event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = sym;
            event.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
            event.key.keysym.mod = mod;
            SDL_PushEvent(&event);
        };
        // The modifier state rides on the key events; modifiers go down before the key and are
        // released after it, with no modifiers left on release.
        const uint16_t mod = (shift ? KMOD_LSHIFT : 0) | (control ? KMOD_LCTRL : 0);
        if (shift) {
            push(SDLK_LSHIFT, true, KMOD_LSHIFT);
        }
        if (control) {
            push(SDLK_LCTRL, true, mod);
        }
        push(key, true, mod);
        push(key, false, mod);
        if (control) {
            push(SDLK_LCTRL, false, 0);
        }
        if (shift) {
            push(SDLK_LSHIFT, false, 0);
        }
        PlatformMessage message;
        // The whole queue is drained, so every event has been handled before the caller checks the
        // result.
        while (PeekPlatformMessage(&message)) {
            HandlePlatformDialogMessage(dialog, message);
        }
    }
    // Returns -1 if the scroll query does not write the first line.
    int32_t FirstLine() {
        int32_t first = -1;
        GetDialogTextScroll(dialog, kBox, nullptr, &first);
        return first;
    }
    // The thumb's rows in a column of the vertical scroll bar: first and end.
    std::pair<int32_t, int32_t> ThumbRows() {
        std::vector<uint32_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_EQ(ReadDialogWindowPixels(dialog, &pixels, &width, &height), 0);
        const PlatformRect box = Rect(kBox);
        // The middle column of the rightmost 17 pixels; for a box whose right edge is 200 that is
        // 191.
        const int32_t x = box.right - 1 - 17 / 2;
        int32_t first = -1;
        int32_t end = -1;
        // first is the top thumb row and end is one past its last; both stay -1 when no pixel has
        // the thumb colour.
        for (int32_t y = box.top; y < std::min(box.bottom, height); ++y) {
            if (pixels[static_cast<size_t>(y * width + x)] == kThumb) {
                first = first < 0 ? y : first;
                end = y + 1;
            }
        }
        return {first, end};
    }

    PlatformWindow *dialog = nullptr;
};

TEST_F(DialogWindowTest, PlacesControlsByDialogUnitsOfItsFont) {
    int32_t x = 132;
    int32_t y = 80;
    // Converts the box's unit size to pixels in place, for comparison with the placed item.
    DialogUnitsToPixels(dialog, &x, &y);
    const PlatformRect box = Rect(kBox);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(RectWidth(box), x);
    EXPECT_EQ(RectHeight(box), y);
    EXPECT_GT(x, 132); // a character is wider than four units
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_EQ(GetLayerClientSize(dialog, &width, &height), 0);
    // The template and the box are both 132 units wide, so the client area is as wide as the box.
    EXPECT_EQ(width, x);
}

TEST_F(DialogWindowTest, TextBoxScrollsNoFurtherThanTheLastLineAtTheBottom) {
    std::u16string text;
    for (int i = 0; i < 100; ++i) {
        text += u"line " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"\r\n";
    }
    // 100 broken lines plus "last" make 101 lines.
    text += u"last";
    ASSERT_EQ(SetDialogItemText(dialog, kBox, text), 0);
    EXPECT_EQ(GetDialogItemText(dialog, kBox), text);
    const int32_t visible = DialogTextVisibleLines(dialog, kBox);
    ASSERT_GT(visible, 0);
    ASSERT_EQ(ScrollDialogText(dialog, kBox, 0, 65535), 0);
    int32_t horizontal = -1;
    int32_t first = -1;
    GetDialogTextScroll(dialog, kBox, &horizontal, &first);
    // Scrolling far past the end stops where the last line sits on the bottom row.
    EXPECT_EQ(first, 101 - visible);
    EXPECT_EQ(horizontal, 0);
    ScrollDialogText(dialog, kBox, -5, -1000);
    GetDialogTextScroll(dialog, kBox, &horizontal, &first);
    // Negative amounts clamp at the top and left.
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
    // The empty box has no black pixels, while the status line draws its text.
    EXPECT_EQ(InkIn(Rect(kBox)), 0);
    EXPECT_GT(InkIn(Rect(kStatus)), 0);
    SetDialogItemText(dialog, kBox, u"デバッグ text");
    EXPECT_GT(InkIn(Rect(kBox)), 10);
    // While redraw is off a change is not shown; turning it on shows it.
    SetDialogItemRedraw(dialog, kBox, false);
    SetDialogItemText(dialog, kBox, u"");
    // The old text is still shown while redraw is off.
    EXPECT_GT(InkIn(Rect(kBox)), 10);
    SetDialogItemRedraw(dialog, kBox, true);
    EXPECT_EQ(InkIn(Rect(kBox)), 0);
}

TEST_F(DialogWindowTest, AClickOnTheButtonSendsItsCommand) {
    const PlatformRect button = Rect(kButton);
    // PackWords packs x and y into the mouse message's lParam, here 2 pixels inside the button's
    // corner.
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

TEST_F(DialogWindowTest, TabMovesTheFocusBetweenBoxAndButtonAndEnterClicksTheButton) {
    ASSERT_EQ(ShowDialogWindow(dialog), 0);
    // The text box has the focus first: Enter clicks nothing.
    PressKey(SDLK_RETURN);
    EXPECT_FALSE(Received(WM_COMMAND, kButton));
    // Tab passes over the status line to the button, which shows the focus.
    const int inkBefore = InkIn(Rect(kButton));
    PressKey(SDLK_TAB);
    EXPECT_GT(InkIn(Rect(kButton)), inkBefore) << "no focus mark on the button";
    PressKey(SDLK_RETURN);
    EXPECT_TRUE(Received(WM_COMMAND, kButton));
    received.clear();
    PressKey(SDLK_SPACE);
    EXPECT_TRUE(Received(WM_COMMAND, kButton));
    // Tab goes round to the text box; Shift+Tab goes back to the button.
    received.clear();
    PressKey(SDLK_TAB);
    PressKey(SDLK_RETURN);
    EXPECT_FALSE(Received(WM_COMMAND, kButton));
    // With the focus gone, the button's ink returns to what it was before Tab, so the focus mark
    // is erased.
    EXPECT_EQ(InkIn(Rect(kButton)), inkBefore);
    received.clear();
    PressKey(SDLK_TAB, true);
    PressKey(SDLK_RETURN);
    EXPECT_TRUE(Received(WM_COMMAND, kButton));
    // The keys the dialog used stay with it; other keys reach its procedure.
    EXPECT_FALSE(Received(WM_KEYDOWN, VK_TAB));
    EXPECT_FALSE(Received(WM_KEYDOWN, VK_RETURN));
    PressKey(SDLK_a);
    // The letter key reaches the procedure as its upper-case virtual key.
    EXPECT_TRUE(Received(WM_KEYDOWN, 'A'));
}

TEST_F(DialogWindowTest, KeysScrollTheFocusedTextBox) {
    ASSERT_EQ(ShowDialogWindow(dialog), 0);
    // 100 numbered lines plus one 200-character line make 101 lines, and the long line is the
    // widest.
    SetDialogItemText(dialog, kBox, NumberedLines(100) + u"\r\n" + std::u16string(200, u'w'));
    const int32_t page = DialogTextVisibleLines(dialog, kBox);
    ASSERT_GT(page, 1);
    const int32_t last = 101 - page;
    struct Case {
        SDL_Keycode key;
        bool control;
        int32_t firstLine;
    };
    const Case cases[] = {
        {SDLK_DOWN, false, 1},    {SDLK_PAGEDOWN, false, 1 + page},  {SDLK_UP, false, page}, {SDLK_END, true, last},
        {SDLK_DOWN, false, last}, {SDLK_PAGEUP, false, last - page}, {SDLK_HOME, true, 0},   {SDLK_UP, false, 0},
    };
    for (const Case &c : cases) {
        PressKey(c.key, false, c.control);
        EXPECT_EQ(FirstLine(), c.firstLine) << SDL_GetKeyName(c.key) << (c.control ? " with Ctrl" : "");
    }
    // Left and right move by a column, End to the widest line's end.
    int32_t horizontal = -1;
    PressKey(SDLK_RIGHT);
    GetDialogTextScroll(dialog, kBox, &horizontal, nullptr);
    EXPECT_GT(horizontal, 0);
    PressKey(SDLK_END);
    int32_t atEnd = -1;
    GetDialogTextScroll(dialog, kBox, &atEnd, nullptr);
    EXPECT_GT(atEnd, horizontal);
    PressKey(SDLK_RIGHT);
    GetDialogTextScroll(dialog, kBox, &horizontal, nullptr);
    // A step past the widest line's end is clamped.
    EXPECT_EQ(horizontal, atEnd) << "scrolled past the widest line";
    PressKey(SDLK_HOME);
    GetDialogTextScroll(dialog, kBox, &horizontal, nullptr);
    EXPECT_EQ(horizontal, 0);
    // With the focus on the button the keys do not scroll.
    PressKey(SDLK_TAB);
    PressKey(SDLK_PAGEDOWN);
    EXPECT_EQ(FirstLine(), 0);
}

TEST_F(DialogWindowTest, TheScrollBarsThumbIsSizedByTheTextAndFollowsTheScroll) {
    ASSERT_EQ(ShowDialogWindow(dialog), 0);
    // Text that fits: an empty track, no thumb.
    SetDialogItemText(dialog, kBox, u"one\r\ntwo");
    EXPECT_EQ(ThumbRows().first, -1);
    const PlatformRect box = Rect(kBox);
    // For example, a box 100 pixels tall leaves a track of 100 - 2 - 17 - 34 = 47 rows.
    const int32_t track = RectHeight(box) - 2 - 17 - 2 * 17; // less the edge, the lower bar and the arrows
    const int32_t page = DialogTextVisibleLines(dialog, kBox);
    for (const int lines : {2 * page, 10 * page}) {
        SetDialogItemText(dialog, kBox, NumberedLines(lines));
        const auto [top, end] = ThumbRows();
        ASSERT_GE(top, 0) << lines << " lines";
        // The thumb's length is the track times the visible share, at least 8 rows; with a track
        // of 47 and 2 pages of text that is 23.
        EXPECT_NEAR(end - top, std::max(8, track * page / lines), 1) << lines << " lines";
        // The thumb's top is just below the edge and the upper arrow.
        EXPECT_EQ(top, box.top + 1 + 17) << "the thumb starts at the top";
        ScrollDialogText(dialog, kBox, 0, 65535);
        EXPECT_EQ(ThumbRows().second, box.top + 1 + 17 + track) << "the thumb ends at the track's end";
    }
}

TEST_F(DialogWindowTest, ClicksOnTheScrollBarStepAndPageAndTheThumbDrags) {
    ASSERT_EQ(ShowDialogWindow(dialog), 0);
    SetDialogItemText(dialog, kBox, NumberedLines(200));
    const int32_t page = DialogTextVisibleLines(dialog, kBox);
    // The first line at which the last of the 200 lines reaches the bottom.
    const int32_t last = 200 - page;
    const PlatformRect box = Rect(kBox);
    const int32_t x = box.right - 1 - 17 / 2;
    auto click = [&](int32_t y) {
        SendPlatformMessage(dialog, WM_LBUTTONDOWN, 0, PackWords(x, y));
        SendPlatformMessage(dialog, WM_LBUTTONUP, 0, PackWords(x, y));
    };
    // The middle row of the lower arrow, which sits above the 17-pixel horizontal bar.
    const int32_t lowerArrow = box.bottom - 1 - 17 - 17 / 2;
    click(lowerArrow);
    EXPECT_EQ(FirstLine(), 1);
    click(box.top + 1 + 17 / 2); // upper arrow
    EXPECT_EQ(FirstLine(), 0);
    // One arrow height above the lower arrow's middle is on the track, below the thumb, so the
    // click pages down.
    click(lowerArrow - 17); // on the track below the thumb
    EXPECT_EQ(FirstLine(), page);
    // The thumb, taken at its middle and dragged to the bottom, shows the end;
    // dragged back above the top, the start.
    const auto [top, end] = ThumbRows();
    ASSERT_GE(top, 0);
    // The grab point is the middle row of the thumb.
    const int32_t grab = (top + end) / 2;
    SendPlatformMessage(dialog, WM_LBUTTONDOWN, 0, PackWords(x, grab));
    EXPECT_EQ(FirstLine(), page) << "taking the thumb scrolls nothing";
    SendPlatformMessage(dialog, WM_MOUSEMOVE, 0, PackWords(x, box.bottom + 50));
    EXPECT_EQ(FirstLine(), last);
    EXPECT_EQ(ThumbRows().first, -1) << "the dragged thumb is drawn darker";
    // The pointer is 40 pixels off the bar, yet the drag goes on.
    SendPlatformMessage(dialog, WM_MOUSEMOVE, 0, PackWords(x + 40, box.top - 50));
    EXPECT_EQ(FirstLine(), 0);
    SendPlatformMessage(dialog, WM_LBUTTONUP, 0, PackWords(x, box.top - 50));
    // Released, the pointer no longer moves it.
    SendPlatformMessage(dialog, WM_MOUSEMOVE, 0, PackWords(x, box.bottom));
    EXPECT_EQ(FirstLine(), 0);
    // Once released, the thumb is found in its normal colour again.
    EXPECT_GE(ThumbRows().first, 0);
}

TEST_F(DialogWindowTest, ResizingKeepsTheProceduresMinimumSize) {
    PlatformRect proposal{10, 10, 50, 60};
    SendPlatformMessage(dialog, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<MessageParam>(&proposal));
    // The 40 by 50 proposal is widened to the procedure's 100 by 150 minimum.
    EXPECT_EQ(RectWidth(proposal), 100);
    EXPECT_EQ(RectHeight(proposal), 150);
    // A 20 by 20 request with kLayerPlaceNoMove is still held at or above the minimum.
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
    // WM_DESTROY reaches the procedure with wParam 0.
    EXPECT_TRUE(Received(WM_DESTROY, 0));
    // Calls on the destroyed handle fail with -1.
    EXPECT_EQ(SetDialogItemText(dialog, kBox, u"x"), -1);
    dialog = nullptr;
}

} // namespace
