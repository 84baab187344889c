/*
 * Tests the graph-based MP3 converter kind: opening streams through the fixture's Open with
 * selection flags, matching its PCM against the media framework's decoder, growing the PCM block
 * inside the grabber callback, seeking, and the refusal paths with their logged lines. Tests swap
 * in hooks (the realloc function, the connected-type override, the built-graph observer, the
 * window-end flag), and TearDown puts each back so no test inherits another's. The last group
 * records the filter graph through an observer after it is built and before it runs, then checks
 * its filters, their order and their connections.
 */
#include "rezov/sound/graph_mp3_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mpeg_decoder_fixture.h"
#include "rezov/base/memory.h"
#include "rezov/media/allocator.h"
#include "rezov/media/filter_graph.h"
#include "rezov/media/media_type.h"
#include "rezov/media/null_renderer.h"
#include "rezov/media/sample_grabber.h"
#include "rezov/sound/platform_decoders.h"
#include "rezov/window/main_window.h"
#include "support/log_capture.h"
#include "support/sound_tools.h"

namespace {

// The largest difference of two 16-bit decodes of one MP3 (two decoders
// round differently); -1 when their lengths differ.
int LargestDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    // Unequal lengths give -1, never a real difference, so callers tell a length mismatch apart
    // with EXPECT_GE(difference, 0).
    if (a.size() != b.size()) {
        return -1;
    }
    int largest = 0;
    // Steps over whole 16-bit samples; an odd trailing byte is skipped, e.g. size 5 compares bytes
    // 0..3 only.
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        int16_t x = 0, y = 0;
        // memcpy reads each sample in host byte order without an unaligned load.
        std::memcpy(&x, a.data() + i, 2);
        std::memcpy(&y, b.data() + i, 2);
        // The subtraction happens in int, so 32767 - (-32768) = 65535 cannot overflow int16_t.
        largest = std::max(largest, std::abs(x - y));
    }
    return largest;
}

class GraphMp3DecoderTest : public MpegDecoderTest {
protected:
    // Every Open needs the ACM functions; a nonzero load result stops the test before it starts.
    void SetUp() override { ASSERT_EQ(LoadAcmFunctions(), 0); }
    void TearDown() override {
        // Base teardown runs while ACM functions are still loaded; only then are they released and
        // each hook a test could have set restored to its default.
        MpegDecoderTest::TearDown();
        ReleaseAcmFunctions();
        SetGraphPcmReallocFunction(nullptr);
        SetGraphMp3ConnectedTypeOverride(false, 0);
        MainWindow.run.windowEnd = 0;
    }
};

TEST_F(GraphMp3DecoderTest, AStreamWhoseRateChangesIsRefusedByTheFrameScanAndDecodedWholeByTheGraph) {
    // Two halves of 24000 frames each, the first at 48,000 Hz and the second at 44,100 Hz, judging
    // by the checks below.
    const std::vector<uint8_t> mp3 = JoinedRateMp3(24000);
    ASSERT_GT(mp3.size(), 10000u) << "lame is needed";
    // The frame scan alone refuses it...
    ASSERT_EQ(Open(mp3, -1 & ~0x10), -1);
    // ...and the ordinary chain hands it to the graph.
    ASSERT_EQ(Open(mp3, 0), 0);
    // Reaching the graph kind with flags 0 shows the chain fell through to it after the frame scan
    // refused.
    EXPECT_EQ(converter_.Kind, kSoundConverterGraphMp3);
    // The first frame's format: 48,000 Hz, 16-bit stereo.
    EXPECT_EQ(converter_.OutFormat.formatTag, 1);
    EXPECT_EQ(converter_.OutFormat.channels, 2);
    EXPECT_EQ(converter_.OutFormat.samplesPerSec, 48000u);
    EXPECT_EQ(converter_.OutFormat.blockAlign, 4);
    EXPECT_EQ(converter_.OutFormat.bitsPerSample, 16);
    // One second of output: 48000 frames times blockAlign 4 = 192000 bytes.
    EXPECT_EQ(converter_.DecodeBufferSize, 192000);
    const int64_t size = GetSoundConverterOutputSize(&converter_);
    const std::vector<uint8_t> pcm = ReadAll();
    EXPECT_EQ(static_cast<int64_t>(pcm.size()), size);
    // Both halves are there: the second resampled to the first's rate.
    const int64_t frames = size / 4;
    // The lower bound is 24000 + 1152000000/44100 = 24000 + 26122 = 50122 frames; the upper adds
    // four 1152-sample MP3 frames of slack, 54730.
    EXPECT_GE(frames, 24000 + 24000 * 48000 / 44100);
    EXPECT_LT(frames, 24000 + 24000 * 48000 / 44100 + 4 * 1152);
    size_t sounding = 0;
    // The last quarter lies inside the second half (about 26122 of 50122 frames), so this counts
    // nonzero 16-bit samples there.
    for (size_t at = pcm.size() * 3 / 4; at + 1 < pcm.size(); at += 2) {
        sounding += (pcm[at] | pcm[at + 1]) != 0 ? 1 : 0;
    }
    // The quarter holds pcm.size()/8 samples, so more than half of them must be nonzero.
    EXPECT_GT(sounding, pcm.size() / 16) << "the 44,100 Hz half is decoded";
}

TEST_F(GraphMp3DecoderTest, TheGraphDeliversWhatTheSourceReaderKindDecodes) {
    // One second of stereo sweep at 44,100 Hz, encoded at 128 kbit/s.
    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(44100, 2, 44100), 2, 44100, 128);
    ASSERT_GT(mp3.size(), 10000u) << "lame is needed";
    ASSERT_EQ(Open(mp3, kOnlyGraphMp3), 0);
    EXPECT_EQ(converter_.OutFormat.blockAlign, 4);
    // 44100 frames times 4 bytes = 176400 bytes per second, which is also the decode buffer size.
    EXPECT_EQ(converter_.OutFormat.avgBytesPerSec, 176400u);
    EXPECT_EQ(converter_.DecodeBufferSize, 176400);
    const std::vector<uint8_t> graph = ReadAll();
    Close();
    // The media framework's decoder is another MP3 decoder: the same
    // samples within its rounding.
    const std::vector<uint8_t> reader = DecodeAll(mp3, kOnlyMediaFoundation);
    ASSERT_FALSE(reader.empty());
    const int difference = LargestDifference(graph, reader);
    EXPECT_GE(difference, 0) << graph.size() << " against " << reader.size();
    // Two decoders may differ by rounding, but by at most 2 units per sample.
    EXPECT_LE(difference, 2);
    // lame's stated delay and padding are taken off: the sweep's own length.
    EXPECT_EQ(graph.size(), 44100u * 4);
}

TEST_F(GraphMp3DecoderTest, ThePcmBlockGrowsInWholeMebibyteStepsPastTenTimesTheFileSize) {
    // 32 kbit/s: the PCM is well over ten times the file.
    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(44100 * 8, 2, 44100), 2, 44100, 32);
    ASSERT_GT(mp3.size(), 10000u) << "lame is needed";
    ASSERT_EQ(Open(mp3, kOnlyGraphMp3), 0);
    const GraphMp3DecoderState &s = GraphMp3State(&converter_);
    // The block's starting capacity is ten times the file size, so every growth is measured from
    // here.
    const uint64_t start = mp3.size() * 10;
    ASSERT_GT(s.pcmBytes, start);
    ASSERT_GT(s.capacity, start);
    // Capacity can only have risen from the start in whole grow steps.
    EXPECT_EQ((s.capacity - start) % kGraphPcmGrowStep, 0u);
    // Growth stops once the data fits, so less than one step of room is left over.
    EXPECT_LT(s.capacity - s.pcmBytes, kGraphPcmGrowStep);
    const std::vector<uint8_t> graph = ReadAll();
    EXPECT_EQ(graph.size(), s.pcmBytes);
    Close();
    const int difference = LargestDifference(graph, DecodeAll(mp3, kOnlyMediaFoundation));
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, 2);
}

TEST_F(GraphMp3DecoderTest, OneSampleLargerThanTheRoomLeftPlusAStepGrowsByAsManyStepsAsItNeeds) {
    void *out = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, &out), S_OK);
    auto *allocator = static_cast<D_IMemAllocator *>(out);
    const int32_t length = static_cast<int32_t>(kGraphPcmGrowStep * 5 / 2);
    // One buffer big enough for a sample of two and a half grow steps.
    AllocatorProperties wanted{1, length, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&wanted, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    D_IMediaSample *sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    uint8_t *data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    for (int32_t i = 0; i < length; ++i) {
        // A byte pattern that varies with position, so misplaced bytes show in the memcmp below.
        data[i] = static_cast<uint8_t>(i * 7);
    }
    sample->SetActualDataLength(length);

    SoundConverter converter{};
    GraphMp3DecoderState &s = GraphMp3State(&converter);
    // A block of 100 bytes with 60 used leaves 40 bytes of room.
    s.capacity = 100;
    s.pcm = static_cast<uint8_t *>(MemAlloc(100, __FILE__, __LINE__));
    std::memset(s.pcm, 0xAB, 60);
    s.pcmBytes = 60;
    EXPECT_EQ(GrabberSampleCallback(sample, nullptr, nullptr, 0, reinterpret_cast<uintptr_t>(&converter)), 0);
    // 40 bytes plus two steps falls short of 2.5 steps whenever a step exceeds 80 bytes, so three
    // steps are added.
    EXPECT_EQ(s.capacity, 100 + 3 * kGraphPcmGrowStep);
    EXPECT_EQ(s.pcmBytes, 60u + static_cast<uint64_t>(length));
    // Bytes already held survive the growth.
    EXPECT_EQ(s.pcm[59], 0xAB);
    EXPECT_EQ(std::memcmp(s.pcm + 60, data, static_cast<size_t>(length)), 0);

    // A growth that cannot be had drops the block and every later sample.
    SetGraphPcmReallocFunction([](void *, size_t) -> void * { return nullptr; });
    // The callback still returns 0 when growth fails; the failure shows only in the state.
    EXPECT_EQ(GrabberSampleCallback(sample, nullptr, nullptr, 0, reinterpret_cast<uintptr_t>(&converter)), 0);
    EXPECT_EQ(s.pcm, nullptr);
    EXPECT_EQ(s.pcmBytes, 0u);
    // With the block dropped, a later sample does not start a new one.
    EXPECT_EQ(GrabberSampleCallback(sample, nullptr, nullptr, 0, reinterpret_cast<uintptr_t>(&converter)), 0);
    EXPECT_EQ(s.pcm, nullptr);
    // The sample goes back before the allocator is decommitted and released.
    sample->Release();
    allocator->Decommit();
    allocator->Release();
}

TEST_F(GraphMp3DecoderTest, AGrowthThatCannotBeAllocatedRefusesTheSourceWithItsLine) {
    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(44100 * 4, 2, 44100), 2, 44100, 32);
    ASSERT_GT(mp3.size(), 5000u) << "lame is needed";
    // Four seconds at 32 kbit/s make 705,600 PCM bytes, well past ten times a file of about 16,000
    // bytes, so a growth is certain to be tried and fail.
    SetGraphPcmReallocFunction([](void *, size_t) -> void * { return nullptr; });
    LogCapture log;
    EXPECT_EQ(Open(mp3, kOnlyGraphMp3), -1);
    EXPECT_EQ(GraphMp3State(&converter_).pcm, nullptr);
    EXPECT_NE(log.Text().find("PCMデータを格納するメモリ領域の再確保に失敗しました"), std::string::npos);
}

TEST_F(GraphMp3DecoderTest, ASeekBeyondTheDecodedLengthEndsTheData) {
    // Half a second: 22050 frames, 88200 bytes.
    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(22050, 2, 44100), 2, 44100, 128);
    ASSERT_GT(mp3.size(), 5000u) << "lame is needed";
    ASSERT_EQ(Open(mp3, kOnlyGraphMp3), 0);
    const std::vector<uint8_t> all = ReadAll();
    ASSERT_EQ(all.size(), 22050u * 4);
    // Inside: the bytes at that sample.
    ASSERT_EQ(SeekSoundConverter(&converter_, 10000), 0);
    const std::vector<uint8_t> part = Read(400);
    ASSERT_EQ(part.size(), 400u);
    EXPECT_EQ(std::memcmp(part.data(), all.data() + 40000, 400), 0);
    // Beyond: nothing, and the end flag.
    ASSERT_EQ(SeekSoundConverter(&converter_, 30000), 0);
    // The position is kept past the end as 30000 * 4 bytes, not clamped to the data's length.
    EXPECT_EQ(converter_.OutputPosition, 120000);
    EXPECT_TRUE(Read(400).empty());
    EXPECT_EQ(converter_.EndOfData, 1);
}

TEST_F(GraphMp3DecoderTest, QuittingDuringTheDecodeRefusesTheSourceWithItsLine) {
    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(44100 * 4, 2, 44100), 2, 44100, 128);
    ASSERT_GT(mp3.size(), 5000u) << "lame is needed";
    // The quit flag is raised before Open, so the decode sees it during its run; TearDown clears
    // it.
    MainWindow.run.windowEnd = 1;
    LogCapture log;
    EXPECT_EQ(Open(mp3, kOnlyGraphMp3), -1);
    EXPECT_EQ(GraphMp3State(&converter_).pcm, nullptr);
    EXPECT_NE(log.Text().find("MP3変換の途中でソフトが終了しました"), std::string::npos);
}

TEST_F(GraphMp3DecoderTest, SourcesAndFormatsTheGraphCannotTakeAreRefusedWithTheirLines) {
    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(4410, 2, 44100), 2, 44100, 128);
    ASSERT_GT(mp3.size(), 1000u) << "lame is needed";
    std::vector<uint8_t> text(4000);
    for (size_t i = 0; i < text.size(); ++i) {
        // Repeated text of 22 characters with no audio in it, so the graph cannot be built.
        text[i] = static_cast<uint8_t>("plain text, no audio. "[i % 22]);
    }
    struct Case {
        const std::vector<uint8_t> *file;
        bool otherFormatType;
        uint16_t tag;
        const char *line;
    } cases[] = {
        {&text, false, 0, "グラフの構築に失敗しました"},
        {&mp3, true, 0, "サポート外のストリームフォーマットです。"},
        {&mp3, false, 3, "サポート外のオーディオフォーマットです。"},
        {&mp3, false, 0xFFFE, "サポート外のオーディオフォーマットです。"},
    };
    for (const Case &c : cases) {
        // Each case sets the override before its Open; the last case's setting is cleared by
        // TearDown.
        SetGraphMp3ConnectedTypeOverride(c.otherFormatType, c.tag);
        LogCapture log;
        EXPECT_EQ(Open(*c.file, kOnlyGraphMp3), -1) << c.line;
        EXPECT_EQ(GraphMp3State(&converter_).pcm, nullptr) << c.line;
        EXPECT_NE(log.Text().find(c.line), std::string::npos) << c.line;
    }
}

} // namespace

namespace {

// What the built graph held, seen from outside before it ran.
struct BuiltGraph {
    std::vector<GUID> classes;    // every filter, in the graph's order
    GUID grabberUpstream{};       // class of the filter feeding the grabber
    GUID rendererUpstream{};      // class of the filter feeding "File Renderer"
    GUID readerDownstream{};      // class of the filter the reader feeds
    int unconnectedRenderers = 0; // filters with inputs, no outputs, nothing connected
    MediaTypeRecord grabberType{};
    bool seen = false;
};
// A global because the observer is a plain function with no context argument; the test resets it
// before use.
BuiltGraph built;

GUID ClassOf(D_IBaseFilter *filter) {
    GUID id{};
    // If GetClassID fails the zero GUID is returned.
    filter->GetClassID(&id);
    return id;
}

// The class of the filter at the other end of the filter's first pin of the direction.
GUID PeerClass(D_IFilterGraph2 *graph, const char16_t *name, PinDirection direction) {
    // Returns the zero GUID when no filter has the name or no pin of the direction is connected.
    D_IBaseFilter *filter = nullptr;
    GUID id{};
    if (Failed(graph->FindFilterByName(name, &filter)) || filter == nullptr) {
        return id;
    }
    D_IEnumPins *pins = nullptr;
    filter->EnumPins(&pins);
    D_IPin *pin = nullptr;
    uint32_t fetched = 0;
    // Each connected pin of the direction overwrites id, so the last such pin in enumeration order
    // decides.
    while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
        PinDirection found = PINDIR_INPUT;
        pin->QueryDirection(&found);
        D_IPin *peer = nullptr;
        if (found == direction && Succeeded(pin->ConnectedTo(&peer)) && peer != nullptr) {
            PinInfo info{};
            peer->QueryPinInfo(&info);
            if (info.filter != nullptr) {
                id = ClassOf(info.filter);
                // Releases the filter reference returned in the pin info.
                info.filter->Release();
            }
            peer->Release();
        }
        pin->Release();
    }
    pins->Release();
    filter->Release();
    return id;
}

// Runs as the built-graph observer; the ASSERTs return early from this function only, leaving
// built.seen set.
void RecordBuiltGraph(D_IFilterGraph2 *graph) {
    built.seen = true;
    D_IEnumFilters *list = nullptr;
    ASSERT_EQ(graph->EnumFilters(&list), S_OK);
    D_IBaseFilter *filter = nullptr;
    uint32_t fetched = 0;
    while (list->Next(1, &filter, &fetched) == S_OK && fetched == 1) {
        built.classes.push_back(ClassOf(filter));
        bool input = false, output = false, connected = false;
        D_IEnumPins *pins = nullptr;
        filter->EnumPins(&pins);
        D_IPin *pin = nullptr;
        // Reuses fetched, which is safe because the outer Next sets it again before it is read.
        while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
            PinDirection direction = PINDIR_INPUT;
            pin->QueryDirection(&direction);
            D_IPin *peer = nullptr;
            if (Succeeded(pin->ConnectedTo(&peer)) && peer != nullptr) {
                connected = true;
                peer->Release();
            }
            (direction == PINDIR_INPUT ? input : output) = true;
            pin->Release();
        }
        pins->Release();
        // Counts filters with inputs, no outputs and no connected pin, i.e. a renderer left
        // dangling.
        built.unconnectedRenderers += input && !output && !connected ? 1 : 0;
        filter->Release();
    }
    list->Release();
    built.grabberUpstream = PeerClass(graph, u"SampleGrabber", PINDIR_INPUT);
    built.rendererUpstream = PeerClass(graph, u"File Renderer", PINDIR_INPUT);
    // The reader is found by its filter name, and its output peer is the splitter.
    built.readerDownstream = PeerClass(graph, u"MemFile", PINDIR_OUTPUT);
    D_IBaseFilter *grabber = nullptr;
    graph->FindFilterByName(u"SampleGrabber", &grabber);
    ASSERT_NE(grabber, nullptr);
    D_IGrabberSample *face = nullptr;
    ASSERT_EQ(grabber->QueryInterface(IID_IGrabberSample, reinterpret_cast<void **>(&face)), S_OK);
    // Fills grabberType with an allocated format block that the test frees with DestroyMediaType.
    EXPECT_EQ(face->QueryInputType(&built.grabberType), S_OK);
    face->Release();
    grabber->Release();
}

TEST_F(GraphMp3DecoderTest, SetupBuildsReaderSplitterDecoderGrabberAndTheSwappedNullRenderer) {
    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(44100, 2, 44100), 2, 44100, 128);
    ASSERT_GT(mp3.size(), 10000u) << "lame is needed";
    built = BuiltGraph{};
    // Initialised before the observer can write into it, so DestroyMediaType always has a valid
    // record.
    InitMediaType(&built.grabberType);
    SetGraphMp3BuiltObserver(RecordBuiltGraph);
    const int opened = Open(mp3, kOnlyGraphMp3);
    // Cleared right after Open, because TearDown does not reset this hook and an early-returning
    // ASSERT would leave it set.
    SetGraphMp3BuiltObserver(nullptr);
    ASSERT_EQ(opened, 0);
    ASSERT_TRUE(built.seen);
    // Grabber, reader, the splitter and decoder the graph made, the
    // renderer it ended the chain with (left unconnected), the null renderer.
    ASSERT_EQ(built.classes.size(), 6u);
    const GUID splitter = built.readerDownstream;
    const GUID decoder = built.grabberUpstream;
    // A zero GUID would mean PeerClass found no connection at all.
    EXPECT_FALSE(splitter == GUID{});
    EXPECT_FALSE(decoder == GUID{});
    EXPECT_FALSE(splitter == decoder);
    EXPECT_TRUE(built.classes[2] == splitter);
    EXPECT_TRUE(built.classes[3] == decoder);
    EXPECT_TRUE(built.classes[5] == CLSID_NullRenderer);
    EXPECT_EQ(built.unconnectedRenderers, 1);
    // The grabber passes the decoded audio to the null renderer.
    EXPECT_TRUE(built.rendererUpstream == CLSID_SampleGrabber);
    EXPECT_TRUE(built.grabberType.majorType == MEDIATYPE_Audio);
    EXPECT_TRUE(built.grabberType.subtype == MEDIASUBTYPE_PCM);
    WAVEFORMATEX format{};
    // The format block must hold a whole WAVEFORMATEX before it is copied out.
    ASSERT_GE(built.grabberType.formatSize, sizeof format);
    std::memcpy(&format, built.grabberType.formatBlock, sizeof format);
    EXPECT_EQ(format.formatTag, 1);
    EXPECT_EQ(format.samplesPerSec, 44100u);
    EXPECT_EQ(format.channels, 2);
    // Frees the format block that QueryInputType allocated.
    DestroyMediaType(&built.grabberType);
}

} // namespace
