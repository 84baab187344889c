// Conformance game of the sound command, run in the real player with the
// disk sound driver: BGM, BGS and a sound effect played from the system
// database's lists and stopped again, read back through the extended
// variable command's system readings (numbers, positions, lengths), and the
// mixer's output holding the sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/conformance_game.h"
#include "support/sound_tools.h"
#include "support/temp_folder.h"
#include "support/wave_writer.h"

namespace {

using conformance::Command;
using conformance::ReportVariable;
using conformance::RunOnce;

using scene_commands::kVariable;
using scene_commands::SystemInfo;
constexpr int32_t kBgm = 0;
constexpr int32_t kBgs = 1;
constexpr int32_t kSe = 2;
constexpr int32_t kStop = 0xFFFF; // number 65535 stops the kind

// Command 140: plays number n of a kind's list (kStop stops the kind).
EventCommand Play(int32_t kind, int32_t n) {
    return Command({140, kind << 4 | n << 8, 0, 0, 0});
}

// Reads system informations 1-6 (BGM and BGS numbers, positions, lengths)
// into variables first..first+5 and reports them as "<prefix> <name>".
std::vector<EventCommand> ReadSound(const std::string &prefix, int32_t first) {
    const char *names[] = {"bgm", "bgs", "bgm position", "bgs position", "bgm length", "bgs length"};
    std::vector<EventCommand> commands;
    for (int32_t i = 0; i < 6; ++i) {
        commands.push_back(SystemInfo(first + i, i + 1));
    }
    for (int32_t i = 0; i < 6; ++i) {
        commands.push_back(ReportVariable(prefix + " " + names[i], first + i));
    }
    return commands;
}

int Number(const conformance::GameRun &run, const std::string &label) {
    try {
        return std::stoi(run.Value(label));
    } catch (const std::exception &) {
        return -100000;
    }
}

TEST(SoundConformance, PlayedAndStoppedSoundsReadBackAndAreMixed) {
    TempFolder folder;
    // Two seconds of a never-silent stereo ramp for each list.
    const std::string wave = AsString(MakeWave(WaveSpec{}, RampPcm16(88200)));
    folder.Write("Data/BGM/tune.wav", wave);
    folder.Write("Data/BGM/rain.wav", wave);
    folder.Write("Data/SE/beep.wav", wave);
    DemoGameOptions options;
    options.soundLists = {{{"BGM/tune.wav"}, {"BGM/rain.wav"}, {"SE/beep.wav"}}};
    std::vector<EventCommand> commands = ReadSound("before", 40);
    commands.insert(commands.end(), {Play(kBgm, 0), Play(kBgs, 0), Play(kSe, 0), Command({180, 20})});
    const std::vector<EventCommand> playing = ReadSound("playing", 50);
    commands.insert(commands.end(), playing.begin(), playing.end());
    commands.insert(commands.end(), {Play(kBgm, kStop), Play(kBgs, kStop), Command({180, 2})});
    const std::vector<EventCommand> stopped = ReadSound("stopped", 60);
    commands.insert(commands.end(), stopped.begin(), stopped.end());
    options.extraCommonEvents = {RunOnce("Sound", 30, commands)};

    const std::string capture = (folder / "mixed.raw").string();
    conformance::RunSettings settings;
    settings.frameLimit = 80;
    settings.timeoutSeconds = 40;
    settings.environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture};
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
    EXPECT_FALSE(run.timedOut) << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.errorLog.empty()) << run.errorLog;

    for (const char *label : {"before bgm", "before bgs", "stopped bgm", "stopped bgs"}) {
        EXPECT_EQ(run.Value(label), "-1") << label << "\n" << run.errors;
    }
    for (const char *label :
         {"before bgm position", "before bgm length", "stopped bgm position", "stopped bgs length"}) {
        EXPECT_EQ(run.Value(label), "0") << label << "\n" << run.errors;
    }
    EXPECT_EQ(run.Value("playing bgm"), "0") << run.errors;
    EXPECT_EQ(run.Value("playing bgs"), "0") << run.errors;
    EXPECT_EQ(run.Value("playing bgm length"), "2000") << run.errors;
    EXPECT_EQ(run.Value("playing bgs length"), "2000") << run.errors;
    // The mixer has taken both on from their start.
    EXPECT_GT(Number(run, "playing bgm position"), 0) << run.errors;
    EXPECT_GT(Number(run, "playing bgs position"), 0) << run.errors;

    // The output (32-bit float samples) holds the sounds.
    const std::string mixed = ReadWholeFile(capture);
    EXPECT_GT(LoudFloatSamples(mixed), 1000) << mixed.size() << " bytes mixed";
}

} // namespace
