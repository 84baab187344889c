#include "back_end_fixture.h"

namespace {

using Normal3D = BackEndFixture;

TEST_F(Normal3D, StandardSetUnpacksAndItsShadersCompile) {
    ASSERT_EQ(Graphics_D3D11_ShaderCode_Normal3D_Initialize(), 1);
    int offset = 0;
    int made = 0;
    for (int group = 0; group < 8; ++group) {
        for (int index = 0; index < kNormal3DGroupSizes[group]; ++index) {
            const D3D11ShaderCode &code = D3D11Shaders.normal3D[offset + index];
            // The large per-pixel group is sampled; every other shader is made.
            if (code.code == nullptr || (group == 1 && index % 97 != 0)) {
                continue;
            }
            const bool vertex = group == 0 || group == 2 || group == 3 || group == 4;
            HRESULT result = E_FAIL;
            if (vertex) {
                ID3D11VertexShader *shader = nullptr;
                result = D3D11Device_CreateVertexShader(code.code, static_cast<size_t>(code.size), &shader);
                D3D11_ReleaseVertexShader(shader);
            } else {
                ID3D11PixelShader *shader = nullptr;
                result = D3D11Device_CreatePixelShader(code.code, static_cast<size_t>(code.size), &shader);
                D3D11_ReleasePixelShader(shader);
            }
            EXPECT_EQ(result, S_OK) << "group " << group << " entry " << index;
            ++made;
        }
        offset += kNormal3DGroupSizes[group];
    }
    // Made: per-pixel vertex 4 (no shadow) + sampled per-pixel pixel 13 (of the 1176 without shadow)
    // + unlit vertex 4 + per-vertex vertex 80 + unlit pixel 14 + per-vertex pixel 140.
    EXPECT_EQ(made, 4 + 13 + 4 + 80 + 14 + 140);
}

struct LitVertex {
    float position[3];
    float normal[3];
    uint32_t colour0, colour1;
    float tex0[2], tex1[2];
};

// A directional light straight onto a triangle lights it with the vertex
// colour as the material; three lights of kinds (3, 3, 1) use the per-vertex set.
TEST_F(Normal3D, LightingChoosesItsShadersAndLightsTheDraw) {
    ID3D11Texture2D *target = Texture(4, 4);
    UseTarget(target, TargetView(target), 4, 4);
    std::vector<uint32_t> white(4, 0xFFFFFFFFu);
    ID3D11ShaderResourceView *texture = ResourceView(Texture(2, 2, white.data()));
    Graphics_D3D11_SetShaderResources(0, 1, &texture);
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
    light.type = 3;
    light.diffuse[0] = light.diffuse[1] = light.diffuse[2] = light.diffuse[3] = 1.0f;
    light.direction[2] = 1.0f;
    ASSERT_EQ(Graphics_D3D11_SetLight(0, light), 0);
    ASSERT_EQ(Graphics_D3D11_EnableLight(0, 1), 0);
    Graphics_D3D11_SetLightingEnable(1);
    Graphics_D3D11_SetBlendState(0, 0, 0, 0, 0, 0, 0, 0, 0);
    Graphics_D3D11_SetAlphaTestRef(-1);
    ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1) << log_.Text();
    EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.perVertexVertexShaders[D3D11Shaders.lightIndex3[3 * 16]]);

    const uint32_t colour = 0xFF8040FFu; // r 0x80, g 0x40, b 0xFF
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
    Graphics_D3D11_ApplyDeviceStates();
    D3D11DeviceContext_Draw(3);
    const uint32_t lit = ReadBack(target)[5];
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

    Graphics_D3D11_SetVertexBuffer(nullptr, 0);
    D3D11_ReleaseBuffer(buffer);
    Graphics_D3D11_ShaderCode_Normal3D_Terminate();
}

} // namespace
