// The mask screen on the Direct3D 11 back end: the mask bytes as a texture,
// a screen-sized texture that receives the drawing of an open masked draw,
// and the end of the bracket that takes the drawn pixels only where the mask
// byte is 0.
#pragma once

struct GraphicsBackend;

// Fills the mask operations of the back end's table.
void D3D11FillMaskOperations(GraphicsBackend *table);
