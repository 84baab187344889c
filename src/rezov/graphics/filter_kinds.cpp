/*
 * Runs the filter kinds that the hardware back ends share. Each FilterKind_ function checks its
 * inputs and asks the device's begin for the shader of a file index. The index is a base constant
 * plus offsets from the arguments: pma adds 1, and a reversed gradient adds 2. It then fills
 * FilterRegisters through a constants helper and hands one pass to d.pass, or to d.resample for
 * resampling. begin must succeed before any constants are written. A negative handle from begin,
 * or a missing input, returns -1; otherwise the device's pass result is returned.
 */
#include "rezov/graphics/filter_kinds.h"

#include "rezov/graphics/filter_pass_plan.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/image_filter.h"

namespace {

// One point-sampled pass with the constants and nothing on slot 1.
int PlainPass(const FilterKindDevice &d, FilterRun *run, DxHandleValue shader, const FilterRegisters &r) {
    // keptSlots 1 means the pass gives back only shader slot 0.
    return d.pass(run, shader, r, false, -1, 1);
}

// A kind without constants.
int NoConstants(const FilterKindDevice &d, FilterRun *run, int file) {
    const DxHandleValue shader = d.begin(run, file, false);
    // The registers stay value-initialized, so the shader gets no constants of its own.
    return shader < 0 ? -1 : PlainPass(d, run, shader, FilterRegisters{});
}

} // namespace

int FilterKind_Mono(const FilterKindDevice &d, FilterRun *run, float cb, float cr) {
    const DxHandleValue shader = d.begin(run, kFilterFileMono, false);
    if (shader < 0) {
        return -1;
    }
    FilterRegisters r;
    MonoConstants(cb, cr, &r);
    return PlainPass(d, run, shader, r);
}

int FilterKind_BrightClip(const FilterKindDevice &d, FilterRun *run, int compare, float threshold, int fill,
                          const float *colour, int pma) {
    // BrightClipFilterFile picks the file from compare, fill and pma together.
    const DxHandleValue shader = d.begin(run, BrightClipFilterFile(compare, fill, pma), false);
    if (shader < 0) {
        return -1;
    }
    FilterRegisters r;
    BrightClipConstants(threshold, colour, &r);
    // The copy must come before the pass, so that pixels the shader leaves undrawn already hold
    // the destination's contents. beforeCopy is called only when the back end sets it.
    if (UnfilledKeepsDestination(run, fill)) {
        if (d.beforeCopy != nullptr) {
            d.beforeCopy();
        }
        CopyDestinationToPassTarget(run);
    }
    return PlainPass(d, run, shader, r);
}

int FilterKind_BrightnessScale(const FilterKindDevice &d, FilterRun *run, int minimum, int maximum, int pma) {
    const DxHandleValue shader = d.begin(run, kFilterFileBrightnessScale + (pma ? 1 : 0), false);
    if (shader < 0) {
        return -1;
    }
    FilterRegisters r;
    BrightnessScaleConstants(minimum, maximum, &r);
    return PlainPass(d, run, shader, r);
}

int FilterKind_Hsb(const FilterKindDevice &d, FilterRun *run, int type, float hue, float saturation, float bright,
                   int pma) {
    // Type 1 always uses the hue-lock file. Another type on a two-pass back end uses the
    // to-colour-space file on pass 0 and the back-to-RGB file after it. For example, type 0 on
    // pass 1 with pma 1 gives kFilterFileHsbToRgb + 1.
    int file = kFilterFileHsbHueLock;
    if (type != 1) {
        file =
            !d.hsbInTwoPasses ? kFilterFileHsbBase : (run->passIndex == 0 ? kFilterFileHsbToHsb : kFilterFileHsbToRgb);
    }
    const DxHandleValue shader = d.begin(run, file + (pma ? 1 : 0), false);
    if (shader < 0) {
        return -1;
    }
    FilterRegisters r;
    HsbConstants(hue, saturation, bright, &r);
    return PlainPass(d, run, shader, r);
}

int FilterKind_Invert(const FilterKindDevice &d, FilterRun *run, int pma) {
    return NoConstants(d, run, kFilterFileInvert + (pma ? 1 : 0));
}

int FilterKind_Level(const FilterKindDevice &d, FilterRun *run, int pma, float low, float high, float outLow,
                     float outHigh) {
    // The gamma table comes from the shader cache, and a missing table fails before begin is
    // called at all.
    const DxHandleValue table = FilterShaderCache[kFilterCacheLevelGraph];
    if (GetGraphHandleData(table) == nullptr) {
        return -1;
    }
    // true: the level kind samples its source linearly.
    const DxHandleValue shader = d.begin(run, kFilterFileLevel + (pma ? 1 : 0), true);
    if (shader < 0) {
        return -1;
    }
    FilterRegisters r;
    LevelConstants(low, high, outLow, outHigh, &r);
    // Only slot 0 is given back: the gamma table stays on slot 1 afterwards.
    return d.pass(run, shader, r, true, table, 1);
}

int FilterKind_TwoColor(const FilterKindDevice &d, FilterRun *run, const float *low, float threshold, const float *high,
                        int pma) {
    const DxHandleValue shader = d.begin(run, kFilterFileTwoColor + (pma ? 1 : 0), false);
    // Either colour pointer being null fails the kind even though begin has already run.
    if (shader < 0 || low == nullptr || high == nullptr) {
        return -1;
    }
    FilterRegisters r;
    TwoColorConstants(low, threshold, high, &r);
    return PlainPass(d, run, shader, r);
}

int FilterKind_GradientMap(const FilterKindDevice &d, FilterRun *run, DxHandleValue gradient, int reverse, int pma) {
    GraphHandleData *graph = GetGraphHandleData(gradient);
    if (graph == nullptr) {
        return -1;
    }
    // File index: reverse 1 with pma 0 gives base + 2, and reverse 1 with pma 1 gives base + 3.
    const DxHandleValue shader = d.begin(run, kFilterFileGradientMap + 2 * (reverse ? 1 : 0) + (pma ? 1 : 0), false);
    if (shader < 0) {
        return -1;
    }
    FilterRegisters r;
    GradientMapConstants(graph, &r);
    // The gradient graph goes on slot 1, and the pass gives back two slots.
    return d.pass(run, shader, r, false, gradient, 2);
}

int FilterKind_Replacement(const FilterKindDevice &d, FilterRun *run, int pma, const uint8_t *find,
                           const uint8_t *replace) {
    const DxHandleValue shader = d.begin(run, kFilterFileReplacement + (pma ? 1 : 0), false);
    if (shader < 0 || find == nullptr || replace == nullptr) {
        return -1;
    }
    FilterRegisters r;
    ReplacementConstants(find, replace, &r);
    return PlainPass(d, run, shader, r);
}

int FilterKind_PremultipliedAlpha(const FilterKindDevice &d, FilterRun *run) {
    return NoConstants(d, run, kFilterFilePremultipliedAlpha);
}

int FilterKind_InterpolatedAlpha(const FilterKindDevice &d, FilterRun *run) {
    return NoConstants(d, run, kFilterFileInterpolatedAlpha);
}

int FilterKind_YuvToRgb(const FilterKindDevice &d, FilterRun *run, DxHandleValue chroma) {
    // Only the two Rra codes take the file right after kFilterFileYuv.
    const bool alphaHalf = run->code == FilterY2uv2ToRgbRra || run->code == FilterY2uv1ToRgbRra;
    if (GetGraphHandleData(chroma) == nullptr || GetGraphHandleData(run->passSource) == nullptr) {
        // The chroma must come as its own graph.
        return -1;
    }
    const DxHandleValue shader = d.begin(run, kFilterFileYuv + (alphaHalf ? 1 : 0), false);
    if (shader < 0) {
        return -1;
    }
    FilterRegisters r;
    YuvToRgbConstants(run->passSource, chroma, &r);
    // The chroma graph is bound on slot 1, and two slots are given back after the pass.
    return d.pass(run, shader, r, false, chroma, 2);
}

int FilterKind_Resample(const FilterKindDevice &d, FilterRun *run, int file, int width, int height) {
    // A zero or negative size is rejected before the device is touched.
    if (width <= 0 || height <= 0) {
        return -1;
    }
    const DxHandleValue shader = d.begin(run, file, false);
    int sourceWidth = 0, sourceHeight = 0;
    if (shader < 0 || !d.sourceSize(run, &sourceWidth, &sourceHeight)) {
        return -1;
    }
    ResampleGeometry g;
    // PlanResample is told only whether the file is the Lanczos-3 one; the back end lays out the
    // resulting geometry.
    PlanResample(run, file == kFilterFileLanczos3, width, height, sourceWidth, sourceHeight, &g);
    return d.resample(run, shader, g);
}
