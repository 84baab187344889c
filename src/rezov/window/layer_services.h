// What the window area calls in the layers built on top of it: the start and
// end steps, the pause and resume on activation, and the per-pass upkeep of
// the graphics, image, sound, movie, model and input layers, and of the
// archive layer, on-screen log and network handles. Each
// layer fills its table when it is linked in; until then every entry is the
// answer of a layer that is not there (nothing to start, nothing to pause,
// success), so the window and the pump work on their own.
#pragma once

#include <cstdint>

#include "platform/window_messages.h"

struct DisplayModeRecord {
    int32_t width = -1;
    int32_t height = -1;
    int32_t colourBits = -1;
    int32_t refreshRate = -1;
};

// The display the window and full screen use.
struct DisplayRecord {
    int32_t index = 0;
    int32_t primary = 1;
    PlatformRect rect;
    PlatformRect workArea;
    float dpiX = 0; // 0 when unknown
    float dpiY = 0;
    int32_t colourBits = 32;
};

// Values of the graphics layer that the window reads.
struct GraphicsWindowSettings {
    int32_t deviceSetupInProgress = 0;
    int32_t dialogMode = 0;
    int32_t backgroundSet = 0;
    uint8_t backgroundRed = 0, backgroundGreen = 0, backgroundBlue = 0;
    int32_t borderCorrection = 0;
    int32_t borderX = 0, borderY = 0;
};

struct GraphicsServices {
    int (*InitGraphics)();
    int (*TerminateGraphics)();
    int (*InitSoftImages)();
    int (*TerminateSoftImages)();
    int (*DeleteAllSoftImages)();
    int (*SetGraphicsRestoreCallback)(void (*callback)());
    int (*IsRestoreCallbackSet)();
    int (*SetDrawTarget)(int target);
    int (*GetDrawTarget2)();
    int (*RefreshFrontScreen)();
    int (*SetVSyncWait)(int flag);
    int (*GetVSyncWait)();
    int (*ReleaseIdleTextures)();
    // Refreshes the front screen when its 32 ms timer is due.
    int (*ServeFrontScreenTimer)();
    int (*CheckDeviceLost)();
    int (*RebuildScreen)();
    int (*ReleaseAll)();
    int (*HasDirectDraw)();
    int (*IsScaledFullScreen)();
    int (*SetDialogBoxMode)(int flag);
    int (*IsDirect3D11)();
    int (*SetFullscreenStateD3D11)(int flag);
    int (*IsHardwareRendering)();
    // Whether the main window is made able to take OpenGL.
    int (*MainWindowNeedsOpenGl)();
    int (*GetFullScreenKind)();
    // The full-screen display mode's size (the full-screen base size).
    int (*GetFullScreenModeSize)(int32_t *width, int32_t *height);
    int (*GetScreenSizeSetting)(int32_t *width, int32_t *height);
    int (*GetScreenColourBits)();
    int (*GetScreenSizeAndColourBits)(int32_t *width, int32_t *height, int32_t *bits);
    int (*SetScreenSizeAndDepth)(int32_t width, int32_t height, int32_t bits, int32_t refreshRate);
    int (*SetupDisplayInfo)();
    int (*GetDisplayInUse)(DisplayRecord *display);
    int (*GetDisplayModeCount)(int display);
    int (*GetDisplayMode)(int mode, int display, DisplayModeRecord *record);
    int (*ChangeScreenMode)(int32_t width, int32_t height, int32_t bits, int32_t changeFlag, int32_t refreshRate,
                            int32_t flag);
    int (*DisplayToScreenPoint)(int32_t x, int32_t y, int32_t *screenX, int32_t *screenY);
    int (*ScreenToDisplayPoint)(int32_t x, int32_t y, int32_t *displayX, int32_t *displayY);
    GraphicsWindowSettings settings;
};

struct ImageServices {
    int (*InitBaseImageSystem)();
    int (*TerminateBaseImageSystem)();
};

struct SoundServices {
    int (*InitSoundDecoders)();
    int (*TerminateSoundDecoders)();
    int (*InitSoundSystem)();
    int (*TerminateSoundSystem)();
    int (*ReleaseCurrentMusic)();
    int (*PauseAllSounds)(int flag);
    int (*PauseAllSoftSoundPlayers)(int flag);
    int (*UpdateStreamSounds)();
    int (*UpdateSoftSoundPlayers)();
    int (*Update3DPlayingSoundList)(); // the play-end check list
    int (*UpdatePlayingSoundList)();
    int (*DeletePlayEndedSounds)();
    int (*UpdateMusicHandles)();
    int (*ReopenSoundDevice)();
    int (*OnMidiPlayEnd)();
};

struct MovieServices {
    int (*InitMovieSystem)();
    int (*TerminateMovieSystem)();
    int (*PauseAllMovies)();
    int (*ResumeAllMovies)();
};

struct ModelServices {
    int (*InitializeModelSystem)();
    int (*TerminateModelSystem)();
    int (*InitializeDuze2D)();
    int (*TerminateDuze2D)();
};

// Pieces of the runtime base and the file area that are not in place yet:
// the archive layer, the on-screen log and the network handles.
struct BaseServices {
    int (*InitArchiveLayer)();
    int (*TermArchiveLayer)();
    int (*StartOnScreenLog)();
    int (*EndOnScreenLog)();
    int (*ProcessNetworkUpkeep)();
    int (*TerminateNetwork)();
    MessageResult (*HandleSocketMessage)(WindowParam wParam, MessageParam lParam);
};

struct InputServices {
    int (*InitializeInput)();
    int (*TerminateInput)();
    int (*ReacquireInputDevices)();
    // The input layer's own step after every activation change.
    int (*OnActivationChange)(int active);
    int (*UpdateKeyboardState)(int flag);
    int (*SetupJoypadsAgain)();
    int (*UpdatePadVibrationTimers)();
    int (*HandleTouchInput)(int pointCount);
    // Text input and the input method.
    int (*InitializeCharInputBuffer)();
    int (*TerminateImeUiElementSink)();
    int (*UpdateActiveKeyInput)();
    int (*DeleteAllKeyInputHandles)();
    MessageResult (*HandleImeMessage)(PlatformWindow *window, uint32_t message, WindowParam wParam,
                                      MessageParam lParam);
    int (*PutCharInput)(char16_t code);
    int (*IsCharInputBufferFull)();
    int (*IsImeComposing)();
    int (*IsImeUseFlag)();
    int (*IsImeCandidateShown)();
    int (*SetImeRestoreFlag)();
    // Associates (1) or detaches (0) the input method with the window.
    int (*EnableImeForWindow)(PlatformWindow *window, int enable);
};

extern GraphicsServices GraphicsLayer;
extern ImageServices ImageLayer;
extern SoundServices SoundLayer;
extern MovieServices MovieLayer;
extern ModelServices ModelLayer;
extern BaseServices BaseLayer;
extern InputServices InputLayer;

// Puts every table back to the answers of absent layers.
void ResetLayerServices();
