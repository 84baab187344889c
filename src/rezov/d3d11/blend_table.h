// The 38 rows that define every blend mode on the Direct3D 11 back end.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d11_face.h"

constexpr int kBlendTableRows = 38;

struct D3D11BlendRow {
    int32_t pixelShaderVariant; // 0-6
    D3D11_RENDER_TARGET_BLEND_DESC target;
    int32_t alphaZeroDiscard; // one-texture draws with blending and no alpha test discard alpha 0
};

extern const D3D11BlendRow D3D11BlendTable[kBlendTableRows];
