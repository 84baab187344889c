// The layer's error message box: no owner, the caption "エラー" and an OK
// button. Headless, or in a run bounded by a frame limit, it prints to
// standard error and continues.
#pragma once

// Whether a person can see and answer a box (a real desktop with a display):
// the one answer every box of the program follows. A modal box also needs a
// run without a frame limit, as it cannot count frames toward one; the boxes
// the game draws itself count their waits and so wait wherever this holds.
bool IsMessageBoxAnswerable();

// Text in UTF-16.
int ShowErrorMessageBox(const char16_t *text);
// Text in UTF-8, as the game's message texts are.
int ShowErrorMessageBoxUtf8(const char *text);
// A box with its own caption (no owner, OK button); caption and text in UTF-8.
int ShowMessageBoxUtf8(const char *caption, const char *text);
