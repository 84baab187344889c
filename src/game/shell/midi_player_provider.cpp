#include "game/shell/midi_player_provider.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "game/shell/midi_player.h"
#include "rezov/sound/midi_output.h"
#include "rezov/sound/music_handle.h"

namespace {

using Clock = std::chrono::steady_clock;

// Results of the service's entries.
constexpr int32_t kOk = 0;
constexpr int32_t kFailed = 1;
constexpr int32_t kNotListed = 2;
constexpr int32_t kUnsupported = 3;

// Fields of the 20-byte status record: state, list id, position in ms.
constexpr int32_t kStatusStopped = 0;
constexpr int32_t kStatusPlaying = 1;

struct Service {
    std::map<int32_t, std::vector<uint8_t>> pieces; // by list id
    DxHandleValue music = 0;                        // the piece playing, 0 none
    int32_t listId = 0;                             // its list id
    Clock::time_point startedAt{};
    int32_t volume = 255; // the music handle's volume the next piece starts at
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

// The layer always starts a piece at its beginning and has no key shift, so
// a start position and a key shift are ignored. Pieces loop, as BGM does.
int32_t Play(int32_t, int32_t listId, int32_t, int32_t, int32_t) {
    Service &s = State();
    const auto it = s.pieces.find(listId);
    if (it == s.pieces.end()) {
        return kNotListed;
    }
    StopPiece();
    s.paused = false;
    const DxHandleValue music = PlayMidiMusicMemory(it->second.data(), static_cast<int64_t>(it->second.size()), 1);
    if (music < 0) {
        return kFailed;
    }
    s.music = music;
    s.listId = listId;
    s.startedAt = Clock::now();
    SetMidiMusicVolume(music, s.volume);
    return kOk;
}

int32_t Stop(int32_t) {
    StopPiece();
    State().paused = false;
    return kOk;
}

// The layer has no pause of a single piece: pausing stops it, and restarting
// plays the paused piece again from its beginning.
void Pause() {
    Service &s = State();
    if (s.music > 0) {
        StopPiece();
        s.paused = true;
    }
}

void Restart() {
    Service &s = State();
    if (s.paused) {
        Play(1, s.listId, 0, 0, 0);
    }
}

// The layer plays at the piece's own tempo only.
int32_t SetMasterTempo(float) {
    return kUnsupported;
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

int32_t GetPlayerStatus(void *record, int32_t size) {
    if (record == nullptr || size < 20) {
        return kFailed;
    }
    const Service &s = State();
    const bool playing = IsPlaying();
    int32_t fields[5] = {};
    fields[0] = playing ? kStatusPlaying : kStatusStopped;
    fields[1] = playing ? s.listId : 0;
    fields[2] = playing ? static_cast<int32_t>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.startedAt).count())
                        : 0;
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
    SetMidiPlayerProvider(&entries);
}
