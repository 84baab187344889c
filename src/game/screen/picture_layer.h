// The layer calls the pictures use beyond the text code's graph calls (kept
// apart from the shell's headers, whose screen-size values share names with
// the layer's calls), and the seam to movies held by graphs: the movie area
// installs its calls; until then every call does nothing and answers 0.
#pragma once

#include <cstdint>

namespace picture_layer {

// Loads an image file again into an existing graph.
int32_t ReloadGraphFile(const char *path, int32_t graph);
// The number of graph handles in use.
int32_t GraphHandleCount();
int32_t MakeDrawableGraph(int32_t width, int32_t height, int32_t withAlpha);
int32_t CurrentDrawTarget();
void SelectDrawTarget(int32_t target);
// Draws graph at (0, 0) with transparency, blend mode 0 and bright white.
void CopyGraphOnto(int32_t graph);
int32_t FilterHsbGraph(int32_t graph, int32_t hueMode, int32_t hue, int32_t saturation, int32_t brightness);
int32_t FilterGaussGraph(int32_t graph, int32_t width, int32_t strength);
int32_t FilterInvertGraph(int32_t graph);
int32_t FilterLevelGraph(int32_t graph, int32_t inMin, int32_t inMax, int32_t gamma, int32_t outMin, int32_t outMax);

// Picture drawing: images with transparency, colour shapes in screen colours.
void SetDrawBright(int32_t red, int32_t green, int32_t blue);
int32_t DrawStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph);
int32_t DrawTransformed(float x, float y, float pivotX, float pivotY, float rateX, float rateY, float angle,
                        int32_t graph);
int32_t DrawRotated(float x, float y, double rate, double angle, int32_t graph);
// Corners top-left, top-right, bottom-right, bottom-left.
int32_t DrawQuad(const float (&corners)[8], int32_t graph);
int32_t DrawTiled(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t offsetX, int32_t offsetY, double rate,
                  double angle, int32_t graph);
uint32_t ScreenColour(int32_t red, int32_t green, int32_t blue);
void DrawBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t fill);
void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t thickness);
void DrawOval(int32_t x, int32_t y, int32_t radiusX, int32_t radiusY, uint32_t colour, int32_t fill);
void DrawTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, uint32_t colour,
                  int32_t fill);

// The mask screen and "Mask" handles (combine mode 0 and, 1 or).
int32_t CreateScreenMask();
int32_t DeleteScreenMask();
int32_t FillScreenMaskWith(int32_t value); // 0 or 1
int32_t LoadMaskImage(const char *path);
void DeleteMaskImage(int32_t mask);
void DeleteAllMaskImages();
void MaskImageSize(int32_t mask, int32_t *width, int32_t *height);
int32_t DrawMaskImageOnto(int32_t x, int32_t y, int32_t mask, int32_t mode);
void SetMaskedDrawing(int32_t on);

// Movies held by graphs. Each call does nothing for a graph without a movie.
struct PictureMovieCalls {
    int32_t (*play)(int32_t graph) = nullptr;
    int32_t (*pause)(int32_t graph) = nullptr;
    int32_t (*seek)(int32_t graph, int32_t milliseconds) = nullptr;
    int32_t (*setSpeed)(int32_t graph, double factor) = nullptr;
    int32_t (*setVolume)(int32_t volume, int32_t graph) = nullptr; // 0..10000
    int32_t (*tell)(int32_t graph) = nullptr;                      // milliseconds
    int32_t (*state)(int32_t graph) = nullptr;                     // 1 playing
    int32_t (*frameCount)(int32_t graph) = nullptr;
    int32_t (*frameTime)(int32_t graph) = nullptr; // microseconds per frame
};
// Null goes back to the calls that do nothing. The calls must outlive their use.
void SetPictureMovieCalls(const PictureMovieCalls *calls);
// The calls in use (every one null until the movie calls are installed).
const PictureMovieCalls &InstalledPictureMovieCalls();
int32_t PlayPictureMovie(int32_t graph);
int32_t PausePictureMovie(int32_t graph);
int32_t SeekPictureMovie(int32_t graph, int32_t milliseconds);
int32_t SetPictureMovieSpeed(int32_t graph, double factor);
int32_t SetPictureMovieVolume(int32_t volume, int32_t graph);
int32_t TellPictureMovie(int32_t graph);
int32_t PictureMovieState(int32_t graph);
int32_t PictureMovieFrameCount(int32_t graph);
int32_t PictureMovieFrameTime(int32_t graph);

// The volume of a movie at volume percent v: 10000 - (100 - v)^3 / 100,
// computed in 64 bits and kept within 0..10000.
int32_t MovieVolumeFor(int64_t percent);
// The game's movie volume setting in percent.
int32_t MovieVolumeSetting();

} // namespace picture_layer
