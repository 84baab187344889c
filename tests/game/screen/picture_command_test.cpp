// The picture command run by an interpreter over the live picture list.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/catalogue/game_language.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/command_dispatch.h"
#include "game/interpreter/commands_pictures.h"
#include "game/interpreter/event_interpreter.h"
#include "game/screen/picture_layer.h"
#include "game/screen/picture_list.h"
#include "game/screen/screen_mask_layer.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/text/layer_graphs.h"
#include "support/error_box_recorder.h"
#include "support/fake_game_services.h"
#include "support/fake_interpreter_services.h"
#include "support/temp_folder.h"
#include "support/text_layer.h"

using namespace picture_layer;

namespace {

// Leads every picture command line. In the next argument, the low bits pick the operation the
// tests use: 0 shows, 1 moves, 2 erases and 3 clears queued delays.
constexpr int32_t kPictureCode = 150;

class PictureCommandTest : public testing::Test {
protected:
    void SetUp() override {
        // A 64 by 48 software screen gives the pictures a place to draw. The game folder points at
        // the temporary folder so that pic/a.png resolves, and the picture list is emptied so each
        // test starts with no pictures.
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(64, 48));
        savedFolder = GameFolder;
        savedInfo = GameInfo;
        GameFolder = folder.Path().string() + "/";
        GameLanguage = kGameLanguageJapanese;
        GameInfo.numbers[kNumberDataVersion] = 330;
        SoftModeFlag = 1;
        FrameFactor = 1;
        SceneIndex = 1;
        SystemDatabase.SetTypeCount(24);
        SystemDatabase.SetDataCount(14, 100);
        GlobalVariables.Reset();
        InstallEventInterpreter();
        LivePictures.Clear(true);
        std::filesystem::create_directories(folder / "pic");
        // The 8 by 8 image that every command line names through its string.
        text_layer::WritePng(Path("pic/a.png"), 8, 8, 7);
    }
    void TearDown() override {
        // Tear-down undoes SetUp in reverse: pictures, interpreter, database and variables are
        // cleared, and the saved folder and info are restored for later tests.
        LivePictures.Clear(true);
        GlobalSystemState.mainInterpreter.reset();
        ExecutingInterpreter = nullptr;
        SceneIndex = 0;
        SystemDatabase.SetTypeCount(0);
        GlobalVariables.Reset();
        GameFolder = savedFolder;
        GameInfo = savedInfo;
        text_layer::EndGraphics();
    }
    std::string Path(const std::string &name) const { return (folder / name).string(); }
    // Runs the commands in one frame of an interpreter.
    void Run(std::vector<std::vector<int32_t>> lines, const std::string &name = "pic/a.png") {
        // Every line is given the same image name, and the list ends with the end-of-list command
        // so the interpreter stops there.
        std::vector<EventCommand> list;
        for (auto &arguments : lines) {
            EventCommand command;
            command.arguments = std::move(arguments);
            command.strings = {name};
            list.push_back(std::move(command));
        }
        EventCommand end;
        end.arguments = {kEndOfCommandList};
        list.push_back(end);
        EventInterpreter interpreter;
        interpreter.Start(&list, -1, 0);
        // The step count is zeroed so a count left by an earlier Run does not carry into this one.
        GameRuntime.interpreterStepCount = 0;
        interpreter.Run();
    }
    // Picture numbers in list order; the range tests expect them in ascending order.
    static std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        for (const Game_Picture &p : LivePictures.pictures) {
            ids.push_back(p.id);
        }
        return ids;
    }
    // A show of picture `id`: division 1 x 1 at (x, y), pattern 1, opacity 255, zoom 100.
    static std::vector<int32_t> ShowLine(int32_t flags, int32_t id, int32_t x, int32_t y) {
        return {kPictureCode, flags, id, 0, 1, 1, 1, 255, x, y, 100, 0};
    }

    TempFolder folder;
    FakeGameServices services;
    FakeInterpreterServices world;
    ErrorBoxRecorder boxes;
    std::string savedFolder;
    GameBasicInfo savedInfo;
};

TEST_F(PictureCommandTest, ShortCommandShowsWithNeutralColourAndNoDelay) {
    Run({ShowLine(0, 4, 10, 20)});
    ASSERT_EQ(Ids(), std::vector<int32_t>{4});
    const Game_Picture &p = LivePictures.pictures[0];
    // Without the long colour arguments, the colour stays 0 and no delay is queued, so the show
    // takes effect in this frame.
    EXPECT_EQ(p.x, 10.0);
    EXPECT_EQ(p.y, 20.0);
    EXPECT_EQ(p.colourR, 0);
    EXPECT_TRUE(p.delayQueue.empty());
    EXPECT_EQ(p.graph != 0, true);
}

TEST_F(PictureCommandTest, RangeBitShowsFromTheSmallerToTheLargerNumber) {
    // Bit 24 makes the line cover a range whose other end, 3, is in argument 15, so pictures 3 to
    // 10 are shown. Argument 13 packs three values of 100 into its byte groups.
    std::vector<int32_t> line = ShowLine(1 << 24, 10, 0, 0);
    line.resize(16, 0);
    line[13] = 100 * 0x10000 + 100 * 0x100 + 100;
    line[15] = 3;
    Run({line});
    EXPECT_EQ(Ids(), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(PictureCommandTest, ZoomModesAndVariableColours) {
    // Zoom mode 1, in bits 20 and up, applies the zoom argument 50 to the height only and keeps
    // the width at 100.
    std::vector<int32_t> line = ShowLine(1 << 20, 1, 0, 0);
    line[10] = 50;
    Run({line});
    EXPECT_EQ(LivePictures.pictures[0].zoomX, 100.0);
    EXPECT_EQ(LivePictures.pictures[0].zoomY, 50.0);

    // Mode 4 keeps both zooms. With bit 25 of argument 13 set, arguments 16 to 18 give colours in
    // percent, and the expected values fit (p - 100) * 255 / 100 clamped to ±255. So 120 gives 51,
    // while -5 and 250 hit the clamps.
    line = ShowLine(4 << 20, 1, 0, 0);
    line.resize(19, 0);
    line[13] = 0x2000000;
    line[16] = 250;
    line[17] = -5;
    line[18] = 120;
    Run({line});
    const Game_Picture &p = LivePictures.pictures[0];
    EXPECT_EQ(p.zoomX, 100.0); // mode 4 keeps both
    EXPECT_EQ(p.zoomY, 50.0);
    EXPECT_EQ(p.colourR, 255); // 200 percent
    EXPECT_EQ(p.colourG, -255);
    EXPECT_EQ(p.colourB, 51);
}

TEST_F(PictureCommandTest, RangeMoveEraseAndClearTouchOnlyExistingPictures) {
    Run({ShowLine(0, 5, 0, 0), ShowLine(0, 7, 0, 0)});
    // Moving over the range 1 to 100 creates nothing: only 5 and 7 exist, and both move to x 40
    // over the 10 frames in argument 3.
    std::vector<int32_t> move = {kPictureCode, 1 | 1 << 24 | 15 << 12, 1, 10, 0, 0, 1, 255, 40, 30, 100, 0};
    move.resize(16, 0);
    move[13] = 100 * 0x10000 + 100 * 0x100 + 100;
    move[15] = 100;
    Run({move});
    EXPECT_EQ(Ids(), (std::vector<int32_t>{5, 7}));
    for (const Game_Picture &p : LivePictures.pictures) {
        EXPECT_EQ(p.x, 40.0);
        EXPECT_EQ(p.frames, 10);
    }
    // Erase 1..6 with a delay of 2, then clear the delays of 5..5.
    Run({{kPictureCode, 2 | 1 << 24, 1, 0, 2, 0, 6}});
    // Picture 5 lies in 1..6 and gets one queued erase; picture 7 lies outside and is untouched.
    EXPECT_EQ(LivePictures.pictures[0].delayQueue.size(), 1u);
    EXPECT_TRUE(LivePictures.pictures[1].delayQueue.empty());
    // Clearing the delays of picture 5 alone empties its queue, so the queued erase never runs.
    Run({{kPictureCode, 3, 5}});
    EXPECT_TRUE(LivePictures.pictures[0].delayQueue.empty());
    // Erasing 7 with no delay removes it on the next update, which leaves only 5.
    Run({{kPictureCode, 2, 7, 0}});
    UpdateAllPictures();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{5}));
}

TEST_F(PictureCommandTest, ShowThenUpdatesAndDrawsOnTheScreen) {
    // Show, move and tint through the interpreter; the update runs the frames.
    std::vector<int32_t> show = ShowLine(0, 1, 0, 0);
    show[3] = 0; // at once
    Run({show});
    // Moves picture 1 to (20, 10) over 4 frames. After four updates the 8 by 8 image covers 20..27
    // by 10..17, and the pixel to its left stays black.
    std::vector<int32_t> move = {kPictureCode, 1 | 15 << 12, 1, 4, 0, 0, 1, 255, 20, 10, 100, 0};
    Run({move});
    for (int frame = 0; frame < 4; ++frame) {
        UpdateAllPictures();
    }
    text_layer::FillScreen(0, 0, 0);
    DrawPictureClass(0);
    const int32_t cell = LivePictures.pictures[0].cellGraphs[0];
    EXPECT_EQ(text_layer::ScreenPixel(20, 10), text_layer::GraphPixel(cell, 0, 0));
    EXPECT_EQ(text_layer::ScreenPixel(27, 17), text_layer::GraphPixel(cell, 7, 7));
    EXPECT_EQ(text_layer::ScreenPixel(19, 10), 0u);

    // Tint red to 200 percent at once: the same pixels as the layer's two passes.
    Run({{290, 0 | 1 << 4, 0, 1, 1, 200, 0, 0}});
    UpdateAllPictures();
    text_layer::FillScreen(0, 0, 0);
    DrawPictureClass(0);
    std::vector<uint32_t> tinted;
    for (int x = 18; x < 30; ++x) {
        tinted.push_back(text_layer::ScreenPixel(x, 12));
    }
    text_layer::FillScreen(0, 0, 0);
    SetBlendModeParameter(1, 255);
    SetDrawBright(255, 255, 255);
    DrawStretched(20, 10, 28, 18, cell);
    SetBlendModeParameter(2, 255);
    SetDrawBright(510, 0, 0);
    DrawStretched(20, 10, 28, 18, cell);
    SetBlendModeParameter(0, 255);
    SetDrawBright(255, 255, 255);
    for (int x = 18; x < 30; ++x) {
        EXPECT_EQ(tinted[static_cast<size_t>(x - 18)], text_layer::ScreenPixel(x, 12)) << x;
    }
    // Index 9 is x 29, compared with image pixel (7, 2) (y 12 minus 10). The tint adds red on top,
    // so the screen pixel differs from the plain image.
    EXPECT_NE(tinted[9], text_layer::GraphPixel(cell, 7, 2)); // red added again

    // Erase over 6 frames: gone from the list and the screen afterwards.
    Run({{kPictureCode, 2, 1, 6}});
    // Six updates run the six erase frames, after which the picture leaves the list and draws
    // nothing.
    for (int frame = 0; frame < 6; ++frame) {
        UpdateAllPictures();
    }
    EXPECT_TRUE(LivePictures.pictures.empty());
    text_layer::FillScreen(0, 0, 0);
    DrawPictureClass(0);
    EXPECT_EQ(text_layer::ScreenPixel(20, 10), 0u);
}

} // namespace

namespace {

// The low 4 bits of the next argument pick the target the tests use (0 pictures, 1 a character, 3
// the screen), and bits 4 and up pick the effect number.
constexpr int32_t kEffectCode = 290;

// Records every call of the character effect hook so the tests can check what the command passed.
std::vector<std::pair<int32_t, CharacterEffect>> CharacterEffects;

TEST_F(PictureCommandTest, EffectCommandOnAPictureRange) {
    Run({ShowLine(1 << 24, 8, 0, 0), ShowLine(0, 12, 0, 0), ShowLine(0, 25, 0, 0)});
    // Flash (effect 0) of 10 frames onto 20..10.
    Run({{kEffectCode, 0 | 0 << 4, 10, 20, 10, 200, 0, 0}});
    for (const Game_Picture &p : LivePictures.pictures) {
        EXPECT_EQ(p.flashFrames, p.id >= 10 && p.id <= 20 ? 10 : 0) << p.id;
    }
    // Screen effect 1 sets the mask use over a range, effect 0 clears it everywhere.
    Run({{kEffectCode, 3 | 1 << 4, 0, 8, 12}});
    // The mask range 8..12 marks pictures 8 and 12, while 25 lies outside.
    EXPECT_EQ(LivePictures.pictures[0].useMask, 1);
    EXPECT_EQ(LivePictures.pictures[2].useMask, 0);
    Run({{kEffectCode, 3 | 0 << 4, 0, 0, 0}});
    EXPECT_EQ(LivePictures.pictures[0].useMask, 0);
    EXPECT_EQ(LivePictures.pictures[1].useMask, 0);
}

TEST_F(PictureCommandTest, EffectCommandOnACharacterPacksItsFlash) {
    CharacterEffects.clear();
    PictureEffects.applyCharacterEffect = [](EventInterpreter &, int32_t character, const CharacterEffect &effect) {
        CharacterEffects.emplace_back(character, effect);
    };
    // Character -2 flashes for 20 frames. The colour arguments 150, -200 and 0 arrive packed into
    // one value, the same that CharacterFlashColour returns in the clamp test.
    Run({{kEffectCode, 1 | 0 << 4, 20, -2, 0, 150, -200, 0}});
    // The hook is reset before the assertions, so a failing one does not leave it installed for
    // later tests.
    PictureEffects = PictureEffectHooks{};
    ASSERT_EQ(CharacterEffects.size(), 1u);
    EXPECT_EQ(CharacterEffects[0].first, -2);
    EXPECT_EQ(CharacterEffects[0].second.value, 200 * 65536 + 0 * 256 + 100);
    EXPECT_EQ(CharacterEffects[0].second.frames, 20);
}

TEST_F(PictureCommandTest, CharacterEffectClamps) {
    CharacterEffects.clear();
    PictureEffects.applyCharacterEffect = [](EventInterpreter &, int32_t character, const CharacterEffect &effect) {
        CharacterEffects.emplace_back(character, effect);
    };
    // Effect 15 takes values 9 and -1 to 6 and 0, effect 18 takes 0 and 5 to 1 and 2, and effect
    // 12 with 7 arrives as value 1.
    const std::vector<std::vector<int32_t>> lines = {
        {kEffectCode, 1 | 15 << 4, 0, 3, 0, 9}, {kEffectCode, 1 | 15 << 4, 0, 3, 0, -1},
        {kEffectCode, 1 | 18 << 4, 0, 3, 0, 0}, {kEffectCode, 1 | 18 << 4, 0, 3, 0, 5},
        {kEffectCode, 1 | 9 << 4, 0, 3, 0, 5},  {kEffectCode, 1 | 12 << 4, 0, 3, 0, 7},
        {kEffectCode, 1 | 40 << 4, 0, 3, 0, 7}};
    for (const auto &line : lines) {
        Run({line});
    }
    PictureEffects = PictureEffectHooks{};
    // Direction 5 and effect 40 change nothing.
    ASSERT_EQ(CharacterEffects.size(), 5u);
    EXPECT_EQ(CharacterEffects[0].second.value, 6);
    EXPECT_EQ(CharacterEffects[1].second.value, 0);
    EXPECT_EQ(CharacterEffects[2].second.value, 1);
    EXPECT_EQ(CharacterEffects[3].second.value, 2);
    EXPECT_EQ(CharacterEffects[4].second.effect, 12);
    EXPECT_EQ(CharacterEffects[4].second.value, 1);
    EXPECT_EQ(CharacterFlashColour(150, -200, 0), 200 * 65536 + 0 * 256 + 100);
}

TEST_F(PictureCommandTest, ScreenEffectsFillTheMaskAndSetTheMapMask) {
    // The mask layer is reset so its created flag and operation list start empty.
    ScreenMaskLayer = ScreenMaskLayerData{};
    // Screen effect 4 creates the mask layer and records one fill operation whose third field is
    // 1; effects 9 and 10 then set and clear the map mask.
    Run({{kEffectCode, 3 | 4 << 4, 0, 0, 0}});
    EXPECT_EQ(ScreenMaskLayer.created, 1);
    ASSERT_EQ(ScreenMaskLayer.operations.size(), 1u);
    EXPECT_EQ(ScreenMaskLayer.operations[0][2], 1);
    Run({{kEffectCode, 3 | 9 << 4, 0, 0, 0}});
    EXPECT_EQ(GlobalSystemState.mapMask, 1);
    Run({{kEffectCode, 3 | 10 << 4, 0, 0, 0}});
    EXPECT_EQ(GlobalSystemState.mapMask, 0);
    // Mask use, its images and the layer are released so later tests start without a mask.
    SetScreenMaskEnabled(0);
    ReleaseMaskImages();
    ScreenMaskLayer = ScreenMaskLayerData{};
}

} // namespace
