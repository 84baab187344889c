#include "rezov/base/system_flags.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "rezov/base/char_code.h"

namespace {

std::atomic<int> libraryEndFlag{0};

void PrintAndExit(const char16_t *text) {
    char utf8[4096];
    ConvertStringCharCode(text, -1, kCharCodeUtf16LE, utf8, sizeof utf8, kCharCodeUtf8);
    std::fprintf(stderr, "%s\n", utf8);
    std::fflush(stderr);
    std::exit(1);
}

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
        ConvertStringCharCode(format, -1, kCharCodeUtf16LE, text, sizeof text, kCharCodeUtf16LE);
    }
    exitHook.load()(text);
    std::exit(1);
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
