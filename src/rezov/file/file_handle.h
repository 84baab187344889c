// "File" handles: an open stream of the table wrapped in a DxHandleValue,
// opened and read synchronously or through asynchronous-load requests; and the
// game's file API over them, with paths in the current character code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/file/stream_table.h"

constexpr int kFileHandleMaximum = 32768;

enum FileHandleKind : int {
    kFileHandleStream = 0,    // reads a stream of the table
    kFileHandleWholeFile = 1, // the whole file held in memory
};

struct FileHandleData {
    HandleHeader header;
    int kind;
    StreamAccessFunctions access; // a copy of the file set (kind 0); unset until the open succeeded
    uintptr_t data;               // the word passed to the access functions
    StreamHandle stream;          // kind 0
    int releaseImage;             // kind 1: the image is released with the handle
    void *image;                  // kind 1
    int64_t imageSize;
};

// Registers the "File" handle type. 0, or -1 when already done.
int InitFileAccess();
// Deletes every "File" handle and the type. 0, or -1 when not started.
int TermFileAccess();

// Path in UTF-16. The handle, or 0 when the file cannot be opened.
DxHandleValue OpenFileHandle(const char16_t *path, int async);
// 0, or -1 when the handle is gone or the stream cannot be opened.
int OpenFileHandleBody(DxHandleValue handle, const char16_t *path, int asyncRead, int fromWorker);
// Bytes read (synchronous), 0 (request queued) or -1.
int64_t ReadFileHandle(DxHandleValue handle, void *destination, size_t bytes, int async);

// The game's file API; paths in the current character code.
// A "File" handle, 0 when the file cannot be opened, -1 when the path cannot be converted.
DxHandleValue OpenFileForRead(const void *path);
// Size through the table (so also inside archives); -1 when it cannot be opened.
int64_t GetFileSizeByName(const void *path);
// Deferred while asynchronous loading is on. 0, or -1 for anything but a live "File" handle.
int CloseFileHandle(DxHandleValue handle);
// Bytes read (synchronous), 0 (request queued) or -1.
int64_t ReadFileData(void *destination, size_t bytes, DxHandleValue handle);
// The find handle, or -1 when nothing matches.
FindHandle FindFirstFileByName(const void *pattern, FindFileDataNarrow *out);
int FindCloseFile(FindHandle find);
