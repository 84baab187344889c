// The own mixer over N looping 16-bit stereo voices against SDL's own
// saturating mix of the same voices, per 10 ms of 44100 Hz audio.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/sdl_audio.h"
#include "rezov/base/char_code.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/sound_buffer.h"
#include "rezov/sound/sound_system.h"

namespace {

constexpr int kRate = 44100;
// 441 frames, a hundredth of a second at 44100 Hz, so one timed iteration stands for 10 ms of
// audio.
constexpr uint32_t kFrames = kRate / 100;

// One second of interleaved stereo, 88200 samples in -1000..1000; the index changes the step so no
// two voices match (index 0, i 1: 111 % 2001 - 1000 = -889).
std::vector<int16_t> VoiceData(int index) {
    std::vector<int16_t> samples(static_cast<size_t>(kRate) * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(((i * (index + 3) * 37) % 2001) - 1000);
    }
    return samples;
}

void BM_OwnMixer(benchmark::State &state) {
    const int voices = static_cast<int>(state.range(0));
    // The dummy driver is set only when the variable is unset, so a driver the caller picked is
    // kept.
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
    // PCM, 2 channels, 44100 Hz, 176400 bytes a second, 4-byte frames of 16-bit samples.
    const WAVEFORMATEX format{1, 2, kRate, kRate * 4, 4, 16, 0};
    std::vector<std::unique_ptr<SoundBuffer>> buffers;
    for (int i = 0; i < voices; ++i) {
        auto buffer = std::make_unique<SoundBuffer>();
        std::memset(buffer.get(), 0, sizeof(SoundBuffer));
        const std::vector<int16_t> data = VoiceData(i);
        // The size is in bytes: 88200 samples times 2 = 176400, one second of sound.
        CreateSoundBuffer(buffer.get(), static_cast<int64_t>(data.size() * 2), &format, nullptr, 0, 0, 0);
        std::memcpy(buffer->WaveData->data, data.data(), data.size() * 2);
        // Every voice is playing before timing starts, so each iteration mixes all N of them.
        PlaySoundBuffer(buffer.get(), 1);
        buffers.push_back(std::move(buffer));
    }
    std::vector<int16_t> out(kFrames * 2);
    auto *bytes = reinterpret_cast<uint8_t *>(out.data());
    for (auto _ : state) {
        // Left and right share one interleaved buffer: the right channel starts 2 bytes in, and
        // both step 4 bytes per frame over 441 frames.
        MixOwnSoundBuffers(bytes, bytes + 2, 4, kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    for (auto &buffer : buffers) {
        ReleaseSoundBuffer(buffer.get());
    }
    TerminateSoundSystem();
    state.SetItemsProcessed(state.iterations() * 10); // milliseconds of audio
}
// Runs with 1, 8 and 32 voices.
BENCHMARK(BM_OwnMixer)->Arg(1)->Arg(8)->Arg(32);

void BM_SdlMixAudioFormat(benchmark::State &state) {
    const int voices = static_cast<int>(state.range(0));
    std::vector<std::vector<int16_t>> data;
    for (int i = 0; i < voices; ++i) {
        data.push_back(VoiceData(i));
    }
    std::vector<int16_t> out(kFrames * 2);
    size_t position = 0;
    for (auto _ : state) {
        // SDL_MixAudioFormat adds into the destination, so the output must be cleared before each
        // block.
        std::memset(out.data(), 0, out.size() * 2);
        for (const auto &voice : data) {
            // position counts frames, two samples each; the length is 441 frames times 4 bytes =
            // 1764.
            SDL_MixAudioFormat(reinterpret_cast<Uint8 *>(out.data()),
                               reinterpret_cast<const Uint8 *>(voice.data() + position * 2), AUDIO_S16LSB, kFrames * 4,
                               SDL_MIX_MAXVOLUME);
        }
        // Advances while a further block still fits in the voice's 44100 frames, else wraps: 43218
        // + 882 = 44100 fits and moves on to 43659, and 43659 + 882 = 44541 does not, so the next
        // block starts at 0.
        position = position + 2 * kFrames <= static_cast<size_t>(kRate) ? position + kFrames : 0;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_SdlMixAudioFormat)->Arg(1)->Arg(8)->Arg(32);

} // namespace
