// The messages, styles and codes that the layer's window procedure handles,
// with the values the Windows interfaces give them. The SDL stand-in
// (sdl_window.h) translates SDL events into these messages.
#pragma once

#include <cstdint>

// PlatformWindow is only forward-declared, because the messages and the procedure type below pass
// it by pointer and never need its layout.
struct PlatformWindow;

using WindowParam = uintptr_t;
using MessageParam = intptr_t;
using MessageResult = intptr_t;

using PlatformWindowProcedure = MessageResult (*)(PlatformWindow *window, uint32_t message, WindowParam wParam,
                                                  MessageParam lParam);

// One queued message as the window procedure receives it. What wParam and lParam carry depends on
// the message code.
struct PlatformMessage {
    PlatformWindow *window = nullptr; // null for a thread message
    uint32_t message = 0;
    WindowParam wParam = 0;
    MessageParam lParam = 0;
};

struct PlatformRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// right and bottom are exclusive edges. {10, 20, 110, 70} gives a width of 100 and a height of 50,
// and a rectangle whose right lies left of its left gives a negative width.
inline int32_t RectWidth(const PlatformRect &rect) {
    return rect.right - rect.left;
}
inline int32_t RectHeight(const PlatformRect &rect) {
    return rect.bottom - rect.top;
}

// Two signed 16-bit values packed the way positions and sizes travel in lParam.
inline MessageParam PackWords(int32_t low, int32_t high) {
    // Each value is masked to 16 bits first, so a negative value keeps its two's-complement low
    // word. PackWords(-1, 2) gives 0x0002FFFF, and any bits above the sixteenth are dropped.
    return static_cast<MessageParam>(static_cast<uint32_t>(low & 0xFFFF) |
                                     (static_cast<uint32_t>(high & 0xFFFF) << 16));
}
// Sign-extends the low word, which undoes PackWords for negative positions.
// LowWordSigned(0x0002FFFF) is -1, where LowWord gives 65535.
inline int32_t LowWordSigned(uintptr_t value) {
    return static_cast<int16_t>(value & 0xFFFF);
}
// The high word sign-extended: HighWordSigned(0xFFFE0000) is -2.
inline int32_t HighWordSigned(uintptr_t value) {
    return static_cast<int16_t>((value >> 16) & 0xFFFF);
}
// These unsigned forms return 0..65535 with no sign extension.
inline uint32_t LowWord(uintptr_t value) {
    return static_cast<uint32_t>(value & 0xFFFF);
}
inline uint32_t HighWord(uintptr_t value) {
    return static_cast<uint32_t>((value >> 16) & 0xFFFF);
}

// Messages.
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
constexpr uint32_t WM_TOUCH = 0x0240;
constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr uint32_t WM_NCHITTEST = 0x0084;
constexpr uint32_t WM_NCRBUTTONDOWN = 0x00A4;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCHAR = 0x0106;
constexpr uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
constexpr uint32_t WM_IME_ENDCOMPOSITION = 0x010E;
constexpr uint32_t WM_IME_COMPOSITION = 0x010F;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_MOUSEHWHEEL = 0x020E;
constexpr uint32_t WM_ENTERMENULOOP = 0x0211;
constexpr uint32_t WM_EXITMENULOOP = 0x0212;
constexpr uint32_t WM_SIZING = 0x0214;
constexpr uint32_t WM_MOVING = 0x0216;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr uint32_t WM_IME_SETCONTEXT = 0x0281;
constexpr uint32_t WM_IME_NOTIFY = 0x0282;
constexpr uint32_t WM_IME_REQUEST = 0x0288;
constexpr uint32_t MM_MCINOTIFY = 0x03B9;
// The network layer's socket notification.
constexpr uint32_t WM_SOCKET_NOTIFY = 0x0505;

// WM_SIZE kinds.
constexpr uint32_t SIZE_RESTORED = 0;
constexpr uint32_t SIZE_MINIMIZED = 1;
constexpr uint32_t SIZE_MAXIMIZED = 2;

// WM_ACTIVATE states (low word); the high word is non-zero when minimised.
constexpr uint32_t WA_INACTIVE = 0;
constexpr uint32_t WA_ACTIVE = 1;

// WM_SIZING edges.
constexpr uint32_t WMSZ_LEFT = 1;
// These codes are plain values, not bit flags: WMSZ_TOPLEFT (4) is not WMSZ_TOP | WMSZ_LEFT (3 | 1
// = 3). A handler for every edge that moves the top must test 3, 4 and 5 separately.
constexpr uint32_t WMSZ_RIGHT = 2;
constexpr uint32_t WMSZ_TOP = 3;
constexpr uint32_t WMSZ_TOPLEFT = 4;
constexpr uint32_t WMSZ_TOPRIGHT = 5;
constexpr uint32_t WMSZ_BOTTOM = 6;
constexpr uint32_t WMSZ_BOTTOMLEFT = 7;
constexpr uint32_t WMSZ_BOTTOMRIGHT = 8;

// WM_SYSCOMMAND commands.
constexpr uint32_t SC_MOVE = 0xF010;
constexpr uint32_t SC_MAXIMIZE = 0xF030;
constexpr uint32_t SC_RESTORE = 0xF120;
constexpr uint32_t SC_SCREENSAVE = 0xF140;
constexpr uint32_t SC_MONITORPOWER = 0xF170;

// WM_NCHITTEST answer for the menu bar.
constexpr MessageResult HTMENU = 5;
// WM_DEVICECHANGE: the set of devices changed.
constexpr uint32_t DBT_DEVNODES_CHANGED = 7;

// Virtual keys of WM_KEYDOWN.
constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
constexpr uint32_t VK_PRIOR = 0x21;
constexpr uint32_t VK_NEXT = 0x22;
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_INSERT = 0x2D;
constexpr uint32_t VK_DELETE = 0x2E;
// The function keys follow one another, so F12 is VK_F1 + 11 = 0x7B.
constexpr uint32_t VK_F1 = 0x70;

// Window styles.
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_MAXIMIZE = 0x01000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_THICKFRAME = 0x00040000u;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000u;
// Extended styles.
constexpr uint32_t WS_EX_TOPMOST = 0x00000008u;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080u;
constexpr uint32_t WS_EX_WINDOWEDGE = 0x00000100u;

// Show commands.
constexpr int SW_HIDE = 0;
// Show commands are single values, not flags, and are not in numeric order (SW_MAXIMIZE is 3).
// Compare them for equality, never with a mask.
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_RESTORE = 9;
