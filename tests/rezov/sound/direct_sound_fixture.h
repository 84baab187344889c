// A sound system started with the SDL device unable to open, so that the
// output falls back to the platform-buffer device: a fake installed in the
// device's stand-in.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rezov/base/char_code.h"
#include "rezov/file/stream_table.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/main_window.h"
#include "support/fake_direct_sound.h"
#include "support/log_capture.h"

class DirectSoundOutputTest : public testing::Test {
protected:
    // The existing SDL_AUDIODRIVER value is saved before being overwritten, so TearDown can
    // restore it or unset it. UsePlainFilesOnly is set before InstallStreamFunctions so the
    // installed functions follow that setting.
    void SetUp() override {
        const char *previous = std::getenv("SDL_AUDIODRIVER");
        hadDriver_ = previous != nullptr;
        savedDriver_ = hadDriver_ ? previous : "";
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        SetDefaultCharCodes();
        UsePlainFilesOnly = 1;
        InstallStreamFunctions();
        MainWindow.settings.processorCount = 1;
        // Cleared so each test again tries the device output first instead of skipping it.
        SoundOutput.wasapiUnusable = 0;
    }
    void TearDown() override {
        // Several tests terminate on their own, so termination runs only if the system is still
        // started.
        if (SoundSystem.Started != 0) {
            TerminateSoundSystem();
        }
        // Uninstalled after termination, so the release calls made while terminating still reach
        // the fake.
        FakeDirectSound::Uninstall();
        SoundOutput.wasapiUnusable = 0;
        SoundOutput.useSoftwareBuffers = 0;
        if (hadDriver_) {
            setenv("SDL_AUDIODRIVER", savedDriver_.c_str(), 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
        UsePlainFilesOnly = 0;
        InstallStreamFunctions();
    }

    // Starts with the fake installed; the log text of the start.
    std::string Start(int expected = 0) {
        // The fake must be installed before InitSoundSystem so the start finds it; the log capture
        // covers only the start.
        fake.Install();
        LogCapture log;
        EXPECT_EQ(InitSoundSystem(), expected);
        return log.Text();
    }

    // Each line is searched for after the end of the previous match, so the lines must appear in
    // this order. A missing line is reported, and the search goes on from the last match that was
    // found.
    static void ExpectInOrder(const std::string &text, const std::vector<std::string> &lines) {
        size_t at = 0;
        for (const std::string &line : lines) {
            const size_t found = text.find(line, at);
            EXPECT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << text;
            if (found != std::string::npos) {
                at = found + line.size();
            }
        }
    }

    FakeDirectSound fake;

private:
    bool hadDriver_ = false;
    std::string savedDriver_;
};
