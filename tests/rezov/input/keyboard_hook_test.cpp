/*
 * Checks SetMSGHookDll. Installing clears the holder, returns 0 and logs that keyboard hooks are
 * unavailable here. Removing returns 1 and clears the holder only when one is passed, otherwise 0.
 */
#include "rezov/input/keyboard_hook.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace {

TEST(KeyboardHook, InstallingReportsNoHookAndRemovingAcceptsOnlyAHolder) {
    LogCapture log;
    void *hook = &log;
    EXPECT_EQ(SetMSGHookDll(nullptr, &hook, 1), 0);
    EXPECT_EQ(hook, nullptr);
    EXPECT_EQ(SetMSGHookDll(nullptr, nullptr, 1), 0);
    EXPECT_NE(log.Text().find("キーボードフックはこのシステムでは使用できません\n"), std::string::npos);

    hook = &log;
    EXPECT_EQ(SetMSGHookDll(nullptr, &hook, 0), 1);
    EXPECT_EQ(hook, nullptr);
    EXPECT_EQ(SetMSGHookDll(nullptr, nullptr, 0), 0);
}

} // namespace
