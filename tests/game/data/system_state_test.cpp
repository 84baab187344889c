/*
 * Exercises SystemState's save block, its tone and screen-effect updates, and its defaults, using
 * the VariableTest fixture's state, services and globals. Save tests write a block into a
 * SaveCursor with WriteSaveBlock and rewind it with WrittenBlock. They read it back with
 * ReadSaveBlock or ReadSystemStateFields and compare bytes or per-field tables. A cursor with
 * measureOnly set runs the same writer, and its final position must match the real block's size.
 * OlderBlock builds blocks of earlier format versions field by field, so the reader can be checked
 * on every version from 90 up. Tests that change FrameFactor or GameLanguage put them back before
 * they end.
 */
#include "game/data/system_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/save_field_tables.h"
#include "variable_fixture.h"

namespace {

using SystemStateBlock = VariableTest;

// The cursor is rewound to 0 after writing so it can go straight to a reader; its buffer still
// holds every written byte.
SaveCursor WrittenBlock(const SystemState &state) {
    SaveCursor cursor;
    state.WriteSaveBlock(cursor);
    cursor.position = 0;
    return cursor;
}

// A record with most fields away from their initial values.
void FillState(SystemState &s) {
    // Values are picked to differ from a fresh SystemState. bgmNumber 29 stays below the numbers
    // that are saved as -3 when the BGM list has 40 entries, so it survives the round trip.
    s.reservedA = 3;
    s.playTime = 3600;
    s.bgmNumber = 29;
    s.bgsNumber = -1;
    s.windowPositionsAndSounds = {1, 2, 3, 4, 17, 18, 19};
    s.currentTone = {-100, 50, 0};
    s.toneRemaining = 4;
    s.toneTotal = 9;
    s.flashColour = {255, 0, 0};
    s.panorama = {2, 3, 4};
    s.heroShadow = -5;
    s.keyRepeat = {20, 6};
    s.cameraLocked = 1;
    s.textShadow = 1;
    s.transitionGraphic = 7;
    s.partyGraphics = {"a.png", "b.png"};
    s.followerShadows = {1, 2, 3, 4, 5, 6};
    s.fiveValues = {1, 2, 3, 4, 5};
    s.keySlots = {1, 2, 3, 4, 5, 6};
    s.followerSpacing = 3;
    s.messagePrefix = "前";
    s.messageSuffix = "後";
    s.elapsedFrames = 12345;
    s.volumeCorrections = {50, 60, 70};
    s.bgmFileName = "BGM/曲.ogg";
    s.bgmSettings = {80, 90, 100};
    s.fogFileName = "fog.png";
    s.mouseCursorShown = 0;
    s.threeTexts = {"one", "two", "three"};
    s.characterOffsetY = 8;
    s.fontThickness = 9;
    s.cameraOffset = {-3, 4};
    s.directionInput = {0, 1};
    s.screenEffectOn = 0;
    s.effectSlots[1].finalBlur = 12;
    s.effectSlots[1].blurTotal = 30;
    s.mapMask = 1;
    s.savedLanguage = -1;
    s.reservedText = "r";
    s.gameFontNames = {"f1", "f2", "f3", "f4", "f5", "f6"};
    s.inputKeys[200] = 0;
    s.padButtonLayout = 0;
}

TEST_F(SystemStateBlock, RoundTripsAndMeasuresTheSameLength) {
    // With 40 entries, FillState's BGM number 29 is stored as is; 30 and above would come back as
    // -3.
    SystemDatabase.SetDataCount(1, 40); // the BGM list
    FillState(state);
    SaveCursor cursor = WrittenBlock(state);
    // The measuring pass must advance the position by exactly as many bytes as the real write
    // stored, or sizes taken from it would disagree with the block.
    SaveCursor measure;
    measure.measureOnly = true;
    state.WriteSaveBlock(measure);
    EXPECT_EQ(measure.position, cursor.buffer.size());

    SystemState copy;
    // The reader must stop exactly at the end of the buffer. Writing the copy again and comparing
    // bytes catches any field read into the wrong member.
    ASSERT_TRUE(copy.ReadSaveBlock(cursor));
    EXPECT_EQ(cursor.position, cursor.buffer.size());
    EXPECT_EQ(WrittenBlock(copy).buffer, cursor.buffer);
    EXPECT_EQ(copy.messagePrefix, "前");
    EXPECT_EQ(copy.keySlots, state.keySlots);
    EXPECT_EQ(copy.followerShadows.size(), 6u);
    EXPECT_EQ(copy.bgmNumber, 29);
}

TEST_F(SystemStateBlock, EveryFieldOfTheBlockSurvivesItsSaveForm) {
    SystemDatabase.SetDataCount(1, 40); // the BGM list
    SystemDatabase.SetDataCount(2, 40); // the BGS list
    // FillAll gives each field in the table a value derived from the running seed. Unchanged lists
    // the fields still equal to a fresh state, so an empty list shows every field was filled.
    const SaveFieldTable<SystemStateFields> table = SystemStateSaveFields();
    int32_t seed = 1000;
    table.FillAll(state, seed);
    const SystemState fresh;
    EXPECT_EQ(table.Unchanged(state, fresh), std::vector<std::string>{});
    SaveCursor cursor = WrittenBlock(state);

    SystemStateFields read;
    // ReadSystemStateFields reads into the plain field struct, and Differences names every field
    // whose read value differs from the written state.
    ASSERT_TRUE(ReadSystemStateFields(cursor, read));
    EXPECT_EQ(cursor.position, cursor.buffer.size());
    EXPECT_EQ(table.Differences(state, read), std::vector<std::string>{});
}

TEST_F(SystemStateBlock, FileNameSlotsOfTheSoundListsAreSavedAsMinusThree) {
    SystemDatabase.SetDataCount(1, 40);
    // Pairs of BGM number and the value expected in the block: with 40 entries, 29 is stored as
    // is, 30 and 39 as -3, and -1 stays -1.
    const std::pair<int32_t, int32_t> cases[] = {{29, 29}, {30, -3}, {39, -3}, {-1, -1}};
    for (const auto &[number, saved] : cases) {
        state.bgmNumber = number;
        SaveCursor cursor = WrittenBlock(state);
        // Offset 10 skips two bytes and two 32-bit values, the same lead-in OlderBlock writes
        // before its BGM number.
        cursor.position = 10;
        EXPECT_EQ(cursor.ReadInt32(), saved) << number;
    }
    // Without a BGS list (fewer than three types) the BGS is saved as -3.
    SystemDatabase.SetTypeCount(2);
    state.bgsNumber = 5;
    SaveCursor cursor = WrittenBlock(state);
    // The BGS number follows the BGM number, four bytes later.
    cursor.position = 14;
    EXPECT_EQ(cursor.ReadInt32(), -3);
}

TEST_F(SystemStateBlock, LongText16FieldsAreCutOnACharacterBoundary) {
    // 32765 single bytes plus two three-byte characters: the first character would end at byte
    // 32768. The expected text shows the cut falls before it, dropping both characters whole
    // rather than splitting one.
    std::string prefix(32765, 'a');
    prefix += "日本"; // three-byte characters across the limit
    state.messagePrefix = prefix;
    SaveCursor cursor = WrittenBlock(state);
    SystemState copy;
    ASSERT_TRUE(copy.ReadSaveBlock(cursor));
    EXPECT_EQ(copy.messagePrefix, std::string(32765, 'a'));
}

TEST_F(SystemStateBlock, EveryTruncationIsRefusedAndChangesNothing) {
    FillState(state);
    // Every prefix shorter than the whole block must fail.
    const SaveCursor whole = WrittenBlock(state);
    SystemState target;
    target.playTime = 77;
    // These are the target's own bytes before any read. A failed read must leave them the same, so
    // a reader that assigns members as it goes would be caught.
    const std::vector<uint8_t> before = WrittenBlock(target).buffer;
    for (size_t length = 0; length < whole.buffer.size(); ++length) {
        SaveCursor cut;
        // Lengths run from 0 to one byte short of the block, so every field boundary and every cut
        // inside a field is tried.
        cut.buffer.assign(whole.buffer.begin(), whole.buffer.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(target.ReadSaveBlock(cut)) << length;
        EXPECT_TRUE(cut.overflow) << length;
        ASSERT_EQ(WrittenBlock(target).buffer, before) << length;
    }
    EXPECT_TRUE(services.calls.empty()); // not even the pointer was touched
}

// The block as an older format version stores it.
SaveCursor OlderBlock(int32_t v) {
    // The cursor's version decides which groups are written. Each version check adds the fields
    // that first appear at that version, in the order the reader takes them.
    SaveCursor c;
    c.version = v;
    c.WriteByte(1);
    c.WriteByte(2);
    c.WriteInt32(500); // play time
    c.WriteInt32(0);
    c.WriteInt32(-1);
    c.WriteInt32(-1);
    c.WriteFloat(0.5f); // never read back
    c.WriteInt32(2);
    for (int i = 0; i < 9; ++i) {
        c.WriteInt32(i);
    }
    for (int i = 0; i < 16; ++i) { // three tones, tone counters, flash
        c.WriteInt16(static_cast<int16_t>(i));
    }
    c.WriteInt32(22); // base font size
    for (int i = 0; i < 8; ++i) {
        c.WriteInt32(i);
    }
    c.WriteByte(1);
    c.WriteInt16(3);
    c.WriteInt32(16);
    c.WriteInt32(5);
    for (int i = 0; i < 4; ++i) {
        c.WriteInt16(10);
    }
    for (int i = 0; i < 3; ++i) {
        c.WriteInt32(100);
    }
    c.WriteByte(1);
    // Versions up to 96 carry one extra value that the reader must skip.
    if (v <= 96) {
        c.WriteInt32(-99); // skipped
    }
    c.WriteInt32(1); // camera locked
    if (v >= 98) {
        c.WriteInt32(1);
        c.WriteInt32(1);
    }
    if (v >= 100) {
        c.WriteInt32(5);
        c.WriteInt32(30);
        c.WriteByte(1);
        c.WriteInt32(1);
        c.WriteText32("party.png");
        c.WriteInt32(2);
        c.WriteInt32(7);
        c.WriteInt32(8);
        for (int i = 0; i < 5; ++i) {
            c.WriteInt32(1);
        }
    }
    if (v >= 101) {
        for (int i = 0; i < 6; ++i) {
            c.WriteInt32(i + 1);
        }
    }
    if (v >= 102) {
        c.WriteInt16(4);
    }
    if (v >= 103) {
        c.WriteText16("pre");
        c.WriteText16("post");
    }
    if (v >= 104) {
        c.WriteInt32(99);
    }
    if (v >= 106) {
        c.WriteInt32(10);
        c.WriteInt32(20);
        c.WriteInt32(30);
    }
    if (v >= 108) {
        c.WriteText16("bgm");
        for (int i = 0; i < 3; ++i) {
            c.WriteInt32(1);
        }
        c.WriteText16("bgs");
        for (int i = 0; i < 3; ++i) {
            c.WriteInt32(1);
        }
    }
    if (v >= 109) {
        c.WriteText16("pan");
        c.WriteText16("fog");
        c.WriteByte(0);
    }
    if (v >= 110) {
        c.WriteByte(0);
    }
    if (v >= 119) {
        c.WriteText16("t1");
        c.WriteText16("t3");
        c.WriteText16("t2");
    }
    // Thirteen 32-bit fields, each written with the version that introduced it as its value, so
    // the number read shows which field landed where. Versions 129 and 132 each introduce more
    // than one field.
    const int32_t since[] = {121, 122, 124, 126, 128, 129, 129, 130, 131, 132, 132, 132, 132};
    for (const int32_t s : since) {
        if (v >= s) {
            c.WriteInt32(s);
        }
    }
    if (v >= 134) {
        c.WriteByte(0);
    }
    if (v >= 136) {
        c.WriteByte(0);
    }
    if (v >= 137) {
        for (int i = 0; i < 4 + 24; ++i) {
            c.WriteInt32(0);
        }
    }
    if (v >= 138) {
        c.WriteInt32(1);
        c.WriteInt32(3);
        c.WriteInt32(4);
        c.WriteInt32(5); // saved language
        c.WriteText32("reserved");
        c.WriteInt32(1);
        c.WriteText32("font");
    }
    if (v >= 141) {
        for (int i = 0; i < 272; ++i) {
            c.WriteByte(0);
        }
    }
    if (v >= 142) {
        c.WriteInt32(0);
    }
    c.position = 0;
    return c;
}

TEST_F(SystemStateBlock, ReadsEveryOlderFormat) {
    const int32_t savedLanguage = GameLanguage;
    // Every version from 90 to the current one is built and read. A reader that sizes any field
    // wrongly would leave bytes over or run short.
    for (int32_t v = 90; v <= kSaveFormatVersion; ++v) {
        SaveCursor cursor = OlderBlock(v);
        SystemState read;
        read.frameSkipLevel = 1;
        ASSERT_TRUE(read.ReadSaveBlock(cursor)) << v;
        EXPECT_EQ(cursor.position, cursor.buffer.size()) << v;
        EXPECT_EQ(read.playTime, 500) << v;
        EXPECT_EQ(read.frameSkipLevel, 1) << v; // never taken from a save
        EXPECT_EQ(read.cameraLocked, 1) << v;
        EXPECT_EQ(read.keySlots[1], v >= 101 ? 3 : 145) << v; // slots stored in the order 1, 4, 2, 5, 3, 6
        EXPECT_EQ(read.volumeCorrections[0], v >= 106 ? 10 : 100) << v;
        EXPECT_EQ(read.elapsedFrames, v >= 104 ? 99 : 0) << v;
        EXPECT_EQ(read.threeTexts[1], v >= 119 ? "t2" : "") << v;
        EXPECT_EQ(read.characterOffsetY, v >= 121 ? 121 : 0) << v;
        EXPECT_EQ(read.cameraOffset[1], v >= 132 ? 132 : 0) << v;
        EXPECT_EQ(read.fontThickness, v >= 129 ? 129 : 5) << v;
        EXPECT_EQ(read.gameFontNames[0], v >= 138 ? "font" : "") << v;
        EXPECT_EQ(read.gameFontNames.size(), 5u) << v; // lists never shrink
        EXPECT_EQ(read.partyGraphics.size(), v >= 100 ? 1u : 0u) << v;
        EXPECT_EQ(GameLanguage, v >= 138 ? kGameLanguageEnglish : kGameLanguageJapanese) << v;
        // Reset each round so a version that switches to English cannot make the next version
        // pass.
        GameLanguage = kGameLanguageJapanese;
    }
    GameLanguage = savedLanguage;
}

TEST_F(SystemStateBlock, ToneChangesStepByTheFrameFactor) {
    const int32_t savedFactor = FrameFactor;
    // With a factor of 1 each update takes one frame off the counter.
    FrameFactor = 1;
    state.currentTone = {40, 0, 0};
    // A zero-frame change still gets a total of 1. The first update shows the start tone with
    // remaining at 0, and the second reaches the target with remaining at -1.
    state.StartToneChange(0, 0, 0, 0);
    EXPECT_EQ(state.toneTotal, 1);
    state.UpdateScreenTone();
    EXPECT_EQ(state.currentTone[0], 40); // the start tone first
    EXPECT_EQ(state.toneRemaining, 0);
    state.UpdateScreenTone();
    EXPECT_EQ(state.currentTone[0], 0);
    EXPECT_EQ(state.toneRemaining, -1);

    FrameFactor = 2;
    // With a factor of 2 the four-frame change starts at 5 and steps 5, 3, 1. It then stops at 0
    // rather than jumping below it, before going to -1.
    state.StartToneChange(100, 0, 0, 4);
    std::vector<int16_t> remaining;
    for (int i = 0; i < 5; ++i) {
        remaining.push_back(state.toneRemaining);
        state.UpdateScreenTone();
    }
    EXPECT_EQ(remaining, (std::vector<int16_t>{5, 3, 1, 0, -1}));
    EXPECT_EQ(state.currentTone[0], 100);

    // A negative frame count and a total of 0 from a save divide safely.
    state.StartToneChange(10, 10, 10, -1);
    EXPECT_EQ(state.toneTotal, 1);
    // Forces a total of 0, as a save could hold. With remaining 3, target 10 and the tone at 100,
    // the expected 10 + 3 × 90 shows the division is taken by 1 instead of 0.
    state.toneRemaining = 3;
    state.toneTotal = 0;
    state.UpdateScreenTone();
    EXPECT_EQ(state.currentTone[0], 10 + 3 * (100 - 10)); // divided by 1
    FrameFactor = savedFactor;
}

TEST_F(SystemStateBlock, MultiplyPassGivesTheBrightColour) {
    int32_t out[3] = {-1, -1, -1};
    state.currentTone = {-100, 50, 0};
    // The worked values fit 255 plus each negative channel: -100 gives 155, while 50 and 0 give
    // 255.
    state.ApplyScreenTone(false, false, out);
    EXPECT_EQ(out[0], 155);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 255);
    int32_t untouched[3] = {-1, -1, -1};
    // A tone with no negative channel leaves the output array as it was.
    state.currentTone = {10, 10, 10};
    state.ApplyScreenTone(false, false, untouched);
    EXPECT_EQ(untouched[0], -1);
}

TEST_F(SystemStateBlock, ScreenEffectBlurFollowsItsChange) {
    // The effect draws on graph 5, with slot 0 blurring from 20 down to 0 over 10 frames and no
    // colour change pending.
    state.screenEffectOn = 1;
    state.effectGraph = 5;
    ScreenEffectSlot &slot = state.effectSlots[0];
    slot.startBlur = 20;
    slot.finalBlur = 0;
    slot.blurTotal = 10;
    slot.hsbRemaining = slot.hsbTotal = 0;
    // With remaining equal to the total nothing is drawn. The 7 and 4 cases fit 100 × 20 ×
    // remaining ÷ 10, giving 1400 and 800.
    const std::pair<int32_t, const char *> cases[] = {
        {10, nullptr},           {9, "FilterBlur 5 16 1600"}, {7, "FilterBlur 5 16 1400"}, {4, "FilterBlur 5 8 800"},
        {0, "FilterBlur 5 8 0"},
    };
    for (const auto &[remaining, expected] : cases) {
        services.calls.clear();
        slot.blurRemaining = remaining;
        state.DrawScreenEffect(1);
        if (expected == nullptr) {
            EXPECT_TRUE(services.calls.empty()) << remaining;
        } else {
            EXPECT_EQ(services.calls, std::vector<std::string>{expected}) << remaining;
        }
    }
    // The effect counters count down by one per frame whatever the frame factor.
    slot.blurRemaining = 3;
    // An hsb counter already at 0 stays at 0 rather than going negative.
    slot.hsbRemaining = 0;
    state.UpdateScreenTone();
    EXPECT_EQ(slot.blurRemaining, 2);
    EXPECT_EQ(slot.hsbRemaining, 0);
}

TEST_F(SystemStateBlock, DefaultsFollowTheScreenAndDataVersion) {
    // 640 × 480 at pixel scale 2 is a 320-pixel-wide game; the expected pauseCursor[0] of 160 is
    // half of that width.
    ScreenWidth = 640;
    ScreenHeight = 480;
    PixelScale = 2; // a 320 x 240 game
    TileSize = 16;
    GameInfo.numbers[kNumberDataVersion] = 230;
    state.SetDefaults();
    EXPECT_EQ(state.baseFontSize, 12);
    EXPECT_EQ(state.rubyFontSize, 5);
    EXPECT_EQ(state.pauseCursor[0], 160);
    EXPECT_EQ(state.pauseCursor[1], 68);
    EXPECT_EQ(state.inputBoxPosition[1], 200);
    EXPECT_EQ(state.choiceMargins[0], 7);
    // One data version lower, the choice margins fall back to -999.
    GameInfo.numbers[kNumberDataVersion] = 229;
    state.SetDefaults();
    EXPECT_EQ(state.choiceMargins[0], -999);
}

} // namespace
