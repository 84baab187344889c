// Movie frames on Direct3D 9: a Theora movie shown on a texture graph gets a
// plain video surface (YUY2, UYVY or YV12) that the decoder writes its frame
// into; StretchRect copies it into the graph's first texture and turns YUV
// into colour on the way. The movie area reaches these through the platform
// dispatch.
#pragma once

#include <cstdint>

struct GraphHandleData;

// The video formats tried for a movie surface, in order.
extern const int kD3D9MovieSurfaceFormats[3];

// A width x height video surface in the first format the device makes. 0, or
// -1 without a device or when no format fits (odd sizes, for one).
int Graphics_D3D9_CreateMovieSurface(int width, int height, void **surface, uint32_t *format);
// The whole surface locked for writing: its first byte and its pitch. 0 or -1.
int Graphics_D3D9_LockMovieSurface(void *surface, uint8_t **bits, int *pitch, int async);
int Graphics_D3D9_UnlockMovieSurface(void *surface, int async);
int Graphics_D3D9_ReleaseMovieSurface(void *surface);
// Copies the movie's decoded surface over (0, 0, movie width, movie height)
// into level 0 of the graph's first tile texture (a render target), no
// filter. 0, or -1 without a device, without a surface or when the graph's
// texture cannot take it.
int Graphics_D3D9_CopyMovieSurfaceToGraph(const void *movie, GraphHandleData *graph);
