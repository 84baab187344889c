/*
 * Turns Windows-style paths into native ones. ResolvePathIgnoringCase walks a path one component
 * at a time. For each name that does not exist as given, it asks FindEntryIgnoringCase for a
 * case-insensitive match in that folder. Folder listings are cached for the whole process under a
 * mutex, keyed by the folder string. A listing is reused only while the folder's device, inode and
 * timestamps match. The UTF-16/UTF-8 conversions link the layer's char16_t paths to native byte
 * paths.
 */
#include "rezov/file/path_resolve.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "rezov/base/char_code.h"

namespace {

// Only A-Z are folded; every other byte, UTF-8 ones included, compares as it is.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Exists(const std::string &path) {
    struct stat info;
    // Uses lstat, so a symbolic link counts as existing even when its target is missing.
    return lstat(path.c_str(), &info) == 0;
}

// Folder listings kept between lookups: a game opens many files of a few
// folders. A listing is used again only while the folder's inode and change
// times are those it was read with.
struct FolderListing {
    dev_t device;
    ino_t inode;
    timespec modified;
    timespec changed;
    std::vector<std::string> names;
};

// Adding a new folder when 256 are cached empties the whole cache rather than evicting one entry.
constexpr size_t kListingCacheLimit = 256;
std::mutex listingMutex;
std::unordered_map<std::string, FolderListing> listings;

bool SameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Stores the stat the caller took before the folder is read; a change in between leaves stale
// times, so the next lookup reads the folder again. The names include every entry readdir returns,
// such as . and ..
bool ReadListing(const std::string &folder, const struct stat &info, FolderListing *listing) {
    DIR *directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return false;
    }
    listing->device = info.st_dev;
    listing->inode = info.st_ino;
    listing->modified = info.st_mtim;
    listing->changed = info.st_ctim;
    listing->names.clear();
    while (dirent *entry = readdir(directory)) {
        listing->names.emplace_back(entry->d_name);
    }
    closedir(directory);
    return true;
}

// The entry of folder whose name equals name ignoring case (the first in byte
// order when several do), or empty.
std::string FindEntryIgnoringCase(const std::string &folderPath, std::string_view name) {
    // An empty folder means the current directory, as for the first component of a relative path.
    const std::string folder = folderPath.empty() ? "." : folderPath;
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return {};
    }
    std::lock_guard lock(listingMutex);
    auto found = listings.find(folder);
    // A cached listing is reused only when device, inode, mtime and ctime all match the fresh
    // stat; otherwise the folder is read again and replaces the old entry.
    if (found == listings.end() || found->second.device != info.st_dev || found->second.inode != info.st_ino ||
        !SameTime(found->second.modified, info.st_mtim) || !SameTime(found->second.changed, info.st_ctim)) {
        if (found == listings.end() && listings.size() >= kListingCacheLimit) {
            listings.clear();
        }
        FolderListing listing;
        if (!ReadListing(folder, info, &listing)) {
            return {};
        }
        found = listings.insert_or_assign(folder, std::move(listing)).first;
    }
    const std::string *best = nullptr;
    for (const std::string &candidate : found->second.names) {
        if (EqualIgnoringAsciiCase(candidate, name) && (best == nullptr || candidate < *best)) {
            best = &candidate;
        }
    }
    // Returns a copy, since the listing may be replaced once the lock is released.
    return best != nullptr ? *best : std::string();
}

void AppendComponent(std::string &path, std::string_view component) {
    // Example: "" plus a gives a, "/" plus a gives /a, and x plus a gives x/a.
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    path.append(component);
}

} // namespace

bool EqualIgnoringAsciiCase(std::string_view first, std::string_view second) {
    if (first.size() != second.size()) {
        return false;
    }
    for (size_t i = 0; i < first.size(); ++i) {
        if (FoldAscii(first[i]) != FoldAscii(second[i])) {
            return false;
        }
    }
    return true;
}

bool LessIgnoringAsciiCase(std::string_view first, std::string_view second) {
    size_t length = first.size() < second.size() ? first.size() : second.size();
    for (size_t i = 0; i < length; ++i) {
        auto a = static_cast<unsigned char>(FoldAscii(first[i]));
        auto b = static_cast<unsigned char>(FoldAscii(second[i]));
        if (a != b) {
            return a < b;
        }
    }
    // When the folded bytes are equal, the shorter name sorts first, then raw bytes decide, so ABC
    // sorts before abc and no two distinct names tie.
    if (first.size() != second.size()) {
        return first.size() < second.size();
    }
    return first < second;
}

std::string ResolvePathIgnoringCase(std::string_view path) {
    std::string given(path);
    for (char &c : given) {
        if (c == '\\') {
            c = '/';
        }
    }
    // A path that exists as given, once its separators are turned to /, needs no lookups.
    if (given.empty() || Exists(given)) {
        return given;
    }
    // Walk the components, keeping each one's real name.
    std::string resolved = given[0] == '/' ? "/" : "";
    size_t start = 0;
    bool matching = true;
    while (start < given.size()) {
        size_t end = given.find('/', start);
        if (end == std::string::npos) {
            end = given.size();
        }
        std::string_view component(given.data() + start, end - start);
        start = end + 1;
        // Empty components from // or a trailing / are skipped, and the trailing / is restored
        // after the loop.
        if (component.empty()) {
            continue;
        }
        // . and .. are appended as given, never looked up.
        if (matching && component != "." && component != "..") {
            std::string candidate = resolved;
            AppendComponent(candidate, component);
            // A component that exists under its own name falls through and is appended unchanged.
            // Example: Data\Img.PNG with data/img.png on disk resolves Data to data, then Img.PNG
            // to img.png, giving data/img.png.
            if (!Exists(candidate)) {
                std::string found = FindEntryIgnoringCase(resolved, component);
                if (found.empty()) {
                    matching = false;
                } else {
                    AppendComponent(resolved, found);
                    continue;
                }
            }
        }
        AppendComponent(resolved, component);
    }
    if (given.back() == '/' && resolved.back() != '/') {
        resolved.push_back('/');
    }
    return resolved;
}

std::string ResolvePathIgnoringCase(const char16_t *path) {
    return ResolvePathIgnoringCase(Utf16ToUtf8(path));
}

bool PathExistsIgnoringCase(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    struct stat info;
    // stat follows links, unlike the lstat used while resolving, so a link whose target is missing
    // reports false.
    return stat(ResolvePathIgnoringCase(path).c_str(), &info) == 0;
}

std::string Utf16ToUtf8(const char16_t *text) {
    if (text == nullptr) {
        return {};
    }
    // The first call, with no output, sizes the result; the second fills it.
    int bytes = ConvertStringCharCode(text, -1, kCharCodeUtf16LE, nullptr, SIZE_MAX, kCharCodeUtf8);
    if (bytes <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(bytes), '\0');
    ConvertStringCharCode(text, -1, kCharCodeUtf16LE, out.data(), out.size(), kCharCodeUtf8);
    // Cuts the string at its first NUL, so it holds no terminator whether or not the size counted
    // one.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    // The view is copied because the converter, given length -1, reads up to a NUL.
    std::string terminated(text);
    int bytes = ConvertStringCharCode(terminated.c_str(), -1, kCharCodeUtf8, nullptr, SIZE_MAX, kCharCodeUtf16LE);
    if (bytes <= 0) {
        return {};
    }
    // The size is in bytes, so it is halved to get char16_t units.
    std::u16string out(static_cast<size_t>(bytes) / sizeof(char16_t), u'\0');
    ConvertStringCharCode(terminated.c_str(), -1, kCharCodeUtf8, out.data(), out.size() * sizeof(char16_t),
                          kCharCodeUtf16LE);
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}
