/*
 * Tests the base transform filter and its pins through a DoublingTransform placed between a
 * TestFilter source and sink. Chain builds that line unconnected, with the transform accepting
 * only the video major type. Its Connect links the input then the output, its Pause goes sink,
 * transform, source, and its destructor stops and unlinks everything. The tests cover pin lookup
 * by name, refusing the output before the input, how the output picks an allocator, pushes without
 * a peer, end of stream on pause with no input, Stop, flush state, quality forwarding, seeking
 * through one shared pass-through, and threaded streaming that checks every delivered byte.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media_guids.h"
#include "rezov/media/position_pass_through.h"
#include "support/test_filters.h"

using namespace test_filters;

namespace {

using media_guids::kAudio;
using media_guids::kFormat;
using media_guids::kRgb;
using media_guids::kVideo;

OwnedMediaType VideoType() {
    return OwnedMediaType(kVideo, kRgb, kFormat, {1, 2, 3, 4});
}

// source -> transform -> sink, not yet connected.
struct Chain {
    TestFilter source;
    TestSourcePin *out = source.AddSource(u"Out");
    DoublingTransform transform;
    TestFilter sink;
    TestInputPin *in = sink.AddInput(u"In");
    D_CTransformInputPin *transformIn;
    D_CTransformOutputPin *transformOut;

    Chain() {
        out->proposed = {VideoType()};
        // Only the video major type is accepted, which the audio case below relies on.
        transform.acceptedMajor = kVideo;
        transform.PinAt(0);
        transformIn = transform.InputPin();
        transformOut = transform.OutputPin();
    }
    HRESULT Connect() {
        const HRESULT first = out->Connect(transformIn, nullptr);
        return Failed(first) ? first : transformOut->Connect(in, nullptr);
    }
    HRESULT Pause() {
        HRESULT result = sink.Pause();
        if (Succeeded(result)) {
            result = transform.Pause();
        }
        return Succeeded(result) ? source.Pause() : result;
    }
    void Stop() {
        source.Stop();
        transform.Stop();
        sink.Stop();
    }
    ~Chain() {
        Stop();
        out->Disconnect();
        transformIn->Disconnect();
        transformOut->Disconnect();
        in->Disconnect();
    }
};

} // namespace

TEST(TransformFilter, FindsItsTwoPinsByName) {
    DoublingTransform transform;
    struct Case {
        const char16_t *id;
        HRESULT result;
        int index;
    };
    const Case cases[] = {
        {u"In", S_OK, 0}, {u"Out", S_OK, 1}, {u"in", VFW_E_NOT_FOUND, -1}, {u"Output", VFW_E_NOT_FOUND, -1}};
    for (const Case &c : cases) {
        // Pre-set to a non-null address so a failed lookup is seen to clear it.
        D_IPin *pin = reinterpret_cast<D_IPin *>(&transform);
        EXPECT_EQ(transform.FindPin(c.id, &pin), c.result);
        EXPECT_EQ(pin, c.index < 0 ? nullptr : transform.PinAt(c.index)->AsPin());
    }
    char16_t *id = nullptr;
    ASSERT_EQ(transform.OutputPin()->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"Out");
    // QueryId returns task memory that the caller must free.
    TaskMemFree(id);
    EXPECT_EQ(transform.PinCount(), 2);
}

TEST(TransformFilter, OutputCannotConnectBeforeInput) {
    Chain c;
    MediaTypeRecord *types[1] = {};
    // Pre-set to 9 so the check proves Next wrote 0.
    uint32_t fetched = 9;
    D_IEnumMediaTypes *enumerator = nullptr;
    ASSERT_EQ(c.transformOut->EnumMediaTypes(&enumerator), S_OK);
    // With no input connection the output has no types to offer: Next returns S_FALSE and fetches
    // nothing.
    EXPECT_EQ(enumerator->Next(1, types, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    enumerator->Release();

    OwnedMediaType type = VideoType();
    // Connecting first fails as unexpected, and the failed attempt leaves neither end connected.
    EXPECT_EQ(c.transformOut->Connect(c.in, type.get()), E_UNEXPECTED);
    EXPECT_EQ(c.transformOut->QueryAccept(type.get()), S_FALSE);
    EXPECT_FALSE(c.transformOut->IsConnected());
    EXPECT_FALSE(c.in->IsConnected());

    // The input refuses types the transform does not take.
    OwnedMediaType audio(kAudio, kRgb, kFormat, {1});
    c.out->proposed = {audio};
    // The audio type differs from the accepted video major type, so no proposed type is
    // acceptable.
    EXPECT_EQ(c.out->Connect(c.transformIn, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
}

TEST(OutputPin, UsesTheDownstreamAllocatorWhenItTakesTheSizes) {
    Chain c;
    c.in->hasRequirements = true;
    // All-zero requirements from the sink are enough for the output to take the sink's allocator,
    // which is then used writable.
    c.in->requirements = AllocatorProperties{0, 0, 0, 0};
    ASSERT_EQ(c.Connect(), S_OK);
    EXPECT_EQ(c.transformOut->Allocator(), c.in->Allocator());
    EXPECT_FALSE(c.in->IsReadOnly());
    // The transform's input made the source's allocator, and the source uses it.
    EXPECT_EQ(c.out->Allocator(), c.transformIn->Allocator());
    // The source asks the transform's input for sizes, and an alignment of 0 is raised to 1.
    EXPECT_EQ(c.out->requested.align, 1); // alignment 0 is passed on as 1
}

TEST(OutputPin, FallsBackToItsOwnAllocator) {
    Chain c;
    c.in->refuseAllocator = true;
    ASSERT_EQ(c.Connect(), S_OK);
    ASSERT_NE(c.transformOut->Allocator(), nullptr);
    // When the sink refuses to supply one, the output builds its own allocator with 4096-byte
    // buffers and tells the sink about it.
    EXPECT_EQ(c.in->Allocator(), c.transformOut->Allocator()); // told of the pin's own
    AllocatorProperties got{};
    ASSERT_EQ(c.transformOut->Allocator()->GetProperties(&got), S_OK);
    EXPECT_EQ(got.bufferSize, 4096);

    // Sizes no allocator takes fail the connection and undo it.
    Chain d;
    d.transform.outputBuffers = AllocatorProperties{4, 4096, 1 << 20, 0};
    ASSERT_EQ(d.out->Connect(d.transformIn, nullptr), S_OK);
    // An alignment of 1 << 20 is refused by the allocator, and the output connection is fully
    // undone, allocator included.
    EXPECT_EQ(d.transformOut->Connect(d.in, nullptr), VFW_E_BADALIGN);
    EXPECT_FALSE(d.transformOut->IsConnected());
    EXPECT_EQ(d.transformOut->Allocator(), nullptr);
}

TEST(OutputPin, PushesNeedAPeer) {
    TestFilter filter;
    TestSourcePin *out = filter.AddSource(u"Out");
    EXPECT_EQ(out->PushEndOfStream(), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(out->PushBeginFlush(), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(out->PushEndFlush(), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(out->PushNewSegment(0, 1, 1.0), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(out->PushSample(nullptr), VFW_E_NOT_CONNECTED);
    D_IMediaSample *sample = nullptr;
    // With no connection there is no allocator to take a sample from, so the request fails with
    // E_NOINTERFACE.
    EXPECT_EQ(out->AcquireOutputSample(&sample, nullptr, nullptr, 0), E_NOINTERFACE);
    EXPECT_EQ(out->OnActivate(), VFW_E_NO_ALLOCATOR);
    // End of stream and flush requests are meant for input pins, so an output pin answers them as
    // unexpected.
    EXPECT_EQ(out->EndOfStream(), E_UNEXPECTED);
    EXPECT_EQ(out->BeginFlush(), E_UNEXPECTED);
    EXPECT_EQ(out->Notify(filter.AsBaseFilter(), Quality{}), E_NOTIMPL);
}

TEST(TransformFilter, PausingWithAnUnconnectedInputSendsOneEndOfStream) {
    Chain c;
    // Connect only the output side: the input needs a connection first, so
    // connect both and then drop the input's.
    ASSERT_EQ(c.Connect(), S_OK);
    ASSERT_EQ(c.out->Disconnect(), S_OK);
    ASSERT_EQ(c.transformIn->Disconnect(), S_OK);
    ASSERT_EQ(c.sink.Pause(), S_OK);
    // With its input unlinked, the transform sends one end of stream downstream on the first
    // Pause. Further Pause and Run calls send no more, and streaming never starts.
    EXPECT_EQ(c.transform.Pause(), S_OK);
    EXPECT_EQ(c.transform.Pause(), S_OK);
    EXPECT_EQ(c.transform.Run(0), S_OK);
    EXPECT_EQ(c.transform.Pause(), S_OK);
    EXPECT_EQ(c.in->endOfStreams, 1);
    EXPECT_EQ(c.transform.streamingStarts, 0);
    EXPECT_EQ(c.transform.Stop(), S_OK);
    // Stop clears the end-of-stream flag, so the next Pause sends a second one.
    EXPECT_FALSE(c.transform.EndOfStreamSent());
    EXPECT_EQ(c.transform.Pause(), S_OK);
    EXPECT_EQ(c.in->endOfStreams, 2);
}

TEST(TransformFilter, StopStopsStreamingOnceAndDecommitsTheOutput) {
    Chain c;
    ASSERT_EQ(c.Connect(), S_OK);
    ASSERT_EQ(c.Pause(), S_OK);
    EXPECT_EQ(c.transform.streamingStarts, 1);
    D_IMediaSample *sample = nullptr;
    // While paused the output allocator is committed and a sample is available without waiting.
    EXPECT_EQ(c.transformOut->AcquireOutputSample(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    sample->Release();
    EXPECT_EQ(c.transform.Stop(), S_OK);
    // A second Stop is allowed but does not stop streaming again.
    EXPECT_EQ(c.transform.Stop(), S_OK);
    EXPECT_EQ(c.transform.streamingStops, 1);
    // Stop has decommitted the output allocator, so sample requests now fail.
    EXPECT_EQ(c.transformOut->AcquireOutputSample(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
}

TEST(TransformFilter, InputStreamingStateChecksFlushingFirst) {
    Chain c;
    EXPECT_EQ(c.transformIn->VerifyStreamingState(), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(c.Connect(), S_OK);
    // Connected but stopped: the state is wrong for streaming.
    EXPECT_EQ(c.transformIn->VerifyStreamingState(), VFW_E_WRONG_STATE);
    ASSERT_EQ(c.transformIn->BeginFlush(), S_OK); // passed downstream as well
    EXPECT_TRUE(c.in->IsFlushing());
    // Flushing is checked before the filter state, so S_FALSE is returned even while stopped.
    EXPECT_EQ(c.transformIn->VerifyStreamingState(), S_FALSE); // even while stopped
    ASSERT_EQ(c.transformIn->EndFlush(), S_OK);
    EXPECT_FALSE(c.in->IsFlushing());
    EXPECT_EQ(c.transformIn->NewSegment(5, 50, 2.0), S_OK);
    // The new segment is passed on, and the sink sees its stop of 50.
    EXPECT_EQ(c.in->SegmentStop(), 50);
}

TEST(TransformFilter, UnhandledQualityGoesUpstream) {
    Chain c;
    const Quality quality{0, 900, 0, 0};
    // Without an upstream peer no one can take the quality message.
    EXPECT_EQ(c.transformOut->Notify(c.sink.AsBaseFilter(), quality), VFW_E_NOT_FOUND);
    ASSERT_EQ(c.Connect(), S_OK);
    // The source's output pin answers quality with E_NOTIMPL.
    EXPECT_EQ(c.transformOut->Notify(c.sink.AsBaseFilter(), quality), E_NOTIMPL);
}

TEST(TransformFilter, SeekingIsAskedOfTheUpstreamThroughOnePassThrough) {
    Chain c;
    void *seeking = nullptr;
    // The first seeking query creates the output's pass-through.
    ASSERT_EQ(c.transformOut->AsPin()->QueryInterface(IID_IMediaSeeking, &seeking), S_OK);
    D_IUnknown *passThru = c.transformOut->PositionPassThru();
    ASSERT_NE(passThru, nullptr);
    void *again = nullptr;
    ASSERT_EQ(c.transformOut->AsPin()->QueryInterface(IID_IMediaPosition, &again), S_OK);
    // A position query reuses the same pass-through instead of making a second one.
    EXPECT_EQ(c.transformOut->PositionPassThru(), passThru);
    // The source does not seek: every call is refused as not implemented.
    int64_t duration = 0;
    EXPECT_EQ(static_cast<D_IMediaSeeking *>(seeking)->GetDuration(&duration), E_NOTIMPL);
    // A zero rate is refused as an invalid argument before upstream is asked, as in the
    // pass-through's own tests.
    EXPECT_EQ(static_cast<D_IMediaSeeking *>(seeking)->SetRate(0.0), E_INVALIDARG);
}

TEST(TransformChain, StreamsEveryByteThroughWorkerThreads) {
    constexpr int kSamples = 1000;
    constexpr int32_t kSize = 4096;
    const int32_t before = D_CBaseObject::LiveObjectCount();
    {
        Chain c;
        // Atomics because the sink callback runs on the streaming thread while the test thread
        // reads the counts.
        std::atomic<int> checked{0};
        std::atomic<int> wrong{0};
        c.in->onSample = [&](D_IMediaSample *sample) {
            uint8_t *data = nullptr;
            sample->GetPointer(&data);
            ReferenceTime start = 0, stop = 0;
            sample->GetTime(&start, &stop);
            // Sample n is stamped with start n * 1000, so n also checks that samples arrive in
            // order.
            const int n = static_cast<int>(start / 1000);
            bool good = sample->GetActualDataLength() == kSize && n == checked.load();
            for (int32_t i = 0; good && i < kSize; ++i) {
                // Each byte must equal (n + i) * 2 cut to a byte: for sample 3, byte 200 is 406,
                // which becomes 150.
                good = data[i] == static_cast<uint8_t>((n + i) * 2);
            }
            wrong += good ? 0 : 1;
            ++checked;
        };
        ASSERT_EQ(c.Connect(), S_OK);
        ASSERT_EQ(c.Pause(), S_OK);
        // All three filters are running before the streaming thread starts pushing.
        ASSERT_EQ(c.source.Run(0), S_OK);
        ASSERT_EQ(c.transform.Run(0), S_OK);
        ASSERT_EQ(c.sink.Run(0), S_OK);
        HRESULT streamed = E_FAIL;
        std::thread worker([&] { streamed = c.out->Stream(kSamples, kSize); });
        worker.join();
        EXPECT_EQ(streamed, S_OK);
        EXPECT_EQ(checked, kSamples);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(c.in->endOfStreams, 1);
        EXPECT_EQ(c.transform.processed, kSamples);
    }
    // Every allocator the pins made is gone with them.
    EXPECT_EQ(D_CBaseObject::LiveObjectCount(), before);
}

TEST(TransformChain, StopReleasesAStreamingThreadBlockedOnItsAllocator) {
    Chain c;
    // Asks for a single 64-byte buffer, so one held sample leaves the source none to give.
    c.out->wanted = AllocatorProperties{1, 64, 1, 0};
    ASSERT_EQ(c.Connect(), S_OK);
    ASSERT_EQ(c.Pause(), S_OK);
    // Hold the source's only buffer so its next request blocks.
    D_IMediaSample *held = nullptr;
    ASSERT_EQ(c.out->AcquireOutputSample(&held, nullptr, nullptr, 0), S_OK);
    HRESULT streamed = S_OK;
    std::thread worker([&] { streamed = c.out->Stream(10, 64); });
    // A short pause gives the worker time to block on its buffer request; it does not guarantee
    // that it has blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(c.transform.Stop(), S_OK); // decommits the input's allocator first
    worker.join();
    // The blocked request wakes when its allocator is decommitted and fails with
    // VFW_E_NOT_COMMITTED, which ends the stream.
    EXPECT_EQ(streamed, VFW_E_NOT_COMMITTED);
    // The held sample is released only after the worker has finished.
    held->Release();
}
