/*
 * Checks MemImg_DrawImageRotated by filling each source pixel with its own coordinates and reading
 * back which source pixel each target pixel shows. At angle 0, each loop variant is compared with
 * a reference model that centres the source on the pivot. Other tests cover quarter turns,
 * mirroring, enlargement, tall sources, draws that must not happen, the source's key switch and
 * blend-graph sampling. Targets start filled with 0xFF bytes and read as kUntouched wherever
 * nothing is drawn.
 */
#include "rezov/soft/rotated_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "draw_scene.h"
#include "soft_fixture.h"

namespace {

using draw_reference::Rules;
using soft_test::Get;
using soft_test::OwnedImage;
using soft_test::Set;

using soft_test::FillCoordinates;
using soft_test::kUntouched;
const float kHalfPi = static_cast<float>(M_PI / 2);

// Every test passes the same trailing 1, 0, 0, so only the pivot, angle, scales and blend graph
// vary.
void DrawRotated(MEMIMG *target, const MEMIMG *source, int cx, int cy, float angle, float sx, float sy,
                 const MEMIMG *graph = nullptr) {
    MemImg_DrawImageRotated(target, source, cx, cy, angle, sx, sy, 1, 0, 0, graph);
}

// The drawn target pixels and the source pixel each shows.
std::map<std::pair<int, int>, std::pair<int, int>> Drawn(const MEMIMG *target) {
    // Each pixel holds (row << 8 | column) + 1, so the value 0x0103 decodes to column 2 of row 1.
    std::map<std::pair<int, int>, std::pair<int, int>> drawn;
    for (int y = 0; y < target->Height; ++y) {
        for (int x = 0; x < target->Width; ++x) {
            const uint32_t value = Get(target, x, y);
            if (value != kUntouched) {
                drawn[{x, y}] = {static_cast<int>((value - 1) & 0xFF), static_cast<int>((value - 1) >> 8)};
            }
        }
    }
    return drawn;
}

struct Scene {
    OwnedImage target;
    OwnedImage source;
    // The draw area covers the whole target.
    Scene(int width, int height, int targetSize = 100) : target(targetSize, targetSize, 1), source(width, height, 1) {
        FillCoordinates(source.get());
        soft_test::FillBytes(target.get(), 0xFF);
        soft_test::ResetDrawState({0, 0, targetSize, targetSize});
    }
};

TEST(RotatedDraw, EveryLoopMatchesTheReferenceModelAtAngleZero) {
    soft_test::ForEveryVariant(Rules::Transformed, 4321, [](const soft_test::Variant &v) {
        // The key switch of the rotated draw is the source's own.
        v.scene.source->Base->UseColorKey = v.keyFlag;
        const int cx = 6;
        const int cy = 8;
        const IntRect area = MemImgDrawState.DrawArea;
        const soft_test::SceneOptions &o = v.scene.options;
        v.scene.Check(
            v.params,
            [&] { DrawRotated(v.scene.target.get(), v.scene.source.get(), cx, cy, 0.0f, 1.0f, 1.0f, v.graph); },
            [&](int tx, int ty) -> std::optional<std::pair<int, int>> {
                // At angle 0 and scale 1 the source's left edge is at cx - width / 2, rounded
                // down, so a 5-wide source at cx 6 covers columns 4 to 8.
                const int sx = tx - cx + o.sourceWidth / 2;
                const int sy = ty - cy + o.sourceHeight / 2;
                // Pixels outside the draw area or past the source edges have no expected source
                // pixel.
                if (tx < area.left || tx >= area.right || ty < area.top || ty >= area.bottom || sx < 0 || sy < 0 ||
                    sx >= o.sourceWidth || sy >= o.sourceHeight) {
                    return std::nullopt;
                }
                return std::pair{sx, sy};
            });
    });
}

// Source pixel (column, row) shown at every target pixel of a rectangle.
std::map<std::pair<int, int>, std::pair<int, int>> Expected(int left, int top, int right, int bottom,
                                                            int (*column)(int), int (*row)(int)) {
    std::map<std::pair<int, int>, std::pair<int, int>> expected;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            expected[{x, y}] = {column(x), row(y)};
        }
    }
    return expected;
}

TEST(RotatedDraw, PlacesTheSourceAboutItsPivot) {
    {
        Scene scene(4, 4);
        // The even 4 x 4 source covers 8 to 11 about pivot 10. The odd 3 x 3 below covers 9 to 11,
        // since 3 / 2 is 1.
        DrawRotated(scene.target.get(), scene.source.get(), 10, 10, 0.0f, 1.0f, 1.0f);
        EXPECT_EQ(Drawn(scene.target.get()),
                  Expected(
                      8, 8, 12, 12, [](int x) { return x - 8; }, [](int y) { return y - 8; }));
    }
    {
        Scene scene(3, 3);
        DrawRotated(scene.target.get(), scene.source.get(), 10, 10, 0.0f, 1.0f, 1.0f);
        EXPECT_EQ(Drawn(scene.target.get()),
                  Expected(
                      9, 9, 12, 12, [](int x) { return x - 9; }, [](int y) { return y - 9; }));
    }
    {
        // A quarter turn is clockwise: A (0, 0) lands above B (1, 0).
        Scene scene(2, 1);
        DrawRotated(scene.target.get(), scene.source.get(), 10, 10, kHalfPi, 1.0f, 1.0f);
        const std::map<std::pair<int, int>, std::pair<int, int>> expected = {{{10, 9}, {0, 0}}, {{10, 10}, {1, 0}}};
        EXPECT_EQ(Drawn(scene.target.get()), expected);
    }
    {
        Scene scene(4, 1);
        // Mirrored by scale x -1, the 4 x 1 source covers 9 to 12, not 8 to 11, with column 3 at
        // 9.
        DrawRotated(scene.target.get(), scene.source.get(), 10, 10, 0.0f, -1.0f, 1.0f);
        EXPECT_EQ(Drawn(scene.target.get()), Expected(
                                                 9, 10, 13, 11, [](int x) { return 12 - x; }, [](int) { return 0; }));
    }
}

TEST(RotatedDraw, EnlargedSourcesFollowTheBoxAndTheTruncatedSteps) {
    {
        // The box ends at 84, cutting the last source column; columns 30 and
        // row 30 stay undrawn through the truncated step.
        Scene scene(3, 3);
        // At scale 20, column 0 gets 31 to 50 and column 1 gets 51 to 70, twenty pixels each, but
        // column 2 gets only 71 to 83.
        DrawRotated(scene.target.get(), scene.source.get(), 50, 50, 0.0f, 20.0f, 20.0f);
        const auto index = [](int x) { return x <= 50 ? 0 : x <= 70 ? 1 : 2; };
        EXPECT_EQ(Drawn(scene.target.get()), Expected(31, 31, 84, 84, index, index));
    }
    {
        // Four columns at scale 20 cover 10 to 90 inclusive, 81 pixels a side, one more than 4 *
        // 20.
        Scene scene(4, 4);
        DrawRotated(scene.target.get(), scene.source.get(), 50, 50, 0.0f, 20.0f, 20.0f);
        const auto drawn = Drawn(scene.target.get());
        std::set<std::pair<int, int>> covered;
        for (const auto &[at, source] : drawn) {
            covered.insert(at);
        }
        std::set<std::pair<int, int>> expected;
        for (int y = 10; y <= 90; ++y) {
            for (int x = 10; x <= 90; ++x) {
                expected.insert({x, y});
            }
        }
        EXPECT_EQ(covered, expected);
        EXPECT_EQ(drawn.at({10, 10}), (std::pair{0, 0}));
        EXPECT_EQ(drawn.at({90, 90}), (std::pair{3, 3}));
    }
}

TEST(RotatedDraw, DrawsNothingWhereItCannot) {
    struct Case {
        const char *what;
        int targetType, targetPalette, targetAlpha;
        int sourceType, sourceWidth, sourceHeight;
        int cx;
        int mode;
        float scaleX, scaleY;
        bool draws;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each case draws on a 16 x 16 target that starts at 0, with a 4 x 4 source unless stated.
    // Pivot 60 puts the source at 58 to 61, beyond the draw area. A width or height of 8191 still
    // draws, but 8192 does not. Scale y 1e-9 leaves no row.
    const Case cases[] = {
        {"plain", 1, 0, 0, 1, 4, 4, 8, 0, 1.0f, 1.0f, true},
        {"colour types differ", 1, 0, 0, 0, 4, 4, 8, 0, 1.0f, 1.0f, false},
        {"palette target", 1, 1, 0, 1, 4, 4, 8, 0, 1.0f, 1.0f, false},
        {"alpha target", 1, 0, 1, 1, 4, 4, 8, 0, 1.0f, 1.0f, false},
        {"8-bit onto 8-bit", 2, 0, 0, 2, 4, 4, 8, 0, 1.0f, 1.0f, false},
        {"mode 5", 1, 0, 0, 1, 4, 4, 8, 5, 1.0f, 1.0f, false},
        {"mode 9", 1, 0, 0, 1, 4, 4, 8, 9, 1.0f, 1.0f, false},
        {"mode 12", 1, 0, 0, 1, 4, 4, 8, 12, 1.0f, 1.0f, false},
        {"wholly outside the draw area", 1, 0, 0, 1, 4, 4, 60, 0, 1.0f, 1.0f, false},
        {"scale x 0", 1, 0, 0, 1, 4, 4, 8, 0, 0.0f, 1.0f, false},
        {"scale y 0", 1, 0, 0, 1, 4, 4, 8, 0, 1.0f, 0.0f, false},
        {"scale NaN", 1, 0, 0, 1, 4, 4, 8, 0, nan, 1.0f, false},
        {"scale infinite", 1, 0, 0, 1, 4, 4, 8, 0, 1.0f, -inf, false},
        {"zero height after scaling", 1, 0, 0, 1, 4, 4, 8, 0, 1.0f, 1e-9f, false},
        {"source 8191 wide", 1, 0, 0, 1, 8191, 1, 8, 0, 1.0f, 1.0f, true},
        {"source 8192 wide", 1, 0, 0, 1, 8192, 1, 8, 0, 1.0f, 1.0f, false},
        {"source 8192 tall", 1, 0, 0, 1, 1, 8192, 8, 0, 1.0f, 1.0f, false},
    };
    for (const Case &c : cases) {
        OwnedImage target(16, 16, c.targetType, c.targetPalette, c.targetAlpha);
        OwnedImage source(c.sourceWidth, c.sourceHeight, c.sourceType);
        soft_test::FillBytes(target.get(), 0);
        soft_test::FillBytes(source.get(), 0x5A);
        soft_test::ResetDrawState({0, 0, 16, 16});
        MemImg_SetBlendMode(c.mode, 128);
        DrawRotated(target.get(), source.get(), c.cx, 8, 0.0f, c.scaleX, c.scaleY);
        EXPECT_EQ(!soft_test::ChangedPixels(target.get(), 0).empty(), c.draws) << c.what;
    }
}

// 5000 rows about pivot 2500 cover rows 0 to 4999 exactly, so each row must show its own y + 1.
TEST(RotatedDraw, SourcesTallerThanFourThousandRowsDrawEveryRow) {
    OwnedImage source(1, 5000, 1);
    OwnedImage target(1, 5000, 1);
    for (int y = 0; y < 5000; ++y) {
        Set(source.get(), 0, y, static_cast<uint32_t>(y + 1));
    }
    soft_test::FillBytes(target.get(), 0xFF);
    soft_test::ResetDrawState({0, 0, 1, 5000});
    DrawRotated(target.get(), source.get(), 0, 2500, 0.0f, 1.0f, 1.0f);
    for (int y = 0; y < 5000; ++y) {
        ASSERT_EQ(Get(target.get(), 0, y), static_cast<uint32_t>(y + 1)) << y;
    }
}

TEST(RotatedDraw, ColourKeyFollowsTheSourcesKeySwitch) {
    for (int useKey : {1, 0}) {
        // A palette source: index 3 at (0, 0) equals key 3, and index 4 is everywhere else. At
        // pivot 4 the source covers 3 and 4, so target (3, 3) shows source (0, 0). It stays 0 with
        // the switch on and gets palette entry 3 with it off.
        OwnedImage source(2, 2, 1, 1);
        OwnedImage target(8, 8, 1);
        uint8_t *palette = source->Base->PaletteBlock;
        pixel_io::Store32(palette + 4 * 3, 0x00112233);
        pixel_io::Store32(palette + 4 * 4, 0x00445566);
        Set(source.get(), 0, 0, 3);
        Set(source.get(), 1, 0, 4);
        Set(source.get(), 0, 1, 4);
        Set(source.get(), 1, 1, 4);
        source->Base->ColorKey = 3;
        source->Base->UseColorKey = useKey;
        soft_test::FillBytes(target.get(), 0);
        soft_test::ResetDrawState({0, 0, 8, 8});
        DrawRotated(target.get(), source.get(), 4, 4, 0.0f, 1.0f, 1.0f);
        EXPECT_EQ(Get(target.get(), 3, 3), useKey ? 0u : 0x00112233u);
        EXPECT_EQ(Get(target.get(), 4, 3), 0x00445566u);
    }
}

// The nine reds, 255 * factor / 256, all differ, so red identifies the source pixel, and blue must
// match that same pixel's factor. For p 0 the factor is 60, red is 59 and blue is 40 * 60 / 256 =
// 9. A graph read at the wrong pixel would show up as a blue mismatch at any angle.
TEST(RotatedDraw, BlendGraphIsSampledAtTheSourcePixelAtEveryAngle) {
    // Source pixel p: red 255, blue 40 + 20 * p; graph factor 60 + 20 * p.
    OwnedImage source(3, 3, 1);
    OwnedImage graph(3, 3, 2);
    std::map<uint32_t, uint32_t> expectedBlueForRed;
    for (int p = 0; p < 9; ++p) {
        const uint32_t blue = 40 + 20 * static_cast<uint32_t>(p);
        const uint32_t factor = 60 + 20 * static_cast<uint32_t>(p);
        Set(source.get(), p % 3, p / 3, 0x00FF0000 | blue);
        Set(graph.get(), p % 3, p / 3, factor);
        expectedBlueForRed[255 * factor / 256] = blue * factor / 256;
    }
    for (float angle : {0.0f, kHalfPi, 0.7f, 2.5f}) {
        OwnedImage target(20, 20, 1);
        soft_test::FillBytes(target.get(), 0);
        soft_test::ResetDrawState({0, 0, 20, 20});
        MemImg_SetBlendGraphParam(128, 255);
        DrawRotated(target.get(), source.get(), 10, 10, angle, 2.0f, 2.0f, graph.get());
        int drawn = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                const uint32_t value = Get(target.get(), x, y);
                if (value == 0) {
                    continue;
                }
                ++drawn;
                const uint32_t red = value >> 16 & 0xFF;
                ASSERT_TRUE(expectedBlueForRed.count(red)) << "angle " << angle << " at " << x << ", " << y;
                EXPECT_EQ(value & 0xFF, expectedBlueForRed[red]) << "angle " << angle << " at " << x << ", " << y;
            }
        }
        // A 3 x 3 source at scale 2 covers about 36 pixels, so the check requires the draw to
        // reach more than 20 of them.
        EXPECT_GT(drawn, 20) << "angle " << angle;
    }
}

TEST(RotatedDraw, BlendGraphSmallerThanTheSourceDrawsNothing) {
    // A graph one column or one row smaller than the 4 x 4 source stops the whole draw.
    for (const auto &[width, height, draws] :
         {std::tuple{4, 4, true}, std::tuple{3, 4, false}, std::tuple{4, 3, false}}) {
        Scene scene(4, 4, 16);
        OwnedImage graph(width, height, 2);
        soft_test::FillBytes(graph.get(), 0xFF);
        MemImg_SetBlendGraphParam(0, 0);
        DrawRotated(scene.target.get(), scene.source.get(), 8, 8, 0.3f, 1.0f, 1.0f, graph.get());
        EXPECT_EQ(!Drawn(scene.target.get()).empty(), draws) << width << " x " << height;
    }
}

} // namespace
