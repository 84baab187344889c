// 500 shown pictures (mixed zoom, angle, opacity, colour above 100 percent)
// drawn on a 640 x 480 software screen through Game_Picture::Draw, against the
// same images drawn by the layer's draw calls with precomputed arguments.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "game/data/game_basic_info.h"
#include "game/screen/game_picture.h"
#include "game/screen/picture_image_cache.h"
#include "game/screen/picture_list.h"
#include "game/shell/game_ini.h"
#include "rezov/base/char_code.h"
#include "rezov/file/file_handle.h"
#include "rezov/font/font_handle.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/image/base_image.h"
#include "rezov/image/image_writer.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/library_start.h"

// From game/shell/runtime_values.h, whose names clash with the layer's graphics headers.
extern std::string GameFolder;

namespace {

constexpr int kPictures = 500;

// Creates the parent folders, then saves an opaque XRGB PNG whose red is (x * 9 + seed) & 0xFF and
// blue is (y * 5) & 0xFF. With seed 30 and x = 10, red is 120.
void WriteImage(const std::filesystem::path &path, int width, int height, int seed) {
    std::filesystem::create_directories(path.parent_path());
    BaseImage image{};
    CreateBaseImageXRGB8(width, height, &image);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch);
        for (int x = 0; x < width; ++x) {
            row[x] = 0xFF000000u | static_cast<uint32_t>((x * 9 + seed) & 0xFF) << 16 |
                     static_cast<uint32_t>((y * 5) & 0xFF);
        }
    }
    const std::string narrow = path.string();
    // The path is widened byte by byte to UTF-16, which keeps its meaning only for ASCII
    // characters.
    const std::u16string wide(narrow.begin(), narrow.end());
    SaveBaseImageToPng(wide.c_str(), &image, 1);
    ReleaseBaseImage(&image);
}

// What the direct draw of one picture needs, worked out beforehand.
struct DirectDraw {
    int32_t graph;
    int32_t blend, opacity;
    int32_t brightR, brightG, brightB;
    int32_t addR; // the additive pass's red, 0 for none
    bool rotated;
    int32_t x1, y1, x2, y2;              // unrotated
    float cx, cy, px, py, rx, ry, angle; // rotated
};

// Built once through Scene(). It sets the character code, file access, font layer and screen
// values before InitGraphics, and started records whether InitGraphics returned 0; every benchmark
// checks started and skips without it. It then writes eight images and fills pictures and direct
// side by side, one entry each.
struct PictureScene {
    std::filesystem::path folder;
    bool started = false;
    std::vector<Game_Picture> pictures;
    std::vector<DirectDraw> direct;

    PictureScene() {
        folder = std::filesystem::temp_directory_path() / ("picture_bench_" + std::to_string(::getpid()));
        SelectUtf8CharCode();
        InitFileAccess();
        InstallFontLayer();
        GraphicsScreen = ScreenSettings{};
        SetScreenSizeValues(640, 480);
        GraphicsScreen.colourBits = 32;
        MemImg_SetDefaultColorType(MemImgColorType32);
        started = InitGraphics() == 0;
        LibraryInitialised = 1;
        SoftModeFlag = 1;
        GameFolder = folder.string() + "/";
        GameInfo.SetDefaults();
        GameInfo.numbers[kNumberDataVersion] = 330;
        for (int i = 0; i < 8; ++i) {
            // Eight images from 48 x 32 (i = 0) up to 104 x 60 (i = 7).
            WriteImage(folder / ("pic/p" + std::to_string(i) + ".png"), 48 + 8 * i, 32 + 4 * i, i * 30);
        }
        pictures.resize(kPictures);
        for (int i = 0; i < kPictures; ++i) {
            Game_Picture &p = pictures[static_cast<size_t>(i)];
            p.id = i + 1;
            // Picture i uses image i % 8, so each image is shared by about 62 pictures.
            p.fileName = "pic/p" + std::to_string(i % 8) + ".png";
            p.LoadImage(1, 1, p.fileName);
            p.hidden = 0;
            // Picture 3, for example, gets x 111, y 159, zoom 89 x 101, angle 291 (3 % 3 == 0),
            // opacity 215 and colour 0 (3 % 4 != 0).
            p.x = p.xStart = (i * 37) % 600;
            p.y = p.yStart = (i * 53) % 440;
            p.zoomX = p.zoomXStart = 50 + (i * 13) % 150;
            p.zoomY = p.zoomYStart = 50 + (i * 17) % 150;
            p.angle = p.angleStart = i % 3 == 0 ? (i * 97) % 3600 : 0;
            p.opacity = p.opacityStart = 128 + (i * 29) % 128;
            p.colourR = p.colourRStart = i % 4 == 0 ? 64 : 0; // a quarter above 100 percent
            p.previousCellWidth = p.cellWidth;
            p.previousCellHeight = p.cellHeight;
            p.frames = 1;
            p.framesLeft = 0;

            // The direct draw copies the picture's settings: blend 1 at the picture's opacity,
            // full brightness, and an additive red pass when colourR is above 0.
            DirectDraw d{};
            d.graph = p.cellGraphs[0];
            d.blend = 1;
            d.opacity = p.opacity;
            d.brightR = d.brightG = d.brightB = 255;
            d.addR = p.colourR;
            // Width and height are the cell size scaled by the zoom percent; the unrotated
            // rectangle runs from (x, y) to (x + w, y + h).
            const double w = p.cellWidth * p.zoomX / 100, h = p.cellHeight * p.zoomY / 100;
            d.x1 = static_cast<int32_t>(p.x);
            d.y1 = static_cast<int32_t>(p.y);
            d.x2 = static_cast<int32_t>(p.x + w);
            d.y2 = static_cast<int32_t>(p.y + h);
            d.rotated = p.angle != 0;
            d.cx = static_cast<float>(p.x + w / 2);
            d.cy = static_cast<float>(p.y + h / 2);
            d.px = static_cast<float>(p.cellWidth / 2);
            d.py = static_cast<float>(p.cellHeight / 2);
            d.rx = static_cast<float>(p.zoomX * 0.01);
            d.ry = static_cast<float>(p.zoomY * 0.01);
            // Angles are in tenths of a degree (0 to 3599), so multiplying by pi / 1800 gives
            // radians: 900 becomes pi / 2.
            d.angle = static_cast<float>(p.angle * 3.1415926535 / 1800);
            direct.push_back(d);
        }
    }
    // Runs at program exit for the static scene. It tears down pictures, live list and image cache
    // before graphics is terminated, and removes the folder last.
    ~PictureScene() {
        pictures.clear();
        LivePictures.Clear(false);
        PictureImageCache.DeleteAll();
        LibraryInitialised = 0;
        TerminateGraphics();
        std::filesystem::remove_all(folder);
    }
};

PictureScene &Scene() {
    static PictureScene scene;
    return scene;
}

// Rotated pictures are drawn about their on-screen centre, pivoting on half the cell size and
// scaled by zoom / 100; the others are drawn as a stretched rectangle with the transparency flag
// set.
void DrawDirect(const DirectDraw &d) {
    if (d.rotated) {
        DrawGraphTransformedF(d.cx, d.cy, d.px, d.py, d.rx, d.ry, d.angle, d.graph);
    } else {
        DrawGraphStretched(d.x1, d.y1, d.x2, d.y2, d.graph, 1);
    }
}

void BM_PicturesThroughDraw(benchmark::State &state) {
    PictureScene &scene = Scene();
    if (!scene.started) {
        state.SkipWithError("graphics did not start");
        return;
    }
    for (auto _ : state) {
        for (Game_Picture &p : scene.pictures) {
            p.Draw(true);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_PicturesThroughDraw)->Unit(benchmark::kMillisecond);

void BM_PicturesByDirectCalls(benchmark::State &state) {
    PictureScene &scene = Scene();
    if (!scene.started) {
        state.SkipWithError("graphics did not start");
        return;
    }
    // Per picture: blend 1 at its opacity with white brightness, then for addR above 0 a second
    // pass with red-only brightness and blend 2, then a reset to blend 0 at 255 and white so the
    // next picture starts from the same state.
    for (auto _ : state) {
        for (const DirectDraw &d : scene.direct) {
            SetBlendModeParam(d.blend, d.opacity);
            SetDrawBrightRGB(d.brightR, d.brightG, d.brightB);
            DrawDirect(d);
            if (d.addR > 0) {
                SetDrawBrightRGB(d.addR, 0, 0);
                SetBlendModeParam(2, d.opacity);
                DrawDirect(d);
            }
            SetBlendModeParam(0, 255);
            SetDrawBrightRGB(255, 255, 255);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_PicturesByDirectCalls)->Unit(benchmark::kMillisecond);

// 2,000 pictures with running effects: one frame of the update and the draw
// of their class, against the same images drawn by direct calls.
struct BusyScene {
    // Holds 2,000 copies of the scene's pictures (picture i % 500), each given three effects and
    // pushed into LivePictures, with the matching precomputed direct draw kept here. The index is
    // rebuilt once after all pushes.
    std::vector<DirectDraw> direct;
    BusyScene() {
        PictureScene &scene = Scene();
        // Clears the live list first, so each construction starts it empty.
        LivePictures.Clear(false);
        for (int i = 0; i < 2000; ++i) {
            // A copy, so the scene's own pictures keep no effects.
            Game_Picture p = scene.pictures[static_cast<size_t>(i % kPictures)];
            p.id = i + 1;
            // Effects that move and size the picture but keep its kind of
            // draw, so that the direct calls draw the same amount.
            p.ApplyEffect(7, 20, 20, 5, 30);     // pulse
            p.ApplyEffect(2, 30, -20, 0, 50000); // a long shift
            p.ApplyEffect(3, 4, 2, 100000, 3);   // endless shake
            LivePictures.pictures.push_back(std::move(p));
            direct.push_back(scene.direct[static_cast<size_t>(i % kPictures)]);
        }
        LivePictures.RebuildIndex();
    }
};

void BM_UpdateAndDraw2000WithEffects(benchmark::State &state) {
    if (!Scene().started) {
        state.SkipWithError("graphics did not start");
        return;
    }
    // This static and the one in BM_Direct2000 are separate objects; whichever is built later
    // clears and refills LivePictures again.
    static BusyScene busy;
    for (auto _ : state) {
        // Effects keep running across iterations, so each frame updates from where the last one
        // stopped before drawing class 0.
        UpdateAllPictures();
        DrawPictureClass(0);
    }
}
BENCHMARK(BM_UpdateAndDraw2000WithEffects)->Unit(benchmark::kMillisecond);

void BM_Direct2000(benchmark::State &state) {
    if (!Scene().started) {
        state.SkipWithError("graphics did not start");
        return;
    }
    static BusyScene busy;
    for (auto _ : state) {
        // Only the precomputed draws are used here; the pictures in LivePictures are neither
        // updated nor drawn.
        for (const DirectDraw &d : busy.direct) {
            SetBlendModeParam(d.blend, d.opacity);
            SetDrawBrightRGB(d.brightR, d.brightG, d.brightB);
            DrawDirect(d);
            if (d.addR > 0) {
                SetDrawBrightRGB(d.addR, 0, 0);
                SetBlendModeParam(2, d.opacity);
                DrawDirect(d);
            }
            SetBlendModeParam(0, 255);
            SetDrawBrightRGB(255, 255, 255);
        }
    }
}
BENCHMARK(BM_Direct2000)->Unit(benchmark::kMillisecond);

// A range show of n new IDs onto an empty list: linear in n.
void BM_RangeShow(benchmark::State &state) {
    if (!Scene().started) {
        state.SkipWithError("graphics did not start");
        return;
    }
    // n is 1000 or 9999 from the registered arguments.
    const int32_t n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        // The clearing is left out of the timing, so only ShowPictureRange onto an empty list is
        // measured.
        state.PauseTiming();
        LivePictures.Clear(false);
        state.ResumeTiming();
        // 100 * 65536 + 100 * 256 + 100 = 6,579,300 puts 100 in each of the three low bytes.
        ShowPictureRange(1, n, 1, 1, 10, 10, 1, 255, 0, 0, 100, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0, 0, 0,
                         "pic/p0.png");
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RangeShow)->Arg(1000)->Arg(9999)->Unit(benchmark::kMillisecond);

} // namespace
