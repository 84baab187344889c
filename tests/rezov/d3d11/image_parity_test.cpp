// The same scene of image draws drawn twice, once by the software renderer
// and once on the Direct3D 11 back end, read back from the back screen and
// compared region by region: exact where both must agree to the bit, within
// 2 per channel for blended draws, and for scaled draws within 2 inside with
// a few differing pixels allowed along the outline. A failing comparison
// writes both frames and their difference as PNGs into the working folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/base/base_math.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/shape_draw.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/vblank.h"
#include "rezov/image/image_load.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "support/log_capture.h"

namespace {

using namespace graphics_test;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Frame {
    int api = -1;
    std::vector<uint32_t> pixels; // 0xRRGGBB
};

// An opaque pattern and a picture whose alpha runs across it.
uint32_t Faded(int x, int y) {
    return static_cast<uint32_t>((x * 10) & 0xFF) << 24 | (Pattern(x, y) & 0xFFFFFF);
}

// Starts graphics in software or on Direct3D 11, runs the scene on the back
// screen and reads it back.
Frame Render(bool hardware, const std::function<void(DxHandleValue, DxHandleValue)> &scene) {
    Frame frame;
    LogCapture log;
    StartPlatformVideo();
    RegisterPlatformWindowClass(u"D3D11ParityWindow", DefaultPlatformWindowProc);
    PlatformWindowCreate create;
    create.className = u"D3D11ParityWindow";
    create.title = u"";
    create.width = kWidth;
    create.height = kHeight;
    PlatformWindow *window = CreatePlatformWindow(create);
    if (window == nullptr) {
        ADD_FAILURE() << "no window";
        return frame;
    }
    PlatformWindow *savedWindow = MainWindow.run.window;
    const int32_t savedActive = MainWindow.run.active;
    MainWindow.run.window = window;
    MainWindow.run.active = 1;
    VirtualBlanks::Install();
    GraphicsScreen = ScreenSettings{};
    GraphDefaults = GraphCreationDefaults{};
    PlatformSetup = PlatformSetupState{};
    SetScreenSizeValues(kWidth, kHeight);
    GraphicsScreen.colourBits = 32;
    MemImg_SetDefaultColorType(MemImgColorType32);
    if (hardware) {
        RegisterDirect3D11Backend();
    }
    InitSinTable();
    if (InitGraphics() == 0) {
        frame.api = GraphicsApiCode;
        SetDrawTarget(kBackScreen);
        SetBackgroundColour(40, 80, 120, 0);
        ClearDrawTarget();
        Image opaque(32, 32);
        Image faded(24, 24, Faded, true);
        const DxHandleValue a = CreateGraphFromBaseImage(opaque.get());
        const DxHandleValue b = CreateGraphFromBaseImage(faded.get());
        const int32_t savedInitialised = LibraryInitialised;
        LibraryInitialised = 1;
        scene(a, b);
        LibraryInitialised = savedInitialised;
        SetBlendModeParam(0, 255);
        SetDrawBrightRGB(255, 255, 255);
        const IntRect rect{0, 0, kWidth, kHeight};
        BaseImage image{};
        if (LockDrawTargetRect(&rect, &image, kBackScreen, 0, 0, 0) == 0 && image.pixels != nullptr) {
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    uint32_t value = 0;
                    std::memcpy(&value, image.pixels + static_cast<size_t>(y) * image.pitch + x * 4, 4);
                    int r = 0, g = 0, bl = 0;
                    ColorFormatUnpack(&image.format, value, &r, &g, &bl, nullptr);
                    frame.pixels.push_back(static_cast<uint32_t>(r << 16 | g << 8 | bl));
                }
            }
            UnlockDrawTarget();
        }
        TerminateGraphics();
    } else {
        ADD_FAILURE() << log.Text();
    }
    RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
    GraphicsApiCode = kGraphicsApiSoftware;
    GraphicsScreen = ScreenSettings{};
    GraphDefaults = GraphCreationDefaults{};
    PlatformSetup = PlatformSetupState{};
    SetVBlankSource(nullptr);
    MainWindow.run.window = savedWindow;
    MainWindow.run.active = savedActive;
    DestroyPlatformWindow(window);
    return frame;
}

int ChannelDifference(uint32_t p, uint32_t q) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        most = std::max(most, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
    }
    return most;
}

void SavePng(const std::string &name, const std::vector<uint32_t> &pixels) {
    Image image(kWidth, kHeight, [&](int x, int y) { return pixels[static_cast<size_t>(y) * kWidth + x]; });
    // Beside the test program, as the working folder is removed at the end.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    const std::string path = (folder / name).string();
    EXPECT_EQ(SaveBaseImageToPng(Wide(path).c_str(), image.get(), 6), 0) << path;
}

// A region of the frame and how closely the two frames must agree in it.
struct Region {
    std::string what;
    IntRect rect;
    int tolerance; // per channel everywhere (0: exact)
    bool outlined; // interior within tolerance; up to 0.5% of the pixels may differ more on the outline
};

void Compare(const char *name, const Frame &soft, const Frame &hard, const std::vector<Region> &regions) {
    ASSERT_EQ(soft.api, kGraphicsApiSoftware);
    ASSERT_EQ(hard.api, kGraphicsApiD3D11);
    ASSERT_EQ(soft.pixels.size(), static_cast<size_t>(kWidth * kHeight));
    ASSERT_EQ(hard.pixels.size(), soft.pixels.size());
    bool failed = false;
    for (const Region &r : regions) {
        int off = 0, offInside = 0;
        std::string first;
        const int area = (r.rect.right - r.rect.left) * (r.rect.bottom - r.rect.top);
        for (int y = r.rect.top; y < r.rect.bottom; ++y) {
            for (int x = r.rect.left; x < r.rect.right; ++x) {
                const size_t at = static_cast<size_t>(y) * kWidth + x;
                if (ChannelDifference(soft.pixels[at], hard.pixels[at]) <= r.tolerance) {
                    continue;
                }
                if (off++ == 0) {
                    char text[80];
                    std::snprintf(text, sizeof text, " (first at %d,%d: %06X against %06X)", x, y, soft.pixels[at],
                                  hard.pixels[at]);
                    first = text;
                }
                const bool edge =
                    x <= r.rect.left + 1 || x >= r.rect.right - 2 || y <= r.rect.top + 1 || y >= r.rect.bottom - 2;
                if (!r.outlined || !edge) {
                    ++offInside;
                }
            }
        }
        const bool bad = offInside > 0 || (r.outlined && off * 200 > area);
        EXPECT_FALSE(bad) << r.what << ": " << off << " pixels differ, " << offInside << " inside" << first;
        failed = failed || bad;
    }
    if (failed) {
        std::vector<uint32_t> difference(soft.pixels.size());
        for (size_t i = 0; i < difference.size(); ++i) {
            const int d = ChannelDifference(soft.pixels[i], hard.pixels[i]);
            difference[i] = d == 0 ? 0 : 0xFF0000u | static_cast<uint32_t>(std::min(255, d * 16)) << 8;
        }
        SavePng(std::string(name) + "_software.png", soft.pixels);
        SavePng(std::string(name) + "_d3d11.png", hard.pixels);
        SavePng(std::string(name) + "_difference.png", difference);
    }
}

void Both(const char *name, const std::function<void(DxHandleValue, DxHandleValue)> &scene,
          const std::vector<Region> &regions) {
    const Frame soft = Render(false, scene);
    const Frame hard = Render(true, scene);
    Compare(name, soft, hard, regions);
}

// Point draws at whole positions: opaque copies and the clipped ones at the
// screen's edges are exact; blended draws in the modes the game uses, with
// bright colours and parameters, agree within 2 per channel. Subtraction
// (mode 3) is left out: the software renderer's subtracted amount on red and
// green falls up to 4 short of the exact product the device blends with.
TEST(D3D11ImageParity, PointDrawsMatchTheSoftwareFrame) {
    struct Case {
        int mode, param, x, y;
        uint32_t bright;
        bool faded;
        int tolerance;
    };
    const std::vector<Case> cases = {
        {0, 255, 10, 10, 0xFFFFFF, false, 0},   {0, 255, -10, 60, 0xFFFFFF, false, 0},
        {0, 255, 300, 225, 0xFFFFFF, false, 0}, {0, 255, 60, 10, 0xFFFFFF, true, 2},
        {1, 128, 100, 10, 0xFFFFFF, false, 2},  {1, 200, 140, 10, 0xFFFFFF, true, 2},
        {1, 255, 180, 10, 0x80FF40, false, 2},  {2, 160, 10, 100, 0xFFFFFF, false, 2},
        {2, 255, 60, 100, 0xFFFFFF, true, 2},   {10, 255, 180, 100, 0xFFFFFF, false, 2},
        {10, 128, 220, 100, 0x808080, true, 2}, {11, 255, 10, 160, 0xFFFFFF, false, 2},
        {11, 200, 60, 160, 0xFFFFFF, true, 2},
    };
    std::vector<Region> regions;
    for (const Case &c : cases) {
        const int size = c.faded ? 24 : 32;
        const IntRect rect{std::max(0, c.x), std::max(0, c.y), std::min(kWidth, c.x + size),
                           std::min(kHeight, c.y + size)};
        regions.push_back({"mode " + std::to_string(c.mode) + " at " + std::to_string(c.x) + "," + std::to_string(c.y),
                           rect, c.tolerance, false});
    }
    Both(
        "point_draws",
        [&](DxHandleValue a, DxHandleValue b) {
            for (const Case &c : cases) {
                SetBlendModeParam(c.mode, c.param);
                SetDrawBrightRGB(static_cast<int>(c.bright >> 16), static_cast<int>(c.bright >> 8 & 0xFF),
                                 static_cast<int>(c.bright & 0xFF));
                EXPECT_EQ(DrawGraphAt(c.x, c.y, c.faded ? b : a, 1), 0);
            }
        },
        regions);
}

// Stretched draws, mirrored ones and one clipped by the draw area; the
// degenerate rectangle draws nothing.
TEST(D3D11ImageParity, StretchedDrawsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"doubled", {10, 10, 74, 74}, 2, true},
        {"mirrored", {100, 10, 164, 42}, 2, true},
        {"mirrored both ways", {180, 10, 228, 58}, 2, true},
        {"clipped", {0, 100, 40, 180}, 2, true},
        {"blended", {200, 120, 248, 168}, 2, true},
        {"untouched", {260, 180, 320, 240}, 0, false},
    };
    Both(
        "stretched_draws",
        [](DxHandleValue a, DxHandleValue b) {
            EXPECT_EQ(DrawGraphStretched(10, 10, 74, 74, a, 1), 0);
            EXPECT_EQ(DrawGraphStretched(164, 10, 100, 42, a, 1), 0);
            EXPECT_EQ(DrawGraphStretched(228, 58, 180, 10, a, 1), 0);
            SetDrawClipArea(0, 100, 40, 180);
            EXPECT_EQ(DrawGraphStretched(-40, 100, 40, 180, a, 1), 0);
            SetDrawClipArea(0, 0, kWidth, kHeight);
            SetBlendModeParam(1, 160);
            EXPECT_EQ(DrawGraphStretched(200, 120, 248, 168, b, 1), 0);
            SetBlendModeParam(0, 255);
            DrawGraphStretched(270, 190, 270, 230, a, 1); // a zero width draws nothing
        },
        regions);
}

} // namespace

namespace {

// Boxes, frames (corners in either order) and straight lines both ways:
// exact in the opaque mode, within 2 when blended.
TEST(D3D11ShapeParity, BoxesFramesLinesAndTrianglesMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"filled boxes", {0, 0, 100, 60}, 0, false},     {"frames", {100, 0, 200, 60}, 0, false},
        {"straight lines", {200, 0, 320, 60}, 0, false}, {"slanted lines", {0, 60, 100, 130}, 0, false},
        {"triangles", {100, 60, 220, 130}, 0, false},    {"blended and tinted shapes", {0, 130, 320, 240}, 2, false},
    };
    Both(
        "shapes",
        [](DxHandleValue, DxHandleValue) {
            const uint32_t red = GetScreenColor(255, 0, 0);
            const uint32_t white = GetScreenColor(255, 255, 255);
            const uint32_t olive = GetScreenColor(120, 130, 20);
            EXPECT_EQ(DrawColourBoxFilled(10, 10, 5, 20, red), 0);
            EXPECT_EQ(DrawColourBoxFilled(20, 5, 60, 50, olive), 0);
            EXPECT_EQ(DrawColourBoxFilled(-20, 40, 10, 80, white), 0);  // cut by the screen's left edge
            EXPECT_EQ(DrawColourBoxFilled(400, 10, 500, 20, white), 0); // wholly outside
            EXPECT_EQ(DrawColourBoxFrame(110, 10, 114, 14, white), 0);
            EXPECT_EQ(DrawColourBoxFrame(190, 50, 120, 20, red), 0);
            EXPECT_EQ(DrawColourLine(210, 5, 300, 5, white), 0);
            EXPECT_EQ(DrawColourLine(300, 10, 210, 10, red), 0);
            EXPECT_EQ(DrawColourLine(220, 15, 220, 55, white), 0);
            EXPECT_EQ(DrawColourLine(230, 55, 230, 15, red), 0);
            EXPECT_EQ(DrawColourLine(240, 20, 240, 20, red), 0); // one point draws nothing
            SetBlendModeParam(1, 128);
            EXPECT_EQ(DrawColourBoxFilled(10, 140, 120, 220, white), 0);
            SetBlendModeParam(2, 200);
            EXPECT_EQ(DrawColourBoxFilled(60, 150, 200, 230, olive), 0);
            SetBlendModeParam(0, 255);
            SetDrawBrightRGB(128, 200, 64);
            EXPECT_EQ(DrawColourBoxFilled(220, 140, 310, 230, white), 0);
            EXPECT_EQ(DrawColourBoxFrame(215, 135, 315, 235, red), 0);
        },
        regions);
}

} // namespace

namespace {

// The shape colour scales each channel by the vertex colour's and keeps its
// alpha, in either vertex byte order.
TEST(D3D11ShapeColour, ScalesByTheVertexColourInItsByteOrder) {
    const uint32_t savedColour = D3D11Device.drawColour;
    const int32_t savedOrder = DeviceCaps.vertexColourArgb;
    struct Case {
        int argb;
        uint32_t vertex;
        int red, green, blue;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 0xFF808080u, 255, 255, 255, 0xFF808080u}, {1, 0xFF808080u, 255, 0, 0, 0xFF800000u},
        {0, 0xFF808080u, 255, 0, 0, 0xFF000080u},     {1, 0x80FF4020u, 100, 200, 255, 0x80643220u},
        {0, 0x80FF4020u, 100, 200, 255, 0x80FF320Cu},
    };
    for (const Case &c : cases) {
        D3D11Device.drawColour = c.vertex;
        DeviceCaps.vertexColourArgb = c.argb;
        EXPECT_EQ(D3D11ShapeColour(GetScreenColor(c.red, c.green, c.blue)), c.expected)
            << std::hex << c.vertex << " " << c.argb;
    }
    D3D11Device.drawColour = savedColour;
    DeviceCaps.vertexColourArgb = savedOrder;
}

} // namespace

namespace {

// Rotated-draw entries at whole positions and angle 0: exact at scale 1,
// within 2 inside and a few differing pixels along the outline at scale 2.
// Turned pictures and scales like 1.5 are not compared here: the software
// renderer's fixed-point walk and the device's interpolation still pick a
// different texel for part of the picture.
TEST(D3D11ImageParity, RotatedDrawsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"unrotated even", {24, 24, 56, 56}, 0, false},
        {"unrotated odd-free alpha", {88, 28, 112, 52}, 2, true},
        {"doubled", {178, 4, 242, 68}, 2, true},
    };
    Both(
        "rotated_draws",
        [](DxHandleValue a, DxHandleValue b) {
            EXPECT_EQ(DrawGraphRotated(40, 40, 1.0, 0.0, a), 0);
            EXPECT_EQ(DrawGraphRotated(100, 40, 1.0, 0.0, b), 0);
            EXPECT_EQ(DrawGraphRotated(210, 36, 2.0, 0.0, a), 0);
        },
        regions);
}

} // namespace

namespace {

struct Spans {
    std::map<int, std::vector<std::pair<int, int>>> rows;
    static void Add(void *self, int row, int left, int right) {
        static_cast<Spans *>(self)->rows[row].emplace_back(left, right);
    }
};

// The circle walk of radius 10 about (16, 16) covers rows 6..26, row 16 from
// x 6 to 26; the 30 x 5 oval's rows narrow as the ellipse does.
TEST(D3D11ShapeWalks, CircleAndOvalRows) {
    Spans circle;
    D3D11CircleSpans(16, 16, 10, Spans::Add, &circle);
    ASSERT_EQ(circle.rows.begin()->first, 6);
    ASSERT_EQ(circle.rows.rbegin()->first, 26);
    EXPECT_EQ(circle.rows.size(), 21u);
    EXPECT_EQ(circle.rows[16].front(), std::make_pair(6, 26));

    Spans oval;
    D3D11OvalWalk(0, 0, 30, 5, true, Spans::Add, nullptr, &oval);
    const int halfWidths[6] = {30, 29, 27, 24, 18, 2};
    ASSERT_EQ(oval.rows.size(), 11u);
    for (int row = -5; row <= 5; ++row) {
        const int half = halfWidths[std::abs(row)];
        ASSERT_FALSE(oval.rows[row].empty()) << row;
        EXPECT_EQ(oval.rows[row].front(), std::make_pair(-half, half)) << "row " << row;
    }
}

// Filled ovals, wide and tall, drawn on the device against the software frame.
TEST(D3D11ShapeParity, OvalsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"filled wide", {0, 0, 160, 120}, 0, false},
        {"filled tall", {160, 0, 320, 120}, 0, false},
    };
    Both(
        "ovals",
        [](DxHandleValue, DxHandleValue) {
            const uint32_t white = GetScreenColor(255, 255, 255);
            EXPECT_EQ(DrawColourOval(80, 60, 70, 30, white, 1), 0);
            EXPECT_EQ(DrawColourOval(240, 60, 20, 50, white, 1), 0);
        },
        regions);
}

} // namespace
