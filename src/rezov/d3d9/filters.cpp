/*
 * Runs the image filter passes on the Direct3D 9 back end. FilterPlanPasses fixes the pass count,
 * resolves a multisampled gradient graph and stores the draw state in D3D9FilterSaved before
 * setting filter defaults. For each pass, FilterPassTarget picks the source and target through the
 * shared pass plan, using a PassDevice that hands out work graphs and gathers tiles. Each kind
 * then draws through Pass and Filter_Apply, which bind the target and draw a pre-transformed quad.
 * FilterPassesDone gives the stored state back, and FilterEnd hands a result drawn elsewhere to
 * the shared copy with a back-screen stretch.
 */
#include "rezov/d3d9/filters.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "rezov/base/log.h"
#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/user_shader_draw.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/filter_kinds.h"
#include "rezov/graphics/filter_pass_plan.h"
#include "rezov/graphics/filter_shader_table.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/screen_capture.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"

// Draw state held from FilterPlanPasses to FilterPassesDone; its active flag tells
// FilterPassesDone whether there is anything to give back.
D3D9FilterState D3D9FilterSaved{};

namespace {

// Used only when no vertex shader drives the draw; each format must match the byte layout of the
// vertex struct drawn with it.
constexpr uint32_t kFvfQuad = 0x2C4;       // XYZRHW, DIFFUSE, SPECULAR, TEX2
constexpr uint32_t kFvfEightPairs = 0x844; // XYZRHW, DIFFUSE, TEX8
// The standard formats (and declarations) of the same two vertex layouts.
constexpr int kFormatQuad = 4;
constexpr int kFormatEightPairs = 9;

// A vertex of the plain quad: two coordinate pairs (40 bytes).
struct QuadVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
// The draw passes sizeof as the stride, so both structs must stay exactly the size their formats
// describe.
static_assert(sizeof(QuadVertex) == 40);
static_assert(sizeof(D3D9FilterVertex8) == 84);

// Work graphs looked up by GetWorkGraph with an index built from the float kind and width, plus
// size and slot.
FilterWorkGraphTable workGraphs;

// Decides whether kinds get more than one pass and whether the pass plan and final copy run at
// all.
bool Programmable() {
    return DeviceCaps.programmableShaders != 0;
}

// Null when the graph has no texture tile; SurfaceOf uses it, so a graph acts as the surface of
// its first tile.
D3D9GraphTexture *FirstTileOf(GraphHandleData *graph) {
    const GraphTile *tile = FirstTextureTile(graph);
    return tile != nullptr ? D3D9TileTexture(*tile) : nullptr;
}

// A pass source or target on the device.
struct Surface {
    IDirect3DTexture9 *texture = nullptr; // what a pass reads
    IDirect3DSurface9 *face = nullptr;    // its single-sample level 0
    IDirect3DSurface9 *target = nullptr;  // what a pass draws into
    // Set only for graphs with a multisample surface; the target is then that surface, and
    // Filter_Apply resolves it into face after drawing.
    IDirect3DSurface9 *multisample = nullptr;
    int width = 0, height = 0; // of the texture or surface
};

// Resets *s, then resolves the back screen, a graph or a shadow map. It fails for any other
// handle, a graph without a texture tile, a shadow map without a record, or a null face. The size
// is read from the face's description.
bool SurfaceOf(DxHandleValue handle, Surface *s) {
    *s = Surface{};
    if (handle == kBackScreen) {
        // The sub back buffer is used when present; its texture stays null otherwise, so
        // Filter_Apply refuses the back screen as a source in that case.
        s->face = D3D9Device.subBackBuffer != nullptr ? D3D9Device.subBackBuffer : D3D9Device.backBuffer;
        s->texture = D3D9Device.subBackBufferTexture;
        s->target = s->face;
    } else if (GraphHandleData *graph = GetGraphHandleData(handle)) {
        D3D9GraphTexture *t = FirstTileOf(graph);
        if (t == nullptr) {
            return false;
        }
        s->texture = t->texture;
        s->face = t->faces[0];
        s->multisample = t->multisample;
        // Drawing goes into the multisample surface when there is one, while reading uses the
        // texture, so a resolve must come between them.
        s->target = t->multisample != nullptr ? t->multisample : t->faces[0];
    } else if (IsFilterShadowMap(handle)) {
        D3D9ShadowMapRecord *r = D3D9ShadowMapObjects(GetShadowMapData(handle));
        if (r == nullptr) {
            return false;
        }
        s->texture = r->texture;
        s->face = r->surface;
        s->target = r->surface;
    } else {
        return false;
    }
    if (s->face == nullptr) {
        return false;
    }
    D3DSURFACE_DESC desc;
    s->face->GetDesc(&desc);
    s->width = static_cast<int>(desc.Width);
    s->height = static_cast<int>(desc.Height);
    return true;
}

// The common start of a kind: a device, point sampling unless the kind
// keeps the linear sampling of the state bracket, and the shader.
DxHandleValue Begin(FilterRun *run, int file, bool point = true) {
    // Returns -1 without a valid device or a usable pass source; otherwise the file's shader,
    // taken from cache slot kD3D9FilterCacheFirst plus the file number, with CreateShader as the
    // way to make it.
    if (!D3D9_IsDeviceValid() || !IsFilterSource(run->passSource)) {
        return -1;
    }
    if (point) {
        // Mode 0 replaces mode 1, which the state bracket sets; callers passing point false keep
        // mode 1.
        SetDrawSamplingMode(0);
    }
    return FilterFileShader(&FilterShaderCache[kD3D9FilterCacheFirst + file], file, Graphics_D3D9_Filter_CreateShader);
}

// One pass of a kind: the shader settings kept, the registers written into
// layer 1, the shader (and a second graph on texture slot 1) put in the
// draw state, the quad drawn, and all of it given back.
int Pass(FilterRun *run, DxHandleValue shader, const FilterRegisters &registers, int savedSlots,
         DxHandleValue second = -1, int factor = 1, const D3D9FilterVertex8 *vertices = nullptr) {
    // Saved before anything changes, so the restore brings back the caller's shaders and the first
    // savedSlots texture slots, clamped to one or two.
    D3D9ShaderSettings saved{};
    Graphics_D3D9_Filter_SaveShaderSettings(&saved, savedSlots);
    if (registers.count > 0) {
        // Registers start at register 0 of layer 1; the reset after the draw undoes the same
        // count.
        Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9PixelFloat, 1, 0, registers.f, registers.count, 1);
    }
    SetUsePixelShader(shader);
    if (second >= 0) {
        // The restore covers slot 1 only when savedSlots is 2.
        SetShaderTextureSlot(1, second);
    }
    // Both restores run whether the draw succeeded or not, and the draw's result is returned after
    // them.
    const int result = Graphics_D3D9_Filter_Apply(run, factor, vertices);
    Graphics_D3D9_Filter_RestoreShaderSettings(&saved);
    if (registers.count > 0) {
        Graphics_D3D9_ShaderConstant_Reset(&D3D9Constants, kD3D9PixelFloat, 1, 0, registers.count);
    }
    return result;
}

// The float kind and channel bits of a pass source or target.
void KindOf(DxHandleValue handle, int *kind, int *bits) {
    *kind = 0;
    *bits = 32;
    // The back screen uses the screen's colour bits; a graph without image data keeps kind 0 and
    // 32 bits.
    if (handle == kBackScreen) {
        *bits = GraphicsScreen.colourBits;
    } else if (GraphHandleData *graph = GetGraphHandleData(handle)) {
        if (graph->image != nullptr) {
            *kind = graph->image->format.floatChannels ? 1 : 0;
            *bits = graph->image->format.channelBits;
        }
    } else if (IsFilterShadowMap(handle)) {
        // Shadow maps count as 16 bits; the float kind follows the record's float flag and is 0
        // when there is no record.
        D3D9ShadowMapRecord *r = D3D9ShadowMapObjects(GetShadowMapData(handle));
        *kind = r != nullptr && r->floatData ? 1 : 0;
        *bits = 16;
    }
}

// Codes without a version on this back end: their passes draw nothing, so
// they take no work graph and leave nothing to copy.
bool NoVersion(int code) {
    return code == FilterSsao || code == FilterFloatColorScale;
}

} // namespace

// Picks one of three cache indexes through kind*2+wide: 0 for integer graphs, 2 for 16-bit float
// and 3 for 32-bit float. For example, floatKind 1 with bits 16 gives index 2. Integer graphs keep
// the drawable defaults, so bits matter only for float kinds.
DxHandleValue Graphics_D3D9_Filter_GetWorkGraph(int floatKind, int bits, int width, int height, int slot) {
    const int kind = floatKind != 0 ? 1 : 0;
    const int wide = kind == 1 && bits == 32 ? 1 : 0;
    GraphCreateParams params;
    SetDrawableGraphCreateParams(&params);
    if (kind == 1) {
        params.drawableFloat = 1;
        params.floatChannels = 1;
        params.channelCount = 4;
        params.drawableChannelCount = 4;
        params.channelBits = wide ? 32 : 16;
    }
    return workGraphs.Get(params, kind * 2 + wide, width, height, slot);
}

// Returns -1 for a null name or a file the back end's archive lacks; the length passed includes
// the terminating zero.
DxHandleValue Graphics_D3D9_Filter_CreateShader(const char *fileName) {
    if (fileName == nullptr) {
        return -1;
    }
    const char *code = Graphics_D3D9_FindShaderFile(fileName);
    if (code == nullptr) {
        return -1;
    }
    return CreateShaderFromMemory(kShaderKindPixel, code, static_cast<int>(std::strlen(code) + 1), 0);
}

// The target becomes render target 0 with a viewport covering its whole size. Returns -1 when
// either handle is unusable, the source has no texture or the target has no surface; otherwise 0.
int Graphics_D3D9_Filter_Apply(FilterRun *run, int factor, const D3D9FilterVertex8 *vertices) {
    if (!IsFilterSource(run->passSource) || !IsFilterTarget(run->passTarget)) {
        return -1;
    }
    Surface source, target;
    if (!SurfaceOf(run->passSource, &source) || source.texture == nullptr || !SurfaceOf(run->passTarget, &target) ||
        target.target == nullptr) {
        return -1;
    }
    Graphics_D3D9_SetRenderTarget(target.target, 0);
    // The quad is placed in the target's own pixels.
    Graphics_D3D9_SetViewportRect(0, 0, target.width, target.height);

    QuadVertex quad[4] = {};
    if (vertices == nullptr) {
        int w = run->x2 - run->x1;
        int h = run->y2 - run->y1;
        // Only positive factors other than 1 divide, with integer truncation: a 100x50 rectangle
        // at factor 4 gives a 25x12 quad.
        if (factor != 1 && factor > 0) {
            w /= factor;
            h /= factor;
        }
        // The corners move half a pixel up and left, so each pixel centre samples the matching
        // texel centre under Direct3D 9 rasterisation rules.
        const float left = static_cast<float>(run->destX) - 0.5f;
        const float top = static_cast<float>(run->destY) - 0.5f;
        const float right = static_cast<float>(run->destX + w) - 0.5f;
        const float bottom = static_cast<float>(run->destY + h) - 0.5f;
        const float W = static_cast<float>(source.width);
        const float H = static_cast<float>(source.height);
        // Strip order: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, drawn as two
        // triangles.
        for (int corner = 0; corner < 4; ++corner) {
            const bool isRight = corner % 2 == 1;
            const bool isBottom = corner >= 2;
            QuadVertex &v = quad[corner];
            v.x = isRight ? right : left;
            v.y = isBottom ? bottom : top;
            v.rhw = 1.0f;
            // The source rectangle is divided by the full texture size: x1 64 on a 256-wide
            // texture gives u 0.25. The second pair, diffuse and specular stay zero.
            v.u0 = static_cast<float>(isRight ? run->x2 : run->x1) / W;
            v.v0 = static_cast<float>(isBottom ? run->y2 : run->y1) / H;
        }
    }
    // The pass source goes into shader texture slot 0 before the user shader draw is set up.
    DrawSettings.shaderTextures[0] = run->passSource;
    // Pending batched vertices and model draws are flushed before this draw's own vertex state is
    // set.
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_SetupUserShaderDraw(0, 0, 1, 1);
    // Index 4 or 9 picks the standard declaration matching QuadVertex or D3D9FilterVertex8.
    const int format = vertices == nullptr ? kFormatQuad : kFormatEightPairs;
    if (D3D9Cache.vertexShader == nullptr && D3D9Shaders.base2DVertexShader != nullptr &&
        D3D9Decls.standard[format] != nullptr) {
        // The face's own vertex stage does not feed a program's inputs: the
        // built-in 2D vertex shader takes the same vertices and hands their
        // colour and first two coordinate pairs on, as for the built-in
        // pixel shaders.
        Graphics_D3D9_SetVertexShader(D3D9Shaders.base2DVertexShader, 1);
        Graphics_D3D9_SetVertexDeclaration(D3D9Decls.standard[format]);
    } else {
        // Fixed-function path, taken when a vertex shader is already cached or the built-in shader
        // or declaration is missing.
        Graphics_D3D9_SetFVF(vertices == nullptr ? kFvfQuad : kFvfEightPairs);
    }
    if (vertices == nullptr) {
        D3D9Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
    } else {
        D3D9Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(D3D9FilterVertex8));
    }
    ++D3D9Batch.drawCalls;
    // A multisampled target is resolved into its face after ending the scene, so the next pass or
    // copy reads the drawn pixels.
    if (target.multisample != nullptr) {
        Graphics_D3D9_EndScene();
        Graphics_D3D9_ResolveMultiSampleSurface(target.multisample, target.face);
    }
    return 0;
}

// Stores the caller's render targets, 2D depth, blend, sampling, alpha test, fog and lighting,
// then applies filter defaults. Those are no 2D depth, blend mode mode (14 when mode is 0) with
// parameter 255, sampling 1, alpha test 8 with reference 0, and no fog or lighting. Targets 1 to 7
// are unbound and the depth-stencil surface detached, so passes draw into one colour target only.
void Graphics_D3D9_Filter_BeginState(D3D9FilterState *state, int mode) {
    for (int slot = 0; slot < 8; ++slot) {
        state->targets[slot] = D3D9Cache.renderTargets[slot];
        if (slot > 0 && state->targets[slot] != nullptr) {
            Graphics_D3D9_SetRenderTarget(nullptr, slot);
        }
    }
    state->depth2D = DrawSettings.depth2DEnable;
    state->blendMode = DrawSettings.blendMode;
    state->blendParam = DrawSettings.blendParam;
    state->samplingMode = DrawSettings.samplingMode;
    state->alphaTestMode = DrawSettings.alphaTestMode;
    state->alphaTestRef = DrawSettings.alphaTestRef;
    state->fog = Transforms.fogEnable;
    state->lighting = Transforms.lightingOff ? 0 : 1;
    SetUseZBuffer2D(0);
    SetBlendModeParam(mode != 0 ? mode : 14, 255);
    SetDrawSamplingMode(1);
    SetDrawAlphaTest(8, 0);
    SetFogEnable(0);
    SetLightingEnabled(0);
    state->depthStencil = nullptr;
    if (D3DObjects.d3d9Device != nullptr) {
        // The surface obtained here is released in EndState after it is bound again.
        D3D9Device_GetDepthStencilSurface(&state->depthStencil);
        D3D9Device_SetDepthStencilSurface(nullptr);
    }
    state->active = 1;
}

// Undoes BeginState: the depth stencil is rebound and released, targets are rebound, and the
// viewport returns to the draw area when that area is non-empty. Slot 0 is skipped when it was
// null, because Direct3D 9 rejects a null render target 0. Other slots are rebound even when null,
// which unbinds anything a pass left there.
void Graphics_D3D9_Filter_EndState(D3D9FilterState *state) {
    if (D3DObjects.d3d9Device != nullptr) {
        D3D9Device_SetDepthStencilSurface(state->depthStencil);
        D3D_ReleaseObject(state->depthStencil);
    }
    state->depthStencil = nullptr;
    for (int slot = 0; slot < 8; ++slot) {
        if (slot == 0 && state->targets[0] == nullptr) {
            continue;
        }
        Graphics_D3D9_SetRenderTarget(state->targets[slot], slot);
    }
    const IntRect &area = DrawSettings.drawArea;
    if (area.right > area.left && area.bottom > area.top) {
        Graphics_D3D9_SetViewportRect(area.left, area.top, area.right, area.bottom);
    }
    SetLightingEnabled(state->lighting);
    SetFogEnable(state->fog);
    SetDrawAlphaTest(state->alphaTestMode, state->alphaTestRef);
    SetDrawSamplingMode(state->samplingMode);
    SetBlendModeParam(state->blendMode, state->blendParam);
    SetUseZBuffer2D(state->depth2D);
    state->active = 0;
}

// slotCount is clamped to 1..2, so 0 still keeps one slot; the constant use mask is set to 3 for
// the pass.
void Graphics_D3D9_Filter_SaveShaderSettings(D3D9ShaderSettings *settings, int slotCount) {
    settings->vertexShader = DrawSettings.vertexShader;
    settings->pixelShader = DrawSettings.pixelShader;
    settings->count = std::clamp(slotCount, 1, 2);
    for (int i = 0; i < settings->count; ++i) {
        settings->textures[i] = DrawSettings.shaderTextures[i];
    }
    Graphics_D3D9_ShaderConstant_SetUseMask(&D3D9Constants, 3);
}

// Restores only the slots Save kept and leaves the constant use mask as Save set it.
void Graphics_D3D9_Filter_RestoreShaderSettings(const D3D9ShaderSettings *settings) {
    DrawSettings.vertexShader = settings->vertexShader;
    DrawSettings.pixelShader = settings->pixelShader;
    for (int i = 0; i < settings->count; ++i) {
        DrawSettings.shaderTextures[i] = settings->textures[i];
    }
}

// Gauss takes two passes, and so do HSB kinds unless hsbType is 1; everything else takes one, as
// does any run with a second source. Without programmable shaders there is always one pass. The
// scene then begins, and the state is stored with run->constantZero as the blend mode.
int Graphics_D3D9_FilterPlanPasses(FilterRun *run, const FilterParams *params) {
    const bool hsb = run->code == FilterHsb || run->code == FilterHsbPma;
    if (run->secondSourceFlag) {
        run->passCount = 1;
    } else if (run->code == FilterGauss || (hsb && (params == nullptr || params->hsbType != 1))) {
        run->passCount = 2;
    } else {
        run->passCount = 1;
    }
    // Applies only when the target graph is the gradient graph itself, matched by handle.
    if ((run->code == FilterGradientMap || run->code == FilterGradientMapPma) && params != nullptr &&
        run->targetGraph != nullptr && run->targetGraph->header.handle == params->gradientGraph) {
        // The gradient was drawn into just before: its texture must hold it.
        if (D3D9GraphTexture *t = FirstTileOf(run->targetGraph); t != nullptr && t->multisample != nullptr) {
            Graphics_D3D9_EndScene();
            Graphics_D3D9_ResolveMultiSampleSurface(t->multisample, t->faces[0]);
        }
    }
    // FilterPassTarget hands this on as PlanFilterPass's last argument.
    run->workTarget = 1;
    if (!Programmable()) {
        run->passCount = 1;
    }
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_Filter_BeginState(&D3D9FilterSaved, run->constantZero);
    return 0;
}

// EndState clears active, so a second call does nothing.
int Graphics_D3D9_FilterPassesDone() {
    if (D3D9FilterSaved.active) {
        Graphics_D3D9_Filter_EndState(&D3D9FilterSaved);
    }
    return 0;
}

namespace {

// Work graphs of the pass target's and the source's kinds and channel bits;
// tiles gathered by stretching each into the gathering graph.
class PassDevice : public FilterPassDevice {
public:
    PassDevice(DxHandleValue source, DxHandleValue target) {
        KindOf(source, &sourceKind_, &sourceBits_);
        KindOf(target, &targetKind_, &targetBits_);
    }
    // The target side uses the target's kind and bits and the other side the source's, so a 32-bit
    // float source gets 32-bit float work graphs.
    DxHandleValue WorkGraph(bool forTarget, int width, int height, int slot) override {
        return forTarget ? Graphics_D3D9_Filter_GetWorkGraph(targetKind_, targetBits_, width, height, slot)
                         : Graphics_D3D9_Filter_GetWorkGraph(sourceKind_, sourceBits_, width, height, slot);
    }
    // Fails when the gathered handle resolves to no surface; batched vertices are flushed so
    // pending draws come before the tile copies.
    bool BeginGather(DxHandleValue gathered) override {
        if (!SurfaceOf(gathered, &into_)) {
            return false;
        }
        Graphics_D3D9_FlushVertexBuffer(0);
        return true;
    }
    // Copies the tile's region into the same-sized region of the gathering surface with point
    // filtering, skipping tiles without a texture or face. BeginGather must succeed first, since
    // into_ holds the gathering surface.
    void GatherTile(const GraphDrawInfo &info) override {
        D3D9GraphTexture *t = info.tile != nullptr ? D3D9TileTexture(*info.tile) : nullptr;
        if (t == nullptr || t->faces[0] == nullptr) {
            return;
        }
        const FaceRect from{info.srcX, info.srcY, info.srcX + info.width, info.srcY + info.height};
        const FaceRect to{info.destX, info.destY, info.destX + info.width, info.destY + info.height};
        D3D9Device_StretchRect(t->faces[0], &from, into_.face, &to, D3DTEXF_POINT);
    }

private:
    int sourceKind_ = 0, sourceBits_ = 32, targetKind_ = 0, targetBits_ = 32;
    Surface into_;
};

// The same rectangle is used on both sides, so coordinates match one to one; nothing is copied
// when either surface cannot be resolved.
void CopyResultToScreen(DxHandleValue lastTarget, const int rect[4]) {
    Surface from, to;
    if (!SurfaceOf(lastTarget, &from) || !SurfaceOf(kBackScreen, &to)) {
        return;
    }
    Graphics_D3D9_FlushVertexBuffer(0);
    const FaceRect r{rect[0], rect[1], rect[2], rect[3]};
    D3D9Device_StretchRect(from.face, &r, to.face, &r, D3DTEXF_POINT);
}

} // namespace

// Without programmable shaders, or for codes with no version here, each pass draws straight into
// the run's target and the source stays as given. Otherwise both handles must be usable, and the
// shared plan places the pass with work graphs typed by a PassDevice.
int Graphics_D3D9_FilterPassTarget(FilterRun *run, DxHandleValue *passSource, DxHandleValue *passTarget) {
    if (!Programmable() || NoVersion(run->code)) {
        *passTarget = run->passTarget;
        return 0;
    }
    const DxHandleValue source = *passSource;
    if (!IsFilterSource(source) || !IsFilterTarget(run->passTarget)) {
        return -1;
    }
    // The source may be the target while the run draws without a work graph.
    const FilterPassPlan plan = PlanFilterPass(run, source, run->workTarget == 1);
    PassDevice device(source, run->passTarget);
    return PlaceFilterPass(plan, run, device, passSource, passTarget);
}

int Graphics_D3D9_FilterEnd(FilterRun *run, DxHandleValue lastTarget, int lastResult) {
    // The copy runs only after a successful last pass that drew somewhere other than the run's
    // target.
    if (Programmable() && !NoVersion(run->code) && lastResult >= 0 && lastTarget != run->passTarget) {
        CopyFilterResult(run, lastTarget, CopyResultToScreen);
    }
    return 0;
}

namespace {

// Register 0 holds the source size; the memcpy fills registers 1 to 4 with the sixteen weights
// through register 1's pointer.
int Graphics_D3D9_Filter_Gauss(FilterRun *run, int width, float, const float *weights) {
    const DxHandleValue shader = Begin(run, GaussFilterFile(width), false);
    Surface source;
    if (shader < 0 || weights == nullptr || !SurfaceOf(run->passSource, &source)) {
        return -1;
    }
    const float W = static_cast<float>(source.width);
    const float H = static_cast<float>(source.height);
    FilterRegisters r;
    r.At(0)[0] = W;
    r.At(0)[1] = H;
    std::memcpy(r.At(1), weights, 16 * sizeof(float));
    // Touched so that the registers counted reach register 4, which the memcpy filled.
    r.At(4);
    // Registers 5 to 20 hold one offset per tap, computed from the texture size.
    for (int i = 0; i < 16; ++i) {
        GaussTapOffset(run, i, W, H, r.At(5 + i));
    }
    // The rectangle the taps stay inside.
    float *rect = r.At(21);
    rect[0] = static_cast<float>(run->x1);
    rect[1] = static_cast<float>(run->y1);
    rect[2] = static_cast<float>(run->x2);
    rect[3] = static_cast<float>(run->y2);
    if (Pass(run, shader, r, 1) < 0) {
        return -1;
    }
    if (run->passIndex == 0) {
        // The last filtered row is repeated below the image, down to the
        // texture's bottom, so that nothing stale lies under it.
        Surface target;
        const int w = run->x2 - run->x1;
        const int h = run->y2 - run->y1;
        // Only when the texture extends below the filtered rows and there are rows: with destY 0,
        // h 100 and a 128-high texture, row 99 is stretched over rows 100 to 127.
        if (SurfaceOf(run->passTarget, &target) && target.height > run->destY + h && h > 0) {
            const FaceRect from{run->destX, run->destY + h - 1, run->destX + w, run->destY + h};
            const FaceRect to{run->destX, run->destY + h, run->destX + w, target.height};
            Graphics_D3D9_FlushVertexBuffer(0);
            D3D9Device_StretchRect(target.face, &from, target.face, &to, D3DTEXF_POINT);
        }
    }
    return 0;
}

// The source must be a graph, since the offsets use its texture size. Factors 1 and 2 take a
// single empty offset register, so the factor lands in register 1. Other factors take one register
// per returned offset, with the factor right after them. The factor also shrinks the quad in
// Filter_Apply.
int Graphics_D3D9_Filter_DownScale(FilterRun *run, int factor) {
    if (GetGraphHandleData(run->passSource) == nullptr) {
        return -1;
    }
    const DxHandleValue shader = Begin(run, DownScaleFilterFile(factor), false);
    if (shader < 0) {
        return -1;
    }
    int textureW = 1, textureH = 1;
    GetGraphTextureSize(run->passSource, &textureW, &textureH);
    FilterRegisters r;
    int offsets = 0;
    if (factor == 1 || factor == 2) {
        r.At(0);
        offsets = 1;
    } else {
        float at[16][2];
        offsets = DownScaleTapOffsets(factor, static_cast<float>(std::max(textureW, 1)),
                                      static_cast<float>(std::max(textureH, 1)), at);
        for (int i = 0; i < offsets; ++i) {
            std::memcpy(r.At(i), at[i], 2 * sizeof(float));
        }
    }
    // After the offsets, the factor itself for the whole-texel averaging.
    r.At(offsets)[0] = static_cast<float>(factor);
    return Pass(run, shader, r, 1, -1, factor);
}

// A resampling pass: four corner vertices with the corner of the source
// rectangle in texture space plus the tap offsets of the kernel's pairs.
int ResamplePass(FilterRun *run, DxHandleValue shader, const ResampleGeometry &g) {
    FilterRegisters r;
    // Register 0 holds the texture size and register 1 the step, both from the geometry.
    r.At(0)[0] = g.W;
    r.At(0)[1] = g.H;
    r.At(1)[0] = g.step;
    // The rectangle the taps stay inside, and the first pair's offset in texels.
    float *rect = r.At(2);
    rect[0] = static_cast<float>(run->x1);
    rect[1] = static_cast<float>(run->y1);
    rect[2] = static_cast<float>(run->x2);
    rect[3] = static_cast<float>(run->y2);
    r.At(3)[0] = g.firstOffset[0];
    r.At(3)[1] = g.firstOffset[1];
    D3D9FilterVertex8 vertices[4] = {};
    for (int corner = 0; corner < 4; ++corner) {
        // Pre-transformed: pixel centres lie half a pixel in.
        vertices[corner].x = g.corners[corner].x - 0.5f;
        vertices[corner].y = g.corners[corner].y - 0.5f;
        vertices[corner].rhw = 1.0f;
        // All eight coordinate pairs are copied as the geometry gives them; diffuse stays zero.
        std::memcpy(vertices[corner].uv, g.corners[corner].uv, sizeof g.corners[corner].uv);
    }
    // These vertices replace the quad Filter_Apply would build, so the factor plays no part here.
    return Pass(run, shader, r, 1, -1, 1, vertices);
}

// How the kinds both back ends run alike reach this one: point sampling
// unless the kind samples linearly, the constants in layer 1 of the
// registers, the shader settings kept around the pass.
const FilterKindDevice Kinds{
    .begin = [](FilterRun *run, int file, bool linear) { return Begin(run, file, !linear); },
    .pass = [](FilterRun *run, DxHandleValue shader, const FilterRegisters &r, bool, DxHandleValue second,
               int keptSlots) { return Pass(run, shader, r, keptSlots, second); },
    .beforeCopy = []() { Graphics_D3D9_FlushVertexBuffer(0); },
    .sourceSize = PassSourceSize<Surface, SurfaceOf>,
    .resample = ResamplePass,
    // The colour-space shaders here go through the colour space and back.
    .hsbInTwoPasses = true,
};

} // namespace

// Runs through the shared kind code with this back end's Kinds table.
int Graphics_D3D9_Filter_Invert(FilterRun *run, int pma) {
    return FilterKind_Invert(Kinds, run, pma);
}

namespace {

// Draws nothing and reports success; NoVersion keeps this code out of the pass plan and the final
// copy.
int Graphics_D3D9_Filter_Ssao(FilterRun *, const FilterParams *) {
    return 0;
}

int Graphics_D3D9_Filter_FloatColorScale(FilterRun *, const float *, const float *) {
    return 0;
}

} // namespace

// Sets the pass-loop operations first, then the shared kinds through Kinds, then Gauss, DownScale
// and the two empty kinds, which are assigned after the shared fill.
void D3D9FillFilterOperations(GraphicsBackend *t) {
    t->FilterPlanPasses = Graphics_D3D9_FilterPlanPasses;
    t->FilterPassTarget = Graphics_D3D9_FilterPassTarget;
    t->FilterPassesDone = Graphics_D3D9_FilterPassesDone;
    t->FilterEnd = Graphics_D3D9_FilterEnd;
    FillSharedFilterKinds<Kinds>(t);
    t->Filter_Gauss = Graphics_D3D9_Filter_Gauss;
    t->Filter_DownScale = Graphics_D3D9_Filter_DownScale;
    t->Filter_FloatColorScale = Graphics_D3D9_Filter_FloatColorScale;
    t->Filter_Ssao = Graphics_D3D9_Filter_Ssao;
}
