// The input pin of a splitter that pulls its stream through an asynchronous
// reader: it takes byte streams (of one subtype, or of any), hands the
// reader of the pin it connects to to the splitter to parse, and lets the
// splitter drop it when the connection breaks. Samples never arrive on it.
#pragma once

#include "rezov/media/async_reader.h"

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
