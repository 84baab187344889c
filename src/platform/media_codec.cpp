/*
 * Decodes one video or sound stream from a file path or a caller's byte source, through FFmpeg
 * libraries that are opened at run time on first use. OpenPath and OpenSource build a State and
 * call Start, which routes the source through custom read and seek callbacks, picks the first
 * stream of the wanted kind, opens its decoder and decodes one frame to learn the format.
 * ReadPicture and ReadSound then pull frames through NextFrame and convert them to 4:2:0 planes or
 * interleaved 16-bit PCM of at most two channels, with times in 100-nanosecond units counted from
 * the presentation start. SeekHns repositions through MoveTo, and the holding flag lets a frame
 * decoded by Start or a seek come out of the next read.
 */
#include "platform/media_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/shared_library.h"

namespace {

// FFmpeg is opened when a media file is first decoded, not at program start:
// its libraries pull in many more, and most runs decode no movie. The
// library versions are those of the headers built against.
#define VESK_FFMPEG_FUNCTIONS(X)                                                                                       \
    X(av_channel_layout_compare)                                                                                       \
    X(av_channel_layout_copy)                                                                                          \
    X(av_channel_layout_default)                                                                                       \
    X(av_channel_layout_uninit)                                                                                        \
    X(av_frame_alloc)                                                                                                  \
    X(av_frame_free)                                                                                                   \
    X(av_frame_get_buffer)                                                                                             \
    X(av_frame_unref)                                                                                                  \
    X(av_free)                                                                                                         \
    X(av_freep)                                                                                                        \
    X(av_log_set_level)                                                                                                \
    X(av_malloc)                                                                                                       \
    X(av_packet_alloc)                                                                                                 \
    X(av_packet_free)                                                                                                  \
    X(av_packet_unref)                                                                                                 \
    X(av_read_frame)                                                                                                   \
    X(av_reduce)                                                                                                       \
    X(av_rescale)                                                                                                      \
    X(av_rescale_q)                                                                                                    \
    X(av_rescale_rnd)                                                                                                  \
    X(av_seek_frame)                                                                                                   \
    X(avcodec_alloc_context3)                                                                                          \
    X(avcodec_find_decoder)                                                                                            \
    X(avcodec_flush_buffers)                                                                                           \
    X(avcodec_free_context)                                                                                            \
    X(avcodec_open2)                                                                                                   \
    X(avcodec_parameters_to_context)                                                                                   \
    X(avcodec_receive_frame)                                                                                           \
    X(avcodec_send_packet)                                                                                             \
    X(avformat_alloc_context)                                                                                          \
    X(avformat_close_input)                                                                                            \
    X(avformat_find_stream_info)                                                                                       \
    X(avformat_open_input)                                                                                             \
    X(avformat_seek_file)                                                                                              \
    X(avio_alloc_context)                                                                                              \
    X(avio_context_free)                                                                                               \
    X(swr_alloc_set_opts2)                                                                                             \
    X(swr_convert)                                                                                                     \
    X(swr_free)                                                                                                        \
    X(swr_get_out_samples)                                                                                             \
    X(swr_init)                                                                                                        \
    X(sws_freeContext)                                                                                                 \
    X(sws_getCachedContext)                                                                                            \
    X(sws_scale)

// One member per function in VESK_FFMPEG_FUNCTIONS, declared through VESK_LIBRARY_POINTER, plus
// loaded, which is true only when every one of them was bound.
struct FfmpegLibrary {
    bool loaded = false;
    VESK_FFMPEG_FUNCTIONS(VESK_LIBRARY_POINTER)
};

// Builds a versioned library name from the header's major version: VESK_SONAME(avcodec, N) becomes
// "libavcodec.so.N", and AV_STRINGIFY expands the version macro before it is quoted.
#define VESK_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

FfmpegLibrary LoadFfmpeg() {
    FfmpegLibrary library;
    SharedLibraries ffmpeg(
        {VESK_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), VESK_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
         VESK_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), VESK_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
         VESK_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)});
// Each Bind result is joined with && and the chain ends in true, so binding stops at the first
// failure and loaded is true only if all of them succeeded.
#define VESK_FFMPEG_BIND(name) ffmpeg.Bind(library.name, #name) &&
    library.loaded = VESK_FFMPEG_FUNCTIONS(VESK_FFMPEG_BIND) true;
#undef VESK_FFMPEG_BIND
    // The failure is only reported here; afterwards callers see loaded as false, and every Start
    // fails at its first check.
    if (!library.loaded) {
        std::fprintf(stderr, "[FFmpeg] %s\n", ffmpeg.Error().c_str());
    }
    return library;
}

// The libraries, opened on first use (the handles stay open for the run).
const FfmpegLibrary &Ffmpeg() {
    // A function-local static is initialized once, even with concurrent first calls, so a failed
    // load is never retried during the run.
    static const FfmpegLibrary library = LoadFfmpeg();
    return library;
}

// The buffer handed to avio_alloc_context; from then on it belongs to the AVIOContext, which may
// swap it, so ~State frees io->buffer and not the pointer first allocated.
constexpr int kIoBufferBytes = 64 * 1024;
// Demuxer reads or rejected packets in a row without a decoded frame after
// which the stream counts as ended: damaged data cannot keep a read busy.
constexpr int kMaxReadsWithoutFrame = 20000;
// Video decoding uses hardware_concurrency threads clamped to 1..4, so a reported 0 still gives
// one thread.
constexpr int kMaxDecoderThreads = 4;
// Start rejects a sound stream whose first frame has more channels or a higher rate than these
// limits.
constexpr int kMaxChannels = 64;
constexpr int kMaxRate = 768000;
// The unit of every time handed out: 1.5 seconds is 15,000,000.
constexpr AVRational kHns{1, 10000000};
// A sound seek starts decoding this much before its target, so that the
// decoder's state (overlapping transforms, bit reservoirs) is complete when
// the target's samples come out.
constexpr int64_t kSoundPrerollHns = 2000000;

// A file read by path.
class FileSource final : public MediaByteSource {
public:
    // Takes ownership of the open file and closes it when the source is destroyed.
    explicit FileSource(std::FILE *file) : file(file) {}
    ~FileSource() { std::fclose(file); }
    // Answers -1 only when nothing was read and the file's error flag is set; 0 means end of file,
    // and a short read returns the bytes it got.
    int64_t Read(uint8_t *buffer, int64_t count) override {
        const size_t got = std::fread(buffer, 1, static_cast<size_t>(count), file);
        return got == 0 && std::ferror(file) ? -1 : static_cast<int64_t>(got);
    }
    // fseeko and ftello use off_t, so positions past the range of a long still work.
    int Seek(int64_t position) override { return fseeko(file, position, SEEK_SET) == 0 ? 0 : -1; }
    // Measures by seeking to the end and then back to where reading was, so a read sequence in
    // progress continues at the same place.
    int64_t Length() override {
        const off_t here = ftello(file);
        if (here < 0 || fseeko(file, 0, SEEK_END) != 0) {
            return -1;
        }
        const off_t end = ftello(file);
        fseeko(file, here, SEEK_SET);
        return end;
    }

private:
    std::FILE *file;
};

// call_once sets the log level a single time even when several decoders start at once; the caller
// must already have checked loaded, as Start does.
void QuietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { Ffmpeg().av_log_set_level(AV_LOG_QUIET); });
}

// The library may try to open further files or addresses named inside a
// file (playlists, references): every such open is refused.
int RefuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    // A negative answer makes the library fail that open, so only the one source's bytes are read.
    return AVERROR(EPERM);
}

// FFmpeg gives 0/1 or 0/0 for an unknown rate or aspect; requiring both parts positive makes Start
// fall back to the next candidate.
bool ValidRational(AVRational r) {
    return r.num > 0 && r.den > 0;
}

} // namespace

// Every FFmpeg object of one decoder; it is held by unique_ptr, so its address, which is passed to
// the callbacks as opaque, stays fixed when the decoder moves.
struct MediaStreamDecoder::State {
    // Set only by OpenPath, and source then points at it; with OpenSource the caller's source is
    // used through a raw pointer and must outlive the decoder.
    std::unique_ptr<FileSource> ownedSource;
    MediaByteSource *source = nullptr;
    // The callback interface does not report the source's position, so SeekBytes needs this count
    // to resolve SEEK_CUR.
    int64_t position = 0; // of the source, as the library sees it
    // -1 when the source could not tell its length; size queries and SEEK_END seeks then fail.
    int64_t length = -1;
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    AVFrame *converted = nullptr; // 4:2:0 pictures made by the scaler
    SwsContext *scaler = nullptr;
    SwrContext *resampler = nullptr;
    // The input the resampler was built for; ReadSound rebuilds it when a frame's format, rate or
    // layout differs from these values.
    int resamplerFormat = -1, resamplerRate = 0;
    AVChannelLayout resamplerLayout{};
    int streamIndex = -1;
    // The chosen stream's time base, used by ToHns and MoveTo to convert timestamps.
    AVRational timeBase{1, 1};
    // Subtracted by ToHns, so a file whose start_time is 1 s reports its first picture at about 0.
    int64_t originHns = 0; // presentation start
    // Set once the demuxer has run out and a null packet was sent; after that an EAGAIN from the
    // decoder means nothing is left.
    bool draining = false;
    bool readFailed = false; // the byte source failed a read (not its end)
    bool holding = false;    // frame holds a decoded frame not yet handed out
    // The time given to a picture without a timestamp: the previous picture's time plus one frame
    // duration.
    int64_t nextPictureHns = 0;
    int64_t nextSample = -1; // -1: taken from the next frame's time
    int64_t seekSample = -1; // after a sound seek: the first sample to hand out

    // The FFmpeg free functions used here accept null pointers, so a State left partly built by a
    // failed Start is torn down the same way.
    ~State() {
        if (!Ffmpeg().loaded) {
            return; // nothing of the library was made
        }
        // resamplerLayout starts zeroed, so uninit is harmless even when no resampler was ever
        // built.
        Ffmpeg().av_channel_layout_uninit(&resamplerLayout);
        Ffmpeg().swr_free(&resampler);
        Ffmpeg().sws_freeContext(scaler);
        Ffmpeg().av_frame_free(&converted);
        Ffmpeg().av_frame_free(&frame);
        Ffmpeg().av_packet_free(&packet);
        Ffmpeg().avcodec_free_context(&codec);
        // Closed before io is freed; with AVFMT_FLAG_CUSTOM_IO set, avformat_close_input leaves pb
        // alone, so the AVIOContext and its buffer are freed below.
        Ffmpeg().avformat_close_input(&format);
        if (io != nullptr) {
            Ffmpeg().av_freep(&io->buffer);
            Ffmpeg().avio_context_free(&io);
        }
    }

    // The read callback: a negative answer from the source sets readFailed, so NextFrame reports
    // an error instead of draining as it would at the end of the data.
    static int ReadBytes(void *opaque, uint8_t *buffer, int size) {
        auto *s = static_cast<State *>(opaque);
        const int64_t got = s->source->Read(buffer, size);
        if (got < 0) {
            s->readFailed = true;
            return AVERROR(EIO);
        }
        // Zero bytes means the source's end, which the library expects as AVERROR_EOF rather than
        // a zero count.
        if (got == 0) {
            return AVERROR_EOF;
        }
        s->position += got;
        return static_cast<int>(got);
    }

    // The seek callback; it answers the new absolute position, or -1 when the target cannot be
    // resolved or the source refuses it.
    static int64_t SeekBytes(void *opaque, int64_t offset, int whence) {
        auto *s = static_cast<State *>(opaque);
        // AVSEEK_SIZE asks for the total size without moving.
        if (whence & AVSEEK_SIZE) {
            return s->length >= 0 ? s->length : -1;
        }
        int64_t target = offset;
        // AVSEEK_FORCE is only a hint and is masked off before the origin is chosen.
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            // At position 1000, a SEEK_CUR of -200 targets byte 800.
            target = s->position + offset;
            break;
        case SEEK_END:
            if (s->length < 0) {
                return -1;
            }
            target = s->length + offset;
            break;
        default:
            return -1;
        }
        if (target < 0 || s->source->Seek(target) < 0) {
            return -1;
        }
        s->position = target;
        return target;
    }

    // With time base 1/90000, timestamp 180000 becomes 20,000,000; minus an origin of 10,000,000
    // it becomes 10,000,000.
    int64_t ToHns(int64_t timestamp) const { return Ffmpeg().av_rescale_q(timestamp, timeBase, kHns) - originHns; }
};

MediaStreamDecoder::MediaStreamDecoder(std::unique_ptr<State> state) : state(std::move(state)) {}

MediaStreamDecoder::~MediaStreamDecoder() = default;

// Returns null when the file cannot be opened or Start fails; in the second case the State, with
// its FileSource, closes the file.
std::unique_ptr<MediaStreamDecoder> MediaStreamDecoder::OpenPath(const std::string &path, MediaStreamKind kind) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->ownedSource = std::make_unique<FileSource>(file);
    state->source = state->ownedSource.get();
    std::unique_ptr<MediaStreamDecoder> decoder(new MediaStreamDecoder(std::move(state)));
    return decoder->Start(kind) ? std::move(decoder) : nullptr;
}

// The source stays the caller's; the decoder only reads and seeks it.
std::unique_ptr<MediaStreamDecoder> MediaStreamDecoder::OpenSource(MediaByteSource *source, MediaStreamKind kind) {
    if (source == nullptr) {
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->source = source;
    std::unique_ptr<MediaStreamDecoder> decoder(new MediaStreamDecoder(std::move(state)));
    return decoder->Start(kind) ? std::move(decoder) : nullptr;
}

// Returns false on any failure; whatever was made by then is freed with the State when the
// caller's decoder is dropped.
bool MediaStreamDecoder::Start(MediaStreamKind kind) {
    if (!Ffmpeg().loaded) {
        return false;
    }
    QuietLibraryLog();
    State &s = *state;
    // The length is taken before the rewind; sources that cannot tell it still open, with size
    // queries failing later.
    s.length = s.source->Length();
    // The source is rewound so that its position matches the position field, which starts at 0.
    if (s.source->Seek(0) < 0) {
        return false;
    }
    auto *buffer = static_cast<uint8_t *>(Ffmpeg().av_malloc(kIoBufferBytes));
    if (buffer == nullptr) {
        return false;
    }
    // A write flag of 0 makes the context read-only; the State's address is the opaque value that
    // ReadBytes and SeekBytes cast back.
    s.io = Ffmpeg().avio_alloc_context(buffer, kIoBufferBytes, 0, &s, State::ReadBytes, nullptr, State::SeekBytes);
    if (s.io == nullptr) {
        // Freed here only because no context took it; after a successful allocation the buffer
        // belongs to io.
        Ffmpeg().av_free(buffer);
        return false;
    }
    s.format = Ffmpeg().avformat_alloc_context();
    if (s.format == nullptr) {
        return false;
    }
    s.format->pb = s.io;
    // Marks pb as the caller's, so closing the input does not free io, which the destructor frees
    // itself.
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.format->io_open = RefuseNestedOpen;
    // The name is empty because the bytes come from pb; on failure the library frees the context
    // and sets format to null.
    if (Ffmpeg().avformat_open_input(&s.format, "", nullptr, nullptr) < 0) {
        return false; // the library freed the context
    }
    if (Ffmpeg().avformat_find_stream_info(s.format, nullptr) < 0) {
        return false;
    }
    const AVMediaType wanted = kind == MediaStreamKind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    // The first stream of the wanted kind is chosen; every other stream, including later ones of
    // the same kind, is discarded so the demuxer drops its packets.
    for (unsigned i = 0; i < s.format->nb_streams; i++) {
        const AVStream *stream = s.format->streams[i];
        // A cover picture of a sound file is no movie.
        if (s.streamIndex < 0 && stream->codecpar->codec_type == wanted &&
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            s.streamIndex = static_cast<int>(i);
        } else {
            s.format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    if (s.streamIndex < 0) {
        return false;
    }
    AVStream *stream = s.format->streams[s.streamIndex];
    const AVCodec *codec = Ffmpeg().avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr || (s.codec = Ffmpeg().avcodec_alloc_context3(codec)) == nullptr ||
        Ffmpeg().avcodec_parameters_to_context(s.codec, stream->codecpar) < 0) {
        return false;
    }
    // Tells the decoder the time base of the packet timestamps it will receive.
    s.codec->pkt_timebase = stream->time_base;
    if (kind == MediaStreamKind::Video) {
        // Threads are set only for video; sound decoders keep the library's default.
        s.codec->thread_count =
            static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMaxDecoderThreads));
        s.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    if (Ffmpeg().avcodec_open2(s.codec, codec, nullptr) < 0) {
        return false;
    }
    s.packet = Ffmpeg().av_packet_alloc();
    s.frame = Ffmpeg().av_frame_alloc();
    if (s.packet == nullptr || s.frame == nullptr) {
        return false;
    }
    s.timeBase = stream->time_base;
    // start_time is in microseconds: 1,400,000 becomes an origin of 14,000,000. A negative start
    // leaves the origin at 0.
    if (s.format->start_time != AV_NOPTS_VALUE && s.format->start_time > 0) {
        s.originHns = Ffmpeg().av_rescale_q(s.format->start_time, AV_TIME_BASE_Q, kHns);
    }
    // The container's duration is preferred over the stream's; with neither known, durationHns
    // keeps the value it had.
    if (s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0) {
        durationHns = Ffmpeg().av_rescale_q(s.format->duration, AV_TIME_BASE_Q, kHns);
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        durationHns = Ffmpeg().av_rescale_q(stream->duration, stream->time_base, kHns);
    }
    // A length guessed from the bit rate (raw MPEG audio without a length
    // header) is measured instead: the packets' own durations, read without
    // decoding.
    if (kind == MediaStreamKind::Audio && s.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        // This reads every packet of the file and then seeks back, so it has to run before the
        // first frame is decoded; a failed or zero measurement keeps the estimate.
        const int64_t measured = MeasureSoundLength();
        if (measured > 0) {
            durationHns = measured;
        }
    }
    // The first frame must decode: a file whose data is damaged fails here.
    if (NextFrame() != 1) {
        return false;
    }
    // The decoded frame stays held, so the first ReadPicture or ReadSound hands it out instead of
    // decoding past it.
    s.holding = true;
    if (kind == MediaStreamKind::Video) {
        // The decoder's size is preferred and the frame's used only when the decoder gives none;
        // later pictures of another size are scaled to this one.
        const int width = s.codec->width > 0 ? s.codec->width : s.frame->width;
        const int height = s.codec->height > 0 ? s.codec->height : s.frame->height;
        if (width <= 0 || height <= 0 || width > static_cast<int>(kMediaMaxPictureSide) ||
            height > static_cast<int>(kMediaMaxPictureSide)) {
            return false;
        }
        // The average rate is tried first, then the stream's base rate, then the decoder's; with
        // none valid the open fails.
        AVRational rate = stream->avg_frame_rate;
        if (!ValidRational(rate)) {
            rate = stream->r_frame_rate;
        }
        if (!ValidRational(rate)) {
            rate = s.codec->framerate;
        }
        if (!ValidRational(rate)) {
            return false;
        }
        // Reduced to lowest terms with both parts at most INT32_MAX, so 60000/2002 becomes
        // 30000/1001 before the uint32 casts.
        Ffmpeg().av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT32_MAX);
        AVRational aspect = stream->sample_aspect_ratio;
        if (!ValidRational(aspect)) {
            aspect = s.codec->sample_aspect_ratio;
        }
        if (!ValidRational(aspect)) {
            aspect = AVRational{1, 1};
        }
        video = MediaVideoFormat{static_cast<uint32_t>(width),      static_cast<uint32_t>(height),
                                 static_cast<uint32_t>(rate.num),   static_cast<uint32_t>(rate.den),
                                 static_cast<uint32_t>(aspect.num), static_cast<uint32_t>(aspect.den)};
        const int64_t first = s.frame->best_effort_timestamp;
        s.nextPictureHns = first != AV_NOPTS_VALUE ? s.ToHns(first) : 0;
    } else {
        // Channels and rate come from the decoded frame; 6 channels are announced as 2 and mixed
        // down by the resampler, mono stays mono.
        const int channels = s.frame->ch_layout.nb_channels;
        if (channels <= 0 || channels > kMaxChannels || s.frame->sample_rate <= 0 || s.frame->sample_rate > kMaxRate) {
            return false;
        }
        // The output rate is the first frame's rate, so the resampler converts only format and
        // layout unless a later frame changes rate.
        audio =
            MediaAudioFormat{static_cast<uint32_t>(std::min(channels, 2)), static_cast<uint32_t>(s.frame->sample_rate)};
    }
    return true;
}

// Returns the stream's length in hns from packet durations, or -1 when the demuxer cannot seek
// back to the start afterwards.
int64_t MediaStreamDecoder::MeasureSoundLength() {
    State &s = *state;
    int64_t first = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE;
    int64_t summed = 0;
    while (Ffmpeg().av_read_frame(s.format, s.packet) >= 0) {
        if (s.packet->stream_index == s.streamIndex && s.packet->duration > 0) {
            const int64_t start = s.packet->pts != AV_NOPTS_VALUE ? s.packet->pts : s.packet->dts;
            if (start != AV_NOPTS_VALUE) {
                first = first == AV_NOPTS_VALUE ? start : std::min(first, start);
                end = end == AV_NOPTS_VALUE ? start + s.packet->duration : std::max(end, start + s.packet->duration);
            }
            summed += s.packet->duration;
        }
        Ffmpeg().av_packet_unref(s.packet);
    }
    // A timestamp seek to 0 is tried first and a byte seek to 0 as the fallback.
    const bool back = Ffmpeg().avformat_seek_file(s.format, s.streamIndex, INT64_MIN, 0, 0, 0) >= 0 ||
                      Ffmpeg().av_seek_frame(s.format, s.streamIndex, 0, AVSEEK_FLAG_BYTE) >= 0;
    if (!back) {
        return -1;
    }
    // Summed durations are preferred; when no packet had a duration, the answer is 0, which Start
    // ignores. 1000 packets of 1152 in time base 1/44100 give about 261,224,490.
    const int64_t length = summed > 0 ? summed : (first != AV_NOPTS_VALUE ? end - first : 0);
    return Ffmpeg().av_rescale_q(length, s.timeBase, kHns);
}

// Returns 1 with a frame in frame, 0 at the end, -1 on a source or decoder error. The decoder is
// asked for a frame first because it may still hold frames from packets already sent; a packet is
// read only when it answers EAGAIN.
int MediaStreamDecoder::NextFrame() {
    State &s = *state;
    int idle = 0;
    for (;;) {
        // Overwrites frame, so a held frame must be handed out or unreferenced before this is
        // called.
        const int received = Ffmpeg().avcodec_receive_frame(s.codec, s.frame);
        if (received == 0) {
            return 1;
        }
        if (received == AVERROR_EOF) {
            return 0;
        }
        // While draining, EAGAIN or any other error counts as the end; before draining, any answer
        // other than EAGAIN is an error.
        if (received != AVERROR(EAGAIN) || s.draining) {
            return s.draining ? 0 : -1;
        }
        // idle counts reads within this one call, so the limit applies to each search for a frame
        // and not to the whole stream.
        if (++idle > kMaxReadsWithoutFrame) {
            return 0;
        }
        const int read = Ffmpeg().av_read_frame(s.format, s.packet);
        // A read that asks to be retried is retried, and still counts toward the limit.
        if (read == AVERROR(EAGAIN)) {
            continue;
        }
        // readFailed is set only by ReadBytes, so a source failure is reported as -1 and not
        // treated as the data's end.
        if (read < 0 && s.readFailed) {
            return -1;
        }
        if (read < 0) {
            // The end of the data, or data that cannot be read further: hand
            // out what the decoder still holds.
            s.draining = true;
            Ffmpeg().avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        // Packets of other streams are only released.
        if (s.packet->stream_index == s.streamIndex) {
            Ffmpeg().avcodec_send_packet(s.codec, s.packet); // a packet that does not decode is skipped
        }
        Ffmpeg().av_packet_unref(s.packet);
    }
}

// Copies one picture into the caller's planes: width by height luma bytes and two chroma planes of
// half the width and height, at the given pitches. Returns 1, or NextFrame's 0 or -1.
int MediaStreamDecoder::ReadPicture(const MediaPlanes &planes, int64_t *timeHns) {
    State &s = *state;
    if (!s.holding) {
        const int got = NextFrame();
        if (got != 1) {
            return got;
        }
    }
    s.holding = false;
    const AVFrame *picture = s.frame;
    const int width = static_cast<int>(video.width), height = static_cast<int>(video.height);
    // A direct copy is made only from planar 4:2:0, including the full-range J variant, at the
    // announced size; any other format or size is scaled.
    const bool planar420 = (s.frame->format == AV_PIX_FMT_YUV420P || s.frame->format == AV_PIX_FMT_YUVJ420P) &&
                           s.frame->width == width && s.frame->height == height;
    if (!planar420) {
        // Made once at the announced size and reused for every later picture.
        if (s.converted == nullptr) {
            s.converted = Ffmpeg().av_frame_alloc();
            if (s.converted == nullptr) {
                return -1;
            }
            s.converted->format = AV_PIX_FMT_YUV420P;
            s.converted->width = width;
            s.converted->height = height;
            if (Ffmpeg().av_frame_get_buffer(s.converted, 0) < 0) {
                Ffmpeg().av_frame_free(&s.converted);
                return -1;
            }
        }
        // The cached-context call reuses the scaler while the input size and format stay the same
        // and builds a new one when they change.
        s.scaler = Ffmpeg().sws_getCachedContext(s.scaler, s.frame->width, s.frame->height,
                                                 static_cast<AVPixelFormat>(s.frame->format), width, height,
                                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (s.scaler == nullptr || Ffmpeg().sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, s.frame->height,
                                                      s.converted->data, s.converted->linesize) <= 0) {
            // The frame is released on failure so that the next call decodes a new one.
            Ffmpeg().av_frame_unref(s.frame);
            return -1;
        }
        picture = s.converted;
    }
    // Rows are copied one by one because the frame's line size and the caller's pitch can differ.
    for (int y = 0; y < height; y++) {
        std::memcpy(planes.y + static_cast<size_t>(y) * planes.yPitch, picture->data[0] + y * picture->linesize[0],
                    width);
    }
    for (int y = 0; y < height / 2; y++) {
        std::memcpy(planes.u + static_cast<size_t>(y) * planes.uvPitch, picture->data[1] + y * picture->linesize[1],
                    width / 2);
        std::memcpy(planes.v + static_cast<size_t>(y) * planes.uvPitch, picture->data[2] + y * picture->linesize[2],
                    width / 2);
    }
    // The timestamp comes from the decoded frame even when the scaled copy supplied the pixels.
    const int64_t stamp = s.frame->best_effort_timestamp;
    *timeHns = stamp != AV_NOPTS_VALUE ? s.ToHns(stamp) : s.nextPictureHns;
    // At 30000/1001 frames per second, one frame adds 10,010,000,000 / 30000 = 333,666 hns after
    // integer division.
    s.nextPictureHns = *timeHns + static_cast<int64_t>(video.fpsDenominator) * 10000000 / video.fpsNumerator;
    Ffmpeg().av_frame_unref(s.frame);
    return 1;
}

// Hands out one decoded frame as interleaved signed 16-bit PCM at the announced channels and rate,
// with firstSample the index of its first sample at that rate; returns 1, or NextFrame's 0 or -1.
int MediaStreamDecoder::ReadSound(std::vector<uint8_t> *pcm, int64_t *firstSample) {
    State &s = *state;
    for (;;) {
        if (!s.holding) {
            const int got = NextFrame();
            if (got != 1) {
                return got;
            }
        }
        s.holding = false;
        AVFrame *frame = s.frame;
        // A frame without channels, rate or samples is dropped and the next one decoded.
        if (frame->ch_layout.nb_channels <= 0 || frame->sample_rate <= 0 || frame->nb_samples <= 0) {
            Ffmpeg().av_frame_unref(frame);
            continue;
        }
        // The converter follows the frames' format; the output stays fixed.
        if (s.resampler == nullptr || s.resamplerFormat != frame->format || s.resamplerRate != frame->sample_rate ||
            Ffmpeg().av_channel_layout_compare(&s.resamplerLayout, &frame->ch_layout) != 0) {
            Ffmpeg().swr_free(&s.resampler);
            Ffmpeg().av_channel_layout_uninit(&s.resamplerLayout);
            AVChannelLayout in{}, out{};
            // An unspecified layout is replaced by the default one for its channel count, so the
            // resampler has positions to mix from.
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                Ffmpeg().av_channel_layout_default(&in, frame->ch_layout.nb_channels);
            } else {
                Ffmpeg().av_channel_layout_copy(&in, &frame->ch_layout);
            }
            // The output layout is the default for 1 or 2 channels.
            Ffmpeg().av_channel_layout_default(&out, static_cast<int>(audio.channels));
            const int made = Ffmpeg().swr_alloc_set_opts2(
                &s.resampler, &out, AV_SAMPLE_FMT_S16, static_cast<int>(audio.rate), &in,
                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
            Ffmpeg().av_channel_layout_uninit(&in);
            Ffmpeg().av_channel_layout_uninit(&out);
            if (made < 0 || Ffmpeg().swr_init(s.resampler) < 0) {
                Ffmpeg().swr_free(&s.resampler);
                Ffmpeg().av_frame_unref(frame);
                return -1;
            }
            s.resamplerFormat = frame->format;
            s.resamplerRate = frame->sample_rate;
            // The frame's own layout is stored, not the default built from it, so the next
            // comparison matches frames of the same layout.
            Ffmpeg().av_channel_layout_copy(&s.resamplerLayout, &frame->ch_layout);
        }
        // The upper bound of samples this input can produce, including samples the resampler still
        // holds.
        const int capacity = Ffmpeg().swr_get_out_samples(s.resampler, frame->nb_samples);
        if (capacity < 0) {
            Ffmpeg().av_frame_unref(frame);
            return -1;
        }
        const size_t frameBytes = 2 * static_cast<size_t>(audio.channels);
        // Sized to that bound before converting and shrunk to the count converted below.
        pcm->resize(static_cast<size_t>(capacity) * frameBytes);
        uint8_t *out = pcm->data();
        const int converted = Ffmpeg().swr_convert(
            s.resampler, &out, capacity, const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
        const int64_t stamp = frame->best_effort_timestamp;
        Ffmpeg().av_frame_unref(frame);
        if (converted < 0) {
            return -1;
        }
        // The resampler can take a frame and give nothing yet; the next frame is then decoded.
        if (converted == 0) {
            continue;
        }
        pcm->resize(static_cast<size_t>(converted) * frameBytes);
        // Seeded from the first frame after open or MoveTo and then only counted on, so later
        // timestamps do not move it: 2.5 s at 48000 Hz gives 120,000, and a negative time gives 0.
        if (s.nextSample < 0) {
            s.nextSample = stamp != AV_NOPTS_VALUE
                               ? std::max<int64_t>(0, Ffmpeg().av_rescale(s.ToHns(stamp), audio.rate, 10000000))
                               : 0;
        }
        int64_t first = s.nextSample;
        s.nextSample += converted;
        // With seekSample 120,000 and a batch of 1024 starting at 119,000, nextSample becomes
        // 120,024; 1000 stereo frames (4000 bytes) are erased and 24 samples start at 120,000.
        if (s.seekSample >= 0) {
            // Samples before the seek's target are the decoder's run-up.
            if (s.nextSample <= s.seekSample) {
                continue;
            }
            // Only the first batch that reaches the target is trimmed; seekSample is then cleared.
            if (first < s.seekSample) {
                pcm->erase(pcm->begin(), pcm->begin() + static_cast<ptrdiff_t>((s.seekSample - first) * frameBytes));
                first = s.seekSample;
            }
            s.seekSample = -1;
        }
        *firstSample = first;
        return 1;
    }
}

// Returns 0 or -1; negative times are taken as 0. Sound starts with a 2 s back-off and video with
// none; each time the first frame lands too late the back-off grows, so the loop ends at the
// latest when from reaches 0.
int MediaStreamDecoder::SeekHns(int64_t timeHns) {
    State &s = *state;
    timeHns = std::max<int64_t>(timeHns, 0);
    const bool sound = s.codec->codec_type == AVMEDIA_TYPE_AUDIO;
    // Some demuxers land after the time asked for (their index is coarse or
    // guessed from the bit rate): the first frame is looked at, and the seek
    // goes further back until it starts at or before the time.
    int64_t backoff = sound ? kSoundPrerollHns : 0;
    for (;;) {
        // Sound may start before the presentation (an encoder's priming
        // frames): a seek near the start begins with those.
        const int64_t from = sound ? timeHns - backoff : std::max<int64_t>(timeHns - backoff, 0);
        if (MoveTo(from) < 0) {
            return -1;
        }
        // A first picture without a timestamp is given the target time.
        s.nextPictureHns = timeHns;
        // The first sample at or after the time.
        s.seekSample = sound ? Ffmpeg().av_rescale_rnd(timeHns, audio.rate, 10000000, AV_ROUND_UP) : -1;
        const int got = NextFrame();
        if (got < 0) {
            return -1;
        }
        // A frame decoded here stays held, so the next read hands it out first.
        s.holding = got == 1;
        const int64_t stamp = s.holding ? s.frame->best_effort_timestamp : AV_NOPTS_VALUE;
        // Sound needs some run-up before its target as well.
        const int64_t latest = sound ? from + (timeHns - from) / 2 : timeHns;
        // Once from is at or before 0 there is nothing earlier to try, so the seek ends there even
        // without a frame or timestamp.
        if (from <= 0 || (stamp != AV_NOPTS_VALUE && s.ToHns(stamp) <= latest)) {
            return 0;
        }
        // Sound goes 2 s, then 4 s, then 8 s; video goes 0, then 1 s, then 2 s.
        backoff = std::max<int64_t>(backoff * 2, 10000000);
    }
}

// Repositions the demuxer at or before a time in hns and resets all decoding state; returns 0 or
// -1.
int MediaStreamDecoder::MoveTo(int64_t timeHns) {
    State &s = *state;
    // The inverse of ToHns: the origin is added back before converting to the stream's time base.
    const int64_t target = Ffmpeg().av_rescale_q(timeHns + s.originHns, kHns, s.timeBase);
    // The last key point at or before the time; without one the nearest
    // one, and without an index the file's start (the callers read on to
    // their target).
    if (Ffmpeg().avformat_seek_file(s.format, s.streamIndex, INT64_MIN, target, target, 0) < 0 &&
        Ffmpeg().avformat_seek_file(s.format, s.streamIndex, INT64_MIN, target, INT64_MAX, 0) < 0 &&
        Ffmpeg().av_seek_frame(s.format, s.streamIndex, 0, AVSEEK_FLAG_BYTE) < 0) {
        return -1;
    }
    // Flushing drops the decoder's frames from before the seek, and the resets make the next
    // NextFrame read afresh instead of treating the stream as drained or failed.
    Ffmpeg().avcodec_flush_buffers(s.codec);
    Ffmpeg().av_frame_unref(s.frame);
    s.holding = false;
    s.draining = false;
    s.readFailed = false;
    s.nextSample = -1;
    // Freeing the resampler drops samples it holds from before the seek; ReadSound builds a new
    // one for the next frame, and nextSample is seeded again from that frame's time.
    Ffmpeg().swr_free(&s.resampler);
    return 0;
}
