// The layer's error message box: no owner, the caption "エラー" and an OK
// button. Headless it prints to standard error and continues.
#pragma once

// Whether a person can see and answer a box (a real desktop with a display):
// the one answer every box of the program follows.
bool IsMessageBoxAnswerable();

// Text in UTF-16.
int ShowErrorMessageBox(const char16_t *text);
// Text in UTF-8, as the game's message texts are.
int ShowErrorMessageBoxUtf8(const char *text);
// A box with its own caption (no owner, OK button); caption and text in UTF-8.
int ShowMessageBoxUtf8(const char *caption, const char *text);
