/*
 * Implements the "Sound" handle type: creating handles, the init, end and dump routines the handle
 * table calls, building voices, and duplicating memory sounds. A memory sound has up to
 * kSoundVoiceMax voices over one PCM block, which is shared through PcmRefCount. A stream sound
 * has one voice, joins the stream list and owns up to three sources, each with its own converter.
 * TermSoundHandleData stops playback, leaves each global list under that list's lock, and then
 * frees voices and data. DuplicateSoundHandle calls CreateSoundHandle, CreateSoundVoices and
 * CopyPcmToSoundVoices in that order.
 */
#include "rezov/sound/sound_handle.h"

#include <cstring>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/sound/stream_sound.h"

namespace {

void Lock(TracedCriticalSection *section) {
    LockCriticalSection(section, __FILE__, __LINE__);
}

// Frees one stream source: its converter, the memory stream over its image, and the image itself.
// The converter's stream is closed too, but only when the handle owns it and the source reads the
// file itself (CreateType 3). The stream table and data are copied before termination, so the
// close uses the values the converter held.
void ReleaseSource(SoundHandle *sound, int index) {
    StreamSource &source = sound->Sources[index];
    const StreamAccessFunctions converterStream = source.Converter.Stream;
    const uintptr_t converterData = source.Converter.StreamData;
    TerminateSoundConverter(&source.Converter);
    if (source.ImageStreamData != 0 && source.ImageStream.close != nullptr) {
        source.ImageStream.close(source.ImageStreamData);
        source.ImageStreamData = 0;
    }
    if (source.ImageData != nullptr) {
        MemFree(source.ImageData);
        source.ImageData = nullptr;
    }
    if (sound->SourceOwnsStream[index] == 1 && source.CreateType == 3 && converterStream.close != nullptr &&
        converterData != 0) {
        converterStream.close(converterData);
    }
    // Cleared in every case, so a second release never closes the stream again.
    sound->SourceOwnsStream[index] = 0;
}

} // namespace

// Returns null whenever sound output has not started, even for a valid handle.
SoundHandle *GetSoundHandle(DxHandleValue handle, int noWait) {
    if (IsSoundOutputStarted() == 0) {
        return nullptr;
    }
    HandleHeader *block =
        noWait != 0 ? CheckHandleNoWait(kHandleTypeSound, handle) : CheckHandle(kHandleTypeSound, handle);
    return reinterpret_cast<SoundHandle *>(block);
}

// Returns the new handle, or -1. A non-null asyncContext only sets the flag passed to AddHandle. A
// 3D sound is added to Sound3DList under that list's lock.
DxHandleValue CreateSoundHandle(int is3D, int keepOnDeleteAll, void *asyncContext) {
    const DxHandleValue handle = AddHandle(kHandleTypeSound, asyncContext != nullptr ? 1 : 0, -1);
    if (handle < 0) {
        return -1;
    }
    // Checked without waiting, because the handle was only just added.
    auto *sound = reinterpret_cast<SoundHandle *>(CheckHandleNoWait(kHandleTypeSound, handle));
    if (sound == nullptr) {
        return -1;
    }
    sound->Is3DSound = is3D;
    sound->KeepOnDeleteAll = keepOnDeleteAll;
    if (is3D != 0) {
        Lock(&SoundSystem.Sound3DListLock);
        AddHandleListNode(&SoundSystem.Sound3DList[0], &sound->Node3D, handle, sound);
        UnlockCriticalSection(&SoundSystem.Sound3DListLock);
    }
    return handle;
}

// Sets up a new handle with all eight channel volumes at 0 and their volume bytes at 255, pan and
// frequency at 0, and a 3D radius of 14. StreamBufferOwner and StreamBufferUser start at -1.
int InitSoundHandleData(HandleHeader *block) {
    auto *sound = reinterpret_cast<SoundHandle *>(block);
    for (int i = 0; i < 8; ++i) {
        sound->ChannelVolume[i] = 0;
        sound->VolumeByte[i] = 255;
    }
    sound->Pan = 0;
    sound->Frequency = 0;
    std::memset(sound->Position3D, 0, sizeof sound->Position3D);
    sound->Radius3D = 14.0f;
    std::memset(sound->Velocity3D, 0, sizeof sound->Velocity3D);
    sound->PitchRateFlag = 0;
    sound->PitchRate = 0.0f;
    sound->DeleteWhenEnded = 0;
    sound->FileStream = 0;
    sound->SourceCount = 0;
    sound->StreamBufferOwner = -1;
    sound->StreamBufferUser = -1;
    return 0;
}

// Returns 0 when the handle may be freed and 1 to keep it: a stream whose buffer other handles
// still share is only marked DeletePending. Each locked removal first checks and then clears its
// membership, so it happens once.
int TermSoundHandleData(HandleHeader *block) {
    auto *sound = reinterpret_cast<SoundHandle *>(block);
    if (sound->IsStream != 0) {
        StopStreamSoundRecord(sound);
    } else if (sound->Voices[0].Valid != 0) {
        for (int i = 0; i < sound->VoiceCount; ++i) {
            if (sound->Voices[i].Valid != 0) {
                StopSoundBuffer(&sound->Voices[i], 0);
            }
        }
    }
    if (sound->Is3DSound != 0) {
        Lock(&SoundSystem.Sound3DListLock);
        if (sound->Node3D.next != nullptr) {
            RemoveHandleListNode(&sound->Node3D);
        }
        UnlockCriticalSection(&SoundSystem.Sound3DListLock);
        Lock(&SoundSystem.Playing3DSoundListLock);
        if (sound->InPlaying3DList != 0) {
            sound->InPlaying3DList = 0;
            RemoveHandleListNode(&sound->Playing3DNode);
        }
        UnlockCriticalSection(&SoundSystem.Playing3DSoundListLock);
    }
    Lock(&SoundSystem.PlayingSoundListLock);
    if (sound->InPlayingList != 0) {
        sound->InPlayingList = 0;
        RemoveHandleListNode(&sound->PlayingNode);
    }
    UnlockCriticalSection(&SoundSystem.PlayingSoundListLock);
    if (sound->DeleteWhenEnded != 0) {
        RemoveHandleListNode(&sound->PlayEndDeleteNode);
        sound->DeleteWhenEnded = 0;
    }
    // A deferred stream has already left the playing, 3D and delete-when-ended lists, but it stays
    // in the stream list with its sources and voice intact.
    if (sound->IsStream != 0) {
        if (sound->StreamBufferSharers != 0) {
            sound->DeletePending = 1;
            return 1;
        }
        Lock(&SoundSystem.StreamSoundListLock);
        if (sound->StreamNode.next != nullptr) {
            RemoveHandleListNode(&sound->StreamNode);
        }
        UnlockCriticalSection(&SoundSystem.StreamSoundListLock);
        for (int i = 0; i < sound->SourceCount; ++i) {
            ReleaseSource(sound, i);
        }
        if (sound->Voices[0].Valid != 0) {
            ReleaseSoundBuffer(&sound->Voices[0]);
        }
    } else {
        for (int i = 0; i < sound->VoiceCount; ++i) {
            if (sound->Voices[i].Valid != 0) {
                ReleaseSoundBuffer(&sound->Voices[i]);
            }
        }
        // Only the last handle sharing this PCM frees the data and the counter. Example: an
        // original plus one duplicate count 2; deleting either one leaves 1, and the data stays.
        if (sound->PcmRefCount != nullptr) {
            *sound->PcmRefCount -= 1;
            if (*sound->PcmRefCount == 0) {
                if (sound->PcmData != nullptr) {
                    MemFree(sound->PcmData);
                }
                MemFree(sound->PcmRefCount);
            }
        }
        sound->PcmData = nullptr;
        sound->PcmRefCount = nullptr;
    }
    return 0;
}

int DumpSoundHandleInfo(HandleHeader *block) {
    auto *sound = reinterpret_cast<SoundHandle *>(block);
    const WAVEFORMATEX &format = sound->BufferFormat;
    if (sound->IsStream != 0) {
        PrintLogWide(u"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d", block->handle,
                     format.samplesPerSec, format.bitsPerSample, format.channels);
    } else {
        // The frame count is PcmSize divided by blockAlign; for example, 176400 bytes at
        // blockAlign 4 gives 44100. It is 0 when blockAlign is 0.
        const int samples = format.blockAlign != 0 ? static_cast<int>(sound->PcmSize / format.blockAlign) : 0;
        PrintLogWide(u"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d",
                     block->handle, format.samplesPerSec, format.bitsPerSample, format.channels, samples);
    }
    return 0;
}

// Builds the voices of handle. With sourceHandle -1 and stream 1, it makes one streaming buffer
// and adds the handle to the stream list. With sourceHandle -1 otherwise, it creates voice 0 and
// duplicates the others from it. With a source, stream must be 0, size and format come from the
// source, and every voice is first tried as a duplicate of the source's voice 0.
int CreateSoundVoices(const WAVEFORMATEX *format, int64_t size, int stream, int count, DxHandleValue handle,
                      DxHandleValue sourceHandle, int noWait) {
    SoundHandle *sound = GetSoundHandle(handle, noWait);
    if (sound == nullptr) {
        return -1;
    }
    SoundHandle *source = nullptr;
    if (sourceHandle == -1) {
        if (stream == 1) {
            if (CreateSoundBuffer(&sound->Voices[0], size, format, nullptr, 1, 0, sound->Is3DSound) != 0) {
                WriteLogUtf16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
                return -1;
            }
            sound->VoiceCount = 1;
            sound->IsStream = 1;
            Lock(&SoundSystem.StreamSoundListLock);
            AddHandleListNode(&SoundSystem.StreamSoundList[0], &sound->StreamNode, handle, sound);
            UnlockCriticalSection(&SoundSystem.StreamSoundListLock);
            return 0;
        }
    } else {
        source = GetSoundHandle(sourceHandle, 0);
        if (source == nullptr || stream != 0) {
            return -1;
        }
        size = source->PcmSize;
        format = &source->BufferFormat;
    }
    if (count > kSoundVoiceMax) {
        count = kSoundVoiceMax;
    }
    int made = 0;
    for (int i = 0; i < count; ++i) {
        // Voice 0 of a new sound has nothing to duplicate, so it is created. When voice 0 fails to
        // duplicate from a source, it falls through to creation; a later failed duplicate stops
        // with the voices made so far.
        if (i > 0 || source != nullptr) {
            SoundBuffer *from = source != nullptr ? &source->Voices[0] : &sound->Voices[0];
            if (DuplicateSoundBuffer(&sound->Voices[i], from, sound->Is3DSound) == 0) {
                made = i + 1;
                continue;
            }
            if (i > 0) {
                break;
            }
        }
        // On failure, every voice made before this one is released and -1 is returned.
        if (CreateSoundBuffer(&sound->Voices[i], size, format, nullptr, 0, 0, sound->Is3DSound) != 0) {
            for (int j = i - 1; j >= 0; --j) {
                if (sound->Voices[j].Valid != 0) {
                    ReleaseSoundBuffer(&sound->Voices[j]);
                }
            }
            WriteLogUtf16(u"DirectSoundBuffer の作成に失敗しました\n");
            return -1;
        }
        made = i + 1;
    }
    sound->VoiceCount = made;
    sound->IsStream = stream;
    return 0;
}

// Locks each voice over bytes 0 to size and copies the first part, then the wrapped part right
// after it in pcm. A size of 0 skips the lock, so nothing is copied.
int CopyPcmToSoundVoices(SoundHandle *sound, const uint8_t *pcm, int64_t size) {
    for (int i = 0; i < sound->VoiceCount; ++i) {
        SoundBuffer *voice = &sound->Voices[i];
        void *part1 = nullptr, *part2 = nullptr;
        int64_t size1 = 0, size2 = 0;
        if (size > 0 && LockSoundBuffer(voice, 0, size, &part1, &size1, &part2, &size2) != 0) {
            WriteLogUtf16(u"サウンドデータの転送に失敗しました_1");
            return -1;
        }
        if (part1 != nullptr) {
            std::memcpy(part1, pcm, static_cast<size_t>(size1));
        }
        if (part2 != nullptr) {
            std::memcpy(part2, pcm + size1, static_cast<size_t>(size2));
        }
        if (size > 0 && UnlockSoundBuffer(voice, part1, size1, part2, size2) != 0) {
            WriteLogUtf16(u"サウンドデータの転送に失敗しました_2");
            return -1;
        }
    }
    return 0;
}

// Only memory sounds can be duplicated; a stream gives -1. The copy shares the original's PCM
// block by raising PcmRefCount instead of allocating new data, and gets one voice duplicated from
// the original's first voice.
DxHandleValue DuplicateSoundHandle(DxHandleValue handle) {
    SoundHandle *original = GetSoundHandle(handle, 0);
    if (original == nullptr || original->IsStream != 0) {
        return -1;
    }
    const DxHandleValue copy = CreateSoundHandle(original->Is3DSound, original->KeepOnDeleteAll, nullptr);
    if (copy < 0) {
        return -1;
    }
    SoundHandle *sound = GetSoundHandle(copy, 1);
    sound->BufferFormat = original->BufferFormat;
    sound->PcmData = original->PcmData;
    sound->PcmSize = original->PcmSize;
    sound->PcmRefCount = original->PcmRefCount;
    if (sound->PcmRefCount != nullptr) {
        *sound->PcmRefCount += 1;
    }
    if (CreateSoundVoices(&sound->BufferFormat, sound->PcmSize, 0, 1, copy, handle, 0) != 0) {
        WriteLogUtf16(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
        DeleteHandle(copy, 0, 0);
        return -1;
    }
    // Frequency starts at the format's own rate, not at the original's current setting, while the
    // pitch settings are copied across.
    sound->Frequency = static_cast<int>(sound->BufferFormat.samplesPerSec);
    sound->PitchRateFlag = original->PitchRateFlag;
    sound->PitchRate = original->PitchRate;
    // Writes the shared PCM into the new voice. Failure deletes the copy.
    if (CopyPcmToSoundVoices(sound, sound->PcmData, sound->PcmSize) != 0) {
        DeleteHandle(copy, 0, 0);
        return -1;
    }
    return copy;
}
