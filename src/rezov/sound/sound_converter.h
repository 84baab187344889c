// Sound converters: probe a byte stream for a known format and deliver it
// as integer PCM piece by piece or whole. WAVE (RIFF and RF64) is decoded
// here; the Ogg and platform decoders plug into the same record.
#pragma once

#include <cstdint>

#include "rezov/file/stream_table.h"
#include "rezov/sound/sound_buffer.h"

struct WaveDecoderState {
    uint8_t *floatBuffer;
    int64_t floatBufferSize;
    int64_t sampleRate;
    int64_t loopStart, loopEnd;
    WAVEFORMATEX sourceFormat;
};

struct SoundConverter {
    int32_t Initialized;
    int32_t EndOfData;
    int32_t Kind;
    StreamAccessFunctions Stream;
    uintptr_t StreamData;
    int64_t FormatChunkPosition;
    int64_t FormatChunkSize;
    int64_t DataStart;
    int64_t DataSize;
    WAVEFORMATEX OutFormat;
    union {
        WaveDecoderState wave;
        alignas(16) uint8_t other[128];
    } DecoderState;
    uint8_t *DecodeBuffer;
    int64_t DecodeBufferSize;
    int64_t BufferedBytes;
    int64_t BufferReadOffset;
    int64_t OutputPosition;
    int64_t SeekHint;
    int32_t VorbisWordSize;
    int32_t UseOlderVorbisReader;
};

constexpr int kSoundConverterWave = 0;

// The decoders the Ogg and platform code add; a null entry refuses.
struct SoundDecoderCalls {
    int (*setup)(SoundConverter *converter, int disableMask);
    int (*fill)(SoundConverter *converter);
    int (*seek)(SoundConverter *converter, int64_t sample);
    int64_t (*outputSize)(SoundConverter *converter);
    int (*terminate)(SoundConverter *converter);
    int (*loopArea)(SoundConverter *converter, int64_t *start, int64_t *end);
};
// Kinds 1 (Ogg Vorbis), 2 (Ogg Opus) and 3.. (the platform chain, tried with
// the whole mask) are filled by their own code.
extern SoundDecoderCalls SoundDecoders[6];

int SetupSoundConverter(SoundConverter *converter, const StreamAccessFunctions *functions, uintptr_t data,
                        int disableMask, int vorbisWordSize, int useOlderVorbisReader);
uint32_t ReadSoundConverter(SoundConverter *converter, void *destination, uint32_t bytes);
int SeekSoundConverter(SoundConverter *converter, int64_t sample);
int SetSoundConverterSeekHint(SoundConverter *converter, int64_t sample);
int GetSoundConverterFormat(SoundConverter *converter, WAVEFORMATEX *format);
int GetSoundConverterLoopArea(SoundConverter *converter, int64_t *start, int64_t *end);
int64_t GetSoundConverterOutputSize(SoundConverter *converter);
// The caller frees *data with MemFree.
int DecodeWholeSound(SoundConverter *converter, WAVEFORMATEX *format, void **data, uint32_t *bytes);
int TerminateSoundConverter(SoundConverter *converter);

// The WAVE decoder.
int SetupWaveDecoder(SoundConverter *converter);
int FillWaveDecoder(SoundConverter *converter);
// Reads up to bytes of integer PCM straight into destination: the count, or -1 at the end.
int64_t ReadWaveDirect(SoundConverter *converter, uint8_t *destination, int64_t bytes);
int SeekWaveDecoder(SoundConverter *converter, int64_t sample);
int64_t GetWaveDecoderOutputSize(SoundConverter *converter);
int GetWaveDecoderLoopArea(SoundConverter *converter, int64_t *start, int64_t *end);
int TerminateWaveDecoder(SoundConverter *converter);
// Float or 32-bit integer source samples to 16-bit ones.
void ConvertWaveSamplesToSixteen(const WaveDecoderState &state, const uint8_t *in, uint8_t *out, int64_t samples);
