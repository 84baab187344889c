// The call layer plus the back end's drawing objects: constant buffers, the
// base shaders, input layouts, the standard vertex buffer and the simple copy;
// the platform flush draws the batch. Helpers make targets and read them back.
#pragma once

#include <vector>

#include "d3d11_fixture.h"
#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/d3d11/constant_buffers.h"
#include "rezov/d3d11/draw_shaders.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"

// Prepares the Direct3D 11 back end's drawing objects on top of D3D11Fixture so a test can queue
// 2D vertices and draw them into textures it reads back. SetUp clears the back end's global draw,
// shader and selection records, then makes constant buffers, base shaders, input layouts, the
// standard vertex buffer and the simple copy, binds the constant buffers and maps the standard
// vertex buffer; any failure stops the test with the captured log. Texture, TargetView and
// ResourceView record each object they make, and TearDown releases those first, then the back
// end's objects, before the base fixture ends. UseTarget points drawing at a texture, QueueQuad
// writes into the batch that backend_.FlushVertexBatch draws, and ReadBack copies a texture out
// through a staging copy.
class BackEndFixture : public D3D11Fixture {
protected:
    void SetUp() override {
        D3D11Fixture::SetUp();
        // Stops here when the base fixture's setup failed fatally, so no back-end object is made
        // on top of it.
        if (HasFatalFailure()) {
            return;
        }
        // Routes the batch flush through the back end's vertex buffer flush, passing the async
        // flag on unchanged.
        backend_.FlushVertexBatch = [](int async) { return Graphics_D3D11_FlushVertexBuffer(-1, async); };
        // Zeroes the back end's global draw, shader and selection records so nothing from an
        // earlier test survives; the casts let memset write over the structs as raw bytes.
        std::memset(static_cast<void *>(&D3D11Draw), 0, sizeof D3D11Draw);
        std::memset(static_cast<void *>(&D3D11Shaders), 0, sizeof D3D11Shaders);
        std::memset(static_cast<void *>(&D3D11Selection), 0, sizeof D3D11Selection);
        ResetDrawSettings();
        // The back-end objects are made in this order, each failure stopping the test with the log
        // text; TearDown releases them roughly in reverse.
        ASSERT_EQ(Graphics_D3D11_CreateConstantBuffers(), 0) << log_.Text();
        ASSERT_EQ(Graphics_D3D11_Shader_Initialize(), 0) << log_.Text();
        ASSERT_EQ(Graphics_D3D11_CreateInputLayouts(), 0) << log_.Text();
        ASSERT_EQ(Graphics_D3D11_CreateStandardVertexBuffer(), 0);
        ASSERT_EQ(Graphics_D3D11_StretchRect_Initialize(), 0) << log_.Text();
        // Binding and mapping come last, once every object exists, so vertices can be written into
        // the batch straight away.
        Graphics_D3D11_BindStandardConstantBuffers();
        Graphics_D3D11_MapStandardVertexBuffer();
        // Starts the draw call count at zero after setup, so tests count only their own draws.
        GraphicsScreen.drawCallCount = 0;
    }

    void TearDown() override {
        // Views are released before the textures they look into.
        for (ID3D11RenderTargetView *&view : views_) {
            D3D11_ReleaseRenderTargetView(view);
        }
        for (ID3D11ShaderResourceView *&view : resources_) {
            D3D11_ReleaseShaderResourceView(view);
        }
        for (ID3D11Texture2D *&texture : textures_) {
            D3D11_ReleaseTexture2D(texture);
        }
        // Clears all eight cached render target slots so the back end keeps no pointer to the
        // views released above.
        for (int slot = 0; slot < 8; ++slot) {
            D3D11State.targets[slot] = D3D11RenderTargetSlot{};
        }
        Graphics_D3D11_StretchRect_Terminate();
        Graphics_D3D11_ReleaseStandardVertexBuffer();
        Graphics_D3D11_ReleaseGeneralVertexBuffer();
        // Both index buffer widths, 16-bit and 32-bit, are released.
        Graphics_D3D11_ReleaseGeneralIndexBuffer(DXGI_FORMAT_R16_UINT);
        Graphics_D3D11_ReleaseGeneralIndexBuffer(DXGI_FORMAT_R32_UINT);
        Graphics_D3D11_ReleaseInputLayouts();
        Graphics_D3D11_Shader_Terminate();
        Graphics_D3D11_ShaderCode_Base_Terminate();
        Graphics_D3D11_ShaderCode_Normal3D_Terminate();
        Graphics_D3D11_ReleaseConstantBuffers();
        // Releases the brightness volume's view before its texture.
        D3D11_ReleaseShaderResourceView(D3DObjects.brightnessVolumeView);
        D3D11_ReleaseTexture3D(D3DObjects.brightnessVolume);
        D3D11Fixture::TearDown();
    }

    // A B8G8R8A8 texture (render target and shader resource), optionally filled.
    ID3D11Texture2D *Texture(int width, int height, const uint32_t *pixels = nullptr) {
        D3D11_TEXTURE2D_DESC desc;
        desc.Width = static_cast<uint32_t>(width);
        desc.Height = static_cast<uint32_t>(height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        // Row pitch is four bytes per pixel, 64 bytes for a width of 16; the initial data is
        // passed only when pixels are given.
        D3D11_SUBRESOURCE_DATA data{pixels, static_cast<uint32_t>(width * 4), 0};
        ID3D11Texture2D *texture = nullptr;
        EXPECT_EQ(D3D11Device_CreateTexture2D(&desc, pixels != nullptr ? &data : nullptr, &texture), S_OK);
        // Recorded so TearDown releases it.
        textures_.push_back(texture);
        return texture;
    }

    ID3D11RenderTargetView *TargetView(ID3D11Texture2D *texture) {
        ID3D11RenderTargetView *view = nullptr;
        // A null description views the whole texture in its own format.
        EXPECT_EQ(D3D11Device_CreateRenderTargetView(texture, nullptr, &view), S_OK);
        views_.push_back(view);
        return view;
    }

    ID3D11ShaderResourceView *ResourceView(ID3D11Texture2D *texture) {
        ID3D11ShaderResourceView *view = nullptr;
        EXPECT_EQ(D3D11Device_CreateShaderResourceView(texture, nullptr, &view), S_OK);
        resources_.push_back(view);
        return view;
    }

    // Draws into texture through the back end's caches: target, viewport and the 2D pixel mapping.
    void UseTarget(ID3D11Texture2D *texture, ID3D11RenderTargetView *view, int width, int height) {
        // Binds the texture as target 0, failing the test if the back end refuses, with a viewport
        // over the whole width and height.
        ASSERT_EQ(Graphics_D3D11_SetRenderTarget(texture, view, 0), 0);
        Graphics_D3D11_SetViewportRect(0, 0, static_cast<float>(width), static_cast<float>(height));
        // Maps pixel coordinates to clip space with y flipped: for width 16, x 0 gives -1 and x 16
        // gives 2/16*16-1 = 1; y 0 gives 1 and y equal to the height gives -1. The offsets sit in
        // row 3, so points multiply as row vectors.
        Matrix4x4F toClip{};
        toClip.m[0][0] = 2.0f / static_cast<float>(width);
        toClip.m[1][1] = -2.0f / static_cast<float>(height);
        toClip.m[2][2] = 1.0f;
        toClip.m[3][0] = -1.0f;
        toClip.m[3][1] = 1.0f;
        toClip.m[3][3] = 1.0f;
        Graphics_D3D11_SetViewportMatrix(toClip);
        // With culling and depth testing off, a quad shows whatever its winding and depth.
        Graphics_D3D11_SetCullMode(0);
        Graphics_D3D11_SetDepthEnable(0);
    }

    // The texture's pixels as 0xAARRGGBB, first row first.
    std::vector<uint32_t> ReadBack(ID3D11Texture2D *texture) {
        // A default render target cannot be mapped for reading, so it is copied into a staging
        // texture of the same size and format with no bind flags and CPU read access.
        D3D11_TEXTURE2D_DESC desc;
        D3D11Texture2D_GetDesc(texture, &desc);
        desc.BindFlags = 0;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Texture2D *staging = nullptr;
        EXPECT_EQ(D3D11Device_CreateTexture2D(&desc, nullptr, &staging), S_OK);
        D3D11DeviceContext_CopyResource(staging, texture);
        D3D11_MAPPED_SUBRESOURCE mapped;
        std::vector<uint32_t> pixels(static_cast<size_t>(desc.Width) * desc.Height);
        EXPECT_EQ(D3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        // Rows are copied one by one because the mapped RowPitch can exceed width times four;
        // B8G8R8A8 bytes read as little-endian words give 0xAARRGGBB.
        for (uint32_t y = 0; y < desc.Height; ++y) {
            std::memcpy(&pixels[y * desc.Width], static_cast<const uint8_t *>(mapped.pData) + y * mapped.RowPitch,
                        desc.Width * 4);
        }
        D3D11DeviceContext_Unmap(staging, 0);
        // The staging copy is released here and never recorded in textures_.
        D3D11_ReleaseTexture2D(staging);
        return pixels;
    }

    // Objects made by the helpers, owned by the fixture and released in TearDown.
    std::vector<ID3D11Texture2D *> textures_;
    std::vector<ID3D11RenderTargetView *> views_;
    std::vector<ID3D11ShaderResourceView *> resources_;
};

// One vertex of the 2D formats 0 and 1.
struct BatchVertex2D {
    // QueueQuad passes x and y as given, z 0 and rhw 1.
    float x, y, z, rhw;
    uint32_t colour; // 0xAARRGGBB, stored B, G, R, A
    // Texture coordinates, 0 or 1 at the quad's corners.
    float u, v;
};

// Writes a quad (two triangles) into the batch at x, y of size w, h.
inline bool QueueQuad(float x, float y, float w, float h, uint32_t colour, bool textured) {
    // Format 0 is untextured, 1 textured.
    const int kind = textured ? 1 : 0;
    const uint32_t stride = D3D11VertexFormats[kind].stride;
    // Reserves six triangle-list vertices; a null result means nothing is written and false is
    // returned.
    uint8_t *at = Graphics_D3D11_ReserveBatchVertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
    if (at == nullptr) {
        return false;
    }
    // The two triangles share the top-right to bottom-left diagonal: for x 2, y 3, w 4, h 5 they
    // are (2,3), (6,3), (2,8) and (6,3), (6,8), (2,8).
    const float corners[6][4] = {{x, y, 0, 0},     {x + w, y, 1, 0},     {x, y + h, 0, 1},
                                 {x + w, y, 1, 0}, {x + w, y + h, 1, 1}, {x, y + h, 0, 1}};
    for (int i = 0; i < 6; ++i) {
        BatchVertex2D vertex{corners[i][0], corners[i][1], 0.0f, 1.0f, colour, corners[i][2], corners[i][3]};
        // Copies stride bytes per vertex and places vertices stride bytes apart, so a format whose
        // stride is shorter than the struct keeps only its leading fields.
        std::memcpy(at + i * stride, &vertex, stride);
    }
    return true;
}
