#include "rezov/sound/dormant_outputs.h"

#include <cstring>

#include "platform/dormant_audio.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/sound_buffer.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"

namespace {

constexpr float kDegrees = 3.1415927f / 180.0f;

struct WaveOutState {
    WaveOutDevice *device = nullptr;
    WaveOutHeader *blocks = nullptr; // two headers, then both blocks' samples
    int blockFrames = 0;
    int requestedRate = 0, requestedFrames = 0;
    volatile int closing = 0;
};
WaveOutState waveOut;

struct XAudio2State {
    void *library28 = nullptr;
    void *library3D = nullptr;
    void *engine = nullptr;
};
XAudio2State xaudio2;

struct DirectMusicState {
    void *loader = nullptr;
    void *performance = nullptr;
};
DirectMusicState directMusic;

int asioOpen = 0;

void FillBlock(WaveOutHeader &header) {
    auto *bytes = static_cast<uint8_t *>(header.data);
    MixOwnSoundBuffers(bytes, bytes + 2, 4, static_cast<uint32_t>(waveOut.blockFrames));
}

void WaveOutDoneCallback(WaveOutDevice *device, uint32_t message, uintptr_t, uintptr_t param1, uintptr_t) {
    if (message != kWomDone || waveOut.closing != 0) {
        return;
    }
    auto *header = reinterpret_cast<WaveOutHeader *>(param1);
    FillBlock(*header);
    WaveOutWrite(device, header, sizeof(WaveOutHeader));
}

int FailWaveOut(const char16_t *line) {
    if (line != nullptr) {
        WriteLogUtf16(line);
    }
    if (waveOut.device != nullptr) {
        waveOut.closing = 1;
        WaveOutReset(waveOut.device);
        WaveOutClose(waveOut.device);
        waveOut.device = nullptr;
    }
    if (waveOut.blocks != nullptr) {
        MemFree(waveOut.blocks);
        waveOut.blocks = nullptr;
    }
    ReleaseOwnMixer();
    return -1;
}

void ReleaseXAudio2Libraries() {
    if (xaudio2.library28 != nullptr) {
        FreeAudioEngineLibrary(xaudio2.library28);
        xaudio2.library28 = nullptr;
    }
    if (xaudio2.library3D != nullptr) {
        FreeAudioEngineLibrary(xaudio2.library3D);
        xaudio2.library3D = nullptr;
    }
}

} // namespace

int StartAsioOutput() {
    WriteLogUtf16(u"ASIO の初期化を行います\n");
    OwnMixer.ownMixerMode = 1;
    AsioPlatformApis apis{};
    if (LoadAsioPlatformApis(&apis) != 0) {
        WriteLogUtf16(u"ASIO の使用に必要な API が使用できませんでした\n");
        return -1;
    }
    // The driver list comes from the registry, which this system lacks.
    WriteLogUtf16(u"ASIOドライバがみつかりませんでした\n");
    return -1;
}

int EndAsioOutput() {
    asioOpen = 0;
    return 0;
}

int IsAsioOutputOpen() {
    return asioOpen;
}

void SetWaveOutRequest(int rate, int blockFrames) {
    waveOut.requestedRate = rate;
    waveOut.requestedFrames = blockFrames;
}

int StartWaveOutOutput() {
    WriteLogUtf16(u"MME waveOut の初期化を行います\n");
    OwnMixer.ownMixerMode = 1;
    const uint32_t rate = waveOut.requestedRate > 0 ? static_cast<uint32_t>(waveOut.requestedRate) : 44100;
    SoundOutputFormatRecord &format = SoundOutputFormat;
    format = SoundOutputFormatRecord{};
    format.formatTag = 0xFFFE;
    format.channels = 2;
    format.samplesPerSec = rate;
    format.bitsPerSample = 16;
    format.blockAlign = 4;
    format.avgBytesPerSec = rate * 4;
    format.extraSize = 22;
    format.validBits = 16;
    format.channelMask = 3;
    static const uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::memcpy(format.subFormat, kPcmSubFormat, sizeof kPcmSubFormat);
    OwnMixer.output = OwnMixerOutput{format.formatTag, 2, rate, format.avgBytesPerSec, 4, 16, 22, 16, 0};
    waveOut.blockFrames = waveOut.requestedFrames > 0 ? waveOut.requestedFrames : static_cast<int>(rate / 30);
    if (SetupOwnMixer(0, waveOut.blockFrames) != 0) {
        return FailWaveOut(nullptr);
    }
    waveOut.closing = 0;
    if (WaveOutOpen(&waveOut.device, kWaveMapper, &format, WaveOutDoneCallback, 0, kCallbackFunction) != 0) {
        waveOut.device = nullptr;
        return FailWaveOut(u"waveOutOpen が失敗しました\n");
    }
    const size_t blockBytes = static_cast<size_t>(waveOut.blockFrames) * 4;
    waveOut.blocks =
        static_cast<WaveOutHeader *>(MemAllocZeroed(sizeof(WaveOutHeader) * 2 + blockBytes * 2, __FILE__, __LINE__));
    if (waveOut.blocks == nullptr) {
        return FailWaveOut(u"waveOutWrite 用のバッファの確保に失敗しました\n");
    }
    auto *samples = reinterpret_cast<uint8_t *>(waveOut.blocks + 2);
    for (int i = 0; i < 2; ++i) {
        WaveOutHeader &header = waveOut.blocks[i];
        header.data = samples + blockBytes * i;
        header.bufferLength = static_cast<uint32_t>(blockBytes);
        if (WaveOutPrepareHeader(waveOut.device, &header, sizeof header) != 0) {
            return FailWaveOut(u"waveOutPrepareHeader が失敗しました\n");
        }
    }
    for (int i = 0; i < 2; ++i) {
        FillBlock(waveOut.blocks[i]);
        if (WaveOutWrite(waveOut.device, &waveOut.blocks[i], sizeof(WaveOutHeader)) != 0) {
            return FailWaveOut(u"waveOutWrite が失敗しました\n");
        }
    }
    WriteLogUtf16(u"MME waveOut の初期化は正常に終了しました\n");
    SoundOutput.outputObject = 1;
    return 0;
}

int EndWaveOutOutput() {
    if (waveOut.device == nullptr) {
        return 0;
    }
    waveOut.closing = 1;
    WaveOutReset(waveOut.device);
    for (int i = 0; i < 2 && waveOut.blocks != nullptr; ++i) {
        WaveOutUnprepareHeader(waveOut.device, &waveOut.blocks[i], sizeof(WaveOutHeader));
    }
    WaveOutClose(waveOut.device);
    waveOut.device = nullptr;
    if (waveOut.blocks != nullptr) {
        MemFree(waveOut.blocks);
        waveOut.blocks = nullptr;
    }
    OwnMixer.ownMixerMode = 0;
    return 0;
}

int IsWaveOutOutputOpen() {
    return waveOut.device != nullptr ? 1 : 0;
}

int StartXAudio2Output() {
    WriteLogUtf16(u"XAudio2 の初期化を行います\n");
    xaudio2.library28 = LoadAudioEngineLibrary("XAudio2_8.dll");
    if (xaudio2.library28 != nullptr) {
        WriteLogUtf16(u"XAudio2_8.dll を使用します\n");
        // The engine comes from the library's creation call; no library of
        // this system provides one.
        WriteLogUtf16(u"XAudio2 インターフェースの作成に失敗しました\n");
        ReleaseXAudio2Libraries();
        return -1;
    }
    const struct {
        AudioComClass cls;
        int minor;
    } versions[] = {{AudioComClass::MixingEngine27, 7}, {AudioComClass::MixingEngine26, 6}};
    for (const auto &version : versions) {
        if (CreateAudioComObject(version.cls, &xaudio2.engine) >= 0 && xaudio2.engine != nullptr) {
            PrintLogUtf16(u"成功 Ver2.%d\n", version.minor);
            break;
        }
    }
    if (xaudio2.engine == nullptr) {
        WriteLogUtf16(u"XAudio2 インターフェースの作成に失敗しました\n");
        return -1;
    }
    xaudio2.library3D = LoadAudioEngineLibrary("X3DAudio1_7.dll");
    if (xaudio2.library3D == nullptr) {
        WriteLogUtf16(u"失敗、X3DAudio、XAudio2は使用しません\n");
    }
    // Nothing past the engine's creation exists on this system.
    xaudio2.engine = nullptr;
    ReleaseXAudio2Libraries();
    return -1;
}

int LogXAudio2Device() {
    return xaudio2.engine != nullptr ? 0 : -1;
}

int EndXAudio2Output() {
    xaudio2.engine = nullptr;
    ReleaseXAudio2Libraries();
    return 0;
}

int IsXAudio2OutputOpen() {
    return xaudio2.engine != nullptr ? 1 : 0;
}

int GetReverbPresetParams(int, void *) {
    return IsXAudio2OutputOpen() != 0 ? 0 : -1;
}

int StartDirectMusicOutput() {
    WriteLogUtf16(u"DirectSound8 の初期化を行います\n");
    SoundOutput.useXAudio2 = 0;
    if (CreateAudioComObject(AudioComClass::MusicLoader8, &directMusic.loader) < 0 || directMusic.loader == nullptr) {
        directMusic.loader = nullptr;
        WriteLogUtf16(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
        WriteLogUtf16(u"前バージョンでの初期化処理に移ります\n");
        SoundOutput.midiMode = 0;
        return 1;
    }
    if (CreateAudioComObject(AudioComClass::MusicPerformance8, &directMusic.performance) < 0 ||
        directMusic.performance == nullptr) {
        directMusic.loader = nullptr;
        directMusic.performance = nullptr;
        WriteLogUtf16(u"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
        SoundOutput.midiMode = 0;
        return 1;
    }
    // The performance's audio set-up needs objects this system cannot make.
    directMusic.loader = directMusic.performance = nullptr;
    WriteLogUtf16(u"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
    return -1;
}

int EndDirectMusicOutput() {
    directMusic.loader = directMusic.performance = nullptr;
    return 0;
}

void WriteAudioListenerDefaults() {
    AudioListener3D &listener = SoundOutput.listener;
    listener = AudioListener3D{};
    listener.front[2] = 1.0f;
    listener.top[1] = 1.0f;
    listener.innerAngle = 150.0f * kDegrees;
    listener.outerAngle = 330.0f * kDegrees;
    listener.innerVolume = 1.0f;
    listener.outerVolume = 0.75f;
    listener.innerLowPass = 0.0f;
    listener.outerLowPass = 0.25f;
    listener.innerReverb = 0.708f;
    listener.outerReverb = 1.0f;
}
