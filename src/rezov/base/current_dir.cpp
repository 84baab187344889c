#include "rezov/base/current_dir.h"

#include "platform/winapi_table.h"
#include "rezov/base/char_code.h"

namespace {

CharCodeFormat WideCode() {
    if (WideCharCodeFormat == 0) {
        SetDefaultCharCodes();
    }
    return WideCharCodeFormat;
}

} // namespace

void *GetCurrentDir(void *buffer, size_t bufferBytes) {
    EnsureWinApiTable();
    char16_t directory[1024];
    uint32_t length = WinApi.GetCurrentDirectoryW(1024, directory);
    if (length == 0 || length >= 1024) {
        // Unreadable, or longer than the work buffer: an empty text rather than a cut path.
        directory[0] = 0;
    }
    ConvertStringCharCode(directory, -1, kCharCodeUtf16LE, buffer, bufferBytes, WideCode());
    return buffer;
}

int SetCurrentDir(const void *path) {
    EnsureWinApiTable();
    if (path == nullptr) {
        return -1;
    }
    char16_t converted[1024];
    CharCodeFormat code = WideCode();
    // A cut path would name another folder: refuse what does not fit whole.
    if (ConvertStringCharCode(path, -1, code, nullptr, SIZE_MAX, kCharCodeUtf16LE) >
        static_cast<int>(sizeof converted)) {
        return -1;
    }
    ConvertStringCharCode(path, -1, code, converted, sizeof converted, kCharCodeUtf16LE);
    return WinApi.SetCurrentDirectoryW(converted) != 0 ? 0 : -1;
}
