// A started sound system (held mixer, see the layer's sound fixture) with a
// game folder of sound files and the three sound lists of the system database
// in memory, for the game sound front's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_runtime.h"
#include "game/shell/game_sound.h"
#include "game/shell/midi_player.h"
#include "game/shell/runtime_values.h"
#include "rezov/sound/sound_fixture.h"
#include "support/temp_folder.h"

// One entry of a sound list: file name, volume, tempo, item 3.
struct SoundEntry {
    std::string name;
    int32_t volume = 0;
    int32_t tempo = 0;
    int32_t item3 = 0;
};

class SoundFrontTest : public SoundTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file under the game folder.
    void WriteFile(const std::string &name, const std::vector<uint8_t> &bytes) const;
    // Sets the kind's list: the entries, then the ten file-name numbers.
    static void SetList(int32_t kind, const std::vector<SoundEntry> &entries);
    // The loaded handle of a number, 0 when none.
    static int32_t Loaded(int32_t kind, int32_t number);
    static void Updates(int count);

    TempFolder folder_;
};

// A short stereo 16-bit WAVE of a steady ramp.
std::vector<uint8_t> ShortEffect(int64_t frames = 4410);
