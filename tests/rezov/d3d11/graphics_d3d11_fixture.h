// Graphics started through the graphics core on the Direct3D 11 back end, on
// a real 640 x 480 window of the platform layer; the end checks that nothing
// of the device is left alive.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/vblank.h"
#include "rezov/image/base_image.h"
#include "rezov/window/main_window.h"
#include "support/hardware_renderer.h"
#include "support/log_capture.h"

class D3D11Graphics : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(StartPlatformVideo(), 0);
        RegisterPlatformWindowClass(u"D3D11GraphicsWindow", DefaultPlatformWindowProc);
        PlatformWindowCreate create;
        create.className = u"D3D11GraphicsWindow";
        create.title = u"";
        create.width = 640;
        create.height = 480;
        window_ = CreatePlatformWindow(create);
        ASSERT_NE(window_, nullptr);
        savedWindow_ = MainWindow.run.window;
        MainWindow.run.window = window_;
        savedActive_ = MainWindow.run.active;
        MainWindow.run.active = 1;
        graphics_test::VirtualBlanks::Install();
        GraphicsScreen = ScreenSettings{};
        GraphDefaults = GraphCreationDefaults{};
        PlatformSetup = PlatformSetupState{};
        SetScreenSizeValues(640, 480);
        GraphicsScreen.colourBits = 32;
        MemImg_SetDefaultColorType(MemImgColorType32);
        DXGIAdapterList.count = 0;
        RegisterDirect3D11Backend();
        ASSERT_EQ(InitGraphics(), 0) << log_.Text();
    }

    void TearDown() override {
        TerminateGraphics();
        EXPECT_NE(log_.Text().find("Direct3D11 のオブジェクト合計数 : 0\n"), std::string::npos);
        for (int kind = 0; kind < static_cast<int>(GpuObjectKind::Count); ++kind) {
            EXPECT_EQ(GpuLiveObjectCount(static_cast<GpuObjectKind>(kind)), 0) << "kind " << kind;
        }
        EXPECT_FALSE(IsGpuCoreOpen());
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        GraphicsApiCode = kGraphicsApiSoftware;
        GraphicsScreen = ScreenSettings{};
        GraphDefaults = GraphCreationDefaults{};
        PlatformSetup = PlatformSetupState{};
        SetVBlankSource(nullptr);
        MainWindow.run.window = savedWindow_;
        MainWindow.run.active = savedActive_;
        DestroyPlatformWindow(window_);
    }

    // The graph's pixels read back through the lock, 0xRRGGBB each.
    std::vector<uint32_t> ReadGraph(DxHandleValue graph, int width, int height) {
        std::vector<uint32_t> pixels;
        const IntRect rect{0, 0, width, height};
        BaseImage image{};
        EXPECT_EQ(LockDrawTargetRect(&rect, &image, graph, 0, 0, 0), 0);
        if (image.pixels == nullptr) {
            return pixels;
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint32_t value = 0;
                std::memcpy(&value, image.pixels + static_cast<size_t>(y) * image.pitch + x * 4, 4);
                int r = 0, g = 0, b = 0;
                ColorFormatUnpack(&image.format, value, &r, &g, &b, nullptr);
                pixels.push_back(static_cast<uint32_t>(r << 16 | g << 8 | b));
            }
        }
        UnlockDrawTarget();
        return pixels;
    }

    // Keeps the hardware back end on an OpenGL that rasterises on the processor.
    ForceHardwareRenderer hardware_;
    LogCapture log_;
    PlatformWindow *window_ = nullptr;
    PlatformWindow *savedWindow_ = nullptr;
    int32_t savedActive_ = 0;
};
