/*
 * Runs the sound command (140) and the speech command (141) as a common event against the sound
 * front fixture. It checks the SE queue, loaded handles, the current BGM and error boxes. SetUp
 * writes one short WAV and one OGG file and lists six SE entries and one BGM entry, and each test
 * runs its lists one frame at a time. A kRecord line after a sound command leaves its argument in
 * Trace, showing the list went on past a sound command that played, failed or reset.
 */
#include <gtest/gtest.h>

#include "game/interpreter/command_dispatch.h"
#include "game/interpreter/commands.h"
#include "interpreter_fixture.h"
#include "rezov/sound/sound_control.h"
#include "support/error_box_recorder.h"
#include "support/sound_front_fixture.h"

namespace {

// Operand 1 of the sound command: action, kind, number and number source.
int32_t SoundSettings(int32_t action, int32_t kind, int32_t number, int32_t source = 0) {
    // The action takes bits 0-3, the kind 4-7, the number 8-23 and the source bit 24 up. For
    // example, SoundSettings(2, kSoundSe, 0, 1) is 2 | kSoundSe << 4 | 1 << 24. In these tests,
    // source 1 takes the number from operand 3 and source 2 takes the file name from the strings.
    return action | (kind << 4) | (number << 8) | (source << 24);
}

class SoundCommands : public SoundFrontTest {
protected:
    // The base SetUp runs first and TearDown calls the base last, so these settings sit inside it.
    // The sixth SE entry carries 33 in its fourth field, which the play test finds as the queue
    // item's extra.
    void SetUp() override {
        SoundFrontTest::SetUp();
        SceneIndex = 1;
        savedLanguage_ = GameLanguage;
        GameLanguage = kGameLanguageJapanese;
        InstallEventInterpreter();
        SetCommandHandler(kRecord, RecordCommand, CommandResult::kNext);
        Trace.clear();
        WriteFile("se.wav", ShortEffect());
        WriteFile("bgm.ogg", ShortEffect(44100));
        SetList(kSoundSe, {{"se.wav"}, {"se.wav"}, {"se.wav"}, {"se.wav"}, {"se.wav"}, {"se.wav", 0, 0, 33}});
        SetList(kSoundBgm, {{"bgm.ogg"}});
    }
    void TearDown() override {
        GlobalSystemState.mainInterpreter.reset();
        ExecutingInterpreter = nullptr;
        SceneIndex = 0;
        GameLanguage = savedLanguage_;
        SoundFrontTest::TearDown();
    }

    // Runs the lines as one list of a common event, one frame.
    void RunList(std::vector<EventCommand> lines) {
        // Appends the end line and keeps the list in list_. Each call makes a fresh interpreter as
        // common event 1 and runs one frame with the step count zeroed.
        lines.push_back(Command({kEndOfCommandList}));
        list_ = std::move(lines);
        EventInterpreter interpreter;
        interpreter.Start(&list_, -1, 1);
        GameRuntime.interpreterStepCount = 0;
        interpreter.Run();
    }

    std::vector<EventCommand> list_;
    int32_t savedLanguage_ = 0;
    ErrorBoxRecorder boxes_;
};

TEST_F(SoundCommands, PlaysByNumberFromTheSettingsOrFromOperandThree) {
    // Source 0 plays SE 5, the entry holding 33, and loads it. kRecord running afterwards shows
    // the list went on.
    RunList({Command({140, SoundSettings(0, kSoundSe, 5), 0, 0, 0, 0, 0, 0}), Command({kRecord, 1})});
    ASSERT_EQ(GameSound.seQueue.size(), 1u);
    EXPECT_EQ(GameSound.seQueue[0].extra, 33); // item 3 of SE 5
    EXPECT_GT(Loaded(kSoundSe, 5), 0);
    EXPECT_EQ(Trace, std::vector<int32_t>{1});

    // Source 1 reads 0 from operand 3, so BGM 0 starts and bgmNumber becomes 0.
    RunList({Command({140, SoundSettings(0, kSoundBgm, 0, 1), 0, 0})});
    EXPECT_EQ(GlobalSystemState.bgmNumber, 0);
    EXPECT_GT(GameSound.currentBgm, 0);
    // Source 3 reads as number -1: the BGM stops.
    RunList({Command({140, SoundSettings(0, kSoundBgm, 0, 3), 0})});
    EXPECT_EQ(GlobalSystemState.bgmNumber, -1);
    EXPECT_EQ(GameSound.currentBgm, 0);
}

TEST_F(SoundCommands, SeOptionOperandIsTheTagAndDelayIsOperandTwo) {
    // Operand 2 (12) becomes the delay and operand 7 (4) the tag. The queued handle is not the one
    // recorded as loaded for SE 2.
    RunList({Command({140, SoundSettings(0, kSoundSe, 2), 12, 0, 0, 0, 0, 4})});
    ASSERT_EQ(GameSound.seQueue.size(), 1u);
    EXPECT_EQ(GameSound.seQueue[0].tag, 4);
    EXPECT_EQ(GameSound.seQueue[0].delay, 12);
    EXPECT_NE(GameSound.seQueue[0].handle, Loaded(kSoundSe, 2));
}

TEST_F(SoundCommands, PreloadAndReleaseByNumber) {
    // Action 1 loads SE 3 without playing it.
    RunList({Command({140, SoundSettings(1, kSoundSe, 3), 0})});
    const int32_t handle = Loaded(kSoundSe, 3);
    EXPECT_GT(handle, 0);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
    // Release through operand 3 holding -1 does nothing.
    RunList({Command({140, SoundSettings(2, kSoundSe, 0, 1), 0, -1})});
    EXPECT_EQ(Loaded(kSoundSe, 3), handle);
    // Operand 3 holding 3 releases that load.
    RunList({Command({140, SoundSettings(2, kSoundSe, 0, 1), 0, 3})});
    EXPECT_EQ(Loaded(kSoundSe, 3), 0);
    // Action 3, run after preloading SE 1 in the same list, leaves SE 1 unloaded as well.
    RunList({Command({140, SoundSettings(1, kSoundSe, 1), 0}), Command({140, SoundSettings(3, kSoundSe, 0), 0})});
    EXPECT_EQ(Loaded(kSoundSe, 1), 0);
}

TEST_F(SoundCommands, FileNamePlayWithVolumeZeroPlaysAtOneHundred) {
    // Source 2 plays by the file name in the strings. The name goes into system type 3 at the slot
    // from spareStarts[2], and items 1 and 2 of that slot become 100 where the command gave 0.
    EventCommand command = Command({140, SoundSettings(0, kSoundSe, 0, 2), 0, 0, 0, 0, 0, 0});
    command.strings = {"se.wav"};
    RunList({command});
    ASSERT_EQ(GameSound.seQueue.size(), 1u);
    const int32_t slot = GameRuntime.spareStarts[2];
    EXPECT_EQ(SystemDatabase.GetText(3, slot, 0), "se.wav");
    EXPECT_EQ(SystemDatabase.GetNumber(3, slot, 1), 100);
    EXPECT_EQ(SystemDatabase.GetNumber(3, slot, 2), 100);
    // "INITIALIZE" resets the sound front and ends the command.
    command.strings = {"INITIALIZE"};
    RunList({command, Command({kRecord, 2})});
    EXPECT_TRUE(GameSound.seQueue.empty());
    EXPECT_EQ(GameRuntime.spareCounters[2], 1);
    EXPECT_EQ(Trace, std::vector<int32_t>{2});
}

TEST_F(SoundCommands, MissingFileIsReportedAndTheListGoesOn) {
    SetList(kSoundSe, {{"gone.wav"}});
    // gone.wav was never written, so playing SE 0 shows an error box, but kRecord still runs.
    RunList({Command({140, SoundSettings(0, kSoundSe, 0), 0}), Command({kRecord, 3})});
    EXPECT_EQ(Trace, std::vector<int32_t>{3});
    EXPECT_FALSE(boxes_.ErrorBoxes().empty());
}

TEST_F(SoundCommands, SpeechShowsItsBoxAndTheListGoesOn) {
    // Command 141 is not carried out: it shows one box, and kRecord runs after it.
    RunList({Command({141, 0}), Command({kRecord, 4})});
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1.rfind("【合成音声】＜エラー＞", 0), 0u);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line2, "この処理は実行されません。");
    EXPECT_EQ(Trace, std::vector<int32_t>{4});
}

} // namespace
