// Decoding of one stream of a media file with FFmpeg (libavformat,
// libavcodec, libswscale, libswresample): the first video stream as 8-bit
// 4:2:0 planes, or the first audio stream as interleaved 16-bit PCM. The file
// is read from a path or through a byte source of the caller; no name is ever
// handed to the library, so it opens no other file and no network address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The bytes of a media file when they do not come from a path.
class MediaByteSource {
public:
    // Bytes read, 0 at the end, negative on failure.
    virtual int64_t Read(uint8_t *buffer, int64_t count) = 0;
    // Moves to an absolute position: 0, or negative on failure.
    virtual int Seek(int64_t position) = 0;
    virtual int64_t Length() = 0;

protected:
    ~MediaByteSource() = default;
};

enum class MediaStreamKind { Video, Audio };

struct MediaVideoFormat {
    uint32_t width, height;
    uint32_t fpsNumerator, fpsDenominator;
    uint32_t aspectNumerator, aspectDenominator;
};

// Decoded sound is always interleaved signed 16-bit samples, at the stream's
// own rate; more than two channels are mixed down to two.
struct MediaAudioFormat {
    uint32_t channels, rate;
};

// Pictures larger than this on either side are refused at open.
constexpr uint32_t kMediaMaxPictureSide = 8192;

// One planar 4:2:0 destination: width x height luma bytes, (width / 2) x
// (height / 2) bytes of each chroma plane (sides rounded down).
struct MediaPlanes {
    uint8_t *y, *u, *v;
    uint32_t yPitch, uvPitch;
};

class MediaStreamDecoder {
public:
    // Null when the file holds no decodable stream of the kind, its first
    // picture or sound does not decode, or a picture side is out of bounds.
    static std::unique_ptr<MediaStreamDecoder> OpenPath(const std::string &path, MediaStreamKind kind);
    // The source must outlive the decoder.
    static std::unique_ptr<MediaStreamDecoder> OpenSource(MediaByteSource *source, MediaStreamKind kind);
    ~MediaStreamDecoder();
    MediaStreamDecoder(const MediaStreamDecoder &) = delete;
    MediaStreamDecoder &operator=(const MediaStreamDecoder &) = delete;

    const MediaVideoFormat &Video() const { return video; }
    const MediaAudioFormat &Audio() const { return audio; }
    // The presentation's length in 100-ns units, -1 when unknown.
    int64_t DurationHns() const { return durationHns; }

    // The next picture into the planes: 1, 0 at the end of the stream, -1 on
    // failure. The time is the picture's presentation time in 100-ns units.
    int ReadPicture(const MediaPlanes &planes, int64_t *timeHns);
    // The next block of PCM (replacing pcm's content): 1, 0 at the end, -1 on
    // failure. firstSample is the block's position in samples of the output
    // rate from the start of the presentation.
    int ReadSound(std::vector<uint8_t> *pcm, int64_t *firstSample);
    // Moves to the last key point at or before the time (100-ns units); the
    // next read decodes from there. 0 or -1.
    int SeekHns(int64_t timeHns);

    struct State;

private:
    explicit MediaStreamDecoder(std::unique_ptr<State> state);
    bool Start(MediaStreamKind kind);
    // One demuxer seek to the last key point at or before the time, with the
    // decoder emptied: 0 or -1.
    int MoveTo(int64_t timeHns);
    // The sound's length in 100-ns units from a pass over its packets, the
    // demuxer put back at the start; -1 when it cannot go back.
    int64_t MeasureSoundLength();
    // Decodes the next frame of the stream into the state's frame: 1, 0 at
    // the end, -1 on failure.
    int NextFrame();

    std::unique_ptr<State> state;
    MediaVideoFormat video{};
    MediaAudioFormat audio{};
    int64_t durationHns = -1;
};
