/*
 * Lays out UTF-16 text with a font, either to measure it or to draw it. LayoutFontText turns the
 * text into code and variation arrays through CacheStringGlyphs. It then walks them, moving a pen
 * by each glyph's advance, the font's spacing and kerning, and jumping to a new line on code 10.
 * Drawing sends each glyph either to DrawGlyphFromTexture, which draws through the graphics core
 * calls in TextGraphics, or to DrawGlyphToMemory, which writes into a software image.
 * PrepareColour converts the text colours for both, and the bright colour set for the draw is put
 * back at the end. The static code buffers are shared by every call, and TextDrawingFlag is 1
 * while a layout runs.
 */
#include "rezov/font/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rezov/base/base_math.h"
#include "rezov/base/float_to_int.h"
#include "rezov/base/memory.h"
#include "rezov/font/font_handle.h"
#include "rezov/font/glyph_cache.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/transforms.h"
#include "rezov/image/pixel_io.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/mem_image.h"

// Set to 1 once a layout is past its early checks. Every later return clears it.
int TextDrawingFlag = 0;

namespace {

// The graphics core's calls in the argument order of the text road. The part
// draws there are always transparent.
int TextDrawGraphPartF(float x, float y, int srcX, int srcY, int width, int height, DxHandleValue graph, int) {
    return DrawGraphPartF(srcX, srcY, x, y, width, height, graph);
}

int TextDrawGraphPartStretchedF(int srcX, int srcY, float x1, float y1, float x2, float y2, int width, int height,
                                DxHandleValue graph, int) {
    return DrawGraphPartStretchedF(x1, y1, x2, y2, srcX, srcY, width, height, graph);
}

// Corners come top-left, top-right, bottom-right, bottom-left; the core takes
// the bottom row left to right.
int TextDrawGraphQuad(DxHandleValue graph, int, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4) {
    return DrawGraphQuad(x1, y1, x2, y2, x4, y4, x3, y3, graph);
}

// Passes the four vertices on in the order given. DrawGlyphFromTexture gives them as top-left,
// top-right, bottom-left, bottom-right.
int TextDrawGraphPolygon(const TextQuadVertex vertices[4], DxHandleValue graph, int transparent) {
    GraphCorner corners[4];
    for (int i = 0; i < 4; ++i) {
        corners[i] = {vertices[i].x, vertices[i].y, vertices[i].u, vertices[i].v};
    }
    const GraphPolygon polygon = {1, corners, graph, transparent};
    return DrawGraphPolygon(&polygon);
}

} // namespace

// The graphics core's draw calls emulate subtraction themselves where the
// device lacks it, so that bracket stays empty.
TextGraphicsCalls TextGraphics = {
    .DrawGraphAt = DrawGraphAt,
    .DrawGraphAtF = DrawGraphAtF,
    .DrawGraphStretchedF = DrawGraphStretchedF,
    .DrawGraphPart = DrawGraphPart,
    .DrawGraphPartF = TextDrawGraphPartF,
    .DrawGraphPartStretchedF = TextDrawGraphPartStretchedF,
    .DrawGraphQuad = TextDrawGraphQuad,
    .DrawGraphPolygon = TextDrawGraphPolygon,
    .Begin2DProjection = Begin2DProjection,
    .BeginMaskedDraw = BeginMaskedDraw,
    .EndMaskedDraw = EndMaskedDraw,
    .BeginSubtractEmulation = nullptr,
    .EndSubtractEmulation = nullptr,
};

namespace {

// Texts of up to 1024 units use these arrays. Longer ones take a heap block of count * 8 bytes:
// the codes first, then the variations.
constexpr int kStaticUnits = 1024;
uint32_t staticCodes[kStaticUnits];
uint32_t staticVariations[kStaticUnits];

// A text colour ready for both roads.
struct TextColour {
    uint32_t packed; // what the memory road writes
    uint32_t rgb;    // 0xRRGGBB, for the bright colour
};

// Device colours are read as 0xRRGGBB. Screen pixel values are expanded to 0..255 per channel: for
// example, a 5-bit red of 31 gives 31 * 255 / 31 = 255.
TextColour PrepareColour(uint32_t value, bool device, const ColorFormat &format, uint32_t bright) {
    int channel[3];
    if (device) {
        channel[0] = static_cast<int>((value >> 16) & 0xFF);
        channel[1] = static_cast<int>((value >> 8) & 0xFF);
        channel[2] = static_cast<int>(value & 0xFF);
    } else {
        const uint32_t masks[3] = {format.redMask, format.greenMask, format.blueMask};
        const int shifts[3] = {format.redShift, format.greenShift, format.blueShift};
        const int bits[3] = {format.redBits, format.greenBits, format.blueBits};
        for (int i = 0; i < 3; ++i) {
            const int top = (1 << bits[i]) - 1;
            channel[i] = top > 0 ? static_cast<int>(((value & masks[i]) >> shifts[i]) * 255 / top) : 0;
        }
    }
    TextColour colour{value, 0};
    const uint32_t brightRgb = bright & 0xFFFFFF;
    // A bright colour other than white scales each channel. For example, bright 0x808080 turns
    // channel 255 into 128 * 255 / 255 = 128. The packed value is then rebuilt from the scaled
    // channels.
    if (brightRgb != 0xFFFFFF) {
        const int brightChannel[3] = {static_cast<int>(brightRgb >> 16), static_cast<int>((brightRgb >> 8) & 0xFF),
                                      static_cast<int>(brightRgb & 0xFF)};
        for (int i = 0; i < 3; ++i) {
            channel[i] = brightChannel[i] * channel[i] / 255;
        }
        if (device) {
            colour.packed = 0xFF000000u | static_cast<uint32_t>(channel[0] << 16 | channel[1] << 8 | channel[2]);
        } else {
            const int shifts[3] = {format.redShift, format.greenShift, format.blueShift};
            const int bits[3] = {format.redBits, format.greenBits, format.blueBits};
            uint32_t packed = 0;
            for (int i = 0; i < 3; ++i) {
                packed += static_cast<uint32_t>(channel[i] >> (8 - bits[i])) << shifts[i];
            }
            colour.packed = packed + format.spareMask;
        }
    }
    colour.packed &= device ? 0x00FFFFFFu : ~format.spareMask;
    // rgb holds the channels after bright scaling; SetTextBright takes this as the draw's bright
    // colour.
    colour.rgb = static_cast<uint32_t>(channel[0] << 16 | channel[1] << 8 | channel[2]);
    return colour;
}

// Sets the draw state's bright colour when it differs, and hands it on.
void SetTextBright(uint32_t rgb) {
    // No change when only the alpha byte differs. Hardware updates the device colour, and software
    // goes through the software draw state.
    if ((DrawSettings.bright & 0xFFFFFF) == rgb) {
        return;
    }
    DrawSettings.bright = rgb;
    if (IsHardwareInUse()) {
        Graphics_Platform_UpdateDrawColour();
    } else {
        MemImg_SetBright(rgb);
    }
}

const KerningPair *FindKerningPair(const FontHandle *font, const GlyphCell *glyph, uint32_t first, uint32_t second) {
    // With a glyph, only its own list is searched, by the second code.
    if (glyph != nullptr) {
        for (int i = 0; i < glyph->kerningCount; ++i) {
            if (glyph->kerning[i].second == second) {
                return &glyph->kerning[i];
            }
        }
        return nullptr;
    }
    // Without a glyph, the font's pairs must be sorted by first code. The search finds the first
    // pair with that first code and scans its run. For example, pairs (65, 86), (65, 89), (70, 46)
    // asked for (65, 89) start at index 0 and return index 1.
    const KerningPair *begin = font->kerningPairs;
    const KerningPair *end = begin + font->metrics.kerningPairCount;
    const KerningPair *pair =
        std::lower_bound(begin, end, first, [](const KerningPair &p, uint32_t code) { return p.first < code; });
    for (; pair != end && pair->first == first; ++pair) {
        if (pair->second == second) {
            return pair;
        }
    }
    return nullptr;
}

// Channel fields of a target pixel of the memory road.
struct TargetFields {
    int bits[3];
    int shifts[3];
    int alphaShift;
};

// b and e are the body and edge levels, 0..15. For example, b 8 and e 15 give alpha 7 * 15 + 128 =
// 233 and t = 32768 / 233 = 140, so the body takes 140/256 of each channel. With b 0 the pixel is
// the edge colour at alpha e * 16.
uint32_t MixEdgePixel(uint32_t body, uint32_t edge, int b, int e, const TargetFields &f) {
    if (b == 15) {
        return body | 255u << f.alphaShift;
    }
    if (b > 0) {
        const int alpha = (15 - b) * e + 16 * b;
        const int t = (b * 4096) / alpha;
        uint32_t value = 0;
        for (int i = 0; i < 3; ++i) {
            const int mask = (1 << f.bits[i]) - 1;
            const int bodyChannel = static_cast<int>(body >> f.shifts[i]) & mask;
            const int edgeChannel = static_cast<int>(edge >> f.shifts[i]) & mask;
            const int mixed = edgeChannel + (((bodyChannel - edgeChannel) * t) >> 8);
            value |= static_cast<uint32_t>(mixed & mask) << f.shifts[i];
        }
        return value | static_cast<uint32_t>(alpha) << f.alphaShift;
    }
    return edge | static_cast<uint32_t>(e * 16) << f.alphaShift;
}

// One row of anti-aliased levels as pixel values: level v becomes v x 16 in
// alpha over the body colour, and 0 stays 0 (the glyph leaves the pixel).
template <int AlphaShift> void LevelsToValues(const uint8_t *levels, int count, uint32_t body, uint8_t *values) {
    // The SSE2 loop widens four levels to 32 bits at a time. Shifting by AlphaShift + 4 is the
    // times-16, and the andnot zeroes lanes whose level was 0. The loop below handles the rest, or
    // all pixels without SSE2.
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour = _mm_set1_epi32(static_cast<int>(body));
    for (; x + 4 <= count; x += 4) {
        int32_t four = 0;
        std::memcpy(&four, levels + x, 4);
        const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
        const __m128i value = _mm_or_si128(_mm_slli_epi32(v, AlphaShift + 4), colour);
        const __m128i blank = _mm_cmpeq_epi32(v, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(values + static_cast<ptrdiff_t>(x) * 4),
                         _mm_andnot_si128(blank, value));
    }
#endif
    for (; x < count; ++x) {
        const uint32_t v = levels[x];
        const uint32_t value = v == 0 ? 0u : (v * 16) << AlphaShift | body;
        std::memcpy(values + static_cast<ptrdiff_t>(x) * 4, &value, 4);
    }
}

// The rows of an anti-aliased glyph without edge, each handed whole to the
// request's blendRow.
void GatherAntialiasedRows(const FontHandle *font, int srcX, int srcY, const IntRect &box, MEMIMG *target,
                           const TextLayoutRequest &r, uint32_t body, int alphaShift, uint8_t *values) {
    // The caller guarantees a 4-byte target and a values buffer of width * 4 bytes. Each source
    // row starts at srcX in the memory cache.
    const int width = box.right - box.left;
    const int pitch = target->Base->Pitch;
    for (int y = box.top; y < box.bottom; ++y) {
        const uint8_t *source =
            font->memCache + static_cast<ptrdiff_t>(srcY + y - box.top) * font->memCachePitch + srcX;
        if (alphaShift == 24) {
            LevelsToValues<24>(source, width, body, values);
        } else {
            LevelsToValues<16>(source, width, body, values);
        }
        uint8_t *row = target->Pixels + static_cast<ptrdiff_t>(y) * pitch;
        r.blendRow(r.blendContext, row + static_cast<ptrdiff_t>(box.left) * 4, values, width);
    }
}

// Copies one cached glyph into a software image, converting and colouring it.
void DrawGlyphToMemory(const FontHandle *font, const GlyphCell *glyph, int boxX, int boxY, const TextLayoutRequest &r,
                       uint32_t body, uint32_t edge) {
    MEMIMG *target = r.target;
    // The glyph box is clipped to the request's clip, which is first clipped to the target's
    // bounds. A box left empty draws nothing.
    IntRect box{boxX, boxY, boxX + glyph->width, boxY + glyph->height};
    IntRect clip = r.clipRect;
    const IntRect bounds{0, 0, target->Width, target->Height};
    ClipRect(&clip, &bounds);
    ClipRect(&box, &clip);
    if (box.right <= box.left || box.bottom <= box.top) {
        return;
    }
    const int srcX = box.left - boxX;
    // srcX has no column term: the memory cache holds each glyph in its own band of cellSize rows,
    // from column 0. Clipped-off top rows are skipped.
    const int srcY = glyph->row * font->metrics.cellSize + (box.top - boxY);
    const int screenBits = ScreenColourBits();
    const FontType type = font->fontType;
    const bool antialiased = FontTypeIsAntialiased(type);
    const bool edged = FontTypeHasEdge(type);
    // Anti-aliased glyphs are not drawn to 8-bit screens.
    if (screenBits == 8 && antialiased) {
        return;
    }
    const int pitch = target->Base->Pitch;
    // 8-bit screens take 1 byte per pixel, 16-bit screens take 2 for plain glyphs, and all else
    // takes 4. Anti-aliased glyphs on a 16-bit screen use 5-6-5 channels with alpha at bit 16.
    const int bytes = screenBits == 8 ? 1 : (screenBits == 16 && !antialiased) ? 2 : 4;
    TargetFields fields{};
    if (screenBits == 16) {
        fields = TargetFields{{5, 6, 5}, {11, 5, 0}, 16};
    } else {
        fields = TargetFields{{8, 8, 8}, {16, 8, 0}, 24};
    }
    // Rows handed on whole are gathered here, cleared first.
    const bool blendRow = r.blendRow != nullptr && bytes == 4;
    // Kept per thread across calls and resized to the box width, so each row reuses one buffer.
    thread_local std::vector<uint8_t> rowValues;
    if (blendRow) {
        rowValues.resize(static_cast<size_t>(box.right - box.left) * 4);
    }
    if (blendRow && antialiased && !edged) {
        GatherAntialiasedRows(font, srcX, srcY, box, target, r, body, fields.alphaShift, rowValues.data());
        return;
    }
    for (int y = box.top; y < box.bottom; ++y) {
        const uint8_t *source = font->memCache + static_cast<ptrdiff_t>(srcY + y - box.top) * font->memCachePitch;
        uint8_t *row = target->Pixels + static_cast<ptrdiff_t>(y) * pitch;
        if (blendRow) {
            // Cleared so that skipped pixels hand on 0, which leaves the target pixel unchanged.
            std::fill(rowValues.begin(), rowValues.end(), 0);
        }
        for (int x = box.left; x < box.right; ++x) {
            const int sx = srcX + x - box.left;
            uint32_t value;
            if (type == DX_FONTTYPE_NORMAL) {
                // One bit per pixel, high bit first. For example, sx 10 reads bit 5 of byte 1.
                if (((source[sx >> 3] >> (7 - (sx & 7))) & 1) == 0) {
                    continue;
                }
                value = body;
            } else if (!antialiased) {
                const uint8_t v = source[sx];
                if (v == 0) {
                    continue;
                }
                // Plain edged types store 1 for body and other non-zero values for edge.
                value = v == 1 ? body : edge;
            } else if (!edged) {
                const uint8_t v = source[sx];
                if (v == 0) {
                    continue;
                }
                value = static_cast<uint32_t>(v * 16) << fields.alphaShift | body;
            } else {
                const uint8_t v = source[sx];
                if (v == 0) {
                    continue;
                }
                // Edged anti-aliased levels pack the body in the low nibble and the edge in the
                // high nibble.
                value = MixEdgePixel(body, edge, v & 0x0F, v >> 4, fields);
            }
            uint8_t *p = row + static_cast<ptrdiff_t>(x) * bytes;
            if (blendRow) {
                pixel_io::Store32(rowValues.data() + static_cast<ptrdiff_t>(x - box.left) * 4, value);
            } else if (bytes == 1) {
                *p = static_cast<uint8_t>(value);
            } else if (bytes == 2) {
                pixel_io::Store16(p, value);
            } else {
                pixel_io::Store32(p, value);
            }
        }
        if (blendRow) {
            r.blendRow(r.blendContext, row + static_cast<ptrdiff_t>(box.left) * 4, rowValues.data(),
                       box.right - box.left);
        }
    }
}

// Draws one glyph through the graphics core's draw calls.
void DrawGlyphFromTexture(const FontHandle *font, const GlyphCell *glyph, const TextLayoutRequest &r, int px, int py,
                          float pxf, float pyf, double advX, double advY, double sinA, double cosA, double centreX,
                          double centreY, float offsetQ, const TextColour &body, const TextColour &edge) {
    const DxHandleValue blendGraph = DrawSettings.blendGraph;
    const int blendBorder = DrawSettings.blendGraphBorder, blendRange = DrawSettings.blendGraphRange;
    if (blendGraph != -1) {
        SetBlendGraphBorder(-1, 0, 0);
    }
    const bool image = glyph->imageGlyph != 0;
    const int x0 = glyph->drawX, y0 = glyph->drawY, w = glyph->width, h = glyph->height;
    // Texture cells start one pixel in. Float and scaled draws take the one-pixel margin around
    // the glyph (w + 2 by h + 2); integer draws take the glyph alone.
    const int srcX = glyph->column * font->metrics.cellSize + 1;
    const int srcY = glyph->row * font->metrics.cellSize + 1;
    const bool edged = !image && FontTypeHasEdge(font->fontType);
    const double sx = r.scaleX, sy = r.scaleY;
    const TextGraphicsCalls &g = TextGraphics;
    // Edged font glyphs draw twice: pass 0 with the edge graph under the edge colour, then pass 1
    // with the body. Image glyphs draw their own graph once under the body colour.
    for (int pass = edged ? 0 : 1; pass < 2; ++pass) {
        const DxHandleValue graph = image ? glyph->index : pass == 0 ? font->edgeCacheGraph : font->cacheGraph;
        if (image || edged) {
            SetTextBright(pass == 0 ? edge.rgb : body.rgb);
        }
        if (!r.scaled && !r.rotated) {
            if (image && r.integerPosition) {
                if (g.DrawGraphAt) {
                    g.DrawGraphAt(px + TruncateToInt(advX) + x0, py + TruncateToInt(advY) + y0, graph, 1);
                }
            } else if (image) {
                if (g.DrawGraphAtF) {
                    g.DrawGraphAtF(static_cast<float>(pxf + advX + x0), static_cast<float>(pyf + advY + y0), graph, 1);
                }
            } else if (r.integerPosition) {
                if (g.DrawGraphPart) {
                    g.DrawGraphPart(px + TruncateToInt(advX) + x0, py + TruncateToInt(advY) + y0, srcX, srcY, w, h,
                                    graph, 1);
                }
            } else if (g.DrawGraphPartF) {
                g.DrawGraphPartF(static_cast<float>(pxf + advX + x0 - 1), static_cast<float>(pyf + advY + y0 - 1),
                                 srcX - 1, srcY - 1, w + 2, h + 2, graph, 1);
            }
        } else if (!r.rotated) {
            // The advances arrive already multiplied by scaleX in LayoutFontText, so only the
            // glyph offsets and sizes are scaled here.
            const double baseX = r.integerPosition ? px : pxf;
            const double baseY = r.integerPosition ? py : pyf;
            if (image) {
                const double left = baseX + advX + x0 * sx, top = baseY + advY + y0 * sy;
                if (g.DrawGraphStretchedF) {
                    g.DrawGraphStretchedF(static_cast<float>(left), static_cast<float>(top),
                                          static_cast<float>(left + w * sx), static_cast<float>(top + h * sy), graph,
                                          1);
                }
            } else {
                const double left = baseX + advX + (x0 - 1) * sx, top = baseY + advY + (y0 - 1) * sy;
                if (g.DrawGraphPartStretchedF) {
                    g.DrawGraphPartStretchedF(srcX - 1, srcY - 1, static_cast<float>(left), static_cast<float>(top),
                                              static_cast<float>(left + (w + 2) * sx),
                                              static_cast<float>(top + (h + 2) * sy), w + 2, h + 2, graph, 1);
                }
            }
        } else {
            const double X0 = image ? x0 : x0 - 1, Y0 = image ? y0 : y0 - 1;
            const double BW = image ? w : w + 2, BH = image ? h : h + 2;
            // advX / sx undoes the advance's scaling so that the box is scaled around the centre
            // once. For example, a non-image glyph with x0 3, advX 20, sx 2 and centreX 0 gives
            // left (2 + 10) * 2 = 24.
            const double left = (X0 + advX / sx - centreX) * sx;
            const double right = (X0 + BW + advX / sx - centreX) * sx;
            const double top = (Y0 + advY / sy - centreY) * sy;
            const double bottom = (Y0 + BH + advY / sy - centreY) * sy;
            // Integer positions move by offsetQ (-0.5 under the half-pixel offset); float
            // positions are used as given.
            const double qx = r.integerPosition ? px + offsetQ : pxf;
            const double qy = r.integerPosition ? py + offsetQ : pyf;
            const auto corner = [&](double u, double v, float *outX, float *outY) {
                *outX = static_cast<float>(u * cosA - v * sinA + qx);
                *outY = static_cast<float>(u * sinA + v * cosA + qy);
            };
            float cx[4], cy[4]; // top-left, top-right, bottom-right, bottom-left
            corner(left, top, &cx[0], &cy[0]);
            corner(right, top, &cx[1], &cy[1]);
            corner(right, bottom, &cx[2], &cy[2]);
            corner(left, bottom, &cx[3], &cy[3]);
            if (image) {
                if (g.DrawGraphQuad) {
                    g.DrawGraphQuad(graph, 1, cx[0], cy[0], cx[1], cy[1], cx[2], cy[2], cx[3], cy[3]);
                }
            } else if (g.DrawGraphPolygon) {
                // Pass 0 adds 0.5 to u, moving into the right half of the texture; both passes use
                // cacheGraph.
                const float u0 = static_cast<float>(srcX - 1) * font->textureWidthInverse + (pass == 0 ? 0.5f : 0.0f);
                const float u1 =
                    static_cast<float>(srcX + w + 1) * font->textureWidthInverse + (pass == 0 ? 0.5f : 0.0f);
                const float v0 = static_cast<float>(srcY - 1) * font->textureHeightInverse;
                const float v1 = static_cast<float>(srcY + h + 1) * font->textureHeightInverse;
                const TextQuadVertex quad[4] = {
                    {cx[0], cy[0], u0, v0}, {cx[1], cy[1], u1, v0}, {cx[3], cy[3], u0, v1}, {cx[2], cy[2], u1, v1}};
                // The edge image is the same quad over the edge half of the texture.
                g.DrawGraphPolygon(quad, font->cacheGraph, 1);
            }
        }
    }
    if (blendGraph != -1) {
        SetBlendGraphBorder(blendGraph, blendBorder, blendRange);
    }
}

} // namespace

// Gives the pixel value a draw would write for this colour under the current bright colour.
// ChooseStringScreen uses it to keep its colour key off the text.
uint32_t TextPixelColour(uint32_t colour) {
    const ColorFormat *format = MemImg_GetColorFormat(ScreenColourBits() == 16 ? 0 : 1, 0, 0);
    return PrepareColour(colour, IsHardwareInUse(), *format, DrawSettings.bright).packed;
}

GlyphCell *FindGlyph(FontHandle *font, uint32_t code, uint32_t variation) {
    // Image glyphs win, matched on both code and variation.
    for (int i = 0; i < font->imageGlyphCount; ++i) {
        if (font->imageGlyphs[i].code == code && font->imageGlyphs[i].variation == variation) {
            return &font->imageGlyphs[i];
        }
    }
    // Codes up to 0xFFFF without a variation index the code table directly. Others are searched
    // linearly among the extended cells.
    if (code <= 0xFFFF && variation == 0) {
        if (font->codeTable[code].cached) {
            return font->codeTable[code].cell;
        }
    } else {
        for (int i = 0; i < font->extendedCount; ++i) {
            if (font->extendedCells[i]->code == code && font->extendedCells[i]->variation == variation) {
                return font->extendedCells[i];
            }
        }
    }
    // A glyph not found is rendered into the cache as a batch of one; callers still check for
    // null.
    return RenderGlyphBatch(1, &code, &variation, font);
}

int LayoutFontText(const TextLayoutRequest &request) {
    TextLayoutRequest r = request;
    FontHandle *font = r.font;
    // A texture font returns -1 while the device is not ready, before sizeOut or the flag is
    // touched.
    if (font->useTexture && Graphics_Platform_IsDeviceReady() == 0) {
        return -1;
    }
    TextDrawingFlag = 1;
    if (r.sizeOut != nullptr) {
        r.sizeOut[0] = r.sizeOut[1] = 0;
    }
    // The memory road and non-texture fonts lay out at whole pixels only; a scaled or rotated
    // request is refused with -1.
    if (r.target != nullptr || !font->useTexture) {
        r.integerPosition = 1;
        if (r.scaled || r.rotated) {
            TextDrawingFlag = 0;
            return -1;
        }
        r.scaleX = r.scaleY = 1.0;
    } else if (!r.scaled) {
        r.scaleX = r.scaleY = 1.0;
    }
    float sinA = 0.0f, cosA = 1.0f;
    double centreX = 0.0, centreY = 0.0;
    if (r.rotated) {
        SinCosF(&sinA, &cosA, static_cast<float>(r.angle));
        centreX = r.centreX;
        centreY = r.centreY;
    }
    const int compensation = font->metrics.heightCompensation;
    // The pen starts half the height compensation above y, scaled. For example, compensation 6 and
    // scaleY 2 give penY = y - 6.
    const double half = (compensation >> 1) * r.scaleY;
    int penY = r.y;
    float penYF = r.yf;
    if (r.integerPosition) {
        penY -= TruncateToInt(half);
    } else {
        penYF = static_cast<float>(penYF - half);
    }
    const int baseHeight = font->metrics.height - compensation;
    // The line step is the font's set line spacing, else its height less the compensation, times
    // scaleY.
    const double lineHeight = (font->lineSpacingSet ? font->lineSpacing : baseHeight) * r.scaleY;

    // Empty text returns 0 with sizeOut already zeroed.
    if (r.text == nullptr || r.text[0] == 0) {
        TextDrawingFlag = 0;
        return 0;
    }
    int count = r.count;
    if (count < 0) {
        count = 0;
        while (r.text[count] != 0) {
            ++count;
        }
    }
    uint32_t *codes = staticCodes;
    uint32_t *variations = staticVariations;
    uint32_t *heapBlock = nullptr;
    if (count > kStaticUnits) {
        heapBlock = static_cast<uint32_t *>(DXALLOC(static_cast<size_t>(count) * 8));
        if (heapBlock == nullptr) {
            TextDrawingFlag = 0;
            return -1;
        }
        codes = heapBlock;
        variations = heapBlock + count;
    }
    int n = 0;
    // n receives the number of codes written, which the loops below walk instead of count.
    CacheStringGlyphs(font, r.text, count, codes, variations, &n);

    const double scaleX = r.scaleX;
    double width = 0.0;
    double penX = 0.0, advY = 0.0;
    if (!r.draw) {
        for (int i = 0; i < n; ++i) {
            GlyphCell *glyph = nullptr;
            // A newline returns the pen to the start and moves down one line. Its glyph stays
            // null, so its kerning comes from the font's table.
            if (codes[i] == 10) {
                penX = 0.0;
                advY += lineHeight;
            } else {
                glyph = FindGlyph(font, codes[i], variations[i]);
                // Each glyph adds its advance plus spacing, scaled; a missing glyph adds only
                // spacing. Kerning with the next code follows. For example, advances 10 and 12,
                // spacing 1 and kerning -2 give 11 - 2 + 13 = 22.
                penX += ((glyph != nullptr ? glyph->advance : 0) + font->spacing) * scaleX;
            }
            if (font->metrics.kerningPairCount > 0 && i + 1 < n) {
                if (const KerningPair *pair = FindKerningPair(font, glyph, codes[i], codes[i + 1])) {
                    penX += pair->amount * scaleX;
                }
            }
            width = std::max(width, penX);
        }
    } else {
        // The colours only matter to a draw: a measure leaves them out.
        const bool device = IsHardwareInUse();
        const ColorFormat *screenFormat = MemImg_GetColorFormat(ScreenColourBits() == 16 ? 0 : 1, 0, 0);
        const TextColour body = PrepareColour(r.colour, device, *screenFormat, DrawSettings.bright);
        const TextColour edge = PrepareColour(r.edgeColour, device, *screenFormat, DrawSettings.bright);
        // Texture fonts move by half a pixel unless the no-half-pixel-offset flag is set.
        const float offsetQ = font->useTexture && GetNoHalfPixelOffsetFlag() == 0 ? -0.5f : 0.0f;
        const uint32_t savedBright = DrawSettings.bright & 0xFFFFFF;
        // Fonts without an edge set the body's bright colour once here; edged fonts switch per
        // pass in DrawGlyphFromTexture.
        if (!FontTypeHasEdge(font->fontType)) {
            SetTextBright(body.rgb);
        }
        for (int i = 0; i < n; ++i) {
            const uint32_t code = codes[i];
            GlyphCell *glyph = FindGlyph(font, code, variations[i]);
            // Missing glyphs, newlines, spaces, ideographic spaces and empty glyphs draw nothing,
            // but still move the pen below.
            const bool nothing = glyph == nullptr || code == 10 || code == 32 || code == 0x3000 ||
                                 (glyph->width == 0 && glyph->height == 0);
            if (!nothing) {
                // A memory font without a target draws nothing and only moves the pen.
                if (font->useTexture || glyph->imageGlyph) {
                    DrawGlyphFromTexture(font, glyph, r, r.x, penY, r.xf, penYF, penX, advY, sinA, cosA, centreX,
                                         centreY, offsetQ, body, edge);
                } else if (r.target != nullptr) {
                    // The glyph's box sits at the truncated pen position plus its draw offset.
                    DrawGlyphToMemory(font, glyph, r.x + TruncateToInt(penX) + glyph->drawX,
                                      penY + TruncateToInt(advY) + glyph->drawY, r, body.packed, edge.packed);
                }
            }
            if (code == 10) {
                penX = 0.0;
                advY += lineHeight;
            } else {
                penX += ((glyph != nullptr ? glyph->advance : 0) + font->spacing) * scaleX;
            }
            if (font->metrics.kerningPairCount > 0 && i + 1 < n) {
                if (const KerningPair *pair = FindKerningPair(font, glyph, code, codes[i + 1])) {
                    penX += pair->amount * scaleX;
                }
            }
            width = std::max(width, penX);
        }
        SetTextBright(savedBright);
    }
    if (r.sizeOut != nullptr) {
        r.sizeOut[0] = TruncateToInt(width);
        // Height is one base line, scaled, plus every newline step. For example, base 16 and one
        // newline of 18 give 34.
        r.sizeOut[1] = TruncateToInt(baseHeight * r.scaleY + advY);
    }
    DXFREE(heapBlock);
    TextDrawingFlag = 0;
    return TruncateToInt(width);
}
