// printf-style formatting into a std::string, for the game's message texts
// (the format is a catalogue text, the arguments are the values it names).
#pragma once

#include <string>

std::string FormatText(const char *format, ...) __attribute__((format(printf, 1, 2)));
