#include "game/shell/layer_setup.h"

#include "rezov/d3d11/back_end.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/font/font_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/input/input_state.h"
#include "rezov/model/model_system.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/sound/movie_sound_layer.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/message_pump.h"

void InstallLayers() {
    InstallGraphicsLayer(); // also the image area's start and end
    // The graphics start tries Direct3D 11 first unless software rendering is
    // asked for, then Direct3D 9 (the only one tried with "Old_DirectX_Use=1").
    RegisterDirect3D11Backend();
    RegisterDirect3D9Backend();
    InstallFontLayer();
    InstallInputLayer();
    InstallSoundLayer();
    InstallMovieLayer();
    // A movie's audio track plays through the sound layer.
    InstallMovieSoundCalls();
    InstallModelLayer();
    // A lost display ends the program through its end, with exit code 1.
    InstallDisplayLostExit();
}
