// "SoftSound" handles: decoded PCM held in memory outside any voice (whole
// files decoded once, or blocks of a chosen format that converters fill), and
// the player variant, which streams pushed PCM through a ring into a looping
// voice refilled by the stream thread.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/base/ring_buffer.h"
#include "rezov/sound/sound_buffer.h"
#include "rezov/sound/sound_load.h"

struct SoftSoundPlayer {
    HandleListNode Node;
    int BufferedFrames;
    RingBuffer Ring;
    int HeldOnDeactivation;
    int WasPlaying;
    SoundBuffer Voice;
    int VoiceSize;
    uint32_t WritePosition;
    int DataEnd; // -1 none
    uint32_t LastCursor;
    uint32_t RanDry;
    int Lead;
    uint32_t Active;
};

struct SoftSound {
    HandleHeader header;
    int IsPlayer;
    WAVEFORMATEX BufferFormat;
    int64_t FrameCount; // a sound's length
    uint8_t *Data;      // a sound's frames
    SoftSoundPlayer Player;
};

int InitSoftSoundHandle(HandleHeader *block);
int TermSoftSoundHandle(HandleHeader *block);
// The live record of a "SoftSound" handle, or null.
SoftSound *GetSoftSound(DxHandleValue handle);

int AddSoftSoundData(DxHandleValue handle, int isPlayer, int channels, int bits, int rate, int isFloat,
                     int64_t frameCount);
DxHandleValue LoadSoftSoundWithParams(const SoundLoadParams *params, const char16_t *name, const void *image,
                                      int imageSize, int async);
DxHandleValue LoadSoftSoundFile(const char16_t *name);
DxHandleValue MakeSoftSound(int channels, int bits, int rate, int64_t frameCount, int isFloat, DxHandleValue model,
                            int async);
DxHandleValue MakeSoftSoundLike(DxHandleValue model, int64_t frameCount);
DxHandleValue MakeFloatSoftSound(int channels, int rate, int64_t frameCount);
int64_t GetSoftSoundFrameCount(DxHandleValue handle);
int GetSoftSoundFormat(DxHandleValue handle, int *channels, int *bits, int *rate, int *isFloat);
int DeleteAllSoftSounds();
int UpdateSoftSoundPlayers();
int PauseAllSoftSoundPlayers(int pause);
int DeleteAllSoftSoundPlayers();

// Sample work on sounds (not players): resampling to the destination's
// length with a windowed-sinc kernel, integer PCM to and from float, and a
// plain copy between sounds of the same shape. 0, or -1 refused.
int ResampleSoftSound(DxHandleValue source, DxHandleValue destination);
int ConvertSoftSoundToFloat(DxHandleValue source, DxHandleValue destination);
int ConvertSoftSoundFromFloat(DxHandleValue source, DxHandleValue destination);
int CopySoftSoundData(DxHandleValue source, DxHandleValue destination);
// Rewrites the source into the destination's length at the same pitch, by
// cutting or repeating stretches one self-similar lag long with linear
// cross-fades; silence where the source runs out. 0, or -1 refused.
int TimeStretchSoftSound(DxHandleValue source, DxHandleValue destination);
