// Cube textures of the Direct3D 9 face through the call layer: six faces of
// level chains that lock, take UpdateTexture from a system-memory cube and
// are drawn into, each face on its own; set on a stage, the cube is sampled
// by direction, also when the back end made and filled it from a cube graph.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/graphics/graph_format.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_tiling.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/image/base_image.h"
#include "rezov/window/main_window.h"
#include "support/log_capture.h"

namespace {

class D3D9CubeTexture : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(static_cast<void *>(&D3DObjects), 0, sizeof D3DObjects);
        D3D9Call = D3D9CallState{};
        D3D9Device = D3D9DeviceState{};
        GpuD3D9NarrowCaps({});
        savedScreen_ = GraphicsScreen;
        savedCaps_ = DeviceCaps;
        savedSettings_ = MainWindow.settings;
        MainWindow.settings.windowMode = 1;
        GraphicsScreen.colourBits = 32;
        GraphicsScreen.width = 64;
        GraphicsScreen.height = 48;
        ASSERT_EQ(Graphics_D3D9_InitializeDevice(), 0) << log_.Text();
    }
    void TearDown() override {
        Graphics_D3D9_TerminateDevice();
        GraphicsScreen = savedScreen_;
        DeviceCaps = savedCaps_;
        MainWindow.settings = savedSettings_;
    }

    // The face's level-0 pixel (x, y) as 0xRRGGBB, read through a lock.
    static uint32_t FacePixel(IDirect3DCubeTexture9 *cube, int face, int x, int y) {
        D3DLOCKED_RECT locked{};
        const FaceRect rect{x, y, x + 1, y + 1};
        EXPECT_EQ(D3D9CubeTexture_LockRect(cube, face, 0, &locked, &rect, D3DLOCK_READONLY), D3D_OK);
        uint32_t pixel = 0;
        if (locked.pBits != nullptr) {
            std::memcpy(&pixel, locked.pBits, 4);
        }
        D3D9CubeTexture_UnlockRect(cube, face, 0);
        return pixel & 0xFFFFFF;
    }

    // Draws into an 8x8 target with a shader that samples the cube on stage 0
    // along +x, -x, +y, -y, +z, -z in pixels 0..5 of row 0 and along
    // (1, -0.9, -0.9) in pixel 6 (the +x face's last texel); returns row 0 as
    // 0xRRGGBB.
    static std::vector<uint32_t> SampleAlongAxes(IDirect3DResource9 *cube) {
        std::vector<uint32_t> row;
        const char *vs = R"(
layout(std140) uniform vs_cb0 { vec4 vc[256]; };
in vec4 POSITIONT0;
void main() { gl_Position = vec4(POSITIONT0.x * 0.25 - 1.0, 1.0 - POSITIONT0.y * 0.25, 0.0, 1.0); }
)";
        const char *ps = R"(
uniform samplerCube cube0;
out vec4 target;
void main() {
    vec3 axes[7] = vec3[7](vec3(1.0, 0.0, 0.0), vec3(-1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), vec3(0.0, -1.0, 0.0),
                           vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, -1.0), vec3(1.0, -0.9, -0.9));
    target = texture(cube0, axes[min(int(gl_FragCoord.x), 6)]);
}
)";
        IDirect3DTexture9 *texture = nullptr;
        IDirect3DSurface9 *surface = nullptr;
        IDirect3DSurface9 *previous = nullptr;
        IDirect3DVertexShader9 *vertexShader = nullptr;
        IDirect3DPixelShader9 *pixelShader = nullptr;
        IDirect3DVertexDeclaration9 *declaration = nullptr;
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END};
        EXPECT_EQ(D3D9Device_CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture),
                  D3D_OK);
        EXPECT_EQ(D3D9Device_CreateVertexShader(vs, &vertexShader), D3D_OK);
        EXPECT_EQ(D3D9Device_CreatePixelShader(ps, &pixelShader), D3D_OK);
        EXPECT_EQ(D3D9Device_CreateVertexDeclaration(elements, &declaration), D3D_OK);
        if (texture == nullptr || vertexShader == nullptr || pixelShader == nullptr || declaration == nullptr) {
            ADD_FAILURE() << "no draw objects";
            return row;
        }
        EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        EXPECT_EQ(D3DObjects.d3d9Device->GetRenderTarget(0, &previous), D3D_OK);
        EXPECT_EQ(D3D9Device_SetRenderTarget(0, surface), D3D_OK);
        const D3DVIEWPORT9 whole{0, 0, 8, 8, 0, 1};
        D3D9Device_SetViewport(&whole);
        D3D9Device_SetVertexDeclaration(declaration);
        D3D9Device_SetVertexShader(vertexShader);
        D3D9Device_SetPixelShader(pixelShader);
        D3D9Device_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        D3D9Device_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        D3D9Device_SetRenderState(D3DRS_ZENABLE, 0);
        EXPECT_EQ(D3D9Device_SetTexture(0, cube), D3D_OK);
        EXPECT_EQ(D3D9Device_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f), D3D_OK);
        const float quad[4][4] = {{-0.5f, -0.5f, 0, 1}, {7.5f, -0.5f, 0, 1}, {-0.5f, 7.5f, 0, 1}, {7.5f, 7.5f, 0, 1}};
        EXPECT_EQ(D3D9Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 16), D3D_OK);
        D3D9Device_SetTexture(0, nullptr);
        D3D9Device_SetVertexShader(nullptr);
        D3D9Device_SetPixelShader(nullptr);
        D3D9Device_SetRenderTarget(0, previous);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(D3D9Texture_LockRect(texture, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int x = 0; x < 7 && locked.pBits != nullptr; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, static_cast<uint8_t *>(locked.pBits) + x * 4, 4);
            row.push_back(pixel & 0xFFFFFF);
        }
        D3D9Texture_UnlockRect(texture, 0);
        for (IDirect3DResource9 *object :
             {static_cast<IDirect3DResource9 *>(surface), static_cast<IDirect3DResource9 *>(previous)}) {
            if (object != nullptr) {
                object->Release();
            }
        }
        declaration->Release();
        pixelShader->Release();
        vertexShader->Release();
        texture->Release();
        return row;
    }

    LogCapture log_;
    ScreenSettings savedScreen_;
    DeviceCapabilities savedCaps_;
    MainWindowSettings savedSettings_;
};

TEST_F(D3D9CubeTexture, SixFacesKeepTheirOwnPixelsAndLevels) {
    const int textures = GpuLiveObjectCount(GpuObjectKind::Texture2D);
    IDirect3DCubeTexture9 *cube = nullptr;
    ASSERT_EQ(
        D3D9Device_CreateCubeTexture_ASync(16, 0, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &cube, 0),
        D3D_OK);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetLevelCount(), 5u); // 16, 8, 4, 2, 1
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(cube->GetLevelDesc(2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 4u);
    // Each face filled with its own colour, one of them drawn into as a target.
    const uint32_t colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    for (int face = 0; face < 6; ++face) {
        IDirect3DSurface9 *surface = nullptr;
        ASSERT_EQ(D3D9CubeTexture_GetCubeMapSurface_ASync(cube, face, 0, &surface, 0), D3D_OK);
        if (face == D3DCUBEMAP_FACE_POSITIVE_Z) {
            IDirect3DSurface9 *previous = nullptr;
            ASSERT_EQ(D3DObjects.d3d9Device->GetRenderTarget(0, &previous), D3D_OK);
            ASSERT_EQ(D3D9Device_SetRenderTarget(0, surface), D3D_OK);
            const D3DVIEWPORT9 whole{0, 0, 16, 16, 0, 1};
            D3D9Device_SetViewport(&whole);
            ASSERT_EQ(D3D9Device_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | colours[face], 1.0f), D3D_OK);
            D3D9Device_SetRenderTarget(0, previous);
            D3D_ReleaseObject(previous);
        } else {
            ASSERT_EQ(D3D9Device_ColorFill(surface, nullptr, 0xFF000000u | colours[face]), D3D_OK);
        }
        surface->Release();
    }
    for (int face = 0; face < 6; ++face) {
        EXPECT_EQ(FacePixel(cube, face, 0, 0), colours[face]) << "face " << face;
        EXPECT_EQ(FacePixel(cube, face, 15, 15), colours[face]) << "face " << face;
    }
    // Faces, levels and rectangles outside the cube are refused.
    IDirect3DSurface9 *none = nullptr;
    EXPECT_EQ(D3D9CubeTexture_GetCubeMapSurface(cube, 6, 0, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3D9CubeTexture_GetCubeMapSurface(cube, -1, 0, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3D9CubeTexture_GetCubeMapSurface(cube, 0, 5, &none), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT locked{};
    const FaceRect outside{8, 8, 17, 12};
    EXPECT_NE(D3D9CubeTexture_LockRect(cube, 1, 0, &locked, &outside, 0), D3D_OK);
    EXPECT_EQ(D3D9CubeTexture_UnlockRect(cube, 7, 0), D3DERR_INVALIDCALL);
    cube->Release();
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Texture2D), textures) << "faces left behind";
}

TEST_F(D3D9CubeTexture, UpdateTextureCopiesEveryFaceOfASystemMemoryCube) {
    IDirect3DCubeTexture9 *system = nullptr;
    IDirect3DCubeTexture9 *gpu = nullptr;
    ASSERT_EQ(D3D9Device_CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system), D3D_OK);
    ASSERT_EQ(D3D9Device_CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &gpu), D3D_OK);
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(D3D9CubeTexture_LockRect_ASync(system, face, 0, &locked, nullptr, 0, 0), D3D_OK);
        for (int y = 0; y < 8; ++y) {
            auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 8; ++x) {
                row[x] = 0xFF000000u | static_cast<uint32_t>(face * 40) << 16 | static_cast<uint32_t>(x * 30) << 8 |
                         static_cast<uint32_t>(y * 30);
            }
        }
        ASSERT_EQ(D3D9CubeTexture_UnlockRect_ASync(system, face, 0, 0), D3D_OK);
    }
    ASSERT_EQ(D3D9Device_UpdateTexture(system, gpu), D3D_OK);
    for (int face = 0; face < 6; ++face) {
        EXPECT_EQ(FacePixel(gpu, face, 5, 2), static_cast<uint32_t>(face * 40) << 16 | 150u << 8 | 60u) << face;
    }
    // A cube and a 2D texture do not update each other; depth cubes are refused.
    IDirect3DTexture9 *flat = nullptr;
    ASSERT_EQ(D3D9Device_CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &flat), D3D_OK);
    EXPECT_EQ(D3D9Device_UpdateTexture(system, flat), D3DERR_INVALIDCALL);
    IDirect3DCubeTexture9 *depth = nullptr;
    EXPECT_EQ(D3D9Device_CreateCubeTexture(8, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16, D3DPOOL_DEFAULT, &depth),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(depth, nullptr);
    flat->Release();
    system->Release();
    gpu->Release();
}

// Six colours reach the faces by a per-face upload (five) and by drawing into
// a face (the last); a shader sampling the cube along the six axes reads them
// back in face order, and a direction towards a face's corner reads that
// face's corner texel.
TEST_F(D3D9CubeTexture, ASetCubeIsSampledByDirection) {
    const uint32_t colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    IDirect3DCubeTexture9 *system = nullptr;
    IDirect3DCubeTexture9 *cube = nullptr;
    ASSERT_EQ(D3D9Device_CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system), D3D_OK);
    ASSERT_EQ(D3D9Device_CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube),
              D3D_OK);
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(D3D9CubeTexture_LockRect(system, face, 0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const uint32_t corner = face == 0 && x == 7 && y == 7 ? 0xFFFFFF : colours[face];
                const uint32_t value = 0xFF000000u | (face == 5 ? 0x123456 : corner);
                std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch + x * 4, &value, 4);
            }
        }
        ASSERT_EQ(D3D9CubeTexture_UnlockRect(system, face, 0), D3D_OK);
    }
    ASSERT_EQ(D3D9Device_UpdateTexture(system, cube), D3D_OK);
    // The last face is drawn into as a render target.
    IDirect3DSurface9 *last = nullptr;
    IDirect3DSurface9 *previous = nullptr;
    ASSERT_EQ(D3D9CubeTexture_GetCubeMapSurface(cube, D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &last), D3D_OK);
    ASSERT_EQ(D3DObjects.d3d9Device->GetRenderTarget(0, &previous), D3D_OK);
    ASSERT_EQ(D3D9Device_SetRenderTarget(0, last), D3D_OK);
    const D3DVIEWPORT9 whole{0, 0, 8, 8, 0, 1};
    D3D9Device_SetViewport(&whole);
    ASSERT_EQ(D3D9Device_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | colours[5], 1.0f), D3D_OK);
    D3D9Device_SetRenderTarget(0, previous);
    previous->Release();
    last->Release();

    const std::vector<uint32_t> row = SampleAlongAxes(cube);
    ASSERT_EQ(row.size(), 7u) << log_.Text();
    for (int face = 0; face < 6; ++face) {
        EXPECT_EQ(row[face], colours[face]) << "axis " << face;
    }
    EXPECT_EQ(row[6], 0xFFFFFFu) << "the +x face's last texel";
    // The faces still read back one by one after the draw.
    EXPECT_EQ(FacePixel(cube, 5, 3, 3), colours[5]);
    EXPECT_EQ(FacePixel(cube, 2, 0, 0), colours[2]);
    // A system-memory cube has nothing to sample.
    EXPECT_EQ(D3D9Device_SetTexture(0, system), D3DERR_INVALIDCALL);
    system->Release();
    cube->Release();
}

// The back end makes a cube graph's texture as one cube and fills its six
// faces from the six images of a cube image; it samples as a cube made by hand.
TEST_F(D3D9CubeTexture, ACubeGraphIsCreatedAndUploadedAsOneCube) {
    const uint32_t colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    std::vector<uint32_t> pixels(8 * 8 * 6);
    for (int face = 0; face < 6; ++face) {
        for (int i = 0; i < 64; ++i) {
            pixels[face * 64 + i] = 0xFF000000u | colours[face];
        }
    }
    pixels[63] = 0xFFFFFFFFu; // the +x face's last texel
    BaseImage image{};
    SetColorFormatARGB8(&image.format);
    image.width = image.height = 8;
    image.pitch = 32;
    image.pixels = reinterpret_cast<uint8_t *>(pixels.data());
    image.imageCount = 6;

    GraphCreateParams params;
    params.cubeMap = 1;
    GraphOriginal original{};
    MakeGraphFormatDesc(&original.format, params, 8, 8, 1, 0, 0, 0, -1, 1, 32);
    ASSERT_EQ(original.format.cubeMap, 1);
    ASSERT_NE(original.format.texture, 0);
    original.formatCode = GetGraphTextureFormat(&original.format);
    original.width = original.height = 8;
    original.mipLevels = 1;
    GraphTextureRecord record{};
    GraphTile tile{&record, 0, 0, 8, 8, 8, 8};
    original.tiles = &tile;
    original.tileCount = 1;
    ASSERT_EQ(Graphics_D3D9_CreateTexture(&original, 0), 0) << log_.Text();
    D3D9GraphTexture *t = D3D9TileTexture(tile);
    ASSERT_NE(t->cube, nullptr);
    for (IDirect3DSurface9 *face : t->faces) {
        EXPECT_NE(face, nullptr);
    }
    const TransferRect rect{0, 0, 8, 8};
    ASSERT_EQ(Graphics_D3D9_UploadTextureRect(tile, 0, rect, rect, &original, &image, nullptr, 0, 0), 0) << log_.Text();
    const std::vector<uint32_t> row = SampleAlongAxes(t->cube);
    ASSERT_EQ(row.size(), 7u) << log_.Text();
    for (int face = 0; face < 6; ++face) {
        EXPECT_EQ(row[face], colours[face]) << "axis " << face;
    }
    EXPECT_EQ(row[6], 0xFFFFFFu);
    // The first face stands for the cube where the back end sets a texture.
    EXPECT_EQ(SampleAlongAxes(t->texture), row);
    // A plain image offered to a cube graph is refused.
    image.imageCount = 0;
    EXPECT_EQ(Graphics_D3D9_UploadTextureRect(tile, 0, rect, rect, &original, &image, nullptr, 0, 0), -1);
    EXPECT_EQ(Graphics_D3D9_ReleaseTexture(&original), 0);
    EXPECT_EQ(t->cube, nullptr);
}

} // namespace
