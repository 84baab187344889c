// Character codes of the layer's text and conversion between them.
//
// The runtime base (rezov/base) is the layer's foundation: memory, handles,
// log, text, threads, locks and clocks. It may call only the C++ standard
// library, POSIX and src/platform.
#pragma once

#include <cstddef>
#include <cstdint>

using CharCodeFormat = int32_t;

constexpr CharCodeFormat kCharCodeShiftJis = 932;
constexpr CharCodeFormat kCharCodeGbk = 936;
constexpr CharCodeFormat kCharCodeUhc = 949;
constexpr CharCodeFormat kCharCodeBig5 = 950;
constexpr CharCodeFormat kCharCodeWin1252 = 1252;
constexpr CharCodeFormat kCharCodeLatin9 = 32764;
constexpr CharCodeFormat kCharCodeRawBytes = 32765;
constexpr CharCodeFormat kCharCodeUtf8 = 65001;
constexpr CharCodeFormat kCharCodeUtf16LE = 1200;
constexpr CharCodeFormat kCharCodeUtf16BE = 1201;
constexpr CharCodeFormat kCharCodeUtf32LE = 32766;
constexpr CharCodeFormat kCharCodeUtf32BE = 32767;

// Process-wide defaults: the code of narrow text, of wide text (always 1200
// once chosen) and the charset index belonging to the current code.
extern CharCodeFormat CurrentCharCodeFormat;
extern CharCodeFormat WideCharCodeFormat;
extern int CharSetIndex;

// The current and the wide code, chosen from the system first while still 0.
CharCodeFormat CurrentCharCode();
CharCodeFormat WideCharCode();

int SetCharCodeFormat(CharCodeFormat code);
int SelectUtf8CharCode();
int SetDefaultCharCodes();
int GetCharSetIndex();
int InitCharCode();

// Builds the Unicode table of a table code (932, 936, 949, 950, 1252, 32764)
// when it is not built yet, by probing the system conversion; the conversions
// do this on first use. 0, or -1 for a code without a table.
int BuildCharCodeTable(CharCodeFormat code);

// 1, 2 or 4; -1 for an unlisted code.
int GetCharCodeUnitSize(CharCodeFormat code);
// Byte length of the character at text; -1 for an unlisted code or an invalid UTF-8 first byte.
// A character cut by the terminator ends where the terminator starts.
int GetCharBytesCore(const void *text, CharCodeFormat code);
int GetCharBytes(CharCodeFormat code, const void *text);

// Character values are unsigned 32-bit; UTF-8 values above 0x7FFFFFFF count as negative.
// At a terminator: 0 with bytes = the unit size. For an unlisted code, an
// invalid UTF-8 first byte or a character cut by the terminator: 0 with bytes = 0.
uint32_t ReadCharCode(const void *text, CharCodeFormat code, int *bytes);
uint32_t ReadCharCodeCore(const void *text, CharCodeFormat code, int *bytes, int *units);
int WriteCharCode(uint32_t value, CharCodeFormat code, void *buffer, int limit);
int WriteCharCodeUnlimited(uint32_t value, CharCodeFormat code, void *buffer);

uint32_t ConvertCharCode(uint32_t value, CharCodeFormat from, CharCodeFormat to);
// Returns the destination bytes written (or needed), terminator included.
// To measure, pass a null destination with SIZE_MAX: pairs without a direct
// converter count the given size even when nothing is written, so a size
// of 0 measures 0 there.
int ConvertStringCharCode(const void *source, int sourceUnits, CharCodeFormat sourceCode, void *destination,
                          size_t destinationBytes, CharCodeFormat destinationCode);
int DecodeStringToUtf32(const void *text, CharCodeFormat code, uint32_t *out);
