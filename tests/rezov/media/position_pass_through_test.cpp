/*
 * Tests a renderer's position pass-through, which answers seeking and position calls by forwarding
 * them to the seeking interface of the output pin that feeds a watched input pin. Playback wires a
 * TestFilter source, whose output pin hands out a FakeSeeking, to a renderer input pin that a
 * D_CRendererPosPassThru watches. Calls reach the fake only after Connect links the two pins. The
 * tests cover refusals before connection, forwarding and reference balance after it, and a
 * recorded sample's times replacing the upstream current position until end of stream or a flush.
 * They also cover the dispatch answers, interface lookup, and creating an aggregatable
 * pass-through through CoCreateInstance.
 */
#include <gtest/gtest.h>

#include "media_guids.h"
#include "rezov/media/position_pass_through.h"
#include "support/test_filters.h"

using namespace test_filters;

namespace {

// The upstream filter's seeking: times in one format, read back as given.
class FakeSeeking final : public D_IMediaSeeking {
public:
    // Refuses every interface and nulls the out pointer, so the pass-through can use this object
    // only through the D_IMediaSeeking methods.
    HRESULT QueryInterface(const GUID &, void **out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Reference counts only move and nothing is ever deleted, because Playback owns the fake; a
    // count back at zero shows each AddRef was matched by a Release.
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    HRESULT GetCapabilities(uint32_t *capabilities) override {
        *capabilities = 0x1F;
        return S_OK;
    }
    HRESULT CheckCapabilities(uint32_t *) override { return E_NOTIMPL; }
    HRESULT IsFormatSupported(const GUID *) override { return S_OK; }
    HRESULT QueryPreferredFormat(GUID *) override { return E_NOTIMPL; }
    HRESULT GetTimeFormat(GUID *) override { return E_NOTIMPL; }
    HRESULT IsUsingTimeFormat(const GUID *) override { return S_OK; }
    HRESULT SetTimeFormat(const GUID *) override { return E_NOTIMPL; }
    // The fixed 9000 is read back through the pass-through to show that a call really reached
    // upstream.
    HRESULT GetDuration(int64_t *duration) override {
        *duration = 9000;
        return S_OK;
    }
    HRESULT GetStopPosition(int64_t *stop) override {
        *stop = stopPosition;
        return S_OK;
    }
    HRESULT GetCurrentPosition(int64_t *current) override {
        *current = upstreamCurrent;
        return S_OK;
    }
    // Returns the source time unchanged, so a converted sample start reads back as the raw value
    // (4000 stays 4000). It keeps the target format as the pointer itself so a null target can be
    // checked. It copies the source format by value and records a null one as the zero GUID.
    HRESULT ConvertTimeFormat(int64_t *target, const GUID *targetFormat, int64_t source,
                              const GUID *sourceFormat) override {
        ++conversions;
        lastTargetFormat = targetFormat;
        lastSourceFormat = sourceFormat != nullptr ? *sourceFormat : GUID{};
        *target = source;
        return S_OK;
    }
    HRESULT SetPositions(int64_t *, uint32_t, int64_t *, uint32_t) override { return E_NOTIMPL; }
    HRESULT GetPositions(int64_t *, int64_t *) override { return E_NOTIMPL; }
    HRESULT GetAvailable(int64_t *, int64_t *) override { return E_NOTIMPL; }
    // SetRate and GetRate share lastRate, so the test can read the rate the pass-through
    // forwarded.
    HRESULT SetRate(double rate) override {
        lastRate = rate;
        return S_OK;
    }
    HRESULT GetRate(double *rate) override {
        *rate = lastRate;
        return S_OK;
    }
    HRESULT GetPreroll(int64_t *) override { return E_NOTIMPL; }

    int32_t references = 0;
    // JumpToStop should make the current position equal this value.
    int64_t stopPosition = 8000;
    // The current position reported when no sample is on show or after a flush.
    int64_t upstreamCurrent = 111;
    double lastRate = 1.0;
    int conversions = 0;
    // Starts as a pointer to GUID_NULL rather than null, so a null seen later proves a conversion
    // passed a null target.
    const GUID *lastTargetFormat = &GUID_NULL;
    GUID lastSourceFormat{};
};

using media_guids::kFormat;
using media_guids::kRgb;
using media_guids::kVideo;

// A renderer-like sink whose input pin is fed by a source that seeks.
struct Playback {
    FakeSeeking seeking;
    TestFilter source;
    TestOutputPin *out = source.AddOutput(u"Out");
    TestFilter renderer;
    TestInputPin *in = renderer.AddInput(u"In");
    HRESULT created = S_OK;
    // Declared after created and in because members are initialised in declaration order, and the
    // pass-through's constructor writes its result into created and watches in's pin.
    D_CRendererPosPassThru passThru{u"Render", nullptr, &created, in->AsPin()};

    // The source's output pin carries the fake's seeking; it stays unreachable from the renderer
    // until Connect links out to in.
    Playback() { out->seeking = static_cast<D_IMediaSeeking *>(&seeking); }
    HRESULT Connect() {
        OwnedMediaType type(kVideo, kRgb, kFormat, {1});
        return out->Connect(in, type.get());
    }
    // Both ends are unlinked so neither pin outlives the test still pointing at its peer.
    ~Playback() {
        out->Disconnect();
        in->Disconnect();
    }
};

} // namespace

TEST(PosPassThru, RefusesEverythingBeforeAConnectionExceptAZeroRate) {
    Playback p;
    ASSERT_EQ(p.created, S_OK);
    int64_t value = 0;
    double rate = 0;
    uint32_t capabilities = 0;
    EXPECT_EQ(p.passThru.GetDuration(&value), E_NOTIMPL);
    EXPECT_EQ(p.passThru.GetStopPosition(&value), E_NOTIMPL);
    EXPECT_EQ(p.passThru.GetCurrentPosition(&value), E_NOTIMPL);
    EXPECT_EQ(p.passThru.GetCapabilities(&capabilities), E_NOTIMPL);
    // A non-zero rate fails as not implemented with no upstream, but a zero rate fails as an
    // invalid argument, so the rate is checked before any upstream is looked for.
    EXPECT_EQ(p.passThru.SetRate(2.0), E_NOTIMPL);
    EXPECT_EQ(p.passThru.get_Rate(&rate), E_NOTIMPL);
    EXPECT_EQ(p.passThru.SetRate(0.0), E_INVALIDARG);
    EXPECT_EQ(p.passThru.put_Rate(0.0), E_INVALIDARG);
    EXPECT_EQ(p.passThru.JumpToStop(), E_FAIL);

    HRESULT result = S_OK;
    // Built with no pin to watch, the pass-through reports E_POINTER through its result argument.
    D_CPosPassThru without(u"None", nullptr, &result, nullptr);
    EXPECT_EQ(result, E_POINTER);
}

TEST(PosPassThru, ForwardsToTheUpstreamPinAndReportsTheSampleOnShow) {
    Playback p;
    ASSERT_EQ(p.Connect(), S_OK);
    int64_t value = 0;
    EXPECT_EQ(p.passThru.GetDuration(&value), S_OK);
    EXPECT_EQ(value, 9000);
    EXPECT_EQ(p.passThru.SetRate(2.0), S_OK);
    EXPECT_EQ(p.seeking.lastRate, 2.0);
    // Each forwarded call must give back any reference it took on the upstream seeking.
    EXPECT_EQ(p.seeking.references, 0); // every upstream reference given back
    // The source has no position interface.
    double seconds = 0;
    // The fake refuses every interface, including the position one, so the double-based duration
    // call has nothing to forward to.
    EXPECT_EQ(p.passThru.get_Duration(&seconds), E_NOTIMPL);

    // No sample on show: the upstream answers.
    EXPECT_EQ(p.passThru.GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 111);

    // A sample on show: its start time, converted from media time.
    TestSample sample;
    sample.hasTime = true;
    sample.start = 4000;
    sample.stop = 4400;
    // With a timed sample recorded, the position comes from the sample and no longer from
    // upstreamCurrent.
    ASSERT_EQ(p.passThru.RecordSampleTimes(&sample), S_OK);
    EXPECT_EQ(p.passThru.GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 4000);
    // The start time was converted from media time with a null target format, which the fake
    // answers with the same number.
    EXPECT_EQ(p.seeking.lastTargetFormat, nullptr);
    EXPECT_EQ(p.seeking.lastSourceFormat, TIME_FORMAT_MEDIA_TIME);
    int64_t start = 0, stop = 0;
    EXPECT_EQ(p.passThru.CurrentMediaTimes(&start, &stop), S_OK);
    EXPECT_EQ(stop, 4400);

    // A sample without times changes nothing.
    TestSample untimed;
    // An untimed sample is refused, and the position recorded earlier (4000) is kept.
    EXPECT_NE(p.passThru.RecordSampleTimes(&untimed), S_OK);
    EXPECT_EQ(p.passThru.GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 4000);

    // At end of stream the position sits at the upstream stop.
    EXPECT_EQ(p.passThru.JumpToStop(), S_OK);
    EXPECT_EQ(p.passThru.GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 8000);

    // After a flush the upstream answers again.
    EXPECT_EQ(p.passThru.ForgetSampleTimes(), S_OK);
    EXPECT_EQ(p.passThru.GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, 111);
}

TEST(PosPassThru, AutomationAnswersWithoutTheAutomationLibrary) {
    Playback p;
    uint32_t count = 0;
    EXPECT_EQ(p.passThru.GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(p.passThru.GetTypeInfoCount(nullptr), E_POINTER);
    // Pre-set to a non-null address so the next check proves the failing call cleared it.
    void *typeInfo = &count;
    EXPECT_EQ(p.passThru.GetTypeInfo(1, 0, &typeInfo), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(typeInfo, nullptr);
    // Index 0 is in range, but the type information cannot be loaded, so the call fails with the
    // module-not-found code.
    EXPECT_EQ(p.passThru.GetTypeInfo(0, 0, &typeInfo), HRESULT_MOD_NOT_FOUND);
    EXPECT_EQ(p.passThru.GetTypeInfo(0, 0, nullptr), E_POINTER);
    // A non-null interface id is rejected first; only a null id goes on and meets the same load
    // failure.
    EXPECT_EQ(p.passThru.Invoke(1, IID_IMediaSeeking, 0, 0, nullptr, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(p.passThru.Invoke(1, GUID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr), HRESULT_MOD_NOT_FOUND);

    // Its interfaces: seeking, position and its own unknown; no plain dispatch.
    void *out = nullptr;
    EXPECT_EQ(p.passThru.InnerQueryInterface(IID_IMediaSeeking, &out), S_OK);
    EXPECT_EQ(out, p.passThru.AsSeeking());
    EXPECT_EQ(p.passThru.InnerQueryInterface(IID_IMediaPosition, &out), S_OK);
    EXPECT_EQ(out, p.passThru.AsPosition());
    // Any interface other than seeking, position and the inner unknown is refused, and the out
    // pointer is nulled.
    EXPECT_EQ(p.passThru.InnerQueryInterface(TestGuid(0x20400), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST(PosPassThru, ObjectCreationMakesAnAggregatablePassThrough) {
    Playback p;
    // Taken after Playback exists, so only objects made by CoCreateInstance change the count.
    const int32_t before = D_CBaseObject::LiveObjectCount();
    void *created = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SeekingPassThru, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &created), S_OK);
    auto *object = static_cast<D_IUnknown *>(created);
    void *found = nullptr;
    // Until Init gives it a pin to watch, the created object exposes no seeking interface.
    EXPECT_EQ(object->QueryInterface(IID_IMediaSeeking, &found), E_NOINTERFACE); // not initialised yet
    ASSERT_EQ(object->QueryInterface(IID_ISeekingPassThru, &found), S_OK);
    auto *init = static_cast<D_ISeekingPassThru *>(found);
    EXPECT_EQ(init->Init(1, nullptr), E_POINTER);
    ASSERT_EQ(init->Init(1, p.in->AsPin()), S_OK);
    // Init succeeds once; a second call on an initialised object fails as unexpected.
    EXPECT_EQ(init->Init(1, p.in->AsPin()), E_UNEXPECTED);
    init->Release();
    ASSERT_EQ(object->QueryInterface(IID_IMediaSeeking, &found), S_OK);
    // Connecting only after Init shows the upstream is looked up at call time, not when Init runs.
    ASSERT_EQ(p.Connect(), S_OK);
    int64_t duration = 0;
    EXPECT_EQ(static_cast<D_IMediaSeeking *>(found)->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 9000);
    static_cast<D_IMediaSeeking *>(found)->Release();
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(D_CBaseObject::LiveObjectCount(), before); // the object and its pass-through are gone

    // Aggregated, it hands out only its own unknown.
    EXPECT_EQ(
        CoCreateInstance(CLSID_SeekingPassThru, p.out->Owner(), CLSCTX_INPROC_SERVER, IID_ISeekingPassThru, &created),
        E_NOINTERFACE);
    EXPECT_EQ(CoCreateInstance(TestGuid(0xBAD), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &created),
              REGDB_E_CLASSNOTREG);
}
