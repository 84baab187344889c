// Graphics started on the Direct3D 11 back end through the graphics core, on
// a real window of the platform layer: graph textures with their uploads and
// read-back, fills, copies, the flip's rectangles, and the end with nothing
// left alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics_d3d11_fixture.h"
#include "platform/gpu/d3d11_face.h"
#include "platform/sdl_window.h"
#include "rezov/base/memory.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d11/constant_buffers.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/graph_textures.h"
#include "rezov/d3d11/handle_resources.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/graphics/display_present.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_format.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/screen_capture.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/graphics/vblank.h"
#include "rezov/image/block_compress.h"
#include "rezov/image/image_load.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "support/hardware_renderer.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

using namespace graphics_test;

// Checks that the started graphics run on Direct3D 11 in hardware at shader model 500 and that a
// flip succeeds.
TEST_F(D3D11Graphics, StartsOnDirect3D11AndEndsWithNothingLeft) {
    EXPECT_EQ(GraphicsApiCode, kGraphicsApiD3D11);
    EXPECT_EQ(IsHardwareRendering(), 1);
    EXPECT_EQ(DeviceCaps.hardwareInUse, 1);
    EXPECT_EQ(Graphics_Platform_GetShaderModel(), 500);
    EXPECT_EQ(Graphics_Platform_ScreenFlip(), 0);
    // The first flip made the sub back buffer, which is the draw target now.
    EXPECT_NE(D3D11Device.subTexture, nullptr);
}

TEST_F(D3D11Graphics, LoadedImageReadsBackExactly) {
    TempFolder folder;
    const std::string path = (folder.Path() / "pattern.png").string();
    // Writes a 37 x 23 PNG into a temporary folder and loads it as a graph; every pixel is
    // compared with Pattern's low 24 bits, the form in which ReadGraph returns colour.
    WritePng(path, 37, 23);
    const DxHandleValue graph = LoadGraphFromFileA(path.c_str());
    ASSERT_GT(graph, 0) << log_.Text();
    const std::vector<uint32_t> pixels = ReadGraph(graph, 37, 23);
    ASSERT_EQ(pixels.size(), 37u * 23u);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            ASSERT_EQ(pixels[y * 37 + x], Pattern(x, y) & 0xFFFFFF) << x << "," << y;
        }
    }
}

TEST_F(D3D11Graphics, WideGraphUploadsIntoTilesWithDuplicatedEdges) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    // A 256 tile limit needs at least four tiles per side of the 1000 x 1000 image, so the count
    // passes four.
    params.maxTileSize = 256;
    Image image(1000, 1000);
    const DxHandleValue graph = CreateGraphWithParams(params, 1000, 1000, 0, 0);
    ASSERT_GT(graph, 0) << log_.Text();
    // Uploads the whole image after the graph exists, filling every tile.
    ASSERT_EQ(TransferImageToGraphFull(image.get(), 0, 0, graph), 0) << log_.Text();
    GraphHandleData *data = GetGraphHandleData(graph);
    ASSERT_GT(data->image->tileCount, 4);
    // Each tile read back through the lock holds its part of the image.
    for (int tile = 0; tile < data->image->tileCount; ++tile) {
        const GraphTile &t = data->image->tiles[tile];
        // The lock covers only this tile's part of the image, in image coordinates.
        const IntRect rect{t.x, t.y, t.x + t.usedWidth, t.y + t.usedHeight};
        BaseImage locked{};
        ASSERT_EQ(Graphics_Platform_LockDrawScreen(&rect, &locked, data, 0, 0, tile), 0);
        // Samples the first and last used column on the tile's last used row, at four bytes per
        // pixel from the locked pitch.
        for (int x : {0, t.usedWidth - 1}) {
            uint32_t value = 0;
            const int y = t.usedHeight - 1;
            std::memcpy(&value, locked.pixels + y * locked.pitch + x * 4, 4);
            int r = 0, g = 0, b = 0;
            // Unpacks through the locked image's format and repacks as 0xRRGGBB to compare with
            // Pattern at the tile origin plus offset.
            ColorFormatUnpack(&locked.format, value, &r, &g, &b, nullptr);
            EXPECT_EQ(static_cast<uint32_t>(r << 16 | g << 8 | b), Pattern(t.x + x, t.y + y) & 0xFFFFFF)
                << tile << " " << x;
        }
        // Each lock is undone before the next tile is locked.
        Graphics_Platform_UnlockDrawScreen();
    }
    // The bottom-right tile repeats its last column and row once beyond the image.
    const GraphTile &last = data->image->tiles[data->image->tileCount - 1];
    const int uw = last.usedWidth;
    const int uh = last.usedHeight;
    // The last tile ends at the image's edge while its texture is larger both ways, leaving room
    // past the used area.
    EXPECT_EQ(last.x + uw, 1000);
    EXPECT_EQ(last.y + uh, 1000);
    ASSERT_GT(last.textureWidth, last.usedWidth);
    ASSERT_GT(last.textureHeight, last.usedHeight) << "tiles are powers of two";
    // Read the tile's texture directly.
    D3D11_TEXTURE2D_DESC desc;
    D3D11Texture2D_GetDesc(D3D11TileTexture(last)->texture, &desc);
    desc.BindFlags = 0;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D *staging = nullptr;
    ASSERT_EQ(D3D11Device_CreateTexture2D(&desc, nullptr, &staging), S_OK);
    D3D11DeviceContext_CopyResource(staging, D3D11TileTexture(last)->texture);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(D3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // Colour format matching the tile texture's DXGI format, used to unpack each word.
    const ColorFormat *format = Graphics_D3D11_GetDXGIFormatColorFormat(desc.Format);
    // Reads texel x, y of the mapped copy as 0xRRGGBB.
    auto at = [&](int x, int y) {
        uint32_t value = 0;
        std::memcpy(&value, static_cast<const uint8_t *>(mapped.pData) + y * mapped.RowPitch + x * 4, 4);
        int r = 0, g = 0, b = 0;
        ColorFormatUnpack(format, value, &r, &g, &b, nullptr);
        return static_cast<uint32_t>(r << 16 | g << 8 | b);
    };
    // On the first and last used row, column 0 holds image column last.x, column uw-1 image column
    // 999, and column uw repeats 999.
    for (int y : {0, uh - 1}) {
        EXPECT_EQ(at(0, y), Pattern(last.x, last.y + y) & 0xFFFFFF);
        EXPECT_EQ(at(uw - 1, y), Pattern(999, last.y + y) & 0xFFFFFF);
        EXPECT_EQ(at(uw, y), Pattern(999, last.y + y) & 0xFFFFFF) << "the repeated column";
    }
    // Texel (uw, uh) repeats the corner (999, 999); row uh repeats row 999, checked at column 1,
    // image column last.x + 1.
    EXPECT_EQ(at(uw, uh), Pattern(999, 999) & 0xFFFFFF) << "the repeated corner";
    EXPECT_EQ(at(1, uh), Pattern(last.x + 1, 999) & 0xFFFFFF) << "the repeated row";
    // Only when the texture has a second spare column is it checked to be zero, showing that a
    // single column is repeated.
    if (last.textureWidth > uw + 1) {
        EXPECT_EQ(at(uw + 1, 0), 0u) << "one column only";
    }
    D3D11DeviceContext_Unmap(staging, 0);
    D3D11_ReleaseTexture2D(staging);
}

TEST_F(D3D11Graphics, FillAndCopyIntoDrawableGraphs) {
    const DxHandleValue target = CreateDrawableGraph(16, 8, 0);
    ASSERT_GT(target, 0) << log_.Text();
    // Filling with 10, 200, 30 reads back as 0x0AC81E: 0x0A, 0xC8, 0x1E; the first and last of 128
    // pixels are checked.
    EXPECT_EQ(FillGraph(target, 10, 200, 30, 255), 0);
    std::vector<uint32_t> pixels = ReadGraph(target, 16, 8);
    ASSERT_EQ(pixels.size(), 128u);
    EXPECT_EQ(pixels[0], 0x0AC81Eu);
    EXPECT_EQ(pixels[127], 0x0AC81Eu);
    // A plain graph cannot be filled on the device.
    Image image(4, 4);
    const DxHandleValue plain = CreateGraphFromBaseImage(image.get());
    ASSERT_GT(plain, 0);
    // The platform fill on a graph made from a base image is expected to return 2 rather than 0.
    EXPECT_EQ(Graphics_Platform_FillGraph(GetGraphHandleData(plain), 1, 2, 3, 255), 2);
    // A drawable graph copied into another at an offset.
    const DxHandleValue copy = CreateDrawableGraph(16, 8, 0);
    // Black background so the copied pixels stand out.
    FillGraph(copy, 0, 0, 0, 255);
    // The checks place a 4 x 4 block at x 8 to 11, y 2 to 5: (8,2) and (11,5) hold the fill,
    // (12,6) and (0,0) stay black.
    ASSERT_EQ(Graphics_Platform_CopyTargetToGraph(GetGraphHandleData(copy), GetGraphHandleData(target), 0, 0, 0, 0, 0,
                                                  4, 4, 8, 2),
              0);
    pixels = ReadGraph(copy, 16, 8);
    EXPECT_EQ(pixels[2 * 16 + 8], 0x0AC81Eu);
    EXPECT_EQ(pixels[5 * 16 + 11], 0x0AC81Eu);
    EXPECT_EQ(pixels[6 * 16 + 12], 0u);
    EXPECT_EQ(pixels[0], 0u);
}

TEST_F(D3D11Graphics, ReadPixelAndCaptureOfTheScreen) {
    SetDrawTarget(kBackScreen);
    SetBackgroundColour(40, 80, 120, 0);
    ClearDrawTarget();
    // Clearing to 40, 80, 120 gives 0xFF285078 from the pixel read, with full alpha, while
    // ReadGraph below gives 0x285078.
    EXPECT_EQ(static_cast<uint32_t>(Graphics_Platform_ReadPixel(5, 5)), 0xFF285078u);
    const DxHandleValue capture = CreateBlankGraph(640, 480);
    ASSERT_GT(capture, 0);
    // Captures the whole 640 x 480 draw screen into a blank graph and checks its first and last
    // pixels.
    ASSERT_EQ(CaptureDrawScreenToGraph(640, 480, capture), 0) << log_.Text();
    const std::vector<uint32_t> pixels = ReadGraph(capture, 640, 480);
    ASSERT_EQ(pixels.size(), 640u * 480u);
    EXPECT_EQ(pixels[0], 0x285078u);
    EXPECT_EQ(pixels[479 * 640 + 639], 0x285078u);
    TempFolder folder;
    const std::string path = (folder.Path() / "capture.png").string();
    // Saves the capture as PNG, loads it again and reads pixel (100,100) at the file's own bytes
    // per pixel.
    ASSERT_EQ(SaveGraphPng(capture, 640, 480, path.c_str()), 0);
    BaseImage saved{};
    ASSERT_EQ(LoadBaseImage(Wide(path).c_str(), nullptr, 0, 0, 0, &saved, nullptr, nullptr), 0);
    int r = 0, g = 0, b = 0;
    uint32_t value = 0;
    std::memcpy(&value, saved.pixels + 100 * saved.pitch + 100 * saved.format.bytesPerPixel,
                saved.format.bytesPerPixel);
    ColorFormatUnpack(&saved.format, value, &r, &g, &b, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(r << 16 | g << 8 | b), 0x285078u);
    // The loaded image is released by the test.
    ReleaseBaseImage(&saved);
}

// At window scale 2 the flip shows the sub back buffer's top-left quarter
// doubled on the 640 x 480 swap chain: point sampling repeats each pixel,
// bilinear filtering mixes neighbours.
TEST_F(D3D11Graphics, FlipAtScaleTwoPointOrBilinear) {
    // This flip makes the sub back buffer that the checkerboard is written into.
    ASSERT_EQ(Graphics_Platform_ScreenFlip(), 0);
    ASSERT_NE(D3D11Device.subTexture, nullptr);
    // Pixels with odd x + y are white, the rest black.
    std::vector<uint32_t> checker(640 * 480);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            checker[y * 640 + x] = ((x + y) & 1) != 0 ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
    // Row pitch 2560 bytes, four per pixel of 640.
    D3D11DeviceContext_UpdateSubresource(D3D11Device.subTexture, 0, nullptr, checker.data(), 640 * 4, 0);
    // The window scale is set to 2 for these flips and restored at the end.
    const double savedX = MainWindow.settings.scaleX;
    const double savedY = MainWindow.settings.scaleY;
    MainWindow.settings.scaleX = 2.0;
    MainWindow.settings.scaleY = 2.0;
    // Copies the swap chain's back buffer to a staging texture and returns one byte of each of the
    // first 8 pixels on row 2; black and white have equal channels, so any byte gives 0 or 255.
    auto readBack = [&] {
        ID3D11Texture2D *buffer = D3D11Device.targets[0].backBuffer;
        D3D11_TEXTURE2D_DESC desc;
        D3D11Texture2D_GetDesc(buffer, &desc);
        desc.BindFlags = 0;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Texture2D *staging = nullptr;
        EXPECT_EQ(D3D11Device_CreateTexture2D(&desc, nullptr, &staging), S_OK);
        D3D11DeviceContext_CopyResource(staging, buffer);
        D3D11_MAPPED_SUBRESOURCE mapped;
        std::vector<uint8_t> red(8);
        EXPECT_EQ(D3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        for (int x = 0; x < 8; ++x) {
            red[x] = static_cast<const uint8_t *>(mapped.pData)[2 * mapped.RowPitch + x * 4];
        }
        D3D11DeviceContext_Unmap(staging, 0);
        D3D11_ReleaseTexture2D(staging);
        return red;
    };
    // Filter 1 is the point-sampled one, as the check below expects.
    SetScreenStretchFilter(1);
    ASSERT_EQ(Graphics_Platform_ScreenFlip(), 0);
    // Row 2 of the buffer is source row 1: white, black, white, ... each twice.
    EXPECT_EQ(readBack(), (std::vector<uint8_t>{255, 255, 0, 0, 255, 255, 0, 0}));
    // Filter 0 is the bilinear one: pixels 1 to 7 must each lie strictly between 0 and 255.
    SetScreenStretchFilter(0);
    ASSERT_EQ(Graphics_Platform_ScreenFlip(), 0);
    const std::vector<uint8_t> mixed = readBack();
    for (int x = 1; x < 8; ++x) {
        EXPECT_GT(mixed[x], 0) << x;
        EXPECT_LT(mixed[x], 255) << x;
    }
    MainWindow.settings.scaleX = savedX;
    MainWindow.settings.scaleY = savedY;
}

// Shader handles keep their shader object on the device until deleted; code that does not compile gives no handle.
TEST_F(D3D11Graphics, ShaderHandlesMakeAndReleaseTheirShaders) {
    const std::string pixel = "out vec4 target;\nvoid main() { target = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    // Counts live pixel shaders before, after creating and after deleting: one more, then back;
    // source that does not compile gives -1 and adds none.
    const int before = GpuLiveObjectCount(GpuObjectKind::PixelShader);
    const DxHandleValue shader =
        CreateShaderFromMemory(kShaderKindPixel, pixel.c_str(), static_cast<int>(pixel.size()), 0);
    ASSERT_GT(shader, 0) << log_.Text();
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::PixelShader), before + 1);
    EXPECT_EQ(DeleteHandle(shader, 0, 0), 0);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::PixelShader), before);
    const std::string broken = "this is not a shader";
    EXPECT_EQ(CreateShaderFromMemory(kShaderKindPixel, broken.c_str(), static_cast<int>(broken.size()), 0), -1);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::PixelShader), before);
}

// A user shader binds only through a live handle of its own kind.
TEST_F(D3D11Graphics, UserShadersBindByKind) {
    const std::string pixel = "out vec4 target;\nvoid main() { target = vec4(0.0, 1.0, 0.0, 1.0); }\n";
    const std::string vertex = "layout(location = 0) in vec4 position;\nvoid main() { gl_Position = position; }\n";
    const DxHandleValue ps = CreateShaderFromMemory(kShaderKindPixel, pixel.c_str(), static_cast<int>(pixel.size()), 0);
    const DxHandleValue vs =
        CreateShaderFromMemory(kShaderKindVertex, vertex.c_str(), static_cast<int>(vertex.size()), 0);
    ASSERT_GT(ps, 0) << log_.Text();
    ASSERT_GT(vs, 0) << log_.Text();
    // Binding each shader through its own kind succeeds, sets the state's shader and leaves the
    // chosen flag at 0.
    EXPECT_EQ(Graphics_D3D11_SetUserPixelShader(ps), 0);
    ASSERT_NE(D3D11State.pixelShader, nullptr);
    EXPECT_EQ(D3D11State.pixelShaderChosen, 0);
    EXPECT_EQ(Graphics_D3D11_SetUserVertexShader(vs), 0);
    ASSERT_NE(D3D11State.vertexShader, nullptr);
    EXPECT_EQ(D3D11State.vertexShaderChosen, 0);
    ID3D11PixelShader *bound = D3D11State.pixelShader;
    // The wrong kind, a graph, a deleted handle and nothing are refused and change nothing.
    const DxHandleValue graph = CreateDrawableGraph(4, 4, 0);
    // A vertex shader handle, a graph, 0 and -1 are each refused as a pixel shader with -1.
    for (DxHandleValue wrong : {vs, graph, DxHandleValue{0}, DxHandleValue{-1}}) {
        EXPECT_EQ(Graphics_D3D11_SetUserPixelShader(wrong), -1) << wrong;
    }
    // A pixel shader handle is refused as vertex or geometry shader, and the bound pixel shader
    // stays the same.
    EXPECT_EQ(Graphics_D3D11_SetUserVertexShader(ps), -1);
    EXPECT_EQ(Graphics_D3D11_SetUserGeometryShader(ps), -1);
    EXPECT_EQ(D3D11State.pixelShader, bound);
    ASSERT_EQ(DeleteHandle(ps, 0, 0), 0);
    EXPECT_EQ(D3D11State.pixelShader, nullptr) << "a deleted shader stays bound";
    // Binding through the deleted handle is refused.
    EXPECT_EQ(Graphics_D3D11_SetUserPixelShader(ps), -1);
}

// The device objects of every handle are released and made again around a
// rebuild: graphs get textures again, shaders are made from the code they
// kept, buffers come back with their contents, shadow maps with their views.
TEST_F(D3D11Graphics, RebuildReleasesAndRemakesEveryHandleResource) {
    // Makes one handle of each kind holding device objects: a drawable graph, a pixel shader, a
    // vertex buffer and a shadow map.
    const DxHandleValue graph = CreateDrawableGraph(16, 8, 0);
    ASSERT_GT(graph, 0);
    const std::string pixel = "out vec4 target;\nvoid main() { target = vec4(0.0, 0.0, 1.0, 1.0); }\n";
    const DxHandleValue shader =
        CreateShaderFromMemory(kShaderKindPixel, pixel.c_str(), static_cast<int>(pixel.size()), 0);
    ASSERT_GT(shader, 0);
    const DxHandleValue buffer = AddHandle(kHandleTypeVertexBuffer, 0, -1);
    ASSERT_GT(buffer, 0);
    // The buffer handle is filled by hand: 4 elements of 16 bytes with a zeroed 64-byte system
    // copy, then its device buffer is made.
    auto *data = reinterpret_cast<BufferHandleData *>(GetHandleData(buffer));
    data->elementSize = 16;
    data->capacity = 4;
    data->system = static_cast<uint8_t *>(std::calloc(4, 16));
    ASSERT_EQ(Graphics_D3D11_VertexBuffer_Create(data, 0), 0);
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two elements are 32 bytes, the 8 floats given; five exceed the capacity of 4 and are
    // refused.
    EXPECT_EQ(SetVertexBufferData(values, 2, buffer), 0);
    EXPECT_EQ(SetVertexBufferData(values, 5, buffer), -1) << "more than the buffer holds";
    const DxHandleValue shadow = AddHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GT(shadow, 0);
    ShadowMapData *map = GetShadowMapData(shadow);
    // A 32 x 32 shadow map with 16-bit data.
    map->width = 32;
    map->height = 32;
    ASSERT_EQ(Graphics_D3D11_CreateShadowMap(map, 16, 0), 0) << log_.Text();
    ASSERT_EQ(Graphics_Platform_ScreenFlip(), 0); // the sub back buffer exists before and after
    // Counts are taken after the flip so the sub back buffer is counted on both sides of the
    // rebuild.
    const int textures = GpuLiveObjectCount(GpuObjectKind::Texture2D);
    const int buffers = GpuLiveObjectCount(GpuObjectKind::Buffer);
    const int pixelShaders = GpuLiveObjectCount(GpuObjectKind::PixelShader);

    // Rebuilds at 800 x 600 with 32 bits; the api, screen size and depth width must follow.
    ASSERT_EQ(Graphics_Platform_RebuildDevice(1, 800, 600, 32, 60), 0) << log_.Text();
    EXPECT_EQ(GraphicsApiCode, kGraphicsApiD3D11);
    EXPECT_EQ(ScreenWidth(), 800);
    EXPECT_EQ(ScreenHeight(), 600);
    EXPECT_EQ(D3D11Device.depthWidth, 800);
    ASSERT_EQ(Graphics_Platform_ScreenFlip(), 0);
    // Equal live counts mean every object released for the rebuild was made again.
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Texture2D), textures);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), buffers);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::PixelShader), pixelShaders);
    // All four shadow map objects return, with colour kind 42, the kind the format test expects
    // for 16-bit integer data.
    const D3D11ShadowMapRecord *objects = D3D11ShadowMapObjects(map);
    EXPECT_NE(objects->colour, nullptr);
    EXPECT_NE(objects->resource, nullptr);
    EXPECT_NE(objects->target, nullptr);
    EXPECT_NE(objects->depthView, nullptr);
    EXPECT_EQ(objects->colourKind, 42);
    EXPECT_NE(static_cast<D3D11BufferObject *>(data->backend), nullptr);
    EXPECT_EQ(Graphics_D3D11_SetUserPixelShader(shader), 0);
    // The graph is usable again: fill and read back.
    EXPECT_EQ(FillGraph(graph, 1, 2, 3, 255), 0);
    // 1, 2, 3 read back as 0x010203.
    EXPECT_EQ(ReadGraph(graph, 16, 8)[0], 0x010203u);

    EXPECT_EQ(DeleteHandle(shadow, 0, 0), 0);
    // The system copy is read before deletion and freed by the test, which allocated it with
    // calloc; one buffer fewer is then alive.
    uint8_t *system = data->system;
    EXPECT_EQ(DeleteHandle(buffer, 0, 0), 0);
    std::free(system);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), buffers - 1);
}

// The shadow-map constants: each slot's view-projection transposed (identity
// when empty), then per slot its two depth values and the three light flags.
TEST_F(D3D11Graphics, ShadowMapSlotsFillTheirConstants) {
    const DxHandleValue shadow = AddHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GT(shadow, 0);
    ShadowMapData *map = GetShadowMapData(shadow);
    // The matrix is filled 1 to 16 row by row and placed in slot 1; dirty is cleared first so the
    // update must set it.
    for (int i = 0; i < 16; ++i) {
        map->viewProjection.m[i / 4][i % 4] = static_cast<float>(i + 1);
    }
    DrawSettings.shadowMaps[1] = shadow;
    D3D11State.textureConstants.dirty = 0;
    ASSERT_EQ(Graphics_Platform_UpdateShadowMapMatrices(), 0);
    EXPECT_EQ(D3D11State.textureConstants.dirty, 1);
    // Three slots of 16 floats: empty slot 0 reads as identity, ones at 0, 5, 10 and 15; slot 1 is
    // transposed, so element 1 reads 5, the input's row 1 column 0.
    float m[3][16];
    std::memcpy(m, D3D11State.textureConstants.bytes, sizeof m);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m[0][i], i % 5 == 0 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(m[1][i], static_cast<float>((i % 4) * 4 + i / 4 + 1)) << i;
    }
    // Without enabled lights every light flag is 1.
    const int32_t savedLights = Transforms.highestBackendLight;
    // A highest light of -1 stands for no enabled light; the saved value is put back straight
    // after the update.
    Transforms.highestBackendLight = -1;
    ASSERT_EQ(Graphics_Platform_UpdateShadowMapParams(), 0);
    Transforms.highestBackendLight = savedLights;
    // Three slots of 8 floats from the extra constant buffer's copy: slots 0 and 2, with no map,
    // hold the empty values and slot 1 the used ones.
    float params[3][8];
    std::memcpy(params, D3D11ConstantBuffers.buffers[kConstantExtra]->copy, sizeof params);
    const float empty[8] = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    const float used[8] = {0.002f, 0.0007f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(params[0][i], empty[i]) << i;
        EXPECT_EQ(params[1][i], used[i]) << i;
        EXPECT_EQ(params[2][i], empty[i]) << i;
    }
    // The slot is cleared before the handle is deleted.
    DrawSettings.shadowMaps[1] = 0;
    EXPECT_EQ(DeleteHandle(shadow, 0, 0), 0);
}

// A shadow map's formats follow its bits: 16-bit integer or float data, 32-bit float.
TEST_F(D3D11Graphics, ShadowMapFormatsFollowTheirBits) {
    // Each case pairs bits and float data with the expected texture format kind; the depth format
    // is index 0 for 16 bits and 2 for 32.
    struct Case {
        int bits, floatData, kind;
    };
    for (const Case c : {Case{16, 0, 42}, Case{16, 1, 43}, Case{32, 0, 44}}) {
        const DxHandleValue shadow = AddHandle(kHandleTypeShadowMap, 0, -1);
        ShadowMapData *map = GetShadowMapData(shadow);
        map->width = 16;
        map->height = 16;
        ASSERT_EQ(Graphics_D3D11_CreateShadowMap(map, c.bits, c.floatData), 0) << log_.Text();
        D3D11_TEXTURE2D_DESC desc;
        D3D11Texture2D_GetDesc(D3D11ShadowMapObjects(map)->colour, &desc);
        EXPECT_EQ(desc.Format, D3D11Device.formats.texture[c.kind]) << c.bits;
        D3D11Texture2D_GetDesc(D3D11ShadowMapObjects(map)->depth, &desc);
        EXPECT_EQ(desc.Format, D3D11Device.formats.depthTexture[c.bits == 16 ? 0 : 2]) << c.bits;
        EXPECT_EQ(DeleteHandle(shadow, 0, 0), 0);
    }
    // A map without a size is refused.
    const DxHandleValue shadow = AddHandle(kHandleTypeShadowMap, 0, -1);
    EXPECT_EQ(Graphics_D3D11_CreateShadowMap(GetShadowMapData(shadow), 16, 0), -1);
    EXPECT_EQ(DeleteHandle(shadow, 0, 0), 0);
}

TEST(D3D11PresentRects, ScaleCutAndDoubling) {
    const IntRect none{0, 0, 0, 0};
    // Each case holds screen size, buffer size, scale and the 320 x 240 mode, with expected
    // rectangles as left, top, right, bottom.
    struct Case {
        const char *name;
        int sw, sh, bw, bh;
        double sx, sy;
        int mode320;
        int source[4];
        int dest[4];
    };
    // Centred: 320 x 240 at scale 2 is 640 x 480, leaving (800-640)/2 = 80 and (600-480)/2 = 60
    // per side; too wide: 1280 exceeds 800, so the source is cut to 800/2 = 400 by 960/2 = 480 and
    // fills the buffer.
    const Case cases[] = {
        {"one to one", 640, 480, 640, 480, 1, 1, 0, {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"scale 2", 320, 240, 640, 480, 2, 2, 0, {0, 0, 320, 240}, {0, 0, 640, 480}},
        {"320x240 doubled", 640, 480, 640, 480, 1, 1, 1, {0, 0, 320, 240}, {0, 0, 640, 480}},
        {"wider than the buffer", 640, 480, 800, 960, 2, 2, 0, {0, 0, 400, 480}, {0, 0, 800, 960}},
        {"centred in a larger buffer", 320, 240, 800, 600, 2, 2, 0, {0, 0, 320, 240}, {80, 60, 720, 540}},
    };
    for (const Case &c : cases) {
        // Names the failing case in the output.
        SCOPED_TRACE(c.name);
        const D3D11PresentRects r = D3D11ComputePresentRects(c.sw, c.sh, c.bw, c.bh, c.sx, c.sy, c.mode320, 1, 0, none);
        EXPECT_EQ(std::vector<int>(r.source, r.source + 4), std::vector<int>(c.source, c.source + 4));
        EXPECT_EQ(std::vector<int>(r.dest, r.dest + 4), std::vector<int>(c.dest, c.dest + 4));
    }
}

} // namespace

namespace {

TEST(D3D11ShaderModel, FollowsTheFeatureLevel) {
    const int saved = D3DObjects.featureLevel;
    // Levels 9.x give 200, 10.x 400, 11.x 500 and 0 gives 0; the saved level is restored after.
    const int cases[][2] = {{D3D_FEATURE_LEVEL_9_1, 200},
                            {D3D_FEATURE_LEVEL_9_3, 200},
                            {D3D_FEATURE_LEVEL_10_0, 400},
                            {D3D_FEATURE_LEVEL_10_1, 400},
                            {D3D_FEATURE_LEVEL_11_0, 500},
                            {D3D_FEATURE_LEVEL_11_1, 500},
                            {0, 0}};
    for (const auto &c : cases) {
        D3DObjects.featureLevel = c[0];
        EXPECT_EQ(Graphics_D3D11_GetShaderModel(), c[1]) << std::hex << c[0];
    }
    D3DObjects.featureLevel = saved;
}

// Block images go to their texture compressed where OpenGL has the format
// (S3TC for DXT1, DXT3 and DXT5, BPTC for BC7, as Mesa's llvmpipe has); the
// kinds without a texture format (DXT2, DXT4) are expanded first.
TEST_F(D3D11Graphics, BlockImagesStayCompressedWhereTheDeviceHasTheirFormat) {
    struct Case {
        int kind;
        int textureFormat; // 0: no block format for the kind
    };
    // A textureFormat of 0 expects the expand flag 1; any other expects 0 and that the graph's
    // texture format maps to that DXGI format.
    const Case cases[] = {{1, DXGI_FORMAT_BC1_UNORM},     {2, 0},
                          {3, DXGI_FORMAT_BC2_UNORM},     {4, 0},
                          {5, DXGI_FORMAT_BC3_UNORM},     {6, DXGI_FORMAT_BC7_UNORM},
                          {7, DXGI_FORMAT_BC7_UNORM_SRGB}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        GraphFormatDesc format{};
        format.texture = 1;
        format.colourBits = 32;
        format.compressionKind = static_cast<uint8_t>(c.kind);
        int colour = -1;
        int alpha = -1;
        // The same kind is passed for colour and alpha, so both flags must match.
        Graphics_Platform_CheckBlockCompressedTransfer(&format, c.kind, &colour, c.kind, &alpha);
        if (c.textureFormat != 0) {
            EXPECT_EQ(D3D11Device.formats.texture[GetGraphTextureFormat(&format)], c.textureFormat);
        }
        EXPECT_EQ(colour, c.textureFormat != 0 ? 0 : 1);
        EXPECT_EQ(alpha, colour);
    }
    GraphFormatDesc format{};
    format.texture = 1;
    format.colourBits = 32;
    format.compressionKind = 1;
    int colour = -1;
    int alpha = -1;
    // Checks a DXT1 texture against other source kinds.
    Graphics_Platform_CheckBlockCompressedTransfer(&format, 5, &colour, 0, &alpha);
    EXPECT_EQ(colour, 1) << "DXT5 blocks into a DXT1 texture are expanded";
    EXPECT_EQ(alpha, 0) << "a plain alpha image needs nothing";
    // Kind 0 gives 0; with alpha kind -1 the alpha flag keeps the 0 from the call before rather
    // than its starting -1.
    Graphics_Platform_CheckBlockCompressedTransfer(&format, 0, &colour, -1, &alpha);
    EXPECT_EQ(colour, 0);
    EXPECT_EQ(alpha, 0) << "no alpha image: its flag is left alone";
}

// A DXT5 graph drawn from its compressed texture shows what its twin expanded
// on the processor shows, within the rounding the format leaves to its
// decoders (the colour end points' widening and the thirds of the colour and
// sevenths of the alpha interpolation), blended over a background.
TEST_F(D3D11Graphics, Dxt5GraphDrawnFromItsCompressedTextureEqualsItsExpandedTwin) {
    constexpr int kSide = 64;
    // Two identical 64 x 64 DXT5 images; the twin is expanded on the processor first, so only the
    // compressed graph has a BC3 texture.
    Dxt5Image blocks(kSide, 7);
    Dxt5Image twinBlocks(kSide, 7);
    ASSERT_EQ(DecompressBaseImage(&twinBlocks.image, 1), 0);
    const DxHandleValue compressed = CreateGraphFromBaseImage(&blocks.image);
    const DxHandleValue expanded = CreateGraphFromBaseImage(&twinBlocks.image);
    ASSERT_GT(compressed, 0) << log_.Text();
    ASSERT_GT(expanded, 0) << log_.Text();
    D3D11_TEXTURE2D_DESC desc{};
    D3D11TileTexture(GetGraphHandleData(compressed)->image->tiles[0])->texture->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_BC3_UNORM);
    D3D11TileTexture(GetGraphHandleData(expanded)->image->tiles[0])->texture->GetDesc(&desc);
    EXPECT_NE(desc.Format, DXGI_FORMAT_BC3_UNORM);

    // A 128 x 64 target filled with 40, 80, 120, the 0x285078 background compared later; the
    // compressed graph goes on the left half, the twin on the right.
    const DxHandleValue target = CreateDrawableGraph(2 * kSide, kSide, 0);
    ASSERT_GT(target, 0);
    ASSERT_EQ(FillGraph(target, 40, 80, 120, 255), 0);
    ASSERT_EQ(SetDrawTarget(target), 0);
    const int32_t savedInitialised = LibraryInitialised;
    // LibraryInitialised is set to 1 around the two draws and restored afterwards.
    LibraryInitialised = 1;
    EXPECT_EQ(DrawGraphAt(0, 0, compressed, 1), 0);
    EXPECT_EQ(DrawGraphAt(kSide, 0, expanded, 1), 0);
    LibraryInitialised = savedInitialised;
    SetDrawTarget(kBackScreen);
    const std::vector<uint32_t> pixels = ReadGraph(target, 2 * kSide, kSide);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(2 * kSide * kSide));
    // most must be at most 3, and more than 64 * 64 / 2 = 2048 pixels must differ from the
    // background.
    const HalvesCompared compared = CompareHalves(pixels, kSide, kSide, 0x285078u);
    EXPECT_LE(compared.most, 3);
    EXPECT_GT(compared.unlikeBackground, kSide * kSide / 2) << "the blocks were drawn";
}

TEST_F(D3D11Graphics, UploadOutsideTheImageIsRefused) {
    Image image(8, 8);
    const DxHandleValue graph = CreateBlankGraph(8, 8);
    ASSERT_GT(graph, 0);
    const TransferRect inside{0, 0, 8, 8};
    // The full 8 x 8 is accepted; a rectangle reaching 12 past the 8-pixel edge is refused with
    // -1; a zero-width one from x 3 to 3 is accepted.
    EXPECT_EQ(Graphics_Platform_BltImageToTexture(&inside, 0, 0, GetGraphHandleData(graph), image.get(), nullptr, 0, 0),
              0);
    const TransferRect beyond{4, 4, 12, 12};
    EXPECT_EQ(Graphics_Platform_BltImageToTexture(&beyond, 0, 0, GetGraphHandleData(graph), image.get(), nullptr, 0, 0),
              -1);
    const TransferRect empty{3, 3, 3, 8};
    EXPECT_EQ(Graphics_Platform_BltImageToTexture(&empty, 0, 0, GetGraphHandleData(graph), image.get(), nullptr, 0, 0),
              0);
    // Lock rectangles beyond the graph are refused before any read.
    const IntRect outside{0, 0, 9, 8};
    BaseImage locked{};
    // One column past the 8-wide graph.
    EXPECT_EQ(LockDrawTargetRect(&outside, &locked, graph, 0, 0, 0), -1);
}

} // namespace

namespace {

// The start asks the back end which OpenGL renderer it would run on: the back
// end opens the GPU core for the moment it takes to read the name.
TEST(D3D11RendererName, NamesTheContextsRendererAndLeavesTheCoreClosed) {
    const GraphicsBackend &backend = Direct3D11Backend();
    // The back end must provide the call; a 256-byte buffer receives a non-empty name and the GPU
    // core is closed again after.
    ASSERT_NE(backend.GetRendererName, nullptr);
    char name[256] = {};
    ASSERT_EQ(backend.GetRendererName(name, sizeof name), 0) << GpuCoreError();
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_FALSE(IsGpuCoreOpen());
    // A 5-byte buffer pre-filled with x takes 4 characters and a terminator at index 4, so the
    // string stops there; size 0 is refused with -1.
    char cut[5] = {'x', 'x', 'x', 'x', 'x'};
    ASSERT_EQ(backend.GetRendererName(cut, sizeof cut), 0);
    EXPECT_EQ(std::string(cut), std::string(name).substr(0, 4));
    EXPECT_EQ(backend.GetRendererName(cut, 0), -1);
}

// Without a window to present to the device cannot start: graphics start in
// software with nothing of the device left.
TEST(D3D11Fallback, AFailedStartLeavesSoftwareRendering) {
    const ForceHardwareRenderer hardware; // the device is tried even on a software rasteriser
    LogCapture log;
    VirtualBlanks::Install();
    // Resets screen, graph defaults and platform setup and sets a 64 x 48 32-bit screen before
    // start.
    GraphicsScreen = ScreenSettings{};
    GraphDefaults = GraphCreationDefaults{};
    PlatformSetup = PlatformSetupState{};
    SetScreenSizeValues(64, 48);
    GraphicsScreen.colourBits = 32;
    MemImg_SetDefaultColorType(MemImgColorType32);
    PlatformWindow *savedWindow = MainWindow.run.window;
    // The main window is removed for the start and put back at the end.
    MainWindow.run.window = nullptr;
    RegisterDirect3D11Backend();
    // Start still returns 0, now on software.
    ASSERT_EQ(InitGraphics(), 0) << log.Text();
    EXPECT_EQ(GraphicsApiCode, kGraphicsApiSoftware);
    EXPECT_EQ(IsSoftwareRendering(), 1);
    EXPECT_EQ(DeviceCaps.hardwareInUse, 0);
    EXPECT_FALSE(IsGpuCoreOpen());
    // No GPU object of any kind is left alive.
    for (int kind = 0; kind < static_cast<int>(GpuObjectKind::Count); ++kind) {
        EXPECT_EQ(GpuLiveObjectCount(static_cast<GpuObjectKind>(kind)), 0) << "kind " << kind;
    }
    TerminateGraphics();
    // Unregisters the back end and resets the api and settings so later tests start from software.
    RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
    GraphicsApiCode = kGraphicsApiSoftware;
    GraphicsScreen = ScreenSettings{};
    GraphDefaults = GraphCreationDefaults{};
    SetVBlankSource(nullptr);
    MainWindow.run.window = savedWindow;
}

} // namespace
