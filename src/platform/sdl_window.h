// Window, message queue, displays, cursor and clipboard over SDL2.
//
// A window belongs to a class that names its window procedure. SDL events are
// translated into the messages of window_messages.h and queued behind the
// messages the program posts itself; PeekPlatformMessage hands them out one at
// a time and DispatchPlatformMessage calls the window's procedure. Everything
// here runs on the thread that started the video subsystem, except
// PostPlatformMessage, which any thread may call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window_messages.h"

struct SDL_Renderer;
struct SDL_Window;

// Starts SDL's video subsystem (counted); 0, or -1 with PlatformVideoError.
int StartPlatformVideo();
// Ends one start; the last end quits the subsystem.
void EndPlatformVideo();
bool IsPlatformVideoStarted();
// Holds one start of the video subsystem while it lives, so that displays and
// the pointer can be read before anything else has started video.
class PlatformVideoScope {
public:
    PlatformVideoScope() : started_(StartPlatformVideo() == 0) {}
    ~PlatformVideoScope() {
        if (started_) {
            EndPlatformVideo();
        }
    }
    PlatformVideoScope(const PlatformVideoScope &) = delete;
    PlatformVideoScope &operator=(const PlatformVideoScope &) = delete;

private:
    bool started_;
};
// The last SDL error text.
const char *PlatformVideoError();
// True when windows are shown on a real desktop (not the offscreen or dummy driver).
bool IsPlatformDesktop();

// Classes: a name and the procedure of the windows made with it. -1 when the
// name is taken (register) or unknown (unregister).
int RegisterPlatformWindowClass(const char16_t *className, PlatformWindowProcedure procedure);
int UnregisterPlatformWindowClass(const char16_t *className);
// The first live window of the class, or null.
PlatformWindow *FindPlatformWindow(const char16_t *className);

struct PlatformWindowCreate {
    const char16_t *className = nullptr;
    const char16_t *title = nullptr;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    // The outer rectangle (frame included), in screen coordinates.
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    // OpenGL-capable where the driver has OpenGL; a window that is presented
    // only through SDL's processor renderer leaves it off and loads no OpenGL.
    bool openGl = true;
};

// Creates a hidden window; null on failure (the class is unknown or SDL fails).
PlatformWindow *CreatePlatformWindow(const PlatformWindowCreate &create);
// Sends WM_DESTROY to the window's procedure, then destroys it and drops its
// queued messages. -1 for a window that is not alive.
int DestroyPlatformWindow(PlatformWindow *window);
bool IsPlatformWindow(const PlatformWindow *window);

// Messages. Posting to a null window makes a thread message.
int PostPlatformMessage(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam);
void PostPlatformQuitMessage(int exitCode);
// Calls the window's procedure at once.
MessageResult SendPlatformMessage(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam);
// Takes the next message, translating pending SDL events first when nothing
// is queued; false when there is none.
bool PeekPlatformMessage(PlatformMessage *message);
// Takes the first posted message of one window off the queue, leaving the
// others in their order; false when the window has none waiting.
bool PeekPlatformWindowMessage(PlatformWindow *window, PlatformMessage *message);
// The dialog manager's part: a message of the dialog window goes to the
// dialog's window procedure (which moves the focus between its controls on
// Tab and gives them their keys) and counts as handled. False for any other
// message.
bool HandlePlatformDialogMessage(PlatformWindow *dialog, const PlatformMessage &message);
MessageResult DispatchPlatformMessage(const PlatformMessage &message);
// The default handling: WM_CLOSE destroys the window; everything else gives 0.
MessageResult DefaultPlatformWindowProc(PlatformWindow *window, uint32_t message, WindowParam wParam,
                                        MessageParam lParam);
// Number of messages waiting in the queue (SDL events not yet translated do not count).
int PlatformQueuedMessageCount();

// Window state and placement.
int SetPlatformWindowTitle(PlatformWindow *window, const char16_t *title);
std::u16string GetPlatformWindowTitle(const PlatformWindow *window);
// Restyles: caption or popup border, resizing frame, topmost.
int SetPlatformWindowStyle(PlatformWindow *window, uint32_t style, uint32_t exStyle);
uint32_t GetPlatformWindowStyle(const PlatformWindow *window);
uint32_t GetPlatformWindowExStyle(const PlatformWindow *window);

constexpr uint32_t kPlaceNoMove = 1;
constexpr uint32_t kPlaceNoSize = 2;
constexpr uint32_t kPlaceTopmost = 4;
constexpr uint32_t kPlaceNotTopmost = 8;
constexpr uint32_t kPlaceRaise = 16;
// Moves and sizes the outer rectangle (frame included).
int PlacePlatformWindow(PlatformWindow *window, int32_t left, int32_t top, int32_t width, int32_t height,
                        uint32_t flags);
// Outer rectangle in screen coordinates.
int GetPlatformWindowRect(const PlatformWindow *window, PlatformRect *rect);
// Client rectangle: (0, 0) to the client size.
int GetPlatformClientRect(const PlatformWindow *window, PlatformRect *rect);
// The client area's top-left corner in screen coordinates.
int GetPlatformClientOrigin(const PlatformWindow *window, int32_t *x, int32_t *y);
// Frame thicknesses a window of this style has (left, top, right, bottom);
// zero where the desktop draws no frame, or before a framed window was shown.
PlatformRect GetPlatformFrameSize(const PlatformWindow *window, uint32_t style);
int ShowPlatformWindow(PlatformWindow *window, int showCommand);
int SetPlatformWindowFullscreen(PlatformWindow *window, int fullscreen);
int RaisePlatformWindow(PlatformWindow *window);
bool IsPlatformWindowMinimised(const PlatformWindow *window);
bool IsPlatformWindowMaximised(const PlatformWindow *window);
bool HasPlatformWindowFocus(const PlatformWindow *window);
// Fills part of the client area with a colour and shows it.
int FillPlatformWindowRect(PlatformWindow *window, const PlatformRect &rect, uint8_t red, uint8_t green, uint8_t blue);
// SDL's id of the window; ids are never reused while the program runs.
uint32_t GetPlatformWindowId(const PlatformWindow *window);
// The SDL window behind a live window (OpenGL-capable when the driver has OpenGL), or null.
SDL_Window *GetPlatformSdlWindow(const PlatformWindow *window);
// The window's one 2D renderer, made on first use and destroyed with the
// window (with every texture made on it); null when SDL cannot make one. All
// drawing into a window goes through it. A window made without OpenGL gets
// SDL's processor renderer, so no OpenGL library is loaded for it.
SDL_Renderer *GetPlatformWindowRenderer(PlatformWindow *window);
// Renderers made from now on draw on the processor into the window's own
// surface, without OpenGL (where OpenGL itself rasterises on the processor,
// that path costs less); off again with false. Renderers already made stay.
void SetPlatformRendererWithoutOpenGl(bool on);

// Displays.
struct PlatformDisplayInfo {
    PlatformRect bounds;
    PlatformRect usableBounds; // without the desktop's panels
    float dpiX = 0;            // 0 when unknown
    float dpiY = 0;
    int32_t colourBits = 32; // a 24-bit desktop counts as 32 bits
    int32_t refreshRate = 0; // 0 when unknown
    std::u16string name;
};
int GetPlatformDisplayCount();
int GetPlatformDisplayInfo(int index, PlatformDisplayInfo *info);
// The display that holds most of the window; 0 when unknown.
int GetPlatformWindowDisplay(const PlatformWindow *window);
// The display that holds a point in screen coordinates; 0 when none does.
int GetPlatformDisplayAtPoint(int32_t x, int32_t y);

// Pointer. The visibility counter works as on Windows: the pointer shows
// while it is 0 or more. Returns the new count.
int ShowPlatformCursor(bool show);
int GetPlatformCursorPosition(int32_t *x, int32_t *y);
int SetPlatformCursorPosition(int32_t x, int32_t y);
// True when the pointer lies over the window's client area.
bool IsPlatformCursorInClient(const PlatformWindow *window);
// Keeps the pointer inside a rectangle of the client area while the window
// has the pointer; null (or an empty rectangle) releases it.
int SetPlatformCursorClip(PlatformWindow *window, const PlatformRect *clientRect);
// The rectangle in force; false when the pointer is free.
bool GetPlatformCursorClip(const PlatformWindow *window, PlatformRect *clientRect);

// Clipboard text in UTF-16. Get: 0, or -1 when there is no text.
int GetPlatformClipboardText(std::u16string *text);
int SetPlatformClipboardText(const char16_t *text);

int SetPlatformScreenSaverEnabled(bool enabled);

// The text being composed by the input method (SDL text editing), with its
// cursor; the window gets WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION and
// WM_IME_ENDCOMPOSITION as it changes.
void GetPlatformImeComposition(std::u16string *text, int *cursor);
// Text input on or off (the input method's wish); off drops the composition.
int SetPlatformTextInput(bool on);
// Cancels the composition by stopping and restarting text input.
int CancelPlatformComposition();
// Where the desktop's input method shows its candidates, in client pixels.
int SetPlatformTextInputRect(int32_t x, int32_t y, int32_t width, int32_t height);

// Touch points in client pixels; the window gets WM_TOUCH with their count.
struct PlatformTouchPoint {
    int64_t id = 0;
    int32_t x = 0;
    int32_t y = 0;
};
int GetPlatformTouchPoints(PlatformTouchPoint *points, int capacity);
