// JPEG and TIFF through their libraries: early ends, strips, declines and
// library messages sent to the layer's log.
#include <gtest/gtest.h>

#include "image_file_fixtures.h"
#include "support/log_capture.h"

namespace {

Rgba Smooth(int x, int y) {
    return {20 + x * 6, 30 + y * 5, 90, 255};
}

TEST(JpegDecoder, FileThatEndsEarlyStillDecodesAfterAWarning) {
    ImageFolder folder;
    WritePam(folder / "s.pam", 32, 32, false, Smooth);
    std::vector<uint8_t> file = Convert(folder / "s.pam", {"-quality", "90"}, folder / "s.jpg");
    ASSERT_GT(file.size(), 200u);
    // Keeping three quarters of the file cuts off the end of the compressed data. The loader still
    // succeeds and the library's warning reaches the log under the "JPEG: " prefix.
    file.resize(file.size() * 3 / 4);
    LogCapture log;
    OwnedImage image;
    ASSERT_EQ(RunLoader(LoadJpegImage, file, image.get()), 0);
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 32);
    EXPECT_NE(log.Raw().find("JPEG: Premature end of JPEG file"), std::string::npos) << log.Raw();
    // The top rows arrived whole.
    Rgba top = PixelOf(image.get(), 3, 0);
    // The tolerance of 12 allows for lossy coding. Smooth(3, 0).red is 38.
    EXPECT_NEAR(top.red, Smooth(3, 0).red, 12);
}

TEST(JpegDecoder, NonJpegDataIsDeclinedAndTheLibraryErrorLogged) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool libraryAsked;
    };
    // Inputs that start with 0xFF reach the library, whose error is logged under "JPEG: ". The PNG
    // signature and the empty input are declined before it, so nothing is logged.
    for (const Case &c : {Case{{0xFF, 0xD8}, true}, Case{{0xFF, 0x00, 1, 2, 3, 4}, true}, Case{{0xFF}, true},
                          Case{{0x89, 'P', 'N', 'G'}, false}, Case{{}, false}}) {
        LogCapture log;
        OwnedImage image;
        EXPECT_EQ(RunLoader(LoadJpegImage, c.bytes, image.get()), -1);
        EXPECT_EQ(image->pixels, nullptr);
        EXPECT_EQ(log.Raw().find("JPEG: ") != std::string::npos, c.libraryAsked) << log.Raw();
    }
}

TEST(JpegDecoder, InfoOnlyGivesTheSizeWithoutPixels) {
    ImageFolder folder;
    WritePam(folder / "s.pam", 9, 4, false, Smooth);
    std::vector<uint8_t> file = Convert(folder / "s.pam", {}, folder / "s.jpg");
    OwnedImage image;
    // The final 1 asks for the header only: width and height are set and no pixels are allocated.
    ASSERT_EQ(RunLoader(LoadJpegImage, file, image.get(), 1), 0);
    EXPECT_EQ(image->width, 9);
    EXPECT_EQ(image->height, 4);
    EXPECT_EQ(image->pixels, nullptr);
}

TEST(TiffDecoder, StripsAreStackedTopDownIncludingAShortLastStrip) {
    ImageFolder folder;
    WritePam(folder / "t.pam", 3, 20, false);
    // 20 rows at 16 rows per strip make one full strip and one strip of 4 rows.
    std::vector<uint8_t> file = Convert(folder / "t.pam", {"-define", "tiff:rows-per-strip=16"}, folder / "t.tif");
    OwnedImage image;
    ASSERT_EQ(RunLoader(LoadTiffImage, file, image.get()), 0);
    // 3 pixels of 4 bytes give a pitch of 12, with no row padding.
    EXPECT_EQ(image->pitch, 12);
    for (int y = 0; y < 20; y++) {
        for (int x = 0; x < 3; x++) {
            Rgba want = PatternPixel(x, y);
            // The source was written without alpha, so every decoded pixel is opaque.
            want.alpha = 255;
            ASSERT_EQ(PixelOf(image.get(), x, y), want) << x << "," << y;
        }
    }
}

TEST(TiffDecoder, DeclinesOtherDataBeforeTheLibraryAndDamageThroughIt) {
    LogCapture log;
    OwnedImage image;
    // "IM" is neither TIFF byte order mark, "II" nor "MM". It is declined before the library, so
    // the log has no "TIFF:" line.
    std::vector<uint8_t> im = {'I', 'M', 42, 0, 8, 0, 0, 0};
    EXPECT_EQ(RunLoader(LoadTiffImage, im, image.get()), -1);
    EXPECT_EQ(log.Raw().find("TIFF:"), std::string::npos);
    // This is a valid little-endian header whose first-directory offset points far past the data.
    // The library is reached and logs its error.
    std::vector<uint8_t> broken = {'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0, 1, 2, 3};
    EXPECT_EQ(RunLoader(LoadTiffImage, broken, image.get()), -1);
    EXPECT_NE(log.Raw().find("TIFF:"), std::string::npos);

    ImageFolder folder;
    WritePam(folder / "t.pam", 4, 4, false);
    std::vector<uint8_t> file = Convert(folder / "t.pam", {}, folder / "t.tif");
    file.resize(file.size() / 2); // strip data or the directory is gone
    EXPECT_EQ(RunLoader(LoadTiffImage, file, image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
}

} // namespace
