// The image-load pipeline: image files and images in memory into BaseImage
// records (or DIBs) through the ordered chain of format loaders, with the
// load options, the "_a" alpha companion file, the DIB conversions and the
// start and end of the base-image system with its shared tables.
#pragma once

#include <cstdint>

#include "platform/dib_section.h"
#include "rezov/file/stream_table.h"
#include "rezov/image/base_image.h"
#include "rezov/image/loader_stream.h"

constexpr int kMaxUserImageLoaders = 10;
constexpr size_t kAlphaFileNameBytes = 3072;

// The settings of one load.
struct ImageLoadContext {
    ImageLoaderFunc loaders[kMaxUserImageLoaders]; // user loaders, asked first
    int32_t loaderCount;
    int32_t infoOnly; // layout and size only, no post-processing
    StreamFunctionTable streamTable;
    StreamAccessFunctions fileStream;
    StreamAccessFunctions memStream; // what the loaders read through
    int32_t premultiplyAlpha;
    int32_t decompressBlocks;
    int32_t transColorMode; // 1 clears the transparent colour
    uint32_t transColor;    // 0x00RRGGBB
};

// Layer-wide load settings, copied into every context.
extern ImageLoaderFunc UserImageLoaders[kMaxUserImageLoaders];
extern int UserImageLoaderCount;
extern int ImagingComponentFirst;
extern int ImagePremultiplyAlpha;
extern int ImageDecompressBlocks;
extern int ImageTransColorMode;
extern uint32_t ImageTransColor;

// Tables filled by InitBaseImageSystem.
extern uint8_t ClampTable[1280];        // index i + 512 for i in -512..767: i clamped to 0..255
extern int32_t YuvToRgbTables[5][256];  // V to red, U to green, V to green, U to blue, Y; 2^14 fixed point
extern uint8_t AlphaMulTable[256][256]; // [a][b] = a x b / 255
extern uint8_t AlphaDivTable[256][256]; // [a][b] = min(255, a x 255 / b), 0 for b 0

int InitImageLoadContext(ImageLoadContext *ctx);

// Loads from path (UTF-16) or, with fromMemory, from memImage/memSize. With
// dibOutput a new DIB header and pixel block go to outDibHeader and
// outDibBits (both MemAlloc blocks of the caller), else the image goes to
// outImage. mirror 1 mirrors left-right; keepTransColor keeps the
// transparent colour. 0 or -1.
int LoadBaseImageWithContext(ImageLoadContext *ctx, const char16_t *path, const void *memImage, int64_t memSize,
                             int fromMemory, int dibOutput, int mirror, int keepTransColor, BaseImage *outImage,
                             BitmapInfo **outDibHeader, void **outDibBits);
int LoadBaseImage(const char16_t *path, const void *memImage, int64_t memSize, int fromMemory, int dibOutput,
                  BaseImage *outImage, BitmapInfo **outDibHeader, void **outDibBits);
// The colour image and its alpha companion (the "_a" file, or alphaMemImage
// with alphaFromMemory 1). -1 when the colour image failed, 0 with the alpha
// image, 1 without it.
int LoadImageWithAlphaFile(ImageLoadContext *ctx, const char16_t *path, const void *memImage, int64_t memSize,
                           int fromMemory, const void *alphaMemImage, int64_t alphaMemSize, int alphaFromMemory,
                           BaseImage *outImage, BaseImage *outAlphaImage, int mirror, int keepTransColor);
// path with "_a" before the extension of its file name (appended when the
// name has none), into out of kAlphaFileNameBytes bytes. Returns 0.
int MakeAlphaFileName(const char16_t *path, char16_t *out);
// Asks the user loaders, then the built-in loaders; 0 when one accepted.
int TryImageLoaders(ImageLoadContext *ctx, LoaderStream *stream, BaseImage *outImage);

// Mirrors left-right; -1 for an image of zero width or height.
int MirrorBaseImage(BaseImage *image);
// The first pixel as 0xAARRGGBB, each field moved to the top of its byte.
uint32_t GetTopLeftPixelColor(const BaseImage *image);

// A DIB section holding the image of the header and bits, or null.
DibSection *CreateDIBGraph(const BitmapInfo *header, const void *bits);
DibSection *CreateDIBFromImageFile(const char16_t *path);
DibSection *CreateDIBFromImageFileEntry(const char16_t *path);
// 1 (outImage owns a new block) or -1.
int ConvertDIBToBaseImage(const BitmapInfo *header, const void *bits, BaseImage *outImage);
// 1 (a new block in outBits), 0 (outBits is the image's own block) or -1.
int ConvertBaseImageToDIB(const BaseImage *image, BitmapInfo *outHeader, void **outBits);

// 0, or -1 when already started / not started.
int InitBaseImageSystem();
int TerminateBaseImageSystem();
int InitImagingComponent();
int TerminateImagingComponent();
