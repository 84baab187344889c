/*
 * Makes, locks, unlocks and releases plain video surfaces for movie frames, and copies a Theora
 * decoder's surface into a graph's texture. Creation tries the three video formats in their listed
 * order and keeps the first surface the device makes. The copy flushes batched vertices and ends
 * the scene before the StretchRect, then copies the movie's own width and height at the same
 * position.
 */
#include "rezov/d3d9/movie_surface.h"

#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/movie/movie_handle.h"

const int kD3D9MovieSurfaceFormats[3] = {D3DFMT_YUY2, D3DFMT_UYVY, D3DFMT_YV12};

int Graphics_D3D9_CreateMovieSurface(int width, int height, void **surface, uint32_t *format) {
    if (surface == nullptr || format == nullptr || !D3D9_IsDeviceValid() || width <= 0 || height <= 0) {
        return -1;
    }
    // A format the device refuses moves on to the next one; -1 comes only when all three fail.
    for (const int candidate : kD3D9MovieSurfaceFormats) {
        IDirect3DSurface9 *made = nullptr;
        if (D3D9Device_CreateOffscreenPlainSurface_ASync(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                         candidate, D3DPOOL_DEFAULT, &made, 0) == D3D_OK &&
            made != nullptr) {
            *surface = made;
            *format = static_cast<uint32_t>(candidate);
            return 0;
        }
    }
    return -1;
}

int Graphics_D3D9_LockMovieSurface(void *surface, uint8_t **bits, int *pitch, int async) {
    if (surface == nullptr || bits == nullptr || pitch == nullptr) {
        return -1;
    }
    D3DLOCKED_RECT locked;
    // A null rectangle locks the whole surface with no flags; async is handed on to the call
    // layer.
    if (D3D9Surface_LockRect_ASync(static_cast<IDirect3DSurface9 *>(surface), &locked, nullptr, 0, async) != D3D_OK ||
        locked.pBits == nullptr) {
        return -1;
    }
    *bits = static_cast<uint8_t *>(locked.pBits);
    *pitch = locked.Pitch;
    return 0;
}

int Graphics_D3D9_UnlockMovieSurface(void *surface, int async) {
    if (surface == nullptr) {
        return -1;
    }
    return D3D9Surface_UnlockRect_ASync(static_cast<IDirect3DSurface9 *>(surface), async) == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_ReleaseMovieSurface(void *surface) {
    // Returns 0 whatever the surface holds.
    auto *object = static_cast<IDirect3DSurface9 *>(surface);
    D3D_ReleaseObject(object);
    return 0;
}

int Graphics_D3D9_CopyMovieSurfaceToGraph(const void *source, GraphHandleData *graph) {
    if (!D3D9_IsDeviceValid()) {
        return -1;
    }
    const auto *movie = static_cast<const MovieHandle *>(source);
    if (movie == nullptr || !movie->isTheora || movie->decoder == nullptr || graph == nullptr ||
        graph->image == nullptr || !graph->image->format.texture || !graph->image->format.drawable ||
        graph->image->tileCount < 1) {
        return -1;
    }
    // The source is the decoder's device surface; the destination is level 0 of the graph's first
    // tile.
    auto *from = static_cast<IDirect3DSurface9 *>(GetTheoraDeviceSurface(movie->decoder));
    IDirect3DSurface9 *to = D3D9TileTexture(graph->image->tiles[0])->faces[0];
    if (from == nullptr || to == nullptr) {
        return -1;
    }
    // Draws still batched may read the graph: they go first.
    Graphics_D3D9_FlushVertexBuffer(0);
    Graphics_D3D9_EndScene();
    // The same rectangle is used on both sides, so the frame is copied without scaling.
    const FaceRect rect{0, 0, movie->width, movie->height};
    return D3D9Device_StretchRect(from, &rect, to, &rect, D3DTEXF_NONE) == D3D_OK ? 0 : -1;
}
