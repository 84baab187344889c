// The pictures joined to the scene: the map scene's picture layers, the
// interpreter's picture values and movies held by picture graphs.
#pragma once

#include <cstdint>

// Draws the pictures behind the map (IDs -100,000 and below, then -99,999..-1):
// the map scene's picture hook.
void DrawMapScenePictures(int32_t lowest, int32_t highest);
// Installs the map scene's picture hook, the movie calls of picture graphs and
// the interpreter services that read picture values.
void InstallScenePictures();
