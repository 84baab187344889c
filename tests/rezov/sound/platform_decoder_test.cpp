/*
 * Tests the platform decoder kinds behind SetupSoundConverter: the MPEG audio frame header parser
 * and the MP3 frame scan with its tags. It compares MP3 and compressed WAVE decodes byte for byte
 * with mpg123 and sox, and checks the WAVE setup's chunk rules, the pre-roll stream used for
 * loops, and cut files. Put16, Put32, PutChunk, FormatBody and Riff build little-endian RIFF
 * images by hand. PlatformDecoderTest loads the ACM functions in SetUp and releases them in
 * TearDown, and holds one converter and stream at a time. Open does not release an earlier pair,
 * so tests that open again terminate the converter, clear open_ and delete the stream first, as
 * DecodeAll does.
 */
#include "rezov/sound/platform_decoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "rezov/file/memory_stream.h"
#include "rezov/file/stream_table.h"
#include "rezov/sound/sound_converter.h"
#include "support/sound_tools.h"
#include "support/wave_writer.h"

namespace {

// Little-endian: the low byte first.
void Put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> &out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// The size field counts the body without its pad. An odd body gets a zero byte so the next chunk
// starts at an even offset; a 3-byte body, for example, takes 4 bytes.
void PutChunk(std::vector<uint8_t> &out, const char *id, const std::vector<uint8_t> &body) {
    out.insert(out.end(), id, id + 4);
    Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) {
        out.push_back(0);
    }
}

// The fields of a WAVEFORMATEX, with the byte rate as rate × align. The default 18 bytes leaves
// cbSize zero, and 16 gives the shorter PCM form.
std::vector<uint8_t> FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits,
                                size_t bytes = 18) {
    std::vector<uint8_t> fmt;
    Put16(fmt, tag);
    Put16(fmt, channels);
    Put32(fmt, rate);
    Put32(fmt, rate * align);
    Put16(fmt, align);
    Put16(fmt, bits);
    fmt.resize(bytes, 0);
    return fmt;
}

// A RIFF WAVE file of the given chunks in order.
std::vector<uint8_t> Riff(const std::vector<std::pair<const char *, std::vector<uint8_t>>> &chunks) {
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const auto &[id, content] : chunks) {
        PutChunk(body, id, content);
    }
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    // The RIFF size counts "WAVE" and the chunks but not the 8 bytes of the RIFF header itself.
    Put32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

struct Decoded {
    int setup = -1;
    WAVEFORMATEX format{};
    std::vector<uint8_t> pcm;
};

class PlatformDecoderTest : public testing::Test {
protected:
    // Every test here needs the ACM functions; the setup stops the test when they fail to load.
    void SetUp() override { ASSERT_EQ(LoadAcmFunctions(), 0); }
    void TearDown() override {
        if (open_) {
            TerminateSoundConverter(&converter_);
        }
        if (stream_ != nullptr) {
            DeleteMemoryStream(stream_);
        }
        ReleaseAcmFunctions();
    }

    int Open(const std::vector<uint8_t> &file, int mask = 0) {
        file_ = file;
        stream_ = CreateMemoryStream(file_.data(), file_.size());
        converter_ = SoundConverter{};
        const int result =
            SetupSoundConverter(&converter_, GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream_), mask, 2, 0);
        open_ = result == 0;
        return result;
    }
    std::vector<uint8_t> Read(size_t bytes) {
        std::vector<uint8_t> out(bytes);
        out.resize(ReadSoundConverter(&converter_, out.data(), static_cast<uint32_t>(bytes)));
        return out;
    }
    std::vector<uint8_t> ReadAll() {
        std::vector<uint8_t> all;
        for (;;) {
            const std::vector<uint8_t> part = Read(65536);
            if (part.empty()) {
                return all;
            }
            all.insert(all.end(), part.begin(), part.end());
        }
    }
    // Deletes the stream whether or not setup succeeded, so a test can call DecodeAll again and
    // again. format and pcm are filled only after a successful setup.
    Decoded DecodeAll(const std::vector<uint8_t> &file, int mask = 0) {
        Decoded d;
        d.setup = Open(file, mask);
        if (d.setup == 0) {
            d.format = converter_.OutFormat;
            d.pcm = ReadAll();
            TerminateSoundConverter(&converter_);
            open_ = false;
        }
        DeleteMemoryStream(stream_);
        stream_ = nullptr;
        return d;
    }

    std::vector<uint8_t> file_;
    MemoryStream *stream_ = nullptr;
    SoundConverter converter_{};
    bool open_ = false;
};

TEST(MpegFrameHeader, ParsesTheStandardsTables) {
    const struct {
        uint8_t bytes[4];
        int result;
        int version, layer, channels;
        uint32_t bitrate, rate, length, samples;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 0, 0, 2, 2, 128, 44100, 417, 1152},
        {{0xFF, 0xFB, 0x92, 0xC4}, 0, 0, 2, 1, 128, 44100, 418, 1152}, // padding, single channel
        {{0xFF, 0xF3, 0x90, 0x64}, 0, 1, 2, 2, 80, 22050, 261, 576},   // MPEG-2 Layer III
        {{0xFF, 0xE3, 0x90, 0x64}, 0, 2, 2, 2, 80, 11025, 522, 576},   // MPEG-2.5
        {{0xFF, 0xFD, 0x94, 0x00}, 0, 0, 1, 2, 160, 48000, 480, 1152}, // Layer II
        {{0xFF, 0xFF, 0x90, 0x00}, 0, 0, 0, 2, 288, 44100, 312, 384},  // Layer I: (12000*288/44100)*4
        {{0xFF, 0xEB, 0x90, 0x64}, -1, 0, 0, 0, 0, 0, 0, 0},           // reserved version
        {{0xFF, 0xF9, 0x90, 0x64}, -1, 0, 0, 0, 0, 0, 0, 0},           // reserved layer
        {{0xFF, 0xFB, 0xF0, 0x64}, -1, 0, 0, 0, 0, 0, 0, 0},           // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x64}, -1, 0, 0, 0, 0, 0, 0, 0},           // rate index 3
        {{0xFF, 0x1B, 0x90, 0x64}, -2, 0, 0, 0, 0, 0, 0, 0},
        {{0xFE, 0xFB, 0x90, 0x64}, -2, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        MpegAudioFrameHeader h{};
        const int result = ParseMpegAudioFrameHeader(c.bytes, &h);
        // Prints the second and third header bytes in hex for a failing case.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.bytes[1]) << " " << int(c.bytes[2]));
        ASSERT_EQ(result, c.result);
        if (result == 0) {
            EXPECT_EQ(h.version, c.version);
            EXPECT_EQ(h.layer, c.layer);
            EXPECT_EQ(h.channels, c.channels);
            EXPECT_EQ(h.bitrate, c.bitrate);
            EXPECT_EQ(h.sampleRate, c.rate);
            EXPECT_EQ(h.frameLength, c.length);
            EXPECT_EQ(h.samplesPerFrame, c.samples);
        }
    }
}

// Hand-built frames: a header and zero bytes up to the frame's length.
std::vector<uint8_t> Frames(const std::vector<std::array<uint8_t, 4>> &headers) {
    std::vector<uint8_t> out;
    for (const auto &h : headers) {
        MpegAudioFrameHeader parsed{};
        const size_t at = out.size();
        out.insert(out.end(), h.begin(), h.end());
        // A header that does not parse takes 4 bytes, so the next header still starts right after
        // it.
        const uint32_t length = ParseMpegAudioFrameHeader(h.data(), &parsed) == 0 ? parsed.frameLength : 4;
        out.resize(at + std::max<uint32_t>(length, 4), 0);
    }
    return out;
}

TEST_F(PlatformDecoderTest, TheFrameScanChoosesTheFirstFrameAtTheTopRateAndRefusesChanges) {
    const std::array<uint8_t, 4> at44 = {0xFF, 0xFB, 0x90, 0x64}, at48 = {0xFF, 0xFB, 0x94, 0x64},
                                 mono44 = {0xFF, 0xFB, 0x90, 0xC4}, reserved = {0xFF, 0xEB, 0x90, 0x64},
                                 free = {0xFF, 0xFB, 0x00, 0x64}, index15 = {0xFF, 0xFB, 0xF0, 0x64};
    {
        std::vector<uint8_t> file = Frames({at44, at48, at48, at48});
        // The first frame, at 44100 Hz, is 417 bytes. The data starts at the first frame with the
        // highest rate, 48000, and runs to the end of the file.
        ASSERT_EQ(Open(file, 0x08), 0);
        EXPECT_EQ(converter_.DataStart, 417);
        EXPECT_EQ(converter_.DataStart + converter_.DataSize, static_cast<int64_t>(file.size()));
        EXPECT_EQ(converter_.OutFormat.samplesPerSec, 48000u);
        // All four frames count: 4 × 1152.
        EXPECT_EQ(AcmState(&converter_).totalSamples, 4 * 1152); // frames before the first count too
        TerminateSoundConverter(&converter_);
        open_ = false;
        DeleteMemoryStream(stream_);
        stream_ = nullptr;
    }
    const std::vector<std::vector<std::array<uint8_t, 4>>> refused = {
        {at48, at44}, {at44, mono44}, {at44, reserved}, {at44, free}, {at44, index15}, {{0xFF, 0xFF, 0xF0, 0x00}}};
    for (size_t i = 0; i < refused.size(); ++i) {
        const std::vector<uint8_t> file = Frames(refused[i]);
        MemoryStream *stream = CreateMemoryStream(file.data(), file.size());
        SoundConverter converter{};
        // Setup is called directly, so the stream table and its data are put into the converter by
        // hand.
        converter.Stream = *GetMemStreamFunctions();
        converter.StreamData = reinterpret_cast<uintptr_t>(stream);
        EXPECT_EQ(SetupAcmMp3Decoder(&converter), -1) << "case " << i;
        // A refused setup leaves no source format behind.
        EXPECT_EQ(AcmState(&converter).sourceFormat, nullptr);
        DeleteMemoryStream(stream);
    }
}

TEST_F(PlatformDecoderTest, TagsBoundTheFrameSpan) {
    const std::vector<uint8_t> frames = Frames({{0xFF, 0xFB, 0x90, 0x64}, {0xFF, 0xFB, 0x90, 0x64}});
    for (const bool footer : {true, false}) {
        // A 10-byte tag header whose size bytes 1, 4 give 1 × 128 + 4 = 132. Version 4 sets a
        // footer flag and version 3 does not.
        std::vector<uint8_t> file = {'I', 'D', '3', uint8_t(footer ? 4 : 3), 0, uint8_t(footer ? 0x10 : 0), 0, 0, 1, 4};
        file.resize(10 + 132 + (footer ? 10 : 0), 0); // size 0x84 = 132, then the footer
        file.insert(file.end(), frames.begin(), frames.end());
        file.insert(file.end(), {'T', 'A', 'G'});
        file.resize(file.size() + 125, 0);
        ASSERT_EQ(Open(file, 0x08), 0) << footer;
        // Frames start after 10 + 132 bytes, plus 10 more with a footer: 152 or 142.
        EXPECT_EQ(converter_.DataStart, footer ? 152 : 142);
        // The 128-byte block from "TAG" to the end of the file is left out of the data.
        EXPECT_EQ(converter_.DataStart + converter_.DataSize, static_cast<int64_t>(file.size()) - 128);
        EXPECT_EQ(AcmState(&converter_).totalSamples, 2 * 1152);
        TerminateSoundConverter(&converter_);
        open_ = false;
        DeleteMemoryStream(stream_);
        stream_ = nullptr;
    }
}

TEST_F(PlatformDecoderTest, AnMp3DecodesAsMpg123DoesWithTheFormatBlockOfItsFirstFrame) {
    // One second of stereo at 44100 Hz, 128 kbit/s; a short result means the encoder did not run.
    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(44100, 2, 44100), 2, 44100, 128);
    ASSERT_GT(mp3.size(), 10000u) << "lame is needed";
    ASSERT_EQ(Open(mp3), 0);
    EXPECT_EQ(converter_.Kind, kSoundConverterAcm);
    uint8_t block[30];
    std::memcpy(block, AcmState(&converter_).sourceFormat, 30);
    // Reads a little-endian 16-bit field at a byte offset of the format block.
    const auto word = [&block](int at) { return block[at] | (block[at + 1] << 8); };
    EXPECT_EQ(word(0), 0x55);
    EXPECT_EQ(word(2), 2);
    // The byte rate, 128000 / 8 = 16000.
    EXPECT_EQ(word(8) | (word(10) << 16), 16000);
    EXPECT_EQ(word(16), 12);  // cbSize
    EXPECT_EQ(word(18), 1);   // wID
    EXPECT_EQ(word(24), 417); // nBlockSize: lame's first frame
    EXPECT_EQ(word(28), 700); // nCodecDelay
    // 176400 is one second of 16-bit stereo at 44100 Hz in bytes; the buffer holds four thirds of
    // that, 235200.
    EXPECT_EQ(converter_.DecodeBufferSize, 176400 * 4 / 3);
    // The stated size is the total sample count times 4 bytes.
    EXPECT_EQ(GetSoundConverterOutputSize(&converter_), AcmState(&converter_).totalSamples * 4);
    const std::vector<uint8_t> ours = ReadAll();
    const std::vector<uint8_t> bare = BareMp3Decode(mp3, 44100, 2);
    EXPECT_GE(bare.size(), 44000u * 4);
    EXPECT_EQ(ours.size(), bare.size());
    EXPECT_TRUE(ours == bare);

    // The chain's mask skips the MP3 decoder: the later kinds take the file,
    // unless they are masked too.
    TerminateSoundConverter(&converter_);
    open_ = false;
    DeleteMemoryStream(stream_);
    stream_ = nullptr;
    // With mask 0x10 a later kind still opens the MP3 at 44100 Hz; adding 0x20 and 0x40 leaves
    // none.
    EXPECT_EQ(DecodeAll(mp3, 0x10).format.samplesPerSec, 44100u);
    EXPECT_EQ(Open(mp3, 0x10 | 0x20 | 0x40), -1);
}

// Decodes whose output grows far beyond the chunks fed (a low bitrate) keep
// their tail, and the stated length is what the gapless decode gives: the
// encoder's delay and padding and its information frame left out.
TEST_F(PlatformDecoderTest, Mp3DecodesToMpg123sLengthAndStatesThatLength) {
    struct Case {
        const char *name;
        int frames, rate, channels, kbps;
    };
    for (const Case &c :
         {Case{"10 s at 8 kbit/s", 80000, 8000, 1, 8}, Case{"0.5 s at 128 kbit/s", 22050, 44100, 2, 128},
          Case{"2 s at 32 kbit/s", 32000, 16000, 1, 32}}) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(c.frames, c.channels, c.rate), c.channels, c.rate, c.kbps);
        ASSERT_GT(mp3.size(), 1000u) << "lame is needed";
        const std::vector<uint8_t> bare = BareMp3Decode(mp3, c.rate, c.channels);
        // mpg123 must give at least every input frame back.
        ASSERT_GE(bare.size(), static_cast<size_t>(c.frames) * c.channels * 2);
        ASSERT_EQ(Open(mp3), 0);
        // The stated length equals mpg123's length before a single byte is read.
        EXPECT_EQ(GetSoundConverterOutputSize(&converter_), static_cast<int64_t>(bare.size()));
        const std::vector<uint8_t> ours = ReadAll();
        EXPECT_EQ(ours.size(), bare.size());
        EXPECT_TRUE(ours == bare);
        TerminateSoundConverter(&converter_);
        open_ = false;
        DeleteMemoryStream(stream_);
        stream_ = nullptr;
    }
}

TEST_F(PlatformDecoderTest, CompressedWaveDecodesAsSoxDecodesIt) {
    const std::vector<int16_t> pcm = SweepPcm(22050, 2, 22050);
    WaveSpec spec;
    spec.rate = 22050;
    const std::vector<uint8_t> wave = MakeWave(spec, Pcm16(pcm));
    for (const char *encoding : {"ima-adpcm", "ms-adpcm", "a-law", "u-law"}) {
        SCOPED_TRACE(testing::Message() << encoding);
        const std::vector<uint8_t> encoded = EncodeWaveWithSox(wave, encoding);
        ASSERT_GT(encoded.size(), 1000u) << "sox is needed";
        const std::vector<uint8_t> expected = DecodeWithSox(encoded);
        const Decoded decoded = DecodeAll(encoded);
        ASSERT_EQ(decoded.setup, 0);
        EXPECT_EQ(decoded.format.bitsPerSample, 16);
        EXPECT_EQ(decoded.format.channels, 2);
        EXPECT_EQ(decoded.format.samplesPerSec, 22050u);
        ASSERT_EQ(decoded.pcm.size(), expected.size());
        // Index of the first byte that differs, reported when the decodes disagree.
        size_t differ = 0;
        while (differ < expected.size() && decoded.pcm[differ] == expected[differ]) {
            ++differ;
        }
        EXPECT_EQ(differ, expected.size()) << "first different byte";
        // Without the ACM decoder the media framework's decoder reads it;
        // without both, nothing does.
        EXPECT_EQ(DecodeAll(encoded, 0x08).setup, 0);
        EXPECT_EQ(DecodeAll(encoded, 0x08 | 0x40).setup, -1);
    }
}

// Damaged Microsoft ADPCM: nibbles that only ever grow the step. The step
// stays bounded (no overflow), so the samples saturate at the ends and the
// positive run after the growth lands at the top.
TEST_F(PlatformDecoderTest, DamagedMsAdpcmStepStaysBounded) {
    WaveSpec spec;
    spec.channels = 1;
    spec.rate = 8000;
    std::vector<uint8_t> encoded = EncodeWaveWithSox(MakeWave(spec, Pcm16(SweepPcm(8000, 1, 8000))), "ms-adpcm");
    ASSERT_GT(encoded.size(), 1000u) << "sox is needed";
    const uint8_t fmtId[] = {'f', 'm', 't', ' '}, dataId[] = {'d', 'a', 't', 'a'};
    const auto fmt = std::search(encoded.begin(), encoded.end(), std::begin(fmtId), std::end(fmtId));
    const auto data = std::search(encoded.begin(), encoded.end(), std::begin(dataId), std::end(dataId));
    ASSERT_NE(data, encoded.end());
    // Block align sits 20 bytes after the "fmt " id: 8 bytes of chunk header, then 12 of format
    // fields.
    const size_t blockAlign = fmt[20] | fmt[21] << 8;
    // The first block starts after the "data" id and its size field.
    const size_t block = static_cast<size_t>(data - encoded.begin()) + 8;
    ASSERT_LE(block + blockAlign, encoded.size());
    // Predictor 0 (the previous sample alone), step 16, both samples 0.
    const uint8_t header[7] = {0, 16, 0, 0, 0, 0, 0};
    std::copy(std::begin(header), std::end(header), encoded.begin() + static_cast<ptrdiff_t>(block));
    const size_t grow = 60; // bytes of -8 nibbles, far past any int step
    for (size_t i = 7; i < blockAlign; i++) {
        // The first 60 bytes after the block header hold two -8 nibbles each, and the rest hold
        // two +7 nibbles each.
        encoded[block + i] = i < 7 + grow ? 0x88 : 0x77;
    }
    const Decoded decoded = DecodeAll(encoded);
    ASSERT_EQ(decoded.setup, 0);
    // A mono block gives its two header samples plus two per byte after the 7-byte header.
    const size_t perBlock = 2 + (blockAlign - 7) * 2;
    ASSERT_GE(decoded.pcm.size(), perBlock * 2);
    const auto sample = [&decoded](size_t i) {
        return static_cast<int16_t>(decoded.pcm[i * 2] | decoded.pcm[i * 2 + 1] << 8);
    };
    // The first 20 nibble samples are not checked; from there to the end of the -8 run every
    // sample sits at -32768.
    for (size_t i = 2 + 20; i < 2 + grow * 2; i++) {
        ASSERT_EQ(sample(i), -32768) << i;
    }
    // The +7 run must sit at 32767 to the end of the block.
    for (size_t i = 2 + grow * 2; i < perBlock; i++) {
        ASSERT_EQ(sample(i), 32767) << i;
    }
}

TEST_F(PlatformDecoderTest, TheWaveSetupAcceptsOnlyItsChunkOrder) {
    // Six bytes of mu-law data for a mono 8000 Hz format with tag 7.
    const std::vector<uint8_t> law = {0x00, 0x10, 0x80, 0xFF, 0x7F, 0x55};
    const std::vector<uint8_t> fmt = FormatBody(7, 1, 8000, 1, 8);
    const std::vector<uint8_t> samples = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00};
    // A 40-byte extensible format; cbSize 22 covers the valid bits, the channel mask and the
    // 16-byte sub-format.
    std::vector<uint8_t> extensible = FormatBody(0xFFFE, 1, 8000, 2, 16, 40);
    extensible[16] = 22; // cbSize
    extensible[18] = 16; // valid bits
    extensible[20] = 4;  // channel mask
    const uint8_t subFormat[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    std::memcpy(extensible.data() + 24, subFormat, 16);
    const struct {
        const char *name;
        std::vector<uint8_t> file;
        bool accepted;
        std::vector<uint8_t> pcm;
    } cases[] = {
        {"mu-law", Riff({{"fmt ", fmt}, {"data", law}}), true, {}},
        {"bext first", Riff({{"bext", {1, 2, 3, 4}}, {"fmt ", fmt}, {"data", law}}), true, {}},
        {"LIST first", Riff({{"LIST", {1, 2, 3, 4}}, {"fmt ", fmt}, {"data", law}}), false, {}},
        {"two bext", Riff({{"bext", {1, 2}}, {"bext", {1, 2}}, {"fmt ", fmt}, {"data", law}}), false, {}},
        {"no data", Riff({{"fmt ", fmt}, {"LIST", {1, 2}}}), false, {}},
        {"chunk after fmt", Riff({{"fmt ", fmt}, {"LIST", {1, 2, 3}}, {"data", law}}), true, {}},
        {"extensible PCM", Riff({{"fmt ", extensible}, {"data", samples}}), true, samples},
        {"unknown codec", Riff({{"fmt ", FormatBody(0x50, 1, 8000, 1, 8)}, {"data", law}}), false, {}},
        {"extra past the chunk",
         Riff({{"fmt ",
                [&] {
                    auto f = FormatBody(2, 1, 8000, 256, 4);
                    f[16] = 32;
                    return f;
                }()},
               {"data", law}}),
         false,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream *stream = CreateMemoryStream(c.file.data(), c.file.size());
        SoundConverter converter{};
        converter.Stream = *GetMemStreamFunctions();
        converter.StreamData = reinterpret_cast<uintptr_t>(stream);
        // Calls the WAVE setup directly. On success it is undone with TerminateAcmDecoder; on
        // failure it must leave no format or data behind.
        const int result = SetupAcmWaveDecoder(&converter);
        EXPECT_EQ(result == 0, c.accepted);
        if (result == 0) {
            TerminateAcmDecoder(&converter);
        } else {
            EXPECT_EQ(AcmState(&converter).sourceFormat, nullptr);
            EXPECT_EQ(AcmState(&converter).data, nullptr);
        }
        DeleteMemoryStream(stream);
        // Only the extensible case carries expected PCM; its decode must equal its data bytes.
        if (!c.pcm.empty()) {
            const Decoded d = DecodeAll(c.file);
            ASSERT_EQ(d.setup, 0);
            EXPECT_EQ(d.pcm, c.pcm);
        }
    }
    // A 16-byte PCM format is completed from its block align.
    const std::vector<uint8_t> pcm16 = Riff({{"fmt ", FormatBody(1, 2, 8000, 4, 0, 16)}, {"data", {1, 0, 2, 0}}});
    MemoryStream *stream = CreateMemoryStream(pcm16.data(), pcm16.size());
    SoundConverter converter{};
    converter.Stream = *GetMemStreamFunctions();
    converter.StreamData = reinterpret_cast<uintptr_t>(stream);
    EXPECT_EQ(SetupAcmWaveDecoder(&converter), -1); // plain PCM is not a codec's
    // Though refused, the setup records the 16-byte format chunk size.
    EXPECT_EQ(converter.FormatChunkSize, 16);
    DeleteMemoryStream(stream);
}

TEST_F(PlatformDecoderTest, ALoopBackThroughThePrerollStreamGivesTheFirstPassPcm) {
    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(44100 * 3, 2, 44100), 2, 44100, 128);
    ASSERT_GT(mp3.size(), 10000u);
    const std::vector<uint8_t> reference = BareMp3Decode(mp3, 44100, 2);
    const int64_t loop = 44100; // one second in
    ASSERT_EQ(Open(mp3), 0);
    // The seek hint is given before any read, at one second in.
    SetSoundConverterSeekHint(&converter_, loop);
    // 2.5 s of 16-bit stereo: 44100 × 4 × 2.5 = 441000 bytes.
    const std::vector<uint8_t> firstPass = Read(static_cast<size_t>(44100 * 4 * 2.5));
    ASSERT_EQ(firstPass.size(), static_cast<size_t>(44100 * 4 * 2.5));
    EXPECT_TRUE(std::equal(firstPass.begin(), firstPass.end(), reference.begin()));
    const AcmDecoderState &state = AcmState(&converter_);
    // The pre-roll has stopped short of the loop: at most 176400 bytes, and more than that less
    // 10240 bytes and one decode buffer.
    EXPECT_GT(state.prerollOutputPosition, loop * 4 - 10240 - converter_.DecodeBufferSize);
    EXPECT_LE(state.prerollOutputPosition, loop * 4);
    ASSERT_EQ(SeekSoundConverter(&converter_, loop), 0);
    // The pre-roll was swapped in: the fresh one behind it has run at most
    // the one or two fills the last stretch took, not a decode from the start.
    EXPECT_LE(state.prerollSourcePosition, 2 * 2048);
    const std::vector<uint8_t> again = Read(44100 * 4);
    ASSERT_EQ(again.size(), 44100u * 4);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), reference.begin() + loop * 4));

    // Past the end: the end of the data.
    ASSERT_EQ(SeekAcmDecoder(&converter_, 44100 * 10), 0);
    EXPECT_EQ(converter_.EndOfData, 1);
    EXPECT_EQ(converter_.OutputPosition, static_cast<int64_t>(reference.size()));
}

TEST_F(PlatformDecoderTest, AHintBelowThePrerollLeadNeverStartsThePreroll) {
    const std::vector<int16_t> pcm = SweepPcm(22050, 2, 22050);
    WaveSpec spec;
    spec.rate = 22050;
    const std::vector<uint8_t> ima = EncodeWaveWithSox(MakeWave(spec, Pcm16(pcm)), "ima-adpcm");
    ASSERT_GT(ima.size(), 1000u);
    const std::vector<uint8_t> reference = DecodeWithSox(ima);
    ASSERT_EQ(Open(ima), 0);
    // The hint of 2000 frames is 8000 bytes; with it, both pre-roll positions stay at 0 through
    // the whole read.
    SetSoundConverterSeekHint(&converter_, 2000); // 8,000 bytes
    const std::vector<uint8_t> all = ReadAll();
    EXPECT_TRUE(all == reference);
    EXPECT_EQ(AcmState(&converter_).prerollOutputPosition, 0);
    EXPECT_EQ(AcmState(&converter_).prerollSourcePosition, 0);
    // A jump back swaps in the untouched pre-roll and decodes forward from the start.
    ASSERT_EQ(SeekSoundConverter(&converter_, 2000), 0);
    const std::vector<uint8_t> again = Read(4000 * 4);
    ASSERT_EQ(again.size(), 16000u);
    // After the seek back to frame 2000, the next 4000 frames must match the reference from byte
    // 8000.
    EXPECT_TRUE(std::equal(again.begin(), again.end(), reference.begin() + 8000));
}

TEST_F(PlatformDecoderTest, CutDataEndsWhereTheBytesEnd) {
    const std::vector<int16_t> pcm = SweepPcm(22050, 2, 22050);
    WaveSpec spec;
    spec.rate = 22050;
    std::vector<uint8_t> alaw = EncodeWaveWithSox(MakeWave(spec, Pcm16(pcm)), "a-law");
    ASSERT_GT(alaw.size(), 1000u);
    const std::vector<uint8_t> whole = DecodeAll(alaw).pcm;
    // Dropping the last 10000 bytes must give a shorter decode that starts exactly like the whole
    // one.
    alaw.resize(alaw.size() - 10000);
    const Decoded cut = DecodeAll(alaw);
    ASSERT_EQ(cut.setup, 0);
    ASSERT_LT(cut.pcm.size(), whole.size());
    EXPECT_TRUE(std::equal(cut.pcm.begin(), cut.pcm.end(), whole.begin()));

    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(44100, 2, 44100), 2, 44100, 128);
    // The first half of a one-second MP3 still opens and gives some output, but less than one
    // second's 176400 bytes.
    const std::vector<uint8_t> cutMp3(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 2));
    const Decoded half = DecodeAll(cutMp3);
    ASSERT_EQ(half.setup, 0);
    EXPECT_GT(half.pcm.size(), 0u);
    EXPECT_LT(half.pcm.size(), 44100u * 4);
}

} // namespace
