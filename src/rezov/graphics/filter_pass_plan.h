// The pass planning the hardware back ends share for their image filters:
// where each pass draws (the run's own target, or a work graph large enough
// to reach the destination point), whether the source is first gathered into
// one work graph, and how large the result each pass leaves is. Each back end
// keeps only its device calls (work graphs, copies, shader constants upload).
#pragma once

#include <cstdint>

struct FilterRun;
struct GraphHandleData;

// Where one pass of a run draws, and what it reads.
struct FilterPassPlan {
    GraphHandleData *sourceGraph; // null for a shadow map or the screen
    // True: the pass draws into a work graph of workWidth x workHeight in
    // workSlot; false: into the run's pass target.
    bool useWorkGraph;
    int workSlot; // -1 without a work graph
    int workWidth, workHeight;
    // True: the source's tiles (or its part of another image) are first
    // gathered into one work graph of the source's size in gatherSlot.
    bool gather;
    int gatherSlot;
    int sourceWidth, sourceHeight;
};

// Plans the run's current pass from the pass source. A later pass first moves
// the run's rectangle to the destination point, since it reads what the pass
// before drew there. sourceAsTargetUnusable: a pass cannot draw into the
// graph it reads.
FilterPassPlan PlanFilterPass(FilterRun *run, int32_t source, bool sourceAsTargetUnusable);

// The size of what the run's last pass leaves at the destination point.
void FilterResultSize(const FilterRun *run, int *width, int *height);

// The shader constants both back ends compute alike.
// The chroma weights of the mono filter: red from cr, green, blue from cb.
void MonoChromaWeights(float cb, float cr, float out[3]);
// Gauss tap i's texel offset (u, v) in the pass's direction over a W x H source.
void GaussTapOffset(const FilterRun *run, int i, float W, float H, float out[2]);
// The down-scale filter's tap offsets for factor 4 or 8 over a W x H source;
// answers how many (0 for other factors).
int DownScaleTapOffsets(int factor, float W, float H, float out[16][2]);
// The saturation as the colour-space filter's shader takes it.
float HsbSaturation(float saturation);
// The level filter's scale of the input range.
float LevelInputScale(float low, float high);
