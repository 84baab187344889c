// The running game's input settings, key configuration, input-control copy and
// random generator, as the variables and the save blocks reach them through
// the default services.
#include <gtest/gtest.h>

#include "game/shell/game_input.h"
#include "game/shell/game_replay.h"
#include "game/shell/key_config.h"
#include "support/neutral_services.h"
#include "variable_fixture.h"

namespace {

// The variable fixture with the default services in place of the fake, over
// the running game's system state.
class InputWiring : public VariableTest {
protected:
    InputWiring() {
        InstallNeutralGameServices();
        savedSlots_ = GlobalSystemState.keySlots;
        savedRepeat_ = GlobalSystemState.keyRepeat;
    }
    ~InputWiring() override {
        GlobalSystemState.keySlots = savedSlots_;
        GlobalSystemState.keyRepeat = savedRepeat_;
        GameInput = Game_Input();
    }

    VariableContext running{&GlobalSystemState};

private:
    std::array<int32_t, 6> savedSlots_{};
    std::array<int32_t, 2> savedRepeat_{};
};

TEST_F(InputWiring, RandomCodesAndTheRandomSeedUseTheGameGenerator) {
    running.SetSystemVariable(110, 1);
    EXPECT_EQ(GameRandom(1, 0), 1u);
    // Codes 8,000,000 + n give the next state modulo n + 1.
    EXPECT_EQ(running.GetNumber(8000000 + 999999), 16807);
    EXPECT_EQ(running.GetNumber(8000000 + 999999), 282475249 % 1000000);
    EXPECT_EQ(running.GetSystemVariable(110), 282475249);
    EXPECT_EQ(running.GetNumber(8000000 + 999999), 1622650073 % 1000000);

    // The variable block carries the state; a full load restores it.
    SaveCursor cursor;
    ASSERT_TRUE(running.WriteSaveBlock(cursor));
    running.SetSystemVariable(110, 5);
    cursor.position = 0;
    VariableContext loaded(&GlobalSystemState);
    ASSERT_TRUE(loaded.ReadSaveBlock(cursor, false));
    EXPECT_EQ(GameRandom(1, 0), 5u);
    cursor.position = 0;
    ASSERT_TRUE(loaded.ReadSaveBlock(cursor, true));
    EXPECT_EQ(GameRandom(1, 0), 1622650073u);
}

TEST_F(InputWiring, KeySlotSystemVariablesAreTheSettingsThePollReads) {
    EXPECT_EQ(&CurrentInputSettings(), static_cast<InputSettings *>(&GlobalSystemState));
    GlobalSystemState.keySlots = {144, 145, 146, 0x10, 0x20, 0x40};

    running.SetSystemVariable(55, 130); // decide key := A
    EXPECT_EQ(GlobalSystemState.keySlots[0], 130);
    EXPECT_EQ(GetKeyConfig(0, true), 130);
    EXPECT_EQ(running.GetSystemVariable(55), 130);
    EXPECT_EQ(running.GetSystemString(4), "A");
    // A slot that already holds the code takes the old value of the target.
    running.SetSystemVariable(56, 130);
    EXPECT_EQ(GlobalSystemState.keySlots, (std::array<int32_t, 6>{145, 130, 146, 0x10, 0x20, 0x40}));
    running.SetSystemVariable(54, 304); // sub button := button 4
    EXPECT_EQ(GlobalSystemState.keySlots[5], 0x80);
    EXPECT_EQ(running.GetSystemVariable(54), 304);
    running.SetSystemVariable(55, 99); // out of range: nothing changes
    EXPECT_EQ(GlobalSystemState.keySlots[0], 145);

    running.SetSystemVariable(15, 30);
    EXPECT_EQ(CurrentInputSettings().keyRepeat[0], 30);

    // The save block writes the same record.
    SaveCursor cursor;
    GlobalSystemState.WriteSaveBlock(cursor);
    cursor.position = 0;
    SystemState loaded;
    ASSERT_TRUE(loaded.ReadSaveBlock(cursor));
    EXPECT_EQ(loaded.keySlots, GlobalSystemState.keySlots);
    EXPECT_EQ(loaded.keyRepeat[0], 30);
}

TEST_F(InputWiring, InputControlCopyKeepsItsSavedOrderAndRoundTrips) {
    Game_Input input;
    for (int kind = 0; kind < kInputKindCount; ++kind) {
        input.kindEnabled[static_cast<size_t>(kind)] = static_cast<uint8_t>(kind + 1); // tell the flags apart
    }
    input.keyEnabled.fill(1);
    input.keyEnabled[44] = 0;

    StoreInputControl(input, state);
    // Each key's general and hero flag in turn: decide, cancel, sub, down, left, right, up.
    const std::array<uint8_t, kInputButtonPermissions> order{1, 8, 2, 9, 3, 10, 5, 12, 6, 13, 7, 14, 4, 11};
    EXPECT_EQ(state.inputButtons, order);
    EXPECT_EQ(state.inputFurther, (std::array<uint8_t, 2>{15, 16}));
    EXPECT_EQ(state.inputKeys[44], 0);
    EXPECT_EQ(state.inputKeys[45], 1);

    SaveCursor cursor;
    state.WriteSaveBlock(cursor);
    cursor.position = 0;
    SystemState loaded;
    ASSERT_TRUE(loaded.ReadSaveBlock(cursor));
    Game_Input restored;
    RestoreInputControl(loaded, restored);
    EXPECT_EQ(restored.kindEnabled, input.kindEnabled);
    EXPECT_EQ(restored.keyEnabled, input.keyEnabled);
}

} // namespace
