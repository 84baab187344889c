// A slow, channel-by-channel model of the single-colour blend rules, written
// from their per-channel descriptions with plain division (no tables, no
// packed words), to check the fast pixel loops against.
#pragma once

#include <cstdint>
#include <optional>

namespace blend_reference {

// Channel values of one pixel held as plain ints, so sums can pass a field's maximum and
// differences can go negative before the rules clamp them.
struct Channels {
    int r, g, b;
};

// Red comes from bits 16–23, green from 8–15 and blue from 0–7; the top byte is dropped, and
// callers carry it separately.
inline Channels Split32(uint32_t v) {
    return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
}
// Channels must already lie within 0..255, because a larger value would overlap the neighbouring
// field.
inline uint32_t Join32(uint32_t top, Channels c) {
    return (top << 24) | (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) |
           static_cast<uint32_t>(c.b);
}
// 5-6-5 layout: red in bits 11–15 (0..31), green in 5–10 (0..63) and blue in 0–4 (0..31); bits
// above 15 are ignored.
inline Channels Split16(uint32_t v) {
    return {static_cast<int>((v >> 11) & 31), static_cast<int>((v >> 5) & 63), static_cast<int>(v & 31)};
}
inline uint32_t Join16(Channels c) {
    return (static_cast<uint32_t>(c.r) << 11) | (static_cast<uint32_t>(c.g) << 5) | static_cast<uint32_t>(c.b);
}

// In Blend32 and Blend16, R0 copies, R1 blends, R2 adds, R3 subtracts, R4 multiplies, R10 blends
// toward the inverse and R11 blends toward the product; Nothing means no pixel is written.
enum class Rule { Nothing, R0, R1, R2, R3, R4, R10, R11 };

// Modes 0, 4, 10 and 11 ignore p. Modes 1, 2 and 3 draw nothing at p 0, and mode 1 at p 255 turns
// into the plain copy R0. Any other mode, such as 5, 9, 12 or -1, draws nothing.
inline Rule RuleFor(int mode, int p) {
    if (mode == 0)
        return Rule::R0;
    if (mode == 1)
        return p == 0 ? Rule::Nothing : (p == 255 ? Rule::R0 : Rule::R1);
    if (mode == 2)
        return p == 0 ? Rule::Nothing : Rule::R2;
    if (mode == 3)
        return p == 0 ? Rule::Nothing : Rule::R3;
    if (mode == 4)
        return Rule::R4;
    if (mode == 10)
        return Rule::R10;
    if (mode == 11)
        return Rule::R11;
    return Rule::Nothing;
}

// Brightness is off only when the low 24 bits are all ones, and the top byte is ignored, so
// 0x12FFFFFF is also off.
inline bool BrightOn(uint32_t bright) {
    return (bright & 0xFFFFFF) != 0xFFFFFF;
}

// Saturating add of rule 2 on 8-bit channels (colour type 1); returns the top byte.
inline int Add8(Channels &d, Channels a) {
    // Blue saturates at 255, and its overflow becomes a carry of 1 into green.
    int blue = d.b + a.b;
    const int cB = blue > 255 ? 1 : 0;
    d.b = blue > 255 ? 255 : blue;
    // Green adds only its upper seven bits plus blue's carry, while the low bits are ORed.
    // Example: 128 + 128 gives 256, so green becomes 255 and red receives a carry of 1.
    const int v = (d.g & 0xFE) + (a.g & 0xFE) + cB;
    const int cG = v > 255 ? 1 : 0;
    d.g = v > 255 ? 255 : (v | ((d.g | a.g) & 1));
    // Red works the same way, and its carry is returned: red 255 + 2 adds 254 + 2 = 256, leaving
    // red at 255 and returning 1, which Blend32 stores as the top byte.
    const int w = (d.r & 0xFE) + (a.r & 0xFE) + cG;
    const int cR = w > 255 ? 1 : 0;
    d.r = w > 255 ? 255 : (w | ((d.r | a.r) & 1));
    return cR;
}

// Borrows pass from blue into green and from green into red. Green and red get their low bit set
// before the upper bits of the amount are taken away, so subtracting zero turns green 32 into 33
// and red 16 into 17.
inline void Sub8(Channels &d, Channels a) {
    const int bB = d.b < a.b ? 1 : 0;
    d.b = d.b < a.b ? 0 : d.b - a.b;
    const int v = (d.g | 1) - (a.g & 0xFE) - bB;
    const int bG = v < 0 ? 1 : 0;
    d.g = v < 0 ? 0 : v;
    const int w = (d.r | 1) - (a.r & 0xFE) - bG;
    d.r = w < 0 ? 0 : w;
}

// Green adds its upper five bits plus blue's carry, and low keeps the OR of the two low bits. On
// overflow, green becomes 62 plus carry and low bit while red still gets the carry. Example: green
// 62 + 2 gives 64, so green stays 62 and red rises by 1; green 63 + 1 gives 62 | 1 = 63.
inline void Add565(Channels &d, Channels a) {
    const int blue = d.b + a.b;
    const int cB = blue > 31 ? 1 : 0;
    d.b = blue > 31 ? 31 : blue;
    const int low = (d.g | a.g) & 1;
    const int v = (d.g & 0x3E) + (a.g & 0x3E) + cB;
    const int cG = v > 63 ? 1 : 0;
    d.g = v > 63 ? (0x3E | cB | low) : (v | low);
    const int w = (d.r & 0x1E) + (a.r & 0x1E) + cG;
    d.r = w > 31 ? 31 : (w | ((d.r | a.r) & 1));
}

// Borrows chain as in Sub8, but the green result has its low bit cleared, so green always comes
// out even; red is not masked.
inline void Sub565(Channels &d, Channels a) {
    const int bB = d.b < a.b ? 1 : 0;
    d.b = d.b < a.b ? 0 : d.b - a.b;
    const int v = (d.g | 1) - (a.g & 0x3E) - bB;
    const int bG = v < 0 ? 1 : 0;
    d.g = v < 0 ? 0 : (v & ~1);
    const int w = (d.r | 1) - (a.r & 0x1E) - bG;
    d.r = w < 0 ? 0 : w;
}

// New value of a 32-bit pixel D under colour C, or nothing when the rule draws nothing.
inline std::optional<uint32_t> Blend32(uint32_t dst, uint32_t color, int mode, int p, uint32_t bright) {
    const Rule rule = RuleFor(mode, p);
    if (rule == Rule::Nothing)
        return std::nullopt;
    // The destination's top byte is kept by every rule except R0, which takes the colour's top
    // byte, R2, which writes red's carry, and R3, which writes zero.
    uint32_t top = dst >> 24;
    Channels d = Split32(dst);
    Channels c = Split32(color);
    // Each colour channel is scaled by its bright channel over 256, so a bright channel of 255
    // still lowers 128 to 127, and 0 removes that channel.
    if (BrightOn(bright)) {
        const Channels b = Split32(bright);
        c = {c.r * b.r / 256, c.g * b.g / 256, c.b * b.b / 256};
    }
    // The division truncates: black under white at p 128 gives 255 * 128 / 256 = 127.
    auto lerp = [p](int dc, int cc) { return (dc * 256 + (cc - dc) * p) / 256; };
    switch (rule) {
    case Rule::R0:
        return Join32(color >> 24, c);
    case Rule::R1:
        return Join32(top, {lerp(d.r, c.r), lerp(d.g, c.g), lerp(d.b, c.b)});
    case Rule::R10:
        // At p 255, black under a black colour gives 255 * 255 / 256 = 254, not 255, while p 0
        // leaves the pixel as it was.
        return Join32(top, {lerp(d.r, 255 - c.r), lerp(d.g, 255 - c.g), lerp(d.b, 255 - c.b)});
    case Rule::R11: {
        auto mul = [&](int dc, int cc) { return lerp(dc, dc * cc / 256); };
        return Join32(top, {mul(d.r, c.r), mul(d.g, c.g), mul(d.b, c.b)});
    }
    case Rule::R4:
        // R4 ignores p: 200 * 128 / 256 = 100.
        return Join32(top, {d.r * c.r / 256, d.g * c.g / 256, d.b * c.b / 256});
    case Rule::R2: {
        // The amount is scaled by p / 255, so at p 255 the colour is added exactly.
        const Channels a = {c.r * p / 255, c.g * p / 255, c.b * p / 255};
        const int carry = Add8(d, a);
        return Join32(static_cast<uint32_t>(carry), d);
    }
    case Rule::R3: {
        Sub8(d, {c.r * p / 255, c.g * p / 255, c.b * p / 255});
        return Join32(0, d);
    }
    default:
        return std::nullopt;
    }
}

// New value of a 5-6-5 pixel D (low 16 bits) under colour C.
inline std::optional<uint32_t> Blend16(uint32_t dst, uint32_t color, int mode, int p, uint32_t bright) {
    const Rule rule = RuleFor(mode, p);
    if (rule == Rule::Nothing)
        return std::nullopt;
    Channels d = Split16(dst);
    // The colour keeps only its low 16 bits, but the bright channels stay 8-bit, so a full 5-bit
    // field times 255 / 256 drops from 31 to 30.
    Channels c = Split16(color & 0xFFFF);
    if (BrightOn(bright)) {
        const Channels b = Split32(bright);
        c = {c.r * b.r / 256, c.g * b.g / 256, c.b * b.b / 256};
    }
    // Division truncating toward zero, as the ramp rounds.
    auto lerp = [p](int dc, int cc) { return dc + (cc - dc) * p / 255; };
    switch (rule) {
    case Rule::R0:
        return Join16(c);
    case Rule::R1:
        // Dividing by 255 makes p 255 land exactly on the colour. Black under white at p 128 gives
        // 31 * 128 / 255 = 15 for red and 63 * 128 / 255 = 31 for green.
        return Join16({lerp(d.r, c.r), lerp(d.g, c.g), lerp(d.b, c.b)});
    case Rule::R10:
        // Each field is inverted against its own maximum, so at p 255 the result is 0xFFFF minus
        // the colour.
        return Join16({lerp(d.r, 31 - c.r), lerp(d.g, 63 - c.g), lerp(d.b, 31 - c.b)});
    case Rule::R11:
        // Products are divided by the field's range, 32 or 64, to keep them within the field.
        return Join16({lerp(d.r, d.r * c.r / 32), lerp(d.g, d.g * c.g / 64), lerp(d.b, d.b * c.b / 32)});
    case Rule::R4:
        return Join16({d.r * c.r / 32, d.g * c.g / 64, d.b * c.b / 32});
    case Rule::R2:
        Add565(d, {c.r * p / 255, c.g * p / 255, c.b * p / 255});
        return Join16(d);
    case Rule::R3:
        Sub565(d, {c.r * p / 255, c.g * p / 255, c.b * p / 255});
        return Join16(d);
    default:
        return std::nullopt;
    }
}

} // namespace blend_reference
