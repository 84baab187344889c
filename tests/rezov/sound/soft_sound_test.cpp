/*
 * Tests soft sound handles: sounds made from an explicit format or copied from a model handle,
 * sounds loaded from wave bytes at once or on the async load workers, and player handles that
 * stream a ring buffer through the mixer. The shared SoundTest fixture supplies the mixer. Tests
 * that use the workers start and stop them themselves. LiveSoftSounds is read before and after
 * each failing call, so a leaked handle shows as a changed count. The window test changes
 * MainWindow state and puts it back before it ends, so later tests start from the same state.
 */
#include "rezov/sound/soft_sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl_window.h"
#include "platform/window_messages.h"
#include "rezov/base/async_load.h"
#include "rezov/base/thread.h"
#include "rezov/base/system_flags.h"
#include "rezov/window/main_window.h"
#include "sound_fixture.h"
#include "support/log_capture.h"
#include "support/wave_writer.h"

namespace {

// The live count of the soft sound handle type; a failed make or load must leave it where it was.
int LiveSoftSounds() {
    return GetHandleTypeTable(kHandleTypeSoftSound)->liveCount;
}

using SoftSoundTest = SoundTest;

TEST_F(SoftSoundTest, MadeSoundsTakeTheirFormatFromTheArgumentsOrTheModel) {
    // Float format, 2 channels: tag 3 and 32 bits give blockAlign 2 × 4 = 8 and avgBytesPerSec 8 ×
    // 48000 = 384000, so 1000 frames hold 8000 bytes.
    const DxHandleValue floatSound = MakeFloatSoftSound(2, 48000, 1000);
    ASSERT_GE(floatSound, 0);
    const SoftSound *sound = GetSoftSound(floatSound);
    EXPECT_EQ(sound->BufferFormat.formatTag, 3);
    EXPECT_EQ(sound->BufferFormat.bitsPerSample, 32);
    EXPECT_EQ(sound->BufferFormat.blockAlign, 8);
    EXPECT_EQ(sound->BufferFormat.avgBytesPerSec, 8u * 48000);
    EXPECT_EQ(GetSoftSoundFrameCount(floatSound), 1000);
    EXPECT_EQ(sound->FrameCount * sound->BufferFormat.blockAlign, 8000);

    const DxHandleValue model = MakeSoftSound(1, 8, 22050, 10, 0, -1, 0);
    const DxHandleValue like = MakeSoftSoundLike(model, 500);
    ASSERT_GE(like, 0);
    int channels = 0, bits = 0, rate = 0, isFloat = -1;
    // isFloat starts at -1, so reading 0 proves the call wrote it for this integer-format copy.
    ASSERT_EQ(GetSoftSoundFormat(like, &channels, &bits, &rate, &isFloat), 0);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(isFloat, 0);
    EXPECT_EQ(GetSoftSoundFrameCount(like), 500);

    // A bad model, a player model or a length that cannot be held leaves no handle behind.
    const DxHandleValue player = AddHandle(kHandleTypeSoftSound, 0, -1);
    ASSERT_EQ(AddSoftSoundData(player, 1, 2, 16, 44100, 0, 0), 0);
    const int live = LiveSoftSounds();
    LogCapture log;
    // Neither a player, nor a handle value that was never made, nor -1 can serve as a model.
    EXPECT_EQ(MakeSoftSoundLike(player, 10), -1);
    EXPECT_EQ(MakeSoftSoundLike(like + 1, 10), -1);
    EXPECT_EQ(MakeSoftSoundLike(-1, 10), -1);
    // 2 channels of 16 bits need 4 bytes a frame, so 2^40 frames ask for 2^42 bytes; the log check
    // below shows that AddSoftSoundData reported the failed allocation.
    EXPECT_EQ(MakeSoftSound(2, 16, 44100, int64_t{1} << 40, 0, -1, 0), -1);
    EXPECT_EQ(MakeSoftSound(2, 16, 44100, -5, 0, -1, 0), -1);
    // The count is unchanged, so every failed make above released the handle it had taken.
    EXPECT_EQ(LiveSoftSounds(), live);
    EXPECT_NE(log.Text().find("ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData"),
              std::string::npos);
    EXPECT_EQ(GetSoftSoundFrameCount(player), -1);
    EXPECT_EQ(GetSoftSoundFormat(player, &channels, nullptr, nullptr, nullptr), -1);
}

TEST_F(SoftSoundTest, LoadsDecodeWholeFilesSynchronouslyOrInTheWorkers) {
    // The default WaveSpec gives 4-byte frames (blockAlign 4 below), so the 4410 frames are 17640
    // bytes.
    const std::vector<uint8_t> pcm = RampPcm16(4410);
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, pcm);
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    // The last argument 0 decodes before returning; memcmp then checks the PCM byte for byte.
    const DxHandleValue sync = LoadSoftSoundWithParams(&params, nullptr, wave.data(), static_cast<int>(wave.size()), 0);
    ASSERT_GE(sync, 0);
    EXPECT_EQ(GetSoftSound(sync)->BufferFormat.blockAlign, 4);
    EXPECT_EQ(GetSoftSoundFrameCount(sync), 4410);
    EXPECT_EQ(std::memcmp(GetSoftSound(sync)->Data, pcm.data(), pcm.size()), 0);

    // The workers need InitAsyncLoad first, given the calling thread's id, and are stopped before
    // TermAsyncLoad.
    ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    // With 1 the handle returns at once and the decode runs on a worker.
    const DxHandleValue async =
        LoadSoftSoundWithParams(&params, nullptr, wave.data(), static_cast<int>(wave.size()), 1);
    ASSERT_GE(async, 0);
    EXPECT_EQ(GetSoftSoundFrameCount(async), 4410); // waits for the load
    EXPECT_EQ(std::memcmp(GetSoftSound(async)->Data, pcm.data(), pcm.size()), 0);
    // A queued make finishes the same way; the frame count below waits for it.
    const DxHandleValue made = MakeSoftSound(2, 16, 8000, 300, 0, -1, 1);
    ASSERT_GE(made, 0);
    EXPECT_EQ(GetSoftSoundFrameCount(made), 300);
    StopAsyncLoadThreads();
    TermAsyncLoad();

    // Something no decoder takes: logged, and no handle left.
    LogCapture log;
    const int live = LiveSoftSounds();
    const std::string junk = "this is not a sound file at all";
    // The bytes are decoded at once, since the workers were stopped above.
    EXPECT_EQ(LoadSoftSoundWithParams(&params, nullptr, junk.data(), static_cast<int>(junk.size()), 0), -1);
    EXPECT_EQ(LiveSoftSounds(), live);
    EXPECT_NE(log.Text().find("ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました"), std::string::npos);

    // Deleting all soft sounds keeps players; deleting all players keeps sounds.
    const DxHandleValue player = AddHandle(kHandleTypeSoftSound, 0, -1);
    ASSERT_EQ(AddSoftSoundData(player, 1, 2, 16, 44100, 0, 0), 0);
    // Only non-player soft sounds go: sync is gone while player survives.
    EXPECT_EQ(DeleteAllSoftSounds(), 0);
    EXPECT_EQ(GetSoftSound(sync), nullptr);
    EXPECT_NE(GetSoftSound(player), nullptr);
    const DxHandleValue kept = MakeFloatSoftSound(1, 8000, 10);
    // The reverse: players are deleted and the plain sound kept survives.
    EXPECT_EQ(DeleteAllSoftSoundPlayers(), 0);
    EXPECT_EQ(GetSoftSound(player), nullptr);
    EXPECT_NE(GetSoftSound(kept), nullptr);
    // The head entry links straight to entry 1 again, so no player node is left in the list.
    EXPECT_EQ(SoundSystem.SoftSoundPlayerList[0].next, &SoundSystem.SoftSoundPlayerList[1]);
}

TEST_F(SoftSoundTest, APlayerStreamsItsRingThroughTheMixerAndPausesWithTheOthers) {
    const DxHandleValue handle = AddHandle(kHandleTypeSoftSound, 0, -1);
    ASSERT_EQ(AddSoftSoundData(handle, 1, 2, 16, 44100, 0, 0), 0);
    SoftSound *sound = GetSoftSound(handle);
    SoftSoundPlayer &p = sound->Player;
    // One second of 2-channel 16-bit audio: 44100 × 4 = 176400 bytes.
    EXPECT_EQ(p.VoiceSize, 44100 * 4);
    // 176400 × 8 / 256 = 5512 in integer division, which is exactly 1378 four-byte frames.
    EXPECT_EQ(p.Lead, 44100 * 4 * 8 / 256); // 1/32 s, whole frames
    EXPECT_EQ(p.DataEnd, -1);
    // 20000 frames, every sample 1000. WriteRingBuffer does not move BufferedFrames, so the test
    // sets it by hand; Active makes the update visit this player.
    const std::vector<uint8_t> pcm = ConstantPcm16(20000, 1000);
    ASSERT_EQ(WriteRingBuffer(&p.Ring, pcm.data(), static_cast<int32_t>(pcm.size())), 0);
    p.BufferedFrames = 20000;
    p.Active = 1;
    ASSERT_EQ(UpdateSoftSoundPlayers(), 0);
    // The first refill fills the lead twice over: from the cursor to the write position, and the lead.
    EXPECT_EQ(p.BufferedFrames, 20000 - 2 * p.Lead / 4);
    ASSERT_EQ(PlaySoundBuffer(&p.Voice, 1), 0);
    // 512 stereo frames come back as 1024 samples; both ends hold 1000, so the player's samples
    // reach the output unchanged.
    std::vector<int16_t> out = Mix(512);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1023], 1000);
    ASSERT_EQ(UpdateSoftSoundPlayers(), 0);

    // Pausing records on the player that it was playing and was held; while held, the mix is all
    // zeros.
    ASSERT_EQ(PauseAllSoftSoundPlayers(1), 0);
    EXPECT_EQ(p.HeldOnDeactivation, 1);
    EXPECT_EQ(p.WasPlaying, 1);
    EXPECT_EQ(Mix(64), std::vector<int16_t>(128, 0));
    // Resuming clears the hold and the same samples come out again.
    ASSERT_EQ(PauseAllSoftSoundPlayers(0), 0);
    EXPECT_EQ(p.HeldOnDeactivation, 0);
    EXPECT_EQ(Mix(64)[0], 1000);

    // A player with nothing buffered gets silence, and its data end is marked where the data stopped.
    const DxHandleValue empty = AddHandle(kHandleTypeSoftSound, 0, -1);
    // A mono 8-bit 8000 Hz player: VoiceSize 8000, so Lead = 8000 × 8 / 256 = 250 bytes.
    ASSERT_EQ(AddSoftSoundData(empty, 1, 1, 8, 8000, 0, 0), 0);
    SoftSoundPlayer &dry = GetSoftSound(empty)->Player;
    dry.Active = 1;
    ASSERT_EQ(UpdateSoftSoundPlayers(), 0);
    // Nothing was ever buffered, so the data end is marked at byte 0. The write position still
    // advances by two leads, 500 bytes, as on the first refill above.
    EXPECT_EQ(dry.DataEnd, 0);
    EXPECT_EQ(dry.WritePosition, static_cast<uint32_t>(2 * dry.Lead));
    // The voice was filled with 127 as silence for this 8-bit format, not with 0.
    EXPECT_EQ(dry.Voice.WaveData->data[0], 127);

    // Deleting the players also releases handle, and the mixer then produces only zeros.
    EXPECT_EQ(DeleteAllSoftSoundPlayers(), 0);
    EXPECT_EQ(GetSoftSound(handle), nullptr);
    EXPECT_EQ(Mix(64), std::vector<int16_t>(128, 0));
}

// Making a sound needs the open output, whether it runs at once or in a
// worker: with the output closed both fail and leave no handle.
TEST_F(SoftSoundTest, MakingFailsWhileTheOutputIsClosedAlsoInTheWorkers) {
    ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    ASSERT_EQ(StartAsyncLoadThreads(2), 0);
    const int live = LiveSoftSounds();
    // Clearing outputObject stands for a closed output; the saved value is put back before the
    // cleanup below.
    const auto output = SoundOutput.outputObject;
    SoundOutput.outputObject = 0;
    EXPECT_EQ(MakeSoftSound(2, 16, 8000, 300, 0, -1, 0), -1);
    // A queued make still returns a handle; its failure happens later, on the worker.
    const DxHandleValue queued = MakeSoftSound(2, 16, 8000, 300, 0, -1, 1);
    ASSERT_GE(queued, 0);
    GetSoftSoundFrameCount(queued); // waits for the make
    SoundOutput.outputObject = output;
    // The worker's delete of the failed handle is deferred; processing it here is what makes the
    // handle vanish.
    ASSERT_EQ(ProcessDeferredHandleDeletes(1), 0);
    EXPECT_EQ(GetSoftSound(queued), nullptr) << "the failed make deleted its handle";
    StopAsyncLoadThreads();
    TermAsyncLoad();
    EXPECT_EQ(LiveSoftSounds(), live);
}

// Creating a soft sound while the window is inactive first runs the message
// pump until the window is active again.
TEST_F(SoftSoundTest, CreatingWaitsUntilTheWindowIsActive) {
    ASSERT_EQ(StartPlatformVideo(), 0);
    // Messages to this class reach MainWindowProc, which is what updates MainWindow.run.active.
    RegisterPlatformWindowClass(u"VeskSoftSoundTest", MainWindowProc);
    PlatformWindowCreate create;
    create.className = u"VeskSoftSoundTest";
    create.width = 32;
    create.height = 32;
    PlatformWindow *window = CreatePlatformWindow(create);
    ASSERT_NE(window, nullptr);
    // The whole run state and the background setting are saved so they can be restored at the end.
    const MainWindowRuntime savedRun = MainWindow.run;
    const int savedBackground = MainWindow.settings.runInBackground;
    // With background running off and active 0, creating a sound has to wait for activation.
    MainWindow.settings.runInBackground = 0;
    MainWindow.run.window = window;
    // The current thread is the main thread, so the wait pumps this thread's queue.
    MainWindow.run.mainThreadId = CurrentThreadId();
    MainWindow.run.active = 0;
    MainWindow.run.minimised = 0;
    MainWindow.run.painting = 0;
    MainWindow.run.windowEnd = 0;
    MainWindow.run.quitPosted = 0;
    // The activation only sits in the queue; it is handled only when the make below pumps
    // messages.
    PostPlatformMessage(window, WM_ACTIVATE, 1, 0);
    const DxHandleValue made = MakeFloatSoftSound(1, 8000, 10);
    EXPECT_GE(made, 0);
    EXPECT_EQ(MainWindow.run.active, 1) << "the activation was pumped before the sound was made";
    DestroyPlatformWindow(window);
    UnregisterPlatformWindowClass(u"VeskSoftSoundTest");
    EndPlatformVideo();
    // The window's end marked the library as ending; later tests start from
    // the state before this one.
    MainWindow.run = savedRun;
    MainWindow.settings.runInBackground = savedBackground;
    // Clears the ending flag set when the window was destroyed.
    ClearLibraryEndFlag();
}

} // namespace
