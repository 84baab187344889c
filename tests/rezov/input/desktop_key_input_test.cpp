// End to end on a real X desktop: the test starts itself again under Xvfb,
// where the child opens the window with a key-input handle active and types
// into it with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "rezov/base/char_code.h"
#include "rezov/input/input_state.h"
#include "rezov/input/key_input.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/message_pump.h"
#include "rezov/window/window_mode.h"
#include "support/desktop_run.h"
#include "support/temp_folder.h"

namespace {

void PumpFor(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        RunMessagePump();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

TEST(DesktopKeyInput, TypesIntoAHandleUnderXvfb) {
    ExpectChildSuitePassesUnderXvfb("DesktopKeyInputChild", {"xvfb-run", "xauth", "xdotool", "timeout"});
}

TEST(DesktopKeyInputChild, TypedTextAndEnterFinishTheInput) {
    TempFolder folder;
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    SetWindowTitleWide(u"Vesk Key Input Check");
    InstallInputLayer();
    ASSERT_EQ(InitLibrary(), 0);
    SetCharCodeFormat(kCharCodeUtf8);
    const DxHandleValue handle = CreateKeyInputHandle(20, 1);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(SetActiveKeyInput(handle), 0);
    PumpFor(300);
    ASSERT_EQ(RunProgram({"xdotool", "search", "--name", "^Vesk Key Input Check$", "windowfocus", "--sync"}), 0);
    PumpFor(100);
    // Typed while the window pumps, as a player types into a running game,
    // well apart from the window's guard against a character repeated within
    // 40 ms, also when a loaded machine delivers the key events late.
    int typed = -1;
    std::thread typist([&typed] { typed = RunProgram({"xdotool", "type", "--delay", "300", "Hello 42"}); });
    PumpFor(3500);
    typist.join();
    ASSERT_EQ(typed, 0);
    PumpFor(200);
    ASSERT_EQ(RunProgram({"xdotool", "key", "BackSpace", "Return"}), 0);
    PumpFor(300);
    char text[64] = {};
    ASSERT_EQ(GetKeyInputText(text, sizeof text, handle), 0);
    EXPECT_STREQ(text, "Hello 4");
    EXPECT_EQ(GetKeyInputState(handle), 1);
    EXPECT_EQ(DeleteKeyInputHandle(handle), 0);
    EXPECT_EQ(EndLibrary(), 0);
}

} // namespace
