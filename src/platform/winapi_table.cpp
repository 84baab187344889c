/*
 * Fills the global WinApi table with Linux versions of a few Windows calls. Load and Release set
 * or clear the pointers under tableMutex and store the loaded flag last with release order;
 * EnsureWinApiTable's acquire read lets a caller that sees the flag set also see the pointers, and
 * it loads only when the flag is clear.
 */
#include "platform/winapi_table.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/codepage.h"

WinApiTable WinApi;

namespace {

std::mutex tableMutex;

// Linux has no OEM code page; the layer reads any value it does not list as 932.
uint32_t OemCodePage() {
    return 932;
}

// Returns the decoded unit count, or 0 for bad arguments or a failed or empty conversion. A
// sourceBytes of -1 reads up to and including the NUL, so "ab" counts 3 bytes; a destinationUnits
// of 0 only measures.
int32_t DecodeMultiByte(uint32_t codePage, uint32_t flags, const char *source, int32_t sourceBytes,
                        char16_t *destination, int32_t destinationUnits) {
    if (source == nullptr || sourceBytes == 0 || sourceBytes < -1 || destinationUnits < 0 ||
        (destination == nullptr && destinationUnits > 0)) {
        return 0;
    }
    size_t length = sourceBytes == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceBytes);
    bool failOnInvalid = (flags & kMbErrInvalidChars) != 0;
    long units = destinationUnits == 0 ? CodePageToUtf16(codePage, source, length, failOnInvalid, nullptr, 0)
                                       : CodePageToUtf16(codePage, source, length, failOnInvalid, destination,
                                                         static_cast<size_t>(destinationUnits));
    if (units <= 0 || units > INT32_MAX) {
        return 0;
    }
    return static_cast<int32_t>(units);
}

// Returns the length without the terminator on success, or the needed size with it when buffer is
// null or too small; a 5-unit path with bufferUnits 5 returns 6.
uint32_t CurrentDirectoryWide(uint32_t bufferUnits, char16_t *buffer) {
    std::string path(256, '\0');
    while (getcwd(path.data(), path.size()) == nullptr) {
        // The buffer doubles from 256 bytes; after a 2 MiB attempt fails, it gives up.
        if (errno != ERANGE || path.size() > (1u << 20)) {
            return 0;
        }
        path.resize(path.size() * 2);
    }
    // getcwd wrote a NUL inside the oversized string; trimming to it keeps the padding out of the
    // conversion.
    path.resize(std::strlen(path.c_str()));
    long units = CodePageToUtf16(65001, path.data(), path.size(), true, nullptr, 0);
    if (units < 0) {
        return 0;
    }
    if (buffer == nullptr || static_cast<unsigned long>(units) + 1 > bufferUnits) {
        return static_cast<uint32_t>(units + 1);
    }
    CodePageToUtf16(65001, path.data(), path.size(), true, buffer, bufferUnits);
    buffer[units] = 0;
    return static_cast<uint32_t>(units);
}

int32_t ChangeDirectoryWide(const char16_t *path) {
    if (path == nullptr) {
        return 0;
    }
    size_t length = 0;
    while (path[length] != 0) {
        ++length;
    }
    // The first call measures, the second fills narrow.
    long bytes = Utf16ToCodePage(65001, path, length, nullptr, 0);
    if (bytes < 0) {
        return 0;
    }
    std::string narrow(static_cast<size_t>(bytes), '\0');
    Utf16ToCodePage(65001, path, length, narrow.data(), narrow.size());
    // "\" separates folders in the paths the layer is given.
    for (char &c : narrow) {
        if (c == '\\') {
            c = '/';
        }
    }
    return chdir(narrow.c_str()) == 0 ? 1 : 0;
}

} // namespace

int LoadWinApiTable() {
    std::lock_guard<std::mutex> lock(tableMutex);
    // The mutex already orders this read against other loads and releases, so relaxed order is
    // enough.
    if (WinApi.loaded.load(std::memory_order_relaxed) != 0) {
        return 0;
    }
    WinApi.GetOEMCP = OemCodePage;
    WinApi.MultiByteToWideChar = DecodeMultiByte;
    WinApi.GetCurrentDirectoryW = CurrentDirectoryWide;
    WinApi.SetCurrentDirectoryW = ChangeDirectoryWide;
    WinApi.wideUsable = 1;
    WinApi.loaded.store(1, std::memory_order_release);
    return 0;
}

int ReleaseWinApiTable() {
    std::lock_guard<std::mutex> lock(tableMutex);
    if (WinApi.loaded.load(std::memory_order_relaxed) == 0) {
        return 0;
    }
    WinApi.GetOEMCP = nullptr;
    WinApi.MultiByteToWideChar = nullptr;
    WinApi.GetCurrentDirectoryW = nullptr;
    WinApi.SetCurrentDirectoryW = nullptr;
    WinApi.wideUsable = 0;
    WinApi.loaded.store(0, std::memory_order_release);
    return 0;
}

void EnsureWinApiTable() {
    if (WinApi.loaded.load(std::memory_order_acquire) == 0) {
        LoadWinApiTable();
    }
}
