/*
 * Tests the layer that turns SoundBuffer operations into calls on a platform voice, and checks
 * results against a fake DirectSound device that logs each call into fake.calls. Free tests cover
 * three things: the volume/pan folding in CalcPlatformVolumePan, how the XAudio2 table and the
 * DirectSound functions refuse when no device exists, and how a swapped-in PlatformSoundBuffers
 * table whose entries answer 2 hands lock, position and frequency back to the buffer layer's own
 * wave data. The PlatformSoundBufferTest fixture starts an output on the fake device and creates
 * real buffers. Its tests cover forwarding, pan/volume call order, duplicates, range checks that
 * never reach the device, refused device calls and 3D listener gain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "direct_sound_fixture.h"
#include "rezov/sound/dormant_outputs.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/platform_sound_buffer.h"
#include "rezov/sound/sound_buffer.h"

namespace {

// Shared stereo format: 2 channels at 44100 Hz, 4-byte frames, so 176400 bytes per second and a
// 4000-byte buffer holds 1000 frames.
constexpr WAVEFORMATEX kStereo16{kWaveFormatPcm, 2, 44100, 176400, 4, 16, 0};

// The table shows that the pan passes through while the volume is kept within -10000..0: a level
// of -20000 comes out as -10000 and a level of 300 as 0. For 3D rows, a gain of 0.5 expects -602,
// which agrees with 2000·log10(0.5). A gain of 1.0 with a 3D pan of -0.5 expects the same -602,
// and a gain of 0 expects the floor of -10000.
TEST(PlatformVolumePan, TurnsChannelVolumeAndPanIntoOneVolumeAndOnePan) {
    struct Case {
        uint16_t channels;
        int level, pan;
        int is3D;
        float gain3D, pan3D;
        int volume, devicePan;
    } cases[] = {
        {2, 0, 5000, 0, 0, 0, 0, 5000},
        {2, -10000, 0, 0, 0, 0, -10000, 0},
        {2, 0, -10000, 0, 0, 0, 0, -10000},
        {6, -500, 300, 0, 0, 0, -500, 300},
        {2, -600, -5000, 0, 0, 0, -600, -5000},
        {1, -20000, 0, 0, 0, 0, -10000, 0},
        {8, 300, -200, 0, 0, 0, 0, -200},
        // 3D: the gain comes in as a level, a left 3D pan turns it down.
        {2, 0, 0, 1, 0.5f, 0.0f, -602, 0},
        {2, 0, 0, 1, 1.0f, -0.5f, -602, 0},
        {2, 0, 0, 1, 0.0f, 0.0f, -10000, 0},
    };
    for (const Case &c : cases) {
        // A fresh zeroed buffer per case, so only channel 0's volume and the fields set below are
        // non-zero.
        SoundBuffer buffer{};
        buffer.Format = kStereo16;
        buffer.Format.channels = c.channels;
        buffer.ChannelVolume[0] = c.level;
        buffer.PanSetting = c.pan;
        buffer.Is3D = c.is3D;
        buffer.Gain3D = c.gain3D;
        buffer.Pan3D = c.pan3D;
        const PlatformVolumePan result = CalcPlatformVolumePan(&buffer);
        // The channel count, level and pan are streamed so a failure names its row.
        EXPECT_EQ(result.volume, c.volume) << c.channels << " " << c.level << " " << c.pan;
        EXPECT_EQ(result.pan, c.devicePan) << c.channels << " " << c.level << " " << c.pan;
    }
}

// The XAudio2 table refuses create and play with -1, but answers 2 for lock, frequency and
// position, the value the next test shows handing the work back to the buffer layer.
TEST(PlatformSoundBufferForms, TheMixingEngineFormsAreNotAvailableOrLeaveTheWorkToTheBufferLayer) {
    SoundBuffer buffer{};
    EXPECT_EQ(XAudio2BufferCalls.create(&buffer, 4000, &kStereo16, nullptr, 0), -1);
    EXPECT_EQ(XAudio2BufferCalls.play(&buffer, 0), -1);
    void *part1 = nullptr, *part2 = nullptr;
    int64_t size1 = 0, size2 = 0, play = 0, write = 0;
    int frequency = 0;
    EXPECT_EQ(XAudio2BufferCalls.lock(&buffer, 0, 4, &part1, &size1, &part2, &size2), 2);
    EXPECT_EQ(XAudio2BufferCalls.getFrequency(&buffer, &frequency), 2);
    EXPECT_EQ(XAudio2BufferCalls.getPosition(&buffer, &play, &write), 2);
    // Without a device every DirectSound form refuses.
    EXPECT_EQ(CreatePlatformSoundBuffer(&buffer, 4000, &kStereo16, nullptr, 0), -1);
    EXPECT_EQ(PlayPlatformSoundBuffer(&buffer, 0), -1);
    EXPECT_EQ(GetPlatformSoundBufferStatus(&buffer), -1);
    EXPECT_EQ(ApplyPlatformSoundBufferVolume(&buffer), -1);
    EXPECT_EQ(SetPlatformSoundBufferPosition(&buffer, 0), -1);
}

// A platform table whose voices keep their PCM in the buffer layer's own
// block and leave lock, position and frequency to the buffer layer.
int OwnDataCreate(SoundBuffer *buffer, int64_t size, const WAVEFORMATEX *, SoundBuffer *source, int) {
    // When duplicating, the size comes from the source's wave data rather than the size argument.
    buffer->WaveData = CreateSoundWaveData(source != nullptr ? source->WaveData->size : size, 1);
    // The voice pointer is set to the wave block so the buffer layer sees a created voice while
    // its own block still holds the PCM.
    buffer->platformVoice = buffer->WaveData;
    return buffer->WaveData != nullptr ? 0 : -1;
}
// Only the voice pointer is cleared; the test below expects ReleaseSoundBuffer itself to drop
// WaveData.
int OwnDataRelease(SoundBuffer *buffer) {
    buffer->platformVoice = nullptr;
    return 0;
}
// These stubs return 2 to defer to the buffer layer, while the two Accept stubs return 0 to take
// the value.
int LeaveLock(SoundBuffer *, int64_t, int64_t, void **, int64_t *, void **, int64_t *) {
    return 2;
}
int LeaveGetFrequency(SoundBuffer *, int *) {
    return 2;
}
int LeaveGetPosition(SoundBuffer *, int64_t *, int64_t *) {
    return 2;
}
int AcceptFrequency(SoundBuffer *, int) {
    return 0;
}
int AcceptPosition(SoundBuffer *, int64_t) {
    return 0;
}

TEST(PlatformSoundBufferForms, AnswerTwoHandsTheOperationBackToTheBufferLayer) {
    // The global table and mixer mode are saved so that the lines at the end can put them back for
    // the tests that follow.
    const int ownMode = OwnMixer.ownMixerMode;
    const PlatformSoundBufferCalls saved = PlatformSoundBuffers;
    OwnMixer.ownMixerMode = 0;
    // Starting from an empty table leaves play and status null, which is what makes those calls
    // answer -1 further down.
    PlatformSoundBuffers = PlatformSoundBufferCalls{};
    PlatformSoundBuffers.create = OwnDataCreate;
    PlatformSoundBuffers.release = OwnDataRelease;
    PlatformSoundBuffers.lock = LeaveLock;
    PlatformSoundBuffers.getFrequency = LeaveGetFrequency;
    PlatformSoundBuffers.getPosition = LeaveGetPosition;
    PlatformSoundBuffers.setFrequency = AcceptFrequency;
    PlatformSoundBuffers.setPosition = AcceptPosition;

    SoundBuffer buffer{};
    ASSERT_EQ(CreateSoundBuffer(&buffer, 4000, &kStereo16, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(buffer.PlatformMode, 1);
    EXPECT_EQ(IsSoundBufferReady(&buffer), 1);
    void *part1 = nullptr, *part2 = nullptr;
    int64_t size1 = 0, size2 = 0;
    // The lock wraps: 3600 + 800 passes the 4000-byte end, so the first part is the last 400 bytes
    // and the second is 400 bytes from the start.
    ASSERT_EQ(LockSoundBuffer(&buffer, 3600, 800, &part1, &size1, &part2, &size2), 0);
    EXPECT_EQ(part1, buffer.WaveData->data + 3600);
    EXPECT_EQ(size1, 400);
    EXPECT_EQ(part2, buffer.WaveData->data);
    EXPECT_EQ(size2, 400);
    // An offset equal to the size is already outside the buffer.
    EXPECT_EQ(LockSoundBuffer(&buffer, 4000, 4, &part1, &size1, &part2, &size2), -1);
    ASSERT_EQ(SetSoundBufferPosition(&buffer, 0), 0);
    // Position counts frames, so 250 frames × 4 bytes reads back as 1000 bytes for both cursors.
    buffer.Position = 250;
    int64_t play = 0, write = 0;
    ASSERT_EQ(GetSoundBufferPosition(&buffer, &play, &write), 0);
    EXPECT_EQ(play, 1000);
    EXPECT_EQ(write, 1000);
    int frequency = 0;
    // The stub defers, so the rate comes from the format.
    ASSERT_EQ(GetSoundBufferFrequency(&buffer, &frequency), 0);
    EXPECT_EQ(frequency, 44100);
    // The stub accepts, and the buffer layer then records 22050 itself, as the next read shows.
    ASSERT_EQ(SetSoundBufferFrequency(&buffer, 22050), 0);
    ASSERT_EQ(GetSoundBufferFrequency(&buffer, &frequency), 0);
    EXPECT_EQ(frequency, 22050);
    // Entries the table lacks answer -1.
    EXPECT_EQ(PlaySoundBuffer(&buffer, 0), -1);
    EXPECT_EQ(GetSoundBufferStatus(&buffer), -1);
    EXPECT_EQ(ReleaseSoundBuffer(&buffer), 0);
    EXPECT_EQ(buffer.WaveData, nullptr);

    PlatformSoundBuffers = saved;
    OwnMixer.ownMixerMode = ownMode;
}

class PlatformSoundBufferTest : public DirectSoundOutputTest {
protected:
    // Start must bring the output up with the own mixer off, or buffers would not be backed by
    // fake platform voices.
    void SetUp() override {
        DirectSoundOutputTest::SetUp();
        Start();
        ASSERT_EQ(IsSoundOutputStarted(), 1);
        ASSERT_EQ(OwnMixer.ownMixerMode, 0);
    }
    void TearDown() override {
        // Only buffers still marked Valid are released, so tests that release or fail to create a
        // buffer do not release it twice.
        for (SoundBuffer &buffer : buffers) {
            if (buffer.Valid != 0) {
                ReleaseSoundBuffer(&buffer);
            }
        }
        DirectSoundOutputTest::TearDown();
    }
    // Makes buffers[index] with the given size and format; its fake buffer.
    FakeDsBuffer *Make(int index, int64_t size, const WAVEFORMATEX &format = kStereo16, int is3D = 0) {
        // The count of secondaries is checked before and after, which proves that creation added
        // exactly one fake buffer and that back() is that buffer.
        const size_t before = fake.Secondaries().size();
        EXPECT_EQ(CreateSoundBuffer(&buffers[index], size, &format, nullptr, 0, 0, is3D), 0);
        EXPECT_EQ(fake.Secondaries().size(), before + 1);
        return fake.Secondaries().back();
    }
    size_t CallsNamed(const std::string &prefix) const {
        size_t count = 0;
        for (const std::string &call : fake.calls) {
            // rfind with position 0 only matches at the start, so this counts calls whose text
            // begins with prefix.
            count += call.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    SoundBuffer buffers[3]{};
};

TEST_F(PlatformSoundBufferTest, EveryOperationForwardsToThePlatformVoice) {
    FakeDsBuffer *voice = Make(0, 4000);
    EXPECT_EQ(voice->flags, 0x180E2u);
    EXPECT_EQ(voice->bytes.size(), 4000u);
    EXPECT_EQ(buffers[0].FrameCount, 1000);
    // With a platform voice the PCM lives in the fake buffer, so no wave block is made.
    EXPECT_EQ(buffers[0].WaveData, nullptr);
    EXPECT_EQ(IsSoundBufferReady(&buffers[0]), 1);

    void *part1 = nullptr, *part2 = nullptr;
    int64_t size1 = 0, size2 = 0;
    // 3000 + 2000 passes the 4000-byte end, giving 1000 bytes at the tail and 1000 at the head.
    ASSERT_EQ(LockSoundBuffer(&buffers[0], 3000, 2000, &part1, &size1, &part2, &size2), 0);
    EXPECT_EQ(part1, voice->bytes.data() + 3000);
    EXPECT_EQ(size1, 1000);
    EXPECT_EQ(part2, voice->bytes.data());
    EXPECT_EQ(size2, 1000);
    std::memset(part1, 1, static_cast<size_t>(size1));
    std::memset(part2, 2, static_cast<size_t>(size2));
    ASSERT_EQ(UnlockSoundBuffer(&buffers[0], part1, size1, part2, size2), 0);
    EXPECT_TRUE(fake.Called("Unlock(1000,1000)"));
    // Byte 3999 is the last byte of the first part and byte 0 is the first of the second, so both
    // writes reached the device memory.
    EXPECT_EQ(voice->bytes[3999], 1);
    EXPECT_EQ(voice->bytes[0], 2);

    ASSERT_EQ(PlaySoundBuffer(&buffers[0], 1), 0);
    EXPECT_TRUE(fake.Called("Play(1)"));
    EXPECT_EQ(GetSoundBufferStatus(&buffers[0]), 1);
    EXPECT_EQ(buffers[0].Playing, 0); // the platform keeps the state
    ASSERT_EQ(StopSoundBuffer(&buffers[0], 0), 0);
    EXPECT_EQ(GetSoundBufferStatus(&buffers[0]), 0);
    ASSERT_EQ(PlaySoundBuffer(&buffers[0], 0), 0);
    EXPECT_TRUE(fake.Called("Play(0)"));

    ASSERT_EQ(SetSoundBufferFrequency(&buffers[0], 22050), 0);
    EXPECT_EQ(voice->frequency, 22050u);
    int frequency = 0;
    ASSERT_EQ(GetSoundBufferFrequency(&buffers[0], &frequency), 0);
    EXPECT_EQ(frequency, 22050);
    // A frequency of 0 is forwarded unchanged, and the fake answers by going back to the format's
    // 44100.
    ASSERT_EQ(SetSoundBufferFrequency(&buffers[0], 0), 0);
    EXPECT_TRUE(fake.Called("SetFrequency(0)"));
    EXPECT_EQ(voice->frequency, 44100u);

    // The position here is in bytes and reaches the fake unchanged.
    ASSERT_EQ(SetSoundBufferPosition(&buffers[0], 400), 0);
    EXPECT_EQ(voice->position, 400u);
    int64_t play = 0, write = 0;
    ASSERT_EQ(GetSoundBufferPosition(&buffers[0], &play, &write), 0);
    EXPECT_EQ(play, 400);
    EXPECT_EQ(write, 400);

    // Volume and pan are each pushed as a pair of device calls, and the last two logged calls show
    // the order used for two channels.
    ASSERT_EQ(SetSoundBufferVolumeAll(&buffers[0], -600), 0);
    ASSERT_EQ(SetSoundBufferPan(&buffers[0], -5000), 0);
    EXPECT_EQ(voice->volume, -600);
    EXPECT_EQ(voice->pan, -5000);
    // Stereo sets the pan first.
    EXPECT_EQ(fake.calls[fake.calls.size() - 2], "SetPan(-5000)");
    EXPECT_EQ(fake.calls.back(), "SetVolume(-600)");

    ASSERT_EQ(ReleaseSoundBuffer(&buffers[0]), 0);
    EXPECT_TRUE(voice->released);
    EXPECT_EQ(buffers[0].platformVoice, nullptr);
}

TEST_F(PlatformSoundBufferTest, ManyChannelsSetTheVolumeFirstAndKeepThePan) {
    // Six 16-bit channels give 12-byte frames, so 1200 bytes is 100 frames.
    const WAVEFORMATEX six{kWaveFormatPcm, 6, 48000, 576000, 12, 16, 0};
    FakeDsBuffer *voice = Make(0, 1200, six);
    // The pan stays 300 on the device although the volume call comes after it, and here the volume
    // is sent before the pan.
    ASSERT_EQ(SetSoundBufferPan(&buffers[0], 300), 0);
    ASSERT_EQ(SetSoundBufferVolumeAll(&buffers[0], -500), 0);
    EXPECT_EQ(fake.calls[fake.calls.size() - 2], "SetVolume(-500)");
    EXPECT_EQ(fake.calls.back(), "SetPan(300)");
    EXPECT_EQ(voice->volume, -500);
    EXPECT_EQ(voice->pan, 300);
}

TEST_F(PlatformSoundBufferTest, ADuplicateIsANewEmptyBufferOfTheSameSizeAndFormat) {
    FakeDsBuffer *original = Make(0, 4000);
    // The original is filled with 7 so that a copied payload would show up in the duplicate.
    std::fill(original->bytes.begin(), original->bytes.end(), 7);
    SetSoundBufferPan(&buffers[0], 1200);
    const size_t before = fake.Secondaries().size();
    ASSERT_EQ(DuplicateSoundBuffer(&buffers[1], &buffers[0], 0), 0);
    ASSERT_EQ(fake.Secondaries().size(), before + 1);
    FakeDsBuffer *copy = fake.Secondaries().back();
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->bytes.size(), 4000u);
    EXPECT_EQ(std::memcmp(&copy->format, &original->format, sizeof(DsWaveFormat)), 0);
    EXPECT_EQ(copy->bytes[0], 0xCD); // nothing written yet
    // The pan setting and frame count carry over to the duplicate, while the sample bytes do not.
    EXPECT_EQ(buffers[1].PanSetting, 1200);
    EXPECT_EQ(buffers[1].FrameCount, 1000);
}

TEST_F(PlatformSoundBufferTest, OutOfRangeLocksPositionsAndFrequenciesAnswerMinusOne) {
    Make(0, 4000);
    const size_t locks = CallsNamed("Lock(");
    void *part1 = nullptr, *part2 = nullptr;
    int64_t size1 = 0, size2 = 0;
    // The rejected ranges are an offset at the end, a length past the end, a negative offset and a
    // negative length.
    const int64_t ranges[][2] = {{4000, 4}, {0, 4004}, {-4, 4}, {0, -1}};
    for (const auto &range : ranges) {
        EXPECT_EQ(LockSoundBuffer(&buffers[0], range[0], range[1], &part1, &size1, &part2, &size2), -1)
            << range[0] << " " << range[1];
    }
    // The Lock count is unchanged, which shows the range checks refuse before any device call.
    EXPECT_EQ(CallsNamed("Lock("), locks);
    const size_t positions = CallsNamed("SetCurrentPosition(");
    EXPECT_EQ(SetSoundBufferPosition(&buffers[0], 4000), -1);
    EXPECT_EQ(SetSoundBufferPosition(&buffers[0], -4), -1);
    EXPECT_EQ(CallsNamed("SetCurrentPosition("), positions);
    const size_t frequencies = CallsNamed("SetFrequency(");
    // 100 and 200000 are accepted below, so the valid range is inclusive at both ends.
    for (int frequency : {50, 200001, -1}) {
        EXPECT_EQ(SetSoundBufferFrequency(&buffers[0], frequency), -1) << frequency;
    }
    EXPECT_EQ(CallsNamed("SetFrequency("), frequencies);
    EXPECT_EQ(SetSoundBufferFrequency(&buffers[0], 100), 0);
    EXPECT_EQ(SetSoundBufferFrequency(&buffers[0], 200000), 0);
}

TEST_F(PlatformSoundBufferTest, ADeviceRefusingFrequencyControlStillGivesABuffer) {
    // When the fake refuses frequency control, creation still succeeds, with different flags.
    fake.refuse.insert("FrequencyControl");
    FakeDsBuffer *voice = Make(0, 4000);
    EXPECT_EQ(voice->flags, 0xC2u);
    // The call is still forwarded and reported as success even though the fake's rate stays at
    // 44100.
    EXPECT_EQ(SetSoundBufferFrequency(&buffers[0], 22050), 0);
    EXPECT_TRUE(fake.Called("SetFrequency(22050)"));
    EXPECT_EQ(voice->frequency, 44100u);
}

TEST_F(PlatformSoundBufferTest, RefusedPlatformCallsAnswerMinusOneWhereTheyAreExamined) {
    Make(0, 4000);
    // Every listed device call now fails; whether the wrapper reports it depends on whether it
    // checks the answer.
    fake.refuse = {"Play", "GetStatus", "Lock", "GetFrequency", "Stop", "SetCurrentPosition", "GetCurrentPosition"};
    EXPECT_EQ(PlaySoundBuffer(&buffers[0], 0), -1);
    EXPECT_EQ(GetSoundBufferStatus(&buffers[0]), -1);
    void *part1 = nullptr, *part2 = nullptr;
    int64_t size1 = 0, size2 = 0;
    EXPECT_EQ(LockSoundBuffer(&buffers[0], 0, 4, &part1, &size1, &part2, &size2), -1);
    int frequency = 0;
    EXPECT_EQ(GetSoundBufferFrequency(&buffers[0], &frequency), -1);
    // Stop and the cursor calls do not examine the platform's answer.
    EXPECT_EQ(StopSoundBuffer(&buffers[0], 0), 0);
    EXPECT_EQ(SetSoundBufferPosition(&buffers[0], 8), 0);
    int64_t play = -1;
    // A null write cursor is accepted when only the play cursor is wanted.
    EXPECT_EQ(GetSoundBufferPosition(&buffers[0], &play, nullptr), 0);
    fake.refuse = {"Unlock"};
    ASSERT_EQ(LockSoundBuffer(&buffers[0], 0, 4, &part1, &size1, &part2, &size2), 0);
    EXPECT_EQ(UnlockSoundBuffer(&buffers[0], part1, size1, part2, size2), -1);
    fake.refuse = {"CreateSoundBuffer"};
    // A refused device create leaves the slot invalid with no voice, so TearDown skips it.
    EXPECT_EQ(CreateSoundBuffer(&buffers[1], 4000, &kStereo16, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(buffers[1].Valid, 0);
    EXPECT_EQ(buffers[1].platformVoice, nullptr);
}

TEST_F(PlatformSoundBufferTest, ThreeDimensionalVoicesTakeTheirGainAndPanFromTheListener) {
    // A 3D buffer starts with radius 14 and extra 2, and these values are copied into the
    // emitter's distance scaler and inner radius. It stays marked dirty until it is applied.
    FakeDsBuffer *voice = Make(0, 4000, kStereo16, 1);
    EXPECT_FLOAT_EQ(buffers[0].radius3D, 14.0f);
    EXPECT_FLOAT_EQ(buffers[0].extra3D, 2.0f);
    EXPECT_FLOAT_EQ(buffers[0].emitter3D.curveDistanceScaler, 14.0f);
    EXPECT_FLOAT_EQ(buffers[0].emitter3D.innerRadius, 2.0f);
    EXPECT_FLOAT_EQ(buffers[0].emitter3D.coneOuterVolume, 1.0f);
    EXPECT_EQ(buffers[0].Dirty3D, 1);

    const float ahead[3] = {0, 0, 7};
    // At 7 units ahead, half of the radius of 14, the gain after applying is 0.5 and the device
    // volume is -602.
    ASSERT_EQ(UpdateSoundBuffer3DPosition(&buffers[0], ahead), 0);
    EXPECT_FLOAT_EQ(buffers[0].emitter3D.position[2], 7.0f);
    ASSERT_EQ(ApplySoundBuffer3D(&buffers[0]), 0);
    EXPECT_EQ(buffers[0].Dirty3D, 0);
    EXPECT_FLOAT_EQ(buffers[0].Gain3D, 0.5f); // half the radius away, inside the cone
    EXPECT_FLOAT_EQ(buffers[0].Pan3D, 0.0f);
    EXPECT_EQ(voice->volume, -602);
    EXPECT_EQ(voice->pan, 0);

    // To the right, between the cone's angles: the gain falls linearly.
    const float right[3] = {7, 0, 0};
    ASSERT_EQ(UpdateSoundBuffer3DPosition(&buffers[0], right), 0);
    ASSERT_EQ(ApplySoundBuffer3D(&buffers[0]), 0);
    // The cone factor is 1 + 30/180 × (0.75 − 1) ≈ 0.95833, so the expected gain is about 0.47917
    // and the pan is 0.8 to the right.
    const float cone = 1.0f + (180.0f - 150.0f) / (330.0f - 150.0f) * (0.75f - 1.0f);
    EXPECT_NEAR(buffers[0].Gain3D, 0.5f * cone, 1e-5f);
    EXPECT_FLOAT_EQ(buffers[0].Pan3D, 0.8f);

    const float far[3] = {0, 0, 20};
    // At 20 units, beyond the radius of 14, the gain is 0 and the volume hits the -10000 floor.
    ASSERT_EQ(UpdateSoundBuffer3DPosition(&buffers[0], far), 0);
    ASSERT_EQ(ApplySoundBuffer3D(&buffers[0]), 0);
    EXPECT_FLOAT_EQ(buffers[0].Gain3D, 0.0f);
    EXPECT_EQ(voice->volume, -10000);

    // A duplicate takes the emitter of its source.
    buffers[0].emitter3D.innerRadius = 3.0f;
    ASSERT_EQ(DuplicateSoundBuffer(&buffers[1], &buffers[0], 1), 0);
    EXPECT_FLOAT_EQ(buffers[1].emitter3D.innerRadius, 3.0f);
    EXPECT_FLOAT_EQ(buffers[1].position3D[2], 20.0f);
    EXPECT_EQ(CheckSoundBuffer3DTail(&buffers[0]), -1);
}

} // namespace
