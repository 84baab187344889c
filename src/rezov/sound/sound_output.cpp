#include "rezov/sound/sound_output.h"

#include <cstring>
#include <thread>

#include "platform/mci_midi.h"
#include "platform/sdl_audio.h"
#include "rezov/base/char_code.h"
#include "rezov/base/log.h"
#include "rezov/base/thread.h"
#include "rezov/sound/midi_output.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/main_window.h"

SoundOutputState SoundOutput{};
SoundOutputFormatRecord SoundOutputFormat{};

namespace {

constexpr uint16_t kFormatExtensible = 0xFFFE;
// The sub-format identifiers of integer PCM and IEEE float: the tag in the
// first word, then the fixed tail every such identifier shares.
constexpr uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::thread streamThread;

void SetSubFormat(uint16_t tag) {
    std::memset(SoundOutputFormat.subFormat, 0, 16);
    SoundOutputFormat.subFormat[0] = static_cast<uint8_t>(tag);
    std::memcpy(SoundOutputFormat.subFormat + 4, kSubFormatTail, sizeof kSubFormatTail);
}

void RenderDevice(uint8_t *buffer, uint32_t frames, void *) {
    const int sampleBytes = SoundOutputFormat.bitsPerSample / 8;
    MixOwnSoundBuffers(buffer, buffer + sampleBytes, SoundOutputFormat.blockAlign, frames);
}

int FailWasapi(const char16_t *line, bool deviceOpen, bool subsystem) {
    if (deviceOpen) {
        SdlAudioClose();
    }
    SdlAudioUnwatchDeviceChange();
    if (subsystem) {
        SdlAudioQuit();
    }
    DecreaseLogIndent();
    WriteLogUtf16(line);
    SoundOutput.wasapiUnusable = 1;
    OwnMixer.ownMixerMode = 0;
    SoundOutput.deviceOpen = 0;
    return -1;
}

// The platform-buffer output: this system has no such device object.
int StartDirectSoundOutput() {
    WriteLogUtf16(u"DirectSound の初期化を行います\n");
    WriteLogUtf16(u"DirectSound インターフェースの取得を行います....  ");
    WriteLogUtf16(u"DirectSoundインターフェースの取得に失敗しました\n");
    SoundOutput.outputObject = 0;
    return -1;
}

void StreamUpdateThread() {
    HandleTypeTable *soft = GetHandleTypeTable(kHandleTypeSoftSound);
    while (SoundOutput.streamThreadState != 1 && SoundSystem.Started != 0) {
        TracedCriticalSection *lock = SoundTypeLock();
        LockCriticalSection(lock, __FILE__, __LINE__);
        UpdateStreamSounds();
        Update3DPlayingSoundList();
        UpdatePlayingSoundList();
        UnlockCriticalSection(lock);
        if (soft != nullptr && soft->registered) {
            LockCriticalSection(&soft->lock, __FILE__, __LINE__);
            SoundLayer.UpdateSoftSoundPlayers();
            UnlockCriticalSection(&soft->lock);
        }
        SleepMs(10);
    }
    SoundOutput.streamThreadState = 2;
}

} // namespace

int IsSoundOutputStarted() {
    return SoundOutput.outputObject != 0 ? 1 : 0;
}

int StartWasapiOutput() {
    OwnMixer.ownMixerMode = 1;
    WriteLogUtf16(u"WASAPI の初期化を行います\n");
    IncreaseLogIndent();
    if (SdlAudioInit() != 0) {
        return FailWasapi(u"IMMDeviceEnumerator の取得に失敗しました\n", false, false);
    }
    SoundOutput.deviceChanged = 0;
    SdlAudioWatchDeviceChange(&SoundOutput.deviceChanged);
    char name[256];
    if (SdlAudioDefaultDeviceName(name, sizeof name) != 0) {
        return FailWasapi(u"IMMDevice の取得に失敗しました\n", false, true);
    }
    char16_t wideName[256];
    if (ConvertStringCharCode(name, -1, kCharCodeUtf8, wideName, sizeof wideName, kCharCodeUtf16LE) > 0) {
        PrintLogUtf16(u"デバイス名 : %s", wideName);
    }
    SdlAudioSpec spec{};
    if (SdlAudioOpen(RenderDevice, nullptr, &spec) != 0) {
        return FailWasapi(u"オーディオクライアントの取得に失敗しました\n", false, true);
    }
    SoundOutput.deviceOpen = 1;
    // The device's period is one callback's worth of frames, in 100 ns units.
    const int rate = spec.rate > 0 ? spec.rate : 1;
    SoundOutput.defaultPeriod = static_cast<int64_t>(spec.bufferFrames) * 10000000 / rate;
    SoundOutput.minimumPeriod = SoundOutput.defaultPeriod;
    PrintLogUtf16(u"デフォルト遅延時間 : %.3f ms", SoundOutput.defaultPeriod / 10000.0);
    PrintLogUtf16(u"最小遅延時間       : %.3f ms", SoundOutput.minimumPeriod / 10000.0);
    SoundOutput.latency = SoundOutput.defaultPeriod;
    PrintLogUtf16(u"遅延時間           : %.3f ms", SoundOutput.latency / 10000.0);

    SoundOutputFormatRecord &format = SoundOutputFormat;
    format.formatTag = kFormatExtensible;
    format.channels = static_cast<uint16_t>(spec.channels);
    format.samplesPerSec = static_cast<uint32_t>(spec.rate);
    format.bitsPerSample = spec.floatSamples != 0 ? 32 : 16;
    format.blockAlign = static_cast<uint16_t>(format.channels * format.bitsPerSample / 8);
    format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
    format.extraSize = 22;
    format.validBits = format.bitsPerSample;
    format.channelMask = 3;
    SetSubFormat(spec.floatSamples != 0 ? kWaveFormatFloat : kWaveFormatPcm);
    OwnMixer.output = OwnMixerOutput{format.formatTag,      format.channels,   format.samplesPerSec,
                                     format.avgBytesPerSec, format.blockAlign, format.bitsPerSample,
                                     format.extraSize,      format.validBits,  spec.floatSamples != 0 ? 1 : 0};
    PrintLogUtf16(u"チャンネル数  　   : %d ch", format.channels);
    PrintLogUtf16(u"量子化ビット深度   : %d bit", format.bitsPerSample);
    PrintLogUtf16(u"有効ビット深度　   : %d bit", format.validBits);
    PrintLogUtf16(u"サンプリングレート : %d Hz", format.samplesPerSec);
    WriteLogUtf16(OwnMixer.output.isFloat != 0 ? u"データ形式         : 浮動小数点型\n"
                                               : u"データ形式         : 整数型\n");
    SoundOutput.bufferFrames = static_cast<uint32_t>(spec.bufferFrames);
    if (SetupOwnMixer(OwnMixer.output.isFloat, spec.bufferFrames) != 0) {
        return FailWasapi(u"自前ミキシング作業用バッファの確保に失敗しました\n", true, true);
    }
    SoundOutput.renderRun = 1;
    if (SdlAudioStart() != 0) {
        SoundOutput.renderRun = 0;
        return FailWasapi(u"オーディオ再生用スレッドの作成に失敗しました\n", true, true);
    }
    WriteLogUtf16(u"動作モード         : 共有モード\n");
    DecreaseLogIndent();
    WriteLogUtf16(u"WASAPI の初期化は正常に終了しました\n");
    return 0;
}

int EndWasapiOutput() {
    if (SoundOutput.deviceOpen != 0) {
        SoundOutput.renderRun = 0;
        SdlAudioClose(); // returns once the callback has finished
        SdlAudioUnwatchDeviceChange();
        SdlAudioQuit();
        SoundOutput.deviceOpen = 0;
    }
    OwnMixer.ownMixerMode = 0;
    return 0;
}

int ReopenWasapiOnDeviceChange() {
    if (SoundOutput.deviceChanged == 0) {
        return 0;
    }
    SoundOutput.deviceChanged = 0;
    EndWasapiOutput();
    if (StartWasapiOutput() != 0) {
        // Nothing can play without the device: the output counts as closed.
        SoundOutput.outputObject = 0;
    }
    return 0;
}

int GetWasapiClock(uint64_t *position, uint64_t *frequency) {
    if (SoundOutput.deviceOpen == 0) {
        return -1;
    }
    *position = SdlAudioFramesHandedOver();
    *frequency = SoundOutputFormat.samplesPerSec;
    return 0;
}

int StartSoundOutput() {
    if (SoundOutput.outputObject != 0) {
        return -1;
    }
    for (;;) {
        if (SoundOutput.wasapiUnusable == 0) {
            if (StartWasapiOutput() == 0) {
                SoundOutput.outputObject = 1;
                return 0;
            }
            continue;
        }
        return StartDirectSoundOutput();
    }
}

int EndSoundOutput() {
    if (SoundOutput.wasapiUnusable == 0) {
        EndWasapiOutput();
    } else if (SoundOutput.outputObject != 0) {
        WriteLogUtf16(u"DirectSound の終了処理は正常に終了しました\n");
    }
    SoundOutput.outputObject = 0;
    DeleteMidiTempFile();
    SoundOutput.midiTempFileFlag = 0;
    EndMciMidi();
    return 0;
}

int StartStreamThread() {
    SoundOutput.streamThreadCreated = 0;
    if (MainWindow.settings.processorCount > 1) {
        if (SoundOutput.streamThreadState == 1) {
            SoundOutput.streamThreadState = 0;
        }
        try {
            streamThread = std::thread(StreamUpdateThread);
            SoundOutput.streamThreadCreated = 1;
        } catch (...) {
            SoundOutput.streamThreadCreated = 0;
        }
    }
    return 0;
}

int StopStreamThread() {
    if (SoundOutput.streamThreadCreated == 0) {
        return 0;
    }
    SoundOutput.streamThreadState = 1;
    int32_t ended = RunMessagePumpOnce();
    while (ended == 0 && SoundOutput.streamThreadState == 1) {
        SleepMs(2);
        ended = RunMessagePumpOnce();
    }
    // The thread sees the request at the top of its next pass; it is joined
    // before anything it uses is torn down.
    if (streamThread.joinable()) {
        streamThread.join();
    }
    SoundOutput.streamThreadCreated = 0;
    return 0;
}
