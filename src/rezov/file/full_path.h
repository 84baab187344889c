// Path helpers: absolute paths from relative ones, and splitting a path into
// folder, file name and extension. Paths are UTF-16 unless said otherwise;
// "/" and "\" both separate folders.
#pragma once

#include <cstddef>

// Makes path absolute against base (the current directory when base is null)
// and writes it into output, cut to outputBytes and always terminated:
// - a path starting with a separator is rooted at the file-system root;
// - a path starting with letters or digits and ':' keeps that prefix (it names
//   no folder here, so the result stays relative and never reaches the root);
// - anything else is appended to base.
// "." is dropped, ".." removes the last component (never the root or a "X:"
// prefix), empty components are ignored; components are joined with "/".
// A null path gives base. Returns 0.
int ConvertToFullPath(const char16_t *path, char16_t *output, size_t outputBytes, const char16_t *base);
// The same for text in the current character code.
int ConvertToFullPathNarrow(const void *path, void *output, size_t outputBytes, const void *base);

// The file name is what follows the last "/", "\" or ":" (the whole path when
// there is none); the folder is what precedes it, without it. Either out may
// be null. Returns 0.
int SplitPathName(const char16_t *path, char16_t *fileName, size_t fileNameBytes, char16_t *directory,
                  size_t directoryBytes);

constexpr size_t kSplitBaseNameBytes = 1024;
constexpr size_t kSplitExtensionBytes = 256;
// Splits the path's file name (at most 255 units) at its last ".": the base
// name (at most 127 units) into a 1024-byte buffer and the extension after the
// dot into a 256-byte one; without a dot the extension is empty. Either out
// may be null. Returns 0.
int SplitFileExtension(const char16_t *path, char16_t *baseName, char16_t *extension);
