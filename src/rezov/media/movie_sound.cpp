/*
 * Keeps a copy of the sound layer's call table and routes each movie sound request through it.
 * Every wrapper checks its entry and its handle, path or image first and answers -1 without
 * calling, so before SetMovieSoundCalls, or after it with null, every request gives -1.
 */
#include "rezov/media/movie_sound.h"

namespace {

MovieSoundCalls soundCalls{};

} // namespace

void SetMovieSoundCalls(const MovieSoundCalls *calls) {
    // The table is copied by value, so the caller's struct need not outlive this call; null gives
    // an all-null table.
    soundCalls = calls != nullptr ? *calls : MovieSoundCalls{};
}

DxHandleValue MovieSoundLoadFile(const char16_t *path, const MovieSoundLoad &load, int async) {
    // load is handed on by address; a null path gives -1 without calling.
    return soundCalls.loadFile != nullptr && path != nullptr ? soundCalls.loadFile(path, &load, async) : -1;
}

DxHandleValue MovieSoundLoadMemory(const void *image, int64_t size, const MovieSoundLoad &load, int async) {
    return soundCalls.loadMemory != nullptr && image != nullptr ? soundCalls.loadMemory(image, size, &load, async) : -1;
}

int MovieSoundPlay(DxHandleValue sound, int playType, int fromTop) {
    return soundCalls.play != nullptr && sound != -1 ? soundCalls.play(sound, playType, fromTop) : -1;
}

int MovieSoundStop(DxHandleValue sound) {
    return soundCalls.stop != nullptr && sound != -1 ? soundCalls.stop(sound) : -1;
}

int MovieSoundIsPlaying(DxHandleValue sound) {
    return soundCalls.isPlaying != nullptr && sound != -1 ? soundCalls.isPlaying(sound) : -1;
}

int MovieSoundSetVolumeLevel(int level, DxHandleValue sound) {
    return soundCalls.setVolumeLevel != nullptr && sound != -1 ? soundCalls.setVolumeLevel(level, sound) : -1;
}

int MovieSoundSetFrequency(int hertz, DxHandleValue sound) {
    return soundCalls.setFrequency != nullptr && sound != -1 ? soundCalls.setFrequency(hertz, sound) : -1;
}

int MovieSoundGetFrequency(DxHandleValue sound) {
    return soundCalls.getFrequency != nullptr && sound != -1 ? soundCalls.getFrequency(sound) : -1;
}

int MovieSoundSetPositionMs(DxHandleValue sound, int64_t milliseconds) {
    return soundCalls.setPositionMs != nullptr && sound != -1 ? soundCalls.setPositionMs(sound, milliseconds) : -1;
}

int64_t MovieSoundGetLengthMs(DxHandleValue sound) {
    return soundCalls.getLengthMs != nullptr && sound != -1 ? soundCalls.getLengthMs(sound) : -1;
}

int MovieSoundDelete(DxHandleValue sound) {
    return soundCalls.remove != nullptr && sound != -1 ? soundCalls.remove(sound) : -1;
}
