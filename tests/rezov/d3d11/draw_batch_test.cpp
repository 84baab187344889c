/*
 * Tests the Direct3D 11 back end's drawing path through a fixture that starts the back end, keeps
 * its log text and offers helpers to make textures, views and targets, queue quads and read pixels
 * back. The tests cover the shader code layout, the light combination tables, constant block
 * offsets, constant and general buffers, batching and flush rules, and blend results checked
 * against factors worked out here. They also cover StretchRect, brightness colours, shader and
 * alpha-test selection, user vertex draws, model input layouts, draw-state derivation and a flush
 * started from a loader thread. Most tests share global state (D3D11Draw, D3D11State,
 * DrawSettings, GraphicsScreen.drawCallCount), so each sets its target and shaders before it
 * queues anything. The usual order is: set the target, set the draw texture, apply the draw
 * shaders, queue quads, flush, then read back.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "back_end_fixture.h"
#include "rezov/base/async_load.h"
#include "rezov/base/system_flags.h"
#include "rezov/base/thread.h"
#include "rezov/d3d11/blend_table.h"
#include "rezov/graphics/transforms.h"
#include "tools/shader_pack/base_shaders.h"

namespace {

using BackEnd = BackEndFixture;

// Shaders over the back end's blocks that read every member.
std::string VertexShaderReadingEveryMember() {
    // The body below adds one component of every block member into the position, so the compiler
    // keeps each uniform and its offset can be queried.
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
    // Unlike the vertex shader, this text gets no common prologue, only the padded pixel block.
    std::string text = base_shaders::PadBlocks(base_shaders::kPixelBlock);
    text += R"(out vec4 target;
void main() {
    target = factorColour + vec4(modelSwitch + alphaRef + float(alphaCompare + switch36 + switch40) + variant48 +
                                 variant56 + switch60);
}
)";
    return text;
}

// Start-up must log success for five object groups and fill every base shader entry, texture pixel
// shader, the copy shader and the standard constant buffer count.
TEST_F(BackEnd, StartLogsEachObjectGroupAndLaysOutTheWholeBaseSet) {
    const std::string text = log_.Text();
    for (const char *line : {"各種シェーダー用定数バッファの作成.... 成功\n", "シェーダーコード関係の初期化.... 成功\n",
                             "各種 ID3D11InputLayout の作成.... 成功\n", "標準描画用の頂点バッファの作成.... 成功\n",
                             "画像の単純転送処理の初期化... 成功\n"}) {
        // Streaming the expected line names the missing group when a check fails.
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
    // Later tests compare against this count to show that failed or deleted buffers leave no extra
    // entries.
    EXPECT_EQ(D3D11ConstantBuffers.count, kConstantBufferCount);
}

// The block starts with one two-byte little-endian size per entry (3, 0, 2), and the codes follow
// back to back with no gaps.
TEST(ShaderCodeLayout, WalksGroupsAndLeavesEmptyEntriesEmpty) {
    // Sizes 3, 0, 2 in groups of 2 and 1, then the codes.
    const uint8_t block[] = {3, 0, 0, 0, 2, 0, 'a', 'b', 'c', 'd', 'e'};
    const int groups[2] = {2, 1};
    D3D11ShaderCode entries[3];
    // The result points just past the last code byte: 6 size bytes plus 3 + 2 code bytes, so it
    // lands at the end of the 11-byte block.
    ASSERT_EQ(Graphics_D3D11_LayoutShaderCode(block, sizeof block, groups, 2, entries), block + sizeof block);
    EXPECT_EQ(entries[0].size, 3);
    EXPECT_EQ(std::string(static_cast<const char *>(entries[0].code), 3), "abc");
    // A zero size gives a null code rather than a pointer into the block.
    EXPECT_EQ(entries[1].code, nullptr);
    // Entry 2 starts right after entry 0's "abc", because entry 1 took no bytes.
    EXPECT_EQ(std::string(static_cast<const char *>(entries[2].code), 2), "de");
    // A size running past the block is refused.
    const uint8_t damaged[] = {9, 0, 'a'};
    const int one[1] = {1};
    // The size says 9 but only one code byte follows the two size bytes, so the layout fails and
    // returns null.
    EXPECT_EQ(Graphics_D3D11_LayoutShaderCode(damaged, sizeof damaged, one, 1, entries), nullptr);
}

TEST_F(BackEnd, LightCombinationNumbersFollowTheNestedLoops) {
    // (0,0,0,0,0,0) is first; the six-light, three-light and reduced sets have 84, 20 and 10 entries.
    EXPECT_EQ(D3D11Shaders.lightIndex6[0], 0);
    int sixLights = 0;
    // Slots that hold no combination are negative, so counting the non-negative ones gives the
    // number of combinations.
    for (int16_t number : D3D11Shaders.lightIndex6) {
        sixLights += number >= 0 ? 1 : 0;
    }
    EXPECT_EQ(sixLights, 84);
    // (3, 3, 1): after the 10 combinations that start below 3, (3,0,0) .. (3,3,0) take 10-16.
    EXPECT_EQ(D3D11Shaders.lightIndex3[3 * 16 + 3 * 4 + 1], 17);
    // In the reduced table the strides are 9, 3 and 1. The combinations starting below 2 are
    // (0,0,0), (1,0,0), (1,1,0) and (1,1,1), numbered 0-3. After them come (2,0,0)=4, (2,1,0)=5,
    // (2,1,1)=6, (2,2,0)=7 and (2,2,1)=8, at slot 18 + 6 + 1 = 25.
    EXPECT_EQ(D3D11Shaders.lightIndexReduced3[2 * 9 + 2 * 3 + 1], 8); // (2, 2, 1)
    EXPECT_EQ(D3D11Shaders.lightKindsReduced3[9][0], 3);              // the directional representative
}

TEST_F(BackEnd, ConstantBlockMembersSitAtTheirByteOffsets) {
    struct Member {
        const char *name;
        int offset;
    };
    // Offsets are within each member's own block, which is why lights[1].position and viewRows[0]
    // both read 128. The lights repeat every 112 bytes: lights[1] starts at 112 with its type, and
    // its position sits 16 bytes in. lights[2] starts at 224, so attenuation is 96 bytes in at
    // 320. lights[5] starts at 560, so spotScale is 76 bytes in at 636.
    const Member vertexMembers[] = {
        {"lights[1].type", 112},
        {"lights[1].position", 128},
        {"lights[0].rangeSquared", 28},
        {"lights[5].spotScale", 636},
        {"lights[2].attenuation", 320},
        {"materialDiffuse", 672},
        {"globalAmbient", 704},
        {"materialPower", 720},
        {"colourSource2", 732},
        {"fogMode", 736},
        {"fogEndScale", 752},
        {"fogE", 768},
        {"fogColour", 784},
        {"fog2Mode", 800},
        {"fog2A", 816},
        {"fog2First", 828},
        {"fog2Colour", 848},
        {"viewportMatrix", 0},
        {"projectionMatrix", 64},
        {"viewRows[0]", 128},
        {"worldRows[0]", 176},
        {"modelParam", 224},
        {"useVertexDiffuse", 240},
        {"specularEnable", 248},
        {"textureRow0", 192},
        {"textureRow1", 208},
    };
    ID3D11VertexShader *vs = nullptr;
    ID3D11PixelShader *ps = nullptr;
    const std::string vsText = VertexShaderReadingEveryMember();
    const std::string psText = PixelShaderReadingEveryMember();
    // The log text is attached so a compile error shows why creation failed.
    ASSERT_EQ(D3D11Device_CreateVertexShader(vsText.c_str(), vsText.size(), &vs), S_OK) << log_.Text();
    ASSERT_EQ(D3D11Device_CreatePixelShader(psText.c_str(), psText.size(), &ps), S_OK) << log_.Text();
    for (const Member &member : vertexMembers) {
        // GpuUniformOffset looks the name up across both shaders, so one helper serves the vertex
        // and pixel lists.
        EXPECT_EQ(GpuUniformOffset(vs, ps, member.name), member.offset) << member.name;
    }
    // factorColour fills the first 16 bytes, and the scalars after it each take 4 bytes.
    const Member pixelMembers[] = {{"factorColour", 0},  {"modelSwitch", 16}, {"alphaRef", 20},
                                   {"alphaCompare", 32}, {"switch36", 36},    {"switch40", 40},
                                   {"variant48", 48},    {"variant56", 56},   {"switch60", 60}};
    for (const Member &member : pixelMembers) {
        EXPECT_EQ(GpuUniformOffset(vs, ps, member.name), member.offset) << member.name;
    }
    D3D11_ReleasePixelShader(ps);
    D3D11_ReleaseVertexShader(vs);
}

TEST_F(BackEnd, ConstantBufferSizeMustBeAMultipleOfSixteen) {
    // 100 is not a multiple of 16, so creation stops before any buffer is made and logs the size
    // rule.
    EXPECT_EQ(Graphics_D3D11_CreateConstantBuffer(100, nullptr), nullptr);
    EXPECT_NE(log_.Text().find("定数バッファのサイズは１６の倍数である必要があります\n"), std::string::npos);
    // Size 0 passes the check and fails at the buffer.
    EXPECT_EQ(Graphics_D3D11_CreateConstantBuffer(0, nullptr), nullptr);
    EXPECT_NE(log_.Text().find("定数バッファ用の ID3D11Buffer の作成に失敗しました\n"), std::string::npos);
    // Neither failed creation leaves an entry behind.
    EXPECT_EQ(D3D11ConstantBuffers.count, kConstantBufferCount);

    // Deleting a bound buffer clears the cached binding only, so the next bind is not skipped.
    D3D11ConstantBuffer *own = Graphics_D3D11_CreateConstantBuffer(32, nullptr);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(Graphics_D3D11_BindPSConstantBuffer(5, own), 0);
    // The binding cache for slot 5 now holds the new buffer's device buffer.
    EXPECT_EQ(D3D11State.psConstantBuffers[5], own->buffer);
    ASSERT_EQ(Graphics_D3D11_DeleteConstantBuffer(own), 0);
    EXPECT_EQ(D3D11State.psConstantBuffers[5], nullptr);
    // Deleting removes the buffer's entry, so the count is back to the base set.
    EXPECT_EQ(D3D11ConstantBuffers.count, kConstantBufferCount);
}

TEST_F(BackEnd, GeneralBuffersGrowWithHeadroomAndNeverShrink) {
    ASSERT_EQ(Graphics_D3D11_ReserveGeneralVertexBuffer(1), 0);
    // A request of 1 already gets a 16400 buffer, so small draws do not reallocate.
    EXPECT_EQ(D3D11Draw.generalVertexSize, 16400u);
    ID3D11Buffer *first = D3D11Draw.generalVertexBuffer;
    ASSERT_EQ(Graphics_D3D11_ReserveGeneralVertexBuffer(16400), 0);
    // A request equal to the current size keeps the same buffer.
    EXPECT_EQ(D3D11Draw.generalVertexBuffer, first);
    ASSERT_EQ(Graphics_D3D11_ReserveGeneralVertexBuffer(16401), 0);
    // One more than the size replaces the buffer, and the size steps to 32800.
    EXPECT_EQ(D3D11Draw.generalVertexSize, 32800u);
    ASSERT_EQ(Graphics_D3D11_ReserveGeneralIndexBuffer(10, DXGI_FORMAT_R16_UINT), 0);
    EXPECT_EQ(D3D11Draw.generalIndexSize16, 16400u);
    // The 16-bit index size is tracked apart from the 32-bit one, so reserving 16-bit indices
    // leaves the 32-bit size at 0.
    EXPECT_EQ(D3D11Draw.generalIndexSize32, 0u);
}

TEST_F(BackEnd, FlushDrawsOnceForAStateAndDropsSkippedOrEndingBatches) {
    ID3D11Texture2D *target = Texture(16, 16);
    UseTarget(target, TargetView(target), 16, 16);
    Graphics_D3D11_ApplyDrawShaders();
    // An empty flush draws nothing but stores the vertex type and re-maps.
    D3D11Draw.batch.mapped = nullptr;
    D3D11DeviceContext_Unmap(D3D11Draw.standardVertexBuffer, 0);
    ASSERT_EQ(Graphics_D3D11_FlushVertexBuffer(0, 0), 0);
    EXPECT_EQ(GraphicsScreen.drawCallCount, 0);
    EXPECT_NE(D3D11Draw.batch.mapped, nullptr);
    // After the re-map the write cursor is back at the start of the mapping.
    EXPECT_EQ(D3D11Draw.batch.cursor, D3D11Draw.batch.mapped);

    ASSERT_TRUE(QueueQuad(0, 0, 4, 4, 0xFFFF0000u, false));
    D3D11Draw.batch.skip = 1;
    // With skip set, the flush still empties the batch, so the queued quad is dropped rather than
    // kept for a later draw.
    ASSERT_EQ(Graphics_D3D11_FlushVertexBuffer(-1, 0), 0);
    EXPECT_EQ(GraphicsScreen.drawCallCount, 0);
    EXPECT_EQ(D3D11Draw.batch.count, 0);
    D3D11Draw.batch.skip = 0;

    ASSERT_TRUE(QueueQuad(0, 0, 4, 4, 0xFFFF0000u, false));
    SetLibraryEndFlag();
    ASSERT_EQ(Graphics_D3D11_FlushVertexBuffer(-1, 0), 0);
    // The end flag is cleared straight away so that later flushes in this test draw again.
    ClearLibraryEndFlag();
    EXPECT_EQ(GraphicsScreen.drawCallCount, 0);
    // The pixel is still zero, so the quad dropped at the end flag never reached the target.
    EXPECT_EQ(ReadBack(target)[0], 0u);

    ASSERT_TRUE(QueueQuad(0, 0, 4, 4, 0xFFFF0000u, false));
    ASSERT_EQ(Graphics_D3D11_FlushVertexBuffer(-1, 0), 0);
    EXPECT_EQ(GraphicsScreen.drawCallCount, 1);
    // The quad's ARGB colour reads back unchanged from the top-left pixel.
    EXPECT_EQ(ReadBack(target)[0], 0xFFFF0000u);
}

TEST_F(BackEnd, QuadsOfOneTextureShareOneDrawAndATextureChangeFlushes) {
    ID3D11Texture2D *target = Texture(64, 64);
    UseTarget(target, TargetView(target), 64, 64);
    std::vector<uint32_t> white(32 * 32, 0xFFFFFFFFu);
    ID3D11ShaderResourceView *first = ResourceView(Texture(32, 32, white.data()));
    ID3D11ShaderResourceView *second = ResourceView(Texture(32, 32, white.data()));
    DrawSettings.blendMode = 1;
    ASSERT_EQ(Graphics_D3D11_SetDrawTexture(first, nullptr), 0);
    Graphics_D3D11_SetupDrawState(static_cast<int>(kDrawFlagTextured | kDrawFlagImage));
    for (int i = 0; i < 100; ++i) {
        // Positions change but the texture and state do not, so nothing forces a flush between
        // quads and all 100 share one draw.
        ASSERT_TRUE(QueueQuad(static_cast<float>(i % 10), static_cast<float>(i / 10), 32, 32, 0xFFFFFFFFu, true));
    }
    Graphics_D3D11_FlushVertexBuffer(-1, 0);
    EXPECT_EQ(GraphicsScreen.drawCallCount, 1);

    ASSERT_TRUE(QueueQuad(0, 0, 32, 32, 0xFFFFFFFFu, true));
    ASSERT_EQ(Graphics_D3D11_SetDrawTexture(second, nullptr), 0); // flushes the first texture's quad
    Graphics_D3D11_SetupDrawState(static_cast<int>(kDrawFlagTextured | kDrawFlagImage));
    ASSERT_TRUE(QueueQuad(0, 0, 32, 32, 0xFFFFFFFFu, true));
    Graphics_D3D11_FlushVertexBuffer(-1, 0);
    // There are three draws: the earlier single flush, the flush forced by the texture change, and
    // the final flush.
    EXPECT_EQ(GraphicsScreen.drawCallCount, 3);

    // A request that can never fit is refused; a full batch is drawn before it overflows.
    EXPECT_EQ(Graphics_D3D11_ReserveBatchVertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 2340), nullptr);
    GraphicsScreen.drawCallCount = 0;
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(QueueQuad(0, 0, 1, 1, 0xFFFFFFFFu, true));
        ASSERT_LT(D3D11Draw.batch.count, 2340);
    }
    Graphics_D3D11_FlushVertexBuffer(-1, 0);
    // With six vertices per quad in a triangle list, 389 quads make 2334 vertices. A 390th would
    // reach 2340, so the batch is drawn there and the remaining 11 quads make the second draw.
    EXPECT_EQ(GraphicsScreen.drawCallCount, 2); // 389 quads fit below the 2340-vertex limit
}

// Source colour after the row's pixel-shader variant.
void ApplyVariant(int variant, float c[4]) {
    for (int i = 0; i < 3; ++i) {
        if (variant == 1) {
            c[i] = 1.0f + (c[i] - 1.0f) * c[3];
        } else if (variant == 2) {
            c[i] = 1.0f - c[i];
        } else if (variant == 4) {
            c[i] *= c[3];
        } else if (variant == 5) {
            c[i] = (1.0f - c[i]) * c[3];
        }
    }
}

// Maps a blend factor to its value for one channel, with a = 3 as the alpha index. Factors this
// model does not handle return -1000.
float Factor(int factor, const float s[4], const float d[4], int channel) {
    const int a = 3;
    switch (factor) {
    case D3D11_BLEND_ZERO:
        return 0.0f;
    case D3D11_BLEND_ONE:
        return 1.0f;
    case D3D11_BLEND_SRC_COLOR:
        return s[channel];
    case D3D11_BLEND_INV_SRC_COLOR:
        return 1.0f - s[channel];
    case D3D11_BLEND_SRC_ALPHA:
        return s[a];
    case D3D11_BLEND_INV_SRC_ALPHA:
        return 1.0f - s[a];
    case D3D11_BLEND_DEST_ALPHA:
        return d[a];
    case D3D11_BLEND_INV_DEST_ALPHA:
        return 1.0f - d[a];
    case D3D11_BLEND_DEST_COLOR:
        return d[channel];
    case D3D11_BLEND_INV_DEST_COLOR:
        return 1.0f - d[channel];
    default:
        return -1000.0f;
    }
}

// Any operation other than add, subtract, reverse subtract or min is treated as max.
float Combine(int operation, float source, float dest) {
    switch (operation) {
    case D3D11_BLEND_OP_ADD:
        return source + dest;
    case D3D11_BLEND_OP_SUBTRACT:
        return source - dest;
    case D3D11_BLEND_OP_REV_SUBTRACT:
        return dest - source;
    case D3D11_BLEND_OP_MIN:
        return std::min(source, dest);
    default:
        return std::max(source, dest);
    }
}

// Every blend mode drawn as a 2x2 quad of a known colour over a known target,
// against the value worked out from its row's factors.
TEST_F(BackEnd, EveryBlendRowGivesTheColourItsFactorsMake) {
    ID3D11Texture2D *target = Texture(2, 2);
    ID3D11RenderTargetView *view = TargetView(target);
    UseTarget(target, view, 2, 2);
    const uint32_t source = 0x99B04020u; // a 0x99, r 0xB0, g 0x40, b 0x20
    // The destination is in r, g, b, a order, the same order as s below.
    const float destination[4] = {0x30 / 255.0f, 0x80 / 255.0f, 0xE0 / 255.0f, 0x66 / 255.0f};
    for (int mode = 0; mode < kBlendTableRows; ++mode) {
        const float clear[4] = {destination[0], destination[1], destination[2], destination[3]};
        // The target is cleared before each mode, so every row blends over the same destination.
        D3D11DeviceContext_ClearRenderTargetView_ASync(view, clear, 0);
        Graphics_D3D11_SetBlendSettings(mode, DrawSettings.customBlend, 0, 0);
        Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
        ASSERT_EQ(Graphics_D3D11_ApplyDrawShaders(), 0);
        ASSERT_TRUE(QueueQuad(0, 0, 2, 2, source, false));
        ASSERT_EQ(Graphics_D3D11_FlushVertexBuffer(-1, 0), 0);
        // Pixel 3 is the bottom-right of the 2x2 target, fully inside the quad.
        const uint32_t got = ReadBack(target)[3];

        // Mode 3 is checked against row 16, the row the selection test shows mode 3 picks on a
        // one-texture draw.
        const int row = mode == 3 ? 16 : mode;
        const D3D11BlendRow &entry = D3D11BlendTable[row];
        // For a row with SRC_ALPHA, INV_SRC_ALPHA and ADD, red works out as 0.690 * 0.6 + 0.188 *
        // 0.4 = 0.489, which is 125 of 255.
        float s[4] = {0xB0 / 255.0f, 0x40 / 255.0f, 0x20 / 255.0f, 0x99 / 255.0f};
        ApplyVariant(entry.pixelShaderVariant, s);
        float expected[4];
        // Mode 32 blends by the custom values, which are all zero: blending off.
        const bool blend = mode != 32 && entry.target.BlendEnable != 0;
        for (int c = 0; c < 4; ++c) {
            if (!blend) {
                expected[c] = s[c];
                continue;
            }
            const bool alpha = c == 3;
            const float sf = Factor(alpha ? entry.target.SrcBlendAlpha : entry.target.SrcBlend, s, destination, c);
            const float df = Factor(alpha ? entry.target.DestBlendAlpha : entry.target.DestBlend, s, destination, c);
            expected[c] =
                Combine(alpha ? entry.target.BlendOpAlpha : entry.target.BlendOp, s[c] * sf, destination[c] * df);
        }
        // These shifts move r, g, b and a out of the ARGB value that was read back.
        const int shifts[4] = {16, 8, 0, 24};
        for (int c = 0; c < 4; ++c) {
            // Expected values are clamped and rounded, and one step of tolerance covers the GPU's
            // own rounding.
            const int want = static_cast<int>(std::lround(std::clamp(expected[c], 0.0f, 1.0f) * 255.0f));
            const int have = static_cast<int>((got >> shifts[c]) & 0xFF);
            EXPECT_NEAR(have, want, 1) << "mode " << mode << " channel " << c;
        }
    }
}

TEST_F(BackEnd, StretchRectCopiesARectangleExactlyWithThePointSampler) {
    std::vector<uint32_t> pixels(64 * 32);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // A fixed formula gives each pixel an opaque value that depends on its index, so a pixel
        // copied from the wrong place shows up as a mismatch.
        pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    }
    ID3D11Texture2D *source = Texture(64, 32, pixels.data());
    ID3D11ShaderResourceView *sourceView = ResourceView(source);
    ID3D11Texture2D *dest = Texture(64, 64);
    ID3D11RenderTargetView *destView = TargetView(dest);
    const float clear[4] = {0, 0, 0, 0};
    D3D11DeviceContext_ClearRenderTargetView(destView, clear);
    const FaceRect from{5, 3, 42, 22};
    // Both rectangles are 37 by 19, so the copy is one to one and point sampling must reproduce
    // each texel exactly.
    const FaceRect to{10, 7, 47, 26};
    const int drawsBefore = GraphicsScreen.drawCallCount;
    ASSERT_EQ(Graphics_D3D11_StretchRect(source, sourceView, &from, dest, destView, &to, 0, 0), 0);
    // The whole copy costs exactly one draw call.
    EXPECT_EQ(GraphicsScreen.drawCallCount, drawsBefore + 1);
    const std::vector<uint32_t> out = ReadBack(dest);
    int wrong = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x < 47 && y >= 7 && y < 26;
            // Right and bottom are exclusive. Destination (10,7) reads source (5,3), and every
            // pixel outside the rectangle must stay cleared.
            const uint32_t want = inside ? pixels[static_cast<size_t>(y - 7 + 3) * 64 + (x - 10 + 5)] : 0u;
            wrong += out[static_cast<size_t>(y) * 64 + x] != want ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(BrightnessVolume, RaisesTheLargestChannelAndKeepsTheHue) {
    struct Case {
        int r, g, b;
        uint8_t want[3];
    };
    // (100,50,200) is scaled by 255/200: 127.5 becomes 128 and 63.75 becomes 64. The dark
    // (10,4,14) and the grey (90,90,90) are pinned to white instead of being scaled.
    const Case cases[] = {
        {255, 128, 0, {255, 128, 0}},  {100, 50, 200, {128, 64, 255}}, {10, 4, 14, {255, 255, 255}},
        {90, 90, 90, {255, 255, 255}}, {0, 0, 100, {0, 0, 255}},
    };
    for (const Case &c : cases) {
        uint8_t got[3];
        D3D11MaxBrightnessColour(c.r, c.g, c.b, got);
        EXPECT_EQ(got[0], c.want[0]) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(got[1], c.want[1]);
        EXPECT_EQ(got[2], c.want[2]);
    }
}

TEST_F(BackEnd, BrightnessVolumeIsMadeWithItsView) {
    // Creation must set both the volume texture and its view.
    ASSERT_EQ(Graphics_D3D11_CreateBrightnessVolumeTexture(), 0);
    EXPECT_NE(D3DObjects.brightnessVolume, nullptr);
    EXPECT_NE(D3DObjects.brightnessVolumeView, nullptr);
}

TEST_F(BackEnd, SelectionRulesForRowsAlphaTestsAndBorderBlends) {
    ID3D11Texture2D *texture = Texture(4, 4);
    ID3D11ShaderResourceView *image = ResourceView(texture);
    ID3D11ShaderResourceView *blend = ResourceView(Texture(4, 4));
    const int none[7] = {};
    // Mode 3 on a one-texture draw: row 16, alpha test GREATER 0.
    Graphics_D3D11_SetDepthEnable(0);
    Graphics_D3D11_SetDrawTexture(image, texture);
    Graphics_D3D11_SetBlendSettings(3, none, 0, 0);
    Graphics_D3D11_ApplyDrawShaders();
    EXPECT_EQ(D3D11State.blendKind, 16);
    EXPECT_EQ(D3D11Selection.alphaTestActive, 1);
    EXPECT_EQ(D3D11State.alphaTestReference, 0);
    EXPECT_EQ(D3D11State.alphaTestComparison, D3D11_COMPARISON_GREATER);
    EXPECT_EQ(D3D11State.pixelShader, D3D11Shaders.texturePixelShaders[2 * (1 + 0 + 0)]); // V = 1: depth off
    // A mode outside the table draws as mode 0; with an alpha image it blends (row 1).
    Graphics_D3D11_SetBlendSettings(99, none, 0, 1);
    Graphics_D3D11_ApplyDrawShaders();
    EXPECT_EQ(D3D11State.blendKind, 1);
    // Mode 0 onto a target with alpha: row 14.
    DrawSettings.targetAlpha = 1;
    Graphics_D3D11_SetBlendSettings(0, none, 0, 0);
    Graphics_D3D11_ApplyDrawShaders();
    EXPECT_EQ(D3D11State.blendKind, 14);
    DrawSettings.targetAlpha = 0;
    // A cut-out image without blending tests alpha > 16.
    Graphics_D3D11_SetBlendSettings(0, none, 1, 0);
    Graphics_D3D11_ApplyDrawShaders();
    EXPECT_EQ(D3D11State.blendKind, 0);
    EXPECT_EQ(D3D11State.alphaTestReference, 16);

    // Border blend graphs: border and range go to the factor's red and green
    // for the border shader, which blends without an alpha test at any range.
    Graphics_D3D11_SetBlendTexture(blend, nullptr, 4, 4);
    Graphics_D3D11_SetBlendGraphMode(1, 255, 64);
    Graphics_D3D11_ApplyDrawShaders();
    // A border of 255 marks the draw as skipped, and the flush test shows that a skipped batch is
    // dropped.
    EXPECT_EQ(D3D11Draw.batch.skip, 1);
    // Reads the float factors from the start of the pixel constants, where factorColour sits at
    // offset 0.
    auto factor = [](int channel) {
        float value;
        std::memcpy(&value, D3D11State.pixelConstants.bytes + 4 * channel, 4);
        return value;
    };
    for (const int range : {0, 1, 200}) {
        Graphics_D3D11_SetBlendGraphMode(1, 51, range);
        Graphics_D3D11_ApplyDrawShaders();
        EXPECT_EQ(D3D11Draw.batch.skip, 0);
        EXPECT_EQ(D3D11Selection.alphaTestActive, 0) << range;
        EXPECT_EQ(D3D11Selection.row, 1) << range;
        // The comparison is exact because both sides divide the same integer by 255 in float.
        EXPECT_EQ(factor(0), 51.0f / 255.0f);
        EXPECT_EQ(factor(1), static_cast<float>(range) / 255.0f);
    }

    // Without a texture the earlier textures stay bound.
    Graphics_D3D11_SetBlendTexture(nullptr, nullptr, 0, 0);
    Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
    Graphics_D3D11_ApplyDrawShaders();
    // With both textures cleared, slot 0 still holds the image that was set earlier.
    EXPECT_EQ(D3D11State.shaderResources[0], image);
    EXPECT_EQ(D3D11Draw.batch.textureKind, 0);
}

TEST_F(BackEnd, UserVertexDrawsGoThroughTheGeneralBuffers) {
    ID3D11Texture2D *target = Texture(8, 8);
    UseTarget(target, TargetView(target), 8, 8);
    Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
    Graphics_D3D11_ApplyDrawShaders();
    const BatchVertex2D strip[4] = {{0, 0, 0, 1, 0xFF00FF00u, 0, 0},
                                    {8, 0, 0, 1, 0xFF00FF00u, 0, 0},
                                    {0, 8, 0, 1, 0xFF00FF00u, 0, 0},
                                    {8, 8, 0, 1, 0xFF00FF00u, 0, 0}};
    // Each vertex is packed at a 20-byte stride, so only its first 20 bytes are copied and its
    // last two fields are left out.
    uint8_t packed[4 * 20];
    for (int i = 0; i < 4; ++i) {
        std::memcpy(packed + 20 * i, &strip[i], 20);
    }
    const int draws = GraphicsScreen.drawCallCount;
    ASSERT_EQ(Graphics_D3D11_DrawUserVertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, packed, 4), 0);
    EXPECT_EQ(GraphicsScreen.drawCallCount, draws + 1);
    // Pixel 63 is the bottom-right of the 8x8 target, and the strip covers it.
    EXPECT_EQ(ReadBack(target)[63], 0xFF00FF00u);
    // Vertex type 8 is refused with -1.
    EXPECT_EQ(Graphics_D3D11_DrawUserVertices(8, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, packed, 4), -1);
}

TEST_F(BackEnd, ModelInputLayoutsAreMadeOnceForEachCombination) {
    // Two normal-mapping values times three skinning values make six layouts.
    for (int normalMapping = 0; normalMapping < 2; ++normalMapping) {
        for (int skinning = 0; skinning < 3; ++skinning) {
            ASSERT_EQ(Graphics_D3D11_InputLayout_Model_Create(normalMapping, skinning), 0)
                << normalMapping << "," << skinning << log_.Text();
        }
    }
    ID3D11InputLayout *made = D3D11Draw.modelLayouts[1][2];
    ASSERT_EQ(Graphics_D3D11_InputLayout_Model_Create(1, 2), 0);
    // Asking again for an existing combination returns without replacing the stored layout.
    EXPECT_EQ(D3D11Draw.modelLayouts[1][2], made);
    // A normal-mapping value of 2 is outside the table and fails.
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(2, 0), -1);
}

TEST_F(BackEnd, SetupDrawStateDerivesTheAlphaFlagsAndAddressModes) {
    const int image = static_cast<int>(kDrawFlagTextured | kDrawFlagImage);
    struct Case {
        int blendMode;
        int sampling;
        int flags;
        int alphaMatters;
        int cutOut;
    };
    // Only image draws get alpha flags. A cut-out image counts as cut-out while it is
    // point-sampled with no blending, and blending or bilinear sampling marks its alpha as
    // mattering instead. kDrawFlagPointSampled restores the cut-out even when bilinear sampling is
    // set.
    const Case cases[] = {
        {0, 0, image, 0, 0},                                          // no alpha in the image
        {0, 0, image | static_cast<int>(kDrawFlagImageAlpha), 1, 0},  // its alpha channel
        {0, 0, image | static_cast<int>(kDrawFlagImageCutOut), 0, 1}, // its transparent colour
        {1, 0, image | static_cast<int>(kDrawFlagImageCutOut), 1, 0}, // blending: alpha matters
        {0, 1, image | static_cast<int>(kDrawFlagImageCutOut), 1, 0}, // bilinear sampling
        {0, 1, image | static_cast<int>(kDrawFlagImageCutOut | kDrawFlagPointSampled), 0, 1},
        {0, 0, static_cast<int>(kDrawFlagTextured | kDrawFlagImageAlpha), 0, 0}, // not an image draw
    };
    for (const Case &c : cases) {
        DrawSettings.blendMode = c.blendMode;
        DrawSettings.samplingMode = c.sampling;
        // The flags are returned unchanged and kept as lastFlags.
        EXPECT_EQ(Graphics_D3D11_SetupDrawState(c.flags), c.flags);
        EXPECT_EQ(D3D11State.alphaMatters, c.alphaMatters) << c.flags << " mode " << c.blendMode;
        EXPECT_EQ(D3D11State.cutOut, c.cutOut) << c.flags << " mode " << c.blendMode;
        EXPECT_EQ(D3D11State.lastFlags, c.flags);
    }
    // Without 0x1000 samplers 0-3 are clamped and 4-15 keep their modes.
    Graphics_D3D11_SetSamplerAddressUVW(D3D11_TEXTURE_ADDRESS_WRAP, -1);
    Graphics_D3D11_SetupDrawState(image);
    EXPECT_EQ(D3D11State.samplers[3].desc.AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(D3D11State.samplers[4].desc.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    // With it every sampler takes the draw state's modes.
    Transforms.addressU[9] = D3D11_TEXTURE_ADDRESS_MIRROR;
    Transforms.addressV[9] = D3D11_TEXTURE_ADDRESS_MIRROR;
    Graphics_D3D11_SetupDrawState(image | static_cast<int>(kDrawFlagAddressModes));
    EXPECT_EQ(D3D11State.samplers[9].desc.AddressW, D3D11_TEXTURE_ADDRESS_MIRROR);
    // Changing sampler modes marks the state as changed.
    EXPECT_EQ(D3D11State.stateChanged, 1);
}

TEST_F(BackEnd, StretchRectFollowsCallerVerticesAndPutsTheCachedBindingsBack) {
    std::vector<uint32_t> left(4 * 4, 0xFF0000FFu);
    std::vector<uint32_t> right(4 * 4, 0xFF00FF00u);
    for (int i = 0; i < 8; ++i) {
        // Indices 0-7 are the top two rows of the 4x4 source.
        left[static_cast<size_t>(i)] = 0xFFFF0000u; // the top two rows red
    }
    ID3D11Texture2D *source = Texture(4, 4, left.data());
    ID3D11ShaderResourceView *sourceView = ResourceView(source);
    ID3D11Texture2D *secondTexture = Texture(4, 4, right.data());
    const D3D11StretchSource second{secondTexture, ResourceView(secondTexture), nullptr};
    ID3D11Texture2D *dest = Texture(8, 8);
    ID3D11RenderTargetView *destView = TargetView(dest);
    ID3D11Texture2D *cached = Texture(4, 4);
    // The cached target is set first, so the end of the test can show that StretchRect puts it
    // back.
    UseTarget(cached, TargetView(cached), 4, 4);
    Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
    Graphics_D3D11_ApplyDrawShaders();
    // Caller vertices: the whole target, the source turned upside down through its coordinates.
    D3D11StretchVertex vertices[4] = {};
    const float xy[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].x = xy[i][0];
        vertices[i].y = xy[i][1];
        vertices[i].uv[0][0] = i % 2 == 0 ? 0.0f : 1.0f;
        // The top vertices take v = 1 and the bottom ones v = 0, so the source is drawn upside
        // down.
        vertices[i].uv[0][1] = i < 2 ? 1.0f : 0.0f;
    }
    ASSERT_EQ(Graphics_D3D11_StretchRect(source, sourceView, nullptr, dest, destView, nullptr, 0, 0, nullptr, &second,
                                         nullptr, 0, vertices),
              0);
    const std::vector<uint32_t> out = ReadBack(dest);
    EXPECT_EQ(out[0], 0xFF0000FFu);         // top: the source's bottom rows
    EXPECT_EQ(out[7 * 8 + 7], 0xFFFF0000u); // bottom: its top rows
    // The batch draws into the cached target again, with its own shaders and buffer.
    ASSERT_TRUE(QueueQuad(0, 0, 4, 4, 0xFF445566u, false));
    Graphics_D3D11_FlushVertexBuffer(-1, 0);
    EXPECT_EQ(ReadBack(cached)[15], 0xFF445566u);
    EXPECT_EQ(ReadBack(dest)[0], 0xFF0000FFu);
}

// -2 is the value the wait loop treats as "body not yet run".
std::atomic<int> loaderFlushResult{-2};
void LoaderFlushBody(AsyncLoadRequest *) {
    loaderFlushResult = Graphics_D3D11_FlushVertexBuffer(-1, 1);
}

TEST_F(BackEnd, LoaderThreadFlushRunsOnTheMainThread) {
    ID3D11Texture2D *target = Texture(4, 4);
    UseTarget(target, TargetView(target), 4, 4);
    Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
    Graphics_D3D11_ApplyDrawShaders();
    ASSERT_TRUE(QueueQuad(0, 0, 4, 4, 0xFF123456u, false));
    ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    ASSERT_EQ(StartAsyncLoadThreads(2), 0);
    AsyncLoadRequest *request = AllocAsyncLoadRequest(0);
    ASSERT_NE(request, nullptr);
    request->body = LoaderFlushBody;
    loaderFlushResult = -2;
    ASSERT_EQ(AddAsyncLoadRequest(request), 0);
    // Calling ProcessAsyncLoadMainRequests on each pass lets main-thread work queued by the loader
    // run. The loop ends once the body stores a result or after 5000 passes of about 1 ms.
    for (int pass = 0; pass < 5000 && loaderFlushResult == -2; ++pass) {
        ProcessAsyncLoadMainRequests();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The loader threads are stopped before the async load state is torn down.
    StopAsyncLoadThreads();
    TermAsyncLoad();
    EXPECT_EQ(loaderFlushResult, 0);
    // The quad queued before the request was drawn exactly once, by the flush the loader asked
    // for.
    EXPECT_EQ(GraphicsScreen.drawCallCount, 1);
    EXPECT_EQ(ReadBack(target)[0], 0xFF123456u);
}

} // namespace
