// The sound front: loading by number, playing BGM, BGS and effects with their
// fades and the effect queue, and releasing.
#include "game/shell/game_sound.h"

#include <algorithm>
#include <cstring>

#include "game/catalogue/catalogue.h"
#include "game/data/data_file.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_runtime.h"
#include "game/shell/midi_player.h"
#include "game/shell/runtime_values.h"
#include "rezov/base/handle.h"
#include "rezov/base/thread.h"
#include "rezov/file/file_handle.h"
#include "rezov/sound/loop_points.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"
#include "rezov/sound/sound_system.h"

// Maps a name key to a loaded handle. BGM and BGS share this map, because CacheOf returns it for
// every kind other than SE. Its entries are removed by handle whenever that handle is released.
std::map<std::string, int32_t> MusicNameCache;
// The SE counterpart of MusicNameCache. It is cleared together with it on construction, reset,
// destruction and full release.
std::map<std::string, int32_t> EffectNameCache;
// Defined after both caches, so within this file they are constructed before the Game_Sound
// constructor clears them.
Game_Sound GameSound;

namespace sound_detail {

// The kind's list in the system database: BGM type 1, BGS 2, SE 3.
int32_t ListType(int32_t kind) {
    return kind + 1;
}

int32_t ListCount(int32_t kind) {
    return SystemDatabase.GetDataCount(ListType(kind));
}

// True only when number lies in 0..ListCount-1 and item is below the item count of the kind's
// System DB type.
bool HasItem(int32_t kind, int32_t number, int32_t item) {
    return number >= 0 && number < ListCount(kind) && item < SystemDatabase.GetItemCount(ListType(kind));
}

// Numbers outside the list (or items that are not there) read as absent.
std::string ItemText(int32_t kind, int32_t number) {
    // Item 0 must be a text item (item kind 2); it holds the file name. An empty result is how
    // callers tell "no sound set", for example PlaySeByNumber.
    if (!HasItem(kind, number, 0) || SystemDatabase.GetItemKind(ListType(kind), 0) != 2) {
        return "";
    }
    return SystemDatabase.GetText(ListType(kind), number, 0);
}

int32_t ItemNumber(int32_t kind, int32_t number, int32_t item) {
    // Item kind 1 is numeric. Absent or non-numeric items read 0, which PercentOr100 and the
    // frequency code treat as "default".
    if (!HasItem(kind, number, item) || SystemDatabase.GetItemKind(ListType(kind), item) != 1) {
        return 0;
    }
    return SystemDatabase.GetNumber(ListType(kind), number, item);
}

int32_t SoundListSize(int32_t kind) {
    // The data count before the spare entries. Numbers at or above it are spare entries, which
    // LoadFromDatabase returns from without loading.
    return GameRuntime.spareStarts[static_cast<size_t>(kind)];
}

int32_t Master(int32_t kind) {
    // A per-kind percentage applied on top of each entry's own volume item.
    return GlobalSystemState.volumeCorrections[static_cast<size_t>(kind)];
}

bool MusicOn() {
    // Together with EffectsOn this reads SEandBGM as 0 none, 1 effects only, 2 music only, 3 both.
    return SEandBGM == 2 || SEandBGM == 3;
}

bool EffectsOn() {
    return SEandBGM == 1 || SEandBGM == 3;
}

bool OldData() {
    // Data version 210 or less selects volume scale 1.0 instead of 2.5 in Update, and the older
    // MIDI volume curve.
    return GameInfo.Number(kNumberDataVersion) <= 210;
}

int32_t PercentOr100(int32_t value) {
    // An empty volume or tempo item reads 0 and means 100 %. For example, a blank volume item
    // gives full entry volume.
    return value == 0 ? 100 : value;
}

// ".mid" or ".MID" at the end, or with one character after it.
bool EndsInMidi(const std::string &name) {
    // Case must match exactly: ".mid" or ".MID", not ".Mid". With back 5 the four characters may
    // be followed by one more. For example, "a.mid" and "a.midx" both match, but "a.midxy" does
    // not.
    for (const char *ending : {".mid", ".MID"}) {
        for (size_t back : {size_t{4}, size_t{5}}) {
            if (name.size() >= back && name.compare(name.size() - back, 4, ending) == 0) {
                return true;
            }
        }
    }
    return false;
}

void Box(const char *line1, const std::string &line2, const std::string &line3) {
    // The first argument is always false here. The two std::string lines are passed as C strings.
    ShowErrorBox(false, line1, line2.c_str(), line3.c_str());
}

// Reads a whole file of the game folder; false when it cannot be opened.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *image) {
    CheckPathLength(path.c_str()); // warns; the open goes ahead
    const DxHandleValue file = OpenFileForRead(path.c_str());
    if (file <= 0) {
        return false;
    }
    // A negative size is clamped to 0. The image is then trimmed to the bytes actually read, so a
    // short read yields a shorter image, and an empty file still returns true; the decode step
    // then reports it.
    const int64_t size = GetFileSizeByName(path.c_str());
    image->assign(static_cast<size_t>(std::max<int64_t>(size, 0)), 0);
    const int64_t read = image->empty() ? 0 : ReadFileData(image->data(), image->size(), file);
    CloseFileHandle(file);
    image->resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
    return true;
}

void DeleteSound(int32_t handle) {
    // Handle 0 means "none" and -1 a failed load, so only positive handles are deleted.
    if (handle > 0) {
        DeleteHandle(handle, 0, 0);
    }
}

void DropFromCache(std::map<std::string, int32_t> &cache, int32_t handle) {
    // Erases every entry holding the handle. ReleaseHandle and PlayBgm remove only the first one
    // they find.
    for (auto it = cache.begin(); it != cache.end();) {
        it = it->second == handle ? cache.erase(it) : std::next(it);
    }
}

std::map<std::string, int32_t> &CacheOf(int32_t kind) {
    return kind == kSoundSe ? EffectNameCache : MusicNameCache;
}

int32_t NumberHolding(const std::map<int32_t, int32_t> &byNumber, int32_t handle) {
    // std::map iterates in ascending key order, so the lowest number holding the handle wins.
    // Returns -1 when no number holds it.
    for (const auto &[number, held] : byNumber) {
        if (held == handle) {
            return number;
        }
    }
    return -1;
}

int32_t &CurrentNumber(int32_t kind) {
    // Any kind other than BGM yields the BGS number.
    return kind == kSoundBgm ? GlobalSystemState.bgmNumber : GlobalSystemState.bgsNumber;
}

} // namespace sound_detail

using namespace sound_detail;

int32_t MidiVolumeCurve(int32_t value) {
    // Old data keeps positive values and halves zero or negative ones, so -40 becomes -20. Newer
    // data keeps values from -110 up and halves only the excess below it: -130 gives -130 - (-20 /
    // 2) = -120.
    if (OldData()) {
        return value > 0 ? value : value / 2;
    }
    return value >= -110 ? value : value - (value + 110) / 2;
}

void PlaySeByNumber(int32_t number) {
    // Negative numbers and entries without a file name are ignored. Tag -1 makes PlaySe queue a
    // duplicate of the loaded handle.
    if (number >= 0 && !ItemText(kSoundSe, number).empty()) {
        GameSound.Play(kSoundSe, number, 0, 0, -1);
    }
}

Game_Sound::Game_Sound() {
    MusicNameCache.clear();
    EffectNameCache.clear();
}

Game_Sound::~Game_Sound() {
    // Deletes every sound handle through the sound library, not only those recorded in
    // handleByNumber.
    DeleteAllSoundHandles();
    MusicNameCache.clear();
    EffectNameCache.clear();
}

void Game_Sound::ResizeLists() {
    // One flag per BGM entry plus 20 spare slots, never below zero. Update later replaces
    // volumeScale each frame according to the data version.
    midiFlag.resize(static_cast<size_t>(std::max(ListCount(kSoundBgm) + 20, 0)), 0);
    volumeScale = 2.5;
}

// The one flag list serves BGM and BGS slots alike; it grows to the slot
// before a write, so a long BGS list never writes past it.
int32_t &Game_Sound::MidiFlagAt(int32_t slot) {
    // A negative slot is folded onto slot 0.
    const size_t index = static_cast<size_t>(std::max(slot, 0));
    if (midiFlag.size() <= index) {
        midiFlag.resize(index + 1, 0);
    }
    return midiFlag[index];
}

int32_t Game_Sound::MidiFlag(int32_t slot) const {
    // Slots beyond the list read 0, which means not flagged as MIDI: played as ordinary audio.
    return slot >= 0 && static_cast<size_t>(slot) < midiFlag.size() ? midiFlag[static_cast<size_t>(slot)] : 0;
}

bool Game_Sound::Reset() {
    // The flags are rebuilt before ReleaseSounds(true), which deletes all handles and clears both
    // caches. The rest returns to silence: fade counts of -1 mean no fade runs in Update, and
    // clearing midiPreloaded makes the next Play scan for MIDI again.
    midiFlag.clear();
    ResizeLists();
    ReleaseSounds(true);
    previousBgm = currentBgm = previousBgs = currentBgs = 0;
    bgmFadeCount = bgsFadeCount = bgmFadeLength = bgsFadeLength = -1;
    bgmVolume = bgsVolume = bgmStartVolume = bgsStartVolume = previousBgmVolume = previousBgsVolume = 100;
    bgmTempo = bgsTempo = 100;
    loadedEffectCount = 0;
    bgmIsMidi = midiPreloaded = false;
    seQueue.clear();
    replacedEffects.clear();
    MusicNameCache.clear();
    EffectNameCache.clear();
    return true;
}

bool Game_Sound::LoadFromDatabase(int32_t kind, int32_t number) {
    // Returns true when there is nothing to do or the load succeeded, and false on failure or for
    // a BGM entry flagged as MIDI. Number -1 and a disabled sound kind are both "nothing to do".
    if (number == -1 || (kind == kSoundSe ? !EffectsOn() : !MusicOn())) {
        return true;
    }
    // Spare entries and numbers already holding a handle are not loaded again.
    if (number >= SoundListSize(kind) ||
        (handleByNumber[kind].count(number) != 0 && handleByNumber[kind][number] != 0)) {
        return true;
    }
    if (kind == kSoundBgm && MidiFlag(number) == 1) {
        // MIDI BGM is played by the MIDI player from PreloadMidi's list, never as a sound handle.
        return false;
    }
    // Effects ignore loop info and are created in memory. Music is kept as a memory image so that
    // its loop tags can be read after decoding.
    SetSoundIgnoreLoopInfo(kind == kSoundSe ? 1 : 0);
    SetSoundCreateType(kind == kSoundSe ? kSoundCreateTypeMemory : kSoundCreateTypeMemImage);
    const std::string name = ItemText(kind, number);
    const std::string path = GameFolder + name;
    std::vector<uint8_t> image;
    // The message differs between an empty file name and a named file that cannot be opened. Both
    // return false.
    if (!ReadWholeFile(path, &image)) {
        const char *title = GetLocalizedText("音声ファイル読み込みエラー");
        if (name.empty()) {
            Box(title,
                FormatText(GetLocalizedText("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。"
                                            "ファイル名を設定してください。"),
                           kind + 1, number),
                GetProcessingLocationText());
        } else {
            Box(title,
                FormatText(GetLocalizedText("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"), kind + 1, number, path.c_str()),
                GetProcessingLocationText());
        }
        return false;
    }
    // Any ".mid" or ".MID" anywhere in the name is refused for BGS and SE. This is a looser test
    // than EndsInMidi.
    if (kind != kSoundBgm && (name.find(".mid") != std::string::npos || name.find(".MID") != std::string::npos)) {
        Box(GetLocalizedText(kind == kSoundBgs ? "音声ファイル読み込みエラー  BGSにMIDIが設定されています"
                                               : "音声ファイル読み込みエラー　SEにMIDIが設定されています"),
            name, GetProcessingLocationText());
        return false;
    }
    const DxHandleValue handle = kind == kSoundSe ? LoadSoundFromMemory(image.data(), std::ssize(image), 3)
                                                  : LoadSoundFromMemory3Voices(image.data(), std::ssize(image));
    if (handle == -1) {
        // A file that opens but does not decode is reported like a missing one.
        Box(GetLocalizedText("サウンドデータを正常に読み込めませんでした"), path, GetProcessingLocationText());
        return false;
    }
    // The base frequency recorded here is what tempo and frequency percentages scale. For example,
    // 44100 Hz at 150 % becomes 66150.
    handleByNumber[kind][number] = handle;
    originalFrequency[handle] = GetSoundHandleFrequency(handle);
    if (kind == kSoundSe) {
        ++loadedEffectCount; // kept only: nothing chooses an effect to release beyond 30
    } else {
        // Loop tags are read only for BGM and BGS, since effects were created with loop info
        // ignored.
        ReadOggLoopTags(handle, image.data(), image.size());
    }
    return true;
}

void Game_Sound::Play(int32_t kind, int32_t number, int32_t fade, int32_t startMs, int32_t tag) {
    // While a kind is switched off, the requested BGM or BGS number is still stored in the saved
    // state, so it is known once music is switched on. The 65535 mapping below runs only after
    // this check.
    if (kind == kSoundSe) {
        if (!EffectsOn()) {
            return;
        }
    } else if (!MusicOn()) {
        if (kind == kSoundBgm && number > -2) {
            GlobalSystemState.bgmNumber = number;
        } else if (kind == kSoundBgs) {
            GlobalSystemState.bgsNumber = std::max(number, -1);
        }
        return;
    }
    // 65535 is treated exactly like -1, which means stop.
    if (number == 65535) {
        number = -1;
    }
    // MIDI files are scanned once, on the first Play after construction or Reset.
    if (!midiPreloaded) {
        PreloadMidi();
    }
    if (kind == kSoundBgm) {
        PlayBgm(number, fade, startMs);
    } else if (kind == kSoundBgs) {
        PlayBgs(number, fade, startMs);
    } else if (kind == kSoundSe) {
        PlaySe(number, fade, tag);
    }
}

void Game_Sound::ApplyLoopPoint(int32_t handle, int32_t loopMs, bool withEnd) {
    // A nonzero item 3 sets the loop point in milliseconds. Otherwise the loop start stored for
    // the handle is used, or 0 ms when none is stored. Only BGM passes withEnd, which also applies
    // the stored loopEndByHandle value.
    if (loopMs != 0) {
        SetSoundHandleLoopPointMs(handle, loopMs);
        return;
    }
    if (auto it = loopStartByHandle.find(handle); it != loopStartByHandle.end()) {
        SetSoundHandleLoopPointSamples(handle, it->second);
    } else {
        SetSoundHandleLoopPointMs(handle, 0);
    }
    if (auto it = loopEndByHandle.find(handle); withEnd && it != loopEndByHandle.end()) {
        SetSoundHandleLoopStartSamples(handle, it->second);
    }
}

void Game_Sound::SetFrequencyPercent(int32_t handle, int32_t percent) {
    const int64_t original = originalFrequency.count(handle) ? originalFrequency[handle] : 0;
    // A percent of 0 or less passes -1 instead of a scaled frequency.
    SetSoundHandleFrequency(percent > 0 ? static_cast<int>(original * percent / 100) : -1, handle);
}

void Game_Sound::StopBgmAsMissing() {
    // Silences the BGM and clears its saved number and file name. It does not touch the fade
    // counters, so any running fade continues on the cleared volumes.
    GlobalSystemState.bgmNumber = -1;
    previousBgmVolume = bgmVolume;
    bgmVolume = 0;
    currentBgm = 0;
    bgmStartVolume = 0;
    GameRuntime.bgmVolumeItem = 0;
    GlobalSystemState.bgmFileName.clear();
}

void Game_Sound::PlayBgm(int32_t n, int32_t fade, int32_t startMs) {
    MidiPlayer &midi = GetMidiPlayer();
    // Requesting the BGM already playing only restarts it, and only when startMs is nonzero. For
    // example, startMs 3000 seeks to 3 s on the audio handle or replays the MIDI list id from
    // there.
    if (n == GlobalSystemState.bgmNumber) {
        if (n < 0 || startMs == 0) {
            return;
        }
        if (bgmIsMidi) {
            midi.Stop();
            midi.Play(midiListId, startMs, 0);
        } else {
            StopSoundHandle(currentBgm);
            SetSoundHandlePositionMs(currentBgm, startMs);
            PlaySoundHandle(currentBgm, kSoundPlayLoop, 0);
        }
        GameRuntime.bgmVolumeItem = PercentOr100(ItemNumber(kSoundBgm, n, 1));
        return;
    }
    const auto loadedIt = handleByNumber[kSoundBgm].find(n);
    const int32_t loadedOfN = loadedIt != handleByNumber[kSoundBgm].end() ? loadedIt->second : 0;
    // The handle still fading out from an earlier change is dropped now, unless it is the one n
    // would reuse. Its volume is zeroed first. ReleaseHandle also refuses the current BGM.
    if (previousBgm != 0 && previousBgm != loadedOfN) {
        SetSoundHandleVolume(0, previousBgm);
        ReleaseHandle(kSoundBgm, previousBgm);
    }
    // When the older fading track was MIDI and the current one is not, the MIDI player is stopped
    // and given 1 ms before the next change.
    if (previousBgmIsMidi && !bgmIsMidi) {
        midi.Stop();
        WaitMilliseconds(1);
    }
    // The current track moves into the outgoing slot, so UpdateBgmFade can fade it out against the
    // new one.
    previousBgmIsMidi = bgmIsMidi;
    previousBgm = currentBgm;

    // Stop. With fade 0 the current handle of a listed number is deleted at once. Otherwise it
    // fades out: fade+1 frames, so fade 0 sets count 1, one update plays at full outgoing volume,
    // and the next at count 0 stops it.
    if (n == -1) {
        bgmIsMidi = false;
        previousBgmVolume = bgmVolume;
        bgmVolume = 0;
        const int32_t current = GlobalSystemState.bgmNumber;
        if (fade == 0 && current >= 0) {
            auto it = handleByNumber[kSoundBgm].find(current);
            if (it != handleByNumber[kSoundBgm].end()) {
                if (current < SoundListSize(kSoundBgm)) {
                    DeleteSound(it->second);
                    if (previousBgm == it->second) {
                        previousBgm = 0;
                    }
                }
                originalFrequency.erase(it->second);
                handleByNumber[kSoundBgm].erase(it);
            }
        }
        GlobalSystemState.bgmNumber = -1;
        currentBgm = 0;
        bgmFadeCount = bgmFadeLength = fade + 1;
        bgmStartVolume = 0;
        GlobalSystemState.bgmFileName.clear();
        return;
    }
    // ItemText of a negative number is empty, so the box's second line is blank.
    if (n < -1) {
        Box(GetLocalizedText("サウンドデータを正常に読み込めませんでした"), ItemText(kSoundBgm, n), "");
        StopBgmAsMissing();
        return;
    }

    // The number is saved before loading, so the MIDI, flag -1 and failure paths below still leave
    // it recorded.
    GlobalSystemState.bgmNumber = n;
    const int32_t master = Master(kSoundBgm);
    const int32_t flag = MidiFlag(n);
    // Flag 1 marks a MIDI file preloaded as list id n+1. When MIDI is unavailable nothing plays,
    // but the number stays recorded.
    if (flag == 1) {
        if (MidiAvailable == 0) {
            return;
        }
        bgmIsMidi = true;
        currentBgm = 0;
        previousBgmVolume = bgmVolume;
        // The player starts at -127 and UpdateBgmFade raises it to the target level.
        midi.SetMasterVolume(-127);
        bgmTempo = PercentOr100(ItemNumber(kSoundBgm, n, 2));
        midi.SetMasterTempo(static_cast<float>(bgmTempo * 0.01));
        const int32_t volumeItem = PercentOr100(ItemNumber(kSoundBgm, n, 1));
        // Entry volume percent times master percent. For example, 80 and 50 give 40.
        bgmVolume = volumeItem * master / 100;
        bgmStartVolume = 0;
        bgmFadeCount = bgmFadeLength = fade + 1;
        // Item 3 is clamped to -24..24 before being passed to the player as its third argument.
        const int32_t key = std::clamp(ItemNumber(kSoundBgm, n, 3), -24, 24);
        midiListId = n + 1;
        midi.Play(n + 1, startMs, key);
        // A zero volume keeps the MIDI paused. UpdateBgmFade restarts it once the volume becomes
        // nonzero.
        if (bgmVolume == 0) {
            midi.Pause();
            GameRuntime.midiPaused = true;
        } else {
            GameRuntime.midiPaused = false;
        }
        GlobalSystemState.bgmFileName = ItemText(kSoundBgm, n);
        GlobalSystemState.bgmSettings = {volumeItem, bgmTempo, 0};
        GameRuntime.midiListIdPlayed = n + 1;
        GameRuntime.bgmVolumeItem = volumeItem;
        return;
    }
    // Flag -1 means PreloadMidi could not open the file, so nothing is played.
    if (flag == -1) {
        return;
    }
    bgmIsMidi = false;
    if (previousBgm != 0) {
        for (auto it = MusicNameCache.begin(); it != MusicNameCache.end(); ++it) {
            if (it->second == previousBgm) {
                MusicNameCache.erase(it);
                break;
            }
        }
    }
    const int32_t item1 = ItemNumber(kSoundBgm, n, 1);
    const int32_t item2 = ItemNumber(kSoundBgm, n, 2);
    const int32_t item3 = ItemNumber(kSoundBgm, n, 3);
    // On a failed load the requested settings are still saved and a fade is started. currentBgm
    // keeps its earlier handle.
    if (!LoadFromDatabase(kSoundBgm, n)) {
        bgmFadeCount = bgmFadeLength = fade + 1;
        bgmVolume = item1;
        GlobalSystemState.bgmSettings = {item1, item2, item3};
        return;
    }
    // Zero when LoadFromDatabase returned true without loading, for example for a spare number
    // never loaded.
    const int32_t h = handleByNumber[kSoundBgm].count(n) ? handleByNumber[kSoundBgm][n] : 0;
    if (h == 0) {
        StopBgmAsMissing();
        return;
    }
    currentBgm = h;
    previousBgmVolume = bgmVolume;
    const int32_t volumeItem = PercentOr100(item1);
    GameRuntime.bgmVolumeItem = volumeItem;
    // This value is later multiplied by volumeScale. For example, 40 at scale 2.5 reaches the
    // library as 100.
    bgmVolume = volumeItem * master / 100;
    bgmStartVolume = 0;
    bgmFadeCount = bgmFadeLength = fade + 1;
    ApplyLoopPoint(h, item3, true);
    // Item 2 is a tempo percent applied by changing the frequency. 0 keeps the stored tempo at 100
    // and passes -1 as the frequency.
    bgmTempo = item2 > 0 ? item2 : 100;
    SetFrequencyPercent(h, item2);
    // A reused handle is already audible and keeps its volume. A new one starts silent and is
    // raised by the fade.
    if (h != previousBgm) {
        SetSoundHandleVolume(0, h);
    }
    // With a start time the handle is seeked and played with last argument 0. Without one it is
    // played with 1, and only when it is not the reused handle.
    if (startMs >= 1) {
        SetSoundHandlePositionMs(h, startMs);
        PlaySoundHandle(h, kSoundPlayLoop, 0);
    } else if (h != previousBgm) {
        PlaySoundHandle(h, kSoundPlayLoop, 1);
    }
    GlobalSystemState.bgmFileName = ItemText(kSoundBgm, n);
    GlobalSystemState.bgmSettings = {volumeItem, item2, item3};
}

void Game_Sound::PlayBgs(int32_t n, int32_t fade, int32_t startMs) {
    // Unlike BGM, repeating the current BGS number does nothing, even with a start time.
    if (n == GlobalSystemState.bgsNumber) {
        return;
    }
    const auto loadedIt = handleByNumber[kSoundBgs].find(n);
    const int32_t loadedOfN = loadedIt != handleByNumber[kSoundBgs].end() ? loadedIt->second : 0;
    // The outgoing handle is dropped when stopping with -1, or when switching to a handle other
    // than the one n would reuse. Numbers below -1 leave it alone.
    if (previousBgs != 0 && (n == -1 || (n >= 0 && previousBgs != loadedOfN))) {
        SetSoundHandleVolume(0, previousBgs);
        ReleaseHandle(kSoundBgs, previousBgs);
    }
    previousBgs = currentBgs;
    // Every negative number stops the BGS, fading out over fade+1 frames. The handle is deleted at
    // once only with fade 0.
    if (n < 0) {
        previousBgsVolume = bgsVolume;
        bgsVolume = 0;
        const int32_t current = GlobalSystemState.bgsNumber;
        if (fade == 0 && current >= 0) {
            auto it = handleByNumber[kSoundBgs].find(current);
            if (it != handleByNumber[kSoundBgs].end()) {
                if (current < SoundListSize(kSoundBgs)) {
                    DeleteSound(it->second);
                    if (previousBgs == it->second) {
                        previousBgs = 0;
                    }
                }
                handleByNumber[kSoundBgs].erase(it);
            }
        }
        GlobalSystemState.bgsNumber = -1;
        currentBgs = 0;
        bgsFadeCount = bgsFadeLength = fade + 1;
        bgsStartVolume = 0;
        GlobalSystemState.bgsFileName.clear();
        return;
    }
    const int32_t item1 = ItemNumber(kSoundBgs, n, 1);
    const int32_t item2 = ItemNumber(kSoundBgs, n, 2);
    const int32_t item3 = ItemNumber(kSoundBgs, n, 3);
    if (!LoadFromDatabase(kSoundBgs, n)) {
        bgsFadeCount = bgsFadeLength = fade + 1;
        bgsVolume = item1;
        GlobalSystemState.bgsSettings = {item1, item2, item3};
        return;
    }
    const int32_t h = handleByNumber[kSoundBgs].count(n) ? handleByNumber[kSoundBgs][n] : 0;
    // No handle: silence, with the volume item taken from the previously saved BGS settings.
    if (h == 0) {
        GlobalSystemState.bgsNumber = -1;
        GlobalSystemState.bgsFileName.clear();
        previousBgsVolume = bgsVolume;
        bgsVolume = 0;
        currentBgs = 0;
        bgsFadeCount = bgsFadeLength = fade + 1;
        bgsStartVolume = 0;
        GameRuntime.bgsVolumeItem = GlobalSystemState.bgsSettings[0];
        return;
    }
    GlobalSystemState.bgsNumber = n;
    currentBgs = h;
    previousBgsVolume = bgsVolume;
    const int32_t volumeItem = PercentOr100(item1);
    // Never below 1. For example, item 1 with master 50 gives 0, which becomes 1.
    bgsVolume = std::max(1, volumeItem * Master(kSoundBgs) / 100);
    bgsStartVolume = 0;
    bgsFadeCount = bgsFadeLength = fade + 1;
    GameRuntime.bgsVolumeItem = volumeItem;
    ApplyLoopPoint(h, item3, false);
    bgsTempo = item2 > 0 ? item2 : 100;
    SetFrequencyPercent(h, item2);
    if (startMs >= 1) {
        SetSoundHandlePositionMs(h, startMs);
        PlaySoundHandle(h, kSoundPlayLoop, 0);
    } else {
        PlaySoundHandle(h, kSoundPlayLoop, 1);
    }
    // The handle starts playing at volume 0, and UpdateBgsFade raises it.
    SetSoundHandleVolume(0, h);
    GlobalSystemState.bgsFileName = ItemText(kSoundBgs, n);
    GlobalSystemState.bgsSettings = {item1, item2, item3};
}

void Game_Sound::PlaySe(int32_t n, int32_t delay, int32_t tag) {
    // A negative number is a stop request. With delay 0 it stops now; otherwise a marker with
    // handle -1 is queued for the tag.
    if (n <= -1) {
        if (delay == 0) {
            StopPlaying(tag);
        } else {
            seQueue.push_back({-1, delay, -1, tag});
        }
        return;
    }
    const int32_t master = Master(kSoundSe);
    // With a master of 0 or less nothing is loaded or queued.
    if (master <= 0) {
        return;
    }
    LoadFromDatabase(kSoundSe, n);
    // The load result is ignored, and only the recorded handle decides. A failed load has already
    // shown its box.
    const int32_t h = handleByNumber[kSoundSe].count(n) ? handleByNumber[kSoundSe][n] : 0;
    if (h <= 0) {
        return; // not loaded: the load reported it
    }
    // A nonzero tag plays a private duplicate, which StopPlaying and the queue delete with their
    // entry. Tag 0 plays the shared loaded handle.
    const int32_t entryHandle = tag != 0 ? DuplicateSoundHandle(h) : h;
    if (entryHandle <= 0) {
        return;
    }
    const int32_t item1 = ItemNumber(kSoundSe, n, 1);
    const int32_t item2 = ItemNumber(kSoundSe, n, 2);
    // Queued, not played: UpdateEffectQueue starts it when its delay reaches 0. Item 3 is stored
    // in the entry's third field.
    seQueue.push_back({entryHandle, delay, ItemNumber(kSoundSe, n, 3), tag});
    // An empty volume item uses the master directly. For example, item 60 with master 80 gives 48,
    // and scale 2.5 sends 120.
    const int32_t volume = item1 != 0 ? std::max(1, item1 * master / 100) : master * 100 / 100;
    SetSoundHandleVolume(static_cast<int>(volume * volumeScale), entryHandle);
    const int64_t original = originalFrequency.count(h) ? originalFrequency[h] : 0;
    // The base frequency comes from the loaded handle h, because a duplicate has no entry in
    // originalFrequency.
    SetSoundHandleFrequency(item2 != 0 ? static_cast<int>(original * item2 / 100) : -1, entryHandle);
}

void Game_Sound::StopPlaying(int32_t tag) {
    for (auto it = seQueue.begin(); it != seQueue.end();) {
        // Tag -1 matches every entry. Entries with a nonzero tag own duplicates, so those are
        // deleted as well as stopped.
        if (tag == -1 || it->tag == tag) {
            if (it->handle > 0) {
                StopSoundHandle(it->handle);
                if (it->tag != 0) {
                    DeleteSound(it->handle);
                }
            }
            it = seQueue.erase(it);
        } else {
            ++it;
        }
    }
    // Tags 0 and -1 also stop every loaded effect within the list and every replaced effect, since
    // untagged effects play on shared handles.
    if (tag == 0 || tag == -1) {
        for (const auto &[number, handle] : handleByNumber[kSoundSe]) {
            if (number < ListCount(kSoundSe) && handle > 0) {
                StopSoundHandle(handle);
            }
        }
        for (const int32_t handle : replacedEffects) {
            if (IsSoundHandlePlaying(handle) > 0) {
                StopSoundHandle(handle);
            }
        }
        replacedEffects.clear();
    }
}

void Game_Sound::ReleaseOutgoing(int32_t kind, int32_t handle) {
    // Like ReleaseHandle, but without the current-handle guard, and it clears every MusicNameCache
    // entry holding the handle. Only the fade-end code calls it, after checking that the handle is
    // not current.
    const int32_t number = NumberHolding(handleByNumber[kind], handle);
    if (number >= 0) {
        handleByNumber[kind].erase(number);
        originalFrequency.erase(handle);
    }
    StopSoundHandle(handle);
    DeleteSound(handle);
    DropFromCache(MusicNameCache, handle);
}

void Game_Sound::UpdateBgmFade() {
    // c runs from L down to 0. The outgoing volume is c/L of previousBgmVolume; the incoming one
    // is rest times the target plus c/L of the start volume, using integer division. For example,
    // with L 30, c 15, previous 100, target 80, start 0 and scale 2.5: outgoing 125, incoming 100.
    const int32_t c = bgmFadeCount;
    const int32_t L = std::max(bgmFadeLength, 1);
    const double rest = static_cast<double>(L - c) / L;
    const int outAudio =
        static_cast<int>(static_cast<int>(static_cast<double>(c) / L * previousBgmVolume) * volumeScale);
    // The MIDI level is (volume - 110) * 1.27, shaped by MidiVolumeCurve. With previous 100 at c
    // 0: -139, which the new curve turns into -125.
    const int32_t outMidi =
        MidiVolumeCurve(static_cast<int32_t>((previousBgmVolume - 110) * 1.27 - (L - c) * 127.0 / L));
    const int curAudio = static_cast<int>((static_cast<int>(rest * bgmVolume) + c * bgmStartVolume / L) * volumeScale);
    const int32_t curMidi = MidiVolumeCurve(
        static_cast<int32_t>((rest * bgmVolume + static_cast<double>(c) * bgmStartVolume / L - 110) * 1.27));
    MidiPlayer &midi = GetMidiPlayer();
    auto fadeOutMidi = [&] {
        midi.SetMasterVolume(outMidi);
        if (c == 0) {
            midi.Stop();
        }
    };
    // After a stop only the outgoing track fades. Its handle, or the MIDI player, is stopped when
    // the count reaches 0.
    if (GlobalSystemState.bgmNumber == -1) {
        if (previousBgmIsMidi) {
            fadeOutMidi();
        } else if (previousBgm != 0) {
            SetSoundHandleVolume(outAudio, previousBgm);
            if (c == 0) {
                StopSoundHandle(previousBgm);
            }
        }
    } else {
        if (previousBgmIsMidi && !bgmIsMidi) {
            fadeOutMidi();
        } else if (!previousBgmIsMidi) {
            // A reused handle is both outgoing and current, so it is dropped from the outgoing
            // slot and not faded out.
            if (previousBgm == currentBgm) {
                previousBgm = 0;
            }
            if (previousBgm != 0) {
                SetSoundHandleVolume(outAudio, previousBgm);
            }
        }
        if (bgmIsMidi) {
            // A zero target pauses the MIDI only at the end of the fade, so it can fade down
            // first.
            if ((bgmVolume == 0 || Master(kSoundBgm) == 0) && c == 0) {
                if (!GameRuntime.midiPaused) {
                    midi.Pause();
                    GameRuntime.midiPaused = true;
                }
            } else {
                if (GameRuntime.midiPaused && bgmVolume != 0) {
                    midi.Restart();
                    GameRuntime.midiPaused = false;
                }
                midi.SetMasterVolume(curMidi);
            }
        } else if (currentBgm != 0) {
            SetSoundHandleVolume(curAudio, currentBgm);
        }
    }
    // At the end of the fade the outgoing handle is released unless it is still the current one.
    if (c == 0) {
        if (previousBgm != 0 && previousBgm != currentBgm) {
            ReleaseOutgoing(kSoundBgm, previousBgm);
        }
        previousBgm = 0;
    }
    // Counts down by FrameFactor with a floor of 0. The pass at 0 runs once, then -1 ends the
    // fade. For example, with FrameFactor 2: 5, 3, 1, 0, -1.
    bgmFadeCount = c > 0 ? std::max(0, c - FrameFactor) : -1;
}

void Game_Sound::UpdateBgsFade() {
    // The same arithmetic as UpdateBgmFade, without MIDI.
    const int32_t c = bgsFadeCount;
    const int32_t L = std::max(bgsFadeLength, 1);
    const double rest = static_cast<double>(L - c) / L;
    const int outAudio =
        static_cast<int>(static_cast<int>(static_cast<double>(c) / L * previousBgsVolume) * volumeScale);
    const int curAudio = static_cast<int>((static_cast<int>(rest * bgsVolume) + c * bgsStartVolume / L) * volumeScale);
    if (GlobalSystemState.bgsNumber == -1) {
        if (previousBgs != 0) {
            SetSoundHandleVolume(outAudio, previousBgs);
            if (c == 0) {
                StopSoundHandle(previousBgs);
            }
        }
    } else {
        if (previousBgs == currentBgs) {
            previousBgs = 0;
        }
        if (previousBgs != 0) {
            SetSoundHandleVolume(outAudio, previousBgs);
        }
        if (currentBgs != 0) {
            SetSoundHandleVolume(curAudio, currentBgs);
        }
    }
    if (c == 0) {
        if (previousBgs != 0 && previousBgs != currentBgs) {
            ReleaseOutgoing(kSoundBgs, previousBgs);
        }
        previousBgs = 0;
    }
    bgsFadeCount = c > 0 ? std::max(0, c - FrameFactor) : -1;
}

void Game_Sound::UpdateEffectQueue() {
    // Each entry is copied, because StopPlaying may erase from seQueue. After a stop marker runs,
    // the pass ends, since later indices may no longer be valid.
    for (size_t i = 0; i < seQueue.size(); ++i) {
        const QueuedEffect entry = seQueue[i];
        // Entries whose sound has finished are stopped explicitly before their delay is looked at.
        if (entry.handle > 0 && IsSoundHandlePlaying(entry.handle) <= 0) {
            StopSoundHandle(entry.handle);
        }
        if (entry.delay == 0) {
            if (entry.handle == -1) {
                StopPlaying(entry.tag);
                break;
            }
            PlaySoundHandle(entry.handle, kSoundPlayBack, 1);
        }
    }
    // Entries past their delay (-1) whose sound has finished are removed. Tagged duplicates are
    // deleted, and the handle is then offered to ReleaseHandle, which keeps a shared handle still
    // used by another entry.
    for (size_t i = 0; i < seQueue.size();) {
        QueuedEffect &entry = seQueue[i];
        if (entry.delay < 0 && IsSoundHandlePlaying(entry.handle) <= 0) {
            const QueuedEffect done = entry;
            seQueue.erase(seQueue.begin() + static_cast<std::ptrdiff_t>(i));
            if (done.tag >= 1 && done.handle > 0) {
                StopSoundHandle(done.handle);
                DeleteSound(done.handle);
            }
            if (done.handle > 0) {
                ReleaseHandle(kSoundSe, done.handle);
            }
            continue;
        }
        // Positive delays count down by FrameFactor to 0, and 0 becomes -1 after the frame it
        // played in. For example, with FrameFactor 1: 3, 2, 1, 0 (plays), -1 (removed once
        // silent).
        entry.delay = entry.delay <= 0 ? -1 : std::max(0, entry.delay - FrameFactor);
        ++i;
    }
}

void Game_Sound::Update() {
    // The scale is chosen again every frame from the data version, overriding what ResizeLists
    // set.
    volumeScale = OldData() ? 1.0 : 2.5;
    if (bgmFadeCount != -1) {
        UpdateBgmFade();
    }
    if (bgsFadeCount != -1) {
        UpdateBgsFade();
    }
    UpdateEffectQueue();
}

void Game_Sound::ReleaseHandle(int32_t kind, int32_t handle) {
    // Refuses handle 0 and the current BGM or BGS handle.
    if (handle == 0 || (kind == kSoundBgm && handle == currentBgm) || (kind == kSoundBgs && handle == currentBgs)) {
        return;
    }
    // A shared effect handle stays loaded while any queued entry still uses it.
    if (kind == kSoundSe &&
        std::any_of(seQueue.begin(), seQueue.end(), [&](const QueuedEffect &e) { return e.handle == handle; })) {
        return;
    }
    const int32_t number = NumberHolding(handleByNumber[kind], handle);
    if (number >= 0) {
        handleByNumber[kind].erase(number);
        originalFrequency.erase(handle);
        StopSoundHandle(handle);
        DeleteSound(handle);
    }
    // The first cache entry holding the handle is dropped even when no number held it.
    auto &cache = CacheOf(kind);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->second == handle) {
            cache.erase(it);
            break;
        }
    }
}

bool Game_Sound::ReleaseSound(int32_t kind, int32_t number) {
    // Kinds 0..2 only. Returns false when nothing is loaded for the number or when it is the
    // current BGM or BGS. Returns true once the handle is deleted.
    if (number < 0 || kind < 0 || kind > 2) {
        return false;
    }
    auto it = handleByNumber[kind].find(number);
    if (it == handleByNumber[kind].end() || it->second == 0) {
        return false;
    }
    const int32_t handle = it->second;
    if ((kind == kSoundBgm && handle == currentBgm) || (kind == kSoundBgs && handle == currentBgs)) {
        return false;
    }
    StopSoundHandle(handle);
    DeleteSound(handle);
    originalFrequency.erase(handle);
    handleByNumber[kind].erase(it);
    // For spare numbers the cached handle under DataFolder plus the entry's name is also stopped
    // and deleted.
    if (number >= SoundListSize(kind)) {
        auto &cache = CacheOf(kind);
        auto cached = cache.find(DataFolder + ItemText(kind, number));
        if (cached != cache.end()) {
            StopSoundHandle(cached->second);
            DeleteSound(cached->second);
            cache.erase(cached);
        }
    }
    return true;
}

void Game_Sound::ReleaseSounds(bool all) {
    // Numbers beyond the kind's list and zero handles are skipped.
    for (int32_t kind = 0; kind < 3; ++kind) {
        const int32_t count = ListCount(kind);
        for (auto it = handleByNumber[kind].begin(); it != handleByNumber[kind].end();) {
            const int32_t handle = it->second;
            if (it->first >= count || handle == 0) {
                ++it;
                continue;
            }
            // Without all, handles still playing and effects still queued are kept.
            const bool keep =
                !all && (IsSoundHandlePlaying(handle) > 0 ||
                         (kind == kSoundSe && std::any_of(seQueue.begin(), seQueue.end(),
                                                          [&](const QueuedEffect &e) { return e.handle == handle; })));
            if (keep) {
                ++it;
                continue;
            }
            DeleteSound(handle);
            originalFrequency.erase(handle);
            DropFromCache(CacheOf(kind), handle);
            it = handleByNumber[kind].erase(it);
        }
    }
    // all also deletes every handle the sound library holds and empties both caches.
    if (all) {
        DeleteAllSoundHandles();
        MusicNameCache.clear();
        EffectNameCache.clear();
    }
}

void Game_Sound::ForgetQueuedEffects() {
    // Untagged entries use shared handles, which stay loaded in handleByNumber.
    for (const QueuedEffect &entry : seQueue) {
        // Nothing else refers to a tagged effect's private copy once its
        // entry is gone.
        if (entry.tag != 0 && entry.handle > 0) {
            StopSoundHandle(entry.handle);
            DeleteSound(entry.handle);
        }
    }
    seQueue.clear();
}

void Game_Sound::PreloadMidi() {
    if (midiFlag.empty()) {
        ResizeLists();
    }
    MidiPlayer &midi = GetMidiPlayer();
    const int32_t count = std::min(SoundListSize(kSoundBgm), ListCount(kSoundBgm));
    for (int32_t f = 0; f < count; ++f) {
        const std::string name = ItemText(kSoundBgm, f);
        if (!EndsInMidi(name)) {
            continue;
        }
        const std::string path = DataFolder + name;
        CheckPathLength(path.c_str());
        const DxHandleValue file = OpenFileForRead(path.c_str());
        if (file <= 0) {
            MidiFlagAt(f) = -1;
            if (!name.empty()) {
                Box(GetLocalizedText("MIDI読み込みエラー"),
                    FormatText(GetLocalizedText("[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n"), 1, f,
                               name.c_str()),
                    "");
            }
            continue;
        }
        // Only with MidiAvailable 1 is the file added to the player, as list id f+1 to match
        // PlayBgm. The flag is still set to 1 otherwise, and PlayBgm then returns early when
        // MidiAvailable is 0.
        if (MidiAvailable == 1) {
            std::vector<uint8_t> image(static_cast<size_t>(std::max<int64_t>(GetFileSizeByName(path.c_str()), 0)));
            const int64_t read = image.empty() ? 0 : ReadFileData(image.data(), image.size(), file);
            image.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
            midi.AddListFromMemory(image.data(), static_cast<int32_t>(image.size()), f + 1);
        }
        CloseFileHandle(file);
        MidiFlagAt(f) = 1;
    }
    midiPreloaded = true;
}

void Game_Sound::FadeBgmTo(int32_t volume) {
    // Fades from the current volume to the new one. The remaining count is reused as the fade
    // length, at least 1. For example, from 100 to 40 with no fade running: one update at 100,
    // then 40.
    bgmStartVolume = previousBgmVolume = bgmVolume;
    bgmVolume = volume;
    bgmFadeCount = bgmFadeLength = std::max(bgmFadeCount, 1);
}

void Game_Sound::FadeBgsTo(int32_t volume) {
    bgsStartVolume = previousBgsVolume = bgsVolume;
    bgsVolume = volume;
    bgsFadeCount = bgsFadeLength = std::max(bgsFadeCount, 1);
}

void Game_Sound::SetBgmTempo(int32_t tempo) {
    // The tempo is stored even when nothing plays. MIDI takes it as a factor (150 gives 1.5),
    // while audio takes it through the frequency.
    bgmTempo = tempo;
    if (bgmIsMidi) {
        GetMidiPlayer().SetMasterTempo(static_cast<float>(tempo / 100.0));
    } else if (currentBgm != 0) {
        SetFrequencyPercent(currentBgm, tempo);
    }
}

void Game_Sound::SetBgsFrequency(int32_t percent) {
    // 0 or less passes -1 as the frequency, like a blank tempo item.
    bgsTempo = percent;
    if (currentBgs != 0) {
        SetFrequencyPercent(currentBgs, percent);
    }
}
