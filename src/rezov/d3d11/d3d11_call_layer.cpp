/*
 * Wraps the Direct3D 11 and DXGI calls of the back end around the single global D3DObjects. It
 * loads the GPU core, builds a DXGI factory and then a device on an adapter picked by window
 * position, and counts each successful create and release per object kind so the totals can be
 * logged. Every device and context wrapper first checks that its device or immediate context
 * exists, returning E_FAIL or -1 when it does not. The _ASync forms make the same call directly
 * when async is 0, or route it through RunOnMainThread otherwise. The factory has to exist before
 * D3D11_CreateDeviceObject can enumerate adapters, and D3D11_ReleaseDeviceObject releases the
 * factory as well.
 */
#include "rezov/d3d11/d3d11_call_layer.h"

#include <cstdio>

#include "platform/window_messages.h"
#include "rezov/base/async_load.h"
#include "rezov/base/log.h"
#include "rezov/base/vector_math.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

Direct3DObjects D3DObjects{};
DXGIAdapterListRecord DXGIAdapterList{};

namespace {

// A short alias for the global, used throughout this file.
Direct3DObjects &D = D3DObjects;

// Only an S_OK result counts. A failed create leaves the count as it was, so the matching release
// is not expected.
void CountCreated(HRESULT result, D3D11DuzeKind kind) {
    if (result == S_OK) {
        ++D.counters.count[kind];
    }
}

// A null pointer is skipped without changing any count. Otherwise the object is released, the
// caller's pointer is nulled and its kind's count goes down by one, which keeps create and release
// balanced in D3D11_OutputDuzeObjectCount.
template <class T> int ReleaseCounted(T *&object, D3D11DuzeKind kind) {
    if (object == nullptr) {
        return 0;
    }
    object->Release();
    object = nullptr;
    --D.counters.count[kind];
    return 0;
}

void LogCoreText(const char *text) {
    WriteLogUtf8(text);
}

void LogResult(bool success) {
    WriteLogUtf8(success ? "成功\n" : "失敗\n");
}

// A window counts as held only if all four of its edges lie inside the output's desktop rectangle.
// Touching an edge still counts.
bool Holds(const FaceRect &output, const PlatformRect &window) {
    return window.left >= output.left && window.top >= output.top && window.right <= output.right &&
           window.bottom <= output.bottom;
}

// True if any listed output of the adapter fully holds the window. The loop stops at
// kDxgiOutputMax even if outputCount is larger.
bool AdapterHolds(int index, const PlatformRect &window) {
    const DXGIAdapterEntry &entry = DXGIAdapterList.adapters[index];
    for (int i = 0; i < entry.outputCount && i < kDxgiOutputMax; ++i) {
        if (Holds(entry.outputs[i].DesktopCoordinates, window)) {
            return true;
        }
    }
    return false;
}

// Releases the contexts, device, adapter interfaces and DXGI device, leaving the factory alone.
// Both the failure path of device creation and the full release use it.
void ReleaseDeviceFields() {
    D3D_ReleaseObject(D.deferredContext);
    D3D_ReleaseObject(D.immediateContext);
    D3D_ReleaseObject(D.device);
    D3D_ReleaseObject(D.adapter);
    D3D_ReleaseObject(D.adapter1);
    D3D_ReleaseObject(D.adapter2);
    D3D_ReleaseObject(D.adapter3);
    D3D_ReleaseObject(D.adapter4);
    D3D_ReleaseObject(D.dxgiDevice);
}

} // namespace

// ---------------------------------------------------------------------------
// Libraries: both open the GPU core on the main window (or a window of its own
// before the main window exists).

int D3D11_LoadDLL() {
    // The log sink is set before the core is opened, so the core's own messages reach the log
    // during the open.
    WriteLogUtf8("d3d11.dll の読み込み.... ");
    SetGpuCoreLogSink(LogCoreText);
    const bool opened = OpenGpuCore(GetMainWindowHandle()) == 0;
    D.d3d11Library = opened ? 1 : 0;
    LogResult(opened);
    if (!opened) {
        WriteLogUtf8(GpuCoreError());
        WriteLogUtf8("\n");
        return -1;
    }
    return 0;
}

int DXGI_LoadDLL() {
    WriteLogUtf8("dxgi.dll の読み込み.... ");
    // This opens the same GPU core as D3D11_LoadDLL, tracked by its own flag, so each unload
    // closes it once for its own flag.
    const bool opened = OpenGpuCore(GetMainWindowHandle()) == 0;
    D.dxgiLibrary = opened ? 1 : 0;
    if (!opened) {
        D3D11_UnloadDLL();
        LogResult(false);
        return -1;
    }
    LogResult(true);
    return 0;
}

// Does nothing unless this library's flag is set, so a second call or a call after a failed load
// is harmless.
int D3D11_UnloadDLL() {
    if (D.d3d11Library != 0) {
        WriteLogUtf8("d3d11.dll の解放 1\n");
        CloseGpuCore();
        D.d3d11Library = 0;
    }
    return 0;
}

int DXGI_UnloadDLL() {
    if (D.dxgiLibrary != 0) {
        WriteLogUtf8("dxgi.dll の解放 1\n");
        CloseGpuCore();
        D.dxgiLibrary = 0;
    }
    return 0;
}

int DXGI_CreateFactory() {
    // Any earlier factory is released first, so the creators below start from an empty set of
    // factory pointers.
    if (D.factory != nullptr) {
        DXGI_ReleaseFactory();
    }
    const bool loaded = D.dxgiLibrary != 0;
    WriteLogUtf8("API CreateDXGIFactory2 のアドレスを取得します.... ");
    // Without the library loaded no entry is looked up and each step falls through as not found.
    auto create2 =
        reinterpret_cast<CreateDXGIFactory2Function>(loaded ? GetGpuCoreEntry("CreateDXGIFactory2") : nullptr);
    LogResult(create2 != nullptr);
    // Creators are tried newest first. A Factory2 also becomes the base factory, so factory,
    // factory2 and possibly factory1 can point at the same object.
    if (create2 != nullptr) {
        WriteLogUtf8("IDXGIFactory2 を作成します.... ");
        void *made = nullptr;
        const bool ok = create2(0, GpuInterface::DXGIFactory2, &made) == S_OK;
        LogResult(ok);
        if (ok) {
            D.factory2 = static_cast<IDXGIFactory2 *>(made);
            D.factory = D.factory2;
        }
    }
    if (D.factory == nullptr) {
        WriteLogUtf8("API CreateDXGIFactory1 のアドレスを取得します.... ");
        auto create1 =
            reinterpret_cast<CreateDXGIFactoryFunction>(loaded ? GetGpuCoreEntry("CreateDXGIFactory1") : nullptr);
        LogResult(create1 != nullptr);
        if (create1 != nullptr) {
            WriteLogUtf8("IDXGIFactory1 を作成します.... ");
            void *made = nullptr;
            const bool ok = create1(GpuInterface::DXGIFactory1, &made) == S_OK;
            LogResult(ok);
            if (ok) {
                D.factory1 = static_cast<IDXGIFactory1 *>(made);
                D.factory = D.factory1;
            }
        }
    }
    // The plain factory is the last resort. Failing to find it or to create it is the only way
    // this function returns -1.
    if (D.factory == nullptr) {
        WriteLogUtf8("API CreateDXGIFactory のアドレスを取得します.... ");
        auto create =
            reinterpret_cast<CreateDXGIFactoryFunction>(loaded ? GetGpuCoreEntry("CreateDXGIFactory") : nullptr);
        LogResult(create != nullptr);
        if (create == nullptr) {
            return -1;
        }
        WriteLogUtf8("IDXGIFactory を作成します.... ");
        void *made = nullptr;
        const bool ok = create(GpuInterface::DXGIFactory, &made) == S_OK;
        LogResult(ok);
        if (!ok) {
            return -1;
        }
        D.factory = static_cast<IDXGIFactory *>(made);
    }
    WriteLogUtf8("API CreateDXGIFactory6 のアドレスを取得します.... ");
    void *factory6 = nullptr;
    // Factory6 is optional. When the query fails, factory6 stays null and adapters are enumerated
    // without a GPU preference.
    const bool ok6 = D.factory->QueryInterface(GpuInterface::DXGIFactory6, &factory6) == S_OK;
    D.factory6 = static_cast<IDXGIFactory6 *>(factory6);
    LogResult(ok6);
    return 0;
}

int DXGI_ReleaseFactory() {
    // Only factory and factory6 hold references of their own. factory1 and factory2 point at the
    // same object as factory, so they are just nulled.
    if (D.factory != nullptr) {
        D.factory->Release();
    }
    D.factory = nullptr;
    D.factory1 = nullptr;
    D.factory2 = nullptr;
    D3D_ReleaseObject(D.factory6);
    return 0;
}

int DXGI_IsFactoryValid() {
    return D.factory != nullptr ? 1 : 0;
}

int DXGI_IsFactory6Valid() {
    return D.factory6 != nullptr ? 1 : 0;
}

// Picks the adapter for a window. The current adapter is kept if one of its outputs fully holds
// the window; otherwise the first adapter that does is taken; otherwise the adapter with the
// largest overlap wins.
int D3D11_ChooseAdapterIndex(const PlatformRect &window, int current) {
    const int count = std::min<int>(DXGIAdapterList.count, kDxgiAdapterMax);
    if (current >= 0 && current < count && AdapterHolds(current, window)) {
        return current;
    }
    for (int i = 0; i < count; ++i) {
        if (AdapterHolds(i, window)) {
            return i;
        }
    }
    // If no adapter overlaps by more than zero, the current index is returned unchanged.
    int best = current;
    int64_t bestArea = 0;
    for (int i = 0; i < count; ++i) {
        const DXGIAdapterEntry &entry = DXGIAdapterList.adapters[i];
        IntRect bounds{0, 0, 0, 0};
        // The bounds end up as the rectangle of the last attached output of the adapter, and stay
        // empty if none is attached.
        for (int o = 0; o < entry.outputCount && o < kDxgiOutputMax; ++o) {
            if (entry.outputs[o].AttachedToDesktop) {
                const FaceRect &r = entry.outputs[o].DesktopCoordinates;
                bounds = {r.left, r.top, r.right, r.bottom};
            }
        }
        IntRect clamped{window.left, window.top, window.right, window.bottom};
        ClampRectToRect(&clamped, bounds);
        // The area of the window after ClampRectToRect against those bounds, in 64 bits. For
        // example, a 600-pixel-high window clamped to 120 pixels wide on one adapter and 680 on
        // another gives 72000 and 408000, so the second adapter is chosen.
        const int64_t area =
            static_cast<int64_t>(clamped.right - clamped.left) * static_cast<int64_t>(clamped.bottom - clamped.top);
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best;
}

int D3D11_CreateDeviceObject() {
    if (D.d3d11Library == 0) {
        return -1;
    }
    // Desktop composition is switched on for windowed mode, or when fullScreenKind is 0.
    if (MainWindow.settings.windowMode != 0 || GraphicsScreen.fullScreenKind == 0) {
        SetDesktopCompositionEnabled(1);
    }
    WriteLogUtf8("API D3D11CreateDevice のアドレスを取得します.... ");
    auto create = reinterpret_cast<D3D11CreateDeviceFunction>(GetGpuCoreEntry("D3D11CreateDevice"));
    if (create == nullptr) {
        LogResult(false);
        return -1;
    }
    LogResult(true);
    // The shared failure exit: logs the failure, then releases whatever adapter, device and
    // context fields were already filled.
    auto fail = [] {
        LogResult(false);
        ReleaseDeviceFields();
        return -1;
    };
    WriteLogUtf8("IDXGIAdapter を取得します.... ");
    // The index is saved back into D.adapterIndex, so the next device creation starts from the
    // adapter used this time.
    D.adapterIndex = D3D11_ChooseAdapterIndex(MainWindow.run.windowRect, D.adapterIndex);
    HRESULT result = E_FAIL;
    if (D.factory6 != nullptr) {
        void *adapter = nullptr;
        // With Factory6, adapters are listed in high-performance order, so an index can name a
        // different adapter here than with plain EnumAdapters.
        result = D.factory6->EnumAdapterByGpuPreference(static_cast<uint32_t>(D.adapterIndex),
                                                        DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, GpuInterface::DXGIAdapter,
                                                        &adapter);
        D.adapter = static_cast<IDXGIAdapter *>(adapter);
    } else if (D.factory != nullptr) {
        result = D.factory->EnumAdapters(static_cast<uint32_t>(D.adapterIndex), &D.adapter);
    }
    if (result != S_OK || D.adapter == nullptr) {
        return fail();
    }
    LogResult(true);
    IDXGIAdapter **versions[4] = {&D.adapter1, &D.adapter2, &D.adapter3, &D.adapter4};
    const GpuInterface kinds[4] = {GpuInterface::DXGIAdapter1, GpuInterface::DXGIAdapter2, GpuInterface::DXGIAdapter3,
                                   GpuInterface::DXGIAdapter4};
    IDXGIAdapter *previous = D.adapter;
    // Each newer adapter interface is queried from the one before it. The first failure leaves
    // that field null and ends the chain, so later versions stay null.
    for (int i = 0; i < 4 && previous != nullptr; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "IDXGIAdapter%d を取得します.... ", i + 1);
        WriteLogUtf8(text);
        void *next = nullptr;
        const bool ok = previous->QueryInterface(kinds[i], &next) == S_OK;
        LogResult(ok);
        *versions[i] = static_cast<IDXGIAdapter *>(next);
        previous = *versions[i];
    }
    static constexpr int kAllLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                         D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,
                                         D3D_FEATURE_LEVEL_9_1};
    int levels[7];
    uint32_t levelCount = 0;
    // By default only levels 11_1 and 11_0 are requested. A minimum level, or WARP without one,
    // widens the list to every level in kAllLevels at or above the minimum.
    if (D.minimumFeatureLevel <= 0 && D.warpSetting == 0) {
        WriteLogUtf8("Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
        levels[levelCount++] = D3D_FEATURE_LEVEL_11_1;
        levels[levelCount++] = D3D_FEATURE_LEVEL_11_0;
    } else {
        WriteLogUtf8("指定の Direct3D 11 FeatureLevel 以上を対象とします\n");
        // With only WARP set, the minimum falls back to 10_0, so the 9_x levels are never
        // requested in that case.
        const int minimum = D.minimumFeatureLevel > 0 ? D.minimumFeatureLevel : D3D_FEATURE_LEVEL_10_0;
        for (int level : kAllLevels) {
            if (level >= minimum) {
                levels[levelCount++] = level;
            }
        }
    }
    WriteLogUtf8("ID3D11Device オブジェクトを取得します.... ");
    // Created single-threaded: the multi-thread setting of the graphics core is never on.
    uint32_t flags = D3D11_CREATE_DEVICE_SINGLETHREADED;
    if (D.bgraSetting != 0) {
        flags |= D3D11_CREATE_DEVICE_BGRA_SUPPORT;
    }
    int level = 0;
    // For WARP the adapter must be null, with the WARP driver type. Otherwise the chosen adapter
    // is used with driver type UNKNOWN, which a non-null adapter needs.
    result = create(D.warpSetting != 0 ? nullptr : D.adapter,
                    D.warpSetting != 0 ? D3D_DRIVER_TYPE_WARP : D3D_DRIVER_TYPE_UNKNOWN, nullptr, flags, levels,
                    levelCount, D3D11_SDK_VERSION, &D.device, &level, &D.immediateContext);
    if (result != S_OK || D.device == nullptr) {
        return fail();
    }
    // The feature level the runtime actually gave, which may be below the first level requested.
    D.featureLevel = level;
    LogResult(true);
    WriteLogUtf8("IDXGIDevice1 を取得します.... ");
    void *dxgiDevice = nullptr;
    const bool ok = D.device->QueryInterface(GpuInterface::DXGIDevice1, &dxgiDevice) == S_OK;
    D.dxgiDevice = static_cast<IDXGIDevice1 *>(dxgiDevice);
    LogResult(ok);
    // The latency is set only when the IDXGIDevice1 query succeeded. A failed query is logged but
    // does not fail device creation.
    if (D.dxgiDevice != nullptr) {
        D.dxgiDevice->SetMaximumFrameLatency(1);
        WriteLogUtf8("IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
    }
    return 0;
}

int D3D11_ReleaseDeviceObject() {
    // State is cleared and work flushed on both contexts before ReleaseDeviceFields drops them.
    for (ID3D11DeviceContext *context : {D.deferredContext, D.immediateContext}) {
        if (context != nullptr) {
            context->ClearState();
            context->Flush();
        }
    }
    ReleaseDeviceFields();
    DXGI_ReleaseFactory();
    return 0;
}

int D3D11_IsDeviceValid() {
    return D.device != nullptr ? 1 : 0;
}

// Logs the live count of each object kind that is above zero, followed by their total.
int D3D11_OutputDuzeObjectCount() {
    static const char *const kNames[kDuzeKindCount] = {"ID3D11Buffer",
                                                       "ID3D11Texture1D",
                                                       "ID3D11Texture2D",
                                                       "ID3D11Texture3D",
                                                       "ID3D11ShaderResourceView",
                                                       "ID3D11RenderTargetView",
                                                       "ID3D11DepthStencilView",
                                                       "ID3D11InputLayout",
                                                       "ID3D11VertexShader",
                                                       nullptr,
                                                       "ID3D11PixelShader",
                                                       "ID3D11BlendState",
                                                       "ID3D11DepthStencilState",
                                                       "ID3D11RasterizerState",
                                                       "ID3D11SamplerState"};
    WriteLogUtf8("Direct3D11 のオブジェクト数を出力\n");
    int total = 0;
    char text[96];
    for (int kind = 0; kind < kDuzeKindCount; ++kind) {
        const int count = D.counters.count[kind];
        // A kind with a null name is left out of both the lines and the total, even if its count
        // is nonzero.
        if (count > 0 && kNames[kind] != nullptr) {
            std::snprintf(text, sizeof text, "%s : %d\n", kNames[kind], count);
            WriteLogUtf8(text);
            total += count;
        }
    }
    std::snprintf(text, sizeof text, "Direct3D11 のオブジェクト合計数 : %d\n", total);
    WriteLogUtf8(text);
    return 0;
}

// ---------------------------------------------------------------------------
// Device methods

#define D3D11_DEVICE_CHECK()                                                                                           \
    if (D.device == nullptr) {                                                                                         \
        return E_FAIL;                                                                                                 \
    }

// Each create wrapper returns E_FAIL when no device exists, passes the call through, and counts
// the object only when it returns S_OK.
HRESULT D3D11Device_CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                 ID3D11Buffer **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreateBuffer(desc, initial, out);
    CountCreated(result, kDuzeBuffer);
    return result;
}

HRESULT D3D11Device_CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                    ID3D11Texture2D **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreateTexture2D(desc, initial, out);
    CountCreated(result, kDuzeTexture2D);
    return result;
}

HRESULT D3D11Device_CreateTexture3D(const D3D11_TEXTURE3D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                    ID3D11Texture3D **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreateTexture3D(desc, initial, out);
    CountCreated(result, kDuzeTexture3D);
    return result;
}

HRESULT D3D11Device_CreateShaderResourceView(ID3D11Resource *resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                             ID3D11ShaderResourceView **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreateShaderResourceView(resource, desc, out);
    CountCreated(result, kDuzeShaderResourceView);
    return result;
}

HRESULT D3D11Device_CreateRenderTargetView(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                           ID3D11RenderTargetView **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreateRenderTargetView(resource, desc, out);
    CountCreated(result, kDuzeRenderTargetView);
    return result;
}

HRESULT D3D11Device_CreateDepthStencilView(ID3D11Resource *resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                           ID3D11DepthStencilView **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreateDepthStencilView(resource, desc, out);
    CountCreated(result, kDuzeDepthStencilView);
    return result;
}

HRESULT D3D11Device_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, uint32_t count, const void *code,
                                      size_t length, ID3D11InputLayout **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreateInputLayout(elements, count, code, length, out);
    CountCreated(result, kDuzeInputLayout);
    return result;
}

HRESULT D3D11Device_CreateVertexShader(const void *code, size_t length, ID3D11VertexShader **out) {
    D3D11_DEVICE_CHECK();
    // The class-linkage argument is always null for shaders made here. The same holds for geometry
    // and pixel shaders.
    const HRESULT result = D.device->CreateVertexShader(code, length, nullptr, out);
    CountCreated(result, kDuzeVertexShader);
    return result;
}

HRESULT D3D11Device_CreateGeometryShader(const void *code, size_t length, ID3D11GeometryShader **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreateGeometryShader(code, length, nullptr, out);
    CountCreated(result, kDuzeGeometryShader);
    return result;
}

HRESULT D3D11Device_CreatePixelShader(const void *code, size_t length, ID3D11PixelShader **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreatePixelShader(code, length, nullptr, out);
    CountCreated(result, kDuzePixelShader);
    return result;
}

HRESULT D3D11Device_CreateBlendState(const D3D11_BLEND_DESC *desc, ID3D11BlendState **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreateBlendState(desc, out);
    CountCreated(result, kDuzeBlendState);
    return result;
}

HRESULT D3D11Device_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *desc, ID3D11DepthStencilState **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreateDepthStencilState(desc, out);
    CountCreated(result, kDuzeDepthStencilState);
    return result;
}

HRESULT D3D11Device_CreateRasterizerState(const D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreateRasterizerState(desc, out);
    CountCreated(result, kDuzeRasterizerState);
    return result;
}

HRESULT D3D11Device_CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **out) {
    D3D11_DEVICE_CHECK();
    const HRESULT result = D.device->CreateSamplerState(desc, out);
    CountCreated(result, kDuzeSamplerState);
    return result;
}

HRESULT D3D11Device_CheckFormatSupport(int format, uint32_t *support) {
    D3D11_DEVICE_CHECK();
    return D.device->CheckFormatSupport(format, support);
}

HRESULT D3D11Device_CheckMultisampleQualityLevels(int format, uint32_t sampleCount, uint32_t *levels) {
    D3D11_DEVICE_CHECK();
    return D.device->CheckMultisampleQualityLevels(format, sampleCount, levels);
}

// Each release wrapper nulls the caller's pointer and lowers its kind's count. It does nothing for
// a null pointer.
int D3D11_ReleaseBuffer(ID3D11Buffer *&object) {
    return ReleaseCounted(object, kDuzeBuffer);
}
int D3D11_ReleaseTexture2D(ID3D11Texture2D *&object) {
    return ReleaseCounted(object, kDuzeTexture2D);
}
int D3D11_ReleaseTexture3D(ID3D11Texture3D *&object) {
    return ReleaseCounted(object, kDuzeTexture3D);
}
int D3D11_ReleaseShaderResourceView(ID3D11ShaderResourceView *&object) {
    return ReleaseCounted(object, kDuzeShaderResourceView);
}
int D3D11_ReleaseRenderTargetView(ID3D11RenderTargetView *&object) {
    return ReleaseCounted(object, kDuzeRenderTargetView);
}
int D3D11_ReleaseDepthStencilView(ID3D11DepthStencilView *&object) {
    return ReleaseCounted(object, kDuzeDepthStencilView);
}
int D3D11_ReleaseInputLayout(ID3D11InputLayout *&object) {
    return ReleaseCounted(object, kDuzeInputLayout);
}
int D3D11_ReleaseVertexShader(ID3D11VertexShader *&object) {
    return ReleaseCounted(object, kDuzeVertexShader);
}
int D3D11_ReleaseGeometryShader(ID3D11GeometryShader *&object) {
    return ReleaseCounted(object, kDuzeGeometryShader);
}
int D3D11_ReleasePixelShader(ID3D11PixelShader *&object) {
    return ReleaseCounted(object, kDuzePixelShader);
}
int D3D11_ReleaseBlendState(ID3D11BlendState *&object) {
    return ReleaseCounted(object, kDuzeBlendState);
}
int D3D11_ReleaseDepthStencilState(ID3D11DepthStencilState *&object) {
    return ReleaseCounted(object, kDuzeDepthStencilState);
}
int D3D11_ReleaseRasterizerState(ID3D11RasterizerState *&object) {
    return ReleaseCounted(object, kDuzeRasterizerState);
}
int D3D11_ReleaseSamplerState(ID3D11SamplerState *&object) {
    return ReleaseCounted(object, kDuzeSamplerState);
}

// ---------------------------------------------------------------------------
// Immediate context

#define D3D11_CONTEXT                                                                                                  \
    ID3D11DeviceContext *context = D.immediateContext;                                                                 \
    if (context == nullptr) {                                                                                          \
        return -1;                                                                                                     \
    }

// The context wrappers return -1 when there is no immediate context and 0 otherwise. The result of
// the underlying call is not passed back.
int D3D11DeviceContext_VSSetConstantBuffers(uint32_t slot, ID3D11Buffer *const *buffers) {
    // Binds exactly one buffer at the given slot.
    D3D11_CONTEXT context->VSSetConstantBuffers(slot, 1, buffers);
    return 0;
}
int D3D11DeviceContext_PSSetConstantBuffers(uint32_t slot, ID3D11Buffer *const *buffers) {
    D3D11_CONTEXT context->PSSetConstantBuffers(slot, 1, buffers);
    return 0;
}
int D3D11DeviceContext_VSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views) {
    D3D11_CONTEXT context->VSSetShaderResources(first, count, views);
    return 0;
}
int D3D11DeviceContext_GSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views) {
    D3D11_CONTEXT context->GSSetShaderResources(first, count, views);
    return 0;
}
int D3D11DeviceContext_PSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views) {
    D3D11_CONTEXT context->PSSetShaderResources(first, count, views);
    return 0;
}
int D3D11DeviceContext_PSSetSamplers(uint32_t first, uint32_t count, ID3D11SamplerState *const *samplers) {
    D3D11_CONTEXT context->PSSetSamplers(first, count, samplers);
    return 0;
}
int D3D11DeviceContext_VSSetShader(ID3D11VertexShader *shader) {
    D3D11_CONTEXT context->VSSetShader(shader, nullptr, 0);
    return 0;
}
int D3D11DeviceContext_GSSetShader(ID3D11GeometryShader *shader) {
    D3D11_CONTEXT context->GSSetShader(shader, nullptr, 0);
    return 0;
}
int D3D11DeviceContext_PSSetShader(ID3D11PixelShader *shader) {
    D3D11_CONTEXT context->PSSetShader(shader, nullptr, 0);
    return 0;
}
int D3D11DeviceContext_HSSetShader() {
    // Hull, domain and compute stages are only ever cleared to null through these wrappers.
    D3D11_CONTEXT context->HSSetShader(nullptr, nullptr, 0);
    return 0;
}
int D3D11DeviceContext_DSSetShader() {
    D3D11_CONTEXT context->DSSetShader(nullptr, nullptr, 0);
    return 0;
}
int D3D11DeviceContext_CSSetShader() {
    D3D11_CONTEXT context->CSSetShader(nullptr, nullptr, 0);
    return 0;
}
int D3D11DeviceContext_DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) {
    D3D11_CONTEXT context->DrawIndexed(indexCount, firstIndex, baseVertex);
    return 0;
}
int D3D11DeviceContext_Draw(uint32_t vertexCount) {
    // Draws always start at vertex 0.
    D3D11_CONTEXT context->Draw(vertexCount, 0);
    return 0;
}
// Unlike the other context wrappers, Map returns the HRESULT, so a caller can tell a failed map
// from a successful one.
HRESULT D3D11DeviceContext_Map(ID3D11Resource *resource, uint32_t subresource, int mapType, uint32_t flags,
                               D3D11_MAPPED_SUBRESOURCE *mapped) {
    if (D.immediateContext == nullptr) {
        return E_FAIL;
    }
    return D.immediateContext->Map(resource, subresource, mapType, flags, mapped);
}
int D3D11DeviceContext_Unmap(ID3D11Resource *resource, uint32_t subresource) {
    D3D11_CONTEXT context->Unmap(resource, subresource);
    return 0;
}
int D3D11DeviceContext_IASetInputLayout(ID3D11InputLayout *layout) {
    D3D11_CONTEXT context->IASetInputLayout(layout);
    return 0;
}
int D3D11DeviceContext_IASetVertexBuffers(ID3D11Buffer *buffer, uint32_t stride, uint32_t offset) {
    // Binds one vertex buffer at input slot 0. Stride and offset are local copies, so their
    // addresses are valid for the call.
    D3D11_CONTEXT context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    return 0;
}
int D3D11DeviceContext_IASetIndexBuffer(ID3D11Buffer *buffer, int format) {
    D3D11_CONTEXT context->IASetIndexBuffer(buffer, format, 0);
    return 0;
}
int D3D11DeviceContext_IASetPrimitiveTopology(int topology) {
    D3D11_CONTEXT context->IASetPrimitiveTopology(topology);
    return 0;
}
int D3D11DeviceContext_OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView *const *views,
                                          ID3D11DepthStencilView *depth) {
    D3D11_CONTEXT context->OMSetRenderTargets(count, views, depth);
    return 0;
}
int D3D11DeviceContext_OMSetBlendState(ID3D11BlendState *state, const float factor[4]) {
    // The sample mask has all bits set, so no sample is masked out.
    D3D11_CONTEXT context->OMSetBlendState(state, factor, 0xFFFFFFFFu);
    return 0;
}
int D3D11DeviceContext_OMSetDepthStencilState(ID3D11DepthStencilState *state) {
    // The stencil reference is always 0.
    D3D11_CONTEXT context->OMSetDepthStencilState(state, 0);
    return 0;
}
int D3D11DeviceContext_RSSetState(ID3D11RasterizerState *state) {
    D3D11_CONTEXT context->RSSetState(state);
    return 0;
}
int D3D11DeviceContext_RSSetViewports(const D3D11_VIEWPORT *viewport) {
    D3D11_CONTEXT context->RSSetViewports(1, viewport);
    return 0;
}
int D3D11DeviceContext_CopyResource(ID3D11Resource *destination, ID3D11Resource *source) {
    D3D11_CONTEXT context->CopyResource(destination, source);
    return 0;
}
int D3D11DeviceContext_UpdateSubresource(ID3D11Resource *resource, uint32_t subresource, const D3D11_BOX *box,
                                         const void *data, uint32_t rowPitch, uint32_t depthPitch) {
    D3D11_CONTEXT context->UpdateSubresource(resource, subresource, box, data, rowPitch, depthPitch);
    return 0;
}
int D3D11DeviceContext_ClearRenderTargetView(ID3D11RenderTargetView *view, const float colour[4]) {
    D3D11_CONTEXT context->ClearRenderTargetView(view, colour);
    return 0;
}
int D3D11DeviceContext_ClearDepthStencilView(ID3D11DepthStencilView *view, uint32_t flags, float depth,
                                             uint8_t stencil) {
    D3D11_CONTEXT context->ClearDepthStencilView(view, flags, depth, stencil);
    return 0;
}
int D3D11DeviceContext_ResolveSubresource(ID3D11Resource *destination, uint32_t destinationSub, ID3D11Resource *source,
                                          uint32_t sourceSub, int format) {
    D3D11_CONTEXT context->ResolveSubresource(destination, destinationSub, source, sourceSub, format);
    return 0;
}
int D3D11DeviceContext_ClearState() {
    D3D11_CONTEXT context->ClearState();
    return 0;
}
int D3D11DeviceContext_Flush() {
    D3D11_CONTEXT context->Flush();
    return 0;
}

// ---------------------------------------------------------------------------
// DXGI

HRESULT DXGIFactory_EnumAdapters(uint32_t index, IDXGIAdapter **out) {
    return D.factory != nullptr ? D.factory->EnumAdapters(index, out) : E_FAIL;
}

HRESULT DXGIFactory6_EnumAdapterByGpuPreference(uint32_t index, IDXGIAdapter **out) {
    if (D.factory6 == nullptr) {
        return E_FAIL;
    }
    void *adapter = nullptr;
    const HRESULT result = D.factory6->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                                  GpuInterface::DXGIAdapter, &adapter);
    *out = static_cast<IDXGIAdapter *>(adapter);
    return result;
}

HRESULT DXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC *desc, IDXGISwapChain **out) {
    // The swap chain is made for the current device, which must exist before this call.
    return D.factory != nullptr ? D.factory->CreateSwapChain(D.device, desc, out) : E_FAIL;
}

HRESULT DXGIFactory2_CreateSwapChainForHwnd(PlatformWindow *window, const DXGI_SWAP_CHAIN_DESC1 *desc,
                                            const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullscreen, IDXGISwapChain1 **out) {
    return D.factory2 != nullptr ? D.factory2->CreateSwapChainForHwnd(D.device, window, desc, fullscreen, nullptr, out)
                                 : E_FAIL;
}

HRESULT DXGIFactory_MakeWindowAssociation(PlatformWindow *window) {
    return D.factory != nullptr
               ? D.factory->MakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER)
               : E_FAIL;
}

HRESULT DXGIAdapter_EnumOutputs(IDXGIAdapter *adapter, uint32_t index, IDXGIOutput **out) {
    return adapter->EnumOutputs(index, out);
}

HRESULT DXGIAdapter_GetDesc(IDXGIAdapter *adapter, DXGI_ADAPTER_DESC *desc) {
    return adapter->GetDesc(desc);
}

HRESULT DXGIOutput_GetDesc(IDXGIOutput *output, DXGI_OUTPUT_DESC *desc) {
    return output->GetDesc(desc);
}

HRESULT DXGIOutput_WaitForVBlank(IDXGIOutput *output) {
    return output->WaitForVBlank();
}

HRESULT DXGISwapChain_Present(IDXGISwapChain *chain, uint32_t syncInterval) {
    return chain->Present(syncInterval, 0);
}

HRESULT DXGISwapChain_GetBuffer(IDXGISwapChain *chain, ID3D11Texture2D **out) {
    void *buffer = nullptr;
    const HRESULT result = chain->GetBuffer(0, GpuInterface::D3D11Texture2D, &buffer);
    *out = static_cast<ID3D11Texture2D *>(buffer);
    // The back buffer from GetBuffer holds a reference and is counted as a Texture2D, so releasing
    // it through D3D11_ReleaseTexture2D keeps the count balanced.
    CountCreated(result, kDuzeTexture2D);
    return result;
}

HRESULT DXGISwapChain_SetFullscreenState(IDXGISwapChain *chain, int32_t fullscreen, IDXGIOutput *output) {
    return chain->SetFullscreenState(fullscreen, output);
}

HRESULT DXGISwapChain_GetDesc(IDXGISwapChain *chain, DXGI_SWAP_CHAIN_DESC *desc) {
    return chain->GetDesc(desc);
}

HRESULT DXGISwapChain_ResizeBuffers(IDXGISwapChain *chain, uint32_t width, uint32_t height) {
    // Resizes to two buffers of R8G8B8A8_UNORM with no flags.
    return chain->ResizeBuffers(2, width, height, DXGI_FORMAT_R8G8B8A8_UNORM, 0);
}

HRESULT DXGISwapChain_GetContainingOutput(IDXGISwapChain *chain, IDXGIOutput **out) {
    return chain->GetContainingOutput(out);
}

int D3D11Texture2D_GetDesc(ID3D11Texture2D *texture, D3D11_TEXTURE2D_DESC *desc) {
    texture->GetDesc(desc);
    return 0;
}

int D3D11View_GetDesc(ID3D11View *view, D3D11_VIEW_DESC *desc) {
    view->GetDesc(desc);
    return 0;
}

int D3D11View_GetResource(ID3D11View *view, ID3D11Resource **resource) {
    view->GetResource(resource);
    return 0;
}

// ---------------------------------------------------------------------------
// Multisampling

namespace {

// Lowers the count until the format has quality levels for it; the levels, or -1.
int FindSampleCount(int format, int *count, int strict) {
    // Example: when 8 samples give no quality levels but 4 do, the non-strict loop stops with
    // *count set to 4 and returns 4's level count. In strict mode the first miss returns -1 and
    // the count stays as requested. Reaching a count of 1 returns 0.
    while (*count > 1) {
        uint32_t levels = 0;
        if (D3D11Device_CheckMultisampleQualityLevels(format, static_cast<uint32_t>(*count), &levels) == S_OK &&
            levels > 0) {
            return static_cast<int>(levels);
        }
        if (strict) {
            return -1;
        }
        --*count;
    }
    return 0;
}

} // namespace

// On return, sampleCount is the highest count at or below the request that both the colour format
// and D16 depth support, and quality is capped by both formats' levels. Returns -1 only in strict
// mode.
int D3D11_ChooseMultisampleParams(int format, int *sampleCount, int *quality, int strict) {
    const int requested = *quality;
    if (*sampleCount <= 1) {
        *quality = 0;
        return 0;
    }
    const int colourLevels = FindSampleCount(format, sampleCount, strict);
    if (colourLevels < 0) {
        *quality = 0;
        return -1;
    }
    // Non-strict lowering can reach a single sample, which takes no quality level.
    if (*sampleCount <= 1) {
        *quality = 0;
        return 0;
    }
    // The depth check starts from the count the colour check settled on, so it can only lower it
    // further.
    const int depthLevels = FindSampleCount(DXGI_FORMAT_D16_UNORM, sampleCount, strict);
    if (depthLevels < 0) {
        *quality = 0;
        return -1;
    }
    if (*sampleCount <= 1) {
        *quality = 0;
        return 0;
    }
    *quality = std::min(requested, std::min(colourLevels, depthLevels) - 1);
    // Example: with quality 8 requested, 3 colour levels and 1 depth level, quality becomes min(8,
    // 0), which is 0.
    return 0;
}

// ---------------------------------------------------------------------------
// Hand-off forms

int D3D11_ReleaseBuffer_ASync(ID3D11Buffer *&object, int async) {
    if (async == 0) {
        return D3D11_ReleaseBuffer(object);
    }
    // The address of the caller's pointer is passed on, so the release on the main thread nulls
    // the caller's variable as well.
    return RunOnMainThread<[](ID3D11Buffer **o) { return D3D11_ReleaseBuffer(*o); }>(&object);
}

int D3D11_ReleaseVertexShader_ASync(ID3D11VertexShader *&object, int async) {
    if (async == 0) {
        return D3D11_ReleaseVertexShader(object);
    }
    return RunOnMainThread<[](ID3D11VertexShader **o) { return D3D11_ReleaseVertexShader(*o); }>(&object);
}

int D3D11_ReleasePixelShader_ASync(ID3D11PixelShader *&object, int async) {
    if (async == 0) {
        return D3D11_ReleasePixelShader(object);
    }
    return RunOnMainThread<[](ID3D11PixelShader **o) { return D3D11_ReleasePixelShader(*o); }>(&object);
}

HRESULT D3D11Device_CreateBuffer_ASync(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                       ID3D11Buffer **out, int async) {
    // async 0 calls the wrapper on this thread. Otherwise the same wrapper is instantiated through
    // RunOnMainThread with the same arguments.
    return async == 0 ? D3D11Device_CreateBuffer(desc, initial, out)
                      : RunOnMainThread<D3D11Device_CreateBuffer>(desc, initial, out);
}

HRESULT D3D11Device_CreateTexture2D_ASync(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                          ID3D11Texture2D **out, int async) {
    return async == 0 ? D3D11Device_CreateTexture2D(desc, initial, out)
                      : RunOnMainThread<D3D11Device_CreateTexture2D>(desc, initial, out);
}

HRESULT D3D11Device_CreateShaderResourceView_ASync(ID3D11Resource *resource,
                                                   const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                                   ID3D11ShaderResourceView **out, int async) {
    return async == 0 ? D3D11Device_CreateShaderResourceView(resource, desc, out)
                      : RunOnMainThread<D3D11Device_CreateShaderResourceView>(resource, desc, out);
}

HRESULT D3D11Device_CreateRenderTargetView_ASync(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                                 ID3D11RenderTargetView **out, int async) {
    return async == 0 ? D3D11Device_CreateRenderTargetView(resource, desc, out)
                      : RunOnMainThread<D3D11Device_CreateRenderTargetView>(resource, desc, out);
}

HRESULT D3D11Device_CreateDepthStencilView_ASync(ID3D11Resource *resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                                 ID3D11DepthStencilView **out, int async) {
    return async == 0 ? D3D11Device_CreateDepthStencilView(resource, desc, out)
                      : RunOnMainThread<D3D11Device_CreateDepthStencilView>(resource, desc, out);
}

HRESULT D3D11Device_CreateVertexShader_ASync(const void *code, size_t length, ID3D11VertexShader **out, int async) {
    return async == 0 ? D3D11Device_CreateVertexShader(code, length, out)
                      : RunOnMainThread<D3D11Device_CreateVertexShader>(code, length, out);
}

HRESULT D3D11Device_CreateGeometryShader_ASync(const void *code, size_t length, ID3D11GeometryShader **out, int async) {
    return async == 0 ? D3D11Device_CreateGeometryShader(code, length, out)
                      : RunOnMainThread<D3D11Device_CreateGeometryShader>(code, length, out);
}

HRESULT D3D11Device_CreatePixelShader_ASync(const void *code, size_t length, ID3D11PixelShader **out, int async) {
    return async == 0 ? D3D11Device_CreatePixelShader(code, length, out)
                      : RunOnMainThread<D3D11Device_CreatePixelShader>(code, length, out);
}

int D3D11_ChooseMultisampleParams_ASync(int format, int *sampleCount, int *quality, int strict, int async) {
    return async == 0 ? D3D11_ChooseMultisampleParams(format, sampleCount, quality, strict)
                      : RunOnMainThread<D3D11_ChooseMultisampleParams>(format, sampleCount, quality, strict);
}

int D3D11DeviceContext_UpdateSubresource_ASync(ID3D11Resource *resource, uint32_t subresource, const D3D11_BOX *box,
                                               const void *data, uint32_t rowPitch, uint32_t depthPitch, int async) {
    if (async == 0) {
        D3D11DeviceContext_UpdateSubresource(resource, subresource, box, data, rowPitch, depthPitch);
        return 0;
    }
    // The direct and routed forms both return 0, whatever happens to the update.
    RunOnMainThread<[](ID3D11Resource *r, uint32_t s, const D3D11_BOX *b, const void *d, uint32_t rp, uint32_t dp) {
        D3D11DeviceContext_UpdateSubresource(r, s, b, d, rp, dp);
        return 0;
    }>(resource, subresource, box, data, rowPitch, depthPitch);
    return 0;
}

int D3D11DeviceContext_ClearRenderTargetView_ASync(ID3D11RenderTargetView *view, const float colour[4], int async) {
    if (async == 0) {
        D3D11DeviceContext_ClearRenderTargetView(view, colour);
        return 0;
    }
    // The companion copies the caller's four floats before the call.
    RunOnMainThread<[](ID3D11RenderTargetView *v, const float *c) {
        const float copy[4] = {c[0], c[1], c[2], c[3]};
        D3D11DeviceContext_ClearRenderTargetView(v, copy);
        return 0;
    }>(view, colour);
    return 0;
}

int D3D11DeviceContext_ClearDepthStencilView_ASync(ID3D11DepthStencilView *view, uint32_t flags, float depth,
                                                   uint8_t stencil, int async) {
    if (async == 0) {
        D3D11DeviceContext_ClearDepthStencilView(view, flags, depth, stencil);
        return 0;
    }
    const float *depthAddress = &depth;
    RunOnMainThread<[](ID3D11DepthStencilView *v, uint32_t f, const float *d, uint32_t s) {
        // The stencil is widened to 32 bits for the hand-off, then masked back to its 8 bits,
        // which keeps its value.
        D3D11DeviceContext_ClearDepthStencilView(v, f, *d, static_cast<uint8_t>(s & 0xFF));
        return 0;
    }>(view, flags, depthAddress, static_cast<uint32_t>(stencil));
    return 0;
}
