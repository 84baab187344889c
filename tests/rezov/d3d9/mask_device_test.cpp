// The mask screen on the Direct3D 9 back end: masked drawing gives the
// software renderer's frame (and the Direct3D 11 one), on the programmable
// and on the fixed-function path; the mask bytes land in the alpha byte of
// 32-bit texels and the high byte of 16-bit ones; render target 0, the depth
// buffer and the clear go through the mask screen while it is in use; and the
// mask screen comes back with its mask after a lost device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rezov/d3d11/parity_support.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/mask_device.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/mask_screen.h"
#include "support/temp_folder.h"

namespace {

using namespace parity;

// The bytes of the mask image texture's level 0, with its pitch.
struct MaskTexels {
    std::vector<uint8_t> bytes;
    int32_t pitch = 0;
    uint8_t At(int x, int y, int byte, int size) const {
        return bytes[static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * size + byte];
    }
};

MaskTexels ReadMaskTexels() {
    MaskTexels out;
    D3DLOCKED_RECT locked{};
    if (D3D9Mask.image == nullptr ||
        D3D9Texture_LockRect(D3D9Mask.image, 0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
        ADD_FAILURE() << "no mask image texture";
        return out;
    }
    out.pitch = locked.Pitch;
    const auto *bits = static_cast<const uint8_t *>(locked.pBits);
    out.bytes.assign(bits, bits + static_cast<size_t>(locked.Pitch) * D3D9Mask.height);
    D3D9Texture_UnlockRect(D3D9Mask.image, 0);
    return out;
}

// What the device has bound (only the identity is compared).
IDirect3DSurface9 *BoundDepth() {
    IDirect3DSurface9 *depth = nullptr;
    if (D3D9Device_GetDepthStencilSurface(&depth) != D3D_OK || depth == nullptr) {
        return nullptr;
    }
    IDirect3DSurface9 *bound = depth;
    D3D_ReleaseObject(depth);
    return bound;
}

IDirect3DSurface9 *BoundTarget() {
    IDirect3DSurface9 *target = nullptr;
    if (D3DObjects.d3d9Device->GetRenderTarget(0, &target) != D3D_OK || target == nullptr) {
        return nullptr;
    }
    IDirect3DSurface9 *bound = target;
    D3D_ReleaseObject(target);
    return bound;
}

// Masked drawing in software, on Direct3D 11 and on Direct3D 9: the same
// frame to the bit, with masks filled, cleared and cut by a pattern whose
// closed bytes are 0xFF and 0x01.
TEST(D3D9Masks, MaskedDrawsMatchSoftwareAndDirect3D11) {
    TempFolder folder;
    const std::string maskPath = (folder.Path() / "mask.bmp").string();
    WriteMaskPattern(maskPath);
    const std::vector<Frame> frames =
        AllThree("masks three ways", MaskScene(maskPath), {{"whole frame", {0, 0, kWidth, kHeight}, 0, false}});
    ExpectMaskSceneResults(frames[2]);
}

// Without programmable shaders the end of a masked draw keeps the target by
// an alpha test on the mask: the same frame as in software.
TEST(D3D9Masks, FixedFunctionPathMasksTheSame) {
    TempFolder folder;
    const std::string maskPath = (folder.Path() / "mask.bmp").string();
    WriteMaskPattern(maskPath);
    GpuD3D9Narrowing narrowing;
    narrowing.enabled = true;
    GpuD3D9NarrowCaps(narrowing);
    int programmable = -1;
    const Scene scene = MaskScene(maskPath);
    const Frame fixed = RenderOn(kGraphicsApiD3D9, [&](DxHandleValue opaque, DxHandleValue faded) {
        programmable = DeviceCaps.programmableShaders;
        scene(opaque, faded);
    });
    GpuD3D9NarrowCaps({});
    EXPECT_EQ(programmable, 0);
    const Frame soft = RenderOn(kGraphicsApiSoftware, scene);
    Compare("masks on the fixed path", soft, fixed, {{"whole frame", {0, 0, kWidth, kHeight}, 0, false}});
    ExpectMaskSceneResults(fixed);
}

// Only the mask byte of each texel is written: byte 3 of 4, byte 1 of 2.
TEST(D3D9Masks, MaskBytesGoIntoTheAlphaOrHighByteOnly) {
    const uint8_t mask[2][3] = {{0x00, 0x01, 0x80}, {0xFF, 0x7F, 0x10}};
    for (const int size : {4, 2}) {
        std::vector<uint8_t> texels(static_cast<size_t>(2) * 16, 0xAA);
        D3D9WriteMaskBytes(texels.data(), 16, size, &mask[0][0], 3, 3, 2);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 16 / size; ++x) {
                for (int b = 0; b < size; ++b) {
                    const uint8_t expected = x < 3 && b == size - 1 ? mask[y][x] : 0xAA;
                    EXPECT_EQ(texels[static_cast<size_t>(y) * 16 + x * size + b], expected)
                        << size << "-byte texel " << x << "," << y << " byte " << b;
                }
            }
        }
    }
}

// With a 32-bit and with either 16-bit mask image format: the fill writes
// whole texels, a mask drawn partly off the screen writes only its visible
// bytes into the mask byte of each texel, and small mask bytes still close
// (the high byte of a 16-bit texel spreads over alpha, red and green).
TEST(D3D9Masks, MaskTexturesHoldTheMaskBytesInEveryFormat) {
    TempFolder folder;
    const std::string maskPath = (folder.Path() / "levels.bmp").string();
    // Column x holds the byte kLevels[x % 8]; the last one is open.
    static const uint32_t kLevels[8] = {0x01, 0x04, 0x08, 0x10, 0x40, 0x80, 0xFF, 0x00};
    WriteBmp24(maskPath, 16, 16, [](int x, int) { return kLevels[x % 8]; });
    for (const int format : {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}) {
        SCOPED_TRACE(format);
        const int size = format == D3DFMT_A8R8G8B8 ? 4 : 2;
        const Frame frame = RenderOn(kGraphicsApiD3D9, [&](DxHandleValue, DxHandleValue) {
            // The mask alpha-buffer row of the format table.
            D3D9Device.formats.texture[50] = format;
            ASSERT_EQ(CreateMaskScreen(), 0);
            EXPECT_EQ(D3D9Mask.imageFormat, format);
            EXPECT_EQ(D3D9Mask.width, 512u);
            EXPECT_EQ(D3D9Mask.height, 256u);
            ASSERT_EQ(FillMaskScreen(1), 0);
            MaskTexels texels = ReadMaskTexels();
            ASSERT_FALSE(texels.bytes.empty());
            for (int b = 0; b < size; ++b) {
                EXPECT_EQ(texels.At(319, 239, b, size), 0xFF) << b;
            }
            const DxHandleValue mask = LoadMaskFromFileA(maskPath.c_str());
            ASSERT_GT(mask, 0);
            ASSERT_EQ(DrawMaskOntoMaskScreen(-8, -8, mask, kMaskCopy), 0);
            texels = ReadMaskTexels();
            for (int y = 0; y < 10; ++y) {
                for (int x = 0; x < 10; ++x) {
                    const uint8_t expected = x < 8 && y < 8 ? static_cast<uint8_t>(kLevels[x % 8]) : 0xFF;
                    ASSERT_EQ(texels.At(x, y, size - 1, size), expected) << x << "," << y;
                    for (int b = 0; b < size - 1; ++b) {
                        ASSERT_EQ(texels.At(x, y, b, size), 0xFF) << x << "," << y << " byte " << b;
                    }
                }
            }
            ASSERT_EQ(DrawMaskOntoMaskScreen(40, 40, mask, kMaskCopy), 0);
            DrawColourBoxFilled(32, 32, 64, 64, GetScreenColor(255, 255, 255));
        });
        ASSERT_EQ(frame.pixels.size(), static_cast<size_t>(kWidth * kHeight));
        for (int x = 40; x < 56; ++x) {
            const bool open = kLevels[(x - 40) % 8] == 0;
            EXPECT_EQ(frame.At(x, 45), open ? 0xFFFFFFu : kBackground) << "column " << x;
        }
        // Outside the mask the screen is closed by the fill.
        EXPECT_EQ(frame.At(33, 33), kBackground);
    }
}

// While the mask screen is in use, render target 0 is its surface whatever
// the draw target, the shared depth buffer is bound, and a clear reaches the
// draw target itself; the mask grows with a larger target and keeps its bytes.
TEST(D3D9Masks, TargetsDepthAndClearGoThroughTheMaskScreen) {
    // The device checks run on Direct3D 9 only; the drawing runs in software too.
    const Scene scene = [](DxHandleValue, DxHandleValue) {
        const bool device = GraphicsApiCode == kGraphicsApiD3D9;
        IDirect3DSurface9 *screen = device ? Graphics_D3D9_DrawTargetSurface() : nullptr;
        if (device) {
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(BoundTarget(), screen);
        }
        ASSERT_EQ(CreateMaskScreen(), 0);
        if (device) {
            ASSERT_NE(D3D9Mask.screenSurface, nullptr);
            EXPECT_EQ(BoundTarget(), D3D9Mask.screenSurface);
            EXPECT_EQ(Graphics_D3D9_DrawTargetSurface(), screen);
            EXPECT_EQ(BoundDepth(), D3D9Device.depthBuffer);
        }

        // A drawable graph larger than the screen (and than the shared depth
        // buffer); one closed mask byte must survive the growth.
        const DxHandleValue big = CreateDrawableGraph(600, 300, 0);
        ASSERT_GT(big, 0);
        MaskScreen.buffer[3 * MaskScreen.pitch + 5] = 0xFF;
        RefreshMaskRows();
        const IntRect cell{5, 3, 6, 4};
        Graphics_Platform_UpdateMaskTexture(&cell);
        ASSERT_EQ(SetDrawTarget(big), 0);
        if (device) {
            GraphHandleData *graph = GetGraphHandleData(big);
            ASSERT_NE(graph, nullptr);
            IDirect3DSurface9 *bigSurface = D3D9TileTexture(graph->image->tiles[0])->faces[0];
            // Unmasked, the graph takes its own depth surface (or none: it
            // is larger than the shared one).
            IDirect3DSurface9 *ownDepth = D3D9TileTexture(graph->image->tiles[0])->depth;
            EXPECT_NE(ownDepth, D3D9Device.depthBuffer);
            EXPECT_EQ(D3D9Mask.width, 1024u);
            EXPECT_EQ(D3D9Mask.height, 512u);
            EXPECT_EQ(ReadMaskTexels().At(5, 3, 3, 4), 0xFF);
            EXPECT_EQ(ReadMaskTexels().At(6, 3, 3, 4), 0x00);
            EXPECT_EQ(BoundTarget(), D3D9Mask.screenSurface);
            EXPECT_EQ(Graphics_D3D9_DrawTargetSurface(), bigSurface);
            EXPECT_EQ(BoundDepth(), D3D9Device.depthBuffer);
            ASSERT_EQ(SetUseMaskFlag(0), 0);
            EXPECT_EQ(BoundTarget(), bigSurface);
            EXPECT_EQ(BoundDepth(), ownDepth);
            ASSERT_EQ(SetUseMaskFlag(1), 0);
            EXPECT_EQ(BoundTarget(), D3D9Mask.screenSurface);
        }

        ASSERT_EQ(SetDrawTarget(kBackScreen), 0);
        ASSERT_EQ(FillMaskScreen(1), 0);
        // Everything is closed: the clear still reaches the back screen, the box does not.
        SetBackgroundColour(200, 10, 30, 0);
        ClearDrawTarget();
        if (device) {
            EXPECT_EQ(BoundTarget(), D3D9Mask.screenSurface);
        }
        DrawColourBoxFilled(0, 0, 50, 50, GetScreenColor(255, 255, 255));
        DeleteMaskScreen();
        if (device) {
            EXPECT_EQ(BoundTarget(), screen);
        }
        DrawColourBoxFilled(60, 0, 70, 10, GetScreenColor(0, 0, 255));
    };
    const Frame soft = RenderOn(kGraphicsApiSoftware, scene);
    const Frame d3d9 = RenderOn(kGraphicsApiD3D9, scene);
    Compare("mask targets and clear", soft, d3d9, {{"whole frame", {0, 0, kWidth, kHeight}, 0, false}});
    ASSERT_EQ(d3d9.pixels.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(d3d9.At(10, 10), 0xC80A1Eu);
    EXPECT_EQ(d3d9.At(65, 5), 0x0000FFu);
}

// A lost device takes the device objects; the rebuild makes the mask
// screen again with the mask it had, and masked drawing gives the frame it
// gave before the loss.
TEST(D3D9Masks, MaskScreenComesBackAfterALostDevice) {
    TempFolder folder;
    const std::string maskPath = (folder.Path() / "mask.bmp").string();
    WriteMaskPattern(maskPath);
    const Frame frame = RenderOn(kGraphicsApiD3D9, [&](DxHandleValue, DxHandleValue) {
        ASSERT_EQ(CreateMaskScreen(), 0);
        const DxHandleValue mask = LoadMaskFromFileA(maskPath.c_str());
        ASSERT_GT(mask, 0);
        for (int y = 0; y < kHeight; y += 8) {
            for (int x = 0; x < kWidth; x += 8) {
                DrawMaskOntoMaskScreen(x, y, mask, kMaskCopy);
            }
        }
        auto draw = [&] {
            SetBackgroundColour(40, 80, 120, 0);
            ClearDrawTarget();
            DrawColourBoxFilled(10, 10, 100, 100, GetScreenColor(255, 255, 0));
            DrawColourBoxFilled(120, 20, 200, 90, GetScreenColor(0, 255, 255));
            return ReadBackScreen();
        };
        const std::vector<uint32_t> before = draw();
        GpuD3D9SimulateDeviceLoss(1);
        EXPECT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
        EXPECT_EQ(D3D9Device_TestCooperativeLevel(), D3D_OK);
        EXPECT_EQ(GetUseMaskFlag(), 1);
        ASSERT_NE(D3D9Mask.image, nullptr);
        EXPECT_EQ(BoundTarget(), D3D9Mask.screenSurface);
        const std::vector<uint32_t> after = draw();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after, before);
    });
    // The pattern cut the box.
    ASSERT_EQ(frame.pixels.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(frame.At(16 + 1, 16 + 1), 0xFFFF00u);
    EXPECT_EQ(frame.At(16 + 5, 16 + 1), kBackground);
}

} // namespace
