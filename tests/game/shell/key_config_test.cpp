/*
 * Checks the key configuration held in an InputSettings record. Slots 0 to 2 of keySlots hold
 * keyboard codes, which are 100 plus a scan code. Slots 3 to 5 hold pad masks, where code 301 is
 * bit 4 and each later code takes the next bit, up to 320 at bit 23. SetKeyConfig and GetKeyConfig
 * address a slot by its index within its kind, the name functions turn scans and slots into text
 * according to GameLanguage, and the two input-code functions poll GameInput. The fixture points
 * the settings source at its own record, so calls without a record argument act on settings_.
 */
#include "game/shell/key_config.h"

#include <gtest/gtest.h>

#include <limits>

#include "game/catalogue/game_language.h"
#include "game/shell/game_input.h"
#include "game/shell/runtime_values.h"
#include "support/error_box_recorder.h"

namespace {

class KeyConfigTest : public testing::Test {
protected:
    void SetUp() override {
        savedLanguage_ = GameLanguage.load();
        SetInputSettingsSource(&settings_);
        GameInput = Game_Input();
    }
    void TearDown() override {
        SetInputSettingsSource(nullptr);
        GameLanguage = savedLanguage_;
        TestPlay = 0;
        GameInput = Game_Input();
    }

    InputSettings settings_;
    ErrorBoxRecorder boxes_;
    int32_t savedLanguage_ = 0;
};

TEST_F(KeyConfigTest, AssigningACodeThatAnotherSlotHoldsSwapsTheTwo) {
    settings_.keySlots = {130, 145, 146, 0x10, 0x20, 0x40};
    // 145 already sits in slot 1, so the two slots trade codes instead of both holding 145; 355 is
    // held by no slot, so it simply replaces 146 below.
    SetKeyConfig(145, 0, true);
    EXPECT_EQ(settings_.keySlots, (std::array<int32_t, 6>{145, 130, 146, 0x10, 0x20, 0x40}));
    SetKeyConfig(355, 2, true);
    EXPECT_EQ(settings_.keySlots, (std::array<int32_t, 6>{145, 130, 355, 0x10, 0x20, 0x40}));

    SetKeyConfig(303, 0, false); // sub's button: sub gets decide's old button
    EXPECT_EQ(settings_.keySlots, (std::array<int32_t, 6>{145, 130, 355, 0x40, 0x20, 0x10}));
    // Pad index 1 is keySlots[4], so code 320 is stored as its mask 0x800000 and read back as 320.
    SetKeyConfig(320, 1, false);
    EXPECT_EQ(settings_.keySlots[4], 0x800000);
    EXPECT_EQ(GetKeyConfig(1, false), 320);
    EXPECT_EQ(GetKeyConfig(0, false), 303);
    EXPECT_EQ(GetKeyConfig(2, true), 355);

    // Another record than the running game's.
    InputSettings other;
    SetKeyConfig(101, 1, true, &other);
    EXPECT_EQ(other.keySlots[1], 101);
    EXPECT_EQ(settings_.keySlots[1], 130);
    EXPECT_EQ(GetKeyConfig(1, true, &other), 101);
}

// Each bad code leaves every slot at its default. The error box, with only its first line filled,
// is raised only while TestPlay is nonzero.
TEST_F(KeyConfigTest, OutOfRangeCodesChangeNothingAndShowTheErrorOnlyInTestPlay) {
    const struct {
        int code;
        bool keyboard;
        const char *message;
    } cases[] = {
        {0, true, "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"},
        {99, true, "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"},
        {356, true, "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"},
        {300, false, "ERROR:キー設定(パッド)で範囲外(301～320外)の値を与えました"},
        {321, false, "ERROR:キー設定(パッド)で範囲外(301～320外)の値を与えました"},
    };
    GameLanguage = kGameLanguageJapanese;
    for (int testPlay : {0, 1}) {
        TestPlay = testPlay;
        for (const auto &c : cases) {
            boxes_.Clear();
            SetKeyConfig(c.code, 1, c.keyboard);
            EXPECT_EQ(settings_.keySlots, (std::array<int32_t, 6>{144, 145, 146, 0x10, 0x20, 0x40})) << c.code;
            if (testPlay == 0) {
                EXPECT_TRUE(boxes_.ErrorBoxes().empty()) << c.code;
                continue;
            }
            ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u) << c.code;
            EXPECT_EQ(boxes_.ErrorBoxes()[0].line1, c.message);
            EXPECT_EQ(boxes_.ErrorBoxes()[0].line2, "");
            EXPECT_EQ(boxes_.ErrorBoxes()[0].line3, "");
        }
    }
}

// A pad mask reads as a code only when exactly one bit from 4 to 23 is set. 0x4000 is bit 14,
// which gives 311, while 0x30 has two bits, 0x8 lies below bit 4 and 0x1000000 lies above bit 23,
// so all three give 0.
TEST_F(KeyConfigTest, PadSlotsReadAsButtonCodesOnlyForSingleButtonMasks) {
    const struct {
        int32_t mask;
        int code;
    } cases[] = {{0x10, 301}, {0x4000, 311}, {0x800000, 320}, {0x30, 0}, {0x8, 0}, {0x1000000, 0}, {0, 0}};
    for (const auto &c : cases) {
        settings_.keySlots[5] = c.mask;
        EXPECT_EQ(GetKeyConfig(2, false), c.code) << c.mask;
    }
    EXPECT_EQ(GetKeyConfig(3, true), 0);
    EXPECT_EQ(GetKeyConfig(-1, false), 0);
}

TEST_F(KeyConfigTest, KeyNamesComeFromTheTableAndTheCatalogue) {
    GameLanguage = kGameLanguageJapanese;
    const struct {
        int scan;
        const char *name;
    } cases[] = {{1, "ESC"},     {2, "1"},    {11, "0"},    {13, "???"},        {16, "Q"},
                 {29, "左Ctrl"}, {43, "\\"},  {125, "\\"},  {57, "SPACE"},      {68, "F10"},
                 {83, "Num ."},  {87, "F11"}, {146, ":"},   {156, "Num Enter"}, {200, "↑"},
                 {211, "DEL"},   {0, "???"},  {212, "???"}, {-5, "???"},        {255, "???"}};
    for (const auto &c : cases) {
        EXPECT_EQ(GetKeyName(c.scan), c.name) << c.scan;
    }
    GameLanguage = kGameLanguageEnglish;
    EXPECT_EQ(GetKeyName(29), "Left Ctrl");
    EXPECT_EQ(GetKeyName(16), "Q");
}

TEST_F(KeyConfigTest, SlotNamesAreKeyNamesOrButtonNames) {
    settings_.keySlots = {144, 128, std::numeric_limits<int32_t>::min(), 0x10, 0x800000, 0x30};
    GameLanguage = kGameLanguageJapanese;
    EXPECT_EQ(GetKeyConfigName(0, true), "Z");
    EXPECT_EQ(GetKeyConfigName(1, true), "Enter");
    EXPECT_EQ(GetKeyConfigName(2, true), "???");
    EXPECT_EQ(GetKeyConfigName(0, false), "ボタン1");
    EXPECT_EQ(GetKeyConfigName(1, false), "ボタン20");
    EXPECT_EQ(GetKeyConfigName(2, false), "");
    EXPECT_EQ(GetKeyConfigName(3, false), "");
    GameLanguage = kGameLanguageEnglish;
    EXPECT_EQ(GetKeyConfigName(0, false), "Button 1");
    EXPECT_EQ(GetKeyConfigName(1, false), "Button 20");
}

// A code from 100 to 355 asks for that one key, which is found while it is down, even at scan 228.
// Any other code, here -1, 0 or 99, scans upward over scans up to 146 and skips the listed keys,
// so with scans 30 and 146 down, 99 yields 130.
TEST_F(KeyConfigTest, KeyboardInputCodeFindsTheAskedKeyOrTheFirstCountingKey) {
    Game_Input &input = GameInput;
    int last = 0;
    // One asked key: while it is down, whatever the scan would skip.
    input.keyboard[228] = 1;
    input.keyboard[0x1C] = 1;
    EXPECT_EQ(GetKeyboardInputCode(false, true, last, 328), 328);
    EXPECT_EQ(GetKeyboardInputCode(false, false, last, 128), 128);
    EXPECT_EQ(GetKeyboardInputCode(false, false, last, 129), 0);
    // Any key: keys above 146 and the skipped keys are never found.
    for (int skipped : {1, 14, 28, 42, 54, 57, 58, 112, 147, 200, 203, 205, 208}) {
        input.keyboard[skipped] = 1;
    }
    EXPECT_EQ(GetKeyboardInputCode(false, false, last, -1), 0);
    EXPECT_EQ(GetKeyboardInputCode(true, true, last, 0), 0);
    input.keyboard[146] = 1;
    EXPECT_EQ(GetKeyboardInputCode(false, false, last, -1), 246);
    input.keyboard[30] = 1;
    EXPECT_EQ(GetKeyboardInputCode(false, false, last, 99), 130);
}

// Arguments are (remember, fresh, last, asked). With fresh, a key that is also down in
// previousKeyboard or equal to last is passed over. remember stores the found scan, not the code,
// in last, and a call without remember resets last to 0.
TEST_F(KeyConfigTest, KeyboardInputCodeWithFreshCountsOnlyNewPressesOtherThanTheRemembered) {
    Game_Input &input = GameInput;
    int last = 77;
    // A key held since the previous poll is skipped; the scan goes on to a new press.
    input.previousKeyboard[16] = input.keyboard[16] = 1;
    input.keyboard[17] = 1;
    EXPECT_EQ(GetKeyboardInputCode(true, false, last, -1), 117);
    EXPECT_EQ(last, 17);
    // The remembered key does not count again; without remember the memory is cleared.
    EXPECT_EQ(GetKeyboardInputCode(false, true, last, -1), 0);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(GetKeyboardInputCode(false, true, last, -1), 117);
    EXPECT_EQ(last, 0);
    // Without remember and fresh a held key counts.
    EXPECT_EQ(GetKeyboardInputCode(false, false, last, -1), 116);
}

// Here last holds a button code. 305 stays remembered while held, a call with no button down
// clears it, and 309, once released and pressed again, is then found.
TEST_F(KeyConfigTest, PadInputCodeCountsAButtonAgainOnlyAfterItWasReleased) {
    Game_Input &input = GameInput;
    int last = 0;
    // The wait of a key-input command: primed, then asked every frame.
    input.padBits = PadCodeMask(305) | PadCodeMask(309);
    EXPECT_EQ(GetPadInputCode(true, false, last, -1), 305);
    EXPECT_EQ(last, 305);
    EXPECT_EQ(GetPadInputCode(false, true, last, -1), 0); // held since the start
    EXPECT_EQ(last, 305);
    input.padBits = 0;
    EXPECT_EQ(GetPadInputCode(false, true, last, -1), 0);
    EXPECT_EQ(last, 0);
    input.padBits = PadCodeMask(309);
    EXPECT_EQ(GetPadInputCode(false, true, last, -1), 309);

    // Asked buttons.
    last = 0;
    input.padBits = PadCodeMask(315) | PadCodeMask(316) | PadCodeMask(320);
    EXPECT_EQ(GetPadInputCode(true, true, last, 315), 315);
    EXPECT_EQ(GetPadInputCode(false, true, last, 315), 0);
    EXPECT_EQ(GetPadInputCode(false, false, last, 315), 315);
    // Codes outside 301 to 315 are never found, even when they are down as 316 and 320 are, and
    // each call still resets last from 5 to 0.
    for (int never : {300, 316, 320}) {
        last = 5;
        EXPECT_EQ(GetPadInputCode(true, true, last, never), 0) << never;
        EXPECT_EQ(last, 0) << never;
    }
    // Buttons beyond the fifteenth are never found by the scan.
    EXPECT_EQ(GetPadInputCode(false, false, last, -1), 315);
    input.padBits = PadCodeMask(316) | 0xF;
    EXPECT_EQ(GetPadInputCode(false, false, last, -1), 0);
}

} // namespace
