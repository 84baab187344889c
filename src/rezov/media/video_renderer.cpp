/*
 * Decides for each sample whether the renderer draws it now, draws it at its time or drops it, and
 * keeps the statistics reported through D_IQualProp. Times are kept at 10,000 units per
 * millisecond, so wall-clock milliseconds from NowMs are multiplied by 10,000 before they are
 * mixed with stream times. DecideDrawTime runs first and stashes the sample's lateness and frame
 * time; OnDrawStart or OnDirectDraw later passes them to RecordFrameTiming, and OnDrawEnd measures
 * the draw and applies the throttle that Notify set. SendQualityMessage reports upstream to a sink
 * that it finds through the input pin's peer or that SetSink gave.
 */
#include "rezov/media/video_renderer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "rezov/base/clock.h"

// Interface id that InnerQueryInterface answers with the D_IQualProp view of this object.
const GUID IID_IQualProp = {0x1BD0ECB0, 0xF8E2, 0x11CE, {0xAA, 0xC6, 0x00, 0x20, 0xAF, 0x0B, 0x99, 0xA3}};

namespace {
constexpr int64_t kLatenessLimit = 500000000; // 50 s

uint32_t NowMs() {
    return static_cast<uint32_t>(GetMillisecondCount());
}

// Keeps a 64-bit difference within int32 range, for example 7,000,000,000 becomes 500,000,000.
int32_t ClampLateness(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, -kLatenessLimit, kLatenessLimit));
}
} // namespace

int32_t IntSqrt(int32_t x) {
    if (x > (1 << 30)) {
        return 32768;
    }
    if (x <= 0) {
        return 0;
    }
    // Starts from the smallest power of two whose square reaches x, then takes three Newton steps.
    // For x = 100 the start is 16, then (256+100)/32 = 11, (121+100)/22 = 10 and (100+100)/20 =
    // 10.
    int64_t s = 1;
    if (x > 1) {
        s = 2;
        while (s * s < x) {
            s *= 2;
        }
    }
    for (int step = 0; step < 3; ++step) {
        s = (s * s + x) / (2 * s);
    }
    return static_cast<int32_t>(s);
}

D_CBaseVideoRenderer::D_CBaseVideoRenderer() {
    ResetStatistics();
}

D_CBaseVideoRenderer::~D_CBaseVideoRenderer() {
    if (qualitySink != nullptr) {
        qualitySink->Release();
        qualitySink = nullptr;
    }
}

HRESULT D_CBaseVideoRenderer::InnerQueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IQualProp) {
        return HandOutInterface(static_cast<D_IQualProp *>(this), out);
    }
    if (iid == IID_IQualityControl) {
        return HandOutInterface(static_cast<D_IQualityControl *>(this), out);
    }
    return D_CBaseRenderer::InnerQueryInterface(iid, out);
}

HRESULT D_CBaseVideoRenderer::JoinFilterGraph(D_IFilterGraph *newGraph, const char16_t *newName) {
    // Checked and posted before the base call, while graph still names the graph being left.
    if (newGraph == nullptr && graph != nullptr) {
        PostGraphEvent(EC_WINDOW_DESTROYED, reinterpret_cast<intptr_t>(AsBaseFilter()), 0);
    }
    return D_CBaseFilter::JoinFilterGraph(newGraph, newName);
}

HRESULT D_CBaseVideoRenderer::ResetStatistics() {
    normalRun = 0;
    throttle = 0;
    drawTimeAvg = 0;
    drawTimeLast = 0;
    drawStartMs = 0;
    earliness = 0;
    waitAvg = 0;
    // -1 means no frame average yet; SendQualityMessage leaves the proportion at 1000 until it is
    // set.
    frameAvg = -1;
    frameDuration = 0;
    rememberedStart = 0;
    framesDropped = 0;
    framesDrawn = 0;
    syncOffsetSum = 0;
    syncOffsetSquares = 0;
    lastDrawTime = -1000;
    frameTimeSquares = 0;
    frameTimeSum = 0;
    pendingLateness = 0;
    pendingFrameTime = 0;
    // OnPlaybackStop turns this start stamp into the length of the run.
    streamingStartMs = NowMs();
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::OnPlaybackStart() {
    return ResetStatistics();
}

HRESULT D_CBaseVideoRenderer::OnPlaybackStop() {
    // From now on the length of the run just ended.
    streamingStartMs = NowMs() - streamingStartMs;
    return S_OK;
}

bool D_CBaseVideoRenderer::ScheduleDraw(D_IMediaSample *sample) {
    // A sample that the base renderer refuses to schedule counts as dropped.
    const bool scheduled = D_CBaseRenderer::ScheduleDraw(sample);
    if (!scheduled) {
        ++framesDropped;
    }
    return scheduled;
}

void D_CBaseVideoRenderer::StashFrameTiming(int32_t lateness, int32_t frameTime) {
    pendingLateness = lateness;
    pendingFrameTime = frameTime;
}

void D_CBaseVideoRenderer::OnDrawStart() {
    RecordFrameTiming(pendingLateness, pendingFrameTime);
    drawStartMs = NowMs();
}

void D_CBaseVideoRenderer::OnDrawEnd() {
    // Elapsed milliseconds in the same units as drawTimeAvg.
    const int32_t t = static_cast<int32_t>((NowMs() - drawStartMs) * 10000u);
    // A draw longer than twice both the average and the last one is left out of the average, but
    // it still becomes drawTimeLast. With an average and last of 100,000 and t = 300,000 it is
    // skipped, and a second 300,000 then averages to (300,000 + 300,000)/4 = 150,000.
    if (t < 2 * drawTimeAvg || t < 2 * drawTimeLast) {
        drawTimeAvg = (t + 3 * drawTimeAvg) / 4;
    }
    drawTimeLast = t;
    ThrottleSleep();
}

void D_CBaseVideoRenderer::OnDirectDraw(D_IMediaSample *) {
    // No draw time is measured on this path; with a zero average, the first draw test in
    // DecideDrawTime passes whenever frameAvg is not negative.
    drawTimeAvg = 0;
    drawTimeLast = 5000000;
    RecordFrameTiming(pendingLateness, pendingFrameTime);
    ThrottleSleep();
}

void D_CBaseVideoRenderer::ThrottleSleep() {
    const int32_t value = throttle;
    if (value > 0) {
        // The throttle is in 10,000-per-millisecond units, so values under 10,000 sleep 0 ms; zero
        // or less only yields.
        std::this_thread::sleep_for(std::chrono::milliseconds(value / 10000));
    } else {
        std::this_thread::yield();
    }
}

void D_CBaseVideoRenderer::RecordFrameTiming(int32_t lateness, int32_t frameTime) {
    int32_t late = lateness / 10000;
    if (late > 1000 || late < -1000) {
        // A lateness beyond one second is left out for the first two frames, though they are still
        // counted; after that it is clamped to plus or minus 1,000 ms.
        if (framesDrawn <= 1) {
            ++framesDrawn;
            return;
        }
        late = late > 0 ? 1000 : -1000;
    }
    // Sync offsets start with the third frame and frame times with the fourth; a negative frame
    // time or one above 1,000 ms counts as 1,000.
    if (framesDrawn > 1) {
        syncOffsetSum += late;
        syncOffsetSquares += static_cast<int64_t>(late * late);
    }
    if (framesDrawn > 2) {
        int32_t frame = frameTime / 10000;
        if (frame > 1000 || frame < 0) {
            frame = 1000;
        }
        frameTimeSquares += static_cast<int64_t>(frame * frame);
        frameTimeSum += frame;
    }
    ++framesDrawn;
}

int32_t D_CBaseVideoRenderer::EstimateStdDev(int32_t n, int64_t sumOfSquares, int64_t sum) {
    ScopedCritSecLock guard(&interfaceLock);
    if (clock == nullptr || n <= 1) {
        return 0;
    }
    // Sample variance (sum of squares minus sum squared over n) over n-1. Values 10 and 14 give
    // (296 - 288)/1 = 8, and IntSqrt(8) = 3.
    const int64_t x = (sumOfSquares - MulDiv64(sum, sum, n)) / (n - 1);
    return IntSqrt(static_cast<int32_t>(x));
}

HRESULT D_CBaseVideoRenderer::DecideDrawTime(D_IMediaSample *sample, ReferenceTime *start, ReferenceTime *stop) {
    // Drawn a refresh early, so it shows on time.
    if (*start >= 80000) {
        *start -= 80000;
        *stop -= 80000;
    }
    // Kept so that an early draw can report its lateness against this start rather than the moved
    // one.
    rememberedStart = *start;
    ReferenceTime clockNow = 0;
    clock->GetTime(&clockNow);
    // Stream time: late is positive when the sample is behind its start.
    const int64_t now = clockNow - startTime;
    const int32_t late = ClampLateness(now - *start);

    // True only when a sink exists and its Notify returns S_OK.
    supplierHandlesQuality = SendQualityMessage(late, now) == S_OK;

    const int32_t duration = static_cast<int32_t>(*stop - *start);
    // With frameDuration 400,000 the tolerance is 12,500, so 410,000 keeps it and 420,000 replaces
    // it and the frame average.
    const int32_t tolerance = frameDuration / 32;
    if (duration > frameDuration + tolerance || duration < frameDuration - tolerance) {
        frameAvg = duration;
        frameDuration = duration;
    }
    // A discontinuity counts only when upstream handles quality; normalRun is -1 right after this
    // renderer dropped a sample.
    const bool justDropped = (supplierHandlesQuality && sample->IsDiscontinuity() == S_OK) || normalRun == -1;

    // Earliness follows a less early sample at once and drifts toward a more early one by an
    // eighth. For example -80,000 with late -200,000 becomes -70,000.
    if (late > 0) {
        earliness = 0;
    } else if (late >= earliness || justDropped) {
        earliness = late;
    } else {
        earliness -= earliness / 8;
    }
    const int32_t newWaitAvg = (std::max(-late, 0) + 3 * waitAvg) / 4;
    // Capped at 10,000,000 so that a long pause does not swamp the frame average.
    const int32_t frameTime = static_cast<int32_t>(std::min<int64_t>(now - lastDrawTime, 10000000));

    // Draws when drawing is cheap next to the frame average, when lateness is within the limit for
    // the current quality mode, after long waits, or when no draw happened for 10,000,000 units.
    const bool draw = 3 * static_cast<int64_t>(drawTimeAvg) <= frameAvg ||
                      (supplierHandlesQuality && late <= 4 * static_cast<int64_t>(duration)) ||
                      (!supplierHandlesQuality && 2 * static_cast<int64_t>(late) < duration) || waitAvg > 80000 ||
                      now - lastDrawTime > 10000000;
    if (!draw) {
        waitAvg = newWaitAvg;
        // Marks the next sample as following a drop, so it goes through the catch-up path.
        normalRun = -1;
        return E_FAIL;
    }
    // Catch-up draws go out at once: after a drop, or when frames arrive slower than their
    // duration plus a sixteenth and not more than ten durations early.
    bool asap = justDropped || (frameAvg > duration + duration / 16 && late > -10 * static_cast<int64_t>(duration));
    if (late < -9000000) {
        asap = false; // never drawn a whole frame ahead by catching up
    }
    if (asap) {
        normalRun = 0;
        waitAvg = 3 * waitAvg / 4;
        frameAvg = (frameTime + 3 * frameAvg) / 4;
        StashFrameTiming(late, frameTime);
        lastDrawTime = now;
        if (earliness > late) {
            earliness = late;
        }
        return S_OK;
    }
    // Moves the start earlier by the earliness, but by no more than one frame duration; earliness
    // -30,000 with duration 400,000 moves it 30,000 earlier.
    ++normalRun;
    frameAvg = duration;
    *start += std::max(earliness, -duration);
    waitAvg = newWaitAvg;
    // Early samples return S_FALSE with the moved start and record the scheduled start as the last
    // draw time.
    if (late < 0) {
        const int32_t earlyFrameTime = ClampLateness(*start - lastDrawTime);
        lastDrawTime = *start;
        StashFrameTiming(ClampLateness(*start - rememberedStart), earlyFrameTime);
        return S_FALSE;
    }
    lastDrawTime = now;
    StashFrameTiming(late, frameTime);
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::SendQualityMessage(int64_t late, int64_t now) {
    Quality message{0, 1000, 0, 0};
    if (frameAvg >= 0) {
        if (frameAvg <= 2 * static_cast<int64_t>(drawTimeAvg)) {
            message.type = 1;
        }
        if (late > 0) {
            // A late frame lowers the proportion by its lateness in milliseconds, down to 500;
            // 2,000,000 late gives 800.
            message.proportion = static_cast<int32_t>(std::max<int64_t>(1000 - late / 10000, 500));
        } else if (waitAvg > 20000 && late < -20000) {
            if (waitAvg >= frameAvg) {
                message.proportion = 2000;
            } else if (static_cast<int64_t>(frameAvg) + 20000 > waitAvg) {
                const int64_t ratio = frameAvg / (static_cast<int64_t>(frameAvg) + 20000 - waitAvg);
                message.proportion = static_cast<int32_t>(std::min<int64_t>(1000 * ratio, 2000));
            } else {
                message.proportion = 2000;
            }
        }
    }
    message.lateness = late + drawTimeAvg / 2;
    message.timeStamp = now;
    // The sink is looked up once from the input pin's peer, and the reference that QueryInterface
    // returns is kept.
    if (qualitySink == nullptr && inputPin != nullptr && inputPin->Peer() != nullptr) {
        void *found = nullptr;
        if (Succeeded(inputPin->Peer()->QueryInterface(IID_IQualityControl, &found)) && found != nullptr) {
            qualitySink = static_cast<D_IQualityControl *>(found);
        }
    }
    return qualitySink != nullptr ? qualitySink->Notify(AsBaseFilter(), message) : S_FALSE;
}

HRESULT D_CBaseVideoRenderer::Notify(D_IBaseFilter *, Quality quality) {
    if (quality.proportion >= 1000) {
        throttle = 0;
    } else {
        // Proportion 500 gives 388,880,000/667 - 330,000 = 253,028, so each draw then sleeps 25
        // ms.
        throttle = 388880000 / (quality.proportion + 167) - 330000;
    }
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::SetSink(D_IQualityControl *sink) {
    // The reference is released with the connection, like a sink found upstream.
    if (sink != nullptr) {
        // AddRef before releasing the old sink, so that setting the same sink again does not drop
        // its last reference.
        sink->AddRef();
    }
    D_IQualityControl *old = qualitySink;
    qualitySink = sink;
    if (old != nullptr) {
        old->Release();
    }
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_FramesDroppedInRenderer(int32_t *frames) {
    if (frames == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(&interfaceLock);
    *frames = framesDropped;
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_FramesDrawn(int32_t *frames) {
    if (frames == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(&interfaceLock);
    *frames = framesDrawn;
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_AvgFrameRate(int32_t *rate) {
    if (rate == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(&interfaceLock);
    // While streaming this is the time since the start; after a stop it is the stored length of
    // the run.
    const int64_t elapsed = streaming ? static_cast<int64_t>(NowMs() - streamingStartMs) : streamingStartMs;
    *rate = elapsed > 0 ? static_cast<int32_t>(MulDiv64(100000, framesDrawn, elapsed)) : 0;
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_AvgSyncOffset(int32_t *offset) {
    if (offset == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(&interfaceLock);
    *offset = clock == nullptr || framesDrawn <= 1 ? 0 : static_cast<int32_t>(syncOffsetSum / (framesDrawn - 1));
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_DevSyncOffset(int32_t *deviation) {
    if (deviation == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(&interfaceLock);
    *deviation = EstimateStdDev(framesDrawn - 1, syncOffsetSquares, syncOffsetSum);
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_Jitter(int32_t *jitter) {
    if (jitter == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(&interfaceLock);
    *jitter = EstimateStdDev(framesDrawn - 2, frameTimeSquares, frameTimeSum);
    return S_OK;
}
