// Small target entries of this back end: whether a graph can serve as the
// depth buffer of drawing, the refresh timer of the front screen and the
// device's dialog-box mode.
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/graphics/display_present.h"
#include "rezov/graphics/graph_handle.h"

int Graphics_D3D9_CheckDepthTargetGraph(GraphHandleData *graph) {
    if (graph == nullptr) {
        return 0;
    }
    if (graph->image == nullptr || !graph->image->format.drawable || graph->image->tileCount < 1 ||
        graph->image->tiles == nullptr || graph->image->tiles[0].texture == nullptr) {
        return -1;
    }
    return D3D9TileTexture(graph->image->tiles[0])->depth != nullptr ? 0 : -1;
}

int Graphics_D3D9_SetFrontScreenTimer(DxHandleValue target) {
    // The graphics core's timer is the one the message pump serves; drawing
    // into the front screen arms it.
    return SoftwareSetFrontScreenTimer(target);
}

int Graphics_D3D9_SetDialogBoxMode(int mode) {
    if (D3D9_IsDeviceValid() == 0) {
        return 0;
    }
    Graphics_D3D9_EndScene();
    D3D9Device_SetDialogBoxMode(mode != 0 ? 1 : 0);
    return 0;
}
