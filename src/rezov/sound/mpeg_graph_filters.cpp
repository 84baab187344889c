/*
 * Builds the MPEG audio path of the filter graph. The splitter checks a reader's opening bytes for
 * frames in a row and learns the rate and channels through an mpg123 probe. It then offers one
 * output pin whose type carries wave format tag 0x55, and a worker thread pushes the raw file in
 * blocks. The decoder filter feeds each block to a feed-mode mpg123 handle and drains it into
 * timestamped 16-bit PCM samples at the first frame's format. ParseSource must succeed before the
 * splitter can stream, and the decoder offers its output type only once its handle is open.
 */
#include "rezov/sound/mpeg_graph_filters.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "rezov/media/media_type.h"
#include "rezov/media/mem_reader.h"
#include "rezov/media/null_renderer.h"
#include "rezov/media/sample_grabber.h"
#include "rezov/sound/mpeg_audio_source.h"
#include "rezov/sound/platform_decoders.h"
#include "rezov/sound/sound_converter.h"

namespace {

const GUID CLSID_MpegAudioSplitter = {0x6D706761, 0x0001, 0x4D50, {0x9A, 0x11, 0x73, 0x6F, 0x75, 0x6E, 0x64, 0x01}};
const GUID CLSID_MpegAudioDecoder = {0x6D706761, 0x0002, 0x4D50, {0x9A, 0x11, 0x73, 0x6F, 0x75, 0x6E, 0x64, 0x02}};

// Compressed bytes per sample the splitter sends.
constexpr int32_t kReadBlock = 65536;
// PCM bytes per output sample of the decoder.
constexpr int32_t kPcmChunkBytes = 1152 * 4 * 8;
// How far past its tag a stream's first frame may start, and how many frames
// in a row must follow it, for the stream to count as MPEG audio.
constexpr int64_t kLeadingBytesAllowed = 4096;
constexpr int kFramesInARow = 3;

// The reader as mpg123's input, for learning the stream's format.
struct ProbeIo {
    // SyncRead is positional, so the probe keeps its own read position.
    D_IAsyncReader *reader;
    int64_t position;
    int64_t length;
};

ssize_t ProbeRead(void *io, void *buffer, size_t bytes) {
    auto *p = static_cast<ProbeIo *>(io);
    // Caps each read at kReadBlock and at the bytes left. Example: a 100000-byte request 1000
    // bytes before the end reads 1000.
    const int64_t n =
        std::min<int64_t>(static_cast<int64_t>(std::min<size_t>(bytes, kReadBlock)), p->length - p->position);
    if (n <= 0) {
        return 0;
    }
    if (p->reader->SyncRead(p->position, static_cast<int32_t>(n), static_cast<uint8_t *>(buffer)) != S_OK) {
        return -1;
    }
    p->position += n;
    return static_cast<ssize_t>(n);
}

off_t ProbeSeek(void *io, off_t offset, int whence) {
    auto *p = static_cast<ProbeIo *>(io);
    // A target outside 0..length is refused with -1; seeking exactly to length is allowed.
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? p->position : p->length;
    const int64_t target = base + offset;
    if (target < 0 || target > p->length) {
        return -1;
    }
    p->position = target;
    return static_cast<off_t>(target);
}

bool ReadAt(D_IAsyncReader *reader, int64_t position, int32_t bytes, uint8_t *out, int64_t length) {
    // Refuses negative positions and reads past length before calling the reader.
    return position >= 0 && position + bytes <= length && reader->SyncRead(position, bytes, out) == S_OK;
}

// Where the audio starts: past an ID3v2 tag (with its footer when it has one).
int64_t AudioStart(D_IAsyncReader *reader, int64_t length) {
    uint8_t tag[10];
    if (!ReadAt(reader, 0, 10, tag, length) || std::memcmp(tag, "ID3", 3) != 0) {
        return 0;
    }
    // Each size byte carries 7 bits. Example: 00 00 02 01 gives 2<<7 | 1 = 257, so the audio
    // starts at 267.
    const int64_t body = (int64_t{tag[6] & 0x7F} << 21) | (int64_t{tag[7] & 0x7F} << 14) |
                         (int64_t{tag[8] & 0x7F} << 7) | (tag[9] & 0x7F);
    return 10 + body + ((tag[3] == 4 && (tag[5] & 0x10) != 0) ? 10 : 0);
}

// True when frames of one MPEG audio layer, version and rate follow each
// other from position on.
bool FramesFollow(D_IAsyncReader *reader, int64_t position, int64_t length) {
    MpegAudioFrameHeader first{};
    for (int frame = 0; frame < kFramesInARow; ++frame) {
        uint8_t bytes[4];
        MpegAudioFrameHeader h{};
        // A header that does not parse, or a frame shorter than its own 4-byte header, ends the
        // check. Channels and bitrate may change between frames.
        if (!ReadAt(reader, position, 4, bytes, length) || ParseMpegAudioFrameHeader(bytes, &h) != 0 ||
            h.frameLength < 4) {
            return false;
        }
        if (frame == 0) {
            first = h;
        } else if (h.layer != first.layer || h.version != first.version || h.sampleRate != first.sampleRate) {
            return false;
        }
        position += h.frameLength;
        if (position >= length) {
            return true; // a short stream ends within its first frames
        }
    }
    return true;
}

// MPEG audio starts near the stream's head with frames in a row. The decoder
// library resynchronises on any frame-like bytes, so without this check a
// file of another format (AAC in MP4, for one) would decode to noise here
// instead of going on to a decoder that reads it.
bool StartsWithMpegAudio(D_IAsyncReader *reader, int64_t length) {
    const int64_t start = AudioStart(reader, length);
    // Only the first kLeadingBytesAllowed bytes after the tag are searched, and fewer at a short
    // file's end.
    const int64_t end = std::min(length, start + kLeadingBytesAllowed);
    std::vector<uint8_t> head(static_cast<size_t>(std::max<int64_t>(0, end - start)));
    if (head.size() < 4 || !ReadAt(reader, start, static_cast<int32_t>(head.size()), head.data(), length)) {
        return false;
    }
    // Tries each sync pattern in turn, so stray 0xFF bytes before the real first frame do not
    // reject the stream.
    for (size_t i = 0; i + 1 < head.size(); ++i) {
        if (head[i] == 0xFF && (head[i + 1] & 0xE0) == 0xE0 &&
            FramesFollow(reader, start + static_cast<int64_t>(i), length)) {
            return true;
        }
    }
    return false;
}

bool ReadWaveFormat(const MediaTypeRecord *type, WAVEFORMATEX *format) {
    // Only WAVEFORMATEX-sized blocks or larger are read, and only the fixed header is copied out.
    if (!(type->formatType == FORMAT_WaveFormatEx) || type->formatBlock == nullptr ||
        type->formatSize < sizeof(WAVEFORMATEX)) {
        return false;
    }
    std::memcpy(format, type->formatBlock, sizeof *format);
    return true;
}

bool SetWaveFormat(MediaTypeRecord *type, const WAVEFORMATEX &format) {
    // The block comes from TaskMemAlloc, and formatSize is set only when that allocation succeeds.
    type->formatType = FORMAT_WaveFormatEx;
    type->formatBlock = static_cast<uint8_t *>(TaskMemAlloc(sizeof format));
    if (type->formatBlock == nullptr) {
        return false;
    }
    type->formatSize = sizeof format;
    std::memcpy(type->formatBlock, &format, sizeof format);
    return true;
}

D_CBaseFilter *MakeSplitter() {
    // nothrow new returns null on allocation failure instead of throwing into the registry.
    return new (std::nothrow) D_CMpegAudioSplitter();
}
D_CBaseFilter *MakeDecoder() {
    return new (std::nothrow) D_CMpegAudioDecodeFilter();
}
D_CBaseFilter *MakePcmRenderer() {
    return new (std::nothrow) D_CNullRenderer(true);
}

} // namespace

const GUID FORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// Wave format tag 0x55 as a subtype.
const GUID MEDIASUBTYPE_MpegAudioFrames = {
    0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// ---- Pins of the splitter ----

class MpegSplitterOutputPin final : public D_COneTypeOutputPin {
public:
    MpegSplitterOutputPin(D_CMpegAudioSplitter *splitter, D_CCritSec *lock, const WAVEFORMATEX &format)
        : D_COneTypeOutputPin(splitter, lock, u"Audio") {
        offered.majorType = MEDIATYPE_Audio;
        offered.subtype = MEDIASUBTYPE_MpegAudioFrames;
        // Blocks vary in size (the last is shorter), so samples are not fixed-size.
        offered.fixedSizeSamples = 0;
        SetWaveFormat(&offered, format);
    }
    HRESULT SizeBuffers(D_IMemAllocator *allocatorToSize, AllocatorProperties *properties) override {
        // Asks for 4 buffers of kReadBlock bytes, the block size Stream reads into.
        return SizeBuffersTo(allocatorToSize, properties, 4, kReadBlock);
    }
};

// ---- Splitter ----

D_CMpegAudioSplitter::D_CMpegAudioSplitter() : D_CPullSplitter(CLSID_MpegAudioSplitter, &MEDIASUBTYPE_MPEG1Audio) {}

D_CMpegAudioSplitter::~D_CMpegAudioSplitter() {
    // The worker thread uses the output pin and the reader, so it is stopped before either is
    // released.
    StopStreaming();
    output.reset();
    input.reset();
    ReleaseSource();
}

int32_t D_CMpegAudioSplitter::PinCount() {
    // Only the input pin exists until ParseSource creates the output pin.
    return output != nullptr ? 2 : 1;
}

D_CBasePin *D_CMpegAudioSplitter::OutputPinAt(int32_t index) {
    return index == 1 ? output.get() : nullptr;
}

void D_CMpegAudioSplitter::ReleaseSource() {
    if (reader != nullptr) {
        reader->Release();
        reader = nullptr;
    }
}

HRESULT D_CMpegAudioSplitter::ParseSource(D_IAsyncReader *source) {
    // A splitter parses one source only; a second call is refused.
    if (reader != nullptr || output != nullptr) {
        return VFW_E_ALREADY_CONNECTED;
    }
    int64_t available = 0;
    if (Failed(source->Length(&length, &available)) || length <= 0) {
        return VFW_E_INVALID_MEDIA_TYPE;
    }
    if (!StartsWithMpegAudio(source, length)) {
        return VFW_E_INVALID_MEDIA_TYPE;
    }
    ProbeIo io{source, 0, length};
    MpegAudioSource probe{};
    // The probe only learns rate and channels and is closed at once; streaming reads the reader
    // directly.
    if (OpenMpegAudioSource(&probe, MpegAudioIo{ProbeRead, ProbeSeek, &io}) != 0) {
        return VFW_E_INVALID_MEDIA_TYPE;
    }
    WAVEFORMATEX format{};
    format.formatTag = 0x55;
    format.channels = static_cast<uint16_t>(probe.channels);
    format.samplesPerSec = static_cast<uint32_t>(probe.rate);
    format.blockAlign = 1;
    CloseMpegAudioSource(&probe);
    // The reader is held with its own reference until ReleaseSource.
    reader = source;
    reader->AddRef();
    output = std::make_unique<MpegSplitterOutputPin>(this, &filterLock, format);
    // Tells the graph that the pin list has changed now that the output pin exists.
    IncrementPinListVersion();
    return S_OK;
}

void D_CMpegAudioSplitter::StartStream() {
    // Starts a worker only when the output is connected and none is running; quit is cleared first
    // so the new thread does not exit at once.
    if (output != nullptr && output->IsConnected() && !worker.joinable()) {
        quit = false;
        worker = std::thread([this] { Stream(); });
    }
}

HRESULT D_CMpegAudioSplitter::Stop() {
    StopStreaming();
    return D_CBaseFilter::Stop();
}

void D_CMpegAudioSplitter::StopStreaming() {
    if (!worker.joinable()) {
        return;
    }
    // Beginning a flush releases a worker blocked acquiring or pushing a sample, so the join can
    // finish; the flush ends only after the thread is gone.
    quit = true;
    output->PushBeginFlush();
    worker.join();
    output->PushEndFlush();
}

// The streaming thread: the whole stream in blocks, then the end of stream.
void D_CMpegAudioSplitter::Stream() {
    int64_t position = 0;
    while (!quit && position < length) {
        D_IMediaSample *sample = nullptr;
        if (Failed(output->AcquireOutputSample(&sample, nullptr, nullptr, 0)) || sample == nullptr) {
            break;
        }
        uint8_t *data = nullptr;
        sample->GetPointer(&data);
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(sample->GetSize(), length - position));
        if (data == nullptr || reader->SyncRead(position, n, data) != S_OK) {
            sample->Release();
            break;
        }
        sample->SetActualDataLength(n);
        // Only the first block is marked as a discontinuity.
        sample->SetDiscontinuity(position == 0 ? 1 : 0);
        position += n;
        const HRESULT result = output->PushSample(sample);
        sample->Release();
        if (result != S_OK) {
            break;
        }
    }
    // A stop request ends the thread quietly, sending neither end of stream nor an error.
    if (quit) {
        return;
    }
    // End of stream is sent only after every byte was pushed; a failed acquire, read or push
    // raises an abort event instead.
    if (position >= length) {
        output->PushEndOfStream();
    } else {
        PostGraphEvent(EC_ERRORABORT, E_FAIL, 0);
    }
}

// ---- Decoder ----

D_CMpegAudioDecodeFilter::D_CMpegAudioDecodeFilter() : D_CDecodeFilter(nullptr, CLSID_MpegAudioDecoder) {}

D_CMpegAudioDecodeFilter::~D_CMpegAudioDecodeFilter() {
    EndDecoder();
}

D_CBasePin *D_CMpegAudioDecodeFilter::PinAt(int32_t index) {
    // Both pins are created together on first access and kept afterwards.
    if (inputPin == nullptr) {
        inputPin = new D_CTransformInputPin(u"XForm In", this);
        outputPin = new D_CTransformOutputPin(u"XForm Out", this);
    }
    return index == 0 ? static_cast<D_CBasePin *>(inputPin) : index == 1 ? outputPin : nullptr;
}

HRESULT D_CMpegAudioDecodeFilter::VerifyInputType(const MediaTypeRecord *type) {
    WAVEFORMATEX format{};
    if (!(type->majorType == MEDIATYPE_Audio) || !(type->subtype == MEDIASUBTYPE_MpegAudioFrames) ||
        !ReadWaveFormat(type, &format) || format.samplesPerSec == 0 || (format.channels != 1 && format.channels != 2)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT D_CMpegAudioDecodeFilter::VerifyTransform(const MediaTypeRecord *, const MediaTypeRecord *output) {
    // Only the output's major type and PCM subtype are checked here; the input type is not looked
    // at.
    return output->majorType == MEDIATYPE_Audio && output->subtype == MEDIASUBTYPE_PCM ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT D_CMpegAudioDecodeFilter::SizeOutputBuffers(D_IMemAllocator *allocatorToSize, AllocatorProperties *properties) {
    // Asks for 4 PCM buffers of kPcmChunkBytes with an alignment of at least 1, and fails if the
    // allocator grants smaller buffers.
    AllocatorProperties request{4, kPcmChunkBytes, std::max(properties->align, 1), 0};
    AllocatorProperties actual{};
    const HRESULT result = allocatorToSize->SetProperties(&request, &actual);
    if (Failed(result)) {
        return result;
    }
    return actual.bufferSize < request.bufferSize ? E_FAIL : S_OK;
}

HRESULT D_CMpegAudioDecodeFilter::ProposeOutputType(int32_t position, MediaTypeRecord *type) {
    if (position < 0) {
        return E_INVALIDARG;
    }
    // Offers a single type, and none until a decoder handle is open, since rate and channels come
    // from it.
    if (position > 0 || handle == nullptr) {
        return VFW_S_NO_MORE_ITEMS;
    }
    InitMediaType(type);
    type->majorType = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_PCM;
    WAVEFORMATEX format{};
    format.formatTag = 1;
    format.channels = static_cast<uint16_t>(channels);
    format.samplesPerSec = static_cast<uint32_t>(rate);
    // Example: stereo at 44100 Hz gives 4-byte blocks and 176400 bytes per second.
    format.blockAlign = static_cast<uint16_t>(2 * channels);
    format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    format.bitsPerSample = 16;
    type->sampleSize = format.blockAlign;
    return SetWaveFormat(type, format) ? S_OK : E_OUTOFMEMORY;
}

bool D_CMpegAudioDecodeFilter::StartDecoder() {
    // Drops any earlier handle, so a restart decodes from scratch.
    EndDecoder();
    WAVEFORMATEX format{};
    // Rate and channels come from the splitter's format on the connected input pin.
    if (!ReadWaveFormat(&inputPin->ConnectionType(), &format)) {
        return false;
    }
    mpg123_handle *h = mpg123_new(nullptr, nullptr);
    if (h == nullptr) {
        return false;
    }
    // The output stays at the first frame's format: other rates are resampled.
    if (mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK || mpg123_format_none(h) != MPG123_OK ||
        mpg123_format(h, static_cast<long>(format.samplesPerSec), format.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_open_feed(h) != MPG123_OK) {
        mpg123_delete(h);
        return false;
    }
    handle = reinterpret_cast<mpg123_handle_struct *>(h);
    rate = static_cast<long>(format.samplesPerSec);
    channels = format.channels;
    // Timestamps restart at 0 with each new decoder.
    samplesOut = 0;
    return true;
}

void D_CMpegAudioDecodeFilter::EndDecoder() {
    if (handle != nullptr) {
        mpg123_delete(reinterpret_cast<mpg123_handle *>(handle));
        handle = nullptr;
    }
}

// Every start decodes the stream from its first byte again.
HRESULT D_CMpegAudioDecodeFilter::OnStreamingStart() {
    // Succeeds without opening anything when no decoder handle exists yet.
    return handle == nullptr || StartDecoder() ? S_OK : E_FAIL;
}

HRESULT D_CMpegAudioDecodeFilter::Drain() {
    auto *h = reinterpret_cast<mpg123_handle *>(handle);
    const int64_t blockAlign = 2 * channels;
    for (;;) {
        D_IMediaSample *out = nullptr;
        HRESULT result = outputPin->AcquireOutputSample(&out, nullptr, nullptr, 0);
        if (Failed(result) || out == nullptr) {
            return Failed(result) ? result : E_FAIL;
        }
        uint8_t *data = nullptr;
        out->GetPointer(&data);
        // Rounds the buffer down to whole sample blocks. Example: 36866 bytes with 4-byte blocks
        // gives 36864.
        const size_t room = static_cast<size_t>(out->GetSize() / blockAlign * blockAlign);
        size_t total = 0;
        int status = MPG123_OK;
        while (total < room) {
            size_t done = 0;
            // Fills the buffer until it is full, or until the decoder needs more input, ends or
            // fails.
            status = mpg123_read(h, data + total, room - total, &done);
            total += done;
            if (status == MPG123_NEW_FORMAT) {
                continue;
            }
            if (status != MPG123_OK || done == 0) {
                break;
            }
        }
        if (total > 0) {
            out->SetActualDataLength(static_cast<int32_t>(total));
            // Times are in 100 ns units. Example: the first 1152 samples at 44100 Hz end at
            // 1152*10000000/44100 = 261224.
            ReferenceTime start = samplesOut * 10000000 / rate;
            samplesOut += static_cast<int64_t>(total) / blockAlign;
            ReferenceTime stop = samplesOut * 10000000 / rate;
            out->SetTime(&start, &stop);
            result = outputPin->PushSample(out);
        }
        // An empty buffer is released without being pushed.
        out->Release();
        if (Failed(result)) {
            return result;
        }
        // Another buffer is drawn only after a full one ended with OK status; otherwise draining
        // stops, with E_FAIL only for statuses outside the four listed.
        if (status == MPG123_NEED_MORE || status == MPG123_DONE || total < room) {
            return status == MPG123_OK || status == MPG123_NEED_MORE || status == MPG123_DONE ||
                           status == MPG123_NEW_FORMAT
                       ? S_OK
                       : E_FAIL;
        }
    }
}

HRESULT D_CMpegAudioDecodeFilter::ProcessSample(D_IMediaSample *sample) {
    if (handle == nullptr) {
        return E_UNEXPECTED;
    }
    uint8_t *data = nullptr;
    sample->GetPointer(&data);
    const int32_t length = sample->GetActualDataLength();
    // An empty sample feeds nothing but still drains output already decoded.
    if (data != nullptr && length > 0 &&
        mpg123_feed(reinterpret_cast<mpg123_handle *>(handle), data, static_cast<size_t>(length)) != MPG123_OK) {
        return E_FAIL;
    }
    return Drain();
}

HRESULT D_CMpegAudioDecodeFilter::OnEndOfStream() {
    return D_CTransformFilter::OnEndOfStream();
}

void InstallMpegGraphFilters() {
    // call_once registers the three makers a single time, even when the function is called again
    // or from several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterGraphFilterMaker(u"MPEG Audio Splitter", MakeSplitter);
        RegisterGraphFilterMaker(u"MPEG Audio Decoder", MakeDecoder);
        RegisterGraphFilterMaker(u"PCM Audio Renderer", MakePcmRenderer);
    });
}
