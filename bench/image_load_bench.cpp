// Loading a 640 x 480 picture through the whole pipeline from memory, per
// format (the own PNG decoder against libpng on the same file), and writing
// a screenshot-sized PNG and JPEG. Reports bytes of decoded pixels per second.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rezov/file/memory_stream.h"
#include "rezov/file/path_resolve.h"
#include "rezov/image/image_decoders.h"
#include "rezov/image/image_load.h"
#include "rezov/image/image_writer.h"

// posix_spawnp needs the environment to hand on to convert, and no standard header declares
// environ by default.
extern char **environ;

namespace {

// The byte counts below always assume 4 bytes per pixel at this size, whatever the file format.
constexpr int kWidth = 640, kHeight = 480;

// A photo-like gradient with some noise, so that compressors meet real work.
void FillPicture(BaseImage *image) {
    // A fixed seed makes every run write the same picture. seed >> 29 keeps the top 3 bits, so
    // noise is 0-7 and the last value passed runs from 0xC0 to 0xC7.
    uint32_t seed = 12345;
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
            seed = seed * 1664525u + 1013904223u;
            int noise = static_cast<int>(seed >> 29);
            SetBaseImagePixel(image, x, y, (x / 3 + noise) & 0xFF, (y / 2 + noise) & 0xFF, (x + y) / 5 & 0xFF,
                              0xC0 + noise);
        }
    }
}

std::string TempPath(const char *name) {
    // For example, "picture.png" becomes vesk_bench_picture.png in the system temporary folder.
    // Each run overwrites the same files.
    return (std::filesystem::temp_directory_path() / (std::string("vesk_bench_") + name)).string();
}

std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// ImageMagick's convert, without a shell between.
bool RunConvert(const std::string &from, const std::string &to) {
    // posix_spawnp takes non-const char pointers, and the list must end in nullptr.
    std::vector<char *> argv = {const_cast<char *>("convert"), const_cast<char *>(from.c_str()),
                                const_cast<char *>(to.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH for convert. A nonzero result means convert could not be started,
    // so the caller gets false and caches an empty file.
    if (posix_spawnp(&pid, "convert", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // waitpid blocks until convert ends. Only a normal exit with status 0 counts as success; a
    // signal or a nonzero exit gives false.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The picture written by the layer's own writers, or converted from a PNG by
// ImageMagick for the formats the layer does not write.
const std::vector<uint8_t> &PictureFile(const std::string &format) {
    // The cache is searched linearly by format string, so each format's file is built at most once
    // per program.
    static std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (auto &entry : files) {
        if (entry.first == format) {
            return entry.second;
        }
    }
    BaseImage image{};
    CreateBaseImageARGB8(kWidth, kHeight, &image);
    FillPicture(&image);
    // The PNG is always written first: it is both the "png" result and the input that convert
    // reads for bmp, tga and tif.
    std::string png = TempPath("picture.png");
    SaveBaseImageToPng(Utf8ToUtf16(png).c_str(), &image, 6);
    std::string path = png;
    if (format == "jpg") {
        path = TempPath("picture.jpg");
        // JPEG comes from the layer's own writer at quality 90, not from convert.
        SaveBaseImageToJpeg(Utf8ToUtf16(path).c_str(), &image, 90);
    } else if (format != "png") {
        path = TempPath(("picture." + format).c_str());
        if (!RunConvert(png, path)) {
            path.clear();
        }
    }
    ReleaseBaseImage(&image);
    // A failed conversion caches an empty vector, so later calls for that format return empty
    // without retrying, and the loader benchmark skips it.
    files.emplace_back(format, path.empty() ? std::vector<uint8_t>{} : ReadFile(path));
    return files.back().second;
}

void BM_LoadFromMemory(benchmark::State &state, std::string format) {
    const std::vector<uint8_t> &file = PictureFile(format);
    if (file.empty()) {
        state.SkipWithError("no picture file (ImageMagick missing?)");
        return;
    }
    for (auto _ : state) {
        BaseImage image{};
        // A null path with the buffer and its length; the other arguments stay the same for every
        // format. On failure the run is marked and left, so no further iterations count.
        if (LoadBaseImage(nullptr, file.data(), static_cast<int64_t>(file.size()), 1, 0, &image, nullptr, nullptr) !=
            0) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(image.pixels);
        ReleaseBaseImage(&image);
    }
    // The rate is in decoded pixel bytes, 1,228,800 per load, not in file bytes, so formats with
    // different file sizes compare on the same output.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void BM_PngDecoder(benchmark::State &state, ImageLoaderFunc loader) {
    const std::vector<uint8_t> &file = PictureFile("png");
    for (auto _ : state) {
        // A fresh memory stream each iteration makes every decode start at the beginning of the
        // file. Creating and deleting it is timed the same way for both decoders.
        MemoryStream *memory = CreateMemoryStream(file.data(), file.size());
        LoaderStream stream{*GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(memory)};
        BaseImage image{};
        // A failure records the error but does not leave the loop; the stream and image are still
        // released.
        if (loader(&stream, &image, 0) != 0) {
            state.SkipWithError("decode failed");
        }
        DeleteMemoryStream(memory);
        ReleaseBaseImage(&image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void BM_SaveScreenshot(benchmark::State &state, bool jpeg) {
    BaseImage image{};
    CreateBaseImageXRGB8(kWidth, kHeight, &image);
    FillPicture(&image);
    std::u16string path = Utf8ToUtf16(TempPath(jpeg ? "shot.jpg" : "shot.png"));
    for (auto _ : state) {
        // Each iteration rewrites the same file, so the time includes the write to disk; JPEG at
        // quality 95, PNG at level 6.
        int result = jpeg ? SaveBaseImageToJpeg(path.c_str(), &image, 95) : SaveBaseImageToPng(path.c_str(), &image, 6);
        if (result != 0) {
            state.SkipWithError("write failed");
        }
    }
    ReleaseBaseImage(&image);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

// The captured strings must match the extensions PictureFile uses, so "jpg" and "tif" here, not
// the benchmark names.
BENCHMARK_CAPTURE(BM_LoadFromMemory, png, std::string("png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFromMemory, jpeg, std::string("jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFromMemory, bmp, std::string("bmp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFromMemory, tga, std::string("tga"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFromMemory, tiff, std::string("tif"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngDecoder, own, LoadPngImage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngDecoder, libpng, LoadPngImageWithLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveScreenshot, png, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveScreenshot, jpeg, true)->Unit(benchmark::kMillisecond);

} // namespace
