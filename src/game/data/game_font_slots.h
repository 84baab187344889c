// How many game font numbers the system state and the font cache keep.
#pragma once

#include <cstddef>

inline constexpr size_t kGameFontSlots = 5; // fonts 0..3 and a spare number
