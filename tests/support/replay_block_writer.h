// Writes the replay block of save data: a present byte, an int32 count and the
// entries (kind, then a byte value for runs or an int32 for seed records),
// little-endian.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

std::vector<uint8_t> WriteReplayBlock(const std::vector<std::pair<uint8_t, int32_t>> &entries);
// The same with the given count in place of the entries' number.
std::vector<uint8_t> WriteReplayBlock(const std::vector<std::pair<uint8_t, int32_t>> &entries, int32_t count);
