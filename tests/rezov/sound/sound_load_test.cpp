/*
 * Checks how sounds get into handles on the SDL dummy output that SoundTest starts. It covers
 * naming and parsing of "_loop.txt" side files, reading whole files into memory, and the choice
 * between a decoded, streamed or compressed handle. Most tests write WAVE images built by MakeWave
 * into a per-test TempFolder, load them through the file or memory entry points, and read the
 * resulting SoundHandle fields directly. Playback checks call the fixture's Mix, which drives the
 * mixer by hand. The tests expect frame f of RampPcm16 to read f % 30000 + 1. The last test starts
 * worker threads, then stops them and ends the async loader in that order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "rezov/base/async_load.h"
#include "rezov/base/thread.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"
#include "rezov/sound/wave_image.h"
#include "sound_fixture.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "support/wave_writer.h"

namespace {

class SoundLoadTest : public SoundTest {
protected:
    // Writes the bytes under name in folder_ and returns the path widened byte by byte to UTF-16,
    // the form the loaders take.
    std::u16string Put(const std::string &name, const std::vector<uint8_t> &bytes) {
        return Wide(folder_.Write(name, AsString(bytes)));
    }
    // Per-test folder; tests also build paths inside it with operator/ for files that are never
    // written.
    TempFolder folder_;
};

TEST(LoopInfoFile, NamesStripOnlyTheFilesOwnExtension) {
    struct Case {
        const char16_t *sound, *loop;
    };
    // Only the last extension of the last path part is cut. Dots in folder names stay,
    // "theme.v1.wav" keeps ".v1", and a name without an extension just gets "_loop.txt" appended.
    const Case cases[] = {
        {u"bgm\\title.ogg", u"bgm\\title_loop.txt"},
        {u"se\\hit", u"se\\hit_loop.txt"},
        {u"a.b\\c", u"a.b\\c_loop.txt"},
        {u"/games/x.y/music/theme.v1.wav", u"/games/x.y/music/theme.v1_loop.txt"},
    };
    for (const Case &c : cases) {
        char16_t buffer[256];
        ASSERT_EQ(MakeLoopInfoFileName(c.sound, buffer, 256), 0);
        EXPECT_EQ(std::u16string(buffer), std::u16string(c.loop));
    }
}

TEST(LoopInfoFile, ReadsStartAndEndOrLength) {
    TempFolder folder;
    struct Case {
        const char *name;
        std::string text;
        int result;
        int64_t start, end;
    };
    const std::u16string utf16Text = u"LOOPSTART=10\nLOOPEND=20";
    // A UTF-16 little-endian byte-order mark (FF FE) followed by the raw UTF-16 bytes of the text,
    // so a marked UTF-16 file is read.
    const std::string utf16 = std::string("\xFF\xFE", 2) +
                              std::string(reinterpret_cast<const char *>(utf16Text.data()), utf16Text.size() * 2);
    // LOOPLENGTH is added to LOOPSTART, so 44100 + 88200 gives an end of 132300. An end equal to
    // the start, a missing end, lower-case keys, a file opening with a comment line that holds an
    // "L", and a one-character file all fail. A minus sign is skipped so -5 reads as 5, and keys
    // after code page 932 text are still found.
    const Case cases[] = {
        {"length", "LOOPSTART=44100\nLOOPLENGTH=88200\n", 0, 44100, 132300},
        {"end", "LOOPSTART=100\r\nLOOPEND=250", 0, 100, 250},
        {"end not after start", "LOOPSTART=44100\nLOOPEND=44100\n", -1, 0, 0},
        {"start last in the file", "LOOPSTART=44100", -1, 0, 0},
        {"lower-case key", "loopstart=1\nloopend=5\n", -1, 0, 0},
        {"a comment holding an L first", "# Loop points\nLOOPSTART=1\nLOOPEND=5\n", -1, 0, 0},
        {"minus sign skipped", "LOOPSTART=-5\nLOOPEND=9\n", 0, 5, 9},
        {"utf-16 with its mark", utf16, 0, 10, 20},
        {"code page 932 text", "\x83\x8B\x81\x5B\x83\x76 LOOPSTART=3 LOOPEND=8", 0, 3, 8},
        {"too short", "L", -1, 0, 0},
    };
    for (const Case &c : cases) {
        const std::u16string path = Wide(folder.Write(std::string(c.name) + "_loop.txt", c.text));
        int64_t start = 0, end = 0;
        EXPECT_EQ(ReadLoopInfoFile(path.c_str(), &start, &end), c.result) << c.name;
        // Start and end are compared only when the read should succeed.
        if (c.result == 0) {
            EXPECT_EQ(start, c.start) << c.name;
            EXPECT_EQ(end, c.end) << c.name;
        }
    }
    int64_t start = 0, end = 0;
    // A file that does not exist also answers -1.
    EXPECT_EQ(ReadLoopInfoFile(Wide((folder / "missing_loop.txt").string()).c_str(), &start, &end), -1);
}

TEST_F(SoundLoadTest, LoadFileToMemoryReportsAMissingFileOnlyWhenAsked) {
    const std::u16string missing = Wide((folder_ / "none.wav").string());
    void *data = nullptr;
    int64_t size = 0;
    LogCapture log;
    // The last argument controls the log: with 0 a missing file fails silently, with 1 it logs
    // "File Open Error : " followed by the path.
    EXPECT_EQ(LoadFileToMemory(missing.c_str(), &data, &size, 0), -1);
    EXPECT_EQ(log.Text().find("File Open Error"), std::string::npos);
    EXPECT_EQ(LoadFileToMemory(missing.c_str(), &data, &size, 1), -1);
    EXPECT_NE(log.Text().find("File Open Error : " + (folder_ / "none.wav").string()), std::string::npos);
}

TEST_F(SoundLoadTest, FilesOfFourGigabytesOrMoreAreRefused) {
    const std::string path = folder_.Write("huge.wav", "");
    std::error_code error;
    // Exactly 2^32 bytes is refused, so the limit includes 4 GiB itself, and the sparse file lets
    // this be checked without writing the data.
    std::filesystem::resize_file(path, uint64_t{1} << 32, error); // sparse: nothing is written
    // Without sparse file support the test fails here with the system's message.
    ASSERT_FALSE(error) << "no sparse file: " << error.message();
    void *data = nullptr;
    int64_t size = 0;
    EXPECT_EQ(LoadFileToMemory(Wide(path).c_str(), &data, &size, 1), -1);
    // The sound loader refuses the same file, not only the raw reader.
    EXPECT_EQ(LoadSoundFileW(Wide(path).c_str()), -1);
    // remove takes the error_code so a failed cleanup does not throw.
    std::filesystem::remove(path, error);
}

TEST_F(SoundLoadTest, TheCreateTypeFollowsTheExtensionForOneLoad) {
    // The upper-case ".WAV" is still taken as a WAVE file and streamed from the file.
    const std::u16string upper = Put("a.WAV", MakeWave(WaveSpec{}, RampPcm16(44100 * 14)));
    // WAVE data under another name: held compressed.
    const std::u16string other = Put("a.ogg", MakeWave(WaveSpec{}, RampPcm16(44100)));
    // The extension decides the type of each load while the stored setting stays 0, as the check
    // after the loads shows.
    SetSoundCreateType(0);
    const DxHandleValue streamed = LoadSoundFileByExtensionW(upper.c_str());
    const DxHandleValue compressed = LoadSoundFileByExtensionW(other.c_str());
    ASSERT_GE(streamed, 0);
    ASSERT_GE(compressed, 0);
    EXPECT_EQ(SoundSystem.SoundCreateSettings.CreateType, 0);
    SoundHandle *file = GetSoundHandle(streamed);
    SoundHandle *memory = GetSoundHandle(compressed);
    EXPECT_EQ(file->IsStream, 1);
    EXPECT_EQ(file->Sources[0].CreateType, 3);
    EXPECT_EQ(memory->Sources[0].CreateType, 2);
    // Rings of 13 s and 1 s, first fills of 12.75 s and 0.75 s.
    EXPECT_EQ(file->StreamBufferSize, 2293200);
    EXPECT_EQ(memory->StreamBufferSize, 176400);
    EXPECT_EQ(file->StreamWritePos, 2249100);
    EXPECT_EQ(memory->StreamWritePos, 132300);
    EXPECT_EQ(GetSoundHandleLengthMs(streamed), 14000);
    EXPECT_EQ(GetSoundHandleLengthMs(compressed), 1000);
}

TEST_F(SoundLoadTest, LoopPointsComeFromTheLoopFileBeforeTheData) {
    WaveSpec spec;
    spec.smplAfterData = true;
    spec.loopStart = 1000;
    spec.loopEnd = 5000;
    const auto wave = MakeWave(spec, RampPcm16(8000));
    const std::u16string withFile = Put("song.wav", wave);
    // Both files carry a smpl chunk after the data giving 1000..5000, but only song.wav has a loop
    // file beside it, and that file wins.
    folder_.Write("song_loop.txt", "LOOPSTART=100\nLOOPLENGTH=200\n");
    const std::u16string withoutFile = Put("other.wav", wave);
    const DxHandleValue first = LoadSoundFileW(withFile.c_str());
    const DxHandleValue second = LoadSoundFileW(withoutFile.c_str());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // A loop makes the sound a stream even when it was to be held decoded.
    EXPECT_EQ(GetSoundHandle(first)->IsStream, 1);
    EXPECT_EQ(GetSoundHandle(second)->IsStream, 1);
    auto area = [](DxHandleValue handle) {
        const StreamSource &source = GetSoundHandle(handle)->Sources[0];
        return std::make_tuple(static_cast<int>(source.LoopTimes), source.LoopPoint, source.LoopEnd);
    };
    // The loop file gives 100 and 100 + 200 = 300; the other file falls back to the smpl chunk's
    // 1000 and 5000, and both loop with LoopTimes -1.
    EXPECT_EQ(area(first), std::make_tuple(-1, int64_t{100}, int64_t{300}));
    EXPECT_EQ(area(second), std::make_tuple(-1, int64_t{1000}, int64_t{5000}));

    // With loop info ignored the handle stays decoded although the file has both a loop file and a
    // smpl chunk, so the setting drops both sources. It is global and is reset after the load.
    SetSoundIgnoreLoopInfo(1);
    const DxHandleValue ignored = LoadSoundFileW(withFile.c_str());
    EXPECT_EQ(GetSoundHandle(ignored)->IsStream, 0);
    SetSoundIgnoreLoopInfo(0);
}

TEST_F(SoundLoadTest, ADecodedLoadOfMoreThan180SecondsBecomesAStream) {
    WaveSpec small;
    small.channels = 1;
    small.bits = 8;
    small.rate = 8000;
    // 8-bit mono at 8000 Hz has one byte per frame. 8000 × 181 frames is 181 s and becomes a
    // stream, while 8000 × 1809 / 10 = 1447200 frames (180.9 s) stays decoded with every sample
    // kept.
    const std::vector<uint8_t> longer = MakeWave(small, std::vector<uint8_t>(8000 * 181, 200));
    const std::vector<uint8_t> shorter = MakeWave(small, std::vector<uint8_t>(8000 * 1809 / 10, 200));
    // The third argument is the voice count; the async test reads a 2 back as VoiceCount.
    const DxHandleValue stream = LoadSoundFromMemory(longer.data(), longer.size(), 1);
    const DxHandleValue decoded = LoadSoundFromMemory(shorter.data(), shorter.size(), 1);
    ASSERT_GE(stream, 0);
    ASSERT_GE(decoded, 0);
    EXPECT_EQ(GetSoundHandle(stream)->IsStream, 1);
    EXPECT_EQ(GetSoundHandle(decoded)->IsStream, 0);
    EXPECT_EQ(GetSoundHandleSampleCount(decoded), 8000 * 1809 / 10);
}

TEST_F(SoundLoadTest, BadDataLeavesNoHandle) {
    const std::vector<uint8_t> junk(100, 7);
    LogCapture log;
    // Neither a voice count of 1 nor of 11 gets a handle for 100 bytes of junk, and a junk or
    // missing file fails the same way.
    EXPECT_EQ(LoadSoundFromMemory(junk.data(), junk.size(), 1), -1);
    EXPECT_EQ(LoadSoundFromMemory(junk.data(), junk.size(), 11), -1);
    EXPECT_EQ(LoadSoundFileW(Put("bad.wav", junk).c_str()), -1);
    EXPECT_EQ(LoadSoundFileW(Wide((folder_ / "missing.wav").string()).c_str()), -1);
    // liveCount 0 shows no half-made handle is left behind.
    EXPECT_EQ(GetHandleTypeTable(kHandleTypeSound)->liveCount, 0);
    // The failure logs that converting the sound file to PCM failed.
    EXPECT_NE(log.Text().find("音声ファイルのＰＣＭへの変換に失敗しました"), std::string::npos);
    // 12345 is no live handle, so play and volume calls on it answer -1.
    EXPECT_EQ(PlaySoundHandle(12345, kSoundPlayBack, 1), -1);
    EXPECT_EQ(SetSoundHandleVolume(255, 12345), -1);
}

TEST_F(SoundLoadTest, VolumeLevelsFollowTheVolumeMode) {
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, RampPcm16(100));
    const DxHandleValue handle = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    SoundHandle *sound = GetSoundHandle(handle);
    // A new handle starts at volume byte 255 and a 3D radius of 14.
    EXPECT_EQ(sound->VolumeByte[0], 255);
    EXPECT_EQ(sound->Radius3D, 14.0f);
    struct Case {
        int mode, volume, level;
    };
    // Mode 0 maps 255 to 10000, 128 to 8504, 3 to 353, and both 1 and 0 to 0; 300 is not clamped
    // and gives 10352. Mode 1 gives low volumes higher levels: 9701 for 128 and 7594 for 1.
    const Case cases[] = {{0, 255, 10000}, {0, 128, 8504}, {0, 1, 0},    {0, 0, 0},      {0, 3, 353},
                          {0, 300, 10352}, {1, 128, 9701}, {1, 1, 7594}, {1, 255, 10000}};
    for (const Case &c : cases) {
        SetSoundVolumeMode(c.mode);
        ASSERT_EQ(SetSoundHandleVolume(c.volume, handle), 0);
        EXPECT_EQ(GetSoundHandleVolumeLevel(handle), c.level) << c.mode << " " << c.volume;
    }
    SetSoundVolumeMode(0);
    // A level of 8504 is stored in the channel volume as 8504 − 10000 = −1496.
    SetSoundHandleVolumeLevel(8504, handle);
    EXPECT_EQ(sound->ChannelVolume[0], -1496);
    // After -1 the frequency reads back as 44100, the rate of the data.
    EXPECT_EQ(SetSoundHandleFrequency(-1, handle), 0);
    EXPECT_EQ(GetSoundHandleFrequency(handle), 44100);
    // A pan of 20000 reads back clamped to 10000.
    EXPECT_EQ(SetSoundHandlePan(20000, handle), 0);
    EXPECT_EQ(GetSoundHandlePan(handle), 10000);
}

TEST_F(SoundLoadTest, DuplicatesShareTheDataUntilTheLastGoes) {
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, RampPcm16(44100));
    const DxHandleValue handle = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    const DxHandleValue copy = DuplicateSoundHandle(handle);
    ASSERT_GE(copy, 0);
    SoundHandle *original = GetSoundHandle(handle);
    SoundHandle *duplicate = GetSoundHandle(copy);
    // The duplicate points at the same PCM buffer and shares its reference count, which now reads
    // 2.
    EXPECT_EQ(duplicate->PcmData, original->PcmData);
    EXPECT_EQ(*original->PcmRefCount, 2);
    EXPECT_EQ(duplicate->Voices[0].WaveData, original->Voices[0].WaveData);
    {
        LogCapture log;
        // The dump takes the header embedded in the handle and logs the format in one line.
        DumpSoundHandleInfo(&duplicate->header);
        EXPECT_NE(log.Text().find("Type:Normal SamplePerSec:44100 BitsPerSample:16 Channels:2 Samples:44100"),
                  std::string::npos);
    }
    PlaySoundHandle(copy, kSoundPlayBack, 1);
    // Deleting the original only drops the shared count to 1.
    DeleteHandle(handle, 0, 0);
    EXPECT_EQ(*duplicate->PcmRefCount, 1);
    // Index 2 is frame 1's left sample, which the ramp sets to 1 + 1 = 2.
    EXPECT_EQ(Mix(3)[2], 2); // the duplicate still plays the shared data
    DeleteHandle(copy, 0, 0);
    // With the duplicate deleted no sound handle is left.
    EXPECT_EQ(GetHandleTypeTable(kHandleTypeSound)->liveCount, 0);
}

TEST_F(SoundLoadTest, MemoryPositionsAreCheckedAgainstTheWholeSize) {
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, RampPcm16(44100));
    const DxHandleValue handle = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    EXPECT_EQ(SetSoundHandlePositionBytes(handle, (int64_t{1} << 32) + 8), -1); // not taken modulo 2^32
    // The sound is 1000 ms long, so 1000 ms is refused like -1, while 500 ms (frame 22050) is
    // accepted.
    EXPECT_EQ(SetSoundHandlePositionMs(handle, 1000), -1);
    EXPECT_EQ(SetSoundHandlePositionMs(handle, -1), -1);
    EXPECT_EQ(SetSoundHandlePositionMs(handle, 500), 0);
    // Playing with the top flag 0 starts from the set position, so the first mixed sample is 22050
    // % 30000 + 1 = 22051.
    EXPECT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 0), 0);
    EXPECT_EQ(GetSoundHandlePositionMs(handle), 500);
    EXPECT_EQ(Mix(1)[0], 22050 % 30000 + 1);
    EXPECT_EQ(GetSoundHandleLengthMs(handle), 1000);
}

TEST_F(SoundLoadTest, AsynchronousLoadsRunInTheWorkers) {
    // Async loading is set up for the current thread with four workers before the flag sends loads
    // to them.
    ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    SetAsyncLoadFlag(1);
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, RampPcm16(4410));
    const std::u16string path = Put("async.wav", wave);
    // The voice count of 2 is read back once the load completes.
    const DxHandleValue fromMemory = LoadSoundFromMemory(wave.data(), wave.size(), 2);
    const DxHandleValue fromFile = LoadSoundFileW(path.c_str());
    const DxHandleValue missing = LoadSoundFileW(Wide((folder_ / "missing.wav").string()).c_str());
    ASSERT_GE(fromMemory, 0);
    ASSERT_GE(fromFile, 0);
    ASSERT_GE(missing, 0); // the handle exists until its load has failed
    // Resolving a handle waits for its load.
    EXPECT_EQ(GetSoundHandleSampleCount(fromMemory), 4410);
    EXPECT_EQ(GetSoundHandleSampleCount(fromFile), 4410);
    EXPECT_EQ(GetSoundHandle(fromMemory)->VoiceCount, 2);
    // The missing file's handle stays valid while it loads, so the loop serves the main thread's
    // requests until the load reports done.
    while (IsHandleAsyncLoading(missing) == 1) {
        ProcessAsyncLoadMainRequests();
        SleepMs(1);
    }
    ProcessDeferredHandleDeletes(1); // a failed load's handle goes with the main thread's deletes
    EXPECT_EQ(GetSoundHandle(missing), nullptr);
    // Loads go synchronous again before the workers stop and the loader ends, in that order.
    SetAsyncLoadFlag(0);
    StopAsyncLoadThreads();
    TermAsyncLoad();
}

} // namespace
