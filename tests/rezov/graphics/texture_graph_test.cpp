// Texture graphs over a recording back end: tiling at set-up, draw
// information that outgrows the record, uploads and releases through the
// platform dispatch, and the fill fallback.
#include <gtest/gtest.h>

#include <vector>

#include "graphics_fixture.h"
#include "rezov/graphics/graph_transfer.h"

namespace {

using namespace graphics_test;

// Counts what the recording backend is asked to do. failCreate makes texture creation fail.
struct Recorded {
    int created = 0;
    int released = 0;
    int fills = 0;
    std::vector<TransferRect> uploads;
    int failCreate = 0;
};
Recorded recorded;

// Built once by an immediately called lambda. The captureless entries reach the global record, and
// FillGraph answers 2 so the caller can tell which table responded.
const GraphicsBackend kRecordingBackend = [] {
    GraphicsBackend table{};
    table.CreateGraphTexture = [](GraphOriginal *, int) { return recorded.failCreate ? -1 : (++recorded.created, 0); };
    table.ReleaseGraphTexture = [](GraphOriginal *) { return ++recorded.released, 0; };
    table.FillGraph = [](GraphHandleData *, int, int, int, int) { return ++recorded.fills, 2; };
    table.BltImageToTexture = [](const TransferRect *rect, int, int, GraphHandleData *, const BaseImage *,
                                 const BaseImage *, int, int) {
        recorded.uploads.push_back(*rect);
        return 0;
    };
    return table;
}();

// The device caps allow textures of at most 256 per side, power-of-two sizes only, and four render
// targets. TearDown resets them and makes software rendering active again.
class TextureGraphs : public SoftwareGraphics {
protected:
    void SetUp() override {
        SoftwareGraphics::SetUp();
        recorded = Recorded{};
        RegisterGraphicsBackend(kGraphicsApiD3D11, &kRecordingBackend);
        GraphicsApiCode = kGraphicsApiD3D11;
        DeviceCaps.hardwareInUse = 1;
        DeviceCaps.maxTextureSize = DeviceCaps.maxTextureWidth = DeviceCaps.maxTextureHeight = 256;
        DeviceCaps.powerOfTwoOnly = 1;
        DeviceCaps.renderTargetCount = 4;
    }
    void TearDown() override {
        SoftwareGraphics::TearDown();
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        GraphicsApiCode = kGraphicsApiSoftware;
        DeviceCaps = DeviceCapabilities{};
    }
};

// Texture creation is called once for the whole graph, not once per tile.
TEST_F(TextureGraphs, ALargeGraphIsTiledAndItsTexturesMadeByTheBackEnd) {
    const DxHandleValue graph = CreateBlankGraph(632, 316);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(recorded.created, 1);
    GraphHandleData *data = GetGraphHandleData(graph);
    GraphOriginal *image = data->image;
    EXPECT_EQ(image->format.texture, 1);
    EXPECT_EQ(image->formatCode, 7);
    // 632 = 256 + 256 + 128 (120 used); 316 = 256 + 64 (60 used).
    ASSERT_EQ(image->tileCount, 6);
    EXPECT_EQ(image->tiles[2].textureWidth, 128);
    EXPECT_EQ(image->tiles[2].usedWidth, 120);
    EXPECT_EQ(image->tiles[5].y, 256);
    EXPECT_EQ(image->tiles[5].textureHeight, 64);
    EXPECT_EQ(image->tiles[5].usedHeight, 60);
    for (int i = 0; i < image->tileCount; ++i) {
        EXPECT_NE(image->tiles[i].texture, nullptr);
    }
    // Six draw-information entries: the record grew past its four.
    ASSERT_EQ(data->drawInfoCount, 6);
    // Entry 5 is row 1, column 2: it starts at (256 + 256, 256) and covers the used 120 x 60.
    EXPECT_EQ(GraphDrawInfos(data)[5].destX, 512);
    EXPECT_EQ(GraphDrawInfos(data)[5].destY, 256);
    EXPECT_EQ(GraphDrawInfos(data)[5].width, 120);
    EXPECT_EQ(GraphDrawInfos(data)[5].height, 60);

    // A derived part over one tile needs one entry.
    const DxHandleValue part = DeriveGraphRect(260, 10, 20, 20, graph);
    ASSERT_GT(part, 0);
    GraphHandleData *partData = GetGraphHandleData(part);
    ASSERT_EQ(partData->drawInfoCount, 1);
    EXPECT_EQ(GraphDrawInfos(partData)[0].tile, &image->tiles[1]);
    EXPECT_EQ(GraphDrawInfos(partData)[0].srcX, 4);

    // The derived part still uses the image, so the textures are released only when the last
    // handle is deleted.
    DeleteGraph(graph);
    EXPECT_EQ(recorded.released, 0);
    DeleteGraph(part);
    EXPECT_EQ(recorded.released, 1);
}

// 300 is wider than the 256 maximum, so it is refused; 200 fits in one texture.
TEST_F(TextureGraphs, DrawableGraphsMustFitOneTexture) {
    EXPECT_EQ(CreateDrawableGraph(300, 10, 1), -1);
    const DxHandleValue graph = CreateDrawableGraph(200, 10, 1);
    ASSERT_GT(graph, 0);
    GraphOriginal *image = GetGraphHandleData(graph)->image;
    EXPECT_EQ(image->format.alphaChannel, 1);
    EXPECT_EQ(image->hasDepthBuffer, 1);
    EXPECT_EQ(image->formatCode, 37);
}

// The failed creation leaves the handle count at 0.
TEST_F(TextureGraphs, AFailedTextureCreationLeavesNoHandle) {
    recorded.failCreate = 1;
    EXPECT_EQ(CreateBlankGraph(16, 16), -1);
    EXPECT_EQ(GetGraphHandleCount(), 0);
}

// Loading uploads the whole 30 x 20 image in one rectangle.
TEST_F(TextureGraphs, LoadsUploadThroughTheBackEndAndFillsFallBackToAnUpload) {
    Image source(30, 20);
    const DxHandleValue graph = CreateGraphFromBaseImage(source.get());
    ASSERT_GT(graph, 0);
    ASSERT_EQ(recorded.uploads.size(), 1u);
    EXPECT_EQ(recorded.uploads[0].right, 30);
    EXPECT_EQ(recorded.uploads[0].bottom, 20);

    // The backend's fill answers 2, not 0, so FillGraph falls back to an upload. The result is a
    // second recorded upload and a return of 0.
    EXPECT_EQ(FillGraph(graph, 1, 2, 3, 4), 0);
    EXPECT_EQ(recorded.fills, 1);
    ASSERT_EQ(recorded.uploads.size(), 2u);
    // The fallback image becomes the restore source.
    ASSERT_NE(GetGraphHandleData(graph)->restoreSource, nullptr);
    EXPECT_EQ(GetGraphHandleData(graph)->restoreSource->image->width, 30);
}

TEST_F(TextureGraphs, OnlyTheActiveApiTableIsReached) {
    GraphicsApiCode = kGraphicsApiD3D9; // nothing registered: every operation answers 0
    EXPECT_EQ(Graphics_Platform_FillGraph(nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(recorded.fills, 0);
    GraphicsApiCode = 7; // any other value is software
    EXPECT_EQ(Graphics_Platform_FillGraph(nullptr, 0, 0, 0, 0), 0);
    GraphicsApiCode = kGraphicsApiD3D11;
    EXPECT_EQ(Graphics_Platform_FillGraph(nullptr, 0, 0, 0, 0), 2);
    EXPECT_EQ(recorded.fills, 1);
}

} // namespace
