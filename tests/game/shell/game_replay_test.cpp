/*
 * Tests the replay record and the game's random generator. A fake millisecond source starting at
 * 777 feeds GameRandom's reseed from the tick count, and the language is fixed to Japanese so
 * error box texts can be compared as strings. An ErrorBoxRecorder collects every box shown.
 * Records are built entry by entry with Record. Next plays one frame through NextFrameInput and
 * packs its eight flags into a byte, flag i as bit i. The tests cover run recording,
 * frame-by-frame playback, seed checks, reading a saved block and the switch between recording and
 * playback at a restart.
 */
#include "game/shell/game_replay.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "game/catalogue/game_language.h"
#include "game/shell/error_box.h"
#include "game/shell/runtime_values.h"
#include "rezov/base/clock.h"
#include "support/error_box_recorder.h"
#include "support/replay_block_writer.h"

namespace {

// Tests set this value to choose what the reseed reads. It starts at 777 and is never reset
// between tests.
int64_t tickNow = 777;
int64_t FakeTicks() {
    return tickNow;
}

class ReplayTest : public testing::Test {
protected:
    void SetUp() override {
        SetMillisecondTimerSource(FakeTicks);
        // GameLanguage is global, so its value is restored in TearDown.
        savedLanguage_ = GameLanguage.load();
        GameLanguage = kGameLanguageJapanese;
        ReplayPlayback = 0;
        ReplayEnded = 0;
    }
    void TearDown() override {
        SetMillisecondTimerSource(nullptr);
        GameLanguage = savedLanguage_;
        ReplayPlayback = 0;
        ReplayEnded = 0;
        SceneIndex = 0;
        // SceneIndex and GameReplay are set by the restart and playback tests and must not reach
        // the next test.
        GameReplay = Game_Replay();
    }

    // A record holding exactly these entries.
    static Game_Replay Record(const std::vector<std::pair<uint8_t, int32_t>> &entries) {
        Game_Replay replay;
        // A default Game_Replay already holds a seed entry, so both lists are cleared to hold only
        // the given entries.
        replay.kinds.clear();
        replay.values.clear();
        for (const auto &[kind, value] : entries) {
            replay.kinds.push_back(kind);
            replay.values.push_back(value);
        }
        return replay;
    }

    // The input byte of one played frame.
    static int Next(Game_Replay &replay) {
        std::array<uint8_t, 8> flags{};
        replay.NextFrameInput(flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], flags[6], flags[7]);
        int byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            // A flag above 1 would spill into the next bit of the byte, so each must be 0 or 1.
            EXPECT_LE(flags[bit], 1);
            byte |= flags[bit] << bit;
        }
        return byte;
    }

    ErrorBoxRecorder boxes_;
    int32_t savedLanguage_ = 0;
};

TEST_F(ReplayTest, GeneratorFollowsTheMinimalStandardSequence) {
    // Mode 2 sets the state and returns it. Mode 0 advances it: 1, 16807, 282475249 and 1622650073
    // are the successive values of x * 16807 modulo 2^31 - 1.
    EXPECT_EQ(GameRandom(2, 1), 1u);
    EXPECT_EQ(GameRandom(0, 0), 16807u);
    EXPECT_EQ(GameRandom(0, 0), 282475249u);
    EXPECT_EQ(GameRandom(0, 0), 1622650073u);
    // 2007237709 is above 2,000,000,000, so a second step follows.
    GameRandom(2, 1458777923);
    EXPECT_EQ(GameRandom(0, 0), 823564440u);
    // Other modes read the state.
    GameRandom(2, 5);
    // Any mode but 0 and 2 returns the state unchanged, and mode 7 ignores its argument 99.
    EXPECT_EQ(GameRandom(1, 0), 5u);
    EXPECT_EQ(GameRandom(7, 99), 5u);
}

TEST_F(ReplayTest, AZeroStateReseedsFromTheTickCount) {
    tickNow = 4242;
    // Seeding with 0 takes the tick count as the state.
    EXPECT_EQ(GameRandom(2, 0), 4242u);
    EXPECT_EQ(GameRandom(1, 0), 4242u);
    // The tick count is read as 32 bits.
    tickNow = (int64_t{1} << 32) + 9;
    // 2^32 + 9 keeps only its low 32 bits, 9.
    EXPECT_EQ(GameRandom(2, 0), 9u);
}

TEST_F(ReplayTest, ANewRecordStartsWithTheGeneratorState) {
    GameRandom(2, 31337);
    Game_Replay replay;
    // A new record holds a single seed entry carrying the current generator state, and all its
    // counters are 0.
    ASSERT_EQ(replay.kinds.size(), 1u);
    EXPECT_EQ(replay.kinds[0], kReplaySeedRecord);
    EXPECT_EQ(replay.values[0], 31337);
    EXPECT_EQ(replay.runCount, 0);
    EXPECT_EQ(replay.playbackIndex, 0);
    EXPECT_EQ(replay.framesPlayed, 0);
}

TEST_F(ReplayTest, RecordingKeepsRunsOfAtMost240Frames) {
    // An input of 0 is recorded like any other. Both give 240 + 240 closed frames and an open run
    // of 20.
    for (const uint8_t input : {uint8_t{0x11}, uint8_t{0}}) {
        Game_Replay replay;
        for (int frame = 0; frame < 500; ++frame) {
            replay.Record(input);
        }
        ASSERT_EQ(replay.kinds.size(), 3u) << int(input);
        for (int entry = 1; entry <= 2; ++entry) {
            // A run entry's kind holds its length and its value holds the input byte.
            EXPECT_EQ(replay.kinds[entry], 240);
            EXPECT_EQ(replay.values[entry], input);
        }
        EXPECT_EQ(replay.currentByte, input);
        EXPECT_EQ(replay.runCount, 20);
    }
}

TEST_F(ReplayTest, AChangeOfInputClosesTheOpenRun) {
    Game_Replay replay;
    const uint8_t inputs[] = {1, 1, 1, 0x10, 0x10, 0};
    for (uint8_t input : inputs) {
        replay.Record(input);
    }
    // The change to 0x10 closes the run of 3 and the change to 0 closes the run of 2. The final 0
    // is an open run of 1, not an entry.
    ASSERT_EQ(replay.kinds.size(), 3u);
    EXPECT_EQ(replay.kinds[1], 3);
    EXPECT_EQ(replay.values[1], 1);
    EXPECT_EQ(replay.kinds[2], 2);
    EXPECT_EQ(replay.values[2], 0x10);
    EXPECT_EQ(replay.runCount, 1);
}

TEST_F(ReplayTest, PlaybackHandsOutEachRunFrameByFrameAndSkipsOtherKinds) {
    Game_Replay replay = Record({{kReplaySeedRecord, 5}, {2, 0x81}, {252, 0}, {0, 0}, {1, 0}, {3, 0x0A}});
    // Six frames come from runs of 2, 0, 1 and 3. The seed entry and kind 252 give none.
    const int expected[] = {0x81, 0x81, 0, 0x0A, 0x0A, 0x0A};
    for (int frame = 0; frame < 6; ++frame) {
        EXPECT_EQ(Next(replay), expected[frame]) << frame;
        EXPECT_EQ(replay.framesPlayed, frame + 1);
    }
    EXPECT_EQ(ReplayEnded, 0);
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());

    // Past the end: cleared flags, the end reported and playback stopped.
    EXPECT_EQ(Next(replay), 0);
    EXPECT_EQ(ReplayEnded, 1);
    EXPECT_EQ(replay.framesPlayed, 7);
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u);
    EXPECT_TRUE(boxes_.ErrorBoxes()[0].flush);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1, "リプレイデータが終了しました");
}

// The end is set before its box is shown: the polls that answer the box take
// no further frame from the used-up record (which would raise the box again).
TEST_F(ReplayTest, TheEndIsSetBeforeItsBoxIsShown) {
    // Static, so the captureless lambda, which must convert to a plain function pointer, can still
    // write it.
    static int32_t endedAtBox = -1;
    SetErrorBoxHandler([](bool, const char *, const char *, const char *) { endedAtBox = ReplayEnded; });
    Game_Replay replay = Record({{kReplaySeedRecord, 5}});
    EXPECT_EQ(Next(replay), 0);
    SetErrorBoxHandler(nullptr);
    EXPECT_EQ(endedAtBox, 1);
}

TEST_F(ReplayTest, SeedChecksAreComparedFromTheEleventhRecordOn) {
    // Entries 0 to 9 are the seed, a check of 999 and eight fillers. The first check sits before
    // the eleventh record, so it is never compared. Entry 10, the 999 check, is compared and
    // mismatches the state 40. Entry 11, the 40 check, matches.
    std::vector<std::pair<uint8_t, int32_t>> entries{{kReplaySeedRecord, 1}, {kReplaySeedCheck, 999}};
    for (int filler = 0; filler < 8; ++filler) {
        entries.push_back({252, 0});
    }
    entries.push_back({kReplaySeedCheck, 999}); // record 10: compared
    entries.push_back({kReplaySeedCheck, 40});  // matches: nothing shown
    entries.push_back({1, 0x20});
    Game_Replay replay = Record(entries);
    GameRandom(2, 40);
    // All the entries before the run are passed in one played frame, which yields the run's 0x20.
    EXPECT_EQ(Next(replay), 0x20);
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1, "乱数シードが違います 保存=999 現在=40");
    // The mismatch is reported, and playback goes on with the current state.
    EXPECT_EQ(GameRandom(1, 0), 40u);
    EXPECT_EQ(ReplayEnded, 0);
}

TEST_F(ReplayTest, ReadSaveTakesAPresentBlock) {
    // Values outside 16 bits and negative values must survive, so -2 and 70000 are included.
    std::vector<uint8_t> data = WriteReplayBlock({{kReplaySeedRecord, -2}, {240, 0x11}, {kReplaySeedCheck, 70000}});
    data.push_back(0xEE); // what follows the block stays unread
    Game_Replay replay;
    size_t position = 0;
    bool overflow = false;
    ASSERT_EQ(replay.ReadSave(data, &position, &overflow), 1);
    EXPECT_FALSE(overflow);
    // position stops just after the block, before the extra 0xEE.
    EXPECT_EQ(position, data.size() - 1);
    EXPECT_EQ(replay.kinds, (std::vector<uint8_t>{kReplaySeedRecord, 240, kReplaySeedCheck}));
    EXPECT_EQ(replay.values, (std::vector<int32_t>{-2, 0x11, 70000}));

    // Any present byte but 1 carries no record: one byte is read, nothing changes.
    const uint8_t absent[] = {0, 1, 0, 0, 0};
    position = 0;
    ASSERT_EQ(replay.ReadSave(absent, &position, &overflow), 1);
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(replay.kinds.size(), 3u);
    EXPECT_FALSE(overflow);
}

TEST_F(ReplayTest, ReadSaveRefusesABlockThatDoesNotFitBeforeSizingAnything) {
    // Drops the last cut bytes of a written block.
    const auto truncated = [](std::vector<uint8_t> bytes, size_t cut) {
        bytes.resize(bytes.size() - cut);
        return bytes;
    };
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"count cut short", {1, 2, 0}},
        {"count far beyond the data", WriteReplayBlock({{1, 0}}, std::numeric_limits<int32_t>::max())},
        {"negative count", WriteReplayBlock({{1, 0}}, -1)},
        {"count of two-byte entries that just fail to fit", WriteReplayBlock({{1, 0}, {1, 0}}, 3)},
        // Fits as two-byte entries, but the seed record's int32 runs out.
        {"seed value cut short", truncated(WriteReplayBlock({{1, 0}, {kReplaySeedRecord, 7}, {1, 0}}), 4)},
        {"last value missing", truncated(WriteReplayBlock({{1, 0}, {2, 0}}), 1)},
    };
    for (const auto &c : cases) {
        Game_Replay replay;
        size_t position = 0;
        bool overflow = false;
        // On any block that does not fit, ReadSave returns 0, sets overflow, leaves both lists
        // empty and moves position to the end of the data.
        EXPECT_EQ(replay.ReadSave(c.bytes, &position, &overflow), 0) << c.name;
        EXPECT_TRUE(overflow) << c.name;
        EXPECT_TRUE(replay.kinds.empty()) << c.name;
        EXPECT_TRUE(replay.values.empty()) << c.name;
        EXPECT_EQ(position, c.bytes.size()) << c.name;
        // Such a record plays nothing: its first frame is the end.
        ReplayEnded = 0;
        EXPECT_EQ(Next(replay), 0) << c.name;
        EXPECT_EQ(ReplayEnded, 1) << c.name;
    }
}

TEST_F(ReplayTest, RestartsRecordAnewOrReseedFromTheRecordInPlayback) {
    GameRandom(2, 1234);
    GameReplay.Record(3);
    GameReplay.Record(4);
    // Not in playback, so the restart drops the recorded frames and starts a new record from the
    // current state 1234.
    PrepareReplayForRestart();
    EXPECT_EQ(GameReplay.kinds.size(), 1u);
    EXPECT_EQ(GameReplay.values[0], 1234);
    EXPECT_EQ(GameReplay.runCount, 0);

    SceneIndex = 1;
    // Starting playback resets SceneIndex to 0, sets ReplayPlayback and clears ReplayEnded.
    StartReplayPlayback(Record({{kReplaySeedRecord, 555}, {4, 1}}));
    EXPECT_EQ(SceneIndex, 0);
    EXPECT_EQ(ReplayPlayback, 1);
    EXPECT_EQ(ReplayEnded, 0);
    // In playback the restart re-seeds the generator from the record's seed entry, 555, and keeps
    // the loaded entries for playing.
    PrepareReplayForRestart();
    EXPECT_EQ(GameRandom(1, 0), 555u);
    EXPECT_EQ(GameReplay.kinds.size(), 2u); // the loaded record stays
    // Ending playback clears only the playback flag and leaves SceneIndex at 0.
    EndReplayPlayback();
    EXPECT_EQ(ReplayPlayback, 0);
    EXPECT_EQ(SceneIndex, 0);
}

} // namespace
