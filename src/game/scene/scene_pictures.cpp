// The pictures joined to the scene.
#include "game/scene/scene_pictures.h"

#include "game/map/map_scene.h"
#include "game/screen/picture_layer.h"
#include "game/screen/picture_list.h"
#include "game/screen/screen_mask_layer.h"
#include "game/shell/debug_window.h"
#include "game/shell/game_hooks.h"
#include "game/text/text_values.h"
#include "rezov/movie/graph_movie.h"

namespace {

constexpr int32_t kLowestClassTop = -100000;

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
    // The text code reads picture names from the live list.
    SetPictureNameSource(GetPictureName);
    // The map scene, the tile map and the error box switch masked drawing
    // while the game's screen mask exists.
    ShellHooks.screenMaskInUse = [] { return ScreenMaskLayer.created == 1; };
}
