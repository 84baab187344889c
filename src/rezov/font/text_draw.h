// The public text calls: drawing (integer, scaled, rotated, formatted) and
// measuring with a font handle (-2: the default font), in the font's char
// code or as UTF-16 (the forms ending in W). Colours are 0xRRGGBB while a
// hardware device draws, else pixel values of the screen's colour format.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

int MeasureTextWidth(const char *text, int count);
int MeasureTextWidthWithFont(const char *text, int count, DxHandleValue font);
int MeasureTextWidthWithFontW(const char16_t *text, int count, DxHandleValue font);

int DrawTextDefault(int x, int y, const char *text, uint32_t colour, uint32_t edgeColour);
int DrawTextWithFont(int x, int y, const char *text, uint32_t colour, DxHandleValue font, uint32_t edgeColour);
int DrawTextWithFontW(int x, int y, const char16_t *text, int count, uint32_t colour, DxHandleValue font,
                      uint32_t edgeColour);
int DrawFormattedTextDefault(int x, int y, uint32_t colour, const char *format, ...);
int DrawTextScaledWithFont(float x, float y, double scaleX, double scaleY, const char *text, uint32_t colour,
                           DxHandleValue font, uint32_t edgeColour);
int DrawTextScaledWithFontW(float x, float y, double scaleX, double scaleY, const char16_t *text, int count,
                            uint32_t colour, DxHandleValue font, uint32_t edgeColour);
int DrawTextRotatedWithFont(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                            const char *text, uint32_t colour, DxHandleValue font, uint32_t edgeColour);
int DrawTextRotatedWithFontW(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                             const char16_t *text, int count, uint32_t colour, DxHandleValue font, uint32_t edgeColour);

// Test hook: false sends every anti-aliased text drawn in software through
// the text screen, so that the straight draw of one character can be compared
// with it; true (the default) draws one character straight where it may.
void SetStraightCharacterDraws(bool allowed);
