// GLSL sources of the model shader set (2,476 entries in 18 groups). The
// vertex shaders read the model vertex layouts (rigid, four and eight bones,
// each with or without tangent and binormal) and place the vertex with the
// world rows (rigid) or the bone rows of vs_cb3 (three rows per bone, the
// vertex's bone bytes are row numbers), then the view and projection. Every
// vertex shader writes the same outputs, so any pixel shader of a pair links:
// the lit colour and specular, the unlit material colour, the light and
// specular intensities for the toon ramps, coordinates, fog and the view-space
// frame. The shadow-map halves and the shadow-map draw groups stay empty:
// nothing in the system draws into or with a shadow map.
#pragma once

#include <string>
#include <vector>

#include "base_shaders.h"
#include "normal3d_shaders.h"

namespace model_shaders {

inline const char *kBones = "layout(std140) uniform vs_cb3 {\n    vec4 bones[162];\n};\n";

inline std::string VertexHead(int layout, int normalMap) {
    std::string text = base_shaders::Common("vs");
    text += base_shaders::PadBlocks(base_shaders::kTransformBlock);
    text += kBones;
    text += "in vec3 POSITION0;\nin vec3 NORMAL0;\nin vec4 COLOR0;\nin vec4 COLOR1;\nin vec4 TEXCOORD0;\n"
            "in vec4 TEXCOORD1;\n";
    if (normalMap != 0) {
        text += "in vec3 TANGENT0;\nin vec3 BINORMAL0;\n";
    }
    if (layout >= 1) {
        text += "in uvec4 BLENDINDICES0;\nin vec4 BLENDWEIGHT0;\n";
    }
    if (layout == 2) {
        text += "in uvec4 BLENDINDICES1;\nin vec4 BLENDWEIGHT1;\n";
    }
    text += R"(out vec4 vColour0;
out vec4 vColour1;
out vec4 vMaterial;
out vec2 vLight;
out vec2 vTex0;
out vec2 vTex1;
out float vFog;
out vec3 vPosition;
out vec3 vNormal;
out vec3 vTangent;
out vec3 vBinormal;
vec3 Rows(vec4 rows[3], vec4 p) { return vec3(dot(rows[0], p), dot(rows[1], p), dot(rows[2], p)); }
vec3 Bone(uint row, vec4 p) { return vec3(dot(bones[row], p), dot(bones[row + 1u], p), dot(bones[row + 2u], p)); }
void Place(bool outline) {
    vec4 p = vec4(POSITION0, 1.0);
    vec4 n = vec4(NORMAL0, 0.0);
)";
    text += normalMap != 0 ? "    vec4 t = vec4(TANGENT0, 0.0);\n    vec4 b = vec4(BINORMAL0, 0.0);\n"
                           : "    vec4 t = vec4(1.0, 0.0, 0.0, 0.0);\n    vec4 b = vec4(0.0, 1.0, 0.0, 0.0);\n";
    if (layout == 0) {
        text += "    vec3 world = Rows(worldRows, p);\n    vec3 normal = Rows(worldRows, n);\n"
                "    vec3 tangent = Rows(worldRows, t);\n    vec3 binormal = Rows(worldRows, b);\n";
    } else {
        text += "    vec3 world = vec3(0.0);\n    vec3 normal = vec3(0.0);\n    vec3 tangent = vec3(0.0);\n"
                "    vec3 binormal = vec3(0.0);\n";
        const int sets = layout == 2 ? 2 : 1;
        for (int set = 0; set < sets; ++set) {
            const std::string s = std::to_string(set);
            text += "    for (int i = 0; i < 4; ++i) {\n        float w = BLENDWEIGHT" + s +
                    "[i];\n        if (w != 0.0) {\n            uint row = BLENDINDICES" + s +
                    "[i];\n            world += w * Bone(row, p);\n            normal += w * Bone(row, n);\n"
                    "            tangent += w * Bone(row, t);\n            binormal += w * Bone(row, b);\n"
                    "        }\n    }\n";
        }
    }
    text += R"(    if (outline) {
        world += normalize(normal) * modelParam.x;
    }
    vPosition = Rows(viewRows, vec4(world, 1.0));
    vNormal = normalize(Rows(viewRows, vec4(normal, 0.0)));
    vTangent = normalize(Rows(viewRows, vec4(tangent, 0.0)));
    vBinormal = normalize(Rows(viewRows, vec4(binormal, 0.0)));
    gl_Position = vec4(vPosition, 1.0) * projectionMatrix;
    vTex0 = vec2(dot(textureRow0, TEXCOORD0), dot(textureRow1, TEXCOORD0));
    vTex1 = TEXCOORD1.xy;
    vMaterial = useVertexDiffuse > 0.5 ? COLOR0 : materialDiffuse;
    vColour0 = vMaterial;
    vColour1 = vec4(0.0);
    vLight = vec2(1.0, 0.0);
}
)";
    return text;
}

inline std::string Fog(int fog) {
    return "    float depth = vPosition.z;\n    vFog = " + normal3d_shaders::FogFactor(fog) + ";\n";
}

// Lighting off, material types 3-8 and the outline pass (outline true).
inline std::string UnlitVertexShader(int layout, int normalMap, int fog, bool outline) {
    std::string text = VertexHead(layout, normalMap);
    text += std::string("void main() {\n    Place(") + (outline ? "true" : "false") + ");\n" + Fog(fog) + "}\n";
    return text;
}

// The colour the lit sum gives and the intensities the toon ramps read.
inline const char *kLitColour =
    R"(    vec4 specularColour = useVertexSpecular > 0.5 ? COLOR1 : materialSpecular;
    vColour0 = vec4(clamp(vMaterial.rgb * diffuse + globalAmbient.rgb + ambient, 0.0, 1.0), vMaterial.a);
    vColour1 = vec4(clamp(specularColour.rgb * specular, 0.0, 1.0), 0.0);
    vLight = vec2(clamp(max(diffuse.r, max(diffuse.g, diffuse.b)), 0.0, 1.0),
                  clamp(max(specular.r, max(specular.g, specular.b)), 0.0, 1.0));
)";

// Vertex lighting of light slots 0-2 with the given kinds.
inline std::string VertexLitVertexShader(int layout, int normalMap, int fog, const std::vector<int> &kinds) {
    std::string text = VertexHead(layout, normalMap) + normal3d_shaders::kLighting;
    text += "void main() {\n    Place(false);\n    vec3 position = vPosition;\n    vec3 normal = vNormal;\n"
            "    bool specularOn = specularEnable > 0.5;\n"
            "    vec3 diffuse = vec3(0.0);\n    vec3 specular = vec3(0.0);\n    vec3 ambient = vec3(0.0);\n";
    text += normal3d_shaders::LightCalls(kinds);
    text += kLitColour;
    text += Fog(fog) + "}\n";
    return text;
}

// Per-pixel lighting (and the special output): the material colours go on to the pixel shader.
inline std::string PerPixelVertexShader(int layout, int normalMap, int fog) {
    std::string text = VertexHead(layout, normalMap);
    text += "void main() {\n    Place(false);\n" + Fog(fog);
    text += "    vColour1 = vec4((useVertexSpecular > 0.5 ? COLOR1 : materialSpecular).rgb, specularEnable);\n}\n";
    return text;
}

enum class Lighting { None, Vertex, Pixel };
enum class Material { Standard, Toon1, Toon2 };

struct PixelOptions {
    Lighting lighting = Lighting::None;
    Material material = Material::Standard;
    int firstRamp = 0;   // 1: the diffuse ramp runs across
    int secondRamp = 0;  // 1: the specular ramp runs across
    int sphere = 0;      // 1 multiply, 2 add
    int secondBlend = 0; // 0 none, else the second layer's blend mode + 1: alpha, add, subtract, multiply
    int normalMap = 0;
    int lights = 0; // per-pixel: enabled light slots
    int alphaTest = 0;
    bool specialOutput = false;
};

inline std::string PixelShader(const PixelOptions &o) {
    std::string text = base_shaders::Common("ps") + base_shaders::PadBlocks(base_shaders::kPixelBlock);
    if (o.lighting == Lighting::Pixel) {
        text += normal3d_shaders::kLighting;
    }
    text += R"(uniform sampler2D texture0;
uniform sampler2D texture1;
uniform sampler2D texture2;
uniform sampler2D texture3;
uniform sampler2D texture4;
uniform sampler2D texture5;
uniform sampler2D texture7;
in vec4 vColour0;
in vec4 vColour1;
in vec4 vMaterial;
in vec2 vLight;
in vec2 vTex0;
in vec2 vTex1;
in float vFog;
in vec3 vPosition;
in vec3 vNormal;
in vec3 vTangent;
in vec3 vBinormal;
out vec4 target;
)";
    if (o.alphaTest != 0) {
        text += R"(bool Passes(float alpha) {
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
}
)";
    } else {
        text += "bool Passes(float alpha) { return alpha > alphaRef; }\n";
    }
    text += "void main() {\n    vec3 normal = normalize(vNormal);\n";
    if (o.normalMap != 0 && o.lighting == Lighting::Pixel) {
        text += "    vec3 bump = texture(texture1, vTex0).rgb * 2.0 - 1.0;\n"
                "    normal = normalize(mat3(normalize(vTangent), normalize(vBinormal), normal) * bump);\n";
    }
    if (o.specialOutput) {
        text += "    target = vec4(normal * 0.5 + 0.5, clamp(gl_FragCoord.z, 0.0, 1.0));\n}\n";
        return text;
    }
    text += "    vec4 colour = vColour0;\n    vec3 specularLight = vColour1.rgb;\n    vec2 light = vLight;\n";
    if (o.lighting == Lighting::Pixel) {
        text += "    vec3 position = vPosition;\n    bool specularOn = vColour1.a > 0.5;\n"
                "    vec3 diffuse = vec3(0.0);\n    vec3 specular = vec3(0.0);\n    vec3 ambient = vec3(0.0);\n";
        for (int i = 0; i < o.lights; ++i) {
            text += "    AddLight(" + std::to_string(i) + ", lights[" + std::to_string(i) +
                    "].type, position, normal, specularOn, diffuse, specular, ambient);\n";
        }
        text += "    colour = vec4(clamp(vMaterial.rgb * diffuse + globalAmbient.rgb + ambient, 0.0, 1.0), "
                "vMaterial.a);\n"
                "    specularLight = clamp(vColour1.rgb * specular, 0.0, 1.0);\n"
                "    light = vec2(clamp(max(diffuse.r, max(diffuse.g, diffuse.b)), 0.0, 1.0),\n"
                "                 clamp(max(specular.r, max(specular.g, specular.b)), 0.0, 1.0));\n";
    }
    if (o.material != Material::Standard && o.lighting != Lighting::None) {
        // Toon: the material colour stepped by the diffuse ramp at the light's intensity.
        text += o.firstRamp != 0 ? "    vec3 ramp = texture(texture3, vec2(light.x, 0.5)).rgb;\n"
                                 : "    vec3 ramp = texture(texture3, vec2(0.5, 1.0 - light.x)).rgb;\n";
        text += "    colour = vec4(clamp(vMaterial.rgb * ramp + globalAmbient.rgb, 0.0, 1.0), vMaterial.a);\n";
        if (o.material == Material::Toon1) {
            text += o.secondRamp != 0
                        ? "    specularLight = vColour1.rgb * texture(texture4, vec2(light.y, 0.5)).rgb;\n"
                        : "    specularLight = vColour1.rgb * texture(texture4, vec2(0.5, 1.0 - light.y)).rgb;\n";
        }
    }
    text += "    colour *= texture(texture0, vTex0);\n";
    switch (o.secondBlend) {
    case 1:
        text += "    vec4 layer = texture(texture7, vTex0);\n    colour.rgb = mix(colour.rgb, layer.rgb, layer.a);\n";
        break;
    case 2:
        text += "    colour.rgb += texture(texture7, vTex0).rgb;\n";
        break;
    case 3:
        text += "    colour.rgb -= texture(texture7, vTex0).rgb;\n";
        break;
    case 4:
        text += "    colour.rgb *= texture(texture7, vTex0).rgb;\n";
        break;
    default:
        break;
    }
    if (o.lighting != Lighting::None) {
        text += "    specularLight *= texture(texture2, vTex0).rgb;\n";
    } else {
        text += "    specularLight = vec3(0.0);\n";
    }
    if (o.sphere != 0) {
        text += "    vec3 sphere = texture(texture5, normal.xy * vec2(0.5, -0.5) + 0.5).rgb;\n";
        text += o.sphere == 2 ? "    colour.rgb += sphere;\n" : "    colour.rgb *= sphere;\n";
    }
    text += R"(    colour.rgb = clamp(colour.rgb + specularLight, 0.0, 1.0);
    colour.a *= factorColour.a;
    if (!Passes(colour.a)) {
        discard;
    }
    if (modelSwitch > 0.5) {
        colour.rgb *= colour.a;
    }
    colour.rgb = mix(fogColour.rgb, colour.rgb, clamp(vFog, 0.0, 1.0));
    target = colour;
}
)";
    return text;
}

// Every entry in group order; each group's index order is that of the renderer's selection.
inline std::vector<std::string> ModelSet() {
    const auto three = normal3d_shaders::Combinations(3, 4);
    const auto reduced = normal3d_shaders::Combinations(3, 3);
    std::vector<std::string> entries;
    auto empty = [&](int count) { entries.insert(entries.end(), static_cast<size_t>(count), std::string()); };
    // 1: special output [normal map].
    for (int nm = 0; nm < 2; ++nm) {
        PixelOptions o;
        o.specialOutput = true;
        o.normalMap = nm;
        o.lighting = Lighting::Pixel;
        entries.push_back(PixelShader(o));
    }
    // 2: per-pixel vertex shaders [shadow][layout][normal map][fog].
    for (int layout = 0; layout < 3; ++layout) {
        for (int nm = 0; nm < 2; ++nm) {
            for (int fog = 0; fog < 4; ++fog) {
                entries.push_back(PerPixelVertexShader(layout, nm, fog));
            }
        }
    }
    empty(24);
    // 3: per-pixel toon 1 [shadow][ramp 1][ramp 2][normal map][lights 1-6][alpha].
    for (int r1 = 0; r1 < 2; ++r1) {
        for (int r2 = 0; r2 < 2; ++r2) {
            for (int nm = 0; nm < 2; ++nm) {
                for (int lights = 1; lights <= 6; ++lights) {
                    for (int a = 0; a < 2; ++a) {
                        entries.push_back(PixelShader({Lighting::Pixel, Material::Toon1, r1, r2, 0, 0, nm, lights, a}));
                    }
                }
            }
        }
    }
    empty(96);
    // 4: per-pixel toon 2 [shadow][sphere][lights 1-6][alpha].
    for (int sphere = 0; sphere < 3; ++sphere) {
        for (int lights = 1; lights <= 6; ++lights) {
            for (int a = 0; a < 2; ++a) {
                entries.push_back(PixelShader({Lighting::Pixel, Material::Toon2, 0, 0, sphere, 0, 0, lights, a}));
            }
        }
    }
    empty(36);
    // 5: per-pixel standard [shadow][second layer][normal map][lights 1-6][alpha].
    for (int second = 0; second < 5; ++second) {
        for (int nm = 0; nm < 2; ++nm) {
            for (int lights = 1; lights <= 6; ++lights) {
                for (int a = 0; a < 2; ++a) {
                    entries.push_back(
                        PixelShader({Lighting::Pixel, Material::Standard, 0, 0, 0, second, nm, lights, a}));
                }
            }
        }
    }
    empty(120);
    // 6: material types [type 0-8][alpha]: the material colour and texture, unlit.
    for (int type = 0; type < 9; ++type) {
        for (int a = 0; a < 2; ++a) {
            entries.push_back(PixelShader({Lighting::None, Material::Standard, 0, 0, 0, 0, 0, 0, a}));
        }
    }
    // 7: outline while drawing a shadow map.
    empty(6);
    // 8: outline [layout][normal map][fog].
    for (int layout = 0; layout < 3; ++layout) {
        for (int nm = 0; nm < 2; ++nm) {
            for (int fog = 0; fog < 4; ++fog) {
                entries.push_back(UnlitVertexShader(layout, nm, fog, true));
            }
        }
    }
    // 9: shadow-map draw.
    empty(6);
    // 10: lighting off [layout][normal map][fog].
    for (int layout = 0; layout < 3; ++layout) {
        for (int nm = 0; nm < 2; ++nm) {
            for (int fog = 0; fog < 4; ++fog) {
                entries.push_back(UnlitVertexShader(layout, nm, fog, false));
            }
        }
    }
    // 11: vertex lighting [shadow][layout][normal map][fog][combination of 20].
    for (int layout = 0; layout < 3; ++layout) {
        for (int nm = 0; nm < 2; ++nm) {
            for (int fog = 0; fog < 4; ++fog) {
                for (const auto &kinds : three) {
                    entries.push_back(VertexLitVertexShader(layout, nm, fog, kinds));
                }
            }
        }
    }
    empty(480);
    // 12, 13: shadow-map draw pixel shaders.
    empty(24);
    empty(2);
    // 14: lighting off, toon: toon 1 [ramp 1][alpha], toon 2 4 + alpha.
    for (int index = 0; index < 8; ++index) {
        PixelOptions o;
        o.material = index < 4 ? Material::Toon1 : Material::Toon2;
        o.firstRamp = index < 4 ? index / 2 : 0;
        o.alphaTest = index % 2;
        entries.push_back(index < 6 ? PixelShader(o) : std::string());
    }
    // 15: lighting off standard, and the outline [second layer][alpha].
    for (int second = 0; second < 5; ++second) {
        for (int a = 0; a < 2; ++a) {
            entries.push_back(PixelShader({Lighting::None, Material::Standard, 0, 0, 0, second, 0, 0, a}));
        }
    }
    // 16: vertex lighting toon 1 [shadow][ramp 1][ramp 2][normal map][combination of 10][alpha].
    for (int r1 = 0; r1 < 2; ++r1) {
        for (int r2 = 0; r2 < 2; ++r2) {
            for (int nm = 0; nm < 2; ++nm) {
                for (size_t c = 0; c < reduced.size(); ++c) {
                    for (int a = 0; a < 2; ++a) {
                        entries.push_back(PixelShader({Lighting::Vertex, Material::Toon1, r1, r2, 0, 0, nm, 0, a}));
                    }
                }
            }
        }
    }
    empty(160);
    // 17: vertex lighting toon 2 [shadow][sphere][combination of 10][alpha].
    for (int sphere = 0; sphere < 3; ++sphere) {
        for (size_t c = 0; c < reduced.size(); ++c) {
            for (int a = 0; a < 2; ++a) {
                entries.push_back(PixelShader({Lighting::Vertex, Material::Toon2, 0, 0, sphere, 0, 0, 0, a}));
            }
        }
    }
    empty(60);
    // 18: vertex lighting standard [shadow][second layer][normal map][combination of 10][alpha].
    for (int second = 0; second < 5; ++second) {
        for (int nm = 0; nm < 2; ++nm) {
            for (size_t c = 0; c < reduced.size(); ++c) {
                for (int a = 0; a < 2; ++a) {
                    entries.push_back(PixelShader({Lighting::Vertex, Material::Standard, 0, 0, 0, second, nm, 0, a}));
                }
            }
        }
    }
    empty(200);
    return entries;
}

} // namespace model_shaders
