/*
 * Decides which types the null renderer accepts and creates it for a requested interface.
 */
#include "rezov/media/null_renderer.h"

#include "rezov/media/media_type.h"
#include "rezov/media/sample_grabber.h"

const GUID CLSID_NullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// The plain renderer accepts anything; the PCM-only variant needs both the audio major type and
// the PCM subtype.
HRESULT D_CNullRenderer::AcceptsMediaType(const MediaTypeRecord *type) {
    if (!pcmAudioOnly) {
        return S_OK;
    }
    return type->majorType == MEDIATYPE_Audio && type->subtype == MEDIASUBTYPE_PCM ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CreateNullRenderer(const GUID &iid, void **out) {
    auto *renderer = new (std::nothrow) D_CNullRenderer();
    if (renderer == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = renderer->QueryInterface(iid, out);
    renderer->Release();
    return result;
}
