// The video renderer layer over the base renderer: for every sample the
// decision to draw it now, wait for its time or drop it, from moving averages
// of lateness, waits, draw and frame times; quality messages upstream; the
// throttle a graph may ask for; and the playback statistics.
#pragma once

#include "rezov/media/base_renderer.h"

extern const GUID IID_IQualProp;

constexpr int32_t EC_WINDOW_DESTROYED = 0x15;

class D_IQualProp : public D_IUnknown {
public:
    virtual HRESULT get_FramesDroppedInRenderer(int32_t *frames) = 0;
    virtual HRESULT get_FramesDrawn(int32_t *frames) = 0;
    virtual HRESULT get_AvgFrameRate(int32_t *rate) = 0;
    virtual HRESULT get_Jitter(int32_t *jitter) = 0;
    virtual HRESULT get_AvgSyncOffset(int32_t *offset) = 0;
    virtual HRESULT get_DevSyncOffset(int32_t *deviation) = 0;

protected:
    ~D_IQualProp() = default;
};

// Integer square root: three Newton steps from a power of two; 32,768 above 2^30.
int32_t IntSqrt(int32_t x);

class D_CBaseVideoRenderer : public D_CBaseRenderer, public D_IQualProp, public D_IQualityControl {
public:
    D_CBaseVideoRenderer();
    ~D_CBaseVideoRenderer() override;

    D_FORWARD_UNKNOWN_TO_OWNER
    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;
    HRESULT JoinFilterGraph(D_IFilterGraph *graph, const char16_t *name) override;

    void OnDrawStart() override;
    void OnDrawEnd() override;
    HRESULT OnPlaybackStart() override;
    HRESULT OnPlaybackStop() override;
    bool ScheduleDraw(D_IMediaSample *sample) override;
    HRESULT DecideDrawTime(D_IMediaSample *sample, ReferenceTime *start, ReferenceTime *stop) override;

    virtual void RecordFrameTiming(int32_t lateness, int32_t frameTime);
    virtual void OnDirectDraw(D_IMediaSample *sample);
    virtual HRESULT ResetStatistics();
    virtual HRESULT SendQualityMessage(int64_t late, int64_t now);

    // IQualProp
    HRESULT get_FramesDroppedInRenderer(int32_t *frames) override;
    HRESULT get_FramesDrawn(int32_t *frames) override;
    HRESULT get_AvgFrameRate(int32_t *rate) override;
    HRESULT get_Jitter(int32_t *jitter) override;
    HRESULT get_AvgSyncOffset(int32_t *offset) override;
    HRESULT get_DevSyncOffset(int32_t *deviation) override;

    // IQualityControl
    HRESULT Notify(D_IBaseFilter *sender, Quality quality) override;
    // Holds one reference on the sink, released at disconnection.
    HRESULT SetSink(D_IQualityControl *sink) override;

    int32_t Throttle() const { return throttle; }
    D_IQualProp *AsQualProp() { return this; }
    D_IQualityControl *AsQualityControl() { return this; }

protected:
    void StashFrameTiming(int32_t lateness, int32_t frameTime);
    void ThrottleSleep();
    int32_t EstimateStdDev(int32_t n, int64_t sumOfSquares, int64_t sum);

    int32_t normalRun = 0;
    bool supplierHandlesQuality = false;
    std::atomic<int32_t> throttle{0};
    int32_t drawTimeAvg = 0;
    int32_t drawTimeLast = 0;
    uint32_t drawStartMs = 0;
    int32_t earliness = 0;
    int32_t waitAvg = 0;
    int32_t frameAvg = -1;
    int32_t frameDuration = 0;
    int64_t rememberedStart = 0;
    int32_t framesDropped = 0;
    int32_t framesDrawn = 0;
    int64_t syncOffsetSum = 0;
    int64_t syncOffsetSquares = 0;
    int64_t lastDrawTime = -1000;
    int64_t frameTimeSquares = 0;
    int64_t frameTimeSum = 0;
    int32_t pendingLateness = 0;
    int32_t pendingFrameTime = 0;
    uint32_t streamingStartMs = 0;
};
