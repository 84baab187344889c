#include "rezov/graphics/platform_setup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/sdl_present.h"
#include "platform/sdl_window.h"
#include "rezov/base/async_load.h"
#include "rezov/base/format_output.h"
#include "rezov/base/log.h"
#include "rezov/base/thread.h"
#include "rezov/graphics/display_table.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/screen_modes.h"
#include "rezov/graphics/vblank.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"

PlatformSetupState PlatformSetup;

namespace {

// Starts a hardware back end with this API code; false when none is there
// or it cannot start.
bool StartBackend(int apiCode) {
    GraphicsApiCode = apiCode;
    const GraphicsBackend *backend = RegisteredGraphicsBackend(apiCode);
    return backend != nullptr && backend->Initialize != nullptr && backend->Initialize() >= 0;
}

// The software side of a start or rebuild after the back end is chosen.
int StartSoftwareDisplay() {
    if (CreateDirectDrawObject() < 0) {
        return -1;
    }
    if (!IsWindowedMode() && GraphicsScreen.fullScreenKind != 0 && Graphics_Platform_SetSoftwareDisplayMode() < 0) {
        ReleaseDirectDrawObject();
        return -1;
    }
    MeasureVSyncPeriod();
    return 0;
}

// OpenGL renderers that rasterise on the processor (Mesa's llvmpipe, softpipe
// and swrast, and the like), matched without case.
bool IsSoftwareRasteriserName(const char *name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr const char *kSoftwareNames[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                     "gdi generic"};
    return std::any_of(std::begin(kSoftwareNames), std::end(kSoftwareNames),
                       [&](const char *soft) { return lower.find(soft) != std::string::npos; });
}

// The environment setting VESK_FORCE_HARDWARE_RENDERER keeps the hardware
// back ends on any renderer (tests of those back ends set it).
bool HardwareForced() {
    const char *forced = std::getenv("VESK_FORCE_HARDWARE_RENDERER");
    return forced != nullptr && forced[0] != '\0' && std::strcmp(forced, "0") != 0;
}

// The first back end the start would try.
int FirstHardwareApiCode() {
    const bool d3d11First = !PlatformSetup.d3d11Refused && RegisteredGraphicsBackend(kGraphicsApiD3D11) != nullptr;
    return d3d11First ? kGraphicsApiD3D11 : kGraphicsApiD3D9;
}

// Whether the first back end can tell, without loading OpenGL, that it would
// run on a processor rasteriser; asked once, the answer kept for the window
// and the start.
bool ProbedSoftwareRasteriser() {
    if (PlatformSetup.rasteriserProbe < 0) {
        const GraphicsBackend *backend = RegisteredGraphicsBackend(FirstHardwareApiCode());
        char reason[sizeof PlatformSetup.rasteriserProbeReason] = {};
        const bool certain = backend != nullptr && backend->ProbeSoftwareRasteriser != nullptr &&
                             backend->ProbeSoftwareRasteriser(reason, sizeof reason) == 1;
        PlatformSetup.rasteriserProbe = certain ? 1 : 0;
        std::memcpy(PlatformSetup.rasteriserProbeReason, reason, sizeof reason);
    }
    return PlatformSetup.rasteriserProbe == 1;
}

void LogSoftwareRasteriser(const char *opening, const char *name, const char *closing) {
    WriteLogUtf8(opening);
    WriteLogUtf8(name);
    WriteLogUtf8(closing);
    WriteLogUtf8("はソフトウェアラスタライザのため、ソフトウェアレンダリングで起動します\n");
}

// An OpenGL that rasterises on the processor runs the hardware back ends more
// slowly than the layer's own software renderer, so such a machine starts in
// software rendering, as if the game had asked for it. Where the back end's
// probe can tell without OpenGL, OpenGL is never loaded; otherwise the
// renderer's name is asked. Neither is asked when the hardware back ends are
// forced.
bool SoftwareRasteriserInUse() {
    if (HardwareForced()) {
        return false;
    }
    if (ProbedSoftwareRasteriser()) {
        LogSoftwareRasteriser("OpenGL のレンダラー（", PlatformSetup.rasteriserProbeReason, "）");
        return true;
    }
    const GraphicsBackend *backend = RegisteredGraphicsBackend(FirstHardwareApiCode());
    char name[256] = {};
    if (backend == nullptr || backend->GetRendererName == nullptr || backend->GetRendererName(name, sizeof name) != 0 ||
        !IsSoftwareRasteriserName(name)) {
        return false;
    }
    LogSoftwareRasteriser("OpenGL のレンダラー「", name, "」");
    return true;
}

} // namespace

int SetUseDirect3D11(int flag) {
    if (LibraryInitialised != 0) {
        return -1;
    }
    PlatformSetup.d3d11Refused = flag == 0 ? 1 : 0;
    return 0;
}

int SetHardwareAndD3D9Plain(int flag) {
    if (LibraryInitialised != 0) {
        return -1;
    }
    GraphicsScreen.softwareRequested = flag == 0 ? 1 : 0;
    return 0;
}

int Graphics_Platform_SelectD3D9(int useEx) {
    if (LibraryInitialised != 0) {
        return -1;
    }
    SetHardwareAndD3D9Plain(1);
    SetUseDirect3D11(0);
    PlatformSetup.d3d9ExOff = useEx == 0 ? 1 : 0;
    return 0;
}

int ForceDirect3D9Plain() {
    if (LibraryInitialised != 0) {
        return -1;
    }
    SetHardwareRendering(1);
    return Graphics_Platform_SelectD3D9(0);
}

int Graphics_Platform_WindowNeedsOpenGl() {
    return !GraphicsScreen.softwareRequested && (HardwareForced() || !ProbedSoftwareRasteriser()) ? 1 : 0;
}

int Graphics_Platform_Initialize() {
    // The renderer is asked of the first back end the chain would try.
    const bool softwareRasteriser = !GraphicsScreen.softwareRequested && SoftwareRasteriserInUse();
    // The software present then needs no OpenGL either, nor does software
    // rendering asked for by the game (its window was made without OpenGL).
    SetPlatformRendererWithoutOpenGl(softwareRasteriser || GraphicsScreen.softwareRequested != 0);
    if (!GraphicsScreen.softwareRequested && !softwareRasteriser) {
        if (!PlatformSetup.d3d11Refused && StartBackend(kGraphicsApiD3D11)) {
            return 0;
        }
        if (StartBackend(kGraphicsApiD3D9)) {
            return 0;
        }
    }
    GraphicsApiCode = kGraphicsApiSoftware;
    // Without the blank service the presents simply do not wait.
    CreateDirectDrawObject();
    if (!IsWindowedMode() && GraphicsScreen.fullScreenKind != 0 && Graphics_Platform_SetSoftwareDisplayMode() < 0) {
        ReleaseDirectDrawObject();
        return -1;
    }
    MeasureVSyncPeriod();
    return 0;
}

int Graphics_Platform_Terminate() {
    int result = 0;
    const GraphicsBackend &backend = ActiveGraphicsBackend();
    if (GraphicsApiCode == kGraphicsApiD3D9 || GraphicsApiCode == kGraphicsApiD3D11) {
        const int ended = backend.Terminate != nullptr ? backend.Terminate() : 0;
        result = GraphicsApiCode == kGraphicsApiD3D11 ? ended : 0;
    } else {
        ReleasePlatformPresent();
        ReleaseDirectDrawObject();
    }
    ReleaseDisplayTable();
    // The next start asks the probe again.
    PlatformSetup.rasteriserProbe = -1;
    return result;
}

void Graphics_Platform_BeginDeviceRebuild(int changeMode, int width, int height, int colourBits, int refreshRate) {
    Graphics_Platform_ReleaseAll();
    if (changeMode == 1) {
        SetScreenSizeValues(width, height);
        GraphicsScreen.colourBits = colourBits;
        GraphicsScreen.refreshRate = refreshRate;
    } else if (InputLayer.TerminateInput != nullptr && InputLayer.InitializeInput != nullptr) {
        InputLayer.TerminateInput();
        InputLayer.InitializeInput();
    }
    GraphicsScreen.fullScreenKind = GraphicsScreen.fullScreenKindRequested;
}

int Graphics_Platform_RebuildDevice(int changeMode, int width, int height, int colourBits, int refreshRate) {
    while (GetAsyncLoadRequestCount() > 0) {
        ProcessAsyncLoadMainRequests();
        SleepMs(MainWindow.settings.processorCount <= 1 ? 2 : 0);
    }
    if (IsHardwareInUse()) {
        const GraphicsBackend &backend = ActiveGraphicsBackend();
        return backend.RebuildDevice != nullptr
                   ? backend.RebuildDevice(changeMode, width, height, colourBits, refreshRate)
                   : 0;
    }
    ReleaseDirectDrawObject();
    if (changeMode == 1) {
        SetScreenSizeValues(width, height);
        GraphicsScreen.colourBits = colourBits;
        GraphicsScreen.refreshRate = refreshRate;
    }
    GraphicsScreen.fullScreenKind = GraphicsScreen.fullScreenKindRequested;
    return StartSoftwareDisplay();
}

int Graphics_Platform_SetSoftwareDisplayMode() {
    char16_t line[128];
    WSNPrintf(line, 128, u"画面モードの変更処理を開始します %u x %u  %u bit ", ScreenWidth(), ScreenHeight(),
              ScreenColourBits());
    WriteLogUtf16(line);
    IncreaseLogIndent();
    ChooseFullScreenMode();
    const int bits = GraphicsScreen.fullScreenMode.colourBits;
    if (bits != 16 && bits != 32) {
        WriteLogUtf16(u"失敗しました\n");
        WriteLogWithCode(0x1020003, u"DIduzirが対応していない画面カラーモードが指定されました\n");
        DecreaseLogIndent();
        return -1;
    }
    // The screen is shown on a window that covers the display in its desktop
    // mode; the display mode itself is never switched.
    WriteLogUtf16(u"画面解像度を変更します... ");
    WriteLogUtf16(u"成功しました\n");
    GraphicsScreen.blackFrames = 10;
    DecreaseLogIndent();
    return 0;
}

int Graphics_Platform_SetDialogBoxMode(int mode) {
    PlatformSetup.dialogBoxMode = mode;
    // On Direct3D 9 the device's own mode follows: off, or off and then on.
    if (IsHardwareInUse() && GraphicsApiCode == kGraphicsApiD3D9) {
        Graphics_Platform_SetD3D9DialogBoxMode(0);
        if (mode != 0) {
            Graphics_Platform_SetD3D9DialogBoxMode(1);
        }
    }
    return 0;
}

int Graphics_Platform_GetDialogBoxMode() {
    return PlatformSetup.dialogBoxMode;
}

void *Graphics_Platform_GetDirectDraw() {
    return GetDirectDrawObject();
}
