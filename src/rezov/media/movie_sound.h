// The sound calls a movie makes for its audio track, as a small table that
// the sound layer fills (SetMovieSoundCalls). Until it is filled every load
// fails, so movies play silently and their end follows the picture alone.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

// Decoder-skip masks of a movie's sound load: every decoder but Ogg Vorbis,
// or every decoder but the platform's media decoder.
constexpr int32_t kMovieSoundOnlyVorbis = -3;
constexpr int32_t kMovieSoundOnlyPlatform = -65;
// Create types: kept compressed in memory, or streamed from the file.
constexpr int32_t kMovieSoundCompressed = 2;
constexpr int32_t kMovieSoundStreamed = 3;

// One load request: the movie owns the sound it makes.
struct MovieSoundLoad {
    int32_t createType;
    int32_t skipMask;
    int32_t ownVorbisReader;
};

struct MovieSoundCalls {
    DxHandleValue (*loadFile)(const char16_t *path, const MovieSoundLoad *load, int async);
    DxHandleValue (*loadMemory)(const void *image, int64_t size, const MovieSoundLoad *load, int async);
    int (*play)(DxHandleValue sound, int playType, int fromTop);
    int (*stop)(DxHandleValue sound);
    int (*isPlaying)(DxHandleValue sound);
    int (*setVolumeLevel)(int level, DxHandleValue sound); // 0..10000
    int (*setFrequency)(int hertz, DxHandleValue sound);
    int (*getFrequency)(DxHandleValue sound);
    int (*setPositionMs)(DxHandleValue sound, int64_t milliseconds);
    int64_t (*getLengthMs)(DxHandleValue sound);
    int (*remove)(DxHandleValue sound);
};

// Null empties the table.
void SetMovieSoundCalls(const MovieSoundCalls *calls);

// Each answers -1 when its entry is missing or the handle is -1.
DxHandleValue MovieSoundLoadFile(const char16_t *path, const MovieSoundLoad &load, int async);
DxHandleValue MovieSoundLoadMemory(const void *image, int64_t size, const MovieSoundLoad &load, int async);
int MovieSoundPlay(DxHandleValue sound, int playType, int fromTop);
int MovieSoundStop(DxHandleValue sound);
int MovieSoundIsPlaying(DxHandleValue sound);
int MovieSoundSetVolumeLevel(int level, DxHandleValue sound);
int MovieSoundSetFrequency(int hertz, DxHandleValue sound);
int MovieSoundGetFrequency(DxHandleValue sound);
int MovieSoundSetPositionMs(DxHandleValue sound, int64_t milliseconds);
int64_t MovieSoundGetLengthMs(DxHandleValue sound);
int MovieSoundDelete(DxHandleValue sound);
