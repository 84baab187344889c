// "SoftImage" handles: one BaseImage in system memory each, independent of
// the graphics device; the game captures its screen into them.
#pragma once

#include "rezov/base/handle.h"
#include "rezov/image/base_image.h"

struct SoftImageData {
    HandleHeader header;
    BaseImage image;
};

// -1 when already registered (init) or not registered (end).
int InitSoftImages();
int TerminateSoftImages();
int DeleteAllSoftImages();
// A 32-bit XRGB image of the game's screen size; the handle or -1.
DxHandleValue MakeGameScreenSoftImage();
int DeleteSoftImageHandle(DxHandleValue handle);
// Copies the draw target's game-screen area into the image; 0 or -1.
int CaptureScreenToSoftImage(DxHandleValue handle);
// The image of a soft image, or null.
BaseImage *GetSoftImageBaseImage(DxHandleValue handle);
// A new graph of the soft image's pixels; the handle or -1.
DxHandleValue CreateGraphFromSoftImage(DxHandleValue handle);
