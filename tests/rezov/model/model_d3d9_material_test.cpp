// The Direct3D 9 mesh set-up on the GPU core's Direct3D 9 face, headless:
// the draw-state block a mesh draw hands to the back end, the material's
// digits of the model shader codes, and the device state cached by the back
// end (material, culling, specular, samplers, texture transforms, shader
// constants) after the material, texture and outline set-up of models made
// in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/shell/layer_setup.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/light_constants.h"
#include "rezov/d3d9/model_draw_state.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/model_d3d11.h"
#include "rezov/model/model_d3d9.h"
#include "rezov/model/model_d3d9_fixture.h"
#include "rezov/model/model_default_graphs.h"
#include "rezov/model/model_system.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "support/log_capture.h"
#include "support/model_builder.h"
#include "support/temp_folder.h"

namespace {

using namespace model_test;

// Render-state indices for the source blend, destination blend and blend operation in the back
// end's cache. They seed the cached device blend before the blend-mode cases, so a mode that
// copies the device's current blend shows up as 4, 2 and 5. The shadow-map case also reads them
// back to compare with the block.
constexpr int kSrcBlendRenderState = 19;
constexpr int kDestBlendRenderState = 20;
constexpr int kBlendOpRenderState = 171;

// Textures of a model kept by the test: the model points at them while the rig lives.
struct TextureRig {
    // One base per graph. Each texture's base pointer points into this vector, so it is sized once
    // in the constructor and must never grow; a reallocation would leave every texture pointing at
    // freed storage.
    std::vector<ModelTextureBase> bases;
    // Handed to the model as its raw texture array, so the same no-growth rule holds. Tests change
    // single entries (scale, addressing, filter) after construction, and the model sees those
    // changes at once.
    std::vector<ModelTexture> textures;
    // The model whose texture table is borrowed; it has to outlive the rig, since the destructor
    // writes through it.
    ModelHandleData *model = nullptr;

    // Every texture starts with U and V wrapped, a scale of 1 and filter 1, so a case only needs
    // to set what it checks. The model's texture count becomes the number of graphs: indices 0 to
    // size minus 1 are valid, and anything past that counts as past the textures (see
    // BuiltInRampsByNegativeIndexAndBadIndicesGiveNoTexture).
    TextureRig(ModelHandleData *m, const std::vector<DxHandleValue> &graphs) : model(m) {
        bases.resize(graphs.size());
        textures.resize(graphs.size());
        for (size_t i = 0; i < graphs.size(); ++i) {
            bases[i].graph = graphs[i];
            textures[i].base = &bases[i];
            textures[i].addressU = D3DTADDRESS_WRAP;
            textures[i].addressV = D3DTADDRESS_WRAP;
            textures[i].scaleU = 1.0f;
            textures[i].scaleV = 1.0f;
            textures[i].filter = 1;
        }
        model->textures = textures.data();
        model->base->textureCount = static_cast<int32_t>(graphs.size());
    }
    ~TextureRig() {
        // The base textures' graphs belong to the test, not to the model.
        model->textures = nullptr;
        model->base->textureCount = 0;
    }
    // Copying is deleted because each texture's base pointer refers to this rig's own vector; a
    // copy would point at the original's storage.
    TextureRig(const TextureRig &) = delete;
    TextureRig &operator=(const TextureRig &) = delete;
};

// The four shader codes MV1_D3D9_SetupMeshMaterial writes through its first four pointers, in the
// order v, p, s, q. They compare as a whole, so a failing case prints all four codes side by side.
struct Codes {
    int v = 0, p = 0, s = 0, q = 0;
    bool operator==(const Codes &o) const { return v == o.v && p == o.p && s == o.s && q == o.q; }
};

// Lets gtest print a Codes value as its four numbers instead of raw bytes when an expectation
// fails.
std::ostream &operator<<(std::ostream &out, const Codes &c) {
    return out << "{" << c.v << ", " << c.p << ", " << c.s << ", " << c.q << "}";
}

// Reads the sampler state from the device itself rather than the back end's cache, so a check
// shows what actually reached the device. The result stays 0 if the call fails.
uint32_t DeviceSampler(int sampler, int state) {
    uint32_t value = 0;
    D3DObjects.d3d9Device->GetSamplerState(static_cast<uint32_t>(sampler), state, &value);
    return value;
}

// The texture bound to a stage (compared only; the reference taken is given back).
const void *DeviceTexture(int stage) {
    IDirect3DResource9 *texture = nullptr;
    D3DObjects.d3d9Device->GetTexture(static_cast<uint32_t>(stage), &texture);
    // GetTexture adds a reference. Releasing it at once leaves the count where it was; the pointer
    // is then only compared, never used.
    if (texture != nullptr) {
        texture->Release();
    }
    return texture;
}

// The float registers of layer 2 of a constant kind, starting at register first. Each register is
// 16 bytes (four floats), so first 6 begins at byte 96, and pixel registers 6 and 7 hold the
// outline colour and inverse width.
const float *LayerFloats(int kind, int first) {
    return reinterpret_cast<const float *>(D3D9Constants.layers[kind][2].values + first * 16);
}

// Stages keep their texture as a uintptr_t holding the graph handle, so expected values are
// converted the same way before comparing.
uintptr_t Handle(DxHandleValue graph) {
    return static_cast<uintptr_t>(graph);
}

// The six operation fields of a stage, pulled out so they compare and print together while texture
// and coordinate index are checked separately.
struct StageOps {
    int colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
};

StageOps OpsOf(const D3D9TextureStage &s) {
    return {s.colorOp, s.colorArg1, s.colorArg2, s.alphaOp, s.alphaArg1, s.alphaArg2};
}

// A byte comparison is enough here because the struct is six ints with no padding and every field
// is always set.
bool operator==(const StageOps &a, const StageOps &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::ostream &operator<<(std::ostream &out, const StageOps &o) {
    return out << "colour " << o.colorOp << "(" << o.colorArg1 << ", " << o.colorArg2 << ") alpha " << o.alphaOp << "("
               << o.alphaArg1 << ", " << o.alphaArg2 << ")";
}

// Stands for D3DTA_TEMP in the expected operations. RESULTARG holds the same value when a stage's
// result waits in TEMP (checked at the end of FixedStagesOfToonMaterials).
constexpr int kTemp = 5;
// Texture times diffuse for colour and alpha: the first stage expected in every fixed-path case
// that draws a diffuse texture, and in the outline stages too.
const StageOps kModulate{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
// The disabled stage expected right after the last stage in use. Its arguments stay texture and
// diffuse, so the whole stage must match, not just its operations.
const StageOps kTerminator{D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
// Keeps the colour and multiplies the alpha by the texture factor. It is expected as an extra
// stage whenever the material is translucent (blend parameter below 255) and the blend mode is 1.
const StageOps kFactor{D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR};
// The marker PreparedBlock writes into every operation field, so an expected stage equal to it
// means setup left that stage's operations untouched.
const StageOps kKeep{-7, -7, -7, -7, -7, -7};

// A stage that combines its argument with the result so far, e.g. OnCurrent(D3DTOP_ADD) adds the
// texture, while alpha passes through unchanged from the current result.
StageOps OnCurrent(int colourOp, int arg1 = D3DTA_TEXTURE, int arg2 = D3DTA_CURRENT) {
    return {colourOp, arg1, arg2, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT};
}

// A block as a caller prepares it: every field a recognisable value.
D3D9DrawStateBlock PreparedBlock() {
    D3D9DrawStateBlock block{};
    block.textureFactor = 0xFFFFFFFFu;
    // Blend fields 7 to 10 and the -7 / 9 stage markers are values setup would not choose. A field
    // still holding them after a call was left alone, which the blend-mode cases rely on to tell
    // leave from fill.
    block.alphaBlendEnable = 7;
    block.srcBlend = 8;
    block.destBlend = 9;
    block.blendOp = 10;
    for (D3D9TextureStage &s : block.stages) {
        s.alphaArg1 = s.alphaArg2 = s.alphaOp = s.colorArg1 = s.colorArg2 = s.colorOp = -7;
        s.texCoordIndex = 9;
        s.resultTemp = 9;
    }
    return block;
}

// Adds the model under test and the saved draw target. Target 0 is restored in TearDown because
// the shadow-map case overwrites it, and the last model built is deleted there.
class ModelD3D9Material : public ModelD3D9Fixture {
protected:
    void SetUp() override {
        ModelD3D9Fixture::SetUp();
        savedTarget_ = DrawSettings.targets[0];
    }

    void TearDown() override {
        DrawSettings.targets[0] = savedTarget_;
        if (model_ >= 0) {
            DeleteHandle(model_, 0, 0);
        }
        ModelD3D9Fixture::TearDown();
    }

    // The mesh of a one-mesh model of the material, drawn with neutral inherited colours.
    ModelMesh *Mesh(const MaterialSpec &material) {
        // One model at a time: building deletes the previous model, so a mesh pointer from an
        // earlier call dangles once Mesh is called again.
        if (model_ >= 0) {
            DeleteHandle(model_, 0, 0);
        }
        ModelSpec spec;
        spec.meshes = {MeshSpec{}};
        spec.materials = {material};
        const DxHandleValue base = BuildModelBase(spec);
        EXPECT_GE(base, 0);
        model_ = BuildModel(base);
        DeleteHandle(base, 0, 0);
        ModelMesh *mesh = &ModelData(model_)->meshes[0];
        // Scaling off, opacity 1 and white scales make the inherited colours neutral, so each case
        // sees only the inherited values it sets itself.
        mesh->inherited.colourScaleUsed = 0;
        mesh->inherited.opacity = 1.0f;
        for (ModelColour &c : mesh->inherited.colourScale) {
            c = ModelColour{1, 1, 1, 1};
        }
        return mesh;
    }

    // The boolean result tells whether the mesh will be drawn at all: false for an invisible mesh,
    // in which case no output is written.
    static bool Setup(ModelMesh *mesh, D3D9DrawStateBlock *block, Codes *codes, int *specular) {
        return MV1_D3D9_SetupMeshMaterial(&codes->v, &codes->p, &codes->s, &codes->q, block, mesh, specular);
    }

    // -1 means no model is held; Mesh and TearDown delete only a non-negative handle.
    DxHandleValue model_ = -1;
    DxHandleValue savedTarget_ = 0;
};

// ---------------------------------------------------------------------------
// Material

TEST_F(ModelD3D9Material, AnInvisibleMeshIsSkippedWithNothingChanged) {
    // Three ways the final alpha reaches the invisible range: a zero alpha scale with scaling on,
    // a zero material alpha, and 1e-4 times 1e-3, which is 1e-7 and is still expected to count as
    // invisible.
    struct Case {
        const char *name;
        float materialAlpha;
        bool scaled;
        float alphaScale;
    };
    for (const Case c : {Case{"alpha scale 0", 1.0f, true, 0.0f}, Case{"material alpha 0", 0.0f, false, 1.0f},
                         Case{"product at the threshold", 1e-4f, true, 1e-3f}}) {
        SCOPED_TRACE(c.name);
        MaterialSpec spec;
        spec.diffuseAlpha = c.materialAlpha;
        spec.specular = ModelColour{1, 1, 1, 1};
        ModelMesh *mesh = Mesh(spec);
        mesh->inherited.colourScaleUsed = c.scaled ? 1 : 0;
        mesh->inherited.colourScale[0].a = c.alphaScale;
        // A known material goes to the device first, so both the cached and the device copy can
        // show that declining setup leaves them alone.
        D3DMATERIAL9 known{};
        known.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
        known.Power = 3.0f;
        ASSERT_EQ(Graphics_D3D9_SetMaterial(known), 0);
        const D3D9DrawStateBlock prepared = PreparedBlock();
        D3D9DrawStateBlock block = prepared;
        // Marker codes and a specular of 9 show that none of the outputs is written when the mesh
        // is skipped.
        Codes codes{10, 20, 30, 40};
        int specular = 9;
        EXPECT_FALSE(Setup(mesh, &block, &codes, &specular));
        EXPECT_EQ(std::memcmp(&D3D9Lights.material, &known, sizeof known), 0) << "device material unchanged";
        D3DMATERIAL9 device{};
        D3DObjects.d3d9Device->GetMaterial(&device);
        EXPECT_EQ(std::memcmp(&device, &known, sizeof known), 0);
        EXPECT_EQ(std::memcmp(&block, &prepared, sizeof block), 0) << "block unchanged";
        EXPECT_EQ(codes, (Codes{10, 20, 30, 40}));
        EXPECT_EQ(specular, 9);
    }
}

TEST_F(ModelD3D9Material, TheDeviceMaterialIsTheMaterialScaledByTheInheritedColours) {
    MaterialSpec spec;
    spec.diffuse = ModelColour{0.5f, 0.25f, 1.0f, 1.0f};
    spec.diffuseAlpha = 0.8f;
    spec.ambient = ModelColour{0.2f, 0.4f, 0.6f, 1.0f};
    spec.specular = ModelColour{1.0f, 0.5f, 0.0f, 1.0f};
    spec.emissive = ModelColour{0.1f, 0.2f, 0.3f, 0.4f};
    spec.power = 12.0f;
    ModelMesh *mesh = Mesh(spec);
    const float extra[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    std::memcpy(mesh->material->extra, extra, sizeof extra);
    mesh->inherited.colourScaleUsed = 1;
    mesh->inherited.colourScale[0] = ModelColour{0.5f, 1.0f, 0.5f, 0.5f};
    mesh->inherited.colourScale[1] = ModelColour{2.0f, 1.0f, 0.5f, 1.0f};
    mesh->inherited.colourScale[2] = ModelColour{0.5f, 0.5f, 0.5f, 1.0f};
    mesh->inherited.colourScale[3] = ModelColour{1.0f, 0.0f, 2.0f, 1.0f};
    D3D9DrawStateBlock block{};
    Codes codes;
    int specular = 0;
    ASSERT_TRUE(Setup(mesh, &block, &codes, &specular));
    const D3DMATERIAL9 &m = D3D9Lights.material;
    // Each channel is the material times one inherited scale. Diffuse uses scale 0: r
    // 0.5×0.5=0.25, a 0.8×0.5=0.4. Ambient uses scale 1: r 0.2×2=0.4. Specular uses scale 2: g
    // 0.5×0.5=0.25. Emissive uses scale 3: g 0.2×0=0, b 0.3×2=0.6. Power is not scaled.
    EXPECT_FLOAT_EQ(m.Diffuse.r, 0.25f);
    EXPECT_FLOAT_EQ(m.Diffuse.g, 0.25f);
    EXPECT_FLOAT_EQ(m.Diffuse.b, 0.5f);
    EXPECT_FLOAT_EQ(m.Diffuse.a, 0.4f);
    EXPECT_FLOAT_EQ(m.Ambient.r, 0.4f);
    EXPECT_FLOAT_EQ(m.Ambient.b, 0.3f);
    EXPECT_FLOAT_EQ(m.Specular.r, 0.5f);
    EXPECT_FLOAT_EQ(m.Specular.g, 0.25f);
    EXPECT_FLOAT_EQ(m.Emissive.g, 0.0f);
    EXPECT_FLOAT_EQ(m.Emissive.b, 0.6f);
    EXPECT_FLOAT_EQ(m.Power, 12.0f);
    D3DMATERIAL9 device{};
    D3DObjects.d3d9Device->GetMaterial(&device);
    EXPECT_EQ(std::memcmp(&device, &m, sizeof m), 0);
    // The material's four extra floats are copied unchanged into the shared transforms.
    EXPECT_EQ(std::memcmp(Transforms.materialExtra, extra, sizeof extra), 0);
    // A non-black specular colour sets the specular output to 1 and enables device specular
    // through the cache.
    EXPECT_EQ(specular, 1);
    EXPECT_EQ(D3D9Cache.renderStates[D3DRS_SPECULARENABLE], 1u);
}

TEST_F(ModelD3D9Material, AlphaTestAndTextureFactorComeFromTheMaterialAndOpacity) {
    struct Case {
        int param, override;
        float opacity;
        uint32_t factor;
    };
    // The factor's alpha byte is the blend parameter times the opacity, with the colour staying
    // white. 255 gives 0xFF; the override 128 replaces 255 and at opacity 0.5 gives 64 (0x40); 100
    // gives 0x64; opacity 0 gives 0.
    for (const Case c : {Case{255, -1, 1.0f, 0xFFFFFFFFu}, Case{255, 128, 0.5f, 0x40FFFFFFu},
                         Case{100, -1, 1.0f, 0x64FFFFFFu}, Case{255, -1, 0.0f, 0x00FFFFFFu}}) {
        // The expected factor labels each case in a failure message.
        SCOPED_TRACE(c.factor);
        MaterialSpec spec;
        spec.blendParam = c.param;
        spec.alphaTest = 1;
        spec.alphaFunction = 7;
        spec.alphaRef = 33;
        ModelMesh *mesh = Mesh(spec);
        mesh->blendParamOverride = c.override;
        mesh->inherited.opacity = c.opacity;
        D3D9DrawStateBlock block = PreparedBlock();
        Codes codes;
        int specular = 0;
        ASSERT_TRUE(Setup(mesh, &block, &codes, &specular));
        EXPECT_EQ(block.textureFactor, c.factor);
        EXPECT_EQ(block.alphaTestEnable, 1);
        EXPECT_EQ(block.alphaFunc, 7);
        EXPECT_EQ(block.alphaRef, 33);
        // The separate alpha blend is expected off, with all three of its fields -1, whatever the
        // material's blend mode.
        EXPECT_EQ(block.separateAlphaBlendEnable, 0);
        EXPECT_EQ(block.srcBlendAlpha, -1);
        EXPECT_EQ(block.destBlendAlpha, -1);
        EXPECT_EQ(block.blendOpAlpha, -1);
    }
}

TEST_F(ModelD3D9Material, BlendModesFillTheBlendFieldsOrLeaveThem) {
    ASSERT_EQ(Graphics_D3D9_SetRenderStateCached(kSrcBlendRenderState, 4), 0);
    ASSERT_EQ(Graphics_D3D9_SetRenderStateCached(kDestBlendRenderState, 2), 0);
    ASSERT_EQ(Graphics_D3D9_SetRenderStateCached(kBlendOpRenderState, 5), 0);
    struct Case {
        int mode;
        bool premultiplied;
        int enable, src, dest, op; // the prepared 7, 8, 9, 10 when left
    };
    // Mode 0 turns blending off and copies the seeded device blend 4, 2, 5. Premultiplied alpha
    // changes the source from 5 to 2 in modes 1 to 3 and 10. Mode 11 premultiplied matches mode 4.
    // Modes 5 to 9, 12, 13, 15 and 40 leave the prepared 7, 8, 9, 10.
    const Case cases[] = {
        {0, false, 0, 4, 2, 5},   {1, false, 1, 5, 6, 1},   {1, true, 1, 2, 6, 1},    {2, false, 1, 5, 2, 1},
        {2, true, 1, 2, 2, 1},    {3, false, 1, 5, 2, 3},   {3, true, 1, 2, 2, 3},    {4, false, 1, 1, 3, 1},
        {11, true, 1, 1, 3, 1},   {10, true, 1, 5, 6, 1},   {14, false, 1, 2, 1, 1},  {5, false, 7, 8, 9, 10},
        {6, false, 7, 8, 9, 10},  {7, true, 7, 8, 9, 10},   {8, false, 7, 8, 9, 10},  {9, false, 7, 8, 9, 10},
        {12, false, 7, 8, 9, 10}, {13, false, 7, 8, 9, 10}, {15, false, 7, 8, 9, 10}, {40, false, 7, 8, 9, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.premultiplied ? " premultiplied" : ""));
        MaterialSpec spec;
        // The material says blend mode 1, but the mesh override set below replaces it, so each
        // case gets its own mode.
        spec.blendMode = 1;
        ModelMesh *mesh = Mesh(spec);
        mesh->blendModeOverride = c.mode;
        // The premultiplied-alpha flag lives on the model, not on the mesh or its material.
        ModelData(model_)->premultipliedAlpha = c.premultiplied ? 1 : 0;
        D3D9DrawStateBlock block = PreparedBlock();
        Codes codes;
        int specular = 0;
        ASSERT_TRUE(Setup(mesh, &block, &codes, &specular));
        EXPECT_EQ(block.alphaBlendEnable, c.enable);
        EXPECT_EQ(block.srcBlend, c.src);
        EXPECT_EQ(block.destBlend, c.dest);
        EXPECT_EQ(block.blendOp, c.op);
    }
}

// While the draw target is a shadow map: no culling and blend as mode 0.
TEST_F(ModelD3D9Material, AShadowMapTargetTurnsCullingAndBlendingOff) {
    MaterialSpec spec;
    spec.blendMode = 2;
    ModelMesh *mesh = Mesh(spec);
    // Cull mode 1 yields counter-clockwise culling while drawing to an ordinary target.
    mesh->base->cullMode = 1;
    D3D9DrawStateBlock block = PreparedBlock();
    Codes codes;
    int specular = 0;
    ASSERT_TRUE(Setup(mesh, &block, &codes, &specular));
    EXPECT_EQ(D3D9Cache.renderStates[D3DRS_CULLMODE], static_cast<uint32_t>(D3DCULL_CCW));
    EXPECT_EQ(block.alphaBlendEnable, 1);
    // A handle whose type bits, above kHandleTypeShift, mark a shadow map; the index 1 below them
    // is not looked at here.
    DrawSettings.targets[0] = static_cast<DxHandleValue>(kHandleTypeShadowMap << kHandleTypeShift | 1);
    block = PreparedBlock();
    ASSERT_TRUE(Setup(mesh, &block, &codes, &specular));
    EXPECT_EQ(D3D9Cache.renderStates[D3DRS_CULLMODE], static_cast<uint32_t>(D3DCULL_NONE));
    EXPECT_EQ(block.alphaBlendEnable, 0);
    // As in mode 0, the source blend comes from the cached device state rather than the prepared
    // marker.
    EXPECT_EQ(static_cast<uint32_t>(block.srcBlend), D3D9Cache.renderStates[kSrcBlendRenderState]);
}

TEST_F(ModelD3D9Material, TheMaterialAddsItsDigitsToTheShaderCodes) {
    struct Case {
        const char *name;
        int type;
        Codes start, expected;
        // After expected, the positional fields run toon diffuse mode, toon specular mode, sphere,
        // sphere mode, layers, second blend, normal map, specular layers and specular, as the
        // longer cases below are written.
        int toonDiffuseMode = 0, toonSpecularMode = 0, sphere = -1, sphereMode = 0;
        int layers = 1, secondBlend = 0, normalMap = 0, specularLayers = 0;
        bool specular = false;
    };
    // Vertex 4215: kind 1, bones 1, fog 1, lights 7, specular 1; pixel 19207:
    // lit, lights 3, specular 1; second pixel 101: lights 50, specular 1.
    const Codes lit{4215, 19207, 8, 101};
    // Special types 3 and 8 replace the codes instead of adding to them: vertex 320, second 1,
    // pixel 19201 plus the type times 230400. For type 3 that is 19201 + 691200 = 710401. The
    // other cases start from zero, so their expected values are only the material's own digits.
    const Case cases[] = {
        {"standard", 0, lit, lit},
        {"standard with specular", 0, {0, 0, 0, 0}, {1, 1, 0, 1}, 0, 0, -1, 0, 1, 0, 0, 0, true},
        {"special 3 loses its lighting digits", 3, lit, {320, 19201 + 3 * 230400, 8, 1}},
        {"special 8 loses its lighting digits", 8, lit, {320, 19201 + 8 * 230400, 8, 1}},
        {"toon", 1, {0, 0, 0, 0}, {0, 1920, 0, 161280}},
        {"toon, diffuse mode 2, specular mode 1 with specular",
         1,
         {0, 0, 0, 0},
         {1, 1920 + 160 + 80 + 1, 0, 161280 + 1344 + 672 + 1},
         2,
         1,
         -1,
         0,
         1,
         0,
         0,
         0,
         true},
        {"toon, specular mode 1 without specular", 1, {0, 0, 0, 0}, {0, 1920, 0, 161280}, 0, 1},
        {"toon 2 multiplying sphere", 2, {0, 0, 0, 0}, {0, 2880 + 320, 0, 169344 + 2688}, 0, 0, 0, 2},
        {"toon 2 adding sphere", 2, {0, 0, 0, 0}, {0, 2880 + 640, 0, 169344 + 5376}, 0, 0, 0, 1},
        {"toon 2 without sphere", 2, {0, 0, 0, 0}, {0, 2880, 0, 169344}, 0, 0, -1, 1},
        {"second texture", 0, {0, 0, 0, 0}, {0, 3 * 3840, 0, 3 * 16128}, 0, 0, -1, 0, 2, 2},
        {"normal map", 0, {0, 0, 0, 0}, {160, 20, 4, 168}, 0, 0, -1, 0, 1, 0, 1},
        {"specular map", 0, {0, 0, 0, 0}, {0, 40, 0, 336}, 0, 0, -1, 0, 1, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MaterialSpec spec;
        spec.type = c.type;
        spec.diffuseLayers = c.layers;
        spec.secondLayerBlend = c.secondBlend;
        spec.normalMapLayers = c.normalMap;
        // A non-black specular colour is what makes the mesh specular here; the expected specular
        // output follows it.
        spec.specular = c.specular ? ModelColour{0.5f, 0, 0, 1} : ModelColour{0, 0, 0, 1};
        ModelMesh *mesh = Mesh(spec);
        mesh->material->toonDiffuseMode = c.toonDiffuseMode;
        mesh->material->toonSpecularMode = c.toonSpecularMode;
        mesh->material->sphereTexture = c.sphere;
        mesh->material->sphereMode = c.sphereMode;
        mesh->material->specularLayerCount = c.specularLayers;
        D3D9DrawStateBlock block = PreparedBlock();
        Codes codes = c.start;
        // Starting at -1 shows the output is written for meshes without specular too, as 0.
        int specular = -1;
        ASSERT_TRUE(Setup(mesh, &block, &codes, &specular));
        EXPECT_EQ(codes, c.expected);
        EXPECT_EQ(specular, c.specular ? 1 : 0);
        // After material setup the stage count equals the diffuse layer count; texture setup
        // raises it later.
        EXPECT_EQ(block.stageCount, c.layers);
    }
}

TEST_F(ModelD3D9Material, LightingAndVertexColourSourcesFollowTheTypeAndTheShaders) {
    struct Case {
        const char *name;
        int type;
        bool shaders;
        bool useVertexDiffuse, useVertexSpecular;
        uint32_t lighting, diffuseSource, specularSource, specularEnable;
    };
    // Vertex colours move the diffuse and specular sources to 1 and 2. Toon turns lighting off.
    // Without shaders, toon and toon 2 also use the vertex sources and lose specular even with a
    // specular colour, while special type 5 keeps it.
    const Case cases[] = {
        {"standard", 0, true, false, false, 1, 0, 0, 1},
        {"standard, vertex colours", 0, true, true, true, 1, 1, 2, 1},
        {"toon with shaders", 1, true, false, false, 0, 0, 0, 1},
        {"toon without shaders", 1, false, false, false, 0, 1, 2, 0},
        {"toon 2 without shaders", 2, false, false, true, 0, 1, 2, 0},
        {"special without shaders", 5, false, true, false, 0, 1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MaterialSpec spec;
        spec.type = c.type;
        spec.specular = ModelColour{0.5f, 0.5f, 0.5f, 1};
        ModelMesh *mesh = Mesh(spec);
        mesh->base->useVertexDiffuse = c.useVertexDiffuse ? 1 : 0;
        mesh->base->useVertexSpecular = c.useVertexSpecular ? 1 : 0;
        // Shaders are turned off by zeroing the capability. It is restored right after setup, and
        // TearDown restores it again in case the ASSERT leaves early.
        DeviceCaps.programmableShaders = c.shaders ? savedShaders_ : 0;
        SetLightingEnabled(0);
        // Every case starts from the same lighting switches, so its expected lighting state
        // depends only on type, shaders and vertex-colour flags.
        Transforms.lightingOff = 0;
        D3D9DrawStateBlock block = PreparedBlock();
        Codes codes;
        int specular = -1;
        ASSERT_TRUE(Setup(mesh, &block, &codes, &specular));
        DeviceCaps.programmableShaders = savedShaders_;
        EXPECT_EQ(D3D9Cache.renderStates[D3DRS_LIGHTING], c.lighting);
        EXPECT_EQ(D3D9Cache.renderStates[D3DRS_DIFFUSEMATERIALSOURCE], c.diffuseSource);
        EXPECT_EQ(D3D9Cache.renderStates[D3DRS_SPECULARMATERIALSOURCE], c.specularSource);
        EXPECT_EQ(D3D9Cache.renderStates[D3DRS_SPECULARENABLE], c.specularEnable);
        EXPECT_EQ(static_cast<uint32_t>(specular), c.specularEnable);
    }
    // The lighting switch of the graphics core keeps a standard mesh unlit.
    ModelMesh *mesh = Mesh(MaterialSpec{});
    SetLightingEnabled(0);
    D3D9DrawStateBlock block{};
    Codes codes;
    int specular = 0;
    ASSERT_TRUE(Setup(mesh, &block, &codes, &specular));
    EXPECT_EQ(D3D9Cache.renderStates[D3DRS_LIGHTING], 0u);
    EXPECT_EQ(Transforms.lightingOff, 1);
    // The lighting switch is turned back on so no later step of this test runs with lighting off.
    SetLightingEnabled(1);
}

// ---------------------------------------------------------------------------
// Textures, programmable

class ModelD3D9Textures : public ModelD3D9Material {
protected:
    // ModelWhiteGraph is called and checked first, then the default graphs are read. All four must
    // be positive so they differ from 0, the value an empty stage holds.
    void SetUp() override {
        ModelD3D9Material::SetUp();
        ASSERT_GE(ModelWhiteGraph(), 0);
        white_ = ModelDefaultGraphs.white;
        black_ = ModelDefaultGraphs.black;
        step_ = GetDefaultToonGraph(-1);
        smooth_ = GetDefaultToonGraph(-2);
        ASSERT_GT(black_, 0);
        ASSERT_GT(step_, 0);
        ASSERT_GT(smooth_, 0);
    }

    // Four distinct graphs let each stage's expected texture show which source filled it.
    DxHandleValue white_ = -1, black_ = -1, step_ = -1, smooth_ = -1;
};

TEST_F(ModelD3D9Textures, ProgrammableStagesHoldTheMaterialsTexturesAndSamplers) {
    MaterialSpec spec;
    spec.type = 1;
    spec.diffuseLayers = 2;
    spec.normalMapLayers = 1;
    spec.outlineWidth = 0.25f;
    spec.outlineColour = ModelColour{0.1f, 0.2f, 0.3f, 0.4f};
    ModelMesh *mesh = Mesh(spec);
    ModelMaterial *material = mesh->material;
    // Textures: 0 diffuse, 1 normal map, 2 specular map, 3 second diffuse, 4 sphere.
    TextureRig rig(ModelData(model_), {black_, step_, smooth_, white_, step_});
    rig.textures[0].addressU = D3DTADDRESS_CLAMP;
    // Filter 2 gives sampler 0 an anisotropic minifying filter, while filter 0 on texture 3 gives
    // its sampler 7 point sampling with no mip filter.
    rig.textures[0].filter = 2;
    rig.textures[3].filter = 0;
    material->diffuseLayers[0].texture = 0;
    material->diffuseLayers[1].texture = 3;
    // The normal map index is set on the base's material, not on the mesh's material like the
    // others.
    mesh->base->material->normalMapTexture = 1;
    material->specularLayerCount = 1;
    material->specularTexture = 2;
    material->toonDiffuseTexture = -1;
    material->toonSpecularTexture = -2;
    material->sphereTexture = 4;
    material->sphereMode = 2;
    D3D9DrawStateBlock block = PreparedBlock();
    MV1_D3D9_SetupMeshTextures(&block, mesh, 1, 0);
    EXPECT_EQ(block.stageCount, 11);
    // Expected stage layout: 0 diffuse, 1 normal map, 2 specular map, 3 and 4 the built-in ramps
    // for indices -1 and -2, 5 the sphere. Stage 6 stays 0 in the block because the brightness
    // lookup is bound directly. Stage 7 holds the second diffuse texture, and stages 8 to 10 are
    // empty.
    const uintptr_t expected[11] = {Handle(black_),
                                    Handle(step_),
                                    Handle(smooth_),
                                    Handle(step_),
                                    Handle(smooth_),
                                    Handle(step_),
                                    0,
                                    Handle(white_),
                                    0,
                                    0,
                                    0};
    for (int s = 0; s < 11; ++s) {
        EXPECT_EQ(block.stages[s].texture, expected[s]) << "stage " << s;
    }
    EXPECT_EQ(block.stages[0].texCoordIndex, 0);
    EXPECT_EQ(block.stages[0].resultTemp, 0);
    // Sampler 0: the texture's addressing, anisotropic filters; sampler 7 point.
    EXPECT_EQ(D3D9Cache.samplerStates[0][D3DSAMP_ADDRESSU], static_cast<uint32_t>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(D3D9Cache.samplerStates[0][D3DSAMP_ADDRESSV], static_cast<uint32_t>(D3DTADDRESS_WRAP));
    EXPECT_EQ(D3D9Cache.samplerStates[0][D3DSAMP_ADDRESSW], static_cast<uint32_t>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(DeviceSampler(0, D3DSAMP_MINFILTER), static_cast<uint32_t>(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(DeviceSampler(0, D3DSAMP_MAGFILTER), static_cast<uint32_t>(D3DTEXF_LINEAR));
    EXPECT_EQ(DeviceSampler(0, D3DSAMP_MIPFILTER), static_cast<uint32_t>(D3DTEXF_LINEAR));
    EXPECT_EQ(DeviceSampler(7, D3DSAMP_MINFILTER), static_cast<uint32_t>(D3DTEXF_POINT));
    EXPECT_EQ(DeviceSampler(7, D3DSAMP_MIPFILTER), static_cast<uint32_t>(D3DTEXF_NONE));
    // Stage 6: linear and clamped, the brightness lookup bound directly.
    EXPECT_EQ(D3D9Cache.samplerStates[6][D3DSAMP_ADDRESSU], static_cast<uint32_t>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(DeviceSampler(6, D3DSAMP_MINFILTER), static_cast<uint32_t>(D3DTEXF_LINEAR));
    // The brightness lookup goes to stage 6 directly; where the device refuses
    // it the stage stays empty, and the back end's cache says what the device holds.
    ASSERT_NE(D3D9Shaders.brightnessVolume, nullptr);
    const void *bound = DeviceTexture(6);
    EXPECT_TRUE(bound == nullptr || bound == static_cast<IDirect3DResource9 *>(D3D9Shaders.brightnessVolume));
    EXPECT_EQ(static_cast<const void *>(D3D9Cache.textures[6]), bound);
    // The outline colour and the inverse width in the pixel registers of layer 2.
    const float *pixel = LayerFloats(kD3D9PixelFloat, 6);
    // The outline colour as given, then the inverse width 1 / 0.25 = 4 repeated in all four lanes.
    const float registers[8] = {0.1f, 0.2f, 0.3f, 0.4f, 4.0f, 4.0f, 4.0f, 4.0f};
    EXPECT_EQ(std::memcmp(pixel, registers, sizeof registers), 0);
    // No transform: the identity rows.
    const float rows[8] = {1, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(LayerFloats(kD3D9VertexFloat, 88), rows, sizeof rows), 0);
}

TEST_F(ModelD3D9Textures, BuiltInRampsByNegativeIndexAndBadIndicesGiveNoTexture) {
    struct Case {
        const char *name;
        int type;
        int diffuseTexture, toonDiffuse, toonSpecular, sphere, second;
        uintptr_t stage0, stage3, stage4, stage5, stage7;
        int count;
    };
    // With one model texture (black at index 0), a bad diffuse index falls back to white, and
    // other bad indices give an empty stage. For toon 2 the diffuse ramp -2 is white rather than
    // the smooth ramp. Index 0 for every ramp binds the model's texture. The stage count stays 11
    // in every case.
    const Case cases[] = {
        {"toon: -1 the step ramp, -2 the smooth one", 1, 0, -1, -2, -1, -1, Handle(black_), Handle(step_),
         Handle(smooth_), 0, 0, 11},
        {"toon 2: the diffuse ramp white, the specular ramp built in", 2, 0, -2, -1, -1, -1, Handle(black_),
         Handle(white_), Handle(step_), 0, 0, 11},
        {"indices past the textures", 1, 7, 5, 9, 6, 8, Handle(white_), 0, 0, 0, 0, 11},
        {"negative indices other than the ramps", 1, -3, -3, -9, -1, -4, Handle(white_), 0, 0, 0, 0, 11},
        {"toon ramps as model textures", 1, 0, 0, 0, 0, -1, Handle(black_), Handle(black_), Handle(black_),
         Handle(black_), 0, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MaterialSpec spec;
        spec.type = c.type;
        spec.diffuseLayers = 2;
        spec.outlineWidth = 1.0f;
        ModelMesh *mesh = Mesh(spec);
        // Only index 0 is valid in this rig, so 5 to 9 are past the textures.
        TextureRig rig(ModelData(model_), {black_});
        ModelMaterial *material = mesh->material;
        material->diffuseLayers[0].texture = c.diffuseTexture;
        material->diffuseLayers[1].texture = c.second;
        material->toonDiffuseTexture = c.toonDiffuse;
        material->toonSpecularTexture = c.toonSpecular;
        material->sphereTexture = c.sphere;
        material->sphereMode = 1;
        D3D9DrawStateBlock block = PreparedBlock();
        MV1_D3D9_SetupMeshTextures(&block, mesh, 1, 0);
        EXPECT_EQ(block.stages[0].texture, c.stage0);
        EXPECT_EQ(block.stages[3].texture, c.stage3);
        EXPECT_EQ(block.stages[4].texture, c.stage4);
        EXPECT_EQ(block.stages[5].texture, c.stage5);
        EXPECT_EQ(block.stages[7].texture, c.stage7);
        EXPECT_EQ(block.stageCount, c.count);
    }
}

TEST_F(ModelD3D9Textures, TextureCoordinateRowsComeFromTheFrameAndTheTextureScale) {
    MaterialSpec spec;
    spec.diffuseLayers = 1;
    ModelMesh *mesh = Mesh(spec);
    TextureRig rig(ModelData(model_), {black_});
    mesh->material->diffuseLayers[0].texture = 0;
    ModelFrame *frame = mesh->frame;
    // The expected rows read the first two columns of m: row 0 is 2, 5, 0, 11 and row 1 is 3, 7,
    // 0, 13. Scale then multiplies only the diagonal entries: 2×2 = 4 and 7×0.5 = 3.5.
    float m[4][4] = {{2, 3, 0, 0}, {5, 7, 0, 0}, {0, 0, 1, 0}, {11, 13, 0, 1}};
    struct Case {
        const char *name;
        bool frameTransform;
        float scaleU, scaleV;
        float rows[8];
    };
    const Case cases[] = {
        {"neither", false, 1.0f, 1.00005f, {1, 0, 0, 0, 0, 1, 0, 0}},
        {"frame transform", true, 1.0f, 1.0f, {2, 5, 0, 11, 3, 7, 0, 13}},
        {"frame transform and scale", true, 2.0f, 0.5f, {4, 5, 0, 11, 3, 3.5f, 0, 13}},
        {"scale alone", false, 3.0f, 1.0f, {3, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        frame->uvTransformInUse = c.frameTransform ? 1 : 0;
        std::memcpy(frame->uvTransform, m, sizeof m);
        rig.textures[0].scaleU = c.scaleU;
        rig.textures[0].scaleV = c.scaleV;
        D3D9DrawStateBlock block = PreparedBlock();
        MV1_D3D9_SetupMeshTextures(&block, mesh, 1, 0);
        const float *rows = LayerFloats(kD3D9VertexFloat, 88);
        for (int i = 0; i < 8; ++i) {
            EXPECT_FLOAT_EQ(rows[i], c.rows[i]) << i;
        }
    }
    // The frame is left without a UV transform for the rest of the model's use.
    frame->uvTransformInUse = 0;
}

TEST_F(ModelD3D9Textures, ShadowMapsAndUserTexturesFillTheirStages) {
    MaterialSpec spec;
    ModelMesh *mesh = Mesh(spec);
    const DxHandleValue shadow = static_cast<DxHandleValue>(kHandleTypeShadowMap << kHandleTypeShift | 5);
    // Shadow map slot 1 is expected on stage 9, while stage 8 for slot 0 stays empty.
    DrawSettings.shadowMaps[1] = shadow;
    DrawSettings.shaderTextures[13] = step_;
    // Per-stage addressing for user texture 13; its sampler is expected to take these values once
    // user textures are bound.
    Transforms.addressU[13] = D3DTADDRESS_CLAMP;
    Transforms.addressV[13] = D3DTADDRESS_WRAP;
    Transforms.addressW[13] = D3DTADDRESS_CLAMP;
    DrawSettings.samplingMode = 0;
    // Restored right after the second call and before its checks, so the switch never stays on
    // past this test.
    const int32_t savedUser = ModelD3D11UseUserShaders;
    D3D9DrawStateBlock block = PreparedBlock();
    MV1_D3D9_SetupMeshTextures(&block, mesh, 1, 0);
    EXPECT_EQ(block.stageCount, 11);
    EXPECT_EQ(block.stages[8].texture, 0u);
    EXPECT_EQ(block.stages[9].texture, static_cast<uintptr_t>(shadow));
    EXPECT_EQ(block.stages[13].texture, 0u) << "user textures only with the user-shader switch";
    EXPECT_EQ(D3D9Cache.samplerStates[9][D3DSAMP_ADDRESSU], static_cast<uint32_t>(D3DTADDRESS_CLAMP));

    ModelD3D11UseUserShaders = 1;
    DrawSettings.samplingMode = 0;
    block = PreparedBlock();
    MV1_D3D9_SetupMeshTextures(&block, mesh, 1, 0);
    ModelD3D11UseUserShaders = savedUser;
    DrawSettings.shadowMaps[1] = 0;
    DrawSettings.shaderTextures[13] = 0;
    // With user shaders the count rises to 14 to reach stage 13. Stage 12 in between is left empty
    // with coordinate index 0.
    EXPECT_EQ(block.stageCount, 14);
    EXPECT_EQ(block.stages[13].texture, Handle(step_));
    EXPECT_EQ(block.stages[12].texture, 0u);
    EXPECT_EQ(block.stages[12].texCoordIndex, 0);
    EXPECT_EQ(D3D9Cache.samplerStates[13][D3DSAMP_ADDRESSU], static_cast<uint32_t>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(D3D9Cache.samplerStates[13][D3DSAMP_ADDRESSV], static_cast<uint32_t>(D3DTADDRESS_WRAP));
    EXPECT_EQ(DeviceSampler(13, D3DSAMP_MINFILTER), static_cast<uint32_t>(D3DTEXF_POINT))
        << "the sampling mode as it was before the model's own samplers";
}

// ---------------------------------------------------------------------------
// Textures, fixed function

TEST_F(ModelD3D9Textures, FixedStagesOfStandardMaterials) {
    struct Case {
        const char *name;
        int layers, secondBlend, blendParam, blendMode;
        std::vector<StageOps> stages; // the stages before the terminator
    };
    // The second blend picks the second stage's operation: 1 add, 2 modulate, 3 modulate twice, 0
    // blend by texture alpha. A blend parameter of 128 appends the factor stage, and mode 11
    // replaces it with a blend by the factor's alpha.
    const Case cases[] = {
        {"one texture, opaque", 1, 0, 255, 1, {kModulate}},
        {"second texture added", 2, 1, 255, 1, {kModulate, OnCurrent(D3DTOP_ADD)}},
        {"second texture modulated", 2, 2, 255, 1, {kModulate, OnCurrent(D3DTOP_MODULATE)}},
        {"second texture modulated twice", 2, 3, 255, 1, {kModulate, OnCurrent(D3DTOP_MODULATE2X)}},
        {"second texture by its alpha", 2, 0, 255, 1, {kModulate, OnCurrent(D3DTOP_BLENDTEXTUREALPHA)}},
        {"translucent", 1, 0, 128, 1, {kModulate, kFactor}},
        {"translucent mode 11",
         1,
         0,
         128,
         11,
         {kModulate,
          {D3DTOP_BLENDFACTORALPHA, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MaterialSpec spec;
        spec.diffuseLayers = c.layers;
        spec.secondLayerBlend = c.secondBlend;
        spec.blendParam = c.blendParam;
        spec.blendMode = c.blendMode;
        ModelMesh *mesh = Mesh(spec);
        TextureRig rig(ModelData(model_), {black_, step_});
        mesh->material->diffuseLayers[0].texture = 0;
        mesh->material->diffuseLayers[1].texture = 1;
        D3D9DrawStateBlock block = PreparedBlock();
        Codes codes;
        int specular = 0;
        ASSERT_TRUE(Setup(mesh, &block, &codes, &specular));
        // Material setup runs first: its specular result is passed on, and the translucency it
        // works out decides the factor stage. A shaders argument of 0 selects the fixed path.
        MV1_D3D9_SetupMeshTextures(&block, mesh, 0, specular);
        const int n = static_cast<int>(c.stages.size());
        // The count includes the terminator, hence n + 1.
        ASSERT_EQ(block.stageCount, n + 1);
        for (int s = 0; s < n; ++s) {
            EXPECT_EQ(OpsOf(block.stages[s]), c.stages[s]) << "stage " << s;
            EXPECT_EQ(block.stages[s].resultTemp, 0);
        }
        EXPECT_EQ(OpsOf(block.stages[n]), kTerminator);
        EXPECT_EQ(block.stages[n].texture, 0u);
        EXPECT_EQ(block.stages[0].texture, Handle(black_));
        if (c.layers > 1) {
            EXPECT_EQ(block.stages[1].texture, Handle(step_));
            EXPECT_EQ(block.stages[1].texCoordIndex, 1);
        }
        // The block's stage states reach the device.
        EXPECT_EQ(D3D9Cache.stageStates[0][D3DTSS_COLOROP], static_cast<uint32_t>(D3DTOP_MODULATE));
        EXPECT_EQ(D3D9Cache.stageStates[n][D3DTSS_COLOROP], static_cast<uint32_t>(D3DTOP_DISABLE));
    }
}

TEST_F(ModelD3D9Textures, FixedStagesOfToonMaterials) {
    struct Case {
        const char *name;
        bool temp; // the device can write D3DTA_TEMP
        int type, toonDiffuseMode, toonSpecularMode, sphere, sphereMode;
        std::vector<StageOps> stages;
        std::vector<uintptr_t> textures;
        std::vector<int> indices;
    };
    // The diffuse ramp is blended onto the current colour by the ramp texture's alpha.
    const StageOps rampBlend = OnCurrent(D3DTOP_BLENDTEXTUREALPHA);
    const StageOps specularAdd{D3DTOP_ADD,        D3DTA_SPECULAR, D3DTA_CURRENT,
                               D3DTOP_SELECTARG1, D3DTA_CURRENT,  D3DTA_CURRENT};
    // Rig textures: 0 diffuse, 1 sphere, 2 diffuse ramp, 3 specular ramp. Toon 2 puts the sphere
    // second and the ramp third, with coordinate indices 2 and 1, and ends with a textureless
    // stage adding the vertex specular. Sphere mode 3 with diffuse mode 1 drops the sphere stage
    // and leaves the ramp stage's operations untouched.
    std::vector<Case> cases = {
        {"toon 2, adding sphere",
         false,
         2,
         0,
         0,
         1,
         1,
         {kModulate, OnCurrent(D3DTOP_ADD), rampBlend, specularAdd},
         {Handle(black_), Handle(step_), Handle(smooth_), 0},
         {0, 2, 1, -1}},
        {"toon 2, multiplying sphere, diffuse mode 2",
         true,
         2,
         2,
         0,
         1,
         2,
         {kModulate, OnCurrent(D3DTOP_MODULATE), OnCurrent(D3DTOP_MODULATE), specularAdd},
         {Handle(black_), Handle(step_), Handle(smooth_), 0},
         {0, 2, 1, -1}},
        {"toon 2, sphere mode 3 and diffuse mode 1 keep stage operations",
         false,
         2,
         1,
         0,
         1,
         3,
         {kModulate, kKeep, specularAdd},
         {Handle(black_), Handle(smooth_), 0},
         {0, 1, -1}},
    };
    {
        const StageOps modulateSpecular{D3DTOP_MODULATE,   D3DTA_TEXTURE, D3DTA_SPECULAR,
                                        D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT};
        // Toon with TEMP: the ramp result waits in TEMP while the specular ramp is multiplied by
        // the vertex specular. The last stage merges TEMP back: specular mode 0 blends by the
        // current alpha, and mode 1 adds.
        cases.push_back({"toon, specular mode 0 through TEMP",
                         true,
                         1,
                         0,
                         0,
                         -1,
                         0,
                         {kModulate,
                          rampBlend,
                          modulateSpecular,
                          {D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, kTemp, D3DTOP_SELECTARG1, kTemp, D3DTA_CURRENT}},
                         {Handle(black_), Handle(smooth_), Handle(white_), 0},
                         {0, 1, 2, 0}});
        cases.push_back({"toon, specular mode 1 through TEMP",
                         true,
                         1,
                         0,
                         1,
                         -1,
                         0,
                         {kModulate,
                          rampBlend,
                          modulateSpecular,
                          {D3DTOP_ADD, kTemp, D3DTA_CURRENT, D3DTOP_SELECTARG1, kTemp, D3DTA_CURRENT}},
                         {Handle(black_), Handle(smooth_), Handle(white_), 0},
                         {0, 1, 2, 0}});
        // Without TEMP, specular mode 0 blends the specular ramp like the diffuse ramp.
        cases.push_back({"toon, specular mode 0",
                         false,
                         1,
                         0,
                         0,
                         -1,
                         0,
                         {kModulate, rampBlend, rampBlend},
                         {Handle(black_), Handle(smooth_), Handle(white_)},
                         {0, 1, 2}});
        cases.push_back({"toon, specular mode 1 adds the built-in ramp of its index",
                         false,
                         1,
                         0,
                         1,
                         -1,
                         0,
                         {kModulate, rampBlend, OnCurrent(D3DTOP_ADD)},
                         {Handle(black_), Handle(smooth_), 0},
                         {0, 1, 2}});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MaterialSpec spec;
        spec.type = c.type;
        spec.diffuseLayers = 1;
        ModelMesh *mesh = Mesh(spec);
        // Textures: 0 diffuse, 1 sphere, 2 toon diffuse ramp, 3 toon specular ramp.
        TextureRig rig(ModelData(model_), {black_, step_, smooth_, white_});
        ModelMaterial *material = mesh->material;
        material->diffuseLayers[0].texture = 0;
        material->sphereTexture = c.sphere;
        material->sphereMode = c.sphereMode;
        material->toonDiffuseTexture = 2;
        material->toonSpecularTexture = 3;
        material->toonDiffuseMode = c.toonDiffuseMode;
        material->toonSpecularMode = c.toonSpecularMode;
        // All four samplers are set to wrap first, so the clamp expected at the end of the loop
        // can only come from the texture setup.
        for (int s = 0; s < 4; ++s) {
            Graphics_D3D9_SetSamplerAddressUVW3(D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, s);
        }
        const int32_t savedTemp = D3D9Device.tempRegister;
        // The TEMP capability is forced for each case and restored before any check, so a failing
        // expectation leaves the device flag as it was.
        D3D9Device.tempRegister = c.temp ? 1 : 0;
        D3D9DrawStateBlock block = PreparedBlock();
        // Device specular is requested, yet it is expected off for toon materials.
        MV1_D3D9_SetupMeshTextures(&block, mesh, 0, 1);
        D3D9Device.tempRegister = savedTemp;
        EXPECT_EQ(D3D9Cache.renderStates[D3DRS_SPECULARENABLE], 0u) << "no device specular for toon";
        const int n = static_cast<int>(c.stages.size());
        ASSERT_EQ(block.stageCount, n + 1);
        for (int s = 0; s < n; ++s) {
            SCOPED_TRACE(testing::Message() << "stage " << s);
            EXPECT_EQ(OpsOf(block.stages[s]), c.stages[s]);
            EXPECT_EQ(block.stages[s].texture, c.textures[s]);
            EXPECT_EQ(block.stages[s].texCoordIndex, c.indices[s]);
        }
        EXPECT_EQ(OpsOf(block.stages[n]), kTerminator);
        EXPECT_EQ(block.stages[1].resultTemp, c.temp && c.type == 1 ? 1 : 0) << "the diffuse ramp waits in TEMP";
        // The result argument is 5 (TEMP) when the ramp waits there, and otherwise 1, the current
        // result.
        EXPECT_EQ(D3D9Cache.stageStates[1][D3DTSS_RESULTARG], c.temp && c.type == 1 ? 5u : 1u);
        // Ramps are clamped on the fixed path.
        EXPECT_EQ(D3D9Cache.samplerStates[c.sphere >= 0 && c.sphereMode != 3 ? 2 : 1][D3DSAMP_ADDRESSU],
                  static_cast<uint32_t>(D3DTADDRESS_CLAMP));
    }
}

TEST_F(ModelD3D9Textures, FixedPathTextureTransformsScaleTheFrameMatrix) {
    MaterialSpec spec;
    spec.diffuseLayers = 1;
    ModelMesh *mesh = Mesh(spec);
    TextureRig rig(ModelData(model_), {black_});
    mesh->material->diffuseLayers[0].texture = 0;
    D3D9DrawStateBlock block = PreparedBlock();
    rig.textures[0].scaleU = 2.0f;
    rig.textures[0].scaleV = 4.0f;
    MV1_D3D9_SetupMeshTextures(&block, mesh, 0, 0);
    // A scale other than 1 enables the transform on all four stage slots, not only the textured
    // one.
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(D3D9Cache.textureTransformEnable[s], 1);
    }
    EXPECT_FLOAT_EQ(D3D9Cache.textureTransform[0].m[0][0], 2.0f);
    // The scaled matrix is expected on stage 3 as well as stage 0.
    EXPECT_FLOAT_EQ(D3D9Cache.textureTransform[3].m[1][1], 4.0f);
    EXPECT_FLOAT_EQ(D3D9Cache.textureTransform[0].m[2][2], 1.0f) << "the identity without a frame transform";
    rig.textures[0].scaleU = 1.0f;
    rig.textures[0].scaleV = 1.0f;
    // With the scale back at 1, nothing but the frame's own UV flag is left to enable a transform.
    MV1_D3D9_SetupMeshTextures(&block, mesh, 0, 0);
    EXPECT_EQ(D3D9Cache.textureTransformEnable[0], 0) << "the frame's own flag";
}

// ---------------------------------------------------------------------------
// Outline

TEST_F(ModelD3D9Textures, OutlineStagesDrawWithWhite) {
    struct Case {
        const char *name;
        int blendParam, blendMode;
        std::vector<StageOps> stages;
    };
    // Outline stages keep only white modulated by diffuse, plus the factor stage when translucent,
    // whatever textures the material has.
    const Case cases[] = {
        {"opaque", 255, 1, {kModulate}},
        {"translucent", 100, 1, {kModulate, kFactor}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MaterialSpec spec;
        spec.type = 1;
        spec.blendParam = c.blendParam;
        spec.blendMode = c.blendMode;
        ModelMesh *mesh = Mesh(spec);
        D3D9DrawStateBlock block = PreparedBlock();
        Codes codes;
        int specular = 0;
        ASSERT_TRUE(Setup(mesh, &block, &codes, &specular));
        // Material setup runs first because the outline's factor stage follows the translucency it
        // works out.
        MV1_D3D9_SetupOutlineStages(mesh, &block, 0);
        const int n = static_cast<int>(c.stages.size());
        ASSERT_EQ(block.stageCount, n + 1);
        for (int s = 0; s < n; ++s) {
            EXPECT_EQ(OpsOf(block.stages[s]), c.stages[s]) << s;
        }
        EXPECT_EQ(OpsOf(block.stages[n]), kTerminator);
        EXPECT_EQ(block.stages[0].texture, Handle(white_));
    }
    // Programmable: three stages, white in the first, the others as they were.
    ModelMesh *mesh = Mesh(MaterialSpec{});
    D3D9DrawStateBlock block = PreparedBlock();
    // Stage 1 is seeded so the check below shows the programmable outline leaves it alone.
    block.stages[1].texture = Handle(step_);
    MV1_D3D9_SetupOutlineStages(mesh, &block, 1);
    EXPECT_EQ(block.stageCount, 3);
    EXPECT_EQ(block.stages[0].texture, Handle(white_));
    EXPECT_EQ(block.stages[0].texCoordIndex, 0);
    EXPECT_EQ(block.stages[1].texture, Handle(step_));
    // The cache shows stage 2 reading coordinate set 2 after the programmable outline set-up.
    EXPECT_EQ(D3D9Cache.stageStates[2][D3DTSS_TEXCOORDINDEX], 2u);
}

} // namespace
