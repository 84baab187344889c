// Making graphs: blank and drawable graphs, graphs loaded from image files,
// from images in memory and from BaseImages, divided graphs (one image cut
// into cells that share it), and the creation defaults that shape them.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/graphics/graph_format.h"
#include "rezov/image/image_load.h"

// Creation defaults, read by every creation; all 0 at process start.
struct GraphCreationDefaults {
    uint32_t transparentColour;
    int32_t colourBits;
    int32_t alphaTest;
    int32_t blendGraph;
    int32_t keepUntilEnd;
    int32_t noAlphaFile;
    int32_t noPaletteGraphs;
    int32_t noTransferColourKey;
};

extern GraphCreationDefaults GraphDefaults;

// One load request.
struct GraphLoadParams {
    ImageLoadContext imageLoad;
    GraphCreateParams create;
    int32_t noColourKey; // pixels keep their colour: no colour key, no transparent-to-alpha
    int32_t reload;      // load into `handle` instead of a new graph
    DxHandleValue handle;
    DxHandleValue firstHandle; // divided loads: the whole-image graph
    const char16_t *fileName;
    const void *memImage;
    int64_t memImageSize;
    const void *alphaMemImage;
    int64_t alphaMemImageSize;
    BaseImage *baseImage; // used in place, never copied
    BaseImage *alphaBaseImage;
    int32_t cellCount, cellsX, cellsY;
    int32_t floatPositions;
    int32_t cellWidth;
    float cellWidthF;
    int32_t cellHeight;
    float cellHeightF;
    int32_t stepX; // 0: the cell size
    float stepXF;
    int32_t stepY;
    float stepYF;
    DxHandleValue *handles; // divided loads: the cell handles
};

// Cells of the built-in glyph sheet that CreateGraphFromMemoryFixed loads.
constexpr int kFixedSheetCells = 128;

void InitGraphCreateParams(GraphCreateParams *params);
void SetGraphCreateParams(GraphCreateParams *params, int colourBits, int blankAlpha, int alphaTest);
void SetDrawableGraphCreateParams(GraphCreateParams *params);
void InitGraphLoadParams(GraphLoadParams *params);

DxHandleValue CreateBlankGraph(int width, int height);
DxHandleValue CreateDrawableGraph(int width, int height, int alpha);
DxHandleValue CreateGraphWithParams(const GraphCreateParams &params, int width, int height, int isPalette,
                                    int want4BitPalette);

DxHandleValue LoadGraphFromFileA(const char *path);
DxHandleValue LoadGraphFromFileW(const char16_t *path);
int ReloadGraphFromFileA(const char *path, DxHandleValue handle);
int ReloadGraphFromFileW(const char16_t *path, DxHandleValue handle);
// Loads the image as a blend graph.
DxHandleValue LoadGraphFromFileAFlagged(const char *path);
DxHandleValue LoadBlendGraphFromFileW(const char16_t *path);
DxHandleValue CreateGraphFromMemory(const void *data, int64_t size);
int ReloadGraphFromMemory(const void *data, int64_t size, DxHandleValue handle);
// 128 cells of 8 x 16, 16 per row; the cell handles go to handles. 0 or -1.
int CreateGraphFromMemoryFixed(const void *data, int64_t size, DxHandleValue *handles);
DxHandleValue CreateGraphFromBaseImage(const BaseImage *image);
DxHandleValue CreateGraphFromImageParams(const GraphLoadParams *params, DxHandleValue handle, BaseImage *image,
                                         BaseImage *alphaImage);

// The load of one graph: the handle (0 for a reload) or -1.
int LoadGraphRequest(GraphLoadParams *params);
// A divided load into params->handles: 0 or -1.
int LoadDivGraphRequest(GraphLoadParams *params);
// Cuts the image into cells derived from the whole-image graph (or, with
// reload, writes it into existing cells). 0 or -1.
int CreateDivGraphFromGraphImage(const GraphCreateParams &create, int reload, DxHandleValue firstHandle,
                                 BaseImage *image, BaseImage *alphaImage, int cellCount, int cellsX, int cellsY,
                                 int floatPositions, int cellWidth, float cellWidthF, int cellHeight, float cellHeightF,
                                 int stepX, float stepXF, int stepY, float stepYF, DxHandleValue *handles,
                                 int noColourKey);
// Sets up a graph for the image (or checks a reload's size) and writes it in. 0 or -1.
int SetupGraphFromImage(const GraphCreateParams &create, int reload, DxHandleValue handle, BaseImage *image,
                        BaseImage *alphaImage, int noColourKey);

int SetNewGraphsDeletable(int flag);
int GetNewGraphsDeletable();
int SetTransparentColour(int red, int green, int blue);
int GetTransparentColour(int *red, int *green, int *blue);
int SetBlendGraphCreation(int flag);
int GetBlendGraphCreation();
int SetDefaultGraphColourBits();
int DisableTransferColourKey();
int DisableAlphaFileLookup();
int DisablePaletteGraphs();

// The movie player behind graphs whose file no image decoder accepts. The
// movie area installs it; until then such files fail to load.
struct GraphMovieLink {
    // A "Movie" handle for the file or memory image with its frame size, or -1.
    DxHandleValue (*openMovie)(const char16_t *fileName, const void *memImage, int64_t memImageSize, int *width,
                               int *height);
    // Delivers every new frame of the movie to the graph.
    int (*setFrameCallback)(DxHandleValue movie, DxHandleValue graph);
    // Brings the movie's frame up to date before its graph is drawn.
    int (*updateFrame)(DxHandleValue movie);
};
// The installed link (every entry may be null).
const GraphMovieLink &GetGraphMovieLink();
void SetGraphMovieLink(const GraphMovieLink *link);
