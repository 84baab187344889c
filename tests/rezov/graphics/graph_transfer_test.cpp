// Transfers into graphs in software rendering: rectangles land on exact
// pixels, clipping, divided cells, fills, copies from the draw target, and the
// per-tile clipping the back ends use.
#include <gtest/gtest.h>

#include "graphics_fixture.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/soft/image_transfer.h"

namespace {

using namespace graphics_test;

// Builds on SoftwareGraphics, so each test starts with 32-bit software rendering, the Graph handle
// type registered and a 64 x 48 back screen.
class GraphTransfers : public SoftwareGraphics {
protected:
    // A 16 x 16 graph filled with one colour.
    DxHandleValue Canvas(uint32_t rgb = 0x102030) {
        const DxHandleValue graph = CreateBlankGraph(16, 16);
        // The 0xRRGGBB argument is split into channels, so the default 0x102030 fills with red
        // 0x10, green 0x20 and blue 0x30 at alpha 255.
        FillGraph(graph, rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF, 255);
        return graph;
    }
};

// Each case refills the canvas, transfers one source rectangle to a point, then checks all 256
// pixels. Inside the expected box a pixel must show the source pixel that maps to it, and outside
// the box it must keep the canvas colour.
TEST_F(GraphTransfers, RectanglesLandAtTheirPlaceAndAreCutAtTheGraphEdge) {
    const DxHandleValue graph = Canvas();
    Image source(20, 20);
    struct Case {
        TransferRect rect;
        int x, y;
        int written[4]; // left, top, right, bottom inside the graph
    };
    // Traced: rect 0,0..4,3 placed at (2,5) covers x 2..5 and y 5..7. The 15 x 14 rect placed at
    // (10,12) would end at 25,26 and is cut to 16,16. At x 16, the graph width, nothing lands, yet
    // the call still returns 0; the empty box makes every pixel "outside".
    const Case cases[] = {
        {{0, 0, 4, 3}, 2, 5, {2, 5, 6, 8}},
        {{5, 6, 20, 20}, 10, 12, {10, 12, 16, 16}}, // cut at the edge
        {{0, 0, 4, 4}, 16, 0, {0, 0, 0, 0}},        // a point beyond the graph writes nothing
    };
    for (const Case &c : cases) {
        // Refilled for each case, so pixels written by one case cannot satisfy the checks of the
        // next.
        FillGraph(graph, 0x10, 0x20, 0x30, 255);
        ASSERT_EQ(TransferImageToGraph(&c.rect, c.x, c.y, graph, source.get(), nullptr, 0, 0), 0);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= c.written[0] && x < c.written[2] && y >= c.written[1] && y < c.written[3];
                // The source point is the destination minus the placement plus the rect origin, so
                // in the second case pixel (10,12) reads source (5,6). The value is masked to RGB
                // because GraphRgb drops the spare byte.
                const uint32_t want =
                    inside ? Pattern(x - c.x + c.rect.left, y - c.y + c.rect.top) & 0xFFFFFF : 0x102030u;
                ASSERT_EQ(GraphRgb(graph, x, y), want) << x << "," << y;
            }
        }
    }
}

// The cell sits at 8,8 inside its parent, so a write at -1 would still land inside the parent's
// pixels. A negative x or y is refused with -1 rather than clipped, and the scan of the whole
// parent shows that nothing was written.
TEST_F(GraphTransfers, NegativeDestinationsAreRefusedAndWriteNothing) {
    const DxHandleValue parent = Canvas();
    const DxHandleValue cell = DeriveGraphRect(8, 8, 8, 8, parent);
    Image source(8, 8);
    const TransferRect rect = {0, 0, 8, 8};
    EXPECT_EQ(TransferImageToGraph(&rect, -1, 0, cell, source.get(), nullptr, 0, 0), -1);
    EXPECT_EQ(TransferImageToGraph(&rect, 0, -3, cell, source.get(), nullptr, 0, 0), -1);
    ExpectGraphPixels(parent, [](int, int) { return 0x102030u; });
}

// The 20 x 20 rect is cut to the 8 x 8 cell, and cell pixel (0,0) is parent pixel (4,6). The
// checks below probe the parent just left of the cell (3,6), just right of it (4 + 8 = 12), and
// just above it (4,5).
TEST_F(GraphTransfers, ADerivedGraphReceivesPixelsAtItsPlaceInTheSharedImage) {
    const DxHandleValue parent = Canvas();
    const DxHandleValue cell = DeriveGraphRect(4, 6, 8, 8, parent);
    Image source(20, 20);
    const TransferRect rect = {0, 0, 20, 20};
    ASSERT_EQ(TransferImageToGraphAt(source.get(), nullptr, &rect, 0, 0, cell, 0), 0);
    ExpectGraphPixels(cell, Pattern);
    // Outside the cell the parent is untouched.
    EXPECT_EQ(GraphRgb(parent, 3, 6), 0x102030u);
    EXPECT_EQ(GraphRgb(parent, 12, 6), 0x102030u);
    EXPECT_EQ(GraphRgb(parent, 4, 5), 0x102030u);
    EXPECT_EQ(GraphRgb(parent, 4, 6), Pattern(0, 0) & 0xFFFFFF);
}

// The alpha is x * 60, so column 3 carries 180. The graph keeps both the alpha channel and the
// 32-bit alpha memory format. Offset 3 * 4 is the fourth pixel of row 0, so no pitch is needed.
TEST_F(GraphTransfers, AnImageWithAlphaKeepsItsAlphaInAnAlphaGraph) {
    Image source(
        4, 4, [](int x, int y) { return (static_cast<uint32_t>(x * 60) << 24) | (Pattern(x, y) & 0xFFFFFF); }, true);
    const DxHandleValue graph = CreateGraphFromBaseImage(source.get());
    ASSERT_GT(graph, 0);
    GraphHandleData *data = GetGraphHandleData(graph);
    EXPECT_EQ(data->image->format.alphaChannel, 1);
    EXPECT_EQ(data->image->formatCode, kMemoryFormat32Alpha);
    const uint32_t pixel = pixel_io::Load32(data->view.Pixels + 3 * 4);
    EXPECT_EQ(pixel >> 24, 180u);
    EXPECT_EQ(pixel & 0xFFFFFF, Pattern(3, 0) & 0xFFFFFF);
}

// Six images mark the source as a cube map, and transferring it into a plain graph returns -1.
TEST_F(GraphTransfers, CubeMapsAndPlainImagesDoNotMix) {
    const DxHandleValue graph = Canvas();
    Image source(4, 4);
    source.image.imageCount = 6;
    const TransferRect rect = {0, 0, 4, 4};
    EXPECT_EQ(TransferImageToGraph(&rect, 0, 0, graph, source.get(), nullptr, 0, 0), -1);
    // Restored before the Image destructor runs, so ReleaseBaseImage sees the image as it was
    // created.
    source.image.imageCount = 0;
}

// Four cells tile the shared 16 x 16 parent as 2 across and 2 down, each 8 wide and 8 high with
// steps of 8. Rewriting them from one 16 x 16 image therefore reproduces the whole pattern. The
// fourth cell, at column 1 and row 1, records transfer origin 8,8.
TEST_F(GraphTransfers, DividedCellsAreRewrittenFromOneImage) {
    const DxHandleValue parent = Canvas();
    const DxHandleValue cells[4] = {DeriveGraphRect(0, 0, 8, 8, parent), DeriveGraphRect(8, 0, 8, 8, parent),
                                    DeriveGraphRect(0, 8, 8, 8, parent), DeriveGraphRect(8, 8, 8, 8, parent)};
    Image source(16, 16);
    ASSERT_EQ(TransferImageToDivGraphs(source.get(), nullptr, 4, 2, 2, 8, 8.0f, 8, 8.0f, cells, 0), 0);
    ExpectGraphPixels(parent, Pattern);
    EXPECT_EQ(GetGraphHandleData(cells[3])->transferOriginX, 8);
    EXPECT_EQ(GetGraphHandleData(cells[3])->transferOriginY, 8);
    // A count of 5 does not fit the 2 x 2 grid and is refused.
    EXPECT_EQ(TransferImageToDivGraphs(source.get(), nullptr, 5, 2, 2, 8, 8.0f, 8, 8.0f, cells, 0), -1);

    // Cells of separate images each get their own rectangle.
    const DxHandleValue separate[2] = {Canvas(), Canvas()};
    // For separate graphs, cell 1 takes source x 8..15. The second size and step are 0 here, yet
    // the check at row 15 expects every row of the 16-row source to be written.
    ASSERT_EQ(TransferImageToDivGraphs(source.get(), nullptr, 2, 2, 1, 8, 8.0f, 0, 0.0f, separate, 0), 0);
    EXPECT_EQ(GraphRgb(separate[1], 0, 0), Pattern(8, 0) & 0xFFFFFF);
    EXPECT_EQ(GraphRgb(separate[1], 7, 15), Pattern(15, 15) & 0xFFFFFF);
    EXPECT_EQ(GraphRgb(separate[1], 8, 0), 0x102030u); // the cell is 8 wide
}

// Channels 300 and -20 clamp to 255 and 0, giving 0xFF0080. An empty draw area and blend mode 1 at
// 10 would alter or block a drawn fill, so the exact colour shows that filling ignores them. Only
// the 4 x 4 block at 4..7 changes.
TEST_F(GraphTransfers, FillingACellFillsOnlyTheCell) {
    const DxHandleValue parent = Canvas();
    const DxHandleValue cell = DeriveGraphRect(4, 4, 4, 4, parent);
    // Clamped channels; the draw state's blending and area play no part.
    DrawSettings.drawArea = {0, 0, 0, 0};
    MemImg_SetBlendMode(1, 10);
    EXPECT_EQ(FillGraph(cell, 300, -20, 128, 255), 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 8 && y >= 4 && y < 8;
            ASSERT_EQ(GraphRgb(parent, x, y), inside ? 0xFF0080u : 0x102030u) << x << "," << y;
        }
    }
    MemImg_SetBlendMode(0, 255);
    // Pixel (1,2) is filled while column 2 on the same row keeps the canvas colour. An x of 17
    // lies beyond the 16-wide graph and is refused, and 12345 is not a live handle.
    EXPECT_EQ(FillGraphArea(parent, 2, 3, 1, 2, 3, 255), 0);
    EXPECT_EQ(GraphRgb(parent, 1, 2), 0x010203u);
    EXPECT_EQ(GraphRgb(parent, 2, 2), 0x102030u);
    EXPECT_EQ(FillGraphArea(parent, 17, 3, 1, 2, 3, 255), -1);
    EXPECT_EQ(FillGraph(12345, 0, 0, 0, 0), -1);
}

// The copy source is the rect 2,3..6,7, a 4 x 4 block. Source (2,3) lands at (10,11), source (5,6)
// at (13,14), and (14,14) is one past the block. From the back screen, the rect 60,40..64,48 is 4
// wide and 8 high, so (3,7) is copied and (4,7) is not.
TEST_F(GraphTransfers, CopiesFromAGraphOrTheBackScreen) {
    Image source(16, 16);
    const DxHandleValue from = CreateGraphFromBaseImage(source.get());
    const DxHandleValue to = Canvas();
    ASSERT_EQ(CopyTargetRectToGraph(from, 0, 0, 2, 3, 6, 7, 10, 11, to), 0);
    EXPECT_EQ(GraphRgb(to, 10, 11), Pattern(2, 3) & 0xFFFFFF);
    EXPECT_EQ(GraphRgb(to, 13, 14), Pattern(5, 6) & 0xFFFFFF);
    EXPECT_EQ(GraphRgb(to, 14, 14), 0x102030u);

    MemImg_FillRawRect(&SoftwareScreens.back, nullptr, 0x00ABCDEF);
    ASSERT_EQ(CopyTargetRectToGraph(kBackScreen, 0, 0, 60, 40, 64, 48, 0, 0, to), 0);
    EXPECT_EQ(GraphRgb(to, 3, 7), 0xABCDEFu);
    EXPECT_EQ(GraphRgb(to, 4, 7), 0x102030u);

    struct Refused {
        int left, top, right, bottom, x, y;
    };
    // Refused instead of clipped, in order: a negative destination x, a negative destination y, an
    // empty width (left equals right), a right edge of 17 past the 16-wide source, a destination x
    // of 13 whose 4-wide block would end at 17, and a negative left edge.
    for (const Refused &r : {Refused{0, 0, 4, 4, -1, 0}, Refused{0, 0, 4, 4, 0, -1}, Refused{4, 0, 4, 4, 0, 0},
                             Refused{0, 0, 17, 4, 0, 0}, Refused{0, 0, 4, 4, 13, 0}, Refused{-1, 0, 4, 4, 0, 0}}) {
        EXPECT_EQ(CopyTargetRectToGraph(from, 0, 0, r.left, r.top, r.right, r.bottom, r.x, r.y, to), -1)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom << " to " << r.x << "," << r.y;
    }
}

TEST_F(GraphTransfers, FullTransfersRecordTheImageForTheRestore) {
    const DxHandleValue graph = Canvas();
    // Pattern with x and y swapped, so a transposed or plain-pattern write would fail the check
    // below.
    Image source(16, 16, [](int x, int y) { return Pattern(y, x); });
    ASSERT_EQ(TransferImageToGraphFull(source.get(), 0, 0, graph), 0);
    ExpectGraphPixels(graph, [](int x, int y) { return Pattern(y, x); });
    const GraphRestoreSource *restore = GetGraphHandleData(graph)->restoreSource;
    ASSERT_NE(restore, nullptr);
    ASSERT_NE(restore->image, nullptr);
    EXPECT_EQ(restore->image->width, 16);
}

TEST(ClipTransferRect, CutsTheDestinationBoxToOneTile) {
    const GraphTile tile = {nullptr, 256, 0, 64, 256, 64, 256};
    TransferRect inTile{}, inImage{};
    // A 100 x 10 box at (200, 5) from image point (10, 20): the tile holds x 256..299.
    ASSERT_EQ(ClipTransferRect(tile, 10, 20, 100, 10, 200, 5, &inTile, &inImage, 0), 0);
    EXPECT_EQ((std::vector<int>{inTile.left, inTile.top, inTile.right, inTile.bottom}),
              (std::vector<int>{0, 5, 44, 15}));
    EXPECT_EQ((std::vector<int>{inImage.left, inImage.top, inImage.right, inImage.bottom}),
              (std::vector<int>{66, 20, 110, 30}));
    EXPECT_EQ(ClipTransferRect(tile, 0, 0, 50, 10, 200, 5, &inTile, &inImage, 0), -1);
    ASSERT_EQ(ClipTransferRect(tile, 1, 0, 30, 30, 258, 0, &inTile, &inImage, 1), 0);
    EXPECT_EQ(inTile.left, 4);
    EXPECT_EQ(inImage.left, 4);
    EXPECT_EQ(inImage.right, 32);

    int w = 0, h = 0;
    GetMipLevelSize(100, 6, 3, &w, &h);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 1);
}

} // namespace
