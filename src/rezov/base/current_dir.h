// The process's current directory, in the layer's wide character code.
#pragma once

#include <cstddef>

// Reads the current directory into buffer (converted to the wide code within
// bufferBytes, always terminated); returns buffer.
void *GetCurrentDir(void *buffer, size_t bufferBytes);
// Sets the current directory from a path in the wide code; "\" separates
// folders as "/" does. 0 on success, -1 on failure (also for a path longer
// than 1,023 UTF-16 units).
int SetCurrentDir(const void *path);
