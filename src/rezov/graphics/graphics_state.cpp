/*
 * Holds the graphics area's shared state; the accessors read a non-positive width or height as 640
 * or 480, and zero colour bits as 16.
 */
#include "rezov/graphics/graphics_state.h"

ScreenSettings GraphicsScreen;
DeviceCapabilities DeviceCaps;
SoftwareScreenSet SoftwareScreens;
int32_t GameScreenWidth = 640;
int32_t GameScreenHeight = 480;

int32_t ScreenWidth() {
    return GraphicsScreen.width > 0 ? GraphicsScreen.width : 640;
}

int32_t ScreenHeight() {
    return GraphicsScreen.height > 0 ? GraphicsScreen.height : 480;
}

int32_t ScreenColourBits() {
    return GraphicsScreen.colourBits != 0 ? GraphicsScreen.colourBits : 16;
}
