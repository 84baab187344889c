// The picture show commands, with worked values.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/catalogue/game_language.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/screen/picture_image_cache.h"
#include "game/screen/picture_layer.h"
#include "game/screen/picture_list.h"
#include "game/shell/game_ini.h"
#include "game/shell/runtime_values.h"
#include "picture_values.h"
#include "support/error_box_recorder.h"
#include "support/fake_game_services.h"
#include "support/neutral_services.h"
#include "support/temp_folder.h"
#include "support/text_layer.h"

using namespace picture_layer;

namespace {

// Counts seeks to 0 ms; it lives at namespace scope so the captureless hook can reach it.
int32_t MovieRestarts = 0;
// Movie hooks installed for every test; only seek is set, and it reports 0.
const PictureMovieCalls CountingMovieCalls = [] {
    PictureMovieCalls calls;
    calls.seek = [](int32_t, int32_t ms) {
        MovieRestarts += ms == 0 ? 1 : 0;
        return 0;
    };
    return calls;
}();

using picture_values::K;
using picture_values::kWhite;

// Each test gets a 64 x 48 software surface, a fresh folder holding a 100 x 60 and a 40 x 40
// image, fake services and the counting movie hooks. TearDown puts the saved folder, info and
// services back and removes the hooks.
class PictureShowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(64, 48));
        savedFolder = GameFolder;
        savedInfo = GameInfo;
        GameFolder = folder.Path().string() + "/";
        GameLanguage = kGameLanguageJapanese;
        GameInfo.numbers[kNumberDataVersion] = 330;
        SoftModeFlag = 1;
        TestPlay = 0;
        FrameFactor = 1;
        SetGameServices(&services);
        SetPictureMovieCalls(&CountingMovieCalls);
        MovieRestarts = 0;
        ForgetFoundImageFiles();
        std::filesystem::create_directories(folder / "pic");
        text_layer::WritePng(Path("pic/img.png"), 100, 60, 7);
        text_layer::WritePng(Path("pic/other.png"), 40, 40, 9);
    }
    void TearDown() override {
        LivePictures.Clear(true);
        SetPictureMovieCalls(nullptr);
        InstallNeutralGameServices();
        GameFolder = savedFolder;
        GameInfo = savedInfo;
        TestPlay = 0;
        text_layer::EndGraphics();
    }
    std::string Path(const std::string &name) const { return (folder / name).string(); }
    // Show with the common arguments: 1 x 1 cells, pattern 1, no zoom or turn.
    void Show(Game_Picture &p, int32_t x, int32_t y, int32_t opacity, int32_t frames, const std::string &name,
              int32_t anchor = 0, int32_t pattern = 1, int32_t options = 0, int32_t relative = 0) {
        p.Show(1, 1, x, y, pattern, opacity, options, frames, 100, 100, 0, anchor, kWhite, 0, relative, 0, name);
    }

    TempFolder folder;
    FakeGameServices services;
    ErrorBoxRecorder boxes;
    std::string savedFolder;
    GameBasicInfo savedInfo;
};

TEST_F(PictureShowTest, NewPictureFadesInFromZeroAtItsPlace) {
    Game_Picture p;
    p.id = 1;
    Show(p, 30, 20, 255, 30, "pic/img.png");
    EXPECT_EQ(p.erased, 0);
    EXPECT_EQ(p.hidden, 0);
    // A new picture starts from opacity 0 and reaches 255 over the 30 frames.
    EXPECT_EQ(p.opacityStart, 0);
    EXPECT_EQ(p.opacity, 255);
    EXPECT_EQ(p.framesLeft, 30);
    EXPECT_EQ(p.frames, 30);
    EXPECT_EQ(p.x, 30.0);
    EXPECT_EQ(p.xStart, 30.0);
    EXPECT_EQ(p.yStart, 20.0);
    EXPECT_EQ(p.zoomXStart, 100.0);
    EXPECT_EQ(p.fileName, "pic/img.png");
    EXPECT_EQ(p.cachedFileName, "pic/img.png");
    EXPECT_EQ(p.screenshotKind, -1);
    EXPECT_EQ(p.colourR, 0);
    // With one cell across, the previous cell width is the whole image width, 100.
    EXPECT_EQ(p.previousCellWidth, 100);
    EXPECT_TRUE(boxes.ErrorBoxes().empty());
}

TEST_F(PictureShowTest, KeepValuesKeepTargets) {
    Game_Picture p;
    p.Show(2, 2, 0, 0, 3, 200, 5, 0, 150, 50, 900, 0, kWhite, 0, 0, 0, "pic/img.png");
    // Arguments passed as K keep the targets of the earlier show.
    p.Show(2, 2, 0, 0, K, K, 15, 0, K, K, K, 0, kWhite | kKeepColour, 0, 0, 0, "pic/img.png");
    EXPECT_EQ(p.pattern, 3);
    EXPECT_EQ(p.opacity, 200);
    EXPECT_EQ(p.blendMode, 5);
    EXPECT_EQ(p.zoomX, 150.0);
    EXPECT_EQ(p.zoomY, 50.0);
    EXPECT_EQ(p.angle, 900);
}

TEST_F(PictureShowTest, PackedColoursGiveOffsets) {
    struct Case {
        int32_t colour;
        std::array<int32_t, 3> offsets;
    };
    // Each byte c of the packed colour gives (c - 100) * 255 / 100, truncated toward zero: 200
    // gives 255, 0 gives -255, 150 gives 127, 99 gives -2 and 1 gives -252.
    for (const Case &c : {Case{200 * 65536 + 0 * 256 + 100, {255, -255, 0}}, Case{kWhite, {0, 0, 0}},
                          Case{150 * 65536 + 99 * 256 + 1, {127, -2, -252}}}) {
        EXPECT_EQ(PackedColourOffsets(c.colour), c.offsets) << c.colour;
    }
}

TEST_F(PictureShowTest, ShowingAgainSettlesTheRunningTransition) {
    Game_Picture p;
    Show(p, 0, 0, 255, 0, "pic/img.png");
    // A move to x 100 over 60 frames, 30 of them gone (the show's own frame makes 31).
    p.x = 100;
    p.xStart = 0;
    p.opacityStart = 40;
    p.angle = 600;
    p.angleStart = 0;
    p.frames = 60;
    p.framesLeft = 31;
    // Thirty of sixty frames gone puts x at 0 + 100 * 30 / 60 = 50 and the angle at 600 * 30 / 60
    // = 300, and these become the new starts.
    p.Show(1, 1, 7, 0, 1, 255, 0, 20, 100, 100, K, 0, kWhite, 0, 0, 0, "pic/img.png");
    EXPECT_EQ(p.xStart, 50.0);
    EXPECT_EQ(p.x, 7.0);
    EXPECT_EQ(p.angleStart, 300);
    EXPECT_EQ(p.opacityStart, 40); // settled only once the transition ran out
    EXPECT_EQ(p.framesLeft, 20);
    // Run out: every start takes its target.
    p.framesLeft = 1;
    Show(p, 9, 0, 128, 10, "pic/img.png");
    EXPECT_EQ(p.xStart, 7.0);
    EXPECT_EQ(p.opacityStart, 255);
}

TEST_F(PictureShowTest, AnchorChangeKeepsThePlace) {
    Game_Picture p;
    Show(p, 10, 10, 255, 0, "pic/img.png", 0);
    Show(p, 60, 40, 255, 0, "pic/img.png", 1);
    // The top-left stays at (10, 10): the start moves by half the cell.
    EXPECT_EQ(p.xStart, 60.0);
    EXPECT_EQ(p.yStart, 40.0);
    EXPECT_EQ(p.anchor, 1);
    // Anchors 0 to 6 pick the corners, edge midpoints and centre of a 100 x 60 cell; 9 falls back
    // to (0, 0).
    for (const auto &[anchor, x, y] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{
             {0, 0, 0}, {1, 50, 30}, {2, 0, 60}, {3, 100, 0}, {4, 100, 60}, {5, 50, 0}, {6, 50, 60}, {9, 0, 0}}) {
        // Preset to -1 so an output that the call leaves unwritten fails the check.
        int32_t ox = -1, oy = -1;
        AnchorOffset(anchor, 100, 60, &ox, &oy);
        EXPECT_EQ(ox, x) << anchor;
        EXPECT_EQ(oy, y) << anchor;
    }
}

TEST_F(PictureShowTest, DivisionChecks) {
    Game_Picture p;
    p.id = 4;
    TestPlay = 1;
    // Zero cells across is raised to 1; with TestPlay on, the picture is still shown, and one box
    // names it.
    p.Show(0, 2, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kWhite, 0, 0, 0, "pic/img.png");
    EXPECT_EQ(p.erased, 0);
    EXPECT_EQ(p.divisionX, 1);
    EXPECT_EQ(p.divisionY, 2);
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    EXPECT_NE(boxes.ErrorBoxes()[0].line1.find("ﾋﾟｸﾁｬ 4 が分割数"), std::string::npos);
    TestPlay = 0;
    boxes.Clear();
    Game_Picture q;
    q.Show(0, 0, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kWhite, 0, 0, 0, "pic/img.png");
    EXPECT_TRUE(boxes.ErrorBoxes().empty()); // quiet outside test play
    Game_Picture r;
    r.id = 5;
    // 100 by 100 cells make 10000 pieces, so the picture is refused and left erased, with a box.
    r.Show(100, 100, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kWhite, 0, 0, 0, "pic/img.png");
    EXPECT_EQ(r.erased, 1);
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    EXPECT_NE(boxes.ErrorBoxes()[0].line1.find("10000個以上"), std::string::npos);
}

TEST_F(PictureShowTest, CutPrefixUsesTheRectangleOfTheNamedImage) {
    Game_Picture p;
    // X10-50 gives cutX 10 and a width of 50 - 10 = 40, and Y0-20 gives a height of 20. The cell
    // takes the cut's size, and the prefix is stripped from the file name.
    Show(p, 0, 0, 255, 0, "<CUT/X10-50/Y0-20>pic/img.png");
    ASSERT_EQ(p.erased, 0);
    EXPECT_EQ(p.fileName, "pic/img.png");
    EXPECT_EQ(p.cutEnabled, 1);
    EXPECT_EQ(p.cutX, 10);
    EXPECT_EQ(p.cutWidth, 40);
    EXPECT_EQ(p.cutY, 0);
    EXPECT_EQ(p.cutHeight, 20);
    EXPECT_EQ(p.cellWidth, 40);
    EXPECT_EQ(p.cellHeight, 20);
    Game_Picture wide;
    // On the 100 x 60 image, X80-300 is cut to a width of 100 - 80 = 20 and Y50-90 to a height of
    // 60 - 50 = 10.
    Show(wide, 0, 0, 255, 0, "<CUT/X80-300/Y50-90>pic/img.png");
    EXPECT_EQ(wide.cutX, 80);
    EXPECT_EQ(wide.cutWidth, 20); // narrowed to the cell
    EXPECT_EQ(wide.cutHeight, 10);
    EXPECT_EQ(wide.cellWidth, 20);
}

TEST_F(PictureShowTest, WindowFigures) {
    struct Case {
        std::string name;
        int32_t figure, param, filled;
        int boxes;
        bool erased;
    };
    // FRAME leaves SQUARE and TRI-UP unfilled, but not LINE. A GRAD name's two three-digit groups
    // join into the parameter, 999 and 000 giving 999000. A two-digit group or an unknown name is
    // refused, erased, with a box; TRI-BACK still shows, with one box.
    for (const Case &c : {Case{"<SQUARE>", 0, -1, 1, 0, false}, Case{"<SQUARE>FRAME", 0, -1, 0, 0, false},
                          Case{"<LINE>FRAME", 1, -1, 1, 0, false}, Case{"<CIRCLE>", 2, -1, 1, 0, false},
                          Case{"<TRI-LEFT>", 3, 2, 1, 0, false}, Case{"<TRI-UP>FRAME", 3, 4, 0, 0, false},
                          Case{"<TRI-BACK>", 3, -1, 1, 1, false}, Case{"<GRADX-999-000>", 4, 999000, 1, 0, false},
                          Case{"<GRADY-911-119>", 5, 911119, 1, 0, false}, Case{"<GRADX-999-00>", -1, -1, 1, 1, true},
                          Case{"<STAR>", -1, -1, 1, 1, true}}) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        Game_Picture p;
        // Divisions of 120 by 80 with 4 as the last argument; shown figures keep these divisions
        // and are marked as windows.
        p.Show(120, 80, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kWhite, 0, 0, 4, c.name);
        EXPECT_EQ(p.erased != 0, c.erased);
        EXPECT_EQ(p.figure, c.figure);
        EXPECT_EQ(p.figureParam, c.param);
        EXPECT_EQ(p.figureFilled, c.filled);
        ASSERT_EQ(static_cast<int>(boxes.ErrorBoxes().size()), c.boxes);
        if (c.erased) {
            // The message names the name given.
            EXPECT_NE(boxes.ErrorBoxes()[0].line1.find(c.name), std::string::npos);
        } else {
            EXPECT_EQ(p.divisionX, 120);
            EXPECT_EQ(p.divisionY, 80);
            EXPECT_EQ(p.isWindow, 1);
        }
    }
}

TEST_F(PictureShowTest, MapTieAddsTheScroll) {
    services.scroll.scrollX = 400;
    services.scroll.scrollY = -800;
    Game_Picture p;
    // Option 0x100 ties the picture to the map, and the results match adding a quarter of each
    // scroll: 10 + 400 / 4 = 110 and 10 - 800 / 4 = -190.
    Show(p, 10, 10, 255, 0, "pic/img.png", 0, 1, 0x100);
    EXPECT_EQ(p.followsMap, 1);
    EXPECT_EQ(p.x, 110.0);
    EXPECT_EQ(p.y, -190.0);
    // Relative while tied: the pair stays.
    Show(p, 5, 5, 255, 0, "pic/img.png", 0, 1, 0x100, 1);
    // 110 + 5 = 115, with the scroll part kept.
    EXPECT_EQ(p.x, 115.0);
    // Untied by a relative show: the scroll comes off.
    Show(p, 0, 0, 255, 0, "pic/img.png", 0, 1, 0, 1);
    EXPECT_EQ(p.followsMap, 0);
    // 115 - 100 = 15 once the x part of the scroll is taken off.
    EXPECT_EQ(p.x, 15.0);
}

TEST_F(PictureShowTest, FailedLoadsAndLargePatternsAreRefused) {
    Game_Picture p;
    p.id = 3;
    Show(p, 0, 0, 255, 0, "pic/none.png");
    EXPECT_EQ(p.erased, 1);
    boxes.Clear();
    Game_Picture q;
    q.id = 8;
    // Pattern 5 with 2 x 2 = 4 cells is above the maximum.
    q.Show(2, 2, 0, 0, 5, 255, 0, 30, 100, 100, 0, 0, kWhite, 0, 0, 0, "pic/img.png");
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    EXPECT_NE(boxes.ErrorBoxes()[0].line1.find(">ID8 パターン5(Max4)"), std::string::npos);
    EXPECT_EQ(q.pattern, 5);
    EXPECT_EQ(q.frames, 0); // the transition length is not set
}

TEST_F(PictureShowTest, MoviesRestartOnARepeatedShow) {
    Game_Picture p;
    Show(p, 0, 0, 255, 0, "pic/img.png");
    const int32_t before = MovieRestarts;
    // Showing the same picture again seeks its movie to 0 once.
    Show(p, 0, 0, 255, 0, "pic/img.png");
    EXPECT_EQ(MovieRestarts, before + 1);
}

TEST_F(PictureShowTest, DelayedShowsAreQueued) {
    Game_Picture p;
    p.Show(1, 1, 4, 5, 1, 255, 0, 10, 100, 100, 0, 0, kWhite, 3, 1, 0, "pic/img.png");
    ASSERT_EQ(p.delayQueue.size(), 1u);
    // The queued numbers start with the delay, 3, and a 0, followed by the show's arguments;
    // nothing is loaded yet, so graph stays 0.
    EXPECT_EQ(p.delayQueue[0].numbers,
              (std::vector<int32_t>{3, 0, 1, 1, 4, 5, 1, 255, 0, 10, 100, 100, 0, 0, kWhite, 1}));
    EXPECT_EQ(p.delayQueue[0].texts, std::vector<std::string>{"pic/img.png"});
    EXPECT_EQ(p.graph, 0);
    p.Show(1, 1, 4, 5, 1, 255, 0, 10, 100, 100, 0, 0, kWhite, 3, 1, 0, "pic/none.png");
    EXPECT_EQ(p.delayQueue.size(), 1u); // a missing file is reported now and not queued
    EXPECT_EQ(boxes.ErrorBoxes().size(), 1u);

    Game_Picture t;
    t.ShowText(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 10, 0, "text");
    ASSERT_EQ(t.delayQueue.size(), 1u);
    // A queued text show starts with its delay, 10, and a 1, followed by its arguments.
    EXPECT_EQ(t.delayQueue[0].numbers, (std::vector<int32_t>{10, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
    EXPECT_EQ(t.delayQueue[0].texts[0], "text");
}

TEST_F(PictureShowTest, CornersIgnoreZoomAndAngleFromVersion312) {
    for (const int32_t version : {311, 312}) {
        SCOPED_TRACE(version);
        GameInfo.numbers[kNumberDataVersion] = version;
        Game_Picture p;
        // The eight numbers are four corner points, (0, 0), (40, 0), (0, 30) and (40, 30), split
        // into cornerX and cornerY.
        p.ShowCorners(1, 1, {0, 0, 40, 0, 0, 30, 40, 30}, 1, 255, 0, 0, 150, 50, 900, 0, kWhite, 0, 0, 5,
                      "pic/img.png");
        EXPECT_EQ(p.cornerMode, 1);
        EXPECT_EQ(p.cornerX, (std::array<double, 4>{0, 40, 0, 40}));
        EXPECT_EQ(p.cornerYStart, (std::array<double, 4>{0, 0, 30, 30}));
        // Before 312 the zoom and angle given apply; from 312 on they return to 100 and 0.
        EXPECT_EQ(p.zoomX, version < 312 ? 150.0 : 100.0);
        EXPECT_EQ(p.angle, version < 312 ? 900 : 0);
        EXPECT_EQ(p.opacityStart, 0);
    }
}

} // namespace
