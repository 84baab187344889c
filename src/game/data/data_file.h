// Game data: the readers of the game's data files (the data-file container and
// its read cursor, text encodings, Game.dat, event records and the files built
// on them), the variables, databases, system state and save data. It may call
// game/shell, game/catalogue, the multimedia layer (rezov) and the C++
// standard library.
//
// This header holds the data-file container: the header kinds, the scrambling
// with its checksum, the damaged-file procedure and the bounded read cursor
// that every loader parses with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// 1 when the strings of the file being read are UTF-8, 0 when they are in the
// game charset's code page. Every header read sets it; a reader without a
// header of its own uses what the last header left.
extern int32_t DataFileUtf8;

// Reads over a byte span that never leave it. A read past the end, or a count
// that cannot fit in the bytes left, marks the cursor overrun: the read yields
// zeros (or nothing), the position moves to the end, and the loader treats the
// file as damaged.
struct ByteCursor {
    std::span<const uint8_t> data;
    size_t position = 0;
    bool overrun = false;

    // The reads are defined here, inline: data files and save blocks are read
    // a value at a time.
    size_t Remaining() const { return position < data.size() ? data.size() - position : 0; }
    void MarkOverrun() {
        overrun = true;
        position = data.size();
    }
    // True when `count` elements of at least `minimumBytes` each can still
    // follow; a negative count or one that cannot fit marks the cursor overrun.
    bool CountFits(int64_t count, size_t minimumBytes) {
        if (count < 0 || (minimumBytes > 0 && static_cast<uint64_t>(count) > Remaining() / minimumBytes)) {
            MarkOverrun();
            return false;
        }
        return true;
    }

    uint8_t ReadByte() {
        if (Remaining() < 1) {
            MarkOverrun();
            return 0;
        }
        return data[position++];
    }
    int8_t ReadSignedByte() { return static_cast<int8_t>(ReadByte()); }
    int16_t ReadInt16() {
        if (Remaining() < 2) {
            MarkOverrun();
            return 0;
        }
        const uint16_t value = static_cast<uint16_t>(data[position] | (data[position + 1] << 8));
        position += 2;
        return static_cast<int16_t>(value);
    }
    int32_t ReadInt32() {
        if (Remaining() < 4) {
            MarkOverrun();
            return 0;
        }
        const uint32_t value =
            static_cast<uint32_t>(data[position]) | (static_cast<uint32_t>(data[position + 1]) << 8) |
            (static_cast<uint32_t>(data[position + 2]) << 16) | (static_cast<uint32_t>(data[position + 3]) << 24);
        position += 4;
        return static_cast<int32_t>(value);
    }
    // `count` bytes, or an empty span (and overrun) when fewer are left.
    std::span<const uint8_t> ReadBytes(size_t count) {
        if (Remaining() < count) {
            MarkOverrun();
            return {};
        }
        const std::span<const uint8_t> bytes = data.subspan(position, count);
        position += count;
        return bytes;
    }
    void Skip(size_t count) {
        if (Remaining() < count) {
            MarkOverrun();
            return;
        }
        position += count;
    }
};

// The reading position over one loaded data file, which it owns.
struct DataFileCursor : ByteCursor {
    std::vector<uint8_t> buffer;

    DataFileCursor() = default;
    DataFileCursor(const DataFileCursor &) = delete;
    DataFileCursor &operator=(const DataFileCursor &) = delete;

    // Reads the whole file at `path` (UTF-8) through the layer's file access
    // and places the cursor at 0. False when the file cannot be opened.
    bool Load(const std::string &path);
    // Takes `bytes` as the loaded file, position 0.
    void Adopt(std::vector<uint8_t> bytes);
    void Release();

    // A string by ReadDataFileString.
    std::string ReadString();
};

// A string of a data file: a 32-bit byte count that counts the terminating
// zero, then the bytes. The text ends at its first zero byte and, when
// DataFileUtf8 is 0, is converted from the game charset's code page to UTF-8.
// A negative count or one beyond the data is damage.
std::string ReadDataFileString(ByteCursor &cursor);

// The header kinds of the data files.
enum class DataHeaderKind {
    kGameDat,     // Game.dat: 10 bytes, keys at 0, 8, 6, no checksum
    kCommonEvent, // CommonEvent.dat: 10 bytes, letters V E S K C, keys at 0, 3, 9
    kStandard,    // TileSetData.dat and the databases: as kCommonEvent with M
    kMap,         // map files: 20 bytes, letters at 10-14, keys at 0, 3, 9
};

struct DataFileHeader {
    size_t bodyStart = 0;
    std::array<uint8_t, 3> keys{};
    uint8_t checksum = 0;
    bool plain = false;
    bool utf8 = false;
};

// False when the file is shorter than its header.
bool ReadDataFileHeader(std::span<const uint8_t> file, DataHeaderKind kind, DataFileHeader *header);

// Reads the header of the loaded file, unscrambles a scrambled body in place,
// sets DataFileUtf8 and places the cursor at the body. False when the file is
// shorter than its header.
bool OpenDataFileBody(DataFileCursor &cursor, DataHeaderKind kind, DataFileHeader *header);

// The closing check of a file with a checksum (not Game.dat): when any key is
// non-zero, the byte sum from the body's start to the cursor's position must
// equal the header's checksum, else the damaged-file procedure runs for `path`.
void VerifyDataFileChecksum(DataFileCursor &cursor, const DataFileHeader &header, const std::string &path);

// Scrambles or unscrambles buffer[start, end) in place (the range is clipped to
// the buffer) and computes or checks its 8-bit byte sum.
// - keys: 3 for scrambling, none for a check only; with keys given and all of
//   them zero, nothing at all happens.
// - checksumMode: negative stores the sum of the range (before scrambling) in
//   *checksumByte; 0 none; positive compares the sum after unscrambling with
//   *checksumByte and runs the damaged-file procedure for `fileName` when they
//   differ.
// - scrambleMode: 1 runs the key passes over the C runtime's random sequence
//   (strides 1, 2 and 5); 2 XORs with a 128-byte table from a Mersenne twister
//   seeded by the three keys (missing keys read as 0); any other value
//   scrambles nothing.
void ScrambleDataBlock(std::span<uint8_t> buffer, int64_t start, int64_t end, std::span<const uint8_t> keys,
                       int32_t checksumMode, uint8_t *checksumByte, int32_t scrambleMode, const char *fileName);

// Moves the file at `path` (resolved ignoring letter case, "\" read as "/") to
// its name + suffix, appending "x" while that name is taken; never replaces an
// existing file. Returns the new name, or "" when the move failed for another
// reason (no such file, no permission, a file inside an archive).
std::string MoveFileAside(const std::string &path, const std::string &suffix);

// Reports a data file that cannot be used: the error box with `message` as its
// first line (flushing pending save writes) and, while the in-game box is not
// drawn (start-up, restart), the platform message box, so the failure is seen.
void ReportDataFileError(const char *message);

// The damaged-file procedure: renames the file to its ".broken" name, reports
// it (naming the file, and saying so when it could not be renamed) and ends
// the process with exit code 1.
[[noreturn]] void HandleDamagedDataFile(const char *fileName);

// 1 when the UTF-8 path is 255 UTF-16 units or longer (after showing the error
// box), else 0. The caller goes on either way.
int CheckPathLength(const char *path);
