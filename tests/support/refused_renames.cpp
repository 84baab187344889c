/*
 * Makes rename and link calls fail with EACCES when the source or destination entry lies directly
 * in one of up to four registered folders, by defining rename, renameat, renameat2, link and
 * linkat, which forward every other call to the C library's own. Folders are kept as canonical
 * paths, and each check resolves the entry's parent the same way and compares strings. Tests
 * register folders in-process; a preloaded player takes one from an environment variable when it
 * loads.
 */
#include "support/refused_renames.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

constexpr int kMaximumFolders = 4;

// The canonical paths of the refused folders. Written under the lock; the
// count lets every other rename pass without taking it.
pthread_mutex_t folderLock = PTHREAD_MUTEX_INITIALIZER;
char refusedFolders[kMaximumFolders][PATH_MAX];
std::atomic<int> refusedCount{0};

// The C library's own function of that name.
template <typename Function> Function Next(const char *name) {
    // RTLD_NEXT finds the next definition after this object in lookup order, so the wrappers reach
    // the real function rather than themselves.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// True when the entry `path` (relative to `folder` as the *at functions
// take it) lies directly in a refused folder.
bool IsRefused(int folder, const char *path) {
    // The acquire load pairs with the release stores, so a non-zero count comes with its folder
    // strings written; at zero the check takes no lock and resolves nothing.
    if (refusedCount.load(std::memory_order_acquire) == 0 || path == nullptr || path[0] == '\0') {
        return false;
    }
    std::string full = path;
    if (full[0] != '/' && folder != AT_FDCWD) {
        // A path relative to a folder descriptor becomes absolute through /proc/self/fd, which
        // realpath resolves to that folder.
        full = "/proc/self/fd/" + std::to_string(folder) + "/" + full;
    }
    // Trailing slashes go first, so "a/b/" gives the parent "a", not "a/b".
    while (full.size() > 1 && full.back() == '/') {
        full.pop_back();
    }
    const size_t slash = full.rfind('/');
    // Only the parent is resolved, since the entry itself may not exist yet, as with a rename's
    // destination; "x" gives ".", "/x" gives "/".
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : full.substr(0, slash);
    char resolved[PATH_MAX];
    if (realpath(parent.c_str(), resolved) == nullptr) {
        return false;
    }
    pthread_mutex_lock(&folderLock);
    bool refused = false;
    for (int i = 0; i < refusedCount.load(std::memory_order_relaxed) && !refused; ++i) {
        refused = strcmp(refusedFolders[i], resolved) == 0;
    }
    pthread_mutex_unlock(&folderLock);
    return refused;
}

int Refuse() {
    errno = EACCES;
    return -1;
}

// A player started with the preloaded library takes its folder from the
// environment.
__attribute__((constructor)) void RefuseTheFolderOfTheEnvironment() {
    // Runs when the library loads, before main; an unset or empty variable refuses nothing.
    const char *folder = getenv(kRefusedRenamesFolderVariable);
    if (folder != nullptr && folder[0] != '\0') {
        RefuseRenamesIn(folder);
    }
}

} // namespace

bool RefuseRenamesIn(const std::filesystem::path &folder) {
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr) {
        return false;
    }
    pthread_mutex_lock(&folderLock);
    const int count = refusedCount.load(std::memory_order_relaxed);
    const bool added = count < kMaximumFolders;
    if (added) {
        // Copies the whole PATH_MAX buffer, terminator included.
        memcpy(refusedFolders[count], resolved, sizeof resolved);
        refusedCount.store(count + 1, std::memory_order_release);
    }
    pthread_mutex_unlock(&folderLock);
    return added;
}

void AllowRenamesIn(const std::filesystem::path &folder) {
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr) {
        return;
    }
    pthread_mutex_lock(&folderLock);
    int count = refusedCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        if (strcmp(refusedFolders[i], resolved) == 0) {
            // The last entry moves into the gap, so order is not kept; only the first match goes.
            memcpy(refusedFolders[i], refusedFolders[count - 1], sizeof resolved);
            --count;
            break;
        }
    }
    refusedCount.store(count, std::memory_order_release);
    pthread_mutex_unlock(&folderLock);
}

extern "C" {

int renameat2(int oldFolder, const char *oldPath, int newFolder, const char *newPath, unsigned int flags) noexcept {
    if (IsRefused(oldFolder, oldPath) || IsRefused(newFolder, newPath)) {
        return Refuse();
    }
    static const auto next = Next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return next(oldFolder, oldPath, newFolder, newPath, flags);
}

int renameat(int oldFolder, const char *oldPath, int newFolder, const char *newPath) noexcept {
    if (IsRefused(oldFolder, oldPath) || IsRefused(newFolder, newPath)) {
        return Refuse();
    }
    static const auto next = Next<int (*)(int, const char *, int, const char *)>("renameat");
    return next(oldFolder, oldPath, newFolder, newPath);
}

int rename(const char *oldPath, const char *newPath) noexcept {
    // Plain rename resolves against the current directory, the same as AT_FDCWD.
    if (IsRefused(AT_FDCWD, oldPath) || IsRefused(AT_FDCWD, newPath)) {
        return Refuse();
    }
    static const auto next = Next<int (*)(const char *, const char *)>("rename");
    return next(oldPath, newPath);
}

int linkat(int oldFolder, const char *oldPath, int newFolder, const char *newPath, int flags) noexcept {
    if (IsRefused(oldFolder, oldPath) || IsRefused(newFolder, newPath)) {
        return Refuse();
    }
    static const auto next = Next<int (*)(int, const char *, int, const char *, int)>("linkat");
    return next(oldFolder, oldPath, newFolder, newPath, flags);
}

int link(const char *oldPath, const char *newPath) noexcept {
    if (IsRefused(AT_FDCWD, oldPath) || IsRefused(AT_FDCWD, newPath)) {
        return Refuse();
    }
    static const auto next = Next<int (*)(const char *, const char *)>("link");
    return next(oldPath, newPath);
}

} // extern "C"
