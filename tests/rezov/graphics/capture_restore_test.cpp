// Reading the draw target back (captures, screenshots, soft images) and the
// restore of every graph after a simulated device reset.
#include <gtest/gtest.h>

#include <filesystem>

#include "graphics_fixture.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_restore.h"
#include "rezov/graphics/screen_capture.h"
#include "rezov/graphics/soft_image.h"
#include "rezov/image/image_load.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/window/library_start.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

using namespace graphics_test;

// Started graphics with the library marked initialised, the transfer colour key off and soft
// images running. The back screen is painted with Pattern at scale 1. TearDown puts back the 640 x
// 480 game size, because some tests change it.
class Capture : public StartedGraphics {
protected:
    void SetUp() override {
        StartedGraphics::SetUp();
        LibraryInitialised = 1;
        // The colour key test in draw_calls_test shows keyed pixels vanish when this flag is 0.
        // Setting it keeps every Pattern pixel in captures.
        GraphDefaults.noTransferColourKey = 1;
        InitSoftImages();
        PaintBackScreen(1);
    }
    void TearDown() override {
        TerminateSoftImages();
        LibraryInitialised = 0;
        GameScreenWidth = 640;
        GameScreenHeight = 480;
        StartedGraphics::TearDown();
    }
    // The back screen shows the pattern, each pixel a scale x scale block.
    static void PaintBackScreen(int scale) {
        // Each pixel gets Pattern(x / scale, y / scale) with the top byte dropped. At scale 2,
        // pixel (5, 3) holds Pattern(2, 1), so every pattern texel fills a 2 x 2 block. The
        // ptrdiff_t cast keeps the row offset in pointer-sized arithmetic.
        MEMIMG &screen = SoftwareScreens.back;
        for (int y = 0; y < screen.Height; ++y) {
            for (int x = 0; x < screen.Width; ++x) {
                pixel_io::Store32(screen.Pixels + static_cast<ptrdiff_t>(y) * screen.Base->Pitch + x * 4,
                                  Pattern(x / scale, y / scale) & 0xFFFFFF);
            }
        }
    }
};

TEST_F(Capture, TheDrawTargetIsCopiedIntoGraphsAndImages) {
    const DxHandleValue graph = CreateBlankGraph(20, 10);
    // The capture size must fit the 20 x 10 graph: 20 x 9 is refused with -1 and 20 x 10 is
    // accepted.
    EXPECT_EQ(CaptureDrawScreenToGraph(20, 9, graph), -1);
    ASSERT_EQ(CaptureDrawScreenToGraph(20, 10, graph), 0);
    ExpectGraphPixels(graph, Pattern);

    Image image(8, 8, [](int, int) { return 0u; });
    // Asking for 9 x 8 into an 8 x 8 image is refused. The matching size copies the top-left of
    // the screen.
    EXPECT_EQ(GetDrawScreenBaseImage(9, 8, image.get()), -1);
    ASSERT_EQ(GetDrawScreenBaseImage(8, 8, image.get()), 0);
    // Pixel (5, 3) is found through the image's pitch. Both sides are masked to 24 bits, since the
    // screen keeps no alpha.
    EXPECT_EQ(pixel_io::Load32(image.image.pixels + 3 * image.image.pitch + 5 * 4) & 0xFFFFFF,
              Pattern(5, 3) & 0xFFFFFF);

    // Indices -1 and 64 fall outside the 64-pixel-wide target and give -1. Index 5 reads the pixel
    // at x = 5 of row 16.
    EXPECT_EQ(ReadDrawTargetPixelRow16(-1), -1);
    EXPECT_EQ(ReadDrawTargetPixelRow16(64), -1);
    EXPECT_EQ(ReadDrawTargetPixelRow16(5) & 0xFFFFFF, Pattern(5, 16) & 0xFFFFFF);

    int w = 0, h = 0;
    EXPECT_EQ(GetGraphTextureSize(graph, &w, &h), 0);
    EXPECT_EQ(w, 20);
    // The back screen handle has no texture, so its size query fails.
    EXPECT_EQ(GetGraphTextureSize(kBackScreen, &w, &h), -1);
}

TEST_F(Capture, ScreenshotsAreWrittenAndFailuresReported) {
    TempFolder folder;
    const DxHandleValue graph = CreateBlankGraph(16, 12);
    ASSERT_EQ(CaptureDrawScreenToGraph(16, 12, graph), 0);
    const std::string png = folder / "shot.png";
    // The PNG round trip is lossless, so the reloaded graph must match Pattern exactly. The JPEG
    // below is checked only for its width, since JPEG changes pixels.
    ASSERT_EQ(SaveGraphPng(graph, 16, 12, png.c_str()), 0);
    const DxHandleValue back = LoadGraphFromFileW(Wide(png).c_str());
    ASSERT_GT(back, 0);
    ExpectGraphPixels(back, Pattern);

    const std::string jpeg = folder / "shot.jpg";
    ASSERT_EQ(SaveDrawScreenJpeg(32, 24, jpeg.c_str()), 0);
    const DxHandleValue photo = LoadGraphFromFileW(Wide(jpeg).c_str());
    ASSERT_GT(photo, 0);
    EXPECT_EQ(GetGraphHandleData(photo)->width, 32);

    struct Refused {
        const char *name;
        int result;
    };
    const std::string missingFolder = folder / "no/such/folder/x.png";
    // Each save runs while the array is built, so all six have finished before the checks. The
    // names label any failure.
    const Refused cases[] = {
        {"zero width", SaveDrawScreenJpeg(0, 24, jpeg.c_str())},
        {"wider than the target", SaveDrawScreenJpeg(65, 24, jpeg.c_str())},
        {"png wider than the graph", SaveGraphPng(graph, 17, 12, png.c_str())},
        {"png of a bad graph", SaveGraphPng(12345, 4, 4, png.c_str())},
        {"unwritable jpeg", SaveDrawScreenJpeg(8, 8, missingFolder.c_str())},
        {"unwritable png", SaveGraphPng(graph, 8, 8, missingFolder.c_str())},
    };
    for (const Refused &c : cases) {
        EXPECT_EQ(c.result, -1) << c.name;
    }
    // Even after six refused saves the screen is not left locked.
    EXPECT_EQ(GraphicsScreen.locked, 0);
}

// The layer's screen is 64 x 48, twice the 32 x 24 game. Painting at scale 2 makes each 2 x 2
// block one pattern texel, so halving the size must give Pattern(x, y) exactly at game
// coordinates.
TEST_F(Capture, GameScreenshotsScaleAWholeMultipleScreenDown) {
    TempFolder folder;
    // The game is 32 x 24; the layer's screen is twice that.
    GameScreenWidth = 32;
    GameScreenHeight = 24;
    PaintBackScreen(2);
    const std::u16string jpeg = Wide(folder / "game.jpg");
    ASSERT_EQ(SaveGameScreenJpeg(jpeg.c_str()), 0);
    const DxHandleValue photo = LoadGraphFromFileW(jpeg.c_str());
    ASSERT_GT(photo, 0);
    EXPECT_EQ(GetGraphHandleData(photo)->width, 32);
    EXPECT_EQ(GetGraphHandleData(photo)->height, 24);

    const DxHandleValue soft = MakeGameScreenSoftImage();
    ASSERT_GT(soft, 0);
    BaseImage *image = GetSoftImageBaseImage(soft);
    ASSERT_EQ(image->width, 32);
    // The soft image takes the game size, so each captured pixel (x, y) is compared with
    // Pattern(x, y).
    ASSERT_EQ(CaptureScreenToSoftImage(soft), 0);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(pixel_io::Load32(image->pixels + static_cast<ptrdiff_t>(y) * image->pitch + x * 4) & 0xFFFFFF,
                      Pattern(x, y) & 0xFFFFFF);
        }
    }
    const DxHandleValue fromSoft = CreateGraphFromSoftImage(soft);
    ASSERT_GT(fromSoft, 0);
    ExpectGraphPixels(fromSoft, Pattern);
}

TEST_F(Capture, SoftImagesAreHandlesOfTheirOwnType) {
    // SetUp already started soft images, so a second start is refused.
    EXPECT_EQ(InitSoftImages(), -1);
    GameScreenWidth = 16;
    GameScreenHeight = 12;
    const DxHandleValue soft = MakeGameScreenSoftImage();
    ASSERT_GT(soft, 0);
    ASSERT_EQ(CaptureScreenToSoftImage(soft), 0);
    EXPECT_EQ(DeleteSoftImageHandle(soft), 0);
    // Once deleted, the handle is refused by capture, by delete and by graph creation.
    EXPECT_EQ(CaptureScreenToSoftImage(soft), -1);
    EXPECT_EQ(DeleteSoftImageHandle(soft), -1);
    EXPECT_EQ(CreateGraphFromSoftImage(soft), -1);
    // The returned handle is dropped on purpose. DeleteAllSoftImages must still remove it, leaving
    // the live count at 0.
    MakeGameScreenSoftImage();
    EXPECT_EQ(DeleteAllSoftImages(), 0);
    EXPECT_EQ(GetHandleTypeTable(kHandleTypeSoftImage)->liveCount, 0);
    EXPECT_EQ(TerminateSoftImages(), 0);
    // A second terminate is refused. Starting again afterwards lets TearDown's own terminate
    // succeed.
    EXPECT_EQ(TerminateSoftImages(), -1);
    InitSoftImages();
}

TEST(TextureFormats, StandardAndTextureLayouts) {
    // Indices 5 and -1 give null. Indices 1 and 3 give formats with the masks shown.
    EXPECT_EQ(GetStandardColorFormat(5), nullptr);
    EXPECT_EQ(GetStandardColorFormat(-1), nullptr);
    EXPECT_EQ(GetStandardColorFormat(1)->greenMask, 0x07C0u);
    EXPECT_EQ(GetStandardColorFormat(3)->redMask, 0xFFu);
    // Three flag sets give three layouts: 16 bits with a 4-bit alpha in the top nibble, 32 bits
    // with alpha in the top byte, and plain 16 bits.
    const ColorFormat *argb4 = GetColorFormatForBits(1, 0, 0);
    EXPECT_EQ(argb4->alphaMask, 0xF000u);
    EXPECT_EQ(GetColorFormatForBits(0, 1, 1)->alphaMask, 0xFF000000u);
    EXPECT_EQ(GetColorFormatForBits(0, 0, 0)->bitsPerPixel, 16);
}

// Counts how often the image pipeline is asked to decode.
struct DecodeCounter {
    // Shared across tests through the inline static. It is reset in SetUp and again just before
    // the restore.
    static inline int calls = 0;
    // Counts every decode request, then refuses it. The built-in loaders still decode, so results
    // are unchanged while the number of decodes becomes visible.
    static int Loader(LoaderStream *, BaseImage *, int) {
        ++calls;
        return -1; // never accepts: the built-in loaders decode
    }
};

// Registers DecodeCounter as the only user loader. TearDown removes it and clears any restore
// callback before the Capture teardown runs.
class DeviceReset : public Capture {
protected:
    void SetUp() override {
        Capture::SetUp();
        UserImageLoaders[0] = DecodeCounter::Loader;
        UserImageLoaderCount = 1;
        DecodeCounter::calls = 0;
    }
    void TearDown() override {
        UserImageLoaderCount = 0;
        UserImageLoaders[0] = nullptr;
        SetGraphicsRestoreCallback(nullptr);
        Capture::TearDown();
    }
    // What a lost device leaves of every graph: cleared pixels.
    static void LosePixels(std::initializer_list<DxHandleValue> graphs) {
        // Clears each graph's memory image to 0. Any Pattern pixel seen afterwards must have been
        // written by the restore.
        for (DxHandleValue g : graphs) {
            MemImg_FillRawRect(&GetGraphHandleData(g)->image->memImage, nullptr, 0);
        }
    }
};

TEST_F(DeviceReset, EveryGraphIsWrittenAgainFromItsSource) {
    LogCapture log;
    TempFolder folder;
    // The 32 x 16 sheet is cut into four 8 x 16 cells. gone.png is loaded, then deleted below so
    // the restore cannot read it again.
    WritePng(folder / "sheet.png", 32, 16);
    WritePng(folder / "gone.png", 4, 4);
    const std::u16string sheet = Wide(folder / "sheet.png");
    DxHandleValue cells[4];
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    params.fileName = sheet.c_str();
    params.cellCount = 4;
    params.cellsX = 4;
    params.cellsY = 1;
    params.cellWidth = 8;
    params.cellWidthF = 8.0f;
    params.cellHeight = 16;
    params.cellHeightF = 16.0f;
    params.handles = cells;
    ASSERT_EQ(LoadDivGraphRequest(&params), 0);
    std::vector<uint8_t> bytes = ReadFileBytes(folder / "sheet.png");
    const DxHandleValue fromMemory = CreateGraphFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()));
    Image pixels(6, 6, [](int x, int y) { return Pattern(y, x); });
    GraphLoadParams imageParams{};
    InitGraphLoadParams(&imageParams);
    // Built from pixels in memory with a transposed pattern. After the restore it must show
    // Pattern(y, x), not a file's contents.
    const DxHandleValue fromImage = CreateGraphFromImageParams(&imageParams, -1, pixels.get(), nullptr);
    const DxHandleValue gone = LoadGraphFromFileW(Wide(folder / "gone.png").c_str());
    const DxHandleValue white = GetWhiteGraph();
    ASSERT_GT(fromImage, 0);
    ASSERT_GT(gone, 0);
    // The graph stays alive after its source file is gone.
    std::filesystem::remove(folder / "gone.png");
    LosePixels({cells[0], fromMemory, fromImage, gone});

    // Only decodes done by the restore are counted from here.
    DecodeCounter::calls = 0;
    EXPECT_EQ(DeleteSystemGraphs(), 0);
    // After deleting the system graphs, the old white handle checks as 0. A later GetWhiteGraph
    // yields a different handle.
    EXPECT_EQ(CheckGraphHandle(white), 0);
    EXPECT_EQ(RunGraphicsRestoreCallback(), 0);
    for (int i = 0; i < 4; ++i) {
        // Cell i shows the sheet's pattern from x = i * 8, so each cell was cut from the right
        // place again.
        ExpectGraphPixels(cells[i], Pattern, i * 8, 0);
    }
    ExpectGraphPixels(fromMemory, Pattern);
    ExpectGraphPixels(fromImage, [](int x, int y) { return Pattern(y, x); });
    // With its file gone, this graph keeps the cleared pixels.
    ExpectGraphPixels(gone, [](int, int) { return 0u; });
    // The sheet was decoded once for its four cells and the memory image once
    // (missing files never reach a decoder).
    EXPECT_EQ(DecodeCounter::calls, 2);
    const std::string text = log.Text();
    EXPECT_NE(text.find("グラフィックを復帰します"), std::string::npos);
    // The error line names the deleted file's full path. The whole log is printed if it is
    // missing.
    EXPECT_NE(text.find("Image File Load Error : " + (folder / "gone.png").string()), std::string::npos) << text;
    EXPECT_NE(text.find("グラフィックの復帰が完了しました"), std::string::npos);
    const DxHandleValue newWhite = GetWhiteGraph();
    EXPECT_GT(newWhite, 0);
    EXPECT_NE(newWhite, white);
}

TEST_F(DeviceReset, TheGamesOwnCallbackRunsInsteadOfTheDefault) {
    // A static local so the captureless callback lambda can reach it.
    static int runs = 0;
    runs = 0;
    const DxHandleValue graph = LoadGraphFromFileW(u"/nonexistent/never.png");
    EXPECT_EQ(graph, -1);
    Image pixels(4, 4);
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    const DxHandleValue kept = CreateGraphFromImageParams(&params, -1, pixels.get(), nullptr);
    LosePixels({kept});
    // While this callback is set it replaces the default restore, so kept stays cleared after one
    // run.
    SetGraphicsRestoreCallback([] {
        ++runs;
        return 0;
    });
    EXPECT_EQ(IsRestoreCallbackSet(), 1);
    RunGraphicsRestoreCallback();
    EXPECT_EQ(runs, 1);
    ExpectGraphPixels(kept, [](int, int) { return 0u; });
    SetGraphicsRestoreCallback(nullptr);
    // With the callback cleared, the default restore writes kept again from its image, which the
    // test expects to show Pattern.
    RunGraphicsRestoreCallback();
    ExpectGraphPixels(kept, Pattern);
}

} // namespace
