// Whole files in memory and WAVE file images of PCM.
#pragma once

#include <cstdint>

#include "rezov/file/stream_table.h"
#include "rezov/sound/sound_buffer.h"

constexpr int kWaveImageHeaderBytes = 46;

// The image is a MemAlloc block the caller frees.
int CreateTempWaveImage(void **image, int64_t *imageSize, const WAVEFORMATEX *format, const void *pcm, int64_t pcmSize);
// Files of 4 GiB or more are refused.
int LoadFileToMemory(const char16_t *path, void **data, int64_t *size, int report);
int LoadStreamToMemory(const StreamAccessFunctions *functions, uintptr_t data, void **out, int64_t *size);
int EndSoundCapture();
