/*
 * Converts characters and strings between the byte-table codes, raw bytes and the UTF-8, UTF-16
 * and UTF-32 forms. Each table code maps through a pair of 65536-entry arrays, filled on first use
 * by probing the system's MultiByteToWideChar for every code value. Per-code Decode and Encode
 * templates turn bytes into values and back. ConvertStringCharCode copies units when both codes
 * are the same, uses a compiled direct pair when one exists, and otherwise converts value by value
 * through ConvertCharCode. The current code, the wide code and a character-set index are globals
 * that are set lazily from the OEM code page.
 */
#include "rezov/base/char_code.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform/winapi_table.h"

// 0 means not chosen yet; CurrentCharCode then calls SetDefaultCharCodes.
CharCodeFormat CurrentCharCodeFormat = 0;
CharCodeFormat WideCharCodeFormat = 0;
// 0 means no code chosen yet. SetDefaultCharCodes returns early once this is nonzero, so a code
// set before it is kept.
int CharSetIndex = 0;

namespace {

// Unicode of a table code and back; an entry of 0 means no mapping.
struct CharCodeTable {
    // Set to 1 only after both arrays are filled. TableOf reads it with acquire, so a thread that
    // sees 1 also sees the filled arrays.
    std::atomic<int32_t> built{0};
    uint16_t toUtf16[65536];
    uint16_t fromUtf16[65536];
};

constexpr int kTableCount = 6;
// Static storage starts zeroed, so a table that is not built maps everything to 0 (no mapping).
// Each table holds 256 KiB of arrays.
CharCodeTable tables[kTableCount];
// One lock per table, so building one table never blocks the building of another.
std::mutex tableLocks[kTableCount];
// Only marks that InitCharCode has run; the tables are built lazily in either case.
std::atomic<bool> charCodeStarted{false};

// Codes with no table give -1, which TableOf turns into null and callers read as "not a table
// code".
constexpr int TableSlot(CharCodeFormat code) {
    switch (code) {
    case kCharCodeShiftJis:
        return 0;
    case kCharCodeGbk:
        return 1;
    case kCharCodeUhc:
        return 2;
    case kCharCodeBig5:
        return 3;
    case kCharCodeWin1252:
        return 4;
    case kCharCodeLatin9:
        return 5;
    default:
        return -1;
    }
}

constexpr bool IsUnicodeCode(CharCodeFormat code) {
    return code == kCharCodeUtf16LE || code == kCharCodeUtf16BE || code == kCharCodeUtf32LE ||
           code == kCharCodeUtf32BE || code == kCharCodeUtf8;
}

// Bytes per code unit; -1 for an unknown code, which the public functions turn into -1 or an empty
// result.
constexpr int UnitSize(CharCodeFormat code) {
    switch (code) {
    case kCharCodeShiftJis:
    case kCharCodeGbk:
    case kCharCodeUhc:
    case kCharCodeBig5:
    case kCharCodeWin1252:
    case kCharCodeLatin9:
    case kCharCodeRawBytes:
    case kCharCodeUtf8:
        return 1;
    case kCharCodeUtf16LE:
    case kCharCodeUtf16BE:
        return 2;
    case kCharCodeUtf32LE:
    case kCharCodeUtf32BE:
        return 4;
    default:
        return -1;
    }
}

constexpr bool IsSjisLead(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Byte length of a UTF-8 character from its first byte; -1 for a byte that cannot start one.
constexpr int Utf8Length(uint8_t byte) {
    // Continuation bytes 0x80 to 0xBF and the bytes 0xFE and 0xFF start no character and give -1.
    // The 5- and 6-byte lead forms are accepted.
    if (byte < 0x80) {
        return 1;
    }
    if ((byte & 0xE0) == 0xC0) {
        return 2;
    }
    if ((byte & 0xF0) == 0xE0) {
        return 3;
    }
    if ((byte & 0xF8) == 0xF0) {
        return 4;
    }
    if ((byte & 0xFC) == 0xF8) {
        return 5;
    }
    if ((byte & 0xFE) == 0xFC) {
        return 6;
    }
    return -1;
}

// Assembles the unit byte by byte, so the result does not depend on the host's byte order or on
// the pointer's alignment. Byte codes return the single byte.
template <CharCodeFormat Code> inline uint32_t LoadUnit(const uint8_t *p) {
    if constexpr (Code == kCharCodeUtf16LE) {
        return p[0] | p[1] << 8;
    } else if constexpr (Code == kCharCodeUtf16BE) {
        return p[0] << 8 | p[1];
    } else if constexpr (Code == kCharCodeUtf32LE) {
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    } else if constexpr (Code == kCharCodeUtf32BE) {
        return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    } else {
        return p[0];
    }
}

template <CharCodeFormat Code> inline void StoreUnit(uint8_t *p, uint32_t unit) {
    if constexpr (Code == kCharCodeUtf16LE) {
        p[0] = static_cast<uint8_t>(unit);
        p[1] = static_cast<uint8_t>(unit >> 8);
    } else if constexpr (Code == kCharCodeUtf16BE) {
        p[0] = static_cast<uint8_t>(unit >> 8);
        p[1] = static_cast<uint8_t>(unit);
    } else if constexpr (Code == kCharCodeUtf32LE) {
        p[0] = static_cast<uint8_t>(unit);
        p[1] = static_cast<uint8_t>(unit >> 8);
        p[2] = static_cast<uint8_t>(unit >> 16);
        p[3] = static_cast<uint8_t>(unit >> 24);
    } else if constexpr (Code == kCharCodeUtf32BE) {
        p[0] = static_cast<uint8_t>(unit >> 24);
        p[1] = static_cast<uint8_t>(unit >> 16);
        p[2] = static_cast<uint8_t>(unit >> 8);
        p[3] = static_cast<uint8_t>(unit);
    } else {
        p[0] = static_cast<uint8_t>(unit);
    }
}

enum class ReadStatus { kChar, kEnd, kFail };

struct DecodedChar {
    ReadStatus status;
    uint32_t value;
    int bytes;
};

// Decodes the character at p, reading at most `available` bytes (at least one
// unit). A character cut by a zero unit or by `available` fails, so no walk
// reads past the terminator or the given length.
template <CharCodeFormat Code> inline DecodedChar Decode(const uint8_t *p, size_t available) {
    constexpr int unit = UnitSize(Code);
    uint32_t first = LoadUnit<Code>(p);
    // A zero unit ends the string with status kEnd and its unit size as the length; a failure
    // instead reports 0 bytes.
    if (first == 0) {
        return {ReadStatus::kEnd, 0, unit};
    }
    if constexpr (Code == kCharCodeShiftJis || Code == kCharCodeGbk || Code == kCharCodeUhc || Code == kCharCodeBig5) {
        // Shift JIS tests the lead ranges; GBK, UHC and Big5 treat every byte of 0x80 or above as
        // a lead byte.
        bool lead = Code == kCharCodeShiftJis ? IsSjisLead(static_cast<uint8_t>(first)) : first >= 0x80;
        if (!lead) {
            return {ReadStatus::kChar, first, 1};
        }
        if (available < 2 || p[1] == 0) {
            return {ReadStatus::kFail, 0, 0};
        }
        // The value is the byte pair read big-endian; for example the bytes 0x82 0xA0 give 0x82A0,
        // the table's index and not a Unicode value.
        return {ReadStatus::kChar, first << 8 | p[1], 2};
    } else if constexpr (Code == kCharCodeUtf8) {
        int length = Utf8Length(static_cast<uint8_t>(first));
        if (length == 1) {
            return {ReadStatus::kChar, first, 1};
        }
        if (length < 0) {
            return {ReadStatus::kFail, 0, 0};
        }
        static constexpr uint8_t kMasks[7] = {0, 0, 0x1F, 0x0F, 0x07, 0x03, 0x01};
        // Example: E3 81 82 has length 3; 0xE3 & 0x0F gives 3, then (3 << 6 | 1) << 6 | 2 gives
        // 0x3042. Continuation bytes contribute only their low 6 bits.
        uint32_t value = first & kMasks[length];
        for (int i = 1; i < length; ++i) {
            if (static_cast<size_t>(i) >= available || p[i] == 0) {
                return {ReadStatus::kFail, 0, 0};
            }
            value = value << 6 | (p[i] & 0x3F);
        }
        return {ReadStatus::kChar, value, length};
    } else if constexpr (Code == kCharCodeUtf16LE || Code == kCharCodeUtf16BE) {
        // Only a high-surrogate unit starts a pair; every other unit, a lone low surrogate
        // included, is a character by itself.
        if (first < 0xD800 || first > 0xDBFF) {
            return {ReadStatus::kChar, first, 2};
        }
        if (available < 4) {
            return {ReadStatus::kFail, 0, 0};
        }
        uint32_t second = LoadUnit<Code>(p + 2);
        if (second == 0) {
            return {ReadStatus::kFail, 0, 0};
        }
        // Example: D83D DE00 gives ((0x3D << 10) | 0x200) + 0x10000 = 0x1F600, which uses 4 bytes.
        return {ReadStatus::kChar, (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000, 4};
    } else {
        return {ReadStatus::kChar, first, unit};
    }
}

// Selects the Decode instantiation at run time; an unknown code fails with 0 bytes.
DecodedChar DecodeAny(const uint8_t *p, size_t available, CharCodeFormat code) {
    switch (code) {
    case kCharCodeShiftJis:
        return Decode<kCharCodeShiftJis>(p, available);
    case kCharCodeGbk:
        return Decode<kCharCodeGbk>(p, available);
    case kCharCodeUhc:
        return Decode<kCharCodeUhc>(p, available);
    case kCharCodeBig5:
        return Decode<kCharCodeBig5>(p, available);
    case kCharCodeWin1252:
        return Decode<kCharCodeWin1252>(p, available);
    case kCharCodeLatin9:
        return Decode<kCharCodeLatin9>(p, available);
    case kCharCodeRawBytes:
        return Decode<kCharCodeRawBytes>(p, available);
    case kCharCodeUtf8:
        return Decode<kCharCodeUtf8>(p, available);
    case kCharCodeUtf16LE:
        return Decode<kCharCodeUtf16LE>(p, available);
    case kCharCodeUtf16BE:
        return Decode<kCharCodeUtf16BE>(p, available);
    case kCharCodeUtf32LE:
        return Decode<kCharCodeUtf32LE>(p, available);
    case kCharCodeUtf32BE:
        return Decode<kCharCodeUtf32BE>(p, available);
    default:
        return {ReadStatus::kFail, 0, 0};
    }
}

// Encodes one value into out (room for 6 bytes); returns its bytes, 0 when it cannot be encoded.
template <CharCodeFormat Code> inline int Encode(uint32_t value, uint8_t *out) {
    if constexpr (Code == kCharCodeShiftJis || Code == kCharCodeGbk || Code == kCharCodeUhc || Code == kCharCodeBig5) {
        // A value below 0x100 is written as one byte, anything up to 0xFFFF as two big-endian
        // bytes (the reverse of Decode), and a larger value cannot be encoded.
        if (value < 0x100) {
            out[0] = static_cast<uint8_t>(value);
            return 1;
        }
        if (value > 0xFFFF) {
            return 0;
        }
        out[0] = static_cast<uint8_t>(value >> 8);
        out[1] = static_cast<uint8_t>(value);
        return 2;
    } else if constexpr (Code == kCharCodeWin1252 || Code == kCharCodeLatin9 || Code == kCharCodeRawBytes) {
        // Keeps only the low byte; the callers map or range-check the value first.
        out[0] = static_cast<uint8_t>(value);
        return 1;
    } else if constexpr (Code == kCharCodeUtf8) {
        if (value < 0x80) {
            out[0] = static_cast<uint8_t>(value);
            return 1;
        }
        if (value > 0x7FFFFFFF) {
            return 0;
        }
        // Example: 0x3042 needs 3 bytes; the loop writes 0x82 and then 0x81 from the low 6-bit
        // groups, leaving 3, so the lead byte is 0xE3.
        int length = value < 0x800 ? 2 : value < 0x10000 ? 3 : value <= 0x1FFFFF ? 4 : value <= 0x3FFFFFF ? 5 : 6;
        static constexpr uint8_t kLeads[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        for (int i = length - 1; i > 0; --i) {
            out[i] = static_cast<uint8_t>(0x80 | (value & 0x3F));
            value >>= 6;
        }
        out[0] = static_cast<uint8_t>(kLeads[length] | value);
        return length;
    } else if constexpr (Code == kCharCodeUtf16LE || Code == kCharCodeUtf16BE) {
        if (value > 0x10FFFF) {
            return 0;
        }
        if (value < 0x10000) {
            StoreUnit<Code>(out, value);
            return 2;
        }
        // Example: 0x1F600 - 0x10000 = 0xF600; its top 10 bits 0x3D give D83D and its low 10 bits
        // 0x200 give DE00.
        StoreUnit<Code>(out, 0xD800 | ((value - 0x10000) >> 10));
        StoreUnit<Code>(out + 2, 0xDC00 | (value & 0x3FF));
        return 4;
    } else if constexpr (Code == kCharCodeUtf32LE || Code == kCharCodeUtf32BE) {
        StoreUnit<Code>(out, value);
        return 4;
    } else {
        return 0;
    }
}

// The out buffer needs up to 6 bytes; the callers pass 8.
int EncodeAny(uint32_t value, CharCodeFormat code, uint8_t *out) {
    switch (code) {
    case kCharCodeShiftJis:
        return Encode<kCharCodeShiftJis>(value, out);
    case kCharCodeGbk:
        return Encode<kCharCodeGbk>(value, out);
    case kCharCodeUhc:
        return Encode<kCharCodeUhc>(value, out);
    case kCharCodeBig5:
        return Encode<kCharCodeBig5>(value, out);
    case kCharCodeWin1252:
        return Encode<kCharCodeWin1252>(value, out);
    case kCharCodeLatin9:
        return Encode<kCharCodeLatin9>(value, out);
    case kCharCodeRawBytes:
        return Encode<kCharCodeRawBytes>(value, out);
    case kCharCodeUtf8:
        return Encode<kCharCodeUtf8>(value, out);
    case kCharCodeUtf16LE:
        return Encode<kCharCodeUtf16LE>(value, out);
    case kCharCodeUtf16BE:
        return Encode<kCharCodeUtf16BE>(value, out);
    case kCharCodeUtf32LE:
        return Encode<kCharCodeUtf32LE>(value, out);
    case kCharCodeUtf32BE:
        return Encode<kCharCodeUtf32BE>(value, out);
    default:
        return 0;
    }
}

// Probes the system conversion for every value of a table code; see the
// header of BuildCharCodeTable.
void FillTable(CharCodeTable &table, CharCodeFormat code) {
    EnsureWinApiTable();
    char16_t out[8];
    // When several code values convert to the same UTF-16 unit, the probe that comes later
    // overwrites fromUtf16, so the highest such value wins.
    auto record = [&](uint32_t value) {
        table.toUtf16[value] = out[0];
        table.fromUtf16[out[0]] = static_cast<uint16_t>(value);
    };
    // Both single-byte codes probe every byte with the Win1252 code; a call that returns 0 leaves
    // the entry 0.
    if (code == kCharCodeWin1252 || code == kCharCodeLatin9) {
        for (uint32_t value = 0; value < 256; ++value) {
            char probe[2] = {static_cast<char>(value), 0};
            if (WinApi.MultiByteToWideChar(kCharCodeWin1252, kMbErrInvalidChars, probe, -1, out, 8) != 0) {
                record(value);
            }
        }
        // Latin9 then overwrites eight positions in both directions with the fixed pairs.
        if (code == kCharCodeLatin9) {
            static constexpr uint16_t kLatin9[8][2] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                                       {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
            for (const auto &pair : kLatin9) {
                table.toUtf16[pair[0]] = pair[1];
                table.fromUtf16[pair[1]] = pair[0];
            }
        }
        return;
    }
    // Values below 256 are probed as a single byte; higher values are probed as a lead byte (the
    // high byte) followed by a trail byte.
    for (uint32_t value = 0; value < 65536; ++value) {
        char probe[3] = {static_cast<char>(value), 0, 0};
        if (value >= 256) {
            uint8_t lead = static_cast<uint8_t>(value >> 8);
            uint8_t trail = static_cast<uint8_t>(value);
            // Shift JIS skips values whose high byte is not a lead byte; the other codes skip a
            // zero trail byte, which would end the probe string early.
            if (code == kCharCodeShiftJis ? !IsSjisLead(lead) : trail == 0) {
                continue;
            }
            probe[0] = static_cast<char>(lead);
            probe[1] = static_cast<char>(trail);
        }
        int result = WinApi.MultiByteToWideChar(static_cast<uint32_t>(code), kMbErrInvalidChars, probe, -1, out, 8);
        // With a length of -1 the count includes the terminator, so 2 means exactly one UTF-16
        // unit. Shift JIS takes any nonzero count and records only the first unit.
        if (code == kCharCodeShiftJis ? result != 0 : result == 2) {
            record(value);
        }
    }
}

// The table of a table code, built on first use; null for other codes.
const CharCodeTable *TableOf(CharCodeFormat code) {
    int slot = TableSlot(code);
    if (slot < 0) {
        return nullptr;
    }
    CharCodeTable &table = tables[slot];
    // Double-checked build: the fast path needs no lock once built is 1; the second check under
    // the lock keeps two threads from filling the same table.
    if (table.built.load(std::memory_order_acquire) == 0) {
        std::lock_guard<std::mutex> lock(tableLocks[slot]);
        if (table.built.load(std::memory_order_relaxed) == 0) {
            FillTable(table, code);
            table.built.store(1, std::memory_order_release);
        }
    }
    return &table;
}

// ---- String conversion ----

// Value mapping of the direct pairs; 0 drops the character.
template <CharCodeFormat From, CharCodeFormat To> inline uint32_t MapDirect(uint32_t value, const CharCodeTable *sjis) {
    if constexpr (From == kCharCodeShiftJis) {
        // A pair without a mapping is dropped, never written as a zero unit.
        uint32_t unit = sjis->toUtf16[value];
        if constexpr (To == kCharCodeRawBytes) {
            return unit <= 0xFF ? unit : 0;
        } else {
            return unit;
        }
    } else if constexpr (To == kCharCodeShiftJis) {
        // A value above 0xFFFF has no entry and is dropped; an unmapped value reads 0 and is
        // dropped as well.
        return value > 0xFFFF ? 0 : sjis->fromUtf16[value];
    } else if constexpr (To == kCharCodeRawBytes) {
        return value <= 0xFF ? value : 0;
    } else {
        return value;
    }
}

// A direct pair: a character that does not fit is left out and the walk goes
// on, so a later, shorter one may still be written. Null destination: no room limit.
template <CharCodeFormat From, CharCodeFormat To>
size_t ConvertDirect(const uint8_t *source, size_t sourceBytes, uint8_t *destination, size_t destinationBytes) {
    constexpr size_t fromUnit = UnitSize(From);
    constexpr size_t toUnit = UnitSize(To);
    const CharCodeTable *sjis =
        From == kCharCodeShiftJis || To == kCharCodeShiftJis ? TableOf(kCharCodeShiftJis) : nullptr;
    // Reserves one terminator unit; the caller checks first that destinationBytes holds at least
    // that much.
    const size_t room = destination != nullptr ? destinationBytes - toUnit : SIZE_MAX;
    size_t offset = 0;
    size_t written = 0;
    // Stops at the terminator, at the end of sourceBytes, or at a character that fails to decode.
    // With sourceBytes SIZE_MAX, only the terminator stops it.
    while (sourceBytes - offset >= fromUnit) {
        DecodedChar c = Decode<From>(source + offset, sourceBytes - offset);
        if (c.status != ReadStatus::kChar || c.value == 0) {
            break;
        }
        offset += static_cast<size_t>(c.bytes);
        uint32_t value = MapDirect<From, To>(c.value, sjis);
        if (value == 0) {
            continue;
        }
        uint8_t encoded[8];
        size_t length = static_cast<size_t>(Encode<To>(value, encoded));
        // Example: UTF-8 "A" followed by 0x3042, converted into 4 bytes of UTF-16LE: room is 2,
        // 'A' takes it, 0x3042 is skipped, and the result is 2 + 2 = 4.
        if (length == 0 || length > room - written) {
            continue;
        }
        if (destination != nullptr) {
            std::memcpy(destination + written, encoded, length);
        }
        written += length;
    }
    if (destination != nullptr) {
        std::memset(destination + written, 0, toUnit);
    }
    // The byte count includes the terminator, also when only measuring.
    return written + toUnit;
}

using DirectConverter = size_t (*)(const uint8_t *, size_t, uint8_t *, size_t);

// Same-code pairs give null so that they never take this path; ConvertStringCharCode copies them
// instead.
template <CharCodeFormat From, CharCodeFormat To> constexpr DirectConverter DirectFor() {
    if constexpr (From == To) {
        return nullptr;
    } else {
        return &ConvertDirect<From, To>;
    }
}

template <CharCodeFormat From> DirectConverter DirectTo(CharCodeFormat to) {
    switch (to) {
    case kCharCodeShiftJis:
        return DirectFor<From, kCharCodeShiftJis>();
    case kCharCodeUtf16LE:
        return DirectFor<From, kCharCodeUtf16LE>();
    case kCharCodeUtf16BE:
        return DirectFor<From, kCharCodeUtf16BE>();
    case kCharCodeUtf32LE:
        return DirectFor<From, kCharCodeUtf32LE>();
    case kCharCodeUtf32BE:
        return DirectFor<From, kCharCodeUtf32BE>();
    case kCharCodeUtf8:
        return DirectFor<From, kCharCodeUtf8>();
    case kCharCodeRawBytes:
        return DirectFor<From, kCharCodeRawBytes>();
    default:
        return nullptr;
    }
}

// Direct pairs exist only from Shift JIS or a UTF code to Shift JIS, a UTF code or raw bytes; null
// for every other pair, such as GBK to UTF-8 or UTF-8 to Big5, which sends it to ConvertGeneral.
DirectConverter DirectConverterFor(CharCodeFormat from, CharCodeFormat to) {
    switch (from) {
    case kCharCodeShiftJis:
        return DirectTo<kCharCodeShiftJis>(to);
    case kCharCodeUtf16LE:
        return DirectTo<kCharCodeUtf16LE>(to);
    case kCharCodeUtf16BE:
        return DirectTo<kCharCodeUtf16BE>(to);
    case kCharCodeUtf32LE:
        return DirectTo<kCharCodeUtf32LE>(to);
    case kCharCodeUtf32BE:
        return DirectTo<kCharCodeUtf32BE>(to);
    case kCharCodeUtf8:
        return DirectTo<kCharCodeUtf8>(to);
    default:
        return nullptr;
    }
}

// Every other pair: value by value through ConvertCharCode, stopping at the
// first character that does not fit. The room counts also when only measuring.
size_t ConvertGeneral(const uint8_t *source, size_t sourceBytes, CharCodeFormat from, uint8_t *destination,
                      size_t destinationBytes, CharCodeFormat to) {
    const int fromUnitSigned = UnitSize(from);
    const size_t toUnit = static_cast<size_t>(UnitSize(to));
    size_t offset = 0;
    size_t written = 0;
    if (fromUnitSigned > 0) {
        const size_t fromUnit = static_cast<size_t>(fromUnitSigned);
        // Runs only while more than one terminator's worth of room is left, so the terminator
        // always fits; measuring with a null destination still needs a real destinationBytes.
        while (sourceBytes - offset >= fromUnit && destinationBytes - written > toUnit) {
            DecodedChar c = DecodeAny(source + offset, sourceBytes - offset, from);
            if (c.status != ReadStatus::kChar || c.value == 0) {
                break;
            }
            offset += static_cast<size_t>(c.bytes);
            uint32_t value = ConvertCharCode(c.value, from, to);
            // ConvertCharCode gives 0 for a character without a mapping; it is dropped and the
            // walk goes on.
            if (value == 0) {
                continue;
            }
            uint8_t encoded[8];
            size_t length = static_cast<size_t>(EncodeAny(value, to, encoded));
            if (length == 0 || length > destinationBytes - written - toUnit) {
                // Unlike the direct pairs, the first character that is too long ends the string,
                // so a shorter one after it is never written.
                break;
            }
            if (destination != nullptr) {
                std::memcpy(destination + written, encoded, length);
            }
            written += length;
        }
    }
    if (destination != nullptr) {
        std::memset(destination + written, 0, toUnit);
    }
    return written + toUnit;
}

// Same code on both sides: units copied as they are.
int CopyUnits(const uint8_t *source, int sourceUnits, uint8_t *destination, size_t destinationBytes, int unit) {
    const size_t unitBytes = static_cast<size_t>(unit);
    if (destination != nullptr && destinationBytes < unitBytes) {
        return 0;
    }
    // A negative sourceUnits means up to the terminator; with a destination, one unit is kept back
    // for the terminator.
    size_t limit = sourceUnits < 0 ? SIZE_MAX : static_cast<size_t>(sourceUnits);
    if (destination != nullptr) {
        // Example: UTF-16 "ab" into 4 bytes: limit is 4 / 2 - 1 = 1, so only 'a' and the
        // terminator are written and 4 is returned.
        limit = std::min(limit, destinationBytes / unitBytes - 1);
    }
    static constexpr uint8_t kZero[4] = {};
    size_t count = 0;
    // A null source counts as an empty string.
    while (count < limit && source != nullptr && std::memcmp(source + count * unitBytes, kZero, unitBytes) != 0) {
        ++count;
    }
    if (destination != nullptr) {
        if (count > 0) {
            // memmove allows the source and destination to overlap.
            std::memmove(destination, source, count * unitBytes);
        }
        std::memset(destination + count * unitBytes, 0, unitBytes);
    }
    // Bytes including the terminator, capped at INT_MAX.
    return static_cast<int>(std::min<size_t>((count + 1) * unitBytes, INT_MAX));
}

} // namespace

// Sets the current code and its character-set index and gives the wide code UTF-16LE if none was
// set; returns 0 for every code.
int SetCharCodeFormat(CharCodeFormat code) {
    CurrentCharCodeFormat = code;
    switch (code) {
    case kCharCodeShiftJis:
        CharSetIndex = 1;
        break;
    case kCharCodeUhc:
        CharSetIndex = 2;
        break;
    case kCharCodeBig5:
        CharSetIndex = 3;
        break;
    case kCharCodeGbk:
        CharSetIndex = 4;
        break;
    case kCharCodeWin1252:
        CharSetIndex = 5;
        break;
    case kCharCodeLatin9:
        CharSetIndex = 6;
        break;
    case kCharCodeUtf8:
        CharSetIndex = 7;
        break;
    // UTF-16, UTF-32 and raw bytes keep the index they already had, or 1 when none was set.
    default:
        if (CharSetIndex == 0) {
            CharSetIndex = 1;
        }
        break;
    }
    if (WideCharCodeFormat == 0) {
        WideCharCodeFormat = kCharCodeUtf16LE;
    }
    return 0;
}

int SelectUtf8CharCode() {
    SetCharCodeFormat(kCharCodeUtf8);
    return 0;
}

// Returns at once with the existing index when a code was chosen already, so a code picked
// earlier, for example by SelectUtf8CharCode, is kept; otherwise it also resets the wide code to
// UTF-16LE.
int SetDefaultCharCodes() {
    if (CharSetIndex != 0) {
        return CharSetIndex;
    }
    EnsureWinApiTable();
    WideCharCodeFormat = kCharCodeUtf16LE;
    // Any code page not listed here falls back to Shift JIS.
    switch (WinApi.GetOEMCP()) {
    case 949:
        SetCharCodeFormat(kCharCodeUhc);
        break;
    case 936:
        SetCharCodeFormat(kCharCodeGbk);
        break;
    case 950:
        SetCharCodeFormat(kCharCodeBig5);
        break;
    case 1252:
        SetCharCodeFormat(kCharCodeWin1252);
        break;
    case 32764:
        SetCharCodeFormat(kCharCodeLatin9);
        break;
    default:
        SetCharCodeFormat(kCharCodeShiftJis);
        break;
    }
    return CharSetIndex;
}

int GetCharSetIndex() {
    return CharSetIndex;
}

int InitCharCode() {
    charCodeStarted.store(true, std::memory_order_release);
    return 0;
}

// Builds the table at once; -1 for a code that has no table.
int BuildCharCodeTable(CharCodeFormat code) {
    return TableOf(code) != nullptr ? 0 : -1;
}

int GetCharCodeUnitSize(CharCodeFormat code) {
    return UnitSize(code);
}

// The byte length of the character at text, judged from its first unit; -1 for a null text or an
// unknown code, and also for a UTF-8 byte that cannot start a character.
int GetCharBytesCore(const void *text, CharCodeFormat code) {
    const int unit = UnitSize(code);
    if (text == nullptr || unit < 0) {
        return -1;
    }
    const uint8_t *p = static_cast<const uint8_t *>(text);
    int length = 0;
    switch (code) {
    case kCharCodeShiftJis:
        length = IsSjisLead(p[0]) ? 2 : 1;
        break;
    case kCharCodeGbk:
    case kCharCodeUhc:
    case kCharCodeBig5:
        length = p[0] >= 0x80 ? 2 : 1;
        break;
    case kCharCodeUtf8:
        length = Utf8Length(p[0]);
        break;
    case kCharCodeUtf16LE:
    case kCharCodeUtf16BE: {
        uint32_t first = code == kCharCodeUtf16LE ? LoadUnit<kCharCodeUtf16LE>(p) : LoadUnit<kCharCodeUtf16BE>(p);
        length = first >= 0xD800 && first <= 0xDBFF ? 4 : 2;
        break;
    }
    default:
        length = unit;
        break;
    }
    // Example: a Shift JIS lead byte followed by 0 gives 1, and a UTF-16 high surrogate followed
    // by 0000 gives 2, so a walk stops before the terminator.
    if (length <= unit) {
        return length;
    }
    // A character cut by the terminator ends where the terminator starts.
    static constexpr uint8_t kZero[4] = {};
    for (int offset = unit; offset < length; offset += unit) {
        if (std::memcmp(p + offset, kZero, static_cast<size_t>(unit)) == 0) {
            return offset;
        }
    }
    return length;
}

int GetCharBytes(CharCodeFormat code, const void *text) {
    return GetCharBytesCore(text, code);
}

// A null text or an unknown code gives 0 with *bytes set to 0.
uint32_t ReadCharCodeCore(const void *text, CharCodeFormat code, int *bytes, int *units) {
    int unused = 0;
    if (bytes == nullptr) {
        bytes = &unused;
    }
    const int unit = UnitSize(code);
    if (text == nullptr || unit < 0) {
        *bytes = 0;
        return 0;
    }
    // Not bounded by a length, so the text must end with a terminator.
    DecodedChar c = DecodeAny(static_cast<const uint8_t *>(text), SIZE_MAX, code);
    *bytes = c.bytes;
    if (c.status != ReadStatus::kChar) {
        return 0;
    }
    // Adds to *units and does not reset it; a UTF-16 surrogate pair adds 2.
    if (units != nullptr) {
        *units += c.bytes / unit;
    }
    return c.value;
}

uint32_t ReadCharCode(const void *text, CharCodeFormat code, int *bytes) {
    return ReadCharCodeCore(text, code, bytes, nullptr);
}

// A null buffer only measures; 0 when the value cannot be encoded or its length is over limit.
int WriteCharCode(uint32_t value, CharCodeFormat code, void *buffer, int limit) {
    uint8_t encoded[8];
    int length = EncodeAny(value, code, encoded);
    if (length == 0 || length > limit) {
        return 0;
    }
    if (buffer != nullptr) {
        std::memcpy(buffer, encoded, static_cast<size_t>(length));
    }
    return length;
}

int WriteCharCodeUnlimited(uint32_t value, CharCodeFormat code, void *buffer) {
    return WriteCharCode(value, code, buffer, INT_MAX);
}

// Returns a value, not encoded bytes: a table value or a Unicode value. Between two table codes it
// passes through a UTF-16 unit; 0 means no mapping, and the string converters drop such a
// character.
uint32_t ConvertCharCode(uint32_t value, CharCodeFormat from, CharCodeFormat to) {
    if (from == to || from == kCharCodeRawBytes) {
        return value;
    }
    const CharCodeTable *fromTable = TableOf(from);
    const CharCodeTable *toTable = TableOf(to);
    uint32_t unicode = 0;
    if (fromTable != nullptr) {
        // Raw bytes take the table value itself when it fits in a byte, with no lookup.
        if (to == kCharCodeRawBytes) {
            return value <= 0xFF ? value : 0;
        }
        if (value > 0xFFFF) {
            return 0;
        }
        unicode = fromTable->toUtf16[value];
    } else if (IsUnicodeCode(from)) {
        if (to == kCharCodeRawBytes) {
            return value <= 0xFF ? value : 0;
        }
        unicode = value;
    } else {
        return 0;
    }
    if (IsUnicodeCode(to)) {
        return unicode;
    }
    // Unicode values above 0xFFFF have no table entry and give 0.
    if (toTable != nullptr) {
        return unicode > 0xFFFF ? 0 : toTable->fromUtf16[unicode];
    }
    return 0;
}

// Returns the bytes written, or needed with a null destination, including the terminator; 0 when a
// destination cannot hold one terminator; -1 for an unknown code.
int ConvertStringCharCode(const void *source, int sourceUnits, CharCodeFormat sourceCode, void *destination,
                          size_t destinationBytes, CharCodeFormat destinationCode) {
    if (!charCodeStarted.load(std::memory_order_acquire)) {
        InitCharCode();
    }
    // Builds both tables before any conversion, so the converters below only read them; codes
    // without a table skip this.
    TableOf(sourceCode);
    TableOf(destinationCode);
    const uint8_t *from = static_cast<const uint8_t *>(source);
    uint8_t *to = static_cast<uint8_t *>(destination);
    const int sourceUnit = UnitSize(sourceCode);
    if (sourceCode == destinationCode) {
        return sourceUnit < 0 ? -1 : CopyUnits(from, sourceUnits, to, destinationBytes, sourceUnit);
    }
    const int destinationUnit = UnitSize(destinationCode);
    if (destinationUnit < 0) {
        return -1;
    }
    size_t sourceBytes = SIZE_MAX;
    // A null source or 0 units converts as an empty string, giving only the terminator; negative
    // units read to the terminator.
    if (from == nullptr || sourceUnits == 0) {
        sourceBytes = 0;
    } else if (sourceUnits > 0 && sourceUnit > 0) {
        sourceBytes = static_cast<size_t>(sourceUnits) * static_cast<size_t>(sourceUnit);
    }
    size_t result = 0;
    if (DirectConverter direct = DirectConverterFor(sourceCode, destinationCode)) {
        if (to != nullptr && destinationBytes < static_cast<size_t>(destinationUnit)) {
            return 0;
        }
        result = direct(from, sourceBytes, to, destinationBytes);
    } else {
        // Unlike the direct check above, this one also applies when measuring, because
        // ConvertGeneral bounds its walk by destinationBytes.
        if (destinationBytes < static_cast<size_t>(destinationUnit)) {
            return 0;
        }
        result = ConvertGeneral(from, sourceBytes, sourceCode, to, destinationBytes, destinationCode);
    }
    return static_cast<int>(std::min<size_t>(result, INT_MAX));
}

// Table codes give their own byte values (0x82A0 and the like), not Unicode. A null out only
// measures; the result is 4 x (count + 1), so "ab" gives 12.
int DecodeStringToUtf32(const void *text, CharCodeFormat code, uint32_t *out) {
    size_t count = 0;
    if (text != nullptr && UnitSize(code) > 0) {
        const uint8_t *p = static_cast<const uint8_t *>(text);
        for (;;) {
            DecodedChar c = DecodeAny(p, SIZE_MAX, code);
            if (c.status != ReadStatus::kChar || c.value == 0) {
                break;
            }
            if (out != nullptr) {
                out[count] = c.value;
            }
            ++count;
            p += c.bytes;
        }
    }
    if (out != nullptr) {
        out[count] = 0;
    }
    return static_cast<int>(std::min<size_t>(4 * (count + 1), INT_MAX));
}

// The first call sets defaults from the OEM code page when no code was chosen.
CharCodeFormat CurrentCharCode() {
    if (CurrentCharCodeFormat == 0) {
        SetDefaultCharCodes();
    }
    return CurrentCharCodeFormat;
}

CharCodeFormat WideCharCode() {
    if (WideCharCodeFormat == 0) {
        SetDefaultCharCodes();
    }
    return WideCharCodeFormat;
}
