// Reading the draw target back: copies into graphs and BaseImages, one pixel
// for the back ends' calibration, and screenshots saved as JPEG or PNG.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/image/base_image.h"

// Copies (0, 0)-(w, h) of the draw target into a graph of exactly that size.
int CaptureDrawScreenToGraph(int width, int height, DxHandleValue graph);
// The raw pixel at (x, 16) of the draw target, -1 when there is none.
int64_t ReadDrawTargetPixelRow16(int x);
// Converts (0, 0)-(w, h) of the draw target into the caller's image.
int GetDrawScreenBaseImage(int width, int height, BaseImage *image);
// Draws a BaseImage at (x, y) through a temporary graph.
int DrawBaseImage(int x, int y, const BaseImage *image);
int GetGraphTextureSize(DxHandleValue graph, int *width, int *height);

// Saves (0, 0)-(w, h) of the draw target as JPEG (quality 95); 0, or -1 when
// the size is refused, the target cannot be read or the file cannot be written.
int SaveDrawScreenJpeg(int width, int height, const char *path);
int SaveDrawScreenJpegW(int width, int height, const char16_t *path);
// Saves (0, 0)-(w, h) of a graph as PNG (compression level 6); 0 or -1 as above.
int SaveGraphPng(DxHandleValue graph, int width, int height, const char *path);
int SaveGraphPngW(DxHandleValue graph, int width, int height, const char16_t *path);
// The game's screenshots, of the game's screen size. When the layer's screen
// is a whole multiple of it, the whole screen is taken and scaled down.
int SaveGameScreenJpeg(const char16_t *path);
int SaveGraphPngGameSize(DxHandleValue graph, const char16_t *path);
// The draw target scaled to the game's screen size into image (which must be
// of that size); 0 or -1. Used by screenshots and soft-image captures.
int ReadGameScreen(BaseImage *image);
