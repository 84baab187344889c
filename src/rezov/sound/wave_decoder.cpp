// The WAVE decoder: RIFF and RF64 files of integer PCM (8, 16, 24 or 32 bits;
// 32 is delivered as 16) or 32-bit IEEE float (delivered as 16-bit), with the
// first loop of a "smpl" chunk as loop points.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rezov/base/memory.h"
#include "rezov/sound/sound_converter.h"

namespace {

// The 8-byte header that precedes each RIFF chunk body: a four-character id and the body's byte
// count, stored little-endian in the file.
struct ChunkHeader {
    char id[4];
    uint32_t size;
};

// Wraps the converter's stream callbacks. Seek takes fseek-style origins as used here: 0 from the
// start, 1 from the current position, 2 from the end.
struct Reader {
    SoundConverter *c;
    int64_t Tell() const { return c->Stream.tell(c->StreamData); }
    bool Seek(int64_t offset, int origin) const { return c->Stream.seek(c->StreamData, offset, origin) == 0; }
    // True only when every requested byte arrives; a zero-byte read succeeds without calling the
    // stream.
    bool Read(void *out, int64_t bytes) const {
        return bytes == 0 || c->Stream.read(out, 1, static_cast<size_t>(bytes), c->StreamData) == bytes;
    }
    bool AtEnd() const { return c->Stream.eof(c->StreamData) != 0; }
    bool Header(ChunkHeader &header) const {
        uint8_t raw[8];
        if (!Read(raw, 8)) {
            return false;
        }
        std::memcpy(header.id, raw, 4);
        // Assembles the size byte by byte, so the result is the same whatever the host byte order.
        header.size = static_cast<uint32_t>(raw[4] | raw[5] << 8 | raw[6] << 16 | static_cast<uint32_t>(raw[7]) << 24);
        return true;
    }
};

bool Is(const ChunkHeader &header, const char *id) {
    return std::memcmp(header.id, id, 4) == 0;
}

// A little-endian 64-bit value, built from the last byte down.
uint64_t U64(const uint8_t *p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return value;
}

uint32_t U32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Skips a chunk body, padded to even; an RF64 "data" chunk by its 64-bit size.
bool Skip(const Reader &reader, const ChunkHeader &header, bool rf64, uint64_t rf64DataSize) {
    // Odd sizes carry one pad byte, so a 7-byte body is skipped as 8. An RF64 data header holds a
    // placeholder size, so the ds64 value is used instead.
    uint64_t size = rf64 && Is(header, "data") ? rf64DataSize : header.size;
    size += size & 1;
    return reader.Seek(static_cast<int64_t>(size), 1);
}

// Walks to the chunk with this id; its header is left in header.
bool WalkTo(const Reader &reader, const char *id, ChunkHeader &header, bool rf64, uint64_t rf64DataSize) {
    // Scans from the current position. Returns false at end of stream or when a header read or a
    // skip fails; on success the stream stands at the body's first byte.
    while (!reader.AtEnd()) {
        if (!reader.Header(header)) {
            return false;
        }
        if (Is(header, id)) {
            return true;
        }
        if (!Skip(reader, header, rf64, rf64DataSize)) {
            return false;
        }
    }
    return false;
}

// Reads the smpl body and takes the first loop record's start and end fields, at offsets 44 and
// 48, past the 36-byte fixed part and the loop's cue id and type. Bodies under 60 bytes, too short
// for one loop record, are passed over and leave the loop unset.
bool ReadLoop(const Reader &reader, const ChunkHeader &header, WaveDecoderState &state) {
    if (header.size < 60) {
        return reader.Seek(header.size, 1);
    }
    auto *body = static_cast<uint8_t *>(MemAlloc(header.size, __FILE__, __LINE__));
    if (body == nullptr) {
        return false;
    }
    const bool read = reader.Read(body, header.size);
    if (read) {
        state.loopStart = U32(body + 44);
        state.loopEnd = U32(body + 48);
    }
    MemFree(body);
    return read;
}

// The common failure path of setup: frees the format body when one is given, and the conversion
// buffer, so nothing allocated so far outlives a -1.
int Reject(SoundConverter *converter, uint8_t *body) {
    if (body != nullptr) {
        MemFree(body);
    }
    WaveDecoderState &state = converter->DecoderState.wave;
    if (state.floatBuffer != nullptr) {
        MemFree(state.floatBuffer);
        state.floatBuffer = nullptr;
    }
    return -1;
}

// Sources that are converted to 16 bits while read.
bool Converted(const WaveDecoderState &state) {
    return state.floatBuffer != nullptr;
}

} // namespace

// Converts samples, not frames, to 16-bit values in out. Float is scaled by 32768, clamped to
// -32768..32767 and truncated, so 0.5 gives 16384 and 1.0 gives 32767. 32-bit PCM keeps its upper
// two bytes, so 0x12345678 gives 0x1234.
void ConvertWaveSamplesToSixteen(const WaveDecoderState &state, const uint8_t *in, uint8_t *out, int64_t samples) {
    auto *to = reinterpret_cast<int16_t *>(out);
    if (state.sourceFormat.formatTag == kWaveFormatFloat) {
        int64_t i = 0;
#if defined(__SSE2__)
        // Eight samples a step: scale, clamp (NaN takes the upper bound, as
        // below), truncate, pack.
        const __m128 scale = _mm_set1_ps(32768.0f), top = _mm_set1_ps(32767.0f), bottom = _mm_set1_ps(-32768.0f);
        for (; i + 8 <= samples; i += 8) {
            __m128 a = _mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float *>(in + i * 4)), scale);
            __m128 b = _mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float *>(in + i * 4 + 16)), scale);
            a = _mm_max_ps(_mm_min_ps(a, top), bottom);
            b = _mm_max_ps(_mm_min_ps(b, top), bottom);
            // cvttps truncates towards zero just as the scalar cast does; the values are already
            // in range, so the saturating pack leaves them unchanged.
            const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), packed);
        }
#endif
        for (; i < samples; ++i) {
            // Saturating; the comparisons also turn NaN into a bound.
            float scaled;
            std::memcpy(&scaled, in + i * 4, 4);
            scaled *= 32768.0f;
            scaled = scaled < 32767.0f ? scaled : 32767.0f;
            scaled = scaled > -32768.0f ? scaled : -32768.0f;
            to[i] = static_cast<int16_t>(static_cast<int32_t>(scaled));
        }
    } else {
        for (int64_t i = 0; i < samples; ++i) {
            to[i] = static_cast<int16_t>(in[i * 4 + 2] | in[i * 4 + 3] << 8);
        }
    }
}

// Parses the RIFF or RF64 header, the ds64, fmt and data chunks and an optional smpl chunk. Fills
// OutFormat, DataStart, DataSize and the loop points, and leaves the stream at the first data
// byte. Returns 0 with Kind set to the WAVE decoder, or -1.
int SetupWaveDecoder(SoundConverter *converter) {
    const Reader reader{converter};
    WaveDecoderState &state = converter->DecoderState.wave;
    // Clears the whole decoder state, so a failed setup leaves a null float buffer and no loop.
    std::memset(&converter->DecoderState, 0, sizeof converter->DecoderState);
    state.loopStart = state.loopEnd = -1;
    uint64_t rf64DataSize = 0;
    uint8_t head[12];
    if (!reader.Read(head, 12)) {
        return -1;
    }
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if ((!rf64 && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) {
        return -1;
    }
    const int64_t firstChunk = reader.Tell();
    ChunkHeader header{};
    if (rf64) {
        uint8_t ds64[28];
        // The ds64 walk uses no RF64 sizes. The data size sits at offset 8 of its body, after the
        // 64-bit RIFF size.
        if (!WalkTo(reader, "ds64", header, false, 0) || header.size < 28 || !reader.Read(ds64, 28)) {
            return -1;
        }
        rf64DataSize = U64(ds64 + 8);
    }
    if (!WalkTo(reader, "fmt ", header, rf64, rf64DataSize) || header.size < 16) {
        return -1;
    }
    auto *body = static_cast<uint8_t *>(MemAlloc(header.size, __FILE__, __LINE__));
    if (body == nullptr) {
        return -1;
    }
    // Records where the format chunk body starts and how long it is, before the body is read.
    converter->FormatChunkPosition = reader.Tell();
    converter->FormatChunkSize = header.size;
    state.loopStart = state.loopEnd = -1;
    std::memset(&converter->OutFormat, 0, sizeof converter->OutFormat);
    if (!reader.Read(body, header.size)) {
        return Reject(converter, body);
    }
    WAVEFORMATEX source{};
    // A 16-byte PCM format chunk lacks the extra-size field, so only the bytes present are copied.
    std::memcpy(&source, body, header.size < 18 ? header.size : 18);
    if (header.size < 18) {
        source.extraSize = 0;
    }
    // Both values are divisors further on, in the width derivation and in the frame rounding.
    if (source.channels == 0 || source.blockAlign == 0) {
        return Reject(converter, body);
    }
    WAVEFORMATEX &out = converter->OutFormat;
    if (source.formatTag == kWaveFormatPcm) {
        out = source;
        // With a 16-byte chunk the width is derived from the block: 4 bytes over 2 channels gives
        // 16 bits.
        if (header.size == 16) {
            out.bitsPerSample = static_cast<uint16_t>(source.blockAlign / source.channels * 8);
            out.extraSize = 0;
        }
        const int bits = out.bitsPerSample;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            return Reject(converter, body); // no reader for this width
        }
        if (out.blockAlign != source.channels * (bits / 8)) {
            return Reject(converter, body);
        }
    } else if (source.formatTag == kWaveFormatFloat) {
        if (source.blockAlign != source.channels * 4) {
            return Reject(converter, body);
        }
    } else {
        return Reject(converter, body);
    }
    const bool toSixteen = source.formatTag == kWaveFormatFloat || out.bitsPerSample == 32;
    if (toSixteen) {
        out.formatTag = kWaveFormatPcm;
        out.channels = source.channels;
        out.samplesPerSec = source.samplesPerSec;
        out.blockAlign = static_cast<uint16_t>(source.channels * 2);
        out.bitsPerSample = 16;
        out.avgBytesPerSec = out.blockAlign * out.samplesPerSec;
        out.extraSize = 0;
        // The float buffer holds one second of source frames: stereo float at 48000 Hz takes 8 *
        // 48000 = 384000 bytes. Converting all of it yields exactly one second of output, which is
        // DecodeBufferSize.
        state.floatBufferSize = static_cast<int64_t>(source.blockAlign) * source.samplesPerSec;
        state.sampleRate = source.samplesPerSec;
        state.floatBuffer =
            static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(state.floatBufferSize), __FILE__, __LINE__));
        if (state.floatBuffer == nullptr) {
            return Reject(converter, body);
        }
    }
    // sourceFormat keeps the file's own format, with the width derived the same way for 16-byte
    // chunks; reads and seeks step by its block size.
    state.sourceFormat = source;
    if (source.formatTag == kWaveFormatPcm && header.size == 16) {
        state.sourceFormat.bitsPerSample = static_cast<uint16_t>(source.blockAlign / source.channels * 8);
    }
    MemFree(body);
    body = nullptr;
    if (out.samplesPerSec == 0 || !WalkTo(reader, "data", header, rf64, rf64DataSize)) {
        return Reject(converter, body);
    }
    converter->DataStart = reader.Tell();
    uint64_t dataSize = rf64 ? rf64DataSize : header.size;
    // A data chunk longer than the file holds only what is there.
    if (reader.Seek(0, 2)) {
        const int64_t fileEnd = reader.Tell();
        const uint64_t present = fileEnd > converter->DataStart ? fileEnd - converter->DataStart : 0;
        if (dataSize > present) {
            dataSize = present;
        }
    }
    // DataSize stays in source bytes, rounded down to whole source frames and then to whole output
    // frames; GetWaveDecoderOutputSize turns it into output bytes.
    dataSize -= dataSize % state.sourceFormat.blockAlign;
    converter->DataSize = static_cast<int64_t>(dataSize - dataSize % out.blockAlign);
    // One second of output; for unconverted PCM this is the byte rate taken from the format chunk.
    converter->DecodeBufferSize = out.avgBytesPerSec;
    // Loop points: after the data first, then between the header and the data.
    bool found = false;
    // Skip is handed a data header so that the RF64 size applies, which brings the stream to the
    // chunks after the data.
    if (reader.Seek(converter->DataStart, 0)) {
        ChunkHeader data{};
        std::memcpy(data.id, "data", 4);
        data.size = header.size;
        if (Skip(reader, data, rf64, rf64 ? rf64DataSize : header.size)) {
            while (!reader.AtEnd() && reader.Header(header)) {
                if (Is(header, "smpl")) {
                    found = true;
                    break;
                }
                // Chunks after the data are skipped by their own sizes.
                if (!Skip(reader, header, false, 0)) {
                    break;
                }
            }
        }
    }
    if (!found && reader.Seek(firstChunk, 0)) {
        // The second scan stops once the stream reaches the data.
        while (reader.Tell() < converter->DataStart && !reader.AtEnd() && reader.Header(header)) {
            if (Is(header, "smpl")) {
                found = true;
                break;
            }
            if (!Skip(reader, header, rf64, rf64DataSize)) {
                break;
            }
        }
    }
    // A smpl chunk that cannot be read fails the setup; when none is found, both loop points stay
    // at -1.
    if (found && !ReadLoop(reader, header, state)) {
        return Reject(converter, nullptr);
    }
    // Decoding starts at the first data byte.
    if (!reader.Seek(converter->DataStart, 0)) {
        return Reject(converter, nullptr);
    }
    converter->Kind = kSoundConverterWave;
    return 0;
}

// Fills DecodeBuffer from the current stream position: either up to DecodeBufferSize raw bytes,
// or, for converted sources, up to one second of source bytes turned into 16-bit frames.
// BufferedBytes is set to the output bytes ready. Returns -1 at or past the data end, before the
// data, or when nothing is read.
int FillWaveDecoder(SoundConverter *converter) {
    const Reader reader{converter};
    WaveDecoderState &state = converter->DecoderState.wave;
    const int64_t position = reader.Tell() - converter->DataStart;
    const int64_t sourceSize = converter->DataSize;
    if (position >= sourceSize || position < 0) {
        return -1;
    }
    if (!Converted(state)) {
        int64_t n = sourceSize - position;
        if (n > converter->DecodeBufferSize) {
            n = converter->DecodeBufferSize;
        }
        const int64_t got =
            converter->Stream.read(converter->DecodeBuffer, 1, static_cast<size_t>(n), converter->StreamData);
        if (got <= 0) {
            return -1;
        }
        converter->BufferedBytes = got;
        return 0;
    }
    int64_t n = sourceSize - position;
    if (n > state.floatBufferSize) {
        n = state.floatBufferSize;
    }
    const int64_t got = converter->Stream.read(state.floatBuffer, 1, static_cast<size_t>(n), converter->StreamData);
    if (got <= 0) {
        return -1;
    }
    // Only whole source frames are converted: with stereo float, 1000 bytes read give 125 frames
    // and 500 output bytes.
    const int64_t frames = got / state.sourceFormat.blockAlign;
    ConvertWaveSamplesToSixteen(state, state.floatBuffer, converter->DecodeBuffer,
                                frames * state.sourceFormat.channels);
    converter->BufferedBytes = frames * converter->OutFormat.blockAlign;
    return 0;
}

// Copies raw data bytes into destination, limited to what remains before DataSize, with no
// conversion. Returns -1 at the end or when the read yields nothing.
int64_t ReadWaveDirect(SoundConverter *converter, uint8_t *destination, int64_t bytes) {
    const int64_t position = converter->Stream.tell(converter->StreamData) - converter->DataStart;
    if (position < 0 || position >= converter->DataSize) {
        return -1;
    }
    const int64_t n = bytes < converter->DataSize - position ? bytes : converter->DataSize - position;
    const int64_t got = converter->Stream.read(destination, 1, static_cast<size_t>(n), converter->StreamData);
    return got > 0 ? got : -1;
}

// sample counts frames: frame 1000 of stereo float is source byte 8000 after DataStart and output
// byte 4000. Buffered output is dropped so that the next fill reads from the new place.
int SeekWaveDecoder(SoundConverter *converter, int64_t sample) {
    const WaveDecoderState &state = converter->DecoderState.wave;
    converter->Stream.seek(converter->StreamData,
                           converter->DataStart + static_cast<int64_t>(state.sourceFormat.blockAlign) * sample, 0);
    converter->OutputPosition = static_cast<int64_t>(converter->OutFormat.blockAlign) * sample;
    converter->BufferedBytes = 0;
    converter->BufferReadOffset = 0;
    return 0;
}

// Output size in bytes: DataSize itself unless converted, in which case each 4-byte sample becomes
// 2 bytes.
int64_t GetWaveDecoderOutputSize(SoundConverter *converter) {
    const WaveDecoderState &state = converter->DecoderState.wave;
    if (!Converted(state)) {
        return converter->DataSize;
    }
    // 32-bit samples delivered as 16-bit.
    return converter->DataSize / 2;
}

// Reports the raw first-loop start and end fields from the smpl chunk; -1 when either one is
// unset.
int GetWaveDecoderLoopArea(SoundConverter *converter, int64_t *start, int64_t *end) {
    const WaveDecoderState &state = converter->DecoderState.wave;
    if (state.loopStart < 0 || state.loopEnd < 0) {
        return -1;
    }
    *start = state.loopStart;
    *end = state.loopEnd;
    return 0;
}

// Frees the conversion buffer and nulls it, so a second call frees nothing; the stream is left
// alone.
int TerminateWaveDecoder(SoundConverter *converter) {
    WaveDecoderState &state = converter->DecoderState.wave;
    if (state.floatBuffer != nullptr) {
        MemFree(state.floatBuffer);
        state.floatBuffer = nullptr;
    }
    return 0;
}
