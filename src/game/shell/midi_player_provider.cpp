#include "game/shell/midi_player_provider.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "game/shell/midi_player.h"
#include "rezov/sound/midi_output.h"
#include "rezov/sound/music_handle.h"

namespace {

// Results of the service's entries.
constexpr int32_t kOk = 0;
constexpr int32_t kFailed = 1;
constexpr int32_t kNotListed = 2;

// Fields of the 20-byte status record: state, list id, position in ms.
constexpr int32_t kStatusStopped = 0;
constexpr int32_t kStatusPlaying = 1;
constexpr int32_t kStatusPaused = 2;

struct Service {
    std::map<int32_t, std::vector<uint8_t>> pieces; // by list id
    DxHandleValue music = 0;                        // the piece playing, 0 none
    int32_t listId = 0;                             // its list id
    int32_t volume = 255;                           // the music handle's volume the next piece starts at
    bool paused = false;
};

Service &State() {
    static Service *service = new Service();
    return *service;
}

bool IsPlaying() {
    const Service &s = State();
    return s.music > 0 && IsMusicHandlePlaying(s.music) == 1;
}

void StopPiece() {
    Service &s = State();
    if (s.music > 0) {
        StopMusicHandle(s.music);
    }
    s.music = 0;
}

int32_t OpenDevice(int32_t, int32_t) {
    return kOk;
}

// Plays from the position in milliseconds with the key shift in semitones.
// Pieces loop, as BGM does.
int32_t Play(int32_t, int32_t listId, int32_t positionMs, int32_t, int32_t key) {
    Service &s = State();
    const auto it = s.pieces.find(listId);
    if (it == s.pieces.end()) {
        return kNotListed;
    }
    StopPiece();
    s.paused = false;
    const DxHandleValue music =
        PlayMidiMusicMemoryFrom(it->second.data(), static_cast<int64_t>(it->second.size()), 1, positionMs, key);
    if (music < 0) {
        return kFailed;
    }
    s.music = music;
    s.listId = listId;
    SetMidiMusicVolume(music, s.volume);
    return kOk;
}

int32_t Stop(int32_t) {
    StopPiece();
    State().paused = false;
    return kOk;
}

// Pausing holds the piece where it is; restarting goes on from there.
void Pause() {
    Service &s = State();
    if (s.music > 0 && !s.paused) {
        PauseMidiMusic(s.music, 1);
        s.paused = true;
    }
}

void Restart() {
    Service &s = State();
    if (s.music > 0 && s.paused) {
        PauseMidiMusic(s.music, 0);
        s.paused = false;
    }
}

// The tempo as a factor of the piece's own (percent x 0.01).
int32_t SetMasterTempo(float tempo) {
    if (!(tempo > 0.0f)) {
        return kFailed;
    }
    SetMidiMusicTempo(tempo);
    return kOk;
}

// The master volume runs from -127 (silent) to 0 (full); it becomes the
// music handle's volume of 0..255.
int32_t SetMasterVolume(int32_t volume) {
    Service &s = State();
    s.volume = (std::clamp(volume, -127, 0) + 127) * 255 / 127;
    if (s.music > 0) {
        SetMidiMusicVolume(s.music, s.volume);
    }
    return kOk;
}

// The 20-byte status: state (0 stopped, 1 playing, 2 paused), list id and
// the position heard, in milliseconds of the piece.
int32_t GetPlayerStatus(void *record, int32_t size) {
    if (record == nullptr || size < 20) {
        return kFailed;
    }
    const Service &s = State();
    const bool playing = IsPlaying();
    int32_t fields[5] = {};
    fields[0] = !playing ? kStatusStopped : s.paused ? kStatusPaused : kStatusPlaying;
    fields[1] = playing ? s.listId : 0;
    fields[2] = playing ? std::max(GetMidiMusicPositionMs(), 0) : 0;
    std::memcpy(record, fields, sizeof fields);
    return kOk;
}

// The 36-byte information of a listed piece; its second field is the length
// in milliseconds.
int32_t GetSmfInformation(void *record, int32_t size, int32_t listId) {
    if (record == nullptr || size < 36) {
        return kFailed;
    }
    const auto it = State().pieces.find(listId);
    if (it == State().pieces.end()) {
        return kNotListed;
    }
    const int length = GetMidiImageLengthMs(it->second.data(), static_cast<int64_t>(it->second.size()));
    if (length < 0) {
        return kFailed;
    }
    int32_t fields[9] = {};
    fields[1] = length;
    std::memcpy(record, fields, sizeof fields);
    return kOk;
}

int32_t AddListFromMemory(const void *image, int32_t size, int32_t, int32_t listId) {
    if (image == nullptr || size <= 0) {
        return kFailed;
    }
    const auto *bytes = static_cast<const uint8_t *>(image);
    State().pieces[listId].assign(bytes, bytes + size);
    return kOk;
}

void DeleteListItem(int32_t listId) {
    State().pieces.erase(listId);
}

void ClearList() {
    State().pieces.clear();
}

} // namespace

void InstallMidiPlayerProvider() {
    MidiPlayerEntries entries;
    entries.openDevice = OpenDevice;
    entries.play = Play;
    entries.stop = Stop;
    entries.pause = Pause;
    entries.restart = Restart;
    entries.setMasterTempo = SetMasterTempo;
    entries.setMasterVolume = SetMasterVolume;
    entries.getPlayerStatus = GetPlayerStatus;
    entries.addListFromMemory = AddListFromMemory;
    entries.deleteListItem = DeleteListItem;
    entries.clearList = ClearList;
    entries.getSmfInformation = GetSmfInformation;
    SetMidiPlayerProvider(&entries);
}
