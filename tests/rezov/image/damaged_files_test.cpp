// Damaged images of every format through the whole pipeline: cut at many
// lengths and with bytes overwritten. A load either fails or gives an image
// whose every row lies inside its pixel block (the sanitizer build checks
// the reads).
#include <gtest/gtest.h>

#include "image_file_fixtures.h"
#include "rezov/base/memory.h"

namespace {

// Reads every byte that the image's size says it holds.
uint64_t TouchAll(const BaseImage &image) {
    // Block-compressed images are read as one flat run of GetBaseImageDataSize bytes, taken six
    // times when imageCount is 6; any other count reads one image's worth.
    uint64_t sum = 0;
    if (image.format.blockKind != 0) {
        int64_t bytes = GetBaseImageDataSize(&image) * (image.imageCount == 6 ? 6 : 1);
        for (int64_t i = 0; i < bytes; i++) {
            sum += image.pixels[i];
        }
        return sum;
    }
    // Other images are read row by row, stepping by pitch but reading only width times
    // bytesPerPixel bytes, so row padding is never touched; the product is taken in 64 bits so a
    // large width cannot overflow int.
    const int64_t rowBytes = static_cast<int64_t>(image.width) * image.format.bytesPerPixel;
    for (int y = 0; y < image.height; y++) {
        const uint8_t *row = image.pixels + static_cast<int64_t>(y) * image.pitch;
        for (int64_t i = 0; i < rowBytes; i++) {
            sum += row[i];
        }
    }
    return sum;
}

struct Outcome {
    int loads = 0, successes = 0;
};

// Any nonzero result is a failure and must leave no pixel block behind; a success must give
// positive sizes, a pixel block and rows that fit their pitch, and then every byte the image
// claims is read.
void Check(const std::vector<uint8_t> &bytes, Outcome &outcome, const std::string &what) {
    OwnedImage image;
    outcome.loads++;
    if (LoadFromMemory(bytes, image.get()) != 0) {
        EXPECT_EQ(image->pixels, nullptr) << what;
        return;
    }
    outcome.successes++;
    ASSERT_GT(image->width, 0) << what;
    ASSERT_GT(image->height, 0) << what;
    ASSERT_NE(image->pixels, nullptr) << what;
    // For example a 9-pixel row at 4 bytes per pixel needs a pitch of at least 36; block images
    // carry no pitch and are skipped here.
    ASSERT_TRUE(image->format.blockKind != 0 || image->pitch >= image->width * image->format.bytesPerPixel) << what;
    TouchAll(image.image);
    // A write past a block breaks the heap's own records, which this walks.
    CheckMemAlloc();
}

// Gives 16 converted files and 2 raw ones, 18 in all, the count both tests rely on.
std::vector<std::vector<uint8_t>> Fixtures(const ImageFolder &folder) {
    WritePam(folder / "p.pam", 9, 7, true);
    struct Make {
        std::vector<std::string> options;
        std::string target;
    };
    std::vector<std::vector<uint8_t>> files;
    for (const Make &m :
         {Make{{"-type", "TrueColor"}, "bmp3:f.bmp"}, Make{{"-type", "Palette", "-compress", "RLE"}, "bmp3:f.bmp"},
          Make{{"-colors", "16", "-type", "Palette"}, "bmp3:f.bmp"}, Make{{"-type", "TrueColorAlpha"}, "bmp:f.bmp"},
          Make{{"-compress", "RLE"}, "f.tga"}, Make{{"-type", "Palette", "-compress", "RLE"}, "f.tga"},
          Make{{}, "png32:f.png"}, Make{{"-interlace", "PNG"}, "png8:f.png"}, Make{{}, "png48:f.png"},
          Make{{"-colorspace", "Gray", "-depth", "2"}, "png:f.png"}, Make{{"-quality", "80"}, "f.jpg"},
          Make{{"-interlace", "JPEG"}, "f.jpg"}, Make{{"-define", "tiff:rows-per-strip=3"}, "f.tif"},
          Make{{"-compress", "LZW"}, "f.tif"}, Make{{"-define", "dds:compression=dxt5"}, "f.dds"},
          Make{{"-define", "dds:compression=none"}, "f.dds"}}) {
        // A target with a format prefix such as "bmp3:f.bmp" becomes "bmp3:<folder>/f.bmp"; only
        // the part after the colon is a path, which Convert strips again to read the file back.
        size_t colon = m.target.find(':');
        std::string target = colon == std::string::npos
                                 ? folder / m.target
                                 : m.target.substr(0, colon + 1) + (folder / m.target.substr(colon + 1));
        files.push_back(Convert(folder / "p.pam", m.options, target));
        EXPECT_FALSE(files.back().empty()) << m.target;
    }
    // The raw formats.
    std::vector<uint8_t> bgra = {'B', 'G', 'R', 'A', 8, 8, 8, 8, 3, 0, 0, 0, 2, 0, 0, 0};
    // Header of 4, 8, 8, 8, 8 and little-endian 3 and 2, so 3 x 2 pixels at 4 bytes each: 24 bytes
    // of 0x55.
    bgra.resize(bgra.size() + 24, 0x55);
    files.push_back(bgra);
    // Width 2, height 2, pitch 8, no mips or images, data at offset 41 (straight after these 41
    // header bytes), 16 data bytes, then the five format bytes; channel counts and bits are
    // nonzero, so no mask block follows.
    std::vector<uint8_t> dbim = {'D', 'B', 'I', 'M', 2, 0, 0, 0,  2, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0,   0,   0,   41,  0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 4, 8, 0, 4};
    dbim.resize(dbim.size() + 16, 0x66);
    files.push_back(dbim);
    return files;
}

TEST(DamagedFiles, CutFilesFailOrStayInsideTheirBlocks) {
    ImageFolder folder;
    Outcome outcome;
    for (const std::vector<uint8_t> &file : Fixtures(folder)) {
        ASSERT_FALSE(file.empty());
        Check(file, outcome, "whole");
        // Files over 400 bytes are cut at about 200 evenly spaced lengths (2000 bytes gives a step
        // of 10); smaller files at every length, from 0 up to one byte short.
        size_t step = file.size() > 400 ? file.size() / 200 : 1;
        for (size_t length = 0; length < file.size(); length += step) {
            // Each cut is its own vector, so a read past its end falls outside the block.
            Check(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<ptrdiff_t>(length)), outcome,
                  "cut at " + std::to_string(length));
        }
    }
    EXPECT_GT(outcome.loads, 1000);
    EXPECT_GT(outcome.successes, 18); // at least every whole file
}

TEST(DamagedFiles, OverwrittenBytesFailOrStayInsideTheirBlocks) {
    ImageFolder folder;
    Outcome outcome;
    // A fixed seed gives the same damage on every run, so a failure repeats.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        // The low bits of this recurrence repeat quickly, so they are shifted away.
        return seed >> 8;
    };
    for (const std::vector<uint8_t> &file : Fixtures(folder)) {
        ASSERT_FALSE(file.empty());
        for (int trial = 0; trial < 150; trial++) {
            std::vector<uint8_t> damaged = file;
            // Headers are where sizes live: hit the first 128 bytes more often.
            int hits = 1 + static_cast<int>(next() % 4);
            for (int h = 0; h < hits; h++) {
                // Even trials aim at the first 128 bytes (the whole file if shorter), odd trials
                // at any byte.
                size_t span = trial % 2 == 0 ? std::min<size_t>(damaged.size(), 128) : damaged.size();
                size_t at = next() % span;
                uint32_t kind = next() % 3;
                // A byte becomes 0xFF, 0x00 or is XORed with a random value; the XOR leaves it
                // unchanged when that value's low byte is zero.
                damaged[at] = kind == 0 ? 0xFF : kind == 1 ? 0x00 : static_cast<uint8_t>(damaged[at] ^ next());
            }
            Check(damaged, outcome, "trial " + std::to_string(trial));
        }
    }
    // 18 fixtures times 150 trials each.
    EXPECT_EQ(outcome.loads, 18 * 150);
}

} // namespace
