// The WAVE decoder's float-to-16-bit whole decode against SDL's own audio
// conversion; the Ogg Vorbis and Opus decoders through the converter against
// bare library read loops over the same bytes; and one stream refill pass
// from a sound held in memory against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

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
#include "support/ogg_writer.h"

namespace {

// Sixty seconds at 44,100 is 2,646,000 frames: 5,292,000 interleaved floats, or 21,168,000 bytes.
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
    // Standard WAVEFORMATEX order: tag 3 (IEEE float), 2 channels, 44,100 frames per second,
    // 352,800 bytes per second, 8-byte blocks (2 channels x 4 bytes), 32 bits, no extra bytes.
    const WAVEFORMATEX format{3, 2, kRate, kRate * 8, 8, 32, 0};
    void *image = nullptr;
    int64_t size = 0;
    // The image CreateTempWaveImage hands back is copied into a vector and released with MemFree,
    // so callers hold only the vector.
    CreateTempWaveImage(&image, &size, &format, samples.data(), static_cast<int64_t>(samples.size() * 4));
    std::vector<uint8_t> out(static_cast<uint8_t *>(image), static_cast<uint8_t *>(image) + size);
    MemFree(image);
    return out;
}

void BM_DecodeWholeFloatWave(benchmark::State &state) {
    const std::vector<uint8_t> wave = FloatWave(FloatSamples());
    for (auto _ : state) {
        // Stream and converter are made and torn down inside the loop, so their setup is timed;
        // teardown runs in reverse: the PCM, the converter, then the stream it was set up over.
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
    // Same rate and channel count, so only the sample format changes; len_mult tells how much
    // larger than the input the in-place buffer must be.
    SDL_BuildAudioCVT(&cvt, AUDIO_F32LSB, 2, kRate, AUDIO_S16LSB, 2, kRate);
    const int bytes = static_cast<int>(samples.size() * 4);
    std::vector<uint8_t> work(static_cast<size_t>(bytes) * cvt.len_mult);
    for (auto _ : state) {
        // SDL_ConvertAudio overwrites cvt.buf in place, so the float input is copied back on each
        // pass, and that copy is part of the timed work.
        std::memcpy(work.data(), samples.data(), static_cast<size_t>(bytes));
        cvt.buf = work.data();
        cvt.len = bytes;
        SDL_ConvertAudio(&cvt);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SdlConvertFloatToS16)->Unit(benchmark::kMillisecond);

// Both static images are built on the first call, whichever is asked for, and are shared by every
// later run; Vorbis is made at 44,100 and Opus at 48,000, each sixty seconds of stereo.
const std::vector<uint8_t> &OggImage(bool opus) {
    static const std::vector<uint8_t> vorbis = MakeOggVorbis(ToneSamples(44100 * kSeconds, 44100), 2, 44100);
    static const std::vector<uint8_t> opusImage = MakeOggOpus(ToneSamples(48000 * kSeconds, 48000), 2);
    return opus ? opusImage : vorbis;
}

void BM_DecodeOggThroughTheConverter(benchmark::State &state) {
    const std::vector<uint8_t> &image = OggImage(state.range(0) != 0);
    int64_t bytes = 0;
    for (auto _ : state) {
        MemoryStream *stream = CreateMemoryStream(image.data(), image.size());
        SoundConverter converter{};
        SetupSoundConverter(&converter, GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream), 0, 2, 0);
        WAVEFORMATEX format{};
        void *pcm = nullptr;
        uint32_t size = 0;
        DecodeWholeSound(&converter, &format, &pcm, &size);
        // Decoded sizes differ between the two formats, so the real PCM byte total is summed
        // rather than a fixed size per iteration.
        bytes += size;
        MemFree(pcm);
        TerminateSoundConverter(&converter);
        DeleteMemoryStream(stream);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeOggThroughTheConverter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A read cursor over borrowed bytes for libvorbis; position stays within [0, size].
struct BareMemory {
    const uint8_t *data;
    size_t size, position;
};

// Works like fread: copies at most what remains and returns whole items, so at the end it returns
// 0; e.g. size 1, count 4096 with 100 bytes left copies 100 and returns 100.
size_t BareRead(void *to, size_t size, size_t count, void *source) {
    auto *m = static_cast<BareMemory *>(source);
    const size_t bytes = std::min(size * count, m->size - m->position);
    std::memcpy(to, m->data + m->position, bytes);
    m->position += bytes;
    return size != 0 ? bytes / size : 0;
}

// A target outside the data is clamped to its start or end instead of failing, and every seek
// reports success.
int BareSeek(void *source, ogg_int64_t offset, int whence) {
    auto *m = static_cast<BareMemory *>(source);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(m->position)
                                              : static_cast<int64_t>(m->size);
    m->position = static_cast<size_t>(std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(m->size)));
    return 0;
}

long BareTell(void *source) {
    return static_cast<long>(static_cast<BareMemory *>(source)->position);
}

// The bare libraries over the same bytes, into one block of the same size.
void BM_DecodeOggBare(benchmark::State &state) {
    const bool opus = state.range(0) != 0;
    const std::vector<uint8_t> &image = OggImage(opus);
    int64_t bytes = 0;
    for (auto _ : state) {
        if (opus) {
            // op_pcm_total(file, -1) counts samples per channel over the whole stream; times 4
            // gives bytes of 16-bit stereo.
            OggOpusFile *file = op_open_memory(image.data(), image.size(), nullptr);
            std::vector<uint8_t> out(static_cast<size_t>(op_pcm_total(file, -1)) * 4);
            size_t at = 0;
            int got;
            // op_read takes room in 16-bit values across both channels, hence the halved byte
            // count capped at 2,048, and returns samples per channel, hence times 4; the loop
            // stops on 0 at the end or on a negative error.
            while (at < out.size() &&
                   (got = op_read(file, reinterpret_cast<opus_int16 *>(out.data() + at),
                                  static_cast<int>(std::min<size_t>(2048, (out.size() - at) / 2)), nullptr)) > 0) {
                at += static_cast<size_t>(got) * 4;
            }
            bytes += static_cast<int64_t>(at);
            op_free(file);
        } else {
            OggVorbis_File file;
            // A fresh cursor each pass makes every decode start from byte 0.
            BareMemory memory{image.data(), image.size(), 0};
            // Callback order is read, seek, close, tell; there is no close because the vector owns
            // the bytes.
            const ov_callbacks callbacks = {BareRead, BareSeek, nullptr, BareTell};
            ov_open_callbacks(&memory, &file, nullptr, 0, callbacks);
            // Exact room for sixty seconds of 16-bit stereo plus 4,096 spare bytes, the most one
            // ov_read below may ask for.
            std::vector<uint8_t> out(static_cast<size_t>(kRate) * kSeconds * 4 + 4096);
            size_t at = 0;
            int link = 0;
            long got;
            // Arguments 0, 2, 1 ask for little-endian, 2-byte, signed samples; the loop ends on 0
            // at the end or on a negative error.
            while ((got = ov_read(&file, reinterpret_cast<char *>(out.data() + at), 4096, 0, 2, 1, &link)) > 0) {
                at += static_cast<size_t>(got);
            }
            bytes += static_cast<int64_t>(at);
            ov_clear(&file);
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeOggBare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One pass writes an eighth of a second of 16-bit stereo.
constexpr int64_t kPassFrames = kRate / 8;

// Each timed pass moves the first voice's play position on by kPassFrames (44,100 / 8 = 5,512
// frames) and then refills the stream behind it.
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
    // Tag 1 (integer PCM), 2 channels, 44,100 frames per second, 176,400 bytes per second, 4-byte
    // blocks, 16 bits.
    const WAVEFORMATEX format{1, 2, kRate, kRate * 4, 4, 16, 0};
    void *image = nullptr;
    int64_t size = 0;
    CreateTempWaveImage(&image, &size, &format, samples.data(), static_cast<int64_t>(samples.size() * 2));
    // The create type is changed only around this load and set back to 0 afterwards, so later
    // loads use type 0.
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
        // Bytes written are the move of the write position around the stream ring: size 1,000,
        // before 900 and after 100 gives (100 - 900 + 1,000) % 1,000 = 200.
        written += (sound->StreamWritePos - before + sound->StreamBufferSize) % sound->StreamBufferSize;
    }
    state.SetBytesProcessed(written);
    // The image is freed only after the sound system has been terminated.
    TerminateSoundSystem();
    MemFree(image);
}
BENCHMARK(BM_MemoryStreamRefillPass);

void BM_MemcpyOfARefillPass(benchmark::State &state) {
    // The same bytes from the same places: ten seconds of source into a
    // one-second ring, an eighth of a second at a time.
    const size_t pass = static_cast<size_t>(kPassFrames) * 4;
    // Ten seconds of 4-byte frames (1,764,000 bytes) as the source and one second (176,400 bytes)
    // as the ring; a pass is 5,512 x 4 = 22,048 bytes.
    std::vector<uint8_t> source(static_cast<size_t>(kRate) * 10 * 4, 3), ring(static_cast<size_t>(kRate) * 4);
    size_t from = 0, to = 0;
    for (auto _ : state) {
        // A pass that crosses the ring's end is split: at to = 176,384 only 16 bytes fit, so 16 go
        // at the end and 22,032 wrap to the start.
        const size_t first = std::min(pass, ring.size() - to);
        std::memcpy(ring.data() + to, source.data() + from, first);
        std::memcpy(ring.data(), source.data() + from + first, pass - first);
        to = (to + pass) % ring.size();
        // The read point advances only while one more whole pass still fits after it, and
        // otherwise restarts at 0, so no copy runs past the source's end.
        from = from + 2 * pass <= source.size() ? from + pass : 0;
        benchmark::DoNotOptimize(ring.data());
        // ClobberMemory makes the compiler treat both copies as written to memory before the next
        // pass.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pass));
}
BENCHMARK(BM_MemcpyOfARefillPass);

} // namespace
