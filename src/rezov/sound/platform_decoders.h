// The platform decoder chain: compressed WAVE and MP3 through the codec
// table, decoded by one decoder that holds the compressed data in memory and
// runs a main and a pre-roll stream over it (the pre-roll makes a jump back
// to an announced loop start cheap).
#pragma once

#include <cstdint>

#include "platform/acm_codecs.h"
#include "rezov/sound/sound_converter.h"

struct AcmFunctionTable {
    void *library;
    AcmFormatSuggestCall acmFormatSuggest;
    AcmStreamOpenCall acmStreamOpen;
    AcmStreamCloseCall acmStreamClose;
    AcmMetricsCall acmMetrics;
    AcmStreamHeaderCall acmStreamPrepareHeader;
    AcmStreamHeaderCall acmStreamConvert;
    AcmStreamHeaderCall acmStreamUnprepareHeader;
    AcmStreamSizeCall acmStreamSize;
};
extern AcmFunctionTable AcmFunctions;

struct AcmDecoderState {
    uint8_t *sourceFormat;
    AcmStream *mainStream;
    AcmStream *prerollStream;
    uint8_t *data;
    int32_t dataSize;
    int32_t mainDrained; // 1 once the codec gave nothing more at the end of the source
    int64_t mainSourcePosition;
    int64_t totalSamples; // -1 not counted
    int64_t prerollSourcePosition;
    int64_t prerollOutputPosition;
    uint8_t *scratch;
};
static_assert(sizeof(AcmDecoderState) <= sizeof(SoundConverter::DecoderState));

constexpr int kSoundConverterAcm = 3;

int LoadAcmFunctions();
int ReleaseAcmFunctions();

int SetupPlatformDecoder(SoundConverter *converter, int disableMask);
int FillPlatformDecoder(SoundConverter *converter);
int SeekPlatformDecoder(SoundConverter *converter, int64_t sample);
int64_t GetPlatformDecoderOutputSize(SoundConverter *converter);
int TerminatePlatformDecoder(SoundConverter *converter);

int SetupAcmWaveDecoder(SoundConverter *converter);
// Opens the decoder over DataStart/DataSize with the source format already in
// the state; -1 releases everything.
int OpenAcmDecoder(SoundConverter *converter, int64_t decodeBufferSize);
int FillAcmDecoder(SoundConverter *converter);
int SeekAcmDecoder(SoundConverter *converter, int64_t sample);
int64_t GetAcmDecoderOutputSize(SoundConverter *converter);
int TerminateAcmDecoder(SoundConverter *converter);

// MPEG audio.
struct MpegAudioFrameHeader {
    uint8_t layer;   // 0 Layer I, 1 Layer II, 2 Layer III
    uint8_t version; // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    uint8_t bitrateIndex;
    uint8_t rateIndex;
    uint8_t padding;
    uint8_t channels;
    uint32_t sampleRate;
    uint32_t bitrate; // kbit/s
    uint32_t frameLength;
    uint32_t samplesPerFrame;
};

int ParseMpegAudioFrameHeader(const uint8_t bytes[4], MpegAudioFrameHeader *header);
int SetupAcmMp3Decoder(SoundConverter *converter);

inline AcmDecoderState &AcmState(SoundConverter *converter) {
    return *reinterpret_cast<AcmDecoderState *>(converter->DecoderState.other);
}
