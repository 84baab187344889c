/*
 * Covers the thin entry points around the error box. With a recorder installed, ShowErrorBox only
 * hands its arguments to that recorder. With none installed, it runs the in-game box, which prints
 * and logs the lines before the map scene. The file also checks the globals that decide whether
 * the box is drawn, the replaceable source of the location text, and FormatText.
 */
#include "game/shell/error_box.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "game/shell/format_text.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "support/error_box_recorder.h"
#include "support/temp_folder.h"

namespace {

TEST(ErrorBox, ReachesTheInstalledHandlerWithNullLinesAsEmpty) {
    {
        ErrorBoxRecorder recorder;
        // A null second line reaches the recorder as an empty string, and the flush flag is passed
        // on as given.
        ShowErrorBox(true, "first", nullptr, "third");
        ShowErrorBox(false, "", "", "");
        ASSERT_EQ(recorder.ErrorBoxes().size(), 2u);
        EXPECT_TRUE(recorder.ErrorBoxes()[0].flush);
        EXPECT_EQ(recorder.ErrorBoxes()[0].line1, "first");
        EXPECT_EQ(recorder.ErrorBoxes()[0].line2, "");
        EXPECT_EQ(recorder.ErrorBoxes()[0].line3, "third");
        EXPECT_FALSE(recorder.ErrorBoxes()[1].flush);
    }
    // Without a handler the in-game box runs; before the map scene it prints the lines and logs them.
    TempFolder temp;
    const std::string savedFolder = GetExeFolder();
    SetExeFolder(temp.Path().string());
    testing::internal::CaptureStderr();
    ShowErrorBox(true, "line one", "line two", "");
    const std::string printed = testing::internal::GetCapturedStderr();
    SetExeFolder(savedFolder);
    EXPECT_NE(printed.find("line one\nline two\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(temp.Path() / "Game_ErrorLog.txt"));
}

// Only scene 1 with no restart pending draws the box; the globals are put back to 0 and false
// after the loop.
TEST(ErrorBox, IsDrawnOnlyWhileTheMapSceneRunsWithoutAPendingRestart) {
    const struct {
        int32_t scene;
        bool restart;
        bool drawn;
    } cases[] = {{0, false, false}, {-1, false, false}, {1, false, true}, {1, true, false}};
    for (const auto &c : cases) {
        SceneIndex = c.scene;
        RestartPending = c.restart;
        EXPECT_EQ(IsErrorBoxDrawn(), c.drawn) << c.scene << " " << c.restart;
    }
    SceneIndex = 0;
    RestartPending = false;
}

// With no source installed the location text is empty; the source is cleared again so later tests
// see the empty case.
TEST(ErrorBox, LocationLineComesFromTheInstalledSource) {
    EXPECT_EQ(GetProcessingLocationText(), "");
    SetProcessingLocationSource([] { return std::string("[Map event 4] line 2"); });
    EXPECT_EQ(GetProcessingLocationText(), "[Map event 4] line 2");
    SetProcessingLocationSource(nullptr);
}

TEST(FormatText, FormatsIntoAStringOfAnyLength) {
    EXPECT_EQ(FormatText("%s has %d items", "bag", 12), "bag has 12 items");
    // A 5000-character result comes back whole, so the output is not cut at a fixed buffer size.
    EXPECT_EQ(FormatText("%s", std::string(5000, 'a').c_str()).size(), 5000u);
    EXPECT_EQ(FormatText("plain %%"), "plain %");
}

} // namespace
