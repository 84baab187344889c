/*
 * Connects user shader handles and user-shader draws to the D3D9 state cache and draw-state
 * selection. Shader handles are turned into device objects only when their kind matches; otherwise
 * the slot is unbound and -1 returned. The filter quad draws one textured screen-space strip
 * immediately, after flushing queued geometry. SetupUserShaderDraw sets alpha test, blending,
 * shader textures, vertex input and both shaders in that order, and its result is the pixel
 * shader's. PrepareWhenNeeded skips full state selection when nothing has changed since the last
 * one with the same flag word.
 */
#include "rezov/d3d9/user_shader_draw.h"

#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/shader_handles.h"

namespace {

// Screen-space position (16 bytes), colour (4) and one UV pair (8) give the 28-byte stride used by
// the quad draw.
constexpr int kFormat2DTexture = 2;  // XYZRHW, DIFFUSE, TEX1
constexpr int kFormat2DTwoPairs = 4; // XYZRHW, DIFFUSE, SPECULAR, TEX2
constexpr int kFormat3DTwoPairs = 8; // XYZ, NORMAL, DIFFUSE, SPECULAR, TEX2
// User declaration indices are offset by this into the standard declaration table.
constexpr int kFirstUserDeclaration = 10;

// Null for non-positive handles, unknown handles, or a handle of the other shader kind.
GpuObject *ShaderOf(DxHandleValue handle, int kind) {
    if (handle <= 0) {
        return nullptr;
    }
    const ShaderHandleData *shader = GetShaderHandleData(handle);
    if (shader == nullptr || shader->kind != kind) {
        return nullptr;
    }
    return Graphics_D3D9_ShaderObject(shader);
}

// Runs full draw-state selection only when the draw settings or the cache report a change, or the
// flag word differs from the last one prepared.
void PrepareWhenNeeded(int flags) {
    if (DrawSettings.stateChanged != 0 || D3D9Cache.stateChanged != 0 ||
        D3D9Cache.lastFlags != static_cast<uint32_t>(flags)) {
        Graphics_D3D9_SetupDrawState(flags);
    }
}

} // namespace

int Graphics_D3D9_SetUserVertexShader(DxHandleValue shader) {
    GpuObject *object = ShaderOf(shader, kShaderKindVertex);
    if (object == nullptr) {
        // An invalid handle unbinds the vertex shader rather than leaving the previous one bound.
        Graphics_D3D9_SetVertexShader(nullptr, 0);
        return -1;
    }
    return Graphics_D3D9_SetVertexShader(static_cast<IDirect3DVertexShader9 *>(object), 0);
}

int Graphics_D3D9_SetUserPixelShader(DxHandleValue shader) {
    GpuObject *object = ShaderOf(shader, kShaderKindPixel);
    if (object == nullptr) {
        Graphics_D3D9_ResetPixelShader(0);
        return -1;
    }
    return Graphics_D3D9_SetPixelShader(static_cast<IDirect3DPixelShader9 *>(object), 0);
}

int Graphics_D3D9_DrawFilterQuad(const void *vertices, GraphHandleData *graph, int tile) {
    if (!D3D9_IsDeviceValid() || vertices == nullptr) {
        return -1;
    }
    // Queued batch and model geometry is drawn first so it keeps the bindings it was queued with.
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_SetBlendTexture(nullptr, 0, 0);
    // The flag word for an untextured quad; a valid tile adds 0x8000 (giving 0xD079), and the
    // image's alpha channel and alpha test add 0x10000 and 0x20000.
    int flags = 0x5079;
    // A missing image or an out-of-range tile draws the quad with no texture.
    if (graph != nullptr && graph->image != nullptr && tile >= 0 && tile < graph->image->tileCount) {
        D3D9GraphTexture *texture = D3D9TileTexture(graph->image->tiles[tile]);
        Graphics_D3D9_SetDrawTexture(texture != nullptr ? texture->texture : nullptr);
        flags = 0xD079;
        if (graph->image->format.alphaChannel != 0) {
            flags |= 0x10000;
        }
        if (graph->image->format.alphaTest != 0) {
            flags |= 0x20000;
        }
    } else {
        Graphics_D3D9_SetDrawTexture(nullptr);
    }
    PrepareWhenNeeded(flags);
    Graphics_D3D9_SetVertexFormat(kFormat2DTexture);
    // Two triangles from four vertices read straight from the caller's memory at 28 bytes each.
    D3D9Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, 28);
    ++D3D9Batch.drawCalls;
    return 0;
}

// Must run before a user-shader draw. bits is combined with 0x7500 for state selection, and
// layerFlag picks constant mask 3 or 9.
int Graphics_D3D9_SetupUserShaderDraw(int bits, int declarationIndex, int fvfChoice, int layerFlag) {
    if (!D3D9_IsDeviceValid()) {
        return -1;
    }
    if (D3D9Selection.drawTexture != nullptr) {
        Graphics_D3D9_SetDrawTexture(nullptr);
    }
    PrepareWhenNeeded(bits | 0x7500);
    Graphics_D3D9_ShaderConstant_SetUseMask(&D3D9Constants, layerFlag ? 3 : 9);
    Graphics_D3D9_SetVertexDeclaration(nullptr);

    // Alpha test and blending from the draw state, as the selection of an
    // ordinary draw would give them.
    int testFunction = kD3DCmpGreater;
    int testRef = 0;
    // Mode -1 means no test is set; GREATER with reference 0 then drops only fully transparent
    // pixels.
    if (DrawSettings.alphaTestMode != -1) {
        testFunction = DrawSettings.alphaTestMode;
        testRef = DrawSettings.alphaTestRef;
    }
    D3D9BlendRow row = D3D9BlendTable[D3D9BlendRowOf(DrawSettings.blendMode)];
    // Row 3 is replaced when the device supports blend operations: the result becomes destination
    // minus source times source alpha.
    if (D3D9BlendRowOf(DrawSettings.blendMode) == 3 && D3D9Device.blendOperation) {
        row.srcBlend = kD3DBlendSrcAlpha;
        row.destBlend = kD3DBlendOne;
        row.blendOp = kD3DBlendOpRevSubtract;
    }
    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHAFUNC, static_cast<uint32_t>(testFunction));
    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHAREF, static_cast<uint32_t>(testRef));
    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHATESTENABLE, 1);
    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHABLENDENABLE, static_cast<uint32_t>(row.alphaBlendEnable));
    const int blendValues[3][2] = {
        {D3DRS_SRCBLEND, row.srcBlend}, {D3DRS_DESTBLEND, row.destBlend}, {D3DRS_BLENDOP, row.blendOp}};
    for (const auto &v : blendValues) {
        // Negative table values leave that render state as the cache already has it.
        if (v[1] >= 0) {
            Graphics_D3D9_SetRenderStateCached(v[0], static_cast<uint32_t>(v[1]));
        }
    }
    Graphics_D3D9_SetRenderStateCached(D3DRS_SEPARATEALPHABLENDENABLE, 0);

    // The shader texture slots, up to the last one in use.
    D3D9UserDrawTextures textures{};
    // count ends one past the last bound slot: with slots 0 and 2 bound it is 3 and slot 1 stays
    // 0.
    for (int s = 0; s < kShaderTextureSlots; ++s) {
        IDirect3DTexture9 *texture = D3D9HandleTexture(DrawSettings.shaderTextures[s]);
        textures.entries[s] = reinterpret_cast<uintptr_t>(texture);
        if (texture != nullptr) {
            textures.count = s + 1;
        }
    }
    Graphics_D3D9_PrepareDrawState(&textures, 0);
    Graphics_D3D9_ResetTexCoordIndices();

    // A negative index means no user declaration: the fixed-function format with two texture pairs
    // is used instead, 2D or 3D by fvfChoice.
    if (declarationIndex < 0) {
        Graphics_D3D9_ResetVertexShader(0);
        Graphics_D3D9_SetVertexFormat(fvfChoice ? kFormat2DTwoPairs : kFormat3DTwoPairs);
    } else {
        const int index = kFirstUserDeclaration + declarationIndex;
        // declarationIndex 2 selects table entry 12; past the table end no declaration is bound.
        Graphics_D3D9_SetVertexDeclaration(index < kD3D9StandardFormats ? D3D9Decls.standard[index] : nullptr);
        Graphics_D3D9_SetUserVertexShader(DrawSettings.vertexShader);
    }
    return Graphics_D3D9_SetUserPixelShader(DrawSettings.pixelShader);
}
