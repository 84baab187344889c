/*
 * Keeps the one table of filter shader file names, the helpers that turn a filter's options into
 * an index into that table, a loader that creates each shader on first use and caches it in a
 * caller's slot, and the functions that fill a FilterRegisters with each filter kind's constants.
 * A back end picks an index, passes it with its own slot to FilterFileShader, and then fills
 * registers through one of the Constants functions. Each of those writes through At, so count ends
 * one past the highest register touched. PlanResample works apart from the shaders and computes a
 * resampling quad's four corners and their tap coordinates.
 */
#include "rezov/graphics/filter_shader_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "rezov/base/log.h"
#include "rezov/graphics/filter_pass_plan.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_tiling.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/screen_capture.h"
#include "rezov/graphics/shader_handles.h"

// Every lookup indexes this array by FilterShaderFile, so the order must follow that enum entry by
// entry; for example, the bright-clip block runs base+0 Less, +1 Less_PMA, +2 FillLess, +4
// Greater, +7 FillGreater_PMA.
const char *const kFilterShaderFileNames[kFilterFileCount] = {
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
    "Hsb_RGB_TO_HSB.pso",
    "Hsb_RGB_TO_HSB_PMA.pso",
    "Hsb_HSB_TO_RGB.pso",
    "Hsb_HSB_TO_RGB_PMA.pso",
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

// Any width other than 16 or 32 falls back to the 8-pixel file; for example, 24 gives
// kFilterFileGauss8.
int GaussFilterFile(int width) {
    return width == 16 ? kFilterFileGauss16 : (width == 32 ? kFilterFileGauss32 : kFilterFileGauss8);
}

// Any factor other than 4 or 8 falls back to the x2 file; for example, 3 gives
// kFilterFileDownScaleX2.
int DownScaleFilterFile(int factor) {
    return factor == 4 ? kFilterFileDownScaleX4 : (factor == 8 ? kFilterFileDownScaleX8 : kFilterFileDownScaleX2);
}

// Only compare 5 picks the Greater files and only fill 1 picks the Fill files. For example,
// compare 5, fill 1 and pma 1 give base+4+2+1 = base+7, which is BrightClipFillGreater_PMA, and
// any other compare value stays in the Less half.
int BrightClipFilterFile(int compare, int fill, int pma) {
    return kFilterFileBrightClip + 4 * (compare == 5 ? 1 : 0) + 2 * (fill == 1 ? 1 : 0) + (pma ? 1 : 0);
}

// A positive slot whose handle still has shader data is returned as is. After a failure the slot
// holds -1, which fails the > 0 test, so the next call tries to create the shader again.
DxHandleValue FilterFileShader(int32_t *slot, int file, DxHandleValue (*create)(const char *fileName)) {
    if (*slot > 0 && GetShaderHandleData(*slot) != nullptr) {
        return *slot;
    }
    const DxHandleValue handle = create(kFilterShaderFileNames[file]);
    if (handle < 0) {
        *slot = -1;
        const std::string name = kFilterShaderFileNames[file];
        // Widens one char to one char16_t, which keeps the ASCII names of the table unchanged.
        const std::u16string wide(name.begin(), name.end());
        PrintLogUtf16(u"フィルター用シェーダーの作成に失敗しました %s\n", wide.c_str());
        return -1;
    }
    *slot = handle;
    // Ties slot to the new handle, so that losing the handle can reset the cached value.
    SetHandleLostFlag(handle, slot);
    return handle;
}

// Raises count to reg + 1 when needed; for example, At(0) followed by At(3) leaves count at 4. reg
// must stay below 24, the number of four-float registers in f.
float *FilterRegisters::At(int reg) {
    count = std::max(count, reg + 1);
    return f + 4 * reg;
}

namespace {

// Rec. 601 luma weights, which sum to 1, with a zero alpha weight, so a dot product with a colour
// gives its brightness.
void PutLuma(float *c) {
    c[0] = 0.299f;
    c[1] = 0.587f;
    c[2] = 0.114f;
    c[3] = 0.0f;
}

} // namespace

void MonoConstants(float cb, float cr, FilterRegisters *r) {
    PutLuma(r->At(0));
    MonoChromaWeights(cb, cr, r->At(1));
}

// Register 2 is written only when a colour is given, so without one count stays at 2.
void BrightClipConstants(float threshold, const float *colour, FilterRegisters *r) {
    float *c = r->At(0);
    c[0] = c[1] = c[2] = c[3] = threshold;
    PutLuma(r->At(1));
    if (colour != nullptr) {
        std::memcpy(r->At(2), colour, 4 * sizeof(float));
    }
}

// For example, minimum 16 and maximum 235 give 16/255 ≈ 0.063 as the offset and 255/219 ≈ 1.164 as
// the scale.
void BrightnessScaleConstants(int minimum, int maximum, FilterRegisters *r) {
    r->At(0)[0] = static_cast<float>(minimum) / 255.0f;
    r->At(0)[1] = 255.0f / static_cast<float>(maximum - minimum);
}

// Registers 1 and 2 hold the fixed values 0.5 and 1.0 in every lane, whatever the arguments, so
// count always ends at 3.
void HsbConstants(float hue, float saturation, float bright, FilterRegisters *r) {
    r->At(0)[0] = hue;
    r->At(0)[1] = HsbSaturation(saturation);
    r->At(0)[2] = bright;
    for (int i = 0; i < 4; ++i) {
        r->At(1)[i] = 0.5f;
        r->At(2)[i] = 1.0f;
    }
}

void LevelConstants(float low, float high, float outLow, float outHigh, FilterRegisters *r) {
    float *c = r->At(0);
    c[0] = low;
    c[1] = LevelInputScale(low, high);
    c[2] = outLow;
    c[3] = outHigh;
    // The input high end as given, so that the shader cuts the range as the processor does.
    r->At(1)[0] = high;
}

// The luma weights fill xyz and the threshold, scaled to 0..1, goes in w; for example, 128 gives
// about 0.502 there and 128 in register 3.
void TwoColorConstants(const float *low, float threshold, const float *high, FilterRegisters *r) {
    float *c = r->At(0);
    PutLuma(c);
    c[3] = threshold / 255.0f;
    std::memcpy(r->At(1), low, 4 * sizeof(float));
    std::memcpy(r->At(2), high, 4 * sizeof(float));
    // The threshold as given, for the shader's whole-number comparison.
    r->At(3)[0] = threshold;
}

void GradientMapConstants(GraphHandleData *gradient, FilterRegisters *r) {
    PutLuma(r->At(0));
    // The gradient's width and its place in its texture.
    const GraphDrawInfo &area = GraphDrawInfos(gradient)[0];
    r->At(1)[0] = static_cast<float>(gradient->width);
    r->At(1)[1] = static_cast<float>(area.srcX);
    r->At(1)[2] = static_cast<float>(area.srcY);
}

void ReplacementConstants(const uint8_t *find, const uint8_t *replace, FilterRegisters *r) {
    // Reads the B, G, R, A input into R, G, B, A order; for example, find {10, 20, 30, 255}
    // becomes {30, 20, 10, 255}/255 in register 0.
    const int order[4] = {2, 1, 0, 3};
    for (int i = 0; i < 4; ++i) {
        r->At(0)[i] = static_cast<float>(find[order[i]]) / 255.0f;
        r->At(1)[i] = static_cast<float>(replace[order[i]]) / 255.0f;
    }
}

void YuvToRgbConstants(DxHandleValue lumaHandle, DxHandleValue chromaHandle, FilterRegisters *r) {
    GraphHandleData *luma = GetGraphHandleData(lumaHandle);
    GraphHandleData *chroma = GetGraphHandleData(chromaHandle);
    int lumaTextureW = 0, lumaTextureH = 0, chromaTextureW = 0, chromaTextureH = 0;
    GetGraphTextureSize(lumaHandle, &lumaTextureW, &lumaTextureH);
    GetGraphTextureSize(chromaHandle, &chromaTextureW, &chromaTextureH);
    // Each ratio is the graph's used size over its texture size. For example, luma 640 wide in a
    // 1024 texture gives ry 0.625 and chroma 320 wide in a 512 texture gives ru 0.625, so c[0] is
    // 1. A texture size of 0 is read as 1 so the division stays defined.
    const float ry = static_cast<float>(luma->width) / static_cast<float>(std::max(lumaTextureW, 1));
    const float rh = static_cast<float>(luma->height) / static_cast<float>(std::max(lumaTextureH, 1));
    const float ru = static_cast<float>(chroma->width) / static_cast<float>(std::max(chromaTextureW, 1));
    const float rv = static_cast<float>(chroma->height) / static_cast<float>(std::max(chromaTextureH, 1));
    float *c = r->At(0);
    c[0] = ru / ry;
    c[1] = rv / rh;
    c[2] = ry / 2.0f;
    c[3] = ru / 2.0f;
    // Whole-texel chroma addressing: the shifts, the chroma graph's size and
    // place, the luma width.
    const auto shiftOf = [](int chromaSize, int lumaSize) {
        // Equal sizes give 0 and half the luma size gives 1; for example, luma 640 with chroma 320
        // gives 1, while chroma 160 or any other size gives 2.
        return chromaSize == lumaSize ? 0 : (chromaSize == lumaSize / 2 ? 1 : 2);
    };
    const GraphDrawInfo &area = GraphDrawInfos(chroma)[0];
    float *more = r->At(1);
    more[0] = static_cast<float>(shiftOf(chroma->width, luma->width));
    more[1] = static_cast<float>(shiftOf(chroma->height, luma->height));
    more[2] = static_cast<float>(chroma->width);
    more[3] = static_cast<float>(chroma->height);
    r->At(2)[0] = static_cast<float>(area.srcX);
    r->At(2)[1] = static_cast<float>(area.srcY);
    r->At(3)[0] = static_cast<float>(luma->width);
}

// Bicubic takes eight taps per corner as 2 columns by 4 rows, at -1.5 and -0.5 texels across and
// -1.5 to 1.5 down, with a step of two texels. Lanczos takes six taps in one column half a texel
// left, running from -2.5 to 2.5 texels down, with a step of one texel.
void PlanResample(const FilterRun *run, bool lanczos, int width, int height, int sourceWidth, int sourceHeight,
                  ResampleGeometry *g) {
    const float W = static_cast<float>(sourceWidth);
    const float H = static_cast<float>(sourceHeight);
    g->W = W;
    g->H = H;
    g->lanczos = lanczos;
    g->step = lanczos ? 1.0f / W : 2.0f / W;
    g->firstOffset[0] = lanczos ? -0.5f : -1.5f;
    g->firstOffset[1] = lanczos ? -2.5f : -1.5f;
    for (int corner = 0; corner < 4; ++corner) {
        const bool right = corner % 2 == 1;
        const bool bottom = corner >= 2;
        ResampleCorner &v = g->corners[corner];
        // Cleared first, so the two taps Lanczos leaves unset read as zero.
        v = ResampleCorner{};
        // The destination uses width and height, while the texture coordinates come from the run's
        // source edges; for example, destX 100 with width 50 puts the right corners at x 150.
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
}
