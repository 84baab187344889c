/*
 * Checks the model layer's built-in images and the graphs made from them. The first test decodes
 * each embedded image with LoadBaseImage and compares every pixel with a per-column colour
 * function. The fixture tests reset the global ModelDefaultGraphs set before running. They then
 * check that a toon graph is made lazily for each kind, returned again from the cache, and made
 * anew once DeleteGraph clears the cached handle. They also check that CreateDefaultModelGraphs
 * makes the white and black graphs together.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/image/base_image.h"
#include "rezov/image/image_load.h"
#include "rezov/model/model_default_graphs.h"

namespace {

// One row of the image table: the embedded bytes, the byte count they must have, the decoded size,
// the header's pixel depth, the alpha bits, and the expected colour of column x.
struct BuiltIn {
    const char *name;
    const uint8_t *data;
    size_t size;
    size_t expectedSize;
    int width, height, bits, alphaBits;
    uint32_t (*pixel)(int x); // 0xAARRGGBB, same in every row
};

uint32_t White(int) {
    return 0xFFFFFFFFu;
}
uint32_t Black(int) {
    return 0xFF000000u;
}
// Four bands of 64 columns each. For example, x = 130 gives 130 / 64 = 2, so grey 0xAA and
// 0xFFAAAAAA. Only x below 256 stays inside the table, which matches the toon image's width.
uint32_t Steps(int x) {
    static const uint32_t grey[4] = {0x00, 0x55, 0xAA, 0xFF};
    const uint32_t g = grey[x / 64];
    return 0xFF000000u | g << 16 | g << 8 | g;
}

TEST(ModelDefaultImages, BuiltInImagesDecodeToTheirExactPixels) {
    const BuiltIn images[] = {
        {"white", kModelWhiteImage, sizeof kModelWhiteImage, 84, 8, 8, 32, 8, White},
        {"black", kModelBlackImage, sizeof kModelBlackImage, 76, 8, 8, 24, 0, Black},
        {"toon", kModelToonStepImage, sizeof kModelToonStepImage, 172, 256, 8, 24, 0, Steps},
    };
    for (const BuiltIn &entry : images) {
        SCOPED_TRACE(entry.name);
        // Checking the byte count first catches any change to an embedded array before decoding
        // hides it.
        EXPECT_EQ(entry.size, entry.expectedSize);
        EXPECT_EQ(entry.data[2], 10); // run-length true colour
        // Byte 16 of a TGA header is the pixel depth: 32 for the image with alpha, 24 for the two
        // without.
        EXPECT_EQ(entry.data[16], entry.bits);
        // The TGA footer ends with this 17-character signature and its terminating NUL, so the
        // final 18 bytes are compared, NUL included.
        EXPECT_EQ(std::memcmp(entry.data + entry.size - 18, "TRUEVISION-XFILE.", 18), 0);
        BaseImage image{};
        ASSERT_EQ(LoadBaseImage(nullptr, entry.data, static_cast<int64_t>(entry.size), 1, 0, &image, nullptr, nullptr),
                  0);
        EXPECT_EQ(image.width, entry.width);
        EXPECT_EQ(image.height, entry.height);
        EXPECT_EQ(image.format.alphaBits, entry.alphaBits);
        int wrong = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                int r, g, b, a;
                GetBaseImagePixel(&image, x, y, &r, &g, &b, &a);
                const uint32_t want = entry.pixel(x);
                // For images with no alpha bits the decoded alpha is ignored and forced to 0xFF,
                // so it matches the opaque expected colours.
                const uint32_t got = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
                                     static_cast<uint32_t>(b) |
                                     (entry.alphaBits ? static_cast<uint32_t>(a) << 24 : 0xFF000000u);
                // Mismatches are counted instead of asserted, so a bad 256 by 8 image yields one
                // failure rather than up to 2048.
                wrong += got != want ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
        ReleaseBaseImage(&image);
    }
}

using ModelDefaultGraphTest = graphics_test::SoftwareGraphics;

TEST_F(ModelDefaultGraphTest, ToonGraphsAreMadeOnceAndAgainAfterDeletion) {
    // The global set is reset so a handle cached by an earlier test can't make the lazy creation
    // look already done.
    ModelDefaultGraphs = ModelDefaultGraphSet{};
    // Only kinds -1 and -2 make a graph; 0 and -3 are refused with -1.
    EXPECT_EQ(GetDefaultToonGraph(0), -1);
    EXPECT_EQ(GetDefaultToonGraph(-3), -1);
    for (const int kind : {-1, -2}) {
        SCOPED_TRACE(kind);
        const DxHandleValue first = GetDefaultToonGraph(kind);
        ASSERT_GE(first, 0);
        EXPECT_EQ(GetDefaultToonGraph(kind), first);
        int width = 0, height = 0;
        GetGraphSize(first, &width, &height);
        EXPECT_EQ(width, 256);
        EXPECT_EQ(height, 8);
        ASSERT_EQ(DeleteGraph(first), 0);
        // Kind -1 maps to toonStep and -2 to toonSmooth. Deleting the graph must put the cached
        // field back to -1, so the next request makes a new graph rather than returning a dead
        // handle.
        EXPECT_EQ(kind == -1 ? ModelDefaultGraphs.toonStep : ModelDefaultGraphs.toonSmooth, -1);
        const DxHandleValue again = GetDefaultToonGraph(kind);
        EXPECT_GE(again, 0);
        EXPECT_NE(again, first);
        EXPECT_EQ(GetGraphHandleData(first), nullptr);
    }
    // The smooth ramp holds grey level x in column x.
    const GraphHandleData *smooth = GetGraphHandleData(ModelDefaultGraphs.toonSmooth);
    ASSERT_NE(smooth, nullptr);
    for (const int x : {0, 1, 100, 255}) {
        // Each channel holds x, so x * 0x010101 is the packed colour; for example, 100 gives
        // 0x646464.
        EXPECT_EQ(graphics_test::Rgb(&smooth->view, x, 5), static_cast<uint32_t>(x * 0x010101)) << x;
    }
}

TEST_F(ModelDefaultGraphTest, WhiteAndBlackAreMadeTogetherAndForgottenWhenDeleted) {
    ModelDefaultGraphs = ModelDefaultGraphSet{};
    ASSERT_GE(CreateDefaultModelGraphs(), 0);
    ASSERT_GE(ModelDefaultGraphs.white, 0);
    ASSERT_GE(ModelDefaultGraphs.black, 0);
    const GraphHandleData *white = GetGraphHandleData(ModelDefaultGraphs.white);
    const GraphHandleData *black = GetGraphHandleData(ModelDefaultGraphs.black);
    ASSERT_NE(white, nullptr);
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(graphics_test::Rgb(&white->view, 3, 3), 0xFFFFFFu);
    EXPECT_EQ(graphics_test::Rgb(&black->view, 3, 3), 0x000000u);
    // Deleting through the general DeleteGraph must also clear the cached white handle.
    DeleteGraph(ModelDefaultGraphs.white);
    EXPECT_EQ(ModelDefaultGraphs.white, -1);
}

} // namespace
