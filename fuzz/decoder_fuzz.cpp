// One image loader over arbitrary bytes (the loader is chosen at build time).
// An accepted image must hold every byte its size describes: the ends of its
// rows are read, so the sanitizers see any block that is too small.
#include <cstddef>
#include <cstdint>

#include "rezov/base/log.h"
#include "rezov/file/memory_stream.h"
#include "rezov/image/image_decoders.h"
#include "rezov/image/image_load.h"

namespace {

volatile uint64_t sink;

// Reads the first and last byte of every row (of the whole block for block
// images): enough to find a block too small, cheap for huge sparse images.
void TouchAll(const BaseImage &image) {
    uint64_t sum = 0;
    if (image.format.blockKind != 0) {
        int64_t bytes = GetBaseImageDataSize(&image) * (image.imageCount == 6 ? 6 : 1);
        sum = bytes > 0 ? image.pixels[0] + image.pixels[bytes - 1] : 0;
    } else if (static_cast<int64_t>(image.pitch) * image.height <= (64 << 20)) {
        // Larger blocks come from RLE headers over tiny inputs; touching a page
        // per row of them would take most of the run.
        int64_t rowBytes = static_cast<int64_t>(image.width) * image.format.bytesPerPixel;
        for (int y = 0; y < image.height && rowBytes > 0; y++) {
            const uint8_t *row = image.pixels + static_cast<int64_t>(y) * image.pitch;
            sum += row[0] + row[rowBytes - 1];
        }
    }
    sink = sum;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    SetLogTestPlay(0); // no Log.txt from the libraries' messages
    SetLogOutputFromSetting();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BaseImage image{};
#ifdef VESK_FUZZ_PIPELINE
    // The whole chain with every post-processing step.
    ImageLoadContext ctx;
    InitImageLoadContext(&ctx);
    ctx.premultiplyAlpha = size % 2;
    ctx.transColorMode = 1;
    ctx.transColor = 0xFF00FF;
    ctx.decompressBlocks = size % 3 == 0;
    if (LoadBaseImageWithContext(&ctx, nullptr, data, static_cast<int64_t>(size), 1, 0, 1, 0, &image, nullptr,
                                 nullptr) == 0) {
        TouchAll(image);
        ReleaseBaseImage(&image);
    }
#else
    MemoryStream *memory = CreateMemoryStream(data, size);
    LoaderStream stream{*GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(memory)};
    if (VESK_FUZZ_LOADER(&stream, &image, 0) == 0) {
        TouchAll(image);
        ReleaseBaseImage(&image);
    }
    DeleteMemoryStream(memory);
#endif
    return 0;
}
