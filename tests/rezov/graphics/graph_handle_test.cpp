// Graph handles in software rendering: blank graphs, derived graphs, the
// keep and delete rules, the built-in graphs and the dump line.
#include <gtest/gtest.h>

#include "graphics_fixture.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_transfer.h"
#include "support/log_capture.h"

namespace {

using namespace graphics_test;

// Empty fixture subclass that only gives the handle tests their own suite name.
class GraphHandles : public SoftwareGraphics {};

TEST_F(GraphHandles, BlankGraphsOwnAMemoryImageOfTheScreenDepth) {
    // The screen starts at 32 bits here, so the blank graph gets the 32-bit memory format.
    const DxHandleValue graph = CreateBlankGraph(20, 10);
    ASSERT_GT(graph, 0);
    GraphHandleData *data = GetGraphHandleData(graph);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->width, 20);
    EXPECT_EQ(data->height, 10);
    EXPECT_EQ(data->image->format.memoryImage, 1);
    EXPECT_EQ(data->image->formatCode, kMemoryFormat32);
    EXPECT_EQ(data->image->refCount, 1);
    EXPECT_EQ(data->view.Width, 20);
    // The graph's view is built on the shared image's memory rather than a buffer of its own.
    EXPECT_EQ(data->view.Base, data->image->memImage.Base);

    // The depth is read when a graph is made, so only graphs created after this change get the
    // 16-bit format. The earlier graph stays valid.
    GraphicsScreen.colourBits = 16;
    const DxHandleValue narrow = CreateBlankGraph(4, 4);
    EXPECT_EQ(GetGraphHandleData(narrow)->image->formatCode, kMemoryFormat16);
    EXPECT_EQ(CheckGraphHandle(graph), 1);
    EXPECT_EQ(DeleteGraph(graph), 0);
    EXPECT_EQ(CheckGraphHandle(graph), 0);
    // After deletion the handle fails the check and no data is found for it.
    EXPECT_EQ(GetGraphHandleData(graph), nullptr);
}

TEST_F(GraphHandles, SizesOfZeroOrLessAreRefusedBeforeAnyHandleIsMade) {
    const int before = GetGraphHandleCount();
    // Each pair has a zero or negative side, and each is refused with -1.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-3, 5}, {5, -1}}) {
        EXPECT_EQ(CreateBlankGraph(w, h), -1) << w << "x" << h;
    }
    EXPECT_EQ(GetGraphHandleCount(), before);
}

TEST_F(GraphHandles, DrawableGraphsWithAlphaNeedADevice) {
    // The third argument asks for alpha. In software rendering that fails, while the same size
    // without alpha succeeds.
    EXPECT_EQ(CreateDrawableGraph(8, 8, 1), -1);
    const DxHandleValue graph = CreateDrawableGraph(8, 8, 0);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(GetGraphHandleData(graph)->image->format.drawable, 1);
}

TEST_F(GraphHandles, DerivedGraphsShareThePixelsAndAreClippedToTheParent) {
    Image source(40, 40);
    const DxHandleValue parent = CreateGraphFromBaseImage(source.get());
    ASSERT_GT(parent, 0);
    // The request runs from (10, 10) for 50 x 50 over a 40 x 40 parent, so it is cut to 40 - 10 =
    // 30 on each side.
    const DxHandleValue child = DeriveGraphRect(10, 10, 50, 50, parent);
    ASSERT_GT(child, 0);
    GraphHandleData *data = GetGraphHandleData(child);
    EXPECT_EQ(data->width, 30);
    EXPECT_EQ(data->height, 30);
    EXPECT_EQ(data->useX, 10);
    EXPECT_EQ(data->image, GetGraphHandleData(parent)->image);
    // The child shares the parent's image, which now has two holders.
    EXPECT_EQ(data->image->refCount, 2);
    ExpectGraphPixels(child, Pattern, 10, 10);

    // A grandchild adds its offset to its parent's.
    const DxHandleValue grandchild = DeriveGraphRect(5, 6, 4, 4, child);
    ASSERT_GT(grandchild, 0);
    EXPECT_EQ(GetGraphHandleData(grandchild)->useX, 15);
    EXPECT_EQ(GetGraphHandleData(grandchild)->useY, 16);
    ExpectGraphPixels(grandchild, Pattern, 15, 16);

    const int before = GetGraphHandleCount();
    // Starting at or past the 40-pixel edge, or at a negative position, is refused.
    for (auto [x, y] : {std::pair{40, 0}, {0, 40}, {-1, 0}, {0, -1}}) {
        EXPECT_EQ(DeriveGraphRect(x, y, 5, 5, parent), -1) << x << "," << y;
    }
    EXPECT_EQ(DeriveGraphRect(0, 0, 0, 5, parent), -1);
    // An unknown handle value also fails. The count check shows none of these calls left a handle.
    EXPECT_EQ(DeriveGraphRect(0, 0, 5, 5, 12345), -1);
    EXPECT_EQ(GetGraphHandleCount(), before);
}

TEST_F(GraphHandles, TheSharedImageLivesUntilItsLastGraphIsDeleted) {
    const DxHandleValue parent = CreateBlankGraph(16, 16);
    const DxHandleValue a = DeriveGraphRect(0, 0, 8, 8, parent);
    const DxHandleValue b = DeriveGraphRect(8, 8, 8, 8, parent);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    FillGraph(parent, 10, 20, 30, 255);
    GraphOriginal *image = GetGraphHandleData(a)->image;
    // The image has three holders: the parent and two children.
    EXPECT_EQ(image->refCount, 3);
    DeleteGraph(parent);
    EXPECT_EQ(image->refCount, 2);
    // The fill of (10, 20, 30) reads back as 0x0A141E through a child, even after the parent is
    // gone.
    EXPECT_EQ(GraphRgb(b, 7, 7), 0x0A141Eu);
    DeleteGraph(a);
    EXPECT_EQ(image->refCount, 1);
    EXPECT_EQ(GraphRgb(b, 0, 0), 0x0A141Eu);
    DeleteGraph(b);
    EXPECT_EQ(GetGraphHandleCount(), 0);
}

TEST_F(GraphHandles, DeleteFlagPointerIsClearedThenSetOnDeletion) {
    const DxHandleValue graph = CreateBlankGraph(4, 4);
    int deleted = 7;
    EXPECT_EQ(SetGraphDeleteFlagPointer(graph, &deleted), 0);
    // Setting the pointer first writes 0 into it, replacing the 7.
    EXPECT_EQ(deleted, 0);
    DeleteGraph(graph);
    EXPECT_EQ(deleted, 1);
    // Once the graph is deleted its handle is invalid, so the pointer cannot be set again.
    EXPECT_EQ(SetGraphDeleteFlagPointer(graph, &deleted), -1);
}

TEST_F(GraphHandles, DeleteAllGraphsKeepsProtectedGraphsUntilGraphicsEnd) {
    const DxHandleValue plain = CreateBlankGraph(4, 4);
    // Graphs made while deletable is 0 survive DeleteAllGraphs. The setting is put back to 1 right
    // after.
    SetNewGraphsDeletable(0);
    const DxHandleValue glyphCache = CreateBlankGraph(4, 4);
    SetNewGraphsDeletable(1);
    EXPECT_EQ(GetNewGraphsDeletable(), 1);
    const DxHandleValue derived = DeriveGraphRect(0, 0, 2, 2, glyphCache);
    const DxHandleValue pinned = CreateBlankGraph(4, 4);
    // neverDelete is set directly on the data, so the graph is pinned beyond the keep-until-end
    // rule.
    GetGraphHandleData(pinned)->neverDelete = 1;

    EXPECT_EQ(DeleteAllGraphs(), 0);
    EXPECT_EQ(CheckGraphHandle(plain), 0);
    EXPECT_EQ(CheckGraphHandle(glyphCache), 1);
    EXPECT_EQ(CheckGraphHandle(derived), 1); // inherits keep-until-end
    EXPECT_EQ(CheckGraphHandle(pinned), 1);

    // With ending set, DeleteAllGraphs also removes the keep-until-end graphs, but the pinned
    // graph still stays.
    GraphicsScreen.ending = 1;
    DeleteAllGraphs();
    EXPECT_EQ(CheckGraphHandle(glyphCache), 0);
    EXPECT_EQ(CheckGraphHandle(derived), 0);
    EXPECT_EQ(CheckGraphHandle(pinned), 1);
}

TEST_F(GraphHandles, DeletingTheDrawTargetMakesTheFrontScreenTheTarget) {
    const DxHandleValue graph = CreateBlankGraph(16, 8);
    ASSERT_EQ(SetDrawTarget(graph), 0);
    // The software target points at the graph's own view, and the target width follows the graph's
    // 16.
    EXPECT_EQ(SoftwareScreens.target, &GetGraphHandleData(graph)->view);
    EXPECT_EQ(DrawSettings.targetWidth, 16);
    DeleteGraph(graph);
    EXPECT_EQ(GetDrawTarget(), kFrontScreen);
    EXPECT_EQ(SoftwareScreens.target, &SoftwareScreens.back);
    // After deletion, drawing falls back to the back buffer and the target width returns to 64.
    EXPECT_EQ(DrawSettings.targetWidth, 64);
}

TEST_F(GraphHandles, BuiltInGraphsAreRemadeAfterDeletion) {
    const DxHandleValue white = GetWhiteGraph();
    ASSERT_GT(white, 0);
    // The white graph is cached, so a second call returns the same handle.
    EXPECT_EQ(GetWhiteGraph(), white);
    GraphHandleData *data = GetGraphHandleData(white);
    EXPECT_EQ(data->systemFlag, 1);
    EXPECT_EQ(data->width, 8);
    EXPECT_EQ(data->image->format.colourBits, 16);
    EXPECT_EQ(GraphRgb(white, 3, 3), 0xFFFFFFu);
    DeleteGraph(white);
    // After deletion the next call builds a new graph with a different handle.
    const DxHandleValue again = GetWhiteGraph();
    ASSERT_GT(again, 0);
    EXPECT_NE(again, white);

    const DxHandleValue noise = GetNoiseGraph();
    ASSERT_GT(noise, 0);
    EXPECT_EQ(GetGraphHandleData(noise)->width, 4);
    EXPECT_EQ(GetGraphHandleData(noise)->systemFlag, 1);
}

TEST_F(GraphHandles, DumpLineNamesTheSourceFileOrNone) {
    LogCapture log;
    const DxHandleValue graph = CreateBlankGraph(12, 5);
    // The dump routine is reached through the handle type table entry for graphs, and is called
    // with the graph's header.
    GetHandleTypeTable(kHandleTypeGraph)->dumpRoutine(&GetGraphHandleData(graph)->header);
    char expected[128];
    // A blank graph has no source file, so the line ends with "File:None". The handle is printed
    // as 8 hex digits.
    std::snprintf(expected, sizeof expected, "Handle:0x%08x Size:12x5 UsePos:0,0 File:None", graph);
    EXPECT_NE(log.Text().find(expected), std::string::npos) << log.Text();
}

TEST_F(GraphHandles, RestoreSourcesAreSharedWithDerivedGraphs) {
    Image source(8, 8);
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    // Building from an image with load parameters stores a restore copy of that image.
    const DxHandleValue parent = CreateGraphFromImageParams(&params, -1, source.get(), nullptr);
    ASSERT_GT(parent, 0);
    GraphRestoreSource *restore = GetGraphHandleData(parent)->restoreSource;
    ASSERT_NE(restore, nullptr);
    ASSERT_NE(restore->image, nullptr);
    EXPECT_NE(restore->image->pixels, source.image.pixels); // a copy
    // 8 * 8 * 4 is 256 bytes, covering the 8 x 8 image at 4 bytes per pixel.
    EXPECT_EQ(std::memcmp(restore->image->pixels, source.image.pixels, 8 * 8 * 4), 0);

    const DxHandleValue child = DeriveGraphRect(2, 2, 4, 4, parent);
    EXPECT_EQ(GetGraphHandleData(child)->restoreSource, restore);
    // The derived graph holds the same restore source, which raises its count to 2.
    EXPECT_EQ(restore->refCount, 2);
    DeleteGraph(parent);
    EXPECT_EQ(restore->refCount, 1);
    EXPECT_EQ(GetGraphHandleData(child)->restoreSource, restore);
    // The parent's deletion leaves the child's copy intact and unchanged.
    EXPECT_EQ(std::memcmp(restore->image->pixels, source.image.pixels, 8 * 8 * 4), 0);
}

} // namespace
