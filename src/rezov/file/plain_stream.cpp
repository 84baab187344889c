/*
 * Implements the plain stream set over loose files. Each handle is a WinFileRecord allocated with
 * DXCALLOC and constructed in place. The stream calls forward to the WinFile functions and keep
 * position, size and end flag in the record. PlainStreamFunctions exposes them as one table.
 * Directory calls go through the WinApi table after EnsureWinApiTable. A handle is valid from a
 * successful open until its close.
 */
#include "rezov/file/plain_stream.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/winapi_table.h"
#include "rezov/base/memory.h"

namespace {

WinFileRecord *RecordOf(StreamHandle stream) {
    return reinterpret_cast<WinFileRecord *>(stream);
}

FileSearch *SearchOf(FindHandle find) {
    return reinterpret_cast<FileSearch *>(find);
}

// Pairs with the placement new: the destructor runs before DXFREE releases the memory.
void ReleaseRecord(WinFileRecord *record) {
    record->~WinFileRecord();
    DXFREE(record);
}

} // namespace

// The table is initialized by position, so its entries must follow the member order of
// StreamFunctionTable.
const StreamFunctionTable PlainStreamFunctions = {
    PlainFileOpen,
    PlainFileClose,
    PlainFileTell,
    PlainFileSeek,
    PlainFileRead,
    PlainFileEof,
    PlainFileIdleCheck,
    PlainFileIsInArchive,
    PlainChangeDirectory,
    PlainGetCurrentDirectory,
    PlainGetCurrentDirectorySized,
    PlainFindFirst,
    PlainFindNext,
    PlainFindClose,
};

// The third argument is unused. 0 is the failure handle, and a failed open destroys and frees its
// record before returning.
StreamHandle PlainFileOpen(const char16_t *path, int cacheFlag, int, int asyncRead) {
    void *memory = DXCALLOC(sizeof(WinFileRecord));
    if (memory == nullptr) {
        return 0;
    }
    auto *record = new (memory) WinFileRecord();
    record->asyncRead = asyncRead;
    if (WinFileOpen(record, path, cacheFlag) != 0) {
        ReleaseRecord(record);
        return 0;
    }
    return reinterpret_cast<StreamHandle>(record);
}

int PlainFileClose(StreamHandle stream) {
    WinFileRecord *record = RecordOf(stream);
    int result = WinFileClose(record);
    ReleaseRecord(record);
    return result;
}

int64_t PlainFileTell(StreamHandle stream) {
    return static_cast<int64_t>(RecordOf(stream)->position);
}

int PlainFileSeek(StreamHandle stream, int64_t offset, int origin) {
    WinFileRecord *record = RecordOf(stream);
    const int64_t size = static_cast<int64_t>(record->size);
    int64_t base;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = static_cast<int64_t>(record->position);
        break;
    case 2:
        base = size;
        break;
    default:
        return -1;
    }
    int64_t target;
    // Example: size 100, origin 2, offset 10 clamps to 100; origin 1 at position 30 with offset
    // -50 clamps to 0.
    if (offset < 0) {
        target = offset < -base ? 0 : base + offset;
    } else {
        target = offset > size - base ? size : base + offset;
    }
    // If WinFileSeek fails, the position and end flag keep their old values.
    if (WinFileSeek(record, static_cast<uint64_t>(target)) != 0) {
        return -1;
    }
    record->position = static_cast<uint64_t>(target);
    record->endFlag = 0;
    return 0;
}

int64_t PlainFileRead(void *destination, size_t elementSize, size_t count, StreamHandle stream) {
    WinFileRecord *record = RecordOf(stream);
    if (elementSize == 0) {
        return 0;
    }
    if (record->position >= record->size) {
        record->endFlag = 1;
        return 0;
    }
    const uint64_t remaining = record->size - record->position;
    // Unlike the memory stream, a trailing partial element is not read: 2 bytes left with
    // elementSize 4 give 0 and set the end flag.
    if (count > remaining / elementSize) {
        count = static_cast<size_t>(remaining / elementSize);
    }
    if (count == 0) {
        record->endFlag = 1;
        return 0;
    }
    // The position moves by the bytes actually read, while the result counts whole elements, so 6
    // bytes with elementSize 4 give 1. A read that returns data leaves the end flag as it was.
    uint64_t bytes = WinFileRead(destination, elementSize, count, record);
    record->position += bytes;
    return static_cast<int64_t>(bytes / elementSize);
}

int PlainFileEof(StreamHandle stream) {
    return RecordOf(stream)->endFlag ? -1 : 0;
}

int PlainFileIdleCheck(StreamHandle stream) {
    WinFileRecord *record = RecordOf(stream);
    // A stream without a reading thread is always idle; a threaded one is idle once the thread's
    // done event is set.
    if (!record->threaded) {
        return 1;
    }
    return record->thread.done.IsSet() ? 1 : 0;
}

int PlainFileIsInArchive(StreamHandle) {
    return 0;
}

int PlainChangeDirectory(const char16_t *path) {
    EnsureWinApiTable();
    return WinApi.SetCurrentDirectoryW(path);
}

int PlainGetCurrentDirectory(char16_t *buffer) {
    EnsureWinApiTable();
    // The length passed does not come from the buffer.
    return static_cast<int>(WinApi.GetCurrentDirectoryW(1073741823, buffer));
}

int PlainGetCurrentDirectorySized(char16_t *buffer, size_t bufferBytes) {
    EnsureWinApiTable();
    return static_cast<int>(
        WinApi.GetCurrentDirectoryW(static_cast<uint32_t>(std::min<size_t>(bufferBytes / 2, UINT32_MAX)), buffer));
}

FindHandle PlainFindFirst(const char16_t *pattern, FindFileData *out) {
    void *memory = DXCALLOC(sizeof(FileSearch));
    if (memory == nullptr) {
        // Unlike PlainFileOpen, failure here returns -1, not 0.
        return -1;
    }
    auto *search = new (memory) FileSearch();
    if (WinFindFirst(search, pattern, out) != 0) {
        search->~FileSearch();
        DXFREE(search);
        return -1;
    }
    return reinterpret_cast<FindHandle>(search);
}

int PlainFindNext(FindHandle find, FindFileData *out) {
    return WinFindNext(SearchOf(find), out);
}

int PlainFindClose(FindHandle find) {
    FileSearch *search = SearchOf(find);
    // When WinFindClose fails, -1 is returned and the search stays allocated.
    if (WinFindClose(search) != 0) {
        return -1;
    }
    search->~FileSearch();
    DXFREE(search);
    return 0;
}
