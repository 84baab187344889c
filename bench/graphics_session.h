// The graphics system alone (no whole library) started headless on one back
// end (software, Direct3D 9 or Direct3D 11) in a bench window of the given
// size, for the length of one benchmark run, and ended with it.
#pragma once

#include <cstdlib>

#include "platform/sdl_window.h"
#include "rezov/base/base_math.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/image/base_image.h"
#include "rezov/image/image_load.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"

// The graphics system started as a game starts it (the screen size call, no
// wait for the blank), for a bench's scene kept for the whole program; with
// baseImages the base-image system too. A scene holds it as its first
// member, so that the system is up before the scene's graphs and down after.
class GameGraphicsStart {
public:
    GameGraphicsStart(int width, int height, bool baseImages = false) : baseImages_(baseImages) {
        SetVSyncWait(0);
        SetScreenSizeAndDepth(width, height, 32, 0);
        InitGraphics();
        if (baseImages_) {
            InitBaseImageSystem();
        }
        LibraryInitialised = 1;
    }
    ~GameGraphicsStart() {
        LibraryInitialised = 0;
        if (baseImages_) {
            TerminateBaseImageSystem();
        }
        TerminateGraphics();
    }
    GameGraphicsStart(const GameGraphicsStart &) = delete;
    GameGraphicsStart &operator=(const GameGraphicsStart &) = delete;

private:
    bool baseImages_;
};

// One offscreen window for the whole bench program (the first size asked wins).
inline PlatformWindow *BenchWindow(int width, int height) {
    static PlatformWindow *window = nullptr;
    if (window == nullptr) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (StartPlatformVideo() != 0) {
            return nullptr;
        }
        RegisterPlatformWindowClass(u"GraphicsBench", DefaultPlatformWindowProc);
        PlatformWindowCreate create;
        create.className = u"GraphicsBench";
        create.title = u"";
        create.width = width;
        create.height = height;
        window = CreatePlatformWindow(create);
    }
    return window;
}

class GraphicsSession {
public:
    GraphicsSession(int apiCode, int width, int height) {
        PlatformWindow *window = BenchWindow(width, height);
        if (window == nullptr) {
            return;
        }
        MainWindow.run.window = window;
        MainWindow.run.active = 1;
        GraphicsScreen = ScreenSettings{};
        PlatformSetup = PlatformSetupState{};
        SetScreenSizeValues(width, height);
        GraphicsScreen.colourBits = 32;
        GraphicsScreen.vsyncOff = 1;
        MemImg_SetDefaultColorType(MemImgColorType32);
        Unregister();
        // The back end asked for, even on an OpenGL that rasterises on the processor.
        setenv("VESK_FORCE_HARDWARE_RENDERER", "1", 1);
        if (apiCode == kGraphicsApiD3D9) {
            RegisterDirect3D9Backend();
            Graphics_Platform_SelectD3D9(0);
        } else if (apiCode == kGraphicsApiD3D11) {
            RegisterDirect3D11Backend();
        }
        InitSinTable();
        if (InitGraphics() != 0) {
            return;
        }
        InitBaseImageSystem();
        LibraryInitialised = 1;
        started_ = true;
        ok_ = GraphicsApiCode == apiCode;
    }
    ~GraphicsSession() {
        if (started_) {
            LibraryInitialised = 0;
            TerminateBaseImageSystem();
            TerminateGraphics();
        }
        Unregister();
        GraphicsApiCode = kGraphicsApiSoftware;
        PlatformSetup = PlatformSetupState{};
    }
    GraphicsSession(const GraphicsSession &) = delete;
    GraphicsSession &operator=(const GraphicsSession &) = delete;
    bool ok() const { return ok_; }

private:
    static void Unregister() {
        RegisterGraphicsBackend(kGraphicsApiD3D9, nullptr);
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
    }
    bool started_ = false;
    bool ok_ = false;
};
