// How a texture graph's image is cut into texture tiles within the device's
// limits, and which part of each tile a graph (or a part of one) draws. Pure
// arithmetic over a capability record, so it is tested on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "rezov/graphics/graphics_state.h"

// Filled by the active back end with its texture objects; zero at creation.
struct GraphTextureRecord {
    alignas(16) unsigned char storage[256];
};

// One texture of a graph image.
struct GraphTile {
    GraphTextureRecord *texture;
    int32_t x, y;                  // position in the image
    int32_t usedWidth, usedHeight; // part covered by the image
    int32_t textureWidth, textureHeight;
};

struct GraphCorner {
    float x, y, u, v;
};

// One tile's part of a graph: where it lies in the graph and in the tile.
struct GraphDrawInfo {
    int32_t destX, destY;
    float destXF, destYF;
    int32_t srcX, srcY;
    float srcXF, srcYF;
    int32_t width, height;
    float widthF, heightF;
    GraphCorner corners[4]; // top-left, top-right, bottom-left, bottom-right
    bool cornerSide[4];     // on or above the graph's bottom-left to top-right diagonal
    GraphTile *tile;
};

// Tile sizes along one dimension of `size` pixels. maximum 0 means the
// device's maximum texture size; blockCompressed keeps sizes multiples of 4.
// Writes the sizes to out when not null; returns their count (-1 for a size of
// 0 or less).
int SplitTextureSize(int size, int32_t *out, int maximum, int blockCompressed, const DeviceCapabilities &caps);

// The tiles of a width x height image, row by row, with square-only devices'
// extra tiles at the end. Empty when the sizes cannot be split.
std::vector<GraphTile> PlanGraphTiles(int width, int height, int maximum, int blockCompressed,
                                      const DeviceCapabilities &caps);

// The graph's visible part inside its image, as integers and as floats.
struct GraphUseRect {
    int32_t x, y, width, height;
    float xF, yF, widthF, heightF;
};

// The draw information of every tile that overlaps the used part, in tile
// order. floatPositions takes the float fields of the rectangle.
std::vector<GraphDrawInfo> ComputeGraphDrawInfo(GraphTile *tiles, int tileCount, const GraphUseRect &use,
                                                int floatPositions);
