/*
 * Streams audio from up to kStreamSourceMax sources into one ring-buffer voice, pulling sample
 * data through a sound converter per source. AddSreamSound appends a source: decoded whole into a
 * WAVE image, kept as a raw image, or read from the caller's stream. The first source's format
 * creates the voice, and later sources must match it. Playing claims the voice, seeks the current
 * source to ReadPos and does a first fill; RefillStreamSound then keeps writing ahead of the play
 * cursor, with AdvanceStreamSource handling repeats, source changes, loop wraps and end padding.
 * StreamWritePos/StreamWriteLimit bound the write window, ReadPos is the byte offset in the
 * current source, and PlayPos is kept from cursor movement by UpdatePlayPositionRecord, mostly
 * under SoundLock.
 */
#include "rezov/sound/stream_sound.h"

#include <cstring>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/base/thread.h"
#include "rezov/file/memory_stream.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/sound/wave_image.h"

namespace {

// Holds the sound-type critical section for a scope; copying is deleted so each lock is released
// exactly once by its own destructor.
class SoundLock {
public:
    SoundLock() : lock_(SoundTypeLock()) { LockCriticalSection(lock_, __FILE__, __LINE__); }
    ~SoundLock() { UnlockCriticalSection(lock_); }
    SoundLock(const SoundLock &) = delete;
    SoundLock &operator=(const SoundLock &) = delete;

private:
    TracedCriticalSection *lock_;
};

// Public entry points return -1 unless both the sound system and the output are started.
bool SystemUp() {
    return SoundSystem.Started != 0 && IsSoundOutputStarted() != 0;
}

// Bytes per sample frame, or 1 when blockAlign is 0, so the many divisions by it can never divide
// by zero.
int64_t Align(const SoundHandle *sound) {
    return sound->BufferFormat.blockAlign != 0 ? sound->BufferFormat.blockAlign : 1;
}

// Rounds toward zero to a multiple of align: 10 with align 4 gives 8, and -10 gives -8.
int64_t AlignDown(int64_t bytes, int64_t align) {
    return bytes - bytes % align;
}

// Sets up a source's image as a memory stream the converter reads.
bool OpenImageStream(StreamSource &source) {
    // The memory stream reads ImageData in place, so the image has to stay allocated until
    // CloseImageStream runs; DropSource keeps that order.
    MemoryStream *stream = CreateMemoryStream(source.ImageData, static_cast<uint64_t>(source.ImageSize));
    if (stream == nullptr) {
        return false;
    }
    // The converter later reads through source.ImageStream, passing ImageStreamData back as its
    // stream handle.
    source.ImageStream = *GetMemStreamFunctions();
    source.ImageStreamData = reinterpret_cast<uintptr_t>(stream);
    return true;
}

// Zeroing the handle makes a second call do nothing.
void CloseImageStream(StreamSource &source) {
    if (source.ImageStreamData != 0) {
        source.ImageStream.close(source.ImageStreamData);
        source.ImageStreamData = 0;
    }
}

// The converter, set up on the image stream, is terminated first, then the stream is closed, then
// the image it read is freed.
void DropSource(StreamSource &source) {
    TerminateSoundConverter(&source.Converter);
    CloseImageStream(source);
    if (source.ImageData != nullptr) {
        MemFree(source.ImageData);
        source.ImageData = nullptr;
    }
}

// Decodes the whole stream and keeps it as a WAVE image (create type 0).
bool MakeDecodedImage(SoundLoadParams *params, const StreamAccessFunctions *functions, uintptr_t data,
                      StreamSource &source) {
    void *raw = nullptr;
    int64_t rawSize = 0;
    // Failure here returns before anything else is allocated, so there is nothing to release.
    if (LoadStreamToMemory(functions, data, &raw, &rawSize) != 0) {
        PrintLogUtf16(u"音声データの読み込みに失敗しました");
        return false;
    }
    MemoryStream *stream = CreateMemoryStream(raw, static_cast<uint64_t>(rawSize));
    SoundConverter converter{};
    void *pcm = nullptr;
    uint32_t pcmSize = 0;
    WAVEFORMATEX format{};
    // The chain stops at the first failure: a null stream skips converter setup, and a failed
    // setup skips decoding, leaving pcm null.
    bool decoded = stream != nullptr &&
                   SetupSoundConverter(&converter, GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream),
                                       params->SoundConverterDisableMask, params->VorbisWordSize,
                                       params->UseOlderVorbisReader) == 0 &&
                   DecodeWholeSound(&converter, &format, &pcm, &pcmSize) == 0;
    // The temporary converter, stream and raw input are released whether or not decoding worked;
    // the converter was zero-initialised, so terminating it is done even if setup never ran.
    TerminateSoundConverter(&converter);
    if (stream != nullptr) {
        DeleteMemoryStream(stream);
    }
    MemFree(raw);
    if (!decoded) {
        PrintLogUtf16(u"音声データの変換に失敗しました");
        return false;
    }
    void *image = nullptr;
    int64_t imageSize = 0;
    // Whatever the result, pcm is freed straight after this call, and only the image is kept.
    const int made = CreateTempWaveImage(&image, &imageSize, &format, pcm, pcmSize);
    MemFree(pcm);
    if (made != 0) {
        return false;
    }
    // The source takes the image, and a second converter is opened on it, so playback decodes the
    // WAVE image rather than the caller's input; on failure DropSource frees the image again.
    source.ImageData = static_cast<uint8_t *>(image);
    source.ImageSize = imageSize;
    if (!OpenImageStream(source) || SetupSoundConverter(&source.Converter, &source.ImageStream, source.ImageStreamData,
                                                        params->SoundConverterDisableMask, params->VorbisWordSize,
                                                        params->UseOlderVorbisReader) != 0) {
        DropSource(source);
        PrintLogUtf16(u"音声データのオープンに失敗しました");
        return false;
    }
    return true;
}

// Ring offset just past the last byte written, treating part2 as starting at ring offset 0. With
// ring 1000, start 900, size1 100, left1 40 it gives 960; once part1 is full and part2 (size 200)
// has 50 left, it gives 150.
int64_t RegionWriteOffset(const StreamLockRegion &region, int64_t ring) {
    if (region.left1 > 0 || region.size2 == 0) {
        const int64_t offset = region.start + region.size1 - region.left1;
        return ring > 0 ? offset % ring : offset;
    }
    return region.size2 - region.left2;
}

// Bytes not yet filled in either part; the refill loop runs until this reaches zero.
int64_t RegionLeft(const StreamLockRegion &region) {
    return region.left1 + region.left2;
}

// Decodes up to bytes into the region's free space; the count written.
int64_t ReadStreamSource(StreamSource &source, StreamLockRegion &region, int64_t bytes) {
    int64_t got = 0;
    while (got < bytes) {
        // Part1 is filled first; part2 is used only once part1 has no room left.
        const bool first = region.left1 > 0;
        uint8_t *target = first ? region.part1 + region.written1 : region.part2 + region.written2;
        const int64_t room = first ? region.left1 : region.left2;
        // Parts stay null when LockRegion was asked for no bytes, and part2 is null when the lock
        // did not wrap.
        if (room == 0 || target == nullptr) {
            break;
        }
        const int64_t want = room < bytes - got ? room : bytes - got;
        const uint32_t read = ReadSoundConverter(&source.Converter, target, static_cast<uint32_t>(want));
        if (first) {
            region.written1 += read;
            region.left1 -= read;
        } else {
            region.written2 += read;
            region.left2 -= read;
        }
        got += read;
        // A short read means the converter has nothing more for now; the caller then checks
        // EndOfData to decide whether to advance sources.
        if (read < want) {
            break;
        }
    }
    return got;
}

// True when cursor p may be refilled after write offset w with limit a.
bool InRefillWindow(int64_t w, int64_t a, int64_t p) {
    // Write offset below the limit means the window wraps: w 100, a 900 accepts p 950 or 50 but
    // not 500. With a 200 and w 700, p must lie in 200..700; equal values accept any cursor.
    if (w < a) {
        return p >= a || p <= w;
    }
    if (w > a) {
        return a <= p && p <= w;
    }
    return true;
}

// The voice's current play offset inside the ring; the second position output is not requested.
int64_t PlayCursor(SoundBuffer *voice) {
    int64_t cursor = 0;
    GetSoundBufferPosition(voice, &cursor, nullptr);
    return cursor;
}

// Turns cursor movement since LastPlayCursor into PlayPos. It does nothing for unstarted streams
// or an unchanged cursor, so calling it often is harmless.
void UpdatePlayPositionRecord(SoundHandle *sound) {
    SoundBuffer *voice = &sound->Voices[0];
    if (sound->StreamStarted == 0 || voice->Valid == 0) {
        return;
    }
    const int64_t c = PlayCursor(voice);
    const int64_t l = sound->LastPlayCursor;
    if (c == l) {
        return;
    }
    const int64_t b = sound->StreamBufferSize;
    const int64_t w = sound->WrapWriteOffset;
    bool crossed = false;
    if (sound->WrapPending != 0) {
        // For a forward move l<c the wrap offset is crossed when l<w<=c; for a move that went
        // around the ring, when w>l or w<=c.
        crossed = l < c ? (l < w && w <= c) : (w > l || w <= c);
    }
    if (crossed) {
        // After a crossing PlayPos restarts at WrapReadPos plus the bytes played past w: ring
        // 1000, l 800, c 100, w 900 gives 1000-900+100 = 200; l 100, c 500, w 300 gives 200 as
        // well.
        sound->PlayPos = (l > c && w > l ? b - w + c : c - w) + sound->WrapReadPos;
        sound->WrapPending = 0;
    } else {
        // Otherwise adds the distance moved around the ring: l 900, c 100, ring 1000 adds 200.
        sound->PlayPos += l < c ? c - l : b - l + c;
    }
    sound->LastPlayCursor = c;
}

// Advances the write position, wrapping once (written must not exceed the ring), and sets the
// limit lead bytes behind it. Ring 1000, position 900, written 300 gives 200; lead 400 gives limit
// 800. Both feed InRefillWindow on the next pass.
void AfterWrite(SoundHandle *sound, int64_t written, int64_t lead) {
    const int64_t b = sound->StreamBufferSize;
    sound->StreamWritePos += written;
    if (sound->StreamWritePos >= b) {
        sound->StreamWritePos -= b;
    }
    sound->StreamWriteLimit = sound->StreamWritePos - lead;
    if (sound->StreamWriteLimit < 0) {
        sound->StreamWriteLimit += b;
    }
}

// The region is reset first so no stale pointer survives; bytes <= 0 succeeds with null parts,
// which the readers and UnlockRegion treat as nothing to do.
bool LockRegion(SoundBuffer *voice, int64_t start, int64_t bytes, StreamLockRegion &region) {
    region = StreamLockRegion{};
    region.start = start;
    void *part1 = nullptr, *part2 = nullptr;
    if (bytes <= 0) {
        return true;
    }
    if (LockSoundBuffer(voice, start, bytes, &part1, &region.size1, &part2, &region.size2) != 0) {
        return false;
    }
    region.part1 = static_cast<uint8_t *>(part1);
    region.part2 = static_cast<uint8_t *>(part2);
    region.left1 = region.size1;
    region.left2 = region.size2;
    return true;
}

// Unlocks only after a successful non-empty lock, passing the locked sizes rather than the counts
// written.
void UnlockRegion(SoundBuffer *voice, StreamLockRegion &region) {
    if (region.part1 != nullptr) {
        UnlockSoundBuffer(voice, region.part1, region.size1, region.part2, region.size2);
    }
}

// Rewinds to the first source without touching the write window; clearing StreamStarted makes the
// next PrepareStreamSound seek and fill from ReadPos 0.
void ResetToStart(SoundHandle *sound) {
    sound->WrapPending = 0;
    sound->EndedOnce = 0;
    sound->ReadPos = 0;
    sound->PlayPos = 0;
    sound->SourceLoopCount = 0;
    sound->CurrentSource = 0;
    sound->StreamStarted = 0;
}

// A pending value wins over the stored one and its flag is cleared, so it is applied only once;
// the stored fields are left unchanged. Pitch rate scales the final frequency and truncates it:
// 44100 at 1.5 gives 66150.
void ApplyHandleSettings(SoundHandle *sound, SoundBuffer *voice) {
    for (int channel = 0; channel < 8; ++channel) {
        int level = sound->ChannelVolume[channel];
        if (sound->pendingVolumeFlag[channel] != 0) {
            level = sound->pendingVolume[channel];
            sound->pendingVolumeFlag[channel] = 0;
        }
        SetSoundBufferChannelVolume(voice, channel, level);
    }
    int pan = sound->Pan;
    if (sound->pendingPanFlag != 0) {
        pan = sound->pendingPan;
        sound->pendingPanFlag = 0;
    }
    SetSoundBufferPan(voice, pan);
    int frequency = sound->Frequency;
    if (sound->pendingFrequencyFlag != 0) {
        frequency = sound->pendingFrequency;
        sound->pendingFrequencyFlag = 0;
    }
    if (sound->PitchRateFlag != 0) {
        frequency = static_cast<int>(static_cast<float>(frequency) * sound->PitchRate);
    }
    SetSoundBufferFrequency(voice, frequency);
    if (sound->Is3DSound != 0) {
        UpdateSoundBuffer3DPosition(voice, sound->Position3D);
        UpdateSoundBuffer3DRadius(voice, sound->Radius3D);
        UpdateSoundBuffer3DVelocity(voice, sound->Velocity3D);
        ApplySoundBuffer3D(voice);
    }
}

} // namespace

void ApplySoundHandleSettingsToVoice(SoundHandle *sound, SoundBuffer *voice) {
    ApplyHandleSettings(sound, voice);
}

// Returns 0 or -1. The new source goes into Sources[SourceCount], and the count grows only at the
// end, so a failed add leaves earlier sources intact. dataCopied is 1 when the source keeps its
// own copy and 0 when the converter still reads the caller's stream.
int AddSreamSound(SoundLoadParams *params, const StreamAccessFunctions *functions, uintptr_t data, int loopTimes,
                  DxHandleValue handle, int createType, int *dataCopied, DxHandleValue, int noWait) {
    if (IsSoundOutputStarted() == 0) {
        return -1;
    }
    SoundHandle *sound = GetSoundHandle(handle, noWait);
    if (sound == nullptr) {
        return -1;
    }
    // Only added sources are checked: the handle must be a stream, its voice must not be playing,
    // and there must be a free slot.
    if (sound->SourceCount > 0) {
        if (sound->IsStream == 0) {
            WriteLogUtf16(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            return -1;
        }
        if (GetSoundBufferStatus(&sound->Voices[0]) != 0) {
            WriteLogUtf16(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            return -1;
        }
        if (sound->SourceCount >= kStreamSourceMax) {
            WriteLogUtf16(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
            return -1;
        }
    }
    StreamSource &source = sound->Sources[sound->SourceCount];
    // Zeroing leaves null pointers, so DropSource on a half-built slot is harmless; LoopEnd -1
    // means no loop end.
    std::memset(&source, 0, sizeof source);
    source.CreateType = createType;
    source.LoopEnd = -1;
    functions->seek(data, 0, 0);
    switch (createType) {
    // Memory type decodes everything now; memory-image type keeps the encoded bytes and decodes
    // while playing.
    case kSoundCreateTypeMemory:
        if (!MakeDecodedImage(params, functions, data, source)) {
            return -1;
        }
        *dataCopied = 1;
        break;
    case kSoundCreateTypeMemImage: {
        void *image = nullptr;
        int64_t imageSize = 0;
        if (LoadStreamToMemory(functions, data, &image, &imageSize) != 0) {
            PrintLogUtf16(u"音声データの読み込みに失敗しました");
            return -1;
        }
        source.ImageData = static_cast<uint8_t *>(image);
        source.ImageSize = imageSize;
        if (!OpenImageStream(source) ||
            SetupSoundConverter(&source.Converter, &source.ImageStream, source.ImageStreamData,
                                params->SoundConverterDisableMask, params->VorbisWordSize,
                                params->UseOlderVorbisReader) != 0) {
            DropSource(source);
            PrintLogUtf16(u"音声データのオープンに失敗しました");
            return -1;
        }
        *dataCopied = 1;
        break;
    }
    case kSoundCreateTypeFile:
        // FileStream selects the larger ring below and the larger lead and fill targets in
        // RefillStreamSound.
        sound->FileStream = 1;
        if (SetupSoundConverter(&source.Converter, functions, data, params->SoundConverterDisableMask,
                                params->VorbisWordSize, params->UseOlderVorbisReader) != 0) {
            PrintLogUtf16(u"音声データのオープンに失敗しました");
            return -1;
        }
        *dataCopied = 0;
        break;
    default:
        return -1;
    }
    // A loop area counts as given when either the millisecond or the sample start and end differ;
    // otherwise the converter's own loop area, if it reports one, is written back into params.
    const bool areaGiven =
        params->LoopStartMs != params->LoopEndMs || params->LoopStartSamples != params->LoopEndSamples;
    if (createType != kSoundCreateTypeMemory && !areaGiven && params->IgnoreLoopInfo == 0) {
        int64_t start = -1, end = -1;
        if (GetSoundConverterLoopArea(&source.Converter, &start, &end) == 0) {
            params->LoopStartSamples = start;
            params->LoopEndSamples = end;
        }
    }
    WAVEFORMATEX format{};
    GetSoundConverterFormat(&source.Converter, &format);
    if (sound->SourceCount > 0) {
        // Every later source must match the first source's WAVEFORMATEX byte for byte.
        if (std::memcmp(&format, &sound->BufferFormat, sizeof format) != 0) {
            DropSource(source);
            PrintLogUtf16(u"フォーマットの違う音声データは同時に使うことは出来ません");
            return -1;
        }
    } else {
        sound->BufferFormat = format;
        const int64_t align = format.blockAlign != 0 ? format.blockAlign : 1;
        // One second of audio, or 13 seconds for file sources, rounded up to whole frames: 176400
        // bytes per second with frame size 4 gives 176400 or 2293200.
        int64_t ring = static_cast<int64_t>(format.avgBytesPerSec) * (createType == kSoundCreateTypeFile ? 13 : 1);
        ring = (ring + align - 1) / align * align;
        sound->StreamBufferSize = ring;
        // The voice is created only with the first source; a zero avgBytesPerSec gives ring 0 and
        // fails here.
        if (ring <= 0 || CreateSoundVoices(&format, ring, 1, 1, handle, -1, noWait) != 0) {
            DropSource(source);
            return -1;
        }
        sound->StreamBufferOwner = -1;
        sound->Frequency = static_cast<int>(format.samplesPerSec);
        sound->StreamBufferSharers = 0;
        sound->StreamBufferUser = -1;
        sound->DeletePending = 0;
    }
    // Narrowed to int8_t; -1 is the value AdvanceStreamSource treats as looping forever to
    // LoopPoint.
    source.LoopTimes = static_cast<int8_t>(loopTimes);
    sound->SourceCount += 1;
    // Recomputed over all sources: each converter's output size in bytes divided by the frame
    // size.
    int64_t total = 0;
    for (int i = 0; i < sound->SourceCount; ++i) {
        total += GetSoundConverterOutputSize(&sound->Sources[i].Converter) / Align(sound);
    }
    sound->TotalSamples = total;
    return 0;
}

int AddStreamSoundFile(SoundLoadParams *params, const char16_t *name, int loopTimes, DxHandleValue handle,
                       int createType, DxHandleValue share, int noWait) {
    if (IsSoundOutputStarted() == 0 || GetSoundHandle(handle, noWait) == nullptr) {
        return -1;
    }
    const StreamHandle stream = StreamOpen(name, 0);
    if (stream == 0) {
        PrintLogWide(u"Sound File Open Error : %s", name);
        return -1;
    }
    int copied = 0;
    // On failure the stream is closed here; on success it stays open only when the converter still
    // reads it (dataCopied 0).
    if (AddSreamSound(params, GetFileStreamFunctions(), stream, loopTimes, handle, createType, &copied, share,
                      noWait) != 0) {
        StreamClose(stream);
        PrintLogWide(u"Sound File Setup Error : %s", name);
        return -1;
    }
    if (copied == 1) {
        StreamClose(stream);
    }
    // Marks the slot just added as owning its stream.
    SoundHandle *sound = GetSoundHandle(handle, 1);
    sound->SourceOwnsStream[sound->SourceCount - 1] = 1;
    return 0;
}

int AddStreamSoundMemImage(SoundLoadParams *params, const void *image, int64_t size, int loopTimes,
                           DxHandleValue handle, int createType, DxHandleValue share, int noWait) {
    if (IsSoundOutputStarted() == 0 || GetSoundHandle(handle, noWait) == nullptr) {
        return -1;
    }
    // A negative size is treated as an empty image.
    MemoryStream *stream = CreateMemoryStream(image, static_cast<uint64_t>(size < 0 ? 0 : size));
    if (stream == nullptr) {
        PrintLogUtf16(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    int copied = 0;
    // File type becomes memory-image type, so the source always keeps its own copy, which lets the
    // wrapping stream be deleted right after the add.
    const int type = createType == kSoundCreateTypeFile ? kSoundCreateTypeMemImage : createType;
    if (AddSreamSound(params, GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream), loopTimes, handle, type,
                      &copied, share, noWait) != 0) {
        DeleteMemoryStream(stream);
        PrintLogUtf16(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        return -1;
    }
    DeleteMemoryStream(stream);
    SoundHandle *sound = GetSoundHandle(handle, 1);
    sound->SourceOwnsStream[sound->SourceCount - 1] = 1;
    return 0;
}

int GetStreamBufferVoice(DxHandleValue handle, SoundHandle *sound, SoundBuffer **voice, int takeOver) {
    // No load path shares a stream's voice: each stream plays through its own.
    if (sound->Voices[0].Valid == 0) {
        // Fails without a valid voice. When another handle uses the voice, it fails unless
        // takeOver is set, in which case that handle is stopped first.
        return -1;
    }
    if (sound->StreamBufferUser != -1 && sound->StreamBufferUser != handle) {
        if (takeOver == 0) {
            return -1;
        }
        StopStreamSound(sound->StreamBufferUser, 0);
    }
    sound->StreamBufferUser = handle;
    *voice = &sound->Voices[0];
    return 0;
}

// Returns 0 in every skip case: not a stream, already playing when waiting is allowed, voice held
// by another handle, or already started. Otherwise it rewinds the voice and marks nothing written,
// so the refill takes its first-fill branch from offset 0.
int PrepareStreamSound(DxHandleValue handle, int noWait) {
    if (!SystemUp()) {
        return -1;
    }
    SoundHandle *sound = GetSoundHandle(handle, noWait);
    if (sound == nullptr || sound->IsStream == 0) {
        return 0;
    }
    if (noWait == 0 && IsStreamSoundPlayingRecord(sound) == 1) {
        return 0;
    }
    SoundBuffer *voice = nullptr;
    if (GetStreamBufferVoice(handle, sound, &voice, 0) != 0 || sound->StreamStarted != 0) {
        return 0;
    }
    SetSoundBufferPosition(voice, 0);
    sound->StreamWritePos = kStreamNothingWritten;
    sound->StreamWriteLimit = -1;
    sound->LastPlayCursor = 0;
    sound->EndReached = 0;
    // The converter seeks in frames: ReadPos 8000 with frame size 4 seeks to 2000.
    SeekSoundConverter(&sound->Sources[sound->CurrentSource].Converter, sound->ReadPos / Align(sound));
    {
        SoundLock lock;
        // StreamStarted is set under the lock because RefillStreamSound tests it from the stream
        // thread.
        sound->StreamStarted = 1;
    }
    RefillStreamSound(handle, noWait);
    return 0;
}

namespace {

// Claims the voice and prepares it; 1 when it already plays and top is 0.
int SetupStreamSoundPlay(DxHandleValue handle, SoundHandle *sound, int playType, int top, SoundBuffer **voice) {
    // Takes the voice over from any other handle, so this fails only when there is no valid voice.
    if (GetStreamBufferVoice(handle, sound, voice, 1) != 0) {
        return -1;
    }
    if (top == 0 && IsStreamSoundPlayingRecord(sound) == 1) {
        return 1;
    }
    // Stopping first also updates PlayPos, which the top check below reads.
    StopStreamSoundRecord(sound);
    // When bit 2 of the play type changes after the stream has ended once, playback rewinds to the
    // first source.
    if (((playType ^ sound->StreamPlayType) & 2) != 0 && sound->EndedOnce != 0) {
        ResetToStart(sound);
    }
    // top 1 always plays from the start, rewinding unless PlayPos is already 0.
    if (top == 1) {
        sound->EndedOnce = 0;
        if (sound->PlayPos != 0) {
            ResetToStart(sound);
        }
    }
    sound->StreamPlayType = playType;
    sound->StopRequest = 0;
    PrepareStreamSound(handle, 0);
    ApplyHandleSettings(sound, *voice);
    return 0;
}

} // namespace

// Setup and start happen under SoundLock. A setup result of 1 (already playing, top 0) also
// returns -1 without calling PlaySoundBuffer.
int PlayStreamSound(DxHandleValue handle, int playType, int top) {
    if (!SystemUp()) {
        return -1;
    }
    {
        SoundLock lock;
        SoundHandle *sound = GetSoundHandle(handle, 0);
        SoundBuffer *voice = nullptr;
        if (sound == nullptr || SetupStreamSoundPlay(handle, sound, playType, top, &voice) != 0 ||
            PlaySoundBuffer(voice, 1) != 0) {
            return -1;
        }
        if (sound->Is3DSound != 0) {
            LockCriticalSection(&SoundSystem.Playing3DSoundListLock, __FILE__, __LINE__);
            // The In*List flags, read under each list's lock, keep the handle from being added to
            // a list twice.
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
    // Wait mode polls every millisecond after the sound lock is released, ending when the message
    // pump returns nonzero or the handle stops playing.
    if (playType == kSoundPlayWait) {
        while (RunMessagePumpOnce() == 0 && IsSoundHandlePlaying(handle) == 1) {
            SleepMs(1);
        }
    }
    return 0;
}

int IsStreamSoundPlayingRecord(SoundHandle *sound) {
    SoundBuffer *voice = &sound->Voices[0];
    // A voice held by another handle counts as not playing for this one; while paused, the state
    // recorded at pause is returned.
    if (voice->Valid == 0 || (sound->StreamBufferUser != -1 && sound->StreamBufferUser != sound->header.handle)) {
        return 0;
    }
    if (sound->PauseRecorded[0] != 0) {
        return sound->WasPlayingAtPause[0] != 0 ? 1 : 0;
    }
    return GetSoundBufferStatus(voice) != 0 ? 1 : 0;
}

int IsStreamSoundPlaying(DxHandleValue handle) {
    if (IsSoundOutputStarted() == 0) {
        return -1;
    }
    SoundHandle *sound = GetSoundHandle(handle, 0);
    return sound == nullptr ? -1 : IsStreamSoundPlayingRecord(sound);
}

// Updates PlayPos before stopping, stops only a playing buffer and clears the pause record.
// StreamStarted is kept, so a later play skips PrepareStreamSound's reset and the ring goes on
// from where it stopped.
int StopStreamSoundRecord(SoundHandle *sound) {
    UpdatePlayPositionRecord(sound);
    SoundBuffer *voice = &sound->Voices[0];
    if (voice->Valid == 0) {
        return 0;
    }
    const int status = GetSoundBufferStatus(voice);
    if (status == -1) {
        return -1;
    }
    if (status != 0) {
        StopSoundBuffer(voice, 0);
        sound->PauseRecorded[0] = 0;
        sound->WasPlayingAtPause[0] = 0;
    }
    return 0;
}

int StopStreamSound(DxHandleValue handle, int atEnd) {
    if (!SystemUp()) {
        return -1;
    }
    SoundLock lock;
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    // atEnd 1 does not stop now: StopRequest makes AdvanceStreamSource move past each source
    // instead of repeating it, and loop play becomes plain play so the last source ends the
    // stream.
    if (atEnd == 1) {
        UpdatePlayPositionRecord(sound);
        sound->StopRequest = 1;
        if (sound->StreamPlayType == kSoundPlayLoop) {
            sound->StreamPlayType = kSoundPlayBack;
        }
        return 0;
    }
    return StopStreamSoundRecord(sound);
}

int SetStreamSoundPositionBytes(DxHandleValue handle, int noWait, int64_t bytes) {
    const int played = IsStreamSoundPlaying(handle);
    StopStreamSound(handle, 0);
    if (!SystemUp()) {
        return -1;
    }
    int result = -1;
    {
        SoundLock lock;
        SoundHandle *sound = GetSoundHandle(handle, noWait);
        if (sound == nullptr) {
            return -1;
        }
        const int64_t align = Align(sound);
        // Accepted only for a non-negative offset within TotalSamples frames and at most one
        // source; the offset is aligned down, so 10003 with frame size 4 becomes 10000.
        if (bytes >= 0 && sound->TotalSamples >= bytes / align && sound->SourceCount <= 1) {
            sound->PlayPos = sound->ReadPos = AlignDown(bytes, align);
            sound->SourceLoopCount = 0;
            sound->WrapPending = 0;
            sound->CurrentSource = 0;
            // Clearing StreamStarted makes the next prepare seek the converter to the new ReadPos.
            sound->StreamStarted = 0;
            result = 0;
        }
    }
    // Playback resumes with the previous play type even when the new position was rejected.
    if (played != 0) {
        SoundHandle *sound = GetSoundHandle(handle, noWait);
        PlayStreamSound(handle, sound != nullptr ? sound->StreamPlayType : kSoundPlayBack, 0);
    }
    return result;
}

int64_t GetStreamSoundPositionBytes(DxHandleValue handle) {
    if (!SystemUp()) {
        return -1;
    }
    SoundLock lock;
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    UpdatePlayPositionRecord(sound);
    return sound->PlayPos;
}

int SetStreamSoundPositionMs(DxHandleValue handle, int64_t ms) {
    SoundHandle *sound = GetSoundHandle(handle, 0);
    if (sound == nullptr) {
        return -1;
    }
    // The overflow check comes before multiplying frames by the frame size.
    const int64_t frame = MsToSamples(ms, static_cast<int>(sound->BufferFormat.samplesPerSec));
    if (frame < 0 || frame > INT64_MAX / Align(sound)) {
        return -1;
    }
    return SetStreamSoundPositionBytes(handle, 0, frame * Align(sound));
}

int64_t GetStreamSoundPositionMs(DxHandleValue handle) {
    if (!SystemUp()) {
        return -1;
    }
    int64_t ms = 0;
    {
        SoundLock lock;
        SoundHandle *sound = GetSoundHandle(handle, 0);
        if (sound == nullptr) {
            return -1;
        }
        UpdatePlayPositionRecord(sound);
        ms = SamplesToMs(sound->PlayPos / Align(sound), static_cast<int>(sound->BufferFormat.samplesPerSec));
    }
    const int64_t length = GetSoundHandleLengthMs(handle);
    // The result is clamped to the handle's length when that length is known.
    return length >= 0 && ms > length ? length : ms;
}

int UpdateStreamPlayPosition(DxHandleValue handle, int noWait) {
    SoundHandle *sound = GetSoundHandle(handle, noWait);
    if (sound == nullptr || sound->IsStream == 0) {
        return -1;
    }
    // The lock is taken only after the handle lookup.
    SoundLock lock;
    UpdatePlayPositionRecord(sound);
    return 0;
}

// Writes fill bytes (127 for 8-bit formats, 0 otherwise) into the space left, part1 first, and
// counts them like decoded bytes, so RegionLeft and AfterWrite include them.
void FillStreamSilence(SoundHandle *sound, StreamLockRegion *region, int64_t bytes) {
    const int fill = sound->BufferFormat.bitsPerSample == 8 ? 127 : 0;
    int64_t first = region->left1 < bytes ? region->left1 : bytes;
    if (first > 0) {
        std::memset(region->part1 + region->written1, fill, static_cast<size_t>(first));
        region->written1 += first;
        region->left1 -= first;
        bytes -= first;
    }
    const int64_t second = region->left2 < bytes ? region->left2 : bytes;
    if (second > 0) {
        std::memset(region->part2 + region->written2, fill, static_cast<size_t>(second));
        region->written2 += second;
        region->left2 -= second;
    }
}

// Called when the current source has run out or reached its loop end. Returns 0 to go on filling
// and -1 to stop this pass.
int AdvanceStreamSource(SoundHandle *sound, StreamLockRegion *region, int64_t playCursor) {
    sound->SourceLoopCount += 1;
    const int k = sound->SourceLoopCount;
    StreamSource &source = sound->Sources[sound->CurrentSource];
    const int64_t align = Align(sound);
    auto restart = [sound, align]() {
        sound->ReadPos = 0;
        SeekSoundConverter(&sound->Sources[sound->CurrentSource].Converter, 0);
        (void)align;
        return 0;
    };
    bool next = sound->StopRequest == 1;
    // LoopTimes -1 jumps back to LoopPoint frames. Only one wrap can be pending, since
    // UpdatePlayPositionRecord tracks a single WrapWriteOffset, so a second jump waits until the
    // cursor crosses the first.
    if (!next && source.LoopTimes == -1) {
        if (sound->WrapPending != 0) {
            return -1;
        }
        // PlayPos jumps to WrapReadPos when the cursor reaches the write offset recorded here.
        sound->ReadPos = sound->WrapReadPos = source.LoopPoint * align;
        sound->WrapPending = 1;
        sound->WrapWriteOffset = RegionWriteOffset(*region, sound->StreamBufferSize);
        SeekSoundConverter(&source.Converter, source.LoopPoint);
        return 0;
    }
    if (!next) {
        // k counts finished passes, so a source plays LoopTimes+1 times: with LoopTimes 2 it
        // restarts at k 1 and 2 and moves on at k 3.
        next = k > source.LoopTimes;
    }
    if (!next) {
        // A restart or source change sets no wrap, so PlayPos keeps counting upward across repeats
        // and sources.
        return restart();
    }
    const bool last = sound->CurrentSource >= sound->SourceCount - 1;
    // Loop play on the last source needs a new wrap, which cannot be recorded while one is
    // pending.
    if (last && sound->StreamPlayType == kSoundPlayLoop && sound->WrapPending != 0) {
        return -1;
    }
    sound->SourceLoopCount = 0;
    sound->CurrentSource += 1;
    if (sound->CurrentSource < sound->SourceCount) {
        return restart();
    }
    sound->EndedOnce = 1;
    // Loop play returns to source 0 and records a wrap with WrapReadPos 0 so PlayPos restarts
    // there.
    if (sound->StreamPlayType == kSoundPlayLoop) {
        sound->CurrentSource = 0;
        sound->WrapReadPos = 0;
        sound->WrapPending = 1;
        sound->WrapWriteOffset = RegionWriteOffset(*region, sound->StreamBufferSize);
        return restart();
    }
    // Plain play records where the end was written and where the cursor was, then pads one eighth
    // of a second: 176400 / 8 = 22050, aligned to 22048 with frame size 4.
    sound->CurrentSource = sound->SourceCount - 1;
    sound->EndReached = 1;
    sound->EndWriteOffset = RegionWriteOffset(*region, sound->StreamBufferSize);
    sound->EndPlayCursor = playCursor;
    FillStreamSilence(sound, region, AlignDown(sound->BufferFormat.avgBytesPerSec / 8, align));
    return 0;
}

// One refill pass for a started stream: it updates PlayPos, then either pads and detects the end,
// or locks the free part of the ring and fills it from the sources.
int RefillStreamSound(DxHandleValue handle, int noWait) {
    if (!SystemUp()) {
        return -1;
    }
    SoundHandle *sound = GetSoundHandle(handle, noWait);
    if (sound == nullptr || sound->IsStream == 0 || sound->StreamStarted == 0) {
        return 0;
    }
    SoundBuffer *voice = nullptr;
    if (GetStreamBufferVoice(handle, sound, &voice, 0) != 0) {
        return 0;
    }
    SoundLock lock;
    // The handle is checked again after taking the lock, in case its record changed between lookup
    // and lock.
    if (GetSoundHandle(handle, 1) != sound) {
        return -1;
    }
    UpdatePlayPositionRecord(sound);
    const int64_t align = Align(sound);
    const int64_t f = sound->BufferFormat.avgBytesPerSec;
    const int64_t ring = sound->StreamBufferSize;
    const int64_t k = sound->FileStream != 0 ? 3264 : 192;
    // Lead is f*k/256 rounded up to a frame: at 176400 bytes per second, 132300 for memory sources
    // and 2249100 for file sources.
    const int64_t lead = (f * k / 256 + align - 1) / align * align;
    const int64_t p = PlayCursor(voice);
    StreamLockRegion region{};

    if (sound->EndReached != 0) {
        const int64_t u = sound->EndPlayCursor, v = sound->EndWriteOffset;
        // Playback has passed the end once p leaves the span from the end cursor u to the end
        // write offset v (taken around the ring when u > v): with u 100 and v 600, p 700 is played
        // out and p 300 is not.
        const bool playedOut = u < v ? (p < u || p > v) : u > v ? (v < p && p < u) : p != v;
        if (playedOut) {
            StopSoundBuffer(voice, 0);
            sound->EndReached = 0;
            sound->WrapPending = 0;
            sound->ReadPos = sound->PlayPos = 0;
            sound->SourceLoopCount = 0;
            sound->CurrentSource = 0;
            // Clearing StreamStarted makes the next play prepare and fill again from the start.
            sound->StreamStarted = 0;
            return 0;
        }
        const int64_t n = AlignDown(f / 8, align);
        // Until then each pass pads another eighth of a second, but only while the cursor is
        // inside the refill window.
        if (!InRefillWindow(sound->StreamWritePos, sound->StreamWriteLimit, p) ||
            !LockRegion(voice, sound->StreamWritePos, n, region)) {
            return -1;
        }
        FillStreamSilence(sound, &region, n);
        UnlockRegion(voice, region);
        AfterWrite(sound, n - RegionLeft(region), lead);
        return 0;
    }

    const bool firstFill = sound->StreamWritePos == kStreamNothingWritten;
    int64_t start = 0, n = 0;
    if (firstFill) {
        // The first fill writes f*k/256 bytes from offset 0, capped at the ring size below.
        n = AlignDown(f * k / 256, align);
    } else {
        // A stopped voice gets nothing written.
        if (GetSoundBufferStatus(voice) == 0) {
            return 0;
        }
        const int64_t w = sound->StreamWritePos, a = sound->StreamWriteLimit;
        if (!InRefillWindow(w, a, p)) {
            return -1;
        }
        start = w;
        int64_t d = w - p;
        if (d < 0) {
            d += ring;
        }
        // ahead is the unplayed distance in units of f/512 bytes. With f 176400 and 44100 bytes
        // ahead it is 128; against the memory target of 192, n = 64*176400/512 = 22050, aligned to
        // 22048. At or above the target, an eighth of a second is still written.
        const int64_t ahead = f > 0 ? d * 512 / f : 0;
        const int64_t target = sound->FileStream != 0 ? 6144 : 192;
        n = ahead < target ? AlignDown((target - ahead) * f / 512, align) : AlignDown(f / 8, align);
        // Never overwrite what is still to be played.
        const int64_t room = AlignDown(ring - d, align);
        if (n > room) {
            n = room;
        }
    }
    if (n > ring) {
        n = AlignDown(ring, align);
    }
    if (!LockRegion(voice, start, n, region)) {
        return -1;
    }
    const int64_t requested = n;
    bool stop = false;
    // Fills until the region is full, the end is reached, or AdvanceStreamSource refuses to go on.
    while (RegionLeft(region) > 0 && sound->EndReached == 0 && !stop) {
        const int index = sound->CurrentSource;
        StreamSource &source = sound->Sources[index];
        int64_t want = RegionLeft(region);
        bool hitLoopEnd = false;
        // A read is clipped at the source's loop end; hitLoopEnd then advances even though the
        // decoder still has data.
        if (source.LoopEnd != -1 && sound->ReadPos + want > source.LoopEnd * align) {
            want = source.LoopEnd * align - sound->ReadPos;
            if (want < 0) {
                want = 0;
            }
            hitLoopEnd = true;
        }
        const int64_t got = want > 0 ? ReadStreamSource(source, region, want) : 0;
        if (got > 0) {
            sound->ReadPos += got;
        } else if (source.Converter.EndOfData == 0 && !hitLoopEnd) {
            break; // the decoder gave nothing yet: try again on the next pass
        } else if (AdvanceStreamSource(sound, &region, p) < 0) {
            stop = true;
        }
        // Reaching the loop end ends this pass; the next pass reads zero bytes there and advances.
        if (sound->CurrentSource == index && source.LoopEnd != -1 && sound->ReadPos >= source.LoopEnd * align) {
            break;
        }
    }
    UnlockRegion(voice, region);
    const int64_t written = requested - RegionLeft(region);
    if (firstFill) {
        // The first fill sets the write position to the bytes written, or 0 for a full ring. Limit
        // 0 makes the next window check accept a cursor between 0 and that position.
        sound->StreamWritePos = written >= ring ? 0 : written;
        sound->StreamWriteLimit = 0;
        return 0;
    }
    AfterWrite(sound, written, lead);
    return 0;
}
