/*
 * Decodes a whole compressed audio source to PCM up front. It reads the stream into memory, builds
 * a media filter graph from an in-memory reader through a PCM-only sample grabber, and swaps the
 * graph's chosen renderer for a null renderer. The graph then runs without a clock until it
 * reports completion. The grabber callback appends each delivered sample to a growing PCM block in
 * the converter's decoder state, and after a successful set-up the fill and seek calls only walk
 * that block by a read offset. Setup must come first; terminate frees the block and clears the
 * state.
 */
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
#include "rezov/media/filter_graph.h"
#include "rezov/media/media_type.h"
#include "rezov/media/mem_reader.h"
#include "rezov/media/null_renderer.h"
#include "rezov/media/sample_grabber.h"
#include "rezov/sound/mpeg_graph_filters.h"
#include "rezov/window/message_pump.h"

namespace {

// Sources must hold fewer than 1 << 32 bytes; an empty or larger stream is refused before anything
// is allocated.
constexpr int64_t kMaxFileBytes = int64_t{1} << 32;
// Each completion wait lasts 100 ms, so the message pump runs between waits and a quit can end
// decoding.
constexpr int kWaitStepMs = 100;

// When set, the connected type's format type is blanked to GUID_NULL, so setup refuses the stream
// as unsupported.
bool overrideFormatType = false;
// When nonzero, this replaces the connected format tag before the PCM check; any value other than
// 1 makes setup refuse the stream.
uint16_t overrideTag = 0;
// When set, this replaces MemRealloc for growing the PCM block in the sample callback.
GraphPcmReallocFunction pcmRealloc = nullptr;
// Called with the graph after the renderer swap and before the connected type is read.
GraphMp3BuiltObserver builtObserver = nullptr;

// The block moved to a larger one with its bytes, or null with the old block
// left as it was.
void *GrowPcm(void *block, size_t bytes) {
    return pcmRealloc != nullptr ? pcmRealloc(block, bytes) : MemRealloc(block, bytes, __FILE__, __LINE__);
}

void Log(const char16_t *text) {
    WriteLogUtf16(text);
}

// The first pin of the filter with the direction, with a reference the
// caller releases; null when there is none.
D_IPin *FindFirstPin(D_IBaseFilter *filter, PinDirection direction) {
    // Each non-matching pin is released and cleared before the next fetch, so only the returned
    // match keeps a reference.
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

// Puts the null renderer in the place of the renderer the graph ended the
// chain with: the first filter with a connected input and no output.
bool SwapRendererForNull(D_IFilterGraph2 *graph, D_IBaseFilter *nullRenderer) {
    D_IEnumFilters *list = nullptr;
    if (Failed(graph->EnumFilters(&list)) || list == nullptr) {
        return false;
    }
    bool swapped = false;
    D_IBaseFilter *filter = nullptr;
    uint32_t fetched = 0;
    // The loop stops after the first swap, and every fetched filter reference is released in each
    // pass.
    while (!swapped && list->Next(1, &filter, &fetched) == S_OK && fetched == 1) {
        D_IPin *in = FindFirstPin(filter, PINDIR_INPUT);
        D_IPin *outPin = FindFirstPin(filter, PINDIR_OUTPUT);
        D_IPin *upstream = nullptr;
        // A chain end has a connected input and no output pin; both sides of that link are
        // disconnected before the upstream pin is joined to the null renderer's input.
        if (in != nullptr && outPin == nullptr && Succeeded(in->ConnectedTo(&upstream)) && upstream != nullptr) {
            graph->Disconnect(upstream);
            graph->Disconnect(in);
            D_IPin *nullIn = FindFirstPin(nullRenderer, PINDIR_INPUT);
            swapped = nullIn != nullptr && Succeeded(graph->Connect(upstream, nullIn));
            if (nullIn != nullptr) {
                nullIn->Release();
            }
            upstream->Release();
            // Only the first renderer is tried.
            if (!swapped) {
                in->Release();
                filter->Release();
                break;
            }
        }
        if (in != nullptr) {
            in->Release();
        }
        if (outPin != nullptr) {
            outPin->Release();
        }
        filter->Release();
    }
    list->Release();
    return swapped;
}

// Every field is reset, including the read offset and byte count, so a later fill call returns -1.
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

void SetGraphMp3BuiltObserver(GraphMp3BuiltObserver observer) {
    builtObserver = observer;
}

void SetGraphPcmReallocFunction(GraphPcmReallocFunction function) {
    pcmRealloc = function;
}

int SetupGraphMp3Decoder(SoundConverter *c) {
    InstallMpegGraphFilters();
    // The state starts cleared, so the callback sees a null block and ignores samples until the
    // PCM block is allocated below.
    GraphMp3DecoderState &s = GraphMp3State(c);
    s = GraphMp3DecoderState{};
    MediaTypeRecord readerType, acceptedType, connectedType;
    InitMediaType(&readerType);
    InitMediaType(&acceptedType);
    InitMediaType(&connectedType);
    uint8_t *image = nullptr;
    D_CMemStream *memStream = nullptr;
    D_CMemReader *reader = nullptr;
    D_IBaseFilter *nullRenderer = nullptr;
    D_IFilterGraph2 *graph = nullptr;
    D_CSampleGrabber *grabber = nullptr;
    D_IMediaFilter *mediaFilter = nullptr;
    D_IMediaControl *control = nullptr;
    D_IMediaEvent *events = nullptr;
    bool accepted = false;

    // The set-up steps run inside this lambda; any early return leaves accepted false, and the
    // cleanup after it releases whichever objects were created.
    [&] {
        // The size comes from seeking to the end (origin 2) and reading the position, then seeking
        // back to the start (origin 0) for the full read.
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
        // The reader presents the image as an MPEG-1 audio byte stream.
        readerType.majorType = MEDIATYPE_Stream;
        readerType.subtype = MEDIASUBTYPE_MPEG1Audio;
        reader = CreateMemReader(memStream, &readerType, nullptr);
        if (reader == nullptr) {
            Log(u"MP3変換用 D_CMemReader の作成に失敗しました\n");
            return;
        }
        void *out = nullptr;
        if (Failed(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &out))) {
            Log(u"MP3変換用 NullRender の作成に失敗しました\n");
            return;
        }
        nullRenderer = static_cast<D_IBaseFilter *>(out);
        out = nullptr;
        if (Failed(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph2, &out))) {
            Log(u"MP3変換用 IGraphBuilder の作成に失敗しました\n");
            return;
        }
        graph = static_cast<D_IFilterGraph2 *>(out);
        grabber = CreateSampleGrabber(nullptr, nullptr);
        if (grabber == nullptr) {
            Log(u"MP3変換用 D_CSampleGrabber の作成に失敗しました\n");
            return;
        }
        // The grabber accepts only PCM audio, so the chain that Render builds must decode before
        // it reaches the grabber.
        acceptedType.majorType = MEDIATYPE_Audio;
        acceptedType.subtype = MEDIASUBTYPE_PCM;
        if (Failed(grabber->RestrictInputType(&acceptedType))) {
            Log(u"サンプルグラバフィルタのメディアタイプの設定に失敗しました\n");
            return;
        }
        if (Failed(graph->AddFilter(grabber->AsBaseFilter(), u"SampleGrabber"))) {
            Log(u"サンプルグラバフィルタのグラフへの追加に失敗しました\n");
            return;
        }
        if (Failed(graph->AddFilter(reader->AsBaseFilter(), u"MemFile"))) {
            Log(u"メモリファイルフィルタのグラフへの追加に失敗しました\n");
            return;
        }
        // Render builds the chain from the reader's output pin, ending in a renderer of the
        // graph's choosing; that renderer is swapped out below.
        D_IPin *readerPin = FindFirstPin(reader->AsBaseFilter(), PINDIR_OUTPUT);
        const bool rendered = readerPin != nullptr && Succeeded(graph->Render(readerPin));
        if (readerPin != nullptr) {
            readerPin->Release();
        }
        if (!rendered) {
            Log(u"グラフの構築に失敗しました\n");
            return;
        }
        if (Failed(graph->AddFilter(nullRenderer, u"File Renderer"))) {
            Log(u"ヌルレンダラーフィルタのグラフへの追加に失敗しました\n");
            return;
        }
        if (!SwapRendererForNull(graph, nullRenderer)) {
            Log(u"既存レンダラーをNullレンダラーと交換する処理が失敗しました\n");
            return;
        }
        if (builtObserver != nullptr) {
            builtObserver(graph);
        }
        // Only S_OK counts here; any other result means the grabber was not connected to audio.
        if (grabber->QueryInputType(&connectedType) != S_OK) {
            Log(u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。\n");
            return;
        }
        if (overrideFormatType) {
            connectedType.formatType = GUID_NULL;
        }
        // The format block must hold at least a WAVEFORMATEX before it is copied.
        if (!(connectedType.formatType == FORMAT_WaveFormatEx) || connectedType.formatSize < sizeof(WAVEFORMATEX)) {
            Log(u"サポート外のストリームフォーマットです。\n");
            return;
        }
        WAVEFORMATEX connected{};
        std::memcpy(&connected, connectedType.formatBlock, sizeof connected);
        if (overrideTag != 0) {
            connected.formatTag = overrideTag;
        }
        // Only tag 1 is accepted; zero channels or a zero block alignment are refused because both
        // are divisors below.
        if (connected.formatTag != 1 || connected.channels == 0 || connected.blockAlign == 0) {
            Log(u"サポート外のオーディオフォーマットです。\n");
            return;
        }
        c->OutFormat = WAVEFORMATEX{};
        c->OutFormat.formatTag = 1;
        c->OutFormat.channels = connected.channels;
        c->OutFormat.samplesPerSec = connected.samplesPerSec;
        c->OutFormat.blockAlign = connected.blockAlign;
        // Example: blockAlign 4, 2 channels, 44100 Hz gives 176400 bytes per second and 4*8/2 = 16
        // bits per sample.
        c->OutFormat.avgBytesPerSec = connected.blockAlign * connected.samplesPerSec;
        c->OutFormat.bitsPerSample = static_cast<uint16_t>(connected.blockAlign * 8 / connected.channels);
        // The converter pointer travels as the callback's user value, so each sample reaches this
        // converter's state.
        if (Failed(grabber->InstallSampleHandler(GrabberSampleCallback, reinterpret_cast<uintptr_t>(c)))) {
            Log(u"コールバック関数を設定できません\n");
            return;
        }
        // Initial capacity is ten times the compressed size, for example 10,000,000 bytes for a
        // 1,000,000-byte source; the callback grows it from there.
        s.capacity = static_cast<uint64_t>(size) * 10;
        s.pcm = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(s.capacity), __FILE__, __LINE__));
        if (s.pcm == nullptr) {
            s.capacity = 0;
            Log(u"PCMデータを格納するメモリ領域の確保に失敗しました\n");
            return;
        }
        s.pcmBytes = 0;
        out = nullptr;
        if (Failed(graph->QueryInterface(IID_IMediaFilter, &out))) {
            Log(u"IMediaFilter の取得に失敗しました\n");
            return;
        }
        mediaFilter = static_cast<D_IMediaFilter *>(out);
        // A null sync source runs the graph without a reference clock, so samples arrive as fast
        // as decoding allows.
        mediaFilter->SetSyncSource(nullptr);
        out = nullptr;
        if (Failed(graph->QueryInterface(IID_IMediaControl, &out))) {
            Log(u"IMediaControl の取得に失敗しました\n");
            return;
        }
        control = static_cast<D_IMediaControl *>(out);
        out = nullptr;
        if (Failed(graph->QueryInterface(IID_IMediaEvent, &out))) {
            Log(u"IMediaEvent の取得に失敗しました\n");
            return;
        }
        events = static_cast<D_IMediaEvent *>(out);
        if (Failed(control->Run())) {
            control->Stop();
            Log(u"MP3変換の途中でエラーが発生しました\n");
            return;
        }
        // A wait result other than S_OK is a timeout and keeps looping; an error abort stops and
        // fails, completion leaves the loop, and any other event code keeps waiting.
        for (;;) {
            if (RunMessagePump() != 0) {
                control->Stop();
                Log(u"MP3変換の途中でソフトが終了しました\n");
                return;
            }
            int32_t code = 0;
            if (events->WaitForCompletion(kWaitStepMs, &code) != S_OK) {
                continue;
            }
            if (code == EC_ERRORABORT) {
                control->Stop();
                Log(u"MP3変換の途中でエラーが発生しました\n");
                return;
            }
            if (code == EC_COMPLETE) {
                break;
            }
        }
        control->Stop();
        // The callback drops the block when growing fails, so a null block here means decoded data
        // was lost.
        if (s.pcm == nullptr) {
            Log(u"PCMデータを格納するメモリ領域の再確保に失敗しました\n");
            return;
        }
        c->Kind = kSoundConverterGraphMp3;
        // The decode buffer holds one second of output, for example 176400 bytes.
        c->DecodeBufferSize = c->OutFormat.avgBytesPerSec;
        accepted = true;
    }();

    // This runs on every path; each object was created only if its step was reached, and it is
    // released here.
    if (events != nullptr) {
        events->Release();
    }
    if (control != nullptr) {
        control->Release();
    }
    if (mediaFilter != nullptr) {
        mediaFilter->Release();
    }
    if (graph != nullptr) {
        graph->Release(); // the graph goes, leaving its filters unconnected
    }
    DeleteFilterObject(grabber);
    if (nullRenderer != nullptr) {
        nullRenderer->Release();
        DeleteFilterObject(dynamic_cast<D_CBaseFilter *>(nullRenderer));
    }
    DeleteMemStream(memStream);
    DeleteFilterObject(reader);
    if (image != nullptr) {
        MemFree(image);
    }
    DestroyMediaType(&readerType);
    DestroyMediaType(&acceptedType);
    DestroyMediaType(&connectedType);
    // On failure the PCM block and all decoder state are dropped.
    if (!accepted) {
        FreePcm(s);
        return -1;
    }
    return 0;
}

// The callback returns 0 in every case; a null block, a failed pointer or an empty sample adds
// nothing.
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
    // Capacity grows in whole steps until it holds the sample: with 10,000 capacity, 9,500 bytes
    // held and a 1,000-byte sample, one step is added if the step is at least 500.
    while (s.pcmBytes + bytes > capacity) {
        capacity += kGraphPcmGrowStep;
    }
    if (capacity != s.capacity) {
        // Moved rather than copied where the heap can: the bytes stay as they were.
        auto *grown = static_cast<uint8_t *>(GrowPcm(s.pcm, static_cast<size_t>(capacity)));
        // If growing fails, the block is freed and the counts are zeroed; later samples are
        // ignored and setup then refuses the stream.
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

// Each call copies up to DecodeBufferSize bytes from the read offset: with 400,000 bytes and a
// 176,400-byte buffer it fills 176,400, then 176,400, then 47,200, and then returns -1.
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
    // The target is blockAlign times the sample, with negative samples clamped to 0; sample 1000
    // at blockAlign 4 gives offset 4000. An offset at or past the end makes the next fill return
    // -1.
    const int64_t target = static_cast<int64_t>(c->OutFormat.blockAlign) * (sample < 0 ? 0 : sample);
    s.readOffset = static_cast<uint64_t>(target);
    c->OutputPosition = target;
    c->BufferedBytes = 0;
    c->BufferReadOffset = 0;
    return 0;
}

// The size is the total count of decoded PCM bytes the callback stored.
int64_t GetGraphMp3DecoderOutputSize(SoundConverter *c) {
    return static_cast<int64_t>(GraphMp3State(c).pcmBytes);
}

// Frees the PCM block and resets the state; a later fill returns -1.
int TerminateGraphMp3Decoder(SoundConverter *c) {
    FreePcm(GraphMp3State(c));
    return 0;
}
