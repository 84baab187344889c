// Theora movies on Direct3D 9: the frame goes through a video surface of the
// movie that the back end copies into the movie's graph, shows what software
// mode shows, and survives a lost device; each surface format holds the
// frame; a lost surface is let go and never written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "d3d9_graphics_fixture.h"
#include "platform/sdl_window.h"
#include "rezov/base/base_math.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/movie_surface.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/vblank.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/main_window.h"
#include "support/fake_movie_sound.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "support/theora_writer.h"

namespace {

using graphics_test::VirtualBlanks;

constexpr int kSurfaceWidth = 320;
constexpr int kSurfaceHeight = 240;

// A window and graphics on the API asked for (0 software, 1 Direct3D 9),
// with the movie system started over a recording sound layer.
class MovieGraphicsOn {
public:
    explicit MovieGraphicsOn(int api) : graphics_(api, false, kSurfaceWidth, kSurfaceHeight) {
        sound_.Install();
        moviesStarted_ = InitMovieSystem() == 0;
    }

    ~MovieGraphicsOn() {
        if (moviesStarted_) {
            TerminateMovieSystem();
        }
        FakeMovieSound::Uninstall();
    }

    bool started() const { return graphics_.started() && moviesStarted_; }

    static std::vector<uint32_t> Read(DxHandleValue graph, int width, int height) {
        return d3d9_test::GraphicsOn::Read(graph, width, height);
    }

private:
    d3d9_test::GraphicsOn graphics_;
    bool moviesStarted_ = false;
    FakeMovieSound sound_;
};

int WorstChannelDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    if (a.size() != b.size() || a.empty()) {
        return 256;
    }
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            worst = std::max(
                worst, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)));
        }
    }
    return worst;
}

// A 48 x 40 movie of 20 frames written as a picture file.
class MovieFile {
public:
    explicit MovieFile(int pixelFormat = 0) {
        TheoraFixture f;
        f.pixelFormat = pixelFormat;
        f.frameWidth = 48;
        f.frameHeight = 48;
        f.picWidth = 48;
        f.picHeight = 40;
        f.frames = 20;
        const std::vector<uint8_t> bytes = WriteTheoraFile(f);
        const std::string file = (folder_.Path() / "opening.png").string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        path = std::u16string(file.begin(), file.end());
    }
    std::u16string path;

private:
    TempFolder folder_;
};

constexpr int kMovieWidth = 48;
constexpr int kMovieHeight = 40;
// Positions the movies are shown at, in milliseconds.
constexpr int kPositions[] = {0, 300, 500};

MovieHandle *MovieOf(DxHandleValue graph) {
    return GetMovieHandleData(GetGraphHandleData(graph)->image->movie);
}

// The graph's pixels at each position.
std::vector<std::vector<uint32_t>> ShowFrames(DxHandleValue graph) {
    std::vector<std::vector<uint32_t>> frames;
    const DxHandleValue movie = GetGraphHandleData(graph)->image->movie;
    for (const int ms : kPositions) {
        EXPECT_EQ(SeekMovieHandleMs(movie, ms), 0);
        UpdateMovieFrame(movie);
        frames.push_back(MovieGraphicsOn::Read(graph, kMovieWidth, kMovieHeight));
    }
    return frames;
}

std::vector<std::vector<uint32_t>> SoftwareFrames(const MovieFile &file) {
    LogCapture log;
    MovieGraphicsOn graphics(kGraphicsApiSoftware);
    if (!graphics.started()) {
        ADD_FAILURE() << log.Text();
        return {};
    }
    const DxHandleValue graph = LoadGraphFromFileW(file.path.c_str());
    if (graph < 0) {
        ADD_FAILURE() << log.Text();
        return {};
    }
    // Software mode never has a device surface.
    MovieHandle *movie = MovieOf(graph);
    EXPECT_EQ(AttachTheoraDeviceSurface(movie->decoder, kMovieWidth, kMovieHeight), -1);
    std::vector<std::vector<uint32_t>> frames = ShowFrames(graph);
    EXPECT_EQ(GetTheoraDeviceSurface(movie->decoder), nullptr);
    EXPECT_EQ(movie->decoder->surfacePresent, 0);
    return frames;
}

class D3D9Movies : public testing::Test {
protected:
    void SetUp() override {
        graphics_ = std::make_unique<MovieGraphicsOn>(kGraphicsApiD3D9);
        ASSERT_TRUE(graphics_->started()) << log_.Text();
        ASSERT_EQ(GraphicsApiCode, kGraphicsApiD3D9);
    }
    void TearDown() override { graphics_.reset(); }

    LogCapture log_;
    std::unique_ptr<MovieGraphicsOn> graphics_;
};

// The frames reach the graph through the surface (no CPU conversion is made)
// and equal the software frames within two steps per channel.
TEST(D3D9MovieFrames, SurfaceFramesMatchTheSoftwareFrames) {
    MovieFile file;
    const std::vector<std::vector<uint32_t>> reference = SoftwareFrames(file);
    ASSERT_EQ(reference.size(), std::size(kPositions));

    LogCapture log;
    MovieGraphicsOn graphics(kGraphicsApiD3D9);
    ASSERT_TRUE(graphics.started()) << log.Text();
    ASSERT_EQ(GraphicsApiCode, kGraphicsApiD3D9);
    const DxHandleValue graph = LoadGraphFromFileW(file.path.c_str());
    ASSERT_GE(graph, 0) << log.Text();
    TheoraDecoder *decoder = MovieOf(graph)->decoder;
    const std::vector<std::vector<uint32_t>> frames = ShowFrames(graph);
    ASSERT_NE(GetTheoraDeviceSurface(decoder), nullptr);
    EXPECT_EQ(decoder->surfaceFormat, static_cast<uint32_t>(D3DFMT_YUY2));
    EXPECT_EQ(decoder->rgbReady, 0);
    ASSERT_EQ(frames.size(), reference.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_LE(WorstChannelDifference(frames[i], reference[i]), 2) << "at " << kPositions[i] << " ms";
    }
    // The positions show different pictures, so each frame was delivered.
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_NE(frames[1], frames[2]);
}

// A lost device releases the movie's surface with the graph's texture; the
// next update makes a new surface and the graph shows the frame again.
TEST_F(D3D9Movies, LostDeviceRemakesTheSurfaceAndTheFrameComesBack) {
    MovieFile file;
    const DxHandleValue graph = LoadGraphFromFileW(file.path.c_str());
    ASSERT_GE(graph, 0) << log_.Text();
    const DxHandleValue movie = GetGraphHandleData(graph)->image->movie;
    TheoraDecoder *decoder = MovieOf(graph)->decoder;
    ASSERT_EQ(SeekMovieHandleMs(movie, 300), 0);
    UpdateMovieFrame(movie);
    const std::vector<uint32_t> before = MovieGraphicsOn::Read(graph, kMovieWidth, kMovieHeight);
    ASSERT_NE(GetTheoraDeviceSurface(decoder), nullptr);

    GpuD3D9SimulateDeviceLoss(1);
    ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0) << log_.Text();
    EXPECT_EQ(decoder->surface, nullptr);
    EXPECT_EQ(decoder->surfacePresent, 0);
    EXPECT_EQ(GetTheoraDeviceSurface(decoder), nullptr);

    // The same frame, shown again without a seek.
    UpdateMovieFrame(movie);
    EXPECT_NE(GetTheoraDeviceSurface(decoder), nullptr);
    EXPECT_EQ(decoder->surfaceReady, 1);
    EXPECT_EQ(MovieGraphicsOn::Read(graph, kMovieWidth, kMovieHeight), before);

    // Playing on: the next position arrives through the new surface.
    ASSERT_EQ(SeekMovieHandleMs(movie, 500), 0);
    UpdateMovieFrame(movie);
    EXPECT_NE(MovieGraphicsOn::Read(graph, kMovieWidth, kMovieHeight), before);
    EXPECT_EQ(decoder->rgbReady, 0);
}

// A surface flagged lost is released by the next frame copy instead of being
// written, and the release clears the output state.
TEST_F(D3D9Movies, LostSurfaceIsReleasedNotWritten) {
    MovieFile file;
    const DxHandleValue graph = LoadGraphFromFileW(file.path.c_str());
    ASSERT_GE(graph, 0) << log_.Text();
    const DxHandleValue movie = GetGraphHandleData(graph)->image->movie;
    TheoraDecoder *decoder = MovieOf(graph)->decoder;
    UpdateMovieFrame(movie);
    ASSERT_EQ(decoder->surfacePresent, 1);

    EXPECT_EQ(FlagMovieSurfaceLost(movie), 0);
    EXPECT_EQ(decoder->surfaceLost, 1);
    EXPECT_EQ(GetTheoraDeviceSurface(decoder), nullptr);
    ASSERT_EQ(SeekMovieHandleMs(movie, 100), 0);
    EXPECT_EQ(UpdateTheoraFrameImage(decoder, 0, 0, 1, 0), 1);
    EXPECT_EQ(decoder->surfaceReady, 0);
    EXPECT_EQ(decoder->surface, nullptr);
    EXPECT_EQ(decoder->surfacePresent, 0);
    EXPECT_EQ(decoder->surfaceLost, 0);
    EXPECT_EQ(decoder->surfaceFormat, 0u);
    // Nothing present: asking for the surface output is no work at all.
    EXPECT_EQ(UpdateTheoraFrameImage(decoder, 0, 0, 1, 0), 0);

    // The frame callback makes a new one and fills it.
    UpdateMovieFrame(movie);
    EXPECT_EQ(decoder->surfacePresent, 1);
    EXPECT_EQ(decoder->surfaceReady, 1);
    ASSERT_EQ(ReleaseTheoraDeviceSurface(decoder, 0), 0);
    EXPECT_EQ(decoder->surface, nullptr);
    EXPECT_EQ(decoder->surfacePresent, 0);
    EXPECT_EQ(GetTheoraDeviceSurface(decoder), nullptr);
}

// A 4:2:2 movie fits no video format: it has no surface and its graph gets
// the CPU conversion.
TEST_F(D3D9Movies, MovieWithFullHeightChromaKeepsTheRgbPath) {
    MovieFile file(2);
    const DxHandleValue graph = LoadGraphFromFileW(file.path.c_str());
    ASSERT_GE(graph, 0) << log_.Text();
    const DxHandleValue movie = GetGraphHandleData(graph)->image->movie;
    TheoraDecoder *decoder = MovieOf(graph)->decoder;
    ASSERT_EQ(SeekMovieHandleMs(movie, 300), 0);
    UpdateMovieFrame(movie);
    EXPECT_EQ(AttachTheoraDeviceSurface(decoder, kMovieWidth, kMovieHeight), -1);
    EXPECT_EQ(decoder->surfacePresent, 0);
    EXPECT_EQ(GetTheoraDeviceSurface(decoder), nullptr);
    ASSERT_EQ(decoder->rgbReady, 1);
    const BaseImage *cpu = GetTheoraFrameImage(decoder);
    const std::vector<uint32_t> shown = MovieGraphicsOn::Read(graph, kMovieWidth, kMovieHeight);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kMovieWidth * kMovieHeight));
    for (int y = 0; y < kMovieHeight; ++y) {
        for (int x = 0; x < kMovieWidth; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, cpu->pixels + static_cast<ptrdiff_t>(y) * cpu->pitch + x * 4, 4);
            ASSERT_EQ(shown[static_cast<size_t>(y) * kMovieWidth + x], pixel & 0xFFFFFF) << x << "," << y;
        }
    }
}

// Each video format the back end may choose holds the frame: the face's
// StretchRect of the surface equals the CPU conversion within two steps.
TEST_F(D3D9Movies, EveryVideoFormatHoldsTheFrame) {
    MovieFile file;
    const DxHandleValue graph = LoadGraphFromFileW(file.path.c_str());
    ASSERT_GE(graph, 0) << log_.Text();
    const DxHandleValue movie = GetGraphHandleData(graph)->image->movie;
    TheoraDecoder *decoder = MovieOf(graph)->decoder;
    ASSERT_EQ(SeekMovieHandleMs(movie, 400), 0);
    const BaseImage *cpu = GetTheoraFrameImage(decoder);
    ASSERT_NE(cpu->pixels, nullptr);
    for (const int format : kD3D9MovieSurfaceFormats) {
        ReleaseTheoraDeviceSurface(decoder, 0);
        IDirect3DSurface9 *surface = nullptr;
        ASSERT_EQ(D3D9Device_CreateOffscreenPlainSurface(kMovieWidth, kMovieHeight, format, D3DPOOL_DEFAULT, &surface),
                  D3D_OK);
        // Set up as the back end does, in the format under test.
        decoder->surface = surface;
        decoder->surfaceFormat = static_cast<uint32_t>(format);
        decoder->surfaceWidth = kMovieWidth;
        decoder->surfaceHeight = kMovieHeight;
        decoder->surfacePresent = 1;
        decoder->surfaceReady = 0;
        ASSERT_EQ(UpdateTheoraFrameImage(decoder, 0, 0, 1, 0), 1);
        ASSERT_EQ(decoder->surfaceReady, 1);

        IDirect3DSurface9 *colour = nullptr;
        ASSERT_EQ(D3D9Device_CreateOffscreenPlainSurface(kMovieWidth, kMovieHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                         &colour),
                  D3D_OK);
        const FaceRect rect{0, 0, kMovieWidth, kMovieHeight};
        ASSERT_EQ(D3D9Device_StretchRect(surface, &rect, colour, &rect, D3DTEXF_NONE), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(D3D9Surface_LockRect(colour, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        int worst = 0;
        for (int y = 0; y < kMovieHeight; ++y) {
            for (int x = 0; x < kMovieWidth; ++x) {
                const uint8_t *a = static_cast<const uint8_t *>(locked.pBits) + y * locked.Pitch + x * 4;
                const uint8_t *b = cpu->pixels + static_cast<ptrdiff_t>(y) * cpu->pitch + x * 4;
                for (int c = 0; c < 3; ++c) {
                    worst = std::max(worst, std::abs(a[c] - b[c]));
                }
            }
        }
        D3D9Surface_UnlockRect(colour);
        D3D_ReleaseObject(colour);
        EXPECT_LE(worst, 2) << std::hex << format;
    }
}

// The face's video surfaces: even sizes only, no render target or texture use.
TEST_F(D3D9Movies, VideoSurfacesNeedEvenSizesAndAreOnlyPlainSurfaces) {
    IDirect3DSurface9 *surface = nullptr;
    EXPECT_EQ(D3D9Device_CreateOffscreenPlainSurface(47, 40, D3DFMT_YUY2, D3DPOOL_DEFAULT, &surface),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3D9Device_CreateOffscreenPlainSurface(48, 39, D3DFMT_YV12, D3DPOOL_DEFAULT, &surface),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(Direct3D9_CheckDeviceFormat(0, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, D3DFMT_UYVY), D3D_OK);
    EXPECT_EQ(Direct3D9_CheckDeviceFormat(0, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_UYVY), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(Direct3D9_CheckDeviceFormat(0, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_YV12),
              D3DERR_NOTAVAILABLE);
    // An odd-sized movie has no surface: the back end declines and the RGB image serves.
    void *made = nullptr;
    uint32_t format = 0;
    EXPECT_EQ(Graphics_D3D9_CreateMovieSurface(47, 40, &made, &format), -1);
    EXPECT_EQ(made, nullptr);
}

} // namespace
