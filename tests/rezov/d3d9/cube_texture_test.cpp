// Cube textures of the Direct3D 9 face through the call layer: six faces of
// level chains that lock, take UpdateTexture from a system-memory cube and
// are drawn into, each face on its own.
#include <gtest/gtest.h>

#include <cstring>

#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/graphics/graphics_state.h"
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

} // namespace
