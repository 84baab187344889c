/*
 * Sets loop points and loop ends on sound handles. The millisecond forms are converted to samples,
 * and every setter runs one shared preparation step while holding the sound-type lock. A memory
 * sound is first turned into a stream sound. Its PCM is wrapped in a wave image, a stream is built
 * on a scratch handle, and the scratch record's stream state is then moved into the original
 * record, so the handle value does not change. Volume, position, frequency and pan are read before
 * the move and applied again after it.
 */
#include "rezov/sound/loop_points.h"

#include <cstddef>
#include <cstring>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/file/memory_stream.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/sound/stream_sound.h"
#include "rezov/sound/wave_image.h"

namespace {

// Holds the sound-type critical section for one scope. The sample setters hold it while
// PrepareLoopSetter calls ConvertSoundHandleToStream, which takes it a second time on the same
// thread.
class SoundLock {
public:
    SoundLock() : lock_(SoundTypeLock()) { LockCriticalSection(lock_, __FILE__, __LINE__); }
    ~SoundLock() { UnlockCriticalSection(lock_); }
    SoundLock(const SoundLock &) = delete;
    SoundLock &operator=(const SoundLock &) = delete;

private:
    TracedCriticalSection *lock_;
};

// Each sample setter returns -1 before taking the lock unless both the sound system and its output
// are started.
bool SystemUp() {
    return SoundSystem.Started != 0 && IsSoundOutputStarted() != 0;
}

// -1 is the clearing value and passes through unconverted. Any other millisecond count becomes
// samples at the handle's buffer rate.
int64_t MsValue(SoundHandle *sound, int64_t ms) {
    return ms == -1 ? -1 : MsToSamples(ms, static_cast<int>(sound->BufferFormat.samplesPerSec));
}

// Steps shared by both setters: checks, the clearing value and the
// conversion of a memory sound. Null when the setter is done (result set).
SoundHandle *PrepareLoopSetter(DxHandleValue handle, int noWait, int64_t value, bool point, int *result) {
    *result = -1;
    SoundHandle *sound = GetSoundHandle(handle, noWait);
    if (sound == nullptr) {
        return nullptr;
    }
    // A value must lie below the sample count. With 1000 samples, 999 passes and 1000 fails. -1
    // passes whenever the count is zero or more, and then reaches the clearing branch.
    const int64_t total = GetSoundHandleSampleCount(handle, noWait);
    if (!(total > value)) {
        return nullptr;
    }
    // Clearing touches only the first source and needs no stream, so it also works on memory
    // sounds. The point setter resets LoopPoint and LoopTimes, and the end setter puts LoopEnd
    // back to -1.
    if (value == -1) {
        if (point) {
            sound->Sources[0].LoopPoint = 0;
            sound->Sources[0].LoopTimes = 0;
        } else {
            sound->Sources[0].LoopEnd = -1;
        }
        *result = 0;
        return nullptr;
    }
    // With noWait set, a memory sound is refused instead of converted. After conversion the record
    // is fetched again instead of reusing the earlier pointer.
    if (sound->IsStream == 0) {
        if (noWait != 0 || ConvertSoundHandleToStream(handle) != 0) {
            return nullptr;
        }
        sound = GetSoundHandle(handle, 0);
        if (sound == nullptr) {
            return nullptr;
        }
    }
    // Only a single-source handle takes a loop point or end. For any other handle the message is
    // logged and the setter keeps its -1 result.
    if (sound->SourceCount > 1) {
        WriteLogUtf16(
            point ? u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n"
                  : u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n");
        return nullptr;
    }
    return sound;
}

// Moves the stream made on a scratch handle into the memory sound's record,
// whose voices and PCM go. Nothing here can fail.
void TakeOverStream(SoundHandle *sound, SoundHandle *scratch) {
    // Releases each valid voice buffer of the memory sound before the stream's voice takes slot 0.
    for (int i = 0; i < sound->VoiceCount; ++i) {
        if (sound->Voices[i].Valid != 0) {
            ReleaseSoundBuffer(&sound->Voices[i]);
        }
    }
    // The PCM may be shared through the count, so it is freed only when this handle held the last
    // reference.
    if (sound->PcmRefCount != nullptr) {
        *sound->PcmRefCount -= 1;
        if (*sound->PcmRefCount == 0) {
            MemFree(sound->PcmData);
            MemFree(sound->PcmRefCount);
        }
    }
    sound->PcmData = nullptr;
    sound->PcmRefCount = nullptr;
    sound->PcmSize = 0;
    std::memset(sound->PauseRecorded, 0, sizeof sound->PauseRecorded);
    std::memset(sound->WasPlayingAtPause, 0, sizeof sound->WasPlayingAtPause);

    // Both list nodes change while the stream list lock is held.
    LockCriticalSection(&SoundSystem.StreamSoundListLock, __FILE__, __LINE__);
    RemoveHandleListNode(&scratch->StreamNode);
    std::memcpy(&sound->Voices[0], &scratch->Voices[0], sizeof(SoundBuffer));
    // Copies every field from BufferFormat up to, but not including, StreamNode, so the record's
    // own list node is not overwritten.
    const size_t first = offsetof(SoundHandle, BufferFormat);
    const size_t last = offsetof(SoundHandle, StreamNode);
    std::memcpy(reinterpret_cast<uint8_t *>(sound) + first, reinterpret_cast<uint8_t *>(scratch) + first, last - first);
    // After the copy the record plays as a one-voice stream through slot 0. It joins the first
    // stream list under its own handle value.
    sound->StreamBufferUser = -1;
    sound->VoiceCount = 1;
    sound->CurrentVoice = 0;
    sound->Frequency = scratch->Frequency;
    AddHandleListNode(&SoundSystem.StreamSoundList[0], &sound->StreamNode, sound->header.handle, sound);
    UnlockCriticalSection(&SoundSystem.StreamSoundListLock);

    // The scratch record now owns nothing.
    std::memset(&scratch->Voices[0], 0, sizeof(SoundBuffer));
    // Voice 0 and these counts are cleared so that deleting the scratch handle finds no voice or
    // source of its own.
    scratch->IsStream = 0;
    scratch->VoiceCount = 0;
    scratch->SourceCount = 0;
}

} // namespace

int SetSoundHandleLoopPointMs(DxHandleValue handle, int64_t ms) {
    return SetSoundHandleLoopPointMsEx(handle, 0, ms);
}

int SetSoundHandleLoopPointSamples(DxHandleValue handle, int64_t samples) {
    return SetSoundHandleLoopPointSamplesEx(handle, 0, samples);
}

int SetSoundHandleLoopEndSamples(DxHandleValue handle, int64_t samples) {
    return SetSoundHandleLoopEndSamplesEx(handle, 0, samples);
}

int SetSoundHandleLoopPointMsEx(DxHandleValue handle, int noWait, int64_t ms) {
    SoundHandle *sound = GetSoundHandle(handle, noWait);
    if (sound == nullptr) {
        return -1;
    }
    // A negative result for a real value fails here, so it never reaches the clearing branch
    // disguised as -1.
    const int64_t samples = MsValue(sound, ms);
    if (ms != -1 && samples < 0) {
        return -1;
    }
    return SetSoundHandleLoopPointSamplesEx(handle, noWait, samples);
}

int SetSoundHandleLoopEndMsEx(DxHandleValue handle, int noWait, int64_t ms) {
    SoundHandle *sound = GetSoundHandle(handle, noWait);
    if (sound == nullptr) {
        return -1;
    }
    const int64_t samples = MsValue(sound, ms);
    if (ms != -1 && samples < 0) {
        return -1;
    }
    return SetSoundHandleLoopEndSamplesEx(handle, noWait, samples);
}

int SetSoundHandleLoopPointSamplesEx(DxHandleValue handle, int noWait, int64_t samples) {
    if (!SystemUp()) {
        return -1;
    }
    SoundLock lock;
    int result = -1;
    SoundHandle *sound = PrepareLoopSetter(handle, noWait, samples, true, &result);
    if (sound == nullptr) {
        return result;
    }
    StreamSource &source = sound->Sources[0];
    // The new point also goes to the source's converter as a seek hint. LoopTimes becomes -1 here,
    // against 0 when the point is cleared.
    source.LoopPoint = samples;
    SetSoundConverterSeekHint(&source.Converter, samples);
    source.LoopTimes = -1;
    return 0;
}

int SetSoundHandleLoopEndSamplesEx(DxHandleValue handle, int noWait, int64_t samples) {
    if (!SystemUp()) {
        return -1;
    }
    SoundLock lock;
    int result = -1;
    SoundHandle *sound = PrepareLoopSetter(handle, noWait, samples, false, &result);
    if (sound == nullptr) {
        return result;
    }
    sound->Sources[0].LoopEnd = samples;
    // ReadPos is in bytes, so the end is scaled by the block size, and a zero block size counts as
    // 1. With 4-byte frames and an end of 1000 samples, a ReadPos of 6000 is past 4000 and
    // triggers the reread.
    const int64_t align = sound->BufferFormat.blockAlign != 0 ? sound->BufferFormat.blockAlign : 1;
    if (sound->ReadPos > samples * align) {
        // Data past the new end was read already: read again from what plays now.
        UpdateStreamPlayPosition(handle, 0);
        SetStreamSoundPositionBytes(handle, noWait, sound->PlayPos);
    }
    return 0;
}

int SetSoundHandleLoopAreaMsEx(DxHandleValue handle, int noWait, int64_t point, int64_t end) {
    // end must be strictly greater than point. The point is set first, so if the end setter then
    // fails, the new point stays in place.
    if (!(end > point)) {
        return -1;
    }
    if (SetSoundHandleLoopPointMsEx(handle, noWait, point) != 0) {
        return -1;
    }
    return SetSoundHandleLoopEndMsEx(handle, noWait, end) != 0 ? -1 : 0;
}

int SetSoundHandleLoopAreaSamplesEx(DxHandleValue handle, int noWait, int64_t point, int64_t end) {
    // Same order and rules as the millisecond form, applied to sample counts.
    if (!(end > point)) {
        return -1;
    }
    if (SetSoundHandleLoopPointSamplesEx(handle, noWait, point) != 0) {
        return -1;
    }
    return SetSoundHandleLoopEndSamplesEx(handle, noWait, end) != 0 ? -1 : 0;
}

int ConvertSoundHandleToStream(DxHandleValue handle) {
    SoundLock lock;
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    if (sound->IsStream != 0) {
        return 0;
    }
    void *image = nullptr;
    int64_t imageSize = 0;
    // The memory PCM and its format become a wave file image, which the stream loader then reads
    // like a file.
    if (CreateTempWaveImage(&image, &imageSize, &sound->BufferFormat, sound->PcmData, sound->PcmSize) != 0) {
        return -1;
    }
    // The stream is built on a scratch handle first, so that a failure leaves
    // the memory sound as it was; the finished stream then moves into place.
    const DxHandleValue scratchHandle = CreateSoundHandle(0, 0, nullptr);
    MemoryStream *stream = CreateMemoryStream(image, static_cast<uint64_t>(imageSize));
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    int copied = 0;
    // Each step runs only if the one before succeeded. The memory stream and the image are
    // released below whatever the outcome.
    const bool built = scratchHandle >= 0 && stream != nullptr &&
                       AddSreamSound(&params, GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream), 0,
                                     scratchHandle, kSoundCreateTypeMemory, &copied, -1, 0) == 0;
    if (stream != nullptr) {
        DeleteMemoryStream(stream);
    }
    MemFree(image);
    if (!built) {
        WriteLogUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
        // On failure only the scratch handle is deleted, so the memory sound keeps its PCM and
        // voices.
        if (scratchHandle >= 0) {
            DeleteHandle(scratchHandle, 0, 0);
        }
        return -1;
    }
    // Playback settings are read before TakeOverStream overwrites the record and are applied to
    // the stream afterwards. The position is carried in bytes.
    const int level = GetSoundHandleVolumeLevel(handle);
    const int64_t position = GetSoundHandlePositionBytes(handle);
    const int frequency = GetSoundHandleFrequency(handle);
    const int pan = GetSoundHandlePan(handle);
    StopSoundHandle(handle);
    // TakeOverStream empties the scratch record, so the DeleteHandle that follows removes only the
    // handle.
    SoundHandle *scratch = GetSoundHandle(scratchHandle, 1);
    TakeOverStream(sound, scratch);
    DeleteHandle(scratchHandle, 0, 0);
    SetSoundHandleVolumeLevel(level, handle);
    SetSoundHandlePositionBytes(handle, position);
    SetSoundHandleFrequency(frequency, handle);
    SetSoundHandlePan(pan, handle);
    return 0;
}
