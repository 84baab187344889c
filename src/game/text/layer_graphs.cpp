/*
 * Forwards the text code's graph calls to the graphics layer, each passing its arguments through
 * and returning the layer's result. The only things added are fixed arguments: the transparency
 * flag 1 on stretched and partial draws, the (0, 0) centre of the transformed draw, and the zeroed
 * sizes that GraphSize writes before asking the layer. Keeping these calls in this file lets the
 * text code use them without including the layer's graphics headers.
 */
#include "game/text/layer_graphs.h"

#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"

int32_t GraphFromMemory(const void *data, int64_t size) {
    return CreateGraphFromMemory(data, size);
}

int32_t ReloadGraphFromBytes(const void *data, int64_t size, int32_t graph) {
    return ReloadGraphFromMemory(data, size, graph);
}

int32_t GraphFromFile(const char *path) {
    return LoadGraphFromFileA(path);
}

int32_t GraphRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t parent) {
    return DeriveGraphRect(x, y, width, height, parent);
}

int32_t GraphSize(int32_t graph, int *width, int *height) {
    *width = 0;
    *height = 0;
    return GetGraphSize(graph, width, height);
}

void DeleteGraphHandle(int32_t graph) {
    DeleteGraph(graph);
}

int32_t DrawGraphInBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph) {
    return DrawGraphStretched(x1, y1, x2, y2, graph, 1);
}

int32_t DrawGraphTurned(double x, double y, double scaleX, double scaleY, double angle, int32_t graph) {
    return DrawGraphTransformed(x, y, 0.0, 0.0, scaleX, scaleY, angle, graph);
}

void SetSamplingMode(int32_t mode) {
    SetDrawSamplingMode(mode);
}

void SetBlendModeParameter(int32_t mode, int32_t parameter) {
    SetBlendModeParam(mode, parameter);
}

int32_t DrawGraphPartAt(int32_t x, int32_t y, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                        int32_t graph) {
    return DrawGraphPart(x, y, sourceX, sourceY, width, height, graph, 1);
}
