// Reading one file inside an open archive. A file stored with LZ or Huffman
// layers is decoded whole when it opens and then read from memory; a file
// without them is read straight from the archive, its key conversion undone
// on every read.
#pragma once

#include <cstdint>

#include "rezov/file/archive_reader.h"

struct ArchiveFileStream {
    ArchiveState *archive;
    ArchiveFileRecord record;
    ArchiveFileLayout layout;
    uint8_t *decoded;    // the whole file, when it has an LZ or Huffman layer
    uint8_t *work;       // stored bytes (and the rebuilt LZ data) while decoding
    StreamHandle stream; // its own stream on a stream archive's file
    int needsKey;        // stored bytes still need the key conversion undone
    ArchiveKey key;
    int endFlag;
    int64_t position;
    int asyncRead;
    int pending;              // 0 none, 1 the open's read of the stored bytes, 2 a read of stored bytes
    int failed;               // the deferred decoding found the data damaged
    uint64_t pendingPosition; // within the stored data
    uint8_t *pendingDestination;
    uint64_t pendingSize;
};

// path in the archive's code. 0, or -1 when no file has that path, the data
// does not fit the archive or is damaged, or memory or the archive file
// cannot be had. With asyncRead the decoding waits for PollArchiveFile.
int OpenArchiveFile(ArchiveFileStream *file, ArchiveState *archive, const void *path, int asyncRead);
int CloseArchiveFile(ArchiveFileStream *file);
// Bytes read: 0 at the end (and the end flag set); -1 when the data is damaged or cannot be read.
int64_t ReadArchiveFile(ArchiveFileStream *file, void *destination, uint64_t size);
// Origin 0 start, 1 current, 2 end; the result is clamped to 0..size. 0, or -1 for another origin.
int SeekArchiveFile(ArchiveFileStream *file, int64_t offset, int origin);
int64_t TellArchiveFile(ArchiveFileStream *file);
// -1 when the end flag is set, else 0.
int ArchiveFileEof(ArchiveFileStream *file);
// Finishes a pending step whose read has completed: 1 when nothing is pending any more, 0 while the read runs.
int PollArchiveFile(ArchiveFileStream *file);
