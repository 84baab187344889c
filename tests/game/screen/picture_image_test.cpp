// Picture image loading, the picture image cache, filtered copies and
// screenshot pictures, on the software graphics core.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/catalogue/game_language.h"
#include "game/data/save_cursor.h"
#include "game/data/system_state.h"
#include "game/screen/picture_image_cache.h"
#include "game/screen/picture_layer.h"
#include "game/screen/picture_list.h"
#include "game/shell/game_ini.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "game/text/text_values.h"
#include "support/error_box_recorder.h"
#include "support/temp_folder.h"
#include "support/text_layer.h"

using namespace picture_layer;

namespace {

// Movie calls that record what the loader asked of them.
struct MovieLog {
    // The graphs played, the seek positions in milliseconds and the volumes set, in call order.
    std::vector<int32_t> played, seeks, volumes;
};
// A global, because the call lambdas capture nothing; SetUp resets it for each test.
MovieLog Movies;
// Built once by an immediately invoked lambda; each call only records its argument and returns 0.
const PictureMovieCalls RecordingMovieCalls = [] {
    PictureMovieCalls calls;
    calls.play = [](int32_t graph) {
        Movies.played.push_back(graph);
        return 0;
    };
    calls.seek = [](int32_t, int32_t ms) {
        Movies.seeks.push_back(ms);
        return 0;
    };
    // Only the first argument, the volume, is kept.
    calls.setVolume = [](int32_t volume, int32_t) {
        Movies.volumes.push_back(volume);
        return 0;
    };
    return calls;
}();

// A PNG fixture whose pixel (x, y) is 0xRRGGBB = x << 16 | y << 8 | seed, with its folders.
void WriteImage(const std::filesystem::path &path, int width, int height, int seed) {
    // Parent folders are made first, so fixtures can sit in pic/, mov/ or beside the temporary
    // folder.
    std::filesystem::create_directories(path.parent_path());
    text_layer::WritePng(path.string(), width, height, seed);
}

// Each test gets a 64 x 48 software core, temporary game and executable folders, the recording
// movie calls and a 100 x 60 pic/img.png.
class PictureImageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(64, 48));
        savedFolder = GameFolder;
        GameFolder = folder.Path().string() + "/";
        SetExeFolder(exeFolder.Path().string());
        // The error-box texts are checked in Japanese, so the language is fixed to it.
        GameLanguage = kGameLanguageJapanese;
        SoftModeFlag = 1;
        TestPlay = 0;
        GlobalSystemState.volumeCorrections = {100, 100, 100};
        Movies = MovieLog{};
        SetPictureMovieCalls(&RecordingMovieCalls);
        // CheckImageFile remembers the names it found; forgetting them keeps one test's lookups
        // out of the next.
        ForgetFoundImageFiles();
        WriteImage(Path("pic/img.png"), 100, 60, 7);
    }
    void TearDown() override {
        LivePictures.Clear(true);
        // The movie calls point at a global of this file, so they are unset here, and
        // captureGraphs goes back to -1, -1.
        SetPictureMovieCalls(nullptr);
        GlobalSystemState.captureGraphs = {-1, -1};
        GameFolder = savedFolder;
        TestPlay = 0;
        text_layer::EndGraphics();
    }
    std::string Path(const std::string &name) const { return (folder / name).string(); }
    // Appends to the live list and rebuilds the index so lookups by id find the picture. The
    // reference points into a vector, so a later Add can move it.
    Game_Picture &Add(int32_t id) {
        Game_Picture &p = LivePictures.pictures.emplace_back();
        p.id = id;
        LivePictures.RebuildIndex();
        return p;
    }

    TempFolder folder;
    TempFolder exeFolder;
    ErrorBoxRecorder boxes;
    std::string savedFolder;
};

// Entries are keyed by name and division: a and b share one entry, and c's 1 x 1 load makes the
// second.
TEST_F(PictureImageTest, SameNameAndDivisionShareOneEntry) {
    Game_Picture a, b, c;
    ASSERT_TRUE(a.LoadImage(2, 2, "pic/img.png"));
    ASSERT_TRUE(b.LoadImage(2, 2, "pic/img.png"));
    ASSERT_TRUE(c.LoadImage(1, 1, "pic/img.png"));
    EXPECT_EQ(PictureImageCache.names.size(), 2u);
    EXPECT_EQ(a.graph, b.graph);
    EXPECT_EQ(a.cellGraphs, b.cellGraphs);
    EXPECT_EQ(a.cellGraphs.size(), 4u);
    EXPECT_NE(c.graph, a.graph);
    // 100 x 60 divided 2 x 2 gives cells of 50 x 30.
    EXPECT_EQ(a.cellWidth, 50);
    EXPECT_EQ(a.cellHeight, 30);
    EXPECT_EQ(a.imageWidth, 100);
    // Pattern 2 is the top-right cell: its first pixel is image pixel (50, 0).
    EXPECT_EQ(text_layer::GraphPixel(a.cellGraphs[1], 0, 0), text_layer::GraphPixel(a.graph, 50, 0));
    // Cells run row by row, so cell 3 (index 2) starts at image pixel (0, 30).
    EXPECT_EQ(text_layer::GraphPixel(a.cellGraphs[2], 0, 0), text_layer::GraphPixel(a.graph, 0, 30));
    EXPECT_TRUE(boxes.ErrorBoxes().empty());
}

TEST_F(PictureImageTest, CellSizesAndTooManyCells) {
    Game_Picture p;
    ASSERT_TRUE(p.LoadImage(3, 2, "pic/img.png"));
    // Integer division: 100 / 3 = 33 and 60 / 2 = 30, so one column of pixels is left over.
    EXPECT_EQ(p.cellWidth, 33);
    EXPECT_EQ(p.cellHeight, 30);
    EXPECT_EQ(p.cellGraphs.size(), 6u);
    EXPECT_EQ(p.divisionX, 3);

    Game_Picture q;
    // 200 columns are more than the 100-pixel width. The load still succeeds, but it raises a box
    // and falls back to one whole 100 x 60 cell.
    ASSERT_TRUE(q.LoadImage(200, 1, "pic/img.png"));
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    // The first line names the requested count and the image size.
    EXPECT_NE(boxes.ErrorBoxes()[0].line1.find("横200分割"), std::string::npos);
    EXPECT_NE(boxes.ErrorBoxes()[0].line1.find("X=100 Y=60"), std::string::npos);
    EXPECT_EQ(q.cellGraphs.size(), 1u);
    EXPECT_EQ(q.cellWidth, 100);
    EXPECT_EQ(q.cellHeight, 60);
    EXPECT_EQ(q.divisionX, 1);
    // The fallback entry is kept under the requested 200 x 1 key.
    EXPECT_EQ(PictureImageCache.Find("pic/img.png", 200, 1), 1);
    // A second load finds that entry without a second box.
    Game_Picture r;
    ASSERT_TRUE(r.LoadImage(200, 1, "pic/img.png"));
    EXPECT_EQ(boxes.ErrorBoxes().size(), 1u);
    EXPECT_EQ(r.graph, q.graph);
    EXPECT_EQ(r.divisionX, 1);
}

TEST_F(PictureImageTest, NamesResolveLikeGamePathsButCacheExactly) {
    Game_Picture a, b;
    // A backslash and a different letter case still open the fixture, as the equal pixels show,
    // but the cache compares names exactly as given.
    ASSERT_TRUE(a.LoadImage(1, 1, "pic\\img.png"));
    ASSERT_TRUE(b.LoadImage(1, 1, "PIC/Img.PNG"));
    EXPECT_EQ(PictureImageCache.names.size(), 2u); // two names, two entries
    EXPECT_EQ(text_layer::GraphPixel(a.graph, 5, 5), text_layer::GraphPixel(b.graph, 5, 5));
}

TEST_F(PictureImageTest, MissingEscapingAndSpecialNames) {
    // The outside image exists, so the boxes for names reaching it come from leaving the game
    // folder, not from a missing file.
    std::filesystem::create_directories(folder.Path().parent_path() / "outside");
    WriteImage(folder.Path().parent_path() / "outside.png", 4, 4, 1);
    struct Case {
        std::string name;
        bool box;
    };
    // Empty, double-angle, figure and tag names fail without a box.
    for (const Case &c : {Case{"pic/none.png", true}, Case{"../outside.png", true},
                          Case{(folder.Path().parent_path() / "outside.png").string(), true},
                          Case{"C:\\pic\\img.png", true}, Case{"", false}, Case{"<<ERROR>>", false},
                          Case{"<SQUARE>", false}, Case{"<<img.png", false}, Case{"<SCREENSHOT>x", false}}) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        Game_Picture p;
        // 77 is a marker: a failing load must leave the fields as they were.
        p.graph = 77;
        EXPECT_FALSE(p.LoadImage(1, 1, c.name));
        EXPECT_EQ(p.graph, 77); // fields stay as they were
        ASSERT_EQ(boxes.ErrorBoxes().size(), c.box ? 1u : 0u);
        if (c.box) {
            // Every boxed case, escaping ones included, reports the same read-error heading and a
            // not-found second line.
            EXPECT_EQ(boxes.ErrorBoxes()[0].line1, "【ピクチャ表示】ファイル読み込みエラー");
            EXPECT_NE(boxes.ErrorBoxes()[0].line2.find(" が見つかりません"), std::string::npos);
        }
    }
    // No failing name leaves a cache entry.
    EXPECT_TRUE(PictureImageCache.names.empty());
}

TEST_F(PictureImageTest, ReloadOpensDoubleAngleNamesUnderTheExecutableFolder) {
    // The file is itself named <<logo.png and sits inside the executable folder.
    WriteImage(exeFolder / "<<logo.png", 8, 6, 3);
    Game_Picture p;
    ASSERT_TRUE(p.ReloadImage(1, 1, "<<logo.png"));
    EXPECT_EQ(p.imageWidth, 8);
    // ReloadImage adds nothing to the cache.
    EXPECT_TRUE(PictureImageCache.names.empty());
    Game_Picture q;
    EXPECT_FALSE(q.ReloadImage(1, 1, "<<ERROR>>"));
    EXPECT_FALSE(q.ReloadImage(1, 1, "<<../../etc/passwd"));
    // <<ERROR>> fails without a box, so the single box comes from the name that climbs out with
    // ../.
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u); // only the escaping name
}

TEST_F(PictureImageTest, ScreenshotTagsTakeTheCapturedGraphs) {
    const int32_t screen = text_layer::LoadImageGraph(Path("pic/img.png"));
    // Slot 1 of captureGraphs holds the captured screen, and slot 0 stays -1.
    GlobalSystemState.captureGraphs = {-1, screen};
    Game_Picture p;
    ASSERT_TRUE(p.LoadImage(1, 1, "<SCREENSHOT>"));
    // The picture takes the captured graph itself and its width, 100.
    EXPECT_EQ(p.graph, screen);
    EXPECT_EQ(p.imageWidth, 100);
    Game_Picture q;
    EXPECT_FALSE(q.LoadImage(1, 1, "<MAP_SCREENSHOT>")); // nothing captured
    EXPECT_TRUE(boxes.ErrorBoxes().empty());
}

TEST_F(PictureImageTest, TestPlayLoadsFromMemoryWithTheSameImage) {
    Game_Picture fromFile;
    ASSERT_TRUE(fromFile.ReloadImage(1, 1, "pic/img.png"));
    // From here on ReloadImage loads from memory, yet the sampled corners and an inner pixel match
    // the file load.
    TestPlay = 1;
    Game_Picture fromMemory;
    ASSERT_TRUE(fromMemory.ReloadImage(1, 1, "pic/img.png"));
    for (const auto &[x, y] : std::vector<std::pair<int, int>>{{0, 0}, {99, 59}, {37, 21}}) {
        EXPECT_EQ(text_layer::GraphPixel(fromFile.graph, x, y), text_layer::GraphPixel(fromMemory.graph, x, y));
    }
    // A movie name is loaded from its path even in test play: bytes that are
    // no image and no movie give the second box.
    folder.Write("mov/clip.OgV", "not a movie");
    Game_Picture movie;
    EXPECT_FALSE(movie.LoadImage(1, 1, "mov/clip.OgV"));
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    EXPECT_NE(boxes.ErrorBoxes()[0].line2.find("画像データにできませんでした"), std::string::npos);
}

TEST_F(PictureImageTest, LoadStartsTheMovieStateAndRecordsTheFlags) {
    // A movieVolume of 100 with a 50 percent correction gives 50, which MovieVolumeFor turns into
    // the 8750 recorded below.
    GlobalSystemState.volumeCorrections[0] = 50;
    WriteImage(Path("pic/wave_loop.png"), 10, 10, 2);
    Game_Picture p;
    ASSERT_TRUE(p.LoadImage(1, 1, "pic/wave_loop.png"));
    EXPECT_EQ(p.moviePlaying, 1);
    EXPECT_EQ(p.moviePosition, 0);
    EXPECT_EQ(p.movieVolume, 100);
    EXPECT_EQ(p.movieSpeed, 100);
    EXPECT_EQ(p.movieLoop, 1);
    EXPECT_EQ(p.movieAttached, 0);
    EXPECT_EQ(PictureImageCache.movieFlags[0], 2);
    // The load plays the graph once, seeks to 0 and sets the volume once.
    EXPECT_EQ(Movies.played, std::vector<int32_t>{p.graph});
    EXPECT_EQ(Movies.seeks, std::vector<int32_t>{0});
    EXPECT_EQ(Movies.volumes, std::vector<int32_t>{8750});
}

TEST(PictureMovieVolume, CubeCurveIn64BitsClamped) {
    // The values fit 10000 - (100 - p)^3 / 100, clamped to 0..10000: 50 gives 10000 - 1250 = 8750,
    // and 90 gives 10000 - 10 = 9990. Inputs far outside 0..100, even beyond int32, land on the
    // ends.
    for (const auto &[percent, volume] : std::vector<std::pair<int64_t, int32_t>>{{50, 8750},
                                                                                  {0, 0},
                                                                                  {100, 10000},
                                                                                  {90, 9990},
                                                                                  {150, 10000},
                                                                                  {-50, 0},
                                                                                  {int64_t{2147483647} * 100, 10000},
                                                                                  {-int64_t{2147483647} * 100, 0}}) {
        EXPECT_EQ(MovieVolumeFor(percent), volume) << percent;
    }
}

TEST_F(PictureImageTest, CheckImageFileRemembersFoundNames) {
    // A missing name raises a box that shows the full path, GameFolder plus the name.
    EXPECT_FALSE(Game_Picture::CheckImageFile("pic/none.png"));
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    EXPECT_NE(boxes.ErrorBoxes()[0].line2.find(GameFolder + "pic/none.png"), std::string::npos);
    EXPECT_TRUE(Game_Picture::CheckImageFile("pic/img.png"));
    std::filesystem::remove(Path("pic/img.png"));
    EXPECT_TRUE(Game_Picture::CheckImageFile("pic/img.png")); // not looked up again
    // Figure names pass without a file.
    EXPECT_TRUE(Game_Picture::CheckImageFile("<CIRCLE>"));
    EXPECT_FALSE(Game_Picture::CheckImageFile(""));
    EXPECT_FALSE(Game_Picture::CheckImageFile("../x.png"));
    // Two boxes in all, so the empty name and the escaping name raise only one between them.
    EXPECT_EQ(boxes.ErrorBoxes().size(), 2u);
}

TEST_F(PictureImageTest, SweepKeepsImagesAnotherPictureShows) {
    Game_Picture &a = Add(1);
    Game_Picture &b = Add(2);
    (void)a;
    (void)b;
    // Both pictures show the same name and division, so they share one entry.
    for (Game_Picture &p : LivePictures.pictures) {
        ASSERT_TRUE(p.LoadImage(1, 1, "pic/img.png"));
        p.fileName = "pic/img.png";
    }
    // Erased pictures leave the list before the frame's sweep.
    LivePictures.pictures[0].DiscardImage();
    LivePictures.pictures.erase(LivePictures.pictures.begin());
    // Picture 2 still shows the entry, so the sweep keeps it.
    SweepPictureImageCache();
    EXPECT_EQ(PictureImageCache.names.size(), 1u);
    LivePictures.pictures[0].DiscardImage();
    SweepPictureImageCache(); // the last user, erased but still listed, is passed over
    EXPECT_TRUE(PictureImageCache.names.empty());
    // The sweep leaves its released list empty too.
    EXPECT_TRUE(PictureImageCache.released.empty());
}

TEST_F(PictureImageTest, SweepDropsEveryDivisionButSparesANameInUseAgain) {
    Game_Picture &p = Add(1);
    ASSERT_TRUE(p.LoadImage(1, 1, "pic/img.png"));
    // Two divisions of one name make two entries, and p keeps the 2 x 2 one.
    ASSERT_TRUE(p.LoadImage(2, 2, "pic/img.png"));
    p.fileName = "pic/img.png";
    const int32_t whole = p.graph;
    // Erased and shown again in the same frame: the name is withdrawn.
    FlagPictureImageUnused(1, 0, "pic/img.png");
    FlagPictureImageUnused(1, -1, "pic/img.png");
    SweepPictureImageCache();
    // The withdrawn flag spares both entries and the whole graph.
    EXPECT_EQ(PictureImageCache.names.size(), 2u);
    EXPECT_TRUE(text_layer::IsGraph(whole));
    p.DiscardImage();
    // Once the name is discarded, one sweep drops every division and deletes the 2 x 2 entry's
    // graph.
    SweepPictureImageCache();
    EXPECT_TRUE(PictureImageCache.names.empty());
    EXPECT_FALSE(text_layer::IsGraph(whole));
}

TEST_F(PictureImageTest, ScreenshotRefreshIgnoresLetterCase) {
    const int32_t first = text_layer::LoadImageGraph(Path("pic/img.png"));
    GlobalSystemState.captureGraphs = {-1, first};
    Game_Picture &p = Add(3);
    p.fileName = "<SCREENSHOT>";
    ASSERT_TRUE(p.LoadImage(1, 1, "<SCREENSHOT>"));
    WriteImage(Path("pic/second.png"), 20, 10, 9);
    const int32_t second = text_layer::LoadImageGraph(Path("pic/second.png"));
    GlobalSystemState.captureGraphs = {-1, second};
    // The lower-case tag still matches the picture's <SCREENSHOT>. The picture takes the new graph
    // and its width 20, the cache keeps one entry, and the old graph is deleted.
    ReloadScreenshotPictures("<screenshot>");
    EXPECT_EQ(LivePictures.pictures[0].graph, second);
    EXPECT_EQ(LivePictures.pictures[0].imageWidth, 20);
    ASSERT_EQ(PictureImageCache.names.size(), 1u);
    EXPECT_FALSE(text_layer::IsGraph(first));
}

TEST_F(PictureImageTest, PictureNamesForTheTextCode) {
    Add(4).fileName = "pic/img.png";
    // A text picture answers with its source text instead of a file name.
    Game_Picture &t = Add(9);
    t.isText = 1;
    t.text.sourceText = "caption";
    InstallGameTextValues();
    SetPictureNameSource(GetPictureName);
    // Names come back both directly and through the text value source once it is set; ids with no
    // picture, such as 5, 100 and -3, give <<NotFound>>.
    for (const auto &[id, name] : std::vector<std::pair<int32_t, std::string>>{
             {4, "pic/img.png"}, {9, "caption"}, {5, "<<NotFound>>"}, {100, "<<NotFound>>"}, {-3, "<<NotFound>>"}}) {
        EXPECT_EQ(GetPictureName(id), name);
        EXPECT_EQ(GetTextValueSource().GetPictureName(id), name);
    }
    // Both sources are globals, so they are unset here.
    SetPictureNameSource(nullptr);
    SetTextValueSource(nullptr);
}

TEST(PictureFilterValues, HueBlurWidthAndStrength) {
    for (const auto &[hue, normal] : std::vector<std::pair<int32_t, int32_t>>{
             {400, 40}, {200, -160}, {-190, -190}, {180, -180}, {0, 0}, {-720, 0}}) {
        EXPECT_EQ(FilterHueOf(hue), normal) << hue;
    }
    struct Blur {
        int32_t p, width, strength;
    };
    // In the cases below, width and strength rise with the parameter. A negative value gives width
    // 8 and strength 0, and the largest int32 gives strength 2147483647 rather than a wrapped
    // value.
    for (const Blur &b : {Blur{10, 16, 1100}, Blur{20, 32, 3360}, Blur{7, 8, 560}, Blur{12, 32, 1560}, Blur{-3, 8, 0},
                          Blur{2147483647, 32, 2147483647}}) {
        EXPECT_EQ(GaussWidthOf(b.p), b.width) << b.p;
        EXPECT_EQ(GaussStrengthOf(b.p), b.strength) << b.p;
    }
}

TEST_F(PictureImageTest, FilterWorksOnAPrivateCopyAndReleaseRestoresTheCachedImage) {
    const int32_t capture = text_layer::LoadImageGraph(Path("pic/img.png"));
    GlobalSystemState.captureGraphs = {-1, capture};
    // A file is filtered in a fresh load, a screenshot in a drawn copy.
    for (const std::string name : {"pic/img.png", "<SCREENSHOT>"}) {
        SCOPED_TRACE(name);
        Game_Picture p;
        p.fileName = name;
        ASSERT_TRUE(p.LoadImage(2, 1, p.fileName));
        p.screenshotKind = name[0] == '<' ? 2 : -1;
        Game_Picture other; // shows the same cache entry
        ASSERT_TRUE(other.LoadImage(2, 1, p.fileName));
        const int32_t cached = p.graph;
        const std::vector<int32_t> cachedCells = p.cellGraphs;
        const uint32_t before = text_layer::GraphPixel(cached, 60, 10);
        // Filter op 3 inverts the colour, as the checks below show: each pixel becomes 0xFFFFFF
        // with its bits flipped.
        p.filterOps.push_back({3});
        p.ApplyFilterOp(p.filterOps.back());
        ASSERT_NE(p.filterGraph, -1);
        EXPECT_EQ(p.graph, p.filterGraph);
        EXPECT_EQ(p.originalGraph, cached);
        ASSERT_EQ(p.cellGraphs.size(), 2u);
        // Image pixel (60, 10) falls in the second 50-wide cell at (10, 10), so both checks look
        // at the same pixel.
        EXPECT_EQ(text_layer::GraphPixel(p.graph, 60, 10), 0xFFFFFFu & ~before);
        EXPECT_EQ(text_layer::GraphPixel(p.cellGraphs[1], 10, 10), 0xFFFFFFu & ~before);
        // The shared image and its cells are untouched.
        EXPECT_EQ(text_layer::GraphPixel(cached, 60, 10), before);
        EXPECT_EQ(text_layer::GraphPixel(other.cellGraphs[1], 10, 10), before);
        // Release puts back the cached graph and cells, drops the copy and clears the filter list,
        // while the cached cells still exist.
        p.ReleaseFilteredCopy();
        EXPECT_EQ(p.graph, cached);
        EXPECT_EQ(p.cellGraphs, cachedCells);
        EXPECT_EQ(p.filterGraph, -1);
        EXPECT_TRUE(p.filterOps.empty());
        EXPECT_TRUE(text_layer::IsGraph(cachedCells[1]));
    }
    // Figures and string pictures take no filters.
    Game_Picture figure;
    figure.figure = 0;
    figure.ApplyFilterOp({3});
    EXPECT_EQ(figure.filterGraph, -1);
}

TEST_F(PictureImageTest, SavedPictureReloadsItsImageAndFilters) {
    Game_Picture p;
    p.id = 6;
    p.fileName = "pic/img.png";
    p.divisionX = 2;
    // One inverting filter op is saved together with the id, the name and the division.
    p.filterOps = {{3}};
    SaveCursor out;
    p.WriteSave(out);
    SaveCursor in;
    in.buffer = out.buffer;
    Game_Picture back;
    // Reading with true reloads the image: the cell width comes back as 100 / 2 = 50, and the
    // saved filter is applied again.
    ASSERT_TRUE(back.ReadSave(in, true));
    EXPECT_EQ(back.hidden, 0);
    EXPECT_NE(back.graph, 0);
    EXPECT_EQ(back.previousCellWidth, 50);
    EXPECT_NE(back.filterGraph, -1);
    // The cache's first graph is the unfiltered image that the filtered copy is checked against.
    const int32_t cached = PictureImageCache.graphs[0];
    EXPECT_EQ(text_layer::GraphPixel(back.graph, 1, 1), 0xFFFFFFu & ~text_layer::GraphPixel(cached, 1, 1));
    back.ReleaseFilteredCopy();
}

} // namespace
