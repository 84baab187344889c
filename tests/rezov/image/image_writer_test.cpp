// PNG and JPEG writing: layouts, round trips through the loaders, and the
// failures that must leave an earlier file untouched.
#include <gtest/gtest.h>

#include <filesystem>

#include "image_file_fixtures.h"
#include "rezov/image/image_writer.h"

namespace {

// An image of the test pattern in a layout made by the allocator.
void MakePattern(int (*create)(int, int, BaseImage *, std::source_location), int width, int height, OwnedImage &out) {
    // An ASSERT failing here returns only from this helper, so the caller carries on with whatever
    // image it has.
    ASSERT_EQ(create(width, height, out.get(), std::source_location::current()), 0);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            Rgba p = PatternPixel(x, y);
            SetBaseImagePixel(out.get(), x, y, p.red, p.green, p.blue, p.alpha);
        }
    }
}

// Sorted names, so a test can show that only the expected files remain and no temporary file is
// left.
std::vector<std::string> FolderEntries(const ImageFolder &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ImageWriter, PngIsRgbWithoutAlphaAndRgbaWithItAndLoadsBackExactly) {
    struct Case {
        int (*create)(int, int, BaseImage *, std::source_location);
        int colourType;
        bool alpha;
    };
    // PNG colour type 2 is RGB and 6 is RGBA; XRGB is written as RGB since its top byte is not
    // alpha.
    for (const Case &c : {Case{CreateBaseImageRGB8, 2, false}, Case{CreateBaseImageARGB8, 6, true},
                          Case{CreateBaseImageXRGB8, 2, false}}) {
        ImageFolder folder;
        OwnedImage image;
        MakePattern(c.create, 7, 5, image);
        std::u16string path = Wide(folder / "shot.png");
        ASSERT_EQ(SaveBaseImageToPng(path.c_str(), image.get(), 6), 0);
        std::vector<uint8_t> file = ReadBytes(folder / "shot.png");
        ASSERT_GT(file.size(), 26u);
        // In a PNG, the 8-byte signature, the IHDR length and type, then width and height of 4
        // bytes each put bit depth at offset 24 and colour type at 25.
        EXPECT_EQ(file[24], 8);            // bit depth
        EXPECT_EQ(file[25], c.colourType); // colour type
        OwnedImage back;
        ASSERT_EQ(LoadFromMemory(file, back.get()), 0);
        for (int y = 0; y < 5; y++) {
            for (int x = 0; x < 7; x++) {
                Rgba want = PatternPixel(x, y), got = PixelOf(back.get(), x, y);
                if (!c.alpha) {
                    want.alpha = got.alpha;
                }
                ASSERT_EQ(got, want) << x << "," << y;
            }
        }
        // Saving leaves exactly the one file in the folder.
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"shot.png"});
    }
}

TEST(ImageWriter, PalettePixelsAreWrittenAsTheirColours) {
    ImageFolder folder;
    OwnedImage image;
    ASSERT_EQ(CreateBaseImagePalette8(3, 1, image.get()), 0);
    // Two palette entries are set; the saved file loads back as 3-byte colour, so palette indexes
    // are written as their colours.
    image->format.palette[5] = 0x00102030;
    image->format.palette[9] = 0x00A0B0C0;
    image->pixels[0] = 5;
    image->pixels[1] = 9;
    image->pixels[2] = 5;
    std::u16string path = Wide(folder / "p.png");
    ASSERT_EQ(SaveBaseImageToPng(path.c_str(), image.get(), 9), 0);
    OwnedImage back;
    ASSERT_EQ(LoadFromMemory(ReadBytes(folder / "p.png"), back.get()), 0);
    EXPECT_EQ(pixel_io::Load24(back.Row(0)), 0x102030u);
    EXPECT_EQ(pixel_io::Load24(back.Row(0) + 3), 0xA0B0C0u);
}

TEST(ImageWriter, EveryCompressionLevelLoadsBackAndABadLevelKeepsTheOldFile) {
    ImageFolder folder;
    OwnedImage image;
    MakePattern(CreateBaseImageARGB8, 40, 30, image);
    std::u16string path = Wide(folder / "shot.png");
    // Levels 0 to 9 all give a file that loads back.
    for (int level = 0; level <= 9; level++) {
        ASSERT_EQ(SaveBaseImageToPng(path.c_str(), image.get(), level), 0) << level;
        OwnedImage back;
        ASSERT_EQ(LoadFromMemory(ReadBytes(folder / "shot.png"), back.get()), 0);
        EXPECT_EQ(PixelOf(back.get(), 6, 4), PatternPixel(6, 4));
    }
    std::vector<uint8_t> before = ReadBytes(folder / "shot.png");
    EXPECT_EQ(SaveBaseImageToPng(path.c_str(), image.get(), 42), -1); // zlib refuses the level
    // A failed save leaves the earlier file byte for byte, and FolderEntries shows no leftover
    // file.
    EXPECT_EQ(ReadBytes(folder / "shot.png"), before);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"shot.png"});
}

TEST(ImageWriter, JpegIsBaselineEvenForOnePixelAndLoadsBack) {
    ImageFolder folder;
    OwnedImage one;
    MakePattern(CreateBaseImageRGB8, 1, 1, one);
    std::u16string path = Wide(folder / "one.jpg");
    ASSERT_EQ(SaveBaseImageToJpeg(path.c_str(), one.get(), 95), 0);
    std::vector<uint8_t> file = ReadBytes(folder / "one.jpg");
    // Looks for the byte pair 0xFF, marker anywhere in the file: 0xC0 starts a baseline frame,
    // 0xC2 a progressive one.
    auto has = [&](uint8_t marker) {
        for (size_t i = 0; i + 1 < file.size(); i++) {
            if (file[i] == 0xFF && file[i + 1] == marker) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has(0xC0));  // baseline frame
    EXPECT_FALSE(has(0xC2)); // never progressive
    OwnedImage back;
    ASSERT_EQ(LoadFromMemory(file, back.get()), 0);
    EXPECT_EQ(back->width, 1);
    Rgba got = PixelOf(back.get(), 0, 0), want = PatternPixel(0, 0);
    // A lossy single pixel may move by up to 8 steps.
    EXPECT_NEAR(got.red, want.red, 8);
    EXPECT_NEAR(got.green, want.green, 8);
    EXPECT_NEAR(got.blue, want.blue, 8);

    OwnedImage big;
    MakePattern(CreateBaseImageARGB8, 64, 48, big);
    std::u16string high = Wide(folder / "high.jpg"), low = Wide(folder / "low.jpg");
    ASSERT_EQ(SaveBaseImageToJpeg(high.c_str(), big.get(), 95), 0);
    ASSERT_EQ(SaveBaseImageToJpeg(low.c_str(), big.get(), 10), 0);
    // Quality 95 must make a bigger file than quality 10.
    EXPECT_GT(ReadBytes(folder / "high.jpg").size(), ReadBytes(folder / "low.jpg").size());
}

TEST(ImageWriter, MissingFolderOrEmptyImageFailsWithoutWritingAnything) {
    ImageFolder folder;
    OwnedImage image;
    MakePattern(CreateBaseImageRGB8, 2, 2, image);
    std::u16string nowhere = Wide(folder / "no/such/folder/a.png");
    // A path inside a folder that does not exist fails for both writers.
    EXPECT_EQ(SaveBaseImageToPng(nowhere.c_str(), image.get(), 6), -1);
    EXPECT_EQ(SaveBaseImageToJpeg(nowhere.c_str(), image.get(), 90), -1);
    BaseImage empty{};
    std::u16string path = Wide(folder / "a.png");
    // An empty image fails too, and no file is made in either case.
    EXPECT_EQ(SaveBaseImageToPng(path.c_str(), &empty, 6), -1);
    EXPECT_EQ(SaveBaseImageToJpeg(path.c_str(), &empty, 90), -1);
    EXPECT_TRUE(FolderEntries(folder).empty());
}

TEST(ImageWriter, ReplacesAnExistingFileFoundIgnoringCase) {
    ImageFolder folder;
    std::filesystem::create_directory(folder / "Shots");
    WriteBytes(folder / "Shots/Screen.png", {1, 2, 3});
    OwnedImage image;
    MakePattern(CreateBaseImageRGB8, 2, 2, image);
    // The folder and file names differ only in case from what exists, and a backslash separates
    // them, yet the save replaces Shots/Screen.png instead of adding a file.
    std::u16string path = Wide(folder / "shots\\SCREEN.png");
    ASSERT_EQ(SaveBaseImageToPng(path.c_str(), image.get(), 6), 0);
    OwnedImage back;
    EXPECT_EQ(LoadFromMemory(ReadBytes(folder / "Shots/Screen.png"), back.get()), 0);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"Shots"});
}

} // namespace
