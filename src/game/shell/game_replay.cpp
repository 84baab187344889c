/*
 * Keeps the game's single multiplicative generator and the run-length replay record. Record takes
 * one input byte per frame and stores runs as (frame count, byte) entries. When the game restarts,
 * PrepareReplayForRestart either starts a fresh record, whose entry 0 is the generator's state,
 * or, in playback, puts that state back. NextFrameInput then consumes the runs one frame per call,
 * checking any seed-check entries against the live generator.
 */
#include "game/shell/game_replay.h"

#include <utility>

#include "game/catalogue/catalogue.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/runtime_values.h"
#include "rezov/base/clock.h"

namespace {

// The state stays below 2^32 and the multiplier is 16807, so their product fits in 64 bits; the
// uint64_t constants keep each step exact modulo 2^31 − 1.
constexpr uint64_t kModulus = 2147483647;
constexpr uint64_t kMultiplier = 16807;
constexpr uint32_t kLargestState = 2000000000;
// Seed checks in the first records are written before the game settles, so
// they are never compared.
constexpr int32_t kFirstComparedRecord = 10;

// Shared by every mode of GameRandom; it is 0 until the first call seeds it from the millisecond
// timer.
uint32_t randomState = 0;
bool randomSeeded = false;

uint32_t TickCount() {
    return static_cast<uint32_t>(ReadMillisecondTimer());
}

} // namespace

Game_Replay GameReplay;
int32_t ReplayPlayback = 0;
int32_t ReplayEnded = 0;

uint32_t GameRandom(int mode, uint32_t value) {
    // The first call of any mode seeds from the timer, so even the mode-1 read in the Game_Replay
    // constructor sees a seeded state.
    if (!randomSeeded) {
        randomState = TickCount();
        randomSeeded = true;
    }
    if (mode == 0) {
        do {
            randomState = static_cast<uint32_t>(randomState * kMultiplier % kModulus);
        } while (randomState > kLargestState);
    } else if (mode == 2) {
        randomState = value;
    }
    // A zero state would stay zero under the multiplication, so it is replaced by the timer; for
    // example, mode 2 with value 0 returns the tick count instead.
    if (randomState == 0) {
        randomState = TickCount();
    }
    return randomState;
}

Game_Replay::Game_Replay() {
    // Mode 1 only reads the state, so building a record does not advance the generator; entry 0
    // holds this seed.
    Add(kReplaySeedRecord, static_cast<int32_t>(GameRandom(1, 0)));
}

void Game_Replay::Add(uint8_t kind, int32_t value) {
    kinds.push_back(kind);
    values.push_back(value);
}

// Inputs 5, 5, 5, 0 add nothing until the 0 arrives, which adds (3, 5). The first 5 only closes
// the initial empty run of byte 0, which has count 0 and so is never written. A run that reaches
// 240 is written as (240, byte) at once and its count restarts at 0, so a long hold becomes
// several entries with the same byte.
void Game_Replay::Record(uint8_t input) {
    if (input == currentByte) {
        ++runCount;
        if (runCount >= kReplayLongestRun) {
            Add(kReplayLongestRun, currentByte);
            runCount = 0;
        }
        return;
    }
    if (runCount != 0) {
        Add(static_cast<uint8_t>(runCount), currentByte);
    }
    currentByte = input;
    runCount = 1;
}

void Game_Replay::NextFrameInput(uint8_t &up, uint8_t &down, uint8_t &left, uint8_t &right, uint8_t &decide,
                                 uint8_t &cancel, uint8_t &sub, uint8_t &extra) {
    // Outputs start at zero, so a run whose byte is 0 returns all zeros.
    up = down = left = right = decide = cancel = sub = extra = 0;
    const int32_t count = static_cast<int32_t>(kinds.size());
    // The index stays on a run entry while frames remain in it. Each call takes one frame by
    // lowering that entry's count in place, so the record is used up as it plays.
    for (; playbackIndex >= 0 && playbackIndex < count; ++playbackIndex) {
        const uint8_t kind = kinds[playbackIndex];
        if (kind == kReplaySeedCheck) {
            const uint32_t current = GameRandom(1, 0);
            // The first ten entries are never compared. From index 10 on, a stored state that
            // differs from the live one is shown in the error box.
            if (playbackIndex >= kFirstComparedRecord && current != static_cast<uint32_t>(values[playbackIndex])) {
                const std::string line = FormatText(GetLocalizedText("乱数シードが違います 保存=%d 現在=%d"),
                                                    values[playbackIndex], static_cast<int32_t>(current));
                ShowErrorBox(true, line.c_str(), "", "");
            }
            continue;
        }
        // Kind 0 is a run already used up; the seed record and any kind at or above 250 carry no
        // frames.
        if (kind == 0 || kind >= kReplaySeedRecord) {
            continue;
        }
        const int32_t bits = values[playbackIndex];
        if (bits != 0) {
            up = bits & 1;
            down = (bits >> 1) & 1;
            left = (bits >> 2) & 1;
            right = (bits >> 3) & 1;
            decide = (bits >> 4) & 1;
            cancel = (bits >> 5) & 1;
            sub = (bits >> 6) & 1;
            extra = (bits >> 7) & 1;
        }
        // Returning without advancing keeps this entry for the next call. A run of 3 answers three
        // calls, then reads as 0 and is passed over.
        kinds[playbackIndex] = kind - 1;
        ++framesPlayed;
        return;
    }
    // Ended before the box: the box's own polls must not ask for more frames.
    ReplayEnded = 1;
    ++framesPlayed;
    ShowErrorBox(true, GetLocalizedText("リプレイデータが終了しました"), "", "");
}

int Game_Replay::ReadSave(std::span<const uint8_t> data, size_t *position, bool *overflow) {
    size_t at = *position;
    const auto left = [&]() { return at < data.size() ? data.size() - at : 0; };
    // Any shortfall empties the record and moves *position to the end of the data, so a later
    // reader of the same buffer finds nothing left.
    const auto fail = [&]() {
        kinds.clear();
        values.clear();
        *position = data.size();
        *overflow = true;
        return 0;
    };
    const auto readInt32 = [&]() {
        uint32_t value = 0;
        for (int byte = 0; byte < 4; ++byte) {
            value |= static_cast<uint32_t>(data[at + byte]) << (8 * byte);
        }
        at += 4;
        return static_cast<int32_t>(value);
    };
    if (left() < 1) {
        return fail();
    }
    // Any present byte other than 1 means there is no replay block: the byte is consumed and the
    // current record is kept unchanged.
    if (data[at++] != 1) {
        *position = at;
        return 1;
    }
    if (left() < 4) {
        return fail();
    }
    const int32_t count = readInt32();
    // Every entry takes at least two bytes: a count that cannot fit in what is
    // left is damage, found before anything is sized to it.
    if (count < 0 || static_cast<uint64_t>(count) * 2 > left()) {
        // With 3 bytes left, a count of 2 needs at least 4 bytes and fails here.
        return fail();
    }
    kinds.assign(static_cast<size_t>(count), 0);
    values.assign(static_cast<size_t>(count), 0);
    // Kinds below 250 are runs with a one-byte input value. Seed entries carry a four-byte state,
    // which readInt32 assembles with byte 0 lowest.
    for (int32_t entry = 0; entry < count; ++entry) {
        if (left() < 1) {
            return fail();
        }
        const uint8_t kind = data[at++];
        const size_t valueBytes = kind < kReplaySeedRecord ? 1 : 4;
        if (left() < valueBytes) {
            return fail();
        }
        kinds[entry] = kind;
        values[entry] = valueBytes == 1 ? data[at++] : readInt32();
    }
    *position = at;
    return 1;
}

void PrepareReplayForRestart() {
    // In normal play a new record starts from the generator's current state. In playback the
    // generator is set back to the record's first value, so the random sequence of the recorded
    // run repeats.
    if (ReplayPlayback == 0) {
        GameReplay = Game_Replay();
    } else if (!GameReplay.values.empty()) {
        GameRandom(2, static_cast<uint32_t>(GameReplay.values[0]));
    }
}

// Scene 0 is set with playback on and the end flag cleared, so a flag left by an earlier replay
// does not stop this one.
void StartReplayPlayback(Game_Replay record) {
    SceneIndex = 0;
    ReplayPlayback = 1;
    ReplayEnded = 0;
    GameReplay = std::move(record);
}

void EndReplayPlayback() {
    ReplayPlayback = 0;
    ReplayEnded = 0;
    SceneIndex = 0;
}
