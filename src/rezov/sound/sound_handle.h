// "Sound" handles: the record every sound operation works on, its voices,
// the type's init, end and dump routines and the duplication of a memory sound.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/sound/sound_buffer.h"
#include "rezov/sound/sound_converter.h"

constexpr int kSoundVoiceMax = 10;
constexpr int kStreamSourceMax = 3;
constexpr int64_t kStreamNothingWritten = -800;

// One data source of a stream sound.
struct StreamSource {
    int8_t LoopTimes; // -1: wrap forever between LoopPoint and LoopEnd
    int CreateType;   // 0 decoded WAVE image, 2 file image, 3 the file itself
    uint8_t *ImageData;
    int64_t ImageSize;
    StreamAccessFunctions ImageStream; // over a MemoryStream of ImageData
    uintptr_t ImageStreamData;
    int64_t LoopPoint; // frames
    int64_t LoopEnd;   // frames, -1 the end of the data
    SoundConverter Converter;
};

struct SoundHandle {
    HandleHeader header;
    HandleListNode Node3D;
    int Is3DSound;
    int InPlaying3DList;
    HandleListNode Playing3DNode;
    int InPlayingList;
    HandleListNode PlayingNode;
    int DeleteWhenEnded;
    HandleListNode PlayEndDeleteNode;
    int KeepOnDeleteAll;
    int VoiceCount;
    int PauseRecorded[kSoundVoiceMax];
    int WasPlayingAtPause[kSoundVoiceMax];
    SoundBuffer Voices[kSoundVoiceMax];
    WAVEFORMATEX BufferFormat;
    int IsStream;
    int StreamPlayType;
    int StreamBufferOwner;
    int StreamBufferSharers;
    int StreamBufferUser;
    int DeletePending;
    int64_t StreamBufferSize;
    int64_t StreamWritePos;
    int64_t StreamWriteLimit;
    StreamSource Sources[kStreamSourceMax];
    uint8_t SourceOwnsStream[kStreamSourceMax];
    int SourceCount;
    int CurrentSource;
    int SourceLoopCount;
    int64_t ReadPos;
    int FileStream;
    int64_t TotalSamples;
    int64_t PlayPos;
    int64_t LastPlayCursor;
    uint8_t StreamStarted;
    uint8_t EndReached;
    uint8_t WrapPending;
    uint8_t EndedOnce;
    int64_t WrapReadPos;
    int StopRequest;
    int64_t EndWriteOffset;
    int64_t EndPlayCursor;
    int64_t WrapWriteOffset;
    HandleListNode StreamNode;
    int64_t PcmSize;
    uint8_t *PcmData;
    int *PcmRefCount;
    int CurrentVoice;
    int ChannelVolume[8];
    int VolumeByte[8];
    int Pan;
    int Frequency;
    float Position3D[3];
    float Radius3D;
    float Velocity3D[3];
    int PitchRateFlag;
    float PitchRate;
    // One-shot values for the next play; nothing sets them yet.
    uint8_t pendingVolumeFlag[8], pendingPanFlag, pendingFrequencyFlag;
    int pendingVolume[8], pendingPan, pendingFrequency;
};

// Resolves a "Sound" handle: null when it does not name a live one. Waits for
// its pending load unless noWait is set.
SoundHandle *GetSoundHandle(DxHandleValue handle, int noWait = 0);

DxHandleValue CreateSoundHandle(int is3D, int keepOnDeleteAll, void *asyncContext);
int InitSoundHandleData(HandleHeader *block);
int TermSoundHandleData(HandleHeader *block);
int DumpSoundHandleInfo(HandleHeader *block);
int CreateSoundVoices(const WAVEFORMATEX *format, int64_t size, int stream, int count, DxHandleValue handle,
                      DxHandleValue source, int noWait);
DxHandleValue DuplicateSoundHandle(DxHandleValue handle);
// Copies pcm into every voice of the handle. 0 or -1 (logged).
int CopyPcmToSoundVoices(SoundHandle *sound, const uint8_t *pcm, int64_t size);
