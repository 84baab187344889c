// What the state files of the Direct3D 11 back end share: the state itself
// under a short name, the device check, and the draw of what is queued with
// the old state before a change.
#pragma once

#include "rezov/d3d11/state_objects.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"

namespace d3d11_state {

inline D3D11DeviceState &S = D3D11State;

inline bool NoDevice() {
    return D3DObjects.device == nullptr;
}

// Draws what is queued with the old state before a change.
inline void FlushBeforeChange() {
    Graphics_Platform_FlushVertexBatch(0);
    CallFlushPendingModelDraw();
}

} // namespace d3d11_state
