#include "game/text/layer_graphs.h"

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
