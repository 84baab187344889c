// Draws one scene by the software renderer and on a hardware back end
// (Direct3D 11, and Direct3D 9 for the three-way comparisons), reads both back from the back screen and compares
// them region by region: exact, within a tolerance per channel, or within the
// tolerance inside a shape with a few differing pixels allowed along its
// outline. A failing comparison writes both frames and their difference as
// PNGs beside the test program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/base/base_math.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/vblank.h"
#include "rezov/image/image_load.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "support/hardware_renderer.h"
#include "support/log_capture.h"

namespace parity {

using namespace graphics_test;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr uint32_t kBackground = 0x285078; // the colour the back screen is cleared to

struct Frame {
    int api = -1;
    std::vector<uint32_t> pixels; // 0xRRGGBB
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * kWidth + x]; }
};

// An opaque pattern and a picture whose alpha runs across it.
inline uint32_t Faded(int x, int y) {
    return static_cast<uint32_t>((x * 10) & 0xFF) << 24 | (Pattern(x, y) & 0xFFFFFF);
}

// The scene gets a 32 x 32 opaque graph and a 24 x 24 one with alpha.
using Scene = std::function<void(DxHandleValue, DxHandleValue)>;

// The back screen as 0xRRGGBB, first row first (empty when it cannot be locked).
inline std::vector<uint32_t> ReadBackScreen() {
    std::vector<uint32_t> pixels;
    const IntRect rect{0, 0, kWidth, kHeight};
    BaseImage image{};
    if (LockDrawTargetRect(&rect, &image, kBackScreen, 0, 0, 0) == 0 && image.pixels != nullptr) {
        const int bytes = image.format.bytesPerPixel;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                uint32_t value = 0;
                std::memcpy(&value, image.pixels + static_cast<size_t>(y) * image.pitch + x * bytes,
                            static_cast<size_t>(bytes));
                int r = 0, g = 0, bl = 0;
                ColorFormatUnpack(&image.format, value, &r, &g, &bl, nullptr);
                pixels.push_back(static_cast<uint32_t>(r << 16 | g << 8 | bl));
            }
        }
        UnlockDrawTarget();
    }
    return pixels;
}

// Starts graphics on the API asked for (software, Direct3D 9 or 11) at the
// colour depth asked for, runs the scene on the back screen and reads it back.
inline Frame RenderOn(int api, const Scene &scene, int colourBits = 32) {
    const ForceHardwareRenderer hardware; // the back end asked for, even on a software rasteriser
    Frame frame;
    LogCapture log;
    StartPlatformVideo();
    RegisterPlatformWindowClass(u"D3D11ParityWindow", DefaultPlatformWindowProc);
    PlatformWindowCreate create;
    create.className = u"D3D11ParityWindow";
    create.title = u"";
    create.width = kWidth;
    create.height = kHeight;
    PlatformWindow *window = CreatePlatformWindow(create);
    if (window == nullptr) {
        ADD_FAILURE() << "no window";
        return frame;
    }
    PlatformWindow *savedWindow = MainWindow.run.window;
    const int32_t savedActive = MainWindow.run.active;
    MainWindow.run.window = window;
    MainWindow.run.active = 1;
    VirtualBlanks::Install();
    GraphicsScreen = ScreenSettings{};
    GraphDefaults = GraphCreationDefaults{};
    PlatformSetup = PlatformSetupState{};
    SetScreenSizeValues(kWidth, kHeight);
    GraphicsScreen.colourBits = colourBits;
    MemImg_SetDefaultColorType(colourBits == 16 ? MemImgColorType16 : MemImgColorType32);
    if (api == kGraphicsApiD3D11) {
        RegisterDirect3D11Backend();
    } else if (api == kGraphicsApiD3D9) {
        RegisterDirect3D9Backend();
        Graphics_Platform_SelectD3D9(0);
    }
    InitSinTable();
    if (InitGraphics() == 0) {
        frame.api = GraphicsApiCode;
        EXPECT_EQ(frame.api, api) << log.Text();
        SetDrawTarget(kBackScreen);
        SetBackgroundColour(40, 80, 120, 0);
        ClearDrawTarget();
        Image opaque(32, 32);
        Image faded(24, 24, Faded, true);
        const DxHandleValue a = CreateGraphFromBaseImage(opaque.get());
        const DxHandleValue b = CreateGraphFromBaseImage(faded.get());
        const int32_t savedInitialised = LibraryInitialised;
        LibraryInitialised = 1;
        scene(a, b);
        LibraryInitialised = savedInitialised;
        SetBlendModeParam(0, 255);
        SetDrawBrightRGB(255, 255, 255);
        frame.pixels = ReadBackScreen();
        TerminateGraphics();
    } else {
        ADD_FAILURE() << log.Text();
    }
    RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
    RegisterGraphicsBackend(kGraphicsApiD3D9, nullptr);
    GraphicsApiCode = kGraphicsApiSoftware;
    GraphicsScreen = ScreenSettings{};
    GraphDefaults = GraphCreationDefaults{};
    PlatformSetup = PlatformSetupState{};
    SetVBlankSource(nullptr);
    MainWindow.run.window = savedWindow;
    MainWindow.run.active = savedActive;
    DestroyPlatformWindow(window);
    return frame;
}

inline Frame Render(bool hardware, const Scene &scene) {
    return RenderOn(hardware ? kGraphicsApiD3D11 : kGraphicsApiSoftware, scene);
}

inline int ChannelDifference(uint32_t p, uint32_t q) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        most = std::max(most, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
    }
    return most;
}

inline void SavePng(const std::string &name, const std::vector<uint32_t> &pixels) {
    Image image(kWidth, kHeight, [&](int x, int y) { return pixels[static_cast<size_t>(y) * kWidth + x]; });
    // Beside the test program, as the working folder is removed at the end.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    const std::string path = (folder / name).string();
    EXPECT_EQ(SaveBaseImageToPng(Wide(path).c_str(), image.get(), 6), 0) << path;
}

// A region of the frame and how closely the two frames must agree in it.
struct Region {
    std::string what;
    IntRect rect;
    int tolerance; // per channel everywhere (0: exact)
    // Outlined: the tolerance holds inside the shape; pixels within one pixel
    // of its outline (or of the region's border) may differ more, at most
    // 0.5% of the shape's pixels.
    bool outlined;
    // Per mille of the shape's pixels allowed to differ along the outline,
    // and inside it (texel picks a hair from a texel border).
    int outlineShare = 5;
    int insideShare = 0;
};

// Whether the pixel lies within one pixel of a shape's outline in either
// frame: its neighbourhood holds both background and drawn pixels.
inline bool NearOutline(const Frame &soft, const Frame &hard, int x, int y) {
    for (const Frame *f : {&soft, &hard}) {
        bool background = false, drawn = false;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = std::clamp(x + dx, 0, kWidth - 1), ny = std::clamp(y + dy, 0, kHeight - 1);
                (f->At(nx, ny) == kBackground ? background : drawn) = true;
            }
        }
        if (background && drawn) {
            return true;
        }
    }
    return false;
}

inline void Compare(const char *name, const Frame &soft, const Frame &hard, const std::vector<Region> &regions) {
    ASSERT_EQ(soft.api, kGraphicsApiSoftware);
    ASSERT_TRUE(hard.api == kGraphicsApiD3D11 || hard.api == kGraphicsApiD3D9) << hard.api;
    ASSERT_EQ(soft.pixels.size(), static_cast<size_t>(kWidth * kHeight));
    ASSERT_EQ(hard.pixels.size(), soft.pixels.size());
    bool failed = false;
    for (const Region &r : regions) {
        int off = 0, offInside = 0, shape = 0, most = 0, mostInside = 0;
        std::string first;
        for (int y = r.rect.top; y < r.rect.bottom; ++y) {
            for (int x = r.rect.left; x < r.rect.right; ++x) {
                shape += soft.At(x, y) != kBackground ? 1 : 0;
                const int difference = ChannelDifference(soft.At(x, y), hard.At(x, y));
                const bool nearOutline =
                    r.outlined && (x <= r.rect.left + 1 || x >= r.rect.right - 2 || y <= r.rect.top + 1 ||
                                   y >= r.rect.bottom - 2 || NearOutline(soft, hard, x, y));
                most = std::max(most, difference);
                mostInside = nearOutline ? mostInside : std::max(mostInside, difference);
                if (difference <= r.tolerance) {
                    continue;
                }
                if (off++ == 0) {
                    char text[80];
                    std::snprintf(text, sizeof text, " (first at %d,%d: %06X against %06X)", x, y, soft.At(x, y),
                                  hard.At(x, y));
                    first = text;
                }
                if (!nearOutline) {
                    ++offInside;
                }
            }
        }
        const bool bad = offInside * 1000 > r.insideShare * shape ||
                         (r.outlined && off * 1000 > r.outlineShare * std::max(shape, 1));
        // The measured agreement, for tightening the tolerances.
        std::printf("[parity] %s / %s: most %d (inside %d), %d of %d pixels beyond %d (%d inside)\n", name,
                    r.what.c_str(), most, mostInside, off, shape, r.tolerance, offInside);
        if (!first.empty()) {
            std::printf("[parity]   %s\n", first.c_str());
        }
        EXPECT_FALSE(bad) << r.what << ": " << off << " pixels differ, " << offInside << " inside, of " << shape
                          << first;
        failed = failed || bad;
    }
    if (failed) {
        std::vector<uint32_t> difference(soft.pixels.size());
        for (size_t i = 0; i < difference.size(); ++i) {
            const int d = ChannelDifference(soft.pixels[i], hard.pixels[i]);
            difference[i] = d == 0 ? 0 : 0xFF0000u | static_cast<uint32_t>(std::min(255, d * 16)) << 8;
        }
        SavePng(std::string(name) + "_software.png", soft.pixels);
        SavePng(std::string(name) + (hard.api == kGraphicsApiD3D9 ? "_d3d9.png" : "_d3d11.png"), hard.pixels);
        SavePng(std::string(name) + "_difference.png", difference);
    }
}

inline void Both(const char *name, const Scene &scene, const std::vector<Region> &regions) {
    const Frame soft = Render(false, scene);
    const Frame hard = Render(true, scene);
    Compare(name, soft, hard, regions);
}

// The scene in software, on Direct3D 11 and on Direct3D 9; both devices
// against the software frame. The three frames in that order.
inline std::vector<Frame> AllThree(const char *name, const Scene &scene, const std::vector<Region> &regions) {
    std::vector<Frame> frames = {RenderOn(kGraphicsApiSoftware, scene), RenderOn(kGraphicsApiD3D11, scene),
                                 RenderOn(kGraphicsApiD3D9, scene)};
    Compare(name, frames[0], frames[1], regions);
    Compare((std::string(name) + "_on_d3d9").c_str(), frames[0], frames[2], regions);
    return frames;
}

// A mask picture of 8 x 8 cells: closed where x and y fall in different
// halves of a cell, with the mask byte 0xFF on even rows and 0x01 on odd
// ones (any byte but 0 closes).
inline void WriteMaskPattern(const std::string &path) {
    WriteBmp24(path, 8, 8, [](int x, int y) { return ((x < 4) != (y < 4)) ? (y % 2 == 0 ? 0xFFFFFFu : 0x01u) : 0u; });
}

// Masked drawing: opaque boxes and graphs under a mask screen filled, cleared
// and cut by the pattern of WriteMaskPattern (read from maskPath); then the
// mask screen goes and a last box is drawn unmasked.
inline Scene MaskScene(const std::string &maskPath) {
    return [maskPath](DxHandleValue opaque, DxHandleValue) {
        ASSERT_EQ(CreateMaskScreen(), 0);
        ASSERT_EQ(FillMaskScreen(1), 0);
        DrawColourBoxFilled(10, 10, 60, 60, 0xFF0000);
        DrawGraphAt(70, 10, opaque, 0);
        ASSERT_EQ(FillMaskScreen(0), 0);
        DrawColourBoxFilled(10, 70, 60, 120, 0x00FF00);
        DrawGraphAt(70, 70, opaque, 0);
        const DxHandleValue mask = LoadMaskFromFileA(maskPath.c_str());
        ASSERT_GT(mask, 0);
        for (int y = 128; y < 200; y += 8) {
            for (int x = 0; x < 160; x += 8) {
                DrawMaskOntoMaskScreen(x, y, mask, kMaskCopy);
            }
        }
        DrawColourBoxFilled(4, 130, 100, 190, 0x3040F0);
        DrawGraphAt(110, 140, opaque, 0);
        DeleteMaskScreen();
        // Unmasked again.
        DrawColourBoxFilled(200, 10, 220, 30, 0xFFFFFF);
    };
}

// What MaskScene leaves: the closed mask kept the background, the open one
// let the draws through, the pattern cut the third box.
inline void ExpectMaskSceneResults(const Frame &frame) {
    ASSERT_EQ(frame.pixels.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(frame.At(30, 30), kBackground);
    EXPECT_EQ(frame.At(30, 90), 0x00FF00u);
    EXPECT_EQ(frame.At(1 + 8, 131), 0x3040F0u);
    EXPECT_EQ(frame.At(5 + 8, 131), kBackground); // mask byte 0x01
    EXPECT_EQ(frame.At(5 + 8, 130), kBackground); // mask byte 0xFF
    EXPECT_EQ(frame.At(210, 20), 0xFFFFFFu);
}

} // namespace parity
