// The image-filter cases that each hardware back end runs against the
// processor versions: every kind on the same 64 x 64 images (straight and
// premultiplied colours), in place, into other graphs and at an offset, with
// the helpers that make the graphs and read them back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/image/pixel_io.h"

namespace filter_cases {

using namespace graphics_test;

// Width and height of the square images most cases filter.
constexpr int kSize = 64;

// Colours over the whole range, with alpha running both ways.
inline uint32_t Varied(int x, int y) {
    // Each channel is a linear mix of x and y wrapped to 0..255. For example, (0, 0) gives alpha
    // 40, red 0, green 50 and blue 0.
    const uint32_t a = static_cast<uint32_t>((x * 4 + y * 3 + 40) & 0xFF);
    const uint32_t r = static_cast<uint32_t>((x * 37 + y * 11) & 0xFF);
    const uint32_t g = static_cast<uint32_t>((y * 29 + x * 7 + 50) & 0xFF);
    const uint32_t b = static_cast<uint32_t>((x * 3 + y * 5) * 2 & 0xFF);
    return a << 24 | r << 16 | g << 8 | b;
}

// The same colours premultiplied by their alpha.
inline uint32_t Premultiplied(int x, int y) {
    const uint32_t v = Varied(x, y);
    const uint32_t a = v >> 24;
    // Integer division rounds down, so channel 200 at alpha 40 gives 8000 / 255 = 31.
    const auto mul = [a](uint32_t c) { return c * a / 255; };
    return a << 24 | mul((v >> 16) & 0xFF) << 16 | mul((v >> 8) & 0xFF) << 8 | mul(v & 0xFF);
}

// Builds an image of w by h from pixel and returns the handle CreateGraphFromBaseImage gives for
// it.
inline DxHandleValue MakeGraph(int w, int h, const PixelFn &pixel) {
    Image image(w, h, pixel, true);
    return CreateGraphFromBaseImage(image.get());
}

// Reads the whole graph, row by row; the pitch is in bytes and each pixel takes 4. A failed read
// returns an empty vector, so a comparison with it fails on size.
inline std::vector<uint32_t> ReadAll(DxHandleValue graph) {
    std::vector<uint32_t> out;
    BaseImage image{};
    if (ReadGraphRectToImage(graph, &image, nullptr) < 0) {
        return out;
    }
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            out.push_back(pixel_io::Load32(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * 4));
        }
    }
    // The image is released only on the success path, where the read filled it.
    ReleaseBaseImage(&image);
    return out;
}

// Largest difference over the four 8-bit channels. For example, 0x10203040 against 0x10203545
// gives 5.
inline int MostChannelDifference(uint32_t p, uint32_t q) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        most = std::max(most, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
    }
    return most;
}

struct Case {
    std::string name;
    // 0 in every case from Cases and 2 in the two-pass offset cases.
    int tolerance;
    // Filters graphs made by the run and answers the graph to read back.
    std::function<DxHandleValue(int *result)> run;
};

// Filters a fresh copy of the image in place.
inline Case InPlace(const std::string &name, int tolerance, const PixelFn &pixel,
                    const std::function<int(DxHandleValue)> &filter) {
    // The pixel function and the filter are captured by value, so the case can run after the
    // arguments are gone. Each run makes a fresh graph, so the cases share no pixels.
    return {name, tolerance, [pixel, filter](int *result) {
                const DxHandleValue g = MakeGraph(kSize, kSize, pixel);
                *result = filter(g);
                return g;
            }};
}

inline std::vector<Case> Cases() {
    std::vector<Case> cases;
    const PixelFn straight = Varied;
    const PixelFn pma = Premultiplied;
    cases.push_back(InPlace("Mono 0 0", 0, straight, [](DxHandleValue g) { return FilterGraph(g, FilterMono, 0, 0); }));
    cases.push_back(
        InPlace("Mono 60 -40", 0, straight, [](DxHandleValue g) { return FilterGraph(g, FilterMono, 60, -40); }));
    // Three widths times two strengths give six Gauss cases.
    for (int width : {8, 16, 32}) {
        for (int strength : {100, 400}) {
            cases.push_back(
                InPlace("Gauss " + std::to_string(width) + " " + std::to_string(strength), 0, straight,
                        [width, strength](DxHandleValue g) { return FilterGraph(g, FilterGauss, width, strength); }));
        }
    }
    for (int factor : {2, 4, 8}) {
        // The destination starts all zero, so any pixel the down-scale leaves untouched reads back
        // as 0.
        cases.push_back({"DownScale " + std::to_string(factor), 0, [factor](int *result) {
                             const DxHandleValue source = MakeGraph(kSize, kSize, Varied);
                             const DxHandleValue dest = MakeGraph(kSize, kSize, [](int, int) { return 0u; });
                             *result = FilterGraphToGraph(source, dest, FilterDownScale, factor);
                             return dest;
                         }});
    }
    cases.push_back(InPlace("DownScale 4 in place", 0, straight,
                            [](DxHandleValue g) { return FilterGraph(g, FilterDownScale, 4); }));
    // Two codes, two compare modes and two fill flags give eight cases. The premultiplied code
    // gets premultiplied input.
    for (int code : {FilterBrightClip, FilterBrightClipPma}) {
        for (int compare : {2, 5}) {
            for (int fill : {0, 1}) {
                cases.push_back(InPlace(
                    "BrightClip " + std::to_string(code) + " " + std::to_string(compare) + " " + std::to_string(fill),
                    0, code == FilterBrightClip ? straight : pma, [code, compare, fill](DxHandleValue g) {
                        return FilterGraph(g, code, compare, 120, fill, 0x20C040, 200);
                    }));
            }
        }
    }
    for (int code : {FilterBrightnessScale, FilterBrightnessScalePma}) {
        // The last pair has low above high.
        for (auto [low, high] : {std::pair{0, 255}, std::pair{50, 200}, std::pair{254, 1}}) {
            cases.push_back(InPlace("BrightnessScale " + std::to_string(code) + " " + std::to_string(low), 0,
                                    code == FilterBrightnessScale ? straight : pma,
                                    [code, low, high](DxHandleValue g) { return FilterGraph(g, code, low, high); }));
        }
    }
    struct HsbArgs {
        int type, hue, saturation, bright;
    };
    for (int code : {FilterHsb, FilterHsbPma}) {
        for (HsbArgs a :
             {HsbArgs{0, 120, 0, 0}, HsbArgs{0, -60, 100, -50}, HsbArgs{1, 200, -100, 30}, HsbArgs{0, 30, 255, 80}}) {
            cases.push_back(InPlace(
                "Hsb " + std::to_string(code) + " " + std::to_string(a.type) + " " + std::to_string(a.hue), 0,
                code == FilterHsb ? straight : pma,
                [code, a](DxHandleValue g) { return FilterGraph(g, code, a.type, a.hue, a.saturation, a.bright); }));
        }
    }
    cases.push_back(InPlace("Invert", 0, straight, [](DxHandleValue g) { return FilterGraph(g, FilterInvert); }));
    cases.push_back(InPlace("Invert PMA", 0, pma, [](DxHandleValue g) { return FilterGraph(g, FilterInvertPma); }));
    struct LevelArgs {
        int low, high, gamma, outLow, outHigh;
    };
    for (int code : {FilterLevel, FilterLevelPma}) {
        // The third set has low equal to high, and the fourth maps the output into a narrow 40..90
        // band.
        for (LevelArgs a : {LevelArgs{0, 255, 100, 0, 255}, LevelArgs{30, 200, 150, 10, 240},
                            LevelArgs{100, 100, 100, 0, 255}, LevelArgs{60, 180, 50, 40, 90}}) {
            cases.push_back(InPlace("Level " + std::to_string(code) + " " + std::to_string(a.low) + "-" +
                                        std::to_string(a.high) + " g" + std::to_string(a.gamma),
                                    0, code == FilterLevel ? straight : pma, [code, a](DxHandleValue g) {
                                        return FilterGraph(g, code, a.low, a.high, a.gamma, a.outLow, a.outHigh);
                                    }));
        }
    }
    for (int code : {FilterTwoColor, FilterTwoColorPma}) {
        cases.push_back(
            InPlace("TwoColor " + std::to_string(code), 0, code == FilterTwoColor ? straight : pma,
                    [code](DxHandleValue g) { return FilterGraph(g, code, 128, 0xFF2010, 200, 0x1030F0, 90); }));
    }
    for (int code : {FilterGradientMap, FilterGradientMapPma}) {
        for (int reverse : {0, 1}) {
            cases.push_back({"GradientMap " + std::to_string(code) + " " + std::to_string(reverse), 0,
                             [code, reverse](int *result) {
                                 // The 24 x 1 gradient stays in range for x from 0 to 23: alpha 80
                                 // to 241, red 0 to 230, green 255 down to 48 and blue 0 to 69.
                                 const DxHandleValue gradient = MakeGraph(24, 1, [](int x, int) {
                                     return static_cast<uint32_t>(80 + x * 7) << 24 |
                                            static_cast<uint32_t>(x * 10) << 16 |
                                            static_cast<uint32_t>(255 - x * 9) << 8 | static_cast<uint32_t>(x * 3);
                                 });
                                 const DxHandleValue g =
                                     MakeGraph(kSize, kSize, code == FilterGradientMap ? Varied : Premultiplied);
                                 *result = FilterGraph(g, code, gradient, reverse);
                                 return g;
                             }});
        }
    }
    // Every fourth pixel holds the colour to find.
    const PixelFn spotted = [](int x, int y) { return (x + y) % 4 == 0 ? 0xC8102030u : Varied(x, y); };
    // The spot colour's channels are the four values this case searches for, so every fourth pixel
    // is a match.
    cases.push_back(InPlace("Replacement", 0, spotted, [](DxHandleValue g) {
        return FilterGraph(g, FilterReplacement, 0x10, 0x20, 0x30, 0xC8, 9, 8, 7, 50);
    }));
    const PixelFn spottedPma = [](int x, int y) {
        // The same spot with its colour channels scaled by alpha 200 and rounded down: 0x10, 0x20
        // and 0x30 become 12, 25 and 37.
        return (x + y) % 4 == 0
                   ? (0xC8u << 24 | (0x10u * 200 / 255) << 16 | (0x20u * 200 / 255) << 8 | (0x30u * 200 / 255))
                   : Premultiplied(x, y);
    };
    cases.push_back(InPlace("Replacement PMA", 0, spottedPma, [](DxHandleValue g) {
        return FilterGraph(g, FilterReplacementPma, 0x10, 0x20, 0x30, 0xC8, 9, 8, 7, 50);
    }));
    cases.push_back(InPlace("PremultipliedAlpha", 0, straight,
                            [](DxHandleValue g) { return FilterGraph(g, FilterPremultipliedAlpha); }));
    cases.push_back(
        InPlace("InterpolatedAlpha", 0, pma, [](DxHandleValue g) { return FilterGraph(g, FilterInterpolatedAlpha); }));
    // The chroma graph is either the same size as the luma graph or half of it in each direction.
    for (int chromaSize : {64, 32}) {
        cases.push_back({"Y2uv1ToRgb chroma " + std::to_string(chromaSize), 0, [chromaSize](int *result) {
                             const DxHandleValue chroma = MakeGraph(chromaSize, chromaSize, Varied);
                             const DxHandleValue luma = MakeGraph(kSize, kSize, Varied);
                             *result = FilterGraph(luma, FilterY2uv1ToRgb, chroma);
                             return luma;
                         }});
    }
    // A graph whose texture is larger than itself: the taps stay inside the image.
    cases.push_back({"Gauss 16 on 50 x 30", 0, [](int *result) {
                         const DxHandleValue g = MakeGraph(50, 30, Varied);
                         *result = FilterGraph(g, FilterGauss, 16, 300);
                         return g;
                     }});
    cases.push_back({"Y2uv1ToRgb_RRA", 0, [](int *result) {
                         const DxHandleValue chroma = MakeGraph(32, 32, Varied);
                         const DxHandleValue luma = MakeGraph(kSize, kSize, Varied);
                         // The destination is 32 x 64, the size of the left half of the luma graph
                         // that is written to it at 0, 0.
                         const DxHandleValue dest = MakeGraph(kSize / 2, kSize, [](int, int) { return 0u; });
                         *result = FilterGraphRectToGraph(luma, dest, 0, 0, kSize / 2, kSize, 0, 0, FilterY2uv1ToRgbRra,
                                                          chroma);
                         return dest;
                     }});
    // A rectangle into another graph at another place: the planner's work target.
    cases.push_back({"Invert rectangle to an offset", 0, [](int *result) {
                         const DxHandleValue source = MakeGraph(kSize, kSize, Varied);
                         // The 32 x 32 rectangle from (8, 8) lands at (16, 4). The rest of the
                         // destination keeps Pattern, so stray writes outside it show up.
                         const DxHandleValue dest = MakeGraph(kSize, kSize, Pattern);
                         *result = FilterGraphRectToGraph(source, dest, 8, 8, 40, 40, 16, 4, FilterInvert);
                         return dest;
                     }});
    return cases;
}

// Two passes from a rectangle to another place: the second pass reads the
// first one's result where it was drawn.
inline std::vector<Case> TwoPassOffsetCases() {
    std::vector<Case> cases;
    // These cases allow a channel difference of 2, not 0.
    cases.push_back({"Hsb two passes to an offset", 2, [](int *result) {
                         const DxHandleValue source = MakeGraph(kSize, kSize, Varied);
                         const DxHandleValue dest = MakeGraph(kSize, kSize, Pattern);
                         *result = FilterGraphRectToGraph(source, dest, 8, 8, 40, 40, 16, 4, FilterHsb, 0, 60, 40, 20);
                         return dest;
                     }});
    cases.push_back({"Gauss two passes to an offset", 2, [](int *result) {
                         const DxHandleValue source = MakeGraph(kSize, kSize, Varied);
                         const DxHandleValue dest = MakeGraph(kSize, kSize, Pattern);
                         *result = FilterGraphRectToGraph(source, dest, 8, 8, 40, 40, 16, 4, FilterGauss, 8, 300);
                         return dest;
                     }});
    return cases;
}

struct Outcome {
    // -99 is neither 0 nor -1, so an outcome no run filled in can be told apart from either
    // answer.
    int result = -99;
    std::vector<uint32_t> pixels;
};

} // namespace filter_cases
