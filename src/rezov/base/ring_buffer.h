// A growable byte ring for data that arrives in pieces and is consumed in
// other pieces. It grows by reallocating and unwrapping its contents and never
// shrinks; TermRingBuffer releases it.
#pragma once

#include <cstdint>

struct RingBuffer {
    uint8_t *data;    // MemAlloc block; null until the first growth
    int32_t start;    // offset of the first stored byte
    int32_t end;      // offset one past the last stored byte
    int32_t size;     // bytes stored
    int32_t capacity; // bytes in data
};

int InitRingBuffer(RingBuffer *ring);
int TermRingBuffer(RingBuffer *ring);
// Makes room for n more bytes; -1 when the block cannot grow (contents kept).
int ReserveRingBuffer(RingBuffer *ring, int32_t n);
// Appends n bytes, growing as needed; -1 when there is no room.
int WriteRingBuffer(RingBuffer *ring, const void *source, int32_t n);
// Copies the first n stored bytes and removes them unless peek is set; -1,
// nothing copied, when fewer than n bytes are stored.
int ReadRingBuffer(RingBuffer *ring, void *destination, int32_t n, int peek);
