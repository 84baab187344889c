/*
 * Tests the sound converter's WAVE reader on file images that MakeWave builds in memory from a
 * WaveSpec. The Converter helper owns the image, opens a memory stream over it and runs
 * SetupSoundConverter in its constructor, keeping the return code in result. Its destructor
 * terminates the converter before deleting the stream the converter reads through. The tests cover
 * refusal of malformed headers, reads and seeks counted in frames, conversion of samples to 16
 * bits, and sizes repaired from the file. They also cover smpl loop points, RF64 sizes and an
 * image written by CreateTempWaveImage that is decoded back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rezov/base/memory.h"
#include "rezov/file/memory_stream.h"
#include "rezov/sound/sound_converter.h"
#include "rezov/sound/wave_image.h"
#include "support/wave_writer.h"

namespace {

// A converter over a file image in memory.
class Converter {
public:
    // The image is moved into image_ before the stream is made, so the stream's pointer refers to
    // bytes this object keeps alive. mask goes to SetupSoundConverter as a decoder disable mask;
    // the tests pass 0x40 and -3.
    explicit Converter(std::vector<uint8_t> image, int mask = 0) : image_(std::move(image)) {
        stream_ = CreateMemoryStream(image_.data(), image_.size());
        result =
            SetupSoundConverter(&converter, GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream_), mask, 2, 0);
    }
    // Termination comes first because the converter still holds the stream handle.
    ~Converter() {
        TerminateSoundConverter(&converter);
        DeleteMemoryStream(stream_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // One read of up to 1 MiB, shrunk to the byte count returned; the largest image here carries
    // 176400 bytes of data.
    std::vector<uint8_t> ReadAll() {
        std::vector<uint8_t> out(1 << 20);
        const uint32_t got = ReadSoundConverter(&converter, out.data(), static_cast<uint32_t>(out.size()));
        out.resize(got);
        return out;
    }

    SoundConverter converter{};
    // Stays -1 unless setup returns another value.
    int result = -1;

private:
    std::vector<uint8_t> image_;
    MemoryStream *stream_ = nullptr;
};

// Copies each float's bytes in host order, 4 bytes per value, for use as a data chunk payload.
std::vector<uint8_t> Floats(const std::vector<float> &values) {
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

TEST(WaveDecoder, RefusesWhatItCannotReadAndLeavesTheStreamForTheNextDecoder) {
    struct Case {
        const char *name;
        std::vector<uint8_t> image;
    };
    WaveSpec extensible;
    extensible.formatTag = 0xFFFE;
    extensible.formatBytes = 40;
    WaveSpec noChannels;
    noChannels.channels = 0;
    noChannels.blockAlign = 4;
    WaveSpec noAlign;
    noAlign.blockAlign = 0;
    noAlign.bits = 0;
    noAlign.formatBytes = 16;
    WaveSpec twelveBits;
    twelveBits.bits = 12;
    twelveBits.blockAlign = 4;
    std::vector<uint8_t> notWave = MakeWave(WaveSpec{}, ConstantPcm16(4, 1));
    // Offset 8 is the RIFF form type, after the 4-byte id and the 4-byte size.
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    std::vector<uint8_t> notRiff = notWave;
    // Offset 0 is the first chunk id.
    std::memcpy(notRiff.data(), "RIFX", 4);
    std::vector<uint8_t> noData = MakeWave(WaveSpec{}, {});
    noData.resize(noData.size() - 8); // cut the data chunk header off
    const Case cases[] = {
        {"form type not WAVE", notWave},
        {"first id neither RIFF nor RF64", notRiff},
        {"extensible format tag", MakeWave(extensible, ConstantPcm16(4, 1))},
        {"zero channels", MakeWave(noChannels, ConstantPcm16(4, 1))},
        {"zero block align", MakeWave(noAlign, ConstantPcm16(4, 1))},
        {"12-bit integer PCM", MakeWave(twelveBits, ConstantPcm16(4, 1))},
        {"no data chunk", noData},
        {"empty", {}},
    };
    // The media framework's decoder, last in the chain, is left out: it
    // reads some of these (12-bit samples in 16-bit words) by itself.
    for (const Case &c : cases) {
        // 0x40 is the mask the existing comment refers to, keeping the framework decoder out of
        // the chain.
        Converter converter(c.image, 0x40);
        EXPECT_EQ(converter.result, -1) << c.name;
        // A refused image must also leave the converter marked uninitialised.
        EXPECT_EQ(converter.converter.Initialized, 0) << c.name;
    }
    Converter framework(MakeWave(twelveBits, ConstantPcm16(4, 1)));
    EXPECT_EQ(framework.result, 0);
}

TEST(WaveDecoder, DeliversIntegerPcmAndSeeksOnlyWhenAtLeastSixteenBytesAway) {
    const std::vector<uint8_t> pcm = RampPcm16(1000);
    Converter c(MakeWave(WaveSpec{}, pcm));
    ASSERT_EQ(c.result, 0);
    // The default spec has 4-byte frames, so RampPcm16(1000) is 1000 frames and 4000 bytes, and
    // seek positions count frames.
    EXPECT_EQ(c.converter.OutFormat.blockAlign, 4);
    EXPECT_EQ(GetSoundConverterOutputSize(&c.converter), 4000);
    std::vector<uint8_t> part(400);
    ASSERT_EQ(ReadSoundConverter(&c.converter, part.data(), 400), 400u); // frames 0..99
    // After 100 frames the position is frame 100, and 103 is only 3 frames (12 bytes) away.
    EXPECT_EQ(SeekSoundConverter(&c.converter, 103), 0);                 // 12 bytes away: kept
    ASSERT_EQ(ReadSoundConverter(&c.converter, part.data(), 4), 4u);
    // Bytes 400..403 are frame 100, so the short seek did not move the read position.
    EXPECT_EQ(0, std::memcmp(part.data(), pcm.data() + 400, 4));
    // The position is now frame 101, and 105 is 4 frames (16 bytes) away.
    EXPECT_EQ(SeekSoundConverter(&c.converter, 105), 0); // 16 bytes away: sought
    ASSERT_EQ(ReadSoundConverter(&c.converter, part.data(), 4), 4u);
    // Bytes 420..423 are frame 105.
    EXPECT_EQ(0, std::memcmp(part.data(), pcm.data() + 420, 4));

    SeekSoundConverter(&c.converter, 997);
    std::vector<uint8_t> tail(20);
    // From frame 997 only 3 frames (12 bytes) remain, so a 20-byte read returns 12 and sets
    // EndOfData.
    EXPECT_EQ(ReadSoundConverter(&c.converter, tail.data(), 20), 12u);
    EXPECT_EQ(c.converter.EndOfData, 1);
    EXPECT_EQ(ReadSoundConverter(&c.converter, tail.data(), 20), 0u);
    SeekSoundConverter(&c.converter, 0);
    // Seeking clears the end flag, so the following ReadAll returns the whole stream.
    EXPECT_EQ(c.converter.EndOfData, 0);
    EXPECT_EQ(c.ReadAll(), pcm);
}

TEST(WaveDecoder, ConvertsFloatAndThirtyTwoBitSamplesToSixteenBits) {
    WaveSpec floats;
    floats.formatTag = 3;
    floats.bits = 32;
    // The values include some outside -1..1, to show clamping at both ends.
    Converter f(MakeWave(floats, Floats({1.0f, -1.0f, 0.99999f, -0.5f, 2.0f, -3.0f})));
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.converter.OutFormat.formatTag, 1);
    EXPECT_EQ(f.converter.OutFormat.bitsPerSample, 16);
    EXPECT_EQ(f.converter.OutFormat.blockAlign, 4);
    // 176400 = 44100 frames per second * 4 bytes, for 16-bit stereo output.
    EXPECT_EQ(f.converter.OutFormat.avgBytesPerSec, 176400u);
    // Six samples of 2 bytes each.
    EXPECT_EQ(GetSoundConverterOutputSize(&f.converter), 12);
    // The values 1.0, 0.99999 and 2.0 all become 32767, -1.0 and -3.0 become -32768, and -0.5
    // becomes -16384.
    EXPECT_EQ(f.ReadAll(), Pcm16({32767, -32768, 32767, -16384, 32767, -32768}));

    WaveSpec ints;
    ints.bits = 32;
    const std::vector<int32_t> samples = {0x7FFF0000, -0x10000, 0x12345678, INT32_MIN};
    std::vector<uint8_t> data(samples.size() * 4);
    std::memcpy(data.data(), samples.data(), data.size());
    Converter i(MakeWave(ints, data));
    ASSERT_EQ(i.result, 0);
    EXPECT_EQ(i.converter.OutFormat.bitsPerSample, 16);
    // Each 32-bit sample keeps its upper 16 bits: 0x7FFF0000 becomes 0x7FFF, -0x10000 becomes -1,
    // 0x12345678 becomes 0x1234 and INT32_MIN becomes -32768.
    EXPECT_EQ(i.ReadAll(), Pcm16({32767, -1, 0x1234, -32768}));
}

TEST(WaveDecoder, FixesSizesFromTheFileItself) {
    // A 16-byte format chunk takes its bits from the block align.
    WaveSpec packed;
    packed.channels = 1;
    packed.bits = 16;
    // Mono with a 3-byte block, so the bit depth taken from the block is 3 * 8 = 24, overriding
    // the 16 in the bits field.
    packed.blockAlign = 3;
    packed.formatBytes = 16;
    Converter p(MakeWave(packed, std::vector<uint8_t>(9, 1)));
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.converter.OutFormat.bitsPerSample, 24);

    // Whole frames only.
    Converter odd(MakeWave(WaveSpec{}, std::vector<uint8_t>(1001, 5)));
    ASSERT_EQ(odd.result, 0);
    EXPECT_EQ(odd.converter.DataSize, 1000);

    // A data chunk that claims more than the file holds ends with the file.
    WaveSpec liar;
    // The size field claims 1000000 bytes while the file holds 10 frames of 4 bytes, which is 40.
    liar.dataSizeField = 1000000;
    const std::vector<uint8_t> pcm = RampPcm16(10);
    Converter l(MakeWave(liar, pcm));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.converter.DataSize, 40);
    EXPECT_EQ(l.ReadAll(), pcm);
    EXPECT_EQ(l.converter.EndOfData, 1);
}

TEST(WaveDecoder, FindsTheFirstLoopOfASmplChunkBeforeOrAfterTheData) {
    struct Case {
        bool before, after;
        uint32_t bytes;
        int expected;
    };
    // Each case gives smpl before the format chunk or after the data, with a chunk size of 60 or
    // 59 bytes, or no chunk at all. 60 bytes is the smpl header plus one 24-byte loop record; 59
    // cannot hold the loop.
    const Case cases[] = {{false, true, 60, 0}, {true, false, 60, 0}, {false, true, 59, -1}, {false, false, 60, -1}};
    for (const Case &c : cases) {
        WaveSpec spec;
        spec.smplBeforeFormat = c.before;
        spec.smplAfterData = c.after;
        spec.smplBytes = c.bytes;
        spec.loopStart = 1000;
        spec.loopEnd = 5000;
        Converter converter(MakeWave(spec, RampPcm16(100)));
        ASSERT_EQ(converter.result, 0);
        int64_t start = 0, end = 0;
        EXPECT_EQ(GetSoundConverterLoopArea(&converter.converter, &start, &end), c.expected);
        // start and end begin at 0, so -1 shows the call wrote them when no loop was found.
        EXPECT_EQ(start, c.expected == 0 ? 1000 : -1);
        EXPECT_EQ(end, c.expected == 0 ? 5000 : -1);
    }
}

TEST(WaveDecoder, ReadsRf64SizesFromDs64) {
    WaveSpec spec;
    spec.rf64 = true;
    spec.smplAfterData = true;
    spec.loopStart = 7;
    spec.loopEnd = 9;
    const std::vector<uint8_t> pcm = RampPcm16(50);
    Converter c(MakeWave(spec, pcm));
    ASSERT_EQ(c.result, 0);
    // The data size comes from the ds64 chunk: 50 frames * 4 bytes = 200.
    EXPECT_EQ(c.converter.DataSize, 200);
    int64_t start = 0, end = 0;
    EXPECT_EQ(GetSoundConverterLoopArea(&c.converter, &start, &end), 0);
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 9);
    EXPECT_EQ(c.ReadAll(), pcm);
}

TEST(WaveDecoder, TheDisableMaskSkipsTheWaveReader) {
    // -3 sets every bit except 0x2, and with it setup fails even for a plain PCM image.
    Converter c(MakeWave(WaveSpec{}, RampPcm16(4)), -3);
    EXPECT_EQ(c.result, -1);
}

TEST(WaveImage, WritesTheHeaderAndDecodesBackToTheSamePcm) {
    const std::vector<uint8_t> pcm = RampPcm16(44100);
    // The WAVEFORMATEX fields are format tag, channels, rate, bytes per second, block align, bits
    // and extra size.
    const WAVEFORMATEX format{1, 2, 44100, 176400, 4, 16, 0};
    void *image = nullptr;
    int64_t size = 0;
    ASSERT_EQ(CreateTempWaveImage(&image, &size, &format, pcm.data(), static_cast<int64_t>(pcm.size())), 0);
    // The header takes 46 bytes: 12 for RIFF, 8 + 18 for the format chunk with its cbSize field,
    // and 8 for the data chunk header.
    EXPECT_EQ(size, 176446);
    const auto *bytes = static_cast<const uint8_t *>(image);
    uint32_t riff = 0, data = 0;
    std::memcpy(&riff, bytes + 4, 4);
    std::memcpy(&data, bytes + 42, 4);
    // The RIFF size field counts everything after its first 8 bytes: 176446 - 8.
    EXPECT_EQ(riff, 176438u);
    EXPECT_EQ(data, 176400u);
    Converter c(std::vector<uint8_t>(bytes, bytes + size));
    // The image can be freed here because Converter copied it into its own vector.
    MemFree(image);
    ASSERT_EQ(c.result, 0);
    // The decoded output format matches the written one byte for byte.
    EXPECT_EQ(0, std::memcmp(&c.converter.OutFormat, &format, sizeof format));
    WAVEFORMATEX out{};
    void *decoded = nullptr;
    uint32_t decodedSize = 0;
    ASSERT_EQ(DecodeWholeSound(&c.converter, &out, &decoded, &decodedSize), 0);
    ASSERT_EQ(decodedSize, pcm.size());
    EXPECT_EQ(0, std::memcmp(decoded, pcm.data(), pcm.size()));
    MemFree(decoded);

    ASSERT_EQ(CreateTempWaveImage(&image, &size, &format, nullptr, 0), 0);
    // With no samples, only the 46-byte header is written, and its RIFF size is 46 - 8.
    EXPECT_EQ(size, 46);
    std::memcpy(&riff, static_cast<uint8_t *>(image) + 4, 4);
    EXPECT_EQ(riff, 38u);
    MemFree(image);
}

} // namespace
