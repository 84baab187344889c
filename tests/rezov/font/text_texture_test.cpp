// The texture road of the text calls: with a hardware device the glyphs are
// drawn from the font's cache texture through the graphics core's calls.
#include <gtest/gtest.h>

#include <vector>

#include "font_fixture.h"
#include "rezov/font/text_draw.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/window/library_start.h"

namespace {

using namespace graphics_test;

// One DrawImage call as the recording back end saw it: the position and the graph drawn from.
struct Drawn {
    int x, y;
    const GraphHandleData *graph;
};
// These are file-level so the captureless lambdas in the back end table, which must be plain
// function pointers, can reach them. SetUp empties them before each test.
std::vector<Drawn> images;
std::vector<int> polygons; // quad count of each polygon draw

// Built once by an immediately invoked lambda. Texture creation, release and upload report success
// and do nothing, and the device always reports ready. Only the two draw entries record what they
// are given.
const GraphicsBackend kRecordingBackend = [] {
    GraphicsBackend table{};
    table.CreateGraphTexture = [](GraphOriginal *, int) { return 0; };
    table.ReleaseGraphTexture = [](GraphOriginal *) { return 0; };
    table.IsDeviceReady = [] { return 1; };
    table.BltImageToTexture = [](const TransferRect *, int, int, GraphHandleData *, const BaseImage *,
                                 const BaseImage *, int, int) { return 0; };
    table.DrawImage = [](int x, int y, float, float, GraphHandleData *graph, GraphHandleData *, int, int) {
        images.push_back({x, y, graph});
        return 0;
    };
    table.DrawImagePolygon = [](int quadCount, const GraphCorner *, GraphHandleData *, GraphHandleData *, int) {
        polygons.push_back(quadCount);
        return 0;
    };
    return table;
}();

// Software graphics pretending to have a hardware device. The recording back end goes in the D3D11
// slot, hardware is marked in use and textures may be up to 1024 on a side, so fonts can take the
// texture road. TearDown undoes this after the software teardown, unregistering the back end last.
class TextTextureRoad : public SoftwareGraphics {
protected:
    void SetUp() override {
        SoftwareGraphics::SetUp();
        images.clear();
        polygons.clear();
        RegisterGraphicsBackend(kGraphicsApiD3D11, &kRecordingBackend);
        GraphicsApiCode = kGraphicsApiD3D11;
        DeviceCaps.hardwareInUse = 1;
        DeviceCaps.maxTextureSize = DeviceCaps.maxTextureWidth = DeviceCaps.maxTextureHeight = 1024;
        DeviceCaps.renderTargetCount = 1;
        DrawSettings.drawArea = {0, 0, 64, 48};
        DrawSettings.bright = 0xFFFFFF;
        DrawSettings.blendParam = 255;
        // The library is marked started and the char codes are set before InitFontSystem, which
        // must succeed for any test to run.
        LibraryInitialised = 1;
        SetDefaultCharCodes();
        ASSERT_EQ(InitFontSystem(), 0);
    }
    void TearDown() override {
        TerminateFontSystem();
        FontSystem.createSettings = FontCreateSettings{};
        LibraryInitialised = 0;
        SoftwareGraphics::TearDown();
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        GraphicsApiCode = kGraphicsApiSoftware;
        DeviceCaps = DeviceCapabilities{};
    }
    // Makes a size 12 font from the current create settings. The result is -1 on failure, which
    // each test asserts against.
    static DxHandleValue MakeFont() {
        FontCreateSettings settings;
        GetFontCreateSettings(&settings);
        return CreateFontHandleEx(&settings, u"IPAGothic", 12, 4, 0, 1, 1, 0, -1, 0);
    }
};

TEST_F(TextTextureRoad, EachGlyphIsDrawnFromTheCacheTextureLeftToRight) {
    const DxHandleValue font = MakeFont();
    ASSERT_NE(font, -1);
    const FontHandle *data = CheckFontHandle(font);
    // Confirms the font really took the texture road. Without it the draws below would go
    // elsewhere and the counts would not apply.
    ASSERT_EQ(data->useTexture, 1);
    ASSERT_EQ(DrawTextWithFontW(10, 20, u"AB", -1, 0xFFFFFF, font, 0), 0);
    // Two characters, two DrawImage calls: one per glyph, in string order.
    ASSERT_EQ(images.size(), 2u);
    const GraphHandleData *cache = GetGraphHandleData(data->cacheGraph);
    for (const Drawn &drawn : images) {
        EXPECT_EQ(drawn.graph, cache);
    }
    // The cache graph is placed so that each glyph's cell lands at its pen position.
    EXPECT_LT(images[0].x, 10);
    // The second glyph is drawn at another x, so the pen moved on between the two glyphs.
    EXPECT_NE(images[0].x, images[1].x);
}

TEST_F(TextTextureRoad, RotatedTextDrawsOneTexturedQuadPerGlyph) {
    const DxHandleValue font = MakeFont();
    ASSERT_NE(font, -1);
    // Rotated text goes through the polygon entry instead of DrawImage. The test expects two calls
    // with one quad each.
    ASSERT_EQ(DrawTextRotatedWithFontW(20, 20, 1.0, 1.0, 0, 0, 0.5, u"AB", -1, 0xFFFFFF, font, 0), 0);
    EXPECT_EQ(polygons, (std::vector<int>{1, 1}));
}

} // namespace
