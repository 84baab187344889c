/*
 * Holds the debug text and its changed flag; appending always raises the flag.
 */
#include "game/shell/debug_text.h"

std::u16string DebugText;
bool DebugTextChanged = false;

void AppendDebugText(std::u16string_view text) {
    DebugText.append(text);
    DebugTextChanged = true;
}
