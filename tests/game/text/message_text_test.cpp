/*
 * Tests the parts of Game_MessageText that need no screen: reveal progress in Advance, the reset
 * done by Restart, per-line metrics in RecordLine, colour lookup, and the font size and system
 * value helpers. Progress counts reveal units scaled by FrameFactor. keyWait and waitFrames stop
 * it from growing, and Restart clears it or jumps it to the end when wholeText is set. SetUp fixes
 * FrameFactor, PixelScale and the data version, and TearDown restores them, because the results
 * depend on those globals.
 */
#include "game/text/message_text.h"

#include <gtest/gtest.h>

#include "game/data/game_basic_info.h"
#include "game/shell/runtime_values.h"
#include "rezov/image/base_image.h"
#include "support/fake_text_values.h"

namespace {

class MessageTextTest : public testing::Test {
protected:
    void SetUp() override {
        savedFactor_ = FrameFactor;
        savedScale_ = PixelScale;
        savedVersion_ = GameInfo.numbers;
        FrameFactor = 1;
        PixelScale = 1;
        SetDataVersion(330);
        values_.numbers[9000023] = 10;
    }
    void TearDown() override {
        FrameFactor = savedFactor_;
        PixelScale = savedScale_;
        GameInfo.numbers = savedVersion_;
    }
    static void SetDataVersion(int16_t version) {
        // numbers may be too short to hold the version slot, so it is grown first.
        if (GameInfo.numbers.size() <= kNumberDataVersion) {
            GameInfo.numbers.resize(kNumberDataVersion + 1, 0);
        }
        GameInfo.numbers[kNumberDataVersion] = version;
    }

    FakeTextValues values_;

private:
    int32_t savedFactor_ = 1;
    int32_t savedScale_ = 1;
    std::vector<int16_t> savedVersion_;
};

TEST_F(MessageTextTest, AdvanceRevealsSpeedOverThirtyUnitsPerFrameUnlessWaiting) {
    Game_MessageText text;
    text.sourceText = "漢字漢字漢字";
    text.Restart();
    text.Advance();
    // Each Advance adds speed / 30 units times FrameFactor: 240 / 30 = 8 here, then 8 x 2 = 16
    // more, giving 24. The previous value is kept in previousProgress.
    EXPECT_DOUBLE_EQ(text.progress, 8.0); // four full-width characters at 240
    EXPECT_DOUBLE_EQ(text.previousProgress, 0.0);
    FrameFactor = 2;
    text.Advance();
    EXPECT_DOUBLE_EQ(text.progress, 24.0);
    EXPECT_DOUBLE_EQ(text.previousProgress, 8.0);

    text.keyWait = 1;
    text.Advance();
    EXPECT_DOUBLE_EQ(text.progress, 24.0);
    text.keyWait = 0;
    text.waitFrames = 3;
    text.Advance();
    EXPECT_DOUBLE_EQ(text.progress, 24.0);
    // waitFrames drops by FrameFactor on each Advance, 3 to 1 and then to -1. Progress moves only
    // once the count is below zero, adding 16 to reach 40.
    EXPECT_EQ(text.waitFrames, 1);
    text.Advance();
    EXPECT_EQ(text.waitFrames, -1);
    text.Advance();
    EXPECT_DOUBLE_EQ(text.progress, 40.0);

    text.progress = 49999999.0;
    text.Advance();
    // Progress stops at 50000000, however far a step would take it.
    EXPECT_DOUBLE_EQ(text.progress, 50000000.0);
}

TEST_F(MessageTextTest, RestartResetsTheRevealAndCapsTheSpeedAtTheFirstSpeedCode) {
    Game_MessageText text;
    text.sourceText = "123456789" + std::string("\x01\x06\x0C\x0E\x0E\x0F\x01", 7) + "x";
    text.speed = 1000.0;
    text.progress = 5.0;
    text.previousProgress = 4.0;
    text.keyWait = 1;
    text.closeAtEnd = 1;
    text.skippedBytes = 7;
    text.lineWidths = {1, 2};
    text.lineWidthsRaw = {3, 4};
    text.maxWidth = 9;
    values_.numbers[9000023] = 12;
    text.Restart();
    EXPECT_EQ(text.layoutText, text.sourceText);
    EXPECT_EQ(text.lastSourceText, text.sourceText);
    // The speed of 1000 is capped to 300 by the codes in the source, and the other reveal state is
    // cleared.
    EXPECT_DOUBLE_EQ(text.speed, 300.0);
    EXPECT_DOUBLE_EQ(text.progress, 0.0);
    EXPECT_DOUBLE_EQ(text.previousProgress, 0.0);
    EXPECT_EQ(text.keyWait, 0);
    EXPECT_EQ(text.closeAtEnd, 0);
    EXPECT_EQ(text.skippedBytes, 0);
    EXPECT_TRUE(text.lineWidths.empty());
    EXPECT_EQ(text.lineWidthsRaw, (std::vector<int32_t>{3, 4})); // kept
    EXPECT_EQ(text.maxWidth, 0);
    // rubySize is reread from system variable 9000023, which was set to 12 just before.
    EXPECT_EQ(text.rubySize, 12);

    // A slower speed stays; the cap never goes below 1.
    text.speed = 100.0;
    text.Restart();
    EXPECT_DOUBLE_EQ(text.speed, 100.0);
    text.sourceText = std::string("\x01\x06\x0C\x0E\x0E\x0F\x01", 7);
    FrameFactor = 60;
    text.Restart();
    // The cap is divided by FrameFactor but never falls below 1.
    EXPECT_DOUBLE_EQ(text.speed, 1.0);

    text.wholeText = 1;
    text.previousProgress = 3.0;
    text.Restart();
    // With wholeText set, Restart jumps progress to 1000000 and leaves previousProgress alone.
    EXPECT_DOUBLE_EQ(text.progress, 1000000.0);
    EXPECT_DOUBLE_EQ(text.previousProgress, 3.0);
}

TEST_F(MessageTextTest, RecordLineKeepsTheWidestPenPositionOfEachLine) {
    Game_MessageText text;
    text.doubledPixelScale = 4; // pixel scale 2
    text.penX = 50;
    text.penY = 0;
    text.RecordLine(24);
    text.penX = 30; // narrower: the width stays
    text.RecordLine(28);
    text.lineIndex = 2;
    text.penX = 101;
    text.penY = 60;
    text.RecordLine(12);
    EXPECT_EQ(text.lineWidths, (std::vector<int32_t>{25, 0, 50}));
    EXPECT_EQ(text.lineWidthsRaw, (std::vector<int32_t>{50, 0, 101}));
    EXPECT_EQ(text.lineTops, (std::vector<int32_t>{0, 0, 30}));
    EXPECT_EQ(text.lineHeights, (std::vector<int32_t>{28, 0, 12}));
    EXPECT_EQ(text.maxWidth, 50);
    EXPECT_EQ(text.maxWidthRaw, 101);
}

TEST_F(MessageTextTest, ColoursOutsideTheTableAreBlack) {
    Game_MessageText text;
    text.colorTable = {0x112233u, 0x445566u};
    EXPECT_EQ(text.GetColor(1), 0x445566u);
    // Both negative indices and indices past the table end give black.
    EXPECT_EQ(text.GetColor(-1), GetScreenColor(0, 0, 0));
    EXPECT_EQ(text.GetColor(2), GetScreenColor(0, 0, 0));
}

TEST_F(MessageTextTest, NormalizeFontSizeByPixelScaleAndDataVersion) {
    const struct {
        int32_t scale;
        int16_t version;
        int32_t size;
        int32_t normal;
    } cases[] = {
        {1, 330, 24, 24}, {2, 330, 100, 64}, {2, 330, 5, 6},     {1, 219, 5, 7},   {1, 330, 3, 4},
        {1, 330, 22, 21}, {1, 330, 11, 9},   {1, 330, 200, 128}, {2, 330, 13, 12}, {2, 330, 1, 2},
        {2, 219, 90, 64}, {1, 219, 8, 7},    {3, 330, 100, 42},
    };
    for (const auto &c : cases) {
        PixelScale = c.scale;
        SetDataVersion(c.version);
        EXPECT_EQ(NormalizeFontSize(c.size), c.normal) << c.scale << " " << c.version << " " << c.size;
    }
}

TEST_F(MessageTextTest, ThicknessAndRubySizeComeFromSystemVariables) {
    values_.numbers[9000125] = 7;
    values_.numbers[9000023] = 5;
    EXPECT_EQ(GetTextThickness(), 7);
    EXPECT_EQ(Game_MessageText().rubySize, 5);
}

} // namespace
