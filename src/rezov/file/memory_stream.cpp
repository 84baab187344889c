/*
 * Serves fread-style reads, seeks and tells over a caller-owned block through a heap-allocated
 * MemoryStream, whose position always stays within 0..size. Seek clears the end flag. A read sets
 * it only when called with nothing left, and clears it after any read that copies bytes, so
 * MemStreamEof reflects the last call.
 */
#include "rezov/file/memory_stream.h"

#include <cstring>

#include "rezov/base/memory.h"

MemoryStream *CreateMemoryStream(const void *data, uint64_t size) {
    auto *stream = static_cast<MemoryStream *>(DXALLOC(sizeof(MemoryStream)));
    if (stream == nullptr) {
        return nullptr;
    }
    stream->data = static_cast<const uint8_t *>(data);
    stream->size = size;
    stream->position = 0;
    stream->endFlag = 0;
    return stream;
}

int DeleteMemoryStream(MemoryStream *stream) {
    DXFREE(stream);
    return 0;
}

int64_t MemStreamTell(const MemoryStream *stream) {
    return static_cast<int64_t>(stream->position);
}

int MemStreamSeek(MemoryStream *stream, int64_t offset, int origin) {
    const int64_t size = static_cast<int64_t>(stream->size);
    int64_t base = 0;
    switch (origin) {
    case 0:
        break;
    case 1:
        base = static_cast<int64_t>(stream->position);
        break;
    case 2:
        base = size;
        break;
    default:
        offset = 0;
        break;
    }
    // Clamp without overflowing the sum.
    int64_t target;
    if (offset < 0) {
        // Example: size 100, position 30, origin 1: offset -50 clamps to 0 and offset 90 to 100.
        target = offset < -base ? 0 : base + offset;
    } else {
        target = offset > size - base ? size : base + offset;
    }
    stream->position = static_cast<uint64_t>(target);
    stream->endFlag = 0;
    return 0;
}

int64_t MemStreamRead(void *destination, size_t elementSize, size_t count, MemoryStream *stream) {
    if (elementSize == 0) {
        return 0;
    }
    if (stream->position >= stream->size) {
        stream->endFlag = 1;
        return 0;
    }
    const uint64_t remaining = stream->size - stream->position;
    // Example: size 10, position 8, elementSize 4, count 3: remaining / elementSize is 0, so the
    // position goes to 10 and the end flag stays clear until the next read.
    if (count > remaining / elementSize) {
        count = static_cast<size_t>(remaining / elementSize);
        if (count == 0) {
            std::memcpy(destination, stream->data + stream->position, static_cast<size_t>(remaining));
            stream->position = stream->size;
            stream->endFlag = 0;
            return 1;
        }
    }
    const size_t bytes = elementSize * count;
    std::memcpy(destination, stream->data + stream->position, bytes);
    stream->position += bytes;
    stream->endFlag = 0;
    return static_cast<int64_t>(count);
}

int MemStreamEof(const MemoryStream *stream) {
    return stream->endFlag != 0 ? 1 : 0;
}
