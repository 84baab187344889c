// Drawing pictures on the software screen: each case is compared pixel for
// pixel with the layer's own draw calls given the expected arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/screen/game_picture.h"
#include "game/screen/picture_layer.h"
#include "game/screen/picture_list.h"
#include "game/shell/game_ini.h"
#include "game/shell/runtime_values.h"
#include "game/text/layer_graphs.h"
#include "support/error_box_recorder.h"
#include "support/fake_game_services.h"
#include "support/neutral_services.h"
#include "support/temp_folder.h"
#include "support/text_layer.h"

using namespace picture_layer;

namespace {

// The software screen is 220 x 60, and SetUp copies these into ScreenWidth and ScreenHeight, so
// culling and map wrapping below work against 220 x 60.
constexpr int kWidth = 220;
constexpr int kHeight = 60;

// Each test gets a fresh software graphics core and a GameFolder in a temporary folder. SetUp sets
// the globals the picture code reads, and TearDown puts back the ones a test can leave changed.
class PictureDrawTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(kWidth, kHeight));
        // GameFolder and GameInfo are globals, so their values are kept here and restored after
        // the test.
        savedFolder = GameFolder;
        savedInfo = GameInfo;
        GameFolder = folder.Path().string() + "/";
        GameInfo.numbers[kNumberDataVersion] = 330;
        ScreenWidth = kWidth;
        ScreenHeight = kHeight;
        PixelScale = 1;
        SoftModeFlag = 1;
        TileSize = 16;
        // The tone starts neutral; the negative-id test sets its own, and TearDown clears it
        // again.
        GlobalSystemState.currentTone = {0, 0, 0};
        std::filesystem::create_directories(folder / "pic");
        // A 16 x 8 image with seed 90, which Shown divides 2 x 1 into the two 8 x 8 cells the
        // tests draw.
        text_layer::WritePng(Path("pic/img.png"), 16, 8, 90);
    }
    void TearDown() override {
        LivePictures.Clear(true);
        GameFolder = savedFolder;
        GameInfo = savedInfo;
        PixelScale = 1;
        GlobalSystemState.currentTone = {0, 0, 0};
        text_layer::EndGraphics();
    }
    std::string Path(const std::string &name) const { return (folder / name).string(); }
    // A shown picture standing still at (x, y), 2 x 1 cells of 8 x 8.
    Game_Picture Shown(int32_t x, int32_t y) {
        Game_Picture p;
        p.id = 1;
        p.fileName = "pic/img.png";
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_TRUE(p.LoadImage(2, 1, p.fileName));
        p.hidden = 0;
        // Each value equals its start value, so any interpolation the draw does gives back the
        // same number.
        p.x = p.xStart = x;
        p.y = p.yStart = y;
        p.opacity = p.opacityStart = 255;
        p.previousCellWidth = p.cellWidth;
        p.previousCellHeight = p.cellHeight;
        // No transition is under way; tests that need one set frames and framesLeft themselves.
        p.frames = 1;
        p.framesLeft = 0;
        return p;
    }
    // Reads all 220 x 60 = 13200 pixels row by row, so two screens compare with a single
    // EXPECT_EQ.
    static std::vector<uint32_t> Screen() {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                pixels.push_back(text_layer::ScreenPixel(x, y));
            }
        }
        return pixels;
    }
    // The screen after the picture's draw, and after the expected calls.
    void ExpectSameAs(Game_Picture &p, const std::function<void()> &expected) {
        // Both runs start from the same fill colour, so any difference between them comes only
        // from the drawing.
        text_layer::FillScreen(20, 40, 60);
        p.Draw(true);
        const std::vector<uint32_t> drawn = Screen();
        text_layer::FillScreen(20, 40, 60);
        expected();
        // Blend (0, 255) and full bright are set after the expected calls, so state those calls
        // changed doesn't reach a later draw or case.
        SetBlendModeParameter(0, 255);
        SetDrawBright(255, 255, 255);
        EXPECT_EQ(drawn, Screen());
        // Without this check, a picture draw and expected calls that both did nothing would still
        // give equal screens.
        EXPECT_NE(drawn, [] {
            text_layer::FillScreen(20, 40, 60);
            return Screen();
        }()) << "the draw must change the screen";
    }

    TempFolder folder;
    ErrorBoxRecorder boxes;
    std::string savedFolder;
    GameBasicInfo savedInfo;
};

TEST_F(PictureDrawTest, HalfwayValuesAndTargetsAfterTheEnd) {
    Game_Picture p = Shown(40, 10);
    // The last draw in this test is 8 wide at x 40, so the targets are x 40, zoom 100 and opacity
    // 255; the start values here are set far from them.
    p.xStart = 0;
    p.zoomXStart = 300;
    p.opacityStart = 55;
    p.frames = 20;
    p.framesLeft = 10;
    // x 20, zoom 200 (16 wide), opacity 155.
    ExpectSameAs(p, [&] {
        // Blend mode 1 carries the interpolated opacity: 55 + (255 - 55) * 10 / 20 = 155.
        SetBlendModeParameter(1, 155);
        SetDrawBright(255, 255, 255);
        DrawStretched(20, 10, 36, 18, p.cellGraphs[0]);
    });
    // drawnBounds holds left, right, top, bottom, while DrawStretched takes left, top, right,
    // bottom.
    EXPECT_EQ(p.drawnBounds, (std::array<double, 4>{20, 36, 10, 18}));
    EXPECT_EQ(p.drawnOpacity, 155);
    // A negative framesLeft draws the targets: x 40 and zoom 100 give 40 to 48.
    p.framesLeft = -1;
    p.Draw(false);
    EXPECT_EQ(p.drawnBounds, (std::array<double, 4>{40, 48, 10, 18}));
}

TEST_F(PictureDrawTest, BrightColourAndTheAdditiveSecondPass) {
    Game_Picture p = Shown(5, 5);
    p.colourR = p.colourRStart = 127; // 150 percent
    // The expected calls draw the same rectangle twice: first at full bright, then in blend mode 2
    // with red bright 127 and green and blue 0.
    ExpectSameAs(p, [&] {
        SetBlendModeParameter(1, 255);
        SetDrawBright(255, 255, 255);
        DrawStretched(5, 5, 13, 13, p.cellGraphs[0]);
        SetBlendModeParameter(2, 255);
        SetDrawBright(127, 0, 0);
        DrawStretched(5, 5, 13, 13, p.cellGraphs[0]);
    });
}

TEST_F(PictureDrawTest, ErasingPictureFadesAtItsTarget) {
    Game_Picture p = Shown(30, 20);
    // A picture that isn't erasing would sit halfway at x 15. While erasing, it draws at the
    // target 30 and fades its opacity from 200 toward 0, which gives 100 with 5 of 10 frames left.
    p.xStart = 0;
    p.opacity = 200;
    p.frames = 10;
    p.framesLeft = 5;
    p.erasing = 1;
    ExpectSameAs(p, [&] {
        SetBlendModeParameter(1, 100);
        SetDrawBright(255, 255, 255);
        DrawStretched(30, 20, 38, 28, p.cellGraphs[0]);
    });
    // The draw also moves xStart to the target.
    EXPECT_EQ(p.xStart, 30.0);
}

TEST_F(PictureDrawTest, NegativeIdsDarkenUnderANegativeTone) {
    // Only the negative red part of the tone shows. At 306, red becomes 255 - 60 = 195 while blue,
    // at +20, stays 255; at 305 the bright stays 255.
    GlobalSystemState.currentTone = {-60, 0, 20};
    for (const int32_t version : {305, 306}) {
        SCOPED_TRACE(version);
        GameInfo.numbers[kNumberDataVersion] = version;
        Game_Picture p = Shown(5, 5);
        p.id = -3;
        ExpectSameAs(p, [&] {
            SetBlendModeParameter(1, 255);
            SetDrawBright(version >= 306 ? 195 : 255, 255, 255);
            DrawStretched(5, 5, 13, 13, p.cellGraphs[0]);
        });
    }
}

TEST_F(PictureDrawTest, NegativeZoomMirrors) {
    Game_Picture p = Shown(50, 5);
    // A zoom of -100 keeps the 8-pixel width but swaps the sides, so the expected rectangle runs
    // from 50 back to 42.
    p.zoomX = p.zoomXStart = -100;
    ExpectSameAs(p, [&] {
        SetBlendModeParameter(1, 255);
        DrawStretched(50, 5, 42, 13, p.cellGraphs[0]);
    });
}

TEST_F(PictureDrawTest, PatternChoice) {
    struct Case {
        int32_t pattern;
        int cell; // 0: nothing drawn
    };
    // With 2 cells, patterns 3 and -1 both draw the second cell, and pattern 0 draws nothing.
    for (const Case &c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{-1, 2}}) {
        SCOPED_TRACE(c.pattern);
        Game_Picture p = Shown(5, 5);
        p.pattern = c.pattern;
        if (c.cell == 0) {
            p.Draw(true);
            // drawnOpacity stays -1 when nothing was drawn.
            EXPECT_EQ(p.drawnOpacity, -1);
            continue;
        }
        ExpectSameAs(p, [&] {
            SetBlendModeParameter(1, 255);
            DrawStretched(5, 5, 13, 13, p.cellGraphs[static_cast<size_t>(c.cell - 1)]);
        });
    }
}

TEST_F(PictureDrawTest, CullingKeepsPicturesJustAboveTheTop) {
    // At y -18 the 8-high picture's bottom is at -10 and it is drawn. At -19 the bottom is -11 and
    // it is culled. At y 61 it lies below the 60-high screen.
    for (const auto &[y, drawn] :
         std::vector<std::pair<int32_t, bool>>{{-19, false}, {-18, true}, {-5, true}, {kHeight + 1, false}}) {
        Game_Picture p = Shown(5, y); // bottom edge at y + 8
        p.Draw(true);
        EXPECT_EQ(p.drawnOpacity != -1, drawn) << y;
    }
}

TEST_F(PictureDrawTest, CutRectangleDrawsItsPartOfTheCell) {
    Game_Picture p = Shown(5, 5);
    p.cutEnabled = 1;
    p.cutX = 2;
    p.cutY = 1;
    p.cutWidth = 4;
    p.cutHeight = 3;
    // The cell size is set to the cut size, 4 x 3, so the expected rectangle runs 5 to 9 across
    // and 5 to 8 down.
    p.cellWidth = p.previousCellWidth = 4;
    p.cellHeight = p.previousCellHeight = 3;
    const int before = text_layer::GraphCount();
    // The expected calls create and delete their own part graph, so the count check afterwards
    // shows that the picture's draw left no extra graph either.
    ExpectSameAs(p, [&] {
        SetBlendModeParameter(1, 255);
        const int32_t part = GraphRect(2, 1, 4, 3, p.cellGraphs[0]);
        DrawStretched(5, 5, 9, 8, part);
        DeleteGraphHandle(part);
    });
    EXPECT_EQ(text_layer::GraphCount(), before); // the temporary graph is gone
}

TEST_F(PictureDrawTest, HorizontalGradientStepsOncePerGamePixel) {
    for (const int32_t scale : {1, 2}) {
        SCOPED_TRACE(scale);
        // PixelScale stretches game pixels on the screen; TearDown sets it back to 1.
        PixelScale = scale;
        Game_Picture p;
        p.id = 2;
        p.Show(100, 10, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0, 0, 4, "<GRADX-999-000>");
        ASSERT_EQ(p.figure, 4);
        // This test draws directly rather than through ExpectSameAs, since the pixels are checked
        // one by one.
        text_layer::FillScreen(20, 40, 60);
        p.Draw(true);
        for (int i = 0; i < 100; ++i) {
            // Each game pixel steps the shade down by 255/100: i 50 gives 255 - 12750 / 100 = 128,
            // and at scale 2 the screen pixels 100 and 101 both carry it.
            const uint32_t v = static_cast<uint32_t>(255 - i * 255 / 100);
            for (int k = 0; k < scale; ++k) {
                ASSERT_EQ(text_layer::ScreenPixel(i * scale + k, 3), v << 16 | v << 8 | v) << i;
            }
        }
        // 0x14283C is the fill colour (20, 40, 60).
        EXPECT_EQ(text_layer::ScreenPixel(100 * scale, 3), 0x14283Cu); // nothing beyond
    }
}

TEST_F(PictureDrawTest, FiguresUseTheShapeCalls) {
    struct Case {
        std::string name;
        std::function<void(uint32_t)> expected; // window 40 x 20 at (10, 10)
    };
    // Each figure fills the 40 x 20 window at (10, 10): the right and bottom edges are at 50 and
    // 30, and the oval's centre is (30, 20) with radii 20 and 10. A FRAME suffix turns the last
    // argument from 1 to 0.
    const std::vector<Case> cases = {
        {"<SQUARE>", [](uint32_t w) { DrawBox(10, 10, 50, 30, w, 1); }},
        {"<SQUARE>FRAME", [](uint32_t w) { DrawBox(10, 10, 50, 30, w, 0); }},
        {"<CIRCLE>", [](uint32_t w) { DrawOval(30, 20, 20, 10, w, 1); }},
        {"<TRI-UP>", [](uint32_t w) { DrawTriangle(10, 30, 50, 30, 30, 10, w, 1); }},
        {"<TRI-LEFT>FRAME", [](uint32_t w) { DrawTriangle(50, 10, 50, 30, 10, 20, w, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Game_Picture p;
        p.id = 2;
        p.Show(40, 20, 10, 10, 1, 255, 0, 0, 100, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0, 0, 4, c.name);
        ExpectSameAs(p, [&] {
            SetBlendModeParameter(1, 255);
            // The figure is expected in full white.
            c.expected(ScreenColour(255, 255, 255));
        });
    }
}

TEST_F(PictureDrawTest, NineCellWindowStretchesEdgesAndCentre) {
    // A 12 x 12 window image; Show cuts it into 9 cells, which makes each cell 4 x 4.
    text_layer::WritePng(Path("pic/frame.png"), 12, 12, 30);
    Game_Picture p;
    p.id = 2;
    p.Show(40, 20, 10, 10, 1, 255, 0, 0, 100, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0, 0, 4, "pic/frame.png");
    ASSERT_EQ(p.cellGraphs.size(), 9u);
    ExpectSameAs(p, [&] {
        SetBlendModeParameter(1, 255);
        const auto &c = p.cellGraphs;
        // Cells are numbered row by row from the top left, with c[4] as the centre. Corners keep
        // their 4 x 4 size, edges stretch along one axis to 32 or 12, and the centre stretches to
        // 32 x 12.
        DrawStretched(10, 10, 14, 14, c[0]);
        DrawStretched(46, 10, 50, 14, c[2]);
        DrawStretched(10, 26, 14, 30, c[6]);
        DrawStretched(46, 26, 50, 30, c[8]);
        DrawStretched(10, 14, 14, 26, c[3]);
        DrawStretched(46, 14, 50, 26, c[5]);
        DrawStretched(14, 10, 46, 14, c[1]);
        DrawStretched(14, 14, 46, 26, c[4]);
        DrawStretched(14, 26, 46, 30, c[7]);
    });
}

TEST_F(PictureDrawTest, CornerPictureDrawsItsQuadAndRecordsTheOutline) {
    Game_Picture p = Shown(0, 0);
    p.cornerMode = 1;
    // The corners are listed top left, top right, bottom left, bottom right. DrawQuad takes them
    // in order round the outline, so the last two swap places.
    p.cornerX = p.cornerXStart = {10, 30, 12, 34};
    p.cornerY = p.cornerYStart = {5, 5, 25, 27};
    ExpectSameAs(p, [&] {
        SetBlendModeParameter(1, 255);
        DrawQuad({10, 5, 30, 5, 34, 27, 12, 25}, p.cellGraphs[0]);
    });
    EXPECT_EQ(p.drawnCorners, (std::array<double, 8>{10, 5, 30, 5, 34, 27, 12, 25}));
    // The quad's top-left corner shows the cell's top-left pixel.
    text_layer::FillScreen(0, 0, 0);
    p.Draw(true);
    // (11, 6) lies one pixel inside the top-left corner at (10, 5).
    EXPECT_EQ(text_layer::ScreenPixel(11, 6), text_layer::GraphPixel(p.cellGraphs[0], 0, 0));
}

} // namespace

namespace {

TEST_F(PictureDrawTest, AnchorSlidesDuringATransition) {
    Game_Picture p = Shown(40, 20);
    // The anchor moves like the position: its offset goes from 0 to -4 over 10 frames, so it is -2
    // with 5 frames left.
    p.previousAnchor = 0;
    p.anchor = 1; // the centre of an 8 x 8 cell: 4 to the left at the end
    p.frames = 10;
    p.framesLeft = 5;
    p.Draw(false);
    EXPECT_EQ(p.drawnBounds[0], 38.0); // halfway between 40 and 36
    p.framesLeft = 0;
    p.Draw(false);
    EXPECT_EQ(p.drawnBounds[0], 36.0);
}

TEST_F(PictureDrawTest, MapTiedPicturesFollowTheScrollAndWrapOnLoopingMaps) {
    FakeGameServices services;
    // The picture code reads the scroll from the installed services. The neutral ones go back at
    // the end, since services is local to this test.
    SetGameServices(&services);
    services.scroll.loaded = true;
    services.scroll.width = 10; // 160 pixels
    services.scroll.height = 10;
    services.scroll.loopX = true;
    services.scroll.scrollX = 40; // 10 pixels
    Game_Picture p = Shown(-40, 5);
    p.followsMap = 1;
    p.Draw(false);
    // -40 - 10 lies below -(220 - 160) / 2: one map width further on.
    EXPECT_EQ(p.drawnBounds[0], 110.0);
    EXPECT_EQ(p.drawOffsetX, 160);
    EXPECT_EQ(p.drawnBounds[2], 5.0); // no loop across
    // Without looping, the position is x minus the scroll, -40 - 10 = -50, and no offset is added.
    services.scroll.loopX = false;
    p.Draw(false);
    EXPECT_EQ(p.drawnBounds[0], -50.0);
    EXPECT_EQ(p.drawOffsetX, 0);
    InstallNeutralGameServices();
}

TEST_F(PictureDrawTest, NineCellWindowRepeatsItsEdgesWithTheEdgeOption) {
    text_layer::WritePng(Path("pic/frame.png"), 12, 12, 30);
    Game_Picture p;
    p.id = 2;
    // The seventh argument, 0x200, turns on the window's edge option, as the assert shows.
    p.Show(40, 20, 10, 10, 1, 255, 0x200, 0, 100, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0, 0, 4, "pic/frame.png");
    ASSERT_EQ(p.windowEdgeOption, 1);
    ExpectSameAs(p, [&] {
        SetBlendModeParameter(1, 255);
        const auto &c = p.cellGraphs;
        // Corners are drawn as before; only the edges and the centre switch to DrawTiled.
        DrawStretched(10, 10, 14, 14, c[0]);
        DrawStretched(46, 10, 50, 14, c[2]);
        DrawStretched(10, 26, 14, 30, c[6]);
        DrawStretched(46, 26, 50, 30, c[8]);
        // W 40, H 20, cells 4: ox = (36 mod 8) / 2 = 2, oy = (16 mod 8) / 2 = 0.
        DrawTiled(10, 14, 14, 26, 0, 0, 1, 0, c[3]);
        DrawTiled(46, 14, 50, 26, 0, 0, 1, 0, c[5]);
        DrawTiled(14, 10, 46, 14, 2, 0, 1, 0, c[1]);
        DrawTiled(14, 14, 46, 26, 2, 0, 1, 0, c[4]);
        DrawTiled(14, 26, 46, 30, 2, 0, 1, 0, c[7]);
    });
}

} // namespace
