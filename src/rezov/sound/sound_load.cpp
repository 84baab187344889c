/*
 * Loads sounds from a file path or an in-memory file image into sound handles, either right away
 * or through a queued asynchronous request. The public entry points fill SoundLoadParams from the
 * global create settings, create a handle, and then either call LoadSoundFileIntoHandle or
 * LoadSoundMemByMemImageBase directly, or pack the same arguments into a request. The request's
 * body unpacks them in the same order and calls the same function. The loop area comes from the
 * settings, a companion "_loop.txt" file or the decoded data, and ApplyLoadLoopArea sets it on the
 * handle after the data is in place. Pitch or time-stretch requests render a new wave image
 * through soft sounds and reload it as plain decoded PCM. A failed load deletes a handle it
 * created; asynchronous bodies instead mark the handle for deletion.
 */
#include "rezov/sound/sound_load.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "rezov/sound/soft_sound.h"

#include <cstring>
#include <vector>

#include "rezov/base/async_load.h"
#include "rezov/base/char_code.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/file/full_path.h"
#include "rezov/file/memory_stream.h"
#include "rezov/sound/loop_points.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_converter.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/sound/stream_sound.h"
#include "rezov/sound/wave_image.h"

namespace {

// Capacity of the full-path buffer in UTF-16 units; ConvertToFullPath is given the size in bytes
// (2048).
constexpr int kFullPathUnits = 1024;
constexpr int kLoopNameUnits = 3072 / 2;
// Decoded PCM is kept only up to this many seconds; the check uses integer division, so anything
// shorter than 181 seconds passes.
constexpr int64_t kDecodedSecondsLimit = 180;

// Equal start and end, such as both 0, means no area; either pair differing counts as a given
// area.
bool LoopAreaGiven(const SoundLoadParams *params) {
    return params->LoopStartMs != params->LoopEndMs || params->LoopStartSamples != params->LoopEndSamples;
}

// Reads the packed parameters in the exact order LoadSoundFileWithParams writes them: params
// bytes, handle, path, voices, share. Changing one side without the other misreads every later
// field.
void LoadSoundFileAsyncBody(AsyncLoadRequest *request) {
    int position = 0;
    int bytes = 0;
    SoundLoadParams params{};
    const void *packed = UnpackAsyncBytes(request->parameters, &position, &bytes);
    // Copies at most the smaller of the struct size and the packed byte count, so a shorter block
    // leaves the remaining fields zeroed.
    std::memcpy(&params, packed, sizeof params < static_cast<size_t>(bytes) ? sizeof params : bytes);
    const DxHandleValue handle = UnpackAsyncInt(request->parameters, &position);
    const char16_t *path = UnpackAsyncWideString(request->parameters, &position);
    // A null path becomes an empty name, which the loader then fails to open.
    std::u16string name = path != nullptr ? path : u"";
    const int voices = UnpackAsyncInt(request->parameters, &position);
    const DxHandleValue share = UnpackAsyncInt(request->parameters, &position);
    // A false result ends the body without recording a result or ending the handle's load.
    if (!WaitForLoadBegun(handle)) {
        return;
    }
    // The final 1 tells the loader that it runs inside an asynchronous body. Any negative result
    // marks the handle for deletion.
    const int result = LoadSoundFileIntoHandle(&params, handle, name.c_str(), voices, share, 1);
    FinishAsyncLoad(kHandleTypeSound, handle, result, result < 0);
}

// Reads the fields in the order LoadSoundFromMemoryWithParams packs them: params, createNew,
// handle, image pointer, size, voices, share.
void LoadSoundMemAsyncBody(AsyncLoadRequest *request) {
    int position = 0;
    int bytes = 0;
    SoundLoadParams params{};
    const void *packed = UnpackAsyncBytes(request->parameters, &position, &bytes);
    std::memcpy(&params, packed, sizeof params < static_cast<size_t>(bytes) ? sizeof params : bytes);
    const int createNew = UnpackAsyncInt(request->parameters, &position);
    const DxHandleValue handle = UnpackAsyncInt(request->parameters, &position);
    // The image travels as a 64-bit integer and is not copied, so the caller's memory must stay
    // valid until this body has run.
    const auto *image =
        reinterpret_cast<const void *>(static_cast<uintptr_t>(UnpackAsyncInt64(request->parameters, &position)));
    const int64_t size = UnpackAsyncInt64(request->parameters, &position);
    const int voices = UnpackAsyncInt(request->parameters, &position);
    const DxHandleValue share = UnpackAsyncInt(request->parameters, &position);
    if (!WaitForLoadBegun(handle)) {
        return;
    }
    const int result = LoadSoundMemByMemImageBase(&params, handle, image, size, voices, share, 1);
    // A failed load marks the handle for deletion only when the request created it; a handle that
    // the caller passed in is kept.
    FinishAsyncLoad(kHandleTypeSound, handle, result, result < 0 && createNew != 0);
}

void DeleteFailedHandle(DxHandleValue handle) {
    DeleteHandle(handle, 0, 0);
}

} // namespace

// KeepOnDeleteAll is always cleared; every other field copies the current create settings. A
// decoded-PCM type (0) with a loop area given and loop info not ignored becomes the
// compressed-in-memory type (2).
void InitSoundLoadParams(SoundLoadParams *params) {
    const SoundCreateSettingsRecord &settings = SoundSystem.SoundCreateSettings;
    params->KeepOnDeleteAll = 0;
    params->Is3DSound = settings.Create3D;
    params->CreateType = settings.CreateType;
    params->PitchRateFlag = settings.PitchRateFlag;
    params->PitchRate = settings.PitchRate;
    params->TimeStretchFlag = settings.TimeStretchFlag;
    params->TimeStretchRate = settings.TimeStretchRate;
    params->LoopStartMs = settings.LoopStartMs;
    params->LoopStartSamples = settings.LoopStartSamples;
    params->LoopEndMs = settings.LoopEndMs;
    params->LoopEndSamples = settings.LoopEndSamples;
    params->IgnoreLoopInfo = settings.IgnoreLoopInfo;
    params->SoundConverterDisableMask = settings.SoundConverterDisableMask;
    params->VorbisWordSize = settings.VorbisWordSize;
    params->UseOlderVorbisReader = settings.UseOlderVorbisReader;
    if (params->CreateType == kSoundCreateTypeMemory && LoopAreaGiven(params) && params->IgnoreLoopInfo == 0) {
        params->CreateType = kSoundCreateTypeMemImage;
    }
}

DxHandleValue LoadSoundFile(const char *name) {
    if (name == nullptr) {
        return -1;
    }
    // The first call passes no output buffer and only measures the converted size in bytes. A zero
    // or negative size means that conversion failed.
    const int needed = ConvertStringCharCode(name, -1, CurrentCharCode(), nullptr, SIZE_MAX, kCharCodeUtf16LE);
    if (needed <= 0) {
        return -1;
    }
    // Bytes become UTF-16 units plus two zeroed spares. For example, 20 bytes gives 12 units, so
    // the text stays terminated even if the converter writes no terminator.
    std::vector<char16_t> wide(static_cast<size_t>(needed) / 2 + 2, 0);
    ConvertStringCharCode(name, -1, CurrentCharCode(), wide.data(), wide.size() * 2, kCharCodeUtf16LE);
    return LoadSoundFileByExtensionW(wide.data());
}

// Only the last three characters are compared, ASCII case-insensitively, so "a.WAV" streams from
// the file (type 3) and any other name loads compressed in memory (type 2). The global create type
// is swapped for this one load and put back even when the load fails.
DxHandleValue LoadSoundFileByExtensionW(const char16_t *name) {
    if (name == nullptr) {
        return -1;
    }
    size_t length = 0;
    while (name[length] != 0) {
        ++length;
    }
    bool wav = false;
    if (length >= 3) {
        const char16_t *tail = name + length - 3;
        // Only A to Z are lowered, by adding 32; other characters compare as they are.
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        wav = lower(tail[0]) == u'w' && lower(tail[1]) == u'a' && lower(tail[2]) == u'v';
    }
    const int previous = SoundSystem.SoundCreateSettings.CreateType;
    SetSoundCreateType(wav ? kSoundCreateTypeFile : kSoundCreateTypeMemImage);
    const DxHandleValue handle = LoadSoundFileW(name);
    SetSoundCreateType(previous);
    return handle;
}

DxHandleValue LoadSoundFileW(const char16_t *name) {
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    // Uses the global asynchronous-load flag and no context.
    return LoadSoundFileWithParams(&params, name, GetAsyncLoadFlag(), nullptr);
}

// Needs the output to be started and a non-null name. Queues the load only when async is set and
// there is no context. With a context, the load runs here as if inside an asynchronous body and
// ends the handle's load afterwards. Returns the handle, or -1 after deleting it.
DxHandleValue LoadSoundFileWithParams(SoundLoadParams *params, const char16_t *name, int async, void *context) {
    if (IsSoundOutputStarted() == 0 || name == nullptr) {
        return -1;
    }
    const DxHandleValue handle = CreateSoundHandle(params->Is3DSound, params->KeepOnDeleteAll, context);
    if (handle < 0) {
        return -1;
    }
    char16_t fullPath[kFullPathUnits];
    ConvertToFullPath(name, fullPath, sizeof fullPath, nullptr);
    if (async != 0 && context == nullptr) {
        // The lambda captures this copy by reference, and EnterRequest calls the lambda twice
        // (once to size the block, once to fill it), so the copy must stay in scope until
        // EnterRequest returns.
        const SoundLoadParams copy = *params;
        const int entered = EnterRequest(handle, LoadSoundFileAsyncBody, [&](void *block, int *position) {
            PackAsyncBytes(block, position, &copy, sizeof copy);
            PackAsyncInt(block, position, handle);
            PackAsyncWideString(block, position, fullPath);
            // One voice and no share handle (-1).
            PackAsyncInt(block, position, 1);
            PackAsyncInt(block, position, -1);
        });
        // Success returns the handle while its load is still pending; its result arrives through
        // FinishAsyncLoad.
        if (entered == 0) {
            return handle;
        }
        DeleteFailedHandle(handle);
        return -1;
    }
    const int result = LoadSoundFileIntoHandle(params, handle, fullPath, 1, -1, context != nullptr ? 1 : 0);
    if (context != nullptr) {
        EndHandleAsyncLoad(handle);
    }
    if (result == 0) {
        return handle;
    }
    DeleteFailedHandle(handle);
    return -1;
}

// Returns 0 or -1. The params are changed in place: loop samples found in a loop file and a
// promoted create type stay visible to the caller. Voices above kSoundVoiceMax are clamped here,
// whereas LoadSoundMemByMemImageBase rejects them. One of three paths follows: a pitch or stretch
// render, a whole-file read decoded from memory, or streaming with the current create type.
int LoadSoundFileIntoHandle(SoundLoadParams *params, DxHandleValue handle, const char16_t *name, int voices,
                            DxHandleValue share, int inAsyncBody) {
    if (IsSoundOutputStarted() == 0) {
        return -1;
    }
    if (voices > kSoundVoiceMax) {
        voices = kSoundVoiceMax;
    }
    // The companion file is read only when no loop area was given and loop info is not ignored. A
    // loop found there moves a decoded-PCM load to the compressed-in-memory type.
    if (!LoopAreaGiven(params) && params->IgnoreLoopInfo == 0) {
        char16_t loopName[kLoopNameUnits];
        int64_t start = 0, end = 0;
        if (MakeLoopInfoFileName(name, loopName, kLoopNameUnits) == 0 &&
            ReadLoopInfoFile(loopName, &start, &end) == 0) {
            params->LoopStartSamples = start;
            params->LoopEndSamples = end;
            if (params->CreateType == kSoundCreateTypeMemory) {
                params->CreateType = kSoundCreateTypeMemImage;
            }
        }
    }
    if (params->PitchRateFlag != 0 || params->TimeStretchFlag != 0) {
        // The whole file is first loaded as a soft sound, and its samples feed the pitch and
        // stretch render. The soft handle is deleted whether or not the render succeeds.
        const DxHandleValue soft = LoadSoftSoundWithParams(params, name, nullptr, 0, 0);
        if (soft < 0) {
            PrintLogWide(u"Sound File Load Error 2 : %s", name);
            return -1;
        }
        const int result = ApplySoundPitchAndStretch(handle, params, soft, voices, inAsyncBody);
        DeleteHandle(soft, 0, 0);
        if (result < 0) {
            PrintLogWide(u"Sound File Setup Error %d : %s", -result, name);
            return -1;
        }
        ApplyLoadLoopArea(params, handle, inAsyncBody);
        return 0;
    }
    if (params->CreateType == kSoundCreateTypeMemory) {
        void *image = nullptr;
        int64_t size = 0;
        // The whole file is read into memory and freed after decoding, whatever the result.
        if (LoadFileToMemory(name, &image, &size, 1) != 0) {
            PrintLogWide(u"Sound File Load Error : %s", name);
            return -1;
        }
        const int result = LoadSoundMemByMemImageBase(params, handle, image, size, voices, share, inAsyncBody);
        MemFree(image);
        if (result != 0) {
            PrintLogWide(u"Sound File Setup Error : %s", name);
            return -1;
        }
        return 0;
    }
    // Streams from the file with the current create type; the stream is prepared before the loop
    // area is set.
    if (AddStreamSoundFile(params, name, 0, handle, params->CreateType, share, inAsyncBody) != 0) {
        return -1;
    }
    PrepareStreamSound(handle, inAsyncBody);
    ApplyLoadLoopArea(params, handle, inAsyncBody);
    return 0;
}

DxHandleValue LoadSoundFromMemory(const void *image, int64_t size, int voices) {
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    // Creates a new handle (createNew 1, handle -1) and uses the global asynchronous-load flag.
    return LoadSoundFromMemoryWithParams(&params, 1, -1, image, size, voices, GetAsyncLoadFlag(), nullptr);
}

DxHandleValue LoadSoundFromMemory3Voices(const void *image, int64_t size) {
    return LoadSoundFromMemory(image, size, 3);
}

// With createNew 0, the data goes into the given handle, and success returns 0 instead of a
// handle. The load runs here when async is 0 or a context is given. Otherwise it is queued, and
// only the image pointer is packed, so the caller's image must stay valid until the body has run.
// On failure, only a handle created here is deleted.
DxHandleValue LoadSoundFromMemoryWithParams(SoundLoadParams *params, int createNew, DxHandleValue handle,
                                            const void *image, int64_t size, int voices, int async, void *context) {
    if (IsSoundOutputStarted() == 0) {
        return -1;
    }
    if (createNew != 0) {
        handle = CreateSoundHandle(params->Is3DSound, params->KeepOnDeleteAll, context);
        if (handle < 0) {
            return -1;
        }
    }
    if (async == 0 || context != nullptr) {
        // A non-null context makes the load run as if inside an asynchronous body (1); no share
        // handle is used.
        const int result = LoadSoundMemByMemImageBase(params, handle, image, size, voices, -1, context != nullptr);
        if (context != nullptr && createNew != 0) {
            EndHandleAsyncLoad(handle);
        }
        if (result == 0) {
            return createNew != 0 ? handle : 0;
        }
    } else {
        const SoundLoadParams copy = *params;
        const int entered = EnterRequest(handle, LoadSoundMemAsyncBody, [&](void *block, int *position) {
            PackAsyncBytes(block, position, &copy, sizeof copy);
            PackAsyncInt(block, position, createNew);
            PackAsyncInt(block, position, handle);
            PackAsyncInt64(block, position, static_cast<int64_t>(reinterpret_cast<uintptr_t>(image)));
            PackAsyncInt64(block, position, size);
            PackAsyncInt(block, position, voices);
            PackAsyncInt(block, position, -1);
        });
        if (entered == 0) {
            return createNew != 0 ? handle : 0;
        }
    }
    if (createNew != 0) {
        DeleteFailedHandle(handle);
    }
    return -1;
}

// Returns 0 or -1. Rejects more than kSoundVoiceMax voices, a null image or a negative size. Pitch
// and stretch go through the soft-sound render. The decoded-PCM type decodes the whole image and
// keeps it only when short enough and without a loop found in the data. Any other case streams
// from the caller's image, which must then outlive the handle.
int LoadSoundMemByMemImageBase(SoundLoadParams *params, DxHandleValue handle, const void *image, int64_t size,
                               int voices, DxHandleValue share, int inAsyncBody) {
    if (IsSoundOutputStarted() == 0 || voices > kSoundVoiceMax || image == nullptr || size < 0) {
        return -1;
    }
    if (params->PitchRateFlag != 0 || params->TimeStretchFlag != 0) {
        // The soft-sound loader takes an int size, so images over INT32_MAX bytes are refused
        // rather than truncated.
        if (size > INT32_MAX) {
            PrintLogUtf16(u"LoadSoundMemByMemImageBase Error 1");
            return -1;
        }
        const DxHandleValue soft = LoadSoftSoundWithParams(params, nullptr, image, static_cast<int>(size), 0);
        if (soft < 0) {
            PrintLogUtf16(u"LoadSoundMemByMemImageBase Error 1");
            return -1;
        }
        const int result = ApplySoundPitchAndStretch(handle, params, soft, voices, inAsyncBody);
        DeleteHandle(soft, 0, 0);
        if (result < 0) {
            PrintLogUtf16(u"LoadSoundMemByMemImageBase Error %d", -result);
            return -1;
        }
        return 0;
    }
    if (params->CreateType == kSoundCreateTypeMemory) {
        // A memory stream over the caller's bytes feeds the converter; both are torn down before
        // the voices are made.
        MemoryStream *stream = CreateMemoryStream(image, static_cast<uint64_t>(size));
        SoundConverter converter{};
        if (stream == nullptr ||
            SetupSoundConverter(&converter, GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream),
                                params->SoundConverterDisableMask, params->VorbisWordSize,
                                params->UseOlderVorbisReader) != 0) {
            PrintLogUtf16(u"音声ファイルのＰＣＭへの変換に失敗しました");
            if (stream != nullptr) {
                DeleteMemoryStream(stream);
            }
            return -1;
        }
        WAVEFORMATEX format{};
        void *pcm = nullptr;
        uint32_t pcmSize = 0;
        if (DecodeWholeSound(&converter, &format, &pcm, &pcmSize) != 0) {
            PrintLogUtf16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
            TerminateSoundConverter(&converter);
            DeleteMemoryStream(stream);
            return -1;
        }
        bool loopFound = false;
        // A loop read from the data overwrites the params, and a found loop also sends the load to
        // the streaming fallback below.
        if (!LoopAreaGiven(params) && params->IgnoreLoopInfo == 0) {
            int64_t start = -1, end = -1;
            if (GetSoundConverterLoopArea(&converter, &start, &end) == 0) {
                params->LoopStartSamples = start;
                params->LoopEndSamples = end;
                loopFound = true;
            }
        }
        TerminateSoundConverter(&converter);
        DeleteMemoryStream(stream);
        // Guards against a zero byte rate. For example, 44100 Hz stereo 16-bit is 176400 bytes per
        // second, so 60 s of PCM (10584000 bytes) gives 60, which is within the limit.
        const uint32_t perSecond = format.avgBytesPerSec != 0 ? format.avgBytesPerSec : 1;
        if (!loopFound && pcmSize / perSecond <= kDecodedSecondsLimit &&
            CreateSoundVoices(&format, pcmSize, 0, voices, handle, -1, inAsyncBody) == 0) {
            SoundHandle *sound = GetSoundHandle(handle, 1);
            sound->Frequency = static_cast<int>(format.samplesPerSec);
            // The decoded PCM is owned through a separately allocated reference count that starts
            // at 1 and is stored on the handle with the data.
            auto *count = static_cast<int *>(MemAlloc(sizeof(int), __FILE__, __LINE__));
            if (count == nullptr) {
                PrintLogUtf16(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
                MemFree(pcm);
                return -1;
            }
            *count = 1;
            sound->BufferFormat = format;
            sound->PcmData = static_cast<uint8_t *>(pcm);
            sound->PcmSize = pcmSize;
            sound->PcmRefCount = count;
            if (CopyPcmToSoundVoices(sound, sound->PcmData, pcmSize) != 0) {
                return -1;
            }
            ApplyLoadLoopArea(params, handle, inAsyncBody);
            return 0;
        }
        // Too long, loop found, or voice creation failed: the decoded copy is dropped, and the
        // params switch to type 2 so the stream below reads the image.
        MemFree(pcm);
        params->CreateType = kSoundCreateTypeMemImage;
    }
    if (AddStreamSoundMemImage(params, image, size, 0, handle, params->CreateType, share, inAsyncBody) != 0) {
        return -1;
    }
    PrepareStreamSound(handle, inAsyncBody);
    ApplyLoadLoopArea(params, handle, inAsyncBody);
    return 0;
}

// Drops the extension, meaning everything from the last dot of the final path component, and
// appends "_loop.txt". For example, "bgm/a.ogg" gives "bgm/a_loop.txt", and "v1.2/a" gives
// "v1.2/a_loop.txt". The buffer must hold the kept part, 9 suffix units and a terminator.
int MakeLoopInfoFileName(const char16_t *name, char16_t *buffer, int bufferUnits) {
    static constexpr char16_t kSuffix[] = u"_loop.txt";
    constexpr int kSuffixUnits = 9;
    int length = 0;
    int dot = -1;
    for (; name[length] != 0; ++length) {
        if (name[length] == u'.') {
            dot = length;
        } else if (name[length] == u'/' || name[length] == u'\\') {
            dot = -1; // a dot in a folder name is no extension
        }
    }
    const int keep = dot >= 0 ? dot : length;
    // With keep 5, the name needs 15 units; the suffix copy includes its terminator (sizeof
    // kSuffix is 10 units).
    if (keep + kSuffixUnits + 1 > bufferUnits) {
        return -1;
    }
    std::memcpy(buffer, name, static_cast<size_t>(keep) * 2);
    std::memcpy(buffer + keep, kSuffix, sizeof kSuffix);
    return 0;
}

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Stops at the first mismatch, so a text shorter than the key fails at its terminator instead of
// reading past it.
bool StartsWith(const char16_t *text, const char16_t *key) {
    for (; *key != 0; ++text, ++key) {
        if (*text != *key) {
            return false;
        }
    }
    return true;
}

// Moves past the next "=" and to the first digit after it; null when the text ends first.
const char16_t *ToNumber(const char16_t *at) {
    while (*at != 0 && *at != u'=') {
        ++at;
    }
    if (*at == 0) {
        return nullptr;
    }
    while (*at != 0 && !IsDigit(*at)) {
        ++at;
    }
    return *at != 0 ? at : nullptr;
}

// Advances the caller's pointer past every digit. Once the value reaches INT64_MAX / 10 - 9,
// further digits are consumed but ignored, so the result cannot overflow.
int64_t Digits(const char16_t *&at) {
    int64_t value = 0;
    for (; IsDigit(*at); ++at) {
        if (value < INT64_MAX / 10 - 9) {
            value = value * 10 + (*at - u'0');
        }
    }
    return value;
}

} // namespace

// Returns 0 and writes start and end only on success. The text is decoded by its byte-order mark:
// UTF-16 LE, UTF-16 BE or UTF-8, with Shift_JIS when there is none. The first 'L' must begin
// LOOPSTART, and the next 'L' after its number must begin LOOPEND (an absolute end) or LOOPLENGTH
// (relative to the start).
int ReadLoopInfoFile(const char16_t *loopFileName, int64_t *start, int64_t *end) {
    void *data = nullptr;
    int64_t size = 0;
    if (LoadFileToMemory(loopFileName, &data, &size, 0) != 0) {
        return -1;
    }
    std::vector<uint8_t> bytes(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    MemFree(data);
    // The byte-order check reads up to three bytes, so shorter files are refused.
    if (size < 3) {
        return -1;
    }
    CharCodeFormat code = kCharCodeShiftJis;
    size_t skip = 0;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
        code = kCharCodeUtf16LE;
        skip = 2;
    } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
        code = kCharCodeUtf16BE;
        skip = 2;
    } else if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        code = kCharCodeUtf8;
        skip = 3;
    }
    std::vector<uint8_t> source(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
    // Four zero bytes terminate the text for the -1 length in any of the encodings, including
    // two-byte UTF-16.
    source.resize(source.size() + 4, 0);
    const int needed = ConvertStringCharCode(source.data(), -1, code, nullptr, SIZE_MAX, kCharCodeUtf16LE);
    std::vector<char16_t> wide(static_cast<size_t>(needed > 0 ? needed : 0) / 2 + 2, 0);
    ConvertStringCharCode(source.data(), -1, code, wide.data(), wide.size() * 2, kCharCodeUtf16LE);
    // Only the first 480 bytes of the converted text are looked at.
    char16_t text[256] = {};
    // At most 239 units are copied, so the 256-unit array always stays zero-terminated.
    for (size_t i = 0; i < 239 && i < wide.size() && wide[i] != 0; ++i) {
        text[i] = wide[i];
    }
    const char16_t *at = text;
    // Any earlier 'L', for instance in a leading comment, makes the match fail.
    while (*at != 0 && *at != u'L') {
        ++at;
    }
    if (*at == 0 || !StartsWith(at, u"LOOPSTART")) {
        return -1;
    }
    at = ToNumber(at + 9);
    if (at == nullptr) {
        return -1;
    }
    const int64_t loopStart = Digits(at);
    // Digits running to the end of the text leave no room for an end key.
    if (*at == 0) {
        return -1;
    }
    ++at; // the first non-digit is cut off
    while (*at != 0 && *at != u'L') {
        ++at;
    }
    bool length = false;
    if (StartsWith(at, u"LOOPEND")) {
        at += 7;
    } else if (StartsWith(at, u"LOOPLENGTH")) {
        at += 10;
        length = true;
    } else {
        return -1;
    }
    at = ToNumber(at);
    if (at == nullptr) {
        return -1;
    }
    const int64_t second = Digits(at);
    // "LOOPSTART=1000 LOOPLENGTH=500" gives an end of 1500; with LOOPEND=500, start 1000 is not
    // below end 500, so the file is refused.
    const int64_t loopEnd = length ? loopStart + second : second;
    if (loopStart >= loopEnd) {
        return -1;
    }
    *start = loopStart;
    *end = loopEnd;
    return 0;
}

// Does nothing when loop info is ignored. A millisecond area wins over a sample area; when both
// pairs are equal, nothing is set.
void ApplyLoadLoopArea(SoundLoadParams *params, DxHandleValue handle, int inAsyncBody) {
    if (params->IgnoreLoopInfo != 0) {
        return;
    }
    if (params->LoopStartMs != params->LoopEndMs) {
        SetSoundHandleLoopAreaMsEx(handle, inAsyncBody, params->LoopStartMs, params->LoopEndMs);
    } else if (params->LoopStartSamples != params->LoopEndSamples) {
        SetSoundHandleLoopAreaSamplesEx(handle, inAsyncBody, params->LoopStartSamples, params->LoopEndSamples);
    }
}

void FinishAsyncLoad(int type, DxHandleValue handle, int result, bool deleteHandle) {
    // The handle is looked up without waiting. If it no longer exists, only the handle's load is
    // ended.
    if (HandleHeader *block = CheckHandleNoWait(type, handle)) {
        block->asyncLoadResult = result;
        if (deleteHandle) {
            block->deleteAfterLoad = 1; // freed by the main thread once the load has ended
        }
    }
    EndHandleAsyncLoad(handle);
}

int ApplySoundPitchAndStretch(DxHandleValue handle, const SoundLoadParams *params, DxHandleValue soft, int voices,
                              int inAsyncBody) {
    SoftSound *loaded = GetSoftSound(soft);
    if (loaded == nullptr || loaded->IsPlayer != 0) {
        return -1;
    }
    const WAVEFORMATEX format = loaded->BufferFormat;
    // The working sound keeps the source's channel count and rate and uses 32-bit float samples.
    const int rate = static_cast<int>(format.samplesPerSec);
    // The work sounds are made here and now, whatever the asynchronous-load setting.
    auto makeLike = [](DxHandleValue model, int64_t frames) { return MakeSoftSound(0, 0, 0, frames, 0, model, 0); };
    std::vector<DxHandleValue> made;
    // Deletes every handle recorded in made, including work and the final result, once their data
    // has been copied into the wave image or on failure.
    auto finish = [&made](int result) {
        for (const DxHandleValue h : made) {
            DeleteHandle(h, 0, 0);
        }
        return result;
    };
    const DxHandleValue work = MakeSoftSound(format.channels, 32, rate, loaded->FrameCount, 1, -1, 0);
    if (work < 0) {
        return -1;
    }
    made.push_back(work);
    // Float sources are copied as they are; any other format is converted to float.
    if (format.formatTag == kWaveFormatFloat) {
        CopySoftSoundData(soft, work);
    } else {
        ConvertSoftSoundToFloat(soft, work);
    }
    const int64_t length = loaded->FrameCount;
    if (params->PitchRateFlag != 0) {
        float r = params->PitchRate;
        // Large rates are reduced in halving passes, each stretching to twice the length and
        // resampling back. For example, r = 5 becomes 2.5 and then 1.25, and the final pass below
        // stretches to 1.25 times the length.
        if (r > 2.0f) {
            const DxHandleValue twice = makeLike(work, length * 2);
            if (twice < 0) {
                return finish(-2);
            }
            while (r > 2.0f) {
                TimeStretchSoftSound(work, twice);
                ResampleSoftSound(twice, work);
                r /= 2.0f;
            }
            DeleteHandle(twice, 0, 0);
        }
        // Stretches to length × r frames, then resamples back into work's original frame count.
        const DxHandleValue stretched = makeLike(work, static_cast<int64_t>(static_cast<float>(length) * r));
        if (stretched < 0) {
            return finish(-3);
        }
        made.push_back(stretched);
        TimeStretchSoftSound(work, stretched);
        ResampleSoftSound(stretched, work);
    }
    DxHandleValue result = work;
    if (params->TimeStretchFlag != 0) {
        // A time stretch alone produces a new sound of length × rate frames, e.g. 88200 frames at
        // rate 2 for a 44100-frame source.
        result = makeLike(work, static_cast<int64_t>(static_cast<double>(length) * params->TimeStretchRate));
        if (result < 0) {
            return finish(-4);
        }
        made.push_back(result);
        TimeStretchSoftSound(work, result);
    }
    SoftSound *out = GetSoftSound(result);
    if (out == nullptr) {
        return finish(-5);
    }
    void *image = nullptr;
    int64_t imageSize = 0;
    if (CreateTempWaveImage(&image, &imageSize, &out->BufferFormat, out->Data,
                            out->FrameCount * out->BufferFormat.blockAlign) != 0) {
        return finish(-6);
    }
    // The reload uses decoded-PCM type with pitch and stretch turned off, so
    // LoadSoundMemByMemImageBase does not send it back into this function; loop fields are kept.
    SoundLoadParams plain = *params;
    plain.CreateType = kSoundCreateTypeMemory;
    plain.PitchRateFlag = plain.TimeStretchFlag = 0;
    plain.PitchRate = plain.TimeStretchRate = 1.0f;
    const int loadedResult = LoadSoundMemByMemImageBase(&plain, handle, image, imageSize, voices, -1, inAsyncBody);
    MemFree(image);
    return finish(loadedResult == 0 ? 0 : -7);
}
