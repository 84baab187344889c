/*
 * Holds the library-end flag and the fatal-error hook in atomics, so any thread can read or
 * replace them. FatalErrorPrintf formats into a fixed UTF-16 buffer and hands the text to the
 * current hook. If the hook returns, the process is ended with exit code 1.
 */
#include "rezov/base/system_flags.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "rezov/base/char_code.h"
#include "rezov/base/format_output.h"
#include "rezov/base/process_end.h"

namespace {

std::atomic<int> libraryEndFlag{0};

void PrintAndExit(const char16_t *text) {
    char utf8[4096];
    ConvertStringCharCode(text, -1, kCharCodeUtf16LE, utf8, sizeof utf8, kCharCodeUtf8);
    std::fprintf(stderr, "%s\n", utf8);
    std::fflush(stderr);
    EndProcess(1);
}

// A null hook passed to SetFatalErrorExitHook falls back to this default, so the load in
// FatalErrorPrintf always finds a function to call.
std::atomic<FatalErrorExitHook> exitHook{PrintAndExit};

} // namespace

void SetLibraryEndFlag() {
    libraryEndFlag.store(1);
}

void ClearLibraryEndFlag() {
    libraryEndFlag.store(0);
}

int GetLibraryEndFlag() {
    return libraryEndFlag.load();
}

void SetFatalErrorExitHook(FatalErrorExitHook hook) {
    exitHook.store(hook != nullptr ? hook : PrintAndExit);
}

void FatalErrorPrintf(const char16_t *format, ...) {
    char16_t text[1024] = {};
    if (format != nullptr) {
        // Formatting needs both the current and the wide code; a zero in either one means the
        // defaults were never set.
        if (CurrentCharCodeFormat == 0 || WideCharCodeFormat == 0) {
            SetDefaultCharCodes();
        }
        va_list args;
        va_start(args, format);
        FormatStringCore(kCharCodeUtf16LE, 1, CurrentCharCodeFormat, WideCharCodeFormat, text, 1024, format, args);
        va_end(args);
    }
    // A null format still reaches the hook, with the empty, zero-filled text.
    exitHook.load()(text);
    EndProcess(1);
}

int WStrLen(const char16_t *text) {
    if (text == nullptr) {
        return 0;
    }
    int length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}
