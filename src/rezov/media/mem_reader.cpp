/*
 * Implements the memory and file byte streams and the memory reader's construction. Both streams
 * shorten each read to what is left before the end, keep their own position and answer S_FALSE to
 * an out-of-range seek. The memory stream can also pace reads by the time since it was made, and
 * the file stream owns and reads through a handle from the layer.
 */
#include "rezov/media/mem_reader.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "rezov/base/clock.h"
#include "rezov/file/stream_table.h"
#include "rezov/media/media_type.h"

const GUID MEDIATYPE_Stream = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID MEDIASUBTYPE_MPEG1Audio = {0xE436EB87, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

namespace {
uint32_t NowMs() {
    return static_cast<uint32_t>(GetMillisecondCount());
}
} // namespace

// ---- D_CMemStream ----

D_CMemStream::D_CMemStream(const uint8_t *data, int64_t length) : data(data), length(length), startTime(NowMs()) {}

HRESULT D_CMemStream::SetReadPosition(int64_t newPosition) {
    if (newPosition < 0 || newPosition > length) {
        return S_FALSE;
    }
    position = newPosition;
    return S_OK;
}

HRESULT D_CMemStream::ReadBytes(uint8_t *buffer, int32_t count, int32_t, int32_t *actual) {
    ScopedCritSecLock guard(&lock);
    const uint32_t now = NowMs();
    // A negative count reads nothing and a count past the end shrinks to what is left, so a read
    // at the end gives S_OK with 0 bytes.
    int64_t n = count < 0 ? 0 : count;
    if (position + n > length) {
        n = length - position;
    }
    // With a rate, byte position+n may be read only that many milliseconds after creation. At 100
    // bytes/ms, reading 1000 bytes from 0 is due at 10 ms, so a call at 4 ms sleeps 6 ms, holding
    // the lock.
    if (rate != kNoRateLimit && rate != 0) {
        const uint32_t due = (static_cast<uint32_t>(position) + static_cast<uint32_t>(n)) / rate;
        if (now - startTime < due) {
            std::this_thread::sleep_for(std::chrono::milliseconds(startTime + due - now));
        }
    }
    if (n > 0) {
        std::memcpy(buffer, data + position, static_cast<size_t>(n));
    }
    position += n;
    if (actual != nullptr) {
        *actual = static_cast<int32_t>(n);
    }
    return S_OK;
}

int64_t D_CMemStream::QueryLength(int64_t *available) {
    if (available != nullptr) {
        if (rate == kNoRateLimit) {
            *available = length;
        } else {
            // Available bytes grow with elapsed time: 5 ms at 100 bytes/ms gives 500, capped at
            // the length.
            const uint64_t readable = static_cast<uint64_t>(NowMs() - startTime) * rate;
            *available = readable < static_cast<uint64_t>(length) ? static_cast<int64_t>(readable) : length;
        }
    }
    return length;
}

D_CMemStream *CreateMemStream(const uint8_t *data, int64_t length) {
    return new (std::nothrow) D_CMemStream(data, length);
}

void DeleteMemStream(D_CAsyncStream *stream) {
    delete stream;
}

// ---- D_CFileStream ----

D_CFileStream *D_CFileStream::Open(const char16_t *path) {
    // The length comes from seeking to the end and reading the position back; the handle is then
    // returned to the start, and any failed step closes it.
    const StreamHandle stream = StreamOpen(path, 0);
    if (stream == 0) {
        return nullptr;
    }
    int64_t length = -1;
    if (StreamSeek(stream, 0, kSeekEnd) == 0) {
        length = StreamTell(stream);
    }
    if (length < 0 || StreamSeek(stream, 0, kSeekStart) != 0) {
        StreamClose(stream);
        return nullptr;
    }
    // On a failed allocation the handle is closed here, since no object owns it yet.
    auto *fileStream = new (std::nothrow) D_CFileStream(stream, length);
    if (fileStream == nullptr) {
        StreamClose(stream);
    }
    return fileStream;
}

D_CFileStream::~D_CFileStream() {
    StreamClose(stream);
}

HRESULT D_CFileStream::SetReadPosition(int64_t newPosition) {
    ScopedCritSecLock guard(&lock);
    if (newPosition < 0 || newPosition > length || StreamSeek(stream, newPosition, kSeekStart) != 0) {
        return S_FALSE;
    }
    position = newPosition;
    return S_OK;
}

HRESULT D_CFileStream::ReadBytes(uint8_t *buffer, int32_t count, int32_t, int32_t *actual) {
    ScopedCritSecLock guard(&lock);
    int64_t n = count < 0 ? 0 : count;
    if (position + n > length) {
        n = length - position;
    }
    // Items of one byte make the result a byte count; a negative result gives E_FAIL and leaves
    // the position unchanged.
    const int64_t read = n > 0 ? StreamRead(buffer, 1, static_cast<size_t>(n), stream) : 0;
    if (read < 0) {
        return E_FAIL;
    }
    position += read;
    if (actual != nullptr) {
        *actual = static_cast<int32_t>(read);
    }
    return S_OK;
}

int64_t D_CFileStream::QueryLength(int64_t *available) {
    if (available != nullptr) {
        *available = length;
    }
    return length;
}

// ---- D_CMemReader ----

D_CMemReader::D_CMemReader(D_CAsyncStream *stream, const MediaTypeRecord *type) : D_CAsyncReader(stream) {
    // A null type leaves the base's record as it was.
    if (type != nullptr) {
        AssignMediaType(&mediaType, type);
    }
}

D_CMemReader *CreateMemReader(D_CAsyncStream *stream, const MediaTypeRecord *type, HRESULT *) {
    return new (std::nothrow) D_CMemReader(stream, type);
}

void DeleteFilterObject(D_CBaseFilter *filter) {
    delete filter;
}
