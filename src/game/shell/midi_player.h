// The MIDI player of the sound front: one thin wrapper per entry point of a
// MIDI playback service that keeps a list of pieces registered from memory and
// plays them by list id. The entries are installed as a table by the code that
// provides MIDI playback; while the table or an entry is missing, every wrapper
// returns at once with a fixed value, so callers use it unconditionally.
#pragma once

#include <cstdint>

// The playback service's entries; any of them may be null.
struct MidiPlayerEntries {
    int32_t (*openDevice)(int32_t device, int32_t option) = nullptr;
    int32_t (*play)(int32_t option, int32_t listId, int32_t positionMs, int32_t fadeMs, int32_t key) = nullptr;
    int32_t (*stop)(int32_t fadeMs) = nullptr;
    void (*pause)() = nullptr;
    void (*restart)() = nullptr;
    int32_t (*setMasterTempo)(float tempo) = nullptr;
    int32_t (*setMasterVolume)(int32_t volume) = nullptr;
    int32_t (*getPlayerStatus)(void *record, int32_t size) = nullptr;
    int32_t (*addListFromMemory)(const void *image, int32_t size, int32_t option, int32_t listId) = nullptr;
    void (*deleteListItem)(int32_t listId) = nullptr;
    void (*clearList)() = nullptr;
    int32_t (*getSmfInformation)(void *record, int32_t size, int32_t listId) = nullptr;
};

// Installs the playback service (copied); null removes it. `Load` then finds it.
void SetMidiPlayerProvider(const MidiPlayerEntries *entries);

// Results of the wrappers whose entry is missing.
constexpr int32_t kMidiMissing = 15;

class MidiPlayer {
public:
    // 0 loaded (also when already loaded), 1 no playback service is there.
    int32_t Load();
    int32_t OpenDevice(int32_t device);
    int32_t Play(int32_t listId, int32_t positionMs, int32_t key);
    int32_t Stop();
    void Pause();
    void Restart();
    int32_t SetMasterTempo(float tempo);
    int32_t SetMasterVolume(int32_t volume);
    // A 20-byte record; its third 32-bit field is the position in ms.
    int32_t GetPlayerStatus(void *record);
    int32_t AddListFromMemory(const void *image, int32_t size, int32_t listId);
    void DeleteListItem(int32_t listId);
    void ClearList();
    // A 36-byte record; its second 32-bit field is the length in ms.
    int32_t GetSmfInformation(void *record, int32_t listId);
};

// The one player, created on first use and never destroyed.
MidiPlayer &GetMidiPlayer();
// Drops the loaded entries (tests and a fresh start); the provider stays installed.
void UnloadMidiPlayer();

// 0 only when the game needs the MIDI player and start-up found it missing.
extern int32_t MidiAvailable;
