/*
 * Turns creation settings into a per-graph storage description, maps that description to one of 49
 * texture-format codes, and maps each code to a colour layout. MakeGraphFormatDesc runs first and
 * fills a GraphFormatDesc. GetGraphTextureFormat reads only that description.
 * GetTextureColorFormat and GetColorFormatForBits then look the code up in a table built once, on
 * first use. A second table holds five fixed screen layouts, selected by number.
 */
#include "rezov/graphics/graph_format.h"

#include <algorithm>

#include "rezov/image/base_image.h"

namespace {

// Clamps before narrowing to a byte field, so 300 stores 255 and -1 stores 0 instead of wrapping.
uint8_t Byte(int value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Codes of the one- and two-channel layouts: (small, large) by the bits.
int ChannelCode(const GraphFormatDesc &d, int floatLimit, int floatColourLimit, int intLimit, int intColourLimit,
                int floatSmall, int intSmall) {
    if (d.floatChannels) {
        // When no channel width is given (channelBits 0), the total colour bits are compared
        // instead. For a one-channel integer graph, channelBits 8 gives intSmall (27) and 16 gives
        // 28.
        const bool small = d.channelBits == 0 ? d.colourBits < floatColourLimit : d.channelBits < floatLimit;
        return small ? floatSmall : floatSmall + 1;
    }
    const bool small = d.channelBits == 0 ? d.colourBits < intColourLimit : d.channelBits < intLimit;
    return small ? intSmall : intSmall + 1;
}

// The four-channel float layouts: base is the 16-bit float code.
int FloatCode(const GraphFormatDesc &d, int base) {
    // 16-bit floats give base (25 or 39); 32-bit floats, or 128 or more colour bits, give base +
    // 1.
    const bool small = d.channelBits == 0 ? d.colourBits < 128 : d.channelBits < 32;
    return small ? base : base + 1;
}

} // namespace

// Halves both sides, never below 1, until both reach 1. For example, 256 x 64 passes through 9
// sizes, down to 1 x 1, so it returns 9. A size of 0 or less returns 1.
int FullMipChainLength(int width, int height) {
    int levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        ++levels;
    }
    return levels;
}

void MakeGraphFormatDesc(GraphFormatDesc *desc, const GraphCreateParams &params, int width, int height, int hasAlpha,
                         int isPalette, int want4BitPalette, int compressionKind, int mipCount, int hardware,
                         int screenBits) {
    GraphFormatDesc d{};
    d.texture = hardware ? 1 : 0;
    d.cubeMap = params.cubeMap ? 1 : 0;
    d.managed = params.managed ? 1 : 0;
    d.dynamic = params.dynamic ? 1 : 0;
    d.compressionKind = Byte(compressionKind);
    d.blendGraph = params.blendGraph ? 1 : 0;
    // An explicit mipCount wins over params.mipLevels. Params value -1 asks for the full chain; 0
    // and 1 both store a single level.
    if (mipCount != -1) {
        d.mipLevels = Byte(std::max(mipCount, 1));
    } else if (params.mipLevels == -1) {
        d.mipLevels = Byte(FullMipChainLength(width, height));
    } else {
        d.mipLevels = Byte(std::max(params.mipLevels, 1));
    }

    // A drawable graph takes its alpha from drawableAlpha, not from the image, and is forced to
    // one level, with no alpha test and no managed storage.
    if (params.drawable) {
        d.drawable = 1;
        d.alphaChannel = params.drawableAlpha ? 1 : 0;
        d.mipLevels = 1;
        d.alphaTest = 0;
        d.managed = 0;
    } else {
        d.drawable = 0;
        d.alphaChannel = hasAlpha ? 1 : 0;
        d.alphaTest = params.alphaTest ? 1 : 0;
    }

    // Without a device the graph is a memory image. Every texture-only field is zeroed, and the
    // graph is drawable unless it is a blend graph.
    if (!hardware) {
        d.colourBits = Byte(params.colourBits != 0 ? params.colourBits : screenBits);
        d.palette = isPalette ? 1 : 0;
        d.memoryImage = 1;
        d.drawable = d.blendGraph ? 0 : 1;
        d.cubeMap = d.managed = d.compressionKind = d.mipLevels = d.alphaTest = 0;
        d.floatChannels = d.channelCount = d.channelBits = 0;
        d.multisampleCount = d.multisampleQuality = 0;
        *desc = d;
        return;
    }

    // Only hardware graphs default to 32 bits when the image has alpha; memory images take the
    // screen's depth.
    d.colourBits = Byte(params.colourBits != 0 ? params.colourBits : (hasAlpha ? 32 : screenBits));
    d.channelCount = Byte(params.channelCount);
    d.floatChannels = params.floatChannels ? 1 : 0;
    // Channel width is kept only together with a channel count, so a stray channelBits cannot pick
    // a channel code.
    d.channelBits = params.channelCount > 0 ? Byte(params.channelBits) : 0;
    // An alpha channel makes alpha testing unnecessary, so alpha wins when both are asked for.
    if (d.alphaChannel) {
        d.alphaTest = 0;
    }
    d.memoryImage = 0;
    // A blend graph is always 32-bit with alpha and cannot be drawn to, whatever the params say.
    if (d.blendGraph) {
        d.colourBits = 32;
        d.alphaChannel = 1;
        d.alphaTest = 0;
        d.drawable = 0;
    }
    // Drawable settings override the ones set above, including the single level forced earlier
    // (drawableMipLevels 0 still gives 1).
    if (d.drawable) {
        d.mipLevels = Byte(params.drawableMipLevels > 0 ? params.drawableMipLevels : 1);
        d.channelCount = Byte(params.drawableChannelCount);
        d.floatChannels = params.drawableFloat ? 1 : 0;
        d.channelBits = Byte(params.channelBits);
        d.multisampleCount = Byte(params.multisampleCount);
        d.multisampleQuality = Byte(params.multisampleQuality);
    }
    // Palette depth is applied last, so it replaces every earlier colour-bit choice.
    if (isPalette) {
        d.colourBits = want4BitPalette ? 4 : 8;
    }
    *desc = d;
}

int GetGraphTextureFormat(const GraphFormatDesc *desc) {
    const GraphFormatDesc &d = *desc;
    // Compressed kinds map straight to codes, kind 1 to 12 and kind 11 to 22, before any other
    // field is read.
    if (d.compressionKind >= 1 && d.compressionKind <= 11) {
        return 11 + d.compressionKind;
    }
    if (d.channelCount == 1) {
        return d.drawable ? ChannelCode(d, 32, 32, 16, 16, 43, 41) : ChannelCode(d, 32, 32, 16, 16, 29, 27);
    }
    if (d.channelCount == 2) {
        return d.drawable ? ChannelCode(d, 32, 64, 16, 32, 47, 45) : ChannelCode(d, 32, 64, 16, 32, 33, 31);
    }
    // Palette codes run 0 to 5: 0 is 4-bit and 1 is 8-bit, with 2 added for alpha and 4 for alpha
    // test. An 8-bit palette with alpha test gives 5.
    if (d.colourBits == 4 || d.colourBits == 8) {
        const int plain = d.colourBits == 4 ? 0 : 1;
        return d.alphaChannel ? plain + 2 : d.alphaTest ? plain + 4 : plain;
    }
    // Any depth other than 16 is treated as 32-bit here.
    const bool wide = d.colourBits != 16;
    if (!d.drawable) {
        if (d.floatChannels) {
            return FloatCode(d, 25);
        }
        // Reached for wide integer channels of any count, so four 16-bit integer channels give 24.
        if (d.channelBits > 8) {
            return 24;
        }
        if (d.alphaChannel) {
            return wide ? 9 : 8;
        }
        if (d.alphaTest) {
            return wide ? 11 : 10;
        }
        return wide ? 7 : 6;
    }
    if (d.floatChannels) {
        return FloatCode(d, 39);
    }
    if (d.channelBits > 8) {
        return 38;
    }
    if (d.alphaChannel || d.alphaTest) {
        return 37;
    }
    return wide ? 36 : 35;
}

namespace {

// One mask-based layout: total bits plus the red, green, blue and alpha masks.
struct MaskLayout {
    int bits;
    uint32_t red, green, blue, alpha;
};

// Layout of each code: masks, or channels (count, bits, float), or a block kind.
void BuildTextureFormat(int code, ColorFormat *f) {
    *f = ColorFormat{};
    // The two helpers fill the layout either from masks or from a channel description, never both.
    auto masks = [f](MaskLayout m) { SetColorFormatFromMasks(f, m.bits, m.red, m.green, m.blue, m.alpha, 0, 0, 0); };
    auto channels = [f](int count, int bits, int isFloat) {
        SetColorFormatFromMasks(f, 0, 0, 0, 0, 0, count, bits, isFloat);
    };
    constexpr MaskLayout k565 = {16, 0xF800, 0x07E0, 0x001F, 0};
    constexpr MaskLayout kX888 = {32, 0xFF0000, 0xFF00, 0xFF, 0};
    constexpr MaskLayout kA888 = {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // Channel layouts from code 24 on: count, bits, float.
    constexpr int kChannels[][3] = {{4, 16, 0}, {4, 16, 1}, {4, 32, 1}, {1, 8, 0},  {1, 16, 0}, {1, 16, 1},
                                    {1, 32, 1}, {2, 8, 0},  {2, 16, 0}, {2, 16, 1}, {2, 32, 1}};
    // Non-drawable and drawable codes with the same layout share a branch. Codes 0 to 5 and 23
    // match no branch and keep the default-constructed layout.
    if (code == 6 || code == 35) {
        masks(k565);
    } else if (code == 7 || code == 36) {
        masks(kX888);
    } else if (code == 9 || code == 11 || code == 37) {
        masks(kA888);
    } else if (code == 8) {
        masks({16, 0x0F00, 0x00F0, 0x000F, 0xF000});
    } else if (code == 10) {
        masks({16, 0x7C00, 0x03E0, 0x001F, 0x8000});
    } else if (code >= 12 && code <= 22) {
        // Block kind 1 to 11 mirrors the compression kind. Code 12 stores 4 bits per pixel and
        // every other block code stores 8.
        f->blockKind = static_cast<uint8_t>(code - 11);
        f->bitsPerPixel = code == 12 ? 4 : 8;
    } else if (code >= 24 && code <= 34) {
        const int *c = kChannels[code - 24];
        channels(c[0], c[1], c[2]);
    } else if (code >= 38 && code <= 40) {
        // Codes 38 to 40 reuse the first three four-channel rows; 41 to 48 skip those three to
        // reach the one- and two-channel rows.
        const int *c = kChannels[code - 38];
        channels(c[0], c[1], c[2]);
    } else if (code >= 41 && code <= 48) {
        const int *c = kChannels[code - 41 + 3];
        channels(c[0], c[1], c[2]);
    }
}

// Built once, by the function-local static in Tables, on the first lookup; afterwards it is only
// read.
struct FormatTables {
    ColorFormat texture[49];
    ColorFormat standard[5];
    FormatTables() {
        for (int code = 0; code < 49; ++code) {
            BuildTextureFormat(code, &texture[code]);
        }
        // Five fixed 16- and 32-bit screen layouts. The last two differ only in whether red sits
        // in the low byte or the third byte.
        constexpr MaskLayout kStandard[5] = {{16, 0xF800, 0x07E0, 0x001F, 0},
                                             {16, 0xF800, 0x07C0, 0x003E, 0},
                                             {16, 0x7C00, 0x03E0, 0x001F, 0},
                                             {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0},
                                             {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0}};
        for (int i = 0; i < 5; ++i) {
            const MaskLayout &m = kStandard[i];
            SetColorFormatFromMasks(&standard[i], m.bits, m.red, m.green, m.blue, m.alpha, 0, 0, 0);
        }
    }
};

const FormatTables &Tables() {
    static const FormatTables tables;
    return tables;
}

} // namespace

const ColorFormat *GetTextureColorFormat(const GraphFormatDesc *desc) {
    const int code = GetGraphTextureFormat(desc);
    // The range check keeps the code inside the 49-entry table.
    return code >= 0 && code <= 48 ? &Tables().texture[code] : nullptr;
}

// Fills only depth, alpha and alpha test, so the code lands in 6 to 11. For example, alpha 0,
// alphaTest 1, bits32 1 gives code 11; alpha set with alphaTest also set gives 9, because alpha is
// checked first.
const ColorFormat *GetColorFormatForBits(int alpha, int alphaTest, int bits32) {
    GraphFormatDesc desc{};
    desc.colourBits = bits32 ? 32 : 16;
    desc.alphaChannel = alpha ? 1 : 0;
    desc.alphaTest = alphaTest ? 1 : 0;
    return GetTextureColorFormat(&desc);
}

// Any number outside 0 to 4 returns null instead of indexing past the table.
const ColorFormat *GetStandardColorFormat(int number) {
    return number >= 0 && number < 5 ? &Tables().standard[number] : nullptr;
}
