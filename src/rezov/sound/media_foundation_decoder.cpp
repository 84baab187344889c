/*
 * Decodes audio for a SoundConverter through a small set of local classes shaped like a Media
 * Foundation source reader, media type, sample and buffer. The reader wraps the platform's
 * MediaStreamDecoder, which reads the converter's byte stream through ByteStreamSource. Setup
 * opens the reader, reads one sample to settle the format, rewinds, takes the duration and fixes
 * OutFormat. Fill keeps one decoded frame in the state's sample buffer and hands it out a
 * decode-buffer at a time. A failed read rebuilds the reader at the current output position, and
 * Seek turns a sample index into a 100-ns time. Two counters let tests count readers and inject
 * read failures.
 */
#include "rezov/sound/media_foundation_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/media_codec.h"
#include "platform/media_foundation.h"
#include "platform/winapi_table.h"
#include "rezov/base/base_math.h"
#include "rezov/base/memory.h"
#include "rezov/media/sample_grabber.h"

namespace {

const GUID MF_MT_MAJOR_TYPE = {0x48EBA18E, 0xF8C9, 0x4687, {0xBF, 0x11, 0x0A, 0x74, 0xC9, 0xF9, 0x6A, 0x8F}};
const GUID MF_MT_SUBTYPE = {0xF7E34C9A, 0x42E8, 0x4714, {0xB7, 0x4B, 0xCB, 0x29, 0xD7, 0x2C, 0x35, 0xE5}};
const GUID MF_PD_DURATION = {0x6C990D33, 0xBB8E, 0x477A, {0x85, 0x98, 0x0D, 0x5D, 0x96, 0xFC, 0xD8, 0x8A}};
// The framework's audio major type and PCM subtype share the filter framework's values.
const GUID &MFMediaType_Audio = MEDIATYPE_Audio;
const GUID &MFAudioFormat_PCM = MEDIASUBTYPE_PCM;

constexpr HRESULT MF_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0xC00D36B4);
constexpr HRESULT MF_E_INVALIDREQUEST = static_cast<HRESULT>(0xC00D36B2);
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6);
constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = static_cast<HRESULT>(0xC00D36B3);
constexpr uint32_t kStartupVersion = 0x20070;
// Media times are in 100-ns ticks, so one second is 10,000,000 ticks.
constexpr int64_t kHnsPerSecond = 10000000;
// Initial size of the sample buffer, and the amount DecodeBufferSize is rounded up from.
constexpr uint32_t kSampleCapacity = 4096;

// Counts readers created successfully, so a test can tell when RebuildReader has run.
std::atomic<int> readersMade{0};
// Number of upcoming ReadSample calls that are forced to fail.
std::atomic<int> failSampleReads{0};

// Decrements the pending count only while it is positive. Concurrent callers cannot drive it below
// zero, and each unit makes exactly one read fail.
bool TakeInjectedFailure() {
    int pending = failSampleReads.load();
    while (pending > 0) {
        if (failSampleReads.compare_exchange_weak(pending, pending - 1)) {
            return true;
        }
    }
    return false;
}

// Releases one reference and nulls the pointer, so a second call on the same field does nothing.
template <typename T> void ReleaseAndClear(T **object) {
    if (*object != nullptr) {
        (*object)->Release();
        *object = nullptr;
    }
}

} // namespace

// A media type: the audio major type and PCM subtype, and the format the
// reader delivers.
class SoundMediaType {
public:
    // Objects start with one reference, owned by whoever created them, and delete themselves when
    // the count reaches zero.
    uint32_t AddRef() { return ++references; }
    uint32_t Release() {
        const uint32_t left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    // Only the major type and subtype keys are stored; any other key gives E_INVALIDARG.
    HRESULT SetGUID(const GUID &key, const GUID &value) {
        if (key == MF_MT_MAJOR_TYPE) {
            majorType = value;
        } else if (key == MF_MT_SUBTYPE) {
            subtype = value;
        } else {
            return E_INVALIDARG;
        }
        return S_OK;
    }

    GUID majorType{};
    GUID subtype{};
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;

private:
    std::atomic<uint32_t> references{1};
};

// A media buffer with its data.
class SoundMediaBuffer {
public:
    explicit SoundMediaBuffer(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
    uint32_t AddRef() { return ++references; }
    uint32_t Release() {
        const uint32_t left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    // Hands out the whole vector. Both lengths are its size, and Unlock has nothing to undo.
    HRESULT Lock(uint8_t **data, uint32_t *maxLength, uint32_t *currentLength) {
        *data = bytes.data();
        if (maxLength != nullptr) {
            *maxLength = static_cast<uint32_t>(bytes.size());
        }
        if (currentLength != nullptr) {
            *currentLength = static_cast<uint32_t>(bytes.size());
        }
        return S_OK;
    }
    HRESULT Unlock() { return S_OK; }

private:
    std::atomic<uint32_t> references{1};
    std::vector<uint8_t> bytes;
};

// A sample: one buffer.
class SoundMediaSample {
public:
    // Takes over the creating reference of the buffer and releases it together with itself.
    explicit SoundMediaSample(SoundMediaBuffer *buffer) : buffer(buffer) {}
    uint32_t Release() {
        const uint32_t left = --references;
        if (left == 0) {
            buffer->Release();
            delete this;
        }
        return left;
    }
    // Adds a reference for the caller, who must release the buffer separately from the sample.
    HRESULT ConvertToContiguousBuffer(SoundMediaBuffer **out) {
        buffer->AddRef();
        *out = buffer;
        return S_OK;
    }

private:
    std::atomic<uint32_t> references{1};
    SoundMediaBuffer *buffer;
};

// The byte stream as the platform decoder's byte source.
class ByteStreamSource final : public MediaByteSource {
public:
    explicit ByteStreamSource(D_IMFByteStream *byteStream) : byteStream(byteStream) {}
    // The count is capped at 2^30 so it fits the 32-bit read. The result can be shorter than
    // asked, and is 0 at the end.
    int64_t Read(uint8_t *buffer, int64_t count) override {
        uint32_t got = 0;
        if (byteStream->Read(buffer, static_cast<uint32_t>(std::min<int64_t>(count, 1 << 30)), &got) < 0) {
            return -1;
        }
        return got;
    }
    // Succeeds only when the stream reports landing on exactly the requested offset.
    int Seek(int64_t position) override {
        uint64_t at = 0;
        return byteStream->Seek(kByteStreamSeekBegin, position, 0, &at) >= 0 && at == static_cast<uint64_t>(position)
                   ? 0
                   : -1;
    }
    int64_t Length() override {
        uint64_t length = 0;
        return byteStream->GetLength(&length) >= 0 ? static_cast<int64_t>(length) : -1;
    }

private:
    D_IMFByteStream *byteStream;
};

// The source reader: the first audio stream of whatever the platform's
// decoders read through a byte stream, delivered as 16-bit integer PCM.
class SoundSourceReader {
public:
    // If the decoder cannot open, Release drops the only reference, and the destructor returns the
    // byte stream reference taken in the constructor. readersMade counts only readers that are
    // handed out.
    static HRESULT Create(D_IMFByteStream *byteStream, SoundSourceReader **out) {
        *out = nullptr;
        auto *reader = new (std::nothrow) SoundSourceReader(byteStream);
        if (reader == nullptr) {
            return E_OUTOFMEMORY;
        }
        reader->decoder = MediaStreamDecoder::OpenSource(&reader->source, MediaStreamKind::Audio);
        if (reader->decoder == nullptr) {
            reader->Release();
            return MF_E_INVALIDMEDIATYPE;
        }
        ++readersMade;
        *out = reader;
        return S_OK;
    }

    uint32_t Release() {
        const uint32_t left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // The request only validates and records that PCM was asked for. The delivered format always
    // comes from the decoder.
    HRESULT SetCurrentMediaType(uint32_t stream, void *, SoundMediaType *type) {
        if (stream != kSourceReaderFirstAudioStream) {
            return MF_E_INVALIDSTREAMNUMBER;
        }
        if (type == nullptr || !(type->majorType == MFMediaType_Audio) || !(type->subtype == MFAudioFormat_PCM)) {
            return MF_E_INVALIDMEDIATYPE;
        }
        pcmAsked = true;
        return S_OK;
    }

    // Builds a new type on every call, with 16-bit samples and the decoder's channels and rate.
    // The caller owns the one reference.
    HRESULT GetCurrentMediaType(uint32_t stream, SoundMediaType **type) {
        if (stream != kSourceReaderFirstAudioStream) {
            return MF_E_INVALIDSTREAMNUMBER;
        }
        auto *current = new (std::nothrow) SoundMediaType();
        if (current == nullptr) {
            return E_OUTOFMEMORY;
        }
        current->majorType = MFMediaType_Audio;
        current->subtype = MFAudioFormat_PCM;
        current->channels = decoder->Audio().channels;
        current->rate = decoder->Audio().rate;
        current->bits = 16;
        *type = current;
        return S_OK;
    }

    HRESULT SetStreamSelection(uint32_t stream, int32_t selected) {
        if (stream != kSourceReaderFirstAudioStream) {
            return MF_E_INVALIDSTREAMNUMBER;
        }
        streamSelected = selected != 0;
        return S_OK;
    }

    // One sample: the PCM of one decoded frame; at the end the end-of-stream
    // flag and no sample.
    HRESULT ReadSample(uint32_t stream, uint32_t, uint32_t *actualIndex, uint32_t *flags, int64_t *timestamp,
                       SoundMediaSample **sample) {
        *flags = 0;
        *sample = nullptr;
        if (actualIndex != nullptr) {
            *actualIndex = 0;
        }
        if (stream != kSourceReaderFirstAudioStream) {
            return MF_E_INVALIDSTREAMNUMBER;
        }
        // failed is sticky: after one failed read, every later read is refused until the reader is
        // replaced.
        if (!pcmAsked || !streamSelected || failed) {
            return MF_E_INVALIDREQUEST;
        }
        if (TakeInjectedFailure()) {
            failed = true;
            return E_FAIL;
        }
        std::vector<uint8_t> bytes;
        int64_t position = 0;
        const int got = decoder->ReadSound(&bytes, &position);
        if (got < 0) {
            failed = true;
            return E_FAIL;
        }
        if (got == 0) {
            *flags = kSourceReaderEndOfStream;
            return S_OK;
        }
        // A sample's time is the first 100-ns tick at or after its first
        // frame, so that the time leads back to exactly that frame.
        const uint64_t rate = decoder->Audio().rate;
        *timestamp = static_cast<int64_t>((static_cast<unsigned __int128>(position) * kHnsPerSecond + rate - 1) / rate);
        // The buffer takes over the decoded bytes. If the sample cannot be made, releasing the
        // buffer frees them.
        auto *buffer = new (std::nothrow) SoundMediaBuffer(std::move(bytes));
        auto *made = buffer != nullptr ? new (std::nothrow) SoundMediaSample(buffer) : nullptr;
        if (made == nullptr) {
            if (buffer != nullptr) {
                buffer->Release();
            }
            return E_OUTOFMEMORY;
        }
        *sample = made;
        return S_OK;
    }

    // The reader lands on the last key point at or before the time.
    HRESULT SetCurrentPosition(const GUID &, int64_t position) {
        // Negative times are rejected. Otherwise the decoder's seek decides the landing frame.
        if (position < 0) {
            return E_INVALIDARG;
        }
        return decoder->SeekHns(position) == 0 ? S_OK : E_FAIL;
    }

    HRESULT GetPresentationAttribute(uint32_t stream, const GUID &key, int64_t *value) {
        if (stream != kSourceReaderMediaSource) {
            return MF_E_INVALIDSTREAMNUMBER;
        }
        // Duration is served only for the media source index and only when the decoder knows it.
        // Setup fails without it.
        if (!(key == MF_PD_DURATION) || decoder->DurationHns() < 0) {
            return MF_E_ATTRIBUTENOTFOUND;
        }
        *value = decoder->DurationHns();
        return S_OK;
    }

private:
    // The byte stream gets its own reference. The destructor drops the decoder first because the
    // decoder reads through source, which uses that stream.
    explicit SoundSourceReader(D_IMFByteStream *byteStream) : byteStream(byteStream), source(byteStream) {
        byteStream->AddRef();
    }
    ~SoundSourceReader() {
        decoder.reset();
        byteStream->Release();
    }

    std::atomic<uint32_t> references{1};
    D_IMFByteStream *byteStream; // one reference held
    ByteStreamSource source;
    std::unique_ptr<MediaStreamDecoder> decoder;
    bool pcmAsked = false;
    bool streamSelected = false;
    bool failed = false;
};

namespace {

// The format of a media type as a block the caller frees with CoTaskMemFree.
HRESULT MFCreateWaveFormatExFromMFMediaType(SoundMediaType *type, WAVEFORMATEX **format, uint32_t *size, uint32_t) {
    if (type == nullptr || type->channels == 0 || type->rate == 0 || type->bits == 0) {
        return MF_E_INVALIDMEDIATYPE;
    }
    auto *block = static_cast<WAVEFORMATEX *>(std::malloc(sizeof(WAVEFORMATEX)));
    if (block == nullptr) {
        return E_OUTOFMEMORY;
    }
    *block = WAVEFORMATEX{};
    block->formatTag = 1;
    block->channels = static_cast<uint16_t>(type->channels);
    block->samplesPerSec = type->rate;
    block->bitsPerSample = static_cast<uint16_t>(type->bits);
    block->blockAlign = static_cast<uint16_t>(type->bits / 8 * type->channels);
    block->avgBytesPerSec = block->blockAlign * type->rate;
    *format = block;
    if (size != nullptr) {
        *size = sizeof(WAVEFORMATEX);
    }
    return S_OK;
}

// Frees blocks from the malloc above; formats made here must be freed with this function.
void CoTaskMemFree(void *block) {
    std::free(block);
}

HRESULT MFCreateMediaType(SoundMediaType **type) {
    *type = new (std::nothrow) SoundMediaType();
    return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateSourceReaderFromByteStream(D_IMFByteStream *byteStream, void *, SoundSourceReader **reader) {
    return SoundSourceReader::Create(byteStream, reader);
}

// Releases each object the state holds and nulls it, so the call can repeat after a partial open.
void ReleaseObjects(MediaFoundationDecoderState &s) {
    ReleaseAndClear(&s.reader);
    ReleaseAndClear(&s.currentType);
    ReleaseAndClear(&s.requestedType);
    ReleaseAndClear(&s.byteStream);
}

// Byte stream, reader and types over the converter's stream; the format of
// the current type in *format. False when any step fails.
bool OpenReader(SoundConverter *c, int64_t length, WAVEFORMATEX **format) {
    MediaFoundationDecoderState &s = MediaFoundationState(c);
    s.byteStream = CreateSoundConvertMFByteStream(&c->Stream, c->StreamData, length);
    if (s.byteStream == nullptr) {
        return false;
    }
    // Without its worker the stream still serves synchronous reads, which
    // are all this reader makes.
    s.byteStream->StartReadWorker();
    if (MFCreateSourceReaderFromByteStream(s.byteStream, nullptr, &s.reader) < 0 ||
        MFCreateMediaType(&s.requestedType) < 0) {
        return false;
    }
    s.requestedType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    s.requestedType->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    return s.reader->SetCurrentMediaType(kSourceReaderFirstAudioStream, nullptr, s.requestedType) >= 0 &&
           s.reader->GetCurrentMediaType(kSourceReaderFirstAudioStream, &s.currentType) >= 0 &&
           s.reader->SetStreamSelection(kSourceReaderFirstAudioStream, 1) >= 0 &&
           MFCreateWaveFormatExFromMFMediaType(s.currentType, format, nullptr, 0) >= 0;
}

// Whole frames to 100-ns ticks, rounded down. With 4-byte frames at 44100 Hz, 176400 bytes give
// 44100 frames and 10,000,000 ticks.
uint64_t TimeOfBytes(SoundConverter *c, int64_t bytes) {
    const uint64_t frames = static_cast<uint64_t>(bytes) / c->OutFormat.blockAlign;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(frames) * kHnsPerSecond / c->OutFormat.samplesPerSec);
}

// Releases everything and makes a new reader standing where decoding stands.
bool RebuildReader(SoundConverter *c) {
    MediaFoundationDecoderState &s = MediaFoundationState(c);
    ReleaseObjects(s);
    // Measures the length and leaves the stream at 0; the new reader starts from the beginning.
    c->Stream.seek(c->StreamData, 0, 2);
    const int64_t length = c->Stream.tell(c->StreamData);
    c->Stream.seek(c->StreamData, 0, 0);
    WAVEFORMATEX *format = nullptr;
    const bool ok = OpenReader(c, length, &format);
    if (format != nullptr) {
        CoTaskMemFree(format);
    }
    if (!ok) {
        return false;
    }
    // Seeks to the end of what has already been handed out. The reader may land on an earlier key
    // point, and Fill skips samples that start before OutputPosition.
    s.reader->SetCurrentPosition(GUID_NULL, static_cast<int64_t>(TimeOfBytes(c, c->OutputPosition + c->BufferedBytes)));
    return true;
}

} // namespace

int SetupMediaFoundationDecoder(SoundConverter *c) {
    EnsureWinApiTable();
    MediaFoundationDecoderState &s = MediaFoundationState(c);
    // The length is measured and the caller's stream position restored before anything is opened.
    const int64_t here = c->Stream.tell(c->StreamData);
    c->Stream.seek(c->StreamData, 0, 2);
    const int64_t length = c->Stream.tell(c->StreamData);
    c->Stream.seek(c->StreamData, here, 0);
    s = MediaFoundationDecoderState{};
    WAVEFORMATEX *format = nullptr;
    SoundMediaSample *sample = nullptr;
    bool accepted = false;
    // Any early return leaves accepted false, and the code after the lambda frees the format, the
    // sample and the partial state.
    [&] {
        if (MediaFoundationStarted == 0) {
            MediaFoundationStarted = 1;
            if (MFStartup(kStartupVersion, 0) < 0) {
                return;
            }
        }
        if (!OpenReader(c, length, &format)) {
            return;
        }
        uint32_t flags = 0;
        int64_t timestamp = 0;
        // One sample is read only to learn whether the format changed once decoding started. That
        // sample is released unused, which is why the reader is rewound to 0 afterwards.
        if (s.reader->ReadSample(kSourceReaderFirstAudioStream, 0, nullptr, &flags, &timestamp, &sample) < 0) {
            return;
        }
        if ((flags & kSourceReaderCurrentMediaTypeChanged) != 0) {
            ReleaseAndClear(&s.currentType);
            CoTaskMemFree(format);
            format = nullptr;
            if (s.reader->GetCurrentMediaType(kSourceReaderFirstAudioStream, &s.currentType) < 0 ||
                MFCreateWaveFormatExFromMFMediaType(s.currentType, &format, nullptr, 0) < 0) {
                return;
            }
        }
        s.reader->SetCurrentPosition(GUID_NULL, 0);
        if (s.reader->GetPresentationAttribute(kSourceReaderMediaSource, MF_PD_DURATION, &s.duration) < 0) {
            return;
        }
        s.sampleBuffer = static_cast<uint8_t *>(MemAlloc(kSampleCapacity, __FILE__, __LINE__));
        if (s.sampleBuffer == nullptr) {
            return;
        }
        s.sampleCapacity = kSampleCapacity;
        s.sampleReadOffset = s.sampleFillCount = 0;
        c->OutFormat = WAVEFORMATEX{};
        c->OutFormat.formatTag = 1;
        c->OutFormat.channels = format->channels;
        c->OutFormat.samplesPerSec = format->samplesPerSec;
        c->OutFormat.bitsPerSample = format->bitsPerSample;
        // OutFormat is rebuilt from the current format, and a zero block size or rate rejects the
        // stream.
        c->OutFormat.blockAlign = static_cast<uint16_t>(format->bitsPerSample / 8 * format->channels);
        c->OutFormat.avgBytesPerSec = c->OutFormat.blockAlign * format->samplesPerSec;
        if (c->OutFormat.blockAlign == 0 || c->OutFormat.samplesPerSec == 0) {
            return;
        }
        const int64_t align = c->OutFormat.blockAlign;
        // Rounds 4096 up to whole frames: 4-byte frames give 4096, 6-byte frames give 4098.
        c->DecodeBufferSize = align * ((kSampleCapacity + align - 1) / align);
        // The duration fixes the size. At 176400 bytes per second, 25,000,000 ticks give 441000
        // bytes.
        c->DataSize = GetMediaFoundationDecoderOutputSize(c);
        c->Kind = kSoundConverterMediaFoundation;
        accepted = true;
    }();
    if (format != nullptr) {
        CoTaskMemFree(format);
    }
    if (sample != nullptr) {
        sample->Release();
    }
    if (!accepted) {
        ReleaseObjects(s);
        if (s.sampleBuffer != nullptr) {
            MemFree(s.sampleBuffer);
        }
        s = MediaFoundationDecoderState{};
        return -1;
    }
    return 0;
}

int FillMediaFoundationDecoder(SoundConverter *c) {
    MediaFoundationDecoderState &s = MediaFoundationState(c);
    // A new sample is read only when the previous one is fully handed out.
    if (s.sampleReadOffset >= s.sampleFillCount) {
        if (s.reader == nullptr || s.sampleBuffer == nullptr) {
            return -1;
        }
        for (;;) {
            uint32_t flags = 0;
            int64_t timestamp = 0;
            SoundMediaSample *sample = nullptr;
            // A failed read gets one rebuild and one retry. A second failure ends the fill with
            // -1.
            if (s.reader->ReadSample(kSourceReaderFirstAudioStream, 0, nullptr, &flags, &timestamp, &sample) < 0) {
                if (!RebuildReader(c) ||
                    s.reader->ReadSample(kSourceReaderFirstAudioStream, 0, nullptr, &flags, &timestamp, &sample) < 0) {
                    return -1;
                }
            }
            // Samples flagged with a type change are dropped, and OutFormat stays as set up.
            if ((flags & kSourceReaderCurrentMediaTypeChanged) != 0) {
                ReleaseAndClear(&sample);
                continue;
            }
            // End of stream and a missing sample both end the fill with -1.
            if ((flags & kSourceReaderEndOfStream) != 0 || sample == nullptr) {
                ReleaseAndClear(&sample);
                return -1;
            }
            // Inverts the rounded-up timestamp. Frame 1 at 44100 Hz got tick 227, and 227 times
            // 176400 divided by 10,000,000 gives 4 bytes, which is exactly frame 1.
            const int64_t bytePosition =
                static_cast<int64_t>(static_cast<unsigned __int128>(static_cast<uint64_t>(timestamp)) *
                                     c->OutFormat.avgBytesPerSec / kHnsPerSecond);
            // Samples that start before the output position are left from a seek or rebuild
            // landing early, and are skipped whole.
            if (bytePosition < c->OutputPosition) {
                sample->Release();
                continue;
            }
            SoundMediaBuffer *buffer = nullptr;
            uint8_t *data = nullptr;
            uint32_t length = 0;
            if (sample->ConvertToContiguousBuffer(&buffer) < 0) {
                sample->Release();
                return -1;
            }
            if (buffer->Lock(&data, nullptr, &length) < 0) {
                buffer->Release();
                sample->Release();
                return -1;
            }
            bool ok = length != 0;
            // The old contents are about to be overwritten, so the buffer is freed and reallocated
            // without copying. If that fails, capacity and buffer stay empty and later fills stop
            // at the null check.
            if (ok && length > s.sampleCapacity) {
                MemFree(s.sampleBuffer);
                s.sampleCapacity = length + kSampleCapacity;
                s.sampleBuffer = static_cast<uint8_t *>(MemAlloc(s.sampleCapacity, __FILE__, __LINE__));
                if (s.sampleBuffer == nullptr) {
                    s.sampleCapacity = 0;
                    ok = false;
                }
            }
            if (ok) {
                std::memcpy(s.sampleBuffer, data, length);
                s.sampleFillCount = length;
                s.sampleReadOffset = 0;
            }
            // Unlock and both releases happen on every path before the result is checked.
            const bool unlocked = buffer->Unlock() >= 0;
            buffer->Release();
            sample->Release();
            if (!ok || !unlocked) {
                return -1;
            }
            break;
        }
    }
    // A frame larger than DecodeBufferSize is handed out over several calls. A 10000-byte frame
    // with 4096-byte blocks gives 4096, 4096 and 1808.
    const uint32_t n =
        static_cast<uint32_t>(std::min<int64_t>(c->DecodeBufferSize, s.sampleFillCount - s.sampleReadOffset));
    std::memcpy(c->DecodeBuffer, s.sampleBuffer + s.sampleReadOffset, n);
    s.sampleReadOffset += n;
    c->BufferedBytes = n;
    return 0;
}

int SeekMediaFoundationDecoder(SoundConverter *c, int64_t sample) {
    MediaFoundationDecoderState &s = MediaFoundationState(c);
    // Negative samples clamp to 0. The time is rounded down, so 44100 at 44100 Hz gives exactly
    // 10,000,000 ticks.
    if (sample < 0) {
        sample = 0;
    }
    const uint64_t t = static_cast<uint64_t>(static_cast<unsigned __int128>(static_cast<uint64_t>(sample)) *
                                             kHnsPerSecond / c->OutFormat.samplesPerSec);
    if (s.reader != nullptr) {
        // The seek result is ignored. An early landing is covered by Fill skipping samples before
        // OutputPosition.
        s.reader->SetCurrentPosition(GUID_NULL, static_cast<int64_t>(t));
    }
    // Buffered data is dropped so the next fill reads at the new place. With 4-byte frames, sample
    // 44100 puts OutputPosition at 176400.
    s.sampleReadOffset = s.sampleFillCount = 0;
    c->BufferedBytes = 0;
    c->BufferReadOffset = 0;
    c->OutputPosition = static_cast<int64_t>(c->OutFormat.blockAlign) * sample;
    return 0;
}

int64_t GetMediaFoundationDecoderOutputSize(SoundConverter *c) {
    MediaFoundationDecoderState &s = MediaFoundationState(c);
    // The product is taken in 128 bits so long durations cannot overflow before the division.
    return static_cast<int64_t>(static_cast<__int128>(c->OutFormat.avgBytesPerSec) * s.duration / kHnsPerSecond);
}

int TerminateMediaFoundationDecoder(SoundConverter *c) {
    MediaFoundationDecoderState &s = MediaFoundationState(c);
    // Objects and the buffer are nulled, so repeated calls release nothing twice. The duration
    // stays as it was.
    ReleaseObjects(s);
    if (s.sampleBuffer != nullptr) {
        MemFree(s.sampleBuffer);
        s.sampleBuffer = nullptr;
    }
    s.sampleCapacity = s.sampleReadOffset = s.sampleFillCount = 0;
    return 0;
}

int SourceReadersMade() {
    return readersMade.load();
}

// The next n ReadSample calls fail, and each one also marks its reader as failed.
void FailNextSampleReads(int n) {
    failSampleReads = n;
}
