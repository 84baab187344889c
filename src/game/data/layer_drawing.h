// The multimedia layer's drawing calls that the system state uses, kept in
// their own file because the layer's graphics headers and the game's runtime
// values both name the screen size.
#pragma once

#include <cstdint>

namespace layer_drawing {

void SetBrightColour(int32_t red, int32_t green, int32_t blue);
void SetBlend(int32_t mode, int32_t parameter);
// A filled box over (0, 0)-(width, height) in an RGB colour.
void FillScreen(int32_t width, int32_t height, int32_t red, int32_t green, int32_t blue);
// -2 the back screen.
void SetTarget(int32_t target);
void DrawGraphAtOrigin(int32_t graph);
int32_t CreateScreenGraph(int32_t width, int32_t height);
int32_t MakeScreenSoftImage();
void CaptureIntoSoftImage(int32_t softImage);
int32_t GraphFromSoftImage(int32_t softImage);
void DeleteGraphHandle(int32_t graph);
void DeleteSoftImage(int32_t softImage);
// The layer's in-place filters on a whole graph: hue, saturation and
// brightness; Gaussian blur of a pixel width with strength x 100.
void FilterGraphHsb(int32_t graph, int32_t hueMode, int32_t hue, int32_t saturation, int32_t brightness);
void FilterGraphBlur(int32_t graph, int32_t width, int32_t strength);

} // namespace layer_drawing
