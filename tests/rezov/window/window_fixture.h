// Shared set-up of the window tests: a private lock folder, a captured log, a
// settable millisecond clock, and service tables that record what the window
// area calls in the layers above it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rezov/base/clock.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace window_test {

// Every call a fake service receives, by name (with its flag where it has one).
inline std::vector<std::string> calls;
// Every character the fake PutCharInput receives, in order.
inline std::u16string typed;
// Tests move this forward by hand; SetUp puts it back to 100000 before each test.
inline int64_t clockMs = 100000;
// The value the fake InitGraphics returns, so a test can make the graphics start fail.
inline int graphicsStartResult = 0;
// The value the fake InitializeModelSystem returns, so a test can make the model start fail.
inline int modelStartResult = 0;

// Installed as the millisecond timer source, so time only moves when a test changes clockMs.
inline int64_t FakeClock() {
    return clockMs;
}

// The fake records its name and returns 0. The flag version below appends the argument, for
// example "PauseAllSounds(1)".
#define WINDOW_TEST_RECORD(name)                                                                                       \
    [] {                                                                                                               \
        window_test::calls.push_back(name);                                                                            \
        return 0;                                                                                                      \
    }
#define WINDOW_TEST_RECORD_FLAG(name)                                                                                  \
    [](int flag) {                                                                                                     \
        window_test::calls.push_back(std::string(name) + "(" + std::to_string(flag) + ")");                            \
        return 0;                                                                                                      \
    }

// Fake layers: each start and end step and each pause, resume and upkeep step
// leaves its name in calls; typed characters land in typed.
inline void InstallRecordingServices() {
    // The reset comes first, so any service not replaced here keeps its default and tests can
    // still override single entries afterwards.
    ResetLayerServices();
    calls.clear();
    typed.clear();
    // Failure results are reset so a failing start from an earlier test does not carry over.
    graphicsStartResult = 0;
    modelStartResult = 0;
    GraphicsLayer.InitGraphics = [] {
        calls.push_back("InitGraphics");
        return graphicsStartResult;
    };
    GraphicsLayer.TerminateGraphics = WINDOW_TEST_RECORD("TerminateGraphics");
    GraphicsLayer.InitSoftImages = WINDOW_TEST_RECORD("InitSoftImages");
    GraphicsLayer.TerminateSoftImages = WINDOW_TEST_RECORD("TerminateSoftImages");
    GraphicsLayer.DeleteAllSoftImages = WINDOW_TEST_RECORD("DeleteAllSoftImages");
    GraphicsLayer.ReleaseIdleTextures = WINDOW_TEST_RECORD("ReleaseIdleTextures");
    ImageLayer.InitBaseImageSystem = WINDOW_TEST_RECORD("InitBaseImageSystem");
    ImageLayer.TerminateBaseImageSystem = WINDOW_TEST_RECORD("TerminateBaseImageSystem");
    SoundLayer.InitSoundDecoders = WINDOW_TEST_RECORD("InitSoundDecoders");
    SoundLayer.TerminateSoundDecoders = WINDOW_TEST_RECORD("TerminateSoundDecoders");
    SoundLayer.InitSoundSystem = WINDOW_TEST_RECORD("InitSoundSystem");
    SoundLayer.TerminateSoundSystem = WINDOW_TEST_RECORD("TerminateSoundSystem");
    SoundLayer.ReleaseCurrentMusic = WINDOW_TEST_RECORD("ReleaseCurrentMusic");
    SoundLayer.PauseAllSounds = WINDOW_TEST_RECORD_FLAG("PauseAllSounds");
    SoundLayer.PauseAllSoftSoundPlayers = WINDOW_TEST_RECORD_FLAG("PauseAllSoftSoundPlayers");
    SoundLayer.DeletePlayEndedSounds = WINDOW_TEST_RECORD("DeletePlayEndedSounds");
    SoundLayer.UpdateMusicHandles = WINDOW_TEST_RECORD("UpdateMusicHandles");
    SoundLayer.ReopenSoundDevice = WINDOW_TEST_RECORD("ReopenSoundDevice");
    MovieLayer.InitMovieSystem = WINDOW_TEST_RECORD("InitMovieSystem");
    MovieLayer.TerminateMovieSystem = WINDOW_TEST_RECORD("TerminateMovieSystem");
    MovieLayer.PauseAllMovies = WINDOW_TEST_RECORD("PauseAllMovies");
    MovieLayer.ResumeAllMovies = WINDOW_TEST_RECORD("ResumeAllMovies");
    ModelLayer.InitializeModelSystem = [] {
        calls.push_back("InitializeModelSystem");
        return modelStartResult;
    };
    ModelLayer.TerminateModelSystem = WINDOW_TEST_RECORD("TerminateModelSystem");
    ModelLayer.InitializeDuze2D = WINDOW_TEST_RECORD("InitializeDuze2D");
    ModelLayer.TerminateDuze2D = WINDOW_TEST_RECORD("TerminateDuze2D");
    BaseLayer.ProcessNetworkUpkeep = WINDOW_TEST_RECORD("ProcessNetworkUpkeep");
    InputLayer.InitializeInput = WINDOW_TEST_RECORD("InitializeInput");
    InputLayer.TerminateInput = WINDOW_TEST_RECORD("TerminateInput");
    InputLayer.ReacquireInputDevices = WINDOW_TEST_RECORD("ReacquireInputDevices");
    InputLayer.UpdateKeyboardState = WINDOW_TEST_RECORD_FLAG("UpdateKeyboardState");
    InputLayer.SetupJoypadsAgain = WINDOW_TEST_RECORD("SetupJoypadsAgain");
    InputLayer.UpdatePadVibrationTimers = WINDOW_TEST_RECORD("UpdatePadVibrationTimers");
    InputLayer.InitializeCharInputBuffer = WINDOW_TEST_RECORD("InitializeCharInputBuffer");
    InputLayer.TerminateImeUiElementSink = WINDOW_TEST_RECORD("TerminateImeUiElementSink");
    InputLayer.UpdateActiveKeyInput = WINDOW_TEST_RECORD("UpdateActiveKeyInput");
    InputLayer.PutCharInput = [](char16_t code) {
        typed.push_back(code);
        return 0;
    };
}

// Results keep the order of calls, not of names. For calls {"B","A"} and names {"A","B"} the
// result is {"B","A"}. A name given twice adds each match twice.
inline std::vector<std::string> CallsMatching(const std::vector<std::string> &names) {
    std::vector<std::string> result;
    for (const std::string &call : calls) {
        for (const std::string &name : names) {
            if (call == name) {
                result.push_back(call);
            }
        }
    }
    return result;
}

// Each test process gets its own lock folder, so tests running side by side
// never see each other's instance lock.
class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        // The folder is set before any start, so the instance lock is created inside this test's
        // own folder.
        setenv("XDG_RUNTIME_DIR", lockFolder_.Path().c_str(), 1);
        clockMs = 100000;
        SetMillisecondTimerSource(FakeClock);
        InstallRecordingServices();
        MainWindow.settings = MainWindowSettings{};
    }
    void TearDown() override {
        // Ends a library the test left running, including after a failed assertion; tests show
        // that an end with nothing started is harmless.
        EndLibrary();
        // Puts the default timer source back.
        SetMillisecondTimerSource(nullptr);
        ResetLayerServices();
        MainWindow.settings = MainWindowSettings{};
    }

    // Starts the library and clears what start-up recorded.
    void Start() {
        // A failed assertion here leaves only Start; the calling test keeps running.
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_NE(GetMainWindowHandle(), nullptr);
        calls.clear();
        typed.clear();
    }

    // Made before SetUp and removed after TearDown, so the lock folder lasts exactly as long as
    // the test.
    TempFolder lockFolder_;
    // Captures the library's log; tests read it back through Text.
    LogCapture log_;
};

} // namespace window_test
