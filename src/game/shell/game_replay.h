// The game's one random generator and the input replay: every run records,
// frame by frame, the eight game inputs with the generator's state at its
// restart, and a replay plays them back in place of the devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// mode 0: one step of the minimal standard generator (repeated while the state
// is above 2,000,000,000); mode 2: the state := value; other modes: the state
// unchanged. The result is the state; a result of 0 re-seeds from the tick count.
uint32_t GameRandom(int mode, uint32_t value);

// Record kinds besides runs of 1..240 frames.
constexpr uint8_t kReplaySeedRecord = 250;
constexpr uint8_t kReplaySeedCheck = 251;
constexpr int32_t kReplayLongestRun = 240;

class Game_Replay {
public:
    // An empty record that starts with the generator's current state.
    Game_Replay();

    // One poll's input byte (bit 0 up, 1 down, 2 left, 3 right, 4 decide,
    // 5 cancel, 6 sub, 7 extra). A run still open is not in the list yet.
    void Record(uint8_t input);
    // One frame of recorded input; past the end it reports the end and sets
    // ReplayEnded.
    void NextFrameInput(uint8_t &up, uint8_t &down, uint8_t &left, uint8_t &right, uint8_t &decide, uint8_t &cancel,
                        uint8_t &sub, uint8_t &extra);
    // Reads a replay block of save data at *position: a present byte, then when
    // it is 1 a count and the entries. A block that does not fit in the bytes
    // left sets *overflow, leaves the record empty and returns 0; else 1.
    int ReadSave(std::span<const uint8_t> data, size_t *position, bool *overflow);

    uint8_t currentByte = 0;
    int32_t runCount = 0;
    std::vector<uint8_t> kinds;
    std::vector<int32_t> values;
    int32_t playbackIndex = 0;
    int32_t framesPlayed = 0;

private:
    void Add(uint8_t kind, int32_t value);
};

extern Game_Replay GameReplay;
// 1 while a replay plays; 1 when its playback must stop.
extern int32_t ReplayPlayback;
extern int32_t ReplayEnded;

// The restart sequence's part: in normal play a fresh record; in playback the
// generator takes the state of the record's seed.
void PrepareReplayForRestart();
// Loading a save for replay: back to the title with the loaded record playing.
void StartReplayPlayback(Game_Replay record);
// The frame loop's end of a replay: playback off and back to the title.
void EndReplayPlayback();
