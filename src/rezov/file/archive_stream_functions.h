// The archive-aware stream set, the content of the stream-function table:
// every path is first mapped to an archive that stands for one of its folders
// (the folder's path plus "." plus the archive extension), and read from
// there; a path that no archive holds is read as a loose file. Also the table
// of open archives with their user counts, the table of open streams, and the
// game's calls to keep an archive loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/file/archive_reader.h"
#include "rezov/file/archive_stream.h"
#include "rezov/file/stream_table.h"

constexpr int kOpenArchiveSlots = 4096;
constexpr int kOpenFileSlots = 32768;
constexpr StreamHandle kArchiveStreamTag = 0xF0000000u;
// Archive paths in the table are full, upper-cased and shorter than this.
constexpr int kArchiveTablePathUnits = 520;
// Bytes for a path inside an archive, in the archive's code.
constexpr size_t kArchiveInnerPathBytes = 1536;

struct OpenArchiveEntry {
    char16_t path[kArchiveTablePathUnits];
    int userCount;
    ArchiveState state;
};

struct ArchiveOpenFile {
    int inArchive;
    StreamHandle plain; // a loose file's stream
    int archiveSlot;
    ArchiveFileStream file;
};

struct ArchiveFindHandle {
    int inArchive;
    int archiveSlot;
    ArchiveFindRecord *archiveFind;
    FindHandle plainFind;
};

// The fourteen entries of the set.
StreamHandle ArchiveStreamOpen(const char16_t *path, int cacheFlag, int blockRead, int asyncRead);
int ArchiveStreamClose(StreamHandle stream);
int64_t ArchiveStreamTell(StreamHandle stream);
int ArchiveStreamSeek(StreamHandle stream, int64_t offset, int origin);
int64_t ArchiveStreamRead(void *destination, size_t elementSize, size_t count, StreamHandle stream);
int ArchiveStreamEof(StreamHandle stream);
int ArchiveStreamIdleCheck(StreamHandle stream);
int ArchiveStreamIsInArchive(StreamHandle stream);
int ArchiveChangeDirectory(const char16_t *path);
int ArchiveGetCurrentDirectory(char16_t *buffer);
int ArchiveGetCurrentDirectorySized(char16_t *buffer, size_t bufferBytes);
FindHandle ArchiveStreamFindFirst(const char16_t *pattern, FindFileData *out);
int ArchiveStreamFindNext(FindHandle find, FindFileData *out);
int ArchiveStreamFindClose(FindHandle find);

// The layer: -1 when already started (or not started, for the end). The end
// closes every archive.
int InitArchiveLayer();
int TermArchiveLayer();

// Opens (or finds open) the archive at path and counts a use of it. image
// non-null registers that block under path, converted in place; wholeFile
// reads the file into memory. A slot, or -1.
int OpenArchiveByPath(const char16_t *path, void *image, uint64_t imageSize, int slotHint, int wholeFile);
// By path (ignoring ASCII letter case), or with a null path by image. A slot, or -1.
int FindOpenArchive(const char16_t *path, const void *image);
int ReleaseArchiveUse(int slot);
// Closes every archive without users, or every archive with all. Returns 0.
int CloseUnusedArchives(int all);
// The archive slot (with a use counted) and the path inside it, in the
// archive's code (kArchiveInnerPathBytes), for a path one of whose folders an
// archive stands for. 0, or -1.
int MapPathToArchive(const char16_t *path, int *slot, uint8_t *inner);

// The game's calls; paths in the current character code.
int PreloadArchive(const void *path);
int ReleaseArchive(const void *path);
// The image must stay valid until ReleaseMemoryArchive.
int OpenArchiveFromMemory(void *image, uint64_t imageSize, const void *path);
int ReleaseMemoryArchive(const void *image);

// The open archive of a slot (null when empty), and the table counts.
OpenArchiveEntry *GetOpenArchiveEntry(int slot);
int GetOpenArchiveCount();
int GetOpenStreamCount();
