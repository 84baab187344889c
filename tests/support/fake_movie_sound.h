// A stand-in for the sound layer behind movies: records every call the movie
// area makes and answers with the values the test sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rezov/media/movie_sound.h"

struct FakeMovieSound {
    struct Load {
        std::u16string path; // empty for a memory load
        int64_t size;
        MovieSoundLoad params;
    };
    struct Play {
        DxHandleValue sound;
        int playType, fromTop;
    };
    std::vector<Load> loads;
    std::vector<Play> plays;
    std::vector<int> volumeLevels; // SetSoundHandleVolumeLevel (0..10000) calls
    std::vector<int> frequencies;
    std::vector<int64_t> positions;
    int stops = 0;
    std::vector<DxHandleValue> deleted;
    // Answers.
    bool failLoads = false;
    int64_t lengthMs = 0;
    int frequency = 22050;
    int playing = 0;
    DxHandleValue nextHandle = 0x0C000001;

    // Installs this recorder as the movie sound calls; Uninstall empties them.
    void Install();
    static void Uninstall();
};
