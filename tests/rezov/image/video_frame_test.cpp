/*
 * Checks the frame converters and splitters that take the width first and the height after the
 * frame pointer, over a 4 x 2 frame that Frame writes in six layouts. Converted pixels are
 * compared across layouts and against the clamped results of the fixed-point formula. Further
 * tests cover which remainder columns and rows stay unconverted, which targets are refused, and
 * the chroma pairs each splitter writes.
 */
#include "rezov/image/video_frame.h"

#include <gtest/gtest.h>

#include "image_fixtures.h"

namespace {

// A YUY2 frame of one pixel pair converted to XRGB.
uint32_t ConvertPair(uint8_t y, uint8_t u, uint8_t v) {
    OwnedImage image;
    EXPECT_EQ(CreateBaseImageXRGB8(2, 1, image.get()), 0);
    const uint8_t frame[4] = {y, u, y, v};
    EXPECT_EQ(ConvertYuy2FrameToImage(2, frame, 1, image.get()), 0);
    // Both pixels share luma and chroma, so they must match; pixel 0 then stands for the pair.
    EXPECT_EQ(image.Pixel32(0, 0), image.Pixel32(1, 0));
    return image.Pixel32(0, 0);
}

TEST(VideoFrame, PixelsFollowTheFixedPointFormula) {
    // With neutral chroma the colour terms vanish, so luma 255 and 0 give exact white and black.
    EXPECT_EQ(ConvertPair(255, 128, 128), 0xFFFFFFFFu);
    EXPECT_EQ(ConvertPair(0, 128, 128), 0xFF000000u);
    // Green is (128 x 32768 + 23396 x (128 - 255)) >> 15 = 1223012 >> 15 = 37; the U term, 11272 x
    // (128 - U), is zero for U 128.
    EXPECT_EQ(ConvertPair(128, 128, 255), 0xFFFF2580u); // red clamped, green 37, blue 128
    // Green for all zeros is (11272 + 23396) x 128 >> 15 = 4437504 >> 15 = 135, which is 0x87.
    EXPECT_EQ(ConvertPair(0, 0, 0), 0xFF008700u);       // negative red and blue clamp to 0
}

// Pixels of a 4 x 2 frame with one chroma pair for the whole frame, so that
// every layout can hold them.
struct Frame {
    uint8_t y[8] = {16, 40, 80, 120, 160, 200, 235, 255};
    uint8_t u = 90, v = 200;

    // vFirst puts the V plane ahead of the U plane, as YV12 stores them.
    std::vector<uint8_t> Planar(bool vFirst) const {
        std::vector<uint8_t> out(y, y + 8);
        // Two chroma samples per plane (2 x 1 of them for 4 x 2 pixels).
        for (uint8_t c : vFirst ? std::vector<uint8_t>{v, v, u, u} : std::vector<uint8_t>{u, u, v, v}) {
            out.push_back(c);
        }
        return out;
    }
    std::vector<uint8_t> Nv12() const {
        std::vector<uint8_t> out(y, y + 8);
        for (int i = 0; i < 2; i++) {
            out.push_back(u);
            out.push_back(v);
        }
        return out;
    }
    std::vector<uint8_t> Nv11() const { return Nv12(); } // one pair per 4 x 1 pixels: two rows, two pairs
    // Packed layouts with the byte order given as offsets of Y0, U, Y1, V.
    std::vector<uint8_t> Packed(int y0, int uAt, int y1, int vAt) const {
        std::vector<uint8_t> out(16);
        for (int p = 0; p < 4; p++) {
            out[p * 4 + y0] = y[p * 2];
            out[p * 4 + y1] = y[p * 2 + 1];
            out[p * 4 + uAt] = u;
            out[p * 4 + vAt] = v;
        }
        return out;
    }
};

TEST(VideoFrame, EveryLayoutGivesTheSameImage) {
    Frame f;
    using Converter = int (*)(int, const uint8_t *, int, BaseImage *);
    struct Row {
        const char *name;
        Converter convert;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"YV12", ConvertYv12FrameToImage, f.Planar(true)},
        {"NV12", ConvertNv12FrameToImage, f.Nv12()},
        {"NV11", ConvertNv11FrameToImage, f.Nv11()},
        {"YUY2", ConvertYuy2FrameToImage, f.Packed(0, 1, 2, 3)},
        {"UYVY", ConvertUyvyFrameToImage, f.Packed(1, 0, 3, 2)},
        {"YVYU", ConvertYvyuFrameToImage, f.Packed(0, 3, 2, 1)},
    };
    // The first layout's pixels become the reference, so every later layout must match the YV12
    // result exactly.
    std::vector<uint32_t> reference;
    for (const Row &row : rows) {
        OwnedImage image;
        ASSERT_EQ(CreateBaseImageXRGB8(4, 2, image.get()), 0);
        ASSERT_EQ(row.convert(4, row.bytes.data(), 2, image.get()), 0) << row.name;
        std::vector<uint32_t> pixels;
        for (int i = 0; i < 8; i++) {
            pixels.push_back(image.Pixel32(i % 4, i / 4));
        }
        if (reference.empty()) {
            reference = pixels;
        }
        EXPECT_EQ(pixels, reference) << row.name;
    }
    // Y 255, U 90, V 200: red clamped to 255,
    // green (8355840 + 4437504 - 11272 x 90 - 23396 x 200) >> 15 = 216,
    // blue (8355840 + 58064 x 90 - 7432192) >> 15 = 187.
    EXPECT_EQ(reference[7], 0xFFFFD8BBu);
    // Each pixel keeps its own luma.
    EXPECT_NE(reference[0], reference[1]);
}

TEST(VideoFrame, RemainderColumnsAndRowsAreNotConverted) {
    OwnedImage image;
    // The target is wider and taller than the frames, so pixels outside the converted area can be
    // seen still holding zero.
    ASSERT_EQ(CreateBaseImageXRGB8(8, 3, image.get()), 0);
    // Zero, alpha included, marks a pixel never written, since every converted pixel carries alpha
    // 0xFF.
    std::memset(image->pixels, 0, static_cast<size_t>(image->pitch) * 3);
    std::vector<uint8_t> yuy2(6 * 2 * 3, 128);
    EXPECT_EQ(ConvertYuy2FrameToImage(6, yuy2.data(), 3, image.get()), 0);
    // Pixel (5, 2) is the last pixel of the 6 x 3 frame and is grey; column 6 lies outside the
    // frame.
    EXPECT_EQ(image.Pixel32(5, 2), 0xFF808080u);
    EXPECT_EQ(image.Pixel32(6, 0), 0u);

    // YV12 of 5 x 3: two columns pairs and one row pair are converted.
    std::memset(image->pixels, 0, static_cast<size_t>(image->pitch) * 3);
    // A 5 x 3 YV12 frame is 15 luma bytes plus two planes of 2 x 1 chroma samples, one for each
    // whole 2 x 2 block.
    std::vector<uint8_t> yv12(5 * 3 + 2 * 2 * 1, 128);
    EXPECT_EQ(ConvertYv12FrameToImage(5, yv12.data(), 3, image.get()), 0);
    // Column 4 and row 2 have no partner to complete a 2 x 2 block, so (4, 0) and (0, 2) stay zero
    // while (3, 1), inside the 4 x 2 area, is grey.
    EXPECT_EQ(image.Pixel32(3, 1), 0xFF808080u);
    EXPECT_EQ(image.Pixel32(4, 0), 0u);
    EXPECT_EQ(image.Pixel32(0, 2), 0u);
}

TEST(VideoFrame, TooSmallTargetsAreRefused) {
    OwnedImage image;
    ASSERT_EQ(CreateBaseImageXRGB8(2, 2, image.get()), 0);
    std::vector<uint8_t> frame(64, 128);
    // Each call overruns the 2 x 2 target in one direction: first width 4, then height 4.
    EXPECT_EQ(ConvertYuy2FrameToImage(4, frame.data(), 2, image.get()), -1);
    EXPECT_EQ(ConvertNv12FrameToImage(2, frame.data(), 4, image.get()), -1);
    OwnedImage rgb;
    ASSERT_EQ(CreateBaseImageRGB8(8, 8, rgb.get()), 0);
    // The 8 x 8 image made by CreateBaseImageRGB8 is large enough, so this refusal comes from its
    // pixel format.
    EXPECT_EQ(ConvertYv12FrameToImage(2, frame.data(), 2, rgb.get()), -1);
}

TEST(VideoFrame, SplittersGiveLumaAndInterleavedChroma) {
    Frame f;
    using Splitter = int (*)(int, const uint8_t *, int, uint8_t *, uint8_t *);
    const std::vector<uint8_t> luma(f.y, f.y + 8);
    struct Row {
        const char *name;
        Splitter split;
        std::vector<uint8_t> bytes;
        size_t pairs;
    };
    const Row rows[] = {
        {"YV12", SplitYv12FramePlanes, f.Planar(true), 2},
        {"NV12", SplitNv12FramePlanes, f.Nv12(), 2},
        {"NV11", SplitNv11FramePlanes, f.Nv11(), 2},
        {"YUY2", SplitYuy2FramePlanes, f.Packed(0, 1, 2, 3), 4},
        {"UYVY", SplitUyvyFramePlanes, f.Packed(1, 0, 3, 2), 4},
        {"YVYU", SplitYvyuFramePlanes, f.Packed(0, 3, 2, 1), 4},
    };
    for (const Row &row : rows) {
        // Two spare bytes of 0xCD after the expected pairs show whether a splitter writes past
        // them.
        std::vector<uint8_t> y(8, 0), uv(row.pairs * 2 + 2, 0xCD);
        EXPECT_EQ(row.split(4, row.bytes.data(), 2, y.data(), uv.data()), 0);
        EXPECT_EQ(y, luma) << row.name;
        for (size_t i = 0; i < row.pairs; i++) {
            EXPECT_EQ(uv[i * 2], f.u) << row.name;
            EXPECT_EQ(uv[i * 2 + 1], f.v) << row.name;
        }
        EXPECT_EQ(uv[row.pairs * 2], 0xCD) << row.name;
    }
}

TEST(VideoFrame, Yv12SplitterTakesUAndVFromTheirPlanes) {
    // 4 x 2: V plane {1, 2}, U plane {3, 4}.
    std::vector<uint8_t> frame(8, 0);
    frame.insert(frame.end(), {1, 2, 3, 4});
    std::vector<uint8_t> y(8), uv(4);
    SplitYv12FramePlanes(4, frame.data(), 2, y.data(), uv.data());
    // Pairs come out U first, so the U plane's 3 and 4 lead the two pairs, followed by the V
    // plane's 1 and 2.
    EXPECT_EQ(uv, (std::vector<uint8_t>{3, 1, 4, 2}));
}

} // namespace
