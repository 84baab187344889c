// The filter kinds the hardware back ends run alike: each checks its inputs,
// picks its shader file and writes its constants here, and hands one pass to
// the back end's FilterKindDevice, which readies the device and draws.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/graphics/filter_shader_table.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/platform_dispatch.h"

struct FilterKindDevice {
    // The shader of a file with the device ready for a pass; linear: the kind
    // samples its source linearly. -1 without a device, a live pass source
    // or the shader.
    DxHandleValue (*begin)(FilterRun *run, int file, bool linear);
    // One pass with the constants: second is a graph on texture slot 1 (-1
    // none); keptSlots is how many shader texture slots the pass gives back.
    int (*pass)(FilterRun *run, DxHandleValue shader, const FilterRegisters &r, bool linear, DxHandleValue second,
                int keptSlots);
    // Before the pass target takes a copy of the destination; may be null.
    void (*beforeCopy)();
    // The pass source's texture size; false when it has none.
    bool (*sourceSize)(FilterRun *run, int *width, int *height);
    // A resampling pass (the back end lays out its constants and vertices).
    int (*resample)(FilterRun *run, DxHandleValue shader, const ResampleGeometry &g);
    // Colour-space type 0 runs in two passes (to the colour space and back)
    // rather than one.
    bool hsbInTwoPasses;
};

int FilterKind_Mono(const FilterKindDevice &d, FilterRun *run, float cb, float cr);
int FilterKind_BrightClip(const FilterKindDevice &d, FilterRun *run, int compare, float threshold, int fill,
                          const float *colour, int pma);
int FilterKind_BrightnessScale(const FilterKindDevice &d, FilterRun *run, int minimum, int maximum, int pma);
int FilterKind_Hsb(const FilterKindDevice &d, FilterRun *run, int type, float hue, float saturation, float bright,
                   int pma);
int FilterKind_Invert(const FilterKindDevice &d, FilterRun *run, int pma);
int FilterKind_Level(const FilterKindDevice &d, FilterRun *run, int pma, float low, float high, float outLow,
                     float outHigh);
int FilterKind_TwoColor(const FilterKindDevice &d, FilterRun *run, const float *low, float threshold, const float *high,
                        int pma);
int FilterKind_GradientMap(const FilterKindDevice &d, FilterRun *run, DxHandleValue gradient, int reverse, int pma);
int FilterKind_Replacement(const FilterKindDevice &d, FilterRun *run, int pma, const uint8_t *find,
                           const uint8_t *replace);
int FilterKind_PremultipliedAlpha(const FilterKindDevice &d, FilterRun *run);
int FilterKind_InterpolatedAlpha(const FilterKindDevice &d, FilterRun *run);
int FilterKind_YuvToRgb(const FilterKindDevice &d, FilterRun *run, DxHandleValue chroma);
// Resampling to width x height at the destination point by the bicubic or
// the Lanczos-3 kernel's file.
int FilterKind_Resample(const FilterKindDevice &d, FilterRun *run, int file, int width, int height);

// The pass source's size through a back end's surface lookup, for
// FilterKindDevice::sourceSize.
template <class Surface, bool (*SurfaceOf)(DxHandleValue, Surface *)>
bool PassSourceSize(FilterRun *run, int *width, int *height) {
    Surface source;
    if (!SurfaceOf(run->passSource, &source)) {
        return false;
    }
    *width = source.width;
    *height = source.height;
    return true;
}

// Puts the kinds above, over the device D, into a back end's table.
template <const FilterKindDevice &D> void FillSharedFilterKinds(GraphicsBackend *t) {
    t->Filter_Mono = [](FilterRun *run, float cb, float cr) { return FilterKind_Mono(D, run, cb, cr); };
    t->Filter_BrightClip = [](FilterRun *run, int compare, float threshold, int fill, const float *colour, int pma) {
        return FilterKind_BrightClip(D, run, compare, threshold, fill, colour, pma);
    };
    t->Filter_BrightnessScale = [](FilterRun *run, int minimum, int maximum, int pma) {
        return FilterKind_BrightnessScale(D, run, minimum, maximum, pma);
    };
    t->Filter_Hsb = [](FilterRun *run, int type, float hue, float saturation, float bright, int pma) {
        return FilterKind_Hsb(D, run, type, hue, saturation, bright, pma);
    };
    t->Filter_Invert = [](FilterRun *run, int pma) { return FilterKind_Invert(D, run, pma); };
    t->Filter_Level = [](FilterRun *run, int pma, float low, float high, float outLow, float outHigh) {
        return FilterKind_Level(D, run, pma, low, high, outLow, outHigh);
    };
    t->Filter_TwoColor = [](FilterRun *run, const float *low, float threshold, const float *high, int pma) {
        return FilterKind_TwoColor(D, run, low, threshold, high, pma);
    };
    t->Filter_GradientMap = [](FilterRun *run, DxHandleValue gradient, int reverse, int pma) {
        return FilterKind_GradientMap(D, run, gradient, reverse, pma);
    };
    t->Filter_Replacement = [](FilterRun *run, int pma, const uint8_t *find, const uint8_t *replace) {
        return FilterKind_Replacement(D, run, pma, find, replace);
    };
    t->Filter_PremultipliedAlpha = [](FilterRun *run) { return FilterKind_PremultipliedAlpha(D, run); };
    t->Filter_InterpolatedAlpha = [](FilterRun *run) { return FilterKind_InterpolatedAlpha(D, run); };
    t->Filter_YuvToRgb = [](FilterRun *run, DxHandleValue chroma) { return FilterKind_YuvToRgb(D, run, chroma); };
    t->Filter_Bicubic = [](FilterRun *run, int width, int height) {
        return FilterKind_Resample(D, run, kFilterFileBicubic, width, height);
    };
    t->Filter_Lanczos3 = [](FilterRun *run, int width, int height) {
        return FilterKind_Resample(D, run, kFilterFileLanczos3, width, height);
    };
}
