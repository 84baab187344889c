/*
 * Tests MemImg_DrawImage, which draws a source image onto a target at a position. The draw depends
 * on the draw state's area, blend mode, parameter and bright colour, on the source's colour key
 * and on an optional blend-graph image. Random scenes from DrawScene are checked pixel by pixel
 * against draw_reference for every variant, including rows of each length up to 40. Worked
 * one-pixel cases pin exact rounding, and further tests cover palette sources, clipping, refused
 * image kinds, the key switches, views and graphs too small for the region read. The random checks
 * also run while a BaselineLanes object is alive.
 */
#include "rezov/soft/image_draw.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "draw_scene.h"
#include "one_pixel_draw.h"
#include "soft_fixture.h"

namespace {

using draw_reference::Rules;
using soft_test::DrawScene;
using soft_test::Get;
using soft_test::OnePixel;
using soft_test::OwnedImage;
using soft_test::SceneOptions;
using soft_test::Set;

using soft_test::kNoBright;
using soft_test::Rgb16;
using soft_test::Rgb32;

// Every loop on a random scene, placed so that the left column and the bottom row are clipped.
void CheckEveryLoop(uint32_t seed) {
    // The draw is at (-1, 5) on a 16 x 12 target with the area (1, 0, 15, 11) that ForEveryVariant
    // sets. Target column 0 lies left of the area, so source columns 0 and 1 are never drawn.
    // Source row 6 would land on target row 11, which lies below the area.
    soft_test::ForEveryVariant(Rules::Unscaled, seed, [](const soft_test::Variant &v) {
        const int x = -1;
        const int y = 5;
        // Read after ForEveryVariant has reset the draw state, so the map uses the same area the
        // draw sees.
        const IntRect area = MemImgDrawState.DrawArea;
        const SceneOptions &o = v.scene.options;
        v.scene.Check(
            v.params, [&] { MemImg_DrawImage(v.scene.target.get(), v.scene.source.get(), x, y, v.keyFlag, v.graph); },
            [&](int tx, int ty) -> std::optional<std::pair<int, int>> {
                // Target (tx, ty) takes source (tx + 1, ty - 5). For example, target (1, 5) takes
                // source (2, 0).
                const int sx = tx - x;
                const int sy = ty - y;
                // A target pixel maps to a source pixel only when it is inside both the draw area
                // and the source. Anything else must stay as it was.
                if (tx < area.left || tx >= area.right || ty < area.top || ty >= area.bottom || sx < 0 || sy < 0 ||
                    sx >= o.sourceWidth || sy >= o.sourceHeight) {
                    return std::nullopt;
                }
                return std::pair{sx, sy};
            });
    });
}

// Each test gets its own seed, so the two runs cover different scenes.
TEST(ImageDraw, EveryLoopMatchesTheReferenceModel) {
    CheckEveryLoop(2024);
}

TEST(ImageDraw, EveryLoopMatchesTheReferenceModelOnBaselineLanes) {
    // The draws of this test run while the BaselineLanes object lives, which ends with the test.
    soft_test::BaselineLanes baseline;
    CheckEveryLoop(2025);
}

// Rows of every length from 1 to 40 pixels, with the source alpha in runs, so
// that whole groups of four and eight pixels are clear, opaque, graded or
// mixed, and every tail length is taken; on the processor's lanes and on the
// baseline.
TEST(ImageDraw, DirectAlphaRowsOfEveryLengthMatchTheReferenceModel) {
    // Each source row is 1 to 40 pixels wide and is drawn at x 1 onto a target two columns wider.
    // Target columns 1..width map to source tx - 1, and columns 0 and width + 1 must stay
    // untouched.
    std::mt19937 random(31);
    for (const bool baseline : {false, true}) {
        // Emplaced only on the baseline pass, so it lives just for that pass of the outer loop.
        std::optional<soft_test::BaselineLanes> lanes;
        if (baseline) {
            lanes.emplace();
        }
        for (int width = 1; width <= 40; ++width) {
            for (const int mode : {0, 1, 2, 3, 4, 10, 11}) {
                for (int switches = 0; switches < 8; ++switches) {
                    SceneOptions o;
                    o.alpha = true;
                    o.sourceWidth = width;
                    o.sourceHeight = 3;
                    o.targetWidth = width + 2;
                    o.targetHeight = 3;
                    DrawScene scene(o, static_cast<uint32_t>(random()));
                    // Puts the source alpha in runs, so that groups of four and eight pixels are
                    // clear, opaque, graded or mixed as a whole.
                    scene.SetAlphaInRuns();
                    const bool graph = switches & 4;
                    const bool key = switches & 1;
                    // Clearing the lowest bit guarantees bright is on, because the low 24 bits can
                    // then never be all ones.
                    const uint32_t bright = switches & 2 ? static_cast<uint32_t>(random()) & 0xFFFFFE : kNoBright;
                    soft_test::ResetDrawState({0, 0, o.targetWidth, o.targetHeight});
                    // p is drawn from 1..254, so LoopMode never turns mode 1, 2 or 3 into a copy
                    // or into nothing, and the blended paths themselves are checked.
                    const auto params = soft_test::SetDrawState(Rules::Unscaled, o, mode, 1 + random() % 254, bright,
                                                                graph, key, scene.source->Base->ColorKey);
                    SCOPED_TRACE(::testing::Message() << "baseline " << baseline << " width " << width << " mode "
                                                      << mode << " switches " << switches);
                    scene.Check(
                        params,
                        [&] {
                            MemImg_DrawImage(scene.target.get(), scene.source.get(), 1, 0, key ? 1 : 0,
                                             graph ? scene.graph.get() : nullptr);
                        },
                        [&](int tx, int ty) -> std::optional<std::pair<int, int>> {
                            if (tx < 1 || tx > width) {
                                return std::nullopt;
                            }
                            return std::pair{tx - 1, ty};
                        });
                    // Stops at the first failing variant, so a broken loop does not flood the
                    // output.
                    if (::testing::Test::HasFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

// Every one-pixel case draws at (0, 0), so target and source pixel (0, 0) line up.
void CheckOnePixelCases(const std::vector<OnePixel> &cases, bool palette) {
    soft_test::CheckOnePixelCases(cases, palette,
                                  [](MEMIMG *target, const MEMIMG *source, int key, const MEMIMG *graph) {
                                      MemImg_DrawImage(target, source, 0, 0, key, graph);
                                  });
}

// In each worked case one pixel is drawn over one target pixel, and std::nullopt marks a target
// left unchanged.
TEST(ImageDraw, WorkedValuesOfThirtyTwoBitPixels) {
    const uint32_t white = Rgb32(0, 255, 255, 255);
    const uint32_t none = kNoBright;
    // For mode 1 with p 1, black over white gives 255 + floor(-255 / 256) = 254 per channel, while
    // white over black gives floor(255 / 256) = 0, so the target is left as it was. With p 254,
    // white over black gives floor(255 * 254 / 256) = 253. Alpha 255 without the key scales once
    // more: floor(255 * 254 * 255 / 65536) = 252. For mode 0 with alpha 128 and the key on, the
    // target channel 68 gives 68 + floor(-51 / 2) = 42.
    const std::vector<OnePixel> cases = {
        {"mode 1 p 1 rounds down: black over white", 1, -1, 0, white, 1, 1, none, false, 0, -1,
         Rgb32(0, 254, 254, 254)},
        {"mode 1 p 1 rounds down: white over black", 1, -1, white, 0, 1, 1, none, false, 0, -1, std::nullopt},
        {"mode 1 p 128: 0 over 1 gives 0", 1, -1, 0, Rgb32(0, 1, 1, 1), 1, 128, none, false, 0, -1, 0},
        {"mode 1 p 254 without alpha", 1, -1, white, 0, 1, 254, none, false, 0, -1, Rgb32(0, 253, 253, 253)},
        {"mode 1 p 254 alpha 255 with key drops the alpha", 1, 255, white, 0, 1, 254, none, true, 0, -1,
         Rgb32(0, 253, 253, 253)},
        {"mode 1 p 254 alpha 255 without key", 1, 255, white, 0, 1, 254, none, false, 0, -1, Rgb32(0, 252, 252, 252)},
        {"mode 0 graph 255 alpha 255 with key", 1, 255, white, 0, 0, 0, none, true, 0, 255, Rgb32(0, 254, 254, 254)},
        {"mode 0 graph 255 alpha 255 without key", 1, 255, white, 0, 0, 0, none, false, 0, 255,
         Rgb32(0, 253, 253, 253)},
        {"mode 0 alpha without key copies the word", 1, 128, Rgb32(0, 17, 34, 51), Rgb32(0, 68, 85, 102), 0, 0, none,
         false, 0, -1, Rgb32(128, 17, 34, 51)},
        {"mode 0 alpha with key applies it", 1, 128, Rgb32(0, 17, 34, 51), Rgb32(0, 68, 85, 102), 0, 0, none, true, 0,
         -1, Rgb32(0, 42, 59, 76)},
        {"mode 0 alpha with bright applies it", 1, 128, Rgb32(0, 17, 34, 51), Rgb32(0, 68, 85, 102), 0, 0, 0xFFFFFE,
         false, 0, -1, Rgb32(0, 42, 59, 76)},
        {"bright turns the copy into three bytes", 1, -1, Rgb32(9, 17, 34, 51), Rgb32(7, 0, 0, 0), 0, 0, 0xFFFFFE,
         false, 0, -1, Rgb32(7, 17, 34, 50)},
        {"bright top byte alone is no bright", 1, -1, Rgb32(9, 17, 34, 51), Rgb32(7, 0, 0, 0), 0, 0, 0x12FFFFFF, false,
         0, -1, Rgb32(9, 17, 34, 51)},
        {"key compares the top byte too", 1, -1, Rgb32(1, 255, 0, 255), 0, 1, 128, none, true, Rgb32(0, 255, 0, 255),
         -1, Rgb32(0, 127, 0, 127)},
        {"a word equal to the key is left", 1, -1, Rgb32(0, 255, 0, 255), 0, 1, 128, none, true, Rgb32(0, 255, 0, 255),
         -1, std::nullopt},
        {"mode 4 alpha 0 with key still multiplies", 1, 0, Rgb32(0, 17, 34, 51), Rgb32(119, 68, 85, 102), 4, 0, none,
         true, 0, -1, Rgb32(119, 0, 0, 0)},
        {"mode 4 white over white", 1, -1, white, white, 4, 0, none, false, 0, -1, Rgb32(0, 254, 254, 254)},
        {"mode 2: lowest bits OR", 1, -1, Rgb32(0, 1, 1, 1), Rgb32(0, 1, 1, 1), 2, 255, none, false, 0, -1,
         Rgb32(0, 1, 1, 2)},
        {"mode 2: blue carry sets green's low bit", 1, -1, Rgb32(0, 0, 0, 255), Rgb32(0, 0, 0, 1), 2, 255, none, false,
         0, -1, Rgb32(0, 0, 1, 255)},
        {"mode 2: red carry sets the top byte", 1, -1, Rgb32(0, 128, 0, 0), Rgb32(0, 128, 0, 0), 2, 255, none, false, 0,
         -1, Rgb32(1, 255, 0, 0)},
        {"mode 2: black clears the top byte", 1, -1, 0, Rgb32(171, 16, 32, 49), 2, 255, none, false, 0, -1,
         Rgb32(0, 16, 32, 49)},
        {"mode 2 p 128 scales through the table", 1, -1, white, 0, 2, 128, none, false, 0, -1, Rgb32(0, 128, 128, 128)},
        {"mode 2 p 128 with alpha 255 shifts", 1, 255, white, 0, 2, 128, none, false, 0, -1, Rgb32(0, 127, 127, 127)},
        {"mode 3 subtracts one", 1, -1, Rgb32(0, 1, 1, 1), Rgb32(171, 16, 16, 16), 3, 255, none, false, 0, -1,
         Rgb32(0, 17, 17, 15)},
        {"mode 3 one from black", 1, -1, Rgb32(0, 1, 1, 1), 0, 3, 255, none, false, 0, -1, Rgb32(0, 1, 0, 0)},
        {"mode 3 black sets low bits", 1, -1, 0, Rgb32(171, 16, 32, 48), 3, 255, none, false, 0, -1,
         Rgb32(0, 17, 33, 48)},
        {"mode 10 black over black", 1, -1, 0, 0, 10, 255, none, false, 0, -1, Rgb32(0, 254, 254, 254)},
        {"mode 10 with bright", 1, -1, 0, 0, 10, 255, 0x808080, false, 0, -1, Rgb32(0, 127, 127, 127)},
        {"mode 11 white over white", 1, -1, white, white, 11, 255, none, false, 0, -1, Rgb32(0, 254, 254, 254)},
        {"mode 10 p 0 changes nothing", 1, -1, 0x12345678, 0x9ABCDEF0, 10, 0, none, false, 0, -1, std::nullopt},
        {"mode 11 p 0 changes nothing", 1, -1, 0x12345678, 0x9ABCDEF0, 11, 0, none, false, 0, -1, std::nullopt},
        {"mode 1 p 0 draws nothing", 1, -1, white, 0, 1, 0, none, false, 0, -1, std::nullopt},
        {"mode 1 p 255 copies the word", 1, -1, 0x12FFFFFF, 0xAA000000, 1, 255, none, false, 0, -1, 0x12FFFFFF},
        {"mode 7 draws nothing", 1, -1, white, 0, 7, 128, none, false, 0, -1, std::nullopt},
    };
    // The second argument false marks the sources as direct pixels, not palette indexes.
    CheckOnePixelCases(cases, false);
}

// 16-bit channels without alpha or graph are truncated toward zero, while factor paths use floor
// division, so the same blend can differ by one.
TEST(ImageDraw, WorkedValuesOfSixteenBitPixels) {
    const uint32_t white = Rgb16(31, 63, 31);
    const uint32_t none = kNoBright;
    // For mode 1 with p 128, black over white gives 31 + (-31 * 128) / 255 = 31 - 15 = 16 for red.
    // With a graph factor of 255 the same blend takes floor(-31 * 128 * 255 / 65536) = -16 and
    // gives 15. In the mode 11 alpha case, green 1 over 44 keeps 1 through the 2^21 rule. When the
    // key drops the alpha, m = floor(44 / 64) = 0 instead, and the result is 0.
    const std::vector<OnePixel> cases = {
        {"mode 1 p 128 black over white truncates toward the target", 0, -1, 0, white, 1, 128, none, false, 0, -1,
         Rgb16(16, 32, 16)},
        {"mode 1 p 128 white over black", 0, -1, white, 0, 1, 128, none, false, 0, -1, Rgb16(15, 31, 15)},
        {"mode 1 p 128 black over 1", 0, -1, 0, Rgb16(1, 1, 1), 1, 128, none, false, 0, -1, std::nullopt},
        {"graph 255 rounds down", 0, -1, 0, white, 1, 128, none, false, 0, 255, Rgb16(15, 31, 15)},
        {"graph 255 black over 1", 0, -1, 0, Rgb16(1, 1, 1), 1, 128, none, false, 0, 255, 0},
        {"alpha 255 without key rounds down", 0, 255, 0, white, 1, 128, none, false, 0, -1, Rgb16(15, 31, 15)},
        {"alpha 255 with key takes the ramp", 0, 255, 0, white, 1, 128, none, true, 0, -1, Rgb16(16, 32, 16)},
        {"mode 1 p 254 alpha 128", 0, 128, Rgb16(17, 34, 21), Rgb16(4, 8, 12), 1, 254, none, false, 0, -1,
         Rgb16(10, 20, 16)},
        {"mode 1 p 255 alpha 128 copies", 0, 128, Rgb16(17, 34, 21), Rgb16(4, 8, 12), 1, 255, none, false, 0, -1,
         Rgb16(17, 34, 21)},
        {"mode 0 alpha without key copies", 0, 128, Rgb16(17, 34, 21), Rgb16(4, 8, 12), 0, 0, none, false, 0, -1,
         Rgb16(17, 34, 21)},
        {"mode 0 alpha with key", 0, 128, Rgb16(17, 34, 21), Rgb16(4, 8, 12), 0, 0, none, true, 0, -1,
         Rgb16(10, 21, 16)},
        {"mode 0 alpha with bright", 0, 128, Rgb16(17, 34, 21), Rgb16(4, 8, 12), 0, 0, 0xFFFFFE, false, 0, -1,
         Rgb16(10, 21, 16)},
        {"bright 128", 0, -1, white, 0, 0, 0, 0x808080, false, 0, -1, Rgb16(15, 31, 15)},
        {"bright blue 254", 0, -1, white, 0, 0, 0, 0xFFFFFE, false, 0, -1, Rgb16(31, 63, 30)},
        {"graph 128", 0, -1, white, 0, 0, 0, none, false, 0, 128, Rgb16(15, 31, 15)},
        {"graph 255", 0, -1, white, 0, 0, 0, none, false, 0, 255, Rgb16(30, 62, 30)},
        {"mode 2 lowest bits", 0, -1, Rgb16(1, 1, 1), Rgb16(1, 1, 1), 2, 255, none, false, 0, -1, Rgb16(1, 1, 2)},
        {"mode 2 blue carry", 0, -1, Rgb16(0, 0, 31), Rgb16(0, 0, 1), 2, 255, none, false, 0, -1, Rgb16(0, 1, 31)},
        {"mode 2 red saturates", 0, -1, Rgb16(16, 0, 0), Rgb16(16, 0, 0), 2, 255, none, false, 0, -1, Rgb16(31, 0, 0)},
        {"mode 2 green carry", 0, -1, Rgb16(0, 62, 0), Rgb16(0, 2, 0), 2, 255, none, false, 0, -1, Rgb16(1, 62, 0)},
        {"mode 3 black", 0, -1, 0, Rgb16(16, 32, 16), 3, 255, none, false, 0, -1, Rgb16(17, 32, 16)},
        {"mode 3 one from black", 0, -1, Rgb16(1, 1, 1), 0, 3, 255, none, false, 0, -1, Rgb16(1, 0, 0)},
        {"mode 3 one from 16", 0, -1, Rgb16(1, 1, 1), Rgb16(16, 16, 16), 3, 255, none, false, 0, -1, Rgb16(17, 16, 15)},
        {"mode 4 white over white", 0, -1, white, white, 4, 77, none, false, 0, -1, Rgb16(30, 62, 30)},
        {"mode 4 alpha 255 with key", 0, 255, white, white, 4, 0, none, true, 0, -1, Rgb16(30, 62, 30)},
        {"mode 4 alpha 255 without key", 0, 255, white, white, 4, 0, none, false, 0, -1, Rgb16(29, 61, 29)},
        {"mode 4 alpha 0 with key", 0, 0, Rgb16(17, 34, 21), Rgb16(4, 8, 12), 4, 0, none, true, 0, -1, 0},
        {"mode 10 black over black", 0, -1, 0, 0, 10, 255, none, false, 0, -1, white},
        {"mode 10 with bright", 0, -1, 0, 0, 10, 255, 0x808080, false, 0, -1, Rgb16(15, 31, 15)},
        {"mode 10 p 0", 0, -1, 0x1234, 0x5678, 10, 0, none, false, 0, -1, std::nullopt},
        {"mode 11 white over white", 0, -1, white, white, 11, 255, none, false, 0, -1, Rgb16(30, 62, 30)},
        {"mode 11 alpha 0 with key", 0, 0, white, Rgb16(3, 4, 5), 11, 255, none, true, 0, -1, std::nullopt},
        {"mode 11 green keeps five more bits", 0, 255, Rgb16(0, 1, 0), Rgb16(0, 44, 0), 11, 255, none, false, 0, -1,
         Rgb16(0, 1, 0)},
        {"mode 11 alpha dropped by the key", 0, 255, Rgb16(0, 1, 0), Rgb16(0, 44, 0), 11, 255, none, true, 0, -1,
         Rgb16(0, 0, 0)},
        {"mode 11 with bright has no extra bits", 0, 255, Rgb16(0, 1, 0), Rgb16(0, 44, 0), 11, 255, 0xFFFFFE, false, 0,
         -1, Rgb16(0, 0, 0)},
        {"key skips its word", 0, -1, Rgb16(31, 0, 31), 0, 1, 128, none, true, Rgb16(31, 0, 31), -1, std::nullopt},
        {"a key above 16 bits matches nothing", 0, -1, Rgb16(31, 0, 31), 0, 1, 128, none, true,
         Rgb16(31, 0, 31) + 65536, -1, Rgb16(15, 0, 15)},
        {"mode 2 p 0", 0, -1, white, 0, 2, 0, none, false, 0, -1, std::nullopt},
        {"mode 3 p 0", 0, -1, white, white, 3, 0, none, false, 0, -1, std::nullopt},
        {"mode 9", 0, -1, white, 0, 9, 128, none, false, 0, -1, std::nullopt},
    };
    // The 16-bit cases also use direct sources.
    CheckOnePixelCases(cases, false);
}

// With a palette source the key is compared with the index, so key 5 hides the pixel while key 261
// does not. Mode 3 with p 0 draws nothing.
TEST(ImageDraw, WorkedValuesOfPaletteSources) {
    const uint32_t none = kNoBright;
    const std::vector<OnePixel> cases16 = {
        {"key equal to the index", 0, -1, 0xFFFF, 0, 0, 0, none, true, 5, -1, std::nullopt},
        {"key 256 + index does not hide it", 0, -1, 0xFFFF, 0, 0, 0, none, true, 261, -1, 0xFFFF},
        {"key off draws the key index", 0, -1, 0xFFFF, 0, 0, 0, none, false, 5, -1, 0xFFFF},
        {"mode 3 black over black", 0, -1, 0, 0, 3, 255, none, false, 0, -1, Rgb16(1, 0, 0)},
        {"mode 3 black over white", 0, -1, 0, 0xFFFF, 3, 255, none, false, 0, -1, Rgb16(31, 62, 31)},
        {"mode 3 p 0 draws nothing", 0, -1, 0, 0, 3, 0, none, false, 0, -1, std::nullopt},
    };
    CheckOnePixelCases(cases16, true);
    // With a graph factor of 128, mode 1 at p 255 follows the mode 0 rule. Red becomes floor(255 /
    // 2) = 127, green becomes floor(128 / 2) = 64, and blue becomes 200 + floor(-200 / 2) = 100.
    const std::vector<OnePixel> cases32 = {
        {"mode 0 copies the whole entry", 1, -1, 0x00123456, 0xAA000000, 0, 0, none, false, 0, -1, 0x00123456},
        {"bright keeps the target's top byte", 1, -1, 0x00123456, 0xAA000000, 0, 0, 0xFFFFFE, false, 0, -1, 0xAA123455},
        {"graph keeps the target's top byte", 1, -1, 0x00FFFFFF, 0xAA000000, 0, 0, none, false, 0, 255, 0xAAFEFEFE},
        {"mode 1 p 255 with a graph takes the mode 0 rule", 1, -1, Rgb32(0, 255, 128, 0), Rgb32(0, 0, 0, 200), 1, 255,
         none, false, 0, 128, Rgb32(0, 127, 64, 100)},
        {"key equal to the index", 1, -1, 0x00FFFFFF, 0, 0, 0, none, true, 5, -1, std::nullopt},
    };
    CheckOnePixelCases(cases32, true);
}

// A palette source and a plain source holding its entries give the same result.
TEST(ImageDraw, PaletteSourceMatchesAPlainSourceOfItsEntries) {
    // The colour key stays off (flag 0), because a palette source is compared by index and a plain
    // source by word. With the key off, the two must give the same pixels under any mode,
    // parameter, bright colour or graph.
    std::mt19937 random(5);
    for (int colorType : {0, 1}) {
        for (int round = 0; round < 200; ++round) {
            OwnedImage paletted(9, 5, colorType, 1, 0);
            OwnedImage plain(9, 5, colorType);
            OwnedImage graph(9, 5, 2);
            soft_test::FillRandom(paletted.get(), random());
            soft_test::FillRandom(graph.get(), random());
            uint8_t *palette = paletted->Base->PaletteBlock;
            for (int i = 0; i < 1024; ++i) {
                palette[i] = static_cast<uint8_t>(random());
            }
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 9; ++x) {
                    // Get on the palette image yields the index byte. The entry it selects is 4
                    // bytes wide for 32-bit and 2 bytes wide for 16-bit.
                    const uint32_t index = Get(paletted.get(), x, y);
                    Set(plain.get(), x, y,
                        colorType == 1 ? pixel_io::Load32(palette + 4 * index) : pixel_io::Load16(palette + 2 * index));
                }
            }
            OwnedImage first(12, 8, colorType);
            OwnedImage second(12, 8, colorType);
            // Both targets start with the same random bytes, so any difference comes from the draw
            // alone.
            soft_test::FillRandom(first.get(), round);
            std::memcpy(second->Base->PixelBuffer, first->Base->PixelBuffer,
                        static_cast<size_t>(first->Base->Pitch) * 8);
            soft_test::ResetDrawState({0, 0, 12, 8});
            const int modes[] = {0, 1, 2, 3, 4, 10, 11};
            // The mode is one of those that draw. The parameter, the bright colour and the
            // blend-graph table are random, and so is whether a graph is passed at all.
            MemImg_SetBlendMode(modes[random() % 7], static_cast<int>(random() % 256));
            MemImg_SetBright(random() % 2 ? kNoBright : static_cast<uint32_t>(random()));
            MemImg_SetBlendGraphParam(static_cast<int>(random() % 256), static_cast<int>(random() % 256));
            const MEMIMG *blend = random() % 2 ? graph.get() : nullptr;
            MemImg_DrawImage(first.get(), paletted.get(), 2, 1, 0, blend);
            MemImg_DrawImage(second.get(), plain.get(), 2, 1, 0, blend);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 12; ++x) {
                    ASSERT_EQ(Get(first.get(), x, y), Get(second.get(), x, y))
                        << "colour type " << colorType << " round " << round << " at " << x << ", " << y;
                }
            }
        }
    }
}

// A zeroed 8 x 8 target and a 4 x 3 source whose pixel (x, y) holds 0x100 * y + x + 1. Every
// source value is non-zero and distinct, so each changed target pixel tells which source pixel
// reached it.
struct EntryScene {
    OwnedImage target{8, 8, 1};
    OwnedImage source{4, 3, 1};
    EntryScene() {
        soft_test::FillBytes(target.get(), 0);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                Set(source.get(), x, y, static_cast<uint32_t>(0x100 * y + x + 1));
            }
        }
        soft_test::ResetDrawState({0, 0, 8, 8});
    }
};

// Drawn at (-3, -2), only source (3, 2) lands in the draw area, on target (0, 0).
TEST(ImageDraw, ClipsToTheDrawAreaAndReadsTheMatchingSourceAndGraphPixels) {
    EntryScene scene;
    OwnedImage graph(4, 3, 2);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            Set(graph.get(), x, y, static_cast<uint32_t>(64 * x + y));
        }
    }
    // Border 128 and range 255 give the identity table, so each factor equals its graph byte.
    MemImg_SetBlendGraphParam(128, 255);
    // Without a graph: target (0, 0) takes source (3, 2).
    MemImg_DrawImage(scene.target.get(), scene.source.get(), -3, -2, 0, nullptr);
    // Source (3, 2) holds 0x100 * 2 + 3 + 1 = 0x204.
    EXPECT_EQ(Get(scene.target.get(), 0, 0), 0x204u);
    EXPECT_EQ(soft_test::ChangedPixels(scene.target.get(), 0), (std::set<std::pair<int, int>>{{0, 0}}));
    // With a graph: the factor of graph pixel (3, 2), 194, white over black.
    soft_test::FillBytes(scene.target.get(), 0);
    Set(scene.source.get(), 3, 2, 0x00FFFFFF);
    MemImg_DrawImage(scene.target.get(), scene.source.get(), -3, -2, 0, graph.get());
    // Graph (3, 2) holds 64 * 3 + 2 = 194, and white over black gives floor(255 * 194 / 256) = 193
    // = 0xC1 per channel.
    EXPECT_EQ(Get(scene.target.get(), 0, 0), 0x00C1C1C1u);
}

// The target starts zeroed and the source is filled with 0x5A, so any draw shows up as changed
// pixels.
TEST(ImageDraw, RefusesWhatItCannotDraw) {
    struct Case {
        const char *what;
        int targetType, targetPalette, targetAlpha;
        int sourceType, sourcePalette, sourceAlpha;
        int x, y;
        bool draws;
    };
    // Only matching colour types 0 or 1 draw, onto a target without palette or alpha. A 16-bit
    // alpha source draws only onto a 16-bit target. A position near INT32_MAX, whose sum with the
    // source size passes the int range, must still draw nothing.
    const Case cases[] = {
        {"same colour type", 1, 0, 0, 1, 0, 0, 0, 0, true},
        {"colour types differ", 1, 0, 0, 0, 0, 0, 0, 0, false},
        {"palette target", 1, 1, 0, 1, 0, 0, 0, 0, false},
        {"alpha target", 1, 0, 1, 1, 0, 1, 0, 0, false},
        {"16-bit alpha source onto 16-bit", 0, 0, 0, 0, 0, 1, 0, 0, true},
        {"16-bit alpha source onto 32-bit", 1, 0, 0, 0, 0, 1, 0, 0, false},
        {"colour type 2", 2, 0, 0, 2, 0, 0, 0, 0, false},
        {"colour type 3", 3, 0, 0, 3, 0, 0, 0, 0, false},
        {"wholly outside", 1, 0, 0, 1, 0, 0, 8, 0, false},
        {"far outside near the int32 limit", 1, 0, 0, 1, 0, 0, INT32_MAX - 1, INT32_MAX - 1, false},
    };
    for (const Case &c : cases) {
        OwnedImage target(8, 8, c.targetType, c.targetPalette, c.targetAlpha);
        OwnedImage source(4, 4, c.sourceType, c.sourcePalette, c.sourceAlpha);
        soft_test::FillBytes(target.get(), 0);
        soft_test::FillBytes(source.get(), 0x5A);
        soft_test::ResetDrawState({0, 0, 8, 8});
        MemImg_DrawImage(target.get(), source.get(), c.x, c.y, 0, nullptr);
        EXPECT_EQ(!soft_test::ChangedPixels(target.get(), 0).empty(), c.draws) << c.what;
    }
}

// The key applies only when the source's UseColorKey is set and the flag is non-zero; flags 1, 2
// and -7 all count.
TEST(ImageDraw, KeyFollowsTheSourcesKeySwitchAndAnyNonZeroFlag) {
    struct Case {
        int useColorKey, keyFlag;
        bool keyPixelDrawn;
    };
    for (const Case c :
         {Case{1, 1, false}, Case{1, 2, false}, Case{1, -7, false}, Case{1, 0, true}, Case{0, 1, true}}) {
        EntryScene scene;
        // 0x100 * 1 + 1 + 1 = 0x102 is source pixel (1, 1), the only pixel with that value.
        scene.source->Base->ColorKey = 0x102; // source pixel (1, 1)
        scene.source->Base->UseColorKey = c.useColorKey;
        MemImg_DrawImage(scene.target.get(), scene.source.get(), 0, 0, c.keyFlag, nullptr);
        EXPECT_EQ(Get(scene.target.get(), 1, 1) == 0x102, c.keyPixelDrawn)
            << "switch " << c.useColorKey << " flag " << c.keyFlag;
        // The next pixel (2, 1) holds 0x103, which differs from the key, so it is drawn in every
        // case.
        EXPECT_EQ(Get(scene.target.get(), 2, 1), 0x103u);
    }
}

// The view covers source pixels (1, 1) to (2, 2) and is drawn at (5, 5), so only four target
// pixels change.
TEST(ImageDraw, ViewDrawsOnlyItsOwnPart) {
    EntryScene scene;
    MEMIMG view = {};
    MemImg_MakeView(&view, scene.source.get(), 1, 1, 2, 2);
    MemImg_DrawImage(scene.target.get(), &view, 5, 5, 0, nullptr);
    EXPECT_EQ(soft_test::ChangedPixels(scene.target.get(), 0),
              (std::set<std::pair<int, int>>{{5, 5}, {6, 5}, {5, 6}, {6, 6}}));
    // Target (5, 5) takes view (0, 0), which is source (1, 1) with value 0x102. Target (6, 6)
    // takes source (2, 2) with value 0x203.
    EXPECT_EQ(Get(scene.target.get(), 5, 5), 0x102u);
    EXPECT_EQ(Get(scene.target.get(), 6, 6), 0x203u);
    MemImg_Release(&view);
}

// The graph is checked only against the source columns and rows actually read after clipping, not
// against the whole source.
TEST(ImageDraw, BlendGraphSmallerThanTheRegionReadDrawsNothing) {
    struct Case {
        const char *what;
        int graphWidth, graphHeight;
        int x, y;
        bool draws;
    };
    // At x 6 in the 8-wide area, target columns 6 and 7 read source columns 0 and 1, so a 2-wide
    // graph is enough. At x -2, source columns 2 and 3 are read, and a 3-wide graph lacks column
    // 3.
    const Case cases[] = {
        {"as large as the source", 4, 3, 0, 0, true},
        {"larger than the source", 9, 9, 0, 0, true},
        {"one column short", 3, 3, 0, 0, false},
        {"one row short", 4, 2, 0, 0, false},
        // Drawn at x = 6 into an 8-wide area only source columns 0 and 1 are read.
        {"covers the clipped part", 2, 3, 6, 0, true},
        // At x = -2 source columns 2 and 3 are read.
        {"misses the clipped part", 3, 3, -2, 0, false},
    };
    for (const Case &c : cases) {
        EntryScene scene;
        OwnedImage graph(c.graphWidth, c.graphHeight, 2);
        soft_test::FillBytes(graph.get(), 255);
        // Border 0 and range 0 make every table entry 255, so the graph's size alone decides
        // whether the target changes.
        MemImg_SetBlendGraphParam(0, 0);
        MemImg_DrawImage(scene.target.get(), scene.source.get(), c.x, c.y, 0, graph.get());
        EXPECT_EQ(!soft_test::ChangedPixels(scene.target.get(), 0).empty(), c.draws) << c.what;
    }
}

} // namespace
