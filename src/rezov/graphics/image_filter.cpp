/*
 * Runs a numbered image filter from a source handle into a destination handle. RunGraphFilter
 * checks the handles, refreshes a source that plays a movie, and clips the rectangle against the
 * source and the destination, scaled by the down-scale factor. It then reads the code's arguments
 * into FilterParams through ArgReader and lets the platform plan the passes; for each pass the
 * platform picks a target and RunKind dispatches to the kind's Filter_ function. BeginFilterImages
 * reads the source rectangles into BaseImages, EndFilterImages writes the output back to a graph
 * or the back screen, and DropFilterImages releases all three images on failure. FilterShaderCache
 * is shared state that ResetFilterShaderCache sets to all -1.
 */
#include "rezov/graphics/image_filter.h"

#include <algorithm>
#include <cstring>

#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_tiling.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/image/clip_rect.h"
#include "rezov/image/pixel_convert.h"
#include "rezov/soft/image_transfer.h"

// A table of shader handles by slot, shared by every caller; filling each byte with 0xFF makes
// every int32 slot -1.
int32_t FilterShaderCache[kFilterShaderCacheSlots] = {};

namespace {

// Indexed by filter code, giving the kind that RunKind dispatches on. Several codes share a kind:
// four map to YuvToRgb, and BrightClip through Replacement appear twice, so codes that share a
// kind differ only in their parsed parameters and the pma flag.
constexpr FilterKind kKindOfCode[kFilterCodeCount] = {
    FilterKindMono,
    FilterKindGauss,
    FilterKindDownScale,
    FilterKindBrightClip,
    FilterKindBrightnessScale,
    FilterKindHsb,
    FilterKindInvert,
    FilterKindLevel,
    FilterKindTwoColor,
    FilterKindGradientMap,
    FilterKindReplacement,
    FilterKindPremultipliedAlpha,
    FilterKindInterpolatedAlpha,
    FilterKindYuvToRgb,
    FilterKindYuvToRgb,
    FilterKindYuvToRgb,
    FilterKindYuvToRgb,
    FilterKindBicubic,
    FilterKindLanczos3,
    FilterKindSsao,
    FilterKindFloatColorScale,
    FilterKindBrightClip,
    FilterKindBrightnessScale,
    FilterKindHsb,
    FilterKindInvert,
    FilterKindLevel,
    FilterKindTwoColor,
    FilterKindGradientMap,
    FilterKindReplacement,
};

// The parameters of a call, read in order; reading past the end marks the
// list short.
class ArgReader {
public:
    ArgReader(const FilterArg *args, int count) : args_(args), count_(count) {}
    // A float argument is truncated toward zero through int64_t and then narrowed to int, e.g. 2.9
    // gives 2 and -2.9 gives -2.
    int Int() {
        if (next_ >= count_) {
            short_ = true;
            return 0;
        }
        const FilterArg &a = args_[next_++];
        return static_cast<int>(a.isFloat ? static_cast<int64_t>(a.real) : a.integer);
    }
    double Real() {
        // Past the end it returns 0 and latches short_, so a parser can read every field without
        // checks and test Short() once at the end.
        if (next_ >= count_) {
            short_ = true;
            return 0.0;
        }
        const FilterArg &a = args_[next_++];
        return a.isFloat ? a.real : static_cast<double>(a.integer);
    }
    bool Short() const { return short_; }

private:
    const FilterArg *args_;
    int count_;
    int next_ = 0;
    bool short_ = false;
};

// A colour value and an alpha as four fractions r, g, b, a.
void ColourFractions(uint32_t colour, int alpha, float out[4]) {
    int r = 0, g = 0, b = 0;
    GetScreenColorRGB(colour, &r, &g, &b);
    // Channels arrive as 0..255 from GetScreenColorRGB, e.g. an alpha of 128 gives about 0.502.
    out[0] = static_cast<float>(r) / 255.0f;
    out[1] = static_cast<float>(g) / 255.0f;
    out[2] = static_cast<float>(b) / 255.0f;
    out[3] = static_cast<float>(alpha) / 255.0f;
}

// Rounds the parameter up to one of 1, 2, 4 or 8: 0 or a negative value gives 1, 3 gives 4, and 5
// or more gives 8.
int DownScaleFactor(int parameter) {
    if (parameter <= 1) {
        return 1;
    }
    if (parameter == 2) {
        return 2;
    }
    return parameter <= 4 ? 4 : 8;
}

// A source or destination: a live Graph or ShadowMap, with its size.
bool HandleSize(DxHandleValue handle, int *width, int *height, GraphHandleData **graph) {
    *graph = nullptr;
    // Graph handles are tried first, and only they set *graph; a shadow map reports its size with
    // *graph left null.
    if (GraphHandleData *data = GetGraphHandleData(handle)) {
        *graph = data;
        *width = data->width;
        *height = data->height;
        return true;
    }
    if (const ShadowMapData *map = GetShadowMapData(handle)) {
        *width = map->width;
        *height = map->height;
        return true;
    }
    return false;
}

// A pass may write to the back screen, a graph or a shadow map; any other handle stops the pass
// loop.
bool IsValidPassTarget(DxHandleValue handle) {
    return handle == kBackScreen || GetGraphHandleData(handle) != nullptr || GetShadowMapData(handle) != nullptr;
}

// 0 when the chroma graph is the source's size, half or a quarter of it in each direction.
int CheckChromaSize(DxHandleValue chroma, int width, int height) {
    int cw = 0, ch = 0;
    if (GetGraphSize(chroma, &cw, &ch) < 0) {
        return -1;
    }
    // Halves and quarters round down, so a source 101 wide accepts a chroma width of 101, 50 or
    // 25.
    const auto fits = [](int c, int s) { return c == s || c == s / 2 || c == s / 4; };
    return fits(cw, width) && fits(ch, height) ? 0 : -1;
}

// Reads the code's parameters; -1 for a short list or a bad chroma graph.
int ParseParams(int code, ArgReader &in, FilterParams *p, int *pma, int sourceWidth, int sourceHeight) {
    *pma = code >= FilterBrightClipPma ? 1 : 0;
    // pma is 1 for every code from FilterBrightClipPma on, which relies on the order of the codes.
    switch (code) {
    case FilterMono:
        // Inputs on a 0..255 scale are rescaled to 0..100, so 255 gives 100.
        p->monoCb = static_cast<float>(in.Int()) * 100.0f / 255.0f;
        p->monoCr = static_cast<float>(in.Int()) * 100.0f / 255.0f;
        break;
    case FilterGauss:
        p->gaussWidth = in.Int();
        // Strength is given in hundredths, so 150 gives 1.5.
        p->gaussStrength = static_cast<float>(in.Int()) / 100.0f;
        break;
    case FilterDownScale:
        // RunGraphFilter has already read the factor; this read only consumes the argument, so a
        // missing one still marks the list short.
        in.Int();
        break;
    case FilterBrightClip:
    case FilterBrightClipPma: {
        p->clipCompare = in.Int();
        p->clipBrightness = static_cast<float>(in.Int());
        p->clipFill = in.Int();
        // The fill colour and its alpha are read only when filling, so a call with fill 0 needs
        // two fewer arguments.
        if (p->clipFill != 0) {
            const uint32_t colour = static_cast<uint32_t>(in.Int());
            ColourFractions(colour, in.Int(), p->clipFillColour);
        }
        break;
    }
    case FilterBrightnessScale:
    case FilterBrightnessScalePma:
        p->scaleMin = in.Int();
        p->scaleMax = in.Int();
        break;
    case FilterHsb:
    case FilterHsbPma:
        p->hsbType = in.Int();
        p->hsbHue = static_cast<float>(in.Int());
        p->hsbSaturation = static_cast<float>(in.Int()) * 100.0f / 255.0f;
        p->hsbBright = static_cast<float>(in.Int()) * 100.0f / 255.0f;
        break;
    case FilterLevel:
    case FilterLevelPma:
        p->levelMin = static_cast<float>(in.Int());
        p->levelMax = static_cast<float>(in.Int());
        p->levelGamma = static_cast<float>(in.Int()) / 100.0f;
        p->levelAfterMin = static_cast<float>(in.Int());
        p->levelAfterMax = static_cast<float>(in.Int());
        break;
    case FilterTwoColor:
    case FilterTwoColorPma: {
        p->twoColorThreshold = static_cast<float>(in.Int());
        const uint32_t low = static_cast<uint32_t>(in.Int());
        ColourFractions(low, in.Int(), p->twoColorLow);
        const uint32_t high = static_cast<uint32_t>(in.Int());
        ColourFractions(high, in.Int(), p->twoColorHigh);
        break;
    }
    case FilterGradientMap:
    case FilterGradientMapPma:
        p->gradientGraph = in.Int();
        p->gradientReverse = in.Int();
        break;
    case FilterReplacement:
    case FilterReplacementPma: {
        // Eight values, find r, g, b, a and then with r, g, b, a, each stored as b, g, r, a; e.g.
        // find (10, 20, 30, 255) becomes the bytes 30, 20, 10, 255.
        uint8_t rgba[8];
        for (uint8_t &v : rgba) {
            v = static_cast<uint8_t>(in.Int());
        }
        const uint8_t find[4] = {rgba[2], rgba[1], rgba[0], rgba[3]};
        const uint8_t with[4] = {rgba[6], rgba[5], rgba[4], rgba[7]};
        std::memcpy(p->replaceFind, find, 4);
        std::memcpy(p->replaceWith, with, 4);
        break;
    }
    case FilterY2uv2ToRgb:
    case FilterY2uv2ToRgbRra:
        // No chroma graph argument is read for these codes; -1 is stored in its place.
        p->chromaGraph = -1;
        break;
    case FilterY2uv1ToRgb:
    case FilterY2uv1ToRgbRra:
        p->chromaGraph = in.Int();
        // The size check is skipped once the list is short, because the handle is then the
        // reader's default 0; the short list is reported at the end instead.
        if (!in.Short() && CheckChromaSize(p->chromaGraph, sourceWidth, sourceHeight) < 0) {
            return -1;
        }
        break;
    case FilterBicubic:
    case FilterLanczos3:
        p->resampleWidth = in.Int();
        p->resampleHeight = in.Int();
        break;
    case FilterSsao:
        p->ssaoGraph = in.Int();
        for (float &v : p->ssaoValues) {
            v = static_cast<float>(in.Real());
        }
        p->ssaoColour = in.Int();
        p->ssaoLast = static_cast<float>(in.Real());
        p->ssaoGraph2 = p->ssaoGraph;
        break;
    case FilterFloatColorScale:
        for (float &v : p->floatScale) {
            v = static_cast<float>(in.Real());
        }
        break;
    default:
        break;
    }
    return in.Short() ? -1 : 0;
}

int RunKind(FilterRun *run, const FilterParams &p, int pma) {
    // Dispatch goes by kind, not by code, so codes that share a kind reach the same Filter_
    // function; the down-scale factor comes from run, not from params. An unmatched kind gives -1.
    switch (FilterKindOf(run->code)) {
    case FilterKindMono:
        return Filter_Mono(run, p.monoCb, p.monoCr);
    case FilterKindGauss:
        return Filter_Gauss(run, p.gaussWidth, p.gaussStrength);
    case FilterKindDownScale:
        return Filter_DownScale(run, run->factor);
    case FilterKindBrightClip:
        return Filter_BrightClip(run, p.clipCompare, p.clipBrightness, p.clipFill,
                                 p.clipFill != 0 ? p.clipFillColour : nullptr, pma);
    case FilterKindBrightnessScale:
        return Filter_BrightnessScale(run, p.scaleMin, p.scaleMax, pma);
    case FilterKindHsb:
        return Filter_Hsb(run, p.hsbType, p.hsbHue, p.hsbSaturation, p.hsbBright, pma);
    case FilterKindInvert:
        return Filter_Invert(run, pma);
    case FilterKindLevel:
        return Filter_Level(run, pma, p.levelMin, p.levelMax, p.levelGamma, p.levelAfterMin, p.levelAfterMax);
    case FilterKindTwoColor:
        return Filter_TwoColor(run, p.twoColorLow, p.twoColorThreshold, p.twoColorHigh, pma);
    case FilterKindGradientMap:
        return Filter_GradientMap(run, p.gradientGraph, p.gradientReverse, pma);
    case FilterKindReplacement:
        return Filter_Replacement(run, pma, p.replaceFind, p.replaceWith);
    case FilterKindPremultipliedAlpha:
        return Filter_PremultipliedAlpha(run);
    case FilterKindInterpolatedAlpha:
        return Filter_InterpolatedAlpha(run);
    case FilterKindYuvToRgb:
        return Filter_YuvToRgb(run, p.chromaGraph);
    case FilterKindBicubic:
        return Filter_Bicubic(run, p.resampleWidth, p.resampleHeight);
    case FilterKindLanczos3:
        return Filter_Lanczos3(run, p.resampleWidth, p.resampleHeight);
    case FilterKindSsao:
        return Filter_Ssao(run, &p);
    case FilterKindFloatColorScale:
        // floatScale holds two groups of four, passed as two separate arguments.
        return Filter_FloatColorScale(run, p.floatScale, p.floatScale + 4);
    }
    return -1;
}

// Clears w x h at (x, y) of the graph to transparent black.
void ClearGraphRect(DxHandleValue handle, int x, int y, int w, int h) {
    BaseImage clear{};
    // If the blank image can't be created, the rectangle is left unchanged and no error is
    // reported.
    if (CreateBaseImageARGB8(w, h, &clear) < 0) {
        return;
    }
    FillBaseImage(&clear, 0, 0, 0, 0);
    const TransferRect rect = {0, 0, w, h};
    TransferImageToGraph(&rect, x, y, handle, &clear, nullptr, 0, 0);
    ReleaseBaseImage(&clear);
}

// A texture graph, tile by tile: each tile's part inside the rectangle is
// read back and copied to its place in the image.
int ReadTextureTiles(GraphHandleData *graph, const IntRect &area, BaseImage *image) {
    const GraphDrawInfo *infos = GraphDrawInfos(graph);
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo &info = infos[i];
        // Each draw info places a tile's source rectangle at destX, destY in graph space; overlap
        // is the part of it inside area.
        IntRect overlap = {info.destX, info.destY, info.destX + info.width, info.destY + info.height};
        ClipRect(&overlap, &area);
        if (overlap.right <= overlap.left || overlap.bottom <= overlap.top) {
            continue;
        }
        // Converts the overlap back into the tile's own coordinates, e.g. a tile drawn at destX
        // 256 with srcX 0 and an overlap starting at 300 gives 44.
        const IntRect inTile = {overlap.left - info.destX + info.srcX, overlap.top - info.destY + info.srcY,
                                overlap.right - info.destX + info.srcX, overlap.bottom - info.destY + info.srcY};
        // The tile index is the tile's offset into the image's tile array; an info without a tile
        // uses 0.
        const int tile = info.tile != nullptr ? static_cast<int>(info.tile - graph->image->tiles) : 0;
        BaseImage locked{};
        if (Graphics_Platform_LockDrawScreen(&inTile, &locked, graph, 0, 0, tile) < 0) {
            // On failure the image the caller created is released, so the caller owns nothing
            // afterwards.
            ReleaseBaseImage(image);
            return -1;
        }
        // Each piece is copied at its offset from area's corner, so the tiles assemble into one
        // image of area's size.
        BltBaseImageRect(overlap.right - overlap.left, overlap.bottom - overlap.top, overlap.left - area.left,
                         overlap.top - area.top, &locked, image);
        Graphics_Platform_UnlockDrawScreen();
    }
    return 0;
}

} // namespace

FilterKind FilterKindOf(int code) {
    // Out-of-range codes map to Mono instead of failing; RunGraphFilter rejects them before any
    // dispatch.
    return code >= 0 && code < kFilterCodeCount ? kKindOfCode[code] : FilterKindMono;
}

int ResetFilterShaderCache() {
    std::memset(FilterShaderCache, 0xFF, sizeof FilterShaderCache);
    return 0;
}

bool FilterOnDevice() {
    // RunGraphFilter uses this to decide whether an in-place reduction has its rectangle cleared
    // after the first pass.
    return DeviceCaps.programmableShaders != 0;
}

int SoftwareFilterPlanPasses(FilterRun *run, const FilterParams *) {
    run->passCount = 1;
    // Plans a single pass; workTarget is set when the source corner differs from the destination
    // corner, e.g. a source at (10, 0) drawn to (0, 0).
    run->workTarget = run->x1 != run->destX || run->y1 != run->destY ? 1 : 0;
    return 0;
}

int SoftwareFilterPassTarget(FilterRun *run, DxHandleValue *, DxHandleValue *passTarget) {
    *passTarget = run->passTarget;
    return 0;
}

// Returns -1 for a bad handle, an empty rectangle, an unknown code, bad parameters or a failed
// pass, and 0 when clipping leaves nothing to draw.
int RunGraphFilter(DxHandleValue source, DxHandleValue dest, int code, int x1, int y1, int x2, int y2, int destX,
                   int destY, const FilterArg *args, int argCount) {
    int sourceWidth = 0, sourceHeight = 0;
    GraphHandleData *sourceGraph = nullptr;
    if (!HandleSize(source, &sourceWidth, &sourceHeight, &sourceGraph)) {
        return -1;
    }
    // A source that plays a movie has its frame updated first; its handle data is then fetched
    // again, so later steps see the entry as it stands after the update.
    if (sourceGraph != nullptr && sourceGraph->image != nullptr && sourceGraph->image->movie != -1 &&
        GetGraphMovieLink().updateFrame != nullptr) {
        GetGraphMovieLink().updateFrame(sourceGraph->image->movie);
        sourceGraph = GetGraphHandleData(source);
    }
    int destWidth = 0, destHeight = 0;
    GraphHandleData *destGraph = nullptr;
    if (dest == kBackScreen) {
        GetScreenSizeSetting(&destWidth, &destHeight);
    } else if (!HandleSize(dest, &destWidth, &destHeight, &destGraph)) {
        return -1;
    }
    // Kept for the run; null when the current draw target is not a graph.
    GraphHandleData *targetGraph = GetGraphHandleData(DrawSettings.targets[0]);
    // The unsigned cast turns negative codes into huge values, so a single compare rejects both
    // ends of the range.
    if (x2 <= x1 || y2 <= y1 || static_cast<unsigned>(code) >= static_cast<unsigned>(kFilterCodeCount)) {
        return -1;
    }
    // Clipping: a negative corner moves the destination, a negative
    // destination moves the source.
    const auto clip = [](int &low, int &high, int &to, int size) {
        if (low < 0) {
            to -= low;
            low = 0;
        }
        if (to < 0) {
            low -= to;
            to = 0;
        }
        high = std::min(high, size);
    };
    clip(x1, x2, destX, sourceWidth);
    clip(y1, y2, destY, sourceHeight);
    // A rectangle wholly off the source, or a destination corner past the far edge, counts as
    // success with nothing drawn.
    if (x2 <= x1 || y2 <= y1 || x1 >= sourceWidth || y1 >= sourceHeight || x2 <= 0 || y2 <= 0 || destX >= destWidth ||
        destY >= destHeight) {
        return 0;
    }
    int w = x2 - x1;
    int h = y2 - y1;
    ArgReader reader(args, argCount);
    // A separate reader takes the factor, so the main reader still starts at the first argument
    // for ParseParams.
    const int factor =
        code == FilterDownScale ? DownScaleFactor(argCount > 0 ? ArgReader(args, argCount).Int() : 0) : 1;
    // The destination spans w / factor columns. E.g. with factor 4, a 400-wide source at destX 0
    // into a 64-wide destination needs 100 columns, so w is cut to 256.
    if (w / factor + destX > destWidth) {
        w = (destWidth - destX) * factor;
        x2 = x1 + w;
    }
    if (h / factor + destY > destHeight) {
        h = (destHeight - destY) * factor;
        y2 = y1 + h;
    }
    if (w <= 0 || h <= 0) {
        return 0;
    }
    FilterParams params{};
    int pma = 0;
    if (ParseParams(code, reader, &params, &pma, sourceWidth, sourceHeight) < 0) {
        return -1;
    }

    FilterRun run{};
    run.constantOne = 1;
    run.constantZero = 0;
    run.secondSourceFlag = 0;
    run.secondSource = -1;
    run.code = code;
    run.passSource = source;
    run.passTarget = dest;
    // reduction marks the down-scale code; every other code gets a factor of 1.
    run.reduction = code == FilterDownScale ? 1 : 0;
    run.factor = factor;
    run.x1 = x1;
    run.y1 = y1;
    run.x2 = x2;
    run.y2 = y2;
    run.destX = destX;
    run.destY = destY;
    run.sourceGraph = sourceGraph;
    run.destGraph = destGraph;
    run.targetGraph = targetGraph;
    // FilterRun{} zeroed passIndex; the platform sets passCount and may set other fields, such as
    // workTarget.
    Graphics_Platform_FilterPlanPasses(&run, &params);

    DxHandleValue passSource = source;
    DxHandleValue lastTarget = dest;
    int lastResult = -1;
    int failed = 0;
    // Before each pass, run's pass handles are reset to the call's own ones and the platform is
    // asked for this pass's source and target; the target becomes the next pass's source.
    while (run.passIndex < run.passCount) {
        run.passSource = source;
        run.passTarget = dest;
        DxHandleValue passTarget = dest;
        // A refused or invalid target ends the loop and fails the call; passes that already ran
        // are not undone.
        if (Graphics_Platform_FilterPassTarget(&run, &passSource, &passTarget) < 0 || !IsValidPassTarget(passTarget)) {
            failed = 1;
            break;
        }
        run.passSource = passSource;
        run.passTarget = passTarget;
        lastTarget = passTarget;
        lastResult = RunKind(&run, params, pma);
        // A kind that fails fails the call, unlike the silent success it once gave.
        if (lastResult < 0) {
            failed = 1;
        }
        if (run.passIndex == 0 && code == FilterDownScale && source == dest && FilterOnDevice()) {
            // The device renders into a work graph that the end step copies over this clear.
            ClearGraphRect(source, x1, y1, w, h);
        }
        run.passIndex += 1;
        passSource = passTarget;
    }
    // The end hooks run even after a failure, with the last target and result; lastResult stays -1
    // if no pass ran.
    Graphics_Platform_FilterPassesDone();
    run.passSource = source;
    run.passTarget = dest;
    Graphics_Platform_FilterEnd(&run, lastTarget, lastResult);
    return failed ? -1 : 0;
}

// Filters the whole graph in place, from (0, 0) at its full size.
int FilterGraphList(DxHandleValue graph, int code, std::initializer_list<FilterArg> args) {
    int w = 0, h = 0;
    if (GetGraphSize(graph, &w, &h) < 0) {
        return -1;
    }
    return RunGraphFilter(graph, graph, code, 0, 0, w, h, 0, 0, args.begin(), static_cast<int>(args.size()));
}

// Takes the size from the source alone; RunGraphFilter then clips it to the destination.
int FilterGraphToGraphList(DxHandleValue source, DxHandleValue dest, int code, std::initializer_list<FilterArg> args) {
    int w = 0, h = 0;
    if (GetGraphSize(source, &w, &h) < 0) {
        return -1;
    }
    return RunGraphFilter(source, dest, code, 0, 0, w, h, 0, 0, args.begin(), static_cast<int>(args.size()));
}

int FilterGraphRectToGraphList(DxHandleValue source, DxHandleValue dest, int x1, int y1, int x2, int y2, int destX,
                               int destY, int code, std::initializer_list<FilterArg> args) {
    return RunGraphFilter(source, dest, code, x1, y1, x2, y2, destX, destY, args.begin(),
                          static_cast<int>(args.size()));
}

// Copies a rectangle of a graph or the back screen into a new ARGB8 image that the caller must
// release; on failure nothing stays allocated.
int ReadGraphRectToImage(DxHandleValue handle, BaseImage *image, const IntRect *rect) {
    GraphHandleData *graph = nullptr;
    if (handle != kBackScreen) {
        graph = GetGraphHandleData(handle);
        if (graph == nullptr || graph->image == nullptr) {
            return -1;
        }
    }
    IntRect area{};
    // Without a rect, the whole graph is read from (0, 0) at the size GetGraphSize reports.
    if (rect != nullptr) {
        area = *rect;
    } else if (GetGraphSize(handle, &area.right, &area.bottom) < 0) {
        return -1;
    }
    *image = BaseImage{};
    if (CreateBaseImageARGB8(area.right - area.left, area.bottom - area.top, image) < 0) {
        return -1;
    }
    // Texture graphs are read tile by tile; anything else is locked as a draw target in one step.
    if (graph != nullptr && graph->image->format.texture) {
        return ReadTextureTiles(graph, area, image);
    }
    BaseImage locked{};
    if (LockDrawTargetRect(&area, &locked, handle, 0, 0, 0) < 0) {
        ReleaseBaseImage(image);
        return -1;
    }
    const int result = BltBaseImageRect(image->width, image->height, 0, 0, &locked, image);
    UnlockDrawTarget();
    if (result < 0) {
        ReleaseBaseImage(image);
        return -1;
    }
    return 0;
}

// Releases all three images and resets them to empty, so no field still points at released pixels.
void DropFilterImages(FilterRun *run) {
    ReleaseBaseImage(&run->source);
    ReleaseBaseImage(&run->secondImage);
    ReleaseBaseImage(&run->output);
    run->source = BaseImage{};
    run->secondImage = BaseImage{};
    run->output = BaseImage{};
}

int BeginFilterImages(FilterRun *run, int freshOutput, int outputWidth, int outputHeight, const IntRect *rect) {
    // Without a rect, run's own source rectangle is used. The output takes the rectangle's size
    // unless both outputWidth and outputHeight are non-negative; passing -1 keeps the rectangle's
    // size.
    const IntRect area = rect != nullptr ? *rect : IntRect{run->x1, run->y1, run->x2, run->y2};
    run->outputWidth = area.right - area.left;
    run->outputHeight = area.bottom - area.top;
    if (outputWidth >= 0 && outputHeight >= 0) {
        run->outputWidth = outputWidth;
        run->outputHeight = outputHeight;
    }
    run->source = BaseImage{};
    run->secondImage = BaseImage{};
    run->output = BaseImage{};
    // The second source is read over the same area, and only when secondSourceFlag is set; a
    // failure drops whatever was already read.
    if (ReadGraphRectToImage(run->passSource, &run->source, &area) < 0 ||
        (run->secondSourceFlag && ReadGraphRectToImage(run->secondSource, &run->secondImage, &area) < 0)) {
        DropFilterImages(run);
        return -1;
    }
    int result = 0;
    // Otherwise the output starts as the target's current pixels at destX, destY, so pixels left
    // untouched keep their value when the image is written back.
    if (freshOutput) {
        // Zero-filled, so no pixel a kind leaves alone is undefined.
        result = CreateBaseImageARGB8(run->outputWidth, run->outputHeight, &run->output);
        if (result == 0) {
            std::memset(run->output.pixels, 0, static_cast<size_t>(run->output.pitch) * run->output.height);
        }
    } else {
        const IntRect out = {run->destX, run->destY, run->destX + run->outputWidth, run->destY + run->outputHeight};
        result = ReadGraphRectToImage(run->passTarget, &run->output, &out);
    }
    if (result < 0) {
        DropFilterImages(run);
        return -1;
    }
    return 0;
}

int EndFilterImages(FilterRun *run) {
    // Sources are always released; a run with no output image ends here.
    ReleaseBaseImage(&run->source);
    ReleaseBaseImage(&run->secondImage);
    run->source = BaseImage{};
    run->secondImage = BaseImage{};
    BaseImage &out = run->output;
    if (out.pixels == nullptr) {
        return 0;
    }
    // Reached only on the first pass, when the pass reads and writes the same handle.
    if (run->code == FilterDownScale && run->passSource == run->passTarget && run->passIndex == 0) {
        // An in-place reduction leaves the rest of its rectangle transparent
        // black; the reduced image is written over the clear.
        ClearGraphRect(run->passSource, run->x1, run->y1, run->x2 - run->x1, run->y2 - run->y1);
    }
    if (run->passTarget == kBackScreen) {
        if (!IsHardwareInUse()) {
            // The software screen takes the colours as they are.
            MemImg_LoadFromBaseImage(&out, nullptr, &SoftwareScreens.back, 0, 0, out.width, out.height, run->destX,
                                     run->destY, 0);
        } else {
            // On a hardware screen the output is drawn as a temporary graph under blend mode 14
            // with parameter 255, and the caller's mode and parameter are restored afterwards; if
            // the graph can't be created, the output is dropped without an error.
            int mode = 0, param = 0;
            GetBlendModeParam(&mode, &param);
            SetBlendModeParam(14, 255);
            const DxHandleValue temporary = CreateGraphFromBaseImage(&out);
            if (temporary > 0) {
                DrawGraphAt(run->destX, run->destY, temporary, 1);
                DeleteGraph(temporary);
            }
            SetBlendModeParam(mode, param);
        }
    } else {
        // A graph or shadow map target receives the whole output image at destX, destY.
        const TransferRect rect = {0, 0, out.width, out.height};
        TransferImageToGraph(&rect, run->destX, run->destY, run->passTarget, &out, nullptr, 0, 0);
    }
    ReleaseBaseImage(&out);
    out = BaseImage{};
    return 0;
}
