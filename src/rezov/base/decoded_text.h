// Text decoded into 32-bit character values for the formatting and parsing
// engines: on the stack when it is small, else in one heap block.
#pragma once

#include <cstdint>

#include "rezov/base/char_code.h"

class DecodedText {
public:
    // A null text decodes as empty. Ok() is false when the heap block could not be allocated.
    DecodedText(const void *text, CharCodeFormat code);
    ~DecodedText();
    DecodedText(const DecodedText &) = delete;
    DecodedText &operator=(const DecodedText &) = delete;

    bool Ok() const { return values_ != nullptr; }
    // The values, ending in 0.
    const uint32_t *Values() const { return values_; }

private:
    static constexpr int kStackBytes = 4096;
    uint32_t stack_[kStackBytes / sizeof(uint32_t)];
    uint32_t *values_ = nullptr;
    bool onHeap_ = false;
};
