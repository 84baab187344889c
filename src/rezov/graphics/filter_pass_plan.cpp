/*
 * Plans and places each pass of an image filter run, and copies the last pass's result to the
 * run's target. PlanFilterPass decides per pass whether the pass draws into a work graph, and
 * whether the source's tiles must first be gathered into one graph. PlaceFilterPass turns that
 * plan into pass source and target handles through a back end's FilterPassDevice. CopyFilterResult
 * moves the final rectangle after the last pass. FilterWorkGraphTable caches power-of-two work
 * graphs between passes. The remaining functions compute shader constants and test handles.
 */
#include "rezov/graphics/filter_pass_plan.h"

#include <algorithm>
#include <cstring>

#include "rezov/base/log.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_tiling.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/screen_capture.h"
#include "rezov/graphics/shader_handles.h"

namespace {

// A graph's own rectangle within its first tile starts at its top-left.
bool StartsItsTile(GraphHandleData *graph) {
    // Reads draw info 0, so the graph must have at least one draw info.
    const GraphDrawInfo &info = GraphDrawInfos(graph)[0];
    return info.srcX == 0 && info.srcY == 0;
}

} // namespace

FilterPassPlan PlanFilterPass(FilterRun *run, int32_t source, bool sourceAsTargetUnusable) {
    // Example: rect (10,20)-(110,70) with destination (0,0) becomes (0,0)-(100,50), keeping its
    // 100x50 size.
    if (run->passIndex > 0 && (run->x1 != run->destX || run->y1 != run->destY)) {
        // A later pass reads what the pass before drew at the destination
        // point, not the source rectangle's place.
        run->x2 += run->destX - run->x1;
        run->y2 += run->destY - run->y1;
        run->x1 = run->destX;
        run->y1 = run->destY;
    }
    FilterPassPlan plan{};
    plan.sourceGraph = GetGraphHandleData(source);
    GraphHandleData *sourceGraph = plan.sourceGraph;
    GraphHandleData *targetGraph = run->passTarget != kBackScreen ? GetGraphHandleData(run->passTarget) : nullptr;
    // A target is unusable when the back end cannot draw into the graph it reads, or when the
    // target graph has no image or a non-drawable format. The screen as target is never unusable.
    const bool unusable =
        sourceGraph != nullptr && run->passTarget != kBackScreen &&
        ((run->passTarget == run->passSource && sourceAsTargetUnusable) ||
         (targetGraph != nullptr && (targetGraph->image == nullptr || !targetGraph->image->format.drawable)));
    // Passes whose index has the same parity as passCount draw into the work graph. With passCount
    // 2, pass 0 does and pass 1 does not. The last pass (index passCount - 1) never matches.
    const bool parity = run->workTarget != 0 && (run->passIndex % 2) == (run->passCount % 2);
    if (run->passIndex == 0 && sourceGraph != nullptr) {
        // Gathering happens only on the first pass; later passes read a single-texture result.
        plan.gather = sourceGraph->drawInfoCount > 1 || !StartsItsTile(sourceGraph);
    }
    if (sourceGraph != nullptr) {
        plan.sourceWidth = sourceGraph->width;
        plan.sourceHeight = sourceGraph->height;
    } else if (const ShadowMapData *map = GetShadowMapData(source)) {
        plan.sourceWidth = map->width;
        plan.sourceHeight = map->height;
    }
    plan.workSlot = -1;
    if (unusable || parity) {
        int w = plan.sourceWidth, h = plan.sourceHeight;
        if (!plan.gather && sourceGraph != nullptr) {
            // Without gathering, the pass reads the graph's texture directly, so the work graph
            // must cover the texture's size rather than the graph's.
            GetGraphTextureSize(source, &w, &h);
        }
        // The passes draw at the destination point: the work graph must reach it.
        const int factor = std::max(run->factor, 1);
        plan.workWidth = std::max(w, run->destX + (run->x2 - run->x1) / factor);
        plan.workHeight = std::max(h, run->destY + (run->y2 - run->y1) / factor);
        plan.useWorkGraph = true;
        // Slot 1 is used only when the target is unusable on a non-parity pass; parity passes use
        // slot 0.
        plan.workSlot = unusable && !parity ? 1 : 0;
    }
    // The gather graph always takes the slot the work graph does not, and slot 0 when there is no
    // work graph.
    plan.gatherSlot = plan.workSlot == 0 ? 1 : 0;
    return plan;
}

void FilterResultSize(const FilterRun *run, int *width, int *height) {
    // Example: a 100x50 rectangle with factor 2 leaves a 50x25 result.
    const int factor = std::max(run->factor, 1);
    *width = (run->x2 - run->x1) / factor;
    *height = (run->y2 - run->y1) / factor;
}

void MonoChromaWeights(float cb, float cr, float out[3]) {
    // Red uses cr alone, blue uses cb alone, and green mixes both.
    out[0] = cr * 1.402f;
    out[1] = cb * 0.34414f - cr * 0.71414f;
    out[2] = cb * 1.772f;
}

void GaussTapOffset(const FilterRun *run, int i, float W, float H, float out[2]) {
    // Tap 0 sits at the centre, and tap i at 2i - 0.5 texels: 1.5 for i = 1 and 3.5 for i = 2.
    // Pass 0 offsets horizontally and later passes vertically.
    const float d = i == 0 ? 0.0f : 2.0f * static_cast<float>(i) - 0.5f;
    out[0] = run->passIndex == 0 ? d / W : 0.0f;
    out[1] = run->passIndex == 0 ? 0.0f : d / H;
}

int DownScaleTapOffsets(int factor, float W, float H, float out[16][2]) {
    // Four taps at the diagonal neighbours, one texel away on each axis.
    if (factor == 4) {
        const float at[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            out[i][0] = at[i][0] / W;
            out[i][1] = at[i][1] / H;
        }
        return 4;
    }
    if (factor == 8) {
        int i = 0;
        // A 4x4 grid at -3, -1, 1 and 3 texels fills all 16 entries.
        for (int y = -3; y <= 3; y += 2) {
            for (int x = -3; x <= 3; x += 2, ++i) {
                out[i][0] = static_cast<float>(x) / W;
                out[i][1] = static_cast<float>(y) / H;
            }
        }
        return i;
    }
    // Other factors write nothing into out.
    return 0;
}

float HsbSaturation(float saturation) {
    // Only positive saturation is scaled: 0.4 becomes 2.0, while zero and negative values pass
    // through unchanged.
    return saturation > 0.0f ? saturation * 5.0f : saturation;
}

float LevelInputScale(float low, float high) {
    // Example: low 0.2 and high 0.7 give 2.0. An empty or inverted range gives 0 instead of
    // dividing by zero or a negative width.
    return high > low ? 1.0f / (high - low) : 0.0f;
}

bool IsFilterShadowMap(DxHandleValue handle) {
    // The handle must be positive before its type is read.
    return handle > 0 && HandleTypeOf(handle) == kHandleTypeShadowMap && GetShadowMapData(handle) != nullptr;
}

bool IsFilterSource(DxHandleValue handle) {
    return GetGraphHandleData(handle) != nullptr || IsFilterShadowMap(handle);
}

bool IsFilterTarget(DxHandleValue handle) {
    // The screen may be a target but is never a source.
    return handle == kBackScreen || IsFilterSource(handle);
}

const GraphTile *FirstTextureTile(const GraphHandleData *graph) {
    if (graph == nullptr || graph->image == nullptr || !graph->image->format.texture || graph->image->tileCount < 1) {
        return nullptr;
    }
    return &graph->image->tiles[0];
}

FilterWorkGraphTable::FilterWorkGraphTable() {
    // Every byte 0xFF makes each int32 entry -1, meaning no graph is cached yet.
    std::memset(graphs_, 0xFF, sizeof graphs_);
}

DxHandleValue FilterWorkGraphTable::Get(GraphCreateParams params, int kind, int width, int height, int slot) {
    // Finds the smallest power of two not below size, capped at 2^(kExponents-1). Example: 300
    // gives 512 with exponent 9, and any size of 1 or less gives 1 with exponent 0.
    const auto exponent = [](int size, int *power) {
        int e = 0;
        int p = 1;
        while (p < size && e < kExponents - 1) {
            p <<= 1;
            ++e;
        }
        *power = p;
        return e;
    };
    int w = 1, h = 1;
    const int ew = exponent(width, &w);
    const int eh = exponent(height, &h);
    // kind & 3 keeps the index in 0 to 3, and any nonzero slot maps to entry 1.
    int32_t &entry = graphs_[kind & 3][ew][eh][slot != 0 ? 1 : 0];
    // A cached handle is reused only while it still resolves to graph data.
    if (entry > 0 && GetGraphHandleData(entry) != nullptr) {
        return entry;
    }
    const DxHandleValue graph = CreateGraphWithParams(params, w, h, 0, 0);
    if (graph < 0) {
        // A failure is not remembered as final: -1 fails the entry > 0 test, so the next call
        // tries again.
        entry = -1;
        PrintLogUtf16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d\n", w, h);
        return -1;
    }
    entry = graph;
    // The entry's address is passed along with the handle to SetHandleLostFlag.
    SetHandleLostFlag(graph, &entry);
    return graph;
}

int PlaceFilterPass(const FilterPassPlan &plan, FilterRun *run, FilterPassDevice &device, DxHandleValue *passSource,
                    DxHandleValue *passTarget) {
    if (!plan.useWorkGraph) {
        *passTarget = run->passTarget;
    } else {
        // On failure, neither output handle is written.
        const DxHandleValue work = device.WorkGraph(true, plan.workWidth, plan.workHeight, plan.workSlot);
        if (work < 0) {
            return -1;
        }
        *passTarget = work;
    }
    // If gathering fails, passTarget has already been set to the work graph.
    if (plan.gather) {
        // A graph made of several tiles, or a part of another image, is first
        // gathered into one work graph so that a pass reads one texture.
        const DxHandleValue gathered = device.WorkGraph(false, plan.sourceWidth, plan.sourceHeight, plan.gatherSlot);
        if (gathered < 0 || !device.BeginGather(gathered)) {
            return -1;
        }
        const GraphDrawInfo *infos = GraphDrawInfos(plan.sourceGraph);
        // Each draw info hands one tile's part to the gather graph.
        for (int i = 0; i < plan.sourceGraph->drawInfoCount; ++i) {
            device.GatherTile(infos[i]);
        }
        *passSource = gathered;
    }
    return 0;
}

void CopyFilterResult(FilterRun *run, DxHandleValue lastTarget,
                      void (*toScreen)(DxHandleValue lastTarget, const int rect[4])) {
    int w = 0, h = 0;
    FilterResultSize(run, &w, &h);
    // The screen has no graph to copy into, so the back end's toScreen draws the rectangle.
    if (run->passTarget == kBackScreen) {
        const int rect[4] = {run->destX, run->destY, run->destX + w, run->destY + h};
        toScreen(lastTarget, rect);
        return;
    }
    // The rectangle at the destination point in lastTarget lands at the same point in the run's
    // target.
    CopyTargetRectToGraph(lastTarget, 0, 0, run->destX, run->destY, run->destX + w, run->destY + h, run->destX,
                          run->destY, run->passTarget);
}

bool UnfilledKeepsDestination(const FilterRun *run, int fill) {
    // Fill 1 never needs the copy, and neither does a run without a destination graph.
    return fill != 1 && run->destGraph != nullptr && run->passTarget != run->destGraph->header.handle;
}

void CopyDestinationToPassTarget(const FilterRun *run) {
    const DxHandleValue dest = run->destGraph->header.handle;
    // Unlike FilterResultSize, this size is not divided by the run's factor.
    const int w = run->x2 - run->x1;
    const int h = run->y2 - run->y1;
    CopyTargetRectToGraph(dest, 0, 0, run->destX, run->destY, run->destX + w, run->destY + h, run->destX, run->destY,
                          run->passTarget);
}
