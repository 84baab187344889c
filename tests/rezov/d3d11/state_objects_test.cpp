/*
 * Checks how the Direct3D 11 back end handles state. It covers the formulas that turn sampler,
 * rasterizer and depth-stencil descriptions into cache indices, and setters that skip unchanged
 * values or reject slots out of range. It also covers cached state objects shared by equal
 * settings, as against one-off objects that are owned and released on replacement, and the byte
 * offsets where lights, material, fog, alpha test and texture transforms land in the constant
 * buffers. Most tests judge a call by what it flushed, created or wrote, reading D3D11State, the
 * D3DObjects counters, batchFlushes and the OpenGL call count. The last test draws a triangle and
 * reads its pixels back through a staging texture.
 */
#include <cfloat>
#include <cmath>
#include <cstring>

#include "d3d11_fixture.h"
#include "platform/gpu/gl_api.h"
#include "rezov/base/vector_math.h"

namespace {

using StateObjects = D3D11Fixture;

// Sets comparison ALWAYS and the full LOD range, because the first test shows that a different
// comparison or a MinLOD of 0 turns the index into -1; only filter, addresses and anisotropy then
// vary between cases.
D3D11_SAMPLER_DESC CacheableSampler(int filter, int u, int v, int w, uint32_t anisotropy) {
    D3D11_SAMPLER_DESC d;
    d.Filter = filter;
    d.AddressU = u;
    d.AddressV = v;
    d.AddressW = w;
    d.MaxAnisotropy = anisotropy;
    d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    d.MinLOD = -FLT_MAX;
    d.MaxLOD = FLT_MAX;
    return d;
}

// Copies through memcpy, so constant-buffer offsets need no float alignment.
float FloatAt(const uint8_t *bytes, int offset) {
    float value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

int32_t IntAt(const uint8_t *bytes, int offset) {
    int32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The sampler index nests its fields as filter x 648 + U x 108 + V x 18 + W x 3 + anisotropy step,
// each stride six times the next; the filter term is a table position, not the filter code.
TEST(StateCacheIndex, SamplerRasterizerAndDepthIndicesFollowTheirFormulas) {
    struct SamplerCase {
        D3D11_SAMPLER_DESC desc;
        int expected;
    };
    // Each variant changes one field of an otherwise cacheable sampler, so its -1 shows that this
    // field alone blocks caching.
    D3D11_SAMPLER_DESC biased = CacheableSampler(0x15, 3, 3, 3, 1);
    biased.MipLODBias = 0.5f;
    D3D11_SAMPLER_DESC compared = CacheableSampler(0x15, 3, 3, 3, 1);
    compared.ComparisonFunc = D3D11_COMPARISON_LESS;
    D3D11_SAMPLER_DESC bordered = CacheableSampler(0x15, 4, 4, 4, 1);
    bordered.BorderColor[3] = 1.0f;
    D3D11_SAMPLER_DESC clamped = CacheableSampler(0x15, 3, 3, 3, 1);
    clamped.MinLOD = 0.0f;
    // Anisotropy 1, 2 and 16 give steps 0, 1 and 2. The third case traces as 8 x 648 + 108 + 36 +
    // 15 + 2 = 5345, and filter 0x02 has no table position at all.
    const SamplerCase samplers[] = {
        {CacheableSampler(0x00, 1, 1, 1, 1), 0 * 648 + 108 + 18 + 3 + 0},
        {CacheableSampler(0x15, 3, 3, 3, 1), 7 * 648 + 3 * 108 + 3 * 18 + 3 * 3 + 0},
        {CacheableSampler(0x55, 1, 2, 5, 16), 8 * 648 + 1 * 108 + 2 * 18 + 5 * 3 + 2},
        {CacheableSampler(0xD5, 5, 5, 5, 2), 17 * 648 + 5 * 108 + 5 * 18 + 5 * 3 + 1},
        {CacheableSampler(0x15, 3, 3, 3, 4), -1}, // anisotropy 4 has no step
        {CacheableSampler(0x02, 3, 3, 3, 1), -1}, // a filter without an entry
        {biased, -1},
        {compared, -1},
        {bordered, -1},
        {clamped, -1},
    };
    for (const SamplerCase &c : samplers) {
        EXPECT_EQ(D3D11SamplerCacheIndex(c.desc), c.expected) << "filter " << c.desc.Filter;
    }
    // The largest case, 17 x 648 + 540 + 90 + 15 + 2 = 11663, must still fall inside the sampler
    // cache array.
    EXPECT_LT(D3D11SamplerCacheIndex(CacheableSampler(0xD5, 5, 5, 5, 16)), kD3D11SamplerCacheSize);

    D3D11_RASTERIZER_DESC rasterizer;
    rasterizer.CullMode = D3D11_CULL_BACK;
    rasterizer.FillMode = D3D11_FILL_SOLID;
    rasterizer.DepthClipEnable = 1;
    rasterizer.MultisampleEnable = 0;
    // The rasterizer index is cull x 16 + fill x 4 + depth clip x 2 + multisample; back culling
    // and solid fill, both 3, give 48 + 12 + 2 + 0 = 62.
    EXPECT_EQ(D3D11RasterizerCacheIndex(rasterizer), 3 * 16 + 3 * 4 + 2 + 0);
    rasterizer.CullMode = D3D11_CULL_NONE;
    rasterizer.FillMode = D3D11_FILL_WIREFRAME;
    rasterizer.DepthClipEnable = 0;
    rasterizer.MultisampleEnable = 1;
    // Culling none (1) and wireframe (2) with multisampling on gives 16 + 8 + 0 + 1 = 25.
    EXPECT_EQ(D3D11RasterizerCacheIndex(rasterizer), 16 + 8 + 0 + 1);
    // Each lambda sets one field the index has no term for. The unary plus turns the captureless
    // lambdas into plain function pointers, so the braced list has a single element type.
    for (auto change :
         {+[](D3D11_RASTERIZER_DESC &d) { d.DepthBias = 1; }, +[](D3D11_RASTERIZER_DESC &d) { d.ScissorEnable = 1; },
          +[](D3D11_RASTERIZER_DESC &d) { d.FrontCounterClockwise = 1; },
          +[](D3D11_RASTERIZER_DESC &d) { d.SlopeScaledDepthBias = 0.5f; }}) {
        // Works on a copy, so each change is tested alone against the cacheable description.
        D3D11_RASTERIZER_DESC oneOff = rasterizer;
        change(oneOff);
        EXPECT_EQ(D3D11RasterizerCacheIndex(oneOff), -1);
    }

    D3D11_DEPTH_STENCIL_DESC depth;
    depth.DepthEnable = 1;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    depth.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    // The depth index is enable x 18 + write mask x 9 + comparison value, here 18 + 9 + 4 = 31;
    // with depth off and ALWAYS (8) it is 0 + 0 + 8 = 8.
    EXPECT_EQ(D3D11DepthStencilCacheIndex(depth), 18 + 9 + 4);
    depth.DepthEnable = 0;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
    EXPECT_EQ(D3D11DepthStencilCacheIndex(depth), 8);
    depth.StencilEnable = 1;
    // Either the stencil enable or a non-default face operation makes the state uncacheable.
    EXPECT_EQ(D3D11DepthStencilCacheIndex(depth), -1);
    depth.StencilEnable = 0;
    depth.FrontFace.StencilPassOp = D3D11_STENCIL_OP_REPLACE;
    EXPECT_EQ(D3D11DepthStencilCacheIndex(depth), -1);
}

TEST_F(StateObjects, UnchangedSetterReturnsAtOnceWithoutFlushOrOpenGl) {
    // These values differ from the fixture's starting ones, so they flush at least once; the apply
    // then creates one cached object that every slot binds.
    EXPECT_EQ(Graphics_D3D11_SetSamplerAddress(1, 1, 1, -1), 0);
    EXPECT_EQ(Graphics_D3D11_SetSamplerFilter(0x00, -1), 0);
    EXPECT_EQ(Graphics_D3D11_SetMaxAnisotropy(1, -1), 0);
    const int flushesAfterChange = batchFlushes;
    EXPECT_GT(flushesAfterChange, 0);
    ASSERT_EQ(Graphics_D3D11_ApplySamplerStates(), 0);
    EXPECT_EQ(D3DObjects.counters.count[kDuzeSamplerState], 1) << "sixteen equal slots share one cached object";

    // Every call from here repeats the current value, so none may reach OpenGL, flush the batch or
    // raise stateChanged.
    const uint64_t calls = GpuGlCallCount();
    D3D11State.stateChanged = 0;
    EXPECT_EQ(Graphics_D3D11_SetSamplerFilter(0x00, -1), 0);
    // Setting slot 4 alone to the filter it already has is also no change.
    EXPECT_EQ(Graphics_D3D11_SetSamplerFilter(0x00, 4), 0);
    EXPECT_EQ(Graphics_D3D11_SetSamplerAddressU(1, -1), 0);
    EXPECT_EQ(Graphics_D3D11_ApplySamplerStates(), 0);
    EXPECT_EQ(Graphics_D3D11_SetCullMode(1), 0); // back, as it stands
    EXPECT_EQ(Graphics_D3D11_SetViewportRect(0, 0, 0, 0), 0);
    EXPECT_EQ(Graphics_D3D11_SetPrimitiveTopology(0), 0);
    EXPECT_EQ(GpuGlCallCount(), calls);
    EXPECT_EQ(batchFlushes, flushesAfterChange);
    EXPECT_EQ(D3D11State.stateChanged, 0);

    // The force flag makes the same value count as a change.
    D3D11State.force = 1;
    // With force set, the repeated cull mode flushes exactly once; clearing force at once makes
    // later setters compare values again.
    EXPECT_EQ(Graphics_D3D11_SetCullMode(1), 0);
    D3D11State.force = 0;
    EXPECT_EQ(batchFlushes, flushesAfterChange + 1);
}

TEST_F(StateObjects, SetterOutsideItsSlotsAndWithoutDeviceAnswerAsDocumented) {
    // Slot 16 is past the last sampler slot: the filter and anisotropy setters return 0 and do
    // nothing, while the address setter reports -1.
    EXPECT_EQ(Graphics_D3D11_SetSamplerFilter(0x00, 16), 0); // ignored
    EXPECT_EQ(Graphics_D3D11_SetMaxAnisotropy(4, 16), 0);    // ignored
    EXPECT_EQ(Graphics_D3D11_SetSamplerAddressU(1, 16), -1);
    EXPECT_EQ(Graphics_D3D11_SetLight(6, D3D11Light{}), -1);
    EXPECT_EQ(Graphics_D3D11_EnableLight(6, 1), -1);
    EXPECT_EQ(Graphics_D3D11_SetRenderTarget(nullptr, nullptr, 8), -1);
    EXPECT_EQ(Graphics_D3D11_SetVSConstantBuffer(14, nullptr), -1);
    EXPECT_EQ(Graphics_D3D11_SetPSConstantBuffer(-1, nullptr), -1);
    EXPECT_EQ(Graphics_D3D11_SetSamplerDrawMode(3), -1);
    // None of the rejected calls may flush the batch.
    EXPECT_EQ(batchFlushes, 0);
    ID3D11Device *device = D3DObjects.device;
    // With no device, both a setter and an apply fail with -1; the device pointer is put back
    // afterwards.
    D3DObjects.device = nullptr;
    EXPECT_EQ(Graphics_D3D11_SetCullMode(1), -1);
    EXPECT_EQ(Graphics_D3D11_ApplyBlendState(), -1);
    D3DObjects.device = device;
}

TEST_F(StateObjects, SamplerDrawModeAndMaxAnisotropyKeepTheirMemos) {
    // Draw mode 1 rewrites every slot's filter to 0x15 and is memoized, so setting it again does
    // not flush.
    EXPECT_EQ(Graphics_D3D11_SetSamplerDrawMode(1), 0);
    EXPECT_EQ(D3D11State.samplerDrawMode, 1);
    for (const D3D11SamplerSlotState &slot : D3D11State.samplers) {
        EXPECT_EQ(slot.desc.Filter, 0x15);
    }
    const int flushes = batchFlushes;
    EXPECT_EQ(Graphics_D3D11_SetSamplerDrawMode(1), 0);
    EXPECT_EQ(batchFlushes, flushes);
    // A per-slot filter change drops the draw-mode memo to -1.
    EXPECT_EQ(Graphics_D3D11_SetSamplerFilter(0x00, 3), 0);
    EXPECT_EQ(D3D11State.samplerDrawMode, -1);
    // Anisotropy 40 is clamped to 16 for all slots and memoized; a per-slot value of 0 becomes 1
    // for slot 2 and clears the memo.
    EXPECT_EQ(Graphics_D3D11_SetMaxAnisotropy(40, -1), 0);
    EXPECT_EQ(D3D11State.anisotropyMemo, 16);
    EXPECT_EQ(D3D11State.samplers[0].desc.MaxAnisotropy, 16u);
    EXPECT_EQ(Graphics_D3D11_SetMaxAnisotropy(0, 2), 0);
    EXPECT_EQ(D3D11State.anisotropyMemo, -1);
    EXPECT_EQ(D3D11State.samplers[2].desc.MaxAnisotropy, 1u);
}

TEST_F(StateObjects, CachesGiveTheSameObjectAndOneOffsAreReleasedWhenReplaced) {
    // Samplers: slot 0 with anisotropy 4 is a one-off, owned and replaced on change.
    Graphics_D3D11_SetSamplerAddress(3, 3, 3, -1);
    Graphics_D3D11_SetSamplerFilter(0x55, -1);
    Graphics_D3D11_SetMaxAnisotropy(2, -1);
    ASSERT_EQ(Graphics_D3D11_ApplySamplerStates(), 0);
    ID3D11SamplerState *cached = D3D11State.samplers[5].bound;
    EXPECT_EQ(cached, D3D11State.samplerCache[D3D11SamplerCacheIndex(D3D11State.samplers[5].desc)]);
    // Anisotropy 4 has no cache step, so slot 0 gets its own owned object, making two sampler
    // objects alive.
    Graphics_D3D11_SetMaxAnisotropy(4, 0);
    ASSERT_EQ(Graphics_D3D11_ApplySamplerStates(), 0);
    EXPECT_EQ(D3D11State.samplers[0].owned, 1);
    EXPECT_EQ(D3DObjects.counters.count[kDuzeSamplerState], 2);
    // One one-off replacing another releases the first, so the count stays at 2.
    Graphics_D3D11_SetMaxAnisotropy(3, 0);
    ASSERT_EQ(Graphics_D3D11_ApplySamplerStates(), 0);
    EXPECT_EQ(D3DObjects.counters.count[kDuzeSamplerState], 2) << "the old one-off was released";
    // Going back to a cacheable value rebinds the shared object, clears owned and releases the
    // one-off, leaving 1.
    Graphics_D3D11_SetMaxAnisotropy(2, 0);
    ASSERT_EQ(Graphics_D3D11_ApplySamplerStates(), 0);
    EXPECT_EQ(D3D11State.samplers[0].bound, cached);
    EXPECT_EQ(D3D11State.samplers[0].owned, 0);
    EXPECT_EQ(D3DObjects.counters.count[kDuzeSamplerState], 1);

    // Rasterizer: a depth bias makes a one-off; back to cacheable reuses the cached object.
    Graphics_D3D11_SetCullMode(0);
    ASSERT_EQ(Graphics_D3D11_ApplyRasterizerState(), 0);
    ID3D11RasterizerState *cachedRasterizer = D3D11State.rasterizerBound;
    EXPECT_EQ(D3D11State.rasterizerOwned, 0);
    // The rasterizer index has no depth-bias term, so bias 4 needs an owned one-off; bias 0
    // returns to the cached object, and one rasterizer object remains.
    Graphics_D3D11_SetDepthBias(4);
    ASSERT_EQ(Graphics_D3D11_ApplyRasterizerState(), 0);
    EXPECT_EQ(D3D11State.rasterizerOwned, 1);
    EXPECT_NE(D3D11State.rasterizerBound, cachedRasterizer);
    Graphics_D3D11_SetDepthBias(0);
    ASSERT_EQ(Graphics_D3D11_ApplyRasterizerState(), 0);
    EXPECT_EQ(D3D11State.rasterizerBound, cachedRasterizer);
    EXPECT_EQ(D3DObjects.counters.count[kDuzeRasterizerState], 1);

    // Depth-stencil: each setting has its entry.
    D3D11State.depthStencil = D3D11_DEPTH_STENCIL_DESC{};
    // The description is zeroed first, so only the enable differs. Off and on take two entries,
    // and off again reuses the first.
    Graphics_D3D11_SetDepthEnable(0);
    ASSERT_EQ(Graphics_D3D11_ApplyDepthStencilState(), 0);
    ID3D11DepthStencilState *off = D3D11State.depthStencilBound;
    Graphics_D3D11_SetDepthEnable(1);
    ASSERT_EQ(Graphics_D3D11_ApplyDepthStencilState(), 0);
    EXPECT_NE(D3D11State.depthStencilBound, off);
    Graphics_D3D11_SetDepthEnable(0);
    ASSERT_EQ(Graphics_D3D11_ApplyDepthStencilState(), 0);
    EXPECT_EQ(D3D11State.depthStencilBound, off);
    EXPECT_EQ(D3DObjects.counters.count[kDuzeDepthStencilState], 2);

    // Blend: a table row is cached per keep-destination-alpha; kind 32 is made at every change.
    Graphics_D3D11_SetBlendState(1, 0, 0, 0, 0, 0, 0, 0, 0);
    // Blend rows are cached at kind x 2 + keep-destination-alpha: kind 1 gives entry 2 with the
    // flag at 0 and entry 3 with it at 1.
    ASSERT_EQ(Graphics_D3D11_ApplyBlendState(), 0);
    ID3D11BlendState *row1 = D3D11State.blendBound;
    EXPECT_EQ(row1, D3D11State.blendCache[2]);
    Graphics_D3D11_SetBlendState(1, 0, 0, 0, 0, 0, 0, 0, 1);
    ASSERT_EQ(Graphics_D3D11_ApplyBlendState(), 0);
    EXPECT_EQ(D3D11State.blendBound, D3D11State.blendCache[3]);
    Graphics_D3D11_SetBlendState(32, 1, 4, 5, 0, 1, 0, 0, 0);
    ASSERT_EQ(Graphics_D3D11_ApplyBlendState(), 0);
    // Kind 32 is built from its parameters and owned, so three blend objects exist: two cached
    // rows and the one-off.
    EXPECT_EQ(D3D11State.blendOwned, 1);
    EXPECT_EQ(D3DObjects.counters.count[kDuzeBlendState], 3);
    // Two sets before one apply build only the final parameters, and the earlier one-off is
    // released, so the count stays at 3.
    Graphics_D3D11_SetBlendState(32, 1, 4, 5, 0, 1, 0, 1, 0);
    Graphics_D3D11_SetBlendState(32, 1, 4, 5, 0, 1, 0, 0, 0);
    ASSERT_EQ(Graphics_D3D11_ApplyBlendState(), 0);
    EXPECT_EQ(D3DObjects.counters.count[kDuzeBlendState], 3) << "the parametric object was remade, the old released";
    // Row 1 again binds the same cached object and releases the one-off, leaving 2.
    Graphics_D3D11_SetBlendState(1, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(Graphics_D3D11_ApplyBlendState(), 0);
    EXPECT_EQ(D3D11State.blendBound, row1);
    EXPECT_EQ(D3DObjects.counters.count[kDuzeBlendState], 2);
}

TEST_F(StateObjects, FailedStateObjectLogsItsPlaceAndLeavesTheSlotEmpty) {
    // Factor code 99 makes creation fail: apply returns -1, the log names place 3, nothing stays
    // bound, and the dirty flag is still cleared.
    Graphics_D3D11_SetBlendState(32, 1, 99, 5, 0, 1, 0, 0, 0); // a factor code outside the table
    EXPECT_EQ(Graphics_D3D11_ApplyBlendState(), -1);
    EXPECT_NE(log_.Text().find("ID3D11BlendState の作成に失敗しました　箇所３\n"), std::string::npos);
    EXPECT_EQ(D3D11State.blendBound, nullptr);
    EXPECT_EQ(D3D11State.blendDirty, 0);
    // Comparison 0 has no cache index and is refused at creation; the message names place 1 rather
    // than 3.
    D3D11State.depthStencil.DepthFunc = 0; // no comparison: refused, and not cacheable
    D3D11State.depthStencilDirty = 1;
    EXPECT_EQ(Graphics_D3D11_ApplyDepthStencilState(), -1);
    EXPECT_NE(log_.Text().find("ID3D11DepthStencilState の作成に失敗しました　箇所１\n"), std::string::npos);
}

TEST_F(StateObjects, ViewportDepthRangeAloneIsNoChange) {
    // Only position and size count as change: a new depth range alone neither flushes nor reaches
    // OpenGL, and it is not stored, since MinDepth stays 0.
    ASSERT_EQ(Graphics_D3D11_SetViewport(D3D11_VIEWPORT{0, 0, 640, 480, 0, 1}), 0);
    const int flushes = batchFlushes;
    const uint64_t calls = GpuGlCallCount();
    ASSERT_EQ(Graphics_D3D11_SetViewport(D3D11_VIEWPORT{0, 0, 640, 480, 0.25f, 0.5f}), 0);
    EXPECT_EQ(batchFlushes, flushes);
    EXPECT_EQ(GpuGlCallCount(), calls);
    EXPECT_EQ(D3D11State.viewport.MinDepth, 0.0f);
    // Halving the width is a real change and flushes exactly once.
    ASSERT_EQ(Graphics_D3D11_SetViewport(D3D11_VIEWPORT{0, 0, 320, 480, 0, 1}), 0);
    EXPECT_EQ(batchFlushes, flushes + 1);
}

TEST_F(StateObjects, HighestEnabledLightFallsToTheNextEnabledOrZero) {
    // highestLight follows the highest enabled index and falls to the next enabled one below. It
    // reads 0 both when light 0 is the highest enabled and when none is enabled.
    Graphics_D3D11_EnableLight(0, 1);
    Graphics_D3D11_EnableLight(3, 1);
    EXPECT_EQ(D3D11State.highestLight, 3);
    Graphics_D3D11_EnableLight(3, 0);
    EXPECT_EQ(D3D11State.highestLight, 0);
    Graphics_D3D11_EnableLight(2, 1);
    Graphics_D3D11_EnableLight(5, 1);
    Graphics_D3D11_EnableLight(5, 0);
    EXPECT_EQ(D3D11State.highestLight, 2);
    Graphics_D3D11_EnableLight(2, 0);
    Graphics_D3D11_EnableLight(0, 0);
    EXPECT_EQ(D3D11State.highestLight, 0);
}

TEST_F(StateObjects, LightsMaterialAndFogLandAtTheirConstantOffsets) {
    // Ambient 0.5 on all channels, red emissive 0.25, red diffuse 0.75 and a power of 0.
    D3D11Material material{};
    material.ambient[0] = material.ambient[1] = material.ambient[2] = material.ambient[3] = 0.5f;
    material.emissive[0] = 0.25f;
    material.diffuse[0] = 0.75f;
    material.power = 0.0f;
    const uint8_t source[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    ASSERT_EQ(Graphics_D3D11_SetMaterial(material, source), 0);
    const float ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_EQ(Graphics_D3D11_SetAmbientColor(ambient), 0);
    D3D11Light light{};
    light.type = 2;
    light.range = 3.0f;
    light.ambient[0] = 0.5f;
    light.position[0] = 1.0f;
    light.position[1] = 2.0f;
    light.position[2] = 3.0f;
    light.theta = light.phi = 1.0f; // equal cones
    ASSERT_EQ(Graphics_D3D11_SetLight(1, light), 0);
    ASSERT_EQ(Graphics_D3D11_EnableLight(1, 1), 0);
    Matrix4x4F view{};
    for (int i = 0; i < 4; ++i) {
        view.m[i][i] = 1.0f;
    }
    // The translation sits in row 3, so the light at (1, 2, 3) lands at (11, 2, 3) under this
    // view.
    view.m[3][0] = 10.0f; // a translation along x
    ASSERT_EQ(Graphics_D3D11_SetViewMatrix(view), 0);

    const uint8_t *common = D3D11State.commonConstants.bytes;
    // Light 1's block starts at byte 112. +16 holds the transformed x of 11, +28 holds 9, which is
    // range 3 squared, and +60 holds cos 0.5 from cones of 1. +80 holds the light's ambient times
    // the material's ambient, 0.5 x 0.5.
    EXPECT_EQ(IntAt(common, 112 + 0), 2);
    EXPECT_EQ(FloatAt(common, 112 + 16), 11.0f);
    EXPECT_EQ(FloatAt(common, 112 + 20), 2.0f);
    EXPECT_EQ(FloatAt(common, 112 + 28), 9.0f);
    EXPECT_EQ(FloatAt(common, 112 + 60), std::cos(0.5f));
    EXPECT_EQ(FloatAt(common, 112 + 76), 100000.0f);
    EXPECT_EQ(FloatAt(common, 112 + 80), 0.25f); // light ambient x material ambient
    // Material diffuse sits at 672. 704 holds the global ambient times the material ambient plus
    // emissive, 0.5 x 0.5 + 0.25; a power of 0 is stored as 1e-11 at 720.
    EXPECT_EQ(FloatAt(common, 672), 0.75f);
    EXPECT_EQ(FloatAt(common, 704), 0.5f * 0.5f + 0.25f);
    EXPECT_EQ(FloatAt(common, 720), 1e-11f);
    EXPECT_EQ(IntAt(common, 724), 1);
    EXPECT_EQ(IntAt(common, 732), 3);
    // The view is stored transposed from byte 128, so m[3][0] becomes the fourth float of the
    // first row, at byte 12.
    EXPECT_EQ(FloatAt(D3D11State.transformConstants.bytes, 128 + 12), 10.0f); // view, transposed row 0

    Graphics_D3D11_SetFogEnableState(1);
    Graphics_D3D11_SetFogModeState(3);
    Graphics_D3D11_SetFogColorState(0xFF8000);
    // Mode 3 goes to 736. A range of 10 to 50 gives end / (end - start) = 50/40 at 752 and -1 /
    // (end - start) = -1/40 at 756. Colour 0xFF8000 splits into red 1.0 at 784 and green 128/255
    // at 788.
    ASSERT_EQ(Graphics_D3D11_SetFogRangeState(10.0f, 50.0f), 0);
    EXPECT_EQ(IntAt(common, 736), 3);
    EXPECT_EQ(FloatAt(common, 752), 50.0f / 40.0f);
    EXPECT_EQ(FloatAt(common, 756), -1.0f / 40.0f);
    EXPECT_EQ(FloatAt(common, 768), 2.7182817f);
    EXPECT_EQ(FloatAt(common, 784), 1.0f);
    EXPECT_EQ(FloatAt(common, 788), 128.0f / 255.0f);
    Graphics_D3D11_SetFog2EnableState(1);
    Graphics_D3D11_SetFog2ModeState(1);
    // An end below the start is neither swapped nor refused: the same formulas give 10 / -40 =
    // -0.25 and -1 / -40 = 1/40. The extra pair lands reversed, 8 at 824 and 7 at 828.
    ASSERT_EQ(Graphics_D3D11_SetFog2RangeState(50.0f, 10.0f), 0); // end below start
    Graphics_D3D11_SetFog2ExtraState(7.0f, 8.0f);
    EXPECT_EQ(IntAt(common, 800), 1);
    EXPECT_EQ(FloatAt(common, 816), -10.0f / 40.0f);
    EXPECT_EQ(FloatAt(common, 820), 1.0f / 40.0f);
    EXPECT_EQ(FloatAt(common, 824), 8.0f);
    EXPECT_EQ(FloatAt(common, 828), 7.0f);
    // These setters write bytes and mark the buffer dirty rather than uploading it.
    EXPECT_EQ(D3D11State.commonConstants.dirty, 1);

    Graphics_D3D11_SetAlphaTestFunc(D3D11_COMPARISON_GREATER);
    // Reference 300 is clamped to 255 and stored as 255/255 = 1.0 at byte 20, with the comparison
    // at 32 and the two flags at 52 and 40; these writes also set selectionDirty.
    Graphics_D3D11_SetAlphaTestRef(300);
    Graphics_D3D11_SetBlendVariantFlag(1);
    Graphics_D3D11_SetPixelParamFlag40(1);
    const uint8_t *pixel = D3D11State.pixelConstants.bytes;
    EXPECT_EQ(IntAt(pixel, 32), D3D11_COMPARISON_GREATER);
    EXPECT_EQ(FloatAt(pixel, 20), 1.0f); // clamped to 255
    EXPECT_EQ(FloatAt(pixel, 52), 1.0f);
    EXPECT_EQ(IntAt(pixel, 40), 1);
    EXPECT_EQ(D3D11State.selectionDirty, 1);

    Matrix4x4F texture{};
    // Fills element [r][c] with 4r + c, so every position is recognizable after transposing.
    for (int i = 0; i < 16; ++i) {
        texture.m[i / 4][i % 4] = static_cast<float>(i);
    }
    // Enable 1 stores the matrix transposed at 192: float 1 holds m[1][0] = 4, and float 7 (byte
    // 208 + 12) holds m[3][1] = 13.
    ASSERT_EQ(Graphics_D3D11_SetTextureTransformMatrix(1, texture), 0);
    const uint8_t *tex = D3D11State.textureConstants.bytes;
    EXPECT_EQ(FloatAt(tex, 192 + 4), 4.0f);
    EXPECT_EQ(FloatAt(tex, 208 + 12), 13.0f);
    // Any enable value other than 1 writes the identity instead of the given matrix.
    ASSERT_EQ(Graphics_D3D11_SetTextureTransformMatrix(2, texture), 0); // any other enable: identity
    EXPECT_EQ(FloatAt(tex, 192), 1.0f);
    EXPECT_EQ(FloatAt(tex, 192 + 4), 0.0f);
}

TEST_F(StateObjects, ShaderResourcesBindOnlyTheChangedRange) {
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = desc.Height = 2;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D *texture = nullptr;
    ASSERT_EQ(D3D11Device_CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ID3D11ShaderResourceView *view = nullptr;
    ASSERT_EQ(D3D11Device_CreateShaderResourceView(texture, nullptr, &view), S_OK);
    ID3D11ShaderResourceView *views[4] = {nullptr, view, nullptr, view};
    // Four slots with gaps; slot 3 must hold the view afterwards.
    ASSERT_EQ(Graphics_D3D11_SetShaderResources(0, 4, views), 0);
    EXPECT_EQ(D3D11State.shaderResources[3], view);
    // An identical repeat succeeds; start 120 with count 9 lies past the slot range and returns
    // -1.
    EXPECT_EQ(Graphics_D3D11_SetShaderResources(0, 4, views), 0);
    EXPECT_EQ(Graphics_D3D11_SetShaderResources(120, 9, views), -1);
    ID3D11ShaderResourceView *none[4] = {};
    // Clears the slots before releasing, so no slot still refers to the view or texture once they
    // are gone.
    ASSERT_EQ(Graphics_D3D11_SetShaderResources(0, 4, none), 0);
    D3D11_ReleaseShaderResourceView(view);
    D3D11_ReleaseTexture2D(texture);
}

// A blend row drawn for real: row 1 with keep-destination-alpha blends the
// colour by the source alpha and leaves the target's alpha as it was.
TEST_F(StateObjects, CachedBlendRowDrawsWithKeptDestinationAlpha) {
    // Shaders are handed over as GLSL source text, with the length taken from strlen.
    const char *vs = "in vec4 POSITION0;\nvoid main() { gl_Position = POSITION0; }\n";
    const char *ps = "out vec4 target;\nvoid main() { target = vec4(1.0, 0.0, 0.0, 0.5); }\n";
    ID3D11VertexShader *vertexShader = nullptr;
    ID3D11PixelShader *pixelShader = nullptr;
    ASSERT_EQ(D3D11Device_CreateVertexShader(vs, std::strlen(vs), &vertexShader), S_OK);
    ASSERT_EQ(D3D11Device_CreatePixelShader(ps, std::strlen(ps), &pixelShader), S_OK);
    // One four-float POSITION element at offset 0, matching the 16-byte stride given when the
    // buffer is bound.
    const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0};
    ID3D11InputLayout *layout = nullptr;
    ASSERT_EQ(D3D11Device_CreateInputLayout(&element, 1, vs, std::strlen(vs), &layout), S_OK);
    // The vertices (-1,-1), (-1,3) and (3,-1) form one triangle that covers the whole clip square,
    // so every pixel of the 4x4 target is drawn.
    const float triangle[12] = {-1, -1, 0, 1, -1, 3, 0, 1, 3, -1, 0, 1};
    D3D11_BUFFER_DESC bufferDesc;
    bufferDesc.ByteWidth = sizeof triangle;
    bufferDesc.Usage = D3D11_USAGE_IMMUTABLE;
    bufferDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA data{triangle, 0, 0};
    ID3D11Buffer *buffer = nullptr;
    ASSERT_EQ(D3D11Device_CreateBuffer(&bufferDesc, &data, &buffer), S_OK);
    D3D11_TEXTURE2D_DESC textureDesc;
    textureDesc.Width = textureDesc.Height = 4;
    textureDesc.MipLevels = 1;
    textureDesc.ArraySize = 1;
    textureDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    textureDesc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D *target = nullptr;
    ID3D11RenderTargetView *view = nullptr;
    ASSERT_EQ(D3D11Device_CreateTexture2D(&textureDesc, nullptr, &target), S_OK);
    ASSERT_EQ(D3D11Device_CreateRenderTargetView(target, nullptr, &view), S_OK);
    // Clears to blue with alpha 0.25, the destination alpha the blend row must keep.
    const float clear[4] = {0.0f, 0.0f, 1.0f, 0.25f};
    D3D11DeviceContext_ClearRenderTargetView(view, clear);

    ASSERT_EQ(Graphics_D3D11_SetRenderTarget(target, view, 0), 0);
    ASSERT_EQ(Graphics_D3D11_SetViewportRect(0, 0, 4, 4), 0);
    Graphics_D3D11_SetCullMode(0);
    Graphics_D3D11_SetDepthEnable(0);
    // The three applies come after all setters and before the draw, so the draw uses row 1 with
    // the flag set.
    Graphics_D3D11_SetBlendState(1, 0, 0, 0, 0, 0, 0, 0, 1);
    ASSERT_EQ(Graphics_D3D11_ApplyRasterizerState(), 0);
    ASSERT_EQ(Graphics_D3D11_ApplyDepthStencilState(), 0);
    ASSERT_EQ(Graphics_D3D11_ApplyBlendState(), 0);
    Graphics_D3D11_SetVertexShader(vertexShader, 1);
    Graphics_D3D11_SetPixelShader(pixelShader, 1);
    Graphics_D3D11_SetInputLayout(layout);
    Graphics_D3D11_SetVertexBuffer(buffer, 16);
    Graphics_D3D11_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    D3D11DeviceContext_Draw(3);

    // The render target cannot be mapped, so it is copied into a CPU-readable staging texture.
    D3D11_TEXTURE2D_DESC stagingDesc = textureDesc;
    stagingDesc.BindFlags = 0;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D *staging = nullptr;
    ASSERT_EQ(D3D11Device_CreateTexture2D(&stagingDesc, nullptr, &staging), S_OK);
    D3D11DeviceContext_CopyResource(staging, target);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(D3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // Two row pitches down and four bytes across select the second pixel of row 2, one RGBA byte
    // each.
    const auto *pixel = static_cast<const uint8_t *>(mapped.pData) + mapped.RowPitch * 2 + 4;
    EXPECT_NEAR(pixel[0], 128, 1); // 1.0 x 0.5 + 0 x 0.5
    EXPECT_EQ(pixel[1], 0);
    EXPECT_NEAR(pixel[2], 128, 1); // 0 x 0.5 + 1.0 x 0.5
    EXPECT_NEAR(pixel[3], 64, 1);  // the target's 0.25 kept
    D3D11DeviceContext_Unmap(staging, 0);

    // Unbinds shaders, buffer and target before releasing the objects in reverse order of
    // creation.
    Graphics_D3D11_ResetVertexShader();
    Graphics_D3D11_ResetPixelShader();
    Graphics_D3D11_SetVertexBuffer(nullptr, 0);
    Graphics_D3D11_SetRenderTarget(nullptr, nullptr, 0);
    D3D11_ReleaseTexture2D(staging);
    D3D11_ReleaseRenderTargetView(view);
    D3D11_ReleaseTexture2D(target);
    D3D11_ReleaseBuffer(buffer);
    D3D11_ReleaseInputLayout(layout);
    D3D11_ReleasePixelShader(pixelShader);
    D3D11_ReleaseVertexShader(vertexShader);
}

} // namespace
