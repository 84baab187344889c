// The model shader choice on Direct3D 11: from the list's layout, the
// material and the back end's light and fog state, a vertex and a pixel
// shader out of the model set, made on first use, and the layout's input
// layout.
#include <algorithm>

#include "rezov/base/log.h"
#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/model/model_d3d11.h"

// When 1, a draw that is not an outline takes the per-pixel vertex set and the special pixel set,
// whatever the lights or the material type.
int32_t ModelD3D11SpecialOutput = 0;
// When nonzero, the draw state's user shaders are tried first, and the built-in pair is bound only
// if none is set or one fails to bind.
int32_t ModelD3D11UseUserShaders = 0;

namespace {

// Set numbers are 1-based: ModelShaderEntry places set s after the summed sizes of sets 1 to s-1
// in kModelGroupSizes.
constexpr int kSetSpecialPixel = 1;
constexpr int kSetPerPixelVertex = 2;
constexpr int kSetPerPixelToon1 = 3;
constexpr int kSetPerPixelToon2 = 4;
constexpr int kSetPerPixelStandard = 5;
constexpr int kSetMaterialTypePixel = 6;
constexpr int kSetShadowOutlineVertex = 7;
constexpr int kSetOutlineVertex = 8;
constexpr int kSetShadowDrawVertex = 9;
constexpr int kSetUnlitVertex = 10;
constexpr int kSetVertexLitVertex = 11;
constexpr int kSetShadowDrawToonPixel = 12;
constexpr int kSetShadowDrawPixel = 13;
constexpr int kSetUnlitToonPixel = 14;
constexpr int kSetUnlitStandardPixel = 15;
constexpr int kSetVertexLitToon1 = 16;
constexpr int kSetVertexLitToon2 = 17;
constexpr int kSetVertexLitStandard = 18;

// Numbers a non-increasing triple of values below `values` in the order of nested loops.
int NumberTriple(int t0, int t1, int t2, int values) {
    int a[3] = {t0, t1, t2};
    // Sorting largest first makes the number independent of order, so (0,2,1) and (2,1,0) both
    // become (2,1,0) and get the same number.
    std::sort(a, a + 3, [](int x, int y) { return x > y; });
    int number = 0;
    // With 4 values there are 20 such triples and with 3 values there are 10, which are the
    // factors used for the combination digits. For example, (0,0,0) is 0, (1,0,0) is 1 and (1,1,0)
    // is 2.
    for (int x = 0; x < values; ++x) {
        for (int y = 0; y <= x; ++y) {
            for (int z = 0; z <= y; ++z) {
                if (x == a[0] && y == a[1] && z == a[2]) {
                    return number;
                }
                ++number;
            }
        }
    }
    // A triple holding a value at or above `values` matches nothing and gets 0, the same as
    // (0,0,0).
    return 0;
}

int LightCode(int type) {
    // Folds type 3 to 2, types 1 and 2 to 1, and everything else to 0, so three light codes give
    // the ten-way combination.
    return type == 3 ? 2 : (type == 1 || type == 2 ? 1 : 0);
}

bool Present(int entry) {
    // A negative entry, meaning a branch that chose no per-pixel pair, counts as absent.
    return entry >= 0 && D3D11Shaders.model[entry].code != nullptr && D3D11Shaders.model[entry].size > 0;
}

int BindPair(int vertexEntry, int pixelEntry, bool perPixel) {
    // The slot is held by reference so the shader made here stays cached for later calls. Each
    // entry is created once, on first use.
    ID3D11VertexShader *&vertex = D3D11Shaders.modelVertexShaders[vertexEntry];
    if (vertex == nullptr) {
        const D3D11ShaderCode &code = D3D11Shaders.model[vertexEntry];
        if (code.code == nullptr ||
            D3D11Device_CreateVertexShader(code.code, static_cast<size_t>(code.size), &vertex) != S_OK) {
            // Clearing the slot after a failure leaves it empty, so the next call tries to create
            // it again.
            vertex = nullptr;
            // The log suffix tells the per-pixel pair (その１) apart from the other pairs (その２).
            WriteLogUtf8(perPixel ? "MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                                  : "MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
            return 0;
        }
    }
    Graphics_D3D11_SetVertexShader(vertex, 1);
    Graphics_D3D11_ResetGeometryShader();
    ID3D11PixelShader *&pixel = D3D11Shaders.modelPixelShaders[pixelEntry];
    if (pixel == nullptr) {
        const D3D11ShaderCode &code = D3D11Shaders.model[pixelEntry];
        if (code.code == nullptr ||
            D3D11Device_CreatePixelShader(code.code, static_cast<size_t>(code.size), &pixel) != S_OK) {
            pixel = nullptr;
            WriteLogUtf8(perPixel ? "MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                                  : "MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
            return 0;
        }
    }
    Graphics_D3D11_SetPixelShader(pixel, 1);
    return 1;
}

// The user shaders of the draw state: true when at least one is set and every set one binds.
bool BindUserShaders() {
    bool any = false;
    bool all = true;
    // Each of the three slots counts only when its handle is positive. A set call returning 0 is
    // treated as success.
    if (DrawSettings.vertexShader > 0) {
        any = true;
        all = Graphics_D3D11_SetUserVertexShader(DrawSettings.vertexShader) == 0 && all;
    }
    if (DrawSettings.pixelShader > 0) {
        any = true;
        all = Graphics_D3D11_SetUserPixelShader(DrawSettings.pixelShader) == 0 && all;
    }
    if (DrawSettings.secondShader > 0) {
        any = true;
        all = Graphics_D3D11_SetUserGeometryShader(DrawSettings.secondShader) == 0 && all;
    }
    // When no user shader is set, this returns false, so the built-in pair is used.
    return any && all;
}

} // namespace

int ModelLightCombination20(int t0, int t1, int t2) {
    // Light types are already clamped to 0..3, which gives 20 combinations.
    return NumberTriple(t0, t1, t2, 4);
}

int ModelLightCombination10(int t0, int t1, int t2) {
    return NumberTriple(LightCode(t0), LightCode(t1), LightCode(t2), 3);
}

// For example, set 3 with index 5 gives kModelGroupSizes[0] + kModelGroupSizes[1] + 5. Set 1
// starts at 0.
int ModelShaderEntry(int set, int index) {
    int start = 0;
    for (int s = 1; s < set; ++s) {
        start += kModelGroupSizes[s - 1];
    }
    return start + index;
}

int MV1_D3D11_ShaderSetup(ModelMesh *mesh, int vertexKind, int outline) {
    // Nothing is bound when the model shader code cannot be made ready.
    if (Graphics_D3D11_ShaderCode_Model_Initialize() != 1) {
        return 0;
    }
    const ModelMaterial *material = mesh->material;
    const ModelMaterialBase *materialBase = mesh->base->material;
    // Any vertex kind other than 1 or 2 uses layout 0, so layout is always 0..2.
    const int layout = vertexKind == 1 || vertexKind == 2 ? vertexKind : 0;
    const int normalMap = materialBase != nullptr && materialBase->normalMapLayers > 0 ? 1 : 0;
    // Fog mode 0 with fog enabled gives the same digit as fog disabled.
    const int fog = D3D11State.fogEnable != 0 ? std::clamp(D3D11State.fogMode, 0, 3) : 0;
    const bool alphaOn = material->alphaTest != 0;
    // Alpha function 5 still sets the test function and reference but picks the shader variant
    // without alpha test.
    const int alpha = alphaOn && material->alphaFunction != 5 ? 1 : 0;
    if (alphaOn) {
        Graphics_D3D11_SetAlphaTestFunc(material->alphaFunction);
    }
    Graphics_D3D11_SetAlphaTestRef(alphaOn ? material->alphaRef : -1);
    const int type = materialBase != nullptr ? materialBase->type : 0;
    const bool toon = type == 1 || type == 2;
    const int firstRamp = material->toonDiffuseMode == 2 ? 1 : 0;
    const int secondRamp = material->toonSpecularMode == 1 ? 1 : 0;
    int sphere = 0;
    if (material->sphereTexture >= 0) {
        // Sphere mode 1 maps to 2 and mode 2 maps to 1. With no sphere texture (a negative index)
        // the digit is 0.
        sphere = material->sphereMode == 1 ? 2 : (material->sphereMode == 2 ? 1 : 0);
    }
    // The second diffuse layer's blend type plus one, clamped to 0..4, gives the five values
    // behind the factor 5. It is 0 with fewer than two layers.
    const int second = material->diffuseLayerCount < 2 ? 0 : std::clamp(material->diffuseLayers[1].blendType + 1, 0, 4);
    int enabled = 0;
    int types[3] = {};
    // Every slot is counted, but only the first three record a type. A disabled slot among them
    // keeps type 0.
    for (int i = 0; i < kD3D11LightSlots; ++i) {
        if (D3D11State.lightEnabled[i] != 0) {
            ++enabled;
            if (i < 3) {
                types[i] = std::clamp(D3D11State.lights[i].type, 0, 3);
            }
        }
    }
    const int combination20 = ModelLightCombination20(types[0], types[1], types[2]);
    const int combination10 = ModelLightCombination10(types[0], types[1], types[2]);
    // 0 or 1 enabled lights give 0, and seven or more give 5.
    const int lightIndex = std::clamp(enabled, 1, 6) - 1;
    // Lit sets have a half that reads the shadow maps set for drawing.
    const int shadow = DrawSettings.shadowMapCount > 0 ? 1 : 0;
    const bool drawingShadowMap = D3D11Shaders.shadowMapDraw != 0;

    int vertexEntry = -1;
    int pixelEntry = -1;
    int perPixelVertex = -1;
    int perPixelPixel = -1;
    const bool special = ModelD3D11SpecialOutput == 1 && outline == 0;
    if (outline != 0) {
        if (drawingShadowMap) {
            vertexEntry = ModelShaderEntry(kSetShadowOutlineVertex, layout * 2 + normalMap);
            pixelEntry = ModelShaderEntry(kSetShadowDrawPixel, alpha);
        } else {
            // For example, layout 1, normal map 1 and fog 2 give index (1*2+1)*4+2 = 14.
            vertexEntry = ModelShaderEntry(kSetOutlineVertex, (layout * 2 + normalMap) * 4 + fog);
            pixelEntry = ModelShaderEntry(kSetUnlitStandardPixel, alpha);
        }
    } else if (special) {
        // The special pair uses fog digit 0 and shadow digit 0 and leaves vertexEntry at -1.
        perPixelVertex = ModelShaderEntry(kSetPerPixelVertex, (layout * 2 + normalMap) * 4);
        perPixelPixel = ModelShaderEntry(kSetSpecialPixel, normalMap);
    } else if (drawingShadowMap) {
        vertexEntry = ModelShaderEntry(kSetShadowDrawVertex, layout * 2 + normalMap);
        if (type == 1) {
            pixelEntry = ModelShaderEntry(kSetShadowDrawToonPixel, firstRamp * 2 + alpha);
        } else if (type == 2) {
            // Type 2 starts at offset 12 within the shadow toon set.
            pixelEntry = ModelShaderEntry(kSetShadowDrawToonPixel, 12 + 4 * sphere + alpha);
        } else {
            pixelEntry = ModelShaderEntry(kSetShadowDrawPixel, alpha);
        }
    } else if (type >= 3 && type <= 8) {
        // Material types 3 to 8 ignore fog and lights, and their pixel index is type*2+alpha.
        vertexEntry = ModelShaderEntry(kSetUnlitVertex, (layout * 2 + normalMap) * 4);
        pixelEntry = ModelShaderEntry(kSetMaterialTypePixel, type * 2 + alpha);
    } else if (D3D11State.lightingEnable != 0) {
        // For example, shadow 1, layout 0, normal map 0, fog 0 and combination 1 give
        // ((((1*3+0)*2+0)*4+0)*20)+1 = 481.
        vertexEntry = ModelShaderEntry(kSetVertexLitVertex,
                                       (((shadow * 3 + layout) * 2 + normalMap) * 4 + fog) * 20 + combination20);
        if (type == 1) {
            pixelEntry = ModelShaderEntry(
                kSetVertexLitToon1,
                (((((shadow * 2 + firstRamp) * 2 + secondRamp) * 2 + normalMap) * 10 + combination10) * 2) + alpha);
        } else if (type == 2) {
            pixelEntry = ModelShaderEntry(kSetVertexLitToon2, ((shadow * 3 + sphere) * 10 + combination10) * 2 + alpha);
        } else {
            pixelEntry = ModelShaderEntry(kSetVertexLitStandard,
                                          (((shadow * 5 + second) * 2 + normalMap) * 10 + combination10) * 2 + alpha);
        }
        // The per-pixel candidates exist only when at least one light is enabled. Otherwise the
        // vertex-lit pair is the only choice.
        if (enabled >= 1) {
            perPixelVertex = ModelShaderEntry(kSetPerPixelVertex, ((shadow * 3 + layout) * 2 + normalMap) * 4 + fog);
            if (type == 1) {
                perPixelPixel = ModelShaderEntry(
                    kSetPerPixelToon1,
                    ((((shadow * 2 + firstRamp) * 2 + secondRamp) * 2 + normalMap) * 6 + lightIndex) * 2 + alpha);
            } else if (type == 2) {
                perPixelPixel =
                    ModelShaderEntry(kSetPerPixelToon2, ((shadow * 3 + sphere) * 6 + lightIndex) * 2 + alpha);
            } else {
                perPixelPixel = ModelShaderEntry(
                    kSetPerPixelStandard, (((shadow * 5 + second) * 2 + normalMap) * 6 + lightIndex) * 2 + alpha);
            }
        }
    } else {
        vertexEntry = ModelShaderEntry(kSetUnlitVertex, (layout * 2 + normalMap) * 4 + fog);
        if (toon) {
            // Type 2 always uses index 4+alpha, with no ramp digit.
            pixelEntry = ModelShaderEntry(kSetUnlitToonPixel, type == 1 ? firstRamp * 2 + alpha : 4 + alpha);
        } else {
            pixelEntry = ModelShaderEntry(kSetUnlitStandardPixel, second * 2 + alpha);
        }
    }

    if (!(ModelD3D11UseUserShaders != 0 && BindUserShaders())) {
        // Per-pixel is chosen for the special output, or for more than three lights (or the
        // standard shader switch) when both per-pixel shaders have code. Otherwise the vertex-lit
        // pair is used.
        const bool manyLights = enabled > 3 || D3DObjects.standardShaderSwitch != 0;
        const bool perPixel =
            special || (manyLights && enabled >= 1 && Present(perPixelVertex) && Present(perPixelPixel));
        const int chosenVertex = perPixel ? perPixelVertex : vertexEntry;
        const int chosenPixel = perPixel ? perPixelPixel : pixelEntry;
        // A pair left at -1 by its branch fails here without binding anything.
        if (chosenVertex < 0 || chosenPixel < 0 || BindPair(chosenVertex, chosenPixel, perPixel) == 0) {
            return 0;
        }
    }
    // This runs after user shaders too, so the input layout always follows the mesh's layout and
    // normal map.
    Graphics_D3D11_InputLayout_Model_Create(normalMap, layout);
    Graphics_D3D11_SetInputLayout(D3D11Draw.modelLayouts[normalMap][layout]);
    return 1;
}
