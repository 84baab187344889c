#include "rezov/window/dialog_window.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/desktop_open.h"
#include "platform/font_backend.h"
#include "platform/sdl_present.h"
#include "platform/sdl_window.h"
#include "rezov/base/log.h"

namespace {

constexpr char16_t kDialogClass[] = u"VeskDialogWindow";
constexpr uint32_t kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Colours of the drawn controls (0x00RRGGBB).
constexpr uint32_t kFace = 0xF0F0F0;
constexpr uint32_t kWindow = 0xFFFFFF;
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kEdge = 0x828790;
constexpr uint32_t kLightEdge = 0xFFFFFF;
constexpr uint32_t kButtonFace = 0xE1E1E1;
constexpr uint32_t kButtonEdge = 0xADADAD;

struct DialogItem {
    int32_t id = 0;
    DialogItemKind kind = DialogItemKind::kStatic;
    std::u16string text;
    PlatformRect rect;
    bool redraw = true;
    int32_t scrollColumn = 0;
    int32_t firstLine = 0;
};

struct PlatformFontDeleter {
    void operator()(PlatformFont *font) const { PlatformDeleteFont(font); }
};

struct Dialog {
    PlatformWindowProcedure procedure = nullptr;
    std::unique_ptr<PlatformFont, PlatformFontDeleter> font;
    int32_t baseX = 6; // dialog base units in pixels
    int32_t baseY = 12;
    int32_t lineHeight = 12;
    int32_t charWidth = 6;
    std::vector<DialogItem> items;
    int32_t pressedButton = 0;
    int32_t dispatchDepth = 0;
    bool dirty = false;
    std::vector<uint32_t> pixels;
};

std::map<const PlatformWindow *, std::unique_ptr<Dialog>> dialogs;
bool classRegistered = false;

Dialog *Find(const PlatformWindow *window) {
    const auto found = dialogs.find(window);
    return found != dialogs.end() ? found->second.get() : nullptr;
}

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

int32_t MulDivRound(int32_t value, int32_t numerator, int32_t denominator) {
    const int64_t product = static_cast<int64_t>(value) * numerator;
    return static_cast<int32_t>((product + (product >= 0 ? denominator / 2 : -denominator / 2)) / denominator);
}

// The lines of a text, split at CR LF, LF or a lone CR.
std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            lines.push_back(text.substr(start, i - start));
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    lines.push_back(text.substr(start));
    return lines;
}

int32_t VisibleLines(const Dialog &dialog, const DialogItem &item) {
    return std::max(0, (RectHeight(item.rect) - 4) / std::max(1, dialog.lineHeight));
}

void ClampScroll(const Dialog &dialog, DialogItem &item) {
    const int32_t lines = static_cast<int32_t>(SplitLines(item.text).size());
    item.firstLine = std::clamp(item.firstLine, 0, std::max(0, lines - VisibleLines(dialog, item)));
    item.scrollColumn = std::max(0, item.scrollColumn);
}

class Canvas {
public:
    Canvas(std::vector<uint32_t> &pixels, int32_t width, int32_t height)
        : pixels_(pixels), width_(width), height_(height) {}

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
    // Draws a line of text with its top-left corner at (x, y), clipped.
    void Text(PlatformFont *font, std::u16string_view text, int32_t x, int32_t y, int32_t lineHeight,
              const PlatformRect &clip) {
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

void DrawItem(Dialog &dialog, Canvas &canvas, const DialogItem &item) {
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
        const std::vector<std::u16string_view> lines = SplitLines(item.text);
        const int32_t visible = VisibleLines(dialog, item) + 1; // the partly shown last line too
        for (int32_t i = 0; i < visible; ++i) {
            const size_t index = static_cast<size_t>(item.firstLine + i);
            if (index >= lines.size()) {
                break;
            }
            canvas.Text(font, lines[index], inner.left - item.scrollColumn * dialog.charWidth,
                        inner.top + i * dialog.lineHeight, dialog.lineHeight, inner);
        }
        break;
    }
    case DialogItemKind::kStatic:
        canvas.Fill(r, kFace);
        canvas.Frame(r, kEdge, kLightEdge);
        canvas.Text(font, item.text, inner.left, r.top + (RectHeight(r) - dialog.lineHeight) / 2, dialog.lineHeight,
                    inner);
        break;
    case DialogItemKind::kButton: {
        const bool pressed = dialog.pressedButton == item.id;
        canvas.Fill(r, pressed ? kButtonEdge : kButtonFace);
        canvas.Frame(r, kButtonEdge, kButtonEdge);
        const int32_t textWidth = canvas.TextWidth(font, item.text);
        canvas.Text(font, item.text, r.left + (RectWidth(r) - textWidth) / 2,
                    r.top + (RectHeight(r) - dialog.lineHeight) / 2, dialog.lineHeight, inner);
        break;
    }
    }
}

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
    for (const DialogItem &item : dialog.items) {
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
    const PlatformWindowProcedure procedure = dialog->procedure;
    ++dialog->dispatchDepth;
    const MessageResult result = procedure(window, message, wParam, lParam);
    if ((dialog = Find(window)) != nullptr) {
        --dialog->dispatchDepth;
    }
    return result;
}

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
        return 1;
    case WM_PAINT:
        Paint(window, *dialog);
        return 0;
    case WM_LBUTTONDOWN:
        if (const DialogItem *button =
                ItemAt(*dialog, LowWordSigned(static_cast<uintptr_t>(lParam)),
                       HighWordSigned(static_cast<uintptr_t>(lParam)), DialogItemKind::kButton)) {
            dialog->pressedButton = button->id;
            Paint(window, *dialog);
        }
        return 0;
    case WM_LBUTTONUP: {
        const int32_t pressed = dialog->pressedButton;
        if (pressed == 0) {
            return 0;
        }
        dialog->pressedButton = 0;
        Paint(window, *dialog);
        const DialogItem *button = ItemAt(*dialog, LowWordSigned(static_cast<uintptr_t>(lParam)),
                                          HighWordSigned(static_cast<uintptr_t>(lParam)), DialogItemKind::kButton);
        if (button != nullptr && button->id == pressed) {
            result = Forward(window, WM_COMMAND, static_cast<WindowParam>(pressed & 0xFFFF), 0);
        }
        break;
    }
    case WM_MOUSEWHEEL:
        for (DialogItem &item : dialog->items) {
            if (item.kind == DialogItemKind::kTextBox) {
                item.firstLine -= HighWordSigned(wParam) / 120 * 3;
                ClampScroll(*dialog, item);
                dialog->dirty = true;
            }
        }
        break;
    case WM_DESTROY:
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

PlatformWindow *CreateDialogWindow(const DialogTemplate &dialogTemplate, PlatformWindowProcedure procedure) {
    if (procedure == nullptr || !IsPlatformVideoStarted()) {
        return nullptr;
    }
    if (!classRegistered) {
        RegisterPlatformWindowClass(kDialogClass, DialogClassProc);
        classRegistered = true;
    }
    auto dialog = std::make_unique<Dialog>();
    dialog->procedure = procedure;
    PlatformFontSpec spec;
    spec.face = dialogTemplate.fontFace;
    spec.height = std::max(1, dialogTemplate.fontPoints) * 96 / 72; // points at 96 pixels per inch
    spec.charset = kPlatformCharsetShiftJis;
    dialog->font.reset(PlatformCreateFont(spec));
    if (dialog->font == nullptr) {
        spec.face.clear();
        dialog->font.reset(PlatformCreateFont(spec));
    }
    MeasureBaseUnits(*dialog);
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
    PlatformWindow *window = CreatePlatformWindow(create);
    if (window == nullptr) {
        return nullptr;
    }
    // The controls start at their template places; the procedure hears of
    // sizes from the first change on, as a dialog's procedure does.
    dialogs[window] = std::move(dialog);
    return window;
}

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

int SetDialogItemText(PlatformWindow *window, int32_t id, std::u16string_view text) {
    Dialog *dialog = Find(window);
    DialogItem *item = FindItem(dialog, id);
    if (item == nullptr) {
        return -1;
    }
    item->text.assign(text);
    // New text starts at its beginning, as an edit control does.
    item->firstLine = 0;
    item->scrollColumn = 0;
    if (item->redraw) {
        Invalidate(window, *dialog);
    }
    return 0;
}

std::u16string GetDialogItemText(const PlatformWindow *window, int32_t id) {
    const DialogItem *item = FindItem(const_cast<Dialog *>(Find(window)), id);
    return item != nullptr ? item->text : std::u16string();
}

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
    if (horizontal != nullptr) {
        *horizontal = item->scrollColumn * dialog->charWidth;
    }
    if (firstLine != nullptr) {
        *firstLine = item->firstLine;
    }
    return 0;
}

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

int32_t DialogTextVisibleLines(const PlatformWindow *window, int32_t id) {
    const Dialog *dialog = Find(window);
    const DialogItem *item = FindItem(const_cast<Dialog *>(dialog), id);
    return item != nullptr ? VisibleLines(*dialog, *item) : 0;
}

int PaintDialogWindow(PlatformWindow *window) {
    Dialog *dialog = Find(window);
    return dialog != nullptr ? Paint(window, *dialog) : -1;
}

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
    return GetPlatformCursorPosition(x, y) == 0 ? 0 : -1;
}

int OpenWithDefaultProgram(const char *path) {
    if (path == nullptr) {
        return -1;
    }
    const int error = OpenWithDesktop(path);
    if (error != 0) {
        WriteLogUtf8(
            ("xdg-open could not be started for " + std::string(path) + " (" + std::strerror(error) + ")\n").c_str());
        return -1;
    }
    return 0;
}
