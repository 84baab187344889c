/*
 * Writes binary data files for tests. ByteWriter appends little-endian integers and
 * length-prefixed strings, converting them from UTF-8 with iconv when a code page is set. The
 * Build*File functions put a 10- or 20-byte header in front of a body. The header holds the three
 * keys, a byte sum in the kind-B and map headers, and marker letters when the file is unscrambled.
 * Assemble then scrambles only the body. BuildGameDatBody writes placeholder offsets and patches
 * them once the table and version positions are known.
 */
#include "support/data_file_writer.h"

#include <iconv.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

ByteWriter &ByteWriter::Byte(uint8_t value) {
    bytes.push_back(value);
    return *this;
}

ByteWriter &ByteWriter::Int16(int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    bytes.push_back(static_cast<uint8_t>(bits));
    bytes.push_back(static_cast<uint8_t>(bits >> 8));
    return *this;
}

// Four bytes, lowest first: -2 becomes FE FF FF FF.
ByteWriter &ByteWriter::Int32(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return *this;
}

ByteWriter &ByteWriter::Raw(std::span<const uint8_t> data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}

ByteWriter &ByteWriter::Raw(std::string_view data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}

ByteWriter &ByteWriter::String(std::string_view utf8) {
    const std::string stored = textCodePage.empty() ? std::string(utf8) : EncodeCodePage(utf8, textCodePage.c_str());
    // The stored length counts the converted bytes plus the terminating zero: "ab" gives 03 00 00
    // 00 61 62 00.
    Int32(static_cast<int32_t>(stored.size() + 1));
    Raw(stored);
    return Byte(0);
}

void ByteWriter::PatchInt32(size_t offset, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        // at() throws std::out_of_range unless all four bytes lie inside what was already written.
        bytes.at(offset + static_cast<size_t>(i)) = static_cast<uint8_t>(bits >> (8 * i));
    }
}

std::string EncodeCodePage(std::string_view utf8, const char *iconvName) {
    iconv_t descriptor = iconv_open(iconvName, "UTF-8");
    if (descriptor == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("no iconv conversion to " + std::string(iconvName));
    }
    std::string input(utf8);
    // Room for four output bytes per input byte plus four; the result is trimmed to what iconv
    // actually wrote.
    std::string output(4 * input.size() + 4, '\0');
    char *in = input.data();
    size_t inLeft = input.size();
    char *out = output.data();
    size_t outLeft = output.size();
    const size_t result = iconv(descriptor, &in, &inLeft, &out, &outLeft);
    iconv_close(descriptor);
    // Text with a character the target page lacks stops the conversion and throws.
    if (result == static_cast<size_t>(-1)) {
        throw std::runtime_error("text cannot be encoded in " + std::string(iconvName));
    }
    output.resize(output.size() - outLeft);
    return output;
}

uint8_t ByteSum(std::span<const uint8_t> bytes) {
    unsigned sum = 0;
    for (uint8_t byte : bytes) {
        sum += byte;
    }
    // The sum wraps modulo 256: bytes 0xF0 and 0x20 give 0x10.
    return static_cast<uint8_t>(sum);
}

void ScrambleMode1(std::span<uint8_t> file, size_t start, size_t end, const std::array<uint8_t, 3> &keys) {
    const size_t strides[3] = {1, 2, 5};
    // Pass 0 touches every byte from start, pass 1 every second byte, pass 2 every fifth. Each
    // pass seeds its own linear congruential sequence with its key.
    for (int pass = 0; pass < 3; ++pass) {
        uint32_t state = keys[pass];
        for (size_t i = start; i < end; i += strides[pass]) {
            state = state * 214013u + 2531011u;
            // Takes bits 12-14 of the 15-bit value, so each XOR changes a byte by a number from 0
            // to 7.
            file[i] ^= static_cast<uint8_t>(((state >> 16) & 0x7FFF) >> 12);
        }
    }
}

void ScrambleMode2(std::span<uint8_t> file, size_t start, size_t end, const std::array<uint8_t, 3> &keys) {
    // The three keys form a 24-bit seed (keys 1, 2, 3 give 0x010203), which a shift-xor step mixes
    // before it seeds the Mersenne Twister.
    uint32_t seed = (uint32_t{keys[0]} << 16) | (uint32_t{keys[1]} << 8) | keys[2];
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    std::mt19937 twister(seed);
    uint8_t table[128];
    for (uint8_t &entry : table) {
        entry = static_cast<uint8_t>(twister() & 0xFF);
    }
    for (size_t i = start; i < end; ++i) {
        // The table is indexed by the position in the whole file, not by the distance from start.
        file[i] ^= table[i % 128];
    }
}

namespace {

std::vector<uint8_t> Assemble(std::vector<uint8_t> header, std::span<const uint8_t> body,
                              const ContainerOptions &options) {
    std::vector<uint8_t> file = std::move(header);
    const size_t bodyStart = file.size();
    file.insert(file.end(), body.begin(), body.end());
    // The container never scrambles with three zero keys.
    const bool anyKey = options.keys[0] != 0 || options.keys[1] != 0 || options.keys[2] != 0;
    if (options.scrambled && anyKey) {
        ScrambleMode1(file, bodyStart, file.size(), options.keys);
    }
    return file;
}

} // namespace

std::vector<uint8_t> BuildGameDatFile(std::span<const uint8_t> body, const ContainerOptions &options) {
    std::vector<uint8_t> header(10, 0);
    header[0] = options.keys[0];
    header[6] = options.keys[2];
    // When the file is unscrambled, 'M' overwrites the second key at byte 8; Assemble then leaves
    // the body as it is.
    header[8] = options.keys[1];
    if (!options.scrambled) {
        header[1] = 'V';
        header[4] = 'E';
        header[5] = 'S';
        header[7] = 'K';
        header[8] = 'M';
    }
    header[9] = options.utf8 ? 'U' : 0;
    return Assemble(std::move(header), body, options);
}

std::vector<uint8_t> BuildKindBFile(char kindLetter, std::span<const uint8_t> body, const ContainerOptions &options) {
    std::vector<uint8_t> header(10, 0);
    header[0] = options.keys[0];
    // The byte sum is taken over the body before any scrambling.
    header[2] = ByteSum(body);
    header[3] = options.keys[1];
    header[9] = options.keys[2];
    if (!options.scrambled) {
        header[1] = 'V';
        header[4] = 'E';
        header[5] = 'S';
        header[7] = 'K';
        header[8] = static_cast<uint8_t>(kindLetter);
    }
    header[6] = options.utf8 ? 'U' : 0;
    return Assemble(std::move(header), body, options);
}

std::vector<uint8_t> BuildMapFile(std::span<const uint8_t> body, const ContainerOptions &options) {
    std::vector<uint8_t> header(20, 0);
    header[0] = options.keys[0];
    header[2] = ByteSum(body);
    header[3] = options.keys[1];
    header[9] = options.keys[2];
    if (!options.scrambled) {
        const char letters[] = {'V', 'E', 'S', 'K', 'M'};
        std::copy(std::begin(letters), std::end(letters), header.begin() + 10);
    }
    header[16] = options.utf8 ? 'U' : 0;
    return Assemble(std::move(header), body, options);
}

std::vector<uint8_t> BuildGameDatBody(const GameDatContents &contents, const std::string &textCodePage) {
    constexpr size_t kHeaderBytes = 10;
    ByteWriter body;
    body.textCodePage = textCodePage;
    body.Int32(static_cast<int32_t>(contents.settings.size())).Raw(contents.settings);
    body.Int32(static_cast<int32_t>(contents.texts.size()));
    for (const std::string &text : contents.texts) {
        body.String(text);
    }
    const size_t versionOffsetField = body.Size();
    body.Int32(0).Int32(static_cast<int32_t>(contents.hiddenText.size()));
    body.Int32(static_cast<int32_t>(contents.numbers.size()));
    for (int16_t number : contents.numbers) {
        body.Int16(number);
    }
    const size_t tableFields = body.Size();
    body.Int32(0).Int32(0);
    // Offsets count from the start of the file, so the 10 header bytes are added. With every list
    // empty, the placeholders sit at body offsets 8 and 20, and both tables and the version byte
    // land at file offset 38.
    const auto firstTable = static_cast<int32_t>(kHeaderBytes + body.Size());
    for (int16_t value : contents.hiddenText) {
        body.Int16(value);
    }
    const auto secondTable = static_cast<int32_t>(kHeaderBytes + body.Size());
    for (int16_t value : contents.hiddenText) {
        // The second table holds each value XOR 0x55.
        body.Int16(static_cast<int16_t>(value ^ 0x55));
    }
    const auto versionOffset = static_cast<int32_t>(kHeaderBytes + body.Size());
    body.Byte(contents.versionByte);
    // A given versionOffset or tableOffset is stored in place of the computed one; tableOffset
    // replaces both table fields.
    body.PatchInt32(versionOffsetField, contents.versionOffset.value_or(versionOffset));
    body.PatchInt32(tableFields, contents.tableOffset.value_or(firstTable));
    body.PatchInt32(tableFields + 4, contents.tableOffset.value_or(secondTable));
    return body.bytes;
}

void WriteBinaryFile(const std::filesystem::path &path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::vector<uint8_t> ReadBinaryFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
