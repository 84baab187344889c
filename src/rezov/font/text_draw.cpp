/*
 * Draws and measures text with a font handle. The narrow forms convert their text to UTF-16
 * through WideText and then call the W forms. Each W draw form starts in BeginTextDraw. It then
 * runs a "road" lambda: the texture road hands the text to LayoutFontText for the graphics core to
 * draw, and the memory road writes into the software target. The road runs inside DrawBracketed
 * when a mask or subtraction emulation is in use. The memory road draws non-anti-aliased opaque
 * text straight into the target. It draws one anti-aliased character straight where the checks in
 * DrawCharacterStraight pass. Otherwise it lays the text out on a text screen and draws that
 * screen, plain, scaled or rotated. The draw area and bright colour it changes are saved by
 * SaveState and put back by RestoreState.
 */
#include "rezov/font/text_draw.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <type_traits>
#include <vector>

#include "rezov/base/base_math.h"
#include "rezov/base/char_code.h"
#include "rezov/base/float_to_int.h"
#include "rezov/base/format_output.h"
#include "rezov/base/log.h"
#include "rezov/base/string_functions.h"
#include "rezov/base/system_flags.h"
#include "rezov/font/default_font.h"
#include "rezov/font/font_handle.h"
#include "rezov/font/glyph_cache.h"
#include "rezov/font/text_layout.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/image_draw.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/soft/pixel_ops.h"
#include "rezov/soft/rotated_draw.h"
#include "rezov/soft/scaled_draw.h"
#include "rezov/window/message_pump.h"

namespace {

// Read only by DrawCharacterStraight and set only by SetStraightCharacterDraws; while false, every
// anti-aliased software draw goes through the text screen.
bool straightCharacterDraws = true;

// Text converted to UTF-16: short texts in the inline buffer.
class WideText {
public:
    // In the font's char code; ok() is false for a bad handle.
    WideText(const char *text, int units, DxHandleValue font) {
        // Resolves the default value the same way CharCodeOfFont does, so the char code comes from
        // the real default font handle.
        if (font == kDefaultFontValue) {
            RefreshDefaultFont();
            font = DefaultFontHandle;
        }
        const int code = GetFontCharCodeFormat(font);
        // A null text converts nothing and leaves written_ at -1, so null() is true and the draw
        // forms return 0; ok() turns false only when the font's char code cannot be found.
        if (code < 0 || text == nullptr) {
            ok_ = code >= 0;
            return;
        }
        // A short UTF-8 or Shift-JIS text fits the inline buffer (a byte gives
        // at most one UTF-16 unit, four bytes two), so it is converted at once.
        if (code == kCharCodeUtf8 || code == kCharCodeShiftJis) {
            // Byte length: units when given, else up to the terminator. With inline_ at 1010
            // bytes, a text of up to 504 bytes passes the check below (504 * 2 + 2 = 1010).
            const size_t length = units >= 0 ? static_cast<size_t>(units) : std::strlen(text);
            if (length * 2 + 2 <= sizeof(inline_)) {
                // written_ is the byte count written, terminator included; zero or less means the
                // conversion failed.
                written_ = ConvertStringCharCode(text, units, code, inline_, sizeof(inline_), kCharCodeUtf16LE);
                ok_ = written_ > 0;
                return;
            }
        }
        // A null output with an unbounded size only gets the byte count, which the second call
        // below then uses as its buffer size.
        const int bytes = ConvertStringCharCode(text, units, code, nullptr, SIZE_MAX, kCharCodeUtf16LE);
        if (bytes <= 0) {
            ok_ = false;
            return;
        }
        // Texts that need more bytes than inline_ holds go to the heap, one unit beyond bytes / 2.
        // For example, 2000 bytes gives 1001 units; data() then returns the heap buffer.
        if (static_cast<size_t>(bytes) > sizeof(inline_)) {
            heap_.assign(static_cast<size_t>(bytes) / 2 + 1, 0);
        }
        char16_t *out = data();
        written_ = ConvertStringCharCode(text, units, code, out, static_cast<size_t>(bytes), kCharCodeUtf16LE);
    }
    bool ok() const { return ok_; }
    char16_t *data() { return heap_.empty() ? inline_ : heap_.data(); }
    bool null() const { return written_ < 0; }
    // Units without the terminator.
    int length() const { return written_ > 0 ? written_ / 2 - 1 : 0; }

private:
    char16_t inline_[505]; // written by the conversion, terminator included
    std::vector<char16_t> heap_;
    int written_ = -1;
    bool ok_ = true;
};

// Gives the char code of a handle, or a negative value for a bad handle; the default value is
// resolved first.
int CharCodeOfFont(DxHandleValue font) {
    if (font == kDefaultFontValue) {
        RefreshDefaultFont();
        font = DefaultFontHandle;
    }
    return GetFontCharCodeFormat(font);
}

// Fills the fields every layout call needs; each caller then sets position, target, clip and the
// draw flag as its road needs.
TextLayoutRequest Request(const char16_t *text, int count, FontHandle *font, uint32_t colour, uint32_t edgeColour) {
    TextLayoutRequest r;
    r.text = text;
    r.count = count;
    r.font = font;
    r.colour = colour;
    r.edgeColour = edgeColour;
    return r;
}

// Sets both the draw settings and the software images to the same area. emptyArea is 1 when the
// width or height is not positive, and BeginTextDraw then refuses to draw.
void SetDrawArea(const IntRect &area) {
    DrawSettings.drawArea = area;
    DrawSettings.emptyArea = area.right <= area.left || area.bottom <= area.top ? 1 : 0;
    MemImg_SetDrawArea(&area);
}

// The draw area and bright colour that the memory road borrows.
struct BorrowedState {
    IntRect drawArea;
    int32_t emptyArea;
    IntRect softArea;
    uint32_t bright;
    uint32_t softBright;
};

// Takes both sides of each value: the draw settings' copy and the software draw state's copy.
BorrowedState SaveState() {
    return BorrowedState{DrawSettings.drawArea, DrawSettings.emptyArea, MemImgDrawState.DrawArea, DrawSettings.bright,
                         MemImgDrawState.Bright};
}

// The software side goes back through its setters rather than by plain stores.
void RestoreState(const BorrowedState &state) {
    DrawSettings.drawArea = state.drawArea;
    DrawSettings.emptyArea = state.emptyArea;
    MemImg_SetDrawArea(&state.softArea);
    DrawSettings.bright = state.bright;
    MemImg_SetBright(state.softBright);
}

// The text screen of a font: the one with alpha for anti-aliased fonts. The
// plain one's colour key is moved off both text colours (as given and as
// written under the bright colour), so no text pixel is keyed away.
MEMIMG *ChooseStringScreen(const FontHandle *font, uint32_t colour, uint32_t edgeColour, uint32_t *key) {
    // Anti-aliased fonts get the alpha screen with key 0; its fill value 0 is a pixel with alpha
    // 0.
    if (FontTypeIsAntialiased(font->fontType)) {
        *key = 0;
        return &SoftwareScreens.workAlpha;
    }
    MEMIMG *screen = &SoftwareScreens.work;
    const uint32_t written[2] = {TextPixelColour(colour), TextPixelColour(edgeColour)};
    // Starts from the screen's current key and steps up until it matches none of the four values.
    // For example, key 0 with colour 0 and edge 1 ends at 2. The result is stored back on the
    // screen.
    uint32_t value = screen->Base->ColorKey;
    while (value == colour || value == edgeColour || value == written[0] || value == written[1]) {
        ++value;
    }
    screen->Base->ColorKey = value;
    *key = value;
    return screen;
}

// The result of RenderTextToStringScreen. width and height are the measured text size, box is the
// part drawn on the screen, and saved is the state that callers must restore.
struct StringScreenText {
    MEMIMG *screen;
    int width, height;
    IntRect box;
    BorrowedState saved;
};

// Lays the text out at (0, 0) of a text screen; false when there is none.
bool RenderTextToStringScreen(const char16_t *text, int count, uint32_t colour, FontHandle *font, uint32_t edgeColour,
                              int widen, int fillMargin, StringScreenText *out) {
    // A first pass with sizeOut set and no draw flag only measures the text.
    int size[2] = {0, 0};
    TextLayoutRequest measure = Request(text, count, font, colour, edgeColour);
    measure.sizeOut = size;
    LayoutFontText(measure);
    out->width = size[0];
    out->height = size[1];
    // Saved before the screen check, so s.saved holds real values even when false is returned;
    // each caller restores it on both paths.
    out->saved = SaveState();
    uint32_t key = 0;
    out->screen = ChooseStringScreen(font, colour, edgeColour, &key);
    if (out->screen->Base == nullptr) {
        return false;
    }
    // box is the text size, wider by widen (the italic overhang), clipped to the screen. A text
    // wider than the screen is cut off at its edge.
    const IntRect bounds{0, 0, out->screen->Width, out->screen->Height};
    out->box = IntRect{0, 0, size[0] + widen, size[1]};
    ClipRect(&out->box, &bounds);
    SetDrawArea(out->box);
    // The key fill reaches fillMargin pixels past the box on the right and bottom: the scaled and
    // rotated forms pass 4, the plain form 0.
    IntRect fill{0, 0, out->box.right + fillMargin, out->box.bottom + fillMargin};
    ClipRect(&fill, &bounds);
    MemImg_FillRawRect(out->screen, &fill, key);
    TextLayoutRequest draw = Request(text, count, font, colour, edgeColour);
    draw.target = out->screen;
    draw.clipRect = out->box;
    draw.draw = 1;
    LayoutFontText(draw);
    return true;
}

// One UTF-16 character (a surrogate pair counts as one); a negative count
// runs to the terminating zero.
bool IsOneCharacter(const char16_t *text, int count) {
    if (text == nullptr) {
        return false;
    }
    // Counting stops at 3, because only counts of 1 and 2 can mean one character.
    if (count < 0) {
        count = 0;
        while (count < 3 && text[count] != 0) {
            ++count;
        }
    }
    if (count == 1) {
        return true;
    }
    // Accepts a high surrogate followed by a low one. For example, "A" or one pair gives true, and
    // "AB" gives false.
    return count == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF;
}

// One anti-aliased character blended straight into the target, with the
// pixels its text screen (the one with alpha) gives: there the box is
// cleared, the glyph written and the screen drawn with its key, and a cleared
// pixel has alpha 0 and is left alone under the key. So only the glyph's own
// pixels change, each through the same pixel operation and row loops, one
// glyph row at a time. False, having changed nothing, where that does not
// hold: more than one character (overlapping glyphs replace each other on the
// text screen), image glyphs, a blend graph, a mode that draws alpha 0, or
// pixel formats other than 32-bit.
bool DrawCharacterStraight(int x, int y, const char16_t *text, int count, uint32_t colour, FontHandle *font,
                           uint32_t edgeColour, int widen, MEMIMG *target) {
    // The text screen is only read for its format here, to build the same pixel operation its draw
    // would use. Its pixels are not touched.
    const MEMIMG *screen = &SoftwareScreens.workAlpha;
    if (!straightCharacterDraws || !FontTypeIsAntialiased(font->fontType) || !IsOneCharacter(text, count) ||
        font->imageGlyphCount != 0 || DrawSettings.softBlendGraph != nullptr || !MemImg_IsValid(target) ||
        !MemImg_IsValid(screen) || screen->Base->ColorType != 1 || screen->Base->UseColorKey == 0 ||
        target->Base->ColorType != 1 || target->Base->UsePalette == 1 || target->Base->UseAlpha == 1) {
        return false;
    }
    // Measures the text the same way RenderTextToStringScreen does, so the area matches that road.
    int size[2] = {0, 0};
    TextLayoutRequest measure = Request(text, count, font, colour, edgeColour);
    measure.sizeOut = size;
    LayoutFontText(measure);
    const BorrowedState saved = SaveState();
    // The text screen's box placed at (x, y), within the draw area.
    IntRect area{x, y, x + size[0] + widen, y + size[1]};
    ClipRect(&area, &saved.drawArea);
    // Also limited by the screen size, as the text screen road clips its box to the screen. For
    // example, a screen 256 wide and a text 300 wide gives a right edge of x + 256.
    IntRect clip{x, y, x + std::min(size[0] + widen, screen->Width), y + std::min(size[1], screen->Height)};
    ClipRect(&clip, &area);
    SetDrawArea(area);
    // Sets the bright colour to white, as the text screen road does before its draw. The glyph
    // values already carry the text colour.
    MemImg_SetBright(0xFFFFFF);
    bool handled = true;
    // Picks the operation for the alpha screen's format. Modes that draw alpha 0, or targets that
    // do not step 4 bytes, are declined at compile time, and nothing is drawn.
    WithPixelOp<PixelRules::Unscaled>(screen->Base, false, true, [&](const auto &op) {
        using Op = std::decay_t<decltype(op)>;
        if constexpr (Op::kZeroAlphaDraws || Op::kTargetStep != 4) {
            handled = false;
        } else {
            TextLayoutRequest draw = Request(text, count, font, colour, edgeColour);
            draw.x = x;
            draw.y = y;
            draw.target = target;
            draw.clipRect = clip;
            draw.draw = 1;
            draw.blendContext = &op;
            // A captureless lambda, so it converts to the function pointer blendRow needs. The
            // operation travels through blendContext. Each call blends one row of count pixels.
            draw.blendRow = [](const void *context, uint8_t *at, const uint8_t *values, int count) {
                PixelRows rows{};
                rows.source = values;
                rows.target = at;
                rows.width = count;
                rows.height = 1;
                BlendRows(*static_cast<const Op *>(context), rows);
            };
            LayoutFontText(draw);
        }
    });
    RestoreState(saved);
    return handled;
}

} // namespace

void SetStraightCharacterDraws(bool allowed) {
    straightCharacterDraws = allowed;
}

namespace {

// Always returns 0, drawing nothing for a font without a texture. A lost texture is brought back
// through EnsureFontCacheTexture before the layout.
int DrawTextViaGlyphTexture(int x, int y, const char16_t *text, int count, uint32_t colour, FontHandle *font,
                            uint32_t edgeColour) {
    if (!font->useTexture) {
        return 0;
    }
    if (font->textureLost) {
        EnsureFontCacheTexture(font, 0);
    }
    TextLayoutRequest r = Request(text, count, font, colour, edgeColour);
    r.x = x;
    r.y = y;
    r.draw = 1;
    LayoutFontText(r);
    return 0;
}

int DrawTextViaGlyphMemory(int x, int y, const char16_t *text, int count, uint32_t colour, FontHandle *font,
                           uint32_t edgeColour) {
    // No software target means nothing is drawn; the call still returns 0.
    MEMIMG *target = SoftwareScreens.target;
    if (target == nullptr) {
        return 0;
    }
    const int mode = DrawSettings.blendMode;
    // Blend mode 0, or mode 1 at parameter 255, with a non-anti-aliased font: the glyph pixels are
    // stored straight into the target, clipped to the draw area.
    if ((mode == 0 || (mode == 1 && DrawSettings.blendParam == 255)) && !FontTypeIsAntialiased(font->fontType)) {
        TextLayoutRequest r = Request(text, count, font, colour, edgeColour);
        r.x = x;
        r.y = y;
        r.target = target;
        r.clipRect = DrawSettings.drawArea;
        r.draw = 1;
        LayoutFontText(r);
        return 0;
    }
    // Italic text is widened by half a cell. For example, cellSize 32 gives 16 more pixels on the
    // right.
    const int widen = font->metrics.italic ? font->metrics.cellSize / 2 : 0;
    if (DrawCharacterStraight(x, y, text, count, colour, font, edgeColour, widen, target)) {
        return 0;
    }
    // Zero-initialised, and RestoreState below runs whether or not the text screen was drawn.
    StringScreenText s{};
    if (RenderTextToStringScreen(text, count, colour, font, edgeColour, widen, 0, &s)) {
        // The target area is the text's size plus the overhang at (x, y), clipped to the caller's
        // draw area. The screen is then drawn under the white bright colour.
        IntRect area{x, y, x + s.width + widen, y + s.height};
        ClipRect(&area, &s.saved.drawArea);
        SetDrawArea(area);
        MemImg_SetBright(0xFFFFFF);
        MemImg_DrawImage(target, s.screen, x, y, 1, DrawSettings.softBlendGraph);
    }
    RestoreState(s.saved);
    return 0;
}

int DrawTextScaledViaGlyphMemory(const char16_t *text, int count, uint32_t colour, FontHandle *font,
                                 uint32_t edgeColour, double scaleX, double scaleY, int x, int y) {
    MEMIMG *target = SoftwareScreens.target;
    if (target == nullptr) {
        return 0;
    }
    StringScreenText s{};
    if (RenderTextToStringScreen(text, count, colour, font, edgeColour, 0, 4, &s)) {
        // The area is the drawn box scaled, plus 3 pixels. For example, box right 100, scaleX 1.5
        // and x 10 give 150 + 10 + 3 = 163.
        IntRect area{x, y, TruncateToInt(s.box.right * scaleX) + x + 3, TruncateToInt(s.box.bottom * scaleY) + y + 3};
        ClipRect(&area, &s.saved.drawArea);
        SetDrawArea(area);
        MemImg_SetBright(0xFFFFFF);
        const IntRect rect{x, y, TruncateToInt(s.screen->Width * scaleX) + x + 3,
                           TruncateToInt(s.screen->Height * scaleY) + y + 3};
        MemImg_DrawImageScaled(target, s.screen, &rect, 1, DrawSettings.softBlendGraph);
    }
    RestoreState(s.saved);
    return 0;
}

int DrawTextRotatedViaGlyphMemory(const char16_t *text, int count, uint32_t colour, FontHandle *font,
                                  uint32_t edgeColour, double scaleX, double scaleY, double centreX, double centreY,
                                  double angle, int x, int y) {
    MEMIMG *target = SoftwareScreens.target;
    if (target == nullptr) {
        return 0;
    }
    StringScreenText s{};
    if (!RenderTextToStringScreen(text, count, colour, font, edgeColour, 0, 4, &s)) {
        RestoreState(s.saved);
        return 0;
    }
    MEMIMG view{};
    MemImg_MakeView(&view, s.screen, 0, 0, s.box.right, s.box.bottom);
    // The saved draw area comes back before the draw; the bright colour after it.
    DrawSettings.drawArea = s.saved.drawArea;
    DrawSettings.emptyArea = s.saved.emptyArea;
    MemImg_SetDrawArea(&s.saved.softArea);
    MemImg_SetBright(0xFFFFFF);
    if (view.Base != nullptr) {
        if (angle != 0.0) {
            // Gives the offset from (centreX, centreY) to the text's middle, scaled. The point
            // passed is (x, y) plus that offset rotated by angle. For example, width 100, height
            // 20, centre (0, 0), scale 1 and angle pi/2 give (x - 10, y + 50).
            const double dx = (s.width * 0.5 - centreX) * scaleX;
            const double dy = (s.height * 0.5 - centreY) * scaleY;
            float sine = 0.0f, cosine = 1.0f;
            SinCosF(&sine, &cosine, static_cast<float>(angle));
            MemImg_DrawImageRotated(target, &view, TruncateToInt(cosine * dx - sine * dy + x),
                                    TruncateToInt(cosine * dy + sine * dx + y), static_cast<float>(angle),
                                    static_cast<float>(scaleX), static_cast<float>(scaleY), 1, 0, 0,
                                    DrawSettings.softBlendGraph);
        } else if (scaleX != 1.0 || scaleY != 1.0) {
            // Puts the scaled centre at (x, y). For example, centreX 10, scaleX 2 and x 100 give
            // left 80.
            const int left = TruncateToInt(x - scaleX * centreX);
            const int top = TruncateToInt(y - scaleY * centreY);
            const IntRect rect{left, top, TruncateToInt(s.width * scaleX + left),
                               TruncateToInt(s.height * scaleY + top)};
            MemImg_DrawImageScaled(target, &view, &rect, 1, DrawSettings.softBlendGraph);
        } else {
            MemImg_DrawImage(target, &view, TruncateToInt(x - centreX), TruncateToInt(y - centreY), 1,
                             DrawSettings.softBlendGraph);
        }
        MemImg_Release(&view);
    }
    RestoreState(s.saved);
    return 0;
}

// The shared start of the drawing forms: the font, or null when nothing is to
// be drawn (result holds the call's answer then).
FontHandle *BeginTextDraw(const char16_t *text, int count, DxHandleValue handle, int *result) {
    *result = 0;
    // Null or empty text, a count of 0, or an empty draw area draws nothing, and the call returns
    // 0.
    if (text == nullptr || text[0] == 0 || count == 0 || DrawSettings.emptyArea) {
        return nullptr;
    }
    WaitWhileInactive();
    FontHandle *font = GetFontHandleData(handle);
    if (font == nullptr) {
        // A bad handle is logged and the call returns -1.
        WriteLogUtf8("フォントハンドル値が異常です\n");
        *result = -1;
        return nullptr;
    }
    // With a hardware device that is not already in a 2D projection, one is begun before any road
    // draws.
    if (IsHardwareInUse() && !DrawSettings.projection2D && TextGraphics.Begin2DProjection != nullptr) {
        TextGraphics.Begin2DProjection();
    }
    return font;
}

// True only for blend mode 3 on a device without the blend operation cap, and only for texture
// fonts. With TextGraphics as initialised, both subtraction calls are null, so the bracket then
// does nothing.
bool NeedsSubtractEmulation(const FontHandle *font) {
    return DrawSettings.blendMode == 3 && !DeviceCaps.blendOperation && font->useTexture;
}

// Runs the draw inside the mask and subtraction brackets that are needed.
template <typename Draw> int DrawBracketed(const FontHandle *font, const IntRect &rect, Draw draw) {
    const bool subtract = NeedsSubtractEmulation(font);
    const bool mask = DrawSettings.maskInUse != 0;
    const TextGraphicsCalls &g = TextGraphics;
    if (mask && g.BeginMaskedDraw != nullptr) {
        g.BeginMaskedDraw(rect.left, rect.top, rect.right, rect.bottom);
    }
    if (subtract && g.BeginSubtractEmulation != nullptr) {
        g.BeginSubtractEmulation(&rect);
    }
    draw();
    if (subtract && g.EndSubtractEmulation != nullptr) {
        g.EndSubtractEmulation(&rect);
    }
    if (mask && g.EndMaskedDraw != nullptr) {
        g.EndMaskedDraw(rect.left, rect.top, rect.right, rect.bottom);
    }
    return 0;
}

} // namespace

// Returns -1 for a bad handle, else the width in pixels from a measuring layout. The count caps
// the text's own length: for "hello", a count of 3 gives 3, and -1 or 10 gives 5.
int MeasureTextWidthWithFontW(const char16_t *text, int count, DxHandleValue handle) {
    FontHandle *font = GetFontHandleData(handle);
    if (font == nullptr) {
        return -1;
    }
    int n = text != nullptr ? WStrLen(text) : 0;
    if (count >= 0 && n >= count) {
        n = count;
    }
    TextLayoutRequest r = Request(text, n, font, 0, 0);
    // A null text measures as the empty string, which LayoutFontText answers with 0.
    if (n == 0) {
        r.text = u"";
    }
    return LayoutFontText(r);
}

int MeasureTextWidthWithFont(const char *text, int count, DxHandleValue font) {
    // Fails with -1 before any conversion when the handle has no char code.
    const int code = CharCodeOfFont(font);
    if (code < 0) {
        return -1;
    }
    if (text == nullptr) {
        return MeasureTextWidthWithFontW(nullptr, count, font);
    }
    const int length = CodeStrLen(code, text);
    const int units = count < 0 ? -1 : std::min(count, length);
    // A negative count converts up to the terminator; otherwise the conversion takes the smaller
    // of the count and the text's length.
    WideText wide(text, units, font);
    if (!wide.ok()) {
        return -1;
    }
    return MeasureTextWidthWithFontW(wide.data(), count, font);
}

int MeasureTextWidth(const char *text, int count) {
    return MeasureTextWidthWithFont(text, count, kDefaultFontValue);
}

int DrawTextWithFontW(int x, int y, const char16_t *text, int count, uint32_t colour, DxHandleValue handle,
                      uint32_t edgeColour) {
    int result = 0;
    FontHandle *font = BeginTextDraw(text, count, handle, &result);
    if (font == nullptr) {
        return result;
    }
    const auto road = [&] {
        if (font->useTexture) {
            DrawTextViaGlyphTexture(x, y, text, count, colour, font, edgeColour);
        } else {
            DrawTextViaGlyphMemory(x, y, text, count, colour, font, edgeColour);
        }
    };
    // With neither a mask nor subtraction emulation, the road runs without a bracket.
    if (!NeedsSubtractEmulation(font) && !DrawSettings.maskInUse) {
        road();
        return 0;
    }
    const IntRect &area = DrawSettings.drawArea;
    const int compensation = font->metrics.heightCompensation;
    // The bracket rect runs from x to the draw area's right edge. Vertically it runs from half the
    // height compensation above y to the font's height plus 3 below it.
    IntRect rect{x, y - compensation / 2, area.right, y + font->metrics.height + 3};
    // Text starting at or right of the area's right edge draws nothing and returns 0.
    if (rect.left >= area.right) {
        return 0;
    }
    // The rect is clipped only when it lies partly outside; its right edge already equals the
    // area's.
    if (rect.bottom > area.bottom || rect.top < area.top || rect.left < area.left) {
        ClipRect(&rect, &area);
    }
    return DrawBracketed(font, rect, road);
}

int DrawTextWithFont(int x, int y, const char *text, uint32_t colour, DxHandleValue font, uint32_t edgeColour) {
    // -1 for a bad handle or a failed conversion, and 0 for a null text. Otherwise the converted
    // length is passed on as the count.
    WideText wide(text, -1, font);
    if (!wide.ok()) {
        return -1;
    }
    if (wide.null()) {
        return 0;
    }
    return DrawTextWithFontW(x, y, wide.data(), wide.length(), colour, font, edgeColour);
}

int DrawTextDefault(int x, int y, const char *text, uint32_t colour, uint32_t edgeColour) {
    return DrawTextWithFont(x, y, text, colour, kDefaultFontValue, edgeColour);
}

int DrawFormattedTextDefault(int x, int y, uint32_t colour, const char *format, ...) {
    const int code = CharCodeOfFont(kDefaultFontValue);
    if (code < 0) {
        return -1;
    }
    // The buffer is zero-filled, 2048 bytes long. Its capacity is given in units of the default
    // font's char code: a 2-byte code gets 1024 units.
    char buffer[2048] = {};
    const int unit = std::max(GetCharCodeUnitSize(code), 1);
    va_list args;
    va_start(args, format);
    FormatStringCore(code, 0, code, WideCharCodeFormat, buffer, sizeof(buffer) / static_cast<size_t>(unit), format,
                     args);
    va_end(args);
    return DrawTextWithFont(x, y, buffer, colour, kDefaultFontValue, 0);
}

int DrawTextScaledWithFontW(float x, float y, double scaleX, double scaleY, const char16_t *text, int count,
                            uint32_t colour, DxHandleValue handle, uint32_t edgeColour) {
    int result = 0;
    FontHandle *font = BeginTextDraw(text, count, handle, &result);
    if (font == nullptr) {
        return result;
    }
    // The texture road keeps the float position (integerPosition 0); the memory road truncates it
    // to whole pixels.
    const auto road = [&] {
        if (font->useTexture) {
            EnsureFontCacheTexture(font, 0);
            TextLayoutRequest r = Request(text, count, font, colour, edgeColour);
            r.integerPosition = 0;
            r.xf = x;
            r.yf = y;
            r.scaled = 1;
            r.scaleX = scaleX;
            r.scaleY = scaleY;
            r.draw = 1;
            LayoutFontText(r);
        } else {
            DrawTextScaledViaGlyphMemory(text, count, colour, font, edgeColour, scaleX, scaleY, TruncateToInt(x),
                                         TruncateToInt(y));
        }
    };
    if (!NeedsSubtractEmulation(font) && !DrawSettings.maskInUse) {
        road();
        return 0;
    }
    const IntRect &area = DrawSettings.drawArea;
    // The bracket rect is the scaled font height plus 3, from the truncated position to the draw
    // area's right edge. Unlike the integer form, it is not clipped to the area.
    const IntRect rect{TruncateToInt(x), TruncateToInt(y), area.right,
                       TruncateToInt(font->metrics.height * scaleY) + TruncateToInt(y) + 3};
    if (rect.left >= area.right) {
        return 0;
    }
    return DrawBracketed(font, rect, road);
}

int DrawTextScaledWithFont(float x, float y, double scaleX, double scaleY, const char *text, uint32_t colour,
                           DxHandleValue font, uint32_t edgeColour) {
    WideText wide(text, -1, font);
    if (!wide.ok()) {
        return -1;
    }
    if (wide.null()) {
        return 0;
    }
    return DrawTextScaledWithFontW(x, y, scaleX, scaleY, wide.data(), wide.length(), colour, font, edgeColour);
}

int DrawTextRotatedWithFontW(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                             const char16_t *text, int count, uint32_t colour, DxHandleValue handle,
                             uint32_t edgeColour) {
    int result = 0;
    FontHandle *font = BeginTextDraw(text, count, handle, &result);
    if (font == nullptr) {
        return result;
    }
    const auto road = [&] {
        if (font->useTexture) {
            EnsureFontCacheTexture(font, 0);
            TextLayoutRequest r = Request(text, count, font, colour, edgeColour);
            r.x = x;
            r.y = y;
            r.scaled = 1;
            r.rotated = 1;
            r.scaleX = scaleX;
            r.scaleY = scaleY;
            r.centreX = static_cast<float>(centreX);
            r.centreY = static_cast<float>(centreY);
            r.angle = angle;
            r.draw = 1;
            LayoutFontText(r);
        } else {
            DrawTextRotatedViaGlyphMemory(text, count, colour, font, edgeColour, scaleX, scaleY, centreX, centreY,
                                          angle, x, y);
        }
    };
    if (!NeedsSubtractEmulation(font) && !DrawSettings.maskInUse) {
        road();
        return 0;
    }
    // Rotated text can land anywhere, so the bracket covers the whole draw area.
    return DrawBracketed(font, DrawSettings.drawArea, road);
}

int DrawTextRotatedWithFont(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                            const char *text, uint32_t colour, DxHandleValue font, uint32_t edgeColour) {
    WideText wide(text, -1, font);
    if (!wide.ok()) {
        return -1;
    }
    if (wide.null()) {
        return 0;
    }
    return DrawTextRotatedWithFontW(x, y, scaleX, scaleY, centreX, centreY, angle, wide.data(), wide.length(), colour,
                                    font, edgeColour);
}
