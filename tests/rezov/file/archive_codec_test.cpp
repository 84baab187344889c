/*
 * Tests the archive codecs: a CRC-32 checked against zlib, an LZ block decoder fed hand-built
 * token streams, a Huffman tree builder checked against a reference scan over all nodes, and a
 * Huffman stream decoder. LzBlock puts a 9-byte head in front of the tokens. DecodeLzVector calls
 * DecodeLz twice: first with no output to learn the size, then into a buffer of that size.
 * GameLikeData makes seeded, repeatable data for the round trips. Both decoders return the decoded
 * size on success and -1 for damaged input.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rezov/file/archive_lz.h"
#include "rezov/file/crc32.h"
#include "rezov/file/huffman.h"
#include "support/archive_writer.h"

namespace {

// Each int is cut to its low byte, so values must stay in 0..255 to mean what they say.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// An LZ block from its tokens: the head is filled in.
std::vector<uint8_t> LzBlock(uint32_t decodedSize, uint8_t escape, const std::vector<uint8_t> &tokens) {
    std::vector<uint8_t> block(9);
    // The coded size counts the 9-byte head as well as the tokens, so two tokens give 11.
    const uint32_t coded = static_cast<uint32_t>(9 + tokens.size());
    // The sizes are copied in host byte order, which is the byte order the decoder is expected to
    // read.
    std::memcpy(&block[0], &decodedSize, 4);
    std::memcpy(&block[4], &coded, 4);
    block[8] = escape;
    block.insert(block.end(), tokens.begin(), tokens.end());
    return block;
}

std::vector<uint8_t> DecodeLzVector(const std::vector<uint8_t> &block, int64_t *result) {
    // With a null output and size 0, DecodeLz reports the decoded size. A negative result leaves
    // the buffer empty, and the second call then passes the failure back through result.
    const int64_t size = DecodeLz(block.data(), block.size(), nullptr, 0);
    std::vector<uint8_t> out(size > 0 ? static_cast<size_t>(size) : 0);
    *result = DecodeLz(block.data(), block.size(), out.data(), out.size());
    return out;
}

std::vector<uint8_t> GameLikeData(size_t size, uint32_t seed) {
    // A fixed seed makes each call with the same arguments give the same bytes.
    std::mt19937 random(seed);
    std::vector<uint8_t> out;
    // The multibyte UTF-8 word puts non-ASCII bytes among the text.
    const std::string words[] = {"Hero ", "potion ", "のみもの", "\r\n", "Map001 ", "event ", "0000"};
    while (out.size() < size) {
        if (random() % 3 == 0) {
            // A row of bitmap pixels with runs.
            const uint8_t colour = static_cast<uint8_t>(random());
            const size_t run = 4 + random() % 60;
            out.insert(out.end(), run, colour);
        } else {
            const std::string &w = words[random() % 7];
            out.insert(out.end(), w.begin(), w.end());
        }
    }
    // The last run or word can overshoot, so the data is cut back to exactly size bytes.
    out.resize(size);
    return out;
}

TEST(Crc32, MatchesStandardCheckValuesAndZlib) {
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("", 0), 0u);
    const std::vector<uint8_t> data = GameLikeData(10007, 3);
    // zlib's crc32 started from 0 gives the reference value for the same 10007 bytes.
    EXPECT_EQ(Crc32(data.data(), data.size()), crc32(0, data.data(), static_cast<uInt>(data.size())));
}

TEST(DecodeLz, DecodesTheTokenKinds) {
    struct Case {
        const char *name;
        std::vector<uint8_t> block;
        std::vector<uint8_t> expected;
    };
    // For example, in the short match, 'a', 'b' are followed by a 4-byte copy from 2 back, which
    // appends 'a', 'b', 'a', 'b' for six bytes in all.
    const Case cases[] = {
        {"head only", LzBlock(0, 0x10, {}), {}},
        {"escape pair is one escape byte", LzBlock(3, 0x10, Bytes({'a', 0x10, 0x10, 'b'})), Bytes({'a', 0x10, 'b'})},
        // Code 0 (below the escape): length 4, one distance byte 1 -> distance 2.
        {"short match", LzBlock(6, 0x10, Bytes({'a', 'b', 0x10, 0x00, 0x01})), Bytes({'a', 'b', 'a', 'b', 'a', 'b'})},
        // Code 0x11 stands for A = 0x10: length (0x10 >> 3) + 4 = 6, distance 1.
        {"code above the escape is one less", LzBlock(7, 0x10, Bytes({'z', 0x10, 0x11, 0x00})),
         std::vector<uint8_t>(7, 'z')},
        // A = 48: length 10, distance 1: the previous byte ten times.
        {"distance 1 repeats the last byte", LzBlock(11, 0x10, Bytes({'q', 0x10, 49, 0x00})),
         std::vector<uint8_t>(11, 'q')},
        // A = 4 (length bit set, B = 1): length (0 | 1 << 5) + 4 = 36, distance 1.
        {"extended length", LzBlock(37, 0xFF, Bytes({'x', 0xFF, 0x04, 0x01, 0x00})), std::vector<uint8_t>(37, 'x')},
    };
    for (const Case &c : cases) {
        // SCOPED_TRACE adds the case name to any failure inside the loop.
        SCOPED_TRACE(c.name);
        int64_t result = 0;
        const std::vector<uint8_t> out = DecodeLzVector(c.block, &result);
        EXPECT_EQ(result, static_cast<int64_t>(c.expected.size()));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(DecodeLz, TwoAndThreeByteDistancesReachFarBack) {
    // Copies of the start at distances that need two and three bytes.
    std::vector<uint8_t> tokens;
    std::vector<uint8_t> expected;
    // These literals run 1..200 and never hit 0, so 0 can serve as the escape.
    for (int i = 0; i < 300; ++i) {
        expected.push_back(static_cast<uint8_t>(i % 200 + 1));
    }
    // Padding with 7 up to 66000 bytes puts byte 0 more than 65536 back from the end, so reaching
    // it needs a third distance byte.
    expected.resize(66000, 7);
    tokens = expected;
    // Escape 0, so each code byte is A + 1. A = (0 << 3) | 1: length 4, two
    // distance bytes; distance 300.
    const size_t target1 = expected.size() - 300;
    // The distance is stored less one, low byte first: 300 is written as 299, split into its low
    // and high bytes.
    tokens.insert(tokens.end(), {0, 2, static_cast<uint8_t>((300 - 1) & 0xFF), static_cast<uint8_t>((300 - 1) >> 8)});
    for (int k = 0; k < 4; ++k) {
        expected.push_back(expected[target1 + static_cast<size_t>(k)]);
    }
    // A = (1 << 3) | 2: length 5, three distance bytes; distance back to byte 0.
    const size_t distance = expected.size();
    // Code 11 with escape 0 stands for A = 10, that is (1 << 3) | 2.
    tokens.insert(tokens.end(),
                  {0, 11, static_cast<uint8_t>((distance - 1) & 0xFF),
                   static_cast<uint8_t>(((distance - 1) >> 8) & 0xFF), static_cast<uint8_t>((distance - 1) >> 16)});
    for (int k = 0; k < 5; ++k) {
        expected.push_back(expected[static_cast<size_t>(k)]);
    }
    int64_t result = 0;
    // Escape 0 does not occur among the literals above.
    EXPECT_EQ(DecodeLzVector(LzBlock(static_cast<uint32_t>(expected.size()), 0, tokens), &result), expected);
    EXPECT_EQ(result, static_cast<int64_t>(expected.size()));
}

TEST(DecodeLz, RefusesDamagedBlocks) {
    struct Case {
        const char *name;
        std::vector<uint8_t> block;
    };
    // For example, in "distance before the output start", four bytes are out and distance byte 4
    // means 5 back, one byte before the start.
    const Case cases[] = {
        {"distance-size code 3", LzBlock(8, 0x10, Bytes({'a', 'b', 'c', 'd', 0x10, 0x03, 0, 0, 0, 0}))},
        {"distance before the output start", LzBlock(8, 0x10, Bytes({'a', 'b', 'c', 'd', 0x10, 0x00, 0x04}))},
        {"match past the decoded size", LzBlock(4, 0x10, Bytes({'a', 0x10, 0x00, 0x00}))},
        {"literals past the decoded size", LzBlock(2, 0x10, Bytes({'a', 'b', 'c'}))},
        {"escape at the end", LzBlock(2, 0x10, Bytes({'a', 0x10}))},
        {"missing distance byte", LzBlock(6, 0x10, Bytes({'a', 'b', 0x10, 0x01, 0x00}))},
        {"missing length byte", LzBlock(40, 0x10, Bytes({'a', 0x10, 0x04}))},
        {"tokens short of the decoded size", LzBlock(9, 0x10, Bytes({'a', 'b'}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The 64-byte output is large enough for every case, so only the damage in the tokens can
        // make the call fail.
        std::vector<uint8_t> out(64, 0xEE);
        EXPECT_EQ(DecodeLz(c.block.data(), c.block.size(), out.data(), out.size()), -1);
    }
    std::vector<uint8_t> block = LzBlock(4, 0x10, Bytes({'a', 'b', 'c', 'd'}));
    std::vector<uint8_t> out(4);
    // Eight bytes are one short of the 9-byte head.
    EXPECT_EQ(DecodeLz(block.data(), 8, out.data(), out.size()), -1) << "head cut off";
    // The head claims 13 coded bytes, but only 12 are passed.
    EXPECT_EQ(DecodeLz(block.data(), block.size() - 1, out.data(), out.size()), -1) << "coded size past the source";
    // The head says 4 decoded bytes, but the output holds only 3.
    EXPECT_EQ(DecodeLz(block.data(), block.size(), out.data(), 3), -1) << "output too small";
}

TEST(DecodeLz, RoundTripsEncodedData) {
    std::mt19937 random(5);
    std::vector<uint8_t> noise(5000);
    for (auto &b : noise) {
        b = static_cast<uint8_t>(random());
    }
    const std::vector<std::vector<uint8_t>> inputs = {
        {}, Bytes({7}), std::vector<uint8_t>(100000, 0), noise, GameLikeData(300000, 1),
    };
    for (const auto &input : inputs) {
        const std::vector<uint8_t> block = EncodeLzForTest(input);
        int64_t result = 0;
        EXPECT_EQ(DecodeLzVector(block, &result), input);
        EXPECT_EQ(result, static_cast<int64_t>(input.size()));
    }
}

TEST(HuffmanTree, MatchesTheScanOverAllNodesIncludingTies) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        uint16_t weights[256];
        // Spreads cycle through 2, 5, 300 and 65536. The small spreads give many zero and equal
        // weights, so the order of ties is tested; the largest covers the full uint16_t range.
        const int spread = round % 4 == 0 ? 2 : round % 4 == 1 ? 5 : round % 4 == 2 ? 300 : 65536;
        for (auto &w : weights) {
            w = static_cast<uint16_t>(random() % static_cast<unsigned>(spread));
        }
        HuffmanTree tree;
        BuildHuffmanTree(weights, &tree);
        // 511 entries hold the 256 leaves and the 255 joining nodes of a full binary tree over 256
        // values.
        int16_t child[511][2];
        int16_t parent[511];
        BuildHuffmanTreeByScan(weights, child, parent);
        // Only the child tables are compared; the parent array of the scan is not checked.
        ASSERT_EQ(std::memcmp(tree.child, child, sizeof child), 0) << "round " << round;
    }
}

// A stream with the given weights whose code bytes are given by hand: the
// head comes from encoding as many zero bytes, whose codes are then replaced.
std::vector<uint8_t> HuffmanStreamWithCodes(const uint16_t weights[256], size_t decodedSize,
                                            const std::vector<uint8_t> &codeBytes) {
    std::vector<uint8_t> stream = EncodeHuffmanWithWeights(std::vector<uint8_t>(decodedSize, 0), weights);
    // The zero value's code length times the count, rounded up to whole bytes, is the size of the
    // code section at the end of the stream.
    const size_t zeroCodeBytes = (HuffmanCodesByScan(weights)[0].size() * decodedSize + 7) / 8;
    // This guards the subtraction when the codes would be at least as long as the stream.
    const size_t kept = stream.size() > zeroCodeBytes ? stream.size() - zeroCodeBytes : 0;
    stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(kept), stream.end());
    stream.insert(stream.end(), codeBytes.begin(), codeBytes.end());
    return stream;
}

TEST(DecodeHuffman, EqualWeightsGiveEightBitCodesReadFromTheLowBit) {
    uint16_t weights[256];
    for (auto &w : weights) {
        w = 3;
    }
    // Every value has an 8-bit code equal to its own bits, highest first; codes
    // are taken from the low bit of each byte, so 0x80 holds value 1.
    const std::vector<uint8_t> stream = HuffmanStreamWithCodes(weights, 2, Bytes({0x80, 0x01}));
    std::vector<uint8_t> out(2);
    EXPECT_EQ(DecodeHuffman(stream.data(), stream.size(), out.data(), out.size()), 2);
    EXPECT_EQ(out, Bytes({1, 0x80}));
}

TEST(DecodeHuffman, TwoEqualWeightsAmongZerosFollowTheIndexOrder) {
    uint16_t weights[256] = {};
    weights['A'] = 5;
    weights['B'] = 5;
    // B's code is 0 and A's is 1 1: B A B is the bits 0 1 1 0, low bit first.
    const std::vector<uint8_t> stream = HuffmanStreamWithCodes(weights, 3, Bytes({0x06}));
    std::vector<uint8_t> out(3);
    // As with DecodeLz, a null output with size 0 returns just the decoded size.
    EXPECT_EQ(DecodeHuffman(stream.data(), stream.size(), nullptr, 0), 3);
    EXPECT_EQ(DecodeHuffman(stream.data(), stream.size(), out.data(), out.size()), 3);
    EXPECT_EQ(std::string(out.begin(), out.end()), "BAB");
}

TEST(DecodeHuffman, RoundTripsDataWithShortAndLongCodes) {
    std::vector<uint8_t> skewed;
    // Weights that double make codes far longer than the 9-bit table.
    for (int v = 0; v < 20; ++v) {
        // Run lengths double from 1 up to 32768 and then stay there; each v * 7 is a distinct byte
        // from 0 to 133.
        skewed.insert(skewed.end(), size_t{1} << (v < 16 ? v : 15), static_cast<uint8_t>(v * 7));
    }
    std::mt19937 random(2);
    std::vector<uint8_t> noise(4096);
    for (auto &b : noise) {
        b = static_cast<uint8_t>(random());
    }
    const std::vector<std::vector<uint8_t>> inputs = {{},     Bytes({42}), std::vector<uint8_t>(1000, 9),
                                                      skewed, noise,       GameLikeData(200000, 4)};
    for (const auto &input : inputs) {
        const std::vector<uint8_t> stream = EncodeHuffmanForTest(input);
        EXPECT_EQ(DecodeHuffman(stream.data(), stream.size(), nullptr, 0), static_cast<int64_t>(input.size()));
        std::vector<uint8_t> out(input.size());
        EXPECT_EQ(DecodeHuffman(stream.data(), stream.size(), out.data(), out.size()),
                  static_cast<int64_t>(input.size()));
        EXPECT_EQ(out, input);
    }
}

TEST(DecodeHuffman, RefusesDamagedStreams) {
    const std::vector<uint8_t> input = GameLikeData(5000, 8);
    const std::vector<uint8_t> stream = EncodeHuffmanForTest(input);
    std::vector<uint8_t> out(input.size());
    // Twenty bytes are too few for the head with its weights.
    EXPECT_EQ(DecodeHuffman(stream.data(), 20, nullptr, 0), -1) << "head cut off";
    EXPECT_EQ(DecodeHuffman(stream.data(), stream.size() - 50, out.data(), out.size()), -1) << "codes cut off";
    EXPECT_EQ(DecodeHuffman(stream.data(), stream.size(), out.data(), out.size() - 1), -1) << "output too small";
    // An empty source is refused even when no output is asked for.
    EXPECT_EQ(DecodeHuffman(stream.data(), 0, nullptr, 0), -1);
}

} // namespace
