// Fills every table through which the layer's lower areas reach the areas
// above them; the entry point runs it once before the library starts.
#pragma once

void InstallLayers();
