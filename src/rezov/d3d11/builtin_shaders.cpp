/*
 * Unpacks the LZ-packed sets of compiled shader code that are built into the program, turns them
 * into Direct3D 11 shader objects, and supplies a rectangle copy and a brightness lookup volume.
 * Each set's decoded block starts with a table of 2-byte sizes, followed by the codes;
 * Graphics_D3D11_LayoutShaderCode turns this into entries that point into the block. The base and
 * second sets and the filter archive are unpacked together, and Graphics_D3D11_Shader_Initialize
 * makes the base objects eagerly. The normal-3D and model sets are unpacked under their own
 * mutexes and become objects on first use. All of these tables, blocks and objects live in the
 * global D3D11Shaders, reached here through H.
 */
#include "rezov/d3d11/builtin_shaders.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "rezov/base/log.h"
#include "rezov/d3d11/blend_table.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/draw_shaders.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/file/archive_lz.h"
#include "rezov/file/archive_reader.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/light_combinations.h"
#include "rezov/graphics/platform_dispatch.h"

// The base set, packed at build time.
extern const unsigned char kD3D11BaseShaderBlob[];
extern const size_t kD3D11BaseShaderBlobSize;
// The other three sets: normal-3D, unpacked when the first 3D draw is set up; model, unpacked on
// first model use; and second, unpacked together with the base set.
extern const unsigned char kD3D11Normal3DShaderBlob[];
extern const size_t kD3D11Normal3DShaderBlobSize;
extern const unsigned char kD3D11ModelShaderBlob[];
extern const size_t kD3D11ModelShaderBlobSize;
extern const unsigned char kD3D11SecondShaderBlob[];
extern const size_t kD3D11SecondShaderBlobSize;

// Zero-initialised, so every block pointer, entry, flag and shader slot starts empty until an
// initialiser fills it.
D3D11BuiltinShaders D3D11Shaders{};

namespace {

D3D11BuiltinShaders &H = D3D11Shaders;

// Fills the three light-combination tables with -1, then lets NumberLightCombinations number the
// keys it accepts. A key it leaves at -1 has no shader, and
// Graphics_D3D11_Shader_Normal3DDraw_Setup returns 0 for it.
void BuildLightTables() {
    static const int8_t kPlain[4] = {0, 1, 2, 3};
    static const int8_t kReduced[3] = {0, 1, 3};
    std::memset(H.lightIndex6, -1, sizeof H.lightIndex6);
    std::memset(H.lightIndex3, -1, sizeof H.lightIndex3);
    std::memset(H.lightIndexReduced3, -1, sizeof H.lightIndexReduced3);
    NumberLightCombinations<6, 4>(H.lightIndex6, H.lightKinds6, kPlain);
    NumberLightCombinations<3, 4>(H.lightIndex3, H.lightKinds3, kPlain);
    NumberLightCombinations<3, 3>(H.lightIndexReduced3, H.lightKindsReduced3, kReduced);
}

// Creates out[i] from every entry that has code and skips entries whose code is null, leaving
// those slots untouched. It stops at the first failure and returns -(i + 1), so entry 0 failing
// gives -1 and 0 means no failure. Objects made before a failure stay in out, and the terminate
// functions release them.
template <class T, class Create> int CreateShaders(const D3D11ShaderCode *entries, T **out, int count, Create create) {
    for (int i = 0; i < count; ++i) {
        if (entries[i].code == nullptr) {
            continue;
        }
        if (create(entries[i].code, static_cast<size_t>(entries[i].size), &out[i]) != S_OK) {
            return -(i + 1);
        }
    }
    return 0;
}

// Logs the group's failure text with the failing shader's number.
int ReportShaderFailure(int result, const char *format) {
    if (result == 0) {
        return 0;
    }
    char text[256];
    // Turns the -(i + 1) result back into the zero-based shader number; for example, -3 is logged
    // as No.2.
    std::snprintf(text, sizeof text, format, -result - 1);
    WriteLogUtf8(text);
    return -1;
}

} // namespace

// The flat position of an entry in H.base is the sum of the sizes of all earlier groups plus the
// index. If the first two groups held 8 and 14 entries, group 2, index 5 would land at 27.
int D3D11BaseEntryIndex(int group, int index) {
    int start = 0;
    for (int g = 0; g < group; ++g) {
        start += kBaseGroupSizes[g];
    }
    return start + index;
}

// The block holds one 2-byte little-endian size for every entry across all groups, then the codes
// back to back in the same order. For three entries with header bytes 10 00 00 00 04 00, the sizes
// are 16, 0 and 4: entry 0 starts at offset 6, entry 1 is empty, and entry 2 starts at 22. The
// result points just past the last code, so trailing bytes are allowed; it is nullptr when the
// header or any code runs past blockSize.
const uint8_t *Graphics_D3D11_LayoutShaderCode(const uint8_t *block, size_t blockSize, const int *groupSizes,
                                               int groupCount, D3D11ShaderCode *entries) {
    size_t total = 0;
    for (int g = 0; g < groupCount; ++g) {
        total += static_cast<size_t>(groupSizes[g]);
    }
    // The size table alone needs two bytes per entry.
    if (blockSize < total * 2) {
        return nullptr;
    }
    const uint8_t *code = block + total * 2;
    const uint8_t *end = block + blockSize;
    for (size_t i = 0; i < total; ++i) {
        const int size = block[2 * i] | (block[2 * i + 1] << 8);
        // end - code is the number of bytes still available, so a size that runs past the block is
        // rejected before any entry points outside it.
        if (size > end - code) {
            return nullptr;
        }
        // A zero size becomes a null entry, which both CreateShaders and MadeOnFirstUse skip.
        entries[i] = size != 0 ? D3D11ShaderCode{code, size} : D3D11ShaderCode{nullptr, 0};
        code += size;
    }
    return code;
}

namespace {

// Unpacks an LZ block of sizes and codes into a new block and lays its
// entries out; false (with nothing kept) when it fails.
bool UnpackCodeSet(const unsigned char *blob, size_t blobSize, const int *groups, int groupCount, uint8_t **block,
                   D3D11ShaderCode *entries) {
    // The first DecodeLz call, with no output buffer, yields the decoded size used for the
    // allocation. The second call must produce exactly that many bytes, or the block is dropped.
    const int64_t size = DecodeLz(blob, blobSize, nullptr, 0);
    if (size <= 0) {
        return false;
    }
    *block = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
    if (*block == nullptr || DecodeLz(blob, blobSize, *block, static_cast<size_t>(size)) != size ||
        Graphics_D3D11_LayoutShaderCode(*block, static_cast<size_t>(size), groups, groupCount, entries) == nullptr) {
        std::free(*block);
        *block = nullptr;
        return false;
    }
    return true;
}

// Serialises the unpacking and freeing of the model set.
std::mutex modelLock;

// The filters' shader-file archive: its LZ block as given, the unpacked image and the open state.
const unsigned char *archiveBlob = nullptr;
size_t archiveBlobSize = 0;
uint8_t *archiveImage = nullptr;
ArchiveState shaderArchive{};
bool archiveOpen = false;

// Ends the archive state only if it was opened, but always frees the image. This also cleans up
// after an open that failed between decoding and opening.
void CloseShaderArchive() {
    if (archiveOpen) {
        TermArchiveState(&shaderArchive);
        archiveOpen = false;
    }
    std::free(archiveImage);
    archiveImage = nullptr;
}

// With no blob set, nothing is opened and the result is still success, so D3D11ShaderArchive
// returns nullptr. Otherwise the blob is decoded into archiveImage and opened from there, and the
// image must stay allocated while the archive is open.
bool OpenShaderArchive() {
    if (archiveBlob == nullptr || archiveBlobSize == 0) {
        return true;
    }
    const int64_t size = DecodeLz(archiveBlob, archiveBlobSize, nullptr, 0);
    if (size <= 0) {
        return false;
    }
    archiveImage = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
    if (archiveImage == nullptr ||
        DecodeLz(archiveBlob, archiveBlobSize, archiveImage, static_cast<size_t>(size)) != size) {
        CloseShaderArchive();
        return false;
    }
    InitArchiveState(&shaderArchive);
    if (OpenArchiveFromImage(&shaderArchive, archiveImage, static_cast<uint64_t>(size), 0, 0, nullptr, nullptr) < 0) {
        CloseShaderArchive();
        return false;
    }
    archiveOpen = true;
    return true;
}

} // namespace

// Returns 1 at once when the set is already unpacked. The light tables are rebuilt before every
// unpack attempt.
int Graphics_D3D11_ShaderCode_Base_Initialize() {
    if (H.baseUnpacked != 0) {
        return 1;
    }
    BuildLightTables();
    const int secondGroups[1] = {kSecondShaderEntries};
    // Passes 10 as the group count of kBaseGroupSizes; a failure here has kept nothing yet,
    // because UnpackCodeSet frees its own block.
    if (!UnpackCodeSet(kD3D11BaseShaderBlob, kD3D11BaseShaderBlobSize, kBaseGroupSizes, 10, &H.baseBlock, H.base)) {
        return 0;
    }
    if (!UnpackCodeSet(kD3D11SecondShaderBlob, kD3D11SecondShaderBlobSize, secondGroups, 1, &H.secondBlock, H.second) ||
        !OpenShaderArchive()) {
        // A failure after the base block exists goes through the full terminate, so the base
        // block, the second block and the archive are all dropped together.
        Graphics_D3D11_ShaderCode_Base_Terminate();
        return 0;
    }
    H.baseUnpacked = 1;
    return 1;
}

// Returns 1 when already unpacked and 0 when decoding or layout fails. It is also reached from
// Graphics_D3D11_ModelLayoutVertexShader on every call.
int Graphics_D3D11_ShaderCode_Model_Initialize() {
    std::lock_guard<std::mutex> guard(modelLock);
    if (H.modelUnpacked != 0) {
        return 1;
    }
    if (!UnpackCodeSet(kD3D11ModelShaderBlob, kD3D11ModelShaderBlobSize, kModelGroupSizes, 18, &H.modelBlock,
                       H.model)) {
        return 0;
    }
    H.modelUnpacked = 1;
    return 1;
}

int Graphics_D3D11_ShaderCode_Model_Terminate() {
    std::lock_guard<std::mutex> guard(modelLock);
    std::free(H.modelBlock);
    H.modelBlock = nullptr;
    H.modelUnpacked = 0;
    // Clears the entries as well, so none still points into the freed block. Model shader objects
    // already created stay in modelVertexShaders.
    std::memset(H.model, 0, sizeof H.model);
    return 1;
}

// Only stores the pointer; the blob is read when the base set is unpacked, so it must be set
// before Graphics_D3D11_ShaderCode_Base_Initialize to take effect. A null block forces the size to
// 0.
void SetD3D11ShaderArchiveBlob(const unsigned char *block, size_t size) {
    archiveBlob = block;
    archiveBlobSize = block != nullptr ? size : 0;
}

ArchiveState *D3D11ShaderArchive() {
    return archiveOpen ? &shaderArchive : nullptr;
}

// Returns nullptr when normalMapping is outside 0–1, skinning is outside 0–2, the model set cannot
// be unpacked, or the shader cannot be made. The created shader stays in H.modelVertexShaders for
// later calls.
ID3D11VertexShader *Graphics_D3D11_ModelLayoutVertexShader(int normalMapping, int skinning, D3D11ShaderCode *code) {
    if (normalMapping < 0 || normalMapping > 1 || skinning < 0 || skinning > 2 ||
        Graphics_D3D11_ShaderCode_Model_Initialize() != 1) {
        return nullptr;
    }
    // The vertex-lighting group's entry without shadow maps, fog or lights.
    int entry = 0;
    // Summing the groups before kModelLayoutGroup - 1 gives the first entry of that group.
    for (int group = 0; group < kModelLayoutGroup - 1; ++group) {
        entry += kModelGroupSizes[group];
    }
    // Each skinning and normal-mapping pair owns a run of 80 entries (4 × 20); skinning 2 with
    // normal mapping 1 lands 5 × 80 = 400 entries past the group start.
    entry += (skinning * 2 + normalMapping) * 4 * 20;
    *code = H.model[entry];
    ID3D11VertexShader *&shader = H.modelVertexShaders[entry];
    if (shader == nullptr &&
        (code->code == nullptr ||
         D3D11Device_CreateVertexShader(code->code, static_cast<size_t>(code->size), &shader) != S_OK)) {
        // Leaves the slot empty after a failed create, so a later call tries again.
        shader = nullptr;
        return nullptr;
    }
    return shader;
}

// Frees the code blocks and clears the entries; shader objects made from them are released only by
// Graphics_D3D11_Shader_Terminate.
int Graphics_D3D11_ShaderCode_Base_Terminate() {
    std::free(H.baseBlock);
    H.baseBlock = nullptr;
    H.baseUnpacked = 0;
    std::memset(H.base, 0, sizeof H.base);
    std::free(H.secondBlock);
    H.secondBlock = nullptr;
    std::memset(H.second, 0, sizeof H.second);
    CloseShaderArchive();
    return 1;
}

int Graphics_D3D11_CreateVertexShaders(const D3D11ShaderCode *entries, ID3D11VertexShader **out, int count) {
    return CreateShaders(entries, out, count, D3D11Device_CreateVertexShader);
}

int Graphics_D3D11_CreatePixelShaders(const D3D11ShaderCode *entries, ID3D11PixelShader **out, int count) {
    return CreateShaders(entries, out, count, D3D11Device_CreatePixelShader);
}

int Graphics_D3D11_ReleaseVertexShaders(int count, ID3D11VertexShader **shaders) {
    for (int i = 0; i < count; ++i) {
        D3D11_ReleaseVertexShader(shaders[i]);
    }
    return 0;
}

int Graphics_D3D11_ReleasePixelShaders(int count, ID3D11PixelShader **shaders) {
    for (int i = 0; i < count; ++i) {
        D3D11_ReleasePixelShader(shaders[i]);
    }
    return 0;
}

// Releases any earlier objects first, then unpacks the base set, which does nothing when it is
// already unpacked. It then creates each group in table order and stops at the first failure with
// -1; it returns 0 when every group was made.
int Graphics_D3D11_Shader_Initialize() {
    Graphics_D3D11_Shader_Terminate();
    WriteLogUtf8("シェーダーコード関係の初期化.... ");
    if (Graphics_D3D11_ShaderCode_Base_Initialize() == 0) {
        WriteLogUtf8("シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
        return -1;
    }
    const D3D11ShaderCode *e = H.base;
    struct Step {
        int group;
        int count;
        bool vertex;
        void *out;
        const char *failure;
    };
    // Each row names a base group, how many consecutive entries to make from its start, whether
    // they are vertex or pixel shaders, and the slot array that out is cast back to.
    const Step steps[] = {
        {0, 8, true, H.vertexShaders,
         "標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {1, 14, false, H.noTexturePixelShaders,
         "固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n"},
        {2, 224, false, H.texturePixelShaders,
         "固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n"},
        {3, 1, false, &H.maskPixelShader, "マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {4, 1, false, &H.invertedMaskPixelShader,
         "反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {5, 4, false, H.maskPixelShaders4, "マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {6, 4, false, H.invertedMaskPixelShaders4,
         "反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {7, 1, true, &H.copyVertexShader, "単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {8, 1, true, &H.copy8VertexShader,
         "テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {9, 1, false, &H.copyPixelShader, "単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
    };
    for (const Step &step : steps) {
        const D3D11ShaderCode *entries = e + D3D11BaseEntryIndex(step.group, 0);
        const int result =
            step.vertex
                ? Graphics_D3D11_CreateVertexShaders(entries, static_cast<ID3D11VertexShader **>(step.out), step.count)
                : Graphics_D3D11_CreatePixelShaders(entries, static_cast<ID3D11PixelShader **>(step.out), step.count);
        if (ReportShaderFailure(result, step.failure) != 0) {
            return -1;
        }
    }
    WriteLogUtf8("成功\n");
    return 0;
}

// Unbinds the current vertex and pixel shaders only while a device exists, then releases every
// slot array, including the ones the normal-3D and model sets fill on first use.
int Graphics_D3D11_Shader_Terminate() {
    if (D3DObjects.device != nullptr) {
        Graphics_D3D11_ResetVertexShader();
        Graphics_D3D11_ResetPixelShader();
    }
    Graphics_D3D11_ReleaseVertexShaders(kBaseVertexShaders, H.vertexShaders);
    Graphics_D3D11_ReleasePixelShaders(kNoTexturePixelShaders, H.noTexturePixelShaders);
    Graphics_D3D11_ReleasePixelShaders(kTexturePixelShaders, H.texturePixelShaders);
    Graphics_D3D11_ReleasePixelShaders(1, &H.maskPixelShader);
    Graphics_D3D11_ReleasePixelShaders(1, &H.invertedMaskPixelShader);
    Graphics_D3D11_ReleasePixelShaders(4, H.maskPixelShaders4);
    Graphics_D3D11_ReleasePixelShaders(4, H.invertedMaskPixelShaders4);
    Graphics_D3D11_ReleaseVertexShaders(1, &H.copyVertexShader);
    Graphics_D3D11_ReleaseVertexShaders(1, &H.copy8VertexShader);
    Graphics_D3D11_ReleasePixelShaders(1, &H.copyPixelShader);
    Graphics_D3D11_ReleaseVertexShaders(8, H.perPixelVertexShaders);
    // 2352 = 2 alpha-test states × 7 blend variants × 84 six-light combinations × 2 shadow states,
    // the range of the per-pixel index built in Graphics_D3D11_Shader_Normal3DDraw_Setup.
    Graphics_D3D11_ReleasePixelShaders(2352, H.perPixelPixelShaders);
    Graphics_D3D11_ReleaseVertexShaders(2, H.shadowVertexShaders);
    Graphics_D3D11_ReleaseVertexShaders(4, H.unlitVertexShaders);
    // 160 = 20 three-light combinations × 8 fog-and-shadow values; 280 below is 14 pixel variants
    // × 10 reduced combinations × 2 shadow states.
    Graphics_D3D11_ReleaseVertexShaders(160, H.perVertexVertexShaders);
    Graphics_D3D11_ReleasePixelShaders(2, H.shadowPixelShaders);
    Graphics_D3D11_ReleasePixelShaders(14, H.unlitPixelShaders);
    Graphics_D3D11_ReleasePixelShaders(280, H.perVertexPixelShaders);
    Graphics_D3D11_ReleaseVertexShaders(kModelShaderEntries, H.modelVertexShaders);
    Graphics_D3D11_ReleasePixelShaders(kModelShaderEntries, H.modelPixelShaders);
    return 0;
}

// ---------------------------------------------------------------------------
// The 3D standard set

namespace {

// Loader threads and the main thread may both ask for the set first.
std::mutex normal3DLock;

// Uses the same offset rule as D3D11BaseEntryIndex, over kNormal3DGroupSizes and H.normal3D.
const D3D11ShaderCode &Normal3DCode(int group, int index) {
    int start = 0;
    for (int g = 0; g < group; ++g) {
        start += kNormal3DGroupSizes[g];
    }
    return H.normal3D[start + index];
}

// Creates an object only when the slot is empty and code exists, and ignores the create result. A
// null return is what callers treat as failure.
template <class T, class Create> T *MadeOnFirstUse(T *&slot, const D3D11ShaderCode &code, Create create) {
    if (slot == nullptr && code.code != nullptr) {
        create(code.code, static_cast<size_t>(code.size), &slot);
    }
    return slot;
}

} // namespace

// Follows the same decode-then-layout steps as UnpackCodeSet, with 8 groups, held under
// normal3DLock. It returns 1 when the set is already unpacked and 0 on any failure, with the block
// freed.
int Graphics_D3D11_ShaderCode_Normal3D_Initialize() {
    std::lock_guard<std::mutex> guard(normal3DLock);
    if (H.normal3DUnpacked != 0) {
        return 1;
    }
    const int64_t size = DecodeLz(kD3D11Normal3DShaderBlob, kD3D11Normal3DShaderBlobSize, nullptr, 0);
    if (size <= 0) {
        return 0;
    }
    H.normal3DBlock = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
    if (H.normal3DBlock == nullptr ||
        DecodeLz(kD3D11Normal3DShaderBlob, kD3D11Normal3DShaderBlobSize, H.normal3DBlock, static_cast<size_t>(size)) !=
            size ||
        Graphics_D3D11_LayoutShaderCode(H.normal3DBlock, static_cast<size_t>(size), kNormal3DGroupSizes, 8,
                                        H.normal3D) == nullptr) {
        std::free(H.normal3DBlock);
        H.normal3DBlock = nullptr;
        return 0;
    }
    H.normal3DUnpacked = 1;
    return 1;
}

int Graphics_D3D11_ShaderCode_Normal3D_Terminate() {
    std::lock_guard<std::mutex> guard(normal3DLock);
    std::free(H.normal3DBlock);
    H.normal3DBlock = nullptr;
    H.normal3DUnpacked = 0;
    std::memset(H.normal3D, 0, sizeof H.normal3D);
    return 1;
}

// Picks a vertex and pixel shader pair from the cached device state, makes each on first use, and
// binds them through the caches. It returns 0 with no device, an unpack failure, light kinds that
// have no table entry, or a failed create; otherwise it returns 1.
int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
    if (D3DObjects.device == nullptr || Graphics_D3D11_ShaderCode_Normal3D_Initialize() == 0) {
        return 0;
    }
    D3D11DeviceState &S = D3D11State;
    // 1 only when alpha does not matter, there is no cut-out and depth testing is off.
    const int flag60 = S.alphaMatters == 0 && S.cutOut == 0 && S.depthStencil.DepthEnable == 0 ? 1 : 0;
    Graphics_D3D11_SetPixelParamFlag60(flag60);

    // Row 0 becomes row 1 when alpha matters and a texture is bound, or row 14 when the draw
    // settings ask for target alpha; row 3 always becomes row 16. The row chosen gives the
    // pixel-shader variant v (0–6).
    int mode = BlendModeRow(S.blendMode);
    if (mode == 0) {
        if (S.alphaMatters != 0 && S.drawTextureView != nullptr) {
            mode = 1;
        } else if (DrawSettings.targetAlpha != 0) {
            mode = 14;
        }
    } else if (mode == 3) {
        mode = 16;
    }
    const int v = D3D11BlendTable[mode].pixelShaderVariant;
    // a is 1 only for an active alpha test whose comparison is not GREATER.
    const int a = D3D11Selection.alphaTestActive != 0 && S.alphaTestComparison != D3D11_COMPARISON_GREATER ? 1 : 0;
    // f is the fog mode when fog is on and the mode lies in 0–3; otherwise it is 0.
    const int f = S.fogEnable != 0 && S.fogMode >= 0 && S.fogMode <= 3 ? S.fogMode : 0;
    const int s =
        DrawSettings.shadowMaps[0] != 0 || DrawSettings.shadowMaps[1] != 0 || DrawSettings.shadowMaps[2] != 0 ? 1 : 0;
    // h packs fog and shadow into 0–7; fog mode 2 with a shadow map gives 2 + 4 = 6.
    const int h = f + 4 * s;

    ID3D11VertexShader *vertex = nullptr;
    ID3D11PixelShader *pixel = nullptr;
    const D3D11ShaderCode *vertexCode = nullptr;
    const D3D11ShaderCode *pixelCode = nullptr;
    ID3D11VertexShader **vertexSlot = nullptr;
    ID3D11PixelShader **pixelSlot = nullptr;
    // Shadow-map drawing uses one vertex shader and picks the pixel shader only by alpha test.
    if (H.shadowMapDraw != 0) {
        vertexSlot = &H.shadowVertexShaders[0];
        vertexCode = &Normal3DCode(2, 0);
        pixelSlot = &H.shadowPixelShaders[a];
        pixelCode = &Normal3DCode(5, a);
    } else if (S.lightingEnable == 0) {
        vertexSlot = &H.unlitVertexShaders[f];
        vertexCode = &Normal3DCode(3, f);
        pixelSlot = &H.unlitPixelShaders[a + 2 * v];
        pixelCode = &Normal3DCode(6, a + 2 * v);
    } else {
        // Kinds per light: its type when enabled, else 0; they never increase from light 0 on.
        int kinds[6] = {};
        int enabled = 0;
        for (int i = 0; i < 6; ++i) {
            if (S.lightEnabled[i] != 0 && S.lights[i].type >= 1 && S.lights[i].type <= 3) {
                kinds[i] = S.lights[i].type;
                ++enabled;
            }
        }
        // key6 reads the six kinds as base-4 digits, light 0 first; kinds {1, 2, 0, 0, 0, 0} give
        // 1 × 1024 + 2 × 256 = 1536.
        int key6 = 0;
        for (int kind : kinds) {
            key6 = key6 * 4 + kind;
        }
        // key3 uses only the first three lights, in base 4; keyReduced maps kind 3 to 2, kind 0 to
        // 0 and the others to 1, in base 3. Kinds {3, 1, 0} give key3 52 and keyReduced 2 × 9 + 1
        // × 3 = 21.
        const int key3 = kinds[0] * 16 + kinds[1] * 4 + kinds[2];
        auto reduced = [](int kind) { return kind == 3 ? 2 : (kind == 0 ? 0 : 1); };
        const int keyReduced = reduced(kinds[0]) * 9 + reduced(kinds[1]) * 3 + reduced(kinds[2]);
        const int n6 = H.lightIndex6[key6];
        const int n3 = H.lightIndex3[key3];
        const int r3 = H.lightIndexReduced3[keyReduced];
        // A -1 in any table means the combination has no shader, so nothing is bound.
        if (n6 < 0 || n3 < 0 || r3 < 0) {
            return 0; // the kinds do not fall in order
        }
        // The per-pixel stride of 1176 is 14 × 84, which leaves room for 84 six-light combinations
        // for each shadow state.
        const D3D11ShaderCode &pixelPixel = Normal3DCode(1, a + 2 * v + 14 * n6 + 1176 * s);
        const D3D11ShaderCode &pixelVertex = Normal3DCode(0, h);
        // Per-pixel lighting is used for more than three lights or when the standard-shader switch
        // is set, but only if both codes exist. Otherwise the per-vertex pair is used, and it
        // reads only the first three lights.
        if ((enabled > 3 || D3DObjects.standardShaderSwitch != 0) && pixelPixel.code != nullptr &&
            pixelVertex.code != nullptr) {
            vertexSlot = &H.perPixelVertexShaders[h];
            vertexCode = &pixelVertex;
            pixelSlot = &H.perPixelPixelShaders[a + 2 * v + 14 * n6 + 1176 * s];
            pixelCode = &pixelPixel;
        } else {
            // Per-vertex shaders hold 20 three-light combinations for each h value.
            vertexSlot = &H.perVertexVertexShaders[n3 + 20 * h];
            vertexCode = &Normal3DCode(4, n3 + 20 * h);
            // Per-vertex pixel shaders use the reduced key: 14 variants × 10 reduced combinations
            // for each shadow state.
            pixelSlot = &H.perVertexPixelShaders[a + 2 * v + 14 * (r3 + 10 * s)];
            pixelCode = &Normal3DCode(7, a + 2 * v + 14 * (r3 + 10 * s));
        }
    }
    // Slots keep their objects, so each combination is created once and reused by later draws.
    vertex = MadeOnFirstUse(*vertexSlot, *vertexCode, D3D11Device_CreateVertexShader);
    if (vertex == nullptr) {
        WriteLogUtf8("Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
        return 0;
    }
    pixel = MadeOnFirstUse(*pixelSlot, *pixelCode, D3D11Device_CreatePixelShader);
    if (pixel == nullptr) {
        WriteLogUtf8("Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
        return 0;
    }
    Graphics_D3D11_SetVertexShader(vertex, 1);
    Graphics_D3D11_ResetGeometryShader();
    Graphics_D3D11_SetPixelShader(pixel, 1);
    return 1;
}

// ---------------------------------------------------------------------------
// Rectangle copy

int Graphics_D3D11_StretchRect_Initialize() {
    // Each object is created only while its slot is empty, so a repeated call keeps what exists
    // and retries only what is still missing. It returns 0 on success and -1 on the first failure.
    WriteLogUtf8("画像の単純転送処理の初期化... ");
    if (H.copyBlend == nullptr) {
        D3D11_BLEND_DESC desc;
        // copyBlend sets only BlendEnable on all eight targets and keeps the description's other
        // starting values.
        for (D3D11_RENDER_TARGET_BLEND_DESC &target : desc.RenderTarget) {
            target.BlendEnable = 1;
        }
        if (D3D11Device_CreateBlendState(&desc, &H.copyBlend) != S_OK) {
            WriteLogUtf8("単純転送用の ID3D11BlendState の作成に失敗しました\n");
            return -1;
        }
    }
    if (H.copyAlphaBlend == nullptr) {
        D3D11_BLEND_DESC desc;
        for (D3D11_RENDER_TARGET_BLEND_DESC &target : desc.RenderTarget) {
            target.BlendEnable = 1;
        }
        // copyAlphaBlend also sets target 0 to source alpha over inverse source alpha, for both
        // colour and alpha.
        D3D11_RENDER_TARGET_BLEND_DESC &first = desc.RenderTarget[0];
        first.SrcBlend = first.SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
        first.DestBlend = first.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
        if (D3D11Device_CreateBlendState(&desc, &H.copyAlphaBlend) != S_OK) {
            WriteLogUtf8("単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
            return -1;
        }
    }
    // Each sampler starts from the same base description.
    D3D11_SAMPLER_DESC base;
    // The samplers are point, linear and wrapping point, in that order; StretchRect takes index 1
    // for bilinear and index 0 otherwise, and lets the third sampler be any of the three.
    base.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    base.AddressU = base.AddressV = base.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    base.MaxAnisotropy = 16;
    base.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    base.MinLOD = -FLT_MAX;
    base.MaxLOD = FLT_MAX;
    const char *samplerFailures[3] = {
        "最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n",
        "バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n",
        "最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n"};
    for (int i = 0; i < 3; ++i) {
        if (H.copySamplers[i] != nullptr) {
            continue;
        }
        D3D11_SAMPLER_DESC desc = base;
        if (i == 1) {
            desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        } else if (i == 2) {
            desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
        }
        if (D3D11Device_CreateSamplerState(&desc, &H.copySamplers[i]) != S_OK) {
            WriteLogUtf8(samplerFailures[i]);
            return -1;
        }
    }
    if (H.copyRasterizer == nullptr) {
        D3D11_RASTERIZER_DESC desc; // solid, back culled, clockwise front, depth clip
        if (D3D11Device_CreateRasterizerState(&desc, &H.copyRasterizer) != S_OK) {
            WriteLogUtf8("単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
            return -1;
        }
    }
    if (H.copyDepthStencil == nullptr) {
        D3D11_DEPTH_STENCIL_DESC desc;
        // The copy neither tests nor writes depth.
        desc.DepthEnable = 0;
        desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
        desc.DepthFunc = D3D11_COMPARISON_ALWAYS;
        if (D3D11Device_CreateDepthStencilState(&desc, &H.copyDepthStencil) != S_OK) {
            WriteLogUtf8("単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
            return -1;
        }
    }
    WriteLogUtf8("成功\n");
    return 0;
}

int Graphics_D3D11_StretchRect_Terminate() {
    D3D11_ReleaseBlendState(H.copyBlend);
    D3D11_ReleaseBlendState(H.copyAlphaBlend);
    for (ID3D11SamplerState *&sampler : H.copySamplers) {
        D3D11_ReleaseSamplerState(sampler);
    }
    D3D11_ReleaseRasterizerState(H.copyRasterizer);
    D3D11_ReleaseDepthStencilState(H.copyDepthStencil);
    return 0;
}

// Draws the source rectangle into the destination rectangle as a four-vertex strip, binding the
// states directly, then rebinds the cached ones. It returns -1 with no device, a missing source,
// destination or view, a failed buffer reserve or a failed map, and 0 after drawing.
int Graphics_D3D11_StretchRect(ID3D11Texture2D *sourceTexture, ID3D11ShaderResourceView *sourceView,
                               const FaceRect *sourceRect, ID3D11Texture2D *destTexture,
                               ID3D11RenderTargetView *destView, const FaceRect *destRect, int bilinear, int alphaBlend,
                               ID3D11PixelShader *pixelShader, const D3D11StretchSource *second,
                               ID3D11ShaderResourceView *thirdView, int thirdSampler,
                               const D3D11StretchVertex *vertices) {
    if (D3DObjects.device == nullptr || sourceTexture == nullptr || destTexture == nullptr || destView == nullptr) {
        return -1;
    }
    // Flushes queued vertices first, so they are drawn with their own states before the bindings
    // change.
    Graphics_Platform_FlushVertexBatch(0);
    D3D11_TEXTURE2D_DESC source;
    D3D11_TEXTURE2D_DESC dest;
    D3D11_TEXTURE2D_DESC secondDesc{};
    D3D11Texture2D_GetDesc(sourceTexture, &source);
    D3D11Texture2D_GetDesc(destTexture, &dest);
    if (second != nullptr && second->texture != nullptr) {
        D3D11Texture2D_GetDesc(second->texture, &secondDesc);
    }
    const FaceRect wholeSource{0, 0, static_cast<int32_t>(source.Width), static_cast<int32_t>(source.Height)};
    const FaceRect wholeDest{0, 0, static_cast<int32_t>(dest.Width), static_cast<int32_t>(dest.Height)};
    // A null rectangle stands for the whole texture.
    const FaceRect &s = sourceRect != nullptr ? *sourceRect : wholeSource;
    const FaceRect &d = destRect != nullptr ? *destRect : wholeDest;
    const float dw = static_cast<float>(dest.Width);
    const float dh = static_cast<float>(dest.Height);
    // Pixel positions map to clip space with y flipped; on a 640 × 480 target, x 160 gives 2 × 160
    // / 640 - 1 = -0.5, and y 0 gives 1.
    auto clipX = [&](float x) { return 2.0f * x / dw - 1.0f; };
    auto clipY = [&](float y) { return -(2.0f * y / dh - 1.0f); };

    float data[4 * 18] = {};
    uint32_t stride = 0;
    if (vertices == nullptr) {
        // Without caller vertices, each vertex is 6 floats (24 bytes): clip x and y, source UV
        // normalised by the source size, and second-texture UV. The vertices run left-top,
        // right-top, left-bottom, right-bottom, as the strip needs.
        stride = 24;
        const float xs[4] = {static_cast<float>(d.left), static_cast<float>(d.right), static_cast<float>(d.left),
                             static_cast<float>(d.right)};
        const float ys[4] = {static_cast<float>(d.top), static_cast<float>(d.top), static_cast<float>(d.bottom),
                             static_cast<float>(d.bottom)};
        const float us[4] = {static_cast<float>(s.left), static_cast<float>(s.right), static_cast<float>(s.left),
                             static_cast<float>(s.right)};
        const float vs[4] = {static_cast<float>(s.top), static_cast<float>(s.top), static_cast<float>(s.bottom),
                             static_cast<float>(s.bottom)};
        for (int i = 0; i < 4; ++i) {
            float *v = data + 6 * i;
            v[0] = clipX(xs[i]);
            v[1] = clipY(ys[i]);
            v[2] = us[i] / static_cast<float>(source.Width);
            v[3] = vs[i] / static_cast<float>(source.Height);
            // The second UV is written only when the second texture has a size; otherwise it stays
            // 0 from the zeroed array.
            if (second != nullptr && secondDesc.Width > 0 && secondDesc.Height > 0) {
                const FaceRect whole{0, 0, static_cast<int32_t>(secondDesc.Width),
                                     static_cast<int32_t>(secondDesc.Height)};
                const FaceRect &r = second->rect != nullptr ? *second->rect : whole;
                v[4] = static_cast<float>(i % 2 == 0 ? r.left : r.right) / static_cast<float>(secondDesc.Width);
                v[5] = static_cast<float>(i < 2 ? r.top : r.bottom) / static_cast<float>(secondDesc.Height);
            }
        }
    } else {
        // Caller vertices use 18 floats (72 bytes): clip x and y, then the caller's texture
        // coordinates copied as they are.
        stride = 72;
        for (int i = 0; i < 4; ++i) {
            float *v = data + 18 * i;
            v[0] = clipX(vertices[i].x);
            v[1] = clipY(vertices[i].y);
            std::memcpy(v + 2, vertices[i].uv, sizeof vertices[i].uv);
        }
    }
    // Reserves 4 × stride bytes, which is 96 or 288.
    if (Graphics_D3D11_ReserveGeneralVertexBuffer(stride * 4) != 0) {
        return -1;
    }
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (D3D11DeviceContext_Map(D3D11Draw.generalVertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) {
        return -1;
    }
    std::memcpy(mapped.pData, data, stride * 4);
    D3D11DeviceContext_Unmap(D3D11Draw.generalVertexBuffer, 0);

    // Direct binds around the caches.
    D3D11DeviceContext_OMSetRenderTargets(1, &destView, nullptr);
    ID3D11ShaderResourceView *views[3] = {sourceView, second != nullptr ? second->view : nullptr, thirdView};
    D3D11DeviceContext_PSSetShaderResources(0, 3, views);
    const D3D11_VIEWPORT viewport{0, 0, dw, dh, 0, 1};
    D3D11DeviceContext_RSSetViewports(&viewport);
    // Slots 0 and 1 share the point or bilinear sampler; the third falls back to sampler 0 when
    // thirdSampler is outside 0–2, so 5 picks 0.
    ID3D11SamplerState *samplers[3] = {H.copySamplers[bilinear ? 1 : 0], H.copySamplers[bilinear ? 1 : 0],
                                       H.copySamplers[thirdSampler >= 0 && thirdSampler < 3 ? thirdSampler : 0]};
    D3D11DeviceContext_PSSetSamplers(0, 3, samplers);
    D3D11DeviceContext_RSSetState(H.copyRasterizer);
    D3D11DeviceContext_OMSetDepthStencilState(H.copyDepthStencil);
    const float factor[4] = {0, 0, 0, 0};
    D3D11DeviceContext_OMSetBlendState(alphaBlend ? H.copyAlphaBlend : H.copyBlend, factor);
    D3D11DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    D3D11DeviceContext_IASetInputLayout(vertices != nullptr ? D3D11Draw.copy8Layout : D3D11Draw.copyLayout);
    D3D11DeviceContext_VSSetShader(vertices != nullptr ? H.copy8VertexShader : H.copyVertexShader);
    D3D11DeviceContext_PSSetShader(pixelShader != nullptr ? pixelShader : H.copyPixelShader);
    D3D11DeviceContext_IASetVertexBuffers(D3D11Draw.generalVertexBuffer, stride, 0);
    D3D11DeviceContext_Draw(4);
    ++GraphicsScreen.drawCallCount;

    // Every cached binding goes back.
    D3D11DeviceState &c = D3D11State;
    D3D11DeviceContext_IASetVertexBuffers(c.vertexBuffer, c.vertexStride, 0);
    D3D11DeviceContext_VSSetShader(c.vertexShader);
    D3D11DeviceContext_PSSetShader(c.pixelShader);
    D3D11DeviceContext_IASetInputLayout(c.inputLayout);
    D3D11DeviceContext_IASetPrimitiveTopology(c.topology);
    D3D11DeviceContext_OMSetBlendState(c.blendBound, c.blendFactor);
    D3D11DeviceContext_OMSetDepthStencilState(c.depthStencilBound);
    D3D11DeviceContext_RSSetState(c.rasterizerBound);
    ID3D11SamplerState *cachedSamplers[3] = {c.samplers[0].bound, c.samplers[1].bound, c.samplers[2].bound};
    D3D11DeviceContext_PSSetSamplers(0, 3, cachedSamplers);
    ID3D11RenderTargetView *targets[8];
    for (int i = 0; i < 8; ++i) {
        targets[i] = c.targets[i].view;
    }
    D3D11DeviceContext_OMSetRenderTargets(8, targets, c.depthView);
    D3D11DeviceContext_RSSetViewports(&c.viewport);
    D3D11DeviceContext_PSSetShaderResources(0, 3, c.shaderResources);
    return 0;
}

// ---------------------------------------------------------------------------
// Brightness volume

void D3D11MaxBrightnessColour(int r, int g, int b, uint8_t rgb[3]) {
    // Gives the same hue at full brightness: the largest channel becomes 255 and the smallest
    // becomes 255 - s, where s = (largest - smallest) × 255 / largest. The middle channel is set
    // in proportion between them. For (200, 100, 50), s = 191, giving (255, 128, 64). Greys and
    // colours with every channel below 16 give white; this check also keeps both divisors
    // non-zero.
    if ((r < 16 && g < 16 && b < 16) || (r == g && g == b)) {
        rgb[0] = rgb[1] = rgb[2] = 255;
        return;
    }
    const int channels[3] = {r, g, b};
    // The pairwise swaps sort the indices in descending order of channel value.
    int order[3] = {0, 1, 2}; // largest, middle, smallest
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if (channels[order[j]] > channels[order[i]]) {
                std::swap(order[i], order[j]);
            }
        }
    }
    const int largest = channels[order[0]];
    const int middle = channels[order[1]];
    const int smallest = channels[order[2]];
    const int s = (largest - smallest) * 255 / largest;
    int out[3];
    out[order[0]] = 255;
    out[order[2]] = 255 - s;
    out[order[1]] = 255 - (255 - (middle - smallest) * 255 / (largest - smallest)) * s / 255;
    for (int i = 0; i < 3; ++i) {
        rgb[i] = static_cast<uint8_t>(out[i]);
    }
}

// Creates the volume on first request. After one failure the flag stops further attempts, and the
// view field is returned either way.
ID3D11ShaderResourceView *Graphics_D3D11_BrightnessVolumeView() {
    if (D3DObjects.brightnessVolumeView == nullptr && D3DObjects.device != nullptr &&
        D3DObjects.brightnessVolumeFailed == 0 && Graphics_D3D11_CreateBrightnessVolumeTexture() != 0) {
        D3DObjects.brightnessVolumeFailed = 1;
        WriteLogUtf8("輝度ボリュームテクスチャの作成に失敗しました\n");
    }
    return D3DObjects.brightnessVolumeView;
}

// Releases any earlier volume, then makes a 128 × 128 × 128 RGBA8 texture and its view and fills
// it. It returns 0 on success and -1 on any failure, after releasing both objects.
int Graphics_D3D11_CreateBrightnessVolumeTexture() {
    if (D3DObjects.device == nullptr) {
        return -1;
    }
    D3D11_ReleaseShaderResourceView(D3DObjects.brightnessVolumeView);
    D3D11_ReleaseTexture3D(D3DObjects.brightnessVolume);
    auto fail = [] {
        D3D11_ReleaseShaderResourceView(D3DObjects.brightnessVolumeView);
        D3D11_ReleaseTexture3D(D3DObjects.brightnessVolume);
        return -1;
    };
    D3D11_TEXTURE3D_DESC desc;
    desc.Width = desc.Height = desc.Depth = 128;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (D3D11Device_CreateTexture3D(&desc, nullptr, &D3DObjects.brightnessVolume) != S_OK) {
        WriteLogUtf8("RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
        return fail();
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc;
    viewDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    viewDesc.ViewDimension = D3D11_DIMENSION_TEXTURE3D;
    viewDesc.MipLevels = 1;
    if (D3D11Device_CreateShaderResourceView(D3DObjects.brightnessVolume, &viewDesc,
                                             &D3DObjects.brightnessVolumeView) != S_OK) {
        WriteLogUtf8("RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作"
                     "成に失敗しました");
        return fail();
    }
    std::vector<uint8_t> block;
    // Resizing throws bad_alloc when the 8388608 bytes (128³ texels × 4) cannot be had; the catch
    // turns that into the failure result.
    try {
        block.resize(8388608);
    } catch (const std::bad_alloc &) {
        WriteLogUtf8("RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
        return fail();
    }
    for (int z = 0; z < 128; ++z) {
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                // Texel (x, y, z) starts at (z × 16384 + y × 128 + x) × 4, where 16384 = 128 ×
                // 128.
                uint8_t *texel = &block[(static_cast<size_t>(z) * 16384 + y * 128 + x) * 4];
                // z indexes red, y green and x blue, in steps of 2, so texel (25, 50, 100) holds
                // the brightened (200, 100, 50): (255, 128, 64, 255).
                D3D11MaxBrightnessColour(2 * z, 2 * y, 2 * x, texel);
                texel[3] = 255;
            }
        }
    }
    const D3D11_BOX box{0, 0, 0, 128, 128, 128};
    // The row pitch is 128 × 4 = 512 bytes and the slice pitch is 128 × 512 = 65536 bytes.
    D3D11DeviceContext_UpdateSubresource(D3DObjects.brightnessVolume, 0, &box, block.data(), 512, 65536);
    return 0;
}
