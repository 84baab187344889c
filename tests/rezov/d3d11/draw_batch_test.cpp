#include <algorithm>
#include <cmath>

#include "back_end_fixture.h"
#include "rezov/base/system_flags.h"
#include "rezov/d3d11/blend_table.h"
#include "tools/shader_pack/base_shaders.h"

namespace {

using BackEnd = BackEndFixture;

// Shaders over the back end's blocks that read every member.
std::string VertexShaderReadingEveryMember() {
    std::string text = base_shaders::Common("vs") + base_shaders::PadBlocks(base_shaders::kTransformBlock);
    text += R"(in vec4 POSITION0;
void main() {
    float s = float(lights[1].type) + lights[1].position.x + lights[0].rangeSquared + lights[5].spotScale +
              lights[2].attenuation.x + materialDiffuse.x + globalAmbient.x + materialPower +
              float(colourSource2) + float(fogMode) + fogEndScale + fogE + fogColour.x + float(fog2Mode) + fog2A +
              fog2First + fog2Colour.x + viewportMatrix[0].x + projectionMatrix[0].x + viewRows[0].x +
              worldRows[0].x + modelParam.x + useVertexDiffuse + specularEnable + textureRow0.x + textureRow1.x;
    gl_Position = POSITION0 + vec4(s);
}
)";
    return text;
}

std::string PixelShaderReadingEveryMember() {
    std::string text = base_shaders::PadBlocks(base_shaders::kPixelBlock);
    text += R"(out vec4 target;
void main() {
    target = factorColour + vec4(modelSwitch + alphaRef + float(alphaCompare + switch36 + switch40) + variant48 +
                                 variant56 + switch60);
}
)";
    return text;
}

TEST_F(BackEnd, StartLogsEachObjectGroupAndLaysOutTheWholeBaseSet) {
    const std::string text = log_.Text();
    for (const char *line : {"各種シェーダー用定数バッファの作成.... 成功\n", "シェーダーコード関係の初期化.... 成功\n",
                             "各種 ID3D11InputLayout の作成.... 成功\n", "標準描画用の頂点バッファの作成.... 成功\n",
                             "画像の単純転送処理の初期化... 成功\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    for (const D3D11ShaderCode &entry : D3D11Shaders.base) {
        EXPECT_NE(entry.code, nullptr);
        EXPECT_GT(entry.size, 0);
    }
    for (ID3D11PixelShader *shader : D3D11Shaders.texturePixelShaders) {
        EXPECT_NE(shader, nullptr);
    }
    EXPECT_NE(D3D11Shaders.copyPixelShader, nullptr);
    EXPECT_EQ(D3D11ConstantBuffers.count, kConstantBufferCount);
}

TEST(ShaderCodeLayout, WalksGroupsAndLeavesEmptyEntriesEmpty) {
    // Sizes 3, 0, 2 in groups of 2 and 1, then the codes.
    const uint8_t block[] = {3, 0, 0, 0, 2, 0, 'a', 'b', 'c', 'd', 'e'};
    const int groups[2] = {2, 1};
    D3D11ShaderCode entries[3];
    ASSERT_EQ(Graphics_D3D11_LayoutShaderCode(block, sizeof block, groups, 2, entries), block + sizeof block);
    EXPECT_EQ(entries[0].size, 3);
    EXPECT_EQ(std::string(static_cast<const char *>(entries[0].code), 3), "abc");
    EXPECT_EQ(entries[1].code, nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(entries[2].code), 2), "de");
    // A size running past the block is refused.
    const uint8_t damaged[] = {9, 0, 'a'};
    const int one[1] = {1};
    EXPECT_EQ(Graphics_D3D11_LayoutShaderCode(damaged, sizeof damaged, one, 1, entries), nullptr);
}

TEST_F(BackEnd, LightCombinationNumbersFollowTheNestedLoops) {
    // (0,0,0,0,0,0) is first; the six-light, three-light and reduced sets have 84, 20 and 10 entries.
    EXPECT_EQ(D3D11Shaders.lightIndex6[0], 0);
    int sixLights = 0;
    for (int16_t number : D3D11Shaders.lightIndex6) {
        sixLights += number >= 0 ? 1 : 0;
    }
    EXPECT_EQ(sixLights, 84);
    // (3, 3, 1): after the 10 combinations that start below 3, (3,0,0) .. (3,3,0) take 10-16.
    EXPECT_EQ(D3D11Shaders.lightIndex3[3 * 16 + 3 * 4 + 1], 17);
    EXPECT_EQ(D3D11Shaders.lightIndexReduced3[2 * 9 + 2 * 3 + 1], 8);  // (2, 2, 1)
    EXPECT_EQ(D3D11Shaders.lightKindsReduced3[9][0], 3);               // the directional representative
}

TEST_F(BackEnd, ConstantBlockMembersSitAtTheirByteOffsets) {
    struct Member {
        const char *name;
        int offset;
    };
    const Member vertexMembers[] = {
        {"lights[1].type", 112},      {"lights[1].position", 128},   {"lights[0].rangeSquared", 28},
        {"lights[5].spotScale", 636}, {"lights[2].attenuation", 320}, {"materialDiffuse", 672},
        {"globalAmbient", 704},       {"materialPower", 720},        {"colourSource2", 732},
        {"fogMode", 736},             {"fogEndScale", 752},          {"fogE", 768},
        {"fogColour", 784},           {"fog2Mode", 800},             {"fog2A", 816},
        {"fog2First", 828},           {"fog2Colour", 848},           {"viewportMatrix", 0},
        {"projectionMatrix", 64},     {"viewRows[0]", 128},             {"worldRows[0]", 176},
        {"modelParam", 224},          {"useVertexDiffuse", 240},     {"specularEnable", 248},
        {"textureRow0", 192},         {"textureRow1", 208},
    };
    ID3D11VertexShader *vs = nullptr;
    ID3D11PixelShader *ps = nullptr;
    const std::string vsText = VertexShaderReadingEveryMember();
    const std::string psText = PixelShaderReadingEveryMember();
    ASSERT_EQ(D3D11Device_CreateVertexShader(vsText.c_str(), vsText.size(), &vs), S_OK) << log_.Text();
    ASSERT_EQ(D3D11Device_CreatePixelShader(psText.c_str(), psText.size(), &ps), S_OK) << log_.Text();
    for (const Member &member : vertexMembers) {
        EXPECT_EQ(GpuUniformOffset(vs, ps, member.name), member.offset) << member.name;
    }
    const Member pixelMembers[] = {{"factorColour", 0}, {"modelSwitch", 16}, {"alphaRef", 20},
                                   {"alphaCompare", 32}, {"switch36", 36},   {"switch40", 40},
                                   {"variant48", 48},    {"variant56", 56},  {"switch60", 60}};
    for (const Member &member : pixelMembers) {
        EXPECT_EQ(GpuUniformOffset(vs, ps, member.name), member.offset) << member.name;
    }
    D3D11_ReleasePixelShader(ps);
    D3D11_ReleaseVertexShader(vs);
}

} // namespace
