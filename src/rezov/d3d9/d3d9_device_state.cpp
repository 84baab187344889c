/*
 * Brings up a Direct3D 9 device for the graphics core and keeps its pipeline state in step with
 * the core's settings. Graphics_D3D9_InitializeDevice loads the library and creates the device
 * through Graphics_D3D9_SetupDeviceAndFormats, which retries with fallback screen settings, reads
 * the caps, picks depth and texture formats and times back-buffer reads. It then makes the Z
 * buffer, the base shaders and, for full-screen runs with programmable shaders, a sub back buffer;
 * a failure at any step tears everything down. All functions share the global D3D9Device with core
 * globals such as DeviceCaps, Transforms and DrawSettings. The Init, Reset and Reapply functions
 * push those settings into the device's sampler and render states, and the buffer functions
 * rebuild vertex and index buffers from kept system copies.
 */
#include "rezov/d3d9/d3d9_device_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "rezov/base/clock.h"
#include "rezov/base/handle.h"
#include "rezov/base/log.h"
#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/graphics/display_table.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/graphics/vblank.h"
#include "rezov/image/base_image.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/main_window.h"

// The single device state every function here reads and writes: back buffer, sub back buffer,
// depth buffer, caps, format table, scene-open flag and lock-test results.
D3D9DeviceState D3D9Device;

namespace {

// Formats the face does not name but a device may answer for.
constexpr int kFmtD32 = 71;
constexpr int kFmtA8L8 = 51;
constexpr int kFmtL16 = 81;
// Built from four characters through D3DFmtFourCC, so the value follows that helper rather than a
// named enumerator.
constexpr int kFmtDxt2 = static_cast<int>(D3DFmtFourCC('D', 'X', 'T', '2'));
constexpr int kFmtDxt4 = static_cast<int>(D3DFmtFourCC('D', 'X', 'T', '4'));

// One row of the texture format table: candidate formats in order of preference, tried against the
// device, with an optional earlier row to copy when none is accepted.
struct FormatRow {
    // Index into D3D9FormatTable::texture where the chosen format is stored.
    int row;
    const char *label;
    // When set, candidates are checked with render-target usage instead of plain texture usage.
    bool renderTarget;
    std::vector<int> formats;
    int fallbackRow;   // -1: none
    const char *fatal; // null: an empty row is allowed
};

// Built once on first call and kept for the program's life. Rows are processed in listed order, so
// a fallbackRow must name a row listed earlier: rows 7 and 12 to 18 copy rows 6, 9 or 10, which
// already hold their result by then. Rows 17 and 18 have no candidates and so always take row 9's
// format, and row 35 starts empty because its list depends on the back buffer format.
const std::vector<FormatRow> &DirectRows() {
    static const std::vector<FormatRow> rows = {
        {6,
         "16bit",
         false,
         {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5},
         -1,
         "使用できる 16bit カラーフォーマットが見つかりませんでした\n"},
        {7, "32bit", false, {D3DFMT_X8R8G8B8}, 6, nullptr},
        {8,
         "アルファ付き 16bit",
         false,
         {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8},
         -1,
         "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
        {9,
         "アルファ付き 32bit",
         false,
         {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
         -1,
         "使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n"},
        {10,
         "アルファテスト用 16bit",
         false,
         {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
         -1,
         "使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n"},
        {11,
         "アルファテスト用 32bit",
         false,
         {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4},
         -1,
         "使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n"},
        {12, "ＤＸＴ１", false, {D3DFMT_DXT1}, 10, nullptr},
        {13, "ＤＸＴ２", false, {kFmtDxt2}, 9, nullptr},
        {14, "ＤＸＴ３", false, {D3DFMT_DXT3}, 9, nullptr},
        {15, "ＤＸＴ４", false, {kFmtDxt4}, 9, nullptr},
        {16, "ＤＸＴ５", false, {D3DFMT_DXT5}, 9, nullptr},
        {17, "BC6H", false, {}, 9, nullptr},
        {18, "BC7", false, {}, 9, nullptr},
        {24, "ABGR整数16ビット型", false, {D3DFMT_A16B16G16R16}, -1, nullptr},
        {25, "ABGR浮動小数点16ビット型", false, {D3DFMT_A16B16G16R16F}, -1, nullptr},
        {26, "ABGR浮動小数点32ビット型", false, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, -1, nullptr},
        {27, "1チャンネル整数8ビット型", false, {D3DFMT_A8R8G8B8}, -1, nullptr},
        {28, "1チャンネル整数16ビット型", false, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, -1, nullptr},
        {29,
         "1チャンネル浮動小数点16ビット型",
         false,
         {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
         -1,
         nullptr},
        {30,
         "1チャンネル浮動小数点32ビット型",
         false,
         {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         -1,
         nullptr},
        {31, "2チャンネル整数8ビット型", false, {D3DFMT_A8R8G8B8}, -1, nullptr},
        {32, "2チャンネル整数16ビット型", false, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, -1, nullptr},
        {33,
         "2チャンネル浮動小数点16ビット型",
         false,
         {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
         -1,
         nullptr},
        {34,
         "2チャンネル浮動小数点32ビット型",
         false,
         {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         -1,
         nullptr},
        {35, "描画可能16bit", true, {}, -1, nullptr}, // filled from the back buffer's format
        {36, "描画可能32bit", true, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, -1, nullptr},
        {37, "描画可能アルファ付き", true, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, -1, nullptr},
        {38, "描画可能ABGR整数16ビット型", true, {D3DFMT_A16B16G16R16}, -1, nullptr},
        {39, "描画可能ABGR浮動小数点16ビット型", true, {D3DFMT_A16B16G16R16F}, -1, nullptr},
        {40, "描画可能ABGR浮動小数点32ビット型", true, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, -1, nullptr},
        {41, "描画可能1チャンネル整数8ビット型", true, {D3DFMT_L8, kFmtA8L8, D3DFMT_A8R8G8B8}, -1, nullptr},
        {42, "描画可能1チャンネル整数16ビット型", true, {kFmtL16, D3DFMT_G16R16, D3DFMT_A16B16G16R16}, -1, nullptr},
        {43,
         "描画可能1チャンネル浮動小数点16ビット型",
         true,
         {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
         -1,
         nullptr},
        {44,
         "描画可能1チャンネル浮動小数点32ビット型",
         true,
         {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         -1,
         nullptr},
        {45, "描画可能2チャンネル整数8ビット型", true, {kFmtA8L8, D3DFMT_A8R8G8B8}, -1, nullptr},
        {46, "描画可能2チャンネル整数16ビット型", true, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, -1, nullptr},
        {47,
         "描画可能2チャンネル浮動小数点16ビット型",
         true,
         {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
         -1,
         nullptr},
        {48,
         "描画可能2チャンネル浮動小数点32ビット型",
         true,
         {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         -1,
         nullptr},
    };
    return rows;
}

// Writes one log line with the row's label and the numeric format chosen; snprintf cuts an
// overlong label short to fit the 256-byte buffer.
void LogFormat(const char *label, int format) {
    char line[256];
    std::snprintf(line, sizeof line, "%s カラーフォーマットは %d です\n", label, format);
    WriteLogUtf8(line);
}

// Returns the first format in preference order for which check answers D3D_OK, or D3DFMT_UNKNOWN
// when none does or the list is empty; for example {A8R8G8B8, A4R4G4B4} with only the second
// accepted yields A4R4G4B4.
int FirstAccepted(const std::vector<int> &formats, uint32_t usage, D3D9FormatCheck check) {
    for (int format : formats) {
        if (check(usage, format) == D3D_OK) {
            return format;
        }
    }
    return D3DFMT_UNKNOWN;
}

// Matches the D3D9FormatCheck shape so it can be handed to Graphics_D3D9_BuildFormatTable; it asks
// the default adapter about a texture resource using the recorded back buffer format as adapter
// format, so formats.backBuffer must be set before it runs.
HRESULT CheckWithDevice(uint32_t usage, int format) {
    return Direct3D9_CheckDeviceFormat(D3DADAPTER_DEFAULT, D3D9Device.formats.backBuffer, usage, D3DRTYPE_TEXTURE,
                                       format);
}

// Names only three back buffer formats; every other value gives null and the caller logs the
// number instead.
const char *BackBufferFormatName(int format) {
    switch (format) {
    case D3DFMT_X8R8G8B8:
        return "D3DFMT_X8R8G8B8";
    case D3DFMT_R5G6B5:
        return "D3DFMT_R5G6B5";
    case D3DFMT_X1R5G5B5:
        return "D3DFMT_X1R5G5B5";
    default:
        return nullptr;
    }
}

// One round of the lock test: the times of a direct back-buffer lock and of a
// copy through a temporary render target, -1 for a failed transfer.
void LockTestRound(int32_t n, int format, int64_t *lockTime, int64_t *copyTime) {
    const FaceRect rect{0, 0, n, n};
    // Assumes four bytes per pixel, so an n of 128 gives 512-byte rows; each row copy below takes
    // the smaller of this and the surface pitches, so no copy is longer than either pitch.
    const size_t rowBytes = static_cast<size_t>(n) * 4;
    *lockTime = -1;
    *copyTime = -1;
    // Both results start at -1, so a failed step in this round replaces any time a previous round
    // produced.
    IDirect3DSurface9 *memory = nullptr;
    D3DLOCKED_RECT target{};
    // First path: a system-memory surface is created and locked before the clock starts, so
    // lockTime counts only the back-buffer lock, the row copy and the unlock, not the surface
    // setup.
    if (D3D9Device_CreateOffscreenPlainSurface(n, n, format, D3DPOOL_SYSTEMMEM, &memory) == D3D_OK &&
        D3D9Surface_LockRect(memory, &target, nullptr, 0) == D3D_OK) {
        const int64_t t0 = GetPerformanceCount();
        D3DLOCKED_RECT source{};
        // Only the n-by-n top-left region of the back buffer is locked, read-only.
        if (D3D9Surface_LockRect(D3D9Device.backBuffer, &source, &rect, D3DLOCK_READONLY) == D3D_OK) {
            const size_t bytes = std::min<size_t>(rowBytes, static_cast<size_t>(std::min(source.Pitch, target.Pitch)));
            for (int32_t y = 0; y < n; ++y) {
                std::memcpy(static_cast<uint8_t *>(target.pBits) + static_cast<size_t>(y) * target.Pitch,
                            static_cast<const uint8_t *>(source.pBits) + static_cast<size_t>(y) * source.Pitch, bytes);
            }
            D3D9Surface_UnlockRect(D3D9Device.backBuffer);
            *lockTime = CountToNanoseconds(GetPerformanceCount() - t0);
        }
        D3D9Surface_UnlockRect(memory);
    }
    D3D_ReleaseObject(memory);

    // Second path is timed from before its resource creation, so copyTime includes making the
    // render target and system-memory surface, the StretchRect, the readback into system memory
    // and the final row copy.
    const int64_t t1 = GetPerformanceCount();
    IDirect3DSurface9 *renderTarget = nullptr;
    IDirect3DSurface9 *copy = nullptr;
    // The && chain stops at the first failing call, leaving later objects null and ok false.
    bool ok = D3D9Device_CreateRenderTarget(n, n, format, 0, 0, 0, &renderTarget) == D3D_OK &&
              D3D9Device_CreateOffscreenPlainSurface(n, n, format, D3DPOOL_SYSTEMMEM, &copy) == D3D_OK &&
              D3D9Device_StretchRect(D3D9Device.backBuffer, &rect, renderTarget, nullptr, 0) == D3D_OK &&
              D3D9Device_GetRenderTargetData(renderTarget, copy) == D3D_OK;
    if (ok) {
        D3DLOCKED_RECT locked{};
        ok = D3D9Surface_LockRect(copy, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK;
        if (ok) {
            // The copy into this scratch vector puts the pixels in ordinary memory, as the first
            // path does, so both timings cover the same end point; the data is dropped when the
            // vector leaves scope.
            std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(n));
            const size_t bytes = std::min<size_t>(rowBytes, static_cast<size_t>(locked.Pitch));
            for (int32_t y = 0; y < n; ++y) {
                std::memcpy(rows.data() + static_cast<size_t>(y) * rowBytes,
                            static_cast<const uint8_t *>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, bytes);
            }
            D3D9Surface_UnlockRect(copy);
        }
    }
    // Both objects are released on success and failure alike, before the time is taken.
    D3D_ReleaseObject(renderTarget);
    D3D_ReleaseObject(copy);
    // copyTime is set only when every step, including the lock, succeeded.
    if (ok) {
        *copyTime = CountToNanoseconds(GetPerformanceCount() - t1);
    }
}

// Decides whether reading the screen should lock the back buffer directly or go through a
// temporary render target, by timing both and recording the choice in backBufferLock.
void BackBufferLockTest() {
    // A multisampled back buffer cannot be locked, so the test is skipped and the copy path is
    // chosen.
    if (D3D9Call.screenMultiSampleType != 0) {
        WriteLogUtf8("フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n");
        D3D9Device.backBufferLock = 0;
        return;
    }
    // Test size is the largest power of two up to 256 that fits the screen; it is stored for later
    // readers.
    const int32_t n = Graphics_D3D9_LockTestSize(ScreenWidth(), ScreenHeight());
    D3D9Device.lockTestSize = n;
    // Three rounds run and each overwrites both times, so only the last round's figures are
    // compared.
    for (int round = 0; round < 3; ++round) {
        LockTestRound(n, D3D9Device.formats.backBuffer, &D3D9Device.lockTime, &D3D9Device.copyTime);
    }
    // Cleared before the comparison, so the early return below leaves the copy path selected.
    D3D9Device.backBufferLock = 0;
    if (D3D9Device.lockTime < 0 || D3D9Device.copyTime < 0) {
        WriteLogUtf8("バックバッファはロックできません\n");
        return;
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "バックバッファロック転送の時間:%lldnsec  一時的な描画可能バッファを使用した転送の時間:%lldnsec\n",
                  static_cast<long long>(D3D9Device.lockTime), static_cast<long long>(D3D9Device.copyTime));
    WriteLogUtf8(line);
    // Lock is chosen only when strictly faster: lock 40000 ns against copy 90000 ns gives 1, while
    // equal times give 0.
    if (D3D9Device.lockTime < D3D9Device.copyTime) {
        D3D9Device.backBufferLock = 1;
        WriteLogUtf8("バックバッファロックを使用します\n");
    } else {
        WriteLogUtf8("バックバッファロックを使用しません\n");
    }
}

// Copies the device caps into the shared DeviceCaps and D3D9Device fields, then logs the main
// limits.
void ApplyCaps() {
    const D3DCAPS9 &c = D3D9Device.caps;
    DeviceCapabilities &core = DeviceCaps;
    // More than eight simultaneous render targets is capped at eight.
    core.renderTargetCount = static_cast<int32_t>(std::min<uint32_t>(c.NumSimultaneousRTs, 8));
    D3D9Device.blendOperation = (c.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0 ? 1 : 0;
    core.blendOperation = D3D9Device.blendOperation;
    core.separateAlphaBlend = (c.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0 ? 1 : 0;
    core.powerOfTwoOnly = (c.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 ? 1 : 0;
    core.nonPowerOfTwoConditional = (c.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 ? 1 : 0;
    core.squareOnly = (c.TextureCaps & 0x20u) != 0 ? 1 : 0; // square-only cap bit
    // A reported width or height of 0 is treated as 256; maxTextureSize then takes the smaller
    // side, so 4096 by 2048 gives 2048.
    core.maxTextureWidth = c.MaxTextureWidth == 0 ? 256 : static_cast<int32_t>(c.MaxTextureWidth);
    core.maxTextureHeight = c.MaxTextureHeight == 0 ? 256 : static_cast<int32_t>(c.MaxTextureHeight);
    core.maxTextureSize = std::min(core.maxTextureWidth, core.maxTextureHeight);
    core.maxPrimitiveCount = static_cast<int32_t>(c.MaxPrimitiveCount);
    core.maxVertexIndex = static_cast<int32_t>(c.MaxVertexIndex);
    core.vertexColourArgb = 1;
    core.noHalfPixelOffset = 0;
    core.theoraDrawable = 1;
    D3D9Device.tempRegister = (c.PrimitiveMiscCaps & 0x400u) != 0 ? 1 : 0; // temporary-register cap bit
    D3D9Device.textureStages = static_cast<int32_t>(c.MaxTextureBlendStages);
    // Only the low 16 bits of a shader version hold major and minor, so 0xFFFE0300 becomes 0x0300,
    // which passes both the 2.0 and 3.0 tests.
    const uint32_t vs = c.VertexShaderVersion & 0xFFFF;
    const uint32_t ps = c.PixelShaderVersion & 0xFFFF;
    D3D9Device.vs20 = vs >= 0x0200 ? 1 : 0;
    D3D9Device.ps20 = ps >= 0x0200 ? 1 : 0;
    // Shader model 3.0 is marked for both stages only when both versions reach it; a device with
    // vertex 3.0 and pixel 2.0 gets vs30 and ps30 both 0.
    const int both30 = vs >= 0x0300 && ps >= 0x0300 ? 1 : 0;
    D3D9Device.vs30 = both30;
    D3D9Device.ps30 = both30;

    char line[200];
    std::snprintf(line, sizeof line, "一度に描画できるプリミティブの最大数:%d\n", core.maxPrimitiveCount);
    WriteLogUtf8(line);
    std::snprintf(line, sizeof line, "対応している最大頂点インデックス:%d\n", core.maxVertexIndex);
    WriteLogUtf8(line);
    std::snprintf(line, sizeof line, "同時にレンダリングできるバッファの数:%d\n", core.renderTargetCount);
    WriteLogUtf8(line);
    std::snprintf(line, sizeof line, "最大テクスチャサイズ　幅:%d 高さ:%d\n", core.maxTextureWidth,
                  core.maxTextureHeight);
    WriteLogUtf8(line);
    std::snprintf(line, sizeof line, "テクスチャステージテンポラリレジスタ：%s\n",
                  D3D9Device.tempRegister ? "使用可" : "使用不可");
    WriteLogUtf8(line);
    std::snprintf(line, sizeof line, "減算合成のハードウェア対応：%s\n",
                  D3D9Device.blendOperation ? "ネイティブ" : "エミュレート");
    WriteLogUtf8(line);
    std::snprintf(line, sizeof line, "ハードウェア頂点シェーダーバージョンコード：%x\n", c.VertexShaderVersion);
    WriteLogUtf8(line);
    // shaderCapable is read here but not set by this function; the emulated version line is logged
    // only when it is zero.
    if (D3D9Device.shaderCapable) {
        WriteLogUtf8("エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\n");
    } else {
        std::snprintf(line, sizeof line, "エミュレーション頂点シェーダーバージョンコード：%x\n",
                      D3D9Device.vertexShaderVersion);
        WriteLogUtf8(line);
    }
    std::snprintf(line, sizeof line, "ピクセルシェーダーバージョンコード：%x\n", c.PixelShaderVersion);
    WriteLogUtf8(line);
}

// Reads the default adapter's identifier into D3D9Device.driver and description, cut to those
// buffers' sizes; on failure it returns with both left as they were and nothing logged.
void LogAdapter() {
    D3DADAPTER_IDENTIFIER9 identifier{};
    if (Direct3D9_GetAdapterIdentifier(&identifier) != D3D_OK) {
        return;
    }
    std::snprintf(D3D9Device.driver, sizeof D3D9Device.driver, "%s", identifier.Driver);
    std::snprintf(D3D9Device.description, sizeof D3D9Device.description, "%s", identifier.Description);
    char line[1100];
    std::snprintf(line, sizeof line, "Driver:%s  Description:%s\n", D3D9Device.driver, D3D9Device.description);
    WriteLogUtf8(line);
}

// Whether vertex shaders can read these formats: logged only.
void LogVertexTextureFetch() {
    // Passed as the usage argument of each check below; the answer for each of the five formats
    // goes only to the log and nothing is stored.
    constexpr uint32_t kQueryVertexTexture = 0x100000;
    static const struct {
        int format;
        const char *name;
    } kFormats[] = {{D3DFMT_A8R8G8B8, "A8R8G8B8"},
                    {D3DFMT_X8R8G8B8, "X8R8G8B8"},
                    {D3DFMT_R5G6B5, "R5G6B5"},
                    {D3DFMT_A1R5G5B5, "A1R5G5B5"},
                    {D3DFMT_X1R5G5B5, "X1R5G5B5"}};
    for (const auto &entry : kFormats) {
        const bool usable = Direct3D9_CheckDeviceFormat(D3DADAPTER_DEFAULT, D3D9Device.formats.backBuffer,
                                                        kQueryVertexTexture, D3DRTYPE_TEXTURE, entry.format) == D3D_OK;
        char line[160];
        std::snprintf(line, sizeof line, "%s カラーフォーマットは頂点テクスチャフェッチに使用でき%s\n", entry.name,
                      usable ? "ます" : "ません");
        WriteLogUtf8(line);
    }
}

// Each depth slot gets the first candidate that the adapter accepts as a depth-stencil surface and
// that matches the back buffer format, which must already be in table.backBuffer.
void PickDepthFormats(D3D9FormatTable &table) {
    auto usable = [&](int format) {
        return Graphics_D3D9_CheckDepthFormat(D3DADAPTER_DEFAULT, table.backBuffer, table.backBuffer, format) == 0;
    };
    auto first = [&](std::initializer_list<int> formats) {
        for (int format : formats) {
            if (usable(format)) {
                return format;
            }
        }
        return D3DFMT_UNKNOWN;
    };
    // The 16-bit slot has a single candidate, so it stays D3DFMT_UNKNOWN when D16 is refused; the
    // 24- and 32-bit slots fall back through the other formats, ending with D16.
    table.depth16 = first({D3DFMT_D16});
    table.depth24 = first({D3DFMT_D24X8, kFmtD32, D3DFMT_D16});
    table.depth32 = first({kFmtD32, D3DFMT_D24X8, D3DFMT_D16});
    char line[120];
    std::snprintf(line, sizeof line, "16bit Zバッファフォーマットは %d です\n", table.depth16);
    WriteLogUtf8(line);
    std::snprintf(line, sizeof line, "24bit Zバッファフォーマットは %d です\n", table.depth24);
    WriteLogUtf8(line);
    std::snprintf(line, sizeof line, "32bit Zバッファフォーマットは %d です\n", table.depth32);
    WriteLogUtf8(line);
}

} // namespace

// Halves from 256 while the size exceeds either screen side: a 200 by 150 screen gives 128, and
// the loop stops at 1 even for zero or negative sizes.
int32_t Graphics_D3D9_LockTestSize(int32_t width, int32_t height) {
    int32_t n = 256;
    while (n > 1 && (n > width || n > height)) {
        n /= 2;
    }
    return n;
}

// Smallest power of two at or above value: 600 gives 1024, 0 and 1 give 1, and anything above
// 0x80000000 stops at 0x80000000 rather than overflowing.
uint32_t Graphics_D3D9_PowerOfTwo(uint32_t value) {
    uint32_t size = 1;
    while (size < value && size < 0x80000000u) {
        size <<= 1;
    }
    return size;
}

// Fills table->texture from DirectRows using the check callback, then derives the alias rows.
// Returns -1 as soon as a row with a fatal message finds no usable format, leaving later rows
// D3DFMT_UNKNOWN; otherwise returns 0.
int Graphics_D3D9_BuildFormatTable(D3D9FormatTable *table, int colourBits, D3D9FormatCheck check) {
    int *row = table->texture;
    // Every slot starts unknown, so slots that DirectRows does not list stay D3DFMT_UNKNOWN unless
    // the alias step at the end sets them.
    std::fill(row, row + kD3D9FormatRows, D3DFMT_UNKNOWN);
    for (const FormatRow &entry : DirectRows()) {
        const uint32_t usage = entry.renderTarget ? D3DUSAGE_RENDERTARGET : 0;
        std::vector<int> formats = entry.formats;
        // Row 35 prefers the back buffer's own 16-bit format: an R5G6B5 back buffer gives {R5G6B5,
        // X1R5G5B5, X8R8G8B8}, and any other gives {X1R5G5B5, R5G6B5, X8R8G8B8}.
        if (entry.row == 35) {
            const int own = table->backBuffer == D3DFMT_R5G6B5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
            formats = {own, own == D3DFMT_R5G6B5 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};
        }
        int format = FirstAccepted(formats, usage, check);
        // The fallback copies whatever the earlier row holds, which may itself be D3DFMT_UNKNOWN.
        if (format == D3DFMT_UNKNOWN && entry.fallbackRow >= 0) {
            format = row[entry.fallbackRow];
        }
        row[entry.row] = format;
        // Row 12 logs its own pair of messages; when DXT1 is refused and row 10's format is copied
        // in, it logs that DXT1 cannot be used even though the slot is filled.
        if (entry.row == 12) {
            WriteLogUtf8(format == D3DFMT_DXT1 ? "ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です\n"
                                               : "ＤＸＴ１テクスチャフォーマットは使えません\n");
        } else if (format != D3DFMT_UNKNOWN) {
            LogFormat(entry.label, format);
        } else if (entry.fatal != nullptr) {
            WriteLogUtf8(entry.fatal);
            return -1;
        } else {
            char line[200];
            std::snprintf(line, sizeof line, "使用できる%sカラーフォーマットがありませんでした\n", entry.label);
            WriteLogUtf8(line);
        }
    }
    // Rows 0 to 5 pair up with the 16-bit rows 6, 8, 10 when colourBits is 16 and with rows 7, 9,
    // 11 otherwise, so 24 bits takes the 32-bit set. Rows 49 and 50 test for exactly 32 instead,
    // so 24 bits there takes rows 35 and 10.
    const bool bits16 = colourBits == 16;
    row[0] = row[1] = bits16 ? row[6] : row[7];
    row[2] = row[3] = bits16 ? row[8] : row[9];
    row[4] = row[5] = bits16 ? row[10] : row[11];
    row[49] = colourBits == 32 ? row[36] : row[35];
    row[50] = colourBits == 32 ? row[11] : row[10];
    return 0;
}

// Returns 0 only when the adapter accepts depthFormat as a depth-stencil surface and it pairs with
// renderTargetFormat; any other answer gives -1.
int Graphics_D3D9_CheckDepthFormat(uint32_t adapter, int adapterFormat, int renderTargetFormat, int depthFormat) {
    return Direct3D9_CheckDeviceFormat(adapter, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthFormat) ==
                       D3D_OK &&
                   Direct3D9_CheckDepthStencilMatch(adapter, adapterFormat, renderTargetFormat, depthFormat) == D3D_OK
               ? 0
               : -1;
}

// Creates the device and fills D3D9Device from it; returns -1 when there is no Direct3D object,
// the device cannot be made, the back buffer cannot be fetched or the format table hits a fatal
// row, else 0.
int Graphics_D3D9_SetupDeviceAndFormats() {
    if (D3DObjects.d3d9 == nullptr) {
        return -1;
    }
    // The old back buffer reference and device are dropped first so this can also rebuild an
    // existing device; sceneOpen is cleared because any open scene went with the old device.
    D3D_ReleaseObject(D3D9Device.backBuffer);
    D3D9_ReleaseDevice();
    D3D9Device.sceneOpen = 0;
    int result = D3D9_CreateDevice();
    // A failed first try is followed by at most three retries, changing in turn the colour depth
    // to 32 bits, the screen size to 800 by 600 and then to 1024 by 768.
    for (int attempt = 0; result < 0 && attempt < 3; ++attempt) {
        if (attempt == 0) {
            GraphicsScreen.colourBits = 32;
            MemImg_SetDefaultColorType(1);
        } else if (attempt == 1) {
            SetScreenSizeValues(800, 600);
        } else {
            SetScreenSizeValues(1024, 768);
        }
        result = D3D9_CreateDevice();
    }
    if (result < 0) {
        return -1;
    }
    MeasureVSyncPeriod();
    if (D3D9Device_GetBackBuffer(&D3D9Device.backBuffer) != D3D_OK) {
        return -1;
    }
    WriteLogUtf8("成功\n");
    // Applies only when windowMode is 0, fullScreenKind is nonzero and the adapter reports a
    // monitor; with no display in use the previous origin stays.
    if (MainWindow.settings.windowMode == 0 && GraphicsScreen.fullScreenKind != 0 &&
        Direct3D9_GetAdapterMonitor(D3DADAPTER_DEFAULT) >= 0) {
        // The full-screen device's monitor places the screen on the desktop.
        if (const DisplayInfo *display = DisplayInUse()) {
            GraphicsScreen.monitorX = display->rect.left;
            GraphicsScreen.monitorY = display->rect.top;
        }
    }
    // Caps are read and applied before anything else here uses them; the sub back buffer later
    // reads powerOfTwoOnly from them.
    D3D9Device_GetDeviceCaps(&D3D9Device.caps);
    ApplyCaps();
    LogAdapter();

    D3DSURFACE_DESC desc{};
    D3D9Device.backBuffer->GetDesc(&desc);
    D3D9FormatTable &table = D3D9Device.formats;
    // The back buffer format must be stored before PickDepthFormats, the format table build
    // through CheckWithDevice, and the vertex fetch log, which all query against it.
    table.backBuffer = desc.Format;
    char line[160];
    if (const char *name = BackBufferFormatName(desc.Format)) {
        std::snprintf(line, sizeof line, "画面のフォーマットは %s です\n", name);
    } else {
        std::snprintf(line, sizeof line, "バックバッファが対応していないフォーマット %d です\n", desc.Format);
    }
    WriteLogUtf8(line);
    PickDepthFormats(table);
    if (Graphics_D3D9_BuildFormatTable(&table, ScreenColourBits(), CheckWithDevice) != 0) {
        return -1;
    }
    LogVertexTextureFetch();
    // Runs last because it reads from the back buffer using the chosen format and screen size.
    BackBufferLockTest();
    return 0;
}

// Replaces the depth buffer with one in the depth16 format whose sides are rounded up to powers of
// two, so an 800 by 600 screen gets 1024 by 1024; it uses the screen's multisample type and
// quality.
int Graphics_D3D9_CreateZBuffer() {
    if (D3DObjects.d3d9Device == nullptr) {
        return -1;
    }
    D3D_ReleaseObject(D3D9Device.depthBuffer);
    WriteLogUtf8("Ｚバッファを作成します.... ");
    const uint32_t width = Graphics_D3D9_PowerOfTwo(static_cast<uint32_t>(ScreenWidth()));
    const uint32_t height = Graphics_D3D9_PowerOfTwo(static_cast<uint32_t>(ScreenHeight()));
    if (D3D9Device_CreateDepthStencilSurface(width, height, D3D9Device.formats.depth16, D3D9Call.screenMultiSampleType,
                                             D3D9Call.screenMultiSampleQuality, 1, &D3D9Device.depthBuffer) != D3D_OK) {
        WriteLogUtf8("Ｚバッファの作成に失敗しました\n");
        return -1;
    }
    D3D9Device.depthWidth = width;
    D3D9Device.depthHeight = height;
    D3D9Device.depthBits = 16;
    // Binds the new surface and clears only its depth, to 1.0.
    D3D9Device_SetDepthStencilSurface(D3D9Device.depthBuffer);
    D3D9Device_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f);
    WriteLogUtf8("成功\n");
    return 0;
}

// Makes an offscreen surface to draw into instead of the back buffer, once; a second call returns
// 0 without change.
int Graphics_D3D9_CreateSubBackBuffer() {
    if (D3D9Device.subBackBuffer != nullptr) {
        return 0;
    }
    if (D3DObjects.d3d9Device == nullptr) {
        return -1;
    }
    // Ended before creating resources; sceneOpen is cleared so a later
    // Graphics_D3D9_InitDeviceState begins a new scene.
    if (D3D9Device.sceneOpen) {
        D3D9Device_EndScene();
        D3D9Device.sceneOpen = 0;
    }
    const int format = D3D9Device.formats.backBuffer;
    const uint32_t screenWidth = static_cast<uint32_t>(ScreenWidth());
    const uint32_t screenHeight = static_cast<uint32_t>(ScreenHeight());
    // Without multisampling a render-target texture is tried first, rounded up to powers of two
    // when the device requires them; if creating it fails the plain render target below is used
    // instead, but failing to get its surface aborts with -1.
    if (D3D9Call.screenMultiSampleType == 0) {
        uint32_t width = screenWidth;
        uint32_t height = screenHeight;
        if (DeviceCaps.powerOfTwoOnly) {
            width = Graphics_D3D9_PowerOfTwo(width);
            height = Graphics_D3D9_PowerOfTwo(height);
        }
        if (D3D9Device_CreateTexture_ASync(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                           &D3D9Device.subBackBufferTexture, 0) != D3D_OK) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%u  SizeY:%u \n",
                          format, width, height);
            WriteLogUtf8(line);
            D3D9Device.subBackBufferTexture = nullptr;
        } else {
            D3D9Device.subBackBufferTextureWidth = width;
            D3D9Device.subBackBufferTextureHeight = height;
            if (D3D9Texture_GetSurfaceLevel(D3D9Device.subBackBufferTexture, 0, &D3D9Device.subBackBuffer) != D3D_OK) {
                WriteLogUtf8("サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
                D3D_ReleaseObject(D3D9Device.subBackBufferTexture);
                return -1;
            }
        }
    }
    // Reached with a null surface when multisampling is on or the texture failed; this surface is
    // screen-sized and carries the screen's multisample settings.
    if (D3D9Device.subBackBuffer == nullptr) {
        if (D3D9Device_CreateRenderTarget(screenWidth, screenHeight, format, D3D9Call.screenMultiSampleType,
                                          D3D9Call.screenMultiSampleQuality, 0, &D3D9Device.subBackBuffer) != D3D_OK) {
            D3D9Device.subBackBuffer = nullptr;
            WriteLogUtf8("サブバックバッファの作成に失敗しました\n");
            return -1;
        }
    }
    D3D9Device.subBackBufferFormat = format;
    // Current back buffer contents are copied over, the back buffer is filled opaque black, and
    // drawing is redirected to the sub back buffer as render target 0.
    D3D9Device_StretchRect(D3D9Device.backBuffer, nullptr, D3D9Device.subBackBuffer, nullptr, 0);
    D3D9Device_ColorFill(D3D9Device.backBuffer, nullptr, 0xFF000000u);
    D3D9Device_SetRenderTarget(0, D3D9Device.subBackBuffer);
    return 0;
}

namespace {
// Releases the surfaces tied to the screen; the texture is released after the surface taken from
// it.
void ReleaseScreenObjects() {
    D3D_ReleaseObject(D3D9Device.depthBuffer);
    D3D_ReleaseObject(D3D9Device.subBackBuffer);
    D3D_ReleaseObject(D3D9Device.subBackBufferTexture);
    D3D_ReleaseObject(D3D9Device.backBuffer);
}
} // namespace

// Returns 0 with hardwareInUse set to 1 when everything came up, else -1 after undoing each step;
// hardwareInUse stays 0 on failure.
int Graphics_D3D9_InitializeDevice() {
    DeviceCaps.hardwareInUse = 0;
    bool ok = D3D9_LoadLibrary() == 0 && CreateDirectDrawObject() == 0;
    // The loop repeats only when setup reports -2, making a new Direct3D object each time; any
    // other result ends it.
    while (ok) {
        if (D3D9_CreateDirect3DObject() != 0) {
            ok = false;
            break;
        }
        const int setup = Graphics_D3D9_SetupDeviceAndFormats();
        if (setup == -2) {
            continue; // a new object, now without Ex
        }
        ok = setup == 0 && Graphics_D3D9_CreateZBuffer() == 0;
        break;
    }
    if (ok) {
        // Base shaders are created without a result check; after this point only the sub back
        // buffer can fail the start-up.
        Graphics_D3D9_CreateBaseShaders();
        if (DeviceCaps.programmableShaders) {
            // A missing brightness volume only costs the model shaders their lookup.
            Graphics_D3D9_CreateBrightnessVolumeTexture();
            // The sub back buffer is made only for exclusive full screen with programmable
            // shaders.
            if (GraphicsScreen.fullScreenKind != 0 && MainWindow.settings.windowMode == 0) {
                ok = Graphics_D3D9_CreateSubBackBuffer() == 0;
            }
        }
    }
    if (!ok) {
        // The failure path releases depth buffer, shaders, screen surfaces, device, Direct3D
        // object, library and DirectDraw object, clearing sceneOpen with the device.
        D3D_ReleaseObject(D3D9Device.depthBuffer);
        Graphics_D3D9_ReleaseBaseShaders();
        D3D_ReleaseObject(D3D9Shaders.brightnessVolume);
        ReleaseScreenObjects();
        D3D9_ReleaseDevice();
        D3D9Device.sceneOpen = 0;
        D3D9_ReleaseDirect3DObject();
        D3D9_UnloadLibrary();
        ReleaseDirectDrawObject();
        return -1;
    }
    DeviceCaps.hardwareInUse = 1;
    return 0;
}

// Shuts down what Graphics_D3D9_InitializeDevice made, plus the display table; model device
// resources are released first, only while the device is still valid. Returns 0.
int Graphics_D3D9_TerminateDevice() {
    if (D3D9_IsDeviceValid()) {
        CallReleaseModelDeviceResources();
    }
    Graphics_D3D9_ReleaseBaseShaders();
    ReleaseScreenObjects();
    D3D_ReleaseObject(D3D9Shaders.brightnessVolume);
    D3D9_ReleaseDevice();
    D3D9Device.sceneOpen = 0;
    D3D9_ReleaseDirect3DObject();
    ReleaseDirectDrawObject();
    D3D9_UnloadLibrary();
    ReleaseDisplayTable();
    return 0;
}

// ---------------------------------------------------------------------------
// Handle resources around a reset

namespace {
// Copies the handle's kept elements into a new buffer object.
int Reupload(BufferHandleData *buffer, IDirect3DBuffer9 *object) {
    void *data = nullptr;
    // Size is elementSize times capacity, the same size the callers create the object with;
    // 12-byte elements and capacity 100 give 1200 bytes.
    const uint32_t bytes = static_cast<uint32_t>(buffer->elementSize) * static_cast<uint32_t>(buffer->capacity);
    // No system copy or zero size means nothing to restore, which counts as success.
    if (buffer->system == nullptr || bytes == 0) {
        return 0;
    }
    // A failed lock returns -1 while the object stays attached to the handle by the caller.
    if (D3D9Buffer_Lock_ASync(object, 0, bytes, &data, 0, 0) != D3D_OK) {
        return -1;
    }
    std::memcpy(data, buffer->system, bytes);
    D3D9Buffer_Unlock_ASync(object, 0);
    return 0;
}
} // namespace

// Creates the GPU vertex buffer for a handle; returns 0 without creating anything when the device
// has neither shaderCapable nor vertex shader 2.0, leaving buffer->backend untouched. kind 0
// declares the fixed model vertex layout and kind 1 none; any other kind gives -1.
int Graphics_D3D9_CreateVertexBufferObject(BufferHandleData *buffer, int kind, int reupload) {
    if (!D3D9Device.shaderCapable && !D3D9Device.vs20) {
        return 0;
    }
    if (buffer == nullptr || (kind != 0 && kind != 1) || buffer->elementSize <= 0 || buffer->capacity <= 0) {
        return -1;
    }
    constexpr uint32_t kModelFvf = 0x2D2; // position, normal, diffuse, specular, two coordinate pairs
    IDirect3DVertexBuffer9 *object = nullptr;
    // Created write-only in the default pool; with reupload set, the kept system copy is written
    // into it, as needed after a reset.
    if (D3D9Device_CreateVertexBuffer_ASync(static_cast<uint32_t>(buffer->elementSize * buffer->capacity),
                                            D3DUSAGE_WRITEONLY, kind == 0 ? kModelFvf : 0, D3DPOOL_DEFAULT, &object,
                                            0) != 0) {
        WriteLogUtf8("頂点バッファの作成に失敗しました\n");
        return -1;
    }
    // The handle takes the object before the upload, so an upload failure still leaves it
    // attached.
    buffer->backend = object;
    return reupload ? Reupload(buffer, object) : 0;
}

// Same rules as the vertex version, except any kind is accepted: 1 selects 32-bit indices and
// every other value 16-bit.
int Graphics_D3D9_CreateIndexBufferObject(BufferHandleData *buffer, int kind, int reupload) {
    if (!D3D9Device.shaderCapable && !D3D9Device.vs20) {
        return 0;
    }
    if (buffer == nullptr || buffer->elementSize <= 0 || buffer->capacity <= 0) {
        return -1;
    }
    IDirect3DIndexBuffer9 *object = nullptr;
    if (D3D9Device_CreateIndexBuffer_ASync(static_cast<uint32_t>(buffer->elementSize * buffer->capacity),
                                           D3DUSAGE_WRITEONLY, kind == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                           D3DPOOL_DEFAULT, &object, 0) != 0) {
        WriteLogUtf8("インデックスバッファの作成に失敗しました\n");
        return -1;
    }
    buffer->backend = object;
    return reupload ? Reupload(buffer, object) : 0;
}

// ---------------------------------------------------------------------------
// Device state

namespace {

// Render-state indices passed as plain numbers to the device calls below.
constexpr int kRsShadeMode = 9;
constexpr int kRsDitherEnable = 26;
constexpr int kRsFogEnable = 28;
constexpr int kRsSpecularEnable = 29;
constexpr int kRsFogColour = 34;
constexpr int kRsFogTableMode = 35;
constexpr int kRsFogStart = 36;
constexpr int kRsFogEnd = 37;
constexpr int kRsFogVertexMode = 140;
constexpr int kRsNormalizeNormals = 143;
constexpr int kRsAmbientMaterialSource = 147;
constexpr int kRsDepthBias = 195;
constexpr uint32_t kShadeFlat = 1;
// Four samplers from this index are set to clamped point sampling in
// Graphics_D3D9_InitDeviceState.
constexpr int kVertexSamplerFirst = 257;

// Render states take 32-bit values, so float states such as fog start and end pass their bit
// pattern, copied with memcpy rather than by pointer casting.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The core's address modes: 0 means clamp.
uint32_t AddressMode(int32_t mode) {
    // Nonzero core modes are passed unchanged as device address modes.
    return mode == 0 ? D3DTADDRESS_CLAMP : static_cast<uint32_t>(mode);
}

// Mode 0 gives point filtering throughout, 1 linear, and any other mode, including 3, anisotropic
// magnification and minification with linear mipmaps.
void SetSamplerFilters(uint32_t sampler, int mode) {
    const uint32_t mag = mode == 0 ? D3DTEXF_POINT : mode == 1 ? D3DTEXF_LINEAR : D3DTEXF_ANISOTROPIC;
    D3D9Device_SetSamplerState(sampler, D3DSAMP_MAGFILTER, mag);
    D3D9Device_SetSamplerState(sampler, D3DSAMP_MINFILTER, mag);
    D3D9Device_SetSamplerState(sampler, D3DSAMP_MIPFILTER, mode == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR);
}

// Viewport covers the whole screen with depth range 0 to 1.
void SetViewportToScreen() {
    const D3DVIEWPORT9 viewport{0, 0, static_cast<uint32_t>(ScreenWidth()), static_cast<uint32_t>(ScreenHeight()),
                                0, 1};
    D3D9Device_SetViewport(&viewport);
}

// Pushes the core's fog enable, colour and start and end distances into the device.
void ApplyFog() {
    D3D9Device_SetRenderState(kRsFogEnable, Transforms.fogEnable != 0 ? 1 : 0);
    D3D9Device_SetRenderState(kRsFogColour, Transforms.fogColour);
    D3D9Device_SetRenderState(kRsFogStart, FloatBits(Transforms.fogStart));
    D3D9Device_SetRenderState(kRsFogEnd, FloatBits(Transforms.fogEnd));
}

// Pushes the core's depth test, write, compare function and bias; the compare and bias values go
// to the device unchanged.
void ApplyDepth() {
    D3D9Device_SetRenderState(D3DRS_ZENABLE, Transforms.depthEnable != 0 ? 1 : 0);
    D3D9Device_SetRenderState(D3DRS_ZWRITEENABLE, Transforms.depthWrite != 0 ? 1 : 0);
    D3D9Device_SetRenderState(D3DRS_ZFUNC, static_cast<uint32_t>(Transforms.depthCompare));
    D3D9Device_SetRenderState(kRsDepthBias, static_cast<uint32_t>(Transforms.depthBias));
}

} // namespace

// Sets the default state after device creation: sixteen pixel samplers, four vertex samplers,
// lighting and fog defaults, depth, viewport and render target, then opens a scene. Returns -1
// only without a device.
int Graphics_D3D9_InitDeviceState() {
    if (D3DObjects.d3d9Device == nullptr) {
        return -1;
    }
    for (uint32_t sampler = 0; sampler < 16; ++sampler) {
        // Samplers from kSamplerCount up use the core's sampler 0 address modes, so the core
        // arrays are not indexed past kSamplerCount.
        const int i = static_cast<int>(sampler) < kSamplerCount ? static_cast<int>(sampler) : 0;
        D3D9Device_SetSamplerState(sampler, D3DSAMP_ADDRESSU, AddressMode(Transforms.addressU[i]));
        D3D9Device_SetSamplerState(sampler, D3DSAMP_ADDRESSV, AddressMode(Transforms.addressV[i]));
        D3D9Device_SetSamplerState(sampler, D3DSAMP_ADDRESSW, AddressMode(Transforms.addressW[i]));
        SetSamplerFilters(sampler, DrawSettings.samplingMode);
    }
    for (uint32_t sampler = kVertexSamplerFirst; sampler < kVertexSamplerFirst + 4; ++sampler) {
        D3D9Device_SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        D3D9Device_SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        D3D9Device_SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        D3D9Device_SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        D3D9Device_SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    // Defaults: no culling, lighting on, flat shading, no dither, specular on, normalized normals,
    // and fog off with range 0 to 1.
    D3D9Device_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3D9Device_SetRenderState(D3DRS_LIGHTING, 1);
    D3D9Device_SetRenderState(kRsShadeMode, kShadeFlat);
    D3D9Device_SetRenderState(kRsDitherEnable, 0);
    D3D9Device_SetRenderState(kRsSpecularEnable, 1);
    D3D9Device_SetRenderState(kRsAmbientMaterialSource, 0);
    D3D9Device_SetRenderState(kRsNormalizeNormals, 1);
    D3D9Device_SetRenderState(kRsFogEnable, 0);
    D3D9Device_SetRenderState(kRsFogVertexMode, 0);
    D3D9Device_SetRenderState(kRsFogTableMode, 0);
    D3D9Device_SetRenderState(kRsFogColour, 0);
    D3D9Device_SetRenderState(kRsFogStart, FloatBits(0.0f));
    D3D9Device_SetRenderState(kRsFogEnd, FloatBits(1.0f));
    // Depth test on, depth write off, less-or-equal, no bias, solid fill.
    D3D9Device_SetRenderState(D3DRS_ZENABLE, 1);
    D3D9Device_SetRenderState(D3DRS_ZWRITEENABLE, 0);
    D3D9Device_SetRenderState(D3DRS_ZFUNC, 4);
    D3D9Device_SetRenderState(kRsDepthBias, 0);
    D3D9Device_SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetViewportToScreen();
    // Draws to the sub back buffer when one exists, else the real back buffer.
    D3D9Device_SetRenderTarget(0,
                               D3D9Device.subBackBuffer != nullptr ? D3D9Device.subBackBuffer : D3D9Device.backBuffer);
    // Resets shader constants and unbinds shaders, then reapplies sampler 0's filter; it runs
    // before BeginScene.
    Graphics_D3D9_ReapplyShaderState();
    // sceneOpen is set only when BeginScene succeeds, so a failed begin leaves it 0 and a later
    // call tries again.
    if (!D3D9Device.sceneOpen && D3D9Device_BeginScene() == D3D_OK) {
        D3D9Device.sceneOpen = 1;
    }
    return 0;
}

// Returns the pipeline to a base: address modes for samplers 0 to 3, texture coordinate index 0 on
// every stage, flat shading, lighting per lightingOff, constant register 0 of each shader stage
// loaded, and no shaders bound.
int Graphics_D3D9_ResetPipelineState() {
    if (D3DObjects.d3d9Device == nullptr) {
        return -1;
    }
    for (uint32_t sampler = 0; sampler < 4; ++sampler) {
        D3D9Device_SetSamplerState(sampler, D3DSAMP_ADDRESSU, AddressMode(Transforms.addressU[sampler]));
        D3D9Device_SetSamplerState(sampler, D3DSAMP_ADDRESSV, AddressMode(Transforms.addressV[sampler]));
    }
    // At least one stage is reset even if the caps report zero blend stages.
    for (uint32_t stage = 0; stage < static_cast<uint32_t>(std::max(D3D9Device.textureStages, 1)); ++stage) {
        D3D9Device_SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    }
    D3D9Device_SetRenderState(kRsShadeMode, kShadeFlat);
    D3D9Device_SetRenderState(D3DRS_LIGHTING, Transforms.lightingOff != 0 ? 0 : 1);
    D3D9Device_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3D9Device_SetRenderState(kRsDitherEnable, 0);
    // Register 0 of each stage gets these fixed constants before the shaders are unbound, so
    // shaders bound later find them in place.
    static const float kVertexRegister0[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    static const float kPixelRegister0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    D3D9Device_SetVertexShaderConstantF(0, kVertexRegister0, 1);
    D3D9Device_SetPixelShaderConstantF(0, kPixelRegister0, 1);
    D3D9Device_SetVertexShader(nullptr);
    D3D9Device_SetPixelShader(nullptr);
    return 0;
}

// Light reset used after state changes: fog enable, viewport, the pipeline base above, then
// sampler 0's filter from the current sampling mode. Does nothing without a device.
void Graphics_D3D9_ReapplyShaderState() {
    if (D3DObjects.d3d9Device == nullptr) {
        return;
    }
    D3D9Device_SetRenderState(kRsFogEnable, Transforms.fogEnable != 0 ? 1 : 0);
    SetViewportToScreen();
    Graphics_D3D9_ResetPipelineState();
    SetSamplerFilters(0, DrawSettings.samplingMode);
}

// Reapplies the core settings after state loss: eight samplers' address and filter, fog, depth,
// fill mode and lighting, ending with Graphics_D3D9_ReapplyShaderState, which again resets
// samplers 0 to 3 address modes and unbinds shaders.
int Graphics_D3D9_ReapplyDeviceState() {
    if (D3DObjects.d3d9Device == nullptr) {
        return -1;
    }
    D3D9Device_SetRenderState(kRsDitherEnable, 0);
    D3D9Device_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (uint32_t sampler = 0; sampler < 8; ++sampler) {
        D3D9Device_SetSamplerState(sampler, D3DSAMP_ADDRESSU, AddressMode(Transforms.addressU[sampler]));
        D3D9Device_SetSamplerState(sampler, D3DSAMP_ADDRESSV, AddressMode(Transforms.addressV[sampler]));
        SetSamplerFilters(sampler, DrawSettings.samplingMode);
    }
    ApplyFog();
    ApplyDepth();
    // Fill mode 2 selects wireframe; every other value gives solid.
    D3D9Device_SetRenderState(D3DRS_FILLMODE, Transforms.fillMode == 2 ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    D3D9Device_SetRenderState(D3DRS_LIGHTING, Transforms.lightingOff != 0 ? 0 : 1);
    Graphics_D3D9_ReapplyShaderState();
    return 0;
}

// Sets one filter state directly: kind 16, 17 or 18 selects the magnification, minification or mip
// filter of sampler 0 to 15. No device or out-of-range input is ignored, with 0 returned.
int Graphics_D3D9_SetSamplerFilter(int sampler, int kind, int filter) {
    if (D3DObjects.d3d9Device == nullptr || sampler < 0 || sampler > 15 || kind < 16 || kind > 18) {
        return 0;
    }
    static const int kStates[3] = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
    // Mode 3 records that filters were set one by one; a later SetSamplerFilters call maps 3 to
    // anisotropic with linear mipmaps.
    DrawSettings.samplingMode = 3; // custom
    D3D9Device_SetSamplerState(static_cast<uint32_t>(sampler), kStates[kind - 16], static_cast<uint32_t>(filter));
    return 0;
}

// Copies the whole multisampled surface into face with no filtering; the device result is ignored
// and 0 is returned.
int Graphics_D3D9_ResolveMultiSampleSurface(IDirect3DSurface9 *multiSample, IDirect3DSurface9 *face) {
    D3D9Device_StretchRect(multiSample, nullptr, face, nullptr, D3DTEXF_NONE);
    return 0;
}

// Maps a device format number to a shared ColorFormat, or null for formats not listed; the
// returned pointer stays valid for the program's life.
const ColorFormat *Graphics_D3D9_GetD3DFormatColorFormat(int format) {
    // Packed formats give total bits and per-channel masks; the others give channel count, bits
    // per channel and whether they are floating point, with masks left 0.
    struct Layout {
        int format;
        int bits;
        uint32_t red, green, blue, alpha;
        int channels, channelBits, floating;
    };
    static const Layout kLayouts[] = {
        {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
        {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
        {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
        {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
        {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
        {27, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},       // R3G3B2
        {29, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0}, // A8R3G3B2
        {30, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},     // X4R4G4B4
        {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u, 0, 0, 0},
        {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0},
        {33, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},               // X8B8G8R8
        {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u, 0, 0, 0}, // A2R10G10B10
        {D3DFMT_A16B16G16R16, 0, 0, 0, 0, 0, 4, 16, 0},
        {D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0, 4, 16, 1},
        {D3DFMT_A32B32G32R32F, 0, 0, 0, 0, 0, 4, 32, 1},
        {D3DFMT_L8, 0, 0, 0, 0, 0, 1, 8, 0},
        {kFmtL16, 0, 0, 0, 0, 0, 1, 16, 0},
        {D3DFMT_R16F, 0, 0, 0, 0, 0, 1, 16, 1},
        {D3DFMT_R32F, 0, 0, 0, 0, 0, 1, 32, 1},
        {kFmtA8L8, 0, 0, 0, 0, 0, 2, 8, 0},
        {60, 0, 0, 0, 0, 0, 2, 8, 0}, // V8U8
        {D3DFMT_G16R16, 0, 0, 0, 0, 0, 2, 16, 0},
        {D3DFMT_G16R16F, 0, 0, 0, 0, 0, 2, 16, 1},
        {D3DFMT_G32R32F, 0, 0, 0, 0, 0, 2, 32, 1},
    };
    constexpr int kCount = static_cast<int>(sizeof kLayouts / sizeof kLayouts[0]);
    // Filled by the static initialiser on the first call, which the language runs exactly once
    // even with concurrent callers.
    static ColorFormat formats[kCount];
    static const bool built = [] {
        for (int i = 0; i < kCount; ++i) {
            const Layout &l = kLayouts[i];
            SetColorFormatFromMasks(&formats[i], l.bits, l.red, l.green, l.blue, l.alpha, l.channels, l.channelBits,
                                    l.floating);
        }
        return true;
    }();
    (void)built;
    // Linear search in table order; a format listed twice would return its first entry.
    for (int i = 0; i < kCount; ++i) {
        if (kLayouts[i].format == format) {
            return &formats[i];
        }
    }
    return nullptr;
}
