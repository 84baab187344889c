// The pictures joined to the scene.
#include "game/scene/scene_pictures.h"

#include "game/interpreter/interpreter_services.h"
#include "game/map/map_scene.h"
#include "game/map/map_services.h"
#include "game/screen/picture_layer.h"
#include "game/screen/picture_list.h"
#include "game/screen/screen_mask_layer.h"
#include "game/shell/debug_window.h"
#include "game/shell/game_hooks.h"
#include "rezov/movie/graph_movie.h"

namespace {

constexpr int32_t kLowestClassTop = -100000;

// The map's interpreter services, with the picture values of the picture list.
class SceneInterpreterServices final : public MapInterpreterServices {
public:
    bool PictureValue(int32_t id, int32_t kind, int32_t *value) override { return ReadPictureValue(id, kind, value); }
    int32_t DebugWindowState() override { return DebugWindow.open; }
};
SceneInterpreterServices sceneServices;

const picture_layer::PictureMovieCalls kMovieCalls{
    PlayGraphMovie, PauseGraphMovie,    SeekGraphMovie,          SetGraphMovieSpeed,     SetGraphMovieVolume,
    TellGraphMovie, GetGraphMovieState, GetGraphMovieFrameCount, GetGraphMovieFrameTime,
};

} // namespace

void DrawMapScenePictures(int32_t lowest, int32_t highest) {
    (void)lowest;
    DrawPictureClass(highest <= kLowestClassTop ? -2 : -1);
}

void InstallScenePictures() {
    MapSceneDrawHooks.drawPictures = DrawMapScenePictures;
    picture_layer::SetPictureMovieCalls(&kMovieCalls);
    // The map scene, the tile map and the error box switch masked drawing
    // while the game's screen mask exists.
    ShellHooks.screenMaskInUse = [] { return ScreenMaskLayer.created == 1; };
    SetInterpreterServices(&sceneServices);
}
