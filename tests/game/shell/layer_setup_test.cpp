// The program's one wiring call: after it the library starts and ends
// headless with graphics, fonts, input and sound really started.
#include "game/shell/layer_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rezov/graphics/platform_dispatch.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "support/hardware_renderer.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

// Graphics start on Direct3D 11 (the offscreen driver gives OpenGL; the
// hardware back ends are kept even on a software rasteriser), unless software
// rendering is asked for.
TEST(LayerSetup, LibraryStartsAndEndsWithGraphicsFontsInputAndSoundStarted) {
    const ForceHardwareRenderer hardware;
    TempFolder lockFolder;
    setenv("XDG_RUNTIME_DIR", lockFolder.Path().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    LogCapture log;
    InstallLayers();
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(GraphicsApiCode, kGraphicsApiD3D11);
    EXPECT_EQ(GraphicsLayer.IsDirect3D11(), 1);
    const std::string started = log.Text("|");
    EndLibrary();
    const std::string all = log.Text("|");
    ResetLayerServices();
    RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
    RegisterGraphicsBackend(kGraphicsApiD3D9, nullptr);

    for (const char *line : {"DirectInput関係初期化処理\n", "フォントの初期化は正常に終了しました\n",
                             "DirectDraw オブジェクトの取得を行います", "WASAPI の初期化は正常に終了しました\n"}) {
        EXPECT_NE(started.find(line), std::string::npos) << "missing: " << line << "\nlog:\n" << started;
    }
    EXPECT_NE(all.find("サウンド関連の終了処理... "), std::string::npos);
    // The end logs more than the start did.
    EXPECT_GT(all.size(), started.size());
}

} // namespace
