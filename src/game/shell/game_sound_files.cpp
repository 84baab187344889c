// Sounds named by file: the ten spare numbers at the end of each sound list,
// the name caches, the loop comments of a file image, and the game sound's
// start, per-frame step and end.
#include <algorithm>
#include <cstring>

#include "game/catalogue/catalogue.h"
#include "game/data/data_file.h"
#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_runtime.h"
#include "game/shell/game_sound.h"
#include "game/shell/midi_player.h"
#include "game/shell/runtime_values.h"
#include "rezov/base/thread.h"
#include "rezov/file/file_handle.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_load.h"
#include "rezov/sound/sound_system.h"

namespace sound_detail {
int32_t ListType(int32_t kind);
int32_t ListCount(int32_t kind);
int32_t SoundListSize(int32_t kind);
int32_t Master(int32_t kind);
bool EndsInMidi(const std::string &name);
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *image);
void DeleteSound(int32_t handle);
std::map<std::string, int32_t> &CacheOf(int32_t kind);
} // namespace sound_detail

using namespace sound_detail;

namespace {

// Removes every copy of `c` in place; PlayByFileName uses it to drop '\r' so that "\r\n" line ends
// split the same way as "\n".
void EraseAll(std::string &text, char c) {
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
}

// Blanks, a sign, then decimal digits up to the first other byte; 0 without digits.
int32_t ReadSigned(const std::string &text) {
    // For example, " -12x" gives -12 and "abc" gives 0.
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Capping at 2^31 keeps value * 10 from overflowing however many digits follow. It also
        // lets "-2147483648" reach INT32_MIN exactly, while "2147483648" is clamped down to
        // INT32_MAX.
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t{1} << 31);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Digits right after a position; 0 when there are none.
int64_t DigitsAt(const uint8_t *image, size_t size, size_t at) {
    int64_t value = 0;
    for (; at < size && image[at] >= '0' && image[at] <= '9'; ++at) {
        // The cap of INT64_MAX / 20 keeps value * 10 + 9 inside int64_t. The digits may run past
        // the 1000 scanned bytes, up to the end of the image.
        value = std::min<int64_t>(value * 10 + (image[at] - '0'), INT64_MAX / 20);
    }
    return value;
}

// Writes the four fields of one entry of the kind's sound list: field 0 is the file name, and
// fields 1 to 3 are volume, tempo and loop.
void SetSlotEntry(int32_t kind, int32_t slot, const std::string &name, int32_t volume, int32_t tempo, int32_t loop) {
    const int32_t type = ListType(kind);
    SystemDatabase.SetText(type, slot, 0, name);
    SystemDatabase.SetNumber(type, slot, 1, volume);
    SystemDatabase.SetNumber(type, slot, 2, tempo);
    SystemDatabase.SetNumber(type, slot, 3, loop);
}

} // namespace

// Only starting bytes within the first 1000 are tested, and only where the byte is 'L', but a tag
// starting there is compared and read up to `size`. A later occurrence of a tag overwrites an
// earlier one. For example, LOOPSTART=44100 and LOOPLENGTH=88200 store a start of 44100 and an end
// of 132300.
void Game_Sound::ReadOggLoopTags(int32_t handle, const uint8_t *image, size_t size) {
    static constexpr char kStart[] = "LOOPSTART=";
    static constexpr char kLength[] = "LOOPLENGTH=";
    const size_t scanned = std::min<size_t>(size, 1000);
    int64_t start = 0;
    int64_t length = 0;
    for (size_t at = 0; at < scanned; ++at) {
        if (image[at] != 'L') {
            continue;
        }
        // The `at + length <= size` test keeps memcmp inside the image when a tag begins near its
        // end.
        if (at + sizeof kStart - 1 <= size && std::memcmp(image + at, kStart, sizeof kStart - 1) == 0) {
            start = DigitsAt(image, size, at + sizeof kStart - 1);
        } else if (at + sizeof kLength - 1 <= size && std::memcmp(image + at, kLength, sizeof kLength - 1) == 0) {
            length = DigitsAt(image, size, at + sizeof kLength - 1);
        }
    }
    // A zero or missing value leaves the handle's map entry as it was. If only LOOPLENGTH is
    // present, the end equals the length, because the start counts as 0.
    if (start != 0) {
        loopStartByHandle[handle] = start;
    }
    if (length != 0) {
        loopEndByHandle[handle] = start + length;
    }
}

// The MIDI flag is set before the cache check, so it follows the file name on every call, even
// when the sound is already loaded. A cached path returns without loading anything; otherwise the
// whole file is read into memory and loaded from that image.
void Game_Sound::LoadFromFile(int32_t kind, int32_t slot, const std::string &name) {
    const std::string path = DataFolder + name;
    // BGS slots get the flag too, but only BGM consults it below; a BGS file is always loaded as a
    // sound handle.
    if (kind != kSoundSe) {
        MidiFlagAt(slot) = EndsInMidi(path) ? 1 : 0;
    }
    auto &cache = CacheOf(kind);
    if (cache.count(path) != 0) {
        return;
    }
    // The extension is matched anywhere in the path. The warning does not stop the load attempt.
    for (const char *image : {".png", ".PNG", ".jpg", ".JPG"}) {
        if (path.find(image) != std::string::npos) {
            ShowErrorBox(
                false, GetLocalizedText("音声ファイル読み込みエラー　強制終了の可能性があります"),
                FormatText(GetLocalizedText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), path.c_str()).c_str(),
                GetProcessingLocationText().c_str());
            break;
        }
    }
    std::vector<uint8_t> image;
    if (!ReadWholeFile(path, &image)) {
        if (!path.empty()) {
            ShowErrorBox(false, GetLocalizedText("音声ファイル読み込みエラー"),
                         FormatText(GetLocalizedText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), path.c_str()).c_str(),
                         GetProcessingLocationText().c_str());
        }
        return;
    }
    int32_t handle = -1;
    if (kind == kSoundSe) {
        // Sound effects ignore loop info and use the memory create type; BGM and BGS keep loop
        // info and use the memory-image type.
        SetSoundIgnoreLoopInfo(1);
        SetSoundCreateType(kSoundCreateTypeMemory);
        handle = LoadSoundFromMemory3Voices(image.data(), std::ssize(image));
    } else {
        SetSoundIgnoreLoopInfo(0);
        SetSoundCreateType(kSoundCreateTypeMemImage);
        if (kind == kSoundBgm && MidiFlag(slot) == 1) {
            // A MIDI BGM goes to the MIDI player's list under slot + 1. It gets no handle and no
            // cache entry, so callers find 0 for it in the cache.
            GetMidiPlayer().AddListFromMemory(image.data(), static_cast<int32_t>(image.size()), slot + 1);
            return;
        }
        if (kind == kSoundBgm) {
            // A non-MIDI BGM removes any MIDI item under the same slot + 1, so that an earlier
            // MIDI file in this slot is not left in the player's list.
            GetMidiPlayer().DeleteListItem(slot + 1);
        }
        handle = LoadSoundFromMemory3Voices(image.data(), std::ssize(image));
    }
    if (handle == -1) {
        ShowErrorBox(false, GetLocalizedText("サウンドデータを正常に読み込めませんでした"), path.c_str(),
                     GetProcessingLocationText().c_str());
        return;
    }
    cache[path] = handle;
    // The unscaled frequency is recorded so that later tempo changes compute original * tempo /
    // 100 from it, instead of compounding changes.
    originalFrequency[handle] = GetSoundHandleFrequency(handle);
    if (kind == kSoundBgm) {
        ReadOggLoopTags(handle, image.data(), image.size());
    }
}

// Returns -1 for a kind outside 0..2 or unusable text. Returns kSoundNothingToPlay after
// INITIALIZE or when the playing BGM or BGS only takes new settings. Otherwise it returns the
// spare slot that now holds the file.
int32_t Game_Sound::PlayByFileName(int32_t kind, int32_t fade, int32_t loopMs, int32_t volume, int32_t tempo,
                                   int32_t startMs, const std::string &givenText) {
    if (kind < 0 || kind > 2) {
        return -1;
    }
    if (givenText == "INITIALIZE") {
        Play(kSoundBgm, -1, 0, 0, -1);
        Play(kSoundBgs, -1, 0, 0, -1);
        Reset();
        return kSoundNothingToPlay;
    }
    GameRuntime.fileNameVolume = volume;
    // The spare counter (0..9) picks the slot after the list's regular part. With a list size of
    // 50 and counter 3, the slot is 53, and the list is grown to at least 54 entries.
    const int32_t index = GameRuntime.spareCounters[static_cast<size_t>(kind)];
    const int32_t slot = SoundListSize(kind) + index;
    if (ListCount(kind) < slot + 1) {
        SystemDatabase.SetDataCount(ListType(kind), slot + 1);
    }
    std::string text = givenText;
    EraseAll(text, '\r');
    const size_t firstBreak = text.find('\n');
    // A missing line break is allowed, but a break at position 0 or 1 rejects the text, so a name
    // needs at least two characters. The list may already have been grown by then.
    if (text.empty() || firstBreak == 0 || firstBreak == 1) {
        return -1;
    }
    std::vector<std::string> lines;
    size_t from = 0;
    // The text is split into at most four lines: name, volume, tempo and loop. For
    // "a.ogg\n80\n120\n500" these are 80, 120 and 500. A missing line keeps the value passed in.
    for (int part = 0; part < 3; ++part) {
        const size_t end = text.find('\n', from);
        if (end == std::string::npos) {
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    lines.push_back(text.substr(from)); // the loop line keeps everything after the third break
    const std::string name = lines[0];
    if (lines.size() >= 2) {
        volume = ReadSigned(lines[1]);
    }
    if (lines.size() >= 3) {
        tempo = ReadSigned(lines[2]);
        GameRuntime.fileNameVolume = volume;
    }
    if (lines.size() >= 4) {
        loopMs = ReadSigned(lines[3]);
    }
    const std::string path = DataFolder + name;
    // A nonzero start position deletes any cached handle for the path in both caches, so
    // LoadFromFile below reads the file anew.
    if (startMs != 0) {
        for (auto *cache : {&MusicNameCache, &EffectNameCache}) {
            auto it = cache->find(path);
            if (it != cache->end()) {
                DeleteSound(it->second);
                cache->erase(it);
            }
        }
    }
    LoadFromFile(kind, slot, name);
    auto &cache = CacheOf(kind);
    // h is 0 when the load failed or the BGM is MIDI, since neither leaves a cache entry.
    const int32_t h = cache.count(path) ? cache[path] : 0;
    if (kind == kSoundBgm) {
        // When the same piece is already playing, it is not restarted. It fades to the new volume
        // over max(1, fade + 1) frames, so fade 30 gives 31 frames, and takes the new tempo.
        // Volume 80 with a master of 50 gives 40.
        const bool sameMidi = bgmIsMidi && name == GlobalSystemState.bgmFileName;
        const bool sameAudio = !bgmIsMidi && h != 0 && h == currentBgm;
        if (sameMidi || sameAudio) {
            bgmFadeCount = bgmFadeLength = std::max(1, fade + 1);
            bgmStartVolume = previousBgmVolume = bgmVolume;
            bgmVolume = volume * Master(kSoundBgm) / 100;
            bgmTempo = tempo;
            if (sameMidi) {
                GetMidiPlayer().SetMasterTempo(static_cast<float>(tempo * 0.01));
                if (startMs != 0) {
                    GetMidiPlayer().Stop();
                    GetMidiPlayer().Play(midiListId, startMs, 0);
                }
            } else {
                if (startMs != 0) {
                    StopSoundHandle(currentBgm);
                    SetSoundHandlePositionMs(currentBgm, startMs);
                    PlaySoundHandle(currentBgm, kSoundPlayLoop, 0);
                }
                const int64_t original = originalFrequency.count(currentBgm) ? originalFrequency[currentBgm] : 0;
                // The frequency is computed in int64_t, so original * tempo cannot overflow. For
                // example, 44100 at tempo 150 gives 66150.
                SetSoundHandleFrequency(static_cast<int>(original * tempo / 100), currentBgm);
            }
            GlobalSystemState.bgmSettings[0] = bgmVolume;
            GlobalSystemState.bgmSettings[1] = bgmTempo;
            return kSoundNothingToPlay;
        }
    } else if (kind == kSoundBgs && h == currentBgs) {
        bgsFadeCount = bgsFadeLength = std::max(1, fade + 1);
        bgsStartVolume = previousBgsVolume = bgsVolume;
        bgsVolume = volume * Master(kSoundBgs) / 100;
        bgsTempo = tempo;
        const int64_t original = originalFrequency.count(currentBgs) ? originalFrequency[currentBgs] : 0;
        SetSoundHandleFrequency(static_cast<int>(original * tempo / 100), currentBgs);
        GlobalSystemState.bgsSettings[0] = bgsVolume;
        GlobalSystemState.bgsSettings[1] = bgsTempo;
        return kSoundNothingToPlay;
    } else if (kind == kSoundSe) {
        auto it = handleByNumber[kSoundSe].find(slot);
        // An effect still playing from this slot's old handle is recorded once in replacedEffects
        // before the slot takes the new handle, so that handle is not lost from view.
        if (it != handleByNumber[kSoundSe].end() && it->second > 0 && IsSoundHandlePlaying(it->second) > 0 &&
            std::find(replacedEffects.begin(), replacedEffects.end(), it->second) == replacedEffects.end()) {
            replacedEffects.push_back(it->second);
        }
    }
    handleByNumber[kind][slot] = h;
    SetSlotEntry(kind, slot, name, volume, tempo, loopMs);
    // (index + 9) % 10 is the slot used just before this one, wrapping from 0 to 9. Its name is
    // cleared, and the counter then advances, going from 9 back to 0.
    const int32_t before = SoundListSize(kind) + (index + 9) % kFileNameSlots;
    SystemDatabase.SetText(ListType(kind), before, 0, "");
    GameRuntime.spareCounters[static_cast<size_t>(kind)] = (index + 1) % kFileNameSlots;
    return slot;
}

// Unlike PlayByFileName, this always uses the first spare slot, at list size + 0, and leaves the
// spare counter as it is. A MIDI BGM or a failed load records handle 0.
void Game_Sound::WriteBackFileName(int32_t kind) {
    if (kind != kSoundBgm && kind != kSoundBgs) {
        return;
    }
    const int32_t slot = SoundListSize(kind);
    if (ListCount(kind) < slot + 1) {
        SystemDatabase.SetDataCount(ListType(kind), slot + 1);
    }
    const std::string &name = kind == kSoundBgm ? GlobalSystemState.bgmFileName : GlobalSystemState.bgsFileName;
    const auto &settings = kind == kSoundBgm ? GlobalSystemState.bgmSettings : GlobalSystemState.bgsSettings;
    SetSlotEntry(kind, slot, name, settings[0], settings[1], settings[2]);
    LoadFromFile(kind, slot, name);
    auto &cache = CacheOf(kind);
    const auto it = cache.find(DataFolder + name);
    handleByNumber[kind][slot] = it != cache.end() ? it->second : 0;
}

void SetSoundListSizes() {
    for (int32_t kind = 0; kind < 3; ++kind) {
        // The last ten numbers of each list are the file-name slots.
        GameRuntime.spareStarts[static_cast<size_t>(kind)] = std::max(ListCount(kind) - kFileNameSlots, 0);
    }
}

void StartGameSound() {
    // The list sizes must be set before ResizeLists.
    SetSoundListSizes();
    GameSound.ResizeLists();
}

void UpdateGameSound() {
    GameSound.Update();
}

void RestartGameSound() {
    // Number -1 is played for every kind, and three frame steps follow before
    // DeleteAllSoundHandles removes every handle. Assigning a default Game_Sound then drops all
    // handle maps, fades and queues of the old front.
    GameSound.Play(kSoundBgm, -1, 0, 0, -1);
    GameSound.Play(kSoundBgs, -1, 0, 0, -1);
    GameSound.Play(kSoundSe, -1, 0, 0, -1);
    for (int i = 0; i < 3; ++i) {
        GameSound.Update();
    }
    DeleteAllSoundHandles();
    SetSoundListSizes();
    GameSound = Game_Sound();
    GameSound.ResizeLists();
    GameSound.Update();
}

void LeaveMapSceneSound() {
    // Stops the MIDI piece first, then stops with tag 0 and releases every sound.
    GetMidiPlayer().Stop();
    GameSound.StopPlaying(0);
    GameSound.ReleaseSounds(true);
}

void EndGameSound() {
    // The MIDI player is stopped and its list cleared only when MIDI is available. The 100 ms wait
    // comes before the other sounds are stopped and released.
    if (MidiAvailable == 1) {
        GetMidiPlayer().Stop();
        GetMidiPlayer().ClearList();
        WaitMilliseconds(100);
    }
    GameSound.StopPlaying(-1);
    GameSound.ReleaseSounds(true);
}
