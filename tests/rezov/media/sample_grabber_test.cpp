/*
 * Tests a sample grabber, an in-place filter that checks input types against a partially filled
 * accepted type and hands each sample to an installed handler whose answer decides whether the
 * sample goes on downstream. GrabberChain builds source, grabber and sink inside a TestGraph,
 * limits the grabber to PCM audio and logs handler calls into a HandlerLog passed as the user
 * value. Connect links upstream then downstream; ReconnectInput redoes the upstream link as the
 * graph does after the grabber asks for it. The tests cover type matching, answers from
 * unconnected pins, copying with two allocators versus one shared allocator, segment-adjusted
 * times, samples of another stream, a caller-provided output buffer, and an end-to-end WAV chain.
 * The last test checks how a generic in-place filter picks allocators when upstream buffers are
 * read-only.
 */
#include <gtest/gtest.h>

#include <set>

#include "rezov/media/media_type.h"
#include "rezov/media/mem_reader.h"
#include "rezov/media/sample_grabber.h"
#include "support/test_filters.h"
#include "support/wave_pass_through_filter.h"
#include "support/wave_writer.h"

using namespace test_filters;

namespace {

// Three distinct test GUIDs, two format types and a subtype; only their equality or difference
// matters.
const GUID kPcmFormatA = TestGuid(0x51);
const GUID kPcmFormatB = TestGuid(0x52);
const GUID kOtherSubtype = TestGuid(0x53);

// What the handler saw, and what it answers.
struct HandlerLog {
    HRESULT answer = S_OK;
    std::vector<D_IMediaSample *> samples;
    std::vector<ReferenceTime> starts;
    std::vector<ReferenceTime> stops;
    std::vector<int32_t> typeChanged;
    std::vector<uint8_t> bytes;
};

// Has the handler's signature. The user value is the HandlerLog's address cast back. Sample
// pointers are stored without AddRef, so they serve only for identity checks. Each sample's valid
// bytes are appended, so bytes from several calls join into one stream. The return value is
// whatever the test put in answer, which the grabber uses to decide delivery.
HRESULT RecordSample(D_IMediaSample *sample, ReferenceTime *start, ReferenceTime *stop, int32_t typeChanged,
                     uintptr_t user) {
    auto *log = reinterpret_cast<HandlerLog *>(user);
    log->samples.push_back(sample);
    log->starts.push_back(*start);
    log->stops.push_back(*stop);
    log->typeChanged.push_back(typeChanged);
    uint8_t *buffer = nullptr;
    sample->GetPointer(&buffer);
    log->bytes.insert(log->bytes.end(), buffer, buffer + sample->GetActualDataLength());
    return log->answer;
}

// A PCM audio type with four format bytes; the format type defaults to kPcmFormatA so tests can
// offer a mismatching one.
OwnedMediaType PcmType(const GUID &format = kPcmFormatA) {
    return OwnedMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, format, {1, 2, 3, 4});
}

// source -> grabber -> sink, in a graph, accepting PCM audio.
struct GrabberChain {
    TestGraph graph;
    TestFilter source;
    TestSourcePin *out = source.AddSource(u"Out");
    D_CSampleGrabber *grabber = CreateSampleGrabber(nullptr, nullptr);
    TestFilter sink;
    TestInputPin *in = sink.AddInput(u"In");
    D_CTransInPlaceInputPin *grabberIn;
    D_CTransInPlaceOutputPin *grabberOut;
    HandlerLog log;
    std::vector<D_IMediaSample *> received;

    GrabberChain() {
        out->proposed = {PcmType()};
        // Joining the graph lets the grabber's reconnect request land in graph.reconnected.
        grabber->JoinFilterGraph(&graph, kSampleGrabberFilterName);
        // PinAt is called before the typed pin accessors are read; as the second test shows, there
        // is no output pin before a pin is asked for.
        grabber->PinAt(0);
        grabberIn = grabber->InPlaceInput();
        grabberOut = grabber->InPlaceOutput();
        OwnedMediaType accepted(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
        grabber->RestrictInputType(accepted.get());
        grabber->InstallSampleHandler(RecordSample, reinterpret_cast<uintptr_t>(&log));
        // Records each sample that reaches the sink, to compare against what the handler saw and
        // against the source's buffers.
        in->onSample = [this](D_IMediaSample *sample) { received.push_back(sample); };
    }
    HRESULT Connect() {
        // A null type lets each pair of pins agree on a type from what the upstream pin proposes;
        // a failed upstream link skips the downstream one.
        const HRESULT first = out->Connect(grabberIn->AsPin(), nullptr);
        return Failed(first) ? first : grabberOut->Connect(in->AsPin(), nullptr);
    }
    // What a graph does on the reconnect request: the upstream link again.
    HRESULT ReconnectInput() {
        // Both ends are unlinked before relinking, while the grabber's downstream link stays as it
        // is.
        out->Disconnect();
        grabberIn->Disconnect();
        return out->Connect(grabberIn->AsPin(), nullptr);
    }
    HRESULT Pause() {
        // Pauses downstream first, so each filter's peer is already paused before data can reach
        // it, and stops at the first failure.
        HRESULT result = sink.Pause();
        if (Succeeded(result)) {
            result = grabber->Pause();
        }
        return Succeeded(result) ? source.Pause() : result;
    }
    // The buffers of every sample of the source's allocator.
    std::set<uint8_t *> SourceBuffers() {
        std::set<uint8_t *> buffers;
        std::vector<D_IMediaSample *> taken;
        D_IMediaSample *sample = nullptr;
        while (out->Allocator()->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT) == S_OK) {
            uint8_t *buffer = nullptr;
            sample->GetPointer(&buffer);
            buffers.insert(buffer);
            taken.push_back(sample);
        }
        for (D_IMediaSample *s : taken) {
            s->Release();
        }
        return buffers;
    }
    // Sends one sample of size bytes (value i + seed) from start to stop.
    HRESULT Send(int32_t size, uint8_t seed, ReferenceTime start, ReferenceTime stop) {
        D_IMediaSample *sample = nullptr;
        HRESULT result = out->Allocator()->GetBuffer(&sample, nullptr, nullptr, 0);
        if (Failed(result)) {
            return result;
        }
        uint8_t *buffer = nullptr;
        sample->GetPointer(&buffer);
        for (int32_t i = 0; i < size; ++i) {
            buffer[i] = static_cast<uint8_t>(i + seed);
        }
        sample->SetActualDataLength(size);
        sample->SetTime(&start, &stop);
        result = out->PushSample(sample);
        // The sender's reference is dropped whatever the push returned; whoever kept the sample
        // holds its own.
        sample->Release();
        return result;
    }
    ~GrabberChain() {
        // Stops upstream first, unlinks every end, leaves the graph, then deletes the grabber it
        // created.
        source.Stop();
        grabber->Stop();
        sink.Stop();
        out->Disconnect();
        grabberIn->Disconnect();
        grabberOut->Disconnect();
        in->Disconnect();
        grabber->JoinFilterGraph(nullptr, nullptr);
        DeleteFilterObject(grabber);
    }
};

} // namespace

TEST(SampleGrabber, AcceptsOnlyTheChosenParts) {
    D_CSampleGrabber *grabber = CreateSampleGrabber(nullptr, nullptr);
    ASSERT_NE(grabber, nullptr);
    struct Case {
        OwnedMediaType accepted;
        OwnedMediaType offered;
        HRESULT result;
    };
    // A GUID_NULL field in the accepted type matches anything, and a set field must be equal. A
    // set format type is compared, but the format bytes are not: the last case offers {9} against
    // {1, 2, 3, 4} and passes.
    const Case cases[] = {
        {OwnedMediaType(GUID_NULL, GUID_NULL), PcmType(), S_OK},
        {OwnedMediaType(GUID_NULL, GUID_NULL), OwnedMediaType(TestGuid(1), TestGuid(2)), S_OK},
        {OwnedMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), PcmType(kPcmFormatA), S_OK},
        {OwnedMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), PcmType(kPcmFormatB), S_OK},
        {OwnedMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), OwnedMediaType(MEDIATYPE_Audio, kOtherSubtype),
         VFW_E_INVALID_MEDIA_TYPE},
        {OwnedMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), OwnedMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_PCM),
         VFW_E_INVALID_MEDIA_TYPE},
        {OwnedMediaType(MEDIATYPE_Audio, GUID_NULL), OwnedMediaType(MEDIATYPE_Audio, kOtherSubtype), S_OK},
        {PcmType(kPcmFormatA), PcmType(kPcmFormatB), VFW_E_INVALID_MEDIA_TYPE},
        {PcmType(kPcmFormatA), OwnedMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, kPcmFormatA, {9}), S_OK},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_EQ(grabber->RestrictInputType(cases[i].accepted.get()), S_OK);
        EXPECT_EQ(grabber->VerifyInputType(cases[i].offered.get()), cases[i].result) << "case " << i;
    }
    // Null accepts everything again.
    ASSERT_EQ(grabber->RestrictInputType(nullptr), S_OK);
    OwnedMediaType anything(TestGuid(7), TestGuid(8));
    EXPECT_EQ(grabber->VerifyInputType(anything.get()), S_OK);
    EXPECT_EQ(grabber->VerifyInputType(nullptr), E_POINTER);
    DeleteFilterObject(grabber);
}

TEST(SampleGrabber, UnconnectedPinsAnswerForThemselves) {
    D_CSampleGrabber *grabber = CreateSampleGrabber(nullptr, nullptr);
    OwnedMediaType accepted(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    grabber->RestrictInputType(accepted.get());
    // No output pin yet: nothing can be provided.
    uint8_t block[64];
    // Before any pin has been asked for there is no output pin, so no buffer can be provided.
    EXPECT_EQ(grabber->ProvideOutputBuffer(AllocatorProperties{1, 64, 1, 0}, block), E_POINTER);
    grabber->PinAt(0);
    D_CTransInPlaceInputPin *input = grabber->InPlaceInput();
    D_CTransInPlaceOutputPin *output = grabber->InPlaceOutput();

    MediaTypeRecord type;
    InitMediaType(&type);
    EXPECT_EQ(grabber->QueryInputType(&type), VFW_E_NOT_CONNECTED);
    // The input proposes one type holding only the accepted major type.
    EXPECT_EQ(input->ProposeMediaType(0, &type), S_OK);
    EXPECT_EQ(type.majorType, MEDIATYPE_Audio);
    EXPECT_TRUE(IsNullGuid(type.subtype));
    EXPECT_EQ(input->ProposeMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(input->ProposeMediaType(-1, &type), E_INVALIDARG);
    DestroyMediaType(&type);

    D_IEnumMediaTypes *enumerator = nullptr;
    EXPECT_EQ(output->EnumMediaTypes(&enumerator), VFW_E_NOT_CONNECTED);
    AllocatorProperties properties{};
    // With no provided buffer the input has no allocator requirements to report.
    EXPECT_EQ(input->GetAllocatorRequirements(&properties), E_NOTIMPL);

    // Sized alone, the output asks for one buffer of one byte.
    D_IMemAllocator *allocator = nullptr;
    ASSERT_EQ(CreateMemAllocator(&allocator), S_OK);
    properties = AllocatorProperties{0, 0, 1, 7};
    // The alignment asked for is 0, which a memory allocator refuses.
    EXPECT_EQ(grabber->SizeOutputBuffers(allocator, &properties), VFW_E_BADALIGN);
    EXPECT_EQ(properties.buffers, 1);
    EXPECT_EQ(properties.bufferSize, 1);
    EXPECT_EQ(properties.align, 0);
    EXPECT_EQ(properties.prefix, 7);
    allocator->Release();

    struct Case {
        int32_t count;
        uint8_t *buffer;
        HRESULT result;
    };
    // Only a single buffer may be provided (a count of 2 fails), and it must not be null.
    for (const Case &c : {Case{2, block, E_INVALIDARG}, Case{1, nullptr, E_POINTER}, Case{1, block, S_OK}}) {
        EXPECT_EQ(grabber->ProvideOutputBuffer(AllocatorProperties{c.count, 64, 1, 0}, c.buffer), c.result);
    }
    // A provided buffer becomes the input's requirement, here 64 bytes.
    EXPECT_EQ(input->GetAllocatorRequirements(&properties), S_OK);
    EXPECT_EQ(properties.bufferSize, 64);
    DeleteFilterObject(grabber);
}

TEST(SampleGrabber, TwoAllocatorsCopyOnceThenTheReconnectSharesOne) {
    GrabberChain chain;
    ASSERT_EQ(chain.Connect(), S_OK);
    // The output finished last: the graph is asked to reconnect the input.
    ASSERT_EQ(chain.graph.reconnected.size(), 1u);
    EXPECT_EQ(chain.graph.reconnected[0], chain.grabberIn->AsPin());
    // Until the input is reconnected, source and sink use different allocators, so each sample is
    // copied into the sink's buffer.
    EXPECT_TRUE(chain.grabber->UsesTwoAllocators());
    ASSERT_EQ(chain.Pause(), S_OK);

    // Read after Pause, when the source's allocator hands out buffers, and before Send holds any.
    std::set<uint8_t *> sourceBuffers = chain.SourceBuffers();
    ASSERT_EQ(chain.Send(100, 5, 0, 1000), S_OK);
    ASSERT_EQ(chain.received.size(), 1u);
    uint8_t *delivered = nullptr;
    chain.received[0]->GetPointer(&delivered);
    EXPECT_EQ(sourceBuffers.count(delivered), 0u) << "two allocators: the sink gets a copy";
    EXPECT_EQ(chain.log.samples[0], chain.received[0]) << "the handler sees the copy";
    ASSERT_EQ(chain.log.bytes.size(), 100u);
    EXPECT_EQ(chain.log.bytes[0], 5);
    // 100 bytes from seed 5 run from 5 to 104, so the copy carries every byte.
    EXPECT_EQ(chain.log.bytes[99], 104);
    EXPECT_EQ(chain.log.stops[0], 1000) << "the copy keeps the times";

    // Stopped before reconnecting, upstream first, as the fixture's destructor does.
    chain.source.Stop();
    chain.grabber->Stop();
    chain.sink.Stop();
    ASSERT_EQ(chain.ReconnectInput(), S_OK);
    EXPECT_FALSE(chain.grabber->UsesTwoAllocators());
    // After the reconnect the source takes the sink's allocator, so no copy is needed.
    EXPECT_EQ(chain.out->Allocator(), chain.in->Allocator());
    ASSERT_EQ(chain.Pause(), S_OK);
    sourceBuffers = chain.SourceBuffers();
    chain.received.clear();
    ASSERT_EQ(chain.Send(50, 1, 0, 1000), S_OK);
    ASSERT_EQ(chain.received.size(), 1u);
    chain.received[0]->GetPointer(&delivered);
    EXPECT_EQ(sourceBuffers.count(delivered), 1u) << "one allocator: the very sample goes on";
}

TEST(SampleGrabber, HandlerDecidesDeliveryAndSeesSegmentTimes) {
    GrabberChain chain;
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_EQ(chain.ReconnectInput(), S_OK);
    ASSERT_EQ(chain.Pause(), S_OK);
    // The segment start of 5000 is added to sample times before the handler sees them: 100 and 400
    // become 5100 and 5400.
    chain.grabberIn->NewSegment(5000, 900000, 1.0);

    struct Case {
        HRESULT answer;
        HRESULT upstream;
        size_t delivered;
    };
    // The handler's answer goes back to the source unchanged, and only S_OK lets the sample reach
    // the sink; S_FALSE and E_FAIL both stop delivery.
    for (const Case &c : {Case{S_OK, S_OK, 1}, Case{S_FALSE, S_FALSE, 0}, Case{E_FAIL, E_FAIL, 0}}) {
        chain.log.answer = c.answer;
        chain.received.clear();
        EXPECT_EQ(chain.Send(10, 0, 100, 400), c.upstream);
        EXPECT_EQ(chain.received.size(), c.delivered);
    }
    ASSERT_EQ(chain.log.starts.size(), 3u);
    EXPECT_EQ(chain.log.starts[0], 5100);
    EXPECT_EQ(chain.log.stops[0], 5400);
    // The type changed once, at the connection; later calls see no change.
    EXPECT_EQ(chain.log.typeChanged, (std::vector<int32_t>{1, 0, 0}));

    // Without a handler the sample simply goes on.
    chain.grabber->InstallSampleHandler(nullptr, 0);
    chain.received.clear();
    EXPECT_EQ(chain.Send(10, 0, 0, 10), S_OK);
    EXPECT_EQ(chain.received.size(), 1u);
    EXPECT_EQ(chain.log.samples.size(), 3u);

    MediaTypeRecord type;
    InitMediaType(&type);
    EXPECT_EQ(chain.grabber->QueryInputType(&type), S_OK);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
    DestroyMediaType(&type);
    // Connected: no delivery buffer can be provided any more.
    uint8_t block[16];
    // Once connected, a provided buffer is refused as an invalid argument rather than a null
    // pointer.
    EXPECT_EQ(chain.grabber->ProvideOutputBuffer(AllocatorProperties{1, 16, 1, 0}, block), E_INVALIDARG);
}

TEST(SampleGrabber, SampleOfAnotherStreamPassesUntouched) {
    GrabberChain chain;
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_EQ(chain.Pause(), S_OK);
    ASSERT_TRUE(chain.grabber->UsesTwoAllocators());
    // The handler would block delivery if it were asked, so delivery here shows it was bypassed.
    chain.log.answer = S_FALSE;
    TestSample sample;
    // The sample reports stream id 3 through its answersSample2 interface; such a sample skips the
    // handler and the copy even with two allocators, so the sink gets the very same object.
    sample.answersSample2 = true;
    sample.streamId = 3;
    sample.data = {1, 2, 3};
    EXPECT_EQ(chain.grabberIn->Receive(&sample), S_OK);
    ASSERT_EQ(chain.received.size(), 1u);
    EXPECT_EQ(chain.received[0], &sample);
    EXPECT_TRUE(chain.log.samples.empty());
}

TEST(SampleGrabber, UpstreamWritesIntoTheProvidedBuffer) {
    GrabberChain chain;
    // 256 data bytes plus a 16-byte prefix, filled with 0xEE so untouched bytes stand out.
    std::vector<uint8_t> block(256 + 16, 0xEE);
    // PinAt(1) makes the pins exist before the buffer is provided and the input is connected.
    chain.grabber->PinAt(1);
    ASSERT_EQ(chain.grabber->ProvideOutputBuffer(AllocatorProperties{1, 256, 1, 16}, block.data()), S_OK);
    // The source asks for exactly the provided layout: one buffer of 256 bytes, alignment 1,
    // prefix 16.
    chain.out->wanted = AllocatorProperties{1, 256, 1, 16};
    ASSERT_EQ(chain.out->Connect(chain.grabberIn->AsPin(), nullptr), S_OK);
    // The upstream took the grabber's allocator.
    D_IMemAllocator *offered = nullptr;
    ASSERT_EQ(chain.grabberIn->GetAllocator(&offered), S_OK);
    EXPECT_EQ(chain.out->Allocator(), offered);
    offered->Release();
    ASSERT_EQ(chain.grabberOut->Connect(chain.in->AsPin(), nullptr), S_OK);
    ASSERT_EQ(chain.ReconnectInput(), S_OK);
    EXPECT_EQ(chain.in->Allocator(), chain.out->Allocator()) << "the sink shares the grabber's allocator";
    ASSERT_EQ(chain.Pause(), S_OK);
    ASSERT_EQ(chain.Send(8, 40, 0, 8), S_OK);
    ASSERT_EQ(chain.log.samples.size(), 1u);
    uint8_t *seen = nullptr;
    chain.log.samples[0]->GetPointer(&seen);
    // Sample data starts after the prefix: 8 bytes from seed 40 fill block[16] to block[23] with
    // 40 to 47.
    EXPECT_EQ(seen, block.data() + 16);
    EXPECT_EQ(block[16], 40);
    EXPECT_EQ(block[23], 47);
    EXPECT_EQ(block[15], 0xEE) << "the prefix is left alone";

    // Another allocator or sizes beyond the buffer are refused.
    D_IMemAllocator *other = nullptr;
    ASSERT_EQ(CreateMemAllocator(&other), S_OK);
    // The input keeps the allocator built on the provided buffer and refuses to be told of any
    // other.
    EXPECT_EQ(chain.grabberIn->NotifyAllocator(other, 0), E_FAIL);
    other->Release();
    AllocatorProperties tooBig{1, 512, 1, 16};
    AllocatorProperties actual{};
    chain.source.Stop();
    chain.grabber->Stop();
    chain.sink.Stop();
    // A size beyond the 256 provided bytes is refused, and so is a request with a different
    // prefix, even though it is smaller.
    EXPECT_EQ(chain.out->Allocator()->SetProperties(&tooBig, &actual), E_FAIL);
    AllocatorProperties otherPrefix{1, 128, 1, 0};
    EXPECT_EQ(chain.out->Allocator()->SetProperties(&otherPrefix, &actual), E_FAIL);
}

TEST(SampleGrabber, PcmChainDeliversExactlyTheWaveData) {
    // The PCM bytes are wrapped in a WAV image, read from memory by the reader, passed through
    // WavePassThroughFilter, and collected by the handler in arrival order.
    const std::vector<uint8_t> pcm = RampPcm16(70000); // 280,000 bytes: several samples and a short last one
    WaveSpec spec;
    const std::vector<uint8_t> wave = MakeWave(spec, pcm);
    D_CMemStream *stream = CreateMemStream(wave.data(), static_cast<int64_t>(wave.size()));
    OwnedMediaType streamType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio);
    D_CMemReader *reader = CreateMemReader(stream, streamType.get(), nullptr);
    WavePassThroughFilter decoder;
    TestGraph graph;
    D_CSampleGrabber *grabber = CreateSampleGrabber(nullptr, nullptr);
    grabber->JoinFilterGraph(&graph, kSampleGrabberFilterName);
    OwnedMediaType accepted(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    grabber->RestrictInputType(accepted.get());
    HandlerLog log;
    grabber->InstallSampleHandler(RecordSample, reinterpret_cast<uintptr_t>(&log));
    TestFilter sink;
    TestInputPin *nullSink = sink.AddInput(u"In");

    OwnedMediaType full(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio, TestGuid(0x60));
    ASSERT_EQ(reader->OutputPin()->Connect(decoder.input.AsPin(), full.get()), S_OK);
    ASSERT_EQ(decoder.output.Connect(grabber->PinAt(0)->AsPin(), nullptr), S_OK);
    ASSERT_EQ(grabber->PinAt(1)->Connect(nullSink->AsPin(), nullptr), S_OK);
    // Paused from the sink up to the reader, so each stage is ready before the one above it can
    // send.
    ASSERT_EQ(sink.Pause(), S_OK);
    ASSERT_EQ(grabber->Pause(), S_OK);
    ASSERT_EQ(decoder.Pause(), S_OK);
    ASSERT_EQ(reader->Pause(), S_OK);

    EXPECT_EQ(decoder.Pump(), S_OK);
    EXPECT_EQ(decoder.dataSize, static_cast<int64_t>(pcm.size()));
    // The concatenated handler bytes must equal the PCM data exactly, so the short last sample
    // carries only its valid bytes.
    EXPECT_EQ(log.bytes, pcm);
    EXPECT_EQ(nullSink->endOfStreams, 1);
    EXPECT_EQ(log.starts.front(), 0);
    // Times run from 0 to the data size times kByteTimeUnits, so the last stop equals the total
    // byte count converted to time.
    EXPECT_EQ(log.stops.back(), static_cast<int64_t>(pcm.size()) * kByteTimeUnits);

    // Stopped from the reader down, then every link is undone before the objects are deleted.
    reader->Stop();
    decoder.Stop();
    grabber->Stop();
    sink.Stop();
    reader->OutputPin()->Disconnect();
    decoder.input.Disconnect();
    decoder.output.Disconnect();
    grabber->PinAt(0)->Disconnect();
    grabber->PinAt(1)->Disconnect();
    nullSink->Disconnect();
    grabber->JoinFilterGraph(nullptr, nullptr);
    DeleteFilterObject(grabber);
    DeleteFilterObject(reader);
    DeleteMemStream(stream);
}

namespace {
// An in-place filter that may declare that it writes into samples.
class IncrementInPlace final : public D_CTransInPlaceFilter {
public:
    // Passes the modifies flag to the base filter, which uses it to choose allocators when
    // upstream buffers are read-only.
    explicit IncrementInPlace(bool modifies) : D_CTransInPlaceFilter(TestGuid(0x70), modifies) {}
    HRESULT VerifyInputType(const MediaTypeRecord *) override { return S_OK; }
    // Adds one to each valid byte of the sample in its own buffer.
    HRESULT TransformInPlace(D_IMediaSample *sample) override {
        uint8_t *buffer = nullptr;
        sample->GetPointer(&buffer);
        for (int32_t i = 0; i < sample->GetActualDataLength(); ++i) {
            ++buffer[i];
        }
        return S_OK;
    }
};
} // namespace

TEST(TransInPlace, ReadOnlyUpstreamBuffersGetAnOutputAllocatorOnlyWhenTheFilterWrites) {
    for (bool modifies : {false, true}) {
        TestGraph graph;
        TestFilter source;
        TestSourcePin *out = source.AddSource(u"Out");
        out->proposed = {PcmType()};
        IncrementInPlace filter(modifies);
        filter.JoinFilterGraph(&graph, u"InPlace");
        TestFilter sink;
        TestInputPin *in = sink.AddInput(u"In");
        ASSERT_EQ(out->Connect(filter.PinAt(0)->AsPin(), nullptr), S_OK);
        ASSERT_EQ(filter.PinAt(1)->Connect(in->AsPin(), nullptr), S_OK);

        D_IMemAllocator *upstream = nullptr;
        ASSERT_EQ(CreateMemAllocator(&upstream), S_OK);
        AllocatorProperties wanted{2, 4096, 1, 0};
        AllocatorProperties actual{};
        ASSERT_EQ(upstream->SetProperties(&wanted, &actual), S_OK);
        // The upstream allocator of two 4096-byte buffers is offered as read-only (the 1), and the
        // input keeps it in both cases.
        EXPECT_EQ(filter.InPlaceInput()->NotifyAllocator(upstream, 1), S_OK);
        EXPECT_EQ(filter.InPlaceInput()->Allocator(), upstream);
        // A filter that writes gets a separate output allocator sized from the upstream one (4096
        // bytes), so it never writes into read-only buffers. A filter that does not write passes
        // the read-only allocator straight through to the sink.
        if (modifies) {
            EXPECT_NE(in->Allocator(), upstream) << "written samples must not be the read-only ones";
            EXPECT_EQ(in->Allocator(), filter.InPlaceOutput()->Allocator());
            EXPECT_FALSE(in->IsReadOnly());
            AllocatorProperties outputProperties{};
            in->Allocator()->GetProperties(&outputProperties);
            EXPECT_EQ(outputProperties.bufferSize, 4096);
            EXPECT_TRUE(filter.UsesTwoAllocators());
        } else {
            EXPECT_EQ(in->Allocator(), upstream);
            EXPECT_TRUE(in->IsReadOnly());
            EXPECT_FALSE(filter.UsesTwoAllocators());
        }
        // Type enumeration passes through to the other side.
        D_IEnumMediaTypes *types = nullptr;
        // The output lists the types the source proposed, unchanged.
        ASSERT_EQ(filter.InPlaceOutput()->EnumMediaTypes(&types), S_OK);
        MediaTypeRecord *first = nullptr;
        EXPECT_EQ(types->Next(1, &first, nullptr), S_OK);
        EXPECT_TRUE(MediaTypesEqual(first, PcmType().get()));
        DeleteMediaTypeRecord(first);
        types->Release();

        out->Disconnect();
        filter.PinAt(0)->Disconnect();
        filter.PinAt(1)->Disconnect();
        in->Disconnect();
        filter.JoinFilterGraph(nullptr, nullptr);
        upstream->Release();
    }
}
