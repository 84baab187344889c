// The switches that start-up sets before it opens the game's data, and that
// the archive reader reads: archives first or loose files first, the archive
// extension and the archive key string.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kArchiveExtensionUnits = 64;
constexpr size_t kArchiveKeyStringBytes = 64;

// 1 tries a loose file before the archive; 0 (the start value) the archive first.
extern int ArchivePlainFilesFirst;
// The archive extension without the dot (1 to 63 units); length 0 means the
// reader's default.
extern char16_t ArchiveExtension[kArchiveExtensionUnits];
extern int ArchiveExtensionLength;
// The key string in the current character code: at most 63 bytes, kept whole
// when shorter than 64 code units. Unset means the reader's default key.
extern uint8_t ArchiveKeyString[kArchiveKeyStringBytes * 4];
extern size_t ArchiveKeyStringLength; // bytes, without the terminator
extern int ArchiveKeyStringSet;

// Switches the table back from the plain set to the archive-aware set, unless
// a caller installed other functions. Returns 0.
int EnableArchiveAccess();
// Archives before loose files. Returns 0.
int SetArchiveFirst();
// extension in the current character code; empty or longer than 63 characters clears it. Returns 0.
int SetArchiveExtension(const void *extension);
// keyString in the current character code, or null for the default key. Returns 0.
int SetArchiveKeyString(const void *keyString);
