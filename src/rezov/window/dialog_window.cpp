/*
 * Runs dialog windows whose controls are drawn in software. A template becomes a Dialog record of
 * static texts, buttons and scrollable text boxes, kept in a map keyed by its platform window.
 * DialogClassProc handles painting, clicks, keys, the wheel and thumb drags itself and forwards
 * everything else to the caller's procedure through Forward. Forward counts nesting, so Invalidate
 * only marks the dialog dirty while the procedure runs, and the class procedure repaints once it
 * returns. Paint redraws every control into a pixel buffer and presents it. Platform wrappers for
 * placing, focusing and measuring windows, listing displays, reading the pointer and opening files
 * follow.
 */
#include "rezov/window/dialog_window.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/desktop_open.h"
#include "platform/font_backend.h"
#include "platform/key_codes.h"
#include "platform/sdl_input.h"
#include "platform/sdl_present.h"
#include "platform/sdl_window.h"
#include "rezov/base/log.h"

namespace {

// The class name registered once and shared by every dialog window.
constexpr char16_t kDialogClass[] = u"VeskDialogWindow";
// A popup with a caption and a system menu; CreateDialogWindow adds a thick frame for sizable
// templates.
constexpr uint32_t kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Colours of the drawn controls (0x00RRGGBB).
constexpr uint32_t kFace = 0xF0F0F0;
constexpr uint32_t kWindow = 0xFFFFFF;
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kEdge = 0x828790;
constexpr uint32_t kLightEdge = 0xFFFFFF;
constexpr uint32_t kButtonFace = 0xE1E1E1;
constexpr uint32_t kButtonEdge = 0xADADAD;
constexpr uint32_t kFocusDots = 0x000000;
constexpr uint32_t kScrollTrack = 0xF0F0F0;
constexpr uint32_t kScrollThumb = 0xCDCDCD;
constexpr uint32_t kScrollThumbDragged = 0x606060;
constexpr uint32_t kScrollArrow = 0x606060;
constexpr uint32_t kScrollArrowDisabled = 0xBFBFBF;

// A text box's scroll bars: their thickness, the arrow buttons' length and the
// shortest thumb.
constexpr int32_t kScrollBarSize = 17;
// Keeps the thumb of a very long text at least 8 pixels long.
constexpr int32_t kMinThumb = 8;

// A control, placed in client pixels. scrollColumn and firstLine are a text box's scroll position,
// in columns of charWidth pixels and in lines.
struct DialogItem {
    int32_t id = 0;
    DialogItemKind kind = DialogItemKind::kStatic;
    std::u16string text;
    PlatformRect rect;
    // When false, setter calls change the control without repainting.
    bool redraw = true;
    int32_t scrollColumn = 0;
    int32_t firstLine = 0;
    int32_t textColumns = -1; // the longest line in columns; -1 until measured
};

// The thumb being dragged: the text box, the direction and where in the thumb
// the pointer took it.
struct ThumbDrag {
    // 0 means no drag is in progress.
    int32_t itemId = 0;
    bool vertical = true;
    // Pixels from the thumb's start to the point pressed, kept so the thumb does not jump under
    // the pointer.
    int32_t grab = 0;
};

struct PlatformFontDeleter {
    void operator()(PlatformFont *font) const { PlatformDeleteFont(font); }
};

struct Dialog {
    PlatformWindowProcedure procedure = nullptr;
    // The owned font; PlatformDeleteFont runs when the record is erased.
    std::unique_ptr<PlatformFont, PlatformFontDeleter> font;
    int32_t baseX = 6; // dialog base units in pixels
    int32_t baseY = 12;
    // Text box line height and column width in pixels; MeasureBaseUnits sets them from the font.
    int32_t lineHeight = 12;
    int32_t charWidth = 6;
    std::vector<DialogItem> items;
    // Id of the button held down by the mouse; 0 for none.
    int32_t pressedButton = 0;
    int32_t focusId = 0; // the control that takes the keys; 0 for none
    ThumbDrag drag;
    // The number of Forward calls in progress. While it is above 0, painting is deferred through
    // dirty.
    int32_t dispatchDepth = 0;
    // A repaint is owed; DialogClassProc paints once the outermost message is done.
    bool dirty = false;
    // The client-sized frame buffer, rebuilt on every Paint.
    std::vector<uint32_t> pixels;
};

// Owns every dialog record; a window missing from this map is not a dialog.
std::map<const PlatformWindow *, std::unique_ptr<Dialog>> dialogs;
bool classRegistered = false;

Dialog *Find(const PlatformWindow *window) {
    const auto found = dialogs.find(window);
    return found != dialogs.end() ? found->second.get() : nullptr;
}

// The first control with the id; null for a null dialog or an unknown id.
DialogItem *FindItem(Dialog *dialog, int32_t id) {
    if (dialog == nullptr) {
        return nullptr;
    }
    for (DialogItem &item : dialog->items) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// value * numerator / denominator computed in 64 bits, rounded half away from zero: 10 * 7 / 4 =
// 17.5 gives 18, and -17.5 gives -18.
int32_t MulDivRound(int32_t value, int32_t numerator, int32_t denominator) {
    const int64_t product = static_cast<int64_t>(value) * numerator;
    return static_cast<int32_t>((product + (product >= 0 ? denominator / 2 : -denominator / 2)) / denominator);
}

// The lines of a text, split at CR LF, LF or a lone CR.
std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
    // A text ending in a line break has an empty last line, and empty text is one empty line, so
    // there is always at least one line. "a", CR LF, "b", LF gives "a", "b" and an empty line.
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            lines.push_back(text.substr(start, i - start));
            // CR LF counts as one break.
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Where a text box's text lies: inside its edge, left of the vertical bar and
// above the horizontal one.
PlatformRect TextArea(const DialogItem &item) {
    const PlatformRect &r = item.rect;
    return {r.left + 2, r.top + 2, std::max(r.left + 2, r.right - 1 - kScrollBarSize),
            std::max(r.top + 2, r.bottom - 1 - kScrollBarSize)};
}

// Whole lines only: a 50-pixel area with 12-pixel lines shows 4. The inner max guards against a
// zero line height.
int32_t VisibleLines(const Dialog &dialog, const DialogItem &item) {
    return std::max(0, RectHeight(TextArea(item)) / std::max(1, dialog.lineHeight));
}

int32_t VisibleColumns(const Dialog &dialog, const DialogItem &item) {
    return std::max(0, RectWidth(TextArea(item)) / std::max(1, dialog.charWidth));
}

int32_t TotalLines(const DialogItem &item) {
    return static_cast<int32_t>(SplitLines(item.text).size());
}

// The longest line in columns (rounded up), measured once per text.
int32_t TotalColumns(const Dialog &dialog, DialogItem &item) {
    // Measured only while the cache holds -1, which SetDialogItemText restores. Lines the font
    // cannot measure count as 0 wide.
    if (item.textColumns < 0) {
        int32_t widest = 0;
        PlatformFont *font = dialog.font.get();
        for (std::u16string_view line : SplitLines(item.text)) {
            int32_t width = 0;
            int32_t height = 0;
            if (font != nullptr && !line.empty() &&
                PlatformGetTextExtent(font, line.data(), static_cast<int>(line.size()), &width, &height) == 0) {
                widest = std::max(widest, width);
            }
        }
        const int32_t column = std::max(1, dialog.charWidth);
        // Rounds up: a 61-pixel line with 6-pixel columns is 11 columns.
        item.textColumns = (widest + column - 1) / column;
    }
    return item.textColumns;
}

void ClampScroll(const Dialog &dialog, DialogItem &item) {
    // Keeps the top line between 0 and total minus visible: 10 lines with 4 visible allow 0 to 6.
    // A text that fits pins both positions at 0.
    item.firstLine = std::clamp(item.firstLine, 0, std::max(0, TotalLines(item) - VisibleLines(dialog, item)));
    item.scrollColumn =
        std::clamp(item.scrollColumn, 0, std::max(0, TotalColumns(dialog, item) - VisibleColumns(dialog, item)));
}

// One scroll bar of a text box: where it lies, its arrow buttons, the track
// between them and the thumb on it. The range is total units of which page
// are shown from position on; there is no thumb while everything is shown or
// the track is too short for one.
struct ScrollBar {
    bool vertical = true;
    // The whole bar inside the box's one-pixel edge; the arrows sit at its two ends.
    PlatformRect bar;
    PlatformRect lessArrow;
    PlatformRect moreArrow;
    int32_t trackStart = 0; // along the bar, in client pixels
    int32_t trackLength = 0;
    // Also false when the thumb would fill the whole track.
    bool hasThumb = false;
    int32_t thumbStart = 0;
    int32_t thumbLength = 0;
    // In lines for the vertical bar and in columns for the horizontal one.
    int32_t total = 0;
    int32_t page = 0;
    int32_t position = 0;

    PlatformRect Thumb() const {
        return vertical ? PlatformRect{bar.left, thumbStart, bar.right, thumbStart + thumbLength}
                        : PlatformRect{thumbStart, bar.top, thumbStart + thumbLength, bar.bottom};
    }
    // The position that puts the thumb's start at a pixel along the bar.
    int32_t PositionAt(int32_t start) const {
        // room is how far the thumb can travel and range how far the position can. With room 80
        // and range 40, a thumb start 41 pixels into the track gives (41 * 40 + 40) / 80 = 21.
        const int32_t room = trackLength - thumbLength;
        const int32_t range = total - page;
        if (room <= 0 || range <= 0) {
            return 0;
        }
        const int64_t moved = std::clamp(start - trackStart, 0, room);
        return static_cast<int32_t>((moved * range + room / 2) / room);
    }
};

// Lays out one bar of a text box. The vertical bar runs down the right edge and stops above the
// horizontal bar's row; the horizontal bar runs along the bottom and stops left of the vertical
// one. The corner square therefore belongs to neither bar.
ScrollBar MakeScrollBar(const Dialog &dialog, DialogItem &item, bool vertical) {
    ScrollBar scroll;
    scroll.vertical = vertical;
    const PlatformRect &r = item.rect;
    const int32_t right = r.right - 1;
    const int32_t bottom = r.bottom - 1;
    if (vertical) {
        scroll.bar = {std::max(r.left + 1, right - kScrollBarSize), r.top + 1, right,
                      std::max(r.top + 1, bottom - kScrollBarSize)};
        scroll.total = TotalLines(item);
        scroll.page = VisibleLines(dialog, item);
        scroll.position = item.firstLine;
    } else {
        scroll.bar = {r.left + 1, std::max(r.top + 1, bottom - kScrollBarSize),
                      std::max(r.left + 1, right - kScrollBarSize), bottom};
        scroll.total = TotalColumns(dialog, item);
        scroll.page = VisibleColumns(dialog, item);
        scroll.position = item.scrollColumn;
    }
    const int32_t start = vertical ? scroll.bar.top : scroll.bar.left;
    const int32_t length = vertical ? RectHeight(scroll.bar) : RectWidth(scroll.bar);
    // Arrows are kScrollBarSize long, or half the bar when the bar is shorter, so the two never
    // overlap.
    const int32_t arrow = std::min(kScrollBarSize, length / 2);
    if (vertical) {
        scroll.lessArrow = {scroll.bar.left, start, scroll.bar.right, start + arrow};
        scroll.moreArrow = {scroll.bar.left, start + length - arrow, scroll.bar.right, start + length};
    } else {
        scroll.lessArrow = {start, scroll.bar.top, start + arrow, scroll.bar.bottom};
        scroll.moreArrow = {start + length - arrow, scroll.bar.top, start + length, scroll.bar.bottom};
    }
    scroll.trackStart = start + arrow;
    scroll.trackLength = std::max(0, length - 2 * arrow);
    if (scroll.total > scroll.page && scroll.page > 0) {
        // The thumb's length is the shown share of the track, at least kMinThumb; its start maps
        // position over room, rounded. With a 100-pixel track, page 10 and total 40, the thumb is
        // 25 long, room is 75 and range 30, and position 15 puts the thumb 38 pixels into the
        // track.
        const int64_t sized = static_cast<int64_t>(scroll.trackLength) * scroll.page / scroll.total;
        scroll.thumbLength = std::max<int32_t>(kMinThumb, static_cast<int32_t>(sized));
        const int32_t room = scroll.trackLength - scroll.thumbLength;
        if (room > 0) {
            const int32_t range = scroll.total - scroll.page;
            const int32_t position = std::clamp(scroll.position, 0, range);
            scroll.hasThumb = true;
            scroll.thumbStart =
                scroll.trackStart + static_cast<int32_t>((static_cast<int64_t>(room) * position + range / 2) / range);
        }
    }
    return scroll;
}

// Half-open: the right and bottom edges lie outside.
bool Inside(const PlatformRect &rect, int32_t x, int32_t y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// Draws into a caller's vector of width by height 0x00RRGGBB pixels. Every operation clips to the
// canvas, so controls may lie partly outside it.
class Canvas {
public:
    Canvas(std::vector<uint32_t> &pixels, int32_t width, int32_t height)
        : pixels_(pixels), width_(width), height_(height) {}

    // Fills the intersection of rect, clip and the canvas.
    void Fill(const PlatformRect &rect, uint32_t colour, const PlatformRect &clip) {
        const int32_t left = std::max({rect.left, clip.left, 0});
        const int32_t top = std::max({rect.top, clip.top, 0});
        const int32_t right = std::min({rect.right, clip.right, width_});
        const int32_t bottom = std::min({rect.bottom, clip.bottom, height_});
        if (left >= right) {
            return; // a control partly or wholly outside a small window
        }
        for (int32_t y = top; y < bottom; ++y) {
            std::fill(pixels_.begin() + static_cast<ptrdiff_t>(y) * width_ + left,
                      pixels_.begin() + static_cast<ptrdiff_t>(y) * width_ + right, colour);
        }
    }
    void Fill(const PlatformRect &rect, uint32_t colour) { Fill(rect, colour, Whole()); }
    // A one-pixel frame: top and left in one colour, bottom and right in another.
    void Frame(const PlatformRect &rect, uint32_t topLeft, uint32_t bottomRight) {
        Fill({rect.left, rect.top, rect.right, rect.top + 1}, topLeft);
        Fill({rect.left, rect.top, rect.left + 1, rect.bottom}, topLeft);
        Fill({rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottomRight);
        Fill({rect.right - 1, rect.top, rect.right, rect.bottom}, bottomRight);
    }
    // A dotted frame one pixel inside the rectangle: the keyboard focus.
    void Dots(const PlatformRect &rect, uint32_t colour) {
        // Every other pixel along each edge.
        for (int32_t x = rect.left; x < rect.right; x += 2) {
            Fill({x, rect.top, x + 1, rect.top + 1}, colour);
            Fill({x, rect.bottom - 1, x + 1, rect.bottom}, colour);
        }
        for (int32_t y = rect.top; y < rect.bottom; y += 2) {
            Fill({rect.left, y, rect.left + 1, y + 1}, colour);
            Fill({rect.right - 1, y, rect.right, y + 1}, colour);
        }
    }
    // A small triangle centred in the rectangle, pointing along the bar:
    // towards the start (up or left) or the end (down or right).
    void Arrow(const PlatformRect &rect, bool vertical, bool towardsStart, uint32_t colour, const PlatformRect &clip) {
        // Four rows of 1, 3, 5 and 7 pixels around the centre. Pointing towards the start, the tip
        // is two pixels before the centre; pointing towards the end, one pixel after it.
        const int32_t cx = (rect.left + rect.right) / 2;
        const int32_t cy = (rect.top + rect.bottom) / 2;
        for (int32_t step = 0; step < 4; ++step) {
            const int32_t along = towardsStart ? step - 2 : 1 - step; // tip first
            if (vertical) {
                Fill({cx - step, cy + along, cx + step + 1, cy + along + 1}, colour, clip);
            } else {
                Fill({cx + along, cy - step, cx + along + 1, cy + step + 1}, colour, clip);
            }
        }
    }
    // Draws a line of text with its top-left corner at (x, y), clipped.
    void Text(PlatformFont *font, std::u16string_view text, int32_t x, int32_t y, int32_t lineHeight,
              const PlatformRect &clip) {
        // Nothing is drawn for a null font, empty text or a failed measure. The run is rendered
        // into an 8-bit coverage mask at least lineHeight tall, and each non-zero mask pixel
        // inside both clip and the canvas becomes kText, with no blending.
        if (font == nullptr || text.empty()) {
            return;
        }
        int32_t width = 0;
        int32_t height = 0;
        const int length = static_cast<int>(text.size());
        if (PlatformGetTextExtent(font, text.data(), length, &width, &height) != 0 || width <= 0) {
            return;
        }
        height = std::max(height, lineHeight);
        std::vector<uint8_t> ink(static_cast<size_t>(width) * static_cast<size_t>(height));
        // The mask's width doubles as its row pitch.
        if (PlatformTextOut(font, text.data(), length, ink.data(), width, width, height) != 0) {
            return;
        }
        for (int32_t row = 0; row < height; ++row) {
            const int32_t py = y + row;
            if (py < std::max(clip.top, 0) || py >= std::min(clip.bottom, height_)) {
                continue;
            }
            for (int32_t column = 0; column < width; ++column) {
                const int32_t px = x + column;
                if (ink[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)] != 0 &&
                    px >= std::max(clip.left, 0) && px < std::min(clip.right, width_)) {
                    pixels_[static_cast<size_t>(py) * static_cast<size_t>(width_) + static_cast<size_t>(px)] = kText;
                }
            }
        }
    }
    // Pixel width of a run, or 0 when it cannot be measured; buttons centre their text with it.
    int32_t TextWidth(PlatformFont *font, std::u16string_view text) const {
        int32_t width = 0;
        int32_t height = 0;
        if (font == nullptr || text.empty() ||
            PlatformGetTextExtent(font, text.data(), static_cast<int>(text.size()), &width, &height) != 0) {
            return 0;
        }
        return width;
    }

private:
    PlatformRect Whole() const { return {0, 0, width_, height_}; }
    std::vector<uint32_t> &pixels_;
    int32_t width_;
    int32_t height_;
};

// The track is filled first and the arrows and thumb are drawn over it. Arrows are greyed when
// there is no thumb to move.
void DrawScrollBar(const Dialog &dialog, Canvas &canvas, const ScrollBar &scroll, const PlatformRect &clip) {
    canvas.Fill(scroll.bar, kScrollTrack, clip);
    const uint32_t arrow = scroll.hasThumb ? kScrollArrow : kScrollArrowDisabled;
    canvas.Arrow(scroll.lessArrow, scroll.vertical, true, arrow, clip);
    canvas.Arrow(scroll.moreArrow, scroll.vertical, false, arrow, clip);
    if (scroll.hasThumb) {
        // Darkened while a thumb drag in this bar's direction is held.
        const bool dragged = dialog.drag.itemId != 0 && dialog.drag.vertical == scroll.vertical;
        const PlatformRect thumb = scroll.Thumb();
        // Inset by one pixel across the bar, so the track shows at the thumb's sides.
        const PlatformRect inset = scroll.vertical
                                       ? PlatformRect{thumb.left + 1, thumb.top, thumb.right - 1, thumb.bottom}
                                       : PlatformRect{thumb.left, thumb.top + 1, thumb.right, thumb.bottom - 1};
        canvas.Fill(inset, dragged ? kScrollThumbDragged : kScrollThumb, clip);
    }
}

// Draws one control within its rectangle; controls of zero or negative size are skipped.
void DrawItem(Dialog &dialog, Canvas &canvas, DialogItem &item) {
    PlatformFont *font = dialog.font.get();
    const PlatformRect &r = item.rect;
    if (RectWidth(r) <= 0 || RectHeight(r) <= 0) {
        return;
    }
    const PlatformRect inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    switch (item.kind) {
    case DialogItemKind::kTextBox: {
        canvas.Fill(r, kWindow);
        canvas.Frame(r, kEdge, kEdge);
        const PlatformRect area = TextArea(item);
        const std::vector<std::u16string_view> lines = SplitLines(item.text);
        const int32_t visible = VisibleLines(dialog, item) + 1; // the partly shown last line too
        for (int32_t i = 0; i < visible; ++i) {
            const size_t index = static_cast<size_t>(item.firstLine + i);
            if (index >= lines.size()) {
                break;
            }
            // Each line starts left of the area by the horizontal scroll and is clipped to the
            // area, keeping the bars and edge clear.
            canvas.Text(font, lines[index], area.left - item.scrollColumn * dialog.charWidth,
                        area.top + i * dialog.lineHeight, dialog.lineHeight, area);
        }
        const PlatformRect edgeInside{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        const ScrollBar vertical = MakeScrollBar(dialog, item, true);
        const ScrollBar horizontal = MakeScrollBar(dialog, item, false);
        // Both bars are clipped inside the one-pixel edge.
        DrawScrollBar(dialog, canvas, vertical, edgeInside);
        DrawScrollBar(dialog, canvas, horizontal, edgeInside);
        // The corner square where the bars meet takes the face colour.
        canvas.Fill({vertical.bar.left, horizontal.bar.top, vertical.bar.right, horizontal.bar.bottom}, kFace,
                    edgeInside);
        break;
    }
    case DialogItemKind::kStatic:
        canvas.Fill(r, kFace);
        // Dark top-left and light bottom-right edges. The text starts two pixels in and is centred
        // vertically.
        canvas.Frame(r, kEdge, kLightEdge);
        canvas.Text(font, item.text, inner.left, r.top + (RectHeight(r) - dialog.lineHeight) / 2, dialog.lineHeight,
                    inner);
        break;
    case DialogItemKind::kButton: {
        const bool pressed = dialog.pressedButton == item.id;
        // A held button is filled with its edge colour.
        canvas.Fill(r, pressed ? kButtonEdge : kButtonFace);
        canvas.Frame(r, kButtonEdge, kButtonEdge);
        const int32_t textWidth = canvas.TextWidth(font, item.text);
        canvas.Text(font, item.text, r.left + (RectWidth(r) - textWidth) / 2,
                    r.top + (RectHeight(r) - dialog.lineHeight) / 2, dialog.lineHeight, inner);
        // Focus dots are drawn only when the inner area leaves room for them.
        if (dialog.focusId == item.id && RectWidth(inner) > 2 && RectHeight(inner) > 2) {
            canvas.Dots({inner.left + 1, inner.top + 1, inner.right - 1, inner.bottom - 1}, kFocusDots);
        }
        break;
    }
    }
}

// Redraws the whole client area into pixels, starting from the face colour, and presents it.
// Returns -1 when the client rectangle cannot be read or is empty. dirty is cleared first, so any
// Paint settles a repaint that is owed.
int Paint(PlatformWindow *window, Dialog &dialog) {
    dialog.dirty = false;
    PlatformRect client;
    if (GetPlatformClientRect(window, &client) != 0 || RectWidth(client) <= 0 || RectHeight(client) <= 0) {
        return -1;
    }
    const int32_t width = RectWidth(client);
    const int32_t height = RectHeight(client);
    dialog.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), kFace);
    Canvas canvas(dialog.pixels, width, height);
    for (DialogItem &item : dialog.items) {
        DrawItem(dialog, canvas, item);
    }
    PresentImage image;
    image.pixels = reinterpret_cast<const uint8_t *>(dialog.pixels.data());
    image.pitch = width * 4;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = 32;
    return PresentToPlatformWindow(window, image, client);
}

// Draws now, or after the message being handled when inside the procedure.
void Invalidate(PlatformWindow *window, Dialog &dialog) {
    if (dialog.dispatchDepth > 0) {
        dialog.dirty = true;
        return;
    }
    Paint(window, dialog);
}

// The first control of the given kind, in template order, whose rectangle holds the point.
DialogItem *ItemAt(Dialog &dialog, int32_t x, int32_t y, DialogItemKind kind) {
    for (DialogItem &item : dialog.items) {
        if (item.kind == kind && x >= item.rect.left && x < item.rect.right && y >= item.rect.top &&
            y < item.rect.bottom) {
            return &item;
        }
    }
    return nullptr;
}

// Calls the dialog's procedure; the procedure may destroy the dialog, so the
// record is looked up again afterwards.
MessageResult Forward(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    Dialog *dialog = Find(window);
    if (dialog == nullptr) {
        return 0;
    }
    // Copied before the call because the record may be gone afterwards.
    const PlatformWindowProcedure procedure = dialog->procedure;
    ++dialog->dispatchDepth;
    const MessageResult result = procedure(window, message, wParam, lParam);
    if ((dialog = Find(window)) != nullptr) {
        --dialog->dispatchDepth;
    }
    return result;
}

// Asks the procedure for its minimum tracking size and moves the proposal's right and bottom edges
// out to meet it; left and top stay where they are.
void EnforceMinimumSize(PlatformWindow *window, PlatformRect *proposal) {
    DialogMinMaxInfo limits;
    Forward(window, WM_GETMINMAXINFO, 0, reinterpret_cast<MessageParam>(&limits));
    if (RectWidth(*proposal) < limits.minTrackWidth) {
        proposal->right = proposal->left + limits.minTrackWidth;
    }
    if (RectHeight(*proposal) < limits.minTrackHeight) {
        proposal->bottom = proposal->top + limits.minTrackHeight;
    }
}

// Buttons and text boxes with a non-empty rectangle take the focus; static text never does.
bool IsTabStop(const DialogItem &item) {
    return item.kind != DialogItemKind::kStatic && RectWidth(item.rect) > 0 && RectHeight(item.rect) > 0;
}

// Tab and Shift+Tab: the focus goes to the next or previous control that
// takes it, round the end.
void MoveFocus(Dialog &dialog, bool backwards) {
    // current is the last control with the focused id, or -1 when no control has it.
    const int32_t count = static_cast<int32_t>(dialog.items.size());
    int32_t current = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (dialog.items[static_cast<size_t>(i)].id == dialog.focusId) {
            current = i;
        }
    }
    for (int32_t step = 1; step <= count; ++step) {
        // Without a focus, forward starts at the first control and backward at the last. With 3
        // controls and the focus on the third, one step forward wraps to the first. If there is no
        // tab stop the focus is unchanged, and an empty dialog takes no steps.
        const int32_t start = current < 0 ? (backwards ? 0 : -1) : current;
        const int32_t index = ((start + (backwards ? -step : step)) % count + count) % count;
        const DialogItem &item = dialog.items[static_cast<size_t>(index)];
        if (IsTabStop(item)) {
            dialog.focusId = item.id;
            dialog.dirty = true;
            return;
        }
    }
}

// Moves relative to the current position and then clamps, so overshoots stop at the ends.
void ScrollBy(Dialog &dialog, DialogItem &item, int32_t columns, int32_t lines) {
    item.scrollColumn += columns;
    item.firstLine += lines;
    ClampScroll(dialog, item);
    dialog.dirty = true;
}

// The keys of a focused text box: arrows by a line or a column, Page Up and
// Page Down by a page, Home and End to the first and last column, with Ctrl
// to the first and last line. False for other keys.
bool TextBoxKey(Dialog &dialog, DialogItem &item, uint32_t key, bool control) {
    // Page keys move by the number of whole lines shown, at least one.
    const int32_t page = std::max(1, VisibleLines(dialog, item));
    constexpr int32_t kFar = 1 << 24; // clamped to the end
    switch (key) {
    case VK_UP:
        ScrollBy(dialog, item, 0, -1);
        return true;
    case VK_DOWN:
        ScrollBy(dialog, item, 0, 1);
        return true;
    case VK_LEFT:
        ScrollBy(dialog, item, -1, 0);
        return true;
    case VK_RIGHT:
        ScrollBy(dialog, item, 1, 0);
        return true;
    case VK_PRIOR:
        ScrollBy(dialog, item, 0, -page);
        return true;
    case VK_NEXT:
        ScrollBy(dialog, item, 0, page);
        return true;
    case VK_HOME:
        ScrollBy(dialog, item, -kFar, control ? -kFar : 0);
        return true;
    case VK_END:
        ScrollBy(dialog, item, kFar, control ? kFar : 0);
        return true;
    default:
        return false;
    }
}

// The dialog's own keys; true when the key was used (the procedure does not
// see it then). A button clicked by Enter or Space sends its command.
bool HandleDialogKey(PlatformWindow *window, Dialog &dialog, uint32_t key, MessageResult *result) {
    // The high bit of a key's state byte marks the key as held.
    uint8_t state[256] = {};
    ReadPlatformKeyState(state);
    const bool shift = (state[VK_SHIFT] & 0x80) != 0;
    const bool control = (state[VK_CONTROL] & 0x80) != 0;
    // Tab works even when no control has the focus.
    if (key == VK_TAB) {
        MoveFocus(dialog, shift);
        return true;
    }
    DialogItem *focused = FindItem(&dialog, dialog.focusId);
    if (focused == nullptr) {
        return false;
    }
    // Enter or Space on a focused button sends WM_COMMAND with the button id in the low 16 bits of
    // wParam, as a click does, and the procedure's result is passed back.
    if (focused->kind == DialogItemKind::kButton && (key == VK_RETURN || key == VK_SPACE)) {
        *result = Forward(window, WM_COMMAND, static_cast<WindowParam>(focused->id & 0xFFFF), 0);
        return true;
    }
    if (focused->kind == DialogItemKind::kTextBox) {
        // Other keys on a text box either scroll it or, when unused, go to the procedure.
        return TextBoxKey(dialog, *focused, key, control);
    }
    return false;
}

// A press on a text box's scroll bars: the arrows move by one line or column,
// the track beside the thumb by a page, and the thumb is taken for dragging.
// False when the point is on neither bar.
bool ScrollBarPress(Dialog &dialog, DialogItem &item, int32_t x, int32_t y) {
    // The vertical bar is tested first; a press on the corner square between the bars is on
    // neither.
    for (const bool vertical : {true, false}) {
        const ScrollBar scroll = MakeScrollBar(dialog, item, vertical);
        if (!Inside(scroll.bar, x, y)) {
            continue;
        }
        const int32_t along = vertical ? y : x;
        int32_t step = 0;
        if (Inside(scroll.lessArrow, x, y)) {
            step = -1;
        } else if (Inside(scroll.moreArrow, x, y)) {
            step = 1;
        } else if (scroll.hasThumb && along < scroll.thumbStart) {
            step = -std::max(1, scroll.page);
        } else if (scroll.hasThumb && along >= scroll.thumbStart + scroll.thumbLength) {
            step = std::max(1, scroll.page);
        } else if (scroll.hasThumb) {
            dialog.drag = {item.id, vertical, along - scroll.thumbStart};
            dialog.dirty = true;
        }
        if (step != 0) {
            ScrollBy(dialog, item, vertical ? 0 : step, vertical ? step : 0);
        }
        return true;
    }
    return false;
}

// The dragged thumb follows the pointer along its bar.
void DragThumb(Dialog &dialog, int32_t x, int32_t y) {
    // A drag whose text box has gone is dropped.
    DialogItem *item = FindItem(&dialog, dialog.drag.itemId);
    if (item == nullptr) {
        dialog.drag = {};
        return;
    }
    const ScrollBar scroll = MakeScrollBar(dialog, *item, dialog.drag.vertical);
    // The thumb's start is the pointer less the grab offset, mapped to a position; the text moves
    // only when that position differs.
    const int32_t position = scroll.PositionAt((dialog.drag.vertical ? y : x) - dialog.drag.grab);
    if (position != scroll.position) {
        (dialog.drag.vertical ? item->firstLine : item->scrollColumn) = position;
        ClampScroll(dialog, *item);
        dialog.dirty = true;
    }
}

// Handles the dialog's own messages and forwards the rest to the caller's procedure. Every branch
// that breaks ends with one repaint if the dialog was marked dirty and no Forward is still
// running. The record is looked up again first, because the procedure may have destroyed the
// window.
MessageResult DialogClassProc(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    Dialog *dialog = Find(window);
    if (dialog == nullptr) {
        return 0;
    }
    MessageResult result = 0;
    switch (message) {
    case WM_SIZING:
        if (lParam != 0) {
            EnforceMinimumSize(window, reinterpret_cast<PlatformRect *>(lParam));
        }
        // Sizing is always reported as handled.
        return 1;
    case WM_PAINT:
        Paint(window, *dialog);
        return 0;
    // Button presses repaint at once to show the pressed face; a press on a text box focuses it
    // and may scroll or start a drag. Presses are never forwarded to the procedure.
    case WM_LBUTTONDOWN: {
        const int32_t x = LowWordSigned(static_cast<uintptr_t>(lParam));
        const int32_t y = HighWordSigned(static_cast<uintptr_t>(lParam));
        if (const DialogItem *button = ItemAt(*dialog, x, y, DialogItemKind::kButton)) {
            dialog->pressedButton = button->id;
            dialog->focusId = button->id;
            Paint(window, *dialog);
        } else if (DialogItem *box = ItemAt(*dialog, x, y, DialogItemKind::kTextBox)) {
            dialog->focusId = box->id;
            ScrollBarPress(*dialog, *box, x, y);
            dialog->dirty = true;
        }
        break;
    }
    case WM_MOUSEMOVE:
        if (dialog->drag.itemId != 0) {
            DragThumb(*dialog, LowWordSigned(static_cast<uintptr_t>(lParam)),
                      HighWordSigned(static_cast<uintptr_t>(lParam)));
            break;
        }
        // Pointer moves reach the procedure only while no thumb is being dragged.
        result = Forward(window, message, wParam, lParam);
        break;
    case WM_LBUTTONUP: {
        if (dialog->drag.itemId != 0) {
            dialog->drag = {};
            dialog->dirty = true;
            break;
        }
        const int32_t pressed = dialog->pressedButton;
        // A release with no button held returns without forwarding or painting.
        if (pressed == 0) {
            return 0;
        }
        dialog->pressedButton = 0;
        Paint(window, *dialog);
        const DialogItem *button = ItemAt(*dialog, LowWordSigned(static_cast<uintptr_t>(lParam)),
                                          HighWordSigned(static_cast<uintptr_t>(lParam)), DialogItemKind::kButton);
        // The command is sent only when the pointer is released over the same button that was
        // pressed; moving off first cancels the click.
        if (button != nullptr && button->id == pressed) {
            result = Forward(window, WM_COMMAND, static_cast<WindowParam>(pressed & 0xFFFF), 0);
        }
        break;
    }
    case WM_KEYDOWN:
        // Keys the dialog uses never reach the procedure.
        if (!HandleDialogKey(window, *dialog, static_cast<uint32_t>(wParam), &result)) {
            result = Forward(window, message, wParam, lParam);
        }
        break;
    case WM_MOUSEWHEEL:
        for (DialogItem &item : dialog->items) {
            if (item.kind == DialogItemKind::kTextBox) {
                // Every text box scrolls, three lines per 120 of wheel delta. A positive delta
                // moves towards the top, and deltas under 120 are lost to the integer division.
                item.firstLine -= HighWordSigned(wParam) / 120 * 3;
                ClampScroll(*dialog, item);
                dialog->dirty = true;
            }
        }
        break;
    case WM_DESTROY:
        // The record is erased after the procedure has seen WM_DESTROY, and the function returns
        // at once because no record is left to repaint.
        ForgetPlatformPresent(window);
        result = Forward(window, message, wParam, lParam);
        dialogs.erase(window);
        return result;
    default:
        result = Forward(window, message, wParam, lParam);
        break;
    }
    dialog = Find(window);
    if (dialog != nullptr && dialog->dirty && dialog->dispatchDepth == 0) {
        Paint(window, *dialog);
    }
    return result;
}

// The dialog base units of a font: the average width of the Latin letters
// (rounded) and the cell height.
void MeasureBaseUnits(Dialog &dialog) {
    // Sets the base units from the font: baseY and the line height from its cell height, baseX and
    // the column width from the average letter width, rounded half up. If the 52 letters measure
    // 364 pixels, 364 / 26 = 14 is twice the average, and (14 + 1) / 2 = 7. Any measure that fails
    // keeps the defaults.
    PlatformFont *font = dialog.font.get();
    if (font == nullptr) {
        return;
    }
    PlatformTextMetrics metrics;
    if (PlatformGetTextMetrics(font, &metrics) == 0 && metrics.height > 0) {
        dialog.baseY = metrics.height;
        dialog.lineHeight = metrics.height;
    }
    static constexpr char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    int32_t width = 0;
    int32_t height = 0;
    if (PlatformGetTextExtent(font, kLetters, 52, &width, &height) == 0 && width > 0) {
        dialog.baseX = std::max(1, (width / 26 + 1) / 2);
    }
    dialog.charWidth = dialog.baseX;
}

} // namespace

// Builds a dialog from a template and opens its window. Returns null without a procedure, before
// video has started, or when the window cannot be created.
PlatformWindow *CreateDialogWindow(const DialogTemplate &dialogTemplate, PlatformWindowProcedure procedure) {
    if (procedure == nullptr || !IsPlatformVideoStarted()) {
        return nullptr;
    }
    // The class is registered on the first call only.
    if (!classRegistered) {
        RegisterPlatformWindowClass(kDialogClass, DialogClassProc);
        classRegistered = true;
    }
    auto dialog = std::make_unique<Dialog>();
    dialog->procedure = procedure;
    PlatformFontSpec spec;
    spec.face = dialogTemplate.fontFace;
    // 9 points give 12 pixels; a size below 1 is taken as 1.
    spec.height = std::max(1, dialogTemplate.fontPoints) * 96 / 72; // points at 96 pixels per inch
    spec.charset = kPlatformCharsetShiftJis;
    dialog->font.reset(PlatformCreateFont(spec));
    // When the named face cannot be created, an empty face is tried instead.
    if (dialog->font == nullptr) {
        spec.face.clear();
        dialog->font.reset(PlatformCreateFont(spec));
    }
    MeasureBaseUnits(*dialog);
    // Dialog units: x counts quarters of baseX and y counts eighths of baseY, so with baseX 7 an x
    // of 40 is 70 pixels. Each edge is converted separately, so controls that touch in units still
    // touch after rounding.
    auto toX = [&](int32_t units) { return MulDivRound(units, dialog->baseX, 4); };
    auto toY = [&](int32_t units) { return MulDivRound(units, dialog->baseY, 8); };
    for (const DialogItemTemplate &item : dialogTemplate.items) {
        DialogItem made;
        made.id = item.id;
        made.kind = item.kind;
        made.text = item.text;
        made.rect = {toX(item.x), toY(item.y), toX(item.x + item.width), toY(item.y + item.height)};
        dialog->items.push_back(std::move(made));
    }
    // The first control that takes the keys has the focus, as in a dialog.
    for (const DialogItem &item : dialog->items) {
        if (IsTabStop(item)) {
            dialog->focusId = item.id;
            break;
        }
    }
    // The window's outer size is the client size plus the frame the platform adds for this style.
    const uint32_t style = kDialogStyle | (dialogTemplate.sizable ? WS_THICKFRAME : 0u);
    const PlatformRect frame = GetPlatformFrameSize(nullptr, style);
    const int32_t clientWidth = toX(dialogTemplate.width);
    const int32_t clientHeight = toY(dialogTemplate.height);
    PlatformWindowCreate create;
    create.className = kDialogClass;
    create.title = dialogTemplate.title.c_str();
    create.style = style;
    create.width = clientWidth + frame.left + frame.right;
    create.height = clientHeight + frame.top + frame.bottom;
    // Until the record is stored below, messages reaching DialogClassProc find no dialog and get
    // 0.
    PlatformWindow *window = CreatePlatformWindow(create);
    if (window == nullptr) {
        return nullptr;
    }
    // The controls start at their template places; the procedure hears of
    // sizes from the first change on, as a dialog's procedure does.
    dialogs[window] = std::move(dialog);
    return window;
}

// Returns -1 for windows that are not dialogs. The erase does nothing when WM_DESTROY has already
// removed the record.
int DestroyDialogWindow(PlatformWindow *dialog) {
    if (Find(dialog) == nullptr) {
        return -1;
    }
    DestroyPlatformWindow(dialog);
    dialogs.erase(dialog);
    return 0;
}

bool IsDialogWindow(const PlatformWindow *dialog) {
    return Find(dialog) != nullptr;
}

// The procedure hears WM_SHOWWINDOW before the window is shown and may destroy the dialog, so the
// record is looked up again.
int ShowDialogWindow(PlatformWindow *window) {
    if (Find(window) == nullptr) {
        return -1;
    }
    Forward(window, WM_SHOWWINDOW, 1, 0);
    Dialog *dialog = Find(window);
    if (dialog == nullptr) {
        return -1;
    }
    ShowPlatformWindow(window, SW_SHOW);
    return Paint(window, *dialog) == 0 ? 0 : -1;
}

// Non-dialog windows use the default base units 6 and 12; null outputs are skipped.
void DialogUnitsToPixels(const PlatformWindow *window, int32_t *x, int32_t *y) {
    const Dialog *dialog = Find(window);
    const int32_t baseX = dialog != nullptr ? dialog->baseX : 6;
    const int32_t baseY = dialog != nullptr ? dialog->baseY : 12;
    if (x != nullptr) {
        *x = MulDivRound(*x, baseX, 4);
    }
    if (y != nullptr) {
        *y = MulDivRound(*y, baseY, 8);
    }
}

// New text drops the cached width, so the next scroll or draw measures it again.
int SetDialogItemText(PlatformWindow *window, int32_t id, std::u16string_view text) {
    Dialog *dialog = Find(window);
    DialogItem *item = FindItem(dialog, id);
    if (item == nullptr) {
        return -1;
    }
    item->text.assign(text);
    item->textColumns = -1;
    // New text starts at its beginning, as an edit control does.
    item->firstLine = 0;
    item->scrollColumn = 0;
    if (item->redraw) {
        Invalidate(window, *dialog);
    }
    return 0;
}

std::u16string GetDialogItemText(const PlatformWindow *window, int32_t id) {
    // FindItem takes a non-const dialog, but nothing is changed here. Returns a copy of the text,
    // empty for an unknown id.
    const DialogItem *item = FindItem(const_cast<Dialog *>(Find(window)), id);
    return item != nullptr ? item->text : std::u16string();
}

// Takes client pixels, not dialog units. A negative size becomes 0, and a text box's scroll is
// clamped to its new visible size.
int MoveDialogItem(PlatformWindow *window, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
    Dialog *dialog = Find(window);
    DialogItem *item = FindItem(dialog, id);
    if (item == nullptr) {
        return -1;
    }
    item->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    if (item->kind == DialogItemKind::kTextBox) {
        ClampScroll(*dialog, *item);
    }
    if (item->redraw) {
        Invalidate(window, *dialog);
    }
    return 0;
}

int GetDialogItemRect(const PlatformWindow *window, int32_t id, PlatformRect *rect) {
    const DialogItem *item = FindItem(const_cast<Dialog *>(Find(window)), id);
    if (item == nullptr || rect == nullptr) {
        return -1;
    }
    *rect = item->rect;
    return 0;
}

int SetDialogItemRedraw(PlatformWindow *window, int32_t id, bool on) {
    Dialog *dialog = Find(window);
    DialogItem *item = FindItem(dialog, id);
    if (item == nullptr) {
        return -1;
    }
    item->redraw = on;
    // Turning redraw back on repaints, at once or after the current message.
    if (on) {
        Invalidate(window, *dialog);
    }
    return 0;
}

int GetDialogTextScroll(const PlatformWindow *window, int32_t id, int32_t *horizontal, int32_t *firstLine) {
    const Dialog *dialog = Find(window);
    const DialogItem *item = FindItem(const_cast<Dialog *>(dialog), id);
    if (item == nullptr) {
        return -1;
    }
    // The horizontal scroll is reported in pixels, columns times charWidth; the vertical scroll in
    // lines.
    if (horizontal != nullptr) {
        *horizontal = item->scrollColumn * dialog->charWidth;
    }
    if (firstLine != nullptr) {
        *firstLine = item->firstLine;
    }
    return 0;
}

// Scrolls a text box by relative columns and lines, clamped; -1 for any other control.
int ScrollDialogText(PlatformWindow *window, int32_t id, int32_t columns, int32_t lines) {
    Dialog *dialog = Find(window);
    DialogItem *item = FindItem(dialog, id);
    if (item == nullptr || item->kind != DialogItemKind::kTextBox) {
        return -1;
    }
    item->scrollColumn += columns;
    item->firstLine += lines;
    ClampScroll(*dialog, *item);
    if (item->redraw) {
        Invalidate(window, *dialog);
    }
    return 0;
}

// 0 for an unknown id.
int32_t DialogTextVisibleLines(const PlatformWindow *window, int32_t id) {
    const Dialog *dialog = Find(window);
    const DialogItem *item = FindItem(const_cast<Dialog *>(dialog), id);
    return item != nullptr ? VisibleLines(*dialog, *item) : 0;
}

int PaintDialogWindow(PlatformWindow *window) {
    Dialog *dialog = Find(window);
    return dialog != nullptr ? Paint(window, *dialog) : -1;
}

// Reads back the presented frame rather than the dialog's own pixel buffer.
int ReadDialogWindowPixels(PlatformWindow *window, std::vector<uint32_t> *pixels, int32_t *width, int32_t *height) {
    if (Find(window) == nullptr || pixels == nullptr || width == nullptr || height == nullptr) {
        return -1;
    }
    return ReadPresentedFrame(window, pixels, width, height);
}

int GetLayerWindowRect(const PlatformWindow *window, PlatformRect *rect) {
    return GetPlatformWindowRect(window, rect);
}

int GetLayerClientSize(const PlatformWindow *window, int32_t *width, int32_t *height) {
    PlatformRect client;
    if (GetPlatformClientRect(window, &client) != 0) {
        return -1;
    }
    *width = RectWidth(client);
    *height = RectHeight(client);
    return 0;
}

int PlaceLayerWindow(PlatformWindow *window, int32_t left, int32_t top, int32_t width, int32_t height, uint32_t flags) {
    uint32_t place = 0;
    place |= (flags & kLayerPlaceNoMove) != 0 ? kPlaceNoMove : 0u;
    place |= (flags & kLayerPlaceNoSize) != 0 ? kPlaceNoSize : 0u;
    // Before a dialog is resized, the requested size is first grown to the procedure's minimum.
    if (IsDialogWindow(window) && (flags & kLayerPlaceNoSize) == 0) {
        PlatformRect proposal{left, top, left + width, top + height};
        EnforceMinimumSize(window, &proposal);
        width = RectWidth(proposal);
        height = RectHeight(proposal);
    }
    return PlacePlatformWindow(window, left, top, width, height, place);
}

int FocusLayerWindow(PlatformWindow *window) {
    return RaisePlatformWindow(window);
}

// Calls visit with each display's bounds until it returns false; displays whose information cannot
// be read are skipped. Returns the number of calls made, the stopping call included.
int EnumerateDisplayRects(bool (*visit)(const PlatformRect &rect, void *context), void *context) {
    int calls = 0;
    const int count = GetPlatformDisplayCount();
    for (int index = 0; index < count; ++index) {
        PlatformDisplayInfo info;
        if (GetPlatformDisplayInfo(index, &info) != 0) {
            continue;
        }
        ++calls;
        if (!visit(info.bounds, context)) {
            break;
        }
    }
    return calls;
}

int GetPointerScreenPosition(int32_t *x, int32_t *y) {
    // Any failure becomes -1.
    return GetPlatformCursorPosition(x, y) == 0 ? 0 : -1;
}

int OpenWithDefaultProgram(const char *path) {
    if (path == nullptr) {
        return -1;
    }
    // A non-zero result is an error number, logged with its text.
    const int error = OpenWithDesktop(path);
    if (error != 0) {
        WriteLogUtf8(
            ("xdg-open could not be started for " + std::string(path) + " (" + std::strerror(error) + ")\n").c_str());
        return -1;
    }
    return 0;
}
