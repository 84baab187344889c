// What the picture-effect command does on the map: timed display effects and
// settings of one character, the map view's zoom, and the screen-mask use of
// the characters in a range of numbers.
#pragma once

#include <cstdint>

#include "game/interpreter/commands_pictures.h"

class Game_Character;

// Stores one effect (operands already clamped) on the character; a graphic
// change reloads the character's sprite at once.
void ApplyCharacterEffect(Game_Character &character, const CharacterEffect &effect);
// Sets or clears the screen-mask use of the followers (-3..-7), the hero (-2),
// the interpreter's own map event (-1) and the map events numbered lo..hi.
void SetCharacterScreenMask(const EventInterpreter &interpreter, int32_t lo, int32_t hi, bool on);
// Fills the picture-effect command's map hooks.
void InstallCharacterEffects();
