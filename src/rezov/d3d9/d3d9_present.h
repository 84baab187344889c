// The Direct3D 9 back end's present: the sub back buffer into the back
// buffer (one-to-one or letterboxed) and swap chain 0 into the window, and
// the timer that keeps a front-screen image shown.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"

// What the present's rectangles depend on.
struct D3D9PresentInputs {
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t settingWidth = 0; // the screen-size setting
    int32_t settingHeight = 0;
    double scaleX = 1.0;
    double scaleY = 1.0;
    int32_t windowed = 1;
    int32_t fullScreenKind = 0;
    int32_t mode320x240 = 0;
    int32_t maximised = 0;
    int32_t userSized = 0;
    int32_t explicitSize = 0;
    FaceRect area{};     // the work area a maximised window fills
    int32_t toolbar = 0; // the window has a toolbar of toolbarHeight pixels
    int32_t toolbarHeight = 0;
    int32_t clientHeight = 0;
};

struct D3D9PresentRects {
    FaceRect source;
    FaceRect destination;
};

D3D9PresentRects D3D9_ComputePresentRects(const D3D9PresentInputs &in);

// The fill of the client area beside the presented image, after a windowed
// present of a maximised window that was neither sized by the user nor by
// the program and has no toolbar: after every paint of the window the bands
// get the clear colour (black unless one was set) on three presents. The
// bands of client rectangle C outside destination D, at most four; their count.
int D3D9_BorderBands(const FaceRect &client, const FaceRect &destination, FaceRect bands[4]);
void D3D9_FillWindowBorder(const D3D9PresentInputs &in, const FaceRect &destination);

// 0, or -1 when the copy or the present fails.
int D3D9_PresentScreen();
// Copies source of the sub back buffer into the letterbox rectangle of the
// back buffer, the bands beside it in the clear colour; 0 or -1.
int D3D9_CopySubBackBufferLetterbox(const FaceRect &source);

// on non-zero: the front-screen refresh is due 32 ms from now; off does
// nothing (the refresh stops by itself once the draw target changes). 0.
int D3D9_ArmFrontScreenTimer(int on);
// Runs a due front-screen refresh at time nowMs (milliseconds), re-arming it
// while the front screen stays the draw target; 1 when it ran, else 0.
int D3D9_PollFrontScreenTimer(int64_t nowMs);
