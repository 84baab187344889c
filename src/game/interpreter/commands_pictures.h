// What the picture-effect command reaches in the map area: effects on one
// character, the map view's zoom and the screen-mask flag of characters. The
// map area installs these; until then those targets change nothing.
#pragma once

#include <cstdint>
#include <string>

class EventInterpreter;

// One character effect with its operands already clamped as stored: value is
// what effects 0-3 and 5-18 store (effect 0 and 2-3: the packed colour),
// second the other value of effects 1, 4 and 7 (the y amount or the
// amplitude), third the shake count; text the expanded graphic name of 50
// and 51, value the overlay number of 51.
struct CharacterEffect {
    int32_t effect = 0;
    int32_t frames = 0;
    int32_t value = 0;
    int32_t second = 0;
    int32_t third = 0;
    std::string text;
};

struct PictureEffectHooks {
    // The character that a character operand names (-1 the executing event,
    // -2 the hero, -3..-7 followers, others map events); nothing when none.
    void (*applyCharacterEffect)(EventInterpreter &interpreter, int32_t characterOperand,
                                 const CharacterEffect &effect) = nullptr;
    void (*startMapZoom)(int32_t x, int32_t y, int32_t zoom, int32_t frames) = nullptr;
    // Sets or clears the screen-mask use of every character numbered lo..hi.
    void (*setCharacterScreenMask)(EventInterpreter &interpreter, int32_t lo, int32_t hi, bool on) = nullptr;
};
extern PictureEffectHooks PictureEffects;

// The packed colour of a character flash: each value clamped to -100..100,
// plus 100, as red x 65,536 + green x 256 + blue.
int32_t CharacterFlashColour(int32_t red, int32_t green, int32_t blue);
