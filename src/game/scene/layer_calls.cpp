/*
 * Thin calls that start-up, restart and exit make into the graphics layer, the sound handles and
 * the game fonts. ReleaseLayerGraphics and CreateMaskScreenUnused run at each restart, and
 * ReleaseLayerAtExit runs at the end. LoadGameFontsAndIcons sets up the fonts before the icons,
 * and ReloadGameFontsAndIcons empties the font cache ahead of it.
 */
#include "game/scene/layer_calls.h"

#include "game/text/game_fonts.h"
#include "rezov/font/font_handle.h"
#include "rezov/graphics/display_table.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/soft_image.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/message_pump.h"

void ReleaseLayerGraphics() {
    SetDrawTarget(kBackScreen);
    DeleteAllGraphs();
    DeleteAllSoftImages();
}

void SelectStartDisplay(int32_t displayNumber) {
    // Called for its effect of building the display table before a display is selected. For
    // example, display number 2 selects index 1, and 0 or -3 select -1.
    GetDisplayCount();
    SelectDisplay(displayNumber > 0 ? displayNumber - 1 : -1);
}

void CreateMaskScreenUnused() {
    CreateMaskScreen();
    SetUseMaskFlag(0);
}

void ReleaseLayerAtExit() {
    if (!IsDisplayLost()) {
        DeleteMaskScreen();
        DeleteAllGraphs();
        DeleteAllSoftImages();
        // Every font goes; the default font is not made again at exit (a
        // later draw with it makes it).
        InitializeFontHandles(1);
    }
    DeleteAllSoundHandles();
}

void LoadGameFontsAndIcons() {
    SetupGameFonts();
    LoadTextIcons();
}

void ReloadGameFontsAndIcons() {
    ResetGameFontCache();
    LoadGameFontsAndIcons();
}

void ApplyGameFontNames(const std::vector<std::string> &names) {
    // Slot n takes names[n]. Slots past the list's end are not touched here.
    for (size_t slot = 0; slot < names.size(); ++slot) {
        SetGameFontName(static_cast<int32_t>(slot), names[slot]);
    }
}

bool LayerRendersInSoftware() {
    return IsHardwareRendering() == 0;
}
