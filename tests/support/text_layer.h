// The layer side of the text tests, in its own file because the layer's
// screen-size calls share names with the shell's globals: software graphics
// and fonts started headless at 32 bits, file access, UTF-8 paths, and reads
// of graphs and of the back screen.
#pragma once

#include <cstdint>
#include <string>

namespace text_layer {

bool StartSoftwareGraphics(int width, int height);
void EndGraphics();
// A 24-bit BMP whose pixel (x, y) is 0xRRGGBB = x << 16 | y << 8 | seed.
void WriteBmp(const std::string &path, int width, int height, int seed);
void WritePng(const std::string &path, int width, int height, int seed);
bool IsGraph(int32_t graph);
// A face installed in any character set, as the font list sees it.
bool FaceInstalled(const char *face);
int FontSize(int32_t font); // -1 for no font
int GraphWidth(int32_t graph);
int GraphHeight(int32_t graph);
uint32_t GraphPixel(int32_t graph, int x, int y); // 0xRRGGBB
int GraphCount();
void FillScreen(int r, int g, int b);
uint32_t ScreenPixel(int x, int y); // 0xRRGGBB of the back screen
// The top-left width x height of the back screen as a PNG.
bool SaveScreenPng(const std::string &path, int width, int height);
// A graph of an image file, -1 when it cannot be loaded.
int32_t LoadImageGraph(const std::string &path);
// The pixels of the top-left width x height of the back screen that differ
// from the golden PNG at path; a missing or wrongly sized golden is a test
// failure. With VESK_WRITE_GOLDEN set the screen is first written as the new
// golden, and the comparison then runs against the file written.
int CountDifferencesFromGolden(const std::string &path, int width, int height);

} // namespace text_layer
