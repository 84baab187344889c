// What saving and loading needs from the player around them: the graphics and
// fonts released and made again around a full load, the transition after it,
// and the clock of the save header.
#pragma once

// Fills the save and load hooks; run once with the other areas' wiring.
void InstallSaveHooks();
