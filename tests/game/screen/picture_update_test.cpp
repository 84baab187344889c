// The per-frame picture update, effects, moves, erases and value queries.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/catalogue/game_language.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/screen/game_picture.h"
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

using picture_values::K;
using picture_values::kWhite;

// Fixture for the picture tests: a 64 by 48 software screen, a temporary game folder holding
// pic/img.png, data version 330 and the fake game services. TearDown puts back the folder and the
// basic info it saved.
class PictureUpdateTest : public testing::Test {
protected:
    // ASSERT_TRUE ends SetUp at once if the software graphics cannot start, so no test runs
    // without a screen.
    void SetUp() override {
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(64, 48));
        // Saved before they are overwritten so TearDown can restore them for later tests.
        savedFolder = GameFolder;
        savedInfo = GameInfo;
        GameFolder = folder.Path().string() + "/";
        GameLanguage = kGameLanguageJapanese;
        GameInfo.numbers[kNumberDataVersion] = 330;
        SoftModeFlag = 1;
        FrameFactor = 1;
        PixelScale = 1;
        SetGameServices(&services);
        std::filesystem::create_directories(folder / "pic");
        // The one image every picture here shows: 40 wide, 20 high, with seed 7.
        text_layer::WritePng(Path("pic/img.png"), 40, 20, 7);
    }
    void TearDown() override {
        // Live pictures are cleared first, while the fake services and the graphics are still in
        // place. FrameFactor goes back to 1 because some tests raise it.
        LivePictures.Clear(true);
        InstallNeutralGameServices();
        GameFolder = savedFolder;
        GameInfo = savedInfo;
        FrameFactor = 1;
        text_layer::EndGraphics();
    }
    std::string Path(const std::string &name) const { return (folder / name).string(); }
    // Shows the test image as picture 1 at (x, y) with the given anchor and a show delay of 0. The
    // single update below carries the show out, so the picture comes back already shown.
    Game_Picture Shown(int32_t x, int32_t y, int32_t anchor = 0) {
        Game_Picture p;
        p.id = 1;
        p.Show(2, 1, x, y, 1, 255, 0, 0, 100, 100, 0, anchor, kWhite, 0, 0, 0, "pic/img.png");
        // A show waits in the delay queue. With delay 0 one update runs it; the delayed-show test
        // shows that delay 1 needs two.
        p.RunDelayedCommands();
        return p;
    }

    TempFolder folder;
    FakeGameServices services;
    ErrorBoxRecorder boxes;
    std::string savedFolder;
    GameBasicInfo savedInfo;
};

// A delayed entry loses the frame factor from its count on each update and runs on the update that
// finds the count at -1.
TEST_F(PictureUpdateTest, DelayedEntriesCountDownByTheFrameFactor) {
    FrameFactor = 2;
    Game_Picture p = Shown(0, 0);
    p.Move(30, 0, K, K, 15, 0, K, K, K, kWhite | kKeepColour, 3, 0);
    std::vector<int32_t> counts;
    int updates = 0;
    // Capped at 10 updates so a queue that never empties fails the test instead of hanging.
    while (!p.delayQueue.empty() && updates < 10) {
        counts.push_back(p.delayQueue[0].numbers[0]);
        p.RunDelayedCommands();
        ++updates;
    }
    // The count is read before each update: 3, then 3 - 2 = 1, then 1 - 2 = -1. The third update
    // runs the move, and with 0 frames x lands on 30 at once.
    EXPECT_EQ(counts, (std::vector<int32_t>{3, 1, -1}));
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(p.x, 30.0);
}

TEST_F(PictureUpdateTest, EffectLengthsAreDividedByTheFrameFactor) {
    FrameFactor = 2;
    Game_Picture p = Shown(0, 0);
    // Length 9 at frame factor 2 lasts 9 / 2 = 4 updates. The stored colour packs red 200 with
    // green and blue at 100.
    p.ApplyEffect(0, 200, 0, 0, 9);
    int updates = 0;
    while (p.flashFramesLeft > 0 && updates < 20) {
        p.RunDelayedCommands();
        ++updates;
    }
    EXPECT_EQ(updates, 4);
    EXPECT_EQ(p.flashColour, 200 * 0x10000 + 100 * 0x100 + 100);
}

TEST_F(PictureUpdateTest, ShakeAndAnimationSequences) {
    Game_Picture p = Shown(0, 0);
    // The shake count's parity picks the direction: odd is +1, even is -1.
    p.ApplyEffect(3, 4, 0, 3, 2);
    std::vector<int32_t> signs;
    for (int frame = 0; frame < 12 && p.shakeCount > 0; ++frame) {
        const int32_t sign = p.shakeCount % 2 == 1 ? 1 : -1;
        // Only changes of direction are recorded, so the expected list means two changes before
        // the count reaches 0.
        if (signs.empty() || signs.back() != sign) {
            signs.push_back(sign);
        }
        p.RunDelayedCommands();
    }
    EXPECT_EQ(signs, (std::vector<int32_t>{1, -1, 1}));
    EXPECT_EQ(p.shakeCount, 0);

    // The pattern steps back and forth between 1 and 3, one step per update: 1, 2, 3, 2, 1, 2.
    p.ApplyEffect(10, 1, 3, 0, 1);
    std::vector<int32_t> shown{p.animPattern};
    for (int frame = 0; frame < 5; ++frame) {
        p.RunDelayedCommands();
        shown.push_back(p.animPattern);
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{1, 2, 3, 2, 1, 2}));
}

TEST_F(PictureUpdateTest, PackedEffectColoursAndDrawOrder) {
    // The expected values show 150 giving 175, -200 giving 0, 400 held at 200, and both 1 and -1
    // giving 100.
    EXPECT_EQ(PackEffectColour(150, -200, 0), 175 * 0x10000 + 0 * 0x100 + 100);
    EXPECT_EQ(PackEffectColour(400, 1, -1), 200 * 0x10000 + 100 * 0x100 + 100);
    Game_Picture a, b;
    a.id = 5;
    b.id = 3;
    // With equal keys the lower id is drawn first. A key of -1 then puts id 5 ahead of id 3.
    EXPECT_TRUE(ComparePictureDrawOrder(b, a));
    a.drawOrderKey = -1;
    EXPECT_TRUE(ComparePictureDrawOrder(a, b));
    // The global order flags are cleared before effect 28 so that its raising them can be seen.
    // They are cleared again afterwards so later tests start with them false.
    PictureDrawOrder.keyOrder = PictureDrawOrder.listChanged = false;
    a.ApplyEffect(28, 4, 0, 0, 0);
    EXPECT_EQ(a.drawOrderKey, 4);
    EXPECT_TRUE(PictureDrawOrder.keyOrder);
    EXPECT_TRUE(PictureDrawOrder.listChanged);
    PictureDrawOrder.keyOrder = PictureDrawOrder.listChanged = false;
}

TEST_F(PictureUpdateTest, MoveReportsItsWayAndSettlesWhenMovedAgain) {
    Game_Picture p = Shown(0, 0);
    p.Move(100, 0, K, K, 15, 60, K, K, K, kWhite | kKeepColour, 0, 0);
    for (int frame = 0; frame < 30; ++frame) {
        p.RunDelayedCommands();
    }
    // Halfway through a 60-frame move from 0 to 100, query 0 reports 50.
    EXPECT_EQ(p.GetCurrentValue(0), 50);
    p.Move(100, 100, K, K, 15, 10, K, K, K, kWhite | kKeepColour, 0, 0);
    // The second move takes its start from the picture's place, which is x 51 and y 0 here.
    EXPECT_EQ(p.xStart, 51.0);
    EXPECT_EQ(p.yStart, 0.0);
    for (int frame = 0; frame < 10; ++frame) {
        p.RunDelayedCommands();
    }
    EXPECT_EQ(p.GetCurrentValue(0), 100);
    EXPECT_EQ(p.GetCurrentValue(1), 100);
    // Zoom only when both are given; relative moves add to the place.
    p.Move(10, -5, K, K, 15, 0, 200, K, K, kWhite | kKeepColour, 0, 1);
    EXPECT_EQ(p.zoomX, 100.0);
    // A relative move adds to the settled place: 100 + 10 and 100 - 5.
    EXPECT_EQ(p.x, 110.0);
    EXPECT_EQ(p.y, 95.0);
}

TEST_F(PictureUpdateTest, ValueQueries) {
    // Anchor 1 centres the picture on (10, 10). Queries 2 and 3 give its drawn width and height of
    // 20.
    Game_Picture p = Shown(10, 10, 1);
    EXPECT_EQ(p.GetCurrentValue(24), 11);
    EXPECT_EQ(p.GetCurrentValue(2), 20);
    EXPECT_EQ(p.GetCurrentValue(3), 20);
    p.zoomX = p.zoomXStart = 120;
    p.zoomY = p.zoomYStart = 150;
    // With both zooms away from 100, query 7 gives zoom X (120). With zoom X back at 100, it gives
    // zoom Y (150).
    EXPECT_EQ(p.GetCurrentValue(7), 120);
    p.zoomX = p.zoomXStart = 100;
    EXPECT_EQ(p.GetCurrentValue(7), 150);
    // Query 13 gives -1 outside corner mode, and so do the unknown 99 and query 10 here.
    EXPECT_EQ(p.GetCurrentValue(13), -1);
    EXPECT_EQ(p.GetCurrentValue(99), -1);
    EXPECT_EQ(p.GetCurrentValue(10), -1);
    // The mouse on a centred 20 x 20 picture at (10, 10): inside from 0 to 20.
    p.zoomY = p.zoomYStart = 100;
    for (const auto &[mx, my, on] :
         std::vector<std::tuple<int32_t, int32_t, int32_t>>{{0, 0, 1}, {20, 20, 1}, {21, 5, 0}, {5, -1, 0}}) {
        services.mouseX = mx;
        services.mouseY = my;
        // Both edges count as inside: 0 and 20 report 1, while 21 and -1 report 0.
        EXPECT_EQ(p.GetCurrentValue(8), on) << mx << "," << my;
    }
    // Turned by 45 degrees, the corner (0, 0) is off the picture, the centre on.
    p.angle = p.angleStart = 450;
    services.mouseX = 1;
    services.mouseY = 1;
    EXPECT_EQ(p.GetCurrentValue(8), 0);
    services.mouseX = 10;
    services.mouseY = 10;
    EXPECT_EQ(p.GetCurrentValue(8), 1);
}

TEST_F(PictureUpdateTest, MoveCornersStartsFromTheDrawnRectangle) {
    Game_Picture p = Shown(10, 10);
    // The start corners come from the rectangle as drawn at (10, 10) with anchor 0. After the 10
    // frames, queries 19 and 20 give the last target corner, (40, 30).
    p.MoveCorners({0, 0, 40, 0, 0, 30, 40, 30}, K, K, 15, 10, K, K, K, kWhite | kKeepColour, 0, 0);
    EXPECT_EQ(p.cornerMode, 1);
    EXPECT_EQ(p.GetCurrentValue(13), 10); // the left edge, where it starts
    EXPECT_EQ(p.GetCurrentValue(14), 10);
    for (int frame = 0; frame < 10; ++frame) {
        p.RunDelayedCommands();
    }
    EXPECT_EQ(p.GetCurrentValue(19), 40);
    EXPECT_EQ(p.GetCurrentValue(20), 30);
}

TEST_F(PictureUpdateTest, EraseFadesOnceAndClearsEffects) {
    Game_Picture p = Shown(0, 0);
    // An erase over 30 frames starts a fade: green goes from a start of 0 toward 255.
    p.Erase(30, 0, 0x64C864);
    EXPECT_EQ(p.colourG, 255);
    EXPECT_EQ(p.colourGStart, 0);
    p.Erase(5, 0, kWhite); // a second erase changes nothing
    EXPECT_EQ(p.frames, 30);
    int updates = 0;
    // Query 9 reports 1 while the picture is shown. Capped at 40 updates so a fade that never ends
    // still stops the loop.
    while (p.GetCurrentValue(9) == 1 && updates < 40) {
        p.RunDelayedCommands();
        ++updates;
    }
    EXPECT_EQ(updates, 30);
    EXPECT_EQ(p.erased, 1);

    Game_Picture q = Shown(0, 0);
    q.ApplyEffect(3, 5, 5, 10, 2);
    q.drawOrderKey = 7;
    // An erase with 0 frames takes effect at once, stopping the shake and resetting the draw key
    // to 0.
    q.Erase(0, 0, kWhite | kKeepColour);
    EXPECT_EQ(q.erased, 1);
    EXPECT_EQ(q.shakeCount, 0);
    EXPECT_EQ(q.drawOrderKey, 0);
    EXPECT_EQ(q.GetCurrentValue(9), 0);
}

TEST_F(PictureUpdateTest, DelayedShowRunsWithItsStoredArguments) {
    Game_Picture p;
    p.id = 2;
    // Delay argument 1: the first update only counts it down, and the second loads the image with
    // the stored position 7, 8 and pattern 2.
    p.Show(2, 1, 7, 8, 2, 200, 0, 0, 100, 100, 0, 0, kWhite, 1, 0, 0, "pic/img.png");
    EXPECT_EQ(p.graph, 0);
    p.RunDelayedCommands();
    EXPECT_EQ(p.graph, 0);
    p.RunDelayedCommands();
    EXPECT_NE(p.graph, 0);
    EXPECT_EQ(p.x, 7.0);
    EXPECT_EQ(p.pattern, 2);
    EXPECT_TRUE(p.delayQueue.empty());
}

} // namespace
