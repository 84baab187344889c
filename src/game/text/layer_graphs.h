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
