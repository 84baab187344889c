/*
 * Checks MemImg_DrawImageScaled, which maps a source onto a target rectangle whose corner order
 * picks mirroring. Left greater than right mirrors columns, and top greater than bottom mirrors
 * rows. SourceIndex repeats the draw's 16.16 mapping, and MapScaled adds the draw area and
 * rectangle bounds to give the reference for each loop variant. Other tests fix column mappings,
 * clipping that must not shift the mapping, spans beyond 32-bit steps, the mirrored graph, refused
 * draws, agreement with MemImg_DrawImage at the source's own size, and worked single-pixel values
 * of each mode.
 */
#include "rezov/soft/scaled_draw.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <vector>

#include "draw_scene.h"
#include "one_pixel_draw.h"
#include "rezov/soft/image_draw.h"
#include "soft_fixture.h"

namespace {

using draw_reference::Rules;
using soft_test::Get;
using soft_test::OnePixel;
using soft_test::OwnedImage;
using soft_test::SceneOptions;
using soft_test::Set;

using soft_test::FillCoordinates;
using soft_test::kNoBright;
using soft_test::kUntouched;

// The source pixel of target column x (or row) of a scaled draw, from the
// draw's stated mapping: floor((x - left) * 65536 / step), from the far end
// when mirrored.
int SourceIndex(int64_t x, int64_t first, int64_t second, int64_t size) {
    // step counts target pixels per source pixel in units of 1/65536, truncated, and the index is
    // truncated too. For 3 into 8, step is 174762, and x 3 gives 196608 / 174762 = 1. Mirrored 8
    // into 3 has step 24576, and x 1 gives i 2, shown as source 7 - 2 = 5. int64 holds spans up to
    // 2^32 - 1 times 65536.
    const int64_t low = std::min(first, second);
    const int64_t step = (std::max(first, second) - low) * 65536 / size;
    const int64_t i = (x - low) * 65536 / step;
    return static_cast<int>(first > second ? size - 1 - i : i);
}

std::optional<std::pair<int, int>> MapScaled(const IntRect &rect, const SceneOptions &o, int tx, int ty) {
    const IntRect area = MemImgDrawState.DrawArea;
    if (tx < area.left || tx >= area.right || ty < area.top || ty >= area.bottom) {
        return std::nullopt;
    }
    // The rectangle is half-open on both axes, whichever corner comes first.
    if (tx < std::min(rect.left, rect.right) || tx >= std::max(rect.left, rect.right) ||
        ty < std::min(rect.top, rect.bottom) || ty >= std::max(rect.top, rect.bottom)) {
        return std::nullopt;
    }
    return std::pair{SourceIndex(tx, rect.left, rect.right, o.sourceWidth),
                     SourceIndex(ty, rect.top, rect.bottom, o.sourceHeight)};
}

void CheckEveryLoop(IntRect rect, uint32_t seed) {
    // The seed picks the variants, and each is drawn with its own key flag and graph.
    soft_test::ForEveryVariant(Rules::Transformed, seed, [&](const soft_test::Variant &v) {
        v.scene.Check(
            v.params,
            [&] { MemImg_DrawImageScaled(v.scene.target.get(), v.scene.source.get(), &rect, v.keyFlag, v.graph); },
            [&](int tx, int ty) { return MapScaled(rect, v.scene.options, tx, ty); });
    });
}

TEST(ScaledDraw, EveryLoopMatchesTheReferenceModelWhenEnlarging) {
    // 11 x 7 into 24 x 15, clipped on the left and at the bottom.
    CheckEveryLoop({-3, 1, 21, 16}, 77);
}

TEST(ScaledDraw, EveryLoopMatchesTheReferenceModelWhenShrinkingMirrored) {
    // 11 x 7 into 10 x 4, mirrored both ways.
    CheckEveryLoop({12, 5, 2, 1}, 78);
}

TEST(ScaledDraw, EveryLoopMatchesTheReferenceModelOnBaselineLanes) {
    // baseline stays in scope until the test ends, so every variant is drawn while it exists.
    soft_test::BaselineLanes baseline;
    CheckEveryLoop({-3, 1, 21, 16}, 79);
}

// A one-row source whose pixels hold their column + 1, drawn in mode 0 into a
// 24-pixel row: the source column shown at each target column (-1: untouched).
std::vector<int> ShownColumns(int sourceWidth, IntRect rect, IntRect area) {
    OwnedImage source(sourceWidth, 1, 1);
    OwnedImage target(24, 1, 1);
    for (int x = 0; x < sourceWidth; ++x) {
        Set(source.get(), x, 0, static_cast<uint32_t>(x + 1));
    }
    soft_test::FillBytes(target.get(), 0xFF);
    soft_test::ResetDrawState(area);
    MemImg_DrawImageScaled(target.get(), source.get(), &rect, 0, nullptr);
    std::vector<int> shown;
    for (int x = 0; x < 24; ++x) {
        const uint32_t value = Get(target.get(), x, 0);
        // Untouched pixels become -1, and drawn ones lose the + 1 that marks them.
        shown.push_back(value == kUntouched ? -1 : static_cast<int>(value) - 1);
    }
    return shown;
}

// The shown columns from target column `from` on, the rest untouched.
std::vector<int> Row(int from, std::vector<int> columns) {
    std::vector<int> row(24, -1);
    for (size_t i = 0; i < columns.size(); ++i) {
        row[static_cast<size_t>(from) + i] = columns[i];
    }
    return row;
}

TEST(ScaledDraw, MapsTargetColumnsToSourceColumns) {
    struct Case {
        const char *what;
        int sourceWidth;
        IntRect rect;
        IntRect area;
        std::vector<int> expected;
    };
    const IntRect full = {0, 0, 24, 1};
    // For "4 into 8 clipped on the left", step is 131072, two target pixels per source pixel, and
    // target 0 is 5 pixels into the rectangle. So it shows column 2, and targets 1 and 2 show
    // column 3. Reversed corners 20 and 10 draw over 10 to 19 with column 4 first.
    const Case cases[] = {
        {"3 into 8", 3, {0, 0, 8, 1}, full, Row(0, {0, 0, 0, 1, 1, 1, 2, 2})},
        {"3 into 8 mirrored", 3, {8, 0, 0, 1}, full, Row(0, {2, 2, 2, 1, 1, 1, 0, 0})},
        {"8 into 3", 8, {0, 0, 3, 1}, full, Row(0, {0, 2, 5})},
        {"8 into 3 mirrored", 8, {3, 0, 0, 1}, full, Row(0, {7, 5, 2})},
        {"4 into 8 clipped on the left", 4, {-5, 0, 3, 1}, full, Row(0, {2, 3, 3})},
        {"reversed corners cover 10 to 19", 5, {20, 0, 10, 1}, full, Row(10, {4, 4, 3, 3, 2, 2, 1, 1, 0, 0})},
        {"own size mirrored is the exact mirror", 4, {11, 0, 7, 1}, full, Row(7, {3, 2, 1, 0})},
        {"own size unmirrored", 4, {7, 0, 11, 1}, full, Row(7, {0, 1, 2, 3})},
        {"clipped on the right", 3, {0, 0, 8, 1}, {0, 0, 5, 1}, Row(0, {0, 0, 0, 1, 1})},
        {"zero width", 3, {10, 0, 10, 1}, full, Row(0, {})},
        {"zero height", 3, {0, 0, 8, 0}, full, Row(0, {})},
        {"wholly outside the draw area", 3, {0, 0, 8, 1}, {10, 0, 20, 1}, Row(0, {})},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ShownColumns(c.sourceWidth, c.rect, c.area), c.expected) << c.what;
    }
}

TEST(ScaledDraw, OwnSizeMirroredInBothDirectionsIsTheExactMirrorImage) {
    OwnedImage source(4, 3, 1);
    OwnedImage target(16, 16, 1);
    FillCoordinates(source.get());
    soft_test::FillBytes(target.get(), 0xFF);
    soft_test::ResetDrawState({0, 0, 16, 16});
    // The rectangle mirrors both ways at the source's own 4 x 3 size over x 7 to 10 and y 9 to 11,
    // so target (7, 9) shows column 3 of row 2.
    const IntRect rect = {11, 12, 7, 9};
    MemImg_DrawImageScaled(target.get(), source.get(), &rect, 0, nullptr);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 7 && x < 11 && y >= 9 && y < 12;
            const uint32_t expected =
                inside ? static_cast<uint32_t>(((2 - (y - 9)) << 8 | (3 - (x - 7))) + 1) : kUntouched;
            ASSERT_EQ(Get(target.get(), x, y), expected) << x << ", " << y;
        }
    }
}

TEST(ScaledDraw, ClippedDrawShowsTheSamePixelsAsTheUnclippedOne) {
    std::mt19937 random(31);
    // Each round uses a source of 1 to 9 pixels a side, rectangle corners from -8 to 31 in any
    // order, and a clip with left and top in 0 to 11 and right and bottom in 12 to 24. Inside the
    // clip the clipped draw must match the full draw, and outside it stays untouched. So clipping
    // must not change which source pixel a target pixel shows.
    for (int round = 0; round < 200; ++round) {
        const int w = 1 + static_cast<int>(random() % 9);
        const int h = 1 + static_cast<int>(random() % 9);
        OwnedImage source(w, h, 1);
        FillCoordinates(source.get());
        auto coordinate = [&] { return static_cast<int>(random() % 40) - 8; };
        const IntRect rect = {coordinate(), coordinate(), coordinate(), coordinate()};
        const IntRect clip = {static_cast<int>(random() % 12), static_cast<int>(random() % 12),
                              12 + static_cast<int>(random() % 13), 12 + static_cast<int>(random() % 13)};
        OwnedImage whole(24, 24, 1);
        OwnedImage clipped(24, 24, 1);
        soft_test::FillBytes(whole.get(), 0xFF);
        soft_test::FillBytes(clipped.get(), 0xFF);
        soft_test::ResetDrawState({0, 0, 24, 24});
        MemImg_DrawImageScaled(whole.get(), source.get(), &rect, 0, nullptr);
        // The clip is set only after the unclipped draw.
        MemImg_SetDrawArea(&clip);
        MemImg_DrawImageScaled(clipped.get(), source.get(), &rect, 0, nullptr);
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                ASSERT_EQ(Get(clipped.get(), x, y), inside ? Get(whole.get(), x, y) : kUntouched)
                    << "round " << round << " at " << x << ", " << y;
            }
        }
    }
}

TEST(ScaledDraw, RectangleBeyondThirtyTwoBitStepsStillMapsExactly) {
    // 2^32 - 1 target pixels across: in 32-bit arithmetic the steps would wrap.
    OwnedImage source(4, 1, 1);
    OwnedImage target(16, 1, 1);
    FillCoordinates(source.get());
    soft_test::FillBytes(target.get(), 0xFF);
    soft_test::ResetDrawState({0, 0, 16, 1});
    // step is (2^32 - 1) * 65536 / 4. Target 0 lies 2^31 into the span, giving 2^33 / (2^32 - 1),
    // just above 2, so column 2.
    const IntRect rect = {INT32_MIN, 0, INT32_MAX, 1};
    MemImg_DrawImageScaled(target.get(), source.get(), &rect, 0, nullptr);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(Get(target.get(), x, 0), static_cast<uint32_t>(SourceIndex(x, INT32_MIN, INT32_MAX, 4) + 1));
    }
    EXPECT_EQ(Get(target.get(), 0, 0), 3u); // the middle of the source: column 2
}

TEST(ScaledDraw, BlendGraphIsReadAtTheSourcePixelAndMirroredWithIt) {
    OwnedImage source(4, 1, 1);
    OwnedImage target(8, 1, 1);
    OwnedImage graph(4, 1, 2);
    for (int x = 0; x < 4; ++x) {
        Set(source.get(), x, 0, 0x00FFFFFF);
        Set(graph.get(), x, 0, static_cast<uint32_t>(40 * (x + 1)));
    }
    soft_test::FillBytes(target.get(), 0);
    soft_test::ResetDrawState({0, 0, 8, 1});
    MemImg_SetBlendGraphParam(128, 255);
    // The mirrored rectangle shows source column 3 - x / 2 at target x. Target 0 shows column 3
    // with factor 160, so each channel is 255 * 160 / 256 = 159.
    const IntRect rect = {8, 0, 0, 1};
    MemImg_DrawImageScaled(target.get(), source.get(), &rect, 0, graph.get());
    for (int x = 0; x < 8; ++x) {
        const uint32_t factor = 40 * (3 - x / 2 + 1);
        const uint32_t channel = 255 * factor / 256;
        EXPECT_EQ(Get(target.get(), x, 0), channel << 16 | channel << 8 | channel) << x;
    }
}

TEST(ScaledDraw, DrawsNothingWhereItCannot) {
    struct Case {
        const char *what;
        int targetType, targetPalette, targetAlpha;
        int sourceType, sourceWidth;
        IntRect rect;
        int mode;
        int graphWidth; // 0: no blend graph
        bool draws;
    };
    // The draw area is 4 x 2, and a case draws if any target pixel leaves 0. A 65537-wide source
    // into one pixel gives step 65536 / 65537 = 0 and is refused. A 3-wide graph is too short for
    // the unclipped source, while a 2-wide one is enough when the clip reaches only the first
    // columns.
    const Case cases[] = {
        {"plain", 1, 0, 0, 1, 4, {0, 0, 4, 2}, 0, 0, true},
        {"colour types differ", 1, 0, 0, 0, 4, {0, 0, 8, 2}, 0, 0, false},
        {"palette target", 1, 1, 0, 1, 4, {0, 0, 8, 2}, 0, 0, false},
        {"alpha target", 1, 0, 1, 1, 4, {0, 0, 8, 2}, 0, 0, false},
        {"colour type 2", 2, 0, 0, 2, 4, {0, 0, 8, 2}, 0, 0, false},
        {"colour type 3", 3, 0, 0, 3, 4, {0, 0, 8, 2}, 0, 0, false},
        {"blend mode 7", 1, 0, 0, 1, 4, {0, 0, 8, 2}, 7, 0, false},
        {"a step of 0: a source wider than the rectangle times 65536", 1, 0, 0, 1, 65537, {0, 0, 1, 1}, 0, 0, false},
        {"blend graph as wide as the source", 1, 0, 0, 1, 4, {0, 0, 4, 2}, 0, 4, true},
        {"blend graph one column short", 1, 0, 0, 1, 4, {0, 0, 4, 2}, 0, 3, false},
        // Only the first two source columns reach the 4-pixel draw area.
        {"blend graph covering the columns read", 1, 0, 0, 1, 4, {0, 0, 16, 2}, 0, 2, true},
        {"mirrored: the columns read lie at the far end", 1, 0, 0, 1, 4, {16, 0, 0, 2}, 0, 2, false},
    };
    for (const Case &c : cases) {
        OwnedImage target(8, 2, c.targetType, c.targetPalette, c.targetAlpha);
        OwnedImage source(c.sourceWidth, 1, c.sourceType);
        // A graph of at least one pixel is always made, but it is passed only when graphWidth is
        // above 0.
        OwnedImage graph(std::max(c.graphWidth, 1), 1, 2);
        soft_test::FillBytes(target.get(), 0);
        soft_test::FillBytes(source.get(), 0x5A);
        soft_test::FillBytes(graph.get(), 0xFF);
        soft_test::ResetDrawState({0, 0, 4, 2});
        MemImg_SetBlendMode(c.mode, 128);
        MemImg_SetBlendGraphParam(0, 0);
        MemImg_DrawImageScaled(target.get(), source.get(), &c.rect, 0, c.graphWidth > 0 ? graph.get() : nullptr);
        EXPECT_EQ(!soft_test::ChangedPixels(target.get(), 0).empty(), c.draws) << c.what;
    }
}

TEST(ScaledDraw, OwnSizeUnmirroredGivesExactlyTheUnscaledDraw) {
    // At the source's own size, unmirrored from corner (-1, 5), the scaled draw must write the
    // same bytes as MemImg_DrawImage. copy starts as a byte copy of the target, so both draws
    // begin from equal pixels.
    soft_test::ForEveryVariant(Rules::Unscaled, 91, [](const soft_test::Variant &v) {
        OwnedImage copy(v.scene.options.targetWidth, v.scene.options.targetHeight, v.scene.options.colorType);
        const MemImgBase *base = v.scene.target->Base;
        std::memcpy(copy->Base->PixelBuffer, base->PixelBuffer, static_cast<size_t>(base->Pitch) * base->Height);
        const IntRect rect = {-1, 5, -1 + v.scene.options.sourceWidth, 5 + v.scene.options.sourceHeight};
        MemImg_DrawImageScaled(v.scene.target.get(), v.scene.source.get(), &rect, v.keyFlag, v.graph);
        MemImg_DrawImage(copy.get(), v.scene.source.get(), -1, 5, v.keyFlag, v.graph);
        ASSERT_EQ(
            std::memcmp(copy->Base->PixelBuffer, base->PixelBuffer, static_cast<size_t>(base->Pitch) * base->Height),
            0);
    });
}

// One pixel through the transformed path: a mirrored rectangle of the source's own size.
void CheckTransformed(const std::vector<OnePixel> &cases, bool palette) {
    soft_test::CheckOnePixelCases(cases, palette,
                                  [](MEMIMG *target, const MEMIMG *source, int key, const MEMIMG *graph) {
                                      // Left 1 and right 0 mirror a 1 x 1 source, which leaves its
                                      // placement unchanged.
                                      const IntRect rect = {1, 0, 0, 1};
                                      MemImg_DrawImageScaled(target, source, &rect, key, graph);
                                  });
}

TEST(ScaledDraw, WorkedValuesOfThirtyTwoBitPixelOperations) {
    const uint32_t white = 0x00FFFFFF;
    const uint32_t none = kNoBright;
    // Mode 1 at p 128 gives 255 * 128 / 256 = 127 for both white on black and black on white, and
    // p 254 gives 253. Modes 2 and 3 carry and borrow across channel borders: blue 1 plus 0xFF
    // gives 0x1FF, and white plus white reaches the fourth byte. The key is compared with the
    // whole 32-bit word, top byte included.
    const std::vector<OnePixel> direct = {
        {"mode 1 p 128 white on black", 1, -1, white, 0, 1, 128, none, false, 0, -1, 0x007F7F7F},
        {"mode 1 p 128 black on white", 1, -1, 0, white, 1, 128, none, false, 0, -1, 0x007F7F7F},
        {"mode 1 p 254 white on black", 1, -1, white, 0, 1, 254, none, false, 0, -1, 0x00FDFDFD},
        {"mode 1 p 255 copies the whole pixel", 1, -1, 0x12FFFFFF, 0xAA000000, 1, 255, none, false, 0, -1, 0x12FFFFFF},
        {"mode 0 graph 255 keeps the fourth byte", 1, -1, white, 0xAA000000, 0, 0, none, false, 0, 255, 0xAAFEFEFE},
        {"mode 1 p 0", 1, -1, white, 0, 1, 0, none, false, 0, -1, std::nullopt},
        {"mode 2 p 0", 1, -1, white, 0, 2, 0, none, false, 0, -1, std::nullopt},
        {"mode 3 p 0 direct", 1, -1, white, 0xAA123456, 3, 0, none, false, 0, -1, std::nullopt},
        {"mode 2 blue carry", 1, -1, 0x00000001, 0x000000FF, 2, 255, none, false, 0, -1, 0x000001FF},
        {"mode 2 white plus white", 1, -1, white, white, 2, 255, none, false, 0, -1, 0x01FFFFFF},
        {"mode 3 black minus black", 1, -1, 0, 0, 3, 255, none, false, 0, -1, 0x00010100},
        {"mode 3 white minus white", 1, -1, white, white, 3, 255, none, false, 0, -1, 0x00010100},
        {"mode 4 white times white", 1, -1, white, 0x33FFFFFF, 4, 17, none, false, 0, -1, 0x33FEFEFE},
        {"mode 10 black on black", 1, -1, 0, 0, 10, 255, none, false, 0, -1, 0x00FEFEFE},
        {"mode 10 p 128 white on black", 1, -1, white, 0, 10, 128, none, false, 0, -1, std::nullopt},
        {"mode 10 with bright blue 128", 1, -1, 0x00000040, 0, 10, 255, 0xFFFF80, false, 0, -1, 0x00FEFE5E},
        {"mode 11 white on white", 1, -1, white, white, 11, 255, none, false, 0, -1, 0x00FEFEFE},
        {"alpha 255 without key applies it", 1, 255, white, 0xAA000000, 0, 0, none, false, 0, -1, 0xAAFEFEFE},
        {"alpha 255 with key copies the pixel", 1, 255, white, 0xAA000000, 0, 0, none, true, 0, -1, 0xFFFFFFFF},
        {"alpha 0 without key", 1, 0, white, 0xAA000000, 0, 0, none, false, 0, -1, std::nullopt},
        {"alpha 0 with key", 1, 0, white, 0xAA000000, 0, 0, none, true, 0, -1, std::nullopt},
        {"mode 4 alpha 0 without key clears the colour", 1, 0, white, 0xAA123456, 4, 0, none, false, 0, -1, 0xAA000000},
        {"mode 4 alpha 0 with key leaves the pixel", 1, 0, white, 0xAA123456, 4, 0, none, true, 0, -1, std::nullopt},
        {"key equal to the whole pixel", 1, -1, 0x12345678, 0, 0, 0, none, true, 0x12345678, -1, std::nullopt},
        {"key equal in the colour only", 1, -1, 0x12345678, 0, 0, 0, none, true, 0x00345678, -1, 0x12345678},
        {"alpha 254 is drawn whatever the key", 1, 254, white, 0, 0, 0, none, true, 0xFEFFFFFF, -1, 0x00FDFDFD},
        {"bright black keeps the fourth byte", 1, -1, white, 0xAA123456, 0, 0, 0, false, 0, -1, 0xAA000000},
        {"bright with a top byte only is off", 1, -1, 0x12FFFFFF, 0, 0, 0, 0xFFFFFFFF, false, 0, -1, 0x12FFFFFF},
        {"bright 0x808080", 1, -1, white, 0, 0, 0, 0x808080, false, 0, -1, 0x00808080},
        {"graph 0 in mode 0", 1, -1, white, 0x00123456, 0, 0, none, false, 0, 0, std::nullopt},
        {"graph 0 in mode 1", 1, -1, white, 0x00123456, 1, 100, none, false, 0, 0, std::nullopt},
        {"graph 0 in mode 10", 1, -1, white, 0x00123456, 10, 100, none, false, 0, 0, std::nullopt},
        {"graph 0 in mode 11", 1, -1, white, 0x00123456, 11, 100, none, false, 0, 0, std::nullopt},
        {"graph 0 in mode 4", 1, -1, white, 0x00123456, 4, 100, none, false, 0, 0, 0},
    };
    // Alpha 255 with the key switch on copies the source word whole, 0xFFFFFFFF, but without the
    // switch each channel becomes 0xFE. Graph 0 leaves the target unchanged in every mode except
    // mode 4, which clears it.
    CheckTransformed(direct, false);
    // For a palette source the key is compared with the index, so 5 skips the pixel but 261 does
    // not. Mode 3 at p 0 changes the target here, unlike the direct case.
    const std::vector<OnePixel> palette = {
        {"mode 3 p 0 subtracts zero", 1, -1, 0, 0xAA123456, 3, 0, none, false, 0, -1, 0x00133556},
        {"key equal to the index", 1, -1, white, 0, 0, 0, none, true, 5, -1, std::nullopt},
        {"key 256 + index", 1, -1, white, 0, 0, 0, none, true, 261, -1, white},
    };
    CheckTransformed(palette, true);
}

TEST(ScaledDraw, WorkedValuesOfSixteenBitPixelOperations) {
    const uint32_t none = kNoBright;
    // In 565, white on black at p 128 gives red and blue 15 and green 31, 0x7BEF, but black on
    // white gives 16 and 32, 0x8410. Mode 2 clamps each field: blue 0x1F plus 1 stays 0x1F and
    // sets green's low bit, and white plus white stays white. 0xF7DE is 30, 62, 30.
    const std::vector<OnePixel> direct = {
        {"mode 1 p 128 white on black", 0, -1, 0xFFFF, 0, 1, 128, none, false, 0, -1, 0x7BEF},
        {"mode 1 p 128 black on white", 0, -1, 0, 0xFFFF, 1, 128, none, false, 0, -1, 0x8410},
        {"mode 1 p 255 copies", 0, -1, 0x1234, 0, 1, 255, none, false, 0, -1, 0x1234},
        {"graph 255 in the mode 0 loop", 0, -1, 0xFFFF, 0, 1, 255, none, false, 0, 255, 0xF7DE},
        {"mode 1 p 0", 0, -1, 0xFFFF, 0, 1, 0, none, false, 0, -1, std::nullopt},
        {"mode 2 p 0", 0, -1, 0xFFFF, 0, 2, 0, none, false, 0, -1, std::nullopt},
        {"mode 3 p 0 direct", 0, -1, 0xFFFF, 0x5678, 3, 0, none, false, 0, -1, std::nullopt},
        {"mode 2 blue saturates and sets green's low bit", 0, -1, 0x001F, 0x0001, 2, 255, none, false, 0, -1, 0x003F},
        {"mode 2 white plus white", 0, -1, 0xFFFF, 0xFFFF, 2, 255, none, false, 0, -1, std::nullopt},
        {"mode 3 black minus black", 0, -1, 0, 0, 3, 255, none, false, 0, -1, 0x0800},
        {"mode 3 white minus white", 0, -1, 0xFFFF, 0xFFFF, 3, 255, none, false, 0, -1, 0x0800},
        {"mode 3 0x20 from 0x40", 0, -1, 0x0020, 0x0040, 3, 255, none, false, 0, -1, 0x0840},
        {"mode 4 white times white", 0, -1, 0xFFFF, 0xFFFF, 4, 3, none, false, 0, -1, 0xF7DE},
        {"mode 10 black on black", 0, -1, 0, 0, 10, 255, none, false, 0, -1, 0xFFFF},
        {"mode 10 p 128 white on black", 0, -1, 0xFFFF, 0, 10, 128, none, false, 0, -1, std::nullopt},
        {"mode 11 white on white", 0, -1, 0xFFFF, 0xFFFF, 11, 255, none, false, 0, -1, 0xF7DE},
        {"alpha 255 without key", 0, 255, 0xFFFF, 0, 0, 0, none, false, 0, -1, 0xF7DE},
        {"alpha 255 with key", 0, 255, 0xFFFF, 0, 0, 0, none, true, 0, -1, 0xFFFF},
        {"alpha 0 with key", 0, 0, 0xFFFF, 0, 0, 0, none, true, 0, -1, std::nullopt},
        {"mode 4 alpha 0 without key", 0, 0, 0xFFFF, 0xFFFF, 4, 0, none, false, 0, -1, 0},
        {"mode 4 alpha 0 with key", 0, 0, 0xFFFF, 0xFFFF, 4, 0, none, true, 0, -1, std::nullopt},
        {"mode 2 alpha before bright", 0, 255, 0xFFFF, 0, 2, 255, 0x808080, false, 0, -1, 0x7BEF},
        {"mode 2 bright before the graph", 0, 255, 0xFFFF, 0, 2, 255, 0x808080, false, 0, 255, 0x73CE},
        {"mode 11 green keeps five more bits", 0, 255, 0x0140, 0x07E0, 11, 255, none, false, 0, -1, 0x0140},
        {"mode 11 through a graph", 0, -1, 0x0140, 0x07E0, 11, 255, none, false, 0, 255, 0x0120},
        {"key equal to the word", 0, -1, 0xABCD, 0, 0, 0, none, true, 0xABCD, -1, std::nullopt},
        {"key above 16 bits", 0, -1, 0xABCD, 0, 0, 0, none, true, 0x1ABCD, -1, 0xABCD},
        {"bright black", 0, -1, 0xFFFF, 0x1234, 0, 0, 0, false, 0, -1, 0},
        {"bright 0xFEFEFE", 0, -1, 0xFFFF, 0, 0, 0, 0xFEFEFE, false, 0, -1, 0xF7DE},
        {"bright 0xFFFFFFFF is off", 0, -1, 0xFFFF, 0, 0, 0, 0xFFFFFFFF, false, 0, -1, 0xFFFF},
        {"graph 0 in mode 0", 0, -1, 0xFFFF, 0x1234, 0, 0, none, false, 0, 0, std::nullopt},
        {"graph 0 in mode 1", 0, -1, 0xFFFF, 0x1234, 1, 9, none, false, 0, 0, std::nullopt},
        {"graph 0 in mode 10", 0, -1, 0xFFFF, 0x1234, 10, 9, none, false, 0, 0, std::nullopt},
        {"graph 0 in mode 11", 0, -1, 0xFFFF, 0x1234, 11, 9, none, false, 0, 0, std::nullopt},
    };
    // Keys compare the whole value, so 0x1ABCD does not match the word 0xABCD. With alpha 255 and
    // bright 0x808080, mode 2 gives 0x7BEF, and adding graph 255 lowers it to 0x73CE.
    CheckTransformed(direct, false);
    // Through the palette, mode 3 at p 0 turns 0x5678 into 0x5E58, and the key is compared with
    // the index as in the 32-bit case.
    const std::vector<OnePixel> palette = {
        {"mode 3 p 0 subtracts zero", 0, -1, 0, 0x5678, 3, 0, none, false, 0, -1, 0x5E58},
        {"key equal to the index", 0, -1, 0xFFFF, 0, 0, 0, none, true, 5, -1, std::nullopt},
        {"key 256 + index", 0, -1, 0xFFFF, 0, 0, 0, none, true, 261, -1, 0xFFFF},
    };
    CheckTransformed(palette, true);
}

} // namespace
