// Software rendering with screen-sized software screens, for the text calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "font_fixture.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/image/pixel_io.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/soft/mem_image.h"

// Fixture for text tests, giving a 320 x 96 software back screen at 32 bits, cleared to black. The
// draw settings record and the software renderer's own state are always set together, so both hold
// the same area, blend and bright.
class TextScreenTest : public FontTest {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 96;

    // Screen size and draw settings are set before FontTest::SetUp. The software screens are
    // created after it, so they come out kWidth x kHeight. With white bright and blend mode 0 at
    // param 255, glyph pixels land as drawn.
    void SetUp() override {
        GraphicsScreen = ScreenSettings{};
        GraphicsScreen.width = kWidth;
        GraphicsScreen.height = kHeight;
        DeviceCaps = DeviceCapabilities{};
        DrawSettings = DrawSettingsRecord{};
        // -1 is the value the blend-graph draws put back when they finish, so it is the resting
        // state the tests start from.
        DrawSettings.blendGraph = -1;
        DrawSettings.bright = 0xFFFFFF;
        DrawSettings.blendParam = 255;
        MemImg_InitTables();
        MemImg_SetDefaultColorType(MemImgColorType32);
        FontTest::SetUp(); // 32-bit screen
        ASSERT_EQ(CreateSoftwareScreens(), 0);
        SetArea(IntRect{0, 0, kWidth, kHeight});
        MemImg_SetBright(0xFFFFFF);
        MemImg_SetBlendMode(0, 255);
        Clear(0);
    }
    // Undoes SetUp in reverse: the screens are released before the font teardown. Resetting the
    // globals lets the next fixture start from default records.
    void TearDown() override {
        ReleaseSoftwareScreens();
        FontTest::TearDown();
        DrawSettings = DrawSettingsRecord{};
        GraphicsScreen = ScreenSettings{};
    }

    // Writes the area into both the settings record and the software renderer. emptyArea is set
    // when the width or height is zero or negative; for example {5, 5, 5, 30} has zero width.
    static void SetArea(const IntRect &area) {
        DrawSettings.drawArea = area;
        DrawSettings.emptyArea = area.right <= area.left || area.bottom <= area.top;
        MemImg_SetDrawArea(&area);
    }
    // Blend mode and param go to both the settings record and the software renderer, so later
    // draws see one state.
    static void SetBlend(int mode, int param) {
        DrawSettings.blendMode = mode;
        DrawSettings.blendParam = param;
        MemImg_SetBlendMode(mode, param);
    }
    // Bright goes to both the settings record and the software renderer, so both apply the same
    // tint.
    static void SetBright(uint32_t rgb) {
        DrawSettings.bright = rgb;
        MemImg_SetBright(rgb);
    }
    // Fills the whole back screen, since the rectangle is null.
    static void Clear(uint32_t colour) { MemImg_FillRawRect(&SoftwareScreens.back, nullptr, colour); }
    // Returns the pixel as 0xRRGGBB with the top byte dropped. The row offset uses the pitch, not
    // width * 4. Callers must keep x in [0, kWidth) and y in [0, kHeight).
    static uint32_t Pixel(int x, int y) {
        const MEMIMG &back = SoftwareScreens.back;
        return pixel_io::Load32(back.Pixels + y * back.Base->Pitch + x * 4) & 0xFFFFFF;
    }
    // The box of pixels that differ from the background.
    static IntRect InkBox(uint32_t background) {
        // The box starts inverted (left kWidth, right 0), so the first ink pixel sets every side.
        // With no ink, it stays inverted with right < left and counts as empty. A single ink pixel
        // at (3, 4) gives {3, 4, 4, 5}.
        IntRect box{kWidth, kHeight, 0, 0};
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (Pixel(x, y) != background) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1);
                    box.bottom = std::max(box.bottom, y + 1);
                }
            }
        }
        return box;
    }
};
