// The file layer beneath the plain stream set, over POSIX: a read stream is
// either a file descriptor used directly or a private file-access thread that
// performs the file operations on request, so that a caller can start a read
// and poll for its end, optionally with a read-ahead cache. Also folder
// searches with wildcards.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rezov/file/stream_table.h"

constexpr uint64_t kFileReadCacheSize = 0x20000;

enum FileAccessThreadCommand : int {
    kFileCommandOpen = 0,
    kFileCommandClose = 1, // close the file and keep waiting
    kFileCommandRead = 2,
    kFileCommandSeek = 3,
    kFileCommandEnd = 4,
};

// A manual-reset event: stays signalled until reset.
struct FileEvent {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;

    void Set();
    void Reset();
    void Wait();
    // False when the time ran out unsignalled.
    bool WaitFor(int milliseconds);
    bool IsSet();
};

// State shared between a stream and its file-access thread. The caller writes
// the command fields only after the done event, the thread reads them only
// after the request event, so the events order every access.
struct FileThreadBlock {
    std::thread thread;
    int file = -1; // as opened by the thread; -1 when closed
    FileEvent request;
    FileEvent done;
    int command = kFileCommandOpen;
    int threadEnded = 0;
    int openFailed = 0;
    std::string path; // native path to open
    uint8_t *readDestination = nullptr;
    uint64_t readPosition = 0;
    uint64_t readSize = 0;  // bytes still to read; the file read leaves its own count here
    uint64_t bytesRead = 0; // bytes the last read command delivered in all
    uint64_t seekPosition = 0;
    uint8_t *cache = nullptr; // kFileReadCacheSize bytes, or null
    uint64_t cacheStart = 0;
    uint64_t cacheFilled = 0;
};

struct WinFileRecord {
    int endFlag = 0;       // set when a read found nothing left; cleared by a seek
    uint64_t position = 0; // as the caller sees it
    uint64_t size = 0;     // taken at open
    int asyncRead = 0;     // reads do not wait for the thread
    int file = -1;         // the descriptor when no thread is used
    int threaded = 0;
    int cacheWanted = 0;
    FileThreadBlock thread;
};

// Opens path for reading (resolved ignoring case, "\" read as "/"). Only
// regular files open. 0, or -1.
int WinFileOpen(WinFileRecord *record, const char16_t *path, int cacheFlag);
int WinFileClose(WinFileRecord *record);
// Threaded: hands the seek over and returns without waiting.
int WinFileSeek(WinFileRecord *record, uint64_t position);
// Reads elementSize x count bytes at the record's position and returns the
// bytes read. With the asynchronous-read flag the thread is still reading when
// this returns, and the requested count is returned.
uint64_t WinFileRead(void *destination, size_t elementSize, size_t count, WinFileRecord *record);
int WinFileSetPosition(int file, uint64_t position);

// A folder search: the matching entries in stable order, and the next to report.
struct FileSearch {
    std::vector<FindFileData> entries;
    size_t next = 0;
};

// Lists the entries of the pattern's folder whose names match its last
// component ("*" and "?", ignoring ASCII letter case), sorted ignoring case.
// Fills out (if given) with the first. 0, or -1 when nothing matches.
int WinFindFirst(FileSearch *search, const char16_t *pattern, FindFileData *out);
int WinFindNext(FileSearch *search, FindFileData *out);
int WinFindClose(FileSearch *search);

// Whether name matches a wildcard pattern ("*" any run, "?" one character),
// ignoring ASCII letter case; "*.*" matches every name.
bool MatchFileWildcard(const char16_t *pattern, const char16_t *name);
