// The mask screen and Mask handles in software rendering: masked drawing
// through every drawing call, the mask combines, growth with the draw target,
// mask files, and the device side reached through the dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "rezov/base/base_math.h"
#include "rezov/base/memory.h"
#include "rezov/graphics/display_present.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/image/pixel_io.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/window/library_start.h"
#include "support/async_loader.h"
#include "support/temp_folder.h"

namespace {

using namespace graphics_test;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Graphics started at 64 x 48 with the given colour bits.
class MaskGraphics : public testing::Test {
protected:
    // Builds a fresh 64 x 48 graphics state. The screen and default settings are value-initialised
    // before size and bits are set, so nothing from an earlier Start leaks in. The image colour
    // type follows the bits, and the draw target is the back screen, so every draw lands in
    // SoftwareScreens.back, which Screen() reads.
    void Start(int bits) {
        VirtualBlanks::Install();
        GraphicsScreen = ScreenSettings{};
        GraphDefaults = GraphCreationDefaults{};
        SetScreenSizeValues(kWidth, kHeight);
        GraphicsScreen.colourBits = bits;
        MemImg_SetDefaultColorType(bits == 32 ? MemImgColorType32 : MemImgColorType16);
        ASSERT_EQ(InitGraphics(), 0);
        InitSinTable();
        LibraryInitialised = 1;
        GraphDefaults.noTransferColourKey = 1;
        ASSERT_EQ(SetDrawTarget(kBackScreen), 0);
    }
    // SetUp starts at 32 bits. Tests that loop over pixel sizes call TearDown and Start
    // themselves, and each TearDown they call follows a Start, so the final TearDown that gtest
    // adds is still paired.
    void SetUp() override { Start(32); }
    // LibraryInitialised is cleared before graphics end. The settings are then reset and the
    // vblank source removed, so a following Start, in this test or the next, begins from the same
    // state.
    void TearDown() override {
        LibraryInitialised = 0;
        TerminateGraphics();
        GraphicsScreen = ScreenSettings{};
        GraphDefaults = GraphCreationDefaults{};
        SetVBlankSource(nullptr);
    }
    // Copies only Width * bytesPerPixel bytes of each row, stepping by Pitch, so snapshots are
    // packed and hold no row padding. At 32 bits that is 64 * 4 = 256 bytes a row and 12288 in
    // all. The per-pixel index (y * kWidth + x) * bytes used later relies on this packing.
    static std::vector<uint8_t> Screen() {
        // Reads the back screen straight from memory, not through any drawing call, so the mask
        // plays no part in what is read.
        const MEMIMG &back = SoftwareScreens.back;
        std::vector<uint8_t> bytes;
        for (int y = 0; y < back.Height; ++y) {
            // The row index is widened to ptrdiff_t before it is multiplied by the pitch.
            const uint8_t *row = back.Pixels + static_cast<ptrdiff_t>(y) * back.Base->Pitch;
            bytes.insert(bytes.end(), row, row + back.Width * back.Base->Format->bytesPerPixel);
        }
        return bytes;
    }
    static void Background() {
        // The colour is packed through the screen's own format, so the same call gives the same
        // background at 32 and at 16 bits.
        MemImg_FillRawRect(&SoftwareScreens.back, nullptr,
                           ColorFormatPack(SoftwareScreens.back.Base->Format, 0x20, 0x30, 0x40, 0));
    }
    // One byte per pixel, addressed with the mask screen's pitch rather than its width, because
    // the pitch can be wider (a 5-wide buffer gets pitch 8 below).
    static uint8_t MaskByte(int x, int y) { return MaskScreen.buffer[y * MaskScreen.pitch + x]; }
    // A Mask handle of the given bytes, loaded from a PNG whose blue channel holds them.
    static DxHandleValue MaskFromBytes(const TempFolder &folder, int width, int height,
                                       const std::function<uint8_t(int, int)> &byte) {
        // The file name carries only the size, so two masks of one size written to the same folder
        // share a file. Each load reads the file as it stands at that moment.
        const std::string path = (folder / ("mask" + std::to_string(width) + "x" + std::to_string(height) + ".png"));
        // Alpha is 0xFF, red and green come from x and y, and blue is the wanted byte. For x = 1,
        // red is (91 + 13) & 0xFF = 104. Only the blue byte may reach the mask.
        WritePng(path, width, height, [&](int x, int y) {
            // Red and green carry noise that the mask must ignore.
            return 0xFF000000u | static_cast<uint32_t>((x * 91 + 13) & 0xFF) << 16 |
                   static_cast<uint32_t>((y * 47 + 5) & 0xFF) << 8 | byte(x, y);
        });
        // Returns the handle from the load unchanged: positive on success, and -1 when the file is
        // refused, as a later test checks.
        return LoadMaskFromFileW(Wide(path).c_str());
    }
};

// A named drawing call. The name goes into the failure trace; draw gets an opaque sprite and one
// with varied alpha, and uses whichever it needs.
struct DrawCase {
    const char *name;
    std::function<void(DxHandleValue sprite, DxHandleValue alphaSprite)> draw;
};

// One of every kind of drawing call, each covering a good part of the screen.
std::vector<DrawCase> DrawingCalls() {
    // Every case must change the background, which the first test asserts, or its masked
    // comparison would prove nothing.
    return {
        {"filled box", [](auto, auto) { DrawColourBoxFilled(3, 2, 50, 40, 0xFF8000); }},
        {"box frame", [](auto, auto) { DrawColourBoxFrame(1, 1, 60, 45, 0x00FF00); }},
        {"line", [](auto, auto) { DrawColourLine(0, 0, 63, 47, 0xFFFFFF); }},
        {"thick line", [](auto, auto) { DrawColourLine(2, 40, 60, 5, 0x0000FF, 4); }},
        {"circle", [](auto, auto) { DrawColourCircle(0xFF00FF); }},
        {"oval", [](auto, auto) { DrawColourOval(32, 24, 20, 12, 0x808080, 1); }},
        {"triangle", [](auto, auto) { DrawColourTriangle(5, 5, 60, 10, 20, 45, 0x123456, 1); }},
        {"graph at a point", [](auto g, auto) { DrawGraphAt(7, 9, g, 0); }},
        {"alpha graph", [](auto, auto a) { DrawGraphAt(-4, 3, a, 1); }},
        {"stretched", [](auto g, auto) { DrawGraphStretched(60, 2, 4, 44, g, 0); }},
        {"rotated", [](auto g, auto) { DrawGraphRotated(30.0f, 20.0f, 1.5, 0.7, g); }},
        {"quad", [](auto g, auto) { DrawGraphQuad(2, 3, 50, 8, 6, 40, 58, 44, g); }},
        {"upright quad", [](auto g, auto) { DrawGraphQuad(2, 3, 30, 3, 2, 20, 30, 20, g); }},
        {"transformed at 64 angles",
         [](auto g, auto) {
             // 64 steps of 0.0981748 add up to about 6.2832, one full turn, so the same sprite is
             // drawn at every angle in a circle.
             for (int i = 0; i < 64; ++i) {
                 DrawGraphTransformedF(32.0f, 24.0f, 12.0f, 10.0f, 1.3f, 0.9f, static_cast<float>(i) * 0.0981748f, g);
             }
         }},
        {"tiled", [](auto g, auto) { DrawGraphTiled(4, 4, 60, 44, 3, 2, 1.0, 0.0, g); }},
        {"part", [](auto g, auto) { DrawGraphPart(10, 10, 4, 4, 12, 9, g, 0); }},
        {"blended",
         [](auto g, auto) {
             // The blend setting is put back to 0, 255 after the draw, so later cases and the next
             // pixel size draw with it again.
             SetBlendModeParam(1, 128);
             DrawGraphAt(20, 15, g, 0);
             SetBlendModeParam(0, 255);
         }},
    };
}

// Every drawing call, with the mask screen filled with set bytes, leaves the
// target alone; filled with 0 it draws exactly what an unmasked call draws.
TEST_F(MaskGraphics, AFullMaskStopsEveryDrawAndAnEmptyOneChangesNothing) {
    // The first pass tears down the 32-bit start from SetUp and starts again. The second pass
    // repeats every case with 16-bit pixels.
    for (int bits : {32, 16}) {
        TearDown();
        Start(bits);
        Image texture(24, 20);
        const DxHandleValue sprite = CreateGraphFromBaseImage(texture.get());
        // The top byte is (x * 10 + y) & 0xFF, so alpha varies across the sprite. At (3, 2) it is
        // 32.
        Image alphaTexture(
            24, 20, [](int x, int y) { return static_cast<uint32_t>((x * 10 + y) & 0xFF) << 24 | Pattern(x, y); },
            true);
        const DxHandleValue alphaSprite = CreateGraphFromBaseImage(alphaTexture.get());
        ASSERT_GT(sprite, 0);
        ASSERT_GT(alphaSprite, 0);
        for (const DrawCase &c : DrawingCalls()) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bits) + " bits");
            // Each case must begin unmasked. The previous case's DeleteMaskScreen is what brings
            // maskInUse back to 0.
            ASSERT_EQ(DrawSettings.maskInUse, 0);
            Background();
            c.draw(sprite, alphaSprite);
            // The unmasked result is taken first, then the background is repainted and kept as the
            // second reference.
            const std::vector<uint8_t> unmasked = Screen();
            Background();
            const std::vector<uint8_t> background = Screen();
            ASSERT_NE(unmasked, background) << "the call must draw something";

            // Creating the screen switches masking on at once, as the next check shows.
            ASSERT_EQ(CreateMaskScreen(), 0);
            ASSERT_EQ(DrawSettings.maskInUse, 1);
            // Every byte set: the call must leave the freshly painted background exactly as it
            // was.
            ASSERT_EQ(FillMaskScreen(1), 0);
            c.draw(sprite, alphaSprite);
            EXPECT_EQ(Screen(), background) << "drawn through a full mask";

            // The screen still holds the background here, because the full-mask draw left it
            // alone, so drawing through zeros must give the unmasked snapshot.
            ASSERT_EQ(FillMaskScreen(0), 0);
            c.draw(sprite, alphaSprite);
            EXPECT_EQ(Screen(), unmasked) << "drawn through an empty mask";
            // Every drawing call has ended its masked bracket, so the nesting count is back to 0.
            EXPECT_EQ(MaskScreen.nesting, 0);
            ASSERT_EQ(DeleteMaskScreen(), 0);
        }
    }
}

// Mask bytes in every mixture: each pixel takes the masked or the unmasked
// result on its own, in both pixel sizes.
TEST_F(MaskGraphics, EachPixelFollowsItsOwnMaskByte) {
    // Any nonzero byte counts as closed, not only 0xFF. (0, 0) gives 0x80, (1, 0) gives 0, since 7
    // % 5 = 2 and 1 % 9 = 1, and (6, 0) gives 0x80, since 6 % 9 = 6 > 5.
    const auto maskAt = [](int x, int y) {
        return static_cast<uint8_t>((x * 7 + y * 3) % 5 == 0 || x % 9 > 5 ? 0x80 : 0);
    };
    TempFolder folder;
    for (int bits : {32, 16}) {
        TearDown();
        Start(bits);
        SCOPED_TRACE(std::to_string(bits) + " bits");
        Image texture(40, 30);
        const DxHandleValue sprite = CreateGraphFromBaseImage(texture.get());
        // The mask covers the whole 64 x 48 screen, so every pixel has a byte of its own.
        const DxHandleValue mask = MaskFromBytes(folder, kWidth, kHeight, maskAt);
        ASSERT_GT(mask, 0);
        Background();
        const std::vector<uint8_t> background = Screen();
        DrawGraphAt(11, 5, sprite, 0);
        const std::vector<uint8_t> unmasked = Screen();

        Background();
        ASSERT_EQ(CreateMaskScreen(), 0);
        // A copy at (0, 0) puts maskAt(x, y) at screen (x, y), so the expected byte can be read
        // back from maskAt.
        ASSERT_EQ(DrawMaskOntoMaskScreen(0, 0, mask, kMaskCopy), 0);
        DrawGraphAt(11, 5, sprite, 0);
        const std::vector<uint8_t> masked = Screen();
        // 32 bits gives 4 bytes per pixel and 16 gives 2, matching the packed snapshot rows.
        const int bytes = bits / 8;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t at = static_cast<size_t>((y * kWidth + x) * bytes);
                // A closed pixel must keep the background and an open one must match the unmasked
                // draw, compared byte for byte per pixel.
                const std::vector<uint8_t> &want = maskAt(x, y) != 0 ? background : unmasked;
                ASSERT_EQ(std::memcmp(&masked[at], &want[at], bytes), 0) << "at " << x << "," << y;
            }
        }
    }
}

// Worked entries: AND at (0, 4) is 0x33 & 0x0F = 0x03, and OR at (0, 2) is 0x0F | 0xFF = 0xFF. The
// copy case expects b itself. Kind 3 expects a, so the bytes from the first copy stay.
TEST_F(MaskGraphics, CombinesMatchHandComputedTables) {
    // Two 8 x 8 tables; the second is combined at (1, 2) so rows run unaligned.
    const uint8_t a[8][8] = {
        {0x00, 0xFF, 0x0F, 0xF0, 0x33, 0xCC, 0x55, 0xAA}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
        {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
        {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x0F, 0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0xF0, 0xF0},
        {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, {0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00}};
    const uint8_t b[8][8] = {
        {0xFF, 0x00, 0xFF, 0x00, 0x0F, 0xF0, 0x0F, 0xF0}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
        {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}, {0xF0, 0xE0, 0xD0, 0xC0, 0xB0, 0xA0, 0x90, 0x80},
        {0x3C, 0x3C, 0x3C, 0x3C, 0xC3, 0xC3, 0xC3, 0xC3}, {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF},
        {0x5A, 0x5A, 0x5A, 0x5A, 0xA5, 0xA5, 0xA5, 0xA5}, {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF}};
    // Expected bytes of the screen at (1..8, 2..9), written out by hand from a and b.
    const uint8_t andTable[8][8] = {
        {0x00, 0x00, 0x0F, 0x00, 0x03, 0xC0, 0x05, 0xA0}, {0x01, 0x02, 0x00, 0x00, 0x10, 0x20, 0x40, 0x80},
        {0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}, {0x10, 0x20, 0x50, 0x40, 0x90, 0xA0, 0x90, 0x80},
        {0x00, 0x00, 0x20, 0x10, 0x00, 0x00, 0x02, 0x01}, {0x01, 0x03, 0x07, 0x0F, 0x10, 0x30, 0x70, 0xF0},
        {0x0A, 0x50, 0x0A, 0x50, 0xA0, 0x05, 0xA0, 0x05}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
    const uint8_t orTable[8][8] = {
        {0xFF, 0xFF, 0xFF, 0xF0, 0x3F, 0xFC, 0x5F, 0xFA}, {0x11, 0x22, 0x37, 0x4C, 0x55, 0x66, 0x77, 0x88},
        {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF}, {0xF2, 0xF4, 0xD6, 0xF8, 0xBA, 0xBC, 0xDE, 0xF0},
        {0xBC, 0x7C, 0x3C, 0x3C, 0xCB, 0xC7, 0xC3, 0xC3}, {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF},
        {0xFA, 0x5F, 0xFA, 0x5F, 0xAF, 0xF5, 0xAF, 0xF5}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    TempFolder folder;
    const DxHandleValue maskA = MaskFromBytes(folder, 8, 8, [&](int x, int y) { return a[y][x]; });
    // b is loaded with a ninth row of zeros.
    const DxHandleValue maskB = MaskFromBytes(folder, 8, 9, [&](int x, int y) { return y < 8 ? b[y][x] : 0; });
    ASSERT_GT(maskA, 0);
    ASSERT_GT(maskB, 0);
    // The reported size includes b's row of zeros, so 8 x 9.
    int w = 0, h = 0;
    ASSERT_EQ(GetMaskSize(&w, &h, maskB), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 9);
    ASSERT_EQ(CreateMaskScreen(), 0);

    struct Case {
        const char *name;
        int kind;
        const uint8_t (*table)[8];
    };
    const Case cases[] = {
        {"AND", kMaskAnd, andTable}, {"OR", kMaskOr, orTable}, {"copy", kMaskCopy, b}, {"kind 3", 3, a}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case clears the screen and copies a again first, so no case depends on the one
        // before it.
        ASSERT_EQ(FillMaskScreen(0), 0);
        ASSERT_EQ(DrawMaskOntoMaskScreen(1, 2, maskA, kMaskCopy), 0);
        ASSERT_EQ(DrawMaskOntoMaskScreen(1, 2, maskB, c.kind), 0);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(MaskByte(1 + x, 2 + y), c.table[y][x]) << "at " << x << "," << y;
            }
        }
        // Outside the combined area nothing changed (b's ninth row is 0 and lands in row 10).
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(MaskByte(x, 1), 0);
            ASSERT_EQ(MaskByte(x, 11), 0);
        }
        for (int y = 2; y < 10; ++y) {
            ASSERT_EQ(MaskByte(0, y), 0);
            ASSERT_EQ(MaskByte(9, y), 0);
        }
    }
}

TEST_F(MaskGraphics, AMaskPartlyOffTheScreenCombinesOnlyItsVisiblePart) {
    TempFolder folder;
    // x * 16 + y is different for every pixel of a 16 x 16 mask, so a misplaced byte shows. Mask
    // (8, 8) is 136.
    const auto byte = [](int x, int y) { return static_cast<uint8_t>(x * 16 + y); };
    const DxHandleValue mask = MaskFromBytes(folder, 16, 16, byte);
    ASSERT_EQ(CreateMaskScreen(), 0);
    // At (-8, -8) only the mask's lower-right 8 x 8 quarter lands, at screen 0..7, so screen (0,
    // 0) gets mask (8, 8).
    ASSERT_EQ(DrawMaskOntoMaskScreen(-8, -8, mask, kMaskCopy), 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(MaskByte(x, y), x < 8 && y < 8 ? byte(x + 8, y + 8) : 0) << "at " << x << "," << y;
        }
    }
    // Also clipped at the right and bottom edges and by the draw area.
    ASSERT_EQ(FillMaskScreen(0), 0);
    // Placed at (59, 45), only the mask's top-left 5 x 3 fits, in x 59..63 and y 45..47. The
    // screen there is 0, so OR leaves the mask's own bytes.
    ASSERT_EQ(DrawMaskOntoMaskScreen(kWidth - 5, kHeight - 3, mask, kMaskOr), 0);
    // Right and bottom are exclusive, so a copy at (6, 6) fills only 6..9 in each direction, a 4 x
    // 4 block. The clip stays set for the rest of the test.
    SetDrawClipArea(0, 0, 10, 10);
    ASSERT_EQ(DrawMaskOntoMaskScreen(6, 6, mask, kMaskCopy), 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t want = 0;
            if (x >= kWidth - 5 && y >= kHeight - 3) {
                want = byte(x - (kWidth - 5), y - (kHeight - 3));
            } else if (x >= 6 && x < 10 && y >= 6 && y < 10) {
                want = byte(x - 6, y - 6);
            }
            ASSERT_EQ(MaskByte(x, y), want) << "at " << x << "," << y;
        }
    }
    // Wholly outside: nothing to do.
    EXPECT_EQ(DrawMaskOntoMaskScreen(200, 0, mask, kMaskCopy), 0);
}

TEST_F(MaskGraphics, TheMaskScreenGrowsWithTheDrawTargetAndKeepsItsBytes) {
    TempFolder folder;
    // 1 + x + y * 3 is never 0 and at most 1 + 63 + 141 = 205, so copied bytes stand apart from
    // the zeros of newly grown columns.
    const auto byte = [](int x, int y) { return static_cast<uint8_t>(1 + x + y * 3); };
    const DxHandleValue mask = MaskFromBytes(folder, kWidth, kHeight, byte);
    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(DrawMaskOntoMaskScreen(0, 0, mask, kMaskCopy), 0);
    // 100 x 30 is wider than the screen but shorter, so the mask screen's width grows to 100 while
    // its height stays at 48.
    const DxHandleValue big = CreateDrawableGraph(100, 30, 0);
    ASSERT_GT(big, 0);
    ASSERT_EQ(SetDrawTarget(big), 0);
    EXPECT_EQ(MaskScreen.width, 100);
    EXPECT_EQ(MaskScreen.height, kHeight);
    EXPECT_EQ(MaskScreen.pitch, 100);
    EXPECT_EQ(MaskScreen.work.Width, 100);
    // The old bytes stay at their (x, y), and columns 64..99 come in as 0.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(MaskByte(x, y), x < kWidth ? byte(x, y) : 0) << "at " << x << "," << y;
        }
    }
    // Masking is active again on the new target, and a smaller target keeps the buffer.
    EXPECT_EQ(DrawSettings.maskInUse, 1);
    // Switching back to the 64 x 48 back screen must not reallocate: the same buffer pointer
    // remains.
    const uint8_t *buffer = MaskScreen.buffer;
    ASSERT_EQ(SetDrawTarget(kBackScreen), 0);
    EXPECT_EQ(MaskScreen.buffer, buffer);

    // Drawing into the graph target goes through the mask: only columns 64.. are open.
    ASSERT_EQ(SetDrawTarget(big), 0);
    // Everything is closed first, then a 36 x 30 block of zeros at column 64 opens x 64..99 and y
    // 0..29 on the 100 x 30 graph.
    ASSERT_EQ(FillMaskScreen(1), 0);
    const DxHandleValue open = MaskFromBytes(folder, 36, 30, [](int, int) { return 0; });
    ASSERT_EQ(DrawMaskOntoMaskScreen(kWidth, 0, open, kMaskCopy), 0);
    // Pixel (10, 10) is read before the fill, so its unchanged value can be checked after it.
    const uint32_t before = GraphRgb(big, 10, 10);
    ASSERT_EQ(DrawColourBoxFilled(0, 0, 100, 30, 0xFF0000), 0);
    EXPECT_EQ(GraphRgb(big, 10, 10), before);
    EXPECT_EQ(GraphRgb(big, 80, 10), 0xFF0000u);
}

TEST_F(MaskGraphics, AGraphTargetOfAnotherPixelSizeIsMaskedToo) {
    // The screen is 32-bit; the graph 16-bit.
    GraphDefaults.colourBits = 16;
    const DxHandleValue target = CreateDrawableGraph(20, 10, 0);
    ASSERT_GT(target, 0);
    ASSERT_EQ(GetGraphHandleData(target)->view.Base->Format->bytesPerPixel, 2);
    ASSERT_EQ(SetDrawTarget(target), 0);
    ASSERT_EQ(CreateMaskScreen(), 0);
    TempFolder folder;
    // A 10 x 10 block of 0xFF closes columns 0..9 of the 20 x 10 target and leaves 10..19 open.
    const DxHandleValue left = MaskFromBytes(folder, 10, 10, [](int, int) { return 0xFF; });
    ASSERT_EQ(DrawMaskOntoMaskScreen(0, 0, left, kMaskCopy), 0);
    const uint32_t before = GraphRgb(target, 3, 3);
    ASSERT_EQ(DrawColourBoxFilled(0, 0, 20, 10, 0x07E0), 0);
    EXPECT_EQ(GraphRgb(target, 3, 3), before);
    EXPECT_EQ(GraphRgb(target, 15, 3), 0x00FF00u);
    // Without this check, an unchanged closed pixel could not be told apart from one that was
    // filled.
    EXPECT_NE(before, 0x00FF00u);
}

TEST_F(MaskGraphics, OnlyTheOutermostBracketActs) {
    TempFolder folder;
    // Columns 0..9 closed, the rest open.
    const DxHandleValue closed = MaskFromBytes(folder, 10, kHeight, [](int, int) { return 0xFF; });
    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(DrawMaskOntoMaskScreen(0, 0, closed, kMaskCopy), 0);
    Background();
    const uint32_t background = Rgb(&SoftwareScreens.back, 5, 5);
    // Fills the back screen directly, outside any drawing call, so only the bracket's begin and
    // end can undo it.
    const auto paint = [](uint32_t value) { MemImg_FillRawRect(&SoftwareScreens.back, nullptr, value); };
    // The outer begin is where the closed pixels' values are taken from, as the later check
    // against the background shows.
    ASSERT_EQ(BeginMaskedDraw(0, 0, 20, 20), 0);
    paint(0x00FFFFFF);
    // An inner bracket neither saves the changed pixels nor puts anything back.
    ASSERT_EQ(BeginMaskedDraw(0, 0, 20, 20), 0);
    paint(0x00ABCDEF);
    ASSERT_EQ(EndMaskedDraw(0, 0, 20, 20), 0);
    EXPECT_EQ(Rgb(&SoftwareScreens.back, 5, 5), 0xABCDEFu) << "the inner end acted";
    ASSERT_EQ(EndMaskedDraw(0, 0, 20, 20), 0);
    // Pixel (5, 5) is closed and inside the 20 x 20 bracket, so it gets back the background it had
    // at the outer begin.
    EXPECT_EQ(Rgb(&SoftwareScreens.back, 5, 5), background) << "closed pixels keep what they had at the outer begin";
    EXPECT_EQ(Rgb(&SoftwareScreens.back, 15, 5), 0xABCDEFu) << "open pixels take the drawing";
    // Pixel (5, 30) is under a closed column but outside the bracket rows 0..19, so the paint
    // stays.
    EXPECT_EQ(Rgb(&SoftwareScreens.back, 5, 30), 0xABCDEFu) << "outside the bracket";
    // An end without a begin does nothing and leaves the count at 0.
    EXPECT_EQ(EndMaskedDraw(0, 0, 20, 20), 0);
    EXPECT_EQ(MaskScreen.nesting, 0);
}

// A 16-bit (X1R5G5B5) bottom-up BMP.
void WriteBmp16(const std::string &path, int width, int height, const std::function<uint16_t(int, int)> &pixel) {
    // BMP rows are padded to a multiple of 4 bytes: width 32 gives 64, and width 3 would give 6
    // rounded up to 8.
    const int rowBytes = (width * 2 + 3) & ~3;
    // 54 bytes of headers come first, the 14-byte file header and then the 40-byte info header.
    // The zero fill leaves compression and the remaining fields at 0.
    std::vector<uint8_t> file(54 + static_cast<size_t>(rowBytes) * height, 0);
    file[0] = 'B';
    file[1] = 'M';
    pixel_io::Store32(&file[2], static_cast<uint32_t>(file.size()));
    pixel_io::Store32(&file[10], 54);
    pixel_io::Store32(&file[14], 40);
    pixel_io::Store32(&file[18], static_cast<uint32_t>(width));
    // A positive height makes the rows bottom-up, so image row y is stored at file row height - 1
    // - y.
    pixel_io::Store32(&file[22], static_cast<uint32_t>(height));
    pixel_io::Store16(&file[26], 1);
    pixel_io::Store16(&file[28], 16);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Row 0 of the picture goes to the last stored row.
            pixel_io::Store16(&file[54 + static_cast<size_t>(height - 1 - y) * rowBytes + x * 2], pixel(x, y));
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
}

TEST_F(MaskGraphics, ASixteenBitMaskImageGivesItsBlueChannel) {
    TempFolder folder;
    const std::string path = folder / "mask16.bmp";
    // Blue 0..31 along x, red and green varied along y.
    WriteBmp16(path, 32, 3, [](int x, int y) { return static_cast<uint16_t>((y * 11) << 10 | (y * 7) << 5 | x); });
    const DxHandleValue mask = LoadMaskFromFileA(path.c_str());
    ASSERT_GT(mask, 0);
    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(DrawMaskOntoMaskScreen(0, 0, mask, kMaskCopy), 0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Five bits scaled to 0..255 (truncated), as the 32-bit conversion gives them.
            ASSERT_EQ(MaskByte(x, y), x * 255 / 31) << "at " << x << "," << y;
        }
    }
}

// With the loader on, a load returns at once and ends on the loader thread: a
// good file gives a ready mask of its bytes, a missing one loses its handle.
TEST_F(MaskGraphics, AsyncLoadsFinishAndAFailedOneLosesItsHandle) {
    TempFolder folder;
    // Both start at -1, so a failed assertion inside the block leaves no stale handle for later
    // checks.
    DxHandleValue mask = -1, gone = -1;
    {
        // While the loader object lives, loads return handles at once, even for a missing file,
        // and finish on the loader thread. Both waits must succeed before it goes out of scope.
        AsyncLoaderOn loader;
        ASSERT_TRUE(loader.started());
        mask = MaskFromBytes(folder, 5, 3, [](int x, int y) { return static_cast<uint8_t>(x * 40 + y); });
        gone = LoadMaskFromFileW(Wide((folder / "missing.png").string()).c_str());
        ASSERT_GT(mask, 0);
        ASSERT_GT(gone, 0);
        ASSERT_TRUE(AsyncLoaderOn::WaitUntilLoaded(mask)) << "the mask handle never finished loading";
        ASSERT_TRUE(AsyncLoaderOn::WaitUntilLoaded(gone)) << "the failed mask handle never finished loading";
    }
    EXPECT_EQ(IsHandleAsyncLoading(mask), 0);
    int width = 0, height = 0;
    ASSERT_EQ(GetMaskSize(&width, &height, mask), 0);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 3);
    const MaskHandleData *data = GetMaskHandleData(mask);
    ASSERT_NE(data, nullptr);
    // Read through the handle's pitch: (4, 2) holds 4 * 40 + 2 = 162.
    EXPECT_EQ(data->pixels[2 * data->pitch + 4], 4 * 40 + 2);
    // After this, the failed handle no longer has data, and the mask is the only live handle of
    // its type.
    ProcessDeferredHandleDeletes(1);
    EXPECT_EQ(GetHandleData(gone), nullptr);
    EXPECT_EQ(GetHandleTypeTable(kHandleTypeMask)->liveCount, 1);
}

TEST_F(MaskGraphics, BadFilesSizesAndHandlesAreRefusedWithNothingMade) {
    TempFolder folder;
    const HandleTypeTable *masks = GetHandleTypeTable(kHandleTypeMask);
    ASSERT_NE(masks, nullptr);
    ASSERT_EQ(masks->registered, 1);
    const std::string garbage = folder.Write("garbage.png", "this is not an image");
    for (const std::string &path : {garbage, (folder / "missing.png").string()}) {
        // Loaded without the async loader, a bad or missing file returns -1 at once, and no handle
        // is made, as the live count of 0 confirms.
        EXPECT_EQ(LoadMaskFromFileA(path.c_str()), -1) << path;
    }
    EXPECT_EQ(masks->liveCount, 0);

    uint8_t *buffer = nullptr;
    int32_t pitch = 0, allocated = 0;
    // Zero and negative sizes are refused. So are sizes whose byte count overflows a 32-bit int:
    // 65536 * 65536 is 2^32. Each refusal leaves the buffer null and the allocated flag 0.
    for (const auto &size :
         std::vector<std::pair<int, int>>{{0, 4}, {4, 0}, {-1, 4}, {0x7FFFFFFF, 1}, {65536, 65536}}) {
        EXPECT_EQ(AllocMaskBuffer(&buffer, &pitch, size.first, size.second, &allocated), -1)
            << size.first << " x " << size.second;
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(allocated, 0);
    }
    ASSERT_EQ(AllocMaskBuffer(&buffer, &pitch, 5, 2, &allocated), 0);
    // The pitch is rounded up: width 5 gives 8, so a 5 x 2 buffer spans 16 zeroed bytes.
    EXPECT_EQ(pitch, 8);
    EXPECT_EQ(allocated, 1);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 16), std::vector<uint8_t>(16, 0));
    // The caller owns the buffer and frees it with MemFree.
    MemFree(buffer);

    // No mask screen yet: filling and the use flag are refused, combining does nothing.
    const DxHandleValue mask = MaskFromBytes(folder, 4, 4, [](int, int) { return 1; });
    ASSERT_GT(mask, 0);
    // Without a mask screen, filling and setting the use flag return -1, but combining returns 0
    // and does nothing.
    EXPECT_EQ(FillMaskScreen(1), -1);
    EXPECT_EQ(SetUseMaskFlag(1), -1);
    EXPECT_EQ(DrawMaskOntoMaskScreen(0, 0, mask, kMaskCopy), 0);

    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(DeleteHandle(mask, 0, 0), 0);
    int w = -7, h = -7;
    // A deleted handle, 0, -1 and a never-made value are all refused with -1. w is never written.
    for (DxHandleValue bad : {mask, DxHandleValue{0}, DxHandleValue{-1}, DxHandleValue{12345}}) {
        EXPECT_EQ(GetMaskSize(&w, &h, bad), -1);
        EXPECT_EQ(DrawMaskOntoMaskScreen(0, 0, bad, kMaskCopy), -1);
    }
    EXPECT_EQ(w, -7);
    // No combine reached the screen, neither the one made before it existed nor the refused ones,
    // so it is still all zeros.
    EXPECT_EQ(std::vector<uint8_t>(MaskScreen.buffer, MaskScreen.buffer + MaskScreen.pitch * MaskScreen.height),
              std::vector<uint8_t>(static_cast<size_t>(MaskScreen.pitch) * MaskScreen.height, 0));
}

TEST_F(MaskGraphics, TheUseFlagAndDeletingTheScreenRouteDrawingBack) {
    // The flag starts at 1, yet maskInUse stays 0 because masking needs a mask screen as well.
    EXPECT_EQ(GetUseMaskFlag(), 1) << "the draw state's reset wants masking";
    EXPECT_EQ(DrawSettings.maskInUse, 0);
    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(FillMaskScreen(1), 0);
    // Turning the flag off clears maskInUse although the screen exists and is full, so the red box
    // draws.
    ASSERT_EQ(SetUseMaskFlag(0), 0);
    EXPECT_EQ(GetUseMaskFlag(), 0);
    EXPECT_EQ(DrawSettings.maskInUse, 0);
    Background();
    ASSERT_EQ(DrawColourBoxFilled(0, 0, 4, 4, 0xFF0000), 0);
    EXPECT_EQ(Rgb(&SoftwareScreens.back, 1, 1), 0xFF0000u) << "the use flag off draws unmasked";
    // Turning the flag back on resumes masking with the full screen, so the blue box is blocked.
    ASSERT_EQ(SetUseMaskFlag(1), 0);
    EXPECT_EQ(DrawSettings.maskInUse, 1);
    ASSERT_EQ(DrawColourBoxFilled(0, 0, 4, 4, 0x0000FF), 0);
    EXPECT_EQ(Rgb(&SoftwareScreens.back, 1, 1), 0xFF0000u) << "masked again";
    // Deleting frees the buffer and the work image and clears maskInUse, so drawing reaches the
    // target again.
    ASSERT_EQ(DeleteMaskScreen(), 0);
    EXPECT_EQ(MaskScreen.buffer, nullptr);
    EXPECT_EQ(MaskScreen.workCreated, 0);
    EXPECT_EQ(DrawSettings.maskInUse, 0);
    ASSERT_EQ(DrawColourBoxFilled(0, 0, 4, 4, 0x00FF00), 0);
    EXPECT_EQ(Rgb(&SoftwareScreens.back, 1, 1), 0x00FF00u);
    EXPECT_EQ(CanUseMaskScreen(), 0) << "no main window";
}

TEST_F(MaskGraphics, GraphicsEndDeletesMasksAndTheScreen) {
    TempFolder folder;
    const DxHandleValue mask = MaskFromBytes(folder, 4, 4, [](int, int) { return 1; });
    ASSERT_EQ(CreateMaskScreen(), 0);
    // The mask system is already started by the graphics start, so starting it again returns -1.
    EXPECT_EQ(InitMasks(), -1) << "already started";
    // Ending the graphics deletes every mask and the mask screen, after which the mask calls
    // refuse with -1.
    TearDown();
    EXPECT_EQ(MaskScreen.buffer, nullptr);
    EXPECT_EQ(MaskScreen.started, 0);
    EXPECT_EQ(DeleteAllMasks(), -1);
    EXPECT_EQ(CreateMaskScreen(), -1);
    // After a restart, the old handle stays invalid and no mask screen exists until one is
    // created.
    Start(32);
    int w = 0, h = 0;
    EXPECT_EQ(GetMaskSize(&w, &h, mask), -1);
    EXPECT_EQ(MaskScreen.buffer, nullptr);
}

// The device side: a back end's mask operations get the clipped rectangles.
struct MaskCalls {
    // Static, so the lambdas below reach it without captures. Each entry is an operation name,
    // followed by the rectangle's left, top, right and bottom when one is given.
    static inline std::vector<std::string> calls;
    static void Add(const std::string &name, const IntRect *rect) {
        calls.push_back(rect == nullptr ? name
                                        : name + " " + std::to_string(rect->left) + "," + std::to_string(rect->top) +
                                              "," + std::to_string(rect->right) + "," + std::to_string(rect->bottom));
    }
};

TEST_F(MaskGraphics, ADeviceGetsTheMaskOperationsWithClippedRectangles) {
    TempFolder folder;
    const DxHandleValue mask = MaskFromBytes(folder, 16, 16, [](int, int) { return 1; });
    // Value-initialised, so only the mask operations and FillBox are set. With the D3D11 code
    // selected and hardware in use, the dispatch calls them.
    GraphicsBackend backend{};
    backend.CreateMaskTextures = [](int w, int h) {
        MaskCalls::calls.push_back("Create " + std::to_string(w) + "x" + std::to_string(h));
        return 0;
    };
    backend.SetMaskDrawTarget = [] {
        MaskCalls::Add("Target", nullptr);
        return 0;
    };
    backend.FillMaskTexture = [](int flag) {
        MaskCalls::calls.push_back("Fill " + std::to_string(flag));
        return 0;
    };
    backend.UpdateMaskTexture = [](const IntRect *r) {
        MaskCalls::Add("Update", r);
        return 0;
    };
    backend.BeginMaskedDrawDevice = [](const IntRect *r) {
        MaskCalls::Add("Begin", r);
        return 0;
    };
    backend.EndMaskedDrawDevice = [](const IntRect *r) {
        MaskCalls::Add("End", r);
        return 0;
    };
    backend.FillBox = [](int, int, int, int, uint32_t) {
        MaskCalls::Add("FillBox", nullptr);
        return 0;
    };
    backend.ReleaseMaskTextures = [] {
        MaskCalls::Add("Release", nullptr);
        return 0;
    };
    RegisterGraphicsBackend(kGraphicsApiD3D11, &backend);
    GraphicsApiCode = kGraphicsApiD3D11;
    DeviceCaps.hardwareInUse = 1;
    // Clears entries left by earlier tests, so the list holds only this test's calls.
    MaskCalls::calls.clear();
    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(FillMaskScreen(1), 0);
    // The 16 x 16 mask at (-8, 40) is clipped to x 0..7 and y 40..47, which gives Update 0,40,8,48
    // with exclusive right and bottom.
    ASSERT_EQ(DrawMaskOntoMaskScreen(-8, 40, mask, kMaskOr), 0);
    // The box from -5 to 70 across and 10 to 20 down is clipped to the 64-wide screen: Begin and
    // End get 0,10,64,20, while FillBox records no rectangle.
    ASSERT_EQ(DrawColourBoxFilled(-5, 10, 70, 20, 0xFFFFFF), 0);
    ASSERT_EQ(DeleteMaskScreen(), 0);
    const std::vector<std::string> expected = {"Create 64x48",     "Target",           "Fill 1",
                                               "Update 0,40,8,48", "Begin 0,10,64,20", "FillBox",
                                               "End 0,10,64,20",   "Target",           "Release"};
    EXPECT_EQ(MaskCalls::calls, expected);
    // Puts back software rendering and removes the backend, so later tests draw in memory again.
    DeviceCaps.hardwareInUse = 0;
    GraphicsApiCode = kGraphicsApiSoftware;
    RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
}

} // namespace
