// The pass planning the hardware back ends share for their image filters:
// where each pass draws (the run's own target, or a work graph large enough
// to reach the destination point), whether the source is first gathered into
// one work graph, and how large the result each pass leaves is. Each back end
// keeps only its device calls (work graphs, copies, shader constants upload).
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

struct FilterRun;
struct GraphCreateParams;
struct GraphDrawInfo;
struct GraphHandleData;
struct GraphTile;

// A live pass source: a graph or a shadow map; a target may also be the screen.
bool IsFilterShadowMap(DxHandleValue handle);
bool IsFilterSource(DxHandleValue handle);
bool IsFilterTarget(DxHandleValue handle);
// The first tile of a texture graph; null for another graph or none.
const GraphTile *FirstTextureTile(const GraphHandleData *graph);

// The power-of-two work graphs a back end keeps between passes, by kind
// (0 to 3: the back end's float and channel kinds), width and height
// exponents and slot. Each back end keeps its own table.
class FilterWorkGraphTable {
public:
    FilterWorkGraphTable();
    // The work graph of at least width x height made with params (its size
    // set here), made on first use; -1 (logged) when it cannot be made.
    DxHandleValue Get(GraphCreateParams params, int kind, int width, int height, int slot);

private:
    static constexpr int kExponents = 18;
    int32_t graphs_[4][kExponents][kExponents][2];
};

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

// A bright clip without fill leaves the pixels it does not draw as the
// destination's: true when the pass target is not the destination graph, so
// that it must first take the destination's rectangle (CopyDestinationToPassTarget).
bool UnfilledKeepsDestination(const FilterRun *run, int fill);
void CopyDestinationToPassTarget(const FilterRun *run);

// What a back end does for PlaceFilterPass: hand out work graphs and copy
// the tiles of a source into the one work graph gathering them.
class FilterPassDevice {
public:
    virtual ~FilterPassDevice() = default;
    // A work graph for the pass target (forTarget) or for gathering the source.
    virtual DxHandleValue WorkGraph(bool forTarget, int width, int height, int slot) = 0;
    // False when the gathering graph cannot be drawn into.
    virtual bool BeginGather(DxHandleValue gathered) = 0;
    // One tile's part of the source (its rectangle in the tile, then in the graph).
    virtual void GatherTile(const GraphDrawInfo &info) = 0;
};

// Sets the pass target the plan asks for (the run's own or a work graph)
// and, where the plan gathers, the gathered source; -1 on a failure.
int PlaceFilterPass(const FilterPassPlan &plan, FilterRun *run, FilterPassDevice &device, DxHandleValue *passSource,
                    DxHandleValue *passTarget);

// Copies what the last pass left in lastTarget at the destination point into
// the run's target graph; the screen as target goes to toScreen with the
// rectangle (left, top, right, bottom).
void CopyFilterResult(FilterRun *run, DxHandleValue lastTarget,
                      void (*toScreen)(DxHandleValue lastTarget, const int rect[4]));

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
