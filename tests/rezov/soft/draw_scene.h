// Random source, target and blend-graph images for checking the image draws
// against the reference model, with alpha values, key pixels and blend-graph
// factors mixed so that every per-pixel test is taken often.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>

#include "image_draw_reference.h"
#include "soft_fixture.h"

namespace soft_test {

struct SceneOptions {
    int colorType = 1;
    bool palette = false;
    bool alpha = false;
    int sourceWidth = 11;
    int sourceHeight = 7;
    int targetWidth = 16;
    int targetHeight = 12;
};

struct DrawScene {
    SceneOptions options;
    OwnedImage source;
    OwnedImage target;
    OwnedImage graph;
    std::mt19937 random;

    DrawScene(const SceneOptions &o, uint32_t seed)
        : options(o), source(o.sourceWidth, o.sourceHeight, o.colorType, o.palette ? 1 : 0, o.alpha ? 1 : 0),
          target(o.targetWidth, o.targetHeight, o.colorType), graph(o.sourceWidth, o.sourceHeight, 2), random(seed) {
        FillRandom(source.get(), random());
        FillRandom(target.get(), random());
        FillRandom(graph.get(), random());
        MemImgBase *base = source->Base;
        if (o.palette) {
            for (int i = 0; i < 1024; ++i) {
                base->PaletteBlock[i] = static_cast<uint8_t>(random());
            }
        }
        // Alpha: a third each of 0, 255 and anything.
        if (o.alpha) {
            for (int y = 0; y < o.sourceHeight; ++y) {
                for (int x = 0; x < o.sourceWidth; ++x) {
                    const uint32_t pick = random() % 3;
                    const uint8_t alpha = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<uint8_t>(random());
                    PixelAt(source.get(), x, y)[o.colorType == 1 ? 3 : 2] = alpha;
                }
            }
        }
        // The key is the raw value of one pixel; a quarter of the pixels take it.
        const uint32_t key = RawSource(random() % o.sourceWidth, random() % o.sourceHeight);
        for (int y = 0; y < o.sourceHeight; ++y) {
            for (int x = 0; x < o.sourceWidth; ++x) {
                if (random() % 4 == 0) {
                    SetRaw(x, y, key);
                }
            }
        }
        base->ColorKey = key;
        MemImg_SetBlendGraphParam(static_cast<int>(random() % 256), static_cast<int>(random() % 256));
    }

    // The index or the stored word the key is compared with.
    uint32_t RawSource(int x, int y) const {
        const uint8_t *at = PixelAt(&source.image, x, y);
        if (options.palette) {
            return *at;
        }
        return options.colorType == 1 ? pixel_io::Load32(at) : pixel_io::Load16(at);
    }
    void SetRaw(int x, int y, uint32_t raw) {
        uint8_t *at = PixelAt(source.get(), x, y);
        if (options.palette) {
            *at = static_cast<uint8_t>(raw);
        } else if (options.colorType == 1) {
            pixel_io::Store32(at, raw);
        } else {
            pixel_io::Store16(at, raw);
        }
    }
    draw_reference::Source SourceAt(int x, int y) const {
        const uint32_t raw = RawSource(x, y);
        const uint8_t *at = PixelAt(&source.image, x, y);
        uint32_t color = raw;
        if (options.palette) {
            const uint8_t *palette = source.image.Base->PaletteBlock;
            color = options.colorType == 1 ? pixel_io::Load32(palette + 4 * raw) : pixel_io::Load16(palette + 2 * raw);
        }
        uint32_t alpha = 0;
        if (options.alpha) {
            alpha = at[options.colorType == 1 ? 3 : 2];
        }
        return {raw, color, alpha};
    }
    uint32_t GraphFactor(int x, int y) const { return MemImgBlendGraphTable[*PixelAt(&graph.image, x, y)]; }

    // Runs `draw` and checks every target pixel: a pixel mapped to source
    // (sx, sy) by `map` follows the reference, every other pixel is unchanged.
    void Check(const draw_reference::Draw &params, const std::function<void()> &draw,
               const std::function<std::optional<std::pair<int, int>>(int, int)> &map) {
        std::vector<uint32_t> before;
        for (int y = 0; y < options.targetHeight; ++y) {
            for (int x = 0; x < options.targetWidth; ++x) {
                before.push_back(Get(&target.image, x, y));
            }
        }
        draw();
        for (int y = 0; y < options.targetHeight; ++y) {
            for (int x = 0; x < options.targetWidth; ++x) {
                const uint32_t old = before[static_cast<size_t>(y * options.targetWidth + x)];
                std::optional<uint32_t> expected;
                if (const auto at = map(x, y)) {
                    const uint32_t f = params.graph ? GraphFactor(at->first, at->second) : 0;
                    expected = draw_reference::Pixel(params, SourceAt(at->first, at->second), f, old);
                }
                const uint32_t got = Get(&target.image, x, y);
                if (got != expected.value_or(old)) {
                    const auto at = map(x, y);
                    ADD_FAILURE() << "target (" << x << ", " << y << ")" << std::hex << " was " << old << " got " << got
                                  << " expected " << expected.value_or(old);
                    if (at) {
                        const auto s = SourceAt(at->first, at->second);
                        ADD_FAILURE() << "source (" << std::dec << at->first << ", " << at->second << ") raw "
                                      << std::hex << s.raw << " colour " << s.color << " alpha " << s.alpha
                                      << " factor " << (params.graph ? GraphFactor(at->first, at->second) : 0);
                    }
                    return;
                }
            }
        }
    }
};

// Draw parameters of one variant, with the draw state set to match.
inline draw_reference::Draw SetDrawState(draw_reference::Rules rules, const SceneOptions &o, int mode, int p,
                                         uint32_t bright, bool graph, bool key, uint32_t keyValue) {
    MemImg_SetBlendMode(mode, p);
    MemImg_SetBright(bright);
    return {rules, o.colorType, o.palette, o.alpha && !o.palette, mode, p, bright, graph, key, keyValue};
}

// One variant of a draw: the scene, the draw parameters and the switches.
struct Variant {
    DrawScene &scene;
    const draw_reference::Draw &params;
    const MEMIMG *graph; // null without the graph switch
    int keyFlag;
};

// Runs check(variant) for every colour type, source kind, blend mode (those
// that draw and some that do not), parameter (edge values and a random one)
// and setting of the graph, bright and key switches, on a fresh random scene
// each time, with the draw area (1, 0, 15, 11) of a 16 x 12 target. Stops at
// the first variant that fails.
template <class Check> void ForEveryVariant(draw_reference::Rules rules, uint32_t seed, Check &&check) {
    std::mt19937 random(seed);
    const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, 12, -1};
    struct Kind {
        bool palette, alpha;
    };
    const Kind kinds[] = {{false, false}, {false, true}, {true, false}};
    for (int colorType : {0, 1}) {
        for (const Kind kind : kinds) {
            for (int mode : modes) {
                for (int p : {0, 1, 128, 254, 255, -1}) {
                    for (int switches = 0; switches < 8; ++switches) {
                        const bool graph = switches & 4;
                        const bool bright = switches & 2;
                        const bool key = switches & 1;
                        const int param = p < 0 ? static_cast<int>(random() % 256) : p;
                        const uint32_t brightColor = bright ? static_cast<uint32_t>(random()) & 0xFFFFFE : 0xFFFFFF;
                        SceneOptions options;
                        options.colorType = colorType;
                        options.palette = kind.palette;
                        options.alpha = kind.alpha;
                        DrawScene scene(options, static_cast<uint32_t>(random()));
                        ResetDrawState({1, 0, 15, 11});
                        const auto params = SetDrawState(rules, options, mode, param, brightColor, graph, key,
                                                         scene.source->Base->ColorKey);
                        SCOPED_TRACE(::testing::Message()
                                     << "colour type " << colorType << " palette " << kind.palette << " alpha "
                                     << kind.alpha << " mode " << mode << " p " << param << " graph " << graph
                                     << " bright " << std::hex << brightColor << " key " << key);
                        check(Variant{scene, params, graph ? scene.graph.get() : nullptr, key ? 1 : 0});
                        if (::testing::Test::HasFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

} // namespace soft_test
