// Builds game data files in code for tests: a little-endian byte writer with
// the data-file string form, the container headers of Game.dat, the kind-B
// files and map files, both scramble modes and the byte-sum checksum.
//
// The scrambling here is written independently of the game's own, so a fault
// in either shows up as a file that does not read back.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ByteWriter {
    std::vector<uint8_t> bytes;
    // iconv name of the code page strings are written in ("CP932", ...);
    // empty writes them as given (UTF-8).
    std::string textCodePage;

    size_t Size() const { return bytes.size(); }
    ByteWriter &Byte(uint8_t value);
    ByteWriter &Int16(int16_t value);
    ByteWriter &Int32(int32_t value);
    ByteWriter &Raw(std::span<const uint8_t> data);
    ByteWriter &Raw(std::string_view data);
    // A data-file string: 32-bit count with the terminating zero, the bytes, a zero.
    ByteWriter &String(std::string_view utf8);
    // Overwrites four bytes at `offset` (for offsets known only later).
    void PatchInt32(size_t offset, int32_t value);
};

// UTF-8 text in the code page named for iconv; throws when it cannot be encoded.
std::string EncodeCodePage(std::string_view utf8, const char *iconvName);

uint8_t ByteSum(std::span<const uint8_t> bytes);
// Mode 1 over file[start, end): three passes of the C runtime's random
// sequence seeded by each key, strides 1, 2 and 5; the top three bits of each draw.
void ScrambleMode1(std::span<uint8_t> file, size_t start, size_t end, const std::array<uint8_t, 3> &keys);
// Mode 2 over file[start, end): XOR with a 128-byte table (indexed by the
// offset in the file) from a Mersenne twister seeded by the three keys.
void ScrambleMode2(std::span<uint8_t> file, size_t start, size_t end, const std::array<uint8_t, 3> &keys);

struct ContainerOptions {
    std::array<uint8_t, 3> keys{};
    // Leave the letters out and scramble the body (mode 1; with three zero
    // keys the body stays as it is, as the game's own writer leaves it).
    bool scrambled = false;
    bool utf8 = true;
};

// Header and body; a scrambled body is scrambled after the header is in place.
std::vector<uint8_t> BuildGameDatFile(std::span<const uint8_t> body, const ContainerOptions &options);
// CommonEvent.dat ('C') and TileSetData.dat or a database ('M'). The checksum
// is the byte sum of the whole body, which must end with its trailer byte.
std::vector<uint8_t> BuildKindBFile(char kindLetter, std::span<const uint8_t> body, const ContainerOptions &options);
// Map files: a 20-byte header; the checksum covers the whole body.
std::vector<uint8_t> BuildMapFile(std::span<const uint8_t> body, const ContainerOptions &options);

// The contents of a Game.dat body, written in the file's order.
struct GameDatContents {
    std::vector<uint8_t> settings;
    std::vector<std::string> texts;
    std::vector<int16_t> numbers;
    std::vector<int16_t> hiddenText{0x41, 0x42};
    uint8_t versionByte = 0xC4;
    // Stored in place of the real offsets when set (damaged files).
    std::optional<int32_t> versionOffset;
    std::optional<int32_t> tableOffset;
};

// The body (after the 10 header bytes) of a Game.dat holding `contents`;
// offsets are absolute in the finished file. With `textCodePage` the texts are
// written in that code page.
std::vector<uint8_t> BuildGameDatBody(const GameDatContents &contents, const std::string &textCodePage = "");

void WriteBinaryFile(const std::filesystem::path &path, std::span<const uint8_t> bytes);
std::vector<uint8_t> ReadBinaryFile(const std::filesystem::path &path);
