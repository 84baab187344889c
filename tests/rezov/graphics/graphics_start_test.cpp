// Graphics start and end without a window, the choice of the back end, the
// screen settings made before the library starts, mode changes, and the
// full-screen mode choice and letterbox arithmetic as tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "graphics_fixture.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/screen_modes.h"
#include "rezov/graphics/transforms.h"
#include "rezov/image/image_load.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "support/hardware_renderer.h"
#include "support/log_capture.h"

namespace {

using namespace graphics_test;

// Gives StartedGraphics its own suite name. Each test begins after InitGraphics has run at 64 x 48
// and 32 bits on the virtual blank clock.
class GraphicsStart : public StartedGraphics {};

TEST_F(GraphicsStart, StartsInSoftwareWithScreensStateAndTheDefaultLight) {
    EXPECT_EQ(GraphicsScreen.started, 1);
    EXPECT_EQ(GraphicsApiCode, kGraphicsApiSoftware);
    EXPECT_EQ(IsSoftwareRendering(), 1);
    EXPECT_EQ(IsHardwareRendering(), 0);
    EXPECT_EQ(MemImg_IsValid(&SoftwareScreens.back), 1);
    EXPECT_EQ(SoftwareScreens.back.Width, 64);
    EXPECT_EQ(SoftwareScreens.back.Base->ColorType, MemImgColorType32);
    EXPECT_EQ(MemImg_IsValid(&SoftwareScreens.workAlpha), 1);
    EXPECT_EQ(GetDrawTarget(), kFrontScreen);
    IntRect area{};
    GetDrawClipArea(&area);
    EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}), (std::vector<int>{0, 0, 64, 48}));
    EXPECT_NE(GetLightRecord(Transforms.defaultLight), nullptr);
    EXPECT_EQ(GraphDefaults.alphaTest, 1);
    EXPECT_EQ(DrawSettings.bright, 0xFFFFFFu);
    // The blank timer was measured on start.
    EXPECT_EQ(GetVSyncPeriod(), VirtualBlanks::period);
    EXPECT_NE(GetDirectDrawObject(), nullptr);
    EXPECT_EQ(InitGraphics(), 0); // a second start changes nothing

    // A graph marked keepUntilEnd does not hold termination back. Afterwards the Graph handle type
    // is unregistered, and a second TerminateGraphics still returns 0.
    const DxHandleValue kept = CreateBlankGraph(4, 4);
    GetGraphHandleData(kept)->keepUntilEnd = 1;
    EXPECT_EQ(TerminateGraphics(), 0);
    EXPECT_EQ(GraphicsScreen.started, 0);
    EXPECT_EQ(GetHandleTypeTable(kHandleTypeGraph)->registered, 0);
    EXPECT_EQ(MemImg_IsValid(&SoftwareScreens.back), 0);
    EXPECT_EQ(GetDirectDrawObject(), nullptr);
    EXPECT_EQ(GetLightRecord(Transforms.defaultLight), nullptr);
    EXPECT_EQ(TerminateGraphics(), 0);
}

// The clamped colour is 300 → 0xFF, 20 → 0x14 and -4 → 0, giving 0xFF1400. Clearing touches only
// the current draw target: after switching to the graph, the back screen keeps its earlier colour.
TEST_F(GraphicsStart, ClearFillsTheDrawTargetWithTheClampedBackgroundColour) {
    SetBackgroundColour(300, 20, -4, 0);
    EXPECT_EQ(DrawSettings.clearColourSet, 1);
    ClearDrawTarget();
    EXPECT_EQ(Rgb(&SoftwareScreens.back, 10, 10), 0xFF1400u);
    const DxHandleValue graph = CreateBlankGraph(8, 8);
    ASSERT_EQ(SetDrawTarget(graph), 0);
    SetBackgroundColour(1, 2, 3, 0);
    ClearDrawTarget();
    EXPECT_EQ(GraphRgb(graph, 7, 7), 0x010203u);
    EXPECT_EQ(Rgb(&SoftwareScreens.back, 10, 10), 0xFF1400u);
}

// A hardware back end that starts or refuses as told.
struct FakeBackends {
    // Start attempts per fake back end, zeroed by SetUp so each case can check which back ends
    // were tried.
    static inline int d3d11Starts = 0, d3d9Starts = 0;
    static inline bool d3d11Works = false, d3d9Works = false;
    // The comma operator counts the attempt first, then reports 0 for success or -1 for refusal.
    static int StartD3D11() { return ++d3d11Starts, d3d11Works ? 0 : -1; }
    static int StartD3D9() { return ++d3d9Starts, d3d9Works ? 0 : -1; }
    // The OpenGL renderer the back ends report; null: none can be made.
    static inline const char *rendererName = nullptr;
    static inline int namesAsked = 0;
    // Counts every call. It writes the name, cut to size by snprintf, and returns 0, or returns -1
    // when no name is set.
    static int RendererName(char *name, int size) {
        ++namesAsked;
        return rendererName == nullptr ? -1 : (std::snprintf(name, static_cast<size_t>(size), "%s", rendererName), 0);
    }
    // The probe that tells without OpenGL; null reason: it cannot tell.
    static inline const char *probeReason = nullptr;
    static inline int probesAsked = 0;
    // Counts every call. It returns 1 with the reason written when one is set, and 0 when it
    // cannot tell.
    static int Probe(char *reason, int size) {
        ++probesAsked;
        return probeReason == nullptr ? 0 : (std::snprintf(reason, static_cast<size_t>(size), "%s", probeReason), 1);
    }
};

// The tables call SetUp again at the top of each row, so every row starts from fresh screen and
// platform settings and zeroed start counts. The name, probe and probe counters are not reset
// here, so the tests reset those themselves.
class BackendChoice : public testing::Test {
protected:
    GraphicsBackend d3d11{}, d3d9{};
    void SetUp() override {
        VirtualBlanks::Install();
        GraphicsScreen = ScreenSettings{};
        PlatformSetup = PlatformSetupState{};
        FakeBackends::d3d11Starts = FakeBackends::d3d9Starts = 0;
        d3d11.Initialize = FakeBackends::StartD3D11;
        d3d9.Initialize = FakeBackends::StartD3D9;
    }
    void TearDown() override {
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        RegisterGraphicsBackend(kGraphicsApiD3D9, nullptr);
        GraphicsApiCode = kGraphicsApiSoftware;
        PlatformSetup = PlatformSetupState{};
        GraphicsScreen = ScreenSettings{};
        LibraryInitialised = 0;
        Graphics_Platform_Terminate();
        SetVBlankSource(nullptr);
    }
    // The start-up calls of the game for its two Game.ini switches.
    static void ApplyGameSettings(int softMode, int oldDirectX) {
        SetHardwareRendering(1);
        if (oldDirectX == 1) {
            ForceDirect3D9Plain();
        }
        if (softMode == 1) {
            SetHardwareRendering(0);
            SetUseDirect3D11(0);
        }
    }
};

// The chain is Direct3D 11 first, then Direct3D 9 on failure, then software, and
// Graphics_Platform_Initialize returns 0 even when both hardware back ends fail. With no back end
// registered, the start goes straight to software.
TEST_F(BackendChoice, FollowsTheFallbackChainAndTheGameSettings) {
    struct Case {
        const char *name;
        bool registered, d3d11Works, d3d9Works;
        int softMode, oldDirectX;
        int api;
    };
    const Case cases[] = {
        {"no settings, Direct3D 11 works", true, true, true, 0, 0, kGraphicsApiD3D11},
        {"Direct3D 11 fails", true, false, true, 0, 0, kGraphicsApiD3D9},
        {"both fail", true, false, false, 0, 0, kGraphicsApiSoftware},
        {"old DirectX asked", true, true, true, 0, 1, kGraphicsApiD3D9},
        {"software asked", true, true, true, 1, 0, kGraphicsApiSoftware},
        {"software wins over old DirectX", true, true, true, 1, 1, kGraphicsApiSoftware},
        {"no hardware back end built yet", false, true, true, 0, 0, kGraphicsApiSoftware},
    };
    for (const Case &c : cases) {
        SetUp();
        RegisterGraphicsBackend(kGraphicsApiD3D11, c.registered ? &d3d11 : nullptr);
        RegisterGraphicsBackend(kGraphicsApiD3D9, c.registered ? &d3d9 : nullptr);
        FakeBackends::d3d11Works = c.d3d11Works;
        FakeBackends::d3d9Works = c.d3d9Works;
        ApplyGameSettings(c.softMode, c.oldDirectX);
        EXPECT_EQ(Graphics_Platform_Initialize(), 0) << c.name;
        EXPECT_EQ(GraphicsApiCode, c.api) << c.name;
        // With old DirectX and no soft mode, Direct3D 11 is never started and the Ex variant is
        // switched off.
        if (c.oldDirectX == 1 && c.softMode == 0) {
            EXPECT_EQ(PlatformSetup.d3d9ExOff, 1);
            EXPECT_EQ(FakeBackends::d3d11Starts, 0) << c.name;
        }
    }
}

// An OpenGL that rasterises on the processor starts software rendering, with
// a log line that names it, unless VESK_FORCE_HARDWARE_RENDERER keeps the
// hardware back ends; a real GPU keeps them.
TEST_F(BackendChoice, ASoftwareRasteriserStartsSoftwareRenderingUnlessHardwareIsForced) {
    constexpr const char *kLlvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    struct Case {
        const char *renderer;
        const char *forced; // the environment setting, null: unset
        int oldDirectX;
        int api;
        bool d3d11Registered = true;
    };
    // Processor-rasteriser names choose software with no back-end start, and GPU names keep the
    // usual chain. Only "1" counts as forcing; "0" and the empty string do not. With Direct3D 11
    // unregistered, the Direct3D 9 back end is asked for the name instead.
    const Case cases[] = {
        {kLlvmpipe, nullptr, 0, kGraphicsApiSoftware},
        {kLlvmpipe, nullptr, 1, kGraphicsApiSoftware},
        {"softpipe", nullptr, 0, kGraphicsApiSoftware},
        {"Mesa X11 SWRAST", nullptr, 0, kGraphicsApiSoftware},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", nullptr, 0, kGraphicsApiSoftware},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", nullptr, 0, kGraphicsApiD3D11},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", nullptr, 0, kGraphicsApiD3D11},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", nullptr, 1, kGraphicsApiD3D9},
        {kLlvmpipe, "1", 0, kGraphicsApiD3D11},
        {kLlvmpipe, "1", 1, kGraphicsApiD3D9},
        {kLlvmpipe, "0", 0, kGraphicsApiSoftware},
        {kLlvmpipe, "", 0, kGraphicsApiSoftware},
        {nullptr, nullptr, 0, kGraphicsApiD3D11},             // no renderer to ask: the usual chain
        {kLlvmpipe, nullptr, 0, kGraphicsApiSoftware, false}, // Direct3D 9 alone is asked
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", nullptr, 0, kGraphicsApiD3D9, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.renderer != nullptr ? c.renderer : "(none)") + " forced " +
                     (c.forced != nullptr ? c.forced : "(unset)") + " old DirectX " + std::to_string(c.oldDirectX));
        SetUp();
        // Holds the case's environment setting for this iteration only.
        const ForceHardwareRenderer setting(c.forced);
        LogCapture log;
        d3d11.GetRendererName = d3d9.GetRendererName = FakeBackends::RendererName;
        RegisterGraphicsBackend(kGraphicsApiD3D11, c.d3d11Registered ? &d3d11 : nullptr);
        RegisterGraphicsBackend(kGraphicsApiD3D9, &d3d9);
        FakeBackends::d3d11Works = FakeBackends::d3d9Works = true;
        FakeBackends::rendererName = c.renderer;
        FakeBackends::namesAsked = 0;
        ApplyGameSettings(0, c.oldDirectX);
        EXPECT_EQ(Graphics_Platform_Initialize(), 0);
        EXPECT_EQ(GraphicsApiCode, c.api);
        const bool software = c.api == kGraphicsApiSoftware;
        // When software is chosen, no back end's Initialize runs. Otherwise exactly one does,
        // because both fakes succeed.
        EXPECT_EQ(FakeBackends::d3d11Starts + FakeBackends::d3d9Starts, software ? 0 : 1);
        const std::string line = std::string("OpenGL のレンダラー「") + (c.renderer != nullptr ? c.renderer : "") +
                                 "」はソフトウェアラスタライザのため、ソフトウェアレンダリングで起動します\n";
        // The log line, which quotes the renderer name, must appear exactly when software was
        // chosen.
        EXPECT_EQ(log.Text().find(line) != std::string::npos, software) << log.Text();
        // A forced start asks no renderer at all.
        const bool forced = c.forced != nullptr && std::string(c.forced) == "1";
        EXPECT_EQ(FakeBackends::namesAsked, forced ? 0 : 1);
        Graphics_Platform_Terminate();
    }
}

// Where the back end's probe can tell without OpenGL that it would run on a
// processor rasteriser, the main window is made without OpenGL and the start
// takes software rendering without asking OpenGL for its renderer; the probe
// is asked once per start. Forced hardware asks neither; a probe that cannot
// tell leaves the choice to the renderer's name.
TEST_F(BackendChoice, AProbeThatCanTellStartsSoftwareWithoutAskingOpenGl) {
    struct Case {
        const char *name;
        const char *probeReason;
        const char *renderer;
        const char *forced;
        int softMode;
        int api;
        int windowOpenGl;
        int probesAsked, namesAsked;
    };
    // A probe reason means a window without OpenGL, software rendering and no renderer question.
    // An unsure probe needs an OpenGL window and lets the renderer name decide. Forcing hardware,
    // or asking for soft mode, skips both questions.
    const Case cases[] = {
        {"no GPU", "GPU のデバイスなし", "llvmpipe", nullptr, 0, kGraphicsApiSoftware, 0, 1, 0},
        {"probe unsure, processor renderer", nullptr, "llvmpipe", nullptr, 0, kGraphicsApiSoftware, 1, 1, 1},
        {"probe unsure, GPU renderer", nullptr, "AMD Radeon RX 6600", nullptr, 0, kGraphicsApiD3D11, 1, 1, 1},
        {"hardware forced", "GPU のデバイスなし", "llvmpipe", "1", 0, kGraphicsApiD3D11, 1, 0, 0},
        {"software asked", "GPU のデバイスなし", "llvmpipe", nullptr, 1, kGraphicsApiSoftware, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const ForceHardwareRenderer setting(c.forced);
        LogCapture log;
        d3d11.GetRendererName = d3d9.GetRendererName = FakeBackends::RendererName;
        d3d11.ProbeSoftwareRasteriser = d3d9.ProbeSoftwareRasteriser = FakeBackends::Probe;
        RegisterGraphicsBackend(kGraphicsApiD3D11, &d3d11);
        RegisterGraphicsBackend(kGraphicsApiD3D9, &d3d9);
        FakeBackends::d3d11Works = FakeBackends::d3d9Works = true;
        FakeBackends::rendererName = c.renderer;
        FakeBackends::probeReason = c.probeReason;
        FakeBackends::namesAsked = FakeBackends::probesAsked = 0;
        ApplyGameSettings(c.softMode, 0);
        // This is asked before Initialize, yet the probe count is still 1 afterwards. The probe
        // answer is therefore kept between the two calls until Terminate resets it to -1.
        EXPECT_EQ(Graphics_Platform_WindowNeedsOpenGl(), c.windowOpenGl);
        EXPECT_EQ(Graphics_Platform_Initialize(), 0);
        EXPECT_EQ(GraphicsApiCode, c.api);
        EXPECT_EQ(FakeBackends::probesAsked, c.probesAsked);
        EXPECT_EQ(FakeBackends::namesAsked, c.namesAsked);
        // The probe's log line, which quotes its reason, appears only when the probe was asked and
        // gave a reason.
        const bool probed = c.probesAsked == 1 && c.probeReason != nullptr;
        const std::string line = std::string("OpenGL のレンダラー（") +
                                 (c.probeReason != nullptr ? c.probeReason : "") +
                                 "）はソフトウェアラスタライザのため、ソフトウェアレンダリングで起動します\n";
        EXPECT_EQ(log.Text().find(line) != std::string::npos, probed) << log.Text();
        Graphics_Platform_Terminate();
        // The next start asks again.
        EXPECT_EQ(PlatformSetup.rasteriserProbe, -1);
    }
    // The reason is static and SetUp does not clear it, so it is cleared here before later tests
    // run.
    FakeBackends::probeReason = nullptr;
}

// Once the library runs, each switch returns -1. The checks of the stored fields show that nothing
// changed.
TEST_F(BackendChoice, SwitchesAreRefusedOnceTheLibraryRuns) {
    LibraryInitialised = 1;
    EXPECT_EQ(SetUseDirect3D11(0), -1);
    EXPECT_EQ(ForceDirect3D9Plain(), -1);
    EXPECT_EQ(SetHardwareAndD3D9Plain(0), -1);
    EXPECT_EQ(SetHardwareRendering(0), -1);
    EXPECT_EQ(SetVSyncWait(0), -1);
    EXPECT_EQ(Set320x240Mode(), -1);
    EXPECT_EQ(PlatformSetup.d3d11Refused, 0);
    EXPECT_EQ(GraphicsScreen.softwareRequested, 0);
    EXPECT_EQ(GraphicsScreen.vsyncOff, 0);
    // The dialog-box mode is only stored.
    EXPECT_EQ(Graphics_Platform_SetDialogBoxMode(1), 0);
    EXPECT_EQ(Graphics_Platform_GetDialogBoxMode(), 1);
}

// A depth of 24 and a width of 0 are refused. A depth of 0 picks 16 bits along with the 16-bit
// memory colour type, and 32 switches that type to 32-bit. After Set320x240Mode, a later 1024 x
// 768 request leaves the width at 320 and turns the stretch filter on. Cleared settings report the
// defaults of width 640 and 16 bits.
TEST(ScreenSettingsBeforeStart, SizeAndDepthAreCheckedAndStored) {
    GraphicsScreen = ScreenSettings{};
    EXPECT_EQ(SetScreenSizeAndDepth(800, 600, 24, 0), -1);
    EXPECT_EQ(SetScreenSizeAndDepth(0, 600, 16, 0), -1);
    EXPECT_EQ(SetScreenSizeAndDepth(800, 600, 0, 0), 0);
    EXPECT_EQ(GraphicsScreen.colourBits, 16);
    EXPECT_EQ(MemImgDrawState.DefaultColorType, MemImgColorType16);
    int w = 0, h = 0;
    GetScreenSizeSetting(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(SetScreenSizeAndDepth(320, 240, 32, 0), 0);
    EXPECT_EQ(MemImgDrawState.DefaultColorType, MemImgColorType32);
    // The 320 x 240 mode fixes the size.
    EXPECT_EQ(Set320x240Mode(), 0);
    EXPECT_EQ(SetScreenSizeAndDepth(1024, 768, 32, 0), 0);
    EXPECT_EQ(ScreenWidth(), 320);
    EXPECT_EQ(GraphicsScreen.stretchFilter, 1);
    GraphicsScreen = ScreenSettings{};
    GetScreenSizeSetting(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(GetScreenColourBits(), 16);
}

class ModeChange : public StartedGraphics {
protected:
    // Tests in this suite set LibraryStarting, so it is cleared before graphics end.
    void TearDown() override {
        LibraryStarting = 0;
        StartedGraphics::TearDown();
    }
};

// Values of -1 and 0 match the current mode, so the call returns 0 without writing the mode-change
// log line or setting modeChanging.
TEST_F(ModeChange, UnchangedValuesReturnAtOnceWithoutALogLine) {
    LogCapture log;
    LibraryStarting = 1;
    GraphicsScreen.refreshRate = 0;
    EXPECT_EQ(ChangeScreenMode(-1, -1, -1, 0, -1, 0), 0);
    EXPECT_EQ(log.Text().find("画面モード変更処理"), std::string::npos);
    EXPECT_EQ(GraphicsScreen.modeChanging, 0);
}

// The restart resizes the back screen to 32 wide in the 16-bit colour type and records the
// fixture's 64 as the previous width. The graph made before the restart is no longer a valid
// handle.
TEST_F(ModeChange, RestartsTheGraphicsCoreAtTheNewSize) {
    LogCapture log;
    LibraryStarting = 1;
    const DxHandleValue graph = CreateBlankGraph(4, 4);
    EXPECT_EQ(ChangeScreenMode(32, 24, 16, 0, 0, 0), 0);
    EXPECT_EQ(GraphicsScreen.started, 1);
    EXPECT_EQ(ScreenWidth(), 32);
    EXPECT_EQ(SoftwareScreens.back.Width, 32);
    EXPECT_EQ(SoftwareScreens.back.Base->ColorType, MemImgColorType16);
    EXPECT_EQ(GraphicsScreen.previousWidth, 64);
    EXPECT_EQ(CheckGraphHandle(graph), 0); // the restart ends every graph
    EXPECT_EQ(GraphicsScreen.modeChanging, 0);
    EXPECT_NE(log.Text().find("画面モード変更処理は正常に終了しました"), std::string::npos);
}

// With only a 24-bit mode, the choice keeps 24 bits and is refused. Once a 32-bit mode is listed,
// it is taken and 10 black frames are set.
TEST_F(ModeChange, AFullScreenModeOfOtherThanSixteenOrThirtyTwoBitsIsRefused) {
    LogCapture log;
    // A display whose only mode is 24 bits, as a platform may list it.
    Displays.displays.assign(1, DisplayInfo{});
    DisplayInfo &display = Displays.displays[0];
    display.primary = 1;
    display.desktopWidth = display.width = 1920;
    display.desktopHeight = display.height = 1080;
    display.colourBits = 24;
    display.modes = {{1920, 1080, 24, 60}};
    Displays.built = true;
    GraphicsScreen.fullScreenKindRequested = 3;
    EXPECT_EQ(Graphics_Platform_SetSoftwareDisplayMode(), -1);
    EXPECT_EQ(GraphicsScreen.fullScreenMode.colourBits, 24);
    display.modes = {{1920, 1080, 24, 60}, {1920, 1080, 32, 60}};
    EXPECT_EQ(Graphics_Platform_SetSoftwareDisplayMode(), 0);
    EXPECT_EQ(GraphicsScreen.fullScreenMode.colourBits, 32);
    EXPECT_EQ(GraphicsScreen.blackFrames, 10);
    GraphicsScreen.fullScreenKindRequested = 0;
    Displays = DisplayTable{};
    // Each exit leaves the log's indentation as it found it.
    WriteLogUtf16(u"next\n");
    const std::string text = log.Text();
    EXPECT_NE(text.find("画面モードの変更処理を開始します 64 x 48  32 bit "), std::string::npos) << text;
    EXPECT_NE(text.find("失敗しました\n"), std::string::npos);
    EXPECT_NE(text.find("DIduzirが対応していない画面カラーモードが指定されました"), std::string::npos);
    // "next" must directly follow a newline, so neither exit left an indentation prefix on the
    // log.
    EXPECT_NE(text.find("\nnext"), std::string::npos) << text;
}

// One table row: the kind requested, the modes the display lists, its desktop mode, the wanted
// bits and refresh (0 for any), the expected mode, and the kind actually in force.
struct ModeCase {
    const char *name;
    int kind;
    std::vector<ScreenModeRecord> modes;
    ScreenModeRecord desktop;
    int bits, refresh;
    ScreenModeRecord chosen;
    int kindInForce;
};

// The screen is 640 x 480 in every row. Kind 2 looks for whole multiples: 1280 x 960 is twice the
// screen, while 1920 x 1080 is not one (1080 / 480 = 2.25). Choosing a larger multiple reports
// kind 3, the exact size keeps kind 2, and having no multiple falls back to the desktop with kind
// 1. Refresh counts before size, any refresh counts before other bits, and a 1000 x 700 mode,
// which is not a multiple, loses to a 16-bit multiple.
TEST(ChooseFullScreenMode, PicksTheModeOfEachKind) {
    const ScreenModeRecord desktop = {1920, 1080, 32, 60};
    const ModeCase cases[] = {
        {"kind 2: smallest whole multiple, scaled",
         2,
         {{1920, 1080, 32, 60}, {1280, 960, 32, 60}},
         desktop,
         32,
         0,
         {1280, 960, 32, 60},
         3},
        {"kind 2: the screen size itself",
         2,
         {{1280, 960, 32, 60}, {640, 480, 32, 60}},
         desktop,
         32,
         0,
         {640, 480, 32, 60},
         2},
        {"kind 2: the refresh rate counts first",
         2,
         {{640, 480, 32, 75}, {1280, 960, 32, 60}},
         desktop,
         32,
         60,
         {1280, 960, 32, 60},
         3},
        {"kind 2: any refresh before other bits",
         2,
         {{640, 480, 16, 60}, {1280, 960, 32, 75}},
         desktop,
         32,
         60,
         {1280, 960, 32, 75},
         3},
        {"kind 2: other bits last",
         2,
         {{1280, 960, 16, 60}, {1000, 700, 32, 60}},
         desktop,
         32,
         0,
         {1280, 960, 16, 60},
         3},
        {"kind 2 without multiples: the desktop", 2, {{1000, 700, 32, 60}}, desktop, 32, 0, desktop, 1},
        {"kind 0: the desktop", 0, {{640, 480, 32, 60}}, desktop, 32, 0, desktop, 0},
        {"kind 1: a small desktop falls to the largest mode",
         1,
         {{800, 600, 16, 60}, {1024, 768, 16, 60}},
         {600, 400, 32, 60},
         16,
         0,
         {1024, 768, 16, 60},
         3},
        {"kind 3: matching bits unless another is larger",
         3,
         {{1024, 768, 32, 60}, {1280, 1024, 16, 60}, {1280, 1024, 32, 60}},
         desktop,
         32,
         0,
         {1280, 1024, 32, 60},
         3},
        {"kind 3: the largest of any bits",
         3,
         {{1024, 768, 32, 60}, {1600, 1200, 16, 60}},
         desktop,
         32,
         0,
         {1600, 1200, 16, 60},
         3},
    };
    for (const ModeCase &c : cases) {
        DisplayInfo display;
        display.desktopWidth = c.desktop.width;
        display.desktopHeight = c.desktop.height;
        display.colourBits = c.desktop.colourBits;
        display.refreshRate = c.desktop.refreshRate;
        display.modes = c.modes;
        const FullScreenChoice choice = ChooseFullScreenModeFor(&display, 640, 480, c.bits, c.refresh, c.kind);
        EXPECT_EQ(choice.kind, c.kindInForce) << c.name;
        EXPECT_EQ(
            (std::vector<int>{choice.mode.width, choice.mode.height, choice.mode.colourBits, choice.mode.refreshRate}),
            (std::vector<int>{c.chosen.width, c.chosen.height, c.chosen.colourBits, c.chosen.refreshRate}))
            << c.name;
    }
}

// The scale is the smaller of the two ratios, and the image is centred. For 1920 x 1080 against
// 640 x 480 the scale is 1080 / 480 = 2.25, the width is 1440, and the left edge is (1920 - 1440)
// / 2 = 240. For 1366 x 768 against 320 x 240 the scale is 3.2, the width is 1024, and the left
// edge is 171.
TEST(FullScreenViewRect, LetterboxesTheScreenImage) {
    struct Case {
        int displayWidth, displayHeight, screenWidth, screenHeight;
        IntRect rect;
    };
    const Case cases[] = {
        {1920, 1080, 640, 480, {240, 0, 1680, 1080}}, // pillars
        {1280, 1024, 640, 480, {0, 32, 1280, 992}},   // bars above and below
        {1280, 960, 640, 480, {0, 0, 1280, 960}},     // exact fit
        {1366, 768, 320, 240, {171, 0, 1195, 768}},
    };
    for (const Case &c : cases) {
        const IntRect r = ComputeFullScreenViewRectFor(c.displayWidth, c.displayHeight, c.screenWidth, c.screenHeight);
        EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int>{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}))
            << c.displayWidth << "x" << c.displayHeight;
    }
}

// The view is 240..1680 at scale 2.25. Display (1671,1071) maps to screen ((1671 - 240) / 2.25,
// 1071 / 2.25) = (636, 476), and screen (320,240) maps back to (240 + 720, 540).
TEST(FullScreenViewRect, MapsPointsBetweenDisplayAndScreen) {
    GraphicsScreen = ScreenSettings{};
    SetScreenSizeValues(640, 480);
    Displays.displays.assign(1, DisplayInfo{});
    Displays.displays[0].desktopWidth = 1920;
    Displays.displays[0].desktopHeight = 1080;
    Displays.built = true;
    GraphicsScreen.fullScreenKind = 0;
    int32_t x = -1, y = -1;
    DisplayToScreenPoint(240, 0, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    DisplayToScreenPoint(1680 - 9, 1080 - 9, &x, &y);
    EXPECT_EQ(x, 636);
    EXPECT_EQ(y, 476);
    ScreenToDisplayPoint(320, 240, &x, &y);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 540);
    GraphicsScreen.fullScreenKind = 2; // unscaled: points pass through
    DisplayToScreenPoint(100, 50, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    Displays = DisplayTable{};
    GraphicsScreen = ScreenSettings{};
}

} // namespace

// The image area is ended first and the multiply table is zeroed, so only a real start can refill
// it. The checked entries behave as a * b / 255: 255 * 255 gives 255 and 128 * 255 gives 128.
// ResetLayerServices undoes the install for later tests.
TEST(GraphicsLayerInstall, GivesTheWindowLayerTheImageAreaStartAndEnd) {
    InstallGraphicsLayer();
    ImageLayer.TerminateBaseImageSystem();
    std::memset(AlphaMulTable, 0, sizeof(AlphaMulTable));
    ASSERT_EQ(ImageLayer.InitBaseImageSystem(), 0);
    EXPECT_EQ(AlphaMulTable[255][255], 255);
    EXPECT_EQ(AlphaMulTable[128][255], 128);
    // A second start is refused by the image area itself, not answered by a placeholder.
    EXPECT_EQ(ImageLayer.InitBaseImageSystem(), -1);
    EXPECT_EQ(ImageLayer.TerminateBaseImageSystem(), 0);
    ResetLayerServices();
}
