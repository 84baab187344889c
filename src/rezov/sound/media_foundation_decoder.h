// Decoder kind 5: the last decoder of the platform chain. A source reader
// over the layer's own byte stream (which reads through the converter's
// stream functions) decodes the sound to integer PCM; seeks are exact to the
// sample, and a failed read rebuilds the reader once. The reader decodes the
// first audio stream of any format the platform's decoders read.
#pragma once

#include <cstdint>

#include "rezov/media/media_framework.h"
#include "rezov/sound/sound_byte_stream.h"
#include "rezov/sound/sound_converter.h"

class SoundSourceReader;
class SoundMediaType;
class SoundMediaSample;

struct MediaFoundationDecoderState {
    SoundSourceReader *reader;
    SoundMediaType *currentType;
    SoundMediaType *requestedType;
    D_SoundConvertMFByteStream *byteStream;
    int64_t duration; // 100-ns units
    uint32_t sampleCapacity;
    uint8_t *sampleBuffer;
    uint32_t sampleReadOffset;
    uint32_t sampleFillCount;
};
static_assert(sizeof(MediaFoundationDecoderState) <= sizeof(SoundConverter::DecoderState));

constexpr int kSoundConverterMediaFoundation = 5;
constexpr uint32_t kSourceReaderFirstAudioStream = 0xFFFFFFFD;
constexpr uint32_t kSourceReaderMediaSource = 0xFFFFFFFF;
constexpr uint32_t kSourceReaderEndOfStream = 0x2;
constexpr uint32_t kSourceReaderCurrentMediaTypeChanged = 0x20;

inline MediaFoundationDecoderState &MediaFoundationState(SoundConverter *converter) {
    return *reinterpret_cast<MediaFoundationDecoderState *>(converter->DecoderState.other);
}

int SetupMediaFoundationDecoder(SoundConverter *converter);
int FillMediaFoundationDecoder(SoundConverter *converter);
int SeekMediaFoundationDecoder(SoundConverter *converter, int64_t sample);
int64_t GetMediaFoundationDecoderOutputSize(SoundConverter *converter);
int TerminateMediaFoundationDecoder(SoundConverter *converter);

// Test hooks: the number of source readers made since start (rebuilds
// count), and the next n sample reads of any reader fail.
int SourceReadersMade();
void FailNextSampleReads(int n);
