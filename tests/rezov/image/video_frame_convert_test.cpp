/*
 * Checks the six YUV-to-XRGB converters and plane splitters, which take the frame, width, height
 * and a target, over one 4 x 2 frame that FrameBytes writes in each layout and kLayouts pairs with
 * its functions. The loops hold every layout to the same rules: neutral chroma gives the grey of
 * each luma, one saturated chroma value gives an exact red, undersized targets and negative widths
 * give -1, and splits give the luma plane and U-first pairs. Two wider tests compare YV12 and NV12
 * output, pixel by pixel, with one-pair YUY2 conversions of the same values.
 */
#include "rezov/image/video_frame_convert.h"

#include <gtest/gtest.h>

#include <vector>

#include "image_fixtures.h"

namespace {

// A 4 x 2 frame: luma 10, 20, ... 80 row by row, and one chroma value for
// every pixel, written in each layout.
constexpr uint8_t kLuma[8] = {10, 20, 30, 40, 50, 60, 70, 80};

// Every chroma sample gets the same u or v, so any subsampling sees one pair. For YV12, NV12 and
// NV11 the 4 chroma bytes follow the 8 luma bytes: YV12 holds two V then two U samples, and NV12
// and NV11 hold two U, V pairs.
std::vector<uint8_t> FrameBytes(const char *layout, uint8_t u, uint8_t v) {
    std::vector<uint8_t> out(kLuma, kLuma + 8);
    std::string name = layout;
    if (name == "YV12") {
        out.insert(out.end(), {v, v, u, u});
    } else if (name == "NV12" || name == "NV11") {
        out.insert(out.end(), {u, v, u, v});
    } else {
        // Packed: offsets of Y0, U, Y1, V within each four bytes.
        int y0 = 0, uAt = 1, y1 = 2, vAt = 3;
        if (name == "UYVY") {
            y0 = 1, uAt = 0, y1 = 3, vAt = 2;
        } else if (name == "YVYU") {
            // YVYU keeps the luma offsets of YUY2 and swaps only the chroma bytes.
            uAt = 3, vAt = 1;
        }
        // Packed layouts rebuild all 16 bytes, dropping the luma copied above, as four groups, one
        // per pixel pair. For UYVY, group 1 puts U at 4, luma 30 at 5, V at 6 and luma 40 at 7.
        out.assign(16, 0);
        for (int p = 0; p < 4; p++) {
            out[p * 4 + y0] = kLuma[p * 2];
            out[p * 4 + y1] = kLuma[p * 2 + 1];
            out[p * 4 + uAt] = u;
            out[p * 4 + vAt] = v;
        }
    }
    return out;
}

using ConvertFunction = int (*)(const uint8_t *, int, int, BaseImage *);
using SplitFunction = int (*)(const uint8_t *, int, int, uint8_t *, uint8_t *);

// uvBytes sizes a split's chroma output: 2 U, V pairs for the planar and semi-planar layouts, and
// 4 for the packed ones, which carry a pair for each pixel pair.
struct Layout {
    const char *name;
    ConvertFunction convert;
    SplitFunction split;
    size_t uvBytes; // of the 4 x 2 frame
};

const Layout kLayouts[] = {
    {"YV12", ConvertYV12ToImage, SplitYV12ToPlanes, 4}, {"NV12", ConvertNV12ToImage, SplitNV12ToPlanes, 4},
    {"NV11", ConvertNV11ToImage, SplitNV11ToPlanes, 4}, {"YUY2", ConvertYUY2ToImage, SplitYUY2ToPlanes, 8},
    {"UYVY", ConvertUYVYToImage, SplitUYVYToPlanes, 8}, {"YVYU", ConvertYVYUToImage, SplitYVYUToPlanes, 8},
};

} // namespace

TEST(VideoFrameConvert, EveryLayoutLandsEachPixelInPlace) {
    for (const Layout &layout : kLayouts) {
        OwnedImage image;
        ASSERT_EQ(CreateBaseImageXRGB8(4, 2, image.get()), 0);
        // Neutral chroma: each pixel is the grey of its luma.
        std::vector<uint8_t> grey = FrameBytes(layout.name, 128, 128);
        ASSERT_EQ(layout.convert(grey.data(), 4, 2, image.get()), 0) << layout.name;
        for (int i = 0; i < 8; i++) {
            uint32_t g = kLuma[i];
            EXPECT_EQ(image.Pixel32(i % 4, i / 4), 0xFF000000u | g << 16 | g << 8 | g) << layout.name << " " << i;
        }
        // Strong red chroma: red 10 + 1.402 x 127, green clamped at 0, blue 10.
        std::vector<uint8_t> red = FrameBytes(layout.name, 128, 255);
        ASSERT_EQ(layout.convert(red.data(), 4, 2, image.get()), 0);
        EXPECT_EQ(image.Pixel32(0, 0), 0xFFBC000Au) << layout.name;
        // A target smaller than the frame is refused.
        OwnedImage small;
        ASSERT_EQ(CreateBaseImageXRGB8(2, 2, small.get()), 0);
        EXPECT_EQ(layout.convert(grey.data(), 4, 2, small.get()), -1) << layout.name;
    }
}

TEST(VideoFrameConvert, SplitsGiveTheLumaPlaneAndUFirstPairs) {
    for (const Layout &layout : kLayouts) {
        // Distinct u and v values (90 and 200) reveal any split that returns the chroma bytes in
        // the source's order instead of U first.
        std::vector<uint8_t> frame = FrameBytes(layout.name, 90, 200);
        std::vector<uint8_t> y(8, 0), uv(layout.uvBytes, 0);
        ASSERT_EQ(layout.split(frame.data(), 4, 2, y.data(), uv.data()), 0) << layout.name;
        EXPECT_EQ(y, std::vector<uint8_t>(kLuma, kLuma + 8)) << layout.name;
        for (size_t i = 0; i < uv.size(); i += 2) {
            EXPECT_EQ(uv[i], 90) << layout.name << " " << i;
            EXPECT_EQ(uv[i + 1], 200) << layout.name << " " << i;
        }
        EXPECT_EQ(layout.split(frame.data(), -1, 2, y.data(), uv.data()), -1) << layout.name;
    }
}

// Wide frames take the fast path for most pairs; every pixel must still
// follow the formula, checked against the one-pair conversion of each value.
TEST(VideoFrameConvert, WideFramesMatchTheFormulaForEveryPixel) {
    constexpr int kWidth = 38; // two runs of eight pairs and a remainder of three
    constexpr int kHeight = 4;
    // YV12 needs width x height luma bytes and two chroma planes of (width / 2) x (height / 2):
    // 152 + 2 x 38 = 228 bytes.
    std::vector<uint8_t> yv12(kWidth * kHeight + 2 * (kWidth / 2) * (kHeight / 2));
    for (size_t i = 0; i < yv12.size(); ++i) {
        yv12[i] = static_cast<uint8_t>(i * 97 + (i >> 3) * 13);
    }
    // The same frame as NV12: the U plane follows V in YV12.
    const size_t lumaBytes = kWidth * kHeight, chromaSamples = (kWidth / 2) * (kHeight / 2);
    std::vector<uint8_t> nv12(yv12.begin(), yv12.begin() + lumaBytes);
    // Each NV12 pair takes the U sample from the second plane, then the V sample from the first.
    for (size_t i = 0; i < chromaSamples; ++i) {
        nv12.push_back(yv12[lumaBytes + chromaSamples + i]);
        nv12.push_back(yv12[lumaBytes + i]);
    }
    OwnedImage planar, paired, one;
    ASSERT_EQ(CreateBaseImageXRGB8(kWidth, kHeight, planar.get()), 0);
    ASSERT_EQ(CreateBaseImageXRGB8(kWidth, kHeight, paired.get()), 0);
    ASSERT_EQ(CreateBaseImageXRGB8(2, 1, one.get()), 0);
    ASSERT_EQ(ConvertYV12ToImage(yv12.data(), kWidth, kHeight, planar.get()), 0);
    ASSERT_EQ(ConvertNV12ToImage(nv12.data(), kWidth, kHeight, paired.get()), 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // One chroma sample serves each 2 x 2 block; pixel (37, 3) uses 1 x 19 + 18 = 37, the
            // last of the 38.
            const size_t c = static_cast<size_t>(y / 2) * (kWidth / 2) + x / 2;
            const uint8_t luma = yv12[static_cast<size_t>(y) * kWidth + x];
            const uint8_t u = yv12[lumaBytes + chromaSamples + c], v = yv12[lumaBytes + c];
            // Both pixels of the reference pair get this luma and chroma, so pixel 0 of the 2 x 1
            // image is the value expected at (x, y).
            const uint8_t pair[4] = {luma, u, luma, v};
            ASSERT_EQ(ConvertYUY2ToImage(pair, 2, 1, one.get()), 0);
            EXPECT_EQ(planar.Pixel32(x, y), one.Pixel32(0, 0)) << x << "," << y;
            EXPECT_EQ(paired.Pixel32(x, y), one.Pixel32(0, 0)) << x << "," << y;
        }
    }
}

// Every luma, U and V value through the fast path against the packed path.
TEST(VideoFrameConvert, FastPathAgreesOverAllByteValues) {
    constexpr int kWidth = 16;
    OwnedImage planar, packed;
    ASSERT_EQ(CreateBaseImageXRGB8(kWidth, 2, planar.get()), 0);
    ASSERT_EQ(CreateBaseImageXRGB8(kWidth, 2, packed.get()), 0);
    // Steps of 3 and 5 both end on 255, so the chroma extremes are covered; each base adds 32
    // consecutive luma values, and bases 0 to 224 reach all 256.
    for (int u = 0; u < 256; u += 3) {
        for (int v = 0; v < 256; v += 5) {
            for (int base = 0; base < 256; base += 32) {
                // Width 16 and height 2 give 32 luma bytes, then one chroma row of 8 V samples and
                // 8 U samples.
                std::vector<uint8_t> yv12(kWidth * 2 + 2 * (kWidth / 2));
                std::vector<uint8_t> yuy2(kWidth * 2 * 2);
                for (int i = 0; i < kWidth * 2; ++i) {
                    yv12[i] = static_cast<uint8_t>(base + i);
                }
                for (int i = 0; i < kWidth / 2; ++i) {
                    yv12[kWidth * 2 + i] = static_cast<uint8_t>(v);
                    yv12[kWidth * 2 + kWidth / 2 + i] = static_cast<uint8_t>(u);
                }
                for (int row = 0; row < 2; ++row) {
                    for (int p = 0; p < kWidth / 2; ++p) {
                        uint8_t *q = &yuy2[(row * kWidth / 2 + p) * 4];
                        q[0] = yv12[row * kWidth + p * 2];
                        q[1] = static_cast<uint8_t>(u);
                        q[2] = yv12[row * kWidth + p * 2 + 1];
                        q[3] = static_cast<uint8_t>(v);
                    }
                }
                ASSERT_EQ(ConvertYV12ToImage(yv12.data(), kWidth, 2, planar.get()), 0);
                ASSERT_EQ(ConvertYUY2ToImage(yuy2.data(), kWidth, 2, packed.get()), 0);
                for (int i = 0; i < kWidth * 2; ++i) {
                    ASSERT_EQ(planar.Pixel32(i % kWidth, i / kWidth), packed.Pixel32(i % kWidth, i / kWidth))
                        << "u " << u << " v " << v << " luma " << base + i;
                }
            }
        }
    }
}
