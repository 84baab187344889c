// Graphics started through the graphics core on a real window of the
// platform layer, in software or on the Direct3D 9 back end (optionally with
// the face's caps narrowed, so that no programmable shader exists), and the
// draw target read back as 0xRRGGBB.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/vblank.h"
#include "rezov/window/main_window.h"
#include "support/hardware_renderer.h"

namespace d3d9_test {

// Starts graphics in the constructor and shuts it down in the destructor. It overwrites shared
// globals: MainWindow.run, GraphicsScreen, GraphDefaults, PlatformSetup, the vblank source and the
// Direct3D 9 backend registration. A second live instance would therefore save the first one's
// window as its own and restore it later.
class GraphicsOn {
public:
    // The no-argument Read uses these sizes, so a fixture built with another width or height must
    // call the three-argument Read with its own size.
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    // Only kGraphicsApiD3D9 selects the device path; any other api value requests the software
    // renderer, and narrowCaps is then ignored.
    GraphicsOn(int api, bool narrowCaps, int width = kWidth, int height = kHeight) {
        StartPlatformVideo();
        RegisterPlatformWindowClass(u"D3D9TestWindow", DefaultPlatformWindowProc);
        PlatformWindowCreate create;
        create.className = u"D3D9TestWindow";
        create.title = u"";
        create.width = width;
        create.height = height;
        window_ = CreatePlatformWindow(create);
        // Saved before being overwritten so the destructor can put the previous window and active
        // flag back.
        savedWindow_ = MainWindow.run.window;
        savedActive_ = MainWindow.run.active;
        MainWindow.run.window = window_;
        MainWindow.run.active = 1;
        graphics_test::VirtualBlanks::Install();
        // Reset to defaults before sizing, so screen or creation settings left by an earlier test
        // never reach InitGraphics.
        GraphicsScreen = ScreenSettings{};
        GraphDefaults = GraphCreationDefaults{};
        PlatformSetup = PlatformSetupState{};
        SetScreenSizeValues(width, height);
        GraphicsScreen.colourBits = 32;
        MemImg_SetDefaultColorType(MemImgColorType32);
        if (api == kGraphicsApiD3D9) {
            // The narrowing is applied before the backend is registered and before InitGraphics
            // creates the device, so the device already reports the reduced caps.
            if (narrowCaps) {
                GpuD3D9Narrowing narrowing;
                narrowing.enabled = true;
                GpuD3D9NarrowCaps(narrowing);
            }
            RegisterDirect3D9Backend();
            Graphics_Platform_SelectD3D9(0);
        } else {
            GraphicsScreen.softwareRequested = 1;
        }
        InitSinTable();
        // started_ stays false if the window could not be made or InitGraphics returned nonzero;
        // nothing is cleared then, and the destructor skips TerminateGraphics.
        started_ = window_ != nullptr && InitGraphics() == 0;
        if (started_) {
            SetDrawTarget(kBackScreen);
            // Untouched pixels read back as 0x285078 (40 = 0x28, 80 = 0x50, 120 = 0x78).
            SetBackgroundColour(40, 80, 120, 0);
            ClearDrawTarget();
        }
    }

    // Graphics is terminated first, while its window still exists; the window is destroyed last,
    // after MainWindow.run points at the saved one again.
    ~GraphicsOn() {
        if (started_) {
            TerminateGraphics();
        }
        RegisterGraphicsBackend(kGraphicsApiD3D9, nullptr);
        GraphicsApiCode = kGraphicsApiSoftware;
        GraphicsScreen = ScreenSettings{};
        GraphDefaults = GraphCreationDefaults{};
        PlatformSetup = PlatformSetupState{};
        SetVBlankSource(nullptr);
        // Passing a default narrowing undoes the constructor's enabled one, so later tests see the
        // device's full caps.
        GpuD3D9NarrowCaps({});
        MainWindow.run.window = savedWindow_;
        MainWindow.run.active = savedActive_;
        if (window_ != nullptr) {
            DestroyPlatformWindow(window_);
        }
    }

    // Copying would let two destructors terminate graphics and destroy the same window twice.
    GraphicsOn(const GraphicsOn &) = delete;
    GraphicsOn &operator=(const GraphicsOn &) = delete;

    bool started() const { return started_; }

    // The back screen of the default size as 0xRRGGBB, first row first.
    static std::vector<uint32_t> Read() { return Read(kBackScreen, kWidth, kHeight); }

    // A draw target (the back screen or a graph) as 0xRRGGBB, first row first.
    static std::vector<uint32_t> Read(DxHandleValue target, int width, int height) {
        // An empty result signals a failed lock; callers compare its size with width * height.
        std::vector<uint32_t> pixels;
        const IntRect rect{0, 0, width, height};
        BaseImage image{};
        if (LockDrawTargetRect(&rect, &image, target, 0, 0, 0) != 0 || image.pixels == nullptr) {
            ADD_FAILURE() << "no lock";
            return pixels;
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint32_t value = 0;
                // Each pixel is read as 4 bytes at y * pitch + x * 4, so pitch may exceed width *
                // 4. For example, x = 3, y = 2 and a pitch of 640 read from offset 1292. memcpy
                // avoids an unaligned 32-bit load.
                std::memcpy(&value, image.pixels + static_cast<size_t>(y) * image.pitch + x * 4, 4);
                int r = 0, g = 0, b = 0;
                // Unpacking through the locked image's own format makes the result independent of
                // the channel order; alpha is dropped by passing nullptr.
                ColorFormatUnpack(&image.format, value, &r, &g, &b, nullptr);
                pixels.push_back(static_cast<uint32_t>(r << 16 | g << 8 | b));
            }
        }
        // Only reached after a successful lock, so each lock is matched by exactly one unlock.
        UnlockDrawTarget();
        return pixels;
    }

private:
    // Declared first, so it is constructed before the constructor body calls InitGraphics and
    // destroyed only after the destructor body has run.
    ForceHardwareRenderer hardware_; // Direct3D 9 even on a software rasteriser
    PlatformWindow *window_ = nullptr;
    PlatformWindow *savedWindow_ = nullptr;
    int32_t savedActive_ = 0;
    bool started_ = false;
};

} // namespace d3d9_test
