/*
 * Builds WAVE images as byte vectors. MakeWave writes the RIFF or RF64 header, an optional ds64
 * chunk, optional smpl chunks before fmt or after data, then fmt and data, and finally patches the
 * RIFF size. The PCM helpers produce little-endian 16-bit sample bytes to pass to it as data.
 */
#include "support/wave_writer.h"

#include <cstring>

namespace {

// Little-endian; bits above bytes × 8 are dropped.
void Put(std::vector<uint8_t> &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void Id(std::vector<uint8_t> &out, const char *id) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(id[i]));
    }
}

// The body is zero-filled. The loop count and the loop bounds are set only when smplBytes is at
// least 52, and the bounds are copied in host byte order. An odd size gets a pad byte.
void Smpl(std::vector<uint8_t> &out, const WaveSpec &spec) {
    Id(out, "smpl");
    Put(out, spec.smplBytes, 4);
    std::vector<uint8_t> body(spec.smplBytes, 0);
    if (spec.smplBytes >= 52) {
        body[28] = 1; // one loop
        std::memcpy(body.data() + 44, &spec.loopStart, 4);
        std::memcpy(body.data() + 48, &spec.loopEnd, 4);
    }
    out.insert(out.end(), body.begin(), body.end());
    if (spec.smplBytes & 1) {
        out.push_back(0);
    }
}

} // namespace

std::vector<uint8_t> MakeWave(const WaveSpec &spec, const std::vector<uint8_t> &data) {
    // The default is channels × bits / 8, so 2 channels of 16 bits give 4.
    const uint16_t align =
        spec.blockAlign != 0 ? spec.blockAlign : static_cast<uint16_t>(spec.channels * spec.bits / 8);
    std::vector<uint8_t> out;
    Id(out, spec.rf64 ? "RF64" : "RIFF");
    Put(out, spec.rf64 ? 0xFFFFFFFFu : 0, 4); // patched below for RIFF
    Id(out, "WAVE");
    if (spec.rf64) {
        Id(out, "ds64");
        Put(out, 28, 4);
        Put(out, 0, 8);
        Put(out, data.size(), 8);
        // The sample count is the data size divided by the block alignment, with 0 treated as 1:
        // 1000 bytes at align 4 give 250.
        Put(out, data.size() / (align != 0 ? align : 1), 8);
        Put(out, 0, 4);
    }
    if (spec.smplBeforeFormat) {
        Smpl(out, spec);
    }
    Id(out, "fmt ");
    Put(out, spec.formatBytes, 4);
    Put(out, spec.formatTag, 2);
    Put(out, spec.channels, 2);
    Put(out, spec.rate, 4);
    Put(out, static_cast<uint64_t>(align) * spec.rate, 4);
    Put(out, align, 2);
    Put(out, spec.bits, 2);
    // Sizes above 16 add zero bytes; the 16 bytes of fields are always written.
    for (uint32_t i = 16; i < spec.formatBytes; ++i) {
        out.push_back(0);
    }
    Id(out, "data");
    const uint64_t field = spec.dataSizeField >= 0 ? static_cast<uint64_t>(spec.dataSizeField)
                           : spec.rf64             ? 0xFFFFFFFFu
                                                   : data.size();
    Put(out, field, 4);
    out.insert(out.end(), data.begin(), data.end());
    // The pad byte is not counted in the data size field.
    if (data.size() & 1) {
        out.push_back(0);
    }
    if (spec.smplAfterData) {
        Smpl(out, spec);
    }
    if (!spec.rf64) {
        // The total minus the first 8 bytes. 4 data bytes with an 18-byte fmt and no smpl make 50
        // bytes, so 42.
        const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
        std::memcpy(out.data() + 4, &riff, 4);
    }
    return out;
}

std::vector<uint8_t> Pcm16(const std::vector<int16_t> &samples) {
    std::vector<uint8_t> out;
    for (int16_t sample : samples) {
        // The cast keeps the two's-complement bits, so -1 becomes FF FF.
        Put(out, static_cast<uint16_t>(sample), 2);
    }
    return out;
}

std::vector<uint8_t> ConstantPcm16(int64_t frames, int16_t value, int channels) {
    return Pcm16(std::vector<int16_t>(static_cast<size_t>(frames * channels), value));
}

std::vector<uint8_t> RampPcm16(int64_t frames) {
    std::vector<int16_t> samples;
    for (int64_t i = 0; i < frames; ++i) {
        // Values run from 1 to 30000 and then start over: frame 30000 holds 1 and -1.
        const auto value = static_cast<int16_t>(i % 30000 + 1);
        samples.push_back(value);
        samples.push_back(static_cast<int16_t>(-value));
    }
    return Pcm16(samples);
}

std::string AsString(const std::vector<uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}
