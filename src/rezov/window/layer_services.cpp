#include "rezov/window/layer_services.h"

#include "platform/sdl_window.h"
#include "rezov/base/network.h"
#include "rezov/file/archive_stream_functions.h"
#include "rezov/window/main_window.h"

namespace {

// Stands in for every entry that takes no argument; callers read its 0 as success, as false or as
// a count of zero, depending on the entry.
int Nothing() {
    return 0;
}
// Same as Nothing for entries that take one flag; the flag is ignored.
int NothingWith(int) {
    return 0;
}

// The graphics answers while no graphics layer is linked: nothing is drawn,
// the screen is the requested size, the display is the one SDL reports.
struct AbsentGraphics {
    // Starting values, which ResetLayerServices restores; only SetScreenSizeAndDepth changes them
    // afterwards.
    static inline int32_t width = 640, height = 480, bits = 16;
    // Holds whatever SetDrawTarget last stored; GetDrawTarget returns it unchanged.
    static inline int drawTarget = -2;
    static inline void (*restore)() = nullptr;
};

// Once a non-null callback is stored, IsRestoreSet reports 1; passing null clears it again.
int SetRestoreCallback(void (*callback)()) {
    AbsentGraphics::restore = callback;
    return 0;
}
int IsRestoreSet() {
    return AbsentGraphics::restore != nullptr ? 1 : 0;
}
int SetDrawTarget(int target) {
    AbsentGraphics::drawTarget = target;
    return 0;
}
int GetDrawTarget() {
    return AbsentGraphics::drawTarget;
}
// Always reports 1, because SetVSyncWait is NothingWith and stores nothing.
int VSyncOn() {
    return 1;
}
// Fails without writing either output, so callers keep whatever their outputs already held.
int NoMapping(int32_t, int32_t, int32_t *, int32_t *) {
    return -1;
}

// Uses the main window's display when the main window exists, otherwise display 0. If video is not
// started or SDL has no information for that index, the record is reset (colourBits 32, dpi 0),
// both rectangles become the stored screen size at the origin, and -1 is returned. primary is 1
// only for index 0, so a main window on display 1 gives index 1 and primary 0.
int GetDisplayInUse(DisplayRecord *display) {
    PlatformDisplayInfo info;
    const int index = IsPlatformWindow(MainWindow.run.window) ? GetPlatformWindowDisplay(MainWindow.run.window) : 0;
    if (!IsPlatformVideoStarted() || GetPlatformDisplayInfo(index, &info) != 0) {
        *display = DisplayRecord{};
        display->rect = {0, 0, AbsentGraphics::width, AbsentGraphics::height};
        display->workArea = display->rect;
        return -1;
    }
    display->index = index;
    display->primary = index == 0 ? 1 : 0;
    display->rect = info.bounds;
    display->workArea = info.usableBounds;
    display->dpiX = info.dpiX;
    display->dpiY = info.dpiY;
    display->colourBits = info.colourBits;
    return 0;
}

// Ignores GetDisplayInUse's result: with no video it reports the stored screen size, 640 x 480
// until SetScreenSizeAndDepth changes it.
int GetFullScreenModeSize(int32_t *width, int32_t *height) {
    DisplayRecord display;
    GetDisplayInUse(&display);
    *width = RectWidth(display.rect);
    *height = RectHeight(display.rect);
    return 0;
}

int GetScreenSizeSetting(int32_t *width, int32_t *height) {
    *width = AbsentGraphics::width;
    *height = AbsentGraphics::height;
    return 0;
}
int GetScreenColourBits() {
    return AbsentGraphics::bits;
}
// The bits reported here are always 32, whatever GetScreenColourBits returns.
int GetScreenSizeAndColourBits(int32_t *width, int32_t *height, int32_t *bits) {
    GetScreenSizeSetting(width, height);
    *bits = 32;
    return 0;
}
// A bits value of 0 means 16, and only 8, 16 or 32 are accepted; the refresh rate is ignored. For
// example, (800, 600, 24) returns -1 and leaves the state unchanged, while (800, 600, 0) stores
// 800 x 600 x 16.
int SetScreenSizeAndDepth(int32_t width, int32_t height, int32_t bits, int32_t) {
    if (bits == 0) {
        bits = 16;
    }
    if (bits != 8 && bits != 16 && bits != 32) {
        return -1;
    }
    AbsentGraphics::width = width;
    AbsentGraphics::height = height;
    AbsentGraphics::bits = bits;
    return 0;
}
int NoModes(int) {
    return 0;
}
// Resets the record, which sets every field to -1, and fails; NoModes reports a count of 0, so a
// loop over the modes never reaches it.
int NoMode(int, int, DisplayModeRecord *record) {
    *record = DisplayModeRecord{};
    return -1;
}
int NoScreenModeChange(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 0;
}

// Hands input-method messages to the default procedure, so they are still processed as though no
// input layer existed.
MessageResult NoImeHandling(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    return DefaultPlatformWindowProc(window, message, wParam, lParam);
}
// Refuses every character with -1, since no character buffer exists.
int NoCharBuffer(char16_t) {
    return -1;
}
int NoImeWindow(PlatformWindow *, int) {
    return 0;
}

} // namespace

GraphicsServices GraphicsLayer;
ImageServices ImageLayer;
SoundServices SoundLayer;
MovieServices MovieLayer;
ModelServices ModelLayer;
BaseServices BaseLayer;
InputServices InputLayer;

// Resets the shared graphics state first, so the getters of the rebuilt table start from the
// defaults. The designated initializers below must name the members in the struct's declaration
// order.
void ResetLayerServices() {
    AbsentGraphics::width = 640;
    AbsentGraphics::height = 480;
    AbsentGraphics::bits = 16;
    AbsentGraphics::drawTarget = -2;
    AbsentGraphics::restore = nullptr;
    GraphicsLayer = GraphicsServices{
        .InitGraphics = Nothing,
        .TerminateGraphics = Nothing,
        .InitSoftImages = Nothing,
        .TerminateSoftImages = Nothing,
        .DeleteAllSoftImages = Nothing,
        .SetGraphicsRestoreCallback = SetRestoreCallback,
        .IsRestoreCallbackSet = IsRestoreSet,
        .SetDrawTarget = SetDrawTarget,
        .GetDrawTarget2 = GetDrawTarget,
        .RefreshFrontScreen = Nothing,
        .SetVSyncWait = NothingWith,
        .GetVSyncWait = VSyncOn,
        .ReleaseIdleTextures = Nothing,
        .ServeFrontScreenTimer = Nothing,
        .CheckDeviceLost = Nothing,
        .RebuildScreen = Nothing,
        .ReleaseAll = Nothing,
        .HasDirectDraw = Nothing,
        .IsScaledFullScreen = Nothing,
        .SetDialogBoxMode = NothingWith,
        .IsDirect3D11 = Nothing,
        .SetFullscreenStateD3D11 = NothingWith,
        .IsHardwareRendering = Nothing,
        .MainWindowNeedsOpenGl = Nothing,
        .GetFullScreenKind = Nothing,
        .GetFullScreenModeSize = GetFullScreenModeSize,
        .GetScreenSizeSetting = GetScreenSizeSetting,
        .GetScreenColourBits = GetScreenColourBits,
        .GetScreenSizeAndColourBits = GetScreenSizeAndColourBits,
        .SetScreenSizeAndDepth = SetScreenSizeAndDepth,
        .SetupDisplayInfo = Nothing,
        .GetDisplayInUse = GetDisplayInUse,
        .GetDisplayModeCount = NoModes,
        .GetDisplayMode = NoMode,
        .ChangeScreenMode = NoScreenModeChange,
        .DisplayToScreenPoint = NoMapping,
        .ScreenToDisplayPoint = NoMapping,
        .settings = GraphicsWindowSettings{},
    };
    // Every remaining table uses only the do-nothing entries.
    ImageLayer = ImageServices{.InitBaseImageSystem = Nothing, .TerminateBaseImageSystem = Nothing};
    SoundLayer = SoundServices{
        .InitSoundDecoders = Nothing,
        .TerminateSoundDecoders = Nothing,
        .InitSoundSystem = Nothing,
        .TerminateSoundSystem = Nothing,
        .ReleaseCurrentMusic = Nothing,
        .PauseAllSounds = NothingWith,
        .PauseAllSoftSoundPlayers = NothingWith,
        .UpdateStreamSounds = Nothing,
        .UpdateSoftSoundPlayers = Nothing,
        .Update3DPlayingSoundList = Nothing,
        .UpdatePlayingSoundList = Nothing,
        .DeletePlayEndedSounds = Nothing,
        .UpdateMusicHandles = Nothing,
        .ReopenSoundDevice = Nothing,
        .OnMidiPlayEnd = Nothing,
    };
    MovieLayer = MovieServices{.InitMovieSystem = Nothing,
                               .TerminateMovieSystem = Nothing,
                               .PauseAllMovies = Nothing,
                               .ResumeAllMovies = Nothing};
    ModelLayer = ModelServices{.InitializeModelSystem = Nothing,
                               .TerminateModelSystem = Nothing,
                               .InitializeDuze2D = Nothing,
                               .TerminateDuze2D = Nothing};
    // The archive layer and the network entry points live below the window;
    // the on-screen log is never switched on in this system.
    BaseLayer = BaseServices{
        .InitArchiveLayer = InitArchiveLayer,
        .TermArchiveLayer = TermArchiveLayer,
        .StartOnScreenLog = Nothing,
        .EndOnScreenLog = Nothing,
        .ProcessNetworkUpkeep = [] { return ProcessNetworkMessages(1); },
        .TerminateNetwork = TermNetwork,
        .HandleSocketMessage = [](WindowParam wParam, MessageParam lParam) -> MessageResult {
            // Captureless lambdas convert to the plain function pointers the table holds; the
            // upkeep entry calls ProcessNetworkMessages with 1 on each pass.
            return HandleNetworkMessage(wParam, lParam);
        },
    };
    // Every input entry does nothing except HandleImeMessage, which still passes messages to the
    // default procedure, and PutCharInput, which fails.
    InputLayer = InputServices{
        .InitializeInput = Nothing,
        .TerminateInput = Nothing,
        .ReacquireInputDevices = Nothing,
        .OnActivationChange = NothingWith,
        .UpdateKeyboardState = NothingWith,
        .SetupJoypadsAgain = Nothing,
        .UpdatePadVibrationTimers = Nothing,
        .HandleTouchInput = NothingWith,
        .InitializeCharInputBuffer = Nothing,
        .TerminateImeUiElementSink = Nothing,
        .UpdateActiveKeyInput = Nothing,
        .DeleteAllKeyInputHandles = Nothing,
        .HandleImeMessage = NoImeHandling,
        .PutCharInput = NoCharBuffer,
        .IsCharInputBufferFull = Nothing,
        .IsImeComposing = Nothing,
        .IsImeUseFlag = Nothing,
        .IsImeCandidateShown = Nothing,
        .SetImeRestoreFlag = Nothing,
        .EnableImeForWindow = NoImeWindow,
    };
}

namespace {
// The tables hold the absent answers from the start.
const bool servicesReady = (ResetLayerServices(), true);
} // namespace
