// Save-data cursor: little-endian writes and bounded reads.
#include "game/data/save_cursor.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "game/data/text_encoding.h"

// Null until the compiled-text area installs it. While it is null, ReadTextBytes leaves texts
// unchanged.
std::string (*UpgradeLegacyTextCodesHook)(const std::string &text) = nullptr;

namespace {

size_t CutLength(const std::string &text, size_t maximum) {
    if (text.size() <= maximum) {
        return text.size();
    }
    // Example: "a" followed by a three-byte character, cut at 2. text[2] is a continuation byte,
    // so end steps back to 1, where the lead byte stands, and the cut keeps just "a".
    size_t end = maximum;
    // Step back over continuation bytes so that the cut falls before a lead byte.
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end;
}

} // namespace

std::string CutOnUtf8Boundary(const std::string &text, size_t maximum) {
    return text.substr(0, CutLength(text, maximum));
}

// The length leaves room for the zero: 32766 bytes plus one gives a count of 32767, the largest
// value an int16 holds.
size_t Text16Length(const std::string &text) {
    return CutLength(text, kMaximumText16Bytes);
}

void SaveCursor::Grow(size_t count) {
    // Geometric growth: an append copies what is there at most once on average.
    buffer.reserve(std::max(buffer.size() + count, buffer.capacity() * 2));
}

void SaveCursor::WriteBytes(const void *bytes, size_t count) {
    if (!measureOnly && count != 0) {
        const uint8_t *from = static_cast<const uint8_t *>(bytes);
        if (position == buffer.size()) {
            // The usual case, appending: copied once into the room made.
            if (buffer.capacity() - position < count) {
                Grow(count);
            }
            buffer.insert(buffer.end(), from, from + count);
        } else {
            // When overwriting inside the buffer, it grows only when the write runs past its end,
            // and resize zero-fills any gap.
            if (buffer.size() < position + count) {
                buffer.resize(position + count);
            }
            std::memcpy(buffer.data() + position, from, count);
        }
    }
    position += count;
}

void SaveCursor::WriteInt16(int16_t value) {
    const uint16_t u = static_cast<uint16_t>(value);
    const uint8_t bytes[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
    WriteBytes(bytes, 2);
}

void SaveCursor::WriteInt32Bytes(int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                              static_cast<uint8_t>(u >> 24)};
    WriteBytes(bytes, 4);
}

void SaveCursor::WriteInt32Array(const int32_t *values, size_t count) {
    // On a little-endian host the array's memory already has the stored layout, so it is copied
    // whole.
    if constexpr (std::endian::native == std::endian::little) {
        WriteBytes(values, count * 4);
    } else {
        for (size_t i = 0; i < count; ++i) {
            WriteInt32(values[i]);
        }
    }
}

void SaveCursor::WriteFloat(float value) {
    // The float's bit pattern is stored as an int32, and memcpy avoids an aliasing cast.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    WriteInt32(static_cast<int32_t>(bits));
}

uint8_t *SaveCursor::Extend(size_t count) {
    const size_t at = position;
    // The position moves first, so a measuring pass counts the room even though nothing is stored.
    position += count;
    if (measureOnly) {
        // The scratch room only grows and is reused by every Extend call while measuring, so its
        // contents mean nothing.
        if (scratch_.size() < count) {
            scratch_.resize(count);
        }
        return scratch_.data();
    }
    if (at == buffer.size() && buffer.capacity() - at < count) {
        Grow(count);
    }
    if (buffer.size() < at + count) {
        buffer.resize(at + count);
    }
    return buffer.data() + at;
}

void SaveCursor::WriteText(const std::string &text, size_t length, size_t countBytes) {
    // The count (length + 1), the bytes and the zero, in one piece.
    uint8_t *at = Extend(countBytes + length + 1);
    // Example: WriteText16 of "abc" stores 04 00 'a' 'b' 'c' 00, six bytes in all, because the
    // count includes the zero.
    const uint32_t count = static_cast<uint32_t>(length + 1);
    for (size_t i = 0; i < countBytes; ++i) {
        at[i] = static_cast<uint8_t>(count >> (8 * i));
    }
    if (length != 0) {
        std::memcpy(at + countBytes, text.data(), length);
    }
    at[countBytes + length] = 0;
}

void SaveCursor::WriteText16(const std::string &text) {
    WriteText(text, Text16Length(text), 2);
}

void SaveCursor::WriteText32(const std::string &text) {
    WriteText(text, text.size(), 4);
}

bool SaveCursor::ReadBytes(void *out, size_t count) {
    // On a short read the output is zeroed and the position is set to the end, so every later read
    // also fails and yields zeros.
    if (count > Remaining()) {
        overflow = true;
        position = buffer.size();
        std::memset(out, 0, count);
        return false;
    }
    if (count != 0) {
        std::memcpy(out, buffer.data() + position, count);
    }
    position += count;
    return true;
}

uint32_t SaveCursor::ReadShort(size_t count) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    // This is called only when the bytes do not fit, so ReadBytes fails here and the result is
    // zero.
    ReadBytes(bytes, count);
    return 0;
}

bool SaveCursor::ReadInt32Array(int32_t *values, size_t count) {
    // Dividing the remaining bytes by 4 checks the count without computing count * 4, which could
    // overflow.
    if (count > Remaining() / 4) {
        overflow = true;
        position = buffer.size();
        std::fill(values, values + count, 0);
        return false;
    }
    if constexpr (std::endian::native == std::endian::little) {
        if (count != 0) {
            std::memcpy(values, buffer.data() + position, count * 4);
        }
        position += count * 4;
    } else {
        for (size_t i = 0; i < count; ++i) {
            values[i] = ReadInt32();
        }
    }
    return true;
}

float SaveCursor::ReadFloat() {
    const uint32_t bits = static_cast<uint32_t>(ReadInt32());
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

void SaveCursor::Skip(size_t count) {
    // Skipping past the end behaves as a failed read: the overflow flag is set and the position
    // moves to the end.
    if (count > Remaining()) {
        overflow = true;
        position = buffer.size();
        return;
    }
    position += count;
}

std::string SaveCursor::ReadTextBytes(int64_t count, bool upgradeCodes) {
    // The count includes the terminating zero. A negative or oversized count sets the overflow
    // flag and moves the position to the end.
    if (!CountFits(count, 1)) {
        position = buffer.size();
        return std::string();
    }
    const char *start = reinterpret_cast<const char *>(buffer.data() + position);
    // The text stops at the first zero within the record. Without one, all `count` bytes are kept.
    const size_t length = strnlen(start, static_cast<size_t>(count));
    std::string text(start, length);
    // The position always moves past the whole record, whatever the text's length.
    position += static_cast<size_t>(count);
    if (!utf8) {
        text = CodePageTextToUtf8(text.c_str(), GameCharsetLocaleName());
    }
    // Texts are rewritten only for data older than format 125, and only while the hook is
    // installed.
    if (upgradeCodes && version < 125 && UpgradeLegacyTextCodesHook != nullptr) {
        text = UpgradeLegacyTextCodesHook(text);
    }
    return text;
}

std::string SaveCursor::ReadText16(bool upgradeCodes) {
    // The 16-bit count is signed, so a stored count above 32767 reads as negative and fails.
    const int16_t count = ReadInt16();
    return overflow ? std::string() : ReadTextBytes(count, upgradeCodes);
}

std::string SaveCursor::ReadText32(bool upgradeCodes) {
    const int32_t count = ReadInt32();
    return overflow ? std::string() : ReadTextBytes(count, upgradeCodes);
}

void SaveCursor::SkipText16() {
    const int16_t count = ReadInt16();
    if (!overflow) {
        SkipTextBytes(count);
    }
}

void SaveCursor::SkipText32() {
    const int32_t count = ReadInt32();
    if (!overflow) {
        SkipTextBytes(count);
    }
}

void SaveCursor::SkipTextBytes(int64_t count) {
    if (!CountFits(count, 1)) {
        position = buffer.size();
        return;
    }
    position += static_cast<size_t>(count);
}

std::string SaveCursor::ReadVersionedText(bool upgradeCodes) {
    // Example: version 110 reads a 16-bit count, while version 111 and later read a 32-bit count.
    return version < 111 ? ReadText16(upgradeCodes) : ReadText32(upgradeCodes);
}
