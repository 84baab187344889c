// Builds save files in code for tests, independently of the player's writer:
// a body (from its lead byte to its closing byte) in the container of format
// 0, 1 or 2, with chosen keys and checksum key.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct SaveFileOptions {
    uint8_t format = 2;
    std::array<uint8_t, 3> keys{};
    uint8_t checksumKey = 0;
    bool utf8 = true;
};

std::vector<uint8_t> BuildSaveFileBytes(std::span<const uint8_t> body, const SaveFileOptions &options);
// The 16-bit checksum as its formula stands, over bytes XORed to x.
uint16_t ExpectedSaveChecksum(uint8_t key, uint8_t x);
