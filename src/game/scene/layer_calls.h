// The calls of start-up and restart into the layer's graphics and into the
// game fonts, kept apart from the game's runtime values (whose screen-size
// names the layer's graphics headers use for functions).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The back screen as draw target; every graph and soft image deleted.
void ReleaseLayerGraphics();
// Builds the layer's display table and selects display number - 1, or for 0
// or less the display under the mouse.
void SelectStartDisplay(int32_t displayNumber);
// The mask screen made (it exists from every restart on) with masked drawing off.
void CreateMaskScreenUnused();
// The mask screen, graphs, soft images, fonts and sound handles released at
// the end; after the display is lost only the sound handles (the others
// live on the display's graphics device).
void ReleaseLayerAtExit();
// The game font list and the text icons.
void LoadGameFontsAndIcons();
// Every game font made again from an empty cache, and the text icons.
void ReloadGameFontsAndIcons();
// The font names of a loaded game, slot by slot.
void ApplyGameFontNames(const std::vector<std::string> &names);
// The graphics core draws with the software renderer (also after a request
// for hardware rendering that could not be met).
bool LayerRendersInSoftware();
