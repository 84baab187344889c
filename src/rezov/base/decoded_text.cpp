/*
 * Decodes a text into zero-terminated 32-bit values in two passes: one measures the size, the
 * other fills the inline array or, when size plus 64 exceeds it, a DXALLOC block the destructor
 * frees.
 */
#include "rezov/base/decoded_text.h"

#include "rezov/base/memory.h"

DecodedText::DecodedText(const void *text, CharCodeFormat code) {
    // Null or unmeasurable text leaves an empty text, so Values() is null only after a failed
    // allocation.
    stack_[0] = 0;
    values_ = stack_;
    if (text == nullptr) {
        return;
    }
    int bytes = DecodeStringToUtf32(text, code, nullptr);
    if (bytes <= 0) {
        return;
    }
    // The stack holds texts whose decoded size plus 64 bytes fits.
    size_t needed = static_cast<size_t>(bytes) + 64;
    if (needed > sizeof(stack_)) {
        values_ = static_cast<uint32_t *>(DXALLOC(needed));
        if (values_ == nullptr) {
            return;
        }
        onHeap_ = true;
    }
    DecodeStringToUtf32(text, code, values_);
}

DecodedText::~DecodedText() {
    if (onHeap_) {
        DXFREE(values_);
    }
}
