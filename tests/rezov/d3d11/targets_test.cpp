// The Direct3D 11 back end's targets through the graphics core: the depth
// buffer a draw target gets, the resolve of a multisampled graph when the
// target moves on, the clear of the cached target, the projection of the 2D
// mode, the shadow maps a draw binds, the states a device rebuild keeps, and
// the flips of an inactive or layered window.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics_d3d11_fixture.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/draw_shaders.h"
#include "rezov/d3d11/graph_textures.h"
#include "rezov/d3d11/handle_resources.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/window/main_window.h"

namespace {

D3D11GraphTexture *TileOf(DxHandleValue graph) {
    return D3D11TileTexture(GetGraphHandleData(graph)->image->tiles[0]);
}

// A texture's first level as 0xAARRGGBB, read straight from the device.
std::vector<uint32_t> ReadTexture(ID3D11Texture2D *texture) {
    D3D11_TEXTURE2D_DESC desc;
    D3D11Texture2D_GetDesc(texture, &desc);
    desc.BindFlags = 0;
    desc.MipLevels = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D *staging = nullptr;
    std::vector<uint32_t> pixels;
    if (D3D11Device_CreateTexture2D(&desc, nullptr, &staging) != S_OK) {
        return pixels;
    }
    D3D11DeviceContext_CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (D3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
        pixels.resize(static_cast<size_t>(desc.Width) * desc.Height);
        for (uint32_t y = 0; y < desc.Height; ++y) {
            std::memcpy(&pixels[y * desc.Width], static_cast<const uint8_t *>(mapped.pData) + y * mapped.RowPitch,
                        desc.Width * 4);
        }
        D3D11DeviceContext_Unmap(staging, 0);
    }
    D3D11_ReleaseTexture2D(staging);
    return pixels;
}

// A drawable graph's depth goes with it; a depth-buffer graph takes its place
// when it is at least as large, and serves the screen only at the screen's size.
TEST_F(D3D11Graphics, DepthGraphServesTargetsItCovers) {
    const DxHandleValue target = CreateDrawableGraph(64, 32, 0);
    const DxHandleValue same = CreateDrawableGraph(64, 32, 0);
    const DxHandleValue small = CreateDrawableGraph(32, 32, 0);
    const DxHandleValue screenSized = CreateDrawableGraph(640, 480, 0);
    ASSERT_TRUE(target > 0 && same > 0 && small > 0 && screenSized > 0) << log_.Text();
    ASSERT_NE(TileOf(target)->depthTexture, nullptr);
    ID3D11Texture2D *screenDepth = D3D11Device.depthTexture;
    ASSERT_NE(screenDepth, nullptr);

    struct Case {
        DxHandleValue drawTarget;
        DxHandleValue depthGraph;
        ID3D11Texture2D *expected;
    };
    const Case cases[] = {
        {target, kBackScreen, TileOf(target)->depthTexture},
        {target, same, TileOf(same)->depthTexture},
        {target, small, TileOf(target)->depthTexture},
        {target, screenSized, TileOf(screenSized)->depthTexture},
        {kBackScreen, kBackScreen, screenDepth},
        {kBackScreen, same, screenDepth},
        {kBackScreen, screenSized, TileOf(screenSized)->depthTexture},
    };
    for (const Case &c : cases) {
        DrawSettings.depthTarget = c.depthGraph;
        ASSERT_EQ(SetDrawTarget(c.drawTarget), 0);
        EXPECT_EQ(D3D11State.depthTexture, c.expected) << "target " << c.drawTarget << " depth " << c.depthGraph;
    }
    // A target without depth of its own shares the screen's only at the screen's size.
    GraphHandleData *data = GetGraphHandleData(target);
    D3D11GraphTexture *tile = TileOf(target);
    ID3D11Texture2D *ownDepth = tile->depthTexture;
    DrawSettings.depthTarget = kBackScreen;
    ASSERT_EQ(SetDrawTarget(target), 0);
    tile->depthTexture = nullptr;
    EXPECT_EQ(Graphics_Platform_ApplyDepthBuffer(), 0);
    EXPECT_EQ(D3D11State.depthTexture, nullptr);
    data->width = 640;
    data->height = 480;
    EXPECT_EQ(Graphics_Platform_ApplyDepthBuffer(), 0);
    EXPECT_EQ(D3D11State.depthTexture, screenDepth);
    data->width = 64;
    data->height = 32;
    tile->depthTexture = ownDepth;
    SetDrawTarget(kBackScreen);
}

// What is drawn into a multisampled graph reaches its plain texture when the
// draw target or the render-target slot moves on to something else.
TEST_F(D3D11Graphics, MultisampledGraphIsResolvedWhenTheTargetMovesOn) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.multisampleCount = 4;
    const DxHandleValue graph = CreateGraphWithParams(params, 16, 16, 0, 0);
    ASSERT_GT(graph, 0) << log_.Text();
    D3D11GraphTexture *tile = TileOf(graph);
    ASSERT_NE(tile->multisample, nullptr);

    // As the draw target.
    ASSERT_EQ(SetDrawTarget(graph), 0);
    SetBackgroundColour(10, 20, 30, 255);
    ASSERT_EQ(ClearDrawTarget(), 0);
    EXPECT_NE(ReadTexture(tile->texture)[0] & 0xFFFFFFu, 0x0A141Eu) << "resolved before the target changed";
    ASSERT_EQ(SetDrawTarget(kBackScreen), 0);
    std::vector<uint32_t> pixels = ReadTexture(tile->texture);
    ASSERT_EQ(pixels.size(), 256u);
    EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0x0A141Eu);
    EXPECT_EQ(pixels[255] & 0xFFFFFFu, 0x0A141Eu);

    // In render-target slot 1.
    ASSERT_GE(DeviceCaps.renderTargetCount, 2);
    ASSERT_EQ(SetRenderTargetSlot(1, graph, 0, 0), 0);
    SetBackgroundColour(40, 50, 60, 255);
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(SetRenderTargetSlot(1, -1, 0, 0), 0);
    pixels = ReadTexture(tile->texture);
    EXPECT_EQ(pixels[17] & 0xFFFFFFu, 0x28323Cu);
}

// Handle -6 in slot 0 clears whatever the caches hold for the slot, not the screen.
TEST_F(D3D11Graphics, ClearOfTheCachedTargetClearsTheBoundView) {
    ASSERT_EQ(Graphics_Platform_ScreenFlip(), 0);
    const DxHandleValue graph = CreateDrawableGraph(16, 8, 0);
    ASSERT_GT(graph, 0);
    SetDrawTarget(kBackScreen);
    SetBackgroundColour(0, 0, 0, 255);
    ClearDrawTarget();
    // The graph bound past the draw target, as the mask screen binds its texture.
    D3D11GraphTexture *tile = TileOf(graph);
    ASSERT_EQ(Graphics_D3D11_SetRenderTarget(tile->texture, tile->targetViews[0], 0), 0);
    DrawSettings.targets[0] = kCachedRenderTarget;
    SetBackgroundColour(70, 80, 90, 255);
    ASSERT_EQ(Graphics_Platform_ClearDrawTarget(nullptr), 0);
    DrawSettings.targets[0] = kBackScreen;
    EXPECT_EQ(ReadTexture(tile->texture)[0] & 0xFFFFFFu, 0x46505Au);
    EXPECT_EQ(ReadTexture(D3D11Device.subTexture)[0] & 0xFFFFFFu, 0u) << "the screen was cleared";
    SetDrawTarget(kBackScreen);
}

// In the 2D projection the projection constant is the draw area's mapping
// alone; with the 3D transforms it is projection x viewport x that mapping.
TEST_F(D3D11Graphics, ProjectionConstantFollowsThe2DMode) {
    SetDrawTarget(kBackScreen);
    SetDrawClipArea(100, 50, 300, 250);
    Matrix4x4D projection{};
    for (int i = 0; i < 4; ++i) {
        projection.m[i][i] = 0.5 * (i + 1);
    }
    SetProjectionMatrixD(projection);
    auto constant = [] {
        Matrix4x4F m;
        float transposed[16];
        std::memcpy(transposed, D3D11State.transformConstants.bytes + 64, sizeof transposed);
        for (int i = 0; i < 16; ++i) {
            m.m[i % 4][i / 4] = transposed[i];
        }
        return m;
    };
    DrawSettings.projection2D = 1;
    ASSERT_EQ(Graphics_Platform_ApplyProjectionMatrix(), 0);
    Matrix4x4F expected = Transforms.viewport2DInverse.f;
    Matrix4x4F got = constant();
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(got.m[i / 4][i % 4], expected.m[i / 4][i % 4]) << "2D element " << i;
    }
    DrawSettings.projection2D = 0;
    ASSERT_EQ(Graphics_Platform_ApplyProjectionMatrix(), 0);
    Matrix4x4F product;
    MultiplyMatrixF(&product, Transforms.projection.f, Transforms.viewport.f);
    MultiplyMatrixF(&expected, product, Transforms.viewport2DInverse.f);
    got = constant();
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(got.m[i / 4][i % 4], expected.m[i / 4][i % 4]) << "3D element " << i;
    }
}

// The draw selection puts each live shadow map of the draw state into
// texture slot 8 + its slot, sampled clamped and linear; an empty slot binds nothing.
TEST_F(D3D11Graphics, ShadowMapsBindToTheirTextureSlots) {
    const DxHandleValue shadow = AddHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GT(shadow, 0);
    ShadowMapData *map = GetShadowMapData(shadow);
    map->width = 16;
    map->height = 16;
    ASSERT_EQ(Graphics_D3D11_CreateShadowMap(map, 32, 0), 0) << log_.Text();
    DrawSettings.shadowMaps[2] = shadow;
    DrawSettings.shadowMapCount = 1;
    ASSERT_EQ(Graphics_D3D11_ApplyDrawShaders(), 0);
    EXPECT_EQ(D3D11State.shaderResources[10], D3D11ShadowMapObjects(map)->resource);
    EXPECT_EQ(D3D11State.shaderResources[8], nullptr);
    const D3D11_SAMPLER_DESC &sampler = D3D11State.samplers[10].desc;
    EXPECT_EQ(sampler.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(sampler.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(sampler.AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(sampler.AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
    DrawSettings.shadowMaps[2] = 0;
    DrawSettings.shadowMapCount = 0;
    ID3D11ShaderResourceView *none = nullptr;
    Graphics_D3D11_SetShaderResources(10, 1, &none);
    EXPECT_EQ(DeleteHandle(shadow, 0, 0), 0);
}

struct ColourVertex3D {
    float x, y, z;
    uint32_t colour; // 0xAARRGGBB, stored B, G, R, A
};

// After a rebuild of the device the same draw gives the same pixels, and the
// settings made straight on the back end (samplers, fog, texture transform,
// material, ambient, lights) are those of the device before.
TEST_F(D3D11Graphics, RebuildKeepsTheStatesAFollowingDrawUses) {
    // A 3D triangle placed by the graphics core's world, view and projection,
    // blended at half strength over a cleared screen; the screen's corner read back.
    auto drawPlacedTriangle = [this] {
        SetBackgroundColour(0, 0, 64, 255);
        ClearDrawTarget();
        SetBlendModeParam(1, 128);
        Graphics_D3D11_SetupDrawState(0);
        const ColourVertex3D vertices[3] = {
            {0, 0, 0.5f, 0x80FF8000u}, {20, 0, 0.5f, 0x80FF8000u}, {0, 20, 0.5f, 0x80FF8000u}};
        EXPECT_EQ(Graphics_D3D11_DrawUserVertices(3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices, 3), 0);
        return ReadGraph(kBackScreen, 100, 60);
    };
    ASSERT_EQ(Graphics_Platform_ScreenFlip(), 0);
    // A target change resets the camera: the target is set before the matrices.
    SetDrawTarget(kBackScreen);
    // Pixels of the 3D transforms: projection and viewport the identity,
    // the world moves by (20, 10), the view doubles.
    Matrix4x4D identity{};
    for (int i = 0; i < 4; ++i) {
        identity.m[i][i] = 1.0;
    }
    SetProjectionMatrixD(identity);
    SetViewportMatrixD(identity);
    Matrix4x4F world{};
    Matrix4x4F view{};
    for (int i = 0; i < 4; ++i) {
        world.m[i][i] = 1.0f;
        view.m[i][i] = i < 2 ? 2.0f : 1.0f;
    }
    world.m[3][0] = 20.0f;
    world.m[3][1] = 10.0f;
    SetWorldMatrix(world);
    SetViewMatrix(view);
    const std::vector<uint32_t> before = drawPlacedTriangle();
    ASSERT_EQ(before.size(), 6000u);
    // The triangle covers (40, 20) to (80, 20) and (40, 60): half red over blue.
    const uint32_t inside = before[25 * 100 + 45];
    EXPECT_NEAR(static_cast<int>(inside >> 16), 0x80, 1);
    EXPECT_NEAR(static_cast<int>((inside >> 8) & 0xFF), 0x40, 1);
    EXPECT_NEAR(static_cast<int>(inside & 0xFF), 0x20, 1);
    EXPECT_EQ(before[5 * 100 + 5], 0x000040u) << "outside the triangle";

    // Settings made straight on the back end, which no draw sends again.
    Graphics_D3D11_SetSamplerAddressUVW(D3D11_TEXTURE_ADDRESS_WRAP, 5);
    Graphics_D3D11_SetMaxAnisotropy(4, 6);
    Graphics_D3D11_SetFogModeState(3);
    Graphics_D3D11_SetFogRangeState(10.0f, 90.0f);
    Graphics_D3D11_SetFogEnableState(1);
    Matrix4x4F textureTransform = world;
    textureTransform.m[3][0] = 0.25f;
    Graphics_D3D11_SetTextureTransformMatrix(1, textureTransform);
    const float ambient[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    Graphics_D3D11_SetAmbientColor(ambient);
    D3D11Light light{};
    light.type = 3;
    light.diffuse[0] = 0.5f;
    light.direction[2] = 1.0f;
    Graphics_D3D11_SetLight(1, light);
    Graphics_D3D11_EnableLight(1, 1);
    const auto saved = std::make_unique<D3D11DeviceState>(D3D11State);

    ASSERT_EQ(Graphics_Platform_RebuildDevice(1, 640, 480, 32, 60), 0) << log_.Text();
    const D3D11DeviceState &now = D3D11State;
    EXPECT_EQ(now.samplers[5].desc.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(now.samplers[5].desc.AddressW, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(now.samplers[6].desc.MaxAnisotropy, 4u);
    EXPECT_EQ(now.fogEnable, 1);
    EXPECT_EQ(now.fogMode, 3);
    EXPECT_EQ(now.fogEnd, 90.0f);
    EXPECT_EQ(now.textureTransformEnable, 1);
    EXPECT_EQ(std::memcmp(now.textureConstants.bytes + 192, saved->textureConstants.bytes + 192, 32), 0);
    EXPECT_EQ(std::memcmp(now.commonConstants.bytes, saved->commonConstants.bytes, sizeof now.commonConstants.bytes), 0)
        << "lights, material, ambient and fog constants";
    EXPECT_EQ(now.lightEnabled[1], 1);
    EXPECT_EQ(now.highestLight, saved->highestLight);
    EXPECT_EQ(std::memcmp(now.transformConstants.bytes + 128, saved->transformConstants.bytes + 128, 96), 0)
        << "view and world rows";

    const std::vector<uint32_t> after = drawPlacedTriangle();
    EXPECT_EQ(after, before);
}

// While the window is inactive and shows an image of its own, the flip
// presents nothing, unless that image is being drawn; a layered window takes
// the back screen as an image instead of a present, and the draw target stays.
TEST_F(D3D11Graphics, FlipsOfAnInactiveOrLayeredWindow) {
    ASSERT_EQ(Graphics_Platform_ScreenFlip(), 0);
    // The swap chain's buffer holds R, G, B, A bytes; as 0xRRGGBB.
    auto shown = [] {
        const uint32_t v = ReadTexture(D3D11Device.targets[0].backBuffer)[0];
        return (v & 0xFFu) << 16 | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
    };
    auto drawAndFlip = [](int red, int green, int blue, int32_t active) {
        SetDrawTarget(kBackScreen);
        SetBackgroundColour(red, green, blue, 255);
        ClearDrawTarget();
        MainWindow.run.active = active;
        const int result = Graphics_Platform_ScreenFlip();
        MainWindow.run.active = 1;
        return result;
    };
    ASSERT_EQ(drawAndFlip(200, 0, 0, 1), 0);
    EXPECT_EQ(shown(), 0xC80000u);
    MainWindow.run.inactiveImageSet = 1;
    EXPECT_EQ(drawAndFlip(0, 200, 0, 0), 0);
    EXPECT_EQ(shown(), 0xC80000u) << "presented while inactive";
    EXPECT_EQ(drawAndFlip(0, 200, 0, 1), 0);
    EXPECT_EQ(shown(), 0x00C800u) << "an active window presents";
    MainWindow.run.drawingInactiveImage = 1;
    EXPECT_EQ(drawAndFlip(0, 0, 200, 0), 0);
    EXPECT_EQ(shown(), 0x0000C8u) << "the inactive image is being drawn";
    MainWindow.run.drawingInactiveImage = 0;
    MainWindow.run.inactiveImageSet = 0;

    const DxHandleValue graph = CreateDrawableGraph(16, 16, 0);
    ASSERT_GT(graph, 0);
    SetDrawTarget(kBackScreen);
    SetBackgroundColour(10, 20, 30, 255);
    ClearDrawTarget();
    ASSERT_EQ(SetDrawTarget(graph), 0);
    MainWindow.run.layeredWindow = 1;
    EXPECT_EQ(Graphics_Platform_ScreenFlip(), 0);
    MainWindow.run.layeredWindow = 0;
    EXPECT_NE(log_.Text().find("layered window presentation is not available"), std::string::npos);
    EXPECT_EQ(DrawSettings.targets[0], graph);
    EXPECT_EQ(DrawSettings.targetWidth, 16);
    EXPECT_EQ(D3D11Device.lockStaging, nullptr) << "the read-back was not unlocked";
    SetDrawTarget(kBackScreen);
}

} // namespace
