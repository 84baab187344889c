// Small text helpers shared by the game areas: Base64, URL form encoding,
// replace-all, integer to text, display columns of UTF-8 text and cutting a
// text to a number of columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Standard Base64 (with "=" padding) without line breaks.
std::string EncodeBase64(const void *bytes, size_t length);

// Form encoding of a URL query: ASCII letters, digits and "*", ".", "-", "_",
// "&", "=" stay; a space becomes "+"; every other byte becomes "%" and two
// upper-case hexadecimal digits. "&" and "=" stay so a whole query encodes at once.
std::string EncodeUrlForm(std::string_view text);

// Replaces every occurrence of search, resuming right after each inserted
// replacement. An empty search changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement);
std::u16string ReplaceAllW(std::u16string_view text, std::u16string_view search, std::u16string_view replacement);

// The value in decimal, in one of ten rotating buffers: a result stays valid
// for the next nine calls. Main thread only.
const char *IntToText(int value);

// Display width of UTF-8 text: 1 per printable ASCII character and per
// halfwidth form, 2 per other multi-byte character, 0 for control bytes and
// stray bytes.
int CountDisplayColumns(std::string_view text);

// The text cut to at most maxColumns display columns (halfwidth katakana 1,
// other multi-byte characters 2, CR and LF 0). With addDots, ".." follows when
// characters were dropped before the end of the text.
std::string TruncateToDisplayColumns(std::string_view text, int maxColumns, bool addDots);
