// The filters a filter graph uses to decode MPEG audio: the splitter (takes
// an MPEG audio stream from an asynchronous reader, learns its rate and
// channels, and sends the compressed bytes on a streaming thread of its own)
// and the decoder (a transform filter from those bytes to 16-bit PCM over
// libmpg123, at the first frame's rate; later frames at another rate are
// resampled to it).
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "rezov/media/async_reader.h"
#include "rezov/media/filter_graph.h"
#include "rezov/media/splitter_input_pin.h"
#include "rezov/media/transform_filter.h"

struct mpg123_handle_struct;

extern const GUID MEDIASUBTYPE_MpegAudioFrames;
extern const GUID FORMAT_WaveFormatEx;

class MpegSplitterOutputPin;

class D_CMpegAudioSplitter final : public D_CPullSplitter {
public:
    D_CMpegAudioSplitter();
    ~D_CMpegAudioSplitter() override;

    int32_t PinCount() override;
    HRESULT Stop() override;

    // S_OK when the reader holds MPEG audio (the output pin then exists).
    HRESULT ParseSource(D_IAsyncReader *source) override;
    void ReleaseSource() override;

private:
    D_CBasePin *OutputPinAt(int32_t index) override;
    void StartStream() override;
    void StopStreaming();
    void Stream();

    std::unique_ptr<MpegSplitterOutputPin> output;
    int64_t length = 0;
    std::thread worker;
    std::atomic<bool> quit{false};
};

class D_CMpegAudioDecodeFilter final : public D_CDecodeFilter {
public:
    D_CMpegAudioDecodeFilter();
    ~D_CMpegAudioDecodeFilter() override;

    D_CBasePin *PinAt(int32_t index) override;
    HRESULT VerifyInputType(const MediaTypeRecord *type) override;
    HRESULT VerifyTransform(const MediaTypeRecord *input, const MediaTypeRecord *output) override;
    HRESULT SizeOutputBuffers(D_IMemAllocator *allocator, AllocatorProperties *properties) override;
    HRESULT ProposeOutputType(int32_t position, MediaTypeRecord *type) override;
    HRESULT OnStreamingStart() override;
    HRESULT ProcessSample(D_IMediaSample *sample) override;
    HRESULT OnEndOfStream() override;

private:
    bool StartDecoder() override;
    void EndDecoder() override;
    // Sends every PCM byte the decoder has ready downstream.
    HRESULT Drain();

    mpg123_handle_struct *handle = nullptr;
    long rate = 0;
    int channels = 0;
    int64_t samplesOut = 0;
};

// Registers the splitter, the decoder and a renderer that ends PCM audio
// with the graph's makers, so that Render of an MPEG audio reader pin builds
// splitter -> decoder -> (filters in the graph) -> renderer.
void InstallMpegGraphFilters();
