/*
 * Holds the shared draw state read by every primitive and the lookup tables that the colour rules
 * use in place of divisions by 255. The setters only store into MemImgDrawState, clamping where a
 * value indexes a table. Until MemImg_InitTables runs, the ramp and multiply tables hold zeros, so
 * every blend that reads them adds or scales by nothing.
 */
#include "rezov/soft/draw_state.h"

#include <algorithm>

MemImgDrawStateRecord MemImgDrawState = {};
int32_t MemImgRampTable[256][512] = {};
int32_t MemImgMulTable[256][256] = {};
uint8_t MemImgBlendGraphTable[256] = {};

int MemImg_SetDefaultColorType(int colorType) {
    MemImgDrawState.DefaultColorType = colorType;
    return 0;
}

int MemImg_SetDrawArea(const IntRect *rect) {
    MemImgDrawState.DrawArea = *rect;
    return 0;
}

int MemImg_SetBlendMode(int mode, int param) {
    MemImgDrawState.Mode = mode;
    MemImgDrawState.Param = std::clamp(param, 0, 255);
    return 0;
}

int MemImg_SetBright(uint32_t color) {
    MemImgDrawState.Bright = color;
    return 0;
}

void MemImg_SetBlendGraphParam(int border, int range) {
    const int b = std::clamp(border, 0, 255);
    const int r = std::clamp(range, 0, 255);
    // Example: border 255, range 255 gives q 256, f 510, base -254, so entry i is i - 254 clamped,
    // and only entry 255 is non-zero.
    const int q = 65536 / (r + 1);
    const int f = ((q + 256) * b) / 256;
    const int base = 256 - f;
    for (int i = 0; i < 256; ++i) {
        MemImgBlendGraphTable[i] = static_cast<uint8_t>(std::clamp((i * 256) / (r + 1) + base, 0, 255));
    }
}

int MemImg_InitTables() {
    for (int p = 0; p < 256; ++p) {
        // Running product from -255 * p, one step of p per column.
        int product = -255 * p;
        // Column j ends up holding (j - 256) * p / 255: column 1 gets -p and column 256 gets 0.
        // The largest product, 255 * 255, fits in an int.
        for (int j = 1; j < 512; ++j) {
            MemImgRampTable[p][j] = product / 255;
            product += p;
        }
    }
    for (int c = 0; c < 256; ++c) {
        for (int k = 0; k < 256; ++k) {
            MemImgMulTable[c][k] = (k * c) / 255;
        }
    }
    return 0;
}
