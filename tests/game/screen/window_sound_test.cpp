/*
 * Checks that the default window hooks play window sounds through the sound front: number 0, which
 * has a file, is queued and loaded, while an empty file name or number -1 plays nothing.
 */
#include <gtest/gtest.h>

#include "game/screen/window_input.h"
#include "support/sound_front_fixture.h"

namespace {

using WindowSound = SoundFrontTest;

TEST_F(WindowSound, WindowSoundsPlayThroughTheSoundFront) {
    WriteFile("se.wav", ShortEffect());
    SetList(kSoundSe, {{"se.wav"}, {""}});
    const WindowServices defaults;
    ASSERT_EQ(defaults.playSoundEffect, &PlaySeByNumber);
    // WindowHooks is global, so the test's hooks are saved and put back after the calls.
    const WindowServices saved = WindowHooks;
    WindowHooks = defaults;
    PlayWindowSound(0);
    PlayWindowSound(1);  // no file name: nothing
    PlayWindowSound(-1); // no sound
    WindowHooks = saved;
    ASSERT_EQ(GameSound.seQueue.size(), 1u);
    EXPECT_EQ(GameSound.seQueue[0].tag, -1);
    EXPECT_GT(Loaded(kSoundSe, 0), 0);
    EXPECT_EQ(Loaded(kSoundSe, 1), 0);
}

} // namespace
