// Bytes from a text of hexadecimal pairs ("00ff..."), for known-answer vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace file_test {

inline std::vector<uint8_t> Hex(const std::string &text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

} // namespace file_test
