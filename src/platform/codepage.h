// Code-page text to UTF-16 and back, over iconv. Where iconv stops at a byte
// or pair it has no mapping for, this wrapper answers the way the layer's
// callers expect of the system conversion: it substitutes a default character
// (or fails when asked to), and it passes the five undefined bytes of
// Windows-1252 through as the C1 controls of the same value.
#pragma once

#include <cstddef>
#include <cstdint>

// Code pages this wrapper converts: 932, 936, 949, 950, 1252 and 65001 (UTF-8).
bool IsSupportedCodePage(uint32_t codePage);

// The UTF-16 unit that stands for a byte or pair without a mapping when decoding.
char16_t CodePageDefaultChar(uint32_t codePage);

// Decodes `length` bytes of code-page text into UTF-16 (zero bytes included).
// With `failOnInvalid` an unmapped byte or pair, or a lead byte at the end,
// fails the call; otherwise each becomes CodePageDefaultChar. With a null
// destination nothing is written and the result is the number of units needed.
// Returns the units produced, or -1 for an unsupported code page, invalid input
// under `failOnInvalid`, or a destination of fewer than the needed units.
long CodePageToUtf16(uint32_t codePage, const char *source, size_t length, bool failOnInvalid, char16_t *destination,
                     size_t destinationUnits);

// Encodes `length` UTF-16 units into the code page; a character the code page
// cannot hold (or an unpaired surrogate) becomes "?". Null destination measures.
// Returns the bytes produced, or -1 for an unsupported code page or a
// destination of fewer than the needed bytes.
long Utf16ToCodePage(uint32_t codePage, const char16_t *source, size_t length, char *destination,
                     size_t destinationBytes);
