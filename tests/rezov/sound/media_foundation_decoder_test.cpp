#include "rezov/sound/media_foundation_decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "mpeg_decoder_fixture.h"
#include "platform/media_foundation.h"
#include "rezov/sound/graph_mp3_decoder.h"
#include "rezov/sound/platform_decoders.h"
#include "support/media_fixtures.h"
#include "support/sound_tools.h"
#include "support/wave_writer.h"

namespace {

// The memory stream's functions, with reads that fail on request.
std::atomic<int> failReads{0};
StreamAccessFunctions failingFunctions;

int64_t FailingRead(void *destination, size_t size, size_t count, uintptr_t data) {
    int pending = failReads.load();
    if (pending > 0 && failReads.compare_exchange_strong(pending, pending - 1)) {
        return -1;
    }
    return GetMemStreamFunctions()->read(destination, size, count, data);
}

const StreamAccessFunctions *FailingFunctions() {
    failingFunctions = *GetMemStreamFunctions();
    failingFunctions.read = FailingRead;
    return &failingFunctions;
}

class MediaFoundationDecoderTest : public MpegDecoderTest {
protected:
    void TearDown() override {
        failReads = 0;
        MpegDecoderTest::TearDown();
    }
    // Two seconds of stereo AAC at 44,100 Hz in MP4, and its bare decode.
    static const std::vector<uint8_t> &M4a() { return MediaFixtureBytes(MediaFixture::AacM4a); }
    static const std::vector<uint8_t> &M4aPcm() {
        static const std::vector<uint8_t> pcm = ReferenceSound(MediaFixturePath(MediaFixture::AacM4a));
        return pcm;
    }
};

TEST_F(MediaFoundationDecoderTest, TheReaderTakesTheSourceWithTheFormatItDeliversAndStartsTheFrameworkOnce) {
    ASSERT_GT(M4a().size(), 10000u) << "the ffmpeg tool is needed";
    MediaFoundationStarted = 0;
    const int startups = MfStartupCount();
    ASSERT_EQ(Open(M4a(), kOnlyMediaFoundation), 0);
    EXPECT_EQ(MediaFoundationStarted, 1);
    EXPECT_EQ(converter_.Kind, kSoundConverterMediaFoundation);
    EXPECT_EQ(converter_.OutFormat.formatTag, 1);
    EXPECT_EQ(converter_.OutFormat.channels, 2);
    EXPECT_EQ(converter_.OutFormat.samplesPerSec, 44100u);
    EXPECT_EQ(converter_.OutFormat.blockAlign, 4);
    EXPECT_EQ(converter_.OutFormat.avgBytesPerSec, 176400u);
    EXPECT_EQ(converter_.DecodeBufferSize, 4096);
    const MediaFoundationDecoderState &s = MediaFoundationState(&converter_);
    EXPECT_NEAR(static_cast<double>(s.duration), 20000000.0, 300000.0); // two seconds and the encoder's padding
    EXPECT_EQ(converter_.DataSize, 176400 * s.duration / 10000000);
    EXPECT_EQ(GetSoundConverterOutputSize(&converter_), converter_.DataSize);
    EXPECT_TRUE(ReadAll() == M4aPcm());
    Close();
    ASSERT_EQ(Open(M4a(), kOnlyMediaFoundation), 0);
    EXPECT_EQ(MfStartupCount(), startups + 1);
}

// Every format of the framework: sound files and the sound of movie files.
TEST_F(MediaFoundationDecoderTest, EverySoundDecodesSampleForSampleLikeABareDecode) {
    for (const MediaFixtureInfo &info : AllMediaFixtures()) {
        ASSERT_FALSE(MediaFixtureBytes(info.kind).empty()) << info.name;
        int channels = 0, rate = 0;
        const std::vector<uint8_t> reference = ReferenceSound(MediaFixturePath(info.kind), &channels, &rate);
        ASSERT_EQ(Open(MediaFixtureBytes(info.kind), kOnlyMediaFoundation), 0) << info.name;
        EXPECT_EQ(converter_.OutFormat.channels, channels) << info.name;
        EXPECT_EQ(static_cast<int>(converter_.OutFormat.samplesPerSec), rate) << info.name;
        const std::vector<uint8_t> all = ReadAll();
        EXPECT_EQ(all.size(), reference.size()) << info.name;
        EXPECT_TRUE(all == reference) << info.name;
        Close();
    }
}

TEST_F(MediaFoundationDecoderTest, ASeekLandsExactlyOnItsSampleOfTheFullDecode) {
    ASSERT_GT(M4a().size(), 10000u) << "the ffmpeg tool is needed";
    const std::vector<uint8_t> &full = M4aPcm();
    ASSERT_GT(full.size(), 176400u * 2 - 4096);
    ASSERT_EQ(Open(M4a(), kOnlyMediaFoundation), 0);
    Read(50000);
    for (const int64_t sample :
         {int64_t{1000}, int64_t{1}, int64_t{12345}, int64_t{44099}, int64_t{80000}, int64_t{441}, int64_t{88000}}) {
        ASSERT_EQ(SeekSoundConverter(&converter_, sample), 0);
        EXPECT_EQ(converter_.OutputPosition, sample * 4);
        const size_t want = std::min<size_t>(20000, full.size() - static_cast<size_t>(sample) * 4);
        const std::vector<uint8_t> got = Read(20000);
        ASSERT_EQ(got.size(), want) << "sample " << sample;
        EXPECT_EQ(std::memcmp(got.data(), full.data() + sample * 4, want), 0) << "sample " << sample;
    }
    // Beyond the end: nothing more.
    ASSERT_EQ(SeekSoundConverter(&converter_, 100000), 0);
    EXPECT_TRUE(Read(400).empty());
}

TEST_F(MediaFoundationDecoderTest, AFailedReadRebuildsTheReaderOnceAndASecondFailureEndsTheData) {
    // FLAC, read from the source as decoding goes (an MP4 file is read whole
    // before its first sample).
    const std::vector<uint8_t> &flac = MediaFixtureBytes(MediaFixture::FlacSound);
    ASSERT_GT(flac.size(), 10000u) << "the ffmpeg tool is needed";
    const std::vector<uint8_t> full = ReferenceSound(MediaFixturePath(MediaFixture::FlacSound));
    ASSERT_EQ(full.size(), 192000u * 2);
    // A read of the source fails under the reader: a new reader resumes
    // exactly where decoding stood.
    ASSERT_EQ(Open(flac, kOnlyMediaFoundation, FailingFunctions()), 0);
    std::vector<uint8_t> all = Read(100000);
    int readers = SourceReadersMade();
    failReads = 1;
    std::vector<uint8_t> rest = ReadAll();
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(failReads.load(), 0);
    EXPECT_EQ(SourceReadersMade(), readers + 1);
    EXPECT_EQ(all, full);
    Close();
    // Sample reads fail once, then twice: the second failure, on the rebuilt
    // reader, ends the data.
    for (const int failures : {1, 2}) {
        ASSERT_EQ(Open(flac, kOnlyMediaFoundation), 0);
        all = Read(100000);
        readers = SourceReadersMade();
        FailNextSampleReads(failures);
        rest = ReadAll();
        all.insert(all.end(), rest.begin(), rest.end());
        FailNextSampleReads(0);
        EXPECT_EQ(SourceReadersMade(), readers + 1) << failures;
        if (failures == 1) {
            EXPECT_EQ(all, full);
        } else {
            EXPECT_LE(all.size(), 100000u + 4608 * 4) << "the sample in hand (one FLAC frame), then the end";
            EXPECT_EQ(std::memcmp(all.data(), full.data(), all.size()), 0);
            EXPECT_EQ(converter_.EndOfData, 1);
        }
        Close();
    }
}

TEST_F(MediaFoundationDecoderTest, ASourceTheReaderCannotReadIsRefusedWithNothingLeftAndTheStreamRewound) {
    std::vector<uint8_t> text(3000);
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<uint8_t>("no audio in here. "[i % 18]);
    }
    EXPECT_EQ(Open(text, kOnlyMediaFoundation), -1);
    const MediaFoundationDecoderState &s = MediaFoundationState(&converter_);
    EXPECT_EQ(s.reader, nullptr);
    EXPECT_EQ(s.byteStream, nullptr);
    EXPECT_EQ(s.sampleBuffer, nullptr);
    EXPECT_EQ(GetMemStreamFunctions()->tell(reinterpret_cast<uintptr_t>(stream_)), 0);
    // With every kind of the chain tried, the source is refused all the same.
    ASSERT_EQ(LoadAcmFunctions(), 0);
    EXPECT_EQ(Open(text, 0), -1);
    ReleaseAcmFunctions();
}

// The platform chain tries its kinds in order, the ACM decoder (3), the
// filter-graph MP3 decoder (4), the media framework (5), each skipped by its
// bit of the mask: a file goes to the first kind that takes it. Files in the
// framework's formats pass the MPEG audio kinds by, and decode as the bare
// decode does.
TEST_F(MediaFoundationDecoderTest, ThePlatformChainKeepsItsOrderAndEachKindItsMaskBit) {
    ASSERT_EQ(LoadAcmFunctions(), 0);
    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(22050, 2, 44100), 2, 44100, 128);
    ASSERT_GT(mp3.size(), 4000u) << "lame is needed";
    WaveSpec spec;
    spec.rate = 22050;
    const std::vector<uint8_t> adpcm = EncodeWaveWithSox(MakeWave(spec, Pcm16(SweepPcm(22050, 2, 22050))), "ms-adpcm");
    ASSERT_GT(adpcm.size(), 1000u) << "sox is needed";
    ASSERT_GT(M4a().size(), 10000u) << "the ffmpeg tool is needed";
    const MediaFixture m4a = MediaFixture::AacM4a, mp4 = MediaFixture::H264AacMp4, wma = MediaFixture::Wma2Wma,
                       flac = MediaFixture::FlacSound;
    const struct {
        const char *file;
        const std::vector<uint8_t> &bytes;
        int mask, kind;                // kind -1: refused
        const MediaFixture *reference; // the whole decode equals the bare decode of this fixture
    } cases[] = {
        {"MP3", mp3, 0, kSoundConverterAcm, nullptr},
        {"MP3", mp3, 0x10, kSoundConverterGraphMp3, nullptr},
        {"MP3", mp3, 0x10 | 0x20, kSoundConverterMediaFoundation, nullptr},
        {"MP3", mp3, 0x10 | 0x20 | 0x40, -1, nullptr},
        {"MP3", mp3, 0x20 | 0x40, kSoundConverterAcm, nullptr},
        {"ADPCM WAVE", adpcm, 0, kSoundConverterAcm, nullptr},
        {"ADPCM WAVE", adpcm, 0x08, kSoundConverterMediaFoundation, nullptr},
        {"ADPCM WAVE", adpcm, 0x08 | 0x40, -1, nullptr},
        {"AAC in M4A", M4a(), 0, kSoundConverterMediaFoundation, &m4a},
        {"AAC in M4A", M4a(), 0x40, -1, nullptr},
        {"H.264 and AAC in MP4", MediaFixtureBytes(mp4), 0, kSoundConverterMediaFoundation, &mp4},
        {"WMA", MediaFixtureBytes(wma), 0, kSoundConverterMediaFoundation, &wma},
        {"FLAC", MediaFixtureBytes(flac), 0, kSoundConverterMediaFoundation, &flac},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << ", mask " << c.mask);
        const int result = Open(c.bytes, c.mask);
        EXPECT_EQ(result, c.kind < 0 ? -1 : 0);
        if (result == 0) {
            EXPECT_EQ(converter_.Kind, c.kind);
            const std::vector<uint8_t> all = ReadAll();
            EXPECT_GT(all.size(), 40000u);
            if (c.reference != nullptr) {
                EXPECT_TRUE(all == ReferenceSound(MediaFixturePath(*c.reference)));
            }
        }
        Close();
    }
    ReleaseAcmFunctions();
}

} // namespace
