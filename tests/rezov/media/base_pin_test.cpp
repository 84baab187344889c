/*
 * Tests connection negotiation between a test output pin and a test input pin, along with the
 * input pin's sample, allocator and quality paths. Graph holds a source with one output, a sink
 * with one input and an allocator; its destructor stops both filters before disconnecting both
 * pins, because Disconnect refuses while a filter is paused. Full builds a complete video type
 * with a format block. The proposed lists and verify callbacks on the pins decide what each side
 * offers and accepts, and verifiedSubtypes record the order in which candidates were checked. Many
 * checks depend on call order: connect and pause before Deliver, and flush or stop to clear a
 * runtime error.
 */
#include <gtest/gtest.h>

#include "media_guids.h"
#include "support/test_filters.h"

using namespace test_filters;

namespace {

using media_guids::kAudio;
using media_guids::kRgb;
using media_guids::kVideo;
using media_guids::kYuv;
// kGrey gives the tests a third subtype besides the shared kRgb and kYuv.
const GUID kGrey = TestGuid(0x22);
using media_guids::kFormat;

// With kFormat and a format block, the result is a full type, so a Connect given it tries only
// that type.
OwnedMediaType Full(const GUID &subtype, std::vector<uint8_t> format = {1, 2, 3}) {
    return OwnedMediaType(kVideo, subtype, kFormat, std::move(format));
}

struct Graph {
    TestFilter source;
    TestFilter sink;
    // The pins are initialised after source and sink because members are built in declaration
    // order.
    TestOutputPin *out = source.AddOutput(u"Out");
    TestInputPin *in = sink.AddInput(u"In");
    TestAllocator allocator;

    ~Graph() {
        source.Stop();
        sink.Stop();
        out->Disconnect();
        in->Disconnect();
    }
};

// Gives a brace list a vector type so EXPECT_EQ can compare it with verifiedSubtypes.
std::vector<GUID> Subtypes(std::initializer_list<GUID> list) {
    return list;
}

} // namespace

TEST(BasePinConnect, FullTypeIsTheOnlyOneTried) {
    Graph g;
    // The output proposes kYuv, but because a full kRgb type is passed, only kRgb is verified and
    // the proposal is never tried.
    g.out->proposed = {Full(kYuv)};
    OwnedMediaType type = Full(kRgb);
    EXPECT_EQ(g.out->Connect(g.in, type.get()), S_OK);
    EXPECT_EQ(g.in->verifiedSubtypes, Subtypes({kRgb}));
    EXPECT_TRUE(g.out->IsConnected());
    EXPECT_EQ(g.in->Peer(), g.out->AsPin());
    // Both sides store the same agreed type.
    EXPECT_TRUE(MediaTypesEqual(&g.in->ConnectionType(), type.get()));
    EXPECT_TRUE(MediaTypesEqual(&g.out->ConnectionType(), type.get()));
    // While connected, a second Connect or ReceiveConnection is refused on either side.
    EXPECT_EQ(g.out->Connect(g.in, type.get()), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(g.in->ReceiveConnection(g.out, type.get()), VFW_E_ALREADY_CONNECTED);
}

TEST(BasePinConnect, PartialTypeTriesPeerTypesThenOwnKeepingMatchesOnly) {
    Graph g;
    g.in->proposed = {OwnedMediaType(kAudio, kRgb, kFormat, {1}), Full(kYuv)};
    g.out->proposed = {Full(kRgb), Full(kGrey)};
    // The input accepts only kGrey, so every other candidate is refused and the search runs to the
    // last one.
    g.in->verify = AcceptOnly({Full(kGrey)});
    // A video major type with a null subtype is partial: any video subtype matches it.
    OwnedMediaType partial(kVideo, GUID_NULL);
    EXPECT_EQ(g.out->Connect(g.in, partial.get()), S_OK);
    // The input's audio type does not match the partial type and is skipped.
    EXPECT_EQ(g.out->verifiedSubtypes, Subtypes({kYuv, kRgb, kGrey}));
    EXPECT_EQ(g.in->verifiedSubtypes, Subtypes({kYuv, kRgb, kGrey}));
    EXPECT_EQ(g.in->ConnectionType().subtype, kGrey);
}

TEST(BasePinConnect, TryingOwnTypesFirstReversesThePasses) {
    Graph g;
    g.in->proposed = {Full(kYuv)};
    g.out->proposed = {Full(kRgb)};
    // With own types first, the output's kRgb is tried before the input's kYuv and is the one
    // connected.
    g.out->SetTryOwnTypesFirst(true);
    EXPECT_EQ(g.out->Connect(g.in, nullptr), S_OK);
    EXPECT_EQ(g.in->ConnectionType().subtype, kRgb);
}

TEST(BasePinConnect, ChoosesTheErrorToReport) {
    struct Case {
        const char *name;
        std::vector<HRESULT> refusals; // what the input answers for each proposed type
        HRESULT expected;
    };
    // VFW_E_TYPE_NOT_ACCEPTED, E_FAIL, E_INVALIDARG and S_FALSE all count as plain refusals and
    // give VFW_E_NO_ACCEPTABLE_TYPES, as does having no types; otherwise the first other error is
    // reported, here E_OUTOFMEMORY ahead of E_NOTIMPL.
    const Case cases[] = {
        {"only type refusals", {VFW_E_TYPE_NOT_ACCEPTED, E_FAIL, E_INVALIDARG}, VFW_E_NO_ACCEPTABLE_TYPES},
        {"success code is a refusal", {S_FALSE}, VFW_E_NO_ACCEPTABLE_TYPES},
        {"first other error wins", {E_FAIL, E_OUTOFMEMORY, E_NOTIMPL}, E_OUTOFMEMORY},
        {"no types at all", {}, VFW_E_NO_ACCEPTABLE_TYPES},
    };
    for (const Case &c : cases) {
        Graph g;
        for (size_t i = 0; i < c.refusals.size(); ++i) {
            // Each proposed type's subtype has data1 = 0x100 + i, so the verify callback can index
            // refusals by data1 - 0x100; for example, the second type gives 0x101 and index 1.
            g.out->proposed.push_back(Full(TestGuid(0x100 + static_cast<uint32_t>(i))));
        }
        // The vector is copied into the lambda, so the callback owns its own list.
        std::vector<HRESULT> refusals = c.refusals;
        g.in->verify = [refusals](const MediaTypeRecord *type) { return refusals[type->subtype.data1 - 0x100]; };
        EXPECT_EQ(g.out->Connect(g.in, nullptr), c.expected) << c.name;
        EXPECT_FALSE(g.out->IsConnected()) << c.name;
        EXPECT_FALSE(g.in->IsConnected()) << c.name;
        // Each failed attempt releases the peer at least once and leaves both pins unconnected.
        EXPECT_GE(g.out->releasePeerCalls, 1) << c.name;
    }
}

TEST(BasePinConnect, RefusesWrongDirectionsStateAndNullArguments) {
    Graph g;
    TestFilter other;
    TestInputPin *secondInput = other.AddInput(u"In2");
    OwnedMediaType type = Full(kRgb);

    // An input calling Connect on another input fails with an invalid direction and leaves both
    // pins unconnected; ReceiveConnection gives the same result.
    EXPECT_EQ(secondInput->Connect(g.in, type.get()), VFW_E_INVALID_DIRECTION);
    EXPECT_FALSE(secondInput->IsConnected());
    EXPECT_FALSE(g.in->IsConnected());
    EXPECT_EQ(g.in->ReceiveConnection(secondInput, type.get()), VFW_E_INVALID_DIRECTION);
    EXPECT_FALSE(g.in->IsConnected());

    EXPECT_EQ(g.out->Connect(nullptr, type.get()), E_POINTER);
    EXPECT_EQ(g.in->ReceiveConnection(nullptr, type.get()), E_POINTER);
    // ReceiveConnection refuses a null type, whereas Connect accepts null and negotiates.
    EXPECT_EQ(g.in->ReceiveConnection(g.out, nullptr), E_POINTER);

    ASSERT_EQ(g.source.Pause(), S_OK);
    // Connect needs a stopped filter unless SetCanReconnectWhenActive(true) has been called.
    EXPECT_EQ(g.out->Connect(g.in, type.get()), VFW_E_NOT_STOPPED);
    g.out->SetCanReconnectWhenActive(true);
    EXPECT_EQ(g.out->Connect(g.in, type.get()), S_OK);
}

TEST(BasePinConnect, DamagedTypesAreRefusedBeforeTheirFormatIsRead) {
    Graph g;
    OwnedMediaType damaged = Full(kRgb);
    uint8_t *block = damaged.get()->formatBlock;
    damaged.get()->formatBlock = nullptr; // a size with no block
    // All three entry points refuse the damaged type without calling verify, which leaves
    // verifiedSubtypes empty; QueryAccept turns the refusal into S_FALSE.
    EXPECT_EQ(g.in->ReceiveConnection(g.out, damaged.get()), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(g.out->Connect(g.in, damaged.get()), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(g.in->QueryAccept(damaged.get()), S_FALSE);
    // The block is put back so the OwnedMediaType can free it.
    damaged.get()->formatBlock = block;
    EXPECT_TRUE(g.in->verifiedSubtypes.empty());
    EXPECT_FALSE(g.in->IsConnected());
}

TEST(BasePinConnect, FailedFinishUndoesBothSides) {
    Graph g;
    // The injected failure comes after the input has accepted the type, so both sides must be
    // undone.
    g.out->finishResult = E_OUTOFMEMORY;
    OwnedMediaType type = Full(kRgb);
    EXPECT_EQ(g.out->Connect(g.in, type.get()), E_OUTOFMEMORY);
    EXPECT_FALSE(g.out->IsConnected());
    EXPECT_FALSE(g.in->IsConnected()); // the peer was told to disconnect
}

TEST(BasePin, DisconnectNeedsAStoppedFilter) {
    Graph g;
    OwnedMediaType type = Full(kRgb);
    ASSERT_EQ(g.out->Connect(g.in, type.get()), S_OK);
    // The flag lets Connect proceed while active, but as the next lines show, Disconnect still
    // refuses while paused.
    g.out->SetCanReconnectWhenActive(true);
    ASSERT_EQ(g.source.Pause(), S_OK);
    EXPECT_EQ(g.out->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_TRUE(g.out->IsConnected());
    ASSERT_EQ(g.source.Stop(), S_OK);
    const int releases = g.out->releasePeerCalls;
    EXPECT_EQ(g.out->Disconnect(), S_OK);
    // A successful Disconnect releases the peer once more; a second Disconnect then returns
    // S_FALSE.
    EXPECT_EQ(g.out->releasePeerCalls, releases + 1);
    EXPECT_FALSE(g.out->IsConnected());
    EXPECT_EQ(g.out->Disconnect(), S_FALSE);
    // The agreed type stays until the next connection.
    EXPECT_EQ(g.out->ConnectionType().subtype, kRgb);
}

TEST(BasePin, ConnectionMediaTypeAndInformation) {
    Graph g;
    MediaTypeRecord got;
    // Filling got with 0xCD shows what ConnectionMediaType resets when unconnected: fixed-size
    // samples on, a sample size of 1 and no format block.
    std::memset(static_cast<void *>(&got), 0xCD, sizeof(got));
    EXPECT_EQ(g.in->ConnectionMediaType(&got), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(got.fixedSizeSamples, 1);
    EXPECT_EQ(got.sampleSize, 1u);
    EXPECT_EQ(got.formatBlock, nullptr);
    EXPECT_EQ(g.in->ConnectionMediaType(nullptr), E_POINTER);

    OwnedMediaType type = Full(kRgb, {4, 5, 6, 7});
    ASSERT_EQ(g.out->Connect(g.in, type.get()), S_OK);
    EXPECT_EQ(g.in->ConnectionMediaType(&got), S_OK);
    EXPECT_TRUE(MediaTypesEqual(&got, type.get()));
    DestroyMediaType(&got);

    // A copy that cannot be made is reported.
    SetTaskMemAllocFunction([](size_t) -> void * { return nullptr; });
    const HRESULT failed = g.in->ConnectionMediaType(&got);
    SetTaskMemAllocFunction(nullptr);
    EXPECT_EQ(failed, E_OUTOFMEMORY);
    // A failed copy leaves formatBlock null, so there is nothing for the caller to free.
    EXPECT_EQ(got.formatBlock, nullptr);

    D_IPin *peer = nullptr;
    EXPECT_EQ(g.in->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer, g.out->AsPin());
    EXPECT_EQ(g.in->ConnectedTo(nullptr), E_POINTER);

    PinInfo info{};
    EXPECT_EQ(g.in->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.filter, g.sink.AsBaseFilter());
    EXPECT_EQ(info.direction, PINDIR_INPUT);
    EXPECT_EQ(std::u16string(info.name), u"In");
    PinDirection direction = PINDIR_INPUT;
    EXPECT_EQ(g.out->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
    char16_t *id = nullptr;
    EXPECT_EQ(g.out->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"Out");
    // QueryId hands out a task-allocated copy of the name, which the caller frees.
    TaskMemFree(id);
    EXPECT_EQ(g.out->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);

    // NewSegment stores start, stop and rate exactly as given.
    EXPECT_EQ(g.in->NewSegment(10, 20, 0.5), S_OK);
    EXPECT_EQ(g.in->SegmentStart(), 10);
    EXPECT_EQ(g.in->SegmentStop(), 20);
    EXPECT_EQ(g.in->SegmentRate(), 0.5);

    // Pins count through their filter and answer their interfaces.
    void *found = nullptr;
    EXPECT_EQ(g.in->AsPin()->QueryInterface(IID_IMemInputPin, &found), S_OK);
    EXPECT_EQ(found, g.in->AsMemInputPin());
    // Only the input pin answers IMemInputPin.
    EXPECT_EQ(g.out->AsPin()->QueryInterface(IID_IMemInputPin, &found), E_NOINTERFACE);
    EXPECT_EQ(g.in->AsPin()->QueryInterface(IID_IQualityControl, &found), S_OK);
    const int32_t before = g.sink.ReferenceCount();
    // The pin keeps no count of its own: Release lowers the sink filter's count.
    g.in->AsPin()->Release();
    EXPECT_EQ(g.sink.ReferenceCount(), before - 1);
}

TEST(BasePin, QueryAcceptTurnsRefusalIntoSFalse) {
    Graph g;
    g.in->verify = [](const MediaTypeRecord *type) {
        // kRgb is accepted, kYuv fails with an error, and any other subtype returns the success
        // code 2.
        return type->subtype == kRgb ? S_OK : (type->subtype == kYuv ? E_OUTOFMEMORY : static_cast<HRESULT>(2));
    };
    OwnedMediaType rgb = Full(kRgb), yuv = Full(kYuv), grey = Full(kGrey);
    EXPECT_EQ(g.in->QueryAccept(rgb.get()), S_OK);
    // An error from verify becomes S_FALSE.
    EXPECT_EQ(g.in->QueryAccept(yuv.get()), S_FALSE);
    EXPECT_EQ(g.in->QueryAccept(grey.get()), 2); // success codes pass unchanged
    EXPECT_EQ(g.in->QueryAccept(nullptr), E_POINTER);
}

TEST(BaseInputPin, ReceiveChecksTheStreamingState) {
    Graph g;
    OwnedMediaType type = Full(kRgb);
    ASSERT_EQ(g.out->Connect(g.in, type.get()), S_OK);
    // Passing 1 as the second argument marks the allocator read-only, which IsReadOnly then
    // reports.
    ASSERT_EQ(g.in->NotifyAllocator(&g.allocator, 1), S_OK);
    EXPECT_TRUE(g.in->IsReadOnly());
    TestSample sample;
    sample.data.assign(16, 0);

    // The sink is still stopped, so Deliver gets VFW_E_WRONG_STATE.
    EXPECT_EQ(g.out->Deliver(&sample), VFW_E_WRONG_STATE);
    EXPECT_EQ(g.in->Receive(nullptr), E_POINTER);
    ASSERT_EQ(g.sink.Pause(), S_OK);
    EXPECT_EQ(g.out->Deliver(&sample), S_OK);
    EXPECT_EQ(g.in->received, 1);

    EXPECT_EQ(g.in->BeginFlush(), S_OK);
    const int reads = sample.propertyReads;
    // While flushing, Receive returns S_FALSE before reading any sample property.
    EXPECT_EQ(g.out->Deliver(&sample), S_FALSE);
    EXPECT_EQ(sample.propertyReads, reads); // no property was read
    EXPECT_EQ(g.in->EndFlush(), S_OK);
    EXPECT_EQ(g.out->Deliver(&sample), S_OK);
    // No reference on the sample is kept once Deliver returns.
    EXPECT_EQ(sample.references, 0);
}

TEST(BaseInputPin, ReadsSamplePropertiesFromEitherInterface) {
    // The test runs once with the sample answering only the first sample interface and once
    // answering the second too; the properties read must match either way.
    for (const bool answersSample2 : {false, true}) {
        Graph g;
        // With nothing proposed and a null type, there is no candidate to try.
        ASSERT_EQ(g.out->Connect(g.in, nullptr), VFW_E_NO_ACCEPTABLE_TYPES); // nothing proposed
        g.out->proposed = {Full(kRgb)};
        ASSERT_EQ(g.out->Connect(g.in, nullptr), S_OK);
        ASSERT_EQ(g.sink.Pause(), S_OK);
        TestSample sample;
        sample.answersSample2 = answersSample2;
        sample.data.assign(32, 1);
        sample.syncPoint = true;
        sample.discontinuity = true;
        sample.hasTime = true;
        sample.start = 100;
        sample.stop = 200;
        ASSERT_EQ(g.out->Deliver(&sample), S_OK);
        const SampleProperties &p = g.in->CurrentSampleProperties();
        EXPECT_EQ(p.size, sizeof(SampleProperties));
        // syncPoint maps to kSampleSplicePoint, and hasTime with a start and stop sets both time
        // flags.
        EXPECT_EQ(p.sampleFlags, kSampleSplicePoint | kSampleDiscontinuity | kSampleTimeValid | kSampleStopValid);
        EXPECT_EQ(p.start, 100);
        EXPECT_EQ(p.stop, 200);
        EXPECT_EQ(p.buffer, sample.data.data());
        EXPECT_EQ(p.actualDataLength, 32);
        EXPECT_EQ(p.bufferSize, 32);

        // An accepted type change passes.
        sample.mediaType = std::make_unique<OwnedMediaType>(Full(kYuv));
        // A new type carried by the sample and accepted by the input is received, flagged
        // kSampleTypeChanged, and exposed as the current type.
        EXPECT_EQ(g.out->Deliver(&sample), S_OK) << answersSample2;
        EXPECT_EQ(g.in->CurrentSampleProperties().sampleFlags & kSampleTypeChanged, kSampleTypeChanged);
        EXPECT_EQ(g.in->CurrentSampleProperties().mediaType->subtype, kYuv);
        EXPECT_EQ(sample.references, 0);
    }
}

TEST(BaseInputPin, RefusedInStreamTypeEndsTheStreamUntilStopOrFlush) {
    Graph g;
    TestGraph graph;
    g.sink.JoinFilterGraph(&graph, u"Sink");
    g.out->proposed = {Full(kRgb)};
    // Only kRgb is accepted, so a kYuv change arriving mid-stream is refused.
    g.in->verify = AcceptOnly({Full(kRgb)});
    ASSERT_EQ(g.out->Connect(g.in, nullptr), S_OK);
    ASSERT_EQ(g.in->NotifyAllocator(&g.allocator, 0), S_OK);
    ASSERT_EQ(g.sink.Pause(), S_OK);

    TestSample changed;
    changed.mediaType = std::make_unique<OwnedMediaType>(Full(kYuv));
    TestSample plain;
    EXPECT_EQ(g.out->Deliver(&changed), VFW_E_INVALIDMEDIATYPE);
    // The refusal sets a runtime error, sends end of stream once and posts EC_ERRORABORT with
    // VFW_E_TYPE_NOT_ACCEPTED to the joined graph.
    EXPECT_TRUE(g.in->RunTimeError());
    EXPECT_EQ(g.in->endOfStreams, 1);
    ASSERT_EQ(graph.events.size(), 1u);
    EXPECT_EQ(graph.events[0].code, EC_ERRORABORT);
    EXPECT_EQ(graph.events[0].param1, VFW_E_TYPE_NOT_ACCEPTED);
    // While the error holds, even a sample with no type change fails with VFW_E_RUNTIME_ERROR.
    EXPECT_EQ(g.out->Deliver(&plain), VFW_E_RUNTIME_ERROR);

    // A flush clears the runtime error, so the next plain sample passes.
    g.in->BeginFlush();
    g.in->EndFlush();
    EXPECT_EQ(g.out->Deliver(&plain), S_OK);

    EXPECT_EQ(g.out->Deliver(&changed), VFW_E_INVALIDMEDIATYPE);
    // Stop also clears the error and decommits the allocator once.
    ASSERT_EQ(g.sink.Stop(), S_OK);
    EXPECT_FALSE(g.in->RunTimeError());
    EXPECT_EQ(g.allocator.decommits, 1);
    ASSERT_EQ(g.sink.Pause(), S_OK);
    EXPECT_EQ(g.out->Deliver(&plain), S_OK);

    // A type change without a type is refused the same way.
    TestSample damaged;
    damaged.answersSample2 = true;
    damaged.mediaType = std::make_unique<OwnedMediaType>(Full(kRgb));
    uint8_t *block = damaged.mediaType->get()->formatBlock;
    damaged.mediaType->get()->formatBlock = nullptr;
    // The type has no format block, so it is refused with the same code as the kYuv change.
    EXPECT_EQ(g.out->Deliver(&damaged), VFW_E_INVALIDMEDIATYPE);
    damaged.mediaType->get()->formatBlock = block;
    // Leaving the graph stops the sink from pointing at graph, which is destroyed before g and was
    // held without a reference.
    g.sink.JoinFilterGraph(nullptr, nullptr);
}

TEST(BaseInputPin, ReceiveMultipleStopsAtTheFirstSampleNotTakenAndCounts) {
    Graph g;
    g.out->proposed = {Full(kRgb)};
    g.in->verify = AcceptOnly({Full(kRgb)});
    ASSERT_EQ(g.out->Connect(g.in, nullptr), S_OK);
    ASSERT_EQ(g.sink.Pause(), S_OK);
    TestSample good1, good2, bad, good3;
    bad.mediaType = std::make_unique<OwnedMediaType>(Full(kGrey));
    D_IMediaSample *samples[] = {&good1, &good2, &bad, &good3};
    int32_t processed = -1;
    // The third sample's kGrey is refused, so processing stops there: processed is 2, and good3 is
    // never received.
    EXPECT_EQ(g.in->ReceiveMultiple(samples, 4, &processed), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(processed, 2);
    EXPECT_EQ(g.in->received, 2);
    // A null array gives E_POINTER, and a count of 0 succeeds with processed set to 0.
    EXPECT_EQ(g.in->ReceiveMultiple(nullptr, 1, &processed), E_POINTER);
    EXPECT_EQ(g.in->ReceiveMultiple(samples, 0, &processed), S_OK);
    EXPECT_EQ(processed, 0);
}

TEST(BaseInputPin, AllocatorHandShake) {
    Graph g;
    D_IMemAllocator *got = nullptr;
    // Without one, the pin makes a system allocator of its own.
    TestFilter alone;
    TestInputPin *own = alone.AddInput(u"In");
    const int32_t before = D_CBaseObject::LiveObjectCount();
    ASSERT_EQ(own->GetAllocator(&got), S_OK);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(own->Allocator(), got);
    // The rise of one in live objects shows that GetAllocator made a new allocator, since none had
    // been notified; the pin keeps it as its own.
    EXPECT_EQ(D_CBaseObject::LiveObjectCount(), before + 1);
    got->Release();
    EXPECT_EQ(g.in->GetAllocator(nullptr), E_POINTER);
    EXPECT_EQ(g.in->NotifyAllocator(nullptr, 0), E_POINTER);
    // GetAllocatorRequirements is not implemented, so even a null argument gets E_NOTIMPL.
    EXPECT_EQ(g.in->GetAllocatorRequirements(nullptr), E_NOTIMPL);

    ASSERT_EQ(g.in->NotifyAllocator(&g.allocator, 0), S_OK);
    // NotifyAllocator holds one reference, and GetAllocator adds a second one for the caller.
    EXPECT_EQ(g.allocator.references, 1);
    EXPECT_EQ(g.in->GetAllocator(&got), S_OK);
    EXPECT_EQ(got, &g.allocator);
    EXPECT_EQ(g.allocator.references, 2);
    got->Release();

    TestAllocator second;
    ASSERT_EQ(g.in->NotifyAllocator(&second, 0), S_OK);
    // Notifying a second allocator releases the first one, back to 0, and holds the new one.
    EXPECT_EQ(g.allocator.references, 0);
    EXPECT_EQ(second.references, 1);

    // Stopping without an allocator reports it; a failed decommit keeps the allocator.
    TestFilter lone;
    TestInputPin *in = lone.AddInput(u"In");
    TestFilter feeder;
    TestOutputPin *out = feeder.AddOutput(u"Out");
    OwnedMediaType type = Full(kRgb);
    ASSERT_EQ(out->Connect(in, type.get()), S_OK);
    ASSERT_EQ(lone.Pause(), S_OK);
    // lone's input was never given an allocator, so Stop reports VFW_E_NO_ALLOCATOR.
    EXPECT_EQ(lone.Stop(), VFW_E_NO_ALLOCATOR);
    ASSERT_EQ(in->NotifyAllocator(&second, 0), S_OK);
    second.decommitResult = E_FAIL;
    // Disconnect decommits first; when that fails, the connection and allocator stay, and a retry
    // that succeeds disconnects and drops the allocator.
    EXPECT_EQ(in->Disconnect(), E_FAIL);
    EXPECT_TRUE(in->IsConnected());
    EXPECT_EQ(in->Allocator(), &second);
    second.decommitResult = S_OK;
    EXPECT_EQ(in->Disconnect(), S_OK);
    EXPECT_EQ(in->Allocator(), nullptr);
    // Each pin disconnects only its own side, so the output is disconnected separately.
    EXPECT_EQ(out->Disconnect(), S_OK);
    g.in->Disconnect();
}

TEST(BaseInputPin, ReceiveCanBlockAsksTheConnectedOutputs) {
    // A filter without outputs can block.
    Graph g;
    // g.in's filter has no output pins, so it can block.
    EXPECT_EQ(g.in->ReceiveCanBlock(), S_OK);

    // A transform-like filter: input and output; the output feeds a sink.
    TestFilter middle;
    TestInputPin *middleIn = middle.AddInput(u"In");
    TestOutputPin *middleOut = middle.AddOutput(u"Out");
    // middle's only output is not connected yet, so the answer is S_OK.
    EXPECT_EQ(middleIn->ReceiveCanBlock(), S_OK); // output not connected
    TestFilter sink;
    TestInputPin *sinkIn = sink.AddInput(u"In");
    OwnedMediaType type = Full(kRgb);
    ASSERT_EQ(middleOut->Connect(sinkIn, type.get()), S_OK);
    sinkIn->answerCanBlock = true;
    sinkIn->canBlockAnswer = S_FALSE;
    // With the output connected, the answer of the downstream input passes through: S_FALSE here,
    // S_OK next.
    EXPECT_EQ(middleIn->ReceiveCanBlock(), S_FALSE);
    sinkIn->canBlockAnswer = S_OK;
    EXPECT_EQ(middleIn->ReceiveCanBlock(), S_OK);
    middleOut->Disconnect();
    sinkIn->Disconnect();
}

TEST(BaseInputPin, QualityGoesToTheSinkElseUpstream) {
    Graph g;
    // The proportion of 800 is what the custom sink must receive.
    const Quality quality{1, 800, 10, 20};
    EXPECT_EQ(g.in->PassQualityUpstream(quality), VFW_E_NOT_FOUND); // no peer
    OwnedMediaType type = Full(kRgb);
    ASSERT_EQ(g.out->Connect(g.in, type.get()), S_OK);
    // The output pin answers as an input would: S_OK.
    EXPECT_EQ(g.in->PassQualityUpstream(quality), S_OK);
    // A null sender is refused with E_POINTER.
    EXPECT_EQ(g.in->Notify(nullptr, quality), E_POINTER);

    // The local sink records the sender and the proportion, and returns 3 so the test can see its
    // result passed back unchanged.
    struct Sink final : D_IQualityControl {
        HRESULT QueryInterface(const GUID &, void **) override { return E_NOINTERFACE; }
        // Fixed counts are enough because the object lives on the stack.
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        HRESULT Notify(D_IBaseFilter *sender, Quality q) override {
            from = sender;
            proportion = q.proportion;
            return static_cast<HRESULT>(3);
        }
        HRESULT SetSink(D_IQualityControl *) override { return E_NOTIMPL; }
        D_IBaseFilter *from = nullptr;
        int32_t proportion = 0;
    } sink;
    EXPECT_EQ(g.in->SetSink(&sink), S_OK);
    // Once a sink is set, quality goes to it instead of upstream, with the sink filter as the
    // sender.
    EXPECT_EQ(g.in->PassQualityUpstream(quality), 3);
    EXPECT_EQ(sink.from, g.sink.AsBaseFilter());
    EXPECT_EQ(sink.proportion, 800);
}
