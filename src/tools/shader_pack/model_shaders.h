// GLSL sources of the model shader set (2,476 entries in 18 groups). The
// vertex shaders read the model vertex layouts (rigid, four and eight bones,
// each with or without tangent and binormal) and place the vertex with the
// world rows (rigid) or the bone rows of vs_cb3 (three rows per bone, the
// vertex's bone bytes are row numbers), then the view and projection. Every
// vertex shader writes the same outputs, so any pixel shader of a pair links:
// the lit colour and specular, the unlit material colour, the light and
// specular intensities for the toon ramps, coordinates, fog and the view-space
// frame. The shadow halves also place the vertex in each shadow map's light
// space, and their pixel shaders shade the first three lights where a map the
// light uses holds something nearer to the light; the vertex-lit ones hand on
// each of those lights' share. The shadow-map draw writes the light-space
// depth into the map's red channel.
#pragma once

#include <string>
#include <vector>

#include "base_shaders.h"
#include "normal3d_shaders.h"

namespace model_shaders {

inline const char *kBones = "layout(std140) uniform vs_cb3 {\n    vec4 bones[162];\n};\n";

// What a vertex shader writes besides the common outputs.
enum class Extra { None, Shadow, Depth };

inline std::string VertexHead(int layout, int normalMap, Extra extra = Extra::None) {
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
EXTRA_OUTPUTS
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
)";
    std::string outputs;
    if (extra == Extra::Shadow) {
        outputs = "out vec4 vShadow0;\nout vec4 vShadow1;\nout vec4 vShadow2;";
        text += "    vec4 place = vec4(world, 1.0);\n    vShadow0 = place * shadowMatrix[0];\n"
                "    vShadow1 = place * shadowMatrix[1];\n    vShadow2 = place * shadowMatrix[2];\n";
    } else if (extra == Extra::Depth) {
        outputs = "out float vDepth;";
        text += "    vDepth = gl_Position.z / gl_Position.w;\n";
    }
    text += "}\n";
    text.replace(text.find("EXTRA_OUTPUTS"), 13, outputs);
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

// The shadow-map draw (outline true: its outline pass): the vertex in the
// map's light space, which the draw's view and projection are, and its depth.
inline std::string DepthVertexShader(int layout, int normalMap, bool outline) {
    std::string text = VertexHead(layout, normalMap, Extra::Depth);
    text += std::string("void main() {\n    Place(") + (outline ? "true" : "false") + ");\n    vFog = 1.0;\n}\n";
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
inline std::string VertexLitVertexShader(int layout, int normalMap, int fog, const std::vector<int> &kinds,
                                         bool shadow = false) {
    std::string text =
        VertexHead(layout, normalMap, shadow ? Extra::Shadow : Extra::None) + normal3d_shaders::kLighting;
    if (shadow) {
        // Each light's share goes on by itself, so that the pixel shader can shade it.
        text += "out vec3 vLightDiffuse[3];\nout vec3 vLightSpecular[3];\n";
        text += "void main() {\n    Place(false);\n    vec3 position = vPosition;\n    vec3 normal = vNormal;\n"
                "    bool specularOn = specularEnable > 0.5;\n    vec3 ambient = vec3(0.0);\n";
        for (size_t i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            text += "    vLightDiffuse[" + n + "] = vec3(0.0);\n    vLightSpecular[" + n + "] = vec3(0.0);\n";
            if (i < kinds.size() && kinds[i] != 0) {
                text += "    AddLight(" + n + ", " + std::to_string(kinds[i]) +
                        ", position, normal, specularOn, vLightDiffuse[" + n + "], vLightSpecular[" + n +
                        "], ambient);\n";
            }
        }
        text += "    vColour0 = vec4(globalAmbient.rgb + ambient, vMaterial.a);\n"
                "    vColour1 = vec4((useVertexSpecular > 0.5 ? COLOR1 : materialSpecular).rgb, 0.0);\n";
        text += Fog(fog) + "}\n";
        return text;
    }
    text += "void main() {\n    Place(false);\n    vec3 position = vPosition;\n    vec3 normal = vNormal;\n"
            "    bool specularOn = specularEnable > 0.5;\n"
            "    vec3 diffuse = vec3(0.0);\n    vec3 specular = vec3(0.0);\n    vec3 ambient = vec3(0.0);\n";
    text += normal3d_shaders::LightCalls(kinds);
    text += kLitColour;
    text += Fog(fog) + "}\n";
    return text;
}

// Per-pixel lighting (and the special output): the material colours go on to the pixel shader.
inline std::string PerPixelVertexShader(int layout, int normalMap, int fog, bool shadow = false) {
    std::string text = VertexHead(layout, normalMap, shadow ? Extra::Shadow : Extra::None);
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
    bool shadow = false; // shade the first three lights by the shadow maps they use
};

// The alpha test: with the test variant the draw state's compare mode, else
// only alpha above the reference passes.
inline std::string AlphaTest(int alphaTest) {
    std::string text;
    if (alphaTest != 0) {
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
    return text;
}

inline std::string PixelShader(const PixelOptions &o) {
    std::string text = base_shaders::Common("ps") + base_shaders::PadBlocks(base_shaders::kPixelBlock);
    if (o.lighting == Lighting::Pixel) {
        text += normal3d_shaders::kLighting;
    }
    if (o.shadow) {
        text += normal3d_shaders::kShadowLookup;
        if (o.lighting == Lighting::Vertex) {
            text += "in vec3 vLightDiffuse[3];\nin vec3 vLightSpecular[3];\n";
        }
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
    text += AlphaTest(o.alphaTest);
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
        if (o.shadow) {
            text += "    vec3 shades = LightShades();\n";
        }
        for (int i = 0; i < o.lights; ++i) {
            const std::string n = std::to_string(i);
            if (o.shadow && i < 3) {
                text += "    {\n        vec3 d = vec3(0.0);\n        vec3 s = vec3(0.0);\n        AddLight(" + n +
                        ", lights[" + n + "].type, position, normal, specularOn, d, s, ambient);\n" +
                        "        diffuse += d * shades[" + n + "];\n        specular += s * shades[" + n +
                        "];\n    }\n";
            } else {
                text += "    AddLight(" + n + ", lights[" + n +
                        "].type, position, normal, specularOn, diffuse, specular, ambient);\n";
            }
        }
        text += "    colour = vec4(clamp(vMaterial.rgb * diffuse + globalAmbient.rgb + ambient, 0.0, 1.0), "
                "vMaterial.a);\n"
                "    specularLight = clamp(vColour1.rgb * specular, 0.0, 1.0);\n"
                "    light = vec2(clamp(max(diffuse.r, max(diffuse.g, diffuse.b)), 0.0, 1.0),\n"
                "                 clamp(max(specular.r, max(specular.g, specular.b)), 0.0, 1.0));\n";
    }
    if (o.lighting == Lighting::Vertex && o.shadow) {
        // The lights' shares from the vertex shader, each shaded by the maps its light uses.
        text += R"(    vec3 shades = LightShades();
    vec3 diffuse = vLightDiffuse[0] * shades[0] + vLightDiffuse[1] * shades[1] + vLightDiffuse[2] * shades[2];
    vec3 specular = vLightSpecular[0] * shades[0] + vLightSpecular[1] * shades[1] + vLightSpecular[2] * shades[2];
    colour = vec4(clamp(vMaterial.rgb * diffuse + vColour0.rgb, 0.0, 1.0), vMaterial.a);
    specularLight = clamp(vColour1.rgb * specular, 0.0, 1.0);
    light = vec2(clamp(max(diffuse.r, max(diffuse.g, diffuse.b)), 0.0, 1.0),
                 clamp(max(specular.r, max(specular.g, specular.b)), 0.0, 1.0));
)";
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

// The shadow-map draw: the alpha test as the mesh has it, then the depth into red.
inline std::string DepthPixelShader(int alphaTest) {
    std::string text = base_shaders::PadBlocks(base_shaders::kPixelBlock);
    text += "uniform sampler2D texture0;\nin vec4 vMaterial;\nin vec2 vTex0;\nin float vDepth;\nout vec4 target;\n";
    text += AlphaTest(alphaTest);
    text += R"(void main() {
    if (!Passes(vMaterial.a * factorColour.a * texture(texture0, vTex0).a)) {
        discard;
    }
    target = vec4(vDepth, 0.0, 0.0, 1.0);
}
)";
    return text;
}

// Every entry in group order; each group's index order is that of the renderer's selection.
inline std::vector<std::string> ModelSet() {
    const auto three = normal3d_shaders::Combinations(3, 4);
    const auto reduced = normal3d_shaders::Combinations(3, 3);
    std::vector<std::string> entries;
    auto lit = [](Lighting lighting, Material material, int shadow) {
        PixelOptions o;
        o.lighting = lighting;
        o.material = material;
        o.shadow = shadow != 0;
        return o;
    };
    // 1: special output [normal map].
    for (int nm = 0; nm < 2; ++nm) {
        PixelOptions o;
        o.specialOutput = true;
        o.normalMap = nm;
        o.lighting = Lighting::Pixel;
        entries.push_back(PixelShader(o));
    }
    // 2: per-pixel vertex shaders [shadow][layout][normal map][fog].
    for (int s = 0; s < 2; ++s) {
        for (int layout = 0; layout < 3; ++layout) {
            for (int nm = 0; nm < 2; ++nm) {
                for (int fog = 0; fog < 4; ++fog) {
                    entries.push_back(PerPixelVertexShader(layout, nm, fog, s != 0));
                }
            }
        }
    }
    // 3: per-pixel toon 1 [shadow][ramp 1][ramp 2][normal map][lights 1-6][alpha].
    for (int s = 0; s < 2; ++s) {
        for (int r1 = 0; r1 < 2; ++r1) {
            for (int r2 = 0; r2 < 2; ++r2) {
                for (int nm = 0; nm < 2; ++nm) {
                    for (int lights = 1; lights <= 6; ++lights) {
                        for (int a = 0; a < 2; ++a) {
                            PixelOptions o = lit(Lighting::Pixel, Material::Toon1, s);
                            o.firstRamp = r1;
                            o.secondRamp = r2;
                            o.normalMap = nm;
                            o.lights = lights;
                            o.alphaTest = a;
                            entries.push_back(PixelShader(o));
                        }
                    }
                }
            }
        }
    }
    // 4: per-pixel toon 2 [shadow][sphere][lights 1-6][alpha].
    for (int s = 0; s < 2; ++s) {
        for (int sphere = 0; sphere < 3; ++sphere) {
            for (int lights = 1; lights <= 6; ++lights) {
                for (int a = 0; a < 2; ++a) {
                    PixelOptions o = lit(Lighting::Pixel, Material::Toon2, s);
                    o.sphere = sphere;
                    o.lights = lights;
                    o.alphaTest = a;
                    entries.push_back(PixelShader(o));
                }
            }
        }
    }
    // 5: per-pixel standard [shadow][second layer][normal map][lights 1-6][alpha].
    for (int s = 0; s < 2; ++s) {
        for (int second = 0; second < 5; ++second) {
            for (int nm = 0; nm < 2; ++nm) {
                for (int lights = 1; lights <= 6; ++lights) {
                    for (int a = 0; a < 2; ++a) {
                        PixelOptions o = lit(Lighting::Pixel, Material::Standard, s);
                        o.secondBlend = second;
                        o.normalMap = nm;
                        o.lights = lights;
                        o.alphaTest = a;
                        entries.push_back(PixelShader(o));
                    }
                }
            }
        }
    }
    // 6: material types [type 0-8][alpha]: the material colour and texture, unlit.
    for (int type = 0; type < 9; ++type) {
        for (int a = 0; a < 2; ++a) {
            entries.push_back(PixelShader({Lighting::None, Material::Standard, 0, 0, 0, 0, 0, 0, a}));
        }
    }
    // 7: outline while drawing a shadow map [layout][normal map].
    for (int layout = 0; layout < 3; ++layout) {
        for (int nm = 0; nm < 2; ++nm) {
            entries.push_back(DepthVertexShader(layout, nm, true));
        }
    }
    // 8: outline [layout][normal map][fog].
    for (int layout = 0; layout < 3; ++layout) {
        for (int nm = 0; nm < 2; ++nm) {
            for (int fog = 0; fog < 4; ++fog) {
                entries.push_back(UnlitVertexShader(layout, nm, fog, true));
            }
        }
    }
    // 9: shadow-map draw [layout][normal map].
    for (int layout = 0; layout < 3; ++layout) {
        for (int nm = 0; nm < 2; ++nm) {
            entries.push_back(DepthVertexShader(layout, nm, false));
        }
    }
    // 10: lighting off [layout][normal map][fog].
    for (int layout = 0; layout < 3; ++layout) {
        for (int nm = 0; nm < 2; ++nm) {
            for (int fog = 0; fog < 4; ++fog) {
                entries.push_back(UnlitVertexShader(layout, nm, fog, false));
            }
        }
    }
    // 11: vertex lighting [shadow][layout][normal map][fog][combination of 20].
    for (int s = 0; s < 2; ++s) {
        for (int layout = 0; layout < 3; ++layout) {
            for (int nm = 0; nm < 2; ++nm) {
                for (int fog = 0; fog < 4; ++fog) {
                    for (const auto &kinds : three) {
                        entries.push_back(VertexLitVertexShader(layout, nm, fog, kinds, s != 0));
                    }
                }
            }
        }
    }
    // 12: shadow-map draw, toon: toon 1 [ramp 1][alpha] at 0-3, toon 2 at 12 + 4 x sphere + alpha.
    // Only the depth matters, so the variants share their code.
    for (int index = 0; index < 24; ++index) {
        const bool used = index < 4 || (index >= 12 && index % 4 < 2);
        entries.push_back(used ? DepthPixelShader(index % 2) : std::string());
    }
    // 13: shadow-map draw, standard, and its outline pass [alpha].
    entries.push_back(DepthPixelShader(0));
    entries.push_back(DepthPixelShader(1));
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
    for (int s = 0; s < 2; ++s) {
        for (int r1 = 0; r1 < 2; ++r1) {
            for (int r2 = 0; r2 < 2; ++r2) {
                for (int nm = 0; nm < 2; ++nm) {
                    for (size_t c = 0; c < reduced.size(); ++c) {
                        for (int a = 0; a < 2; ++a) {
                            PixelOptions o = lit(Lighting::Vertex, Material::Toon1, s);
                            o.firstRamp = r1;
                            o.secondRamp = r2;
                            o.normalMap = nm;
                            o.alphaTest = a;
                            entries.push_back(PixelShader(o));
                        }
                    }
                }
            }
        }
    }
    // 17: vertex lighting toon 2 [shadow][sphere][combination of 10][alpha].
    for (int s = 0; s < 2; ++s) {
        for (int sphere = 0; sphere < 3; ++sphere) {
            for (size_t c = 0; c < reduced.size(); ++c) {
                for (int a = 0; a < 2; ++a) {
                    PixelOptions o = lit(Lighting::Vertex, Material::Toon2, s);
                    o.sphere = sphere;
                    o.alphaTest = a;
                    entries.push_back(PixelShader(o));
                }
            }
        }
    }
    // 18: vertex lighting standard [shadow][second layer][normal map][combination of 10][alpha].
    for (int s = 0; s < 2; ++s) {
        for (int second = 0; second < 5; ++second) {
            for (int nm = 0; nm < 2; ++nm) {
                for (size_t c = 0; c < reduced.size(); ++c) {
                    for (int a = 0; a < 2; ++a) {
                        PixelOptions o = lit(Lighting::Vertex, Material::Standard, s);
                        o.secondBlend = second;
                        o.normalMap = nm;
                        o.alphaTest = a;
                        entries.push_back(PixelShader(o));
                    }
                }
            }
        }
    }
    return entries;
}

} // namespace model_shaders
