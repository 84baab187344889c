/*
 * Stands in for the platform's audio compression manager. OpenAcmLibrary hands out a token for one
 * library name, and FindAcmCall maps call names to the local functions. Those functions turn
 * A-law, mu-law, IMA ADPCM, Microsoft ADPCM, MPEG layer 3 (through mpg123) and extensible PCM into
 * PCM. Callers suggest or check a format, open a stream, prepare a header, convert buffers,
 * unprepare and close. Each stream owns a copy of its source format and, for MPEG audio, a decoder
 * that carries input from one conversion to the next.
 */
#include "platform/acm_codecs.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagMsAdpcm = 2;
constexpr uint16_t kTagALaw = 6;
constexpr uint16_t kTagMuLaw = 7;
constexpr uint16_t kTagImaAdpcm = 0x11;
constexpr uint16_t kTagMpegLayer3 = 0x55;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The tail every sub-format identifier of this family shares after its tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The fixed library handle: any non-null value names the table.
int libraryToken = 0;

// The extra bytes follow the fixed format struct directly; callers check extraSize before reading
// them.
const uint8_t *Extra(const AcmWaveFormat *format) {
    return reinterpret_cast<const uint8_t *>(format) + sizeof(AcmWaveFormat);
}

// Reads an unaligned little-endian 16-bit value, so the extra bytes need no alignment.
uint16_t Word(const uint8_t *at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// Needs at least 22 extra bytes. The sub-format identifier begins 6 bytes in; its first word must
// be the PCM tag and its next 14 bytes must equal kSubFormatTail.
bool IsExtensiblePcm(const AcmWaveFormat *format) {
    if (format->formatTag != kTagExtensible || format->extraSize < 22) {
        return false;
    }
    const uint8_t *subFormat = Extra(format) + 6;
    return Word(subFormat) == kTagPcm && std::memcmp(subFormat + 2, kSubFormatTail, sizeof kSubFormatTail) == 0;
}

enum class Codec { None, Pcm, ALaw, MuLaw, Ima, MsAdpcm, Mp3 };

// Picks the codec from header fields alone, so the decoders can rely on these limits: 1 to 8
// channels, a nonzero rate, and per tag the bit depth and block shape each decoder assumes.
Codec CodecOf(const AcmWaveFormat *format) {
    if (format->channels == 0 || format->channels > 8 || format->samplesPerSec == 0) {
        return Codec::None;
    }
    switch (format->formatTag) {
    case kTagALaw:
        // One byte per sample per channel, so blockAlign must equal the channel count.
        return format->bitsPerSample == 8 && format->blockAlign == format->channels ? Codec::ALaw : Codec::None;
    case kTagMuLaw:
        return format->bitsPerSample == 8 && format->blockAlign == format->channels ? Codec::MuLaw : Codec::None;
    case kTagImaAdpcm:
        // The block must hold a 4-byte header per channel plus at least one 4-byte group per
        // channel, in whole groups; e.g. stereo blockAlign 2048 passes, while 2044 fails since
        // 2044 % 8 is 4.
        return format->bitsPerSample == 4 && format->blockAlign > 4 * format->channels &&
                       format->blockAlign % (4 * format->channels) == 0 && format->channels <= 2
                   ? Codec::Ima
                   : Codec::None;
    // At most two channels, because DecodeMsBlock keeps two-entry state arrays; the block must
    // hold each channel's 7-byte header.
    case kTagMsAdpcm:
        if (format->bitsPerSample == 4 && format->channels <= 2 && format->extraSize >= 4 &&
            format->blockAlign >= 7 * format->channels) {
            const uint16_t coefficients = Word(Extra(format) + 2);
            // The pair count sits at extra offset 2, and each pair takes 4 bytes after that 4-byte
            // prefix; e.g. 7 pairs need an extraSize of at least 32.
            if (coefficients >= 7 && coefficients <= 256 && format->extraSize >= 4 + 4 * coefficients) {
                return Codec::MsAdpcm;
            }
        }
        return Codec::None;
    case kTagMpegLayer3:
        // There are no block checks here because mpg123 parses frames itself; only mono or stereo,
        // the two layouts StreamOpen can request.
        return format->channels <= 2 ? Codec::Mp3 : Codec::None;
    default:
        // The plain PCM tag also lands here and gets None: only the extensible form with 8, 16, 24
        // or 32 bits and a packed block is accepted.
        if (IsExtensiblePcm(format) &&
            (format->bitsPerSample == 8 || format->bitsPerSample == 16 || format->bitsPerSample == 24 ||
             format->bitsPerSample == 32) &&
            format->blockAlign == format->channels * format->bitsPerSample / 8) {
            return Codec::Pcm;
        }
        return Codec::None;
    }
}

// The PCM a source decodes to.
AcmWaveFormat OutputOf(const AcmWaveFormat *source, Codec codec) {
    AcmWaveFormat out{};
    out.formatTag = kTagPcm;
    out.channels = source->channels;
    out.samplesPerSec = source->samplesPerSec;
    // PCM keeps its depth, and every compressed codec decodes to 16 bits; e.g. IMA stereo at 22050
    // Hz gives blockAlign 4 and avgBytesPerSec 88200.
    out.bitsPerSample = codec == Codec::Pcm ? source->bitsPerSample : 16;
    out.blockAlign = static_cast<uint16_t>(out.channels * out.bitsPerSample / 8);
    out.avgBytesPerSec = out.blockAlign * out.samplesPerSec;
    return out;
}

// Each channel's header holds its first sample, and every remaining byte holds two; e.g. mono
// blockAlign 1024 gives 1020 * 8 / 4 + 1 = 2041 samples.
int ImaSamplesPerBlock(const AcmWaveFormat *f) {
    return (f->blockAlign - 4 * f->channels) * 8 / (4 * f->channels) + 1;
}

// Each channel's header gives two samples, and the rest give two per byte; e.g. mono blockAlign
// 256 gives 249 * 2 + 2 = 500 samples.
int MsSamplesPerBlock(const AcmWaveFormat *f) {
    return (f->blockAlign - 7 * f->channels) * 2 / f->channels + 2;
}

} // namespace

// One open conversion: StreamOpen creates it, and StreamClose frees it along with its mpg123
// handle.
struct AcmStream {
    std::vector<uint8_t> sourceBytes; // the source format with its extra bytes
    AcmWaveFormat output;
    Codec codec;
    // Null for every codec but Mp3.
    mpg123_handle *mp3 = nullptr;

    // sourceBytes is only assigned in StreamOpen, so this pointer stays valid for the stream's
    // life.
    const AcmWaveFormat *Source() const { return reinterpret_cast<const AcmWaveFormat *>(sourceBytes.data()); }
};

namespace {

constexpr int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
// Indexed by the step index, which the decoder keeps within 0..88 to match the 89 entries.
constexpr int kImaStep[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                              25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                              88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                              307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                              1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                              3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                              12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// The largest delta whose product with the largest multiplier, 768, still fits in int32.
constexpr int kMsMaxDelta = INT32_MAX / 768;

int16_t Clamp16(int value) {
    return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

void PutSample(uint8_t *out, int16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
}

// After the XOR, bits 0-3 are the mantissa, bits 4-6 the segment, and a set bit 7 gives a positive
// result; e.g. 0x85 after the XOR is segment 0, giving (5 << 4) + 8 = 88.
int16_t ALawToLinear(uint8_t value) {
    value ^= 0x55;
    int magnitude = (value & 0x0F) << 4;
    const int segment = (value & 0x70) >> 4;
    magnitude = segment == 0 ? magnitude + 8 : (magnitude + 0x108) << (segment - 1);
    return static_cast<int16_t>((value & 0x80) != 0 ? magnitude : -magnitude);
}

// Works on the inverted byte: mantissa and segment build a biased magnitude, and 0x84 is then
// taken off; e.g. input 0xFF inverts to 0, giving 0x84 - 0x84 = 0.
int16_t MuLawToLinear(uint8_t value) {
    value = static_cast<uint8_t>(~value);
    int magnitude = (((value & 0x0F) << 3) + 0x84) << ((value & 0x70) >> 4);
    return static_cast<int16_t>((value & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84);
}

// One IMA block into interleaved 16-bit samples.
void DecodeImaBlock(const AcmWaveFormat *f, const uint8_t *in, uint8_t *out) {
    const int channels = f->channels;
    const int perBlock = ImaSamplesPerBlock(f);
    for (int c = 0; c < channels; ++c) {
        const uint8_t *header = in + 4 * c;
        // The header holds a signed 16-bit first sample and then the starting step index, clamped
        // so a damaged header cannot index past kImaStep.
        int predictor = static_cast<int16_t>(Word(header));
        int index = std::clamp<int>(header[2], 0, 88);
        PutSample(out + c * 2, static_cast<int16_t>(predictor));
        // Data interleaves channels in 4-byte groups of 8 samples, so channel c's bytes start 4 *
        // c bytes into each round.
        const uint8_t *data = in + 4 * channels + 4 * c;
        for (int i = 1; i < perBlock; ++i) {
            const int group = (i - 1) / 8, within = (i - 1) % 8;
            // Sample i reads group (i-1)/8, low nibble first; e.g. i = 9 reads the low nibble of
            // data[4 * channels], the first byte of its second group.
            const uint8_t byte = data[group * 4 * channels + within / 2];
            const int nibble = (within & 1) != 0 ? byte >> 4 : byte & 0x0F;
            const int step = kImaStep[index];
            int diff = step >> 3;
            if ((nibble & 4) != 0) {
                diff += step;
            }
            if ((nibble & 2) != 0) {
                diff += step >> 1;
            }
            if ((nibble & 1) != 0) {
                diff += step >> 2;
            }
            // Bit 3 of the nibble picks subtraction; the index then moves by kImaIndex and stays
            // inside the table.
            predictor = Clamp16((nibble & 8) != 0 ? predictor - diff : predictor + diff);
            index = std::clamp(index + kImaIndex[nibble], 0, 88);
            PutSample(out + (i * channels + c) * 2, static_cast<int16_t>(predictor));
        }
    }
}

// One Microsoft ADPCM block into interleaved 16-bit samples.
void DecodeMsBlock(const AcmWaveFormat *f, const uint8_t *in, uint8_t *out) {
    const int channels = f->channels;
    const int perBlock = MsSamplesPerBlock(f);
    const uint8_t *extra = Extra(f);
    const int coefficients = Word(extra + 2);
    int c1[2], c2[2], delta[2], s1[2], s2[2];
    for (int c = 0; c < channels; ++c) {
        // Capped at the last pair, so a damaged predictor byte cannot read past the extra bytes
        // CodecOf checked.
        const int predictor = std::min<int>(in[c], coefficients - 1);
        c1[c] = static_cast<int16_t>(Word(extra + 4 + predictor * 4));
        c2[c] = static_cast<int16_t>(Word(extra + 6 + predictor * 4));
        // Header fields are grouped by kind, one entry per channel: predictor bytes, then deltas,
        // then the two newest samples.
        delta[c] = static_cast<int16_t>(Word(in + channels + 2 * c));
        s1[c] = static_cast<int16_t>(Word(in + 3 * channels + 2 * c));
        s2[c] = static_cast<int16_t>(Word(in + 5 * channels + 2 * c));
        // The older sample s2 is the block's first output frame and s1 its second, which is why
        // data starts at frame 2.
        PutSample(out + c * 2, static_cast<int16_t>(s2[c]));
        PutSample(out + (channels + c) * 2, static_cast<int16_t>(s1[c]));
    }
    const uint8_t *data = in + 7 * channels;
    // Nibbles run high first and alternate between channels; e.g. in stereo k = 1 is the low
    // nibble of byte 0 and belongs to channel 1.
    for (int n = 2 * channels; n < perBlock * channels; ++n) {
        const int k = n - 2 * channels;
        const uint8_t byte = data[k / 2];
        const int nibble = (k & 1) == 0 ? byte >> 4 : byte & 0x0F;
        const int c = n % channels;
        const int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
        // Arithmetic shift, as encoders assume; 64 bits since two extreme terms exceed int.
        const int predicted = static_cast<int>((int64_t{s1[c]} * c1[c] + int64_t{s2[c]} * c2[c]) >> 8);
        const int sample = Clamp16(predicted + signedNibble * delta[c]);
        s2[c] = s1[c];
        s1[c] = sample;
        // Damaged data can grow the step without end: it stays where the next
        // adaptation cannot overflow.
        delta[c] = std::clamp(kMsAdapt[nibble] * delta[c] / 256, 16, kMsMaxDelta);
        PutSample(out + n * 2, static_cast<int16_t>(sample));
    }
}

// Decodes only the whole blocks that fit both buffers; e.g. 3000 source bytes with blockAlign 1024
// and room for 1.5 output blocks decode one block, and cbSrcLengthUsed reports 1024.
uint32_t ConvertBlocks(AcmStream *stream, AcmStreamHeader *header) {
    const AcmWaveFormat *f = stream->Source();
    const uint32_t inBlock = f->blockAlign;
    const int perBlock = stream->codec == Codec::Ima ? ImaSamplesPerBlock(f) : MsSamplesPerBlock(f);
    const uint32_t outBlock = static_cast<uint32_t>(perBlock) * f->channels * 2;
    const uint32_t blocks = std::min(header->cbSrcLength / inBlock, header->cbDstLength / outBlock);
    for (uint32_t b = 0; b < blocks; ++b) {
        if (stream->codec == Codec::Ima) {
            DecodeImaBlock(f, header->pbSrc + b * inBlock, header->pbDst + b * outBlock);
        } else {
            DecodeMsBlock(f, header->pbSrc + b * inBlock, header->pbDst + b * outBlock);
        }
    }
    header->cbSrcLengthUsed = blocks * inBlock;
    header->cbDstLengthUsed = blocks * outBlock;
    return 0;
}

// Reads decoded output into the header's room from total on, until the room
// is full or the decoder holds no more whole frames.
void ReadMp3Output(mpg123_handle *mp3, AcmStreamHeader *header, size_t *total) {
    while (*total < header->cbDstLength) {
        size_t done = 0;
        const int result = mpg123_read(mp3, header->pbDst + *total, header->cbDstLength - *total, &done);
        *total += done;
        if (result == MPG123_NEW_FORMAT) {
            continue;
        }
        // A need for more input, an error or an empty read ends the loop.
        if (result != MPG123_OK || done == 0) {
            break;
        }
    }
}

// The decoder first gives what it holds from earlier input; the source is fed
// (and reported used) only once that is exhausted, so input whose output did
// not fit stays with the caller and nothing is lost when the room is small.
uint32_t ConvertMp3(AcmStream *stream, AcmStreamHeader *header) {
    size_t total = 0;
    ReadMp3Output(stream->mp3, header, &total);
    // Skipped when the room is full or no new input was given, so a zero-length source only drains
    // the decoder.
    if (total < header->cbDstLength && header->cbSrcLength > 0) {
        if (mpg123_feed(stream->mp3, header->pbSrc, header->cbSrcLength) != MPG123_OK) {
            return kMmError;
        }
        header->cbSrcLengthUsed = header->cbSrcLength;
        ReadMp3Output(stream->mp3, header, &total);
    }
    header->cbDstLengthUsed = static_cast<uint32_t>(total);
    return 0;
}

// Checks the header size and the prepared flag, zeroes both used counts, then dispatches on the
// codec; the flags argument is ignored.
uint32_t Convert(AcmStream *stream, AcmStreamHeader *header, uint32_t) {
    if (stream == nullptr || header == nullptr || header->cbStruct != sizeof(AcmStreamHeader)) {
        return kMmInvalidParam;
    }
    if ((header->fdwStatus & kAcmHeaderPrepared) == 0) {
        return kAcmUnprepared;
    }
    header->cbSrcLengthUsed = header->cbDstLengthUsed = 0;
    switch (stream->codec) {
    case Codec::Pcm: {
        const uint32_t align = stream->output.blockAlign;
        // Copies whole frames only; e.g. blockAlign 4, 10 source bytes and 100 bytes of room copy
        // 8.
        const uint32_t bytes = std::min(header->cbSrcLength, header->cbDstLength) / align * align;
        std::memcpy(header->pbDst, header->pbSrc, bytes);
        header->cbSrcLengthUsed = header->cbDstLengthUsed = bytes;
        return 0;
    }
    case Codec::ALaw:
    case Codec::MuLaw: {
        const uint32_t align = stream->Source()->blockAlign;
        // Each source byte becomes two output bytes, so only half the room counts, rounded to
        // whole frames; e.g. stereo, 5 source bytes and room 100 give 4.
        const uint32_t bytes = std::min(header->cbSrcLength, header->cbDstLength / 2) / align * align;
        for (uint32_t i = 0; i < bytes; ++i) {
            PutSample(header->pbDst + i * 2,
                      stream->codec == Codec::ALaw ? ALawToLinear(header->pbSrc[i]) : MuLawToLinear(header->pbSrc[i]));
        }
        header->cbSrcLengthUsed = bytes;
        header->cbDstLengthUsed = bytes * 2;
        return 0;
    }
    case Codec::Ima:
    case Codec::MsAdpcm:
        return ConvertBlocks(stream, header);
    case Codec::Mp3:
        return ConvertMp3(stream, header);
    default:
        return kAcmNotPossible;
    }
}

// Fills destination with the PCM form from OutputOf; it fails for a source CodecOf rejects or a
// destination smaller than the struct.
uint32_t FormatSuggest(void *, const AcmWaveFormat *source, AcmWaveFormat *destination, uint32_t size, uint32_t) {
    if (source == nullptr || destination == nullptr || size < sizeof(AcmWaveFormat)) {
        return kMmInvalidParam;
    }
    const Codec codec = CodecOf(source);
    if (codec == Codec::None) {
        return kAcmNotPossible;
    }
    *destination = OutputOf(source, codec);
    return 0;
}

// *out is nulled first, so a failure leaves no stream behind.
uint32_t StreamOpen(AcmStream **out, void *, const AcmWaveFormat *source, const AcmWaveFormat *destination, void *,
                    uintptr_t, uintptr_t, uint32_t) {
    if (out == nullptr || source == nullptr || destination == nullptr) {
        return kMmInvalidParam;
    }
    *out = nullptr;
    const Codec codec = CodecOf(source);
    if (codec == Codec::None) {
        return kAcmNotPossible;
    }
    const AcmWaveFormat expected = OutputOf(source, codec);
    // Only tag, channels, rate and depth must match the derived form; the stream keeps its own
    // blockAlign and byte rate.
    if (destination->formatTag != kTagPcm || destination->channels != expected.channels ||
        destination->samplesPerSec != expected.samplesPerSec || destination->bitsPerSample != expected.bitsPerSample) {
        return kAcmNotPossible;
    }
    auto *stream = new (std::nothrow) AcmStream{};
    if (stream == nullptr) {
        return kMmError;
    }
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(source);
    // The copy keeps the coefficient table and sub-format readable after the caller frees its
    // format.
    stream->sourceBytes.assign(bytes, bytes + sizeof(AcmWaveFormat) + source->extraSize);
    stream->output = expected;
    stream->codec = codec;
    if (codec == Codec::Mp3) {
        stream->mp3 = mpg123_new(nullptr, nullptr);
        // mpg123 is held to the source rate and layout in signed 16-bit, so its output matches the
        // output format; any setup failure frees both the handle and the stream.
        if (stream->mp3 == nullptr || mpg123_param(stream->mp3, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK ||
            mpg123_format_none(stream->mp3) != MPG123_OK ||
            mpg123_format(stream->mp3, static_cast<long>(source->samplesPerSec),
                          source->channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK ||
            mpg123_open_feed(stream->mp3) != MPG123_OK) {
            if (stream->mp3 != nullptr) {
                mpg123_delete(stream->mp3);
            }
            delete stream;
            return kAcmNotPossible;
        }
    }
    *out = stream;
    return 0;
}

uint32_t StreamClose(AcmStream *stream, uint32_t) {
    if (stream == nullptr) {
        return kMmInvalidParam;
    }
    if (stream->mp3 != nullptr) {
        mpg123_delete(stream->mp3);
    }
    delete stream;
    return 0;
}

// Answers only the codec count and the largest format size; every other metric is unsupported.
uint32_t Metrics(void *, uint32_t metric, void *value) {
    if (value == nullptr) {
        return kMmInvalidParam;
    }
    switch (metric) {
    case kAcmMetricCountCodecs:
        *static_cast<uint32_t *>(value) = 6;
        return 0;
    case kAcmMetricMaxSizeFormat:
        // The largest block: Microsoft ADPCM with its seven coefficient pairs.
        *static_cast<uint32_t *>(value) = 50;
        return 0;
    default:
        return kMmNotSupported;
    }
}

// This only validates the buffers and sets the flag, so Unprepare just clears it.
uint32_t Prepare(AcmStream *stream, AcmStreamHeader *header, uint32_t) {
    if (stream == nullptr || header == nullptr || header->cbStruct != sizeof(AcmStreamHeader) ||
        (header->pbSrc == nullptr && header->cbSrcLength != 0) || header->pbDst == nullptr) {
        return kMmInvalidParam;
    }
    header->fdwStatus |= kAcmHeaderPrepared;
    return 0;
}

uint32_t Unprepare(AcmStream *stream, AcmStreamHeader *header, uint32_t) {
    if (stream == nullptr || header == nullptr || header->cbStruct != sizeof(AcmStreamHeader)) {
        return kMmInvalidParam;
    }
    if ((header->fdwStatus & kAcmHeaderPrepared) == 0) {
        return kAcmUnprepared;
    }
    header->fdwStatus &= ~kAcmHeaderPrepared;
    return 0;
}

// Only sizing from a source length is supported; partial trailing blocks count for nothing.
uint32_t StreamSize(AcmStream *stream, uint32_t input, uint32_t *output, uint32_t flags) {
    if (stream == nullptr || output == nullptr || flags != kAcmSizeSource) {
        return kMmInvalidParam;
    }
    const AcmWaveFormat *f = stream->Source();
    uint64_t bytes = 0;
    switch (stream->codec) {
    case Codec::Pcm:
        bytes = input / f->blockAlign * f->blockAlign;
        break;
    case Codec::ALaw:
    case Codec::MuLaw:
        bytes = uint64_t{input} * 2;
        break;
    case Codec::Ima:
        bytes = uint64_t{input} / f->blockAlign * ImaSamplesPerBlock(f) * f->channels * 2;
        break;
    case Codec::MsAdpcm:
        bytes = uint64_t{input} / f->blockAlign * MsSamplesPerBlock(f) * f->channels * 2;
        break;
    case Codec::Mp3:
        if (f->avgBytesPerSec == 0) {
            return kAcmNotPossible;
        }
        // MPEG frames vary in size, so this scales by the ratio of byte rates, rounds up, then
        // trims to whole frames; e.g. 4000 bytes at 16000/s into 176400/s gives 44100.
        bytes = (uint64_t{input} * stream->output.avgBytesPerSec + f->avgBytesPerSec - 1) / f->avgBytesPerSec;
        bytes = bytes / stream->output.blockAlign * stream->output.blockAlign;
        break;
    default:
        return kAcmNotPossible;
    }
    // Results beyond 32 bits fail rather than truncate.
    if (bytes > 0xFFFFFFFFu) {
        return kAcmNotPossible;
    }
    *output = static_cast<uint32_t>(bytes);
    return 0;
}

} // namespace

// Only this exact name opens, and the returned pointer is the only handle FindAcmCall accepts.
void *OpenAcmLibrary(const char *name) {
    return name != nullptr && std::strcmp(name, "msacm32.dll") == 0 ? &libraryToken : nullptr;
}

// Looks up one of eight local calls by exact, case-sensitive name; any other name or handle gets
// null.
void *FindAcmCall(void *library, const char *name) {
    if (library != &libraryToken || name == nullptr) {
        return nullptr;
    }
    const struct {
        const char *name;
        void *call;
    } calls[] = {
        {"acmFormatSuggest", reinterpret_cast<void *>(FormatSuggest)},
        {"acmStreamOpen", reinterpret_cast<void *>(StreamOpen)},
        {"acmStreamClose", reinterpret_cast<void *>(StreamClose)},
        {"acmMetrics", reinterpret_cast<void *>(Metrics)},
        {"acmStreamPrepareHeader", reinterpret_cast<void *>(Prepare)},
        {"acmStreamConvert", reinterpret_cast<void *>(Convert)},
        {"acmStreamUnprepareHeader", reinterpret_cast<void *>(Unprepare)},
        {"acmStreamSize", reinterpret_cast<void *>(StreamSize)},
    };
    for (const auto &entry : calls) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.call;
        }
    }
    return nullptr;
}

// There is nothing to release, since the token is static and streams close on their own.
void CloseAcmLibrary(void *) {}
