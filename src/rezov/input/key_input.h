// Keyboard text input: the character buffer that the window fills, the 256
// key-input handles that edit one text each, the input method's composition
// and the drawing of a handle's text with its cursor and composition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/window_messages.h"
#include "rezov/base/handle.h"

struct PlatformWindow;

// Editing codes the window puts into the character buffer.
constexpr char16_t kKeyCodeCopy = 3;
constexpr char16_t kKeyCodeBackspace = 8;
constexpr char16_t kKeyCodeTab = 9;
constexpr char16_t kKeyCodeEnter = 13;
constexpr char16_t kKeyCodeDelete = 16;
constexpr char16_t kKeyCodePaste = 22;
constexpr char16_t kKeyCodeCut = 24;
constexpr char16_t kKeyCodeEnd = 25;
constexpr char16_t kKeyCodeHome = 26;
constexpr char16_t kKeyCodeEscape = 27;
constexpr char16_t kKeyCodeRight = 28;
constexpr char16_t kKeyCodeLeft = 29;
constexpr char16_t kKeyCodeUp = 30;
constexpr char16_t kKeyCodeDown = 31;

// Colour indexes of the key-input display.
constexpr int kKeyInputColorCount = 21;

// Start and end.
int InitializeCharInputBuffer();
int TerminateImeUiElementSink();
int TermKeyInput();
int EnableIme();
int ApplyImeUse();
int SetImeOpenStatus(int open);

// Character buffer: 1024 UTF-16 units.
int PushInputChar(char16_t unit);
char16_t PopInputUnit();
// 0 when empty (or a high surrogate waits for its partner), 1 for one unit,
// 2 for a surrogate pair.
int PopInputChar(char16_t out[2]);
// The next character in the current character code, one byte per call; 0 when none.
int PopInputCharCode();
int ClearKeyInputBuffer();
bool IsCharInputBufferFull();

// Key-input handles; texts in the current character code. -1 for a bad handle.
DxHandleValue CreateKeyInputHandle(int maxLength, int cancelAllowed);
int DeleteKeyInputHandle(DxHandleValue handle);
int SetActiveKeyInput(DxHandleValue handle);
DxHandleValue GetActiveKeyInput();
int GetKeyInputState(DxHandleValue handle);
int SetKeyInputText(const char *text, DxHandleValue handle);
int SetKeyInputTextW(const char16_t *text, DxHandleValue handle);
// Copies the text into buffer (bufferBytes including the terminator),
// truncated on a character boundary when it does not fit.
int GetKeyInputText(char *buffer, size_t bufferBytes, DxHandleValue handle);
// The handle's text and cursor in UTF-16 (tests and the input box).
int GetKeyInputTextW(std::u16string *text, int *cursor, DxHandleValue handle);
int SetKeyInputCursorPosition(int position, DxHandleValue handle);
// Seventeen colours; kKeepKeyInputColor keeps one.
constexpr uint64_t kKeepKeyInputColor = ~uint64_t{0};
int SetKeyInputColors(const uint64_t colours[17]);
int ResetKeyInputColor(int index);
uint32_t GetKeyInputColor(int index);
int SetKeyInputNoOverflow(int refuse);
int UpdateActiveKeyInput();
int DrawKeyInputString(int x, int y, DxHandleValue handle);
int DrawKeyInputStringCore(DxHandleValue handle, int x, int y);
int DrawImeComposition(int x, int y);

// Input method messages of the window.
MessageResult HandleImeMessage(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam);
int IsImeComposing();
int IsImeUseFlag();
int IsImeCandidateShown();
int SetImeRestoreFlag();
int EnableImeForWindow(PlatformWindow *window, int enable);
// The composition held (tests).
std::u16string GetImeCompositionText();
