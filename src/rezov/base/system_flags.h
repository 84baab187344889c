// Process-wide state the window, the pump and the drawing code share: the
// library-end flag, the fatal-error exit, the clipboard entry points and the
// length of a UTF-16 string.
#pragma once

#include <cstdint>

// 0 while the library runs normally, 1 once the program is ending.
void SetLibraryEndFlag();
void ClearLibraryEndFlag();
int GetLibraryEndFlag();

// Where FatalErrorPrintf sends its text. The default prints it to standard
// error and ends the process with exit code 1; a hook should not return (if it
// does, the process ends the same way).
using FatalErrorExitHook = void (*)(const char16_t *text);
void SetFatalErrorExitHook(FatalErrorExitHook hook);

// Ends the process with a message where the layer cannot go on: the text is
// formatted by the layer's formatter (at most 1,023 units); it does not return.
[[noreturn]] void FatalErrorPrintf(const char16_t *format, ...);

// The clipboard as UTF-16 text; provided by the window layer.
int GetClipboardText(char16_t *buffer, int byteSize);
int SetClipboardText(const char16_t *text);

// UTF-16 units before the terminating zero.
int WStrLen(const char16_t *text);
