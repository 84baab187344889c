// The image draws of the hardware back ends, written once: where each tile of
// a graph lands on screen, with which texture and blend-texture coordinates,
// for point, stretched, turned, quadrilateral and polygon draws (clipping,
// the software renderer's walks and spans, and the leads that make nearest
// sampling pick the software's texels). A back end hands in an
// ImageDrawDevice: how it binds tiles, chooses shaders and writes a piece
// into its vertex batch; the vertex format and the device calls stay there.
#pragma once

#include <cstdint>

struct GraphCorner;
struct GraphDrawInfo;
struct GraphHandleData;

// One corner on screen with its texture and blend-texture coordinates.
struct ScreenCorner {
    float x, y, u, v, bu, bv;
};

// The pre-transformed vertices both back ends batch for images: with the
// draw texture, and with a blend texture as well (texture kinds 1 and 2).
struct ImageVertex1 {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
struct ImageVertex2 {
    float x, y, z, rhw;
    uint32_t colour, second;
    float bu, bv, u, v;
};
static_assert(sizeof(ImageVertex1) == 28 && sizeof(ImageVertex2) == 40);

// Writes a piece's six vertices (TL, TR, BL, BR, BL, TR, or reversed TL, BL,
// TR, BR, TR, BL) of texture kind 1 or 2 at `at`.
void WritePieceVertices(uint8_t *at, int kind, const ScreenCorner c[4], uint32_t colour, float z, bool reversed);

// A point of a quadrilateral's vertex grid.
struct GridPoint {
    float x, y, u, v;
};
constexpr int kQuadGridSide = 8;

struct ImageDrawDevice {
    // 1 with the draw texture bound, 2 with a blend texture as well; with
    // any other kind the draws write nothing.
    int (*textureKind)();
    // Binds a tile's texture unless it is bound already.
    void (*bindTile)(const GraphDrawInfo &info);
    // Binds a blend tile's texture, when it has one.
    void (*bindBlendTile)(const GraphDrawInfo &blend);
    // Chooses the draw shaders again: always, or only when a texture changed
    // since they were chosen.
    void (*applyShaders)(bool onlyWhenTextureChanged);
    // The reciprocal width and height of the bound blend texture.
    float (*blendInvWidth)();
    float (*blendInvHeight)();
    uint32_t (*drawColour)();
    // Writes one piece as two triangles (TL, TR, BL, BR, BL, TR, or reversed
    // TL, BL, TR, BR, TR, BL); false when the batch could not take them.
    bool (*writePiece)(const ScreenCorner c[4], uint32_t colour, float z, bool reversed);
    // Added to the on-screen positions of walked, turned and affine draws:
    // where the device puts pixel centres relative to the other renderers.
    float centre;
    // How far past a texel border nearest sampling reads the texture
    // coordinates of quadrilaterals and polygons, for a texture of that size.
    float (*texelLead)(float textureSize);
    // The centre of a nearest-sampled turn of a graph of odd width and
    // height at a whole position and scale 1, from the position.
    float oddTurnCentre;
    // Whether there is a device to draw with, and what readies it for a draw
    // (may be null).
    bool (*hasDevice)();
    void (*beginScene)();
    // Binds the graph's first tile and brings the draw state in line with the
    // flag word plus the graph's alpha bits.
    void (*prepare)(GraphHandleData *graph, int flags);
    // The flag word's image bit.
    int imageFlag;
    // Before the pieces of an affine quadrilateral; may be null.
    void (*beforeAffine)();
    // Before the strips of a vertex grid (the batch flushed already; may be
    // null), then each strip of the grid's vertices.
    void (*beginGrid)();
    void (*drawGridStrip)(const ImageVertex1 *vertices, int vertexCount, const uint16_t *indices, int count);
};

// The image draw entry points over a device, as the back-end table takes
// them: a graph at a point, stretched into a rectangle, turned, mapped into
// a quadrilateral (with a blend graph the integer form), quads of a one-tile
// graph.
int HardwareImage_AtPoint(const ImageDrawDevice &device, int x, int y, float xF, float yF, GraphHandleData *graph,
                          GraphHandleData *blendGraph, int transparent, int wholePixel);
int HardwareImage_Stretched(const ImageDrawDevice &device, int x1, int y1, int x2, int y2, float x1F, float y1F,
                            float x2F, float y2F, GraphHandleData *graph, GraphHandleData *blendGraph, int flags,
                            int wholePixel);
int HardwareImage_Rotated(const ImageDrawDevice &device, int x, int y, float xF, float yF, GraphHandleData *graph,
                          GraphHandleData *blendGraph, double scale, double angle);
int HardwareImage_RotatedF(const ImageDrawDevice &device, float x, float y, float scale, float angle,
                           GraphHandleData *graph, GraphHandleData *blendGraph);
int HardwareImage_Quad(const ImageDrawDevice &device, const float corners[8], GraphHandleData *graph,
                       GraphHandleData *blendGraph, int flags);
int HardwareImage_QuadAffine(const ImageDrawDevice &device, const int corners[8], GraphHandleData *graph,
                             GraphHandleData *blendGraph, int flags);
int HardwareImage_Polygon(const ImageDrawDevice &device, int quadCount, const GraphCorner *corners,
                          GraphHandleData *graph, GraphHandleData *blendGraph, int flags);
// One tile into a quadrilateral: two triangles when it is a parallelogram to
// within a pixel, else an 8 x 8 vertex grid.
int HardwareImage_TileQuad(const ImageDrawDevice &device, const GraphDrawInfo &info, const float q[8]);
// Draws the first columns x rows vertices of vertices as one strip; -1 for
// fewer than 2 columns or rows or more vertices than a tile's grid holds.
int HardwareImage_VertexGrid(const ImageDrawDevice &device, const ImageVertex1 *vertices, int columns, int rows);
// The vertices of the last tile grid, in rows.
const ImageVertex1 *HardwareImage_GridVertices();

// The entry points of the device D, with the table's signatures.
template <const ImageDrawDevice &D> struct ImageDrawEntries {
    static int AtPoint(int x, int y, float xF, float yF, GraphHandleData *graph, GraphHandleData *blendGraph,
                       int transparent, int wholePixel) {
        return HardwareImage_AtPoint(D, x, y, xF, yF, graph, blendGraph, transparent, wholePixel);
    }
    static int Stretched(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                         GraphHandleData *graph, GraphHandleData *blendGraph, int flags, int wholePixel) {
        return HardwareImage_Stretched(D, x1, y1, x2, y2, x1F, y1F, x2F, y2F, graph, blendGraph, flags, wholePixel);
    }
    static int Rotated(int x, int y, float xF, float yF, GraphHandleData *graph, GraphHandleData *blendGraph,
                       double scale, double angle, int) {
        return HardwareImage_Rotated(D, x, y, xF, yF, graph, blendGraph, scale, angle);
    }
    static int RotatedF(float x, float y, float scale, float angle, GraphHandleData *graph, GraphHandleData *blendGraph,
                        int) {
        return HardwareImage_RotatedF(D, x, y, scale, angle, graph, blendGraph);
    }
    static int Quad(const float corners[8], GraphHandleData *graph, GraphHandleData *blendGraph, int flags) {
        return HardwareImage_Quad(D, corners, graph, blendGraph, flags);
    }
    static int QuadAffine(const int corners[8], GraphHandleData *graph, GraphHandleData *blendGraph, int flags) {
        return HardwareImage_QuadAffine(D, corners, graph, blendGraph, flags);
    }
    static int Polygon(int quadCount, const GraphCorner *corners, GraphHandleData *graph, GraphHandleData *blendGraph,
                       int flags) {
        return HardwareImage_Polygon(D, quadCount, corners, graph, blendGraph, flags);
    }
};

// 0 needs no clipping, 1 clipped, -1 wholly outside the draw area.
int ImageClipDecision(int64_t left, int64_t top, int64_t right, int64_t bottom);

// Walks the graph's tiles, placing each corner (gx, gy) at (ox + sx * gx,
// oy + sy * gy) and clamping it when clip is set. lead moves the texture
// coordinates as if the image sat that many pixels further right and down.
int HardwareImage_DrawTiles(const ImageDrawDevice &device, GraphHandleData *graph, GraphHandleData *blendGraph,
                            float ox, float oy, float sx, float sy, bool clip, float lead = 0.0f);
// The texture lead of a stretched draw with the flag word: nearest sampling
// (bit 2) picks the texel under each pixel's left and top edge.
float StretchedDrawLead(const GraphHandleData *graph, int word);

// A graph scaled and turned about its centre (radians, clockwise on screen),
// placed at the position: the software renderer's walk when nearest-sampled
// and turned, the graph's corners turned otherwise.
int HardwareImage_DrawTurned(const ImageDrawDevice &device, int x, int y, float xF, float yF, GraphHandleData *graph,
                             GraphHandleData *blendGraph, double scale, double angle);
int HardwareImage_DrawTurnedF(const ImageDrawDevice &device, float x, float y, float scale, float angle,
                              GraphHandleData *graph, GraphHandleData *blendGraph);

// The graph mapped into the quadrilateral of corners (x, y) top-left,
// top-right, bottom-left, bottom-right: a nearest-sampled parallelogram of a
// one-tile graph as the software's spans, otherwise each tile through
// HardwareImage_TileQuad at its place on the quadrilateral.
int HardwareImage_DrawQuad(const ImageDrawDevice &device, const float corners[8], GraphHandleData *graph);
// One tile into a quadrilateral: true with the piece (and its winding) when
// the quadrilateral is a parallelogram to within a pixel; otherwise false.
bool TileQuadPiece(const GraphDrawInfo &info, const float q[8], ScreenCorner c[4], bool *reversed);
// The tile's 8 x 8 vertex grid over the quadrilateral, in rows, the texture
// coordinates moved by the leads.
void TileQuadGrid(const GraphDrawInfo &info, const float q[8], float leadU, float leadV,
                  GridPoint points[kQuadGridSide * kQuadGridSide]);

// The graph on the integer quadrilateral p, each tile's corners placed by the
// affine map of its side of the bottom-left to top-right diagonal.
int HardwareImage_DrawAffineQuad(const ImageDrawDevice &device, const int p[8], GraphHandleData *graph,
                                 GraphHandleData *blendGraph);
// Quads of a one-tile graph at the caller's corners.
int HardwareImage_DrawPolygon(const ImageDrawDevice &device, int quadCount, const GraphCorner *corners,
                              GraphHandleData *graph, GraphHandleData *blendGraph);
