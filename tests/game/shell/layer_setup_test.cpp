// The program's one wiring call: after it the library starts and ends
// headless with graphics, fonts and input really started.
#include "game/shell/layer_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

TEST(LayerSetup, LibraryStartsAndEndsWithGraphicsFontsAndInputStarted) {
    TempFolder lockFolder;
    setenv("XDG_RUNTIME_DIR", lockFolder.Path().c_str(), 1);
    LogCapture log;
    InstallLayers();
    ASSERT_EQ(InitLibrary(), 0);
    const std::string started = log.Text("|");
    EndLibrary();
    const std::string all = log.Text("|");
    ResetLayerServices();

    for (const char *line : {"DirectInput関係初期化処理\n", "フォントの初期化は正常に終了しました\n",
                             "DirectDraw オブジェクトの取得を行います"}) {
        EXPECT_NE(started.find(line), std::string::npos) << "missing: " << line << "\nlog:\n" << started;
    }
    // The end logs more than the start did.
    EXPECT_GT(all.size(), started.size());
}

} // namespace
