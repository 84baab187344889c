/*
 * Checks the classic key scheme and the table scheme of archive data conversion. A key string
 * becomes a seven-byte key built from two CRC-32 values, and classic conversion XORs data with
 * that key, cycling by absolute position modulo 7. From format version 331 on, conversion instead
 * XORs table entries picked by the bytes of the position. Format version, tables in force, deriver
 * and message box sink are set through free functions and persist, so tests reset what they
 * change.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "rezov/file/archive_key.h"

namespace {

uint32_t ZlibCrc(const std::string &bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The key as the format defines it, computed with zlib's CRC-32.
ArchiveKey ExpectedKey(const std::string &used) {
    // Bytes at even indices form one string and bytes at odd indices the other, and each is hashed
    // on its own.
    std::string even;
    std::string odd;
    for (size_t i = 0; i < used.size(); ++i) {
        (i % 2 == 0 ? even : odd).push_back(used[i]);
    }
    const uint32_t c0 = ZlibCrc(even);
    const uint32_t c1 = ZlibCrc(odd);
    ArchiveKey key{};
    // Key bytes 0 to 3 are the first CRC, low byte first. Bytes 4 to 6 are the low three bytes of
    // the second CRC, whose top byte is dropped.
    for (int i = 0; i < 4; ++i) {
        key.bytes[i] = static_cast<uint8_t>(c0 >> (8 * i));
    }
    for (int i = 0; i < 3; ++i) {
        key.bytes[4 + i] = static_cast<uint8_t>(c1 >> (8 * i));
    }
    return key;
}

class ArchiveKeyTest : public ::testing::Test {
protected:
    // Version 0 selects the classic scheme, so each test starts from it.
    void SetUp() override { SetArchiveFormatVersion(0); }
    void TearDown() override {
        SetArchiveFormatVersion(0);
        SetArchiveKeyTablesInForce(nullptr);
        SetPlatformMessageBoxSink(nullptr);
    }
};

TEST_F(ArchiveKeyTest, KeyStringsUnderFourBytesTakeTheDefaultAfterThem) {
    struct Case {
        std::string given;
        std::string used;
    };
    const std::string defaultKey = kDefaultArchiveKeyString;
    // Keys shorter than four bytes get the default appended after them rather than replaced, and
    // the empty string becomes the default alone. Keys of four bytes up to 63 are used unchanged.
    const Case cases[] = {
        {"x", "x" + defaultKey}, // 9 bytes: 5 even, 4 odd
        {"abc", "abc" + defaultKey}, {"abcd", "abcd"}, {"", defaultKey}, {std::string(63, 'k'), std::string(63, 'k')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        ArchiveKey key{};
        // Length 0 makes MakeArchiveKey measure the string up to its terminator.
        MakeArchiveKey(c.given.c_str(), 0, &key);
        const ArchiveKey expected = ExpectedKey(c.used);
        EXPECT_EQ(std::memcmp(key.bytes, expected.bytes, kArchiveKeySize), 0);
    }
    // An explicit length counts bytes past a zero byte too.
    const std::string withZero("ab\0cd", 5);
    ArchiveKey key{};
    MakeArchiveKey(withZero.data(), withZero.size(), &key);
    const ArchiveKey expected = ExpectedKey(withZero);
    EXPECT_EQ(std::memcmp(key.bytes, expected.bytes, kArchiveKeySize), 0);
}

TEST_F(ArchiveKeyTest, ClassicConversionFollowsThePositionModuloSeven) {
    // Each key byte has a different single bit set, so a converted zero byte shows which key index
    // was used.
    const ArchiveKey key{{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40}};
    struct Case {
        uint64_t position;
        std::vector<uint8_t> expected; // of four zero bytes
    };
    // The data is all zero, so output byte i is the key byte at (position + i) mod 7. Position 13
    // gives index 6 first (0x40), then indices 0 to 2.
    const Case cases[] = {
        {0, {0x01, 0x02, 0x04, 0x08}},
        {7, {0x01, 0x02, 0x04, 0x08}},
        {13, {0x40, 0x01, 0x02, 0x04}},
        {(uint64_t{1} << 40) + 3, {0x20, 0x40, 0x01, 0x02}}, // 2^40 mod 7 = 2
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> data(4, 0);
        EXPECT_EQ(ConvertArchiveData(data.data(), data.size(), c.position, &key), 0);
        EXPECT_EQ(data, c.expected) << "position " << c.position;
    }
    // Long runs (the word-wise path) agree with byte-wise conversion, and a
    // second conversion restores the data.
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 31);
    }
    const std::vector<uint8_t> original = data;
    // Conversion is an XOR, so applying it twice at the same position restores the data.
    ConvertArchiveData(data.data(), data.size(), 12345, &key);
    for (size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(data[i], original[i] ^ key.bytes[(12345 + i) % 7]) << i;
    }
    ConvertArchiveData(data.data(), data.size(), 12345, &key);
    EXPECT_EQ(data, original);
}

TEST_F(ArchiveKeyTest, TableConversionUsesTheAbsolutePosition) {
    ArchiveKeyTables tables{};
    for (int i = 0; i < 256; ++i) {
        tables.t0[i] = static_cast<uint8_t>(i);
        tables.t1[i] = static_cast<uint8_t>(i * 3 + 1);
        tables.t2[i] = static_cast<uint8_t>(0x80 | i);
    }
    // Version 331 selects the table scheme, where the key argument is null and the tables in force
    // are used instead.
    SetArchiveFormatVersion(331);
    SetArchiveKeyTablesInForce(&tables);
    // 0x10010 zero bytes reach past 0x10000, so the third byte of the position changes within the
    // block.
    std::vector<uint8_t> block(0x10010, 0);
    ASSERT_EQ(ConvertArchiveData(block.data(), block.size(), 0, nullptr), 0);
    // With zero data, each output byte is t0 at the position's low byte XOR t1 at its second byte
    // XOR t2 at its third. Position 0x10000 has bytes 00, 00, 01, and 0x1FF has FF, 01, 00.
    EXPECT_EQ(block[0x10000], tables.t0[0] ^ tables.t1[0] ^ tables.t2[1]);
    EXPECT_EQ(block[0x1FF], tables.t0[0xFF] ^ tables.t1[1] ^ tables.t2[0]);
    // Starting mid-run gives the same bytes as the matching slice of a conversion from 0.
    std::vector<uint8_t> slice(300, 0);
    ConvertArchiveData(slice.data(), slice.size(), 250, nullptr);
    EXPECT_TRUE(std::equal(slice.begin(), slice.end(), block.begin() + 250));
}

std::string lastCaption;
std::string lastText;
int boxCount = 0;
// Installed as the message box sink, it keeps the last caption and text and counts the calls.
void RecordBox(const char *caption, const char *text) {
    lastCaption = caption;
    lastText = text;
    ++boxCount;
}

TEST_F(ArchiveKeyTest, TableSchemeWithoutTablesShowsTheBoxAndFails) {
    SetPlatformMessageBoxSink(RecordBox);
    SetArchiveFormatVersion(331);
    SetArchiveKeyTablesInForce(nullptr);
    boxCount = 0;
    std::vector<uint8_t> data(16, 0x5A);
    // Without tables, the table scheme fails with -1, leaves the data untouched, and shows exactly
    // one box with an empty caption.
    EXPECT_EQ(ConvertArchiveData(data.data(), data.size(), 0, nullptr), -1);
    EXPECT_EQ(data, std::vector<uint8_t>(16, 0x5A));
    EXPECT_EQ(boxCount, 1);
    EXPECT_EQ(lastCaption, "");
    EXPECT_EQ(lastText, "File Convert Error!");
    // Below version 331 the classic scheme is back.
    SetArchiveFormatVersion(330);
    EXPECT_FALSE(IsArchiveTableScheme());
}

ArchiveKeyTables derivedTables{};
uint8_t derivedFrom[kArchiveKeyMaterialSize];
// Ignores its third argument and installs derivedTables only for version 331 or later. It copies
// the material it was given so the test can compare it.
void FakeDeriver(int version, const uint8_t material[kArchiveKeyMaterialSize], const uint8_t *) {
    if (version >= 331) {
        std::memcpy(derivedFrom, material, kArchiveKeyMaterialSize);
        SetArchiveKeyTablesInForce(&derivedTables);
    }
}

TEST_F(ArchiveKeyTest, MakingTablesCurrentGoesThroughTheInstalledDeriver) {
    const uint8_t material[kArchiveKeyMaterialSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    SetArchiveKeyTablesInForce(nullptr);
    SetArchiveKeyTableDeriver(nullptr);
    // With no deriver installed, the call leaves the tables unset.
    MakeArchiveKeyTablesCurrent(material);
    EXPECT_EQ(GetArchiveKeyTablesInForce(), nullptr);
    SetArchiveKeyTableDeriver(FakeDeriver);
    SetArchiveFormatVersion(331);
    // At version 331 the call reaches the installed deriver with the same material bytes.
    MakeArchiveKeyTablesCurrent(material);
    EXPECT_EQ(GetArchiveKeyTablesInForce(), &derivedTables);
    EXPECT_EQ(std::memcmp(derivedFrom, material, sizeof material), 0);
    // TearDown does not reset the deriver, so the test removes it here.
    SetArchiveKeyTableDeriver(nullptr);
}

} // namespace
