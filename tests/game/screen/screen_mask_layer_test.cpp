// The screen mask layer over the graphics core's mask screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/catalogue/game_language.h"
#include "game/screen/screen_mask_layer.h"
#include "game/shell/runtime_values.h"
#include "rezov/graphics/mask_screen.h"
#include "support/error_box_recorder.h"
#include "support/temp_folder.h"
#include "support/text_layer.h"

namespace {

// Fixture for the mask tests: a 200 by 100 software screen, a temporary folder with two masks (64
// by 32 and 10 by 6), and an empty mask record. TearDown disables the mask, frees the images and
// the mask screen, and clears the record, so the next test starts with no mask screen.
class ScreenMaskTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(200, 100));
        savedFolder = GameFolder;
        GameFolder = folder.Path().string() + "/";
        GameLanguage = kGameLanguageJapanese;
        PixelScale = 1;
        ScreenMaskLayer = ScreenMaskLayerData{};
        std::filesystem::create_directories(folder / "mask");
        // Blue carries the mask value: 255 inside a 2-pixel border, 0 on it.
        WriteMask("mask/a.png", 64, 32);
        WriteMask("mask/b.png", 10, 6);
    }
    void TearDown() override {
        SetScreenMaskEnabled(0);
        ReleaseMaskImages();
        DeleteMaskScreen();
        ScreenMaskLayer = ScreenMaskLayerData{};
        GameFolder = savedFolder;
        PixelScale = 1;
        text_layer::EndGraphics();
    }
    void WriteMask(const std::string &name, int width, int height) {
        // text_layer's PNG writer puts the seed in blue: 255 everywhere.
        text_layer::WritePng((folder / name).string(), width, height, 255);
    }
    // Reads one byte through the row pitch, which may be wider than the width. There is no bounds
    // check, so callers must stay inside the mask screen.
    static uint8_t MaskByte(int x, int y) { return MaskScreen.buffer[y * MaskScreen.pitch + x]; }
    // Collects only the visible bytes, row by row, skipping any padding between width and pitch.
    // Two snapshots therefore compare visible content only.
    static std::vector<uint8_t> MaskBytes() {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < MaskScreen.height; ++y) {
            for (int x = 0; x < MaskScreen.width; ++x) {
                bytes.push_back(MaskByte(x, y));
            }
        }
        return bytes;
    }

    TempFolder folder;
    ErrorBoxRecorder boxes;
    std::string savedFolder;
};

TEST_F(ScreenMaskTest, CentredImageLandsAndIsRecordedWhereDrawn) {
    FillScreenMask(0);
    // Centred, the 64 by 32 mask starts at 100 - 32 = 68 and 50 - 16 = 34. Entry 0 of the record
    // is the fill.
    DrawMaskImage(100, 50, 1, 1, "mask/a.png");
    ASSERT_EQ(ScreenMaskLayer.operations.size(), 2u);
    EXPECT_EQ(ScreenMaskLayer.operations[1], (std::array<int32_t, 3>{68, 34, 1}));
    EXPECT_EQ(ScreenMaskLayer.operationNames[1], "mask/a.png");
    // Column 67 is just left of the image. 131 = 68 + 63 is its last column and 65 = 34 + 31 its
    // last row; column 132 is past it.
    EXPECT_EQ(MaskByte(67, 34), 0);
    EXPECT_NE(MaskByte(68, 34), 0);
    EXPECT_NE(MaskByte(131, 65), 0);
    EXPECT_EQ(MaskByte(132, 65), 0);
    EXPECT_TRUE(boxes.ErrorBoxes().empty());
}

TEST_F(ScreenMaskTest, AFillStartsTheRecordAnew) {
    FillScreenMask(1);
    DrawMaskImage(0, 0, 0, 0, "mask/a.png");
    DrawMaskImage(5, 5, 1, 0, "mask/b.png");
    // A fill empties the record and starts it again with a fill mark and an empty name, so only
    // the draws after it remain.
    FillScreenMask(0);
    DrawMaskImage(-20000, 3, 1, 0, "mask/b.png");
    DrawMaskImage(1, 1, 7, 0, "mask/b.png"); // no such combine mode: nothing
    ASSERT_EQ(ScreenMaskLayer.operations.size(), 2u);
    EXPECT_EQ(ScreenMaskLayer.operations[0], (std::array<int32_t, 3>{kFillMark, -1, 0}));
    // The x of -20000 is recorded as -9998. The draw with combine mode 7 left no entry.
    EXPECT_EQ(ScreenMaskLayer.operations[1], (std::array<int32_t, 3>{-9998, 3, 1}));
    EXPECT_EQ(ScreenMaskLayer.operationNames, (std::vector<std::string>{"", "mask/b.png"}));
}

TEST_F(ScreenMaskTest, ReplayAfterDeviceLossRestoresTheMaskExactly) {
    // At pixel scale 2 the positions are doubled before centring. (10, 5) becomes (20, 10), and
    // (50, 30) becomes 100 - 32 = 68 and 60 - 16 = 44.
    PixelScale = 2;
    FillScreenMask(0);
    DrawMaskImage(10, 5, 1, 0, "mask/b.png");
    DrawMaskImage(50, 30, 1, 1, "mask/a.png");
    EXPECT_EQ(ScreenMaskLayer.operations[1], (std::array<int32_t, 3>{20, 10, 1}));
    EXPECT_EQ(ScreenMaskLayer.operations[2], (std::array<int32_t, 3>{68, 44, 1}));
    const std::vector<uint8_t> before = MaskBytes();
    // The device loss takes the mask screen and every mask handle.
    DeleteMaskScreen();
    DeleteAllMasks();
    // Replay redraws from the record alone: it keeps 3 entries rather than appending, leaves
    // recording on, and gives back the same bytes.
    ReplayScreenMask();
    EXPECT_EQ(ScreenMaskLayer.recording, 1);
    EXPECT_EQ(ScreenMaskLayer.operations.size(), 3u);
    EXPECT_EQ(MaskBytes(), before);
    EXPECT_NE(MaskByte(20, 10), 0);
}

TEST_F(ScreenMaskTest, EnableWaitsForTheMaskAndBadNamesLoadNothing) {
    const int before = GetUseMaskFlag();
    // Before any fill has made the mask screen, asking to switch the mask leaves the flag
    // unchanged.
    SetScreenMaskEnabled(before == 0 ? 1 : 0);
    EXPECT_EQ(GetUseMaskFlag(), before);
    FillScreenMask(0);
    SetScreenMaskEnabled(1);
    EXPECT_EQ(GetUseMaskFlag(), 1);
    // After the fill, 5 leaves the mask on and -1 turns it off.
    SetScreenMaskEnabled(5);
    EXPECT_EQ(GetUseMaskFlag(), 1);
    SetScreenMaskEnabled(-1);
    EXPECT_EQ(GetUseMaskFlag(), 0);

    // A real file just outside the game folder, so "../outside.png" is turned away for its path,
    // not because the file is missing.
    text_layer::WritePng((folder.Path().parent_path() / "outside.png").string(), 4, 4, 255);
    for (const std::string name : {"../outside.png", "/etc/passwd", "C:\\mask\\a.png", "mask/none.png"}) {
        SCOPED_TRACE(name);
        boxes.Clear();
        DrawMaskImage(0, 0, 1, 0, name);
        DrawMaskImage(0, 0, 1, 0, name); // reported once
        ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
        EXPECT_EQ(boxes.ErrorBoxes()[0].line2, name);
        // A failed name is cached as -1, so the second draw neither loads it again nor shows a
        // second box.
        EXPECT_EQ(ScreenMaskLayer.maskImages[name], -1);
    }
    EXPECT_EQ(MaskByte(0, 0), 0);
    ReleaseMaskImages();
    EXPECT_TRUE(ScreenMaskLayer.maskImages.empty());
    // Failed draws leave no entry, and releasing the images keeps the record, so only the fill
    // remains.
    EXPECT_EQ(ScreenMaskLayer.operations.size(), 1u);
}

} // namespace
