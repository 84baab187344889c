// Tile sizes, tile plans and draw information over capability records, and
// the storage description and texture-format code of new graphs.
#include <gtest/gtest.h>

#include <vector>

#include "rezov/graphics/graph_format.h"
#include "rezov/graphics/graph_tiling.h"

namespace {

// Builds a hardware capability record with one limit for size, width and height, plus the
// power-of-two and square-only flags.
DeviceCapabilities Caps(int maximum, bool powerOfTwo, bool square = false) {
    DeviceCapabilities caps{};
    caps.hardwareInUse = 1;
    caps.maxTextureSize = caps.maxTextureWidth = caps.maxTextureHeight = maximum;
    caps.powerOfTwoOnly = powerOfTwo ? 1 : 0;
    caps.squareOnly = square ? 1 : 0;
    return caps;
}

// The size is split twice: first with a null output to get the tile count, then into a vector of
// that size. The second call must return the same count. A count of zero or less gives an empty
// vector.
std::vector<int32_t> Split(int size, const DeviceCapabilities &caps, int maximum = 0, int block = 0) {
    const int count = SplitTextureSize(size, nullptr, maximum, block, caps);
    if (count <= 0) {
        return {};
    }
    std::vector<int32_t> out(static_cast<size_t>(count));
    EXPECT_EQ(SplitTextureSize(size, out.data(), maximum, block, caps), count);
    return out;
}

// One row of the split table: the input size, the device limit and flags, the setting's maximum,
// the block flag, and the expected tile sizes.
struct SplitCase {
    const char *name;
    int size;
    int deviceMaximum;
    bool powerOfTwo;
    int maximum;
    int block;
    std::vector<int32_t> tiles;
};

TEST(SplitTextureSize, GivesTheTileSizesOfOneDimension) {
    // Worked rows: 20000 at limit 16384 leaves 3616, which rounds up to 4096. 10000 at limit 8192
    // leaves 1808, which becomes 2048. A setting maximum of 256 splits 320 into 256 and 64. For
    // 300 the 44 left over is cut into 32, 8 and 4. For 1264 the 240 left over rounds up to one
    // 256 tile.
    const SplitCase cases[] = {
        {"fits, power of two", 1000, 16384, true, 0, 0, {1024}},
        {"exact power of two", 512, 16384, true, 0, 0, {512}},
        {"wider than a texture, power of two", 20000, 16384, true, 0, 0, {16384, 4096}},
        {"wider than a texture, any size", 10000, 8192, false, 0, 0, {8192, 2048}},
        {"fits, any size", 1000, 16384, false, 0, 0, {1000}},
        {"block, any size, rounded to 4", 30, 16384, false, 0, 1, {32}},
        {"block, below the 4 x 4 minimum", 3, 16384, true, 0, 1, {4}},
        {"one pixel", 1, 16384, true, 0, 0, {1}},
        {"setting maximum below the device's", 320, 16384, false, 256, 0, {256, 64}},
        {"tail in halving tiles", 300, 16384, false, 256, 0, {256, 32, 8, 4}},
        {"smaller tail tile", 1536, 1024, true, 0, 0, {1024, 512}},
        {"nearly full tail tile doubles", 1264, 1024, true, 0, 0, {1024, 256}},
    };
    for (const SplitCase &c : cases) {
        EXPECT_EQ(Split(c.size, Caps(c.deviceMaximum, c.powerOfTwo), c.maximum, c.block), c.tiles) << c.name;
    }
    // A zero size has no tiles and returns -1.
    EXPECT_EQ(SplitTextureSize(0, nullptr, 0, 0, Caps(256, true)), -1);
    // Every pixel is covered and no tile exceeds the maximum.
    for (int size = 1; size < 5000; size += 97) {
        int sum = 0;
        for (int32_t tile : Split(size, Caps(1024, true))) {
            EXPECT_LE(tile, 1024);
            sum += tile;
        }
        EXPECT_GE(sum, size) << size;
    }
}

TEST(PlanGraphTiles, LaysTilesOutRowByRowWithTheirUsedParts) {
    // Power-of-two only: 1000 x 600 fits in one 1024 x 1024 texture, which uses 1000 x 600 of it.
    std::vector<GraphTile> tiles = PlanGraphTiles(1000, 600, 0, 0, Caps(16384, true));
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].textureWidth, 1024);
    EXPECT_EQ(tiles[0].textureHeight, 1024);
    EXPECT_EQ(tiles[0].usedWidth, 1000);
    EXPECT_EQ(tiles[0].usedHeight, 600);

    // Without the power-of-two rule the texture matches the image exactly.
    tiles = PlanGraphTiles(1000, 600, 0, 0, Caps(16384, false));
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].textureWidth, 1000);
    EXPECT_EQ(tiles[0].textureHeight, 600);

    // Two columns and two rows with a 256 maximum: heights outer, widths inner.
    tiles = PlanGraphTiles(320, 260, 256, 0, Caps(16384, false));
    ASSERT_EQ(tiles.size(), 4u);
    // Each row is {x, y, usedWidth, usedHeight, textureWidth, textureHeight}. Widths split into
    // 256 and 64, heights into 256 and 4.
    const int expected[4][6] = {
        {0, 0, 256, 256, 256, 256}, {256, 0, 64, 256, 64, 256}, {0, 256, 256, 4, 256, 4}, {256, 256, 64, 4, 64, 4}};
    for (int i = 0; i < 4; ++i) {
        const GraphTile &t = tiles[static_cast<size_t>(i)];
        EXPECT_EQ((std::vector<int>{t.x, t.y, t.usedWidth, t.usedHeight, t.textureWidth, t.textureHeight}),
                  (std::vector<int>(expected[i], expected[i] + 6)))
            << "tile " << i;
    }
}

TEST(PlanGraphTiles, SquareOnlyDevicesCutTilesIntoSquares) {
    // A 64 x 256 image on a square-only device becomes four 64 x 64 squares stacked down the
    // image.
    std::vector<GraphTile> tiles = PlanGraphTiles(64, 256, 0, 0, Caps(1024, true, true));
    ASSERT_EQ(tiles.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tiles[static_cast<size_t>(i)].x, 0);
        EXPECT_EQ(tiles[static_cast<size_t>(i)].y, 64 * i);
        EXPECT_EQ(tiles[static_cast<size_t>(i)].textureWidth, 64);
        EXPECT_EQ(tiles[static_cast<size_t>(i)].textureHeight, 64);
        EXPECT_EQ(tiles[static_cast<size_t>(i)].usedHeight, 64);
    }
    // A 256 x 32 image becomes eight squares in one row. The last one starts at 7 * 32 = 224.
    tiles = PlanGraphTiles(256, 32, 0, 0, Caps(1024, true, true));
    ASSERT_EQ(tiles.size(), 8u);
    EXPECT_EQ(tiles[7].x, 224);
    EXPECT_EQ(tiles[7].y, 0);
}

TEST(ComputeGraphDrawInfo, GivesEachOverlappedTileItsPart) {
    // A 320 x 260 image in tiles of 256: a graph at (200, 250) of 80 x 8
    // touches all four tiles.
    std::vector<GraphTile> tiles = PlanGraphTiles(320, 260, 256, 0, Caps(16384, false));
    const GraphUseRect use = {200, 250, 80, 8, 200.0f, 250.0f, 80.0f, 8.0f};
    // The graph spans x 200 to 280 and y 250 to 258. The column edge at 256 gives widths 56 and
    // 24, and the row edge gives heights 6 and 2.
    std::vector<GraphDrawInfo> infos = ComputeGraphDrawInfo(tiles.data(), 4, use, 0);
    ASSERT_EQ(infos.size(), 4u);
    struct Part {
        int destX, destY, srcX, srcY, width, height;
    };
    const Part expected[4] = {
        {0, 0, 200, 250, 56, 6}, {56, 0, 0, 250, 24, 6}, {0, 6, 200, 0, 56, 2}, {56, 6, 0, 0, 24, 2}};
    for (size_t i = 0; i < 4; ++i) {
        const GraphDrawInfo &d = infos[i];
        EXPECT_EQ(d.tile, &tiles[i]);
        EXPECT_EQ(d.destX, expected[i].destX) << i;
        EXPECT_EQ(d.destY, expected[i].destY) << i;
        EXPECT_EQ(d.srcX, expected[i].srcX) << i;
        EXPECT_EQ(d.srcY, expected[i].srcY) << i;
        EXPECT_EQ(d.width, expected[i].width) << i;
        EXPECT_EQ(d.height, expected[i].height) << i;
    }
    // Corners in graph coordinates with texture coordinates of the tile.
    const GraphDrawInfo &first = infos[0];
    EXPECT_FLOAT_EQ(first.corners[3].x, 56.0f);
    EXPECT_FLOAT_EQ(first.corners[3].y, 6.0f);
    // u is the source x over the 256-wide texture. The bottom-right v reaches 250 + 6 = 256, which
    // is 1.0.
    EXPECT_FLOAT_EQ(first.corners[0].u, 200.0f / 256.0f);
    EXPECT_FLOAT_EQ(first.corners[3].v, 256.0f / 256.0f);
    // Corners on the top-left side of the bottom-left to top-right diagonal.
    EXPECT_TRUE(first.cornerSide[0]);
    EXPECT_FALSE(infos[3].cornerSide[3]);

    // A part inside one tile meets only that tile.
    const GraphUseRect inner = {10, 10, 20, 20, 10.0f, 10.0f, 20.0f, 20.0f};
    infos = ComputeGraphDrawInfo(tiles.data(), 4, inner, 0);
    ASSERT_EQ(infos.size(), 1u);
    // The part lies inside tile 0, so its source x and width are passed through unchanged.
    EXPECT_EQ(infos[0].srcX, 10);
    EXPECT_EQ(infos[0].width, 20);
}

TEST(ComputeGraphDrawInfo, FloatPositionsCountTouchedPixelsWithinTheTile) {
    std::vector<GraphTile> tiles = PlanGraphTiles(320, 16, 256, 0, Caps(16384, false));
    ASSERT_EQ(tiles.size(), 2u);
    // 10.5 pixels from x = 250.25: 5.75 in the first tile, 4.75 in the second.
    const GraphUseRect use = {250, 0, 10, 16, 250.25f, 0.0f, 10.5f, 16.0f};
    std::vector<GraphDrawInfo> infos = ComputeGraphDrawInfo(tiles.data(), 2, use, 1);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_FLOAT_EQ(infos[0].srcXF, 250.25f);
    EXPECT_FLOAT_EQ(infos[0].widthF, 5.75f);
    EXPECT_EQ(infos[0].srcX, 250);
    EXPECT_EQ(infos[0].width, 6); // cut at the tile's used width
    EXPECT_FLOAT_EQ(infos[1].destXF, 5.75f);
    // The float offset 5.75 becomes the whole pixel 5. The 4.75 width touches 5 pixels.
    EXPECT_EQ(infos[1].destX, 5);
    EXPECT_FLOAT_EQ(infos[1].widthF, 4.75f);
    EXPECT_EQ(infos[1].width, 5);
}

TEST(GraphFormat, DescribesMemoryImagesAndTextures) {
    GraphCreateParams params{};
    GraphFormatDesc d{};
    // With default parameters this describes a drawable memory image with no mip levels. Its
    // colour depth comes from the last argument, 32.
    MakeGraphFormatDesc(&d, params, 10, 10, 0, 0, 0, 0, -1, 0, 32);
    EXPECT_EQ(d.memoryImage, 1);
    EXPECT_EQ(d.texture, 0);
    EXPECT_EQ(d.drawable, 1);
    EXPECT_EQ(d.colourBits, 32);
    EXPECT_EQ(d.mipLevels, 0);

    params.blendGraph = 1;
    // A blend graph is never drawable here, and its depth follows the last argument, now 16.
    MakeGraphFormatDesc(&d, params, 10, 10, 0, 0, 0, 0, -1, 0, 16);
    EXPECT_EQ(d.drawable, 0);
    EXPECT_EQ(d.colourBits, 16);

    // A texture with alpha takes 32 bits; alpha test goes with alpha.
    params = GraphCreateParams{};
    params.alphaTest = 1;
    params.mipLevels = -1;
    MakeGraphFormatDesc(&d, params, 16, 4, 1, 0, 0, 0, -1, 1, 16);
    EXPECT_EQ(d.texture, 1);
    EXPECT_EQ(d.colourBits, 32);
    EXPECT_EQ(d.alphaTest, 0);
    // A mip level count of -1 asks for the full chain. For the larger side, 16, that is 16, 8, 4,
    // 2 and 1, so 5 levels.
    EXPECT_EQ(d.mipLevels, 5);
    EXPECT_EQ(d.managed, 1);

    params = GraphCreateParams{};
    params.drawable = 1;
    params.drawableAlpha = 1;
    // For a drawable graph, its own alpha and mip settings replace the plain texture ones, and
    // managed storage is off.
    params.drawableMipLevels = 3;
    MakeGraphFormatDesc(&d, params, 16, 16, 0, 0, 0, 0, -1, 1, 32);
    EXPECT_EQ(d.drawable, 1);
    EXPECT_EQ(d.alphaChannel, 1);
    EXPECT_EQ(d.mipLevels, 3);
    EXPECT_EQ(d.managed, 0);

    params = GraphCreateParams{};
    MakeGraphFormatDesc(&d, params, 16, 16, 0, 1, 1, 0, -1, 1, 32);
    EXPECT_EQ(d.colourBits, 4);
}

TEST(GraphFormat, TextureFormatCodes) {
    // Each call starts from a zeroed description and sets only the listed fields, so each line
    // pins one field combination to its texture-format code.
    auto code = [](auto fill) {
        GraphFormatDesc d{};
        fill(d);
        return GetGraphTextureFormat(&d);
    };
    EXPECT_EQ(code([](GraphFormatDesc &d) { d.colourBits = 16, d.alphaChannel = 1; }), 8);
    EXPECT_EQ(code([](GraphFormatDesc &d) { d.colourBits = 16, d.alphaTest = 1; }), 10);
    EXPECT_EQ(code([](GraphFormatDesc &d) { d.colourBits = 32; }), 7);
    EXPECT_EQ(code([](GraphFormatDesc &d) { d.colourBits = 32, d.drawable = 1, d.alphaChannel = 1; }), 37);
    EXPECT_EQ(code([](GraphFormatDesc &d) { d.colourBits = 16, d.drawable = 1; }), 35);
    EXPECT_EQ(code([](GraphFormatDesc &d) { d.compressionKind = 1; }), 12);
    EXPECT_EQ(code([](GraphFormatDesc &d) { d.compressionKind = 5; }), 16);
    EXPECT_EQ(code([](GraphFormatDesc &d) { d.colourBits = 8, d.alphaTest = 1; }), 5);
    EXPECT_EQ(code([](GraphFormatDesc &d) { d.channelCount = 1, d.channelBits = 8; }), 27);
    EXPECT_EQ(code([](GraphFormatDesc &d) { d.channelCount = 2, d.floatChannels = 1, d.channelBits = 32; }), 34);
    EXPECT_EQ(code([](GraphFormatDesc &d) { d.channelCount = 4, d.floatChannels = 1, d.channelBits = 32; }), 26);
    EXPECT_EQ(code([](GraphFormatDesc &d) { d.channelCount = 4, d.channelBits = 16; }), 24);
    EXPECT_EQ(
        code([](GraphFormatDesc &d) { d.drawable = 1, d.channelCount = 1, d.floatChannels = 1, d.channelBits = 16; }),
        43);
}

} // namespace
