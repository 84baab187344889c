#include "game/screen/window_input.h"

#include "game/shell/game_sound.h"

// The windows' sound effects play through the game's sound front.
WindowServices WindowHooks{nullptr, PlaySeByNumber};

WindowInput ReadWindowInput() {
    return WindowHooks.readInput != nullptr ? WindowHooks.readInput() : WindowInput{};
}

void PlayWindowSound(int32_t number) {
    if (WindowHooks.playSoundEffect != nullptr) {
        WindowHooks.playSoundEffect(number);
    }
}
