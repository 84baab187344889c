// The GPU core's Direct3D 9-shaped face on a real OpenGL 3.3 context (Mesa
// llvmpipe headless). A machine without a 3.3 context fails these tests.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9_face_read_back.h"
#include "platform/gpu/d3d9_face.h"
#include "platform/gpu/gl_api.h"
#include "platform/sdl_window.h"

namespace {

// Tests that drive the GPU core's Direct3D 9-shaped interface on a live GL context and check exact
// pixel values read back from the back buffer. The fixture opens the core, turns every core log
// line into a test failure, clears the global caps narrowing and simulated device loss, and gets
// an IDirect3D9 from the core's Direct3DCreate9 entry. Each test builds a device through
// MakeDevice, sets states or fills resources, draws or copies, and reads pixels through
// ReadD3D9BackBuffer as row-major y * kFaceTestSize + x values. The coverage test compares against
// CoverageOnD3D11, which draws the same triangle through the core's Direct3D 11 entry. TearDown
// releases whatever device_ still holds, so a test that releases the device itself must set
// device_ to nullptr.
struct ScreenVertex {
    // Pre-transformed position in pixels plus rhw; the member order must match D3DFVF_XYZRHW |
    // D3DFVF_DIFFUSE, because sizeof(ScreenVertex) is passed as the stride.
    float x, y, z, rhw;
    // Packed colour in the same 0xAARRGGBB layout the tests use for Clear and for the read-back
    // pixels.
    uint32_t colour;
};

// Layout for D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1: position and rhw, diffuse colour, then
// one u, v pair, in that order.
struct TexturedVertex {
    float x, y, z, rhw;
    uint32_t colour;
    // Texture coordinates in 0..1 across the texture, interpolated over the quad.
    float u, v;
};

// Holds the interface object and the current device shared by every test, and does the global
// setup and teardown around each test.
class GpuD3D9FaceTest : public ::testing::Test {
protected:
    // Opens the core before any other core call, then resets global hooks so an earlier test's
    // narrowing or loss count does not carry into this one.
    void SetUp() override {
        ASSERT_EQ(OpenGpuCore(nullptr), 0) << GpuCoreError();
        // Any text the core logs fails the running test, so unexpected warnings are caught even
        // when the call itself succeeds.
        SetGpuCoreLogSink([](const char *text) { ADD_FAILURE() << text; });
        GpuD3D9NarrowCaps({});
        GpuD3D9SimulateDeviceLoss(0);
        // The entry is looked up by name and cast to the creation signature; a null result stops
        // SetUp before d3d_ is used.
        auto create = reinterpret_cast<Direct3DCreate9Function>(GetGpuCoreD3D9Entry("Direct3DCreate9"));
        ASSERT_NE(create, nullptr);
        d3d_ = create(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
    }

    // Release order is device, then interface object, then global hooks, then the core itself, so
    // no object outlives the core.
    void TearDown() override {
        // device_ is null when the test never made one, when creation failed, or when the test
        // already released it and cleared the pointer.
        if (device_ != nullptr) {
            device_->Release();
        }
        if (d3d_ != nullptr) {
            d3d_->Release();
        }
        // Undoes any narrowing or simulated loss that the test set, even when the test aborted
        // early on a failed ASSERT.
        GpuD3D9NarrowCaps({});
        GpuD3D9SimulateDeviceLoss(0);
        SetGpuCoreLogSink(nullptr);
        CloseGpuCore();
    }

    // Sets only the back-buffer size and format; the default flags ask for hardware vertex
    // processing, and the caps test passes software processing instead. On success device_ holds
    // the new device.
    HRESULT MakeDevice(uint32_t flags = D3DCREATE_HARDWARE_VERTEXPROCESSING) {
        D3DPRESENT_PARAMETERS parameters;
        parameters.BackBufferWidth = kFaceTestSize;
        parameters.BackBufferHeight = kFaceTestSize;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        // No focus window is given, so this device has no window; the Present test builds its own
        // device with a window instead.
        return d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, flags, &parameters, &device_);
    }

    // Returns kFaceTestSize * kFaceTestSize packed pixels in the same 0xAARRGGBB form as the Clear
    // colours, so tests compare them directly.
    std::vector<uint32_t> ReadBackBuffer() { return ReadD3D9BackBuffer(device_, kFaceTestSize); }

    // Interface object made in SetUp and released in TearDown.
    IDirect3D9 *d3d_ = nullptr;
    // Current device; tests that make several devices release this one and set it to null before
    // the next MakeDevice.
    IDirect3DDevice9 *device_ = nullptr;
};

// Pixel coverage of a triangle in pixel coordinates drawn by the Direct3D 11
// face (centres at halves).
std::vector<bool> CoverageOnD3D11(const float (*points)[2]) {
    // All false to start; if the Direct3D 11 device cannot be made, this vector is returned
    // unchanged, so the comparison fails instead of crashing.
    std::vector<bool> covered(kFaceTestSize * kFaceTestSize, false);
    // Uses the core's Direct3D 11 entry, not the Direct3D 9 one, as the reference renderer.
    auto create = reinterpret_cast<D3D11CreateDeviceFunction>(GetGpuCoreEntry("D3D11CreateDevice"));
    ID3D11Device *device = nullptr;
    ID3D11DeviceContext *context = nullptr;
    // Only feature level 11_0 is asked for, on the WARP driver type.
    const int levels[] = {D3D_FEATURE_LEVEL_11_0};
    int level = 0;
    EXPECT_EQ(
        create(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 1, D3D11_SDK_VERSION, &device, &level, &context),
        S_OK);
    if (device == nullptr) {
        return covered;
    }
    // A target the size of the Direct3D 9 back buffer, so the coverage indices of both paths line
    // up one to one.
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = desc.Height = kFaceTestSize;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D *target = nullptr;
    ID3D11RenderTargetView *view = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &target), S_OK);
    EXPECT_EQ(device->CreateRenderTargetView(target, nullptr, &view), S_OK);
    // The shaders are GLSL source, not compiled bytecode: the vertex shader passes clip-space
    // positions through unchanged and the pixel shader writes opaque white.
    const char *vs = "in vec4 POSITION0; void main() { gl_Position = POSITION0; }";
    const char *ps = "out vec4 target; void main() { target = vec4(1.0); }";
    ID3D11VertexShader *vertexShader = nullptr;
    ID3D11PixelShader *pixelShader = nullptr;
    EXPECT_EQ(device->CreateVertexShader(vs, std::strlen(vs), nullptr, &vertexShader), S_OK);
    EXPECT_EQ(device->CreatePixelShader(ps, std::strlen(ps), nullptr, &pixelShader), S_OK);
    D3D11_INPUT_ELEMENT_DESC element;
    element.SemanticName = "POSITION";
    element.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    ID3D11InputLayout *layout = nullptr;
    // The layout is checked against the vertex shader's text, whose POSITION0 input takes the one
    // four-float element.
    EXPECT_EQ(device->CreateInputLayout(&element, 1, vs, std::strlen(vs), &layout), S_OK);
    // Pixel to clip space with y flipped: for a size of 16, x = 2 gives 2 / 8 - 1 = -0.75 and y =
    // 2 gives 1 - 2 / 8 = 0.75. No half-pixel shift is applied here, because this face samples at
    // pixel centres on the halves.
    float vertices[3][4];
    for (int i = 0; i < 3; ++i) {
        vertices[i][0] = points[i][0] / (kFaceTestSize / 2.0f) - 1.0f;
        vertices[i][1] = 1.0f - points[i][1] / (kFaceTestSize / 2.0f);
        // z = 0 and w = 1, so the divide by w leaves the clip position as it is.
        vertices[i][2] = 0;
        vertices[i][3] = 1;
    }
    D3D11_BUFFER_DESC bufferDesc;
    bufferDesc.ByteWidth = sizeof(vertices);
    bufferDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA initial;
    initial.pSysMem = vertices;
    ID3D11Buffer *buffer = nullptr;
    EXPECT_EQ(device->CreateBuffer(&bufferDesc, &initial, &buffer), S_OK);
    // Uncovered pixels stay zero in every channel, which the red-byte check below relies on.
    const float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(view, black);
    context->OMSetRenderTargets(1, &view, nullptr);
    // The viewport covers the whole target with depth 0..1, so clip space maps onto exactly
    // kFaceTestSize pixels per side.
    D3D11_VIEWPORT viewport;
    viewport.Width = viewport.Height = kFaceTestSize;
    viewport.MaxDepth = 1;
    context->RSSetViewports(1, &viewport);
    // Culling is off so the winding of the test triangles does not matter.
    D3D11_RASTERIZER_DESC rasterDesc;
    rasterDesc.CullMode = D3D11_CULL_NONE;
    ID3D11RasterizerState *raster = nullptr;
    EXPECT_EQ(device->CreateRasterizerState(&rasterDesc, &raster), S_OK);
    context->RSSetState(raster);
    // Stride is four floats, one vertex of the vertices array.
    const uint32_t stride = 16;
    const uint32_t offset = 0;
    context->IASetInputLayout(layout);
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vertexShader, nullptr, 0);
    context->PSSetShader(pixelShader, nullptr, 0);
    context->Draw(3, 0);
    // The render target cannot be read directly, so it is copied into a CPU-readable staging
    // texture of the same size and format.
    D3D11_TEXTURE2D_DESC stagingDesc = desc;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D *staging = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&stagingDesc, nullptr, &staging), S_OK);
    context->CopyResource(staging, target);
    D3D11_MAPPED_SUBRESOURCE mapped;
    EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // Rows are addressed through mapped.RowPitch, which may be wider than kFaceTestSize * 4 bytes.
    for (uint32_t y = 0; y < kFaceTestSize; ++y) {
        for (uint32_t x = 0; x < kFaceTestSize; ++x) {
            // Byte 0 of each RGBA8 texel is red; any nonzero value counts as covered, whether or
            // not the pixel is fully white.
            covered[y * kFaceTestSize + x] = static_cast<uint8_t *>(mapped.pData)[y * mapped.RowPitch + x * 4] != 0;
        }
    }
    context->Unmap(staging, 0);
    // Unbinds every object from the context before the objects are released below.
    context->ClearState();
    // Every object created above is released once, context before device.
    for (GpuObject *object : std::initializer_list<GpuObject *>{staging, raster, buffer, layout, pixelShader,
                                                                vertexShader, view, target, context, device}) {
        object->Release();
    }
    return covered;
}

// The same triangle through the Direct3D 9 face, pre-transformed and moved
// by -0.5 as a back end does, covers exactly the same pixels; a draw without
// the offset covers a different set (the shift is really there).
TEST_F(GpuD3D9FaceTest, TriangleCoverageMatchesTheDirect3D11FaceGivenHalfPixelOffsets) {
    // Each triangle is in pixel coordinates, shared unchanged with the Direct3D 11 reference and
    // shifted only on the Direct3D 9 side.
    const float triangles[][3][2] = {
        {{2, 2}, {12, 2}, {2, 12}},                   // edges through pixel borders
        {{1.3f, 2.0f}, {13.7f, 4.2f}, {5.1f, 14.6f}}, // fractional corners
        {{0, 0}, {16, 0}, {16, 16}},                  // the whole diagonal half
    };
    // Each triangle gets a fresh device, released and cleared at the end of the iteration.
    for (const auto &points : triangles) {
        // The reference is drawn before the Direct3D 9 device exists, through a separate Direct3D
        // 11 device that is fully released on return.
        const std::vector<bool> expected = CoverageOnD3D11(points);
        ASSERT_EQ(MakeDevice(), D3D_OK);
        // Culling is off here too, so both paths rasterise the same triangle whatever its winding.
        ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
        ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
        // Clears to 0, draws the triangle shifted by offset on both axes in opaque white, and
        // returns which pixels are exactly white.
        auto draw = [&](float offset) {
            EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
            ScreenVertex vertices[3];
            for (int i = 0; i < 3; ++i) {
                // rhw is 1 and z is 0, so only x and y decide coverage.
                vertices[i] = {points[i][0] + offset, points[i][1] + offset, 0, 1, 0xFFFFFFFFu};
            }
            EXPECT_EQ(device_->BeginScene(), D3D_OK);
            EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(ScreenVertex)), D3D_OK);
            EXPECT_EQ(device_->EndScene(), D3D_OK);
            std::vector<bool> covered(kFaceTestSize * kFaceTestSize);
            const std::vector<uint32_t> pixels = ReadBackBuffer();
            int count = 0;
            for (size_t i = 0; i < pixels.size(); ++i) {
                // Only exact white counts as covered, matching the white pixel shader of the
                // reference draw.
                covered[i] = pixels[i] == 0xFFFFFFFFu;
                count += covered[i] ? 1 : 0;
            }
            // Guards against two empty coverage sets comparing equal.
            EXPECT_GT(count, 0);
            return covered;
        };
        // Shifting by -0.5 moves the Direct3D 9 pixel centres, which lie on whole numbers, onto
        // the Direct3D 11 centres on the halves. The streamed value, 12, 13.7 or 16, names the
        // triangle that failed.
        EXPECT_EQ(draw(-0.5f), expected) << points[1][0];
        // Only the first triangle, whose corners lie on whole pixels and whose edges run along
        // pixel borders, is also drawn unshifted; there a half-pixel shift changes which centres
        // lie inside.
        if (points[0][0] == 2) {
            EXPECT_NE(draw(0.0f), expected);
        }
        // Released and cleared so the next MakeDevice starts from a null slot and TearDown does
        // not release it again.
        device_->Release();
        device_ = nullptr;
    }
}

// Fixed-function stages: texture times diffuse, then the texture factor
// selected alone; a point-sampled texel lands on its own pixel.
TEST_F(GpuD3D9FaceTest, FixedFunctionStagesModulateTextureAndDiffuse) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    IDirect3DTexture9 *texture = nullptr;
    // A 2 x 2 managed texture with one level, filled through a CPU lock.
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // A8R8G8B8 texels in row-major order: red, green, blue, then white with alpha 0x80.
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};
    // Each row of two texels (8 bytes) is copied at its own pitch, since locked.Pitch may be
    // larger than 8.
    for (int y = 0; y < 2; ++y) {
        std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch, texels + y * 2, 8);
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
    // Colour is argument 1 times diffuse. COLORARG1 is not set, and the expected values need it to
    // be the texture.
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), D3D_OK);
    // Alpha comes from argument 1 alone; the expected alpha of 0x80 at (5, 5) is the texel's
    // alpha, not the diffuse 0xFF.
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
    // A 2x2 quad over pixels (4..5, 4..5), half the diffuse intensity.
    const uint32_t grey = 0xFF808080u;
    // Corners at 3.5 and 5.5 put the whole-number centres 4 and 5 inside. At pixel 4, u = (4 -
    // 3.5) / 2 = 0.25, the centre of texel 0; at pixel 5, u = 0.75, the centre of texel 1; v works
    // the same way.
    const TexturedVertex quad[4] = {{3.5f, 3.5f, 0, 1, grey, 0, 0},
                                    {5.5f, 3.5f, 0, 1, grey, 1, 0},
                                    {3.5f, 5.5f, 0, 1, grey, 0, 1},
                                    {5.5f, 5.5f, 0, 1, grey, 1, 1}};
    // A two-triangle strip over the four corners.
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex)), D3D_OK);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // Red times grey: 0xFF * 0x80 / 0xFF = 0x80, so red becomes 0x80 and the texel alpha 0xFF
    // stays.
    EXPECT_EQ(pixels[4 * kFaceTestSize + 4], 0xFF800000u);
    EXPECT_EQ(pixels[4 * kFaceTestSize + 5], 0xFF008000u);
    EXPECT_EQ(pixels[5 * kFaceTestSize + 4], 0xFF000080u);
    // White times grey gives 0x80 per channel, and the texel alpha 0x80 is written as it is, since
    // blending is off.
    EXPECT_EQ(pixels[5 * kFaceTestSize + 5], 0x80808080u);
    // Pixels just outside the quad on either diagonal keep the opaque black clear colour.
    EXPECT_EQ(pixels[3 * kFaceTestSize + 3], 0xFF000000u);
    EXPECT_EQ(pixels[6 * kFaceTestSize + 6], 0xFF000000u);

    // The texture factor alone; alpha test drops the texel with alpha 0x80.
    ASSERT_EQ(device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102030u), D3D_OK);
    // Colour now comes from the texture factor alone; ALPHAOP is still SELECTARG1, so alpha still
    // comes from the texture.
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHATESTENABLE, 1), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHAFUNC, D3D11_COMPARISON_GREATER), D3D_OK);
    // With a reference of 0x80 and a greater-than test, texels with alpha 0xFF pass and the texel
    // with 0x80 fails, since 0x80 > 0x80 is false.
    ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHAREF, 0x80), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex)), D3D_OK);
    pixels = ReadBackBuffer();
    // A passing pixel takes the factor's colour 0x102030 and the texel alpha 0xFF.
    EXPECT_EQ(pixels[4 * kFaceTestSize + 4], 0xFF102030u);
    EXPECT_EQ(pixels[5 * kFaceTestSize + 5], 0x80808080u); // kept from the first draw
    texture->Release();
}

// Alpha blending through render states (source alpha, inverse source alpha).
TEST_F(GpuD3D9FaceTest, BlendRenderStatesMixWithTheTarget) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // Opaque blue target, so the blend result shows both the source red and the remaining blue.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0), D3D_OK);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    // Colour and alpha both come from the diffuse colour alone.
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1), D3D_OK);
    // Source weight is the source alpha and target weight is one minus it.
    ASSERT_EQ(device_->SetRenderState(D3DRS_SRCBLEND, D3D11_BLEND_SRC_ALPHA), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_DESTBLEND, D3D11_BLEND_INV_SRC_ALPHA), D3D_OK);
    // Alpha 0x80 is 128 / 255 of full.
    const uint32_t red = 0x80FF0000u;
    // Corners at -0.5 and 15.5 put pixel centres 0 through 15 inside, so (7, 7) is covered.
    const ScreenVertex quad[4] = {
        {-0.5f, -0.5f, 0, 1, red}, {15.5f, -0.5f, 0, 1, red}, {-0.5f, 15.5f, 0, 1, red}, {15.5f, 15.5f, 0, 1, red}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
    const uint32_t pixel = ReadBackBuffer()[7 * kFaceTestSize + 7];
    // Red is 0xFF * 128 / 255 = 128 = 0x80 over a red-free target; blue is 0xFF * 127 / 255 = 127
    // = 0x7F. The tolerance of 1 allows for rounding.
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 0x80, 1);
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 0x7F, 1);
}

// Locks: a rectangle gives a pointer into the surface at its corner; a
// rectangle reaching outside, a double lock and an unlock without a lock fail.
TEST_F(GpuD3D9FaceTest, LocksStayInsideTheSurface) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    IDirect3DSurface9 *surface = nullptr;
    // 8 x 4 pixels at 2 bytes each in R5G6B5, so a row is 16 bytes.
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 4, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &surface, nullptr), D3D_OK);
    D3DLOCKED_RECT whole;
    ASSERT_EQ(surface->LockRect(&whole, nullptr, 0), D3D_OK);
    // The pitch equals the row size, 8 * 2 = 16 bytes.
    EXPECT_EQ(whole.Pitch, 16);
    D3DLOCKED_RECT again;
    // A second lock while the first is held is refused.
    EXPECT_EQ(surface->LockRect(&again, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(surface->UnlockRect(), D3D_OK);
    // After the first unlock, a second unlock is refused.
    EXPECT_EQ(surface->UnlockRect(), D3DERR_INVALIDCALL);
    // Left 3, top 2, right 8, bottom 4, within the 8 x 4 surface.
    const FaceRect inside{3, 2, 8, 4};
    D3DLOCKED_RECT part;
    ASSERT_EQ(surface->LockRect(&part, &inside, 0), D3D_OK);
    // The lock points at the rectangle's corner: top 2 * pitch 16 + left 3 * 2 bytes = 38 bytes
    // past the whole-surface pointer.
    EXPECT_EQ(static_cast<uint8_t *>(part.pBits) - static_cast<uint8_t *>(whole.pBits), 2 * 16 + 3 * 2);
    ASSERT_EQ(surface->UnlockRect(), D3D_OK);
    // Right past the width, bottom past the height, a negative left, a zero-width rectangle (4 to
    // 4) and an inverted one (top 3, bottom 2).
    const FaceRect outside[] = {{0, 0, 9, 4}, {0, 0, 8, 5}, {-1, 0, 2, 2}, {4, 1, 4, 3}, {2, 3, 5, 2}};
    for (const FaceRect &rect : outside) {
        D3DLOCKED_RECT locked;
        // left and right are streamed so a failure names the rectangle.
        EXPECT_EQ(surface->LockRect(&locked, &rect, 0), D3DERR_INVALIDCALL) << rect.left << "," << rect.right;
    }
    surface->Release();
}

// StretchRect: a 2x2 render target doubled into the back buffer with point
// filtering; each source pixel becomes a 2x2 block.
TEST_F(GpuD3D9FaceTest, StretchRectScalesIntoTheBackBuffer) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    IDirect3DTexture9 *texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Four distinct colours, so each output block shows which texel it came from.
    const uint32_t texels[4] = {0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu};
    for (int y = 0; y < 2; ++y) {
        std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch, texels + y * 2, 8);
    }
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    IDirect3DSurface9 *source = nullptr;
    IDirect3DSurface9 *back = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &source), D3D_OK);
    // Both surfaces are released at the end of the test.
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
    // A 4 x 4 destination for a 2 x 2 source, so each texel fills a 2 x 2 block: pixels 4..5 take
    // texel column 0 and pixels 6..7 take column 1.
    const FaceRect destination{4, 4, 8, 8};
    ASSERT_EQ(device_->StretchRect(source, nullptr, back, &destination, D3DTEXF_POINT), D3D_OK);
    // A destination running past the back buffer is refused and leaves the earlier copy as it was.
    const FaceRect outside{14, 14, 18, 18};
    EXPECT_EQ(device_->StretchRect(source, nullptr, back, &outside, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // (4, 4) and (5, 5) are texel 0, (6, 4) is texel 1, (5, 7) is texel 2 and (7, 7) is texel 3.
    EXPECT_EQ(pixels[4 * kFaceTestSize + 4], 0xFF112233u);
    EXPECT_EQ(pixels[5 * kFaceTestSize + 5], 0xFF112233u);
    EXPECT_EQ(pixels[4 * kFaceTestSize + 6], 0xFF445566u);
    EXPECT_EQ(pixels[7 * kFaceTestSize + 5], 0xFF778899u);
    EXPECT_EQ(pixels[7 * kFaceTestSize + 7], 0xFFAABBCCu);
    // (3, 3) and (8, 8) lie just outside the 4..7 block and keep the black clear.
    EXPECT_EQ(pixels[3 * kFaceTestSize + 3], 0xFF000000u);
    EXPECT_EQ(pixels[8 * kFaceTestSize + 8], 0xFF000000u);
    source->Release();
    back->Release();
    texture->Release();
}

// A partial clear (rectangle list) touches only its rectangles.
TEST_F(GpuD3D9FaceTest, ClearWithRectanglesTouchesOnlyThem) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
    // Right and bottom are exclusive: the first rectangle covers x 0..1 and y 0..2, the second
    // covers 10..15 on both axes.
    const FaceRect rects[2] = {{0, 0, 2, 3}, {10, 10, 16, 16}};
    ASSERT_EQ(device_->Clear(2, rects, D3DCLEAR_TARGET, 0xFF00FF00u, 1, 0), D3D_OK);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(pixels[0], 0xFF00FF00u);
    // (1, 2) is the last pixel inside the first rectangle; (1, 3) and (2, 0) lie just below it and
    // just right of it.
    EXPECT_EQ(pixels[2 * kFaceTestSize + 1], 0xFF00FF00u);
    EXPECT_EQ(pixels[3 * kFaceTestSize + 1], 0xFF000000u);
    EXPECT_EQ(pixels[2], 0xFF000000u);
    EXPECT_EQ(pixels[15 * kFaceTestSize + 15], 0xFF00FF00u);
    // Row 9, column 10 lies just above the second rectangle.
    EXPECT_EQ(pixels[9 * kFaceTestSize + 10], 0xFF000000u);
}

// The loss hook: lost for the asked number of checks, then not reset until
// Reset, which restores a working device.
TEST_F(GpuD3D9FaceTest, SimulatedDeviceLossRunsTheRecoveryStates) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // A new device reports the normal state before any loss is simulated.
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
    // As the expected results below trace: Present and two TestCooperativeLevel checks report
    // lost, Reset while lost is refused, then not-reset repeats until a successful Reset.
    GpuD3D9SimulateDeviceLoss(2);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // The same size and format as MakeDevice, so Reset keeps the back buffer that ReadBackBuffer
    // expects.
    D3DPRESENT_PARAMETERS parameters;
    parameters.BackBufferWidth = kFaceTestSize;
    parameters.BackBufferHeight = kFaceTestSize;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    EXPECT_EQ(device_->Reset(&parameters), D3DERR_INVALIDCALL); // still lost
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Reset succeeds once the device reports not-reset, and brings back the normal state.
    ASSERT_EQ(device_->Reset(&parameters), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSwapChain9 *chain = nullptr;
    // Presenting through swap chain 0 also works after the reset; the chain reference is released
    // right after.
    ASSERT_EQ(device_->GetSwapChain(0, &chain), D3D_OK);
    EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    chain->Release();
    // A clear and read-back confirm the back buffer is usable again.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1, 0), D3D_OK);
    EXPECT_EQ(ReadBackBuffer()[0], 0xFF123456u);
}

// Full caps, then the narrowed set: no shader model 2.0 (shaders refused),
// no A4R4G4B4 or DXT1, one sample only, and hardware vertex processing gone
// so only a software-processing device can be made.
TEST_F(GpuD3D9FaceTest, NarrowedCapsDriveTheFallbacks) {
    D3DCAPS9 caps;
    // The full caps, with no narrowing set, since SetUp cleared it.
    ASSERT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    EXPECT_NE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND, 0u);
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4),
              D3D_OK);
    // The full set accepts 4 samples and refuses 3 and 16.
    EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 4, nullptr), D3D_OK);
    EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 3, nullptr), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 16, nullptr),
              D3DERR_NOTAVAILABLE);

    // Narrowing is a global switch, cleared again in TearDown; only enabled and
    // hardwareVertexProcessing are changed from their defaults.
    GpuD3D9Narrowing narrow;
    narrow.enabled = true;
    narrow.hardwareVertexProcessing = false;
    GpuD3D9NarrowCaps(narrow);
    ASSERT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 4));
    // The transform-and-lighting cap goes away together with hardware vertex processing.
    EXPECT_EQ(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0u);
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 2, nullptr), D3DERR_NOTAVAILABLE);
    // Without multisampling the check still passes.
    EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, D3DMULTISAMPLE_NONE, nullptr),
              D3D_OK);
    // Hardware vertex processing is refused and device_ stays null, so the next MakeDevice fills
    // an empty slot.
    EXPECT_EQ(MakeDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device_, nullptr);
    ASSERT_EQ(MakeDevice(D3DCREATE_SOFTWARE_VERTEXPROCESSING), D3D_OK);
    IDirect3DPixelShader9 *shader = nullptr;
    // Shader source is refused when the narrowed pixel shader version is below 2.0.
    EXPECT_EQ(device_->CreatePixelShader("out vec4 t; void main() { t = vec4(1.0); }", &shader), D3DERR_INVALIDCALL);
    IDirect3DTexture9 *texture = nullptr;
    // Texture creation follows the format check above and refuses A4R4G4B4, so there is nothing to
    // release.
    EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
}

// Programmable shaders: a vertex shader of the caller gets the same
// half-pixel shift; pixel constants reach the shader's register array.
TEST_F(GpuD3D9FaceTest, ProgrammableShadersReadConstantsAndKeepPixelCentres) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // Positions come in as pixels through POSITIONT0 and vc[0].xy holds 2 / size per axis: for a
    // size of 16, x = 1.5 gives 1.5 * 0.125 - 1 = -0.8125, with y flipped.
    const char *vs = R"(
layout(std140) uniform vs_cb0 { vec4 vc[256]; };
in vec4 POSITIONT0;
void main() { gl_Position = vec4(POSITIONT0.x * vc[0].x - 1.0, 1.0 - POSITIONT0.y * vc[0].y, 0.0, 1.0); }
)";
    // The output is constant register 5 of the 256-register std140 block.
    const char *ps = R"(
layout(std140) uniform ps_cb0 { vec4 pc[256]; };
out vec4 target;
void main() { target = pc[5]; }
)";
    IDirect3DVertexShader9 *vertexShader = nullptr;
    IDirect3DPixelShader9 *pixelShader = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(vs, &vertexShader), D3D_OK);
    ASSERT_EQ(device_->CreatePixelShader(ps, &pixelShader), D3D_OK);
    // One four-float POSITIONT element at offset 0 of stream 0, matching the 16-byte stride of the
    // draw below.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END};
    IDirect3DVertexDeclaration9 *declaration = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    ASSERT_EQ(device_->SetVertexDeclaration(declaration), D3D_OK);
    ASSERT_EQ(device_->SetVertexShader(vertexShader), D3D_OK);
    ASSERT_EQ(device_->SetPixelShader(pixelShader), D3D_OK);
    // Loaded into vertex constant register 0, read by the shader as vc[0].
    const float scale[4] = {2.0f / kFaceTestSize, 2.0f / kFaceTestSize, 0, 0};
    // Opaque blue, expected back as 0xFF0000FF.
    const float colour[4] = {0, 0, 1, 1};
    ASSERT_EQ(device_->SetVertexShaderConstantF(0, scale, 1), D3D_OK);
    ASSERT_EQ(device_->SetPixelShaderConstantF(5, colour, 1), D3D_OK);
    // Registers 255 and 256 are asked for, but the array ends at 255, so the call is refused.
    EXPECT_EQ(device_->SetPixelShaderConstantF(255, colour, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
    // Pixels 2..5 in x and y, given with the -0.5 offset.
    const float quad[4][4] = {{1.5f, 1.5f, 0, 1}, {5.5f, 1.5f, 0, 1}, {1.5f, 5.5f, 0, 1}, {5.5f, 5.5f, 0, 1}};
    // With the face's half-pixel shift on the shader's output, corners at 1.5 and 5.5 cover pixels
    // 2 through 5.
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 16), D3D_OK);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // The inside corners (2, 2) and (5, 5) are blue; (1, 1) and (6, 6) just outside stay black.
    EXPECT_EQ(pixels[2 * kFaceTestSize + 2], 0xFF0000FFu);
    EXPECT_EQ(pixels[5 * kFaceTestSize + 5], 0xFF0000FFu);
    EXPECT_EQ(pixels[1 * kFaceTestSize + 1], 0xFF000000u);
    EXPECT_EQ(pixels[6 * kFaceTestSize + 6], 0xFF000000u);
    declaration->Release();
    vertexShader->Release();
    pixelShader->Release();
}

// Indexed draws gather their vertices from a vertex buffer (or caller
// memory) through 16- or 32-bit indices; indices past the vertices refuse
// the draw, and buffer locks stay inside the buffer.
TEST_F(GpuD3D9FaceTest, IndexedDrawsGatherVerticesAndStayInsideTheirBuffers) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // The same 20-byte layout as ScreenVertex.
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
    };
    // Pixels 2..5 square, given with the -0.5 offsets.
    const Vertex corners[4] = {{1.5f, 1.5f, 0, 1, 0xFF00FF00u},
                               {5.5f, 1.5f, 0, 1, 0xFF00FF00u},
                               {1.5f, 5.5f, 0, 1, 0xFF00FF00u},
                               {5.5f, 5.5f, 0, 1, 0xFF00FF00u}};
    IDirect3DVertexBuffer9 *vertices = nullptr;
    IDirect3DIndexBuffer9 *indices = nullptr;
    // The vertex buffer holds exactly the four corners (80 bytes); the index buffer holds six
    // 32-bit indices (24 bytes).
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof corners, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(6 * 4, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &indices, nullptr),
              D3D_OK);
    void *data = nullptr;
    // Offset 8 plus 80 bytes ends at 88, past the 80-byte buffer, so the lock is refused.
    EXPECT_EQ(vertices->Lock(8, sizeof corners, &data, 0), D3DERR_INVALIDCALL);
    // Offset 0 with size 0 locks the whole buffer; the 80-byte copy after it relies on that.
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, corners, sizeof corners);
    ASSERT_EQ(vertices->Unlock(), D3D_OK);
    // Two triangles, (0, 1, 2) and (2, 1, 3), cover the square.
    const uint32_t list[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(indices->Lock(0, sizeof list, &data, 0), D3D_OK);
    std::memcpy(data, list, sizeof list);
    ASSERT_EQ(indices->Unlock(), D3D_OK);
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
    ASSERT_EQ(device_->SetStreamSource(0, vertices, 0, sizeof(Vertex)), D3D_OK);
    // An index buffer as a vertex stream is refused.
    EXPECT_EQ(device_->SetStreamSource(0, indices, 0, sizeof(Vertex)), D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->SetIndices(indices), D3D_OK);
    // Base vertex 0, lowest index 0, 4 vertices, first index 0, 2 triangles.
    ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // A base vertex that moves the indices past the buffer is refused.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // (2, 2) and (5, 5) are the square's corners; (6, 6) lies outside.
    EXPECT_EQ(pixels[2 * kFaceTestSize + 2], 0xFF00FF00u);
    EXPECT_EQ(pixels[5 * kFaceTestSize + 5], 0xFF00FF00u);
    EXPECT_EQ(pixels[6 * kFaceTestSize + 6], 0xFF000000u);

    // A copy moved 8 pixels right in red, so it covers x 10..13 and cannot be mistaken for the
    // green square.
    Vertex moved[4];
    std::memcpy(moved, corners, sizeof moved);
    for (Vertex &v : moved) {
        v.x += 8;
        v.colour = 0xFFFF0000u;
    }
    const uint16_t shortList[6] = {0, 1, 2, 2, 1, 3};
    // Indices and vertices both come from caller memory here, with 16-bit indices over 4 vertices.
    ASSERT_EQ(
        device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, shortList, D3DFMT_INDEX16, moved, sizeof(Vertex)),
        D3D_OK);
    // Index 4 is one past the four vertices, so the whole draw is refused and draws nothing.
    const uint16_t badList[6] = {0, 1, 2, 2, 1, 4};
    EXPECT_EQ(
        device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, badList, D3DFMT_INDEX16, moved, sizeof(Vertex)),
        D3DERR_INVALIDCALL);
    pixels = ReadBackBuffer();
    // (10, 2) is inside the moved square; (14, 2) lies just right of it.
    EXPECT_EQ(pixels[2 * kFaceTestSize + 10], 0xFFFF0000u);
    EXPECT_EQ(pixels[2 * kFaceTestSize + 14], 0xFF000000u);
    // Streams and indices are unbound before the buffers are released.
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    vertices->Release();
    indices->Release();
}

// Volume textures lock only in system memory and only inside the volume;
// UpdateTexture needs a matching default-pool volume. ColorFill touches only
// its surface and rectangle.
TEST_F(GpuD3D9FaceTest, VolumeTexturesAndColorFill) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    IDirect3DVolumeTexture9 *staging = nullptr;
    IDirect3DVolumeTexture9 *volume = nullptr;
    IDirect3DVolumeTexture9 *small = nullptr;
    // A system-memory 8 x 8 x 8 volume to lock, a matching default-pool one and a default-pool one
    // of width 4.
    ASSERT_EQ(device_->CreateVolumeTexture(8, 8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->CreateVolumeTexture(8, 8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &volume, nullptr), D3D_OK);
    ASSERT_EQ(device_->CreateVolumeTexture(4, 8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &small, nullptr), D3D_OK);
    D3DLOCKED_BOX locked{};
    // Left, top, right, bottom, front, back: right 9 passes the width of 8.
    const D3DBOX outside{0, 0, 9, 8, 0, 8};
    EXPECT_EQ(staging->LockBox(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    // A default-pool volume cannot be locked.
    EXPECT_EQ(volume->LockBox(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    // Columns 1..2, rows 2..3, slices 5..5.
    const D3DBOX inner{1, 2, 3, 4, 5, 6};
    ASSERT_EQ(staging->LockBox(0, &locked, &inner, 0), D3D_OK);
    // The pitches are those of the whole volume, not the box: 8 texels * 4 bytes = 32 per row, and
    // 32 * 8 rows = 256 per slice.
    EXPECT_EQ(locked.RowPitch, 32);
    EXPECT_EQ(locked.SlicePitch, 256);
    EXPECT_EQ(device_->UpdateTexture(staging, volume), D3DERR_INVALIDCALL); // still locked
    ASSERT_EQ(staging->UnlockBox(0), D3D_OK);
    EXPECT_EQ(device_->UpdateTexture(staging, volume), D3D_OK);
    // A width of 4 against 8 does not match, so the copy is refused.
    EXPECT_EQ(device_->UpdateTexture(staging, small), D3DERR_INVALIDCALL);
    staging->Release();
    volume->Release();
    small->Release();

    IDirect3DSurface9 *target = nullptr;
    // A separate render target, never made current, so fills go to it and not to the back buffer.
    ASSERT_EQ(device_->CreateRenderTarget(kFaceTestSize, kFaceTestSize, D3DFMT_A8R8G8B8, 0, 0, 0, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
    // The whole target turns green, then the rectangle turns blue; right and bottom are exclusive,
    // so it covers pixels 1..2.
    ASSERT_EQ(device_->ColorFill(target, nullptr, 0xFF00FF00u), D3D_OK);
    const FaceRect rect{1, 1, 3, 3};
    ASSERT_EQ(device_->ColorFill(target, &rect, 0xFF0000FFu), D3D_OK);
    // The back buffer, still the render target, is untouched.
    EXPECT_EQ(ReadBackBuffer()[1 * kFaceTestSize + 1], 0xFF000000u);
    IDirect3DSurface9 *back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // With no rectangles, the whole target is copied onto the equally sized back buffer without
    // filtering.
    ASSERT_EQ(device_->StretchRect(target, nullptr, back, nullptr, D3DTEXF_NONE), D3D_OK);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(pixels[1 * kFaceTestSize + 1], 0xFF0000FFu);
    EXPECT_EQ(pixels[2 * kFaceTestSize + 2], 0xFF0000FFu);
    // (3, 3) is just outside the blue rectangle and keeps the green fill.
    EXPECT_EQ(pixels[3 * kFaceTestSize + 3], 0xFF00FF00u);
    back->Release();
    target->Release();
}

// One DXT1 block of a single colour: colour 0 (RGB 5:6:5) above colour 1
// (black), every index 0.
void PutDxt1Block(uint8_t *at, uint16_t colour) {
    // The colour is stored low byte first: 0x07E0 becomes E0 07, the byte checked later. Colour 1
    // and all index bits are zero, so every texel picks colour 0.
    const uint8_t block[8] = {static_cast<uint8_t>(colour & 0xFF), static_cast<uint8_t>(colour >> 8), 0, 0, 0, 0, 0, 0};
    std::memcpy(at, block, sizeof block);
}

// Draws an 8 x 8 texture over the 8 x 8 pixels from (x, y), one texel per pixel.
void DrawTexture8(IDirect3DDevice9 *device, IDirect3DTexture9 *texture, float x, float y) {
    // ASSERT here leaves only this helper; the calling test goes on and fails on its pixel checks.
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
    // Colour and alpha both come from argument 1; the expected pixels of the DXT test need that to
    // be the texture.
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
    const uint32_t white = 0xFFFFFFFFu;
    // Corners at x - 0.5 and x + 7.5 put pixel centres x..x+7 inside, and pixel x + i samples u =
    // (i + 0.5) / 8, a texel centre.
    const TexturedVertex quad[4] = {{x - 0.5f, y - 0.5f, 0, 1, white, 0, 0},
                                    {x + 7.5f, y - 0.5f, 0, 1, white, 1, 0},
                                    {x - 0.5f, y + 7.5f, 0, 1, white, 0, 1},
                                    {x + 7.5f, y + 7.5f, 0, 1, white, 1, 1}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex)), D3D_OK);
}

// DXT textures where the context has S3TC (llvmpipe has it): sampled only;
// locked in block rows and whole blocks; a managed texture's lock reads back
// what was written, a default-pool one is never read back; a system-memory
// surface's blocks go into a default-pool texture by UpdateSurface; drawn,
// each block shows its colour.
TEST_F(GpuD3D9FaceTest, DxtTexturesAreLockedAndCopiedInWholeBlocksAndSampled) {
    ASSERT_EQ(MakeDevice(), D3D_OK);
    // DXT5 is accepted as a texture format but not with render-target use.
    ASSERT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK);
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                      D3DFMT_DXT5),
              D3DERR_NOTAVAILABLE);
    IDirect3DSurface9 *target = nullptr;
    // DXT1 is refused both as a render target and as a render-target texture.
    EXPECT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_DXT1, 0, 0, 0, &target, nullptr), D3DERR_INVALIDCALL);
    IDirect3DTexture9 *drawable = nullptr;
    EXPECT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DPOOL_DEFAULT, &drawable, nullptr),
              D3DERR_INVALIDCALL);

    // A managed 8 x 8 DXT1 texture: two rows of two 8-byte blocks.
    IDirect3DTexture9 *managed = nullptr;
    // 8 x 8 texels form 2 x 2 blocks of 4 x 4 texels, 8 bytes each, so one row of blocks is 16
    // bytes.
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 16);
    auto *bits = static_cast<uint8_t *>(locked.pBits);
    // Offsets 0 and 8 are the two blocks of the first block row; 16 and 24 are the second row.
    PutDxt1Block(bits, 0xF800);          // red
    PutDxt1Block(bits + 8, 0x07E0);      // green
    PutDxt1Block(bits + 16, 0x001F);     // blue
    PutDxt1Block(bits + 16 + 8, 0xFFFF); // white
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    const FaceRect secondBlock{4, 0, 8, 4};
    // {4, 0, 8, 4} is exactly the second block, so the lock points at its first byte.
    ASSERT_EQ(managed->LockRect(0, &locked, &secondBlock, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t *>(locked.pBits)[0], 0xE0) << "the green block, read back from the CPU copy";
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    // Left 1, right 6 and top 2 do not fall on 4-texel block edges, so each lock is refused.
    for (const FaceRect &rect : {FaceRect{1, 0, 4, 4}, FaceRect{0, 0, 6, 4}, FaceRect{4, 2, 8, 8}}) {
        EXPECT_EQ(managed->LockRect(0, &locked, &rect, 0), D3DERR_INVALIDCALL) << rect.left << "," << rect.right;
    }

    // A yellow block from system memory into the bottom-right block of a default-pool texture.
    IDirect3DSurface9 *staging = nullptr;
    // One 4 x 4 block in system memory: pitch 8, one block row.
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &staging, nullptr), D3D_OK);
    // A DXT1 plain surface in the default pool is refused, so target stays null.
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_DXT1, D3DPOOL_DEFAULT, &target, nullptr),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(staging->LockRect(&locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 8);
    // Yellow in 5:6:5.
    PutDxt1Block(static_cast<uint8_t *>(locked.pBits), 0xFFE0);
    ASSERT_EQ(staging->UnlockRect(), D3D_OK);
    IDirect3DTexture9 *plain = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
    IDirect3DSurface9 *level = nullptr;
    ASSERT_EQ(plain->GetSurfaceLevel(0, &level), D3D_OK);
    const FaceRect corner{4, 4, 8, 8};
    // offBlock starts at 2, not on a block edge; corner is the block-aligned bottom-right block.
    const FaceRect offBlock{2, 2, 6, 6};
    EXPECT_EQ(device_->UpdateSurface(staging, nullptr, level, &offBlock), D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->UpdateSurface(staging, nullptr, level, &corner), D3D_OK);
    // A default-pool block texture cannot be locked.
    EXPECT_EQ(plain->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "a default-pool block texture";

    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0), D3D_OK);
    // The managed texture fills pixels 0..7 and the default-pool one fills 8..15.
    DrawTexture8(device_, managed, 0, 0);
    DrawTexture8(device_, plain, 8, 8);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // (1, 1) is in the red block, (6, 2) in the green one at x 4..7, (3, 6) in the blue one and
    // (7, 7) in the white one.
    EXPECT_EQ(pixels[1 * kFaceTestSize + 1], 0xFFFF0000u);
    EXPECT_EQ(pixels[2 * kFaceTestSize + 6], 0xFF00FF00u);
    EXPECT_EQ(pixels[6 * kFaceTestSize + 3], 0xFF0000FFu);
    EXPECT_EQ(pixels[7 * kFaceTestSize + 7], 0xFFFFFFFFu);
    // (13, 14) is local texel (5, 6) of the default-pool texture, inside the yellow bottom-right
    // block.
    EXPECT_EQ(pixels[14 * kFaceTestSize + 13], 0xFFFFFF00u);
    EXPECT_EQ(pixels[9 * kFaceTestSize + 9], 0xFF000000u)
        << "the untouched blocks of the default-pool texture are zero";
    level->Release();
    plain->Release();
    staging->Release();
    managed->Release();
}

} // namespace

namespace {

// A windowed device presents a rectangle of its back buffer into a rectangle
// of the window: the 2x2 corner shown at 4x4 fills the window's top-left
// quarter after the swap (read back from the front buffer).
TEST_F(GpuD3D9FaceTest, PresentScalesTheSourceRectangleIntoTheDestination) {
    // Video is started first and ended last, after the window and the device are gone.
    ASSERT_EQ(StartPlatformVideo(), 0);
    ASSERT_EQ(RegisterPlatformWindowClass(u"GpuD3D9FaceWindow", DefaultPlatformWindowProc), 0);
    PlatformWindowCreate create;
    create.className = u"GpuD3D9FaceWindow";
    create.title = u"";
    create.width = 8;
    create.height = 8;
    // An 8 x 8 window, the same size as the back buffer below.
    PlatformWindow *window = CreatePlatformWindow(create);
    ASSERT_NE(window, nullptr);
    D3DPRESENT_PARAMETERS parameters;
    parameters.BackBufferWidth = 8;
    parameters.BackBufferHeight = 8;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    // The window is both the device window and the focus window given to CreateDevice.
    parameters.hDeviceWindow = window;
    // Presents at once without waiting, so the front buffer can be read right after the call.
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device_),
              D3D_OK);
    // Blue everywhere, then a red 2 x 2 corner.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0), D3D_OK);
    const FaceRect corner{0, 0, 2, 2};
    ASSERT_EQ(device_->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF0000u, 1, 0), D3D_OK);
    const FaceRect destination{0, 0, 4, 4};
    // Source 2 x 2 onto destination 4 x 4: each back-buffer pixel fills 2 x 2 window pixels, so
    // the top-left 4 x 4 turns red.
    ASSERT_EQ(device_->Present(&corner, &destination, nullptr, nullptr), D3D_OK);
    uint8_t pixels[8 * 8 * 4] = {};
    // The current context and window are saved so they can be restored after reading the window's
    // own framebuffer.
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    SDL_Window *current = SDL_GL_GetCurrentWindow();
    ASSERT_EQ(SDL_GL_MakeCurrent(GetPlatformSdlWindow(window), context), 0);
    // Framebuffer 0 is the window's default framebuffer; its front buffer holds what Present
    // swapped in.
    Gl().BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    Gl().ReadBuffer(GL_FRONT);
    // RGBA bytes per pixel, so byte 0 is red and byte 2 is blue.
    Gl().ReadPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Read buffer and current window go back to what they were before the read.
    Gl().ReadBuffer(GL_BACK);
    SDL_GL_MakeCurrent(current, context);
    // OpenGL rows run bottom up: window row 0 is the last row read.
    auto at = [&](int x, int y) { return pixels + ((7 - y) * 8 + x) * 4; };
    // (0, 0) and (3, 3) are at opposite corners of the red quarter; (3, 3) must also have no blue.
    EXPECT_EQ(at(0, 0)[0], 255);
    EXPECT_EQ(at(3, 3)[0], 255);
    EXPECT_EQ(at(3, 3)[2], 0);
    // The device is released and cleared before its window is destroyed; TearDown then releases
    // only the interface object.
    device_->Release();
    device_ = nullptr;
    DestroyPlatformWindow(window);
    UnregisterPlatformWindowClass(u"GpuD3D9FaceWindow");
    EndPlatformVideo();
}

} // namespace
