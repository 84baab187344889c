// A test "decoder" for pull-mode chains: its input pin pulls a WAVE file
// through the reader interface, its output pin delivers the bytes of the
// file's data chunk as PCM audio samples of a chosen size.
#pragma once

#include "rezov/media/async_reader.h"
#include "rezov/media/transform_filter.h"

namespace test_filters {

class WavePassThroughFilter;

class WavePullPin : public D_CBasePin {
public:
    explicit WavePullPin(WavePassThroughFilter *filter);
    ~WavePullPin() override;

    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT VerifyPeer(D_IPin *peer) override;
    HRESULT ReleasePeer() override;
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    D_IAsyncReader *Reader() const { return reader; }
    // Set: the pin never asks its peer for the reader interface.
    bool skipReaderQuery = false;

private:
    D_IAsyncReader *reader = nullptr; // one reference held while connected
};

class WavePcmPin : public D_CBaseOutputPin {
public:
    explicit WavePcmPin(WavePassThroughFilter *filter);

    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT ProposeMediaType(int32_t position, MediaTypeRecord *type) override;
    HRESULT SizeBuffers(D_IMemAllocator *allocator, AllocatorProperties *properties) override;

    int32_t sampleSize = 65536;
};

class WavePassThroughFilter : public D_CBaseFilter {
public:
    WavePassThroughFilter();
    ~WavePassThroughFilter() override;

    int32_t PinCount() override { return 2; }
    D_CBasePin *PinAt(int32_t index) override;

    // Finds the data chunk (synchronous reads), then requests every piece of
    // it into output samples through the queue and delivers them in order,
    // then end of stream. Returns the first failure.
    HRESULT Pump();

    D_CCritSec filterLock;
    WavePullPin input{this};
    WavePcmPin output{this};
    int64_t dataOffset = 0;
    int64_t dataSize = 0;
};

} // namespace test_filters
