/*
 * Decodes Ogg images in memory through SetupSoundConverter and checks the result: Vorbis loop
 * points taken from comments, the 16- and 8-bit output formats, and a second read after a seek to
 * zero. It also compares a Vorbis track among a Theora movie's pages with a bare libvorbis decode,
 * checks Opus at 48000 Hz, and checks the images and masks the probes refuse. OggConverter bundles
 * image, stream and converter for one test step and frees them when it goes out of scope. Peak
 * gives a buffer's largest magnitude, to check that a tone came through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "rezov/base/memory.h"
#include "rezov/file/memory_stream.h"
#include "rezov/sound/ogg_decoders.h"
#include "rezov/sound/sound_converter.h"
#include "support/ogg_writer.h"
#include "support/sound_tools.h"
#include "support/theora_writer.h"

namespace {

// image_ is filled in the initializer list before the constructor body creates the stream over
// image_.data(). Copying is deleted because the destructor frees the stream and converter, and two
// copies would free them twice.
class OggConverter {
public:
    explicit OggConverter(std::vector<uint8_t> image, int mask = 0, int wordSize = 2) : image_(std::move(image)) {
        stream_ = CreateMemoryStream(image_.data(), image_.size());
        result = SetupSoundConverter(&converter, GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream_), mask,
                                     wordSize, 0);
    }
    ~OggConverter() {
        TerminateSoundConverter(&converter);
        DeleteMemoryStream(stream_);
    }
    OggConverter(const OggConverter &) = delete;
    OggConverter &operator=(const OggConverter &) = delete;

    std::vector<uint8_t> ReadAll() {
        // One read sized at the stated output size plus 4096 spare bytes, then shrunk to what came
        // back, so this call can return no more than that.
        std::vector<uint8_t> out(static_cast<size_t>(GetSoundConverterOutputSize(&converter)) + 4096);
        out.resize(ReadSoundConverter(&converter, out.data(), static_cast<uint32_t>(out.size())));
        return out;
    }

    SoundConverter converter{};
    int result = -1;

private:
    std::vector<uint8_t> image_;
    MemoryStream *stream_ = nullptr;
};

TEST(OggVorbis, TakesLoopPointsFromItsComments) {
    struct Case {
        const char *name;
        std::vector<std::string> comments;
        int result;
        int64_t start, end;
    };
    // Worked ends: 44100 + 88200 = 132300. Without a length the end is the 50000-frame track
    // length. A length of 0 counts as none. A start of -4 becomes 0, so the end is 0 + 30. Of two
    // LOOPSTART comments the later one, 7, is used, giving 7 + 3 = 10. Lower-case and underscored
    // names are not read, and a failed call leaves -1 in both outputs.
    const Case cases[] = {
        {"start and length", {"LOOPSTART=44100", "LOOPLENGTH=88200"}, 0, 44100, 132300},
        {"start alone", {"LOOPSTART=1000"}, 0, 1000, 50000},
        {"length 0", {"LOOPSTART=1000", "LOOPLENGTH=0"}, 0, 1000, 50000},
        {"length alone", {"LOOPLENGTH=22050"}, 0, 0, 22050},
        {"lower case", {"loopstart=10", "looplength=20"}, -1, -1, -1},
        {"underscore", {"LOOP_START=10", "LOOP_LENGTH=20"}, -1, -1, -1},
        {"the later comment wins", {"LOOPSTART=5", "LOOPSTART=7", "LOOPLENGTH=3"}, 0, 7, 10},
        {"negative start", {"LOOPSTART=-4", "LOOPLENGTH=30"}, 0, 0, 30},
        {"none", {"TITLE=x"}, -1, -1, -1},
    };
    // 50000 frames, the end the cases expect when no length comment is given.
    const std::vector<int16_t> samples = ToneSamples(50000, 44100);
    for (const Case &c : cases) {
        OggConverter ogg(MakeOggVorbis(samples, 2, 44100, c.comments));
        ASSERT_EQ(ogg.result, 0) << c.name;
        EXPECT_EQ(ogg.converter.Kind, kSoundConverterVorbis);
        int64_t start = 0, end = 0;
        EXPECT_EQ(GetSoundConverterLoopArea(&ogg.converter, &start, &end), c.result) << c.name;
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
}

TEST(OggVorbis, DecodesToSixteenBitPcmAndReadsAgainAfterASeekToZero) {
    OggConverter ogg(MakeOggVorbis(ToneSamples(30000, 44100), 2, 44100));
    ASSERT_EQ(ogg.result, 0);
    const WAVEFORMATEX &format = ogg.converter.OutFormat;
    EXPECT_EQ(format.formatTag, 1);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSec, 44100u);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.blockAlign, 4);
    // 30000 stereo 16-bit frames at 4 bytes each give 120000 bytes.
    EXPECT_EQ(GetSoundConverterOutputSize(&ogg.converter), 30000 * 4);
    const std::vector<uint8_t> first = ogg.ReadAll();
    EXPECT_EQ(first.size(), 120000u);
    EXPECT_EQ(ogg.converter.EndOfData, 1);
    // Once at the end, a read returns 0 bytes; here it is given no buffer at all.
    EXPECT_EQ(ReadSoundConverter(&ogg.converter, nullptr, 4), 0u);
    // Seeking to frame 0 clears EndOfData, and the second decode must equal the first byte for
    // byte.
    SeekSoundConverter(&ogg.converter, 0);
    EXPECT_EQ(ogg.converter.EndOfData, 0);
    EXPECT_EQ(ogg.ReadAll(), first);

    // Word size 1 gives 8-bit output: 1000 frames × 2 channels × 1 byte = 2000 bytes.
    OggConverter bytes(MakeOggVorbis(ToneSamples(1000, 22050), 2, 22050), 0, 1);
    ASSERT_EQ(bytes.result, 0);
    EXPECT_EQ(bytes.converter.OutFormat.bitsPerSample, 8);
    EXPECT_EQ(bytes.converter.OutFormat.blockAlign, 2);
    EXPECT_EQ(bytes.ReadAll().size(), 2000u);
}

int Peak(const int16_t *samples, size_t count) {
    int peak = 0;
    for (size_t i = 0; i < count; ++i) {
        // Widened to int before abs, so -32768 gives 32768 without overflow.
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    return peak;
}

// A movie's Vorbis track among its pictures' pages decodes as libvorbis
// decodes the track's packets alone, whole and from a seek to its middle:
// a 1 s movie whose track data is one page after every picture page, and a
// 4 s movie whose track spans several pages.
TEST(OggVorbis, MovieTrackAmongPicturePagesDecodesAsTheTrackAlone) {
    for (const int frames : {30, 120}) {
        SCOPED_TRACE(frames);
        TheoraFixture f;
        f.frames = frames;
        f.audio = true;
        const std::vector<uint8_t> movie = WriteTheoraFile(f);
        int channels = 0;
        long rate = 0;
        const std::vector<int16_t> reference = BareVorbisDecode(movie, &channels, &rate);
        // 22050 samples per 30 pictures: 22050 for the 1 s movie and 88200 for the 4 s one.
        ASSERT_EQ(reference.size(), static_cast<size_t>(frames) * 22050 / 30);
        ASSERT_GT(Peak(reference.data(), reference.size()), 9000); // the fixture's tone at 0.3 of full scale

        // The mask -3 still lets this kind take the movie; the probe test shows the same mask
        // refusing an Opus image.
        OggConverter ogg(movie, -3);
        ASSERT_EQ(ogg.result, 0);
        EXPECT_EQ(ogg.converter.OutFormat.channels, channels);
        EXPECT_EQ(ogg.converter.OutFormat.samplesPerSec, static_cast<uint32_t>(rate));
        // Two bytes for each 16-bit reference sample.
        EXPECT_EQ(GetSoundConverterOutputSize(&ogg.converter), static_cast<int64_t>(reference.size() * 2));
        const std::vector<uint8_t> whole = ogg.ReadAll();
        ASSERT_EQ(whole.size(), reference.size() * 2);
        const auto *decoded = reinterpret_cast<const int16_t *>(whole.data());
        for (size_t i = 0; i < reference.size(); ++i) {
            ASSERT_NEAR(decoded[i], reference[i], 1) << i;
        }

        // Seeks to the reference's middle index; everything read afterwards must match the
        // reference from that index on, within 1.
        const size_t half = reference.size() / 2;
        SeekSoundConverter(&ogg.converter, static_cast<int64_t>(half));
        const std::vector<uint8_t> rest = ogg.ReadAll();
        ASSERT_EQ(rest.size(), (reference.size() - half) * 2);
        const auto *tail = reinterpret_cast<const int16_t *>(rest.data());
        for (size_t i = 0; i < reference.size() - half; ++i) {
            ASSERT_NEAR(tail[i], reference[half + i], 1) << half + i;
        }
    }
}

// A movie cut inside its last page is not listed page by page: it is read as
// the file it is, from its start, and its track still decodes.
TEST(OggVorbis, CutMovieIsReadFromItsStartAsTheFileItIs) {
    TheoraFixture f;
    f.frames = 120;
    f.audio = true;
    std::vector<uint8_t> movie = WriteTheoraFile(f);
    // Dropping the last 20 bytes ends the file inside its last page.
    movie.resize(movie.size() - 20);
    OggConverter ogg(movie, -3);
    ASSERT_EQ(ogg.result, 0);
    const std::vector<uint8_t> decoded = ogg.ReadAll();
    // More than 22050 two-byte samples come out, and the tone's peak is still above 9000.
    EXPECT_GT(decoded.size(), 22050u * 2);
    EXPECT_GT(Peak(reinterpret_cast<const int16_t *>(decoded.data()), decoded.size() / 2), 9000);
}

TEST(OggOpus, AlwaysOpensAt48000Hz) {
    // Written with a 44100 Hz rate, yet the output is 48000 Hz; 48000 stereo frames give 48000 × 4
    // bytes.
    OggConverter ogg(MakeOggOpus(ToneSamples(48000, 48000), 2, 44100));
    ASSERT_EQ(ogg.result, 0);
    EXPECT_EQ(ogg.converter.Kind, kSoundConverterOpus);
    EXPECT_EQ(ogg.converter.OutFormat.samplesPerSec, 48000u);
    EXPECT_EQ(ogg.converter.OutFormat.blockAlign, 4);
    EXPECT_EQ(ogg.converter.OutFormat.bitsPerSample, 16);
    EXPECT_EQ(GetSoundConverterOutputSize(&ogg.converter), 48000 * 4);
    // Null outputs are accepted; this Opus stream reports no loop area.
    EXPECT_EQ(GetSoundConverterLoopArea(&ogg.converter, nullptr, nullptr), -1);
    const std::vector<uint8_t> all = ogg.ReadAll();
    EXPECT_EQ(all.size(), 48000u * 4);
    EXPECT_EQ(ogg.converter.EndOfData, 1);
    SeekSoundConverter(&ogg.converter, 0);
    // The decoder's state after a seek differs by rounding only.
    const std::vector<uint8_t> again = ogg.ReadAll();
    ASSERT_EQ(again.size(), all.size());
    const auto *a = reinterpret_cast<const int16_t *>(all.data());
    const auto *b = reinterpret_cast<const int16_t *>(again.data());
    for (size_t i = 0; i < all.size() / 2; ++i) {
        ASSERT_NEAR(a[i], b[i], 64) << i;
    }
}

TEST(OggProbes, RefuseWhatIsNotVorbisOrOpusAndHonourTheMask) {
    OggConverter theora(MakeOggTheora());
    // An image of Theora alone is refused.
    EXPECT_EQ(theora.result, -1);
    std::vector<uint8_t> damaged = MakeOggVorbis(ToneSamples(1000, 44100), 2, 44100);
    damaged.resize(60);
    OggConverter cut(damaged);
    // An image cut to its first 60 bytes is refused.
    EXPECT_EQ(cut.result, -1);
    OggConverter vorbisOnly(MakeOggOpus(ToneSamples(960, 48000), 2), -3);
    EXPECT_EQ(vorbisOnly.result, -1);
    // Without the Ogg Opus decoder, the media framework's decoder reads it.
    OggConverter opusSkipped(MakeOggOpus(ToneSamples(960, 48000), 2), 0x04 | 0x40);
    EXPECT_EQ(opusSkipped.result, -1);
    // Mask 0x04 alone still opens the Opus image; adding 0x40 leaves no kind that takes it.
    OggConverter opusByTheFramework(MakeOggOpus(ToneSamples(960, 48000), 2), 0x04);
    EXPECT_EQ(opusByTheFramework.result, 0);
    OggConverter vorbis(MakeOggVorbis(ToneSamples(1000, 44100), 2, 44100), -3);
    EXPECT_EQ(vorbis.result, 0);
}

} // namespace
