// What a movie renderer presented, frame by frame, seen from its streaming
// thread rather than by a poll of the player. The renderer sends a quality
// message for every sample before it waits to draw it, by when it has drawn
// the sample before; attached as the renderer's quality sink, the recorder
// reads the renderer's frame buffer at each message that follows a draw. So
// every drawn frame is seen before the next one can replace it, however late
// the test's own thread runs. The messages go on to the renderer's upstream
// peer, as they would without the recorder.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rezov/image/base_image.h"
#include "rezov/movie/movie_render.h"

class PresentedFrames final : public D_IQualityControl {
public:
    // Names a presented picture (say, the index of the movie frame it shows).
    using Identify = std::function<int(const BaseImage &)>;
    struct Releaser {
        void operator()(PresentedFrames *frames) const { frames->Release(); }
    };
    using Handle = std::unique_ptr<PresentedFrames, Releaser>;

    // Attaches a recorder to a connected renderer that is not yet streaming.
    // The renderer holds its own reference until its input is disconnected.
    static Handle Attach(D_CMovieRender *renderer, Identify identify);

    // The pictures presented, one list per run (from a start of streaming,
    // which restarts the renderer's count of drawn frames, to its pause).
    std::vector<std::vector<int>> Runs();
    // Records the last frame of the latest run, which no message follows.
    // Call once the renderer has stopped streaming (the movie paused).
    void TakeLast() { Record(); }
    // Whether two frames were ever drawn between two messages (which would
    // make the record miss one).
    bool MissedAFrame();

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override;
    HRESULT Notify(D_IBaseFilter *sender, Quality quality) override;
    HRESULT SetSink(D_IQualityControl *) override { return E_NOTIMPL; }

private:
    PresentedFrames(D_CMovieRender *renderer, Identify identify) : renderer(renderer), identify(std::move(identify)) {}
    ~PresentedFrames() = default;
    void Record();

    D_CMovieRender *renderer; // no reference: it holds the recorder
    Identify identify;
    std::atomic<uint32_t> references{1};
    std::mutex mutex;
    std::vector<std::vector<int>> runs;
    int32_t lastDrawn = 0; // the renderer's count at the last record
    bool missed = false;
};
