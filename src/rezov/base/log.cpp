#include "rezov/base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "rezov/base/clock.h"
#include "rezov/base/critical_section.h"
#include "rezov/base/format_output.h"
#include "rezov/base/memory.h"

namespace {

struct LogState {
    // Read without the lock by every entry point.
    std::atomic<int> off = 0;
    int testPlay = 0;
    std::atomic<int> opened = 0;
    int32_t openTime = 0;
    std::atomic<int> indent = 0;
    int midLine = 0;
    // Empty until the first path is built, then kept for the rest of the run.
    char folder[4096] = {};
    // Lives for the whole run: a thread may write while another opens or closes the log.
    TracedCriticalSection lock;
};

LogState Log;

constexpr char kLogFileName[] = "Log.txt";
constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

// Scratch space on the stack for the usual sizes, else a MemAlloc block.
template <typename T, size_t N> class Scratch {
public:
    explicit Scratch(size_t count) {
        if (count <= N) {
            data_ = local_;
        } else {
            data_ = static_cast<T *>(DXALLOC(count * sizeof(T)));
            owned_ = data_ != nullptr;
        }
    }
    ~Scratch() {
        if (owned_) {
            DXFREE(data_);
        }
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    T *data() const { return data_; }

private:
    T local_[N];
    T *data_ = nullptr;
    bool owned_ = false;
};

size_t Utf16Length(const char16_t *text) {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

int32_t MillisecondsSinceOpening() {
    return static_cast<int32_t>((static_cast<uint32_t>(GetMillisecondCount()) - static_cast<uint32_t>(Log.openTime)) &
                                0x7FFFFFFF);
}

void BuildLogPath(char *path, size_t size) {
    if (Log.folder[0] == 0 && getcwd(Log.folder, sizeof(Log.folder)) == nullptr) {
        Log.folder[0] = 0;
    }
    size_t length = std::strlen(Log.folder);
    const char *separator = "/";
    if (length == 0 || Log.folder[length - 1] == '/' || Log.folder[length - 1] == '\\') {
        separator = "";
    }
    std::snprintf(path, size, "%s%s%s", Log.folder, separator, kLogFileName);
}

void WriteAll(int fd, const char *bytes, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written <= 0) {
            return;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

// Copies text into out with "\n" turned into "\r\n", up to the first "\n"
// already preceded by "\r" (never one at the very start); from there the rest
// is copied as it stands. Returns the units written.
size_t CopyWithLineEnds(const char16_t *text, size_t length, char16_t *out) {
    size_t written = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == u'\n') {
            if (i > 0 && text[i - 1] == u'\r') {
                std::memcpy(out + written, text + i, (length - i) * sizeof(char16_t));
                return written + (length - i);
            }
            out[written++] = u'\r';
        }
        out[written++] = text[i];
    }
    return written;
}

size_t WritePrefix(char16_t *out, int32_t milliseconds, int indent) {
    char digits[16];
    int count = std::snprintf(digits, sizeof(digits), "%d:", milliseconds);
    size_t written = 0;
    for (int i = 0; i < count; ++i) {
        out[written++] = static_cast<char16_t>(digits[i]);
    }
    for (int i = 0; i < indent; ++i) {
        out[written++] = u'\t';
    }
    return written;
}

// Appends the UTF-16 entry to the file as UTF-8 (utf8 holds 3 bytes per unit
// and a terminator) and sends it to the debug output.
void AppendEntry(const char16_t *entry, size_t units, char *utf8) {
    int bytes =
        ConvertStringCharCode(entry, static_cast<int>(units), kCharCodeUtf16LE, utf8, units * 3 + 1, kCharCodeUtf8);
    size_t size = bytes > 0 ? static_cast<size_t>(bytes) - 1 : 0;
    char path[sizeof(Log.folder) + sizeof(kLogFileName) + 1];
    BuildLogPath(path, sizeof(path));
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        WriteAll(fd, utf8, size);
    }
    std::fwrite(utf8, 1, size, stderr);
    if (fd >= 0) {
        close(fd);
    }
}

// Converts text of the given code to UTF-16 and writes it through WriteLogCore.
int WriteConverted(int code, const void *text, CharCodeFormat textCode) {
    int result = code != 0 ? -1 : 0;
    if (Log.off || text == nullptr) {
        return result;
    }
    int bytes = ConvertStringCharCode(text, -1, textCode, nullptr, SIZE_MAX, kCharCodeUtf16LE);
    if (bytes <= 0) {
        return result;
    }
    size_t units = static_cast<size_t>(bytes) / sizeof(char16_t);
    Scratch<char16_t, 512> wide(units);
    if (wide.data() == nullptr) {
        return -1;
    }
    ConvertStringCharCode(text, -1, textCode, wide.data(), units * sizeof(char16_t), kCharCodeUtf16LE);
    return WriteLogCore(code, wide.data());
}

// Formats into a buffer of capacity characters of the output code, adds "\n"
// and writes the line. Longer output is cut.
int PrintFormatted(int code, CharCodeFormat outputCode, int wideCall, CharCodeFormat narrowCode,
                   CharCodeFormat wideCode, size_t capacity, const void *format, va_list args) {
    int result = code != 0 ? -1 : 0;
    if (Log.off || format == nullptr) {
        return result;
    }
    int unit = GetCharCodeUnitSize(outputCode);
    if (unit <= 0) {
        return result;
    }
    // Room for the "\n" and a terminator after the formatted text.
    alignas(4) unsigned char buffer[(2048 + 2) * 4];
    if ((capacity + 2) * static_cast<size_t>(unit) > sizeof(buffer)) {
        return -1;
    }
    int units = FormatStringCore(outputCode, wideCall, narrowCode, wideCode, buffer, capacity, format, args);
    if (units < 0) {
        return -1;
    }
    unsigned char *end = buffer + static_cast<size_t>(units) * static_cast<size_t>(unit);
    std::memset(end, 0, static_cast<size_t>(unit) * 2);
    WriteCharCodeUnlimited(u'\n', outputCode, end);
    return WriteConverted(code, buffer, outputCode);
}

} // namespace

int WriteLogCore(int code, const char16_t *text) {
    int result = code != 0 ? -1 : 0;
    if (Log.off || text == nullptr) {
        return result;
    }
    if (!Log.opened) {
        OpenLogFile();
    }
    // The buffers are taken before the lock: the heap logs while it holds its
    // own lock, so the log never waits for the heap while holding this one.
    int indent = Log.indent;
    size_t length = Utf16Length(text);
    size_t capacity = static_cast<size_t>(indent) + 2 * length + 16;
    Scratch<char16_t, 1023> work(capacity);
    Scratch<char, 3072> utf8(capacity * 3 + 1);
    if (work.data() == nullptr || utf8.data() == nullptr) {
        return -1;
    }
    CRITICALSECTION_LOCK(&Log.lock);
    size_t units = 0;
    if (!Log.midLine) {
        units = WritePrefix(work.data(), MillisecondsSinceOpening(), indent);
    }
    units += CopyWithLineEnds(text, length, work.data() + units);
    work.data()[units] = 0;
    if (units > 0) {
        Log.midLine = work.data()[units - 1] != u'\n';
    }
    AppendEntry(work.data(), units, utf8.data());
    UnlockCriticalSection(&Log.lock);
    return result;
}

int WriteLogUtf16(const char16_t *text) {
    return WriteConverted(0, text, kCharCodeUtf16LE);
}

int WriteLogWide(const void *text) {
    return WriteConverted(0, text, WideCharCode());
}

int WriteLogSjis(const char *text) {
    return WriteConverted(0, text, kCharCodeShiftJis);
}

int WriteErrorLog(const char *text) {
    return WriteConverted(0, text, CurrentCharCode());
}

int WriteErrorLogFail(const char *text) {
    WriteConverted(0, text, CurrentCharCode());
    return -1;
}

int WriteLogWithCode(int code, const char16_t *text) {
    return WriteConverted(code, text, kCharCodeUtf16LE);
}

int WriteLogUtf8(const char *text) {
    return WriteConverted(0, text, kCharCodeUtf8);
}

int PrintLogUtf16(const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintFormatted(0, kCharCodeUtf16LE, 1, CurrentCharCode(), kCharCodeUtf16LE, 1024, format, args);
    va_end(args);
    return result;
}

int PrintLogWithCode(int code, const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintFormatted(code, kCharCodeUtf16LE, 1, CurrentCharCode(), kCharCodeUtf16LE, 1024, format, args);
    va_end(args);
    return result;
}

int PrintLogWide(const void *format, ...) {
    va_list args;
    va_start(args, format);
    CharCodeFormat wide = WideCharCode();
    int result = PrintFormatted(0, wide, 1, CurrentCharCode(), wide, 2048, format, args);
    va_end(args);
    return result;
}

int PrintLogSjis(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintFormatted(0, kCharCodeShiftJis, 0, kCharCodeShiftJis, WideCharCode(), 2048, format, args);
    va_end(args);
    return result;
}

int IncreaseLogIndent() {
    CRITICALSECTION_LOCK(&Log.lock);
    ++Log.indent;
    UnlockCriticalSection(&Log.lock);
    return 0;
}

int DecreaseLogIndent() {
    CRITICALSECTION_LOCK(&Log.lock);
    if (Log.indent > 0) {
        --Log.indent;
    }
    UnlockCriticalSection(&Log.lock);
    return 0;
}

int OpenLogFile() {
    if (Log.opened || Log.off) {
        return 0;
    }
    CRITICALSECTION_LOCK(&Log.lock);
    if (!Log.opened) {
        char path[sizeof(Log.folder) + sizeof(kLogFileName) + 1];
        BuildLogPath(path, sizeof(path));
        unlink(path);
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            WriteAll(fd, reinterpret_cast<const char *>(kUtf8Bom), sizeof(kUtf8Bom));
            close(fd);
        }
        Log.indent = 0;
        Log.midLine = 0;
        Log.openTime = GetMillisecondCount();
        Log.opened = 1;
    }
    UnlockCriticalSection(&Log.lock);
    return 0;
}

int CloseLog() {
    CRITICALSECTION_LOCK(&Log.lock);
    Log.opened = 0;
    UnlockCriticalSection(&Log.lock);
    return 0;
}

int SetLogTestPlay(int testPlay) {
    Log.testPlay = testPlay;
    return 0;
}

int SetLogOutputFromSetting() {
    Log.off = Log.testPlay ? 0 : 1;
    return 0;
}

int SetLogFolder(const char *folder) {
    CRITICALSECTION_LOCK(&Log.lock);
    std::snprintf(Log.folder, sizeof(Log.folder), "%s", folder != nullptr ? folder : "");
    UnlockCriticalSection(&Log.lock);
    return 0;
}
