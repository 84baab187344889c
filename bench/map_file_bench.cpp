// Loading a map file, as every map transfer does: the LZ4 body and the three
// tile layers read column by column.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/data/data_file.h"
#include "game/data/map_file.h"
#include "game/shell/runtime_values.h"

namespace {

// Writes the value low byte first, so 258 becomes 02 01 00 00.
void AppendInt32(std::vector<uint8_t> &out, int32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
    }
}

// A plain map file of side x side tiles without events; with `compressed` the
// body is one LZ4 block.
std::vector<uint8_t> MapFile(int32_t side, bool compressed) {
    std::vector<uint8_t> records;
    AppendInt32(records, 4);
    records.insert(records.end(), {'M', 'a', 'p', 0});
    for (int32_t value : {0, side, side, 0}) {
        AppendInt32(records, value);
    }
    // One value per tile of each of the three layers; every seventh index gets 100000 plus i %
    // 1111 (i = 7 gives 100007), the rest i % 500 (i = 8 gives 8).
    for (int32_t i = 0; i < 3 * side * side; ++i) {
        AppendInt32(records, i % 7 == 0 ? 100000 + (i % 1111) : i % 500);
    }
    records.push_back(0);

    // A 20-byte zeroed preamble with letters at bytes 10 to 14 and 16, then the format number and
    // 'g' ahead of the body.
    std::vector<uint8_t> file(20, 0);
    const char letters[] = {'V', 'E', 'S', 'K', 'M'};
    std::copy(std::begin(letters), std::end(letters), file.begin() + 10);
    file[16] = 'U';
    AppendInt32(file, compressed ? kCompressedMapFormat : 100);
    file.push_back('g');
    if (!compressed) {
        file.insert(file.end(), records.begin(), records.end());
        return file;
    }
    // LZ4_compressBound is the worst-case output size, so the block always has room for the
    // compressed records.
    std::vector<char> block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(records.size()))));
    const int size = LZ4_compress_default(reinterpret_cast<const char *>(records.data()), block.data(),
                                          static_cast<int>(records.size()), static_cast<int>(block.size()));
    // The compressed body is preceded by the uncompressed length, then the compressed length.
    AppendInt32(file, static_cast<int32_t>(records.size()));
    AppendInt32(file, size);
    file.insert(file.end(), block.begin(), block.begin() + size);
    return file;
}

void BM_LoadMapFile(benchmark::State &state) {
    const auto side = static_cast<int32_t>(state.range(0));
    const bool compressed = state.range(1) != 0;
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs this writable buffer.
    std::string folder = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::vector<uint8_t> file = MapFile(side, compressed);
    std::ofstream(folder + "/Map.mps", std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    GameFolder = folder + "/";
    MapFileData map;
    for (auto _ : state) {
        // The same MapFileData is loaded again each iteration; a failed load ends the run as an
        // error.
        if (!map.Load("Map.mps")) {
            state.SkipWithError("the map did not load");
            break;
        }
        benchmark::DoNotOptimize(map.layers[2][0][0]);
    }
    // Only the tile values are counted: 3 layers of side x side 4-byte values, 120000 bytes per
    // load at side 100.
    state.SetBytesProcessed(state.iterations() * 3 * side * side * 4);
    std::filesystem::remove_all(folder);
}
// Each pair is the side and the compressed flag.
BENCHMARK(BM_LoadMapFile)->Args({100, 0})->Args({100, 1})->Args({500, 1});

} // namespace
