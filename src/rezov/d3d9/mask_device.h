// The mask screen on the Direct3D 9 back end: the mask bytes in the alpha
// of a texture, a render-target texture that receives the drawing while
// masked drawing is active, and the end of each masked draw that takes the
// drawn pixels only where the mask byte is 0.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"

struct GraphicsBackend;

// The back end's mask objects. Both textures have power-of-two sides.
struct D3D9MaskObjects {
    IDirect3DTexture9 *image;         // the mask bytes, in the alpha byte of each texel
    int32_t imageFormat;              // its format (the mask alpha-buffer row)
    IDirect3DTexture9 *screen;        // what drawing goes into while masked
    IDirect3DSurface9 *screenSurface; // level 0 of the screen texture
    uint32_t width, height;           // the textures' size
    // The objects kept aside while the mask screen grows.
    IDirect3DTexture9 *oldImage;
    IDirect3DTexture9 *oldScreen;
    IDirect3DSurface9 *oldScreenSurface;
    // The real target of the open masked draw.
    IDirect3DSurface9 *target;
    int32_t open;
};
extern D3D9MaskObjects D3D9Mask;

// Fills the mask operations of the back end's table.
void D3D9FillMaskOperations(GraphicsBackend *table);

// The mask screen surface while masked drawing is active, else null: the
// surface render target 0 holds instead of the draw target.
IDirect3DSurface9 *Graphics_D3D9_ActiveMaskSurface();

// Writes mask bytes into the locked texels of a mask image texture: byte 3
// of a 32-bit texel, the high byte of a 16-bit one. `bytes` is the texel
// size (2 or 4); columns x rows bytes from `mask` (rows `maskPitch` apart).
void D3D9WriteMaskBytes(uint8_t *texels, int32_t texelPitch, int bytes, const uint8_t *mask, int32_t maskPitch,
                        int columns, int rows);
