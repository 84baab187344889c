#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "game/catalogue/game_language.h"
#include "game/data/game_basic_info.h"
#include "game/shell/game_ini.h"
#include "game/shell/runtime_values.h"
#include "game/text/game_fonts.h"
#include "game/text/graphic_cache.h"
#include "game/text/message_text.h"
#include "game/text/text_code_expansion.h"
#include "support/error_box_recorder.h"
#include "support/fake_text_values.h"
#include "support/temp_folder.h"
#include "text_layer.h"

namespace {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 120;

std::string Compile(const std::string &text) {
    return ExpandTextCodes(-1, -1, -1, false, false, std::nullopt, std::nullopt, false, text);
}

class MessageRenderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(kScreenWidth, kScreenHeight));
        saved_ = {ScreenWidth, ScreenHeight, PixelScale, FrameFactor, SoftModeFlag};
        savedInfo_ = GameInfo;
        savedFolder_ = GameFolder;
        savedLanguage_ = GameLanguage;
        ScreenWidth = kScreenWidth;
        ScreenHeight = kScreenHeight;
        PixelScale = 1;
        FrameFactor = 1;
        SoftModeFlag = 1;
        GameLanguage = kGameLanguageJapanese;
        GameFolder = folder_.Path().string() + "/";
        GameInfo.SetDefaults();
        SetDataVersion(330);
        GameInfo.texts[3] = "IPAGothic";
        GameInfo.settings[14] = 1; // plain glyphs
        values_.numbers[9000008] = 16;
        values_.numbers[9000023] = 8;
        values_.numbers[9000125] = 5;
        values_.numbers[9000011] = 90;
        const int colours[][3] = {{255, 255, 255}, {255, 64, 64}, {64, 255, 64}, {64, 128, 255}};
        values_.dataCounts[{kSystemDatabase, 12}] = 20;
        for (int d = 0; d < 20; ++d) {
            const int *rgb = d == 13 ? colours[2] : colours[d % 4];
            for (int item = 0; item < 3; ++item) {
                values_.databaseNumbers[{kSystemDatabase, 12, d, item}] = rgb[item];
            }
        }
        SetupGameFonts();
        text_layer::WritePng(Path("BasicData/icon001.png"), 12, 12, 200);
        text_layer::WritePng(Path("BasicData/sheet.png"), 40, 20, 90);
        LoadTextIcons();
    }
    void TearDown() override {
        ReleaseAllGraphics();
        TextIconList = TextIconListData{};
        GameFontCache = GameFontCacheData{};
        std::tie(ScreenWidth, ScreenHeight, PixelScale, FrameFactor, SoftModeFlag) = saved_;
        GameInfo = savedInfo_;
        GameFolder = savedFolder_;
        GameLanguage = savedLanguage_;
        text_layer::EndGraphics();
    }
    static void SetDataVersion(int16_t version) { GameInfo.numbers[kNumberDataVersion] = version; }
    std::string Path(const std::string &name) {
        const std::filesystem::path path = folder_.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        return path.string();
    }
    // The text measured and then drawn whole at (x, y) on a black screen.
    void Draw(Game_MessageText &text, const std::string &compiled, float x, float y) {
        text.sourceText = compiled;
        text.wholeText = 1;
        int32_t width = 0;
        int32_t height = 0;
        text.Measure(&width, &height);
        text.positionX = x;
        text.positionY = y;
        text.Render(true, 0.0, 1.0, 1.0);
    }
    // Leftmost lit pixel in rows [top, bottom), or -1.
    static int LeftmostLit(int top, int bottom) {
        for (int x = 0; x < kScreenWidth; ++x) {
            for (int y = top; y < bottom; ++y) {
                if (text_layer::ScreenPixel(x, y) != 0) {
                    return x;
                }
            }
        }
        return -1;
    }

    TempFolder folder_;
    FakeTextValues values_;
    ErrorBoxRecorder boxes_;

private:
    std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t> saved_;
    GameBasicInfo savedInfo_;
    std::string savedFolder_;
    int32_t savedLanguage_ = 0;
};

TEST_F(MessageRenderTest, MessageWithEveryKindOfCodeMatchesTheGoldenImage) {
    values_.numbers[2000001] = 42;
    const std::string compiled = Compile("\\c[1]Hello \\f[24]\\v[1]\\f[16] \\c[3]blue\\c[0]\n"
                                         "\\i[1] \\r[漢字,かんじ]です \\E\\cE[1]edge\\N \\sh+shadow\\sh-\n"
                                         "<C>\\img[<DIV/X4/Y2/2>BasicData/sheet.png] centred");
    text_layer::FillScreen(0, 0, 0);
    Game_MessageText text;
    Draw(text, compiled, 4, 4);
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());

    const std::string golden = std::string(VESK_TEST_SOURCE_DIR) + "/tests/game/text/golden/message_render.png";
    if (std::getenv("VESK_WRITE_GOLDEN") != nullptr) {
        ASSERT_TRUE(text_layer::SaveScreenPng(golden, kScreenWidth, kScreenHeight));
        GTEST_SKIP() << "golden image written to " << golden;
    }
    const int32_t expected = text_layer::LoadImageGraph(golden);
    ASSERT_NE(expected, -1) << golden;
    ASSERT_EQ(text_layer::GraphWidth(expected), kScreenWidth);
    int differing = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            if (text_layer::ScreenPixel(x, y) != text_layer::GraphPixel(expected, x, y)) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

} // namespace
