/*
 * Drives the test-play picture list and variable list views through a scripted frame clock and a
 * fake screen that records each draw call as a line of text. Every wait a view makes pops the next
 * scripted input into GameInput.autoInput. A test therefore writes its key presses ahead of time,
 * then reads back the recorded calls, the remembered page and the frame counters. The fixture sets
 * the screen, tile and font globals the views read and puts them back in teardown. PagesShown
 * splits the recorded calls at each present to rebuild the picture IDs drawn on every page.
 */
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>

#include "game/catalogue/game_language.h"
#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/scene/debug_views.h"
#include "game/scene/game_scene.h"
#include "game/screen/picture_list.h"
#include "game/shell/game_input.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "support/fake_game_services.h"
#include "support/fake_screen.h"
#include "support/neutral_services.h"

namespace {

// The views wait through the frame clock; each wait hands the next scripted
// input to the following poll. An empty script answers cancel and decide.
std::deque<AutoInputRequests> script;
// Counts the waits, so a test can tell how many times a view held the game.
int waits = 0;

// Once the script is used up, both cancel and decide are set, which closes any view instead of
// leaving it waiting.
void ScriptedWait(int32_t) {
    ++waits;
    if (script.empty()) {
        GameInput.autoInput.cancel = 1;
        GameInput.autoInput.decide = 1;
        return;
    }
    GameInput.autoInput = script.front();
    script.pop_front();
}
int32_t NoMilliseconds() {
    return 0;
}
int64_t NoMicroseconds() {
    return 0;
}
// Both time sources return 0, so only the wait's scripted input moves a view forward.
const FrameClock kScriptedClock{NoMilliseconds, NoMicroseconds, ScriptedWait};

AutoInputRequests Down() {
    AutoInputRequests input;
    input.down = 1;
    return input;
}
AutoInputRequests Decide() {
    AutoInputRequests input;
    input.decide = 1;
    return input;
}
AutoInputRequests Cancel() {
    AutoInputRequests input;
    input.cancel = 1;
    return input;
}

class DebugViewsTest : public testing::Test {
protected:
    // The mouse is placed at 600,400, away from the 0,0 origin every added picture keeps; the
    // shift test relies on this.
    void SetUp() override {
        SetGameServices(&services);
        SetFrameClock(&kScriptedClock);
        GameLanguage = kGameLanguageJapanese;
        TestPlay = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        PixelScale = 1;
        TileSize = 32;
        RememberedPicturePage = 0;
        GameRuntime.sceneIndex = 1;
        GameInput.Clear();
        script.clear();
        waits = 0;
        services.mouseX = 600;
        services.mouseY = 400;
        // The font size is saved and replaced by 26, so a test can check that closing a view sets
        // 26 again; teardown restores the saved value.
        savedFontSize = GlobalSystemState.baseFontSize;
        GlobalSystemState.baseFontSize = 26; // the game's font size, which closing restores
    }
    void TearDown() override {
        GlobalSystemState.baseFontSize = savedFontSize;
        LivePictures.Clear(true);
        GameInput.Clear();
        SetFrameClock(nullptr);
        InstallNeutralGameServices();
        TestPlay = 0;
        TileSize = 32;
        FrameLimit = 0;
        FramesRun = 0;
        GameRuntime.sceneIndex = 0;
    }
    // Pictures get IDs from 1 up and file names built from them, with every other field left at
    // its default, so the drawn lines can be matched exactly.
    void AddPictures(int32_t count) {
        for (int32_t id = 1; id <= count; ++id) {
            Game_Picture picture;
            picture.id = id;
            picture.fileName = "pic" + std::to_string(id) + ".png";
            LivePictures.pictures.push_back(std::move(picture));
        }
    }
    // Runs the picture view, the first poll answering `first`.
    void OpenPictures(const AutoInputRequests &first) {
        // Earlier calls are cleared so PagesShown sees only this view; the first poll reads
        // `first` directly because no wait has happened yet.
        screen.calls.clear();
        GameInput.autoInput = first;
        ShowPictureListView();
    }
    // The picture IDs of every entry drawn, page by page (pages end with a present).
    std::vector<std::vector<int32_t>> PagesShown() const {
        // Starts with one page and opens a new one at each "present"; a call is counted only when
        // it is a ctext line holding "■ID: ", and the number after that mark is taken.
        std::vector<std::vector<int32_t>> pages(1);
        for (const std::string &call : screen.calls) {
            if (call == "present") {
                pages.emplace_back();
            }
            const size_t at = call.find("■ID: ");
            if (call.rfind("ctext", 0) == 0 && at != std::string::npos) {
                pages.back().push_back(std::stoi(call.substr(at + std::string("■ID: ").size())));
            }
        }
        // The last present leaves an empty page behind it, removed here: the calls "ctext … ■ID:
        // 1" and "present" give {{1},{}}, then {{1}}.
        pages.pop_back();
        return pages;
    }
    bool Drew(const std::string &call) const {
        for (const std::string &c : screen.calls) {
            if (c == call) {
                return true;
            }
        }
        return false;
    }

    FakeGameServices services;
    FakeScreen screen;
    int32_t savedFontSize = 0;
};

TEST_F(DebugViewsTest, OutsideTestPlayNeitherViewOpens) {
    TestPlay = 0;
    AddPictures(3);
    ShowPictureListView();
    ShowVariableListView();
    EXPECT_TRUE(screen.calls.empty());
    EXPECT_EQ(waits, 0);
}

TEST_F(DebugViewsTest, LinesAreTenPixelsAndAPageHoldsWhatFitsInFiveLinesEach) {
    // At tile size 32 a line is 10 pixels, at 16 it is 9, and at 16 with pixel scale 2 it is 10
    // again.
    EXPECT_EQ(PictureViewLineHeight(), 10);
    // With 480 pixels of height and 10-pixel lines, 9 entries fit on a page.
    EXPECT_EQ(PictureViewPageSize(10, 1.0), 9);
    TileSize = 16;
    EXPECT_EQ(PictureViewLineHeight(), 9);
    PixelScale = 2;
    EXPECT_EQ(PictureViewLineHeight(), 10);
}

TEST_F(DebugViewsTest, EveryPictureLiesOnSomePage) {
    AddPictures(40);
    // Page down to the last page, then decide there closes the view.
    script = {Down(), Down(), Down(), Decide()};
    // The first Down moves to page 2 and the three scripted ones to pages 3, 4 and 5, so five
    // presents are recorded before Decide on the last page closes the view.
    OpenPictures(Down());
    const auto pages = PagesShown();
    // 40 pictures at 9 a page need five pages: four of 9 and a last one of 4.
    ASSERT_EQ(pages.size(), 5u);
    std::vector<int32_t> all;
    for (const auto &page : pages) {
        EXPECT_LE(page.size(), 9u);
        all.insert(all.end(), page.begin(), page.end());
    }
    std::vector<int32_t> expected(40);
    for (int32_t i = 0; i < 40; ++i) {
        expected[static_cast<size_t>(i)] = i + 1;
    }
    EXPECT_EQ(all, expected);
    EXPECT_EQ(RememberedPicturePage, 0);
    // The first entry's lines: 10 pixels apart from y 20, its separator below.
    EXPECT_TRUE(Drew("ctext 0 0 255 255 111 ■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / "
                     "キャンセル･Ctrlで抜ける）"));
    EXPECT_TRUE(Drew("ctext 0 20 255 255 255 ■ID: 1 / X:0 Y:0 [左上] サイズ=X:0 Y:0 / ファイル:pic1.png"));
    EXPECT_TRUE(
        Drew("ctext 0 30 220 220 220 　不透明度:0 / 角度:0 / 拡大率 横100％ 縦100％ /動作フレーム:残0(ディレイ:0)"));
    EXPECT_TRUE(Drew("ctext 0 40 220 220 220 　最終[表示]Ev 【】 / 最終[移動]Ev 【】"));
    EXPECT_TRUE(Drew("line 0 64 610 64 127 127 255"));
    // The footer follows the last entry: below 9 entries it sits at y 470, and below the last
    // page's 4 it sits at 220, that is 20 plus 4 entries of 50 pixels.
    EXPECT_TRUE(Drew("ctext 0 470 255 255 111 ■■■■  9 / 40 ■■■■"));
    EXPECT_TRUE(Drew("ctext 0 220 255 255 111 ■■■■  40 / 40 ■■■■"));
}

TEST_F(DebugViewsTest, CancelKeepsThePageAndDecideOnTheLastPageStartsOver) {
    AddPictures(40);
    script = {Down(), Down(), Cancel()};
    OpenPictures(Down());
    // The three Downs leave the view on the fourth page, index 3, and Cancel keeps it.
    EXPECT_EQ(RememberedPicturePage, 3);
    OpenPictures(Cancel());
    auto pages = PagesShown();
    ASSERT_EQ(pages.size(), 1u);
    // Page index 3 starts at entry 3 × 9 + 1 = 28.
    EXPECT_EQ(pages[0].front(), 28);
    // Fewer pictures than that: the last page.
    LivePictures.Clear(true);
    AddPictures(12);
    OpenPictures(Cancel());
    pages = PagesShown();
    // With 12 pictures there are only two pages, so the remembered index 3 is brought down to 1
    // and that page starts at picture 10.
    EXPECT_EQ(pages[0].front(), 10);
    EXPECT_EQ(RememberedPicturePage, 1);
    // Decide on the last page closes and the next view starts on page 1.
    OpenPictures(Decide());
    EXPECT_EQ(RememberedPicturePage, 0);
    OpenPictures(Cancel());
    EXPECT_EQ(PagesShown()[0].front(), 1);
}

TEST_F(DebugViewsTest, ShiftListsOnlyPicturesUnderTheMouse) {
    AddPictures(5);
    // Every picture lies at 0,0 with size 0 while the mouse is at 600,400, so no picture is under
    // it and the list is empty.
    GameInput.shift = 1;
    OpenPictures(Cancel());
    const auto pages = PagesShown();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].empty());
    EXPECT_TRUE(Drew("ctext 0 20 255 255 111 ■■■■  0 / 0 ■■■■"));
}

TEST_F(DebugViewsTest, TheViewHoldsTheGameAndRestoresTheFont) {
    AddPictures(2);
    // The first poll and two waits answer nothing, and the third wait's Cancel closes the view,
    // which gives three waits.
    script = {AutoInputRequests{}, AutoInputRequests{}, Cancel()};
    OpenPictures(AutoInputRequests{});
    EXPECT_EQ(waits, 3); // nothing pressed: it waited
    ASSERT_FALSE(screen.calls.empty());
    // The view opens by making a screen-sized image and capturing into it, and it closes by
    // deleting that image and setting the font size back.
    EXPECT_EQ(screen.calls.front(), "blank 640 480 -> 100");
    EXPECT_EQ(screen.calls[1], "capture 640 480 100");
    EXPECT_EQ(screen.calls[screen.calls.size() - 2], "delete 100");
    EXPECT_EQ(screen.calls.back(), "fontsize 26");
}

// Each pass of a held view counts as a frame of the run: nobody answers, and
// at the run's frame limit the view ends the run as a closed window does.
TEST_F(DebugViewsTest, AHeldPictureViewEndsTheRunAtItsFrameLimit) {
    AddPictures(2);
    // Five passes take the run from 100 frames to its limit of 105.
    FramesRun = 100;
    FrameLimit = 105;
    script.assign(50, AutoInputRequests{});
    OpenPictures(AutoInputRequests{});
    EXPECT_EQ(FramesRun, 105);
    EXPECT_EQ(waits, 4); // the fifth pass reached the limit before its wait
    EXPECT_EQ(GameRuntime.sceneIndex, -1);
}

// Nobody can answer the view (headless): what it shows goes to standard
// error, every picture at once, and it neither draws nor holds the game.
TEST_F(DebugViewsTest, AViewNobodyCanAnswerPrintsEveryPictureAndDoesNotHoldTheGame) {
    AddPictures(12); // two pages on the screen
    // A screen that cannot answer makes the view print instead of draw, so it makes no wait, frame
    // or page change.
    screen.canAnswerBox = false;
    FramesRun = 100;
    FrameLimit = 105;
    testing::internal::CaptureStderr();
    OpenPictures(AutoInputRequests{});
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(FramesRun, 100);
    EXPECT_EQ(GameRuntime.sceneIndex, 1);
    EXPECT_TRUE(screen.calls.empty());
    EXPECT_EQ(RememberedPicturePage, 0);
    EXPECT_EQ(printed.rfind("■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）\n"
                            "■ID: 1 / X:0 Y:0 [左上] サイズ=X:0 Y:0 / ファイル:pic1.png\n"
                            "　不透明度:0 / 角度:0 / 拡大率 横100％ 縦100％ /動作フレーム:残0(ディレイ:0)\n"
                            "　最終[表示]Ev 【】 / 最終[移動]Ev 【】\n"
                            "　最終[ｴﾌｪｸﾄ]Ev 【】\n",
                            0),
              0u)
        << printed;
    EXPECT_NE(printed.find("■ID: 12 / X:0 Y:0 [左上] サイズ=X:0 Y:0 / ファイル:pic12.png\n"), std::string::npos);
    EXPECT_TRUE(printed.ends_with("■■■■  12 / 12 ■■■■\n")) << printed;
}

TEST_F(DebugViewsTest, ScrollBarThumbFollowsTheEntriesAndNeedsATotal) {
    // The thumb spans 10/40 to 20/40 of the 630-pixel track that starts at x 5: 5 + 157.5 gives
    // 162, and 5 + 315 gives 320.
    DrawDebugScrollBar(10, 20, 40);
    EXPECT_EQ(screen.calls,
              (std::vector<std::string>{"frame 5 470 635 480 225 225 255", "box 162 470 320 480 125 125 255"}));
    screen.calls.clear();
    DrawDebugScrollBar(0, 0, 0);
    // With a total of 0 or below, only the frame is drawn.
    DrawDebugScrollBar(0, 3, -2);
    EXPECT_EQ(screen.calls,
              (std::vector<std::string>{"frame 5 470 635 480 225 225 255", "frame 5 470 635 480 225 225 255"}));
}

class VariableViewTest : public DebugViewsTest {
protected:
    void SetUp() override {
        DebugViewsTest::SetUp();
        // In the expected output, the names of types 14, 4, 6 and 5 appear under the normal,
        // string, system and system string headings.
        SystemDatabase.SetTypeCount(24);
        for (int32_t type = 0; type < 24; ++type) {
            SystemDatabase.SetDataCount(type, 0);
        }
        SystemDatabase.SetDataCount(14, 2);
        SystemDatabase.SetDataCount(4, 1);
        SystemDatabase.SetDataCount(6, 1);
        SystemDatabase.SetDataCount(5, 1);
        SystemDatabase.definitions[14].dataNames = {"hp", "a name much longer than thirty-six columns of text"};
        SystemDatabase.definitions[4].dataNames = {"s"};
        SystemDatabase.definitions[6].dataNames = {"sys"};
        SystemDatabase.definitions[5].dataNames = {"ro"};
        GlobalVariables.Reset();
        // The expected output shows 42 on V0-00 and this string on S00.
        GlobalVariables.SetNumber(2000000, 42);
        GlobalVariables.SetString(3000000, nullptr, "0123456789abcdefghijklmnopqrstuvwxyzTAIL");
    }
    void TearDown() override {
        SystemDatabase.SetTypeCount(0);
        GlobalVariables.Reset();
        DebugViewsTest::TearDown();
    }
};

TEST_F(VariableViewTest, ListsEachSectionWithCutTextsAndName) {
    script = {Decide()};
    ShowVariableListView();
    EXPECT_TRUE(Drew("ctext 0 10 255 255 111 ■通常変数-----"));
    EXPECT_TRUE(Drew("ctext 0 20 255 255 255 ■V0-00:   42(hp)"));
    // Long texts are cut: the string shows its first 32 characters, and the name its first 36
    // followed by "..".
    EXPECT_TRUE(Drew("ctext 0 30 255 255 255 ■V0-01:    0(a name much longer than thirty-six c..)"));
    EXPECT_TRUE(Drew("ctext 0 40 255 255 111 ■文字列変数---"));
    EXPECT_TRUE(Drew("ctext 0 50 255 255 255 ●S00:0123456789abcdefghijklmnopqrstuv(s)"));
    EXPECT_TRUE(Drew("ctext 0 60 255 255 111 ■ｼｽﾃﾑ変数-----"));
    EXPECT_TRUE(Drew("ctext 0 80 255 255 111 ■ｼｽﾃﾑ文字列(読み取り専用)---"));
    // One page: its bar over all five entries, then the view closes with the font restored.
    EXPECT_TRUE(Drew("box 5 470 635 480 125 125 255"));
    EXPECT_EQ(screen.calls.back(), "fontsize 26");
}

TEST_F(VariableViewTest, AHeldPageEndsTheRunAtItsFrameLimit) {
    FramesRun = 7;
    FrameLimit = 10;
    script.assign(50, AutoInputRequests{});
    ShowVariableListView();
    EXPECT_EQ(FramesRun, 10);
    // Going from frame 7 to the limit of 10 takes three passes, and the third reaches the limit
    // before its wait, so two waits are made.
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(GameRuntime.sceneIndex, -1);
}

// Nobody can answer the view: every entry goes to standard error, pages that
// would wait for the next one included, and the game is not held.
TEST_F(VariableViewTest, AViewNobodyCanAnswerPrintsEveryEntryAndDoesNotHoldTheGame) {
    // With 200 normal variables, every entry is still printed down to V0-199, even the entries the
    // screen would put on later pages.
    SystemDatabase.SetDataCount(14, 200); // three pages on the screen
    screen.canAnswerBox = false;
    FramesRun = 7;
    FrameLimit = 10;
    testing::internal::CaptureStderr();
    ShowVariableListView();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(FramesRun, 7);
    EXPECT_EQ(GameRuntime.sceneIndex, 1);
    EXPECT_TRUE(screen.calls.empty());
    // The print starts with one line before the first heading, then gives the entries in the order
    // the screen shows them.
    EXPECT_EQ(printed.rfind("Ev-1 CommonEv-1 0行\n■通常変数-----\n■V0-00:   42(hp)\n"
                            "■V0-01:    0(a name much longer than thirty-six c..)\n■V0-02:    0()\n",
                            0),
              0u)
        << printed;
    EXPECT_NE(printed.find("■V0-199:    0()\n■文字列変数---\n●S00:0123456789abcdefghijklmnopqrstuv(s)\n"
                           "■ｼｽﾃﾑ変数-----\n★Sys00:    0(sys)\n■ｼｽﾃﾑ文字列(読み取り専用)---\n※SysS00:(ro)\n"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(printed.ends_with("※SysS00:(ro)\n")) << printed;
}

TEST_F(VariableViewTest, FullColumnsMoveOnAndAFullPageWaits) {
    SystemDatabase.SetDataCount(14, 200);
    GlobalVariables.Reset();
    script = {Decide(), Decide(), Decide()};
    ShowVariableListView();
    int presents = 0;
    for (const std::string &call : screen.calls) {
        presents += call == "present" ? 1 : 0;
    }
    // 640 pixels hold two columns of 45 lines: 204 entries need three pages.
    EXPECT_EQ(presents, 3);
    // A column holds 45 lines: the heading and V0-00 to V0-43 fill the first one, so V0-44 starts
    // the second column at x 320, y 0.
    EXPECT_TRUE(Drew("ctext 320 0 255 255 255 ■V0-44:    0()"));
}

} // namespace
