// The platform media framework over FFmpeg: the movie source reader and the
// stream decoder against a bare libavcodec decode of the same files, seeks,
// and damaged, truncated and hostile input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

#include "platform/media_codec.h"
#include "platform/media_foundation.h"
#include "support/media_fixtures.h"
#include "support/temp_folder.h"

namespace {

std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint64_t Attribute(MfMediaType *type, MfAttribute key) {
    uint64_t value = 0;
    EXPECT_EQ(type->GetUINT64(key, &value), kMfOk);
    return value;
}

struct Picture {
    std::vector<uint8_t> y, u, v;
    int64_t time;
};

// A reader of the file with IYUV output set; null when it does not open.
MfSourceReader *OpenReader(const std::string &path) {
    const MediaFoundationPlatform *platform = PlatformMediaFoundation();
    MfSourceReader *reader = nullptr;
    if (platform->createSourceReaderFromUrl(Wide(path).c_str(), &reader) != kMfOk) {
        EXPECT_EQ(reader, nullptr);
        return nullptr;
    }
    MfMediaType *type = nullptr;
    EXPECT_EQ(platform->createMediaType(&type), kMfOk);
    type->SetUINT32(MfAttribute::Subtype, MfFourCC('I', 'Y', 'U', 'V'));
    EXPECT_EQ(reader->SetCurrentMediaType(kMfFirstVideoStream, type), kMfOk);
    type->Release();
    return reader;
}

// One sample's picture, split by the tight layout of the frame size; false
// at the end of the stream.
bool ReadPicture(MfSourceReader *reader, uint32_t width, uint32_t height, Picture *picture) {
    uint32_t flags = 0;
    MfSample *sample = nullptr;
    EXPECT_EQ(reader->ReadSample(kMfFirstVideoStream, 0, &flags, &picture->time, &sample), kMfOk);
    if (sample == nullptr) {
        EXPECT_EQ(flags, kMfFlagEndOfStream);
        return false;
    }
    MfMediaBuffer *buffer = nullptr;
    EXPECT_EQ(sample->GetBufferByIndex(0, &buffer), kMfOk);
    uint8_t *data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(buffer->Lock(&data, nullptr, &length), kMfOk);
    const uint32_t ySize = width * height, uvSize = (width / 2) * (height / 2);
    EXPECT_EQ(length, ySize + 2 * uvSize); // even sides: no padding
    picture->y.assign(data, data + ySize);
    picture->u.assign(data + ySize, data + ySize + uvSize);
    picture->v.assign(data + ySize + uvSize, data + ySize + 2 * uvSize);
    buffer->Unlock();
    buffer->Release();
    sample->Release();
    return true;
}

class EveryMovie : public testing::TestWithParam<MediaFixtureInfo> {};

TEST_P(EveryMovie, DecodesEveryPictureLikeABareDecodeWithItsFormat) {
    const std::string &path = MediaFixturePath(GetParam().kind);
    ASSERT_FALSE(MediaFixtureBytes(GetParam().kind).empty()) << "the ffmpeg tool made no " << GetParam().name;
    const std::vector<ReferencePicture> reference = ReferencePictures(path);
    ASSERT_GE(reference.size(), 45u);
    MfSourceReader *reader = OpenReader(path);
    ASSERT_NE(reader, nullptr);
    MfMediaType *type = nullptr;
    ASSERT_EQ(reader->GetCurrentMediaType(kMfFirstVideoStream, &type), kMfOk);
    EXPECT_EQ(Attribute(type, MfAttribute::FrameSize), uint64_t{64} << 32 | 48);
    EXPECT_EQ(Attribute(type, MfAttribute::FrameRate), uint64_t{25} << 32 | 1);
    EXPECT_EQ(Attribute(type, MfAttribute::PixelAspectRatio), uint64_t{1} << 32 | 1);
    EXPECT_EQ(Attribute(type, MfAttribute::Subtype), MfFourCC('I', 'Y', 'U', 'V'));
    type->Release();
    int64_t duration = 0;
    ASSERT_EQ(reader->GetPresentationAttribute(kMfMediaSource, MfAttribute::Duration, &duration), kMfOk);
    EXPECT_NEAR(static_cast<double>(duration), 20000000.0, 1000000.0);

    Picture picture;
    size_t count = 0;
    int64_t first = 0, last = -1;
    while (ReadPicture(reader, 64, 48, &picture)) {
        ASSERT_LT(count, reference.size());
        const ReferencePicture &want = reference[count];
        EXPECT_EQ(picture.y, want.y) << "picture " << count;
        EXPECT_EQ(picture.u, want.u) << "picture " << count;
        EXPECT_EQ(picture.v, want.v) << "picture " << count;
        // Times count from the presentation's start (the picture may start
        // a little after the sound), one frame apart.
        if (count == 0) {
            first = picture.time;
            EXPECT_GE(first, 0);
            EXPECT_LT(first, 800000);
        }
        EXPECT_NEAR(static_cast<double>(picture.time - first), count * 400000.0, 1.0) << "picture " << count;
        EXPECT_GT(picture.time, last);
        last = picture.time;
        count++;
    }
    EXPECT_EQ(count, reference.size());
    // The end stays the end.
    EXPECT_FALSE(ReadPicture(reader, 64, 48, &picture));
    reader->Release();
}

TEST_P(EveryMovie, ASeekByTimeReadsOnFromAKeyPointAtOrBeforeIt) {
    const std::string &path = MediaFixturePath(GetParam().kind);
    MfSourceReader *reader = OpenReader(path);
    ASSERT_NE(reader, nullptr);
    std::vector<Picture> all;
    Picture picture;
    while (ReadPicture(reader, 64, 48, &picture)) {
        all.push_back(picture);
    }
    ASSERT_EQ(all.size(), 50u);
    for (const size_t frame : {30, 5, 0, 49, 48}) {
        const int64_t time = all[frame].time;
        ASSERT_EQ(reader->SetCurrentPosition(time), kMfOk);
        ASSERT_TRUE(ReadPicture(reader, 64, 48, &picture)) << frame;
        EXPECT_LE(picture.time, time) << frame;
        while (picture.time < time) {
            ASSERT_TRUE(ReadPicture(reader, 64, 48, &picture)) << frame;
        }
        EXPECT_EQ(picture.time, time) << frame;
        EXPECT_EQ(picture.y, all[frame].y) << frame;
        EXPECT_EQ(picture.u, all[frame].u) << frame;
        EXPECT_EQ(picture.v, all[frame].v) << frame;
    }
    reader->Release();
}

std::string FixtureName(const testing::TestParamInfo<MediaFixtureInfo> &info) {
    return MediaFixtureTestName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryMovie, testing::ValuesIn(MovieMediaFixtures()), FixtureName);

class EverySound : public testing::TestWithParam<MediaFixtureInfo> {};

// The sound of a movie file and of a sound file alike.
TEST_P(EverySound, DecodesSampleForSampleLikeABareDecode) {
    const std::string &path = MediaFixturePath(GetParam().kind);
    ASSERT_FALSE(MediaFixtureBytes(GetParam().kind).empty()) << "the ffmpeg tool made no " << GetParam().name;
    int channels = 0, rate = 0;
    const std::vector<uint8_t> reference = ReferenceSound(path, &channels, &rate);
    ASSERT_GT(reference.size(), 10000u);
    std::unique_ptr<MediaStreamDecoder> decoder = MediaStreamDecoder::OpenPath(path, MediaStreamKind::Audio);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(static_cast<int>(decoder->Audio().channels), channels);
    EXPECT_EQ(static_cast<int>(decoder->Audio().rate), rate);
    std::vector<uint8_t> all, block;
    int64_t first = 0;
    const size_t frameBytes = 2 * static_cast<size_t>(channels);
    int64_t start = -1;
    while (decoder->ReadSound(&block, &first) == 1) {
        // Blocks follow each other without gaps (from where the sound starts
        // in the presentation).
        start = start < 0 ? first : start;
        EXPECT_EQ(static_cast<size_t>(first - start) * frameBytes, all.size());
        all.insert(all.end(), block.begin(), block.end());
    }
    ASSERT_EQ(all.size(), reference.size());
    EXPECT_TRUE(all == reference);
}

// A seek hands out the samples from the first one at or after its time, as
// the whole decode has them: exactly where the container times its packets
// to the sample, within a millisecond where it times them in milliseconds.
// (The MPEG program stream's sound lands on its sample, but its first
// samples after a seek are not those of the whole decode.)
TEST_P(EverySound, ASeekStartsAtItsSampleOfTheWholeDecode) {
    const MediaFixture kind = GetParam().kind;
    const bool millisecondTimes =
        kind == MediaFixture::Wmv2Wma2Wmv || kind == MediaFixture::Wma2Wma || kind == MediaFixture::Vp8VorbisWebm;
    const std::string &path = MediaFixturePath(kind);
    int channels = 0, rate = 0;
    const std::vector<uint8_t> reference = ReferenceSound(path, &channels, &rate);
    std::unique_ptr<MediaStreamDecoder> decoder = MediaStreamDecoder::OpenPath(path, MediaStreamKind::Audio);
    ASSERT_NE(decoder, nullptr);
    // Where the sound starts in the presentation: the whole decode's first sample.
    std::vector<uint8_t> block;
    int64_t start = -1;
    ASSERT_EQ(decoder->ReadSound(&block, &start), 1);
    const int64_t frameBytes = 2 * static_cast<int64_t>(channels);
    const int64_t slack = millisecondTimes ? rate / 1000 + 1 : 0;
    for (const int64_t offset : {int64_t{30000}, int64_t{1000}, int64_t{12345}, int64_t{400}}) {
        const int64_t sample = start + offset;
        const int64_t time = sample * 10000000 / rate;
        ASSERT_EQ(decoder->SeekHns(time), 0);
        int64_t first = -1;
        ASSERT_EQ(decoder->ReadSound(&block, &first), 1);
        EXPECT_EQ(first, sample);
        bool found = false;
        for (int64_t shift = -slack; shift <= slack && !found; shift++) {
            const int64_t at = (sample - start + shift) * frameBytes;
            found = at >= 0 && at + static_cast<int64_t>(block.size()) <= static_cast<int64_t>(reference.size()) &&
                    std::memcmp(block.data(), reference.data() + at, block.size()) == 0;
        }
        EXPECT_TRUE(found || kind == MediaFixture::Mpeg1Mp2Mpg) << GetParam().name << ", sample " << sample;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EverySound, testing::ValuesIn(AllMediaFixtures()), FixtureName);

// Damaged copies of every file: cut short, or with bytes overwritten in the
// middle or at the head. Either the open fails, or decoding ends by itself
// with no more pictures or samples than the whole file has.
TEST(MediaFramework, DamagedAndTruncatedFilesFailTheOpenOrEndEarly) {
    TempFolder folder;
    std::mt19937 random(91);
    for (const MediaFixtureInfo &info : AllMediaFixtures()) {
        const std::vector<uint8_t> &whole = MediaFixtureBytes(info.kind);
        ASSERT_FALSE(whole.empty()) << info.name;
        struct Variant {
            const char *what;
            std::vector<uint8_t> bytes;
        };
        std::vector<Variant> variants;
        variants.push_back({"cut at a third", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 3)});
        variants.push_back({"cut to 100 bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 100)});
        std::vector<uint8_t> middle = whole;
        for (size_t i = middle.size() / 3; i < middle.size() * 2 / 3; i += 7) {
            middle[i] = static_cast<uint8_t>(random());
        }
        variants.push_back({"garbled middle", middle});
        std::vector<uint8_t> head = whole;
        for (size_t i = 0; i < 512; i++) {
            head[i] = static_cast<uint8_t>(random());
        }
        variants.push_back({"garbled head", head});
        const size_t wholeSound = ReferenceSound(MediaFixturePath(info.kind)).size();
        for (const Variant &variant : variants) {
            const std::string path = (folder / (std::string("damaged_") + info.name)).string();
            WriteFile(path, variant.bytes);
            if (info.video) {
                if (MfSourceReader *reader = OpenReader(path)) {
                    Picture picture;
                    size_t count = 0;
                    while (count <= 60 && ReadPicture(reader, 64, 48, &picture)) {
                        count++;
                    }
                    EXPECT_LE(count, 60u) << info.name << ", " << variant.what;
                    reader->Release();
                }
            }
            if (auto decoder = MediaStreamDecoder::OpenPath(path, MediaStreamKind::Audio)) {
                std::vector<uint8_t> block;
                int64_t first = 0;
                size_t total = 0;
                while (total <= wholeSound * 2 && decoder->ReadSound(&block, &first) == 1) {
                    total += block.size();
                }
                EXPECT_LE(total, wholeSound * 2) << info.name << ", " << variant.what;
            }
        }
        // A cut after the first pictures still decodes them
        // (in the formats whose index does not come last).
        if (info.kind == MediaFixture::Mpeg1Mp2Mpg || info.kind == MediaFixture::Vp8VorbisWebm ||
            info.kind == MediaFixture::Mpeg4PcmAvi) {
            const std::string path = (folder / (std::string("cut_") + info.name)).string();
            WriteFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() * 2 / 3));
            MfSourceReader *reader = OpenReader(path);
            ASSERT_NE(reader, nullptr) << info.name;
            Picture picture;
            EXPECT_TRUE(ReadPicture(reader, 64, 48, &picture)) << info.name;
            reader->Release();
        }
    }
}

TEST(MediaFramework, BytesOfNoMediaFormatAndMissingFilesDoNotOpen) {
    TempFolder folder;
    std::mt19937 random(7);
    std::vector<uint8_t> noise(20000);
    for (uint8_t &b : noise) {
        b = static_cast<uint8_t>(random());
    }
    const std::string path = (folder / "noise.mp4").string();
    WriteFile(path, noise);
    EXPECT_EQ(OpenReader(path), nullptr);
    EXPECT_EQ(MediaStreamDecoder::OpenPath(path, MediaStreamKind::Audio), nullptr);
    WriteFile(path, {});
    EXPECT_EQ(OpenReader(path), nullptr);
    EXPECT_EQ(OpenReader((folder / "missing.mp4").string()), nullptr);
    // A sound file has no picture to play.
    EXPECT_EQ(OpenReader(MediaFixturePath(MediaFixture::AacM4a)), nullptr);
}

// Playlists and concatenation lists name other files; the framework opens
// only the file it is given.
TEST(MediaFramework, AFileNamingOtherFilesOpensNothingElse) {
    TempFolder folder;
    const std::string movie = MediaFixturePath(MediaFixture::H264AacMp4);
    const std::string lists[] = {
        "ffconcat version 1.0\nfile '" + movie + "'\n",
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + movie + "\n#EXT-X-ENDLIST\n",
    };
    for (const std::string &list : lists) {
        const std::string path = (folder / "list.txt").string();
        WriteFile(path, std::vector<uint8_t>(list.begin(), list.end()));
        EXPECT_EQ(OpenReader(path), nullptr) << list;
        EXPECT_EQ(MediaStreamDecoder::OpenPath(path, MediaStreamKind::Audio), nullptr) << list;
    }
}

TEST(MediaFramework, APictureWiderThanTheBoundIsRefused) {
    TempFolder folder;
    for (const int width : {8192, 8194}) {
        const std::string path = (folder / ("wide" + std::to_string(width) + ".avi")).string();
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=size=" + std::to_string(width) +
            "x2:rate=25:duration=0.08 -c:v rawvideo -pix_fmt yuv420p '" + path + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        MfSourceReader *reader = OpenReader(path);
        EXPECT_EQ(reader != nullptr, width <= static_cast<int>(kMediaMaxPictureSide)) << width;
        if (reader != nullptr) {
            reader->Release();
        }
    }
}

} // namespace
