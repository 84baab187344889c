#include "rezov/base/message_box.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/message_box.h"

namespace {

std::string lastCaption;
std::string lastText;

void RecordBox(const char *caption, const char *text) {
    lastCaption = caption;
    lastText = text;
}

TEST(ErrorMessageBox, ConvertsWideTextAndUsesTheErrorCaption) {
    SetPlatformMessageBoxSink(RecordBox);
    ShowErrorMessageBox(u"ファイルが見つかりません: Game.dat");
    EXPECT_EQ(lastCaption, "エラー");
    EXPECT_EQ(lastText, "ファイルが見つかりません: Game.dat");
    ShowErrorMessageBoxUtf8("second");
    EXPECT_EQ(lastText, "second");
    SetPlatformMessageBoxSink(nullptr);
}

TEST(ErrorMessageBox, HeadlessBoxPrintsToStandardErrorAndReturns) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowErrorMessageBoxUtf8("headless text"), 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("headless text"), std::string::npos);
    EXPECT_NE(printed.find("エラー"), std::string::npos);
}

} // namespace
