/*
 * Connects a FakeMovieSound to the movie sound layer. Install builds a table of capture-free
 * lambdas that record each call into whichever recorder is active, and answer with that recorder's
 * fields. Uninstall clears both the table and the active recorder.
 */
#include "support/fake_movie_sound.h"

namespace {

// Shared by every lambda in the table, because capture-free lambdas cannot hold `this`.
FakeMovieSound *active = nullptr;

} // namespace

void FakeMovieSound::Install() {
    active = this;
    // Built once and reused by every Install; only the active pointer changes between tests.
    static const MovieSoundCalls calls = {
        [](const char16_t *path, const MovieSoundLoad *load, int) -> DxHandleValue {
            active->loads.push_back({path, -1, *load});
            // A failed load returns -1 without consuming a handle, so the next successful load
            // still gets nextHandle.
            return active->failLoads ? -1 : active->nextHandle++;
        },
        [](const void *, int64_t size, const MovieSoundLoad *load, int) -> DxHandleValue {
            // A memory load is recorded with an empty path and its byte size, while a file load
            // records size -1.
            active->loads.push_back({u"", size, *load});
            return active->failLoads ? -1 : active->nextHandle++;
        },
        [](DxHandleValue sound, int playType, int fromTop) {
            active->plays.push_back({sound, playType, fromTop});
            return 0;
        },
        [](DxHandleValue) { return ++active->stops, 0; },
        [](DxHandleValue) { return active->playing; },
        [](int level, DxHandleValue) { return active->volumeLevels.push_back(level), 0; },
        [](int hertz, DxHandleValue) { return active->frequencies.push_back(hertz), 0; },
        [](DxHandleValue) { return active->frequency; },
        [](DxHandleValue, int64_t ms) { return active->positions.push_back(ms), 0; },
        [](DxHandleValue) { return active->lengthMs; },
        [](DxHandleValue sound) { return active->deleted.push_back(sound), 0; },
    };
    SetMovieSoundCalls(&calls);
}

void FakeMovieSound::Uninstall() {
    // Clears the table before the pointer, so no call reaches a recorder that is no longer active.
    SetMovieSoundCalls(nullptr);
    active = nullptr;
}
