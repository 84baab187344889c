// Helpers for the graphics core's tests: a software-rendering graphics state
// without a window, small images with known pixels, image files written by
// the project's own writers, and pixel reads from graphs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "rezov/base/memory.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/image/base_image.h"
#include "rezov/image/image_writer.h"
#include "rezov/image/pixel_io.h"
#include "rezov/soft/draw_state.h"

namespace graphics_test {

using PixelFn = std::function<uint32_t(int x, int y)>; // 0xAARRGGBB

// A distinct opaque colour per pixel.
inline uint32_t Pattern(int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>((x * 37 + 11) & 0xFF) << 16 |
           static_cast<uint32_t>((y * 53 + 7) & 0xFF) << 8 | static_cast<uint32_t>((x * 5 + y * 3) & 0xFF);
}

// A BaseImage released at the end of the test.
struct Image {
    BaseImage image{};
    Image() = default;
    Image(int width, int height, const PixelFn &pixel = Pattern, bool alpha = false) {
        if (alpha) {
            CreateBaseImageARGB8(width, height, &image);
        } else {
            CreateBaseImageXRGB8(width, height, &image);
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t value = pixel(x, y);
                // An XRGB pixel carries ones in its spare byte, as the decoders write it.
                pixel_io::Store32(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * 4,
                                  alpha ? value : (value | 0xFF000000u));
            }
        }
    }
    ~Image() { ReleaseBaseImage(&image); }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    BaseImage *get() { return &image; }
};

// A DXT5 image of made-up blocks: each block's colour and alpha end points
// and indices from a fixed sequence, so every interpolation step occurs.
struct Dxt5Image {
    BaseImage image{};
    Dxt5Image(int side, uint32_t seed) : Dxt5Image(side, side, seed) {}
    Dxt5Image(int width, int height, uint32_t seed) {
        const size_t bytes = static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4) * 16;
        // As the DDS reader describes a DXT5 image.
        SetColorFormatARGB8(&image.format);
        image.format.blockKind = 5;
        image.format.bitsPerPixel = 8;
        image.width = width;
        image.height = height;
        image.pixels = static_cast<uint8_t *>(MemAlloc(bytes, __FILE__, __LINE__));
        for (size_t i = 0; i < bytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            image.pixels[i] = static_cast<uint8_t>(seed >> 16);
        }
    }
    ~Dxt5Image() { ReleaseBaseImage(&image); }
    Dxt5Image(const Dxt5Image &) = delete;
    Dxt5Image &operator=(const Dxt5Image &) = delete;
};

// Two graphs of one size drawn side by side (0xRRGGBB pixels, rows 2 x
// width wide): the largest channel difference between the left and the right
// half, and how many left pixels differ from the background they were drawn on.
struct HalvesCompared {
    int most = 0;
    int unlikeBackground = 0;
};
inline HalvesCompared CompareHalves(const std::vector<uint32_t> &pixels, int width, int height, uint32_t background) {
    HalvesCompared result;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t a = pixels[static_cast<size_t>(y) * 2 * width + x];
            const uint32_t b = pixels[static_cast<size_t>(y) * 2 * width + width + x];
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
                result.most = std::max(result.most, d < 0 ? -d : d);
            }
            result.unlikeBackground += a != background ? 1 : 0;
        }
    }
    return result;
}

// 0xRRGGBB of a pixel of a 32-bit memory image (a graph's view or a screen).
inline uint32_t Rgb(const MEMIMG *image, int x, int y) {
    const uint8_t *at = image->Pixels + static_cast<ptrdiff_t>(y) * image->Base->Pitch +
                        static_cast<ptrdiff_t>(x) * image->Base->Format->bytesPerPixel;
    if (image->Base->Format->bytesPerPixel == 2) {
        int r = 0, g = 0, b = 0;
        ColorFormatUnpack(image->Base->Format, pixel_io::Load16(at), &r, &g, &b, nullptr);
        return static_cast<uint32_t>(r << 16 | g << 8 | b);
    }
    return pixel_io::Load32(at) & 0xFFFFFF;
}

inline uint32_t GraphRgb(DxHandleValue graph, int x, int y) {
    GraphHandleData *data = GetGraphHandleData(graph);
    return data != nullptr ? Rgb(&data->view, x, y) : 0xDEADBEEF;
}

// Expects every pixel of the graph to equal pixel(x + dx, y + dy) & 0xFFFFFF.
inline void ExpectGraphPixels(DxHandleValue graph, const PixelFn &pixel, int dx = 0, int dy = 0) {
    GraphHandleData *data = GetGraphHandleData(graph);
    ASSERT_NE(data, nullptr);
    for (int y = 0; y < data->height; ++y) {
        for (int x = 0; x < data->width; ++x) {
            ASSERT_EQ(Rgb(&data->view, x, y), pixel(x + dx, y + dy) & 0xFFFFFF) << "at " << x << "," << y;
        }
    }
}

inline std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

// A 24-bit bottom-up BMP of the pattern.
inline void WriteBmp24(const std::string &path, int width, int height, const PixelFn &pixel = Pattern) {
    const int rowBytes = (width * 3 + 3) & ~3;
    const uint32_t dataBytes = static_cast<uint32_t>(rowBytes * height);
    std::vector<uint8_t> file(54 + dataBytes, 0);
    auto put16 = [&](size_t at, uint32_t v) { pixel_io::Store16(&file[at], v); };
    auto put32 = [&](size_t at, uint32_t v) { pixel_io::Store32(&file[at], v); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, dataBytes);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = &file[54 + static_cast<size_t>(height - 1 - y) * rowBytes];
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixel(x, y);
            row[x * 3 + 0] = static_cast<uint8_t>(v);
            row[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(v >> 16);
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
}

inline void WritePng(const std::string &path, int width, int height, const PixelFn &pixel = Pattern,
                     bool alpha = false) {
    Image image(width, height, pixel, alpha);
    ASSERT_EQ(SaveBaseImageToPng(Wide(path).c_str(), image.get(), 6), 0);
}

inline std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Software rendering at 32 bits with the Graph type registered and a back
// screen, as graphics start leaves it; everything is undone afterwards.
class SoftwareGraphics : public testing::Test {
protected:
    void SetUp() override {
        GraphicsScreen = ScreenSettings{};
        GraphicsScreen.width = 64;
        GraphicsScreen.height = 48;
        GraphicsScreen.colourBits = 32;
        GraphicsScreen.started = 1;
        DeviceCaps = DeviceCapabilities{};
        GraphicsApiCode = kGraphicsApiSoftware;
        GraphDefaults = GraphCreationDefaults{};
        DrawSettings = DrawSettingsRecord{};
        DrawSettings.targets[0] = kFrontScreen;
        DrawSettings.blendGraph = -1;
        DrawSettings.depthTarget = -2;
        DrawSettings.targetWidth = 64;
        DrawSettings.targetHeight = 48;
        MemImg_InitTables();
        MemImg_SetDefaultColorType(MemImgColorType32);
        ASSERT_EQ(InitGraphHandleType(), 0);
        SoftwareScreens.back = MEMIMG{};
        ASSERT_EQ(MemImg_Create(&SoftwareScreens.back, 64, 48, 0, 0, MemImgColorType32, 0, 0), 0);
        SoftwareScreens.target = &SoftwareScreens.back;
    }
    void TearDown() override {
        TermGraphHandleType();
        MemImg_Release(&SoftwareScreens.back);
        SoftwareScreens = SoftwareScreenSet{};
        GraphicsScreen = ScreenSettings{};
        GraphDefaults = GraphCreationDefaults{};
        SetGraphMovieLink(nullptr);
    }
};

} // namespace graphics_test

#include "rezov/base/clock.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/vblank.h"

namespace graphics_test {

// Vertical blanks on a virtual clock: each wait jumps to the next multiple of
// the period, each sleep advances the clock, so nothing really waits.
struct VirtualBlanks {
    static inline int64_t clock = 0;
    static inline int64_t period = 0;
    static inline int waits = 0;
    static inline int64_t slept = 0;
    static int64_t Now() { return clock; }
    static void Wait() {
        ++waits;
        clock = (clock / period + 1) * period;
    }
    static void Sleep(int milliseconds) {
        slept += milliseconds;
        clock += MillisecondsToCount(milliseconds);
    }
    static void Install(int hz = 60) {
        clock = 0;
        waits = 0;
        slept = 0;
        period = MillisecondsToCount(1000) / hz;
        static const VBlankSource source = {Now, Wait, Sleep};
        SetVBlankSource(&source);
    }
};

// Graphics started by InitGraphics in software rendering, without a window.
class StartedGraphics : public testing::Test {
protected:
    void SetUp() override {
        VirtualBlanks::Install();
        GraphicsScreen = ScreenSettings{};
        GraphDefaults = GraphCreationDefaults{};
        SetScreenSizeValues(64, 48);
        GraphicsScreen.colourBits = 32;
        MemImg_SetDefaultColorType(MemImgColorType32);
        ASSERT_EQ(InitGraphics(), 0);
    }
    void TearDown() override {
        TerminateGraphics();
        GraphicsScreen = ScreenSettings{};
        GraphDefaults = GraphCreationDefaults{};
        SetVBlankSource(nullptr);
    }
};

} // namespace graphics_test
