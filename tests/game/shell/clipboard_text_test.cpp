#include "game/shell/clipboard_text.h"

#include <gtest/gtest.h>

#include "platform/sdl_window.h"

namespace {

TEST(ClipboardText, PutsUtf8TextAndReadsItBackAsUtf16) {
    ASSERT_EQ(StartPlatformVideo(), 0) << PlatformVideoError();
    EXPECT_TRUE(PutTextOnClipboard("選択肢 choice ✓"));
    EXPECT_EQ(ReadClipboardText(), u"選択肢 choice ✓");
    // An empty text is refused and leaves the clipboard as it was.
    EXPECT_FALSE(PutTextOnClipboard(""));
    EXPECT_EQ(ReadClipboardText(), u"選択肢 choice ✓");
    EndPlatformVideo();
}

TEST(ClipboardText, WithoutTheClipboardReadingGivesEmptyText) {
    ASSERT_FALSE(IsPlatformVideoStarted());
    EXPECT_EQ(ReadClipboardText(), u"");
}

} // namespace
