// Image filters on graphs: 29 filter codes in 18 kinds (colour changes,
// blurs, reductions, alpha conversions, YUV decoding, resampling). A call is
// clipped, planned into passes and handed per pass to its kind, which runs on
// a device with programmable shaders through the platform dispatch, or else
// on the processor over 32-bit ARGB work images.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "rezov/base/handle.h"
#include "rezov/base/vector_math.h"
#include "rezov/image/base_image.h"

struct GraphHandleData;

enum FilterCode : int32_t {
    FilterMono = 0,
    FilterGauss = 1,
    FilterDownScale = 2,
    FilterBrightClip = 3,
    FilterBrightnessScale = 4,
    FilterHsb = 5,
    FilterInvert = 6,
    FilterLevel = 7,
    FilterTwoColor = 8,
    FilterGradientMap = 9,
    FilterReplacement = 10,
    FilterPremultipliedAlpha = 11,
    FilterInterpolatedAlpha = 12,
    FilterY2uv2ToRgb = 13,
    FilterY2uv1ToRgb = 14,
    FilterY2uv2ToRgbRra = 15,
    FilterY2uv1ToRgbRra = 16,
    FilterBicubic = 17,
    FilterLanczos3 = 18,
    FilterSsao = 19,
    FilterFloatColorScale = 20,
    FilterBrightClipPma = 21,
    FilterBrightnessScalePma = 22,
    FilterHsbPma = 23,
    FilterInvertPma = 24,
    FilterLevelPma = 25,
    FilterTwoColorPma = 26,
    FilterGradientMapPma = 27,
    FilterReplacementPma = 28,
};
constexpr int kFilterCodeCount = 29;

enum FilterKind : int32_t {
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
    FilterKindBicubic,
    FilterKindLanczos3,
    FilterKindSsao,
    FilterKindFloatColorScale,
};

// The kind of each code.
FilterKind FilterKindOf(int code);

// The parsed parameters of one call; each code fills its own fields.
struct FilterParams {
    int32_t gaussWidth;
    float gaussStrength;
    int32_t clipCompare;
    float clipBrightness;
    int32_t clipFill;
    float clipFillColour[4]; // r, g, b, a as fractions
    int32_t scaleMin, scaleMax;
    int32_t hsbType;
    float hsbHue, hsbSaturation, hsbBright;
    float monoCb, monoCr;
    float levelMin, levelMax, levelGamma, levelAfterMin, levelAfterMax;
    float twoColorThreshold;
    float twoColorLow[4], twoColorHigh[4];
    int32_t gradientGraph, gradientReverse;
    int32_t chromaGraph;
    int32_t resampleWidth, resampleHeight;
    uint8_t replaceFind[4], replaceWith[4]; // B, G, R, A
    int32_t ssaoGraph;
    float ssaoValues[4];
    int32_t ssaoColour;
    float ssaoLast;
    int32_t ssaoGraph2;
    float floatScale[8];
};

// One filter call as every kind and back end sees it.
struct FilterRun {
    int32_t constantOne;
    int32_t constantZero;
    int32_t secondSourceFlag;
    DxHandleValue secondSource;
    int32_t code;
    DxHandleValue passSource, passTarget;
    int32_t reduction;
    int32_t passIndex;
    int32_t x1, y1, x2, y2;
    int32_t factor;
    int32_t destX, destY;
    int32_t passCount;
    int32_t workTarget;
    int32_t outputWidth, outputHeight;
    BaseImage source, secondImage, output;
    GraphHandleData *sourceGraph, *destGraph, *targetGraph;
    int32_t reserved;
};

// One variadic parameter of a filter call: an int or a double.
struct FilterArg {
    bool isFloat;
    int64_t integer;
    double real;
    FilterArg(int value) : isFloat(false), integer(value), real(value) {}
    FilterArg(unsigned value) : isFloat(false), integer(value), real(value) {}
    FilterArg(double value) : isFloat(true), integer(static_cast<int64_t>(value)), real(value) {}
    FilterArg(float value) : FilterArg(static_cast<double>(value)) {}
};

// The entry points take their parameters as a list; a list too short for the
// code fails the call.
int FilterGraphList(DxHandleValue graph, int code, std::initializer_list<FilterArg> args);
int FilterGraphToGraphList(DxHandleValue source, DxHandleValue dest, int code, std::initializer_list<FilterArg> args);
int FilterGraphRectToGraphList(DxHandleValue source, DxHandleValue dest, int x1, int y1, int x2, int y2, int destX,
                               int destY, int code, std::initializer_list<FilterArg> args);
int RunGraphFilter(DxHandleValue source, DxHandleValue dest, int code, int x1, int y1, int x2, int y2, int destX,
                   int destY, const FilterArg *args, int argCount);

// FilterGraph (graph, code, ...), FilterGraphToGraph (src, dest, code, ...)
// and FilterGraphRectToGraph (src, dest, x1, y1, x2, y2, destX, destY, code,
// ...): ints and doubles after the code, as each code takes them.
template <class... Args> int FilterGraph(DxHandleValue graph, int code, Args... args) {
    return FilterGraphList(graph, code, {FilterArg(args)...});
}
template <class... Args> int FilterGraphToGraph(DxHandleValue source, DxHandleValue dest, int code, Args... args) {
    return FilterGraphToGraphList(source, dest, code, {FilterArg(args)...});
}
template <class... Args>
int FilterGraphRectToGraph(DxHandleValue source, DxHandleValue dest, int x1, int y1, int x2, int y2, int destX,
                           int destY, int code, Args... args) {
    return FilterGraphRectToGraphList(source, dest, x1, y1, x2, y2, destX, destY, code, {FilterArg(args)...});
}

// The cache of filter shader handles the back ends keep (every slot -1
// after a reset), with the Level gamma-table graph.
constexpr int kFilterShaderCacheSlots = 640;
extern int32_t FilterShaderCache[kFilterShaderCacheSlots];
// Level's 256 x 1 gamma-table graph and the gamma it holds (float bits).
constexpr int kFilterCacheLevelGraph = 638;
constexpr int kFilterCacheLevelGamma = 639;
int ResetFilterShaderCache();

// A rectangle of a graph (or of the back screen, -2) as a new ARGB image;
// rect null: the whole graph. 0 or -1.
int ReadGraphRectToImage(DxHandleValue handle, BaseImage *image, const IntRect *rect);
// The work images of a processor run. 0 or -1 (nothing kept).
int BeginFilterImages(FilterRun *run, int freshOutput, int outputWidth, int outputHeight, const IntRect *rect);
int EndFilterImages(FilterRun *run);
// Releases the work images without writing anything.
void DropFilterImages(FilterRun *run);

// True when the kinds hand their work to the device.
bool FilterOnDevice();

// The kind functions.
int Filter_Mono(FilterRun *run, float cbPercent, float crPercent);
int Filter_Gauss(FilterRun *run, int pixelWidth, float strength);
int Filter_DownScale(FilterRun *run, int factor);
int Filter_BrightClip(FilterRun *run, int compare, float brightness, int fill, const float *fillColour, int pma);
int Filter_BrightnessScale(FilterRun *run, int minimum, int maximum, int pma);
int Filter_Hsb(FilterRun *run, int type, float hue, float saturation, float bright, int pma);
int Filter_Invert(FilterRun *run, int pma);
int Filter_Level(FilterRun *run, int pma, float minimum, float maximum, float gamma, float afterMin, float afterMax);
int Filter_TwoColor(FilterRun *run, const float *low, float threshold, const float *high, int pma);
int Filter_GradientMap(FilterRun *run, DxHandleValue gradient, int reverse, int pma);
int Filter_Replacement(FilterRun *run, int pma, const uint8_t *find, const uint8_t *replace);
int Filter_PremultipliedAlpha(FilterRun *run);
int Filter_InterpolatedAlpha(FilterRun *run);
int Filter_YuvToRgb(FilterRun *run, DxHandleValue chroma);
int Filter_Bicubic(FilterRun *run, int width, int height);
int Filter_Lanczos3(FilterRun *run, int width, int height);
int Filter_Ssao(FilterRun *run, const FilterParams *params);
int Filter_FloatColorScale(FilterRun *run, const float *first, const float *second);

// The software answers of the pass-loop operations.
int SoftwareFilterPlanPasses(FilterRun *run, const FilterParams *params);
int SoftwareFilterPassTarget(FilterRun *run, DxHandleValue *passSource, DxHandleValue *passTarget);
