// The layer side of the shell's screen tests, kept in its own file because
// the layer's screen-size calls share names with the shell's globals.
#pragma once

#include <cstdint>

namespace layer_screen {

// Graphics and fonts started headless in software at 32 bits, the library marked running.
bool StartSoftwareGraphics(int width, int height);
void EndGraphics();
void FillScreen(int r, int g, int b);
uint32_t ScreenPixel(int x, int y); // 0xRRGGBB of the back screen

} // namespace layer_screen
