// How a new graph is asked for (GraphCreateParams) and how its pixels end up
// stored (GraphFormatDesc), with the texture-format code of a description.
#pragma once

#include <cstdint>

// The settings that shape one new graph, copied from the creation defaults for
// each call (InitGraphCreateParams) or filled by SetGraphCreateParams.
struct GraphCreateParams {
    uint32_t transparentColour = 0; // colour key 0xRRGGBB
    int32_t colourBits = 0;         // 0: the screen's (32 for a texture with alpha), 16, 32
    int32_t floatChannels = 0;
    int32_t channelCount = 0; // 0, or 1, 2, 4 channels
    int32_t channelBits = 0;
    int32_t alphaTest = 0;
    int32_t blankAlpha = 0; // a blank graph gets an alpha channel
    int32_t cubeMap = 0;
    int32_t blendGraph = 0; // 8-bit single-channel blend image
    int32_t managed = 1;
    int32_t dynamic = 0;
    int32_t drawable = 0;
    int32_t drawableAlpha = 0;
    int32_t drawableFloat = 0;
    int32_t depthBuffer = 1;
    int32_t drawableMipLevels = 0;
    int32_t drawableChannelCount = 0;
    int32_t depthBits = 0;
    int32_t multisampleCount = 0;
    int32_t multisampleQuality = 0;
    int32_t mipLevels = 0;   // -1 full chain, 0 or 1 none, n levels
    int32_t maxTileSize = 0; // 0: the device's
    int32_t noAlphaFile = 0; // a file load does not look for its "_a" companion
    int32_t noPaletteGraphs = 0;
    int32_t neverDelete = 0;
    int32_t keepUntilEnd = 0;
};

// How a graph's pixels are stored, one byte per field.
struct GraphFormatDesc {
    uint8_t texture; // 1: hardware texture, 0: memory image
    uint8_t cubeMap;
    uint8_t alphaChannel;
    uint8_t drawable;
    uint8_t memoryImage;
    uint8_t managed;
    uint8_t dynamic;
    uint8_t compressionKind; // 1-7: 4 x 4 block formats
    uint8_t mipLevels;
    uint8_t alphaTest;
    uint8_t floatChannels;
    uint8_t colourBits; // 4 or 8 (palette), 16, 32; larger for channel formats
    uint8_t channelCount;
    uint8_t channelBits;
    uint8_t blendGraph;
    uint8_t palette;
    uint8_t multisampleCount;
    uint8_t multisampleQuality;
};

// Software storage format codes of GraphOriginal::formatCode.
constexpr int32_t kMemoryFormat16 = 51;
constexpr int32_t kMemoryFormat16Alpha = 52;
constexpr int32_t kMemoryFormat32 = 53;
constexpr int32_t kMemoryFormat32Alpha = 54;

// Levels of a full mip chain of a width x height image, down to 1 x 1.
int FullMipChainLength(int width, int height);

// Fills desc for a graph of the given size. hardware says whether a device is
// in use; screenBits is the screen's colour depth; mipCount -1 means none given.
void MakeGraphFormatDesc(GraphFormatDesc *desc, const GraphCreateParams &params, int width, int height, int hasAlpha,
                         int isPalette, int want4BitPalette, int compressionKind, int mipCount, int hardware,
                         int screenBits);

// The layer's texture-format code 0..48 of a description.
int GetGraphTextureFormat(const GraphFormatDesc *desc);

struct ColorFormat;
// The colour layout of a texture-format code (none above 48).
const ColorFormat *GetTextureColorFormat(const GraphFormatDesc *desc);
// The layout of a plain 16- or 32-bit texture (codes 6 to 11).
const ColorFormat *GetColorFormatForBits(int alpha, int alphaTest, int bits32);
// One of the five standard screen layouts (0 to 4), or none.
const ColorFormat *GetStandardColorFormat(int number);
