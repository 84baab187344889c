// Worked values of the image draws: one source pixel drawn over one target
// pixel under a given blend mode, parameter, bright colour, key and blend-graph
// factor, through a draw call given by the test.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "soft_fixture.h"

namespace soft_test {

struct OnePixel {
    const char *what;
    int colorType;
    int alpha;       // -1: a source without alpha; else its alpha
    uint32_t source; // the pixel word, or the palette entry of a palette source (index 5)
    uint32_t target;
    int mode;
    int param;
    uint32_t bright;
    bool key;
    uint32_t keyValue;
    int graphFactor;                  // -1: no blend graph
    std::optional<uint32_t> expected; // nothing: the target keeps its value
};

// draw(target, source, key flag, blend graph or null) draws the 1 x 1 source at (0, 0).
template <class Draw> std::optional<uint32_t> DrawOnePixel(const OnePixel &c, bool palette, Draw &&draw) {
    OwnedImage source(1, 1, c.colorType, palette ? 1 : 0, c.alpha >= 0 ? 1 : 0);
    OwnedImage target(1, 1, c.colorType);
    OwnedImage graph(1, 1, 2);
    if (palette) {
        Set(source.get(), 0, 0, 5);
        uint8_t *entry = source->Base->PaletteBlock + 5 * (c.colorType == 1 ? 4 : 2);
        c.colorType == 1 ? pixel_io::Store32(entry, c.source) : pixel_io::Store16(entry, c.source);
    } else if (c.colorType == 1) {
        Set(source.get(), 0, 0, c.alpha >= 0 ? (c.source & 0xFFFFFF) | uint32_t(c.alpha) << 24 : c.source);
    } else {
        Set(source.get(), 0, 0, c.alpha >= 0 ? c.source | uint32_t(c.alpha) << 16 : c.source);
    }
    source->Base->ColorKey = c.keyValue;
    Set(target.get(), 0, 0, c.target);
    ResetDrawState({0, 0, 1, 1});
    MemImg_SetBlendMode(c.mode, c.param);
    MemImg_SetBright(c.bright);
    MemImg_SetBlendGraphParam(128, 255); // identity: the graph byte is the factor
    Set(graph.get(), 0, 0, static_cast<uint32_t>(c.graphFactor));
    draw(target.get(), source.get(), c.key ? 1 : 0, c.graphFactor >= 0 ? graph.get() : nullptr);
    const uint32_t after = Get(target.get(), 0, 0);
    if (after == c.target) {
        return std::nullopt;
    }
    return after;
}

template <class Draw> void CheckOnePixelCases(const std::vector<OnePixel> &cases, bool palette, Draw &&draw) {
    for (const OnePixel &c : cases) {
        EXPECT_EQ(DrawOnePixel(c, palette, draw), c.expected) << c.what;
    }
}

} // namespace soft_test
