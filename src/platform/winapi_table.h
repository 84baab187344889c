// The stand-ins for the Windows platform interfaces that the multimedia layer
// calls (src/platform). They make each feature work on Linux with POSIX, the
// C++ standard library, iconv and SDL2; this area never includes a layer
// header.
//
// This header holds the layer's function table: one global record whose
// pointers lead to the stand-ins, loaded at first use by the load guard and
// loadable again after a release.
#pragma once

#include <atomic>
#include <cstdint>

// Flag of MultiByteToWideChar: fail on a byte or pair without a mapping.
constexpr uint32_t kMbErrInvalidChars = 8;

struct WinApiTable {
    std::atomic<int32_t> loaded{0};
    // 1 when the wide (UTF-16) entries are usable; every stand-in here is wide.
    int32_t wideUsable = 0;

    // The system's OEM code page.
    uint32_t (*GetOEMCP)() = nullptr;
    // Decodes code-page text to UTF-16. sourceBytes -1: up to and including the
    // zero byte. destinationUnits 0: returns the units needed. Returns the units
    // written, or 0 on failure (unknown code page, invalid text under
    // kMbErrInvalidChars, too small a destination, empty source).
    int32_t (*MultiByteToWideChar)(uint32_t codePage, uint32_t flags, const char *source, int32_t sourceBytes,
                                   char16_t *destination, int32_t destinationUnits) = nullptr;
    // The process's current directory in UTF-16. Returns its length without the
    // terminator, or, when it does not fit, the units needed with the
    // terminator; 0 on failure.
    uint32_t (*GetCurrentDirectoryW)(uint32_t bufferUnits, char16_t *buffer) = nullptr;
    // Changes the process's current directory; non-zero on success.
    int32_t (*SetCurrentDirectoryW)(const char16_t *path) = nullptr;
};

extern WinApiTable WinApi;

// Fills the table; does nothing when it is loaded. Returns 0.
int LoadWinApiTable();
// Clears the table; does nothing when it is not loaded. Returns 0.
int ReleaseWinApiTable();
// The load guard every caller of the table runs first: loads the table once,
// also when several threads arrive together, and again after a release.
void EnsureWinApiTable();
