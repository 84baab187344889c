#include "support/presented_frames.h"

PresentedFrames::Handle PresentedFrames::Attach(D_CMovieRender *renderer, Identify identify) {
    Handle frames(new PresentedFrames(renderer, std::move(identify)));
    renderer->AsQualityControl()->SetSink(frames.get());
    return frames;
}

std::vector<std::vector<int>> PresentedFrames::Runs() {
    std::lock_guard<std::mutex> lock(mutex);
    return runs;
}

bool PresentedFrames::MissedAFrame() {
    std::lock_guard<std::mutex> lock(mutex);
    return missed;
}

HRESULT PresentedFrames::QueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown || iid == IID_IQualityControl) {
        AddRef();
        *out = static_cast<D_IQualityControl *>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

uint32_t PresentedFrames::Release() {
    const uint32_t left = --references;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT PresentedFrames::Notify(D_IBaseFilter *, Quality quality) {
    Record();
    // On to the sink the renderer finds upstream when it has none set.
    D_IPin *peer = renderer->InputPin()->Peer();
    void *found = nullptr;
    if (peer == nullptr || Failed(peer->QueryInterface(IID_IQualityControl, &found)) || found == nullptr) {
        return S_FALSE;
    }
    auto *upstream = static_cast<D_IQualityControl *>(found);
    const HRESULT result = upstream->Notify(renderer->AsBaseFilter(), quality);
    upstream->Release();
    return result;
}

// Runs on the streaming thread inside the renderer's locks (a message), or on
// the test's thread once the renderer has stopped streaming (TakeLast); the
// count first, the buffer then, in the order the renderer takes its locks.
void PresentedFrames::Record() {
    int32_t drawn = 0;
    renderer->AsQualProp()->get_FramesDrawn(&drawn);
    ScopedCritSecLock guard(renderer->RendererLock());
    if (renderer->FrameBuffer() == nullptr) {
        return;
    }
    BaseImage image{};
    SetColorFormatXRGB8(&image.format);
    image.width = renderer->FrameWidth();
    image.height = renderer->FrameHeight();
    image.pitch = renderer->FramePitch();
    image.pixels = const_cast<uint8_t *>(renderer->FrameBuffer());
    std::lock_guard<std::mutex> lock(mutex);
    if (drawn < lastDrawn) {
        // A new run restarted the count. The last run's final frame, drawn
        // after its last message, is still on show.
        const int shown = identify(image);
        if (!runs.empty() && runs.back().back() != shown) {
            runs.back().push_back(shown);
        }
        lastDrawn = 0;
    }
    if (drawn == lastDrawn) {
        return;
    }
    missed = missed || drawn > lastDrawn + 1;
    if (drawn == 1 || runs.empty()) {
        runs.emplace_back();
    }
    runs.back().push_back(identify(image));
    lastDrawn = drawn;
}
