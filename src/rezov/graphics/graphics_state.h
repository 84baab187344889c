// The graphics core: "Graph" handles and the images behind them, graph
// creation, loading and pixel transfer, the draw state, the drawing calls,
// draw targets, presenting and capture, and the platform dispatch through
// which every device operation reaches the software path or a hardware back
// end.
//
// It may call rezov/base, rezov/file, rezov/image, rezov/soft, rezov/window
// and src/platform. Hardware back ends (rezov/d3d11, rezov/d3d9) register
// their operation tables with the dispatch; the core never calls them by name.
//
// This header holds the state the whole area shares: the screen settings,
// the device capabilities a back end reports, and the software screens.
#pragma once

#include <cstdint>

#include "rezov/base/vector_math.h"
#include "rezov/soft/mem_image.h"

// A display mode: width, height, colour bits, refresh rate.
struct ScreenModeRecord {
    int32_t width = 0;
    int32_t height = 0;
    int32_t colourBits = 0;
    int32_t refreshRate = 0;
};

// Screen settings of the graphics core; all 0 at process start.
struct ScreenSettings {
    int32_t width = 0; // 0: unset, reads as 640 x 480
    int32_t height = 0;
    int32_t requestedWidth = 0; // copies kept by SetScreenSizeValues, 640 x 480 when 0
    int32_t requestedHeight = 0;
    int32_t colourBits = 0; // 0: unset, reads as 16
    int32_t refreshRate = 0;
    int32_t softwareRequested = 0;
    int32_t vsyncOff = 0;
    int32_t stretchFilter = 0;
    int32_t fullScreenKindRequested = 0;
    int32_t fullScreenKind = 0; // in force
    ScreenModeRecord fullScreenMode;
    IntRect letterbox = {};
    int32_t monitorX = 0;
    int32_t monitorY = 0;
    int32_t selectedDisplay = 0;
    int32_t displaySelected = 0;
    int32_t mode320x240 = 0;
    int32_t modeChanging = 0;
    int32_t presenting = 0;
    int32_t locked = 0;
    int32_t previousWidth = 0;
    int32_t previousHeight = 0;
    int64_t lastFrameTime = 0;
    int64_t previousFrameTime = 0;
    int32_t drawCallCount = 0;
    int32_t lastDrawCallCount = 0;
    // Full-screen presents left to paint the display black after a mode change.
    int32_t blackFrames = 0;
    int32_t started = 0;
    // Raised by TerminateGraphics: DeleteAllGraphs then spares no keep-until-end graph.
    int32_t ending = 0;
};

extern ScreenSettings GraphicsScreen;

// What a back end's device set-up reports; all 0 in software rendering.
struct DeviceCapabilities {
    int32_t hardwareInUse = 0; // graphs are textures
    int32_t programmableShaders = 0;
    int32_t blendOperation = 0;
    int32_t separateAlphaBlend = 0;
    int32_t powerOfTwoOnly = 0;
    int32_t nonPowerOfTwoConditional = 0;
    int32_t squareOnly = 0;
    int32_t maxTextureWidth = 0;
    int32_t maxTextureHeight = 0;
    int32_t maxTextureSize = 0; // the smaller of the two
    int32_t renderTargetCount = 0;
    int32_t maxPrimitiveCount = 0;
    int32_t maxVertexIndex = 0;
    int32_t vertexColourArgb = 0;
    int32_t noHalfPixelOffset = 0;
    int32_t theoraDrawable = 0;
};

extern DeviceCapabilities DeviceCaps;

// The software screens (software rendering only), each of screen size.
struct SoftwareScreenSet {
    MEMIMG back = {};         // draw target -2
    MEMIMG aux = {};          // used by the software present
    MEMIMG work = {};         // glyph work image
    MEMIMG workAlpha = {};    // glyph work image with alpha
    MEMIMG *target = nullptr; // what the software renderer draws into now
};

extern SoftwareScreenSet SoftwareScreens;

// The game's own screen size (640 x 480 at process start); the game sets it
// before the library starts. Screenshots and screen captures are of this
// size; the layer's screen may be a whole multiple of it.
extern int32_t GameScreenWidth;
extern int32_t GameScreenHeight;

// Draw-target values that name screens rather than graphs.
constexpr int32_t kBackScreen = -2;
constexpr int32_t kFrontScreen = -4;

inline bool IsHardwareInUse() {
    return DeviceCaps.hardwareInUse != 0;
}

// The screen size in force (640 x 480 when unset).
int32_t ScreenWidth();
int32_t ScreenHeight();
// The colour bits in force (16 when unset).
int32_t ScreenColourBits();
