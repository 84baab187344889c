#include "rezov/sound/graph_mp3_decoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/movie/filters/media_type.h"
#include "rezov/movie/filters/mem_reader.h"
#include "rezov/movie/filters/sample_grabber.h"
#include "rezov/sound/mpeg_audio_source.h"
#include "rezov/window/message_pump.h"

namespace {

const GUID FORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

constexpr int64_t kMaxFileBytes = int64_t{1} << 32;
// Bytes of PCM per media sample the graph delivers.
constexpr int32_t kChunkBytes = 1152 * 4 * 8;
constexpr int kWaitStepMs = 100;

bool overrideFormatType = false;
uint16_t overrideTag = 0;
GraphPcmReallocFunction pcmRealloc = nullptr;

// The block moved to a larger one with its bytes, or null with the old block
// left as it was.
void *GrowPcm(void *block, size_t bytes) {
    return pcmRealloc != nullptr ? pcmRealloc(block, bytes) : MemRealloc(block, bytes, __FILE__, __LINE__);
}

void Log(const char16_t *text) {
    WriteLogUtf16(text);
}

// The memory reader's output pin as mpg123's reader: a position of our own
// over the pin's positioned synchronous reads. mpg123 asks for a few hundred
// bytes at a time and every synchronous read is a round trip through the
// reader's queue, so the reads go through a block of our own.
constexpr int32_t kReadAheadBytes = 65536;

struct ReaderIo {
    D_IAsyncReader *pin; // one reference held by the graph
    int64_t position;
    int64_t length;
    std::vector<uint8_t> block;
    int64_t blockStart = 0;
    int64_t blockBytes = 0;
};

ssize_t ReaderRead(void *io, void *buffer, size_t bytes) {
    auto *r = static_cast<ReaderIo *>(io);
    const int64_t wanted =
        std::min<int64_t>(static_cast<int64_t>(std::min<size_t>(bytes, 0x40000000)), r->length - r->position);
    if (wanted <= 0) {
        return 0;
    }
    if (r->position < r->blockStart || r->position >= r->blockStart + r->blockBytes) {
        const int64_t n = std::min<int64_t>(kReadAheadBytes, r->length - r->position);
        r->block.resize(kReadAheadBytes);
        if (r->pin->SyncRead(r->position, static_cast<int32_t>(n), r->block.data()) != S_OK) {
            r->blockBytes = 0;
            return -1;
        }
        r->blockStart = r->position;
        r->blockBytes = n;
    }
    const int64_t offset = r->position - r->blockStart;
    const int64_t n = std::min(wanted, r->blockBytes - offset);
    std::memcpy(buffer, r->block.data() + offset, static_cast<size_t>(n));
    r->position += n;
    return static_cast<ssize_t>(n);
}

off_t ReaderSeek(void *io, off_t offset, int whence) {
    auto *r = static_cast<ReaderIo *>(io);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->position : r->length;
    const int64_t target = base + offset;
    if (target < 0 || target > r->length) {
        return -1;
    }
    r->position = target;
    return static_cast<off_t>(target);
}

// The decoding graph: the memory reader's stream through mpg123, every chunk
// delivered to the sample grabber on the graph's own streaming thread.
class Mp3DecodeGraph {
public:
    Mp3DecodeGraph() = default;
    ~Mp3DecodeGraph() {
        Stop();
        if (io.pin != nullptr) {
            io.pin->Release();
        }
        if (allocator != nullptr) {
            allocator->Decommit();
            allocator->Release();
        }
        CloseMpegAudioSource(&source);
    }

    // Finds the decoder for the stream behind the reader's output pin and
    // agrees the grabber's input type.
    bool Render(D_IPin *readerPin, D_CSampleGrabber *grabberFilter) {
        grabber = grabberFilter;
        void *found = nullptr;
        if (readerPin == nullptr || Failed(readerPin->QueryInterface(IID_IAsyncReader, &found)) || found == nullptr) {
            return false;
        }
        io.pin = static_cast<D_IAsyncReader *>(found);
        int64_t available = 0;
        if (Failed(io.pin->Length(&io.length, &available))) {
            return false;
        }
        const MpegAudioIo reader{ReaderRead, ReaderSeek, &io};
        if (OpenMpegAudioSource(&source, reader) != 0) {
            return false;
        }
        InitMediaType(&connected);
        connected.majorType = MEDIATYPE_Audio;
        connected.subtype = MEDIASUBTYPE_PCM;
        connected.formatType = FORMAT_WaveFormatEx;
        connected.formatSize = sizeof(WAVEFORMATEX);
        connected.formatBlock = static_cast<uint8_t *>(TaskMemAlloc(sizeof(WAVEFORMATEX)));
        if (connected.formatBlock == nullptr) {
            return false;
        }
        WAVEFORMATEX format{};
        format.formatTag = 1;
        format.channels = static_cast<uint16_t>(source.channels);
        format.samplesPerSec = static_cast<uint32_t>(source.rate);
        format.blockAlign = static_cast<uint16_t>(2 * source.channels);
        format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
        format.bitsPerSample = 16;
        std::memcpy(connected.formatBlock, &format, sizeof format);
        if (Failed(grabber->VerifyInputType(&connected))) {
            return false;
        }
        void *out = nullptr;
        if (Failed(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, &out))) {
            return false;
        }
        allocator = static_cast<D_IMemAllocator *>(out);
        const int32_t align = format.blockAlign;
        AllocatorProperties wanted{2, kChunkBytes / align * align, 1, 0}, actual{};
        return Succeeded(allocator->SetProperties(&wanted, &actual)) && Succeeded(allocator->Commit());
    }

    // The type agreed at the grabber's input, as a copy; non-zero when none.
    HRESULT ConnectedType(MediaTypeRecord *type) const {
        if (connected.formatBlock == nullptr) {
            return VFW_E_NOT_CONNECTED;
        }
        return CopyMediaTypeRecord(type, &connected);
    }

    bool Run() {
        try {
            streaming = std::thread([this] { Stream(); });
        } catch (...) {
            return false;
        }
        return true;
    }

    // Up to timeoutMs for the end of the stream: false on time-out, else the
    // event code (EC_COMPLETE or EC_ERRORABORT).
    bool WaitForCompletion(int timeoutMs, int32_t *code) {
        std::unique_lock<std::mutex> guard(lock);
        if (!done.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return eventCode != 0; })) {
            return false;
        }
        *code = eventCode;
        return true;
    }

    void Stop() {
        stopRequested = true;
        if (streaming.joinable()) {
            streaming.join();
        }
    }

    Mp3DecodeGraph(const Mp3DecodeGraph &) = delete;
    Mp3DecodeGraph &operator=(const Mp3DecodeGraph &) = delete;

private:
    void Finish(int32_t code) {
        std::lock_guard<std::mutex> guard(lock);
        eventCode = code;
        done.notify_all();
    }

    void Stream() {
        const int64_t blockAlign = 2 * source.channels;
        int64_t samples = 0;
        while (!stopRequested) {
            D_IMediaSample *sample = nullptr;
            uint8_t *data = nullptr;
            if (Failed(allocator->GetBuffer(&sample, nullptr, nullptr, 0)) || Failed(sample->GetPointer(&data))) {
                if (sample != nullptr) {
                    sample->Release();
                }
                Finish(EC_ERRORABORT);
                return;
            }
            const int64_t room = sample->GetSize() / blockAlign * blockAlign;
            const int64_t got = ReadMpegAudioSource(&source, data, room);
            if (got <= 0) {
                sample->Release();
                Finish(got == 0 ? EC_COMPLETE : EC_ERRORABORT);
                return;
            }
            ReferenceTime start = samples * 10000000 / source.rate;
            samples += got / blockAlign;
            ReferenceTime stop = samples * 10000000 / source.rate;
            sample->SetActualDataLength(static_cast<int32_t>(got));
            sample->SetTime(&start, &stop);
            const HRESULT result = grabber->TransformInPlace(sample);
            sample->Release();
            if (Failed(result)) {
                Finish(EC_ERRORABORT);
                return;
            }
        }
    }

    ReaderIo io{nullptr, 0, 0, {}, 0, 0};
    MpegAudioSource source{};
    D_CSampleGrabber *grabber = nullptr;
    D_IMemAllocator *allocator = nullptr;
    MediaTypeRecord connected{};
    std::thread streaming;
    std::atomic<bool> stopRequested{false};
    std::mutex lock;
    std::condition_variable done;
    int32_t eventCode = 0;

public:
    void ReleaseConnectedType() { DestroyMediaType(&connected); }
};

// The first pin of the filter with the direction, with a reference the
// caller releases; null when there is none.
D_IPin *FindFirstPin(D_IBaseFilter *filter, PinDirection direction) {
    D_IEnumPins *pins = nullptr;
    if (Failed(filter->EnumPins(&pins)) || pins == nullptr) {
        return nullptr;
    }
    D_IPin *pin = nullptr;
    uint32_t fetched = 0;
    while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
        PinDirection found = PINDIR_INPUT;
        if (Succeeded(pin->QueryDirection(&found)) && found == direction) {
            break;
        }
        pin->Release();
        pin = nullptr;
    }
    pins->Release();
    return pin;
}

void FreePcm(GraphMp3DecoderState &s) {
    if (s.pcm != nullptr) {
        MemFree(s.pcm);
    }
    s = GraphMp3DecoderState{};
}

} // namespace

void SetGraphMp3ConnectedTypeOverride(bool otherFormatType, uint16_t formatTag) {
    overrideFormatType = otherFormatType;
    overrideTag = formatTag;
}

void SetGraphPcmReallocFunction(GraphPcmReallocFunction function) {
    pcmRealloc = function;
}

int SetupGraphMp3Decoder(SoundConverter *c) {
    GraphMp3DecoderState &s = GraphMp3State(c);
    s = GraphMp3DecoderState{};
    MediaTypeRecord readerType, acceptedType, connectedType;
    InitMediaType(&readerType);
    InitMediaType(&acceptedType);
    InitMediaType(&connectedType);
    uint8_t *image = nullptr;
    D_CMemStream *memStream = nullptr;
    D_CMemReader *reader = nullptr;
    D_CSampleGrabber *grabber = nullptr;
    Mp3DecodeGraph *graph = nullptr;
    bool readerHeld = false;
    bool accepted = false;

    [&] {
        c->Stream.seek(c->StreamData, 0, 2);
        const int64_t size = c->Stream.tell(c->StreamData);
        c->Stream.seek(c->StreamData, 0, 0);
        if (size <= 0 || size >= kMaxFileBytes) {
            return;
        }
        image = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(size), __FILE__, __LINE__));
        if (image == nullptr) {
            return;
        }
        // The whole image must be read: a short read refuses the source.
        if (static_cast<int64_t>(c->Stream.read(image, 1, static_cast<size_t>(size), c->StreamData)) != size) {
            return;
        }
        memStream = CreateMemStream(image, size);
        if (memStream == nullptr) {
            Log(u"MP3変換用 D_CMemStream の作成に失敗しました\n");
            return;
        }
        readerType.majorType = MEDIATYPE_Stream;
        readerType.subtype = MEDIASUBTYPE_MPEG1Audio;
        reader = CreateMemReader(memStream, &readerType, nullptr);
        if (reader == nullptr) {
            Log(u"MP3変換用 D_CMemReader の作成に失敗しました\n");
            return;
        }
        reader->AsBaseFilter()->AddRef();
        readerHeld = true;
        graph = new (std::nothrow) Mp3DecodeGraph();
        if (graph == nullptr) {
            Log(u"MP3変換用 IGraphBuilder の作成に失敗しました\n");
            return;
        }
        grabber = CreateSampleGrabber(nullptr, nullptr);
        if (grabber == nullptr) {
            Log(u"MP3変換用 D_CSampleGrabber の作成に失敗しました\n");
            return;
        }
        acceptedType.majorType = MEDIATYPE_Audio;
        acceptedType.subtype = MEDIASUBTYPE_PCM;
        if (Failed(grabber->RestrictInputType(&acceptedType))) {
            Log(u"サンプルグラバフィルタのメディアタイプの設定に失敗しました\n");
            return;
        }
        D_IPin *readerPin = FindFirstPin(reader->AsBaseFilter(), PINDIR_OUTPUT);
        const bool rendered = graph->Render(readerPin, grabber);
        if (readerPin != nullptr) {
            readerPin->Release();
        }
        if (!rendered) {
            Log(u"グラフの構築に失敗しました\n");
            return;
        }
        if (graph->ConnectedType(&connectedType) != S_OK) {
            Log(u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。\n");
            return;
        }
        if (overrideFormatType) {
            connectedType.formatType = GUID_NULL;
        }
        if (!(connectedType.formatType == FORMAT_WaveFormatEx) || connectedType.formatSize < sizeof(WAVEFORMATEX)) {
            Log(u"サポート外のストリームフォーマットです。\n");
            return;
        }
        WAVEFORMATEX connected{};
        std::memcpy(&connected, connectedType.formatBlock, sizeof connected);
        if (overrideTag != 0) {
            connected.formatTag = overrideTag;
        }
        if (connected.formatTag != 1 || connected.channels == 0 || connected.blockAlign == 0) {
            Log(u"サポート外のオーディオフォーマットです。\n");
            return;
        }
        c->OutFormat = WAVEFORMATEX{};
        c->OutFormat.formatTag = 1;
        c->OutFormat.channels = connected.channels;
        c->OutFormat.samplesPerSec = connected.samplesPerSec;
        c->OutFormat.blockAlign = connected.blockAlign;
        c->OutFormat.avgBytesPerSec = connected.blockAlign * connected.samplesPerSec;
        c->OutFormat.bitsPerSample = static_cast<uint16_t>(connected.blockAlign * 8 / connected.channels);
        if (Failed(grabber->InstallSampleHandler(GrabberSampleCallback, reinterpret_cast<uintptr_t>(c)))) {
            Log(u"コールバック関数を設定できません\n");
            return;
        }
        s.capacity = static_cast<uint64_t>(size) * 10;
        s.pcm = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(s.capacity), __FILE__, __LINE__));
        if (s.pcm == nullptr) {
            s.capacity = 0;
            Log(u"PCMデータを格納するメモリ領域の確保に失敗しました\n");
            return;
        }
        s.pcmBytes = 0;
        if (!graph->Run()) {
            Log(u"MP3変換の途中でエラーが発生しました\n");
            return;
        }
        for (;;) {
            if (RunMessagePump() != 0) {
                graph->Stop();
                Log(u"MP3変換の途中でソフトが終了しました\n");
                return;
            }
            int32_t code = 0;
            if (!graph->WaitForCompletion(kWaitStepMs, &code)) {
                continue;
            }
            if (code == EC_ERRORABORT) {
                graph->Stop();
                Log(u"MP3変換の途中でエラーが発生しました\n");
                return;
            }
            if (code == EC_COMPLETE) {
                break;
            }
        }
        graph->Stop();
        if (s.pcm == nullptr) {
            Log(u"PCMデータを格納するメモリ領域の再確保に失敗しました\n");
            return;
        }
        c->Kind = kSoundConverterGraphMp3;
        c->DecodeBufferSize = c->OutFormat.avgBytesPerSec;
        accepted = true;
    }();

    if (graph != nullptr) {
        graph->ReleaseConnectedType();
        delete graph;
    }
    DeleteFilterObject(grabber);
    if (readerHeld) {
        reader->AsBaseFilter()->Release(); // the last reference: the reader goes
    } else {
        DeleteFilterObject(reader);
    }
    DeleteMemStream(memStream);
    if (image != nullptr) {
        MemFree(image);
    }
    DestroyMediaType(&readerType);
    DestroyMediaType(&acceptedType);
    DestroyMediaType(&connectedType);
    if (!accepted) {
        FreePcm(s);
        return -1;
    }
    return 0;
}

int32_t GrabberSampleCallback(D_IMediaSample *sample, int64_t *, int64_t *, int32_t, uintptr_t user) {
    auto *c = reinterpret_cast<SoundConverter *>(user);
    GraphMp3DecoderState &s = GraphMp3State(c);
    if (s.pcm == nullptr) {
        return 0;
    }
    uint8_t *data = nullptr;
    if (Failed(sample->GetPointer(&data))) {
        return 0;
    }
    const int32_t length = sample->GetActualDataLength();
    if (length <= 0) {
        return 0;
    }
    const uint64_t bytes = static_cast<uint64_t>(length);
    uint64_t capacity = s.capacity;
    while (s.pcmBytes + bytes > capacity) {
        capacity += kGraphPcmGrowStep;
    }
    if (capacity != s.capacity) {
        // Moved rather than copied where the heap can: the bytes stay as they were.
        auto *grown = static_cast<uint8_t *>(GrowPcm(s.pcm, static_cast<size_t>(capacity)));
        if (grown == nullptr) {
            MemFree(s.pcm);
            s.pcm = nullptr;
            s.capacity = s.pcmBytes = 0;
            return 0;
        }
        s.pcm = grown;
        s.capacity = capacity;
    }
    std::memcpy(s.pcm + s.pcmBytes, data, static_cast<size_t>(bytes));
    s.pcmBytes += bytes;
    return 0;
}

int FillGraphMp3Decoder(SoundConverter *c) {
    GraphMp3DecoderState &s = GraphMp3State(c);
    if (s.readOffset >= s.pcmBytes) {
        return -1;
    }
    const uint64_t n = std::min<uint64_t>(s.pcmBytes - s.readOffset, static_cast<uint64_t>(c->DecodeBufferSize));
    std::memcpy(c->DecodeBuffer, s.pcm + s.readOffset, static_cast<size_t>(n));
    c->BufferedBytes = static_cast<int64_t>(n);
    c->BufferReadOffset = 0;
    s.readOffset += n;
    return 0;
}

int SeekGraphMp3Decoder(SoundConverter *c, int64_t sample) {
    GraphMp3DecoderState &s = GraphMp3State(c);
    const int64_t target = static_cast<int64_t>(c->OutFormat.blockAlign) * (sample < 0 ? 0 : sample);
    s.readOffset = static_cast<uint64_t>(target);
    c->OutputPosition = target;
    c->BufferedBytes = 0;
    c->BufferReadOffset = 0;
    return 0;
}

int64_t GetGraphMp3DecoderOutputSize(SoundConverter *c) {
    return static_cast<int64_t>(GraphMp3State(c).pcmBytes);
}

int TerminateGraphMp3Decoder(SoundConverter *c) {
    FreePcm(GraphMp3State(c));
    return 0;
}
