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
#include "rezov/graphics/filter_pass_plan.h"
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

D3D9FilterState D3D9FilterSaved{};

namespace {

// The filter shader files, each with its own slot of the shader cache.
enum FilterFile {
    kFileMono,
    kFileGauss8,
    kFileGauss16,
    kFileGauss32,
    kFileDownScaleX2,
    kFileDownScaleX4,
    kFileDownScaleX8,
    kFileBrightClip, // eight files: 4 x greater + 2 x fill + pma
    kFileBrightnessScale = kFileBrightClip + 8,
    kFileHsbHueLock = kFileBrightnessScale + 2, // each of the Hsb files with its pma file next
    kFileHsbToHsb = kFileHsbHueLock + 2,
    kFileHsbToRgb = kFileHsbToHsb + 2,
    kFileInvert = kFileHsbToRgb + 2,
    kFileLevel = kFileInvert + 2,
    kFileTwoColor = kFileLevel + 2,
    kFileGradientMap = kFileTwoColor + 2, // forward, forward pma, reverse, reverse pma
    kFileReplacement = kFileGradientMap + 4,
    kFilePremultipliedAlpha = kFileReplacement + 2,
    kFileInterpolatedAlpha,
    kFileYuv, // Y2uv1ToRgb, Y2uv1ToRgb_RRA
    kFileBicubic = kFileYuv + 2,
    kFileLanczos3,
    kFileCount,
};
static_assert(kD3D9FilterCacheFirst + kFileCount <= kFilterCacheLevelGraph);

const char *const kFileNames[kFileCount] = {
    "Mono.pso",
    "Gauss_08Pixel_PS.pso",
    "Gauss_16Pixel_PS.pso",
    "Gauss_32Pixel_PS.pso",
    "DownScaleX2.pso",
    "DownScaleX4.pso",
    "DownScaleX8.pso",
    "BrightClipLess.pso",
    "BrightClipLess_PMA.pso",
    "BrightClipFillLess.pso",
    "BrightClipFillLess_PMA.pso",
    "BrightClipGreater.pso",
    "BrightClipGreater_PMA.pso",
    "BrightClipFillGreater.pso",
    "BrightClipFillGreater_PMA.pso",
    "BrightnessScale.pso",
    "BrightnessScale_PMA.pso",
    "Hsb_HSB_HLOCK.pso",
    "Hsb_HSB_HLOCK_PMA.pso",
    "Hsb_RGB_TO_HSB.pso",
    "Hsb_RGB_TO_HSB_PMA.pso",
    "Hsb_HSB_TO_RGB.pso",
    "Hsb_HSB_TO_RGB_PMA.pso",
    "Invert.pso",
    "Invert_PMA.pso",
    "Level.pso",
    "Level_PMA.pso",
    "TwoColor.pso",
    "TwoColor_PMA.pso",
    "GradientMap.pso",
    "GradientMap_PMA.pso",
    "GradientMapRev.pso",
    "GradientMapRev_PMA.pso",
    "Replacement.pso",
    "Replacement_PMA.pso",
    "PremultipliedAlpha.pso",
    "InterpolatedAlpha.pso",
    "Y2uv1ToRgb.pso",
    "Y2uv1ToRgb_RRA.pso",
    "Bicubic.pso",
    "Lanczos3.pso",
};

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
static_assert(sizeof(QuadVertex) == 40);
static_assert(sizeof(D3D9FilterVertex8) == 84);

constexpr int kWorkExponents = 18;
// Work graphs by float kind, 32-bit flag, width exponent, height exponent and slot; -1 none.
int32_t workGraphs[2][2][kWorkExponents][kWorkExponents][2];
bool workGraphsCleared = false;

void ClearWorkGraphTable() {
    if (!workGraphsCleared) {
        std::memset(workGraphs, 0xFF, sizeof workGraphs);
        workGraphsCleared = true;
    }
}

bool Programmable() {
    return DeviceCaps.programmableShaders != 0;
}

bool IsShadowMap(DxHandleValue handle) {
    return handle > 0 && HandleTypeOf(handle) == kHandleTypeShadowMap && GetShadowMapData(handle) != nullptr;
}

bool IsLiveSource(DxHandleValue handle) {
    return GetGraphHandleData(handle) != nullptr || IsShadowMap(handle);
}

bool IsLiveTarget(DxHandleValue handle) {
    return handle == kBackScreen || IsLiveSource(handle);
}

D3D9GraphTexture *FirstTileOf(GraphHandleData *graph) {
    if (graph == nullptr || graph->image == nullptr || !graph->image->format.texture || graph->image->tileCount < 1) {
        return nullptr;
    }
    return D3D9TileTexture(graph->image->tiles[0]);
}

// A pass source or target on the device.
struct Surface {
    IDirect3DTexture9 *texture = nullptr; // what a pass reads
    IDirect3DSurface9 *face = nullptr;    // its single-sample level 0
    IDirect3DSurface9 *target = nullptr;  // what a pass draws into
    IDirect3DSurface9 *multisample = nullptr;
    int width = 0, height = 0; // of the texture or surface
};

bool SurfaceOf(DxHandleValue handle, Surface *s) {
    *s = Surface{};
    if (handle == kBackScreen) {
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
        s->target = t->multisample != nullptr ? t->multisample : t->faces[0];
    } else if (IsShadowMap(handle)) {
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

// The shader of a file, made on first use; -1 (logged) when it cannot be made.
DxHandleValue FileShader(int file) {
    int32_t &slot = FilterShaderCache[kD3D9FilterCacheFirst + file];
    if (slot > 0 && GetShaderHandleData(slot) != nullptr) {
        return slot;
    }
    const DxHandleValue handle = Graphics_D3D9_Filter_CreateShader(kFileNames[file]);
    if (handle < 0) {
        slot = -1;
        const std::string name = kFileNames[file];
        const std::u16string wide(name.begin(), name.end());
        PrintLogUtf16(u"フィルター用シェーダーの作成に失敗しました %s\n", wide.c_str());
        return -1;
    }
    slot = handle;
    SetHandleLostFlag(handle, &slot);
    return handle;
}

// The common start of a kind: a device, point sampling unless the kind
// keeps the linear sampling of the state bracket, and the shader.
DxHandleValue Begin(FilterRun *run, int file, bool point = true) {
    if (!D3D9_IsDeviceValid() || !IsLiveSource(run->passSource)) {
        return -1;
    }
    if (point) {
        SetDrawSamplingMode(0);
    }
    return FileShader(file);
}

// Registers of four floats, written from register 0.
struct Registers {
    float f[4 * 24] = {};
    int count = 0;
    float *At(int reg) {
        count = std::max(count, reg + 1);
        return f + 4 * reg;
    }
};

// One pass of a kind: the shader settings kept, the registers written into
// layer 1, the shader (and a second graph on texture slot 1) put in the
// draw state, the quad drawn, and all of it given back.
int Pass(FilterRun *run, DxHandleValue shader, Registers &registers, int savedSlots, DxHandleValue second = -1,
         int factor = 1, const D3D9FilterVertex8 *vertices = nullptr) {
    D3D9ShaderSettings saved{};
    Graphics_D3D9_Filter_SaveShaderSettings(&saved, savedSlots);
    if (registers.count > 0) {
        Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9PixelFloat, 1, 0, registers.f, registers.count, 1);
    }
    SetUsePixelShader(shader);
    if (second >= 0) {
        SetShaderTextureSlot(1, second);
    }
    const int result = Graphics_D3D9_Filter_Apply(run, factor, vertices);
    Graphics_D3D9_Filter_RestoreShaderSettings(&saved);
    if (registers.count > 0) {
        Graphics_D3D9_ShaderConstant_Reset(&D3D9Constants, kD3D9PixelFloat, 1, 0, registers.count);
    }
    return result;
}

void PutLuma(float *c) {
    c[0] = 0.299f;
    c[1] = 0.587f;
    c[2] = 0.114f;
    c[3] = 0.0f;
}

int Exponent(int size, int *power) {
    int e = 0;
    int p = 1;
    while (p < size && e < kWorkExponents - 1) {
        p <<= 1;
        ++e;
    }
    *power = p;
    return e;
}

// The float kind and channel bits of a pass source or target.
void KindOf(DxHandleValue handle, int *kind, int *bits) {
    *kind = 0;
    *bits = 32;
    if (handle == kBackScreen) {
        *bits = GraphicsScreen.colourBits;
    } else if (GraphHandleData *graph = GetGraphHandleData(handle)) {
        if (graph->image != nullptr) {
            *kind = graph->image->format.floatChannels ? 1 : 0;
            *bits = graph->image->format.channelBits;
        }
    } else if (IsShadowMap(handle)) {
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

// A graph's own rectangle within its first tile.
FaceRect GraphArea(GraphHandleData *graph) {
    const GraphDrawInfo &info = GraphDrawInfos(graph)[0];
    return FaceRect{info.srcX, info.srcY, info.srcX + graph->width, info.srcY + graph->height};
}

} // namespace

DxHandleValue Graphics_D3D9_Filter_GetWorkGraph(int floatKind, int bits, int width, int height, int slot) {
    ClearWorkGraphTable();
    int w = 1, h = 1;
    const int ew = Exponent(width, &w);
    const int eh = Exponent(height, &h);
    const int kind = floatKind != 0 ? 1 : 0;
    const int wide = kind == 1 && bits == 32 ? 1 : 0;
    int32_t &entry = workGraphs[kind][wide][ew][eh][slot != 0 ? 1 : 0];
    if (entry > 0 && GetGraphHandleData(entry) != nullptr) {
        return entry;
    }
    GraphCreateParams params;
    SetDrawableGraphCreateParams(&params);
    if (kind == 1) {
        params.drawableFloat = 1;
        params.floatChannels = 1;
        params.channelCount = 4;
        params.drawableChannelCount = 4;
        params.channelBits = wide ? 32 : 16;
    }
    const DxHandleValue graph = CreateGraphWithParams(params, w, h, 0, 0);
    if (graph < 0) {
        entry = -1;
        PrintLogUtf16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d\n", w, h);
        return -1;
    }
    entry = graph;
    SetHandleLostFlag(graph, &entry);
    return graph;
}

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

int Graphics_D3D9_Filter_Apply(FilterRun *run, int factor, const D3D9FilterVertex8 *vertices) {
    if (!IsLiveSource(run->passSource) || !IsLiveTarget(run->passTarget)) {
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
        if (factor != 1 && factor > 0) {
            w /= factor;
            h /= factor;
        }
        const float left = static_cast<float>(run->destX) - 0.5f;
        const float top = static_cast<float>(run->destY) - 0.5f;
        const float right = static_cast<float>(run->destX + w) - 0.5f;
        const float bottom = static_cast<float>(run->destY + h) - 0.5f;
        const float W = static_cast<float>(source.width);
        const float H = static_cast<float>(source.height);
        for (int corner = 0; corner < 4; ++corner) {
            const bool isRight = corner % 2 == 1;
            const bool isBottom = corner >= 2;
            QuadVertex &v = quad[corner];
            v.x = isRight ? right : left;
            v.y = isBottom ? bottom : top;
            v.rhw = 1.0f;
            v.u0 = static_cast<float>(isRight ? run->x2 : run->x1) / W;
            v.v0 = static_cast<float>(isBottom ? run->y2 : run->y1) / H;
        }
    }
    DrawSettings.shaderTextures[0] = run->passSource;
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_SetupUserShaderDraw(0, 0, 1, 1);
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
        Graphics_D3D9_SetFVF(vertices == nullptr ? kFvfQuad : kFvfEightPairs);
    }
    if (vertices == nullptr) {
        D3D9Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
    } else {
        D3D9Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(D3D9FilterVertex8));
    }
    ++D3D9Batch.drawCalls;
    if (target.multisample != nullptr) {
        Graphics_D3D9_EndScene();
        Graphics_D3D9_ResolveMultiSampleSurface(target.multisample, target.face);
    }
    return 0;
}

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
        D3D9Device_GetDepthStencilSurface(&state->depthStencil);
        D3D9Device_SetDepthStencilSurface(nullptr);
    }
    state->active = 1;
}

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

void Graphics_D3D9_Filter_SaveShaderSettings(D3D9ShaderSettings *settings, int slotCount) {
    settings->vertexShader = DrawSettings.vertexShader;
    settings->pixelShader = DrawSettings.pixelShader;
    settings->count = std::clamp(slotCount, 1, 2);
    for (int i = 0; i < settings->count; ++i) {
        settings->textures[i] = DrawSettings.shaderTextures[i];
    }
    Graphics_D3D9_ShaderConstant_SetUseMask(&D3D9Constants, 3);
}

void Graphics_D3D9_Filter_RestoreShaderSettings(const D3D9ShaderSettings *settings) {
    DrawSettings.vertexShader = settings->vertexShader;
    DrawSettings.pixelShader = settings->pixelShader;
    for (int i = 0; i < settings->count; ++i) {
        DrawSettings.shaderTextures[i] = settings->textures[i];
    }
}

int Graphics_D3D9_FilterPlanPasses(FilterRun *run, const FilterParams *params) {
    const bool hsb = run->code == FilterHsb || run->code == FilterHsbPma;
    if (run->secondSourceFlag) {
        run->passCount = 1;
    } else if (run->code == FilterGauss || (hsb && (params == nullptr || params->hsbType != 1))) {
        run->passCount = 2;
    } else {
        run->passCount = 1;
    }
    if ((run->code == FilterGradientMap || run->code == FilterGradientMapPma) && params != nullptr &&
        run->targetGraph != nullptr && run->targetGraph->header.handle == params->gradientGraph) {
        // The gradient was drawn into just before: its texture must hold it.
        if (D3D9GraphTexture *t = FirstTileOf(run->targetGraph); t != nullptr && t->multisample != nullptr) {
            Graphics_D3D9_EndScene();
            Graphics_D3D9_ResolveMultiSampleSurface(t->multisample, t->faces[0]);
        }
    }
    run->workTarget = 1;
    if (!Programmable()) {
        run->passCount = 1;
    }
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_Filter_BeginState(&D3D9FilterSaved, run->constantZero);
    return 0;
}

int Graphics_D3D9_FilterPassesDone() {
    if (D3D9FilterSaved.active) {
        Graphics_D3D9_Filter_EndState(&D3D9FilterSaved);
    }
    return 0;
}

int Graphics_D3D9_FilterPassTarget(FilterRun *run, DxHandleValue *passSource, DxHandleValue *passTarget) {
    if (!Programmable() || NoVersion(run->code)) {
        *passTarget = run->passTarget;
        return 0;
    }
    const DxHandleValue source = *passSource;
    if (!IsLiveSource(source) || !IsLiveTarget(run->passTarget)) {
        return -1;
    }
    // The source may be the target while the run draws without a work graph.
    const FilterPassPlan plan = PlanFilterPass(run, source, run->workTarget == 1);
    int sourceKind = 0, sourceBits = 32, targetKind = 0, targetBits = 32;
    KindOf(source, &sourceKind, &sourceBits);
    KindOf(run->passTarget, &targetKind, &targetBits);
    if (!plan.useWorkGraph) {
        *passTarget = run->passTarget;
    } else {
        const DxHandleValue work =
            Graphics_D3D9_Filter_GetWorkGraph(targetKind, targetBits, plan.workWidth, plan.workHeight, plan.workSlot);
        if (work < 0) {
            return -1;
        }
        *passTarget = work;
    }
    if (plan.gather) {
        // A graph of several tiles, or a part of another image, is first
        // gathered into one work graph so that a pass reads one texture.
        const DxHandleValue gathered = Graphics_D3D9_Filter_GetWorkGraph(sourceKind, sourceBits, plan.sourceWidth,
                                                                         plan.sourceHeight, plan.gatherSlot);
        Surface into;
        if (gathered < 0 || !SurfaceOf(gathered, &into)) {
            return -1;
        }
        Graphics_D3D9_FlushVertexBuffer(0);
        const GraphDrawInfo *infos = GraphDrawInfos(plan.sourceGraph);
        for (int i = 0; i < plan.sourceGraph->drawInfoCount; ++i) {
            const GraphDrawInfo &info = infos[i];
            D3D9GraphTexture *t = info.tile != nullptr ? D3D9TileTexture(*info.tile) : nullptr;
            if (t == nullptr || t->faces[0] == nullptr) {
                continue;
            }
            const FaceRect from{info.srcX, info.srcY, info.srcX + info.width, info.srcY + info.height};
            const FaceRect to{info.destX, info.destY, info.destX + info.width, info.destY + info.height};
            D3D9Device_StretchRect(t->faces[0], &from, into.face, &to, D3DTEXF_POINT);
        }
        *passSource = gathered;
    }
    return 0;
}

int Graphics_D3D9_FilterEnd(FilterRun *run, DxHandleValue lastTarget, int lastResult) {
    if (!Programmable() || NoVersion(run->code) || lastResult < 0 || lastTarget == run->passTarget) {
        return 0;
    }
    int w = 0, h = 0;
    FilterResultSize(run, &w, &h);
    if (run->passTarget == kBackScreen) {
        Surface from, to;
        if (!SurfaceOf(lastTarget, &from) || !SurfaceOf(kBackScreen, &to)) {
            return 0;
        }
        Graphics_D3D9_FlushVertexBuffer(0);
        const FaceRect rect{run->destX, run->destY, run->destX + w, run->destY + h};
        D3D9Device_StretchRect(from.face, &rect, to.face, &rect, D3DTEXF_POINT);
        return 0;
    }
    CopyTargetRectToGraph(lastTarget, 0, 0, run->destX, run->destY, run->destX + w, run->destY + h, run->destX,
                          run->destY, run->passTarget);
    return 0;
}

int Graphics_D3D9_Filter_Mono(FilterRun *run, float cb, float cr) {
    const DxHandleValue shader = Begin(run, kFileMono);
    if (shader < 0) {
        return -1;
    }
    Registers r;
    PutLuma(r.At(0));
    MonoChromaWeights(cb, cr, r.At(1));
    return Pass(run, shader, r, 1);
}

int Graphics_D3D9_Filter_Gauss(FilterRun *run, int width, float, const float *weights) {
    const int file = width == 16 ? kFileGauss16 : (width == 32 ? kFileGauss32 : kFileGauss8);
    const DxHandleValue shader = Begin(run, file, false);
    Surface source;
    if (shader < 0 || weights == nullptr || !SurfaceOf(run->passSource, &source)) {
        return -1;
    }
    const float W = static_cast<float>(source.width);
    const float H = static_cast<float>(source.height);
    Registers r;
    r.At(0)[0] = W;
    r.At(0)[1] = H;
    for (int i = 0; i < 16; ++i) {
        r.At(1 + i / 4)[i % 4] = weights[i];
    }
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
        if (SurfaceOf(run->passTarget, &target) && target.height > run->destY + h && h > 0) {
            const FaceRect from{run->destX, run->destY + h - 1, run->destX + w, run->destY + h};
            const FaceRect to{run->destX, run->destY + h, run->destX + w, target.height};
            Graphics_D3D9_FlushVertexBuffer(0);
            D3D9Device_StretchRect(target.face, &from, target.face, &to, D3DTEXF_POINT);
        }
    }
    return 0;
}

int Graphics_D3D9_Filter_DownScale(FilterRun *run, int factor) {
    GraphHandleData *graph = GetGraphHandleData(run->passSource);
    if (graph == nullptr) {
        return -1;
    }
    const int file = factor == 4 ? kFileDownScaleX4 : (factor == 8 ? kFileDownScaleX8 : kFileDownScaleX2);
    const DxHandleValue shader = Begin(run, file, false);
    if (shader < 0) {
        return -1;
    }
    int textureW = 1, textureH = 1;
    GetGraphTextureSize(run->passSource, &textureW, &textureH);
    const float W = static_cast<float>(std::max(textureW, 1));
    const float H = static_cast<float>(std::max(textureH, 1));
    Registers r;
    int offsets = 0;
    if (factor == 1 || factor == 2) {
        r.At(0);
        offsets = 1;
    } else {
        float at[16][2];
        offsets = DownScaleTapOffsets(factor, W, H, at);
        for (int i = 0; i < offsets; ++i) {
            r.At(i)[0] = at[i][0];
            r.At(i)[1] = at[i][1];
        }
    }
    // After the offsets, the factor itself for the whole-texel averaging.
    r.At(offsets)[0] = static_cast<float>(factor);
    return Pass(run, shader, r, 1, -1, factor);
}

int Graphics_D3D9_Filter_BrightClip(FilterRun *run, int compare, float threshold, int fill, const float *colour,
                                    int pma) {
    const int index = 4 * (compare == 5 ? 1 : 0) + 2 * (fill == 1 ? 1 : 0) + (pma ? 1 : 0);
    const DxHandleValue shader = Begin(run, kFileBrightClip + index);
    if (shader < 0) {
        return -1;
    }
    Registers r;
    float *c = r.At(0);
    c[0] = c[1] = c[2] = c[3] = threshold;
    PutLuma(r.At(1));
    if (colour != nullptr) {
        std::memcpy(r.At(2), colour, 4 * sizeof(float));
    }
    if (fill != 1 && run->destGraph != nullptr && run->passTarget != run->destGraph->header.handle) {
        // Unfilled pixels keep the destination's: a work target starts as it.
        const DxHandleValue dest = run->destGraph->header.handle;
        const int w = run->x2 - run->x1;
        const int h = run->y2 - run->y1;
        Graphics_D3D9_FlushVertexBuffer(0);
        CopyTargetRectToGraph(dest, 0, 0, run->destX, run->destY, run->destX + w, run->destY + h, run->destX,
                              run->destY, run->passTarget);
    }
    return Pass(run, shader, r, 1);
}

int Graphics_D3D9_Filter_BrightnessScale(FilterRun *run, int minimum, int maximum, int pma) {
    const DxHandleValue shader = Begin(run, kFileBrightnessScale + (pma ? 1 : 0));
    if (shader < 0) {
        return -1;
    }
    Registers r;
    r.At(0)[0] = static_cast<float>(minimum) / 255.0f;
    r.At(0)[1] = 255.0f / static_cast<float>(maximum - minimum);
    return Pass(run, shader, r, 1);
}

int Graphics_D3D9_Filter_Hsb(FilterRun *run, int type, float hue, float saturation, float bright, int pma) {
    // Type 1 in one pass; type 0 in two, through a work graph.
    const int file = type == 1 ? kFileHsbHueLock : (run->passIndex == 0 ? kFileHsbToHsb : kFileHsbToRgb);
    const DxHandleValue shader = Begin(run, file + (pma ? 1 : 0));
    if (shader < 0) {
        return -1;
    }
    Registers r;
    r.At(0)[0] = hue;
    r.At(0)[1] = HsbSaturation(saturation);
    r.At(0)[2] = bright;
    for (int i = 0; i < 4; ++i) {
        r.At(1)[i] = 0.5f;
        r.At(2)[i] = 1.0f;
    }
    return Pass(run, shader, r, 1);
}

int Graphics_D3D9_Filter_Invert(FilterRun *run, int pma) {
    const DxHandleValue shader = Begin(run, kFileInvert + (pma ? 1 : 0));
    Registers r;
    return shader < 0 ? -1 : Pass(run, shader, r, 1);
}

int Graphics_D3D9_Filter_Level(FilterRun *run, int pma, float low, float high, float outLow, float outHigh) {
    const DxHandleValue table = FilterShaderCache[kFilterCacheLevelGraph];
    if (GetGraphHandleData(table) == nullptr) {
        return -1;
    }
    const DxHandleValue shader = Begin(run, kFileLevel + (pma ? 1 : 0), false);
    if (shader < 0) {
        return -1;
    }
    Registers r;
    float *c = r.At(0);
    c[0] = low;
    c[1] = LevelInputScale(low, high);
    c[2] = outLow;
    c[3] = outHigh;
    // The input high end as given, so that the program cuts the range as the processor does.
    r.At(1)[0] = high;
    // Only slot 0 is kept: the gamma table stays on slot 1 afterwards.
    return Pass(run, shader, r, 1, table);
}

int Graphics_D3D9_Filter_TwoColor(FilterRun *run, const float *low, float threshold, const float *high, int pma) {
    const DxHandleValue shader = Begin(run, kFileTwoColor + (pma ? 1 : 0));
    if (shader < 0 || low == nullptr || high == nullptr) {
        return -1;
    }
    Registers r;
    float *c = r.At(0);
    PutLuma(c);
    c[3] = threshold / 255.0f;
    std::memcpy(r.At(1), low, 4 * sizeof(float));
    std::memcpy(r.At(2), high, 4 * sizeof(float));
    // The threshold as given, for the program's whole-number comparison.
    r.At(3)[0] = threshold;
    return Pass(run, shader, r, 1);
}

int Graphics_D3D9_Filter_GradientMap(FilterRun *run, DxHandleValue gradient, int reverse, int pma) {
    GraphHandleData *graph = GetGraphHandleData(gradient);
    if (graph == nullptr) {
        return -1;
    }
    const DxHandleValue shader = Begin(run, kFileGradientMap + 2 * (reverse ? 1 : 0) + (pma ? 1 : 0));
    if (shader < 0) {
        return -1;
    }
    Registers r;
    PutLuma(r.At(0));
    // The gradient's width and its place in its texture.
    const FaceRect area = GraphArea(graph);
    r.At(1)[0] = static_cast<float>(graph->width);
    r.At(1)[1] = static_cast<float>(area.left);
    r.At(1)[2] = static_cast<float>(area.top);
    return Pass(run, shader, r, 2, gradient);
}

int Graphics_D3D9_Filter_Replacement(FilterRun *run, int pma, const uint8_t *find, const uint8_t *replace) {
    const DxHandleValue shader = Begin(run, kFileReplacement + (pma ? 1 : 0));
    if (shader < 0 || find == nullptr || replace == nullptr) {
        return -1;
    }
    // The colours come as B, G, R, A.
    Registers r;
    const int order[4] = {2, 1, 0, 3};
    for (int i = 0; i < 4; ++i) {
        r.At(0)[i] = static_cast<float>(find[order[i]]) / 255.0f;
        r.At(1)[i] = static_cast<float>(replace[order[i]]) / 255.0f;
    }
    return Pass(run, shader, r, 1);
}

int Graphics_D3D9_Filter_PremultipliedAlpha(FilterRun *run) {
    const DxHandleValue shader = Begin(run, kFilePremultipliedAlpha);
    Registers r;
    return shader < 0 ? -1 : Pass(run, shader, r, 1);
}

int Graphics_D3D9_Filter_InterpolatedAlpha(FilterRun *run) {
    const DxHandleValue shader = Begin(run, kFileInterpolatedAlpha);
    Registers r;
    return shader < 0 ? -1 : Pass(run, shader, r, 1);
}

int Graphics_D3D9_Filter_YuvToRgb(FilterRun *run, DxHandleValue chroma) {
    const bool alphaHalf = run->code == FilterY2uv2ToRgbRra || run->code == FilterY2uv1ToRgbRra;
    GraphHandleData *chromaGraph = GetGraphHandleData(chroma);
    GraphHandleData *luma = GetGraphHandleData(run->passSource);
    if (chromaGraph == nullptr || luma == nullptr) {
        // The chroma must come as its own graph.
        return -1;
    }
    const DxHandleValue shader = Begin(run, kFileYuv + (alphaHalf ? 1 : 0));
    if (shader < 0) {
        return -1;
    }
    int lumaTextureW = 0, lumaTextureH = 0, chromaTextureW = 0, chromaTextureH = 0;
    GetGraphTextureSize(run->passSource, &lumaTextureW, &lumaTextureH);
    GetGraphTextureSize(chroma, &chromaTextureW, &chromaTextureH);
    const float ry = static_cast<float>(luma->width) / static_cast<float>(std::max(lumaTextureW, 1));
    const float rh = static_cast<float>(luma->height) / static_cast<float>(std::max(lumaTextureH, 1));
    const float ru = static_cast<float>(chromaGraph->width) / static_cast<float>(std::max(chromaTextureW, 1));
    const float rv = static_cast<float>(chromaGraph->height) / static_cast<float>(std::max(chromaTextureH, 1));
    Registers r;
    float *c = r.At(0);
    c[0] = ru / ry;
    c[1] = rv / rh;
    c[2] = ry / 2.0f;
    c[3] = ru / 2.0f;
    // Whole-texel chroma addressing: the shifts, the chroma graph's size and
    // place, the luma width.
    const auto shiftOf = [](int chromaSize, int lumaSize) {
        return chromaSize == lumaSize ? 0 : (chromaSize == lumaSize / 2 ? 1 : 2);
    };
    const FaceRect area = GraphArea(chromaGraph);
    float *more = r.At(1);
    more[0] = static_cast<float>(shiftOf(chromaGraph->width, luma->width));
    more[1] = static_cast<float>(shiftOf(chromaGraph->height, luma->height));
    more[2] = static_cast<float>(chromaGraph->width);
    more[3] = static_cast<float>(chromaGraph->height);
    r.At(2)[0] = static_cast<float>(area.left);
    r.At(2)[1] = static_cast<float>(area.top);
    r.At(3)[0] = static_cast<float>(luma->width);
    return Pass(run, shader, r, 2, chroma);
}

namespace {

// Resampling to width x height at the destination point: four corner
// vertices with the corner of the source rectangle in texture space plus the
// tap offsets of the kernel's pairs.
int Resample(FilterRun *run, int file, int width, int height) {
    if (width <= 0 || height <= 0) {
        return -1;
    }
    const DxHandleValue shader = Begin(run, file);
    Surface source;
    if (shader < 0 || !SurfaceOf(run->passSource, &source)) {
        return -1;
    }
    const float W = static_cast<float>(source.width);
    const float H = static_cast<float>(source.height);
    const bool lanczos = file == kFileLanczos3;
    Registers r;
    r.At(0)[0] = W;
    r.At(0)[1] = H;
    r.At(1)[0] = lanczos ? 1.0f / W : 2.0f / W;
    // The rectangle the taps stay inside, and the first pair's offset in texels.
    float *rect = r.At(2);
    rect[0] = static_cast<float>(run->x1);
    rect[1] = static_cast<float>(run->y1);
    rect[2] = static_cast<float>(run->x2);
    rect[3] = static_cast<float>(run->y2);
    r.At(3)[0] = lanczos ? -0.5f : -1.5f;
    r.At(3)[1] = lanczos ? -2.5f : -1.5f;
    D3D9FilterVertex8 vertices[4] = {};
    for (int corner = 0; corner < 4; ++corner) {
        const bool right = corner % 2 == 1;
        const bool bottom = corner >= 2;
        D3D9FilterVertex8 &v = vertices[corner];
        v.x = static_cast<float>(run->destX + (right ? width : 0)) - 0.5f;
        v.y = static_cast<float>(run->destY + (bottom ? height : 0)) - 0.5f;
        v.rhw = 1.0f;
        const float cu = static_cast<float>(right ? run->x2 : run->x1) / W;
        const float cv = static_cast<float>(bottom ? run->y2 : run->y1) / H;
        if (lanczos) {
            for (int k = 0; k < 6; ++k) {
                v.uv[k][0] = cu - 0.5f / W;
                v.uv[k][1] = cv + (static_cast<float>(k) - 2.5f) / H;
            }
        } else {
            for (int a = 0; a < 2; ++a) {
                for (int b = 0; b < 4; ++b) {
                    v.uv[a * 4 + b][0] = cu + (static_cast<float>(a) - 1.5f) / W;
                    v.uv[a * 4 + b][1] = cv + (static_cast<float>(b) - 1.5f) / H;
                }
            }
        }
    }
    return Pass(run, shader, r, 1, -1, 1, vertices);
}

} // namespace

int Graphics_D3D9_Filter_Bicubic(FilterRun *run, int width, int height) {
    return Resample(run, kFileBicubic, width, height);
}

int Graphics_D3D9_Filter_Lanczos3(FilterRun *run, int width, int height) {
    return Resample(run, kFileLanczos3, width, height);
}

int Graphics_D3D9_Filter_Ssao(FilterRun *, const FilterParams *) {
    return 0;
}

int Graphics_D3D9_Filter_FloatColorScale(FilterRun *, const float *, const float *) {
    return 0;
}

void D3D9FillFilterOperations(GraphicsBackend *t) {
    ClearWorkGraphTable();
    t->FilterPlanPasses = Graphics_D3D9_FilterPlanPasses;
    t->FilterPassTarget = Graphics_D3D9_FilterPassTarget;
    t->FilterPassesDone = Graphics_D3D9_FilterPassesDone;
    t->FilterEnd = Graphics_D3D9_FilterEnd;
    t->Filter_Mono = Graphics_D3D9_Filter_Mono;
    t->Filter_Gauss = Graphics_D3D9_Filter_Gauss;
    t->Filter_DownScale = Graphics_D3D9_Filter_DownScale;
    t->Filter_BrightClip = Graphics_D3D9_Filter_BrightClip;
    t->Filter_BrightnessScale = Graphics_D3D9_Filter_BrightnessScale;
    t->Filter_Hsb = Graphics_D3D9_Filter_Hsb;
    t->Filter_Invert = Graphics_D3D9_Filter_Invert;
    t->Filter_Level = Graphics_D3D9_Filter_Level;
    t->Filter_TwoColor = Graphics_D3D9_Filter_TwoColor;
    t->Filter_GradientMap = Graphics_D3D9_Filter_GradientMap;
    t->Filter_Replacement = Graphics_D3D9_Filter_Replacement;
    t->Filter_PremultipliedAlpha = Graphics_D3D9_Filter_PremultipliedAlpha;
    t->Filter_InterpolatedAlpha = Graphics_D3D9_Filter_InterpolatedAlpha;
    t->Filter_YuvToRgb = Graphics_D3D9_Filter_YuvToRgb;
    t->Filter_FloatColorScale = Graphics_D3D9_Filter_FloatColorScale;
    t->Filter_Bicubic = Graphics_D3D9_Filter_Bicubic;
    t->Filter_Lanczos3 = Graphics_D3D9_Filter_Lanczos3;
    t->Filter_Ssao = Graphics_D3D9_Filter_Ssao;
}
