// Converting a 640 x 480 image between the common layouts; reports bytes of
// source pixels per second.
#include <benchmark/benchmark.h>

#include <string>

#include "rezov/image/base_image.h"
#include "rezov/image/pixel_convert.h"

namespace {

// The values are the benchmark arguments and index `Name`'s table, so their order matters.
enum Kind { kXrgb, kArgb, kRgb565, kPalette };

// A negative result means the image could not be created, which `BM_Convert` checks.
int Create(Kind kind, int width, int height, BaseImage *image) {
    switch (kind) {
    case kXrgb:
        return CreateBaseImageXRGB8(width, height, image);
    case kArgb:
        return CreateBaseImageARGB8(width, height, image);
    case kRgb565: {
        ColorFormat f{};
        SetColorFormatR5G6B5(&f);
        return CreateBaseImageWithFormat(width, height, &f, image);
    }
    default:
        return CreateBaseImagePalette8(width, height, image);
    }
}

// A photo-like gradient with some noise, so that palette targets meet many colours.
void FillSource(BaseImage *image) {
    // The fixed seed makes the same image each run.
    uint32_t seed = 12345;
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
            // This is a linear congruential step, and its top four bits give a noise of 0 to 15.
            seed = seed * 1664525u + 1013904223u;
            int noise = static_cast<int>(seed >> 28);
            // Channels wrap at 256; for example, x = 300 with noise 5 gives red (305 & 0xFF) = 49,
            // and alpha runs from 128 to 143.
            SetBaseImagePixel(image, x, y, (x + noise) & 0xFF, (y + noise) & 0xFF, (x + y) & 0xFF, 0x80 + noise);
        }
    }
}

void BM_Convert(benchmark::State &state) {
    // The two arguments come from the pairs that `Pairs` registers.
    auto from = static_cast<Kind>(state.range(0));
    auto to = static_cast<Kind>(state.range(1));
    BaseImage src{}, dst{};
    if (Create(from, 640, 480, &src) < 0 || Create(to, 640, 480, &dst) < 0) {
        state.SkipWithError("allocation failed");
        return;
    }
    FillSource(&src);
    // The whole 640 x 480 image is converted.
    ImageRect rect{0, 0, 640, 480};
    for (auto _ : state) {
        int result = ConvertImagePixels(dst.pixels, dst.pitch, &dst.format, src.pixels, src.pitch, &src.format, nullptr,
                                        0, nullptr, &rect, 0, 0, 0, 0, 0, 0, 0);
        benchmark::DoNotOptimize(result);
        // ClobberMemory keeps the writes to `dst` from being dropped as unused.
        benchmark::ClobberMemory();
    }
    // Throughput is counted in source bytes; a source of 2 bytes per pixel counts 614,400 bytes
    // for each iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 640 * 480 * src.format.bytesPerPixel);
    ReleaseBaseImage(&src);
    ReleaseBaseImage(&dst);
}

const char *Name(Kind kind) {
    // The order must match `Kind`, since the Kind value is the index.
    static const char *const names[] = {"XRGB8888", "ARGB8888", "RGB565", "Palette8"};
    return names[kind];
}

void Pairs(benchmark::internal::Benchmark *b) {
    // Each of these twelve pairs becomes one benchmark instance.
    const int pairs[][2] = {
        {kXrgb, kArgb},    {kArgb, kXrgb},      {kXrgb, kXrgb},    {kXrgb, kRgb565},
        {kArgb, kRgb565},  {kRgb565, kXrgb},    {kRgb565, kArgb},  {kPalette, kXrgb},
        {kPalette, kArgb}, {kPalette, kRgb565}, {kXrgb, kPalette}, {kRgb565, kPalette},
    };
    for (const auto &pair : pairs) {
        b->Args({pair[0], pair[1]});
    }
    b->ArgNames({"from", "to"});
}

BENCHMARK(BM_Convert)->Apply(Pairs)->Unit(benchmark::kMicrosecond);

// Names the pairs in the output once, since arguments print as numbers.
[[maybe_unused]] const bool kNamesPrinted = [] {
    // The loop covers all four Kind values, 0 to 3.
    for (int k = 0; k < 4; k++) {
        benchmark::AddCustomContext("layout " + std::to_string(k), Name(static_cast<Kind>(k)));
    }
    return true;
}();

} // namespace
