// A text copied into a block of exactly its size, so a read past its end
// shows under the sanitizer build.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace base_test {

struct ExactText {
    std::unique_ptr<uint8_t[]> data;
    explicit ExactText(const std::vector<uint8_t> &bytes) : data(new uint8_t[bytes.size()]) {
        std::memcpy(data.get(), bytes.data(), bytes.size());
    }
};

} // namespace base_test
