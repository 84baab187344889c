// Draws with the user's shaders on the Direct3D 9 back end: binding the
// shaders of "Shader" handles, the device preparation for a draw made with
// the draw state's user shaders and shader texture slots, and the
// four-vertex quad of the image filters.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

struct GraphHandleData;

// Binds the shader of a live "Shader" handle of the kind; 0 or below (or a
// handle without a shader) unbinds and gives -1.
int Graphics_D3D9_SetUserVertexShader(DxHandleValue shader);
int Graphics_D3D9_SetUserPixelShader(DxHandleValue shader);
// Four pre-transformed vertices of 28 bytes (x, y, z, rhw, colour, u, v) as
// a two-triangle strip, textured by the graph's tile or untextured. 0, or -1
// without a device.
int Graphics_D3D9_DrawFilterQuad(const void *vertices, GraphHandleData *graph, int tile);
// Prepares the device for a user-shader draw: extra flag bits, a vertex
// declaration index (negative: no vertex shader and a pre-transformed
// format, two coordinate pairs when fvfChoice is set), and whether shader
// constant layers 0 and 1 (else 0 and 3) are in use. The result of binding
// the user pixel shader.
int Graphics_D3D9_SetupUserShaderDraw(int bits, int declarationIndex, int fvfChoice, int layerFlag);
