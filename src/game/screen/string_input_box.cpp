/*
 * Draws the text field of a pending string input for every running interpreter. For each one it
 * descends through first children to the deepest interpreter. If that interpreter holds an input
 * handle, it sets the key-input colours from three system colour entries and a derived background.
 * It then picks the font type from the smoothing setting and draws the field at the configured box
 * position, scaled by PixelScale.
 */
#include "game/screen/string_input_box.h"

#include <algorithm>

#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/interpreter/event_interpreter.h"
#include "game/map/game_event.h"
#include "game/map/game_map.h"
#include "game/shell/runtime_values.h"
#include "rezov/font/default_font.h"
#include "rezov/image/base_image.h"
#include "rezov/input/key_input.h"

namespace {

constexpr int32_t kColourType = 12;

struct Rgb {
    int32_t r, g, b;
};

Rgb BoxColour(int32_t data) {
    // Negative stored channels are raised to 0.
    auto channel = [data](int32_t item) { return std::max(SystemDatabase.GetNumber(kColourType, data, item), 0); };
    return {channel(0), channel(1), channel(2)};
}

uint64_t Colour(const Rgb &rgb) {
    return GetScreenColor(rgb.r, rgb.g, rgb.b);
}

} // namespace

void StringInputBackground(int32_t red, int32_t green, int32_t blue, int32_t out[3]) {
    // For example, text (50, 50, 50) has luminance 50 and gets background (120, 120, 120), while
    // white text (luminance 255) gets black.
    const double luminance = 0.299 * red + 0.587 * green + 0.114 * blue;
    if (luminance <= 70.0) {
        out[0] = red + 70;
        out[1] = green + 70;
        out[2] = blue + 70;
    } else {
        out[0] = out[1] = out[2] = 0;
    }
}

void DrawStringInputBox(const EventInterpreter &interpreter) {
    const EventInterpreter *examined = &interpreter;
    // Only the first child is followed at each level.
    while (!examined->children.empty()) {
        examined = examined->children.front().get();
    }
    if (examined->stringInputHandle == 0) {
        return;
    }
    const Rgb text = BoxColour(10);
    const Rgb second = BoxColour(11);
    const Rgb third = BoxColour(12);
    int32_t background[3];
    StringInputBackground(text.r, text.g, text.b, background);
    uint64_t colours[17];
    // Entries not set below keep the key input's own colours.
    std::fill(std::begin(colours), std::end(colours), kKeepKeyInputColor);
    // Text, cursor, composition background, input-method cursor, clause bars,
    // converted clause, its text; the twelfth is the candidate background.
    colours[0] = Colour(text);
    colours[1] = Colour(text);
    colours[2] = Colour(second);
    colours[3] = Colour(text);
    colours[4] = Colour(third);
    colours[5] = GetScreenColor(255, 255, 255);
    colours[6] = Colour(third);
    colours[11] = GetScreenColor(background[0], background[1], background[2]);
    SetKeyInputColors(colours);
    switch (GlobalSystemState.stringInputSmoothing) {
    case 0:
        SetDefaultFontType(0);
        break;
    case 1:
        SetDefaultFontType(34);
        break;
    case 2:
        SetDefaultFontType(1);
        break;
    case 3:
        SetDefaultFontType(35);
        break;
    default:
        break; // keeps the type set last
    }
    // A PixelScale of 0 or less is treated as 1, so the box is still drawn at its unscaled
    // position.
    const int32_t scale = std::max(PixelScale, 1);
    DrawKeyInputString(GlobalSystemState.inputBoxPosition[0] * scale, GlobalSystemState.inputBoxPosition[1] * scale,
                       examined->stringInputHandle);
}

void DrawStringInputBoxes() {
    if (GlobalSystemState.mainInterpreter != nullptr) {
        DrawStringInputBox(*GlobalSystemState.mainInterpreter);
    }
    // Events that are not game events, or that have no first interpreter, are skipped.
    for (const auto &event : GameMap.events) {
        const Game_Event *gameEvent = AsGameEvent(event.get());
        if (gameEvent != nullptr && !gameEvent->interpreters.empty() && gameEvent->interpreters.front() != nullptr) {
            DrawStringInputBox(*gameEvent->interpreters.front());
        }
    }
    for (const auto &slot : GameMap.parallelCommonEvents) {
        if (slot.interpreter != nullptr) {
            DrawStringInputBox(*slot.interpreter);
        }
    }
}
