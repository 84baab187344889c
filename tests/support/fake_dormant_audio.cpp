/*
 * Replaces the platform calls behind the dormant audio outputs with in-memory versions: a registry
 * and file set, ASIO driver creation, library loading and symbol lookup for the mixing engine and
 * 3D calculation, COM creation of engine and music objects, and wave output. Every free function
 * here works on the one FakeDormantAudio held in `current`, so Install must run before anything
 * calls through fakePlatform. Most calls go through Answer, which records the call text and fails
 * it when its name is in `refuse`. The objects handed out are members of the installed fake, so a
 * test reads their fields afterwards to see what the code under test did.
 */
#include "support/fake_dormant_audio.h"

#include <algorithm>
#include <cstring>

#include "rezov/sound/sound_buffer.h"

namespace {

// The installed fake, or null. The functions below dereference it unchecked, so they may only be
// called between Install and Uninstall.
FakeDormantAudio *current = nullptr;

// Folds only ASCII capitals and leaves other units as they are; registry paths and value names are
// compared through it, so lookups ignore ASCII case.
std::u16string Lower(std::u16string text) {
    for (char16_t &c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return text;
}

// Units above 0x7F become '?', so recorded call text stays single-byte; u"HKLM\\é" is recorded as
// "HKLM\\?".
std::string Narrow(const std::u16string &text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

// Truncates to units - 1 and always writes a terminator: "Test Synth" with units 5 gives "Test"
// followed by a zero.
void CopyOut(const std::u16string &text, char16_t *out, uint32_t units) {
    const size_t count = std::min<size_t>(text.size(), units - 1);
    std::copy_n(text.begin(), count, out);
    out[count] = u'\0';
}

// Linear, case-insensitive search that returns the first match; the pointer refers into `registry`
// and stops being valid once that vector grows.
FakeDormantAudio::RegistryKey *FindKey(const std::u16string &path) {
    for (auto &key : current->registry) {
        if (Lower(key.path) == Lower(path)) {
            return &key;
        }
    }
    return nullptr;
}

// The path of a root or of an open key; empty when unknown.
std::u16string KeyPath(uintptr_t key) {
    if (key == kRegistryLocalMachine) {
        return u"HKLM";
    }
    if (key == kRegistryClassesRoot) {
        return u"HKCR";
    }
    // Handles are positions in openKeys plus one, so handle 1 is openKeys[0]; a closed handle
    // yields an empty path and is treated like an unknown one.
    if (key >= 1 && key <= current->openKeys.size()) {
        return current->openKeys[key - 1];
    }
    return u"";
}

// Records the full path even when opening fails. A success appends the registry's own spelling of
// the path and returns its position + 1, so handles are never reused. Example: root HKLM and
// "SOFTWARE\\ASIO" match "HKLM\\software\\asio", and the first open gets handle 1.
int32_t OpenKey(uintptr_t root, const char16_t *path, uintptr_t *key) {
    *key = 0;
    const std::u16string base = KeyPath(root);
    const std::u16string full = base + u"\\" + path;
    current->calls.push_back("Registry.Open(" + Narrow(full) + ")");
    // An unknown or closed root gives an empty base, which fails here whatever the path.
    if (base.empty() || FindKey(full) == nullptr) {
        return 2;
    }
    current->openKeys.push_back(FindKey(full)->path);
    *key = current->openKeys.size();
    return 0;
}

// Counts only direct children: entries that start with the parent path plus a backslash and have
// no further backslash, taken in registry order. Under "HKLM\\software\\asio", "...\\asio\\A"
// counts and "...\\asio\\A\\x" does not. The name keeps its stored case, and the call is not
// recorded.
int32_t EnumKey(uintptr_t key, uint32_t index, char16_t *name, uint32_t units) {
    const std::u16string prefix = Lower(KeyPath(key)) + u"\\";
    uint32_t seen = 0;
    for (const auto &entry : current->registry) {
        const std::u16string lower = Lower(entry.path);
        if (lower.size() > prefix.size() && lower.compare(0, prefix.size(), prefix) == 0 &&
            lower.find(u'\\', prefix.size()) == std::u16string::npos) {
            if (seen++ == index) {
                CopyOut(entry.path.substr(prefix.size()), name, units);
                return 0;
            }
        }
    }
    return 259; // no more items
}

// Only the value name is recorded. Returns 6 when the handle does not lead to a registry key and 2
// when the key has no value of that name, compared without ASCII case.
int32_t QueryValue(uintptr_t key, const char16_t *name, char16_t *value, uint32_t units) {
    current->calls.push_back("Registry.Query(" + Narrow(name) + ")");
    FakeDormantAudio::RegistryKey *entry = FindKey(KeyPath(key));
    if (entry == nullptr) {
        return 6;
    }
    for (const auto &[valueName, text] : entry->values) {
        if (Lower(valueName) == Lower(name)) {
            CopyOut(text, value, units);
            return 0;
        }
    }
    return 2;
}

// Clearing the slot makes a second close of the same handle return 6. Closing is not recorded.
int32_t CloseKey(uintptr_t key) {
    if (key >= 1 && key <= current->openKeys.size() && !current->openKeys[key - 1].empty()) {
        current->openKeys[key - 1].clear();
        return 0;
    }
    return 6;
}

int32_t FileExists(const char16_t *path) {
    // Unlike registry lookups, file paths match exactly, case included.
    return current->files.count(path) != 0 ? 1 : 0;
}

// Packs hex digits two per byte in text order, the first digit of each pair in the high nibble.
// Braces and hyphens are skipped wherever they stand, any other character fails, and exactly 32
// digits are needed; classId is left untouched on failure.
int32_t ClassIdFromString(const char16_t *text, uint8_t classId[16]) {
    int digits = 0;
    uint8_t bytes[16]{};
    for (const char16_t *c = text; *c != u'\0'; ++c) {
        int value = -1;
        if (*c >= u'0' && *c <= u'9') {
            value = *c - u'0';
        } else if (*c >= u'a' && *c <= u'f') {
            value = *c - u'a' + 10;
        } else if (*c >= u'A' && *c <= u'F') {
            value = *c - u'A' + 10;
        } else if (*c != u'{' && *c != u'}' && *c != u'-') {
            return -1;
        }
        if (value >= 0) {
            if (digits >= 32) {
                return -1;
            }
            // Shifting the byte before ORing the digit in puts the pair together: for "1f" the
            // byte is 0x01 after '1' and 0x1f after 'f'.
            bytes[digits / 2] = static_cast<uint8_t>(bytes[digits / 2] << 4 | value);
            ++digits;
        }
    }
    if (digits != 32) {
        return -1;
    }
    std::memcpy(classId, bytes, 16);
    return 0;
}

// Refusing "AsioApis" returns -1 and leaves *apis unchanged.
int LoadAsioApis(AsioPlatformApis *apis) {
    if (current->Answer("AsioApis") < 0) {
        return -1;
    }
    *apis = AsioPlatformApis{OpenKey, EnumKey, QueryValue, CloseKey, FileExists, ClassIdFromString};
    return 0;
}

// Keeps the class id for tests to compare. The one asioDriver member is handed out each time, and
// `released` is reset so a later Release can be seen again.
int32_t CreateAsioDriverObject(const uint8_t classId[16], AsioDriver **driver) {
    if (current->Answer("Asio.Create") < 0) {
        return kAudioClassNotRegistered;
    }
    std::memcpy(current->createdClassId, classId, 16);
    current->asioDriver.made = true;
    current->asioDriver.released = false;
    *driver = &current->asioDriver;
    return kAudioOk;
}

// The libraries stand for the platform they came from.
char library28;
// FindCall and FreeLibrary tell the two libraries apart only by these addresses.
char library3D;

// Refusal is by "Library." plus the name; an unrecognised name is recorded but still returns null.
void *LoadLibrary(const char *name) {
    const std::string call = std::string("Library.") + name;
    if (current->Answer(call) < 0) {
        return nullptr;
    }
    if (std::strcmp(name, "XAudio2_8.dll") == 0) {
        return &library28;
    }
    if (std::strcmp(name, "X3DAudio1_7.dll") == 0) {
        return &library3D;
    }
    return nullptr;
}

// The record carries the processor, e.g. "XAudio2Create(0)", but refusal goes by "XAudio2Create"
// alone. The output is nulled first so a failure leaves null.
int32_t EngineCreate(MixEngine **engine, uint32_t, uint32_t processor) {
    *engine = nullptr;
    if (current->Answer("XAudio2Create(" + std::to_string(processor) + ")") < 0) {
        return kAudioFail;
    }
    current->engine.made = true;
    current->engine.released = false;
    *engine = &current->engine;
    return kAudioOk;
}

// Each success bumps reverbsMade and hands out that counter's address. Reverb, volume meter and
// COM reverb creation all come here, so the counter counts all three and all are refused by
// "CreateAudioReverb".
int32_t EffectCreate(void **effect) {
    *effect = nullptr;
    if (current->Answer("CreateAudioReverb") < 0) {
        return kAudioFail;
    }
    ++current->reverbsMade;
    *effect = &current->reverbsMade;
    return kAudioOk;
}

// Fills the handle with a marker byte that Calculate3D checks to record whether the handle came
// through here.
int32_t Initialize3D(uint32_t mask, float speed, uint8_t handle[20]) {
    current->calls.push_back("X3DAudioInitialize");
    current->channelMask3D = mask;
    current->speedOfSound = speed;
    std::memset(handle, 0x3D, 20);
    return kAudioOk;
}

// A stand-in calculation: the matrix says which way the emitter lies, the
// other values are fixed so that a test can see them arrive.
void Calculate3D(const uint8_t handle[20], const void *, const void *emitterRecord, uint32_t flags,
                 Mix3DSettings *settings) {
    // The emitter record must be a SoundEmitter3D, and the settings' matrix must hold
    // sourceChannels * destinationChannels floats.
    const auto *emitter = static_cast<const SoundEmitter3D *>(emitterRecord);
    current->calls.push_back(handle[0] == 0x3D ? "X3DAudioCalculate" : "X3DAudioCalculate(no handle)");
    current->calculateFlags = flags;
    const float x = emitter->position[0];
    for (uint32_t i = 0; i < settings->sourceChannels * settings->destinationChannels; ++i) {
        // The first destination entry of each source row gets 1.0 when the emitter's x is negative
        // and 0.25 otherwise; every other entry gets the opposite. With 1 source and 2
        // destinations, x = -3 gives {1.0, 0.25} and x = 0 gives {0.25, 1.0}.
        settings->matrix[i] = i % settings->destinationChannels == 0 ? (x < 0 ? 1.0f : 0.25f) : (x < 0 ? 0.25f : 1.0f);
    }
    settings->lowPassDirect = 0.5f;
    settings->lowPassReverb = 0.75f;
    settings->reverbLevel = 0.125f;
}

// Refusal is by "Find." plus the name. Engine entry points come back only for the XAudio2_8
// handle; the two 3D entry points come back for any handle.
void *FindCall(void *library, const char *name) {
    const std::string call = std::string("Find.") + name;
    if (current->Answer(call) < 0) {
        return nullptr;
    }
    const bool engineLibrary = library == &library28;
    if (engineLibrary && std::strcmp(name, "XAudio2Create") == 0) {
        return reinterpret_cast<void *>(EngineCreate);
    }
    if (engineLibrary && std::strcmp(name, "CreateAudioReverb") == 0) {
        return reinterpret_cast<void *>(EffectCreate);
    }
    if (engineLibrary && std::strcmp(name, "CreateAudioVolumeMeter") == 0) {
        return reinterpret_cast<void *>(EffectCreate);
    }
    if (std::strcmp(name, "X3DAudioInitialize") == 0) {
        return reinterpret_cast<void *>(Initialize3D);
    }
    if (std::strcmp(name, "X3DAudioCalculate") == 0) {
        return reinterpret_cast<void *>(Calculate3D);
    }
    return nullptr;
}

void FreeLibrary(void *library) {
    // Any handle other than the XAudio2_8 one is recorded as the 3D library.
    current->calls.push_back(library == &library28 ? "FreeLibrary(XAudio2_8.dll)" : "FreeLibrary(X3DAudio1_7.dll)");
}

// Both engine versions share the one engine member but are refused under separate names. The
// reverb class goes through EffectCreate, so "CreateAudioReverb" refuses it. Each object is cast
// to its interface before becoming void*, so the caller gets the interface's address.
int32_t CreateComObject(AudioComClass cls, void **object) {
    *object = nullptr;
    switch (cls) {
    case AudioComClass::MixingEngine27:
    case AudioComClass::MixingEngine26:
        if (current->Answer(cls == AudioComClass::MixingEngine27 ? "Com.MixingEngine27" : "Com.MixingEngine26") < 0) {
            return kAudioClassNotRegistered;
        }
        current->engine.made = true;
        current->engine.released = false;
        *object = static_cast<MixEngine *>(&current->engine);
        return kAudioOk;
    case AudioComClass::MixingEngineReverb27:
        return EffectCreate(object);
    case AudioComClass::MusicLoader8:
        if (current->Answer("Com.MusicLoader8") < 0) {
            return kAudioClassNotRegistered;
        }
        *object = static_cast<MusicLoader *>(&current->loader);
        return kAudioOk;
    case AudioComClass::MusicPerformance8:
        if (current->Answer("Com.MusicPerformance8") < 0) {
            return kAudioClassNotRegistered;
        }
        *object = static_cast<MusicPerformance *>(&current->performance);
        return kAudioOk;
    case AudioComClass::Music:
        if (current->Answer("Com.Music") < 0) {
            return kAudioClassNotRegistered;
        }
        *object = static_cast<MusicObject *>(&current->music);
        return kAudioOk;
    }
    // Reached only for a class value the switch does not list.
    return kAudioClassNotRegistered;
}

// The device handle is the address of waveOut. Prepare, unprepare and write reject any other
// handle, and FinishWaveBlock hands the same address to the callback.
WaveOutDevice *WaveDevice() {
    return reinterpret_cast<WaveOutDevice *>(&current->waveOut);
}

// Copies exactly 40 bytes from `format`, so the caller's format must span that many. Opening again
// leaves the prepared and queued lists and the closed flag as they were.
uint32_t WaveOpen(WaveOutDevice **device, uint32_t deviceId, const void *format, WaveOutCallback callback, uintptr_t,
                  uint32_t flags) {
    *device = nullptr;
    if (current->Answer("WaveOut.Open") < 0) {
        return kMmSysErrNoDriver;
    }
    FakeWaveOut &wave = current->waveOut;
    wave.open = true;
    wave.deviceId = deviceId;
    wave.flags = flags;
    std::memcpy(wave.format.bytes, format, sizeof wave.format.bytes);
    wave.callback = callback;
    *device = WaveDevice();
    return 0;
}

// The size must equal sizeof(WaveOutHeader). A header prepared twice is listed twice.
uint32_t WavePrepare(WaveOutDevice *device, WaveOutHeader *header, uint32_t size) {
    if (current->Answer("WaveOut.Prepare") < 0 || device != WaveDevice() || size != sizeof(WaveOutHeader)) {
        return kMmSysErrInvalidHandle;
    }
    current->waveOut.prepared.push_back(header);
    return 0;
}

// Always recorded and never refused; removes one listing of the header.
uint32_t WaveUnprepare(WaveOutDevice *device, WaveOutHeader *header, uint32_t) {
    current->calls.push_back("WaveOut.Unprepare");
    auto &prepared = current->waveOut.prepared;
    const auto found = std::find(prepared.begin(), prepared.end(), header);
    if (device != WaveDevice() || found == prepared.end()) {
        return kMmSysErrInvalidHandle;
    }
    prepared.erase(found);
    return 0;
}

// The header must be prepared first. Blocks queue in write order, and `writes` counts only
// accepted writes.
uint32_t WaveWrite(WaveOutDevice *device, WaveOutHeader *header, uint32_t) {
    FakeWaveOut &wave = current->waveOut;
    if (current->Answer("WaveOut.Write") < 0 || device != WaveDevice() ||
        std::find(wave.prepared.begin(), wave.prepared.end(), header) == wave.prepared.end()) {
        return kMmSysErrInvalidHandle;
    }
    wave.queued.push_back(header);
    ++wave.writes;
    return 0;
}

uint32_t WaveReset(WaveOutDevice *) {
    current->calls.push_back("WaveOut.Reset");
    current->waveOut.reset = true;
    // Every queued block comes back as done.
    while (current->FinishWaveBlock()) {
    }
    return 0;
}

// Recorded even when it fails. It fails with 33 while any header is still prepared, so every
// header must be unprepared before closing.
uint32_t WaveClose(WaveOutDevice *) {
    current->calls.push_back("WaveOut.Close");
    FakeWaveOut &wave = current->waveOut;
    if (!wave.prepared.empty()) {
        return 33; // blocks still prepared
    }
    wave.closed = true;
    wave.open = false;
    return 0;
}

// Aggregate initialisation is positional, so this order must match the member order of
// DormantAudioPlatform.
const DormantAudioPlatform fakePlatform{
    LoadAsioApis, CreateAsioDriverObject, LoadLibrary, FindCall,  FreeLibrary, CreateComObject, WaveOpen,
    WavePrepare,  WaveUnprepare,          WaveWrite,   WaveReset, WaveClose};

} // namespace

// ---- Driver ----

int32_t FakeAsioDriver::Init(void *) {
    // Unlike the other calls, success is 1 and refusal is 0.
    return owner_->Answer("Asio.Init") < 0 ? 0 : 1;
}

// Hands back the public fields, so a test sets them before the call.
int32_t FakeAsioDriver::GetBufferSize(int32_t *minimum, int32_t *maximum, int32_t *preferred, int32_t *step) {
    if (owner_->Answer("Asio.GetBufferSize") < 0) {
        return kAsioNotPresent;
    }
    *minimum = minimumFrames;
    *maximum = maximumFrames;
    *preferred = preferredFrames;
    *step = granularity;
    return kAsioOk;
}

int32_t FakeAsioDriver::GetChannelSampleType(int32_t channel, int32_t isInput, int32_t *type) {
    // Records channel and direction, e.g. "Asio.GetChannelSampleType(0,0)"; every channel reports
    // the same sampleType.
    if (owner_->Answer("Asio.GetChannelSampleType(" + std::to_string(channel) + "," + std::to_string(isInput) + ")") <
        0) {
        return kAsioNotPresent;
    }
    *type = sampleType;
    return kAsioOk;
}

int32_t FakeAsioDriver::SetSampleRate(double value) {
    // The record truncates the rate, so 44100.0 and 44100.5 both appear as
    // "Asio.SetSampleRate(44100)".
    if (owner_->Answer("Asio.SetSampleRate(" + std::to_string(static_cast<int>(value)) + ")") < 0) {
        return kAsioNotPresent;
    }
    rate = value;
    return kAsioOk;
}

// Each channel owns two adjacent halves of length * sampleBytes bytes. For Int16, length 512 and
// count 2: each half is 1024 bytes, storage is 4096 bytes, and channel 1 has half 0 at offset 2048
// and half 1 at 3072. The 0xCD fill shows which bytes were never written, and reassigning storage
// invalidates pointers from an earlier call.
int32_t FakeAsioDriver::CreateBuffers(AsioBufferInfo *infos, int32_t count, int32_t length,
                                      const AsioCallbacks *given) {
    if (owner_->Answer("Asio.CreateBuffers(" + std::to_string(count) + "," + std::to_string(length) + ")") < 0) {
        return kAsioNotPresent;
    }
    // Int16 samples take 2 bytes; every other sample type is sized as 4.
    const size_t sampleBytes = sampleType == kAsioInt16Lsb ? 2 : 4;
    const size_t half = static_cast<size_t>(length) * sampleBytes;
    storage.assign(half * 2 * static_cast<size_t>(count), 0xCD);
    for (int32_t i = 0; i < count; ++i) {
        infos[i].buffers[0] = storage.data() + half * 2 * static_cast<size_t>(i);
        infos[i].buffers[1] = storage.data() + half * (2 * static_cast<size_t>(i) + 1);
    }
    frames = length;
    callbacks = given;
    buffersLive = true;
    return kAsioOk;
}

int32_t FakeAsioDriver::Start() {
    if (owner_->Answer("Asio.Start") < 0) {
        return kAsioNotPresent;
    }
    started = true;
    return kAsioOk;
}

// Never refused; always recorded.
int32_t FakeAsioDriver::Stop() {
    owner_->calls.push_back("Asio.Stop");
    started = false;
    return kAsioOk;
}

int32_t FakeAsioDriver::DisposeBuffers() {
    owner_->calls.push_back("Asio.DisposeBuffers");
    buffersLive = false;
    return kAsioOk;
}

// Counted only, never recorded.
int32_t FakeAsioDriver::OutputReady() {
    ++outputReadyCount;
    return kAsioOk;
}

uint32_t FakeAsioDriver::Release() {
    owner_->calls.push_back("Asio.Release");
    released = true;
    return 0;
}

// Needs CreateBuffers to have stored the callbacks first; `callbacks` is null until then.
void FakeAsioDriver::Switch(int index) {
    callbacks->bufferSwitch(index, 1);
}

// Reads with the CreateBuffers layout at 2 bytes per sample: with 512 frames, channel 1 half 1
// starts at 1024 * 3 = 3072.
std::vector<int16_t> FakeAsioDriver::Samples16(int channel, int index) const {
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    const size_t half = static_cast<size_t>(frames) * 2;
    std::memcpy(samples.data(), storage.data() + half * (2 * static_cast<size_t>(channel) + index), half);
    return samples;
}

// ---- Engine and voices ----

int32_t FakeMixVoice::Start(uint32_t) {
    // The record carries the voice kind, e.g. "Voice.Start(source)", but "Voice.Start" refuses
    // every kind.
    if (owner_->Answer("Voice.Start(" + kind + ")") < 0) {
        return kAudioFail;
    }
    running = true;
    return kAudioOk;
}

int32_t FakeMixVoice::Stop(uint32_t) {
    owner_->calls.push_back("Voice.Stop(" + kind + ")");
    running = false;
    return kAudioOk;
}

// The record carries the byte count. The buffer description keeps its data pointer, while `played`
// copies the bytes as they are at submission.
int32_t FakeMixVoice::SubmitSourceBuffer(const MixBuffer *buffer) {
    if (owner_->Answer("Voice.Submit(" + std::to_string(buffer->audioBytes) + ")") < 0) {
        return kAudioFail;
    }
    queued.push_back(*buffer);
    played.insert(played.end(), buffer->audioData, buffer->audioData + buffer->audioBytes);
    return kAudioOk;
}

// Drops queued pieces without end callbacks; `played` is kept.
int32_t FakeMixVoice::FlushSourceBuffers() {
    owner_->calls.push_back("Voice.Flush");
    queued.clear();
    return kAudioOk;
}

int32_t FakeMixVoice::SetFrequencyRatio(float ratio) {
    owner_->calls.push_back("Voice.SetFrequencyRatio");
    frequencyRatio = ratio;
    return kAudioOk;
}

int32_t FakeMixVoice::SetChannelVolumes(uint32_t count, const float *values) {
    owner_->calls.push_back("Voice.SetChannelVolumes(" + std::to_string(count) + ")");
    volumes.assign(values, values + count);
    return kAudioOk;
}

// Every call appends its own matrix, so tests see the full history in order.
int32_t FakeMixVoice::SetOutputMatrix(MixVoice *destination, uint32_t sourceChannels, uint32_t destinationChannels,
                                      const float *matrix) {
    owner_->calls.push_back("Voice.SetOutputMatrix(" + std::to_string(sourceChannels) + "," +
                            std::to_string(destinationChannels) + ")");
    matrices.push_back({destination, std::vector<float>(matrix, matrix + sourceChannels * destinationChannels)});
    return kAudioOk;
}

// Neither filter nor effect settings are recorded in `calls`.
int32_t FakeMixVoice::SetFilterParameters(const MixFilter *value) {
    filter = *value;
    return kAudioOk;
}

int32_t FakeMixVoice::SetEffectParameters(uint32_t, const void *, uint32_t) {
    return kAudioOk;
}

// Every voice reports the engine's masteringMask.
int32_t FakeMixVoice::GetChannelMask(uint32_t *mask) {
    if (owner_->Answer("Voice.GetChannelMask") < 0) {
        return kAudioFail;
    }
    *mask = owner_->engine.masteringMask;
    return kAudioOk;
}

// The engine still owns the voice; it is only flagged, so tests can inspect it after destruction.
void FakeMixVoice::DestroyVoice() {
    owner_->calls.push_back("Voice.Destroy(" + kind + ")");
    destroyed = true;
    running = false;
}

// Needs a callback, which only source voices are given; master and submix voices have none.
void FakeMixVoice::Pass(uint32_t bytes) {
    callback->OnVoiceProcessingPassStart(bytes);
}

// The queue is copied and cleared before the callbacks run, so pieces submitted from OnBufferEnd
// land in a fresh queue and are not finished in this round.
void FakeMixVoice::FinishQueued() {
    const std::vector<MixBuffer> done = queued;
    queued.clear();
    for (const MixBuffer &piece : done) {
        callback->OnBufferEnd(piece.context);
    }
}

int32_t FakeMixEngine::Initialize(uint32_t, uint32_t) {
    if (owner_->Answer("Engine.Initialize") < 0) {
        return kAudioFail;
    }
    initialized = true;
    return kAudioOk;
}

// Every index gets the same details.
int32_t FakeMixEngine::GetDeviceDetails(uint32_t index, MixDeviceDetails *out) {
    if (owner_->Answer("Engine.GetDeviceDetails(" + std::to_string(index) + ")") < 0) {
        return kAudioFail;
    }
    *out = details;
    return kAudioOk;
}

// Rate and category are kept on the engine rather than on the voice.
int32_t FakeMixEngine::CreateMasteringVoice(MixVoice **voice, uint32_t channels, uint32_t rate, int32_t category) {
    *voice = nullptr;
    if (owner_->Answer("Engine.CreateMasteringVoice") < 0) {
        return kAudioFail;
    }
    masteringRate = rate;
    masteringCategory = category;
    voices.push_back(std::make_unique<FakeMixVoice>(owner_, "master", channels, nullptr));
    *voice = voices.back().get();
    return kAudioOk;
}

int32_t FakeMixEngine::CreateSourceVoice(MixVoice **voice, const DsWaveFormat *format, float,
                                         MixVoiceCallback *callback, MixVoice *send) {
    *voice = nullptr;
    if (owner_->Answer("Engine.CreateSourceVoice") < 0) {
        return kAudioFail;
    }
    // The channel count comes from the format, which is copied along with the send target.
    voices.push_back(std::make_unique<FakeMixVoice>(owner_, "source", format->channels, callback));
    voices.back()->format = *format;
    voices.back()->send = send;
    *voice = voices.back().get();
    return kAudioOk;
}

int32_t FakeMixEngine::CreateSubmixVoice(MixVoice **voice, uint32_t channels, uint32_t, void *reverb) {
    *voice = nullptr;
    if (owner_->Answer("Engine.CreateSubmixVoice") < 0) {
        return kAudioFail;
    }
    voices.push_back(std::make_unique<FakeMixVoice>(owner_, "submix", channels, nullptr));
    voices.back()->reverb = reverb;
    *voice = voices.back().get();
    return kAudioOk;
}

uint32_t FakeMixEngine::Release() {
    owner_->calls.push_back("Engine.Release");
    released = true;
    return 0;
}

// Voices come back in creation order, destroyed ones included.
std::vector<FakeMixVoice *> FakeMixEngine::Voices(const std::string &kind) const {
    std::vector<FakeMixVoice *> list;
    for (const auto &voice : voices) {
        if (voice->kind == kind) {
            list.push_back(voice.get());
        }
    }
    return list;
}

// ---- Music performance ----

int32_t FakeMusicObject::EnumPort(uint32_t index, MusicPortCaps *caps) {
    // Indexes past the port list end enumeration with kAudioFalse; descriptions are cut to 127
    // units.
    if (index >= owner_->ports.size()) {
        return kAudioFalse;
    }
    caps->portClass = owner_->ports[index].portClass;
    CopyOut(owner_->ports[index].description, caps->description, 128);
    return kAudioOk;
}

int32_t FakeMusicObject::QueryVersion8(MusicObject **music8) {
    *music8 = nullptr;
    if (owner_->Answer("Music.QueryVersion8") < 0) {
        return kAudioFail;
    }
    *music8 = &owner_->music8;
    return kAudioOk;
}

uint32_t FakeMusicObject::Release() {
    // The record tells the two music objects apart by comparing with the owner's `music` member.
    owner_->calls.push_back(this == &owner_->music ? "Music.Release" : "Music8.Release");
    released = true;
    return 0;
}

uint32_t FakeMusicLoader::Release() {
    owner_->calls.push_back("Loader.Release");
    released = true;
    return 0;
}

int32_t FakeMusicPerformance::InitAudio(MusicObject **music, DirectSoundDevice **out, void *, uint32_t path,
                                        uint32_t channelCount, uint32_t featureFlags, uint32_t sampleRate) {
    *out = nullptr;
    // *music must be readable; a "(music8)" suffix is added when it is the music8 object. With
    // `device` null the call fails even when not refused, and none of the arguments are stored.
    if (owner_->Answer(std::string("Performance.InitAudio") + (*music == &owner_->music8 ? "(music8)" : "")) < 0 ||
        device == nullptr) {
        return kAudioFail;
    }
    pathType = path;
    channels = channelCount;
    features = featureFlags;
    rate = sampleRate;
    *out = device;
    return kAudioOk;
}

int32_t FakeMusicPerformance::UnloadSegment(MusicSegment *) {
    owner_->calls.push_back("Performance.UnloadSegment");
    return kAudioOk;
}

int32_t FakeMusicPerformance::StopSegment(MusicSegment *) {
    owner_->calls.push_back("Performance.StopSegment");
    return kAudioOk;
}

int32_t FakeMusicPerformance::IsPlaying(MusicSegment *) {
    // Reports segmentPlaying as set by the test, whatever the segment.
    return segmentPlaying ? kAudioOk : kAudioFalse;
}

int32_t FakeMusicPerformance::StopAll() {
    owner_->calls.push_back("Performance.StopAll");
    return kAudioOk;
}

int32_t FakeMusicPerformance::CloseDown() {
    owner_->calls.push_back("Performance.CloseDown");
    closedDown = true;
    return kAudioOk;
}

uint32_t FakeMusicPerformance::Release() {
    owner_->calls.push_back("Performance.Release");
    released = true;
    return 0;
}

// ---- The platform ----

FakeDormantAudio::FakeDormantAudio() = default;

FakeDormantAudio::~FakeDormantAudio() {
    // Uninstalls only when this fake is the installed one, so destroying another fake does not
    // disturb it.
    if (current == this) {
        Uninstall();
    }
}

void FakeDormantAudio::Install() {
    // `current` is set before the table is handed over so that any call through it finds this
    // fake; installing a second fake replaces the first.
    current = this;
    SetDormantAudioPlatform(&fakePlatform);
}

void FakeDormantAudio::Uninstall() {
    current = nullptr;
    SetDormantAudioPlatform(nullptr);
}

void FakeDormantAudio::AddAsioDriver(const std::u16string &name, const std::u16string &classId,
                                     const std::u16string &dllPath, const std::u16string &description, bool dllExists) {
    // Unlike FindKey, this matches the exact spelling, so the same driver added twice reuses its
    // keys and has its values replaced.
    const auto ensure = [this](const std::u16string &path) -> RegistryKey & {
        for (auto &key : registry) {
            if (key.path == path) {
                return key;
            }
        }
        registry.push_back({path, {}});
        return registry.back();
    };
    // The parent keys are created so that they can be opened and their children enumerated.
    ensure(u"HKLM\\software\\asio");
    ensure(u"HKCR\\clsid");
    RegistryKey &driver = ensure(u"HKLM\\software\\asio\\" + name);
    driver.values = {{u"CLSID", classId}, {u"Description", description}};
    ensure(u"HKCR\\clsid\\" + classId);
    // The library path is the only value of the InprocServer32 key.
    ensure(u"HKCR\\clsid\\" + classId + u"\\InprocServer32").values = {{u"", dllPath}};
    if (dllExists) {
        files.insert(dllPath);
    }
}

bool FakeDormantAudio::FinishWaveBlock() {
    if (waveOut.queued.empty()) {
        return false;
    }
    WaveOutHeader *header = waveOut.queued.front();
    // The block leaves the queue before its callback runs, so a callback that writes again sees a
    // consistent queue.
    waveOut.queued.erase(waveOut.queued.begin());
    waveOut.callback(reinterpret_cast<WaveOutDevice *>(&waveOut), kWomDone, 0, reinterpret_cast<uintptr_t>(header), 0);
    return true;
}

bool FakeDormantAudio::Called(const std::string &call) const {
    // Matches whole recorded text, arguments included, e.g. "Asio.CreateBuffers(2,512)".
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

int FakeDormantAudio::Count(const std::string &call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

int32_t FakeDormantAudio::Answer(const std::string &call) {
    calls.push_back(call);
    // Always records first, refused or not. Refusal checks the text before the first '(':
    // "Asio.CreateBuffers(2,512)" is checked as "Asio.CreateBuffers", and text without '(' is
    // checked whole.
    return refuse.count(call.substr(0, call.find('('))) != 0 ? kAudioFail : kAudioOk;
}
