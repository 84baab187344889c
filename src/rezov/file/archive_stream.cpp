/*
 * Reads one file stored in an archive, either from the archive's in-memory image or through its
 * own stream on the archive file. OpenArchiveFile finds the record and layout and builds the
 * file's key; a file with an LZ or Huffman layer is then decoded whole into decoded by
 * DecodeAtOpen and DecodeStored, and later reads copy from that buffer. Other files are copied
 * from the image or read from the stream on each call, undoing the key conversion at offset
 * dataSize plus the read position. With asyncRead, reads only issue the I/O and record a pending
 * step that PollArchiveFile completes; the other entry points wait for that step first.
 */
#include "rezov/file/archive_stream.h"

#include <cstring>

#include "rezov/base/memory.h"
#include "rezov/base/thread.h"
#include "rezov/file/archive_lz.h"
#include "rezov/file/huffman.h"
#include "rezov/file/plain_stream.h"

namespace {

// A layer's size equal to kArchiveNoLayer marks that layer as absent from the record.
bool HasLz(const ArchiveFileRecord &record) {
    return record.lzSize != kArchiveNoLayer;
}
bool HasHuffman(const ArchiveFileRecord &record) {
    return record.huffmanSize != kArchiveNoLayer;
}
bool HasLayers(const ArchiveFileRecord &record) {
    return HasLz(record) || HasHuffman(record);
}

// Room to rebuild the LZ data when both layers are present.
uint64_t RebuildSize(const ArchiveFileStream *file) {
    // Only when both layers exist does the Huffman output need a place of its own, layout.layered
    // bytes, for LZ to read from; a single layer decodes straight into decoded.
    return HasLz(file->record) && HasHuffman(file->record) ? file->layout.layered : 0;
}

void *Allocate(uint64_t size) {
    // Asks for at least one byte, so callers can treat a null result as failure even for a zero
    // size.
    return DXALLOC(size > 0 ? static_cast<size_t>(size) : 1);
}

// Decodes the stored bytes (key conversion already undone) into the decoded buffer.
int DecodeStored(ArchiveFileStream *file, const uint8_t *stored, uint8_t *rebuild) {
    const ArchiveFileRecord &record = file->record;
    const ArchiveFileLayout &layout = file->layout;
    if (HasHuffman(record)) {
        // With both layers, Huffman writes into the rebuild buffer and LZ later expands it into
        // decoded; with Huffman alone the output already is the file.
        uint8_t *target = HasLz(record) ? rebuild : file->decoded;
        if (DecodeHuffman(stored, record.huffmanSize, target, layout.huffmanOutput) !=
            static_cast<int64_t>(layout.huffmanOutput)) {
            return -1;
        }
        // Example with layered 100 and half 10: the 20 Huffman bytes hold head and tail; the tail
        // moves from 10..19 to 90..99, then the 80 middle bytes go to 10..89. The tail must move
        // before the middle is copied over its old place, and memmove handles the overlap when
        // layered is under three halves.
        if (layout.partial) {
            // Head and tail were coded joined; the middle follows the Huffman block.
            std::memmove(target + layout.layered - layout.half, target + layout.half, layout.half);
            std::memcpy(target + layout.half, stored + record.huffmanSize, layout.layered - 2 * layout.half);
        }
        // LZ, if present, now reads the Huffman output instead of the stored bytes.
        stored = target;
    }
    if (HasLz(record) &&
        DecodeLz(stored, layout.layered, file->decoded, record.dataSize) != static_cast<int64_t>(record.dataSize)) {
        return -1;
    }
    return 0;
}

// The rest of the decoding once the stored bytes are in the work buffer.
int FinishDecoding(ArchiveFileStream *file) {
    // Stays 0 when there is no key, so decoding goes ahead.
    int result = 0;
    if (file->needsKey) {
        // Converts in place; the key offset starts at dataSize, the same base ReadArchiveFile adds
        // to each byte position.
        result = ConvertArchiveData(file->work, file->layout.stored, file->record.dataSize, &file->key);
    }
    if (result == 0) {
        // The rebuild area sits right after the stored bytes in work, as DecodeAtOpen sized it.
        result = DecodeStored(file, file->work, file->work + file->layout.stored);
    }
    // Freed whatever the result, so work is held only while a decode is under way.
    DXFREE(file->work);
    file->work = nullptr;
    return result;
}

void WaitPending(ArchiveFileStream *file) {
    // PollArchiveFile returns 1 at once when nothing is pending, so this only waits on an
    // asynchronous step.
    while (PollArchiveFile(file) == 0) {
        SleepMs(1);
    }
}

void Release(ArchiveFileStream *file) {
    if (file->decoded != nullptr) {
        DXFREE(file->decoded);
    }
    if (file->work != nullptr) {
        DXFREE(file->work);
    }
    if (file->stream != 0) {
        PlainFileClose(file->stream);
    }
    // Zeroing leaves null pointers and a zero handle, so a second Release does nothing.
    std::memset(static_cast<void *>(file), 0, sizeof *file);
}

// Decodes a file with layers at open; with asyncRead a stream archive only issues the read.
int DecodeAtOpen(ArchiveFileStream *file) {
    ArchiveState *archive = file->archive;
    file->decoded = static_cast<uint8_t *>(Allocate(file->record.dataSize));
    if (file->decoded == nullptr) {
        return -1;
    }
    const uint64_t rebuild = RebuildSize(file);
    // An image whose bytes need no key conversion is decoded in place, with no copy of the stored
    // bytes.
    if (archive->inMemory && !file->needsKey) {
        // Straight from the image.
        const uint8_t *stored = archive->image + file->layout.position;
        uint8_t *rebuilt = rebuild > 0 ? static_cast<uint8_t *>(Allocate(rebuild)) : nullptr;
        if (rebuild > 0 && rebuilt == nullptr) {
            return -1;
        }
        const int result = DecodeStored(file, stored, rebuilt);
        if (rebuilt != nullptr) {
            DXFREE(rebuilt);
        }
        return result;
    }
    // Guards the sum of stored and rebuild sizes against wrapping before it is allocated.
    if (file->layout.stored > UINT64_MAX - rebuild) {
        return -1;
    }
    file->work = static_cast<uint8_t *>(Allocate(file->layout.stored + rebuild));
    if (file->work == nullptr) {
        return -1;
    }
    // The copy lets the key conversion run in place without altering the shared image.
    if (archive->inMemory) {
        std::memcpy(file->work, archive->image + file->layout.position, file->layout.stored);
        return FinishDecoding(file);
    }
    if (PlainFileSeek(file->stream, static_cast<int64_t>(file->layout.position), kSeekStart) != 0) {
        return -1;
    }
    // The read is only issued here; pending 1 makes PollArchiveFile run FinishDecoding once it
    // completes.
    if (file->asyncRead) {
        if (PlainFileRead(file->work, 1, file->layout.stored, file->stream) !=
            static_cast<int64_t>(file->layout.stored)) {
            return -1;
        }
        file->pending = 1;
        return 0;
    }
    // No key is passed, because FinishDecoding converts the whole block afterwards.
    if (ReadArchiveData(file->work, file->layout.stored, file->stream, nullptr, 0) != 0) {
        return -1;
    }
    return FinishDecoding(file);
}

} // namespace

int OpenArchiveFile(ArchiveFileStream *file, ArchiveState *archive, const void *path, int asyncRead) {
    // The archive must be fully open before its record table is searched.
    WaitArchiveOpen(archive);
    if (IsArchiveTableScheme()) {
        MakeArchiveKeyTablesCurrent(archive->header.keyMaterial);
    }
    // Cleared first so every failure path can call Release, which frees only what was set.
    std::memset(static_cast<void *>(file), 0, sizeof *file);
    file->archive = archive;
    file->asyncRead = asyncRead != 0 ? 1 : 0;
    uint64_t directory = 0;
    if (FindArchiveFile(archive, path, &file->record, &directory) != 0 ||
        !GetArchiveFileLayout(archive, file->record, &file->layout)) {
        Release(file);
        return -1;
    }
    if (!archive->inMemory) {
        // Each open file gets its own stream, so its seek position does not disturb other files in
        // the archive.
        file->stream = PlainFileOpen(archive->path, 0, 1, 0);
        if (file->stream == 0) {
            Release(file);
            return -1;
        }
    }
    if (!archive->noKey) {
        uint8_t keyString[kArchiveFileKeyStringBuffer];
        const int length = MakeArchiveFileKeyString(archive, directory, file->record, keyString);
        MakeArchiveKey(keyString, static_cast<size_t>(length), &file->key);
        // The key is always built unless the archive has none, but it is applied only to stream
        // archives or images left encoded.
        file->needsKey = !archive->inMemory || archive->leftEncoded ? 1 : 0;
    }
    // An empty file has nothing to decode; the image conversion also passes it by.
    if (HasLayers(file->record) && file->record.dataSize > 0 && DecodeAtOpen(file) != 0) {
        Release(file);
        return -1;
    }
    return 0;
}

int CloseArchiveFile(ArchiveFileStream *file) {
    WaitPending(file);
    Release(file);
    return 0;
}

int PollArchiveFile(ArchiveFileStream *file) {
    // Synchronous files and files with nothing pending count as finished.
    if (!file->asyncRead || file->pending == 0) {
        return 1;
    }
    if (PlainFileIdleCheck(file->stream) == 0) {
        return 0;
    }
    const int step = file->pending;
    // Cleared before the step runs, so each pending step finishes once.
    file->pending = 0;
    // Step 1 finishes the open's decode; step 2 undoes the key on bytes just read into the
    // caller's buffer, at dataSize plus the read position.
    if (step == 1) {
        file->failed = FinishDecoding(file) != 0 ? 1 : 0;
    } else if (file->needsKey && ConvertArchiveData(file->pendingDestination, file->pendingSize,
                                                    file->record.dataSize + file->pendingPosition, &file->key) != 0) {
        // failed is only cleared by Release, so every later read returns -1.
        file->failed = 1;
    }
    return 1;
}

int64_t ReadArchiveFile(ArchiveFileStream *file, void *destination, uint64_t size) {
    WaitPending(file);
    if (file->failed) {
        return -1;
    }
    // endFlag is set only when a read starts at or past the end: after reading all 100 bytes of a
    // 100-byte file, Eof stays 0 until the next read returns 0.
    if (file->endFlag) {
        return 0;
    }
    const uint64_t position = static_cast<uint64_t>(file->position);
    const uint64_t fileSize = file->record.dataSize;
    if (position >= fileSize) {
        file->endFlag = 1;
        return 0;
    }
    // Example: dataSize 100, position 90, size 50 requested gives 10.
    if (size > fileSize - position) {
        size = fileSize - position;
    }
    auto *out = static_cast<uint8_t *>(destination);
    ArchiveState *archive = file->archive;
    if (file->decoded != nullptr) {
        std::memcpy(out, file->decoded + position, size);
    } else if (archive->inMemory) {
        std::memcpy(out, archive->image + file->layout.position + position, size);
        if (file->needsKey && ConvertArchiveData(out, size, fileSize + position, &file->key) != 0) {
            return -1;
        }
    } else {
        const auto at = static_cast<int64_t>(file->layout.position + position);
        // Consecutive reads leave the stream where this expects it, so the seek is skipped.
        if (PlainFileTell(file->stream) != at && PlainFileSeek(file->stream, at, kSeekStart) != 0) {
            return -1;
        }
        if (file->asyncRead) {
            if (PlainFileRead(out, 1, size, file->stream) != static_cast<int64_t>(size)) {
                return -1;
            }
            // The count is returned before the bytes arrive; they are valid and key-converted only
            // after PollArchiveFile returns 1.
            file->pendingPosition = position;
            file->pendingDestination = out;
            file->pendingSize = size;
            file->pending = 2;
        } else if (ReadArchiveData(out, size, file->stream, file->needsKey ? &file->key : nullptr,
                                   static_cast<int64_t>(fileSize + position)) != 0) {
            return -1;
        }
    }
    file->endFlag = 0;
    // Position advances by the requested bytes even when the read is still pending.
    file->position += static_cast<int64_t>(size);
    return static_cast<int64_t>(size);
}

int SeekArchiveFile(ArchiveFileStream *file, int64_t offset, int origin) {
    WaitPending(file);
    const auto size = static_cast<int64_t>(file->record.dataSize);
    int64_t base;
    // An unknown origin returns -1 and leaves the position unchanged.
    switch (origin) {
    case kSeekStart:
        base = 0;
        break;
    case kSeekCurrent:
        base = file->position;
        break;
    case kSeekEnd:
        base = size;
        break;
    default:
        return -1;
    }
    // Clamped without overflow: offsets beyond either end land on it.
    int64_t target;
    if (offset < 0) {
        // INT64_MIN is tested first because negating it overflows. Example: base 10, offset -15
        // gives 0.
        target = offset == INT64_MIN || -offset >= base ? 0 : base + offset;
    } else {
        // Comparing against size minus base avoids overflowing base plus offset. Example: size
        // 100, base 90, offset 20 gives 100.
        target = offset >= size - base ? size : base + offset;
    }
    file->position = target;
    // A seek clears the end flag even when it lands on the end.
    file->endFlag = 0;
    return 0;
}

int64_t TellArchiveFile(ArchiveFileStream *file) {
    WaitPending(file);
    return file->position;
}

int ArchiveFileEof(ArchiveFileStream *file) {
    WaitPending(file);
    // Note the sign: a set flag gives -1, not 1.
    return file->endFlag ? -1 : 0;
}
