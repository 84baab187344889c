// The frame output of the Theora decoder: the CPU conversion, the Y and UV
// graphs for conversion on the device, and closing while the thread works.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_fixture.h"
#include "theora_fixture.h"

namespace {

using namespace theora_test;

// A luma plane and one interleaved chroma plane, both zeroed. Each plane's pitch equals its row
// width, and the chroma plane holds two bytes per sample, so its pitch is uvWidth * 2.
struct Planes {
    int yWidth, yHeight, uvWidth, uvHeight;
    std::vector<uint8_t> y, uv;
    Planes(int w, int h, int cw, int ch) : yWidth(w), yHeight(h), uvWidth(cw), uvHeight(ch) {
        y.assign(static_cast<size_t>(w) * h, 0);
        uv.assign(static_cast<size_t>(cw) * ch * 2, 0);
    }
    // Converts the whole picture into a fresh XRGB image of the luma size and returns one pixel
    // packed as 0xAARRGGBB from the image's B, G, R, A byte order. The image is released before
    // returning, so every call converts again.
    uint32_t Convert(int x, int row) {
        BaseImage image{};
        EXPECT_EQ(CreateBaseImageXRGB8(yWidth, yHeight, &image), 0);
        EXPECT_EQ(
            ConvertYuv420ToXrgb(y.data(), yWidth, yHeight, yWidth, uv.data(), uvWidth, uvHeight, uvWidth * 2, &image),
            0);
        const uint8_t *p = image.pixels + static_cast<ptrdiff_t>(row) * image.pitch + x * 4;
        const uint32_t value = static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
        ReleaseBaseImage(&image);
        return value;
    }
};

TEST(TheoraConversion, GreyLevelsOnTheTablePath) {
    struct Case {
        int y;
        uint32_t expected; // 0xAARRGGBB
    };
    // With neutral chroma 128, Y 16 is black and Y 126 lands on 0x80 grey. Y 235 gives 0xFE in red
    // and blue but 0xFF in green on this path. Y 0 and 255 lie outside video range and clamp to
    // black and white.
    const Case cases[] = {{16, 0xFF000000}, {235, 0xFFFEFFFE}, {126, 0xFF808080}, {0, 0xFF000000}, {255, 0xFFFFFFFF}};
    for (const Case &c : cases) {
        // 2 x 2 chroma for a 4 x 4 picture halves both sides, the layout this test ties to the
        // table path.
        Planes planes(4, 4, 2, 2);
        std::fill(planes.y.begin(), planes.y.end(), static_cast<uint8_t>(c.y));
        std::fill(planes.uv.begin(), planes.uv.end(), 128);
        EXPECT_EQ(planes.Convert(3, 3), c.expected) << c.y;
    }
}

// Chroma planes of other sizes take the float path, each pixel reading the
// chroma at its own place: 4:2:2 halves only the width, 4:4:4 neither side.
TEST(TheoraConversion, ChromaOfOtherSizesTakesTheFloatPathAtEachPixelsPlace) {
    // Float path: y' = 110 x 1.164 = 128.04; blue = y' + 2.018 x 112, green = y' - 0.391 x 112.
    constexpr uint32_t kGrey = 0xFF808080u, kBlue = 0xFF8054FFu;
    // Fills luma with 126 and walks the chroma samples in row order, i = y * cw + x. The even byte
    // of each pair is U, set to 240 (112 above neutral) where isBlue holds; V stays at 128.
    const auto paint = [](Planes &planes, int cw, auto isBlue) {
        std::fill(planes.y.begin(), planes.y.end(), 126);
        for (size_t i = 0; i < planes.uv.size() / 2; i++) {
            const int x = static_cast<int>(i) % cw, y = static_cast<int>(i) / cw;
            planes.uv[i * 2] = isBlue(x, y) ? 240 : 128;
            planes.uv[i * 2 + 1] = 128;
        }
    };
    // 4:2:2: chroma 2 x 4 for a 4 x 4 picture; chroma row 1 is blue.
    Planes wide(4, 4, 2, 4);
    paint(wide, 2, [](int, int y) { return y == 1; });
    EXPECT_EQ(wide.Convert(0, 0), kGrey);
    // Only x is halved, so picture pixel (1, 1) reads chroma (0, 1) and (3, 1) reads chroma (1,
    // 1), both in blue row 1; picture rows 2 and 3 read grey chroma rows 2 and 3.
    EXPECT_EQ(wide.Convert(1, 1), kBlue);
    EXPECT_EQ(wide.Convert(3, 1), kBlue);
    EXPECT_EQ(wide.Convert(1, 2), kGrey);
    EXPECT_EQ(wide.Convert(2, 3), kGrey);
    // 4:4:4: chroma 4 x 4; the last column is blue.
    Planes full(4, 4, 4, 4);
    paint(full, 4, [](int x, int) { return x == 3; });
    EXPECT_EQ(full.Convert(2, 0), kGrey);
    // With full-size chroma only column 3 is blue, so (2, 0) stays grey while (3, 0) and (3, 3)
    // are blue.
    EXPECT_EQ(full.Convert(3, 0), kBlue);
    EXPECT_EQ(full.Convert(3, 3), kBlue);
    // The same grey on the table path comes out the same.
    Planes half(4, 4, 2, 2);
    // 2 x 2 chroma here is 4:2:0, the table path. Y 126 with neutral chroma must give the same
    // 0x80 grey the float path gave above.
    std::fill(half.y.begin(), half.y.end(), 126);
    std::fill(half.uv.begin(), half.uv.end(), 128);
    EXPECT_EQ(half.Convert(2, 2), kGrey);
}

// The vector loops give the scalar loop's pixels exactly: random planes with
// padded pitches, in every chroma layout (4:2:0, 4:2:2, 4:4:4, and 4:2:0 of
// odd sizes, whose chroma is rounded up), at widths that leave tails of every
// length after the vector steps and at extreme values.
TEST(TheoraConversion, VectorLoopsGiveTheScalarPixels) {
    struct Case {
        int width, height, chromaWidth, chromaHeight;
    };
    // Odd sizes round chroma up, as 46 to 23 and 31 to 16. 40 x 6 over 20 x 6 is 4:2:2, 24 x 4 and
    // 37 x 5 over equal chroma are 4:4:4, and 640 wide runs many vector steps before its tail.
    const Case cases[] = {{64, 8, 32, 4}, {46, 6, 23, 3}, {2, 2, 1, 1},   {34, 4, 17, 2},
                          {31, 7, 16, 4}, {33, 5, 17, 3}, {40, 6, 20, 6}, {29, 3, 15, 3},
                          {24, 4, 24, 4}, {37, 5, 37, 5}, {1, 1, 1, 1},   {640, 4, 320, 2}};
    // SSE2 is always checked against the scalar loop; AVX2 joins only when ChosenYuvVectorLevel
    // reports it.
    std::vector<YuvVectorLevel> levels = {YuvVectorLevel::Sse2};
    if (ChosenYuvVectorLevel() == YuvVectorLevel::Avx2) {
        levels.push_back(YuvVectorLevel::Avx2);
    }
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator that returns bits 16 to 23 of its state, so every
    // run gets the same random planes.
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (const Case &c : cases) {
        for (int fill = 0; fill < 3; fill++) {
            // Pitches are wider than the rows, so a loop that stepped by the width instead of the
            // pitch would read the wrong bytes and differ from the scalar result. The fills below
            // cover the padding bytes too.
            const int yPitch = c.width + 5, uvPitch = c.chromaWidth * 2 + 3;
            std::vector<uint8_t> y(static_cast<size_t>(yPitch) * c.height),
                uv(static_cast<size_t>(uvPitch) * c.chromaHeight);
            // Random bytes, then all 0, then all 255 (the ends of every clamp).
            for (uint8_t &b : y) {
                b = fill == 0 ? next() : fill == 1 ? 0 : 255;
            }
            for (size_t i = 0; i < uv.size(); i++) {
                // Even bytes are U and odd bytes are V. Fill 1 gives U 0 with V 255 and fill 2 the
                // reverse, pushing red and blue toward opposite ends of their clamps.
                uv[i] = fill == 0 ? next() : fill == 1 ? (i % 2 == 0 ? 0 : 255) : (i % 2 == 0 ? 255 : 0);
            }
            BaseImage expected{};
            ASSERT_EQ(CreateBaseImageXRGB8(c.width, c.height, &expected), 0);
            // The scalar loop's image is the reference that each vector level must match byte for
            // byte.
            ASSERT_EQ(ConvertYuvToXrgbAt(YuvVectorLevel::Scalar, y.data(), c.width, c.height, yPitch, uv.data(),
                                         c.chromaWidth, c.chromaHeight, uvPitch, &expected),
                      0);
            for (YuvVectorLevel level : levels) {
                BaseImage image{};
                ASSERT_EQ(CreateBaseImageXRGB8(c.width, c.height, &image), 0);
                ASSERT_EQ(ConvertYuvToXrgbAt(level, y.data(), c.width, c.height, yPitch, uv.data(), c.chromaWidth,
                                             c.chromaHeight, uvPitch, &image),
                          0);
                // Only width * 4 bytes of each row are compared, so anything in the image past the
                // picture's last pixel is ignored.
                for (int row = 0; row < c.height; row++) {
                    const uint8_t *want = expected.pixels + static_cast<ptrdiff_t>(row) * expected.pitch;
                    const uint8_t *got = image.pixels + static_cast<ptrdiff_t>(row) * image.pitch;
                    ASSERT_EQ(std::vector<uint8_t>(got, got + c.width * 4),
                              std::vector<uint8_t>(want, want + c.width * 4))
                        << c.width << "x" << c.height << " chroma " << c.chromaWidth << "x" << c.chromaHeight
                        << " fill " << fill << " level " << static_cast<int>(level) << " row " << row;
                }
                ReleaseBaseImage(&image);
            }
            ReleaseBaseImage(&expected);
        }
    }
}

TEST(TheoraConversion, RefusesAnImageSmallerThanThePicture) {
    Planes planes(8, 8, 4, 4);
    BaseImage image{};
    ASSERT_EQ(CreateBaseImageXRGB8(4, 8, &image), 0);
    // The image is 4 wide for an 8-wide picture, while its height of 8 matches, so the width alone
    // makes the conversion return -1.
    EXPECT_EQ(ConvertYuv420ToXrgb(planes.y.data(), 8, 8, 8, planes.uv.data(), 4, 4, 8, &image), -1);
    ReleaseBaseImage(&image);
}

// A memory stream whose reads take a while and that records reads made after
// the decoder was closed.
struct SlowSource {
    // These are static and atomic because the decode thread calls Read while the test thread reads
    // and sets them. reading and readsAfterClose are never reset between rounds, so both must stay
    // 0 across all five rounds.
    static inline std::atomic<int> reading{0};
    static inline std::atomic<int> readsAfterClose{0};
    static inline std::atomic<bool> closed{false};
    static int64_t Read(void *destination, size_t size, size_t count, uintptr_t data) {
        reading++;
        if (closed) {
            readsAfterClose++;
        }
        // Each read sleeps 300 µs so that a read is likely still running when the close comes. It
        // then reads from the MemoryStream whose pointer is the data value.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        const int64_t result = MemStreamRead(destination, size, count, reinterpret_cast<MemoryStream *>(data));
        reading--;
        return result;
    }
};

TEST(TheoraDecodeThread, CloseWaitsForTheStepInProgress) {
    TheoraFixture f;
    f.frames = 30;
    f.packetsPerPage = 1;
    const std::vector<uint8_t> bytes = WriteTheoraFile(f);
    StreamAccessFunctions functions = *GetMemStreamFunctions();
    // The memory stream's table is copied and only read is swapped, so seeks and tells still go
    // straight to the memory stream.
    functions.read = SlowSource::Read;
    for (int round = 0; round < 5; round++) {
        SlowSource::closed = false;
        MemoryStream *stream = CreateMemoryStream(bytes.data(), bytes.size());
        TheoraDecoder *decoder = OpenTheoraDecoder(&functions, reinterpret_cast<uintptr_t>(stream), 1, 0);
        ASSERT_NE(decoder, nullptr);
        // Move far ahead so that the thread is busy decoding when the close comes.
        AdvanceTheoraFrames(decoder, 25);
        // Sleeping 0 to 4 ms moves the close to a different point of the thread's work each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(round));
        ASSERT_EQ(CloseTheoraDecoder(decoder), 0);
        // closed is set only after CloseTheoraDecoder has returned, so any read counted from here
        // on began after the close. reading must already be 0, and the 5 ms wait gives a late read
        // time to show up.
        SlowSource::closed = true;
        EXPECT_EQ(SlowSource::reading.load(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(SlowSource::readsAfterClose.load(), 0);
        DeleteMemoryStream(stream);
    }
}

// Graphs over a recording device back end whose shader level the test sets.
struct Uploads {
    // Every texture upload the backend receives, with its channel count, size and the rows copied
    // from the rect. shaderLevel is what GetShaderModel reports: 300 unless a test lowers it.
    int shaderLevel = 300;
    struct Upload {
        int channels, width, height;
        std::vector<uint8_t> bytes;
    };
    std::vector<Upload> uploads;
};
// Global because the backend's lambdas capture nothing and can reach the record only through it;
// SetUp resets it for each test.
Uploads recorded;

const GraphicsBackend kDeviceBackend = [] {
    GraphicsBackend table{};
    table.GetShaderModel = [] { return recorded.shaderLevel; };
    // No texture is made: creation and release only report success.
    table.CreateGraphTexture = [](GraphOriginal *, int) { return 0; };
    table.ReleaseGraphTexture = [](GraphOriginal *) { return 0; };
    // Records the uploaded rect. The channel count comes from the image format, and each row from
    // rect->top to rect->bottom is copied from rect->left for width * bytesPerPixel bytes.
    table.BltImageToTexture = [](const TransferRect *rect, int, int, GraphHandleData *, const BaseImage *image,
                                 const BaseImage *, int, int) {
        Uploads::Upload upload{image->format.channelCount, rect->right - rect->left, rect->bottom - rect->top, {}};
        for (int y = rect->top; y < rect->bottom; y++) {
            const uint8_t *row =
                image->pixels + static_cast<ptrdiff_t>(y) * image->pitch + rect->left * image->format.bytesPerPixel;
            upload.bytes.insert(upload.bytes.end(), row, row + upload.width * image->format.bytesPerPixel);
        }
        recorded.uploads.push_back(std::move(upload));
        return 0;
    };
    return table;
}();

class TheoraGraphs : public graphics_test::SoftwareGraphics {
protected:
    // Registers the recording backend as Direct3D 11 and selects it, with hardware marked in use
    // and 1024 texture limits.
    void SetUp() override {
        SoftwareGraphics::SetUp();
        recorded = Uploads{};
        RegisterGraphicsBackend(kGraphicsApiD3D11, &kDeviceBackend);
        GraphicsApiCode = kGraphicsApiD3D11;
        DeviceCaps.hardwareInUse = 1;
        DeviceCaps.maxTextureSize = DeviceCaps.maxTextureWidth = DeviceCaps.maxTextureHeight = 1024;
    }
    // Undoes SetUp after the base teardown: the backend is unregistered, and the API code and caps
    // go back to software and default values.
    void TearDown() override {
        SoftwareGraphics::TearDown();
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        GraphicsApiCode = kGraphicsApiSoftware;
        DeviceCaps = DeviceCapabilities{};
    }
};

TEST_F(TheoraGraphs, LumaAndChromaGraphsHoldTheCurrentFramesPlanes) {
    TheoraFixture f;
    f.frameWidth = 48;
    f.frameHeight = 48;
    f.picWidth = 40;
    f.picHeight = 40;
    f.picX = 2;
    f.picY = 6;
    const std::vector<uint8_t> file = WriteTheoraFile(f);
    const std::vector<ReferenceFrame> reference = DecodeTheoraReference(file);
    // cpuOnly 0 asks for device graphs. The 40 x 40 picture gives a 40-wide luma graph and a 20 x
    // 20 chroma graph, halved on each side.
    OpenedMovie movie(file, 0);
    ASSERT_NE(movie.get(), nullptr);
    const DxHandleValue luma = GetTheoraLumaGraph(movie.get());
    const DxHandleValue chroma = GetTheoraChromaGraph(movie.get());
    ASSERT_NE(luma, -1);
    ASSERT_NE(chroma, -1);
    EXPECT_EQ(GetGraphHandleData(luma)->width, 40);
    EXPECT_EQ(GetGraphHandleData(chroma)->width, 20);
    EXPECT_EQ(GetGraphHandleData(chroma)->height, 20);
    EXPECT_EQ(GetTheoraDeviceSurface(movie.get()), nullptr);
    // Only Direct3D 9 makes a device surface.
    EXPECT_EQ(AttachTheoraDeviceSurface(movie.get(), 40, 40), -1);
    // This call returns 0 and leaves surfacePresent at 0, as no device surface was attached.
    EXPECT_EQ(UpdateTheoraFrameImage(movie.get(), 0, 0, 1, 0), 0);
    EXPECT_EQ(movie->surfacePresent, 0);

    SeekTheoraTimeFrame(movie.get(), 5);
    // Uploads are cleared after the seek, so only the next update's uploads are counted.
    recorded.uploads.clear();
    ASSERT_EQ(UpdateTheoraFrameImage(movie.get(), 0, 1, 0, 0), 1);
    ASSERT_EQ(recorded.uploads.size(), 2u);
    // The reference frame is already cropped to the picture. The luma upload must equal its Y
    // bytes, and the chroma upload its U and V interleaved pair by pair.
    const ReferenceFrame &frame = reference[movie->currentDataFrame];
    EXPECT_EQ(recorded.uploads[0].channels, 1);
    EXPECT_EQ(recorded.uploads[0].bytes, frame.y);
    std::vector<uint8_t> pairs;
    for (size_t i = 0; i < frame.u.size(); i++) {
        pairs.push_back(frame.u[i]);
        pairs.push_back(frame.v[i]);
    }
    EXPECT_EQ(recorded.uploads[1].channels, 2);
    EXPECT_EQ(recorded.uploads[1].bytes, pairs);
    // Already up to date: nothing more to do.
    EXPECT_EQ(UpdateTheoraFrameImage(movie.get(), 0, 1, 0, 0), 0);
}

TEST_F(TheoraGraphs, NoGraphsForCpuConversionOrBelowShaderLevel200) {
    struct Case {
        int cpuOnly, level;
    };
    // CPU conversion at shader level 300, and device conversion at levels 100 and 0 (both below
    // 200): none of them may make graphs.
    for (const Case c : {Case{1, 300}, Case{0, 100}, Case{0, 0}}) {
        recorded.shaderLevel = c.level;
        const int graphsBefore = GetGraphHandleCount();
        TheoraFixture f;
        OpenedMovie movie(WriteTheoraFile(f), c.cpuOnly);
        ASSERT_NE(movie.get(), nullptr);
        UpdateTheoraFrameImage(movie.get(), 1, 1, 1, 0);
        EXPECT_EQ(GetTheoraLumaGraph(movie.get()), -1) << c.cpuOnly << " " << c.level;
        EXPECT_EQ(GetTheoraChromaGraph(movie.get()), -1);
        // The graph count is checked while the movie is still open, and the CPU image must still
        // have pixels.
        EXPECT_EQ(GetGraphHandleCount(), graphsBefore);
        EXPECT_NE(GetTheoraFrameImage(movie.get())->pixels, nullptr);
    }
}

} // namespace
