// The player's service tables: one complete implementation of the game
// services and one of the interpreter services, each method calling its real
// owner (the map and characters, the frame clock, the input, the sound front,
// the picture list, the filters, the window). Start-up installs them.
#pragma once

// Installs the player's game and interpreter services and the map's sound front.
void InstallPlayerServices();
