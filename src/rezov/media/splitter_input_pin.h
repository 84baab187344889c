// The input pin of a splitter that pulls its stream through an asynchronous
// reader: it takes byte streams (of one subtype, or of any), hands the
// reader of the pin it connects to to the splitter to parse, and lets the
// splitter drop it when the connection breaks. Samples never arrive on it.
#pragma once

#include <memory>

#include "rezov/media/async_reader.h"
#include "rezov/media/base_filter.h"

// What a pulling splitter gives its input pin.
class PullSplitterSource {
public:
    // S_OK when the reader holds a stream the splitter plays (its output
    // pins then exist); the splitter takes its own reference.
    virtual HRESULT ParseSource(D_IAsyncReader *source) = 0;
    virtual void ReleaseSource() = 0;

protected:
    ~PullSplitterSource() = default;
};

class D_CSplitterInputPin final : public D_CBasePin {
public:
    // subtype: the byte-stream subtype the splitter reads, or nullptr for any.
    D_CSplitterInputPin(D_CBaseFilter *filter, PullSplitterSource *splitter, D_CCritSec *lock, const GUID *subtype)
        : D_CBasePin(filter, lock, u"Input", PINDIR_INPUT), splitter(splitter), subtype(subtype) {}

    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT FinishConnection(D_IPin *connector) override;
    HRESULT ReleasePeer() override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

private:
    PullSplitterSource *splitter;
    const GUID *subtype;
};

// A splitter that pulls its stream through its input pin (pin 0, its output
// pins after it): the filter's lock, the input pin and the reader it parses,
// and the pause that starts the stream when the filter leaves the stopped
// state with a reader.
class D_CPullSplitter : public D_CBaseFilter, public PullSplitterSource {
public:
    D_CBasePin *PinAt(int32_t index) override;
    HRESULT Pause() override;

protected:
    // subtype: the byte-stream subtype the input pin takes, or nullptr for any.
    D_CPullSplitter(const GUID &classId, const GUID *subtype);
    // The output pin at a pin index from 1; null where there is none.
    virtual D_CBasePin *OutputPinAt(int32_t index) = 0;
    // Starts delivering the stream after a pause from the stopped state.
    virtual void StartStream() = 0;

    D_CCritSec filterLock;
    std::unique_ptr<D_CSplitterInputPin> input;
    D_IAsyncReader *reader = nullptr; // one reference held
};
