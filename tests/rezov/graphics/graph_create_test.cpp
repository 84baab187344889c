// Graph creation and loading in software rendering: image files and images in
// memory into exact pixels, reloads, divided loads and the load messages.
#include <gtest/gtest.h>

#include "graphics_fixture.h"
#include "rezov/file/full_path.h"
#include "rezov/graphics/graph_transfer.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

using namespace graphics_test;

// Empty fixture subclass that only gives these loading tests their own suite name on top of the
// SoftwareGraphics setup.
class GraphLoading : public SoftwareGraphics {};

// A second pixel generator, offset from Pattern by three columns and one row, so Shifted(0, 0)
// equals Pattern(3, 1). It lets a test tell a replaced image from the first one at the same pixel.
uint32_t Shifted(int x, int y) {
    return Pattern(x + 3, y + 1);
}

// Both files get the same 13 x 7 content from Pattern, so one loop body can check either of them.
TEST_F(GraphLoading, PngAndBmpFilesLoadIntoTheirExactPixels) {
    TempFolder folder;
    const std::string png = folder / "picture.png";
    const std::string bmp = folder / "picture.bmp";
    WritePng(png, 13, 7);
    WriteBmp24(bmp, 13, 7);
    // Each path is loaded through the wide entry and checked for size, for every pixel, and for
    // the stored restore file name.
    for (const std::string &path : {png, bmp}) {
        const DxHandleValue graph = LoadGraphFromFileW(Wide(path).c_str());
        ASSERT_GT(graph, 0) << path;
        int w = 0, h = 0;
        EXPECT_EQ(GetGraphSize(graph, &w, &h), 0);
        EXPECT_EQ(w, 13);
        EXPECT_EQ(h, 7);
        ExpectGraphPixels(graph, Pattern);
        // The graph remembers the file for a restore.
        const GraphRestoreSource *restore = GetGraphHandleData(graph)->restoreSource;
        ASSERT_NE(restore, nullptr);
        ASSERT_NE(restore->fileName, nullptr);
        EXPECT_EQ(std::u16string(restore->fileName), Wide(path));
    }
    // The narrow entry takes the current character code.
    const DxHandleValue narrow = LoadGraphFromFileA(png.c_str());
    ASSERT_GT(narrow, 0);
    ExpectGraphPixels(narrow, Pattern);
}

// The PNG bytes are read back from disk so the in-memory load sees exactly the data a file load
// would see.
TEST_F(GraphLoading, ImagesInMemoryLoadAndKeepACopyForTheRestore) {
    TempFolder folder;
    const std::string png = folder / "m.png";
    WritePng(png, 6, 5);
    std::vector<uint8_t> bytes = ReadFileBytes(png);
    // The size is passed as int64_t, so the cast is needed to narrow from size_t.
    const DxHandleValue graph = CreateGraphFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()));
    ASSERT_GT(graph, 0);
    ExpectGraphPixels(graph, Pattern);
    const GraphRestoreSource *restore = GetGraphHandleData(graph)->restoreSource;
    ASSERT_NE(restore, nullptr);
    ASSERT_EQ(restore->memImageSize, static_cast<int64_t>(bytes.size()));
    // Right after the load, the restore buffer must match the caller's bytes and have the same
    // length.
    EXPECT_EQ(std::memcmp(restore->memImage, bytes.data(), bytes.size()), 0);
    bytes.assign(bytes.size(), 0); // the caller's buffer may go
    // The caller's buffer is now all zeros. A PNG never is, so a differing comparison shows
    // memImage points at a separate copy. If it aliased the vector, the comparison would be equal.
    EXPECT_NE(std::memcmp(restore->memImage, bytes.data(), bytes.size()), 0);
}

TEST_F(GraphLoading, AMissingFileLogsItsFullPathAndLeavesNoHandle) {
    LogCapture log;
    TempFolder folder;
    const std::string path = folder / "nothing.png";
    // The count is taken before the failing call, so an equal count afterwards means the failure
    // kept no handle.
    const int before = GetGraphHandleCount();
    EXPECT_EQ(LoadGraphFromFileW(Wide(path).c_str()), -1);
    EXPECT_EQ(GetGraphHandleCount(), before);
    // The message must carry the full path built by TempFolder, not just the file name.
    EXPECT_NE(log.Text().find("画像ファイル " + path + " がありません"), std::string::npos) << log.Text();
}

TEST_F(GraphLoading, AFileNoDecoderAcceptsIsTriedAsAMovieThenFails) {
    LogCapture log;
    TempFolder folder;
    // The file has a .png name but holds plain text, so every image decoder rejects it.
    const std::string path = folder.Write("junk.png", "not an image at all");
    const int before = GetGraphHandleCount();
    EXPECT_EQ(LoadGraphFromFileW(Wide(path).c_str()), -1);
    EXPECT_EQ(GetGraphHandleCount(), before);
    // The match includes the trailing space and newline, so the whole logged line format is
    // pinned.
    EXPECT_NE(log.Text().find("Image File Load Error : " + path + " \n"), std::string::npos) << log.Text();
}

TEST_F(GraphLoading, AFileTheMoviePlayerOpensBecomesATransparentBlackGraph) {
    // Static so the captureless lambdas below can write it. They have no captures to hold a local.
    static DxHandleValue linkedGraph = -1;
    GraphMovieLink link{};
    // This stub plays the movie player. It reports a 24 x 12 frame size and returns a handle,
    // ignoring the path and memory arguments.
    link.openMovie = [](const char16_t *, const void *, int64_t, int *w, int *h) -> DxHandleValue {
        *w = 24;
        *h = 12;
        return 0x7FFFFF00; // the graph only stores the movie's handle
    };
    // Records which graph the loader linked to the movie, so the test can check the link points at
    // the graph it got back.
    link.setFrameCallback = [](DxHandleValue, DxHandleValue graph) {
        linkedGraph = graph;
        return 0;
    };
    // The stub is installed before the load, so the load of a file no decoder accepts reaches
    // openMovie.
    SetGraphMovieLink(&link);
    TempFolder folder;
    const std::string path = folder.Write("clip.ogv", "movie bytes");
    const DxHandleValue graph = LoadGraphFromFileW(Wide(path).c_str());
    ASSERT_GT(graph, 0);
    EXPECT_EQ(linkedGraph, graph);
    GraphHandleData *data = GetGraphHandleData(graph);
    EXPECT_EQ(data->width, 24);
    EXPECT_EQ(data->height, 12);
    // The graph is marked dynamic, and its last pixel (23, 11) starts as 0, meaning black.
    EXPECT_EQ(data->image->format.dynamic, 1);
    EXPECT_EQ(GraphRgb(graph, 23, 11), 0u);

    // Each frame lands in the graph.
    Image frame(24, 12, Shifted);
    // A frame of the same 24 x 12 size as the graph, filled with Shifted so the update is visible.
    const MovieFrame delivered = {frame.get(), 24, 12, 0, nullptr};
    EXPECT_EQ(UpdateMovieGraphFrame(&delivered, graph), 0);
    ExpectGraphPixels(graph, Shifted);
    data->image->movie = -1; // no movie area to close it
}

// The first and second files are both 9 x 9 but hold different pixels. The third file is 10 x 9,
// so only its width differs.
TEST_F(GraphLoading, ReloadsReplacePixelsOnlyWhenTheSizeMatches) {
    TempFolder folder;
    const std::string first = folder / "a.png";
    const std::string same = folder / "b.bmp";
    const std::string other = folder / "c.png";
    WritePng(first, 9, 9);
    WriteBmp24(same, 9, 9, Shifted);
    WritePng(other, 10, 9, Shifted);
    const DxHandleValue graph = LoadGraphFromFileW(Wide(first).c_str());
    ASSERT_GT(graph, 0);
    // A 10-wide image cannot replace a 9-wide graph, so the reload returns -1 and the old Pattern
    // pixels must stay.
    EXPECT_EQ(ReloadGraphFromFileW(Wide(other).c_str(), graph), -1);
    ExpectGraphPixels(graph, Pattern);
    // Same 9 x 9 size, so the BMP's Shifted pixels replace the PNG's.
    EXPECT_EQ(ReloadGraphFromFileW(Wide(same).c_str(), graph), 0);
    ExpectGraphPixels(graph, Shifted);
    // A successful reload also moves the restore source to the new file.
    EXPECT_EQ(std::u16string(GetGraphHandleData(graph)->restoreSource->fileName), Wide(same));
    // A reload never deletes the graph, even when the file is missing.
    EXPECT_EQ(ReloadGraphFromFileW(Wide(folder / "gone.png").c_str(), graph), -1);
    EXPECT_EQ(CheckGraphHandle(graph), 1);

    std::vector<uint8_t> bytes = ReadFileBytes(first);
    // A memory reload of the first file's bytes brings the Pattern pixels back through the memory
    // path.
    EXPECT_EQ(ReloadGraphFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), graph), 0);
    ExpectGraphPixels(graph, Pattern);
}

TEST_F(GraphLoading, AlphaCompanionFilesAreFoundUnlessLookupIsOff) {
    TempFolder folder;
    // The "_a" companion sits beside face.png with a red ramp of 0, 60, 120 and 180 across its
    // four columns.
    WritePng(folder / "face.png", 4, 4);
    WritePng(folder / "face_a.png", 4, 4, [](int x, int) { return 0xFF000000u | (x * 60u) << 16; });
    const DxHandleValue graph = LoadGraphFromFileW(Wide(folder / "face.png").c_str());
    ASSERT_GT(graph, 0);
    // With lookup on, the companion is found and the graph gets an alpha channel.
    EXPECT_EQ(GetGraphHandleData(graph)->image->format.alphaChannel, 1);

    // After this call the same file loads without its companion, so alphaChannel stays 0.
    DisableAlphaFileLookup();
    const DxHandleValue plain = LoadGraphFromFileW(Wide(folder / "face.png").c_str());
    ASSERT_GT(plain, 0);
    EXPECT_EQ(GetGraphHandleData(plain)->image->format.alphaChannel, 0);
}

TEST_F(GraphLoading, BlendGraphsLoadAsEightBitSingleChannelImages) {
    TempFolder folder;
    // The red channel rises by 50 per column, so column 4 has red 200.
    WritePng(folder / "rule.png", 5, 3, [](int x, int) { return 0xFF000000u | (x * 50u) << 16; });
    const DxHandleValue graph = LoadBlendGraphFromFileW(Wide(folder / "rule.png").c_str());
    ASSERT_GT(graph, 0);
    GraphHandleData *data = GetGraphHandleData(graph);
    EXPECT_EQ(data->image->format.blendGraph, 1);
    EXPECT_EQ(data->view.Base->ColorType, MemImgColorTypeMono8);
    // In a Mono8 image index 4 is column 4 of the first row, since the width is 5. Its single
    // channel keeps the red value 200.
    EXPECT_EQ(data->view.Pixels[4], 200);
    // The blend-graph creation setting reads 0 again after the load.
    EXPECT_EQ(GetBlendGraphCreation(), 0);
}

TEST_F(GraphLoading, TheFixedGlyphSheetIsCutIntoCellsSharingOneImage) {
    TempFolder folder;
    // A 128 x 128 sheet cut into 8 x 16 cells gives 16 columns and 8 rows.
    WritePng(folder / "sheet.png", 128, 128);
    std::vector<uint8_t> bytes = ReadFileBytes(folder / "sheet.png");
    DxHandleValue cells[kFixedSheetCells];
    ASSERT_EQ(CreateGraphFromMemoryFixed(bytes.data(), static_cast<int64_t>(bytes.size()), cells), 0);
    // The handle count equals the cell count, so no handle for the whole sheet stays alive.
    EXPECT_EQ(GetGraphHandleCount(), kFixedSheetCells);
    GraphOriginal *image = GetGraphHandleData(cells[0])->image;
    EXPECT_EQ(image->refCount, kFixedSheetCells);
    for (int i : {0, 1, 15, 16, 127}) {
        GraphHandleData *cell = GetGraphHandleData(cells[i]);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->image, image);
        EXPECT_EQ(cell->width, 8);
        EXPECT_EQ(cell->height, 16);
        // Cell i starts at column i % 16 and row i / 16 of the grid. For example, cell 16 starts
        // at (0, 16) and cell 127 at (120, 112).
        ExpectGraphPixels(cells[i], Pattern, (i % 16) * 8, (i / 16) * 16);
        // Every cell shares the first cell's restore source.
        EXPECT_EQ(cell->restoreSource, GetGraphHandleData(cells[0])->restoreSource);
    }
}

TEST_F(GraphLoading, DividingPastTheImageFailsAndLeavesNoCell) {
    LogCapture log;
    Image source(64, 64);
    GraphCreateParams create;
    InitGraphCreateParams(&create);
    // The handle for the whole image and the six cell handles exist before the call. The failing
    // call fills them in place.
    DxHandleValue whole = CreateGraphHandle(-1);
    DxHandleValue handles[6];
    for (DxHandleValue &h : handles) {
        h = CreateGraphHandle(-1);
    }
    // Six cells of 32 x 32, three across and two down, need a width of 96, but the source is only
    // 64 wide. Cells go left to right, so cell 2 at x = 64 is the first one that cannot fit.
    EXPECT_EQ(CreateDivGraphFromGraphImage(create, 0, whole, source.get(), nullptr, 6, 3, 2, 0, 32, 32.0f, 32, 32.0f, 0,
                                           0.0f, 0, 0.0f, handles, 0),
              -1);
    EXPECT_NE(
        log.Text().find("グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっ"
                        "ています。 in CreateDivGraphFromGraphImage"),
        std::string::npos);
    // The first two cells were made before the third failed.
    EXPECT_EQ(GetGraphHandleData(handles[1])->image, GetGraphHandleData(whole)->image);

    // Through the divided load request the failure leaves nothing behind.
    for (DxHandleValue h : handles) {
        // Every handle made above is deleted, so the count check after the load request starts
        // from zero.
        DeleteGraph(h);
    }
    DeleteGraph(whole);
    TempFolder folder;
    WritePng(folder / "tiles.png", 64, 64);
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    const std::u16string path = Wide(folder / "tiles.png");
    params.fileName = path.c_str();
    params.cellCount = 6;
    params.cellsX = 3;
    params.cellsY = 2;
    params.cellWidth = params.cellHeight = 32;
    params.cellWidthF = params.cellHeightF = 32.0f;
    params.handles = handles;
    // The request makes its own handles. On failure it must leave none, so the count stays 0.
    EXPECT_EQ(LoadDivGraphRequest(&params), -1);
    EXPECT_EQ(GetGraphHandleCount(), 0);
    EXPECT_NE(log.Text().find("画像ファイル " + (folder / "tiles.png").string() + " の分割読み込みに失敗しました"),
              std::string::npos);

    // Two rows of two fit.
    params.cellCount = 4;
    params.cellsX = 2;
    EXPECT_EQ(LoadDivGraphRequest(&params), 0);
    EXPECT_EQ(GetGraphHandleCount(), 4);
    // Handle 3 is column 1 and row 1 of the 2 x 2 grid, so its pixels start at (32, 32).
    ExpectGraphPixels(handles[3], Pattern, 32, 32);
}

TEST_F(GraphLoading, DividedReloadsRewriteTheCells) {
    TempFolder folder;
    WritePng(folder / "a.png", 32, 16);
    WritePng(folder / "b.png", 32, 16, Shifted);
    const std::u16string first = Wide(folder / "a.png");
    const std::u16string second = Wide(folder / "b.png");
    DxHandleValue handles[4];
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    params.fileName = first.c_str();
    params.cellCount = 4;
    // A 32 x 16 image cut into four 8 x 16 cells in one row.
    params.cellsX = 4;
    params.cellsY = 1;
    params.cellWidth = 8;
    params.cellWidthF = 8.0f;
    params.cellHeight = 16;
    params.cellHeightF = 16.0f;
    params.handles = handles;
    ASSERT_EQ(LoadDivGraphRequest(&params), 0);
    params.fileName = second.c_str();
    // With reload set, the same handles array is rewritten from the second file instead of new
    // cells being made.
    params.reload = 1;
    ASSERT_EQ(LoadDivGraphRequest(&params), 0);
    for (int i = 0; i < 4; ++i) {
        // Cell i must now show Shifted starting at (i * 8, 0), matching its place in the new file.
        ExpectGraphPixels(handles[i], Shifted, i * 8, 0);
    }
}

TEST_F(GraphLoading, CreationDefaultsShapeNewGraphs) {
    // Each component is clamped to 0 to 255. So (300, 128, -5) becomes (255, 128, 0), which is
    // 0xFF8000.
    EXPECT_EQ(SetTransparentColour(300, 128, -5), 0);
    int r = 0, g = 0, b = 0;
    EXPECT_EQ(GetTransparentColour(&r, &g, &b), 0);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 128, 0}));
    EXPECT_EQ(ImageTransColor, 0xFF8000u);
    GraphCreateParams params;
    // Freshly initialised create parameters pick up the current transparent colour and start
    // managed.
    InitGraphCreateParams(&params);
    EXPECT_EQ(params.transparentColour, 0xFF8000u);
    EXPECT_EQ(params.managed, 1);

    // At 8 colour bits the colour stays.
    GraphicsScreen.colourBits = 8;
    // At 8 colour bits the set call still returns 0, but the get fails with -1 and the stored
    // default stays 0xFF8000.
    EXPECT_EQ(SetTransparentColour(1, 2, 3), 0);
    EXPECT_EQ(GetTransparentColour(&r, &g, &b), -1);
    EXPECT_EQ(GraphDefaults.transparentColour, 0xFF8000u);
    // 32 bits is restored before the drawable step, whose colourBits is expected to be 32.
    GraphicsScreen.colourBits = 32;

    // Drawable parameters turn on drawing, take 32 colour bits, and turn off managed storage and
    // the depth buffer.
    SetDrawableGraphCreateParams(&params);
    EXPECT_EQ(params.drawable, 1);
    EXPECT_EQ(params.colourBits, 32);
    EXPECT_EQ(params.managed, 0);
    EXPECT_EQ(params.depthBuffer, 0);
}

} // namespace
