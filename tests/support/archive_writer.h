// Test-only writer of the layer's archives and of their LZ and Huffman
// layers, so that tests build their fixtures in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rezov/file/archive_key.h"

// LZ block with greedy matching. escape < 0 picks the least frequent byte.
std::vector<uint8_t> EncodeLzForTest(const std::vector<uint8_t> &data, int escape = -1);

// Huffman stream; the weights are the byte counts scaled into 16 bits.
std::vector<uint8_t> EncodeHuffmanForTest(const std::vector<uint8_t> &data);
// The same with the weights given (every byte of data needs a non-zero weight
// unless the caller wants to test codes of weight-0 values).
std::vector<uint8_t> EncodeHuffmanWithWeights(const std::vector<uint8_t> &data, const uint16_t weights[256]);

// The tree as the plain reference scan builds it (every merge scans all nodes
// for the two parentless nodes of least weight, the lower index first), and
// the code of each value, first branch first.
void BuildHuffmanTreeByScan(const uint16_t weights[256], int16_t child[511][2], int16_t parent[511]);
std::vector<std::vector<bool>> HuffmanCodesByScan(const uint16_t weights[256]);

struct ArchiveWriterOptions {
    // Character code of the names (written into the header); names are given
    // in UTF-8 and converted.
    int32_t charCode = 932;
    // Key string; null means the default key string.
    const char *keyString = nullptr;
    bool noKey = false;
    // Table scheme: the data is converted with these tables instead of the
    // classic keys; keyMaterial goes into the header.
    const ArchiveKeyTables *tables = nullptr;
    uint8_t keyMaterial[kArchiveKeyMaterialSize] = {};
    // Stores the table block without LZ and Huffman layers (flag bit 1).
    bool rawTableBlock = false;
    // Huffman size N in KB; 255 = Huffman over whole files.
    uint8_t huffmanKb = 255;
    uint16_t generation = 0;
};

struct ArchiveFileLayers {
    bool lz = true;
    bool huffman = false;
};

class ArchiveWriter {
public:
    explicit ArchiveWriter(const ArchiveWriterOptions &options = {});

    // path uses "/" between folders; missing folders are created.
    void AddFile(const std::string &path, const std::vector<uint8_t> &data, ArchiveFileLayers layers = {});
    void AddFile(const std::string &path, const std::string &text, ArchiveFileLayers layers = {});
    void AddDirectory(const std::string &path);

    std::vector<uint8_t> Build() const;
    // Builds and writes the archive to a file; false on failure.
    bool WriteTo(const std::string &nativePath) const;

    // Offsets of the last Build, for tests that damage given parts.
    struct Layout {
        uint64_t dataStart = 0;
        uint64_t tableOffset = 0;
        uint32_t tableSize = 0;
        uint64_t fileTableOffset = 0;
        uint64_t directoryTableOffset = 0;
    };
    const Layout &LastLayout() const { return layout_; }
    // The decoded table block of the last Build.
    const std::vector<uint8_t> &LastTableBlock() const { return tableBlock_; }

private:
    struct Node {
        std::string name; // UTF-8
        bool directory = false;
        std::vector<uint8_t> data;
        ArchiveFileLayers layers;
        std::vector<size_t> children; // indices into nodes_
        size_t parent = 0;
    };
    size_t FindOrAddDirectory(const std::string &path);
    size_t ChildNamed(size_t directory, const std::string &name) const;

    ArchiveWriterOptions options_;
    std::vector<Node> nodes_;
    mutable Layout layout_;
    mutable std::vector<uint8_t> tableBlock_;
};

// Little-endian stores, for tests that patch archive bytes.
void StoreU64(std::vector<uint8_t> &bytes, size_t offset, uint64_t value);
uint64_t LoadU64(const std::vector<uint8_t> &bytes, size_t offset);
