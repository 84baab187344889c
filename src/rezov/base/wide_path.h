// A path or text argument in the current character code as UTF-16, the form
// every "A" entry point hands to its wide twin.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/base/char_code.h"
#include "rezov/base/memory.h"

// Used as it is when the current code is the wide one, else converted on the
// stack or, when longer, into a heap block.
class WidePath {
public:
    static constexpr int kStackPathUnits = 512;

    explicit WidePath(const void *text) {
        if (CurrentCharCodeFormat == 0) {
            SetDefaultCharCodes();
        }
        if (text == nullptr) {
            text_ = u"";
            return;
        }
        if (CurrentCharCodeFormat == kCharCodeUtf16LE) {
            text_ = static_cast<const char16_t *>(text);
            return;
        }
        int bytes = ConvertStringCharCode(text, -1, CurrentCharCodeFormat, nullptr, SIZE_MAX, kCharCodeUtf16LE);
        if (bytes <= 0) {
            text_ = u"";
            return;
        }
        size_t units = static_cast<size_t>(bytes) / sizeof(char16_t) + 1;
        char16_t *buffer = stack_;
        if (units > kStackPathUnits) {
            heap_ = static_cast<char16_t *>(DXALLOC(units * sizeof(char16_t)));
            if (heap_ == nullptr) {
                return;
            }
            buffer = heap_;
        }
        ConvertStringCharCode(text, -1, CurrentCharCodeFormat, buffer, units * sizeof(char16_t), kCharCodeUtf16LE);
        text_ = buffer;
    }
    ~WidePath() {
        if (heap_ != nullptr) {
            DXFREE(heap_);
        }
    }
    WidePath(const WidePath &) = delete;
    WidePath &operator=(const WidePath &) = delete;

    // Null when the conversion buffer could not be had.
    const char16_t *get() const { return text_; }

private:
    char16_t stack_[kStackPathUnits];
    char16_t *heap_ = nullptr;
    const char16_t *text_ = nullptr;
};
