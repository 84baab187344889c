#include "rezov/graphics/graph_format.h"

#include <algorithm>

namespace {

uint8_t Byte(int value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Codes of the one- and two-channel layouts: (small, large) by the bits.
int ChannelCode(const GraphFormatDesc &d, int floatLimit, int floatColourLimit, int intLimit, int intColourLimit,
                int floatSmall, int intSmall) {
    if (d.floatChannels) {
        const bool small = d.channelBits == 0 ? d.colourBits < floatColourLimit : d.channelBits < floatLimit;
        return small ? floatSmall : floatSmall + 1;
    }
    const bool small = d.channelBits == 0 ? d.colourBits < intColourLimit : d.channelBits < intLimit;
    return small ? intSmall : intSmall + 1;
}

// The four-channel float layouts: base is the 16-bit float code.
int FloatCode(const GraphFormatDesc &d, int base) {
    const bool small = d.channelBits == 0 ? d.colourBits < 128 : d.channelBits < 32;
    return small ? base : base + 1;
}

} // namespace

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
    if (mipCount != -1) {
        d.mipLevels = Byte(std::max(mipCount, 1));
    } else if (params.mipLevels == -1) {
        d.mipLevels = Byte(FullMipChainLength(width, height));
    } else {
        d.mipLevels = Byte(std::max(params.mipLevels, 1));
    }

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

    d.colourBits = Byte(params.colourBits != 0 ? params.colourBits : (hasAlpha ? 32 : screenBits));
    d.channelCount = Byte(params.channelCount);
    d.floatChannels = params.floatChannels ? 1 : 0;
    d.channelBits = params.channelCount > 0 ? Byte(params.channelBits) : 0;
    if (d.alphaChannel) {
        d.alphaTest = 0;
    }
    d.memoryImage = 0;
    if (d.blendGraph) {
        d.colourBits = 32;
        d.alphaChannel = 1;
        d.alphaTest = 0;
        d.drawable = 0;
    }
    if (d.drawable) {
        d.mipLevels = Byte(params.drawableMipLevels > 0 ? params.drawableMipLevels : 1);
        d.channelCount = Byte(params.drawableChannelCount);
        d.floatChannels = params.drawableFloat ? 1 : 0;
        d.channelBits = Byte(params.channelBits);
        d.multisampleCount = Byte(params.multisampleCount);
        d.multisampleQuality = Byte(params.multisampleQuality);
    }
    if (isPalette) {
        d.colourBits = want4BitPalette ? 4 : 8;
    }
    *desc = d;
}

int GetGraphTextureFormat(const GraphFormatDesc *desc) {
    const GraphFormatDesc &d = *desc;
    if (d.compressionKind >= 1 && d.compressionKind <= 11) {
        return 11 + d.compressionKind;
    }
    if (d.channelCount == 1) {
        return d.drawable ? ChannelCode(d, 32, 32, 16, 16, 43, 41) : ChannelCode(d, 32, 32, 16, 16, 29, 27);
    }
    if (d.channelCount == 2) {
        return d.drawable ? ChannelCode(d, 32, 64, 16, 32, 47, 45) : ChannelCode(d, 32, 64, 16, 32, 33, 31);
    }
    if (d.colourBits == 4 || d.colourBits == 8) {
        const int plain = d.colourBits == 4 ? 0 : 1;
        return d.alphaChannel ? plain + 2 : d.alphaTest ? plain + 4 : plain;
    }
    const bool wide = d.colourBits != 16;
    if (!d.drawable) {
        if (d.floatChannels) {
            return FloatCode(d, 25);
        }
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
