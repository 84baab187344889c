// GLSL of the Direct3D 9 back end's model shaders. They are the Direct3D 11
// model shaders' text (model_shaders.h) with the Direct3D 11 blocks replaced
// by the Direct3D 9 face's float registers, so both back ends light, ramp,
// blend and fog a mesh with the same formulas.
//
// Vertex registers: 1 global ambient, 2-5 projection, 6-9 view (transposed
// rows), 10 linear fog (end / range, -1 / range, density, e), 11 material
// diffuse, 12 material specular, 13 power, 14 + 7i light i (view-space
// position, view-space direction, diffuse, specular, ambient, (range^2,
// falloff, attenuation 0, attenuation 1), (attenuation 2, cos half phi, spot
// scale, kind: 0 off, 1 point, 2 spot, 3 directional)), 42 x outline width,
// 43 (diffuse from vertex, specular from vertex), 88-89 texture-coordinate
// rows, 94 on: world rows (rigid) or three rows per bone, addressed by the
// vertex's bone bytes. Vertex lighting covers the first four light blocks.
// Pixel registers: 1 global ambient, 8 fog colour, 22 x premultiplied output;
// the face block carries the texture factor and the device's alpha test.
//
// Slots of the code table (vertex slot s is entry s, pixel slot s entry
// 256 + s):
//   vertex  0-11   lighting off      4 x layout + fog
//           12-23  outline      12 + 4 x layout + fog
//           24-47  vertex lit   24 + 2 x (4 x layout + fog) + specular
//   pixel   0-4    unlit, second-texture blend 0-4 (toon and special types: 0)
//           5-14   lit standard  5 + 2 x second blend + specular map
//           15-22  lit toon     15 + 2 x (2 x diffuse ramp across + specular ramp across) + specular map
//           23-28  lit toon 2   23 + 2 x sphere + specular map
#pragma once

#include <string>
#include <vector>

#include "model_shaders.h"

namespace d3d9_model_shaders {

constexpr int kUnlitVertexSlot = 0;
constexpr int kOutlineVertexSlot = 12;
constexpr int kLitVertexSlot = 24;
constexpr int kVertexSlots = 48;
constexpr int kLitStandardPixelSlot = 5;
constexpr int kLitToonPixelSlot = 15;
constexpr int kLitToon2PixelSlot = 23;
constexpr int kPixelSlots = 29;

inline void Replace(std::string &text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
}

inline void ReplaceAll(std::string &text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

inline std::string VertexPrelude(int specular) {
    return std::string(R"(layout(std140) uniform vs_cb0 { vec4 vc[256]; };
#define globalAmbient vc[1]
#define projectionMatrix mat4(vc[2], vc[3], vc[4], vc[5])
#define viewRows vec4[3](vc[6], vc[7], vc[8])
#define fogEndScale vc[10].x
#define fogStep vc[10].y
#define fogDensity vc[10].z
#define fogE vc[10].w
#define materialDiffuse vc[11]
#define materialSpecular vc[12]
#define materialPower vc[13].x
#define modelParam vc[42]
#define useVertexDiffuse vc[43].x
#define useVertexSpecular vc[43].y
#define textureRow0 vc[88]
#define textureRow1 vc[89]
#define worldRows vec4[3](vc[94], vc[95], vc[96])
)") + "#define specularEnable " +
           (specular != 0 ? "1.0" : "0.0") + R"(
struct Light {
    int type;
    vec3 position;
    float rangeSquared;
    vec3 direction;
    float falloff;
    vec3 diffuse;
    float cosHalfPhi;
    vec3 specular;
    float spotScale;
    vec4 ambient;
    vec3 attenuation;
};
Light LightAt(int i) {
    int r = 14 + 7 * i;
    Light l;
    l.type = int(vc[r + 6].w);
    l.position = vc[r].xyz;
    l.direction = vc[r + 1].xyz;
    l.diffuse = vc[r + 2].rgb;
    l.specular = vc[r + 3].rgb;
    l.ambient = vc[r + 4];
    l.rangeSquared = vc[r + 5].x;
    l.falloff = vc[r + 5].y;
    l.attenuation = vec3(vc[r + 5].z, vc[r + 5].w, vc[r + 6].x);
    l.cosHalfPhi = vc[r + 6].y;
    l.spotScale = vc[r + 6].z;
    return l;
}
)";
}

inline const char *kPixelPrelude = R"(layout(std140) uniform ps_cb0 { vec4 pc[256]; };
layout(std140) uniform ps_cb1 { vec4 faceViewport; vec4 faceFactor; vec4 faceAlphaTest; };
#define globalAmbient pc[1]
#define fogColour pc[8]
#define modelSwitch pc[22].x
#define factorColour faceFactor
)";

// The device's alpha test (function 8 when the test is off).
inline const char *kFaceAlphaTest = R"(bool Passes(float a) {
    int f = int(faceAlphaTest.x);
    float r = faceAlphaTest.y;
    return f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) || (f == 5 && a > r) ||
           (f == 6 && a != r) || (f == 7 && a >= r);
}
)";

// The Direct3D 11 text from its inputs on: its blocks go, the prelude comes.
inline std::string Rebase(const std::string &text, const std::string &from, const std::string &prelude) {
    const size_t at = text.find(from);
    return prelude + (at == std::string::npos ? text : text.substr(at));
}

inline std::string AdaptVertex(std::string text, int specular) {
    text = Rebase(text, "in vec3 POSITION0;", VertexPrelude(specular));
    Replace(text,
            "vec3 Bone(uint row, vec4 p) { return vec3(dot(bones[row], p), dot(bones[row + 1u], p), dot(bones[row + "
            "2u], p)); }",
            "vec3 Bone(uint row, vec4 p) {\n    int r = min(94 + int(row), 253);\n"
            "    return vec3(dot(vc[r], p), dot(vc[r + 1], p), dot(vc[r + 2], p));\n}");
    Replace(text, "Light light = lights[index];", "Light light = LightAt(index);");
    return text;
}

// layout 0 rigid, 1 four bones, 2 eight bones; fog 0-3.
inline std::string UnlitVertexShader(int layout, int fog, bool outline) {
    return AdaptVertex(model_shaders::UnlitVertexShader(layout, 0, fog, outline), 0);
}

// Vertex lighting: each of the first four light blocks whose kind is set.
inline std::string LitVertexShader(int layout, int fog, int specular) {
    std::string text = model_shaders::VertexLitVertexShader(layout, 0, fog, {});
    Replace(text, "    vec4 specularColour =",
            "    for (int i = 0; i < 4; ++i) {\n        int kind = int(vc[20 + 7 * i].w);\n"
            "        if (kind >= 1 && kind <= 3) {\n"
            "            AddLight(i, kind, position, normal, specularOn, diffuse, specular, ambient);\n"
            "        }\n    }\n    vec4 specularColour =");
    return AdaptVertex(text, specular);
}

// lit: vertex lighting; material 0 standard, 1 toon, 2 toon type 2.
inline std::string PixelShader(bool lit, int material, int firstRamp, int secondRamp, int sphere, int second,
                               int specularMap) {
    model_shaders::PixelOptions o;
    o.lighting = lit ? model_shaders::Lighting::Vertex : model_shaders::Lighting::None;
    o.material = material == 1   ? model_shaders::Material::Toon1
                 : material == 2 ? model_shaders::Material::Toon2
                                 : model_shaders::Material::Standard;
    o.firstRamp = firstRamp;
    o.secondRamp = secondRamp;
    o.sphere = sphere;
    o.secondBlend = second;
    std::string text = Rebase(model_shaders::PixelShader(o), "uniform sampler2D texture0;", kPixelPrelude);
    Replace(text, "bool Passes(float alpha) { return alpha > alphaRef; }\n", kFaceAlphaTest);
    if (specularMap == 0) {
        Replace(text, "    specularLight *= texture(texture2, vTex0).rgb;\n", "");
    }
    return text;
}

inline std::vector<std::string> VertexSlots() {
    std::vector<std::string> slots(kVertexSlots);
    for (int layout = 0; layout < 3; ++layout) {
        for (int fog = 0; fog < 4; ++fog) {
            slots[kUnlitVertexSlot + 4 * layout + fog] = UnlitVertexShader(layout, fog, false);
            slots[kOutlineVertexSlot + 4 * layout + fog] = UnlitVertexShader(layout, fog, true);
            for (int specular = 0; specular < 2; ++specular) {
                slots[kLitVertexSlot + 2 * (4 * layout + fog) + specular] = LitVertexShader(layout, fog, specular);
            }
        }
    }
    return slots;
}

inline std::vector<std::string> PixelSlots() {
    std::vector<std::string> slots(kPixelSlots);
    for (int second = 0; second < 5; ++second) {
        slots[second] = PixelShader(false, 0, 0, 0, 0, second, 0);
        for (int map = 0; map < 2; ++map) {
            slots[kLitStandardPixelSlot + 2 * second + map] = PixelShader(true, 0, 0, 0, 0, second, map);
        }
    }
    for (int first = 0; first < 2; ++first) {
        for (int across = 0; across < 2; ++across) {
            for (int map = 0; map < 2; ++map) {
                slots[kLitToonPixelSlot + 2 * (2 * first + across) + map] =
                    PixelShader(true, 1, first, across, 0, 0, map);
            }
        }
    }
    for (int sphere = 0; sphere < 3; ++sphere) {
        for (int map = 0; map < 2; ++map) {
            slots[kLitToon2PixelSlot + 2 * sphere + map] = PixelShader(true, 2, 0, 0, sphere, 0, map);
        }
    }
    return slots;
}

} // namespace d3d9_model_shaders
