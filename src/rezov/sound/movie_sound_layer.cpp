// Fills the movie area's sound table from the sound layer's handle calls, so
// a movie's audio track plays through the layer's mixer.
#include "rezov/sound/movie_sound_layer.h"

#include "rezov/media/movie_sound.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_load.h"

namespace {

// Starts from the defaults InitSoundLoadParams writes, then overrides only the creation type, the
// converter disable mask and the Vorbis reader choice from the movie's load request, so every
// other load setting stays at its default.
SoundLoadParams ParamsFor(const MovieSoundLoad *load) {
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    params.CreateType = load->createType;
    params.SoundConverterDisableMask = load->skipMask;
    params.UseOlderVorbisReader = load->ownVorbisReader;
    return params;
}

// Loads from a path with the movie's parameters; async is passed through unchanged.
DxHandleValue LoadFile(const char16_t *path, const MovieSoundLoad *load, int async) {
    SoundLoadParams params = ParamsFor(load);
    return LoadSoundFileWithParams(&params, path, async, nullptr);
}

// Loads from a memory image of size bytes with the same parameters as the file path.
DxHandleValue LoadMemory(const void *image, int64_t size, const MovieSoundLoad *load, int async) {
    SoundLoadParams params = ParamsFor(load);
    return LoadSoundFromMemoryWithParams(&params, 1, -1, image, size, 1, async, nullptr);
}

int Remove(DxHandleValue sound) {
    return DeleteHandle(sound, 0, 0);
}

// The entries are matched to MovieSoundCalls fields by position, so their order must follow the
// field order of that struct.
const MovieSoundCalls kLayerCalls = {
    LoadFile,
    LoadMemory,
    PlaySoundHandle,
    StopSoundHandle,
    IsSoundHandlePlaying,
    SetSoundHandleVolumeLevel,
    SetSoundHandleFrequency,
    GetSoundHandleFrequency,
    SetSoundHandlePositionMs,
    GetSoundHandleLengthMs,
    Remove,
};

} // namespace

// kLayerCalls has static storage, so the pointer handed over stays valid for the whole run.
void InstallMovieSoundCalls() {
    SetMovieSoundCalls(&kLayerCalls);
}
