/*
 * Checks the error message box three ways: through a recording sink installed with
 * SetPlatformMessageBoxSink, through the headless path that prints to standard error, and through
 * IsMessageBoxAnswerable, which reads three environment variables. The last two tests change the
 * process environment, and only the third puts its values back.
 */
#include "rezov/base/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/message_box.h"

namespace {

// Caption and text of the last box the sink received; each call overwrites both.
std::string lastCaption;
std::string lastText;

void RecordBox(const char *caption, const char *text) {
    lastCaption = caption;
    lastText = text;
}

TEST(ErrorMessageBox, ConvertsWideTextAndUsesTheErrorCaption) {
    SetPlatformMessageBoxSink(RecordBox);
    // The text goes in as UTF-16, and the sink receives it as UTF-8 chars under the error caption.
    ShowErrorMessageBox(u"ファイルが見つかりません: Game.dat");
    EXPECT_EQ(lastCaption, "エラー");
    EXPECT_EQ(lastText, "ファイルが見つかりません: Game.dat");
    ShowErrorMessageBoxUtf8("second");
    EXPECT_EQ(lastText, "second");
    // Clearing the sink keeps later tests from recording into these globals.
    SetPlatformMessageBoxSink(nullptr);
}

TEST(ErrorMessageBox, HeadlessBoxPrintsToStandardErrorAndReturns) {
    // With the offscreen driver the call must return 0 at once and print both caption and text,
    // instead of waiting for an answer.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowErrorMessageBoxUtf8("headless text"), 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("headless text"), std::string::npos);
    EXPECT_NE(printed.find("エラー"), std::string::npos);
}

// Only a real desktop with a display lets a person answer: the offscreen and
// dummy video drivers do not, whatever DISPLAY says.
TEST(ErrorMessageBox, OnlyARealDesktopWithADisplayCanAnswer) {
    // One environment per row, where a null member means the variable is unset; the empty DISPLAY
    // row shows that an empty value counts as no display.
    struct Case {
        const char *driver; // null: not set
        const char *x11;
        const char *wayland;
        bool answerable;
    };
    const Case cases[] = {
        {"offscreen", ":0", nullptr, false},   {"dummy", ":0", "wayland-0", false}, {"x11", ":0", nullptr, true},
        {nullptr, nullptr, "wayland-0", true}, {nullptr, "", nullptr, false},       {"x11", nullptr, nullptr, false},
    };
    // Original values are kept so the end of the test can restore them, unsetting any that were
    // unset.
    const auto saved = [](const char *name) {
        const char *value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> driver = saved("SDL_VIDEODRIVER");
    const std::optional<std::string> x11 = saved("DISPLAY");
    const std::optional<std::string> wayland = saved("WAYLAND_DISPLAY");
    const auto put = [](const char *name, const char *value) {
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    };
    for (const Case &c : cases) {
        put("SDL_VIDEODRIVER", c.driver);
        put("DISPLAY", c.x11);
        put("WAYLAND_DISPLAY", c.wayland);
        // The message names the failing row by driver, DISPLAY and WAYLAND_DISPLAY, with '-' for
        // unset.
        EXPECT_EQ(IsMessageBoxAnswerable(), c.answerable)
            << (c.driver ? c.driver : "-") << " " << (c.x11 ? c.x11 : "-") << " " << (c.wayland ? c.wayland : "-");
    }
    put("SDL_VIDEODRIVER", driver ? driver->c_str() : nullptr);
    put("DISPLAY", x11 ? x11->c_str() : nullptr);
    put("WAYLAND_DISPLAY", wayland ? wayland->c_str() : nullptr);
}

} // namespace
