// YUV frame conversion (full-range BT.601 in 15-bit fixed point) and plane
// splitting.
#include "rezov/image/video_frame.h"

#include <cstring>

#include "rezov/image/pixel_io.h"

using namespace pixel_io;

namespace {

// The chroma terms of one U,V pair, shared by the pixels that use it.
struct Chroma {
    int32_t red, green, blue;
};

Chroma MakeChroma(int32_t u, int32_t v) {
    return {45940 * v - 5880320, 4437504 - 11272 * u - 23396 * v, 58064 * u - 7432192};
}

uint32_t Clamp15(int32_t v) {
    return v < 0 ? 0 : v < 8355841 ? static_cast<uint32_t>(v) >> 15 : 255;
}

uint32_t Xrgb(int32_t y, const Chroma &c) {
    int32_t luma = y * 32768;
    return 0xFF000000u | Clamp15(luma + c.red) << 16 | Clamp15(luma + c.green) << 8 | Clamp15(luma + c.blue);
}

bool TargetFits(int width, int height, const BaseImage *image) {
    return width >= 0 && height >= 0 && image->format.blockKind == 0 && image->format.bytesPerPixel == 4 &&
           image->pixels != nullptr && width <= image->width && height <= image->height;
}

uint8_t *ImageRow(BaseImage *image, int y) {
    return image->pixels + static_cast<ptrdiff_t>(y) * image->pitch;
}

// Planar layouts with one chroma pair per 2 x 2 pixels; u and v point at the
// pair's bytes, step is the distance from one pair to the next.
void ConvertQuarterChroma(int width, int height, const uint8_t *frame, const uint8_t *u, const uint8_t *v,
                          ptrdiff_t chromaStride, int step, BaseImage *image) {
    int pairs = width / 2;
    for (int y = 0; y + 1 < height; y += 2) {
        const uint8_t *y0 = frame + static_cast<ptrdiff_t>(y) * width;
        const uint8_t *y1 = y0 + width;
        uint8_t *d0 = ImageRow(image, y);
        uint8_t *d1 = ImageRow(image, y + 1);
        const uint8_t *uRow = u + (y / 2) * chromaStride;
        const uint8_t *vRow = v + (y / 2) * chromaStride;
        for (int p = 0; p < pairs; p++) {
            Chroma c = MakeChroma(uRow[p * step], vRow[p * step]);
            Store32(d0 + p * 8, Xrgb(y0[p * 2], c));
            Store32(d0 + p * 8 + 4, Xrgb(y0[p * 2 + 1], c));
            Store32(d1 + p * 8, Xrgb(y1[p * 2], c));
            Store32(d1 + p * 8 + 4, Xrgb(y1[p * 2 + 1], c));
        }
    }
}

// Packed layouts: per pixel pair four bytes, at the given offsets of Y0, U, Y1, V.
int ConvertPacked(int width, const uint8_t *frame, int height, BaseImage *image, int y0, int u, int y1, int v) {
    if (!TargetFits(width, height, image)) {
        return -1;
    }
    int pairs = width / 2;
    for (int y = 0; y < height; y++) {
        const uint8_t *s = frame + static_cast<ptrdiff_t>(y) * width * 2;
        uint8_t *d = ImageRow(image, y);
        for (int p = 0; p < pairs; p++, s += 4, d += 8) {
            Chroma c = MakeChroma(s[u], s[v]);
            Store32(d, Xrgb(s[y0], c));
            Store32(d + 4, Xrgb(s[y1], c));
        }
    }
    return 0;
}

int SplitPacked(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma, int y0, int u, int y1,
                int v) {
    if (width < 0 || height < 0) {
        return -1;
    }
    int pairs = width / 2;
    for (int y = 0; y < height; y++) {
        const uint8_t *s = frame + static_cast<ptrdiff_t>(y) * width * 2;
        for (int p = 0; p < pairs; p++, s += 4) {
            *luma++ = s[y0];
            *luma++ = s[y1];
            *chroma++ = s[u];
            *chroma++ = s[v];
        }
    }
    return 0;
}

size_t PlaneBytes(int width, int height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

} // namespace

int ConvertYv12FrameToImage(int width, const uint8_t *frame, int height, BaseImage *image) {
    if (!TargetFits(width, height, image)) {
        return -1;
    }
    const uint8_t *v = frame + PlaneBytes(width, height);
    const uint8_t *u = v + PlaneBytes(width / 2, height / 2);
    ConvertQuarterChroma(width, height, frame, u, v, width / 2, 1, image);
    return 0;
}

int ConvertNv12FrameToImage(int width, const uint8_t *frame, int height, BaseImage *image) {
    if (!TargetFits(width, height, image)) {
        return -1;
    }
    const uint8_t *uv = frame + PlaneBytes(width, height);
    ConvertQuarterChroma(width, height, frame, uv, uv + 1, (width / 2) * 2, 2, image);
    return 0;
}

int ConvertNv11FrameToImage(int width, const uint8_t *frame, int height, BaseImage *image) {
    if (!TargetFits(width, height, image)) {
        return -1;
    }
    int groups = width / 4;
    const uint8_t *uv = frame + PlaneBytes(width, height);
    for (int y = 0; y < height; y++) {
        const uint8_t *luma = frame + static_cast<ptrdiff_t>(y) * width;
        const uint8_t *pair = uv + static_cast<ptrdiff_t>(y) * groups * 2;
        uint8_t *d = ImageRow(image, y);
        for (int g = 0; g < groups; g++, luma += 4, pair += 2, d += 16) {
            Chroma c = MakeChroma(pair[0], pair[1]);
            Store32(d, Xrgb(luma[0], c));
            Store32(d + 4, Xrgb(luma[1], c));
            Store32(d + 8, Xrgb(luma[2], c));
            Store32(d + 12, Xrgb(luma[3], c));
        }
    }
    return 0;
}

int ConvertYuy2FrameToImage(int width, const uint8_t *frame, int height, BaseImage *image) {
    return ConvertPacked(width, frame, height, image, 0, 1, 2, 3);
}

int ConvertUyvyFrameToImage(int width, const uint8_t *frame, int height, BaseImage *image) {
    return ConvertPacked(width, frame, height, image, 1, 0, 3, 2);
}

int ConvertYvyuFrameToImage(int width, const uint8_t *frame, int height, BaseImage *image) {
    return ConvertPacked(width, frame, height, image, 0, 3, 2, 1);
}

int SplitYv12FramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma) {
    if (width < 0 || height < 0) {
        return -1;
    }
    size_t lumaBytes = PlaneBytes(width, height);
    size_t chromaSamples = PlaneBytes(width / 2, height / 2);
    std::memcpy(luma, frame, lumaBytes);
    const uint8_t *v = frame + lumaBytes;
    const uint8_t *u = v + chromaSamples;
    for (size_t i = 0; i < chromaSamples; i++) {
        chroma[i * 2] = u[i];
        chroma[i * 2 + 1] = v[i];
    }
    return 0;
}

int SplitNv12FramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma) {
    if (width < 0 || height < 0) {
        return -1;
    }
    size_t lumaBytes = PlaneBytes(width, height);
    std::memcpy(luma, frame, lumaBytes);
    std::memcpy(chroma, frame + lumaBytes, PlaneBytes(width / 2, height / 2) * 2);
    return 0;
}

int SplitNv11FramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma) {
    if (width < 0 || height < 0) {
        return -1;
    }
    size_t lumaBytes = PlaneBytes(width, height);
    std::memcpy(luma, frame, lumaBytes);
    std::memcpy(chroma, frame + lumaBytes, PlaneBytes(width / 4, height) * 2);
    return 0;
}

int SplitYuy2FramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma) {
    return SplitPacked(width, frame, height, luma, chroma, 0, 1, 2, 3);
}

int SplitUyvyFramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma) {
    return SplitPacked(width, frame, height, luma, chroma, 1, 0, 3, 2);
}

int SplitYvyuFramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma) {
    return SplitPacked(width, frame, height, luma, chroma, 0, 3, 2, 1);
}
