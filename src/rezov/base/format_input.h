// Number parsing and scanf-style reading in any character code.
//
// CodeSScanf reads the input by the format; input and format are both in `code`.
// Conversions and their arguments:
//   d D u U x X o O i I   int* ("h"/"H": 16-bit, "I64": 64-bit); an optional "-",
//                         no "+", no "0x" except for i
//   e E f F g G           float* ("l"/"L": double*)
//   c C                   pointer to width units (default 1) of the argument's code; no terminator
//   s S                   pointer to a buffer in the argument's code, then its size (see below)
//   [set] [^set]          pointer to a buffer in the format's code, then its size (see below)
// s and c use the narrow code, S and C the wide code; the wide-call flag 1 swaps them.
// "*" reads without storing and takes no argument at all.
//
// Buffer sizes: every s, S and [ conversion that stores takes two arguments, the
// buffer pointer and then an int giving the buffer's size in code units of the
// stored code, terminator included (for a char16_t buffer[16], pass 16). The copy
// stops before a character that would leave no room for the terminator; the rest
// stays in the input, as with a width. A size below 1 stops the reading.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "rezov/base/char_code.h"

// Writes the value as decimal text in `code` (12 units at most, terminator included)
// and returns the buffer; nothing is written for an unlisted code.
void *CodeIntToStr(CharCodeFormat code, int32_t value, void *buffer);
char16_t *WIntToStr(int32_t value, char16_t *buffer);

// Decimal text to int32, saturating at 2147483647 / -2147483648. White space and one
// "+" or "-" are skipped first; scanning stops at the first non-digit. 0 for a null
// text or a text that is not a number; -1 when scratch memory cannot be allocated.
int32_t CodeStrToInt(CharCodeFormat code, const void *text);
// Single-byte decimal text to int64: up to 255 digits, wrapping without a check; a
// run of 256 or more digits gives -1.
int64_t StrToInt64(const char *text);

// Returns the number of fields assigned (0 when scratch memory cannot be allocated);
// targets that were not filled keep their values.
int CodeSScanf(CharCodeFormat code, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode, const void *input,
               const void *format, ...);
int CodeSScanfCore(CharCodeFormat code, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode,
                   const void *input, const void *format, va_list args);
