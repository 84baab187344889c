// GLSL sources of the Direct3D 9 back end's built-in shaders, written for the
// GPU core's Direct3D 9-shaped face: vertex inputs named by usage
// (POSITIONT0, COLOR0, TEXCOORD0), float constants `vc[256]` (block vs_cb0)
// and `pc[256]` (block ps_cb0), the face's own block ps_cb1 (viewport,
// texture factor, alpha test) and samplers whose name ends in the stage.
//
// Three sets: the named shader files (an archive), the 512-entry code table
// of the model shaders and a second archive. Every text is stored with its
// terminating zero, since the face takes zero-terminated code.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "d3d9_filter_shaders.h"
#include "d3d9_model_shaders.h"

namespace d3d9_shaders {

using NamedFile = std::pair<std::string, std::string>;

// Pre-transformed 2D vertices: pixels of the target to clip space through
// the face's viewport; colour and two coordinate pairs pass through.
inline std::string Base2DVertexShader() {
    return R"(in vec4 POSITIONT0;
in vec4 COLOR0;
in vec2 TEXCOORD0;
in vec2 TEXCOORD1;
out vec4 vColour0;
out vec2 vTex0;
out vec2 vTex1;
void main() {
    vec2 ndc = vec2((POSITIONT0.x - d3d9_face_viewport.x) / d3d9_face_viewport.z * 2.0 - 1.0,
                    1.0 - (POSITIONT0.y - d3d9_face_viewport.y) / d3d9_face_viewport.w * 2.0);
    float w = POSITIONT0.w != 0.0 ? 1.0 / POSITIONT0.w : 1.0;
    gl_Position = vec4(ndc * w, POSITIONT0.z * w, w);
    vColour0 = COLOR0;
    vTex0 = TEXCOORD0;
    vTex1 = TEXCOORD1;
}
)";
}

inline const char *kPixelHead = R"(layout(std140) uniform ps_cb0 { vec4 pc[256]; };
layout(std140) uniform ps_cb1 { vec4 faceViewport; vec4 faceFactor; vec4 faceAlphaTest; };
uniform sampler2D texture0;
uniform sampler2D texture1;
in vec4 vColour0;
in vec2 vTex0;
in vec2 vTex1;
out vec4 target;
// The device's alpha test: faceAlphaTest.x is the function (8 when off), .y
// the reference. Without the alpha-channel switch only "greater" is tested.
bool Passes(float a) {
    int f = int(faceAlphaTest.x);
    float r = faceAlphaTest.y;
    if (f == 8) {
        return true;
    }
#if ACH == 0
    return a > r;
#else
    return (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) || (f == 5 && a > r) ||
           (f == 6 && a != r) || (f == 7 && a >= r);
#endif
}
)";

// The pixel shader of a 2D draw. blend: -1 no texture, 0 one texture, 1-3 a
// blend graph of kind 0-2 on stage 1; for kind 1 (the border blend) the blend
// graph is on stage 0 and the drawn texture on stage 1, as the coordinate
// pairs of the blend-graph vertex are. type: the blend variant 0-6. igcolor:
// the texture's colour is replaced by the factor colour (register 5).
// igtalpha: the texture's alpha is taken as 1. ach: the alpha-channel switch.
inline std::string PixelShader(int blend, int type, int igcolor, int igtalpha, int ach) {
    std::string text = "#define BLEND " + std::to_string(blend) + "\n#define TYPE " + std::to_string(type) +
                       "\n#define IGCOLOR " + std::to_string(igcolor) + "\n#define IGTALPHA " +
                       std::to_string(igtalpha) + "\n#define ACH " + std::to_string(ach) + "\n";
    text += kPixelHead;
    text += R"(void main() {
    vec4 colour = vColour0;
    vec4 texel = vec4(1.0);
#if BLEND == 2
    texel = texture(texture1, vTex1);
#elif BLEND >= 0
    texel = texture(texture0, vTex0);
#endif
#if BLEND >= 0
#if IGTALPHA
    texel.a = 1.0;
#endif
#if IGCOLOR && BLEND == 2
    texel.rgb = vec3(1.0); // the border blend's texture stage then passes the diffuse colour on
#elif IGCOLOR
    texel.rgb = pc[5].rgb;
#endif
    colour *= texel;
#endif
#if BLEND == 1
    colour.a *= clamp(texture(texture1, vTex1).r * pc[5].a, 0.0, 1.0);
#elif BLEND == 2
    // The blend graph's grey through the software renderer's border table
    // (border in pc[5].x, range in pc[5].y, each / 255), which gives the share
    // of the drawn pixel in steps of 1 / 256.
    int grey = int(texture(texture0, vTex0).r * 255.0 + 0.5);
    int border = int(pc[5].x * 255.0 + 0.5);
    int range = int(pc[5].y * 255.0 + 0.5);
    int shift = 256 - ((65536 / (range + 1) + 256) * border) / 256;
    colour.a *= float(clamp(grey * 256 / (range + 1) + shift, 0, 255)) / 256.0;
#elif BLEND == 3
    colour.a *= texture(texture1, vTex1).a;
#endif
    if (!Passes(colour.a)) {
        discard;
    }
#if TYPE == 1
    colour.rgb = mix(vec3(1.0), colour.rgb, colour.a);
#elif TYPE == 2 && BLEND >= 0
    colour.rgb = vColour0.rgb * (vec3(1.0) - texel.rgb);
#elif TYPE == 2
    colour.rgb = vec3(1.0) - colour.rgb;
#elif TYPE == 4
    colour.rgb *= colour.a;
#elif TYPE == 5
    colour.rgb = (vec3(1.0) - colour.rgb) * colour.a;
#endif
    target = colour;
}
)";
    return text;
}

// The end of a masked draw: the mask screen texture (what was drawn) on stage
// 0 and the mask image texture on stage 1. A pixel is taken only where the
// mask byte is 0; elsewhere it is discarded and the target keeps its own.
// The mask byte is the alpha of a 32-bit texel and the high byte of a 16-bit
// one, which the vertex colour describes: red set, the texel's red is part of
// that byte (A4R4G4B4, A1R5G5B5); green set, the top two bits of its 5-bit
// green are too (A1R5G5B5).
inline std::string MaskEndShader() {
    std::string text = "#define ACH 1\n";
    text += kPixelHead;
    text += R"(void main() {
    vec4 m = texture(texture1, vTex1);
    bool closed = m.a > 0.0 || (vColour0.r > 0.5 && m.r > 0.0) || (vColour0.g > 0.5 && m.g > 7.5 / 31.0);
    if (closed) {
        discard;
    }
    target = texture(texture0, vTex0);
}
)";
    return text;
}

// Mask shaders: the draw's texel and colour, its alpha scaled by one channel
// of a graph on stage 1, or by its inverse.
inline std::string MaskShader(int channel, bool reverse) {
    static const char kChannels[] = "argb";
    std::string text = "#define ACH 1\n";
    text += kPixelHead;
    text += "void main() {\n    vec4 colour = vColour0 * texture(texture0, vTex0);\n    float m = texture(texture1, "
            "vTex1).";
    text += kChannels[channel];
    text += ";\n";
    text += reverse ? "    colour.a *= 1.0 - m;\n" : "    colour.a *= m;\n";
    text += "    if (!Passes(colour.a)) {\n        discard;\n    }\n    target = colour;\n}\n";
    return text;
}

inline std::string Digit(int value) {
    return std::string(1, static_cast<char>('0' + value));
}

// The archive of named shader files.
inline std::vector<NamedFile> NamedShaderFiles() {
    std::vector<NamedFile> files;
    files.emplace_back("Base2DVertexShader.vso", Base2DVertexShader());
    for (int t = 0; t < 7; ++t) {
        for (int a = 0; a < 2; ++a) {
            files.emplace_back("ps_nonetex_type" + Digit(t) + "_ach" + Digit(a) + ".pso", PixelShader(-1, t, 0, 0, a));
        }
    }
    for (int b = 0; b < 4; ++b) {
        for (int t = 0; t < 7; ++t) {
            for (int c = 0; c < 2; ++c) {
                for (int g = 0; g < 2; ++g) {
                    for (int a = 0; a < 2; ++a) {
                        files.emplace_back("ps_blend" + Digit(b) + "_type" + Digit(t) + "_igcolor" + Digit(c) +
                                               "_igtalpha" + Digit(g) + "_ach" + Digit(a) + ".pso",
                                           PixelShader(b, t, c, g, a));
                    }
                }
            }
        }
    }
    files.emplace_back("ps_mask_blend.pso", MaskEndShader());
    static const char *kNames[4] = {"cha", "chr", "chg", "chb"};
    for (int i = 0; i < 4; ++i) {
        files.emplace_back(std::string("ps_mask_blend_use_grhandle_") + kNames[i] + ".pso", MaskShader(i, false));
    }
    for (int i = 0; i < 4; ++i) {
        files.emplace_back(std::string("ps_mask_blend_use_grhandle_") + kNames[i] + "_reverse.pso",
                           MaskShader(i, true));
    }
    for (const NamedFile &file : d3d9_filter_shaders::Files()) {
        files.push_back(file);
    }
    for (NamedFile &file : files) {
        file.second.push_back('\0');
    }
    return files;
}

// The model shaders' code table: 512 entries, vertex shaders in 0-255 and
// pixel shaders in 256-511, each at its slot (d3d9_model_shaders.h).
constexpr int kCodeTableEntries = 512;

inline std::vector<std::string> ModelCodeTable() {
    std::vector<std::string> entries(kCodeTableEntries);
    const std::vector<std::string> vertex = d3d9_model_shaders::VertexSlots();
    const std::vector<std::string> pixel = d3d9_model_shaders::PixelSlots();
    for (size_t i = 0; i < vertex.size(); ++i) {
        entries[i] = vertex[i];
    }
    for (size_t i = 0; i < pixel.size(); ++i) {
        entries[256 + i] = pixel[i];
    }
    for (std::string &entry : entries) {
        if (!entry.empty()) {
            entry.push_back('\0');
        }
    }
    return entries;
}

// The second archive: the plain copy used by the filter paths.
inline std::vector<NamedFile> SecondArchiveFiles() {
    std::vector<NamedFile> files;
    files.emplace_back("ps_copy.pso", std::string(kPixelHead).insert(0, "#define ACH 1\n") +
                                          "void main() { target = texture(texture0, vTex0); }\n");
    for (NamedFile &file : files) {
        file.second.push_back('\0');
    }
    return files;
}

} // namespace d3d9_shaders
