#include "support/save_file_writer.h"

#include <lz4.h>

#include <cstring>

#include "game/data/data_file.h"

uint16_t ExpectedSaveChecksum(uint8_t key, uint8_t x) {
    const uint32_t k = key;
    switch (k % 3) {
    case 0:
        return static_cast<uint16_t>(((k ^ x) * 7 + 17) & 0xFFFF);
    case 1:
        return static_cast<uint16_t>(((((k >> 4) | (k << 4)) ^ x ^ 0x55) + k) & 0xFFFF);
    default:
        return static_cast<uint16_t>(((((~k) ^ x) + 0x33) * 3 ^ k) & 0xFFFF);
    }
}

std::vector<uint8_t> BuildSaveFileBytes(std::span<const uint8_t> body, const SaveFileOptions &options) {
    std::vector<uint8_t> file(20, 0x77);
    const std::array<uint8_t, 3> &k = options.keys;
    file[6] = options.utf8 ? 'U' : 0;
    file[8] = options.format;
    file[9] = options.checksumKey;
    uint8_t x = 0;
    uint8_t sum = 0;
    for (const uint8_t byte : body) {
        x ^= byte;
        sum = static_cast<uint8_t>(sum + byte);
    }
    if (options.format == 2) {
        // The sizes are 0 while the checksum is taken; the packed body follows.
        std::vector<uint8_t> packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(body.size()))));
        const int n =
            LZ4_compress_default(reinterpret_cast<const char *>(body.data()), reinterpret_cast<char *>(packed.data()),
                                 static_cast<int>(body.size()), static_cast<int>(packed.size()));
        packed.resize(static_cast<size_t>(n));
        for (const uint32_t size : {static_cast<uint32_t>(body.size()), static_cast<uint32_t>(n)}) {
            for (int i = 0; i < 4; ++i) {
                file.push_back(static_cast<uint8_t>(size >> (8 * i)));
            }
        }
        file.insert(file.end(), packed.begin(), packed.end());
    } else {
        const size_t at = file.size();
        file.resize(at + body.size());
        if (!body.empty()) {
            std::memcpy(file.data() + at, body.data(), body.size());
        }
    }
    const uint16_t checksum = ExpectedSaveChecksum(options.checksumKey, x);
    file[4] = static_cast<uint8_t>(checksum >> 8);
    file[7] = static_cast<uint8_t>(checksum & 0xFF);
    const bool anyKey = k[0] != 0 || k[1] != 0 || k[2] != 0;
    if (options.format == 0) {
        file[0] = k[0];
        file[3] = k[1];
        file[9] = k[2];
        file[2] = anyKey ? sum : 0;
        ScrambleDataBlock(file, 20, static_cast<int64_t>(file.size()), k, 0, nullptr, 1, nullptr);
    } else {
        file[0] = k[0];
        file[1] = k[1];
        file[5] = k[2];
        file[3] = anyKey ? sum : 0;
        ScrambleDataBlock(file, 20, static_cast<int64_t>(file.size()), k, 0, nullptr, 2, nullptr);
    }
    return file;
}
