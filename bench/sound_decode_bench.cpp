// The WAVE decoder's float-to-16-bit whole decode against SDL's own audio
// conversion, and one stream refill pass from a sound held in memory against
// a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sdl_audio.h"
#include "rezov/base/char_code.h"
#include "rezov/base/memory.h"
#include "rezov/file/memory_stream.h"
#include "rezov/file/stream_table.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_converter.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"
#include "rezov/sound/sound_system.h"
#include "rezov/sound/stream_sound.h"
#include "rezov/sound/wave_image.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;

std::vector<float> FloatSamples() {
    std::vector<float> samples(static_cast<size_t>(kRate) * kSeconds * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>((static_cast<int>(i * 7919) % 20001) - 10000) / 10000.0f;
    }
    return samples;
}

std::vector<uint8_t> FloatWave(const std::vector<float> &samples) {
    const WAVEFORMATEX format{3, 2, kRate, kRate * 8, 8, 32, 0};
    void *image = nullptr;
    int64_t size = 0;
    CreateTempWaveImage(&image, &size, &format, samples.data(), static_cast<int64_t>(samples.size() * 4));
    std::vector<uint8_t> out(static_cast<uint8_t *>(image), static_cast<uint8_t *>(image) + size);
    MemFree(image);
    return out;
}

void BM_DecodeWholeFloatWave(benchmark::State &state) {
    const std::vector<uint8_t> wave = FloatWave(FloatSamples());
    for (auto _ : state) {
        MemoryStream *stream = CreateMemoryStream(wave.data(), wave.size());
        SoundConverter converter{};
        SetupSoundConverter(&converter, GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream), 0, 2, 0);
        WAVEFORMATEX format{};
        void *pcm = nullptr;
        uint32_t bytes = 0;
        DecodeWholeSound(&converter, &format, &pcm, &bytes);
        benchmark::DoNotOptimize(pcm);
        MemFree(pcm);
        TerminateSoundConverter(&converter);
        DeleteMemoryStream(stream);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wave.size()));
}
BENCHMARK(BM_DecodeWholeFloatWave)->Unit(benchmark::kMillisecond);

void BM_SdlConvertFloatToS16(benchmark::State &state) {
    const std::vector<float> samples = FloatSamples();
    SDL_AudioCVT cvt;
    SDL_BuildAudioCVT(&cvt, AUDIO_F32LSB, 2, kRate, AUDIO_S16LSB, 2, kRate);
    const int bytes = static_cast<int>(samples.size() * 4);
    std::vector<uint8_t> work(static_cast<size_t>(bytes) * cvt.len_mult);
    for (auto _ : state) {
        std::memcpy(work.data(), samples.data(), static_cast<size_t>(bytes));
        cvt.buf = work.data();
        cvt.len = bytes;
        SDL_ConvertAudio(&cvt);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SdlConvertFloatToS16)->Unit(benchmark::kMillisecond);

// One pass writes an eighth of a second of 16-bit stereo.
constexpr int64_t kPassFrames = kRate / 8;

void BM_MemoryStreamRefillPass(benchmark::State &state) {
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    SetDefaultCharCodes();
    SetSdlAudioOutputSetting(1, kRate);
    if (InitSoundSystem() != 0) {
        state.SkipWithError("no audio device");
        return;
    }
    SdlAudioPause(1);
    std::vector<int16_t> samples(static_cast<size_t>(kRate) * 10 * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(i * 31);
    }
    const WAVEFORMATEX format{1, 2, kRate, kRate * 4, 4, 16, 0};
    void *image = nullptr;
    int64_t size = 0;
    CreateTempWaveImage(&image, &size, &format, samples.data(), static_cast<int64_t>(samples.size() * 2));
    SetSoundCreateType(2);
    const DxHandleValue handle = LoadSoundFromMemory(image, size, 1);
    SetSoundCreateType(0);
    PlaySoundHandle(handle, 3, 1);
    SoundHandle *sound = GetSoundHandle(handle);
    SoundBuffer *voice = &sound->Voices[0];
    int64_t written = 0;
    for (auto _ : state) {
        // Let the voice play an eighth of a second, then refill behind it.
        voice->Position = voice->MixPosition = (voice->Position + kPassFrames) % voice->FrameCount;
        const int64_t before = sound->StreamWritePos;
        RefillStreamSound(handle, 1);
        written += (sound->StreamWritePos - before + sound->StreamBufferSize) % sound->StreamBufferSize;
    }
    state.SetBytesProcessed(written);
    TerminateSoundSystem();
    MemFree(image);
}
BENCHMARK(BM_MemoryStreamRefillPass);

void BM_MemcpyOfARefillPass(benchmark::State &state) {
    // The same bytes from the same places: ten seconds of source into a
    // one-second ring, an eighth of a second at a time.
    const size_t pass = static_cast<size_t>(kPassFrames) * 4;
    std::vector<uint8_t> source(static_cast<size_t>(kRate) * 10 * 4, 3), ring(static_cast<size_t>(kRate) * 4);
    size_t from = 0, to = 0;
    for (auto _ : state) {
        const size_t first = std::min(pass, ring.size() - to);
        std::memcpy(ring.data() + to, source.data() + from, first);
        std::memcpy(ring.data(), source.data() + from + first, pass - first);
        to = (to + pass) % ring.size();
        from = from + 2 * pass <= source.size() ? from + pass : 0;
        benchmark::DoNotOptimize(ring.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pass));
}
BENCHMARK(BM_MemcpyOfARefillPass);

} // namespace
