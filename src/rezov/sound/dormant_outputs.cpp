/*
 * Starts, runs and ends four kinds of sound output, each keeping its state in one file-scope
 * record. The driver-based and wave outputs feed the own mixer's samples to the device from device
 * callbacks: the driver swaps two buffer halves, and the wave device gets two blocks that are
 * refilled and requeued as each finishes. The mixing-engine output loads the newest engine it
 * finds, converts the reverb presets for it, and supplies the per-sound-buffer call table, where a
 * voice callback queues sample pieces and records the play position. The music output creates the
 * loader, performance and device. Each Start releases whatever it made on failure through its Fail
 * helper and logs a line; each End releases everything even after a partial start.
 */
#include "rezov/sound/dormant_outputs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/dormant_audio.h"
#include "rezov/base/clock.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/sound/music_handle.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/main_window.h"

namespace {

// Releases an object of the engines and forgets it.
template <class T> void ReleaseAndForget(T *&object) {
    // Nulling the pointer lets the same release run again from a later failure path or End without
    // releasing twice.
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Degrees to radians: 150 * kDegrees is about 2.618.
constexpr float kDegrees = 3.1415927f / 180.0f;
// The limit counts accepted drivers only, since the enumeration loop tests drivers.size(), not the
// subkey index.
constexpr int kMaxAsioDrivers = 32;
// A stopped 3D voice's reverb keeps sounding this long.
constexpr int kReverbTailMs = 3000;

// ---- Driver-based output ----

struct AsioState {
    // The driver list and the chosen sizes, readable through GetAsioOutputInfo; reset at each
    // start.
    AsioOutputInfo info{};
    // Set by SetAsioRequest and read only when StartAsioOutput runs.
    int requestedDriver = 0, requestedFrames = 0, requestedRate = 0;
    AsioDriver *driver = nullptr;
    // One record per output channel; each holds the two halves the driver alternates between.
    AsioBufferInfo buffers[2]{};
    // Non-zero once CreateBuffers succeeded, so that ReleaseAsioDriver knows DisposeBuffers is
    // due.
    int buffersMade = 0;
    // Bytes of one sample of one channel (2 or 4), used as the mixer's step through each channel
    // buffer.
    int sampleBytes = 0;
    int open = 0;
};
AsioState asio;

// Driver callback: mixes one half (index 0 or 1) of both channel buffers and reports it ready; any
// other index, or no driver, is ignored so that no stray pointer is written.
void AsioBufferSwitch(int32_t index, int32_t) {
    if (asio.driver == nullptr || (index != 0 && index != 1)) {
        return;
    }
    // The third argument is the byte step between one channel's samples; here each channel has its
    // own buffer, so the step is one sample.
    MixOwnSoundBuffers(static_cast<uint8_t *>(asio.buffers[0].buffers[index]),
                       static_cast<uint8_t *>(asio.buffers[1].buffers[index]), asio.sampleBytes,
                       static_cast<uint32_t>(asio.info.bufferFrames));
    // Told after both channels of the half are written, so the driver never plays a half that is
    // only partly mixed.
    asio.driver->OutputReady();
}

// Keeps both format records in step with the driver's new rate: at 48000 Hz with a block of 4
// bytes, avgBytesPerSec becomes 192000.
void AsioSampleRateChanged(double rate) {
    const auto samples = static_cast<uint32_t>(rate);
    SoundOutputFormat.samplesPerSec = samples;
    SoundOutputFormat.avgBytesPerSec = samples * SoundOutputFormat.blockAlign;
    OwnMixer.output.samplesPerSec = samples;
    OwnMixer.output.avgBytesPerSec = SoundOutputFormat.avgBytesPerSec;
}

// Static storage because the driver keeps the pointer to these callbacks for as long as its
// buffers exist.
const AsioCallbacks asioCallbacks{AsioBufferSwitch, AsioSampleRateChanged};

// Disposes buffers only when they were made, releases the driver, and zeroes the buffer records so
// a later start begins from empty records.
void ReleaseAsioDriver() {
    if (asio.driver != nullptr) {
        if (asio.buffersMade != 0) {
            asio.driver->DisposeBuffers();
        }
        asio.driver->Release();
        asio.driver = nullptr;
    }
    asio.buffersMade = 0;
    // Clears the half pointers too, so nothing keeps pointing into buffers the driver has
    // disposed.
    std::memset(asio.buffers, 0, sizeof asio.buffers);
}

// Logs the line, releases driver and mixer, and undoes the log indent that StartAsioOutput added
// after loading the APIs; always returns -1.
int FailAsio(const char16_t *line) {
    WriteLogUtf16(line);
    ReleaseAsioDriver();
    ReleaseOwnMixer();
    DecreaseLogIndent();
    return -1;
}

// Lowercases only A to Z, so clsid texts compare regardless of case; other characters stay as they
// are.
std::u16string Lower(std::u16string text) {
    for (char16_t &c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return text;
}

// Looks one subkey of the driver list up; false when a step fails (its
// line is logged and the driver is left out).
bool ReadAsioDriver(const AsioPlatformApis &apis, uintptr_t listKey, uintptr_t classRoot, int number,
                    const char16_t *name, AsioDriverEntry *entry) {
    // Every later failure path closes this key before returning false.
    uintptr_t driverKey = 0;
    if (apis.openKey(listKey, name, &driverKey) != 0) {
        PrintLogUtf16(u"ASIOドライバNo.%d のレジストリキー %s を開けませんでした\n", number, name);
        return false;
    }
    char16_t text[512];
    if (apis.queryValue(driverKey, u"clsid", text, 512) != 0) {
        PrintLogUtf16(u"ASIOドライバNo.%d の clsid を読み込めませんでした\n", number);
        apis.closeKey(driverKey);
        return false;
    }
    // Lowercased once, used both for the comparison below and for parsing the class id.
    const std::u16string classText = Lower(text);
    PrintLogUtf16(u"ASIOドライバNo.%d clsid : %s\n", number, classText.c_str());
    bool found = false;
    char16_t className[512];
    // Walks the class root's subkeys until one matches case-insensitively; the loop stops on the
    // match, so className still holds the matching name for openKey.
    for (uint32_t i = 0; !found && apis.enumKey(classRoot, i, className, 512) == 0; ++i) {
        found = Lower(className) == classText;
    }
    uintptr_t classKey = 0, serverKey = 0;
    // When nothing matched, className holds the last enumerated name, but found short-circuits
    // before it is used.
    if (!found || apis.openKey(classRoot, className, &classKey) != 0) {
        PrintLogUtf16(u"ASIOドライバNo.%d の clsid が登録されていませんでした\n", number);
        apis.closeKey(driverKey);
        return false;
    }
    // The subkey's unnamed value (empty name) is read into the same text buffer; serverKey stays 0
    // when the open fails, which the next check relies on.
    const bool serverRead =
        apis.openKey(classKey, u"InprocServer32", &serverKey) == 0 && apis.queryValue(serverKey, u"", text, 512) == 0;
    if (serverKey != 0) {
        apis.closeKey(serverKey);
    }
    apis.closeKey(classKey);
    if (!serverRead) {
        PrintLogUtf16(u"ASIOドライバNo.%d の DLL のパスを読み込めませんでした\n", number);
        apis.closeKey(driverKey);
        return false;
    }
    // Stored before the existence check; on any later false the caller drops the entry anyway.
    entry->dllPath = text;
    PrintLogUtf16(u"ASIOドライバNo.%d DLL パス : %s\n", number, text);
    if (apis.fileExists(text) == 0) {
        PrintLogUtf16(u"ASIOドライバNo.%d の DLL が見つかりませんでした\n", number);
        apis.closeKey(driverKey);
        return false;
    }
    // Parsed from the lowercased text, so a clsid written in capitals is read the same way.
    if (apis.classIdFromString(classText.c_str(), entry->classId) != 0) {
        PrintLogUtf16(u"ASIOドライバNo.%d の clsid の形式が正しくありません\n", number);
        apis.closeKey(driverKey);
        return false;
    }
    // Falls back to the subkey name when the driver gives no description.
    entry->description = apis.queryValue(driverKey, u"description", text, 512) == 0 ? text : name;
    PrintLogUtf16(u"ASIOドライバNo.%d 説明 : %s\n", number, entry->description.c_str());
    apis.closeKey(driverKey);
    return true;
}

// ---- Wave output ----

struct WaveOutState {
    // An open device means the output is running (see IsWaveOutOutputOpen).
    WaveOutDevice *device = nullptr;
    // One zeroed allocation, freed in one call: the two headers, then block 0's samples, then
    // block 1's.
    WaveOutHeader *blocks = nullptr; // two headers, then both blocks' samples
    int blockFrames = 0;
    int requestedRate = 0, requestedFrames = 0;
    // Tells the close path how many headers to unprepare after a partial start.
    int prepared = 0; // blocks prepared so far
    // Set before the device reset so that done-messages arriving during shutdown do not refill and
    // requeue blocks; volatile because the device callback reads it.
    volatile int closing = 0;
};
WaveOutState waveOut;

// The block holds interleaved 16-bit stereo: left at byte 0, right at byte 2, 4 bytes per frame,
// blockFrames frames in all.
void FillBlock(WaveOutHeader &header) {
    auto *bytes = static_cast<uint8_t *>(header.data);
    MixOwnSoundBuffers(bytes, bytes + 2, 4, static_cast<uint32_t>(waveOut.blockFrames));
}

// Device callback: each finished block is refilled and written back at once, so the two blocks
// alternate, one playing while the other waits.
void WaveOutDoneCallback(WaveOutDevice *device, uint32_t message, uintptr_t, uintptr_t param1, uintptr_t) {
    if (message != kWomDone || waveOut.closing != 0) {
        return;
    }
    // For a done-message, param1 carries the header of the block that finished.
    auto *header = reinterpret_cast<WaveOutHeader *>(param1);
    FillBlock(*header);
    WaveOutWrite(device, header, sizeof(WaveOutHeader));
}

// Closes the device (its first `prepared` blocks unprepared first, as the
// device keeps prepared blocks until then), frees the blocks and the own mixer.
void CloseWaveOut(int prepared) {
    if (waveOut.device != nullptr) {
        waveOut.closing = 1;
        WaveOutReset(waveOut.device);
        for (int i = 0; i < prepared; ++i) {
            WaveOutUnprepareHeader(waveOut.device, &waveOut.blocks[i], sizeof(WaveOutHeader));
        }
        WaveOutClose(waveOut.device);
        waveOut.device = nullptr;
    }
    // Cleared even with no device, so a later start counts from zero.
    waveOut.prepared = 0;
    if (waveOut.blocks != nullptr) {
        MemFree(waveOut.blocks);
        waveOut.blocks = nullptr;
    }
    ReleaseOwnMixer();
}

// Passes the count of headers actually prepared; a null line means nothing is logged (the mixer
// setup failure).
int FailWaveOut(const char16_t *line) {
    if (line != nullptr) {
        WriteLogUtf16(line);
    }
    CloseWaveOut(waveOut.prepared);
    return -1;
}

// Fills the shared output format and the own mixer's output format with the same two-channel
// values for the given sample width; float only changes the first byte of the sub-format.
void SetStereo16Format(uint32_t rate, uint16_t bits, int isFloat) {
    SoundOutputFormatRecord &format = SoundOutputFormat;
    format = SoundOutputFormatRecord{};
    format.formatTag = 0xFFFE;
    format.channels = 2;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    // Two channels of bits/8 bytes: 16 bits gives 4, 32 bits gives 8.
    format.blockAlign = static_cast<uint16_t>(bits / 8 * 2);
    // At 44100 Hz and 16 bits this is 44100 * 4 = 176400.
    format.avgBytesPerSec = rate * format.blockAlign;
    format.extraSize = 22;
    format.validBits = bits;
    format.channelMask = 3;
    static const uint8_t kSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::memcpy(format.subFormat, kSubFormat, sizeof kSubFormat);
    format.subFormat[0] = static_cast<uint8_t>(isFloat != 0 ? 3 : 1);
    // Mirrors the same values so the mixer writes samples in exactly the format the device was
    // opened with.
    OwnMixer.output =
        OwnMixerOutput{format.formatTag, 2, rate, format.avgBytesPerSec, format.blockAlign, bits, 22, bits, isFloat};
}

// ---- Mixing engine ----

struct XAudio2State {
    // The engine version chooses the reverb creation path, the preset conversion and how
    // LogXAudio2Device reads the channel mask.
    int version = 0; // 8, 7 or 6 once the engine exists
    void *library = nullptr;
    // Loaded only for the older engines, whose 3D calls live in a separate library.
    void *library3D = nullptr;
    MixEngine *engine = nullptr;
    MixVoice *mastering = nullptr;
    MixEffectCreateCall createReverb = nullptr;
    Mix3DInitializeCall initialize3D = nullptr;
    Mix3DCalculateCall calculate3D = nullptr;
    // Filled by initialize3D in LogXAudio2Device and passed to every calculate3D call afterwards.
    uint8_t handle3D[20]{};
    uint32_t channelMask = 0;
    int channelCount = 0;
    // One converted record per preset, made at start and copied out by GetReverbPresetParams.
    NativeReverbParams reverb[kReverbPresetCount]{};
    int open = 0;
};
XAudio2State xaudio2;

// The mastering voice is destroyed before the engine is released, and the libraries are freed
// after it, since the engine's code comes from them.
void ReleaseXAudio2() {
    if (xaudio2.mastering != nullptr) {
        xaudio2.mastering->DestroyVoice();
        xaudio2.mastering = nullptr;
    }
    ReleaseAndForget(xaudio2.engine);
    if (xaudio2.library != nullptr) {
        FreeAudioEngineLibrary(xaudio2.library);
        xaudio2.library = nullptr;
    }
    if (xaudio2.library3D != nullptr) {
        FreeAudioEngineLibrary(xaudio2.library3D);
        xaudio2.library3D = nullptr;
    }
    // The call pointers were found in the freed libraries, so they are cleared along with them.
    xaudio2.createReverb = nullptr;
    xaudio2.initialize3D = nullptr;
    xaudio2.calculate3D = nullptr;
    xaudio2.version = 0;
    xaudio2.open = 0;
}

// Logs, releases everything made so far, and undoes the start's log indent; always returns -1.
int FailXAudio2(const char16_t *line) {
    WriteLogUtf16(line);
    ReleaseXAudio2();
    DecreaseLogIndent();
    return -1;
}

// Casts a looked-up call to its type; callers treat null as not found.
template <typename Call> Call FindCall(void *library, const char *name) {
    return reinterpret_cast<Call>(FindAudioEngineCall(library, name));
}

// Converts the reverb of interactive 3D audio level 2 into the engine's
// record; the older engines have no side delay and a shorter rear delay.
void ConvertReverbPreset(const I3dl2ReverbPreset &preset, NativeReverbParams *native, bool version28) {
    *native = NativeReverbParams{};
    native->rearDelay = version28 ? 20 : 5;
    native->sideDelay = version28 ? 5 : 0;
    native->positionLeft = native->positionRight = 6;
    native->positionMatrixLeft = native->positionMatrixRight = 27;
    native->roomSize = 100.0f;
    native->lowEQCutoff = 4;
    native->highEQCutoff = 6;
    // Hundredths of the preset's level: -1000 becomes -10.0.
    native->roomFilterMain = static_cast<float>(preset.room) / 100.0f;
    native->roomFilterHF = static_cast<float>(preset.roomHF) / 100.0f;
    // Ratios of 1 or more go into the low gain and lengthen the decay; smaller ones go into the
    // high gain. The log index truncates toward zero and is clamped at -8: ratio 0.1 gives 4 * -1
    // = -4, so highEQGain 4; ratio 0.83 gives about -0.32, truncated to 0, so gain 8.
    if (preset.decayHFRatio >= 1.0f) {
        int index = static_cast<int>(-4.0 * std::log10(preset.decayHFRatio));
        index = std::max(index, -8);
        native->lowEQGain = static_cast<uint8_t>(index < 0 ? index + 8 : 8);
        native->highEQGain = 8;
        // For example, a decay of 2.91 s with ratio 1.30 becomes about 3.78 s.
        native->decayTime = preset.decayTime * preset.decayHFRatio;
    } else {
        int index = static_cast<int>(4.0 * std::log10(preset.decayHFRatio));
        index = std::max(index, -8);
        native->lowEQGain = 8;
        native->highEQGain = static_cast<uint8_t>(index < 0 ? index + 8 : 8);
        native->decayTime = preset.decayTime;
    }
    // Seconds to milliseconds, kept within 1..299: 0.1 s gives 100; 0.5 s would give 299.
    float reflectionsDelay = preset.reflectionsDelay * 1000.0f;
    if (reflectionsDelay >= 300.0f) {
        reflectionsDelay = 299.0f;
    } else if (reflectionsDelay <= 1.0f) {
        reflectionsDelay = 1.0f;
    }
    native->reflectionsDelay = static_cast<uint32_t>(reflectionsDelay);
    // Seconds to milliseconds, capped at 84 and floored at 0: 0.1 s gives 100, so 84.
    float reverbDelay = preset.reverbDelay * 1000.0f;
    if (reverbDelay >= 85.0f) {
        reverbDelay = 84.0f;
    }
    native->reverbDelay = static_cast<uint8_t>(std::max(reverbDelay, 0.0f));
    native->reflectionsGain = static_cast<float>(preset.reflections) / 100.0f;
    native->reverbGain = static_cast<float>(preset.reverb) / 100.0f;
    // Diffusion 0..100 scaled to 0..15: 100 gives 15, 50 gives 7.5 truncated to 7.
    native->earlyDiffusion = static_cast<uint8_t>(15.0f * preset.diffusion / 100.0f);
    native->lateDiffusion = native->earlyDiffusion;
    native->density = preset.density;
    native->roomFilterFreq = preset.hfReference;
    native->wetDryMix = preset.wetDryMix;
}

// Makes the reverb effect of a 3D voice: the library's call, or the class.
void *CreateXAudio2Reverb() {
    void *effect = nullptr;
    if (xaudio2.version == 8) {
        if (xaudio2.createReverb == nullptr || xaudio2.createReverb(&effect) < 0) {
            return nullptr;
        }
        return effect;
    }
    if (CreateAudioComObject(AudioComClass::MixingEngineReverb27, &effect) < 0) {
        return nullptr;
    }
    return effect;
}

// ---- Music performance ----

struct DirectMusicState {
    // music8 is obtained from music; the loader and performance are created separately.
    MusicLoader *loader = nullptr;
    MusicPerformance *performance = nullptr;
    MusicObject *music = nullptr;
    MusicObject *music8 = nullptr;
    // The device from InitAudio; released only by EndDirectMusicOutput, not by ReleaseDirectMusic.
    DirectSoundDevice *device = nullptr;
};
DirectMusicState directMusic;

// Releases in reverse of creation; each pointer is nulled, so calling it again, as several failure
// paths do, is harmless.
void ReleaseDirectMusic() {
    ReleaseAndForget(directMusic.music8);
    ReleaseAndForget(directMusic.music);
    ReleaseAndForget(directMusic.performance);
    ReleaseAndForget(directMusic.loader);
}

} // namespace

// ---- Driver-based output ----

void SetAsioRequest(int driverIndex, int bufferFrames, int rate) {
    asio.requestedDriver = driverIndex;
    asio.requestedFrames = bufferFrames;
    asio.requestedRate = rate;
}

const AsioOutputInfo &GetAsioOutputInfo() {
    return asio.info;
}

// Returns 0 when playing, -1 otherwise; on failure after the APIs load, everything made is
// released by FailAsio.
int StartAsioOutput() {
    WriteLogUtf16(u"ASIO の初期化を行います\n");
    // Set first, even before the API check; EndAsioOutput sets it back to 0.
    OwnMixer.ownMixerMode = 1;
    asio.info = AsioOutputInfo{};
    AsioPlatformApis apis{};
    // All six platform calls are required, since driver enumeration uses each of them.
    if (LoadAsioPlatformApis(&apis) != 0 || apis.openKey == nullptr || apis.enumKey == nullptr ||
        apis.queryValue == nullptr || apis.closeKey == nullptr || apis.fileExists == nullptr ||
        apis.classIdFromString == nullptr) {
        WriteLogUtf16(u"ASIO の使用に必要な API が使用できませんでした\n");
        return -1;
    }
    IncreaseLogIndent();
    uintptr_t listKey = 0, classRoot = 0;
    // Drivers are listed under one key and resolved through the class root; if either key cannot
    // be opened the list stays empty and the start fails.
    if (apis.openKey(kRegistryLocalMachine, u"software\\asio", &listKey) == 0) {
        if (apis.openKey(kRegistryClassesRoot, u"clsid", &classRoot) == 0) {
            char16_t name[256];
            for (uint32_t i = 0; asio.info.drivers.size() < kMaxAsioDrivers && apis.enumKey(listKey, i, name, 256) == 0;
                 ++i) {
                // Numbers follow the accepted list, so a skipped subkey does not use up a number:
                // when subkey 1 fails, subkey 2 is also logged as No.1.
                const int number = static_cast<int>(asio.info.drivers.size());
                PrintLogUtf16(u"ASIOドライバNo.%d 名前 : %s\n", number, name);
                AsioDriverEntry entry{};
                if (ReadAsioDriver(apis, listKey, classRoot, number, name, &entry)) {
                    asio.info.drivers.push_back(std::move(entry));
                }
            }
            apis.closeKey(classRoot);
        }
        apis.closeKey(listKey);
    }
    if (asio.info.drivers.empty()) {
        return FailAsio(u"ASIOドライバがみつかりませんでした\n");
    }
    const int last = static_cast<int>(asio.info.drivers.size()) - 1;
    // Clamped to the list: asking for 5 with 3 drivers gives 2; any negative request gives 0.
    asio.info.chosen = asio.requestedDriver < 0 ? 0 : asio.requestedDriver > last ? last : asio.requestedDriver;
    const AsioDriverEntry &chosen = asio.info.drivers[static_cast<size_t>(asio.info.chosen)];
    PrintLogUtf16(u"ASIOドライバNo.%d %s を使用します\n", asio.info.chosen, chosen.description.c_str());
    if (CreateAsioDriver(chosen.classId, &asio.driver) < 0 || asio.driver == nullptr) {
        asio.driver = nullptr;
        return FailAsio(u"ASIOドライバの作成に失敗しました\n");
    }
    // The driver's Init returns 0 on failure, unlike the other calls, which compare with kAsioOk.
    if (asio.driver->Init(MainWindow.run.window) == 0) {
        return FailAsio(u"ASIOドライバの初期化に失敗しました\n");
    }
    AsioOutputInfo &info = asio.info;
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    // A non-positive preferred or minimum size, or a maximum below the minimum, counts as failure.
    if (asio.driver->GetBufferSize(&minimum, &maximum, &preferred, &granularity) != kAsioOk || preferred <= 0 ||
        minimum <= 0 || maximum < minimum) {
        return FailAsio(u"ASIOドライバのバッファサイズの取得に失敗しました\n");
    }
    info.minimumFrames = minimum;
    info.maximumFrames = maximum;
    info.preferredFrames = preferred;
    info.granularity = granularity;
    // A positive request is clamped to the driver's range: 64 with a range of 128..2048 gives 128;
    // 0 takes the preferred size. Granularity is only recorded.
    info.bufferFrames = asio.requestedFrames > 0 ? std::clamp(asio.requestedFrames, minimum, maximum) : preferred;
    info.rate = asio.requestedRate > 0 ? asio.requestedRate : 44100;
    PrintLogUtf16(u"バッファサイズ:%d サンプル (最小:%d 最大:%d 推奨:%d)\n", info.bufferFrames, minimum, maximum,
                  preferred);
    if (asio.driver->SetSampleRate(info.rate) != kAsioOk) {
        return FailAsio(u"ASIOドライバのサンプリングレートの設定に失敗しました\n");
    }
    int32_t type = 0;
    // The sample type of output channel 0 decides the format for both channels; only the three
    // types below are accepted.
    if (asio.driver->GetChannelSampleType(0, 0, &type) != kAsioOk) {
        return FailAsio(u"ASIOドライバのチャンネル情報の取得に失敗しました\n");
    }
    switch (type) {
    case kAsioInt16Lsb:
        SetStereo16Format(static_cast<uint32_t>(info.rate), 16, 0);
        break;
    case kAsioInt32Lsb:
        SetStereo16Format(static_cast<uint32_t>(info.rate), 32, 0);
        break;
    case kAsioFloat32Lsb:
        SetStereo16Format(static_cast<uint32_t>(info.rate), 32, 1);
        break;
    default:
        return FailAsio(u"ASIOドライバのサンプル形式には対応していません\n");
    }
    // 2 for 16-bit samples, 4 for 32-bit integer or float.
    asio.sampleBytes = SoundOutputFormat.bitsPerSample / 8;
    // Sized for one half of bufferFrames frames, which AsioBufferSwitch mixes each time.
    if (SetupOwnMixer(OwnMixer.output.isFloat, info.bufferFrames) != 0) {
        return FailAsio(u"自前ミキシング作業用バッファの確保に失敗しました\n");
    }
    for (int channel = 0; channel < 2; ++channel) {
        // Requests output channels 0 and 1; the driver fills in both halves of each.
        asio.buffers[channel] = AsioBufferInfo{0, channel, {nullptr, nullptr}};
    }
    // All four half pointers must exist, since AsioBufferSwitch writes to them without further
    // checks.
    if (asio.driver->CreateBuffers(asio.buffers, 2, info.bufferFrames, &asioCallbacks) != kAsioOk ||
        asio.buffers[0].buffers[0] == nullptr || asio.buffers[0].buffers[1] == nullptr ||
        asio.buffers[1].buffers[0] == nullptr || asio.buffers[1].buffers[1] == nullptr) {
        return FailAsio(u"ASIOドライバのバッファの作成に失敗しました\n");
    }
    // Set before Start so a failing Start still disposes the buffers.
    asio.buffersMade = 1;
    if (asio.driver->Start() != kAsioOk) {
        return FailAsio(u"ASIOドライバの再生開始に失敗しました\n");
    }
    DecreaseLogIndent();
    WriteLogUtf16(u"ASIO の初期化に成功しました\n");
    // Marked open only after the driver started, so EndAsioOutput stops the driver only in that
    // case.
    asio.open = 1;
    SoundOutput.outputObject = 1;
    return 0;
}

// Works after a full or partial start: stops only a started driver, then releases whatever exists;
// always returns 0.
int EndAsioOutput() {
    if (asio.open != 0 && asio.driver != nullptr) {
        asio.driver->Stop();
    }
    ReleaseAsioDriver();
    ReleaseOwnMixer();
    OwnMixer.ownMixerMode = 0;
    asio.open = 0;
    return 0;
}

int IsAsioOutputOpen() {
    return asio.open;
}

// ---- Wave output ----

void SetWaveOutRequest(int rate, int blockFrames) {
    waveOut.requestedRate = rate;
    waveOut.requestedFrames = blockFrames;
}

// Opens the default device with 16-bit stereo at the requested rate, queues two mixed blocks and
// lets the done callback keep them going; returns 0 or -1.
int StartWaveOutOutput() {
    WriteLogUtf16(u"MME waveOut の初期化を行います\n");
    OwnMixer.ownMixerMode = 1;
    const uint32_t rate = waveOut.requestedRate > 0 ? static_cast<uint32_t>(waveOut.requestedRate) : 44100;
    SetStereo16Format(rate, 16, 0);
    // Defaults to a thirtieth of a second: 44100 Hz gives 1470 frames, 48000 Hz gives 1600.
    waveOut.blockFrames = waveOut.requestedFrames > 0 ? waveOut.requestedFrames : static_cast<int>(rate / 30);
    if (SetupOwnMixer(0, waveOut.blockFrames) != 0) {
        return FailWaveOut(nullptr);
    }
    // A previous close left this at 1; it must be clear before the device can send done-messages.
    waveOut.closing = 0;
    if (WaveOutOpen(&waveOut.device, kWaveMapper, &SoundOutputFormat, WaveOutDoneCallback, 0, kCallbackFunction) != 0) {
        waveOut.device = nullptr;
        return FailWaveOut(u"waveOutOpen が失敗しました\n");
    }
    // 4 bytes per 16-bit stereo frame: 1470 frames gives 5880 bytes per block.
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
        // prepared grows only after each success, so a failure unprepares only headers that were
        // prepared.
        if (WaveOutPrepareHeader(waveOut.device, &header, sizeof header) != 0) {
            return FailWaveOut(u"waveOutPrepareHeader が失敗しました\n");
        }
        waveOut.prepared = i + 1;
    }
    // Both blocks are mixed and queued up front, so one is always waiting while the other plays;
    // after this the done callback keeps them going.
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

// Nothing to do when no device is open; otherwise blocks that exist were both prepared by a full
// start.
int EndWaveOutOutput() {
    if (waveOut.device == nullptr) {
        return 0;
    }
    CloseWaveOut(waveOut.blocks != nullptr ? 2 : 0);
    OwnMixer.ownMixerMode = 0;
    return 0;
}

int IsWaveOutOutputOpen() {
    return waveOut.device != nullptr ? 1 : 0;
}

// ---- Mixing engine ----

// The presets of interactive 3D audio level 2, in the order of the preset
// numbers: default, generic, padded cell, room, bathroom, living room, stone
// room, auditorium, concert hall, cave, arena, hangar, carpeted hallway,
// hallway, stone corridor, alley, forest, city, mountains, quarry, plain,
// parking lot, sewer pipe, under water, small, medium and large room,
// medium and large hall, plate.
const I3dl2ReverbPreset ReverbPresets[kReverbPresetCount] = {
    {100, -10000, 0, 0.0f, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},
    {100, -1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f},
    {100, -1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f},
    {100, -1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f},
    {100, -1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f},
    {100, -1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f},
    {100, -1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -600, 0.0f, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -600, 0.0f, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -600, 0.0f, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f},
    {100, -1000, -200, 0.0f, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f},
};

// The older engines' conversion: rear delay 5, no side delay.
void ConvertReverbPreset27(const I3dl2ReverbPreset &preset, NativeReverbParams *native) {
    ConvertReverbPreset(preset, native, false);
}

// Version 8's conversion: rear delay 20, side delay 5.
void ConvertReverbPreset28(const I3dl2ReverbPreset &preset, NativeReverbParams *native) {
    ConvertReverbPreset(preset, native, true);
}

// Returns 0 with an engine, mastering voice and converted presets, or -1 after releasing
// everything; LogXAudio2Device must run afterwards before 3D calculation, as only it fills the 3D
// handle.
int StartXAudio2Output() {
    WriteLogUtf16(u"XAudio2 の初期化を行います\n");
    IncreaseLogIndent();
    // Clears anything left from an earlier start, so the null checks below start from nothing.
    ReleaseXAudio2();
    // The newest library is tried first; when it cannot be loaded, the older engines are created
    // as classes.
    xaudio2.library = LoadAudioEngineLibrary("XAudio2_8.dll");
    if (xaudio2.library != nullptr) {
        WriteLogUtf16(u"XAudio2_8.dll を使用します\n");
        const auto create = FindCall<MixEngineCreateCall>(xaudio2.library, "XAudio2Create");
        const void *meter = FindAudioEngineCall(xaudio2.library, "CreateAudioVolumeMeter");
        xaudio2.createReverb = FindCall<MixEffectCreateCall>(xaudio2.library, "CreateAudioReverb");
        xaudio2.initialize3D = FindCall<Mix3DInitializeCall>(xaudio2.library, "X3DAudioInitialize");
        xaudio2.calculate3D = FindCall<Mix3DCalculateCall>(xaudio2.library, "X3DAudioCalculate");
        // All five calls must be found; the reverb and 3D calls are kept for later use.
        if (create == nullptr || meter == nullptr || xaudio2.createReverb == nullptr ||
            xaudio2.initialize3D == nullptr || xaudio2.calculate3D == nullptr) {
            return FailXAudio2(u"XAudio2_8.dll の関数アドレスの取得に失敗しました\n");
        }
        WriteLogUtf16(u"XAudio2 インターフェースの作成...  ");
        if (create(&xaudio2.engine, 0, kMixDefaultProcessor) < 0 || xaudio2.engine == nullptr) {
            xaudio2.engine = nullptr;
            return FailXAudio2(u"XAudio2 インターフェースの作成に失敗しました\n");
        }
        WriteLogUtf16(u"成功 Ver2.8\n");
        xaudio2.version = 8;
    } else {
        // Tried in this order; the first class that creates an object becomes the engine.
        const struct {
            AudioComClass cls;
            int minor;
        } versions[] = {{AudioComClass::MixingEngine27, 7}, {AudioComClass::MixingEngine26, 6}};
        WriteLogUtf16(u"XAudio2 インターフェースの作成...  ");
        for (const auto &version : versions) {
            void *object = nullptr;
            if (CreateAudioComObject(version.cls, &object) >= 0 && object != nullptr) {
                xaudio2.engine = static_cast<MixEngine *>(object);
                xaudio2.version = version.minor;
                PrintLogUtf16(u"成功 Ver2.%d\n", version.minor);
                break;
            }
        }
        if (xaudio2.engine == nullptr) {
            return FailXAudio2(u"XAudio2 インターフェースの作成に失敗しました\n");
        }
        // The class-created engines need this Initialize; the library's create call already took
        // the same arguments.
        if (xaudio2.engine->Initialize(0, kMixDefaultProcessor) < 0) {
            return FailXAudio2(u"XAudio2 インターフェースの初期化に失敗しました\n");
        }
        xaudio2.library3D = LoadAudioEngineLibrary("X3DAudio1_7.dll");
        if (xaudio2.library3D != nullptr) {
            xaudio2.initialize3D = FindCall<Mix3DInitializeCall>(xaudio2.library3D, "X3DAudioInitialize");
            xaudio2.calculate3D = FindCall<Mix3DCalculateCall>(xaudio2.library3D, "X3DAudioCalculate");
        }
        // Without both 3D calls the engine is not used.
        if (xaudio2.initialize3D == nullptr || xaudio2.calculate3D == nullptr) {
            return FailXAudio2(u"失敗、X3DAudio、XAudio2は使用しません\n");
        }
    }
    // The output rate from the sound system, or 44100 when none is set; XAudio2Create uses the
    // same rule for reverb voices.
    const auto rate = static_cast<uint32_t>(SoundSystem.OutputFrequency > 0 ? SoundSystem.OutputFrequency : 44100);
    // The category argument is passed only to version 8; the older engines get 0.
    if (xaudio2.engine->CreateMasteringVoice(&xaudio2.mastering, 0, rate,
                                             xaudio2.version == 8 ? kMixCategoryGameEffects : 0) < 0 ||
        xaudio2.mastering == nullptr) {
        xaudio2.mastering = nullptr;
        return FailXAudio2(u"XAudio2MasteringVoiceの作成に失敗しました\n");
    }
    // Converted once here for the engine version, so GetReverbPresetParams can copy them out
    // later.
    for (int i = 0; i < kReverbPresetCount; ++i) {
        if (xaudio2.version == 8) {
            ConvertReverbPreset28(ReverbPresets[i], &xaudio2.reverb[i]);
        } else {
            ConvertReverbPreset27(ReverbPresets[i], &xaudio2.reverb[i]);
        }
    }
    xaudio2.open = 1;
    // Started; the engine is no platform-buffer device.
    SoundOutput.outputObject = 1;
    return 0;
}

// Reads the speaker mask (device details for the older engines, the mastering voice for version
// 8), counts its channels and initializes the 3D handle; -1 when not open.
int LogXAudio2Device() {
    if (xaudio2.open == 0) {
        return -1;
    }
    if (xaudio2.version != 8) {
        MixDeviceDetails details{};
        if (xaudio2.engine->GetDeviceDetails(0, &details) >= 0) {
            PrintLogUtf16(u"Device Name : %s", details.displayName);
            PrintLogUtf16(u"チャンネル数:%d", details.channels);
            PrintLogUtf16(u"ビット精度:%dbit", details.bitsPerSample);
            PrintLogUtf16(u"サンプリングレート:%dHz", details.samplesPerSec);
            xaudio2.channelMask = details.channelMask;
        }
    } else {
        uint32_t mask = 0;
        if (xaudio2.mastering->GetChannelMask(&mask) >= 0) {
            xaudio2.channelMask = mask;
        }
    }
    // One channel per set bit: mask 3 gives 2 channels, 0x3F gives 6. When the query fails, the
    // mask keeps its earlier value.
    xaudio2.channelCount = std::popcount(xaudio2.channelMask);
    xaudio2.initialize3D(xaudio2.channelMask, 343.5f, xaudio2.handle3D);
    return 0;
}

int EndXAudio2Output() {
    ReleaseXAudio2();
    return 0;
}

int IsXAudio2OutputOpen() {
    return xaudio2.open;
}

int GetXAudio2Version() {
    return xaudio2.version;
}

// Copies the converted record of one preset; -1 when the engine is not open, the index is outside
// 0..kReverbPresetCount-1 or params is null.
int GetReverbPresetParams(int preset, void *params) {
    if (IsXAudio2OutputOpen() == 0 || preset < 0 || preset >= kReverbPresetCount || params == nullptr) {
        return -1;
    }
    std::memcpy(params, &xaudio2.reverb[preset], sizeof(NativeReverbParams));
    return 0;
}

namespace ReZov {

// Feeds one voice's data to its source voice in pieces of at most a
// sixtieth of a second, and records what the engine has played.
class SOUNDBUFFER_CALLBACK final : public MixVoiceCallback {
public:
    explicit SOUNDBUFFER_CALLBACK(SoundBuffer *buffer) : buffer_(buffer) {}
    virtual ~SOUNDBUFFER_CALLBACK() = default;

    // Called by the engine before each pass: queues enough frames to cover bytesRequired, in
    // pieces of at most samplesPerSec / 60 frames. At 44100 Hz and 4-byte frames, 5000 bytes ask
    // for 1250 frames: a 735-frame piece, then 515.
    void OnVoiceProcessingPassStart(uint32_t bytesRequired) override {
        auto *voice = static_cast<MixVoice *>(buffer_->platformVoice);
        const int64_t align = buffer_->Format.blockAlign != 0 ? buffer_->Format.blockAlign : 1;
        const int64_t frames = buffer_->FrameCount;
        const int64_t piece = std::max<int64_t>(1, buffer_->Format.samplesPerSec / 60);
        if (voice == nullptr || frames <= 0) {
            return;
        }
        // Non-looping data that is fully queued and fully played stops the voice once, through
        // stopPending, and then reports not playing.
        if (buffer_->Loop == 0 && submitted >= frames && buffer_->Position >= frames) {
            // Played out: the voice stops once.
            if (stopPending != 0) {
                stopPending = 0;
                voice->Stop(0);
            }
            playing = 0;
            return;
        }
        int64_t required = bytesRequired;
        while (required > 0 && playing != 0) {
            // Looping data wraps back to frame 0 once everything has been queued; non-looping data
            // stops queuing here.
            if (submitted >= frames) {
                if (buffer_->Loop == 0) {
                    return; // everything is queued
                }
                submitted = 0;
            }
            // Rounds the remaining bytes up to whole frames: 1800 bytes at 4 bytes per frame ask
            // for 450 frames.
            const int64_t count = std::min({frames - submitted, piece, (required + align - 1) / align});
            MixBuffer data{};
            // Only the last piece of non-looping data carries the end-of-stream flag.
            data.flags = buffer_->Loop == 0 && submitted + count == frames ? kMixEndOfStream : 0;
            data.audioBytes = static_cast<uint32_t>(count * align);
            data.audioData = SampleCopy() + submitted * align;
            // The context carries the frame index just past this piece, which OnBufferEnd turns
            // into the play position.
            data.context = reinterpret_cast<void *>(static_cast<uintptr_t>(submitted + count));
            // A refused piece ends this pass; it is offered again on a later pass because
            // submitted did not advance.
            if (voice->SubmitSourceBuffer(&data) < 0) {
                return;
            }
            submitted += count;
            required -= count * align;
        }
    }
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void *) override {}
    // Sets the position to the end of the finished piece; non-looping data that has reached its
    // frame count stops counting as playing.
    void OnBufferEnd(void *context) override {
        buffer_->Position = static_cast<int64_t>(reinterpret_cast<uintptr_t>(context));
        if (buffer_->Loop == 0 && buffer_->Position >= buffer_->FrameCount) {
            playing = 0;
        }
    }
    void OnLoopEnd(void *) override {}
    void OnVoiceError(void *, int32_t) override {}

    // The bytes the voice plays: the conversion area, kept equal to the
    // data by every unlock.
    uint8_t *SampleCopy() const { return buffer_->WaveData->conversionArea; }

    // Frames queued so far, counted from the start of the data; reset by play from the end and by
    // a position change.
    int64_t submitted = 0;
    // What XAudio2Status reports; set by play and cleared by stop or by reaching the end.
    int playing = 0;
    int stopPending = 0; // a play that has not yet ended in a stop

private:
    SoundBuffer *buffer_;
};

} // namespace ReZov

namespace {

using ReZov::SOUNDBUFFER_CALLBACK;

// The buffer's source voice, or null when none was made.
MixVoice *SourceOf(SoundBuffer *buffer) {
    return static_cast<MixVoice *>(buffer->platformVoice);
}

SOUNDBUFFER_CALLBACK *CallbackOf(SoundBuffer *buffer) {
    return static_cast<SOUNDBUFFER_CALLBACK *>(buffer->voiceCallback);
}

// Converts a level to a gain as 10^(level / 2000): -2000 gives 0.1, -600 about 0.5; positive
// levels give 1, and -10000 or below gives silence.
float LevelToGain(int level) {
    if (level <= -10000) {
        return 0.0f;
    }
    return std::pow(10.0f, static_cast<float>(std::min(level, 0)) / 2000.0f);
}

// The voice's channel volumes with the pan turning one side down.
void ApplyXAudio2Volumes(MixVoice *voice, const SoundBuffer &from, int channels) {
    float volumes[8];
    const int count = std::clamp(channels, 1, 8);
    for (int c = 0; c < count; ++c) {
        volumes[c] = LevelToGain(from.ChannelVolume[c]);
    }
    if (count == 2) {
        if (from.PanSetting > 0) {
            volumes[0] *= LevelToGain(-from.PanSetting);
        } else if (from.PanSetting < 0) {
            volumes[1] *= LevelToGain(from.PanSetting);
        }
    }
    voice->SetChannelVolumes(static_cast<uint32_t>(count), volumes);
}

// The playback rate relative to the data's rate: 22050 on 44100 Hz data gives 0.5; 0 or a missing
// rate gives 1.
float FrequencyRatio(const SoundBuffer &buffer, int frequency) {
    if (frequency <= 0 || buffer.Format.samplesPerSec == 0) {
        return 1.0f;
    }
    return static_cast<float>(frequency) / static_cast<float>(buffer.Format.samplesPerSec);
}

// Destroys the source voice before the submix it sends to, and deletes the callback only after the
// voice that calls it is gone.
int XAudio2Release(SoundBuffer *buffer) {
    if (SourceOf(buffer) != nullptr) {
        SourceOf(buffer)->DestroyVoice();
        buffer->platformVoice = nullptr;
    }
    if (buffer->submixVoice != nullptr) {
        static_cast<MixVoice *>(buffer->submixVoice)->DestroyVoice();
        buffer->submixVoice = nullptr;
    }
    delete CallbackOf(buffer);
    buffer->voiceCallback = nullptr;
    return 0;
}

// Makes a voice for new data of the given size and format, or for a duplicate that shares its
// source's data; 3D buffers also get a one-channel reverb submix. Returns 0, or -1 with everything
// made released.
int XAudio2Create(SoundBuffer *buffer, int64_t size, const WAVEFORMATEX *format, SoundBuffer *source, int is3D) {
    buffer->platformVoice = buffer->submixVoice = buffer->voiceCallback = nullptr;
    if (xaudio2.engine == nullptr) {
        return -1;
    }
    DsWaveFormat wave{};
    if (source != nullptr) {
        if (source->WaveData == nullptr) {
            return -1;
        }
        std::memcpy(&wave, &source->Format, sizeof wave);
        // A duplicate shares the source's wave data by reference and copies its format.
        buffer->WaveData = AddRefSoundWaveData(source->WaveData);
    } else if (format != nullptr && size > 0) {
        std::memcpy(&wave, format, sizeof wave);
        buffer->WaveData = CreateSoundWaveData(size, 1);
        if (buffer->WaveData == nullptr) {
            return -1;
        }
        // Both the data and the copy the voice plays start silent.
        std::memset(buffer->WaveData->data, 0, static_cast<size_t>(size));
        std::memset(buffer->WaveData->conversionArea, 0, static_cast<size_t>(size));
    } else {
        return -1;
    }
    // Attached before the voices exist so that XAudio2Release can delete it on any later failure.
    auto *callback = new SOUNDBUFFER_CALLBACK(buffer);
    buffer->voiceCallback = callback;
    MixVoice *submix = nullptr;
    if (is3D != 0) {
        void *reverb = CreateXAudio2Reverb();
        // The submix runs at the output rate, the same rule as the mastering voice.
        const auto rate = static_cast<uint32_t>(SoundSystem.OutputFrequency > 0 ? SoundSystem.OutputFrequency : 44100);
        if (reverb == nullptr || xaudio2.engine->CreateSubmixVoice(&submix, 1, rate, reverb) < 0 || submix == nullptr) {
            XAudio2Release(buffer);
            return -1;
        }
        buffer->submixVoice = submix;
    }
    MixVoice *voice = nullptr;
    if (xaudio2.engine->CreateSourceVoice(&voice, &wave, 200000.0f / std::max<uint32_t>(wave.samplesPerSec, 1),
                                          callback, submix) < 0 ||
        voice == nullptr) {
        XAudio2Release(buffer);
        return -1;
    }
    buffer->platformVoice = voice;
    // A duplicate starts with its source's volumes, pan and frequency.
    if (source != nullptr) {
        // A duplicate sounds as its source does.
        ApplyXAudio2Volumes(voice, *source, wave.channels);
        voice->SetFrequencyRatio(FrequencyRatio(*source, source->UserFrequency));
    }
    return 0;
}

// Plays from the recorded position, or from frame 0 when the data has played out; the second
// argument is not used.
int XAudio2Play(SoundBuffer *buffer, int) {
    MixVoice *voice = SourceOf(buffer);
    if (voice == nullptr) {
        return -1;
    }
    buffer->tailState = 0;
    buffer->tailTime = 0;
    SOUNDBUFFER_CALLBACK *callback = CallbackOf(buffer);
    // Restarting at the end discards what is still queued and starts queuing from frame 0 again.
    if (buffer->Position >= buffer->FrameCount) {
        buffer->Position = 0;
        voice->FlushSourceBuffers();
        callback->submitted = 0;
    }
    callback->playing = 1;
    // Makes the voice callback stop the voice once the data has played out.
    callback->stopPending = 1;
    if (buffer->submixVoice != nullptr) {
        // The reverb submix starts before the source so that it receives the first samples.
        static_cast<MixVoice *>(buffer->submixVoice)->Start(0);
    }
    return voice->Start(0) >= 0 ? 0 : -1;
}

// Stops the source voice; a non-zero stopSubmix silences the reverb too, otherwise the reverb
// keeps sounding until CheckXAudio2SoundBufferTail stops it.
int XAudio2Stop(SoundBuffer *buffer, int stopSubmix) {
    MixVoice *voice = SourceOf(buffer);
    if (voice == nullptr) {
        return -1;
    }
    voice->Stop(0);
    CallbackOf(buffer)->playing = 0;
    CallbackOf(buffer)->stopPending = 0;
    if (buffer->submixVoice != nullptr) {
        if (stopSubmix != 0) {
            static_cast<MixVoice *>(buffer->submixVoice)->Stop(0);
        } else {
            // The reverb rings on; the tail check stops it later.
            buffer->tailState = 1;
            buffer->tailTime = GetMillisecondCount();
        }
    }
    return 0;
}

// 1 while the callback counts the buffer as playing, 0 when not, -1 without a voice.
int XAudio2Status(SoundBuffer *buffer) {
    if (SourceOf(buffer) == nullptr) {
        return -1;
    }
    return CallbackOf(buffer)->playing != 0 ? 1 : 0;
}

// The engine has no lock: the buffer layer locks its own copy of the data.
int XAudio2Lock(SoundBuffer *, int64_t, int64_t, void **, int64_t *, void **, int64_t *) {
    return 2;
}

// Copies each written part from the data into the same offset of the copy the voice plays. A part
// at data+1000 of 400 bytes lands at conversionArea+1000; a part at offset 3800 of 400 bytes in
// 4000 bytes returns -1.
int XAudio2Unlock(SoundBuffer *buffer, void *part1, int64_t size1, void *part2, int64_t size2) {
    if (SourceOf(buffer) == nullptr || buffer->WaveData == nullptr) {
        return -1;
    }
    uint8_t *data = buffer->WaveData->data;
    const int64_t total = buffer->WaveData->size;
    const struct {
        void *part;
        int64_t size;
    } parts[2] = {{part1, size1}, {part2, size2}};
    for (const auto &piece : parts) {
        if (piece.part == nullptr || piece.size <= 0) {
            continue;
        }
        const int64_t offset = static_cast<uint8_t *>(piece.part) - data;
        // Parts are checked one at a time, so the first may already be copied when the second is
        // refused.
        if (offset < 0 || offset > total || piece.size > total - offset) {
            return -1;
        }
        std::memcpy(buffer->WaveData->conversionArea + offset, piece.part, static_cast<size_t>(piece.size));
    }
    return 0;
}

// Sets the voice's rate ratio from the requested frequency; 0 or less plays at the data's own
// rate.
int XAudio2SetFrequency(SoundBuffer *buffer, int frequency) {
    MixVoice *voice = SourceOf(buffer);
    if (voice == nullptr) {
        return -1;
    }
    voice->SetFrequencyRatio(FrequencyRatio(*buffer, frequency));
    return 0;
}

int XAudio2GetFrequency(SoundBuffer *, int *) {
    return 2;
}

// Applies the buffer's own levels and pan to its voice.
int XAudio2ApplyVolume(SoundBuffer *buffer) {
    MixVoice *voice = SourceOf(buffer);
    if (voice == nullptr) {
        return -1;
    }
    ApplyXAudio2Volumes(voice, *buffer, buffer->Format.channels);
    return 0;
}

// The position is the one the voice's callback records as played.
int XAudio2GetPosition(SoundBuffer *, int64_t *, int64_t *) {
    return 2;
}

// Takes a byte position and moves playback to its frame: 1000 bytes at 4 bytes per frame gives
// frame 250, and a remainder is dropped. Queued pieces are discarded and queuing resumes there.
int XAudio2SetPosition(SoundBuffer *buffer, int64_t position) {
    MixVoice *voice = SourceOf(buffer);
    if (voice == nullptr || position < 0) {
        return -1;
    }
    const int64_t align = buffer->Format.blockAlign != 0 ? buffer->Format.blockAlign : 1;
    voice->FlushSourceBuffers();
    buffer->Position = position / align;
    CallbackOf(buffer)->submitted = buffer->Position;
    return 0;
}

} // namespace

// The order must match the fields of PlatformSoundBufferCalls.
const PlatformSoundBufferCalls XAudio2BufferCalls{XAudio2Create,      XAudio2Release,      XAudio2Play,
                                                  XAudio2Stop,        XAudio2Status,       XAudio2Lock,
                                                  XAudio2Unlock,      XAudio2SetFrequency, XAudio2GetFrequency,
                                                  XAudio2ApplyVolume, XAudio2GetPosition,  XAudio2SetPosition};

// Returns 0 while a stopped 3D voice's reverb may still sound (under 3000 ms since the stop),
// otherwise stops the submix and returns -1. Stopped at 10000 ms: 12000 gives 0, 13000 stops it; a
// clock reading below tailTime stops it as well.
int CheckXAudio2SoundBufferTail(SoundBuffer *buffer) {
    if (buffer->tailState == 0 || buffer->submixVoice == nullptr) {
        return -1;
    }
    const int now = GetMillisecondCount();
    if (now >= buffer->tailTime && now - buffer->tailTime < kReverbTailMs) {
        return 0;
    }
    static_cast<MixVoice *>(buffer->submixVoice)->Stop(0);
    buffer->tailState = 0;
    buffer->tailTime = 0;
    return -1;
}

// Computes the 3D mix for the buffer from the shared listener and the buffer's emitter, then
// applies it: the speaker matrix to the mastering voice, the reverb level to the submix, and a
// low-pass filter to the source.
int CalcXAudio2SoundBuffer3D(SoundBuffer *buffer) {
    MixVoice *voice = SourceOf(buffer);
    if (voice == nullptr || xaudio2.calculate3D == nullptr || xaudio2.mastering == nullptr) {
        return -1;
    }
    Mix3DSettings settings{};
    settings.sourceChannels = std::clamp<uint32_t>(buffer->Format.channels, 1, 8);
    settings.destinationChannels = static_cast<uint32_t>(std::clamp(xaudio2.channelCount, 1, 8));
    uint32_t flags = kCalc3DMatrix | kCalc3DDelay | kCalc3DLowPassDirect | kCalc3DLowPassReverb | kCalc3DReverb;
    if ((xaudio2.channelMask & kSpeakerLowFrequency) != 0) {
        // Sent to the low-frequency channel only when the speaker mask has one.
        flags |= kCalc3DRedirectToLfe;
    }
    xaudio2.calculate3D(xaudio2.handle3D, &SoundOutput.listener, &buffer->emitter3D, flags, &settings);
    voice->SetOutputMatrix(xaudio2.mastering, settings.sourceChannels, settings.destinationChannels, settings.matrix);
    if (buffer->submixVoice != nullptr) {
        float reverb[8];
        // The submix has one channel, so each source channel sends the same reverb level.
        std::fill(reverb, reverb + 8, settings.reverbLevel);
        voice->SetOutputMatrix(static_cast<MixVoice *>(buffer->submixVoice), settings.sourceChannels, 1, reverb);
    }
    // The filter coefficient is 2 sin(pi / 6 * lowPassDirect): 1.0 gives 1.0, 0.5 gives about
    // 0.52.
    const MixFilter filter{0, 2.0f * std::sin(3.1415927f / 6.0f * settings.lowPassDirect), 1.0f};
    voice->SetFilterParameters(&filter);
    return 0;
}

// ---- Music performance ----

int StartDirectMusicOutput() {
    WriteLogUtf16(u"DirectSound8 の初期化を行います\n");
    SoundOutput.useXAudio2 = 0;
    ReleaseDirectMusic();
    void *object = nullptr;
    if (CreateAudioComObject(AudioComClass::MusicLoader8, &object) < 0 || object == nullptr) {
        WriteLogUtf16(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
        WriteLogUtf16(u"前バージョンでの初期化処理に移ります\n");
        SoundOutput.midiMode = 0;
        return 1;
    }
    directMusic.loader = static_cast<MusicLoader *>(object);
    object = nullptr;
    if (CreateAudioComObject(AudioComClass::MusicPerformance8, &object) < 0 || object == nullptr) {
        ReleaseDirectMusic();
        WriteLogUtf16(u"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
        SoundOutput.midiMode = 0;
        return 1;
    }
    directMusic.performance = static_cast<MusicPerformance *>(object);
    object = nullptr;
    if (CreateAudioComObject(AudioComClass::Music, &object) < 0 || object == nullptr) {
        ReleaseDirectMusic();
        WriteLogUtf16(u"DirectMusic オブジェクトの取得に失敗しました\n");
        return -1;
    }
    directMusic.music = static_cast<MusicObject *>(object);
    if (directMusic.music->QueryVersion8(&directMusic.music8) < 0 || directMusic.music8 == nullptr) {
        directMusic.music8 = nullptr;
        ReleaseDirectMusic();
        WriteLogUtf16(u"DirectMusic8 オブジェクトの取得に失敗しました\n");
        return -1;
    }
    IncreaseLogIndent();
    MusicPortCaps caps{};
    // Lists every port for the log; the description is cut at 127 characters to keep it
    // terminated.
    for (uint32_t i = 0; directMusic.music8->EnumPort(i, &caps) == kAudioOk; ++i) {
        caps.description[127] = u'\0';
        PrintLogUtf16(u"%s  Device%d:%s ", caps.portClass == kMusicPortOutput ? u"Output port" : u"Input port",
                      static_cast<int>(i), caps.description);
    }
    DecreaseLogIndent();
    // midiMode 1 picks the shared stereo path with reverb; any other mode picks the dynamic stereo
    // path.
    const uint32_t path = SoundOutput.midiMode == 1 ? kMusicPathSharedStereoPlusReverb : kMusicPathDynamicStereo;
    DirectSoundDevice *device = nullptr;
    if (directMusic.performance->InitAudio(&directMusic.music8, &device, MainWindow.run.window, path, 64,
                                           kMusicAudioAllFeatures, 44100) < 0 ||
        device == nullptr) {
        ReleaseDirectMusic();
        WriteLogUtf16(u"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
        return -1;
    }
    directMusic.device = device;
    // The device pointer itself marks the output; EndDirectMusicOutput clears it only while it
    // still holds this device.
    SoundOutput.outputObject = reinterpret_cast<uintptr_t>(device);
    return 0;
}

// Stops and releases the silent buffer, stops and closes the performance before it is released,
// then releases the device and the rest; always returns 0.
int EndDirectMusicOutput() {
    if (SoundOutput.silentBuffer != nullptr) {
        SoundOutput.silentBuffer->Stop();
        SoundOutput.silentBuffer->Release();
        SoundOutput.silentBuffer = nullptr;
    }
    if (directMusic.performance != nullptr) {
        directMusic.performance->StopAll();
        directMusic.performance->CloseDown();
    }
    if (directMusic.device != nullptr) {
        directMusic.device->Release();
        if (SoundOutput.outputObject == reinterpret_cast<uintptr_t>(directMusic.device)) {
            SoundOutput.outputObject = 0;
        }
        directMusic.device = nullptr;
    }
    ReleaseDirectMusic();
    return 0;
}

// Unloads the segment from a performance that exists, releases it and forgets it; 0 also when
// nothing is loaded.
int ReleaseDirectMusicSegment(MusicHandle *music) {
    auto *segment = static_cast<MusicSegment *>(music->Segment);
    if (segment == nullptr) {
        return 0;
    }
    if (directMusic.performance != nullptr) {
        directMusic.performance->UnloadSegment(segment);
    }
    segment->Release();
    music->Segment = nullptr;
    return 0;
}

// -1 without a performance or a segment.
int StopDirectMusicSegment(MusicHandle *music) {
    if (directMusic.performance == nullptr || music->Segment == nullptr) {
        return -1;
    }
    directMusic.performance->StopSegment(static_cast<MusicSegment *>(music->Segment));
    return 0;
}

// Updates the handle's Playing flag only after the segment has once been seen playing, so a
// segment that has not started yet is not reported as finished; 0 otherwise, -1 without a
// performance.
int UpdateDirectMusicState(MusicHandle *music) {
    if (directMusic.performance == nullptr) {
        return -1;
    }
    if (music->Segment == nullptr) {
        return 0; // nothing loaded to watch
    }
    const int playing =
        directMusic.performance->IsPlaying(static_cast<MusicSegment *>(music->Segment)) == kAudioOk ? 1 : 0;
    if (music->SeenPlaying == 0) {
        // Until the segment has been seen playing, it may not have started yet.
        if (playing != 0) {
            music->SeenPlaying = 1;
        }
        return 0;
    }
    music->Playing = playing;
    return 0;
}

// Resets the shared listener: facing +z with +y up, an inner cone of 150 degrees and an outer one
// of 330 degrees, with the volume, low-pass and reverb levels for inside and outside the cones.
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
