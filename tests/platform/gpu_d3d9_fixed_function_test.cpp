// The Direct3D 9 face's fixed-function pipeline on a real OpenGL 3.3 context
// (Mesa llvmpipe headless): vertex lighting, texture-coordinate sizes and
// transforms, and the temporary register of the texture stages.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9_face_read_back.h"
#include "platform/gpu/d3d9_face.h"
#include "platform/gpu/gl_api.h"

namespace {

// Tests the Direct3D 9 device's fixed-function vertex lighting, texture-coordinate layouts and
// transforms, and the texture-stage temporary register by drawing and reading pixels back. The
// fixture opens the GPU core and a device for each test, turns any GPU core log message into a
// failure, and releases everything in TearDown. Each test sets lights, materials, transforms or
// stage states, draws geometry that covers the target with DrawPrimitiveUP, reads the back buffer
// and compares chosen pixels with colours worked out by hand. Device state carries over between
// the cases of a loop, so each case sets again every state it varies. LitVertex holds position,
// normal and the two vertex colours in the order kLitFvf names them.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t diffuse, specular;
};
// The FVF bits must describe LitVertex field for field, since DrawPrimitiveUP reads each vertex at
// a stride of sizeof(LitVertex).
constexpr uint32_t kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

// An expected colour in floats; channels above 1 are allowed, because ExpectColour clamps them as
// the output does.
struct Rgb {
    float r, g, b;
};

class GpuD3D9FixedFunctionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OpenGpuCore(nullptr), 0) << GpuCoreError();
        // Any text the GPU core logs during a test becomes a test failure.
        SetGpuCoreLogSink([](const char *text) { ADD_FAILURE() << text; });
        GpuD3D9NarrowCaps({});
        auto create = reinterpret_cast<Direct3DCreate9Function>(GetGpuCoreD3D9Entry("Direct3DCreate9"));
        ASSERT_NE(create, nullptr);
        d3d_ = create(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS parameters;
        parameters.BackBufferWidth = kFaceTestSize;
        parameters.BackBufferHeight = kFaceTestSize;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        // The back buffer is kFaceTestSize square, so a pixel at row r and column c is
        // ReadBackBuffer()[r * kFaceTestSize + c].
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &parameters, &device_),
                  D3D_OK);
        // With no culling, a triangle draws whatever its winding.
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Stage 0 passes the lit colour on, alpha included (no texture is set).
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    }

    // Releases in reverse order of creation. The null checks matter because a failed ASSERT in
    // SetUp leaves later pointers null, and gtest still runs TearDown.
    void TearDown() override {
        if (texture_ != nullptr) {
            texture_->Release();
        }
        if (device_ != nullptr) {
            device_->Release();
        }
        if (d3d_ != nullptr) {
            d3d_->Release();
        }
        SetGpuCoreLogSink(nullptr);
        CloseGpuCore();
    }

    std::vector<uint32_t> ReadBackBuffer() { return ReadD3D9BackBuffer(device_, kFaceTestSize); }

    // A triangle covering the whole target in clip space (identity matrices),
    // at depth 0.5, every vertex with its own normal, the same colours.
    uint32_t DrawLitTriangle(const float (*normals)[3], uint32_t diffuse = 0xFFFFFFFF, uint32_t specular = 0,
                             const float shift[3] = nullptr) {
        // An oversized triangle: its long edge x + y = 2 passes through (1, 1), so the clip square
        // from -1 to 1 is covered whole.
        const float corners[3][2] = {{-1, -1}, {-1, 3}, {3, -1}};
        const float none[3] = {0, 0, 0};
        // The shift is subtracted from every position, so a world matrix that adds it back puts
        // the triangle at the default place.
        shift = shift != nullptr ? shift : none;
        LitVertex vertices[3];
        for (int i = 0; i < 3; ++i) {
            vertices[i] = {corners[i][0] - shift[0],
                           corners[i][1] - shift[1],
                           0.5f - shift[2],
                           normals[i][0],
                           normals[i][1],
                           normals[i][2],
                           diffuse,
                           specular};
        }
        // Clearing to 0 first means an unlit or undrawn pixel reads as 0, black with alpha 0.
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
        EXPECT_EQ(device_->SetFVF(kLitFvf), D3D_OK);
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(LitVertex)), D3D_OK);
        // The sample is the pixel at row 8, column 8.
        return ReadBackBuffer()[8 * kFaceTestSize + 8];
    }

    uint32_t DrawFacingCamera(uint32_t diffuse = 0xFFFFFFFF, uint32_t specular = 0) {
        // Normals along -z face the camera and point against the +z direction of the directional
        // lights.
        const float normals[3][3] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
        return DrawLitTriangle(normals, diffuse, specular);
    }

    // A 2 x 2 texture: red, green on top; blue, white below.
    void MakeQuadrantTexture() {
        ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture_->LockRect(0, &locked, nullptr, 0), D3D_OK);
        const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
        for (int y = 0; y < 2; ++y) {
            // Copies two texels (8 bytes) per row at the locked Pitch, which may be wider than the
            // row's texels.
            std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch, texels + 2 * y, 8);
        }
        texture_->UnlockRect(0);
        // texture_ is kept so TearDown releases it.
        device_->SetTexture(0, texture_);
    }

    IDirect3D9 *d3d_ = nullptr;
    IDirect3DDevice9 *device_ = nullptr;
    IDirect3DTexture9 *texture_ = nullptr;
};

// For example, Channel(0xFF408020, 8) gives 0x80 = 128; shifts 16, 8, 0 and 24 give red, green,
// blue and alpha.
int Channel(uint32_t argb, int shift) {
    return static_cast<int>((argb >> shift) & 0xFF);
}

// Each channel may differ by 2 from the expectation; an alpha of -1 skips the alpha check.
void ExpectColour(uint32_t argb, Rgb expected, const std::string &what, int alpha = -1) {
    // Example: an expected 0.55 + 1 clamps to 1 and becomes 255.
    auto byte = [](float value) { return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
    EXPECT_NEAR(Channel(argb, 16), byte(expected.r), 2) << what;
    EXPECT_NEAR(Channel(argb, 8), byte(expected.g), 2) << what;
    EXPECT_NEAR(Channel(argb, 0), byte(expected.b), 2) << what;
    if (alpha >= 0) {
        EXPECT_NEAR(Channel(argb, 24), alpha, 2) << what;
    }
}

// With Attenuation0 1 and the other terms 0, attenuation is 1; a range of 100 reaches every
// vertex.
D3DLIGHT9 Light(int type, D3DCOLORVALUE diffuse) {
    D3DLIGHT9 light{};
    light.Type = type;
    light.Diffuse = diffuse;
    light.Range = 100;
    light.Attenuation0 = 1;
    return light;
}

// Only diffuse is set: ambient, specular and emissive stay black and the power is 0.
D3DMATERIAL9 WhiteMaterial() {
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    return material;
}

// The vertices of DrawLitTriangle lie at distance sqrt(12) from (1, 1, -1.5),
// each at 54.7 degrees off the +z axis (cosine 2 / sqrt(12)).
const float kToLight[3][3] = {{2, 2, -2}, {2, -2, -2}, {-2, 2, -2}};
// About 3.464.
const float kDistance = std::sqrt(12.0f);
// About 0.577: the cosine between the spot axis +z and the direction from the light to a vertex.
const float kRho = 2.0f / kDistance;

struct LightCase {
    const char *name;
    D3DLIGHT9 light;
    bool facingLight; // normals towards the light's position, else towards the camera
    Rgb expected;
};

// Expected colours are light diffuse (0.8, 0.6, 0.4) times material diffuse (1, 0.5, 1), i.e.
// (0.8, 0.3, 0.4), times the case's angle, distance and cone factors.
TEST_F(GpuD3D9FixedFunctionTest, EachLightKindLightsTheMaterialAsComputed) {
    D3DLIGHT9 directional = Light(D3DLIGHT_DIRECTIONAL, {0.8f, 0.6f, 0.4f, 1});
    // Pointing +z, straight at normals of (0, 0, -1): N·L is 1.
    directional.Direction = {0, 0, 1};
    D3DLIGHT9 slanted = directional;
    // (0, 1, 1) normalises to 45 degrees off the normal, so N·L is 0.7071.
    slanted.Direction = {0, 1, 1};
    D3DLIGHT9 point = Light(D3DLIGHT_POINT, {0.8f, 0.6f, 0.4f, 1});
    point.Position = {1, 1, -1.5f};
    point.Attenuation0 = 0.5f;
    point.Attenuation1 = 0.25f;
    // A range of 4 reaches the vertices at 3.464; the range of 3 below does not, so that case is
    // black.
    point.Range = 4;
    D3DLIGHT9 pointOutOfRange = point;
    pointOutOfRange.Range = 3;
    D3DLIGHT9 spot = point;
    spot.Type = D3DLIGHT_SPOT;
    spot.Direction = {0, 0, 1};
    // Theta and Phi are whole cone angles; their halves have cosines 0.8 and 0.4, and rho 0.577
    // lies between them.
    spot.Theta = 2 * std::acos(0.8f);
    spot.Phi = 2 * std::acos(0.4f);
    spot.Falloff = 1;
    D3DLIGHT9 spotFalloff = spot;
    spotFalloff.Falloff = 2;
    D3DLIGHT9 spotOutside = spot;
    // The outer half-angle now has cosine 0.7, above rho 0.577, so the vertices lie outside the
    // cone and stay black.
    spotOutside.Phi = 2 * std::acos(0.7f);
    D3DLIGHT9 spotInsideTheta = spot;
    // The inner half-angle's cosine 0.5 is below rho 0.577, so the vertices are inside theta and
    // get the full light.
    spotInsideTheta.Theta = 2 * std::acos(0.5f);
    // 1 / (0.5 + 0.25 × 3.464) = 1 / 1.366, about 0.732.
    const float attenuation = 1.0f / (0.5f + 0.25f * kDistance);
    // (0.577 - 0.4) / 0.4, about 0.443; the light raises it to the power Falloff, hence cone
    // squared for falloff 2.
    const float cone = (kRho - 0.4f) / (0.8f - 0.4f);
    const LightCase cases[] = {
        {"directional head-on", directional, false, {0.8f, 0.3f, 0.4f}},
        {"directional at 45 degrees", slanted, false, {0.8f * 0.7071f, 0.3f * 0.7071f, 0.4f * 0.7071f}},
        {"point in range", point, true, {0.8f * attenuation, 0.3f * attenuation, 0.4f * attenuation}},
        {"point out of range", pointOutOfRange, true, {0, 0, 0}},
        {"spot between theta and phi",
         spot,
         true,
         {0.8f * attenuation * cone, 0.3f * attenuation * cone, 0.4f * attenuation * cone}},
        {"spot with falloff 2",
         spotFalloff,
         true,
         {0.8f * attenuation * cone * cone, 0.3f * attenuation * cone * cone, 0.4f * attenuation * cone * cone}},
        {"spot outside phi", spotOutside, true, {0, 0, 0}},
        {"spot inside theta", spotInsideTheta, true, {0.8f * attenuation, 0.3f * attenuation, 0.4f * attenuation}},
    };
    D3DMATERIAL9 material = WhiteMaterial();
    material.Diffuse = {1, 0.5f, 1, 0.5f};
    ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
    // Without this, the default diffuse source would take the vertices' white colour 1 in place of
    // the material.
    device_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    for (const LightCase &c : cases) {
        // Light 0 is replaced for each case, so no earlier case's light remains.
        ASSERT_EQ(device_->SetLight(0, &c.light), D3D_OK);
        ASSERT_EQ(device_->LightEnable(0, 1), D3D_OK);
        float normals[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k) {
                // Facing the light, each normal is that vertex's kToLight vector, so N·L is 1 once
                // normalised; otherwise it is (0, 0, -1).
                normals[i][k] = c.facingLight ? kToLight[i][k] : (k == 2 ? -1.0f : 0.0f);
            }
        }
        // The material's diffuse alpha stays the vertex alpha.
        ExpectColour(DrawLitTriangle(normals), c.expected, c.name, 128);
    }
}

TEST_F(GpuD3D9FixedFunctionTest, AmbientEmissiveAndMaterialSourcesMakeTheColour) {
    D3DMATERIAL9 material = WhiteMaterial();
    material.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    material.Ambient = {1, 0.5f, 0, 1};
    material.Emissive = {0.1f, 0.2f, 0.3f, 0};
    material.Specular = {1, 1, 1, 1};
    ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
    D3DLIGHT9 light = Light(D3DLIGHT_DIRECTIONAL, {0.5f, 0.5f, 0.5f, 1});
    light.Direction = {0, 0, 1};
    light.Ambient = {0.2f, 0.2f, 0.2f, 1};
    light.Specular = {0.25f, 0.5f, 1, 1};
    ASSERT_EQ(device_->SetLight(0, &light), D3D_OK);
    // The global ambient 0x00404040 as a float, 64 / 255 per channel.
    const float global = 64.0f / 255.0f;
    const uint32_t vertexDiffuse = 0x80FF8000;  // (1, 0.5, 0), alpha 128
    const uint32_t vertexSpecular = 0x00204080; // (0.125, 0.25, 0.5)
    // The vertex specular colour 0x00204080 as floats.
    const float specular[3] = {32 / 255.0f, 64 / 255.0f, 128 / 255.0f};
    // With the light on: diffuse 0.5 × 0.5 = 0.25 per channel, light ambient 0.2 × material
    // ambient (1, 0.5, 0) = (0.2, 0.1, 0), and emissive (0.1, 0.2, 0.3) sum to 0.55 in each
    // channel; specular from the material adds (0.25, 0.5, 1), clamped to (0.8, 1, 1).
    struct Case {
        const char *name;
        bool lightOn;
        uint32_t ambient;
        uint32_t diffuseSource, specularSource, specularEnable;
        Rgb expected;
        int alpha;
    } cases[] = {
        {"global ambient and emissive, no light",
         false,
         0x00404040,
         D3DMCS_MATERIAL,
         D3DMCS_MATERIAL,
         0,
         {global + 0.1f, 0.5f * global + 0.2f, 0.3f},
         255},
        {"light ambient scaled by the material ambient",
         true,
         0,
         D3DMCS_MATERIAL,
         D3DMCS_MATERIAL,
         0,
         {0.25f + 0.2f + 0.1f, 0.25f + 0.1f + 0.2f, 0.25f + 0.3f},
         255},
        {"diffuse from vertex colour 1",
         true,
         0,
         D3DMCS_COLOR1,
         D3DMCS_MATERIAL,
         0,
         {0.5f + 0.2f + 0.1f, 0.25f + 0.1f + 0.2f, 0.3f},
         128},
        {"diffuse from vertex colour 2",
         true,
         0,
         D3DMCS_COLOR2,
         D3DMCS_MATERIAL,
         0,
         {0.5f * specular[0] + 0.3f, 0.5f * specular[1] + 0.3f, 0.5f * specular[2] + 0.3f},
         0},
        // Power 0: the highlight is the full specular light wherever it shines.
        {"specular from the material added after the stages",
         true,
         0,
         D3DMCS_MATERIAL,
         D3DMCS_MATERIAL,
         1,
         {0.55f + 0.25f, 0.55f + 0.5f, 0.55f + 1},
         255},
        {"specular from vertex colour 2",
         true,
         0,
         D3DMCS_MATERIAL,
         D3DMCS_COLOR2,
         1,
         {0.55f + 0.25f * specular[0], 0.55f + 0.5f * specular[1], 0.55f + specular[2]},
         255},
    };
    // Every case sets all four render states and the light's enable, since they persist from the
    // previous case.
    for (const Case &c : cases) {
        device_->SetRenderState(D3DRS_AMBIENT, c.ambient);
        device_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, c.diffuseSource);
        device_->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, c.specularSource);
        device_->SetRenderState(D3DRS_SPECULARENABLE, c.specularEnable);
        device_->LightEnable(0, c.lightOn ? 1 : 0);
        // Alpha follows the diffuse source: material alpha 1 gives 255, colour 1 gives 128, and
        // colour 2 (alpha byte 0) gives 0.
        ExpectColour(DrawFacingCamera(vertexDiffuse, vertexSpecular), c.expected, c.name, c.alpha);
    }
}

TEST_F(GpuD3D9FixedFunctionTest, LightingOffOrWithoutNormalsTakesTheVertexColours) {
    D3DLIGHT9 light = Light(D3DLIGHT_DIRECTIONAL, {0.5f, 0.5f, 0.5f, 1});
    light.Direction = {0, 0, 1};
    device_->SetLight(0, &light);
    device_->LightEnable(0, 1);
    const D3DMATERIAL9 material = WhiteMaterial();
    device_->SetMaterial(&material);
    device_->SetRenderState(D3DRS_LIGHTING, 0);
    ExpectColour(DrawFacingCamera(0xFF408020), {64 / 255.0f, 128 / 255.0f, 32 / 255.0f}, "lighting off", 255);
    // Specular on without lighting adds the vertex's second colour.
    device_->SetRenderState(D3DRS_SPECULARENABLE, 1);
    // 0x40 + 0x10 = 0x50 = 80, 0x80 + 0x10 = 144, 0x20 + 0x10 = 48.
    ExpectColour(DrawFacingCamera(0xFF408020, 0x00101010), {80 / 255.0f, 144 / 255.0f, 48 / 255.0f},
                 "lighting off, specular on", 255);
    device_->SetRenderState(D3DRS_SPECULARENABLE, 0);
    // Lighting on, but the vertices have no normal.
    device_->SetRenderState(D3DRS_LIGHTING, 1);
    struct Plain {
        float x, y, z;
        uint32_t diffuse;
    } vertices[3] = {{-1, -1, 0.5f, 0xFF408020}, {-1, 3, 0.5f, 0xFF408020}, {3, -1, 0.5f, 0xFF408020}};
    // The format has no D3DFVF_NORMAL, so the lit path has no normals to use.
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(Plain)), D3D_OK);
    ExpectColour(ReadBackBuffer()[8 * kFaceTestSize + 8], {64 / 255.0f, 128 / 255.0f, 32 / 255.0f}, "no normals", 255);
}

TEST_F(GpuD3D9FixedFunctionTest, OnlyTheFirstEightEnabledLightsCountAndAnUnsetLightIsWhite) {
    const D3DMATERIAL9 material = WhiteMaterial();
    device_->SetMaterial(&material);
    // Ten lights of 0.05 each; light 3 is left disabled, so nine are enabled.
    for (uint32_t i = 0; i < 10; ++i) {
        D3DLIGHT9 light = Light(D3DLIGHT_DIRECTIONAL, {0.05f, 0.05f, 0.05f, 1});
        light.Direction = {0, 0, 1};
        device_->SetLight(i, &light);
        device_->LightEnable(i, i != 3 ? 1 : 0);
    }
    // Lights 0-2 and 4-8 are the eight; light 9 is left out.
    ExpectColour(DrawFacingCamera(), {0.4f, 0.4f, 0.4f}, "eight of nine enabled lights");
    // Light 0 now gives 0.45 red; with the seven other counted lights at 0.05, red is 0.45 + 0.35
    // = 0.8.
    D3DLIGHT9 brighter = Light(D3DLIGHT_DIRECTIONAL, {0.45f, 0.05f, 0.05f, 1});
    brighter.Direction = {0, 0, 1};
    device_->SetLight(0, &brighter);
    ExpectColour(DrawFacingCamera(), {0.8f, 0.4f, 0.4f}, "a light's colour changed");
    // Lights 0-2 and 4-7 remain: red 0.45 + 6 × 0.05 = 0.75, the other channels 7 × 0.05 = 0.35.
    device_->LightEnable(9, 0);
    device_->LightEnable(8, 0);
    ExpectColour(DrawFacingCamera(), {0.75f, 0.35f, 0.35f}, "seven lights");
    // A light enabled without being set is white and directional along +z.
    device_->LightEnable(20, 1);
    // The white default light added to 0.75 passes 1, and every channel clamps to full.
    ExpectColour(DrawFacingCamera(), {1, 1, 1}, "a default light");
}

TEST_F(GpuD3D9FixedFunctionTest, TheViewMatrixPlacesLightsAndPositionsInViewSpace) {
    // The vertices are given 1.5 left and 0.5 nearer, the world moves them
    // back (1.5, 0, 2.5), and the view moves everything by (0, 0, -2): in
    // view space they lie as DrawLitTriangle's do. The point light is given
    // in world space and lands where their light needs it.
    D3DMATRIX world{};
    D3DMATRIX view{};
    for (int i = 0; i < 4; ++i) {
        world.m[i][i] = view.m[i][i] = 1;
    }
    // D3DMATRIX is applied to row vectors, so translations sit in row 3: the world adds (1.5, 0,
    // 2.5) and the view adds (0, 0, -2).
    world.m[3][0] = 1.5f;
    world.m[3][2] = 2.5f;
    view.m[3][2] = -2;
    device_->SetTransform(D3DTS_WORLD, &world);
    device_->SetTransform(D3DTS_VIEW, &view);
    const D3DMATERIAL9 material = WhiteMaterial();
    device_->SetMaterial(&material);
    D3DLIGHT9 point = Light(D3DLIGHT_POINT, {0.8f, 0.6f, 0.4f, 1});
    point.Position = {1, 1, 0.5f}; // view space (1, 1, -1.5)
    point.Attenuation0 = 0.5f;
    point.Attenuation1 = 0.25f;
    point.Range = 4;
    device_->SetLight(0, &point);
    device_->LightEnable(0, 1);
    const float attenuation = 1.0f / (0.5f + 0.25f * kDistance);
    // The vertices start at (x - 1.5, y, 0); the world moves them to z 2.5 and the view to z 0.5,
    // the depth DrawLitTriangle uses unshifted.
    const float shift[3] = {1.5f, 0, 0.5f};
    ExpectColour(DrawLitTriangle(kToLight, 0xFFFFFFFF, 0, shift),
                 {0.8f * attenuation, 0.6f * attenuation, 0.4f * attenuation}, "moved world and view");
    // The triangle's left edge lies at x = -1 in clip space: every column is covered.
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // The target was cleared to 0, so a nonzero pixel means the triangle reached that column.
    EXPECT_NE(pixels[8 * kFaceTestSize + 0], 0u);
    EXPECT_NE(pixels[8 * kFaceTestSize + 15], 0u);
}

TEST_F(GpuD3D9FixedFunctionTest, TextureCoordinateSizesAndTransformsPlaceTheTexture) {
    MakeQuadrantTexture();
    device_->SetRenderState(D3DRS_LIGHTING, 0);
    // Two sets: set 0 of `size0` floats (u, v, 1, 1 or its first floats), then
    // set 1 of two floats (the plain texture coordinates).
    struct Case {
        const char *name;
        uint32_t size0; // floats of set 0
        // Which coordinate set stage 0 reads; index 1 checks that set 1 is found after a set 0 of
        // size0 floats.
        uint32_t coordIndex;
        uint32_t flags;
        D3DMATRIX matrix;
        uint32_t topLeft, topRight, bottomLeft; // expected texels
    };
    D3DMATRIX identity{};
    for (int i = 0; i < 4; ++i) {
        identity.m[i][i] = 1;
    }
    D3DMATRIX halfShiftByW = identity; // u' = 0.5u + 0.5 x w (w = 1 in four-float sets)
    halfShiftByW.m[0][0] = 0.5f;
    halfShiftByW.m[3][0] = 0.5f;
    D3DMATRIX halfShiftByThird = identity; // v' = 0.5v + 0.5 x the third coordinate (1 in two-float sets)
    halfShiftByThird.m[1][1] = 0.5f;
    halfShiftByThird.m[2][1] = 0.5f;
    halfShiftByThird.m[3][1] = 0.25f; // the implied fourth coordinate is 0
    D3DMATRIX swap{};                 // u' = v, v' = u
    swap.m[0][1] = swap.m[1][0] = swap.m[2][2] = swap.m[3][3] = 1;
    D3DMATRIX fourTimes = identity; // (4u, 4v, 4): projected back to (u, v)
    fourTimes.m[0][0] = fourTimes.m[1][1] = fourTimes.m[2][2] = 4;
    const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;
    // Expected texels: red and green on the top row of the texture, blue and white below, as
    // MakeQuadrantTexture lays them.
    const Case cases[] = {
        {"four floats, no transform", 4, 0, D3DTTFF_DISABLE, identity, R, G, B},
        {"second set after a four-float set", 4, 1, D3DTTFF_DISABLE, identity, R, G, B},
        {"second set after a three-float set", 3, 1, D3DTTFF_DISABLE, identity, R, G, B},
        {"four floats shifted by w", 4, 0, D3DTTFF_COUNT2, halfShiftByW, G, G, W},
        {"two floats shifted by the implied third", 2, 0, D3DTTFF_COUNT2, halfShiftByThird, B, W, B},
        {"swapped axes", 2, 0, D3DTTFF_COUNT2, swap, R, B, G},
        {"projected by the third", 3, 0, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, fourTimes, R, G, B},
        {"a matrix without transform flags", 4, 0, D3DTTFF_DISABLE, halfShiftByW, R, G, B},
    };
    for (const Case &c : cases) {
        std::vector<float> vertices;
        const float corners[4][2] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
        for (const auto &corner : corners) {
            const float u = corner[0] / 16, v = corner[1] / 16;
            const float set0[4] = {u, v, 1, 1};
            // Screen positions are offset by -0.5 so the 16-unit quad meets pixel edges; z 0 and
            // rhw 1.
            vertices.insert(vertices.end(), {corner[0] - 0.5f, corner[1] - 0.5f, 0, 1});
            // Set 0 takes the first size0 floats of (u, v, 1, 1).
            vertices.insert(vertices.end(), set0, set0 + c.size0);
            vertices.insert(vertices.end(), {u, v});
        }
        // Set 0's size bits follow size0; set 1 is always two floats.
        const uint32_t sizeBits = c.size0 == 4   ? D3DFVF_TEXCOORDSIZE4(0)
                                  : c.size0 == 3 ? D3DFVF_TEXCOORDSIZE3(0)
                                                 : D3DFVF_TEXCOORDSIZE2(0);
        device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2 | sizeBits | D3DFVF_TEXCOORDSIZE2(1));
        device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, c.coordIndex);
        device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
        // SELECTARG1 with the default first argument, the texture, writes the sampled texel
        // unchanged.
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTransform(D3DTS_TEXTURE0, &c.matrix);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        // The stride is 4 position floats, size0 floats of set 0 and 2 of set 1.
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(), (6 + c.size0) * sizeof(float)),
                  D3D_OK)
            << c.name;
        const std::vector<uint32_t> pixels = ReadBackBuffer();
        // Row 2, column 2 lies in the top-left quadrant; row 2, column 13 in the top-right; row
        // 13, column 2 in the bottom-left.
        EXPECT_EQ(pixels[2 * kFaceTestSize + 2], c.topLeft) << c.name;
        EXPECT_EQ(pixels[2 * kFaceTestSize + 13], c.topRight) << c.name;
        EXPECT_EQ(pixels[13 * kFaceTestSize + 2], c.bottomLeft) << c.name;
    }
}

TEST_F(GpuD3D9FixedFunctionTest, TempRegisterHoldsAStageResultForLaterStages) {
    D3DCAPS9 caps;
    ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
    // The device must report the temporary register as a stage argument.
    EXPECT_NE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP, 0u);
    struct ScreenVertex {
        float x, y, z, rhw;
        uint32_t colour;
    };
    const uint32_t diffuse = 0xFFC08040; // (0.75, 0.5, 0.25)
    // A quad over the whole target with the -0.5 pixel offset, all vertices the same diffuse
    // colour.
    const ScreenVertex vertices[4] = {{-0.5f, -0.5f, 0, 1, diffuse},
                                      {15.5f, -0.5f, 0, 1, diffuse},
                                      {-0.5f, 15.5f, 0, 1, diffuse},
                                      {15.5f, 15.5f, 0, 1, diffuse}};
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80402000); // (0.25, 0.125, 0), alpha 128
    struct Stage {
        uint32_t colourOp, colourArg1, colourArg2, alphaOp, alphaArg1, result;
    };
    // First case: stage 0 writes the texture factor to temp, leaving current as the diffuse
    // colour; stage 1 gives (0.75, 0.5, 0.25) - (0.25, 0.125, 0) = (0.5, 0.375, 0.25) and takes
    // alpha 128 from temp. Third: the complement of temp, (0.75, 0.875, 1), times the diffuse
    // colour.
    struct Case {
        const char *name;
        Stage stages[2];
        Rgb expected;
        int alpha;
    } cases[] = {
        {"stage 0 into temp, stage 1 current minus temp",
         {{D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_TEMP},
          {D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TEMP, D3DTOP_SELECTARG1, D3DTA_TEMP, D3DTA_CURRENT}},
         {0.5f, 0.375f, 0.25f},
         128},
        {"temp read before any write is black",
         {{D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_TEMP, D3DTOP_SELECTARG1, D3DTA_TEMP, D3DTA_CURRENT},
          {D3DTOP_DISABLE, 0, 0, D3DTOP_DISABLE, 0, D3DTA_CURRENT}},
         {0.75f, 0.5f, 0.25f},
         0},
        {"complemented temp",
         {{D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_TEMP},
          {D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEMP | D3DTA_COMPLEMENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE,
           D3DTA_CURRENT}},
         {0.75f * 0.75f, 0.5f * 0.875f, 0.25f},
         255},
    };
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    for (const Case &c : cases) {
        // All six states of both stages are set for every case, so nothing from the previous case
        // remains.
        for (uint32_t s = 0; s < 2; ++s) {
            const Stage &stage = c.stages[s];
            device_->SetTextureStageState(s, D3DTSS_COLOROP, stage.colourOp);
            device_->SetTextureStageState(s, D3DTSS_COLORARG1, stage.colourArg1);
            device_->SetTextureStageState(s, D3DTSS_COLORARG2, stage.colourArg2);
            device_->SetTextureStageState(s, D3DTSS_ALPHAOP, stage.alphaOp);
            device_->SetTextureStageState(s, D3DTSS_ALPHAARG1, stage.alphaArg1);
            device_->SetTextureStageState(s, D3DTSS_RESULTARG, stage.result);
        }
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(ScreenVertex)), D3D_OK);
        ExpectColour(ReadBackBuffer()[8 * kFaceTestSize + 8], c.expected, c.name, c.alpha);
    }
}

} // namespace
