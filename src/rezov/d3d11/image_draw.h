// The Direct3D 11 side of the image draws: how the shared image geometry
// binds tiles, writes pieces into this back end's vertex batch (two
// triangles a piece) and draws vertex grids. Also a caller's vertex list.
#pragma once

#include <cstdint>

struct GraphHandleData;
struct ImageDrawDevice;

// The device the shared image draws use on this back end; its entry points
// are ImageDrawEntries<D3D11ImageDraw>.
extern const ImageDrawDevice D3D11ImageDraw;

// A caller's format-1 vertices (colours 0xAARRGGBB) in one immediate draw of
// the topology, textured by the graph's first tile or untextured.
int Graphics_D3D11_DrawPrimitive2D(const void *vertices, int count, int topology, GraphHandleData *graph, int flags);
