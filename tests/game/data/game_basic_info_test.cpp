/*
 * Tests GameBasicInfo's defaults and its loading of Game.dat. The defaults draw a data id from the
 * CRT random sequence, so tests seed it with CrtSrand before SetDefaults. Load tests build a file
 * with BuildGameDatBody and BuildGameDatFile, write it into a TempFolder, load it and check the
 * fields, the globals GameCharset, GameLanguage and GameDataId, and the boxes caught by
 * ErrorBoxRecorder. Load returns 1 on success and 0 on failure. LoadGuard takes the globals at the
 * start of each fixture test and puts them back at the end.
 */
#include "game/data/game_basic_info.h"

#include <gtest/gtest.h>

#include <functional>

#include "game/catalogue/game_language.h"
#include "game/data/data_file.h"
#include "game/data/text_encoding.h"
#include "game/shell/runtime_values.h"
#include "rezov/base/char_code.h"
#include "rezov/base/crt_random.h"
#include "support/data_file_writer.h"
#include "support/error_box_recorder.h"
#include "support/temp_folder.h"

namespace {

TEST(GameBasicInfoDefaults, StaticInitialisationDrawsTheDataIdFromAnUnseededSequence) {
    // The first two draws of state 1 are 41 and 18467: 41 mod 10 < 5, so 18467 mod 6000 + 24500.
    EXPECT_EQ(GameInfo.Number(kNumberDataId), 24967);
    EXPECT_EQ(GameInfo.Text(0), "New Game Title");
}

TEST(GameBasicInfoDefaults, HoldTheDefaultTable) {
    // Seed 1 gives the same draws as the unseeded sequence, so the data id here matches the static
    // one, 24967.
    CrtSrand(1);
    GameBasicInfo info;
    info.SetDefaults();
    ASSERT_EQ(info.settings.size(), 35u);
    ASSERT_EQ(info.texts.size(), 13u);
    ASSERT_EQ(info.numbers.size(), 23u);
    const std::vector<uint8_t> settings = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                                           0,  1, 0, 0, 1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    EXPECT_EQ(info.settings, settings);
    const std::vector<int16_t> numbers = {0,  1,  1,  2,     2,   4,   4,   8, 8, 16,    16,  32,
                                          32, 64, 64, 10000, 640, 480, 399, 0, 0, 24967, 1000};
    EXPECT_EQ(info.numbers, numbers);
    // Text 0 is the title; the other twelve start empty.
    for (size_t i = 1; i < 13; ++i) {
        EXPECT_EQ(info.Text(i), "") << i;
    }
}

TEST(GameBasicInfoDefaults, DataIdRangeFollowsTheFirstDraw) {
    // Seeds whose first draw ends in a digit of 5 or more take the 13,000 range.
    for (uint32_t seed = 0; seed < 40; ++seed) {
        uint32_t state = seed;
        // Reproduces the generator's step on its own: multiply, add, then take bits 16 to 30. For
        // seed 1 the state becomes 2745024, and 2745024 >> 16 = 41.
        auto draw = [&] {
            state = state * 214013u + 2531011u;
            return static_cast<int32_t>((state >> 16) & 0x7FFF);
        };
        const int32_t first = draw();
        // For example, a first draw of 41 gives 1, which is below 5, so the 24,500 range is used.
        const int32_t expected = draw() % 6000 + (first % 10 >= 5 ? 13000 : 24500);
        CrtSrand(seed);
        GameBasicInfo info;
        info.SetDefaults();
        ASSERT_EQ(info.Number(kNumberDataId), expected) << "seed " << seed;
    }
}

// Keeps the globals that a load changes.
struct LoadGuard {
    // Copied when the guard is constructed, before the test body changes anything.
    GameBasicInfo info = GameInfo;
    int32_t charset = GameCharset;
    int32_t language = GameLanguage;
    int32_t utf8 = DataFileUtf8;
    int32_t dataId = GameDataId;
    // Runs before each fixture test body, since the guard is the fixture's first member.
    LoadGuard() { SelectUtf8CharCode(); }
    ~LoadGuard() {
        GameInfo = info;
        GameCharset = charset;
        GameLanguage = language;
        DataFileUtf8 = utf8;
        GameDataId = dataId;
    }
};

GameDatContents FullContents() {
    GameDatContents contents;
    // 35 settings, 13 texts and 23 numbers, the same sizes as the defaults, with values that
    // differ from them where the tests check.
    contents.settings = {16, 8, 4, 1, 30, 1, 0, 5, 1, 0, 0, 6, 6, 0, 1, 4, 4, 1,
                         0,  1, 1, 1, 0,  9, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    contents.texts = {"勇者の旅", "", "", "MS Gothic", "", "", "", "", "title extra", "", "", "", ""};
    // Number 21 is the data id the load must copy into GameDataId (21000), and number 18 is the
    // authoring version that another test raises above the executable's.
    contents.numbers = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 331, 800, 600, 365, 0, 0, 21000, 1000};
    return contents;
}

class GameDatLoad : public testing::Test {
protected:
    LoadGuard guard;
    TempFolder folder;
    ErrorBoxRecorder recorder;

    std::string Write(const std::vector<uint8_t> &file) {
        // Always the same path, so each call overwrites the previous file.
        const std::string path = (folder / "Game.dat").string();
        WriteBinaryFile(path, file);
        return path;
    }
    std::string Write(const GameDatContents &contents, const ContainerOptions &options = {}) {
        // Text goes into the body as UTF-8 when options.utf8 is set, and as CP932 otherwise.
        return Write(BuildGameDatFile(BuildGameDatBody(contents, options.utf8 ? "" : "CP932"), options));
    }
    GameBasicInfo Defaults() {
        CrtSrand(1);
        GameBasicInfo info;
        info.SetDefaults();
        return info;
    }
};

TEST_F(GameDatLoad, PlainAndScrambledFilesReadBackFieldByField) {
    const ContainerOptions variants[] = {
        {{0, 0, 0}, false, true}, {{0x12, 0x34, 0x56}, true, true}, {{0x12, 0x34, 0x56}, true, false}};
    for (const ContainerOptions &options : variants) {
        SCOPED_TRACE(testing::Message() << "scrambled " << options.scrambled << " utf8 " << options.utf8);
        const GameDatContents contents = FullContents();
        GameBasicInfo info = Defaults();
        ASSERT_EQ(info.Load(Write(contents, options), true), 1);
        EXPECT_EQ(info.utf8, options.utf8 ? 1 : 0);
        EXPECT_EQ(info.texts, contents.texts);
        for (size_t i = 0; i < 35; ++i) {
            // Bytes 21 to 31 are left out of the comparison; the load rewrites 22 to 31, as the
            // corrections test shows.
            if (i < 21 || i > 31) {
                EXPECT_EQ(info.settings[i], contents.settings[i]) << "setting " << i;
            }
        }
        EXPECT_EQ(info.numbers, contents.numbers);
        EXPECT_EQ(GameDataId, 21000);
        EXPECT_TRUE(recorder.ErrorBoxes().empty());
        EXPECT_TRUE(recorder.MessageBoxes().empty());
    }
}

// One worked value of the corrections: a change to the stored contents and the check after loading.
struct Correction {
    const char *name;
    std::function<void(GameDatContents &)> change;
    bool utf8;
    std::function<void(const GameBasicInfo &)> check;
};

TEST_F(GameDatLoad, CorrectionsAfterReading) {
    const Correction corrections[] = {
        {"screen from a tile size of 16",
         [](GameDatContents &c) {
             c.settings[0] = 16;
             // With byte 21 at 0 the screen is 20 by 15 tiles: 16 gives 320 by 240, and 48 gives
             // 960 wide, as the fewer-bytes case checks.
             c.settings[21] = 0;
         },
         true,
         [](const GameBasicInfo &info) {
             EXPECT_EQ(info.Number(kNumberScreenWidth), 320);
             EXPECT_EQ(info.Number(kNumberScreenHeight), 240);
         }},
        {"screen size clamped",
         [](GameDatContents &c) {
             c.settings[21] = 1;
             c.numbers[16] = 2000;
             c.numbers[17] = 50;
         },
         true,
         [](const GameBasicInfo &info) {
             // A width of 2000 is cut to 1920 and a height of 50 raised to 100; the next case
             // shows the other bounds, 150 and 1440.
             EXPECT_EQ(info.Number(kNumberScreenWidth), 1920);
             EXPECT_EQ(info.Number(kNumberScreenHeight), 100);
         }},
        {"screen size clamped the other way",
         [](GameDatContents &c) {
             c.settings[21] = 1;
             c.numbers[16] = 100;
             c.numbers[17] = 2000;
         },
         true,
         [](const GameBasicInfo &info) {
             EXPECT_EQ(info.Number(kNumberScreenWidth), 150);
             EXPECT_EQ(info.Number(kNumberScreenHeight), 1440);
         }},
        {"charset 3 means English",
         [](GameDatContents &c) {
             c.settings[17] = 3;
             c.settings[20] = 0;
         },
         true,
         [](const GameBasicInfo &) {
             EXPECT_EQ(GameCharset, 3);
             EXPECT_EQ(GameLanguage, kGameLanguageEnglish);
         }},
        {"charset 0 reads as 1 with the stored language",
         [](GameDatContents &c) {
             c.settings[17] = 0;
             c.settings[20] = 0;
         },
         true,
         [](const GameBasicInfo &) {
             EXPECT_EQ(GameCharset, 1);
             EXPECT_EQ(GameLanguage, kGameLanguageJapanese);
         }},
        {"code-page data of version 10,000 reads as 229", [](GameDatContents &c) { c.numbers[15] = 10000; }, false,
         [](const GameBasicInfo &info) { EXPECT_EQ(info.Number(kNumberDataVersion), 229); }},
        {"UTF-8 data keeps version 10,000", [](GameDatContents &c) { c.numbers[15] = 10000; }, true,
         [](const GameBasicInfo &info) { EXPECT_EQ(info.Number(kNumberDataVersion), 10000); }},
        {"move speeds below 1 read as 1",
         [](GameDatContents &c) {
             c.numbers[1] = 0;
             c.numbers[8] = -5;
             c.numbers[14] = 0;
         },
         true,
         [](const GameBasicInfo &info) {
             EXPECT_EQ(info.Number(1), 1);
             EXPECT_EQ(info.Number(8), 1);
             EXPECT_EQ(info.Number(14), 1);
             // Number 2 was 3 and stays 3, because only values below 1 are raised.
             EXPECT_EQ(info.Number(2), 3);
         }},
        {"setting bytes 22-31 forced, 23 cleared",
         [](GameDatContents &c) {
             for (size_t i = 22; i < 32; ++i) {
                 c.settings[i] = 7;
             }
         },
         true,
         [](const GameBasicInfo &info) {
             for (size_t i = 22; i < 32; ++i) {
                 // Every byte from 22 to 31 was 7; after loading, 23 is 0 and the rest are 1.
                 EXPECT_EQ(info.Setting(i), i == 23 ? 0 : 1) << i;
             }
         }},
        {"fewer setting bytes keep the defaults of the rest",
         [](GameDatContents &c) {
             c.settings = {48, 4, 4, 0, 30};
         },
         true,
         [](const GameBasicInfo &info) {
             EXPECT_EQ(info.settings.size(), 35u);
             EXPECT_EQ(info.Setting(0), 48);
             EXPECT_EQ(info.Setting(4), 30);
             EXPECT_EQ(info.Setting(7), 3);
             EXPECT_EQ(info.Setting(17), 1);
             // 48 times 20 tiles gives 960.
             EXPECT_EQ(info.Number(kNumberScreenWidth), 960); // byte 21 kept its default 0
         }},
        {"more entries than the defaults grow the lists",
         [](GameDatContents &c) {
             c.settings.resize(40, 5);
             c.texts.push_back("fourteenth");
             c.numbers.push_back(77);
         },
         true,
         [](const GameBasicInfo &info) {
             EXPECT_EQ(info.settings.size(), 40u);
             EXPECT_EQ(info.Setting(39), 5);
             EXPECT_EQ(info.Text(13), "fourteenth");
             EXPECT_EQ(info.Number(23), 77);
         }},
    };
    for (const Correction &correction : corrections) {
        SCOPED_TRACE(correction.name);
        GameDatContents contents = FullContents();
        correction.change(contents);
        GameBasicInfo info = Defaults();
        // Unscrambled, with the case's encoding, and loaded without reporting errors.
        ASSERT_EQ(info.Load(Write(contents, {{0, 0, 0}, false, correction.utf8}), false), 1);
        correction.check(info);
    }
}

TEST_F(GameDatLoad, MissingFileIsReportedOnlyWhenAsked) {
    // The expected caption and text are the English ones.
    GameLanguage = kGameLanguageEnglish;
    GameBasicInfo info = Defaults();
    const std::string path = (folder / "Game.dat").string();
    EXPECT_EQ(info.Load(path, false), 0);
    EXPECT_TRUE(recorder.MessageBoxes().empty());
    EXPECT_EQ(info.Load(path, true), 0);
    ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
    EXPECT_EQ(recorder.MessageBoxes()[0].caption, "Read Error");
    EXPECT_NE(recorder.MessageBoxes()[0].text.find("Failed to read the basic data " + path), std::string::npos);
}

TEST_F(GameDatLoad, NewerAuthoringVersionIsReportedAndLoadingGoesOn) {
    GameLanguage = kGameLanguageEnglish;
    GameDatContents contents = FullContents();
    // 405 is above the executable's 399; the box shows both versions with two decimals, 4.05 and
    // 3.99.
    contents.numbers[18] = 405;
    GameBasicInfo info = Defaults();
    EXPECT_EQ(info.Load(Write(contents), true), 1);
    ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
    EXPECT_EQ(recorder.MessageBoxes()[0].caption, "Error");
    const std::string &text = recorder.MessageBoxes()[0].text;
    EXPECT_NE(text.find("Game data version:4.05"), std::string::npos) << text;
    EXPECT_NE(text.find("Game.exe version:3.99"), std::string::npos) << text;
    // The newer version is kept as read, and loading still returns 1.
    EXPECT_EQ(info.Number(kNumberAuthoringVersion), 405);
}

TEST_F(GameDatLoad, WrongVersionByteShowsTheErrorBoxAndKeepsTheUncorrectedValues) {
    GameLanguage = kGameLanguageEnglish;
    SceneIndex = 1; // a restart's load while the map scene runs: the in-game box only
    GameDatContents contents = FullContents();
    contents.versionByte = 0xC1;
    contents.numbers[1] = 0;
    GameBasicInfo info = Defaults();
    // The load fails after the texts and numbers are read, so the title is read but number 1 keeps
    // the 0 that a successful load would have raised to 1.
    EXPECT_EQ(info.Load(Write(contents), true), 0);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_EQ(recorder.ErrorBoxes()[0].line1,
              "The basic data Game.dat is damaged, or this executable is too old to read it.");
    // Only the in-game box is shown, because SceneIndex is 1.
    EXPECT_TRUE(recorder.ErrorBoxes()[0].flush);
    EXPECT_TRUE(recorder.MessageBoxes().empty());
    EXPECT_EQ(info.Text(0), "勇者の旅");
    EXPECT_EQ(info.Number(1), 0);
    // LoadGuard does not keep SceneIndex, so it is put back here for the next test, which asserts
    // it is 0.
    SceneIndex = 0;
}

TEST_F(GameDatLoad, DamageAtStartUpIsShownInThePlatformBoxAsWell) {
    GameLanguage = kGameLanguageEnglish;
    ASSERT_EQ(SceneIndex, 0);
    GameBasicInfo info = Defaults();
    // Eight bytes that do not form a valid file, loaded at start-up, show the same text in both
    // boxes.
    EXPECT_EQ(info.Load(Write(std::vector<uint8_t>(8, 'V')), true), 0);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
    EXPECT_EQ(recorder.MessageBoxes()[0].text, recorder.ErrorBoxes()[0].line1);
}

TEST_F(GameDatLoad, OffsetsAndCountsOutsideTheFileAreDamage) {
    std::vector<GameDatContents> damaged(5, FullContents());
    damaged[0].versionOffset = 1 << 30;
    damaged[1].versionOffset = -4;
    damaged[2].tableOffset = 1 << 30;
    damaged[3].tableOffset = -1;
    // The two tables starting at 6000 need 8000 bytes, which runs past the end of this smaller
    // file.
    damaged[4].hiddenText.assign(2000, 1); // the two tables take 8,000 bytes
    damaged[4].tableOffset = 6000;
    for (size_t i = 0; i < damaged.size(); ++i) {
        GameBasicInfo info = Defaults();
        // Each damaged file yields exactly one error box, from this reporting load.
        EXPECT_EQ(info.Load(Write(damaged[i]), true), 0) << i;
        // The quiet load fails alike and reports nothing.
        EXPECT_EQ(info.Load(Write(damaged[i]), false), 0) << i;
    }
    // A count far beyond the file: refused before anything is allocated for it.
    std::vector<uint8_t> body = BuildGameDatBody(FullContents());
    body[0] = 0xFF;
    body[1] = 0xFF;
    body[2] = 0xFF;
    // The first four body bytes become the count 0x7FFFFFFF.
    body[3] = 0x7F;
    GameBasicInfo info = Defaults();
    EXPECT_EQ(info.Load(Write(BuildGameDatFile(body, {})), true), 0);
    // The settings keep their 35 defaults, so nothing was resized for the count.
    EXPECT_EQ(info.settings.size(), 35u);
    // One box for each damaged file plus one for the count; the five quiet loads add none.
    EXPECT_EQ(recorder.ErrorBoxes().size(), damaged.size() + 1);
}

TEST_F(GameDatLoad, EveryTruncationFailsCleanly) {
    const std::vector<uint8_t> file = BuildGameDatFile(BuildGameDatBody(FullContents()), {{1, 2, 3}, true, true});
    for (size_t length = 0; length < file.size(); ++length) {
        GameBasicInfo info = Defaults();
        // Every prefix of the scrambled UTF-8 file fails quietly.
        ASSERT_EQ(info.Load(Write(std::vector<uint8_t>(file.begin(), file.begin() + length)), false), 0) << length;
    }
    GameBasicInfo info = Defaults();
    // The full file loads, so each failure above comes from the cut alone.
    EXPECT_EQ(info.Load(Write(file), false), 1);
}

} // namespace
