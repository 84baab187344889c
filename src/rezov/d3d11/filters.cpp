#include "rezov/d3d11/filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "rezov/base/log.h"
#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/d3d11/constant_buffers.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/graph_textures.h"
#include "rezov/d3d11/handle_resources.h"
#include "rezov/file/archive_reader.h"
#include "rezov/graphics/filter_pass_plan.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/screen_capture.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/image/image_load.h"

extern const unsigned char kD3D11FilterShaderBlob[];
extern const size_t kD3D11FilterShaderBlobSize;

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
    kFileHsb = kFileBrightnessScale + 2, // base, base pma, hue lock, hue lock pma
    kFileInvert = kFileHsb + 4,
    kFileLevel = kFileInvert + 2,
    kFileTwoColor = kFileLevel + 2,
    kFileGradientMap = kFileTwoColor + 2, // forward, forward pma, reverse, reverse pma
    kFileReplacement = kFileGradientMap + 4,
    kFilePremultipliedAlpha = kFileReplacement + 2,
    kFileInterpolatedAlpha,
    kFileYuv, // Y2uv1ToRgb, Y2uv1ToRgb_RRA
    kFileFloatColorScale = kFileYuv + 2,
    kFileBicubic,
    kFileLanczos3,
    kFileSsao, // occlusion, blur, mix
    kFileCount = kFileSsao + 3,
};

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
    "Hsb_HSB_BASE.pso",
    "Hsb_HSB_BASE_PMA.pso",
    "Hsb_HSB_HLOCK.pso",
    "Hsb_HSB_HLOCK_PMA.pso",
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
    "FloatColorScale.pso",
    "Bicubic.pso",
    "Lanczos3.pso",
    "SSAO.pso",
    "SSAO_Blur.pso",
    "SSAO_MIX.pso",
};

constexpr int kWorkExponents = 18;
// Work graphs by float kind, width exponent, height exponent and slot; -1 none.
int32_t workGraphs[2][kWorkExponents][kWorkExponents][2];
bool workGraphsCleared = false;

void ClearWorkGraphTable() {
    if (!workGraphsCleared) {
        std::memset(workGraphs, 0xFF, sizeof workGraphs);
        workGraphsCleared = true;
    }
}

bool HasDevice() {
    return D3DObjects.device != nullptr;
}

bool IsShadowMap(DxHandleValue handle) {
    return handle > 0 && HandleTypeOf(handle) == kHandleTypeShadowMap && GetShadowMapData(handle) != nullptr;
}

D3D11GraphTexture *FirstTileOf(GraphHandleData *graph) {
    if (graph == nullptr || graph->image == nullptr || !graph->image->format.texture || graph->image->tileCount < 1) {
        return nullptr;
    }
    return D3D11TileTexture(graph->image->tiles[0]);
}

// A pass source or target on the device.
struct Surface {
    ID3D11Texture2D *texture = nullptr;
    ID3D11ShaderResourceView *view = nullptr;
    ID3D11RenderTargetView *target = nullptr;
    int width = 0, height = 0; // of the texture
};

bool SurfaceOf(DxHandleValue handle, Surface *s) {
    *s = Surface{};
    if (handle == kBackScreen) {
        s->target = D3D11ScreenTargetView(&s->texture);
    } else if (GraphHandleData *graph = GetGraphHandleData(handle)) {
        D3D11GraphTexture *t = FirstTileOf(graph);
        if (t == nullptr) {
            return false;
        }
        if (t->multisample != nullptr) {
            D3D11DeviceContext_ResolveSubresource(t->texture, 0, t->multisample, 0, 0);
        }
        s->texture = t->texture;
        s->view = t->view;
        s->target = t->targetViewCount > 0 ? t->targetViews[0] : nullptr;
    } else if (IsShadowMap(handle)) {
        D3D11ShadowMapRecord *r = D3D11ShadowMapObjects(GetShadowMapData(handle));
        if (r == nullptr) {
            return false;
        }
        s->texture = r->colour;
        s->view = r->resource;
        s->target = r->target;
    } else {
        return false;
    }
    if (s->texture == nullptr) {
        return false;
    }
    D3D11_TEXTURE2D_DESC desc;
    D3D11Texture2D_GetDesc(s->texture, &desc);
    s->width = static_cast<int>(desc.Width);
    s->height = static_cast<int>(desc.Height);
    return true;
}

bool IsLiveSource(DxHandleValue handle) {
    return GetGraphHandleData(handle) != nullptr || IsShadowMap(handle);
}

bool IsLiveTarget(DxHandleValue handle) {
    return handle == kBackScreen || IsLiveSource(handle);
}

// The filter constants: written as floats, uploaded before each draw.
float *Constants() {
    D3D11ConstantBuffer *buffer = D3D11ConstantBuffers.buffers[kConstantFilter];
    return buffer != nullptr ? reinterpret_cast<float *>(buffer->copy) : nullptr;
}

void ClearConstants() {
    if (D3D11ConstantBuffer *buffer = D3D11ConstantBuffers.buffers[kConstantFilter]) {
        std::memset(buffer->copy, 0, buffer->size);
    }
}

void UploadConstants() {
    if (D3D11ConstantBuffer *buffer = D3D11ConstantBuffers.buffers[kConstantFilter]) {
        *buffer->dirty = 1;
        Graphics_D3D11_UpdateConstantBuffer(buffer);
    }
}

// The shader of a file, made on first use; -1 (logged) when it cannot be made.
DxHandleValue FileShader(int file) {
    int32_t &slot = FilterShaderCache[file];
    if (slot > 0 && GetShaderHandleData(slot) != nullptr) {
        return slot;
    }
    const DxHandleValue handle = Graphics_D3D11_Filter_CreateShader(kFileNames[file]);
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

ID3D11PixelShader *PixelShaderOf(DxHandleValue handle) {
    ShaderHandleData *shader = GetShaderHandleData(handle);
    if (shader == nullptr || shader->backend == nullptr || shader->kind != kShaderKindPixel) {
        return nullptr;
    }
    return static_cast<ID3D11PixelShader *>(*static_cast<GpuObject **>(shader->backend));
}

// The common start of a kind: a device, a live pass source and the shader.
DxHandleValue Begin(FilterRun *run, int file) {
    if (!HasDevice() || !IsLiveSource(run->passSource)) {
        return -1;
    }
    const DxHandleValue shader = FileShader(file);
    if (shader < 0) {
        return -1;
    }
    ClearConstants();
    return shader;
}

void PutLuma(float *c) {
    c[0] = 0.299f;
    c[1] = 0.587f;
    c[2] = 0.114f;
    c[3] = 0.0f;
}

// One plain pass with the constants written.
int Draw(DxHandleValue shader, FilterRun *run, int linear = 0, int factor = 1, DxHandleValue second = -1) {
    UploadConstants();
    return Graphics_D3D11_Filter_Apply(shader, run, linear, factor, second, 0, nullptr, -1, 0);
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

int FloatKind(DxHandleValue handle) {
    if (GraphHandleData *graph = GetGraphHandleData(handle)) {
        return graph->image != nullptr && graph->image->format.floatChannels ? 1 : 0;
    }
    if (IsShadowMap(handle)) {
        D3D11ShadowMapRecord *r = D3D11ShadowMapObjects(GetShadowMapData(handle));
        return r != nullptr && r->floatData ? 1 : 0;
    }
    return 0;
}

// A graph's own rectangle within its first tile.
FaceRect GraphArea(GraphHandleData *graph) {
    const GraphDrawInfo &info = GraphDrawInfos(graph)[0];
    return FaceRect{info.srcX, info.srcY, info.srcX + graph->width, info.srcY + graph->height};
}

} // namespace

DxHandleValue Graphics_D3D11_Filter_GetWorkGraph(int floatKind, int width, int height, int slot) {
    ClearWorkGraphTable();
    int w = 1, h = 1;
    const int ew = Exponent(width, &w);
    const int eh = Exponent(height, &h);
    int32_t &entry = workGraphs[floatKind != 0 ? 1 : 0][ew][eh][slot != 0 ? 1 : 0];
    if (entry > 0 && GetGraphHandleData(entry) != nullptr) {
        return entry;
    }
    GraphCreateParams params;
    SetDrawableGraphCreateParams(&params);
    params.drawableFloat = floatKind != 0 ? 1 : 0;
    params.floatChannels = floatKind != 0 ? 1 : 0;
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

DxHandleValue Graphics_D3D11_Filter_CreateShader(const char *fileName) {
    ArchiveState *archive = D3D11ShaderArchive();
    if (archive == nullptr || fileName == nullptr) {
        return -1;
    }
    int64_t position = 0;
    int32_t size = 0;
    if (GetArchiveFileInfo(archive, kCharCodeRawBytes, fileName, &position, &size) != 0 || size <= 0 || position < 0) {
        return -1;
    }
    return CreateShaderFromMemory(kShaderKindPixel, GetArchiveImage(archive) + position, size, 0);
}

int Graphics_D3D11_Filter_Apply(DxHandleValue shader, FilterRun *run, int linear, int factor, DxHandleValue second,
                                int depthView, const D3D11StretchVertex *vertices, DxHandleValue third, int final) {
    (void) final;
    Surface source, target;
    if (!IsLiveSource(run->passSource) || !SurfaceOf(run->passSource, &source) || source.view == nullptr) {
        return -1;
    }
    if (!IsLiveTarget(run->passTarget) || !SurfaceOf(run->passTarget, &target) || target.target == nullptr) {
        return -1;
    }
    ID3D11PixelShader *pixelShader = PixelShaderOf(shader);
    if (pixelShader == nullptr) {
        return -1;
    }
    const FaceRect from{run->x1, run->y1, run->x2, run->y2};
    int w = run->x2 - run->x1;
    int h = run->y2 - run->y1;
    if (factor != 1 && factor > 0) {
        w /= factor;
        h /= factor;
    }
    const FaceRect to{run->destX, run->destY, run->destX + w, run->destY + h};

    D3D11StretchSource secondSource{};
    FaceRect secondRect{};
    const D3D11StretchSource *secondPointer = nullptr;
    const DxHandleValue secondHandle = run->secondSourceFlag ? run->secondSource : second;
    if (secondHandle >= 0) {
        GraphHandleData *graph = GetGraphHandleData(secondHandle);
        D3D11GraphTexture *t = FirstTileOf(graph);
        if (t == nullptr) {
            return -1;
        }
        const bool depth = !run->secondSourceFlag && depthView != 0;
        secondSource.texture = depth ? t->depthTexture : t->texture;
        secondSource.view = depth ? t->depthView : t->view;
        secondRect = GraphArea(graph);
        secondSource.rect = &secondRect;
        secondPointer = &secondSource;
    }
    ID3D11ShaderResourceView *thirdView = nullptr;
    if (third >= 0) {
        D3D11GraphTexture *t = FirstTileOf(GetGraphHandleData(third));
        if (t == nullptr) {
            return -1;
        }
        thirdView = t->view;
    }
    Graphics_D3D11_BindPSConstantBuffer(3, D3D11ConstantBuffers.buffers[kConstantFilter]);
    return Graphics_D3D11_StretchRect(source.texture, source.view, &from, target.texture, target.target, &to,
                                      linear ? 1 : 0, run->constantZero == 1 ? 1 : 0, pixelShader, secondPointer,
                                      thirdView, 0, vertices);
}

int Graphics_D3D11_FilterPlanPasses(FilterRun *run, const FilterParams *) {
    if (run->secondSourceFlag) {
        run->passCount = 1;
        run->workTarget = 0;
    } else if (run->code == FilterGauss) {
        run->passCount = 2;
        run->workTarget = 1;
    } else if (run->code == FilterSsao) {
        run->passCount = 3;
        run->workTarget = 1;
    } else {
        run->passCount = 1;
        run->workTarget = 0;
    }
    if (run->x1 != run->destX || run->y1 != run->destY) {
        run->workTarget = 1;
    }
    return 0;
}

int Graphics_D3D11_FilterPassTarget(FilterRun *run, DxHandleValue *passSource, DxHandleValue *passTarget) {
    const DxHandleValue source = *passSource;
    if (!IsLiveSource(source) || !IsLiveTarget(run->passTarget)) {
        return -1;
    }
    const FilterPassPlan plan = PlanFilterPass(run, source, true);
    const int sourceKind = FloatKind(source);
    const int targetKind = run->passTarget == kBackScreen ? 0 : FloatKind(run->passTarget);
    if (!plan.useWorkGraph) {
        *passTarget = run->passTarget;
    } else {
        const DxHandleValue work =
            Graphics_D3D11_Filter_GetWorkGraph(targetKind, plan.workWidth, plan.workHeight, plan.workSlot);
        if (work < 0) {
            return -1;
        }
        *passTarget = work;
    }
    if (plan.gather) {
        // A graph made of several tiles, or a part of another image, is first
        // gathered into one work graph so that a pass reads one texture.
        const DxHandleValue gathered =
            Graphics_D3D11_Filter_GetWorkGraph(sourceKind, plan.sourceWidth, plan.sourceHeight, plan.gatherSlot);
        Surface into;
        if (gathered < 0 || !SurfaceOf(gathered, &into) || into.target == nullptr) {
            return -1;
        }
        const GraphDrawInfo *infos = GraphDrawInfos(plan.sourceGraph);
        for (int i = 0; i < plan.sourceGraph->drawInfoCount; ++i) {
            const GraphDrawInfo &info = infos[i];
            D3D11GraphTexture *t = info.tile != nullptr ? D3D11TileTexture(*info.tile) : nullptr;
            if (t == nullptr || t->texture == nullptr) {
                continue;
            }
            const FaceRect from{info.srcX, info.srcY, info.srcX + info.width, info.srcY + info.height};
            const FaceRect to{info.destX, info.destY, info.destX + info.width, info.destY + info.height};
            Graphics_D3D11_StretchRect(t->texture, t->view, &from, into.texture, into.target, &to, 0, 0);
        }
        *passSource = gathered;
    }
    return 0;
}

int Graphics_D3D11_FilterEnd(FilterRun *run, DxHandleValue lastTarget, int lastResult) {
    if (lastResult < 0) {
        return 0;
    }
    // A pass that drew straight into the run's target leaves nothing to copy.
    if (lastTarget == run->passTarget) {
        return 0;
    }
    int w = 0, h = 0;
    FilterResultSize(run, &w, &h);
    if (run->passTarget == kBackScreen) {
        Surface from, to;
        if (!SurfaceOf(lastTarget, &from) || !SurfaceOf(kBackScreen, &to)) {
            return 0;
        }
        const FaceRect rect{run->destX, run->destY, run->destX + w, run->destY + h};
        Graphics_D3D11_StretchRect(from.texture, from.view, &rect, to.texture, to.target, &rect, 0, 0);
        return 0;
    }
    CopyTargetRectToGraph(lastTarget, 0, 0, run->destX, run->destY, run->destX + w, run->destY + h, run->destX,
                          run->destY, run->passTarget);
    return 0;
}

int Graphics_D3D11_Filter_Mono(FilterRun *run, float cb, float cr) {
    const DxHandleValue shader = Begin(run, kFileMono);
    if (shader < 0) {
        return -1;
    }
    float *c = Constants();
    PutLuma(c);
    MonoChromaWeights(cb, cr, c + 4);
    c[7] = 0.0f;
    return Draw(shader, run);
}

int Graphics_D3D11_Filter_Gauss(FilterRun *run, int width, float, const float *weights) {
    const int file = width == 16 ? kFileGauss16 : (width == 32 ? kFileGauss32 : kFileGauss8);
    const DxHandleValue shader = Begin(run, file);
    if (shader < 0 || weights == nullptr) {
        return -1;
    }
    Surface source;
    if (!SurfaceOf(run->passSource, &source)) {
        return -1;
    }
    const float W = static_cast<float>(source.width);
    const float H = static_cast<float>(source.height);
    float *c = Constants();
    std::memcpy(c, weights, 16 * sizeof(float));
    for (int i = 0; i < 16; ++i) {
        GaussTapOffset(run, i, W, H, c + 16 + 2 * i);
    }
    // The rectangle the taps stay inside, and the direction.
    c[48] = static_cast<float>(run->x1);
    c[49] = static_cast<float>(run->y1);
    c[50] = static_cast<float>(run->x2);
    c[51] = static_cast<float>(run->y2);
    c[52] = static_cast<float>(run->passIndex);
    if (Draw(shader, run, 1) < 0) {
        return -1;
    }
    if (run->passIndex == 0) {
        // The last row is repeated below the result, so that nothing stale
        // lies under the image in a taller texture.
        Surface target;
        const int h = run->y2 - run->y1;
        if (SurfaceOf(run->passTarget, &target) && target.target != nullptr && target.height > run->destY + h) {
            const FaceRect from{run->x1, run->y2 - 1, run->x2, run->y2};
            const FaceRect to{run->destX, run->destY + h, run->destX + (run->x2 - run->x1), target.height};
            Graphics_D3D11_StretchRect(source.texture, source.view, &from, target.texture, target.target, &to, 0, 0);
        }
    }
    return 0;
}

int Graphics_D3D11_Filter_DownScale(FilterRun *run, int factor) {
    if (GetGraphHandleData(run->passSource) == nullptr) {
        return -1;
    }
    const int file = factor == 4 ? kFileDownScaleX4 : (factor == 8 ? kFileDownScaleX8 : kFileDownScaleX2);
    const DxHandleValue shader = Begin(run, file);
    if (shader < 0) {
        return -1;
    }
    Surface source;
    if (!SurfaceOf(run->passSource, &source)) {
        return -1;
    }
    const float W = static_cast<float>(source.width);
    const float H = static_cast<float>(source.height);
    float *c = Constants();
    float offsets[16][2];
    const int taps = DownScaleTapOffsets(factor, W, H, offsets);
    for (int i = 0; i < taps; ++i) {
        c[2 * i] = offsets[i][0];
        c[2 * i + 1] = offsets[i][1];
    }
    // The factor itself, for the whole-texel averaging.
    c[32] = static_cast<float>(factor);
    return Draw(shader, run, 1, factor);
}

int Graphics_D3D11_Filter_BrightClip(FilterRun *run, int compare, float threshold, int fill, const float *colour,
                                     int pma) {
    const int index = 4 * (compare == 5 ? 1 : 0) + 2 * (fill == 1 ? 1 : 0) + (pma ? 1 : 0);
    const DxHandleValue shader = Begin(run, kFileBrightClip + index);
    if (shader < 0) {
        return -1;
    }
    float *c = Constants();
    c[0] = c[1] = c[2] = c[3] = threshold;
    c[4] = 0.299f;
    c[5] = 0.587f;
    c[6] = 0.114f;
    if (colour != nullptr) {
        std::memcpy(c + 8, colour, 4 * sizeof(float));
    }
    if (fill != 1 && run->destGraph != nullptr && run->passTarget != run->destGraph->header.handle) {
        // Unfilled pixels keep the destination's: a work target starts as it.
        const DxHandleValue dest = run->destGraph->header.handle;
        const int w = run->x2 - run->x1;
        const int h = run->y2 - run->y1;
        CopyTargetRectToGraph(dest, 0, 0, run->destX, run->destY, run->destX + w, run->destY + h, run->destX,
                              run->destY, run->passTarget);
    }
    return Draw(shader, run);
}

int Graphics_D3D11_Filter_BrightnessScale(FilterRun *run, int minimum, int maximum, int pma) {
    const DxHandleValue shader = Begin(run, kFileBrightnessScale + (pma ? 1 : 0));
    if (shader < 0) {
        return -1;
    }
    float *c = Constants();
    c[0] = static_cast<float>(minimum) / 255.0f;
    c[1] = 255.0f / static_cast<float>(maximum - minimum);
    return Draw(shader, run);
}

int Graphics_D3D11_Filter_Hsb(FilterRun *run, int type, float hue, float saturation, float bright, int pma) {
    const DxHandleValue shader = Begin(run, kFileHsb + 2 * (type == 1 ? 1 : 0) + (pma ? 1 : 0));
    if (shader < 0) {
        return -1;
    }
    float *c = Constants();
    c[0] = hue;
    c[1] = HsbSaturation(saturation);
    c[2] = bright;
    for (int i = 4; i < 8; ++i) {
        c[i] = 0.5f;
    }
    for (int i = 8; i < 12; ++i) {
        c[i] = 1.0f;
    }
    return Draw(shader, run);
}

int Graphics_D3D11_Filter_Invert(FilterRun *run, int pma) {
    const DxHandleValue shader = Begin(run, kFileInvert + (pma ? 1 : 0));
    return shader < 0 ? -1 : Draw(shader, run);
}

int Graphics_D3D11_Filter_Level(FilterRun *run, int pma, float low, float high, float outLow, float outHigh) {
    const DxHandleValue table = FilterShaderCache[kFilterCacheLevelGraph];
    if (GetGraphHandleData(table) == nullptr) {
        return -1;
    }
    const DxHandleValue shader = Begin(run, kFileLevel + (pma ? 1 : 0));
    if (shader < 0) {
        return -1;
    }
    float *c = Constants();
    c[0] = low;
    c[1] = LevelInputScale(low, high);
    c[2] = outLow;
    c[3] = outHigh;
    // The input high end as given, so that the shader cuts the range as the processor does.
    c[4] = high;
    return Draw(shader, run, 1, 1, table);
}

int Graphics_D3D11_Filter_TwoColor(FilterRun *run, const float *low, float threshold, const float *high, int pma) {
    const DxHandleValue shader = Begin(run, kFileTwoColor + (pma ? 1 : 0));
    if (shader < 0 || low == nullptr || high == nullptr) {
        return -1;
    }
    float *c = Constants();
    PutLuma(c);
    c[3] = threshold / 255.0f;
    std::memcpy(c + 4, low, 4 * sizeof(float));
    std::memcpy(c + 8, high, 4 * sizeof(float));
    c[12] = threshold;
    return Draw(shader, run);
}

int Graphics_D3D11_Filter_GradientMap(FilterRun *run, DxHandleValue gradient, int reverse, int pma) {
    GraphHandleData *graph = GetGraphHandleData(gradient);
    if (graph == nullptr) {
        return -1;
    }
    const DxHandleValue shader = Begin(run, kFileGradientMap + 2 * (reverse ? 1 : 0) + (pma ? 1 : 0));
    if (shader < 0) {
        return -1;
    }
    float *c = Constants();
    PutLuma(c);
    const FaceRect area = GraphArea(graph);
    c[4] = static_cast<float>(graph->width);
    c[5] = static_cast<float>(area.left);
    c[6] = static_cast<float>(area.top);
    return Draw(shader, run, 0, 1, gradient);
}

int Graphics_D3D11_Filter_Replacement(FilterRun *run, int pma, const uint8_t *find, const uint8_t *replace) {
    const DxHandleValue shader = Begin(run, kFileReplacement + (pma ? 1 : 0));
    if (shader < 0 || find == nullptr || replace == nullptr) {
        return -1;
    }
    // The colours come as B, G, R, A.
    float *c = Constants();
    const int order[4] = {2, 1, 0, 3};
    for (int i = 0; i < 4; ++i) {
        c[i] = static_cast<float>(find[order[i]]) / 255.0f;
        c[4 + i] = static_cast<float>(replace[order[i]]) / 255.0f;
    }
    return Draw(shader, run);
}

int Graphics_D3D11_Filter_PremultipliedAlpha(FilterRun *run) {
    const DxHandleValue shader = Begin(run, kFilePremultipliedAlpha);
    return shader < 0 ? -1 : Draw(shader, run);
}

int Graphics_D3D11_Filter_InterpolatedAlpha(FilterRun *run) {
    const DxHandleValue shader = Begin(run, kFileInterpolatedAlpha);
    return shader < 0 ? -1 : Draw(shader, run);
}

int Graphics_D3D11_Filter_YuvToRgb(FilterRun *run, DxHandleValue chroma) {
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
    float *c = Constants();
    c[0] = ru / ry;
    c[1] = rv / rh;
    c[2] = ry / 2.0f;
    c[3] = ru / 2.0f;
    // Whole-texel chroma addressing: the shifts, the chroma graph's size and place.
    const auto shiftOf = [](int chromaSize, int lumaSize) {
        return chromaSize == lumaSize ? 0 : (chromaSize == lumaSize / 2 ? 1 : 2);
    };
    const FaceRect area = GraphArea(chromaGraph);
    c[4] = static_cast<float>(shiftOf(chromaGraph->width, luma->width));
    c[5] = static_cast<float>(shiftOf(chromaGraph->height, luma->height));
    c[6] = static_cast<float>(chromaGraph->width);
    c[7] = static_cast<float>(chromaGraph->height);
    c[8] = static_cast<float>(area.left);
    c[9] = static_cast<float>(area.top);
    c[12] = static_cast<float>(luma->width);
    return Draw(shader, run, 0, 1, chroma);
}

int Graphics_D3D11_Filter_FloatColorScale(FilterRun *run, const float *first, const float *second) {
    const DxHandleValue shader = Begin(run, kFileFloatColorScale);
    if (shader < 0 || first == nullptr || second == nullptr) {
        return -1;
    }
    float *c = Constants();
    std::memcpy(c, first, 4 * sizeof(float));
    std::memcpy(c + 4, second, 4 * sizeof(float));
    return Draw(shader, run);
}

namespace {

// Resampling to width x height at the destination point: four corner
// vertices, each with its corner of the source rectangle in texture space
// plus the tap offsets of the kernel's pairs.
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
    float *c = Constants();
    c[0] = W;
    c[1] = H;
    c[2] = lanczos ? 1.0f / W : 2.0f / W;
    c[4] = static_cast<float>(run->x1);
    c[5] = static_cast<float>(run->y1);
    c[6] = static_cast<float>(run->x2);
    c[7] = static_cast<float>(run->y2);
    // The first pair's offset in texels, from which the shader finds the sample point.
    c[8] = lanczos ? -0.5f : -1.5f;
    c[9] = lanczos ? -2.5f : -1.5f;
    D3D11StretchVertex vertices[4] = {};
    for (int corner = 0; corner < 4; ++corner) {
        const bool right = corner % 2 == 1;
        const bool bottom = corner >= 2;
        D3D11StretchVertex &v = vertices[corner];
        v.x = static_cast<float>(run->destX + (right ? width : 0));
        v.y = static_cast<float>(run->destY + (bottom ? height : 0));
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
    UploadConstants();
    return Graphics_D3D11_Filter_Apply(shader, run, lanczos ? 0 : 1, 1, -1, 0, vertices, -1, 0);
}

} // namespace

namespace {

// The hemisphere kernel of the occlusion pass: 64 vectors with z of 0 or
// more whose lengths grow from 0.1 to 0.97, denser near the centre.
struct SsaoKernel {
    float v[64][4];
    SsaoKernel() {
        for (int i = 0; i < 64; ++i) {
            float x, y, z;
            if (i == 0) {
                x = -0.0791f, y = 0.0577f, z = 0.0203f;
            } else {
                // Spread over the hemisphere by the golden angle, then scaled.
                const float t = (static_cast<float>(i) + 0.5f) / 64.0f;
                const float cz = 1.0f - t;
                const float r = std::sqrt(std::max(0.0f, 1.0f - cz * cz));
                const float a = 2.39996323f * static_cast<float>(i);
                const float f = static_cast<float>(i) / 63.0f;
                const float length = 0.1f + (0.97f - 0.1f) * f * f;
                x = r * std::cos(a) * length;
                y = r * std::sin(a) * length;
                z = cz * length;
            }
            v[i][0] = x;
            v[i][1] = y;
            v[i][2] = z;
            v[i][3] = 1.0f;
        }
    }
};

void PutTransposed(float *out, const Matrix4x4F &m) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            out[row * 4 + column] = m.m[column][row];
        }
    }
}

} // namespace

int Graphics_D3D11_Filter_Ssao(FilterRun *run, const FilterParams *params) {
    if (params == nullptr || run->passIndex < 0 || run->passIndex > 2) {
        return run->passIndex > 2 ? 0 : -1;
    }
    const DxHandleValue shader = Begin(run, kFileSsao + run->passIndex);
    Surface source;
    if (shader < 0 || !SurfaceOf(run->passSource, &source)) {
        return -1;
    }
    float *c = Constants();
    if (run->passIndex == 0) {
        static const SsaoKernel kernel;
        std::memcpy(c, params->ssaoValues, 4 * sizeof(float));
        c[4] = static_cast<float>(Transforms.camera.nearZ);
        c[5] = static_cast<float>(Transforms.camera.farZ);
        c[6] = static_cast<float>(source.width);
        c[7] = static_cast<float>(source.height);
        Matrix4x4F inverse{};
        InverseMatrixF(&inverse, Transforms.projection.f);
        PutTransposed(c + 8, Transforms.projection.f);
        PutTransposed(c + 24, inverse);
        std::memcpy(c + 40, kernel.v, sizeof kernel.v);
        const DxHandleValue noise = GetNoiseGraph();
        if (noise < 0) {
            return -1;
        }
        UploadConstants();
        return Graphics_D3D11_Filter_Apply(shader, run, 0, 1, params->ssaoGraph, 1, nullptr, noise, 1);
    }
    if (run->passIndex == 1) {
        c[0] = 0.1f;
        c[4] = static_cast<float>(source.width);
        c[5] = static_cast<float>(source.height);
        UploadConstants();
        return Graphics_D3D11_Filter_Apply(shader, run, 0, 1, params->ssaoGraph, 1, nullptr, -1, 0);
    }
    int r = 0, g = 0, b = 0;
    GetScreenColorRGB(static_cast<uint32_t>(params->ssaoColour), &r, &g, &b);
    c[0] = static_cast<float>(r) / 255.0f;
    c[1] = static_cast<float>(g) / 255.0f;
    c[2] = static_cast<float>(b) / 255.0f;
    c[4] = params->ssaoLast;
    UploadConstants();
    return Graphics_D3D11_Filter_Apply(shader, run, 0, 1, params->ssaoGraph2, 0, nullptr, -1, 0);
}

int Graphics_D3D11_Filter_Bicubic(FilterRun *run, int width, int height) {
    return Resample(run, kFileBicubic, width, height);
}

int Graphics_D3D11_Filter_Lanczos3(FilterRun *run, int width, int height) {
    return Resample(run, kFileLanczos3, width, height);
}

void D3D11UseFilterShaderArchive() {
    SetD3D11ShaderArchiveBlob(kD3D11FilterShaderBlob, kD3D11FilterShaderBlobSize);
}

void D3D11FillFilterOperations(GraphicsBackend *t) {
    ClearWorkGraphTable();
    t->FilterPlanPasses = Graphics_D3D11_FilterPlanPasses;
    t->FilterPassTarget = Graphics_D3D11_FilterPassTarget;
    t->FilterEnd = Graphics_D3D11_FilterEnd;
    t->Filter_Mono = Graphics_D3D11_Filter_Mono;
    t->Filter_Gauss = Graphics_D3D11_Filter_Gauss;
    t->Filter_DownScale = Graphics_D3D11_Filter_DownScale;
    t->Filter_BrightClip = Graphics_D3D11_Filter_BrightClip;
    t->Filter_BrightnessScale = Graphics_D3D11_Filter_BrightnessScale;
    t->Filter_Hsb = Graphics_D3D11_Filter_Hsb;
    t->Filter_Invert = Graphics_D3D11_Filter_Invert;
    t->Filter_Level = Graphics_D3D11_Filter_Level;
    t->Filter_TwoColor = Graphics_D3D11_Filter_TwoColor;
    t->Filter_GradientMap = Graphics_D3D11_Filter_GradientMap;
    t->Filter_Replacement = Graphics_D3D11_Filter_Replacement;
    t->Filter_PremultipliedAlpha = Graphics_D3D11_Filter_PremultipliedAlpha;
    t->Filter_InterpolatedAlpha = Graphics_D3D11_Filter_InterpolatedAlpha;
    t->Filter_YuvToRgb = Graphics_D3D11_Filter_YuvToRgb;
    t->Filter_FloatColorScale = Graphics_D3D11_Filter_FloatColorScale;
    t->Filter_Bicubic = Graphics_D3D11_Filter_Bicubic;
    t->Filter_Lanczos3 = Graphics_D3D11_Filter_Lanczos3;
    t->Filter_Ssao = Graphics_D3D11_Filter_Ssao;
}
