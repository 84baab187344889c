// The pictures joined to the scene: the map scene's picture layers and
// movies held by picture graphs.
#pragma once

#include <cstdint>

// Draws the pictures behind the map (IDs -100,000 and below, then -99,999..-1):
// the map scene's picture hook.
void DrawMapScenePictures(int32_t lowest, int32_t highest);
// Installs the map scene's picture hook and the movie calls of picture graphs.
void InstallScenePictures();
