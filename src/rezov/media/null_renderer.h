// The null renderer: takes every sample of the stream connected to it and
// drops it, then reports the end of the stream to the graph. Made for the
// null-renderer class; a variant that takes PCM audio only ends audio chains
// that the graph renders by itself.
#pragma once

#include "rezov/media/base_renderer.h"

extern const GUID CLSID_NullRenderer;

class D_CNullRenderer final : public D_CBaseRenderer {
public:
    // pcmAudioOnly: the input refuses every type but PCM audio.
    explicit D_CNullRenderer(bool pcmAudioOnly = false) : pcmAudioOnly(pcmAudioOnly) {
        if (!pcmAudioOnly) {
            classId = CLSID_NullRenderer;
        }
    }
    HRESULT RenderFrame(D_IMediaSample *) override { return S_OK; }
    HRESULT AcceptsMediaType(const MediaTypeRecord *type) override;
    // Every sample is dropped at once, whatever its time.
    HRESULT DecideDrawTime(D_IMediaSample *, ReferenceTime *, ReferenceTime *) override { return S_OK; }

private:
    bool pcmAudioOnly;
};

HRESULT CreateNullRenderer(const GUID &iid, void **out);
