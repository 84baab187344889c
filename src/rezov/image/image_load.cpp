/*
 * Loads an image from a file path or a memory buffer and hands back either a BaseImage or a DIB
 * header with its bits. The whole input is read into one block, wrapped in a memory stream, and
 * offered first to the user loaders and then to the built-in table and the imaging-component list,
 * in an order set by ImagingComponentFirst. Each attempt starts from a rewound stream and a zeroed
 * image. A loaded image is then mirrored, decompressed, premultiplied or keyed by its transparent
 * colour, as the context says. InitImageLoadContext copies the global settings into a context, and
 * InitBaseImageSystem fills the shared lookup tables once, guarded by a started flag.
 */
#include "rezov/image/image_load.h"

#include <cstring>
#include <initializer_list>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/file/memory_stream.h"
#include "rezov/image/block_compress.h"
#include "rezov/image/decoder_support.h"
#include "rezov/image/image_decoders.h"
#include "rezov/image/image_ops.h"
#include "rezov/image/pixel_convert.h"
#include "rezov/image/pixel_io.h"

using namespace decoder_support;

// Registered loaders are tried before any built-in one. Only the first UserImageLoaderCount
// entries, clamped to 0..kMaxUserImageLoaders, are copied into a context.
ImageLoaderFunc UserImageLoaders[kMaxUserImageLoaders] = {};
int UserImageLoaderCount = 0;
// When nonzero, the built-in table is asked before the imaging-component list;
// InitImagingComponent sets it to 1.
int ImagingComponentFirst = 0;
// These defaults are copied into each context by InitImageLoadContext, so changing them affects
// only contexts initialised afterwards.
int ImagePremultiplyAlpha = 0;
int ImageDecompressBlocks = 0;
int ImageTransColorMode = 0;
uint32_t ImageTransColor = 0;

// Indexed by value + 512 to clamp -512..767 into 0..255: -3 reads entry 509 as 0, and 300 reads
// entry 812 as 255.
uint8_t ClampTable[1280];
int32_t YuvToRgbTables[5][256];
// AlphaMulTable[a][b] is a*b/255 truncated, e.g. [128][255] = 128. AlphaDivTable[a][b] is a*255/b
// capped at 255, and 0 when b is 0, e.g. [64][128] = 127.
uint8_t AlphaMulTable[256][256];
uint8_t AlphaDivTable[256][256];

const ImageLoaderFunc ImageLoaderTable[] = {
    LoadBmpImage, LoadJpegImage, LoadPngImage,  LoadPngImageWithLibpng, LoadTgaImage,
    LoadDdsImage, LoadTiffImage, LoadBgraImage, LoadDbimImage,          nullptr,
};
const ImageLoaderFunc ImagingComponentLoaderTable[] = {LoadImageWithImagingComponent, nullptr};

namespace {

bool baseImageSystemStarted = false;

// Only this exact layout is keyed in place; any other format is first redrawn into a new ARGB8
// image.
bool IsExactArgb8(const ColorFormat &f) {
    return f.blockKind == 0 && f.channelCount == 0 && f.floatChannels == 0 && f.bytesPerPixel == 4 &&
           f.bitsPerPixel == 32 && f.spareMask == 0 && f.alphaMask == 0xFF000000 && f.redMask == 0xFF0000 &&
           f.greenMask == 0xFF00 && f.blueMask == 0xFF;
}

// Returns 0 without work when the image is not block-compressed, so callers can call it
// unconditionally.
int DecompressIfBlocks(BaseImage *image) {
    return image->format.blockKind != 0 ? DecompressBaseImage(image, 1) : 0;
}

// Makes the image 32-bit ARGB and clears every pixel of the transparent colour.
int ClearTransparentColour(BaseImage *image, uint32_t transColor) {
    if (DecompressIfBlocks(image) < 0) {
        return -1;
    }
    if (!IsExactArgb8(image->format)) {
        BaseImage argb{};
        if (CreateBaseImageARGB8(image->width, image->height, &argb) < 0) {
            return -1;
        }
        if (BltBaseImage(image, &argb) < 0) {
            ReleaseBaseImage(&argb);
            return -1;
        }
        // The original is released only after the blit succeeded, so on failure the caller still
        // holds a valid image.
        ReleaseBaseImage(image);
        *image = argb;
    }
    // Pixels are compared with full alpha forced on: transColor 0x00FF00FF matches 0xFFFF00FF.
    // Each match becomes 0, which is transparent black.
    const uint32_t key = transColor | 0xFF000000;
    for (int y = 0; y < image->height; y++) {
        uint8_t *row = image->pixels + static_cast<ptrdiff_t>(y) * image->pitch;
        for (int x = 0; x < image->width; x++) {
            if (pixel_io::Load32(row + x * 4) == key) {
                pixel_io::Store32(row + x * 4, 0);
            }
        }
    }
    return 0;
}

int PostProcess(ImageLoadContext *ctx, BaseImage *image, int mirror, int keepTransColor) {
    // MirrorBaseImage rejects block formats, so decompression has to come before mirroring.
    if (mirror == 1 && (DecompressIfBlocks(image) < 0 || MirrorBaseImage(image) < 0)) {
        return -1;
    }
    if (ctx->decompressBlocks && DecompressIfBlocks(image) < 0) {
        return -1;
    }
    if (!ctx->premultiplyAlpha) {
        return 0;
    }
    // An image without alpha bits in transparent-colour mode 1 is keyed instead of premultiplied,
    // unless the caller asked to keep that colour.
    if (image->format.alphaBits == 0 && ctx->transColorMode == 1 && !keepTransColor) {
        return ClearTransparentColour(image, ctx->transColor);
    }
    return PremultiplyBaseImageAlpha(image);
}

// The whole file in one block from the context's stream table.
bool ReadWholeFile(ImageLoadContext *ctx, const char16_t *path, PixelBlock *file, int64_t *size) {
    StreamHandle stream = ctx->streamTable.open(path, 0, 1, 0);
    if (stream == 0) {
        return false;
    }
    // Origin 2 and then 0 moves to the end to learn the size and back to the start. The stream is
    // closed on every path after a successful open, and a short read fails the whole load.
    ctx->streamTable.seek(stream, 0, 2);
    *size = ctx->streamTable.tell(stream);
    ctx->streamTable.seek(stream, 0, 0);
    bool ok = *size >= 0 && file->Allocate(static_cast<uint64_t>(*size)) &&
              ctx->streamTable.read(file->Get(), 1, static_cast<size_t>(*size), stream) == *size;
    ctx->streamTable.close(stream);
    return ok;
}

} // namespace

// A memory stream is used in place without a copy. Any other stream is read whole into copy, so
// data stays valid only while copy lives.
bool LoaderStreamBytes(LoaderStream *stream, PixelBlock *copy, const uint8_t **data, size_t *size) {
    if (MemoryStream *memory = LoaderMemoryStream(stream)) {
        *data = memory->data;
        *size = static_cast<size_t>(memory->size);
        return true;
    }
    LoaderSeek(stream, 0, 2);
    int64_t bytes = LoaderTell(stream);
    LoaderSeek(stream, 0, 0);
    if (bytes < 0 || !copy->Allocate(static_cast<uint64_t>(bytes)) || LoaderRead(stream, copy->Get(), bytes) != bytes) {
        return false;
    }
    *data = copy->Get();
    *size = static_cast<size_t>(bytes);
    return true;
}

int DecodeWholeStream(LoaderStream *stream, BaseImage *image, int infoOnly,
                      int (*decode)(const uint8_t *data, size_t size, BaseImage *image, int infoOnly)) {
    PixelBlock copy;
    const uint8_t *data = nullptr;
    size_t size = 0;
    if (!LoaderStreamBytes(stream, &copy, &data, &size)) {
        return -1;
    }
    // The image is zeroed before the decoder runs and again on any nonzero result, so a failure
    // leaves no partial fields.
    std::memset(image, 0, sizeof(*image));
    if (decode(data, size, image, infoOnly) != 0) {
        std::memset(image, 0, sizeof(*image));
        return -1;
    }
    return 0;
}

int InitImageLoadContext(ImageLoadContext *ctx) {
    // A negative count becomes 0 and a larger one is capped at the slot count, so the memcpy never
    // reads past UserImageLoaders.
    int count = UserImageLoaderCount < 0                      ? 0
                : UserImageLoaderCount > kMaxUserImageLoaders ? kMaxUserImageLoaders
                                                              : UserImageLoaderCount;
    std::memset(ctx->loaders, 0, sizeof(ctx->loaders));
    std::memcpy(ctx->loaders, UserImageLoaders, sizeof(ImageLoaderFunc) * static_cast<size_t>(count));
    ctx->loaderCount = count;
    ctx->infoOnly = 0;
    ctx->streamTable = *GetStreamFunctionTable();
    ctx->fileStream = *GetFileStreamFunctions();
    ctx->memStream = *GetMemStreamFunctions();
    ctx->premultiplyAlpha = ImagePremultiplyAlpha;
    ctx->decompressBlocks = ImageDecompressBlocks;
    ctx->transColorMode = ImageTransColorMode;
    ctx->transColor = ImageTransColor;
    return 0;
}

int TryImageLoaders(ImageLoadContext *ctx, LoaderStream *stream, BaseImage *outImage) {
    // Each attempt rewinds the stream and clears the image, so a loader that read part of the data
    // or filled fields before failing does not affect the next loader.
    auto attempt = [&](ImageLoaderFunc loader) {
        LoaderSeek(stream, 0, 0);
        std::memset(outImage, 0, sizeof(*outImage));
        if (loader(stream, outImage, ctx->infoOnly) == 0) {
            return true;
        }
        std::memset(outImage, 0, sizeof(*outImage));
        return false;
    };
    // Empty user slots are skipped, and user loaders always run before either list.
    for (int i = 0; i < ctx->loaderCount && i < kMaxUserImageLoaders; i++) {
        if (ctx->loaders[i] != nullptr && attempt(ctx->loaders[i])) {
            return 0;
        }
    }
    // With ImagingComponentFirst set, the built-in table goes first and the imaging-component list
    // second; otherwise the order is reversed.
    const ImageLoaderFunc *first = ImagingComponentFirst ? ImageLoaderTable : ImagingComponentLoaderTable;
    const ImageLoaderFunc *second = ImagingComponentFirst ? ImagingComponentLoaderTable : ImageLoaderTable;
    for (const ImageLoaderFunc *list : {first, second}) {
        for (const ImageLoaderFunc *loader = list; *loader != nullptr; loader++) {
            if (attempt(*loader)) {
                return 0;
            }
        }
    }
    return -1;
}

int LoadBaseImageWithContext(ImageLoadContext *ctx, const char16_t *path, const void *memImage, int64_t memSize,
                             int fromMemory, int dibOutput, int mirror, int keepTransColor, BaseImage *outImage,
                             BitmapInfo **outDibHeader, void **outDibBits) {
    // file owns the bytes read from disk and is freed on return. For memory input the caller's
    // buffer is used as given.
    PixelBlock file;
    const void *bytes = memImage;
    int64_t size = memSize;
    if (!fromMemory) {
        if (path == nullptr || !ReadWholeFile(ctx, path, &file, &size)) {
            return -1;
        }
        bytes = file.Get();
    } else if (memImage == nullptr || memSize < 0) {
        return -1;
    }
    MemoryStream *memory = CreateMemoryStream(bytes, static_cast<uint64_t>(size));
    if (memory == nullptr) {
        return -1;
    }
    LoaderStream stream{ctx->memStream, reinterpret_cast<uintptr_t>(memory)};
    BaseImage image{};
    int found = TryImageLoaders(ctx, &stream, &image);
    // The stream is closed before the result is checked, so it is released on both success and
    // failure.
    ctx->memStream.close(stream.data);
    if (found != 0) {
        return -1;
    }
    // An info-only load returns the fields as loaded, without mirroring, decompression or
    // premultiplication.
    if (ctx->infoOnly) {
        *outImage = image;
        return 0;
    }
    if (PostProcess(ctx, &image, mirror, keepTransColor) < 0) {
        ReleaseBaseImage(&image);
        return -1;
    }
    if (!dibOutput) {
        *outImage = image;
        return 0;
    }
    auto *header = static_cast<BitmapInfo *>(MemAlloc(sizeof(BitmapInfo), __FILE__, __LINE__));
    void *bits = nullptr;
    // ConvertBaseImageToDIB rejects block formats, so block-compressed pixels are decompressed
    // first.
    int converted =
        header == nullptr || DecompressIfBlocks(&image) < 0 ? -1 : ConvertBaseImageToDIB(&image, header, &bits);
    if (converted < 0) {
        MemFree(header);
        ReleaseBaseImage(&image);
        return -1;
    }
    // Result 1 means the DIB bits are a fresh copy, so the image is released. Result 0 means the
    // bits are the image's own pixel block, which passes to the caller through outDibBits.
    if (converted == 1) {
        ReleaseBaseImage(&image);
    }
    *outDibHeader = header;
    *outDibBits = bits;
    return 0;
}

int LoadBaseImage(const char16_t *path, const void *memImage, int64_t memSize, int fromMemory, int dibOutput,
                  BaseImage *outImage, BitmapInfo **outDibHeader, void **outDibBits) {
    ImageLoadContext ctx;
    InitImageLoadContext(&ctx);
    // Uses a context built from the global settings, with mirror 0 and keepTransColor 0.
    return LoadBaseImageWithContext(&ctx, path, memImage, memSize, fromMemory, dibOutput, 0, 0, outImage, outDibHeader,
                                    outDibBits);
}

int LoadImageWithAlphaFile(ImageLoadContext *ctx, const char16_t *path, const void *memImage, int64_t memSize,
                           int fromMemory, const void *alphaMemImage, int64_t alphaMemSize, int alphaFromMemory,
                           BaseImage *outImage, BaseImage *outAlphaImage, int mirror, int keepTransColor) {
    if (LoadBaseImageWithContext(ctx, path, memImage, memSize, fromMemory, 0, mirror, keepTransColor, outImage, nullptr,
                                 nullptr) < 0) {
        return -1;
    }
    // Returns -1 only when the main image fails and 0 only when both images load. It returns 1
    // when the main image loaded but the alpha image did not: none was requested, there is no
    // path, alphaFromMemory is neither 0 nor 1, or the alpha load failed.
    if (outAlphaImage == nullptr) {
        return 1;
    }
    int loaded = -1;
    if (alphaFromMemory == 0) {
        if (path == nullptr) {
            return 1;
        }
        char16_t alphaPath[kAlphaFileNameBytes / sizeof(char16_t)];
        MakeAlphaFileName(path, alphaPath);
        // The alpha image takes the same mirror flag, so it stays aligned with the main image, and
        // keepTransColor is 0 for it.
        loaded = LoadBaseImageWithContext(ctx, alphaPath, nullptr, 0, 0, 0, mirror, 0, outAlphaImage, nullptr, nullptr);
    } else if (alphaFromMemory == 1) {
        loaded = LoadBaseImageWithContext(ctx, nullptr, alphaMemImage, alphaMemSize, 1, 0, mirror, 0, outAlphaImage,
                                          nullptr, nullptr);
    }
    return loaded == 0 ? 0 : 1;
}

int MakeAlphaFileName(const char16_t *path, char16_t *out) {
    constexpr size_t kUnits = kAlphaFileNameBytes / sizeof(char16_t);
    size_t length = 0;
    size_t dot = SIZE_MAX;
    // Only the last dot after the last separator counts: img/pic.png gives img/pic_a.png, and
    // dir.v/pic gives dir.v/pic_a.
    for (; path[length] != 0; length++) {
        if (path[length] == u'/' || path[length] == u'\\') {
            dot = SIZE_MAX; // a dot in a folder name is no extension
        } else if (path[length] == u'.') {
            dot = length;
        }
    }
    size_t stem = dot == SIZE_MAX ? length : dot;
    size_t at = 0;
    // Characters beyond kUnits - 1 are dropped, which keeps room for the terminator written after
    // the loops.
    auto put = [&](char16_t c) {
        if (at + 1 < kUnits) {
            out[at++] = c;
        }
    };
    for (size_t i = 0; i < stem; i++) {
        put(path[i]);
    }
    put(u'_');
    put(u'a');
    for (size_t i = stem; i < length; i++) {
        put(path[i]);
    }
    out[at] = 0;
    return 0;
}

int MirrorBaseImage(BaseImage *image) {
    // Zero size or block compression returns -1, while a pixel size outside 1..4 bytes returns 0
    // and leaves the pixels untouched.
    if (image->width == 0 || image->height == 0 || image->format.blockKind != 0) {
        return -1;
    }
    const int bytes = image->format.bytesPerPixel;
    if (bytes < 1 || bytes > 4) {
        return 0;
    }
    for (int y = 0; y < image->height; y++) {
        uint8_t *row = image->pixels + static_cast<ptrdiff_t>(y) * image->pitch;
        // Pixels are swapped pairwise from both ends; with an odd width the middle pixel stays in
        // place.
        for (int x = 0; x < image->width / 2; x++) {
            uint8_t *left = row + x * bytes;
            uint8_t *right = row + (image->width - 1 - x) * bytes;
            uint8_t held[4];
            std::memcpy(held, left, static_cast<size_t>(bytes));
            std::memcpy(left, right, static_cast<size_t>(bytes));
            std::memcpy(right, held, static_cast<size_t>(bytes));
        }
    }
    return 0;
}

uint32_t GetTopLeftPixelColor(const BaseImage *image) {
    if (image->pixels == nullptr) {
        return 0;
    }
    const ColorFormat &f = image->format;
    int bytes = f.bytesPerPixel;
    // Only 2- to 4-byte pixels are read. Any other size gives pixel 0, so every channel comes out
    // 0.
    uint32_t pixel = bytes >= 2 && bytes <= 4 ? pixel_io::LoadPixel(image->pixels, bytes) : 0;
    // A field of the given width moved so that its top bit lands on bit topBit.
    auto place = [pixel](uint32_t mask, int shift, int width, int topBit) -> uint32_t {
        if (width == 0 || shift >= 32) {
            return 0;
        }
        uint64_t value = (pixel & mask) >> shift;
        // Shifts the field so that its top bit lands on topBit. For example, a 5-bit red at mask
        // 0x7C00, shift 10, holding 31 moves left by 23 + 1 - 5 = 19 to give 0xF80000. A field
        // wider than topBit + 1 bits is shifted right instead.
        int move = topBit + 1 - width;
        return static_cast<uint32_t>(move >= 0 ? value << move : value >> -move);
    };
    uint32_t colour = place(f.redMask, f.redShift, f.redBits, 23) | place(f.greenMask, f.greenShift, f.greenBits, 15) |
                      place(f.blueMask, f.blueShift, f.blueBits, 7);
    // Alpha is added only when the format has alpha bits; otherwise the top byte stays 0.
    if (f.alphaBits != 0) {
        colour |= place(f.alphaMask, f.alphaShift, f.alphaBits, 31);
    }
    return colour;
}

int InitBaseImageSystem() {
    // A second start is refused with -1 instead of rebuilding the tables.
    if (baseImageSystemStarted) {
        return -1;
    }
    InitImagingComponent();
    for (int i = -512; i < 768; i++) {
        ClampTable[i + 512] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
    }
    static constexpr int32_t kYuvSteps[5] = {26148, -6406, -13320, 33062, 19070};
    for (int t = 0; t < 5; t++) {
        // Each table starts at its step times -128 (times -16 for the last table) and adds the
        // step once per index, giving step * (v - 128) or step * (v - 16). In table 4, for
        // example, the entry at v = 16 is 0.
        int32_t value = kYuvSteps[t] * (t == 4 ? -16 : -128);
        for (int v = 0; v < 256; v++, value += kYuvSteps[t]) {
            YuvToRgbTables[t][v] = value;
        }
    }
    for (int a = 0; a < 256; a++) {
        for (int b = 0; b < 256; b++) {
            AlphaMulTable[a][b] = static_cast<uint8_t>(a * b / 255);
            int quotient = b == 0 ? 0 : a * 255 / b;
            AlphaDivTable[a][b] = static_cast<uint8_t>(quotient > 255 ? 255 : quotient);
        }
    }
    baseImageSystemStarted = true;
    return 0;
}

int TerminateBaseImageSystem() {
    // Stopping a system that was not started returns -1; a later InitBaseImageSystem rebuilds the
    // tables.
    if (!baseImageSystemStarted) {
        return -1;
    }
    TerminateImagingComponent();
    baseImageSystemStarted = false;
    return 0;
}

// There is no platform imaging component here: its factory stays absent, so
// its loader declines, and it is asked after the built-in loaders.
int InitImagingComponent() {
    // The log line is written once per process, even if the system is started again.
    static bool told = false;
    if (!told) {
        WriteLogUtf8("Imaging component: not available on this system; its loader declines every image\n");
        told = true;
    }
    ImagingComponentFirst = 1;
    return 0;
}

int TerminateImagingComponent() {
    return 0;
}

int LoadImageWithImagingComponent(LoaderStream *, BaseImage *, int) {
    return -1;
}
