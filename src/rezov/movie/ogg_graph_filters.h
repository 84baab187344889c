// The filters a filter graph uses to play Ogg Theora movies: the Ogg
// splitter (pulls the file through an asynchronous reader, sends Theora and
// Vorbis packets with their times on a streaming thread of its own, and
// answers seeking), the Theora decoder (a transform filter from packets to
// YV12 frames) and the Vorbis audio renderer (decodes packets and plays them
// through a queued audio device, with the graph's volume).
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/codec.h>

#include "rezov/media/async_reader.h"
#include "rezov/media/filter_graph.h"
#include "rezov/media/splitter_input_pin.h"
#include "rezov/media/transform_filter.h"

extern const GUID MEDIASUBTYPE_Theora;
extern const GUID MEDIASUBTYPE_Vorbis;
extern const GUID FORMAT_OggHeaders;

class D_COggSplitter;
class OggSplitterOutputPin;
struct SdlAudioQueue;

// Seeking of the splitter, in media time (100 ns) or frames of the video.
class OggSplitterSeeking final : public D_IMediaSeeking {
public:
    explicit OggSplitterSeeking(D_COggSplitter *splitter) : splitter(splitter) {}
    HRESULT QueryInterface(const GUID &iid, void **out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetCapabilities(uint32_t *capabilities) override;
    HRESULT CheckCapabilities(uint32_t *capabilities) override;
    HRESULT IsFormatSupported(const GUID *format) override;
    HRESULT QueryPreferredFormat(GUID *format) override;
    HRESULT GetTimeFormat(GUID *format) override;
    HRESULT IsUsingTimeFormat(const GUID *format) override;
    HRESULT SetTimeFormat(const GUID *format) override;
    HRESULT GetDuration(int64_t *duration) override;
    HRESULT GetStopPosition(int64_t *stop) override;
    HRESULT GetCurrentPosition(int64_t *current) override;
    HRESULT ConvertTimeFormat(int64_t *target, const GUID *targetFormat, int64_t source,
                              const GUID *sourceFormat) override;
    HRESULT SetPositions(int64_t *current, uint32_t currentFlags, int64_t *stop, uint32_t stopFlags) override;
    HRESULT GetPositions(int64_t *current, int64_t *stop) override;
    HRESULT GetAvailable(int64_t *earliest, int64_t *latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double *rate) override;
    HRESULT GetPreroll(int64_t *preroll) override;

private:
    D_COggSplitter *splitter;
};

class D_COggSplitter final : public D_CPullSplitter {
public:
    D_COggSplitter();
    ~D_COggSplitter() override;

    int32_t PinCount() override;
    HRESULT Stop() override;

    // Reads the stream's headers and length through the reader: S_OK when it
    // holds a playable Theora stream (the output pins then exist).
    HRESULT ParseSource(D_IAsyncReader *source) override;
    void ReleaseSource() override;

    int64_t FrameCount() const { return frameCount; }
    // Start time of a frame in 100 ns units.
    ReferenceTime FrameStart(int64_t frame) const;
    // The frame shown at a media time.
    int64_t FrameAt(ReferenceTime time) const;
    ReferenceTime Duration() const { return FrameStart(frameCount); }
    // Restarts delivery at the media time (flushing what is on its way).
    HRESULT SeekTo(ReferenceTime time);
    ReferenceTime StartTime() const { return startTime; }
    GUID timeFormat;
    OggSplitterSeeking seeking{this};

private:
    friend class OggSplitterOutputPin;
    void StartStreaming();
    void StopStreaming();
    void Stream();
    bool DeliverVideo(const ogg_packet &packet, int64_t frame);
    bool DeliverAudio(const ogg_packet &packet);

    D_CBasePin *OutputPinAt(int32_t index) override;
    void StartStream() override;

    D_CCritSec seekLock;
    std::unique_ptr<OggSplitterOutputPin> video, audio;
    int64_t length = 0;
    int videoSerial = -1, audioSerial = -1;
    std::vector<std::vector<uint8_t>> videoHeaders, audioHeaders;
    theora_info info{};
    theora_comment comment{};
    theora_state granuleState{};
    bool infoReady = false;
    uint32_t fpsNumerator = 0, fpsDenominator = 0;
    int64_t frameCount = 0;
    int audioRate = 0;
    size_t largestVideoPacket = 1, largestAudioPacket = 1;
    std::thread worker;
    std::atomic<bool> quit{false};
    ReferenceTime startTime = 0;
    int64_t startFrame = 0;
    ReferenceTime audioPageTime = 0;
    bool discontinuity = true;
};

class D_CTheoraDecodeFilter final : public D_CDecodeFilter {
public:
    D_CTheoraDecodeFilter();
    ~D_CTheoraDecodeFilter() override;

    D_CBasePin *PinAt(int32_t index) override;
    HRESULT VerifyInputType(const MediaTypeRecord *type) override;
    HRESULT VerifyTransform(const MediaTypeRecord *input, const MediaTypeRecord *output) override;
    HRESULT SizeOutputBuffers(D_IMemAllocator *allocator, AllocatorProperties *properties) override;
    HRESULT ProposeOutputType(int32_t position, MediaTypeRecord *type) override;
    HRESULT ProcessSample(D_IMediaSample *sample) override;
    HRESULT OnStreamingStart() override;
    HRESULT OnBeginFlush() override;

    int32_t FramesDelivered() const { return framesDelivered.load(); }

private:
    bool StartDecoder() override;
    void EndDecoder() override;
    size_t FrameBytes() const;

    theora_info info{};
    theora_comment comment{};
    theora_state state{};
    bool ready = false;
    std::atomic<bool> restart{false};
    int64_t packetNumber = 0;
    int32_t width = 0, height = 0;
    ReferenceTime frameTime = 0;
    std::atomic<int32_t> framesDelivered{0};
};

class VorbisRendererInputPin;

class D_CVorbisAudioRenderer final : public D_CBaseFilter, public D_IBasicAudio {
public:
    D_CVorbisAudioRenderer();
    ~D_CVorbisAudioRenderer() override;

    D_FORWARD_UNKNOWN_TO_OWNER
    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;
    int32_t PinCount() override { return 1; }
    D_CBasePin *PinAt(int32_t index) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(ReferenceTime start) override;

    // IBasicAudio (the dispatch part is not used)
    HRESULT GetTypeInfoCount(uint32_t *) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, uint32_t, void **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const GUID &, char16_t **, uint32_t, uint32_t, int32_t *) override { return E_NOTIMPL; }
    HRESULT Invoke(int32_t, const GUID &, uint32_t, uint16_t, void *, void *, void *, uint32_t *) override {
        return E_NOTIMPL;
    }
    HRESULT put_Volume(int32_t volume) override;
    HRESULT get_Volume(int32_t *volume) override;
    HRESULT put_Balance(int32_t balance) override;
    HRESULT get_Balance(int32_t *balance) override;

    // Frames decoded and handed to the device since the last flush or stop.
    int64_t FramesPlayed() const { return framesPlayed.load(); }
    // Whether a device took the sound (false: audio is not available here).
    bool DeviceOpen() const { return device != nullptr; }
    int32_t Channels() const { return channels; }
    int32_t Rate() const { return rate; }
    // The gain the volume gives, 1.0 at full volume.
    double Gain() const { return gain.load(); }

private:
    friend class VorbisRendererInputPin;
    bool StartDecoder(const MediaTypeRecord *type);
    void EndDecoder();
    HRESULT Decode(D_IMediaSample *sample);
    void Flush();

    D_CCritSec filterLock;
    D_CCritSec decodeLock;
    std::unique_ptr<VorbisRendererInputPin> input;
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool ready = false;
    int32_t channels = 0, rate = 0;
    SdlAudioQueue *device = nullptr;
    std::vector<int16_t> pcm;
    std::atomic<int64_t> framesPlayed{0};
    std::atomic<double> gain{1.0};
    int32_t volume = 0, balance = 0;
};

// Registers the three filters with the graph's makers, so that RenderFile
// builds file source -> splitter -> Theora decoder -> the video renderer in
// the graph, and Vorbis audio -> the audio renderer.
void InstallOggGraphFilters();
