/*
 * Gives a Windows-style window and message layer on top of SDL video. Windows are made from class
 * names registered with a procedure, and each SDL event polled in PeekPlatformMessage is turned
 * into Windows messages in one mutex-guarded queue. Entries marked sent are handed to their
 * window's procedure while the queue is drained; posted entries go back to the caller, who passes
 * them to DispatchPlatformMessage. StartPlatformVideo must have run before windows are made, and
 * its calls are counted against EndPlatformVideo. Outer rectangles from callers are turned into
 * SDL's client position and size through the border thickness that FrameOf reads and lastFrame
 * remembers.
 */
#include "platform/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/display_loss.h"
#include "platform/sdl_input.h"

// One window: the SDL window, a renderer made on first need by GetPlatformWindowRenderer, the SDL
// id that events are matched by, and the class name and procedure copied from the class registry
// at creation.
struct PlatformWindow {
    SDL_Window *sdl = nullptr;
    SDL_Renderer *renderer = nullptr;
    // SDL's id for the window; WindowFromId matches events by this id.
    uint32_t id = 0;
    std::u16string className;
    PlatformWindowProcedure procedure = nullptr;
    // Windows style bits as last given; WS_CAPTION decides whether FrameOf reports a frame.
    uint32_t style = 0;
    uint32_t exStyle = 0;
    // Keeps at most one WM_PAINT queued per window; cleared when a WM_PAINT is dispatched.
    bool paintQueued = false;
    // Client position and size as last reported, to tell which edges a resize moved.
    int32_t lastX = 0, lastY = 0, lastWidth = 0, lastHeight = 0;
};

namespace {

constexpr uint32_t kCodePageUtf8 = 65001;

// StartPlatformVideo calls not yet matched by EndPlatformVideo; SDL's video subsystem is quit only
// when this returns to zero, and most calls below return -1 or nothing while it is zero.
int videoStarts = 0;
// Class name to procedure; each name can be registered once. A window copies the procedure at
// creation, so unregistering a class leaves existing windows working.
std::map<std::u16string, PlatformWindowProcedure> windowClasses;
// Every created window not yet destroyed, in creation order. IsPlatformWindow searches it so stale
// pointers are refused; its first entry takes key and touch events whose window id matches none.
std::vector<PlatformWindow *> liveWindows;

// A sent message goes to its window's procedure inside PeekPlatformMessage,
// as Windows delivers activation, size and close notifications; the others
// are handed to the caller.
struct QueuedMessage {
    PlatformMessage message;
    bool sent = false;
};

// Taken for each access to messageQueue.
std::mutex queueMutex;
// Sent and posted entries in arrival order; sent entries are delivered as the drain reaches them,
// so they keep their order relative to posted ones.
std::deque<QueuedMessage> messageQueue;

// Windows-style display counter: the cursor shows while it is zero or more. It starts at zero
// (shown) and goes back to zero when video ends.
int cursorCount = 0;
// Updated only from a non-zero border report, so a window that reports all-zero borders does not
// erase a known frame; CreatePlatformWindow uses it for windows that do not exist yet.
PlatformRect lastFrame; // the frame of the last framed window that reported one

// The IME composition being typed; empty means none is in progress. compositionCursor is SDL's
// start value for it.
std::u16string composition;
int compositionCursor = 0;
// Fingers currently down, keyed by SDL finger id with positions in client pixels; std::map keeps
// them ordered by id.
std::map<int64_t, PlatformTouchPoint> touchPoints;

// Measures with a null buffer, then converts into a string of that many bytes; null, empty or
// failed conversions give an empty string, which SDL calls receive as "".
std::string ToUtf8(const char16_t *text) {
    if (text == nullptr) {
        return {};
    }
    size_t length = std::char_traits<char16_t>::length(text);
    long bytes = Utf16ToCodePage(kCodePageUtf8, text, length, nullptr, 0);
    if (bytes <= 0) {
        return {};
    }
    std::string result(static_cast<size_t>(bytes), '\0');
    Utf16ToCodePage(kCodePageUtf8, text, length, result.data(), result.size());
    return result;
}

// Same two-pass conversion the other way; null, empty or unconvertible text gives an empty string.
std::u16string ToUtf16(const char *text) {
    if (text == nullptr || text[0] == '\0') {
        return {};
    }
    size_t length = std::strlen(text);
    long units = CodePageToUtf16(kCodePageUtf8, text, length, false, nullptr, 0);
    if (units <= 0) {
        return {};
    }
    std::u16string result(static_cast<size_t>(units), u'\0');
    CodePageToUtf16(kCodePageUtf8, text, length, false, result.data(), result.size());
    return result;
}

// Null for ids of no live window, such as events still queued in SDL for a window already
// destroyed.
PlatformWindow *WindowFromId(uint32_t id) {
    for (PlatformWindow *window : liveWindows) {
        if (window->id == id) {
            return window;
        }
    }
    return nullptr;
}

// A posted entry: PeekPlatformMessage returns it to the caller.
void Enqueue(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    std::lock_guard<std::mutex> lock(queueMutex);
    messageQueue.push_back({{window, message, wParam, lParam}, false});
}

// A sent entry: TakeQueued calls the window's procedure with it instead of returning it.
void EnqueueSent(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    std::lock_guard<std::mutex> lock(queueMutex);
    messageQueue.push_back({{window, message, wParam, lParam}, true});
}

// One sent copy per live window, used for program-wide notifications.
void SendToAll(uint32_t message, WindowParam wParam, MessageParam lParam) {
    for (PlatformWindow *window : liveWindows) {
        EnqueueSent(window, message, wParam, lParam);
    }
}

// Border thickness of a captioned window as left, top, right and bottom widths, not a position.
// For example borders 1, 30, 1, 1 give {1, 30, 1, 1} and update lastFrame; uncaptioned windows and
// failed queries give zeros.
PlatformRect FrameOf(const PlatformWindow *window) {
    PlatformRect frame;
    if (window == nullptr || (window->style & WS_CAPTION) == 0) {
        return frame;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) == 0) {
        frame = {left, top, right, bottom};
        if (left != 0 || top != 0 || right != 0 || bottom != 0) {
            lastFrame = frame;
        }
    }
    return frame;
}

// Windows' virtual key for an SDL key; 0 for keys the window procedure never looks at.
uint32_t VirtualKeyOf(SDL_Keycode key) {
    // SDL letter keycodes are lowercase ASCII, Windows virtual keys uppercase: SDLK_c gives 'A' +
    // 2 = 'C'.
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<uint32_t>('A' + (key - SDLK_a));
    }
    // Digit keycodes are ASCII '0' to '9' in SDL, the same values as Windows' digit virtual keys,
    // so they pass unchanged.
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<uint32_t>(key);
    }
    // F1 to F12 are consecutive in both sets: SDLK_F5 gives VK_F1 + 4.
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return VK_F1 + static_cast<uint32_t>(key - SDLK_F1);
    }
    switch (key) {
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    default:
        return 0;
    }
}

// The control character a key press types (Windows turns these into WM_CHAR;
// SDL's text input leaves them out). 0 when the key types none.
char16_t ControlCharOf(const SDL_Keysym &key) {
    const bool control = (key.mod & KMOD_CTRL) != 0;
    // Ctrl plus a letter types its position in the alphabet: Ctrl+C gives 3.
    if (control && key.sym >= SDLK_a && key.sym <= SDLK_z) {
        return static_cast<char16_t>(1 + (key.sym - SDLK_a));
    }
    switch (key.sym) {
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        // Ctrl+Enter types a line feed, plain Enter a carriage return.
        return control ? 10 : 13;
    case SDLK_ESCAPE:
        return 27;
    default:
        return 0;
    }
}

// SDL has no size-drag hook: the window procedure sees the new size as a
// WM_SIZING proposal, and the rectangle it returns is applied afterwards.
void SendSizing(PlatformWindow *window, int32_t width, int32_t height) {
    int32_t x = 0, y = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    // The left edge counts as moved only when both x and width changed. With lastX 100 and
    // lastWidth 640, dragging the left edge to x 90 gives width 650 and WMSZ_LEFT; dragging the
    // right edge keeps x and gives WMSZ_RIGHT.
    const bool leftMoved = x != window->lastX && width != window->lastWidth;
    const bool topMoved = y != window->lastY && height != window->lastHeight;
    const bool widthChanged = width != window->lastWidth;
    const bool heightChanged = height != window->lastHeight;
    // Stays bottom-right when both sizes changed with neither left nor top moving, and when
    // nothing changed.
    uint32_t edge = WMSZ_BOTTOMRIGHT;
    if (widthChanged && !heightChanged) {
        edge = leftMoved ? WMSZ_LEFT : WMSZ_RIGHT;
    } else if (heightChanged && !widthChanged) {
        edge = topMoved ? WMSZ_TOP : WMSZ_BOTTOM;
    } else if (leftMoved) {
        edge = topMoved ? WMSZ_TOPLEFT : WMSZ_BOTTOMLEFT;
    } else if (topMoved) {
        edge = WMSZ_TOPRIGHT;
    }
    const PlatformRect frame = FrameOf(window);
    // The outer rectangle: x 100, y 50, size 640 by 480 and frame {1, 30, 1, 1} give {99, 20, 741,
    // 531}.
    PlatformRect proposal{x - frame.left, y - frame.top, x + width + frame.right, y + height + frame.bottom};
    // The procedure may destroy the window; the id is kept so the pointer is checked before it is
    // touched again.
    const uint32_t id = window->id;
    window->procedure(window, WM_SIZING, edge, reinterpret_cast<MessageParam>(&proposal));
    if (WindowFromId(id) != window) {
        return;
    }
    // Back to client terms: an unchanged proposal gives width 741 - 99 - 1 - 1 = 640, the size SDL
    // reported, so SDL is left alone; sizes never drop below 1.
    const int32_t newX = proposal.left + frame.left;
    const int32_t newY = proposal.top + frame.top;
    const int32_t newWidth = std::max(1, RectWidth(proposal) - frame.left - frame.right);
    const int32_t newHeight = std::max(1, RectHeight(proposal) - frame.top - frame.bottom);
    if (newWidth != width || newHeight != height) {
        SDL_SetWindowSize(window->sdl, newWidth, newHeight);
    }
    if (newX != x || newY != y) {
        SDL_SetWindowPosition(window->sdl, newX, newY);
    }
}

// Minimised is checked first, so a minimised maximised window reports SIZE_MINIMIZED.
uint32_t SizeKind(const PlatformWindow *window) {
    const uint32_t flags = SDL_GetWindowFlags(window->sdl);
    if ((flags & SDL_WINDOW_MINIMIZED) != 0) {
        return SIZE_MINIMIZED;
    }
    return (flags & SDL_WINDOW_MAXIMIZED) != 0 ? SIZE_MAXIMIZED : SIZE_RESTORED;
}

// Size, move, focus and close notifications are queued as sent, so procedures get them while the
// caller drains messages; only WM_PAINT is posted.
void TranslateWindowEvent(const SDL_WindowEvent &event) {
    PlatformWindow *window = WindowFromId(event.windowID);
    if (window == nullptr) {
        return;
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
        // Exposes coalesce: more exposes before the WM_PAINT is dispatched add nothing.
        if (!window->paintQueued) {
            window->paintQueued = true;
            Enqueue(window, WM_PAINT, 0, 0);
        }
        break;
    case SDL_WINDOWEVENT_MOVED:
        // Kept for SendSizing, which compares a new position against these.
        window->lastX = event.data1;
        window->lastY = event.data2;
        EnqueueSent(window, WM_MOVE, 0, PackWords(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_RESIZED:
        // lastWidth and lastHeight change only on SIZE_CHANGED, so SendSizing compares the new
        // size against the size before it.
        SendSizing(window, event.data1, event.data2);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        window->lastWidth = event.data1;
        window->lastHeight = event.data2;
        EnqueueSent(window, WM_SIZE, SizeKind(window), PackWords(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        EnqueueSent(window, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: {
        int32_t width = 0, height = 0;
        SDL_GetWindowSize(window->sdl, &width, &height);
        EnqueueSent(window, WM_SIZE, SizeKind(window), PackWords(width, height));
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED: {
        // Set in the high half of WM_ACTIVATE's wParam, as Windows marks activation of a minimised
        // window.
        const uint32_t minimised = SizeKind(window) == SIZE_MINIMIZED ? 1u : 0u;
        // Gaining focus delivers WM_ACTIVATEAPP then WM_ACTIVATE; losing focus delivers them in
        // the reverse order.
        EnqueueSent(window, WM_ACTIVATEAPP, 1, 0);
        EnqueueSent(window, WM_ACTIVATE, WA_ACTIVE | (minimised << 16), 0);
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_LOST:
        EnqueueSent(window, WM_ACTIVATE, WA_INACTIVE, 0);
        EnqueueSent(window, WM_ACTIVATEAPP, 0, 0);
        break;
    case SDL_WINDOWEVENT_ENTER:
        // Lets the procedure set its cursor when the pointer enters the window.
        EnqueueSent(window, WM_SETCURSOR, 0, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        EnqueueSent(window, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

// Keys from a window id matching none go to the first live window, and are dropped only when no
// window exists.
void TranslateKey(const SDL_KeyboardEvent &event) {
    PlatformWindow *window = WindowFromId(event.windowID);
    if (window == nullptr) {
        if (liveWindows.empty()) {
            return;
        }
        window = liveWindows.front();
    }
    const uint32_t key = VirtualKeyOf(event.keysym.sym);
    // Alt without Ctrl makes system key messages; with Ctrl held the key is sent as an ordinary
    // key.
    const bool alt = (event.keysym.mod & KMOD_ALT) != 0 && (event.keysym.mod & KMOD_CTRL) == 0;
    // SDL's scan code in the upper half of lParam, next to where key messages carry it.
    const MessageParam scan = static_cast<MessageParam>(event.keysym.scancode) << 16;
    if (event.type == SDL_KEYUP) {
        Enqueue(window, alt ? WM_SYSKEYUP : WM_KEYUP, key, scan);
        return;
    }
    Enqueue(window, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, scan);
    if (alt) {
        // Printable ASCII only, 0x20 to 0x7E; the keycode is sent as it is, so Alt+F gives 'f'.
        if (event.keysym.sym >= SDLK_SPACE && event.keysym.sym < 0x7F) {
            Enqueue(window, WM_SYSCHAR, static_cast<WindowParam>(event.keysym.sym), scan);
        }
        return;
    }
    // Without Alt only control characters are sent from here; printable text comes through
    // SDL_TEXTINPUT instead.
    if (char16_t control = ControlCharOf(event.keysym)) {
        Enqueue(window, WM_CHAR, control, scan);
    }
}

// One WM_CHAR per UTF-16 unit, so a character outside the basic plane arrives as two messages;
// lParam 1 is a repeat count of one.
void TranslateText(const SDL_TextInputEvent &event) {
    PlatformWindow *window = WindowFromId(event.windowID);
    if (window == nullptr) {
        return;
    }
    // A committed text ends the composition it came from.
    if (!composition.empty()) {
        composition.clear();
        compositionCursor = 0;
        Enqueue(window, WM_IME_ENDCOMPOSITION, 0, 0);
    }
    for (char16_t unit : ToUtf16(event.text)) {
        Enqueue(window, WM_CHAR, unit, 1);
    }
}

// Empty text ends a composition, the first non-empty text starts one, and every non-empty text
// sends WM_IME_COMPOSITION; GetPlatformImeComposition reads the stored text and cursor.
void TranslateEditing(uint32_t windowId, const char *utf8, int32_t start) {
    PlatformWindow *window = WindowFromId(windowId);
    if (window == nullptr) {
        return;
    }
    // SDL may pass null text; it is treated as empty, which ends any composition.
    std::u16string text = ToUtf16(utf8 != nullptr ? utf8 : "");
    const bool wasComposing = !composition.empty();
    composition = text;
    compositionCursor = start;
    if (text.empty()) {
        if (wasComposing) {
            Enqueue(window, WM_IME_ENDCOMPOSITION, 0, 0);
        }
        return;
    }
    if (!wasComposing) {
        Enqueue(window, WM_IME_STARTCOMPOSITION, 0, 0);
    }
    // GCS_COMPSTR | GCS_CURSORPOS: the composition and its cursor changed.
    Enqueue(window, WM_IME_COMPOSITION, 0, 0x88);
}

// Coordinates are SDL's window-relative values; no key-state flags are sent in wParam.
void TranslateMouse(const SDL_Event &event) {
    PlatformWindow *window = nullptr;
    if (event.type == SDL_MOUSEMOTION) {
        window = WindowFromId(event.motion.windowID);
        if (window != nullptr) {
            Enqueue(window, WM_MOUSEMOVE, 0, PackWords(event.motion.x, event.motion.y));
        }
        return;
    }
    if (event.type == SDL_MOUSEWHEEL) {
        window = WindowFromId(event.wheel.windowID);
        if (window == nullptr) {
            return;
        }
        const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        // 120 units per notch, Windows' wheel step: preciseY 0.5 gives 60 and a flipped wheel
        // gives -60. Movements rounding to zero send nothing.
        const int32_t vertical = static_cast<int32_t>(std::lround(event.wheel.preciseY * flip * 120.0f));
        const int32_t horizontal = static_cast<int32_t>(std::lround(event.wheel.preciseX * flip * 120.0f));
        if (vertical != 0) {
            Enqueue(window, WM_MOUSEWHEEL, static_cast<WindowParam>(PackWords(0, vertical)), 0);
        }
        if (horizontal != 0) {
            Enqueue(window, WM_MOUSEHWHEEL, static_cast<WindowParam>(PackWords(0, horizontal)), 0);
        }
        return;
    }
    window = WindowFromId(event.button.windowID);
    if (window == nullptr) {
        return;
    }
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    uint32_t message = 0;
    switch (event.button.button) {
    case SDL_BUTTON_LEFT:
        message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        break;
    case SDL_BUTTON_RIGHT:
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        break;
    case SDL_BUTTON_MIDDLE:
        message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        break;
    // Buttons other than left, right and middle send no message.
    default:
        return;
    }
    Enqueue(window, message, 0, PackWords(event.button.x, event.button.y));
}

// SDL reports finger positions from 0 to 1; they are scaled to the client size, so x 0.5 in an
// 800-wide window gives 400.
void TranslateTouch(const SDL_TouchFingerEvent &event) {
    PlatformWindow *window = WindowFromId(event.windowID);
    if (window == nullptr) {
        if (liveWindows.empty()) {
            return;
        }
        window = liveWindows.front();
    }
    if (event.type == SDL_FINGERUP) {
        touchPoints.erase(event.fingerId);
    } else {
        int32_t width = 0, height = 0;
        SDL_GetWindowSize(window->sdl, &width, &height);
        touchPoints[event.fingerId] = {event.fingerId, static_cast<int32_t>(event.x * static_cast<float>(width)),
                                       static_cast<int32_t>(event.y * static_cast<float>(height))};
    }
    // wParam is the number of fingers still down after this event, so lifting the last one sends
    // 0; positions are read with GetPlatformTouchPoints.
    Enqueue(window, WM_TOUCH, touchPoints.size(), 0);
}

void TranslateEvent(const SDL_Event &event) {
    // Every SDL event is passed to TrackInputEvent before it is translated, including events
    // translated to nothing.
    TrackInputEvent(event);
    switch (event.type) {
    case SDL_QUIT:
        // A signal to end the program (SDL turns SIGINT and SIGTERM into this).
        SendToAll(WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(event.key);
        break;
    case SDL_TEXTINPUT:
        TranslateText(event.text);
        break;
    case SDL_TEXTEDITING:
        TranslateEditing(event.edit.windowID, event.edit.text, event.edit.start);
        break;
    case SDL_TEXTEDITING_EXT:
        // Long compositions come with their text allocated by SDL.
        TranslateEditing(event.editExt.windowID, event.editExt.text, event.editExt.start);
        // Freed after translation, since ToUtf16 has already copied the text.
        SDL_free(event.editExt.text);
        break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        TranslateMouse(event);
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        TranslateTouch(event.tfinger);
        break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        // Any joystick or controller plug change becomes one DBT_DEVNODES_CHANGED to every window.
        SendToAll(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
        break;
    case SDL_DISPLAYEVENT: {
        SDL_Rect bounds{};
        // Display 0's bounds are sent whichever display changed, with 32 in the bits-per-pixel
        // place of wParam.
        SDL_GetDisplayBounds(0, &bounds);
        SendToAll(WM_DISPLAYCHANGE, 32, PackWords(bounds.w, bounds.h));
        break;
    }
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
        // The window accepts no drops.
        SDL_free(event.drop.file);
        break;
    default:
        break;
    }
}

// The lock is held only for the pop, so procedures called from TakeQueued can post messages
// without waiting on a lock their own thread holds.
bool PopQueued(QueuedMessage *entry) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (messageQueue.empty()) {
        return false;
    }
    *entry = messageQueue.front();
    messageQueue.pop_front();
    return true;
}

// Delivers sent messages; true when a message for the caller was taken.
bool TakeQueued(PlatformMessage *message) {
    QueuedMessage entry;
    while (PopQueued(&entry)) {
        if (!entry.sent) {
            *message = entry.message;
            return true;
        }
        // A procedure run earlier in the drain may have destroyed this window; entries for dead
        // windows and sent entries with no window are dropped.
        if (IsPlatformWindow(entry.message.window)) {
            entry.message.window->procedure(entry.message.window, entry.message.message, entry.message.wParam,
                                            entry.message.lParam);
        }
    }
    return false;
}

} // namespace

// Nested starts only count; the hints are set before the first init so SDL reads them.
int StartPlatformVideo() {
    if (videoStarts > 0) {
        ++videoStarts;
        return 0;
    }
    // Closing the window is the program's decision, not SDL's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Long compositions then arrive as SDL_TEXTEDITING_EXT, which TranslateEvent handles.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return -1;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    // Display-loss watching is started only under the x11 driver.
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
        WatchPlatformDisplay();
    }
    videoStarts = 1;
    return 0;
}

// An end without a matching start is ignored; the last end quits SDL video and clears cursor,
// composition, touch and input-tracking state.
void EndPlatformVideo() {
    if (videoStarts == 0) {
        return;
    }
    if (--videoStarts == 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        cursorCount = 0;
        composition.clear();
        touchPoints.clear();
        ResetPlatformInputTracking();
    }
}

bool IsPlatformVideoStarted() {
    return videoStarts > 0;
}

const char *PlatformVideoError() {
    return SDL_GetError();
}

// Before video starts, the SDL_VIDEODRIVER variable decides; no driver name counts as a desktop,
// and only offscreen and dummy do not.
bool IsPlatformDesktop() {
    const char *driver = videoStarts > 0 ? SDL_GetCurrentVideoDriver() : std::getenv("SDL_VIDEODRIVER");
    return driver == nullptr || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0);
}

// A name already registered, or a null name or procedure, gives -1.
int RegisterPlatformWindowClass(const char16_t *className, PlatformWindowProcedure procedure) {
    if (className == nullptr || procedure == nullptr || windowClasses.count(className) != 0) {
        return -1;
    }
    windowClasses[className] = procedure;
    return 0;
}

int UnregisterPlatformWindowClass(const char16_t *className) {
    if (className == nullptr) {
        return -1;
    }
    return windowClasses.erase(className) != 0 ? 0 : -1;
}

PlatformWindow *FindPlatformWindow(const char16_t *className) {
    if (className == nullptr) {
        return nullptr;
    }
    for (PlatformWindow *window : liveWindows) {
        if (window->className == className) {
            return window;
        }
    }
    return nullptr;
}

// The window starts hidden. create gives the outer rectangle; the border size comes from
// lastFrame, since this window's borders are unknown until it exists. With lastFrame {1, 30, 1,
// 1}, 800 by 600 at 10, 10 gives a 798 by 569 client at 11, 40.
PlatformWindow *CreatePlatformWindow(const PlatformWindowCreate &create) {
    if (videoStarts == 0 || create.className == nullptr) {
        return nullptr;
    }
    auto found = windowClasses.find(create.className);
    if (found == windowClasses.end()) {
        return nullptr;
    }
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if ((create.style & WS_CAPTION) == 0) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    if ((create.style & WS_THICKFRAME) != 0) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if ((create.exStyle & WS_EX_TOOLWINDOW) != 0) {
        flags |= SDL_WINDOW_UTILITY;
    }
    if ((create.exStyle & WS_EX_TOPMOST) != 0) {
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    }
    auto *window = new PlatformWindow;
    window->className = create.className;
    window->procedure = found->second;
    window->style = create.style;
    window->exStyle = create.exStyle;
    const PlatformRect frame = (create.style & WS_CAPTION) != 0 ? lastFrame : PlatformRect{};
    const int32_t width = std::max(1, create.width - frame.left - frame.right);
    const int32_t height = std::max(1, create.height - frame.top - frame.bottom);
    const std::string title = ToUtf8(create.title);
    // OpenGL-capable where the driver has OpenGL, so the GPU core can draw into it.
    if (create.openGl) {
        window->sdl = SDL_CreateWindow(title.c_str(), create.left + frame.left, create.top + frame.top, width, height,
                                       flags | SDL_WINDOW_OPENGL);
    }
    // Without OpenGL when none was asked for or the OpenGL window could not be made.
    if (window->sdl == nullptr) {
        window->sdl =
            SDL_CreateWindow(title.c_str(), create.left + frame.left, create.top + frame.top, width, height, flags);
    }
    if (window->sdl == nullptr) {
        delete window;
        return nullptr;
    }
    // Position and size are read now so the first resize has real values to compare against.
    window->id = SDL_GetWindowID(window->sdl);
    SDL_GetWindowPosition(window->sdl, &window->lastX, &window->lastY);
    SDL_GetWindowSize(window->sdl, &window->lastWidth, &window->lastHeight);
    liveWindows.push_back(window);
    return window;
}

// WM_DESTROY reaches the procedure while the window is still live. Queued entries for it are
// removed so no stale pointer is dispatched later, and the renderer goes before the window.
int DestroyPlatformWindow(PlatformWindow *window) {
    if (!IsPlatformWindow(window)) {
        return -1;
    }
    window->procedure(window, WM_DESTROY, 0, 0);
    if (!IsPlatformWindow(window)) {
        return 0; // the procedure destroyed it itself
    }
    liveWindows.erase(std::find(liveWindows.begin(), liveWindows.end(), window));
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        std::erase_if(messageQueue, [window](const QueuedMessage &m) { return m.message.window == window; });
    }
    if (window->renderer != nullptr) {
        SDL_DestroyRenderer(window->renderer);
    }
    SDL_DestroyWindow(window->sdl);
    delete window;
    return 0;
}

bool IsPlatformWindow(const PlatformWindow *window) {
    return window != nullptr && std::find(liveWindows.begin(), liveWindows.end(), window) != liveWindows.end();
}

// Any pointer is accepted, null included; validity is checked only at dispatch. Always returns 0.
int PostPlatformMessage(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    Enqueue(window, message, wParam, lParam);
    return 0;
}

// Posted with no window, so the caller sees WM_QUIT and DispatchPlatformMessage does nothing with
// it.
void PostPlatformQuitMessage(int exitCode) {
    Enqueue(nullptr, WM_QUIT, static_cast<WindowParam>(exitCode), 0);
}

// Calls the procedure directly, bypassing the queue; 0 for a window that is not live.
MessageResult SendPlatformMessage(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    if (!IsPlatformWindow(window)) {
        return 0;
    }
    return window->procedure(window, message, wParam, lParam);
}

// Drains queued entries first, then polls SDL one event at a time and returns as soon as a posted
// message appears, leaving later SDL events for the next call. Sent messages are delivered along
// the way; false when nothing is left for the caller.
bool PeekPlatformMessage(PlatformMessage *message) {
    if (TakeQueued(message)) {
        return true;
    }
    // A lost display has no events to give, and reading them would ask it.
    if (videoStarts == 0 || IsPlatformDisplayLost()) {
        return false;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        TranslateEvent(event);
        if (TakeQueued(message)) {
            return true;
        }
    }
    return false;
}

// Searches queued entries only, without polling SDL; sent entries are skipped and left in place.
bool PeekPlatformWindowMessage(PlatformWindow *window, PlatformMessage *message) {
    if (window == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(queueMutex);
    for (auto entry = messageQueue.begin(); entry != messageQueue.end(); ++entry) {
        if (!entry->sent && entry->message.window == window) {
            *message = entry->message;
            messageQueue.erase(entry);
            return true;
        }
    }
    return false;
}

// Only messages addressed to the dialog itself are dispatched and reported as handled.
bool HandlePlatformDialogMessage(PlatformWindow *dialog, const PlatformMessage &message) {
    if (!IsPlatformWindow(dialog) || message.window != dialog) {
        return false;
    }
    DispatchPlatformMessage(message);
    return true;
}

// paintQueued is cleared before the procedure runs, so an expose during painting queues a new
// WM_PAINT.
MessageResult DispatchPlatformMessage(const PlatformMessage &message) {
    PlatformWindow *window = message.window;
    if (!IsPlatformWindow(window)) {
        return 0;
    }
    if (message.message == WM_PAINT) {
        window->paintQueued = false;
    }
    return window->procedure(window, message.message, message.wParam, message.lParam);
}

// Only WM_CLOSE is acted on, by destroying the window; every other message gives 0.
MessageResult DefaultPlatformWindowProc(PlatformWindow *window, uint32_t message, WindowParam, MessageParam) {
    if (message == WM_CLOSE) {
        DestroyPlatformWindow(window);
    }
    return 0;
}

// Counts sent entries not yet delivered as well as posted ones.
int PlatformQueuedMessageCount() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return static_cast<int>(messageQueue.size());
}

int SetPlatformWindowTitle(PlatformWindow *window, const char16_t *title) {
    if (!IsPlatformWindow(window)) {
        return -1;
    }
    SDL_SetWindowTitle(window->sdl, ToUtf8(title).c_str());
    return 0;
}

std::u16string GetPlatformWindowTitle(const PlatformWindow *window) {
    if (!IsPlatformWindow(window)) {
        return {};
    }
    return ToUtf16(SDL_GetWindowTitle(window->sdl));
}

// The SDL window follows the new bits, but clearing WS_VISIBLE leaves a shown window shown.
int SetPlatformWindowStyle(PlatformWindow *window, uint32_t style, uint32_t exStyle) {
    if (!IsPlatformWindow(window)) {
        return -1;
    }
    window->style = style;
    window->exStyle = exStyle;
    SDL_SetWindowBordered(window->sdl, (style & WS_CAPTION) != 0 ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window->sdl, (style & WS_THICKFRAME) != 0 ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(window->sdl, (exStyle & WS_EX_TOPMOST) != 0 ? SDL_TRUE : SDL_FALSE);
    if ((style & WS_VISIBLE) != 0) {
        SDL_ShowWindow(window->sdl);
    }
    return 0;
}

uint32_t GetPlatformWindowStyle(const PlatformWindow *window) {
    return IsPlatformWindow(window) ? window->style : 0;
}

uint32_t GetPlatformWindowExStyle(const PlatformWindow *window) {
    return IsPlatformWindow(window) ? window->exStyle : 0;
}

// Takes an outer rectangle like CreatePlatformWindow, turned into client terms with this window's
// current frame; SDL calls are skipped when size or position already match.
int PlacePlatformWindow(PlatformWindow *window, int32_t left, int32_t top, int32_t width, int32_t height,
                        uint32_t flags) {
    if (!IsPlatformWindow(window)) {
        return -1;
    }
    const PlatformRect frame = FrameOf(window);
    if ((flags & kPlaceNoSize) == 0) {
        const int32_t clientWidth = std::max(1, width - frame.left - frame.right);
        const int32_t clientHeight = std::max(1, height - frame.top - frame.bottom);
        int32_t currentWidth = 0, currentHeight = 0;
        SDL_GetWindowSize(window->sdl, &currentWidth, &currentHeight);
        if (clientWidth != currentWidth || clientHeight != currentHeight) {
            SDL_SetWindowSize(window->sdl, clientWidth, clientHeight);
        }
    }
    if ((flags & kPlaceNoMove) == 0) {
        int32_t x = 0, y = 0;
        SDL_GetWindowPosition(window->sdl, &x, &y);
        if (x != left + frame.left || y != top + frame.top) {
            SDL_SetWindowPosition(window->sdl, left + frame.left, top + frame.top);
        }
    }
    if ((flags & kPlaceTopmost) != 0) {
        window->exStyle |= WS_EX_TOPMOST;
        SDL_SetWindowAlwaysOnTop(window->sdl, SDL_TRUE);
    } else if ((flags & kPlaceNotTopmost) != 0) {
        window->exStyle &= ~WS_EX_TOPMOST;
        SDL_SetWindowAlwaysOnTop(window->sdl, SDL_FALSE);
    }
    // Raising applies only to a shown window.
    if ((flags & kPlaceRaise) != 0 && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0) {
        SDL_RaiseWindow(window->sdl);
    }
    return 0;
}

// The outer rectangle: client position 100, 50, size 640 by 480 and frame {1, 30, 1, 1} give {99,
// 20, 741, 531}.
int GetPlatformWindowRect(const PlatformWindow *window, PlatformRect *rect) {
    if (!IsPlatformWindow(window) || rect == nullptr) {
        return -1;
    }
    int32_t x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &width, &height);
    const PlatformRect frame = FrameOf(window);
    *rect = {x - frame.left, y - frame.top, x + width + frame.right, y + height + frame.bottom};
    return 0;
}

// Always starts at 0, 0 with the client size.
int GetPlatformClientRect(const PlatformWindow *window, PlatformRect *rect) {
    if (!IsPlatformWindow(window) || rect == nullptr) {
        return -1;
    }
    int32_t width = 0, height = 0;
    SDL_GetWindowSize(window->sdl, &width, &height);
    *rect = {0, 0, width, height};
    return 0;
}

int GetPlatformClientOrigin(const PlatformWindow *window, int32_t *x, int32_t *y) {
    if (!IsPlatformWindow(window)) {
        return -1;
    }
    SDL_GetWindowPosition(window->sdl, x, y);
    return 0;
}

// The style argument decides whether there is a frame; the window's own borders refresh lastFrame
// when it is captioned, else the last frame any captioned window reported is returned.
PlatformRect GetPlatformFrameSize(const PlatformWindow *window, uint32_t style) {
    if ((style & WS_CAPTION) == 0) {
        return {};
    }
    if (IsPlatformWindow(window) && (window->style & WS_CAPTION) != 0) {
        FrameOf(window);
    }
    return lastFrame;
}

// Unknown commands just show the window; SW_MINIMIZE does not show a hidden window first.
int ShowPlatformWindow(PlatformWindow *window, int showCommand) {
    if (!IsPlatformWindow(window)) {
        return -1;
    }
    switch (showCommand) {
    case SW_HIDE:
        SDL_HideWindow(window->sdl);
        break;
    case SW_MAXIMIZE:
        SDL_ShowWindow(window->sdl);
        SDL_MaximizeWindow(window->sdl);
        break;
    case SW_MINIMIZE:
        SDL_MinimizeWindow(window->sdl);
        break;
    case SW_RESTORE:
        SDL_ShowWindow(window->sdl);
        SDL_RestoreWindow(window->sdl);
        break;
    default:
        SDL_ShowWindow(window->sdl);
        break;
    }
    return 0;
}

// Fullscreen at the desktop's resolution rather than a changed display mode.
int SetPlatformWindowFullscreen(PlatformWindow *window, int fullscreen) {
    if (!IsPlatformWindow(window)) {
        return -1;
    }
    return SDL_SetWindowFullscreen(window->sdl, fullscreen != 0 ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0 ? 0 : -1;
}

int RaisePlatformWindow(PlatformWindow *window) {
    if (!IsPlatformWindow(window)) {
        return -1;
    }
    SDL_RaiseWindow(window->sdl);
    return 0;
}

bool IsPlatformWindowMinimised(const PlatformWindow *window) {
    return IsPlatformWindow(window) && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) != 0;
}

bool IsPlatformWindowMaximised(const PlatformWindow *window) {
    return IsPlatformWindow(window) && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MAXIMIZED) != 0;
}

bool HasPlatformWindowFocus(const PlatformWindow *window) {
    return IsPlatformWindow(window) && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Creates the renderer if needed, fills in window coordinates and presents at once.
int FillPlatformWindowRect(PlatformWindow *window, const PlatformRect &rect, uint8_t red, uint8_t green, uint8_t blue) {
    SDL_Renderer *renderer = GetPlatformWindowRenderer(window);
    if (renderer == nullptr) {
        return -1;
    }
    const SDL_Rect area{rect.left, rect.top, RectWidth(rect), RectHeight(rect)};
    if (SDL_SetRenderDrawColor(renderer, red, green, blue, 255) != 0 || SDL_RenderFillRect(renderer, &area) != 0) {
        return -1;
    }
    SDL_RenderPresent(renderer);
    return 0;
}

SDL_Window *GetPlatformSdlWindow(const PlatformWindow *window) {
    return IsPlatformWindow(window) ? window->sdl : nullptr;
}

uint32_t GetPlatformWindowId(const PlatformWindow *window) {
    return IsPlatformWindow(window) ? window->id : 0;
}

namespace {
// Read only when a window's first renderer is made, so changing it later leaves existing renderers
// as they are.
bool rendererWithoutOpenGl = false;
} // namespace

void SetPlatformRendererWithoutOpenGl(bool on) {
    rendererWithoutOpenGl = on;
}

SDL_Renderer *GetPlatformWindowRenderer(PlatformWindow *window) {
    if (!IsPlatformWindow(window)) {
        return nullptr;
    }
    // A window made without OpenGL keeps without it: SDL's accelerated
    // renderers would remake it as an OpenGL window and load the OpenGL stack.
    const bool openGlWindow = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_OPENGL) != 0;
    if (window->renderer == nullptr && (rendererWithoutOpenGl || !openGlWindow)) {
        // SDL's processor renderer over the window's own framebuffer, which
        // must then not be an OpenGL texture itself.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        window->renderer = SDL_CreateRenderer(window->sdl, -1, SDL_RENDERER_SOFTWARE);
    }
    if (window->renderer == nullptr) {
        // The window surface and a renderer exclude each other; the renderer
        // is the one way into the window, accelerated when SDL has a driver.
        window->renderer = SDL_CreateRenderer(window->sdl, -1, 0);
        if (window->renderer == nullptr) {
            window->renderer = SDL_CreateRenderer(window->sdl, -1, SDL_RENDERER_SOFTWARE);
        }
    }
    return window->renderer;
}

int GetPlatformDisplayCount() {
    const int count = SDL_GetNumVideoDisplays();
    return count > 0 ? count : 0;
}

// Usable bounds fall back to the full bounds, DPI is 0 when SDL cannot tell, 24-bit desktop modes
// are reported as 32, and the name is cut to 127 units.
int GetPlatformDisplayInfo(int index, PlatformDisplayInfo *info) {
    if (info == nullptr || index < 0 || index >= GetPlatformDisplayCount()) {
        return -1;
    }
    *info = {};
    SDL_Rect bounds{}, usable{};
    SDL_GetDisplayBounds(index, &bounds);
    if (SDL_GetDisplayUsableBounds(index, &usable) != 0) {
        usable = bounds;
    }
    info->bounds = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    info->usableBounds = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    float diagonal = 0;
    if (SDL_GetDisplayDPI(index, &diagonal, &info->dpiX, &info->dpiY) != 0) {
        info->dpiX = 0;
        info->dpiY = 0;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(index, &mode) == 0) {
        const int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
        info->colourBits = bits == 24 ? 32 : bits;
        info->refreshRate = mode.refresh_rate;
    }
    info->name = ToUtf16(SDL_GetDisplayName(index));
    if (info->name.size() > 127) {
        info->name.resize(127);
    }
    return 0;
}

// Display 0 for unknown windows and when SDL cannot tell.
int GetPlatformWindowDisplay(const PlatformWindow *window) {
    if (!IsPlatformWindow(window)) {
        return 0;
    }
    const int index = SDL_GetWindowDisplayIndex(window->sdl);
    return index >= 0 ? index : 0;
}

// The first display containing the point; a point on no display gives 0.
int GetPlatformDisplayAtPoint(int32_t x, int32_t y) {
    for (int index = 0; index < GetPlatformDisplayCount(); ++index) {
        SDL_Rect bounds{};
        SDL_Point point{x, y};
        if (SDL_GetDisplayBounds(index, &bounds) == 0 && SDL_PointInRect(&point, &bounds)) {
            return index;
        }
    }
    return 0;
}

// Counts like Windows' ShowCursor: hiding twice gives -2 and one show gives -1, still hidden.
// Before video starts only the count changes.
int ShowPlatformCursor(bool show) {
    cursorCount += show ? 1 : -1;
    if (videoStarts > 0) {
        SDL_ShowCursor(cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }
    return cursorCount;
}

// Screen coordinates on a desktop; otherwise the position tracked from events, or 0, 0 when none
// was tracked.
int GetPlatformCursorPosition(int32_t *x, int32_t *y) {
    if (videoStarts == 0) {
        return -1;
    }
    // Without a desktop there is no pointer but the one the events report.
    if (!IsPlatformDesktop()) {
        if (!GetTrackedCursorPosition(x, y)) {
            *x = 0;
            *y = 0;
        }
        return 0;
    }
    SDL_GetGlobalMouseState(x, y);
    return 0;
}

int SetPlatformCursorPosition(int32_t x, int32_t y) {
    if (videoStarts == 0) {
        return -1;
    }
    if (!IsPlatformDesktop()) {
        SetTrackedCursorPosition(x, y);
        return 0;
    }
    return SDL_WarpMouseGlobal(x, y) == 0 ? 0 : -1;
}

// The rectangle is in client coordinates; null removes the confinement.
int SetPlatformCursorClip(PlatformWindow *window, const PlatformRect *clientRect) {
    if (!IsPlatformWindow(window)) {
        return -1;
    }
    if (clientRect == nullptr) {
        return SDL_SetWindowMouseRect(window->sdl, nullptr) == 0 ? 0 : -1;
    }
    const SDL_Rect area{clientRect->left, clientRect->top, RectWidth(*clientRect), RectHeight(*clientRect)};
    return SDL_SetWindowMouseRect(window->sdl, &area) == 0 ? 0 : -1;
}

// False when no confinement is set or it is empty; clientRect may be null to ask only.
bool GetPlatformCursorClip(const PlatformWindow *window, PlatformRect *clientRect) {
    if (!IsPlatformWindow(window)) {
        return false;
    }
    const SDL_Rect *area = SDL_GetWindowMouseRect(window->sdl);
    if (area == nullptr || area->w <= 0 || area->h <= 0) {
        return false;
    }
    if (clientRect != nullptr) {
        *clientRect = {area->x, area->y, area->x + area->w, area->y + area->h};
    }
    return true;
}

// SDL's mouse state is relative to the focused window, so the window must hold mouse focus before
// the bounds check means anything.
bool IsPlatformCursorInClient(const PlatformWindow *window) {
    if (!IsPlatformWindow(window) || SDL_GetMouseFocus() != window->sdl) {
        return false;
    }
    int32_t x = 0, y = 0, width = 0, height = 0;
    SDL_GetMouseState(&x, &y);
    SDL_GetWindowSize(window->sdl, &width, &height);
    return x >= 0 && y >= 0 && x < width && y < height;
}

// -1 without clipboard text; text may be null to test only. SDL's buffer is freed after the copy.
int GetPlatformClipboardText(std::u16string *text) {
    if (videoStarts == 0 || SDL_HasClipboardText() != SDL_TRUE) {
        return -1;
    }
    char *utf8 = SDL_GetClipboardText();
    if (utf8 == nullptr) {
        return -1;
    }
    if (text != nullptr) {
        *text = ToUtf16(utf8);
    }
    SDL_free(utf8);
    return 0;
}

int SetPlatformClipboardText(const char16_t *text) {
    if (videoStarts == 0) {
        return -1;
    }
    // A null text sets an empty clipboard string.
    return SDL_SetClipboardText(ToUtf8(text).c_str()) == 0 ? 0 : -1;
}

int SetPlatformScreenSaverEnabled(bool enabled) {
    if (videoStarts == 0) {
        return -1;
    }
    if (enabled) {
        SDL_EnableScreenSaver();
    } else {
        SDL_DisableScreenSaver();
    }
    return 0;
}

// Stopping clears the stored composition without sending WM_IME_ENDCOMPOSITION.
int SetPlatformTextInput(bool on) {
    if (videoStarts == 0) {
        return -1;
    }
    if (on) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
        composition.clear();
        compositionCursor = 0;
    }
    return 0;
}

// Stopping and restarting text input drops the IME's pending composition; -1 when text input is
// off.
int CancelPlatformComposition() {
    if (videoStarts == 0 || SDL_IsTextInputActive() != SDL_TRUE) {
        return -1;
    }
    SDL_StopTextInput();
    composition.clear();
    compositionCursor = 0;
    SDL_StartTextInput();
    return 0;
}

int SetPlatformTextInputRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (videoStarts == 0) {
        return -1;
    }
    SDL_Rect rect{x, y, width, height};
    SDL_SetTextInputRect(&rect);
    return 0;
}

void GetPlatformImeComposition(std::u16string *text, int *cursor) {
    if (text != nullptr) {
        *text = composition;
    }
    if (cursor != nullptr) {
        *cursor = compositionCursor;
    }
}

// Returns the number of fingers down even when capacity is smaller, so a first call with null
// points gives the size to allocate; points come ordered by finger id.
int GetPlatformTouchPoints(PlatformTouchPoint *points, int capacity) {
    int count = 0;
    for (const auto &entry : touchPoints) {
        if (points != nullptr && count < capacity) {
            points[count] = entry.second;
        }
        ++count;
    }
    return count;
}
