// The draw-state selection: blend row, built-in pixel shader, textures and
// alpha test for a 2D draw, from the selection inputs of the state cache.
#pragma once

#include <cstdint>

struct D3D11SelectionRecord {
    int32_t alphaTestActive;
    int32_t alphaTestKind;
    int32_t row;
};
extern D3D11SelectionRecord D3D11Selection;

int Graphics_D3D11_ApplyDrawShaders();
