// The Theora decoder: what it accepts at open, its tables, positioning by
// time frame and the pictures it gives for every frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "rezov/base/memory.h"
#include "support/log_capture.h"
#include "theora_fixture.h"

namespace {

using namespace theora_test;

TheoraFixture Small(int frames = 10) {
    TheoraFixture f;
    f.frames = frames;
    return f;
}

// 48 x 40 inside a 48 x 48 frame, placed off the top-left corner.
TheoraFixture Offset(int frames = 12) {
    TheoraFixture f;
    f.frameWidth = 48;
    f.frameHeight = 48;
    f.picWidth = 40;
    f.picHeight = 40;
    f.picX = 2;
    f.picY = 6;
    f.frames = frames;
    return f;
}

// Shows every time frame in turn and compares the picture with libtheora's
// own decode of the data frame the time table names.
void ExpectEveryFrameMatches(const TheoraFixture &fixture) {
    const std::vector<uint8_t> file = WriteTheoraFile(fixture);
    const std::vector<ReferenceFrame> reference = DecodeTheoraReference(file);
    ASSERT_EQ(static_cast<int>(reference.size()), fixture.frames);
    OpenedMovie movie(file);
    ASSERT_NE(movie.get(), nullptr);
    ASSERT_EQ(movie->dataFrameCount, fixture.frames);
    for (int t = 0; t < movie->timeFrameCount; t++) {
        SeekTheoraTimeFrame(movie.get(), t);
        const int data = movie->timeTable[t];
        ASSERT_LT(data, fixture.frames);
        ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[data], "time frame");
    }
}

TEST(TheoraDecoder, EveryFrameEqualsTheLibrarysOwnDecode) {
    ExpectEveryFrameMatches(Small());
}

TEST(TheoraDecoder, PictureIsCroppedAtItsOffset) {
    ExpectEveryFrameMatches(Offset());
}

TEST(TheoraDecoder, AudioBesideTheVideoIsSkipped) {
    TheoraFixture f = Offset(15);
    f.audio = true;
    f.packetsPerPage = 4;
    ExpectEveryFrameMatches(f);
}

TEST(TheoraDecoder, InfoGivesRatePictureSizeAndTimeFrames) {
    TheoraFixture f = Offset(12);
    f.fpsNumerator = 30000;
    f.fpsDenominator = 1001;
    OpenedMovie movie(WriteTheoraFile(f));
    ASSERT_NE(movie.get(), nullptr);
    TheoraInfo info{};
    ASSERT_EQ(GetTheoraInfo(movie.get(), &info), 0);
    EXPECT_DOUBLE_EQ(info.fps, 30000.0 / 1001.0);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 40);
    EXPECT_EQ(info.frameCount, movie->timeFrameCount);
    // A granule names the frame it completes; its time frame is the next tick,
    // so the first picture covers time frames 0 and 1.
    ASSERT_EQ(movie->timeFrameCount, 13);
    EXPECT_EQ(movie->timeTable[0], 0);
    for (int t = 1; t < 13; t++) {
        EXPECT_EQ(movie->timeTable[t], t - 1) << t;
    }
    EXPECT_EQ(GetTheoraTimeFrame(movie.get()), 0);
}

TEST(TheoraDecoder, KeyTableMarksTheEncodersKeyFrames) {
    const std::vector<uint8_t> file = WriteTheoraFile(Small(10));
    const std::vector<ReferenceFrame> reference = DecodeTheoraReference(file);
    OpenedMovie movie(file);
    ASSERT_NE(movie.get(), nullptr);
    for (int d = 0; d < 10; d++) {
        EXPECT_EQ(movie->keyTable[d] != 0, reference[d].key) << d;
    }
    EXPECT_EQ(movie->keyTable[0], 1);
    EXPECT_EQ(movie->keyTable[3], 1);
    EXPECT_EQ(movie->pageCount, 10); // one video packet per page
    EXPECT_EQ(movie->pageTable[0].byteOffset, 0);
}

TEST(TheoraDecoder, GranuleGapRepeatsAPacketOverTheMissingTicks) {
    TheoraFixture f = Small(10);
    f.gapFromFrame = 5;
    f.gapFrames = 3;
    const std::vector<uint8_t> file = WriteTheoraFile(f);
    const std::vector<ReferenceFrame> reference = DecodeTheoraReference(file);
    OpenedMovie movie(file);
    ASSERT_NE(movie.get(), nullptr);
    EXPECT_EQ(movie->dataFrameCount, 10);
    EXPECT_GT(movie->timeFrameCount, movie->dataFrameCount);
    EXPECT_EQ(movie->timeFrameCount, 14);
    // Data frame 5 ends three ticks late: ticks 6..9 all show it.
    EXPECT_EQ(movie->timeTable[5], 4);
    for (int t = 6; t <= 9; t++) {
        EXPECT_EQ(movie->timeTable[t], 5) << t;
    }
    EXPECT_EQ(movie->timeTable[10], 6);
    SeekTheoraTimeFrame(movie.get(), 8);
    EXPECT_EQ(movie->currentDataFrame, 5);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[5], "gap");
}

TEST(TheoraDecoder, SeekClampsAtBothEnds) {
    const std::vector<uint8_t> file = WriteTheoraFile(Small(10));
    const std::vector<ReferenceFrame> reference = DecodeTheoraReference(file);
    OpenedMovie movie(file);
    ASSERT_NE(movie.get(), nullptr);
    SeekTheoraTimeFrame(movie.get(), 1000);
    EXPECT_EQ(movie->currentTimeFrame, movie->timeFrameCount - 1);
    EXPECT_EQ(movie->currentDataFrame, 9);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[9], "past the end");
    SeekTheoraTimeFrame(movie.get(), -4);
    EXPECT_EQ(movie->currentTimeFrame, 0);
    EXPECT_EQ(movie->currentDataFrame, 0);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[0], "before the start");
}

TEST(TheoraDecoder, SeekToTheDataFrameShownKeepsTheTimeFrame) {
    OpenedMovie movie(WriteTheoraFile(Small(10)));
    ASSERT_NE(movie.get(), nullptr);
    ASSERT_EQ(movie->currentTimeFrame, 0);
    // Time frame 1 shows data frame 0 too.
    SeekTheoraTimeFrame(movie.get(), 1);
    EXPECT_EQ(movie->currentTimeFrame, 0);
    SeekTheoraTimeFrame(movie.get(), 2);
    EXPECT_EQ(movie->currentTimeFrame, 2);
}

TEST(TheoraDecoder, SeekByMicrosecondsTruncatesToTheTimeFrame) {
    OpenedMovie movie(WriteTheoraFile(Small(10)));
    ASSERT_NE(movie.get(), nullptr);
    SeekTheoraTimeUs(movie.get(), 166666); // 4.99998 frames at 30 fps
    EXPECT_EQ(movie->currentTimeFrame, 4);
    SeekTheoraTimeUs(movie.get(), 200000);
    EXPECT_EQ(movie->currentTimeFrame, 6);
}

TEST(TheoraDecoder, AdvanceWrapsOnceAndShowsDataFrameZero) {
    TheoraFixture f = Small(30);
    const std::vector<uint8_t> file = WriteTheoraFile(f);
    const std::vector<ReferenceFrame> reference = DecodeTheoraReference(file);
    OpenedMovie movie(file);
    ASSERT_NE(movie.get(), nullptr);
    const int count = movie->timeFrameCount;
    SeekTheoraTimeFrame(movie.get(), count - 1);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[29], "last");
    // Let the thread decode ahead over the wrap before the frame moves there.
    ASSERT_TRUE(WaitFor(movie.get(), [&] { return movie->threadState == kTheoraThreadIdle; }));
    AdvanceTheoraFrames(movie.get(), 1);
    EXPECT_EQ(movie->currentTimeFrame, 0);
    EXPECT_EQ(movie->currentDataFrame, 0);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[0], "first after the wrap");
    for (int t = 1; t < 8; t++) {
        AdvanceTheoraFrames(movie.get(), 1);
        ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[movie->timeTable[t]], "after the wrap");
    }
    // An advance of more than the rest of the movie wraps once.
    SeekTheoraTimeFrame(movie.get(), count - 2);
    AdvanceTheoraFrames(movie.get(), 5);
    EXPECT_EQ(movie->currentTimeFrame, 3);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[movie->timeTable[3]], "wrap by five");
    AdvanceTheoraFrames(movie.get(), 0);
    AdvanceTheoraFrames(movie.get(), -3);
    EXPECT_EQ(movie->currentTimeFrame, 3);
}

// A full stock of the frames after the current one, when the current frame
// wraps to the start, holds none of the new frame: the thread empties it and
// decodes the start again.
TEST(TheoraDecoder, WrapFromAFullStockDecodesTheStartAgain) {
    const std::vector<uint8_t> file = WriteTheoraFile(Small(30));
    const std::vector<ReferenceFrame> reference = DecodeTheoraReference(file);
    OpenedMovie movie(file);
    ASSERT_NE(movie.get(), nullptr);
    SeekTheoraTimeFrame(movie.get(), 11);
    ASSERT_EQ(movie->currentDataFrame, 10);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[10], "before the wrap");
    ASSERT_TRUE(WaitFor(movie.get(), [&] { return movie->threadState == kTheoraThreadIdle; }));
    CRITICALSECTION_LOCK(&movie->lock);
    int lowest = movie->dataFrameCount;
    for (int i = 0; i < movie->stockSize; i++) {
        lowest = std::min(lowest, movie->stock[i].dataFrame);
    }
    EXPECT_EQ(UsedEntries(movie.get()), kTheoraStockSize);
    UnlockCriticalSection(&movie->lock);
    ASSERT_EQ(lowest, 10); // frames 10..29: data frame 0 is not among them
    AdvanceTheoraFrames(movie.get(), movie->timeFrameCount - 11);
    ASSERT_EQ(movie->currentTimeFrame, 0);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[0], "after the wrap");
    AdvanceTheoraFrames(movie.get(), 2);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[1], "next");
}

TEST(TheoraDecoder, ForwardJumpsDecodeFromAKeyFrame) {
    const std::vector<uint8_t> file = WriteTheoraFile(Small(30));
    const std::vector<ReferenceFrame> reference = DecodeTheoraReference(file);
    OpenedMovie movie(file);
    ASSERT_NE(movie.get(), nullptr);
    ASSERT_TRUE(WaitFor(movie.get(), [&] { return movie->threadState == kTheoraThreadIdle; }));
    // Past the stock: the thread jumps forward and skips to a key frame.
    AdvanceTheoraFrames(movie.get(), 27);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[movie->currentDataFrame], "jump");
    AdvanceTheoraFrames(movie.get(), 1);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[movie->currentDataFrame], "after the jump");
}

TEST(TheoraDecoder, SkipThresholdIsTheKeyBeforeTheLastInTheRange) {
    struct Case {
        std::vector<uint8_t> keys;
        int position, count, expected;
    };
    const Case cases[] = {
        {{1, 0, 0, 1, 0, 0, 1, 0}, 0, 8, 3},        // keys at 0, 3, 6: decode from 3
        {{1, 0, 0, 0, 0, 0, 0, 0}, 0, 8, -1},       // one key: decode everything
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0, 8, -1},       // none
        {{1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 2, 6, 3},  // keys 3 and 6 inside 2..7
        {{1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 4, 20, 6}, // the range stops at the table's end
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ChooseTheoraSkipThreshold(c.keys.data(), static_cast<int64_t>(c.keys.size()), c.position, c.count),
                  c.expected)
            << c.position << "+" << c.count;
    }
}

TEST(TheoraDecoder, DecodingFromAPositionSkipsToTheChosenKeyFrame) {
    const std::vector<uint8_t> file = WriteTheoraFile(Small(10));
    const std::vector<ReferenceFrame> reference = DecodeTheoraReference(file);
    OpenedMovie movie(file);
    ASSERT_NE(movie.get(), nullptr);
    ASSERT_EQ(movie->keyTable[0] + movie->keyTable[3] + movie->keyTable[6], 3);
    // Park the thread, then decode packets 0..7 from the start of the file as
    // the repositioning does: the picture is data frame 7, decoded from key 3.
    CRITICALSECTION_LOCK(&movie->lock);
    movie->holdRequest = 1;
    WakeTheoraDecodeThread(movie.get());
    UnlockCriticalSection(&movie->lock);
    ASSERT_TRUE(WaitFor(movie.get(), [&] { return movie->threadState == kTheoraThreadHolding; }));
    ogg_sync_reset(&movie->oggSync);
    ogg_stream_reset(&movie->oggStream);
    movie->source.seek(movie->sourceData, 0, kSeekStart);
    movie->decodePosition = 0;
    EXPECT_EQ(DecodeTheoraPackets(movie.get(), 8), 0);
    EXPECT_EQ(movie->decodePosition, 8);
    yuv_buffer yuv{};
    ASSERT_EQ(theora_decode_YUVout(&movie->theoraState, &yuv), 0);
    const ReferenceFrame &seven = reference[7];
    for (int y = 0; y < seven.height; y++) {
        ASSERT_EQ(std::memcmp(yuv.y + static_cast<ptrdiff_t>(y) * yuv.y_stride, &seven.y[y * seven.width], seven.width),
                  0);
    }
    // The rest of the file is two packets long, the last a key frame.
    ASSERT_TRUE(reference[9].key);
    EXPECT_EQ(DecodeTheoraPackets(movie.get(), 2), 1);
    EXPECT_EQ(DecodeTheoraPackets(movie.get(), 1), -1);
    // Put the thread back where the owner left it.
    CRITICALSECTION_LOCK(&movie->lock);
    movie->seekTarget = movie->currentDataFrame;
    movie->seekPending = 1;
    movie->holdRequest = 0;
    WakeTheoraDecodeThread(movie.get());
    UnlockCriticalSection(&movie->lock);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[0], "restored");
}

TEST(TheoraDecoder, SeekToAFrameInTheStockDecodesItAgain) {
    const std::vector<uint8_t> file = WriteTheoraFile(Small(30));
    const std::vector<ReferenceFrame> reference = DecodeTheoraReference(file);
    OpenedMovie movie(file);
    ASSERT_NE(movie.get(), nullptr);
    ASSERT_TRUE(WaitFor(movie.get(), [&] { return movie->threadState == kTheoraThreadIdle; }));
    // Spoil the stocked picture of data frame 5: only a fresh decode shows it right.
    CRITICALSECTION_LOCK(&movie->lock);
    EXPECT_EQ(UsedEntries(movie.get()), kTheoraStockSize);
    bool spoiled = false;
    for (int i = 0; i < movie->stockSize; i++) {
        TheoraStockEntry &e = movie->stock[i];
        if (e.used && e.dataFrame == 5) {
            std::memset(e.yPlane, 0, static_cast<size_t>(e.yPitch) * e.yHeight);
            spoiled = true;
        }
    }
    UnlockCriticalSection(&movie->lock);
    ASSERT_TRUE(spoiled);
    SeekTheoraTimeFrame(movie.get(), 6);
    ASSERT_EQ(movie->currentDataFrame, 5);
    ExpectImageIsFrame(GetTheoraFrameImage(movie.get()), reference[5], "re-decoded");
}

// 4:2:2 and 4:4:4 chroma go through the float path, each pixel taking the
// chroma at its own place in the chroma plane.
TEST(TheoraDecoder, FourTwoTwoAndFourFourFourChromaPlayThroughTheFloatPath) {
    for (const int pixelFormat : {2, 3}) {
        SCOPED_TRACE(pixelFormat);
        TheoraFixture f = Small(6);
        f.pixelFormat = pixelFormat;
        ExpectEveryFrameMatches(f);
    }
}

// Sources that must be refused: null, and nothing left behind.
TEST(TheoraDecoder, RefusesSourcesWithoutPlayableVideo) {
    TheoraFixture vorbisOnly;
    vorbisOnly.audioOnly = true;
    TheoraFixture headersOnly = Small();
    headersOnly.video = false;
    TheoraFixture headersAndAudio = Small();
    headersAndAudio.video = false;
    headersAndAudio.audio = true;
    const std::vector<uint8_t> good = WriteTheoraFile(Small());
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"vorbis only", WriteTheoraFile(vorbisOnly)},
        {"headers only", WriteTheoraFile(headersOnly)},
        {"headers and audio", WriteTheoraFile(headersAndAudio)},
        {"empty", {}},
        {"not ogg", {'R', 'I', 'F', 'F', 0, 0, 0, 0}},
        {"magic only", {'O', 'g', 'g', 'S'}},
        {"cut in the headers", std::vector<uint8_t>(good.begin(), good.begin() + 200)},
    };
    for (const Case &c : cases) {
        const int before = GetMemAllocCount();
        {
            OpenedMovie movie(c.bytes);
            EXPECT_EQ(movie.get(), nullptr) << c.name;
        }
        EXPECT_EQ(GetMemAllocCount(), before) << c.name;
    }
}

TEST(TheoraDecoder, VorbisOnlyFileIsReadToItsEnd) {
    TheoraFixture vorbisOnly;
    vorbisOnly.audioOnly = true;
    const std::vector<uint8_t> bytes = WriteTheoraFile(vorbisOnly);
    MemoryStream *stream = CreateMemoryStream(bytes.data(), bytes.size());
    EXPECT_EQ(OpenTheoraDecoder(GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream), 1, 0), nullptr);
    EXPECT_EQ(MemStreamTell(stream), static_cast<int64_t>(bytes.size()));
    DeleteMemoryStream(stream);
}

TEST(TheoraDecoder, GranuleFarAheadOfThePacketsFailsTheOpenWithItsLogLine) {
    TheoraFixture f = Small(6);
    f.gapFromFrame = 3;
    f.gapFrames = 1 << 24;
    LogCapture log;
    OpenedMovie movie(WriteTheoraFile(f));
    EXPECT_EQ(movie.get(), nullptr);
    EXPECT_NE(log.Text().find("Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました"),
              std::string::npos);
}

// Damaged copies of a small movie: the open refuses them or gives a decoder
// whose every frame can be shown; nothing crashes or hangs.
TEST(TheoraDecoder, TruncatedAndBitFlippedFilesFailCleanlyOrPlay) {
    TheoraFixture f = Offset(9);
    f.audio = true;
    f.packetsPerPage = 2;
    const std::vector<uint8_t> good = WriteTheoraFile(f);
    std::mt19937 random(45);
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t cut = 4; cut < good.size(); cut += good.size() / 23 + 1) {
        damaged.emplace_back(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
    }
    for (int i = 0; i < 40; i++) {
        std::vector<uint8_t> copy = good;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < flips; k++) {
            copy[4 + random() % (copy.size() - 4)] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        damaged.push_back(std::move(copy));
    }
    int opened = 0;
    for (const std::vector<uint8_t> &bytes : damaged) {
        OpenedMovie movie(bytes);
        if (movie.get() == nullptr) {
            continue;
        }
        opened++;
        ASSERT_GT(movie->timeFrameCount, 0);
        for (int t = 0; t < movie->timeFrameCount + 2; t++) {
            AdvanceTheoraFrames(movie.get(), 1);
            UpdateTheoraFrameImage(movie.get(), 1, 0, 0, 0);
        }
        SeekTheoraTimeFrame(movie.get(), movie->timeFrameCount / 2);
        UpdateTheoraFrameImage(movie.get(), 1, 0, 0, 0);
    }
    EXPECT_GT(opened, 0);
}

} // namespace
