/*
 * Tests how game fonts are set up from the game data and cached. This covers font names, the
 * fallback face chosen by language, the type sets and the text scale. It also covers how font
 * handles are made per slot and dropped all at once, and how text icons are loaded from a list
 * file or a folder scan. SetUp starts a 64 by 48 software text layer and resets GameInfo to
 * defaults. It points GameFolder at a temporary folder ending in "/" and clears the font cache.
 * TearDown clears the icon list and cache and puts the saved info and folder back.
 */
#include "game/text/game_fonts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/data/game_basic_info.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"
#include "support/error_box_recorder.h"
#include "support/fake_text_values.h"
#include "support/temp_folder.h"
#include "support/text_layer.h"

namespace {

constexpr char kInstalledFace[] = "IPAGothic";

class GameFontsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(64, 48));
        savedInfo_ = GameInfo;
        GameInfo.SetDefaults();
        savedGameFolder_ = GameFolder;
        GameFolder = folder_.Path().string() + "/";
        GameFontCache = GameFontCacheData{};
    }
    void TearDown() override {
        TextIconList = TextIconListData{};
        GameFontCache = GameFontCacheData{};
        GameInfo = savedInfo_;
        GameFolder = savedGameFolder_;
        text_layer::EndGraphics();
    }
    // Creates the folders under the name first, so tests can write files such as
    // BasicData/icon0003.png straight away.
    std::string Path(const std::string &name) {
        const std::filesystem::path path = folder_.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        return path.string();
    }

    TempFolder folder_;
    FakeTextValues values_;
    ErrorBoxRecorder boxes_;

private:
    GameBasicInfo savedInfo_;
    std::string savedGameFolder_;
};

TEST_F(GameFontsTest, SetupTakesTheNamesTheFallbackAndTheTypesOfGameDat) {
    // The face under test must really be installed. Otherwise the expected names below could not
    // be checked.
    ASSERT_TRUE(text_layer::FaceInstalled(kInstalledFace)) << "the test font package is missing";
    GameInfo.texts[3] = kInstalledFace;
    GameInfo.texts[5] = "Some Face";
    GameInfo.settings[17] = 102; // counts as 2: Korean
    GameInfo.settings[14] = 0;
    SetupGameFonts();
    const std::string fallback = GameFontCache.fallbackFontName;
    EXPECT_TRUE(fallback == "Malgun Gothic" || text_layer::FaceInstalled(fallback.c_str())) << fallback;
    // The four names come from the game data in order. Entries with no name take the fallback
    // face.
    EXPECT_EQ(GameFontCache.fontNames, (std::vector<std::string>{kInstalledFace, fallback, "Some Face", fallback}));
    EXPECT_EQ(values_.fallbackFontInUse, fallback);
    // With settings[14] at 0 the two font types are 34 and 35 and the type set is 1. The scale is
    // 100 percent, and the slot for font 3, edge 9, selector 1 holds 200 entries.
    EXPECT_EQ(GameFontCache.fontTypes[0], 34);
    EXPECT_EQ(GameFontCache.fontTypes[1], 35);
    EXPECT_EQ(GameFontCache.typeSet, 1);
    EXPECT_EQ(GameFontCache.textScalePercent, 100);
    EXPECT_EQ(GameFontCache.slots[3][9][1].size(), 200u);

    GameInfo.settings[14] = 1;
    GameInfo.settings[17] = 8; // no search: the fallback keeps its value
    SetupGameFonts();
    EXPECT_EQ(GameFontCache.fallbackFontName, fallback);
    // With settings[14] at 1 the types become 0 and 1 and the type set 0.
    EXPECT_EQ(GameFontCache.fontTypes[0], 0);
    EXPECT_EQ(GameFontCache.fontTypes[1], 1);
    EXPECT_EQ(GameFontCache.typeSet, 0);

    GameInfo.settings[14] = 2;
    // The type set is forced to 1 before setting 2, and the expectation is that SetupGameFonts
    // leaves it at 1 while doubling the scale.
    GameFontCache.typeSet = 1;
    SetupGameFonts();
    EXPECT_EQ(GameFontCache.textScalePercent, 200);
    EXPECT_EQ(GameFontCache.typeSet, 1);
}

TEST_F(GameFontsTest, JapaneseFallbackIsTheFirstInstalledCandidateElseTheLastResort) {
    GameInfo.settings[17] = static_cast<uint8_t>(-99); // remainder -99: Japanese
    SetupGameFonts();
    // The expected fallback is the first of the two candidates that is installed. Failing both, it
    // is the last name, whether it is installed or not.
    const char *expected = text_layer::FaceInstalled("Yu Gothic UI") ? "Yu Gothic UI"
                           : text_layer::FaceInstalled("Meiryo")     ? "Meiryo"
                                                                     : "MS Gothic";
    EXPECT_EQ(GameFontCache.fallbackFontName, expected);
}

TEST_F(GameFontsTest, HandlesAreMadeOncePerSlotAndTheCacheResetsAfterAHundred) {
    GameInfo.texts[3] = kInstalledFace;
    SetupGameFonts();
    // The arguments are font, size, thickness, edge and selector. GameFontHandle then looks the
    // handle up by font, size, edge and selector.
    PrepareGameFontHandle(0, 24, 5, 0, 1);
    const int32_t handle = GameFontHandle(0, 24, 0, 1);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(text_layer::FontSize(handle), 24);
    EXPECT_EQ(GameFontCache.handleCount, 1);
    // A second prepare for the same slot makes no new handle, so the count stays 1.
    PrepareGameFontHandle(0, 24, 5, 0, 1);
    EXPECT_EQ(GameFontHandle(0, 24, 0, 1), handle);
    EXPECT_EQ(GameFontCache.handleCount, 1);
    // Another selector is another type set; an edge size is another slot.
    PrepareGameFontHandle(0, 24, 5, 0, 0);
    PrepareGameFontHandle(0, 24, 5, 2, 1);
    EXPECT_NE(GameFontHandle(0, 24, 0, 0), handle);
    EXPECT_GT(GameFontHandle(0, 24, 2, 1), 0);
    // The three handles so far are selector 1, selector 0 and edge 2.
    EXPECT_EQ(GameFontCache.handleCount, 3);

    PrepareGameFontHandle(1, 250, 5, 0, 1);
    // Size 250 grows that slot's list to 251 entries, enough to index sizes 0 to 250.
    EXPECT_EQ(GameFontCache.slots[1][0][1].size(), 251u);

    for (int32_t size = 1; size <= 97; ++size) {
        PrepareGameFontHandle(2, size, 5, 0, 0);
    }
    // 3 handles, plus the one of size 250, plus 97 in the loop, make 101. The reset has not
    // happened yet.
    EXPECT_EQ(GameFontCache.handleCount, 101);
    EXPECT_EQ(GameFontHandle(0, 24, 0, 1), handle);
    // The next new font first drops every font of the layer.
    PrepareGameFontHandle(3, 30, 5, 0, 0);
    // After the drop only the new font is counted.
    EXPECT_EQ(GameFontCache.handleCount, 1);
    EXPECT_EQ(GameFontHandle(0, 24, 0, 1), 0);
    // FontSize gives -1 for a handle the layer no longer holds.
    EXPECT_EQ(text_layer::FontSize(handle), -1);
    EXPECT_GT(GameFontHandle(3, 30, 0, 0), 0);
    // Numbers outside the cache are ignored.
    PrepareGameFontHandle(4, 30, 5, 0, 0);
    PrepareGameFontHandle(0, 30, 5, 10, 0);
    PrepareGameFontHandle(0, -1, 5, 0, 0);
    EXPECT_EQ(GameFontCache.handleCount, 1);
    // Out-of-range numbers are dropped without any error box.
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
}

// A loaded save may bring another thickness without a cache reset: a handle
// serves only the thickness it was made with.
TEST_F(GameFontsTest, AHandleIsMadeAgainForAnotherThickness) {
    GameInfo.texts[3] = kInstalledFace;
    SetupGameFonts();
    PrepareGameFontHandle(0, 24, 5, 0, 1);
    const int32_t thin = GameFontHandle(0, 24, 0, 1);
    ASSERT_GT(thin, 0);
    // The same slot with thickness 9 instead of 5 makes a new handle.
    PrepareGameFontHandle(0, 24, 9, 0, 1);
    const int32_t thick = GameFontHandle(0, 24, 0, 1);
    ASSERT_GT(thick, 0);
    EXPECT_NE(thick, thin);
    EXPECT_EQ(text_layer::FontSize(thin), -1); // the replaced handle is deleted
    PrepareGameFontHandle(0, 24, 9, 0, 1);
    EXPECT_EQ(GameFontHandle(0, 24, 0, 1), thick);
    // The count rises for every handle made, and the replaced one is not subtracted.
    EXPECT_EQ(GameFontCache.handleCount, 2);
}

TEST_F(GameFontsTest, SavedFontNamesApplyWhenInstalled) {
    GameInfo.texts[4] = "Data Face";
    SetupGameFonts();
    const std::string fallback = GameFontCache.fallbackFontName;
    // An installed face is applied to slot 1 and recorded in the saved names with state 1.
    EXPECT_TRUE(SetGameFontName(1, kInstalledFace));
    EXPECT_EQ(GameFontCache.fontNames[1], kInstalledFace);
    EXPECT_EQ(values_.savedFontNames[1], kInstalledFace);
    EXPECT_EQ(values_.savedFontStates[1], 1);

    // An uninstalled face gives state -1, and slot 1 goes back to its game-data name, "Data Face".
    EXPECT_TRUE(SetGameFontName(1, "No Such Face 0x1234"));
    EXPECT_EQ(GameFontCache.fontNames[1], "Data Face");
    EXPECT_EQ(values_.savedFontStates[1], -1);
    // An empty name means no saved name: state 0, and the slot takes the fallback face.
    EXPECT_TRUE(SetGameFontName(2, ""));
    EXPECT_EQ(GameFontCache.fontNames[2], fallback);
    EXPECT_EQ(values_.savedFontStates[2], 0);

    // Slot 4 sets the fallback face in use rather than a font name. When the face is missing, the
    // fallback in use returns to the one chosen at setup.
    EXPECT_TRUE(SetGameFontName(4, kInstalledFace));
    EXPECT_EQ(values_.fallbackFontInUse, kInstalledFace);
    EXPECT_TRUE(SetGameFontName(4, "No Such Face 0x1234"));
    EXPECT_EQ(values_.fallbackFontInUse, fallback);
    EXPECT_EQ(values_.savedFontStates[4], -1);
}

TEST_F(GameFontsTest, IconsFromTheListFile) {
    text_layer::WritePng(Path("BasicData/icon0012.png"), 24, 20, 1);
    text_layer::WritePng(Path("BasicData/icon0003.png"), 16, 16, 2);
    text_layer::WritePng(Path("BasicData/other.png"), 16, 16, 3);
    std::ofstream(Path("BasicData/EncodedIconList.xxxxx"), std::ios::binary)
        << "icon0012.png\r\nab\n\nicon0099.png\nicon0003.png" << '\0' << "icon0004.png\n";
    const int graphs = text_layer::GraphCount();
    LoadTextIcons();
    // The icon list is sized to the highest number loaded plus one: 12 gives 13 entries.
    ASSERT_EQ(TextIconList.icons.size(), 13u);
    EXPECT_GT(TextIconList.icons[12], 0);
    EXPECT_GT(TextIconList.icons[3], 0);
    EXPECT_EQ(TextIconList.icons[4], 0); // after the zero byte
    EXPECT_EQ(TextIconList.iconWidths[12], 24);
    EXPECT_EQ(TextIconList.iconHeights[12], 20);
    EXPECT_EQ(TextIconList.iconWidths.size(), 10000u);
    // Only the two listed files are loaded as graphs. other.png is never named.
    EXPECT_EQ(text_layer::GraphCount(), graphs + 2);
    EXPECT_TRUE(boxes_.ErrorBoxes().empty()); // a missing icon is skipped silently

    // A reload replaces the icons; a number listed twice keeps only the later handle.
    std::ofstream(Path("BasicData/EncodedIconList.xxxxx"), std::ios::binary) << "icon0003.png\nicon0003.png\n";
    LoadTextIcons();
    // The list is rebuilt for the new file. Number 3 gives 4 entries, and the earlier graphs,
    // including the first handle of the doubled name, no longer count.
    EXPECT_EQ(TextIconList.icons.size(), 4u);
    EXPECT_EQ(text_layer::GraphCount(), graphs + 1);
}

TEST_F(GameFontsTest, IconsFromTheFolderWithoutAList) {
    text_layer::WritePng(Path("BasicData/icon012.png"), 8, 8, 1);
    // Names match without regard to case, and three digits are accepted.
    text_layer::WritePng(Path("BasicData/ICON005.PNG"), 8, 8, 2);
    text_layer::WritePng(Path("BasicData/icon0999.png"), 8, 8, 3);
    text_layer::WritePng(Path("BasicData/icon1000.png"), 10, 6, 4);
    LoadTextIcons();
    // Without a list, the folder scan sizes the icon list to 1001 entries from the highest number
    // found, 1000.
    ASSERT_EQ(TextIconList.icons.size(), 1001u);
    EXPECT_GT(TextIconList.icons[12], 0);
    EXPECT_GT(TextIconList.icons[5], 0);
    EXPECT_EQ(TextIconList.icons[999], 0); // four digits count only from 1000
    EXPECT_GT(TextIconList.icons[1000], 0);
    EXPECT_EQ(TextIconList.iconWidths[1000], 10);
    // The pixel read from number 5 is compared with the value expected from ICON005.PNG, so that
    // entry holds that file's image.
    EXPECT_EQ(text_layer::GraphPixel(TextIconList.icons[5], 3, 1), 3u << 16 | 1u << 8 | 2u);
}

} // namespace
