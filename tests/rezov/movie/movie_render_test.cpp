#include "rezov/movie/movie_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "support/test_filters.h"

using namespace test_filters;

namespace {

int HighShaderLevel() {
    return 300;
}
int LowShaderLevel() {
    return 100;
}

// A video information format block for a width x height bitmap; an 8-bit
// source's palette follows the header.
std::vector<uint8_t> VideoInfo(int32_t width, int32_t height, bool palette = false) {
    std::vector<uint8_t> block(kVideoInfoHeaderSize + (palette ? kVideoInfoPaletteBytes : 0), 0);
    std::memcpy(block.data() + kVideoInfoWidthOffset, &width, 4);
    std::memcpy(block.data() + kVideoInfoHeightOffset, &height, 4);
    for (size_t i = kVideoInfoHeaderSize; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(i);
    }
    return block;
}

OwnedMediaType VideoType(const GUID &subtype, std::vector<uint8_t> format) {
    return OwnedMediaType(MEDIATYPE_Video, subtype, FORMAT_VideoInfo, std::move(format));
}

// Accepts and applies the type, as a pin connection does.
HRESULT Connect(D_CMovieRender &render, const GUID &subtype, std::vector<uint8_t> format) {
    OwnedMediaType type = VideoType(subtype, std::move(format));
    HRESULT result = render.AcceptsMediaType(type.get());
    return Failed(result) ? result : render.ApplyMediaType(type.get());
}

HRESULT Render(D_CMovieRender &render, std::vector<uint8_t> data) {
    TestSample sample;
    sample.data = std::move(data);
    return render.RenderFrame(&sample);
}

} // namespace

TEST(MovieRender, AcceptsTheElevenSubtypesOfVideoInfoFormats) {
    D_CMovieRender render;
    const GUID *subtypes[] = {&MEDIASUBTYPE_RGB24,  &MEDIASUBTYPE_RGB32,  &MEDIASUBTYPE_YV12, &MEDIASUBTYPE_NV12,
                              &MEDIASUBTYPE_YUY2,   &MEDIASUBTYPE_UYVY,   &MEDIASUBTYPE_YVYU, &MEDIASUBTYPE_NV11,
                              &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB8};
    for (int kind = 0; kind < 11; ++kind) {
        OwnedMediaType type = VideoType(*subtypes[kind], VideoInfo(4, 4));
        EXPECT_EQ(render.AcceptsMediaType(type.get()), S_OK) << kind;
        EXPECT_EQ(static_cast<int>(render.Kind()), kind);
    }

    struct Case {
        GUID major, subtype, format;
        HRESULT result;
    };
    const Case refused[] = {
        // A subtype of the table in a format block of another kind.
        {MEDIATYPE_Video, MEDIASUBTYPE_YV12, TestGuid(1), E_INVALIDARG},
        {TestGuid(2), MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, E_FAIL},
        {MEDIATYPE_Video, TestGuid(3), FORMAT_VideoInfo, E_FAIL},
    };
    for (const Case &c : refused) {
        OwnedMediaType type(c.major, c.subtype, c.format, VideoInfo(4, 4));
        EXPECT_EQ(render.AcceptsMediaType(type.get()), c.result);
        EXPECT_EQ(render.Kind(), SubtypeKind::Rgb8); // the last accepted kind stays
    }
    EXPECT_EQ(render.AcceptsMediaType(nullptr), E_POINTER);
}

TEST(MovieRender, FramePitchFollowsTheSubtype) {
    struct Case {
        const GUID *subtype;
        int32_t pitch;
    };
    const Case cases[] = {{&MEDIASUBTYPE_RGB24, 964}, {&MEDIASUBTYPE_RGB565, 644}, {&MEDIASUBTYPE_RGB555, 644},
                          {&MEDIASUBTYPE_RGB8, 324},  {&MEDIASUBTYPE_RGB32, 1284}, {&MEDIASUBTYPE_YUY2, 1284}};
    for (const Case &c : cases) {
        D_CMovieRender render;
        ASSERT_EQ(Connect(render, *c.subtype, VideoInfo(321, 5, true)), S_OK);
        EXPECT_EQ(render.FramePitch(), c.pitch);
        EXPECT_EQ(render.FrameWidth(), 321);
        EXPECT_EQ(render.FrameHeight(), 5);
    }
}

TEST(MovieRender, PlaneSizesFollowTheYuvLayout) {
    struct Case {
        const GUID *subtype;
        int32_t uvWidth, uvHeight;
    };
    const Case cases[] = {{&MEDIASUBTYPE_YV12, 160, 120}, {&MEDIASUBTYPE_NV12, 160, 120},
                          {&MEDIASUBTYPE_YUY2, 160, 240}, {&MEDIASUBTYPE_UYVY, 160, 240},
                          {&MEDIASUBTYPE_YVYU, 160, 240}, {&MEDIASUBTYPE_NV11, 80, 240}};
    for (const Case &c : cases) {
        D_CMovieRender render;
        render.SetShaderLevelSource(HighShaderLevel);
        // Positive height, yet YUV frames are never stored flipped.
        ASSERT_EQ(Connect(render, *c.subtype, VideoInfo(320, 240)), S_OK);
        EXPECT_FALSE(render.BottomUp());
        EXPECT_TRUE(render.YuvSource());
        EXPECT_EQ(render.YWidth(), 320);
        EXPECT_EQ(render.YPitch(), 320);
        EXPECT_EQ(render.YHeight(), 240);
        EXPECT_EQ(render.UvWidth(), c.uvWidth);
        EXPECT_EQ(render.UvHeight(), c.uvHeight);
        EXPECT_EQ(render.UvPitch(), 2 * c.uvWidth);
        if (c.subtype == &MEDIASUBTYPE_YV12) {
            EXPECT_EQ(render.PlaneBufferBytes(), 115200u);
        }
    }
}

TEST(MovieRender, RefusesFormatBlocksThatCannotDescribeAFrame) {
    struct Case {
        const char *what;
        const GUID *subtype;
        std::vector<uint8_t> format;
    };
    std::vector<uint8_t> shortHeader = VideoInfo(4, 4);
    shortHeader.resize(kVideoInfoHeaderSize - 1);
    const Case cases[] = {
        {"header cut short", &MEDIASUBTYPE_RGB32, shortHeader},
        {"8-bit without its palette", &MEDIASUBTYPE_RGB8, VideoInfo(4, 4, false)},
        {"zero width", &MEDIASUBTYPE_RGB32, VideoInfo(0, 4)},
        {"negative width", &MEDIASUBTYPE_RGB32, VideoInfo(-4, 4)},
        {"zero height", &MEDIASUBTYPE_RGB32, VideoInfo(4, 0)},
        {"huge width", &MEDIASUBTYPE_RGB32, VideoInfo(0x40000000, 4)},
        {"huge bottom-up height", &MEDIASUBTYPE_YV12, VideoInfo(64, 0x7FFFFFFF)},
        {"huge top-down height", &MEDIASUBTYPE_RGB24, VideoInfo(64, INT32_MIN)},
    };
    for (const Case &c : cases) {
        D_CMovieRender render;
        EXPECT_EQ(Connect(render, *c.subtype, c.format), E_INVALIDARG) << c.what;
        EXPECT_FALSE(render.FormatReady()) << c.what;
        EXPECT_EQ(Render(render, std::vector<uint8_t>(64, 1)), S_FALSE) << c.what;
        EXPECT_FALSE(render.NewFrame()) << c.what;
    }
}

TEST(MovieRender, RgbFramesAreStoredTopRowFirst) {
    // Rows of 2 pixels x 4 bytes; the bitmap height's sign says the row order.
    const std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case {
        int32_t height;
        std::vector<uint8_t> stored;
    };
    const Case cases[] = {
        {2, {9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8}}, // bottom-up: second row first
        {-2, rows},                                                   // top-down: one block
    };
    for (const Case &c : cases) {
        D_CMovieRender render;
        ASSERT_EQ(Connect(render, MEDIASUBTYPE_RGB32, VideoInfo(2, c.height)), S_OK);
        EXPECT_EQ(render.BottomUp(), c.height > 0);
        // Made with the format: a player takes the buffer before the first sample.
        const uint8_t *made = render.FrameBuffer();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(Render(render, rows), S_OK);
        EXPECT_EQ(render.FrameBuffer(), made); // the samples land in the buffer the player holds
        EXPECT_EQ(std::vector<uint8_t>(render.FrameBuffer(), render.FrameBuffer() + 16), c.stored) << c.height;
        EXPECT_TRUE(render.NewFrame());
        render.ClearNewFrame();

        // A sample one byte short of the frame is not shown.
        EXPECT_EQ(Render(render, std::vector<uint8_t>(15, 0xEE)), S_FALSE);
        EXPECT_FALSE(render.NewFrame());
        EXPECT_EQ(render.FrameBuffer()[0], c.stored[0]);
    }
    EXPECT_EQ(D_CMovieRender().RenderFrame(nullptr), E_POINTER);
}

TEST(MovieRender, EightBitSourcesKeepTheirPalette) {
    D_CMovieRender render;
    std::vector<uint8_t> format = VideoInfo(3, -1, true);
    ASSERT_EQ(Connect(render, MEDIASUBTYPE_RGB8, format), S_OK);
    EXPECT_EQ(std::memcmp(render.Palette(), format.data() + kVideoInfoHeaderSize, kVideoInfoPaletteBytes), 0);
    EXPECT_EQ(Render(render, {7, 8, 9, 0}), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(render.FrameBuffer(), render.FrameBuffer() + 3), (std::vector<uint8_t>{7, 8, 9}));
}

TEST(MovieRender, YuvFramesConvertOrSplitByShaderLevel) {
    // A 2 x 2 YV12 frame: luma 50, 100, 150, 200, one V and one U sample.
    const std::vector<uint8_t> frame = {50, 100, 150, 200, 128, 128};
    const std::vector<uint8_t> second = {60, 70, 80, 90, 100, 110};
    const uint32_t grey[4] = {0xFF323232u, 0xFF646464u, 0xFF969696u, 0xFFC8C8C8u};

    // Below shader level 200: every sample converted into the frame buffer.
    {
        D_CMovieRender render;
        render.SetShaderLevelSource(LowShaderLevel);
        ASSERT_EQ(Connect(render, MEDIASUBTYPE_YV12, VideoInfo(2, 2)), S_OK);
        EXPECT_EQ(Render(render, frame), S_OK);
        EXPECT_EQ(render.PlaneBuffer(), nullptr);
        ASSERT_NE(render.FrameBuffer(), nullptr);
        EXPECT_EQ(std::memcmp(render.FrameBuffer(), grey, sizeof grey), 0);
        EXPECT_EQ(Render(render, second), S_OK);
        uint32_t first;
        std::memcpy(&first, render.FrameBuffer(), 4);
        EXPECT_NE(first, grey[0]);                                      // the second sample replaced the first
        EXPECT_EQ(Render(render, std::vector<uint8_t>(5, 0)), S_FALSE); // short of a frame
    }
    // At shader level 200 or more: planes every sample, the frame buffer once.
    {
        D_CMovieRender render;
        render.SetShaderLevelSource(HighShaderLevel);
        ASSERT_EQ(Connect(render, MEDIASUBTYPE_YV12, VideoInfo(2, 2)), S_OK);
        EXPECT_EQ(Render(render, frame), S_OK);
        ASSERT_NE(render.PlaneBuffer(), nullptr);
        EXPECT_EQ(render.UvPlane(), render.PlaneBuffer() + 4);
        EXPECT_EQ(std::memcmp(render.FrameBuffer(), grey, sizeof grey), 0);
        render.ClearNewFrame();
        EXPECT_EQ(Render(render, second), S_OK);
        EXPECT_TRUE(render.NewFrame());
        // Y plane, then the U, V pair (U is the frame's last plane).
        EXPECT_EQ(std::vector<uint8_t>(render.PlaneBuffer(), render.PlaneBuffer() + 6),
                  (std::vector<uint8_t>{60, 70, 80, 90, 110, 100}));
        EXPECT_EQ(std::memcmp(render.FrameBuffer(), grey, sizeof grey), 0);

        // A format change frees and remakes the buffers at the new size.
        ASSERT_EQ(Connect(render, MEDIASUBTYPE_YUY2, VideoInfo(4, 1)), S_OK);
        EXPECT_FALSE(render.NewFrame());
        EXPECT_EQ(render.PlaneBufferBytes(), 8u);
        EXPECT_EQ(Render(render, {10, 90, 20, 200, 30, 91, 40, 201}), S_OK);
        EXPECT_EQ(std::vector<uint8_t>(render.PlaneBuffer(), render.PlaneBuffer() + 8),
                  (std::vector<uint8_t>{10, 20, 30, 40, 90, 200, 91, 201}));
        // The remade frame buffer took this first frame of the new format.
        uint32_t pixel;
        std::memcpy(&pixel, render.FrameBuffer(), 4);
        EXPECT_EQ(pixel, 0xFF6E0000u);
    }
}

TEST(MovieRender, ThePlayerShowsACopyThatOnlyItsNextTakeChanges) {
    // RGB: every take copies the frame last drawn; later samples leave the copy alone.
    {
        D_CMovieRender render;
        ASSERT_EQ(Connect(render, MEDIASUBTYPE_RGB32, VideoInfo(1, -2)), S_OK);
        const uint8_t *blank = render.TakePlayerFrame();
        ASSERT_NE(blank, nullptr);
        EXPECT_NE(blank, render.FrameBuffer());
        EXPECT_EQ(std::vector<uint8_t>(blank, blank + 8), std::vector<uint8_t>(8, 0));
        ASSERT_EQ(Render(render, {1, 2, 3, 4, 5, 6, 7, 8}), S_OK);
        const uint8_t *taken = render.TakePlayerFrame();
        EXPECT_EQ(std::vector<uint8_t>(taken, taken + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
        ASSERT_EQ(Render(render, std::vector<uint8_t>(8, 9)), S_OK);
        EXPECT_EQ(taken[0], 1);
        taken = render.TakePlayerFrame();
        EXPECT_EQ(std::vector<uint8_t>(taken, taken + 8), std::vector<uint8_t>(8, 9));

        // A format change: the next take has the new size.
        ASSERT_EQ(Connect(render, MEDIASUBTYPE_RGB32, VideoInfo(2, -2)), S_OK);
        ASSERT_EQ(Render(render, std::vector<uint8_t>(16, 4)), S_OK);
        taken = render.TakePlayerFrame();
        EXPECT_EQ(std::vector<uint8_t>(taken, taken + 16), std::vector<uint8_t>(16, 4));
    }
    // With planes the frame buffer holds the first frame only, and so does the copy.
    {
        D_CMovieRender render;
        render.SetShaderLevelSource(HighShaderLevel);
        ASSERT_EQ(Connect(render, MEDIASUBTYPE_YV12, VideoInfo(2, 2)), S_OK);
        ASSERT_EQ(Render(render, {50, 100, 150, 200, 128, 128}), S_OK);
        uint32_t first = 0;
        std::memcpy(&first, render.TakePlayerFrame(), 4);
        EXPECT_EQ(first, 0xFF323232u);
        ASSERT_EQ(Render(render, {60, 70, 80, 90, 100, 110}), S_OK);
        std::memcpy(&first, render.TakePlayerFrame(), 4);
        EXPECT_EQ(first, 0xFF323232u);
    }
}

// The streaming thread draws frames of one byte value each while the player
// takes them under the renderer's lock: every copy the player holds is one
// whole frame, also after the lock is released and drawing goes on.
TEST(MovieRender, FramesTakenWhileTheStreamingThreadDrawsAreWhole) {
    constexpr int32_t kSide = 256;
    constexpr size_t kBytes = static_cast<size_t>(kSide) * kSide * 4;
    D_CMovieRender render;
    ASSERT_EQ(Connect(render, MEDIASUBTYPE_RGB32, VideoInfo(kSide, -kSide)), S_OK);
    std::atomic<bool> done{false};
    std::thread streaming([&] {
        TestSample sample;
        for (int frame = 1; frame <= 200; ++frame) {
            sample.data.assign(kBytes, static_cast<uint8_t>(frame));
            render.RenderFrame(&sample);
        }
        done = true;
    });
    int taken = 0;
    int torn = 0;
    while (!done || taken == 0) {
        const uint8_t *pixels = nullptr;
        {
            ScopedCritSecLock guard(render.RendererLock());
            if (render.NewFrame()) {
                render.ClearNewFrame();
                pixels = render.TakePlayerFrame();
            }
        }
        if (pixels == nullptr) {
            std::this_thread::yield();
            continue;
        }
        ++taken;
        // Read slowly, as the player does when it shows the frame.
        for (int pass = 0; pass < 4; ++pass) {
            std::this_thread::yield();
            if (std::any_of(pixels, pixels + kBytes, [&](uint8_t byte) { return byte != pixels[0]; })) {
                ++torn;
                break;
            }
        }
    }
    streaming.join();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(torn, 0) << "of " << taken << " frames taken";
}

TEST(MovieRender, CreateReportsSuccess) {
    HRESULT result = E_FAIL;
    D_CMovieRender *render = CreateMovieRender(&result);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(result, S_OK);
    delete render;
}

TEST(MovieRender, DrawsSamplesArrivingThroughItsPin) {
    TestGraph graph;
    SteppedClock clock;
    TestFilter source;
    TestSourcePin *out = source.AddSource(u"Out");
    D_CMovieRender render;
    // A refused type first: the pin goes on to the next proposal.
    out->proposed = {OwnedMediaType(MEDIATYPE_Video, TestGuid(9), FORMAT_VideoInfo, VideoInfo(2, -2)),
                     VideoType(MEDIASUBTYPE_RGB32, VideoInfo(2, -2))};
    render.JoinFilterGraph(&graph, u"MovieRenderer");
    ASSERT_EQ(out->Connect(render.PinAt(0)->AsPin(), nullptr), S_OK);
    EXPECT_EQ(render.Kind(), SubtypeKind::Rgb32);
    EXPECT_TRUE(render.FormatReady());
    render.SetSyncSource(&clock);
    ASSERT_TRUE(Succeeded(source.Pause()));
    ASSERT_EQ(render.Run(0), S_OK);

    // Unstamped samples are drawn on arrival; one short of a frame is skipped.
    struct Case {
        int32_t length;
        bool shown;
    };
    for (const Case &c : {Case{16, true}, Case{15, false}}) {
        D_IMediaSample *sample = nullptr;
        ASSERT_EQ(out->Allocator()->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        uint8_t *data = nullptr;
        sample->GetPointer(&data);
        for (int i = 0; i < 16; ++i) {
            data[i] = static_cast<uint8_t>(c.length + i);
        }
        sample->SetActualDataLength(c.length);
        EXPECT_EQ(out->PushSample(sample), S_OK);
        sample->Release();
        ScopedCritSecLock guard(render.RendererLock());
        EXPECT_EQ(render.NewFrame(), c.shown) << c.length;
        ASSERT_NE(render.FrameBuffer(), nullptr);
        EXPECT_EQ(render.FrameBuffer()[15], 16 + 15) << c.length; // the first sample's last byte stays
        render.ClearNewFrame();
    }
    EXPECT_EQ(render.Stop(), S_OK);
    out->Disconnect();
    render.PinAt(0)->AsPin()->Disconnect();
    render.JoinFilterGraph(nullptr, nullptr);
}
