// Files written by the layer (image savers, the wave writer) and temporary
// files (a movie copied out of an archive so that a player can open it by name).
#pragma once

#include <cstddef>

// A file open for writing: a file descriptor, -1 meaning none.
using WriteFileHandle = int;
constexpr WriteFileHandle kNoWriteFile = -1;

constexpr size_t kTempPathBytes = 3072;

// Replaces any file of that name with a new, empty one (folders resolved
// ignoring case, "\" read as "/"). kNoWriteFile when it cannot be created.
WriteFileHandle CreateWriteFile(const char16_t *path);
// Writes the whole block. Returns 0, or -1 when not every byte could be written
// (a full disk, for one).
int WriteToFile(WriteFileHandle file, const void *data, size_t bytes);
int RewindWriteFile(WriteFileHandle file);
// Non-zero on success.
int CloseWriteFile(WriteFileHandle file);

// Creates a new, empty file with a unique name "tmpXXXXXX.tmp" in $TMPDIR (else
// /tmp), with "." and the extension appended when one is given. The absolute
// name goes into pathOut (kTempPathBytes) when given. kNoWriteFile on failure.
WriteFileHandle CreateTempFile(char16_t *pathOut, const char16_t *extension);
