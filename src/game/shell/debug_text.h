// The debug text that the debug window of test play shows: UTF-16, lines
// ending in CR LF, with the flag that says it changed since it was last shown.
#pragma once

#include <string>
#include <string_view>

extern std::u16string DebugText;
extern bool DebugTextChanged;

// Appends text and raises the changed flag.
void AppendDebugText(std::u16string_view text);
