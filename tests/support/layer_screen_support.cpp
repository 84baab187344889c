/*
 * Starts and stops the layer's graphics in software for screen tests, and fills and reads back the
 * back screen of the software screens.
 */
#include "support/layer_screen_support.h"

#include "rezov/base/char_code.h"
#include "rezov/font/font_handle.h"
#include "rezov/graphics/font_layer_calls.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/window/library_start.h"

namespace layer_screen {

bool StartSoftwareGraphics(int width, int height) {
    // Character codes, the font layer and the VirtualBlanks source are installed before
    // InitGraphics runs.
    SetDefaultCharCodes();
    InstallFontLayer();
    graphics_test::VirtualBlanks::Install();
    GraphicsScreen = ScreenSettings{};
    GraphicsScreen.softwareRequested = 1; // whatever hardware back ends a test left registered
    SetScreenSizeValues(width, height);
    GraphicsScreen.colourBits = 32;
    MemImg_SetDefaultColorType(MemImgColorType32);
    if (InitGraphics() != 0) {
        return false;
    }
    LibraryInitialised = 1; // the draws refuse to run before the library has started
    return true;
}

void EndGraphics() {
    // Cleared first so that no draw runs while graphics come down; the resets after it return the
    // globals to their defaults for the next test.
    LibraryInitialised = 0;
    TerminateGraphics();
    GraphicsScreen = ScreenSettings{};
    FontLayer = FontLayerCalls{};
    DefaultFont = DefaultFontState{};
    SetVBlankSource(nullptr);
}

void FillScreen(int r, int g, int b) {
    MemImg_FillRawRect(&SoftwareScreens.back, nullptr, GetScreenColor(r, g, b));
}

uint32_t ScreenPixel(int x, int y) {
    return graphics_test::Rgb(&SoftwareScreens.back, x, y);
}

} // namespace layer_screen
