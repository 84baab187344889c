// The archives' Huffman stream: a bit-packed head with the decoded size and
// 256 symbol weights, then the codes of a tree built from those weights.
#pragma once

#include <cstddef>
#include <cstdint>

// With a null output, returns the decoded size the head states. Otherwise
// decodes into output and returns the decoded size. -1 for a damaged stream:
// a head that runs past sourceSize, a decoded size above outputSize, or codes
// that need more bits than the source holds.
int64_t DecodeHuffman(const void *source, size_t sourceSize, void *output, size_t outputSize);

// The code tree both sides build from the weights: nodes 0-255 are the byte
// values, 256-510 the merges in order, 510 the root. child[n][b] is the node
// that branch bit b leads to (-1 for a leaf).
struct HuffmanTree {
    int16_t child[511][2];
    int16_t parent[511];
};

// Builds the tree: each merge joins the two parentless nodes of least weight,
// the lower index winning among equal weights; the first becomes branch 0.
void BuildHuffmanTree(const uint16_t weights[256], HuffmanTree *tree);
