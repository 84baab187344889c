// The cursor over save data: one position over a buffer that save blocks are
// written to and read from. Writing appends at the position (in measure-only
// mode only the position moves, so a first pass can size the body). Reading
// never leaves the buffer: a read past the end sets the overflow flag and
// yields zeros, and a count is checked against the bytes left before anything
// is sized by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The save format version this player writes.
constexpr int32_t kSaveFormatVersion = 144;
// Texts with a 16-bit length hold at most this many bytes before their zero.
constexpr size_t kMaximumText16Bytes = 32766;

struct SaveCursor {
    std::vector<uint8_t> buffer;
    size_t position = 0;
    bool measureOnly = false;
    bool utf8 = true;      // texts are UTF-8; otherwise in the game charset's code page
    bool overflow = false; // a read went past the end, or a count could not fit
    int32_t version = kSaveFormatVersion;

    size_t Remaining() const { return position < buffer.size() ? buffer.size() - position : 0; }
    // True when `count` elements of `elementBytes` each can still be read; a
    // negative count or one that cannot fit sets the overflow flag.
    bool CountFits(int64_t count, size_t elementBytes) {
        if (count < 0 || (elementBytes != 0 && static_cast<uint64_t>(count) > Remaining() / elementBytes)) {
            overflow = true;
            return false;
        }
        return true;
    }

    void WriteBytes(const void *bytes, size_t count);
    void WriteByte(uint8_t value) {
        if (Appending(1)) {
            buffer.push_back(value);
            position += 1;
        } else {
            WriteBytes(&value, 1);
        }
    }
    void WriteInt16(int16_t value);
    // Single values are appended in place: a save writes tens of thousands.
    void WriteInt32(int32_t value) {
        if (Appending(4)) {
            const uint32_t u = static_cast<uint32_t>(value);
            buffer.push_back(static_cast<uint8_t>(u));
            buffer.push_back(static_cast<uint8_t>(u >> 8));
            buffer.push_back(static_cast<uint8_t>(u >> 16));
            buffer.push_back(static_cast<uint8_t>(u >> 24));
            position += 4;
        } else {
            WriteInt32Bytes(value);
        }
    }
    // `count` values as little-endian int32s, written in one piece.
    void WriteInt32Array(const int32_t *values, size_t count);
    void WriteFloat(float value);
    // A count of the byte length + 1 (16 or 32 bits), the bytes and a zero. A
    // 16-bit text is first cut to kMaximumText16Bytes on a UTF-8 boundary.
    void WriteText16(const std::string &text);
    void WriteText32(const std::string &text);
    // Room for exactly `count` bytes at the position, which the caller fills
    // whole (see SaveRecordWriter); the position moves past it. In
    // measure-only mode the room is scratch and nothing is stored.
    uint8_t *Extend(size_t count);

    bool ReadBytes(void *out, size_t count);
    // Single values are read in place when they fit; past the end they go
    // through ReadBytes, which sets the overflow flag and yields zero.
    uint8_t ReadByte() {
        if (Remaining() >= 1) {
            return buffer[position++];
        }
        return static_cast<uint8_t>(ReadShort(1));
    }
    int16_t ReadInt16() {
        if (Remaining() >= 2) {
            const uint8_t *at = buffer.data() + position;
            position += 2;
            return static_cast<int16_t>(at[0] | (at[1] << 8));
        }
        return static_cast<int16_t>(ReadShort(2));
    }
    int32_t ReadInt32() {
        if (Remaining() >= 4) {
            const uint8_t *at = buffer.data() + position;
            position += 4;
            return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                                        (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24));
        }
        return static_cast<int32_t>(ReadShort(4));
    }
    // `count` little-endian int32s read in one piece; past the end the
    // overflow flag is set and all `count` values are zero.
    bool ReadInt32Array(int32_t *values, size_t count);
    float ReadFloat();
    void Skip(size_t count);
    // A text record: its count (16 or 32 bits), then the bytes; the text ends at
    // its first zero and is converted from the game charset's code page unless
    // the data is UTF-8. `upgradeCodes` also rewrites the older two-byte escapes
    // of compiled text for data of format version below 125.
    std::string ReadText16(bool upgradeCodes = false);
    std::string ReadText32(bool upgradeCodes = false);
    // The string record of the variable block: 16-bit count before format 111,
    // 32-bit from it.
    std::string ReadVersionedText(bool upgradeCodes);
    // Pass over a text record as ReadText16 and ReadText32 read it (the same
    // position and overflow flag), without making the text.
    void SkipText16();
    void SkipText32();

private:
    // True when `count` bytes are to be appended at the end of the buffer
    // (room made for them); false for a measuring pass or a write inside.
    bool Appending(size_t count) {
        if (measureOnly || position != buffer.size()) {
            return false;
        }
        if (buffer.capacity() - position < count) {
            Grow(count);
        }
        return true;
    }
    void Grow(size_t count);
    // A read of `count` bytes that does not fit: overflow, and zero.
    uint32_t ReadShort(size_t count);
    void WriteInt32Bytes(int32_t value);
    void WriteText(const std::string &text, size_t length, size_t countBytes);
    std::string ReadTextBytes(int64_t count, bool upgradeCodes);
    void SkipTextBytes(int64_t count);

    std::vector<uint8_t> scratch_; // the room Extend gives while measuring
};

// Stores the values of a fixed-layout record, little-endian, into room taken
// with SaveCursor::Extend: one size check for the record, none per value.
class SaveRecordWriter {
public:
    explicit SaveRecordWriter(uint8_t *at) : at_(at) {}
    void Byte(uint8_t value) { *at_++ = value; }
    void Int16(int16_t value) {
        const uint16_t u = static_cast<uint16_t>(value);
        at_[0] = static_cast<uint8_t>(u);
        at_[1] = static_cast<uint8_t>(u >> 8);
        at_ += 2;
    }
    void Int32(int32_t value) {
        const uint32_t u = static_cast<uint32_t>(value);
        at_[0] = static_cast<uint8_t>(u);
        at_[1] = static_cast<uint8_t>(u >> 8);
        at_[2] = static_cast<uint8_t>(u >> 16);
        at_[3] = static_cast<uint8_t>(u >> 24);
        at_ += 4;
    }
    template <typename... T> void Int32s(T... values) { (Int32(static_cast<int32_t>(values)), ...); }
    const uint8_t *end() const { return at_; }

private:
    uint8_t *at_;
};

// The length a 16-bit text is written with: cut to kMaximumText16Bytes
// without splitting a UTF-8 character.
size_t Text16Length(const std::string &text);

// Cuts a text to at most `maximum` bytes without splitting a UTF-8 character.
std::string CutOnUtf8Boundary(const std::string &text, size_t maximum);

// Rewrites the older two-byte escapes of compiled text in the current form.
// The compiled-text area installs it at start-up.
extern std::string (*UpgradeLegacyTextCodesHook)(const std::string &text);
