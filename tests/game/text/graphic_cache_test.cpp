/*
 * Tests the graphic cache: LoadGraphic loads a file from the game folder once per exact name and
 * stores the whole image followed by its cut cells in one group, and ReLoadGraphic refreshes every
 * group. LoadDividedGraphic fills a vector the caller owns instead of a cache group. Each test
 * starts a 64 by 48 software screen, points GameFolder at a temporary folder and selects Japanese,
 * so the error boxes use those strings. TearDown releases every graphic before ending graphics.
 * Failures are checked through the recorded boxes and by comparing the graph count with the count
 * taken in SetUp.
 */
#include "game/text/graphic_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/catalogue/game_language.h"
#include "game/data/text_encoding.h"
#include "game/shell/runtime_values.h"
#include "support/error_box_recorder.h"
#include "support/fake_text_values.h"
#include "support/temp_folder.h"
#include "support/text_layer.h"

namespace {

class GraphicCacheTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(64, 48));
        // Graphs already made by the screen itself are counted here, so tests can check they leave
        // exactly this many behind.
        baseGraphs_ = text_layer::GraphCount();
        savedGameFolder_ = GameFolder;
        // The trailing slash matters: error texts join GameFolder and the file name directly.
        GameFolder = folder_.Path().string() + "/";
        savedLanguage_ = GameLanguage;
        GameLanguage = kGameLanguageJapanese;
    }
    void TearDown() override {
        ReleaseAllGraphics();
        GameFolder = savedGameFolder_;
        GameLanguage = savedLanguage_;
        text_layer::EndGraphics();
    }
    std::string Path(const std::string &name) {
        const std::filesystem::path path = folder_.Path() / name;
        // Creates subfolders such as img so a name with a path can be written.
        std::filesystem::create_directories(path.parent_path());
        return path.string();
    }
    void WriteImage(const std::string &name, int width, int height, int seed = 0) {
        text_layer::WriteBmp(Path(name), width, height, seed);
    }
    void WriteBytes(const std::string &name, const std::string &bytes) {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    TempFolder folder_;
    FakeTextValues values_;
    ErrorBoxRecorder boxes_;
    int baseGraphs_ = 0;

private:
    std::string savedGameFolder_;
    int32_t savedLanguage_ = 0;
};

TEST_F(GraphicCacheTest, CellSizeDivisionCutsRowByRowAndDropsTheRemainder) {
    WriteImage("img/chara.bmp", 100, 64);
    // Kind 1 takes a cell size: 100/32 gives 3 across and 64/32 gives 2 down. The image is then
    // split evenly by those counts, so cells are 100/3 = 33 wide and 64/2 = 32 high, and the last
    // column of pixels is dropped.
    ASSERT_TRUE(LoadGraphic(32, 32, 1, "img/chara.bmp"));
    ASSERT_EQ(GraphicCache.nameIndex.at("img/chara.bmp"), 0);
    EXPECT_EQ(GraphicCache.cellsAcross, std::vector<int32_t>{3});
    EXPECT_EQ(GraphicCache.cellsDown, std::vector<int32_t>{2});
    const std::vector<int32_t> &group = GraphicCache.groups[0];
    // Element 0 is the whole image and the 3 x 2 = 6 cells follow row by row: 1 + 6 = 7.
    ASSERT_EQ(group.size(), 7u);
    EXPECT_EQ(text_layer::GraphWidth(group[0]), 100);
    for (size_t k = 1; k < group.size(); ++k) {
        EXPECT_EQ(text_layer::GraphWidth(group[k]), 33);
        EXPECT_EQ(text_layer::GraphHeight(group[k]), 32);
    }
    // Column 1 of row 1 is element 1 + 1 x 3 + 1 and starts at (33, 32).
    EXPECT_EQ(text_layer::GraphPixel(group[5], 0, 0), 33u << 16 | 32u << 8);
    // Element 6 is column 2 of row 1, which starts at (66, 32), so its pixel (2, 1) is (68, 33).
    // The test image stores x in red and y in green.
    EXPECT_EQ(text_layer::GraphPixel(group[6], 2, 1), 68u << 16 | 33u << 8);
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
}

TEST_F(GraphicCacheTest, CountDivisionAndNamesCachedOncePerExactSpelling) {
    WriteImage("Tile.bmp", 40, 20);
    // Kind 0 takes counts: 4 across and 2 down on 40 x 20 gives eight 10 x 10 cells plus the whole
    // image.
    ASSERT_TRUE(LoadGraphic(4, 2, 0, "Tile.bmp"));
    EXPECT_EQ(GraphicCache.groups[0].size(), 9u);
    EXPECT_EQ(text_layer::GraphWidth(GraphicCache.groups[0][1]), 10);
    // A second load keeps the first division; another spelling is another entry.
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "Tile.bmp"));
    EXPECT_EQ(GraphicCache.groups.size(), 1u);
    EXPECT_EQ(GraphicCache.groups[0].size(), 9u);
    ASSERT_TRUE(LoadGraphic(2, 1, 0, "tile.bmp"));
    EXPECT_EQ(GraphicCache.nameIndex.at("tile.bmp"), 1);
    EXPECT_EQ(GraphicCache.groups[1].size(), 3u);
}

TEST_F(GraphicCacheTest, NonPositiveSizesAndCountsMakeNoCells) {
    WriteImage("a.bmp", 16, 16);
    // A zero or negative value, a cell larger than the image (32 on 16), or more cells than pixels
    // (17 across 16) all leave one element, the whole image, and the load still succeeds.
    const struct {
        int32_t first, second, kind;
    } cases[] = {{0, 8, 1}, {8, -4, 1}, {0, 2, 0}, {2, -1, 0}, {32, 32, 1}, {17, 1, 0}};
    for (const auto &c : cases) {
        // Each case must load fresh, because a name already cached keeps its first division.
        ReleaseAllGraphics();
        ASSERT_TRUE(LoadGraphic(c.first, c.second, c.kind, "a.bmp")) << c.first << " " << c.second;
        EXPECT_EQ(GraphicCache.groups[0].size(), 1u) << c.first << " " << c.second << " " << c.kind;
    }
}

TEST_F(GraphicCacheTest, FailuresShowTheirBoxesAndAddNothing) {
    WriteBytes("clip.mp4", "not a movie graph");
    WriteBytes("clip.bmp", "BM but no image");
    WriteImage("inside.bmp", 4, 4);
    // An empty name fails without a box, which is why the box list is still empty here.
    EXPECT_FALSE(LoadGraphic(1, 1, 0, ""));
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());

    EXPECT_FALSE(LoadGraphic(1, 1, 0, "missing.png"));
    EXPECT_FALSE(LoadGraphic(1, 1, 0, "clip.mp4"));
    EXPECT_FALSE(LoadGraphic(1, 1, 0, "clip.bmp"));
    // Names that leave the game folder are refused like missing files.
    const std::string outside = "D:\\img\\inside.bmp";
    EXPECT_FALSE(LoadGraphic(1, 1, 0, outside));
    // A relative name that climbs out with ".." is treated like the drive path above and gets the
    // same box as a missing file.
    EXPECT_FALSE(LoadGraphic(1, 1, 0, "img/../inside.bmp"));
    EXPECT_TRUE(GraphicCache.groups.empty());
    EXPECT_TRUE(GraphicCache.nameIndex.empty());

    const auto &boxes = boxes_.ErrorBoxes();
    // Boxes, in order: missing.png, clip.mp4, the unreadable clip.bmp, the outside drive path and
    // the ".." name. The empty name added none.
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0].line1, "■LoadGraphic error:以下のファイルが見つかりません");
    EXPECT_EQ(boxes[0].line2, "■エラー:「missing.png」が見つかりません\n");
    EXPECT_EQ(boxes[0].line3, "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります");
    EXPECT_EQ(boxes[1].line1, "■LoadGraphic error:動画ファイルは読み込めません");
    EXPECT_EQ(boxes[1].line2, "clip.mp4");
    EXPECT_EQ(boxes[2].line1, "【アクセスエラー】ファイルにアクセスできませんでした。 ");
    EXPECT_EQ(boxes[2].line3, "clip.bmp");
    EXPECT_EQ(boxes[3].line2, "■エラー:「" + outside + "」が見つかりません\n");
    EXPECT_EQ(boxes[4].line1, boxes[0].line1);
    // Failed loads must release anything they made, so no graph handle is left over.
    EXPECT_EQ(text_layer::GraphCount(), baseGraphs_);
}

TEST_F(GraphicCacheTest, LongNamesAreCutOnACharacterBoundary) {
    std::string name;
    // Each character is three bytes in UTF-8, so the name is 900 bytes long.
    for (int k = 0; k < 300; ++k) {
        name += "字";
    }
    EXPECT_FALSE(LoadGraphic(1, 1, 0, name));
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 2u); // the path-length box, then the missing file
    const std::string &line = boxes_.ErrorBoxes()[1].line2;
    // The name in the message is cut to fit about 511 bytes. Where that limit falls inside a
    // character, the whole character is dropped, which is why the length can be as low as 509.
    EXPECT_LE(line.size(), 511u);
    EXPECT_GE(line.size(), 509u);
    EXPECT_TRUE(IsValidUtf8(line.c_str())) << "cut inside a character";
    // A limit of 3 would split the three-byte character after "ab", so it is dropped. A limit of 5
    // fits it exactly.
    EXPECT_EQ(CutMessageText("ab字", 3), "ab");
    EXPECT_EQ(CutMessageText("ab字", 5), "ab字");
}

TEST_F(GraphicCacheTest, ReloadRefreshesEveryEntryAndReportsEachMissingFile) {
    WriteImage("a.bmp", 8, 8, 1);
    WriteImage("b.bmp", 8, 8, 2);
    WriteImage("c.bmp", 8, 8, 3);
    ASSERT_TRUE(LoadGraphic(2, 2, 0, "a.bmp"));
    ASSERT_TRUE(LoadGraphic(2, 1, 0, "b.bmp"));
    ASSERT_TRUE(LoadGraphic(1, 1, 0, "c.bmp"));
    const std::vector<int32_t> before = GraphicCache.groups[0];

    WriteImage("a.bmp", 8, 8, 11);
    WriteImage("c.bmp", 8, 8, 13);
    // Mode 0: the same handles show the new pixels, cells included.
    EXPECT_TRUE(ReLoadGraphic(0));
    EXPECT_EQ(GraphicCache.groups[0], before);
    EXPECT_EQ(text_layer::GraphPixel(before[0], 1, 2), 1u << 16 | 2u << 8 | 11u);
    EXPECT_EQ(text_layer::GraphPixel(before[4], 0, 0), 4u << 16 | 4u << 8 | 11u);

    // A missing file is reported and skipped; the later entries still reload.
    std::filesystem::remove(Path("b.bmp"));
    WriteImage("c.bmp", 8, 8, 23);
    const std::vector<int32_t> keptB = GraphicCache.groups[1];
    // Mode 1 makes new handles and deletes the old ones. It returns false if any file failed, but
    // keeps going past the failure.
    EXPECT_FALSE(ReLoadGraphic(1));
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1,
              "■ReLoadGraphic error:ファイル " + GameFolder + "b.bmp が見つかりません\nb.bmp");
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line2, "ファイル読み込みエラー");
    // The missing file's group keeps its old handles, while group 2 shows the seed 23 written just
    // before.
    EXPECT_EQ(GraphicCache.groups[1], keptB);
    EXPECT_EQ(GraphicCache.groups[0].size(), 5u);
    EXPECT_TRUE(text_layer::IsGraph(GraphicCache.groups[0][4]));
    EXPECT_EQ(text_layer::GraphPixel(GraphicCache.groups[2][0], 0, 0), 23u);
    EXPECT_FALSE(text_layer::IsGraph(before[0])); // mode 1 deleted the old handles

    EXPECT_TRUE(ReleaseAllGraphics());
    EXPECT_TRUE(GraphicCache.groups.empty());
    EXPECT_TRUE(GraphicCache.nameIndex.empty());
    EXPECT_TRUE(GraphicCache.cellsAcross.empty());
    // Releasing everything clears all four cache tables and brings the graph count back to the
    // baseline.
    EXPECT_EQ(text_layer::GraphCount(), baseGraphs_);
}

TEST_F(GraphicCacheTest, DividedLoadsFillTheCallersGroup) {
    WriteImage("frame.bmp", 30, 30);
    // Both test-play settings must give the same results.
    for (bool testPlay : {false, true}) {
        values_.testPlay = testPlay;
        std::vector<int32_t> group{7, 8};
        // With a 1 x 1 division the whole image is returned and the caller's vector is not
        // touched.
        const int32_t whole = LoadDividedGraphic(1, 1, &group, false, "frame.bmp");
        ASSERT_NE(whole, -1);
        EXPECT_EQ(group, (std::vector<int32_t>{7, 8})); // one cell: the group is left alone
        EXPECT_EQ(text_layer::GraphWidth(whole), 30);

        const int32_t cut = LoadDividedGraphic(3, 3, &group, false, "frame.bmp");
        ASSERT_EQ(group.size(), 10u);
        EXPECT_EQ(group[0], cut);
        // 3 x 3 on 30 x 30 gives 10-pixel cells; element 9 is column 2 of row 2 and starts at (20,
        // 20).
        EXPECT_EQ(text_layer::GraphPixel(group[9], 0, 0), 20u << 16 | 20u << 8);
        // Only down above 1.
        LoadDividedGraphic(1, 3, &group, false, "frame.bmp");
        ASSERT_EQ(group.size(), 4u);
        EXPECT_EQ(text_layer::GraphHeight(group[3]), 10);
        LoadDividedGraphic(0, 3, &group, false, "frame.bmp");
        EXPECT_EQ(group.size(), 1u);
    }
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
}

TEST_F(GraphicCacheTest, DividedLoadFailures) {
    EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, false, ""), -1);
    // With the fourth argument true, a missing file returns -1 without a box.
    EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, true, "icon.png"), -1);
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
    EXPECT_EQ(LoadDividedGraphic(3, 2, nullptr, false, "icon.png"), -1);
    EXPECT_EQ(LoadDividedGraphic(1, 1, nullptr, false, "../icon.png"), -1);
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 2u);
    // This box gives the requested division after the full path.
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1, "■ファイル " + GameFolder + "icon.png (分割 3,2)が見つかりません\n");
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line2, "ファイル読み込みエラー");
    boxes_.Clear();

    WriteBytes("bad.bmp", "no image here");
    std::vector<int32_t> group;
    EXPECT_EQ(LoadDividedGraphic(2, 2, &group, false, "bad.bmp"), -1);
    // A file that exists but cannot be decoded still fills the vector: the whole image plus 2 x 2
    // cells, each -1.
    EXPECT_EQ(group, std::vector<int32_t>(5, -1));
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1, "【ERROR】 ファイル[ bad.bmp ]が正常に読み込めませんでした。");
}

} // namespace
