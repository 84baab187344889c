/*
 * Tests the encrypted archive layer piece by piece, then end to end. The pieces are key-table
 * derivation and caching, position-keyed table application, header offset masking, magic marking
 * and the two AES counter passes. The end-to-end path writes an encrypted image to disk, loads it
 * into a caller buffer, opens it as an in-memory archive and reads every file back through the
 * archive-aware streams. The fixture sets the format version and table deriver before each test
 * and resets that process-wide state afterwards, so no test sees another's settings. All data
 * comes from seeded mt19937 generators, so the expected bytes are reproducible.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hex_bytes.h"
#include "rezov/file/aes128.h"
#include "rezov/file/archive_stream_functions.h"
#include "rezov/file/archive_switches.h"
#include "rezov/file/encrypted_archive.h"
#include "rezov/file/path_resolve.h"
#include "support/encrypted_archive_writer.h"
#include "support/temp_folder.h"

namespace {

// Key material k[i] = 97 i + 41; the expected values below come from a
// separate reference written from the format description.
struct Material {
    // One byte per key-material position, filled by the constructor below.
    uint8_t k[kArchiveKeyMaterialSize];
    Material() {
        for (int i = 0; i < kArchiveKeyMaterialSize; ++i) {
            // The cast keeps the low eight bits, so for i = 3 the value 332 becomes 76.
            k[i] = static_cast<uint8_t>(i * 97 + 41);
        }
    }
};
// Zero-initialised three-byte array, passed as the adjustment argument in every derivation call
// here.
const uint8_t kNoAdjustment[3] = {};

using file_test::Hex;

// Alternates 48-byte runs: bytes 0..47 are letters 'a' to 'e', bytes 48..95 are full random bytes,
// and so on. One file therefore holds both repetitive and incompressible stretches.
std::vector<uint8_t> MixedPattern(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        out[i] = (i / 48) % 2 == 0 ? static_cast<uint8_t>('a' + random() % 5) : static_cast<uint8_t>(random());
    }
    return out;
}

// Each byte is the low eight bits of one draw, so the same seed always gives the same bytes.
std::vector<uint8_t> Random(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t &byte : out) {
        byte = static_cast<uint8_t>(random());
    }
    return out;
}

// Reads eight bytes in host byte order through memcpy, which avoids an unaligned load at any
// offset.
uint64_t Load64(const uint8_t *bytes) {
    uint64_t value = 0;
    std::memcpy(&value, bytes, 8);
    return value;
}

// The temporary stream is flushed and closed at the end of this statement, so the file is complete
// before any later read. A failed write is not checked here.
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The content of a file read through the archive-aware stream set; false when it does not open.
bool ReadThroughStreams(const std::string &path, std::vector<uint8_t> *out) {
    // The stream set takes UTF-16 paths, so the UTF-8 test path is converted first.
    const std::u16string wide = Utf8ToUtf16(path);
    const StreamHandle stream = ArchiveStreamOpen(wide.c_str(), 0, 0, 0);
    if (stream == 0) {
        return false;
    }
    // Queried before the reads and the close. Only a stream served from an archive counts as
    // success, so a loose file at the same path would still fail the test.
    const bool inArchive = ArchiveStreamIsInArchive(stream) == 1;
    out->clear();
    // Reads in 700-byte pieces until a read returns zero or less. A 5000-byte file takes seven
    // full reads, one of 100 bytes and a final one returning 0.
    uint8_t chunk[700];
    for (;;) {
        const int64_t n = ArchiveStreamRead(chunk, 1, sizeof chunk, stream);
        if (n <= 0) {
            break;
        }
        out->insert(out->end(), chunk, chunk + n);
    }
    ArchiveStreamClose(stream);
    return inArchive;
}

class EncryptedArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts at the encrypted format version with the current table deriver
        // installed.
        SetArchiveFormatVersion(kEncryptedArchiveVersion);
        SetArchiveKeyTableDeriver(MakeDerivedArchiveKeyTablesCurrent);
    }
    void TearDown() override {
        // The archive layer is shut down first, so archives a test opened are released before the
        // extension, version and table settings are cleared.
        TermArchiveLayer();
        SetArchiveExtension("");
        SetArchiveFormatVersion(0);
        SetArchiveKeyTablesInForce(nullptr);
        SetArchiveKeyTableDeriver(nullptr);
    }

    // A small tree with every layer combination, as the encrypted kind stores it.
    std::vector<uint8_t> PlainArchive(const Material &material) {
        ArchiveWriter writer(EncryptedArchiveWriterOptions(material.k));
        for (const auto &[path, data] : files_) {
            // Layer choice by size: over 3000 bytes gets the first layer, 101 to 3000 bytes the
            // second, and 100 or fewer neither. Game.dat (5000) gets the first, title.png (777)
            // the second, and tiny.txt and zero.bin stay bare.
            const bool big = data.size() > 3000;
            writer.AddFile(path, data, ArchiveFileLayers{big, !big && data.size() > 100});
        }
        writer.AddDirectory("empty");
        return writer.Build();
    }

    // The archive file sits in the temp folder; tests that open it set the extension "vesk" to
    // match.
    std::string ArchivePath() const { return (folder_ / "Data.vesk").string(); }

    // Expects every file of files_ to read back byte for byte under the data folder.
    void ExpectFilesReadBack() {
        for (const auto &[path, data] : files_) {
            std::vector<uint8_t> read;
            EXPECT_TRUE(ReadThroughStreams((folder_ / "Data" / path).string(), &read)) << path;
            EXPECT_EQ(read, data) << path;
        }
    }

    TempFolder folder_;
    // Covers an empty file, a two-byte file, a nested subdirectory and a 300000-byte file that
    // spans many 64 KiB position boundaries.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files_ = {
        {"BasicData/Game.dat", MixedPattern(5000, 1)},
        {"MapData/Map001.mps", MixedPattern(300000, 2)},
        {"MapData/sub/tiny.txt", {'h', 'i'}},
        {"Picture/title.png", Random(777, 3)},
        {"zero.bin", {}},
    };
};

} // namespace

TEST_F(EncryptedArchiveTest, DerivationsMatchTheReferenceValues) {
    const Material m;
    const ArchiveKeyTables *tables = nullptr;
    // Table-only mode at version 331 returns 1 and hands back a pointer to the derived tables.
    EXPECT_EQ(DeriveArchiveKeyTables(kArchiveTablesTableOnly, 331, m.k, kNoAdjustment, nullptr, 0, 0, nullptr, &tables),
              1);
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(tables->t0, tables->t0 + 4), (std::vector<uint8_t>{50, 216, 240, 155}));
    EXPECT_EQ(std::vector<uint8_t>(tables->t1, tables->t1 + 4), (std::vector<uint8_t>{254, 141, 144, 200}));
    EXPECT_EQ(std::vector<uint8_t>(tables->t2, tables->t2 + 4), (std::vector<uint8_t>{6, 242, 229, 235}));
    EXPECT_EQ(tables->t2[255], 86);

    ArchiveKeyTables body;
    // Body tables come from the material plus a key text, so the same material with another text
    // gives other tables.
    DeriveArchiveBodyTables(m.k, "Hello", &body);
    EXPECT_EQ(std::vector<uint8_t>(body.t0, body.t0 + 4), (std::vector<uint8_t>{207, 170, 119, 24}));
    EXPECT_EQ(std::vector<uint8_t>(body.t1 + 250, body.t1 + 256), (std::vector<uint8_t>{94, 128, 164, 180, 196, 240}));
    EXPECT_EQ(std::vector<uint8_t>(body.t2, body.t2 + 4), (std::vector<uint8_t>{229, 213, 207, 92}));
    // An empty key text uses the default text.
    ArchiveKeyTables fallback;
    DeriveArchiveBodyTables(m.k, "", &fallback);
    EXPECT_EQ(std::vector<uint8_t>(fallback.t0, fallback.t0 + 4), (std::vector<uint8_t>{180, 252, 42, 132}));
    ArchiveKeyTables named;
    DeriveArchiveBodyTables(m.k, kDefaultEncryptedKeyText, &named);
    // Compares the whole structure, so every table entry must agree, not just the sampled ones.
    EXPECT_EQ(std::memcmp(&fallback, &named, sizeof named), 0);

    uint8_t key[16];
    uint8_t counter[16];
    // Yields the AES key and initial counter block; the AES pass test below reuses these same two
    // values.
    DeriveArchiveAesKey(m.k, key, counter);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 16), Hex("29d17b782627d9de949d57642233f505"));
    EXPECT_EQ(std::vector<uint8_t>(counter, counter + 16), Hex("2953cc4367da4bbad641aa112588e9c3"));
}

TEST_F(EncryptedArchiveTest, TableOnlyModeCachesAndSetsTheTablesInForce) {
    Material m;
    const ArchiveKeyTables *first = nullptr;
    DeriveArchiveKeyTables(kArchiveTablesTableOnly, 331, m.k, kNoAdjustment, nullptr, 0, 0, nullptr, &first);
    EXPECT_EQ(GetArchiveKeyTablesInForce(), first);
    const ArchiveKeyTables copy = *first;

    Material other;
    // A single flipped bit in one material byte is enough to get a new set of tables at a new
    // address.
    other.k[14] ^= 1;
    const ArchiveKeyTables *second = nullptr;
    DeriveArchiveKeyTables(kArchiveTablesTableOnly, 331, other.k, kNoAdjustment, nullptr, 0, 0, nullptr, &second);
    EXPECT_NE(second, first);
    // Each new derivation also replaces the tables in force.
    EXPECT_EQ(GetArchiveKeyTablesInForce(), second);

    // The same material again: the cached tables, unchanged.
    const ArchiveKeyTables *again = nullptr;
    DeriveArchiveKeyTables(kArchiveTablesTableOnly, 331, m.k, kNoAdjustment, nullptr, 0, 0, nullptr, &again);
    EXPECT_EQ(again, first);
    EXPECT_EQ(std::memcmp(again, &copy, sizeof copy), 0);

    // Below version 331 nothing changes.
    const ArchiveKeyTables *untouched = nullptr;
    // At version 330 the output pointer stays null and the tables in force keep pointing at the
    // first set.
    DeriveArchiveKeyTables(kArchiveTablesTableOnly, 330, other.k, kNoAdjustment, nullptr, 0, 0, nullptr, &untouched);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(GetArchiveKeyTablesInForce(), first);
    std::vector<uint8_t> data = Random(512, 9);
    const std::vector<uint8_t> original = data;
    // Decode mode below 331 leaves a 512-byte buffer exactly as it was.
    DeriveArchiveKeyTables(kArchiveTablesDecode, 330, m.k, kNoAdjustment, data.data(), 0, data.size(), "x", nullptr);
    EXPECT_EQ(data, original);
}

TEST_F(EncryptedArchiveTest, TablesApplyByAbsolutePositionWithAndWithoutVectorRuns) {
    ArchiveKeyTables tables;
    const std::vector<uint8_t> bytes = Random(768, 4);
    // The tables are filled straight from random bytes, so the checks hold for arbitrary table
    // contents.
    std::memcpy(&tables, bytes.data(), sizeof tables);

    // Byte 0x10000 of a block from position 0 uses T0[0], T1[0] and T2[1].
    std::vector<uint8_t> block(0x10001, 0);
    ApplyArchiveKeyTables(block.data(), tables, 0, block.size(), 0);
    // Each table is indexed by one byte of the absolute position. For 0x10000 the low byte is 0
    // (T0), the second byte 0 (T1) and the third byte 1 (T2).
    EXPECT_EQ(block[0x10000], tables.t0[0] ^ tables.t1[0] ^ tables.t2[1]);
    // For 0x1FF: low byte 0xFF picks T0[0xFF], the second byte 1 picks T1[1], and the third byte 0
    // picks T2[0].
    EXPECT_EQ(block[0x1FF], tables.t0[0xFF] ^ tables.t1[1] ^ tables.t2[0]);

    struct Range {
        uint64_t start;
        uint64_t end;
    };
    // The ranges cross a 256 boundary, align with 256, cross 65536, span both 65536 and 131072,
    // and one is empty ({10, 10}).
    const Range ranges[] = {{250, 270}, {0, 256}, {3, 70000}, {256, 512}, {65530, 131300}, {10, 10}};
    const std::vector<uint8_t> data = Random(140000, 5);
    for (const Range &range : ranges) {
        SCOPED_TRACE(std::to_string(range.start) + ".." + std::to_string(range.end));
        std::vector<uint8_t> scalar = data;
        std::vector<uint8_t> vector = data;
        // The last argument selects the byte-by-byte path (false) or the vector-run path (true);
        // both must give identical output.
        ApplyArchiveKeyTablesWith(scalar.data(), tables, range.start, range.end, 0, false);
        ApplyArchiveKeyTablesWith(vector.data(), tables, range.start, range.end, 0, true);
        EXPECT_EQ(scalar, vector);
        // Outside the range nothing changes.
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + range.start, scalar.begin()));
        EXPECT_TRUE(std::equal(data.begin() + range.end, data.end(), scalar.begin() + range.end));
        // Data that starts at the range's start converts the same.
        std::vector<uint8_t> part(data.begin() + range.start, data.begin() + range.end);
        // With 1 in the fifth argument the buffer holds only the range, so part[0] is converted as
        // absolute position range.start.
        ApplyArchiveKeyTablesWith(part.data(), tables, range.start, range.end, 1, true);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), scalar.begin() + range.start));
    }
}

TEST_F(EncryptedArchiveTest, HeaderMaskTouchesOnlyTheFourOffsetFields) {
    const Material m;
    std::vector<uint8_t> header = Random(64, 6);
    const std::vector<uint8_t> original = header;
    // Applied at version 331; the mask depends on the material.
    UnmaskArchiveHeader(header.data(), 331, m.k);
    const uint64_t masks[] = {0x60eb67174dbc127cull, 0x6da265af0ffb0ceeull, 0x490048b707b9426full,
                              0x548c1b2c45532dfaull};
    for (int field = 0; field < 4; ++field) {
        // The four fields sit at bytes 8, 16, 24 and 32. Bytes 0..7 and 40..63 must come through
        // unchanged.
        const size_t at = 8 + 8 * field;
        EXPECT_EQ(Load64(header.data() + at) ^ Load64(original.data() + at), masks[field]) << at;
    }
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 8, header.begin()));
    EXPECT_TRUE(std::equal(original.begin() + 40, original.end(), header.begin() + 40));
    // The mask is an XOR, so a second application restores the original header.
    UnmaskArchiveHeader(header.data(), 331, m.k);
    EXPECT_EQ(header, original);
    // Below 331 the header is left alone.
    UnmaskArchiveHeader(header.data(), 330, m.k);
    EXPECT_EQ(header, original);
}

TEST_F(EncryptedArchiveTest, MarkReplacesTheMagicWithBytesThatAddUpTo0xF5) {
    for (int round = 0; round < 20; ++round) {
        // Repeated so the sum rule is checked over many calls, not one outcome. Byte 4 onward must
        // stay as given.
        uint8_t image[8] = {'D', 'X', 8, 0, 1, 2, 3, 4};
        MarkArchiveImage(image, 331);
        EXPECT_EQ(image[0], 'b');
        // Bytes 0..3 must sum to 0xF5 modulo 256, with byte 0 fixed at 'b'.
        EXPECT_EQ((image[0] + image[1] + image[2] + image[3]) & 0xFF, 0xF5);
        EXPECT_EQ(image[4], 1);
    }
    uint8_t notD[4] = {'X', 'D', 8, 0};
    // Only an image starting with 'D' is marked; 'X' stays.
    MarkArchiveImage(notD, 331);
    EXPECT_EQ(notD[0], 'X');
    uint8_t versionZero[4] = {'D', 'X', 8, 0};
    // Version 0 does nothing.
    MarkArchiveImage(versionZero, 0);
    EXPECT_EQ(versionZero[0], 'D');
}

TEST_F(EncryptedArchiveTest, AesPassesCoverTheHeadAndTheTableBlockWithARunningCounter) {
    // A 1,000-byte image whose table block starts at 900: the first pass covers
    // 936 bytes (59 blocks, the last one partly), the second starts with the
    // 60th counter block.
    const Material m;
    std::vector<uint8_t> image(1100, 0);
    // The key material is placed inside the header area, at byte 49 onward.
    std::memcpy(image.data() + 49, m.k, sizeof m.k);
    const uint64_t tableOffset = 900;
    // The table offset is the eight-byte field at byte 16.
    std::memcpy(image.data() + 16, &tableOffset, 8);
    const std::vector<uint8_t> original = image;
    // Only 1000 of the 1100 bytes are passed, so bytes 1000 onward act as a guard that must stay
    // untouched.
    ASSERT_EQ(CryptArchiveImage(image.data(), 331, 1000, m.k), 0);

    uint8_t roundKeys[kAesExpandedKeySize];
    Aes128ExpandKey(Hex("29d17b782627d9de949d57642233f505").data(), roundKeys);
    std::vector<uint8_t> counter = Hex("2953cc4367da4bbad641aa112588e9c3");
    // Steps the counter block times as a 16-byte big-endian number, encrypts it and returns one
    // byte of the resulting keystream block.
    auto keystream = [&](int block, int index) {
        std::vector<uint8_t> c = counter;
        for (int i = 0; i < block; ++i) {
            for (int b = 15; b >= 0 && ++c[b] == 0; --b) {
            }
        }
        uint8_t out[16];
        Aes128EncryptBlock(roundKeys, c.data(), out);
        return out[index];
    };
    // The 64-byte header is never encrypted by these passes.
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 64, image.begin()));
    EXPECT_EQ(image[64], keystream(0, 0));
    // Position 64 + 823 = 887 lies before the table block, so only the first pass touches it.
    EXPECT_EQ(image[64 + 16 * 51 + 7], keystream(51, 7));
    // Bytes 900..999 carry both passes: the first at blocks 52..58, the second from block 59.
    EXPECT_EQ(image[900], keystream((900 - 64) / 16, (900 - 64) % 16) ^ keystream(59, 0));
    // 999 - 900 = 99 = 6 * 16 + 3 gives block 65, byte 3 of the second pass; the first pass
    // contributes block 58, byte 7.
    EXPECT_EQ(image[999], keystream((999 - 64) / 16, (999 - 64) % 16) ^ keystream(59 + 6, 3));
    EXPECT_TRUE(std::equal(original.begin() + 1000, original.end(), image.begin() + 1000));

    // Its own inverse.
    ASSERT_EQ(CryptArchiveImage(image.data(), 331, 1000, m.k), 0);
    EXPECT_EQ(image, original);
    // Other versions do nothing; a table offset outside the image is refused untouched.
    ASSERT_EQ(CryptArchiveImage(image.data(), 330, 1000, m.k), 0);
    EXPECT_EQ(image, original);
    const uint64_t outside = 1001;
    std::memcpy(image.data() + 16, &outside, 8);
    const std::vector<uint8_t> damaged = image;
    // An offset of 1001 exceeds the 1000-byte image, so the call returns -1 and changes nothing.
    EXPECT_EQ(CryptArchiveImage(image.data(), 331, 1000, m.k), -1);
    EXPECT_EQ(image, damaged);
    // An image of 63 bytes is smaller than the 64-byte header and is refused.
    EXPECT_EQ(CryptArchiveImage(image.data(), 331, 63, m.k), -1);
}

TEST_F(EncryptedArchiveTest, LoadedImageOpensAndReadsBackEveryFile) {
    const Material m;
    const std::vector<uint8_t> plain = PlainArchive(m);
    // Encrypts the plain image with the key text "Hello"; the loader must be given the same text.
    const std::vector<uint8_t> stored = EncryptArchiveImage(plain, "Hello");
    // On disk: "DX", generation 331, the offsets masked, the body encrypted.
    EXPECT_EQ(stored[0], 'D');
    // The table offset field is stored masked, so it differs from the plain one.
    EXPECT_NE(Load64(stored.data() + 16), Load64(plain.data() + 16));
    EXPECT_FALSE(std::equal(plain.begin() + 64, plain.end(), stored.begin() + 64));
    WriteFile(ArchivePath(), stored);

    // The image lies at (draw mod P) for the generator seeded with k[3] x k[7] + k[4]: 457 for P = 1000.
    const int64_t filler = 1000;
    // The buffer needs room for the image plus the filler, because the image may start anywhere
    // within the first filler bytes.
    std::vector<uint8_t> buffer(stored.size() + filler);
    const std::u16string path = Utf8ToUtf16(ArchivePath());
    uint8_t *image = LoadEncryptedArchiveImage(path.c_str(), static_cast<int64_t>(stored.size()), filler, "Hello",
                                               kEncryptedArchiveVersion, buffer.data());
    ASSERT_EQ(image, buffer.data() + 457);
    EXPECT_EQ(image[0], 'b');
    EXPECT_EQ((image[0] + image[1] + image[2] + image[3]) & 0xFF, 0xF5);
    // Everything after the four marked bytes matches the plain image exactly.
    EXPECT_TRUE(std::equal(plain.begin() + 4, plain.end(), image + 4));

    SetArchiveExtension("vesk");
    // Opening from memory needs the extension to be set so the paths under Data resolve into this
    // archive.
    ASSERT_EQ(OpenArchiveFromMemory(image, stored.size(), ArchivePath().c_str()), 0);
    ExpectFilesReadBack();
    std::vector<uint8_t> read;
    // A name that is not in the archive does not open.
    EXPECT_FALSE(ReadThroughStreams((folder_ / "Data/missing.txt").string(), &read));
    // Releasing the memory archive reports 0.
    EXPECT_EQ(ReleaseMemoryArchive(image), 0);
}

TEST_F(EncryptedArchiveTest, ImageStartsAtTheBufferWithoutFillerAndWithTheDefaultKeyText) {
    const Material m;
    const std::vector<uint8_t> plain = PlainArchive(m);
    WriteFile(ArchivePath(), EncryptArchiveImage(plain, ""));
    const std::u16string path = Utf8ToUtf16(ArchivePath());
    std::vector<uint8_t> buffer(plain.size());
    // With no filler the image starts at the buffer itself. A null key text loads an image written
    // with the empty text.
    uint8_t *image = LoadEncryptedArchiveImage(path.c_str(), static_cast<int64_t>(plain.size()), 0, nullptr,
                                               kEncryptedArchiveVersion, buffer.data());
    ASSERT_EQ(image, buffer.data());
    EXPECT_TRUE(std::equal(plain.begin() + 4, plain.end(), image + 4));
    SetArchiveExtension("vesk");
    ASSERT_EQ(OpenArchiveFromMemory(image, plain.size(), ArchivePath().c_str()), 0);
    ExpectFilesReadBack();
}

TEST_F(EncryptedArchiveTest, KeyTextOfTheFullSixtyFourBytesNeedsNoTerminator) {
    Material m;
    m.k[8] = 255; // the longest fold
    const std::vector<uint8_t> plain = PlainArchive(m);
    const std::string text(64, 'k');
    WriteFile(ArchivePath(), EncryptArchiveImage(plain, text));
    const std::u16string path = Utf8ToUtf16(ArchivePath());
    std::vector<uint8_t> buffer(plain.size() + 7);
    // The caller's 64 bytes are followed by other bytes, which are not read.
    char keyText[80];
    std::memset(keyText, 'k', 64);
    std::memset(keyText + 64, 'Z', 16);
    uint8_t *image = LoadEncryptedArchiveImage(path.c_str(), static_cast<int64_t>(plain.size()), 7, keyText,
                                               kEncryptedArchiveVersion, buffer.data());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(std::equal(plain.begin() + 4, plain.end(), image + 4));
}

TEST_F(EncryptedArchiveTest, SizeMismatchIsRefusedBeforeAnythingIsRead) {
    const Material m;
    const std::vector<uint8_t> stored = EncryptArchiveImage(PlainArchive(m), "Hello");
    WriteFile(ArchivePath(), stored);
    const std::u16string path = Utf8ToUtf16(ArchivePath());
    // A buffer sized for an expected size below the real one: the file must not be read into it.
    for (int64_t expected : {static_cast<int64_t>(stored.size()) - 1, static_cast<int64_t>(stored.size()) + 1,
                             int64_t{64}, int64_t{0}, int64_t{-5}}) {
        SCOPED_TRACE(expected);
        const size_t room = static_cast<size_t>(expected > 0 ? expected : 0) + 100;
        std::vector<uint8_t> buffer(room, 0xCC);
        EXPECT_EQ(
            LoadEncryptedArchiveImage(path.c_str(), expected, 100, "Hello", kEncryptedArchiveVersion, buffer.data()),
            nullptr);
        // The buffer still holds only 0xCC, which shows nothing was read into it.
        EXPECT_EQ(buffer, std::vector<uint8_t>(room, 0xCC));
    }
    std::vector<uint8_t> buffer(stored.size() + 10);
    const std::u16string missing = Utf8ToUtf16((folder_ / "Missing.vesk").string());
    // A missing file yields null.
    EXPECT_EQ(LoadEncryptedArchiveImage(missing.c_str(), static_cast<int64_t>(stored.size()), 10, "Hello",
                                        kEncryptedArchiveVersion, buffer.data()),
              nullptr);
    // A negative filler is refused.
    EXPECT_EQ(LoadEncryptedArchiveImage(path.c_str(), static_cast<int64_t>(stored.size()), -1, "Hello",
                                        kEncryptedArchiveVersion, buffer.data()),
              nullptr);
    // A null buffer is refused.
    EXPECT_EQ(LoadEncryptedArchiveImage(path.c_str(), static_cast<int64_t>(stored.size()), 10, "Hello",
                                        kEncryptedArchiveVersion, nullptr),
              nullptr);
}

TEST_F(EncryptedArchiveTest, DamagedOrMisKeyedArchivesFailCleanly) {
    const Material m;
    const std::vector<uint8_t> plain = PlainArchive(m);
    const std::vector<uint8_t> stored = EncryptArchiveImage(plain, "Hello");
    const std::u16string path = Utf8ToUtf16(ArchivePath());
    SetArchiveExtension("vesk");

    // Rewrites the file on each call and gives 50 bytes of filler room.
    auto load = [&](const std::vector<uint8_t> &bytes, const char *keyText, std::vector<uint8_t> *buffer) {
        WriteFile(ArchivePath(), bytes);
        buffer->assign(bytes.size() + 50, 0);
        return LoadEncryptedArchiveImage(path.c_str(), static_cast<int64_t>(bytes.size()), 50, keyText,
                                         kEncryptedArchiveVersion, buffer->data());
    };
    std::vector<uint8_t> buffer;

    // A stored table offset that unmasks to a place outside the file.
    std::vector<uint8_t> badOffset = stored;
    // Byte 22 is byte 6 of the little-endian offset field, so this flips bit 54. The offset then
    // unmasks to at least 2^54, far past the file.
    badOffset[16 + 6] ^= 0x40;
    EXPECT_EQ(load(badOffset, "Hello", &buffer), nullptr);

    // Shorter than a header.
    EXPECT_EQ(load(std::vector<uint8_t>(stored.begin(), stored.begin() + 40), "Hello", &buffer), nullptr);

    // The wrong key text loads, but the image does not open as an archive.
    uint8_t *image = load(stored, "Hellp", &buffer);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(OpenArchiveFromMemory(image, stored.size(), ArchivePath().c_str()), -1);

    // A cut file (its real size given as expected) loads but does not open.
    const std::vector<uint8_t> cut(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(stored.size() - 20));
    image = load(cut, "Hello", &buffer);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(OpenArchiveFromMemory(image, cut.size(), ArchivePath().c_str()), -1);

    // The right key still works after all that.
    image = load(stored, "Hello", &buffer);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(OpenArchiveFromMemory(image, stored.size(), ArchivePath().c_str()), 0);
    ExpectFilesReadBack();
}
