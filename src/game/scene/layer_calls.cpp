#include "game/scene/layer_calls.h"

#include "game/text/game_fonts.h"
#include "rezov/font/font_handle.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/soft_image.h"
#include "rezov/sound/sound_system.h"

void ReleaseLayerGraphics() {
    SetDrawTarget(kBackScreen);
    DeleteAllGraphs();
    DeleteAllSoftImages();
}

void ReleaseLayerAtExit() {
    DeleteAllGraphs();
    DeleteAllSoftImages();
    ResetFonts();
    DeleteAllSoundHandles();
}

void LoadGameFontsAndIcons() {
    SetupGameFonts();
    LoadTextIcons();
}

bool LayerRendersInSoftware() {
    return IsHardwareRendering() == 0;
}
