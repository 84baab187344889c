// GLSL sources of the 3D standard shader set, in the order of its groups:
// per-pixel-lighting vertex shaders (8), per-pixel-lighting pixel shaders
// (2352), shadow-map-draw vertex shaders (2), unlit vertex shaders (4),
// per-vertex-lighting vertex shaders (160), shadow-map-draw pixel shaders
// (2), unlit pixel shaders (14) and per-vertex-lighting pixel shaders (280).
// Lights follow the fixed-function model: directional, point and spot lights
// with attenuation and cone, diffuse and specular terms, ambient from the
// common buffer; fog by mode (1 exponential, 2 squared exponential, 3
// linear). With shadow maps (s = 1) the vertex shaders also place the point
// in each map's light space, and the pixel shaders darken the diffuse and
// specular light of the first three lights where a map that light uses holds
// something nearer to the light. The shadow-map draw writes the light-space
// depth into the map's red channel.
#pragma once

#include <string>
#include <vector>

#include "base_shaders.h"

namespace normal3d_shaders {

// Light kinds of a combination number, in the order of the nested loops.
inline std::vector<std::vector<int>> Combinations(int lights, int kinds) {
    std::vector<std::vector<int>> all;
    std::vector<int> current(static_cast<size_t>(lights), 0);
    auto recurse = [&](auto &self, int light, int highest) -> void {
        if (light == lights) {
            all.push_back(current);
            return;
        }
        for (int kind = 0; kind <= highest; ++kind) {
            current[static_cast<size_t>(light)] = kind;
            self(self, light + 1, kind);
        }
    };
    recurse(recurse, 0, kinds - 1);
    return all;
}

inline const char *kLighting = R"(// One light's diffuse and specular at a view-space point with a normal.
void AddLight(int index, int kind, vec3 position, vec3 normal, bool specularOn, inout vec3 diffuse,
              inout vec3 specular, inout vec3 ambient) {
    Light light = lights[index];
    vec3 toLight;
    float attenuation = 1.0;
    if (kind == 3) {
        toLight = -normalize(light.direction);
    } else {
        vec3 offset = light.position - position;
        float distanceSquared = dot(offset, offset);
        if (distanceSquared > light.rangeSquared) {
            return;
        }
        float d = sqrt(distanceSquared);
        toLight = offset / max(d, 1e-6);
        attenuation = 1.0 / max(light.attenuation.x + light.attenuation.y * d + light.attenuation.z * d * d, 1e-6);
        if (kind == 2) {
            float rho = dot(-toLight, normalize(light.direction));
            if (rho <= light.cosHalfPhi) {
                return;
            }
            attenuation *= pow(clamp((rho - light.cosHalfPhi) * light.spotScale, 0.0, 1.0), light.falloff);
        }
    }
    ambient += light.ambient.rgb * attenuation;
    float lambert = max(dot(normal, toLight), 0.0);
    diffuse += light.diffuse * lambert * attenuation;
    if (specularOn && lambert > 0.0) {
        vec3 halfway = normalize(toLight - normalize(position));
        specular += light.specular * pow(max(dot(normal, halfway), 0.0), materialPower) * attenuation;
    }
}
)";

inline std::string LightCalls(const std::vector<int> &kinds) {
    std::string text;
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] != 0) {
            text += "    AddLight(" + std::to_string(i) + ", " + std::to_string(kinds[i]) +
                    ", position, normal, specularOn, diffuse, specular, ambient);\n";
        }
    }
    return text;
}

inline std::string FogFactor(int fog) {
    switch (fog) {
    case 1:
        return "pow(fogE, -fogDensity * depth)";
    case 2:
        return "pow(fogE, -(fogDensity * depth) * (fogDensity * depth))";
    case 3:
        return "clamp(fogEndScale + depth * fogStep, 0.0, 1.0)";
    default:
        return "1.0";
    }
}

// Per slot of the shadow-parameter buffer: (depth adjustment, gradation,
// use by light 0, by light 1), (use by light 2, slot in use, -, -). A slot
// darkens where the map holds a depth nearer to the light than the point's
// (less the adjustment), fading over the gradation when it is above 0.
inline const char *kShadowLookup = R"(layout(std140) uniform ps_cb2 {
    vec4 shadowParams[6];
};
uniform sampler2D shadowMap8;
uniform sampler2D shadowMap9;
uniform sampler2D shadowMap10;
in vec4 vShadow0;
in vec4 vShadow1;
in vec4 vShadow2;
float ShadowOf(int slot, vec4 place, sampler2D map) {
    vec4 first = shadowParams[slot * 2];
    if (shadowParams[slot * 2 + 1].y < 0.5 || place.w == 0.0) {
        return 1.0;
    }
    vec3 p = place.xyz / place.w;
    vec2 uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) {
        return 1.0;
    }
    float over = p.z - first.x - texture(map, uv).r;
    if (first.y > 0.0) {
        return clamp(1.0 - over / first.y, 0.0, 1.0);
    }
    return over > 0.0 ? 0.0 : 1.0;
}
// How much of each of the first three lights reaches the point.
vec3 LightShades() {
    float s[3] = float[3](ShadowOf(0, vShadow0, shadowMap8), ShadowOf(1, vShadow1, shadowMap9),
                          ShadowOf(2, vShadow2, shadowMap10));
    vec3 shades = vec3(1.0);
    for (int slot = 0; slot < 3; ++slot) {
        vec4 a = shadowParams[slot * 2];
        vec4 b = shadowParams[slot * 2 + 1];
        vec3 uses = vec3(a.z, a.w, b.x);
        shades *= mix(vec3(1.0), vec3(s[slot]), step(vec3(0.5), uses));
    }
    return shades;
}
)";

// The vertex part every 3D vertex shader shares: view-space position and normal.
inline std::string VertexHead(bool usesCommon, bool shadow = false) {
    std::string text = usesCommon ? base_shaders::Common("vs") : std::string();
    text += base_shaders::PadBlocks(base_shaders::kTransformBlock);
    text += R"(in vec3 POSITION0;
in vec3 NORMAL0;
in vec4 COLOR0;
in vec4 COLOR1;
in vec2 TEXCOORD0;
in vec2 TEXCOORD1;
out vec4 vColour0;
out vec4 vColour1;
out vec2 vTex0;
out vec2 vTex1;
out float vFog;
out vec3 vPosition;
out vec3 vNormal;
vec3 Rows(vec4 rows[3], vec4 p) { return vec3(dot(rows[0], p), dot(rows[1], p), dot(rows[2], p)); }
void Place() {
    vec3 world = Rows(worldRows, vec4(POSITION0, 1.0));
    vPosition = Rows(viewRows, vec4(world, 1.0));
    vNormal = normalize(Rows(viewRows, vec4(Rows(worldRows, vec4(NORMAL0, 0.0)), 0.0)));
    gl_Position = vec4(vPosition, 1.0) * projectionMatrix;
    vec4 t = vec4(TEXCOORD0, 1.0, 1.0);
    vTex0 = vec2(dot(textureRow0, t), dot(textureRow1, t));
    vTex1 = TEXCOORD1;
}
)";
    if (shadow) {
        text += R"(out vec4 vShadow0;
out vec4 vShadow1;
out vec4 vShadow2;
void PlaceShadows() {
    vec4 world = vec4(Rows(worldRows, vec4(POSITION0, 1.0)), 1.0);
    vShadow0 = world * shadowMatrix[0];
    vShadow1 = world * shadowMatrix[1];
    vShadow2 = world * shadowMatrix[2];
}
)";
    }
    return text;
}

// The shadow-map draw: the point in the map's light space (the view and
// projection are the map's), its depth handed on, colour and coordinates
// for the alpha test.
inline std::string ShadowMapVertexShader() {
    std::string text = VertexHead(false);
    text += R"(out float vDepth;
void main() {
    Place();
    vDepth = gl_Position.z / gl_Position.w;
    vFog = 1.0;
    vColour0 = COLOR0;
    vColour1 = vec4(0.0);
}
)";
    return text;
}

inline std::string UnlitVertexShader(int fog) {
    std::string text = VertexHead(fog != 0);
    text += "void main() {\n    Place();\n    float depth = vPosition.z;\n    vFog = " + FogFactor(fog) +
            ";\n    vColour0 = COLOR0;\n    vColour1 = vec4(0.0);\n}\n";
    return text;
}

inline std::string PerVertexVertexShader(const std::vector<int> &kinds, int fog, bool shadow = false) {
    std::string text = VertexHead(true, shadow) + kLighting;
    if (shadow) {
        text += "out vec3 vLightDiffuse[3];\nout vec3 vLightSpecular[3];\n";
    }
    text += "void main() {\n    Place();\n    vec3 position = vPosition;\n    vec3 normal = vNormal;\n"
            "    bool specularOn = specularEnable > 0.5;\n"
            "    vec3 diffuse = vec3(0.0);\n    vec3 specular = vec3(0.0);\n    vec3 ambient = vec3(0.0);\n";
    text += "    float depth = vPosition.z;\n    vFog = " + FogFactor(fog) + ";\n";
    text += R"(    vec4 materialColour = useVertexDiffuse > 0.5 ? COLOR0 : materialDiffuse;
    vec4 specularColour = useVertexSpecular > 0.5 ? COLOR1 : materialSpecular;
)";
    if (!shadow) {
        text += LightCalls(kinds);
        text +=
            R"(    vColour0 = vec4(clamp(materialColour.rgb * diffuse + globalAmbient.rgb + ambient, 0.0, 1.0), materialColour.a);
    vColour1 = vec4(clamp(specularColour.rgb * specular, 0.0, 1.0), 0.0);
}
)";
        return text;
    }
    // Each light's share goes on by itself, so that the pixel shader can shade it.
    text += "    PlaceShadows();\n";
    for (size_t i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        text += "    vLightDiffuse[" + n + "] = vec3(0.0);\n    vLightSpecular[" + n + "] = vec3(0.0);\n";
        if (i < kinds.size() && kinds[i] != 0) {
            text += "    AddLight(" + n + ", " + std::to_string(kinds[i]) +
                    ", position, normal, specularOn, vLightDiffuse[" + n + "], vLightSpecular[" + n + "], ambient);\n";
        }
        text += "    vLightDiffuse[" + n + "] *= materialColour.rgb;\n    vLightSpecular[" + n +
                "] *= specularColour.rgb;\n";
    }
    text += R"(    vColour0 = vec4(globalAmbient.rgb + ambient, materialColour.a);
    vColour1 = vec4(0.0);
}
)";
    return text;
}

// Hands the pixel shader the material colours to light and, in the specular
// colour's alpha, the specular switch.
inline std::string PerPixelVertexShader(int fog, bool shadow = false) {
    std::string text = VertexHead(true, shadow);
    text += "void main() {\n    Place();\n    float depth = vPosition.z;\n    vFog = " + FogFactor(fog) + ";\n";
    if (shadow) {
        text += "    PlaceShadows();\n";
    }
    text += R"(    vColour0 = useVertexDiffuse > 0.5 ? COLOR0 : materialDiffuse;
    vColour1 = vec4((useVertexSpecular > 0.5 ? COLOR1 : materialSpecular).rgb, specularEnable);
}
)";
    return text;
}

// The pixel part: texture, variant, alpha test and fog. 3D draws always have
// a texture bound (a white one when the model has none).
inline const char *kAlphaTest = R"(bool Passes(float alpha) {
#if ALPHA_KIND == 0
    return alpha > alphaRef;
#else
    switch (alphaCompare) {
    case 1: return false;
    case 2: return alpha < alphaRef;
    case 3: return alpha == alphaRef;
    case 4: return alpha <= alphaRef;
    case 5: return alpha > alphaRef;
    case 6: return alpha != alphaRef;
    case 7: return alpha >= alphaRef;
    default: return true;
    }
#endif
}
)";

// shadow: 0 none, 1 the per-pixel set's lookup, 2 the lookup and the
// per-vertex set's light shares.
inline std::string PixelShader(int alphaKind, int variant, const std::string &lighting, int shadow = 0) {
    std::string text =
        "#define ALPHA_KIND " + std::to_string(alphaKind) + "\n#define VARIANT " + std::to_string(variant) + "\n";
    text += base_shaders::Common("ps") + base_shaders::PadBlocks(base_shaders::kPixelBlock);
    if (!lighting.empty()) {
        text += kLighting;
    }
    if (shadow != 0) {
        text += kShadowLookup;
    }
    if (shadow == 2) {
        text += "in vec3 vLightDiffuse[3];\nin vec3 vLightSpecular[3];\n";
    }
    text += R"(uniform sampler2D texture0;
in vec4 vColour0;
in vec4 vColour1;
in vec2 vTex0;
in vec2 vTex1;
in float vFog;
in vec3 vPosition;
in vec3 vNormal;
out vec4 target;
)";
    text += kAlphaTest;
    text += R"(void main() {
    vec4 colour = vColour0;
    vec3 specularLight = vColour1.rgb;
)";
    text += lighting;
    text += R"(    colour *= texture(texture0, vTex0);
    colour.rgb = clamp(colour.rgb + specularLight, 0.0, 1.0);
    if (!Passes(colour.a)) {
        discard;
    }
#if VARIANT == 1
    colour.rgb = mix(vec3(1.0), colour.rgb, colour.a);
#elif VARIANT == 2
    colour.rgb = vec3(1.0) - colour.rgb;
#elif VARIANT == 4
    colour.rgb *= colour.a;
#elif VARIANT == 5
    colour.rgb = (vec3(1.0) - colour.rgb) * colour.a;
#endif
    colour.rgb = mix(fogColour.rgb, colour.rgb, clamp(vFog, 0.0, 1.0));
    target = colour;
}
)";
    return text;
}

// The shadow-map draw's pixel shader: the alpha test as any 3D draw has it,
// then the depth into red.
inline std::string ShadowMapPixelShader(int alphaKind) {
    std::string text = "#define ALPHA_KIND " + std::to_string(alphaKind) + "\n";
    text += base_shaders::PadBlocks(base_shaders::kPixelBlock);
    text += R"(uniform sampler2D texture0;
in vec4 vColour0;
in vec2 vTex0;
in float vDepth;
out vec4 target;
)";
    text += kAlphaTest;
    text += R"(void main() {
    if (!Passes(vColour0.a * texture(texture0, vTex0).a)) {
        discard;
    }
    target = vec4(vDepth, 0.0, 0.0, 1.0);
}
)";
    return text;
}

// The per-vertex set's shadowed pixel part: the lights' shares from the
// vertex shader, each shaded by the maps its light uses.
inline const char *kPerVertexShadowLighting = R"(    vec3 shades = LightShades();
    vec3 lit = vec3(0.0);
    specularLight = vec3(0.0);
    for (int i = 0; i < 3; ++i) {
        lit += vLightDiffuse[i] * shades[i];
        specularLight += vLightSpecular[i] * shades[i];
    }
    colour.rgb = clamp(colour.rgb + lit, 0.0, 1.0);
    specularLight = clamp(specularLight, 0.0, 1.0);
)";

// Per-pixel lighting of six lights of the given kinds; with shadows the
// first three lights are shaded by the maps they use.
inline std::string PerPixelLighting(const std::vector<int> &kinds, bool shadow = false) {
    std::string text = "    vec3 position = vPosition;\n    vec3 normal = normalize(vNormal);\n"
                       "    bool specularOn = vColour1.a > 0.5;\n"
                       "    vec3 diffuse = vec3(0.0);\n    vec3 specular = vec3(0.0);\n    vec3 ambient = vec3(0.0);\n";
    if (shadow) {
        text += "    vec3 shades = LightShades();\n";
        for (size_t i = 0; i < kinds.size(); ++i) {
            if (kinds[i] == 0) {
                continue;
            }
            const std::string n = std::to_string(i);
            if (i < 3) {
                text += "    {\n        vec3 d = vec3(0.0);\n        vec3 s = vec3(0.0);\n        AddLight(" + n +
                        ", " + std::to_string(kinds[i]) + ", position, normal, specularOn, d, s, ambient);\n" +
                        "        diffuse += d * shades[" + n + "];\n        specular += s * shades[" + n +
                        "];\n    }\n";
            } else {
                text += "    AddLight(" + n + ", " + std::to_string(kinds[i]) +
                        ", position, normal, specularOn, diffuse, specular, ambient);\n";
            }
        }
    } else {
        text += LightCalls(kinds);
    }
    text += R"(    colour = vec4(clamp(vColour0.rgb * diffuse + globalAmbient.rgb + ambient, 0.0, 1.0), vColour0.a);
    specularLight = clamp(vColour1.rgb * specular, 0.0, 1.0);
)";
    return text;
}

inline std::vector<std::string> Normal3DSet() {
    const auto six = Combinations(6, 4);
    const auto three = Combinations(3, 4);
    std::vector<std::string> entries;
    // Per-pixel vertex shaders by H = fog + 4 x shadow.
    for (int h = 0; h < 8; ++h) {
        entries.push_back(PerPixelVertexShader(h % 4, h >= 4));
    }
    // Per-pixel pixel shaders: a + 2v + 14 N6 + 1176 s.
    for (int index = 0; index < 2352; ++index) {
        const int s = index / 1176;
        const int n6 = (index % 1176) / 14;
        const int v = (index % 14) / 2;
        const int a = index % 2;
        entries.push_back(PixelShader(a, v, PerPixelLighting(six[static_cast<size_t>(n6)], s != 0), s));
    }
    // Shadow-map draw vertex shaders: the draw takes the first; the second
    // holds the same code.
    entries.push_back(ShadowMapVertexShader());
    entries.push_back(ShadowMapVertexShader());
    for (int fog = 0; fog < 4; ++fog) {
        entries.push_back(UnlitVertexShader(fog));
    }
    // Per-vertex vertex shaders: N3 + 20 H.
    for (int index = 0; index < 160; ++index) {
        const int h = index / 20;
        entries.push_back(PerVertexVertexShader(three[static_cast<size_t>(index % 20)], h % 4, h >= 4));
    }
    // Shadow-map draw pixel shaders by alpha-test kind.
    entries.push_back(ShadowMapPixelShader(0));
    entries.push_back(ShadowMapPixelShader(1));
    for (int index = 0; index < 14; ++index) {
        entries.push_back(PixelShader(index % 2, index / 2, std::string()));
    }
    // Per-vertex pixel shaders: a + 2v + 14 (R3 + 10 s); the lighting came
    // from the vertex shader, with shadows light by light.
    for (int index = 0; index < 280; ++index) {
        const bool shadow = index >= 140;
        entries.push_back(PixelShader(index % 2, (index % 14) / 2,
                                      shadow ? std::string(kPerVertexShadowLighting) : std::string(), shadow ? 2 : 0));
    }
    return entries;
}

} // namespace normal3d_shaders
