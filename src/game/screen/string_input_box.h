// The typed text of a pending string input, drawn on the game screen.
#pragma once

#include <cstdint>

class EventInterpreter;

// The background colour value for a text colour: black, or the text colour
// raised by 70 per channel when its luminance is 70 or less (not capped).
void StringInputBackground(int32_t red, int32_t green, int32_t blue, int32_t out[3]);

// Draws the input of the deepest first child of the interpreter, if it has one.
void DrawStringInputBox(const EventInterpreter &interpreter);
// Every interpreter's box: the main interpreter, the map events' first
// interpreters in event order, then the parallel common events. The game's
// per-frame draw calls it after the screen transition.
void DrawStringInputBoxes();
