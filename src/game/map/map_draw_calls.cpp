/*
 * Passes the map renderer's drawing, blend, brightness, sampling, mask, size, derive and delete
 * calls one-to-one to the rezov graphics functions. The point, stretched and part draws add a
 * trailing 1 that no caller chooses, while DrawPartStretched adds none.
 */
#include "game/map/map_draw_calls.h"

#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/mask_screen.h"

namespace map_draw {

void DrawAt(int32_t x, int32_t y, int32_t graph) {
    DrawGraphAt(x, y, graph, 1);
}

void DrawStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph) {
    DrawGraphStretched(x1, y1, x2, y2, graph, 1);
}

void DrawStretchedF(float x1, float y1, float x2, float y2, int32_t graph) {
    DrawGraphStretchedF(x1, y1, x2, y2, graph, 1);
}

void DrawPart(int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t graph) {
    DrawGraphPart(x, y, sx, sy, width, height, graph, 1);
}

void DrawPartStretched(float x1, float y1, float x2, float y2, int32_t sx, int32_t sy, int32_t width, int32_t height,
                       int32_t graph) {
    DrawGraphPartStretchedF(x1, y1, x2, y2, sx, sy, width, height, graph);
}

void SetBlend(int32_t mode, int32_t parameter) {
    SetBlendModeParam(mode, parameter);
}

void SetBright(int32_t red, int32_t green, int32_t blue) {
    SetDrawBrightRGB(red, green, blue);
}

void SetSampling(int32_t mode) {
    SetDrawSamplingMode(mode);
}

void SetUseMask(int32_t flag) {
    SetUseMaskFlag(flag);
}

bool GraphSize(int32_t graph, int32_t *width, int32_t *height) {
    int w = 0;
    int h = 0;
    // A non-zero library result returns false and leaves both outputs untouched, so callers that
    // ignore the result keep their own starting values.
    if (GetGraphSize(graph, &w, &h) != 0) {
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

int32_t DeriveRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t parent) {
    return DeriveGraphRect(x, y, width, height, parent);
}

void Delete(int32_t graph) {
    DeleteGraph(graph);
}

} // namespace map_draw
