// The text layout core: one walk over a UTF-16 text that measures it and, when
// asked, draws each glyph from the font's cache texture through the graphics
// core's draw calls or straight into a software image.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/image/clip_rect.h"

struct FontHandle;
struct GlyphCell;
struct MEMIMG;

struct TextLayoutRequest {
    const char16_t *text = nullptr;
    int count = -1; // UTF-16 units; negative: up to the terminating zero
    FontHandle *font = nullptr;
    int x = 0, y = 0;        // integer pen origin
    float xf = 0, yf = 0;    // float pen origin
    int integerPosition = 1; // 1: x and y, 0: xf and yf
    int scaled = 0;
    int rotated = 0;
    float centreX = 0, centreY = 0; // rotation centre in unscaled text pixels
    double scaleX = 1.0, scaleY = 1.0;
    double angle = 0.0;
    uint32_t colour = 0, edgeColour = 0;
    MEMIMG *target = nullptr; // memory road: the image drawn into
    IntRect clipRect = {};
    int draw = 0;
    int *sizeOut = nullptr; // width and height
    // Memory road: when set, each row of a glyph is handed to this with its
    // place in the target instead of being stored there: count 32-bit values
    // as they would be stored, 0 where the glyph leaves the pixel.
    void (*blendRow)(const void *context, uint8_t *at, const uint8_t *values, int count) = nullptr;
    const void *blendContext = nullptr;
};

// The text width in pixels, or -1.
int LayoutFontText(const TextLayoutRequest &request);
// The glyph of a character: an image glyph, a cached cell, or a newly rendered one.
GlyphCell *FindGlyph(FontHandle *font, uint32_t code, uint32_t variation);

// The pixel value the memory road writes for a text colour under the current
// bright colour (software rendering).
uint32_t TextPixelColour(uint32_t colour);

// 1 while LayoutFontText runs.
extern int TextDrawingFlag;

// One corner of a textured quad.
struct TextQuadVertex {
    float x, y, u, v;
};

// The graphics core's draw calls that the texture road and the public text
// calls use, in the road's argument order; an empty entry draws nothing (and
// a bracket is left out).
struct TextGraphicsCalls {
    int (*DrawGraphAt)(int x, int y, DxHandleValue graph, int transparent);
    int (*DrawGraphAtF)(float x, float y, DxHandleValue graph, int transparent);
    int (*DrawGraphStretchedF)(float x1, float y1, float x2, float y2, DxHandleValue graph, int transparent);
    int (*DrawGraphPart)(int x, int y, int srcX, int srcY, int width, int height, DxHandleValue graph, int transparent);
    int (*DrawGraphPartF)(float x, float y, int srcX, int srcY, int width, int height, DxHandleValue graph,
                          int transparent);
    int (*DrawGraphPartStretchedF)(int srcX, int srcY, float x1, float y1, float x2, float y2, int width, int height,
                                   DxHandleValue graph, int transparent);
    // Corners top-left, top-right, bottom-right, bottom-left.
    int (*DrawGraphQuad)(DxHandleValue graph, int transparent, float x1, float y1, float x2, float y2, float x3,
                         float y3, float x4, float y4);
    // One quad: top-left, top-right, bottom-left, bottom-right.
    int (*DrawGraphPolygon)(const TextQuadVertex vertices[4], DxHandleValue graph, int transparent);
    int (*Begin2DProjection)();
    int (*BeginMaskedDraw)(int left, int top, int right, int bottom);
    int (*EndMaskedDraw)(int left, int top, int right, int bottom);
    int (*BeginSubtractEmulation)(const IntRect *rect);
    int (*EndSubtractEmulation)(const IntRect *rect);
};
extern TextGraphicsCalls TextGraphics;
