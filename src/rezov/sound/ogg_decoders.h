// Ogg Vorbis (converter kind 1, with loop points from its comments) and Ogg
// Opus (kind 2, always 48000 Hz), read through the converter's stream functions.
#pragma once

#include <cstdint>

#include "rezov/sound/sound_converter.h"

constexpr int kSoundConverterVorbis = 1;
constexpr int kSoundConverterOpus = 2;

int SetupVorbisDecoder(SoundConverter *converter, int disableMask);
int FillVorbisDecoder(SoundConverter *converter);
int SeekVorbisDecoder(SoundConverter *converter, int64_t sample);
int64_t GetVorbisDecoderOutputSize(SoundConverter *converter);
int GetVorbisDecoderLoopArea(SoundConverter *converter, int64_t *start, int64_t *end);
int TerminateVorbisDecoder(SoundConverter *converter);

int SetupOpusDecoder(SoundConverter *converter, int disableMask);
int FillOpusDecoder(SoundConverter *converter);
int SeekOpusDecoder(SoundConverter *converter, int64_t sample);
int64_t GetOpusDecoderOutputSize(SoundConverter *converter);
int TerminateOpusDecoder(SoundConverter *converter);
