/*
 * Routes window input and sound effects through WindowHooks; a missing hook gives an empty input
 * or no sound.
 */
#include "game/screen/window_input.h"

WindowServices WindowHooks;

WindowInput ReadWindowInput() {
    return WindowHooks.readInput != nullptr ? WindowHooks.readInput() : WindowInput{};
}

void PlayWindowSound(int32_t number) {
    if (WindowHooks.playSoundEffect != nullptr) {
        WindowHooks.playSoundEffect(number);
    }
}
