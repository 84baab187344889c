// The game's sound front as the map starts its music.
#include "game/map/map_sound.h"

#include "game/data/system_state.h"
#include "game/map/game_map.h"
#include "game/shell/game_runtime.h"
#include "game/shell/game_sound.h"

namespace {

// The number the map reads for a sound played by file name.
constexpr int32_t kPlayedByFileName = -3;

// Passes the map's sound requests on to GameSound, and reads its answers from the runtime and
// system state.
class GameSoundForMap : public MapSoundServices {
public:
    int32_t PlayByFileName(int32_t kind, int32_t fade, int32_t loop, int32_t volume, int32_t tempo, int32_t start,
                           const std::string &name, int32_t *reportedVolume) override {
        const int32_t result = GameSound.PlayByFileName(kind, fade, loop, volume, tempo, start, name);
        // The reported volume is read from the runtime after the sound plays; a null pointer skips
        // it.
        if (reportedVolume != nullptr) {
            *reportedVolume = GameRuntime.fileNameVolume;
        }
        return result;
    }
    void Play(int32_t kind, int32_t number, int32_t fade, int32_t start, int32_t tag) override {
        GameSound.Play(kind, number, fade, start, tag);
    }
    int32_t CurrentNumber(int32_t kind) override {
        // Any kind other than BGM is treated as BGS.
        const int32_t number = kind == kSoundBgm ? GlobalSystemState.bgmNumber : GlobalSystemState.bgsNumber;
        const int32_t spare = GameRuntime.spareStarts[static_cast<size_t>(kind == kSoundBgm ? 0 : 1)];
        // A non-negative number at or above the spare start was played by file name. For example,
        // with spare 100, number 120 reads -3 and number 5 reads 5.
        return number >= spare && number >= 0 ? kPlayedByFileName : number;
    }
    int32_t PieceVolume(int32_t kind) override {
        return kind == kSoundBgm ? GameRuntime.bgmVolumeItem : GameRuntime.bgsVolumeItem;
    }
    void RestartVolume(int32_t kind, int32_t volume) override {
        const int32_t master = GlobalSystemState.volumeCorrections[static_cast<size_t>(kind == kSoundBgm ? 0 : 1)];
        if (kind == kSoundBgm) {
            // The master correction scales the volume as a percentage with integer division:
            // master 80 and volume 50 fade to 40.
            GameSound.FadeBgmTo(master * volume / 100);
        } else {
            GameSound.FadeBgsTo(master * volume / 100);
        }
    }
    void Reset() override { GameSound.Reset(); }
};

// One instance for the whole program; InstallMapSound hands out its address.
GameSoundForMap MapGameSound;

} // namespace

void InstallMapSound() {
    SetMapSoundServices(&MapGameSound);
}
