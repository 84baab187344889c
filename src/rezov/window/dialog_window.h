// Modeless dialog windows beside the main window, made from a template of
// controls: read-only multi-line text boxes that scroll, static texts and push
// buttons. A dialog is a second window of the platform stand-in; its controls
// are drawn with a platform font into a pixel image that the window shows, and
// its messages reach it through the layer's message pump
// (SetDialogWindowForMessages).
//
// The dialog's procedure gets the window's own messages and, besides them:
// WM_SIZE (lParam: the client width and height) when the client size changes;
// WM_SHOWWINDOW (wParam 1) before the window shows;
// WM_GETMINMAXINFO (lParam: DialogMinMaxInfo *) before a resize is applied;
// WM_CLOSE for the close button (nothing else closes it); WM_COMMAND (low word:
// the button's id) for a clicked button.
//
// The placement helpers here serve any window of the layer (the main window
// included), so that the game places a dialog beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_messages.h"

// Outer size limits the procedure may raise in WM_GETMINMAXINFO.
struct DialogMinMaxInfo {
    int32_t minTrackWidth = 0;
    int32_t minTrackHeight = 0;
};

enum class DialogItemKind {
    kTextBox, // read-only, several lines, both scroll directions
    kStatic,  // one line of text with a sunken edge
    kButton,
};

// Positions and sizes in dialog units (a quarter of the font's average
// character width, an eighth of its height).
struct DialogItemTemplate {
    int32_t id = 0;
    DialogItemKind kind = DialogItemKind::kStatic;
    std::u16string text;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct DialogTemplate {
    std::u16string title;
    std::u16string fontFace;
    int32_t fontPoints = 9;
    int32_t width = 0; // client size in dialog units
    int32_t height = 0;
    bool sizable = true;
    std::vector<DialogItemTemplate> items;
};

// Creates the dialog hidden at its template size; null when
// the video subsystem is not started or the window cannot be made.
PlatformWindow *CreateDialogWindow(const DialogTemplate &dialogTemplate, PlatformWindowProcedure procedure);
// Destroys the window (its procedure gets WM_DESTROY). -1 for no dialog.
int DestroyDialogWindow(PlatformWindow *dialog);
bool IsDialogWindow(const PlatformWindow *dialog);
// Sends WM_SHOWWINDOW, then shows and draws the window.
int ShowDialogWindow(PlatformWindow *dialog);
// The pixel size of a template's dialog units for this dialog's font.
void DialogUnitsToPixels(const PlatformWindow *dialog, int32_t *x, int32_t *y);

// Controls by id; -1 when the dialog or the control does not exist.
int SetDialogItemText(PlatformWindow *dialog, int32_t id, std::u16string_view text);
std::u16string GetDialogItemText(const PlatformWindow *dialog, int32_t id);
// Client pixels.
int MoveDialogItem(PlatformWindow *dialog, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
int GetDialogItemRect(const PlatformWindow *dialog, int32_t id, PlatformRect *rect);
// While off, changes of the control are not drawn; turning it on draws.
int SetDialogItemRedraw(PlatformWindow *dialog, int32_t id, bool on);
// A text box's horizontal scroll position in pixels and its first visible line.
int GetDialogTextScroll(const PlatformWindow *dialog, int32_t id, int32_t *horizontal, int32_t *firstLine);
// Scrolls a text box by columns (average character widths) and lines; it
// stops where the last line is at the bottom and at the left edge.
int ScrollDialogText(PlatformWindow *dialog, int32_t id, int32_t columns, int32_t lines);
// The whole lines a text box shows at its current size.
int32_t DialogTextVisibleLines(const PlatformWindow *dialog, int32_t id);
// Draws the client area and shows it; ReadDialogWindowPixels gives what was
// shown as 0x00RRGGBB values row by row.
int PaintDialogWindow(PlatformWindow *dialog);
int ReadDialogWindowPixels(PlatformWindow *dialog, std::vector<uint32_t> *pixels, int32_t *width, int32_t *height);

// Placement of any window of the layer: the outer rectangle in screen
// coordinates, the client size, moving and sizing (flags of sdl_window.h's
// kPlace... values), and the input focus.
int GetLayerWindowRect(const PlatformWindow *window, PlatformRect *rect);
int GetLayerClientSize(const PlatformWindow *window, int32_t *width, int32_t *height);
int PlaceLayerWindow(PlatformWindow *window, int32_t left, int32_t top, int32_t width, int32_t height, uint32_t flags);
int FocusLayerWindow(PlatformWindow *window);
constexpr uint32_t kLayerPlaceNoMove = 1;
constexpr uint32_t kLayerPlaceNoSize = 2;

// Calls visit with each display's rectangle in screen coordinates until it
// returns false; the number of calls.
int EnumerateDisplayRects(bool (*visit)(const PlatformRect &rect, void *context), void *context);
// The pointer in screen coordinates; -1 when unknown.
int GetPointerScreenPosition(int32_t *x, int32_t *y);

// Opens a file or folder with the desktop's default program, started without
// a shell; a failure (no such program) is logged and otherwise ignored. 0 or -1.
int OpenWithDefaultProgram(const char *path);
