/*
 * Checks loading of BasicData/TileSetData.dat into a list of TileSetDef through the LoaderTest
 * fixture, which writes the file and records message boxes. BuildTileSetFile builds files of
 * levels 1 to 4. The loader stores the level it read in the global TileSetFileLevel and converts
 * older levels to the level 4 layout of 32 image names with matching tag and attribute lists.
 * Damaged files return 0 with one message, an unknown version returns 0 silently, and a checksum
 * mismatch ends the process. The chip number conversion is checked last, with worked mappings.
 */
#include "game/data/tile_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "loader_fixture.h"
#include "support/tile_set_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr char kTileSetFileName[] = "BasicData/TileSetData.dat";

std::vector<std::string> Files(size_t count, const std::string &prefix) {
    std::vector<std::string> files;
    for (size_t i = 0; i < count; ++i) {
        files.push_back(prefix + std::to_string(i) + ".png");
    }
    return files;
}

// `count` tags counting up from `first`.
std::vector<uint8_t> Tags(size_t count, uint8_t first = 1) {
    std::vector<uint8_t> tags(count);
    std::iota(tags.begin(), tags.end(), first);
    return tags;
}

class TileSetLoad : public LoaderTest {
protected:
    // TileSetFileLevel is a global that loads change, so each test leaves it at 4.
    ~TileSetLoad() override { TileSetFileLevel = 4; }

    // Writes the bytes under the tile set file name, then loads them into the fixture's list.
    int Load(const std::vector<uint8_t> &file) {
        Write(kTileSetFileName, file);
        return LoadTileSetFile(tileSets);
    }

    // Starts with five entries so a test can tell whether a load replaced the list or kept it.
    std::vector<TileSetDef> tileSets = std::vector<TileSetDef>(5);
};

TEST(TileSetDef, TheListStartsWithOneDefaultTileSet) {
    std::vector<TileSetDef> tileSets(3);
    // The vector is reset to one default entry: 32 empty image names, tags 0 to 31, and 32 zero
    // attributes.
    InitTileSetVector(tileSets);
    ASSERT_EQ(tileSets.size(), 1u);
    EXPECT_EQ(tileSets[0].imageFiles, std::vector<std::string>(32));
    EXPECT_EQ(tileSets[0].tags, Tags(32, 0));
    EXPECT_EQ(tileSets[0].attributes, std::vector<int32_t>(32, 0));
    EXPECT_EQ(TileSetFileLevel, 4);
}

TEST_F(TileSetLoad, LevelFourReadsBackUnchanged) {
    const ContainerOptions variants[] = {{{0, 0, 0}, false, true}, {{0x44, 0x55, 0x66}, true, false}};
    // Both container variants must give the same tile sets.
    for (const ContainerOptions &container : variants) {
        SCOPED_TRACE(container.utf8);
        TileSetRecord first{"草原", Files(32, "基本"), 0xFF, Tags(40), {}, {}, {}};
        first.attributes = std::vector<int32_t>(40, 0x110);
        // A value wider than 16 bits shows that level 4 attributes keep all 32 bits.
        first.attributes[39] = 0x7FFF1234;
        TileSetRecord second{"町", Files(32, "town"), 0xFF, Tags(33), std::vector<int32_t>(33, 0x10), {}, {}};
        // The options are the container, level 4, the default version byte, trailer 0xCF and the
        // default tile set count.
        ASSERT_EQ(Load(BuildTileSetFile({first, second}, {container, 4, {}, 0xCF, {}})), 1);
        EXPECT_EQ(TileSetFileLevel, 4);
        ASSERT_EQ(tileSets.size(), 2u);
        EXPECT_EQ(tileSets[0].name, "草原");
        EXPECT_EQ(tileSets[0].imageFiles, first.imageFiles);
        EXPECT_EQ(tileSets[0].tags, first.tags);
        EXPECT_EQ(tileSets[0].attributes, first.attributes);
        EXPECT_EQ(tileSets[1].imageFiles, second.imageFiles);
        EXPECT_EQ(tileSets[1].attributes, second.attributes);
        EXPECT_TRUE(recorder.MessageBoxes().empty());
    }
}

TEST_F(TileSetLoad, OlderLevelsAreConvertedToLevelFour) {
    struct Case {
        int level;
        uint8_t version;
        size_t storedFiles;
    };
    // Level, version byte, and the number of image names each level stores: 8, 8, 16 and 32.
    const Case cases[] = {{1, 0xCF, 8}, {2, 0xD0, 8}, {3, 0xD1, 16}, {4, 0xD3, 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        TileSetRecord record{"old", Files(32, "f"), 0xFF, Tags(40), {}, {}, {}};
        record.attributes.assign(40, 0x01);
        record.attributes[0] = 0x10;
        // Level 1 stores attributes as bytes, so slot 9 uses 0x20 there instead of 0x100; 0x20
        // gains no extra bit.
        record.attributes[9] = c.level == 1 ? 0x20 : 0x100;
        record.attributes[39] = 0x80;
        ASSERT_EQ(Load(BuildTileSetFile({record}, {{}, c.level, c.version, 0xCF, {}})), 1);
        EXPECT_EQ(TileSetFileLevel, c.level);
        const TileSetDef &read = tileSets[0];
        for (size_t i = 0; i < 32; ++i) {
            EXPECT_EQ(read.imageFiles[i], i < c.storedFiles ? record.imageFiles[i] : "") << i;
        }
        // Expected per-tile lists: levels 1 and 2 lack slots 8-15, levels 1-3 slots 16-31.
        std::vector<uint8_t> tags = record.tags;
        std::vector<int32_t> attributes = record.attributes;
        // For levels 1 and 2, any attribute with 0x10 or 0x100 set also gains 0x200; the inserted
        // zeros stay 0.
        if (c.level <= 2) {
            tags.insert(tags.begin() + 8, 8, 0);
            attributes.insert(attributes.begin() + 8, 8, 0);
            for (int32_t &attribute : attributes) {
                attribute |= (attribute & 0x110) != 0 ? 0x200 : 0;
            }
        }
        if (c.level <= 3) {
            tags.insert(tags.begin() + 16, 16, 0);
            attributes.insert(attributes.begin() + 16, 16, 0);
        }
        EXPECT_EQ(read.tags, tags);
        EXPECT_EQ(read.attributes, attributes);
    }
}

TEST_F(TileSetLoad, WorkedValuesOfTheConversion) {
    // Level 1, 40 tags: stored 0-7, 24 zeros, stored 8-39 at 32-63; byte 0x10 becomes 0x210.
    TileSetRecord levelOne{"", {}, 0xFF, Tags(40), std::vector<int32_t>(40, 0x10), {}, {}};
    ASSERT_EQ(Load(BuildTileSetFile({levelOne}, {{}, 1, {}, 0xCF, {}})), 1);
    // 8 stored, plus 24 inserted, plus 32 more stored makes 64; tags[32] is the ninth stored tag,
    // 9.
    ASSERT_EQ(tileSets[0].tags.size(), 64u);
    EXPECT_EQ(tileSets[0].tags[7], 8);
    EXPECT_EQ(tileSets[0].tags[8], 0);
    EXPECT_EQ(tileSets[0].tags[31], 0);
    EXPECT_EQ(tileSets[0].tags[32], 9);
    EXPECT_EQ(tileSets[0].tags[63], 40);
    EXPECT_EQ(tileSets[0].attributes[0], 0x210);
    EXPECT_EQ(tileSets[0].attributes[63], 0x210);

    // Level 2: a stored word 0x100 becomes 0x300.
    TileSetRecord levelTwo{"", {}, 0xFF, Tags(34), std::vector<int32_t>(34, 0x100), {}, {}};
    ASSERT_EQ(Load(BuildTileSetFile({levelTwo}, {{}, 2, {}, 0xCF, {}})), 1);
    // The last of 34 stored attributes, index 33, moves up by the 24 inserted slots to 57.
    EXPECT_EQ(tileSets[0].attributes[33 + 24], 0x300);
}

TEST_F(TileSetLoad, ShortListsOfOlderLevelsGrowWithZerosBeforeTheInsertions) {
    // Five tags and three attributes are first padded to the eight slots before the first
    // insertion. They then grow by 8 and 16 zeros to 32.
    TileSetRecord record{"", {}, 0xFF, Tags(5), {0x10, 2, 3}, {}, {}};
    ASSERT_EQ(Load(BuildTileSetFile({record}, {{}, 1, {}, 0xCF, {}})), 1);
    std::vector<uint8_t> tags(32, 0);
    std::iota(tags.begin(), tags.begin() + 5, 1);
    EXPECT_EQ(tileSets[0].tags, tags);
    std::vector<int32_t> attributes(32, 0);
    attributes[0] = 0x210;
    attributes[1] = 2;
    attributes[2] = 3;
    EXPECT_EQ(tileSets[0].attributes, attributes);
}

TEST_F(TileSetLoad, AWrongCheckByteIsReportedAndReadingGoesOn) {
    // Check byte 0xFE in place of 0xFF. Each of the two records gives its own message with an
    // empty caption, and the second record is still read whole.
    TileSetRecord record{"checked", Files(32, "a"), 0xFE, Tags(32), std::vector<int32_t>(32, 1), {}, {}};
    ASSERT_EQ(Load(BuildTileSetFile({record, record})), 1);
    ASSERT_EQ(recorder.MessageBoxes().size(), 2u);
    EXPECT_EQ(recorder.MessageBoxes()[0].caption, "");
    EXPECT_EQ(tileSets[1].name, "checked");
    EXPECT_EQ(tileSets[1].tags, Tags(32));
}

TEST_F(TileSetLoad, AMissingFileOrUnknownVersionKeepsTheList) {
    tileSets[0].name = "kept";
    // No file has been written at this point, so the load fails, names the file in its message,
    // and leaves the five entries.
    EXPECT_EQ(LoadTileSetFile(tileSets), 0);
    ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
    EXPECT_NE(recorder.MessageBoxes()[0].text.find("TileSetData.dat"), std::string::npos);

    recorder.Clear();
    // Set to 2 to show that an unknown version byte 0xD4 leaves the level unchanged as well as the
    // list, and raises no message.
    TileSetFileLevel = 2;
    EXPECT_EQ(Load(BuildTileSetFile({TileSetRecord{}}, {{}, 4, 0xD4, 0xCF, {}})), 0);
    EXPECT_TRUE(recorder.MessageBoxes().empty());
    EXPECT_EQ(TileSetFileLevel, 2);
    ASSERT_EQ(tileSets.size(), 5u);
    EXPECT_EQ(tileSets[0].name, "kept");
}

TEST_F(TileSetLoad, AWrongTrailerOrDamagedDataIsReported) {
    TileSetRecord good{"good", Files(32, "g"), 0xFF, Tags(32), std::vector<int32_t>(32, 0), {}, {}};
    TileSetRecord manyTags = good;
    // Counts far beyond the file's size, or negative, must make the load fail with the reader's
    // message.
    manyTags.tagCount = 1 << 30;
    TileSetRecord negativeAttributes = good;
    negativeAttributes.attributeCount = -1;
    const std::vector<uint8_t> full = BuildTileSetFile({good, good});
    const std::pair<const char *, std::vector<uint8_t>> cases[] = {
        {"trailer", BuildTileSetFile({good}, {{}, 4, {}, 0xD2, {}})},
        {"more tags than bytes", BuildTileSetFile({good, manyTags})},
        {"negative attribute count", BuildTileSetFile({good, negativeAttributes})},
        {"more tile sets than bytes", BuildTileSetFile({good}, {{}, 4, {}, 0xCF, 1 << 28})},
        // Files that end before the version byte are damaged too.
        {"empty", {}},
        {"one byte", std::vector<uint8_t>(full.begin(), full.begin() + 1)},
        {"header only", std::vector<uint8_t>(full.begin(), full.begin() + 10)},
        {"cut short", std::vector<uint8_t>(full.begin(), full.end() - 9)},
    };
    for (const auto &[name, file] : cases) {
        SCOPED_TRACE(name);
        recorder.Clear();
        // Reset to three entries each time, since a failed load keeps tile sets read before the
        // failure.
        tileSets.assign(3, TileSetDef());
        EXPECT_EQ(Load(file), 0);
        ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
        EXPECT_EQ(recorder.MessageBoxes()[0].caption, "File read error");
        EXPECT_EQ(recorder.MessageBoxes()[0].text, "Failed to read the tile set data");
    }
    // The tile sets read before the failure stay.
    EXPECT_EQ(tileSets[0].name, "good");
}

TEST_F(TileSetLoad, EveryTruncationFailsWithTheReadersMessage) {
    TileSetRecord good{"good", Files(32, "g"), 0xFF, Tags(12), std::vector<int32_t>(12, 5), {}, {}};
    for (int level = 1; level <= 4; ++level) {
        const std::vector<uint8_t> full = BuildTileSetFile({good, good}, {{}, level, {}, 0xCF, {}});
        // Lengths step by 3 to keep the run short while still cutting both records at many points,
        // for every level.
        for (size_t length = 0; length < full.size(); length += 3) {
            recorder.Clear();
            ASSERT_EQ(Load(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<ptrdiff_t>(length))), 0)
                << "level " << level << " length " << length;
            // Never silently: the reader's own message, once.
            ASSERT_EQ(recorder.MessageBoxes().size(), 1u) << "level " << level << " length " << length;
            EXPECT_EQ(recorder.MessageBoxes()[0].text, "Failed to read the tile set data");
        }
    }
}

class TileSetDeathTest : public TileSetLoad {};

TEST_F(TileSetDeathTest, AChecksumMismatchRenamesTheFileAndExits) {
    // Byte 2 is flipped in a file whose container carries a checksum. The loader must exit with
    // code 1 after renaming the file with .broken added.
    std::vector<uint8_t> file = BuildTileSetFile({TileSetRecord{}}, {{{0, 0, 3}, false, true}, 4, {}, 0xCF, {}});
    file[2] ^= 0x01;
    const std::string path = Write(kTileSetFileName, file);
    EXPECT_EXIT(LoadTileSetFile(tileSets), testing::ExitedWithCode(1), "");
    EXPECT_TRUE(fs::exists(path + ".broken"));
}

TEST(ConvertTileChipNumber, MapsChipNumbersToSlotsAndReportsTheRest) {
    ErrorBoxRecorder recorder;
    const int32_t savedLanguage = GameLanguage;
    GameLanguage = kGameLanguageEnglish;
    // Chips 0 to 7 keep their number, and chips 8 and up gain 24 (8 → 32, 100 → 124). Chips -11 to
    // -34 map to -chip − 3 (-11 → 8, -34 → 31, -20 → 17).
    const std::pair<int32_t, int32_t> valid[] = {{7, 7}, {0, 0}, {8, 32}, {100, 124}, {-11, 8}, {-34, 31}, {-20, 17}};
    for (const auto &[chip, slot] : valid) {
        EXPECT_EQ(ConvertTileChipNumber(chip), slot) << chip;
    }
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
    // Each negative chip tried here outside -11 to -34 gives 0 and raises one flushed error box
    // naming that chip.
    for (int32_t chip : {-1, -5, -10, -35, -1000}) {
        recorder.Clear();
        EXPECT_EQ(ConvertTileChipNumber(chip), 0) << chip;
        ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
        EXPECT_TRUE(recorder.ErrorBoxes()[0].flush);
        EXPECT_EQ(recorder.ErrorBoxes()[0].line1, "Chip number conversion failed, please contact the developer");
        EXPECT_EQ(recorder.ErrorBoxes()[0].line2, "Chip number to convert [" + std::to_string(chip) + "]");
    }
    GameLanguage = savedLanguage;
}

} // namespace
