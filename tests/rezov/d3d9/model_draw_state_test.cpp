// The Direct3D 9 back end's side of model drawing: the model shader code
// table and its selection by code, the base codes, the draw-state block
// applied to the device, and a lit quad drawn through the model shaders,
// headless on Mesa llvmpipe through the GPU core's Direct3D 9 face.
#include <gtest/gtest.h>

#include <cstring>

#include "d3d9_graphics_fixture.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/light_constants.h"
#include "rezov/d3d9/model_draw_state.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/transforms.h"
#include "support/log_capture.h"

namespace {

// Each test gets a started Direct3D 9 session in graphics_, a log capture whose text is added to
// shader failure messages, and at most one vertex and one index buffer. Members are built in
// declaration order, so log_ exists before the session starts. TearDown runs before any member is
// destroyed, so the buffers are released while the device is still up.
class D3D9ModelDrawState : public ::testing::Test {
protected:
    // A fatal failure in SetUp stops googletest from running the test body, so no test touches the
    // device when the session did not start.
    void SetUp() override { ASSERT_TRUE(graphics_.started()); }

    static IDirect3DDevice9 *Device() { return D3DObjects.d3d9Device; }

    // Both getters start from 0xDEADBEEF, so a call that writes nothing returns a value that no
    // expected state matches.
    static uint32_t RenderState(int state) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(Device()->GetRenderState(state, &value), D3D_OK);
        return value;
    }
    static uint32_t StageState(int stage, int state) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(Device()->GetTextureStageState(static_cast<uint32_t>(stage), state, &value), D3D_OK);
        return value;
    }
    // Only the pointer's identity is used. The reference GetTexture adds is dropped at once, and
    // the stage's own reference keeps the texture alive while the test compares it.
    static IDirect3DResource9 *Texture(int stage) {
        IDirect3DResource9 *texture = nullptr;
        EXPECT_EQ(Device()->GetTexture(static_cast<uint32_t>(stage), &texture), D3D_OK);
        if (texture != nullptr) {
            texture->Release(); // the stage keeps its own reference
        }
        return texture;
    }

    // A graph of one colour and its texture.
    static DxHandleValue FilledGraph(int r, int g, int b) {
        // EXPECT rather than ASSERT: a failed creation is reported and the fill still runs with
        // the bad handle.
        const DxHandleValue graph = CreateDrawableGraph(4, 4, 0);
        EXPECT_GT(graph, 0);
        Graphics_D3D9_FillGraph(GetGraphHandleData(graph), r, g, b, 255);
        return graph;
    }

    // Vertex and index buffers holding the given data; released by the fixture.
    void MakeBuffers(const void *vertices, uint32_t vertexBytes, const uint16_t *indices, uint32_t indexBytes) {
        // ASSERT inside a void helper returns only from the helper. The test body then goes on
        // with whatever buffer pointers are set.
        ASSERT_EQ(D3D9Device_CreateVertexBuffer(vertexBytes, 0, 0, D3DPOOL_MANAGED, &vertices_), D3D_OK);
        ASSERT_EQ(D3D9Device_CreateIndexBuffer(indexBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices_), D3D_OK);
        // The vertex data goes in through the same path the tests use later to rewrite the buffer.
        WriteVertices(vertices, vertexBytes);
        void *data = nullptr;
        ASSERT_EQ(D3D9Buffer_Lock(indices_, 0, 0, &data, 0), D3D_OK);
        std::memcpy(data, indices, indexBytes);
        D3D9Buffer_Unlock(indices_);
    }
    // Copies from offset 0 of the vertex buffer. It needs MakeBuffers first, and bytes must fit
    // the size the buffer was created with.
    void WriteVertices(const void *vertices, uint32_t bytes) {
        void *data = nullptr;
        ASSERT_EQ(D3D9Buffer_Lock(vertices_, 0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertices, bytes);
        D3D9Buffer_Unlock(vertices_);
    }
    void TearDown() override {
        // Unbinds the streams and both shaders through the back end's own calls before the fixture
        // drops its references, so nothing bound still names the released buffers.
        Graphics_D3D9_SetVertexBuffer(nullptr, 0);
        Graphics_D3D9_SetIndexBuffer(nullptr);
        Graphics_D3D9_ResetVertexShader(0);
        Graphics_D3D9_ResetPixelShader(0);
        if (vertices_ != nullptr) {
            vertices_->Release();
        }
        if (indices_ != nullptr) {
            indices_->Release();
        }
    }
    // Identity world, view, projection and texture-coordinate rows.
    static void IdentityTransforms() {
        // The view is written twice, into Transforms.view and into the device. Both stay identity,
        // so anything built from either agrees.
        D3DMATRIX identity{};
        for (int i = 0; i < 4; ++i) {
            identity.m[i][i] = 1.0f;
            for (int j = 0; j < 4; ++j) {
                Transforms.view.f.m[i][j] = i == j ? 1.0f : 0.0f;
            }
        }
        Graphics_D3D9_SetWorldMatrix(identity);
        Graphics_D3D9_SetViewMatrix(identity);
        Graphics_D3D9_SetProjectionMatrix(identity);
        // Two rows written from register 88 on: (1, 0, 0, 0) and (0, 1, 0, 0). They pass the u and
        // v of a coordinate set through unchanged.
        const float rows[8] = {1, 0, 0, 0, 0, 1, 0, 0};
        Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexFloat, 0, 88, rows, 2, 1);
    }
    // Stage 0 holds a white texture; no blending, depth or culling.
    static void PlainWhiteStage() {
        const DxHandleValue white = FilledGraph(255, 255, 255);
        D3D9DrawStateBlock block{};
        block.alphaFunc = -1;
        block.textureFactor = 0xFFFFFFFF;
        block.srcBlend = block.destBlend = block.blendOp = -1;
        block.srcBlendAlpha = block.destBlendAlpha = block.blendOpAlpha = -1;
        block.stageCount = 1;
        // Stage 0 stores the graph handle, and the prepare call resolves it to the graph's
        // texture.
        block.stages[0] = {static_cast<uintptr_t>(white), 0, 0, -1, -1, -1, -1, -1, -1};
        ASSERT_EQ(Graphics_D3D9_PrepareDrawState(&block, 1, 1, 1), 0);
        Graphics_D3D9_SetZEnable(0);
        Graphics_D3D9_SetCullMode(0);
    }
    // Row-major index into a frame read back from the session, kWidth pixels per row.
    static int Index(int x, int y) { return y * d3d9_test::GraphicsOn::kWidth + x; }

    IDirect3DVertexBuffer9 *vertices_ = nullptr;
    IDirect3DIndexBuffer9 *indices_ = nullptr;
    LogCapture log_;
    // The session all tests draw into. The clears it shows are (40, 80, 120), which is 0x285078 in
    // the pixel checks.
    d3d9_test::GraphicsOn graphics_{kGraphicsApiD3D9, false};
};

// Every filled entry of the code table becomes a shader on the face; the
// slots past the documented ranges stay empty.
TEST_F(D3D9ModelDrawState, EveryFilledModelShaderCompiles) {
    // The code table holds 256 vertex entries and then 256 pixel entries, with pixel slot s at 256
    // + s. Only filled entries are compiled; empty ones are skipped.
    ASSERT_EQ(DeviceCaps.programmableShaders, 1);
    for (int slot = 0; slot < 256; ++slot) {
        if (D3D9Shaders.codeTable[slot].code != nullptr) {
            EXPECT_NE(Graphics_D3D9_ModelVertexShader(slot), nullptr) << "vertex slot " << slot << "\n" << log_.Text();
        }
        if (D3D9Shaders.codeTable[256 + slot].code != nullptr) {
            EXPECT_NE(Graphics_D3D9_ModelPixelShader(slot), nullptr) << "pixel slot " << slot << "\n" << log_.Text();
        }
    }
    // The boundaries checked: vertex slot 47 is the last filled one and pixel slot 28 the last
    // filled pixel one. Asking for the empty vertex slot 48 yields no shader.
    EXPECT_NE(D3D9Shaders.codeTable[47].code, nullptr);
    EXPECT_EQ(D3D9Shaders.codeTable[48].code, nullptr);
    EXPECT_NE(D3D9Shaders.codeTable[256 + 28].code, nullptr);
    EXPECT_EQ(D3D9Shaders.codeTable[256 + 29].code, nullptr);
    EXPECT_EQ(Graphics_D3D9_ModelVertexShader(48), nullptr);
}

// Vertex codes are sums of place values, as the cases show. 4761 = 3840 (vertex lit) + 640 (eight
// bones) + 120 (linear fog, 40 × 3) + 160 (normal map) + 1 (specular). 8080 = 7680 (outline) + 320
// (four bones) + 80 (exp2 fog). The 960 place is the reserved digit, so 4800 and 3840 share slot
// 24. Codes from 11520 up, and all negatives, give -1.
TEST_F(D3D9ModelDrawState, CodesDecodeIntoTheirSlots) {
    struct Case {
        int code, slot;
    };
    const Case vertex[] = {
        {0, 0},          // lighting off, rigid, no fog
        {120, 3},        // linear fog
        {680, 9},        // eight bones, exp fog
        {8080, 18},      // outline, four bones, exp2 fog
        {3869, 25},      // vertex lit, combination 14, specular
        {4761, 47},      // vertex lit, eight bones, linear fog, normal map, specular
        {11519, 23},     // the last valid code: outline
        {11520, -1},     // past the range
        {-1, -1},        // negative
        {3840 + 960, 24} // the reserved digit does not change the program
    };
    for (const Case &c : vertex) {
        EXPECT_EQ(Graphics_D3D9_ModelVertexSlot(c.code), c.slot) << c.code;
    }
    // Pixel codes carry a special type at the 230400 place. 942720 = 4 × 230400 + 19200 + 1920
    // drops to slot 0, type 1 is rejected, and 2073600 = 9 × 230400 is past the range. 960 alone
    // (material class 1) is invalid. 19200 + 6 shares slot 5 with 19200.
    const Case pixel[] = {
        {0, 0},             // unlit standard
        {11520, 3},         // unlit, second texture blend type 2
        {960 * 2 + 160, 0}, // unlit toon: the ramps need light
        {19200, 5},         // lit standard
        {26920, 10},        // lit, second blend type 1, specular map
        {21400, 22},        // lit toon, both ramps across, specular map
        {22400, 25},        // lit toon type 2, multiplied sphere
        {19200 + 6, 5},     // the light combination of 10 is not a program of its own
        {942720, 0},        // special type 4 loses its lighting
        {2073599, 0},       // the last valid code: special type 8
        {960, -1},          // material class 1 is unused
        {230400, -1},       // special type 1 does not exist
        {2073600, -1},      // past the range
    };
    for (const Case &c : pixel) {
        EXPECT_EQ(Graphics_D3D9_ModelPixelSlot(c.code), c.slot) << c.code;
    }

    // The arguments run: vertex code, declaration, pixel code, then a fourth code checked against
    // the pixel range. Codes 3869 and 26920 select vertex slot 25 and pixel slot 10 from the table
    // above.
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(3869, 1, 26920, 0), 1) << log_.Text();
    IDirect3DVertexShader9 *litVertex = Graphics_D3D9_ModelVertexShader(25);
    IDirect3DPixelShader9 *litPixel = Graphics_D3D9_ModelPixelShader(10);
    EXPECT_EQ(D3D9Cache.vertexShader, litVertex);
    EXPECT_EQ(D3D9Cache.pixelShader, litPixel);
    EXPECT_EQ(D3D9Cache.declaration, D3D9Decls.model[1]);
    // A model declaration of the same layout with more coordinate sets stays;
    // another layout is replaced.
    Graphics_D3D9_SetModelVertexDeclaration(0, 0, 3);
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(3869, 1, 26920, 0), 1);
    EXPECT_EQ(D3D9Cache.declaration, D3D9Decls.model[3]);
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(3869, 8 + 1, 26920, 0), 1);
    EXPECT_EQ(D3D9Cache.declaration, D3D9Decls.model[9 + 1]);
    // A negative code leaves its stage.
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(0, -1, -1, -1), 1);
    EXPECT_EQ(D3D9Cache.vertexShader, Graphics_D3D9_ModelVertexShader(0));
    EXPECT_EQ(D3D9Cache.pixelShader, litPixel);
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(-1, -1, 0, -1), 1);
    EXPECT_EQ(D3D9Cache.vertexShader, Graphics_D3D9_ModelVertexShader(0));
    EXPECT_EQ(D3D9Cache.pixelShader, Graphics_D3D9_ModelPixelShader(0));
    // Any code out of range answers 0 and binds nothing.
    const int bad[][4] = {{11520, -1, -1, -1},
                          {3869, -1, 2073600, -1},
                          {3869, 24, 19200, -1},
                          {3869, -1, 960, -1},
                          {3869, -1, 19200, 2073600}};
    for (const auto &codes : bad) {
        EXPECT_EQ(Graphics_D3D9_SetupModelShaders(codes[0], codes[1], codes[2], codes[3]), 0) << codes[0];
        EXPECT_EQ(D3D9Cache.vertexShader, Graphics_D3D9_ModelVertexShader(0));
        EXPECT_EQ(D3D9Cache.pixelShader, Graphics_D3D9_ModelPixelShader(0));
    }
}

// Lights are taken as kinds (directional 1, point 2, spot 3) of the first
// three enabled ones, largest first: (3, 2, 1) is combination 14, (1, 1, 0)
// combination 2. Fog adds 40 x its mode; lighting off drops the lights.
TEST_F(D3D9ModelDrawState, BaseCodesFollowLightsFogAndTheLightingSwitch) {
    // Starting with no lights and no fog, with lighting on, the bases are 3840 and 19200. The
    // lights are turned on through their records; creating them is not relied on to enable them.
    DeleteAllLights();
    SetFogEnable(0);
    SetLightingEnabled(1);
    ModelShaderCodes codes = Graphics_D3D9_BaseModelShaderCodes();
    EXPECT_EQ(codes.vertex, 3840);
    EXPECT_EQ(codes.pixel, 19200);
    EXPECT_EQ(codes.declaration, 0);
    EXPECT_EQ(codes.pixel2, 0);

    const int first = CreateDirectionalLight(0.0f, 0.0f, 1.0f);
    const int second = CreateDirectionalLight(1.0f, 0.0f, 0.0f);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    GetLightRecord(first)->enabled = 1;
    GetLightRecord(second)->enabled = 1;
    // Two directional lights give combination 2, which adds 2 × 2 to the vertex code.
    EXPECT_EQ(Graphics_D3D9_BaseModelShaderCodes().vertex, 3840 + 2 * 2);

    // Record kinds use the Direct3D light type numbers (point 1, spot 2, directional 3), not the
    // combination's kind numbers. Directional, spot and point are combination kinds 1, 3 and 2.
    // Sorted largest first, (3, 2, 1) is combination 14, which adds 28.
    GetLightRecord(second)->kind = 2; // spot
    const int point = CreateLight();
    ASSERT_GE(point, 0);
    GetLightRecord(point)->kind = 1;
    GetLightRecord(point)->enabled = 1;
    EXPECT_EQ(Graphics_D3D9_BaseModelShaderCodes().vertex, 3840 + 2 * 14);

    SetFogEnable(1);
    SetFogModeLinear();
    codes = Graphics_D3D9_BaseModelShaderCodes();
    // 3840 + 28 + 120 = 3988. Fog changes only the vertex code.
    EXPECT_EQ(codes.vertex, 3840 + 2 * 14 + 40 * 3);
    EXPECT_EQ(codes.pixel, 19200);

    SetLightingEnabled(0);
    codes = Graphics_D3D9_BaseModelShaderCodes();
    // With lighting off, the light term and the lit bases drop and only the fog's 120 remains. The
    // pixel code falls to unlit 0.
    EXPECT_EQ(codes.vertex, 40 * 3);
    EXPECT_EQ(codes.pixel, 0);
    SetFogEnable(0);
    EXPECT_EQ(Graphics_D3D9_BaseModelShaderCodes().vertex, 0);
}

TEST_F(D3D9ModelDrawState, PrepareDrawStateAppliesTheBlockToTheDevice) {
    const DxHandleValue graph = FilledGraph(255, 0, 0);
    IDirect3DTexture9 *graphTexture = D3D9GraphFirstTexture(GetGraphHandleData(graph));
    ASSERT_NE(graphTexture, nullptr);
    const DxHandleValue other = FilledGraph(0, 255, 0);
    IDirect3DTexture9 *otherTexture = D3D9GraphFirstTexture(GetGraphHandleData(other));
    // Device state is set up front so the block's effects can be seen. A texture on stage 3 should
    // be removed, a coordinate index on stage 1 should survive its -1, and alpha function 4 should
    // survive alphaFunc -1.
    Graphics_D3D9_SetTextureCached(3, otherTexture);
    Graphics_D3D9_SetTextureStageStateCached(1, D3DTSS_TEXCOORDINDEX, 3);
    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHAFUNC, 4);
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(3842, 1, 19200, 0), 1);

    D3D9DrawStateBlock block{};
    block.alphaTestEnable = 1;
    block.alphaRef = 128;
    block.alphaFunc = -1; // keeps the device's function
    block.alphaBlendEnable = 1;
    block.textureFactor = 0x80FF4020;
    block.srcBlend = 5;
    block.destBlend = 6;
    block.blendOp = 1;
    block.srcBlendAlpha = block.destBlendAlpha = block.blendOpAlpha = -1;
    block.stageCount = 2;
    block.stages[0] = {static_cast<uintptr_t>(graph),
                       0,
                       0,
                       D3DTA_TEXTURE,
                       D3DTA_DIFFUSE,
                       D3DTOP_MODULATE,
                       D3DTA_TEXTURE,
                       D3DTA_DIFFUSE,
                       D3DTOP_MODULATE};
    block.stages[1] = {0, -1, 1, -1, -1, -1, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_ADD};
    // Both flags are cleared first, so the 1s checked after the call can come only from the
    // prepare call.
    D3D9Cache.selectionDirty = D3D9Cache.textureChanged = 0;
    ASSERT_EQ(Graphics_D3D9_PrepareDrawState(&block, 0, 1, 0), 0);

    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), 1u);
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 128u);
    EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), 4u);
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0x80FF4020u);
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 5u);
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), 6u);
    EXPECT_EQ(Texture(0), graphTexture) << "the handle resolves to the graph's texture";
    EXPECT_EQ(Texture(1), nullptr);
    EXPECT_EQ(Texture(3), nullptr) << "stages past the block lose their textures";
    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), static_cast<uint32_t>(D3DTOP_MODULATE));
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAARG1), static_cast<uint32_t>(D3DTA_TEXTURE));
    EXPECT_EQ(StageState(0, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(StageState(1, D3DTSS_TEXCOORDINDEX), 3u) << "-1 keeps";
    EXPECT_EQ(StageState(1, D3DTSS_COLOROP), static_cast<uint32_t>(D3DTOP_ADD));
    EXPECT_EQ(StageState(1, D3DTSS_COLORARG2), static_cast<uint32_t>(D3DTA_TFACTOR));
    // The block sends stage 1's result to D3DTA_TEMP (5) where the device can write the temporary
    // register. Otherwise it goes to D3DTA_CURRENT.
    EXPECT_EQ(StageState(1, D3DTSS_RESULTARG),
              Graphics_D3D9_CanWriteTemp() ? 5u : static_cast<uint32_t>(D3DTA_CURRENT));
    EXPECT_EQ(StageState(0, D3DTSS_RESULTARG), static_cast<uint32_t>(D3DTA_CURRENT));
    EXPECT_EQ(StageState(2, D3DTSS_COLOROP), static_cast<uint32_t>(D3DTOP_DISABLE));
    EXPECT_EQ(StageState(2, D3DTSS_ALPHAOP), static_cast<uint32_t>(D3DTOP_DISABLE));
    EXPECT_EQ(D3D9Cache.vertexShader, nullptr) << "a fixed-function draw clears the shaders";
    EXPECT_EQ(D3D9Cache.pixelShader, nullptr);
    EXPECT_EQ(D3D9Cache.selectionDirty, 1);
    EXPECT_EQ(D3D9Cache.textureChanged, 1);
    EXPECT_EQ(D3D9Cache.stateChanged, 1);

    // With the caller's shaders the stage states stay; own shaders stay bound.
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(3842, 1, 19200, 0), 1);
    IDirect3DVertexShader9 *bound = D3D9Cache.vertexShader;
    block.stages[0].colorOp = D3DTOP_SUBTRACT;
    block.stages[0].texture = reinterpret_cast<uintptr_t>(otherTexture);
    block.stageCount = 1;
    ASSERT_EQ(Graphics_D3D9_PrepareDrawState(&block, 1, 0, 1), 0);
    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), static_cast<uint32_t>(D3DTOP_MODULATE));
    EXPECT_EQ(StageState(1, D3DTSS_COLOROP), static_cast<uint32_t>(D3DTOP_ADD));
    EXPECT_EQ(Texture(0), otherTexture) << "without the handle flag the stage holds a texture";
    EXPECT_EQ(D3D9Cache.vertexShader, bound);
    // A null block is refused with -1.
    EXPECT_EQ(Graphics_D3D9_PrepareDrawState(nullptr, 0, 0, 0), -1);
}

TEST_F(D3D9ModelDrawState, VertexColourSourcesSetTheStatesAndRegister43) {
    // Each register is 16 bytes (four floats) in the device mirror, so register 43 starts at byte
    // 688.
    auto reg43 = [] {
        float v[4];
        std::memcpy(v, &D3D9Constants.deviceMirror[kD3D9VertexFloat][43 * 16], 16);
        return std::vector<float>(v, v + 4);
    };
    ASSERT_EQ(Graphics_D3D9_SetUseVertexDiffuseColor(1), 0);
    EXPECT_EQ(RenderState(D3DRS_DIFFUSEMATERIALSOURCE), 1u);
    // Diffuse from the vertex gives D3DMCS_COLOR1 (1) and sets x of register 43. Specular from the
    // vertex gives D3DMCS_COLOR2 (2) and sets y. Turning one off clears only its own component.
    EXPECT_EQ(reg43(), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
    ASSERT_EQ(Graphics_D3D9_SetUseVertexSpecularColor(1), 0);
    EXPECT_EQ(RenderState(D3DRS_SPECULARMATERIALSOURCE), 2u);
    EXPECT_EQ(reg43(), (std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f}));
    ASSERT_EQ(Graphics_D3D9_SetUseVertexDiffuseColor(0), 0);
    EXPECT_EQ(RenderState(D3DRS_DIFFUSEMATERIALSOURCE), 0u);
    EXPECT_EQ(reg43(), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
    // Turned off so later tests do not take specular from the vertex.
    Graphics_D3D9_SetUseVertexSpecularColor(0);
}

// Light blocks are in view space: a new view re-expresses the enabled
// lights, and the ambient register keeps the material's share.
TEST_F(D3D9ModelDrawState, ViewChangeReExpressesTheLightBlocks) {
    auto vc = [](int r) {
        float v[4];
        std::memcpy(v, &D3D9Constants.deviceMirror[kD3D9VertexFloat][r * 16], 16);
        return std::vector<float>(v, v + 4);
    };
    D3DMATRIX view{};
    // Identity view in both Transforms.view and the device, so the first light block is the light
    // as given.
    for (int i = 0; i < 4; ++i) {
        view.m[i][i] = 1.0f;
        for (int j = 0; j < 4; ++j) {
            Transforms.view.f.m[i][j] = i == j ? 1.0f : 0.0f;
        }
    }
    Graphics_D3D9_SetViewMatrix(view);
    D3DLIGHT9 light{};
    light.Type = 1;
    light.Position = {1.0f, 2.0f, 3.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    light.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    D3DMATERIAL9 material{};
    material.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_EQ(Graphics_D3D9_SetMaterial(material), 0);
    ASSERT_EQ(Graphics_D3D9_SetLight(0, light), 0);
    ASSERT_EQ(Graphics_D3D9_EnableLight(0, 1), 0);
    // Register 14 holds the view-space position with w 1. Register 20's w is 1 while the light is
    // enabled.
    EXPECT_EQ(vc(14), (std::vector<float>{1.0f, 2.0f, 3.0f, 1.0f}));
    EXPECT_EQ(vc(20)[3], 1.0f) << "an enabled point light";
    // The view moves the world by (10, 0, 0) and swaps x and z.
    float rows[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {10, 0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            view.m[i][j] = rows[i][j];
            Transforms.view.f.m[i][j] = rows[i][j];
        }
    }
    Graphics_D3D9_SetViewMatrix(view);
    EXPECT_EQ(vc(14), (std::vector<float>{13.0f, 2.0f, 1.0f, 1.0f}));
    EXPECT_EQ(vc(15), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
    // Register 18 is light ambient times material ambient: 0.5 × 0.5 = 0.25 per channel, with w 1.
    EXPECT_EQ(vc(18), (std::vector<float>{0.25f, 0.25f, 0.25f, 1.0f}));
    Graphics_D3D9_EnableLight(0, 0);
    EXPECT_EQ(vc(20)[3], 0.0f) << "a disabled light is not lit";
}

// Four-bone vertices: the bone bytes are register offsets from 94 (three
// per bone), each weighted; the unlit programs give the material colour.
TEST_F(D3D9ModelDrawState, SkinnedQuadFollowsItsBoneRegisters) {
    // The layout must match declaration 9: 12 + 4 + 16 + 12 + 8 + 16 = 68 bytes, which the
    // static_assert holds.
    struct Vertex {
        float position[3];
        uint8_t bones[4];
        float weights[4];
        float normal[3];
        uint32_t diffuse, specular;
        float uv[4];
    };
    static_assert(sizeof(Vertex) == 68);
    const float corners[4][2] = {{-0.25f, -0.25f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}};
    Vertex quad[4];
    for (int i = 0; i < 4; ++i) {
        // Bone byte 3 is an offset from register 94, and 94 + 3 = 97 is bone 1. With weight 1 the
        // quad moves by +0.5.
        quad[i] = {{corners[i][0], corners[i][1], 0.5f}, {3, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, -1}, 0, 0, {0, 0, 1, 1}};
    }
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    MakeBuffers(quad, sizeof quad, indices, sizeof indices);
    IdentityTransforms();
    // Bone 0 (registers 94-96) moves by x - 0.5, bone 1 (97-99) by x + 0.5.
    const float bones[24] = {1, 0, 0, -0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0};
    // Six registers from 94, three rows per bone. The fourth value of each first row is that
    // bone's x move.
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexFloat, 0, 94, bones, 6, 1);
    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 0.0f, 1.0f, 1.0f};
    ASSERT_EQ(Graphics_D3D9_SetMaterial(material), 0);
    Graphics_D3D9_SetUseVertexDiffuseColor(0);
    PlainWhiteStage();
    // Unlit, four bones; declaration 8 x 1 + one coordinate set.
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(320, 9, 0, 0), 1) << log_.Text();
    Graphics_D3D9_SetVertexBuffer(vertices_, sizeof(Vertex));
    Graphics_D3D9_SetIndexBuffer(indices_);
    Graphics_D3D9_BeginScene();
    ASSERT_EQ(D3D9Device_DrawIndexedPrimitive(0, 4, 0, 2), D3D_OK);
    // x in [0.25, 0.75] of clip space: pixels 100-139.
    std::vector<uint32_t> pixels = d3d9_test::GraphicsOn::Read();
    ASSERT_FALSE(pixels.empty());
    // The quad now covers clip x from 0.25 to 0.75, so column 120 is magenta and columns 80 and 40
    // keep the background.
    EXPECT_EQ(pixels[Index(120, 60)], 0xFF00FFu);
    EXPECT_EQ(pixels[Index(80, 60)], 0x285078u);
    EXPECT_EQ(pixels[Index(40, 60)], 0x285078u);

    // Half of bone 0 and half of bone 1 cancel out: the quad sits in the middle.
    SetBackgroundColour(40, 80, 120, 0);
    ClearDrawTarget();
    for (Vertex &v : quad) {
        // Byte 0 stays 3 (bone 1) and byte 1 becomes 0 (bone 0, register 94). 0.5 × (x + 0.5) +
        // 0.5 × (x − 0.5) = x, so the quad returns to the centre.
        v.bones[1] = 0;
        v.weights[0] = v.weights[1] = 0.5f;
    }
    WriteVertices(quad, sizeof quad);
    // Shaders and streams are bound again before this draw, as before every draw in these tests.
    Graphics_D3D9_SetupModelShaders(320, 9, 0, 0);
    Graphics_D3D9_SetVertexBuffer(vertices_, sizeof(Vertex));
    Graphics_D3D9_SetIndexBuffer(indices_);
    Graphics_D3D9_BeginScene();
    ASSERT_EQ(D3D9Device_DrawIndexedPrimitive(0, 4, 0, 2), D3D_OK);
    pixels = d3d9_test::GraphicsOn::Read();
    EXPECT_EQ(pixels[Index(80, 60)], 0xFF00FFu);
    EXPECT_EQ(pixels[Index(120, 60)], 0x285078u);
}

// 48 bytes: position, normal, two packed colours and four coordinates. It is the same layout as
// the lit test's vertex and is drawn with declaration 1.
struct RigidVertex {
    float position[3];
    float normal[3];
    uint32_t diffuse, specular;
    float uv[4];
};

// A rigid quad over clip-space x and y in [-0.25, 0.25] with a normal.
void RigidQuad(RigidVertex quad[4], float nx, float ny, float nz) {
    const float corners[4][2] = {{-0.25f, -0.25f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}};
    for (int i = 0; i < 4; ++i) {
        // Every corner has the same coordinates (0, 0, 1, 1) and white diffuse, so a one-colour
        // texture gives the same texel across the quad.
        quad[i] = {{corners[i][0], corners[i][1], 0.5f}, {nx, ny, nz}, 0xFFFFFFFF, 0, {0, 0, 1, 1}};
    }
}

// The outline program pushes the vertex out along its normal by register
// 42's x and draws the material diffuse.
TEST_F(D3D9ModelDrawState, OutlineMovesAlongTheNormalByTheWidth) {
    RigidVertex quad[4];
    RigidQuad(quad, 1.0f, 0.0f, 0.0f);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    MakeBuffers(quad, sizeof quad, indices, sizeof indices);
    IdentityTransforms();
    const float width[4] = {0.5f, 0.0f, 0.0f, 0.0f};
    // Register 42's x is the outline width, 0.5.
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexFloat, 0, 42, width, 1, 1);
    D3DMATERIAL9 material{};
    material.Diffuse = {0.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(Graphics_D3D9_SetMaterial(material), 0);
    Graphics_D3D9_SetUseVertexDiffuseColor(0);
    PlainWhiteStage();
    // Outline code 7680. With normal (1, 0, 0) the quad shifts from [-0.25, 0.25] to [0.25, 0.75],
    // so column 120 is cyan and the centre keeps the background.
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(7680, 1, 0, 0), 1) << log_.Text();
    Graphics_D3D9_SetVertexBuffer(vertices_, sizeof(RigidVertex));
    Graphics_D3D9_SetIndexBuffer(indices_);
    Graphics_D3D9_BeginScene();
    ASSERT_EQ(D3D9Device_DrawIndexedPrimitive(0, 4, 0, 2), D3D_OK);
    const std::vector<uint32_t> pixels = d3d9_test::GraphicsOn::Read();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[Index(120, 60)], 0x00FFFFu);
    EXPECT_EQ(pixels[Index(80, 60)], 0x285078u);
}

// The second texture on stage 7 adds to the diffuse texel (blend type 1,
// digit 2); the premultiplied switch of pixel register 22 scales by the
// factor's alpha.
TEST_F(D3D9ModelDrawState, SecondTextureAddsAndPremultipliedOutputScales) {
    RigidVertex quad[4];
    RigidQuad(quad, 0.0f, 0.0f, -1.0f);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    MakeBuffers(quad, sizeof quad, indices, sizeof indices);
    IdentityTransforms();
    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(Graphics_D3D9_SetMaterial(material), 0);
    Graphics_D3D9_SetUseVertexDiffuseColor(0);
    PlainWhiteStage();
    const DxHandleValue blue = FilledGraph(0, 0, 255);
    // The blue graph is bound straight to stage 7, outside the draw-state block.
    Graphics_D3D9_SetTextureCached(7, D3D9GraphFirstTexture(GetGraphHandleData(blue)));
    // Pixel code 3840 × 2 is the second-texture digit 2 (blend type 1), with an unlit vertex
    // program.
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(0, 1, 3840 * 2, 0), 1) << log_.Text();
    Graphics_D3D9_SetVertexBuffer(vertices_, sizeof(RigidVertex));
    Graphics_D3D9_SetIndexBuffer(indices_);
    Graphics_D3D9_BeginScene();
    ASSERT_EQ(D3D9Device_DrawIndexedPrimitive(0, 4, 0, 2), D3D_OK);
    std::vector<uint32_t> pixels = d3d9_test::GraphicsOn::Read();
    ASSERT_FALSE(pixels.empty());
    const uint32_t added = pixels[Index(80, 60)];
    // White texel times material (0.5, 0, 0) plus blue (0, 0, 1) gives about (128, 0, 255).
    EXPECT_NEAR(static_cast<int>(added >> 16), 128, 1);
    EXPECT_EQ(added & 0xFFFF, 0x00FFu);

    // Register 22's x is the premultiplied switch. With texture factor alpha 0x80 the output is
    // halved: red 128 becomes 64 and blue 255 becomes 128.
    const float premultiplied[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9PixelFloat, 0, 22, premultiplied, 1, 1);
    Graphics_D3D9_SetRenderStateCached(D3DRS_TEXTUREFACTOR, 0x80FFFFFF);
    Graphics_D3D9_SetupModelShaders(0, 1, 3840 * 2, 0);
    Graphics_D3D9_SetVertexBuffer(vertices_, sizeof(RigidVertex));
    Graphics_D3D9_SetIndexBuffer(indices_);
    Graphics_D3D9_SetTextureCached(7, D3D9GraphFirstTexture(GetGraphHandleData(blue)));
    Graphics_D3D9_BeginScene();
    ASSERT_EQ(D3D9Device_DrawIndexedPrimitive(0, 4, 0, 2), D3D_OK);
    pixels = d3d9_test::GraphicsOn::Read();
    const uint32_t scaled = pixels[Index(80, 60)];
    EXPECT_NEAR(static_cast<int>(scaled >> 16), 64, 1);
    EXPECT_NEAR(static_cast<int>(scaled & 0xFF), 128, 1);
    // Reset to zero so later draws are not scaled.
    const float off[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9PixelFloat, 0, 22, off, 1, 1);
}

// Linear fog from vertex register 10 towards the fog colour of pixel
// register 8: view depth 0.5 between start 0 and end 1 keeps half.
TEST_F(D3D9ModelDrawState, LinearFogMixesTowardsTheFogColour) {
    RigidVertex quad[4];
    RigidQuad(quad, 0.0f, 0.0f, -1.0f);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    MakeBuffers(quad, sizeof quad, indices, sizeof indices);
    IdentityTransforms();
    // With start 0 and end 1, view depth 0.5 is halfway, which keeps half the colour.
    ASSERT_EQ(Graphics_D3D9_SetFogStartEnd(0.0f, 1.0f), 0);
    ASSERT_EQ(Graphics_D3D9_SetFogColor(), 0);
    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(Graphics_D3D9_SetMaterial(material), 0);
    Graphics_D3D9_SetUseVertexDiffuseColor(0);
    PlainWhiteStage();
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(40 * 3, 1, 0, 0), 1) << log_.Text();
    Graphics_D3D9_SetVertexBuffer(vertices_, sizeof(RigidVertex));
    Graphics_D3D9_SetIndexBuffer(indices_);
    Graphics_D3D9_BeginScene();
    ASSERT_EQ(D3D9Device_DrawIndexedPrimitive(0, 4, 0, 2), D3D_OK);
    const std::vector<uint32_t> pixels = d3d9_test::GraphicsOn::Read();
    ASSERT_FALSE(pixels.empty());
    const uint32_t fogged = pixels[Index(80, 60)];
    // Red material (255, 0, 0) at half fog gives green and blue near 128. The expected bytes imply
    // a white fog colour: 0.5 × 0 + 0.5 × 255 ≈ 128, and red stays 0.5 × 255 + 0.5 × 255 = 255.
    EXPECT_EQ(fogged >> 16, 0xFFu);
    EXPECT_NEAR(static_cast<int>(fogged >> 8 & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>(fogged & 0xFF), 128, 1);
}

// Lit toon: the diffuse ramp on stage 3 takes the place of the lit diffuse
// (material white, ramp (128, 255, 64), no ambient).
TEST_F(D3D9ModelDrawState, ToonTakesItsColourFromTheRampOnStageThree) {
    RigidVertex quad[4];
    RigidQuad(quad, 0.0f, 0.0f, -1.0f);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    MakeBuffers(quad, sizeof quad, indices, sizeof indices);
    IdentityTransforms();
    D3DLIGHT9 light{};
    light.Type = 3;
    light.Diffuse = {0.3f, 0.3f, 0.3f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(Graphics_D3D9_SetLight(0, light), 0);
    ASSERT_EQ(Graphics_D3D9_EnableLight(0, 1), 0);
    // Global ambient is zeroed so only the ramp decides the colour.
    D3D9Lights.ambient[0] = D3D9Lights.ambient[1] = D3D9Lights.ambient[2] = 0.0f;
    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(Graphics_D3D9_SetMaterial(material), 0);
    Graphics_D3D9_SetUseVertexDiffuseColor(0);
    PlainWhiteStage();
    const DxHandleValue ramp = FilledGraph(128, 255, 64);
    Graphics_D3D9_SetTextureCached(3, D3D9GraphFirstTexture(GetGraphHandleData(ramp)));
    // Vertex 3842 is lit with combination 1 (one directional light). Pixel 19200 + 960 × 2 is lit
    // toon, which is pixel slot 15.
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(3840 + 2, 1, 19200 + 960 * 2, 0), 1) << log_.Text();
    EXPECT_EQ(D3D9Cache.pixelShader, Graphics_D3D9_ModelPixelShader(15));
    Graphics_D3D9_SetVertexBuffer(vertices_, sizeof(RigidVertex));
    Graphics_D3D9_SetIndexBuffer(indices_);
    Graphics_D3D9_BeginScene();
    ASSERT_EQ(D3D9Device_DrawIndexedPrimitive(0, 4, 0, 2), D3D_OK);
    const std::vector<uint32_t> pixels = d3d9_test::GraphicsOn::Read();
    ASSERT_FALSE(pixels.empty());
    const uint32_t toon = pixels[Index(80, 60)];
    // The result equals the ramp's (128, 255, 64), although the light's diffuse is only 0.3.
    EXPECT_NEAR(static_cast<int>(toon >> 16), 128, 1);
    EXPECT_EQ(toon & 0xFFFF, 0xFF40u);
    Graphics_D3D9_EnableLight(0, 0);
}

// A quad facing a directional light, drawn from a vertex buffer through the
// model declaration and the vertex-lit shaders. Light diffuse (1, .5, .25),
// light ambient .2, material diffuse .8, material ambient .5, global ambient
// .1: .8 x (1, .5, .25) + .5 x .2 + .5 x .1 = (.95, .55, .35).
TEST_F(D3D9ModelDrawState, LitQuadMatchesTheHandComputedColour) {
    struct Vertex {
        float position[3];
        float normal[3];
        uint32_t diffuse, specular;
        float uv[4];
    };
    // Stride 48: 12 + 12 + 8 + 16. The static_assert keeps it equal to the size passed to
    // SetVertexBuffer.
    static_assert(sizeof(Vertex) == 48);
    const Vertex quad[4] = {{{-0.5f, -0.5f, 0.5f}, {0, 0, -1}, 0xFF00FF00, 0, {0, 0, 1, 1}},
                            {{0.5f, -0.5f, 0.5f}, {0, 0, -1}, 0xFF00FF00, 0, {1, 0, 1, 1}},
                            {{-0.5f, 0.5f, 0.5f}, {0, 0, -1}, 0xFF00FF00, 0, {0, 1, 1, 1}},
                            {{0.5f, 0.5f, 0.5f}, {0, 0, -1}, 0xFF00FF00, 0, {1, 1, 1, 1}}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    MakeBuffers(quad, sizeof quad, indices, sizeof indices);
    IdentityTransforms();
    D3DLIGHT9 light{};
    light.Type = 3;
    light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    light.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    // Lights 0 to 3 are turned off first so lights left by earlier tests do not add to the sum.
    for (int i = 0; i < 4; ++i) {
        Graphics_D3D9_EnableLight(i, 0);
    }
    ASSERT_EQ(Graphics_D3D9_SetLight(0, light), 0);
    ASSERT_EQ(Graphics_D3D9_EnableLight(0, 1), 0);
    // Global ambient 0.1 times material ambient 0.5 gives the 0.05 term of the sum.
    D3D9Lights.ambient[0] = D3D9Lights.ambient[1] = D3D9Lights.ambient[2] = 0.1f;
    D3DMATERIAL9 material{};
    material.Diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    material.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_EQ(Graphics_D3D9_SetMaterial(material), 0);
    Graphics_D3D9_SetUseVertexDiffuseColor(0);
    Graphics_D3D9_SetUseVertexSpecularColor(0);

    PlainWhiteStage();
    ASSERT_EQ(Graphics_D3D9_SetupModelShaders(3840 + 2 * 1, 1, 19200, 0), 1) << log_.Text();
    Graphics_D3D9_SetVertexBuffer(vertices_, sizeof(Vertex));
    Graphics_D3D9_SetIndexBuffer(indices_);
    Graphics_D3D9_BeginScene();
    ASSERT_EQ(D3D9Device_DrawIndexedPrimitive(0, 4, 0, 2), D3D_OK);

    // Each channel may be off by 2, which allows rounding on the way to 8-bit pixels.
    auto near = [](uint32_t pixel, int r, int g, int b) {
        const int pr = static_cast<int>(pixel >> 16 & 0xFF), pg = static_cast<int>(pixel >> 8 & 0xFF),
                  pb = static_cast<int>(pixel & 0xFF);
        return std::abs(pr - r) <= 2 && std::abs(pg - g) <= 2 && std::abs(pb - b) <= 2;
    };
    const int centre =
        d3d9_test::GraphicsOn::kHeight / 2 * d3d9_test::GraphicsOn::kWidth + d3d9_test::GraphicsOn::kWidth / 2;
    std::vector<uint32_t> pixels = d3d9_test::GraphicsOn::Read();
    ASSERT_FALSE(pixels.empty());
    // (.95, .55, .35) × 255 ≈ (242, 140, 89).
    EXPECT_TRUE(near(pixels[centre], 242, 140, 89)) << std::hex << pixels[centre];
    EXPECT_EQ(pixels[0], 0x285078u) << "outside the quad the background stays";

    // The vertex colour as the diffuse source: .502 x (1, .5, .25) + .15.
    Graphics_D3D9_SetUseVertexDiffuseColor(1);
    Vertex grey[4];
    std::memcpy(grey, quad, sizeof quad);
    for (Vertex &v : grey) {
        v.diffuse = 0xFF808080;
    }
    WriteVertices(grey, sizeof grey);
    Graphics_D3D9_SetupModelShaders(3840 + 2 * 1, 1, 19200, 0);
    Graphics_D3D9_SetVertexBuffer(vertices_, sizeof(Vertex));
    Graphics_D3D9_SetIndexBuffer(indices_);
    ASSERT_EQ(D3D9Device_DrawIndexedPrimitive(0, 4, 0, 2), D3D_OK);
    pixels = d3d9_test::GraphicsOn::Read();
    EXPECT_TRUE(near(pixels[centre], 166, 102, 70)) << std::hex << pixels[centre];

    // Every pixel program links with the lit vertex program and draws.
    for (int slot = 0; slot < 256; ++slot) {
        if (D3D9Shaders.codeTable[256 + slot].code == nullptr) {
            continue;
        }
        Graphics_D3D9_SetPixelShader(Graphics_D3D9_ModelPixelShader(slot), 1);
        EXPECT_EQ(D3D9Device_DrawIndexedPrimitive(0, 4, 0, 2), D3D_OK) << slot;
    }
    // Vertex diffuse and light 0 are turned off so later tests start from material colour and no
    // lights.
    Graphics_D3D9_SetUseVertexDiffuseColor(0);
    Graphics_D3D9_EnableLight(0, 0);
}

} // namespace
