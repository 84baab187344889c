// The pictures joined to the scene: the screen-mask state that the map
// scene, the tile map and the error box read.
#include <gtest/gtest.h>

#include "game/interpreter/interpreter_services.h"
#include "game/map/map_scene.h"
#include "game/scene/scene_pictures.h"
#include "game/screen/picture_layer.h"
#include "game/screen/screen_mask_layer.h"
#include "game/shell/game_hooks.h"
#include "rezov/graphics/mask_screen.h"
#include "support/neutral_services.h"
#include "support/text_layer.h"

namespace {

TEST(ScenePictures, MaskInUseWhileTheGameScreenMaskExists) {
    ASSERT_TRUE(text_layer::StartSoftwareGraphics(64, 48));
    ScreenMaskLayer = ScreenMaskLayerData{};
    InstallScenePictures();
    ASSERT_NE(ShellHooks.screenMaskInUse, nullptr);
    EXPECT_FALSE(ShellHooks.screenMaskInUse());
    FillScreenMask(0);
    EXPECT_TRUE(ShellHooks.screenMaskInUse());

    SetScreenMaskEnabled(0);
    ReleaseMaskImages();
    DeleteMaskScreen();
    ScreenMaskLayer = ScreenMaskLayerData{};
    ShellHooks.screenMaskInUse = nullptr;
    MapSceneDrawHooks = MapSceneHooks{};
    picture_layer::SetPictureMovieCalls(nullptr);
    InstallNeutralInterpreterServices();
    text_layer::EndGraphics();
}

} // namespace
