/*
 * Thin wrappers give the picture code its own names for the graphics layer's image, drawing,
 * filter and mask calls. Each wrapper forwards its arguments, sometimes fixing an extra one such
 * as transparency on. A swappable table of movie function pointers is read afresh on every movie
 * call, so SetPictureMovieCalls can replace it at any time; a null table or a null entry makes the
 * call answer 0. MovieVolumeFor turns a percent into the 0..10000 scale that setVolume takes.
 */
#include "game/screen/picture_layer.h"

#include <algorithm>

#include "game/data/system_state.h"
#include "rezov/base/handle.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/image/base_image.h"

namespace picture_layer {

int32_t ReloadGraphFile(const char *path, int32_t graph) {
    return ReloadGraphFromFileA(path, graph);
}

int32_t GraphHandleCount() {
    return GetGraphHandleCount();
}

// withAlpha is passed straight through; MakeFilteredCopy passes 0 under software rendering.
int32_t MakeDrawableGraph(int32_t width, int32_t height, int32_t withAlpha) {
    return CreateDrawableGraph(width, height, withAlpha);
}

int32_t CurrentDrawTarget() {
    return GetDrawTarget();
}

void SelectDrawTarget(int32_t target) {
    SetDrawTarget(target);
}

// Blend mode 0 at 255 and full brightness are set before drawing and left in place, so later
// drawing that needs other settings must set them again.
void CopyGraphOnto(int32_t graph) {
    SetBlendModeParam(0, 255);
    SetDrawBrightRGB(255, 255, 255);
    DrawGraphAt(0, 0, graph, 1);
}

// In each filter wrapper the filter kind comes first, followed by that kind's own parameters in
// order.
int32_t FilterHsbGraph(int32_t graph, int32_t hueMode, int32_t hue, int32_t saturation, int32_t brightness) {
    return FilterGraph(graph, FilterHsb, hueMode, hue, saturation, brightness);
}

int32_t FilterGaussGraph(int32_t graph, int32_t width, int32_t strength) {
    return FilterGraph(graph, FilterGauss, width, strength);
}

int32_t FilterInvertGraph(int32_t graph) {
    return FilterGraph(graph, FilterInvert);
}

int32_t FilterLevelGraph(int32_t graph, int32_t inMin, int32_t inMax, int32_t gamma, int32_t outMin, int32_t outMax) {
    return FilterGraph(graph, FilterLevel, inMin, inMax, gamma, outMin, outMax);
}

void SetDrawBright(int32_t red, int32_t green, int32_t blue) {
    SetDrawBrightRGB(red, green, blue);
}

int32_t DrawStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph) {
    return DrawGraphStretched(x1, y1, x2, y2, graph, 1);
}

int32_t DrawTransformed(float x, float y, float pivotX, float pivotY, float rateX, float rateY, float angle,
                        int32_t graph) {
    return DrawGraphTransformedF(x, y, pivotX, pivotY, rateX, rateY, angle, graph);
}

int32_t DrawRotated(float x, float y, double rate, double angle, int32_t graph) {
    return DrawGraphRotated(x, y, rate, angle, graph);
}

// In the header's order, c[4..5] is bottom-right and c[6..7] is bottom-left, so the two pairs are
// passed swapped.
int32_t DrawQuad(const float (&c)[8], int32_t graph) {
    // The layer takes top-left, top-right, bottom-left, bottom-right.
    return DrawGraphQuad(c[0], c[1], c[2], c[3], c[6], c[7], c[4], c[5], graph);
}

int32_t DrawTiled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t offsetX, int32_t offsetY, double rate,
                  double angle, int32_t graph) {
    return DrawGraphTiled(x1, y1, x2, y2, offsetX, offsetY, rate, angle, graph);
}

uint32_t ScreenColour(int32_t red, int32_t green, int32_t blue) {
    return GetScreenColor(red, green, blue);
}

void DrawBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t fill) {
    DrawColourBox(x1, y1, x2, y2, colour, fill);
}

void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t thickness) {
    DrawColourLine(x1, y1, x2, y2, colour, thickness);
}

void DrawOval(int32_t x, int32_t y, int32_t radiusX, int32_t radiusY, uint32_t colour, int32_t fill) {
    DrawColourOval(x, y, radiusX, radiusY, colour, fill);
}

void DrawTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint32_t colour,
                  int32_t fill) {
    DrawColourTriangle(x1, y1, x2, y2, x3, y3, colour, fill);
}

int32_t CreateScreenMask() {
    return CreateMaskScreen();
}

int32_t DeleteScreenMask() {
    return DeleteMaskScreen();
}

int32_t FillScreenMaskWith(int32_t value) {
    return FillMaskScreen(value);
}

int32_t LoadMaskImage(const char *path) {
    return LoadMaskFromFileA(path);
}

// Masks are freed through the generic handle deletion, with both extra arguments 0.
void DeleteMaskImage(int32_t mask) {
    DeleteHandle(mask, 0, 0);
}

void DeleteAllMaskImages() {
    DeleteAllMasks();
}

// The layer writes int, so its results go through locals. Both outputs are always written, and
// stay 0 if the layer sets nothing.
void MaskImageSize(int32_t mask, int32_t *width, int32_t *height) {
    int w = 0;
    int h = 0;
    GetMaskSize(&w, &h, mask);
    *width = w;
    *height = h;
}

int32_t DrawMaskImageOnto(int32_t x, int32_t y, int32_t mask, int32_t mode) {
    return DrawMaskOntoMaskScreen(x, y, mask, mode);
}

void SetMaskedDrawing(int32_t on) {
    SetUseMaskFlag(on);
}

namespace {

// The default table has every pointer null, so each movie call answers 0 until a table is
// installed.
const PictureMovieCalls NoMovieCalls;
const PictureMovieCalls *MovieCalls = &NoMovieCalls;

// A null entry answers 0 without touching the graph.
template <typename Call, typename... Args> int32_t CallMovie(Call call, Args... args) {
    return call != nullptr ? call(args...) : 0;
}

} // namespace

// Only the pointer is stored, so the table itself must stay alive while it is installed.
void SetPictureMovieCalls(const PictureMovieCalls *calls) {
    MovieCalls = calls != nullptr ? calls : &NoMovieCalls;
}

const PictureMovieCalls &InstalledPictureMovieCalls() {
    return *MovieCalls;
}

int32_t PlayPictureMovie(int32_t graph) {
    return CallMovie(MovieCalls->play, graph);
}
int32_t PausePictureMovie(int32_t graph) {
    return CallMovie(MovieCalls->pause, graph);
}
int32_t SeekPictureMovie(int32_t graph, int32_t milliseconds) {
    return CallMovie(MovieCalls->seek, graph, milliseconds);
}
int32_t SetPictureMovieSpeed(int32_t graph, double factor) {
    return CallMovie(MovieCalls->setSpeed, graph, factor);
}
int32_t SetPictureMovieVolume(int32_t volume, int32_t graph) {
    return CallMovie(MovieCalls->setVolume, volume, graph);
}
int32_t TellPictureMovie(int32_t graph) {
    return CallMovie(MovieCalls->tell, graph);
}
int32_t PictureMovieState(int32_t graph) {
    return CallMovie(MovieCalls->state, graph);
}
int32_t PictureMovieFrameCount(int32_t graph) {
    return CallMovie(MovieCalls->frameCount, graph);
}
int32_t PictureMovieFrameTime(int32_t graph) {
    return CallMovie(MovieCalls->frameTime, graph);
}

// 50 gives rest 50, and 10000 - 125000 / 100 = 8750. 0 gives 10000 - 10000 = 0, and 100 gives
// 10000. 150 gives rest -50 and 11250, which is clamped to 10000; -200 gives 10000 - 270000, which
// is clamped to 0.
int32_t MovieVolumeFor(int64_t percent) {
    // Beyond -200..200 the result is clamped anyway; the bound keeps the cube in range.
    const int64_t rest = 100 - std::clamp<int64_t>(percent, -200, 200);
    return static_cast<int32_t>(std::clamp<int64_t>(10000 - rest * rest * rest / 100, 0, 10000));
}

int32_t MovieVolumeSetting() {
    return GlobalSystemState.volumeCorrections[0];
}

} // namespace picture_layer
