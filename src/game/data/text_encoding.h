// Text encodings of game data: the charset table that names the code page of
// older game data, and the conversions between UTF-8 (the game's own text),
// UTF-16 (the layer's wide text) and that code page.
//
// The pointer-returning functions keep their results in a ring of ten per
// function and per thread: a result stays valid through the next nine calls of
// the same function on the same thread. Null input reads as empty text.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kCharsetCount = 7;
// "jpn_jpn.932" twice, then Korean, Traditional and Simplified Chinese and two
// Western European names; the code page follows the first ".".
extern const char *const CharsetLocaleNames[kCharsetCount];

// The game's charset: an index into CharsetLocaleNames, 1 until Game.dat is read.
extern int32_t GameCharset;
// The locale name of GameCharset; an index outside the table reads entry 1.
const char *GameCharsetLocaleName();
// The decimal number after the first "." of the name (the whole name when it
// has none); 0 when that is no number.
uint32_t CodePageOfLocaleName(const char *localeName);

const char16_t *Utf8ToWide(const char *text);
const char *WideToUtf8(const char16_t *text);
// A leading byte-order character (0xFEFF or 0xFFFE) of a text of two or more
// characters is dropped.
const char *WideToCodePage(const char16_t *text, const char *localeName);
const char *Utf8ToCodePage(const char *text, const char *localeName);
// With `length`, the byte length of the result is stored there.
std::string CodePageToUtf8(const char *text, const char *localeName, int32_t *length = nullptr);
// Like CodePageToUtf8, but the escape blocks of compiled text (0x01, length L
// below 16, L - 1 more bytes) pass unchanged; a length byte of 16 or more
// makes the whole text convert as plain text.
std::string CodePageTextToUtf8(const char *text, const char *localeName);
// Lead and continuation bytes only: overlong forms, surrogates and values
// above U+10FFFF pass. Null is not valid; "" is.
bool IsValidUtf8(const char *text);
