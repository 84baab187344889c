// YUV frame conversion (full-range BT.601 in 15-bit fixed point) and plane
// splitting.
#include "rezov/image/video_frame.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rezov/image/pixel_io.h"

using namespace pixel_io;

namespace {

// The chroma terms of one U,V pair, shared by the pixels that use it.
struct Chroma {
    // Each term is in units of 1/32768 and is added to luma × 32768.
    int32_t red, green, blue;
};

Chroma MakeChroma(int32_t u, int32_t v) {
    // Each constant is its coefficient × 128, giving red = 45940 (v - 128), green = -11272 (u -
    // 128) - 23396 (v - 128) and blue = 58064 (u - 128); for example 45940 × 128 = 5880320.
    return {45940 * v - 5880320, 4437504 - 11272 * u - 23396 * v, 58064 * u - 7432192};
}

uint32_t Clamp15(int32_t v) {
    // 8355841 is 255 × 32768 + 1, so shifting anything below it by 15 yields at most 255; for y
    // 200 and v 128 the red term is 0 and 200 × 32768 >> 15 = 200.
    return v < 0 ? 0 : v < 8355841 ? static_cast<uint32_t>(v) >> 15 : 255;
}

uint32_t Xrgb(int32_t y, const Chroma &c) {
    int32_t luma = y * 32768;
    // Alpha 0xFF fills the top byte, red bits 16 to 23, green bits 8 to 15 and blue the low byte.
    return 0xFF000000u | Clamp15(luma + c.red) << 16 | Clamp15(luma + c.green) << 8 | Clamp15(luma + c.blue);
}

bool TargetFits(int width, int height, const BaseImage *image) {
    // The frame may be smaller than the image; the image must have 4 bytes per pixel, blockKind 0
    // and pixels.
    return width >= 0 && height >= 0 && image->format.blockKind == 0 && image->format.bytesPerPixel == 4 &&
           image->pixels != nullptr && width <= image->width && height <= image->height;
}

uint8_t *ImageRow(BaseImage *image, int y) {
    // Rows are stepped by the image's pitch, not width × 4, so the image's rows may be longer than
    // the frame's.
    return image->pixels + static_cast<ptrdiff_t>(y) * image->pitch;
}

#if defined(__SSE2__)
// Sixteen pixels of two rows sharing eight chroma pairs, with the same
// results as Xrgb: since y x 32768 is a multiple of 32768, each channel is
// y + (chroma term >> 15), clamped. The chroma terms are split so that every
// factor fits 16 bits: for red 45940 v - 5880320 =
// 32768 (v - 180) + 13172 v + 17920, for blue 58064 u - 7432192 =
// 32768 (u - 227) + 25296 u + 6144, for green
// 4437504 - 11272 u - 23396 v = 32768 x 135 + 13824 - 11272 u - 23396 v.
struct ChromaSse {
    __m128i red, green, blue; // eight 16-bit terms, one per pair
};

ChromaSse MakeChromaSse(__m128i u, __m128i v) {
    const __m128i one = _mm_set1_epi16(1);
    // An arithmetic shift by 15 in 32-bit lanes, then a saturating pack back to eight 16-bit
    // lanes.
    auto shifted = [](__m128i lo, __m128i hi) {
        return _mm_packs_epi32(_mm_srai_epi32(lo, 15), _mm_srai_epi32(hi, 15));
    };
    // Each 32-bit lane holds the factors 13172 (low half) and 17920 (high half); a multiply-add on
    // (v, 1) pairs gives 13172 v + 17920.
    const __m128i redFactors = _mm_set1_epi32(17920 << 16 | 13172);
    const __m128i blueFactors = _mm_set1_epi32(6144 << 16 | 25296);
    // The green factors are stored as 16-bit two's complement, so a multiply-add on (u, v) pairs
    // gives -11272 u - 23396 v; the bias 13824 is added before the shift.
    const __m128i greenFactors = _mm_set1_epi32(
        static_cast<int32_t>(static_cast<uint32_t>(-23396 & 0xFFFF) << 16 | static_cast<uint32_t>(-11272 & 0xFFFF)));
    const __m128i greenBias = _mm_set1_epi32(13824);
    ChromaSse c;
    c.red = shifted(_mm_madd_epi16(_mm_unpacklo_epi16(v, one), redFactors),
                    _mm_madd_epi16(_mm_unpackhi_epi16(v, one), redFactors));
    // The split-off multiple of 32768 is added back after the shift as v - 180; blue and green do
    // the same with u - 227 and 135.
    c.red = _mm_add_epi16(c.red, _mm_sub_epi16(v, _mm_set1_epi16(180)));
    c.blue = shifted(_mm_madd_epi16(_mm_unpacklo_epi16(u, one), blueFactors),
                     _mm_madd_epi16(_mm_unpackhi_epi16(u, one), blueFactors));
    c.blue = _mm_add_epi16(c.blue, _mm_sub_epi16(u, _mm_set1_epi16(227)));
    c.green = shifted(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, v), greenFactors), greenBias),
                      _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, v), greenFactors), greenBias));
    c.green = _mm_add_epi16(c.green, _mm_set1_epi16(135));
    return c;
}

// One channel of sixteen pixels: luma plus the pair's term, saturated to bytes.
__m128i Channel(__m128i lumaLo, __m128i lumaHi, __m128i term) {
    // Unpacking a term with itself repeats it for both pixels of its pair, and the unsigned
    // saturating pack clamps each sum to 0 to 255.
    return _mm_packus_epi16(_mm_add_epi16(lumaLo, _mm_unpacklo_epi16(term, term)),
                            _mm_add_epi16(lumaHi, _mm_unpackhi_epi16(term, term)));
}

void StoreRowSse(const uint8_t *luma, const ChromaSse &c, uint8_t *out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(luma));
    // The 16 luma bytes are zero-extended into two sets of eight 16-bit lanes.
    const __m128i lo = _mm_unpacklo_epi8(y, zero);
    const __m128i hi = _mm_unpackhi_epi8(y, zero);
    const __m128i r = Channel(lo, hi, c.red);
    const __m128i g = Channel(lo, hi, c.green);
    const __m128i b = Channel(lo, hi, c.blue);
    const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
    // Interleaving blue with green and red with 255, then those 16-bit pairs, gives blue, green,
    // red, 255 per pixel; four 16-byte stores write 16 pixels.
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i raLo = _mm_unpacklo_epi8(r, a), raHi = _mm_unpackhi_epi8(r, a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(bgLo, raLo));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi16(bgLo, raLo));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32), _mm_unpacklo_epi16(bgHi, raHi));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 48), _mm_unpackhi_epi16(bgHi, raHi));
}

// Eight chroma values as 16-bit lanes: from a plane (step 1) or from the
// even or odd bytes of interleaved pairs (step 2).
__m128i LoadChroma(const uint8_t *p, int step) {
    // Step 1 reads only eight bytes.
    if (step == 1) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
    }
    // Step 2 reads 16 bytes, eight U,V pairs, and masking keeps the even bytes, the U values.
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), _mm_set1_epi16(0x00FF));
}
#endif

// Planar layouts with one chroma pair per 2 x 2 pixels; u and v point at the
// pair's bytes, step is the distance from one pair to the next.
void ConvertQuarterChroma(int width, int height, const uint8_t *frame, const uint8_t *u, const uint8_t *v,
                          ptrdiff_t chromaStride, int step, BaseImage *image) {
    // pairs is width / 2 and rows go two at a time while y + 1 < height, so an odd last column or
    // row is left unconverted.
    int pairs = width / 2;
    for (int y = 0; y + 1 < height; y += 2) {
        const uint8_t *y0 = frame + static_cast<ptrdiff_t>(y) * width;
        const uint8_t *y1 = y0 + width;
        uint8_t *d0 = ImageRow(image, y);
        uint8_t *d1 = ImageRow(image, y + 1);
        // One chroma row serves two luma rows.
        const uint8_t *uRow = u + (y / 2) * chromaStride;
        const uint8_t *vRow = v + (y / 2) * chromaStride;
        int p = 0;
#if defined(__SSE2__)
        // Eight pairs at a time; every load stays inside the row's pairs.
        for (; p + 8 <= pairs; p += 8) {
            const __m128i uLanes = LoadChroma(uRow + p * step, step);
            // For interleaved pairs V is the odd byte, so shifting each 16-bit lane right by 8
            // takes it.
            const __m128i vLanes =
                step == 1 ? LoadChroma(vRow + p, 1)
                          : _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(uRow + p * 2)), 8);
            const ChromaSse c = MakeChromaSse(uLanes, vLanes);
            // Each row takes 16 luma bytes from pixel p × 2 and writes them at 4 bytes per pixel.
            StoreRowSse(y0 + p * 2, c, d0 + p * 8);
            StoreRowSse(y1 + p * 2, c, d1 + p * 8);
        }
#endif
        // The pairs left over, or all of them without SSE2, go through the scalar path.
        for (; p < pairs; p++) {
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
        // Source rows are width × 2 bytes; with an odd width the last pixel of each row is not
        // converted.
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
    // With no image to check, only the signs are tested; luma and chroma must each hold (width /
    // 2) × 2 bytes per row.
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
    // The product is taken in size_t so large frames do not overflow int.
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

} // namespace

int ConvertYv12FrameToImage(int width, const uint8_t *frame, int height, BaseImage *image) {
    if (!TargetFits(width, height, image)) {
        return -1;
    }
    // YV12 stores V before U: for width 6 and height 4, V starts at byte 24 and U at byte 30.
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
    // NV12 pairs hold U then V, so v is one byte after u, both step 2, and a row of pairs is
    // (width / 2) × 2 bytes.
    ConvertQuarterChroma(width, height, frame, uv, uv + 1, (width / 2) * 2, 2, image);
    return 0;
}

int ConvertNv11FrameToImage(int width, const uint8_t *frame, int height, BaseImage *image) {
    if (!TargetFits(width, height, image)) {
        return -1;
    }
    // One U,V pair serves four pixels of a row; a width remainder below 4 is left unconverted.
    int groups = width / 4;
    const uint8_t *uv = frame + PlaneBytes(width, height);
    for (int y = 0; y < height; y++) {
        const uint8_t *luma = frame + static_cast<ptrdiff_t>(y) * width;
        // Every luma row has its own row of groups × 2 chroma bytes.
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
    // chroma must hold 2 × chromaSamples bytes.
    size_t lumaBytes = PlaneBytes(width, height);
    size_t chromaSamples = PlaneBytes(width / 2, height / 2);
    std::memcpy(luma, frame, lumaBytes);
    const uint8_t *v = frame + lumaBytes;
    const uint8_t *u = v + chromaSamples;
    // The separate planes are interleaved with U at even and V at odd positions.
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
    // NV12 pairs are already interleaved U first, so they are copied as they stand.
    std::memcpy(chroma, frame + lumaBytes, PlaneBytes(width / 2, height / 2) * 2);
    return 0;
}

int SplitNv11FramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma) {
    if (width < 0 || height < 0) {
        return -1;
    }
    size_t lumaBytes = PlaneBytes(width, height);
    std::memcpy(luma, frame, lumaBytes);
    // NV11 has width / 4 pairs in every row.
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
