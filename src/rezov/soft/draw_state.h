// The software renderer's draw state: clip rectangle, blend mode and
// parameter, bright colour, default colour type, and the lookup tables that
// stand in for divisions by 255 in the pixel loops.
#pragma once

#include <cstdint>

#include "rezov/image/clip_rect.h"

struct MemImgDrawStateRecord {
    int32_t DefaultColorType;
    // Clip rectangle of every primitive; right and bottom exclusive.
    IntRect DrawArea;
    int32_t Mode;
    int32_t Param;
    // 0xRRGGBB; low 24 bits all ones means "no bright". The top byte is never read.
    uint32_t Bright;
};

extern MemImgDrawStateRecord MemImgDrawState;

// Row p, column 256 + d (d = -255..255): d * p / 255 truncated toward zero. Column 0 stays 0.
extern int32_t MemImgRampTable[256][512];
// Row c, column k: k * c / 255 truncated.
extern int32_t MemImgMulTable[256][256];
// Blend factor of a blend-graph pixel value.
extern uint8_t MemImgBlendGraphTable[256];

int MemImg_SetDefaultColorType(int colorType);
int MemImg_SetDrawArea(const IntRect *rect);
// The parameter is clamped to 0..255 so that table rows are never indexed past their end.
int MemImg_SetBlendMode(int mode, int param);
int MemImg_SetBright(uint32_t color);
// Border and range are clamped to 0..255.
void MemImg_SetBlendGraphParam(int border, int range);
int MemImg_InitTables();

// True when the bright colour changes colours (its low 24 bits are not all ones).
inline bool MemImgBrightIsOn(uint32_t bright) {
    return (bright & 0xFFFFFF) != 0xFFFFFF;
}

// DrawArea cut to a target of the given size. The graphics layer keeps DrawArea
// inside every target, so this is DrawArea itself; it keeps a stale or
// malformed area from ever writing outside the target.
inline IntRect DrawAreaWithin(int32_t width, int32_t height) {
    IntRect area = MemImgDrawState.DrawArea;
    const IntRect bounds = {0, 0, width, height};
    ClipRect(&area, &bounds);
    return area;
}
