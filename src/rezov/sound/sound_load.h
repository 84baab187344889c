// Loading sounds from files and file images: the load settings, the
// "_loop.txt" loop-info file, the file and memory loaders and their
// asynchronous bodies.
#pragma once

#include <cstdint>

#include "rezov/base/async_load.h"
#include "rezov/base/handle.h"

struct SoundLoadParams {
    int KeepOnDeleteAll;
    int Is3DSound;
    int CreateType; // 0 decoded PCM, 2 compressed in memory, 3 read from the file
    int PitchRateFlag;
    float PitchRate;
    int TimeStretchFlag;
    float TimeStretchRate;
    int64_t LoopStartMs;
    int64_t LoopStartSamples;
    int64_t LoopEndMs;
    int64_t LoopEndSamples;
    int IgnoreLoopInfo;
    int SoundConverterDisableMask;
    int VorbisWordSize;
    int UseOlderVorbisReader;
};

constexpr int kSoundCreateTypeMemory = 0;
constexpr int kSoundCreateTypeMemImage = 2;
constexpr int kSoundCreateTypeFile = 3;

void InitSoundLoadParams(SoundLoadParams *params);
DxHandleValue LoadSoundFile(const char *name);
DxHandleValue LoadSoundFileByExtensionW(const char16_t *name);
DxHandleValue LoadSoundFileW(const char16_t *name);
DxHandleValue LoadSoundFileWithParams(SoundLoadParams *params, const char16_t *name, int async, void *context);
int LoadSoundFileIntoHandle(SoundLoadParams *params, DxHandleValue handle, const char16_t *name, int voices,
                            DxHandleValue share, int inAsyncBody);
DxHandleValue LoadSoundFromMemory(const void *image, int64_t size, int voices);
DxHandleValue LoadSoundFromMemory3Voices(const void *image, int64_t size);
DxHandleValue LoadSoundFromMemoryWithParams(SoundLoadParams *params, int createNew, DxHandleValue handle,
                                            const void *image, int64_t size, int voices, int async, void *context);
// Loads the soft sound's data into the handle with the pitch change and time
// stretch of the parameters applied: 0, or -1 .. -7 for the step that failed.
int ApplySoundPitchAndStretch(DxHandleValue handle, const SoundLoadParams *params, DxHandleValue soft, int voices,
                              int inAsyncBody);
int LoadSoundMemByMemImageBase(SoundLoadParams *params, DxHandleValue handle, const void *image, int64_t size,
                               int voices, DxHandleValue share, int inAsyncBody);
// The companion name into buffer (bufferUnits UTF-16 units). 0 or -1.
int MakeLoopInfoFileName(const char16_t *name, char16_t *buffer, int bufferUnits);
int ReadLoopInfoFile(const char16_t *loopFileName, int64_t *start, int64_t *end);
// Sets the loop area a load found (from the settings, a "_loop.txt" file or the data).
void ApplyLoadLoopArea(SoundLoadParams *params, DxHandleValue handle, int inAsyncBody);

// Asynchronous loads: a body first waits for its pending load to be recorded
// (WaitForLoadBegun). The ending stores the result and, for a failure, marks
// the handle for deletion once the load has ended.
void FinishAsyncLoad(int type, DxHandleValue handle, int result, bool deleteHandle);
// Queues body with the parameters pack writes (called once to size them) and
// records the pending load on the handle. 0, or -1 when nothing was queued.
template <typename Pack> int EnterRequest(DxHandleValue handle, AsyncLoadBody body, Pack pack) {
    int size = 0;
    pack(nullptr, &size);
    AsyncLoadRequest *request = AllocAsyncLoadRequest(size);
    if (request == nullptr) {
        return -1;
    }
    request->body = body;
    int position = 0;
    pack(request->parameters, &position);
    if (AddAsyncLoadRequest(request) != 0) {
        FreeAsyncLoadRequest(request);
        return -1;
    }
    BeginHandleAsyncLoad(handle, request->slot);
    return 0;
}
