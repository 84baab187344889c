// Native paths from the paths the layer is given. Games are made on Windows:
// their paths mix letter case and use "\" between folders, so both are
// resolved here before a path reaches the file system.
#pragma once

#include <string>
#include <string_view>

// Turns a UTF-8 path into the native path that names it: "\" is read as "/",
// and each component, from the first on, that does not exist under its own
// name is replaced by the entry of its folder that equals it ignoring ASCII
// letter case (the first in byte order when several do). From the first
// component that matches nothing on, the rest is kept as given, so the result
// also names a file that is about to be created.
std::string ResolvePathIgnoringCase(std::string_view path);
// The same for a UTF-16 path.
std::string ResolvePathIgnoringCase(const char16_t *path);
// Whether a file or folder exists at the UTF-8 path, resolved as above.
bool PathExistsIgnoringCase(std::string_view path);

// Equal ignoring ASCII letter case.
bool EqualIgnoringAsciiCase(std::string_view first, std::string_view second);
// Orders names ignoring ASCII letter case, then by bytes, so that listings are stable.
bool LessIgnoringAsciiCase(std::string_view first, std::string_view second);
// Conversions between the layer's UTF-16 paths and native UTF-8 ones.
std::string Utf16ToUtf8(const char16_t *text);
std::u16string Utf8ToUtf16(std::string_view text);
