// Y and interleaved U,V planes to 32-bit XRGB, as the movie players hand
// their frames on.
#include <algorithm>
#include <cstddef>

#include "rezov/movie/theora_decoder.h"

namespace {

// The 2^14 fixed-point terms of one channel, rounding offsets included.
struct YuvTerms {
    int32_t y[256], redV[256], greenU[256], greenV[256], blueU[256];
    uint8_t clamp[1280]; // index i + 512 for i in -512..767
};

const YuvTerms &Terms() {
    static const YuvTerms terms = [] {
        YuvTerms t{};
        for (int i = 0; i < 256; i++) {
            t.y[i] = 19070 * (i - 16) + 1024;
            t.redV[i] = 26148 * (i - 128);
            t.greenU[i] = -6406 * (i - 128) + 1024;
            t.greenV[i] = -13320 * (i - 128) + 1024;
            t.blueU[i] = 33062 * (i - 128);
        }
        for (int i = -512; i < 768; i++) {
            t.clamp[i + 512] = static_cast<uint8_t>(std::clamp(i, 0, 255));
        }
        return t;
    }();
    return terms;
}

inline void PutPixel(uint8_t *out, const YuvTerms &t, int32_t y, int32_t red, int32_t green, int32_t blue) {
    out[0] = t.clamp[((y + blue) >> 14) + 512];
    out[1] = t.clamp[((y + green) >> 14) + 512];
    out[2] = t.clamp[((y + red) >> 14) + 512];
    out[3] = 255;
}

void ConvertHalfChroma(const uint8_t *yPlane, int yWidth, int yHeight, int yPitch, const uint8_t *uvPlane, int uvPitch,
                       BaseImage *image) {
    const YuvTerms &t = Terms();
    for (int by = 0; by < yHeight / 2; by++) {
        const uint8_t *y0 = yPlane + static_cast<ptrdiff_t>(by) * 2 * yPitch;
        const uint8_t *y1 = y0 + yPitch;
        const uint8_t *uv = uvPlane + static_cast<ptrdiff_t>(by) * uvPitch;
        uint8_t *d0 = image->pixels + static_cast<ptrdiff_t>(by) * 2 * image->pitch;
        uint8_t *d1 = d0 + image->pitch;
        for (int bx = 0; bx < yWidth / 2; bx++) {
            const int u = uv[bx * 2], v = uv[bx * 2 + 1];
            const int32_t red = t.redV[v];
            const int32_t green = t.greenU[u] + t.greenV[v];
            const int32_t blue = t.blueU[u];
            PutPixel(d0 + bx * 8, t, t.y[y0[bx * 2]], red, green, blue);
            PutPixel(d0 + bx * 8 + 4, t, t.y[y0[bx * 2 + 1]], red, green, blue);
            PutPixel(d1 + bx * 8, t, t.y[y1[bx * 2]], red, green, blue);
            PutPixel(d1 + bx * 8 + 4, t, t.y[y1[bx * 2 + 1]], red, green, blue);
        }
    }
}

uint8_t ClampFloat(float value) {
    const int truncated = value >= 1024.0f ? 1024 : value <= -1024.0f ? -1024 : static_cast<int>(value);
    return static_cast<uint8_t>(std::clamp(truncated, 0, 255));
}

void ConvertAnyChroma(const uint8_t *yPlane, int yWidth, int yHeight, int yPitch, const uint8_t *uvPlane, int uvWidth,
                      int uvHeight, int uvPitch, BaseImage *image) {
    for (int y = 0; y < yHeight; y++) {
        const uint8_t *yRow = yPlane + static_cast<ptrdiff_t>(y) * yPitch;
        // Chroma at the same place in its own plane, whatever the layout
        // (4:2:2 halves only the width, 4:4:4 neither side).
        const int chromaRow = std::min(y * uvHeight / yHeight, uvHeight - 1);
        const uint8_t *uvRow = uvPlane + static_cast<ptrdiff_t>(chromaRow) * uvPitch;
        uint8_t *out = image->pixels + static_cast<ptrdiff_t>(y) * image->pitch;
        for (int x = 0; x < yWidth; x++, out += 4) {
            const int column = std::min(x * uvWidth / yWidth, uvWidth - 1);
            const float luma = static_cast<float>(yRow[x] - 16) * 1.164f;
            const float u = static_cast<float>(uvRow[column * 2] - 128);
            const float v = static_cast<float>(uvRow[column * 2 + 1] - 128);
            out[0] = ClampFloat(luma + 2.018f * u);
            out[1] = ClampFloat(luma - 0.391f * u - 0.813f * v);
            out[2] = ClampFloat(luma + 1.596f * v);
            out[3] = 255;
        }
    }
}

} // namespace

int ConvertYuv420ToXrgb(const uint8_t *yPlane, int yWidth, int yHeight, int yPitch, const uint8_t *uvPlane, int uvWidth,
                        int uvHeight, int uvPitch, BaseImage *image) {
    if (image == nullptr || image->pixels == nullptr || image->format.bytesPerPixel != 4 || yWidth < 0 || yHeight < 0 ||
        yWidth > image->width || yHeight > image->height || uvWidth <= 0 || uvHeight <= 0) {
        return -1;
    }
    if (yWidth == uvWidth * 2 && yHeight == uvHeight * 2) {
        ConvertHalfChroma(yPlane, yWidth, yHeight, yPitch, uvPlane, uvPitch, image);
    } else {
        ConvertAnyChroma(yPlane, yWidth, yHeight, yPitch, uvPlane, uvWidth, uvHeight, uvPitch, image);
    }
    return 0;
}
