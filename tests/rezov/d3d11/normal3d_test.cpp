#include "back_end_fixture.h"

namespace {

using Normal3D = BackEndFixture;

TEST_F(Normal3D, StandardSetUnpacksAndItsShadersCompile) {
    // Initialize returns 1 once the standard set is unpacked into D3D11Shaders.normal3D, which the
    // loop below reads and the Terminate call at the end releases.
    ASSERT_EQ(Graphics_D3D11_ShaderCode_Normal3D_Initialize(), 1);
    int offset = 0;
    int made = 0;
    // The entries lie group after group in one flat array, so offset holds the start of the
    // current group and grows by that group's size after each inner loop.
    for (int group = 0; group < 8; ++group) {
        for (int index = 0; index < kNormal3DGroupSizes[group]; ++index) {
            const D3D11ShaderCode &code = D3D11Shaders.normal3D[offset + index];
            // The large per-pixel group is sampled; every other shader is made.
            if (code.code == nullptr || (group == 1 && index % 97 != 0)) {
                continue;
            }
            // Groups 0, 2, 3 and 4 hold vertex shaders and the rest pixel shaders, which matches
            // the per-group split in the count comment below.
            const bool vertex = group == 0 || group == 2 || group == 3 || group == 4;
            HRESULT result = E_FAIL;
            if (vertex) {
                ID3D11VertexShader *shader = nullptr;
                result = D3D11Device_CreateVertexShader(code.code, static_cast<size_t>(code.size), &shader);
                // Only whether creation succeeds is under test, so each shader is released as soon
                // as it is made.
                D3D11_ReleaseVertexShader(shader);
            } else {
                ID3D11PixelShader *shader = nullptr;
                result = D3D11Device_CreatePixelShader(code.code, static_cast<size_t>(code.size), &shader);
                D3D11_ReleasePixelShader(shader);
            }
            EXPECT_EQ(result, S_OK) << "group " << group << " entry " << index;
            // made counts attempts, not successes; a failed creation is already reported by the
            // EXPECT above.
            ++made;
        }
        offset += kNormal3DGroupSizes[group];
    }
    // Every entry has code: per-pixel vertex 8 + sampled per-pixel pixel 25 (every 97th of 2352)
    // + shadow-map draw vertex 2 + unlit vertex 4 + per-vertex vertex 160 + shadow-map draw pixel 2
    // + unlit pixel 14 + per-vertex pixel 280.
    EXPECT_EQ(made, 8 + 25 + 2 + 4 + 160 + 2 + 14 + 280);
}

// Position, normal, two packed colours and two texture coordinates, the vertex bound below with
// input layout 5.
struct LitVertex {
    float position[3];
    float normal[3];
    uint32_t colour0, colour1;
    float tex0[2], tex1[2];
};

// A directional light straight onto a triangle lights it with the vertex
// colour as the material; three lights of kinds (3, 3, 1) use the per-vertex set.
TEST_F(Normal3D, LightingChoosesItsShadersAndLightsTheDraw) {
    // A 4 x 4 target; pixel 5 is row 1, column 1, well inside the drawn triangle.
    ID3D11Texture2D *target = Texture(4, 4);
    UseTarget(target, TargetView(target), 4, 4);
    std::vector<uint32_t> white(4, 0xFFFFFFFFu);
    // A white texture in slot 0 keeps the sampled texel from changing the lit vertex colour.
    ID3D11ShaderResourceView *texture = ResourceView(Texture(2, 2, white.data()));
    Graphics_D3D11_SetShaderResources(0, 1, &texture);
    // With identity world, view and projection, the vertex positions are already clip-space
    // coordinates.
    Matrix4x4F identity{};
    for (int i = 0; i < 4; ++i) {
        identity.m[i][i] = 1.0f;
    }
    Graphics_D3D11_SetWorldMatrix(identity);
    Graphics_D3D11_SetViewMatrix(identity);
    Graphics_D3D11_SetProjectionMatrix(identity);
    Graphics_D3D11_SetTextureTransformMatrix(2, identity);
    Graphics_D3D11_SetUseVertexDiffuseColor(1);
    D3D11Light light{};
    // A directional light shining along +z meets the normal (0, 0, -1) head on, so the diffuse
    // term is full and the pixel comes out as the vertex colour.
    light.type = 3;
    light.diffuse[0] = light.diffuse[1] = light.diffuse[2] = light.diffuse[3] = 1.0f;
    light.direction[2] = 1.0f;
    ASSERT_EQ(Graphics_D3D11_SetLight(0, light), 0);
    ASSERT_EQ(Graphics_D3D11_EnableLight(0, 1), 0);
    Graphics_D3D11_SetLightingEnable(1);
    Graphics_D3D11_SetBlendState(0, 0, 0, 0, 0, 0, 0, 0, 0);
    Graphics_D3D11_SetAlphaTestRef(-1);
    // Setup picks the shader pair from the enabled lights and records it in D3D11State; it must
    // run again whenever the light set changes.
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1) << log_.Text();
    EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.perVertexVertexShaders[D3D11Shaders.lightIndex3[3 * 16]]);

    const uint32_t colour = 0xFF8040FFu; // r 0x80, g 0x40, b 0xFF
    // The triangle (-1,-1), (-1,3), (3,-1) contains the whole square from -1 to 1, so every pixel
    // of the target is drawn.
    const LitVertex vertices[3] = {{{-1, -1, 0.5f}, {0, 0, -1}, colour, 0, {0, 0}, {0, 0}},
                                   {{-1, 3, 0.5f}, {0, 0, -1}, colour, 0, {0, 0}, {0, 0}},
                                   {{3, -1, 0.5f}, {0, 0, -1}, colour, 0, {0, 0}, {0, 0}}};
    D3D11_BUFFER_DESC desc;
    desc.ByteWidth = sizeof vertices;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA data{vertices, 0, 0};
    ID3D11Buffer *buffer = nullptr;
    ASSERT_EQ(D3D11Device_CreateBuffer(&desc, &data, &buffer), S_OK);
    Graphics_D3D11_SetInputLayout(D3D11Draw.layouts[5]);
    Graphics_D3D11_SetVertexBuffer(buffer, sizeof(LitVertex));
    Graphics_D3D11_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Applying states sends the chosen shaders, buffer, layout and topology to the context; the
    // draw uses whatever was applied last.
    Graphics_D3D11_ApplyDeviceStates();
    D3D11DeviceContext_Draw(3);
    const uint32_t lit = ReadBack(target)[5];
    // Full white diffuse times the vertex colour 0x8040FF gives 0x80, 0x40 and 0xFF, within 1 for
    // rounding.
    EXPECT_NEAR(static_cast<int>((lit >> 16) & 0xFF), 0x80, 1);
    EXPECT_NEAR(static_cast<int>((lit >> 8) & 0xFF), 0x40, 1);
    EXPECT_NEAR(static_cast<int>(lit & 0xFF), 0xFF, 1);

    // Turned away from the light: only the (zero) ambient remains.
    light.direction[2] = -1.0f;
    Graphics_D3D11_SetLight(0, light);
    Graphics_D3D11_ApplyDeviceStates();
    D3D11DeviceContext_Draw(3);
    EXPECT_EQ(ReadBack(target)[5] & 0xFFFFFFu, 0u);

    // Kinds directional, directional, point: the per-vertex set with N3 of (3, 3, 1) and R3 of (2, 2, 1).
    light.type = 3;
    Graphics_D3D11_SetLight(1, light);
    Graphics_D3D11_EnableLight(1, 1);
    light.type = 1;
    light.range = 10.0f;
    light.attenuation0 = 1.0f;
    Graphics_D3D11_SetLight(2, light);
    Graphics_D3D11_EnableLight(2, 1);
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    // The two-directional-plus-point mix picks per-vertex vertex entry 17 and pixel entry 14 * 8;
    // the draw after it only has to link and run.
    EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.perVertexVertexShaders[17]);
    EXPECT_EQ(D3D11State.pixelShader, D3D11Shaders.perVertexPixelShaders[14 * 8]);
    Graphics_D3D11_ApplyDeviceStates();
    D3D11DeviceContext_Draw(3); // the chosen pair links and draws

    // A fourth light takes the per-pixel set.
    Graphics_D3D11_SetLight(3, light);
    Graphics_D3D11_EnableLight(3, 1);
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.perPixelVertexShaders[0]);
    Graphics_D3D11_ApplyDeviceStates();
    D3D11DeviceContext_Draw(3);

    // The buffer is unbound before release so the tracked state holds no pointer to a freed
    // buffer.
    Graphics_D3D11_SetVertexBuffer(nullptr, 0);
    D3D11_ReleaseBuffer(buffer);
    Graphics_D3D11_ShaderCode_Normal3D_Terminate();
}

} // namespace

namespace {

using Normal3DShadow = BackEndFixture;

// A full-target triangle in clip space at depth z (identity transforms), facing the light.
std::vector<LitVertex> Cover(float z, float bottom = -1.0f) {
    const uint32_t colour = 0xFF8040FFu; // r 0x80, g 0x40, b 0xFF
    // With bottom 0 the band spans clip y 0 to 1, the top half; on a 4 x 4 target that is rows 0
    // and 1, texels 0 to 7.
    if (bottom >= 0.0f) {
        // A band from clip y = bottom to the top edge, two triangles.
        return {{{-1, bottom, z}, {0, 0, -1}, colour, 0, {0, 0}, {0, 0}},
                {{-1, 1, z}, {0, 0, -1}, colour, 0, {0, 0}, {0, 0}},
                {{1, 1, z}, {0, 0, -1}, colour, 0, {0, 0}, {0, 0}},
                {{-1, bottom, z}, {0, 0, -1}, colour, 0, {0, 0}, {0, 0}},
                {{1, 1, z}, {0, 0, -1}, colour, 0, {0, 0}, {0, 0}},
                {{1, bottom, z}, {0, 0, -1}, colour, 0, {0, 0}, {0, 0}}};
    }
    // The default bottom of -1 gives the oversized triangle that the clip square cuts to the full
    // target.
    return {{{-1, -1, z}, {0, 0, -1}, colour, 0, {0, 0}, {0, 0}},
            {{-1, 3, z}, {0, 0, -1}, colour, 0, {0, 0}, {0, 0}},
            {{3, -1, z}, {0, 0, -1}, colour, 0, {0, 0}, {0, 0}}};
}

// Each call makes its own immutable buffer, applies states, draws, then unbinds and releases the
// buffer; a failed creation returns before drawing.
void DrawLit(const std::vector<LitVertex> &vertices) {
    D3D11_BUFFER_DESC desc;
    desc.ByteWidth = static_cast<uint32_t>(vertices.size() * sizeof(LitVertex));
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA data{vertices.data(), 0, 0};
    ID3D11Buffer *buffer = nullptr;
    ASSERT_EQ(D3D11Device_CreateBuffer(&desc, &data, &buffer), S_OK);
    Graphics_D3D11_SetInputLayout(D3D11Draw.layouts[5]);
    Graphics_D3D11_SetVertexBuffer(buffer, sizeof(LitVertex));
    Graphics_D3D11_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Graphics_D3D11_ApplyDeviceStates();
    D3D11DeviceContext_Draw(static_cast<uint32_t>(vertices.size()));
    Graphics_D3D11_SetVertexBuffer(nullptr, 0);
    D3D11_ReleaseBuffer(buffer);
}

// The shadow-map draw writes the light-space depth of an occluder over the
// top half of the map; a lit draw behind it is dark exactly where the map
// holds the occluder and its light uses the map, in both lighting sets.
TEST_F(Normal3DShadow, MapDrawWritesDepthAndShadowsTheLightsThatUseIt) {
    Matrix4x4F identity{};
    for (int i = 0; i < 4; ++i) {
        identity.m[i][i] = 1.0f;
    }
    Graphics_D3D11_SetWorldMatrix(identity);
    Graphics_D3D11_SetViewMatrix(identity);
    Graphics_D3D11_SetProjectionMatrix(identity);
    Graphics_D3D11_SetTextureTransformMatrix(2, identity);
    Graphics_D3D11_SetUseVertexDiffuseColor(1);
    std::vector<uint32_t> white(4, 0xFFFFFFFFu);
    ID3D11ShaderResourceView *texture = ResourceView(Texture(2, 2, white.data()));
    Graphics_D3D11_SetShaderResources(0, 1, &texture);
    D3D11Light light{};
    light.type = 3;
    light.diffuse[0] = light.diffuse[1] = light.diffuse[2] = light.diffuse[3] = 1.0f;
    light.direction[2] = 1.0f;
    ASSERT_EQ(Graphics_D3D11_SetLight(0, light), 0);
    ASSERT_EQ(Graphics_D3D11_EnableLight(0, 1), 0);
    Graphics_D3D11_SetLightingEnable(1);
    Graphics_D3D11_SetBlendState(0, 0, 0, 0, 0, 0, 0, 0, 0);
    Graphics_D3D11_SetAlphaTestRef(-1);

    // The map: one float channel, cleared to the far depth.
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = 4;
    desc.Height = 4;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R32_FLOAT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D *map = nullptr;
    ASSERT_EQ(D3D11Device_CreateTexture2D(&desc, nullptr, &map), S_OK);
    textures_.push_back(map);
    ID3D11RenderTargetView *mapTarget = TargetView(map);
    ID3D11ShaderResourceView *mapResource = ResourceView(map);
    UseTarget(map, mapTarget, 4, 4);
    const float far[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Clearing to 1.0 makes every texel the occluder misses read as far, so nothing there is
    // shadowed.
    D3D11DeviceContext_ClearRenderTargetView(mapTarget, far);
    // While this flag is set, Setup picks the shadow-map pair; it is cleared right after the pass
    // so later Setups choose the lighting sets again.
    D3D11Shaders.shadowMapDraw = 1;
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1) << log_.Text();
    EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.shadowVertexShaders[0]);
    EXPECT_EQ(D3D11State.pixelShader, D3D11Shaders.shadowPixelShaders[0]);
    DrawLit(Cover(0.25f, 0.0f));
    D3D11Shaders.shadowMapDraw = 0;
    const std::vector<uint32_t> depths = ReadBack(map);
    // The top eight texels hold the occluder's 0.25, and the bottom eight keep the cleared 1.0.
    for (int i = 0; i < 16; ++i) {
        float depth = 0.0f;
        std::memcpy(&depth, &depths[static_cast<size_t>(i)], 4);
        EXPECT_FLOAT_EQ(depth, i < 8 ? 0.25f : 1.0f) << "texel " << i;
    }

    // The lit draw behind the occluder, the map in slot 8 with slot 0's
    // light-space matrix the identity.
    ID3D11Texture2D *target = Texture(4, 4);
    UseTarget(target, TargetView(target), 4, 4);
    Graphics_D3D11_SetShaderResources(8, 1, &mapResource);
    Graphics_D3D11_SetSamplerAddressUVW(D3D11_TEXTURE_ADDRESS_CLAMP, 8);
    Graphics_D3D11_SetSamplerFilter(0, 8);
    // The identity in the texture constants makes light space equal clip space, so each pixel
    // looks up the map texel at its own position; dirty forces the upload.
    std::memcpy(D3D11State.textureConstants.bytes, &identity, sizeof identity);
    D3D11State.textureConstants.dirty = 1;
    DrawSettings.shadowMaps[0] = 1;
    D3D11ConstantBuffer *params = D3D11ConstantBuffers.buffers[kConstantExtra];
    struct Case {
        int perPixel;
        float use; // light 0 uses the map
        float z;   // the lit draw's depth
        bool topDark;
    };
    // At depth 0.5 with the map in use, the top half is behind the 0.25 occluder and goes dark;
    // with use 0 or at depth 0.1, in front of it, every pixel is lit.
    for (const Case c : {Case{0, 1.0f, 0.5f, true}, Case{0, 0.0f, 0.5f, false}, Case{0, 1.0f, 0.1f, false},
                         Case{1, 1.0f, 0.5f, true}, Case{1, 0.0f, 0.5f, false}}) {
        const float slot0[8] = {0.002f, 0.0f, c.use, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
        // The whole extra buffer is zeroed so only the first eight floats, the slot-0 parameters
        // with use third, are set; dirty makes the next apply upload it.
        std::memset(params->copy, 0, params->size);
        std::memcpy(params->copy, slot0, sizeof slot0);
        *params->dirty = 1;
        D3DObjects.standardShaderSwitch = c.perPixel;
        ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1) << log_.Text();
        if (c.perPixel != 0) {
            EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.perPixelVertexShaders[4]);
        } else {
            // With the map in use, the per-vertex choice lies 80 entries past the one-light entry
            // picked without shadows.
            EXPECT_EQ(D3D11State.vertexShader,
                      D3D11Shaders.perVertexVertexShaders[D3D11Shaders.lightIndex3[3 * 16] + 80]);
        }
        const float black[4] = {0, 0, 0, 0};
        // Each case starts from black, so a zero pixel can only come from the shadowed draw.
        D3D11DeviceContext_ClearRenderTargetView(D3D11State.targets[0].view, black);
        DrawLit(Cover(c.z));
        const std::vector<uint32_t> pixels = ReadBack(target);
        for (int i = 0; i < 16; ++i) {
            const uint32_t rgb = pixels[static_cast<size_t>(i)] & 0xFFFFFFu;
            if (c.topDark && i < 8) {
                EXPECT_EQ(rgb, 0u) << "pixel " << i << " per-pixel " << c.perPixel;
            } else {
                // Lit pixels keep the vertex colour's red 0x80 and blue 0xFF within 1; green is
                // not checked.
                EXPECT_NEAR(static_cast<int>((rgb >> 16) & 0xFF), 0x80, 1)
                    << "pixel " << i << " per-pixel " << c.perPixel;
                EXPECT_NEAR(static_cast<int>(rgb & 0xFF), 0xFF, 1) << "pixel " << i << " per-pixel " << c.perPixel;
            }
        }
    }
    // These globals outlive the test, so the shader switch, the shadow-map flag and slot 8 are
    // reset before the shader set is released.
    D3DObjects.standardShaderSwitch = 0;
    DrawSettings.shadowMaps[0] = 0;
    ID3D11ShaderResourceView *none = nullptr;
    Graphics_D3D11_SetShaderResources(8, 1, &none);
    Graphics_D3D11_ShaderCode_Normal3D_Terminate();
}

} // namespace
