/*
 * Checks the base video renderer: its integer square root, the throttle it derives from quality
 * notifications, the sync-offset, deviation and jitter figures built up frame by frame, its choice
 * between drawing a sample now and waiting, and the reference it holds on a quality sink.
 * CountingVideoRenderer makes the abstract renderer concrete with rendering and media-type checks
 * that accept everything, so only the base class's timing and statistics code runs. Read gathers
 * the three statistics in one call. Each test that sets a sync source clears it again while the
 * clock is still alive.
 */
#include <gtest/gtest.h>

#include "media_time.h"
#include "rezov/media/allocator.h"
#include "rezov/media/video_renderer.h"
#include "support/test_filters.h"

using namespace test_filters;

namespace {

using media_time::kMs;

// Accepts and "renders" every frame with S_OK so that only the base renderer's own logic is
// exercised.
class CountingVideoRenderer final : public D_CBaseVideoRenderer {
public:
    HRESULT RenderFrame(D_IMediaSample *) override { return S_OK; }
    HRESULT AcceptsMediaType(const MediaTypeRecord *) override { return S_OK; }
    // Opens the statistics to the test.
    using D_CBaseVideoRenderer::RecordFrameTiming;
};

struct Statistics {
    int32_t sync;
    int32_t deviation;
    int32_t jitter;
};

Statistics Read(CountingVideoRenderer &renderer) {
    // Every field starts at -1, so a getter that does not write its output shows up as -1 rather
    // than as a plausible 0.
    Statistics s{-1, -1, -1};
    renderer.get_AvgSyncOffset(&s.sync);
    renderer.get_DevSyncOffset(&s.deviation);
    renderer.get_Jitter(&s.jitter);
    return s;
}

} // namespace

TEST(VideoRenderer, IntSqrtTakesThreeNewtonSteps) {
    struct Case {
        int32_t x;
        int32_t root;
    };
    // Each expected root is the floor of the square root: 800 gives 28 because 28 x 28 = 784 and
    // 29 x 29 = 841, and 2^30 + 1 still gives 32768.
    for (const Case &c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{4, 2}, Case{800, 28}, Case{1000000, 1000},
                          Case{1 << 30, 32768}, Case{(1 << 30) + 1, 32768}}) {
        EXPECT_EQ(IntSqrt(c.x), c.root) << c.x;
    }
}

TEST(VideoRenderer, NotifySetsTheThrottleFromTheProportion) {
    CountingVideoRenderer renderer;
    struct Case {
        int32_t proportion;
        int32_t throttle;
    };
    // One renderer serves every case, so each Notify must overwrite the throttle. 1000 and 1500
    // bring it back to 0 after nonzero values, and it grows as the proportion falls, from 3516 at
    // 999 to 1998622 at 0.
    for (const Case &c :
         {Case{999, 3516}, Case{900, 34461}, Case{500, 253028}, Case{0, 1998622}, Case{1000, 0}, Case{1500, 0}}) {
        EXPECT_EQ(renderer.AsQualityControl()->Notify(nullptr, Quality{0, c.proportion, 0, 0}), S_OK);
        EXPECT_EQ(renderer.Throttle(), c.throttle) << c.proportion;
    }
}

TEST(VideoRenderer, StatisticsWaitForEnoughFramesAndClampOutliers) {
    CountingVideoRenderer renderer;
    SteppedClock clock;
    renderer.SetSyncSource(&clock);
    // Frames 10 ms late, 40 ms apart. The sums leave out the first frames,
    // the divisors do not: the figures settle only over many frames.
    const Statistics expected[] = {{0, 0, 0}, {0, 0, 0}, {5, 7, 0}, {6, 5, 28}, {7, 5, 23}};
    // Sync divides by frames drawn minus one. Deviation is sqrt((sum of squares - sum^2 / n) / (n
    // - 1)) with that same n: at frame 4, (200 - 400 / 3) / 2 = 33 in integers, whose root is 5.
    // Jitter applies the same formula to frame-to-frame times with n two below frames drawn: at
    // frame 4 there is one time of 40, and (1600 - 800) / 1 = 800, whose root is 28.
    for (int frame = 1; frame <= 5; ++frame) {
        renderer.RecordFrameTiming(10 * kMs, 40 * kMs);
        const Statistics s = Read(renderer);
        const Statistics &e = expected[frame - 1];
        EXPECT_EQ(s.sync, e.sync) << frame;
        EXPECT_EQ(s.deviation, e.deviation) << frame;
        EXPECT_EQ(s.jitter, e.jitter) << frame;
    }
    // A frame 5 s late counts as 1000 ms; one 3 s apart as 1000 ms.
    renderer.RecordFrameTiming(5000 * kMs, 3000 * kMs);
    int32_t drawn = 0;
    renderer.get_FramesDrawn(&drawn);
    EXPECT_EQ(drawn, 6);
    const Statistics s = Read(renderer);
    // Sync: 3 x 10 + 1000 over 5; deviation from squares 3 x 100 + 1000^2;
    // jitter from frame times 40, 40, 1000.
    EXPECT_EQ(s.sync, 206);
    // (1000300 - 1030^2 / 5) / 4 = 197030, whose integer root is 443.
    EXPECT_EQ(s.deviation, 443);
    // (1003200 - 1080^2 / 4) / 3 = 237200, whose integer root is 487.
    EXPECT_EQ(s.jitter, 487);

    // Without a clock the figures are 0.
    renderer.SetSyncSource(nullptr);
    const Statistics none = Read(renderer);
    EXPECT_EQ(none.sync, 0);
    EXPECT_EQ(none.deviation, 0);
    EXPECT_EQ(none.jitter, 0);
    int32_t value = 0;
    // A null output pointer is refused with E_POINTER instead of being written through.
    EXPECT_EQ(renderer.get_AvgFrameRate(nullptr), E_POINTER);
    EXPECT_EQ(renderer.get_FramesDroppedInRenderer(&value), S_OK);
    EXPECT_EQ(value, 0);
}

TEST(VideoRenderer, DecidesToDrawLateSamplesAndToWaitForEarlyOnes) {
    CountingVideoRenderer renderer;
    SteppedClock clock;
    renderer.SetSyncSource(&clock);
    D_IMemAllocator *allocator = nullptr;
    ASSERT_EQ(CreateMemAllocator(&allocator), S_OK);
    AllocatorProperties wanted{2, 16, 1, 0}, actual{};
    allocator->SetProperties(&wanted, &actual);
    allocator->Commit();
    D_IMediaSample *sample = nullptr;
    // The allocator is given its properties and committed before GetBuffer, and the resulting
    // sample is what DecideDrawTime receives.
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);

    struct Case {
        ReferenceTime now;
        ReferenceTime start;
        HRESULT result;
        ReferenceTime newStart; // after the 8 ms bias and any earliness
    };
    const Case cases[] = {
        // 9 ms late while drawing is quick: drawn at once.
        {1009 * kMs, 1000 * kMs, S_OK, 992 * kMs},
        // Just in time (after the bias): drawn at once.
        {2000 * kMs, 2008 * kMs, S_OK, 2000 * kMs},
        // Nearly a second early: waits for its time, never drawn ahead.
        {3000 * kMs, 3950 * kMs, S_FALSE, 3942 * kMs},
    };
    for (const Case &c : cases) {
        clock.AdvanceTo(c.now);
        ReferenceTime start = c.start;
        ReferenceTime stop = c.start + 40 * kMs;
        EXPECT_EQ(renderer.DecideDrawTime(sample, &start, &stop), c.result) << c.start;
        EXPECT_EQ(start, c.newStart) << c.start;
        // The stop time always moves back by the same 8 ms bias: 40 - 8 = 32 ms after the original
        // start.
        EXPECT_EQ(stop, c.start + 32 * kMs) << c.start;
    }
    sample->Release();
    allocator->Decommit();
    allocator->Release();
    renderer.SetSyncSource(nullptr);
}

namespace {
class CountingSink final : public D_IQualityControl {
public:
    HRESULT QueryInterface(const GUID &, void **) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    HRESULT Notify(D_IBaseFilter *, Quality) override { return S_OK; }
    HRESULT SetSink(D_IQualityControl *) override { return S_OK; }
    int32_t references = 0;
};
} // namespace

TEST(VideoRenderer, SetSinkHoldsAReferenceThatIsReleasedOnce) {
    CountingSink first, second;
    {
        CountingVideoRenderer renderer;
        // SetSink takes a reference on the sink it is given, and handing it a second sink gives
        // back the reference on the first.
        EXPECT_EQ(renderer.SetSink(&first), S_OK);
        EXPECT_EQ(first.references, 1);
        EXPECT_EQ(renderer.SetSink(&second), S_OK);
        EXPECT_EQ(first.references, 0);
        EXPECT_EQ(second.references, 1);
    }
    // Destroying the renderer at the end of the scope releases the held sink once; a count of 0,
    // not -1, shows there was no second Release.
    EXPECT_EQ(second.references, 0) << "released with the renderer";
}
