// The library started headless on one hardware back end for the length of one
// benchmark run, and ended with it: no thread of the library outlives the
// program's statics, and no run is charged with GPU work another run left queued.
#pragma once

#include <cstdlib>

#include "game/shell/layer_setup.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"

class LibrarySession {
public:
    // registerBackend installs the back end of apiCode; the other hardware back end is left out.
    LibrarySession(int apiCode, void (*registerBackend)()) : apiCode_(apiCode) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // The back end asked for, even on an OpenGL that rasterises on the processor.
        setenv("VESK_FORCE_HARDWARE_RENDERER", "1", 1);
        InstallLayers();
        RegisterGraphicsBackend(kGraphicsApiD3D9, nullptr);
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        registerBackend();
        started_ = InitLibrary() == 0;
        ok_ = started_ && GraphicsApiCode == apiCode;
    }
    ~LibrarySession() {
        if (started_) {
            EndLibrary();
        }
        ResetLayerServices();
        RegisterGraphicsBackend(apiCode_, nullptr);
    }
    LibrarySession(const LibrarySession &) = delete;
    LibrarySession &operator=(const LibrarySession &) = delete;
    bool ok() const { return ok_; }

private:
    int apiCode_;
    bool started_ = false;
    bool ok_ = false;
};
