// Modal message boxes. On a desktop they are real SDL message boxes with an OK
// button; headless (no display, or the offscreen or dummy video driver), and
// in a run that must end by itself, the caption and text go to standard error
// and the call returns as if confirmed.
#pragma once

// Receives every message box instead of the screen or standard error; tests
// install one. Null restores the normal behaviour.
using PlatformMessageBoxSink = void (*)(const char *captionUtf8, const char *textUtf8);
void SetPlatformMessageBoxSink(PlatformMessageBoxSink sink);

// Whether a person can see and answer a box: windows show on a real desktop
// (not the offscreen or dummy video driver) and a display is there. The one
// answer for the whole program; with none, boxes print and go on.
bool CanAnswerMessageBoxes();

// Whether a box may hold the program until someone answers it. Nothing but an
// answer ends a modal box, so a run bounded by a frame limit (tests,
// benchmarks) turns this off: there every box prints and the run goes on.
// The player sets it at start-up; until then boxes may wait.
void SetPlatformMessageBoxesMayWait(bool mayWait);

// Shows the box and waits until it is confirmed. Returns 0.
int ShowPlatformMessageBox(const char *captionUtf8, const char *textUtf8);
