// A movie on a graph, one frame per iteration: the movie clock moves on one
// frame, UpdateMovieFrame advances the decoder and hands the XRGB picture to
// the graph (software rendering, 640 x 480). Compare with
// BM_TheoraDecoderFrames of bench_theora_decode, which stops at the picture.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "rezov/base/clock.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/mem_image.h"
#include "support/theora_writer.h"

namespace {

// The millisecond source handed to the library: it starts at 1000 and moves only when the loop
// sets it, so playback follows the iteration count rather than wall time.
int64_t clockMs = 1000;
int64_t Now() {
    return clockMs;
}

// Sets up a 640 x 480 32-bit software screen by hand: screen and draw settings with the front
// screen as target, the memory image tables, the graph handle type, and a back memory image made
// the draw target. This must run before the movie file is loaded as a graph.
void StartSoftwareGraphics() {
    GraphicsScreen = ScreenSettings{};
    GraphicsScreen.width = 640;
    GraphicsScreen.height = 480;
    GraphicsScreen.colourBits = 32;
    GraphicsScreen.started = 1;
    GraphicsApiCode = kGraphicsApiSoftware;
    DrawSettings = DrawSettingsRecord{};
    DrawSettings.targets[0] = kFrontScreen;
    DrawSettings.blendGraph = -1;
    DrawSettings.depthTarget = -2;
    DrawSettings.targetWidth = 640;
    DrawSettings.targetHeight = 480;
    MemImg_InitTables();
    MemImg_SetDefaultColorType(MemImgColorType32);
    InitGraphHandleType();
    SoftwareScreens.back = MEMIMG{};
    MemImg_Create(&SoftwareScreens.back, 640, 480, 0, 0, MemImgColorType32, 0, 0);
    SoftwareScreens.target = &SoftwareScreens.back;
}

void BM_MovieGraphFrames(benchmark::State &state) {
    // Thirty 640 x 480 frames with a key frame every 30, so only the first is a key frame, and
    // four packets to a page.
    TheoraFixture f;
    f.frameWidth = f.picWidth = 640;
    f.frameHeight = f.picHeight = 480;
    f.frames = 30;
    f.keyInterval = 30;
    f.packetsPerPage = 4;
    const std::vector<uint8_t> bytes = WriteTheoraFile(f);
    // mkdtemp fills in the Xs in place, so folder keeps the real path for the file name and for
    // rmdir at the end.
    char folder[] = "/tmp/movie_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no folder");
        return;
    }
    const std::string file = std::string(folder) + "/movie.png";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Widening byte by byte gives the UTF-16 path; the /tmp template yields only ASCII characters.
    const std::u16string path(file.begin(), file.end());

    SetPerformanceCounter(0, 0);
    SetMillisecondTimerSource(Now);
    StartSoftwareGraphics();
    InitMovieSystem();
    const DxHandleValue graph = LoadGraphFromFileW(path.c_str());
    // The movie handle comes from the loaded graph's image. It is -1 when loading fails, so both
    // failures lead to the skip.
    const DxHandleValue movie = graph >= 0 ? GetGraphHandleData(graph)->image->movie : -1;
    if (movie < 0) {
        state.SkipWithError("movie graph failed");
    } else {
        PlayMovieHandle(movie, 3, 0);
        int64_t frame = 0;
        for (auto _ : state) {
            frame++;
            // Frame n sets the clock to 1000 + n * 1000 / 30 + 1 ms: frame 1 gives 1034 and frame
            // 30 gives 2001, one millisecond past each truncated frame time.
            clockMs = 1000 + frame * 1000 / 30 + 1;
            UpdateMovieFrame(movie);
        }
        state.SetItemsProcessed(state.iterations());
    }
    // The graph is deleted before the movie system is terminated, and the timer source is reset to
    // nullptr so the library no longer reads clockMs.
    DeleteGraph(graph);
    TerminateMovieSystem();
    SetMillisecondTimerSource(nullptr);
    std::remove(file.c_str());
    rmdir(folder);
}
BENCHMARK(BM_MovieGraphFrames)->UseRealTime();

} // namespace
