/*
 * Tests the data-file layer: the two scramble modes, ScrambleDataBlock's checksum store or check,
 * moving damaged files aside and the exit that reports them, header parsing for each
 * DataHeaderKind, the cursors' length-prefixed strings and bounds-checked reads, and the path
 * length limit. Files are built with the support writers, written into a TempFolder, and read back
 * after the code under test runs. Tests that expect the process to end run the code inside
 * EXPECT_EXIT, so the parent can still inspect the folder once the child has exited. Globals such
 * as GameLanguage, SceneIndex, GameCharset and DataFileUtf8 are set before the code that reads
 * them.
 */
#include "game/data/data_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>

#include "game/catalogue/game_language.h"
#include "game/data/text_encoding.h"
#include "game/shell/error_box.h"
#include "game/shell/runtime_values.h"
#include "platform/message_box.h"
#include "support/data_file_writer.h"
#include "support/error_box_recorder.h"
#include "support/temp_folder.h"
#include "support/unchangeable_folder.h"

namespace {

namespace fs = std::filesystem;

// Byte i is the low eight bits of i*37+11, so index 0 gives 11 and index 7 gives 270, stored as
// 14. Neighbouring bytes always differ by 37 modulo 256, so a scramble that changes nothing is
// visible.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    return bytes;
}

// Takes the buffer by value, scrambles [start, end) in the given mode with 0 and null for the
// checksum and path arguments, and returns the copy so calls can be nested and compared.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> buffer, int64_t start, int64_t end, std::vector<uint8_t> keys,
                               int32_t mode) {
    ScrambleDataBlock(buffer, start, end, keys, 0, nullptr, mode, nullptr);
    return buffer;
}

// ---- Scrambling

TEST(ScrambleMode1, KeyOneGivesTheXorValuesZeroFourOne) {
    // Scrambling zeros exposes the raw XOR stream: with key 1 its first three bytes are 0, 4 and
    // 1.
    EXPECT_EQ(Scrambled(std::vector<uint8_t>(3, 0), 0, 3, {1}, 1), (std::vector<uint8_t>{0, 4, 1}));
}

// Compares the dispatcher with a direct ScrambleMode1 call for key sets that each hold a non-zero
// key. It also checks that the 10 bytes before start stay untouched and that a second run with the
// same keys restores the input.
TEST(ScrambleMode1, RunsEveryPassUnlessAllKeysAreZeroAndUndoesItself) {
    const std::array<uint8_t, 3> keySets[] = {{0, 0, 5}, {1, 2, 3}, {255, 255, 255}, {7, 0, 0}};
    const std::vector<uint8_t> original = Pattern(1000);
    for (const auto &keys : keySets) {
        std::vector<uint8_t> expected = original;
        // Here the range runs from 10 to the buffer's end, which matches the dispatcher's start 10
        // and end 1000.
        ScrambleMode1(expected, 10, expected.size(), keys);
        const std::vector<uint8_t> once = Scrambled(original, 10, 1000, {keys.begin(), keys.end()}, 1);
        EXPECT_EQ(once, expected) << int(keys[0]) << "," << int(keys[1]) << "," << int(keys[2]);
        EXPECT_NE(once, original);
        EXPECT_TRUE(std::equal(original.begin(), original.begin() + 10, once.begin()));
        EXPECT_EQ(Scrambled(once, 10, 1000, {keys.begin(), keys.end()}, 1), original);
    }
}

// Builds a reference table by scrambling 128 zero bytes from offset 0, then scrambles 300 zeros
// from offset 20. Byte i must equal table[i % 128], so offset 150 uses entry 22, not entry 2 as
// its distance of 130 from the start would give.
TEST(ScrambleMode2, XorsWithTheTableEntryOfTheBufferOffsetNotOfTheDistance) {
    const std::array<uint8_t, 3> keys = {1, 2, 3};
    std::vector<uint8_t> table(128, 0);
    ScrambleMode2(table, 0, 128, keys);
    const std::vector<uint8_t> result = Scrambled(std::vector<uint8_t>(300, 0), 20, 300, {1, 2, 3}, 2);
    for (size_t i = 0; i < 20; ++i) {
        ASSERT_EQ(result[i], 0) << i;
    }
    for (size_t i = 20; i < 300; ++i) {
        ASSERT_EQ(result[i], table[i % 128]) << i;
    }
    const std::vector<uint8_t> original = Pattern(300);
    // Running mode 2 twice over the same range restores the pattern.
    EXPECT_EQ(Scrambled(Scrambled(original, 20, 300, {1, 2, 3}, 2), 20, 300, {1, 2, 3}, 2), original);
}

// With keys 0, 0, 0 and a checksum pointer, neither mode touches the buffer, and 0xAA survives, so
// no sum is written.
TEST(ScrambleDataBlock, ThreeZeroKeysChangeNothingAndStoreNoChecksum) {
    for (int32_t mode : {1, 2}) {
        std::vector<uint8_t> buffer = Pattern(64);
        uint8_t checksum = 0xAA;
        ScrambleDataBlock(buffer, 0, 64, std::vector<uint8_t>{0, 0, 0}, -1, &checksum, mode, nullptr);
        EXPECT_EQ(buffer, Pattern(64)) << "mode " << mode;
        EXPECT_EQ(checksum, 0xAA) << "mode " << mode;
    }
}

// The -1 argument with a checksum pointer stores the byte sum of [start, end) taken before the
// bytes change. The expected sum is therefore computed from the untouched copy, from offset 20 on.
TEST(ScrambleDataBlock, StoresTheByteSumOfTheRangeBeforeScrambling) {
    const std::vector<uint8_t> original = Pattern(200);
    std::vector<uint8_t> buffer = original;
    uint8_t checksum = 0;
    ScrambleDataBlock(buffer, 20, 200, std::vector<uint8_t>{9, 8, 7}, -1, &checksum, 2, nullptr);
    EXPECT_EQ(checksum, ByteSum(std::span(original).subspan(20)));
    EXPECT_NE(buffer, original);

    checksum = 0xAA;
    // An empty range, with start equal to end, stores 0 over the earlier 0xAA.
    ScrambleDataBlock(buffer, 50, 50, std::vector<uint8_t>{9, 8, 7}, -1, &checksum, 2, nullptr);
    EXPECT_EQ(checksum, 0);
}

// A start below zero and an end past the size act like 0 and the size. A start above the end
// scrambles nothing.
TEST(ScrambleDataBlock, ARangeBeyondTheBufferIsClipped) {
    const std::vector<uint8_t> original = Pattern(10);
    EXPECT_EQ(Scrambled(original, -5, 1000, {1, 2, 3}, 1), Scrambled(original, 0, 10, {1, 2, 3}, 1));
    EXPECT_EQ(Scrambled(original, 8, 3, {1, 2, 3}, 2), original);
}

// Argument 1 checks the stored sum instead of writing it. Bytes 10 to 29 match, so no damage
// handling runs and the path is never used. Mode 3 is neither 1 nor 2 and leaves the buffer
// unchanged.
TEST(ScrambleDataBlock, AMatchingSumPassesTheCheckAndOtherModesScrambleNothing) {
    std::vector<uint8_t> buffer = Pattern(40);
    // subspan(10, 20) covers offsets 10 to 29, the same bytes as the range 10 to 30 below.
    uint8_t checksum = ByteSum(std::span(buffer).subspan(10, 20));
    ScrambleDataBlock(buffer, 10, 30, {}, 1, &checksum, 1, "unused");
    EXPECT_EQ(buffer, Pattern(40));
    EXPECT_EQ(Scrambled(buffer, 0, 40, {1, 2, 3}, 3), Pattern(40));
}

// ---- Damaged files

TEST(MoveFileAside, AppendsXWhileTheNameIsTakenAndNeverReplaces) {
    // Each case lists names that already exist; the suffix gains one more x for each taken name,
    // and the existing files keep their bytes.
    const struct {
        std::vector<std::string> taken;
        std::string expected;
    } cases[] = {
        {{}, "Map.mps.broken"},
        {{"Map.mps.broken"}, "Map.mps.brokenx"},
        {{"Map.mps.broken", "Map.mps.brokenx"}, "Map.mps.brokenxx"},
    };
    for (const auto &c : cases) {
        TempFolder folder;
        WriteBinaryFile(folder / "Map.mps", std::vector<uint8_t>{1, 2, 3});
        for (const std::string &name : c.taken) {
            WriteBinaryFile(folder / name, std::vector<uint8_t>{9});
        }
        // MoveFileAside returns the new full path. The source is gone and its three bytes are
        // found under the new name.
        EXPECT_EQ(MoveFileAside((folder / "Map.mps").string(), ".broken"), (folder / c.expected).string());
        EXPECT_FALSE(fs::exists(folder / "Map.mps"));
        EXPECT_EQ(ReadBinaryFile(folder / c.expected), (std::vector<uint8_t>{1, 2, 3}));
        for (const std::string &name : c.taken) {
            EXPECT_EQ(ReadBinaryFile(folder / name), std::vector<uint8_t>{9}) << name;
        }
    }
}

TEST(MoveFileAside, MovesTheFileThatAPathOfOtherLetterCaseNames) {
    TempFolder folder;
    fs::create_directory(folder / "MapData");
    WriteBinaryFile(folder / "MapData" / "Map001.mps", std::vector<uint8_t>{4});
    // The given path differs from the names on disk in letter case and uses backslash separators.
    // The returned path carries the on-disk spelling MapData and Map001.mps.
    const std::string given = folder.Path().string() + "\\mapdata\\MAP001.MPS";
    EXPECT_EQ(MoveFileAside(given, ".broken"), (folder / "MapData" / "Map001.mps.broken").string());
    EXPECT_FALSE(fs::exists(folder / "MapData" / "Map001.mps"));
}

TEST(MoveFileAside, StopsWhenTheFileCannotBeMoved) {
    TempFolder folder;
    // A missing source yields an empty string and creates nothing in the folder.
    EXPECT_EQ(MoveFileAside((folder / "missing.dat").string(), ".broken"), "");
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

// Fixture for tests whose code ends the process; the checks after EXPECT_EXIT run in the parent
// and see what the child left on disk.
class DamagedFileDeathTest : public testing::Test {
protected:
    // Forked at the statement, so the child sees the parent's temporary folder.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

// The platform box must not appear: a sink that ends the process another way.
void FailOnPlatformBox(const char *, const char *) {
    // abort ends the child by a signal rather than with exit code 1, so ExitedWithCode(1) fails if
    // the code reaches the platform box.
    std::abort();
}

// With SceneIndex 1 the report must not reach the platform box sink. Because .broken is already
// taken, the damaged file goes to .brokenx while the placeholder keeps its single byte.
TEST_F(DamagedFileDeathTest, ChecksumMismatchRenamesTheFileReportsItAndExitsWithCodeOne) {
    TempFolder folder;
    const fs::path path = folder / "CommonEvent.dat";
    WriteBinaryFile(path, Pattern(30));
    WriteBinaryFile(folder / "CommonEvent.dat.broken", std::vector<uint8_t>{7});
    EXPECT_EXIT(
        {
            GameLanguage = kGameLanguageEnglish;
            SceneIndex = 1;
            SetPlatformMessageBoxSink(FailOnPlatformBox);
            std::vector<uint8_t> buffer = Pattern(30);
            uint8_t wrong = static_cast<uint8_t>(ByteSum(std::span(buffer).subspan(10)) + 1);
            ScrambleDataBlock(buffer, 10, 30, {}, 1, &wrong, 1, path.c_str());
        },
        testing::ExitedWithCode(1), "CommonEvent.dat may have been tampered with or damaged");
    // Checked in the parent after the child exited, so the rename really happened on disk.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(ReadBinaryFile(folder / "CommonEvent.dat.brokenx"), Pattern(30));
    EXPECT_EQ(ReadBinaryFile(folder / "CommonEvent.dat.broken"), std::vector<uint8_t>{7});
}

// With SceneIndex 0 the message, matched in the child's stderr, begins with [Error] File and the
// full path, and the file is still moved to .broken.
TEST_F(DamagedFileDeathTest, DamageFoundBeforeTheMapSceneRunsShowsThePlatformBox) {
    TempFolder folder;
    const fs::path path = folder / "TileSetData.dat";
    WriteBinaryFile(path, Pattern(12));
    EXPECT_EXIT(
        {
            GameLanguage = kGameLanguageEnglish;
            SceneIndex = 0;
            HandleDamagedDataFile(path.c_str());
        },
        testing::ExitedWithCode(1), "\\[Error\\] File .*TileSetData.dat may have been tampered");
    EXPECT_TRUE(fs::exists(folder / "TileSetData.dat.broken"));
}

// A file that cannot be moved keeps its name, and the report says so: one
// that is not on disk (read from an archive), and one whose folder may not
// change.
TEST_F(DamagedFileDeathTest, AFileThatCannotBeRenamedIsReportedAsKeepingItsName) {
    // The first case has no file on disk at all; the second has a file inside an
    // UnchangeableFolder. In both, the message adds that the file could not be renamed and no
    // .broken file appears.
    for (const bool onDisk : {false, true}) {
        SCOPED_TRACE(onDisk ? "in a folder that may not change" : "not on disk");
        TempFolder folder;
        const fs::path path = folder / "TileSetData.dat";
        std::optional<UnchangeableFolder> locked;
        if (onDisk) {
            WriteBinaryFile(path, Pattern(12));
            // Emplaced after the write, so the file exists before the folder is locked.
            locked.emplace(folder.Path());
        }
        EXPECT_EXIT(
            {
                GameLanguage = kGameLanguageEnglish;
                SceneIndex = 0;
                HandleDamagedDataFile(path.c_str());
            },
            testing::ExitedWithCode(1),
            "TileSetData.dat may have been tampered with or damaged.\nThe file could not be renamed.");
        // The file stays under its old name exactly when it existed beforehand.
        EXPECT_EQ(fs::exists(path), onDisk);
        EXPECT_FALSE(fs::exists(folder / "TileSetData.dat.broken"));
    }
}

// ---- Headers and bodies

std::vector<uint8_t> SampleBody() {
    // An int32, a length-prefixed string and a trailing byte, read back in that order by the
    // header tests.
    ByteWriter body;
    body.Int32(12345).String("body text").Byte(0xEE);
    return body.bytes;
}

// Builds every combination of kind, scrambling and UTF-8 flag, opens the body and reads the sample
// back field by field. Game.dat and map files have their own builders; the other kinds pass their
// letter.
TEST(DataFileBody, EveryHeaderKindReadsBackPlainAndScrambled) {
    const struct {
        DataHeaderKind kind;
        char letter;
    } kinds[] = {{DataHeaderKind::kGameDat, 'M'},
                 {DataHeaderKind::kCommonEvent, 'C'},
                 {DataHeaderKind::kStandard, 'M'},
                 {DataHeaderKind::kMap, 'M'}};
    for (const auto &k : kinds) {
        for (bool scrambled : {false, true}) {
            for (bool utf8 : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << int(k.kind) << " scrambled " << scrambled << " utf8 " << utf8);
                // Keys 0x31, 0x42 and 0x53 are non-zero, so the scrambled variants really change
                // the body.
                const ContainerOptions options{{0x31, 0x42, 0x53}, scrambled, utf8};
                const std::vector<uint8_t> body = SampleBody();
                std::vector<uint8_t> file = k.kind == DataHeaderKind::kGameDat ? BuildGameDatFile(body, options)
                                            : k.kind == DataHeaderKind::kMap   ? BuildMapFile(body, options)
                                                                             : BuildKindBFile(k.letter, body, options);
                DataFileCursor cursor;
                cursor.Adopt(file);
                // Set to the opposite of the file's flag, so the check below shows that
                // OpenDataFileBody sets DataFileUtf8 from the header.
                DataFileUtf8 = utf8 ? 0 : 1;
                DataFileHeader header;
                ASSERT_TRUE(OpenDataFileBody(cursor, k.kind, &header));
                EXPECT_EQ(header.plain, !scrambled);
                // A plain Game.dat holds "M" where a scrambled one holds key 2.
                std::array<uint8_t, 3> keys = options.keys;
                if (k.kind == DataHeaderKind::kGameDat && !scrambled) {
                    keys[1] = 'M';
                }
                EXPECT_EQ(header.keys, keys);
                EXPECT_EQ(DataFileUtf8, utf8 ? 1 : 0);
                // These reads succeed only if the cursor sits on the first body byte and the body
                // was unscrambled when needed.
                EXPECT_EQ(cursor.ReadInt32(), 12345);
                EXPECT_EQ(cursor.ReadString(), "body text");
                EXPECT_EQ(cursor.ReadByte(), 0xEE);
                EXPECT_FALSE(cursor.overrun);
                if (k.kind != DataHeaderKind::kGameDat) {
                    // For every kind but Game.dat, the header sum equals the byte sum of the plain
                    // body. The death tests below show that a mismatch would end the process here.
                    EXPECT_EQ(header.checksum, ByteSum(body));
                    VerifyDataFileChecksum(cursor, header, "unused"); // returns: the sum matches
                }
            }
        }
    }
}

// The same default-option file built with letter C reads as plain when opened as a common event
// and as not plain when opened as a standard file. Plainness therefore depends on the letter that
// the kind expects.
TEST(DataFileBody, TheKindLetterDecidesWhetherTheBodyIsPlain) {
    const std::vector<uint8_t> file = BuildKindBFile('C', SampleBody(), {});
    DataFileHeader header;
    ASSERT_TRUE(ReadDataFileHeader(file, DataHeaderKind::kCommonEvent, &header));
    EXPECT_TRUE(header.plain);
    ASSERT_TRUE(ReadDataFileHeader(file, DataHeaderKind::kStandard, &header));
    EXPECT_FALSE(header.plain);
}

// 19 bytes are too few for a map header and 9 too few for Game.dat, so both opens fail. The first
// also marks the cursor as overrun.
TEST(DataFileBody, AFileShorterThanItsHeaderIsRefused) {
    DataFileCursor cursor;
    cursor.Adopt(std::vector<uint8_t>(19, 'V'));
    DataFileHeader header;
    EXPECT_FALSE(OpenDataFileBody(cursor, DataHeaderKind::kMap, &header));
    EXPECT_TRUE(cursor.overrun);
    cursor.Adopt(std::vector<uint8_t>(9, 'V'));
    EXPECT_FALSE(OpenDataFileBody(cursor, DataHeaderKind::kGameDat, &header));
}

// Default options give zero keys. Flipping byte 2 still lets the header open, the check is
// skipped, and the child exits with 0; exit code 2 marks a header that failed to open.
TEST_F(DamagedFileDeathTest, ZeroKeysSkipTheChecksumCheck) {
    std::vector<uint8_t> file = BuildKindBFile('M', SampleBody(), {});
    file[2] ^= 0xFF;
    EXPECT_EXIT(
        {
            DataFileCursor cursor;
            cursor.Adopt(file);
            DataFileHeader header;
            if (OpenDataFileBody(cursor, DataHeaderKind::kStandard, &header)) {
                // Moves the cursor to the end, where a full read of the body would leave it.
                cursor.position = file.size();
                VerifyDataFileChecksum(cursor, header, "unused.dat");
                std::exit(0);
            }
            std::exit(2);
        },
        testing::ExitedWithCode(0), "");
}

// Keys 0, 4, 0 are non-zero while the body is stored unscrambled. Flipping byte 12 breaks the
// stored sum, so the check exits with code 1 and renames the file to .broken.
TEST_F(DamagedFileDeathTest, PlainFileWithKeysHasItsChecksumVerified) {
    TempFolder folder;
    const fs::path path = folder / "DataBase.dat";
    // Letters present and keys non-zero: not unscrambled, but checked.
    std::vector<uint8_t> file = BuildKindBFile('M', SampleBody(), {{0, 4, 0}, false, true});
    file[12] ^= 0x01;
    WriteBinaryFile(path, file);
    EXPECT_EXIT(
        {
            DataFileCursor cursor;
            cursor.Adopt(file);
            DataFileHeader header;
            if (OpenDataFileBody(cursor, DataHeaderKind::kStandard, &header) && header.plain) {
                cursor.position = file.size();
                VerifyDataFileChecksum(cursor, header, path.string());
            }
            std::exit(0);
        },
        testing::ExitedWithCode(1), "DataBase.dat");
    EXPECT_TRUE(fs::exists(folder / "DataBase.dat.broken"));
}

// ---- The cursor

struct UnicodeFlagGuard {
    // Captures both globals at construction and writes them back when the guard leaves scope, so a
    // test can change them freely.
    int32_t utf8 = DataFileUtf8;
    int32_t charset = GameCharset;
    ~UnicodeFlagGuard() {
        DataFileUtf8 = utf8;
        GameCharset = charset;
    }
};

// A count of 1 holds only the zero byte: 4 count bytes plus 1 put the cursor at 5, on the 0x77.
TEST(DataFileCursor, StringOfOnlyTheTerminatorIsEmptyAndAdvancesFive) {
    UnicodeFlagGuard guard;
    DataFileUtf8 = 1;
    DataFileCursor cursor;
    cursor.Adopt(ByteWriter().Int32(1).Byte(0).Byte(0x77).bytes);
    EXPECT_EQ(cursor.ReadString(), "");
    EXPECT_EQ(cursor.position, 5u);
    EXPECT_EQ(cursor.ReadByte(), 0x77);
}

TEST(DataFileCursor, StringsConvertFromTheCharsetCodePageUnlessTheFileIsUtf8) {
    UnicodeFlagGuard guard;
    ByteWriter file;
    file.Int32(5).Raw("\x93\xFA\x96\x7B").Byte(0);
    // The stored count decides the advance, the first zero ends the text.
    file.Int32(6).Raw("ab").Byte(0).Raw("cd").Byte(0);
    file.Int32(7);
    DataFileCursor cursor;
    cursor.Adopt(file.bytes);
    // With DataFileUtf8 at 0 the bytes go through the code page chosen by GameCharset; setting it
    // to 1 below passes them through unchanged.
    GameCharset = 1;
    DataFileUtf8 = 0;
    EXPECT_EQ(cursor.ReadString(), "日本");
    // The first string takes 4+5 bytes and this one 4+6, so the cursor lands on offset 19, where
    // the int32 7 starts.
    EXPECT_EQ(cursor.ReadString(), "ab");
    EXPECT_EQ(cursor.ReadInt32(), 7);

    cursor.position = 0;
    DataFileUtf8 = 1;
    EXPECT_EQ(cursor.ReadString(), "\x93\xFA\x96\x7B");
}

// Six bytes remain after the count. 0x7FFFFFFF and 7 ask for more, and negatives are invalid, so
// each returns empty, sets overrun and leaves the cursor at the end.
TEST(DataFileCursor, CountsBeyondTheDataMarkTheCursorWithoutAllocating) {
    UnicodeFlagGuard guard;
    DataFileUtf8 = 1;
    const int32_t counts[] = {0x7FFFFFFF, 7, -1, INT32_MIN};
    for (int32_t count : counts) {
        DataFileCursor cursor;
        cursor.Adopt(ByteWriter().Int32(count).Raw("abcdef").bytes);
        EXPECT_EQ(cursor.ReadString(), "") << count;
        EXPECT_TRUE(cursor.overrun) << count;
        EXPECT_EQ(cursor.position, cursor.buffer.size()) << count;
    }
    // A count of exactly the six remaining bytes is accepted.
    DataFileCursor exact;
    exact.Adopt(ByteWriter().Int32(6).Raw("abcde").Byte(0).bytes);
    EXPECT_EQ(exact.ReadString(), "abcde");
    EXPECT_FALSE(exact.overrun);
}

// Little-endian, so bytes 1 and 2 give 0x0201. The Int32 needs four bytes with one left, so it
// yields 0, sets overrun and leaves the cursor at 3; later reads return 0 or empty.
TEST(ByteCursor, ReadsPastTheEndYieldZeroAndStayAtTheEnd) {
    const uint8_t bytes[] = {1, 2, 3};
    ByteCursor cursor{bytes};
    EXPECT_EQ(cursor.ReadInt16(), 0x0201);
    EXPECT_EQ(cursor.ReadInt32(), 0);
    EXPECT_TRUE(cursor.overrun);
    EXPECT_EQ(cursor.position, 3u);
    EXPECT_EQ(cursor.ReadByte(), 0);
    EXPECT_TRUE(cursor.ReadBytes(1).empty());
}

// count times size must not exceed the 12 bytes left: 3x4=12 fits, 4x4=16 does not, and 5x0 fits.
// Negative counts fail, and products past the range, INT64_MAX x 8 or 2^30 x 4 = 2^32, fail rather
// than wrap. Every failing check also sets overrun.
TEST(ByteCursor, CountFitsComparesCountTimesSizeWithTheBytesLeft) {
    const std::vector<uint8_t> bytes(12);
    const struct {
        int64_t count;
        size_t size;
        bool fits;
    } cases[] = {{3, 4, true},   {4, 4, false},         {12, 1, true}, {-1, 1, false},
                 {0, 100, true}, {INT64_MAX, 8, false}, {5, 0, true},  {0x40000000, 4, false}};
    for (const auto &c : cases) {
        ByteCursor cursor{bytes};
        EXPECT_EQ(cursor.CountFits(c.count, c.size), c.fits) << c.count << " x " << c.size;
        EXPECT_EQ(cursor.overrun, !c.fits);
    }
}

// ---- Path length

TEST(CheckPathLength, RefusesPathsOf255Utf16UnitsOrMore) {
    // The limit counts UTF-16 units, not bytes: 254 three-byte characters make 762 bytes yet pass.
    // Adding a 255th unit gets return value 1 and one flushed error box.
    ErrorBoxRecorder recorder;
    GameLanguage = kGameLanguageEnglish;
    std::string path254;
    for (int i = 0; i < 254; ++i) {
        path254 += "あ"; // three bytes, one unit
    }
    EXPECT_EQ(CheckPathLength(path254.c_str()), 0);
    EXPECT_EQ(CheckPathLength(std::string(254, 'a').c_str()), 0);
    EXPECT_TRUE(recorder.ErrorBoxes().empty());

    SetProcessingLocationSource([] { return std::string("[Common event 3] line 7"); });
    const std::string path255 = path254 + "b";
    EXPECT_EQ(CheckPathLength(path255.c_str()), 1);
    SetProcessingLocationSource(nullptr);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    const RecordedErrorBox &box = recorder.ErrorBoxes()[0];
    EXPECT_TRUE(box.flush);
    EXPECT_EQ(box.line1, "[Error] The file path is too long!");
    EXPECT_EQ(box.line2, path255);
    EXPECT_EQ(box.line3, "[Common event 3] line 7");
}

} // namespace
