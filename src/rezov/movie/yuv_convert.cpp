// Y and interleaved U,V planes to 32-bit XRGB, as the movie players hand
// their frames on.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "rezov/movie/theora_decoder.h"
#include "rezov/soft/vector_level.h"

#if REZOV_SOFT_AVX2
#include <immintrin.h>
#endif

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

// One pair of rows sharing a chroma row, chroma columns from..to-1.
void HalfChromaRowsScalar(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *d0, uint8_t *d1, int from,
                          int to) {
    const YuvTerms &t = Terms();
    for (int bx = from; bx < to; bx++) {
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

uint8_t ClampFloat(float value) {
    const int truncated = value >= 1024.0f ? 1024 : value <= -1024.0f ? -1024 : static_cast<int>(value);
    return static_cast<uint8_t>(std::clamp(truncated, 0, 255));
}

// One row of the float path, pixels from..to-1; u and v hold each pixel's
// chroma less 128.
void AnyChromaRowScalar(const uint8_t *yRow, const int16_t *u, const int16_t *v, uint8_t *out, int from, int to) {
    for (int x = from; x < to; x++) {
        const float luma = static_cast<float>(yRow[x] - 16) * 1.164f;
        const float cu = static_cast<float>(u[x]);
        const float cv = static_cast<float>(v[x]);
        out[x * 4] = ClampFloat(luma + 2.018f * cu);
        out[x * 4 + 1] = ClampFloat(luma - 0.391f * cu - 0.813f * cv);
        out[x * 4 + 2] = ClampFloat(luma + 1.596f * cv);
        out[x * 4 + 3] = 255;
    }
}

#if REZOV_SOFT_AVX2
// The vector loops compute the table path's sums exactly: 32-bit lanes, the
// same 2^14 terms and rounding offsets, an arithmetic shift, and a saturating
// pack for the clamp (every sum shifted lies in -512..767). The float path
// does the scalar path's multiplies and adds in the same order, without
// fused multiply-add, and truncates as it does.

// Blue, green and red of eight pixels from their luma terms (two halves of
// four) and chroma terms, as bytes B, G, R, 255 in two stores.
inline void StoreEightSse2(uint8_t *out, __m128i yLo, __m128i yHi, __m128i blueLo, __m128i blueHi, __m128i greenLo,
                           __m128i greenHi, __m128i redLo, __m128i redHi) {
    const __m128i blue =
        _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(yLo, blueLo), 14), _mm_srai_epi32(_mm_add_epi32(yHi, blueHi), 14));
    const __m128i green = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(yLo, greenLo), 14),
                                          _mm_srai_epi32(_mm_add_epi32(yHi, greenHi), 14));
    const __m128i red =
        _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(yLo, redLo), 14), _mm_srai_epi32(_mm_add_epi32(yHi, redHi), 14));
    const __m128i blueRed = _mm_packus_epi16(blue, red);
    const __m128i greenOpaque = _mm_packus_epi16(green, _mm_set1_epi16(255));
    const __m128i blueGreen = _mm_unpacklo_epi8(blueRed, greenOpaque);
    const __m128i redOpaque = _mm_unpackhi_epi8(blueRed, greenOpaque);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(blueGreen, redOpaque));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi16(blueGreen, redOpaque));
}

// The luma terms 19070 (y - 16) + 1024 of eight pixels, in two halves.
inline void LumaTermsSse2(const uint8_t *row, __m128i *lo, __m128i *hi) {
    const __m128i y =
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row)), _mm_setzero_si128()),
                      _mm_set1_epi16(16));
    const __m128i weights = _mm_set1_epi32(1024 << 16 | 19070);
    *lo = _mm_madd_epi16(_mm_unpacklo_epi16(y, _mm_set1_epi16(1)), weights);
    *hi = _mm_madd_epi16(_mm_unpackhi_epi16(y, _mm_set1_epi16(1)), weights);
}

// Eight pixels of two rows a step; returns the chroma column it stopped at.
int HalfChromaRowsSse2(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv, uint8_t *d0, uint8_t *d1, int columns) {
    const __m128i redWeights = _mm_set1_epi32(26148 << 16);
    const __m128i greenWeights = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(-13320) << 16 | 0xE6FAu));
    const __m128i blueWeights = _mm_set1_epi32(16531); // doubled after: 33062 does not fit 16 bits
    const __m128i greenRound = _mm_set1_epi32(2048);
    int bx = 0;
    for (; bx + 4 <= columns; bx += 4) {
        const __m128i pairs = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(uv + bx * 2)), _mm_setzero_si128()),
            _mm_set1_epi16(128));
        const __m128i red = _mm_madd_epi16(pairs, redWeights);
        const __m128i green = _mm_add_epi32(_mm_madd_epi16(pairs, greenWeights), greenRound);
        const __m128i blue = _mm_slli_epi32(_mm_madd_epi16(pairs, blueWeights), 1);
        const __m128i redLo = _mm_unpacklo_epi32(red, red), redHi = _mm_unpackhi_epi32(red, red);
        const __m128i greenLo = _mm_unpacklo_epi32(green, green), greenHi = _mm_unpackhi_epi32(green, green);
        const __m128i blueLo = _mm_unpacklo_epi32(blue, blue), blueHi = _mm_unpackhi_epi32(blue, blue);
        __m128i lo, hi;
        LumaTermsSse2(y0 + bx * 2, &lo, &hi);
        StoreEightSse2(d0 + bx * 8, lo, hi, blueLo, blueHi, greenLo, greenHi, redLo, redHi);
        LumaTermsSse2(y1 + bx * 2, &lo, &hi);
        StoreEightSse2(d1 + bx * 8, lo, hi, blueLo, blueHi, greenLo, greenHi, redLo, redHi);
    }
    return bx;
}

__attribute__((target("avx2"))) inline void StoreSixteenAvx2(uint8_t *out, __m256i yLo, __m256i yHi, __m256i blueLo,
                                                             __m256i blueHi, __m256i greenLo, __m256i greenHi,
                                                             __m256i redLo, __m256i redHi) {
    // Per 128-bit lane: the low halves hold pixels 0-3 and 8-11, the high
    // halves 4-7 and 12-15, so every pack below keeps the pixel order in
    // each lane; the two lanes are put in order at the store.
    const __m256i blue = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(yLo, blueLo), 14),
                                            _mm256_srai_epi32(_mm256_add_epi32(yHi, blueHi), 14));
    const __m256i green = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(yLo, greenLo), 14),
                                             _mm256_srai_epi32(_mm256_add_epi32(yHi, greenHi), 14));
    const __m256i red = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(yLo, redLo), 14),
                                           _mm256_srai_epi32(_mm256_add_epi32(yHi, redHi), 14));
    const __m256i blueRed = _mm256_packus_epi16(blue, red);
    const __m256i greenOpaque = _mm256_packus_epi16(green, _mm256_set1_epi16(255));
    const __m256i blueGreen = _mm256_unpacklo_epi8(blueRed, greenOpaque);
    const __m256i redOpaque = _mm256_unpackhi_epi8(blueRed, greenOpaque);
    const __m256i first = _mm256_unpacklo_epi16(blueGreen, redOpaque);
    const __m256i second = _mm256_unpackhi_epi16(blueGreen, redOpaque);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32), _mm256_permute2x128_si256(first, second, 0x31));
}

__attribute__((target("avx2"))) inline void LumaTermsAvx2(const uint8_t *row, __m256i *lo, __m256i *hi) {
    const __m256i y = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row))),
                                       _mm256_set1_epi16(16));
    const __m256i weights = _mm256_set1_epi32(1024 << 16 | 19070);
    *lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(y, _mm256_set1_epi16(1)), weights);
    *hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(y, _mm256_set1_epi16(1)), weights);
}

// Sixteen pixels of two rows a step; returns the chroma column it stopped at.
__attribute__((target("avx2"))) int HalfChromaRowsAvx2(const uint8_t *y0, const uint8_t *y1, const uint8_t *uv,
                                                       uint8_t *d0, uint8_t *d1, int columns) {
    const __m256i redWeights = _mm256_set1_epi32(26148 << 16);
    const __m256i greenWeights = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(-13320) << 16 | 0xE6FAu));
    const __m256i blueWeights = _mm256_set1_epi32(16531);
    const __m256i greenRound = _mm256_set1_epi32(2048);
    int bx = 0;
    for (; bx + 8 <= columns; bx += 8) {
        const __m256i pairs =
            _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(uv + bx * 2))),
                             _mm256_set1_epi16(128));
        const __m256i red = _mm256_madd_epi16(pairs, redWeights);
        const __m256i green = _mm256_add_epi32(_mm256_madd_epi16(pairs, greenWeights), greenRound);
        const __m256i blue = _mm256_slli_epi32(_mm256_madd_epi16(pairs, blueWeights), 1);
        const __m256i redLo = _mm256_unpacklo_epi32(red, red), redHi = _mm256_unpackhi_epi32(red, red);
        const __m256i greenLo = _mm256_unpacklo_epi32(green, green), greenHi = _mm256_unpackhi_epi32(green, green);
        const __m256i blueLo = _mm256_unpacklo_epi32(blue, blue), blueHi = _mm256_unpackhi_epi32(blue, blue);
        __m256i lo, hi;
        LumaTermsAvx2(y0 + bx * 2, &lo, &hi);
        StoreSixteenAvx2(d0 + bx * 8, lo, hi, blueLo, blueHi, greenLo, greenHi, redLo, redHi);
        LumaTermsAvx2(y1 + bx * 2, &lo, &hi);
        StoreSixteenAvx2(d1 + bx * 8, lo, hi, blueLo, blueHi, greenLo, greenHi, redLo, redHi);
    }
    return bx;
}

// Truncated toward zero (every value here lies well inside +-1024, where the
// scalar path's own limits do not apply); the packs clamp to 0..255.
inline __m128i TruncateSse2(__m128 value) {
    return _mm_cvttps_epi32(value);
}

inline __m128 ChromaSse2(const int16_t *c) {
    const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(c));
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16));
}

// Four pixels of the float path a step; returns the pixel it stopped at.
int AnyChromaRowSse2(const uint8_t *yRow, const int16_t *u, const int16_t *v, uint8_t *out, int width) {
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        uint32_t four;
        std::memcpy(&four, yRow + x, 4);
        const __m128i y32 = _mm_unpacklo_epi16(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), _mm_setzero_si128()), _mm_setzero_si128());
        const __m128 luma = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(y32, _mm_set1_epi32(16))), _mm_set1_ps(1.164f));
        const __m128 cu = ChromaSse2(u + x), cv = ChromaSse2(v + x);
        const __m128i blue = TruncateSse2(_mm_add_ps(luma, _mm_mul_ps(_mm_set1_ps(2.018f), cu)));
        const __m128i green = TruncateSse2(
            _mm_sub_ps(_mm_sub_ps(luma, _mm_mul_ps(_mm_set1_ps(0.391f), cu)), _mm_mul_ps(_mm_set1_ps(0.813f), cv)));
        const __m128i red = TruncateSse2(_mm_add_ps(luma, _mm_mul_ps(_mm_set1_ps(1.596f), cv)));
        const __m128i blueRed = _mm_packus_epi16(_mm_packs_epi32(blue, red), _mm_setzero_si128());
        const __m128i greenOpaque = _mm_packus_epi16(_mm_packs_epi32(green, _mm_set1_epi32(255)), _mm_setzero_si128());
        // blueRed: b0-3 r0-3, greenOpaque: g0-3 255 x4.
        const __m128i mixed = _mm_unpacklo_epi8(blueRed, greenOpaque); // b g, b g, ..., r 255, ...
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x * 4), _mm_unpacklo_epi16(mixed, _mm_srli_si128(mixed, 8)));
    }
    return x;
}

__attribute__((target("avx2"))) inline __m256 ChromaAvx2(const int16_t *c) {
    return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c))));
}

// Eight pixels of the float path a step; returns the pixel it stopped at.
__attribute__((target("avx2"))) int AnyChromaRowAvx2(const uint8_t *yRow, const int16_t *u, const int16_t *v,
                                                     uint8_t *out, int width) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i y32 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(yRow + x)));
        const __m256 luma =
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(y32, _mm256_set1_epi32(16))), _mm256_set1_ps(1.164f));
        const __m256 cu = ChromaAvx2(u + x), cv = ChromaAvx2(v + x);
        const __m256i blue = _mm256_cvttps_epi32(_mm256_add_ps(luma, _mm256_mul_ps(_mm256_set1_ps(2.018f), cu)));
        const __m256i green = _mm256_cvttps_epi32(_mm256_sub_ps(
            _mm256_sub_ps(luma, _mm256_mul_ps(_mm256_set1_ps(0.391f), cu)), _mm256_mul_ps(_mm256_set1_ps(0.813f), cv)));
        const __m256i red = _mm256_cvttps_epi32(_mm256_add_ps(luma, _mm256_mul_ps(_mm256_set1_ps(1.596f), cv)));
        // Per lane: b0-3 r0-3 (16-bit), g0-3 255 x4; then bytes.
        const __m256i blueRed = _mm256_packus_epi16(_mm256_packs_epi32(blue, red), _mm256_setzero_si256());
        const __m256i greenOpaque =
            _mm256_packus_epi16(_mm256_packs_epi32(green, _mm256_set1_epi32(255)), _mm256_setzero_si256());
        const __m256i mixed = _mm256_unpacklo_epi8(blueRed, greenOpaque);
        // Each lane now holds its four pixels in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x * 4),
                            _mm256_unpacklo_epi16(mixed, _mm256_srli_si256(mixed, 8)));
    }
    return x;
}
#endif

void ConvertHalfChroma(YuvVectorLevel level, const uint8_t *yPlane, int yWidth, int yHeight, int yPitch,
                       const uint8_t *uvPlane, int uvPitch, BaseImage *image) {
    const int columns = yWidth / 2;
    for (int by = 0; by < yHeight / 2; by++) {
        const uint8_t *y0 = yPlane + static_cast<ptrdiff_t>(by) * 2 * yPitch;
        const uint8_t *y1 = y0 + yPitch;
        const uint8_t *uv = uvPlane + static_cast<ptrdiff_t>(by) * uvPitch;
        uint8_t *d0 = image->pixels + static_cast<ptrdiff_t>(by) * 2 * image->pitch;
        uint8_t *d1 = d0 + image->pitch;
        int done = 0;
#if REZOV_SOFT_AVX2
        if (level == YuvVectorLevel::Avx2) {
            done = HalfChromaRowsAvx2(y0, y1, uv, d0, d1, columns);
        }
        if (level != YuvVectorLevel::Scalar) {
            done += HalfChromaRowsSse2(y0 + done * 2, y1 + done * 2, uv + done * 2, d0 + done * 8, d1 + done * 8,
                                       columns - done);
        }
#endif
        HalfChromaRowsScalar(y0, y1, uv, d0, d1, done, columns);
    }
}

void ConvertAnyChroma(YuvVectorLevel level, const uint8_t *yPlane, int yWidth, int yHeight, int yPitch,
                      const uint8_t *uvPlane, int uvWidth, int uvHeight, int uvPitch, BaseImage *image) {
    // Each pixel's chroma column, the same on every row; the row's chroma
    // (less 128) is gathered per pixel before the row is converted.
    std::vector<int> columns(static_cast<size_t>(yWidth));
    for (int x = 0; x < yWidth; x++) {
        columns[x] = std::min(x * uvWidth / yWidth, uvWidth - 1);
    }
    std::vector<int16_t> u(static_cast<size_t>(yWidth) + 8), v(static_cast<size_t>(yWidth) + 8);
    for (int y = 0; y < yHeight; y++) {
        const uint8_t *yRow = yPlane + static_cast<ptrdiff_t>(y) * yPitch;
        // Chroma at the same place in its own plane, whatever the layout
        // (4:2:2 halves only the width, 4:4:4 neither side).
        const int chromaRow = std::min(y * uvHeight / yHeight, uvHeight - 1);
        const uint8_t *uvRow = uvPlane + static_cast<ptrdiff_t>(chromaRow) * uvPitch;
        for (int x = 0; x < yWidth; x++) {
            u[x] = static_cast<int16_t>(uvRow[columns[x] * 2] - 128);
            v[x] = static_cast<int16_t>(uvRow[columns[x] * 2 + 1] - 128);
        }
        uint8_t *out = image->pixels + static_cast<ptrdiff_t>(y) * image->pitch;
        int done = 0;
#if REZOV_SOFT_AVX2
        if (level == YuvVectorLevel::Avx2) {
            done = AnyChromaRowAvx2(yRow, u.data(), v.data(), out, yWidth);
        }
        if (level != YuvVectorLevel::Scalar) {
            done += AnyChromaRowSse2(yRow + done, u.data() + done, v.data() + done, out + done * 4, yWidth - done);
        }
#endif
        AnyChromaRowScalar(yRow, u.data(), v.data(), out, done, yWidth);
    }
}

} // namespace

YuvVectorLevel ChosenYuvVectorLevel() {
#if REZOV_SOFT_AVX2
    return MemImgUseAvx2() ? YuvVectorLevel::Avx2 : YuvVectorLevel::Sse2;
#else
    return YuvVectorLevel::Scalar;
#endif
}

int ConvertYuv420ToXrgb(const uint8_t *yPlane, int yWidth, int yHeight, int yPitch, const uint8_t *uvPlane, int uvWidth,
                        int uvHeight, int uvPitch, BaseImage *image) {
    return ConvertYuvToXrgbAt(ChosenYuvVectorLevel(), yPlane, yWidth, yHeight, yPitch, uvPlane, uvWidth, uvHeight,
                              uvPitch, image);
}

int ConvertYuvToXrgbAt(YuvVectorLevel level, const uint8_t *yPlane, int yWidth, int yHeight, int yPitch,
                       const uint8_t *uvPlane, int uvWidth, int uvHeight, int uvPitch, BaseImage *image) {
    if (image == nullptr || image->pixels == nullptr || image->format.bytesPerPixel != 4 || yWidth < 0 || yHeight < 0 ||
        yWidth > image->width || yHeight > image->height || uvWidth <= 0 || uvHeight <= 0) {
        return -1;
    }
    if (yWidth == uvWidth * 2 && yHeight == uvHeight * 2) {
        ConvertHalfChroma(level, yPlane, yWidth, yHeight, yPitch, uvPlane, uvPitch, image);
    } else {
        ConvertAnyChroma(level, yPlane, yWidth, yHeight, yPitch, uvPlane, uvWidth, uvHeight, uvPitch, image);
    }
    return 0;
}
