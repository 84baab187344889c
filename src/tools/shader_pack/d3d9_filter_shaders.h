// GLSL sources of the Direct3D 9 back end's image-filter shaders: the
// programs of the Direct3D 11 filters, made to read this face. A filter pass
// draws pre-transformed vertices through the built-in 2D vertex shader, which
// hands the first two coordinate pairs on as vTex0 and vTex1; the filter
// constants are the pixel-shader registers `pc[256]` (block ps_cb0), four
// floats each from register 0. Where a filter keeps its values in other
// registers than the Direct3D 11 constant block, its program is told where.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "filter_shaders.h"

namespace d3d9_filter_shaders {

using NamedFile = std::pair<std::string, std::string>;

inline const char *kDeclarations = R"(layout(std140) uniform ps_cb0 { vec4 pc[256]; };
uniform sampler2D texture0;
uniform sampler2D texture1;
in vec2 vTex0;
in vec2 vTex1;
out vec4 target;
float F(int i) { return pc[i >> 2][i & 3]; }
)";

// The same program with this face's interface in place of the other's.
inline std::string OnThisFace(std::string text) {
    const std::string other = filter_shaders::kDeclarations;
    const size_t at = text.find(other);
    if (at != std::string::npos) {
        text.replace(at, other.size(), kDeclarations);
    }
    return text;
}

// The files without their terminating zero (the archive adds it).
inline std::vector<NamedFile> Files() {
    namespace f = filter_shaders;
    std::vector<NamedFile> files;
    const auto add = [&](const std::string &name, const std::string &text) {
        files.emplace_back(name, OnThisFace(text));
    };
    add("Mono.pso", f::Mono());
    // Register 0 the texture size, 1-4 the weights, 5-20 the taps (the
    // second tap's x is not 0 in the horizontal pass), 21 the source rectangle.
    const std::string horizontal = "F(24) != 0.0";
    add("Gauss_08Pixel_PS.pso", f::Gauss(4, 84, horizontal));
    add("Gauss_16Pixel_PS.pso", f::Gauss(4, 84, horizontal));
    add("Gauss_32Pixel_PS.pso", f::Gauss(4, 84, horizontal));
    // One register per sample offset, then the factor.
    add("DownScaleX2.pso", f::DownScale(2, 4));
    add("DownScaleX4.pso", f::DownScale(4, 16));
    add("DownScaleX8.pso", f::DownScale(8, 64));
    for (int greater = 0; greater < 2; ++greater) {
        for (int fill = 0; fill < 2; ++fill) {
            for (int pma = 0; pma < 2; ++pma) {
                add(std::string("BrightClip") + (fill ? "Fill" : "") + (greater ? "Greater" : "Less") +
                        (pma ? "_PMA" : "") + ".pso",
                    f::BrightClip(greater != 0, fill != 0, pma != 0));
            }
        }
    }
    for (int pma = 0; pma < 2; ++pma) {
        const std::string suffix = pma ? "_PMA.pso" : ".pso";
        add("BrightnessScale" + suffix, f::BrightnessScale(pma != 0));
        add("Hsb_HSB_HLOCK" + suffix, f::Hsb(true, pma != 0));
        add("Hsb_RGB_TO_HSB" + suffix, f::Hsb(false, pma != 0, 1));
        add("Hsb_HSB_TO_RGB" + suffix, f::Hsb(false, pma != 0, 2));
        add("Invert" + suffix, f::Invert(pma != 0));
        add("Level" + suffix, f::Level(pma != 0));
        add("TwoColor" + suffix, f::TwoColor(pma != 0));
        add("GradientMap" + suffix, f::GradientMap(false, pma != 0));
        add("GradientMapRev" + suffix, f::GradientMap(true, pma != 0));
        add("Replacement" + suffix, f::Replacement(pma != 0));
    }
    add("PremultipliedAlpha.pso", f::PremultipliedAlpha());
    add("InterpolatedAlpha.pso", f::InterpolatedAlpha());
    add("Y2uv1ToRgb.pso", f::YuvToRgb(false));
    add("Y2uv1ToRgb_RRA.pso", f::YuvToRgb(true));
    // Register 0 the texture size, 1 the column step, 2 the source
    // rectangle, 3 the first coordinate pair's offset in texels.
    add("Bicubic.pso", f::Resample(false, 8, 12));
    add("Lanczos3.pso", f::Resample(true, 8, 12));
    return files;
}

} // namespace d3d9_filter_shaders
