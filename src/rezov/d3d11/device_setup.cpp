/*
 * Starts and stops the D3D11 device and everything built on it. Graphics_D3D11_InitializeDevice
 * loads the libraries and then calls Graphics_D3D11_SetupDeviceAndFormats. That call enumerates
 * adapters, creates the device and an output target for the draw window, sets capability limits
 * from the feature level, and fills the format table in R by querying format support. Buffers,
 * shaders, the depth buffer and an optional sub back buffer follow, and any failure runs
 * Graphics_D3D11_TerminateDevice. Each output target is a slot in R.targets that owns a swap
 * chain, its output and its back-buffer views; a slot can be resized or recreated and keeps its
 * render-target binding. Termination copies the state cache aside, and
 * Graphics_D3D11_RestoreStatesAfterRebuild later replays those settings onto a new device.
 */
#include "rezov/d3d11/device_setup.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/sdl_window.h"
#include "rezov/base/log.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/d3d11/constant_buffers.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/screen_modes.h"
#include "rezov/graphics/transforms.h"
#include "rezov/image/base_image.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

// The device record shared by the whole back end; it starts value-initialised, so its pointers are
// null and its counts zero until setup fills them.
D3D11DeviceRecord D3D11Device{};

namespace {

// R is only a shorter name for D3D11Device, so every R. access reads or writes the global record.
D3D11DeviceRecord &R = D3D11Device;

void Log(const char *text) {
    WriteLogUtf8(text);
}

// Formats into a 512-byte stack buffer, and snprintf cuts longer output at that size.
template <class... Args> void Logf(const char *format, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    WriteLogUtf8(text);
}

// Both the device and its immediate context must exist; functions that create or bind GPU objects
// return -1 early when this is false.
bool HasDevice() {
    return D3DObjects.device != nullptr && D3DObjects.immediateContext != nullptr;
}

// The state caches as they were when the device last ended (their object
// pointers are stale; only the settings are read).
D3D11DeviceState &StatesAtEnd() {
    // Created on the first call and never deleted, so the returned reference stays valid for the
    // whole process; before any termination it holds default settings.
    static D3D11DeviceState *kept = new D3D11DeviceState{};
    return *kept;
}

// The same test Graphics_D3D11_CreateSwapChain makes inline; Graphics_D3D11_InitializeDevice uses
// it to decide whether to create the sub back buffer.
bool IsFullScreenWithSubBuffer() {
    return IsWindowedMode() == 0 && GraphicsScreen.fullScreenKind != 0;
}

// ---------------------------------------------------------------------------
// Format names and layouts

struct FormatName {
    int format;
    const char *name;
};

// Only used to turn format numbers into log text; a format missing from this table logs as
// DXGI_FORMAT_UNKNOWN.
constexpr FormatName kFormatNames[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, "DXGI_FORMAT_R32G32B32A32_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, "DXGI_FORMAT_R16G16B16A16_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_UNORM, "DXGI_FORMAT_R16G16B16A16_UNORM"},
    {DXGI_FORMAT_R32G32_FLOAT, "DXGI_FORMAT_R32G32_FLOAT"},
    {DXGI_FORMAT_R8G8B8A8_UNORM, "DXGI_FORMAT_R8G8B8A8_UNORM"},
    {DXGI_FORMAT_R16G16_FLOAT, "DXGI_FORMAT_R16G16_FLOAT"},
    {DXGI_FORMAT_R16G16_UNORM, "DXGI_FORMAT_R16G16_UNORM"},
    {DXGI_FORMAT_R32_TYPELESS, "DXGI_FORMAT_R32_TYPELESS"},
    {DXGI_FORMAT_D32_FLOAT, "DXGI_FORMAT_D32_FLOAT"},
    {DXGI_FORMAT_R32_FLOAT, "DXGI_FORMAT_R32_FLOAT"},
    {DXGI_FORMAT_R24G8_TYPELESS, "DXGI_FORMAT_R24G8_TYPELESS"},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, "DXGI_FORMAT_D24_UNORM_S8_UINT"},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, "DXGI_FORMAT_R24_UNORM_X8_TYPELESS"},
    {DXGI_FORMAT_R8G8_UNORM, "DXGI_FORMAT_R8G8_UNORM"},
    {DXGI_FORMAT_R16_FLOAT, "DXGI_FORMAT_R16_FLOAT"},
    {DXGI_FORMAT_D16_UNORM, "DXGI_FORMAT_D16_UNORM"},
    {DXGI_FORMAT_R16_UNORM, "DXGI_FORMAT_R16_UNORM"},
    {DXGI_FORMAT_R8_UNORM, "DXGI_FORMAT_R8_UNORM"},
    {DXGI_FORMAT_BC1_UNORM, "DXGI_FORMAT_BC1_UNORM"},
    {DXGI_FORMAT_BC2_UNORM, "DXGI_FORMAT_BC2_UNORM"},
    {DXGI_FORMAT_BC3_UNORM, "DXGI_FORMAT_BC3_UNORM"},
    {DXGI_FORMAT_B5G6R5_UNORM, "DXGI_FORMAT_B5G6R5_UNORM"},
    {DXGI_FORMAT_B5G5R5A1_UNORM, "DXGI_FORMAT_B5G5R5A1_UNORM"},
    {DXGI_FORMAT_B8G8R8A8_UNORM, "DXGI_FORMAT_B8G8R8A8_UNORM"},
    {DXGI_FORMAT_B8G8R8X8_UNORM, "DXGI_FORMAT_B8G8R8X8_UNORM"},
    {DXGI_FORMAT_BC7_UNORM, "DXGI_FORMAT_BC7_UNORM"},
    {DXGI_FORMAT_BC7_UNORM_SRGB, "DXGI_FORMAT_BC7_UNORM_SRGB"},
    {DXGI_FORMAT_B4G4R4A4_UNORM, "DXGI_FORMAT_B4G4R4A4_UNORM"},
};

// A row is either packed (bits and the four masks set, channels 0) or per channel (bits and masks
// 0, channels, channelBits and a floating flag set).
struct LayoutEntry {
    int format;
    int bits;
    uint32_t red, green, blue, alpha;
    int channels, channelBits, floating;
};

// Example: the B5G6R5 row is 16 bits with red in 0xF800, green in 0x07E0, blue in 0x001F and no
// alpha mask. The float rows say only how many channels there are and how wide each is.
constexpr LayoutEntry kLayouts[] = {
    {DXGI_FORMAT_B5G6R5_UNORM, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
    {DXGI_FORMAT_B5G5R5A1_UNORM, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
    {DXGI_FORMAT_B4G4R4A4_UNORM, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
    {DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
    {DXGI_FORMAT_B8G8R8A8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 0, 0, 0, 0, 0, 4, 16, 0},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, 0, 0, 0, 0, 0, 4, 16, 1},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0, 0, 4, 32, 1},
    {DXGI_FORMAT_R8_UNORM, 0, 0, 0, 0, 0, 1, 8, 0},
    {DXGI_FORMAT_R16_UNORM, 0, 0, 0, 0, 0, 1, 16, 0},
    {DXGI_FORMAT_R16_FLOAT, 0, 0, 0, 0, 0, 1, 16, 1},
    {DXGI_FORMAT_R32_FLOAT, 0, 0, 0, 0, 0, 1, 32, 1},
    {DXGI_FORMAT_R8G8_UNORM, 0, 0, 0, 0, 0, 2, 8, 0},
    {DXGI_FORMAT_R16G16_UNORM, 0, 0, 0, 0, 0, 2, 16, 0},
    {DXGI_FORMAT_R16G16_FLOAT, 0, 0, 0, 0, 0, 2, 16, 1},
    {DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0, 0, 2, 32, 1},
};
constexpr int kLayoutCount = static_cast<int>(std::size(kLayouts));

// Parallel to kLayouts by index, so entry i describes kLayouts[i].format; it is filled lazily by
// BuildLayouts.
ColorFormat layoutFormats[kLayoutCount];
bool layoutsBuilt = false;

// Idempotent: only the first call fills layoutFormats, and later calls return at once. Both
// Graphics_D3D11_GetDXGIFormatColorFormat and device setup call it.
void BuildLayouts() {
    if (layoutsBuilt) {
        return;
    }
    for (int i = 0; i < kLayoutCount; ++i) {
        const LayoutEntry &e = kLayouts[i];
        SetColorFormatFromMasks(&layoutFormats[i], e.bits, e.red, e.green, e.blue, e.alpha, e.channels, e.channelBits,
                                e.floating);
    }
    layoutsBuilt = true;
}

// ---------------------------------------------------------------------------
// The texture-format table

enum FallbackKind { kNoFallback, kFixedFormat, kOtherKind };

// How a texture-format kind is picked: the candidates are tried in order, the first supported one
// wins, and a zero entry ends the list early. The fallback applies only when no candidate is
// supported.
struct KindRule {
    const char *found;  // printf text with %s for the format's name; null: not logged
    const char *failed; // logged when no candidate fits; null: nothing
    int candidates[4];
    FallbackKind fallback;
    int fallbackValue; // the format, or the kind whose format is taken
    // When true, a candidate also needs render-target support, not only Texture2D support.
    bool drawable;
};

constexpr int R8G8B8A8 = DXGI_FORMAT_R8G8B8A8_UNORM;

// The block-compressed kinds log "...は" followed by the name sentence or 使えません.
constexpr KindRule kPlainRule{nullptr, nullptr, {R8G8B8A8}, kNoFallback, 0, false};

// Kinds without a case here get kPlainRule, which is R8G8B8A8 if it is supported and 0 otherwise,
// with nothing logged. Kinds 19-34 and 38-50 never reach this function, because
// ChooseTextureFormats handles them first.
KindRule RuleOfKind(int kind) {
    switch (kind) {
    // Tries B5G6R5 and then B5G5R5A1; if neither is supported, the kind gets R8G8B8A8 without a
    // support check.
    case 6:
        return {"16bit カラーフォーマットは %s です\n",
                nullptr,
                {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM},
                kFixedFormat,
                R8G8B8A8,
                false};
    // Falls back to whatever kind 6 received. This works only because ChooseTextureFormats fills
    // kinds in ascending order, so kind 6 is already set.
    case 7:
        return {"32bit カラーフォーマットは %s です\n", nullptr, {DXGI_FORMAT_B8G8R8X8_UNORM}, kOtherKind, 6, false};
    case 8:
        return {"アルファ付き 16bit カラーフォーマットは %s です\n",
                nullptr,
                {DXGI_FORMAT_B4G4R4A4_UNORM},
                kFixedFormat,
                R8G8B8A8,
                false};
    case 9:
        return {"アルファ付き 32bit カラーフォーマットは %s です\n", nullptr, {R8G8B8A8}, kNoFallback, 0, false};
    case 10:
        return {"アルファテスト用 16bit カラーフォーマットは %s です\n",
                nullptr,
                {DXGI_FORMAT_B5G5R5A1_UNORM},
                kFixedFormat,
                R8G8B8A8,
                false};
    case 11:
        return {"アルファテスト用 32bit カラーフォーマットは %s です\n", nullptr, {R8G8B8A8}, kNoFallback, 0, false};
    // On failure it takes kind 10's format, which was chosen earlier in the loop.
    case 12:
        return {"ＤＸＴ１テクスチャフォーマットは %s です\n",
                "ＤＸＴ１テクスチャフォーマットは使えません\n",
                {DXGI_FORMAT_BC1_UNORM},
                kOtherKind,
                10,
                false};
    // The candidate list is empty, so FirstSupported returns 0 immediately; this kind always logs
    // its failure text and copies kind 9's format. Kind 15 behaves the same way.
    case 13:
        return {nullptr, "ＤＸＴ２テクスチャフォーマットは使えません\n", {}, kOtherKind, 9, false};
    case 14:
        return {"ＤＸＴ３テクスチャフォーマットは %s です\n",
                "ＤＸＴ３テクスチャフォーマットは使えません\n",
                {DXGI_FORMAT_BC2_UNORM},
                kOtherKind,
                9,
                false};
    case 15:
        return {nullptr, "ＤＸＴ４テクスチャフォーマットは使えません\n", {}, kOtherKind, 9, false};
    case 16:
        return {"ＤＸＴ５テクスチャフォーマットは %s です\n",
                "ＤＸＴ５テクスチャフォーマットは使えません\n",
                {DXGI_FORMAT_BC3_UNORM},
                kOtherKind,
                9,
                false};
    case 17:
        return {"BC7_UNORM テクスチャフォーマットは %s です\n",
                "BC7_UNORM テクスチャフォーマットは使えません\n",
                {DXGI_FORMAT_BC7_UNORM},
                kOtherKind,
                9,
                false};
    case 18:
        return {"BC7_UNORM_SRGB テクスチャフォーマットは %s です\n",
                "BC7_UNORM_SRGB テクスチャフォーマットは使えません\n",
                {DXGI_FORMAT_BC7_UNORM_SRGB},
                kOtherKind,
                9,
                false};
    // The drawable kinds 35-37 have no fallback, so a kind stays 0 when no candidate has
    // render-target support. Kind 49 later copies kind 35 or 36.
    case 35:
        return {"描画用 16bit カラーフォーマットは %s です\n",
                "使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n",
                {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, R8G8B8A8},
                kNoFallback,
                0,
                true};
    case 36:
        return {"描画用 32bit カラーフォーマットは %s です\n",
                "使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n",
                {DXGI_FORMAT_B8G8R8X8_UNORM, R8G8B8A8},
                kNoFallback,
                0,
                true};
    case 37:
        return {"描画用アルファ付き 32bit カラーフォーマットは %s です\n",
                "使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n",
                {R8G8B8A8},
                kNoFallback,
                0,
                true};
    default:
        break;
    }
    return kPlainRule;
}

// The channel kinds 24-34 and their drawable twins 38-48.
struct ChannelKind {
    const char *words;
    int candidates[4];
};
constexpr ChannelKind kChannelKinds[11] = {
    {"ABGR 整数 16 ビット型", {DXGI_FORMAT_R16G16B16A16_UNORM}},
    {"ABGR 浮動小数点 16 ビット型", {DXGI_FORMAT_R16G16B16A16_FLOAT}},
    {"ABGR 浮動小数点 32 ビット型", {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}},
    {"１チャンネル整数 8 ビット型", {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, R8G8B8A8}},
    {"１チャンネル整数 16 ビット型", {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}},
    {"１チャンネル浮動小数点 16 ビット型",
     {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT}},
    {"１チャンネル浮動小数点 32 ビット型",
     {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}},
    {"２チャンネル整数 8 ビット型", {DXGI_FORMAT_R8G8_UNORM, R8G8B8A8}},
    {"２チャンネル整数 16 ビット型", {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}},
    {"２チャンネル浮動小数点 16 ビット型",
     {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT}},
    {"２チャンネル浮動小数点 32 ビット型",
     {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}},
};

// A failed support query counts as unsupported. Every needed bit must be set: with drawable true,
// a format that reports Texture2D but not render-target support returns false.
bool Supports(int format, bool drawable) {
    uint32_t support = 0;
    if (D3D11Device_CheckFormatSupport(format, &support) != S_OK) {
        return false;
    }
    const uint32_t needed = D3D11_FORMAT_SUPPORT_TEXTURE2D | (drawable ? D3D11_FORMAT_SUPPORT_RENDER_TARGET : 0u);
    return (support & needed) == needed;
}

// Returns 0, which is DXGI_FORMAT_UNKNOWN, when no candidate fits; the rest of this file treats 0
// as "no format".
int FirstSupported(const int *candidates, int count, bool drawable) {
    for (int i = 0; i < count && candidates[i] != 0; ++i) {
        if (Supports(candidates[i], drawable)) {
            return candidates[i];
        }
    }
    return 0;
}

void ChooseChannelKind(int kind, bool drawable) {
    // The kind is mapped back to its table row. Example: drawable kind 40 gives 40-38 = 2, so
    // R32G32B32A32_FLOAT is tried first and then R16G16B16A16_FLOAT.
    const ChannelKind &c = kChannelKinds[drawable ? kind - 38 : kind - 24];
    const int format = FirstSupported(c.candidates, 4, drawable);
    R.formats.texture[kind] = format;
    char text[256];
    if (format != 0) {
        std::snprintf(text, sizeof text, "%s%sカラーフォーマットは %s です\n", drawable ? "描画用 " : "", c.words,
                      D3D11FormatName(format));
    } else {
        std::snprintf(text, sizeof text, "使用できる%s %sカラーフォーマットがありませんでした\n",
                      drawable ? "描画用" : "", c.words);
    }
    Log(text);
}

// Kinds are filled strictly in ascending order. kOtherKind fallbacks and kind 49 copy kinds with
// lower numbers, so reordering the loop would make them copy unset entries. The device must
// already exist, because every probe queries it.
void ChooseTextureFormats() {
    for (int kind = 0; kind < kD3D11ColourFormatKinds; ++kind) {
        if ((kind >= 24 && kind <= 34) || (kind >= 38 && kind <= 48)) {
            ChooseChannelKind(kind, kind >= 38);
            continue;
        }
        // Kinds 19-23 are set to 0 without any probing.
        if (kind >= 19 && kind <= 23) {
            R.formats.texture[kind] = 0;
            continue;
        }
        if (kind == 49) {
            // Kind 49 follows the screen depth. Example: when ScreenColourBits() is 16, kind 49
            // gets kind 35's drawable 16-bit choice, which may itself be 0.
            R.formats.texture[kind] = R.formats.texture[ScreenColourBits() == 32 ? 36 : 35];
            continue;
        }
        if (kind == 50) {
            // Fixed to R8_UNORM without a support check.
            R.formats.texture[kind] = DXGI_FORMAT_R8_UNORM;
            continue;
        }
        const KindRule rule = RuleOfKind(kind);
        const int format = FirstSupported(rule.candidates, 4, rule.drawable);
        if (format != 0) {
            R.formats.texture[kind] = format;
            if (rule.found != nullptr) {
                Logf(rule.found, D3D11FormatName(format));
            }
            continue;
        }
        if (rule.failed != nullptr) {
            Log(rule.failed);
        }
        switch (rule.fallback) {
        case kFixedFormat:
            R.formats.texture[kind] = rule.fallbackValue;
            break;
        // Every kind that uses kOtherKind names a lower kind (7 to 6, 12 to 10, 13-18 to 9), so
        // the copied value has already been chosen.
        case kOtherKind:
            R.formats.texture[kind] = R.formats.texture[rule.fallbackValue];
            break;
        case kNoFallback:
            R.formats.texture[kind] = 0;
            break;
        }
    }
}

// The screen format is fixed to R8G8B8A8 without a query. Depth entry 0 is always D16; entries 1
// and 2 copy the entry below them when their own format lacks depth-stencil support. Example: with
// no D24 but with D32, entry 1 is D16 and entry 2 is D32.
void ChooseScreenAndDepthFormats() {
    D3D11FormatTable &f = R.formats;
    f.screenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    Logf("画面のフォーマットは %s です\n", D3D11FormatName(f.screenFormat));
    f.depthTexture[0] = DXGI_FORMAT_D16_UNORM;
    f.depthResource[0] = DXGI_FORMAT_R16_UNORM;
    f.depthView[0] = DXGI_FORMAT_D16_UNORM;
    Log("16bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です\n");
    // The GPU core's depth textures are typed; a typeless texture format is
    // the depth format itself there, read through its view format.
    uint32_t support = 0;
    // A successful call is not enough; the depth-stencil bit must also be reported.
    const bool d24 = D3D11Device_CheckFormatSupport(DXGI_FORMAT_D24_UNORM_S8_UINT, &support) == S_OK &&
                     (support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) != 0;
    if (d24) {
        f.depthTexture[1] = DXGI_FORMAT_D24_UNORM_S8_UINT;
        f.depthResource[1] = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
        f.depthView[1] = DXGI_FORMAT_D24_UNORM_S8_UINT;
    } else {
        f.depthTexture[1] = f.depthTexture[0];
        f.depthResource[1] = f.depthResource[0];
        f.depthView[1] = f.depthView[0];
    }
    Logf("24bit Zバッファフォーマットは %s です\n", D3D11FormatName(f.depthView[1]));
    support = 0;
    const bool d32 = D3D11Device_CheckFormatSupport(DXGI_FORMAT_D32_FLOAT, &support) == S_OK &&
                     (support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) != 0;
    if (d32) {
        f.depthTexture[2] = DXGI_FORMAT_D32_FLOAT;
        f.depthResource[2] = DXGI_FORMAT_R32_FLOAT;
        f.depthView[2] = DXGI_FORMAT_D32_FLOAT;
    } else {
        f.depthTexture[2] = f.depthTexture[1];
        f.depthResource[2] = f.depthResource[1];
        f.depthView[2] = f.depthView[1];
    }
    Logf("32bit Zバッファフォーマットは %s です\n", D3D11FormatName(f.depthView[2]));
}

// ---------------------------------------------------------------------------
// Capabilities

struct LevelCaps {
    int level;
    const char *name;
    int textureSize;
    int targets;
    int primitives;
    int argbColours;
};

constexpr LevelCaps kLevelCaps[] = {
    {D3D_FEATURE_LEVEL_9_1, "D3D_FEATURE_LEVEL_9_1", 2048, 1, 65535, 0},
    {D3D_FEATURE_LEVEL_9_2, "D3D_FEATURE_LEVEL_9_2", 2048, 1, 1048575, 0},
    {D3D_FEATURE_LEVEL_9_3, "D3D_FEATURE_LEVEL_9_3", 4096, 4, 1048575, 0},
    {D3D_FEATURE_LEVEL_10_0, "D3D_FEATURE_LEVEL_10_0", 8192, 8, 2147483647, 1},
    {D3D_FEATURE_LEVEL_10_1, "D3D_FEATURE_LEVEL_10_1", 8192, 8, 2147483647, 1},
    {D3D_FEATURE_LEVEL_11_0, "D3D_FEATURE_LEVEL_11_0", 16384, 8, 2147483647, 1},
    {D3D_FEATURE_LEVEL_11_1, "D3D_FEATURE_LEVEL_11_1", 16384, 8, 2147483647, 1},
};

// A level missing from the table gets the first row, the 9_1 limits.
const LevelCaps &CapsOfLevel(int level) {
    for (const LevelCaps &caps : kLevelCaps) {
        if (caps.level == level) {
            return caps;
        }
    }
    return kLevelCaps[0];
}

// Only the texture size, target count, primitive count and vertex-colour flag depend on the level;
// the other capabilities are set to fixed values. Below 10_0 the standard shader switch is also
// turned off.
void SetCapabilities() {
    const LevelCaps &caps = CapsOfLevel(D3DObjects.featureLevel);
    if (D3DObjects.featureLevel < D3D_FEATURE_LEVEL_10_0) {
        D3DObjects.standardShaderSwitch = 0;
    }
    DeviceCaps.maxTextureWidth = caps.textureSize;
    DeviceCaps.maxTextureHeight = caps.textureSize;
    DeviceCaps.maxTextureSize = caps.textureSize;
    // No row in the current table is above 8, so this clamp does not change the value for now.
    DeviceCaps.renderTargetCount = caps.targets > 8 ? 8 : caps.targets;
    DeviceCaps.maxPrimitiveCount = caps.primitives;
    DeviceCaps.vertexColourArgb = caps.argbColours;
    DeviceCaps.maxVertexIndex = 65535;
    DeviceCaps.programmableShaders = 1;
    DeviceCaps.blendOperation = 1;
    DeviceCaps.separateAlphaBlend = 1;
    DeviceCaps.powerOfTwoOnly = 0;
}

// Encodes each 16-bit unit on its own: below 0x80 as one byte, below 0x800 as two, otherwise
// three. Example: 0x00E9 becomes 0xC3 0xA9. The input must be non-null and zero-terminated.
std::string Utf16ToUtf8(const char16_t *text) {
    std::string out;
    for (const char16_t *p = text; *p != 0; ++p) {
        const uint32_t c = *p;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Releases both views before the texture they were made from.
void ReleaseBackBufferObjects(D3D11OutputTarget &t) {
    D3D11_ReleaseRenderTargetView(t.backBufferView);
    D3D11_ReleaseShaderResourceView(t.backBufferResource);
    D3D11_ReleaseTexture2D(t.backBuffer);
}

// The render-target slot of the state cache that holds the back buffer, or -1; the slot is unbound.
int UnbindBackBuffer(D3D11OutputTarget &t) {
    for (int slot = 0; slot < 8; ++slot) {
        if (t.backBuffer != nullptr && D3D11State.targets[slot].texture == t.backBuffer) {
            Graphics_D3D11_SetRenderTarget(nullptr, nullptr, slot);
            return slot;
        }
    }
    return -1;
}

} // namespace

// Returns a static string, never null. A format missing from kFormatNames gives the
// DXGI_FORMAT_UNKNOWN text.
const char *D3D11FormatName(int format) {
    for (const FormatName &entry : kFormatNames) {
        if (entry.format == format) {
            return entry.name;
        }
    }
    return "DXGI_FORMAT_UNKNOWN";
}

// The returned pointer points into static storage. It is null for formats without a layout row,
// such as the BC and depth formats.
const ColorFormat *Graphics_D3D11_GetDXGIFormatColorFormat(int format) {
    BuildLayouts();
    for (int i = 0; i < kLayoutCount; ++i) {
        if (kLayouts[i].format == format) {
            return &layoutFormats[i];
        }
    }
    return nullptr;
}

// Enumerates only once: if the list already has entries, it returns 0 without looking again. It
// stops at the first index that fails or at kDxgiAdapterMax, and stores only descriptions; each
// adapter and output object is released right after its description is copied. It returns -1 when
// no adapter is found.
int Graphics_D3D11_EnumAdapters() {
    if (DXGIAdapterList.count > 0) {
        return 0;
    }
    for (uint32_t i = 0; i < static_cast<uint32_t>(kDxgiAdapterMax); ++i) {
        IDXGIAdapter *adapter = nullptr;
        if (DXGIFactory_EnumAdapters(i, &adapter) != S_OK || adapter == nullptr) {
            break;
        }
        // The entry is reset before it is filled, so outputCount starts at 0 for each adapter.
        DXGIAdapterEntry &entry = DXGIAdapterList.adapters[DXGIAdapterList.count];
        entry = DXGIAdapterEntry{};
        DXGIAdapter_GetDesc(adapter, &entry.desc);
        for (uint32_t o = 0; o < static_cast<uint32_t>(kDxgiOutputMax); ++o) {
            IDXGIOutput *output = nullptr;
            if (DXGIAdapter_EnumOutputs(adapter, o, &output) != S_OK || output == nullptr) {
                break;
            }
            DXGIOutput_GetDesc(output, &entry.outputs[entry.outputCount++]);
            D3D_ReleaseObject(output);
        }
        D3D_ReleaseObject(adapter);
        ++DXGIAdapterList.count;
    }
    return DXGIAdapterList.count > 0 ? 0 : -1;
}

// Releases any earlier device first, then creates the factory, adapter list, device and output
// target in that order. Format choice must come after device creation, because support is queried
// from the device. Failures return -1 without releasing what was made;
// Graphics_D3D11_InitializeDevice does that cleanup.
int Graphics_D3D11_SetupDeviceAndFormats() {
    D3D11_ReleaseDeviceObject();
    D3D11Draw.batch.skip = 0;
    if (DXGI_CreateFactory() != 0 || Graphics_D3D11_EnumAdapters() != 0 || D3D11_CreateDeviceObject() != 0) {
        return -1;
    }
    if (Graphics_D3D11_SetupOutputTarget(GetDrawTargetWindow()) < 0) {
        return -1;
    }
    // Slot 0 is made current whatever slot the setup returned.
    R.currentTarget = 0;
    SetCapabilities();
    // An out-of-range adapter index falls back to entry 0, which exists because
    // Graphics_D3D11_EnumAdapters succeeded.
    const int adapter =
        D3DObjects.adapterIndex >= 0 && D3DObjects.adapterIndex < DXGIAdapterList.count ? D3DObjects.adapterIndex : 0;
    Logf("Graphics Device:%s\n", Utf16ToUtf8(DXGIAdapterList.adapters[adapter].desc.Description).c_str());
    ChooseScreenAndDepthFormats();
    ChooseTextureFormats();
    Logf("使用する機能レベル:%s\n", CapsOfLevel(D3DObjects.featureLevel).name);
    Logf("同時にレンダリングできるバッファの数:%d\n", DeviceCaps.renderTargetCount);
    Logf("最大テクスチャサイズ　幅:%d 高さ:%d\n", DeviceCaps.maxTextureWidth, DeviceCaps.maxTextureHeight);
    // A no-op if the layouts were already built.
    BuildLayouts();
    return 0;
}

// ---------------------------------------------------------------------------
// Output targets

int Graphics_D3D11_SetupOutputTarget(PlatformWindow *window) {
    for (int slot = 0; slot < kD3D11OutputTargets; ++slot) {
        D3D11OutputTarget &t = R.targets[slot];
        if (t.inUse && t.window == window) {
            return slot;
        }
    }
    for (int slot = 0; slot < kD3D11OutputTargets; ++slot) {
        if (R.targets[slot].inUse && !IsPlatformWindow(R.targets[slot].window)) {
            Graphics_D3D11_ReleaseOutputTarget(slot);
        }
    }
    // Checked after pruning, so slots freed there count as free. A null window always returns -1
    // here, unless an earlier slot matched it.
    if (R.targetCount >= kD3D11OutputTargets || window == nullptr) {
        return -1;
    }
    for (int slot = 0; slot < kD3D11OutputTargets; ++slot) {
        D3D11OutputTarget &t = R.targets[slot];
        if (t.inUse) {
            continue;
        }
        t = D3D11OutputTarget{};
        t.window = window;
        t.mainTarget = 1;
        if (Graphics_D3D11_CreateSwapChain(slot) != 0 || Graphics_D3D11_SetupBackBufferViews(slot) != 0) {
            // inUse and the count are raised before the release, because
            // Graphics_D3D11_ReleaseOutputTarget needs inUse and decrements the count. This leaves
            // R.targetCount unchanged overall.
            t.inUse = 1; // so that the release takes everything made
            ++R.targetCount;
            Graphics_D3D11_ReleaseOutputTarget(slot);
            return -1;
        }
        t.inUse = 1;
        ++R.targetCount;
        return slot;
    }
    return -1;
}

// Sets the buffer size, sample count and refresh rate, then creates the swap chain through the
// factory2 path when that factory exists and through the older path otherwise. On success it also
// fetches the output that contains the swap chain. On any failure it releases everything the
// target holds and returns -1.
int Graphics_D3D11_CreateSwapChain(int slot) {
    D3D11OutputTarget &t = R.targets[slot];
    int width = ScreenWidth();
    int height = ScreenHeight();
    const bool fullScreen = IsWindowedMode() == 0 && GraphicsScreen.fullScreenKind != 0;
    if (fullScreen) {
        ChooseFullScreenMode();
        // A zero width or height in the chosen full-screen mode keeps the screen size for that
        // side.
        width = GraphicsScreen.fullScreenMode.width > 0 ? GraphicsScreen.fullScreenMode.width : width;
        height = GraphicsScreen.fullScreenMode.height > 0 ? GraphicsScreen.fullScreenMode.height : height;
        t.fullScreen = 1;
        R.swapChainFullScreen = 1;
        Logf("[フルスクリーンモード %dx%d]\n", width, height);
    } else {
        const PlatformRect &w = MainWindow.run.windowRect;
        Logf("[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]\n", width, height, w.left, w.top, w.right, w.bottom);
    }
    // No multisampling of the screen is asked for by this system's settings.
    int count = R.sampleCount > 1 && D3DObjects.featureLevel >= D3D_FEATURE_LEVEL_10_0 ? R.sampleCount : 1;
    int quality = count > 1 ? R.sampleQuality : 0;
    if (count > 1) {
        // Count and quality go in by pointer, and whatever values come back are stored in R. The
        // sub back buffer and depth buffer read those values later.
        D3D11_ChooseMultisampleParams(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0);
    }
    R.sampleCount = count;
    R.sampleQuality = quality;
    // A refresh rate of 0 becomes 60/1.
    const uint32_t refresh = GraphicsScreen.refreshRate != 0 ? static_cast<uint32_t>(GraphicsScreen.refreshRate) : 60;
    HRESULT result = E_FAIL;
    if (D3DObjects.factory2 != nullptr) {
        Log("IDXGISwapChain2 を作成します.... ");
        DXGI_SWAP_CHAIN_DESC1 desc;
        desc.Width = static_cast<uint32_t>(width);
        desc.Height = static_cast<uint32_t>(height);
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc = {static_cast<uint32_t>(count), static_cast<uint32_t>(quality)};
        desc.BufferUsage = 0x10 | 0x20; // shader input, render-target output
        desc.BufferCount = 2;
        DXGI_SWAP_CHAIN_FULLSCREEN_DESC full;
        full.RefreshNumerator = refresh;
        full.RefreshDenominator = 1;
        full.Windowed = fullScreen ? 0 : 1;
        result = DXGIFactory2_CreateSwapChainForHwnd(t.window, &desc, &full, &t.swapChain);
    } else {
        Log("IDXGISwapChain を作成します.... ");
        DXGI_SWAP_CHAIN_DESC desc;
        desc.BufferDesc.Width = static_cast<uint32_t>(width);
        desc.BufferDesc.Height = static_cast<uint32_t>(height);
        desc.BufferDesc.RefreshNumerator = refresh;
        desc.BufferDesc.RefreshDenominator = 1;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc = {static_cast<uint32_t>(count), static_cast<uint32_t>(quality)};
        desc.BufferUsage = 0x10 | 0x20;
        desc.BufferCount = 2;
        desc.OutputWindow = t.window;
        desc.Windowed = fullScreen ? 0 : 1;
        result = DXGIFactory_CreateSwapChain(&desc, &t.swapChain);
    }
    // Success is judged by whether a swap chain was returned, not by the result code; the result
    // is logged either way.
    if (t.swapChain != nullptr) {
        DXGIFactory_MakeWindowAssociation(t.window);
        Log("成功\n");
        Logf(D3DObjects.factory2 != nullptr ? "IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x\n"
                                            : "IDXGIFactory->CreateSwapChain の戻り値：0x%08x\n",
             static_cast<unsigned>(result));
        DXGISwapChain_GetDesc(t.swapChain, &t.swapChainDesc);
        Log("IDXGIOutput を取得します.... ");
        result = DXGISwapChain_GetContainingOutput(t.swapChain, &t.output);
        if (result == S_OK && t.output != nullptr) {
            // output1 holds the same object as output. The extra AddRef balances the two separate
            // releases every cleanup path makes.
            t.output1 = t.output;
            t.output->AddRef();
            Log("成功\n");
            return 0;
        }
    }
    // result holds the code of whichever call failed: either swap-chain creation or the output
    // query.
    Logf("失敗 エラーコード：0x%08x\n", static_cast<unsigned>(result));
    ReleaseBackBufferObjects(t);
    D3D_ReleaseObject(t.output1);
    D3D_ReleaseObject(t.output);
    D3D_ReleaseObject(t.swapChain);
    return -1;
}

// Stores the buffer's description, which the sub back buffer later reads for its copy size, then
// creates a default shader-resource view and render-target view. If a step fails, the objects made
// so far stay in the target for the caller's release to free.
int Graphics_D3D11_SetupBackBufferViews(int slot) {
    D3D11OutputTarget &t = R.targets[slot];
    if (DXGISwapChain_GetBuffer(t.swapChain, &t.backBuffer) != S_OK || t.backBuffer == nullptr) {
        Log("スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
        return -1;
    }
    D3D11Texture2D_GetDesc(t.backBuffer, &t.backBufferDesc);
    if (D3D11Device_CreateShaderResourceView(t.backBuffer, nullptr, &t.backBufferResource) != S_OK) {
        Log("スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
        return -1;
    }
    if (D3D11Device_CreateRenderTargetView(t.backBuffer, nullptr, &t.backBufferView) != S_OK) {
        Log("スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
        return -1;
    }
    return 0;
}

int Graphics_D3D11_ReleaseBackBufferViews(int slot) {
    ReleaseBackBufferObjects(R.targets[slot]);
    return 0;
}

// The back-buffer views are released before ResizeBuffers, because DXGI refuses to resize while
// buffer references remain. If the resize fails, the views are rebuilt at the old size but not
// rebound, and -1 is returned. On success the description is refreshed and the slot that held the
// back buffer is bound again.
int Graphics_D3D11_ResizeBackBuffer(int slot, int width, int height) {
    if (width <= 0 || height <= 0 || slot < 0 || slot >= kD3D11OutputTargets || R.targets[slot].swapChain == nullptr) {
        return -1;
    }
    D3D11OutputTarget &t = R.targets[slot];
    const int bound = UnbindBackBuffer(t);
    Graphics_D3D11_ReleaseBackBufferViews(slot);
    if (DXGISwapChain_ResizeBuffers(t.swapChain, static_cast<uint32_t>(width), static_cast<uint32_t>(height)) != S_OK) {
        Log("バックバッファのサイズ変更に失敗しました\n");
        Graphics_D3D11_SetupBackBufferViews(slot);
        return -1;
    }
    DXGISwapChain_GetDesc(t.swapChain, &t.swapChainDesc);
    if (Graphics_D3D11_SetupBackBufferViews(slot) != 0) {
        return -1;
    }
    if (bound >= 0) {
        Graphics_D3D11_SetRenderTarget(t.backBuffer, t.backBufferView, bound);
    }
    return 0;
}

// The swap chain leaves full-screen before release, because DXGI does not allow a full-screen swap
// chain to be released. Graphics_D3D11_CreateSwapChain sets fullScreen again if the mode still
// calls for it. On failure the slot stays in use but holds no swap chain.
int Graphics_D3D11_RecreateSwapChain(int slot) {
    if (slot < 0 || slot >= kD3D11OutputTargets || !R.targets[slot].inUse) {
        return -1;
    }
    D3D11OutputTarget &t = R.targets[slot];
    const int bound = UnbindBackBuffer(t);
    if (t.fullScreen && t.swapChain != nullptr) {
        DXGISwapChain_SetFullscreenState(t.swapChain, 0, nullptr);
        t.fullScreen = 0;
    }
    ReleaseBackBufferObjects(t);
    D3D_ReleaseObject(t.output1);
    D3D_ReleaseObject(t.output);
    D3D_ReleaseObject(t.swapChain);
    if (Graphics_D3D11_CreateSwapChain(slot) != 0 || Graphics_D3D11_SetupBackBufferViews(slot) != 0) {
        ReleaseBackBufferObjects(t);
        D3D_ReleaseObject(t.output1);
        D3D_ReleaseObject(t.output);
        D3D_ReleaseObject(t.swapChain);
        return -1;
    }
    if (bound >= 0) {
        Graphics_D3D11_SetRenderTarget(t.backBuffer, t.backBufferView, bound);
    }
    return 0;
}

// Unbinds, frees the views, outputs and swap chain, then zeroes the whole record, which clears
// inUse and the window so the slot can be reused.
int Graphics_D3D11_ReleaseOutputTarget(int slot) {
    if (slot < 0 || slot >= kD3D11OutputTargets || !R.targets[slot].inUse) {
        return -1;
    }
    D3D11OutputTarget &t = R.targets[slot];
    UnbindBackBuffer(t);
    ReleaseBackBufferObjects(t);
    D3D_ReleaseObject(t.output);
    D3D_ReleaseObject(t.output1);
    D3D_ReleaseObject(t.swapChain);
    t = D3D11OutputTarget{};
    --R.targetCount;
    return 0;
}

// Acts only on slot 0, and calls DXGI only when the state actually changes. Entering passes the
// target's output; leaving passes null. The flag is recorded even when no swap chain exists.
int Graphics_D3D11_SetFullscreenState(int on) {
    D3D11OutputTarget &t = R.targets[0];
    const int state = on != 0 ? 1 : 0;
    if (t.swapChain != nullptr && R.swapChainFullScreen != state) {
        DXGISwapChain_SetFullscreenState(t.swapChain, state, state != 0 ? t.output : nullptr);
    }
    R.swapChainFullScreen = state;
    return 0;
}

// ---------------------------------------------------------------------------
// Sub back buffer and depth buffer

ID3D11RenderTargetView *D3D11ScreenTargetView(ID3D11Texture2D **texture) {
    if (R.subView != nullptr) {
        *texture = R.subMultisample != nullptr ? R.subMultisample : R.subTexture;
        return R.subView;
    }
    D3D11OutputTarget &t = R.targets[R.currentTarget];
    *texture = t.backBuffer;
    return t.backBufferView;
}

// Returns early when the buffer already exists. It flushes queued vertices before the draw target
// changes, creates the textures and views, copies the current back buffer into the new buffer,
// clears the back buffer, and binds the new buffer as target 0.
int Graphics_D3D11_SetupSubBackBuffer() {
    if (!HasDevice()) {
        return -1;
    }
    if (R.subTexture != nullptr) {
        return 0;
    }
    Graphics_Platform_FlushVertexBatch(0);
    const int width = ScreenWidth();
    const int height = ScreenHeight();
    // Logs the format number and size, then releases whatever part of the sub buffer was already
    // made.
    auto fail = [&](const char *text) {
        Logf(text, DXGI_FORMAT_R8G8B8A8_UNORM, width, height);
        Graphics_D3D11_ReleaseSubBackBuffer();
        return -1;
    };
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = static_cast<uint32_t>(width);
    desc.Height = static_cast<uint32_t>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    // The multisample texture is made only under the same rule as the swap chain: sampleCount
    // above 1 at level 10_0 or higher. Its views are a multisample render target, while reads go
    // through the plain texture.
    if (R.sampleCount > 1 && D3DObjects.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
        int count = R.sampleCount;
        int quality = R.sampleQuality;
        D3D11_ChooseMultisampleParams(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0);
        D3D11_TEXTURE2D_DESC multi = desc;
        multi.SampleDesc = {static_cast<uint32_t>(count), static_cast<uint32_t>(quality)};
        if (D3D11Device_CreateTexture2D(&multi, nullptr, &R.subMultisample) != S_OK) {
            return fail("サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  "
                        "SizeY:%d \n");
        }
    }
    if (D3D11Device_CreateTexture2D(&desc, nullptr, &R.subTexture) != S_OK) {
        return fail("サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
    }
    D3D11_VIEW_DESC view;
    view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    view.ViewDimension = R.subMultisample != nullptr ? D3D11_DIMENSION_TEXTURE2DMS : D3D11_DIMENSION_TEXTURE2D;
    if (D3D11Device_CreateRenderTargetView(R.subMultisample != nullptr ? R.subMultisample : R.subTexture, &view,
                                           &R.subView) != S_OK) {
        return fail(
            "サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
    }
    D3D11_VIEW_DESC resource;
    resource.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    resource.MipLevels = 1;
    if (D3D11Device_CreateShaderResourceView(R.subTexture, &resource, &R.subResource) != S_OK) {
        return fail(
            "サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
    }
    R.subWidth = width;
    R.subHeight = height;
    R.subFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    D3D11OutputTarget &t = R.targets[R.currentTarget];
    if (t.backBuffer != nullptr && t.backBufferResource != nullptr) {
        // The copy covers only the area both sizes share. Example: a 1280x720 screen and a
        // 1920x1080 back buffer copy the 1280x720 corner.
        const int w = std::min<int>(width, static_cast<int>(t.backBufferDesc.Width));
        const int h = std::min<int>(height, static_cast<int>(t.backBufferDesc.Height));
        const FaceRect rect{0, 0, w, h};
        Graphics_D3D11_StretchRect(t.backBuffer, t.backBufferResource, &rect,
                                   R.subMultisample != nullptr ? R.subMultisample : R.subTexture, R.subView, &rect, 0,
                                   0);
        const float black[4] = {0, 0, 0, 0};
        D3D11DeviceContext_ClearRenderTargetView(t.backBufferView, black);
    }
    // force makes the binding go through even if the cache already matches. The previous value is
    // put back afterwards.
    const int savedForce = D3D11State.force;
    D3D11State.force = 1;
    Graphics_D3D11_SetRenderTarget(R.subMultisample != nullptr ? R.subMultisample : R.subTexture, R.subView, 0);
    D3D11State.force = savedForce;
    return 0;
}

// Unbinds every slot holding the sub view, not only the first, then frees the objects and zeroes
// the stored size.
int Graphics_D3D11_ReleaseSubBackBuffer() {
    for (int slot = 0; slot < 8; ++slot) {
        if (R.subView != nullptr && D3D11State.targets[slot].view == R.subView) {
            Graphics_D3D11_SetRenderTarget(nullptr, nullptr, slot);
        }
    }
    D3D11_ReleaseShaderResourceView(R.subResource);
    D3D11_ReleaseRenderTargetView(R.subView);
    D3D11_ReleaseTexture2D(R.subMultisample);
    D3D11_ReleaseTexture2D(R.subTexture);
    R.subWidth = R.subHeight = 0;
    return 0;
}

// Always uses depth entry 0 (the 16-bit format), even though entries 1 and 2 are chosen. If the
// old depth view is bound, it is unbound before release. The sample count matches R so the buffer
// can pair with a multisampled sub back buffer.
int Graphics_D3D11_CreateDepthBuffer() {
    if (!HasDevice()) {
        return -1;
    }
    if (D3D11State.depthView == R.depthView && R.depthView != nullptr) {
        Graphics_D3D11_SetDepthTarget(nullptr, nullptr);
    }
    D3D11_ReleaseDepthStencilView(R.depthView);
    D3D11_ReleaseTexture2D(R.depthTexture);
    Log("深度バッファを作成します.... ");
    R.depthWidth = ScreenWidth();
    R.depthHeight = ScreenHeight();
    R.depthBits = 16;
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = static_cast<uint32_t>(R.depthWidth);
    desc.Height = static_cast<uint32_t>(R.depthHeight);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = R.formats.depthTexture[0];
    // A sample count of 0 is treated as 1.
    desc.SampleDesc = {static_cast<uint32_t>(R.sampleCount > 0 ? R.sampleCount : 1),
                       static_cast<uint32_t>(R.sampleQuality)};
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11Device_CreateTexture2D(&desc, nullptr, &R.depthTexture) != S_OK) {
        Log("深度バッファ用 Texture2D の作成に失敗しました\n");
        return -1;
    }
    D3D11_VIEW_DESC view;
    view.Format = R.formats.depthView[0];
    view.ViewDimension = desc.SampleDesc.Count > 1 ? D3D11_DIMENSION_TEXTURE2DMS : D3D11_DIMENSION_TEXTURE2D;
    if (D3D11Device_CreateDepthStencilView(R.depthTexture, &view, &R.depthView) != S_OK) {
        Log("深度バッファ用 DepthStencilView の作成に失敗しました\n");
        D3D11_ReleaseTexture2D(R.depthTexture);
        return -1;
    }
    Graphics_D3D11_SetDepthTarget(R.depthTexture, R.depthView);
    // Clears to depth 1.0 so the new buffer starts at the far value.
    D3D11DeviceContext_ClearDepthStencilView(R.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
    Log("成功\n");
    return 0;
}

// ---------------------------------------------------------------------------
// Shared upload memory

int Graphics_D3D11_Texture_SetupCommonBuffer(size_t bytes) {
    if (R.upload != nullptr && R.uploadSize >= bytes) {
        return 0;
    }
    Graphics_D3D11_Texture_TerminateCommonBuffer();
    R.upload = static_cast<uint8_t *>(std::malloc(bytes > 0 ? bytes : 1));
    if (R.upload == nullptr) {
        Log("テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
        return -1;
    }
    R.uploadSize = bytes;
    return 0;
}

// free accepts null, so calling this twice only resets the fields again.
int Graphics_D3D11_Texture_TerminateCommonBuffer() {
    std::free(R.upload);
    R.upload = nullptr;
    R.uploadSize = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Start and end

int Graphics_D3D11_InitializeDevice() {
    auto fail = [] {
        Graphics_D3D11_TerminateDevice();
        return -1;
    };
    if (D3D11_LoadDLL() != 0 || DXGI_LoadDLL() != 0) {
        return fail();
    }
    if (Graphics_D3D11_SetupDeviceAndFormats() != 0) {
        return fail();
    }
    if (Graphics_D3D11_CreateStandardVertexBuffer() != 0 || Graphics_D3D11_Shader_Initialize() != 0 ||
        Graphics_D3D11_CreateConstantBuffers() != 0 || Graphics_D3D11_CreateInputLayouts() != 0) {
        return fail();
    }
    // The brightness volume is built when a model draw first needs it.
    D3DObjects.brightnessVolumeFailed = 0;
    if (Graphics_D3D11_StretchRect_Initialize() != 0) {
        return fail();
    }
    if (Graphics_D3D11_CreateDepthBuffer() != 0) {
        return fail();
    }
    if (IsFullScreenWithSubBuffer() && Graphics_D3D11_SetupSubBackBuffer() != 0) {
        return fail();
    }
    DeviceCaps.hardwareInUse = 1;
    return 0;
}

// Model resources and state objects are released only when a device exists. Full-screen is left
// before the swap chain goes. The state cache is copied aside only after every object has been
// released, and then reset.
int Graphics_D3D11_TerminateDevice() {
    if (D3DObjects.device != nullptr) {
        CallReleaseModelDeviceResources();
    }
    Graphics_D3D11_StretchRect_Terminate();
    Graphics_D3D11_Texture_TerminateCommonBuffer();
    if (D3DObjects.device != nullptr) {
        Graphics_D3D11_ReleaseSamplerStates();
        Graphics_D3D11_ReleaseRasterizerStates();
        Graphics_D3D11_ReleaseDepthStencilStates();
        Graphics_D3D11_ReleaseBlendStates();
    }
    Graphics_D3D11_ReleaseGeneralVertexBuffer();
    Graphics_D3D11_ReleaseGeneralIndexBuffer(DXGI_FORMAT_R16_UINT);
    Graphics_D3D11_ReleaseGeneralIndexBuffer(DXGI_FORMAT_R32_UINT);
    Graphics_D3D11_ReleaseStandardVertexBuffer();
    Graphics_D3D11_ReleaseInputLayouts();
    Graphics_D3D11_ReleaseModelInputLayouts();
    Graphics_D3D11_Shader_Terminate();
    Graphics_D3D11_ReleaseConstantBuffers();
    // Slot 0's swap chain leaves full-screen before Graphics_D3D11_ReleaseOutputTarget frees it
    // below.
    if (R.swapChainFullScreen && R.targets[0].swapChain != nullptr) {
        DXGISwapChain_SetFullscreenState(R.targets[0].swapChain, 0, nullptr);
    }
    R.swapChainFullScreen = 0;
    D3D11_ReleaseDepthStencilView(R.depthView);
    D3D11_ReleaseTexture2D(R.depthTexture);
    D3D11_ReleaseTexture2D(R.lockStaging);
    Graphics_D3D11_ReleaseSubBackBuffer();
    D3D11_ReleaseShaderResourceView(D3DObjects.brightnessVolumeView);
    D3D11_ReleaseTexture3D(D3DObjects.brightnessVolume);
    D3DObjects.brightnessVolumeFailed = 0;
    for (int slot = 0; slot < kD3D11OutputTargets; ++slot) {
        Graphics_D3D11_ReleaseOutputTarget(slot);
    }
    R.targetCount = 0;
    D3D11_ReleaseDeviceObject();
    D3D11Draw.batch.skip = 0;
    DXGI_ReleaseFactory();
    D3D11_UnloadDLL();
    DXGI_UnloadDLL();
    D3D11_OutputDuzeObjectCount();
    // Every cached binding and state goes with the device; the settings are
    // kept aside for a rebuild to put back.
    StatesAtEnd() = D3D11State;
    ResetD3D11DeviceState();
    DeviceCaps.hardwareInUse = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// State application

int Graphics_D3D11_ResetShaderStages() {
    Graphics_Platform_FlushVertexBatch(0);
    D3D11DeviceContext_HSSetShader();
    D3D11DeviceContext_DSSetShader();
    D3D11DeviceContext_CSSetShader();
    Graphics_D3D11_ApplySamplerStates();
    Graphics_D3D11_ApplyRasterizerState();
    Graphics_D3D11_ApplyDepthStencilState();
    Graphics_D3D11_ApplyBlendState();
    return 0;
}

// Sets force so every setter sends its value even when the cache already matches, and marks each
// constant buffer dirty so all are uploaded again. force ends at 0 rather than at its earlier
// value.
int Graphics_D3D11_ApplyCachedStates() {
    if (!HasDevice()) {
        return -1;
    }
    D3D11DeviceState &S = D3D11State;
    S.force = 1;
    for (D3D11ConstantBuffer *buffer : D3D11ConstantBuffers.buffers) {
        if (buffer != nullptr && buffer->dirty != nullptr) {
            *buffer->dirty = 1;
        }
    }
    Graphics_D3D11_SetViewport(S.viewport);
    Graphics_D3D11_SetPrimitiveTopology(S.topology);
    Graphics_D3D11_SetInputLayout(S.inputLayout);
    Graphics_D3D11_SetVertexShader(S.vertexShader, S.vertexShaderChosen);
    Graphics_D3D11_SetPixelShader(S.pixelShader, S.pixelShaderChosen);
    Graphics_D3D11_SetGeometryShader(S.geometryShader);
    Graphics_D3D11_SetVertexBuffer(S.vertexBuffer, S.vertexStride);
    Graphics_D3D11_SetIndexBuffer(S.indexBuffer, S.indexFormat);
    Graphics_D3D11_BindRenderTargets();
    Graphics_D3D11_BindStandardConstantBuffers();
    Graphics_D3D11_ApplyDeviceStates();
    Graphics_D3D11_ResetShaderStages();
    S.force = 0;
    return 0;
}

// Replays the settings kept at the last termination through the normal setters, so the new device
// gets fresh objects for them. It finishes with Graphics_D3D11_ApplyCachedStates.
int Graphics_D3D11_RestoreStatesAfterRebuild() {
    if (!HasDevice()) {
        return -1;
    }
    const D3D11DeviceState &K = StatesAtEnd();
    D3D11DeviceState &S = D3D11State;
    // Blend settings and the pixel-parameter switches.
    Graphics_D3D11_SetBlendSettings(K.blendMode, K.customBlendValues, K.cutOut, K.alphaMatters);
    Graphics_D3D11_SetKeepDestAlpha(K.keepDestAlpha);
    Graphics_D3D11_SetAlphaTest(K.alphaTestFunction, K.alphaTestRef);
    Graphics_D3D11_SetBlendVariantFlag(K.blendVariant);
    // Pixel constants are copied as raw bytes and marked dirty so the next draw uploads them.
    std::memcpy(S.pixelConstants.bytes, K.pixelConstants.bytes, sizeof S.pixelConstants.bytes);
    S.pixelConstants.dirty = 1;
    // Samplers: draw mode, anisotropy and the address modes of all sixteen.
    for (int slot = 0; slot < kD3D11SamplerSlots; ++slot) {
        const D3D11_SAMPLER_DESC &d = K.samplers[slot].desc;
        Graphics_D3D11_SetSamplerFilter(d.Filter, slot);
        Graphics_D3D11_SetMaxAnisotropy(static_cast<int>(d.MaxAnisotropy), slot);
        Graphics_D3D11_SetSamplerAddress(d.AddressU, d.AddressV, d.AddressW, slot);
    }
    S.samplerDrawMode = K.samplerDrawMode;
    S.anisotropyMemo = K.anisotropyMemo;
    // Texture transform: the enable and the two columns the shaders read.
    Matrix4x4F transform{};
    for (int row = 0; row < 4; ++row) {
        // Each row takes one float from offset 192 and one from offset 208. Example: row 2 reads
        // bytes 200-203 into column 0 and bytes 216-219 into column 1.
        std::memcpy(&transform.m[row][0], K.textureConstants.bytes + 192 + row * 4, 4);
        std::memcpy(&transform.m[row][1], K.textureConstants.bytes + 208 + row * 4, 4);
    }
    // Every other entry stays zero except these two diagonal ones.
    transform.m[2][2] = transform.m[3][3] = 1.0f;
    Graphics_D3D11_SetTextureTransformMatrix(K.textureTransformEnable, transform);
    // A saved topology of 0 becomes a triangle list.
    Graphics_D3D11_SetPrimitiveTopology(K.topology != 0 ? K.topology : D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Fog, both sets.
    Graphics_D3D11_SetFogModeState(K.fogMode);
    Graphics_D3D11_SetFogColorState(K.fogColour);
    Graphics_D3D11_SetFogRangeState(K.fogStart, K.fogEnd);
    Graphics_D3D11_SetFogDensityState(K.fogDensity);
    Graphics_D3D11_SetFogEnableState(K.fogEnable);
    Graphics_D3D11_SetFog2ModeState(K.fog2Mode);
    Graphics_D3D11_SetFog2ColorState(K.fog2Colour);
    Graphics_D3D11_SetFog2RangeState(K.fog2Start, K.fog2End);
    Graphics_D3D11_SetFog2ExtraState(K.fog2Extra[0], K.fog2Extra[1]);
    Graphics_D3D11_SetFog2EnableState(K.fog2Enable);
    // The graphics core's matrices; the projection is composed again for the
    // current mode, and the draw area's viewport matrix maps the 2D draws.
    Graphics_D3D11_SetWorldMatrix(Transforms.world.f);
    Graphics_D3D11_SetViewMatrix(Transforms.view.f);
    Graphics_D3D11_UpdateProjectionConstant();
    Graphics_D3D11_SetViewportMatrix(Transforms.viewport2DInverse.f);
    // Material, ambient colour, lighting and every enabled light.
    Graphics_D3D11_SetMaterial(K.material, K.materialSource);
    Graphics_D3D11_SetAmbientColor(K.ambient);
    Graphics_D3D11_SetSpecularEnable(K.specularEnable);
    Graphics_D3D11_SetUseVertexDiffuseColor(K.useVertexDiffuse);
    Graphics_D3D11_SetUseVertexSpecularColor(K.useVertexSpecular);
    Graphics_D3D11_SetLightingEnable(K.lightingEnable);
    // Every light slot is set and given its kept enabled flag, including lights that were off.
    for (int i = 0; i < kD3D11LightSlots; ++i) {
        Graphics_D3D11_SetLight(i, K.lights[i]);
        Graphics_D3D11_EnableLight(i, K.lightEnabled[i]);
    }
    Graphics_D3D11_ApplyCachedStates();
    return 0;
}

// Sets the defaults: clamp addressing and anisotropy 16 on every sampler, a grey 0.8 material with
// power 20, lighting on, fog off, an identity texture transform, a viewport the size of the
// screen, the screen target in slot 0 and triangle lists. It then pushes everything to the device
// and maps the standard vertex buffer.
int Graphics_D3D11_SetInitialStates() {
    if (!HasDevice()) {
        return -1;
    }
    ResetFilterShaderCache();
    D3D11DeviceState &S = D3D11State;
    for (int slot = 0; slot < kD3D11SamplerSlots; ++slot) {
        Graphics_D3D11_SetSamplerAddressUVW(D3D11_TEXTURE_ADDRESS_CLAMP, slot);
        Graphics_D3D11_SetMaxAnisotropy(16, slot);
    }
    Graphics_D3D11_SetSamplerDrawMode(0);
    Graphics_D3D11_SetAlphaTest(-1, 0);
    Graphics_D3D11_SetBlendTexture(nullptr, nullptr, 0, 0);
    D3D11Material material{};
    // Red, green and blue of diffuse and specular are set to 0.8; diffuse alpha is set to 1 below.
    for (int i = 0; i < 3; ++i) {
        material.diffuse[i] = 0.8f;
        material.specular[i] = 0.8f;
    }
    material.diffuse[3] = 1.0f;
    material.power = 20.0f;
    Graphics_D3D11_SetMaterial(material, nullptr);
    Graphics_D3D11_SetLightingEnable(1);
    Graphics_D3D11_SetFogEnableState(0);
    Matrix4x4F identity{};
    for (int i = 0; i < 4; ++i) {
        identity.m[i][i] = 1.0f;
    }
    Graphics_D3D11_SetTextureTransformMatrix(0, identity);
    D3D11_VIEWPORT viewport;
    viewport.Width = static_cast<float>(ScreenWidth());
    viewport.Height = static_cast<float>(ScreenHeight());
    viewport.MaxDepth = 1.0f;
    Graphics_D3D11_SetViewport(viewport);
    ID3D11Texture2D *texture = nullptr;
    // Picks the sub back buffer when it exists, otherwise the current target's back buffer.
    ID3D11RenderTargetView *view = D3D11ScreenTargetView(&texture);
    Graphics_D3D11_SetRenderTarget(texture, view, 0);
    Graphics_D3D11_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    (void)S;
    Graphics_D3D11_ApplyCachedStates();
    Graphics_D3D11_MapStandardVertexBuffer();
    return 0;
}
