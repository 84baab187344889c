/*
 * Starts and ends the graphics system, changes the screen mode, holds the screen settings and
 * fills the window layer's service table. Most functions read and write the shared GraphicsScreen,
 * DrawSettings, DeviceCaps and SoftwareScreens records. Settings functions store their values
 * before the library is initialised, and several of them refuse with -1 afterwards.
 * ChangeScreenMode tears graphics down with TerminateGraphics and brings them back through
 * TryStart and InitGraphics, falling back through smaller or safer modes in turn. While it does
 * so, the default font and the first render target are carried across the restart.
 */
#include "rezov/graphics/graphics_start.h"

#include "platform/sdl_window.h"
#include "rezov/base/format_output.h"
#include "rezov/base/log.h"
#include "rezov/base/vector_math.h"
#include "rezov/graphics/display_present.h"
#include "rezov/graphics/display_table.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/font_layer_calls.h"
#include "rezov/graphics/graph_format.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_restore.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/screen_modes.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/soft_image.h"
#include "rezov/graphics/transforms.h"
#include "rezov/graphics/vblank.h"
#include "rezov/image/base_image.h"
#include "rezov/image/image_load.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/message_pump.h"
#include "rezov/window/window_mode.h"

// Entries of both call tables may be null; every caller here checks an entry before calling it.
FontLayerCalls FontLayer = {};
ModelLayerCalls ModelCalls = {};

namespace {
// A missing entry counts as success and answers 0.
int CallIfSet(int (*entry)()) {
    return entry != nullptr ? entry() : 0;
}
} // namespace

int CallDeleteAllModels() {
    // Models hold their bases, so they go first.
    CallIfSet(ModelCalls.DeleteAllModels);
    CallIfSet(ModelCalls.DeleteAllModelBases);
    CallIfSet(ModelCalls.DeleteAllDuze2DModels);
    return 0;
}

int CallFlushPendingModelDraw() {
    return CallIfSet(ModelCalls.FlushPendingModelDraw);
}

int CallReleaseModelDeviceResources() {
    return CallIfSet(ModelCalls.ReleaseModelDeviceResources);
}

int CallRestoreModelDeviceResources() {
    return CallIfSet(ModelCalls.RestoreModelDeviceResources);
}

namespace {

// Any depth other than 32, including 8, selects the 16-bit colour type.
void SetDefaultColourType(int bits) {
    MemImg_SetDefaultColorType(bits == 32 ? MemImgColorType32 : MemImgColorType16);
}

// The screen colour mode the image area packs colours for.
void PublishScreenColourMode() {
    // The first argument is 1 when hardware rendering is in use and 0 in software.
    SetScreenColorMode(IsHardwareInUse() ? 1 : 0, ScreenColourBits());
}

// The default font's settings, read before a mode change tears graphics down.
struct SavedDefaultFont {
    bool valid = false;
    char16_t faceName[256] = {};
    int size = 0, thickness = 0, fontType = 0, charset = 0, edgeSize = 0, italic = 0;
    int spacing = 0;
};

// The result is valid only when graphics have started, the getter exists and it answers 0. Spacing
// is 0 when there is no spacing getter.
SavedDefaultFont SaveDefaultFont() {
    SavedDefaultFont saved;
    const FontLayerCalls &f = FontLayer;
    if (GraphicsScreen.started && f.GetDefaultFontSettings != nullptr &&
        f.GetDefaultFontSettings(saved.faceName, &saved.size, &saved.thickness, &saved.fontType, &saved.charset,
                                 &saved.edgeSize, &saved.italic) == 0) {
        saved.valid = true;
        saved.spacing = f.GetDefaultFontSpacing != nullptr ? f.GetDefaultFontSpacing() : 0;
    }
    return saved;
}

// Before the font system starts these only store the values, so the start
// makes the default font with them.
void ApplySavedDefaultFont(const SavedDefaultFont &saved) {
    const FontLayerCalls &f = FontLayer;
    if (!saved.valid || f.SetDefaultFontSettings == nullptr) {
        return;
    }
    f.SetDefaultFontSettings(saved.faceName, saved.size, saved.thickness, saved.fontType, saved.charset, saved.edgeSize,
                             saved.italic);
    if (f.SetDefaultFontSpacing != nullptr) {
        f.SetDefaultFontSpacing(saved.spacing);
    }
}

// One start attempt of a mode change with these values.
int TryStart(int width, int height, int bits, int refresh, const SavedDefaultFont &font) {
    SetScreenSizeValues(width, height);
    GraphicsScreen.fullScreenKind = GraphicsScreen.fullScreenKindRequested;
    GraphicsScreen.refreshRate = refresh;
    GraphicsScreen.colourBits = bits;
    SetDefaultColourType(bits);
    ApplySavedDefaultFont(font);
    return InitGraphics();
}

// Values a mode change keeps: -1 means the current one.
int Keep(int value, int current) {
    return value == -1 ? current : value;
}

// With no display in use, the record stays zeroed except for rect and workArea, which both become
// the screen size, and the answer is -1. Otherwise the work area comes from the platform's usable
// bounds, or is the whole display rect when that query fails.
int ServiceGetDisplayInUse(DisplayRecord *record) {
    *record = DisplayRecord{};
    const DisplayInfo *display = DisplayInUse();
    if (display == nullptr) {
        record->rect = {0, 0, ScreenWidth(), ScreenHeight()};
        record->workArea = record->rect;
        return -1;
    }
    record->index = display->monitor;
    record->primary = display->primary;
    record->rect = {display->rect.left, display->rect.top, display->rect.right, display->rect.bottom};
    PlatformDisplayInfo platform;
    record->workArea = GetPlatformDisplayInfo(display->monitor, &platform) == 0 ? platform.usableBounds : record->rect;
    record->dpiX = display->dpiX;
    record->dpiY = display->dpiY;
    record->colourBits = display->colourBits;
    return 0;
}

int ServiceGetDisplayMode(int mode, int display, DisplayModeRecord *record) {
    ScreenModeRecord found;
    const int result = GetDisplayMode(mode, display, &found);
    *record = {found.width, found.height, found.colourBits, found.refreshRate};
    return result;
}

int ServiceGetFullScreenModeSize(int32_t *width, int32_t *height) {
    // The full-screen mode is chosen lazily, on the first request that finds no positive width.
    if (GraphicsScreen.fullScreenMode.width <= 0) {
        ChooseFullScreenMode();
    }
    *width = GraphicsScreen.fullScreenMode.width;
    *height = GraphicsScreen.fullScreenMode.height;
    return 0;
}

int ServiceGetScreenSizeAndColourBits(int32_t *width, int32_t *height, int32_t *bits) {
    return GetScreenState(width, height, bits);
}

int ServiceHasDirectDraw() {
    return GetDirectDrawObject() != nullptr ? 1 : 0;
}

int ServiceIsDirect3D11() {
    return GraphicsApiCode == kGraphicsApiD3D11 ? 1 : 0;
}

// Ignores its argument and always answers 0.
int ServiceNoFullscreenState(int) {
    return 0;
}

int ServiceReleaseIdleTextures() {
    return Graphics_Platform_ReleaseIdleTextures();
}

int ServiceCheckDeviceLost() {
    return Graphics_Platform_CheckDeviceLost();
}

int ServiceReleaseAll() {
    return Graphics_Platform_ReleaseAll();
}

int ServiceSetDrawTarget(int target) {
    return SetDrawTarget(target);
}

// The window layer registers callbacks without a result.
void (*serviceRestoreCallback)() = nullptr;

int RunServiceRestoreCallback() {
    serviceRestoreCallback();
    return 0;
}

int ServiceSetRestoreCallback(void (*callback)()) {
    serviceRestoreCallback = callback;
    // Passing null clears the adapter and registers the default RestoreAllGraphs.
    return SetGraphicsRestoreCallback(callback != nullptr ? RunServiceRestoreCallback : nullptr);
}

} // namespace

// The actual size is stored as given, while the requested size falls back to 640 x 480 per axis
// when not positive. For example, (0, 720) gives requested 640 x 720. The matrices follow the
// requested size.
int SetScreenSizeValues(int width, int height) {
    GraphicsScreen.width = width;
    GraphicsScreen.height = height;
    GraphicsScreen.requestedWidth = width > 0 ? width : 640;
    GraphicsScreen.requestedHeight = height > 0 ? height : 480;
    SetMatrixScreenSize(GraphicsScreen.requestedWidth, GraphicsScreen.requestedHeight);
    return 0;
}

// Releases any earlier screens first, so repeated calls start clean. The back screen is filled
// with the clear colour and becomes the draw target. When a later image fails, -1 is returned with
// the back screen already made; ReleaseSoftwareScreens frees whatever exists.
int CreateSoftwareScreens() {
    const int colourType = ScreenColourBits() == 32 ? MemImgColorType32 : MemImgColorType16;
    const int width = ScreenWidth();
    const int height = ScreenHeight();
    ReleaseSoftwareScreens();
    if (MemImg_Create(&SoftwareScreens.back, width, height, 0, 0, colourType, 0, 0) < 0) {
        WriteLogUtf16(u"仮画面用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    const int *c = DrawSettings.clearColour;
    MemImg_FillRawRect(&SoftwareScreens.back, nullptr,
                       ColorFormatPack(SoftwareScreens.back.Base->Format, c[0], c[1], c[2], c[3]));
    SoftwareScreens.target = &SoftwareScreens.back;
    if (MemImg_Create(&SoftwareScreens.aux, width, height, 0, 0, colourType, 0, 0) < 0 ||
        MemImg_Create(&SoftwareScreens.work, width, height, 0, 0, colourType, 0, 0) < 0 ||
        MemImg_Create(&SoftwareScreens.workAlpha, width, height, 0, 0, colourType, 0, 1) < 0) {
        WriteLogUtf16(u"補助用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    return 0;
}

int ReleaseSoftwareScreens() {
    for (MEMIMG *image :
         {&SoftwareScreens.back, &SoftwareScreens.aux, &SoftwareScreens.work, &SoftwareScreens.workAlpha}) {
        // Each image is zeroed after release, and target is cleared below, so nothing keeps
        // pointing into freed images.
        MemImg_Release(image);
        *image = MEMIMG{};
    }
    SoftwareScreens.target = nullptr;
    return 0;
}

int InitGraphics() {
    if (GraphicsScreen.started) {
        return 0;
    }
    // Defaults are 640 x 480 and 16 bits when nothing was set before the start.
    if (GraphicsScreen.width <= 0 || GraphicsScreen.height <= 0) {
        SetScreenSizeValues(640, 480);
    }
    if (GraphicsScreen.colourBits == 0) {
        GraphicsScreen.colourBits = 16;
        MemImg_SetDefaultColorType(MemImgColorType16);
    }
    // Handle types are registered before the platform starts. On a platform failure,
    // TerminateGraphics runs with started still 0, which gives back only these tables.
    InitGraphHandleType();
    for (const ProgrammableHandleType &extra : kProgrammableHandleTypes) {
        InitHandleType(extra.type, extra.blockSize, extra.maximum, extra.init, extra.end, nullptr, extra.name);
    }
    if (Graphics_Platform_Initialize() < 0) {
        TerminateGraphics();
        return -1;
    }
    // started is set before the colour mode is published and before the screens and fonts are
    // made.
    GraphicsScreen.started = 1;
    PublishScreenColourMode();
    MemImg_InitTables();
    // Hardware rendering applies the device's initial state; software rendering instead builds the
    // image-based screens.
    if (IsHardwareInUse()) {
        Graphics_Platform_ApplyInitialState();
    } else {
        CreateSoftwareScreens();
    }
    ResetDrawSettings();
    if (FontLayer.InitFontSystem != nullptr) {
        FontLayer.InitFontSystem();
    }
    InitMasks();
    if (Graphics_Platform_AfterInitialize() < 0) {
        TerminateGraphics();
        return -1;
    }
    // The clears reach every buffer of the display. Nothing needs a blank
    // before the first frame, so they do not wait for one: in software
    // rendering, and on a back end whose present the swap interval does not
    // hold back (headless), the wait would be the refresh-rate timer's, six
    // periods of start-up spent asleep.
    const int32_t vsyncOff = GraphicsScreen.vsyncOff;
    // Waiting is forced off for the clears and the caller's setting is restored after the loop.
    GraphicsScreen.vsyncOff = 1;
    for (int i = 0; i < 6; ++i) {
        ClearDrawTarget();
        // presenting brackets only the flip itself.
        GraphicsScreen.presenting = 1;
        Graphics_Platform_ScreenFlip();
        GraphicsScreen.presenting = 0;
        RecordFrameTime();
    }
    GraphicsScreen.vsyncOff = vsyncOff;
    return 0;
}

// Returns 0 in both the started and never-started paths.
int TerminateGraphics() {
    // Fonts hold graphs, so they end first, also after a start that failed.
    if (FontLayer.TerminateFontSystem != nullptr) {
        FontLayer.TerminateFontSystem();
    }
    if (!GraphicsScreen.started) {
        // A start that failed half-way still gives back its handle tables.
        for (const ProgrammableHandleType &extra : kProgrammableHandleTypes) {
            TermHandleType(extra.type);
        }
        TermGraphHandleType();
        return 0;
    }
    // ending stays 1 for the whole teardown. Masks, models, graphs, buffers, shaders and lights go
    // before the platform terminates; the handle types are dropped only after it.
    GraphicsScreen.ending = 1;
    TerminateMasks();
    CallDeleteAllModels();
    DeleteAllGraphs();
    for (int type :
         {kHandleTypeVertexBuffer, kHandleTypeIndexBuffer, kHandleTypeShaderConstantBuffer, kHandleTypeShader}) {
        DeleteAllHandlesOfType(type, nullptr);
    }
    DeleteAllLights();
    ReleaseSoftwareScreens();
    Graphics_Platform_Terminate();
    for (int type : {kHandleTypeShadowMap, kHandleTypeVertexBuffer, kHandleTypeIndexBuffer, kHandleTypeShader,
                     kHandleTypeShaderConstantBuffer}) {
        TermHandleType(type);
    }
    TermGraphHandleType();
    ReleaseVertexWork();
    // Device capabilities are reset, so IsMultisampleGraph and GetNoHalfPixelOffsetFlag read zeros
    // until the next start.
    DeviceCaps = DeviceCapabilities{};
    GraphicsScreen.ending = 0;
    GraphicsScreen.started = 0;
    PublishScreenColourMode();
    return 0;
}

// With mode320x240 set, any size becomes 320 x 240. A depth of 0 means 16, and only 8, 16 or 32
// are accepted. Before library initialisation the values are only stored.
int SetScreenSizeAndDepth(int width, int height, int colourBits, int refreshRate) {
    if (GraphicsScreen.mode320x240) {
        width = 320;
        height = 240;
    } else if (width <= 0 || height <= 0) {
        return -1;
    }
    if (colourBits == 0) {
        colourBits = 16;
    }
    if (colourBits != 8 && colourBits != 16 && colourBits != 32) {
        return -1;
    }
    if (LibraryInitialised == 0) {
        SetScreenSizeValues(width, height);
        GraphicsScreen.colourBits = colourBits;
        GraphicsScreen.refreshRate = refreshRate;
        SetDefaultColourType(colourBits);
        return 0;
    }
    // A snapshot taken before the change, so the result code can tell a real change from none.
    const ScreenSettings before = GraphicsScreen;
    ChangeScreenMode(width, height, colourBits, 0, refreshRate, 0);
    const ScreenSettings &now = GraphicsScreen;
    const bool scaledFullScreen = !IsWindowedMode() && now.fullScreenKind != 0;
    // This is success when the requested size was reached and either the screen is scaled full
    // screen or the depth and refresh rate also match.
    if (now.width == width && now.height == height) {
        if (scaledFullScreen || (now.colourBits == colourBits && now.refreshRate == refreshRate)) {
            return 0;
        }
    }
    const bool unchanged = now.width == before.width && now.height == before.height &&
                           now.colourBits == before.colourBits && now.refreshRate == before.refreshRate;
    // -2 reports that the change fell back to 640 x 480. For example, a request for 1024 x 768 at
    // 32 bits that ends on the 640 x 480, 16-bit, refresh-0 fallback answers -2. Anything else
    // that missed answers -1.
    if (unchanged || now.width != 640 || now.height != 480) {
        return -1;
    }
    if (scaledFullScreen || (now.colourBits == 16 && now.refreshRate == 0)) {
        return -2;
    }
    return -1;
}

int SelectFullScreenKind2() {
    // Nothing happens when kind 2 is both requested and in use.
    if (GraphicsScreen.fullScreenKindRequested == 2 && GraphicsScreen.fullScreenKind == 2) {
        return 0;
    }
    GraphicsScreen.fullScreenKindRequested = 2;
    GraphicsScreen.fullScreenKind = 2;
    if (!IsWindowedMode()) {
        ApplyWindowStyle(0);
        // All values are -1 to keep the current mode; restyle 1 stops ChangeScreenMode's same-mode
        // shortcut from skipping the restart.
        ChangeScreenMode(-1, -1, -1, 0, -1, 1);
    }
    return 0;
}

int GetFullScreenKind() {
    return GraphicsScreen.fullScreenKind;
}

int IsScaledFullScreen() {
    return !IsWindowedMode() && GraphicsScreen.fullScreenKind != 0 ? 1 : 0;
}

int SetScreenStretchFilter(int filter) {
    GraphicsScreen.stretchFilter = filter;
    return 0;
}

int Set320x240Mode() {
    // The settings functions below refuse with -1 once the library is initialised.
    if (LibraryInitialised != 0) {
        return -1;
    }
    // The flag is set first so SetScreenSizeAndDepth forces 320 x 240, whatever size it is given.
    GraphicsScreen.mode320x240 = 1;
    SetScreenSizeAndDepth(320, 240, GraphicsScreen.colourBits, GraphicsScreen.refreshRate);
    GraphicsScreen.stretchFilter = 1;
    return 0;
}

int SetVSyncWait(int flag) {
    if (LibraryInitialised != 0) {
        return -1;
    }
    // vsyncOff is stored inverted: a non-zero flag means waiting, so vsyncOff becomes 0.
    GraphicsScreen.vsyncOff = flag ? 0 : 1;
    return 0;
}

int GetVSyncWait() {
    return GraphicsScreen.vsyncOff ? 0 : 1;
}

int GetScreenState(int *width, int *height, int *colourBits) {
    if (width != nullptr) {
        *width = ScreenWidth();
    }
    if (height != nullptr) {
        *height = ScreenHeight();
    }
    if (colourBits != nullptr) {
        *colourBits = ScreenColourBits();
    }
    return 0;
}

int GetScreenSizeSetting(int *width, int *height) {
    *width = GraphicsScreen.requestedWidth > 0 ? GraphicsScreen.requestedWidth : 640;
    *height = GraphicsScreen.requestedHeight > 0 ? GraphicsScreen.requestedHeight : 480;
    return 0;
}

int GetScreenColourBits() {
    return ScreenColourBits();
}

int GetNoHalfPixelOffsetFlag() {
    return DeviceCaps.noHalfPixelOffset;
}

int SetHardwareRendering(int flag) {
    if (LibraryInitialised != 0) {
        return -1;
    }
    GraphicsScreen.softwareRequested = flag ? 0 : 1;
    return 0;
}

int IsHardwareRendering() {
    // Before the start this answers what was requested; afterwards it answers what is actually in
    // use.
    if (!GraphicsScreen.started) {
        return GraphicsScreen.softwareRequested ? 0 : 1;
    }
    return IsHardwareInUse() ? 1 : 0;
}

int MainWindowNeedsOpenGl() {
    if (GraphicsScreen.started) {
        return IsHardwareInUse() ? 1 : 0;
    }
    // Before the start, the platform decides whether the window must be made for OpenGL.
    return Graphics_Platform_WindowNeedsOpenGl();
}

int IsSoftwareRendering() {
    return IsHardwareInUse() ? 0 : 1;
}

int RebuildScreen() {
    Graphics_Platform_RebuildDevice(0, -1, -1, -1, -1);
    return 0;
}

int FlushDrawBatch() {
    Graphics_Platform_FlushVertexBatch(0);
    CallFlushPendingModelDraw();
    return 0;
}

int ApplyDepthBufferForTarget() {
    return Graphics_Platform_ApplyDepthBuffer();
}

int ChangeScreenMode(int width, int height, int colourBits, int force, int refreshRate, int restyle) {
    // modeChanging is 1 for the whole call and is cleared on every return path. The pending batch
    // is flushed before anything is torn down.
    GraphicsScreen.modeChanging = 1;
    FlushDrawBatch();
    width = Keep(width, GraphicsScreen.width);
    height = Keep(height, GraphicsScreen.height);
    colourBits = Keep(colourBits, GraphicsScreen.colourBits);
    refreshRate = Keep(refreshRate, GraphicsScreen.refreshRate);
    const bool same = width == GraphicsScreen.width && height == GraphicsScreen.height &&
                      colourBits == GraphicsScreen.colourBits && refreshRate == GraphicsScreen.refreshRate;
    // With identical values, a change happens only when force or restyle asks for it.
    if (same && !force && !restyle) {
        GraphicsScreen.modeChanging = 0;
        return 0;
    }
    WriteLogUtf16(u"画面モード変更処理を開始します\n");
    IncreaseLogIndent();
    const int previousWidth = GraphicsScreen.width;
    const int previousHeight = GraphicsScreen.height;
    const int previousBits = GraphicsScreen.colourBits;
    const int previousRefresh = GraphicsScreen.refreshRate;
    // The font is saved while graphics still run, because SaveDefaultFont reads nothing once they
    // have stopped.
    const SavedDefaultFont font = SaveDefaultFont();
    GraphicsScreen.previousWidth = previousWidth;
    GraphicsScreen.previousHeight = previousHeight;
    // Without an initialised or starting library, only the previous size is recorded.
    if (LibraryInitialised == 0 && LibraryStarting == 0) {
        DecreaseLogIndent();
        GraphicsScreen.modeChanging = 0;
        return 0;
    }
    // The first render target is saved here and set again after the restart.
    const DxHandleValue target = DrawSettings.targets[0];
    const int face = DrawSettings.targetFaces[0];
    const int mip = DrawSettings.targetMips[0];
    if (GraphicsScreen.started) {
        TerminateGraphics();
    }
    // Fallback order: the request; for 320 x 240, 640 x 480 in 320 x 240 mode; the previous mode;
    // 640 x 480 at 16 bits; then 640 x 480 at 32 bits. -1 is returned only when all of them fail.
    int result = TryStart(width, height, colourBits, refreshRate, font);
    if (result < 0 && width == 320 && height == 240) {
        GraphicsScreen.mode320x240 = 1;
        result = TryStart(640, 480, colourBits, refreshRate, font);
    }
    if (result < 0) {
        result = TryStart(previousWidth, previousHeight, previousBits, previousRefresh, font);
    }
    if (result < 0) {
        result = TryStart(640, 480, 16, 0, font);
    }
    if (result < 0) {
        result = TryStart(640, 480, 32, 0, font);
    }
    DecreaseLogIndent();
    if (result < 0) {
        WriteLogUtf16(u"予期せぬ画面モード変更不能現象が起きました2\n");
        GraphicsScreen.modeChanging = 0;
        return -1;
    }
    if (IsWindowedMode() || GraphicsScreen.fullScreenKind == 0) {
        ApplyWindowStyle(0);
    }
    WriteLogUtf16(u"画面モード変更処理は正常に終了しました\n");
    // Messages are pumped before render targets are set again.
    RunMessagePump();
    SetRenderTargetSlot(0, target, face, mip);
    // The loop is bounded by both the device's target count and the fixed slot array; extra slots
    // are emptied with -1.
    for (int slot = 1; slot < DeviceCaps.renderTargetCount && slot < kRenderTargetSlots; ++slot) {
        SetRenderTargetSlot(slot, -1, 0, 0);
    }
    GraphicsScreen.modeChanging = 0;
    return 0;
}

int IsMultisampleGraph(DxHandleValue handle) {
    const GraphHandleData *graph = GetGraphHandleData(handle);
    // 1 only for a texture graph with a non-zero multisample count; an invalid handle answers 0.
    return graph != nullptr && graph->image != nullptr && graph->image->format.texture &&
                   graph->image->format.multisampleCount != 0
               ? 1
               : 0;
}

void InstallGraphicsLayer() {
    // Fills the window layer's table, several entries through the adapters above, so that layer
    // reaches graphics without linking this area directly.
    GraphicsServices &g = GraphicsLayer;
    g.InitGraphics = InitGraphics;
    g.TerminateGraphics = TerminateGraphics;
    g.InitSoftImages = InitSoftImages;
    g.TerminateSoftImages = TerminateSoftImages;
    g.DeleteAllSoftImages = DeleteAllSoftImages;
    g.SetGraphicsRestoreCallback = ServiceSetRestoreCallback;
    g.IsRestoreCallbackSet = IsRestoreCallbackSet;
    g.SetDrawTarget = ServiceSetDrawTarget;
    g.GetDrawTarget2 = GetDrawTarget2;
    g.RefreshFrontScreen = RefreshFrontScreen;
    g.SetVSyncWait = SetVSyncWait;
    g.GetVSyncWait = GetVSyncWait;
    g.ReleaseIdleTextures = ServiceReleaseIdleTextures;
    g.ServeFrontScreenTimer = ServeFrontScreenTimer;
    g.CheckDeviceLost = ServiceCheckDeviceLost;
    g.RebuildScreen = RebuildScreen;
    g.ReleaseAll = ServiceReleaseAll;
    g.HasDirectDraw = ServiceHasDirectDraw;
    g.IsScaledFullScreen = IsScaledFullScreen;
    g.SetDialogBoxMode = Graphics_Platform_SetDialogBoxMode;
    g.IsDirect3D11 = ServiceIsDirect3D11;
    g.SetFullscreenStateD3D11 = ServiceNoFullscreenState;
    g.IsHardwareRendering = IsHardwareRendering;
    g.MainWindowNeedsOpenGl = MainWindowNeedsOpenGl;
    g.GetFullScreenKind = GetFullScreenKind;
    g.GetFullScreenModeSize = ServiceGetFullScreenModeSize;
    g.GetScreenSizeSetting = GetScreenSizeSetting;
    g.GetScreenColourBits = GetScreenColourBits;
    g.GetScreenSizeAndColourBits = ServiceGetScreenSizeAndColourBits;
    g.SetScreenSizeAndDepth = SetScreenSizeAndDepth;
    g.SetupDisplayInfo = Graphics_Platform_SetupDisplayInfo;
    g.GetDisplayInUse = ServiceGetDisplayInUse;
    g.GetDisplayModeCount = GetDisplayModeCount;
    g.GetDisplayMode = ServiceGetDisplayMode;
    g.ChangeScreenMode = ChangeScreenMode;
    g.DisplayToScreenPoint = DisplayToScreenPoint;
    g.ScreenToDisplayPoint = ScreenToDisplayPoint;
    // The image area sits below the window area, which cannot call it; this
    // layer links both.
    ImageLayer.InitBaseImageSystem = InitBaseImageSystem;
    ImageLayer.TerminateBaseImageSystem = TerminateBaseImageSystem;
}
