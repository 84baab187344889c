// The kit's data archives (format version 8): a 64-byte header, a data area and
// a table block of names, file records and directory records. An ArchiveState
// holds one open archive, read through a file stream, read whole into memory
// or given as an image; it walks directories, finds files by path (ignoring
// ASCII letter case) and searches with wildcards. Every offset, count and
// size taken from an archive is checked against the block it points into.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/base/char_code.h"
#include "rezov/file/archive_key.h"
#include "rezov/file/stream_table.h"

constexpr size_t kArchiveHeaderSize = 64;
constexpr uint16_t kArchiveFormatVersion = 8;
constexpr uint64_t kArchiveNoLayer = ~uint64_t{0}; // LZ or Huffman size: no such layer
constexpr uint64_t kArchiveNoParent = ~uint64_t{0};
constexpr uint64_t kArchiveDirectoryAttribute = 0x10;
constexpr uint32_t kArchiveFlagNoKey = 1;
constexpr uint32_t kArchiveFlagRawTable = 2;
constexpr uint8_t kArchiveHuffmanWhole = 255;
constexpr size_t kArchiveFileRecordSize = 72;
constexpr size_t kArchiveDirectoryRecordSize = 32;
constexpr int kArchivePathUnits = 1024;
constexpr size_t kArchiveSearchNameBytes = 1024;
constexpr size_t kArchivePatternBytes = 1536;

struct ArchiveHeader {
    uint8_t magic[2];
    uint16_t version;
    uint32_t tableSize; // of the decoded table block
    uint64_t dataStart;
    uint64_t tableOffset;          // file offset of the stored table block
    uint64_t fileTableOffset;      // inside the decoded table block
    uint64_t directoryTableOffset; // inside the decoded table block
    int32_t charCode;
    uint32_t flags;    // bit 0 no key, bit 1 raw table block, bits 16-31 generation
    uint8_t huffmanKb; // N; 255 = Huffman over whole files
    uint8_t keyMaterial[kArchiveKeyMaterialSize];
};

struct ArchiveFileRecord {
    uint64_t nameOffset;
    uint64_t attributes;
    uint64_t creationTime; // Windows file times
    uint64_t lastAccessTime;
    uint64_t lastWriteTime;
    uint64_t dataOffset; // file: from the data start; directory: its directory record
    uint64_t dataSize;
    uint64_t lzSize;      // kArchiveNoLayer without LZ
    uint64_t huffmanSize; // kArchiveNoLayer without Huffman
};

struct ArchiveDirectoryRecord {
    uint64_t fileRecordOffset; // its own record in the file-record table
    uint64_t parentOffset;     // kArchiveNoParent for the root
    uint64_t entryCount;
    uint64_t firstEntryOffset; // in the file-record table; entries follow one another
};

struct ArchiveState {
    ArchiveHeader header;
    CharCodeFormat charCode;
    StreamHandle stream;       // a stream archive's plain stream
    uint8_t *image;            // an in-memory archive's image
    uint64_t archiveSize;      // bytes of the archive: the image's, or the file's
    uint8_t *table;            // the decoded table block (header.tableSize bytes)
    uint64_t currentDirectory; // offset of the current directory record
    char16_t path[kArchivePathUnits];
    int noKey;
    ArchiveKey key;
    char keyString[kArchiveKeyStringMax + 1];
    int keyStringLength;
    int inMemory;
    int imageGiven;
    int imageCopied;
    uint8_t *callerImage; // the caller's block when the image was copied
    int leftEncoded;      // a given image stays stored; files convert as they open
    int imageConverted;   // the image was converted once at open
    int openPending;      // a whole-file read is still running
    StreamHandle pendingStream;
};

// The layout of a file's stored data: how many bytes are stored, the length S
// that entered the Huffman layer, and the Huffman part.
struct ArchiveFileLayout {
    uint64_t position;      // absolute: data start + data offset
    uint64_t stored;        // bytes stored
    uint64_t layered;       // S: the LZ size with LZ, else the file size
    uint64_t huffmanOutput; // bytes the Huffman block decodes to (0 without Huffman)
    uint64_t half;          // N KB when only head and tail are Huffman-coded, else 0
    bool partial;           // only head and tail are Huffman-coded; the middle is stored as is
};

struct ArchiveFindRecord {
    ArchiveState *archive;
    uint8_t pattern[kArchivePatternBytes + 4]; // upper-cased, archive's code
    uint64_t directory;
    uint64_t index;
};

void InitArchiveState(ArchiveState *state);
// keyString: single-byte text, or null for the default key string. 0, or -1.
int OpenArchiveFromFile(ArchiveState *state, const char16_t *path, const char *keyString);
// With noWait 1 the read runs on while this returns; PollArchiveOpen finishes the open.
int OpenArchiveFromFileToMemory(ArchiveState *state, const char16_t *path, const char *keyString, int noWait);
// copy: the state works on its own copy. keepEncoded (only without copy): the
// image stays in stored form and each file is converted as it is opened;
// otherwise the image is converted once, in place, and converted back at close.
int OpenArchiveFromImage(ArchiveState *state, void *image, uint64_t imageSize, int copy, int keepEncoded,
                         const char *keyString, const char16_t *path);
// 1 when no open is pending (any more), 0 while the read runs, -1 when the
// finished read did not open (the state is then empty).
int PollArchiveOpen(ArchiveState *state);
int CloseArchiveState(ArchiveState *state);
int TermArchiveState(ArchiveState *state);
bool IsArchiveStateOpen(const ArchiveState *state);

// Paths are in the archive's character code, zero-terminated; "/" and "\"
// separate folders. 0, or -1 (the walk may then stop where it failed).
int ChangeArchiveDirectory(ArchiveState *state, const void *path);
// 0 with the file's record and the offset of the directory holding it; -1
// when no file has that path (the current directory is kept either way).
int FindArchiveFile(ArchiveState *state, const void *path, ArchiveFileRecord *record, uint64_t *directory);
// Null when nothing matches; release the record with ReleaseArchiveFindRecord.
ArchiveFindRecord *ArchiveFindFirst(ArchiveState *state, const void *pattern, FindFileData *out);
int ArchiveFindNext(ArchiveFindRecord *find, FindFileData *out);
void ReleaseArchiveFindRecord(ArchiveFindRecord *find);
// Wildcards "*" and "?" with backtracking, on text in the given code.
bool MatchArchiveWildcard(const void *name, const void *pattern, CharCodeFormat code);

uint8_t *GetArchiveImage(ArchiveState *state);
// name in nameCode. 0 with the stored data's absolute position and the size, or -1.
int GetArchiveFileInfo(ArchiveState *state, CharCodeFormat nameCode, const void *name, int64_t *position,
                       int32_t *size);

// The per-file key string into buffer (kArchiveFileKeyStringBuffer bytes):
// the key string, the file's comparison name, then those of its directories
// up to (not including) the root; cut to kArchiveFileKeyStringMax bytes.
// Returns its length in bytes.
int MakeArchiveFileKeyString(const ArchiveState *state, uint64_t directory, const ArchiveFileRecord &record,
                             uint8_t *buffer);
// The layout of a file's stored data; false when it does not fit the archive.
bool GetArchiveFileLayout(const ArchiveState *state, const ArchiveFileRecord &record, ArchiveFileLayout *layout);
// Converts every file of the image once (its own inverse). 0, or -1.
int ConvertArchiveImage(ArchiveState *state);
// Waits until a pending whole-file open has finished.
void WaitArchiveOpen(ArchiveState *state);
