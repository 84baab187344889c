/*
 * Provides the public controls for sound handles: play, stop, playing state, volume, pan,
 * frequency, position and length. Each control looks the handle up and passes stream sounds to the
 * stream functions. For other sounds it works on the handle's voice array, in which CurrentVoice
 * is the voice last readied. Playing rotates to the next voice, so repeated plays can overlap on
 * separate voices. Setters write to every voice and also record the value on the handle, so a
 * voice readied later gets it through ApplySoundHandleSettingsToVoice. Getters read back from the
 * current voice. The file also converts between milliseconds and samples and sets some global
 * creation settings.
 */
#include "rezov/sound/sound_control.h"

#include <cmath>

#include "rezov/base/thread.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/sound/stream_sound.h"
#include "rezov/window/message_pump.h"

namespace {

// The multiplier that turns log10 of a volume ratio into hundredths: 50 when VolumeMode is 0,
// otherwise 10.
int Factor() {
    return SoundSystem.VolumeMode != 0 ? 10 : 50;
}

// A zero block align is treated as 1, so the frame and alignment divisions never divide by zero.
int64_t BlockAlignOf(const SoundHandle *sound) {
    return sound->BufferFormat.blockAlign != 0 ? sound->BufferFormat.blockAlign : 1;
}

// Stream sounds ask the stream for its voice and give null when that fails.
SoundBuffer *CurrentVoiceOf(DxHandleValue handle, SoundHandle *sound) {
    if (sound->IsStream != 0) {
        SoundBuffer *voice = nullptr;
        return GetStreamBufferVoice(handle, sound, &voice, 0) == 0 ? voice : nullptr;
    }
    return &sound->Voices[sound->CurrentVoice];
}

// The In… flags keep a sound from entering either list twice, and each list is changed only under
// its own lock.
void AddToPlayingLists(DxHandleValue handle, SoundHandle *sound) {
    if (sound->Is3DSound != 0) {
        LockCriticalSection(&SoundSystem.Playing3DSoundListLock, __FILE__, __LINE__);
        if (sound->InPlaying3DList == 0) {
            sound->InPlaying3DList = 1;
            AddHandleListNode(&SoundSystem.Playing3DSoundList[0], &sound->Playing3DNode, handle, sound);
        }
        UnlockCriticalSection(&SoundSystem.Playing3DSoundListLock);
    }
    LockCriticalSection(&SoundSystem.PlayingSoundListLock, __FILE__, __LINE__);
    if (sound->InPlayingList == 0) {
        sound->InPlayingList = 1;
        AddHandleListNode(&SoundSystem.PlayingSoundList[0], &sound->PlayingNode, handle, sound);
    }
    UnlockCriticalSection(&SoundSystem.PlayingSoundListLock);
}

// Moves to the next voice and readies it; 1 when it already plays and top is 0.
int PrepareSoundHandleVoice(SoundHandle *sound, int top) {
    int64_t position = 0;
    // The old current voice's position is read before rotating. For example, with three voices and
    // CurrentVoice 2, the next voice is 0.
    GetSoundBufferPosition(&sound->Voices[sound->CurrentVoice], &position, nullptr);
    sound->CurrentVoice += 1;
    if (sound->CurrentVoice >= sound->VoiceCount) {
        sound->CurrentVoice = 0;
    }
    SoundBuffer *voice = &sound->Voices[sound->CurrentVoice];
    const int status = GetSoundBufferStatus(voice);
    // On a status failure the voice is not readied, but the caller still goes on to play it.
    if (status == -1) {
        return 0;
    }
    if (status == 1) {
        // With top 0, a next voice that is still playing is left alone, and the caller returns 0
        // without starting anything.
        if (top == 0) {
            return 1;
        }
        StopSoundBuffer(voice, 0);
    }
    // top 1 restarts from 0; otherwise the voice takes the previous voice's position.
    SetSoundBufferPosition(voice, top == 1 ? 0 : position);
    ApplySoundHandleSettingsToVoice(sound, voice);
    return 0;
}

} // namespace

int PlaySoundHandle(DxHandleValue handle, int playType, int top) {
    if (IsSoundOutputStarted() == 0) {
        return -1;
    }
    WaitWhileInactive();
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    if (sound->IsStream != 0) {
        return PlayStreamSound(handle, playType, top);
    }
    if (sound->VoiceCount <= 0) {
        return -1;
    }
    if (PrepareSoundHandleVoice(sound, top) == 1) {
        return 0;
    }
    // Only kSoundPlayLoop sets the loop flag; every other play type plays once.
    if (PlaySoundBuffer(&sound->Voices[sound->CurrentVoice], playType == kSoundPlayLoop ? 1 : 0) != 0) {
        return -1;
    }
    // The sound joins the playing lists only after the voice has started.
    AddToPlayingLists(handle, sound);
    if (playType == kSoundPlayWait) {
        // For a waiting play, the loop pumps messages and sleeps 1 ms until the sound stops or the
        // pump returns nonzero.
        while (RunMessagePumpOnce() == 0 && IsSoundHandlePlaying(handle) == 1) {
            SleepMs(1);
        }
    }
    return 0;
}

int StopSoundHandle(DxHandleValue handle) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    if (sound->IsStream != 0) {
        return StopStreamSound(handle, 0);
    }
    for (int i = 0; i < sound->VoiceCount; ++i) {
        SoundBuffer *voice = &sound->Voices[i];
        // Pause records are cleared, so later playing checks consult live status.
        sound->PauseRecorded[i] = 0;
        sound->WasPlayingAtPause[i] = 0;
        const int status = GetSoundBufferStatus(voice);
        // A status failure ends the loop, and voices after that one are not stopped.
        if (status == -1) {
            return -1;
        }
        if (status == 1) {
            StopSoundBuffer(voice, 0);
        }
    }
    return 0;
}

int IsSoundHandlePlaying(DxHandleValue handle) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    if (sound->IsStream != 0) {
        return IsStreamSoundPlaying(handle);
    }
    for (int i = 0; i < sound->VoiceCount; ++i) {
        // A voice with a recorded pause counts by its state at the pause, not by its live status.
        if (sound->PauseRecorded[i] != 0) {
            if (sound->WasPlayingAtPause[i] != 0) {
                return 1;
            }
        } else if (GetSoundBufferStatus(&sound->Voices[i]) != 0) {
            return 1;
        }
    }
    return 0;
}

namespace {

void SetAllVoicesVolume(SoundHandle *sound, int level) {
    for (int i = 0; i < sound->VoiceCount; ++i) {
        SetSoundBufferVolumeAll(&sound->Voices[i], level);
    }
    // The level is also recorded per channel on the handle.
    for (int &volume : sound->ChannelVolume) {
        volume = level;
    }
}

} // namespace

int SetSoundHandleVolume(int volume, DxHandleValue handle) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    const int v = volume < 0 ? 0 : volume;
    int level = -10000;
    if (v != 0) {
        // The volume is a byte scale where 255 gives level 0. For example, with v 128:
        // log10(128/255) is -0.2993, which gives -1496 with factor 50 and -299 with factor 10.
        level = static_cast<int>(std::log10(static_cast<double>(v) / 255.0) * Factor() * 100.0);
        // For small volumes, such as v 1 with factor 50, the result is about -12032, so it is
        // clamped to the floor.
        if (level < -10000) {
            level = -10000;
        }
    }
    SetAllVoicesVolume(sound, level);
    for (int &byte : sound->VolumeByte) {
        byte = v;
    }
    return 0;
}

int SetSoundHandleVolumeLevel(int level, DxHandleValue handle) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    // The level runs from 0 to 10000 and is shifted so that 10000 gives 0 and 0 gives the floor of
    // -10000.
    int l = level - 10000;
    if (l < -10000) {
        l = -10000;
    }
    SetAllVoicesVolume(sound, l);
    // This inverts the byte mapping. For example, l -1496 with factor 50 gives 10^-0.2992, about
    // 0.502, which becomes byte 128; l 0 gives 256.
    const float power = std::pow(10.0f, static_cast<float>(l) / static_cast<float>(Factor()) / 100.0f);
    const int byte = static_cast<int>(static_cast<double>(power) / 0.9999999999 * 256.0);
    for (int &value : sound->VolumeByte) {
        value = byte;
    }
    return 0;
}

int GetSoundHandleVolumeLevel(DxHandleValue handle) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    SoundBuffer *voice = CurrentVoiceOf(handle, sound);
    int level = 0;
    if (voice == nullptr || GetSoundBufferChannelVolume(voice, 0, &level) != 0) {
        return -1;
    }
    // Channel 0 of the current voice is read and shifted back to the 0..10000 scale.
    return level + 10000;
}

int SetSoundHandlePan(int pan, DxHandleValue handle) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    // The pan is clamped to ±10000 and applied to every voice, and the handle keeps the clamped
    // value.
    const int clamped = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
    for (int i = 0; i < sound->VoiceCount; ++i) {
        SetSoundBufferPan(&sound->Voices[i], clamped);
    }
    sound->Pan = clamped;
    return 0;
}

int GetSoundHandlePan(DxHandleValue handle) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    SoundBuffer *voice = CurrentVoiceOf(handle, sound);
    int pan = 0;
    if (voice == nullptr || GetSoundBufferPan(voice, &pan) != 0) {
        return -1;
    }
    return pan;
}

int SetSoundHandleFrequency(int frequency, DxHandleValue handle) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    // -1 becomes 0 both for the voices and on the handle.
    const int f = frequency == -1 ? 0 : frequency;
    // Pitch rate scales only what the voices get. For example, f 44100 with PitchRate 0.5 gives
    // 22050, while the handle keeps 44100.
    const int voiceFrequency =
        sound->PitchRateFlag != 0 ? static_cast<int>(static_cast<float>(f) * sound->PitchRate) : f;
    for (int i = 0; i < sound->VoiceCount; ++i) {
        SetSoundBufferFrequency(&sound->Voices[i], voiceFrequency);
    }
    sound->Frequency = f;
    return 0;
}

int GetSoundHandleFrequency(DxHandleValue handle) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    SoundBuffer *voice = CurrentVoiceOf(handle, sound);
    int frequency = 0;
    if (voice == nullptr || GetSoundBufferFrequency(voice, &frequency) != 0) {
        return -1;
    }
    return frequency;
}

int SetSoundHandlePositionMs(DxHandleValue handle, int64_t ms) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    if (sound->IsStream != 0) {
        return SetStreamSoundPositionMs(handle, ms);
    }
    // Milliseconds become frames at the format's rate and must fall inside the data. For example,
    // 1500 ms at 44100 Hz gives 66150 frames, which is byte 264600 at block align 4.
    const int64_t frames = MsToSamples(ms, static_cast<int>(sound->BufferFormat.samplesPerSec));
    if (frames < 0 || frames >= sound->PcmSize / BlockAlignOf(sound)) {
        return -1;
    }
    // Only the current voice is moved.
    return SetSoundBufferPosition(&sound->Voices[sound->CurrentVoice], frames * BlockAlignOf(sound));
}

int64_t GetSoundHandlePositionMs(DxHandleValue handle) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    if (sound->IsStream != 0) {
        return GetStreamSoundPositionMs(handle);
    }
    int64_t bytes = 0;
    if (GetSoundBufferPosition(&sound->Voices[sound->CurrentVoice], &bytes, nullptr) != 0) {
        return -1;
    }
    // The byte position becomes frames, then milliseconds; a partial frame is dropped.
    return SamplesToMs(bytes / BlockAlignOf(sound), static_cast<int>(sound->BufferFormat.samplesPerSec));
}

int SetSoundHandlePositionBytes(DxHandleValue handle, int64_t bytes) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    if (sound->IsStream != 0) {
        return SetStreamSoundPositionBytes(handle, 0, bytes);
    }
    // A byte position is only range-checked here, not aligned to a block.
    if (bytes < 0 || bytes >= sound->PcmSize) {
        return -1;
    }
    return SetSoundBufferPosition(&sound->Voices[sound->CurrentVoice], bytes);
}

int64_t GetSoundHandlePositionBytes(DxHandleValue handle) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    if (sound->IsStream != 0) {
        return GetStreamSoundPositionBytes(handle);
    }
    int64_t bytes = 0;
    if (GetSoundBufferPosition(&sound->Voices[sound->CurrentVoice], &bytes, nullptr) != 0) {
        return -1;
    }
    return bytes;
}

int64_t GetSoundHandleSampleCount(DxHandleValue handle, int noWait) {
    SoundHandle *sound = GetSoundHandle(handle, noWait);
    if (sound == nullptr) {
        return -1;
    }
    // Stream sounds report their stored total; an IsStream value other than 0 or 1 gives -1.
    if (sound->IsStream == 1) {
        return sound->TotalSamples;
    }
    if (sound->IsStream == 0) {
        return sound->PcmSize / BlockAlignOf(sound);
    }
    return -1;
}

int64_t GetSoundHandleLengthMs(DxHandleValue handle) {
    const int64_t samples = GetSoundHandleSampleCount(handle);
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (samples < 0 || sound == nullptr) {
        return -1;
    }
    return SamplesToMs(samples, static_cast<int>(sound->BufferFormat.samplesPerSec));
}

int SetSoundCreateType(int createType) {
    // The unsigned cast rejects negatives as well as values above 3, and type 1 is stored as 0.
    if (static_cast<unsigned>(createType) > 3) {
        return -1;
    }
    SoundSystem.SoundCreateSettings.CreateType = createType == 1 ? 0 : createType;
    return 0;
}

int SetSoundIgnoreLoopInfo(int flag) {
    SoundSystem.SoundCreateSettings.IgnoreLoopInfo = flag;
    return 0;
}

int SetSoundVolumeMode(int mode) {
    SoundSystem.VolumeMode = mode;
    return 0;
}

int64_t MsToSamples(int64_t ms, int rate) {
    if (ms < 0 || rate < 0) {
        return -1;
    }
    // The 128-bit product cannot overflow, and the result truncates. For example, 1 ms at 44100 Hz
    // gives 44 samples. A rate of 0 gives 0 here, while SamplesToMs rejects it.
    const unsigned __int128 quotient = static_cast<unsigned __int128>(ms) * static_cast<unsigned>(rate) / 1000;
    // A result beyond int64 range is reported as -1.
    return quotient > static_cast<unsigned __int128>(INT64_MAX) ? -1 : static_cast<int64_t>(quotient);
}

int64_t SamplesToMs(int64_t samples, int rate) {
    if (samples < 0 || rate <= 0) {
        return -1;
    }
    const unsigned __int128 quotient = static_cast<unsigned __int128>(samples) * 1000 / static_cast<unsigned>(rate);
    return quotient > static_cast<unsigned __int128>(INT64_MAX) ? -1 : static_cast<int64_t>(quotient);
}

int64_t AlignToSoundBlock(int64_t bytes, DxHandleValue handle) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    // Rounds down to a whole block: for example, 1003 bytes at block align 4 gives 1000. For a
    // negative input the remainder is negative, so the result rounds toward zero instead.
    return bytes - bytes % BlockAlignOf(sound);
}
