// In-place operations on one image: alpha premultiplication, vertical flip,
// halving for mip levels, and the rectangle and disc helpers of the glyph
// caches.
#pragma once

#include "rezov/image/base_image.h"

// Multiplies red, green and blue by alpha (c x a / 255, rounded down). An
// image without alpha is left alone; others are expanded or converted to
// ARGB8 first. 0, or -1 when an expansion or allocation fails.
int PremultiplyBaseImageAlpha(BaseImage *image);

// Turns the rows upside down; -1 for a block-compressed image.
int FlipBaseImageVertical(BaseImage *image);

// Writes the source (width x height pixels of a 16- or 32-bit mask layout) at
// half its width and height, averaging each field; a dimension of 1 stays 1.
// -1 when a dimension is neither 1 nor even, or for other pixel sizes.
int DownsampleHalfImage(const ColorFormat *format, void *dst, int dstPitch, const void *src, int srcPitch, int width,
                        int height);

// Fills a rectangle, clipped to the image, with white of alpha 0 (one byte
// per pixel: 255), or with zero bytes. -1 when the rectangle starts right of
// or below the image or is empty, or for a block-compressed image.
int FillBaseImageRectWhite(BaseImage *image, int x, int y, int width, int height, int red, int green, int blue);
int ClearBaseImageRect(BaseImage *image, int x, int y, int width, int height);

// Fills a disc with white of alpha 0, clipped to the image; -1 when memory is
// short or for a block-compressed image.
int DrawFilledCircleToBaseImage(BaseImage *image, int centreX, int centreY, int radius);
