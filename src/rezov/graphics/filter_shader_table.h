// What the hardware back ends' image filters share about their shaders: one
// table of the filter shader files (each back end loads the files it has
// versions of, each into its own slot of the shader cache) and the constants
// each filter kind hands its shader, as registers of four floats. A back end
// only uploads the registers its own way.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

struct FilterRun;
struct GraphHandleData;

// The filter shader files.
enum FilterShaderFile {
    kFilterFileMono,
    kFilterFileGauss8,
    kFilterFileGauss16,
    kFilterFileGauss32,
    kFilterFileDownScaleX2,
    kFilterFileDownScaleX4,
    kFilterFileDownScaleX8,
    kFilterFileBrightClip, // eight files: 4 x greater + 2 x fill + pma
    kFilterFileBrightnessScale = kFilterFileBrightClip + 8,
    // Each colour-space file with its pma file next.
    kFilterFileHsbBase = kFilterFileBrightnessScale + 2,
    kFilterFileHsbHueLock = kFilterFileHsbBase + 2,
    kFilterFileHsbToHsb = kFilterFileHsbHueLock + 2,
    kFilterFileHsbToRgb = kFilterFileHsbToHsb + 2,
    kFilterFileInvert = kFilterFileHsbToRgb + 2,
    kFilterFileLevel = kFilterFileInvert + 2,
    kFilterFileTwoColor = kFilterFileLevel + 2,
    kFilterFileGradientMap = kFilterFileTwoColor + 2, // forward, forward pma, reverse, reverse pma
    kFilterFileReplacement = kFilterFileGradientMap + 4,
    kFilterFilePremultipliedAlpha = kFilterFileReplacement + 2,
    kFilterFileInterpolatedAlpha,
    kFilterFileYuv, // Y2uv1ToRgb, Y2uv1ToRgb_RRA
    kFilterFileFloatColorScale = kFilterFileYuv + 2,
    kFilterFileBicubic,
    kFilterFileLanczos3,
    kFilterFileSsao, // occlusion, blur, mix
    kFilterFileCount = kFilterFileSsao + 3,
};

// The file name of each FilterShaderFile.
extern const char *const kFilterShaderFileNames[kFilterFileCount];

// The gauss file for a kernel width of 8, 16 or 32 and the down-scale file
// for a factor of 2, 4 or 8.
int GaussFilterFile(int width);
int DownScaleFilterFile(int factor);
// The bright-clip file of a compare mode, fill mode and pma flag.
int BrightClipFilterFile(int compare, int fill, int pma);

// The shader of a file, made by create on first use and kept in slot (which
// forgets it when the handle is lost); -1 (logged) when it cannot be made.
DxHandleValue FilterFileShader(int32_t *slot, int file, DxHandleValue (*create)(const char *fileName));

// Shader constants written as registers of four floats from register 0;
// count is how many registers were reached.
struct FilterRegisters {
    float f[4 * 24] = {};
    int count = 0;
    float *At(int reg);
};

// The constants of the kinds whose layout both back ends share.
void MonoConstants(float cb, float cr, FilterRegisters *r);
void BrightClipConstants(float threshold, const float *colour, FilterRegisters *r);
void BrightnessScaleConstants(int minimum, int maximum, FilterRegisters *r);
void HsbConstants(float hue, float saturation, float bright, FilterRegisters *r);
void LevelConstants(float low, float high, float outLow, float outHigh, FilterRegisters *r);
void TwoColorConstants(const float *low, float threshold, const float *high, FilterRegisters *r);
void GradientMapConstants(GraphHandleData *gradient, FilterRegisters *r);
// The colours come as B, G, R, A.
void ReplacementConstants(const uint8_t *find, const uint8_t *replace, FilterRegisters *r);
// The luma is the pass source; the chroma comes as its own graph.
void YuvToRgbConstants(DxHandleValue lumaHandle, DxHandleValue chromaHandle, FilterRegisters *r);

// One corner of a resampling pass's quad: its place at the destination and
// the kernel's tap coordinates in texture space (six for Lanczos, eight for
// bicubic). Corners run top-left, top-right, bottom-left, bottom-right.
struct ResampleCorner {
    float x, y;
    float uv[8][2];
};
// A resampling pass of the run's rectangle of a W x H source to a width x
// height rectangle at the destination point.
struct ResampleGeometry {
    float W, H;
    bool lanczos;
    float step;           // the kernel's texel step
    float firstOffset[2]; // the first tap pair's offset in texels
    ResampleCorner corners[4];
};
void PlanResample(const FilterRun *run, bool lanczos, int width, int height, int sourceWidth, int sourceHeight,
                  ResampleGeometry *g);
