// What the image decoders share: a bounds-checked reader over the bytes of a
// file, overflow-checked size arithmetic, the limit on one pixel block, and
// pixel blocks owned until they are handed to an image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rezov/base/memory.h"
#include "rezov/image/base_image.h"

namespace decoder_support {

// The largest pixel block a decoder makes: rows are stepped with the 32-bit
// pitch of BaseImage, so the whole block stays addressable in 31 bits.
constexpr uint64_t kMaxPixelBlock = 0x7FFFFFFF;

// a x b, or false when it overflows 64 bits.
inline bool Multiply(uint64_t a, uint64_t b, uint64_t *out) {
    return !__builtin_mul_overflow(a, b, out);
}

// a x b x c within kMaxPixelBlock.
inline bool BlockSize(uint64_t a, uint64_t b, uint64_t c, uint64_t *out) {
    uint64_t ab = 0;
    return Multiply(a, b, &ab) && Multiply(ab, c, out) && *out <= kMaxPixelBlock;
}

// Reads the bytes of a whole file front to back; every read checks the end.
class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    size_t Size() const { return size_; }
    size_t Position() const { return position_; }
    size_t Remaining() const { return size_ - position_; }
    const uint8_t *Data() const { return data_; }

    bool Seek(uint64_t position) {
        if (position > size_) {
            return false;
        }
        position_ = static_cast<size_t>(position);
        return true;
    }
    bool Skip(uint64_t bytes) { return bytes <= Remaining() && Seek(position_ + bytes); }
    // The next bytes, or null when fewer remain.
    const uint8_t *Take(uint64_t bytes) {
        if (bytes > Remaining()) {
            return nullptr;
        }
        const uint8_t *at = data_ + position_;
        position_ += static_cast<size_t>(bytes);
        return at;
    }
    bool Read(void *out, size_t bytes) {
        const uint8_t *at = Take(bytes);
        if (at != nullptr && bytes != 0) {
            std::memcpy(out, at, bytes);
        }
        return at != nullptr;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

inline uint16_t U16LE(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t U32LE(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t U64LE(const uint8_t *p) {
    return U32LE(p) | static_cast<uint64_t>(U32LE(p + 4)) << 32;
}
inline uint32_t U32BE(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// A MemAlloc block released unless it was handed on.
class PixelBlock {
public:
    PixelBlock() = default;
    explicit PixelBlock(uint64_t bytes, bool zeroed = false) { Allocate(bytes, zeroed); }
    PixelBlock(const PixelBlock &) = delete;
    PixelBlock &operator=(const PixelBlock &) = delete;
    ~PixelBlock() { MemFree(block_); }

    bool Allocate(uint64_t bytes, bool zeroed = false) {
        MemFree(block_);
        block_ = nullptr;
        if (bytes <= kMaxPixelBlock) {
            block_ = static_cast<uint8_t *>(zeroed ? MemAllocZeroed(static_cast<size_t>(bytes), __FILE__, __LINE__)
                                                   : MemAlloc(static_cast<size_t>(bytes), __FILE__, __LINE__));
        }
        return block_ != nullptr;
    }
    uint8_t *Get() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }
    // Hands the block on; the caller owns it from now.
    uint8_t *Release() {
        uint8_t *block = block_;
        block_ = nullptr;
        return block;
    }

private:
    uint8_t *block_ = nullptr;
};

// Sets the size of a one-level plain image and hands it the block.
inline void FinishImage(BaseImage *image, int width, int height, int64_t pitch, PixelBlock *pixels) {
    image->width = width;
    image->height = height;
    image->pitch = static_cast<int32_t>(pitch);
    image->pixels = pixels != nullptr ? pixels->Release() : nullptr;
    image->mipCount = 0;
    image->imageCount = 0;
}

} // namespace decoder_support
