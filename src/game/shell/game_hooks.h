// Services that the shell calls in the game areas above it (save data, the
// event interpreter, compiled text, pictures, the debug views) and in the
// shell's own input and hot-key handling. Each is a hook that its owner
// installs at start-up (InstallGameAreas), and the product leaves none empty:
// a test checks every hook after start-up. What the shell can reach itself
// (the system database, the system state) it reads directly.
#pragma once

#include <cstdint>
#include <string>

// Where the executing interpreter is: -1 for no map event or no common event.
struct ProcessingLocation {
    int32_t mapEvent = -1;
    int32_t commonEvent = -1;
    int32_t line = 0;
};

// The game's input as the error box reads it after one poll.
struct ErrorBoxInput {
    bool decidePressed = false; // newly pressed this poll (keyboard, pad or automatic input)
    bool decideHeld = false;
    bool leftPressed = false; // left mouse button
    bool leftHeld = false;
    bool f11Held = false;
    bool f12Held = false;
};

struct GameHooks {
    // Writes every save file with pending variable writes.
    void (*flushPendingSaveWrites)() = nullptr;
    // The executing interpreter's location.
    ProcessingLocation (*processingLocation)() = nullptr;
    // Literal-backslash escapes of compiled text turned back into backslashes.
    std::string (*unescapeBackslashes)(const std::string &text) = nullptr;
    // The game's screen mask is in use.
    bool (*screenMaskInUse)() = nullptr;
    // Polls the game's input once and reports what the error box reads.
    ErrorBoxInput (*pollInput)() = nullptr;
    // Runs the system hot keys once (F11 window mode, F12 reset, ...).
    void (*handleSystemKeys)() = nullptr;
    // Shows the debug text anew in the debug window.
    void (*refreshDebugWindow)() = nullptr;
    // Test play's F3, F7 and F9: opens or closes the debug window, shows the
    // picture and the variable views.
    void (*toggleDebugWindow)() = nullptr;
    void (*showPictureListView)() = nullptr;
    void (*showVariableListView)() = nullptr;
};

extern GameHooks ShellHooks;
