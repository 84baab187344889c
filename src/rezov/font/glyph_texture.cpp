// The texture form of a glyph cache: the cache Graph, its edge half, and the
// upload of changed cells from the cache image in memory.
#include <algorithm>

#include "rezov/font/font_handle.h"
#include "rezov/font/glyph_cache.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"

// Collapses the platform's device-ready result to exactly 1 or 0.
int FontCacheDeviceReady() {
    return Graphics_Platform_IsDeviceReady() != 0 ? 1 : 0;
}

// A 32-bit cache always gets the 8-bit-per-channel ARGB layout. The 16-bit masks give antialiased
// fonts 4 bits per channel with alpha in the top nibble (0xF000), and plain fonts a 5-5-5 layout
// with alpha in the top bit (0x8000).
int SetFontCacheColorFormat(ColorFormat *format, int colourBits, int antialiased) {
    if (colourBits == 32) {
        return SetColorFormatARGB8(format);
    }
    // 16 bits: four levels of alpha for grey glyphs, one bit for plain ones.
    if (antialiased) {
        return SetColorFormatFromMasks(format, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0);
    }
    return SetColorFormatFromMasks(format, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0);
}

// Does nothing until textureLost is set. The flag is cleared first and raised again if creation
// fails, so a later call retries.
int EnsureFontCacheTexture(FontHandle *font, int /*async*/) {
    if (!font->textureLost) {
        return 0;
    }
    font->textureLost = 0;
    const bool edge = FontTypeHasEdge(font->fontType);
    const bool antialiased = FontTypeIsAntialiased(font->fontType);
    GraphCreateParams params;
    if (antialiased) {
        SetGraphCreateParams(&params, font->cacheColourBits, 1, 0);
    } else {
        SetGraphCreateParams(&params, 16, 0, 1);
    }
    // New graphs are made non-deletable only for this one creation, and the previous setting is
    // restored before the result is checked.
    const int wasDeletable = GetNewGraphsDeletable();
    SetNewGraphsDeletable(0);
    // Edge fonts get a texture twice the cache width: glyphs in the left half, edges in the right.
    // For example, cacheWidth 256 gives a 512-wide graph, and edgeCacheGraph is derived from its x
    // range 256..512.
    const int width = edge ? font->cacheWidth * 2 : font->cacheWidth;
    font->cacheGraph = CreateGraphWithParams(params, width, font->cacheHeight, 0, 0);
    SetNewGraphsDeletable(wasDeletable);
    if (font->cacheGraph == -1) {
        font->textureLost = 1;
        return -1;
    }
    font->edgeCacheGraph = -1;
    if (edge) {
        font->edgeCacheGraph =
            DeriveGraphCore(font->cacheWidth, static_cast<float>(font->cacheWidth), 0, 0.0f, font->cacheWidth,
                            static_cast<float>(font->cacheWidth), font->cacheHeight,
                            static_cast<float>(font->cacheHeight), font->cacheGraph);
    }
    // Hands the graph a pointer to textureLost, tying the flag to this graph's lifetime.
    SetGraphDeleteFlagPointer(font->cacheGraph, &font->textureLost);
    font->textureWidth = width;
    font->textureHeight = font->cacheHeight;
    // The first tile's texture can be larger than the requested size, so its real size replaces
    // the requested one. That size is what the inverses below are computed from.
    const GraphHandleData *graph = GetGraphHandleData(font->cacheGraph, 1);
    if (graph != nullptr && graph->image != nullptr && graph->image->tileCount > 0) {
        font->textureWidth = graph->image->tiles[0].textureWidth;
        font->textureHeight = graph->image->tiles[0].textureHeight;
    }
    font->textureWidthInverse = 1.0f / static_cast<float>(std::max(font->textureWidth, 1));
    font->textureHeightInverse = 1.0f / static_cast<float>(std::max(font->textureHeight, 1));
    // The new texture holds none of the old cells, so every cell is emptied.
    ResetGlyphCache(font);
    return 0;
}

// Clears dirtyFlag even when there is no texture to receive the upload. Otherwise it copies
// dirtyRect from the memory image to the same spot in the graph, and for edge fonts also copies
// the same rectangle shifted right by cacheWidth.
int FlushGlyphCacheTexture(FontHandle *font) {
    if (!font->dirtyFlag) {
        return 0;
    }
    font->dirtyFlag = 0;
    if (!font->useTexture || font->cacheGraph == -1) {
        return 0;
    }
    const int colourKey = GraphDefaults.noTransferColourKey ? 0 : 1;
    TransferRect rect{font->dirtyRect[0], font->dirtyRect[1], font->dirtyRect[2], font->dirtyRect[3]};
    TransferImageToGraphAt(&font->cacheImage, nullptr, &rect, rect.left, rect.top, font->cacheGraph, colourKey);
    if (FontTypeHasEdge(font->fontType)) {
        TransferRect edgeRect{rect.left + font->cacheWidth, rect.top, rect.right + font->cacheWidth, rect.bottom};
        TransferImageToGraphAt(&font->cacheImage, nullptr, &edgeRect, edgeRect.left, edgeRect.top, font->cacheGraph,
                               colourKey);
    }
    return 0;
}
