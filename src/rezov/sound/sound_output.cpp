/*
 * Opens and closes the sound output and runs the stream update thread. StartSoundOutput tries
 * back-ends in a fixed order: a MIDI performance, ASIO, waveOut, a shared-mode device opened
 * through SDL audio whose callback pulls from the own mixer, XAudio2, and last a platform-buffer
 * device with a primary buffer and a looping silent buffer. Each failure clears the flag that
 * chose its back-end so the loop moves on. SoundOutput.outputObject is the shared switch read by
 * IsSoundOutputStarted: 1 marks the SDL-backed output, and values above 1 are read as the
 * platform-buffer device pointer. EndSoundOutput ends one back-end and clears the switch, and
 * StopStreamThread must run before anything the thread uses is torn down.
 */
#include "rezov/sound/sound_output.h"

#include <cstring>
#include <thread>

#include "platform/mci_midi.h"
#include "platform/sdl_audio.h"
#include "platform/winapi_table.h"
#include "rezov/base/char_code.h"
#include "rezov/base/log.h"
#include "rezov/base/thread.h"
#include "rezov/sound/dormant_outputs.h"
#include "rezov/sound/midi_output.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/platform_sound_buffer.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/main_window.h"

SoundOutputState SoundOutput{};
// Format of the SDL-backed output; StartWasapiOutput sets it, and the render callback and
// GetWasapiClock read it.
SoundOutputFormatRecord SoundOutputFormat{};

namespace {

// The format tag for the extended layout whose extra 22 bytes carry the valid bits, channel mask
// and sub-format.
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The sub-format identifiers of integer PCM and IEEE float: the tag in the
// first word, then the fixed tail every such identifier shares.
constexpr uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::thread streamThread;

// Writes the 16-byte sub-format: the tag's low byte at offset 0, zeros at offsets 1 to 3, and the
// shared tail at offsets 4 to 15.
void SetSubFormat(uint16_t tag) {
    std::memset(SoundOutputFormat.subFormat, 0, 16);
    SoundOutputFormat.subFormat[0] = static_cast<uint8_t>(tag);
    std::memcpy(SoundOutputFormat.subFormat + 4, kSubFormatTail, sizeof kSubFormatTail);
}

// SDL callback. The mixer receives the buffer start and a pointer one sample further in, the
// second channel of the first frame, with the frame size as stride. For 16-bit stereo that is 2
// bytes in with a 4-byte stride.
void RenderDevice(uint8_t *buffer, uint32_t frames, void *) {
    const int sampleBytes = SoundOutputFormat.bitsPerSample / 8;
    MixOwnSoundBuffers(buffer, buffer + sampleBytes, SoundOutputFormat.blockAlign, frames);
}

// Undoes only the steps that were reached and balances the log indent from StartWasapiOutput. It
// sets wasapiUnusable, which makes StartSoundOutput's loop move to the next back-end instead of
// retrying this one.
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

// Value 1 is the SDL-backed marker, so only larger values are treated as a device pointer.
DirectSoundDevice *DeviceObject() {
    return SoundOutput.outputObject > 1 ? reinterpret_cast<DirectSoundDevice *>(SoundOutput.outputObject) : nullptr;
}

void ReleaseDirectSoundObjects() {
    if (SoundOutput.primaryBuffer != nullptr) {
        SoundOutput.primaryBuffer->Release();
        SoundOutput.primaryBuffer = nullptr;
    }
    if (DeviceObject() != nullptr) {
        DeviceObject()->Release();
    }
    // Cleared even when no device was held, so IsSoundOutputStarted reports no output.
    SoundOutput.outputObject = 0;
}

int FailDirectSound(const char16_t *line) {
    WriteLogUtf16(line);
    ReleaseDirectSoundObjects();
    return -1;
}

// Opens the platform-buffer device on the default device with a primary
// buffer in the best format its capabilities allow.
int StartDirectSoundOutput() {
    WriteLogUtf16(u"DirectSound の初期化を行います\n");
    WriteLogUtf16(u"DirectSound インターフェースの取得を行います....  ");
    DirectSoundDevice *device = nullptr;
    if (CreateDirectSoundDevice(&device) < 0 || device == nullptr) {
        WriteLogUtf16(u"DirectSoundインターフェースの取得に失敗しました\n");
        SoundOutput.outputObject = 0;
        return -1;
    }
    // Stored before Initialize so that ReleaseDirectSoundObjects can release the device if a later
    // step fails.
    SoundOutput.outputObject = reinterpret_cast<uintptr_t>(device);
    WriteLogUtf16(u"成功\n");
    WriteLogUtf16(u"引き続きインターフェースの初期化処理...  ");
    const DsResult initialized = device->Initialize(nullptr);
    if (initialized < 0) {
        WriteLogUtf16(u"初期化に失敗しました\n");
        PrintLogUtf16(u"エラーコード %x", static_cast<uint32_t>(initialized));
        ReleaseDirectSoundObjects();
        return -1;
    }
    WriteLogUtf16(u"成功\n");
    if (device->SetCooperativeLevel(GetDesktopPlatformWindow(), DSSCL_PRIORITY) < 0) {
        return FailDirectSound(u"DirectSoundの協調レベルの設定に失敗しました\n");
    }
    DsBufferDesc description{sizeof(DsBufferDesc),
                             DSBCAPS_PRIMARYBUFFER | (SoundOutput.useSoftwareBuffers != 0 ? DSBCAPS_LOCSOFTWARE : 0u),
                             0,
                             0,
                             nullptr,
                             {}};
    if (device->CreateSoundBuffer(&description, &SoundOutput.primaryBuffer) < 0 ||
        SoundOutput.primaryBuffer == nullptr) {
        SoundOutput.primaryBuffer = nullptr;
        return FailDirectSound(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    }
    DsCaps caps{};
    caps.size = sizeof caps;
    device->GetCaps(&caps);
    DsWaveFormat format{};
    format.formatTag = 1;
    // Taken from the capabilities. With stereo and 16-bit support and a 48000 Hz maximum, the
    // result is 44100 Hz, a blockAlign of 4 and 176400 bytes per second.
    format.channels = (caps.flags & DSCAPS_PRIMARYSTEREO) != 0 ? 2 : 1;
    format.samplesPerSec = caps.maxSecondarySampleRate < 44100 ? caps.maxSecondarySampleRate : 44100;
    format.bitsPerSample = (caps.flags & DSCAPS_PRIMARY16BIT) != 0 ? 16 : 8;
    format.blockAlign = static_cast<uint16_t>(format.bitsPerSample / 8 * format.channels);
    format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
    format.extraSize = 0;
    // A rejected format is only logged; the output still counts as started.
    if (SoundOutput.primaryBuffer->SetFormat(&format) < 0) {
        WriteLogUtf16(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
    }
    return 0;
}

// A looping buffer of silence keeps the device running while the output is
// open.
void StartSilentBuffer(DirectSoundDevice *device) {
    // Mono 16-bit at 22050 Hz: a blockAlign of 2 and 44100 bytes per second, so 18000 bytes hold
    // 9000 frames.
    const DsWaveFormat format{1, 1, 22050, 44100, 2, 16, 0};
    const uint32_t placement = SoundOutput.useSoftwareBuffers != 0 ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC;
    const struct {
        uint32_t flags;
        uint32_t bytes;
    } tries[] = {{DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                      DSBCAPS_CTRLFREQUENCY | placement,
                  18000},
                 {DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | placement, static_cast<uint32_t>(format.blockAlign) * 9000}};
    DirectSoundBuffer *buffer = nullptr;
    // The second try drops the position, focus and frequency flags; both tries ask for 18000
    // bytes.
    for (const auto &attempt : tries) {
        DsBufferDesc description{sizeof(DsBufferDesc), attempt.flags, attempt.bytes, 0, &format, {}};
        if (device->CreateSoundBuffer(&description, &buffer) >= 0 && buffer != nullptr) {
            break;
        }
        buffer = nullptr;
    }
    // Without a silent buffer, the output stays open and only a log line records the failure.
    if (buffer == nullptr) {
        WriteLogUtf16(u"無音バッファの作成に失敗しました");
        return;
    }
    void *part1 = nullptr, *part2 = nullptr;
    uint32_t size1 = 0, size2 = 0;
    // Zeroes both parts of the 18000 bytes, since a lock may return the area split in two.
    if (buffer->Lock(0, 18000, &part1, &size1, &part2, &size2, 0) < 0) {
        WriteLogUtf16(u"無音バッファのロックに失敗しました");
        buffer->Release();
        return;
    }
    if (part1 != nullptr) {
        std::memset(part1, 0, size1);
    }
    if (part2 != nullptr) {
        std::memset(part2, 0, size2);
    }
    buffer->Unlock(part1, size1, part2, size2);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    // Kept so that EndDirectSoundOutput can stop and release it.
    SoundOutput.silentBuffer = buffer;
}

const char16_t *OkOrNo(uint32_t flags, uint32_t bit) {
    return (flags & bit) != 0 ? u"OK" : u"NO";
}

// Both early returns undo the two indents taken before them. Each device found is logged through
// LogDirectSoundDevice.
void LogDirectSoundCapabilities(DirectSoundDevice *device) {
    IncreaseLogIndent();
    DsCaps caps{};
    caps.size = sizeof caps;
    device->GetCaps(&caps);
    WriteLogUtf16(u"DirectSound デバイスを列挙します\n");
    IncreaseLogIndent();
    void *library = LoadDirectSoundLibrary("DSound.DLL");
    if (library == nullptr) {
        WriteLogUtf16(u"DSOUND.DLL のロードに失敗しました\n");
        DecreaseLogIndent();
        DecreaseLogIndent();
        return;
    }
    auto enumerate = reinterpret_cast<DsEnumerateCall>(FindDirectSoundCall(library, "DirectSoundEnumerateW"));
    if (enumerate == nullptr) {
        FreeDirectSoundLibrary(library);
        WriteLogUtf16(u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        DecreaseLogIndent();
        DecreaseLogIndent();
        return;
    }
    enumerate(LogDirectSoundDevice, nullptr);
    DecreaseLogIndent();
    PrintLogUtf16(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                  caps.maxSecondarySampleRate / 1000.0, caps.minSecondarySampleRate / 1000.0);
    PrintLogUtf16(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", caps.totalHwMemBytes / 1024.0,
                  caps.freeHwMemBytes / 1024.0);
    WriteLogUtf16(u"利用可能サンプリング精度\n");
    PrintLogUtf16(u"  Primary    16bit = %s  8bit = %s ", OkOrNo(caps.flags, DSCAPS_PRIMARY16BIT),
                  OkOrNo(caps.flags, DSCAPS_PRIMARY8BIT));
    PrintLogUtf16(u"  Secondary  16bit = %s  8bit = %s \n", OkOrNo(caps.flags, DSCAPS_SECONDARY16BIT),
                  OkOrNo(caps.flags, DSCAPS_SECONDARY8BIT));
    WriteLogUtf16(u"利用可能チャンネル\n");
    PrintLogUtf16(u"  Primary    MONO = %s   STEREO = %s ", OkOrNo(caps.flags, DSCAPS_PRIMARYMONO),
                  OkOrNo(caps.flags, DSCAPS_PRIMARYSTEREO));
    PrintLogUtf16(u"  Secondary  MONO = %s   STEREO = %s \n", OkOrNo(caps.flags, DSCAPS_SECONDARYMONO),
                  OkOrNo(caps.flags, DSCAPS_SECONDARYSTEREO));
    DecreaseLogIndent();
    FreeDirectSoundLibrary(library);
}

// Stops and releases the primary buffer, then the silent buffer, then the device. outputObject is
// cleared afterwards by EndSoundOutput.
void EndDirectSoundOutput() {
    if (SoundOutput.primaryBuffer != nullptr) {
        SoundOutput.primaryBuffer->Stop();
        SoundOutput.primaryBuffer->Release();
        SoundOutput.primaryBuffer = nullptr;
    }
    if (SoundOutput.silentBuffer != nullptr) {
        SoundOutput.silentBuffer->Stop();
        SoundOutput.silentBuffer->Release();
        SoundOutput.silentBuffer = nullptr;
    }
    if (DeviceObject() != nullptr) {
        DeviceObject()->Release();
    }
    WriteLogUtf16(u"DirectSound の終了処理は正常に終了しました\n");
}

// Loops until a stop request (state 1) arrives or the sound system stops. Each pass updates
// streams and the playing lists under the sound type lock, then the soft-sound players under their
// table's lock, then sleeps 10 ms. The final state 2 is what StopStreamThread waits for.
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

// Sets own-mixer mode first because the device callback mixes through it; every failure goes
// through FailWasapi, which resets it.
int StartWasapiOutput() {
    OwnMixer.ownMixerMode = 1;
    WriteLogUtf16(u"WASAPI の初期化を行います\n");
    IncreaseLogIndent();
    if (SdlAudioInit() != 0) {
        return FailWasapi(u"IMMDeviceEnumerator の取得に失敗しました\n", false, false);
    }
    SoundOutput.deviceChanged = 0;
    // The watcher raises deviceChanged, and ReopenWasapiOnDeviceChange polls it.
    SdlAudioWatchDeviceChange(&SoundOutput.deviceChanged);
    char name[256];
    if (SdlAudioDefaultDeviceName(name, sizeof name) != 0) {
        return FailWasapi(u"IMMDevice の取得に失敗しました\n", false, true);
    }
    char16_t wideName[256];
    // The output size is given in bytes (512), matching 256 units.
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
    // For example, 1024 frames at 48000 Hz give 1024 × 10000000 / 48000 = 213333, which is 21.333
    // ms.
    SoundOutput.defaultPeriod = static_cast<int64_t>(spec.bufferFrames) * 10000000 / rate;
    SoundOutput.minimumPeriod = SoundOutput.defaultPeriod;
    PrintLogUtf16(u"デフォルト遅延時間 : %.3f ms", SoundOutput.defaultPeriod / 10000.0);
    PrintLogUtf16(u"最小遅延時間       : %.3f ms", SoundOutput.minimumPeriod / 10000.0);
    SoundOutput.latency = SoundOutput.defaultPeriod;
    PrintLogUtf16(u"遅延時間           : %.3f ms", SoundOutput.latency / 10000.0);

    // For float stereo at 48000 Hz, this gives 32 bits, a blockAlign of 8 and 384000 bytes per
    // second; the channel mask is fixed at 3.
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
    // The mixer gets the same layout so that its output matches what RenderDevice hands to the
    // device.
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
    // Set before the device starts calling back, and cleared again if starting fails.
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

// Safe to call when nothing is open: the device steps run only while deviceOpen is set, but
// own-mixer mode is always cleared.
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

// The flag is cleared before reopening, so a change that arrives during the reopen is seen on the
// next poll. The result is always 0.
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

// Position counts frames handed to the device, and frequency is the sample rate, so position /
// frequency gives seconds.
int GetWasapiClock(uint64_t *position, uint64_t *frequency) {
    if (SoundOutput.deviceOpen == 0) {
        return -1;
    }
    *position = SdlAudioFramesHandedOver();
    *frequency = SoundOutputFormat.samplesPerSec;
    return 0;
}

DirectSoundDevice *CurrentDirectSoundDevice() {
    return DeviceObject();
}

int32_t LogDirectSoundDevice(const void *, const char16_t *description, const char16_t *module, void *) {
    PrintLogUtf16(u"Module Name : %15s   Description : %s ", module != nullptr ? module : u"",
                  description != nullptr ? description : u"");
    // Returning 1 keeps the enumeration going through every device.
    return 1;
}

// Returns -1 when an output is already open or when the last fallback fails. A failed back-end
// clears its flag, or FailWasapi sets wasapiUnusable, and the loop restarts at the top. After the
// loop, only the platform-buffer and XAudio2 paths install a buffer call table. Listener defaults
// are written on every success.
int StartSoundOutput() {
    EnsureWinApiTable();
    if (SoundOutput.outputObject != 0) {
        return -1;
    }
    enum class Opened { Other, DirectSound, XAudio2 } opened = Opened::Other;
    for (bool chosen = false; !chosen;) {
        if (SoundOutput.midiMode == 1 || SoundOutput.midiMode == 2) {
            const int music = StartDirectMusicOutput();
            // A result of 1 runs the selection again from the top.
            if (music == 1) {
                continue;
            }
            if (music != 0) {
                return -1;
            }
            // The performance made the platform-buffer device.
            opened = Opened::DirectSound;
            break;
        }
        // Any other MIDI mode opens no output here and still counts as success.
        if (SoundOutput.midiMode != 0) {
            break;
        }
        if (SoundOutput.useAsio != 0) {
            if (StartAsioOutput() == 0) {
                break;
            }
            SoundOutput.useAsio = 0;
            OwnMixer.ownMixerMode = 0;
            continue;
        }
        if (SoundOutput.useWaveOut != 0) {
            if (StartWaveOutOutput() == 0) {
                break;
            }
            SoundOutput.useWaveOut = 0;
            OwnMixer.ownMixerMode = 0;
            continue;
        }
        if (SoundOutput.wasapiUnusable == 0) {
            if (StartWasapiOutput() == 0) {
                // Marks the SDL-backed output as started.
                SoundOutput.outputObject = 1;
                break;
            }
            continue;
        }
        if (SoundOutput.useXAudio2 != 0) {
            if (StartXAudio2Output() == 0) {
                opened = Opened::XAudio2;
                break;
            }
            SoundOutput.useXAudio2 = 0;
            continue;
        }
        if (StartDirectSoundOutput() != 0) {
            return -1;
        }
        opened = Opened::DirectSound;
        chosen = true;
    }
    if (opened == Opened::DirectSound) {
        StartSilentBuffer(DeviceObject());
        if (DeviceObject() != nullptr) {
            LogDirectSoundCapabilities(DeviceObject());
        }
        PlatformSoundBuffers = DirectSoundBufferCalls;
    } else if (opened == Opened::XAudio2) {
        LogXAudio2Device();
        PlatformSoundBuffers = XAudio2BufferCalls;
    }
    WriteAudioListenerDefaults();
    return 0;
}

// Only the first matching back-end is ended, checked in this order. After that, the buffer call
// table and outputObject are always cleared, and the result is always 0.
int EndSoundOutput() {
    EnsureWinApiTable();
    DeleteMidiTempFile();
    SoundOutput.midiTempFileFlag = 0;
    if (SoundOutput.midiMode == 1 || SoundOutput.midiMode == 2) {
        EndDirectMusicOutput();
    }
    if (IsWaveOutOutputOpen() != 0) {
        EndWaveOutOutput();
    } else if (IsAsioOutputOpen() != 0) {
        EndAsioOutput();
    } else if (SoundOutput.wasapiUnusable == 0) {
        EndWasapiOutput();
    } else if (IsXAudio2OutputOpen() != 0) {
        EndXAudio2Output();
    } else if (SoundOutput.outputObject != 0 || SoundOutput.primaryBuffer != nullptr ||
               SoundOutput.silentBuffer != nullptr) {
        EndDirectSoundOutput();
    }
    PlatformSoundBuffers = PlatformSoundBufferCalls{};
    SoundOutput.outputObject = 0;
    EndMciMidi();
    return 0;
}

// Creates the thread only on multi-processor machines. A leftover stop request (1) is reset first,
// or the new thread would exit on its first check. A failed creation leaves streamThreadCreated at
// 0. Always returns 0.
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
    if (OwnMixer.ownMixerMode == 0 && DeviceObject() != nullptr) {
        WriteLogUtf16(u"DirectSound の初期化は正常に終了しました\n");
    } else if (IsXAudio2OutputOpen() != 0) {
        DecreaseLogIndent();
        WriteLogUtf16(u"XAudio2 の初期化は正常に終了しました\n");
    }
    return 0;
}

// Requests the stop, then pumps messages every 2 ms until the thread leaves state 1. The wait ends
// early if the pump reports that messaging has ended.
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
