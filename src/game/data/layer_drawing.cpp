/*
 * Forwards the system state's drawing requests to the multimedia layer's graphics calls and keeps
 * no state of its own. Each function passes its arguments straight through, adding only fixed
 * values: the origin (0, 0) for the filled box and the graph drawing, and the filter kind for the
 * two whole-graph filters. Graph and soft-image handles come from the layer and go back to it
 * unchanged. Freeing them is left to the caller, through DeleteGraphHandle and DeleteSoftImage.
 */
#include "game/data/layer_drawing.h"

#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/soft_image.h"
#include "rezov/image/base_image.h"

namespace layer_drawing {

void SetBrightColour(int32_t red, int32_t green, int32_t blue) {
    SetDrawBrightRGB(red, green, blue);
}

void SetBlend(int32_t mode, int32_t parameter) {
    SetBlendModeParam(mode, parameter);
}

void FillScreen(int32_t width, int32_t height, int32_t red, int32_t green, int32_t blue) {
    // The RGB triple is first turned into the screen's colour value, which the box is filled with.
    DrawColourBox(0, 0, width, height, GetScreenColor(red, green, blue), 1);
}

void SetTarget(int32_t target) {
    SetDrawTarget(target);
}

void DrawGraphAtOrigin(int32_t graph) {
    DrawGraphAt(0, 0, graph, 0);
}

int32_t CreateScreenGraph(int32_t width, int32_t height) {
    return CreateDrawableGraph(width, height, 0);
}

int32_t MakeScreenSoftImage() {
    return MakeGameScreenSoftImage();
}

void CaptureIntoSoftImage(int32_t softImage) {
    CaptureScreenToSoftImage(softImage);
}

int32_t GraphFromSoftImage(int32_t softImage) {
    return CreateGraphFromSoftImage(softImage);
}

void DeleteGraphHandle(int32_t graph) {
    DeleteGraph(graph);
}

void DeleteSoftImage(int32_t softImage) {
    DeleteSoftImageHandle(softImage);
}

void FilterGraphHsb(int32_t graph, int32_t hueMode, int32_t hue, int32_t saturation, int32_t brightness) {
    FilterGraph(graph, FilterHsb, hueMode, hue, saturation, brightness);
}

void FilterGraphBlur(int32_t graph, int32_t width, int32_t strength) {
    FilterGraph(graph, FilterGauss, width, strength);
}

} // namespace layer_drawing
