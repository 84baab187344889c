// Variable codes and event commands that several scene conformance games are
// written with.
#pragma once

#include <cstdint>

#include "game/data/event_records.h"
#include "support/conformance_game.h"

namespace scene_commands {

inline constexpr int32_t kVariable = 2000000;       // normal variable 0
inline constexpr int32_t kStringVariable = 3000000; // string variable 0
inline constexpr int32_t kSystemVariable = 9000000; // system variable 0
inline constexpr int32_t kSystemString = 9900000;   // system string 0

// Normal variable n := an information of a character.
inline EventCommand CharacterInfo(int32_t n, int32_t character, int32_t information) {
    return conformance::Command({124, kVariable + n, 1 << 12, character, information});
}
// Normal variable n := a reading at a tile position.
inline EventCommand PositionInfo(int32_t n, int32_t query, int32_t x, int32_t y) {
    return conformance::Command({124, kVariable + n, (2 << 12) | (query << 16), x, y});
}
// Normal variable n := a system information.
inline EventCommand SystemInfo(int32_t n, int32_t information) {
    return conformance::Command({124, kVariable + n, 3 << 12, information});
}
// System variable n := value.
inline EventCommand SetSystemVariable(int32_t n, int32_t value) {
    return conformance::Command({121, kSystemVariable + n, value, 0, 0x0C});
}
// Command 220: 0 save, 1 load, to the slot or named file of `operand`.
inline EventCommand Save(int32_t operand) {
    return conformance::Command({220, 0, operand});
}
inline EventCommand Load(int32_t operand) {
    return conformance::Command({220, 1, operand});
}

} // namespace scene_commands
