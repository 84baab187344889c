/*
 * Cuts a texture graph's image into tiles the device can hold and works out which part of each
 * tile a graph's rectangle covers. SplitTextureSize sizes tiles along one axis, and PlanGraphTiles
 * calls it per axis, first with a null output to count and then to fill. PlanGraphTiles lays the
 * tiles out row by row, splits non-square ones on square-only devices and trims each tile's used
 * size to the image. ComputeGraphDrawInfo clips a use rectangle against those used sizes and adds
 * corners and texture coordinates; each result points into the caller's tile array, so it is valid
 * only while that array lives.
 */
#include "rezov/graphics/graph_tiling.h"

#include <algorithm>
#include <cmath>

namespace {

int RoundUpTo4(int value) {
    return (value + 3) & ~3;
}

// One axis of the overlap test and of the part a tile gives a graph.
struct AxisPart {
    int32_t dest, src, length;
    float destF, srcF, lengthF;
};

// True when the tile's start lies strictly inside the graph's span, or the graph's start lies
// inside the tile's used span; e.g. graph 100 to 150 against a tile at 64 with 64 used overlaps
// through the second test.
bool OverlapsInt(int32_t g, int32_t length, int32_t t, int32_t used) {
    return (t > g && t < g + length) || (t <= g && g < t + used);
}

bool OverlapsFloat(float g, float length, int32_t t, int32_t used) {
    const float tf = static_cast<float>(t);
    return (tf > g && tf < g + length) || (tf <= g && g < tf + static_cast<float>(used));
}

// With g 100, length 50, t 64 and used 64, the tile starts first, so dest is 0 and src is 36. The
// length of 50 is then cut to 128 - 100 = 28.
AxisPart IntegerPart(int32_t g, int32_t length, int32_t t, int32_t used) {
    AxisPart part{};
    if (t > g) {
        part.dest = t - g;
        part.src = 0;
        part.length = std::min(used, g + length - t);
    } else {
        part.dest = 0;
        part.src = g - t;
        part.length = length;
        if (g + length > t + used) {
            part.length = t + used - g;
        }
    }
    part.destF = static_cast<float>(part.dest);
    part.srcF = static_cast<float>(part.src);
    part.lengthF = static_cast<float>(part.length);
    return part;
}

AxisPart FloatPart(float g, float length, int32_t t, int32_t used) {
    AxisPart part{};
    const float tf = static_cast<float>(t);
    const float usedF = static_cast<float>(used);
    if (tf <= g) {
        part.destF = 0.0f;
        part.srcF = g - tf;
        part.lengthF = std::min(length, tf + usedF - g);
    } else {
        part.destF = tf - g;
        part.srcF = 0.0f;
        part.lengthF = std::min(usedF, g + length - tf);
    }
    part.dest = static_cast<int32_t>(part.destF);
    part.src = static_cast<int32_t>(part.srcF);
    // Whole pixels touched: the fraction where the part starts counts too.
    const float span = part.lengthF + part.srcF - std::trunc(part.srcF);
    // e.g. srcF 2.5 and lengthF 3 give a span of 3.5, so length 4 (pixels 2 to 5). Fractions up to
    // 0.01 are dropped, and the length is then cut to the tile's used size.
    part.length = static_cast<int32_t>(span);
    if (span - std::trunc(span) > 0.01f) {
        part.length += 1;
    }
    if (part.src + part.length > used) {
        part.length = used - part.src;
    }
    return part;
}

} // namespace

int SplitTextureSize(int size, int32_t *out, int maximum, int blockCompressed, const DeviceCapabilities &caps) {
    if (size <= 0) {
        return -1;
    }
    const int minimum = blockCompressed ? 4 : 1;
    int limit = maximum > 0 ? maximum : caps.maxTextureSize;
    limit = std::max(limit, minimum);
    int count = 0;
    auto put = [&](int tile) {
        if (out != nullptr) {
            out[count] = tile;
        }
        ++count;
    };
    const bool anySize = caps.powerOfTwoOnly == 0 || caps.nonPowerOfTwoConditional != 0;
    if (anySize && size <= limit) {
        put(blockCompressed ? RoundUpTo4(size) : size);
        return count;
    }
    if (size <= minimum) {
        put(minimum);
        return count;
    }
    // Halve from the limit until the edge fits the size. On a power-of-two-only device with limit
    // 4096 and size 300, halving stops at 256, and as 300 > 256 one 512 tile is used. An edge
    // still at the limit means several tiles.
    int edge = limit;
    while (edge > minimum && edge > size) {
        edge /= 2;
    }
    if (edge != limit) {
        put(size <= edge ? edge : edge * 2);
        return count;
    }
    // Wider than one texture: largest tiles first, the rest in smaller ones;
    // a nearly full last tile becomes one tile of double size.
    int left = size;
    int last = 0;
    int beforeLast = 0;
    // e.g. limit 4096 and size 5000: a 4096 tile leaves 904 and the edge halves to 512. The 392
    // left after that is more than three quarters of 512, so the second tile becomes 1024.
    for (;;) {
        int tile = edge;
        left -= edge;
        if (left > 0 && int64_t{left} * 4 > int64_t{edge} * 3 && edge < limit) {
            tile = edge * 2;
            left = 0;
        }
        put(tile);
        beforeLast = last;
        last = tile;
        if (left <= 0) {
            break;
        }
        while (edge > left && edge > minimum) {
            edge /= 2;
        }
    }
    // Two equal last tiles of at most half the limit merge into one of double size. With block
    // compression, limit 4096 and size 4102, the tiles 4096, 4, 4 end as 4096, 8.
    if (count >= 2 && last == beforeLast && int64_t{last} * 2 <= limit) {
        --count;
        if (out != nullptr) {
            out[count - 1] = last * 2;
        }
    }
    return count;
}

std::vector<GraphTile> PlanGraphTiles(int width, int height, int maximum, int blockCompressed,
                                      const DeviceCapabilities &caps) {
    const int columns = SplitTextureSize(width, nullptr, maximum, blockCompressed, caps);
    const int rows = SplitTextureSize(height, nullptr, maximum, blockCompressed, caps);
    if (columns <= 0 || rows <= 0) {
        return {};
    }
    std::vector<int32_t> widths(static_cast<size_t>(columns));
    std::vector<int32_t> heights(static_cast<size_t>(rows));
    SplitTextureSize(width, widths.data(), maximum, blockCompressed, caps);
    SplitTextureSize(height, heights.data(), maximum, blockCompressed, caps);

    std::vector<GraphTile> tiles;
    tiles.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    int32_t y = 0;
    for (int32_t h : heights) {
        int32_t x = 0;
        for (int32_t w : widths) {
            tiles.push_back(GraphTile{nullptr, x, y, 0, 0, w, h});
            x += w;
        }
        y += h;
    }
    // A non-square tile shrinks to a square of its smaller side, and the rest of its area is
    // appended as further squares after all planned tiles. A 256 x 64 tile keeps 64 x 64 and adds
    // squares at x + 64, x + 128 and x + 192.
    if (caps.squareOnly) {
        const size_t planned = tiles.size();
        for (size_t i = 0; i < planned; ++i) {
            // A copy: the list grows while it is read.
            const GraphTile tile = tiles[i];
            const int32_t w = tile.textureWidth;
            const int32_t h = tile.textureHeight;
            if (w < h) {
                tiles[i].textureHeight = w;
                for (int32_t k = 1; k < h / w; ++k) {
                    tiles.push_back(GraphTile{nullptr, tile.x, tile.y + k * w, 0, 0, w, w});
                }
            } else if (w > h) {
                tiles[i].textureWidth = h;
                for (int32_t k = 1; k < w / h; ++k) {
                    tiles.push_back(GraphTile{nullptr, tile.x + k * h, tile.y, 0, 0, h, h});
                }
            }
        }
    }
    // Used size is the part of the image that falls in the tile, 0 for tiles wholly past its edge;
    // e.g. width 300 with a 512 tile at x 0 uses 300.
    for (GraphTile &tile : tiles) {
        tile.usedWidth = std::max(0, std::min(width - tile.x, tile.textureWidth));
        tile.usedHeight = std::max(0, std::min(height - tile.y, tile.textureHeight));
    }
    return tiles;
}

std::vector<GraphDrawInfo> ComputeGraphDrawInfo(GraphTile *tiles, int tileCount, const GraphUseRect &use,
                                                int floatPositions) {
    std::vector<GraphDrawInfo> infos;
    for (int i = 0; i < tileCount; ++i) {
        GraphTile &tile = tiles[i];
        const bool overlaps = floatPositions ? OverlapsFloat(use.xF, use.widthF, tile.x, tile.usedWidth) &&
                                                   OverlapsFloat(use.yF, use.heightF, tile.y, tile.usedHeight)
                                             : OverlapsInt(use.x, use.width, tile.x, tile.usedWidth) &&
                                                   OverlapsInt(use.y, use.height, tile.y, tile.usedHeight);
        if (!overlaps) {
            continue;
        }
        const AxisPart px = floatPositions ? FloatPart(use.xF, use.widthF, tile.x, tile.usedWidth)
                                           : IntegerPart(use.x, use.width, tile.x, tile.usedWidth);
        const AxisPart py = floatPositions ? FloatPart(use.yF, use.heightF, tile.y, tile.usedHeight)
                                           : IntegerPart(use.y, use.height, tile.y, tile.usedHeight);
        GraphDrawInfo info{};
        info.destX = px.dest;
        info.destY = py.dest;
        info.destXF = px.destF;
        info.destYF = py.destF;
        info.srcX = px.src;
        info.srcY = py.src;
        info.srcXF = px.srcF;
        info.srcYF = py.srcF;
        info.width = px.length;
        info.height = py.length;
        info.widthF = px.lengthF;
        info.heightF = py.lengthF;
        info.tile = &tile;

        // Texture coordinates are the source offsets over the full texture size; e.g. srcXF 36 and
        // widthF 28 in a 64-wide texture give u from 0.5625 to 1.
        const float texW = static_cast<float>(tile.textureWidth);
        const float texH = static_cast<float>(tile.textureHeight);
        const float left = info.destXF, top = info.destYF;
        const float right = left + info.widthF, bottom = top + info.heightF;
        const float u0 = info.srcXF / texW, v0 = info.srcYF / texH;
        const float u1 = (info.srcXF + info.widthF) / texW, v1 = (info.srcYF + info.heightF) / texH;
        info.corners[0] = {left, top, u0, v0};
        info.corners[1] = {right, top, u1, v0};
        info.corners[2] = {left, bottom, u0, v1};
        info.corners[3] = {right, bottom, u1, v1};
        // A corner counts as on the upper side when its y is at most the diagonal's y at that x,
        // the diagonal falling by slope per unit of x.
        const float slope = use.heightF / use.widthF;
        for (int c = 0; c < 4; ++c) {
            info.cornerSide[c] = info.corners[c].y <= use.heightF - info.corners[c].x * slope;
        }
        infos.push_back(info);
    }
    return infos;
}
