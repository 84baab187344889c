// Images in system memory and the pixel layouts that describe them.
//
// The image area (rezov/image) holds the layer's image records, pixel
// conversion between layouts, in-place image operations, block-compressed and
// video-frame expansion, the image loaders and writers. It may call the
// runtime base (rezov/base), the file layer (rezov/file), the C++ standard
// library and the image codec libraries; never the graphics core, the
// renderers or anything above them.
#pragma once

#include <cstdint>
#include <source_location>

// How one pixel is stored. A mask layout stores each pixel as a little-endian
// integer of bytesPerPixel bytes whose fields are (pixel & mask) >> shift; a
// channel layout stores 1-4 channels of 8, 16 or 32 bits in the order red,
// green, blue, alpha. Block kinds 1-7 store 4 x 4 blocks that no other field
// describes.
struct ColorFormat {
    uint8_t blockKind;     // 0 plain; 1-5 DXT1-DXT5; 6 BC7; 7 BC7 sRGB
    uint8_t channelCount;  // 0 for a mask layout
    uint8_t channelBits;   // 8, 16 or 32
    uint8_t floatChannels; // 1: half (16 bits) or single (32 bits) floats
    uint8_t bytesPerPixel;
    uint8_t bitsPerPixel; // 8, 16, 24 or 32 for mask layouts (4 as a conversion target); 0 for channel layouts
    uint8_t spareShift, spareBits;
    uint8_t redBits, greenBits, blueBits, alphaBits;
    uint8_t redShift, greenShift, blueShift, alphaShift;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t spareMask; // bits no field covers; packing sets them
    int32_t paletteMaxIndex;
    uint32_t palette[256]; // 0xAARRGGBB, i.e. the bytes blue, green, red, alpha
};

// An image in memory. Rows run top to bottom, pitch bytes apart. A cube map
// (imageCount 6) holds its six faces one after another, each with its mip
// levels from the largest down.
struct BaseImage {
    ColorFormat format;
    int32_t width, height;
    int32_t pitch;
    uint8_t *pixels;    // owned, from MemAlloc
    int32_t mipCount;   // 0 and 1 both mean one level
    int32_t imageCount; // 0 for one image, 6 for a cube map
};

struct FloatColor {
    float red, green, blue, alpha;
};

FloatColor MakeFloatColor(float red, float green, float blue, float alpha);

// Fixed layouts; each returns 0.
int SetColorFormatXRGB8(ColorFormat *format);
int SetColorFormatARGB8(ColorFormat *format);
int SetColorFormatABGR8(ColorFormat *format);
int SetColorFormatBGR8Packed(ColorFormat *format); // 24 bits, red in the first byte
int SetColorFormatRGB8(ColorFormat *format);       // 24 bits, blue in the first byte
int SetColorFormatX1R5G5B5(ColorFormat *format);
int SetColorFormatR5G6B5(ColorFormat *format);
int SetColorFormatIndexed8(ColorFormat *format);            // palette untouched
int SetColorFormatGray8(ColorFormat *format);               // grey ramp palette
int SetColorFormatPalette8(ColorFormat *format, int alpha); // 3-3-2 colour-cube palette
int SetColorFormatFloat4(ColorFormat *format);              // four 32-bit float channels

// A mask layout from the four masks, or a channel layout when channelCount and
// channelBits are both non-zero. Clears the record first; returns 0.
int SetColorFormatFromMasks(ColorFormat *format, int bitsPerPixel, uint32_t redMask, uint32_t greenMask,
                            uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelBits,
                            int floatChannels);
int FixColorFormatSpareMask(ColorFormat *format);

// One colour (0..255 each) as a pixel value of the layout; palette layouts give
// the index of the nearest palette entry.
uint32_t ColorFormatPack(const ColorFormat *format, int red, int green, int blue, int alpha);
// A pixel value back to 0..255 per channel; null outputs are skipped. A layout
// without alpha gives alpha 0.
int ColorFormatUnpack(const ColorFormat *format, uint32_t pixel, int *red, int *green, int *blue, int *alpha);

// Allocators: set the layout, the size and pitch (rows padded to 4 bytes), and
// allocate an uncleared block; nothing held before is released. 0, or -1 when
// the size is invalid or memory is short (pixels then null).
int CreateBaseImageARGB8(int width, int height, BaseImage *image,
                         std::source_location where = std::source_location::current());
int CreateBaseImageXRGB8(int width, int height, BaseImage *image,
                         std::source_location where = std::source_location::current());
int CreateBaseImageRGB8(int width, int height, BaseImage *image,
                        std::source_location where = std::source_location::current());
int CreateBaseImagePalette8(int width, int height, BaseImage *image,
                            std::source_location where = std::source_location::current());
int CreateBaseImageWithFormat(int width, int height, const ColorFormat *format, BaseImage *image,
                              std::source_location where = std::source_location::current());
int CreateBaseImageFloat4x4(BaseImage *image, std::source_location where = std::source_location::current());

// Bytes of one image's (one face's) pixel data with all its mip levels; block
// images count whole blocks per level as the loaders store them. -1 for an
// unknown block kind.
int64_t GetBaseImageDataSize(const BaseImage *image);
// Bytes of one face of a block image: whole 4 x 4 blocks per level, the first
// level rounded up to whole blocks and each further one halved (not below 1).
int64_t GetBlockImageFaceSize(int blockKind, int width, int height, int mipCount);

// Releases the pixel block and clears the record; returns 0.
int ReleaseBaseImage(BaseImage *image);
int ReleaseBaseImageEntry(BaseImage *image);

// Fills every pixel with the packed colour (one byte per pixel: red itself).
int FillBaseImage(BaseImage *image, int red, int green, int blue, int alpha);
// Single pixels; a block image is expanded first. -1 outside the image.
int SetBaseImagePixel(BaseImage *image, int x, int y, int red, int green, int blue, int alpha);
int GetBaseImagePixel(BaseImage *image, int x, int y, int *red, int *green, int *blue, int *alpha);
// The largest byte of a one-byte-per-pixel image; -1 for other layouts.
int GetPaletteMaxIndex(const BaseImage *image);

// What GetScreenColor needs to know of the screen: whether drawing goes
// through a hardware back end, and the software screen's colour bits. The
// graphics core keeps these current; the defaults are software, 32 bits.
void SetScreenColorMode(int hardware, int colourBits);
// The colour value the drawing calls take, and its inverse.
uint32_t GetScreenColor(int red, int green, int blue);
int GetScreenColorRGB(uint32_t colour, int *red, int *green, int *blue);
