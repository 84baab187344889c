// Play, stop and the per-handle settings of "Sound" handles; the global
// creation settings and the millisecond/sample conversions.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

constexpr int kSoundPlayWait = 0;
constexpr int kSoundPlayBack = 1;
constexpr int kSoundPlayLoop = 3;

int PlaySoundHandle(DxHandleValue handle, int playType, int top);
int StopSoundHandle(DxHandleValue handle);
int IsSoundHandlePlaying(DxHandleValue handle);
int SetSoundHandleVolume(int volume, DxHandleValue handle);
int SetSoundHandleVolumeLevel(int level, DxHandleValue handle);
int GetSoundHandleVolumeLevel(DxHandleValue handle);
int SetSoundHandlePan(int pan, DxHandleValue handle);
int GetSoundHandlePan(DxHandleValue handle);
int SetSoundHandleFrequency(int frequency, DxHandleValue handle);
int GetSoundHandleFrequency(DxHandleValue handle);
int SetSoundHandlePositionMs(DxHandleValue handle, int64_t ms);
int64_t GetSoundHandlePositionMs(DxHandleValue handle);
int SetSoundHandlePositionBytes(DxHandleValue handle, int64_t bytes);
int64_t GetSoundHandlePositionBytes(DxHandleValue handle);
int64_t GetSoundHandleSampleCount(DxHandleValue handle, int noWait = 0);
int64_t GetSoundHandleLengthMs(DxHandleValue handle);
int SetSoundCreateType(int createType);
int SetSoundIgnoreLoopInfo(int flag);
int SetSoundVolumeMode(int mode);
// floor(ms x rate / 1000) without overflow; -1 for negative ms or a result
// beyond 63 bits.
int64_t MsToSamples(int64_t ms, int rate);
int64_t SamplesToMs(int64_t samples, int rate);
int64_t AlignToSoundBlock(int64_t bytes, DxHandleValue handle);
