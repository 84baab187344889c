// Movie and sound files in the formats of the platform media framework, made
// at test time with the ffmpeg tool (2 seconds, 64 x 48, 25 frames per
// second), and their reference decodes by a bare libavcodec loop (pictures
// with libswscale, sound with libswresample).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

enum class MediaFixture {
    H264AacMp4,
    Mpeg4PcmAvi,
    Mpeg1Mp2Mpg,
    Vp8VorbisWebm,
    Wmv2Wma2Wmv,
    AacM4a,
    Wma2Wma,
    FlacSound,
};

struct MediaFixtureInfo {
    MediaFixture kind;
    const char *name; // file name with its extension
    bool video;
};

// Every fixture, the movies first.
const std::vector<MediaFixtureInfo> &AllMediaFixtures();
// The fixtures with a picture.
std::vector<MediaFixtureInfo> MovieMediaFixtures();
// The fixture's file name as a test name (letters, digits and '_').
std::string MediaFixtureTestName(const MediaFixtureInfo &info);
// The fixture's bytes, made once per test program; empty when the tool fails.
const std::vector<uint8_t> &MediaFixtureBytes(MediaFixture kind);
// A path of the fixture's file (made once per test program, removed at exit).
const std::string &MediaFixturePath(MediaFixture kind);
// Writes any movie of the given size, rate and length with the tool (H.264
// and AAC in MP4); false when the tool fails.
bool MakeTestMovie(const std::string &path, int width, int height, int fps, double seconds);

struct ReferencePicture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v; // tightly packed; chroma sides rounded down
    std::vector<uint8_t> bgra;    // width x height x 4
    int64_t timeHns = 0;
};

// The first video stream's pictures in order (at most maxPictures).
std::vector<ReferencePicture> ReferencePictures(const std::string &path, size_t maxPictures = 1000);
// The first audio stream as interleaved 16-bit PCM at its own rate, in at
// most two channels; channels and rate are written when given.
std::vector<uint8_t> ReferenceSound(const std::string &path, int *channels = nullptr, int *rate = nullptr);

// A bare libavcodec decoder of a file's first stream of the type (attached
// pictures skipped); threads > 0 sets the codec's frame and slice threads.
struct BareMediaDecoder {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet;
    AVFrame *frame;
    int stream = -1;
    bool draining = false;

    BareMediaDecoder(const std::string &path, AVMediaType type, int threads = 0);
    ~BareMediaDecoder();
    BareMediaDecoder(const BareMediaDecoder &) = delete;
    BareMediaDecoder &operator=(const BareMediaDecoder &) = delete;
    // The next frame into frame; false at the end.
    bool Next();
};
