// Soft-sound work on 10 s of float stereo: the windowed-sinc resampler from
// 44,100 to 48,000 frames per second of sound against SDL_AudioStream on the
// same data, and the time stretch at rates 0.5 and 1.5.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/sdl_audio.h"
#include "rezov/base/char_code.h"
#include "rezov/sound/soft_sound.h"
#include "rezov/sound/sound_system.h"

namespace {

// kFrames is 441,000 frames, ten seconds at 44,100; stereo makes that 882,000 floats.
constexpr int kRate = 44100;
constexpr int kFrames = kRate * 10;

// Returns false when the sound system fails to start, and the callers then skip; the dummy SDL
// driver is chosen only when no driver is already named, so no audio hardware is needed.
bool StartSound() {
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    SetDefaultCharCodes();
    // The output setting is made before InitSoundSystem and reset with (0, 0) after
    // TerminateSoundSystem at the end of each benchmark that starts sound.
    SetSdlAudioOutputSetting(1, kRate);
    if (InitSoundSystem() != 0) {
        return false;
    }
    SdlAudioPause(1);
    return true;
}

// Two sines per channel, interleaved left then right, each channel peaking at most at 0.3 + 0.2 =
// 0.5.
std::vector<float> Music() {
    std::vector<float> samples(static_cast<size_t>(kFrames) * 2);
    for (int i = 0; i < kFrames; ++i) {
        samples[i * 2] = 0.3f * std::sin(i * 0.0627f) + 0.2f * std::sin(i * 0.011f);
        samples[i * 2 + 1] = 0.3f * std::sin(i * 0.0431f) + 0.2f * std::sin(i * 0.017f);
    }
    return samples;
}

// The interleaved floats are copied straight into the sound's Data, so that buffer must hold
// frames in the same left-right order.
DxHandleValue FilledSource() {
    const DxHandleValue source = MakeFloatSoftSound(2, kRate, kFrames);
    const std::vector<float> music = Music();
    std::copy(music.begin(), music.end(), reinterpret_cast<float *>(GetSoftSound(source)->Data));
    return source;
}

void BM_ResampleSoftSound(benchmark::State &state) {
    if (!StartSound()) {
        state.SkipWithError("no audio device");
        return;
    }
    const DxHandleValue source = FilledSource();
    // 441,000 / 441 * 480 = 480,000 frames, ten seconds at 48,000; dividing first stays exact
    // because 441,000 is a multiple of 441.
    const DxHandleValue destination = MakeFloatSoftSound(2, kRate, kFrames / 441 * 480);
    for (auto _ : state) {
        ResampleSoftSound(source, destination);
        benchmark::DoNotOptimize(GetSoftSound(destination)->Data);
    }
    TerminateSoundSystem();
    SetSdlAudioOutputSetting(0, 0);
}
BENCHMARK(BM_ResampleSoftSound)->Unit(benchmark::kMillisecond);

void BM_ResampleSdlAudioStream(benchmark::State &state) {
    const std::vector<float> music = Music();
    // Room for 480,000 stereo frames plus 4,096 spare floats; every byte count passed to SDL is a
    // float count times 4.
    std::vector<float> out(static_cast<size_t>(kFrames / 441 * 480) * 2 + 4096);
    for (auto _ : state) {
        // Creating, flushing and freeing the stream inside the loop puts SDL's setup in each timed
        // pass; the flush makes the stream give out its buffered tail.
        SDL_AudioStream *stream = SDL_NewAudioStream(AUDIO_F32, 2, kRate, AUDIO_F32, 2, 48000);
        SDL_AudioStreamPut(stream, music.data(), static_cast<int>(music.size() * 4));
        SDL_AudioStreamFlush(stream);
        const int got = SDL_AudioStreamGet(stream, out.data(), static_cast<int>(out.size() * 4));
        benchmark::DoNotOptimize(got);
        SDL_FreeAudioStream(stream);
    }
}
BENCHMARK(BM_ResampleSdlAudioStream)->Unit(benchmark::kMillisecond);

// Reported as seconds of sound per second of work (the real-time multiple).
void BM_TimeStretchSoftSound(benchmark::State &state) {
    if (!StartSound()) {
        state.SkipWithError("no audio device");
        return;
    }
    // Arguments 5 and 15 give rates 0.5 and 1.5, so the destination holds 220,500 or 661,500
    // frames.
    const double rate = state.range(0) / 10.0;
    const DxHandleValue source = FilledSource();
    const DxHandleValue destination = MakeFloatSoftSound(2, kRate, static_cast<int64_t>(kFrames * rate));
    for (auto _ : state) {
        TimeStretchSoftSound(source, destination);
        benchmark::DoNotOptimize(GetSoftSound(destination)->Data);
    }
    // Each iteration handles ten seconds of sound, and kIsRate divides the total by the elapsed
    // seconds.
    state.counters["realtime_x"] =
        benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    TerminateSoundSystem();
    SetSdlAudioOutputSetting(0, 0);
}
BENCHMARK(BM_TimeStretchSoftSound)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);

} // namespace
