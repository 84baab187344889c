// The graph calls of the layer that the text code uses, behind plain
// functions: the layer's graphics headers name their screen-size calls as the
// shell names its screen-size values, so the two are never included together.
#pragma once

#include <cstdint>

int32_t GraphFromMemory(const void *data, int64_t size);
int32_t ReloadGraphFromBytes(const void *data, int64_t size, int32_t graph);
int32_t GraphFromFile(const char *path);
int32_t GraphRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t parent);
// 0, or -1 for an invalid graph (the sizes are then 0).
int32_t GraphSize(int32_t graph, int *width, int *height);
void DeleteGraphHandle(int32_t graph);
// Stretched into the box, with transparency; -1 on failure.
int32_t DrawGraphInBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph);
// Scaled and rotated about the graph's top-left corner placed at (x, y).
int32_t DrawGraphTurned(double x, double y, double scaleX, double scaleY, double angle, int32_t graph);
void SetSamplingMode(int32_t mode);
// Blend mode (0 none, 1 alpha, ...) and parameter 0..255 for the following draws.
void SetBlendModeParameter(int32_t mode, int32_t parameter);
// The part (sourceX, sourceY, width, height) of the graph at (x, y), with transparency.
int32_t DrawGraphPartAt(int32_t x, int32_t y, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                        int32_t graph);
