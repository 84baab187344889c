// The entry points the movie paths call for decoded video frames: source
// first, then the frame size, then the target. They run the kernels of
// video_frame.h (full-range BT.601, 15-bit fixed point, XRGB with the top
// byte 255; planes tightly packed, the UV plane U first).
#pragma once

#include <cstdint>

#include "rezov/image/base_image.h"

// 0, or -1 when the image is not a 32-bit image at least as large as the frame.
int ConvertYV12ToImage(const uint8_t *source, int width, int height, BaseImage *image);
int ConvertNV12ToImage(const uint8_t *source, int width, int height, BaseImage *image);
int ConvertNV11ToImage(const uint8_t *source, int width, int height, BaseImage *image);
int ConvertYUY2ToImage(const uint8_t *source, int width, int height, BaseImage *image);
int ConvertUYVYToImage(const uint8_t *source, int width, int height, BaseImage *image);
int ConvertYVYUToImage(const uint8_t *source, int width, int height, BaseImage *image);

// The Y plane (yWidth bytes per row) and the interleaved (U, V) plane. 0, or
// -1 for a negative size.
int SplitYV12ToPlanes(const uint8_t *source, int yWidth, int yHeight, uint8_t *yPlane, uint8_t *uvPlane);
int SplitNV12ToPlanes(const uint8_t *source, int yWidth, int yHeight, uint8_t *yPlane, uint8_t *uvPlane);
int SplitNV11ToPlanes(const uint8_t *source, int yWidth, int yHeight, uint8_t *yPlane, uint8_t *uvPlane);
int SplitYUY2ToPlanes(const uint8_t *source, int yWidth, int yHeight, uint8_t *yPlane, uint8_t *uvPlane);
int SplitUYVYToPlanes(const uint8_t *source, int yWidth, int yHeight, uint8_t *yPlane, uint8_t *uvPlane);
int SplitYVYUToPlanes(const uint8_t *source, int yWidth, int yHeight, uint8_t *yPlane, uint8_t *uvPlane);
