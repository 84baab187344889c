// Presenting: the once-per-frame present, the front-screen refresh and its
// 32 ms timer, and the software present that shows the back screen in the
// window through an SDL streaming texture, scaled nearest-pixel, centred and
// letterboxed.
#pragma once

#include <cstdint>

#include "rezov/base/vector_math.h"

// What decides where the software screen lands in the window.
struct PresentLayout {
    int32_t windowed;
    int32_t fullScreenKind;
    int32_t screenWidth, screenHeight;
    int32_t requestedWidth, requestedHeight;
    double scaleX, scaleY;
    int32_t clientWidth, clientHeight;
    int32_t doubled320x240;
    IntRect letterbox; // the full-screen view rectangle of kinds 0 and 1
};

// The client rectangle the screen image is drawn into; empty when nothing is shown.
IntRect ComputeSoftwarePresentRect(const PresentLayout &layout);

int PresentScreen();
int PresentScreenBody();
int RefreshFrontScreen();
int RecordFrameTime();

// The software entries of the dispatch: the screen flip and the front-screen timer.
int SoftwareScreenFlip();
int SoftwareSetFrontScreenTimer(int target);
// Runs the front-screen timer when it is due; the message pump calls it.
int ServeFrontScreenTimer();
