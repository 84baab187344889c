// The sound front's per-frame update with 30 queued sound effects (waiting
// for their delay) and a BGM and a BGS fade running, over the real sound layer
// on SDL's dummy device.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_runtime.h"
#include "game/shell/game_sound.h"
#include "game/shell/runtime_values.h"
#include "platform/sdl_audio.h"
#include "rezov/base/char_code.h"
#include "rezov/file/stream_table.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/main_window.h"
#include "support/ogg_writer.h"
#include "support/wave_writer.h"

namespace {

void WriteBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Fills database type kind + 1 with count entries named name, then kFileNameSlots entries with
// empty names, each with three zero numbers, and records count as that kind's spare start.
void SetList(int32_t kind, int count, const std::string &name) {
    DatabaseTypeData &type = SystemDatabase.types[static_cast<size_t>(kind + 1)];
    type.itemKinds = {kStringItemKind, kNumberItemKind, kNumberItemKind + 1, kNumberItemKind + 2};
    type.data.clear();
    for (int i = 0; i < count + kFileNameSlots; ++i) {
        DatabaseEntry datum;
        datum.strings = {i < count ? name : ""};
        datum.numbers = {0, 0, 0};
        type.data.push_back(datum);
    }
    GameRuntime.spareStarts[static_cast<size_t>(kind)] = count;
}

void BM_GameSoundUpdate(benchmark::State &state) {
    // The dummy driver is set only when none is already chosen, so a driver from the environment
    // is kept.
    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    SetDefaultCharCodes();
    UsePlainFilesOnly = 1;
    InstallStreamFunctions();
    MainWindow.settings.processorCount = 1;
    SetSdlAudioOutputSetting(1, 44100);
    // Without a working sound system the benchmark is skipped before any files are written.
    if (InitSoundSystem() != 0) {
        state.SkipWithError("no audio device");
        return;
    }
    SdlAudioPause(1);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "game_sound_bench";
    std::filesystem::create_directories(folder);
    WriteBytes(folder / "se.wav", MakeWave(WaveSpec{}, RampPcm16(4410)));
    WriteBytes(folder / "bgm.ogg", MakeOggVorbis(ToneSamples(44100, 44100), 2, 44100));
    // The game and data folders both point at the temporary folder holding the two generated
    // files, with a trailing slash.
    GameFolder = folder.string() + "/";
    DataFolder = GameFolder;
    SEandBGM = 3;
    FrameFactor = 1;
    // Four types must exist before SetList, because each SetList indexes types at kind + 1.
    SystemDatabase.types.resize(4);
    SetList(kSoundBgm, 1, "bgm.ogg");
    SetList(kSoundBgs, 1, "bgm.ogg");
    SetList(kSoundSe, 30, "se.wav");
    GameSound = Game_Sound();
    GameSound.ResizeLists();
    // 1 << 30 = 1,073,741,824, passed as the third argument of every Play call.
    constexpr int32_t kLong = 1 << 30;
    GameSound.Play(kSoundBgm, 0, kLong, 0, -1);
    GameSound.Play(kSoundBgs, 0, kLong, 0, -1);
    for (int32_t n = 0; n < 30; ++n) {
        GameSound.Play(kSoundSe, n, kLong, 0, n % 3);
    }
    for (auto _ : state) {
        GameSound.Update();
    }
    // The queue size after the run is reported as a counter, showing how many effects are still
    // waiting.
    state.counters["queued"] = static_cast<double>(GameSound.seQueue.size());
    // GameSound is replaced before the sound system is terminated.
    GameSound = Game_Sound();
    TerminateSoundSystem();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_GameSoundUpdate);

} // namespace
