/*
 * Checks that the map's sound calls reach the sound front. A sound effect is queued, a numbered
 * bgm entry plays with its listed volume, and a bgm named by file text plays from a slot.
 * Restarting the volume and resetting the sound are checked last. SetUp installs the map and
 * player services over the sound-front fixture, and TearDown installs silent map sound and neutral
 * services before the base teardown runs.
 */
#include <gtest/gtest.h>

#include "game/map/game_map.h"
#include "game/map/map_services.h"
#include "game/map/map_sound.h"
#include "game/scene/player_services.h"
#include "support/neutral_services.h"
#include "support/ogg_writer.h"
#include "support/sound_front_fixture.h"

namespace {

class MapSoundFront : public SoundFrontTest {
protected:
    void SetUp() override {
        SoundFrontTest::SetUp();
        InstallMapServices();
        InstallPlayerServices();
    }
    void TearDown() override {
        InstallSilentMapSound();
        InstallNeutralGameServices();
        SoundFrontTest::TearDown();
    }
};

TEST_F(MapSoundFront, MapMusicAndRouteSoundsReachTheSoundFront) {
    WriteFile("se.wav", ShortEffect());
    WriteFile("field.ogg", MakeOggVorbis(ToneSamples(44100, 44100), 2, 44100));
    SetList(kSoundSe, {{"se.wav"}});
    // Entry 0 of the bgm list names the wav file with volume 70, which PieceVolume reads back.
    SetList(kSoundBgm, {{"se.wav", 70}});

    MapSound().Play(kSoundSe, 0, 0, 0, -1);
    EXPECT_EQ(GameSound.seQueue.size(), 1u);

    MapSound().Play(kSoundBgm, 0, 5, 0, -1);
    EXPECT_EQ(MapSound().CurrentNumber(kSoundBgm), 0);
    EXPECT_EQ(MapSound().PieceVolume(kSoundBgm), 70);

    int32_t reported = 0;
    const int32_t slot = MapSound().PlayByFileName(kSoundBgm, 5, 0, 100, 100, 0, "field.ogg\n60", &reported);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(reported, 100); // a two-line text keeps the volume argument as the file-name volume
    MapSound().Play(kSoundBgm, slot, 5, 0, -1);
    // A bgm played from a file-name slot reports -3 as its current number instead of a list index.
    EXPECT_EQ(MapSound().CurrentNumber(kSoundBgm), -3);
    EXPECT_GT(GameSound.currentBgm, 0);
    EXPECT_EQ(GlobalSystemState.bgmFileName, "field.ogg");

    MapSound().RestartVolume(kSoundBgm, 50);
    EXPECT_EQ(GameSound.bgmVolume, 50);
    MapSound().Reset();
    // Reset leaves no sound-effect handles behind.
    EXPECT_TRUE(GameSound.handleByNumber[kSoundSe].empty());
}

} // namespace
