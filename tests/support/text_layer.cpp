/*
 * Wraps the layer's own calls for the text tests. StartSoftwareGraphics brings up headless
 * software graphics with fonts and file access, and EndGraphics tears them down and resets the
 * globals so the next test starts from defaults. The other helpers read graphs and the back
 * software screen or write test images, and the pixel readers all return 0xRRGGBB, which lets
 * CountDifferencesFromGolden compare the screen with a loaded golden image pixel by pixel.
 */
#include "support/text_layer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "rezov/base/char_code.h"
#include "rezov/file/file_handle.h"
#include "rezov/font/default_font.h"
#include "rezov/font/font_handle.h"
#include "rezov/font/platform_font.h"
#include "rezov/graphics/font_layer_calls.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/window/library_start.h"

namespace text_layer {

bool StartSoftwareGraphics(int width, int height) {
    SelectUtf8CharCode();
    InitFileAccess();
    InstallFontLayer();
    graphics_test::VirtualBlanks::Install();
    // Settings are reset to defaults first so values left by an earlier test do not carry over;
    // size and 32-bit colour are applied afterwards, before InitGraphics.
    GraphicsScreen = ScreenSettings{};
    GraphicsScreen.softwareRequested = 1; // whatever hardware back ends a test left registered
    GraphDefaults = GraphCreationDefaults{};
    SetScreenSizeValues(width, height);
    GraphicsScreen.colourBits = 32;
    MemImg_SetDefaultColorType(MemImgColorType32);
    // On failure LibraryInitialised is left unset.
    if (InitGraphics() != 0) {
        return false;
    }
    LibraryInitialised = 1;
    return true;
}

void EndGraphics() {
    // The flag is cleared before termination, then each global is reset and the vblank source
    // detached, so a later StartSoftwareGraphics begins from the same state.
    LibraryInitialised = 0;
    TerminateGraphics();
    GraphicsScreen = ScreenSettings{};
    GraphDefaults = GraphCreationDefaults{};
    FontLayer = FontLayerCalls{};
    DefaultFont = DefaultFontState{};
    SetVBlankSource(nullptr);
}

void WriteBmp(const std::string &path, int width, int height, int seed) {
    graphics_test::WriteBmp24(path, width, height, [seed](int x, int y) {
        // Each channel is taken modulo 256; e.g. pixel (300, 2) with seed 7 is 0x2C0207.
        return static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | (seed & 0xFF));
    });
}

void WritePng(const std::string &path, int width, int height, int seed) {
    graphics_test::WritePng(path, width, height, [seed](int x, int y) {
        // The same pattern with an opaque alpha byte.
        return 0xFF000000u | static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | (seed & 0xFF));
    });
}

bool FaceInstalled(const char *face) {
    // True only when the enumeration reports exactly one name for face.
    return EnumFontFaceNames(nullptr, 0, 0, 0, 0, face, 1) == 1;
}

int FontSize(int32_t font) {
    // Validity is checked first, so an invalid handle gives -1 without a size query.
    return IsFontHandleValid(font) == 1 ? GetFontHandleSize(font) : -1;
}

bool IsGraph(int32_t graph) {
    return GetGraphHandleData(graph) != nullptr;
}

int GraphWidth(int32_t graph) {
    // Both start at 0, the value returned if the query does not write them.
    int width = 0;
    int height = 0;
    GetGraphSize(graph, &width, &height);
    return width;
}

int GraphHeight(int32_t graph) {
    int width = 0;
    int height = 0;
    GetGraphSize(graph, &width, &height);
    return height;
}

uint32_t GraphPixel(int32_t graph, int x, int y) {
    return graphics_test::GraphRgb(graph, x, y);
}

void FillScreen(int r, int g, int b) {
    MemImg_FillRawRect(&SoftwareScreens.back, nullptr, GetScreenColor(r, g, b));
}

uint32_t ScreenPixel(int x, int y) {
    return graphics_test::Rgb(&SoftwareScreens.back, x, y);
}

bool SaveScreenPng(const std::string &path, int width, int height) {
    // Alpha is forced opaque because ScreenPixel returns only the colour bits; the path is widened
    // for the save call.
    graphics_test::Image image(width, height, [](int x, int y) { return 0xFF000000u | ScreenPixel(x, y); });
    return SaveBaseImageToPng(graphics_test::Wide(path).c_str(), image.get(), 6) == 0;
}

int32_t LoadImageGraph(const std::string &path) {
    return LoadGraphFromFileA(path.c_str());
}

int CountDifferencesFromGolden(const std::string &path, int width, int height) {
    if (std::getenv("VESK_WRITE_GOLDEN") != nullptr) {
        // Parent directories are created so a golden for a new test can be written into a folder
        // that does not exist yet.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(SaveScreenPng(path, width, height)) << path;
    }
    const int32_t expected = LoadImageGraph(path);
    // A missing or mis-sized golden counts every pixel as differing, e.g. 640 x 480 returns
    // 307200, so any caller comparing against a threshold fails too.
    if (expected == -1 || GraphWidth(expected) != width || GraphHeight(expected) != height) {
        ADD_FAILURE() << "no golden image of " << width << " x " << height << ": " << path;
        return width * height;
    }
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only exact 0xRRGGBB matches count as equal; no tolerance is applied.
            differing += ScreenPixel(x, y) != GraphPixel(expected, x, y) ? 1 : 0;
        }
    }
    return differing;
}

int GraphCount() {
    return GetGraphHandleCount();
}

} // namespace text_layer
