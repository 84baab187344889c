/*
 * Holds the archive switches in global variables and sets them. Each setter converts or copies its
 * input into fixed storage, checks the length and returns 0 whether or not it stored anything.
 * EnableArchiveAccess clears the plain-files-only flag and reinstalls the stream functions only
 * when the default set was in the table, so a caller's own functions stay installed.
 */
#include "rezov/file/archive_switches.h"

#include <cstring>

#include "rezov/base/char_code.h"
#include "rezov/base/string_functions.h"
#include "rezov/base/system_flags.h"
#include "rezov/file/stream_table.h"

int ArchivePlainFilesFirst = 0;
char16_t ArchiveExtension[kArchiveExtensionUnits] = {};
int ArchiveExtensionLength = 0;
uint8_t ArchiveKeyString[kArchiveKeyStringBytes * 4] = {};
size_t ArchiveKeyStringLength = 0;
int ArchiveKeyStringSet = 0;

namespace {

// Converting strings needs a current character code; a format of 0 is taken as not yet chosen, so
// the defaults are set first.
void EnsureCharCodes() {
    if (CurrentCharCodeFormat == 0) {
        SetDefaultCharCodes();
    }
}

} // namespace

int EnableArchiveAccess() {
    if (UsePlainFilesOnly == 0) {
        return 0;
    }
    // Checked before the flag is cleared, so that only a table still holding the default set is
    // replaced.
    int heldPlainSet = IsDefaultStreamFunctionSet();
    UsePlainFilesOnly = 0;
    if (heldPlainSet) {
        InstallStreamFunctions();
    }
    return 0;
}

int SetArchiveFirst() {
    ArchivePlainFilesFirst = 0;
    return 0;
}

int SetArchiveExtension(const void *extension) {
    EnsureCharCodes();
    // The zero fill makes a null extension read as length 0, which clears the setting; 1024 units
    // hold any extension that the length test then rejects.
    char16_t converted[1024] = {};
    if (extension != nullptr) {
        ConvertStringCharCode(extension, -1, CurrentCharCodeFormat, converted, sizeof converted, kCharCodeUtf16LE);
    }
    int length = WStrLen(converted);
    if (length < 1 || length >= kArchiveExtensionUnits) {
        ArchiveExtension[0] = 0;
        ArchiveExtensionLength = 0;
        return 0;
    }
    std::memcpy(ArchiveExtension, converted, static_cast<size_t>(length + 1) * sizeof(char16_t));
    ArchiveExtensionLength = length;
    return 0;
}

int SetArchiveKeyString(const void *keyString) {
    if (keyString == nullptr) {
        ArchiveKeyStringSet = 0;
        return 0;
    }
    EnsureCharCodes();
    const int unitSize = GetCharCodeUnitSize(CurrentCharCodeFormat);
    const int units = CodeStrLen(CurrentCharCodeFormat, keyString);
    // Keys shorter than 64 units are kept whole, counted in bytes by the unit size (10 UTF-16
    // units give 20 bytes). Longer keys are cut to 63 bytes. At most 252 bytes are copied, so the
    // memset leaves the 256-byte buffer terminated.
    size_t bytes = units < static_cast<int>(kArchiveKeyStringBytes)
                       ? static_cast<size_t>(units) * static_cast<size_t>(unitSize > 0 ? unitSize : 1)
                       : kArchiveKeyStringBytes - 1;
    std::memset(ArchiveKeyString, 0, sizeof ArchiveKeyString);
    std::memcpy(ArchiveKeyString, keyString, bytes);
    ArchiveKeyStringLength = bytes;
    ArchiveKeyStringSet = 1;
    return 0;
}
