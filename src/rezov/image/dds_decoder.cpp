// DirectDraw surface files: Direct3D format codes, DXT1-DXT5 and BC7 blocks,
// mask layouts, mip levels and cube maps.
#include <algorithm>
#include <bit>
#include <cstring>

#include "rezov/image/decoder_support.h"
#include "rezov/image/image_decoders.h"

using namespace decoder_support;

namespace {

constexpr size_t kHeaderBytes = 124;
constexpr size_t kExtendedHeaderBytes = 20;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagMipCount = 0x20000;
// Both bits must be set before the header's mip count is used.
constexpr uint32_t kCapsMipMaps = 0x400008;
constexpr uint32_t kCaps2CubeMap = 0x200;
// All six face bits must be set along with the cube-map bit; otherwise the file is read as a
// single image.
constexpr uint32_t kCaps2AllFaces = 0xFC00;

// A Direct3D format code and its layout: masks (bits per pixel) or channels (bits per channel).
struct D3dFormat {
    uint32_t code;
    uint8_t isFloat;
    uint8_t channels;
    uint8_t bits;
    uint32_t red, green, blue, alpha;
};

// Rows with channels 0 and isFloat 0 are mask layouts whose bits field means bits per pixel; the
// others are channel layouts with bits per channel.
constexpr D3dFormat D3dFormatTable[] = {
    {20, 0, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {21, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {22, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {23, 0, 0, 16, 0xF800, 0x7E0, 0x1F, 0},
    {24, 0, 0, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {25, 0, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {26, 0, 0, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {27, 0, 0, 8, 0xE0, 0x1C, 0x3, 0},
    {29, 0, 0, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {30, 0, 0, 16, 0xF00, 0xF0, 0xF, 0},
    {31, 0, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {32, 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {33, 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {34, 0, 2, 16, 0, 0, 0, 0},
    {35, 0, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {36, 0, 4, 16, 0, 0, 0, 0},
    {81, 0, 1, 16, 0, 0, 0, 0},
    {111, 1, 1, 16, 0, 0, 0, 0},
    {112, 1, 2, 16, 0, 0, 0, 0},
    {113, 1, 4, 16, 0, 0, 0, 0},
    {114, 1, 1, 32, 0, 0, 0, 0},
    {115, 1, 2, 32, 0, 0, 0, 0},
    {116, 1, 4, 32, 0, 0, 0, 0},
    {0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0},
};

uint32_t FourCC(const char *text) {
    // Packs four characters with the first in the low byte, matching how the code is read
    // little-endian from the header.
    return static_cast<uint32_t>(text[0]) | text[1] << 8 | text[2] << 16 | static_cast<uint32_t>(text[3]) << 24;
}

const D3dFormat *FindD3dFormat(uint32_t code) {
    for (const D3dFormat &row : D3dFormatTable) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

bool ValidMaskBits(int bits) {
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

} // namespace

int DecodeDdsImage(const uint8_t *data, size_t size, BaseImage *image, int infoOnly) {
    ByteReader in(data, size);
    const uint8_t *magic = in.Take(4);
    if (magic == nullptr || std::memcmp(magic, "DDS", 3) != 0) {
        return -1;
    }
    // Only the fixed header is defined; a larger size field's extra bytes are skipped.
    const uint8_t *h = in.Take(kHeaderBytes);
    if (h == nullptr) {
        return -1;
    }
    uint32_t headerSize = U32LE(h);
    // A header size above 124 skips the extra bytes; a smaller one is still read as 124 bytes.
    if (headerSize > kHeaderBytes && !in.Skip(headerSize - kHeaderBytes)) {
        return -1;
    }
    const uint32_t flags = U32LE(h + 4);
    const uint32_t height = U32LE(h + 8);
    const uint32_t width = U32LE(h + 12);
    const uint32_t headerPitch = U32LE(h + 16);
    const uint32_t headerMips = U32LE(h + 24);
    const uint32_t pixelFlags = U32LE(h + 76);
    const uint32_t fourCC = U32LE(h + 80);
    const uint32_t bitCount = U32LE(h + 84);
    const uint32_t red = U32LE(h + 88), green = U32LE(h + 92), blue = U32LE(h + 96), alpha = U32LE(h + 100);
    const uint32_t caps = U32LE(h + 104), caps2 = U32LE(h + 108);
    // The limit keeps both sizes within the int32_t fields of the image record.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        return -1;
    }

    ColorFormat &format = image->format;
    int blockKind = 0;
    bool known = false;
    // The table is consulted only when the FourCC flag is the sole pixel flag.
    const D3dFormat *row = pixelFlags == kPixelFourCC ? FindD3dFormat(fourCC) : nullptr;
    if (row != nullptr) {
        if (row->channels == 0 && !row->isFloat) {
            SetColorFormatFromMasks(&format, row->bits, row->red, row->green, row->blue, row->alpha, 0, 0, 0);
        } else {
            SetColorFormatFromMasks(&format, 0, 0, 0, 0, 0, row->channels, row->bits, row->isFloat);
        }
        known = true;
    } else if ((pixelFlags & kPixelFourCC) != 0) {
        if (fourCC == FourCC("DX10")) {
            const uint8_t *extended = in.Take(kExtendedHeaderBytes);
            if (extended == nullptr) {
                return -1;
            }
            uint32_t dxgi = U32LE(extended);
            // DXGI code 98 becomes block kind 6 (BC7) and 99 becomes kind 7 (BC7 sRGB); any other
            // code leaves the format unknown.
            blockKind = dxgi == 98 ? 6 : dxgi == 99 ? 7 : 0;
        } else if (fourCC == FourCC("DXT1")) {
            blockKind = 1;
        } else if (fourCC == FourCC("DXT2") || fourCC == FourCC("DXT3") || fourCC == FourCC("DXT4") ||
                   fourCC == FourCC("DXT5")) {
            // The FourCC's last character is the digit, so DXT3 gives kind 3.
            blockKind = static_cast<int>((fourCC >> 24) - '0');
        }
        known = blockKind != 0;
    }
    if (!known) {
        if ((pixelFlags & kPixelRgb) == 0) {
            return -1;
        }
        if (bitCount == 8 && red == 0xFF) {
            // A red mask alone at 8 bits is one 8-bit channel, and red 0xFF00 with green 0xFF at
            // 16 bits is two 8-bit channels; other counts use the four masks as given.
            SetColorFormatFromMasks(&format, 0, 0, 0, 0, 0, 1, 8, 0);
        } else if (bitCount == 16 && red == 0xFF00 && green == 0xFF) {
            SetColorFormatFromMasks(&format, 0, 0, 0, 0, 0, 2, 8, 0);
        } else if (ValidMaskBits(static_cast<int>(bitCount))) {
            SetColorFormatFromMasks(&format, static_cast<int>(bitCount), red, green, blue, alpha, 0, 0, 0);
        } else {
            return -1;
        }
    }

    // A full mip chain has log2(max(w, h)) + 1 levels; more are not read.
    uint32_t mips = 0;
    if ((flags & kFlagMipCount) != 0 && (caps & kCapsMipMaps) == kCapsMipMaps) {
        // For 256 x 64, bit_width(256) is 9 levels, and a header claiming 12 is cut to 9; without
        // both mip flags, mips stays 0, meaning one level.
        uint32_t full = static_cast<uint32_t>(std::bit_width(std::max(width, height)));
        mips = std::min(headerMips, full);
    }
    const bool cube = (caps2 & kCaps2CubeMap) != 0 && (caps2 & kCaps2AllFaces) == kCaps2AllFaces;
    const uint64_t images = cube ? 6 : 1;
    image->width = static_cast<int32_t>(width);
    image->height = static_cast<int32_t>(height);
    image->mipCount = static_cast<int32_t>(mips);
    image->imageCount = cube ? 6 : 0;

    if (blockKind != 0) {
        SetColorFormatARGB8(&format);
        format.blockKind = static_cast<uint8_t>(blockKind);
        // DXT1 stores 8 bytes per 16 pixels, which is 4 bits each; the other kinds store 16 bytes,
        // which is 8 bits each.
        format.bitsPerPixel = blockKind == 1 ? 4 : 8;
        image->pitch = 0;
        if (infoOnly) {
            return 0;
        }
        int64_t face = GetBlockImageFaceSize(blockKind, image->width, image->height, image->mipCount);
        uint64_t total = 0;
        PixelBlock block;
        // The data for every face at every level must lie within what remains of the file.
        if (face <= 0 || !BlockSize(static_cast<uint64_t>(face), images, 1, &total) || total > in.Remaining() ||
            !block.Allocate(total)) {
            return -1;
        }
        // Kinds 6 and 7 stay compressed, because DecompressBaseImage expands only kinds 1-5.
        in.Read(block.Get(), total);
        image->pixels = block.Release();
        return 0;
    }

    const uint64_t bytes = format.bytesPerPixel;
    uint64_t rowBytes = 0;
    if (bytes == 0 || !BlockSize(width, bytes, 1, &rowBytes)) {
        return -1;
    }
    // Mip levels are stored tightly packed, so their rows are width x bytes apart.
    uint64_t pitch = (flags & kFlagPitch) != 0 && mips < 2 ? headerPitch : rowBytes;
    uint64_t firstLevel = 0;
    // firstLevel is pitch x height x face count, so it covers every face of the first level.
    if (pitch < rowBytes || !BlockSize(pitch, height, images, &firstLevel)) {
        return -1;
    }
    image->pitch = static_cast<int32_t>(pitch);
    if (infoOnly) {
        return 0;
    }
    if (mips < 2) {
        PixelBlock block;
        if (firstLevel > in.Remaining() || !block.Allocate(firstLevel)) {
            return -1;
        }
        in.Read(block.Get(), firstLevel);
        image->pixels = block.Release();
        return 0;
    }
    // Levels in file order as far as the file holds them.
    uint64_t total = 0;
    uint32_t levels = 0;
    uint64_t w = width, h2 = height;
    for (uint32_t level = 0; level < mips; level++) {
        // Each level counts all faces; 8 x 4 pixels of 4 bytes over three levels give 128, 32 and
        // 8 bytes.
        uint64_t levelBytes = w * h2 * bytes * images;
        // Stops at the first level the file cannot hold completely, so a truncated chain keeps its
        // whole leading levels.
        if (levelBytes > in.Remaining() - total) {
            break;
        }
        total += levelBytes;
        levels++;
        // Halving stops at 1, so 8 x 2 goes to 4 x 1 and then 2 x 1.
        w = std::max<uint64_t>(w / 2, 1);
        h2 = std::max<uint64_t>(h2 / 2, 1);
    }
    if (levels == 0) {
        return -1;
    }
    // mipCount is lowered to the levels actually present before GetBaseImageDataSize counts them.
    image->mipCount = static_cast<int32_t>(levels);
    // The image code counts at least 8 bytes per small level; the block covers that too.
    int64_t counted = GetBaseImageDataSize(image);
    uint64_t blockBytes = std::max<uint64_t>(total, counted > 0 ? static_cast<uint64_t>(counted) * images : 0);
    PixelBlock block;
    // The second argument is set exactly when the block is larger than the bytes read into it.
    if (!block.Allocate(blockBytes, blockBytes > total)) {
        return -1;
    }
    in.Read(block.Get(), total);
    image->pixels = block.Release();
    return 0;
}

int LoadDdsImage(LoaderStream *stream, BaseImage *image, int infoOnly) {
    return DecodeWholeStream(stream, image, infoOnly, DecodeDdsImage);
}
