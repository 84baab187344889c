/*
 * Keeps process-wide tables of open archives and open streams behind one lock, and maps ordinary
 * file paths onto files inside archives. A path is made full and upper-cased, and each folder
 * prefix in turn is tried as an archive named prefix plus an extension; the shortest one that
 * opens takes the rest of the path as the inner name, and that hit is cached for the next path.
 * Each archive slot counts its users: a mapped path, open stream or search adds one, closing gives
 * it back, and CloseUnusedArchives frees slots at zero. Stream handles are a file slot index with
 * kArchiveStreamTag set, and calls fall back to plain files when a path is not in an archive.
 */
#include "rezov/file/archive_stream_functions.h"

#include <cstring>

#include "rezov/base/char_code.h"
#include "rezov/base/critical_section.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/file/archive_switches.h"
#include "rezov/file/full_path.h"
#include "rezov/file/plain_stream.h"

namespace {

// Buffer length in UTF-16 units for full paths, terminator included.
constexpr size_t kFullPathUnits = 1536;
// Used when no ArchiveExtension has been set.
constexpr char16_t kDefaultExtension[] = u"RZA";

// Guards both slot tables, their counts and the path cache.
TracedCriticalSection layerLock;
bool layerStarted = false;

OpenArchiveEntry *archives[kOpenArchiveSlots];
// Counts the non-null entries of archives, which lets scans stop early.
int archiveCount = 0;
ArchiveOpenFile *files[kOpenFileSlots];
int fileCount = 0;

// The archive found last: its name in the table, the name it was opened by,
// the length of its folder prefix and its slot.
struct PathCache {
    // Sized for the full path, a dot, the extension and a terminator. The first holds the
    // upper-cased table name, the second keeps the case as the path was given.
    char16_t name[kFullPathUnits + kArchiveExtensionUnits + 2];
    char16_t diskName[kFullPathUnits + kArchiveExtensionUnits + 2];
    size_t prefixLength; // 0: nothing remembered
    // Only a hint; OpenArchiveSlot checks its path again, so a stale slot falls back to a full
    // search.
    int slot;
};
PathCache pathCache;

// Scoped hold of layerLock. Calls nest, for example ArchiveStreamOpen, MapPathToArchive and
// OpenArchiveSlot each take it while the caller already holds it.
class LayerLock {
public:
    LayerLock() { CRITICALSECTION_LOCK(&layerLock); }
    ~LayerLock() { UnlockCriticalSection(&layerLock); }
    LayerLock(const LayerLock &) = delete;
    LayerLock &operator=(const LayerLock &) = delete;
};

char16_t UpperAscii(char16_t unit) {
    // Only a to z change; other units, non-ASCII letters included, are compared by exact value.
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
}

bool IsSeparator(char16_t unit) {
    return unit == u'/' || unit == u'\\';
}

size_t Length(const char16_t *text) {
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

bool EqualIgnoringCase(const char16_t *a, const char16_t *b) {
    // The terminator test comes after the comparison, so both strings must end at the same place
    // to be equal.
    for (;; ++a, ++b) {
        if (UpperAscii(*a) != UpperAscii(*b)) {
            return false;
        }
        if (*a == 0) {
            return true;
        }
    }
}

// Whether text begins with the first length units of prefix.
bool StartsWith(const char16_t *text, const char16_t *prefix, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool Equal(const char16_t *a, const char16_t *b) {
    for (;; ++a, ++b) {
        if (*a != *b) {
            return false;
        }
        if (*a == 0) {
            return true;
        }
    }
}

// Full and with ASCII letters upper-cased; false when it does not fit.
bool FullUpperPath(const char16_t *path, char16_t *out, size_t outUnits, char16_t *original) {
    // Example with outUnits 1536: lengths up to 1534 pass, 1535 or more is rejected.
    ConvertToFullPath(path, out, outUnits * sizeof(char16_t), nullptr);
    const size_t length = Length(out);
    if (length + 1 >= outUnits) {
        return false;
    }
    // original keeps the case for the name opened on disk, while out is used for table lookups.
    if (original != nullptr) {
        std::memcpy(original, out, (length + 1) * sizeof(char16_t));
    }
    for (size_t i = 0; i < length; ++i) {
        out[i] = UpperAscii(out[i]);
    }
    return true;
}

// A path in the current character code as a full, upper-cased UTF-16 path.
bool GameArchivePath(const void *path, char16_t *out, size_t outUnits) {
    if (path == nullptr) {
        return false;
    }
    char16_t wide[kFullPathUnits] = {};
    // The conversion is bounded by the wide buffer's byte size.
    ConvertStringCharCode(path, -1, CurrentCharCodeFormat, wide, sizeof wide, kCharCodeUtf16LE);
    return FullUpperPath(wide, out, outUnits, nullptr);
}

const char *KeyString() {
    // Null when no key string is set; the open functions receive it as is.
    return ArchiveKeyStringSet ? reinterpret_cast<const char *>(ArchiveKeyString) : nullptr;
}

void StartLayer() {
    // A start racing in from another thread is harmless, since InitArchiveLayer rechecks under the
    // lock and returns -1.
    if (!layerStarted) {
        InitArchiveLayer();
    }
}

void FreeArchiveSlot(int slot) {
    OpenArchiveEntry *entry = archives[slot];
    // Under the table scheme, this archive's key tables are made current before its state is
    // closed.
    if (IsArchiveTableScheme()) {
        MakeArchiveKeyTablesCurrent(entry->state.header.keyMaterial);
    }
    CloseArchiveState(&entry->state);
    DXFREE(entry);
    archives[slot] = nullptr;
    --archiveCount;
}

// As OpenArchiveByPath, opening the file by diskPath when it is not open yet.
int OpenArchiveSlot(const char16_t *path, const char16_t *diskPath, void *image, uint64_t imageSize, int slotHint,
                    int wholeFile) {
    // Returns the slot with one more user, joining an archive already open under this name or
    // opening a new one; -1 on failure. The hint is tried with exact case, the scan with ASCII
    // case ignored.
    LayerLock lock;
    if (slotHint >= 0 && slotHint < kOpenArchiveSlots && archives[slotHint] != nullptr &&
        Equal(archives[slotHint]->path, path)) {
        ++archives[slotHint]->userCount;
        return slotHint;
    }
    int lastEmpty = -1;
    int seen = 0;
    // The scan stops once archiveCount entries are seen, so lastEmpty is only the last gap before
    // that point.
    for (int i = 0; i < kOpenArchiveSlots && seen < archiveCount; ++i) {
        if (archives[i] == nullptr) {
            lastEmpty = i;
            continue;
        }
        ++seen;
        if (EqualIgnoringCase(archives[i]->path, path)) {
            ++archives[i]->userCount;
            return i;
        }
    }
    // entry->path holds kArchiveTablePathUnits units, terminator included.
    if (Length(path) >= kArchiveTablePathUnits) {
        return -1;
    }
    if (archiveCount >= kOpenArchiveSlots) {
        // Frees only slots with no users; the earlier empty-slot record no longer holds after
        // that.
        CloseUnusedArchives(0);
        if (archiveCount >= kOpenArchiveSlots) {
            return -1;
        }
        lastEmpty = -1;
    }
    int slot = lastEmpty;
    // Example: slots 0 and 1 filled and archiveCount 2: the scan stops after slot 1 with no gap
    // seen, and this loop takes slot 2.
    for (int i = 0; slot < 0 && i < kOpenArchiveSlots; ++i) {
        if (archives[i] == nullptr) {
            slot = i;
        }
    }
    auto *entry = static_cast<OpenArchiveEntry *>(DXCALLOC(sizeof(OpenArchiveEntry)));
    if (entry == nullptr) {
        return -1;
    }
    InitArchiveState(&entry->state);
    int opened;
    // A given image wins; otherwise wholeFile loads the archive into memory, else it is read
    // through a stream.
    if (image != nullptr) {
        opened = OpenArchiveFromImage(&entry->state, image, imageSize, 0, 0, KeyString(), path);
    } else if (wholeFile != 0) {
        opened = OpenArchiveFromFileToMemory(&entry->state, diskPath, KeyString(), 0);
    } else {
        opened = OpenArchiveFromFile(&entry->state, diskPath, KeyString());
    }
    // On failure nothing is stored and archiveCount is unchanged.
    if (opened != 0) {
        DXFREE(entry);
        return -1;
    }
    std::memcpy(entry->path, path, (Length(path) + 1) * sizeof(char16_t));
    entry->userCount = 1;
    archives[slot] = entry;
    ++archiveCount;
    return slot;
}

ArchiveOpenFile *FileOf(StreamHandle stream) {
    const StreamHandle index = stream & ~kArchiveStreamTag;
    // Rejects untagged or out-of-range handles; an empty slot still returns null.
    if ((stream & kArchiveStreamTag) != kArchiveStreamTag || index >= static_cast<StreamHandle>(kOpenFileSlots)) {
        return nullptr;
    }
    return files[index];
}

// Writes prefix + "." + extension into out (the table's name and the disk name).
void CandidateName(const char16_t *path, size_t prefixLength, char16_t *out) {
    // Example: path C:\DATA\A.PNG with prefix length 7 writes C:\DATA.RZA under the default
    // extension.
    const char16_t *extension = ArchiveExtensionLength > 0 ? ArchiveExtension : kDefaultExtension;
    std::memcpy(out, path, prefixLength * sizeof(char16_t));
    out[prefixLength] = u'.';
    const size_t extensionLength = Length(extension);
    std::memcpy(out + prefixLength + 1, extension, (extensionLength + 1) * sizeof(char16_t));
}

// The rest after the archive's folder, in the archive's code; false when it does not fit.
bool InnerPath(const char16_t *rest, const ArchiveState &state, uint8_t *inner) {
    std::memset(inner, 0, kArchiveInnerPathBytes);
    // Measured first with no buffer, so a name that would not fit is rejected instead of cut
    // short.
    const int needed = ConvertStringCharCode(rest, -1, kCharCodeUtf16LE, nullptr, SIZE_MAX, state.charCode);
    if (needed <= 0 || static_cast<size_t>(needed) > kArchiveInnerPathBytes) {
        return false;
    }
    ConvertStringCharCode(rest, -1, kCharCodeUtf16LE, inner, kArchiveInnerPathBytes, state.charCode);
    return true;
}

// Hands the path inside over, or gives the use back when it cannot be had.
int MappedTo(int slot, const char16_t *rest, int *slotOut, uint8_t *inner) {
    // On failure the use OpenArchiveSlot added is given back, so user counts stay balanced.
    if (!InnerPath(rest, archives[slot]->state, inner)) {
        ReleaseArchiveUse(slot);
        return -1;
    }
    *slotOut = slot;
    return 0;
}

} // namespace

int InitArchiveLayer() {
    LayerLock lock;
    if (layerStarted) {
        // A second start fails without effect.
        return -1;
    }
    layerStarted = true;
    return 0;
}

int TermArchiveLayer() {
    LayerLock lock;
    if (!layerStarted) {
        return -1;
    }
    // Frees every archive, even those still in use; open stream slots are not touched.
    CloseUnusedArchives(1);
    std::memset(&pathCache, 0, sizeof pathCache);
    layerStarted = false;
    return 0;
}

int OpenArchiveByPath(const char16_t *path, void *image, uint64_t imageSize, int slotHint, int wholeFile) {
    if (path == nullptr) {
        return -1;
    }
    // The same path serves as table name and disk name. Returns the slot, not 0.
    return OpenArchiveSlot(path, path, image, imageSize, slotHint, wholeFile);
}

int FindOpenArchive(const char16_t *path, const void *image) {
    LayerLock lock;
    for (int i = 0; i < kOpenArchiveSlots; ++i) {
        const OpenArchiveEntry *entry = archives[i];
        if (entry == nullptr) {
            continue;
        }
        // With no path, only archives opened from a caller's image match, compared against the
        // caller's pointer even when the image was copied. No use is added.
        if (path != nullptr ? EqualIgnoringCase(entry->path, path)
                            : (entry->state.imageCopied ? entry->state.callerImage : entry->state.image) == image &&
                                  entry->state.imageGiven) {
            return i;
        }
    }
    return -1;
}

int ReleaseArchiveUse(int slot) {
    LayerLock lock;
    // Refuses to go below zero, so extra releases return -1.
    if (slot < 0 || slot >= kOpenArchiveSlots || archives[slot] == nullptr || archives[slot]->userCount == 0) {
        return -1;
    }
    // The archive stays open at zero users until CloseUnusedArchives runs.
    --archives[slot]->userCount;
    return 0;
}

int CloseUnusedArchives(int all) {
    LayerLock lock;
    for (int i = 0; i < kOpenArchiveSlots && archiveCount > 0; ++i) {
        // With all set, archives still in use are freed too.
        if (archives[i] != nullptr && (all != 0 || archives[i]->userCount == 0)) {
            FreeArchiveSlot(i);
        }
    }
    return 0;
}

// On success *slot names an archive holding one use for the caller, to be given back with
// ReleaseArchiveUse.
int MapPathToArchive(const char16_t *path, int *slot, uint8_t *inner) {
    if (path == nullptr) {
        return -1;
    }
    LayerLock lock;
    char16_t original[kFullPathUnits];
    char16_t upper[kFullPathUnits];
    if (!FullUpperPath(path, upper, kFullPathUnits, original)) {
        return -1;
    }
    // The archive found last, for consecutive paths inside it.
    const size_t cached = pathCache.prefixLength;
    // The separator test keeps a cached C:\DATA from matching C:\DATAX\FILE.
    if (cached > 0 && StartsWith(upper, pathCache.name, cached) && IsSeparator(upper[cached])) {
        const int found = OpenArchiveSlot(pathCache.name, pathCache.diskName, nullptr, 0, pathCache.slot, 0);
        if (found < 0) {
            return -1;
        }
        return MappedTo(found, upper + cached + 1, slot, inner);
    }
    // The shortest folder prefix that opens as an archive wins; the last
    // component, the file name, is never tried.
    size_t start = 0;
    // A UNC path starts after its two backslashes, so the first candidate is the server name, not
    // an empty prefix.
    if (upper[0] == u'\\' && upper[1] == u'\\') {
        start = 2;
    }
    char16_t name[kFullPathUnits + kArchiveExtensionUnits + 2];
    char16_t diskName[kFullPathUnits + kArchiveExtensionUnits + 2];
    for (;;) {
        // Example C:\DATA\X.PNG: the candidates are C:.RZA and then C:\DATA.RZA, and reaching
        // X.PNG ends the search with -1.
        size_t end = start == 0 ? 1 : start;
        if (upper[start] == 0) {
            return -1;
        }
        while (upper[end] != 0 && !IsSeparator(upper[end])) {
            ++end;
        }
        // Only the file name is left, so the path is not inside any archive.
        if (upper[end] == 0) {
            return -1;
        }
        // Two separators in a row end the search.
        if (end == start) {
            return -1;
        }
        CandidateName(upper, end, name);
        CandidateName(original, end, diskName);
        // A failed open only means no archive exists under that prefix.
        const int found = OpenArchiveSlot(name, diskName, nullptr, 0, -1, 0);
        if (found >= 0) {
            // The cache is replaced only after a successful open.
            std::memcpy(pathCache.name, name, sizeof name);
            std::memcpy(pathCache.diskName, diskName, sizeof diskName);
            pathCache.prefixLength = end;
            pathCache.slot = found;
            return MappedTo(found, upper + end + 1, slot, inner);
        }
        start = end + 1;
    }
}

// The third parameter is not used. Returns 0 on failure, otherwise the slot with kArchiveStreamTag
// set.
StreamHandle ArchiveStreamOpen(const char16_t *path, int cacheFlag, int, int asyncRead) {
    StartLayer();
    LayerLock lock;
    if (fileCount >= kOpenFileSlots) {
        WriteLogUtf8("同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int slot = 0;
    // fileCount below the slot count guarantees an empty slot exists.
    while (files[slot] != nullptr) {
        ++slot;
    }
    auto *file = static_cast<ArchiveOpenFile *>(DXCALLOC(sizeof(ArchiveOpenFile)));
    if (file == nullptr) {
        WriteLogUtf8("ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    int archiveSlot = -1;
    uint8_t inner[kArchiveInnerPathBytes];
    if (path != nullptr && MapPathToArchive(path, &archiveSlot, inner) == 0) {
        if (OpenArchiveFile(&file->file, &archives[archiveSlot]->state, inner, asyncRead) == 0) {
            file->inArchive = 1;
            file->archiveSlot = archiveSlot;
        } else {
            // The archive exists but lacks this file, so its use is given back and a plain file is
            // tried.
            ReleaseArchiveUse(archiveSlot);
        }
    }
    if (!file->inArchive) {
        file->plain = path != nullptr ? PlainFileOpen(path, cacheFlag, 1, asyncRead) : 0;
        if (file->plain == 0) {
            DXFREE(file);
            return 0;
        }
    }
    files[slot] = file;
    ++fileCount;
    return static_cast<StreamHandle>(slot) | kArchiveStreamTag;
}

int ArchiveStreamClose(StreamHandle stream) {
    LayerLock lock;
    ArchiveOpenFile *file = FileOf(stream);
    if (file == nullptr) {
        return -1;
    }
    // The archive stays open after its use is given back, until unused archives are closed.
    if (file->inArchive) {
        CloseArchiveFile(&file->file);
        ReleaseArchiveUse(file->archiveSlot);
    } else {
        PlainFileClose(file->plain);
    }
    DXFREE(file);
    files[stream & ~kArchiveStreamTag] = nullptr;
    --fileCount;
    return 0;
}

int64_t ArchiveStreamTell(StreamHandle stream) {
    ArchiveOpenFile *file = FileOf(stream);
    if (file == nullptr) {
        return -1;
    }
    return file->inArchive ? TellArchiveFile(&file->file) : PlainFileTell(file->plain);
}

int ArchiveStreamSeek(StreamHandle stream, int64_t offset, int origin) {
    ArchiveOpenFile *file = FileOf(stream);
    if (file == nullptr) {
        return -1;
    }
    return file->inArchive ? SeekArchiveFile(&file->file, offset, origin) : PlainFileSeek(file->plain, offset, origin);
}

int64_t ArchiveStreamRead(void *destination, size_t elementSize, size_t count, StreamHandle stream) {
    ArchiveOpenFile *file = FileOf(stream);
    if (file == nullptr) {
        return -1;
    }
    if (!file->inArchive) {
        return PlainFileRead(destination, elementSize, count, file->plain);
    }
    if (elementSize == 0) {
        return 0;
    }
    size_t bytes = 0;
    // On overflow the request becomes SIZE_MAX, which ReadArchiveFile cuts to the bytes left.
    if (__builtin_mul_overflow(elementSize, count, &bytes)) {
        bytes = SIZE_MAX;
    }
    const int64_t read = ReadArchiveFile(&file->file, destination, bytes);
    // Whole elements only: elementSize 4, count 10 with 38 bytes left reads 38 and returns 9, yet
    // the position still moves 38.
    return read < 0 ? -1 : read / static_cast<int64_t>(elementSize);
}

int ArchiveStreamEof(StreamHandle stream) {
    ArchiveOpenFile *file = FileOf(stream);
    if (file == nullptr) {
        return -1;
    }
    return file->inArchive ? ArchiveFileEof(&file->file) : PlainFileEof(file->plain);
}

int ArchiveStreamIdleCheck(StreamHandle stream) {
    ArchiveOpenFile *file = FileOf(stream);
    if (file == nullptr) {
        return -1;
    }
    // For archive files this is where asynchronous steps are finished.
    return file->inArchive ? PollArchiveFile(&file->file) : PlainFileIdleCheck(file->plain);
}

int ArchiveStreamIsInArchive(StreamHandle stream) {
    ArchiveOpenFile *file = FileOf(stream);
    return file == nullptr ? -1 : file->inArchive;
}

// Directories are the process's; archives have no current directory at this level.
int ArchiveChangeDirectory(const char16_t *path) {
    // The result is ignored and 0 is always returned.
    PlainChangeDirectory(path);
    return 0;
}

int ArchiveGetCurrentDirectory(char16_t *buffer) {
    PlainGetCurrentDirectory(buffer);
    return 0;
}

int ArchiveGetCurrentDirectorySized(char16_t *buffer, size_t bufferBytes) {
    PlainGetCurrentDirectorySized(buffer, bufferBytes);
    return 0;
}

FindHandle ArchiveStreamFindFirst(const char16_t *pattern, FindFileData *out) {
    StartLayer();
    auto *find = static_cast<ArchiveFindHandle *>(DXCALLOC(sizeof(ArchiveFindHandle)));
    if (find == nullptr) {
        return -1;
    }
    int slot = -1;
    uint8_t inner[kArchiveInnerPathBytes];
    // Held through the search: walking a directory moves the archive's current one for a moment.
    LayerLock lock;
    // A null pattern fails to map and then fails the plain search too.
    if (MapPathToArchive(pattern, &slot, inner) == 0) {
        find->inArchive = 1;
        find->archiveSlot = slot;
        find->archiveFind = ArchiveFindFirst(&archives[slot]->state, inner, out);
        if (find->archiveFind == nullptr) {
            // The failed search gives back the use the mapping added.
            ReleaseArchiveUse(slot);
            DXFREE(find);
            return -1;
        }
        return reinterpret_cast<FindHandle>(find);
    }
    find->plainFind = pattern != nullptr ? PlainFindFirst(pattern, out) : -1;
    if (find->plainFind == -1) {
        DXFREE(find);
        return -1;
    }
    return reinterpret_cast<FindHandle>(find);
}

int ArchiveStreamFindNext(FindHandle findHandle, FindFileData *out) {
    auto *find = reinterpret_cast<ArchiveFindHandle *>(findHandle);
    // -1 is the failure handle from ArchiveStreamFindFirst.
    if (find == nullptr || findHandle == -1) {
        return -1;
    }
    return find->inArchive ? ArchiveFindNext(find->archiveFind, out) : PlainFindNext(find->plainFind, out);
}

int ArchiveStreamFindClose(FindHandle findHandle) {
    auto *find = reinterpret_cast<ArchiveFindHandle *>(findHandle);
    if (find == nullptr || findHandle == -1) {
        return -1;
    }
    if (find->inArchive) {
        ReleaseArchiveFindRecord(find->archiveFind);
        // Gives back the use added when the search was opened.
        ReleaseArchiveUse(find->archiveSlot);
    } else {
        PlainFindClose(find->plainFind);
    }
    DXFREE(find);
    return 0;
}

int PreloadArchive(const void *path) {
    char16_t full[kFullPathUnits];
    if (!GameArchivePath(path, full, kFullPathUnits)) {
        return -1;
    }
    StartLayer();
    // Loads the whole archive into memory and keeps that use until ReleaseArchive; the upper-cased
    // full name lets mapped paths find it.
    return OpenArchiveByPath(full, nullptr, 0, -1, 1) >= 0 ? 0 : -1;
}

int ReleaseArchive(const void *path) {
    char16_t full[kFullPathUnits];
    if (!GameArchivePath(path, full, kFullPathUnits)) {
        // A path that cannot be converted counts as success.
        return 0;
    }
    LayerLock lock;
    const int slot = FindOpenArchive(full, nullptr);
    if (slot >= 0) {
        ReleaseArchiveUse(slot);
        // Frees every unused archive, not only this one.
        CloseUnusedArchives(0);
    }
    return 0;
}

int OpenArchiveFromMemory(void *image, uint64_t imageSize, const void *path) {
    char16_t full[kFullPathUnits];
    if (image == nullptr || !GameArchivePath(path, full, kFullPathUnits)) {
        return -1;
    }
    StartLayer();
    // Registered under the path's full upper-cased name, so paths that map to that name read from
    // the image.
    return OpenArchiveByPath(full, image, imageSize, -1, 0) >= 0 ? 0 : -1;
}

int ReleaseMemoryArchive(const void *image) {
    LayerLock lock;
    const int slot = FindOpenArchive(nullptr, image);
    if (slot >= 0) {
        // Gives back one use, then frees every archive with none left.
        ReleaseArchiveUse(slot);
        CloseUnusedArchives(0);
    }
    return 0;
}

OpenArchiveEntry *GetOpenArchiveEntry(int slot) {
    // Null for an out-of-range slot or an empty one.
    return slot >= 0 && slot < kOpenArchiveSlots ? archives[slot] : nullptr;
}

int GetOpenArchiveCount() {
    return archiveCount;
}

int GetOpenStreamCount() {
    return fileCount;
}
