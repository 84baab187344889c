// Argument values that several picture tests pass to the picture commands.
#pragma once

#include <cstdint>

#include "game/screen/game_picture.h"

namespace picture_values {

inline constexpr int32_t K = kKeepValue;                         // keeps the picture's current value
inline constexpr int32_t kWhite = 100 * 65536 + 100 * 256 + 100; // every colour at 100%

} // namespace picture_values
