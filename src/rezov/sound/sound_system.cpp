/*
 * Brings the sound system up and down and runs the upkeep passes that SoundLayer exposes.
 * InitSoundSystem registers the three handle types, prepares the locks and sentinel-headed handle
 * lists, builds lookup tables, opens the output and starts the stream thread, then creates three
 * beep ring buffers. Any failure after the types are registered ends in TerminateSoundSystem. The
 * per-pass functions walk the handle lists under their own locks, and the stream pass also takes
 * the Sound type lock. Beep voices keep their own write and read cursors and are topped up in
 * fixed chunks while they play.
 */
#include "rezov/sound/sound_system.h"

#include <cmath>
#include <cstring>

#include "rezov/base/clock.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/sound/midi_output.h"
#include "rezov/sound/music_handle.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/soft_sound.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/stream_sound.h"
#include "rezov/sound/wave_image.h"
#include "rezov/window/layer_services.h"

SoundSystemState SoundSystem;

namespace {

// Each ring holds 22050 mono 16-bit samples: 44100 bytes, half a second at 44100 Hz. A refill
// writes 5512 samples, about a quarter of the ring.
constexpr int kBeepRingSamples = 22050;
constexpr int kBeepFillSamples = 5512;

// Scoped guard over the Sound type's lock. Copying is deleted so each guard unlocks exactly once.
class SoundLock {
public:
    SoundLock() : lock_(SoundTypeLock()) { LockCriticalSection(lock_, __FILE__, __LINE__); }
    ~SoundLock() { UnlockCriticalSection(lock_); }
    SoundLock(const SoundLock &) = delete;
    SoundLock &operator=(const SoundLock &) = delete;

private:
    TracedCriticalSection *lock_;
};

// Per-handle test handed to DeleteAllHandlesOfType. It reads the block as a SoundHandle and
// answers its KeepOnDeleteAll flag.
int IsSoundKeptOnDeleteAll(HandleHeader *block) {
    return reinterpret_cast<SoundHandle *>(block)->KeepOnDeleteAll;
}

// Takes the maximum count and the name from the type's info record, so callers supply only the
// block size and routines.
int RegisterType(int type, int blockSize, HandleInitRoutine init, HandleEndRoutine end, HandleDumpRoutine dump) {
    const HandleTypeInfo *info = FindHandleTypeInfo(type);
    return InitHandleType(type, blockSize, info->maximum, init, end, dump, info->name);
}

// The sine table spans one full period over 65536 steps with amplitude 16384; i = 16384 gives
// angle π/2 and the value 16384. The byte table maps unsigned 8-bit samples to signed 16-bit: 0 →
// -32768, 128 → 128, 255 → 32767.
void BuildTables() {
    const float pi = 3.1415927f;
    for (int i = 0; i < 65536; ++i) {
        const float angle = static_cast<float>(i) * pi * 2.0f * (1.0f / 65536.0f);
        SoundSystem.SoundSineTable[i] = static_cast<int16_t>(std::sin(angle) * 16384.0f);
    }
    for (int i = 0; i < 256; ++i) {
        SoundSystem.SoundByteToShortTable[i] = static_cast<int16_t>(i * 257 - 32768);
    }
}

// Opens a 44100 Hz mono 16-bit format (block 2, 88200 bytes/s) for each voice. It returns -1 on
// the first failure and leaves earlier buffers for ReleaseBeepVoices.
int CreateBeepVoices() {
    const WAVEFORMATEX format{kWaveFormatPcm, 1, 44100, 88200, 2, 16, 0};
    for (BeepVoice &voice : SoundSystem.beep) {
        if (CreateSoundBuffer(&voice.buffer, 2 * kBeepRingSamples, &format, nullptr, 0, 0, 0) != 0) {
            WriteLogUtf16(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
            return -1;
        }
    }
    return 0;
}

// Checks Valid and the table pointer per voice, so it can run after a partial CreateBeepVoices. It
// then zeroes every cursor and delayed action.
void ReleaseBeepVoices() {
    for (BeepVoice &voice : SoundSystem.beep) {
        if (voice.buffer.Valid != 0) {
            ReleaseSoundBuffer(&voice.buffer);
        }
        if (voice.table != nullptr) {
            MemFree(voice.table);
        }
        voice.table = nullptr;
        voice.writeCount = voice.readIndex = voice.tableLength = 0;
        voice.delayedVolume = voice.delayedVolumeStamp = 0;
        voice.delayedStop = voice.delayedStopStamp = 0;
    }
    SoundSystem.currentBeep = 0;
    SoundSystem.currentBeepIndex = 0;
}

// Locks 5512 samples starting at byte writeCount*2 and fills them from the voice's table, cycling
// readIndex; it writes silence when there is no table. The lock can wrap into two parts. Example:
// writeCount 20000 locks from byte 40000, part1 holds 4100 bytes up to the ring end and part2
// holds 6924 bytes from its start. writeCount ends at 3462.
int FillBeepVoice(BeepVoice &voice) {
    void *part1 = nullptr, *part2 = nullptr;
    int64_t size1 = 0, size2 = 0;
    if (LockSoundBuffer(&voice.buffer, static_cast<int64_t>(voice.writeCount) * 2, kBeepFillSamples * 2, &part1, &size1,
                        &part2, &size2) != 0) {
        WriteLogUtf16(u"BEEP音用のサウンドバッファのロックに失敗しました\n");
        return -1;
    }
    auto copy = [&voice](void *part, int64_t bytes) {
        auto *out = static_cast<int16_t *>(part);
        for (int64_t i = 0; i < bytes / 2; ++i) {
            out[i] = voice.table != nullptr && voice.tableLength > 0 ? voice.table[voice.readIndex] : 0;
            voice.writeCount = voice.writeCount + 1 >= kBeepRingSamples ? 0 : voice.writeCount + 1;
            if (voice.tableLength > 0) {
                voice.readIndex = voice.readIndex + 1 >= voice.tableLength ? 0 : voice.readIndex + 1;
            }
        }
    };
    copy(part1, size1);
    if (part2 != nullptr) {
        copy(part2, size2);
    }
    UnlockSoundBuffer(&voice.buffer, part1, size1, part2, size2);
    return 0;
}

// Due once 16 ms have passed since stamp, or when the millisecond count has fallen below stamp (a
// wrap). Example: stamp 1000 and now 1016 is due.
bool Due(int stamp, int now) {
    return now - stamp >= 16 || now < stamp;
}

// For a playing voice, it measures how many samples the write cursor leads the play cursor, modulo
// the ring, and refills when that lead is 5512 or less. Example: writeCount 3000 and played 20000
// give (3000 - 20000 + 22050) % 22050 = 5050, so it refills. Delayed mute and stop fire only after
// Due.
void UpdateBeepVoices() {
    const int now = GetMillisecondCount();
    for (BeepVoice &voice : SoundSystem.beep) {
        if (voice.buffer.Valid == 0) {
            continue;
        }
        if (GetSoundBufferStatus(&voice.buffer) == 1) {
            int64_t cursor = 0;
            GetSoundBufferPosition(&voice.buffer, &cursor, nullptr);
            const int played = static_cast<int>(cursor / 2);
            const int ahead = (voice.writeCount - played + kBeepRingSamples) % kBeepRingSamples;
            if (ahead <= kBeepFillSamples) {
                FillBeepVoice(voice);
            }
        }
        if (voice.delayedVolume != 0 && Due(voice.delayedVolumeStamp, now)) {
            SetSoundBufferChannelVolume(&voice.buffer, 0, 0);
            voice.delayedVolume = voice.delayedVolumeStamp = 0;
        }
        if (voice.delayedStop != 0 && Due(voice.delayedStopStamp, now)) {
            StopSoundBuffer(&voice.buffer, 0);
            voice.delayedStop = voice.delayedStopStamp = 0;
        }
    }
}

// Handles that answer 0 ("not playing") leave the list; the scan restarts
// after each removal.
void DropStopped(HandleListNode *head, int SoundHandle::*flag, bool (*finished)(SoundHandle *)) {
    // The inner loop stops at the tail sentinel, the node whose next is null. The membership flag
    // is cleared through the member pointer before the node is unlinked.
    for (bool again = true; again;) {
        again = false;
        for (HandleListNode *node = head->next; node != nullptr && node->next != nullptr; node = node->next) {
            auto *sound = static_cast<SoundHandle *>(node->data);
            if (finished(sound)) {
                sound->*flag = 0;
                RemoveHandleListNode(node);
                again = true;
                break;
            }
        }
    }
}

} // namespace

// SoundLock takes this lock, so PauseAllSounds and UpdateStreamSounds hold it for their walks.
TracedCriticalSection *SoundTypeLock() {
    return &GetHandleTypeTable(kHandleTypeSound)->lock;
}

// A second start while Started is 1 fails. The frequency defaults to 44100 only when it is 0.
// Types, locks and lists are prepared before the output and the stream thread, which use them.
int InitSoundSystem() {
    if (SoundSystem.Started == 1) {
        return -1;
    }
    if (SoundSystem.OutputFrequency == 0) {
        SoundSystem.OutputFrequency = 44100;
    }
    RegisterType(kHandleTypeSound, sizeof(SoundHandle), InitSoundHandleData, TermSoundHandleData, DumpSoundHandleInfo);
    // The soft sounds and music handles bring their own records and routines.
    RegisterType(kHandleTypeSoftSound, sizeof(SoftSound), InitSoftSoundHandle, TermSoftSoundHandle, nullptr);
    RegisterType(kHandleTypeMusic, sizeof(MusicHandle), InitMusicHandle, TermMusicHandle, nullptr);
    InitCriticalSection(&SoundSystem.Sound3DListLock);
    InitCriticalSection(&SoundSystem.Playing3DSoundListLock);
    InitCriticalSection(&SoundSystem.SoundMixLock);
    InitCriticalSection(&SoundSystem.PlayingSoundListLock);
    InitCriticalSection(&SoundSystem.StreamSoundListLock);
    InitHandleList(&SoundSystem.Sound3DList[0], &SoundSystem.Sound3DList[1]);
    InitHandleList(&SoundSystem.StreamSoundList[0], &SoundSystem.StreamSoundList[1]);
    InitHandleList(&SoundSystem.SoftSoundPlayerList[0], &SoundSystem.SoftSoundPlayerList[1]);
    InitHandleList(&SoundSystem.PlayEndDeleteList[0], &SoundSystem.PlayEndDeleteList[1]);
    InitHandleList(&SoundSystem.PlayingSoundList[0], &SoundSystem.PlayingSoundList[1]);
    InitHandleList(&SoundSystem.Playing3DSoundList[0], &SoundSystem.Playing3DSoundList[1]);
    InitPtrList(&SoundSystem.SoundMixList[0], &SoundSystem.SoundMixList[1]);
    BuildTables();
    OwnMixer.mixedFrames = 0;
    if (StartSoundOutput() != 0) {
        TerminateSoundSystem();
        return -1;
    }
    // Listener at the origin, front +z, right +x; inner cone 150° at volume 1, outer 330° at
    // volume 0.75.
    const float degrees = 3.1415927f / 180.0f;
    SoundSystem.listener =
        SoundListener3D{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 150.0f * degrees, 330.0f * degrees, 1.0f, 0.75f};
    SoundCreateSettingsRecord &settings = SoundSystem.SoundCreateSettings;
    settings.CreateType = 0;
    settings.PitchRateFlag = 0;
    settings.PitchRate = 1.0f;
    settings.TimeStretchFlag = 0;
    settings.TimeStretchRate = 1.0f;
    settings.VorbisWordSize = 2;
    // Started must be 1 before the DeleteAll calls, because DeleteAllSoundHandles returns -1 while
    // it is 0.
    SoundSystem.Started = 1;
    DeleteAllSoundHandles();
    DeleteAllSoftSounds();
    DeleteAllSoftSoundPlayers();
    if (StartStreamThread() != 0) {
        TerminateSoundSystem();
        return -1;
    }
    CheckMidiSoundFont();
    if (OwnMixer.ownMixerMode != 0) {
        // Half a second of samples at the output rate, e.g. 48000 Hz gives 24000.
        OwnMixer.limiterReleaseLength = static_cast<int>(OwnMixer.output.samplesPerSec / 2);
    }
    if (CreateBeepVoices() == 0) {
        return 0;
    }
    TerminateSoundSystem();
    return -1;
}

// The stream thread stops first so it no longer walks the lists. Handles are deleted before their
// types end. The five list locks are deleted only when Started is 1. Always returns 0.
int TerminateSoundSystem() {
    WriteLogUtf16(u"サウンド関連の終了処理... ");
    StopStreamThread();
    ReleaseBeepVoices();
    EndSoundCapture();
    DeleteAllSoundHandles();
    DeleteAllSoftSounds();
    DeleteAllSoftSoundPlayers();
    DeleteAllMusicHandles();
    EndMidiOutput();
    TermHandleType(kHandleTypeSound);
    TermHandleType(kHandleTypeSoftSound);
    TermHandleType(kHandleTypeMusic);
    if (SoundSystem.Started == 1) {
        DeleteCriticalSectionRecord(&SoundSystem.Sound3DListLock);
        DeleteCriticalSectionRecord(&SoundSystem.Playing3DSoundListLock);
        DeleteCriticalSectionRecord(&SoundSystem.SoundMixLock);
        DeleteCriticalSectionRecord(&SoundSystem.PlayingSoundListLock);
        DeleteCriticalSectionRecord(&SoundSystem.StreamSoundListLock);
    }
    EndSoundOutput();
    ReleaseOwnMixer();
    SoundSystem.Started = 0;
    WriteLogUtf16(u"完了\n");
    return 0;
}

// Device reopening is handed entirely to the WASAPI reopen routine.
int ReopenSoundDevice() {
    return ReopenWasapiOnDeviceChange();
}

// Returns -1 before the system has started.
int DeleteAllSoundHandles() {
    if (SoundSystem.Started == 0) {
        return -1;
    }
    return DeleteAllHandlesOfType(kHandleTypeSound, IsSoundKeptOnDeleteAll);
}

// On pause, each ready voice of each playing sound records whether it was playing, and stops if it
// was. Later pause calls skip voices already recorded, keeping the first state. A status of -1
// leaves the voice unrecorded. On resume, only voices recorded as playing restart with their own
// Loop flag, and every record is cleared. The current beep is stopped, or replayed looping,
// afterwards.
int PauseAllSounds(int pause) {
    if (SoundSystem.Started == 0 || IsSoundOutputStarted() == 0) {
        return -1;
    }
    SoundLock lock;
    HandleListNode *head = &SoundSystem.PlayingSoundList[0];
    for (HandleListNode *node = head->next; node != nullptr && node->next != nullptr; node = node->next) {
        auto *sound = static_cast<SoundHandle *>(node->data);
        for (int i = 0; i < kSoundVoiceMax; ++i) {
            SoundBuffer *voice = &sound->Voices[i];
            if (voice->Valid == 0 || IsSoundBufferReady(voice) == 0) {
                continue;
            }
            if (pause != 0) {
                if (sound->PauseRecorded[i] != 0) {
                    continue;
                }
                const int status = GetSoundBufferStatus(voice);
                if (status == -1) {
                    sound->PauseRecorded[i] = 0;
                    continue;
                }
                sound->PauseRecorded[i] = 1;
                sound->WasPlayingAtPause[i] = status != 0 ? 1 : 0;
                if (status != 0) {
                    StopSoundBuffer(voice, 0);
                }
            } else {
                if (sound->PauseRecorded[i] != 0 && sound->WasPlayingAtPause[i] != 0) {
                    PlaySoundBuffer(voice, voice->Loop);
                }
                sound->PauseRecorded[i] = 0;
            }
        }
    }
    if (SoundSystem.currentBeep != 0) {
        SoundBuffer *beep = &SoundSystem.beep[SoundSystem.currentBeepIndex].buffer;
        if (pause != 0) {
            StopSoundBuffer(beep, 0);
        } else {
            PlaySoundBuffer(beep, 1);
        }
    }
    PauseMidiVoice(pause);
    return 0;
}

// Lock order is the Sound type lock, then the stream-list lock. Only handles with StreamStarted
// are refilled. Beeps and MIDI are refilled after the list lock is released, still under the type
// lock.
int UpdateStreamSounds() {
    if (IsSoundOutputStarted() == 0) {
        return -1;
    }
    SoundLock lock;
    LockCriticalSection(&SoundSystem.StreamSoundListLock, __FILE__, __LINE__);
    HandleListNode *head = &SoundSystem.StreamSoundList[0];
    for (HandleListNode *node = head->next; node != nullptr && node->next != nullptr; node = node->next) {
        auto *sound = static_cast<SoundHandle *>(node->data);
        if (sound->StreamStarted != 0) {
            RefillStreamSound(node->key, 1);
        }
    }
    UnlockCriticalSection(&SoundSystem.StreamSoundListLock);
    UpdateBeepVoices();
    RefillMidiVoice();
    return 0;
}

// Deletes every listed handle that is no longer playing. The scan restarts after each deletion
// instead of following the deleted node's links. No lock is taken here.
int DeletePlayEndedSounds() {
    if (IsSoundOutputStarted() == 0) {
        return -1;
    }
    for (bool again = true; again;) {
        again = false;
        HandleListNode *head = &SoundSystem.PlayEndDeleteList[0];
        for (HandleListNode *node = head->next; node != nullptr && node->next != nullptr; node = node->next) {
            if (IsSoundHandlePlaying(node->key) == 0) {
                DeleteHandle(node->key, 0, 0);
                again = true;
                break;
            }
        }
    }
    return 0;
}

// A stream counts as finished when it is not playing. Any other sound counts as finished when none
// of its voices counts as playing; a paused voice counts by WasPlayingAtPause, so paused sounds
// stay listed.
int UpdatePlayingSoundList() {
    if (IsSoundOutputStarted() == 0) {
        return -1;
    }
    LockCriticalSection(&SoundSystem.PlayingSoundListLock, __FILE__, __LINE__);
    DropStopped(&SoundSystem.PlayingSoundList[0], &SoundHandle::InPlayingList, [](SoundHandle *sound) {
        if (sound->IsStream != 0) {
            return IsStreamSoundPlayingRecord(sound) == 0;
        }
        for (int i = 0; i < sound->VoiceCount; ++i) {
            SoundBuffer *voice = &sound->Voices[i];
            if (sound->PauseRecorded[i] != 0 ? sound->WasPlayingAtPause[i] != 0
                                             : voice->Valid != 0 && GetSoundBufferStatus(voice) != 0) {
                return false;
            }
        }
        return true;
    });
    UnlockCriticalSection(&SoundSystem.PlayingSoundListLock);
    return 0;
}

// A handle with no voices leaves the list. Otherwise it stays while any valid voice's
// CheckSoundBuffer3DTail answers 0; invalid voices are ignored.
int Update3DPlayingSoundList() {
    if (IsSoundOutputStarted() == 0) {
        return -1;
    }
    LockCriticalSection(&SoundSystem.Playing3DSoundListLock, __FILE__, __LINE__);
    DropStopped(&SoundSystem.Playing3DSoundList[0], &SoundHandle::InPlaying3DList, [](SoundHandle *sound) {
        if (sound->VoiceCount <= 0) {
            return true;
        }
        for (int i = 0; i < sound->VoiceCount; ++i) {
            if (sound->Voices[i].Valid != 0 && CheckSoundBuffer3DTail(&sound->Voices[i]) == 0) {
                return false;
            }
        }
        return true;
    });
    UnlockCriticalSection(&SoundSystem.Playing3DSoundListLock);
    return 0;
}

// After this runs, the window area reaches these routines only through the SoundLayer function
// pointers.
void InstallSoundLayer() {
    SoundLayer.InitSoundSystem = InitSoundSystem;
    SoundLayer.TerminateSoundSystem = TerminateSoundSystem;
    SoundLayer.PauseAllSounds = PauseAllSounds;
    SoundLayer.UpdateStreamSounds = UpdateStreamSounds;
    SoundLayer.Update3DPlayingSoundList = Update3DPlayingSoundList;
    SoundLayer.UpdatePlayingSoundList = UpdatePlayingSoundList;
    SoundLayer.DeletePlayEndedSounds = DeletePlayEndedSounds;
    SoundLayer.ReopenSoundDevice = ReopenSoundDevice;
    SoundLayer.InitSoundDecoders = InitSoundDecoders;
    SoundLayer.TerminateSoundDecoders = TerminateSoundDecoders;
    SoundLayer.ReleaseCurrentMusic = ReleaseCurrentMusic;
    SoundLayer.UpdateMusicHandles = UpdateMusicHandles;
    SoundLayer.OnMidiPlayEnd = OnMidiPlayEnd;
    SoundLayer.UpdateSoftSoundPlayers = UpdateSoftSoundPlayers;
    SoundLayer.PauseAllSoftSoundPlayers = PauseAllSoftSoundPlayers;
}
