// The pictures-and-windows area: the message and choice windows that show
// the texts of the message and choice commands. It may call game/text,
// game/interpreter, game/data, game/shell and the multimedia layer; the
// game's input and sound effects it reaches through WindowHooks.
//
// This header is what the windows read of the game's input once per update,
// and the sound effects they play.
#pragma once

#include <cstdint>

#include "game/shell/game_sound.h"

struct WindowInput {
    bool decide = false;     // decide newly pressed
    bool cancel = false;     // cancel newly pressed
    bool up = false;         // up, newly pressed or repeating while held
    bool down = false;       // down, newly pressed or repeating while held
    bool left = false;       // left newly pressed
    bool right = false;      // right newly pressed
    bool mouseLeft = false;  // left button newly pressed
    bool mouseRight = false; // right button newly pressed
    int32_t mouseX = 0;      // mouse position in game pixels
    int32_t mouseY = 0;
};

// Start-up installs the game's input; tests may install their own first.
struct WindowServices {
    // The input of this frame.
    WindowInput (*readInput)() = nullptr;
    // Plays a sound effect by its database number (the game's sound front
    // unless replaced).
    void (*playSoundEffect)(int32_t number) = PlaySeByNumber;
};

extern WindowServices WindowHooks;

WindowInput ReadWindowInput();
void PlayWindowSound(int32_t number);
