/*
 * Makes the media files that decoding tests compare against, from a list of recipes for the ffmpeg
 * command-line tool, and caches their paths and bytes for the program's life. BareMediaDecoder
 * opens a file with the FFmpeg libraries and hands out decoded frames one at a time.
 * ReferencePictures and ReferenceSound use it to give a file's pictures as 4:2:0 planes plus BGRA,
 * and its sound as interleaved 16-bit PCM.
 */
#include "support/media_fixtures.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>

#include "support/temp_folder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// 64 by 48 pixels at 25 pictures a second for 2 seconds, so 50 pictures go to each video encoder.
const char kPicture[] = "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2";

std::string Sine(int rate) {
    // A 440 Hz tone with beeps, 2 seconds long, at the sample rate given.
    return "-f lavfi -i sine=frequency=440:beep_factor=3:sample_rate=" + std::to_string(rate) + ":duration=2";
}

// AAC is made without noise substitution: its decoder draws that noise from
// a state that a seek does not reset, so samples after a seek could not be
// compared with the whole decode.
struct Recipe {
    // Its kind, file name and whether it holds video.
    MediaFixtureInfo info;
    std::string arguments; // inputs and codecs, before the output name
};

// This order is the order that AllMediaFixtures and MovieMediaFixtures report.
const std::vector<Recipe> &Recipes() {
    static const std::vector<Recipe> recipes = {
        {{MediaFixture::H264AacMp4, "h264_aac.mp4", true},
         std::string(kPicture) + " " + Sine(44100) +
             " -ac 2 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -c:a aac -aac_pns 0 -b:a 96k"},
        {{MediaFixture::Mpeg4PcmAvi, "mpeg4.avi", true},
         std::string(kPicture) + " " + Sine(22050) + " -ac 2 -c:v mpeg4 -q:v 4 -c:a pcm_s16le"},
        {{MediaFixture::Mpeg1Mp2Mpg, "mpeg1.mpg", true},
         std::string(kPicture) + " " + Sine(44100) + " -ac 2 -c:v mpeg1video -q:v 4 -c:a mp2 -f mpeg"},
        {{MediaFixture::Vp8VorbisWebm, "vp8_vorbis.webm", true},
         std::string(kPicture) + " " + Sine(48000) + " -ac 2 -c:v libvpx -b:v 200k -c:a libvorbis"},
        {{MediaFixture::Wmv2Wma2Wmv, "wmv2_wma2.wmv", true},
         std::string(kPicture) + " " + Sine(22050) + " -ac 2 -c:v wmv2 -q:v 4 -c:a wmav2 -b:a 64k"},
        {{MediaFixture::AacM4a, "sound.m4a", false}, Sine(44100) + " -ac 2 -c:a aac -aac_pns 0 -b:a 96k"},
        {{MediaFixture::FlacSound, "sound.flac", false}, Sine(48000) + " -ac 2 -c:a flac"},
        {{MediaFixture::Wma2Wma, "sound.wma", false}, Sine(22050) + " -ac 1 -c:a wmav2 -b:a 48k"},
    };
    return recipes;
}

std::string ToolCommand(const std::string &arguments, const std::string &out) {
    // The output path is single-quoted for the shell; -y overwrites an existing file and all tool
    // output is discarded.
    return "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " '" + out + "' >/dev/null 2>&1";
}

bool RunTool(const std::string &arguments, const std::string &out) {
    // True only when the shell reports exit status 0.
    return std::system(ToolCommand(arguments, out).c_str()) == 0;
}

struct Made {
    std::string path;
    std::vector<uint8_t> bytes;
};

// Every fixture is made at the first use of any, the tool running for all
// of them at once.
const Made &MadeFixture(MediaFixture kind) {
    // The folder is built before the cache, so as a static it is destroyed after it, at program
    // end.
    static TempFolder folder;
    static const std::map<MediaFixture, Made> made = [] {
        std::string script;
        for (const Recipe &recipe : Recipes()) {
            // Each command ends in " &" and the closing "wait" holds the shell until every encode
            // has ended; exit statuses are not checked here.
            script += ToolCommand(recipe.arguments, (folder / recipe.info.name).string()) + " &\n";
        }
        std::system((script + "wait\n").c_str());
        std::map<MediaFixture, Made> all;
        for (const Recipe &recipe : Recipes()) {
            // Filled only after the wait, so each file is read once its encode has ended.
            Made &entry = all[recipe.info.kind];
            entry.path = (folder / recipe.info.name).string();
            const std::string bytes = ReadWholeFile(entry.path);
            entry.bytes.assign(bytes.begin(), bytes.end());
        }
        return all;
    }();
    // at throws std::out_of_range for a kind that has no recipe.
    return made.at(kind);
}

} // namespace

const std::vector<MediaFixtureInfo> &AllMediaFixtures() {
    static const std::vector<MediaFixtureInfo> all = [] {
        std::vector<MediaFixtureInfo> list;
        for (const Recipe &recipe : Recipes()) {
            list.push_back(recipe.info);
        }
        return list;
    }();
    return all;
}

const std::vector<uint8_t> &MediaFixtureBytes(MediaFixture kind) {
    return MadeFixture(kind).bytes;
}

const std::string &MediaFixturePath(MediaFixture kind) {
    return MadeFixture(kind).path;
}

// Made at once and judged by exit status; for 320, 240, 30 and 1.5 the source reads
// "testsrc2=size=320x240:rate=30:duration=1.500000", since std::to_string prints six decimals.
bool MakeTestMovie(const std::string &path, int width, int height, int fps, double seconds) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return RunTool("-f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(fps) + ":duration=" +
                       std::to_string(seconds) + " -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                       " -ac 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac",
                   path);
}

// Packet and frame are allocated first so the destructor can free them whatever fails later; an
// early return leaves codec null, which makes Next return false.
BareMediaDecoder::BareMediaDecoder(const std::string &path, AVMediaType type, int threads)
    : packet(av_packet_alloc()), frame(av_frame_alloc()) {
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        return;
    }
    // Takes the first stream of the type, skipping attached pictures such as cover art, which also
    // count as video streams.
    for (unsigned i = 0; i < format->nb_streams && stream < 0; i++) {
        if (format->streams[i]->codecpar->codec_type == type &&
            (format->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            stream = static_cast<int>(i);
        }
    }
    if (stream < 0) {
        return;
    }
    const AVCodec *decoder = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    codec->pkt_timebase = format->streams[stream]->time_base;
    // A positive count turns on frame and slice threading; zero or less keeps the library's
    // default.
    if (threads > 0) {
        codec->thread_count = threads;
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    if (avcodec_open2(codec, decoder, nullptr) < 0) {
        avcodec_free_context(&codec);
    }
}

BareMediaDecoder::~BareMediaDecoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
}

// Asks for a frame first and reads packets only on EAGAIN. At end of input a null packet starts
// draining, after which EAGAIN or any other result ends the frames. Packets of other streams are
// dropped without decoding.
bool BareMediaDecoder::Next() {
    if (codec == nullptr) {
        return false;
    }
    for (;;) {
        const int got = avcodec_receive_frame(codec, frame);
        if (got == 0) {
            return true;
        }
        if (got != AVERROR(EAGAIN) || draining) {
            return false;
        }
        if (av_read_frame(format, packet) < 0) {
            draining = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index == stream) {
            avcodec_send_packet(codec, packet);
        }
        av_packet_unref(packet);
    }
}

std::vector<MediaFixtureInfo> MovieMediaFixtures() {
    std::vector<MediaFixtureInfo> movies;
    for (const MediaFixtureInfo &info : AllMediaFixtures()) {
        if (info.video) {
            movies.push_back(info);
        }
    }
    return movies;
}

std::string MediaFixtureTestName(const MediaFixtureInfo &info) {
    // "h264_aac.mp4" becomes "h264_aac_mp4", since every character but letters and digits turns
    // into an underscore.
    std::string name = info.name;
    for (char &c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

// Decodes up to maxPictures pictures of the first video stream in output order. Each keeps its
// size, its time in 100-nanosecond units, copies of the three 4:2:0 planes and a BGRA image made
// from them.
std::vector<ReferencePicture> ReferencePictures(const std::string &path, size_t maxPictures) {
    std::vector<ReferencePicture> pictures;
    BareMediaDecoder decoder(path, AVMEDIA_TYPE_VIDEO);
    SwsContext *toPlanes = nullptr;
    SwsContext *toBgra = nullptr;
    AVFrame *planes = av_frame_alloc();
    while (pictures.size() < maxPictures && decoder.Next()) {
        const AVFrame *f = decoder.frame;
        const AVPixelFormat format = static_cast<AVPixelFormat>(f->format);
        ReferencePicture picture;
        picture.width = f->width;
        picture.height = f->height;
        const AVRational tb = decoder.format->streams[decoder.stream]->time_base;
        // A timestamp of 2 in a 1/25 time base gives 800000.
        picture.timeHns = av_rescale_q(f->best_effort_timestamp, tb, AVRational{1, 10000000});
        // The 4:2:0 planes (converted when the codec gives another layout).
        const AVFrame *source = f;
        // Other layouts are converted bicubically into the reused planes frame; the full-range
        // 4:2:0 layout is taken as it stands.
        if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) {
            av_frame_unref(planes);
            planes->format = AV_PIX_FMT_YUV420P;
            planes->width = f->width;
            planes->height = f->height;
            av_frame_get_buffer(planes, 0);
            toPlanes = sws_getCachedContext(toPlanes, f->width, f->height, format, f->width, f->height,
                                            AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
            sws_scale(toPlanes, f->data, f->linesize, 0, f->height, planes->data, planes->linesize);
            source = planes;
        }
        const int w = f->width, h = f->height;
        // Copies w bytes of each row and drops the line padding: a 64 by 48 picture gives 3072 Y
        // bytes and 768 each of U and V.
        for (int y = 0; y < h; y++) {
            picture.y.insert(picture.y.end(), source->data[0] + y * source->linesize[0],
                             source->data[0] + y * source->linesize[0] + w);
        }
        for (int y = 0; y < h / 2; y++) {
            picture.u.insert(picture.u.end(), source->data[1] + y * source->linesize[1],
                             source->data[1] + y * source->linesize[1] + w / 2);
            picture.v.insert(picture.v.end(), source->data[2] + y * source->linesize[2],
                             source->data[2] + y * source->linesize[2] + w / 2);
        }
        // Rows are packed at w * 4 bytes, so 64 by 48 gives 12288 bytes.
        picture.bgra.resize(static_cast<size_t>(w) * h * 4);
        toBgra = sws_getCachedContext(toBgra, w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA,
                                      SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        uint8_t *out[1] = {picture.bgra.data()};
        const int outPitch[1] = {w * 4};
        sws_scale(toBgra, source->data, source->linesize, 0, h, out, outPitch);
        pictures.push_back(std::move(picture));
        av_frame_unref(decoder.frame);
    }
    av_frame_free(&planes);
    sws_freeContext(toPlanes);
    sws_freeContext(toBgra);
    return pictures;
}

// Decodes the first audio stream to interleaved signed 16-bit PCM at the stream's own rate with at
// most two channels, the resampler being set up from the first frame. When no frame decodes, the
// result is empty and channels and rate get 0.
std::vector<uint8_t> ReferenceSound(const std::string &path, int *channels, int *rate) {
    std::vector<uint8_t> pcm;
    BareMediaDecoder decoder(path, AVMEDIA_TYPE_AUDIO);
    SwrContext *resampler = nullptr;
    int outChannels = 0, outRate = 0;
    while (decoder.Next()) {
        AVFrame *f = decoder.frame;
        if (resampler == nullptr) {
            outChannels = std::min(f->ch_layout.nb_channels, 2);
            outRate = f->sample_rate;
            AVChannelLayout out{};
            av_channel_layout_default(&out, outChannels);
            swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, outRate, &f->ch_layout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
            swr_init(resampler);
        }
        // capacity bounds what this call can give, including samples the resampler holds; only got
        // samples are kept at outChannels * 2 bytes each, so 1024 stereo samples add 4096 bytes.
        const int capacity = swr_get_out_samples(resampler, f->nb_samples);
        std::vector<uint8_t> block(static_cast<size_t>(capacity) * outChannels * 2);
        uint8_t *out = block.data();
        const int got =
            swr_convert(resampler, &out, capacity, const_cast<const uint8_t **>(f->extended_data), f->nb_samples);
        if (got > 0) {
            pcm.insert(pcm.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(got) * outChannels * 2);
        }
        av_frame_unref(f);
    }
    swr_free(&resampler);
    if (channels != nullptr) {
        *channels = outChannels;
    }
    if (rate != nullptr) {
        *rate = outRate;
    }
    return pcm;
}
