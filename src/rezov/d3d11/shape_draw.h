// The Direct3D 11 side of the one-colour shapes: how the shared shape draws
// batch their vertices and draw the walked circle and oval as immediate line
// or point lists on this back end.
#pragma once

#include <cstdint>

struct ShapeDrawDevice;

// The device the shared shape draws use on this back end; its entry points
// are ShapeDrawEntries<D3D11ShapeDraw>.
extern const ShapeDrawDevice D3D11ShapeDraw;

// The shape colour: the screen colour's channels scaled by the vertex colour,
// its alpha kept, in the vertex byte order.
uint32_t D3D11ShapeColour(uint32_t colour);
