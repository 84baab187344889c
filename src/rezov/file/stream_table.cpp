/*
 * Routes every stream call through one table of function pointers, StreamFunctions, which holds
 * the archive-aware set before any code runs. InstallStreamFunctions overwrites the whole table
 * with the set UsePlainFilesOnly selects. GetStreamFunctionTable hands out the table itself, so
 * single entries can be replaced. Each dispatcher reads its entry at call time, so a change
 * applies from the next call on. Two six-entry read interfaces let loaders read a table stream and
 * a MemoryStream through the same data word.
 */
#include "rezov/file/stream_table.h"

#include "rezov/file/archive_stream_functions.h"
#include "rezov/file/memory_stream.h"
#include "rezov/file/plain_stream.h"

namespace {

// The archive-aware set: archives first, loose files as the fallback.
constexpr StreamFunctionTable ArchiveAwareSet() {
    // Being constexpr, the set is built at compile time, so both constinit tables below are filled
    // before any dynamic initializer runs.
    return {
        ArchiveStreamOpen,
        ArchiveStreamClose,
        ArchiveStreamTell,
        ArchiveStreamSeek,
        ArchiveStreamRead,
        ArchiveStreamEof,
        ArchiveStreamIdleCheck,
        ArchiveStreamIsInArchive,
        ArchiveChangeDirectory,
        ArchiveGetCurrentDirectory,
        ArchiveGetCurrentDirectorySized,
        ArchiveStreamFindFirst,
        ArchiveStreamFindNext,
        ArchiveStreamFindClose,
    };
}

// Each Mem wrapper casts the data word back to a MemoryStream pointer, so the word given to
// kMemAccess must be one.
int64_t MemTell(uintptr_t data) {
    return MemStreamTell(reinterpret_cast<MemoryStream *>(data));
}
int MemSeek(uintptr_t data, int64_t offset, int origin) {
    return MemStreamSeek(reinterpret_cast<MemoryStream *>(data), offset, origin);
}
int64_t MemRead(void *destination, size_t elementSize, size_t count, uintptr_t data) {
    return MemStreamRead(destination, elementSize, count, reinterpret_cast<MemoryStream *>(data));
}
int MemEof(uintptr_t data) {
    return MemStreamEof(reinterpret_cast<MemoryStream *>(data));
}
// A memory stream has no background read, so it always reports idle.
int MemIdle(uintptr_t) {
    return 1;
}
// Closing deletes the MemoryStream, so the data word must not be used again.
int MemClose(uintptr_t data) {
    return DeleteMemoryStream(reinterpret_cast<MemoryStream *>(data));
}

// The file interface is the dispatchers themselves, so its data word is a StreamHandle and each
// call goes to whatever set the table holds then.
constexpr StreamAccessFunctions kFileAccess = {StreamTell, StreamSeek,      StreamRead,
                                               StreamEof,  StreamIdleCheck, StreamClose};
constexpr StreamAccessFunctions kMemAccess = {MemTell, MemSeek, MemRead, MemEof, MemIdle, MemClose};

bool SameEntries(const StreamFunctionTable &a, const StreamFunctionTable &b) {
    return a.open == b.open && a.close == b.close && a.tell == b.tell && a.seek == b.seek && a.read == b.read &&
           a.eof == b.eof && a.changeDirectory == b.changeDirectory && a.getCurrentDirectory == b.getCurrentDirectory &&
           a.getCurrentDirectorySized == b.getCurrentDirectorySized && a.findFirst == b.findFirst &&
           a.findNext == b.findNext && a.findClose == b.findClose;
}

const StreamFunctionTable &SelectedSet() {
    // Only the value 1 picks the plain set; any other value, 2 or -1 included, picks the
    // archive-aware one.
    return UsePlainFilesOnly == 1 ? PlainStreamFunctions : ArchiveStreamFunctions;
}

} // namespace

constinit StreamFunctionTable StreamFunctions = ArchiveAwareSet();
constinit const StreamFunctionTable ArchiveStreamFunctions = ArchiveAwareSet();
int UsePlainFilesOnly = 0;

StreamHandle StreamOpen(const char16_t *path, int asyncRead) {
    // The cache and block-read flags are fixed at 0 and 1 here; only the async flag comes from the
    // caller.
    return StreamFunctions.open(path, 0, 1, asyncRead);
}

int StreamClose(StreamHandle stream) {
    return StreamFunctions.close(stream);
}

int64_t StreamTell(StreamHandle stream) {
    return StreamFunctions.tell(stream);
}

int StreamSeek(StreamHandle stream, int64_t offset, int origin) {
    return StreamFunctions.seek(stream, offset, origin);
}

int64_t StreamRead(void *destination, size_t elementSize, size_t count, StreamHandle stream) {
    return StreamFunctions.read(destination, elementSize, count, stream);
}

int StreamEof(StreamHandle stream) {
    return StreamFunctions.eof(stream);
}

int StreamIdleCheck(StreamHandle stream) {
    return StreamFunctions.idleCheck(stream);
}

int StreamIsArchiveFile(StreamHandle stream) {
    return StreamFunctions.isInArchive(stream);
}

int StreamChangeDirectory(const char16_t *path) {
    return StreamFunctions.changeDirectory(path);
}

int StreamGetCurrentDirectory(char16_t *buffer, size_t bufferBytes) {
    // The sized entry is preferred because it receives bufferBytes; when the unsized one serves,
    // bufferBytes goes unused.
    if (StreamFunctions.getCurrentDirectorySized != nullptr) {
        return StreamFunctions.getCurrentDirectorySized(buffer, bufferBytes);
    }
    return StreamFunctions.getCurrentDirectory(buffer);
}

FindHandle StreamFindFirst(const char16_t *pattern, FindFileData *out) {
    return StreamFunctions.findFirst(pattern, out);
}

int StreamFindNext(FindHandle find, FindFileData *out) {
    return StreamFunctions.findNext(find, out);
}

int StreamFindClose(FindHandle find) {
    return StreamFunctions.findClose(find);
}

StreamFunctionTable *GetStreamFunctionTable() {
    return &StreamFunctions;
}

const StreamAccessFunctions *GetFileStreamFunctions() {
    return &kFileAccess;
}

const StreamAccessFunctions *GetMemStreamFunctions() {
    return &kMemAccess;
}

int InstallStreamFunctions() {
    // All fourteen entries are copied, so any entry patched through GetStreamFunctionTable is
    // overwritten.
    StreamFunctions = SelectedSet();
    return 0;
}

int IsDefaultStreamFunctionSet() {
    // The set compared is the one the flag selects now, so changing UsePlainFilesOnly without
    // installing makes this 0.
    return SameEntries(StreamFunctions, SelectedSet()) ? 1 : 0;
}
