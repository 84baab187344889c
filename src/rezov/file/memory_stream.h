// Read streams over a block of memory, for loaders that read files and memory alike.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemoryStream {
    const uint8_t *data;
    uint64_t size;
    uint64_t position;
    int endFlag; // 1 after a read found no data left
};

// A new stream at position 0; null when memory runs out. The block is not copied.
MemoryStream *CreateMemoryStream(const void *data, uint64_t size);
// Releases the stream (not the block). Returns 0.
int DeleteMemoryStream(MemoryStream *stream);

int64_t MemStreamTell(const MemoryStream *stream);
// Origin 0 start, 1 current position, 2 end; any other origin means position 0.
// The result is clamped to 0..size and the end flag cleared. Returns 0.
int MemStreamSeek(MemoryStream *stream, int64_t offset, int origin);
// Whole elements read. Less than one element left: those bytes are copied and
// 1 is returned; nothing left: 0 and the end flag is set.
int64_t MemStreamRead(void *destination, size_t elementSize, size_t count, MemoryStream *stream);
int MemStreamEof(const MemoryStream *stream);
