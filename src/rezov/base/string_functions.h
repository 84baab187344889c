// The layer's own string and memory functions. The code-aware ones take the
// character code first and work on text of any unit size (1, 2 or 4 bytes);
// lengths and counts are in code units, buffer sizes in bytes. An unlisted code
// makes each of them do nothing and return 0 or null. The narrow fronts use the
// current character code, the wide fronts the wide code (UTF-16); WStrLen lives
// with the system flags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/base/char_code.h"

// Copies up to and including the terminator.
void CodeStrCopy(CharCodeFormat code, void *destination, const void *source);
// Copies while one unit is left for the terminator, then terminates; a longer
// source is cut. A size below one unit writes nothing.
void CodeStrCopyS(CharCodeFormat code, void *destination, size_t destinationBytes, const void *source);
// Copies at most count units; a shorter source is padded with zero units up to
// count; when count units were copied no terminator is added.
void CodeStrNCopy(CharCodeFormat code, void *destination, const void *source, size_t count);
// Copies at most count units and always terminates within the size; the rest
// of the count is padded with zero units. A size below one unit writes nothing.
void CodeStrNCopyS(CharCodeFormat code, void *destination, size_t destinationBytes, const void *source, size_t count);
void CodeStrCat(CharCodeFormat code, void *destination, const void *source);
// Appends with CodeStrCopyS semantics; nothing when the text already fills the size less one unit.
void CodeStrCatS(CharCodeFormat code, void *destination, size_t destinationBytes, const void *source);
int CodeStrLen(CharCodeFormat code, const void *text);
// Characters before the terminator; counting also stops at an undecodable character or a decoded 0.
int CountStringChars(const void *text, CharCodeFormat code);
// Character number index (from 0); the terminator when the text has exactly
// index characters; null when it has fewer or a character cannot be decoded.
void *GetStringCharPtr(const void *text, CharCodeFormat code, int index);
// -1, 0 or 1 by the first differing unit compared unsigned.
int CodeStrCmp(CharCodeFormat code, const void *first, const void *second);
// As CodeStrCmp with the second text one byte per unit.
int CodeStrCmpAscii(CharCodeFormat code, const void *first, const char *second);
int CodeStrNCmp(CharCodeFormat code, const void *first, const void *second, size_t count);
// Character by character with a-z folded to A-Z; a shorter character sorts lower.
int CodeStrICmp(CharCodeFormat code, const void *first, const void *second);
// First occurrence of key, unit by unit; null for an empty text.
void *CodeStrStr(CharCodeFormat code, const void *text, const void *key);
// First character whose decoded value equals value (trail bytes never match).
void *CodeStrChr(CharCodeFormat code, const void *text, uint32_t value);
void *CodeStrUpr(CharCodeFormat code, void *text);
void *CodeStrLwr(CharCodeFormat code, void *text);

// Narrow fronts: text in CurrentCharCodeFormat.
void StrCopy(void *destination, const void *source);
void StrCopyS(void *destination, size_t destinationBytes, const void *source);
void StrCatS(void *destination, size_t destinationBytes, const void *source);
int StrLen(const void *text);
int StrCmp(const void *first, const void *second);

// Wide fronts: UTF-16 text.
void WStrCopy(char16_t *destination, const char16_t *source);
void WStrCopyS(char16_t *destination, size_t destinationBytes, const char16_t *source);
void WStrNCopyS(char16_t *destination, size_t destinationBytes, const char16_t *source, size_t count);
void WStrCat(char16_t *destination, const char16_t *source);
void WStrCatS(char16_t *destination, size_t destinationBytes, const char16_t *source);
char16_t *WStrStr(const char16_t *text, const char16_t *key);
int WStrCmp(const char16_t *first, const char16_t *second);
int WStrICmp(const char16_t *first, const char16_t *second);
char16_t *WStrUpr(char16_t *text);
// A character above U+FFFF cannot be searched this way.
char16_t *WStrChr(const char16_t *text, char16_t unit);

// Memory blocks; sizes in bytes.
void MemFill(void *destination, int byte, size_t size);
void FillInt32(void *destination, int32_t value, size_t count);
// The blocks must not overlap.
void MemCopy(void *destination, const void *source, size_t size);
// Overlapping blocks are safe.
void MemMove(void *destination, const void *source, size_t size);
// 0 when equal, else 1 or -1 by the first differing byte.
int MemCompare(const void *first, const void *second, size_t size);
