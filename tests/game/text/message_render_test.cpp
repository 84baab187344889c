/*
 * Renders Game_MessageText onto a 320 by 120 software screen and checks its layout, reveal timing,
 * codes and error boxes. SetUp saves and overrides the screen globals, game folder, language and
 * game info. It then fills the fake system values and a 20-entry colour table in type 12 of the
 * system database, sets up the fonts, and loads text icons after writing two images into
 * BasicData. TearDown restores all of it. Texts that contain codes go through Compile before they
 * reach sourceText, while plain texts are assigned directly.
 */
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
#include "support/text_layer.h"
#include "text_code_helpers.h"

namespace {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 120;

class MessageRenderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(kScreenWidth, kScreenHeight));
        // Saved as a tuple so TearDown can restore all five screen globals in one std::tie
        // assignment.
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
        // Data version 330 is the newest behaviour tested. Later tests lower it to reach the older
        // layout and rotation rules.
        SetDataVersion(330);
        GameInfo.texts[3] = "IPAGothic";
        GameInfo.settings[14] = 1; // plain glyphs
        values_.numbers[9000008] = 16;
        values_.numbers[9000023] = 8;
        values_.numbers[9000125] = 5;
        values_.numbers[9000011] = 90;
        const int colours[][3] = {{255, 255, 255}, {255, 64, 64}, {64, 255, 64}, {64, 128, 255}};
        // Twenty colours: index 13 takes the green entry, every other index cycles through the
        // four colours in order.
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
        // Icons are loaded only after their image files exist, so icon 1 is the 12 x 12 image
        // written above.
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
        // With wholeText set, the whole text is revealed at once, so one Render draws every
        // character. Measuring first fills the line widths that centring needs.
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

    // Any single pixel that differs from the stored image fails the test.
    EXPECT_EQ(text_layer::CountDifferencesFromGolden(std::string(VESK_TEST_SOURCE_DIR) +
                                                         "/tests/game/text/golden/message_render.png",
                                                     kScreenWidth, kScreenHeight),
              0);
}

TEST_F(MessageRenderTest, MeasureGivesLineWidthsTopsAndTheGapBetweenLines) {
    Game_MessageText one;
    one.sourceText = "a";
    int32_t w1 = 0, h1 = 0;
    one.Measure(&w1, &h1);
    ASSERT_GT(w1, 0);
    // A lone line is exactly one line high; w1 is the width of one "a" and is reused below.
    EXPECT_EQ(h1, 16);

    Game_MessageText text;
    text.sourceText = "aa\naaa";
    int32_t width = 0, height = 0;
    text.Measure(&width, &height);
    EXPECT_EQ(text.lineWidths, (std::vector<int32_t>{2 * w1, 3 * w1}));
    // The second line starts one line height (16) and the line gap (6 x 32 / 32) lower.
    EXPECT_EQ(text.lineTops, (std::vector<int32_t>{0, 22}));
    EXPECT_EQ(width, 3 * w1);
    // Total height is the last line's top plus its height: 22 + 16 = 38.
    EXPECT_EQ(height, 22 + 16);
    EXPECT_EQ(text.maxWidthRaw, 3 * w1);

    // "\space[n]" sets the gap; "\ax" and "\bx" move the pen.
    text.sourceText = Compile("a\\space[10]\\bx[5]\na\nb\\ax[40]c");
    text.Measure(&width, &height);
    EXPECT_EQ(text.lineTops, (std::vector<int32_t>{0, 26, 52}));
    EXPECT_EQ(text.lineWidths[1], 5 + w1);
    EXPECT_GT(text.lineWidths[2], 40);
}

TEST_F(MessageRenderTest, LineBreakBeforeAnyCharacterMovesThePenOnlyInNewerData) {
    Game_MessageText text;
    text.sourceText = "\nX";
    int32_t width = 0, height = 0;
    text.Measure(&width, &height);
    // At version 330 a leading line break moves the pen down one line height, 16.
    EXPECT_EQ(text.lineTops.back(), 16);
    SetDataVersion(202);
    // Measure is called again on the same source, so lastSourceText is cleared to make it lay the
    // text out again under version 202. At that version the leading break does not move the pen.
    text.lastSourceText.clear();
    text.Measure(&width, &height);
    EXPECT_EQ(text.lineTops.back(), 0);
}

TEST_F(MessageRenderTest, CentredLineIsShiftedByHalfTheDifferenceToTheWidestLine) {
    Game_MessageText measure;
    measure.sourceText = "a";
    int32_t w = 0, h = 0;
    measure.Measure(&w, &h);

    text_layer::FillScreen(0, 0, 0);
    Game_MessageText text;
    Draw(text, Compile("<C>a\naaa"), 10, 10);
    // Rows 10 to 26 hold the first line; the second starts at 10 + 22 = 32.
    const int firstLine = LeftmostLit(10, 26);
    const int secondLine = LeftmostLit(32, 48);
    ASSERT_NE(firstLine, -1);
    // The widest line is 3w and the centred line is w, so the centred line moves right by (3w - w)
    // / 2 = w.
    EXPECT_EQ(firstLine - secondLine, w);
}

TEST_F(MessageRenderTest, RevealAdvancesByUnitsAndStopsAtWaits) {
    Game_MessageText text;
    text.sourceText = Compile("ab\\.c\\.\\!d");
    text.speed = 30.0; // one unit per frame
    text.Render(true, 0.0, 1.0, 1.0);
    // Rendering before any Advance shows nothing yet.
    EXPECT_DOUBLE_EQ(text.progress, 0.0);
    int frames = 0;
    int waitsSeen = 0;
    int previousWait = 0;
    while (text.keyWait == 0 && frames < 200) {
        text.Advance();
        text.Render(true, 0.0, 1.0, 1.0);
        ++frames;
        // A wait is counted when waitFrames first becomes 16, so a wait that started again would
        // be counted twice.
        if (text.waitFrames == 16 && previousWait != 16) {
            ++waitsSeen;
        }
        previousWait = text.waitFrames;
    }
    EXPECT_EQ(waitsSeen, 2); // each wait acts once although the walk passes it every frame
    EXPECT_EQ(text.keyWait, 1);
    // At least the two 16-frame waits pass before the key wait is reached.
    EXPECT_GE(frames, 32);
    // The key wait holds "d" back until the owner clears it.
    const double held = text.progress;
    text.Advance();
    text.Render(true, 0.0, 1.0, 1.0);
    // While keyWait is set, Advance does not move progress on.
    EXPECT_DOUBLE_EQ(text.progress, held);
    text.keyWait = 0;
    for (int k = 0; k < 5; ++k) {
        text.Advance();
        text.Render(true, 0.0, 1.0, 1.0);
    }
    EXPECT_EQ(text.keyWait, 0);
    // Reveal is complete when progress plus skippedBytes covers the whole laid-out text.
    EXPECT_GE(text.progress + text.skippedBytes, static_cast<double>(text.layoutText.size()));
}

TEST_F(MessageRenderTest, RubyTextCostsNoRevealTime) {
    // Two characters of two units each before the ruby and two after: eight units in all.
    for (const char *author : {"漢字です", "\\r[漢字,かんじ]です"}) {
        Game_MessageText text;
        text.sourceText = Compile(author);
        text.speed = 30.0; // one unit per frame
        int frames = 0;
        text.Render(true, 0.0, 1.0, 1.0);
        // The ruby reading is laid out but skipped in reveal, so both texts take the same 8
        // frames.
        while (text.progress + text.skippedBytes < text.layoutText.size() && frames < 100) {
            text.Advance();
            text.Render(true, 0.0, 1.0, 1.0);
            ++frames;
        }
        EXPECT_EQ(frames, 8) << author;
    }
}

TEST_F(MessageRenderTest, CodesSetSpeedColourAndCloseFlag) {
    Game_MessageText text;
    text.sourceText = Compile("\\sp[0]a\\c[50]b\\^");
    text.wholeText = 1;
    text.Render(true, 0.0, 1.0, 1.0);
    // \sp[0] takes its speed from system variable 11, set to 90 in SetUp.
    EXPECT_DOUBLE_EQ(text.speed, 90.0); // system variable 11
    // \c[50] is past the 20-entry table, so it is clamped to the last index, 19.
    EXPECT_EQ(text.colorNumber, 19);    // the table's last colour
    EXPECT_EQ(text.closeAtEnd, 1);
    EXPECT_EQ(text.colorTable.size(), 20u);
}

TEST_F(MessageRenderTest, IconsAndImagesTakeTheirScaledSize) {
    const struct {
        const char *author;
        int32_t width;
        int32_t height;
    } cases[] = {
        {"\\i[1]", 12, 12},
        {"\\isize[50]\\i[1]", 6, 6},
        {"\\i[7]", 0, 0}, // no icon 7: no room
        {"\\img[BasicData/sheet.png]", 40, 20},
        {"\\img[<DIV/X4/Y2/1>BasicData/sheet.png]", 10, 10},
        {"\\img[<CUT/X0-16/Y0-8>BasicData/sheet.png]", 16, 8},
    };
    for (const auto &c : cases) {
        Game_MessageText text;
        text.sourceText = Compile(c.author);
        int32_t width = -1, height = -1;
        text.Measure(&width, &height);
        EXPECT_EQ(width, c.width) << c.author;
        // A zero width means nothing was placed, so there is no line height to check.
        if (c.width > 0) {
            EXPECT_EQ(text.lineHeights[0], c.height) << c.author; // no character on the line
        }
    }
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
}

TEST_F(MessageRenderTest, MissingImageShowsTheBoxWithTheRecordedLocation) {
    Game_MessageText text;
    text.sourceText = Compile("\\img[none.png]x");
    text.mapEventId = 3;
    text.lineNumber = 7;
    int32_t width = 0, height = 0;
    text.Measure(&width, &height);
    const auto &boxes = boxes_.ErrorBoxes();
    // Box 0 comes from the graphic cache; box 1 names the code, the file, and the map event and
    // line stored on the text.
    ASSERT_EQ(boxes.size(), 2u); // the cache's own box, then the renderer's
    EXPECT_EQ(boxes[1].line1, "【エラー】\\i,\\iS,\\img,\\imgSで指定されたファイルが見つかりません！");
    EXPECT_EQ(boxes[1].line2, "none.png");
    EXPECT_EQ(boxes[1].line3, "処理地点:【マップEv 3 行 7 】");
    Game_MessageText plain;
    plain.sourceText = "x";
    int32_t plainWidth = 0;
    plain.Measure(&plainWidth, &height);
    // The missing image takes no room, so the line is as wide as "x" alone.
    EXPECT_EQ(width, plainWidth);
}

TEST_F(MessageRenderTest, RotationAppliesFromDataVersion230) {
    // A quarter turn puts the text below and to the left of its origin instead of to the right.
    const auto litRight = [](int originX) {
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = originX + 2; x < kScreenWidth; ++x) {
                if (text_layer::ScreenPixel(x, y) != 0) {
                    return true;
                }
            }
        }
        return false;
    };
    for (int16_t version : {229, 230}) {
        SetDataVersion(version);
        text_layer::FillScreen(0, 0, 0);
        Game_MessageText text;
        text.sourceText = "abc";
        text.wholeText = 1;
        text.positionX = 100;
        text.positionY = 10;
        text.Render(true, 3.14159265358979 / 2, 1.0, 1.0);
        // Version 229 ignores the angle and draws to the right; from version 230 the quarter turn
        // is applied.
        EXPECT_EQ(litRight(100), version < 230) << version;
        EXPECT_NE(LeftmostLit(0, kScreenHeight), -1) << version;
    }
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
}

TEST_F(MessageRenderTest, GlyphCacheMessageOnlyOutsideSoftwareMode) {
    Game_MessageText text;
    text.sourceText = "ab";
    text.wholeText = 1;
    text.Render(true, 0.0, 1.0, 1.0);
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
    // Hardware drawing needs the glyphs in a texture; the software screen's fonts hold them in memory.
    SoftModeFlag = 0;
    text.Render(true, 0.0, 1.0, 1.0);
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 2u);
    EXPECT_EQ(boxes_.ErrorBoxes()[0].line1,
              "次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「a」 フォントサイズ 16");
}

} // namespace
