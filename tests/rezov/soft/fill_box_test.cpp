/*
 * Tests MemImg_FillBox, which fills a rectangle of a 16- or 32-bit image with one colour under the
 * current draw area, blend mode, parameter and bright colour. The cases check which pixels are
 * touched: the rectangle is normalised and clipped, and a null rectangle means the whole draw
 * area. They also check each pixel's value against blend_reference, the image kinds left
 * untouched, the modes that draw nothing, and views into a larger image. The draw state is set
 * through ResetDrawState before the fills.
 */
#include "rezov/soft/fill_box.h"

#include <gtest/gtest.h>

#include "blend_reference.h"
#include "soft_fixture.h"

namespace {

using soft_test::ChangedPixels;
using soft_test::Get;
using soft_test::OwnedImage;

// Builds the half-open box [left, right) x [top, bottom) as the set that ChangedPixels returns. A
// box with right <= left or bottom <= top is empty.
std::set<std::pair<int, int>> Box(int left, int top, int right, int bottom) {
    std::set<std::pair<int, int>> pixels;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            pixels.insert({x, y});
        }
    }
    return pixels;
}

// Each image starts zeroed, so ChangedPixels(…, 0) lists exactly the written pixels. Both fill
// colours are non-zero, so every filled pixel shows up as changed. The second loop then checks
// that each written pixel holds the whole word.
TEST(FillBox, FillsTheNormalisedRectangleClippedToTheDrawArea) {
    struct Case {
        const char *what;
        IntRect area;
        bool nullRect;
        IntRect rect;
        std::set<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {"plain", {0, 0, 16, 16}, false, {0, 0, 10, 10}, Box(0, 0, 10, 10)},
        {"reversed corners", {0, 0, 16, 16}, false, {10, 10, 0, 0}, Box(0, 0, 10, 10)},
        {"clipped", {2, 3, 12, 9}, false, {-5, -5, 30, 30}, Box(2, 3, 12, 9)},
        {"null rectangle fills the draw area", {4, 1, 7, 15}, true, {}, Box(4, 1, 7, 15)},
        {"empty draw area", {0, 0, 0, 0}, true, {}, {}},
        {"outside", {0, 0, 16, 16}, false, {20, 0, 30, 5}, {}},
        {"empty rectangle", {0, 0, 16, 16}, false, {5, 5, 5, 9}, {}},
    };
    for (int colorType : {0, 1}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << " colour type " << colorType);
            OwnedImage image(16, 16, colorType);
            soft_test::FillBytes(image.get(), 0);
            soft_test::ResetDrawState(c.area);
            MemImg_FillBox(image.get(), c.nullRect ? nullptr : &c.rect, colorType == 1 ? 0xFF123456 : 0x1234);
            EXPECT_EQ(ChangedPixels(image.get(), 0), c.expected);
            for (const auto &[x, y] : c.expected) {
                ASSERT_EQ(Get(image.get(), x, y), colorType == 1 ? 0xFF123456u : 0x1234u);
            }
        }
    }
}

// The draw area (1, 1, 12, 8) and the rectangle (0, 2, 11, 13) meet at x 1..10 and y 2..7, which
// is what `inside` tests. Round 0 uses p 255. Odd rounds turn bright off with 0xFFFFFF and even
// rounds take a random bright. The 16-bit colour is masked to its low 16 bits.
TEST(FillBox, EveryPixelFollowsTheBlendRules) {
    std::mt19937 random(99);
    const int modes[] = {0, 1, 2, 3, 4, 10, 11};
    for (int colorType : {0, 1}) {
        for (int mode : modes) {
            for (int round = 0; round < 6; ++round) {
                OwnedImage image(13, 9, colorType);
                soft_test::FillRandom(image.get(), static_cast<uint32_t>(random()));
                OwnedImage before(13, 9, colorType);
                // `before` keeps the random pixels, because `image` is filled in place and every
                // expected value depends on the old pixel.
                std::memcpy(before->Base->PixelBuffer, image->Base->PixelBuffer,
                            static_cast<size_t>(image->Base->Pitch) * 9);
                soft_test::ResetDrawState({1, 1, 12, 8});
                const int p = round == 0 ? 255 : static_cast<int>(random() % 256);
                const uint32_t bright = round % 2 ? 0xFFFFFF : static_cast<uint32_t>(random());
                const uint32_t color = colorType == 1 ? static_cast<uint32_t>(random()) : random() & 0xFFFF;
                MemImg_SetBlendMode(mode, p);
                MemImg_SetBright(bright);
                const IntRect rect = {0, 2, 11, 13};
                MemImg_FillBox(image.get(), &rect, color);
                SCOPED_TRACE(::testing::Message() << "type " << colorType << " mode " << mode << " p " << p);
                for (int y = 0; y < 9; ++y) {
                    for (int x = 0; x < 13; ++x) {
                        const uint32_t old = Get(before.get(), x, y);
                        const bool inside = x >= 1 && x < 11 && y >= 2 && y < 8;
                        const auto blended = colorType == 1 ? blend_reference::Blend32(old, color, mode, p, bright)
                                                            : blend_reference::Blend16(old, color, mode, p, bright);
                        // blend_reference gives no value when a pixel is to be left alone, so both
                        // skipped pixels and pixels outside the box must keep their old value.
                        const uint32_t expected = inside && blended ? *blended : old;
                        ASSERT_EQ(Get(image.get(), x, y), expected) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Palette images, alpha images and colour types 2 and 3 are refused. Every byte of the buffer, row
// padding included, must still be 0x5A after a fill of the whole 8 x 8 draw area.
TEST(FillBox, RefusedTargetsAreNeverTouched) {
    soft_test::ResetDrawState({0, 0, 8, 8});
    struct Case {
        const char *what;
        int colorType, palette, alpha;
    };
    const Case cases[] = {
        {"palette", 1, 1, 0},      {"16-bit palette", 0, 1, 0}, {"alpha", 1, 0, 1},
        {"16-bit alpha", 0, 0, 1}, {"single channel", 2, 0, 0}, {"16-bit single channel", 3, 0, 0},
    };
    for (const Case &c : cases) {
        OwnedImage image(8, 8, c.colorType, c.palette, c.alpha);
        soft_test::FillBytes(image.get(), 0x5A);
        MemImg_FillBox(image.get(), nullptr, 0xFFFFFFFF);
        const MemImgBase *base = image->Base;
        for (int i = 0; i < base->Pitch * base->Height; ++i) {
            ASSERT_EQ(base->PixelBuffer[i], 0x5A) << c.what << " byte " << i;
        }
    }
}

// Parameter 0 of modes 1, 2 and 3, and modes 5, 9, 12 and -1 with any parameter, leave the image
// alone. 0x33333333 is the fill byte repeated across a 32-bit pixel.
TEST(FillBox, ModesThatDrawNothingLeaveTheTarget) {
    struct Case {
        int mode, param;
    };
    const Case cases[] = {{1, 0}, {2, 0}, {3, 0}, {5, 128}, {9, 255}, {12, 1}, {-1, 128}};
    for (const Case &c : cases) {
        OwnedImage image(8, 8, 1);
        soft_test::FillBytes(image.get(), 0x33);
        soft_test::ResetDrawState({0, 0, 8, 8});
        MemImg_SetBlendMode(c.mode, c.param);
        MemImg_FillBox(image.get(), nullptr, 0xFFFFFFFF);
        EXPECT_TRUE(ChangedPixels(image.get(), 0x33333333).empty()) << "mode " << c.mode << " p " << c.param;
    }
}

// The view is the 6 x 3 part of the parent at (4, 5). Both a null rectangle and one larger than
// the view must change only parent pixels x 4..9, y 5..7. The view is released at the end.
TEST(FillBox, AViewIsFilledInPlaceAndNeverBeyondItsOwnSize) {
    OwnedImage image(16, 16, 1);
    soft_test::FillBytes(image.get(), 0);
    MEMIMG view = {};
    MemImg_MakeView(&view, image.get(), 4, 5, 6, 3);
    // A draw area larger than the view must not reach the parent's pixels around it.
    soft_test::ResetDrawState({0, 0, 16, 16});
    MemImg_FillBox(&view, nullptr, 0xFFFFFFFF);
    EXPECT_EQ(ChangedPixels(image.get(), 0), Box(4, 5, 10, 8));
    soft_test::FillBytes(image.get(), 0);
    const IntRect large = {-4, -4, 20, 20};
    MemImg_FillBox(&view, &large, 0xFFFFFFFF);
    EXPECT_EQ(ChangedPixels(image.get(), 0), Box(4, 5, 10, 8));
    MemImg_Release(&view);
}

} // namespace
