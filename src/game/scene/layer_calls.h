// The calls of start-up and restart into the layer's graphics and into the
// game fonts, kept apart from the game's runtime values (whose screen-size
// names the layer's graphics headers use for functions).
#pragma once

#include <string>
#include <vector>

// The back screen as draw target; every graph and soft image deleted.
void ReleaseLayerGraphics();
// Graphs, soft images, fonts and sound handles released at the end.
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
