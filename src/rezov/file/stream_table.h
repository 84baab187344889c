// Files and archives (rezov/file): every file the layer and the game read goes
// through one table of stream functions, over loose files, memory blocks and
// archives; plus "File" handles, write and temporary files and the
// path helpers. This area may call rezov/base, src/platform and POSIX.
//
// This header holds the stream-function table, its dispatchers and the two
// read interfaces (file streams and memory streams) that loaders share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/base/clock.h"

// A stream of the table: pointer-sized, 0 meaning none.
using StreamHandle = uintptr_t;
// A search of the table: pointer-sized, -1 meaning none.
using FindHandle = intptr_t;

constexpr int kSeekStart = 0;
constexpr int kSeekCurrent = 1;
constexpr int kSeekEnd = 2;

constexpr int kFindNameUnits = 260;

// One entry of a folder search.
struct FindFileData {
    char16_t name[kFindNameUnits];
    int32_t directory; // 1 for a folder
    int64_t size;
    DateTimeRecord creationTime; // local time
    DateTimeRecord lastWriteTime;
};

// The same entry with the name in the current character code.
struct FindFileDataNarrow {
    char name[kFindNameUnits];
    int32_t directory;
    int64_t size;
    DateTimeRecord creationTime;
    DateTimeRecord lastWriteTime;
};

// The fourteen stream functions, in this order. Paths are UTF-16.
struct StreamFunctionTable {
    StreamHandle (*open)(const char16_t *path, int cacheFlag, int blockRead, int asyncRead);
    int (*close)(StreamHandle stream);
    int64_t (*tell)(StreamHandle stream);
    int (*seek)(StreamHandle stream, int64_t offset, int origin);
    // Whole elements read; -1 for a bad stream.
    int64_t (*read)(void *destination, size_t elementSize, size_t count, StreamHandle stream);
    int (*eof)(StreamHandle stream);
    // 1 when no background read is pending, 0 while one is.
    int (*idleCheck)(StreamHandle stream);
    int (*isInArchive)(StreamHandle stream);
    int (*changeDirectory)(const char16_t *path);
    int (*getCurrentDirectory)(char16_t *buffer);
    // May be null; then the unsized entry serves.
    int (*getCurrentDirectorySized)(char16_t *buffer, size_t bufferBytes);
    FindHandle (*findFirst)(const char16_t *pattern, FindFileData *out);
    int (*findNext)(FindHandle find, FindFileData *out);
    int (*findClose)(FindHandle find);
};

// The table every read goes through; starts with the archive-aware set.
extern StreamFunctionTable StreamFunctions;
// The archive-aware set (archive_stream_functions.h).
extern const StreamFunctionTable ArchiveStreamFunctions;
// The loose-file set.
extern const StreamFunctionTable PlainStreamFunctions;

// 1 makes InstallStreamFunctions install the plain set; 0 at start.
extern int UsePlainFilesOnly;

// A read interface over a data word: a table stream or a MemoryStream.
struct StreamAccessFunctions {
    int64_t (*tell)(uintptr_t data);
    int (*seek)(uintptr_t data, int64_t offset, int origin);
    int64_t (*read)(void *destination, size_t elementSize, size_t count, uintptr_t data);
    int (*eof)(uintptr_t data);
    int (*idleCheck)(uintptr_t data);
    int (*close)(uintptr_t data);
};

// Dispatchers: each calls the table's current entry.
StreamHandle StreamOpen(const char16_t *path, int asyncRead);
int StreamClose(StreamHandle stream);
int64_t StreamTell(StreamHandle stream);
int StreamSeek(StreamHandle stream, int64_t offset, int origin);
int64_t StreamRead(void *destination, size_t elementSize, size_t count, StreamHandle stream);
int StreamEof(StreamHandle stream);
int StreamIdleCheck(StreamHandle stream);
int StreamIsArchiveFile(StreamHandle stream);
int StreamChangeDirectory(const char16_t *path);
int StreamGetCurrentDirectory(char16_t *buffer, size_t bufferBytes);
FindHandle StreamFindFirst(const char16_t *pattern, FindFileData *out);
int StreamFindNext(FindHandle find, FindFileData *out);
int StreamFindClose(FindHandle find);

StreamFunctionTable *GetStreamFunctionTable();
const StreamAccessFunctions *GetFileStreamFunctions();
const StreamAccessFunctions *GetMemStreamFunctions();

// Writes the set UsePlainFilesOnly selects into the table. Returns 0.
int InstallStreamFunctions();
// 1 when the table holds exactly the selected set (entries 6 and 7 not compared).
int IsDefaultStreamFunctionSet();
