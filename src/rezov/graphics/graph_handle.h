// "Graph" handles: the record behind each handle, the reference-counted image
// that graphs share (one MEMIMG in software rendering, texture tiles with a
// device), graphs derived from a part of another, deletion, and the two
// built-in graphs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/graphics/graph_format.h"
#include "rezov/graphics/graph_tiling.h"

struct GraphRestoreSource;

constexpr int kGraphHandleMaximum = 262144;
// Draw-information entries held inside the record; more grow the block.
constexpr int kInlineDrawInfoCount = 4;

// The image behind one or more graphs. One block: this head, then (texture
// graphs) the tiles, then one texture record per tile.
struct GraphOriginal {
    int32_t refCount;
    int32_t formatCode;
    GraphFormatDesc format;
    uint32_t transparentColour;
    int32_t width, height;
    int32_t hasDepthBuffer;
    int32_t depthBufferKind; // 0: 16 bits, 1: 24, 2: 32
    int32_t restored;
    DxHandleValue movie; // -1 when none
    MEMIMG memImage;     // software storage: the whole image
    int32_t mipLevels;
    int32_t tileCount;
    GraphTile *tiles;
};

struct GraphHandleData {
    HandleHeader header;
    int *deletedFlag;
    GraphRestoreSource *restoreSource;
    int32_t transferOriginX, transferOriginY;
    float transferOriginXF, transferOriginYF;
    GraphOriginal *image;
    int32_t useX, useY;
    float useXF, useYF;
    int32_t width, height;
    float widthF, heightF;
    int32_t neverDelete;
    int32_t keepUntilEnd;
    int32_t systemFlag;
    MEMIMG view; // software: the used part of the shared MEMIMG
    int32_t drawInfoCount;
    GraphDrawInfo drawInfoInline[kInlineDrawInfoCount]; // the list continues past the end when grown
};

// The draw-information list of a texture graph (it may run past the record's
// inline entries when the block was grown).
inline GraphDrawInfo *GraphDrawInfos(GraphHandleData *graph) {
    return reinterpret_cast<GraphDrawInfo *>(reinterpret_cast<unsigned char *>(graph) +
                                             offsetof(GraphHandleData, drawInfoInline));
}

// Registers and unregisters the "Graph" handle type (graphics start and end).
int InitGraphHandleType();
int TermGraphHandleType();

DxHandleValue CreateGraphHandle(DxHandleValue reuse);
// Builds the shared image of a graph and fills its record; 0 or -1.
int SetupGraphHandle(DxHandleValue handle, const GraphCreateParams &params, int width, int height, int hasAlpha,
                     int isPalette, int want4BitPalette, int compressionKind, int mipCount);
int SetupGraphForImage(const GraphCreateParams &params, DxHandleValue handle, const BaseImage *image,
                       const BaseImage *alphaImage);
int SetupGraphFromParams(const GraphCreateParams &params, DxHandleValue handle, int width, int height, int isPalette,
                         int want4BitPalette, int hasAlpha);

DxHandleValue DeriveGraphRect(int x, int y, int width, int height, DxHandleValue parent);
DxHandleValue DeriveGraphCore(int x, float xF, int y, float yF, int width, float widthF, int height, float heightF,
                              DxHandleValue parent);
int DeriveGraphPart(DxHandleValue handle, int floatPositions, int x, float xF, int y, float yF, int width, float widthF,
                    int height, float heightF, DxHandleValue parent);
int BuildGraphDrawInfo(DxHandleValue handle, int floatPositions);

// The record, or null. noWait skips the wait for a pending load.
GraphHandleData *GetGraphHandleData(DxHandleValue handle, int noWait = 0);
int CheckGraphHandle(DxHandleValue handle);
int GetGraphHandleCount();
int SetGraphDeleteFlagPointer(DxHandleValue handle, int *flag);
int FlagGraphAsSystem(DxHandleValue handle);
int DeleteGraph(DxHandleValue handle);
int DeleteAllGraphs();
int KeepGraphOnDeleteAll(const GraphHandleData *graph);

// Size of a graph, or of the screen for -2 and -4; null outputs are skipped.
int GetGraphSize(DxHandleValue handle, int *width, int *height);

DxHandleValue GetWhiteGraph();
DxHandleValue GetNoiseGraph();
