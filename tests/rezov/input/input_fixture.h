// Shared set-up of the input tests: the layer started headless with the input
// layer installed, a private lock folder, a captured log and a settable
// multimedia timer; keys, buttons and wheel arrive as pushed SDL events, pads
// as SDL virtual joysticks.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/sdl_input.h"
#include "rezov/base/clock.h"
#include "rezov/input/input_state.h"
#include "rezov/input/pads.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/message_pump.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace input_test {

inline int64_t clockMs = 500000;

inline int64_t FakeClock() {
    return clockMs;
}

// SDL's id of the only live window (the main window).
inline uint32_t MainWindowId() {
    for (uint32_t id = 1; id < 4096; ++id) {
        if (SDL_GetWindowFromID(id) != nullptr) {
            return id;
        }
    }
    return 0;
}

// repeat: a key-down that the keyboard's auto-repeat sends while the key is held.
inline void PushKey(SDL_Scancode code, bool down, bool repeat = false) {
    SDL_Event event;
    SDL_zero(event);
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&event);
}

inline void PushButton(uint8_t button, bool down) {
    SDL_Event event;
    SDL_zero(event);
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&event);
}

class InputTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", lockFolder_.Path().c_str(), 1);
        clockMs = 500000;
        SetMillisecondTimerSource(FakeClock);
        ResetLayerServices();
        Input = InputState{};
        MainWindow.settings = MainWindowSettings{};
        MainWindow.run = MainWindowRuntime{};
        WindowsVersionCode = 268;
    }
    void TearDown() override {
        for (int id : pads_) {
            DetachPlatformVirtualPad(id);
        }
        EndLibrary();
        TerminateInput();
        Input = InputState{};
        ResetLayerServices();
        SetMillisecondTimerSource(nullptr);
        MainWindow.settings = MainWindowSettings{};
        WindowsVersionCode = 268;
    }

    // Starts the layer with the input layer in place.
    void Start() {
        InstallInputLayer();
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_NE(GetMainWindowHandle(), nullptr);
        ASSERT_EQ(Input.started, 1);
    }

    // One message pump pass a millisecond later, so the next read is fresh.
    void Pump() {
        ++clockMs;
        RunMessagePump();
    }

    // Attaches a virtual pad and pumps, so the device change re-scans the pads.
    int Attach(const PlatformVirtualPad &pad) {
        const int id = AttachPlatformVirtualPad(pad);
        EXPECT_GE(id, 0) << SDL_GetError();
        if (id >= 0) {
            pads_.push_back(id);
        }
        Pump();
        return id;
    }
    void Detach(int id) {
        std::erase(pads_, id);
        DetachPlatformVirtualPad(id);
        Pump();
    }

    static PlatformVirtualPad Controller(uint16_t vendor, uint16_t product, const char *name = "Virtual pad") {
        PlatformVirtualPad pad;
        pad.vendor = vendor;
        pad.product = product;
        pad.name = name;
        pad.rumble = true;
        return pad;
    }
    // No "Xbox" in the name: SDL would give such a name its own button layout.
    static PlatformVirtualPad Xbox360() { return Controller(0x045E, 0x028E, "Virtual X360"); }
    static PlatformVirtualPad Joystick(const char *name = "Virtual joystick") {
        PlatformVirtualPad pad;
        pad.gameController = false;
        pad.name = name;
        pad.axes = 6;
        pad.buttons = 24;
        pad.hats = 1;
        return pad;
    }

    TempFolder lockFolder_;
    LogCapture log_;
    std::vector<int> pads_;
};

} // namespace input_test
