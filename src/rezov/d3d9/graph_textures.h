// The Direct3D 9 textures behind the tiles of "Graph" images: creation with
// the format choice, multisample and depth surfaces of drawable graphs,
// uploads (mip chains, rectangles with the edge column and row, the
// block-compression rule) staged through the temporary pools, fills, copies
// from the draw target and release.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"
#include "rezov/base/handle.h"
#include "rezov/graphics/graph_format.h"
#include "rezov/graphics/graph_transfer.h"

// The back end's form of a tile's texture record.
struct D3D9GraphTexture {
    IDirect3DTexture9 *texture;  // of a cube graph: its first face, which binds the whole cube
    IDirect3DSurface9 *faces[6]; // level 0 of each face (only [0] for a plain texture)
    IDirect3DSurface9 *multisample;
    IDirect3DSurface9 *depth;
    int32_t pool;
    IDirect3DCubeTexture9 *cube; // a cube graph's six faces, else null
};

D3D9GraphTexture *D3D9TileTexture(const GraphTile &tile);
// The first tile's texture of a graph, or null.
IDirect3DTexture9 *D3D9GraphFirstTexture(GraphHandleData *graph);
// The texture a handle stands for in a texture slot: a graph's first tile or
// a shadow map's colour texture; null for anything else.
IDirect3DTexture9 *D3D9HandleTexture(DxHandleValue handle);
// The device format of an image: its explicit platform format or its format row.
int D3D9TextureFormatOf(const GraphOriginal *image);

int Graphics_D3D9_CreateTexture(GraphOriginal *image, int async);
int Graphics_D3D9_ReleaseTexture(GraphOriginal *image);
int Graphics_D3D9_BltImageToTexture(const TransferRect *rect, int destX, int destY, GraphHandleData *graph,
                                    const BaseImage *image, const BaseImage *alphaImage, int options, int async);
int Graphics_D3D9_FillGraph(GraphHandleData *graph, int red, int green, int blue, int alpha);
int Graphics_D3D9_CopyTargetToGraph(GraphHandleData *dest, GraphHandleData *source, int face, int mip, int tile,
                                    int left, int top, int right, int bottom, int x, int y);
int Graphics_D3D9_CheckBlockCompressedTransfer(const GraphFormatDesc *format, int colourKind, int *decompressColour,
                                               int alphaKind, int *decompressAlpha);
// One level's rectangle of a tile, written from the image's rectangle (with
// the edge column and row when the rectangle ends at the used size).
int Graphics_D3D9_UploadTextureRect(const GraphTile &tile, int level, const TransferRect &inTile,
                                    const TransferRect &inImage, const GraphOriginal *original, const BaseImage *image,
                                    const BaseImage *alphaImage, int options, int async);
int Graphics_D3D9_UploadMipLevels(const GraphTile &tile, const TransferRect &inTile, const TransferRect &inImage,
                                  const GraphOriginal *original, const BaseImage *image, const BaseImage *alphaImage,
                                  int options, int async);
