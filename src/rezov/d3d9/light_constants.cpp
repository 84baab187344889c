/*
 * Keeps the Direct3D 9 back end's lights and material in D3D9Lights and mirrors them into shader
 * constant registers for the model shaders, next to the fixed-function device calls. Setting or
 * enabling a light, or changing the material, first flushes the batched vertices and the pending
 * model draw, so geometry already queued draws with the old constants. Lights 0-5 get a
 * seven-register pixel block from register 32. Lights 0-3 also get a vertex block from register 14
 * and vertex bool flags. Higher indices live only in the record and on the device. Ambient
 * registers hold a light's ambient times the material's, so each light or material change that
 * gets past the checks ends in Graphics_D3D9_UpdateLightColors.
 */
#include "rezov/d3d9/light_constants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"

// The scans over lights all stop at highestEnabled, so it must stay at or above the highest
// enabled index or that light is skipped.
D3D9LightState D3D9Lights;

namespace {

bool HasDevice() {
    return D3D9_IsDeviceValid() != 0;
}

// Draws what is already queued, both the batch and the pending model, before any constant changes,
// so that geometry meets the constants it was queued under.
void FlushAll() {
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
}

// Writes count four-float registers starting at register first; seven registers take the 28 floats
// of a light block.
void SetFloats(int kind, int first, const float *values, int count) {
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kind, 0, first, values, count, 1);
}

// A point through the core's view matrix (row vectors), and a direction through its 3x3 part.
void ToView(const float in[3], float w, float out[4]) {
    const Matrix4x4F &v = Transforms.view.f;
    for (int c = 0; c < 3; ++c) {
        // A w of 1 adds the view's translation row and a w of 0 leaves it out, so directions only
        // turn. With a view that only moves by (0, 0, 5), the point (1, 2, 3) becomes (1, 2, 8)
        // while the direction (0, 0, 1) stays (0, 0, 1).
        out[c] = in[0] * v.m[0][c] + in[1] * v.m[1][c] + in[2] * v.m[2][c] + w * v.m[3][c];
    }
    out[3] = w;
}

// The seven registers of a light's block; the last one's w is the light's
// kind (1 point, 2 spot, 3 directional) while it is enabled, else 0, so
// that the model shaders light only the enabled lights.
void LightBlock(const D3DLIGHT9 &l, int enabled, float block[28]) {
    const float position[3] = {l.Position.x, l.Position.y, l.Position.z};
    const float direction[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
    ToView(position, 1.0f, block);
    ToView(direction, 0.0f, block + 4);
    // Registers 2-4 hold the diffuse, specular and ambient colours, four floats each. The ambient
    // register is later overwritten with the product of light and material ambient by
    // Graphics_D3D9_UpdateLightColors.
    std::memcpy(block + 8, &l.Diffuse, 16);
    std::memcpy(block + 12, &l.Specular, 16);
    std::memcpy(block + 16, &l.Ambient, 16);
    // Register 5 holds the range squared, then the falloff and the first two attenuation factors.
    block[20] = l.Range * l.Range;
    block[21] = l.Falloff;
    block[22] = l.Attenuation0;
    block[23] = l.Attenuation1;
    // Register 6 holds the spot cone: the cosine of half the outer angle and the reciprocal of its
    // gap to the cosine of half the inner angle. Theta π/3 and Phi π/2 give 0.866 and 0.707, a gap
    // of 0.159 and 6.29. A gap under 1e-7, as with equal angles, gives 100000 instead of a
    // division by almost zero.
    const float cosPhi = std::cos(l.Phi / 2.0f);
    const float difference = std::cos(l.Theta / 2.0f) - cosPhi;
    block[24] = l.Attenuation2;
    block[25] = cosPhi;
    block[26] = difference < 1e-7f ? 100000.0f : 1.0f / difference;
    block[27] = enabled != 0 && l.Type >= 1 && l.Type <= 3 ? static_cast<float>(l.Type) : 0.0f;
}

} // namespace

// Disabled lights and those past highestEnabled are skipped and keep whatever ambient their
// registers last got. Each product lands on the ambient register of that light's blocks. Vertex
// 18+7i is the fifth register of the block at 14+7i, pixel 11+3i the third of the colour copy at
// 9+3i, and pixel 36+7i the fifth of the block at 32+7i.
int Graphics_D3D9_UpdateLightColors() {
    const D3DMATERIAL9 &m = D3D9Lights.material;
    for (int i = 0; i <= D3D9Lights.highestEnabled && i < kD3D9Lights; ++i) {
        if (!D3D9Lights.enabled[i]) {
            continue;
        }
        const D3DCOLORVALUE &a = D3D9Lights.lights[i].Ambient;
        const float ambient[4] = {a.r * m.Ambient.r, a.g * m.Ambient.g, a.b * m.Ambient.b, a.a * m.Ambient.a};
        if (i < 4) {
            SetFloats(kD3D9VertexFloat, 18 + 7 * i, ambient, 1);
            SetFloats(kD3D9PixelFloat, 11 + 3 * i, ambient, 1);
        }
        if (i < 6) {
            SetFloats(kD3D9PixelFloat, 36 + 7 * i, ambient, 1);
        }
    }
    // Register 1 of both shader stages gets the global ambient times the material ambient, plus
    // the material's emissive.
    const float *g = D3D9Lights.ambient;
    const float global[4] = {g[0] * m.Ambient.r + m.Emissive.r, g[1] * m.Ambient.g + m.Emissive.g,
                             g[2] * m.Ambient.b + m.Emissive.b, g[3] * m.Ambient.a + m.Emissive.a};
    SetFloats(kD3D9VertexFloat, 1, global, 1);
    SetFloats(kD3D9PixelFloat, 1, global, 1);
    return 0;
}

namespace {

// The shader blocks of a light from its record and the current view.
void UploadLightBlock(int index) {
    const D3DLIGHT9 &light = D3D9Lights.lights[index];
    float block[28];
    LightBlock(light, D3D9Lights.enabled[index], block);
    // Each of lights 0-5 has its full block at pixel register 32+7i. Lights 0-3 also have it at
    // vertex register 14+7i, and their three colour registers (diffuse, specular, ambient) at
    // pixel register 9+3i. Index 6 or more would run past these ranges, so callers stop below 6.
    SetFloats(kD3D9PixelFloat, 32 + 7 * index, block, 7);
    if (index < 4) {
        SetFloats(kD3D9VertexFloat, 14 + 7 * index, block, 7);
        SetFloats(kD3D9PixelFloat, 9 + 3 * index, block + 8, 3);
    }
}

} // namespace

int Graphics_D3D9_RefreshLightBlocks() {
    // Only indices below 6 and no higher than highestEnabled have blocks to refresh.
    for (int i = 0; i < 6 && i <= D3D9Lights.highestEnabled; ++i) {
        if (D3D9Lights.enabled[i]) {
            UploadLightBlock(i);
        }
    }
    // The blocks hold the raw ambient colours; the material's share goes on again.
    return Graphics_D3D9_UpdateLightColors();
}

// Fails with -1 without a device or with an index outside 0-255. For lights 0-3, vertex bool
// registers 5+3i and 6+3i take "point or spot" and "spot" from the type, so a directional light
// (3) sets both to 0. Register 4+3i is left to Graphics_D3D9_EnableLight. The result is that of
// the device's own SetLight, made after the constants and the shader index.
int Graphics_D3D9_SetLight(int index, const D3DLIGHT9 &light) {
    if (!HasDevice() || index < 0 || index >= kD3D9Lights) {
        return -1;
    }
    FlushAll();
    D3D9Lights.lights[index] = light;
    if (index < 6) {
        UploadLightBlock(index);
        if (index < 4) {
            const int32_t kinds[2] = {light.Type == 1 || light.Type == 2 ? 1 : 0, light.Type == 2 ? 1 : 0};
            Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexBool, 0, 5 + 3 * index, kinds, 2, 1);
        }
    }
    Graphics_D3D9_UpdateLightColors();
    Graphics_D3D9_UpdateLightingShaderIndex();
    return D3D9Device_SetLight(static_cast<uint32_t>(index), &light) == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_EnableLight(int index, int on) {
    if (!HasDevice() || index < 0 || index >= kD3D9Lights) {
        return -1;
    }
    FlushAll();
    // Stored as 0 or 1. Turning a light on raises highestEnabled by a max. Turning off the highest
    // searches down from index-1 and stops above 0, so 0 is the fallback. With lights 0, 2 and 5
    // enabled, disabling 5 gives 2.
    D3D9Lights.enabled[index] = on != 0 ? 1 : 0;
    if (on) {
        D3D9Lights.highestEnabled = std::max(D3D9Lights.highestEnabled, index);
    } else if (index == D3D9Lights.highestEnabled) {
        int highest = 0;
        for (int i = index - 1; i > 0; --i) {
            if (D3D9Lights.enabled[i]) {
                highest = i;
                break;
            }
        }
        D3D9Lights.highestEnabled = highest;
    }
    Graphics_D3D9_UpdateLightColors();
    if (index < 4) {
        float block[28];
        // The block is rebuilt only for its last register, whose w now carries the light's type or
        // 0, and that register goes to vertex register 20+7i.
        LightBlock(D3D9Lights.lights[index], D3D9Lights.enabled[index], block);
        SetFloats(kD3D9VertexFloat, 20 + 7 * index, block + 24, 1);
    }
    // The vertex enable flag at 4+3i is written only while hardware is in use.
    if (index < 4 && DeviceCaps.hardwareInUse) {
        const int32_t flag = on != 0 ? 1 : 0;
        Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexBool, 0, 4 + 3 * index, &flag, 1, 1);
    }
    Graphics_D3D9_UpdateLightingShaderIndex();
    return D3D9Device_LightEnable(static_cast<uint32_t>(index), on) == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_SetMaterial(const D3DMATERIAL9 &material) {
    if (!HasDevice()) {
        return -1;
    }
    // Everything is skipped, the flush included, when the material is byte-equal to the stored
    // one. That does not apply while D3D9Cache.force is set or before any material is stored.
    if (D3D9Cache.force == 0 && D3D9Lights.materialKnown &&
        std::memcmp(&D3D9Lights.material, &material, sizeof material) == 0) {
        return 0;
    }
    FlushAll();
    D3D9Lights.material = material;
    D3D9Lights.materialKnown = 1;
    float block[12];
    std::memcpy(block, &material.Diffuse, 16);
    std::memcpy(block + 4, &material.Specular, 16);
    block[8] = material.Power;
    block[9] = block[10] = block[11] = 0.0f;
    // Diffuse, specular and one register of power padded with zeros go to vertex registers 11-13
    // and pixel registers 2-4. The colours are then recomputed because each ambient product
    // depends on the material.
    SetFloats(kD3D9VertexFloat, 11, block, 3);
    SetFloats(kD3D9PixelFloat, 2, block, 3);
    Graphics_D3D9_UpdateLightColors();
    return D3D9Device_SetMaterial(&material) == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_UpdateShadowMapMatrices() {
    for (int slot = 0; slot < 3; ++slot) {
        float rows[16];
        const DxHandleValue handle = DrawSettings.shadowMaps[slot];
        const ShadowMapData *map = handle != 0 ? GetShadowMapData(handle) : nullptr;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                // Element m[c][r] goes into row r, so each register holds one column of the
                // matrix. Without a map, column 3 gives -1 and the rest 0.
                rows[r * 4 + c] = map != nullptr ? map->viewProjection.m[c][r] : (c == 3 ? -1.0f : 0.0f);
            }
        }
        SetFloats(kD3D9VertexFloat, 44 + 4 * slot, rows, 4);
    }
    return 0;
}

int Graphics_D3D9_UpdateShadowMapParams() {
    // Five floats per slot at offsets 0, 5 and 10 cross register boundaries; the 16th float stays
    // 0 and four registers are uploaded. Each slot holds depth biases 0 and 2, then one flag per
    // backend light.
    float block[16] = {};
    // Only this many lights are looked at. With highestBackendLight 0, the flags of lights 1 and 2
    // stay at 1 in every slot that has a map.
    const int enabledCount = std::min(Transforms.highestBackendLight + 1, 3);
    for (int slot = 0; slot < 3; ++slot) {
        float *v = block + 5 * slot;
        const DxHandleValue handle = DrawSettings.shadowMaps[slot];
        const ShadowMapData *map = handle != 0 ? GetShadowMapData(handle) : nullptr;
        if (map == nullptr) {
            const float empty[5] = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
            std::memcpy(v, empty, sizeof empty);
            continue;
        }
        v[0] = map->depthBias[0];
        v[1] = map->depthBias[2];
        for (int light = 0; light < 3; ++light) {
            bool used = false;
            if (light < enabledCount) {
                const int index = Transforms.enabledLights[light];
                const LightRecord *record = index >= 0 && index < kLightSlots ? Transforms.lights[index] : nullptr;
                used = record != nullptr && record->shadowMapUse[slot] == 0;
            }
            // A flag is 0 when that enabled light's record has shadowMapUse for this slot equal to
            // 0; it is 1 otherwise, including when the record is missing.
            v[2 + light] = used ? 0.0f : 1.0f;
        }
    }
    SetFloats(kD3D9PixelFloat, 18, block, 4);
    return 0;
}
