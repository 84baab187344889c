/*
 * Tests the triangle drawer by drawing into small owned images and then reading the pixels back.
 * Drawing goes through global draw state, which every draw resets with ResetDrawState before it
 * sets a blend mode, bright or graph parameter. BlendCounts draws flat triangles additively, so
 * the blue byte of each pixel counts how many triangles covered it. Textured draws a texture made
 * by FillCoordinates and turns each changed pixel back into the texel column and row it shows. The
 * tests check coverage rules, clipping, fixed-point limits, texture sampling, keys, blend graphs,
 * rejected inputs and worked blend values.
 */
#include "rezov/soft/triangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "draw_scene.h"
#include "soft_fixture.h"

namespace {

using draw_reference::Rules;
using soft_test::Get;
using soft_test::OwnedImage;
using soft_test::Set;

using Pixels = std::set<std::pair<int, int>>;
using Counts = std::map<std::pair<int, int>, int>;

using soft_test::FillCoordinates;
using soft_test::kUntouched;

// How often each pixel was blended: flat triangles in mode 2 adding blue 1 onto black.
Counts BlendCounts(const std::vector<std::vector<MemImgTriangleVertex>> &triangles, IntRect area = {0, 0, 40, 40}) {
    // The target is always 40 by 40, and a smaller area only clips drawing inside it.
    OwnedImage target(40, 40, 1);
    soft_test::FillBytes(target.get(), 0);
    soft_test::ResetDrawState(area);
    // Mode 2 with parameter 255 adds the colour onto the target, so with colour 1 on a zeroed
    // target the blue byte equals the number of triangles that covered the pixel; the quadrangle
    // test relies on this to find a count of 2.
    MemImg_SetBlendMode(2, 255);
    for (const auto &triangle : triangles) {
        // A null texture selects the flat fill, with key flag 0 and no blend graph.
        MemImg_DrawTriangle(target.get(), nullptr, triangle.data(), 0, nullptr, 0x00000001);
    }
    Counts counts;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            // Only pixels with a non-zero blue byte are stored, so the map holds covered pixels
            // only and compares directly with Once and hand-built maps.
            if (const uint32_t blue = Get(target.get(), x, y) & 0xFF) {
                counts[{x, y}] = static_cast<int>(blue);
            }
        }
    }
    return counts;
}

// Gives every pixel in the set a count of 1, which is the expectation for triangles that do not
// overlap.
Counts Once(const Pixels &pixels) {
    Counts counts;
    for (const auto &p : pixels) {
        counts[p] = 1;
    }
    return counts;
}

// Columns first..last of row y, for each listed row.
Pixels Spans(std::initializer_list<std::tuple<int, int, int>> rows) {
    Pixels pixels;
    for (const auto &[y, first, last] : rows) {
        for (int x = first; x <= last; ++x) {
            pixels.insert({x, y});
        }
    }
    return pixels;
}

MemImgTriangleVertex V(int x, int y, int u = 0, int v = 0) {
    return {x, y, u, v};
}

TEST(Triangle, FillsRowsFromTheTopVertexToAboveTheBottomOneInEveryVertexOrder) {
    // Row y runs from column 1 to 9 - y, so row 1 covers 1..8, row 7 covers 1..2, and row 8, the
    // bottom vertex's row, covers nothing; 8 + 7 + ... + 2 gives the 35 pixels.
    const Pixels expected = Spans({{1, 1, 8}, {2, 1, 7}, {3, 1, 6}, {4, 1, 5}, {5, 1, 4}, {6, 1, 3}, {7, 1, 2}});
    ASSERT_EQ(expected.size(), 35u);
    std::vector<MemImgTriangleVertex> corners = {V(1, 1), V(8, 1), V(1, 8)};
    // The vertex type has no ordering, so the lambda orders by (x, y); sorting first makes
    // next_permutation start from the smallest order and visit all 6 orders before it returns
    // false.
    std::sort(corners.begin(), corners.end(), [](auto a, auto b) { return std::pair{a.x, a.y} < std::pair{b.x, b.y}; });
    int orders = 0;
    do {
        EXPECT_EQ(BlendCounts({corners}), Once(expected)) << "order " << orders;
        ++orders;
    } while (std::next_permutation(corners.begin(), corners.end(), [](auto a, auto b) {
        return std::pair{a.x, a.y} < std::pair{b.x, b.y};
    }));
    EXPECT_EQ(orders, 6);
}

TEST(Triangle, DegenerateTrianglesDrawNothing) {
    // Three zero-area cases: points on one diagonal, a repeated vertex, and all three vertices on
    // row 4.
    EXPECT_TRUE(BlendCounts({{V(1, 1), V(5, 5), V(9, 9)}}).empty());
    EXPECT_TRUE(BlendCounts({{V(3, 3), V(3, 3), V(9, 1)}}).empty());
    EXPECT_TRUE(BlendCounts({{V(1, 4), V(9, 4), V(20, 4)}}).empty());
}

TEST(Triangle, QuadrangleOfTwoTrianglesBlendsTheSharedEdgeTwice) {
    // p1 (0, 0), p2 (8, 0), p3 (8, 8), p4 (0, 8) as (p1, p2, p4) and (p3, p4, p2).
    const Counts counts = BlendCounts({{V(0, 0), V(8, 0), V(0, 8)}, {V(8, 8), V(0, 8), V(8, 0)}});
    // Each triangle covers rows 0 to 7. In row y the first runs from column 0 to 8 - y and the
    // second from 8 - y to 8, so together they cover columns 0..8 and meet at column 8 - y.
    Counts expected =
        Once(Spans({{0, 0, 8}, {1, 0, 8}, {2, 0, 8}, {3, 0, 8}, {4, 0, 8}, {5, 0, 8}, {6, 0, 8}, {7, 0, 8}}));
    for (int i = 0; i < 8; ++i) {
        // The meeting column 8 - y lies in both spans, so it is added twice.
        expected[{8 - i, i}] = 2;
    }
    EXPECT_EQ(counts, expected);
}

TEST(Triangle, PositionsAboveAndLeftOfTheImageDrawEveryRowOnce) {
    // The same triangle moved 10 rows up and 10 columns left of the image
    // shows the part that remains inside, each pixel once.
    const std::vector<MemImgTriangleVertex> placed = {V(15, 7), V(11, 12), V(18, 16)};
    const Counts whole = BlendCounts({placed});
    // The shift (14, 9) puts vertex (15, 7) at (1, -2), which places the top vertex above row 0
    // while the others stay inside.
    for (const auto &[dx, dy] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{10, 10}, std::pair{14, 9}}) {
        std::vector<MemImgTriangleVertex> moved = placed;
        for (auto &vertex : moved) {
            vertex.x -= dx;
            vertex.y -= dy;
        }
        Counts expected;
        for (const auto &[at, count] : whole) {
            // Moving up and left can only push pixels past the top or left border, so only those
            // are dropped.
            if (at.first - dx >= 0 && at.second - dy >= 0) {
                expected[{at.first - dx, at.second - dy}] = count;
            }
        }
        EXPECT_EQ(BlendCounts({moved}), expected) << "moved by " << dx << ", " << dy;
    }
}

TEST(Triangle, RowsTooFarApartForFixedPointDrawNothing) {
    // Vertical extents of 10000 and 9000 rows draw nothing while 8191 rows still draws, so the
    // drawer's limit lies between those heights.
    EXPECT_TRUE(BlendCounts({{V(0, -5000), V(10, 5000), V(0, 5000)}}).empty());
    EXPECT_TRUE(BlendCounts({{V(0, 0), V(10, 9000), V(0, 9000)}}).empty());
    EXPECT_FALSE(BlendCounts({{V(0, 0), V(10, 8191), V(0, 8191)}}).empty());
}

// Texel (column, row) shown at each drawn pixel of a 100 x 100 target.
std::map<std::pair<int, int>, std::pair<int, int>> Textured(const MEMIMG *texture,
                                                            const std::vector<std::vector<MemImgTriangleVertex>> &tris,
                                                            IntRect area = {0, 0, 100, 100}) {
    // Filling every byte with 0xFF makes each untouched 32-bit pixel read as kUntouched.
    OwnedImage target(100, 100, 1);
    soft_test::FillBytes(target.get(), 0xFF);
    soft_test::ResetDrawState(area);
    for (const auto &triangle : tris) {
        // With mode 0, bright kNoBright and flat colour 0, the texture supplies the word each
        // drawn pixel holds.
        MemImg_DrawTriangle(target.get(), texture, triangle.data(), 0, nullptr, 0);
    }
    std::map<std::pair<int, int>, std::pair<int, int>> shown;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const uint32_t value = Get(target.get(), x, y);
            if (value != kUntouched) {
                // Undoes FillCoordinates: a texel stores (row << 8 | column) + 1, so after
                // subtracting 1 the column is in the low byte and the row is above it.
                shown[{x, y}] = {static_cast<int>((value - 1) & 0xFF), static_cast<int>((value - 1) >> 8)};
            }
        }
    }
    return shown;
}

TEST(Triangle, TexturedTriangleShowsTheTexelUnderEachPixel) {
    OwnedImage texture(4, 4, 1);
    FillCoordinates(texture.get());
    const auto shown = Textured(texture.get(), {{V(0, 0, 0, 0), V(4, 0, 4, 0), V(0, 4, 0, 4)}});
    // Texture coordinates equal pixel coordinates here, so each drawn pixel must show its own
    // position; rows 1 to 3 end at column 4 - y.
    std::map<std::pair<int, int>, std::pair<int, int>> expected;
    for (const auto &p : Spans({{0, 0, 3}, {1, 0, 3}, {2, 0, 2}, {3, 0, 1}})) {
        expected[p] = p; // pixel (4, 0) samples column 4, outside the texture
    }
    EXPECT_EQ(shown, expected);
}

TEST(Triangle, QuadOfAGraphShowsEveryTexelOnceApartFromTheDiagonal) {
    OwnedImage texture(64, 48, 1);
    FillCoordinates(texture.get());
    const std::vector<std::vector<MemImgTriangleVertex>> quad = {
        {V(10, 10, 0, 0), V(74, 10, 64, 0), V(10, 58, 0, 48)}, {V(74, 10, 64, 0), V(10, 58, 0, 48), V(74, 58, 64, 48)}};
    const auto shown = Textured(texture.get(), quad);
    // 64 × 48 = 3072, so every texel appears, and the map holds one entry per pixel even where
    // both triangles wrote.
    EXPECT_EQ(shown.size(), 3072u);
    for (const auto &[at, texel] : shown) {
        ASSERT_EQ(texel, (std::pair{at.first - 10, at.second - 10})) << at.first << ", " << at.second;
    }
    // Blended twice: the shared diagonal, one pixel in each of rows 11 to 57.
    OwnedImage ones(64, 48, 1);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            Set(ones.get(), x, y, 1);
        }
    }
    OwnedImage target(100, 100, 1);
    soft_test::FillBytes(target.get(), 0);
    soft_test::ResetDrawState({0, 0, 100, 100});
    // This is the same additive mode as BlendCounts; a texel value of 1 makes the blue byte count
    // how many triangles wrote each pixel.
    MemImg_SetBlendMode(2, 255);
    for (const auto &triangle : quad) {
        MemImg_DrawTriangle(target.get(), ones.get(), triangle.data(), 0, nullptr, 0);
    }
    std::set<int> twiceRows;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            if ((Get(target.get(), x, y) & 0xFF) == 2) {
                // insert returns false when the row already has a doubled pixel, so a second one
                // in any row fails.
                EXPECT_TRUE(twiceRows.insert(y).second) << "row " << y << " has two doubled pixels";
            }
        }
    }
    EXPECT_EQ(twiceRows.size(), 47u);
    EXPECT_EQ(*twiceRows.begin(), 11);
    EXPECT_EQ(*twiceRows.rbegin(), 57);
}

TEST(Triangle, SpanStartingLeftOfTheClipTakesTheTexturePositionOfTheClipColumn) {
    OwnedImage texture(40, 40, 1);
    FillCoordinates(texture.get());
    const std::vector<std::vector<MemImgTriangleVertex>> tris = {{V(2, 3, 0, 0), V(37, 9, 70, 5), V(5, 31, 9, 60)}};
    const auto whole = Textured(texture.get(), tris);
    // The clip cuts the triangle on every side, so spans start left of clip.left and the drawer
    // has to step the texture position to the clip column; the clipped draw must equal the
    // unclipped one restricted to the clip.
    const IntRect clip = {11, 6, 25, 20};
    std::map<std::pair<int, int>, std::pair<int, int>> expected;
    for (const auto &[at, texel] : whole) {
        if (at.first >= clip.left && at.first < clip.right && at.second >= clip.top && at.second < clip.bottom) {
            expected[at] = texel;
        }
    }
    // Stops a vacuous pass if the clip missed every drawn pixel.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Textured(texture.get(), tris, clip), expected);
}

TEST(Triangle, EveryLoopMatchesTheReferenceModel) {
    soft_test::ForEveryVariant(Rules::Transformed, 555, [](const soft_test::Variant &v) {
        // Texel (x + 1, y - 5) at pixel (x, y): one texel per pixel, exact gradients.
        const MemImgTriangleVertex tri[3] = {V(-1, 5, 0, 0), V(21, 5, 22, 0), V(-1, 27, 0, 22)};
        // Reads the draw area that the global draw state holds when the lambda runs.
        const IntRect area = MemImgDrawState.DrawArea;
        const soft_test::SceneOptions &o = v.scene.options;
        v.scene.Check(
            v.params,
            [&] { MemImg_DrawTriangle(v.scene.target.get(), v.scene.source.get(), tri, v.keyFlag, v.graph, 0); },
            [&](int tx, int ty) -> std::optional<std::pair<int, int>> {
                const int sx = tx + 1;
                const int sy = ty - 5;
                // A pixel is expected only inside the draw area, on a texel inside the source, and
                // on or left of the hypotenuse x + y = 26 that runs from (21, 5) to (-1, 27).
                if (tx < area.left || tx >= area.right || ty < area.top || ty >= area.bottom || sx < 0 || sy < 0 ||
                    sx >= o.sourceWidth || sy >= o.sourceHeight || tx > 26 - ty) {
                    return std::nullopt;
                }
                return std::pair{sx, sy};
            });
    });
}

TEST(Triangle, BlendGraphFollowsTheTexture) {
    // A white 16-bit texture in mode 0 onto black; graph factor 255 on even
    // columns, 0 on odd ones.
    OwnedImage texture(16, 2, 0);
    OwnedImage graph(16, 2, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 16; ++x) {
            Set(texture.get(), x, y, 0xFFFF);
            Set(graph.get(), x, y, x % 2 == 0 ? 255 : 0);
        }
    }
    for (const auto &[texelsPerPixel, odd] : {std::pair{2, 0xF7DEu}, std::pair{1, 0u}}) {
        OwnedImage target(16, 4, 0);
        soft_test::FillBytes(target.get(), 0);
        soft_test::ResetDrawState({0, 0, 16, 4});
        MemImg_SetBlendGraphParam(128, 255);
        const int width = 16 / texelsPerPixel;
        // The triangle covers `width` pixels of row 0 while u runs from 0 to 16. With width 8,
        // pixel x reads texel 2x, always an even column with factor 255. With width 16, pixel x
        // reads texel x, so the odd pixels get factor 0 and end at 0, the target's black.
        const MemImgTriangleVertex tri[3] = {V(0, 0, 0, 0), V(width, 0, 16, 0), V(0, 4, 0, 2)};
        MemImg_DrawTriangle(target.get(), texture.get(), tri, 0, graph.get(), 0);
        EXPECT_EQ(Get(target.get(), 0, 0), 0xF7DEu) << texelsPerPixel;
        EXPECT_EQ(Get(target.get(), 1, 0), odd) << texelsPerPixel;
        EXPECT_EQ(Get(target.get(), 2, 0), 0xF7DEu) << texelsPerPixel;
        EXPECT_EQ(Get(target.get(), 3, 0), odd) << texelsPerPixel;
    }
}

TEST(Triangle, KeyFollowsTheTexturesKeySwitch) {
    struct Case {
        const char *what;
        int useColorKey;
        int keyFlag;
        uint32_t keyValue;
        bool keyTexelDrawn;
    };
    const Case cases[] = {
        {"index equal to the key", 1, 1, 7, false},
        {"key 263 never matches an index", 1, 1, 263, true},
        {"no key request", 1, 0, 7, true},
        {"texture without key switch", 0, 1, 7, true},
    };
    for (const Case &c : cases) {
        OwnedImage texture(2, 1, 0, 1);
        // Palette entries are 16-bit words at byte offset 2 × index, and the texels hold indices 7
        // and 8, so drawn pixels show 0x1234 and 0x5678.
        pixel_io::Store16(texture->Base->PaletteBlock + 2 * 7, 0x1234);
        pixel_io::Store16(texture->Base->PaletteBlock + 2 * 8, 0x5678);
        Set(texture.get(), 0, 0, 7);
        Set(texture.get(), 1, 0, 8);
        texture->Base->ColorKey = c.keyValue;
        // Only texel 0, index 7, can be keyed; texel 1 must draw in every case.
        texture->Base->UseColorKey = c.useColorKey;
        OwnedImage target(4, 4, 0);
        soft_test::FillBytes(target.get(), 0);
        soft_test::ResetDrawState({0, 0, 4, 4});
        const MemImgTriangleVertex tri[3] = {V(0, 0, 0, 0), V(4, 0, 4, 0), V(0, 4, 0, 4)};
        MemImg_DrawTriangle(target.get(), texture.get(), tri, c.keyFlag, nullptr, 0);
        EXPECT_EQ(Get(target.get(), 0, 0) == 0x1234, c.keyTexelDrawn) << c.what;
        EXPECT_EQ(Get(target.get(), 1, 0), 0x5678u) << c.what;
    }
}

TEST(Triangle, SixteenBitAlphaTexelsIgnoreTheirFourthByte) {
    std::vector<uint32_t> results;
    for (uint8_t fourth : {0x00, 0x5A, 0xFF}) {
        OwnedImage texture(4, 4, 0, 0, 1);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                uint8_t *at = soft_test::PixelAt(texture.get(), x, y);
                // Bytes 0 and 1 hold the 16-bit colour and byte 2 a value that varies with
                // position; each texel of this alpha texture is written as four bytes.
                pixel_io::Store16(at, static_cast<uint32_t>(0x1111 * (x + 1) + y));
                at[2] = static_cast<uint8_t>(60 * x + 10 * y);
                at[3] = fourth;
            }
        }
        OwnedImage target(4, 4, 0);
        soft_test::FillBytes(target.get(), 0x33);
        soft_test::ResetDrawState({0, 0, 4, 4});
        const MemImgTriangleVertex tri[3] = {V(0, 0, 0, 0), V(4, 0, 4, 0), V(0, 4, 0, 4)};
        MemImg_DrawTriangle(target.get(), texture.get(), tri, 1, nullptr, 0);
        uint32_t sum = 0;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                // Folds all 16 target pixels, in order, into one number for comparison across
                // runs.
                sum = sum * 31 + Get(target.get(), x, y);
            }
        }
        results.push_back(sum);
    }
    // Equal results for fourth bytes 0x00, 0x5A and 0xFF show that byte never reaches the drawn
    // pixels.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

TEST(Triangle, DrawsNothingWhereItCannot) {
    struct Case {
        const char *what;
        int targetType, targetPalette, targetAlpha;
        int textureType; // -1: flat fill
        int textureWidth;
        int graphWidth; // 0: no blend graph
        int mode;
        bool draws;
    };
    const Case cases[] = {
        {"textured", 1, 0, 0, 1, 8, 0, 0, true},
        {"flat", 1, 0, 0, -1, 8, 0, 0, true},
        {"texture of another colour type", 1, 0, 0, 0, 8, 0, 0, false},
        {"palette target", 1, 1, 0, 1, 8, 0, 0, false},
        {"alpha target", 1, 0, 1, 1, 8, 0, 0, false},
        {"flat fill into a palette target", 1, 1, 0, -1, 8, 0, 0, false},
        {"colour type 2", 2, 0, 0, 2, 8, 0, 0, false},
        {"blend mode 7", 1, 0, 0, 1, 8, 0, 7, false},
        {"blend mode -1", 1, 0, 0, -1, 8, 0, -1, false},
        {"texture 8192 wide", 1, 0, 0, 1, 8192, 0, 0, false},
        {"blend graph as large as the texture", 1, 0, 0, 1, 8, 8, 0, true},
        {"blend graph smaller than the texture", 1, 0, 0, 1, 8, 7, 0, false},
        {"flat fill ignores the blend graph", 1, 0, 0, -1, 8, 3, 0, true},
    };
    for (const Case &c : cases) {
        OwnedImage target(8, 8, c.targetType, c.targetPalette, c.targetAlpha);
        OwnedImage texture(c.textureWidth, 8, std::max(c.textureType, 0));
        // The graph is built 1 wide when the case passes none, so every case can construct it.
        OwnedImage graph(std::max(c.graphWidth, 1), 8, 2);
        soft_test::FillBytes(target.get(), 0);
        soft_test::FillBytes(texture.get(), 0x5A);
        soft_test::FillBytes(graph.get(), 0xFF);
        soft_test::ResetDrawState({0, 0, 8, 8});
        MemImg_SetBlendMode(c.mode, 128);
        MemImg_SetBlendGraphParam(0, 0);
        const MemImgTriangleVertex tri[3] = {V(0, 0, 0, 0), V(8, 0, 8, 0), V(0, 8, 0, 8)};
        // A textureType of -1 passes no texture and a graphWidth of 0 passes no graph; colour
        // 0x5A5A5A5A and texture bytes 0x5A make any write differ from the zeroed target.
        MemImg_DrawTriangle(target.get(), c.textureType < 0 ? nullptr : texture.get(), tri, 0,
                            c.graphWidth > 0 ? graph.get() : nullptr, 0x5A5A5A5A);
        EXPECT_EQ(!soft_test::ChangedPixels(target.get(), 0).empty(), c.draws) << c.what;
    }
}

TEST(Triangle, WorkedValuesOfTheFlatFill) {
    struct Case {
        const char *what;
        int colorType;
        int mode, param;
        uint32_t bright, color, target;
        bool graph;
        std::optional<uint32_t> expected;
    };
    // Equals kNoBright, the bright value that leaves colours unchanged.
    const uint32_t none = 0xFFFFFF;
    // Worked case "16-bit mode 1 p 128": white 0xFFFF onto 0 halves each 5:6:5 channel and rounds
    // down, so 31, 63 and 31 become 15, 31 and 15, which is 0x7800 | 0x3E0 | 0xF = 0x7BEF.
    const Case cases[] = {
        {"16-bit mode 0 with bright", 0, 0, 0, 0x808080, 0xF800, 0x1234, false, 0x7800},
        {"16-bit mode 1 p 128", 0, 1, 128, none, 0xFFFF, 0, false, 0x7BEF},
        {"16-bit mode 2 p 0", 0, 2, 0, none, 0xFFFF, 0, false, std::nullopt},
        {"32-bit mode 3 p 0", 1, 3, 0, none, 0x00FFFFFF, 0x00FFFFFF, false, std::nullopt},
        {"32-bit mode 0 with bright writes the fourth byte", 1, 0, 0, 0x808080, 0x12FFFFFF, 0xAB000000, false,
         0x12808080},
        {"32-bit mode 1 p 128", 1, 1, 128, none, 0x00FFFFFF, 0xAA000000, false, 0xAA7F7F7F},
        {"32-bit mode 1 p 128 with a blend graph", 1, 1, 128, none, 0x00FFFFFF, 0xAA000000, true, 0xAA7F7F7F},
        {"32-bit mode 2 carries", 1, 2, 255, none, 0x00FF00FF, 0x55FF00FF, false, 0x01FF01FF},
        {"32-bit mode 3", 1, 3, 255, none, 0x00010101, 0x55000000, false, 0x00010000},
        {"32-bit mode 4", 1, 4, 0, none, 0x00FFFFFF, 0x80808080, false, 0x807F7F7F},
        {"32-bit mode 11", 1, 11, 255, none, 0x00FFFFFF, 0x80808080, false, 0x807F7F7F},
        {"32-bit mode 10", 1, 10, 255, none, 0, 0x77000000, false, 0x77FEFEFE},
        {"32-bit mode 10 dims before inverting", 1, 10, 255, 0x808080, 0, 0, false, 0x00FEFEFE},
        {"16-bit mode 10 dims before inverting", 0, 10, 255, 0x808080, 0, 0, false, 0xFFFF},
        {"16-bit colour above 16 bits is masked", 0, 0, 0, 0x808080, 0x1F81F, 0, false, 0x780F},
    };
    for (const Case &c : cases) {
        OwnedImage target(8, 8, c.colorType);
        OwnedImage graph(8, 8, 2);
        // The graph is all zero, yet the case with a graph expects the same value as the case
        // without, because the flat fill ignores the graph.
        soft_test::FillBytes(graph.get(), 0);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                Set(target.get(), x, y, c.target);
            }
        }
        soft_test::ResetDrawState({0, 0, 8, 8});
        MemImg_SetBlendMode(c.mode, c.param);
        MemImg_SetBright(c.bright);
        // This triangle covers 5 + 4 + 3 + 2 = 14 pixels under the row rule, which is the count
        // checked below.
        const MemImgTriangleVertex tri[3] = {V(1, 1), V(5, 1), V(1, 5)};
        MemImg_DrawTriangle(target.get(), nullptr, tri, 0, c.graph ? graph.get() : nullptr, c.color);
        const uint32_t got = Get(target.get(), 1, 1);
        // An unchanged pixel (1, 1) maps to nullopt, so an expected nullopt means the draw must
        // leave every pixel as it was.
        EXPECT_EQ(got == c.target ? std::nullopt : std::optional<uint32_t>(got), c.expected) << c.what;
        const auto changed = soft_test::ChangedPixels(target.get(), c.target);
        EXPECT_EQ(changed.size(), c.expected ? 14u : 0u) << c.what;
    }
}

} // namespace
