// Rebuilding the game's graphics after the graphics device was re-created,
// and the full reload of them that test play offers.
#pragma once

// Called by the graphics core after a device re-creation.
void RestoreGraphics();
// The same with every graphic read again from its file.
void ReloadGraphics();
// The restore in the form the graphics core registers.
int RestoreGraphicsForLayer();
