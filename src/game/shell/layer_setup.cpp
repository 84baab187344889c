#include "game/shell/layer_setup.h"

#include "rezov/font/font_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/input/input_state.h"
#include "rezov/model/model_system.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/sound/sound_system.h"

void InstallLayers() {
    InstallGraphicsLayer(); // also the image area's start and end
    InstallFontLayer();
    InstallInputLayer();
    InstallSoundLayer();
    InstallMovieLayer();
    InstallModelLayer();
}
