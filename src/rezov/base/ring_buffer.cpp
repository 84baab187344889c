/*
 * Keeps a byte queue in one heap block whose start and end offsets wrap at capacity. Writes
 * reserve room first: if the request does not fit, the contents are copied, unwrapped, to offset 0
 * of a larger block and the old one is freed. Reads copy from start, in two runs when the data
 * wraps, and advance start unless peeking.
 */
#include "rezov/base/ring_buffer.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"

namespace {

// An offset equal to the capacity means 0.
void NormaliseOffsets(RingBuffer *ring) {
    if (ring->start == ring->capacity) {
        ring->start = 0;
    }
    if (ring->end == ring->capacity) {
        ring->end = 0;
    }
}

void LogGrowthFailure(int64_t capacity) {
    char text[160];
    std::snprintf(text, sizeof text, "リングバッファの再確保に失敗しました(確保しようとしたサイズ %lld byte)\n",
                  static_cast<long long>(capacity));
    WriteLogUtf8(text);
}

} // namespace

int InitRingBuffer(RingBuffer *ring) {
    *ring = {};
    return 0;
}

int TermRingBuffer(RingBuffer *ring) {
    // The struct is cleared afterwards, so a terminated ring reads as empty and a second terminate
    // frees nothing.
    if (ring->data != nullptr) {
        DXFREE(ring->data);
    }
    *ring = {};
    return 0;
}

int ReserveRingBuffer(RingBuffer *ring, int32_t n) {
    NormaliseOffsets(ring);
    // Example: capacity 100 holding 90 bytes takes 10 more in place; a request for 11 grows the
    // block to 11 + 135 + 1000 = 1146 bytes.
    if (static_cast<int64_t>(ring->capacity) >= static_cast<int64_t>(ring->size) + n) {
        return 0;
    }
    // Computed wide so that a huge request fails instead of wrapping around.
    const int64_t capacity = static_cast<int64_t>(n) + (3 * static_cast<int64_t>(ring->size)) / 2 + 1000;
    // A size beyond INT32_MAX is refused because capacity and offsets are int32_t.
    auto *block = capacity <= INT32_MAX ? static_cast<uint8_t *>(DXALLOC(static_cast<size_t>(capacity))) : nullptr;
    if (block == nullptr) {
        // The old block stays, so the stored bytes survive a failed growth.
        LogGrowthFailure(capacity);
        return -1;
    }
    if (ring->size > 0) {
        const int32_t firstRun = ring->capacity - ring->start;
        // firstRun is the count of bytes from start to the block end; data longer than that wraps
        // to offset 0.
        if (ring->size <= firstRun) {
            std::memcpy(block, ring->data + ring->start, static_cast<size_t>(ring->size));
        } else {
            std::memcpy(block, ring->data + ring->start, static_cast<size_t>(firstRun));
            std::memcpy(block + firstRun, ring->data, static_cast<size_t>(ring->size - firstRun));
        }
    }
    if (ring->data != nullptr) {
        DXFREE(ring->data);
    }
    ring->data = block;
    ring->capacity = static_cast<int32_t>(capacity);
    ring->start = 0;
    // The unwrapped data begins at 0, and the new capacity exceeds size, so end stays below
    // capacity.
    ring->end = ring->size;
    return 0;
}

int WriteRingBuffer(RingBuffer *ring, const void *source, int32_t n) {
    if (n < 0 || ReserveRingBuffer(ring, n) != 0) {
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    const auto *bytes = static_cast<const uint8_t *>(source);
    // Reserve left at least n free bytes, so the wrapped second run ends at or before start.
    const int32_t firstRun = ring->capacity - ring->end;
    if (n <= firstRun) {
        std::memcpy(ring->data + ring->end, bytes, static_cast<size_t>(n));
    } else {
        std::memcpy(ring->data + ring->end, bytes, static_cast<size_t>(firstRun));
        std::memcpy(ring->data, bytes + firstRun, static_cast<size_t>(n - firstRun));
    }
    // Summed in 64 bits before the modulo so that end + n cannot overflow int32_t.
    ring->end = static_cast<int32_t>((static_cast<int64_t>(ring->end) + n) % ring->capacity);
    ring->size += n;
    return 0;
}

int ReadRingBuffer(RingBuffer *ring, void *destination, int32_t n, int peek) {
    if (n < 0 || ring->size < n) {
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    NormaliseOffsets(ring);
    auto *bytes = static_cast<uint8_t *>(destination);
    const int32_t firstRun = ring->capacity - ring->start;
    if (n > firstRun) {
        std::memcpy(bytes, ring->data + ring->start, static_cast<size_t>(firstRun));
        std::memcpy(bytes + firstRun, ring->data, static_cast<size_t>(n - firstRun));
        if (!peek) {
            // Same as (start + n) modulo capacity, since n exceeds the run before the block end.
            ring->start = ring->start + n - ring->capacity;
            ring->size -= n;
        }
    } else {
        std::memcpy(bytes, ring->data + ring->start, static_cast<size_t>(n));
        if (!peek) {
            // When n equals firstRun, start lands exactly on capacity here; NormaliseOffsets folds
            // it to 0 at the next call.
            ring->start += n;
            ring->size -= n;
        }
    }
    return 0;
}
