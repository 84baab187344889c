// The software present: where the screen lands in the window (a table), the
// vertical-blank timing over a virtual clock, the display table from SDL, and
// a frame drawn into the back screen presented and read back from the window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics_fixture.h"
#include "platform/sdl_present.h"
#include "platform/sdl_window.h"
#include "rezov/base/thread.h"
#include "rezov/graphics/display_present.h"
#include "rezov/graphics/display_table.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/screen_capture.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/message_pump.h"
#include "rezov/window/window_mode.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

using namespace graphics_test;

// Each case pairs a layout with the rectangle (left, top, right, bottom) that the software present
// should fill in client coordinates.
TEST(SoftwarePresentRect, CentresScalesAndLetterboxes) {
    struct Case {
        const char *name;
        PresentLayout layout;
        IntRect rect;
    };
    // Builds a 320 x 240 windowed layout whose client area is 4:3 at the given width, so a client
    // of 640 gives 640 x 480.
    auto windowed = [](double scale, int client) {
        PresentLayout l{};
        l.windowed = 1;
        l.screenWidth = l.requestedWidth = 320;
        l.screenHeight = l.requestedHeight = 240;
        l.scaleX = l.scaleY = scale;
        l.clientWidth = client;
        l.clientHeight = client * 3 / 4;
        return l;
    };
    // At scale 1 a 640-wide client would otherwise show 320 x 240 in the corner, so the expected
    // 640 x 480 comes from the doubled320x240 flag alone.
    PresentLayout doubled = windowed(1.0, 640);
    doubled.doubled320x240 = 1;
    // Kind 0 expects its letterbox rectangle back unchanged, whatever the screen size.
    PresentLayout kind0{};
    kind0.fullScreenKind = 0;
    kind0.screenWidth = 640;
    kind0.screenHeight = 480;
    kind0.letterbox = {240, 0, 1680, 1080};
    // Kind 2 fits the largest whole multiple that still fits: 1920 / 640 = 3 but 1080 / 480 = 2,
    // so 1280 x 960 centred at ((1920 - 1280) / 2, (1080 - 960) / 2) = (320, 60).
    PresentLayout kind2 = kind0;
    kind2.fullScreenKind = 2;
    kind2.clientWidth = 1920;
    kind2.clientHeight = 1080;
    // A 600 x 400 client is smaller than the 640 x 480 screen, so the screen stays unscaled and
    // centred, with negative offsets: (600 - 640) / 2 = -20 and (400 - 480) / 2 = -40.
    PresentLayout kind3Small = kind2;
    kind3Small.fullScreenKind = 3;
    kind3Small.clientWidth = 600;
    kind3Small.clientHeight = 400;
    // Kind 5 is not one the layout handles, and the expected result is an empty rectangle.
    PresentLayout kind5 = kind2;
    kind5.fullScreenKind = 5;
    const Case cases[] = {
        {"window at scale 1: unscaled at the corner", windowed(1.0, 320), {0, 0, 320, 240}},
        {"window at scale 2: doubled", windowed(2.0, 640), {0, 0, 640, 480}},
        {"window larger than the scaled screen: centred", windowed(1.5, 640), {80, 60, 560, 420}},
        {"320 x 240 doubled", doubled, {0, 0, 640, 480}},
        {"full screen kind 0: the letterbox", kind0, {240, 0, 1680, 1080}},
        {"full screen kind 2: whole multiple, centred", kind2, {320, 60, 1600, 1020}},
        {"full screen smaller than the screen: unscaled", kind3Small, {-20, -40, 620, 440}},
        {"unknown kind: nothing", kind5, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const IntRect r = ComputeSoftwarePresentRect(c.layout);
        // The rectangles are compared as vectors so that a failure prints all four edges at once,
        // tagged with the case name.
        EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int>{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}))
            << c.name;
    }
}

// Every test in this fixture runs on the virtual blank clock. TearDown releases the object and
// clears the source so later tests do not inherit the virtual clock.
class BlankTiming : public testing::Test {
protected:
    void SetUp() override { VirtualBlanks::Install(60); }
    void TearDown() override {
        ReleaseDirectDrawObject();
        SetVBlankSource(nullptr);
    }
};

// No object is created here, so measuring yields 0, the period stays unknown (-1), and waiting
// returns at once without touching the virtual clock.
TEST_F(BlankTiming, WithoutTheServiceNothingWaits) {
    ReleaseDirectDrawObject();
    EXPECT_EQ(MeasureVSyncPeriod(), 0);
    EXPECT_EQ(GetVSyncPeriod(), -1);
    EXPECT_EQ(WaitForVSync(), 0);
    EXPECT_EQ(VirtualBlanks::waits, 0);
    EXPECT_EQ(VirtualBlanks::slept, 0);
}

TEST_F(BlankTiming, ASteadyDisplaySettlesAfterTwelveBlanks) {
    ASSERT_EQ(CreateDirectDrawObject(), 0);
    MeasureVSyncPeriod();
    EXPECT_EQ(GetVSyncPeriod(), VirtualBlanks::period);
    EXPECT_EQ(VirtualBlanks::waits, 13); // twelve to measure, one to end

    // Right after a blank the wait sleeps until 3 ms before the next one.
    VirtualBlanks::slept = 0;
    // The wait is expected to end exactly one period after a call made right at a blank.
    const int64_t before = VirtualBlanks::clock;
    WaitForVSync();
    EXPECT_EQ(VirtualBlanks::clock, before + VirtualBlanks::period);
    // About 13.7 ms in 1 ms steps (in whatever unit the counter runs).
    const int64_t threshold = VirtualBlanks::period - MillisecondsToCount(3);
    const int64_t step = MillisecondsToCount(1);
    // The sleeps are counted in whole 1 ms steps, rounded up by ceiling division: a threshold of
    // 13.7 steps means 14 sleeps.
    EXPECT_EQ(VirtualBlanks::slept, (threshold + step - 1) / step);
    // Called more than a period later it goes straight to the blank.
    VirtualBlanks::clock += 2 * VirtualBlanks::period;
    VirtualBlanks::slept = 0;
    WaitForVSync();
    EXPECT_EQ(VirtualBlanks::slept, 0);
}

// The jitter source toggles step between 20 ms and 0 on each wait, so the intervals alternate
// between 30 ms and 10 ms and never settle. The measurement therefore gives up and leaves the
// period at -1.
TEST_F(BlankTiming, AnUnsteadyDisplayLeavesThePeriodUnknown) {
    static int64_t step = 0;
    // The source holds plain function pointers, so the lambdas cannot capture anything. That is
    // why step and the source itself are static.
    static const VBlankSource jitter = {VirtualBlanks::Now,
                                        [] {
                                            ++VirtualBlanks::waits;
                                            step = step == 0 ? MillisecondsToCount(20) : 0;
                                            VirtualBlanks::clock += MillisecondsToCount(10) + step;
                                        },
                                        VirtualBlanks::Sleep};
    SetVBlankSource(&jitter);
    ASSERT_EQ(CreateDirectDrawObject(), 0);
    MeasureVSyncPeriod();
    EXPECT_EQ(GetVSyncPeriod(), -1);
    EXPECT_EQ(VirtualBlanks::waits, 62); // the first blank, 60 intervals, the final wait
}

// The display table is released first so that setup builds it anew from what SDL reports.
TEST(DisplayTable, ListsSdlDisplaysWithDistinctModesOfSixteenBitsOrMore) {
    ASSERT_EQ(StartPlatformVideo(), 0) << PlatformVideoError();
    ReleaseDisplayTable();
    // The captured log is searched at the end for the setup-completion message.
    LogCapture log;
    ASSERT_EQ(Graphics_Platform_SetupDisplayInfo(), 0);
    ASSERT_GE(GetDisplayCount(), 1);
    const DisplayInfo &first = Displays.displays[0];
    EXPECT_EQ(first.primary, 1);
    EXPECT_GT(first.desktopWidth, 0);
    EXPECT_TRUE(first.colourBits == 16 || first.colourBits == 32) << first.colourBits;
    // Checks each mode against every earlier one: each has at least 16 colour bits, and no two
    // share width, height, bits and refresh rate.
    for (size_t i = 0; i < first.modes.size(); ++i) {
        EXPECT_GE(first.modes[i].colourBits, 16);
        for (size_t j = 0; j < i; ++j) {
            const ScreenModeRecord &a = first.modes[i], &b = first.modes[j];
            EXPECT_FALSE(a.width == b.width && a.height == b.height && a.colourBits == b.colourBits &&
                         a.refreshRate == b.refreshRate);
        }
    }
    ScreenModeRecord mode;
    // A negative display index is refused, and the mode record's width is set to -1.
    EXPECT_EQ(GetDisplayMode(-1, 0, &mode), -1);
    EXPECT_EQ(mode.width, -1);
    // An index equal to the display count is one past the end and is refused.
    EXPECT_EQ(GetDisplayModeCount(GetDisplayCount()), -1);
    EXPECT_EQ(SelectDisplay(GetDisplayCount()), -1);
    EXPECT_EQ(SelectDisplay(0), 0);
    EXPECT_NE(log.Text().find("ディスプレイ情報のセットアップ完了"), std::string::npos);
    // Puts the display table, screen settings and platform video back the way the other tests
    // expect them.
    ReleaseDisplayTable();
    GraphicsScreen = ScreenSettings{};
    EndPlatformVideo();
}

// The library started headless with this graphics core behind the window.
class LibraryGraphics : public testing::Test {
protected:
    // The runtime folder is pointed at a temporary folder, and size, depth and scale are set
    // before InitLibrary is called.
    void Start(int width, int height, double scale) {
        setenv("XDG_RUNTIME_DIR", lockFolder_.Path().c_str(), 1);
        ResetLayerServices();
        InstallGraphicsLayer();
        MainWindow.settings = MainWindowSettings{};
        VirtualBlanks::Install();
        GraphicsScreen = ScreenSettings{};
        ASSERT_EQ(SetScreenSizeAndDepth(width, height, 32, 0), 0);
        SetWindowScaleFactors(scale, scale);
        ASSERT_EQ(InitLibrary(), 0);
    }
    // Undoes Start in reverse order and drops the virtual blank source.
    void TearDown() override {
        EndLibrary();
        ResetLayerServices();
        MainWindow.settings = MainWindowSettings{};
        GraphicsScreen = ScreenSettings{};
        SetVBlankSource(nullptr);
    }
    // Paints a pattern into the back screen as drawing would.
    static void PaintBackScreen() {
        // Rows are stepped by the base image's Pitch, not by Width * 4, so any row padding is
        // skipped. The top byte is masked off to match how the read-back pixels are compared.
        MEMIMG &screen = SoftwareScreens.back;
        for (int y = 0; y < screen.Height; ++y) {
            for (int x = 0; x < screen.Width; ++x) {
                pixel_io::Store32(screen.Pixels + static_cast<ptrdiff_t>(y) * screen.Base->Pitch + x * 4,
                                  Pattern(x, y) & 0xFFFFFF);
            }
        }
    }
    TempFolder lockFolder_;
    LogCapture log_;
};

// The read-back frame must match the pattern pixel for pixel, at the window's size, which here
// equals the screen's 64 x 48.
TEST_F(LibraryGraphics, AFrameIsPresentedAndReadBackExactly) {
    Start(64, 48, 1.0);
    EXPECT_EQ(GraphicsScreen.started, 1);
    EXPECT_EQ(GetDrawTarget(), kFrontScreen);
    PaintBackScreen();
    ASSERT_EQ(PresentScreen(), 0);
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_EQ(ReadPresentedFrame(GetMainWindowHandle(), &pixels, &width, &height), 0);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 48);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(pixels[static_cast<size_t>(y) * 64 + x], Pattern(x, y) & 0xFFFFFF) << x << "," << y;
        }
    }
}

// At scale 2 the 32 x 24 screen fills a 64 x 48 window. Window pixel (x, y) shows screen pixel (x
// / 2, y / 2), so each screen pixel becomes a 2 x 2 block.
TEST_F(LibraryGraphics, AScaledWindowShowsEachPixelAsABlock) {
    Start(32, 24, 2.0);
    PaintBackScreen();
    ASSERT_EQ(PresentScreen(), 0);
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_EQ(ReadPresentedFrame(GetMainWindowHandle(), &pixels, &width, &height), 0);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 48);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(pixels[static_cast<size_t>(y) * 64 + x], Pattern(x / 2, y / 2) & 0xFFFFFF) << x << "," << y;
        }
    }
}

// The scene is an 8 x 6 grid of 8 x 8 tiles, then five sprites drawn with transparency, then a
// blue box. The back screen, the window's read-back and a saved PNG must all agree.
TEST_F(LibraryGraphics, AFullFrameIsDrawnPresentedAndSavedAsAnIdenticalPng) {
    Start(64, 48, 1.0);
    TempFolder folder;
    WritePng(folder / "tile.png", 8, 8);
    WritePng(
        folder / "sprite.png", 6, 6, [](int x, int y) { return (x + y) % 3 == 0 ? 0x00000000u : 0xFFFF8000u; }, true);
    const DxHandleValue tile = LoadGraphFromFileW(Wide(folder / "tile.png").c_str());
    const DxHandleValue sprite = LoadGraphFromFileW(Wide(folder / "sprite.png").c_str());
    ASSERT_GT(tile, 0);
    ASSERT_GT(sprite, 0);
    ASSERT_EQ(SetDrawTarget(kBackScreen), 0);
    for (int y = 0; y < 48; y += 8) {
        for (int x = 0; x < 64; x += 8) {
            ASSERT_EQ(DrawGraphAt(x, y, tile, 0), 0);
        }
    }
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(DrawGraphAt(i * 11, i * 7, sprite, 1), 0);
    }
    DrawColourBox(2, 40, 30, 46, GetScreenColor(0, 0, 255), 1);
    ASSERT_EQ(PresentScreen(), 0);
    std::vector<uint32_t> shown;
    int32_t width = 0, height = 0;
    ASSERT_EQ(ReadPresentedFrame(GetMainWindowHandle(), &shown, &width, &height), 0);

    // The capture and the PNG save use the game screen size, so it is set to 64 x 48 for them and
    // then put back to 640 x 480.
    GameScreenWidth = 64;
    GameScreenHeight = 48;
    const DxHandleValue capture = CreateBlankGraph(64, 48);
    ASSERT_EQ(CaptureDrawScreenToGraph(64, 48, capture), 0);
    const std::u16string path = Wide(folder / "frame.png");
    ASSERT_EQ(SaveGraphPngGameSize(capture, path.c_str()), 0);
    GameScreenWidth = 640;
    GameScreenHeight = 480;
    const DxHandleValue saved = LoadGraphFromFileW(path.c_str());
    ASSERT_GT(saved, 0);
    int differ = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // A pixel counts as different if either the reloaded PNG or the shown frame disagrees
            // with the back screen.
            const uint32_t screen = Rgb(&SoftwareScreens.back, x, y);
            differ += GraphRgb(saved, x, y) != screen || shown[static_cast<size_t>(y) * 64 + x] != screen ? 1 : 0;
        }
    }
    EXPECT_EQ(differ, 0);
    // Sprites and box left their marks: not every pixel is a tile pixel.
    EXPECT_EQ(Rgb(&SoftwareScreens.back, 3, 42), 0x0000FFu);
    EXPECT_EQ(Rgb(&SoftwareScreens.back, 12, 8), 0xFF8000u);
}

TEST_F(LibraryGraphics, TheFrontScreenIsRefreshedByItsTimerFromThePump) {
    Start(64, 48, 1.0);
    ASSERT_EQ(GetDrawTarget(), kFrontScreen);
    PaintBackScreen();
    // Nothing was presented since the paint; the pump runs the due timer.
    for (int i = 0; i < 2000; ++i) {
        ProcessWindowMessages();
        SleepMs(1);
        std::vector<uint32_t> pixels;
        int32_t width = 0, height = 0;
        if (ReadPresentedFrame(GetMainWindowHandle(), &pixels, &width, &height) == 0 &&
            pixels[5 * 64 + 7] == (Pattern(7, 5) & 0xFFFFFF)) {
            SUCCEED();
            return;
        }
    }
    ADD_FAILURE() << "the front screen was never refreshed";
}

} // namespace
