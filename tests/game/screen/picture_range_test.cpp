// The picture commands over ID ranges and the per-frame passes.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/catalogue/game_language.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/screen/picture_image_cache.h"
#include "game/screen/picture_list.h"
#include "game/shell/game_ini.h"
#include "game/shell/runtime_values.h"
#include "picture_values.h"
#include "support/error_box_recorder.h"
#include "support/fake_game_services.h"
#include "support/neutral_services.h"
#include "support/temp_folder.h"
#include "support/text_layer.h"

namespace {

using picture_values::kWhite;

// Each test runs against a 64 x 48 software surface, with GameFolder pointed at a fresh temporary
// folder holding two 8 x 8 images, fake game services and an empty global picture list. The
// globals changed here are saved or reset in TearDown, so the next test starts from the same
// state.
class PictureRangeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(64, 48));
        savedFolder = GameFolder;
        savedInfo = GameInfo;
        GameFolder = folder.Path().string() + "/";
        GameLanguage = kGameLanguageJapanese;
        GameInfo.numbers[kNumberDataVersion] = 330;
        SoftModeFlag = 1;
        FrameFactor = 1;
        PixelScale = 1;
        ScreenWidth = 64;
        ScreenHeight = 48;
        SetGameServices(&services);
        // The live list and the draw order are globals shared by every test, so both are emptied
        // before and after each one.
        LivePictures.Clear(true);
        PictureDrawOrder = PictureDrawOrderData{};
        std::filesystem::create_directories(folder / "pic");
        text_layer::WritePng(Path("pic/a.png"), 8, 8, 7);
        text_layer::WritePng(Path("pic/b.png"), 8, 8, 99);
    }
    void TearDown() override {
        LivePictures.Clear(true);
        PictureDrawOrder = PictureDrawOrderData{};
        InstallNeutralGameServices();
        GameFolder = savedFolder;
        GameInfo = savedInfo;
        text_layer::EndGraphics();
    }
    std::string Path(const std::string &name) const { return (folder / name).string(); }
    // Shows 1 x 1 cells at (x, 0) over every id from first to last, with pattern 1, opacity 255,
    // zoom 100, no turn and no transition frames.
    void Show(int32_t first, int32_t last, const std::string &name = "pic/a.png", int32_t x = 0) {
        ShowPictureRange(first, last, 1, 1, x, 0, 1, 255, 0, 0, 100, 100, 0, 0, kWhite, 0, 0, 0, name);
    }
    // Collects ids in list order; the expectations compare them against ascending vectors, so they
    // also check that the list stays sorted by id.
    static std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        for (const Game_Picture &p : LivePictures.pictures) {
            ids.push_back(p.id);
        }
        return ids;
    }

    TempFolder folder;
    FakeGameServices services;
    ErrorBoxRecorder boxes;
    std::string savedFolder;
    GameBasicInfo savedInfo;
};

TEST_F(PictureRangeTest, ShowMakesMissingPicturesAndShowsTheOthersAgain) {
    Show(1, 1);
    Show(4, 4);
    // Index 1 is id 4 here; once id 3 is inserted before it, id 4 moves to index 2, which the
    // checks below read.
    LivePictures.pictures[1].drawOrderKey = 9; // a mark the show leaves alone
    // The fake map number shows up in showLocation[0] of the newly made picture 3, which the
    // checks reach through index 1.
    services.mapNumber = 12;
    Show(3, 5, "pic/b.png");
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 3, 4, 5}));
    EXPECT_EQ(LivePictures.pictures[2].drawOrderKey, 9);
    EXPECT_NE(LivePictures.pictures[2].previousGraph, 0); // shown again, not new
    EXPECT_EQ(LivePictures.pictures[2].fileName, "pic/b.png");
    EXPECT_EQ(LivePictures.pictures[1].showLocation[0], 12);
    EXPECT_EQ(LivePictures.count, 4);
    // A range whose first id is above its last makes and changes nothing.
    Show(10, 9);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 3, 4, 5}));
}

TEST_F(PictureRangeTest, LargeRangesAreWarnedAndBeyondTheSaveFormRefused) {
    // This makes 10001 ids, and one warning box names the range in its second line.
    Show(0, 10000);
    EXPECT_EQ(LivePictures.pictures.size(), 10001u);
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    EXPECT_EQ(boxes.ErrorBoxes()[0].line2, "0 - 10000");
    boxes.Clear();
    // This span holds 4294967296 ids, more than an int32 can count; the test expects one box and
    // no new pictures.
    Show(-2147483647 - 1, 2147483647);
    EXPECT_EQ(LivePictures.pictures.size(), 10001u);
    EXPECT_EQ(boxes.ErrorBoxes().size(), 1u);
    boxes.Clear();
    Show(20000, 45000); // 25,001 more would pass what save data holds
    // Adding 25001 to the 10001 already present would make 35002, above the 32767 that a saved
    // count reaches, so nothing is added.
    EXPECT_EQ(LivePictures.pictures.size(), 10001u);
    EXPECT_EQ(boxes.ErrorBoxes().size(), 2u); // the warning, then the refusal
}

TEST_F(PictureRangeTest, CopiesAndMoves) {
    Show(7, 7, "pic/b.png", 33);
    // Effect 16 with source 7: afterwards picture 7 is gone and each of 20 to 22 carries its x of
    // 33 and its file, so the source is moved onto the whole range.
    ApplyPictureEffectRange(20, 22, 16, 7, 0, 0, 0);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{20, 21, 22}));
    for (const Game_Picture &p : LivePictures.pictures) {
        EXPECT_EQ(p.x, 33.0);
        EXPECT_EQ(p.fileName, "pic/b.png");
    }
    // Copy of 20 onto 20..22 all existing: each replaced in place.
    LivePictures.pictures[0].x = 5;
    // Effect 15 with source 20 keeps picture 20 and gives 21 and 22 its new x of 5, so it copies
    // rather than moves.
    ApplyPictureEffectRange(21, 22, 15, 20, 0, 0, 0);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{20, 21, 22}));
    EXPECT_EQ(LivePictures.pictures[1].x, 5.0);
    EXPECT_EQ(LivePictures.pictures[2].x, 5.0);
    // Source = first = last: nothing; source 20 onto 20..21 copies 20 onto itself and 21.
    CopyPictureRange(22, 22, 22, false);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{20, 21, 22}));
    // A fresh x on picture 20 makes the copy onto 21 visible.
    LivePictures.pictures[0].x = 9;
    CopyPictureRange(20, 21, 20, false);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{20, 21, 22}));
    EXPECT_EQ(LivePictures.pictures[1].x, 9.0);
    // A source that does not exist copies nothing.
    CopyPictureRange(30, 31, 99, false);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{20, 21, 22}));
}

TEST_F(PictureRangeTest, EffectsAndMaskFlagsOverARange) {
    Show(1, 5);
    // Effect 0 with 10 as the last argument leaves flashFrames of 10 on ids 2 and 3 only.
    ApplyPictureEffectRange(2, 3, 0, 200, 0, 0, 10);
    // The range 4 to 9 runs past the last picture, 5; every listed picture with an id of 4 or more
    // gets useMask set.
    ApplyPictureEffectRange(4, 9, 1001, 0, 0, 0, 0);
    for (const Game_Picture &p : LivePictures.pictures) {
        EXPECT_EQ(p.flashFrames, p.id == 2 || p.id == 3 ? 10 : 0) << p.id;
        EXPECT_EQ(p.useMask, p.id >= 4 ? 1 : 0) << p.id;
    }
}

TEST_F(PictureRangeTest, FinishedPicturesLeaveInOneUpdate) {
    Show(1, 6);
    for (const int32_t id : {2, 3, 4}) {
        // Pictures 2, 3 and 4 are erased as a run in the middle of the list, and index 5 (id 6) as
        // its tail.
        LivePictures.pictures[static_cast<size_t>(id - 1)].Erase(0, 0, kWhite | 0x1000000);
    }
    LivePictures.pictures[5].Erase(0, 0, kWhite | 0x1000000);
    // Cleared so the check below shows that the update itself marks the list as changed.
    PictureDrawOrder.listChanged = false;
    UpdateAllPictures();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 5}));
    EXPECT_TRUE(PictureDrawOrder.listChanged);
    // Id 5 now sits at index 1, so the lookup index follows the shortened list within the same
    // update.
    EXPECT_EQ(LivePictures.LowerBound(5), 1u);
    // The shared image survives while picture 1 and 5 show it.
    EXPECT_EQ(PictureImageCache.names.size(), 1u);
}

TEST_F(PictureRangeTest, ClassesAndDrawOrder) {
    for (const int32_t id : {-100000, -1, 0, 100000}) {
        Show(id, id);
    }
    struct Case {
        int32_t drawnClass;
        int32_t id;
    };
    // Classes -2, -1, 0 and 1 each draw exactly one of the four pictures, ids -100000, -1, 0 and
    // 100000 in that order.
    for (const Case &c : {Case{-2, -100000}, Case{-1, -1}, Case{0, 0}, Case{1, 100000}}) {
        for (Game_Picture &p : LivePictures.pictures) {
            // -1 marks a picture as not yet drawn; a draw overwrites it, so a changed value means
            // the class drew that picture.
            p.drawnOpacity = -1;
        }
        DrawPictureClass(c.drawnClass);
        for (const Game_Picture &p : LivePictures.pictures) {
            EXPECT_EQ(p.drawnOpacity != -1, p.id == c.id) << c.drawnClass << " " << p.id;
        }
    }
    // Keys order the drawing: a later draw covers an earlier one.
    ApplyPictureEffectRange(0, 0, 28, 5, 0, 0, 0);
    UpdateAllPictures();
    EXPECT_TRUE(PictureDrawOrder.keyOrder);
    ASSERT_EQ(PictureDrawOrder.order.size(), 4u);
    // The order holds indices into the picture list, not ids.
    EXPECT_EQ(LivePictures.pictures[PictureDrawOrder.order.back()].id, 0);
    // Showing more pictures before the draw never leaves stale positions.
    Show(50, 60);
    DrawPictureClass(0);
    EXPECT_EQ(PictureDrawOrder.order.size(), LivePictures.pictures.size());
}

TEST_F(PictureRangeTest, ValuesAreReadByNumber) {
    Show(3, 3, "pic/a.png", 17);
    int32_t value = -5;
    // Value number 0 reads x, 17 here; for an id with no picture the call returns false and leaves
    // the output as it was.
    EXPECT_TRUE(ReadPictureValue(3, 0, &value));
    EXPECT_EQ(value, 17);
    EXPECT_FALSE(ReadPictureValue(4, 0, &value));
    EXPECT_EQ(value, 17);
}

TEST_F(PictureRangeTest, FullReloadGivesNewHandlesOfTheSameImages) {
    Show(1, 2);
    const int32_t before = LivePictures.pictures[0].graph;
    const uint32_t pixel = text_layer::GraphPixel(before, 3, 3);
    // A full reload gives a new handle, shared by both pictures of the same file, whose pixel at
    // (3, 3) equals the old one.
    ReloadAllPictures(1);
    const Game_Picture &p = LivePictures.pictures[0];
    EXPECT_NE(p.graph, before);
    EXPECT_EQ(p.graph, LivePictures.pictures[1].graph);
    EXPECT_EQ(text_layer::GraphPixel(p.graph, 3, 3), pixel);
    EXPECT_EQ(p.cellGraphs, PictureImageCache.cellGraphs[0]);
    // After a reload with 0, the pixel read through the picture's current handle still matches.
    ReloadAllPictures(0);
    EXPECT_EQ(text_layer::GraphPixel(p.graph, 3, 3), pixel);
}

} // namespace
