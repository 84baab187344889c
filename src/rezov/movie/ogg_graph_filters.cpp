/*
 * Provides three filters for Ogg movie playback: a splitter that finds the first Theora and Vorbis
 * streams in an Ogg file and pushes their packets, a Theora decoder that turns video packets into
 * YV12 frames, and a Vorbis renderer that decodes audio into 16-bit PCM for an SDL audio queue.
 * Each stream's three header packets travel to the next filter inside the media type's format
 * block (PackHeaders, UnpackHeaders), so downstream filters start their own decoders when they
 * connect. The splitter scans the whole file once in ParseSource, then a worker thread (Stream)
 * rereads it from the start on every start or seek. Frames before the seek target go out as
 * preroll, and audio before it is dropped. Seeks arrive through OggSplitterSeeking, which the
 * video pin hands out; it stops the thread, sets the new start and restarts the thread.
 */
#include "rezov/movie/ogg_graph_filters.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/sdl_audio_queue.h"
#include "rezov/media/media_type.h"
#include "rezov/media/mem_reader.h"
#include "rezov/media/sample_grabber.h"
#include "rezov/movie/movie_render.h"
#include "rezov/movie/theora_library.h"

namespace {

// Builds a GUID whose first field is the given four-character code; the other fields are fixed.
constexpr GUID FourCcGuid(uint32_t fourCc) {
    return GUID{fourCc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

const GUID CLSID_OggSplitter = {0x6F676753, 0x0001, 0x4E4F, {0x9A, 0x11, 0x6D, 0x6F, 0x76, 0x69, 0x65, 0x01}};
const GUID CLSID_TheoraDecoder = {0x6F676753, 0x0002, 0x4E4F, {0x9A, 0x11, 0x6D, 0x6F, 0x76, 0x69, 0x65, 0x02}};
const GUID CLSID_VorbisRenderer = {0x6F676753, 0x0003, 0x4E4F, {0x9A, 0x11, 0x6D, 0x6F, 0x76, 0x69, 0x65, 0x03}};

constexpr uint32_t kSeekingCapabilities = 0x3F; // absolute, both ways, current, stop, duration
// Bytes read from the source per refill of the Ogg sync buffer, both in the parse scan and in the
// streaming thread; the last read of a file is shorter.
constexpr int32_t kReadBlock = 65536;
// Audio queued ahead of the device before a running renderer waits.
constexpr int32_t kAudioLeadMs = 400;

// Header packets travel in the format block: count, then length and bytes of each.
std::vector<uint8_t> PackHeaders(const std::vector<std::vector<uint8_t>> &headers) {
    // The layout is in native byte order: a 4-byte count, then a 4-byte length and the bytes of
    // each header. Example: headers of 5 and 2 bytes give 4 + (4 + 5) + (4 + 2) = 19 bytes.
    std::vector<uint8_t> block(4);
    const uint32_t count = static_cast<uint32_t>(headers.size());
    std::memcpy(block.data(), &count, 4);
    for (const std::vector<uint8_t> &header : headers) {
        const uint32_t size = static_cast<uint32_t>(header.size());
        const size_t at = block.size();
        block.resize(at + 4 + size);
        std::memcpy(block.data() + at, &size, 4);
        std::memcpy(block.data() + at + 4, header.data(), size);
    }
    return block;
}

// Reverses PackHeaders. Each length is checked against the bytes left, so a short block returns
// false instead of reading past its end, and bytes after the last header are ignored. headers is
// cleared first, so after a failure it may still hold the headers read before the fault.
bool UnpackHeaders(const MediaTypeRecord *type, std::vector<std::vector<uint8_t>> *headers) {
    headers->clear();
    if (!(type->formatType == FORMAT_OggHeaders) || type->formatBlock == nullptr || type->formatSize < 4) {
        return false;
    }
    const uint8_t *p = type->formatBlock;
    const uint8_t *end = p + type->formatSize;
    uint32_t count = 0;
    std::memcpy(&count, p, 4);
    p += 4;
    // Theora and Vorbis each have three header packets, so any other count is refused.
    if (count != 3) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        if (end - p < 4) {
            return false;
        }
        std::memcpy(&size, p, 4);
        p += 4;
        if (static_cast<size_t>(end - p) < size) {
            return false;
        }
        headers->emplace_back(p, p + size);
        p += size;
    }
    return true;
}

// The packet points into bytes without copying, so bytes must outlive every use of the packet. The
// first header is flagged as the beginning of the stream, and the packet number is the header's
// index.
ogg_packet HeaderPacket(std::vector<uint8_t> &bytes, int number) {
    ogg_packet packet{};
    packet.packet = bytes.data();
    packet.bytes = static_cast<long>(bytes.size());
    packet.b_o_s = number == 0 ? 1 : 0;
    packet.granulepos = -1;
    packet.packetno = number;
    return packet;
}

// Decodes the three Theora headers into info and starts a decoder state.
bool StartTheora(std::vector<std::vector<uint8_t>> &headers, theora_info *info, theora_comment *comment,
                 theora_state *state) {
    // Theora functions come from a library table that may not have loaded; without it no Theora
    // stream starts.
    if (!Theora().loaded) {
        return false;
    }
    Theora().theora_info_init(info);
    Theora().theora_comment_init(comment);
    for (int i = 0; i < 3; ++i) {
        ogg_packet packet = HeaderPacket(headers[i], i);
        if (Theora().theora_decode_header(info, comment, &packet) != 0) {
            Theora().theora_comment_clear(comment);
            Theora().theora_info_clear(info);
            return false;
        }
    }
    // Zero frame rates or sizes, and sides above kMaxMovieFrameSide, are refused before the
    // decoder state is made. Every failure clears info and comment, so the caller owns all three
    // only when this returns true, and must then release them with EndTheora.
    if (info->fps_numerator == 0 || info->fps_denominator == 0 || info->frame_width == 0 || info->frame_height == 0 ||
        info->frame_width > static_cast<uint32_t>(kMaxMovieFrameSide) ||
        info->frame_height > static_cast<uint32_t>(kMaxMovieFrameSide) ||
        Theora().theora_decode_init(state, info) != 0) {
        Theora().theora_comment_clear(comment);
        Theora().theora_info_clear(info);
        return false;
    }
    return true;
}

// Releases in reverse order of StartTheora; call only after StartTheora returned true.
void EndTheora(theora_info *info, theora_comment *comment, theora_state *state) {
    Theora().theora_clear(state);
    Theora().theora_comment_clear(comment);
    Theora().theora_info_clear(info);
}

// A Theora identification header is byte 0x80 followed by the codec name; the length check keeps
// the compare inside the packet.
bool IsTheoraHeader(const ogg_packet &packet) {
    return packet.bytes >= 7 && packet.packet[0] == 0x80 && std::memcmp(packet.packet + 1, "theora", 6) == 0;
}

// A Vorbis identification header is packet type 0x01 followed by the codec name.
bool IsVorbisHeader(const ogg_packet &packet) {
    return packet.bytes >= 7 && packet.packet[0] == 0x01 && std::memcmp(packet.packet + 1, "vorbis", 6) == 0;
}

void WriteInt32(uint8_t *at, int32_t value) {
    std::memcpy(at, &value, 4);
}

// Takes the packet bytes of a sample as an Ogg packet.
ogg_packet SamplePacket(D_IMediaSample *sample, int64_t number) {
    ogg_packet packet{};
    uint8_t *data = nullptr;
    sample->GetPointer(&data);
    packet.packet = data;
    // A negative actual length becomes an empty packet.
    packet.bytes = std::max(0, sample->GetActualDataLength());
    packet.granulepos = -1;
    packet.packetno = number;
    return packet;
}

} // namespace

const GUID MEDIASUBTYPE_Theora = FourCcGuid(0x6F656874); // "theo"
const GUID MEDIASUBTYPE_Vorbis = FourCcGuid(0x62726F76); // "vorb"
const GUID FORMAT_OggHeaders = {0x6F676753, 0x0010, 0x4E4F, {0x9A, 0x11, 0x6D, 0x6F, 0x76, 0x69, 0x65, 0x10}};

// ---- Pins of the splitter ----

class OggSplitterOutputPin final : public D_COneTypeOutputPin {
public:
    // The offered type carries the stream's packed headers, copied into task memory. When that
    // allocation fails, the format block stays null and formatSize is not set here.
    OggSplitterOutputPin(D_COggSplitter *splitter, D_CCritSec *lock, const char16_t *name, const GUID &major,
                         const GUID &subtype, const std::vector<uint8_t> &format, size_t largestPacket, bool seeks)
        : D_COneTypeOutputPin(splitter, lock, name), splitter(splitter), largestPacket(largestPacket), seeks(seeks) {
        offered.majorType = major;
        offered.subtype = subtype;
        offered.formatType = FORMAT_OggHeaders;
        offered.formatBlock = static_cast<uint8_t *>(TaskMemAlloc(format.size()));
        if (offered.formatBlock != nullptr) {
            offered.formatSize = static_cast<uint32_t>(format.size());
            std::memcpy(offered.formatBlock, format.data(), format.size());
        }
    }

    HRESULT InnerQueryInterface(const GUID &iid, void **out) override {
        // Only a pin made with seeks set hands out the splitter's seeking object; ParseSource sets
        // it for the video pin.
        if (seeks && iid == IID_IMediaSeeking) {
            return HandOutInterface(&splitter->seeking, out);
        }
        return D_CBaseOutputPin::InnerQueryInterface(iid, out);
    }
    HRESULT SizeBuffers(D_IMemAllocator *allocatorToSize, AllocatorProperties *properties) override {
        // Eight buffers, each sized to the largest data packet seen while parsing and at least one
        // byte, so packets normally fit whole; a larger packet is cut to the buffer size when
        // delivered.
        const int32_t size = static_cast<int32_t>(std::min<size_t>(largestPacket, 0x7FFFFFF));
        return SizeBuffersTo(allocatorToSize, properties, 8, std::max(size, 1));
    }

private:
    D_COggSplitter *splitter;
    // Largest non-header packet of this stream that ParseSource found.
    size_t largestPacket;
    bool seeks;
};

// ---- Splitter ----

D_COggSplitter::D_COggSplitter() : D_CPullSplitter(CLSID_OggSplitter, nullptr) {
    // Positions are in 100-nanosecond media time until SetTimeFormat changes the format.
    timeFormat = TIME_FORMAT_MEDIA_TIME;
}

// The streaming thread is stopped before the pins it pushes through are destroyed, and the reader
// is released last.
D_COggSplitter::~D_COggSplitter() {
    StopStreaming();
    video.reset();
    audio.reset();
    input.reset();
    ReleaseSource();
}

// Counts one pin ahead of the output pins, which OutputPinAt numbers from 1: index 1 is video and
// index 2 is audio.
int32_t D_COggSplitter::PinCount() {
    return 1 + (video != nullptr ? 1 : 0) + (audio != nullptr ? 1 : 0);
}

D_CBasePin *D_COggSplitter::OutputPinAt(int32_t index) {
    if (index == 1 && video != nullptr) {
        return video.get();
    }
    if (index == 2 && audio != nullptr) {
        return audio.get();
    }
    return nullptr;
}

// Gives frame * denominator * 10^7 / numerator in 128 bits, so large frame numbers cannot
// overflow. Example: at 30000/1001 frames per second, frame 3 starts at 3 * 1001 * 10^7 / 30000 =
// 1001000.
ReferenceTime D_COggSplitter::FrameStart(int64_t frame) const {
    if (fpsNumerator == 0) {
        return 0;
    }
    const __int128 product = static_cast<__int128>(frame) * fpsDenominator * 10000000;
    return static_cast<ReferenceTime>(product / fpsNumerator);
}

int64_t D_COggSplitter::FrameAt(ReferenceTime time) const {
    if (fpsDenominator == 0) {
        return 0;
    }
    // Half a millisecond of slack: callers compute frame times with truncation.
    const __int128 product = static_cast<__int128>(std::max<ReferenceTime>(time, 0) + 5000) * fpsNumerator;
    // Example of the slack at 30 fps: FrameStart(1) is 333333, and (333333 + 5000) * 30 / 10^7
    // gives frame 1, where 333333 * 30 = 9999990 alone would give frame 0. Negative times count as
    // zero.
    return static_cast<int64_t>(product / (static_cast<__int128>(fpsDenominator) * 10000000));
}

// Each part is released only while held, so further calls do nothing.
void D_COggSplitter::ReleaseSource() {
    if (reader != nullptr) {
        reader->Release();
        reader = nullptr;
    }
    if (infoReady) {
        EndTheora(&info, &comment, &granuleState);
        infoReady = false;
    }
}

// Scans the whole file before making any pin. It picks the first stream whose first packet is a
// Theora identification header and the first Vorbis one, and keeps each stream's first three
// packets as headers. It records each stream's largest later packet for buffer sizing and the
// highest video granule position to count frames.
HRESULT D_COggSplitter::ParseSource(D_IAsyncReader *source) {
    // A second parse is refused while a decoder state or video pin from an earlier one exists.
    if (infoReady || video != nullptr) {
        return VFW_E_ALREADY_CONNECTED;
    }
    int64_t available = 0;
    if (Failed(source->Length(&length, &available)) || length <= 0) {
        return VFW_E_INVALID_MEDIA_TYPE;
    }
    // An Ogg file starts with a page.
    uint8_t signature[4] = {};
    if (length < 4 || source->SyncRead(0, 4, signature) != S_OK || std::memcmp(signature, "OggS", 4) != 0) {
        return VFW_E_INVALID_MEDIA_TYPE;
    }
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state videoStream{}, audioStream{};
    bool videoStreamOpen = false, audioStreamOpen = false;
    int64_t position = 0;
    int64_t lastGranule = -1;
    bool damaged = false;
    videoHeaders.clear();
    audioHeaders.clear();
    videoSerial = audioSerial = -1;
    for (;;) {
        ogg_page page;
        const int got = ogg_sync_pageout(&sync, &page);
        // A negative result means the sync layer skipped bytes that were not a page; the next call
        // continues after them.
        if (got < 0) {
            continue; // skipped bytes before a page
        }
        // With no whole page buffered, the next block is read, or the scan ends at the end of the
        // file.
        if (got == 0) {
            if (position >= length) {
                break;
            }
            const int32_t block = static_cast<int32_t>(std::min<int64_t>(kReadBlock, length - position));
            char *buffer = ogg_sync_buffer(&sync, block);
            // A failed read marks the file damaged, which fails the parse even if all headers were
            // found.
            if (buffer == nullptr || source->SyncRead(position, block, reinterpret_cast<uint8_t *>(buffer)) != S_OK) {
                damaged = true;
                break;
            }
            ogg_sync_wrote(&sync, block);
            position += block;
            continue;
        }
        const int serial = ogg_page_serialno(&page);
        // A page that begins a stream is fed into a throwaway stream so its first packet can be
        // peeked. The peeked packet points into that stream's buffer, so it is tested before the
        // probe is cleared; the page itself is then fed to the chosen stream below.
        if (ogg_page_bos(&page)) {
            ogg_stream_state probe;
            ogg_stream_init(&probe, serial);
            ogg_stream_pagein(&probe, &page);
            ogg_packet packet;
            if (ogg_stream_packetpeek(&probe, &packet) == 1) {
                // Only the first stream of each codec is kept; later Theora or Vorbis streams
                // match neither serial and are ignored.
                if (videoSerial < 0 && IsTheoraHeader(packet)) {
                    videoSerial = serial;
                    ogg_stream_init(&videoStream, serial);
                    videoStreamOpen = true;
                } else if (audioSerial < 0 && IsVorbisHeader(packet)) {
                    audioSerial = serial;
                    ogg_stream_init(&audioStream, serial);
                    audioStreamOpen = true;
                }
            }
            ogg_stream_clear(&probe);
        }
        ogg_packet packet;
        if (serial == videoSerial && videoStreamOpen) {
            ogg_stream_pagein(&videoStream, &page);
            while (ogg_stream_packetout(&videoStream, &packet) == 1) {
                // The first three packets of a stream are its headers; only the packets after them
                // count toward the largest packet size.
                if (videoHeaders.size() < 3) {
                    videoHeaders.emplace_back(packet.packet, packet.packet + packet.bytes);
                } else {
                    largestVideoPacket = std::max(largestVideoPacket, static_cast<size_t>(packet.bytes));
                }
            }
            // Granule positions count only once the three headers are complete, so header pages
            // cannot set the frame count.
            if (ogg_page_granulepos(&page) >= 0 && videoHeaders.size() == 3) {
                lastGranule = std::max<int64_t>(lastGranule, ogg_page_granulepos(&page));
            }
        } else if (serial == audioSerial && audioStreamOpen) {
            ogg_stream_pagein(&audioStream, &page);
            while (ogg_stream_packetout(&audioStream, &packet) == 1) {
                if (audioHeaders.size() < 3) {
                    audioHeaders.emplace_back(packet.packet, packet.packet + packet.bytes);
                } else {
                    largestAudioPacket = std::max(largestAudioPacket, static_cast<size_t>(packet.bytes));
                }
            }
        }
    }
    ogg_sync_clear(&sync);
    if (videoStreamOpen) {
        ogg_stream_clear(&videoStream);
    }
    if (audioStreamOpen) {
        ogg_stream_clear(&audioStream);
    }
    if (damaged || videoHeaders.size() < 3 || !StartTheora(videoHeaders, &info, &comment, &granuleState)) {
        return VFW_E_INVALID_MEDIA_TYPE;
    }
    infoReady = true;
    fpsNumerator = info.fps_numerator;
    fpsDenominator = info.fps_denominator;
    // The highest granule position names the last frame, so its index plus one is the frame count.
    // Without any granule position the count is zero, and the check below fails the parse.
    frameCount = lastGranule >= 0 ? Theora().theora_granule_frame(&granuleState, lastGranule) + 1 : 0;
    // A source without frames plays nothing.
    if (frameCount <= 0 || frameCount > INT32_MAX) {
        ReleaseSource();
        return VFW_E_INVALID_MEDIA_TYPE;
    }
    // Audio is optional. A Vorbis stream whose headers do not decode leaves audioRate at zero and
    // gets no pin.
    if (audioHeaders.size() == 3) {
        vorbis_info vi;
        vorbis_comment vc;
        vorbis_info_init(&vi);
        vorbis_comment_init(&vc);
        bool good = true;
        for (int i = 0; i < 3 && good; ++i) {
            ogg_packet packet = HeaderPacket(audioHeaders[i], i);
            good = vorbis_synthesis_headerin(&vi, &vc, &packet) == 0;
        }
        audioRate = good ? static_cast<int>(vi.rate) : 0;
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
    }
    // The splitter holds its own reference to the reader until ReleaseSource.
    reader = source;
    reader->AddRef();
    startTime = 0;
    startFrame = 0;
    video = std::make_unique<OggSplitterOutputPin>(this, &filterLock, u"Video", MEDIATYPE_Video, MEDIASUBTYPE_Theora,
                                                   PackHeaders(videoHeaders), largestVideoPacket, true);
    if (audioRate > 0) {
        audio =
            std::make_unique<OggSplitterOutputPin>(this, &filterLock, u"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_Vorbis,
                                                   PackHeaders(audioHeaders), largestAudioPacket, false);
    }
    IncrementPinListVersion();
    return S_OK;
}

void D_COggSplitter::StartStream() {
    // StartStream, Stop and SeekTo all take seekLock, so starting and stopping the thread cannot
    // interleave with a seek.
    ScopedCritSecLock guard(&seekLock);
    StartStreaming();
}

HRESULT D_COggSplitter::Stop() {
    {
        ScopedCritSecLock guard(&seekLock);
        StopStreaming();
    }
    return D_CBaseFilter::Stop();
}

// A running thread is left alone, so repeated calls keep one thread. Each start marks the next
// video sample as a discontinuity.
void D_COggSplitter::StartStreaming() {
    if (worker.joinable()) {
        return;
    }
    quit = false;
    discontinuity = true;
    worker = std::thread([this] { Stream(); });
}

// Stops the streaming thread: the flush releases any wait downstream.
void D_COggSplitter::StopStreaming() {
    if (!worker.joinable()) {
        return;
    }
    quit = true;
    // Beginning a flush before the join releases a push blocked downstream, so the thread can see
    // quit and return. Ending the flush after the join lets the pins take samples again.
    for (OggSplitterOutputPin *pin : {video.get(), audio.get()}) {
        if (pin != nullptr && pin->IsConnected()) {
            pin->PushBeginFlush();
        }
    }
    worker.join();
    for (OggSplitterOutputPin *pin : {video.get(), audio.get()}) {
        if (pin != nullptr && pin->IsConnected()) {
            pin->PushEndFlush();
        }
    }
}

// Clamps the time to [0, Duration()], stops the thread, and sets the start time and start frame.
// It announces a new segment on each connected pin, then restarts the thread only if the filter
// was not stopped. The new thread reads from the start of the file again. Example: at 30 fps, a
// seek to 2 s sets startFrame to FrameAt(20000000) = 60.
HRESULT D_COggSplitter::SeekTo(ReferenceTime time) {
    ScopedCritSecLock guard(&seekLock);
    const ReferenceTime target = std::clamp<ReferenceTime>(time, 0, Duration());
    const bool active = !IsStopped();
    StopStreaming();
    startTime = target;
    startFrame = std::min(FrameAt(target), frameCount);
    for (OggSplitterOutputPin *pin : {video.get(), audio.get()}) {
        if (pin != nullptr && pin->IsConnected()) {
            pin->PushNewSegment(target, Duration(), 1.0);
        }
    }
    if (active && reader != nullptr) {
        StartStreaming();
    }
    return S_OK;
}

// Returns true when no video pin is connected, so the thread keeps reading for audio. Returns
// false when no sample can be had or the push is not S_OK, which ends streaming.
bool D_COggSplitter::DeliverVideo(const ogg_packet &packet, int64_t frame) {
    if (video == nullptr || !video->IsConnected()) {
        return true;
    }
    D_IMediaSample *sample = nullptr;
    if (Failed(video->AcquireOutputSample(&sample, nullptr, nullptr, 0)) || sample == nullptr) {
        return false;
    }
    uint8_t *data = nullptr;
    sample->GetPointer(&data);
    // A packet larger than the sample buffer is cut to its size.
    const int32_t bytes = static_cast<int32_t>(std::min<long>(packet.bytes, sample->GetSize()));
    if (bytes > 0) {
        std::memcpy(data, packet.packet, static_cast<size_t>(bytes));
    }
    sample->SetActualDataLength(bytes);
    // Times follow from the frame number. Example: frame 60 at 30 fps runs from 20000000 to
    // 20333333.
    ReferenceTime start = FrameStart(frame), stop = FrameStart(frame + 1);
    sample->SetTime(&start, &stop);
    // A Theora data packet with bit 0x40 of its first byte clear is a keyframe, so only those
    // become sync points; an empty packet never does.
    sample->SetSyncPoint(bytes > 0 && (packet.packet[0] & 0x40) == 0 ? 1 : 0);
    // Frames before the seek target are decoded but not shown.
    sample->SetPreroll(frame < startFrame ? 1 : 0);
    // Only the first sample after StartStreaming carries the discontinuity flag.
    sample->SetDiscontinuity(discontinuity ? 1 : 0);
    discontinuity = false;
    const HRESULT result = video->PushSample(sample);
    sample->Release();
    return result == S_OK;
}

bool D_COggSplitter::DeliverAudio(const ogg_packet &packet) {
    // Audio packets are dropped while the time of the latest audio page is before startTime.
    // Unlike video samples, audio samples get no timestamps.
    if (audio == nullptr || !audio->IsConnected() || audioPageTime < startTime) {
        return true;
    }
    D_IMediaSample *sample = nullptr;
    if (Failed(audio->AcquireOutputSample(&sample, nullptr, nullptr, 0)) || sample == nullptr) {
        return false;
    }
    uint8_t *data = nullptr;
    sample->GetPointer(&data);
    const int32_t bytes = static_cast<int32_t>(std::min<long>(packet.bytes, sample->GetSize()));
    if (bytes > 0) {
        std::memcpy(data, packet.packet, static_cast<size_t>(bytes));
    }
    sample->SetActualDataLength(bytes);
    const HRESULT result = audio->PushSample(sample);
    sample->Release();
    return result == S_OK;
}

// The streaming thread: reads the file from its start, numbers the video
// packets by the granule positions of their pages and delivers both streams
// in file order, then the end of stream.
void D_COggSplitter::Stream() {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state videoStream, audioStream;
    // Both streams use the serials that ParseSource found.
    ogg_stream_init(&videoStream, videoSerial);
    ogg_stream_init(&audioStream, audioSerial);
    int64_t position = 0;
    // The three header packets of each stream were already decoded at connect time, so they are
    // counted off and skipped here.
    int videoHeadersLeft = 3, audioHeadersLeft = 3;
    // Video packets wait here until a packet with a granule position fixes their frame numbers.
    std::vector<std::vector<uint8_t>> pending;
    int64_t nextFrame = 0;
    bool running = true, ended = false;
    audioPageTime = 0;

    // Numbers the pending packets back from lastFrame, so the last one gets lastFrame; with
    // lastFrame -1 they number forward from nextFrame. Example: three pending with lastFrame 10
    // get frames 8, 9 and 10, and nextFrame becomes 11. A packet numbered below zero is skipped,
    // and once a delivery fails or quit is set the rest are dropped.
    const auto flushPending = [&](int64_t lastFrame) {
        const int64_t count = static_cast<int64_t>(pending.size());
        int64_t frame = lastFrame >= 0 ? lastFrame - count + 1 : nextFrame;
        for (std::vector<uint8_t> &bytes : pending) {
            ogg_packet packet{};
            packet.packet = bytes.data();
            packet.bytes = static_cast<long>(bytes.size());
            if (running && frame >= 0 && !quit) {
                running = DeliverVideo(packet, frame);
            }
            ++frame;
        }
        nextFrame = frame;
        pending.clear();
    };

    // Runs until the end of the file, a failed read, a refused delivery or a stop request.
    while (running && !quit) {
        ogg_page page;
        const int got = ogg_sync_pageout(&sync, &page);
        if (got < 0) {
            continue;
        }
        if (got == 0) {
            if (position >= length) {
                ended = true;
                break;
            }
            const int32_t block = static_cast<int32_t>(std::min<int64_t>(kReadBlock, length - position));
            char *buffer = ogg_sync_buffer(&sync, block);
            if (buffer == nullptr || reader->SyncRead(position, block, reinterpret_cast<uint8_t *>(buffer)) != S_OK) {
                // A failed read leaves ended false, so the thread posts an error abort below.
                break;
            }
            ogg_sync_wrote(&sync, block);
            position += block;
            continue;
        }
        const int serial = ogg_page_serialno(&page);
        ogg_packet packet;
        if (serial == videoSerial) {
            ogg_stream_pagein(&videoStream, &page);
            while (running && !quit && ogg_stream_packetout(&videoStream, &packet) == 1) {
                if (videoHeadersLeft > 0) {
                    --videoHeadersLeft;
                    continue;
                }
                pending.emplace_back(packet.packet, packet.packet + packet.bytes);
                if (packet.granulepos >= 0) {
                    // theora_granule_frame turns the granule position into the index of that
                    // packet's frame.
                    flushPending(Theora().theora_granule_frame(&granuleState, packet.granulepos));
                }
            }
        } else if (serial == audioSerial) {
            const int64_t granule = ogg_page_granulepos(&page);
            // A Vorbis granule position counts samples. Example: granule 88200 at 44100 Hz gives 2
            // s, which is 20000000.
            if (granule >= 0 && audioRate > 0) {
                audioPageTime = static_cast<ReferenceTime>(static_cast<__int128>(granule) * 10000000 / audioRate);
            }
            ogg_stream_pagein(&audioStream, &page);
            while (running && !quit && ogg_stream_packetout(&audioStream, &packet) == 1) {
                if (audioHeadersLeft > 0) {
                    --audioHeadersLeft;
                    continue;
                }
                running = DeliverAudio(packet);
            }
        }
    }
    if (ended && running && !quit) {
        // At the end of the file, packets after the last granule position still go out, numbered
        // on from the last known frame.
        flushPending(-1);
    }
    ogg_stream_clear(&videoStream);
    ogg_stream_clear(&audioStream);
    ogg_sync_clear(&sync);
    // A normal end pushes end of stream on each connected pin. A failed read or refused push posts
    // EC_ERRORABORT, and a stop request does neither.
    if (ended && running && !quit) {
        for (OggSplitterOutputPin *pin : {video.get(), audio.get()}) {
            if (pin != nullptr && pin->IsConnected()) {
                pin->PushEndOfStream();
            }
        }
    } else if (!quit) {
        PostGraphEvent(EC_ERRORABORT, E_FAIL, 0);
    }
}

// ---- Splitter seeking ----

HRESULT OggSplitterSeeking::QueryInterface(const GUID &iid, void **out) {
    // Answers for seeking and IUnknown itself and passes other requests to the splitter.
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IMediaSeeking || iid == IID_IUnknown) {
        *out = static_cast<D_IMediaSeeking *>(this);
        AddRef();
        return S_OK;
    }
    return splitter->QueryInterface(iid, out);
}
// AddRef and Release forward to the splitter, so a handed-out seeking interface keeps the whole
// splitter alive.
uint32_t OggSplitterSeeking::AddRef() {
    return splitter->AddRef();
}
uint32_t OggSplitterSeeking::Release() {
    return splitter->Release();
}
HRESULT OggSplitterSeeking::GetCapabilities(uint32_t *capabilities) {
    if (capabilities == nullptr) {
        return E_POINTER;
    }
    *capabilities = kSeekingCapabilities;
    return S_OK;
}
HRESULT OggSplitterSeeking::CheckCapabilities(uint32_t *capabilities) {
    if (capabilities == nullptr) {
        return E_POINTER;
    }
    // Masks the request to the supported bits: S_OK when all were supported, S_FALSE when some
    // were, E_FAIL when none were. Example: asking for 0x7F leaves 0x3F and gives S_FALSE.
    const uint32_t asked = *capabilities;
    *capabilities &= kSeekingCapabilities;
    return *capabilities == asked ? S_OK : *capabilities != 0 ? S_FALSE : E_FAIL;
}
HRESULT OggSplitterSeeking::IsFormatSupported(const GUID *format) {
    if (format == nullptr) {
        return E_POINTER;
    }
    return *format == TIME_FORMAT_MEDIA_TIME || *format == TIME_FORMAT_FRAME ? S_OK : S_FALSE;
}
HRESULT OggSplitterSeeking::QueryPreferredFormat(GUID *format) {
    if (format == nullptr) {
        return E_POINTER;
    }
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}
HRESULT OggSplitterSeeking::GetTimeFormat(GUID *format) {
    if (format == nullptr) {
        return E_POINTER;
    }
    *format = splitter->timeFormat;
    return S_OK;
}
HRESULT OggSplitterSeeking::IsUsingTimeFormat(const GUID *format) {
    if (format == nullptr) {
        return E_POINTER;
    }
    return *format == splitter->timeFormat ? S_OK : S_FALSE;
}
HRESULT OggSplitterSeeking::SetTimeFormat(const GUID *format) {
    if (format == nullptr) {
        return E_POINTER;
    }
    if (IsFormatSupported(format) != S_OK) {
        return E_INVALIDARG;
    }
    splitter->timeFormat = *format;
    return S_OK;
}
HRESULT OggSplitterSeeking::GetDuration(int64_t *duration) {
    if (duration == nullptr) {
        return E_POINTER;
    }
    *duration = splitter->timeFormat == TIME_FORMAT_FRAME ? splitter->FrameCount() : splitter->Duration();
    return S_OK;
}
HRESULT OggSplitterSeeking::GetStopPosition(int64_t *stop) {
    // The stop position is always the end of the file.
    return GetDuration(stop);
}
HRESULT OggSplitterSeeking::GetCurrentPosition(int64_t *current) {
    if (current == nullptr) {
        return E_POINTER;
    }
    // Reports the start time of the current segment that SeekTo set, converted to the current
    // format, rather than how far playback has advanced.
    return ConvertTimeFormat(current, nullptr, splitter->StartTime(), &TIME_FORMAT_MEDIA_TIME);
}
HRESULT OggSplitterSeeking::ConvertTimeFormat(int64_t *target, const GUID *targetFormat, int64_t source,
                                              const GUID *sourceFormat) {
    if (target == nullptr) {
        return E_POINTER;
    }
    // A null format means the current time format.
    const GUID from = sourceFormat != nullptr ? *sourceFormat : splitter->timeFormat;
    const GUID to = targetFormat != nullptr ? *targetFormat : splitter->timeFormat;
    if (IsFormatSupported(&from) != S_OK || IsFormatSupported(&to) != S_OK) {
        return E_INVALIDARG;
    }
    // Conversions pass through media time: frames to time by FrameStart, time to frames by
    // FrameAt. Example at 30 fps: frame 45 becomes 15000000 and converts back to 45.
    const ReferenceTime media = from == TIME_FORMAT_FRAME ? splitter->FrameStart(source) : source;
    *target = to == TIME_FORMAT_FRAME ? splitter->FrameAt(media) : media;
    return S_OK;
}
HRESULT OggSplitterSeeking::SetPositions(int64_t *current, uint32_t currentFlags, int64_t *, uint32_t) {
    // Only the low two bits of the current-position flags matter: 0 leaves the position, 1 is
    // absolute and 2 is relative to the current start time. The stop position and its flags are
    // ignored, and the position is read in the current time format.
    const uint32_t how = currentFlags & 3;
    if (current == nullptr || how == 0) {
        return S_OK;
    }
    int64_t media = 0;
    if (Failed(ConvertTimeFormat(&media, &TIME_FORMAT_MEDIA_TIME, *current, nullptr))) {
        return E_INVALIDARG;
    }
    if (how == 2) {
        media += splitter->StartTime();
    } else if (how != 1) {
        return E_INVALIDARG;
    }
    return splitter->SeekTo(media);
}
HRESULT OggSplitterSeeking::GetPositions(int64_t *current, int64_t *stop) {
    // Errors from the single getters are not passed on; the result is always S_OK.
    if (current != nullptr) {
        GetCurrentPosition(current);
    }
    if (stop != nullptr) {
        GetStopPosition(stop);
    }
    return S_OK;
}
HRESULT OggSplitterSeeking::GetAvailable(int64_t *earliest, int64_t *latest) {
    // The whole file is always available, from zero to the duration.
    if (earliest != nullptr) {
        *earliest = 0;
    }
    return latest != nullptr ? GetDuration(latest) : S_OK;
}
// Playback runs at the rate of the source only.
HRESULT OggSplitterSeeking::SetRate(double rate) {
    return rate == 1.0 ? S_OK : E_INVALIDARG;
}
HRESULT OggSplitterSeeking::GetRate(double *rate) {
    if (rate == nullptr) {
        return E_POINTER;
    }
    *rate = 1.0;
    return S_OK;
}
HRESULT OggSplitterSeeking::GetPreroll(int64_t *preroll) {
    if (preroll == nullptr) {
        return E_POINTER;
    }
    *preroll = 0;
    return S_OK;
}

// ---- Theora decoder ----

D_CTheoraDecodeFilter::D_CTheoraDecodeFilter() : D_CDecodeFilter(nullptr, CLSID_TheoraDecoder) {}

D_CTheoraDecodeFilter::~D_CTheoraDecodeFilter() {
    // The decoder is ended before the pins are deleted.
    EndDecoder();
    delete inputPin;
    delete outputPin;
    inputPin = nullptr;
    outputPin = nullptr;
}

D_CBasePin *D_CTheoraDecodeFilter::PinAt(int32_t index) {
    // Both pins are made together on the first call; index 0 is the input and index 1 the output.
    if (inputPin == nullptr) {
        inputPin = new D_CTransformInputPin(u"In", this);
        outputPin = new D_CTransformOutputPin(u"Out", this);
    }
    return index == 0 ? static_cast<D_CBasePin *>(inputPin) : index == 1 ? outputPin : nullptr;
}

HRESULT D_CTheoraDecodeFilter::VerifyInputType(const MediaTypeRecord *type) {
    std::vector<std::vector<uint8_t>> headers;
    // Headers are only checked here; StartDecoder decodes them later.
    if (!(type->majorType == MEDIATYPE_Video) || !(type->subtype == MEDIASUBTYPE_Theora) ||
        !UnpackHeaders(type, &headers)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT D_CTheoraDecodeFilter::VerifyTransform(const MediaTypeRecord *, const MediaTypeRecord *output) {
    // Only YV12 video is accepted, matching the one type ProposeOutputType offers.
    return output->majorType == MEDIATYPE_Video && output->subtype == MEDIASUBTYPE_YV12 ? S_OK
                                                                                        : VFW_E_TYPE_NOT_ACCEPTED;
}

size_t D_CTheoraDecodeFilter::FrameBytes() const {
    // Y plane plus two quarter-size chroma planes, with odd sides rounded down for chroma.
    // Example: 320x240 gives 76800 + 2 * 160 * 120 = 115200 bytes.
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    return w * h + 2 * (w / 2) * (h / 2);
}

HRESULT D_CTheoraDecodeFilter::SizeOutputBuffers(D_IMemAllocator *allocatorToSize, AllocatorProperties *properties) {
    // Asks for three buffers of one frame each; an allocator that grants smaller buffers is
    // refused.
    AllocatorProperties request{3, static_cast<int32_t>(FrameBytes()), std::max(properties->align, 1), 0};
    AllocatorProperties actual{};
    const HRESULT result = allocatorToSize->SetProperties(&request, &actual);
    if (Failed(result)) {
        return result;
    }
    return actual.bufferSize < request.bufferSize ? E_FAIL : S_OK;
}

HRESULT D_CTheoraDecodeFilter::ProposeOutputType(int32_t position, MediaTypeRecord *type) {
    if (position < 0) {
        return E_INVALIDARG;
    }
    // One type is offered, and only once the decoder has started, because size and frame time come
    // from the headers.
    if (position > 0 || !ready) {
        return VFW_S_NO_MORE_ITEMS;
    }
    InitMediaType(type);
    type->majorType = MEDIATYPE_Video;
    type->subtype = MEDIASUBTYPE_YV12;
    type->fixedSizeSamples = 1;
    type->sampleSize = static_cast<uint32_t>(FrameBytes());
    type->formatType = FORMAT_VideoInfo;
    type->formatBlock = static_cast<uint8_t *>(TaskMemAlloc(kVideoInfoHeaderSize));
    if (type->formatBlock == nullptr) {
        return E_OUTOFMEMORY;
    }
    type->formatSize = kVideoInfoHeaderSize;
    // Offsets follow the video information block: source rectangle at 0, target rectangle at 16,
    // frame time at 40, bitmap header from 48.
    uint8_t *f = type->formatBlock;
    std::memset(f, 0, kVideoInfoHeaderSize);
    WriteInt32(f + 8, width); // source rectangle right, bottom
    WriteInt32(f + 12, height);
    WriteInt32(f + 24, width); // target rectangle right, bottom
    WriteInt32(f + 28, height);
    std::memcpy(f + 40, &frameTime, 8);
    WriteInt32(f + 48, 40); // bitmap header size
    WriteInt32(f + kVideoInfoWidthOffset, width);
    WriteInt32(f + kVideoInfoHeightOffset, height);
    // YV12 averages 12 bits per pixel: 8 for Y and 4 for the quarter-size V and U planes.
    const uint16_t planes = 1, bits = 12;
    std::memcpy(f + 60, &planes, 2);
    std::memcpy(f + 62, &bits, 2);
    WriteInt32(f + 64, 0x32315659); // "YV12"
    // Image size of one frame, equal to the sample size above.
    WriteInt32(f + 68, static_cast<int32_t>(FrameBytes()));
    return S_OK;
}

bool D_CTheoraDecodeFilter::StartDecoder() {
    // Any earlier decoder is ended first, then a new one is started from the headers in the input
    // connection's type.
    EndDecoder();
    std::vector<std::vector<uint8_t>> headers;
    if (!UnpackHeaders(&inputPin->ConnectionType(), &headers) || !StartTheora(headers, &info, &comment, &state)) {
        return false;
    }
    width = static_cast<int32_t>(info.frame_width);
    height = static_cast<int32_t>(info.frame_height);
    // Average frame time in 100-nanosecond units. Example: 30000/1001 fps gives 1001 * 10^7 /
    // 30000 = 333666.
    frameTime = static_cast<ReferenceTime>(static_cast<int64_t>(info.fps_denominator) * 10000000 /
                                           std::max<uint32_t>(info.fps_numerator, 1));
    ready = true;
    restart = false;
    // Packets 0 to 2 were the headers, so data packets number from 3.
    packetNumber = 3;
    return true;
}

void D_CTheoraDecodeFilter::EndDecoder() {
    if (ready) {
        EndTheora(&info, &comment, &state);
        ready = false;
    }
}

// Every start and flush begins again at the first frame of the stream.
HRESULT D_CTheoraDecodeFilter::OnStreamingStart() {
    restart = true;
    return S_OK;
}

HRESULT D_CTheoraDecodeFilter::OnBeginFlush() {
    // The flush marks the decoder for a restart before the base flush handling.
    restart = true;
    return D_CTransformFilter::OnBeginFlush();
}

HRESULT D_CTheoraDecodeFilter::ProcessSample(D_IMediaSample *sample) {
    // The decoder state is rebuilt from the kept info, so decoding starts fresh at the next
    // sample. A failed rebuild leaves the filter unready, and every later sample then returns
    // E_UNEXPECTED.
    if (restart && ready) {
        Theora().theora_clear(&state);
        if (Theora().theora_decode_init(&state, &info) != 0) {
            ready = false;
        }
        restart = false;
        packetNumber = 3;
    }
    if (!ready) {
        return E_UNEXPECTED;
    }
    ogg_packet packet = SamplePacket(sample, packetNumber++);
    if (Theora().theora_decode_packetin(&state, &packet) != 0) {
        return S_OK; // a damaged packet shows nothing
    }
    // Preroll packets are still decoded above so later frames have their references, but they
    // produce no output.
    if (sample->IsPreroll() == S_OK) {
        return S_OK;
    }
    yuv_buffer yuv{};
    if (Theora().theora_decode_YUVout(&state, &yuv) != 0 || yuv.y == nullptr || yuv.u == nullptr || yuv.v == nullptr) {
        return S_OK;
    }
    // The picture inside the encoded frame, chroma at half size both ways.
    int cropX = static_cast<int>(info.offset_x), cropY = static_cast<int>(info.offset_y);
    // The cropped picture must lie inside the decoded frame and be 4:2:0; otherwise the frame is
    // skipped without an error.
    if (cropX + width > yuv.y_width || cropY + height > yuv.y_height || info.pixelformat != OC_PF_420) {
        return S_OK;
    }
    D_IMediaSample *out = nullptr;
    HRESULT result = outputPin->AcquireOutputSample(&out, nullptr, nullptr, 0);
    if (Failed(result) || out == nullptr) {
        return result;
    }
    uint8_t *target = nullptr;
    out->GetPointer(&target);
    // The output sample must hold a whole frame; a smaller one is released and the sample fails.
    if (target == nullptr || static_cast<size_t>(out->GetSize()) < FrameBytes()) {
        out->Release();
        return E_UNEXPECTED;
    }
    // Copies row by row from the crop offset, dropping the stride padding, into a packed Y plane
    // of width bytes per row.
    for (int y = 0; y < height; ++y) {
        std::memcpy(target + static_cast<size_t>(y) * width,
                    yuv.y + static_cast<ptrdiff_t>(cropY + y) * yuv.y_stride + cropX, static_cast<size_t>(width));
    }
    const int cw = width / 2, ch = height / 2;
    // In YV12 order the V plane follows Y and U follows V, each (width / 2) x (height / 2).
    // Example for 320x240: V starts at 76800 and U at 96000.
    uint8_t *vPlane = target + static_cast<size_t>(width) * height;
    uint8_t *uPlane = vPlane + static_cast<size_t>(cw) * ch;
    // Chroma is at half resolution, so the crop offset is halved too.
    const int chromaX = cropX / 2, chromaY = cropY / 2;
    for (int y = 0; y < ch; ++y) {
        const ptrdiff_t offset = static_cast<ptrdiff_t>(chromaY + y) * yuv.uv_stride + chromaX;
        std::memcpy(vPlane + static_cast<size_t>(y) * cw, yuv.v + offset, static_cast<size_t>(cw));
        std::memcpy(uPlane + static_cast<size_t>(y) * cw, yuv.u + offset, static_cast<size_t>(cw));
    }
    out->SetActualDataLength(static_cast<int32_t>(FrameBytes()));
    ReferenceTime start = 0, stop = 0;
    // The input sample's times carry over when it has them.
    if (Succeeded(sample->GetTime(&start, &stop))) {
        out->SetTime(&start, &stop);
    }
    // Each output is a complete picture, so every one is a sync point.
    out->SetSyncPoint(1);
    out->SetDiscontinuity(sample->IsDiscontinuity() == S_OK ? 1 : 0);
    result = outputPin->PushSample(out);
    out->Release();
    if (result == S_OK) {
        // Counts only the frames pushed with S_OK.
        framesDelivered.fetch_add(1);
    }
    return result;
}

// ---- Vorbis audio renderer ----

class VorbisRendererInputPin final : public D_CBaseInputPin {
public:
    VorbisRendererInputPin(D_CVorbisAudioRenderer *renderer, D_CCritSec *lock)
        : D_CBaseInputPin(renderer, lock, u"Audio Input"), renderer(renderer) {}

    HRESULT VerifyMediaType(const MediaTypeRecord *type) override {
        std::vector<std::vector<uint8_t>> headers;
        return type->majorType == MEDIATYPE_Audio && type->subtype == MEDIASUBTYPE_Vorbis &&
                       UnpackHeaders(type, &headers)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The decoder starts at connection from the connection type's headers, and a failed start
    // refuses the connection.
    HRESULT FinishConnection(D_IPin *peer) override {
        const HRESULT result = D_CBaseInputPin::FinishConnection(peer);
        if (Failed(result)) {
            return result;
        }
        return renderer->StartDecoder(&connectionType) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Disconnecting ends the decoder, so a later connection can start a new one.
    HRESULT ReleasePeer() override {
        renderer->EndDecoder();
        return D_CBaseInputPin::ReleasePeer();
    }
    HRESULT Receive(D_IMediaSample *sample) override {
        // Any result other than S_OK from the base pin's checks is returned without decoding.
        const HRESULT checked = D_CBaseInputPin::Receive(sample);
        if (checked != S_OK) {
            return checked;
        }
        return renderer->Decode(sample);
    }
    HRESULT EndOfStream() override {
        // EC_COMPLETE is posted only when the streaming state check passes; otherwise the end of
        // stream is ignored with S_OK.
        if (VerifyStreamingState() != S_OK) {
            return S_OK;
        }
        renderer->PostGraphEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    HRESULT BeginFlush() override {
        D_CBaseInputPin::BeginFlush();
        // Clears queued audio and restarts synthesis, so no audio from before the flush is played.
        renderer->Flush();
        return S_OK;
    }
    HRESULT EndFlush() override { return D_CBaseInputPin::EndFlush(); }

private:
    D_CVorbisAudioRenderer *renderer;
};

D_CVorbisAudioRenderer::D_CVorbisAudioRenderer() : D_CBaseFilter(nullptr, &filterLock, CLSID_VorbisRenderer) {
    input = std::make_unique<VorbisRendererInputPin>(this, &filterLock);
}

D_CVorbisAudioRenderer::~D_CVorbisAudioRenderer() {
    // The device is closed first, then the pin, and the decoder is ended last.
    SdlAudioQueueClose(device);
    device = nullptr;
    input.reset();
    EndDecoder();
}

HRESULT D_CVorbisAudioRenderer::InnerQueryInterface(const GUID &iid, void **out) {
    // Exposes volume and balance through the basic audio interface.
    if (iid == IID_IBasicAudio) {
        return HandOutInterface(static_cast<D_IBasicAudio *>(this), out);
    }
    return D_CBaseFilter::InnerQueryInterface(iid, out);
}

D_CBasePin *D_CVorbisAudioRenderer::PinAt(int32_t index) {
    return index == 0 ? input.get() : nullptr;
}

bool D_CVorbisAudioRenderer::StartDecoder(const MediaTypeRecord *type) {
    // Runs under decodeLock. A decoder that is already running refuses a second start.
    ScopedCritSecLock guard(&decodeLock);
    std::vector<std::vector<uint8_t>> headers;
    if (ready || !UnpackHeaders(type, &headers)) {
        return false;
    }
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    for (int i = 0; i < 3; ++i) {
        ogg_packet packet = HeaderPacket(headers[i], i);
        if (vorbis_synthesis_headerin(&info, &comment, &packet) != 0) {
            vorbis_comment_clear(&comment);
            vorbis_info_clear(&info);
            return false;
        }
    }
    // Channel count and rate must be positive before synthesis starts; any failure clears info and
    // comment.
    if (info.channels <= 0 || info.rate <= 0 || vorbis_synthesis_init(&dsp, &info) != 0) {
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_block_init(&dsp, &block);
    channels = info.channels;
    rate = static_cast<int32_t>(info.rate);
    ready = true;
    return true;
}

void D_CVorbisAudioRenderer::EndDecoder() {
    // Holding decodeLock keeps this from running in the middle of Decode or Flush.
    ScopedCritSecLock guard(&decodeLock);
    if (!ready) {
        return;
    }
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    ready = false;
}

HRESULT D_CVorbisAudioRenderer::Decode(D_IMediaSample *sample) {
    {
        ScopedCritSecLock guard(&decodeLock);
        if (!ready) {
            return E_UNEXPECTED;
        }
        // Unlike video, preroll audio is dropped before decoding.
        if (sample->IsPreroll() == S_OK) {
            return S_OK;
        }
        ogg_packet packet = SamplePacket(sample, 3);
        // A packet that fails synthesis is not added, but PCM already buffered is still drained
        // below.
        if (vorbis_synthesis(&block, &packet) == 0) {
            vorbis_synthesis_blockin(&dsp, &block);
        }
        // Maps float samples to 16-bit. Example at gain 1: a sample of 0.5 gives 16383.5, which
        // lrint rounds to 16384 in the default rounding mode; values past the range are clamped.
        const double scale = gain.load() * 32767.0;
        float **channelsPcm = nullptr;
        int frames = 0;
        while ((frames = vorbis_synthesis_pcmout(&dsp, &channelsPcm)) > 0) {
            // PCM is interleaved frame by frame: all channels of frame 0, then frame 1.
            pcm.resize(static_cast<size_t>(frames) * channels);
            for (int i = 0; i < frames; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const double v = std::clamp(channelsPcm[c][i] * scale, -32768.0, 32767.0);
                    pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lrint(v));
                }
            }
            SdlAudioQueuePut(device, pcm.data(), static_cast<uint32_t>(frames));
            // Counts frames handed to the queue; Flush resets it to zero.
            framesPlayed.fetch_add(frames);
            vorbis_synthesis_read(&dsp, frames);
        }
    }
    // A running renderer keeps the device only a little ahead.
    const uint32_t lead = static_cast<uint32_t>(static_cast<int64_t>(rate) * kAudioLeadMs / 1000);
    // Waits outside decodeLock in 5 ms steps, so Flush can still run. The wait ends when the
    // filter leaves the running state, a flush starts, or the queue drops to the lead. Example: at
    // 44100 Hz the lead is 44100 * 400 / 1000 = 17640 frames.
    while (device != nullptr && CurrentState() == State_Running && !input->IsFlushing() &&
           SdlAudioQueueFrames(device) > lead) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return S_OK;
}

void D_CVorbisAudioRenderer::Flush() {
    ScopedCritSecLock guard(&decodeLock);
    // The queue is cleared and synthesis restarted under decodeLock, so Decode cannot queue audio
    // halfway through a flush.
    SdlAudioQueueClear(device);
    if (ready) {
        vorbis_synthesis_restart(&dsp);
    }
    framesPlayed = 0;
}

HRESULT D_CVorbisAudioRenderer::Pause() {
    ScopedCritSecLock guard(&filterLock);
    // The device is opened on the first pause once the decoder is ready, and starts paused; Run
    // unpauses it.
    if (device == nullptr && ready) {
        device = SdlAudioQueueOpen(channels, rate);
    }
    SdlAudioQueuePause(device, 1);
    return D_CBaseFilter::Pause();
}

HRESULT D_CVorbisAudioRenderer::Run(ReferenceTime start) {
    ScopedCritSecLock guard(&filterLock);
    const HRESULT result = D_CBaseFilter::Run(start);
    SdlAudioQueuePause(device, 0);
    // Nothing to play: the stream is complete at once.
    if (!input->IsConnected()) {
        PostGraphEvent(EC_COMPLETE, S_OK, 0);
    }
    return result;
}

HRESULT D_CVorbisAudioRenderer::Stop() {
    ScopedCritSecLock guard(&filterLock);
    // Pausing then flushing drops queued audio and the decoder state, so a later run starts from
    // an empty queue.
    SdlAudioQueuePause(device, 1);
    Flush();
    return D_CBaseFilter::Stop();
}

HRESULT D_CVorbisAudioRenderer::put_Volume(int32_t value) {
    if (value < -10000 || value > 0) {
        return E_INVALIDARG;
    }
    volume = value;
    // Hundredths of a decibel; -10000 is silence.
    gain = value <= -10000 ? 0.0 : std::pow(10.0, value / 2000.0);
    return S_OK;
}

HRESULT D_CVorbisAudioRenderer::get_Volume(int32_t *value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = volume;
    return S_OK;
}

HRESULT D_CVorbisAudioRenderer::put_Balance(int32_t value) {
    if (value < -10000 || value > 10000) {
        return E_INVALIDARG;
    }
    // Kept as given within ±10000 and returned by get_Balance.
    balance = value;
    return S_OK;
}

HRESULT D_CVorbisAudioRenderer::get_Balance(int32_t *value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = balance;
    return S_OK;
}

namespace {
D_CBaseFilter *MakeSplitter() {
    return new D_COggSplitter();
}
D_CBaseFilter *MakeTheoraDecoder() {
    return new D_CTheoraDecodeFilter();
}
D_CBaseFilter *MakeVorbisRenderer() {
    return new D_CVorbisAudioRenderer();
}
} // namespace

void InstallOggGraphFilters() {
    // Each filter is registered under a name with a maker that allocates a new instance.
    RegisterGraphFilterMaker(u"Ogg Splitter", MakeSplitter);
    RegisterGraphFilterMaker(u"Theora Decoder", MakeTheoraDecoder);
    RegisterGraphFilterMaker(u"Vorbis Audio Renderer", MakeVorbisRenderer);
}
