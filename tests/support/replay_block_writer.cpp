#include "support/replay_block_writer.h"

namespace {

void PutInt32(std::vector<uint8_t> &out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int byte = 0; byte < 4; ++byte) {
        out.push_back(static_cast<uint8_t>(bits >> (8 * byte)));
    }
}

} // namespace

std::vector<uint8_t> WriteReplayBlock(const std::vector<std::pair<uint8_t, int32_t>> &entries) {
    return WriteReplayBlock(entries, static_cast<int32_t>(entries.size()));
}

std::vector<uint8_t> WriteReplayBlock(const std::vector<std::pair<uint8_t, int32_t>> &entries, int32_t count) {
    std::vector<uint8_t> out{1};
    PutInt32(out, count);
    for (const auto &[kind, value] : entries) {
        out.push_back(kind);
        if (kind < 250) {
            out.push_back(static_cast<uint8_t>(value));
        } else {
            PutInt32(out, value);
        }
    }
    return out;
}
