/*
 * Decodes the archives' Huffman stream in three steps. ReadHead parses the bit-packed head, read
 * most significant bit first, into the decoded size, 256 delta-coded weights and the byte where
 * codes begin. BuildHuffmanTree turns the weights into a 511-node tree. DecodeHuffman builds a
 * 512-entry lookup table from that tree and reads codes least significant bit first through
 * BitSource. The tie-breaking in BuildHuffmanTree fixes which tree the weights give, so it must
 * match the tree the codes were written with. Codes of up to 9 bits resolve in one table lookup;
 * longer ones continue bit by bit.
 */
#include "rezov/file/huffman.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The root is the node filled by the last of the 255 merges, and every code walk starts here.
constexpr int kRoot = 510;
// 9 bits index a 512-entry table, so any code of up to 9 bits resolves in one lookup.
constexpr int kTableBits = 9;

// Reads the head's fields, most significant bit first from each byte.
struct HeadReader {
    const uint8_t *data;
    uint64_t bitCount;
    uint64_t position = 0;

    // Fails without consuming anything when fewer than bits remain. bits can reach 64 (a 6-bit
    // width plus one), which the one-bit shifts handle without an oversized shift.
    bool Read(unsigned bits, uint64_t *value) {
        if (bits > bitCount - position) {
            return false;
        }
        uint64_t result = 0;
        for (unsigned i = 0; i < bits; ++i, ++position) {
            result = (result << 1) | ((data[position >> 3] >> (7 - (position & 7))) & 1u);
        }
        *value = result;
        return true;
    }
};

struct Head {
    uint64_t decodedSize;
    uint16_t weights[256];
    size_t codeStart;
};

bool ReadHead(const uint8_t *data, size_t size, Head *head) {
    HeadReader reader{data, uint64_t{size} * 8};
    uint64_t width = 0;
    uint64_t ignored = 0;
    // Reads two size fields, each a 6-bit width w followed by w+1 bits: first the decoded size,
    // then a value read only to skip it. Example: width 15 reads a 16-bit size.
    if (!reader.Read(6, &width) || !reader.Read(static_cast<unsigned>(width) + 1, &head->decodedSize) ||
        !reader.Read(6, &width) || !reader.Read(static_cast<unsigned>(width) + 1, &ignored)) {
        return false;
    }
    uint16_t previous = 0;
    for (int symbol = 0; symbol < 256; ++symbol) {
        uint64_t k = 0;
        uint64_t sign = 0;
        uint64_t magnitude = 0;
        // Each weight is a 3-bit k, a sign bit, then 2(k+1) magnitude bits, so k=0 reads 2 bits
        // and k=7 reads 16.
        if (!reader.Read(3, &k) || !reader.Read(1, &sign) ||
            !reader.Read(static_cast<unsigned>(k + 1) * 2, &magnitude)) {
            return false;
        }
        // Symbol 0 holds its weight outright; the others a signed step from the previous one.
        if (symbol == 0) {
            previous = static_cast<uint16_t>(magnitude);
        } else if (sign != 0) {
            // Steps wrap modulo 65536 through the uint16_t cast.
            previous = static_cast<uint16_t>(previous - magnitude);
        } else {
            previous = static_cast<uint16_t>(previous + magnitude);
        }
        head->weights[symbol] = previous;
    }
    // Codes begin at the next whole byte after the head; position never exceeds the bit count, so
    // codeStart never exceeds size.
    head->codeStart = static_cast<size_t>((reader.position + 7) / 8);
    return true;
}

struct TableEntry {
    int16_t node; // a leaf, or the inner node reached after kTableBits bits
    uint8_t bits; // bits taken to get there
};

// Codes are read least significant bit first from each byte.
struct BitSource {
    const uint8_t *next;
    const uint8_t *end;
    uint64_t buffer = 0;
    unsigned count = 0;

    void Refill() {
        // This branch needs 8 bytes available. It loads them at once but counts only whole bytes:
        // (63 - count) >> 3 are consumed and count becomes count | 56, so count 10 takes 6 bytes
        // and becomes 58. Bits of the next byte that land above count are ORed in again, at the
        // same place, by the next refill.
        if (end - next >= 8) {
            uint64_t word;
            std::memcpy(&word, next, 8);
            buffer |= word << count;
            next += (63 - count) >> 3;
            count |= 56;
            return;
        }
        // Near the end, bytes are added one at a time until more than 56 bits are held or the
        // source is empty; bits past the end read as zero.
        while (count <= 56 && next < end) {
            buffer |= uint64_t{*next++} << count;
            count += 8;
        }
    }
    void Drop(unsigned bits) {
        buffer >>= bits;
        count -= bits;
    }
};

} // namespace

void BuildHuffmanTree(const uint16_t weights[256], HuffmanTree *tree) {
    // Picking the least (weight, index) twice per merge is the same as the
    // scan with strict comparisons. Merged weights never decrease, so the
    // merges form a second sorted queue; on equal weights a leaf (lower
    // index) comes first.
    std::array<uint64_t, 511> weight{};
    // The leaves are sorted stably by weight, so equal weights keep index order; this is the first
    // queue.
    std::array<int16_t, 256> leaves{};
    for (int i = 0; i < 256; ++i) {
        weight[static_cast<size_t>(i)] = weights[i];
        leaves[static_cast<size_t>(i)] = static_cast<int16_t>(i);
    }
    std::stable_sort(leaves.begin(), leaves.end(), [&](int16_t a, int16_t b) {
        return weight[static_cast<size_t>(a)] < weight[static_cast<size_t>(b)];
    });
    for (int i = 0; i < 511; ++i) {
        tree->child[i][0] = -1;
        tree->child[i][1] = -1;
        tree->parent[i] = -1;
    }
    size_t leafNext = 0;
    int mergeNext = 256;
    // take returns the lighter queue head, preferring the leaf on equal weight (<=), and offers
    // only merges already created (256 to created-1).
    auto take = [&](int created) -> int {
        const bool leafLeft = leafNext < leaves.size();
        const bool mergeLeft = mergeNext < created;
        if (leafLeft &&
            (!mergeLeft || weight[static_cast<size_t>(leaves[leafNext])] <= weight[static_cast<size_t>(mergeNext)])) {
            return leaves[leafNext++];
        }
        return mergeNext++;
    };
    // Runs 255 merges of two nodes each; the 510 takes use all 256 leaves and merges 256-509, so
    // only the root keeps parent -1. The uint64_t weights cannot overflow on sums of 256 uint16_t
    // values.
    for (int node = 256; node <= kRoot; ++node) {
        const int first = take(node);
        const int second = take(node);
        weight[static_cast<size_t>(node)] = weight[static_cast<size_t>(first)] + weight[static_cast<size_t>(second)];
        tree->child[node][0] = static_cast<int16_t>(first);
        tree->child[node][1] = static_cast<int16_t>(second);
        tree->parent[first] = static_cast<int16_t>(node);
        tree->parent[second] = static_cast<int16_t>(node);
    }
}

int64_t DecodeHuffman(const void *source, size_t sourceSize, void *output, size_t outputSize) {
    if (source == nullptr) {
        return -1;
    }
    const auto *data = static_cast<const uint8_t *>(source);
    Head head;
    // Sizes above INT64_MAX are rejected, so a successful result is never negative.
    if (!ReadHead(data, sourceSize, &head) || head.decodedSize > static_cast<uint64_t>(INT64_MAX)) {
        return -1;
    }
    if (output == nullptr) {
        // A size query reads no codes and does not check outputSize.
        return static_cast<int64_t>(head.decodedSize);
    }
    if (head.decodedSize > outputSize) {
        return -1;
    }

    HuffmanTree tree;
    BuildHuffmanTree(head.weights, &tree);
    std::array<TableEntry, 1u << kTableBits> table;
    // Each of the 512 values is walked from the root using its bits lowest first, stopping at a
    // leaf or after 9 bits. Example: if branch 0 of the root is a leaf, every even value maps to
    // that leaf with bits 1.
    for (unsigned value = 0; value < table.size(); ++value) {
        int node = kRoot;
        unsigned bits = 0;
        while (node >= 256 && bits < kTableBits) {
            node = tree.child[node][(value >> bits) & 1u];
            ++bits;
        }
        table[value] = TableEntry{static_cast<int16_t>(node), static_cast<uint8_t>(bits)};
    }

    BitSource bits{data + head.codeStart, data + sourceSize};
    auto *out = static_cast<uint8_t *>(output);
    uint8_t *const outEnd = out + head.decodedSize;
    while (out < outEnd) {
        // Keeps at least 56 bits ready where the source allows, which is enough for a 9-bit
        // lookup.
        if (bits.count < 64 - 8) {
            bits.Refill();
        }
        const TableEntry entry = table[bits.buffer & ((1u << kTableBits) - 1)];
        // Near the end the lookup sees zero padding; a code needing more bits than remain fails
        // the stream.
        if (entry.bits > bits.count) {
            return -1;
        }
        bits.Drop(entry.bits);
        int node = entry.node;
        // Here the buffer is refilled only when empty, one bit per step; a source that ends
        // mid-code fails the stream.
        while (node >= 256) {
            if (bits.count == 0) {
                bits.Refill();
                if (bits.count == 0) {
                    return -1;
                }
            }
            node = tree.child[node][bits.buffer & 1u];
            bits.Drop(1);
        }
        *out++ = static_cast<uint8_t>(node);
    }
    // A decoded size of 0 returns 0 without reading any code bits.
    return static_cast<int64_t>(head.decodedSize);
}
