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

int32_t GraphHandleCount() {
    return GetGraphHandleCount();
}

int32_t MakeDrawableGraph(int32_t width, int32_t height, int32_t withAlpha) {
    return CreateDrawableGraph(width, height, withAlpha);
}

int32_t CurrentDrawTarget() {
    return GetDrawTarget();
}

void SelectDrawTarget(int32_t target) {
    SetDrawTarget(target);
}

void CopyGraphOnto(int32_t graph) {
    SetBlendModeParam(0, 255);
    SetDrawBrightRGB(255, 255, 255);
    DrawGraphAt(0, 0, graph, 1);
}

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

void DeleteMaskImage(int32_t mask) {
    DeleteHandle(mask, 0, 0);
}

void DeleteAllMaskImages() {
    DeleteAllMasks();
}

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

const PictureMovieCalls NoMovieCalls;
const PictureMovieCalls *MovieCalls = &NoMovieCalls;

template <typename Call, typename... Args> int32_t CallMovie(Call call, Args... args) {
    return call != nullptr ? call(args...) : 0;
}

} // namespace

void SetPictureMovieCalls(const PictureMovieCalls *calls) {
    MovieCalls = calls != nullptr ? calls : &NoMovieCalls;
}

int32_t PlayGraphMovie(int32_t graph) {
    return CallMovie(MovieCalls->play, graph);
}
int32_t PauseGraphMovie(int32_t graph) {
    return CallMovie(MovieCalls->pause, graph);
}
int32_t SeekGraphMovie(int32_t graph, int32_t milliseconds) {
    return CallMovie(MovieCalls->seek, graph, milliseconds);
}
int32_t SetGraphMovieSpeed(int32_t graph, double factor) {
    return CallMovie(MovieCalls->setSpeed, graph, factor);
}
int32_t SetGraphMovieVolume(int32_t volume, int32_t graph) {
    return CallMovie(MovieCalls->setVolume, volume, graph);
}
int32_t TellGraphMovie(int32_t graph) {
    return CallMovie(MovieCalls->tell, graph);
}
int32_t GetGraphMovieState(int32_t graph) {
    return CallMovie(MovieCalls->state, graph);
}
int32_t GetGraphMovieFrameCount(int32_t graph) {
    return CallMovie(MovieCalls->frameCount, graph);
}
int32_t GetGraphMovieFrameTime(int32_t graph) {
    return CallMovie(MovieCalls->frameTime, graph);
}

int32_t MovieVolumeFor(int64_t percent) {
    // Beyond -200..200 the result is clamped anyway; the bound keeps the cube in range.
    const int64_t rest = 100 - std::clamp<int64_t>(percent, -200, 200);
    return static_cast<int32_t>(std::clamp<int64_t>(10000 - rest * rest * rest / 100, 0, 10000));
}

int32_t MovieVolumeSetting() {
    return GlobalSystemState.volumeCorrections[0];
}
