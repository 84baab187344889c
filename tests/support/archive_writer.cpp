/*
 * Builds test archives in memory. Callers add directories and files to a tree of nodes whose root
 * is entry 0, and Build() lays the tree out as a 64-byte header, the packed file data, then a
 * table block of names, file records and directory records. Each file may pass through the test LZ
 * coder, then the test Huffman coder, then a position-keyed XOR using either a key derived from
 * the key string and the file's path or three lookup tables. The table block gets the same packing
 * and is keyed with the archive-wide key. Build() also keeps the plain table block and its offsets
 * in tableBlock_ and layout_ so tests can check what a reader decodes.
 */
#include "archive_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "rezov/base/char_code.h"

namespace {

// Stored for an absent layer size and for the root's missing parent.
constexpr uint64_t kNone = ~uint64_t{0};
// Record references in the table are byte offsets, counted in multiples of these record sizes.
constexpr size_t kFileRecordSize = 72;
constexpr size_t kDirectoryRecordSize = 32;
constexpr uint64_t kDirectoryAttribute = 0x10;
constexpr uint64_t kFileAttribute = 0x20;
// 2024-01-02 03:04:05 UTC as a Windows file time.
constexpr uint64_t kSampleFileTime = 133486142450000000ull;

// Little-endian, low byte first; Put32 likewise.
void Put16(std::vector<uint8_t> &out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}
void Put32(std::vector<uint8_t> &out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Most significant bit first, as the Huffman head is read.
struct MsbBitWriter {
    // Total bits written so far across all bytes.
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
    // Writes the low count bits of value, highest first. A zero byte is appended whenever the bit
    // count reaches a byte boundary, so bytes always ends on a whole byte. For example, 0b101 in 3
    // bits on an empty writer gives 0xA0.
    void Write(uint64_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            if (bits % 8 == 0) {
                bytes.push_back(0);
            }
            if ((value >> i) & 1u) {
                bytes.back() |= static_cast<uint8_t>(0x80u >> (bits % 8));
            }
            ++bits;
        }
    }
};

// Bits needed for value, never less than 1: 0 and 1 give 1, and 5 gives 3.
unsigned BitWidth(uint64_t value) {
    unsigned width = 1;
    while (width < 64 && (value >> width) != 0) {
        ++width;
    }
    return width;
}

// Fields of (k + 1) x 2 bits: the smallest k that holds the value.
unsigned WeightWidthCode(uint32_t value) {
    // Widths run from 2 bits at k = 0 to 16 at k = 7, enough for any gap between two 16-bit
    // weights; 5 needs k = 1, a 4-bit field.
    unsigned k = 0;
    while (k < 7 && value >= (1u << ((k + 1) * 2))) {
        ++k;
    }
    return k;
}

// The lead byte decides how many continuation bytes follow: three from 0xF0, two from 0xE0, one
// from 0xC0, none below. Each continuation byte adds its low six bits, so 0xE3 0x81 0x82 gives
// U+3042. At the end of text the partial value is kept.
std::u32string Utf8ToUtf32(const std::string &text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        uint32_t value = c;
        size_t extra = 0;
        if (c >= 0xF0) {
            value = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            value = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            value = c & 0x1F;
            extra = 1;
        }
        for (size_t k = 1; k <= extra && i + k < text.size(); ++k) {
            value = (value << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        }
        out.push_back(value);
        i += extra + 1;
    }
    return out;
}

// A name in the archive's code, without the terminator.
std::vector<uint8_t> EncodeName(const std::u32string &name, int32_t code) {
    std::vector<uint8_t> out;
    for (char32_t c : name) {
        uint8_t buffer[16];
        // A negative count from WriteCharCode adds nothing, so a character the code cannot express
        // is dropped.
        const int n = WriteCharCode(c, code, buffer, sizeof buffer);
        out.insert(out.end(), buffer, buffer + std::max(n, 0));
    }
    return out;
}

// Only ASCII a to z are raised. This uppercase form fills the name table's comparison block and
// the per-file keys.
std::u32string UpperAscii(std::u32string name) {
    for (auto &c : name) {
        if (c >= U'a' && c <= U'z') {
            c -= 32;
        }
    }
    return name;
}

void XorClassic(uint8_t *data, size_t size, uint64_t position, const ArchiveKey &key) {
    for (size_t i = 0; i < size; ++i) {
        // The seven key bytes repeat by absolute position, so keying a slice at position p matches
        // keying the whole run from 0.
        data[i] ^= key.bytes[(position + i) % 7];
    }
}

void XorTables(uint8_t *data, size_t size, uint64_t position, const ArchiveKeyTables &t) {
    for (size_t i = 0; i < size; ++i) {
        const uint64_t p = position + i;
        // The mask comes from three tables indexed by bits 0-7, 8-15 and 16-23 of the byte's
        // position.
        data[i] ^= t.t0[p & 0xFF] ^ t.t1[(p >> 8) & 0xFF] ^ t.t2[(p >> 16) & 0xFF];
    }
}

} // namespace

// Little-endian 64-bit store; the vector must already hold offset + 8 bytes, as for LoadU64.
void StoreU64(std::vector<uint8_t> &bytes, size_t offset, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t LoadU64(const std::vector<uint8_t> &bytes, size_t offset) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[offset + static_cast<size_t>(i)];
    }
    return value;
}

// Greedy LZ coder over hash chains. Output starts with a 9-byte header: raw size and packed size
// including the header, both 32-bit little-endian, then the escape byte. A negative escape picks
// the rarest byte value, the lowest on ties, so literal escapes rarely need doubling.
std::vector<uint8_t> EncodeLzForTest(const std::vector<uint8_t> &data, int escape) {
    if (escape < 0) {
        std::array<size_t, 256> counts{};
        for (uint8_t b : data) {
            ++counts[b];
        }
        escape = static_cast<int>(std::min_element(counts.begin(), counts.end()) - counts.begin());
    }
    const auto e = static_cast<uint8_t>(escape);
    // Bytes 0..7 are filled at the end, once the packed size is known.
    std::vector<uint8_t> out(9);
    out[8] = e;

    constexpr size_t kMinMatch = 4;
    // The longest length a token carries: 5 bits in the token byte plus 8 in the extra byte give
    // 8191, plus the 4-byte minimum.
    constexpr size_t kMaxMatch = 8195;
    // Distance minus one is stored, so 2^24 still fits the three distance bytes.
    constexpr size_t kMaxDistance = size_t{1} << 24;
    constexpr int kChainDepth = 48;
    constexpr size_t kHashSize = size_t{1} << 16;
    // head holds the newest position per hash; previous links each position to the older one with
    // the same hash; -1 ends a chain.
    std::vector<int64_t> head(kHashSize, -1);
    std::vector<int64_t> previous(data.size(), -1);
    auto hashAt = [&](size_t i) {
        uint32_t v;
        // Reads four bytes, so only positions with at least kMinMatch bytes left are hashed or
        // searched.
        std::memcpy(&v, &data[i], 4);
        return (v * 2654435761u) >> 16;
    };
    auto insert = [&](size_t i) {
        if (i + kMinMatch <= data.size()) {
            const uint32_t h = hashAt(i);
            previous[i] = head[h];
            head[h] = static_cast<int64_t>(i);
        }
    };

    size_t i = 0;
    while (i < data.size()) {
        size_t bestLength = 0;
        size_t bestDistance = 0;
        if (i + kMinMatch <= data.size()) {
            int64_t candidate = head[hashAt(i)];
            // Chains run newest first. Once one candidate is too far, every later one is too, so
            // the walk stops; at most kChainDepth candidates are tried.
            for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
                const size_t distance = i - static_cast<size_t>(candidate);
                if (distance > kMaxDistance) {
                    break;
                }
                size_t length = 0;
                const size_t limit = std::min(kMaxMatch, data.size() - i);
                // The match may run into the bytes being coded, which lets a short pattern repeat
                // itself.
                while (length < limit && data[static_cast<size_t>(candidate) + length] == data[i + length]) {
                    ++length;
                }
                // Only a strictly longer match replaces the best, so among equal lengths the
                // nearest wins.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = distance;
                }
                candidate = previous[static_cast<size_t>(candidate)];
            }
        }
        if (bestLength >= kMinMatch) {
            const size_t lengthField = bestLength - kMinMatch;
            const size_t d = bestDistance - 1;
            // Distance takes one byte below 256, two below 65536, otherwise three.
            const unsigned distanceCode = d < 0x100 ? 0 : d < 0x10000 ? 1 : 2;
            unsigned a;
            // Token byte: length bits from bit 3, bit 2 set when an extra length byte follows,
            // distance byte count minus one in bits 0-1.
            if (lengthField < 32) {
                a = static_cast<unsigned>(lengthField << 3) | distanceCode;
            } else {
                a = static_cast<unsigned>((lengthField & 31) << 3) | 4u | distanceCode;
            }
            out.push_back(e);
            // A token byte at or above the escape is raised by one, so escape followed by escape
            // can only mean a literal. The token byte is at most 254, so adding one still fits.
            // With escape 0, length 10 at distance 300 gives lengthField 6, d 299, code 1 and a
            // 49, written as 0, 50, 0x2B, 0x01.
            out.push_back(static_cast<uint8_t>(a < e ? a : a + 1));
            if (lengthField >= 32) {
                out.push_back(static_cast<uint8_t>(lengthField >> 5));
            }
            for (unsigned b = 0; b <= distanceCode; ++b) {
                out.push_back(static_cast<uint8_t>(d >> (8 * b)));
            }
            // Every position inside the match is hashed so later matches can start there.
            for (size_t k = 0; k < bestLength; ++k) {
                insert(i + k);
            }
            i += bestLength;
        } else {
            out.push_back(data[i]);
            // A literal escape byte is written twice.
            if (data[i] == e) {
                out.push_back(e);
            }
            insert(i);
            ++i;
        }
    }
    Put32(out, 0, static_cast<uint32_t>(data.size()));
    Put32(out, 4, static_cast<uint32_t>(out.size()));
    return out;
}

// Joins the 256 leaves into inner nodes 256..510, so 510 is the root. Each step scans for the two
// lightest parentless nodes, with the lower index winning ties; the lighter becomes child 0 and
// the other child 1. Totals of 256 16-bit weights cannot overflow the 64-bit sums.
void BuildHuffmanTreeByScan(const uint16_t weights[256], int16_t child[511][2], int16_t parent[511]) {
    uint64_t weight[511] = {};
    for (int i = 0; i < 511; ++i) {
        child[i][0] = child[i][1] = -1;
        parent[i] = -1;
        if (i < 256) {
            weight[i] = weights[i];
        }
    }
    for (int node = 256; node < 511; ++node) {
        int first = -1;
        for (int i = 0; i < node; ++i) {
            if (parent[i] == -1 && (first == -1 || weight[i] < weight[first])) {
                first = i;
            }
        }
        int second = -1;
        for (int i = 0; i < node; ++i) {
            if (i != first && parent[i] == -1 && (second == -1 || weight[i] < weight[second])) {
                second = i;
            }
        }
        weight[node] = weight[first] + weight[second];
        child[node][0] = static_cast<int16_t>(first);
        child[node][1] = static_cast<int16_t>(second);
        parent[first] = parent[second] = static_cast<int16_t>(node);
    }
}

std::vector<std::vector<bool>> HuffmanCodesByScan(const uint16_t weights[256]) {
    int16_t child[511][2];
    int16_t parent[511];
    BuildHuffmanTreeByScan(weights, child, parent);
    std::vector<std::vector<bool>> codes(256);
    for (int value = 0; value < 256; ++value) {
        std::vector<bool> code;
        // Walks from leaf to root, noting 1 where the node is its parent's second child, then
        // reverses so the code reads from the root. Zero-weight leaves get codes too.
        for (int node = value; parent[node] != -1; node = parent[node]) {
            code.push_back(child[parent[node]][1] == node);
        }
        std::reverse(code.begin(), code.end());
        codes[static_cast<size_t>(value)] = code;
    }
    return codes;
}

std::vector<uint8_t> EncodeHuffmanWithWeights(const std::vector<uint8_t> &data, const uint16_t weights[256]) {
    // Each code packed once into the low bits (first branch lowest), then
    // written whole; codes are at most 255 bits long.
    const auto codes = HuffmanCodesByScan(weights);
    std::vector<uint8_t> coded;
    coded.reserve(data.size());
    uint64_t pending = 0;
    unsigned pendingBits = 0;
    for (uint8_t b : data) {
        for (bool v : codes[b]) {
            // Bits fill pending from its low end; a full 64 bits goes out low byte first.
            pending |= uint64_t{v} << pendingBits;
            if (++pendingBits == 64) {
                for (int k = 0; k < 8; ++k) {
                    coded.push_back(static_cast<uint8_t>(pending >> (8 * k)));
                }
                pending = 0;
                pendingBits = 0;
            }
        }
    }
    // The last partial word goes out in as many whole bytes as its bits need, with the unused high
    // bits zero.
    for (unsigned k = 0; k * 8 < pendingBits; ++k) {
        coded.push_back(static_cast<uint8_t>(pending >> (8 * k)));
    }
    // Head, most significant bit first: width minus one in 6 bits and the raw size in that width,
    // the same for the coded size, then the 256 weights. For 1000 bytes the width is 10, so 9 is
    // written in 6 bits, then 1000 in 10.
    MsbBitWriter head;
    const unsigned w1 = BitWidth(data.size());
    head.Write(w1 - 1, 6);
    head.Write(data.size(), w1);
    const unsigned w2 = BitWidth(coded.size());
    head.Write(w2 - 1, 6);
    head.Write(coded.size(), w2);
    uint16_t previous = 0;
    for (int symbol = 0; symbol < 256; ++symbol) {
        const uint16_t w = weights[symbol];
        // Weights after the first are stored as the gap from the previous one, with the sign bit
        // set when the weight falls. For example, 5 then 3 gives magnitude 2, k 0 and sign 1.
        const uint32_t magnitude = symbol == 0 ? w : (w >= previous ? w - previous : previous - w);
        const unsigned k = WeightWidthCode(magnitude);
        head.Write(k, 3);
        head.Write(symbol != 0 && w < previous ? 1 : 0, 1);
        head.Write(magnitude, (k + 1) * 2);
        previous = w;
    }
    // The head's last byte is padded with zero bits before the coded bytes follow.
    std::vector<uint8_t> out = head.bytes;
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

std::vector<uint8_t> EncodeHuffmanForTest(const std::vector<uint8_t> &data) {
    std::array<uint64_t, 256> counts{};
    for (uint8_t b : data) {
        ++counts[b];
    }
    const uint64_t most = *std::max_element(counts.begin(), counts.end());
    uint16_t weights[256];
    for (int i = 0; i < 256; ++i) {
        const uint64_t c = counts[static_cast<size_t>(i)];
        // Weights are the byte counts, scaled down proportionally when the largest exceeds 65535.
        // A present byte keeps at least 1 and an absent one gets 0; with a largest count of
        // 131070, a count of 1 scales to 0 and is raised to 1.
        weights[i] = c == 0 ? 0 : static_cast<uint16_t>(std::max<uint64_t>(1, most > 65535 ? c * 65535 / most : c));
    }
    return EncodeHuffmanWithWeights(data, weights);
}

// Node 0 is the unnamed root, which is never listed as any node's child.
ArchiveWriter::ArchiveWriter(const ArchiveWriterOptions &options) : options_(options) {
    Node root;
    root.directory = true;
    nodes_.push_back(root);
}

// Returns 0 for not found; the root can't be a real match because it is never a child.
size_t ArchiveWriter::ChildNamed(size_t directory, const std::string &name) const {
    for (size_t child : nodes_[directory].children) {
        if (nodes_[child].name == name) {
            return child;
        }
    }
    return 0;
}

// Splits on '/' and skips empty parts, so "a//b/" and "a/b" reach the same node, creating missing
// levels under their parent. An empty path returns the root.
size_t ArchiveWriter::FindOrAddDirectory(const std::string &path) {
    size_t current = 0;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string name = path.substr(start, end - start);
        if (!name.empty()) {
            size_t child = ChildNamed(current, name);
            if (child == 0) {
                Node node;
                node.name = name;
                node.directory = true;
                node.parent = current;
                nodes_.push_back(node);
                child = nodes_.size() - 1;
                nodes_[current].children.push_back(child);
            }
            current = child;
        }
        start = end + 1;
    }
    return current;
}

void ArchiveWriter::AddDirectory(const std::string &path) {
    FindOrAddDirectory(path);
}

void ArchiveWriter::AddFile(const std::string &path, const std::vector<uint8_t> &data, ArchiveFileLayers layers) {
    const size_t slash = path.rfind('/');
    // The part before the last slash names the parent directory, created if needed; a path without
    // a slash goes under the root. No existing entry is looked up, so adding one path twice gives
    // two entries.
    const size_t directory = slash == std::string::npos ? 0 : FindOrAddDirectory(path.substr(0, slash));
    Node node;
    node.name = slash == std::string::npos ? path : path.substr(slash + 1);
    node.data = data;
    node.layers = layers;
    node.parent = directory;
    nodes_.push_back(node);
    nodes_[directory].children.push_back(nodes_.size() - 1);
}

void ArchiveWriter::AddFile(const std::string &path, const std::string &text, ArchiveFileLayers layers) {
    AddFile(path, std::vector<uint8_t>(text.begin(), text.end()), layers);
}

// Each call rebuilds everything from the nodes and refreshes tableBlock_ and layout_.
std::vector<uint8_t> ArchiveWriter::Build() const {
    const int32_t code = options_.charCode;
    // Width of the zero character ending each stored name, at least one byte.
    const int unit = std::max(GetCharCodeUnitSize(code), 1);

    // Directories in breadth-first order; record 0 is the root, then each
    // directory's entries one after another.
    std::vector<size_t> directories{0};
    // The list grows while it is read, which gives breadth-first order.
    for (size_t i = 0; i < directories.size(); ++i) {
        for (size_t child : nodes_[directories[i]].children) {
            if (nodes_[child].directory) {
                directories.push_back(child);
            }
        }
    }
    std::vector<size_t> recordOf(nodes_.size());
    std::vector<size_t> firstEntryOf(nodes_.size());
    std::vector<size_t> directoryIndexOf(nodes_.size());
    // order is the file-record sequence: the root itself, then each directory's children as a
    // contiguous run starting at firstEntryOf. A root with file f and directory d, where d holds
    // g, gives root, f, d, g.
    std::vector<size_t> order{0};
    recordOf[0] = 0;
    for (size_t d = 0; d < directories.size(); ++d) {
        directoryIndexOf[directories[d]] = d;
        firstEntryOf[directories[d]] = order.size();
        for (size_t child : nodes_[directories[d]].children) {
            recordOf[child] = order.size();
            order.push_back(child);
        }
    }

    // Name table.
    std::vector<uint8_t> table;
    std::vector<uint64_t> nameOffset(nodes_.size());
    std::vector<std::vector<uint8_t>> comparison(nodes_.size());
    for (size_t n = 0; n < nodes_.size(); ++n) {
        const std::u32string name = Utf8ToUtf32(nodes_[n].name);
        const std::vector<uint8_t> stored = EncodeName(name, code);
        comparison[n] = EncodeName(UpperAscii(name), code);
        // Entry: 16-bit count of 4-byte units, 16-bit byte sum of the uppercase name, the
        // uppercase name zero-padded to those units, then the name as given plus one zero
        // character, padded to 4 bytes. The count always leaves a zero after the uppercase name.
        // For "ab" in a one-byte code that is 1 unit, and 4 + 4 + 2 + 1 = 11 bytes padded to 12.
        const size_t units = comparison[n].size() / 4 + 1;
        uint16_t sum = 0;
        for (uint8_t b : comparison[n]) {
            // The sum wraps at 16 bits.
            sum = static_cast<uint16_t>(sum + b);
        }
        nameOffset[n] = table.size();
        const size_t at = table.size();
        table.resize(at + 4 + units * 4, 0);
        Put16(table, at, static_cast<uint16_t>(units));
        Put16(table, at + 2, sum);
        std::copy(comparison[n].begin(), comparison[n].end(), table.begin() + static_cast<std::ptrdiff_t>(at + 4));
        table.insert(table.end(), stored.begin(), stored.end());
        table.resize(table.size() + static_cast<size_t>(unit), 0);
        table.resize((table.size() + 3) & ~size_t{3}, 0);
    }
    // The file table, then the directory table, follow the names; both offsets count from the
    // start of the table block.
    const uint64_t fileTable = table.size();
    table.resize(table.size() + order.size() * kFileRecordSize, 0);
    const uint64_t directoryTable = table.size();
    table.resize(table.size() + directories.size() * kDirectoryRecordSize, 0);

    // File data, keyed per file.
    const char *keyString = options_.keyString != nullptr ? options_.keyString : kDefaultArchiveKeyString;
    const size_t keyLength = std::min<size_t>(std::strlen(keyString), kArchiveKeyStringMax);
    std::vector<uint8_t> dataArea;
    // Bytes coded at each end of a file when Huffman coding is partial; huffmanKb 255 codes the
    // whole file.
    const uint64_t partialBytes = uint64_t{options_.huffmanKb} * 1024;
    for (size_t r = 0; r < order.size(); ++r) {
        const size_t n = order[r];
        const Node &node = nodes_[n];
        const size_t at = fileTable + r * kFileRecordSize;
        // Eight-byte fields: name offset, attribute, three time stamps, data position, raw size,
        // LZ size and Huffman size.
        StoreU64(table, at, nameOffset[n]);
        StoreU64(table, at + 8, node.directory ? kDirectoryAttribute : kFileAttribute);
        StoreU64(table, at + 16, kSampleFileTime);
        StoreU64(table, at + 24, kSampleFileTime);
        StoreU64(table, at + 32, kSampleFileTime + 10000000);
        if (node.directory) {
            // A directory's record points at its directory record instead of data, with size 0 and
            // neither layer.
            StoreU64(table, at + 40, directoryIndexOf[n] * kDirectoryRecordSize);
            StoreU64(table, at + 48, 0);
            StoreU64(table, at + 56, kNone);
            StoreU64(table, at + 64, kNone);
            continue;
        }
        // Layers go on as LZ, then Huffman, then the key, so a reader removes them in reverse.
        std::vector<uint8_t> layered = node.layers.lz ? EncodeLzForTest(node.data) : node.data;
        const uint64_t lzSize = node.layers.lz ? layered.size() : kNone;
        uint64_t huffmanSize = kNone;
        if (node.layers.huffman) {
            const uint64_t s = layered.size();
            // Partial coding: with huffmanKb 1 and 5000 bytes after LZ, the first and last 1024
            // bytes are coded together and the middle 2952 follow as is. huffmanSize counts only
            // the coded part.
            if (options_.huffmanKb == 255 || s <= 2 * partialBytes) {
                layered = EncodeHuffmanForTest(layered);
                huffmanSize = layered.size();
            } else {
                std::vector<uint8_t> ends(layered.begin(), layered.begin() + static_cast<std::ptrdiff_t>(partialBytes));
                ends.insert(ends.end(), layered.end() - static_cast<std::ptrdiff_t>(partialBytes), layered.end());
                std::vector<uint8_t> stored = EncodeHuffmanForTest(ends);
                huffmanSize = stored.size();
                stored.insert(stored.end(), layered.begin() + static_cast<std::ptrdiff_t>(partialBytes),
                              layered.end() - static_cast<std::ptrdiff_t>(partialBytes));
                layered = stored;
            }
        }
        if (!options_.noKey) {
            if (options_.tables != nullptr) {
                // In both keyed paths the XOR position starts at the file's raw size rather than
                // 0.
                XorTables(layered.data(), layered.size(), node.data.size(), *options_.tables);
            } else {
                // Per-file key text: the archive key string, the file's uppercase name, then each
                // ancestor's uppercase name going up and stopping before the root. It is cut to
                // kArchiveFileKeyStringMax and passed with a trailing zero that the length leaves
                // out.
                std::vector<uint8_t> fileKey(keyString, keyString + keyLength);
                fileKey.insert(fileKey.end(), comparison[n].begin(), comparison[n].end());
                for (size_t d = node.parent; d != 0; d = nodes_[d].parent) {
                    fileKey.insert(fileKey.end(), comparison[d].begin(), comparison[d].end());
                }
                fileKey.resize(std::min<size_t>(fileKey.size(), kArchiveFileKeyStringMax));
                fileKey.push_back(0);
                ArchiveKey key;
                MakeArchiveKey(fileKey.data(), fileKey.size() - 1, &key);
                XorClassic(layered.data(), layered.size(), node.data.size(), key);
            }
        }
        // Data position counts from the start of the data area, and the stored size is the raw
        // size before any layer.
        StoreU64(table, at + 40, dataArea.size());
        StoreU64(table, at + 48, node.data.size());
        StoreU64(table, at + 56, lzSize);
        StoreU64(table, at + 64, huffmanSize);
        dataArea.insert(dataArea.end(), layered.begin(), layered.end());
    }
    for (size_t d = 0; d < directories.size(); ++d) {
        const size_t n = directories[d];
        const size_t at = directoryTable + d * kDirectoryRecordSize;
        // Directory record: offset of its own file record, its parent's directory record (none for
        // the root), child count and offset of its first child record.
        StoreU64(table, at, recordOf[n] * kFileRecordSize);
        StoreU64(table, at + 8, n == 0 ? kNone : directoryIndexOf[nodes_[n].parent] * kDirectoryRecordSize);
        StoreU64(table, at + 16, nodes_[n].children.size());
        StoreU64(table, at + 24, firstEntryOf[n] * kFileRecordSize);
    }
    tableBlock_ = table;

    // Unless rawTableBlock is set, the table block is packed with LZ then Huffman. It is keyed
    // from position 0 with the archive-wide key, not a per-file one.
    std::vector<uint8_t> storedTable = options_.rawTableBlock ? table : EncodeHuffmanForTest(EncodeLzForTest(table));
    if (!options_.noKey) {
        if (options_.tables != nullptr) {
            XorTables(storedTable.data(), storedTable.size(), 0, *options_.tables);
        } else {
            ArchiveKey key;
            MakeArchiveKey(keyString, keyLength, &key);
            XorClassic(storedTable.data(), storedTable.size(), 0, key);
        }
    }

    // Header: "DX", a 16-bit 8, table size, data start (64) and table start after the data, file
    // and directory table offsets, char code, and flags with the generation in the high 16 bits,
    // bit 0 for no key and bit 1 for a raw table. huffmanKb sits at 48 and key material from 49,
    // which must end by byte 64.
    std::vector<uint8_t> out(64, 0);
    out[0] = 'D';
    out[1] = 'X';
    Put16(out, 2, 8);
    Put32(out, 4, static_cast<uint32_t>(table.size()));
    StoreU64(out, 8, 64);
    StoreU64(out, 16, 64 + dataArea.size());
    StoreU64(out, 24, fileTable);
    StoreU64(out, 32, directoryTable);
    Put32(out, 40, static_cast<uint32_t>(code));
    uint32_t flags = uint32_t{options_.generation} << 16;
    flags |= options_.noKey ? 1u : 0u;
    flags |= options_.rawTableBlock ? 2u : 0u;
    Put32(out, 44, flags);
    out[48] = options_.huffmanKb;
    std::memcpy(&out[49], options_.keyMaterial, kArchiveKeyMaterialSize);
    out.insert(out.end(), dataArea.begin(), dataArea.end());
    out.insert(out.end(), storedTable.begin(), storedTable.end());
    layout_ = Layout{64, 64 + dataArea.size(), static_cast<uint32_t>(table.size()), fileTable, directoryTable};
    return out;
}

// Builds afresh on each call; returns false if the file could not be opened or fully written.
bool ArchiveWriter::WriteTo(const std::string &nativePath) const {
    const std::vector<uint8_t> bytes = Build();
    std::ofstream file(nativePath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}
