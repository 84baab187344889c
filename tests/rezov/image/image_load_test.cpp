// The image-load pipeline over files made by ImageMagick: every format into
// the expected pixels, the load options, alpha companions, mirroring, DIBs
// and the shared tables.
#include <gtest/gtest.h>

#include <cstring>

#include "image_file_fixtures.h"
#include "rezov/image/image_load.h"

namespace {

// Width and height differ, so a swapped axis or a mirror on the wrong axis shows up in the checked
// pixels.
constexpr int kWidth = 7, kHeight = 5;

// One row of the table: name names the test, options go to the converter before the target, and
// target may start with a coder prefix such as bmp3:.
struct FormatCase {
    const char *name;
    std::vector<std::string> options;
    const char *target;
    bool alphaSource; // the PAM has alpha
    bool keepsAlpha;  // the loaded image must carry it
    int bytesPerPixel;
    bool flipX = false, flipY = false; // the orientation flag turns the stored picture
    bool premultiplied = false;        // the reader hands out colours multiplied by alpha
};

class LoadsFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(LoadsFormat, IntoTheExactPixels) {
    const FormatCase &c = GetParam();
    ImageFolder folder;
    std::string source = folder / "source.pam";
    WritePam(source, kWidth, kHeight, c.alphaSource);
    std::string target = c.target;
    // The part up to the colon stays as the coder prefix and only the file name moves into the
    // folder, so "bmp3:p.bmp" becomes "bmp3:" followed by the folder path of p.bmp; without a
    // colon the whole target is a file name.
    size_t colon = target.find(':');
    target = colon == std::string::npos ? folder / target
                                        : target.substr(0, colon + 1) + (folder / target.substr(colon + 1));
    std::vector<uint8_t> file = Convert(source, c.options, target);
    ASSERT_FALSE(file.empty()) << "convert failed for " << c.name;
    OwnedImage image;
    ASSERT_EQ(LoadFromMemory(file, image.get()), 0) << c.name;
    ASSERT_EQ(image->width, kWidth);
    ASSERT_EQ(image->height, kHeight);
    EXPECT_EQ(image->format.bytesPerPixel, c.bytesPerPixel) << c.name;
    EXPECT_GE(image->pitch, kWidth * image->format.bytesPerPixel);
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            // Flipped cases read the pattern from the mirrored spot: for tgaTopRight, x = 0
            // expects PatternPixel(6, y).
            Rgba want = PatternPixel(c.flipX ? kWidth - 1 - x : x, c.flipY ? kHeight - 1 - y : y);
            Rgba got = PixelOf(image.get(), x, y);
            // When the loader need not keep alpha, the wanted alpha is taken from the result so
            // that only colour is compared.
            if (!c.keepsAlpha) {
                want.alpha = got.alpha;
            }
            if (c.premultiplied) {
                // Premultiplied cases want colour × alpha / 255 in integers, e.g. 200 at alpha 128
                // gives 100; the tolerance of 1 allows the reader to round where this truncates.
                for (int *channel : {&want.red, &want.green, &want.blue}) {
                    *channel = *channel * want.alpha / 255;
                }
                EXPECT_NEAR(got.red, want.red, 1) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(got.green, want.green, 1) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(got.blue, want.blue, 1) << c.name << " at " << x << "," << y;
                ASSERT_EQ(got.alpha, want.alpha);
                continue;
            }
            ASSERT_EQ(got, want) << c.name << " at " << x << "," << y;
        }
    }
}

// A name in the target gives the file type; options choose the variant.
INSTANTIATE_TEST_SUITE_P(
    Formats, LoadsFormat,
    testing::Values(
        FormatCase{"bmp24", {"-type", "TrueColor"}, "bmp3:p.bmp", false, false, 3},
        FormatCase{"bmp32v5", {"-type", "TrueColorAlpha"}, "bmp:p.bmp", true, false, 4},
        FormatCase{"bmp8v5", {"-type", "Palette"}, "bmp:p.bmp", false, false, 1},
        FormatCase{"bmp8rle", {"-type", "Palette", "-compress", "RLE"}, "bmp3:p.bmp", false, false, 1},
        FormatCase{"tga24", {"-type", "TrueColor", "-orient", "top-left"}, "p.tga", false, false, 3},
        FormatCase{
            "tga32rle", {"-type", "TrueColorAlpha", "-compress", "RLE", "-orient", "top-left"}, "p.tga", true, true, 4},
        FormatCase{
            "tgaMappedRle", {"-type", "Palette", "-compress", "RLE", "-orient", "top-left"}, "p.tga", false, false, 3},
        FormatCase{
            "tgaBottomLeft", {"-type", "TrueColor", "-orient", "bottom-left"}, "p.tga", false, false, 3, false, true},
        FormatCase{"tgaTopRight", {"-type", "TrueColor", "-orient", "top-right"}, "p.tga", false, false, 3, true},
        FormatCase{
            "tgaBottomRight", {"-type", "TrueColor", "-orient", "bottom-right"}, "p.tga", false, false, 3, true, true},
        FormatCase{"png24", {}, "png24:p.png", false, false, 3}, FormatCase{"png32", {}, "png32:p.png", true, true, 4},
        FormatCase{"png48", {}, "png48:p.png", false, false, 3}, FormatCase{"png64", {}, "png64:p.png", true, true, 4},
        FormatCase{"png8", {}, "png8:p.png", false, false, 1},
        FormatCase{"pngInterlaced", {"-interlace", "PNG"}, "png32:p.png", true, true, 4},
        FormatCase{"pngInterlaced8", {"-interlace", "PNG"}, "png8:p.png", false, false, 1},
        FormatCase{"tiffAlpha", {"-define", "tiff:rows-per-strip=2"}, "p.tif", true, true, 4, false, false, true},
        FormatCase{"tiffOneStrip", {}, "p.tif", false, false, 4},
        FormatCase{
            "ddsPlain", {"-define", "dds:compression=none", "-define", "dds:mipmaps=0"}, "p.dds", true, true, 4}),
    [](const testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.name); });

// A smooth picture, so that JPEG's loss stays small.
Rgba Gradient(int x, int y) {
    // Over the 16 × 16 picture, red runs from 40 to 160, green from 60 to 150 and blue from 200
    // down to 95, so no channel clips.
    return {40 + x * 8, 60 + y * 6, 200 - x * 4 - y * 3, 255};
}

TEST(ImageLoad, JpegLoadsWithinToleranceAsRgbGreyAndFromCmyk) {
    ImageFolder folder;
    std::string source = folder / "g.pam";
    WritePam(source, 16, 16, false, Gradient);
    struct Case {
        std::vector<std::string> options;
        int bytes;
        bool grey;
    };
    // Colour, greyscale and CMYK sources; CMYK is expected back as 3-byte colour and grey as 1
    // byte.
    for (const Case &c : {Case{{"-quality", "95"}, 3, false}, Case{{"-colorspace", "Gray"}, 1, true},
                          Case{{"-colorspace", "CMYK", "-quality", "95"}, 3, false}}) {
        std::vector<uint8_t> file = Convert(source, c.options, folder / "g.jpg");
        ASSERT_FALSE(file.empty());
        OwnedImage image;
        ASSERT_EQ(LoadFromMemory(file, image.get()), 0);
        ASSERT_EQ(image->format.bytesPerPixel, c.bytes);
        // With 16 pixels per row, that is 48 bytes for colour and 16 for grey.
        EXPECT_EQ(image->pitch, 16 * c.bytes); // no row padding
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 16; x++) {
                Rgba want = Gradient(x, y);
                if (c.grey) {
                    // The BT.601 luma weights in thousandths; the alpha of 0 does not matter,
                    // since only red, green and blue are compared.
                    int grey = (want.red * 299 + want.green * 587 + want.blue * 114) / 1000;
                    want = {grey, grey, grey, 0};
                }
                Rgba got = PixelOf(image.get(), x, y);
                // Lossy coding and chroma subsampling move a colour by a few steps.
                EXPECT_NEAR(got.red, want.red, 12) << x << "," << y;
                EXPECT_NEAR(got.green, want.green, 12) << x << "," << y;
                EXPECT_NEAR(got.blue, want.blue, 12) << x << "," << y;
            }
        }
    }
}

// Three failures: bytes no loader accepts, a null buffer with a size of 10, and a path that does
// not exist; after the first, the image still has no pixels.
TEST(ImageLoad, DataNoLoaderAcceptsFails) {
    OwnedImage image;
    std::string text = "just some text, not a picture at all";
    EXPECT_EQ(LoadFromMemory(std::vector<uint8_t>(text.begin(), text.end()), image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_EQ(LoadBaseImage(nullptr, nullptr, 10, 1, 0, image.get(), nullptr, nullptr), -1);
    std::u16string missing = u"/nonexistent/folder/none.png";
    EXPECT_EQ(LoadBaseImage(missing.c_str(), nullptr, 0, 0, 0, image.get(), nullptr, nullptr), -1);
}

TEST(ImageLoad, UserLoadersAreAskedFirstAndImagingComponentLast) {
    // Static so the captureless lambda below, which must convert to a loader function pointer, can
    // record its calls; cleared because a static outlives one run.
    static std::vector<std::string> asked;
    asked.clear();
    UserImageLoaders[0] = [](LoaderStream *, BaseImage *, int) {
        asked.push_back("user");
        return -1;
    };
    UserImageLoaderCount = 1;
    ImageLoadContext ctx;
    // The context takes the user loaders when it is set up: the global table is emptied right
    // after, yet loaderCount stays 1 and the lambda is still asked below.
    InitImageLoadContext(&ctx);
    UserImageLoaders[0] = nullptr;
    UserImageLoaderCount = 0;
    EXPECT_EQ(ctx.loaderCount, 1);
    std::vector<uint8_t> text(64, 'x');
    MemoryStream *memory = CreateMemoryStream(text.data(), text.size());
    // The memory stream's handle travels as an integer beside ctx.memStream.
    LoaderStream stream{ctx.memStream, reinterpret_cast<uintptr_t>(memory)};
    OwnedImage image;
    InitImagingComponent(); // the imaging component goes last from now on
    // 64 'x' bytes are no picture, so every loader refuses and the call gives -1; asked then holds
    // the user loader's single call.
    EXPECT_EQ(TryImageLoaders(&ctx, &stream, image.get()), -1);
    DeleteMemoryStream(memory);
    EXPECT_EQ(asked, std::vector<std::string>{"user"});
    EXPECT_EQ(ImagingComponentFirst, 1);
    // After InitImagingComponent, its table holds the one loader followed by a null end.
    EXPECT_EQ(ImagingComponentLoaderTable[0], &LoadImageWithImagingComponent);
    EXPECT_EQ(ImagingComponentLoaderTable[1], nullptr);
}

// 24-bit picture with magenta pixels in a column.
Rgba MagentaColumn(int x, int y) {
    // Column 2 is 0xFF00FF, the key colour passed in the next test.
    return x == 2 ? Rgba{255, 0, 255, 255} : PatternPixel(x, y);
}

TEST(ImageLoad, PremultiplyClearsTheTransparentColourOfImagesWithoutAlpha) {
    ImageFolder folder;
    WritePam(folder / "m.pam", kWidth, kHeight, false, MagentaColumn);
    std::vector<uint8_t> file = Convert(folder / "m.pam", {"-type", "TrueColor"}, "bmp3:" + folder / "m.bmp");
    ASSERT_FALSE(file.empty());
    OwnedImage cleared;
    // With the arguments 1, 1 and key 0xFF00FF, a 24-bit file comes back as 4 bytes with an 8-bit
    // alpha at the top: key pixels become 0 and the rest are opaque.
    ASSERT_EQ(LoadFromMemory(file, cleared.get(), 1, 1, 0xFF00FF), 0);
    ASSERT_EQ(cleared->format.bytesPerPixel, 4);
    ASSERT_EQ(cleared->format.alphaMask, 0xFF000000u);
    for (int y = 0; y < kHeight; y++) {
        EXPECT_EQ(cleared.Pixel32(2, y), 0u);
        Rgba p = PatternPixel(3, y);
        // An opaque neighbour packs as 0xFF, red, green, blue from high byte to low.
        EXPECT_EQ(cleared.Pixel32(3, y), 0xFF000000u | p.red << 16 | p.green << 8 | p.blue);
    }
    OwnedImage kept;
    // A further 1 after the key, or mode 2 instead of 1, leaves the image at 3 bytes.
    ASSERT_EQ(LoadFromMemory(file, kept.get(), 1, 1, 0xFF00FF, 1), 0);
    EXPECT_EQ(kept->format.bytesPerPixel, 3);
    OwnedImage otherMode;
    ASSERT_EQ(LoadFromMemory(file, otherMode.get(), 1, 2, 0xFF00FF), 0);
    EXPECT_EQ(otherMode->format.bytesPerPixel, 3);
}

TEST(ImageLoad, PremultiplyMultipliesColoursByAlpha) {
    ImageFolder folder;
    WritePam(folder / "h.pam", 2, 1, true, [](int x, int) { return Rgba{255, 100, 7, x == 0 ? 128 : 255}; });
    std::vector<uint8_t> file = Convert(folder / "h.pam", {}, "png32:" + folder / "h.png");
    OwnedImage image;
    ASSERT_EQ(LoadFromMemory(file, image.get(), 1), 0);
    EXPECT_EQ(image.Pixel32(0, 0), 0x80803203u); // 255 x 128 / 255 = 128, 100 -> 50, 7 -> 3
    // Alpha 255 leaves the colour as it was.
    EXPECT_EQ(image.Pixel32(1, 0), 0xFFFF6407u);
}

TEST(ImageLoad, MirrorOneMirrorsAndOtherValuesDoNot) {
    ImageFolder folder;
    WritePam(folder / "p.pam", kWidth, kHeight, true);
    std::vector<uint8_t> file = Convert(folder / "p.pam", {}, "png32:" + folder / "p.png");
    OwnedImage mirrored, plain;
    // Only a mirror argument of exactly 1 mirrors; 2 leaves the picture as stored.
    ASSERT_EQ(LoadFromMemory(file, mirrored.get(), 0, 0, 0, 0, 1), 0);
    ASSERT_EQ(LoadFromMemory(file, plain.get(), 0, 0, 0, 0, 2), 0);
    for (int x = 0; x < kWidth; x++) {
        EXPECT_EQ(PixelOf(mirrored.get(), x, 1), PatternPixel(kWidth - 1 - x, 1));
        EXPECT_EQ(PixelOf(plain.get(), x, 1), PatternPixel(x, 1));
    }
}

TEST(ImageLoad, MirrorHandlesEveryPixelSizeAndRefusesEmptyImages) {
    for (int bytes = 1; bytes <= 4; bytes++) {
        BaseImage image{};
        image.format.bytesPerPixel = static_cast<uint8_t>(bytes);
        // 3 pixels of up to 4 bytes fill a 12-byte row, so for smaller pixels part of each row is
        // padding that the checks below do not look at.
        uint8_t pixels[3 * 4 * 2];
        for (int i = 0; i < static_cast<int>(sizeof(pixels)); i++) {
            pixels[i] = static_cast<uint8_t>(i);
        }
        image.pixels = pixels;
        image.width = 3;
        image.height = 2;
        image.pitch = 12;
        ASSERT_EQ(MirrorBaseImage(&image), 0);
        for (int y = 0; y < 2; y++) {
            for (int b = 0; b < bytes; b++) {
                // The first and last pixels swap and the middle one stays: with 2 bytes per pixel,
                // row 0 starts with bytes 4 and 5.
                EXPECT_EQ(pixels[y * 12 + b], y * 12 + 2 * bytes + b);
                EXPECT_EQ(pixels[y * 12 + bytes + b], y * 12 + bytes + b);
                EXPECT_EQ(pixels[y * 12 + 2 * bytes + b], y * 12 + b);
            }
        }
    }
    BaseImage empty{};
    // No pixels and no size: refused with -1.
    EXPECT_EQ(MirrorBaseImage(&empty), -1);
}

TEST(ImageLoad, AlphaFileNameGoesBeforeTheFileNamesExtension) {
    struct Case {
        std::u16string path, expected;
    };
    // Only the last path part gets "_a" before its extension: "dir.old/face" has none, so the
    // suffix goes at the end, and backslashes count as separators too.
    for (const Case &c :
         {Case{u"pic/face.png", u"pic/face_a.png"}, Case{u"dir.old/face", u"dir.old/face_a"}, Case{u"face", u"face_a"},
          Case{u"a.b.png", u"a.b_a.png"}, Case{u"Pic\\x.y\\Face.BMP", u"Pic\\x.y\\Face_a.BMP"},
          Case{u"日本/絵.png", u"日本/絵_a.png"}}) {
        // kAlphaFileNameBytes counts bytes, so half of it is the number of char16_t units.
        char16_t out[kAlphaFileNameBytes / 2];
        MakeAlphaFileName(c.path.c_str(), out);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
    std::u16string longPath(4000, u'x');
    char16_t out[kAlphaFileNameBytes / 2 + 8];
    std::fill(std::begin(out), std::end(out), u'#');
    MakeAlphaFileName(longPath.c_str(), out);
    // A 4000-character path is cut to one unit less than the buffer, leaving room for the
    // terminator, and the '#' just past the buffer shows that nothing is written beyond it.
    EXPECT_EQ(std::u16string(out).size(), kAlphaFileNameBytes / 2 - 1);
    EXPECT_EQ(out[kAlphaFileNameBytes / 2], u'#');
}

TEST(ImageLoad, AlphaCompanionLoadsFromTheUnderscoreAFile) {
    ImageFolder folder;
    WritePam(folder / "p.pam", kWidth, kHeight, false);
    ASSERT_FALSE(Convert(folder / "p.pam", {}, "png24:" + folder / "face.png").empty());
    ImageLoadContext ctx;
    InitImageLoadContext(&ctx);
    std::u16string path = Wide(folder / "face.png");
    OwnedImage colour, alpha;
    // Without face_a.png, the colour image loads, the result is 1 and alpha stays empty.
    EXPECT_EQ(LoadImageWithAlphaFile(&ctx, path.c_str(), nullptr, 0, 0, nullptr, 0, 0, colour.get(), alpha.get(), 0, 0),
              1);
    EXPECT_EQ(alpha->pixels, nullptr);
    // Released before the same images are loaded again.
    ReleaseBaseImage(colour.get());

    ASSERT_FALSE(Convert(folder / "p.pam", {"-colorspace", "Gray"}, "png8:" + folder / "face_a.png").empty());
    // Once the grey face_a.png exists, the companion loads and the result is 0.
    EXPECT_EQ(LoadImageWithAlphaFile(&ctx, path.c_str(), nullptr, 0, 0, nullptr, 0, 0, colour.get(), alpha.get(), 0, 0),
              0);
    EXPECT_EQ(alpha->width, kWidth);
    ReleaseBaseImage(colour.get());
    ReleaseBaseImage(alpha.get());

    std::vector<uint8_t> alphaBytes = ReadBytes(folder / "face_a.png");
    // Alpha bytes given in memory with the flag 1 also give 0; with the flag 2 and no bytes, the
    // result is 1 even though face_a.png exists.
    EXPECT_EQ(LoadImageWithAlphaFile(&ctx, path.c_str(), nullptr, 0, 0, alphaBytes.data(),
                                     static_cast<int64_t>(alphaBytes.size()), 1, colour.get(), alpha.get(), 0, 0),
              0);
    ReleaseBaseImage(colour.get());
    ReleaseBaseImage(alpha.get());
    EXPECT_EQ(LoadImageWithAlphaFile(&ctx, path.c_str(), nullptr, 0, 0, nullptr, 0, 2, colour.get(), alpha.get(), 0, 0),
              1);
    std::u16string missing = Wide(folder / "none.png");
    // A missing colour file gives -1.
    EXPECT_EQ(
        LoadImageWithAlphaFile(&ctx, missing.c_str(), nullptr, 0, 0, nullptr, 0, 0, colour.get(), alpha.get(), 0, 0),
        -1);
}

TEST(ImageLoad, TopLeftPixelColourMovesEachFieldToTheTopOfItsByte) {
    struct Case {
        int (*setter)(ColorFormat *);
        uint32_t pixel;
        uint32_t expected;
    };
    // Each field is scaled to the top of an 8-bit byte: 5 bits of 31 become 0xF8 and 6 bits of 63
    // become 0xFC; spare bits are dropped and alpha is kept.
    for (const Case &c : {Case{SetColorFormatR5G6B5, 0xFFFF, 0xF8FCF8}, Case{SetColorFormatX1R5G5B5, 0x7C00, 0xF80000},
                          Case{SetColorFormatARGB8, 0x80123456, 0x80123456},
                          Case{SetColorFormatXRGB8, 0xAA123456, 0x123456}, Case{SetColorFormatRGB8, 0x0000FF, 0xFF}}) {
        BaseImage image{};
        c.setter(&image.format);
        uint8_t pixel[4];
        std::memcpy(pixel, &c.pixel, 4);
        image.pixels = pixel;
        EXPECT_EQ(GetTopLeftPixelColor(&image), c.expected);
    }
    BaseImage none{};
    SetColorFormatARGB8(&none.format);
    // With no pixels, the result is 0.
    EXPECT_EQ(GetTopLeftPixelColor(&none), 0u);
}

TEST(ImageLoad, BaseImageSystemFillsTheSharedTablesOnce) {
    // Terminating first gives a known state whatever earlier tests did; a second terminate, like a
    // second init, gives -1.
    TerminateBaseImageSystem();
    EXPECT_EQ(TerminateBaseImageSystem(), -1);
    ASSERT_EQ(InitBaseImageSystem(), 0);
    EXPECT_EQ(InitBaseImageSystem(), -1);
    EXPECT_EQ(ClampTable[0], 0);
    // ClampTable is offset by 512: index 512 + 100 gives 100, while index 0 gives 0 and index 1279
    // gives 255.
    EXPECT_EQ(ClampTable[512 + 100], 100);
    EXPECT_EQ(ClampTable[1279], 255);
    EXPECT_EQ(YuvToRgbTables[0][0], -3346944);
    EXPECT_EQ(YuvToRgbTables[1][0], 819968);
    EXPECT_EQ(YuvToRgbTables[2][0], 1704960);
    EXPECT_EQ(YuvToRgbTables[3][0], -4231936);
    EXPECT_EQ(YuvToRgbTables[4][0], -305120);
    EXPECT_EQ(YuvToRgbTables[0][255], 26148 * 127);
    // AlphaMulTable truncates a × b / 255: 100 × 100 / 255 = 39.2 gives 39.
    EXPECT_EQ(AlphaMulTable[255][128], 128);
    EXPECT_EQ(AlphaMulTable[100][100], 39);
    // The division values match a × 255 / b truncated and capped at 255: 100 × 255 / 200 = 127.5
    // gives 127, 200 × 255 / 100 = 510 gives 255, and a divisor of 0 gives 0.
    EXPECT_EQ(AlphaDivTable[100][200], 127);
    EXPECT_EQ(AlphaDivTable[200][100], 255);
    EXPECT_EQ(AlphaDivTable[5][0], 0);
    EXPECT_EQ(ImagingComponentFirst, 1);
    EXPECT_EQ(TerminateBaseImageSystem(), 0);
}

} // namespace
