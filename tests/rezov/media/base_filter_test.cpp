/*
 * Exercises the base filter, its pin enumerator and the media-type enumerator through the test
 * filters from the support header. Each test builds filters, often a connected source and sink
 * Pair. It drives them through state changes, clock and graph joins, or enumerator calls, then
 * checks the returned codes and the counters the test doubles record (activations, decommits,
 * references, events). The enumerator tests depend on call order: Next and Skip advance one shared
 * position, and a change to the list makes later calls report out of sync until Reset.
 */
#include <gtest/gtest.h>

#include "media_guids.h"
#include "support/test_filters.h"

using namespace test_filters;

namespace {

using media_guids::kRgb;
using media_guids::kVideo;
using media_guids::kYuv;

// A source with one output and a sink with one input, connectable.
struct Pair {
    TestFilter source;
    TestFilter sink;
    // The pins are built after source and sink because members are initialised in declaration
    // order; moving these fields above the filters would call AddOutput and AddInput on unbuilt
    // objects.
    TestOutputPin *out = source.AddOutput(u"Out");
    TestInputPin *in = sink.AddInput(u"In");
    TestAllocator allocator;

    // The output proposes exactly one type, so a Connect with a null type has a single candidate
    // to try.
    Pair() { out->proposed = {OwnedMediaType(kVideo, kRgb)}; }
    HRESULT Connect() {
        const HRESULT result = out->Connect(in, nullptr);
        if (result == S_OK) {
            // The input gets an allocator only when the connection succeeded, so a later Stop on
            // the sink has one to decommit.
            in->NotifyAllocator(&allocator, 0);
        }
        return result;
    }
    // Both filters stop before either pin disconnects, since Disconnect returns VFW_E_NOT_STOPPED
    // while its filter is paused.
    ~Pair() {
        source.Stop();
        sink.Stop();
        out->Disconnect();
        in->Disconnect();
    }
};

} // namespace

TEST(BaseFilter, AnswersItsInterfacesThroughItsOwnUnknown) {
    TestFilter filter;
    struct Case {
        const GUID *iid;
        void *expected;
    };
    // IBaseFilter, IMediaFilter and IPersist all resolve to the same D_IBaseFilter view, while
    // IUnknown resolves to the owner rather than to any interface view.
    const Case cases[] = {
        {&IID_IBaseFilter, static_cast<D_IBaseFilter *>(&filter)},
        {&IID_IMediaFilter, static_cast<D_IBaseFilter *>(&filter)},
        {&IID_IPersist, static_cast<D_IBaseFilter *>(&filter)},
        {&IID_IAMovieSetup, static_cast<D_IAMovieSetup *>(&filter)},
        {&IID_IUnknown, filter.Owner()},
    };
    for (const Case &c : cases) {
        void *out = nullptr;
        EXPECT_EQ(filter.AsBaseFilter()->QueryInterface(*c.iid, &out), S_OK);
        EXPECT_EQ(out, c.expected);
    }
    // out starts non-null so the test can see that a failed query clears it.
    void *out = &filter;
    EXPECT_EQ(filter.AsBaseFilter()->QueryInterface(IID_IPin, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(filter.ReferenceCount(), 0); // handing out never counts

    GUID classId{};
    EXPECT_EQ(filter.GetClassID(&classId), S_OK);
    // GetClassID copies the test filter's class id, and refuses a null destination with E_POINTER.
    EXPECT_TRUE(classId == TestGuid(0xF1));
    EXPECT_EQ(filter.GetClassID(nullptr), E_POINTER);
    EXPECT_EQ(filter.QueryVendorInfo(nullptr), E_NOTIMPL);
    // No registration data: nothing is registered and no mapper is made.
    EXPECT_EQ(filter.Register(), S_FALSE);
    EXPECT_EQ(filter.Unregister(), S_FALSE);
}

// The pin named Spare is added but never connected, so Pause must leave it alone, as its zero
// activation count shows.
TEST(BaseFilter, PauseActivatesOnlyConnectedPins) {
    Pair pair;
    TestOutputPin *spare = pair.source.AddOutput(u"Spare");
    ASSERT_EQ(pair.Connect(), S_OK);
    EXPECT_EQ(pair.source.Pause(), S_OK);
    EXPECT_EQ(pair.out->activations, 1);
    EXPECT_EQ(spare->activations, 0);
    // state starts at Stopped so the check proves GetState wrote Paused.
    FilterState state = State_Stopped;
    EXPECT_EQ(pair.source.GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    // Even with an infinite timeout, GetState refuses a null destination.
    EXPECT_EQ(pair.source.GetState(INFINITE, nullptr), E_POINTER);

    // Pausing from running touches no pin.
    EXPECT_EQ(pair.source.Run(0), S_OK);
    // activations stay at 1 because the earlier pause from stopped is what activated the pin; this
    // pause from running does not.
    EXPECT_EQ(pair.source.Pause(), S_OK);
    EXPECT_EQ(pair.out->activations, 1);
}

TEST(BaseFilter, RunFromStoppedGoesThroughTheOverridingPause) {
    Pair pair;
    ASSERT_EQ(pair.Connect(), S_OK);
    // Run from stopped goes through the filter's own Pause first, so pauseCalls and activations
    // are both 1 before the state becomes Running.
    EXPECT_EQ(pair.sink.Run(1234), S_OK);
    EXPECT_EQ(pair.sink.pauseCalls, 1);
    EXPECT_EQ(pair.in->activations, 1);
    EXPECT_EQ(pair.sink.CurrentState(), State_Running);

    // Stop deactivates the connected input, which decommits its allocator.
    EXPECT_EQ(pair.sink.Stop(), S_OK);
    EXPECT_EQ(pair.allocator.decommits, 1);
    EXPECT_EQ(pair.sink.Stop(), S_OK); // already stopped: no pin is touched
    EXPECT_EQ(pair.allocator.decommits, 1);
}

TEST(BaseFilter, StopReportsTheFirstPinFailureButStops) {
    Pair pair;
    ASSERT_EQ(pair.Connect(), S_OK);
    ASSERT_EQ(pair.sink.Pause(), S_OK);
    // The injected decommit failure makes the input's deactivation fail during Stop.
    pair.allocator.decommitResult = E_FAIL;
    // Stop returns that first failure, yet the state still moves to Stopped.
    EXPECT_EQ(pair.sink.Stop(), E_FAIL);
    EXPECT_EQ(pair.sink.CurrentState(), State_Stopped);
    pair.allocator.decommitResult = S_OK;
}

TEST(BaseFilter, StreamTimeNeedsAClock) {
    TestFilter filter;
    // time is preset so the test shows that a failed call leaves the destination untouched.
    ReferenceTime time = 77;
    EXPECT_EQ(filter.CurrentStreamTime(&time), VFW_E_NO_CLOCK);
    EXPECT_EQ(time, 77);

    TestClock clock;
    clock.now = 5000;
    EXPECT_EQ(filter.SetSyncSource(&clock), S_OK);
    // SetSyncSource takes one reference on the clock, and GetSyncSource adds a second one for the
    // caller, which is released below.
    EXPECT_EQ(clock.references, 1);
    D_IReferenceClock *got = nullptr;
    EXPECT_EQ(filter.GetSyncSource(&got), S_OK);
    EXPECT_EQ(got, &clock);
    EXPECT_EQ(clock.references, 2);
    got->Release();
    EXPECT_EQ(filter.Run(1500), S_OK);
    EXPECT_EQ(filter.CurrentStreamTime(&time), S_OK);
    // Stream time is the clock's now minus the run start: 5000 - 1500 = 3500.
    EXPECT_EQ(time, 3500);
    filter.Stop();

    // Clearing the source drops the filter's reference back to 0; after that, GetSyncSource
    // succeeds and hands back null.
    EXPECT_EQ(filter.SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(clock.references, 0);
    EXPECT_EQ(filter.GetSyncSource(&got), S_OK);
    EXPECT_EQ(got, nullptr);
}

TEST(BaseFilter, FindPinByName) {
    TestFilter filter;
    TestInputPin *in = filter.AddInput(u"In");
    TestOutputPin *out = filter.AddOutput(u"Out");
    struct Case {
        const char16_t *id;
        HRESULT result;
        D_IPin *pin;
    };
    // Names match case-sensitively, so "in" fails, and the empty name matches no pin.
    const Case cases[] = {
        {u"In", S_OK, in}, {u"Out", S_OK, out}, {u"in", VFW_E_NOT_FOUND, nullptr}, {u"", VFW_E_NOT_FOUND, nullptr}};
    for (const Case &c : cases) {
        // pin starts non-null so each failing case shows that FindPin clears it.
        D_IPin *pin = out;
        EXPECT_EQ(filter.FindPin(c.id, &pin), c.result);
        EXPECT_EQ(pin, c.pin);
    }
    EXPECT_EQ(filter.FindPin(u"In", nullptr), E_POINTER);

    // A pin the filter failed to make is reported, never used.
    filter.nullPinAt = 0;
    D_IPin *pin = out;
    EXPECT_EQ(filter.FindPin(u"Out", &pin), E_OUTOFMEMORY);
    EXPECT_EQ(pin, nullptr);
}

TEST(BaseFilter, JoinsAGraphAndSendsItEvents) {
    TestFilter filter;
    // With no graph joined, events give E_NOTIMPL and reconnect requests give E_NOINTERFACE.
    EXPECT_EQ(filter.PostGraphEvent(EC_COMPLETE, 0, 0), E_NOTIMPL);
    EXPECT_EQ(filter.RequestReconnect(nullptr, nullptr), E_NOINTERFACE);

    TestGraph graph;
    EXPECT_EQ(filter.JoinFilterGraph(&graph, u"Renderer"), S_OK);
    EXPECT_EQ(graph.references, 0); // held without a reference
    EXPECT_EQ(filter.PostGraphEvent(EC_COMPLETE, 0, 42), S_OK);
    EXPECT_EQ(filter.PostGraphEvent(EC_ERRORABORT, 5, 6), S_OK);
    ASSERT_EQ(graph.events.size(), 2u);
    // For EC_COMPLETE, the second parameter 42 is replaced by the filter's own D_IBaseFilter
    // pointer, while EC_ERRORABORT keeps its own value of 6.
    EXPECT_EQ(graph.events[0].param2, reinterpret_cast<intptr_t>(filter.AsBaseFilter()));
    EXPECT_EQ(graph.events[1].param2, 6);

    FilterInfo info{};
    EXPECT_EQ(filter.QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.name), u"Renderer");
    EXPECT_EQ(info.graph, &graph);
    // QueryFilterInfo adds a reference to the graph for the caller, which must release it.
    EXPECT_EQ(graph.references, 1);
    info.graph->Release();

    TestOutputPin *out = filter.AddOutput(u"Out");
    // While the graph answers its second interface, the request goes through ReconnectEx. With
    // answersGraph2 false the plain reconnect is used, so the ReconnectEx count stays 1 while both
    // requests are recorded.
    EXPECT_EQ(filter.RequestReconnect(out, nullptr), S_OK);
    EXPECT_EQ(graph.reconnectExCalls, 1);
    graph.answersGraph2 = false;
    EXPECT_EQ(filter.RequestReconnect(out, nullptr), S_OK);
    EXPECT_EQ(graph.reconnectExCalls, 1);
    EXPECT_EQ(graph.reconnected.size(), 2u);

    // A name longer than the record is cut with a terminator.
    const std::u16string longName(200, u'x');
    // Joining with a null graph replaces the name and drops the graph, so events go back to
    // E_NOTIMPL.
    filter.JoinFilterGraph(nullptr, longName.c_str());
    EXPECT_EQ(filter.QueryFilterInfo(&info), S_OK);
    // The 200-character name is cut to kMaxFilterName - 1 characters, followed by the terminator.
    EXPECT_EQ(std::u16string(info.name), std::u16string(kMaxFilterName - 1, u'x'));
    EXPECT_EQ(info.graph, nullptr);
    EXPECT_EQ(filter.PostGraphEvent(EC_COMPLETE, 0, 0), E_NOTIMPL);
}

TEST(EnumPins, CountsAndHandsOutEachPinOnce) {
    TestFilter filter;
    filter.AddInput(u"In");
    filter.AddOutput(u"Out");
    D_IEnumPins *pins = nullptr;
    ASSERT_EQ(filter.EnumPins(&pins), S_OK);
    D_IPin *got[3] = {};
    uint32_t fetched = 99;
    // A request for zero pins returns S_FALSE here.
    EXPECT_EQ(pins->Next(0, got, &fetched), S_FALSE);
    // Asking for more than one pin without a fetched counter is E_INVALIDARG.
    EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);
    // Asking for 3 when there are 2 hands out both and returns S_FALSE.
    EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[0], filter.PinAt(0)->AsPin());
    EXPECT_EQ(got[1], filter.PinAt(1)->AsPin());
    EXPECT_EQ(pins->Next(1, got, nullptr), S_FALSE);
    EXPECT_EQ(pins->Next(1, nullptr, nullptr), E_POINTER);

    EXPECT_EQ(pins->Reset(), S_OK);
    // Skip(3) past two pins returns S_FALSE without moving the position: the next Skip(1) succeeds
    // and Next then yields the pin at index 1.
    EXPECT_EQ(pins->Skip(3), S_FALSE);
    EXPECT_EQ(pins->Skip(1), S_OK);
    EXPECT_EQ(pins->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(got[0], filter.PinAt(1)->AsPin());

    void *unknown = nullptr;
    EXPECT_EQ(pins->QueryInterface(IID_IEnumPins, &unknown), S_OK);
    // The enumerator starts with one reference and QueryInterface added another, so two Releases
    // bring it to 0.
    EXPECT_EQ(pins->Release(), 1u);
    EXPECT_EQ(pins->Release(), 0u);
}

TEST(EnumPins, AfterThePinListChangesHandsOutOnlyNewPinsAndIsOutOfSyncUntilReset) {
    TestFilter filter;
    filter.AddInput(u"In");
    D_IEnumPins *pins = nullptr;
    ASSERT_EQ(filter.EnumPins(&pins), S_OK);
    D_IPin *got[2] = {};
    uint32_t fetched = 0;
    ASSERT_EQ(pins->Next(1, got, &fetched), S_OK);
    // Adding a pin after one has been handed out changes the filter's pin list under the
    // enumerator.
    TestOutputPin *added = filter.AddOutput(u"Out");

    D_IEnumPins *clone = nullptr;
    // After the change, Skip and Clone both report out of sync, and Clone leaves its destination
    // null.
    EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(pins->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(clone, nullptr);

    // Next resynchronises instead: it hands out only the new pin (fetched 1) and skips the one
    // already given.
    EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], added->AsPin());

    // A clone carries the position and the pins already handed out.
    ASSERT_EQ(pins->Clone(&clone), S_OK);
    // The clone sits at the end, so Next yields 0; after Reset it hands out both pins.
    EXPECT_EQ(clone->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    clone->Release();
    pins->Release();
}

TEST(EnumPins, APinMissingFromTheListIsOutOfSync) {
    TestFilter filter;
    filter.AddInput(u"In");
    filter.AddOutput(u"Out");
    D_IEnumPins *pins = nullptr;
    ASSERT_EQ(filter.EnumPins(&pins), S_OK);
    // With the second pin reported missing, Next fails as out of sync with fetched 0, so the first
    // pin is not counted either.
    filter.nullPinAt = 1;
    D_IPin *got[2] = {};
    uint32_t fetched = 7;
    EXPECT_EQ(pins->Next(2, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(fetched, 0u);
    pins->Release();
}

TEST(EnumMediaTypes, EnumeratesProposedTypesAndTracksTheListVersion) {
    TestFilter filter;
    TestOutputPin *out = filter.AddOutput(u"Out");
    // The first type carries the format block {1, 2}; the second has none.
    out->proposed = {OwnedMediaType(kVideo, kRgb, kVideo, {1, 2}), OwnedMediaType(kVideo, kYuv)};
    D_IEnumMediaTypes *types = nullptr;
    ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);
    MediaTypeRecord *got[3] = {};
    uint32_t fetched = 9;
    // Unlike the pin enumerator, a request for zero types returns S_OK with fetched 0.
    EXPECT_EQ(types->Next(0, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(types->Next(2, got, nullptr), E_INVALIDARG);
    EXPECT_EQ(types->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(MediaTypesEqual(got[0], out->proposed[0].get()));
    // Next hands out copies: they compare equal, but the format block pointer differs, so the
    // caller frees each one with DeleteMediaTypeRecord.
    EXPECT_NE(got[0]->formatBlock, out->proposed[0].get()->formatBlock);
    EXPECT_TRUE(MediaTypesEqual(got[1], out->proposed[1].get()));
    DeleteMediaTypeRecord(got[0]);
    DeleteMediaTypeRecord(got[1]);

    EXPECT_EQ(types->Reset(), S_OK);
    EXPECT_EQ(types->Skip(0), S_OK);
    // Skip(2) landing exactly on the end returns S_OK.
    EXPECT_EQ(types->Skip(2), S_OK);
    EXPECT_EQ(types->Skip(1), S_FALSE); // past the last: stays past the end
    EXPECT_EQ(types->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // Bumping the pin's list version makes Next, Skip and Clone report out of sync; only Reset
    // clears this, and a clone made afterwards starts at the first type.
    out->BumpMediaTypeListVersion();
    D_IEnumMediaTypes *clone = nullptr;
    EXPECT_EQ(types->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(types->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(types->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(types->Reset(), S_OK);
    ASSERT_EQ(types->Clone(&clone), S_OK);
    EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);
    DeleteMediaTypeRecord(got[0]);
    clone->Release();
    types->Release();
}
