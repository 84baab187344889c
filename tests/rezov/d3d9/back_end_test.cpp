// Graphics started on the Direct3D 9 back end through the graphics core, on a
// real window of the platform layer: a frame drawn there equals the software
// renderer's, graph uploads and read-back, the calibration, and the recovery
// from a lost device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "d3d9_graphics_fixture.h"
#include "platform/sdl_window.h"
#include "rezov/base/handle.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/temp_textures.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_format.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/vblank.h"
#include "rezov/image/block_compress.h"
#include "rezov/image/image_load.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

using namespace graphics_test;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A window and the graphics start on the API asked for, at this test's size.
class BackEndGraphicsOn : public d3d9_test::GraphicsOn {
public:
    explicit BackEndGraphicsOn(int api) : d3d9_test::GraphicsOn(api, false, ::kWidth, ::kHeight) {}
};

uint32_t Faded(int x, int y) {
    return static_cast<uint32_t>((x * 10) & 0xFF) << 24 | (Pattern(x, y) & 0xFFFFFF);
}

// A scene of boxes, an opaque graph, a stretched one and one blended by its alpha.
void DrawScene(DxHandleValue opaque, DxHandleValue faded) {
    const int32_t saved = LibraryInitialised;
    LibraryInitialised = 1;
    DrawColourBox(10, 10, 60, 40, GetScreenColor(255, 0, 0), 1);
    DrawGraphAt(70, 10, opaque, 0);
    DrawGraphStretched(110, 10, 174, 74, opaque, 0);
    DrawGraphAt(190, 10, faded, 1);
    SetBlendModeParam(1, 128);
    DrawColourBox(20, 100, 120, 160, GetScreenColor(0, 255, 0), 1);
    DrawGraphAt(130, 100, opaque, 0);
    SetBlendModeParam(0, 255);
    SetDrawBrightRGB(255, 128, 0);
    DrawGraphAt(180, 100, opaque, 0);
    SetDrawBrightRGB(255, 255, 255);
    LibraryInitialised = saved;
}

std::vector<uint32_t> RenderScene(int api, int *apiUsed) {
    LogCapture log;
    BackEndGraphicsOn graphics(api);
    if (!graphics.started()) {
        ADD_FAILURE() << log.Text();
        return {};
    }
    *apiUsed = GraphicsApiCode;
    Image opaque(32, 32);
    Image faded(24, 24, Faded, true);
    const DxHandleValue a = CreateGraphFromBaseImage(opaque.get());
    const DxHandleValue b = CreateGraphFromBaseImage(faded.get());
    DrawScene(a, b);
    return BackEndGraphicsOn::Read(kBackScreen, kWidth, kHeight);
}

int ChannelDifference(uint32_t p, uint32_t q) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        most = std::max(most, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
    }
    return most;
}

// The same scene on Direct3D 9 and in software: every pixel within two steps
// per channel (blending rounds differently), the plain parts exactly.
TEST(D3D9Frame, SceneEqualsTheSoftwareRenderersFrame) {
    int d3d9 = -1;
    int software = -1;
    const std::vector<uint32_t> hardware = RenderScene(kGraphicsApiD3D9, &d3d9);
    const std::vector<uint32_t> reference = RenderScene(kGraphicsApiSoftware, &software);
    ASSERT_EQ(d3d9, kGraphicsApiD3D9);
    ASSERT_EQ(software, kGraphicsApiSoftware);
    ASSERT_EQ(hardware.size(), reference.size());
    int worst = 0;
    int worstAt = -1;
    for (size_t i = 0; i < hardware.size(); ++i) {
        const int d = ChannelDifference(hardware[i], reference[i]);
        if (d > worst) {
            worst = d;
            worstAt = static_cast<int>(i);
        }
    }
    EXPECT_LE(worst, 2) << "at " << worstAt % kWidth << "," << worstAt / kWidth << ": " << std::hex
                        << hardware[static_cast<size_t>(std::max(worstAt, 0))] << " vs "
                        << reference[static_cast<size_t>(std::max(worstAt, 0))];
    // The opaque parts are exact.
    EXPECT_EQ(hardware[15 * kWidth + 15], 0xFF0000u);
    EXPECT_EQ(hardware[20 * kWidth + 80], Pattern(10, 10) & 0xFFFFFF);
    EXPECT_EQ(hardware[5 * kWidth + 5], 0x285078u);
}

class D3D9Graphics : public testing::Test {
protected:
    void SetUp() override {
        graphics_ = std::make_unique<BackEndGraphicsOn>(kGraphicsApiD3D9);
        ASSERT_TRUE(graphics_->started()) << log_.Text();
        ASSERT_EQ(GraphicsApiCode, kGraphicsApiD3D9);
    }
    void TearDown() override { graphics_.reset(); }

    LogCapture log_;
    std::unique_ptr<BackEndGraphicsOn> graphics_;
};

// On our face the calibration keeps the centres at -0.5.
TEST_F(D3D9Graphics, CalibrationKeepsTheHalfPixelOffset) {
    EXPECT_EQ(D3D9Centre.x, -0.5f);
    EXPECT_EQ(D3D9Centre.y, -0.5f);
    // The test circle was erased again.
    EXPECT_EQ(BackEndGraphicsOn::Read(kBackScreen, kWidth, kHeight)[16 * kWidth + 16], 0x285078u);
}

// A lost device found on activation: everything is made anew, the loaded
// graph comes back through the restore callback, and the next frame equals
// the frame before the loss; the draw area stays.
TEST_F(D3D9Graphics, LostDeviceRebuildsAndRestoresTheGraphs) {
    TempFolder folder;
    const std::string path = (folder.Path() / "pattern.png").string();
    WritePng(path, 40, 30);
    const DxHandleValue graph = LoadGraphFromFileA(path.c_str());
    ASSERT_GT(graph, 0) << log_.Text();
    SetDrawClipArea(0, 0, 300, 200);
    auto frame = [&] {
        SetBackgroundColour(40, 80, 120, 0);
        ClearDrawTarget();
        const int32_t saved = LibraryInitialised;
        LibraryInitialised = 1;
        DrawGraphAt(10, 10, graph, 0);
        DrawColourBox(100, 100, 140, 130, GetScreenColor(0, 0, 255), 1);
        LibraryInitialised = saved;
        return BackEndGraphicsOn::Read(kBackScreen, kWidth, kHeight);
    };
    const std::vector<uint32_t> before = frame();
    IDirect3DDevice9 *oldDevice = D3DObjects.d3d9Device;
    GpuD3D9SimulateDeviceLoss(1);
    EXPECT_EQ(Graphics_Platform_CheckDeviceLost(), 0) << log_.Text();
    EXPECT_TRUE(D3D9_IsDeviceValid());
    EXPECT_EQ(D3D9Device_TestCooperativeLevel(), D3D_OK);
    EXPECT_NE(D3DObjects.d3d9Device, nullptr);
    (void)oldDevice;
    IntRect area{};
    GetDrawClipArea(&area);
    EXPECT_EQ(area.right, 300);
    EXPECT_EQ(area.bottom, 200);
    const std::vector<uint32_t> after = frame();
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(after, before);
    EXPECT_EQ(after[15 * kWidth + 15], Pattern(5, 5) & 0xFFFFFF);
}

// A partial upload that ends at the used width writes the next column too
// (the edge colour for bilinear sampling); a new drawable graph is
// transparent black; reading an R16F target counts green and blue as 1.0.
TEST_F(D3D9Graphics, UploadsFillsAndReadBack) {
    // A device that wants power-of-two textures puts 100 x 100 into a 128 x 128 tile.
    const int32_t savedPowerOfTwo = DeviceCaps.powerOfTwoOnly;
    DeviceCaps.powerOfTwoOnly = 1;
    const DxHandleValue graph = CreateBlankGraph(100, 100);
    DeviceCaps.powerOfTwoOnly = savedPowerOfTwo;
    ASSERT_GT(graph, 0);
    GraphHandleData *data = GetGraphHandleData(graph);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->image->tileCount, 1);
    const GraphTile &tile = data->image->tiles[0];
    EXPECT_EQ(tile.textureWidth, 128);
    Image source(10, 100, [](int, int y) { return 0xFF000000u | static_cast<uint32_t>(y); });
    const TransferRect rect{0, 0, 10, 100};
    ASSERT_EQ(Graphics_Platform_BltImageToTexture(&rect, 90, 0, data, source.get(), nullptr, 0, 0), 0) << log_.Text();
    D3D9GraphTexture *t = D3D9TileTexture(tile);
    ASSERT_NE(t->texture, nullptr);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D9Texture_LockRect(t->texture, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](int x, int y) {
        uint32_t value = 0;
        std::memcpy(&value, static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        return value & 0xFFFFFF;
    };
    EXPECT_EQ(at(99, 37), 37u);
    EXPECT_EQ(at(100, 37), 37u) << "the edge column";
    EXPECT_EQ(at(100, 100), 99u) << "the edge row's corner";
    EXPECT_EQ(at(101, 37), 0u);
    D3D9Texture_UnlockRect(t->texture, 0);

    const DxHandleValue drawable = CreateDrawableGraph(16, 16, 1);
    ASSERT_GT(drawable, 0);
    D3D9GraphTexture *dt = D3D9TileTexture(GetGraphHandleData(drawable)->image->tiles[0]);
    ASSERT_EQ(D3D9Texture_LockRect(dt->texture, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t first = 0xDEADBEEF;
    std::memcpy(&first, locked.pBits, 4);
    EXPECT_EQ(first, 0u);
    D3D9Texture_UnlockRect(dt->texture, 0);

    // FillGraph: 2 for a graph that cannot be drawn into.
    EXPECT_EQ(Graphics_Platform_FillGraph(data, 1, 2, 3, 255), 2);
    EXPECT_EQ(Graphics_Platform_FillGraph(GetGraphHandleData(drawable), 1, 2, 3, 255), 0);
    EXPECT_EQ(BackEndGraphicsOn::Read(drawable, 16, 16)[0], 0x010203u);

    // An R16F render target read back at a texel of 0.0: green and blue count as 1.0.
    IDirect3DSurface9 *half = nullptr;
    ASSERT_EQ(D3D9Device_CreateRenderTarget(4, 4, D3DFMT_R16F, D3DMULTISAMPLE_NONE, 0, 0, &half), D3D_OK);
    ASSERT_EQ(D3D9Device_ColorFill(half, nullptr, 0), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_ReadSurfacePixel(half, 1, 1)), 0xFF00FFFFu);
    half->Release();
}

// Block data goes in raw only into the same block format; a row that fell
// back to A8R8G8B8 asks the core to expand it; a plain image offered to a
// DXT5 texture writes nothing, answers 0 and says why.
TEST_F(D3D9Graphics, BlockCompressedDataGoesRawOrIsConverted) {
    const int saved = D3D9Device.formats.texture[16];
    GraphFormatDesc desc{};
    desc.texture = 1;
    desc.compressionKind = 5; // the DXT5 row
    int colour = -1;
    int alpha = -1;
    D3D9Device.formats.texture[16] = D3DFMT_DXT5;
    Graphics_Platform_CheckBlockCompressedTransfer(&desc, 5, &colour, 1, &alpha);
    EXPECT_EQ(colour, 0);
    EXPECT_EQ(alpha, 1);
    D3D9Device.formats.texture[16] = D3DFMT_A8R8G8B8;
    Graphics_Platform_CheckBlockCompressedTransfer(&desc, 5, &colour, 0, &alpha);
    EXPECT_EQ(colour, 1);
    EXPECT_EQ(alpha, 0);
    desc.texture = 0;
    Graphics_Platform_CheckBlockCompressedTransfer(&desc, 7, &colour, 0, &alpha);
    EXPECT_EQ(colour, 1);
    EXPECT_EQ(alpha, 0);

    const DxHandleValue graph = CreateBlankGraph(8, 8);
    ASSERT_GT(graph, 0);
    GraphHandleData *data = GetGraphHandleData(graph);
    Image plain(8, 8);
    const TransferRect rect{0, 0, 8, 8};
    ASSERT_EQ(Graphics_Platform_BltImageToTexture(&rect, 0, 0, data, plain.get(), nullptr, 0, 0), 0);
    const std::vector<uint32_t> before = BackEndGraphicsOn::Read(graph, 8, 8);
    Image other(8, 8, [](int, int) { return 0xFF123456u; });
    const int32_t savedCode = data->image->formatCode;
    data->image->formatCode = 16;
    D3D9Device.formats.texture[16] = D3DFMT_DXT5;
    const size_t logged = log_.Text().size();
    EXPECT_EQ(Graphics_Platform_BltImageToTexture(&rect, 0, 0, data, other.get(), nullptr, 0, 0), 0);
    EXPECT_NE(log_.Text().find("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n", logged),
              std::string::npos);
    data->image->formatCode = savedCode;
    D3D9Device.formats.texture[16] = saved;
    EXPECT_EQ(BackEndGraphicsOn::Read(graph, 8, 8), before);
}

// Where the context has S3TC the device's DXT rows hold DXT1, DXT3 and DXT5
// and their images go to the texture as blocks; DXT2 and DXT4 (premultiplied
// colour) take the alpha 32-bit format and are expanded first.
TEST_F(D3D9Graphics, DxtImagesStayCompressedWhereTheDeviceHasTheirFormat) {
    struct Case {
        int kind;
        int textureFormat; // 0: no block format for the kind
    };
    const Case cases[] = {{1, D3DFMT_DXT1}, {2, 0}, {3, D3DFMT_DXT3}, {4, 0}, {5, D3DFMT_DXT5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        GraphFormatDesc format{};
        format.texture = 1;
        format.colourBits = 32;
        format.compressionKind = static_cast<uint8_t>(c.kind);
        const int row = GetGraphTextureFormat(&format);
        EXPECT_EQ(D3D9Device.formats.texture[row], c.textureFormat != 0 ? c.textureFormat : D3DFMT_A8R8G8B8);
        int colour = -1;
        int alpha = -1;
        Graphics_Platform_CheckBlockCompressedTransfer(&format, c.kind, &colour, c.kind, &alpha);
        EXPECT_EQ(colour, c.textureFormat != 0 ? 0 : 1);
        EXPECT_EQ(alpha, colour);
    }
    EXPECT_NE(log_.Text().find("ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です\n"), std::string::npos) << log_.Text();
}

// A DXT5 graph drawn from its compressed texture shows what its twin expanded
// on the processor shows, within the rounding the format leaves to its
// decoders, blended over a background; also at a size of part blocks, whose
// texture is rounded up to whole blocks.
TEST_F(D3D9Graphics, Dxt5GraphDrawnFromItsCompressedTextureEqualsItsExpandedTwin) {
    for (const auto &[width, height] : {std::pair{64, 64}, std::pair{102, 62}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Dxt5Image blocks(width, height, 7);
        Dxt5Image twinBlocks(width, height, 7);
        ASSERT_EQ(DecompressBaseImage(&twinBlocks.image, 1), 0);
        const DxHandleValue compressed = CreateGraphFromBaseImage(&blocks.image);
        const DxHandleValue expanded = CreateGraphFromBaseImage(&twinBlocks.image);
        ASSERT_GT(compressed, 0) << log_.Text();
        ASSERT_GT(expanded, 0) << log_.Text();
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(D3D9TileTexture(GetGraphHandleData(compressed)->image->tiles[0])->texture->GetLevelDesc(0, &desc),
                  D3D_OK);
        EXPECT_EQ(desc.Format, D3DFMT_DXT5);
        ASSERT_EQ(D3D9TileTexture(GetGraphHandleData(expanded)->image->tiles[0])->texture->GetLevelDesc(0, &desc),
                  D3D_OK);
        EXPECT_NE(desc.Format, D3DFMT_DXT5);

        const DxHandleValue target = CreateDrawableGraph(2 * width, height, 0);
        ASSERT_GT(target, 0);
        ASSERT_EQ(FillGraph(target, 40, 80, 120, 255), 0);
        ASSERT_EQ(SetDrawTarget(target), 0);
        const int32_t savedInitialised = LibraryInitialised;
        LibraryInitialised = 1;
        EXPECT_EQ(DrawGraphAt(0, 0, compressed, 1), 0);
        EXPECT_EQ(DrawGraphAt(width, 0, expanded, 1), 0);
        LibraryInitialised = savedInitialised;
        SetDrawTarget(kBackScreen);
        const std::vector<uint32_t> pixels = BackEndGraphicsOn::Read(target, 2 * width, height);
        ASSERT_EQ(pixels.size(), static_cast<size_t>(2 * width * height));
        const HalvesCompared compared = CompareHalves(pixels, width, height, 0x285078u);
        EXPECT_LE(compared.most, 3);
        EXPECT_GT(compared.unlikeBackground, width * height / 2) << "the blocks were drawn";
        DeleteGraph(compressed);
        DeleteGraph(expanded);
        DeleteGraph(target);
    }
}

// User shaders are made on the device and released with their handles; the
// second colour reaches pixel register 22 of layer 0 as (0, r, g, b).
TEST_F(D3D9Graphics, ShaderHandlesAndTheSecondColour) {
    const int before = GpuLiveObjectCount(GpuObjectKind::PixelShader);
    const std::string pixel = "out vec4 target;\nvoid main() { target = vec4(0.0, 0.0, 1.0, 1.0); }\n";
    const DxHandleValue shader =
        CreateShaderFromMemory(kShaderKindPixel, pixel.c_str(), static_cast<int>(pixel.size()), 0);
    ASSERT_GT(shader, 0) << log_.Text();
    EXPECT_GT(GpuLiveObjectCount(GpuObjectKind::PixelShader), before);
    EXPECT_EQ(DeleteHandle(shader, 0, 0), 0);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::PixelShader), before);
    const DxHandleValue broken = CreateShaderFromMemory(kShaderKindPixel, "not a shader", 12, 0);
    EXPECT_LE(broken, 0);
    EXPECT_NE(log_.Text().find("ピクセルシェーダーの作成に失敗しました\n"), std::string::npos);

    ASSERT_EQ(Graphics_Platform_SetSecondColour(255, 0, 51), 0);
    float value[4];
    std::memcpy(value, &D3D9Constants.deviceMirror[kD3D9PixelFloat][22 * 16], sizeof value);
    EXPECT_EQ(value[0], 0.0f);
    EXPECT_EQ(value[1], 1.0f);
    EXPECT_EQ(value[2], 0.0f);
    EXPECT_FLOAT_EQ(value[3], 0.2f);
}

// A copy of the draw target into a graph that cannot be drawn into goes
// through a read-back: the rectangle lands at the destination point.
TEST_F(D3D9Graphics, CopyTargetIntoAPlainGraph) {
    const int32_t saved = LibraryInitialised;
    LibraryInitialised = 1;
    DrawColourBox(10, 10, 20, 20, GetScreenColor(255, 0, 0), 1);
    LibraryInitialised = saved;
    const DxHandleValue graph = CreateBlankGraph(16, 16);
    ASSERT_GT(graph, 0);
    ASSERT_FALSE(GetGraphHandleData(graph)->image->format.drawable);
    ASSERT_EQ(CopyTargetRectToGraph(kBackScreen, 0, 0, 6, 6, 22, 22, 0, 0, graph), 0) << log_.Text();
    const std::vector<uint32_t> pixels = BackEndGraphicsOn::Read(graph, 16, 16);
    ASSERT_EQ(pixels.size(), 256u);
    EXPECT_EQ(pixels[0], 0x285078u);            // (6, 6)
    EXPECT_EQ(pixels[4 * 16 + 4], 0xFF0000u);   // (10, 10)
    EXPECT_EQ(pixels[13 * 16 + 13], 0xFF0000u); // (19, 19)
    EXPECT_EQ(pixels[14 * 16 + 14], 0x285078u); // (20, 20)
}

// Buffer handles' data reaches their device buffers at the element asked for;
// a range past the capacity is refused; a failed lock logs its line; the
// release frees the object and drops a cached binding of it.
TEST_F(D3D9Graphics, BufferDataEntries) {
    struct Case {
        int type;
        int elementSize;
        int kind;
        const char *lockLine;
    };
    const Case cases[] = {{kHandleTypeVertexBuffer, 16, 1, "頂点バッファのロックに失敗しました\n"},
                          {kHandleTypeIndexBuffer, 2, 0, "インデックスバッファのロックに失敗しました\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const bool vertices = c.type == kHandleTypeVertexBuffer;
        std::vector<uint8_t> system(static_cast<size_t>(c.elementSize) * 4, 0);
        const DxHandleValue handle = AddHandle(c.type, 0, -1);
        ASSERT_GT(handle, 0);
        auto *buffer = reinterpret_cast<BufferHandleData *>(GetHandleData(handle));
        buffer->elementSize = c.elementSize;
        buffer->capacity = 4;
        buffer->system = system.data();
        ASSERT_EQ(vertices ? Graphics_D3D9_CreateVertexBufferObject(buffer, c.kind, 0)
                           : Graphics_D3D9_CreateIndexBufferObject(buffer, c.kind, 0),
                  0);
        auto *object = static_cast<IDirect3DBuffer9 *>(buffer->backend);
        ASSERT_NE(object, nullptr);
        std::vector<uint8_t> data(static_cast<size_t>(c.elementSize) * 2);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>(i + 7);
        }
        auto write = vertices ? Graphics_Platform_SetVertexBufferData : Graphics_Platform_SetIndexBufferData;
        EXPECT_EQ(write(object, 1, data.data(), 2), 0);
        EXPECT_EQ(write(object, 3, data.data(), 2), -1);
        EXPECT_EQ(write(nullptr, 0, data.data(), 2), 0);
        void *locked = nullptr;
        ASSERT_EQ(object->Lock(0, 0, &locked, 0), D3D_OK);
        const auto *bytes = static_cast<const uint8_t *>(locked);
        EXPECT_EQ(bytes[c.elementSize - 1], 0);
        EXPECT_EQ(std::memcmp(bytes + c.elementSize, data.data(), data.size()), 0);
        EXPECT_EQ(bytes[3 * c.elementSize], 0);
        // Locked already: the second lock fails.
        EXPECT_EQ(write(object, 0, data.data(), 1), -1);
        EXPECT_NE(log_.Text().find(c.lockLine), std::string::npos);
        object->Unlock();

        if (vertices) {
            ASSERT_EQ(Graphics_D3D9_SetVertexBuffer(object, 16), 0);
        } else {
            ASSERT_EQ(Graphics_D3D9_SetIndexBuffer(object), 0);
        }
        const int live = GpuLiveObjectCount(GpuObjectKind::Buffer);
        EXPECT_EQ(DeleteHandle(handle, 0, 0), 0);
        EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), live - 1);
        EXPECT_EQ(vertices ? static_cast<void *>(D3D9Cache.streamSource) : static_cast<void *>(D3D9Cache.indexBuffer),
                  nullptr);
    }
}

// A shadow map gets a depth surface and a drawable texture of its size in the
// format row its settings choose; a row without a format is refused with its
// line; drawing into it binds its depth; the release frees all three.
TEST_F(D3D9Graphics, ShadowMapObjects) {
    const DxHandleValue handle = AddHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GT(handle, 0);
    ShadowMapData *map = GetShadowMapData(handle);
    ASSERT_NE(map, nullptr);
    map->width = 64;
    map->height = 32;
    ASSERT_EQ(Graphics_D3D9_CreateShadowMap(map, 16, 1, 0), 0) << log_.Text();
    D3D9ShadowMapRecord *o = D3D9ShadowMapObjects(map);
    ASSERT_NE(o->depth, nullptr);
    ASSERT_NE(o->texture, nullptr);
    ASSERT_NE(o->surface, nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(o->surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 32u);
    EXPECT_EQ(desc.Format, D3D9Device.formats.texture[43]);

    // Drawn into: its surface is the target and its depth the depth buffer.
    const DxHandleValue savedTarget = DrawSettings.targets[0];
    DrawSettings.targets[0] = handle;
    ASSERT_EQ(Graphics_D3D9_SetDrawTarget(0, nullptr, nullptr, map), 0);
    EXPECT_EQ(D3D9Cache.renderTargets[0], o->surface);
    IDirect3DSurface9 *depth = nullptr;
    ASSERT_EQ(D3D9Device_GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(depth, o->depth);
    depth->Release();

    // Released while bound: the screen and its depth come back.
    const int live = GpuLiveObjectCount(GpuObjectKind::Texture2D);
    ASSERT_EQ(Graphics_D3D9_ReleaseShadowMap(map), 0);
    EXPECT_EQ(o->depth, nullptr);
    EXPECT_EQ(o->texture, nullptr);
    EXPECT_EQ(o->surface, nullptr);
    EXPECT_LT(GpuLiveObjectCount(GpuObjectKind::Texture2D), live);
    EXPECT_NE(D3D9Cache.renderTargets[0], nullptr);
    DrawSettings.targets[0] = savedTarget;
    ASSERT_EQ(Graphics_D3D9_SetDrawTarget(0, nullptr, nullptr, nullptr), 0);

    const int row = D3D9Device.formats.texture[44];
    D3D9Device.formats.texture[44] = D3DFMT_UNKNOWN;
    EXPECT_EQ(Graphics_D3D9_CreateShadowMap(map, 32, 0, 0), -1);
    EXPECT_NE(
        log_.Text().find("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n"),
        std::string::npos);
    D3D9Device.formats.texture[44] = row;
    EXPECT_EQ(DeleteHandle(handle, 0, 0), 0);
}

} // namespace
