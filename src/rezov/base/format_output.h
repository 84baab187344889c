// printf-style formatting in any character code.
//
// The format, the output and every string or character argument may each be in
// its own code. Floating point uses the engine's own digit generator with
// three-digit exponents and the "1.#INF" / "1.#QNAN" texts of special values.
//
// Arguments by conversion (64-bit build):
//   d i u o x X   int / unsigned; "h" narrows to 16 bits; "ll" and "I64" take a
//                 64-bit value; "l", "w", "I" and "I32" take a 32-bit value (not a Linux long)
//   p             a pointer (or a pointer-sized integer), printed in full: upper case, at least 8 digits
//   c C           an int of which one unit of the argument's code is used
//   s S           a pointer to a terminated string in the argument's code (null prints nothing)
//   e E f g G a A a double
//   n Z           no argument, no output
// With the wide-call flag 0, s and c take the narrow code and S and C the wide
// code; with 1 they swap, as a wide printf does.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "rezov/base/char_code.h"

// Writes at most capacity characters (units of outputCode), terminator included;
// the output is always terminated. Returns the units written without the terminator,
// 0 for an unlisted output code or a capacity below one unit, -1 when the format's
// scratch copy cannot be allocated.
int FormatStringCore(CharCodeFormat outputCode, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode,
                     void *destination, size_t capacity, const void *format, va_list args);

// Wide fronts: output and format in WideCharCodeFormat, wide-call flag 1.
int WSNPrintf(char16_t *destination, size_t capacity, const char16_t *format, ...);
int WVSPrintf2048(char16_t *destination, const char16_t *format, va_list args);
// No limit: the destination must hold the whole result.
int WSPrintf(char16_t *destination, const char16_t *format, ...);

int CodeSNPrintf(CharCodeFormat outputCode, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode,
                 void *destination, size_t capacity, const void *format, ...);
// No limit: the destination must hold the whole result.
int CodeVSPrintf(CharCodeFormat outputCode, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode,
                 void *destination, const void *format, va_list args);
int CodeSPrintf(CharCodeFormat outputCode, int wideCall, CharCodeFormat narrowCode, CharCodeFormat wideCode,
                void *destination, const void *format, ...);
