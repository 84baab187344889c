/*
 * Creates, fills, rewinds and closes files through raw POSIX descriptors, and makes uniquely named
 * temporary files whose descriptors take the same write, rewind and close calls.
 */
#include "rezov/file/write_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "rezov/file/full_path.h"
#include "rezov/file/path_resolve.h"

WriteFileHandle CreateWriteFile(const char16_t *path) {
    std::string native = ResolvePathIgnoringCase(path);
    // An empty resolved path is taken as failure before anything on disk is touched.
    if (native.empty()) {
        return kNoWriteFile;
    }
    // The old file is unlinked first, so a link at that name is removed rather than followed;
    // O_EXCL then makes open fail if the name has reappeared in between.
    unlink(native.c_str());
    int file = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return file < 0 ? kNoWriteFile : file;
}

int WriteToFile(WriteFileHandle file, const void *data, size_t bytes) {
    const auto *from = static_cast<const uint8_t *>(data);
    size_t written = 0;
    while (written < bytes) {
        ssize_t done = write(file, from + written, bytes - written);
        // A write interrupted by a signal is retried; a return of 0 or any other error ends the
        // loop, so it cannot spin, and the result is then -1.
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            break;
        }
        written += static_cast<size_t>(done);
    }
    return written == bytes ? 0 : -1;
}

int RewindWriteFile(WriteFileHandle file) {
    lseek(file, 0, SEEK_SET);
    return 0;
}

int CloseWriteFile(WriteFileHandle file) {
    return close(file) == 0 ? 1 : 0;
}

WriteFileHandle CreateTempFile(char16_t *pathOut, const char16_t *extension) {
    const char *folder = getenv("TMPDIR");
    std::string name = folder != nullptr && folder[0] != 0 ? folder : "/tmp";
    if (name.back() != '/') {
        name.push_back('/');
    }
    name += "tmpXXXXXX.tmp";
    // The suffix length tells mkostemps how many characters follow the XXXXXX: ".tmp" gives 4, and
    // with u"wav" the name ends tmpXXXXXX.tmp.wav and the length becomes 4 + 4 = 8.
    int suffixLength = 4;
    if (extension != nullptr && extension[0] != 0) {
        std::string suffix = "." + Utf16ToUtf8(extension);
        name += suffix;
        suffixLength += static_cast<int>(suffix.size());
    }
    // The name is chosen and the file created in one step, so no other file is met or replaced.
    int file = mkostemps(name.data(), suffixLength, O_CLOEXEC);
    if (file < 0) {
        return kNoWriteFile;
    }
    if (pathOut != nullptr) {
        std::u16string wide = Utf8ToUtf16(name);
        ConvertToFullPath(wide.c_str(), pathOut, kTempPathBytes, nullptr);
    }
    return file;
}
