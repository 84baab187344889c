/*
 * Provides the POSIX file layer: manual-reset events built from a mutex and condition variable,
 * plain descriptor reads, and reads run by a private thread per stream. The thread loop waits on
 * the request event, runs the one command in the block, then sets the done event. Each caller-side
 * function waits on done before writing command fields and then posts through PostCommand. Thread
 * reads use explicit positions and may be served first from a 131072-byte cache filled while the
 * thread is idle. Folder searches collect all matching entries, sorted, on the first call, and
 * hand them out one at a time.
 */
#include "rezov/file/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>

#include "rezov/base/clock.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/base/thread.h"
#include "rezov/file/path_resolve.h"

// notify_all wakes every waiter, and the flag stays set until Reset, so a Wait that starts after
// Set returns at once.
void FileEvent::Set() {
    std::lock_guard lock(mutex);
    signalled = true;
    changed.notify_all();
}

void FileEvent::Reset() {
    std::lock_guard lock(mutex);
    signalled = false;
}

void FileEvent::Wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return signalled; });
}

// The predicate form retries after spurious wakeups and returns the flag as it stands when the
// wait ends.
bool FileEvent::WaitFor(int milliseconds) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled; });
}

bool FileEvent::IsSet() {
    std::lock_guard lock(mutex);
    return signalled;
}

namespace {

constexpr int kCacheWaitStepMs = 100;

// Opens a regular file for reading; -1 for anything else (a folder does not open).
int OpenRegularFile(const std::string &path, uint64_t *size) {
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    struct stat info;
    // On POSIX a folder opens with O_RDONLY, so the S_ISREG check is what turns folders and
    // devices away.
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(file);
        return -1;
    }
    if (size != nullptr) {
        *size = static_cast<uint64_t>(info.st_size);
    }
    return file;
}

// Reads until count bytes, the end of the file or an error; returns the bytes read.
uint64_t ReadFully(int file, uint8_t *destination, uint64_t count) {
    uint64_t total = 0;
    while (total < count) {
        ssize_t got = read(file, destination + total, static_cast<size_t>(count - total));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        total += static_cast<uint64_t>(got);
    }
    return total;
}

// pread leaves the descriptor's offset alone, so thread reads depend only on the positions passed
// in, never on earlier seeks.
uint64_t ReadFullyAt(int file, uint8_t *destination, uint64_t count, uint64_t offset) {
    uint64_t total = 0;
    while (total < count) {
        ssize_t got =
            pread(file, destination + total, static_cast<size_t>(count - total), static_cast<off_t>(offset + total));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        total += static_cast<uint64_t>(got);
    }
    return total;
}

// Extends the cache from cacheStart + cacheFilled until it is full. At end of file nothing is
// added and cacheFilled stays put.
void ReadAhead(FileThreadBlock *block) {
    if (block->cacheFilled >= kFileReadCacheSize) {
        return;
    }
    block->cacheFilled += ReadFullyAt(block->file, block->cache + block->cacheFilled,
                                      kFileReadCacheSize - block->cacheFilled, block->cacheStart + block->cacheFilled);
}

// The cache is used only when its window begins exactly at the read position. Example: cacheStart
// 1000, 131072 bytes cached, a 200000-byte read at 1000 copies 131072 from the cache. It then
// reads the other 68928 from the file at 132072, and the window restarts at 201000 with nothing
// cached. A 500-byte read would instead leave the window at 1500 with 130572 bytes, shifted to the
// buffer's front.
void RunReadCommand(FileThreadBlock *block) {
    uint64_t delivered = 0;
    if (block->cache != nullptr && block->cacheStart == block->readPosition && block->cacheFilled > 0) {
        uint64_t n = std::min(block->cacheFilled, block->readSize);
        std::memcpy(block->readDestination, block->cache, static_cast<size_t>(n));
        block->readDestination += n;
        block->readPosition += n;
        block->readSize -= n;
        block->cacheStart += n;
        block->cacheFilled -= n;
        std::memmove(block->cache, block->cache + n, static_cast<size_t>(block->cacheFilled));
        delivered = n;
    }
    if (block->readSize > 0) {
        uint64_t got = ReadFullyAt(block->file, block->readDestination, block->readSize, block->readPosition);
        block->readSize = got;
        delivered += got;
        if (block->cache != nullptr) {
            // The window restarts right after this read whether or not the cache was used, so idle
            // read-ahead continues sequentially from there.
            block->cacheStart = block->readPosition + got;
            block->cacheFilled = 0;
        }
    }
    block->bytesRead = delivered;
}

// Without a cache the thread simply sleeps. With one, each 100 ms timeout tops up the cache while
// a file is open.
void WaitForRequest(FileThreadBlock *block) {
    if (block->cache == nullptr) {
        block->request.Wait();
        return;
    }
    // Idle steps fill the read-ahead cache.
    while (!block->request.WaitFor(kCacheWaitStepMs)) {
        if (block->file >= 0) {
            ReadAhead(block);
        }
    }
}

void FileAccessThread(FileThreadBlock *block) {
    // The lowest priority: nice 10 above the process.
    errno = 0;
    // getpriority may legitimately return -1, so errno, cleared beforehand, tells a real failure
    // apart.
    int base = getpriority(PRIO_PROCESS, 0);
    if (base != -1 || errno == 0) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()), base + 10);
    }
    for (;;) {
        WaitForRequest(block);
        // Clearing the request makes the next WaitForRequest block until the caller posts again.
        block->request.Reset();
        block->done.Reset();
        switch (block->command) {
        case kFileCommandOpen:
            // A failed open ends the thread at once. WinFileOpen sees openFailed and joins it.
            block->file = OpenRegularFile(block->path, nullptr);
            if (block->file < 0) {
                block->openFailed = 1;
                block->threadEnded = 1;
                block->done.Set();
                return;
            }
            break;
        case kFileCommandClose:
            if (block->file >= 0) {
                close(block->file);
            }
            block->file = -1;
            break;
        case kFileCommandRead:
            RunReadCommand(block);
            break;
        case kFileCommandSeek:
            // Reads carry their own position, so a seek only moves the read-ahead window and
            // discards what was cached.
            if (block->cache != nullptr) {
                block->cacheStart = block->seekPosition;
                block->cacheFilled = 0;
            }
            break;
        case kFileCommandEnd:
        default:
            if (block->file >= 0) {
                close(block->file);
            }
            block->file = -1;
            block->threadEnded = 1;
            block->done.Set();
            return;
        }
        block->done.Set();
    }
}

// Hands a command to the thread once it is idle.
void PostCommand(FileThreadBlock *block, int command) {
    // done is cleared before request is set, so a done.Wait issued after posting waits for this
    // command, not the previous one.
    block->command = command;
    block->done.Reset();
    block->request.Set();
}

void ReleaseCache(FileThreadBlock *block) {
    if (block->cache != nullptr) {
        DXFREE(block->cache);
        block->cache = nullptr;
    }
}

int64_t ToLocalTimeSeconds(const struct timespec &time) {
    return static_cast<int64_t>(time.tv_sec);
}

// If both stat calls fail, the record keeps only the name, with zero size, flags and times.
void FillFindFileData(const std::string &folder, const std::string &name, FindFileData *out) {
    std::memset(out, 0, sizeof *out);
    std::u16string wide = Utf8ToUtf16(name);
    size_t length = std::min<size_t>(wide.size(), kFindNameUnits - 1);
    std::copy_n(wide.data(), length, out->name);
    std::string path = folder.empty() ? name : folder + "/" + name;
    struct statx info;
    // The second call, without following links, still describes a symbolic link whose target is
    // gone.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0 &&
        statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        return;
    }
    out->directory = S_ISDIR(info.stx_mode) ? 1 : 0;
    out->size = out->directory ? 0 : static_cast<int64_t>(info.stx_size);
    struct timespec written {
        static_cast<time_t>(info.stx_mtime.tv_sec), info.stx_mtime.tv_nsec
    };
    struct timespec created = written;
    // When the file system reports no birth time, the creation time falls back to the modification
    // time.
    if (info.stx_mask & STATX_BTIME) {
        created = {static_cast<time_t>(info.stx_btime.tv_sec), info.stx_btime.tv_nsec};
    }
    FileTimeToLocalDate(ToLocalTimeSeconds(created), &out->creationTime);
    FileTimeToLocalDate(ToLocalTimeSeconds(written), &out->lastWriteTime);
}

char16_t FoldUnit(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

bool IsLeadSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// Units of the character at text: 2 for a surrogate pair, else 1.
size_t CharUnits(std::u16string_view text, size_t at) {
    return at + 1 < text.size() && IsLeadSurrogate(text[at]) ? 2 : 1;
}

// Greedy match that backtracks to the last '*'. Example "a*c" against "abcbc": '*' first takes
// "b", 'c' matches, "b" then fails, so '*' grows to "bcb" and the final 'c' ends the match. '?'
// and the backtrack step over a surrogate pair as one character, while literals compare unit by
// unit.
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name) {
    size_t p = 0;
    size_t n = 0;
    size_t starPattern = std::u16string_view::npos;
    size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starPattern = ++p;
            starName = n;
        } else if (p < pattern.size() && pattern[p] == u'?') {
            ++p;
            n += CharUnits(name, n);
        } else if (p < pattern.size() && FoldUnit(pattern[p]) == FoldUnit(name[n])) {
            ++p;
            ++n;
        } else if (starPattern != std::u16string_view::npos) {
            starName += CharUnits(name, starName);
            p = starPattern;
            n = starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

bool MatchFileWildcard(const char16_t *pattern, const char16_t *name) {
    std::u16string_view wanted(pattern);
    // Without this, "*.*" would demand a dot and skip names such as "README".
    if (wanted == u"*.*") {
        wanted = u"*";
    }
    return MatchWildcard(wanted, name);
}

int WinFileSetPosition(int file, uint64_t position) {
    return lseek(file, static_cast<off_t>(position), SEEK_SET) < 0 ? -1 : 0;
}

// A thread is used only when a cache or asynchronous reads are asked for. Otherwise the descriptor
// is read directly.
int WinFileOpen(WinFileRecord *record, const char16_t *path, int cacheFlag) {
    record->cacheWanted = cacheFlag;
    // Cleared first so ReleaseCache from a failed open or WinFileClose never frees a leftover
    // pointer.
    record->thread.cache = nullptr;
    std::string native = ResolvePathIgnoringCase(path);
    if (cacheFlag == 0 && record->asyncRead == 0) {
        record->threaded = 0;
        record->file = OpenRegularFile(native, &record->size);
        return record->file < 0 ? -1 : 0;
    }
    record->threaded = 1;
    // The probe takes the size and rejects non-regular files before any thread or cache is set up.
    int probe = OpenRegularFile(native, &record->size);
    if (probe < 0) {
        return -1;
    }
    close(probe);
    FileThreadBlock *block = &record->thread;
    if (cacheFlag) {
        block->cache = static_cast<uint8_t *>(DXALLOC(kFileReadCacheSize));
        if (block->cache == nullptr) {
            WriteLogUtf8("ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
            return -1;
        }
    }
    block->file = -1;
    block->request.Reset();
    block->done.Set();
    try {
        block->thread = std::thread(FileAccessThread, block);
    } catch (const std::system_error &) {
        ReleaseCache(block);
        WriteLogUtf8("ファイルアクセス専用スレッドの作成に失敗しました\n");
        return -1;
    }
    // The thread reads path only after the request posted next, so assigning it after the thread
    // starts is still ordered.
    block->path = std::move(native);
    PostCommand(block, kFileCommandOpen);
    block->done.Wait();
    // The thread has already returned after the failed open, so join does not block.
    if (block->openFailed) {
        ReleaseCache(block);
        block->thread.join();
        WriteLogUtf8("ファイルのオープンに失敗しました\n");
        return -1;
    }
    return 0;
}

int WinFileClose(WinFileRecord *record) {
    if (!record->threaded) {
        // The descriptor is released even when close reports an error.
        int result = close(record->file);
        record->file = -1;
        return result == 0 ? 0 : -1;
    }
    FileThreadBlock *block = &record->thread;
    // The first wait lets an asynchronous read or a seek still in progress finish before the end
    // command replaces it.
    block->done.Wait();
    PostCommand(block, kFileCommandEnd);
    block->done.Wait();
    block->thread.join();
    ReleaseCache(block);
    return 0;
}

// record->position is not changed here; threaded reads take their position from it.
int WinFileSeek(WinFileRecord *record, uint64_t position) {
    if (!record->threaded) {
        return WinFileSetPosition(record->file, position);
    }
    FileThreadBlock *block = &record->thread;
    block->done.Wait();
    block->seekPosition = position;
    PostCommand(block, kFileCommandSeek);
    return 0;
}

// elementSize × count is the byte count. Direct reads continue from the descriptor's offset, which
// WinFileSetPosition moves, while threaded reads start at record->position.
uint64_t WinFileRead(void *destination, size_t elementSize, size_t count, WinFileRecord *record) {
    const uint64_t bytes = static_cast<uint64_t>(elementSize) * count;
    if (!record->threaded) {
        return ReadFully(record->file, static_cast<uint8_t *>(destination), bytes);
    }
    FileThreadBlock *block = &record->thread;
    block->done.Wait();
    block->readDestination = static_cast<uint8_t *>(destination);
    block->readPosition = record->position;
    block->readSize = bytes;
    block->bytesRead = 0;
    PostCommand(block, kFileCommandRead);
    if (record->asyncRead) {
        // The thread is still reading; the caller polls the idle check.
        return bytes;
    }
    block->done.Wait();
    return block->bytesRead;
}

int WinFindFirst(FileSearch *search, const char16_t *pattern, FindFileData *out) {
    std::u16string_view text(pattern);
    // Splits at the last '/' or '\'. Example "data\*.png": the folder part "data\" is resolved,
    // and "*.png" is matched against each entry.
    size_t split = text.find_last_of(u"/\\");
    std::u16string folderPart(split == std::u16string_view::npos ? u"" : text.substr(0, split + 1));
    std::u16string namePattern(split == std::u16string_view::npos ? text : text.substr(split + 1));
    std::string folder = folderPart.empty() ? "" : ResolvePathIgnoringCase(folderPart.c_str());
    // Trailing slashes are trimmed except for a lone "/", so the root stays "/" for the check
    // against "..".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    search->entries.clear();
    search->next = 0;
    // A pattern ending in a separator has no name part and matches nothing.
    if (namePattern.empty()) {
        return -1;
    }
    DIR *directory = opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) {
        return -1;
    }
    std::vector<std::string> names;
    while (dirent *entry = readdir(directory)) {
        std::string_view name(entry->d_name);
        if (name == ".." && folder == "/") {
            continue; // the root has no parent entry
        }
        if (MatchFileWildcard(namePattern.c_str(), Utf8ToUtf16(name).c_str())) {
            names.emplace_back(name);
        }
    }
    closedir(directory);
    if (names.empty()) {
        return -1;
    }
    // The sort fixes the order, so repeated searches report entries alike however readdir orders
    // them.
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return LessIgnoringAsciiCase(a, b); });
    search->entries.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        FillFindFileData(folder, names[i], &search->entries[i]);
    }
    return WinFindNext(search, out);
}

// Advances even when out is null, so a caller can skip entries.
int WinFindNext(FileSearch *search, FindFileData *out) {
    if (search->next >= search->entries.size()) {
        return -1;
    }
    if (out != nullptr) {
        *out = search->entries[search->next];
    }
    ++search->next;
    return 0;
}

int WinFindClose(FileSearch *search) {
    search->entries.clear();
    search->next = 0;
    return 0;
}
