// Showing a software screen image in a window: the pixels go into an SDL
// streaming texture of their own format (RGB565 or XRGB8888, no conversion)
// and are drawn scaled nearest-pixel into a rectangle of the client area; the
// rest of the client area is black.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window_messages.h"

struct PresentImage {
    const uint8_t *pixels = nullptr;
    int32_t pitch = 0; // bytes per row
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 32; // 16: RGB565, 32: XRGB8888
};

// Draws the image into dest (client coordinates) and shows the window. 0, or
// -1 when the window has no renderer or the image cannot be uploaded.
int PresentToPlatformWindow(PlatformWindow *window, const PresentImage &image, const PlatformRect &dest);
// The client area as the last present drew it, as 0x00RRGGBB values row by
// row; -1 when nothing was presented to the window.
int ReadPresentedFrame(PlatformWindow *window, std::vector<uint32_t> *pixels, int32_t *width, int32_t *height);
// Drops the streaming texture of one window (before the window goes).
void ForgetPlatformPresent(PlatformWindow *window);
// Drops the streaming textures of every window (the renderers stay with their windows).
void ReleasePlatformPresent();
