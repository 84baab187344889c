/*
 * Runs image filters on the Direct3D 11 device. Each filter kind clears and fills the filter
 * constant buffer. Graphics_D3D11_Filter_Apply then resolves the pass source and target into
 * device surfaces and stretches the source rectangle into the target through a pixel shader loaded
 * from the built-in archive. FilterPlanPasses decides how many passes a run makes and whether they
 * need a work target. FilterPassTarget picks each pass's source and target through PassDevice,
 * which supplies float-matched work graphs and gathers tiled sources into one texture. FilterEnd
 * copies the last result out when it did not land in the run's target. The constant buffer is
 * shared state, so a kind calls Begin before writing constants and uploads them before applying.
 */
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
#include "rezov/graphics/filter_kinds.h"
#include "rezov/graphics/filter_pass_plan.h"
#include "rezov/graphics/filter_shader_table.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/screen_capture.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/image/image_load.h"

// Archive image of the compiled filter shaders, handed to the built-in shader code by
// D3D11UseFilterShaderArchive.
extern const unsigned char kD3D11FilterShaderBlob[];
extern const size_t kD3D11FilterShaderBlobSize;

namespace {

// Cache of intermediate work graphs, looked up in Graphics_D3D11_Filter_GetWorkGraph by creation
// parameters, float kind, size and slot.
FilterWorkGraphTable workGraphs;

bool HasDevice() {
    return D3DObjects.device != nullptr;
}

// Only the first texture tile is used. A graph with no texture tile yields null, which every
// caller treats as failure.
D3D11GraphTexture *FirstTileOf(GraphHandleData *graph) {
    const GraphTile *tile = FirstTextureTile(graph);
    return tile != nullptr ? D3D11TileTexture(*tile) : nullptr;
}

// A pass source or target on the device.
struct Surface {
    ID3D11Texture2D *texture = nullptr;
    // Left null for the back screen, which can serve as a target but never as a pass source.
    ID3D11ShaderResourceView *view = nullptr;
    ID3D11RenderTargetView *target = nullptr;
    int width = 0, height = 0; // of the texture
};

// Fills s from one of three handle kinds: the back screen, a graph through its first tile, or a
// filter shadow map. Returns false for any other handle, a graph without a tile, a shadow map
// without objects, or when no texture results. The size comes from the texture's own description,
// not from the graph.
bool SurfaceOf(DxHandleValue handle, Surface *s) {
    *s = Surface{};
    if (handle == kBackScreen) {
        s->target = D3D11ScreenTargetView(&s->texture);
    } else if (GraphHandleData *graph = GetGraphHandleData(handle)) {
        D3D11GraphTexture *t = FirstTileOf(graph);
        if (t == nullptr) {
            return false;
        }
        // A multisampled graph is first resolved into its single-sample texture, so the shader
        // view reads what was drawn into the multisample surface.
        if (t->multisample != nullptr) {
            D3D11DeviceContext_ResolveSubresource(t->texture, 0, t->multisample, 0, 0);
        }
        s->texture = t->texture;
        s->view = t->view;
        // Index 0 is the face 0, level 0 view, the only one used as a filter target.
        s->target = t->targetViewCount > 0 ? t->targetViews[0] : nullptr;
    } else if (IsFilterShadowMap(handle)) {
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

// The filter constants: written as floats, uploaded before each draw.
float *Constants() {
    // The CPU-side copy of the filter constant buffer, laid out as float4 registers, so float 4n
    // begins register n. Returns null when the buffer does not exist.
    D3D11ConstantBuffer *buffer = D3D11ConstantBuffers.buffers[kConstantFilter];
    return buffer != nullptr ? reinterpret_cast<float *>(buffer->copy) : nullptr;
}

void ClearConstants() {
    if (D3D11ConstantBuffer *buffer = D3D11ConstantBuffers.buffers[kConstantFilter]) {
        // Zeroes the whole buffer, so registers that a kind does not write read as zero.
        std::memset(buffer->copy, 0, buffer->size);
    }
}

// The registers of a kind's constants, written over the cleared buffer.
void PutRegisters(const FilterRegisters &r) {
    if (float *c = Constants()) {
        // Each register is four floats, and count registers are copied from the start.
        std::memcpy(c, r.f, static_cast<size_t>(r.count) * 4 * sizeof(float));
    }
}

void UploadConstants() {
    if (D3D11ConstantBuffer *buffer = D3D11ConstantBuffers.buffers[kConstantFilter]) {
        *buffer->dirty = 1;
        Graphics_D3D11_UpdateConstantBuffer(buffer);
    }
}

// Returns the device pixel shader behind a handle. Returns null when the handle is unknown, has no
// device object or is not a pixel shader. The backend field points at a slot that holds the
// object.
ID3D11PixelShader *PixelShaderOf(DxHandleValue handle) {
    ShaderHandleData *shader = GetShaderHandleData(handle);
    if (shader == nullptr || shader->backend == nullptr || shader->kind != kShaderKindPixel) {
        return nullptr;
    }
    return static_cast<ID3D11PixelShader *>(*static_cast<GpuObject **>(shader->backend));
}

// The common start of a kind: a device, a live pass source and the shader.
DxHandleValue Begin(FilterRun *run, int file) {
    if (!HasDevice() || !IsFilterSource(run->passSource)) {
        return -1;
    }
    const DxHandleValue shader = FilterFileShader(&FilterShaderCache[file], file, Graphics_D3D11_Filter_CreateShader);
    if (shader < 0) {
        return -1;
    }
    ClearConstants();
    return shader;
}

// One plain pass with the constants written.
int Draw(DxHandleValue shader, FilterRun *run, int linear = 0, int factor = 1, DxHandleValue second = -1) {
    UploadConstants();
    return Graphics_D3D11_Filter_Apply(shader, run, linear, factor, second, 0, nullptr, -1, 0);
}

// Returns 1 when the handle's pixels have float channels: a graph whose image format says so, or a
// shadow map with float data. Any other handle, the back screen included, gives 0.
int FloatKind(DxHandleValue handle) {
    if (GraphHandleData *graph = GetGraphHandleData(handle)) {
        return graph->image != nullptr && graph->image->format.floatChannels ? 1 : 0;
    }
    if (IsFilterShadowMap(handle)) {
        D3D11ShadowMapRecord *r = D3D11ShadowMapObjects(GetShadowMapData(handle));
        return r != nullptr && r->floatData ? 1 : 0;
    }
    return 0;
}

// A graph's own rectangle within its first tile.
FaceRect GraphArea(GraphHandleData *graph) {
    // Uses the first draw info's source offset. For example, srcX 16 and srcY 0 for a 100x50 graph
    // give 16,0 to 116,50.
    const GraphDrawInfo &info = GraphDrawInfos(graph)[0];
    return FaceRect{info.srcX, info.srcY, info.srcX + graph->width, info.srcY + graph->height};
}

} // namespace

// One 0 or 1 value sets both the drawable float flag and float channels, and it is also passed to
// the cache lookup.
DxHandleValue Graphics_D3D11_Filter_GetWorkGraph(int floatKind, int width, int height, int slot) {
    GraphCreateParams params;
    SetDrawableGraphCreateParams(&params);
    params.drawableFloat = floatKind != 0 ? 1 : 0;
    params.floatChannels = floatKind != 0 ? 1 : 0;
    return workGraphs.Get(params, floatKind != 0 ? 1 : 0, width, height, slot);
}

// Looks the file up in the built-in shader archive and creates a pixel shader straight from its
// bytes in the archive image. Returns -1 without an archive or a name, or when the entry is
// missing, empty or misplaced.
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

// Draws the run's source rectangle x1,y1 to x2,y2 into the target at destX,destY, through the
// given pixel shader, with the filter constants at pixel-shader slot 3. A factor above 1 shrinks
// the destination; a 64x32 source with factor 4 draws 16x8. The second texture is the run's own
// second source when its flag is set, otherwise the second handle. The third handle supplies one
// more view, and vertices are handed to the stretch as its corners.
int Graphics_D3D11_Filter_Apply(DxHandleValue shader, FilterRun *run, int linear, int factor, DxHandleValue second,
                                int depthView, const D3D11StretchVertex *vertices, DxHandleValue third, int final) {
    (void) final;
    Surface source, target;
    // The source needs a shader view and the target a render target view. This refuses the back
    // screen as a source.
    if (!IsFilterSource(run->passSource) || !SurfaceOf(run->passSource, &source) || source.view == nullptr) {
        return -1;
    }
    if (!IsFilterTarget(run->passTarget) || !SurfaceOf(run->passTarget, &target) || target.target == nullptr) {
        return -1;
    }
    ID3D11PixelShader *pixelShader = PixelShaderOf(shader);
    if (pixelShader == nullptr) {
        return -1;
    }
    const FaceRect from{run->x1, run->y1, run->x2, run->y2};
    int w = run->x2 - run->x1;
    int h = run->y2 - run->y1;
    // A factor of 1 or below leaves the size as it is. Integer division drops the remainder, so 65
    // wide with factor 4 gives 16.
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
        // A run-supplied second source is always read as colour. Only the caller's second graph
        // can be read through its depth texture and view.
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
    // constantZero counts as a flag only when it is exactly 1; any other value passes 0.
    return Graphics_D3D11_StretchRect(source.texture, source.view, &from, target.texture, target.target, &to,
                                      linear ? 1 : 0, run->constantZero == 1 ? 1 : 0, pixelShader, secondPointer,
                                      thirdView, 0, vertices);
}

// A second-source run makes one pass. Gauss makes two, with passIndex used as the blur direction.
// SSAO makes three, and every other kind makes one. Any offset between source and destination
// position forces a work target; for example, x1 10 with destX 0.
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

namespace {

// Work graphs of the pass target's and the source's float kinds; tiles
// gathered by stretching each into the gathering graph.
class PassDevice : public FilterPassDevice {
public:
    // The source kind serves source-side work graphs and the target kind target-side ones, so each
    // intermediate graph matches the float format of the side it stands for.
    PassDevice(int sourceKind, int targetKind) : sourceKind_(sourceKind), targetKind_(targetKind) {}
    DxHandleValue WorkGraph(bool forTarget, int width, int height, int slot) override {
        return Graphics_D3D11_Filter_GetWorkGraph(forTarget ? targetKind_ : sourceKind_, width, height, slot);
    }
    // Records the gathering graph's surface for GatherTile. Fails when it cannot be resolved or
    // cannot be drawn into.
    bool BeginGather(DxHandleValue gathered) override { return SurfaceOf(gathered, &into_) && into_.target != nullptr; }
    // Copies one tile of a tiled source into its place in the gathered graph with a point-sampled
    // stretch. Tiles without a texture are skipped.
    void GatherTile(const GraphDrawInfo &info) override {
        D3D11GraphTexture *t = info.tile != nullptr ? D3D11TileTexture(*info.tile) : nullptr;
        if (t == nullptr || t->texture == nullptr) {
            return;
        }
        const FaceRect from{info.srcX, info.srcY, info.srcX + info.width, info.srcY + info.height};
        const FaceRect to{info.destX, info.destY, info.destX + info.width, info.destY + info.height};
        Graphics_D3D11_StretchRect(t->texture, t->view, &from, into_.texture, into_.target, &to, 0, 0);
    }

private:
    int sourceKind_, targetKind_;
    // Set by BeginGather and read by every GatherTile, so BeginGather must come first.
    Surface into_;
};

// Copies the rectangle from the last pass target to the same rectangle of the back screen. Does
// nothing if either surface cannot be resolved.
void CopyResultToScreen(DxHandleValue lastTarget, const int rect[4]) {
    Surface from, to;
    if (!SurfaceOf(lastTarget, &from) || !SurfaceOf(kBackScreen, &to)) {
        return;
    }
    const FaceRect r{rect[0], rect[1], rect[2], rect[3]};
    Graphics_D3D11_StretchRect(from.texture, from.view, &r, to.texture, to.target, &r, 0, 0);
}

} // namespace

// Rejects a source or run target that filters cannot use, then lets the shared planner place this
// pass. For the back screen as run target, the target float kind is 0.
int Graphics_D3D11_FilterPassTarget(FilterRun *run, DxHandleValue *passSource, DxHandleValue *passTarget) {
    const DxHandleValue source = *passSource;
    if (!IsFilterSource(source) || !IsFilterTarget(run->passTarget)) {
        return -1;
    }
    const FilterPassPlan plan = PlanFilterPass(run, source, true);
    PassDevice device(FloatKind(source), run->passTarget == kBackScreen ? 0 : FloatKind(run->passTarget));
    return PlaceFilterPass(plan, run, device, passSource, passTarget);
}

// A negative lastResult means the last pass failed, and nothing is copied. The copy runs through
// CopyFilterResult, with CopyResultToScreen as the device step.
int Graphics_D3D11_FilterEnd(FilterRun *run, DxHandleValue lastTarget, int lastResult) {
    // A pass that drew straight into the run's target leaves nothing to copy.
    if (lastResult >= 0 && lastTarget != run->passTarget) {
        CopyFilterResult(run, lastTarget, CopyResultToScreen);
    }
    return 0;
}

namespace {

// Runs one direction of a Gauss blur, with linear sampling and a shader file chosen by width.
// Floats 0 to 15 hold the weights and floats 16 to 47 hold 16 tap offsets as x,y pairs computed
// from the source texture size. Register 12 then holds the clamp rectangle, and float 52 the
// direction.
int Graphics_D3D11_Filter_Gauss(FilterRun *run, int width, float, const float *weights) {
    const DxHandleValue shader = Begin(run, GaussFilterFile(width));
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
    // The weights must hold 16 floats, whatever the width.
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
            // For example, with destY 0, a 100-row run and a 128-row target, row y2-1 is stretched
            // over target rows 100 to 127.
            const FaceRect to{run->destX, run->destY + h, run->destX + (run->x2 - run->x1), target.height};
            Graphics_D3D11_StretchRect(source.texture, source.view, &from, target.texture, target.target, &to, 0, 0);
        }
    }
    return 0;
}

// Only graphs can be downscaled. The factor picks the shader file, DownScaleTapOffsets gives the
// taps for the source texture size, and Draw shrinks the destination by factor.
int Graphics_D3D11_Filter_DownScale(FilterRun *run, int factor) {
    if (GetGraphHandleData(run->passSource) == nullptr) {
        return -1;
    }
    const DxHandleValue shader = Begin(run, DownScaleFilterFile(factor));
    if (shader < 0) {
        return -1;
    }
    Surface source;
    if (!SurfaceOf(run->passSource, &source)) {
        return -1;
    }
    float *c = Constants();
    float offsets[16][2];
    const int taps =
        DownScaleTapOffsets(factor, static_cast<float>(source.width), static_cast<float>(source.height), offsets);
    // Each tap takes two floats, so at most 16 taps fill the first eight registers, before the
    // factor in register 8.
    std::memcpy(c, offsets, static_cast<size_t>(taps) * 2 * sizeof(float));
    // The factor itself, for the whole-texel averaging.
    c[32] = static_cast<float>(factor);
    return Draw(shader, run, 1, factor);
}

// A resampling pass: four corner vertices, each with its corner of the
// source rectangle in texture space plus the tap offsets of the kernel's pairs.
int ResamplePass(FilterRun *run, DxHandleValue shader, const ResampleGeometry &g) {
    float *c = Constants();
    // Register 0 holds the texture size and step, and register 1 the source rectangle.
    c[0] = g.W;
    c[1] = g.H;
    c[2] = g.step;
    c[4] = static_cast<float>(run->x1);
    c[5] = static_cast<float>(run->y1);
    c[6] = static_cast<float>(run->x2);
    c[7] = static_cast<float>(run->y2);
    // The first pair's offset in texels, from which the shader finds the sample point.
    c[8] = g.firstOffset[0];
    c[9] = g.firstOffset[1];
    D3D11StretchVertex vertices[4] = {};
    for (int corner = 0; corner < 4; ++corner) {
        vertices[corner].x = g.corners[corner].x;
        vertices[corner].y = g.corners[corner].y;
        std::memcpy(vertices[corner].uv, g.corners[corner].uv, sizeof g.corners[corner].uv);
    }
    UploadConstants();
    // Lanczos kernels are drawn with point sampling and others with linear. The corner vertices
    // are handed to the stretch.
    return Graphics_D3D11_Filter_Apply(shader, run, g.lanczos ? 0 : 1, 1, -1, 0, vertices, -1, 0);
}

// How the kinds both back ends run alike reach this one: the constants go
// into the filter constant buffer, and the pass draws with them.
const FilterKindDevice Kinds{
    .begin = [](FilterRun *run, int file, bool) { return Begin(run, file); },
    .pass =
        [](FilterRun *run, DxHandleValue shader, const FilterRegisters &r, bool linear, DxHandleValue second, int) {
            // Registers are written over the buffer Begin cleared, so registers not written stay
            // zero.
            PutRegisters(r);
            return Draw(shader, run, linear ? 1 : 0, 1, second);
        },
    .beforeCopy = nullptr,
    .sourceSize = PassSourceSize<Surface, SurfaceOf>,
    .resample = ResamplePass,
    .hsbInTwoPasses = false,
};

} // namespace

int Graphics_D3D11_Filter_Invert(FilterRun *run, int pma) {
    // Runs the shared Invert kind through this file's Kinds device.
    return FilterKind_Invert(Kinds, run, pma);
}

namespace {

int Graphics_D3D11_Filter_FloatColorScale(FilterRun *run, const float *first, const float *second) {
    // Two float4 registers, first and second, each copied from four floats.
    const DxHandleValue shader = Begin(run, kFilterFileFloatColorScale);
    if (shader < 0 || first == nullptr || second == nullptr) {
        return -1;
    }
    float *c = Constants();
    std::memcpy(c, first, 4 * sizeof(float));
    std::memcpy(c + 4, second, 4 * sizeof(float));
    return Draw(shader, run);
}

// The hemisphere kernel of the occlusion pass: 64 vectors with z of 0 or
// more whose lengths grow from 0.1 to 0.97, denser near the centre.
struct SsaoKernel {
    float v[64][4];
    // Each vector after the first sits at height 1-t on the unit hemisphere, turned by i
    // golden-angle steps, then scaled; w is 1. For example, i 63 gives t 0.992, cz 0.008 and
    // length 0.97, an almost flat vector. i 1 gives cz 0.977 and length about 0.1.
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

// Fills four registers with m transposed; for example, out[1] is m.m[1][0].
void PutTransposed(float *out, const Matrix4x4F &m) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            out[row * 4 + column] = m.m[column][row];
        }
    }
}

// Runs pass 0, 1 or 2 of the occlusion filter, each with the shader file at kFilterFileSsao plus
// the pass index. A pass index above 2 returns 0, so extra passes do nothing. A null params or a
// negative index fails.
int Graphics_D3D11_Filter_Ssao(FilterRun *run, const FilterParams *params) {
    if (params == nullptr || run->passIndex < 0 || run->passIndex > 2) {
        return run->passIndex > 2 ? 0 : -1;
    }
    const DxHandleValue shader = Begin(run, kFilterFileSsao + run->passIndex);
    Surface source;
    if (shader < 0 || !SurfaceOf(run->passSource, &source)) {
        return -1;
    }
    float *c = Constants();
    // Pass 0 layout: register 0 holds the four ssao values, and register 1 the near and far planes
    // and the source size. Registers 2 to 5 hold the projection, 6 to 9 its inverse, and 64 kernel
    // vectors start at register 10. ssaoGraph is read through its depth view, and the noise graph
    // is the third texture.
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
    // Pass 1 writes 0.1 and the source size, and reads ssaoGraph's depth view again without noise.
    if (run->passIndex == 1) {
        c[0] = 0.1f;
        c[4] = static_cast<float>(source.width);
        c[5] = static_cast<float>(source.height);
        UploadConstants();
        return Graphics_D3D11_Filter_Apply(shader, run, 0, 1, params->ssaoGraph, 1, nullptr, -1, 0);
    }
    // Pass 2 turns the packed ssaoColour into 0 to 1 channels, so 255 becomes 1.0, puts ssaoLast
    // in register 1, and reads ssaoGraph2 as colour.
    int r = 0, g = 0, b = 0;
    GetScreenColorRGB(static_cast<uint32_t>(params->ssaoColour), &r, &g, &b);
    c[0] = static_cast<float>(r) / 255.0f;
    c[1] = static_cast<float>(g) / 255.0f;
    c[2] = static_cast<float>(b) / 255.0f;
    c[4] = params->ssaoLast;
    UploadConstants();
    return Graphics_D3D11_Filter_Apply(shader, run, 0, 1, params->ssaoGraph2, 0, nullptr, -1, 0);
}

} // namespace

void D3D11UseFilterShaderArchive() {
    SetD3D11ShaderArchiveBlob(kD3D11FilterShaderBlob, kD3D11FilterShaderBlobSize);
}

// The four kind assignments come after FillSharedFilterKinds, so they take precedence for those
// kinds.
void D3D11FillFilterOperations(GraphicsBackend *t) {
    t->FilterPlanPasses = Graphics_D3D11_FilterPlanPasses;
    t->FilterPassTarget = Graphics_D3D11_FilterPassTarget;
    t->FilterEnd = Graphics_D3D11_FilterEnd;
    FillSharedFilterKinds<Kinds>(t);
    t->Filter_Gauss = Graphics_D3D11_Filter_Gauss;
    t->Filter_DownScale = Graphics_D3D11_Filter_DownScale;
    t->Filter_FloatColorScale = Graphics_D3D11_Filter_FloatColorScale;
    t->Filter_Ssao = Graphics_D3D11_Filter_Ssao;
}
