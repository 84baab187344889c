/*
 * Manages soft-sound handles: one handle type covers data records that hold a whole PCM or float
 * waveform in memory and players that own a ring buffer and a looping voice, told apart by
 * IsPlayer. Data records are decoded from a file or memory image through the sound converter, or
 * made empty with a given or copied format, either in place or as an asynchronous request whose
 * worker unpacks arguments in packing order and reports through FinishAsyncLoad. Players are
 * linked into SoundSystem.SoftSoundPlayerList under the type lock, and UpdateSoftSoundPlayers
 * refills each active one from its ring, padding with silence when it runs dry.
 */
#include "rezov/sound/soft_sound.h"

#include <algorithm>
#include <cstring>

#include "rezov/base/async_load.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/file/full_path.h"
#include "rezov/file/memory_stream.h"
#include "rezov/file/stream_table.h"
#include "rezov/sound/sound_converter.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/message_pump.h"

namespace {

// Size of the local full-path buffer in char16_t units; ConvertToFullPath is given its size in
// bytes.
constexpr int kFullPathUnits = 1024;

// Holds the soft-sound type table's critical section for its scope and does nothing when there is
// no table; the player-list link, unlink and walks in this file take it.
class TypeLock {
public:
    TypeLock() : table_(GetHandleTypeTable(kHandleTypeSoftSound)) {
        if (table_ != nullptr) {
            LockCriticalSection(&table_->lock, __FILE__, __LINE__);
        }
    }
    ~TypeLock() {
        if (table_ != nullptr) {
            UnlockCriticalSection(&table_->lock);
        }
    }
    TypeLock(const TypeLock &) = delete;
    TypeLock &operator=(const TypeLock &) = delete;

private:
    HandleTypeTable *table_;
};

// Rounds a byte count up to a whole number of frames; an align of 0 or less leaves it unchanged.
// Example: 1001 bytes at align 4 gives 1004.
int64_t RoundUpToFrames(int64_t bytes, int align) {
    return align > 0 ? (bytes + align - 1) / align * align : bytes;
}

// The record once a pending asynchronous load of the handle has ended (the
// handle check waits for it); null when it failed or the handle went.
SoftSound *WaitForLoad(DxHandleValue handle) {
    return reinterpret_cast<SoftSound *>(CheckHandle(kHandleTypeSoftSound, handle));
}

// Filters handed to DeleteAllHandlesOfType, each answering 1 or 0 from the record's IsPlayer flag.
int IsPlayerHandle(HandleHeader *block) {
    return reinterpret_cast<SoftSound *>(block)->IsPlayer;
}

int IsNotPlayerHandle(HandleHeader *block) {
    return reinterpret_cast<SoftSound *>(block)->IsPlayer == 0 ? 1 : 0;
}

// -1 before the sound system has started; otherwise a fresh soft-sound handle whose record is
// filled later.
DxHandleValue NewHandle() {
    if (SoundSystem.Started == 0) {
        return -1;
    }
    // As the other creating calls, wait while the window is inactive.
    WaitWhileInactive();
    return AddHandle(kHandleTypeSoftSound, 0, -1);
}

// Decodes a named file or, with no name, a memory image into the handle's data record. The stream
// is opened, the whole sound is decoded to one temporary block, the converter is torn down and the
// stream closed, and only then is the record sized and filled.
int DecodeInto(const SoundLoadParams *params, DxHandleValue handle, const char16_t *name, const void *image,
               int imageSize) {
    if (IsSoundOutputStarted() == 0) {
        return -1;
    }
    StreamHandle file = 0;
    MemoryStream *memory = nullptr;
    const StreamAccessFunctions *functions = nullptr;
    uintptr_t data = 0;
    if (name != nullptr) {
        file = StreamOpen(name, 0);
        if (file == 0) {
            return -1;
        }
        functions = GetFileStreamFunctions();
        data = static_cast<uintptr_t>(file);
    } else {
        if (image == nullptr || imageSize <= 0) {
            return -1;
        }
        memory = CreateMemoryStream(image, static_cast<uint64_t>(imageSize));
        if (memory == nullptr) {
            return -1;
        }
        functions = GetMemStreamFunctions();
        data = reinterpret_cast<uintptr_t>(memory);
    }
    // Closes whichever source was opened; the other stays zero or null, so it is skipped.
    auto closeSource = [&] {
        if (file != 0) {
            StreamClose(file);
        }
        if (memory != nullptr) {
            DeleteMemoryStream(memory);
        }
    };
    SoundConverter converter{};
    if (SetupSoundConverter(&converter, functions, data, params->SoundConverterDisableMask, params->VorbisWordSize,
                            params->UseOlderVorbisReader) != 0) {
        PrintLogUtf16(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
        closeSource();
        return -1;
    }
    WAVEFORMATEX format{};
    void *decoded = nullptr;
    uint32_t bytes = 0;
    if (DecodeWholeSound(&converter, &format, &decoded, &bytes) != 0) {
        PrintLogUtf16(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
        TerminateSoundConverter(&converter);
        closeSource();
        return -1;
    }
    // The converter reads through the stream, so it is terminated before the stream is closed.
    TerminateSoundConverter(&converter);
    closeSource();
    const int align = format.blockAlign;
    int result = -1;
    // The frame count is bytes / blockAlign, dropping any partial trailing frame: 1000002 bytes at
    // align 4 make 250000 frames and 1000000 copied bytes. A zero blockAlign fails the load.
    if (align > 0 &&
        AddSoftSoundData(handle, 0, format.channels, format.bitsPerSample, static_cast<int>(format.samplesPerSec),
                         format.formatTag == kWaveFormatFloat ? 1 : 0, bytes / align) == 0) {
        // Loads run in the workers too, where a handle check must not wait.
        auto *sound = reinterpret_cast<SoftSound *>(CheckHandleNoWait(kHandleTypeSoftSound, handle));
        if (sound != nullptr) {
            std::memcpy(sound->Data, decoded, static_cast<size_t>(sound->FrameCount) * align);
            result = 0;
        }
    }
    // The decoded block is freed on success and on failure alike.
    MemFree(decoded);
    return result;
}

// Worker side of LoadSoftSoundWithParams: the unpack order must match its pack order exactly, and
// the name is always packed, so hasName decides between the name and the image.
void LoadAsyncBody(AsyncLoadRequest *request) {
    int position = 0, bytes = 0;
    // The packed record need not be aligned: it is copied out.
    SoundLoadParams params{};
    std::memcpy(&params, UnpackAsyncBytes(request->parameters, &position, &bytes), sizeof params);
    const DxHandleValue handle = UnpackAsyncInt(request->parameters, &position);
    const int hasName = UnpackAsyncInt(request->parameters, &position);
    const char16_t *name = UnpackAsyncWideString(request->parameters, &position);
    const auto *image =
        reinterpret_cast<const void *>(static_cast<uintptr_t>(UnpackAsyncInt64(request->parameters, &position)));
    const int imageSize = UnpackAsyncInt(request->parameters, &position);
    // When WaitForLoadBegun answers false the request ends here without calling FinishAsyncLoad.
    if (!WaitForLoadBegun(handle)) {
        return;
    }
    const int result = DecodeInto(&params, handle, hasName != 0 ? name : nullptr, image, imageSize);
    // The last argument marks failure when the decode returned a negative result.
    FinishAsyncLoad(kHandleTypeSoftSound, handle, result, result < 0);
}

// With a model handle (0 or above), its channels, bits, rate and float flag replace the arguments
// and only frameCount is kept; a failing model lookup fails the make.
int MakeBody(DxHandleValue handle, int channels, int bits, int rate, int64_t frameCount, int isFloat,
             DxHandleValue model) {
    if (IsSoundOutputStarted() == 0) {
        return -1;
    }
    if (model >= 0 && GetSoftSoundFormat(model, &channels, &bits, &rate, &isFloat) != 0) {
        return -1;
    }
    return AddSoftSoundData(handle, 0, channels, bits, rate, isFloat, frameCount);
}

// Worker side of MakeSoftSound; reads the fields in the order MakeSoftSound packs them, the frame
// count as a 64-bit value.
void MakeAsyncBody(AsyncLoadRequest *request) {
    int position = 0;
    const DxHandleValue handle = UnpackAsyncInt(request->parameters, &position);
    UnpackAsyncInt(request->parameters, &position); // the player flag: always 0
    const int channels = UnpackAsyncInt(request->parameters, &position);
    const int bits = UnpackAsyncInt(request->parameters, &position);
    const int rate = UnpackAsyncInt(request->parameters, &position);
    const int64_t frames = UnpackAsyncInt64(request->parameters, &position);
    const int isFloat = UnpackAsyncInt(request->parameters, &position);
    const DxHandleValue model = UnpackAsyncInt(request->parameters, &position);
    if (!WaitForLoadBegun(handle)) {
        return;
    }
    const int result = MakeBody(handle, channels, bits, rate, frames, isFloat, model);
    FinishAsyncLoad(kHandleTypeSoftSound, handle, result, result < 0);
}

// Refills the player's voice and tracks when playback has passed the end of the data. Writing
// happens only when the play cursor lies in the Lead bytes just behind WritePosition; it then
// writes fromD + Lead bytes, putting the write position 2·Lead past the cursor. Example: Lead 100,
// cursor 40 bytes past D: 140 bytes are written and the new WritePosition is cursor + 200.
void RefillPlayer(SoftSound *sound) {
    SoftSoundPlayer &p = sound->Player;
    const int align = sound->BufferFormat.blockAlign;
    const int64_t size = p.VoiceSize;
    if (align <= 0 || size <= 0) {
        return;
    }
    int64_t cursor = 0;
    if (GetSoundBufferPosition(&p.Voice, &cursor, nullptr) != 0) {
        return;
    }
    const uint32_t P = static_cast<uint32_t>(cursor % size);
    // Once silence has started at DataEnd, the cursor's move from LastCursor to P is tested for
    // crossing DataEnd, both without and with a wrap past the buffer's end; a crossing sets
    // RanDry, otherwise LastCursor advances.
    if (p.DataEnd >= 0 && p.RanDry == 0) {
        const uint32_t C = p.LastCursor, E = static_cast<uint32_t>(p.DataEnd);
        if ((C < P && C <= E && E <= P) || (P < C && (E >= C || E <= P))) {
            p.RanDry = 1;
        } else {
            p.LastCursor = P;
        }
    }
    const int64_t W = p.WritePosition;
    // D is the start of the Lead window behind the write position, wrapped into the buffer.
    int64_t D = W - p.Lead;
    if (D < 0) {
        D += size;
    }
    const int64_t span = (W - D + size) % size;
    const int64_t fromD = (P - D + size) % size;
    // Cursor not within the window from D to W: nothing is written this time.
    if (fromD > span) {
        return;
    }
    const int64_t frames = (fromD + p.Lead) / align;
    if (frames <= 0) {
        return;
    }
    // Takes what the ring holds up to the needed count; an empty ring makes the full count be
    // written as silence instead.
    const int64_t taken = std::min<int64_t>(frames, p.BufferedFrames);
    const int64_t written = (taken > 0 ? taken : frames) * align;
    void *part1 = nullptr, *part2 = nullptr;
    int64_t size1 = 0, size2 = 0;
    if (LockSoundBuffer(&p.Voice, W, written, &part1, &size1, &part2, &size2) != 0) {
        return;
    }
    if (taken > 0) {
        ReadRingBuffer(&p.Ring, part1, static_cast<int32_t>(size1), 0);
        if (part2 != nullptr) {
            ReadRingBuffer(&p.Ring, part2, static_cast<int32_t>(size2), 0);
        }
    } else {
        const int silence = sound->BufferFormat.bitsPerSample == 8 ? 127 : 0;
        std::memset(part1, silence, static_cast<size_t>(size1));
        if (part2 != nullptr) {
            std::memset(part2, silence, static_cast<size_t>(size2));
        }
    }
    UnlockSoundBuffer(&p.Voice, part1, size1, part2, size2);
    // The first silent write marks DataEnd at its start and records the cursor, so later calls
    // watch for the cursor crossing it; data arriving after RanDry clears the markers.
    if (taken == 0 && p.DataEnd < 0) {
        p.DataEnd = static_cast<int>(W);
        p.LastCursor = P;
        p.RanDry = 0;
    } else if (taken > 0 && p.RanDry != 0) {
        p.RanDry = 0;
        p.LastCursor = 0;
        p.DataEnd = -1;
    }
    p.BufferedFrames -= static_cast<int>(taken);
    // Advances the write position by the bytes written, wrapped into the voice.
    p.WritePosition = static_cast<uint32_t>((W + written) % size);
}

} // namespace

int InitSoftSoundHandle(HandleHeader *) {
    return 0;
}

// Data records free their waveform; players close the ring, release the voice if one was made, and
// leave the player list under the type lock when linked.
int TermSoftSoundHandle(HandleHeader *block) {
    auto *sound = reinterpret_cast<SoftSound *>(block);
    if (sound->IsPlayer == 0) {
        if (sound->Data != nullptr) {
            MemFree(sound->Data);
            sound->Data = nullptr;
        }
        return 0;
    }
    SoftSoundPlayer &p = sound->Player;
    TermRingBuffer(&p.Ring);
    if (p.Voice.Valid != 0) {
        ReleaseSoundBuffer(&p.Voice);
    }
    // Linked when either neighbour pointer is set; an unlinked player skips the lock.
    if (p.Node.next != nullptr || p.Node.previous != nullptr) {
        TypeLock lock;
        RemoveHandleListNode(&p.Node);
    }
    return 0;
}

SoftSound *GetSoftSound(DxHandleValue handle) {
    return reinterpret_cast<SoftSound *>(CheckHandle(kHandleTypeSoftSound, handle));
}

// Fills the format first for both kinds: blockAlign is bits/8 × channels, so 16-bit stereo gives
// 4, and avgBytesPerSec at 44100 Hz is 176400. The no-wait handle check lets load workers call it.
int AddSoftSoundData(DxHandleValue handle, int isPlayer, int channels, int bits, int rate, int isFloat,
                     int64_t frameCount) {
    auto *sound = reinterpret_cast<SoftSound *>(CheckHandleNoWait(kHandleTypeSoftSound, handle));
    if (sound == nullptr || channels <= 0 || channels > 0xFFFF || rate <= 0) {
        return -1;
    }
    sound->IsPlayer = isPlayer;
    WAVEFORMATEX &f = sound->BufferFormat;
    f.formatTag = isFloat != 0 ? kWaveFormatFloat : kWaveFormatPcm;
    f.bitsPerSample = static_cast<uint16_t>(isFloat != 0 ? 32 : bits);
    f.channels = static_cast<uint16_t>(channels);
    f.samplesPerSec = static_cast<uint32_t>(rate);
    f.blockAlign = static_cast<uint16_t>(f.bitsPerSample / 8 * channels);
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    f.extraSize = 0;
    if (isPlayer == 0) {
        // The length and its byte count are checked in 64 bits before anything is allocated.
        const int64_t bytes = frameCount * f.blockAlign;
        if (frameCount < 0 || frameCount > 0xFFFFFFFFll || f.blockAlign == 0 ||
            (frameCount > 0 && bytes / frameCount != f.blockAlign)) {
            WriteLogUtf16(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData\n");
            return -1;
        }
        sound->FrameCount = frameCount;
        // At least one byte is allocated, so a zero-frame record still gets a non-null Data.
        sound->Data =
            static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(std::max<int64_t>(bytes, 1)), __FILE__, __LINE__));
        if (sound->Data == nullptr) {
            WriteLogUtf16(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData\n");
            return -1;
        }
        return 0;
    }
    SoftSoundPlayer &p = sound->Player;
    p.BufferedFrames = 0;
    InitRingBuffer(&p.Ring);
    // Voice length: avgBytesPerSec reduced modulo 2^24 and rounded to frames, which for rates
    // under 2^24 bytes per second is one second of audio, such as 176400 bytes for 44100 Hz 16-bit
    // stereo.
    const int64_t voiceBytes = RoundUpToFrames(f.avgBytesPerSec % (1 << 24), f.blockAlign);
    if (voiceBytes <= 0 || CreateSoundBuffer(&p.Voice, voiceBytes, &f, nullptr, 0, 0, 0) != 0) {
        WriteLogUtf16(u"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました\n");
        return -1;
    }
    p.VoiceSize = static_cast<int>(voiceBytes);
    p.WritePosition = 0;
    p.DataEnd = -1;
    p.LastCursor = 0;
    p.RanDry = 0;
    p.Active = 0;
    // Lead is 8/256 (one thirty-second) of a second rounded up to frames: 176400·8/256 = 5512
    // bytes, already a multiple of 4.
    p.Lead = static_cast<int>(RoundUpToFrames(int64_t{f.avgBytesPerSec} * 8 / 256, f.blockAlign));
    // The list link is made under the type lock, the same lock UpdateSoftSoundPlayers and
    // PauseAllSoftSoundPlayers hold while walking the list.
    TypeLock lock;
    AddHandleListNode(&SoundSystem.SoftSoundPlayerList[0], &p.Node, handle, sound);
    return 0;
}

// Creates the handle first; each failure path below deletes it again, so a -1 result leaves no
// handle behind.
DxHandleValue LoadSoftSoundWithParams(const SoundLoadParams *params, const char16_t *name, const void *image,
                                      int imageSize, int async) {
    const DxHandleValue handle = NewHandle();
    if (handle < 0) {
        return -1;
    }
    char16_t fullPath[kFullPathUnits] = {};
    if (name != nullptr) {
        // The name is resolved to a full path here on the calling thread, and that path is what
        // both the worker and the in-place decode open.
        ConvertToFullPath(name, fullPath, sizeof fullPath, nullptr);
    }
    if (async != 0) {
        // The params are copied and packed by value, but the image is packed as a pointer, so its
        // memory must stay valid until the worker has decoded it.
        const SoundLoadParams copy = *params;
        const int entered = EnterRequest(handle, LoadAsyncBody, [&](void *block, int *position) {
            PackAsyncBytes(block, position, &copy, sizeof copy);
            PackAsyncInt(block, position, handle);
            PackAsyncInt(block, position, name != nullptr ? 1 : 0);
            PackAsyncWideString(block, position, fullPath);
            PackAsyncInt64(block, position, static_cast<int64_t>(reinterpret_cast<uintptr_t>(image)));
            PackAsyncInt(block, position, imageSize);
        });
        // On 0 from EnterRequest the handle is returned at once while its load is still pending.
        if (entered == 0) {
            return handle;
        }
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    if (DecodeInto(params, handle, name != nullptr ? fullPath : nullptr, image, imageSize) != 0) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

DxHandleValue LoadSoftSoundFile(const char16_t *name) {
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    return LoadSoftSoundWithParams(&params, name, nullptr, 0, GetAsyncLoadFlag());
}

// bits and isFloat go on to AddSoftSoundData, which forces 32 bits for float data.
DxHandleValue MakeSoftSound(int channels, int bits, int rate, int64_t frameCount, int isFloat, DxHandleValue model,
                            int async) {
    const DxHandleValue handle = NewHandle();
    if (handle < 0) {
        return -1;
    }
    if (async != 0) {
        const int entered = EnterRequest(handle, MakeAsyncBody, [&](void *block, int *position) {
            PackAsyncInt(block, position, handle);
            // The player flag, which the worker reads and discards.
            PackAsyncInt(block, position, 0);
            PackAsyncInt(block, position, channels);
            PackAsyncInt(block, position, bits);
            PackAsyncInt(block, position, rate);
            PackAsyncInt64(block, position, frameCount);
            PackAsyncInt(block, position, isFloat);
            PackAsyncInt(block, position, model);
        });
        if (entered == 0) {
            return handle;
        }
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    if (MakeBody(handle, channels, bits, rate, frameCount, isFloat, model) != 0) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

// The zero channel, bit and rate arguments are placeholders; MakeBody replaces them with the
// model's format.
DxHandleValue MakeSoftSoundLike(DxHandleValue model, int64_t frameCount) {
    if (model < 0) {
        return -1;
    }
    return MakeSoftSound(0, 0, 0, frameCount, 0, model, GetAsyncLoadFlag());
}

DxHandleValue MakeFloatSoftSound(int channels, int rate, int64_t frameCount) {
    return MakeSoftSound(channels, 32, rate, frameCount, 1, -1, GetAsyncLoadFlag());
}

// Waits for a pending load; -1 for an invalid handle or a player.
int64_t GetSoftSoundFrameCount(DxHandleValue handle) {
    SoftSound *sound = WaitForLoad(handle);
    if (sound == nullptr || sound->IsPlayer != 0) {
        return -1;
    }
    return sound->FrameCount;
}

// Each output pointer is optional; players and invalid handles answer -1.
int GetSoftSoundFormat(DxHandleValue handle, int *channels, int *bits, int *rate, int *isFloat) {
    SoftSound *sound = WaitForLoad(handle);
    if (sound == nullptr || sound->IsPlayer != 0) {
        return -1;
    }
    if (channels != nullptr) {
        *channels = sound->BufferFormat.channels;
    }
    if (bits != nullptr) {
        *bits = sound->BufferFormat.bitsPerSample;
    }
    if (rate != nullptr) {
        *rate = static_cast<int>(sound->BufferFormat.samplesPerSec);
    }
    if (isFloat != nullptr) {
        *isFloat = sound->BufferFormat.formatTag == kWaveFormatFloat ? 1 : 0;
    }
    return 0;
}

// Both answer -1 before the sound system has started, otherwise what DeleteAllHandlesOfType
// returns with the matching filter.
int DeleteAllSoftSounds() {
    if (SoundSystem.Started == 0) {
        return -1;
    }
    return DeleteAllHandlesOfType(kHandleTypeSoftSound, IsPlayerHandle);
}

int DeleteAllSoftSoundPlayers() {
    if (SoundSystem.Started == 0) {
        return -1;
    }
    return DeleteAllHandlesOfType(kHandleTypeSoftSound, IsNotPlayerHandle);
}

// Refills only players marked Active, holding the type lock that the link and unlink in this file
// also take. The walk stops at a node with no successor, so that node is not visited.
int UpdateSoftSoundPlayers() {
    if (IsSoundOutputStarted() == 0) {
        return -1;
    }
    TypeLock lock;
    HandleListNode *head = &SoundSystem.SoftSoundPlayerList[0];
    for (HandleListNode *node = head->next; node != nullptr && node->next != nullptr; node = node->next) {
        auto *sound = static_cast<SoftSound *>(node->data);
        if (sound->Player.Active != 0) {
            RefillPlayer(sound);
        }
    }
    return 0;
}

// Pausing stops each ready, playing voice and records in HeldOnDeactivation and WasPlaying that it
// was playing; a voice already held is skipped, so a second pause cannot overwrite WasPlaying with
// 0. Resuming restarts only voices held while playing, with their own loop flag, while inactive
// players just drop the hold.
int PauseAllSoftSoundPlayers(int pause) {
    if (SoundSystem.Started == 0 || IsSoundOutputStarted() == 0) {
        return -1;
    }
    TypeLock lock;
    HandleListNode *head = &SoundSystem.SoftSoundPlayerList[0];
    for (HandleListNode *node = head->next; node != nullptr && node->next != nullptr; node = node->next) {
        SoftSoundPlayer &p = static_cast<SoftSound *>(node->data)->Player;
        if (pause != 0) {
            if (IsSoundBufferReady(&p.Voice) == 0 || p.HeldOnDeactivation != 0) {
                continue;
            }
            const int status = GetSoundBufferStatus(&p.Voice);
            // A failed status query clears the hold and leaves the voice alone.
            if (status == -1) {
                p.HeldOnDeactivation = 0;
                continue;
            }
            p.HeldOnDeactivation = 1;
            p.WasPlaying = status != 0 ? 1 : 0;
            if (status != 0) {
                // The 1 is the keepSubmix argument of the stop form.
                StopSoundBuffer(&p.Voice, 1);
            }
        } else if (p.Active == 0) {
            p.HeldOnDeactivation = 0;
        } else if (IsSoundBufferReady(&p.Voice) != 0) {
            if (p.HeldOnDeactivation == 1 && p.WasPlaying == 1) {
                PlaySoundBuffer(&p.Voice, p.Voice.Loop);
            }
            p.HeldOnDeactivation = 0;
        }
    }
    return 0;
}
