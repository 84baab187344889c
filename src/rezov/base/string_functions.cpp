/*
 * Implements the code-aware string routines on raw bytes. Each one asks GetCharCodeUnitSize for
 * the unit width, gives up on a negative width, then scans with helpers that read bytes one at a
 * time, so texts of any alignment and either byte order work. Copying, length, comparison and
 * search look only at whole units and all-zero terminators. Counting, indexing, case changing,
 * case-insensitive comparison and character search decode through ReadCharCode. The narrow and
 * wide fronts only choose the current or wide code, and the memory functions wrap the C library.
 */
#include "rezov/base/string_functions.h"

#include <cstring>

namespace {

// Unit value at index i, in the code's byte order; units are read bytewise, so
// the text needs no alignment.
inline uint32_t UnitAt(const void *text, size_t i, int unit, CharCodeFormat code) {
    // Example: bytes 0x12 0x34 give 0x1234 as UTF-16BE and 0x3412 under any other two-byte code.
    const uint8_t *p = static_cast<const uint8_t *>(text) + i * static_cast<size_t>(unit);
    switch (unit) {
    case 1:
        return p[0];
    case 2:
        return code == kCharCodeUtf16BE ? (p[0] << 8 | p[1]) : (p[0] | p[1] << 8);
    default:
        // The top byte is widened to uint32_t first, so shifting it by 24 stays unsigned.
        return code == kCharCodeUtf32BE ? (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                                        : (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
}

// A unit is a terminator only when all its bytes are zero, so byte order does not matter here.
inline bool IsZeroUnit(const void *text, size_t i, int unit) {
    const uint8_t *p = static_cast<const uint8_t *>(text) + i * static_cast<size_t>(unit);
    for (int b = 0; b < unit; ++b) {
        if (p[b] != 0) {
            return false;
        }
    }
    return true;
}

// Drops const so the search routines can return a writable pointer into the caller's text.
inline void *UnitPtr(const void *text, size_t i, int unit) {
    return const_cast<uint8_t *>(static_cast<const uint8_t *>(text)) + i * static_cast<size_t>(unit);
}

// Units before the terminator, looking at no more than `limit` units.
size_t LengthWithin(const void *text, int unit, size_t limit) {
    size_t length = 0;
    // Stops at limit even when no terminator is found, so the bounded routines never scan past
    // their buffer.
    while (length < limit && !IsZeroUnit(text, length, unit)) {
        ++length;
    }
    return length;
}

inline void ZeroUnits(void *destination, size_t from, size_t to, int unit) {
    if (to > from) {
        std::memset(UnitPtr(destination, from, unit), 0, (to - from) * static_cast<size_t>(unit));
    }
}

int CompareValues(uint32_t a, uint32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}


// Rewrites one-unit characters from..to in place by `shift`, stepping as the
// case changers do: one unit for a one-unit character, two otherwise, one for
// an undecodable position.
void *ShiftLetters(CharCodeFormat code, void *text, uint32_t from, uint32_t to, int32_t shift) {
    const int unit = GetCharCodeUnitSize(code);
    if (unit < 0 || text == nullptr) {
        return nullptr;
    }
    uint8_t *p = static_cast<uint8_t *>(text);
    while (!IsZeroUnit(p, 0, unit)) {
        int bytes = 0;
        uint32_t value = ReadCharCode(p, code, &bytes);
        // An undecodable position is skipped one unit at a time and the scan goes on.
        if (bytes == 0) {
            p += unit;
            continue;
        }
        // Only single-unit characters are changed, so a multi-unit character whose decoded value
        // falls in the range stays as it is.
        if (bytes == unit && value >= from && value <= to) {
            // Both callers map ASCII letters onto ASCII letters, so the shifted value fits one
            // unit again.
            WriteCharCodeUnlimited(static_cast<uint32_t>(static_cast<int32_t>(value) + shift), code, p);
        }
        // Any multi-unit character is stepped over as two units, whatever its decoded length.
        p += bytes == unit ? unit : 2 * unit;
    }
    return text;
}

} // namespace

void CodeStrCopy(CharCodeFormat code, void *destination, const void *source) {
    const int unit = GetCharCodeUnitSize(code);
    if (unit < 0) {
        return;
    }
    // The length is found before memmove runs, and the copy includes the terminator.
    size_t length = LengthWithin(source, unit, SIZE_MAX);
    std::memmove(destination, source, (length + 1) * static_cast<size_t>(unit));
}

void CodeStrCopyS(CharCodeFormat code, void *destination, size_t destinationBytes, const void *source) {
    const int unit = GetCharCodeUnitSize(code);
    if (unit < 0) {
        return;
    }
    // Example: 7 bytes of UTF-16 give room 3, so at most 2 units are copied and the terminator
    // goes right after them.
    size_t room = destinationBytes / static_cast<size_t>(unit);
    if (room < 1) {
        return;
    }
    size_t length = LengthWithin(source, unit, room - 1);
    if (length > 0) {
        std::memmove(destination, source, length * static_cast<size_t>(unit));
    }
    // Writes exactly one terminator unit, just after the copied units.
    ZeroUnits(destination, length, length + 1, unit);
}

void CodeStrNCopy(CharCodeFormat code, void *destination, const void *source, size_t count) {
    const int unit = GetCharCodeUnitSize(code);
    if (unit < 0) {
        return;
    }
    // The scan stops at count, so an unterminated source is read no further than count units.
    size_t length = LengthWithin(source, unit, count);
    if (length > 0) {
        std::memmove(destination, source, length * static_cast<size_t>(unit));
    }
    // Pads from the end of the copy up to count; when length equals count nothing is written.
    ZeroUnits(destination, length, count, unit);
}

void CodeStrNCopyS(CharCodeFormat code, void *destination, size_t destinationBytes, const void *source, size_t count) {
    const int unit = GetCharCodeUnitSize(code);
    if (unit < 0) {
        return;
    }
    size_t room = destinationBytes / static_cast<size_t>(unit);
    if (room < 1) {
        return;
    }
    // Always terminated: a copy filling the whole buffer would leave no end for readers to find.
    size_t limit = count < room - 1 ? count : room - 1;
    CodeStrNCopy(code, destination, source, limit);
    ZeroUnits(destination, limit, limit + 1, unit);
}

void CodeStrCat(CharCodeFormat code, void *destination, const void *source) {
    const int unit = GetCharCodeUnitSize(code);
    if (unit < 0) {
        return;
    }
    size_t length = LengthWithin(destination, unit, SIZE_MAX);
    // The copy starts at the destination's terminator and overwrites it.
    CodeStrCopy(code, UnitPtr(destination, length, unit), source);
}

void CodeStrCatS(CharCodeFormat code, void *destination, size_t destinationBytes, const void *source) {
    const int unit = GetCharCodeUnitSize(code);
    if (unit < 0) {
        return;
    }
    size_t room = destinationBytes / static_cast<size_t>(unit);
    // The end is looked for only inside the size.
    size_t length = LengthWithin(destination, unit, room);
    // A length equal to room means no terminator was found within the size, and room - 1 leaves
    // space only for the terminator; in both cases nothing is appended.
    if (room < 1 || length >= room - 1) {
        return;
    }
    // CodeStrCopyS gets only the bytes left after the existing text, so it cuts and terminates
    // within the original size.
    CodeStrCopyS(code, UnitPtr(destination, length, unit), destinationBytes - length * static_cast<size_t>(unit),
                 source);
}

int CodeStrLen(CharCodeFormat code, const void *text) {
    const int unit = GetCharCodeUnitSize(code);
    if (unit < 0 || text == nullptr) {
        return 0;
    }
    return static_cast<int>(LengthWithin(text, unit, SIZE_MAX));
}

int CountStringChars(const void *text, CharCodeFormat code) {
    if (text == nullptr || GetCharCodeUnitSize(code) < 0) {
        return 0;
    }
    const uint8_t *p = static_cast<const uint8_t *>(text);
    int count = 0;
    for (;;) {
        int bytes = 0;
        // The zero check comes before the pointer moves, so an undecodable character with length 0
        // cannot stall the loop.
        if (ReadCharCode(p, code, &bytes) == 0) {
            return count;
        }
        ++count;
        p += bytes;
    }
}

void *GetStringCharPtr(const void *text, CharCodeFormat code, int index) {
    if (text == nullptr || index < 0 || GetCharCodeUnitSize(code) < 0) {
        return nullptr;
    }
    const uint8_t *p = static_cast<const uint8_t *>(text);
    for (int i = 0; i < index; ++i) {
        int bytes = 0;
        // Example: for "ab", index 2 steps past a and b and returns the terminator; index 3
        // decodes that terminator as 0 and returns null.
        if (ReadCharCode(p, code, &bytes) == 0) {
            return nullptr;
        }
        p += bytes;
    }
    return const_cast<uint8_t *>(p);
}

int CodeStrCmp(CharCodeFormat code, const void *first, const void *second) {
    // With SIZE_MAX as the count, only the terminator check ends the scan.
    return CodeStrNCmp(code, first, second, SIZE_MAX);
}

int CodeStrCmpAscii(CharCodeFormat code, const void *first, const char *second) {
    const int unit = GetCharCodeUnitSize(code);
    if (unit < 0) {
        return 0;
    }
    for (size_t i = 0;; ++i) {
        // The second text gives one byte per unit whatever the code, so only first-text units
        // below 0x100 can match.
        uint32_t a = UnitAt(first, i, unit, code);
        uint32_t b = static_cast<uint8_t>(second[i]);
        if (a != b) {
            return CompareValues(a, b);
        }
        // a equals b here, so a zero means both texts ended at the same unit.
        if (a == 0) {
            return 0;
        }
    }
}

int CodeStrNCmp(CharCodeFormat code, const void *first, const void *second, size_t count) {
    const int unit = GetCharCodeUnitSize(code);
    if (unit < 0) {
        return 0;
    }
    for (size_t i = 0; i < count; ++i) {
        uint32_t a = UnitAt(first, i, unit, code);
        uint32_t b = UnitAt(second, i, unit, code);
        if (a != b) {
            return CompareValues(a, b);
        }
        if (a == 0) {
            return 0;
        }
    }
    // Every one of the count units matched.
    return 0;
}

int CodeStrICmp(CharCodeFormat code, const void *first, const void *second) {
    if (GetCharCodeUnitSize(code) < 0) {
        return 0;
    }
    const uint8_t *a = static_cast<const uint8_t *>(first);
    const uint8_t *b = static_cast<const uint8_t *>(second);
    size_t offset = 0;
    for (;;) {
        // A terminator reads as 0 with the unit's length, an undecodable character as 0 with length 0.
        int lengthA = 0;
        int lengthB = 0;
        uint32_t valueA = ReadCharCode(a + offset, code, &lengthA);
        uint32_t valueB = ReadCharCode(b + offset, code, &lengthB);
        // Only ASCII a-z are folded; every other value compares as it was decoded.
        if (valueA >= 0x61 && valueA <= 0x7A) {
            valueA -= 0x20;
        }
        if (valueB >= 0x61 && valueB <= 0x7A) {
            valueB -= 0x20;
        }
        // Length is compared before value. Example: in UTF-8 a one-byte 'A' sorts below any
        // two-byte character, whatever their values.
        if (lengthA != lengthB) {
            return lengthA < lengthB ? -1 : 1;
        }
        if (valueA != valueB) {
            return CompareValues(valueA, valueB);
        }
        // The values are equal here, so 0 is a terminator in both texts, or an undecodable
        // position of equal length in both, and either ends the comparison as equal.
        if (valueA == 0) {
            return 0;
        }
        offset += static_cast<size_t>(lengthA);
    }
}

void *CodeStrStr(CharCodeFormat code, const void *text, const void *key) {
    const int unit = GetCharCodeUnitSize(code);
    // An empty text gives null even for an empty key, while a non-empty text with an empty key
    // gives its start.
    if (unit < 0 || IsZeroUnit(text, 0, unit)) {
        return nullptr;
    }
    if (IsZeroUnit(key, 0, unit)) {
        return UnitPtr(text, 0, unit);
    }
    // Each start position is compared unit by unit against the key, and a mismatch moves on to the
    // next start.
    for (size_t start = 0;; ++start) {
        if (IsZeroUnit(text, start, unit)) {
            return nullptr;
        }
        for (size_t j = 0;; ++j) {
            if (IsZeroUnit(key, j, unit)) {
                return UnitPtr(text, start, unit);
            }
            // The text ended inside a partial match, so no later start can hold the whole key
            // either.
            if (IsZeroUnit(text, start + j, unit)) {
                return nullptr;
            }
            if (UnitAt(text, start + j, unit, code) != UnitAt(key, j, unit, code)) {
                break;
            }
        }
    }
}

void *CodeStrChr(CharCodeFormat code, const void *text, uint32_t value) {
    const int unit = GetCharCodeUnitSize(code);
    if (unit < 0 || text == nullptr) {
        return nullptr;
    }
    const uint8_t *p = static_cast<const uint8_t *>(text);
    while (!IsZeroUnit(p, 0, unit)) {
        int bytes = 0;
        uint32_t decoded = ReadCharCode(p, code, &bytes);
        // Requiring bytes > 0 keeps an undecodable position from matching; such a position is
        // skipped by one unit.
        if (bytes > 0 && decoded == value) {
            return const_cast<uint8_t *>(p);
        }
        p += bytes > 0 ? bytes : unit;
    }
    return nullptr;
}

void *CodeStrUpr(CharCodeFormat code, void *text) {
    return ShiftLetters(code, text, 0x61, 0x7A, -0x20);
}

void *CodeStrLwr(CharCodeFormat code, void *text) {
    // Shifts ASCII A-Z up by 0x20 to a-z and leaves every other character alone.
    return ShiftLetters(code, text, 0x41, 0x5A, 0x20);
}

// The current code is read on every call, so a change of code applies to the calls that follow it.
void StrCopy(void *destination, const void *source) {
    CodeStrCopy(CurrentCharCode(), destination, source);
}

void StrCopyS(void *destination, size_t destinationBytes, const void *source) {
    CodeStrCopyS(CurrentCharCode(), destination, destinationBytes, source);
}

void StrCatS(void *destination, size_t destinationBytes, const void *source) {
    CodeStrCatS(CurrentCharCode(), destination, destinationBytes, source);
}

int StrLen(const void *text) {
    return CodeStrLen(CurrentCharCode(), text);
}

int StrCmp(const void *first, const void *second) {
    return CodeStrCmp(CurrentCharCode(), first, second);
}

void WStrCopy(char16_t *destination, const char16_t *source) {
    CodeStrCopy(WideCharCode(), destination, source);
}

void WStrCopyS(char16_t *destination, size_t destinationBytes, const char16_t *source) {
    CodeStrCopyS(WideCharCode(), destination, destinationBytes, source);
}

void WStrNCopyS(char16_t *destination, size_t destinationBytes, const char16_t *source, size_t count) {
    CodeStrNCopyS(WideCharCode(), destination, destinationBytes, source, count);
}

void WStrCat(char16_t *destination, const char16_t *source) {
    CodeStrCat(WideCharCode(), destination, source);
}

void WStrCatS(char16_t *destination, size_t destinationBytes, const char16_t *source) {
    CodeStrCatS(WideCharCode(), destination, destinationBytes, source);
}

char16_t *WStrStr(const char16_t *text, const char16_t *key) {
    return static_cast<char16_t *>(CodeStrStr(WideCharCode(), text, key));
}

int WStrCmp(const char16_t *first, const char16_t *second) {
    return CodeStrCmp(WideCharCode(), first, second);
}

int WStrICmp(const char16_t *first, const char16_t *second) {
    return CodeStrICmp(WideCharCode(), first, second);
}

char16_t *WStrUpr(char16_t *text) {
    return static_cast<char16_t *>(CodeStrUpr(WideCharCode(), text));
}

char16_t *WStrChr(const char16_t *text, char16_t unit) {
    return static_cast<char16_t *>(CodeStrChr(WideCharCode(), text, unit));
}

void MemFill(void *destination, int byte, size_t size) {
    if (size > 0) {
        // A size of 0 skips the call, so a null pointer with size 0 never reaches the C library.
        std::memset(destination, byte, size);
    }
}

// Each value is written through memcpy, so the destination needs no 4-byte alignment; count is in
// values, not bytes.
void FillInt32(void *destination, int32_t value, size_t count) {
    uint8_t *p = static_cast<uint8_t *>(destination);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(p + i * sizeof value, &value, sizeof value);
    }
}

void MemCopy(void *destination, const void *source, size_t size) {
    if (size > 0) {
        // A size of 0 skips the call, so null pointers with size 0 never reach memcpy.
        std::memcpy(destination, source, size);
    }
}

void MemMove(void *destination, const void *source, size_t size) {
    if (size > 0) {
        std::memmove(destination, source, size);
    }
}

int MemCompare(const void *first, const void *second, size_t size) {
    if (size == 0) {
        return 0;
    }
    int result = std::memcmp(first, second, size);
    // memcmp may return any magnitude, so the result is clamped to -1, 0 or 1.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}
