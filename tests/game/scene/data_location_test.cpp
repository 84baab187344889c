/*
 * Checks how the start-up search finds game data beside the executable: with no data folder, a
 * loose folder, archives inside the folder, or one whole-folder archive beside it, and how a found
 * archive is registered. Each fixture test points the executable folder at a fresh temporary
 * folder and resets the data folder first. Teardown releases the opened archives so one test's
 * archives cannot reach the next. Failures are read back from the message boxes the recorder
 * collects. The preload rule and the kind-to-value map are checked on fixed numbers.
 */
#include "game/scene/data_location.h"

#include <gtest/gtest.h>

#include <fstream>

#include "game/data/game_basic_info.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "support/archive_writer.h"
#include "support/data_file_writer.h"
#include "support/error_box_recorder.h"
#include "support/temp_folder.h"

namespace {

// A 64-byte archive header of format 8 and the given generation field.
std::string ArchiveHeader(int generation, int format = 8) {
    // Only the first three bytes and the generation field are set; every other byte stays zero.
    std::string header(64, '\0');
    header[0] = 'D';
    header[1] = 'X';
    header[2] = static_cast<char>(format);
    // The generation is stored low byte first in bytes 46 and 47, so 314 becomes 0x3A, then 0x01.
    header[46] = static_cast<char>(generation & 0xFF);
    header[47] = static_cast<char>(generation >> 8);
    return header;
}

class DataLocationTest : public testing::Test {
protected:
    // The search runs once on the still empty folder before each test body runs its own.
    void SetUp() override {
        SetExeFolder(folder.Path().string() + "/");
        DataFolder = "Data/";
        LocateGameData(-1);
    }
    void TearDown() override {
        ReleaseOpenedArchives();
        DataFolder = "Data/";
    }
    // Gives the last box's text, or an empty string when no box was shown, so an assertion can
    // print it either way.
    std::string BoxText() const {
        return recorder.MessageBoxes().empty() ? std::string() : recorder.MessageBoxes().back().text;
    }
    TempFolder folder;
    ErrorBoxRecorder recorder;
};

TEST_F(DataLocationTest, NoDataFolderShowsTheFolderMissingBox) {
    EXPECT_EQ(LocateDataAtStart(), -1);
    ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
    EXPECT_EQ(recorder.MessageBoxes()[0].caption, "Error!");
    EXPECT_NE(BoxText().find(folder.Path().string() + "/Data/"), std::string::npos) << BoxText();
}

TEST_F(DataLocationTest, LooseDataFolderWithoutArchivesUsesKindZero) {
    folder.Write("Data/BasicData/readme.txt", "x");
    EXPECT_EQ(LocateDataAtStart(), 0);
    EXPECT_EQ(ArchiveKind, 0);
    EXPECT_TRUE(OpenedArchives.empty());
}

TEST_F(DataLocationTest, FolderArchivesOfTwoKindsShowBothNamesEarlierFirst) {
    // The two archives differ only in generation, 300 and 314, and the test requires the one of
    // 300 to be named first.
    folder.Write("Data/BasicData.vesk", ArchiveHeader(300));
    folder.Write("Data/MapData.vesk", ArchiveHeader(314));
    EXPECT_EQ(LocateDataAtStart(), -1);
    const std::string text = BoxText();
    const size_t basic = text.find("BasicData.vesk");
    const size_t map = text.find("MapData.vesk");
    ASSERT_NE(basic, std::string::npos) << text;
    ASSERT_NE(map, std::string::npos) << text;
    EXPECT_LT(basic, map);
}

TEST_F(DataLocationTest, UnreadableAndOldArchivesStopTheStart) {
    struct Case {
        std::string file;
        std::string content;
    };
    const Case cases[] = {
        {"Data.vesk", ArchiveHeader(999)},  // a generation this program does not know
        {"Data.vesk", ArchiveHeader(0, 6)}, // an older format
        {"Data/BasicData.vesk", ArchiveHeader(999)},
        {"Data/BasicData.vesk", ArchiveHeader(0, 6)},
    };
    // Each case gets its own folder, with a file under Data so that the folder exists.
    for (const Case &c : cases) {
        TempFolder game;
        SetExeFolder(game.Path().string() + "/");
        game.Write("Data/keep.txt", "x");
        game.Write(c.file, c.content);
        recorder.Clear();
        EXPECT_EQ(LocateDataAtStart(), -1) << c.file;
        ASSERT_EQ(recorder.MessageBoxes().size(), 1u) << c.file;
        // For "Data.vesk", find('/') is npos and npos + 1 wraps to 0, so the whole name is
        // searched; for "Data/BasicData.vesk" only "BasicData.vesk" is.
        EXPECT_NE(BoxText().find(c.file.substr(c.file.find('/') + 1)), std::string::npos) << BoxText();
    }
}

TEST_F(DataLocationTest, PreloadOnlyNonEmptyArchivesBelow128MiBAndTheMemoryLimit) {
    // A limit of 2^40 bytes keeps the memory rule out of the way while the size bound is checked:
    // 134217727 is one byte under 128 MiB and passes, and 128 MiB itself does not.
    const uint64_t limit = 1ull << 40;
    EXPECT_FALSE(ShouldPreloadArchive(0, limit));
    EXPECT_TRUE(ShouldPreloadArchive(1, limit));
    EXPECT_TRUE(ShouldPreloadArchive(134217727, limit));
    EXPECT_FALSE(ShouldPreloadArchive(134217728, limit));
    // A size equal to the memory limit is refused.
    EXPECT_FALSE(ShouldPreloadArchive(1000, 1000));
}

TEST_F(DataLocationTest, TheWholeFolderArchiveWinsIsRegisteredOnceAndServesGameDat) {
    GameDatContents contents;
    contents.settings.assign(35, 0);
    contents.texts = {"Archived title", "", "", "", "", "", "", "", "", "", "", "", ""};
    contents.numbers.assign(23, 0);
    contents.numbers[16] = 640;
    contents.numbers[17] = 480;
    ArchiveWriter writer;
    writer.AddFile("BasicData/Game.dat", BuildGameDatFile(BuildGameDatBody(contents), {}));
    const std::string archive = (folder / "Data.vesk").string();
    ASSERT_TRUE(writer.WriteTo(archive));
    // A data folder beside it holds a stray archive that must not be looked at.
    folder.Write("Data/Other.vesk", ArchiveHeader(300));
    // The defaults are set so that the title read later can only have come from the archive.
    GameInfo.SetDefaults();

    ASSERT_EQ(LocateDataAtStart(), 0) << BoxText();
    EXPECT_EQ(ArchiveKind, 10);
    ASSERT_EQ(OpenedArchives.size(), 1u);
    EXPECT_EQ(OpenedArchives[0], archive);
    EXPECT_EQ(GameInfo.Text(0), "Archived title");
    // A second open of the same path returns 1, and a later LocateGameData(1) still leaves one
    // entry, so the archive is registered once.
    EXPECT_EQ(OpenDataArchive(archive), 1);
    LocateGameData(1);
    EXPECT_EQ(OpenedArchives.size(), 1u);
}

TEST(ArchiveKindValue, KindsMapToTheLoaderValues) {
    // Kinds 10 to 13 give 225, 300, 313 and 331; kinds outside that range, such as 0 and 9, give
    // 0.
    EXPECT_EQ(KindValueForArchiveKind(10), 225);
    EXPECT_EQ(KindValueForArchiveKind(11), 300);
    EXPECT_EQ(KindValueForArchiveKind(12), 313);
    EXPECT_EQ(KindValueForArchiveKind(13), 331);
    EXPECT_EQ(KindValueForArchiveKind(0), 0);
    EXPECT_EQ(KindValueForArchiveKind(9), 0);
}

} // namespace
