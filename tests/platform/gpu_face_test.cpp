// The GPU core's Direct3D 11-shaped face on a real OpenGL 3.3 context (Mesa
// llvmpipe headless). A machine without a 3.3 context fails these tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/d3d11_face.h"
#include "platform/gpu/gl_api.h"
#include "platform/sdl_window.h"

namespace {

// The attribute names join a semantic name and its index, as in POSITION0. That is the form
// through which the input layouts built from this source reach them by semantic "POSITION" and
// index 0.
const char *kPositionColourVs = R"(
in vec4 POSITION0;
in vec4 COLOR0;
out vec4 colour;
void main() { gl_Position = POSITION0; colour = COLOR0; }
)";

const char *kColourPs = R"(
in vec4 colour;
out vec4 target;
void main() { target = colour; }
)";

const char *kTexturedVs = R"(
in vec4 POSITION0;
in vec2 TEXCOORD0;
out vec2 uv;
void main() { gl_Position = POSITION0; uv = TEXCOORD0; }
)";

// The block ps_cb1 and the sampler texture0 are fed by the test through constant-buffer slot 1 and
// shader-resource and sampler slot 0. The sampled texel is scaled by factor, so a factor of {0.5,
// 1, 1, 1} halves only the first channel of the result.
const char *kTexturedPs = R"(
layout(std140) uniform ps_cb1 { vec4 factor; };
uniform sampler2D texture0;
in vec2 uv;
out vec4 target;
void main() { target = texture(texture0, uv) * factor; }
)";

// Sixteen bytes of clip-space position come first, then four colour bytes in b, g, r, a order.
// This matches the B8G8R8A8_UNORM "COLOR" element at offset 16, which makes the stride
// sizeof(Vertex), 20 bytes.
struct Vertex {
    float x, y, z, w;
    uint8_t b, g, r, a;
};

// Each test gets a fresh core with one factory, adapter 0, a device and its immediate context.
// TearDown releases these four and then requires zero live objects of every kind, so any object a
// test forgets to release, or releases too often, fails that test.
class GpuFaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Google Test still runs TearDown after a fatal failure here, which is why TearDown checks
        // each pointer for null.
        ASSERT_EQ(OpenGpuCore(nullptr), 0) << GpuCoreError();
        // The core's entry points are looked up by exported name and cast to their function types,
        // rather than linked directly.
        auto create = reinterpret_cast<D3D11CreateDeviceFunction>(GetGpuCoreEntry("D3D11CreateDevice"));
        ASSERT_NE(create, nullptr);
        auto makeFactory = reinterpret_cast<CreateDXGIFactoryFunction>(GetGpuCoreEntry("CreateDXGIFactory1"));
        void *factory = nullptr;
        ASSERT_EQ(makeFactory(GpuInterface::DXGIFactory1, &factory), S_OK);
        factory_ = static_cast<IDXGIFactory *>(factory);
        ASSERT_EQ(factory_->EnumAdapters(0, &adapter_), S_OK);
        // Both 11_1 and 11_0 are offered, but the device is expected to settle on 11_0, so 11_1
        // must not be granted.
        const int levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
        int level = 0;
        ASSERT_EQ(create(adapter_, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, levels, 2,
                         D3D11_SDK_VERSION, &device_, &level, &context_),
                  S_OK);
        EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    }

    void TearDown() override {
        if (context_ != nullptr) {
            // Clearing the state drops the pipeline bindings a test left behind before the context
            // is released and the live counts are taken.
            context_->ClearState();
            context_->Release();
        }
        if (device_ != nullptr) {
            device_->Release();
        }
        if (adapter_ != nullptr) {
            adapter_->Release();
        }
        if (factory_ != nullptr) {
            factory_->Release();
        }
        // Every kind from 0 up to GpuObjectKind::Count is counted, and CloseGpuCore runs only
        // after this check, so the counts reflect what the test and fixture left alive.
        for (int kind = 0; kind < static_cast<int>(GpuObjectKind::Count); ++kind) {
            EXPECT_EQ(GpuLiveObjectCount(static_cast<GpuObjectKind>(kind)), 0) << "kind " << kind;
        }
        CloseGpuCore();
    }

    // The texture has one mip, one slice and BGRA8 format. Staging usage adds CPU read access so
    // ReadBack can map it. Initial pixels are tightly packed at width * 4 bytes per row, for
    // example 256 bytes per row at width 64, and are passed only when given. A failed creation
    // records a non-fatal failure and returns null.
    ID3D11Texture2D *MakeTexture(int width, int height, uint32_t bind, int usage = D3D11_USAGE_DEFAULT,
                                 const void *pixels = nullptr) {
        D3D11_TEXTURE2D_DESC desc;
        desc.Width = static_cast<uint32_t>(width);
        desc.Height = static_cast<uint32_t>(height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.Usage = usage;
        desc.BindFlags = bind;
        desc.CPUAccessFlags = usage == D3D11_USAGE_STAGING ? D3D11_CPU_ACCESS_READ : 0;
        D3D11_SUBRESOURCE_DATA data{pixels, static_cast<uint32_t>(width * 4), 0};
        ID3D11Texture2D *texture = nullptr;
        EXPECT_EQ(device_->CreateTexture2D(&desc, pixels ? &data : nullptr, &texture), S_OK);
        return texture;
    }

    // The target's pixels as 0xAARRGGBB, first row first.
    std::vector<uint32_t> ReadBack(ID3D11Texture2D *target, int width, int height) {
        // A staging copy with no bind flags is the only texture here that the CPU may map for
        // reading.
        ID3D11Texture2D *staging = MakeTexture(width, height, 0, D3D11_USAGE_STAGING);
        context_->CopyResource(staging, target);
        D3D11_MAPPED_SUBRESOURCE mapped;
        std::vector<uint32_t> pixels(static_cast<size_t>(width * height));
        EXPECT_EQ(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        // Rows are copied one at a time because RowPitch may exceed width * 4. Reading the BGRA
        // bytes B=0x30, G=0x20, R=0x10, A=0xFF as a uint32_t on a little-endian host gives
        // 0xFF102030.
        for (int y = 0; y < height; ++y) {
            std::memcpy(&pixels[static_cast<size_t>(y * width)],
                        static_cast<uint8_t *>(mapped.pData) + y * mapped.RowPitch, static_cast<size_t>(width) * 4);
        }
        context_->Unmap(staging, 0);
        staging->Release();
        return pixels;
    }

    // The fixture owns these four references and releases them in TearDown in reverse creation
    // order.
    IDXGIFactory *factory_ = nullptr;
    IDXGIAdapter *adapter_ = nullptr;
    ID3D11Device *device_ = nullptr;
    ID3D11DeviceContext *context_ = nullptr;
};

TEST_F(GpuFaceTest, DrawsFullScreenTriangleIntoTextureAndReadsExactColour) {
    ID3D11Texture2D *target = MakeTexture(64, 64, D3D11_BIND_RENDER_TARGET);
    ID3D11RenderTargetView *view = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &view), S_OK);
    ID3D11VertexShader *vs = nullptr;
    ID3D11PixelShader *ps = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(kPositionColourVs, std::strlen(kPositionColourVs), nullptr, &vs), S_OK);
    ASSERT_EQ(device_->CreatePixelShader(kColourPs, std::strlen(kColourPs), nullptr, &ps), S_OK);
    // Both elements come from vertex slot 0: four floats at byte 0, and four BGRA bytes at byte 16
    // normalised to 0..1.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, 0, 0},
    };
    ID3D11InputLayout *layout = nullptr;
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, kPositionColourVs, std::strlen(kPositionColourVs), &layout),
              S_OK);
    // One triangle over the whole target, and one over its top half only.
    const Vertex vertices[] = {
        {-1, -1, 0, 1, 0x30, 0x20, 0x10, 0xFF}, {-1, 3, 0, 1, 0x30, 0x20, 0x10, 0xFF},
        {3, -1, 0, 1, 0x30, 0x20, 0x10, 0xFF},  {-1, 0, 0, 1, 0xC0, 0xB0, 0xA0, 0x80},
        {-1, 3, 0, 1, 0xC0, 0xB0, 0xA0, 0x80},  {3, 0, 0, 1, 0xC0, 0xB0, 0xA0, 0x80},
    };
    // The buffer is 120 bytes (6 vertices of 20). It is dynamic with CPU write access, so its
    // contents arrive through a WRITE_DISCARD map instead of initial data.
    D3D11_BUFFER_DESC bufferDesc;
    bufferDesc.ByteWidth = sizeof vertices;
    bufferDesc.Usage = D3D11_USAGE_DYNAMIC;
    bufferDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    bufferDesc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Buffer *buffer = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&bufferDesc, nullptr, &buffer), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(context_->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, vertices, sizeof vertices);
    context_->Unmap(buffer, 0);

    // The blue clear is fully covered by the first triangle, so any blue in the checks below would
    // mean the triangle missed pixels.
    const float clear[4] = {0, 0, 1, 1};
    context_->ClearRenderTargetView(view, clear);
    context_->OMSetRenderTargets(1, &view, nullptr);
    // The viewport maps clip x and y from -1..1 onto 0..64 pixels.
    D3D11_VIEWPORT viewport{0, 0, 64, 64, 0, 1};
    context_->RSSetViewports(1, &viewport);
    // Only CullMode is set. With culling off, the winding of the two triangles cannot decide
    // whether they are drawn.
    D3D11_RASTERIZER_DESC noCull;
    noCull.CullMode = D3D11_CULL_NONE;
    ID3D11RasterizerState *rasterizer = nullptr;
    ASSERT_EQ(device_->CreateRasterizerState(&noCull, &rasterizer), S_OK);
    context_->RSSetState(rasterizer);
    context_->VSSetShader(vs, nullptr, 0);
    context_->PSSetShader(ps, nullptr, 0);
    context_->IASetInputLayout(layout);
    const uint32_t stride = sizeof(Vertex);
    const uint32_t offset = 0;
    context_->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Six vertices make two triangles, drawn in order. The first, with corners (-1,-1), (-1,3),
    // (3,-1), covers the whole clip square. The second, starting at y = 0, overwrites only the
    // upper half with 0x80A0B0C0. With no blend state set, its half alpha is stored as it is.
    context_->Draw(6, 0);

    const std::vector<uint32_t> pixels = ReadBack(target, 64, 64);
    // Direct3D's top half is the first rows.
    EXPECT_EQ(pixels[0], 0x80A0B0C0u);
    // Row 31 is the last row of the top half and row 32 the first of the bottom half. Pinning both
    // boundary rows catches any row flip between OpenGL's bottom-up order and Direct3D's top-down
    // order.
    EXPECT_EQ(pixels[31 * 64 + 63], 0x80A0B0C0u);
    EXPECT_EQ(pixels[32 * 64], 0xFF102030u);
    EXPECT_EQ(pixels[63 * 64 + 63], 0xFF102030u);

    // Views are released before the textures they were made from. TearDown's live counts catch any
    // object left out of this list.
    for (GpuObject *object : std::initializer_list<GpuObject *>{rasterizer, buffer, layout, ps, vs, view, target}) {
        object->Release();
    }
}

TEST_F(GpuFaceTest, SamplesTextureRowsInUploadOrderThroughConstantBufferAndSampler) {
    // As little-endian BGRA bytes these texels are blue, green, red and white, so ReadBack's
    // 0xAARRGGBB values come out the same as these constants.
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    ID3D11Texture2D *source = MakeTexture(2, 2, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, texels);
    ID3D11ShaderResourceView *resource = nullptr;
    ASSERT_EQ(device_->CreateShaderResourceView(source, nullptr, &resource), S_OK);
    ID3D11Texture2D *target = MakeTexture(2, 2, D3D11_BIND_RENDER_TARGET);
    ID3D11RenderTargetView *view = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(target, nullptr, &view), S_OK);
    ID3D11VertexShader *vs = nullptr;
    ID3D11PixelShader *ps = nullptr;
    ASSERT_EQ(device_->CreateVertexShader(kTexturedVs, std::strlen(kTexturedVs), nullptr, &vs), S_OK);
    ASSERT_EQ(device_->CreatePixelShader(kTexturedPs, std::strlen(kTexturedPs), nullptr, &ps), S_OK);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, 0, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, 0, 0},
    };
    ID3D11InputLayout *layout = nullptr;
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, kTexturedVs, std::strlen(kTexturedVs), &layout), S_OK);
    // A quad as a strip: top-left, top-right, bottom-left, bottom-right (texture v = 0 at the top).
    const float quad[] = {-1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, -1, -1, 0, 1, 0, 1, 1, -1, 0, 1, 1, 1};
    // The buffer is immutable, so its 96 bytes must come as initial data at creation. Pitches are
    // zero because a buffer has no rows.
    D3D11_BUFFER_DESC vbDesc;
    vbDesc.ByteWidth = sizeof quad;
    vbDesc.Usage = D3D11_USAGE_IMMUTABLE;
    vbDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA vbData{quad, 0, 0};
    ID3D11Buffer *vb = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&vbDesc, &vbData, &vb), S_OK);
    // Only the first component is halved. The block holds exactly one vec4, which is why the
    // constant buffer is 16 bytes.
    const float half[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    D3D11_BUFFER_DESC cbDesc;
    cbDesc.ByteWidth = 16;
    cbDesc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    ID3D11Buffer *cb = nullptr;
    ASSERT_EQ(device_->CreateBuffer(&cbDesc, nullptr, &cb), S_OK);
    // A null box writes the whole 16-byte buffer.
    context_->UpdateSubresource(cb, 0, nullptr, half, 0, 0);
    D3D11_SAMPLER_DESC samplerDesc;
    // Point filtering with clamping makes each pixel centre of the 2x2 target, at u and v of 0.25
    // or 0.75, take exactly one texel with no blending of neighbours.
    samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    samplerDesc.MaxAnisotropy = 1;
    samplerDesc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    samplerDesc.MaxLOD = 1000;
    ID3D11SamplerState *sampler = nullptr;
    ASSERT_EQ(device_->CreateSamplerState(&samplerDesc, &sampler), S_OK);

    context_->OMSetRenderTargets(1, &view, nullptr);
    D3D11_VIEWPORT viewport{0, 0, 2, 2, 0, 1};
    context_->RSSetViewports(1, &viewport);
    context_->VSSetShader(vs, nullptr, 0);
    context_->PSSetShader(ps, nullptr, 0);
    // The constant buffer goes to slot 1 and the view and sampler to slot 0, matching the numbers
    // in the shader's ps_cb1 and texture0.
    context_->PSSetConstantBuffers(1, 1, &cb);
    context_->PSSetShaderResources(0, 1, &resource);
    context_->PSSetSamplers(0, 1, &sampler);
    context_->IASetInputLayout(layout);
    // The stride is 24 bytes: four position floats plus two texture-coordinate floats.
    const uint32_t stride = 24;
    const uint32_t offset = 0;
    context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    // Four strip vertices in the order top-left, top-right, bottom-left, bottom-right form two
    // triangles that cover the quad.
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context_->Draw(4, 0);

    const std::vector<uint32_t> pixels = ReadBack(target, 2, 2);
    // Red (the third byte of a BGRA texel) is halved; rows and columns keep their places.
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    EXPECT_EQ(pixels[1], 0xFF00FF00u);
    EXPECT_EQ(pixels[2], 0xFF800000u);
    EXPECT_EQ(pixels[3], 0xFF80FFFFu);

    for (GpuObject *object :
         std::initializer_list<GpuObject *>{sampler, cb, vb, layout, ps, vs, view, target, resource, source}) {
        object->Release();
    }
}

TEST_F(GpuFaceTest, RefusesBadDescriptionsAndReportsCompileFailure) {
    std::string logged;
    // A lambda that captures nothing converts to a plain function pointer, so it reaches the
    // test's string through a static pointer. The sink is reset to null at the end so that later
    // logging does not write into a dead string.
    static std::string *sink = nullptr;
    sink = &logged;
    SetGpuCoreLogSink([](const char *text) { *sink += text; });
    D3D11_TEXTURE2D_DESC tooWide;
    tooWide.Width = static_cast<uint32_t>(GpuMaxTextureSize()) + 1;
    tooWide.Height = 4;
    tooWide.MipLevels = 1;
    tooWide.ArraySize = 1;
    tooWide.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    tooWide.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The out pointer is preset to a non-null value, so the expectation below proves that the
    // refusal writes null into it.
    ID3D11Texture2D *texture = reinterpret_cast<ID3D11Texture2D *>(1);
    // If the GL call count is unchanged across the call, the size was refused before any OpenGL
    // call was made.
    const uint64_t callsBefore = GpuGlCallCount();
    EXPECT_EQ(device_->CreateTexture2D(&tooWide, nullptr, &texture), E_INVALIDARG);
    EXPECT_EQ(GpuGlCallCount(), callsBefore) << "a size beyond the limit never reaches OpenGL";
    EXPECT_EQ(texture, nullptr);
    D3D11_BUFFER_DESC oddConstants;
    // A 20-byte constant buffer is refused, while the 16-byte one in the sampling test is
    // accepted.
    oddConstants.ByteWidth = 20;
    oddConstants.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    ID3D11Buffer *buffer = nullptr;
    EXPECT_EQ(device_->CreateBuffer(&oddConstants, nullptr, &buffer), E_INVALIDARG);
    const char *broken = "void main() { this is not glsl; }";
    ID3D11PixelShader *ps = nullptr;
    EXPECT_EQ(device_->CreatePixelShader(broken, std::strlen(broken), nullptr, &ps), E_FAIL);
    EXPECT_EQ(ps, nullptr);
    EXPECT_NE(logged.find("compile failed"), std::string::npos) << logged;
    SetGpuCoreLogSink(nullptr);
}

TEST_F(GpuFaceTest, AdapterDescribesRendererAndOneAdapterOnly) {
    DXGI_ADAPTER_DESC desc;
    ASSERT_EQ(adapter_->GetDesc(&desc), S_OK);
    // The adapter's description must hold some text, with no particular name required.
    EXPECT_NE(desc.Description[0], u'\0');
    EXPECT_EQ(desc.DedicatedVideoMemory, 0u);
    IDXGIAdapter *second = nullptr;
    // Only index 0 exists. Asking for index 1 reports not found and leaves the out pointer null.
    EXPECT_EQ(factory_->EnumAdapters(1, &second), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(second, nullptr);
    void *factory6 = nullptr;
    ASSERT_EQ(factory_->QueryInterface(GpuInterface::DXGIFactory6, &factory6), S_OK);
    // The interface returned by the query is an extra reference, so it is released at once to keep
    // TearDown's live counts at zero.
    static_cast<IDXGIFactory6 *>(factory6)->Release();
}

// A swap chain on a window of the platform layer: its back buffer has the
// window's size, can be drawn and presented, and keeps its object through a resize.
TEST_F(GpuFaceTest, SwapChainPresentsAndResizesItsBackBuffer) {
    // Video and the window class are set up here and torn down at the end of the test, because the
    // fixture itself needs no window.
    ASSERT_EQ(StartPlatformVideo(), 0);
    ASSERT_EQ(RegisterPlatformWindowClass(u"GpuFaceWindow", DefaultPlatformWindowProc), 0);
    PlatformWindowCreate create;
    create.className = u"GpuFaceWindow";
    create.title = u"";
    create.width = 96;
    create.height = 64;
    PlatformWindow *window = CreatePlatformWindow(create);
    ASSERT_NE(window, nullptr);
    // Only the format and buffer count are set. The back buffer's 96x64 size has to come from the
    // window, as the checks below require.
    DXGI_SWAP_CHAIN_DESC1 desc;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferCount = 2;
    IDXGISwapChain1 *chain = nullptr;
    ASSERT_EQ(factory_->CreateSwapChainForHwnd(device_, window, &desc, nullptr, nullptr, &chain), S_OK);
    void *buffer = nullptr;
    // GetBuffer hands out a reference to back buffer 0, which is released before the chain.
    ASSERT_EQ(chain->GetBuffer(0, GpuInterface::D3D11Texture2D, &buffer), S_OK);
    auto *backBuffer = static_cast<ID3D11Texture2D *>(buffer);
    D3D11_TEXTURE2D_DESC textureDesc;
    backBuffer->GetDesc(&textureDesc);
    EXPECT_EQ(textureDesc.Width, 96u);
    EXPECT_EQ(textureDesc.Height, 64u);
    ID3D11RenderTargetView *view = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(backBuffer, nullptr, &view), S_OK);
    const float green[4] = {0, 1, 0, 1};
    context_->ClearRenderTargetView(view, green);
    EXPECT_EQ(chain->Present(0, 0), S_OK);

    // The same backBuffer object and its view are still used after the resize: the object reports
    // the new 40x30 size and clearing it through the old view must still work.
    ASSERT_EQ(chain->ResizeBuffers(2, 40, 30, DXGI_FORMAT_R8G8B8A8_UNORM, 0), S_OK);
    backBuffer->GetDesc(&textureDesc);
    EXPECT_EQ(textureDesc.Width, 40u);
    EXPECT_EQ(textureDesc.Height, 30u);
    const float red[4] = {1, 0, 0, 1};
    context_->ClearRenderTargetView(view, red);
    D3D11_TEXTURE2D_DESC stagingDesc = textureDesc;
    stagingDesc.BindFlags = 0;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    ID3D11Texture2D *staging = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&stagingDesc, nullptr, &staging), S_OK);
    context_->CopyResource(staging, backBuffer);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // A pitch of 160 is 40 texels * 4 bytes, so the staging rows are tightly packed.
    EXPECT_EQ(mapped.RowPitch, 160u);
    // This is the last texel, at row 29 and column 39. In RGBA8, byte 0 is red and byte 1 is
    // green, so 255 and 0 show that the red clear replaced the earlier green one.
    const auto *last = static_cast<const uint8_t *>(mapped.pData) + 29 * mapped.RowPitch + 39 * 4;
    EXPECT_EQ(last[0], 255);
    EXPECT_EQ(last[1], 0);
    context_->Unmap(staging, 0);
    EXPECT_EQ(chain->Present(1, 0), S_OK);

    staging->Release();
    view->Release();
    backBuffer->Release();
    chain->Release();
    // The window is destroyed only after the chain built on it has been released.
    DestroyPlatformWindow(window);
    UnregisterPlatformWindowClass(u"GpuFaceWindow");
    EndPlatformVideo();
}

// A cube is six square slices: per-slice initial data and updates land in
// their own face, a render-target view of one face clears only that face, a
// staging cube copies all six back, and shapes a cube cannot have are refused.
TEST_F(GpuFaceTest, CubeTexturesKeepSixFacesApart) {
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = desc.Height = 4;
    desc.MipLevels = 1;
    desc.ArraySize = 6;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
    // Face f is filled with 0xFF000000 | f * 0x20, so face 3 holds 0xFF000060. Each slice has its
    // own pointer and a 16-byte row pitch (4 texels * 4 bytes).
    std::vector<uint32_t> faces(6 * 16);
    D3D11_SUBRESOURCE_DATA initial[6];
    for (int face = 0; face < 6; ++face) {
        std::fill_n(faces.begin() + face * 16, 16, 0xFF000000u | static_cast<uint32_t>(face * 0x20));
        initial[face] = {faces.data() + face * 16, 16, 0};
    }
    ID3D11Texture2D *cube = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&desc, initial, &cube), S_OK);
    const uint32_t red = 0xFFFF0000u;
    // The box's fields are left, top, front, right, bottom, back, so it covers the single texel at
    // x = 1, y = 2. With one mip, subresource 3 is face 3, and a pitch of 4 fits that one texel.
    const D3D11_BOX texel{1, 2, 0, 2, 3, 1};
    context_->UpdateSubresource(cube, 3, &texel, &red, 4, 0);
    // Only FirstArraySlice is set on the view description, so it selects face 5.
    D3D11_VIEW_DESC faceView;
    faceView.FirstArraySlice = 5;
    ID3D11RenderTargetView *target = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(cube, &faceView, &target), S_OK);
    const float green[4] = {0, 1, 0, 1};
    context_->ClearRenderTargetView(target, green);
    D3D11_TEXTURE2D_DESC stagingDesc = desc;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D *staging = nullptr;
    ASSERT_EQ(device_->CreateTexture2D(&stagingDesc, nullptr, &staging), S_OK);
    context_->CopyResource(staging, cube);
    for (uint32_t face = 0; face < 6; ++face) {
        D3D11_MAPPED_SUBRESOURCE mapped;
        ASSERT_EQ(context_->Map(staging, face, D3D11_MAP_READ, 0, &mapped), S_OK);
        auto at = [&](int x, int y) {
            uint32_t value = 0;
            std::memcpy(&value, static_cast<uint8_t *>(mapped.pData) + y * mapped.RowPitch + x * 4, 4);
            return value;
        };
        // Face 5 must be green everywhere, because its clear overwrote its initial data. Face 3 is
        // red only at (1, 2). Every other face keeps its fill.
        const uint32_t plain = face == 5 ? 0xFF00FF00u : 0xFF000000u | face * 0x20;
        EXPECT_EQ(at(0, 0), plain) << "face " << face;
        EXPECT_EQ(at(1, 2), face == 3 ? red : plain) << "face " << face;
        context_->Unmap(staging, face);
    }
    D3D11_MAPPED_SUBRESOURCE none;
    // Six faces with one mip each make subresources 0 to 5, so subresource 6 is out of range and
    // so is a view that starts at slice 6.
    EXPECT_EQ(context_->Map(staging, 6, D3D11_MAP_READ, 0, &none), E_INVALIDARG);
    faceView.FirstArraySlice = 6;
    ID3D11RenderTargetView *outside = nullptr;
    EXPECT_EQ(device_->CreateRenderTargetView(cube, &faceView, &outside), E_INVALIDARG);

    struct Refused {
        const char *what;
        uint32_t width, arraySize, samples;
        int format;
    };
    // Each case takes the valid cube description and changes a single property: a width of 8
    // against a height of 4, five slices, four samples, or a depth-stencil format.
    for (const Refused &r : {Refused{"not square", 8, 6, 1, DXGI_FORMAT_B8G8R8A8_UNORM},
                             Refused{"five slices", 4, 5, 1, DXGI_FORMAT_B8G8R8A8_UNORM},
                             Refused{"multisampled", 4, 6, 4, DXGI_FORMAT_B8G8R8A8_UNORM},
                             Refused{"depth", 4, 6, 1, DXGI_FORMAT_D24_UNORM_S8_UINT}}) {
        D3D11_TEXTURE2D_DESC bad = desc;
        bad.Width = r.width;
        bad.ArraySize = r.arraySize;
        bad.SampleDesc.Count = r.samples;
        bad.Format = r.format;
        ID3D11Texture2D *made = nullptr;
        EXPECT_EQ(device_->CreateTexture2D(&bad, nullptr, &made), E_INVALIDARG) << r.what;
        EXPECT_EQ(made, nullptr) << r.what;
    }
    staging->Release();
    target->Release();
    cube->Release();
}

} // namespace
