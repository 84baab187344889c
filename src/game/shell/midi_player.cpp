/*
 * Forwards each MidiPlayer call to an entry table that Load copies from the installed provider.
 * SetMidiPlayerProvider keeps its own copy in Provider. Load copies that into Loaded once, and
 * later Load calls return 0 without reading Provider again. A provider installed or replaced after
 * a successful Load therefore stays unseen until UnloadMidiPlayer clears Loaded. Before Load
 * succeeds, every entry in Loaded is null, so each wrapper returns its fixed fallback value.
 */
#include "game/shell/midi_player.h"

#include <optional>

int32_t MidiAvailable = 1;

namespace {

// Empty means no provider is installed; Load returns 1 while it is empty.
std::optional<MidiPlayerEntries> Provider;
// The entries in use: empty until Load finds the provider.
MidiPlayerEntries Loaded;
// Stays true from a successful Load until UnloadMidiPlayer resets it.
bool IsLoaded = false;

} // namespace

void SetMidiPlayerProvider(const MidiPlayerEntries *entries) {
    if (entries == nullptr) {
        Provider.reset();
    } else {
        Provider = *entries;
    }
}

MidiPlayer &GetMidiPlayer() {
    // Allocated once and never deleted, so the reference stays valid even while static objects are
    // being destroyed.
    static MidiPlayer *player = new MidiPlayer();
    return *player;
}

void UnloadMidiPlayer() {
    Loaded = MidiPlayerEntries{};
    IsLoaded = false;
}

int32_t MidiPlayer::Load() {
    if (IsLoaded) {
        return 0;
    }
    if (!Provider) {
        return 1;
    }
    // A copy of the table, so later calls to SetMidiPlayerProvider do not change the entries in
    // use.
    Loaded = *Provider;
    IsLoaded = true;
    return 0;
}

int32_t MidiPlayer::OpenDevice(int32_t device) {
    return Loaded.openDevice != nullptr ? Loaded.openDevice(device, 0) : kMidiMissing;
}

int32_t MidiPlayer::Play(int32_t listId, int32_t positionMs, int32_t key) {
    // The caller gives only the list id, position and key; option 1 and a fade of 0 are always
    // passed for it.
    return Loaded.play != nullptr ? Loaded.play(1, listId, positionMs, 0, key) : kMidiMissing;
}

int32_t MidiPlayer::Stop() {
    // Unlike OpenDevice and Play, a missing stop entry yields 0, not kMidiMissing.
    return Loaded.stop != nullptr ? Loaded.stop(0) : 0;
}

void MidiPlayer::Pause() {
    if (Loaded.pause != nullptr) {
        Loaded.pause();
    }
}

void MidiPlayer::Restart() {
    if (Loaded.restart != nullptr) {
        Loaded.restart();
    }
}

int32_t MidiPlayer::SetMasterTempo(float tempo) {
    return Loaded.setMasterTempo != nullptr ? Loaded.setMasterTempo(tempo) : 0;
}

int32_t MidiPlayer::SetMasterVolume(int32_t volume) {
    return Loaded.setMasterVolume != nullptr ? Loaded.setMasterVolume(volume) : 0;
}

int32_t MidiPlayer::GetPlayerStatus(void *record) {
    // The record's size is always passed as 20, so the caller's buffer must hold at least 20
    // bytes.
    return Loaded.getPlayerStatus != nullptr ? Loaded.getPlayerStatus(record, 20) : 0;
}

int32_t MidiPlayer::AddListFromMemory(const void *image, int32_t size, int32_t listId) {
    return Loaded.addListFromMemory != nullptr ? Loaded.addListFromMemory(image, size, 1, listId) : kMidiMissing;
}

void MidiPlayer::DeleteListItem(int32_t listId) {
    if (Loaded.deleteListItem != nullptr) {
        Loaded.deleteListItem(listId);
    }
}

void MidiPlayer::ClearList() {
    if (Loaded.clearList != nullptr) {
        Loaded.clearList();
    }
}

int32_t MidiPlayer::GetSmfInformation(void *record, int32_t listId) {
    // The size is always passed as 36, so the record must hold at least 36 bytes.
    return Loaded.getSmfInformation != nullptr ? Loaded.getSmfInformation(record, 36, listId) : kMidiMissing;
}
