// The game's sound front: BGM, BGS and sound effects named by their number in
// the system database's sound lists (or by file name, through the ten spare
// numbers at the end of each list), played over the layer's "Sound" handles or
// the MIDI player, with fades, the delayed sound-effect queue and tags.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum SoundKind : int32_t { kSoundBgm = 0, kSoundBgs = 1, kSoundSe = 2 };

// The number the file-name play answers when nothing more is to be played.
constexpr int32_t kSoundNothingToPlay = -10;
// Spare numbers at the end of each sound list for sounds named by file.
constexpr int32_t kFileNameSlots = 10;

// One waiting or playing sound effect. Handle -1 marks a delayed stop of the
// tag; the delay counts down in frames and is -1 once the sound has started;
// tag 0 uses the shared loaded handle, any other tag a private copy.
struct QueuedEffect {
    int32_t handle = 0;
    int32_t delay = 0;
    int32_t extra = 0;
    int32_t tag = 0;
};

class Game_Sound {
public:
    Game_Sound();
    ~Game_Sound();
    Game_Sound(const Game_Sound &other) = default;
    Game_Sound &operator=(const Game_Sound &other) = default;

    void ResizeLists();
    bool Reset();
    bool LoadFromDatabase(int32_t kind, int32_t number);
    void Play(int32_t kind, int32_t number, int32_t fade, int32_t startMs, int32_t tag);
    void StopPlaying(int32_t tag);
    void Update();
    bool ReleaseSound(int32_t kind, int32_t number);
    void ReleaseHandle(int32_t kind, int32_t handle);
    void ReleaseSounds(bool all);
    // Empties the sound-effect queue: waiting effects never start, and the
    // private copies of tagged effects are freed; shared handles stay loaded.
    void ForgetQueuedEffects();
    void PreloadMidi();

    // Sounds by file name: the spare number the text was registered under,
    // kSoundNothingToPlay, or -1 for an unusable text.
    int32_t PlayByFileName(int32_t kind, int32_t fade, int32_t loopMs, int32_t volume, int32_t tempo, int32_t startMs,
                           const std::string &text);
    void LoadFromFile(int32_t kind, int32_t slot, const std::string &name);
    // Fills the loop maps from "LOOPSTART=" and "LOOPLENGTH=" in the first
    // 1000 bytes of a file image.
    void ReadOggLoopTags(int32_t handle, const uint8_t *image, size_t size);
    // After a save was loaded: the saved BGM or BGS file name and settings go
    // into the kind's first spare number, which is loaded.
    void WriteBackFileName(int32_t kind);

    // The system variables' sound changes: fade the playing BGM or BGS to a
    // volume in percent, set the BGM tempo or the BGS frequency in percent.
    void FadeBgmTo(int32_t volume);
    void FadeBgsTo(int32_t volume);
    void SetBgmTempo(int32_t tempo);
    void SetBgsFrequency(int32_t percent);

    std::map<int32_t, int32_t> handleByNumber[3];
    std::map<int32_t, int32_t> originalFrequency;
    std::map<int32_t, int64_t> loopStartByHandle;
    std::map<int32_t, int64_t> loopEndByHandle;
    int32_t previousBgm = 0;
    int32_t currentBgm = 0;
    int32_t previousBgs = 0;
    int32_t currentBgs = 0;
    int32_t bgmFadeCount = -1;
    int32_t bgsFadeCount = -1;
    int32_t bgmFadeLength = -1;
    int32_t bgsFadeLength = -1;
    int32_t bgmVolume = 100;
    int32_t bgsVolume = 100;
    int32_t bgmStartVolume = 100;
    int32_t bgsStartVolume = 100;
    int32_t previousBgmVolume = 100;
    int32_t previousBgsVolume = 100;
    int32_t bgmTempo = 100;
    int32_t bgsTempo = 100;
    std::vector<QueuedEffect> seQueue;
    std::vector<int32_t> midiFlag;
    bool bgmIsMidi = false;
    bool previousBgmIsMidi = false;
    bool midiPreloaded = false;
    int32_t midiListId = 0;
    int32_t loadedEffectCount = 0;
    std::vector<int32_t> replacedEffects;
    double volumeScale = 2.5;

private:
    void PlayBgm(int32_t number, int32_t fade, int32_t startMs);
    void PlayBgs(int32_t number, int32_t fade, int32_t startMs);
    void PlaySe(int32_t number, int32_t delay, int32_t tag);
    void StopBgmAsMissing();
    void UpdateBgmFade();
    void UpdateBgsFade();
    void UpdateEffectQueue();
    void ReleaseOutgoing(int32_t kind, int32_t handle);
    void ApplyLoopPoint(int32_t handle, int32_t loopMs, bool withEnd);
    void SetFrequencyPercent(int32_t handle, int32_t percent);
    int32_t &MidiFlagAt(int32_t slot);
    int32_t MidiFlag(int32_t slot) const;
};

// The sound front's name caches: music (BGM and BGS) and effects, from the
// path DataFolder + file name to a "Sound" handle.
extern std::map<std::string, int32_t> MusicNameCache;
extern std::map<std::string, int32_t> EffectNameCache;

// The one sound front of the run.
extern Game_Sound GameSound;

// Plays a sound effect of the system database when the number is not negative
// and its file name is not empty (the windows' cursor, decide and cancel sounds).
void PlaySeByNumber(int32_t number);
// The MIDI master volume for a fade value.
int32_t MidiVolumeCurve(int32_t value);

// The game sound as the start-up and frame loop use it, once the system
// database is loaded. StartGameSound takes the sound lists' sizes (each list's
// size minus its ten file-name numbers) and sizes the MIDI flags;
// UpdateGameSound is the per-frame step; EndGameSound stops everything (and
// the MIDI player) and frees the handles.
void SetSoundListSizes();
void StartGameSound();
void UpdateGameSound();
void EndGameSound();
// The restart sequence: stops all sound and puts a fresh sound front in place.
void RestartGameSound();
// Leaving the map scene: the MIDI piece stops and every sound is released.
void LeaveMapSceneSound();
