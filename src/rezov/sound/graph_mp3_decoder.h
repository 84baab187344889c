// Decoder kind 4: MP3 decoded whole at setup by a small decoding graph. The
// file image is read through the filter framework's memory stream and memory
// reader, decoded by libmpg123 on the graph's streaming thread, and each
// decoded chunk passes the sample grabber, whose callback appends it to one
// PCM block; fills, seeks and the size are then served from that block.
#pragma once

#include <cstdint>

#include "rezov/sound/sound_converter.h"

class D_IMediaSample;
class D_IFilterGraph2;

struct GraphMp3DecoderState {
    uint8_t *pcm;      // owned
    uint64_t capacity; // bytes allocated for pcm
    uint64_t pcmBytes; // bytes of PCM in the block
    uint64_t readOffset;
};
static_assert(sizeof(GraphMp3DecoderState) <= sizeof(SoundConverter::DecoderState));

constexpr int kSoundConverterGraphMp3 = 4;
// The PCM block grows in steps of this many bytes.
constexpr uint64_t kGraphPcmGrowStep = 0x100000;

inline GraphMp3DecoderState &GraphMp3State(SoundConverter *converter) {
    return *reinterpret_cast<GraphMp3DecoderState *>(converter->DecoderState.other);
}

int SetupGraphMp3Decoder(SoundConverter *converter);
// The grabber's sample callback: appends the sample's data to the PCM block.
int32_t GrabberSampleCallback(D_IMediaSample *sample, int64_t *start, int64_t *stop, int32_t typeChanged,
                              uintptr_t user);
int FillGraphMp3Decoder(SoundConverter *converter);
int SeekGraphMp3Decoder(SoundConverter *converter, int64_t sample);
int64_t GetGraphMp3DecoderOutputSize(SoundConverter *converter);
int TerminateGraphMp3Decoder(SoundConverter *converter);

// Test hooks: a connected type as a decoder other than ours might give it
// (otherFormatType: not a wave format; formatTag 0 keeps the decoded tag),
// and the reallocation the callback grows the block with (null: MemRealloc).
void SetGraphMp3ConnectedTypeOverride(bool otherFormatType, uint16_t formatTag);
using GraphPcmReallocFunction = void *(*)(void *block, size_t bytes);
void SetGraphPcmReallocFunction(GraphPcmReallocFunction function);

// Test hook: called with the graph once it is built and its renderer swapped,
// before it runs (null: none).
using GraphMp3BuiltObserver = void (*)(D_IFilterGraph2 *graph);
void SetGraphMp3BuiltObserver(GraphMp3BuiltObserver observer);
