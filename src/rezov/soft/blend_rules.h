// Per-pixel blend operations of the software renderer.
//
// The packed saturating add and subtract work on whole pixel words with guard
// bits; the colour rules change one target pixel by a single colour (boxes,
// lines, circles, ovals). A primitive picks its rule once per call with
// WithColorRule and runs a pixel loop instantiated for that rule, so no loop
// tests the draw state per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/image/pixel_io.h"
#include "rezov/soft/draw_state.h"

// --- Packed saturating arithmetic ---------------------------------------------------------

// 32-bit words: blue saturates exactly; green and red add their upper seven bits
// with the carry from below and OR their lowest bits; the top byte becomes the
// carry out of red.
// The packed operations and the joins are templates so that the image draws
// can run them on four pixels at once (a vector of uint32_t lanes).
template <class V> inline V PackedAddSaturate32(V d, V a) {
    const V sum = (d & 0x00FEFEFF) + (a & 0x00FEFEFF);
    const V carries = sum & 0x01010100;
    return sum | (carries - (carries >> 8)) | ((d | a) & 0x00010100);
}

// 32-bit words: each channel stops at 0, green and red subtract their upper
// seven bits with the borrow from below; the top byte becomes 0.
template <class V> inline V PackedSubSaturate32(V d, V a) {
    const V diff = (d | 0x01010100) - (a & 0xFEFEFEFF);
    const V kept = diff & 0x01010100;
    return diff & (kept - (kept >> 8));
}

// 5-6-5 pixels in the low 16 bits, the same scheme on the field boundaries.
template <class V> inline V PackedAddSaturate16(V d, V a) {
    const V sum = (d & 0xF7DF) + (a & 0xF7DF);
    const V carries = sum & 0x10820;
    return (sum | (carries - (carries >> 5)) | ((d | a) & 0x0820)) & 0xFFFF;
}

template <class V> inline V PackedSubSaturate16(V d, V a) {
    const V diff = (d | 0x08210820) - (a & 0xF7DF);
    const V kept = diff & 0x08210820;
    return diff & (kept - (kept >> 5)) & 0xFFFF;
}

// --- Channel helpers ----------------------------------------------------------------------

struct Rgb {
    uint32_t r;
    uint32_t g;
    uint32_t b;
};

inline Rgb SplitRgb32(uint32_t pixel) {
    return {(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF};
}
template <class V> inline V JoinRgb32(V r, V g, V b) {
    return (r << 16) | (g << 8) | b;
}
inline Rgb SplitRgb16(uint32_t pixel) {
    return {(pixel >> 11) & 0x1F, (pixel >> 5) & 0x3F, pixel & 0x1F};
}
template <class V> inline V JoinRgb16(V r, V g, V b) {
    return (r << 11) | (g << 5) | b;
}

// A row of MemImgRampTable addressed at its centre: ramp[d] = d * p / 255, toward zero.
inline const int32_t *RampRow(int32_t param) {
    return &MemImgRampTable[param][256];
}

// --- Colour rules, 32-bit pixels (0xXXRRGGBB) ---------------------------------------------

struct CopyRule32 {
    static constexpr int kBits = 32;
    uint32_t color;
    uint32_t operator()(uint32_t) const { return color; }
};

// Moves each channel toward the colour by p/256, rounding down; the top byte
// stays. Red and blue are blended together: each product stays below 2^16, so
// the channels never reach each other.
struct LerpRule32 {
    static constexpr int kBits = 32;
    uint32_t keep;          // 256 - p
    uint32_t redBlueTarget; // (red << 16 | blue) * p
    uint32_t greenTarget;   // (green << 8) * p
    LerpRule32(Rgb color, uint32_t p)
        : keep(256 - p), redBlueTarget((color.r << 16 | color.b) * p), greenTarget((color.g << 8) * p) {}
    uint32_t operator()(uint32_t d) const {
        const uint32_t redBlue = (((d & 0x00FF00FF) * keep + redBlueTarget) >> 8) & 0x00FF00FF;
        const uint32_t green = (((d & 0x0000FF00) * keep + greenTarget) >> 8) & 0x0000FF00;
        return (d & 0xFF000000) | redBlue | green;
    }
};

struct AddRule32 {
    static constexpr int kBits = 32;
    uint32_t add;
    uint32_t operator()(uint32_t d) const { return PackedAddSaturate32(d, add); }
};

struct SubRule32 {
    static constexpr int kBits = 32;
    uint32_t sub;
    uint32_t operator()(uint32_t d) const { return PackedSubSaturate32(d, sub); }
};

struct MulRule32 {
    static constexpr int kBits = 32;
    Rgb color;
    uint32_t operator()(uint32_t d) const {
        const Rgb t = SplitRgb32(d);
        return (d & 0xFF000000) | JoinRgb32((t.r * color.r) >> 8, (t.g * color.g) >> 8, (t.b * color.b) >> 8);
    }
};

// Moves each channel toward its product with the colour by p/256.
struct MulLerpRule32 {
    static constexpr int kBits = 32;
    Rgb color;
    uint32_t p;
    uint32_t Channel(uint32_t d, uint32_t c) const { return (d * (256 - p) + ((d * c) >> 8) * p) >> 8; }
    uint32_t operator()(uint32_t d) const {
        const Rgb t = SplitRgb32(d);
        return (d & 0xFF000000) | JoinRgb32(Channel(t.r, color.r), Channel(t.g, color.g), Channel(t.b, color.b));
    }
};

// --- Colour rules, 16-bit pixels (5-6-5) ----------------------------------------------------

struct CopyRule16 {
    static constexpr int kBits = 16;
    uint32_t color;
    uint32_t operator()(uint32_t) const { return color; }
};

// Moves each field toward the colour by p/255 through the ramp row.
struct LerpRule16 {
    static constexpr int kBits = 16;
    Rgb color;
    const int32_t *ramp;
    uint32_t Field(uint32_t d, uint32_t c) const {
        return static_cast<uint32_t>(static_cast<int32_t>(d) + ramp[static_cast<int32_t>(c) - static_cast<int32_t>(d)]);
    }
    uint32_t operator()(uint32_t d) const {
        const Rgb t = SplitRgb16(d);
        return JoinRgb16(Field(t.r, color.r), Field(t.g, color.g), Field(t.b, color.b));
    }
};

struct AddRule16 {
    static constexpr int kBits = 16;
    uint32_t add;
    uint32_t operator()(uint32_t d) const { return PackedAddSaturate16(d, add); }
};

struct SubRule16 {
    static constexpr int kBits = 16;
    uint32_t sub;
    uint32_t operator()(uint32_t d) const { return PackedSubSaturate16(d, sub); }
};

struct MulRule16 {
    static constexpr int kBits = 16;
    Rgb color;
    uint32_t operator()(uint32_t d) const {
        const Rgb t = SplitRgb16(d);
        return JoinRgb16((t.r * color.r) >> 5, (t.g * color.g) >> 6, (t.b * color.b) >> 5);
    }
};

struct MulLerpRule16 {
    static constexpr int kBits = 16;
    Rgb color;
    const int32_t *ramp;
    uint32_t Field(uint32_t d, uint32_t c, int width) const {
        const int32_t target = static_cast<int32_t>((d * c) >> width);
        return static_cast<uint32_t>(static_cast<int32_t>(d) + ramp[target - static_cast<int32_t>(d)]);
    }
    uint32_t operator()(uint32_t d) const {
        const Rgb t = SplitRgb16(d);
        return JoinRgb16(Field(t.r, color.r, 5), Field(t.g, color.g, 6), Field(t.b, color.b, 5));
    }
};

// --- Applying a rule to pixels --------------------------------------------------------------

template <class Rule> inline void BlendPixel(uint8_t *at, const Rule &rule) {
    if constexpr (Rule::kBits == 32) {
        pixel_io::Store32(at, rule(pixel_io::Load32(at)));
    } else {
        pixel_io::Store16(at, rule(pixel_io::Load16(at)));
    }
}

// count adjacent pixels of the rule's own size from `at` (a row of a target
// without alpha); the fixed stride lets the compiler vectorise the row.
template <class Rule> inline void BlendRow(uint8_t *at, int count, const Rule &rule) {
    constexpr int kStep = Rule::kBits / 8;
    for (int i = 0; i < count; ++i) {
        BlendPixel(at + static_cast<ptrdiff_t>(i) * kStep, rule);
    }
}

// --- Choosing the rule once per call ----------------------------------------------------------

// The rule a blend mode and parameter select for single-colour drawing.
enum class ColorRuleKind { None, Copy, Lerp, Add, Sub, Mul, InvertLerp, MulLerp };

inline ColorRuleKind ChooseColorRule(int32_t mode, int32_t param) {
    switch (static_cast<uint32_t>(mode)) {
    case 0:
        return ColorRuleKind::Copy;
    case 1:
        return param == 0 ? ColorRuleKind::None : param == 255 ? ColorRuleKind::Copy : ColorRuleKind::Lerp;
    case 2:
        return param == 0 ? ColorRuleKind::None : ColorRuleKind::Add;
    case 3:
        return param == 0 ? ColorRuleKind::None : ColorRuleKind::Sub;
    case 4:
        return ColorRuleKind::Mul;
    case 10:
        return ColorRuleKind::InvertLerp;
    case 11:
        return ColorRuleKind::MulLerp;
    default:
        return ColorRuleKind::None;
    }
}

// The colour argument after the bright step (each channel times its bright byte / 256).
inline uint32_t ApplyBright32(uint32_t color, uint32_t bright) {
    if (!MemImgBrightIsOn(bright)) {
        return color;
    }
    const Rgb c = SplitRgb32(color);
    const Rgb b = SplitRgb32(bright);
    return (color & 0xFF000000) | JoinRgb32((c.r * b.r) >> 8, (c.g * b.g) >> 8, (c.b * b.b) >> 8);
}

inline uint32_t ApplyBright16(uint32_t color, uint32_t bright) {
    const uint32_t c16 = color & 0xFFFF;
    if (!MemImgBrightIsOn(bright)) {
        return c16;
    }
    const Rgb c = SplitRgb16(c16);
    const Rgb b = SplitRgb32(bright);
    return JoinRgb16((c.r * b.r) >> 8, (c.g * b.g) >> 8, (c.b * b.b) >> 8);
}

// Calls run(rule) with the colour rule of the current draw state for a target
// of colorType (0 or 1) and returns true; returns false, calling nothing, when
// the colour type, mode or parameter draws nothing.
template <class Run> bool WithColorRule(int32_t colorType, uint32_t color, Run &&run) {
    const ColorRuleKind kind = ChooseColorRule(MemImgDrawState.Mode, MemImgDrawState.Param);
    if (kind == ColorRuleKind::None) {
        return false;
    }
    const uint32_t p = static_cast<uint32_t>(MemImgDrawState.Param);
    const int32_t *mul = MemImgMulTable[p];
    if (colorType == 1) {
        const uint32_t c = ApplyBright32(color, MemImgDrawState.Bright);
        const Rgb rgb = SplitRgb32(c);
        const uint32_t scaled = JoinRgb32(mul[rgb.r], mul[rgb.g], mul[rgb.b]);
        switch (kind) {
        case ColorRuleKind::Copy:
            run(CopyRule32{c});
            break;
        case ColorRuleKind::Lerp:
            run(LerpRule32{rgb, p});
            break;
        case ColorRuleKind::InvertLerp:
            run(LerpRule32{{255 - rgb.r, 255 - rgb.g, 255 - rgb.b}, p});
            break;
        case ColorRuleKind::Add:
            run(AddRule32{scaled});
            break;
        case ColorRuleKind::Sub:
            run(SubRule32{scaled});
            break;
        case ColorRuleKind::Mul:
            run(MulRule32{rgb});
            break;
        case ColorRuleKind::MulLerp:
            run(MulLerpRule32{rgb, p});
            break;
        case ColorRuleKind::None:
            break;
        }
        return true;
    }
    if (colorType == 0) {
        const uint32_t c = ApplyBright16(color, MemImgDrawState.Bright);
        const Rgb rgb = SplitRgb16(c);
        const uint32_t scaled = JoinRgb16(mul[rgb.r], mul[rgb.g], mul[rgb.b]);
        const int32_t *ramp = RampRow(MemImgDrawState.Param);
        switch (kind) {
        case ColorRuleKind::Copy:
            run(CopyRule16{c});
            break;
        case ColorRuleKind::Lerp:
            run(LerpRule16{rgb, ramp});
            break;
        case ColorRuleKind::InvertLerp:
            run(LerpRule16{{31 - rgb.r, 63 - rgb.g, 31 - rgb.b}, ramp});
            break;
        case ColorRuleKind::Add:
            run(AddRule16{scaled});
            break;
        case ColorRuleKind::Sub:
            run(SubRule16{scaled});
            break;
        case ColorRuleKind::Mul:
            run(MulRule16{rgb});
            break;
        case ColorRuleKind::MulLerp:
            run(MulLerpRule16{rgb, ramp});
            break;
        case ColorRuleKind::None:
            break;
        }
        return true;
    }
    return false;
}
