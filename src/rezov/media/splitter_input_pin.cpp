/*
 * Implements a splitter's input pin and the base pulling splitter. The pin accepts only
 * stream-major types (and the given subtype when one is set), hands the connected pin's
 * asynchronous reader to the splitter on connection, and has the splitter drop its source on
 * disconnection. The filter puts that pin at index 0, leaves other indices to OutputPinAt, and
 * starts the stream after a pause out of the stopped state.
 */
#include "rezov/media/splitter_input_pin.h"

#include "rezov/media/mem_reader.h"

HRESULT D_CSplitterInputPin::VerifyMediaType(const MediaTypeRecord *type) {
    if (type->majorType != MEDIATYPE_Stream || (subtype != nullptr && type->subtype != *subtype)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT D_CSplitterInputPin::FinishConnection(D_IPin *connector) {
    void *found = nullptr;
    if (Failed(connector->QueryInterface(IID_IAsyncReader, &found)) || found == nullptr) {
        return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    auto *source = static_cast<D_IAsyncReader *>(found);
    const HRESULT parsed = splitter->ParseSource(source);
    // Releases the reference QueryInterface added; ParseSource's result is returned either way.
    source->Release();
    return parsed;
}

HRESULT D_CSplitterInputPin::ReleasePeer() {
    splitter->ReleaseSource();
    return S_OK;
}

D_CPullSplitter::D_CPullSplitter(const GUID &classId, const GUID *subtype)
    : D_CBaseFilter(nullptr, &filterLock, classId) {
    input = std::make_unique<D_CSplitterInputPin>(this, this, &filterLock, subtype);
}

D_CBasePin *D_CPullSplitter::PinAt(int32_t index) {
    return index == 0 ? input.get() : OutputPinAt(index);
}

HRESULT D_CPullSplitter::Pause() {
    bool wasStopped = false;
    HRESULT result = S_OK;
    {
        ScopedCritSecLock guard(&filterLock);
        wasStopped = state == State_Stopped;
        result = D_CBaseFilter::Pause();
    }
    // The state is read under the lock before the base pause changes it, and StartStream runs only
    // after the lock is released.
    if (Succeeded(result) && wasStopped && reader != nullptr) {
        StartStream();
    }
    return result;
}
