// The text code's view of the running game: the global variables and system
// state, the loaded databases, Game.dat and the test-play switch.
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/shell/runtime_values.h"
#include "game/text/text_values.h"

namespace {

constexpr size_t kSettingSamplingMode = 18;

PictureNameFunction PictureNameSource = nullptr;

// Answers the text code's value queries from the running game. Numbers, strings and the one-shot
// map go to GlobalVariables, font names and found states go to GlobalSystemState, and the sampling
// mode comes from a Game.dat setting.
class GameTextValues final : public TextValueSource {
public:
    int32_t GetNumber(int32_t code) override { return GlobalVariables.GetNumber(code); }
    std::string GetString(int32_t code) override { return GlobalVariables.GetString(code); }
    void SetNumber(int32_t code, int32_t value) override { GlobalVariables.SetNumber(code, value); }
    void SetMapOverride(int32_t map) override { GlobalVariables.oneShotMap = map; }
    std::string GetPictureName(int32_t id) override {
        // Until SetPictureNameSource installs a function, every picture id answers kNoPictureName.
        return PictureNameSource != nullptr ? PictureNameSource(id) : kNoPictureName;
    }
    bool IsTestPlay() override { return TestPlay != 0; }
    // A slot outside 0..kGameFontSlots-1 is ignored.
    void StoreGameFont(int32_t slot, const std::string &name, int32_t state) override {
        if (slot < 0 || static_cast<size_t>(slot) >= kGameFontSlots) {
            return;
        }
        SystemState &s = GlobalSystemState;
        // Both lists are resized to kGameFontSlots before the indexed stores, so the stores stay
        // in bounds whatever size a loaded save left them. Entries already present keep their
        // values, and new ones start empty or 0.
        s.gameFontNames.resize(kGameFontSlots);
        s.fontFound.resize(kGameFontSlots, 0);
        s.gameFontNames[static_cast<size_t>(slot)] = name;
        s.fontFound[static_cast<size_t>(slot)] = state;
    }
    void StoreFallbackFontInUse(const std::string &name) override { GlobalSystemState.currentFontName = name; }
    int32_t GameSamplingMode() override { return GameInfo.Setting(kSettingSamplingMode); }
};

// The only instance; InstallGameTextValues hands its address to the text code, and its static
// storage keeps that pointer valid for the program's life.
GameTextValues GameValues;

} // namespace

void InstallGameTextValues() {
    SetTextValueSource(&GameValues);
}

void SetPictureNameSource(PictureNameFunction source) {
    PictureNameSource = source;
}

PictureNameFunction InstalledPictureNameSource() {
    return PictureNameSource;
}
