// The Direct3D 9 face's fixed-function pipeline: the vertex and pixel
// shaders it generates for the stored lighting, material, texture-stage and
// texture-coordinate states, and the light block they read.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/d3d9_face_objects.h"

namespace d3d9_face {

// The size field holds two bits per coordinate set from bit 16, and codes 0 to 3 mean 2, 3, 4 and
// 1 components. For example, set 1 with bits 18 and 19 both set has 1 component.
uint32_t TexCoordSize(uint32_t inputs, uint32_t set) {
    static constexpr uint32_t kSizes[4] = {2, 3, 4, 1};
    return kSizes[(inputs >> (16 + 2 * set)) & 3];
}

// One light's diffuse, specular and ambient at a view-space point: range and
// attenuation for point and spot lights, the cone between phi and theta with
// its falloff, specular from the half vector towards the camera.
const char *kFixedLighting = R"(struct FaceLight {
    vec4 position;    // view space, w: range squared
    vec4 direction;   // view space, w: falloff
    vec4 diffuse;     // w: cos(phi / 2)
    vec4 specular;    // w: 1 / (cos(theta / 2) - cos(phi / 2))
    vec4 ambient;
    vec4 attenuation; // 0, 1, 2
};
layout(std140) uniform vs_cb2 {
    mat4 textureMatrix[8];
    vec4 materialDiffuse;
    vec4 materialAmbient;
    vec4 materialSpecular;
    vec4 materialEmissive;
    vec4 globalAmbient; // w: specular power
    FaceLight faceLights[8];
};
void AddLight(int index, int kind, vec3 position, vec3 normal, bool specularOn, inout vec3 diffuse,
              inout vec3 specular, inout vec3 ambient) {
    FaceLight light = faceLights[index];
    vec3 toLight;
    float attenuation = 1.0;
    if (kind == 3) {
        toLight = -normalize(light.direction.xyz);
    } else {
        vec3 offset = light.position.xyz - position;
        float distanceSquared = dot(offset, offset);
        if (distanceSquared > light.position.w) {
            return;
        }
        float d = sqrt(distanceSquared);
        toLight = offset / max(d, 1e-6);
        attenuation = 1.0 / max(light.attenuation.x + light.attenuation.y * d + light.attenuation.z * d * d, 1e-6);
        if (kind == 2) {
            float rho = dot(-toLight, normalize(light.direction.xyz));
            if (rho <= light.diffuse.w) {
                return;
            }
            attenuation *= pow(clamp((rho - light.diffuse.w) * light.specular.w, 0.0, 1.0), light.direction.w);
        }
    }
    ambient += light.ambient.rgb * attenuation;
    float lambert = max(dot(normal, toLight), 0.0);
    diffuse += light.diffuse.rgb * lambert * attenuation;
    if (specularOn && lambert > 0.0) {
        vec3 halfway = normalize(toLight - normalize(position));
        specular += light.specular.rgb * pow(max(dot(normal, halfway), 0.0), globalAmbient.w) * attenuation;
    }
}
)";

// Collects enabled point, spot and directional lights in the map's order, stopping at kMaxLights.
// FixedVertexShader and FillLightBlock both use this order, so shader light i reads block slot i.
std::vector<const D3DLIGHT9 *> DeviceImpl::ActiveLights() const {
    std::vector<const D3DLIGHT9 *> active;
    for (const auto &entry : lights) {
        const D3DLIGHT9 &light = entry.second.first;
        if (entry.second.second && light.Type >= D3DLIGHT_POINT && light.Type <= D3DLIGHT_DIRECTIONAL) {
            active.push_back(&light);
            if (active.size() == kMaxLights) {
                break;
            }
        }
    }
    return active;
}

// Lighting needs the LIGHTING state, an untransformed XYZ position and a normal.
bool DeviceImpl::Lit(uint32_t inputs) const {
    return renderStates[D3DRS_LIGHTING] != 0 && (inputs & D3DFVF_XYZRHW) == 0 && (inputs & D3DFVF_XYZ) != 0 &&
           (inputs & D3DFVF_NORMAL) != 0;
}

// A material colour source as GLSL: a vertex colour the vertex has, else the material's.
std::string MaterialSource(uint32_t source, uint32_t inputs, const char *material) {
    // A vertex colour is used only when the vertex carries it; any other source, or a missing
    // colour, falls back to the named material uniform.
    if (source == D3DMCS_COLOR1 && (inputs & D3DFVF_DIFFUSE)) {
        return "COLOR0";
    }
    if (source == D3DMCS_COLOR2 && (inputs & D3DFVF_SPECULAR)) {
        return "COLOR1";
    }
    return material;
}

// Fixed-function vertex shader for the inputs and the states: pre-transformed
// positions go from screen to clip space, others through world, view and
// projection; lit vertices get their colours from the lights, and stages
// with a texture transform their coordinates through it. The face block
// holds the viewport (x, y, w, h), then the three matrices. The text is its
// own cache key: it names the inputs, the kinds of the enabled lights and the
// switches, while colours, positions and matrices stay in the blocks.
ID3D11VertexShader *DeviceImpl::FixedVertexShader(uint32_t inputs) {
    const uint32_t texCount = (inputs >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
    const bool lit = Lit(inputs);
    bool transforms = false;
    // Only stages up to the first disabled colour operation count. Any transform among them makes
    // the shader declare the light block, which holds the texture matrices.
    for (int s = 0; s < kD3D9Stages && stageStates[s][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++s) {
        transforms = transforms || stageStates[s][D3DTSS_TEXTURETRANSFORMFLAGS] != D3DTTFF_DISABLE;
    }
    std::string text = "layout(std140) uniform vs_cb1 { vec4 viewport; vec4 vs_tfactor; vec4 vs_alphaTest; mat4 world; "
                       "mat4 view; mat4 projection; };\n";
    // The flag is set on every call, cache hits included, so it always describes the shader
    // returned.
    fixedReadsLightBlock = lit || transforms;
    if (fixedReadsLightBlock) {
        text += kFixedLighting;
    }
    text += (inputs & D3DFVF_XYZRHW) ? "in vec4 POSITIONT0;\n" : "in vec3 POSITION0;\n";
    text += lit ? "in vec3 NORMAL0;\n" : "";
    text += (inputs & D3DFVF_DIFFUSE) ? "in vec4 COLOR0;\n" : "";
    text += (inputs & D3DFVF_SPECULAR) ? "in vec4 COLOR1;\n" : "";
    text += "out vec4 diffuse;\nout vec4 specular;\n";
    // kVectors is indexed by component count. kFills pads each count to four components: 1 adds ",
    // 1.0, 0.0, 0.0" and 4 adds nothing.
    static const char *kVectors[5] = {"", "float", "vec2", "vec3", "vec4"};
    static const char *kFills[5] = {"", ", 1.0, 0.0, 0.0", ", 1.0, 0.0", ", 1.0", ""};
    for (uint32_t t = 0; t < texCount; ++t) {
        const std::string n = std::to_string(t);
        text += std::string("in ") + kVectors[TexCoordSize(inputs, t)] + " TEXCOORD" + n + ";\nout vec2 uv" + n + ";\n";
    }
    std::string transformed;
    for (int s = 0; s < kD3D9Stages && stageStates[s][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++s) {
        // Only the low four bits select the coordinate set.
        const uint32_t coords = stageStates[s][D3DTSS_TEXCOORDINDEX] & 0xF;
        // Stages whose set is beyond texCount get no transformed output; the pixel shader tests
        // the same range before reading tuv.
        if (stageStates[s][D3DTSS_TEXTURETRANSFORMFLAGS] != D3DTTFF_DISABLE && coords < texCount) {
            const std::string n = std::to_string(s);
            const uint32_t size = TexCoordSize(inputs, coords);
            // Missing components read as (u, 1, 0, 0), (u, v, 1, 0) and (u, v, w, 1).
            text += "out vec4 tuv" + n + ";\n";
            // A row vector times the matrix is Direct3D's order. PutMatrix stores each matrix so
            // that GLSL sees the same rows.
            transformed += "  tuv" + n + " = vec4(TEXCOORD" + std::to_string(coords) + kFills[size] +
                           ") * textureMatrix[" + n + "];\n";
        }
    }
    text += "void main() {\n";
    if (inputs & D3DFVF_XYZRHW) {
        // Screen x and y map to -1..1 across the viewport, with y flipped. Multiplying by w = 1 /
        // RHW keeps interpolation perspective-correct while the division restores ndc. For
        // example, viewport (0, 0, 640, 480) maps x = 320 to 0 and y = 0 to 1; an RHW of 0 is
        // treated as 1.
        text += "  vec2 ndc = vec2((POSITIONT0.x - viewport.x) / viewport.z * 2.0 - 1.0,\n"
                "                  1.0 - (POSITIONT0.y - viewport.y) / viewport.w * 2.0);\n"
                "  float w = POSITIONT0.w != 0.0 ? 1.0 / POSITIONT0.w : 1.0;\n"
                "  gl_Position = vec4(ndc * w, POSITIONT0.z * w, w);\n";
    } else {
        text += "  gl_Position = vec4(POSITION0, 1.0) * world * view * projection;\n";
    }
    if (lit) {
        const bool specularOn = renderStates[D3DRS_SPECULARENABLE] != 0;
        // Position and normal go to view space, where FillLightBlock puts the lights. The normal
        // uses w = 0 so the translation is dropped.
        text +=
            "  vec3 position = (vec4(POSITION0, 1.0) * world * view).xyz;\n"
            "  vec3 normal = normalize((vec4(NORMAL0, 0.0) * world * view).xyz);\n"
            "  vec3 lightDiffuse = vec3(0.0);\n  vec3 lightSpecular = vec3(0.0);\n  vec3 lightAmbient = vec3(0.0);\n";
        const std::vector<const D3DLIGHT9 *> active = ActiveLights();
        for (size_t i = 0; i < active.size(); ++i) {
            // Each light's index and type are written into the text, so a change in the kinds of
            // active lights compiles another shader. AddLight treats kind 3 as directional and 2
            // as spot.
            text += "  AddLight(" + std::to_string(i) + ", " + std::to_string(active[i]->Type) +
                    ", position, normal, " + (specularOn ? "true" : "false") +
                    ", lightDiffuse, lightSpecular, lightAmbient);\n";
        }
        const std::string diffuseColour =
            MaterialSource(renderStates[D3DRS_DIFFUSEMATERIALSOURCE], inputs, "materialDiffuse");
        // Diffuse is the diffuse source times the summed light diffuse, plus material ambient
        // times global and light ambient, plus emissive, clamped to 0..1. Alpha comes from the
        // diffuse source, and ambient always reads materialAmbient.
        text += "  diffuse = vec4(clamp(" + diffuseColour +
                ".rgb * lightDiffuse + materialAmbient.rgb * (globalAmbient.rgb + lightAmbient) + "
                "materialEmissive.rgb, 0.0, 1.0), " +
                diffuseColour + ".a);\n";
        if (specularOn) {
            text += "  specular = vec4(clamp(" +
                    MaterialSource(renderStates[D3DRS_SPECULARMATERIALSOURCE], inputs, "materialSpecular") +
                    ".rgb * lightSpecular, 0.0, 1.0), 0.0);\n";
        } else {
            text += "  specular = vec4(0.0);\n";
        }
    } else {
        text += (inputs & D3DFVF_DIFFUSE) ? "  diffuse = COLOR0;\n" : "  diffuse = vec4(1.0);\n";
        text += (inputs & D3DFVF_SPECULAR) ? "  specular = COLOR1;\n" : "  specular = vec4(0.0);\n";
    }
    for (uint32_t t = 0; t < texCount; ++t) {
        const std::string n = std::to_string(t);
        const uint32_t size = TexCoordSize(inputs, t);
        text += "  uv" + n + " = " + (size == 1 ? "vec2(TEXCOORD" + n + ", 0.0)" : "TEXCOORD" + n + ".xy") + ";\n";
    }
    text += transformed;
    // Whole-coordinate pixel centres: half a pixel right and down.
    text += "  gl_Position.xy += vec2(1.0, -1.0) * gl_Position.w / viewport.zw;\n}\n";
    // A failed compile returns null and is not cached, so the same states try again on the next
    // call.
    auto found = fixedVs.find(text);
    if (found != fixedVs.end()) {
        return found->second;
    }
    ID3D11VertexShader *shader = nullptr;
    if (d3d->CreateVertexShader(text.data(), text.size(), nullptr, &shader) != S_OK) {
        return nullptr;
    }
    fixedVs[text] = shader;
    return shader;
}

// The low four bits select the source. CURRENT in stage 0 reads diffuse because no stage precedes
// it, and an unknown selector reads white. Complement is applied before replication, and alpha
// arguments are always replicated.
std::string StageArgument(uint32_t arg, int stage, bool alpha) {
    std::string value;
    switch (arg & 0xF) {
    case D3DTA_DIFFUSE:
        value = "diffuse";
        break;
    case D3DTA_CURRENT:
        value = stage == 0 ? "diffuse" : "current";
        break;
    case D3DTA_TEXTURE:
        value = "texel" + std::to_string(stage);
        break;
    case D3DTA_TFACTOR:
        value = "tfactor";
        break;
    case D3DTA_SPECULAR:
        value = "specular";
        break;
    case D3DTA_TEMP:
        value = "temp";
        break;
    default:
        value = "vec4(1.0)";
        break;
    }
    if (arg & D3DTA_COMPLEMENT) {
        value = "(vec4(1.0) - " + value + ")";
    }
    if ((arg & D3DTA_ALPHAREPLICATE) || alpha) {
        value = "(" + value + ").aaaa";
    }
    return value;
}

// The operation's result; the blend operations weigh the arguments by an
// alpha of the stage's inputs.
std::string StageOperation(uint32_t op, const std::string &a, const std::string &b, int stage) {
    // mix(b, a, w) gives a * w + b * (1 - w); for example, an alpha of 0.25 yields a quarter of a.
    // Modulate and any unlisted operation multiply.
    auto blend = [&](const std::string &alpha) { return "mix(" + b + ", " + a + ", (" + alpha + ").a)"; };
    switch (op) {
    case D3DTOP_BLENDDIFFUSEALPHA:
        return blend("diffuse");
    case D3DTOP_BLENDTEXTUREALPHA:
        return blend("texel" + std::to_string(stage));
    case D3DTOP_BLENDFACTORALPHA:
        return blend("tfactor");
    case D3DTOP_BLENDCURRENTALPHA:
        return blend(stage == 0 ? "diffuse" : "current");
    case D3DTOP_BLENDTEXTUREALPHAPM:
        // The premultiplied blend adds a to b, weighted by one minus the stage's texel alpha.
        return "(" + a + " + " + b + " * (1.0 - texel" + std::to_string(stage) + ".a))";
    case D3DTOP_SELECTARG1:
        return a;
    case D3DTOP_SELECTARG2:
        return b;
    case D3DTOP_MODULATE2X:
        return "(" + a + " * " + b + " * 2.0)";
    case D3DTOP_MODULATE4X:
        return "(" + a + " * " + b + " * 4.0)";
    case D3DTOP_ADD:
        return "(" + a + " + " + b + ")";
    case D3DTOP_ADDSIGNED:
        return "(" + a + " + " + b + " - vec4(0.5))";
    case D3DTOP_SUBTRACT:
        return "(" + a + " - " + b + ")";
    default:
        return "(" + a + " * " + b + ")";
    }
}

// The program of the texture stages; the text is its own cache key.
ID3D11PixelShader *DeviceImpl::FixedPixelShader(uint32_t inputs) {
    const uint32_t texCount = (inputs >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
    std::string text = "layout(std140) uniform ps_cb1 { vec4 ps_viewport; vec4 tfactor; vec4 alphaTest; };\n"
                       "in vec4 diffuse;\nin vec4 specular;\nout vec4 target;\n";
    std::string body = "  vec4 current = diffuse;\n";
    // The temporary register exists only in programs that name it.
    for (int s = 0; s < kD3D9Stages && stageStates[s][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++s) {
        const uint32_t *stage = stageStates[s];
        const bool temp = stage[D3DTSS_RESULTARG] == D3DTA_TEMP || (stage[D3DTSS_COLORARG1] & 0xF) == D3DTA_TEMP ||
                          (stage[D3DTSS_COLORARG2] & 0xF) == D3DTA_TEMP ||
                          (stage[D3DTSS_ALPHAARG1] & 0xF) == D3DTA_TEMP ||
                          (stage[D3DTSS_ALPHAARG2] & 0xF) == D3DTA_TEMP;
        if (temp) {
            body += "  vec4 temp = vec4(0.0);\n";
            break;
        }
    }
    for (int s = 0; s < kD3D9Stages; ++s) {
        const uint32_t *stage = stageStates[s];
        if (stage[D3DTSS_COLOROP] == D3DTOP_DISABLE) {
            break;
        }
        const std::string n = std::to_string(s);
        const uint32_t coords = stage[D3DTSS_TEXCOORDINDEX] & 0xF;
        const uint32_t transform = stage[D3DTSS_TEXTURETRANSFORMFLAGS];
        // A transformed read needs a bound texture, a set in range and a transform. A plain read
        // drops the transform. Any other stage reads white, so TEXTURE arguments leave colours
        // unchanged.
        if (stageTextures[s] != nullptr && coords < texCount && transform != D3DTTFF_DISABLE) {
            // Coordinates through the stage's matrix; projected ones divided by their last used component.
            const uint32_t count = std::clamp<uint32_t>(transform & 0xFF, 1, 4);
            std::string uv = count == 1 ? "vec2(tuv" + n + ".x, 0.0)" : "tuv" + n + ".xy";
            if ((transform & D3DTTFF_PROJECTED) && count > 1) {
                uv = "(" + uv + " / tuv" + n + "[" + std::to_string(count - 1) + "])";
            }
            text += "uniform sampler2D texture" + n + ";\nin vec4 tuv" + n + ";\n";
            body += "  vec4 texel" + n + " = texture(texture" + n + ", " + uv + ");\n";
        } else if (stageTextures[s] != nullptr && coords < texCount) {
            text += "uniform sampler2D texture" + n + ";\nin vec2 uv" + std::to_string(coords) + ";\n";
            body += "  vec4 texel" + n + " = texture(texture" + n + ", uv" + std::to_string(coords) + ");\n";
        } else {
            body += "  vec4 texel" + n + " = vec4(1.0);\n";
        }
        const std::string colour =
            StageOperation(stage[D3DTSS_COLOROP], StageArgument(stage[D3DTSS_COLORARG1], s, false),
                           StageArgument(stage[D3DTSS_COLORARG2], s, false), s);
        // A disabled alpha operation keeps the alpha that current already holds.
        const uint32_t alphaOp = stage[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ? D3DTOP_SELECTARG1 : stage[D3DTSS_ALPHAOP];
        const std::string alpha = stage[D3DTSS_ALPHAOP] == D3DTOP_DISABLE
                                      ? "current"
                                      : StageOperation(alphaOp, StageArgument(stage[D3DTSS_ALPHAARG1], s, true),
                                                       StageArgument(stage[D3DTSS_ALPHAARG2], s, true), s);
        const char *result = stage[D3DTSS_RESULTARG] == D3DTA_TEMP ? "temp" : "current";
        // The stage writes the colour's rgb with the alpha result's a, clamped to 0..1, to temp or
        // current as the result argument says.
        body += std::string("  ") + result + " = clamp(vec4((" + colour + ").rgb, (" + alpha + ").a), 0.0, 1.0);\n";
    }
    // The specular colour goes on after the stages.
    if (renderStates[D3DRS_SPECULARENABLE] != 0) {
        body += "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
    }
    // Alpha test: alphaTest.x is the function, alphaTest.y the reference.
    body += "  int f = int(alphaTest.x); float a = current.a; float r = alphaTest.y;\n"
            "  bool pass = f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) ||\n"
            "              (f == 5 && a > r) || (f == 6 && a != r) || (f == 7 && a >= r);\n"
            "  if (!pass) discard;\n  target = current;\n";
    // The comparison numbers follow Direct3D's D3DCMP values; f of 8 always passes, and 1 or any
    // value outside 2 to 8 discards every pixel.
    text += "void main() {\n" + body + "}\n";
    // The cache works as for vertex shaders: keyed by the full text, and failed compiles are not
    // stored.
    auto found = fixedPs.find(text);
    if (found != fixedPs.end()) {
        return found->second;
    }
    ID3D11PixelShader *shader = nullptr;
    if (d3d->CreatePixelShader(text.data(), text.size(), nullptr, &shader) != S_OK) {
        return nullptr;
    }
    fixedPs[text] = shader;
    return shader;
}

// Stores the matrix column by column, out[c * 4 + r] = m[r][c], which is std140's mat4 layout; for
// example, the x translation m[3][0] lands in out[3].
void PutMatrix(const D3DMATRIX &matrix, float *out) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[c * 4 + r] = matrix.m[r][c];
        }
    }
}

// Writes r, g, b, a in that order, matching a GLSL vec4.
void PutColour(const D3DCOLORVALUE &colour, float *out) {
    out[0] = colour.r;
    out[1] = colour.g;
    out[2] = colour.b;
    out[3] = colour.a;
}

// The fixed-function block: texture matrices, material, global ambient and
// the active lights in view space.
void DeviceImpl::FillLightBlock(uint32_t inputs) {
    float block[kLightFloats] = {};
    for (int s = 0; s < kD3D9Stages; ++s) {
        PutMatrix(textureTransforms[s], block + 16 * s);
    }
    float *m = block + 8 * 16;
    PutColour(material.Diffuse, m);
    PutColour(material.Ambient, m + 4);
    PutColour(material.Specular, m + 8);
    PutColour(material.Emissive, m + 12);
    Colour(renderStates[D3DRS_AMBIENT], m + 16);
    // The power sits in globalAmbient.w. Keeping it above zero avoids GLSL's undefined pow for a
    // zero base with an exponent of 0 or less.
    m[19] = std::max(material.Power, 1e-11f);
    if (Lit(inputs)) {
        const std::vector<const D3DLIGHT9 *> active = ActiveLights();
        for (size_t i = 0; i < active.size(); ++i) {
            const D3DLIGHT9 &light = *active[i];
            float *l = block + kLightsStart + 24 * i;
            const float p[3] = {light.Position.x, light.Position.y, light.Position.z};
            const float d[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
            for (int c = 0; c < 3; ++c) {
                // The position is transformed as a point, including the view's translation row;
                // the direction is transformed as a vector, without it. For example, a view that
                // moves by (0, 0, 5) puts a light at the origin at (0, 0, 5).
                l[c] = p[0] * view.m[0][c] + p[1] * view.m[1][c] + p[2] * view.m[2][c] + view.m[3][c];
                l[4 + c] = d[0] * view.m[0][c] + d[1] * view.m[1][c] + d[2] * view.m[2][c];
            }
            // Range is stored squared, so AddLight can test it against the squared distance before
            // taking a root.
            l[3] = light.Range * light.Range;
            l[7] = light.Falloff;
            PutColour(light.Diffuse, l + 8);
            const float cosHalfPhi = std::cos(light.Phi / 2.0f);
            l[11] = cosHalfPhi;
            PutColour(light.Specular, l + 12);
            const float difference = std::cos(light.Theta / 2.0f) - cosHalfPhi;
            // When theta equals phi the difference is 0, and 100000 stands in for its reciprocal,
            // which makes the cone edge a near-step instead of a division by zero.
            l[15] = std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference;
            PutColour(light.Ambient, l + 16);
            l[20] = light.Attenuation0;
            l[21] = light.Attenuation1;
            l[22] = light.Attenuation2;
        }
    }
    // Uploads only on change; the first call always uploads because lightBlock starts empty.
    if (lightBlock.size() != kLightFloats || std::memcmp(lightBlock.data(), block, sizeof block) != 0) {
        lightBlock.assign(block, block + kLightFloats);
        context->UpdateSubresource(lightBuffer, 0, nullptr, block, 0, 0);
    }
}

} // namespace d3d9_face
