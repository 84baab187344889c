// Decoded video frames in the usual YUV layouts: conversion into 32-bit XRGB
// images, and splitting into a luma and a chroma plane for colour conversion
// on the graphics device.
#pragma once

#include <cstdint>

#include "rezov/image/base_image.h"

// The frame layouts, by their four-character codes.
enum class VideoFrameLayout : uint32_t {
    Yv12 = 0x32315659, // Y plane, V plane, U plane; one U and V per 2 x 2 pixels
    Nv12 = 0x3231564E, // Y plane, then U,V pairs per 2 x 2 pixels
    Nv11 = 0x3131564E, // Y plane, then U,V pairs per 4 x 1 pixels
    Yuy2 = 0x32595559, // Y0 U Y1 V per pixel pair
    Uyvy = 0x59565955, // U Y0 V Y1 per pixel pair
    Yvyu = 0x55595659, // Y0 V Y1 U per pixel pair
};

// Converters: the frame of width x height pixels into the XRGB8 image, pixels
// written as blue, green, red, 255. A remainder column or row that the layout
// does not cover is not converted. 0, or -1 when the image is not a 32-bit
// image at least as large as the frame.
int ConvertYv12FrameToImage(int width, const uint8_t *frame, int height, BaseImage *image);
int ConvertNv12FrameToImage(int width, const uint8_t *frame, int height, BaseImage *image);
int ConvertNv11FrameToImage(int width, const uint8_t *frame, int height, BaseImage *image);
int ConvertYuy2FrameToImage(int width, const uint8_t *frame, int height, BaseImage *image);
int ConvertUyvyFrameToImage(int width, const uint8_t *frame, int height, BaseImage *image);
int ConvertYvyuFrameToImage(int width, const uint8_t *frame, int height, BaseImage *image);

// Splitters: the luma plane and the interleaved U,V chroma plane (U first),
// both tightly packed. Planar layouts give one pair per chroma sample of the
// frame; the packed layouts one pair per pixel pair, for every row.
int SplitYv12FramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma);
int SplitNv12FramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma);
int SplitNv11FramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma);
int SplitYuy2FramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma);
int SplitUyvyFramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma);
int SplitYvyuFramePlanes(int width, const uint8_t *frame, int height, uint8_t *luma, uint8_t *chroma);
