/*
 * Builds a key file of fixed size: a byte pattern, marks at bytes 0, 4, 9 and the last byte, the
 * key's characters at a stride, then a scramble of bytes 10 up to the last.
 */
#include "support/key_file_writer.h"

namespace {

constexpr size_t kSize = 17726;

} // namespace

std::vector<uint8_t> MakeKeyFileForTest(const std::string &key, const KeyFileOptions &options) {
    std::vector<uint8_t> file(kSize);
    for (size_t i = 0; i < kSize; ++i) {
        file[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    file[0] = options.kindMark;
    file[4] = options.seed;
    file[9] = static_cast<uint8_t>(options.lengthByte >= 0 ? options.lengthByte : static_cast<int>(key.size()));
    if (!key.empty()) {
        // A five-character key gives stride 3341, so its bytes land at 20, 3361, 6702, 10043 and
        // 13384.
        const size_t stride = 16705 / key.size();
        for (size_t k = 0; k < key.size(); ++k) {
            file[20 + k * stride] = static_cast<uint8_t>(key[k]);
        }
    }
    file[kSize - 1] = options.endMark;
    uint32_t state = options.seed;
    for (size_t i = 10; i < kSize - 1; ++i) {
        state = state * 214013u + 2531011u;
        // Shifting the generator's 15-bit output right by 12 leaves values 0 to 7, so each
        // scrambled byte changes only in its low three bits.
        file[i] ^= static_cast<uint8_t>(((state >> 16) & 0x7FFF) >> 12);
    }
    return file;
}
