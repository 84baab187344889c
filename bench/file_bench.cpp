// Hot paths of file access: path resolution, stream reads over memory and
// files (direct and through the file-access thread), opens through the game's
// file API and the full-path conversion.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rezov/file/file_handle.h"
#include "rezov/file/full_path.h"
#include "rezov/file/memory_stream.h"
#include "rezov/file/path_resolve.h"
#include "rezov/file/plain_stream.h"

namespace {

// A game-like folder: Data/Picture with 200 files and one 1 MiB file.
struct Fixture {
    std::filesystem::path root;
    std::string big;
    Fixture() {
        char pattern[] = "/tmp/vesk_file_bench_XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root / "Data" / "Picture");
        for (int i = 0; i < 200; ++i) {
            std::ofstream(root / "Data" / "Picture" / ("Face" + std::to_string(i) + ".png")) << "x";
        }
        big = (root / "Data" / "Big.bin").string();
        std::ofstream(big, std::ios::binary) << std::string(1 << 20, 'b');
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

Fixture &Files() {
    static Fixture fixture;
    return fixture;
}

void BM_ResolveExactPath(benchmark::State &state) {
    std::string path = (Files().root / "Data" / "Picture" / "Face150.png").string();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ResolvePathIgnoringCase(path));
    }
}
BENCHMARK(BM_ResolveExactPath);

void BM_ResolveMixedCasePath(benchmark::State &state) {
    std::string path = Files().root.string() + "\\DATA\\picture\\FACE150.PNG";
    for (auto _ : state) {
        benchmark::DoNotOptimize(ResolvePathIgnoringCase(path));
    }
}
BENCHMARK(BM_ResolveMixedCasePath);

void BM_OpenReadCloseThroughGameApi(benchmark::State &state) {
    InitFileAccess();
    std::string path =
        Files().root.string() + (state.range(0) ? "\\data\\PICTURE\\face7.PNG" : "/Data/Picture/Face7.png");
    char buffer[8];
    // One file stays open, as some always does in the program: otherwise the
    // heap hands its chunk back to the system at every close.
    DxHandleValue anchor = OpenFileForRead(path.c_str());
    for (auto _ : state) {
        DxHandleValue file = OpenFileForRead(path.c_str());
        benchmark::DoNotOptimize(ReadFileData(buffer, sizeof buffer, file));
        CloseFileHandle(file);
    }
    CloseFileHandle(anchor);
}
BENCHMARK(BM_OpenReadCloseThroughGameApi)->Arg(0)->Arg(1)->ArgName("mixed_case");

void BM_MemoryStreamRead(benchmark::State &state) {
    std::vector<char> data(1 << 20);
    std::vector<char> buffer(static_cast<size_t>(state.range(0)));
    MemoryStream *stream = CreateMemoryStream(data.data(), data.size());
    for (auto _ : state) {
        if (MemStreamRead(buffer.data(), 1, buffer.size(), stream) == 0) {
            MemStreamSeek(stream, 0, 0);
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    DeleteMemoryStream(stream);
}
BENCHMARK(BM_MemoryStreamRead)->Arg(64)->Arg(4096);

// Sequential reads of a 1 MiB file: direct (0), through the thread with its cache (1).
void BM_PlainFileRead(benchmark::State &state) {
    std::u16string path(Files().big.begin(), Files().big.end());
    StreamHandle stream = PlainFileOpen(path.c_str(), static_cast<int>(state.range(1)), 1, 0);
    std::vector<char> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        if (PlainFileRead(buffer.data(), 1, buffer.size(), stream) == 0) {
            PlainFileSeek(stream, 0, 0);
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    PlainFileClose(stream);
}
BENCHMARK(BM_PlainFileRead)->ArgsProduct({{64, 4096}, {0, 1}})->ArgNames({"bytes", "threaded"});

void BM_ConvertToFullPath(benchmark::State &state) {
    char16_t output[1536];
    for (auto _ : state) {
        ConvertToFullPath(u"Data\\Picture\\..\\Map\\.\\Map001.mps", output, sizeof output,
                          u"/home/player/Games/MyGame");
        benchmark::DoNotOptimize(output);
    }
}
BENCHMARK(BM_ConvertToFullPath);

} // namespace
