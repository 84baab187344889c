// The window area: the layer's one main window, its modes and sizes, the
// message pump, and the start and end of the whole layer under the
// library-wide lock. It may call rezov/base, rezov/file and src/platform; the
// graphics, image, sound, movie, model and input layers are reached through
// the service tables of layer_services.h, which those layers fill.
//
// This header holds MainWindowState, the window's creation and end, and the
// window procedure with its activation handling.
#pragma once

#include <cstdint>

#include "platform/window_messages.h"
#include "rezov/window/library_lock.h"

using WindowMessageHook = MessageResult (*)(PlatformWindow *window, uint32_t message, WindowParam wParam,
                                            MessageParam lParam);

constexpr int kActivationQueueSize = 512;
constexpr int kTitleUnits = 256;

// Values set before start-up; they survive window creation.
struct MainWindowSettings {
    int32_t styleMode = 0;
    int32_t windowMode = 1; // 1 window, 0 full screen
    char16_t title[kTitleUnits] = {};
    int32_t titleSet = 0;
    char16_t className[kTitleUnits] = {};
    int32_t iconId = 0;
    int32_t runInBackground = 0;
    int32_t resizable = 0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    int32_t dpiScaleOff = 0; // set by the first explicit scale
    int32_t userWidth = 0;
    int32_t userHeight = 0;
    int32_t userSizeSet = 0;
    int32_t requestedX = 0;
    int32_t requestedY = 0;
    int32_t positionRequested = 0;
    WindowMessageHook messageHook = nullptr;
    int32_t processorCount = 1;
};

struct ActivationQueue {
    uint32_t values[kActivationQueueSize] = {};
    int32_t writeIndex = 0;
    int32_t readIndex = 0;
    int32_t count = 0;
};

// The window's state; window creation clears it.
struct MainWindowRuntime {
    PlatformWindow *window = nullptr;
    int mainThreadId = 0;
    int32_t active = 0;
    int32_t minimised = 0;
    int32_t windowEnd = 0;
    int32_t quitPosted = 0;
    int32_t windowDestroyed = 0;
    int32_t ending = 0; // 0 running, 1 library end in progress, 4 the window was closed
    int32_t deviceChanged = 0;
    int32_t wheel = 0;
    int32_t horizontalWheel = 0;
    uint32_t lastChar = 0;
    int32_t lastCharTime = 0;
    int32_t lastCharSet = 0;
    uint32_t lastSystemChar = 0;
    int32_t cursorWish = 1;
    int32_t cursorShown = 1;
    int32_t paintPending = 0;
    int32_t paintStamp = 0;
    int32_t painting = 0;  // PaintMainWindow is running
    int32_t repainted = 0; // set by every paint; the Direct3D 9 present's border fill clears it
    int32_t inSystemLoop = 0;
    int32_t creating = 0;
    int32_t activationDeferral = 0;
    ActivationQueue activations;
    PlatformWindow *dialogWindow = nullptr; // offered its messages first (the game's debug window)
    int64_t counterFrequency = 0;
    int32_t counterAvailable = 0;
    int32_t comInitialised = 0;

    // Placement (window_mode.h).
    int32_t modeChanging = 0;
    int32_t scaleChanging = 0;
    int32_t shownOnce = 0;
    PlatformRect windowRect; // the client area in screen coordinates
    PlatformRect frame;      // frame thicknesses of the last adjustment
    int32_t clientTopOffset = 0;
    int32_t maximised = 0;
    PlatformRect maximisedClientRect;
    PlatformRect maximisedWindowRect;
    PlatformRect lastPlacedRect;
    int32_t deferredUserSizeReset = 0;
    int32_t pointerInMenuArea = 0;
    int32_t fullScreenMenuCounter = 0;
    int32_t desktopCompositionOff = 0;

    // Facilities the player never turns on, read by the hardware presents:
    // an image shown while the window is inactive (with the flag set while
    // that image is being drawn) and the two layered-window modes.
    int32_t inactiveImageSet = 0;
    int32_t drawingInactiveImage = 0;
    int32_t layeredWindow = 0;
    int32_t layeredWindowAlpha = 0;
};

struct MainWindowState {
    MainWindowSettings settings;
    LibraryLock lock; // kept as it is when the window is created
    MainWindowRuntime run;
};

extern MainWindowState MainWindow;

// 0, or -1 when the window cannot be made (another instance runs, creation
// fails, the loader threads do not start).
int CreateMainWindow();
int TerminateMainWindow();
int InitializeCom();
int TerminateCom();

MessageResult MainWindowProc(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam);
void QueueActivationChange(uint32_t activation);
int HandleActivationChange(uint32_t activation);
void PaintMainWindow(const PlatformRect &paintRect);

void SetWindowMessageHook(WindowMessageHook hook);
// Destroys the main window at once, as its close request does; -1 when there
// is none. A message hook that ends the program on a close request calls it.
int DestroyMainWindow();
void ClearMessageHookHandled();
// A hook sets this when it consumed the message.
void SetMessageHookHandled();

PlatformWindow *GetMainWindowHandle();
int IsWindowActive();
// 1 in either layered-window mode.
int IsLayeredWindowMode();
// Shows a screen image of 32-bit pixels (B, G, R, A bytes) on the layered
// window. Linux windows have no per-pixel alpha of their own: not available
// here, -1 (said once in the log).
int UpdateLayeredWindowFromImage(const void *pixels, int pitch, int width, int height);
int IsWindowedMode();
int IsQuitPosted();
int IsBackgroundRunEnabled();
int SetBackgroundRunEnabled(int flag);
int IsMouseCursorWanted();
