/*
 * End-to-end tests of the sound system on SDL's disk driver: each test plays something and
 * compares the file the driver wrote with what was played. The cases are a memory sound byte for
 * byte, a float device at its own rate, a streamed sound refilled while playing, a looping Ogg, a
 * looping MP3 from a file, and an MP3 whose rate changes. The fixture sets the driver's
 * environment before each test and restores it afterwards. Each test calls InitSoundSystem and
 * TerminateSoundSystem and reads the capture only after termination. The device writes silence
 * before the sound starts, so FirstNonSilentFrame finds where the played data begins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl_audio.h"
#include "rezov/base/thread.h"
#include "rezov/file/memory_stream.h"
#include "rezov/file/stream_table.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/platform_decoders.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_converter.h"
#include "rezov/sound/sound_load.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/main_window.h"
#include "support/ogg_writer.h"
#include "support/sound_tools.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "support/wave_writer.h"

namespace {

// Runs the real device path with SDL's disk driver, which writes what the
// callback produces to a file as fast as it can.
class SoundCapture : public testing::Test {
protected:
    void SetUp() override {
        // The caller's driver choice is kept so TearDown can put it back or unset it.
        const char *driver = std::getenv("SDL_AUDIODRIVER");
        hadDriver_ = driver != nullptr;
        savedDriver_ = hadDriver_ ? driver : "";
        capture_ = (folder_ / "capture.raw").string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture_.c_str(), 1);
        // A delay of 0 lets the driver take data as fast as the callback makes it; pacing tests
        // raise it to 10.
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        SoundOutput.wasapiUnusable = 0;
        // Unlike (0, 0), which leaves a float device at its own rate, the byte-for-byte checks
        // rely on this setting giving 4-byte frames at 44100 Hz.
        SetSdlAudioOutputSetting(1, 44100);
    }
    void TearDown() override {
        SetSdlAudioOutputSetting(0, 0);
        if (hadDriver_) {
            setenv("SDL_AUDIODRIVER", savedDriver_.c_str(), 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        // Tests change processorCount, so it is set back to 1.
        MainWindow.settings.processorCount = 1;
    }

    std::vector<uint8_t> Captured() const {
        const std::string bytes = ReadWholeFile(capture_);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    TempFolder folder_;
    std::string capture_;
    std::string savedDriver_;
    bool hadDriver_ = false;
};

// Scans 4-byte frames for the first one with any nonzero byte. If all are silent it returns
// bytes.size(), so a caller's ASSERT_LE or ASSERT_LT fails.
size_t FirstNonSilentFrame(const std::vector<uint8_t> &bytes) {
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 0 || bytes[at + 3] != 0) {
            return at;
        }
    }
    return bytes.size();
}

TEST_F(SoundCapture, AMemorySoundReachesTheDeviceByteForByte) {
    MainWindow.settings.processorCount = 1;
    ASSERT_EQ(InitSoundSystem(), 0);
    const std::vector<uint8_t> pcm = RampPcm16(22050);
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, pcm);
    const DxHandleValue handle = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
    // Polls for up to about five seconds until playback ends.
    for (int i = 0; i < 5000 && IsSoundHandlePlaying(handle) == 1; ++i) {
        SleepMs(1);
    }
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
    uint64_t frames = 0, rate = 0;
    // The device clock must have passed at least the sound's 22050 frames at 44100 Hz.
    ASSERT_EQ(GetWasapiClock(&frames, &rate), 0);
    EXPECT_EQ(rate, 44100u);
    EXPECT_GE(frames, 22050u);
    // Terminating before reading makes sure the driver has written everything to the file.
    TerminateSoundSystem();

    const std::vector<uint8_t> captured = Captured();
    const size_t first = FirstNonSilentFrame(captured);
    ASSERT_LE(first + pcm.size(), captured.size());
    EXPECT_EQ(0, std::memcmp(captured.data() + first, pcm.data(), pcm.size()));
    // Every byte after the sound must be silence.
    for (size_t at = first + pcm.size(); at < captured.size(); ++at) {
        ASSERT_EQ(captured[at], 0) << "after the sound, at byte " << at;
    }
}

TEST_F(SoundCapture, TheFloatDeviceGetsTheSoundAtItsOwnRate) {
    SetSdlAudioOutputSetting(0, 0); // float at whatever rate the device takes
    MainWindow.settings.processorCount = 1;
    ASSERT_EQ(InitSoundSystem(), 0);
    const uint32_t rate = SoundOutputFormat.samplesPerSec;
    ASSERT_EQ(OwnMixer.output.isFloat, 1);
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, RampPcm16(22050));
    const DxHandleValue handle = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
    for (int i = 0; i < 5000 && IsSoundHandlePlaying(handle) == 1; ++i) {
        SleepMs(1);
    }
    TerminateSoundSystem();

    const std::string bytes = ReadWholeFile(capture_);
    // The float device writes 4-byte samples, two to a stereo frame.
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0.0f) {
        ++first;
    }
    // The trailing zeros are trimmed the same way, so last - first covers the sounding samples.
    size_t last = samples.size();
    while (last > first && samples[last - 1] == 0.0f) {
        --last;
    }
    ASSERT_LT(first, samples.size());
    // The ramp's first frame is (1, -1), scaled by 1/32768.
    EXPECT_FLOAT_EQ(samples[first], 1.0f / 32768); // the first frame (1, -1), full scale at 1.0
    EXPECT_FLOAT_EQ(samples[first + 1], -1.0f / 32768);
    const double frames = (last - first) / 2.0;
    // The ramp interpolated at the device rate, across every callback's seam.
    const double step = 44100.0 / rate;
    // For example, at 48000 Hz the step is 0.91875. Output frame j reads source position j × step,
    // whose left value is j × step + 1. The loop stops at (22049 - 1) / step = 23998 so it never
    // needs a frame past the end.
    const size_t lastFull = static_cast<size_t>((22049 - 1) / step);
    for (size_t j = 0; j < lastFull; ++j) {
        ASSERT_NEAR(samples[first + j * 2] * 32768.0, j * step + 1, 0.01) << "output frame " << j;
    }
    // 22050 frames at 44100 Hz become 24000 at 48000, within one frame.
    EXPECT_NEAR(frames, 22050.0 * rate / 44100, 1.0);
}

TEST_F(SoundCapture, TheStreamThreadRefillsAStreamWhileTheDevicePlays) {
    // About real time: one 512-frame buffer every 10 ms.
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    // With four processors the stream thread is created, which the next check asserts.
    MainWindow.settings.processorCount = 4;
    ASSERT_EQ(InitSoundSystem(), 0);
    ASSERT_EQ(SoundOutput.streamThreadCreated, 1);
    // A second and a half: more than the one-second ring holds.
    const std::vector<uint8_t> pcm = RampPcm16(66150);
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, pcm);
    // Type 2 loads the sound as a stream, which the ring must refill while it plays; it is set
    // back to 0 at once so later loads are not streamed.
    SetSoundCreateType(2);
    const DxHandleValue handle = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    SetSoundCreateType(0);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
    // Polls for up to ten seconds, since the 10 ms delay makes playback take about real time.
    for (int i = 0; i < 10000 && IsSoundHandlePlaying(handle) == 1; ++i) {
        SleepMs(1);
    }
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
    TerminateSoundSystem();
    // Termination also ends the stream thread.
    EXPECT_EQ(SoundOutput.streamThreadCreated, 0);

    const std::vector<uint8_t> captured = Captured();
    const size_t first = FirstNonSilentFrame(captured);
    ASSERT_LE(first + pcm.size(), captured.size());
    EXPECT_EQ(0, std::memcmp(captured.data() + first, pcm.data(), pcm.size()));
}

TEST_F(SoundCapture, AnOggBgmWithLoopCommentsLoopsWithoutAGapOnTheDevice) {
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    MainWindow.settings.processorCount = 4;
    // 22050 frames of tone with loop comments: start at frame 5000, length 10000 frames.
    const std::vector<uint8_t> ogg =
        MakeOggVorbis(ToneSamples(22050, 44100), 2, 44100, {"LOOPSTART=5000", "LOOPLENGTH=10000"});
    // The decoder's own output, read straight through.
    MemoryStream *stream = CreateMemoryStream(ogg.data(), ogg.size());
    // The reference is the decoder's own output rather than the tone, since the device receives
    // the decoded samples.
    SoundConverter converter{};
    ASSERT_EQ(SetupSoundConverter(&converter, GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream), 0, 2, 0),
              0);
    std::vector<uint8_t> decoded(22050 * 4);
    ASSERT_EQ(ReadSoundConverter(&converter, decoded.data(), 22050 * 4), 22050u * 4);
    TerminateSoundConverter(&converter);
    DeleteMemoryStream(stream);

    ASSERT_EQ(InitSoundSystem(), 0);
    const DxHandleValue handle = LoadSoundFromMemory(ogg.data(), ogg.size(), 1);
    ASSERT_GE(handle, 0);
    // The device runs from the start: its clock counts the silence before the
    // sound too, for as long as the load took.
    uint64_t before = 0, rate = 0;
    // Frames are counted from here, so the silence the device played while loading is excluded.
    ASSERT_EQ(GetWasapiClock(&before, &rate), 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
    // Until the device has taken 60,000 frames since the sound started.
    WaitUntil([&] {
        uint64_t frames = 0;
        return GetWasapiClock(&frames, &rate) == 0 && frames - before >= 60000;
    });
    TerminateSoundSystem();

    const std::vector<uint8_t> captured = Captured();
    const size_t first = FirstNonSilentFrame(captured);
    const size_t played = (captured.size() - first) / 4;
    ASSERT_GE(played, 40000u);
    for (size_t i = 0; i < 40000; ++i) {
        // The first 15000 frames play straight through to the loop end. After that, each frame
        // wraps into 5000 to 14999, so output frame 25000 maps to 5000 again. 40000 frames cover
        // one pass and two and a half loops.
        const size_t frame = i < 15000 ? i : 5000 + (i - 15000) % 10000;
        ASSERT_EQ(0, std::memcmp(captured.data() + first + i * 4, decoded.data() + frame * 4, 4))
            << "output frame " << i;
    }
}

TEST_F(SoundCapture, ALoopingMp3BgmLoadedFromAFilePlaysOnTheDevice) {
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    MainWindow.settings.processorCount = 4;
    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(22050, 2, 44100), 2, 44100, 128);
    // A short result means the encoder is missing.
    ASSERT_GT(mp3.size(), 5000u) << "lame is needed";
    const std::string path = folder_.Write("bgm.mp3", std::string(mp3.begin(), mp3.end()));
    // LoadAcmFunctions is called before the sound system starts, and ReleaseAcmFunctions after it
    // stops.
    ASSERT_EQ(LoadAcmFunctions(), 0);
    ASSERT_EQ(InitSoundSystem(), 0);
    SetSoundCreateType(2); // streamed from the file image, as BGM is
    const DxHandleValue handle = LoadSoundFile(path.c_str());
    SetSoundCreateType(0);
    ASSERT_GE(handle, 0);
    // The length of the gapless decode: the encoder's delay and padding are not sound.
    const int64_t length = GetSoundHandleSampleCount(handle);
    EXPECT_EQ(length, 22050);
    uint64_t before = 0, rate = 0;
    ASSERT_EQ(GetWasapiClock(&before, &rate), 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
    // Until the device has taken 60,000 frames since the sound started.
    WaitUntil([&] {
        uint64_t frames = 0;
        return GetWasapiClock(&frames, &rate) == 0 && frames - before >= 60000;
    });
    // A looping sound is still playing after 60000 frames, well past its 22050.
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1) << "a loop goes on past the end";
    TerminateSoundSystem();
    ReleaseAcmFunctions();

    const std::vector<uint8_t> captured = Captured();
    const size_t first = FirstNonSilentFrame(captured);
    ASSERT_LT(first, captured.size());
    // Sound goes on through the first pass of 22,050 frames and well into the next.
    size_t sounding = 0;
    for (size_t at = first; at + 4 <= captured.size(); at += 4) {
        // Only frames that sound are counted, without comparing values to the sweep.
        sounding += std::memcmp(captured.data() + at, "\0\0\0\0", 4) != 0 ? 1 : 0;
    }
    EXPECT_GE(sounding, 40000u);
}

TEST_F(SoundCapture, AnMp3WhoseRateChangesPlaysThroughLoadSoundFile) {
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    MainWindow.settings.processorCount = 4;
    // The frame scan refuses it; the decoding graph takes it, at its first
    // frame's rate of 48,000 Hz.
    const std::vector<uint8_t> mp3 = JoinedRateMp3(24000);
    ASSERT_GT(mp3.size(), 10000u) << "lame is needed";
    const std::string path = folder_.Write("joined.mp3", std::string(mp3.begin(), mp3.end()));
    ASSERT_EQ(LoadAcmFunctions(), 0);
    ASSERT_EQ(InitSoundSystem(), 0);
    const DxHandleValue handle = LoadSoundFile(path.c_str());
    ASSERT_GE(handle, 0);
    const int64_t length = GetSoundHandleSampleCount(handle);
    // 24000 × 48000 / 44100 = 26122 in integer division, so at least 50122 frames at 48000 Hz.
    EXPECT_GE(length, 24000 + 24000 * 48000 / 44100);
    uint64_t before = 0, rate = 0;
    ASSERT_EQ(GetWasapiClock(&before, &rate), 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
    // Until the device has taken the whole sound at its 44,100 Hz since it started.
    const uint64_t wanted = static_cast<uint64_t>(length) * 44100 / 48000 + 44100 / 2;
    WaitUntil([&] {
        uint64_t frames = 0;
        return GetWasapiClock(&frames, &rate) == 0 && frames - before >= wanted;
    });
    TerminateSoundSystem();
    ReleaseAcmFunctions();

    const std::vector<uint8_t> captured = Captured();
    const size_t first = FirstNonSilentFrame(captured);
    ASSERT_LT(first, captured.size());
    // Both halves sound: about 2.09 s at the device's rate.
    size_t sounding = 0;
    for (size_t at = first; at + 4 <= captured.size(); at += 4) {
        sounding += std::memcmp(captured.data() + at, "\0\0\0\0", 4) != 0 ? 1 : 0;
    }
    // At least 90 % of the length at the device rate: for 50122 frames, 46049 × 9 / 10 = 41444.
    EXPECT_GE(sounding, static_cast<size_t>(length) * 44100 / 48000 * 9 / 10);
}

} // namespace
