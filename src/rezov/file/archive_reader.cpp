/*
 * Opens an archive in one of three forms (stream, whole file read into memory, or a caller's
 * image) and answers lookups from its decoded table block. Every form runs TakeHeader, converts
 * the stored table bytes back with the archive key, decodes them in DecodeTableBlock and checks
 * the whole tree with CheckArchiveTables. Records are reached by byte offsets inside the table,
 * and every read is bounds-checked against its size. Names are compared by upper-cased comparison
 * forms and a byte sum. Memory images are converted file by file with keys from
 * MakeArchiveFileKeyString. Queries first wait for a pending whole-file open.
 */
#include "rezov/file/archive_reader.h"

#include <cstring>
#include <vector>

#include "rezov/base/clock.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/base/string_functions.h"
#include "rezov/base/thread.h"
#include "rezov/file/archive_lz.h"
#include "rezov/file/huffman.h"
#include "rezov/file/plain_stream.h"

namespace {

// The root directory record sits at offset 0 of the directory table.
constexpr uint64_t kRootDirectory = 0;
constexpr int32_t kImageCharCode = kCharCodeShiftJis;

uint16_t Load16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Load32(const uint8_t *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}
uint64_t Load64(const uint8_t *p) {
    return Load32(p) | (uint64_t{Load32(p + 4)} << 32);
}

// True when [offset, offset + length) lies inside a block of size bytes.
bool Fits(uint64_t offset, uint64_t length, uint64_t size) {
    // Written as length <= size - offset so that no sum can overflow; the first test keeps the
    // subtraction from wrapping.
    return offset <= size && length <= size - offset;
}

bool IsKnownNameCode(int32_t code) {
    switch (code) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1200:
    case 1201:
    case 1252:
    case 32764:
    case 32766:
    case 32767:
    case 65001:
        return true;
    default:
        return false;
    }
}

// "DX" and version 8, or the mark of an image in memory: the first four bytes add up to 0xF5.
bool AcceptHeader(const uint8_t *bytes) {
    if (bytes[0] == 'D' && bytes[1] == 'X' && Load16(bytes + 2) == kArchiveFormatVersion) {
        return true;
    }
    return ((bytes[0] + bytes[1] + bytes[2] + bytes[3]) & 0xFF) == 0xF5;
}

// Fields are little-endian at fixed offsets. The 15 key-material bytes at offset 49 feed the
// table-scheme derivation.
void ParseHeader(const uint8_t *bytes, ArchiveHeader *header) {
    header->magic[0] = bytes[0];
    header->magic[1] = bytes[1];
    header->version = Load16(bytes + 2);
    header->tableSize = Load32(bytes + 4);
    header->dataStart = Load64(bytes + 8);
    header->tableOffset = Load64(bytes + 16);
    header->fileTableOffset = Load64(bytes + 24);
    header->directoryTableOffset = Load64(bytes + 32);
    header->charCode = static_cast<int32_t>(Load32(bytes + 40));
    header->flags = Load32(bytes + 44);
    header->huffmanKb = bytes[48];
    std::memcpy(header->keyMaterial, bytes + 49, kArchiveKeyMaterialSize);
}

// Gives 0 while no table is loaded, so every Fits check against it fails and no record is read.
uint64_t TableSize(const ArchiveState *state) {
    return state->table != nullptr ? state->header.tableSize : 0;
}

bool ReadFileRecord(const ArchiveState *state, uint64_t offset, ArchiveFileRecord *record) {
    const uint64_t base = state->header.fileTableOffset;
    // Offsets are relative to the file table. The overflow test comes before the addition it
    // guards.
    if (offset > UINT64_MAX - base || !Fits(base + offset, kArchiveFileRecordSize, TableSize(state))) {
        return false;
    }
    const uint8_t *p = state->table + base + offset;
    record->nameOffset = Load64(p);
    record->attributes = Load64(p + 8);
    record->creationTime = Load64(p + 16);
    record->lastAccessTime = Load64(p + 24);
    record->lastWriteTime = Load64(p + 32);
    record->dataOffset = Load64(p + 40);
    record->dataSize = Load64(p + 48);
    record->lzSize = Load64(p + 56);
    record->huffmanSize = Load64(p + 64);
    return true;
}

bool ReadDirectoryRecord(const ArchiveState *state, uint64_t offset, ArchiveDirectoryRecord *record) {
    const uint64_t base = state->header.directoryTableOffset;
    if (offset > UINT64_MAX - base || !Fits(base + offset, kArchiveDirectoryRecordSize, TableSize(state))) {
        return false;
    }
    const uint8_t *p = state->table + base + offset;
    record->fileRecordOffset = Load64(p);
    record->parentOffset = Load64(p + 8);
    record->entryCount = Load64(p + 16);
    record->firstEntryOffset = Load64(p + 24);
    // The entries must all lie in the block.
    const uint64_t fileBase = state->header.fileTableOffset;
    if (record->firstEntryOffset > UINT64_MAX - fileBase) {
        return false;
    }
    const uint64_t first = fileBase + record->firstEntryOffset;
    return first <= TableSize(state) && record->entryCount <= (TableSize(state) - first) / kArchiveFileRecordSize;
}

bool IsDirectory(const ArchiveFileRecord &record) {
    return (record.attributes & kArchiveDirectoryAttribute) != 0;
}

// A name in the table: L units, the byte sum, the upper-cased comparison form of 4 x L bytes and,
// right after it, the stored form.
struct NameView {
    uint16_t units; // L
    uint16_t sum;
    const uint8_t *comparison; // 4 x L bytes
    const uint8_t *stored;     // zero-terminated in the archive's code
};

bool ReadName(const ArchiveState *state, uint64_t offset, NameView *name) {
    const uint64_t size = TableSize(state);
    if (!Fits(offset, 4, size)) {
        return false;
    }
    const uint8_t *p = state->table + offset;
    name->units = Load16(p);
    name->sum = Load16(p + 2);
    const uint64_t storedAt = offset + 4 + uint64_t{name->units} * 4;
    if (storedAt > size) {
        return false;
    }
    name->comparison = p + 4;
    name->stored = state->table + storedAt;
    // The stored name must end inside the block.
    const int unit = GetCharCodeUnitSize(state->charCode);
    const size_t step = unit > 0 ? static_cast<size_t>(unit) : 1;
    for (uint64_t at = storedAt; at + step <= size; at += step) {
        bool zero = true;
        for (size_t k = 0; k < step; ++k) {
            zero = zero && state->table[at + k] == 0;
        }
        if (zero) {
            return true;
        }
    }
    return false;
}

// Bytes of a comparison name before its first zero unit.
size_t ComparisonNameBytes(const NameView &name, CharCodeFormat code) {
    // Counting stops at the first all-zero unit or at 4 x L bytes. The result is the part of a
    // name that file key strings append.
    const int unit = GetCharCodeUnitSize(code);
    const size_t step = unit > 0 ? static_cast<size_t>(unit) : 1;
    const size_t limit = size_t{name.units} * 4;
    size_t length = 0;
    while (length + step <= limit) {
        bool zero = true;
        for (size_t k = 0; k < step; ++k) {
            zero = zero && name.comparison[length + k] == 0;
        }
        if (zero) {
            break;
        }
        length += step;
    }
    return length;
}

struct SearchName {
    uint8_t name[kArchiveSearchNameBytes];
    uint16_t sum;
    uint16_t units;
};

bool IsSeparator(uint32_t value) {
    return value == '/' || value == '\\';
}

// The next character of zero-terminated text: its value and byte count (0 at the end).
uint32_t NextChar(const uint8_t *text, CharCodeFormat code, int *bytes) {
    // A zero character and an unreadable byte count both end the text, so callers test bytes == 0
    // alone.
    const uint32_t value = ReadCharCode(text, code, bytes);
    if (value == 0 || *bytes <= 0) {
        *bytes = 0;
        return 0;
    }
    return value;
}

// Reads one component up to a separator or the end, upper-casing a-z.
// Returns the bytes consumed, or -1 for a component too long to compare.
int MakeSearchName(const uint8_t *text, CharCodeFormat code, SearchName *search) {
    // The buffer is zeroed because NameMatches compares whole 4-byte units, padding included.
    // Example: "ab.txt" becomes "AB.TXT", 6 bytes, so units = 6 / 4 + 1 = 2 and 8 bytes are
    // compared. A name of exactly 8 bytes gets 3 units, so at least one zero byte always follows
    // the name.
    std::memset(search->name, 0, sizeof search->name);
    search->sum = 0;
    size_t written = 0;
    int consumed = 0;
    for (;;) {
        int bytes = 0;
        uint32_t value = NextChar(text + consumed, code, &bytes);
        if (bytes == 0 || IsSeparator(value)) {
            break;
        }
        if (value >= 'a' && value <= 'z') {
            value -= 'a' - 'A';
        }
        uint8_t encoded[8];
        const int length = WriteCharCode(value, code, encoded, sizeof encoded);
        // Keeping 4 bytes in reserve leaves room for the extra zero unit that units counts.
        if (written + static_cast<size_t>(length) > kArchiveSearchNameBytes - 4) {
            return -1;
        }
        for (int k = 0; k < length; ++k) {
            search->name[written++] = encoded[k];
            search->sum = static_cast<uint16_t>(search->sum + encoded[k]);
        }
        consumed += bytes;
    }
    search->units = static_cast<uint16_t>(written / 4 + 1);
    return consumed;
}

// Length and sum are compared first as a cheap filter before the bytes.
bool NameMatches(const NameView &name, const SearchName &search) {
    return name.units == search.units && name.sum == search.sum &&
           std::memcmp(name.comparison, search.name, size_t{search.units} * 4) == 0;
}

// The first entry of the directory that matches, directories or files as asked.
bool FindEntry(const ArchiveState *state, uint64_t directory, const SearchName &search, bool wantDirectory,
               ArchiveFileRecord *found) {
    ArchiveDirectoryRecord dir;
    if (!ReadDirectoryRecord(state, directory, &dir)) {
        return false;
    }
    for (uint64_t i = 0; i < dir.entryCount; ++i) {
        ArchiveFileRecord record;
        NameView name;
        if (!ReadFileRecord(state, dir.firstEntryOffset + i * kArchiveFileRecordSize, &record)) {
            return false;
        }
        // An entry whose name cannot be read is passed over here, not treated as a failure of the
        // search.
        if (IsDirectory(record) != wantDirectory || !ReadName(state, record.nameOffset, &name)) {
            continue;
        }
        if (NameMatches(name, search)) {
            *found = record;
            return true;
        }
    }
    return false;
}

// A directory entry's dataOffset points into the directory table. The target is read before it
// becomes current, so a failed step leaves the current directory unchanged.
int EnterDirectory(ArchiveState *state, const SearchName &search) {
    ArchiveFileRecord record;
    ArchiveDirectoryRecord target;
    if (!FindEntry(state, state->currentDirectory, search, true, &record) ||
        !ReadDirectoryRecord(state, record.dataOffset, &target)) {
        return -1;
    }
    state->currentDirectory = record.dataOffset;
    return 0;
}

// Compares zero-terminated text in the code with an ASCII word, character by character.
bool TextIs(const uint8_t *text, CharCodeFormat code, const char *word) {
    // The result is true only when the word and the text end together, so ".." does not match ".".
    int offset = 0;
    for (const char *w = word;; ++w) {
        int bytes = 0;
        const uint32_t value = NextChar(text + offset, code, &bytes);
        if (*w == '\0') {
            return bytes == 0;
        }
        if (bytes == 0 || value != static_cast<uint8_t>(*w)) {
            return false;
        }
        offset += bytes;
    }
}

bool HasSeparator(const uint8_t *text, CharCodeFormat code) {
    int offset = 0;
    for (;;) {
        int bytes = 0;
        const uint32_t value = NextChar(text + offset, code, &bytes);
        if (bytes == 0) {
            return false;
        }
        if (IsSeparator(value)) {
            return true;
        }
        offset += bytes;
    }
}

// Walks path from the current directory. On a component that cannot be
// entered, returns -1 with the directory reached current and that component
// in failed (units 0 when the component cannot be compared at all).
int WalkPath(ArchiveState *state, const uint8_t *path, SearchName *failed) {
    const CharCodeFormat code = state->charCode;
    // The special forms ".", "/", "\" and ".." are recognised only as the whole path. Inside a
    // longer path, such as "a/..", ".." is looked up as an ordinary directory name.
    if (TextIs(path, code, ".")) {
        return 0;
    }
    if (TextIs(path, code, "/") || TextIs(path, code, "\\")) {
        state->currentDirectory = kRootDirectory;
        return 0;
    }
    if (TextIs(path, code, "..")) {
        ArchiveDirectoryRecord dir;
        ArchiveDirectoryRecord parent;
        if (!ReadDirectoryRecord(state, state->currentDirectory, &dir) || dir.parentOffset == kArchiveNoParent ||
            !ReadDirectoryRecord(state, dir.parentOffset, &parent)) {
            return -1;
        }
        state->currentDirectory = dir.parentOffset;
        return 0;
    }
    int offset = 0;
    for (;;) {
        SearchName search;
        const int consumed = MakeSearchName(path + offset, code, &search);
        if (consumed < 0) {
            failed->units = 0;
            return -1;
        }
        offset += consumed;
        int bytes = 0;
        const uint32_t next = NextChar(path + offset, code, &bytes);
        const bool atSeparator = bytes != 0 && IsSeparator(next);
        // An empty component before a separator sends the walk back to the root. This happens at
        // the start of "/a" and between the separators of "a//b"; an empty component at the end
        // stops the walk where it is.
        if (consumed == 0) {
            if (!atSeparator) {
                return 0;
            }
            state->currentDirectory = kRootDirectory;
        } else if (EnterDirectory(state, search) != 0) {
            *failed = search;
            return -1;
        }
        if (!atSeparator) {
            return 0;
        }
        offset += bytes;
        int after = 0;
        // The character after the separator is read only to see whether the path ends there.
        NextChar(path + offset, code, &after);
        if (after == 0) {
            return 0; // a trailing separator adds nothing
        }
    }
}

// Windows file time (100 ns since 1601) to the local date.
void FileTimeToDate(uint64_t fileTime, DateTimeRecord *record) {
    // The constant is the number of seconds between the file-time origin and the Unix epoch; the
    // 100 ns ticks are first divided down to whole seconds.
    constexpr int64_t kEpochDifference = 11644473600;
    const int64_t seconds = static_cast<int64_t>(fileTime / 10000000) - kEpochDifference;
    FileTimeToLocalDate(seconds, record);
}

// Calls visit(record, directory) for every file below the root. Every entry's
// record and name must be readable, and each directory may be reached once
// only, so a damaged tree cannot loop.
template <typename Visit> bool VisitArchiveFiles(const ArchiveState *state, Visit &&visit) {
    // There is one flag per byte offset of the directory table, and a directory's offset is its
    // index. Before seen is indexed, ReadDirectoryRecord has already confirmed the offset lies in
    // range.
    const uint64_t directoryBytes = TableSize(state) - state->header.directoryTableOffset;
    std::vector<bool> seen(static_cast<size_t>(directoryBytes), false);
    std::vector<uint64_t> pending{kRootDirectory};
    seen[kRootDirectory] = true;
    // The walk is depth-first with an explicit stack, so a deep tree does not grow the call stack.
    while (!pending.empty()) {
        const uint64_t directory = pending.back();
        pending.pop_back();
        ArchiveDirectoryRecord dir;
        if (!ReadDirectoryRecord(state, directory, &dir)) {
            return false;
        }
        for (uint64_t i = 0; i < dir.entryCount; ++i) {
            ArchiveFileRecord record;
            NameView name;
            if (!ReadFileRecord(state, dir.firstEntryOffset + i * kArchiveFileRecordSize, &record) ||
                !ReadName(state, record.nameOffset, &name)) {
                return false;
            }
            if (IsDirectory(record)) {
                ArchiveDirectoryRecord child;
                if (!ReadDirectoryRecord(state, record.dataOffset, &child) || seen[record.dataOffset]) {
                    return false;
                }
                seen[record.dataOffset] = true;
                pending.push_back(record.dataOffset);
            } else if (!visit(record, directory)) {
                return false;
            }
        }
    }
    return true;
}

// The one check of the tables that every form of open makes, so the same bytes
// get the same verdict however they are opened: every entry is readable and
// every file's stored data lies inside the archive. A table that does not hold
// together is refused whole, never listed in part.
int CheckArchiveTables(const ArchiveState *state) {
    // Every file must have a layout whose stored bytes fit inside the archive. The directory
    // argument is not needed here.
    const bool valid = VisitArchiveFiles(state, [&](const ArchiveFileRecord &record, uint64_t) {
        ArchiveFileLayout layout;
        return GetArchiveFileLayout(state, record, &layout);
    });
    if (!valid) {
        WriteLogUtf8("アーカイブのファイル情報が壊れています\n");
        return -1;
    }
    return 0;
}

// Frees only what the state owns: the table, open streams, and an image that was copied or read
// from a file. An image the caller gave without copying stays with the caller. The final
// InitArchiveState lets the state be opened again.
void ReleaseBlocks(ArchiveState *state) {
    if (state->table != nullptr) {
        DXFREE(state->table);
    }
    if (state->pendingStream != 0) {
        PlainFileClose(state->pendingStream);
    }
    if (state->stream != 0) {
        PlainFileClose(state->stream);
    }
    if (state->image != nullptr && (state->imageCopied || (state->inMemory && !state->imageGiven))) {
        DXFREE(state->image);
    }
    InitArchiveState(state);
}

void SetKeyString(ArchiveState *state, const char *keyString) {
    const char *key = keyString != nullptr ? keyString : kDefaultArchiveKeyString;
    // The key string is cut to kArchiveKeyStringMax bytes; state->keyString must hold one byte
    // more for the terminator.
    const size_t length = strnlen(key, kArchiveKeyStringMax);
    std::memcpy(state->keyString, key, length);
    state->keyString[length] = '\0';
    state->keyStringLength = static_cast<int>(length);
    MakeArchiveKey(state->keyString, length, &state->key);
}

void CopyPath(ArchiveState *state, const char16_t *path) {
    state->path[0] = 0;
    if (path != nullptr) {
        WStrCopyS(state->path, sizeof state->path, path);
    }
}

// Takes the header: accepted, code chosen, table key in force.
int TakeHeader(ArchiveState *state, const uint8_t *bytes) {
    if (!AcceptHeader(bytes)) {
        return -1;
    }
    ParseHeader(bytes, &state->header);
    state->noKey = (state->header.flags & kArchiveFlagNoKey) != 0;
    // A name code outside the known list falls back to Shift-JIS.
    state->charCode = IsKnownNameCode(state->header.charCode) ? state->header.charCode : kCharCodeShiftJis;
    // Under the table scheme, the tables for this header are put in force here, before any data of
    // the archive is converted. TakeHeader must therefore come before the first ConvertArchiveData
    // of each open.
    if (IsArchiveTableScheme()) {
        MakeArchiveKeyTablesCurrent(state->header.keyMaterial);
    }
    return 0;
}

// Decodes the table block from its stored bytes (already key-converted back)
// and checks that the root can be read.
int DecodeTableBlock(ArchiveState *state, uint8_t *stored, uint64_t storedSize) {
    const uint64_t tableSize = state->header.tableSize;
    // At least one byte is allocated, so even a zero-sized table gives a non-null pointer, which
    // is what marks the state as open.
    auto *table = static_cast<uint8_t *>(DXALLOC(tableSize > 0 ? tableSize : 1));
    if (table == nullptr) {
        return -1;
    }
    if ((state->header.flags & kArchiveFlagRawTable) != 0) {
        std::memcpy(table, stored, tableSize);
    } else {
        // The first Huffman call, with a null output, only sizes the LZ stage. Each stage must
        // then produce exactly the size announced.
        const int64_t lzSize = DecodeHuffman(stored, storedSize, nullptr, 0);
        auto *lz =
            lzSize >= 0 ? static_cast<uint8_t *>(DXALLOC(lzSize > 0 ? static_cast<size_t>(lzSize) : 1)) : nullptr;
        const bool decoded =
            lz != nullptr && DecodeHuffman(stored, storedSize, lz, static_cast<size_t>(lzSize)) == lzSize &&
            DecodeLz(lz, static_cast<size_t>(lzSize), table, tableSize) == static_cast<int64_t>(tableSize);
        if (lz != nullptr) {
            DXFREE(lz);
        }
        if (!decoded) {
            DXFREE(table);
            return -1;
        }
    }
    // The table is kept even when the root cannot be read; callers free it through ReleaseBlocks
    // when this fails.
    state->table = table;
    state->currentDirectory = kRootDirectory;
    ArchiveDirectoryRecord root;
    return ReadDirectoryRecord(state, kRootDirectory, &root) ? 0 : -1;
}

// The stored table block's size, or -1 when it does not fit the archive.
int64_t StoredTableSize(const ArchiveState *state) {
    const ArchiveHeader &h = state->header;
    if (h.tableOffset > state->archiveSize) {
        return -1;
    }
    // A raw table is given its exact size. A coded one is given everything from its offset to the
    // end of the archive, and the decoders take only what their heads state.
    if ((h.flags & kArchiveFlagRawTable) != 0) {
        return Fits(h.tableOffset, h.tableSize, state->archiveSize) ? static_cast<int64_t>(h.tableSize) : -1;
    }
    return static_cast<int64_t>(state->archiveSize - h.tableOffset);
}

// Header and table block from an archive held whole in memory.
int OpenFromBlock(ArchiveState *state) {
    if (state->archiveSize < kArchiveHeaderSize || TakeHeader(state, state->image) != 0) {
        return -1;
    }
    const int64_t storedSize = StoredTableSize(state);
    if (storedSize < 0) {
        return -1;
    }
    auto *stored = static_cast<uint8_t *>(DXALLOC(storedSize > 0 ? static_cast<size_t>(storedSize) : 1));
    if (stored == nullptr) {
        return -1;
    }
    // The table bytes are converted in a copy, so the image itself is untouched. The key position
    // is 0 because the table block is keyed from its own start, as in the stream open.
    std::memcpy(stored, state->image + state->header.tableOffset, static_cast<size_t>(storedSize));
    int result = 0;
    if (!state->noKey) {
        result = ConvertArchiveData(stored, static_cast<uint64_t>(storedSize), 0, &state->key);
    }
    if (result == 0) {
        result = DecodeTableBlock(state, stored, static_cast<uint64_t>(storedSize));
    }
    DXFREE(stored);
    return result;
}

int64_t StreamSize(StreamHandle stream) {
    // On success the stream is left at its start; if either seek fails the result is -1.
    if (PlainFileSeek(stream, 0, kSeekEnd) != 0) {
        return -1;
    }
    const int64_t size = PlainFileTell(stream);
    return PlainFileSeek(stream, 0, kSeekStart) == 0 ? size : -1;
}

// The remaining steps of a whole-file open once the read has finished.
int FinishMemoryOpen(ArchiveState *state) {
    // Runs only after the whole file is in memory. Data conversion comes after the tree check, so
    // it never meets an unchecked record.
    if (OpenFromBlock(state) != 0 || CheckArchiveTables(state) != 0) {
        return -1;
    }
    if (!state->noKey) {
        if (ConvertArchiveImage(state) != 0) {
            return -1;
        }
        state->imageConverted = 1;
    }
    return 0;
}

} // namespace

void InitArchiveState(ArchiveState *state) {
    std::memset(static_cast<void *>(state), 0, sizeof *state);
}

bool IsArchiveStateOpen(const ArchiveState *state) {
    // A whole-file open that is still reading counts as open, even though no table exists yet.
    return state->table != nullptr || state->openPending;
}

void WaitArchiveOpen(ArchiveState *state) {
    // Yields with SleepMs(0) until the read ends. PollArchiveOpen returns 1 at once when nothing
    // is pending and -1 after a failed finish, and either result ends the loop.
    while (PollArchiveOpen(state) == 0) {
        SleepMs(0);
    }
}

int OpenArchiveFromFile(ArchiveState *state, const char16_t *path, const char *keyString) {
    // A state that already holds a stream, an image or a pending open is refused rather than
    // overwritten.
    if (state->stream != 0 || state->image != nullptr || state->openPending) {
        return -1;
    }
    InitArchiveState(state);
    SetKeyString(state, keyString);
    state->stream = PlainFileOpen(path, 0, 1, 0);
    if (state->stream == 0) {
        InitArchiveState(state);
        return -1;
    }
    CopyPath(state, path);
    uint8_t header[kArchiveHeaderSize];
    const int64_t size = StreamSize(state->stream);
    state->archiveSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    // The header is read without a key; only the table block and file data are converted.
    if (state->archiveSize < kArchiveHeaderSize ||
        ReadArchiveData(header, kArchiveHeaderSize, state->stream, nullptr, 0) != 0 || TakeHeader(state, header) != 0) {
        ReleaseBlocks(state);
        return -1;
    }
    const int64_t storedSize = StoredTableSize(state);
    auto *stored = storedSize >= 0
                       ? static_cast<uint8_t *>(DXALLOC(storedSize > 0 ? static_cast<size_t>(storedSize) : 1))
                       : nullptr;
    // Each step runs only if the one before it succeeded. The stored buffer is freed either way,
    // and a failure releases everything the open set up.
    const bool ok = stored != nullptr &&
                    PlainFileSeek(state->stream, static_cast<int64_t>(state->header.tableOffset), kSeekStart) == 0 &&
                    ReadArchiveData(stored, static_cast<uint64_t>(storedSize), state->stream,
                                    state->noKey ? nullptr : &state->key, 0) == 0 &&
                    DecodeTableBlock(state, stored, static_cast<uint64_t>(storedSize)) == 0 &&
                    CheckArchiveTables(state) == 0;
    if (stored != nullptr) {
        DXFREE(stored);
    }
    if (!ok) {
        ReleaseBlocks(state);
        return -1;
    }
    return 0;
}

int OpenArchiveFromFileToMemory(ArchiveState *state, const char16_t *path, const char *keyString, int noWait) {
    if (state->stream != 0 || state->image != nullptr || state->openPending) {
        return -1;
    }
    InitArchiveState(state);
    SetKeyString(state, keyString);
    StreamHandle stream = PlainFileOpen(path, 0, 1, noWait != 0 ? 1 : 0);
    if (stream == 0) {
        InitArchiveState(state);
        return -1;
    }
    CopyPath(state, path);
    state->inMemory = 1;
    state->pendingStream = stream;
    const int64_t size = StreamSize(stream);
    // An archive shorter than the header gets no image, and the open fails at once.
    if (size >= static_cast<int64_t>(kArchiveHeaderSize)) {
        state->image = static_cast<uint8_t *>(DXALLOC(static_cast<size_t>(size)));
    }
    if (state->image == nullptr) {
        ReleaseBlocks(state);
        return -1;
    }
    state->archiveSize = static_cast<uint64_t>(size);
    const int64_t read = PlainFileRead(state->image, 1, static_cast<size_t>(size), stream);
    // A read that returns fewer bytes than the file's size fails the open.
    if (read != size) {
        ReleaseBlocks(state);
        return -1;
    }
    // From here the state counts as open but has no table until PollArchiveOpen finds the stream
    // idle and finishes the open. With noWait, the queries that call WaitArchiveOpen do that
    // waiting.
    state->openPending = 1;
    if (noWait != 0) {
        return 0;
    }
    WaitArchiveOpen(state);
    return state->table != nullptr ? 0 : -1;
}

int PollArchiveOpen(ArchiveState *state) {
    if (!state->openPending) {
        return 1;
    }
    // 0 means the read is still going; the caller polls again later.
    if (PlainFileIdleCheck(state->pendingStream) == 0) {
        return 0;
    }
    PlainFileClose(state->pendingStream);
    state->pendingStream = 0;
    state->openPending = 0;
    // A failed finish releases the state, so IsArchiveStateOpen turns false.
    if (FinishMemoryOpen(state) != 0) {
        ReleaseBlocks(state);
        return -1;
    }
    return 1;
}

int OpenArchiveFromImage(ArchiveState *state, void *image, uint64_t imageSize, int copy, int keepEncoded,
                         const char *keyString, const char16_t *path) {
    if (state->stream != 0 || state->image != nullptr || state->openPending || image == nullptr) {
        return -1;
    }
    InitArchiveState(state);
    SetKeyString(state, keyString);
    state->inMemory = 1;
    state->imageGiven = 1;
    state->archiveSize = imageSize;
    // With copy set, the state owns a copy and the caller's block is never written. Without it,
    // the caller's block is converted in place unless keepEncoded is set.
    if (copy != 0) {
        state->image = static_cast<uint8_t *>(DXALLOC(imageSize > 0 ? imageSize : 1));
        if (state->image == nullptr) {
            InitArchiveState(state);
            return -1;
        }
        std::memcpy(state->image, image, imageSize);
        state->imageCopied = 1;
        state->callerImage = static_cast<uint8_t *>(image);
    } else {
        state->image = static_cast<uint8_t *>(image);
        state->leftEncoded = keepEncoded != 0 ? 1 : 0;
    }
    CopyPath(state, path);
    if (OpenFromBlock(state) != 0) {
        ReleaseBlocks(state);
        return -1;
    }
    // An image given by the caller always reads its names as code 932.
    state->charCode = kImageCharCode;
    // This runs after OpenFromBlock, so any name code the header gave is overridden, and the
    // stored header field is cleared to match.
    state->header.charCode = 0;
    if (CheckArchiveTables(state) != 0) {
        ReleaseBlocks(state);
        return -1;
    }
    // With keepEncoded, the file data stays keyed in the caller's block, and imageConverted stays
    // 0.
    if (!state->noKey && !state->leftEncoded) {
        if (ConvertArchiveImage(state) != 0) {
            ReleaseBlocks(state);
            return -1;
        }
        state->imageConverted = 1;
    }
    return 0;
}

int CloseArchiveState(ArchiveState *state) {
    WaitArchiveOpen(state);
    // A caller's block converted in place goes back to its stored form.
    if (state->imageGiven && !state->imageCopied && state->imageConverted && !IsArchiveTableScheme()) {
        // The conversion is its own inverse, so running it again restores the stored bytes. Under
        // the table scheme the block is left as converted.
        ConvertArchiveImage(state);
    }
    ReleaseBlocks(state);
    return 0;
}

int TermArchiveState(ArchiveState *state) {
    // Closes and then clears the state, so nothing of the archive remains in it.
    CloseArchiveState(state);
    InitArchiveState(state);
    return 0;
}

bool GetArchiveFileLayout(const ArchiveState *state, const ArchiveFileRecord &record, ArchiveFileLayout *layout) {
    const ArchiveHeader &h = state->header;
    // The layered size is the LZ output size when the file has an LZ layer, and otherwise its
    // plain size.
    layout->layered = record.lzSize != kArchiveNoLayer ? record.lzSize : record.dataSize;
    layout->huffmanOutput = 0;
    layout->half = 0;
    layout->partial = false;
    layout->stored = layout->layered;
    if (record.huffmanSize != kArchiveNoLayer) {
        const uint64_t half = uint64_t{h.huffmanKb} * 1024;
        // Example: huffmanKb 1, layered 5000 bytes and huffmanSize 700. The half is 1024, and 5000
        // > 2048, so the file is partial: a middle of 5000 - 2048 = 2952 bytes is stored as is,
        // and the stored size is 700 + 2952 = 3652. A file no longer than both halves is
        // Huffman-coded whole.
        if (h.huffmanKb != kArchiveHuffmanWhole && layout->layered > 2 * half) {
            // N = 0 is partial too: nothing is Huffman-coded and the whole file is the middle.
            layout->half = half;
            layout->partial = true;
            layout->huffmanOutput = 2 * half;
            const uint64_t middle = layout->layered - 2 * half;
            if (record.huffmanSize > UINT64_MAX - middle) {
                return false;
            }
            layout->stored = record.huffmanSize + middle;
        } else {
            layout->huffmanOutput = layout->layered;
            layout->stored = record.huffmanSize;
        }
    }
    // The addition below is checked first so that a huge offset cannot wrap around.
    if (h.dataStart > UINT64_MAX - record.dataOffset) {
        return false;
    }
    layout->position = h.dataStart + record.dataOffset;
    // The stored bytes must lie wholly inside the archive, or the file fails the table check.
    return Fits(layout->position, layout->stored, state->archiveSize);
}

int ConvertArchiveImage(ArchiveState *state) {
    if (state->image == nullptr || state->table == nullptr) {
        return -1;
    }
    // Check every file first, so that a damaged record cannot leave the image half converted.
    const bool valid = VisitArchiveFiles(state, [&](const ArchiveFileRecord &record, uint64_t) {
        ArchiveFileLayout layout;
        return GetArchiveFileLayout(state, record, &layout);
    });
    if (!valid) {
        return -1;
    }
    bool converted = true;
    // Files of size 0 are skipped. Each other file gets its own key from MakeArchiveFileKeyString,
    // and the walk stops at the first failed conversion.
    VisitArchiveFiles(state, [&](const ArchiveFileRecord &record, uint64_t directory) {
        if (record.dataSize == 0) {
            return true;
        }
        uint8_t keyString[kArchiveFileKeyStringBuffer];
        const int length = MakeArchiveFileKeyString(state, directory, record, keyString);
        ArchiveKey key;
        MakeArchiveKey(keyString, static_cast<size_t>(length), &key);
        ArchiveFileLayout layout;
        GetArchiveFileLayout(state, record, &layout);
        converted = ConvertArchiveData(state->image + layout.position, layout.stored, record.dataSize, &key) == 0;
        return converted;
    });
    return converted ? 0 : -1;
}

int MakeArchiveFileKeyString(const ArchiveState *state, uint64_t directory, const ArchiveFileRecord &record,
                             uint8_t *buffer) {
    // The buffer must hold kArchiveFileKeyStringBuffer bytes; it is zero-filled before anything is
    // written.
    std::memset(buffer, 0, kArchiveFileKeyStringBuffer);
    size_t length = static_cast<size_t>(state->keyStringLength);
    std::memcpy(buffer, state->keyString, length);
    // Example: with key string "K", file "A.TXT" in directory "SUB" below the root gives
    // "KA.TXTSUB". The root's own name is never appended, because its record has no parent. An
    // unreadable name adds nothing, and the whole string is cut at kArchiveFileKeyStringMax bytes.
    auto append = [&](uint64_t nameOffset) {
        NameView name;
        if (!ReadName(state, nameOffset, &name)) {
            return;
        }
        size_t bytes = ComparisonNameBytes(name, state->charCode);
        if (bytes > kArchiveFileKeyStringMax - length) {
            bytes = kArchiveFileKeyStringMax - length;
        }
        std::memcpy(buffer + length, name.comparison, bytes);
        length += bytes;
    };
    append(record.nameOffset);
    // Up the parents; a damaged tree cannot walk more steps than it has records.
    uint64_t steps = TableSize(state) / kArchiveDirectoryRecordSize + 1;
    ArchiveDirectoryRecord dir;
    while (steps-- > 0 && ReadDirectoryRecord(state, directory, &dir) && dir.parentOffset != kArchiveNoParent) {
        ArchiveFileRecord own;
        if (!ReadFileRecord(state, dir.fileRecordOffset, &own)) {
            break;
        }
        append(own.nameOffset);
        directory = dir.parentOffset;
    }
    return static_cast<int>(length);
}

int ChangeArchiveDirectory(ArchiveState *state, const void *path) {
    WaitArchiveOpen(state);
    if (state->table == nullptr || path == nullptr) {
        return -1;
    }
    SearchName failed;
    // A failed walk leaves the directory it reached current, unlike FindArchiveFile, which always
    // restores it.
    return WalkPath(state, static_cast<const uint8_t *>(path), &failed);
}

int FindArchiveFile(ArchiveState *state, const void *path, ArchiveFileRecord *record, uint64_t *directory) {
    WaitArchiveOpen(state);
    if (state->table == nullptr || path == nullptr) {
        return -1;
    }
    const auto *text = static_cast<const uint8_t *>(path);
    // The current directory is restored at the end whether the lookup succeeds or fails.
    const uint64_t remembered = state->currentDirectory;
    int result = -1;
    SearchName search;
    if (HasSeparator(text, state->charCode)) {
        // A walk that succeeds names a directory; otherwise the component it
        // stopped at is looked up as a file where the walk got to.
        if (WalkPath(state, text, &search) != 0 && search.units != 0 &&
            FindEntry(state, state->currentDirectory, search, false, record)) {
            result = 0;
        }
    } else if (MakeSearchName(text, state->charCode, &search) >= 0 &&
               FindEntry(state, state->currentDirectory, search, false, record)) {
        result = 0;
    }
    // The directory reported is where the file was found, taken before the current directory is
    // restored.
    if (result == 0 && directory != nullptr) {
        *directory = state->currentDirectory;
    }
    state->currentDirectory = remembered;
    return result;
}

bool MatchArchiveWildcard(const void *name, const void *pattern, CharCodeFormat code) {
    // Decoded to character values; names and patterns are at most 1536 bytes.
    auto decode = [code](const void *text, std::vector<uint32_t> *out) {
        const auto *bytes = static_cast<const uint8_t *>(text);
        int offset = 0;
        for (;;) {
            int length = 0;
            const uint32_t value = NextChar(bytes + offset, code, &length);
            if (length == 0) {
                return;
            }
            out->push_back(value);
            offset += length;
        }
    };
    std::vector<uint32_t> n;
    std::vector<uint32_t> p;
    decode(name, &n);
    decode(pattern, &p);
    size_t ni = 0;
    size_t pi = 0;
    // Matching advances greedily and backtracks to the last "*": on a mismatch, the star takes one
    // more name character. Example: "A*C" against "ABBC" fails at B twice, lets the star take "BB"
    // and matches. Characters are compared exactly, so case folding is left to the callers.
    size_t star = SIZE_MAX;
    size_t mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (star != SIZE_MAX) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match nothing.
    while (pi < p.size() && p[pi] == '*') {
        ++pi;
    }
    return pi == p.size();
}

namespace {

// Entries in order, then ".", then ".." below the root.
bool FindNextEntry(ArchiveFindRecord *find, FindFileData *out) {
    ArchiveState *state = find->archive;
    ArchiveDirectoryRecord dir;
    if (!ReadDirectoryRecord(state, find->directory, &dir)) {
        return false;
    }
    // find->index runs over the entries, then "." and, below the root only, "..". The index is
    // advanced past each result, so the next call resumes after it; entries whose record or name
    // cannot be read are skipped.
    const uint64_t total = dir.entryCount + (dir.parentOffset != kArchiveNoParent ? 2 : 1);
    const int unit = GetCharCodeUnitSize(state->charCode);
    for (; find->index < total; ++find->index) {
        const uint64_t i = find->index;
        if (i >= dir.entryCount) {
            const char *dots = i == dir.entryCount ? "." : "..";
            uint8_t text[16] = {};
            for (size_t k = 0; dots[k] != '\0'; ++k) {
                // The dots are written in the archive's code, one unit apart, so they are matched
                // exactly as stored names would be.
                WriteCharCode(static_cast<uint8_t>(dots[k]), state->charCode, text + k * static_cast<size_t>(unit), 4);
            }
            if (!MatchArchiveWildcard(text, find->pattern, state->charCode)) {
                continue;
            }
            if (out != nullptr) {
                *out = FindFileData{};
                for (size_t k = 0; dots[k] != '\0'; ++k) {
                    out->name[k] = static_cast<char16_t>(dots[k]);
                }
                out->directory = 1;
            }
            ++find->index;
            return true;
        }
        ArchiveFileRecord record;
        NameView name;
        if (!ReadFileRecord(state, dir.firstEntryOffset + i * kArchiveFileRecordSize, &record) ||
            !ReadName(state, record.nameOffset, &name)) {
            continue;
        }
        // The comparison name is zero-padded, so it ends inside its L units.
        if (!MatchArchiveWildcard(name.comparison, find->pattern, state->charCode)) {
            continue;
        }
        if (out != nullptr) {
            *out = FindFileData{};
            // The stored name is converted to UTF-16 for output; the upper-cased comparison form
            // is used only for matching.
            ConvertStringCharCode(name.stored, -1, state->charCode, out->name, sizeof out->name, kCharCodeUtf16LE);
            out->directory = IsDirectory(record) ? 1 : 0;
            out->size = static_cast<int64_t>(record.dataSize);
            FileTimeToDate(record.creationTime, &out->creationTime);
            FileTimeToDate(record.lastWriteTime, &out->lastWriteTime);
        }
        ++find->index;
        return true;
    }
    return false;
}

// Copies bytes of text in the code into out, upper-casing a-z character by
// character and terminating; false when it does not fit.
bool CopyUpper(const uint8_t *text, int bytes, CharCodeFormat code, uint8_t *out, size_t outBytes) {
    const int unit = GetCharCodeUnitSize(code);
    // There must be room for the bytes plus one zero unit as terminator, or the copy is refused.
    if (bytes < 0 || static_cast<size_t>(bytes) + static_cast<size_t>(unit) > outBytes) {
        return false;
    }
    std::memcpy(out, text, static_cast<size_t>(bytes));
    std::memset(out + bytes, 0, static_cast<size_t>(unit));
    for (int offset = 0; offset < bytes;) {
        int length = 0;
        const uint32_t value = NextChar(out + offset, code, &length);
        if (length == 0) {
            break;
        }
        if (value >= 'a' && value <= 'z') {
            WriteCharCode(value - ('a' - 'A'), code, out + offset, length);
        }
        offset += length;
    }
    return true;
}

} // namespace

ArchiveFindRecord *ArchiveFindFirst(ArchiveState *state, const void *pattern, FindFileData *out) {
    WaitArchiveOpen(state);
    if (state->table == nullptr || pattern == nullptr) {
        return nullptr;
    }
    const CharCodeFormat code = state->charCode;
    const auto *text = static_cast<const uint8_t *>(pattern);
    // Split at the last "/", "\" or ":".
    int offset = 0;
    int split = -1;
    int splitBytes = 0;
    for (;;) {
        int bytes = 0;
        const uint32_t value = NextChar(text + offset, code, &bytes);
        if (bytes == 0) {
            break;
        }
        if (IsSeparator(value) || value == ':') {
            split = offset;
            splitBytes = bytes;
        }
        offset += bytes;
    }
    auto *find = static_cast<ArchiveFindRecord *>(DXCALLOC(sizeof(ArchiveFindRecord)));
    if (find == nullptr) {
        return nullptr;
    }
    find->archive = state;
    const int fileStart = split >= 0 ? split + splitBytes : 0;
    bool ok = CopyUpper(text + fileStart, offset - fileStart, code, find->pattern, sizeof find->pattern);
    find->directory = state->currentDirectory;
    if (ok && split > 0) {
        uint8_t directory[kArchivePatternBytes + 4];
        ok = CopyUpper(text, split, code, directory, sizeof directory);
        const uint64_t remembered = state->currentDirectory;
        SearchName failed;
        ok = ok && WalkPath(state, directory, &failed) == 0;
        find->directory = state->currentDirectory;
        state->currentDirectory = remembered;
    } else if (ok && split == 0) {
        find->directory = kRootDirectory;
    }
    // A find record is returned only together with its first result, so a pattern with no match
    // gives null.
    if (!ok || !FindNextEntry(find, out)) {
        DXFREE(find);
        return nullptr;
    }
    return find;
}

int ArchiveFindNext(ArchiveFindRecord *find, FindFileData *out) {
    if (find == nullptr) {
        return -1;
    }
    WaitArchiveOpen(find->archive);
    // Gives 0 for each further match and -1 once the listing is exhausted or the table is gone.
    return find->archive->table != nullptr && FindNextEntry(find, out) ? 0 : -1;
}

void ReleaseArchiveFindRecord(ArchiveFindRecord *find) {
    if (find != nullptr) {
        DXFREE(find);
    }
}

uint8_t *GetArchiveImage(ArchiveState *state) {
    WaitArchiveOpen(state);
    // The image exists only for the memory forms, and it may be the caller's own block.
    return state->inMemory ? state->image : nullptr;
}

int GetArchiveFileInfo(ArchiveState *state, CharCodeFormat nameCode, const void *name, int64_t *position,
                       int32_t *size) {
    WaitArchiveOpen(state);
    if (name == nullptr) {
        return -1;
    }
    uint8_t converted[kArchivePatternBytes + 4] = {};
    const void *path = name;
    // A name in another code is converted to the archive's code, and is cut at
    // kArchivePatternBytes.
    if (nameCode != state->charCode) {
        ConvertStringCharCode(name, -1, nameCode, converted, kArchivePatternBytes, state->charCode);
        path = converted;
    }
    ArchiveFileRecord record;
    if (FindArchiveFile(state, path, &record, nullptr) != 0) {
        return -1;
    }
    // The position is where the file's stored bytes start in the archive, before any Huffman or LZ
    // decoding; the size is the decoded dataSize.
    if (position != nullptr) {
        *position = static_cast<int64_t>(state->header.dataStart + record.dataOffset);
    }
    if (size != nullptr) {
        *size = static_cast<int32_t>(record.dataSize);
    }
    return 0;
}
