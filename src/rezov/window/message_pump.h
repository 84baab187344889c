// The layer's message loop with its per-pass upkeep, the wait while the
// window is inactive, the error exit and the Unicode clipboard.
#pragma once

#include <cstdint>

struct PlatformWindow;

// 0 go on, -1 the window has ended.
int RunMessagePump();
// Registers the dialog window that the pump offers messages to before its own
// handling, so that the dialog's keys work; null ends that. 0.
int SetDialogWindowForMessages(PlatformWindow *dialog);
// Pumps while the window is inactive (and background running is off) before
// drawing; 0 when no wait was needed, else the last pump result.
int WaitWhileInactive();
// While the inactive window's pause holds the program, the check is asked
// once for about every 16 ms of it (the program counts those as frames of a
// run bounded by frames); when it answers true the pause ends for good and
// the program goes on as if it ran in the background. Null: no check.
using InactivePauseCheck = bool (*)();
void SetInactivePauseCheck(InactivePauseCheck check);
// Log the text, end the layer and end the process with exit code -1.
[[noreturn]] void LibraryErrorExit(const void *text);
[[noreturn]] void LibraryErrorExitWide(const char16_t *text);
// Has a lost display end the process through the program's end with exit
// code 1: the end leaves out every step that would talk to the display (see
// IsDisplayLost). Installed at start-up, before the video starts.
void InstallDisplayLostExit();
// True once the display is lost: the window and what lives on the display
// (graphs, fonts, the graphics device, the video) are left to the process's
// end, which the server cleans up after.
bool IsDisplayLost();
// buffer null: the byte size of the clipboard text with its terminator.
// Otherwise copies at most size bytes, always terminated: 0, or -1 when there
// is no text or size is negative.
int ReadClipboardUnicode(char16_t *buffer, int size);
// 0, or -1 when the text could not be put on the clipboard.
int WriteClipboardUnicode(const char16_t *text);
