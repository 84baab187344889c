// Saving and loading a large game state (10,000 variables, 200 pictures, a
// 200 x 200 map with 300 events) beside their anchors in the same run: bare
// LZ4 unpacking of the same body for a load, and LZ4 packing plus the same
// synced write of the same bytes for a save, the floor any save format with
// a packed body written safely has.
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/save_file.h"
#include "game/data/variable_context.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/save_manager.h"
#include "game/map/game_map.h"
#include "game/map/game_player.h"
#include "game/screen/picture_list.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"

namespace {

constexpr int32_t kSide = 200;

struct LargeGame {
    LargeGame() {
        char pattern[] = "/tmp/vesk-save-bench-XXXXXX";
        folder = mkdtemp(pattern);
        SetExeFolder(folder + "/");
        // The changeable database's definitions that a read of its block
        // takes from the game's files: none.
        DataFolder = folder + "/Data/";
        std::filesystem::create_directories(DataFolder + "BasicData");
        std::FILE *project = std::fopen((DataFolder + "BasicData/CDataBase.project").c_str(), "wb");
        const char none[4] = {0, 0, 0, 0};
        std::fwrite(none, 1, sizeof none, project);
        std::fclose(project);
        InstallEventInterpreter();
        if (GameInfo.texts.empty()) {
            GameInfo.texts.resize(13);
        }
        GameInfo.texts[0] = "Bench Saga";
        GlobalVariables.numberBlocks.assign(kNumberBlockCount, std::vector<int32_t>(1000, 0));
        for (size_t b = 0; b < GlobalVariables.numberBlocks.size(); ++b) {
            for (size_t i = 0; i < 1000; ++i) {
                GlobalVariables.numberBlocks[b][i] = static_cast<int32_t>((b * 7919 + i * 31) % 100000);
            }
        }
        GlobalVariables.stringVariables.assign(200, "a string variable of moderate length");
        for (int32_t i = 0; i < 200; ++i) {
            Game_Picture picture;
            picture.id = i + 1;
            picture.erased = 0;
            picture.fileName = "Picture/picture" + std::to_string(i) + ".png";
            picture.x = i * 3;
            LivePictures.pictures.push_back(picture);
        }
        LivePictures.RebuildIndex();
        GameMap.mapNumber = 1;
        GameMap.definition.header.width = kSide;
        GameMap.definition.header.height = kSide;
        GameMap.definition.ResizeLayers();
        for (size_t layer = 0; layer < GameMap.definition.layers.size(); ++layer) {
            for (int32_t x = 0; x < kSide; ++x) {
                for (int32_t y = 0; y < kSide; ++y) {
                    GameMap.definition.layers[layer][static_cast<size_t>(x)][static_cast<size_t>(y)] =
                        layer == 0 ? (x * 7 + y) % 40 : ((x + y) % 9 == 0 ? 40 + static_cast<int32_t>(layer) : 0);
                }
            }
        }
        const MapEventDef definition;
        for (int32_t i = 0; i < 300; ++i) {
            GameMap.events.push_back(MakeMapEvent(1, &definition));
        }
        SetPlayer(&hero);
        ChangeableDatabase.SetTypeCount(4);
        for (int32_t t = 0; t < 4; ++t) {
            ChangeableDatabase.SetDataCount(t, 100);
        }
        SaveGame(1, "Save/SaveData");
        path = BuildSavePath(1, "Save/SaveData");
        // The body image as the save writes it, for the LZ4 anchor.
        SaveCursor cursor;
        GameStateSnapshot &snapshot = SaveManager.Snapshot(path);
        cursor.WriteBytes(std::vector<uint8_t>(kSaveFrontBytes, 0).data(), kSaveFrontBytes);
        cursor.WriteByte(kSaveBodyMark);
        snapshot.WriteBlocks(cursor);
        body.assign(cursor.buffer.begin() + kSaveFrontBytes, cursor.buffer.end());
    }
    ~LargeGame() {
        SetPlayer(nullptr);
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::string path;
    std::vector<uint8_t> body;
    Game_Player hero;
};

LargeGame &Game() {
    static LargeGame game;
    return game;
}

// Copies the running state into the snapshot, builds, packs and scrambles
// the image, and writes it through a flushed temporary file.
void SaveLargeState(benchmark::State &state) {
    LargeGame &game = Game();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SaveGame(1, "Save/SaveData"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * game.body.size()));
}
BENCHMARK(SaveLargeState)->Unit(benchmark::kMillisecond);

// The same without touching the disk, the body of a save as the save runs
// it: snapshot copy, the image sized and built, packing and scramble.
void BuildLargeSaveImage(benchmark::State &state) {
    LargeGame &game = Game();
    GameStateSnapshot &snapshot = SaveManager.Snapshot(game.path);
    for (auto _ : state) {
        snapshot.CopyFromRunningGame();
        benchmark::DoNotOptimize(BuildSaveFileBytes(snapshot, 1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * game.body.size()));
}
BENCHMARK(BuildLargeSaveImage)->Unit(benchmark::kMillisecond);

// Reads the file again, unpacks and checks it, and reads every block into
// the path's snapshot (a per-file read of an uncached file).
void LoadLargeSave(benchmark::State &state) {
    LargeGame &game = Game();
    for (auto _ : state) {
        SaveManager.Clear();
        benchmark::DoNotOptimize(LoadGame(1, false, false, "Save/SaveData"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * game.body.size()));
}
BENCHMARK(LoadLargeSave)->Unit(benchmark::kMillisecond);

// The disk part of a save apart: the file's bytes written to a temporary
// name, synced and renamed over the old file.
void WriteLargeSaveFileSynced(benchmark::State &state) {
    LargeGame &game = Game();
    const std::vector<uint8_t> file = BuildSaveFileBytes(SaveManager.Snapshot(game.path), 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteFileReplacing(game.path, file, nullptr));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * game.body.size()));
}
BENCHMARK(WriteLargeSaveFileSynced)->Unit(benchmark::kMillisecond);

void Lz4PackBody(benchmark::State &state) {
    LargeGame &game = Game();
    const int raw = static_cast<int>(game.body.size());
    std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(raw)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(LZ4_compress_default(reinterpret_cast<const char *>(game.body.data()), packed.data(),
                                                      raw, static_cast<int>(packed.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * game.body.size()));
}
BENCHMARK(Lz4PackBody)->Unit(benchmark::kMillisecond);

// The anchor of a whole save: the body packed, and the save file's bytes
// written as a save writes them (temporary file, sync, rename).
void Lz4PackAndSyncedWrite(benchmark::State &state) {
    LargeGame &game = Game();
    const int raw = static_cast<int>(game.body.size());
    std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(raw)));
    const std::vector<uint8_t> file = BuildSaveFileBytes(SaveManager.Snapshot(game.path), 1);
    const std::string anchorPath = game.folder + "/save/anchor.sav";
    for (auto _ : state) {
        benchmark::DoNotOptimize(LZ4_compress_default(reinterpret_cast<const char *>(game.body.data()), packed.data(),
                                                      raw, static_cast<int>(packed.size())));
        benchmark::DoNotOptimize(WriteFileReplacing(anchorPath, file, nullptr));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * game.body.size()));
}
BENCHMARK(Lz4PackAndSyncedWrite)->Unit(benchmark::kMillisecond);

void Lz4UnpackBody(benchmark::State &state) {
    LargeGame &game = Game();
    const int raw = static_cast<int>(game.body.size());
    std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(raw)));
    const int size = LZ4_compress_default(reinterpret_cast<const char *>(game.body.data()), packed.data(), raw,
                                          static_cast<int>(packed.size()));
    std::vector<char> unpacked(game.body.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(LZ4_decompress_safe(packed.data(), unpacked.data(), size, raw));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * game.body.size()));
}
BENCHMARK(Lz4UnpackBody)->Unit(benchmark::kMillisecond);

} // namespace
