// MPEG audio frame headers and the MP3 setup of the platform decoder chain:
// skips an ID3v2 tag and a "TAG" trailer, walks the frames to find the first
// one at the stream's highest rate and to count the samples, and hands the
// frame span to the codec table as MPEG Layer 3.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "rezov/base/memory.h"
#include "rezov/sound/platform_decoders.h"

namespace {

// Rows are chosen by version and layer in ParseMpegAudioFrameHeader, and columns by the header's
// 4-bit bitrate index in kbps; index 0 gives 0 and index 15 is refused before lookup.
constexpr uint16_t kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2/2.5 Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG-2/2.5 Layers II, III
};
// Rows follow the version codes (0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5), and columns the 2-bit rate
// index; index 3 is refused before lookup.
constexpr uint32_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
constexpr uint32_t kMetricMaxSizeFormat = 50;
// Frame positions and ends are kept as uint32_t, so only files below 2^32 bytes are accepted.
constexpr int64_t kMaxFileBytes = int64_t{1} << 32;

#pragma pack(push, 1)
// Packed so its bytes can be copied straight into the decoder's source format: an 18-byte wave
// header followed by the 12 bytes that extraSize announces.
struct MpegLayer3Format {
    AcmWaveFormat wfx;
    uint16_t wID;
    uint32_t fdwFlags;
    uint16_t nBlockSize;
    uint16_t nFramesPerBlock;
    uint16_t nCodecDelay;
};
#pragma pack(pop)
// Guards the packed layout that the memcpy into sourceFormat relies on.
static_assert(sizeof(MpegLayer3Format) == 30);

// Returns the byte as 0..255, or -1 at the end of the stream or on a read failure, so callers can
// tell the end apart from a 0xFF byte.
int ReadByte(SoundConverter *c) {
    uint8_t byte = 0;
    return c->Stream.read(&byte, 1, 1, c->StreamData) == 1 ? byte : -1;
}

// Used once sourceFormat has been allocated: it frees that buffer so a failed setup leaves nothing
// behind, then reports failure.
int Refuse(SoundConverter *c) {
    AcmDecoderState &s = AcmState(c);
    if (s.sourceFormat != nullptr) {
        MemFree(s.sourceFormat);
        s.sourceFormat = nullptr;
    }
    return -1;
}

uint32_t BigEndian32(const uint8_t *bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Samples the decoder drops from a Layer III stream that opens with an
// encoder's information frame: that frame itself (it carries no audio), and
// the encoder delay and padding its extension records (the decode is
// gapless). 0 for a stream without such a frame.
int64_t GaplessTrim(SoundConverter *c, const MpegAudioFrameHeader &first, uint32_t position) {
    // Only Layer III (layer code 2) streams are checked for an encoder information frame.
    if (first.layer != 2) {
        return 0;
    }
    std::vector<uint8_t> frame(first.frameLength);
    c->Stream.seek(c->StreamData, position, 0);
    if (c->Stream.read(frame.data(), 1, frame.size(), c->StreamData) != static_cast<int64_t>(frame.size())) {
        return 0;
    }
    // The side information follows the 4-byte header and is 17 or 32 bytes for MPEG-1 (mono or
    // not), or 9 or 17 bytes for MPEG-2 and 2.5.
    const size_t sideInfo = first.version == 0 ? (first.channels == 1 ? 17 : 32) : (first.channels == 1 ? 9 : 17);
    size_t at = 4 + sideInfo;
    if (at + 8 > frame.size() || (std::memcmp(&frame[at], "Xing", 4) != 0 && std::memcmp(&frame[at], "Info", 4) != 0)) {
        return 0;
    }
    // Each flag bit marks an optional field that is present, so the offset of the encoder
    // extension depends on which of them are set.
    const uint32_t flags = BigEndian32(&frame[at + 4]);
    at += 8;
    at += (flags & 1) != 0 ? 4 : 0;   // frame count
    at += (flags & 2) != 0 ? 4 : 0;   // byte count
    at += (flags & 4) != 0 ? 100 : 0; // seek table
    at += (flags & 8) != 0 ? 4 : 0;   // quality
    // The information frame holds no audio, so its own samples are always trimmed.
    int64_t trim = first.samplesPerFrame;
    // The encoder's extension: a 9-byte version, then delay and padding as
    // two 12-bit values 21 bytes in.
    static constexpr const char *kEncoders[] = {"LAME", "Lavc", "Lavf"};
    if (at + 24 <= frame.size() && std::any_of(std::begin(kEncoders), std::end(kEncoders), [&](const char *name) {
            return std::memcmp(&frame[at], name, 4) == 0;
        })) {
        const uint8_t *gap = &frame[at + 21];
        // Worked case: gap bytes 0x24 0x00 0x3C give a delay of 0x24<<4 = 576 and padding 0x03C =
        // 60, so an MPEG-1 frame trims 1152 + 576 + 60 = 1788 samples.
        trim += (gap[0] << 4 | gap[1] >> 4) + ((gap[1] & 0x0F) << 8 | gap[2]);
    }
    return trim;
}

} // namespace

// Returns -2 when the 11 sync bits are missing, -1 for reserved version, layer, bitrate or rate
// codes, and 0 after filling every field of h.
int ParseMpegAudioFrameHeader(const uint8_t bytes[4], MpegAudioFrameHeader *h) {
    if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) {
        return -2;
    }
    // Map the 2-bit fields to internal codes: version 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5; layer 0 I, 1
    // II, 2 III; -1 marks a reserved value.
    static constexpr int kVersionCodes[4] = {2, -1, 1, 0};
    static constexpr int kLayerCodes[4] = {-1, 2, 1, 0};
    const int version = kVersionCodes[(bytes[1] >> 3) & 3];
    const int layer = kLayerCodes[(bytes[1] >> 1) & 3];
    const int bitrateIndex = bytes[2] >> 4;
    const int rateIndex = (bytes[2] >> 2) & 3;
    if (version < 0 || layer < 0 || bitrateIndex == 15 || rateIndex == 3) {
        return -1;
    }
    *h = MpegAudioFrameHeader{};
    h->version = static_cast<uint8_t>(version);
    h->layer = static_cast<uint8_t>(layer);
    h->bitrateIndex = static_cast<uint8_t>(bitrateIndex);
    h->rateIndex = static_cast<uint8_t>(rateIndex);
    h->padding = (bytes[2] >> 1) & 1;
    // Channel mode 11 (single channel) is mono; every other mode counts as two channels.
    h->channels = (bytes[3] & 0xC0) == 0xC0 ? 1 : 2;
    h->bitrate = kBitrates[version == 0 ? layer : (layer == 0 ? 3 : 4)][bitrateIndex];
    h->sampleRate = kRates[version][rateIndex];
    if (layer == 0) {
        h->frameLength = (12000 * h->bitrate / h->sampleRate + h->padding) * 4;
        h->samplesPerFrame = 384;
    } else if (layer == 1 || version == 0) {
        // Layer II, and Layer III in MPEG-1, use 1152 samples. Example: 128 kbps at 44100 Hz gives
        // 18432000/44100 = 417 bytes, or 418 with padding.
        h->frameLength = 144000 * h->bitrate / h->sampleRate + h->padding;
        h->samplesPerFrame = 1152;
    } else {
        h->frameLength = 72000 * h->bitrate / h->sampleRate + h->padding;
        h->samplesPerFrame = 576;
    }
    return 0;
}

// On success it leaves the stream at the first frame, with DataStart, DataSize, OutFormat and
// totalSamples set and the decoder opened; every failure returns -1.
int SetupAcmMp3Decoder(SoundConverter *c) {
    AcmDecoderState &s = AcmState(c);
    s = AcmDecoderState{};
    if (AcmFunctions.library == nullptr || AcmFunctions.acmFormatSuggest == nullptr ||
        AcmFunctions.acmStreamOpen == nullptr || AcmFunctions.acmMetrics == nullptr) {
        return -1;
    }
    // Seeks to the end to learn the size; an empty or too large stream is refused.
    c->Stream.seek(c->StreamData, 0, 2);
    const int64_t fileSize = c->Stream.tell(c->StreamData);
    if (fileSize <= 0 || fileSize >= kMaxFileBytes) {
        return -1;
    }
    c->Stream.seek(c->StreamData, 0, 0);
    uint32_t skip = 0;
    uint8_t tag[10];
    if (c->Stream.read(tag, 1, 3, c->StreamData) == 3 && std::memcmp(tag, "ID3", 3) == 0) {
        if (c->Stream.read(tag + 3, 1, 7, c->StreamData) != 7) {
            return -1;
        }
        // The tag size is taken as four 7-bit groups plus the 10-byte header; a version 4 tag
        // whose footer flag 0x10 is set has 10 more bytes.
        skip = (uint32_t{tag[6]} << 21) + (uint32_t{tag[7]} << 14) + (uint32_t{tag[8]} << 7) + tag[9] + 10;
        if (tag[3] == 4 && (tag[5] & 0x10) != 0) {
            skip += 10;
        }
    }
    uint32_t trailer = 0;
    // A 128-byte block starting with "TAG" at the very end is kept out of the audio span.
    if (fileSize > 128) {
        c->Stream.seek(c->StreamData, fileSize - 128, 0);
        if (c->Stream.read(tag, 1, 3, c->StreamData) == 3 && std::memcmp(tag, "TAG", 3) == 0) {
            trailer = 128;
        }
    }
    const uint32_t audioEnd = static_cast<uint32_t>(fileSize) - trailer;

    MpegAudioFrameHeader first{};
    uint32_t firstPosition = 0, dataEnd = 0, topRate = 0;
    bool haveFirst = false, streamEnded = false;
    int64_t total = 0;
    // Pass 0 finds the first frame and the highest sample rate. Pass 1 starts again and takes as
    // first the first frame at that rate. Pass 1 runs only when pass 0 reached the audio end
    // rather than the end of the stream.
    for (int pass = 0; pass < 2 && !streamEnded; ++pass) {
        c->Stream.seek(c->StreamData, skip, 0);
        total = 0;
        haveFirst = false;
        for (;;) {
            int b0 = ReadByte(c);
            if (b0 < 0) {
                streamEnded = true;
                break;
            }
            if (b0 != 0xFF) {
                continue;
            }
            const int b1 = ReadByte(c);
            if (b1 < 0) {
                streamEnded = true;
                break;
            }
            if ((b1 & 0xE0) != 0xE0) {
                continue;
            }
            uint8_t bytes[4] = {0xFF, static_cast<uint8_t>(b1), 0, 0};
            if (c->Stream.read(bytes + 2, 1, 2, c->StreamData) != 2) {
                streamEnded = true;
                break;
            }
            // Four header bytes have already been read, so the frame starts 4 bytes back.
            const uint32_t position = static_cast<uint32_t>(c->Stream.tell(c->StreamData) - 4);
            MpegAudioFrameHeader h{};
            // A sync pattern whose header does not parse, or whose frame length is 0 (bitrate
            // index 0), fails the whole setup rather than being skipped.
            if (ParseMpegAudioFrameHeader(bytes, &h) != 0 || h.frameLength == 0) {
                return -1;
            }
            if (pass == 0) {
                if (!haveFirst) {
                    first = h;
                    firstPosition = position;
                    haveFirst = true;
                }
                topRate = std::max(topRate, h.sampleRate);
            } else if (!haveFirst) {
                if (h.sampleRate == topRate) {
                    first = h;
                    firstPosition = position;
                    haveFirst = true;
                }
            } else if (h.channels != first.channels || h.sampleRate != first.sampleRate) {
                return -1;
            }
            // total counts every frame walked in the last pass, including pass 1 frames before the
            // chosen first frame.
            total += h.samplesPerFrame;
            const uint32_t frameEnd = position + h.frameLength;
            // A frame that reaches the trailer or the file end closes the span at audioEnd.
            if (frameEnd >= audioEnd) {
                dataEnd = audioEnd;
                break;
            }
            dataEnd = frameEnd;
            // Skips the rest of the frame, past the 4 header bytes already read.
            c->Stream.seek(c->StreamData, h.frameLength - 4, 1);
        }
    }
    if (!haveFirst) {
        return -1;
    }
    uint8_t bytes[4];
    c->Stream.seek(c->StreamData, firstPosition, 0);
    // Re-reads the chosen first frame's header, so the format below is built from the bytes at
    // firstPosition.
    if (c->Stream.read(bytes, 1, 4, c->StreamData) != 4 || ParseMpegAudioFrameHeader(bytes, &first) != 0) {
        return -1;
    }
    uint32_t formatSize = 0;
    if (AcmFunctions.acmMetrics(nullptr, kMetricMaxSizeFormat, &formatSize) != 0) {
        formatSize = 0;
    }
    // The buffer takes at least 32 bytes, enough for the 30-byte layout copied into it, even when
    // acmMetrics fails or reports less.
    formatSize = std::max<uint32_t>(formatSize, 32);
    s.sourceFormat = static_cast<uint8_t *>(MemAllocZeroed(formatSize, __FILE__, __LINE__));
    if (s.sourceFormat == nullptr) {
        return -1;
    }
    MpegLayer3Format format{};
    format.wfx.formatTag = 0x55;
    format.wfx.channels = first.channels;
    format.wfx.samplesPerSec = first.sampleRate;
    // Bitrate is in kbps, so 128 kbps gives 128*1000/8 = 16000 bytes per second.
    format.wfx.avgBytesPerSec = first.bitrate * 1000 / 8;
    format.wfx.blockAlign = 1;
    format.wfx.bitsPerSample = 0;
    format.wfx.extraSize = 12;
    format.wID = 1;
    format.fdwFlags = first.padding;
    format.nBlockSize = static_cast<uint16_t>(first.frameLength);
    format.nFramesPerBlock = 1;
    format.nCodecDelay = 700;
    std::memcpy(s.sourceFormat, &format, sizeof format);
    c->Stream.seek(c->StreamData, firstPosition, 0);
    c->DataStart = firstPosition;
    // The decoded span runs from the first chosen frame to the end of the last frame walked, or to
    // audioEnd.
    c->DataSize = static_cast<int64_t>(dataEnd) - firstPosition;
    std::memset(&c->OutFormat, 0, sizeof c->OutFormat);
    c->OutFormat.formatTag = 1;
    // OutFormat is zeroed with only the PCM tag set, so the codec can fill in the PCM format it
    // suggests in the 18-byte wave header.
    if (c->DataSize <= 0 ||
        AcmFunctions.acmFormatSuggest(nullptr, &format.wfx, reinterpret_cast<AcmWaveFormat *>(&c->OutFormat), 18,
                                      kAcmFormatSuggestTag) != 0) {
        return Refuse(c);
    }
    // The count of decoded samples, as the gapless decode gives them.
    s.totalSamples = std::max<int64_t>(0, total - GaplessTrim(c, first, firstPosition));
    c->Stream.seek(c->StreamData, firstPosition, 0);
    // Example: 44100 Hz 16-bit stereo PCM is 176400 bytes per second, so 176400*4/3 = 235200 is
    // passed.
    return OpenAcmDecoder(c, static_cast<uint32_t>(c->OutFormat.avgBytesPerSec * 4u / 3u));
}
