// Test-only writer of key files: the key string spread over the body with the
// file's stride, filler elsewhere, and the body scrambled with its own copy of
// the C runtime generator (so that the reader's unscrambling is checked
// against an independent one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KeyFileOptions {
    uint8_t seed = 77;
    uint8_t kindMark = 0xE5;
    uint8_t endMark = 0x91;
    // Written into byte 9 when >= 0 instead of the key's length (for damaged files).
    int lengthByte = -1;
};

std::vector<uint8_t> MakeKeyFileForTest(const std::string &key, const KeyFileOptions &options = {});
