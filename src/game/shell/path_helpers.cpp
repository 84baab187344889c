/*
 * Keeps the executable's folder as a string guarded by a mutex, and builds it from argv[0] and the
 * working directory. The setters replace the string under the lock. If no setter has run,
 * GetExeFolder fills it from the current folder on its first read, so the result then depends on
 * the working directory at that moment. The other helpers only transform path text or query the
 * file system, and share no state.
 */
#include "game/shell/path_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <vector>

#include "game/shell/text_helpers.h"
#include "rezov/file/path_resolve.h"

namespace {

// Read by the download worker too, so guarded.
std::mutex exeFolderLock;
// An empty string means the folder has not been set yet.
std::string exeFolder;

std::string CurrentFolder() {
    // Starts at 4096 bytes and doubles whenever getcwd reports ERANGE; any other error gives ".".
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return ".";
        }
        buffer.resize(buffer.size() * 2);
    }
    // getcwd writes a NUL-terminated path, so the string ends at the terminator, not at the
    // buffer's size.
    return buffer.data();
}

std::string WithTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// Drops empty and "." components; ".." stays, since links are not resolved.
std::string NormaliseFolder(std::string_view folder) {
    // The leading "/" is kept so that an absolute folder stays absolute after its empty first part
    // is dropped.
    std::string out = folder.starts_with('/') ? "/" : "";
    size_t start = 0;
    // The condition is "<=" so the part after the last "/" is handled too. For example, "/a//./b"
    // drops "", "" and "." and gives "/a/b/".
    while (start <= folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string_view::npos) {
            end = folder.size();
        }
        const std::string_view part = folder.substr(start, end - start);
        if (!part.empty() && part != ".") {
            out.append(part);
            out += '/';
        }
        start = end + 1;
    }
    // A folder whose parts were all dropped, such as "" or ".", becomes "./".
    return out.empty() ? "./" : out;
}

} // namespace

std::string ExeFolderFromArgv0(std::string_view argv0, std::string_view currentFolder) {
    // For example, argv0 "./game" with current folder "/home/x" gives "/home/x/" + "./", which
    // normalises to "/home/x/".
    const size_t slash = argv0.rfind('/');
    if (slash == std::string_view::npos) {
        return NormaliseFolder(currentFolder);
    }
    std::string folder(argv0.substr(0, slash + 1));
    if (!folder.starts_with('/')) {
        folder = WithTrailingSlash(std::string(currentFolder)) + folder;
    }
    return NormaliseFolder(folder);
}

void SetExeFolderFromArgv0(const char *argv0) {
    // A null argv0 becomes "", which has no "/", so the result is the current folder.
    const std::string folder = ExeFolderFromArgv0(argv0 != nullptr ? argv0 : "", CurrentFolder());
    // The folder is computed before the lock is taken, so getcwd runs outside the critical
    // section.
    std::lock_guard lock(exeFolderLock);
    exeFolder = folder;
}

void SetExeFolder(std::string_view folder) {
    std::lock_guard lock(exeFolderLock);
    // Only a trailing "/" is added here; unlike the argv[0] path, "." and empty parts are kept as
    // given.
    exeFolder = WithTrailingSlash(std::string(folder));
}

std::string GetExeFolder() {
    std::lock_guard lock(exeFolderLock);
    // The first read without a setter fixes the folder for all later reads.
    if (exeFolder.empty()) {
        exeFolder = NormaliseFolder(CurrentFolder());
    }
    return exeFolder;
}

std::u16string GetExeFolderW() {
    return Utf8ToUtf16(GetExeFolder());
}

std::string GetPathByKind(std::string_view text, int kind) {
    switch (kind) {
    case 0:
    case 2:
        return std::string(text);
    case 1:
        return GetExeFolder();
    default:
        return {};
    }
}

std::string CreateFolderPath(std::string_view path, std::string_view base) {
    if (path.find(":\\") != std::string_view::npos) {
        return {};
    }
    // For example, "save\..\a/b.txt" becomes "save//a/b.txt". The loop skips the empty part,
    // creates base/save/ and base/save/a/, and returns "b.txt".
    const std::string relative = ReplaceAll(ReplaceAll(path, "\\", "/"), "..", "");
    std::string folder = ReplaceAll(base, "//", "/");
    size_t position = 0;
    // The size never changes inside the loop, so a path of one character creates nothing and is
    // returned whole.
    while (relative.size() > 1) {
        const size_t slash = relative.find('/', position);
        if (slash == std::string::npos) {
            break;
        }
        const std::string_view part = std::string_view(relative).substr(position, slash - position);
        if (!part.empty()) {
            folder.append(part);
            folder += '/';
            // A folder that exists in another letter case is used as it is.
            std::error_code exists;
            // The error_code overload does not throw, so a folder that already exists, or one that
            // cannot be made, leaves the loop going.
            std::filesystem::create_directory(ResolvePathIgnoringCase(folder), exists);
        }
        position = slash + 1;
    }
    // Folders are made by full path, so the current folder never moves (start-up
    // made the executable's folder current once).
    return relative.substr(position);
}

bool IsSafeRelativePath(std::string_view path, int strict) {
    (void)strict;
    const std::string text = ReplaceAll(path, "\\", "/");
    if (text.starts_with('/')) {
        return false;
    }
    // Each listed sequence is rejected anywhere in the text, not only as a whole component; for
    // example, "a%b" fails.
    for (const std::string_view refused : {"..", ":", "%", "./"}) {
        if (text.find(refused) != std::string::npos) {
            return false;
        }
    }
    return true;
}

uint64_t GetFileWriteTime(const char16_t *path) {
    if (path == nullptr) {
        return 0;
    }
    const std::string name = ResolvePathIgnoringCase(path);
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) {
        return 0;
    }
    // 100 ns ticks between 1601-01-01 and 1970-01-01.
    constexpr int64_t kEpochDifference = 116444736000000000;
    // Seconds become 100 ns ticks, and the nanoseconds are truncated to whole ticks.
    const int64_t ticks = static_cast<int64_t>(status.st_mtim.tv_sec) * 10000000 + status.st_mtim.tv_nsec / 100;
    // A time before 1601 would come out negative, so it is reported as 0.
    return ticks + kEpochDifference < 0 ? 0 : static_cast<uint64_t>(ticks + kEpochDifference);
}

bool IsMovieFileName(std::string_view name) {
    // The "." must be exactly the fourth character from the end, so ".mpeg" and "x.ts" fail.
    if (name.size() < 4 || name[name.size() - 4] != '.') {
        return false;
    }
    // Lowers ASCII letters only; every other byte is compared as it is.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::string extension;
    for (char c : name.substr(name.size() - 3)) {
        extension += lower(c);
    }
    return extension == "avi" || extension == "mp4" || extension == "mpg" || extension == "ogv";
}
