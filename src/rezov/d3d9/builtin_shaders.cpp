/*
 * Unpacks three LZ-compressed shader blobs, serves shader code from them, and creates and caches
 * Direct3D 9 shader objects, all kept in the single D3D9Shaders record.
 * Graphics_D3D9_ExpandShaderCode must succeed before lookups or model shaders work. It builds the
 * light index tables, unpacks the blobs, opens the first and third as archives and lays out the
 * second as a code table. Graphics_D3D9_CreateBaseShaders links the device's shader versions to
 * that step and creates the 2D and mask shaders. Model shaders are created lazily, one slot at a
 * time. Graphics_D3D9_UpdateLightingShaderIndex condenses the light state into lightingIndex.
 */
#include "rezov/d3d9/builtin_shaders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rezov/base/log.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/file/archive_lz.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/light_combinations.h"
#include "rezov/graphics/transforms.h"

// The three sets, packed at build time.
extern const unsigned char kD3D9NamedShaderBlob[];
extern const size_t kD3D9NamedShaderBlobSize;
extern const unsigned char kD3D9ShaderCodeTableBlob[];
extern const size_t kD3D9ShaderCodeTableBlobSize;
extern const unsigned char kD3D9SecondShaderBlob[];
extern const size_t kD3D9SecondShaderBlobSize;

D3D9BuiltinShaders D3D9Shaders{};

namespace {

D3D9BuiltinShaders &S = D3D9Shaders;

// The light-kind tables: kind 2 of the reduced set stands for kind 3.
void BuildIndexTables() {
    // Every byte is set to 0xFF before numbering, so any entry the numbering does not write keeps
    // that value.
    std::memset(S.index6, -1, sizeof S.index6);
    std::memset(S.index3, -1, sizeof S.index3);
    std::memset(S.indexReduced3, -1, sizeof S.indexReduced3);
    static const uint8_t kPlain[4] = {0, 1, 2, 3};
    static const uint8_t kReduced[3] = {0, 1, 3};
    NumberLightCombinations<6, 4>(S.index6, S.records6, kPlain);
    NumberLightCombinations<3, 4>(S.index3, S.records3, kPlain);
    NumberLightCombinations<3, 3>(S.indexReduced3, S.recordsReduced3, kReduced);
}

// Decodes twice. The first call, with no destination, gives the unpacked size; the second fills a
// block of that size. A size of zero or less, a failed allocation, or a second result that differs
// from the first all return null.
uint8_t *Unpack(const unsigned char *blob, size_t blobSize, int64_t *size) {
    *size = DecodeLz(blob, blobSize, nullptr, 0);
    if (*size <= 0) {
        return nullptr;
    }
    auto *block = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(*size)));
    if (block != nullptr && DecodeLz(blob, blobSize, block, static_cast<size_t>(*size)) != *size) {
        std::free(block);
        block = nullptr;
    }
    return block;
}

// Also used after partial failures. The code table is zeroed because its entries point into the
// second block, which is freed here.
void ReleaseBlocks() {
    for (ArchiveState &archive : S.archives) {
        TermArchiveState(&archive);
    }
    for (uint8_t *&block : S.blocks) {
        std::free(block);
        block = nullptr;
    }
    std::memset(S.codeTable, 0, sizeof S.codeTable);
}

// The code table: 512 16-bit sizes, then the codes one after the other.
bool LayOutCodeTable(const uint8_t *block, int64_t size) {
    if (size < kD3D9ShaderCodeEntries * 2) {
        return false;
    }
    const uint8_t *code = block + kD3D9ShaderCodeEntries * 2;
    const uint8_t *end = block + size;
    // Sizes are little-endian; for example, bytes 0x10 0x02 give 528. A size must fit in the bytes
    // left, and a nonzero code must end in a zero byte, so each entry can be passed on as a
    // terminated string. Size 0 leaves the slot empty.
    for (int i = 0; i < kD3D9ShaderCodeEntries; ++i) {
        const uint16_t entry = static_cast<uint16_t>(block[2 * i] | (block[2 * i + 1] << 8));
        if (entry > end - code || (entry != 0 && code[entry - 1] != 0)) {
            return false;
        }
        S.codeTable[i] = entry != 0 ? D3D9ShaderCode{code, entry} : D3D9ShaderCode{nullptr, 0};
        code += entry;
    }
    return true;
}

template <typename T> void ReleaseAll(T **objects, int count) {
    for (int i = 0; i < count; ++i) {
        D3D_ReleaseObject(objects[i]);
    }
}

} // namespace

// Returns null until the code is expanded. The entry's position and size must lie inside the first
// archive's image, and its last byte must be zero, so the pointer can be read as a terminated
// string.
const char *Graphics_D3D9_FindShaderFile(const char *name) {
    if (!S.ready) {
        return nullptr;
    }
    int64_t position = 0;
    int32_t size = 0;
    ArchiveState &archive = S.archives[0];
    if (GetArchiveFileInfo(&archive, kCharCodeRawBytes, name, &position, &size) != 0 || size <= 0 || position < 0 ||
        static_cast<uint64_t>(position) + static_cast<uint64_t>(size) > archive.archiveSize) {
        return nullptr;
    }
    const uint8_t *code = GetArchiveImage(&archive) + position;
    return code[size - 1] == 0 ? reinterpret_cast<const char *>(code) : nullptr;
}

namespace {

// The lookup that MakePixelShader uses. It starts as the archive lookup, and each call to
// Graphics_D3D9_CreateBaseShaderObjects replaces it.
D3D9ShaderLookup gLookup = Graphics_D3D9_FindShaderFile;

// 0 made or missing (slot left empty), -1 when the device refused the code.
int MakePixelShader(const char *name, IDirect3DPixelShader9 **out) {
    const char *code = gLookup(name);
    if (code == nullptr) {
        return 0;
    }
    return D3D9Device_CreatePixelShader_ASync(code, out, 0) == D3D_OK ? 0 : -1;
}

} // namespace

int Graphics_D3D9_CreateBaseShaderObjects(D3D9ShaderLookup lookup) {
    gLookup = lookup;
    // A missing base vertex shader is not an error; only a refusal by the device is.
    if (const char *code = lookup("Base2DVertexShader.vso")) {
        if (D3D9Device_CreateVertexShader_ASync(code, &S.base2DVertexShader, 0) != D3D_OK) {
            WriteLogUtf8("２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
            return -1;
        }
    }
    // Names are built by overwriting single characters of a template. Index 15 is the type digit
    // and index 20 the ach digit, so t 3 and a 1 give ps_nonetex_type3_ach1.pso.
    char name[64];
    std::strcpy(name, "ps_nonetex_type0_ach0.pso");
    for (int t = 0; t < 7; ++t) {
        for (int a = 0; a < 2; ++a) {
            name[15] = static_cast<char>('0' + t);
            name[20] = static_cast<char>('0' + a);
            if (MakePixelShader(name, &S.noTexturePixelShaders[D3D9NoTextureShaderSlot(t, a)]) != 0) {
                WriteLogUtf8("基本シェーダーオブジェクトの作成に失敗しました\n");
                return -1;
            }
        }
    }
    // Indices 8, 14, 23, 33 and 38 are the digits after blend, type, igcolor, igtalpha and ach.
    // The loops visit 4×7×2×2×2 = 224 names.
    std::strcpy(name, "ps_blend0_type0_igcolor0_igtalpha0_ach0.pso");
    for (int b = 0; b < 4; ++b) {
        for (int t = 0; t < 7; ++t) {
            for (int c = 0; c < 2; ++c) {
                for (int g = 0; g < 2; ++g) {
                    for (int a = 0; a < 2; ++a) {
                        name[8] = static_cast<char>('0' + b);
                        name[14] = static_cast<char>('0' + t);
                        name[23] = static_cast<char>('0' + c);
                        name[33] = static_cast<char>('0' + g);
                        name[38] = static_cast<char>('0' + a);
                        if (MakePixelShader(name, &S.texturePixelShaders[D3D9TextureShaderSlot(b, t, c, g, a)]) != 0) {
                            WriteLogUtf8("基本シェーダーオブジェクトの作成に失敗しました\n");
                            return -1;
                        }
                    }
                }
            }
        }
    }
    static const char *kChannelNames[4][2] = {
        {"ps_mask_blend_use_grhandle_cha.pso", "ps_mask_blend_use_grhandle_cha_reverse.pso"},
        {"ps_mask_blend_use_grhandle_chr.pso", "ps_mask_blend_use_grhandle_chr_reverse.pso"},
        {"ps_mask_blend_use_grhandle_chg.pso", "ps_mask_blend_use_grhandle_chg_reverse.pso"},
        {"ps_mask_blend_use_grhandle_chb.pso", "ps_mask_blend_use_grhandle_chb_reverse.pso"},
    };
    // The && chain stops at the first failure, so later mask slots are never made, and the whole
    // call fails.
    bool masks = MakePixelShader("ps_mask_blend.pso", &S.maskPixelShader) == 0;
    for (int i = 0; i < 4 && masks; ++i) {
        masks = MakePixelShader(kChannelNames[i][0], &S.maskChannelPixelShaders[i]) == 0 &&
                MakePixelShader(kChannelNames[i][1], &S.maskChannelReversePixelShaders[i]) == 0;
    }
    if (!masks) {
        WriteLogUtf8("マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
        return -1;
    }
    return 0;
}

// Returns 1 at once when already expanded. After any failure it returns 0, with all blocks
// unpacked so far freed.
int Graphics_D3D9_ExpandShaderCode() {
    if (S.ready) {
        return 1;
    }
    BuildIndexTables();
    const unsigned char *blobs[3] = {kD3D9NamedShaderBlob, kD3D9ShaderCodeTableBlob, kD3D9SecondShaderBlob};
    const size_t sizes[3] = {kD3D9NamedShaderBlobSize, kD3D9ShaderCodeTableBlobSize, kD3D9SecondShaderBlobSize};
    int64_t unpacked[3] = {};
    for (int i = 0; i < 3; ++i) {
        S.blocks[i] = Unpack(blobs[i], sizes[i], &unpacked[i]);
        if (S.blocks[i] == nullptr) {
            ReleaseBlocks();
            return 0;
        }
    }
    InitArchiveState(&S.archives[0]);
    InitArchiveState(&S.archives[1]);
    // The archives are opened over the blocks in place, so the blocks must outlive them;
    // ReleaseBlocks terminates the archives before freeing the blocks.
    if (OpenArchiveFromImage(&S.archives[0], S.blocks[0], static_cast<uint64_t>(unpacked[0]), 0, 0, nullptr, nullptr) !=
            0 ||
        !LayOutCodeTable(S.blocks[1], unpacked[1]) ||
        OpenArchiveFromImage(&S.archives[1], S.blocks[2], static_cast<uint64_t>(unpacked[2]), 0, 0, nullptr, nullptr) !=
            0) {
        ReleaseBlocks();
        return 0;
    }
    S.ready = 1;
    return 1;
}

int Graphics_D3D9_ReleaseShaderCode() {
    if (S.ready) {
        ReleaseBlocks();
        S.ready = 0;
    }
    return 1;
}

int Graphics_D3D9_ReleaseBaseShaders() {
    if (D3DObjects.d3d9Device == nullptr) {
        return 0;
    }
    // Both stages are unbound before the objects are released, so the device is not left bound to
    // released shaders.
    D3D9Device_SetVertexShader(nullptr);
    D3D9Device_SetPixelShader(nullptr);
    D3D_ReleaseObject(S.base2DVertexShader);
    ReleaseAll(S.noTexturePixelShaders, kD3D9NoTexturePixelShaders);
    ReleaseAll(S.texturePixelShaders, kD3D9TexturePixelShaders);
    D3D_ReleaseObject(S.maskPixelShader);
    ReleaseAll(S.maskChannelPixelShaders, 4);
    ReleaseAll(S.maskChannelReversePixelShaders, 4);
    ReleaseAll(S.modelVertexShaders, 256);
    ReleaseAll(S.modelPixelShaders, 256);
    return 0;
}

int Graphics_D3D9_CreateBaseShaders() {
    // Each call starts by releasing earlier objects. Shaders are used only when both vs30 and
    // ps30, or both vs20 and ps20, are set; a failed expansion or object creation turns them off
    // again. Register 0 of each stage is loaded whatever the outcome, and 1 is returned in every
    // case.
    Graphics_D3D9_ReleaseBaseShaders();
    DeviceCaps.programmableShaders = 0;
    if ((D3D9Device.vs30 && D3D9Device.ps30) || (D3D9Device.vs20 && D3D9Device.ps20)) {
        DeviceCaps.programmableShaders = 1;
        if (Graphics_D3D9_ExpandShaderCode() == 0) {
            WriteLogUtf8("シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
            DeviceCaps.programmableShaders = 0;
        }
    }
    if (DeviceCaps.programmableShaders && Graphics_D3D9_CreateBaseShaderObjects(Graphics_D3D9_FindShaderFile) != 0) {
        Graphics_D3D9_ReleaseBaseShaders();
        DeviceCaps.programmableShaders = 0;
    }
    WriteLogUtf8(DeviceCaps.programmableShaders ? "プログラマブルシェーダーを使用します\n"
                                                : "プログラマブルシェーダーを使用しません\n");
    static const float kVertexRegister0[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    static const float kPixelRegister0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    D3D9Device_SetVertexShaderConstantF(0, kVertexRegister0, 1);
    D3D9Device_SetPixelShaderConstantF(0, kPixelRegister0, 1);
    return 1;
}

// Scales the cell's colour so that its largest channel is 255; up to integer rounding, each
// channel becomes its value times 255 over the largest. For x 16, y 8, z 0: c is 32, 16, 0, t is
// 255, midScaled is -16*255/32 = -127, and the middle channel is 255 - 128*255/255 = 127. The
// result is 255, 127, 0.
void Graphics_D3D9_BrightnessTexel(int x, int y, int z, uint8_t rgb[3]) {
    const int c[3] = {2 * x, 2 * y, 2 * z};
    if (c[0] + c[1] + c[2] == 0 || (x < 8 && y < 8 && z < 8)) {
        rgb[0] = rgb[1] = rgb[2] = 255;
        return;
    }
    // Positions of the largest, middle and smallest channel.
    int hi, mid, lo;
    if (c[0] > c[1]) {
        if (c[0] > c[2]) {
            hi = 0;
            mid = c[1] > c[2] ? 1 : 2;
            lo = c[1] > c[2] ? 2 : 1;
        } else {
            hi = 2, mid = 0, lo = 1;
        }
    } else if (c[0] > c[2]) {
        hi = 1, mid = 0, lo = 2;
    } else if (c[1] > c[2]) {
        hi = 1, mid = 2, lo = 0;
    } else {
        hi = 2, mid = 1, lo = 0;
    }
    const int maximum = c[hi];
    const int minimum = c[lo];
    int out[3];
    if (maximum == minimum) {
        // A grey: every channel is the largest.
        rgb[0] = rgb[1] = rgb[2] = 255;
        return;
    }
    const int t = (maximum - minimum) * 255 / maximum;
    const int midScaled = (minimum - c[mid]) * 255 / (maximum - minimum);
    out[hi] = 255;
    out[lo] = 255 - t;
    out[mid] = 255 - (midScaled + 255) * t / 255;
    for (int i = 0; i < 3; ++i) {
        rgb[i] = static_cast<uint8_t>(std::clamp(out[i], 0, 255));
    }
}

int Graphics_D3D9_CreateBrightnessVolumeTexture() {
    if (D3DObjects.d3d9Device == nullptr) {
        return -1;
    }
    D3D_ReleaseObject(S.brightnessVolume);
    IDirect3DVolumeTexture9 *staging = nullptr;
    // The default-pool texture gets its contents from a locked system-memory copy through
    // UpdateTexture. Any failure releases whatever was made and returns -1.
    if (D3D9Device_CreateVolumeTexture(D3DPOOL_DEFAULT, &S.brightnessVolume) != D3D_OK) {
        S.brightnessVolume = nullptr;
        WriteLogUtf8("RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
        return -1;
    }
    if (D3D9Device_CreateVolumeTexture(D3DPOOL_SYSTEMMEM, &staging) != D3D_OK) {
        WriteLogUtf8(
            "RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
        D3D_ReleaseObject(S.brightnessVolume);
        return -1;
    }
    D3DLOCKED_BOX locked{};
    if (staging->LockBox(0, &locked, nullptr, 0) != D3D_OK) {
        WriteLogUtf8(
            "RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
        D3D_ReleaseObject(staging);
        D3D_ReleaseObject(S.brightnessVolume);
        return -1;
    }
    auto *bits = static_cast<uint8_t *>(locked.pBits);
    for (int z = 0; z < kD3D9BrightnessVolumeSize; ++z) {
        for (int y = 0; y < kD3D9BrightnessVolumeSize; ++y) {
            uint8_t *row = bits + static_cast<size_t>(z) * locked.SlicePitch + static_cast<size_t>(y) * locked.RowPitch;
            for (int x = 0; x < kD3D9BrightnessVolumeSize; ++x) {
                uint8_t rgb[3];
                Graphics_D3D9_BrightnessTexel(x, y, z, rgb);
                // Each texel is written as blue, green, red, then alpha at 255. Rows are addressed
                // through the locked slice and row pitches.
                row[4 * x + 0] = rgb[2];
                row[4 * x + 1] = rgb[1];
                row[4 * x + 2] = rgb[0];
                row[4 * x + 3] = 255;
            }
        }
    }
    staging->UnlockBox(0);
    const HRESULT updated = D3D9Device_UpdateTexture(staging, S.brightnessVolume);
    D3D_ReleaseObject(staging);
    if (updated != D3D_OK) {
        D3D_ReleaseObject(S.brightnessVolume);
        return -1;
    }
    return 0;
}

IDirect3DVertexShader9 *Graphics_D3D9_ModelVertexShader(int slot) {
    // Each slot's shader is created on first request and then kept. A missing code entry or a
    // refused creation returns null and leaves the slot empty, so a later request tries again.
    // Vertex codes use table entries 0-255 and pixel codes entries 256-511.
    if (D3DObjects.d3d9Device == nullptr || !DeviceCaps.programmableShaders || !S.ready || slot < 0 || slot > 255) {
        return nullptr;
    }
    IDirect3DVertexShader9 *&vertex = S.modelVertexShaders[slot];
    const D3D9ShaderCode &entry = S.codeTable[slot];
    if (vertex == nullptr &&
        (entry.code == nullptr ||
         D3D9Device_CreateVertexShader_ASync(reinterpret_cast<const char *>(entry.code), &vertex, 0) != D3D_OK)) {
        vertex = nullptr;
    }
    return vertex;
}

IDirect3DPixelShader9 *Graphics_D3D9_ModelPixelShader(int slot) {
    if (D3DObjects.d3d9Device == nullptr || !DeviceCaps.programmableShaders || !S.ready || slot < 0 || slot > 255) {
        return nullptr;
    }
    IDirect3DPixelShader9 *&pixel = S.modelPixelShaders[slot];
    const D3D9ShaderCode &entry = S.codeTable[256 + slot];
    if (pixel == nullptr &&
        (entry.code == nullptr ||
         D3D9Device_CreatePixelShader_ASync(reinterpret_cast<const char *>(entry.code), &pixel, 0) != D3D_OK)) {
        pixel = nullptr;
    }
    return pixel;
}

int Graphics_D3D9_SelectModelShaders(int vertexCode, int vertexIndex, int pixelCode, int pixelIndex) {
    // Every argument must be 0-15. The slot is 16 times the code plus the index; for example, code
    // 2 with index 5 is slot 37. Shaders are set only when both exist, so a 0 result changes
    // neither.
    if (vertexCode < 0 || vertexCode > 15 || vertexIndex < 0 || vertexIndex > 15 || pixelCode < 0 || pixelCode > 15 ||
        pixelIndex < 0 || pixelIndex > 15) {
        return 0;
    }
    IDirect3DVertexShader9 *vertex = Graphics_D3D9_ModelVertexShader(16 * vertexCode + vertexIndex);
    if (vertex == nullptr) {
        return 0;
    }
    IDirect3DPixelShader9 *pixel = Graphics_D3D9_ModelPixelShader(16 * pixelCode + pixelIndex);
    if (pixel == nullptr) {
        return 0;
    }
    Graphics_D3D9_SetVertexShader(vertex, 1);
    Graphics_D3D9_SetPixelShader(pixel, 1);
    return 1;
}

// Takes at most the first three enabled lights in slot order. Kind 3 becomes 1, kind 1 becomes 2,
// any other kind becomes 3, and an absent light counts as 0. A shadow count is the number of
// nonzero shadowMapUse entries, capped at 2. Both arrays are sorted largest first, separately, so
// the result does not depend on which slots hold the lights.
void Graphics_D3D9_EnabledLightKinds(int kinds[3], int shadows[3], bool *specular) {
    kinds[0] = kinds[1] = kinds[2] = 0;
    shadows[0] = shadows[1] = shadows[2] = 0;
    bool anySpecular = false;
    int found = 0;
    for (int i = 0; i < Transforms.lightSlotEnd && found < 3; ++i) {
        const LightRecord *light = Transforms.lights[i];
        if (light == nullptr || !light->enabled) {
            continue;
        }
        kinds[found] = light->kind == 3 ? 1 : light->kind == 1 ? 2 : 3;
        shadows[found] =
            std::min(2, (light->shadowMapUse[0] != 0) + (light->shadowMapUse[1] != 0) + (light->shadowMapUse[2] != 0));
        anySpecular = anySpecular || light->specular[0] != 0 || light->specular[1] != 0 || light->specular[2] != 0;
        ++found;
    }
    std::sort(kinds, kinds + 3, [](int a, int b) { return a > b; });
    std::sort(shadows, shadows + 3, [](int a, int b) { return a > b; });
    if (specular != nullptr) {
        *specular = anySpecular;
    }
}

// The sorted kinds form a base-4 index and the shadow counts a base-3 index. For example, kinds 3,
// 1, 0 read index3 at 16*3+4*1+0 = 52, and shadows 2, 1, 0 read indexReduced3 at 9*2+3*1+0 = 21.
void Graphics_D3D9_UpdateLightingShaderIndex() {
    if (!DeviceCaps.programmableShaders || !S.ready) {
        return;
    }
    int kinds[3];
    int shadows[3];
    bool specular = false;
    Graphics_D3D9_EnabledLightKinds(kinds, shadows, &specular);
    S.lightingIndex[0] = S.index3[16 * kinds[0] + 4 * kinds[1] + kinds[2]];
    S.lightingIndex[1] = specular ? 1 : 0;
    S.lightingIndex[2] = S.indexReduced3[9 * shadows[0] + 3 * shadows[1] + shadows[2]];
    S.lightingIndex[3] = Transforms.fogEnable != 0 ? 1 : 0;
}
