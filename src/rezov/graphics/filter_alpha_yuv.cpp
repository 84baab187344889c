// The alpha conversions and the YUV decoding on the processor, and the kinds
// that exist only as device shaders (resampling, ambient occlusion, float
// colour scale): without a device they do nothing.
#include <algorithm>

#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/platform_dispatch.h"

namespace {

// 15-bit fixed point back to a byte.
int FromFixed15(int v) {
    // Values are clamped, then shifted. For example, 100 << 15 gives 100, any negative gives 0,
    // and anything above 255 << 15 gives 255.
    return v < 0 ? 0 : (v > (255 << 15) ? 255 : v >> 15);
}

// Source and output are read as 4-byte pixels on the same grid, one row at a time through each
// image's own pitch.
template <class Fn> int MapPixels(FilterRun *run, Fn fn) {
    if (BeginFilterImages(run, 1, -1, -1, nullptr) < 0) {
        return -1;
    }
    const BaseImage &in = run->source;
    BaseImage &out = run->output;
    for (int y = 0; y < in.height; ++y) {
        const uint8_t *s = in.pixels + static_cast<ptrdiff_t>(y) * in.pitch;
        uint8_t *d = out.pixels + static_cast<ptrdiff_t>(y) * out.pitch;
        for (int x = 0; x < in.width; ++x) {
            fn(s + x * 4, d + x * 4);
        }
    }
    return EndFilterImages(run);
}

} // namespace

int Filter_PremultipliedAlpha(FilterRun *run) {
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_PremultipliedAlpha(run);
    }
    return MapPixels(run, [](const uint8_t *s, uint8_t *d) {
        const int a = s[3];
        for (int c = 0; c < 3; ++c) {
            // Shifting by 8 divides by 256, so full alpha slightly darkens: 255 × 255 >> 8 is 254.
            d[c] = static_cast<uint8_t>((s[c] * a) >> 8);
        }
        // Alpha is copied unchanged.
        d[3] = s[3];
    });
}

int Filter_InterpolatedAlpha(FilterRun *run) {
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_InterpolatedAlpha(run);
    }
    return MapPixels(run, [](const uint8_t *s, uint8_t *d) {
        const int a = s[3];
        for (int c = 0; c < 3; ++c) {
            // This divides a colour back out of its alpha. Zero alpha gives 0, and the result is
            // capped at 255. For example, colour 64 at alpha 128 gives 64 × 255 / 128 = 127.
            d[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255, s[c] * 255 / a));
        }
        d[3] = s[3];
    });
}

int Filter_YuvToRgb(FilterRun *run, DxHandleValue chroma) {
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_YuvToRgb(run, chroma);
    }
    // Two filter codes read a frame whose right half carries alpha as a second luma picture.
    const bool alphaHalf = run->code == FilterY2uv2ToRgbRra || run->code == FilterY2uv1ToRgbRra;
    int sourceW = 0, sourceH = 0;
    if (GetGraphSize(run->passSource, &sourceW, &sourceH) < 0) {
        return -1;
    }
    IntRect whole = {0, 0, sourceW, sourceH};
    // Such a frame is accepted only when the rectangle is exactly its left half at full height.
    // The whole frame is then fetched so that the right half can be read.
    if (alphaHalf && (run->x1 != 0 || run->y1 != 0 || run->x2 != sourceW / 2 || run->y2 != sourceH)) {
        return -1;
    }
    if (BeginFilterImages(run, 1, -1, -1, alphaHalf ? &whole : nullptr) < 0) {
        return -1;
    }
    BaseImage uv{};
    if (ReadGraphRectToImage(chroma, &uv, nullptr) < 0) {
        DropFilterImages(run);
        return -1;
    }
    // The picture's size: the left half of an alpha-carrying frame.
    const int pictureW = alphaHalf ? sourceW / 2 : run->x2 - run->x1;
    const int pictureH = run->y2 - run->y1;
    int shiftX = -1, shiftY = -1;
    // The chroma image's size relative to the source picks the shift per axis. For a 1920 × 1080
    // source, 960 × 540 chroma gives shifts of 1 and 1, and 480 × 1080 gives 2 and 0. Any other
    // size leaves the shift at -1, and then no pixel is written.
    if (uv.width == sourceW && uv.height == sourceH) {
        shiftX = shiftY = 0;
    } else if (uv.width == sourceW / 2 && uv.height == sourceH / 2) {
        shiftX = shiftY = 1;
    } else if (uv.width == sourceW / 2 && uv.height == sourceH) {
        shiftX = 1, shiftY = 0;
    } else if (uv.width == sourceW && uv.height == sourceH / 2) {
        shiftX = 0, shiftY = 1;
    } else if (uv.width == sourceW / 4 && uv.height == sourceH) {
        shiftX = 2, shiftY = 0;
    }
    const BaseImage &in = run->source;
    BaseImage &out = run->output;
    if (shiftX >= 0) {
        const int chromaOffset = uv.width / 2;
        for (int y = 0; y < pictureH; ++y) {
            // Chroma rows and columns are clamped to the chroma image.
            const int cy = std::min((y + run->y1) >> shiftY, uv.height - 1);
            const uint8_t *luma = in.pixels + static_cast<ptrdiff_t>(y) * in.pitch;
            const uint8_t *uvRow = uv.pixels + static_cast<ptrdiff_t>(cy) * uv.pitch;
            uint8_t *d = out.pixels + static_cast<ptrdiff_t>(y) * out.pitch;
            for (int x = 0; x < pictureW; ++x) {
                const int cx = std::min((x + run->x1) >> shiftX, uv.width - 1);
                const int Y = luma[x * 4] << 15;
                // U is the chroma pixel's first byte and V its second.
                const int U = uvRow[cx * 4];
                const int V = uvRow[cx * 4 + 1];
                d[x * 4 + 0] = static_cast<uint8_t>(FromFixed15(Y + 58064 * U - 7432192));
                d[x * 4 + 1] = static_cast<uint8_t>(FromFixed15(Y + 4437504 - 11272 * U - 23396 * V));
                d[x * 4 + 2] = static_cast<uint8_t>(FromFixed15(Y + 45940 * V - 5880320));
                if (alphaHalf) {
                    // Alpha comes from the right-half luma at the same row. Its chroma column is
                    // shifted by half the chroma width and clamped, and it is converted with the
                    // same formula as output byte 2.
                    const int Yr = luma[(x + sourceW / 2) * 4] << 15;
                    const int crx = std::min(cx + chromaOffset, uv.width - 1);
                    const int Vr = uvRow[crx * 4 + 1];
                    d[x * 4 + 3] = static_cast<uint8_t>(FromFixed15(Yr + 45940 * Vr - 5880320));
                } else {
                    d[x * 4 + 3] = 255;
                }
            }
        }
    }
    ReleaseBaseImage(&uv);
    if (alphaHalf) {
        // Only the picture half is written; the output covers just that.
        out.width = pictureW;
    }
    return EndFilterImages(run);
}

int Filter_Bicubic(FilterRun *run, int width, int height) {
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_Bicubic(run, width, height);
    }
    // Without a device, nothing is written, yet 0 is returned.
    return 0;
}

int Filter_Lanczos3(FilterRun *run, int width, int height) {
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_Lanczos3(run, width, height);
    }
    return 0;
}

int Filter_Ssao(FilterRun *run, const FilterParams *params) {
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_Ssao(run, params);
    }
    return 0;
}

int Filter_FloatColorScale(FilterRun *run, const float *first, const float *second) {
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_FloatColorScale(run, first, second);
    }
    return 0;
}
