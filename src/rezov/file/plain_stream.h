// The plain stream set: loose files on disk, each stream a WinFileRecord.
#pragma once

#include "rezov/file/file_io.h"
#include "rezov/file/stream_table.h"

StreamHandle PlainFileOpen(const char16_t *path, int cacheFlag, int blockRead, int asyncRead);
// Releases the record; -1 when the file could not be closed cleanly (the record is released all the same).
int PlainFileClose(StreamHandle stream);
int64_t PlainFileTell(StreamHandle stream);
// Origin 0, 1 or 2 (else -1); the target is clamped to 0..size.
int PlainFileSeek(StreamHandle stream, int64_t offset, int origin);
int64_t PlainFileRead(void *destination, size_t elementSize, size_t count, StreamHandle stream);
// -1 when the end flag is set, else 0.
int PlainFileEof(StreamHandle stream);
int PlainFileIdleCheck(StreamHandle stream);
int PlainFileIsInArchive(StreamHandle stream);
// Non-zero on success.
int PlainChangeDirectory(const char16_t *path);
// The buffer must hold the whole current directory.
int PlainGetCurrentDirectory(char16_t *buffer);
int PlainGetCurrentDirectorySized(char16_t *buffer, size_t bufferBytes);
FindHandle PlainFindFirst(const char16_t *pattern, FindFileData *out);
int PlainFindNext(FindHandle find, FindFileData *out);
int PlainFindClose(FindHandle find);
