/*
 * Tests the base renderer's state handling and sample timing. A RecordingRenderer logs the start
 * time of each sample it draws, and a test source feeds it through a connected pin under a stepped
 * clock. RendererChain builds the graph, clock, source and renderer, then connects them and pauses
 * the source. Send pushes each sample from a thread of its own, and the tests steer timing by
 * advancing the clock and checking the returned futures. A final test checks the system reference
 * clock's one-shot and periodic advises against real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "media_time.h"
#include "rezov/media/base_renderer.h"
#include "rezov/media/reference_clock.h"
#include "support/test_filters.h"
#include "support/wait_until.h"

using namespace test_filters;

namespace {

const GUID kRendererVideo = TestGuid(0x80);
const GUID kFrames = TestGuid(0x81);
using media_time::kMs;

// Renderer that only records. RenderFrame appends the sample's start time, or -1 for a sample
// without times, under a mutex because it may run on a sending thread while the test reads through
// Drawn.
class RecordingRenderer final : public D_CBaseRenderer {
public:
    HRESULT RenderFrame(D_IMediaSample *sample) override {
        ReferenceTime start = 0, stop = 0;
        const bool timed = Succeeded(sample->GetTime(&start, &stop));
        std::lock_guard<std::mutex> guard(mutex);
        drawn.push_back(timed ? start : -1);
        return S_OK;
    }
    HRESULT AcceptsMediaType(const MediaTypeRecord *type) override {
        // Only the major type is checked: the source's proposed type with kRendererVideo is
        // accepted and anything else is refused with S_FALSE.
        return type->majorType == kRendererVideo ? S_OK : S_FALSE;
    }
    // Returns a copy, so the caller compares it without holding the lock.
    std::vector<ReferenceTime> Drawn() {
        std::lock_guard<std::mutex> guard(mutex);
        return drawn;
    }

private:
    std::mutex mutex;
    std::vector<ReferenceTime> drawn;
};

// Marks a sample that Send leaves without times.
constexpr ReferenceTime kNoTime = INT64_MIN;

// Members are built in declaration order, and out reads source in its initializer, so source must
// stay declared above it.
struct RendererChain {
    TestGraph graph;
    SteppedClock clock;
    TestFilter source;
    TestSourcePin *out = source.AddSource(u"Out");
    RecordingRenderer renderer;

    // The source offers a single type whose major type the renderer accepts, and the renderer
    // joins the graph so its events land in graph.events.
    RendererChain() {
        out->proposed = {OwnedMediaType(kRendererVideo, kFrames, TestGuid(0x82), {0})};
        renderer.JoinFilterGraph(&graph, u"Renderer");
    }
    // Connects the source's output to the renderer's only pin, optionally hands the renderer the
    // stepped clock, and pauses the source so it may push.
    void Connect(bool withClock = true) {
        ASSERT_EQ(out->Connect(renderer.PinAt(0)->AsPin(), nullptr), S_OK);
        if (withClock) {
            renderer.SetSyncSource(&clock);
        }
        ASSERT_TRUE(Succeeded(source.Pause()));
    }
    // Sends one sample from a thread of its own: a receive waits until due.
    std::future<HRESULT> Send(ReferenceTime start, ReferenceTime stop) {
        D_IMediaSample *sample = nullptr;
        EXPECT_EQ(out->Allocator()->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        // kNoTime leaves the sample untimed, which the renderer draws on arrival.
        if (start != kNoTime) {
            sample->SetTime(&start, &stop);
        }
        // The worker drops the buffer's reference once PushSample returns; the future carries the
        // renderer's answer to the receive.
        return std::async(std::launch::async, [this, sample] {
            const HRESULT result = out->PushSample(sample);
            sample->Release();
            return result;
        });
    }
    // Events are read under the renderer's lock, as the end-of-stream timer can post a completion
    // from another thread while the test reads.
    size_t Completions() {
        ScopedCritSecLock guard(renderer.RendererLock());
        size_t count = 0;
        for (const GraphEvent &event : graph.events) {
            count += event.code == EC_COMPLETE ? 1 : 0;
        }
        return count;
    }
    // Stopping the renderer first releases any receive still waiting; then the source stops, both
    // pin ends disconnect, and the clock and graph are dropped.
    ~RendererChain() {
        renderer.Stop();
        source.Stop();
        out->Disconnect();
        renderer.PinAt(0)->Disconnect();
        renderer.SetSyncSource(nullptr);
        renderer.JoinFilterGraph(nullptr, nullptr);
    }
};

// With the default of 0 ms this only polls; a positive ms waits that long for the result.
bool Ready(std::future<HRESULT> &future, int ms = 0) {
    return future.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

} // namespace

// Without a connection there is no stream to wait for: Pause completes at once, and Run posts
// EC_COMPLETE with S_OK straight away.
TEST(BaseRenderer, UnconnectedRendererCompletesAtOnce) {
    TestGraph graph;
    RecordingRenderer renderer;
    renderer.JoinFilterGraph(&graph, u"Renderer");
    EXPECT_EQ(renderer.Pause(), S_OK);
    FilterState state = State_Stopped;
    EXPECT_EQ(renderer.GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(renderer.Run(0), S_OK);
    ASSERT_EQ(graph.events.size(), 1u);
    EXPECT_EQ(graph.events[0].code, EC_COMPLETE);
    EXPECT_EQ(graph.events[0].param1, S_OK);

    // Preset to a non-null value so the test sees FindPin clear it on failure.
    D_IPin *pin = reinterpret_cast<D_IPin *>(1);
    EXPECT_EQ(renderer.FindPin(u"Out", &pin), VFW_E_NOT_FOUND);
    EXPECT_EQ(pin, nullptr);
    // The returned pin holds a reference, which is released below.
    EXPECT_EQ(renderer.FindPin(u"In", &pin), S_OK);
    EXPECT_EQ(pin, renderer.PinAt(0)->AsPin());
    pin->Release();
    renderer.JoinFilterGraph(nullptr, nullptr);
}

TEST(BaseRenderer, PauseIsIntermediateUntilTheFirstSampleWhichRunThenDraws) {
    RendererChain chain;
    chain.Connect();
    // Once connected, Pause returns S_FALSE, and GetState reports VFW_S_STATE_INTERMEDIATE with
    // target Paused until a sample arrives.
    EXPECT_EQ(chain.renderer.Pause(), S_FALSE);
    FilterState state = State_Stopped;
    EXPECT_EQ(chain.renderer.GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);

    std::future<HRESULT> first = chain.Send(0, 10 * kMs);
    // GetState waits up to 5000 ms for the arriving sample to complete the pause; the sample is
    // then held and its receive stays blocked.
    EXPECT_EQ(chain.renderer.GetState(5000, &state), S_OK);
    EXPECT_TRUE(chain.renderer.HasPendingSample());
    EXPECT_TRUE(chain.renderer.Drawn().empty()) << "paused: held, not drawn";
    EXPECT_FALSE(Ready(first, 20));

    // A second sample while one is held is refused.
    std::future<HRESULT> second = chain.Send(10 * kMs, 20 * kMs);
    EXPECT_EQ(second.get(), E_UNEXPECTED);

    // Running draws the held sample and lets its blocked receive return S_OK.
    EXPECT_EQ(chain.renderer.Run(0), S_OK);
    EXPECT_EQ(first.get(), S_OK);
    EXPECT_EQ(chain.renderer.Drawn(), (std::vector<ReferenceTime>{0}));
}

TEST(BaseRenderer, RunningDrawsBySampleTimes) {
    RendererChain chain;
    chain.Connect();
    ASSERT_EQ(chain.renderer.Run(0), S_OK);

    // No times: drawn on arrival.
    EXPECT_EQ(chain.Send(kNoTime, 0).get(), S_OK);
    EXPECT_EQ(chain.renderer.Drawn(), (std::vector<ReferenceTime>{-1}));
    // Stop before start: discarded, upstream sees success.
    EXPECT_EQ(chain.Send(50 * kMs, 40 * kMs).get(), S_OK);
    EXPECT_EQ(chain.renderer.Drawn().size(), 1u);
    // Due later: the receive waits for the clock.
    std::future<HRESULT> later = chain.Send(1000 * kMs, 1040 * kMs);
    // Waits until the renderer has registered its advise, so the clock is not advanced before the
    // wait begins.
    while (chain.clock.PendingAdvises() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(Ready(later, 20));
    // One millisecond before the start the receive is still blocked; at exactly 1000 ms it returns
    // and the sample is drawn.
    chain.clock.AdvanceTo(999 * kMs);
    EXPECT_FALSE(Ready(later, 20));
    chain.clock.AdvanceTo(1000 * kMs);
    EXPECT_EQ(later.get(), S_OK);
    EXPECT_EQ(chain.renderer.Drawn(), (std::vector<ReferenceTime>{-1, 1000 * kMs}));
}

TEST(BaseRenderer, StopReleasesAWaitingSampleWithoutDrawingIt) {
    RendererChain chain;
    chain.Connect();
    ASSERT_EQ(chain.renderer.Run(0), S_OK);
    std::future<HRESULT> waiting = chain.Send(5000 * kMs, 5040 * kMs);
    while (chain.clock.PendingAdvises() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stop wakes the blocked receive, which returns S_OK; the sample is not drawn and its advise
    // is cancelled.
    EXPECT_EQ(chain.renderer.Stop(), S_OK);
    EXPECT_EQ(waiting.get(), S_OK);
    EXPECT_TRUE(chain.renderer.Drawn().empty());
    EXPECT_FALSE(chain.renderer.HasPendingSample());
    EXPECT_EQ(chain.clock.PendingAdvises(), 0u);
}

TEST(BaseRenderer, EndOfStreamWhilePausedIsDeliveredByRun) {
    RendererChain chain;
    chain.Connect();
    EXPECT_EQ(chain.renderer.Pause(), S_FALSE);
    // End of stream on a paused, empty renderer completes the pause like a sample would, but
    // EC_COMPLETE waits until Run.
    EXPECT_EQ(chain.renderer.PinAt(0)->EndOfStream(), S_OK);
    FilterState state = State_Stopped;
    EXPECT_EQ(chain.renderer.GetState(0, &state), S_OK) << "the end of stream completes the pause";
    EXPECT_EQ(chain.Completions(), 0u);
    EXPECT_EQ(chain.renderer.Run(0), S_OK);
    EXPECT_EQ(chain.Completions(), 1u);
}

TEST(BaseRenderer, EndOfStreamCompletesAtOnceOrFromTheTimer) {
    struct Case {
        ReferenceTime lastStop;
        bool atOnce;
    };
    // Each case draws one sample from 0 to lastStop and then ends the stream. Stops at 30 and 49
    // ms complete at once, while 80 ms arms the end-of-stream timer instead, so the boundary lies
    // between 49 and 80 ms.
    for (const Case &c : {Case{30 * kMs, true}, Case{49 * kMs, true}, Case{80 * kMs, false}}) {
        RendererChain chain;
        chain.Connect();
        ASSERT_EQ(chain.renderer.Run(0), S_OK);
        ASSERT_EQ(chain.Send(0, c.lastStop).get(), S_OK);
        ASSERT_EQ(chain.renderer.Drawn().size(), 1u);
        EXPECT_EQ(chain.renderer.PinAt(0)->EndOfStream(), S_OK);
        EXPECT_EQ(chain.Completions(), c.atOnce ? 1u : 0u) << c.lastStop;
        EXPECT_EQ(chain.renderer.EndOfStreamTimerArmed(), !c.atOnce);
        if (!c.atOnce) {
            // The timer fires in real time; by then the stream has reached its end.
            chain.clock.AdvanceTo(c.lastStop);
            EXPECT_TRUE(WaitUntil([&] { return !chain.renderer.EndOfStreamTimerArmed(); }));
            EXPECT_EQ(chain.Completions(), 1u);
        }
        // In both paths the end is finally marked delivered.
        EXPECT_TRUE(chain.renderer.EndOfStreamDelivered());
    }
}

TEST(BaseRenderer, FlushDropsTheHeldSampleAndTheEndOfStream) {
    RendererChain chain;
    chain.Connect();
    EXPECT_EQ(chain.renderer.Pause(), S_FALSE);
    std::future<HRESULT> held = chain.Send(0, 10 * kMs);
    FilterState state = State_Stopped;
    ASSERT_EQ(chain.renderer.GetState(5000, &state), S_OK);
    D_IPin *pin = chain.renderer.PinAt(0)->AsPin();
    // BeginFlush releases the held sample's receive with S_OK and returns the pause to the
    // intermediate state.
    EXPECT_EQ(pin->BeginFlush(), S_OK);
    EXPECT_EQ(held.get(), S_OK);
    EXPECT_FALSE(chain.renderer.HasPendingSample());
    EXPECT_EQ(chain.renderer.GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(pin->EndFlush(), S_OK);
    // After the flush a new sample completes the pause again.
    std::future<HRESULT> next = chain.Send(20 * kMs, 30 * kMs);
    EXPECT_EQ(chain.renderer.GetState(5000, &state), S_OK);
    EXPECT_EQ(chain.renderer.Run(0), S_OK);
    // The new sample starts at 20 ms, so it is drawn only once the clock reaches that time.
    chain.clock.AdvanceTo(20 * kMs);
    EXPECT_EQ(next.get(), S_OK);
    EXPECT_EQ(chain.renderer.Drawn(), (std::vector<ReferenceTime>{20 * kMs}));
}

TEST(SystemReferenceClock, AdvisesSetTheirEventAndPeriodicAdvisesRepeat) {
    D_CSystemReferenceClock clock;
    ReferenceTime now = 0;
    ASSERT_EQ(clock.GetTime(&now), S_OK);
    ReferenceTime later = 0;
    clock.GetTime(&later);
    EXPECT_GE(later, now);

    FilterEvent due(false);
    FilterEvent cancelled(false);
    uintptr_t dueCookie = 0, cancelledCookie = 0;
    // Each advise sets its event at the base time plus the offset, here now plus 20 and 30 ms; the
    // returned cookies tell them apart for Unadvise.
    ASSERT_EQ(clock.AdviseTime(now, 20 * kMs, reinterpret_cast<uintptr_t>(due.Handle()), &dueCookie), S_OK);
    ASSERT_EQ(clock.AdviseTime(now, 30 * kMs, reinterpret_cast<uintptr_t>(cancelled.Handle()), &cancelledCookie), S_OK);
    EXPECT_NE(dueCookie, cancelledCookie);
    // Cancelled before its time, so its event stays unset; a second Unadvise of that cookie gets
    // S_FALSE because the advise is already gone.
    EXPECT_EQ(clock.Unadvise(cancelledCookie), S_OK);
    EXPECT_EQ(due.Wait(5000), WAIT_OBJECT_0);
    ReferenceTime fired = 0;
    clock.GetTime(&fired);
    EXPECT_GE(fired - now, 20 * kMs);
    EXPECT_EQ(cancelled.Wait(50), WAIT_TIMEOUT);
    EXPECT_EQ(clock.Unadvise(cancelledCookie), S_FALSE);

    SemaphoreObject *ticks = CreateSemaphoreObject(0, 100);
    uintptr_t periodic = 0;
    clock.GetTime(&now);
    // A periodic advise releases the semaphore every 5 ms until cancelled, and the three waits
    // show that it repeats.
    ASSERT_EQ(clock.AdvisePeriodic(now, 5 * kMs, reinterpret_cast<uintptr_t>(ticks), &periodic), S_OK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(WaitSemaphoreObject(ticks, 5000), WAIT_OBJECT_0);
    }
    EXPECT_EQ(clock.Unadvise(periodic), S_OK);
    EXPECT_EQ(clock.PendingAdviseCount(), 0);
    // A period of zero is refused with E_INVALIDARG.
    EXPECT_EQ(clock.AdvisePeriodic(now, 0, reinterpret_cast<uintptr_t>(ticks), &periodic), E_INVALIDARG);
    CloseSemaphoreObject(ticks);
}
