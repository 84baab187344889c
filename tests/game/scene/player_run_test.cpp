// End to end: the player started headless on generated game folders. Each
// run copies nothing: the player is started by its full path with the game
// folder as current directory and "./" as the path it was started by, so the
// folder is the executable's folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/demo_game_writer.h"
#include "support/desktop_run.h"
#include "support/player_lock.h"
#include "support/temp_folder.h"

extern char **environ;

namespace {

struct PlayerRun {
    int status = -1;
    std::string errors; // standard error
};

// Starts the player in `folder` through a link named vesk-player there.
pid_t StartPlayer(const std::filesystem::path &folder, const std::vector<std::string> &arguments,
                  const std::vector<std::string> &extraEnvironment, const std::string &errorsPath) {
    std::error_code error;
    std::filesystem::create_symlink(VESK_PLAYER_PATH, folder / "vesk-player", error);
    std::vector<std::string> environment = extraEnvironment;
    environment.insert(environment.end(), {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "LANG=C", "LC_ALL=C"});
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string inherited = *entry;
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = name == "LANG=" || name == "LC_MESSAGES=";
        for (const std::string &extra : environment) {
            replaced = replaced || extra.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            environment.push_back(inherited);
        }
    }
    std::vector<std::string> argv{"./vesk-player"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> args, envs;
    for (std::string &a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    for (std::string &e : environment) {
        envs.push_back(e.data());
    }
    envs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    const int result =
        posix_spawn(&child, (folder / "vesk-player").c_str(), &actions, nullptr, args.data(), envs.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? child : -1;
}

int WaitPlayer(pid_t child) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

PlayerRun RunPlayer(const std::filesystem::path &folder, const std::vector<std::string> &arguments = {},
                    const std::vector<std::string> &extraEnvironment = {"VESK_FRAME_LIMIT=30"}) {
    const std::string errorsPath = (folder / "stderr.txt").string();
    PlayerRun run;
    run.status = WaitPlayer(StartPlayer(folder, arguments, extraEnvironment, errorsPath));
    run.errors = ReadWholeFile(errorsPath);
    return run;
}

TEST(PlayerRun, DemoGameInTestPlayRunsItsFramesLogsAndLeavesGameIniClosed) {
    PlayerLock lock;
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder.Path()));
    // The hardware back end is kept on this machine's software rasteriser.
    const PlayerRun run =
        RunPlayer(folder.Path(), {"Test_Of_Main"}, {"VESK_FRAME_LIMIT=30", "VESK_FORCE_HARDWARE_RENDERER=1"});
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string log = ReadWholeFile((folder / "Log.txt").string());
    for (const char *line :
         {"Main Initializing System", "Game Data File Loaded", "Start1", "Start2", "Title processing started"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    const std::string ini = ReadWholeFile((folder / "Game.ini").string());
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("FrameSkip=0\r\n"), std::string::npos) << ini;
    // Nothing went wrong on the way: no in-game error was logged.
    EXPECT_FALSE(std::filesystem::exists(folder / "Game_ErrorLog.txt"))
        << ReadWholeFile((folder / "Game_ErrorLog.txt").string());
    // The offscreen driver gives OpenGL: the game ran on Direct3D 11 and left nothing of the device behind.
    EXPECT_NE(log.find("使用する機能レベル:D3D_FEATURE_LEVEL_11_0"), std::string::npos) << log;
    EXPECT_NE(log.find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos) << log;
}

// Without OpenGL (the dummy video driver) neither device can start and the
// game plays in software; on an OpenGL that rasterises on the processor (Mesa's
// own, forced by LIBGL_ALWAYS_SOFTWARE) it starts in software rendering and
// says why; SoftModeFlag=1 asks for software rendering outright.
TEST(PlayerRun, GraphicsFallBackToSoftwareOrAreAskedForIt) {
    PlayerLock lock;
    struct Case {
        const char *name;
        std::vector<std::string> environment;
        const char *gameIni;
        const char *deviceLine; // a line of the device's start, null: none at all
    };
    const Case cases[] = {
        {"dummy driver", {"SDL_VIDEODRIVER=dummy", "VESK_FRAME_LIMIT=30"}, nullptr, "d3d11.dll の読み込み.... 失敗"},
        {"software rasteriser",
         {"LIBGL_ALWAYS_SOFTWARE=1", "VESK_FORCE_HARDWARE_RENDERER=0", "VESK_FRAME_LIMIT=30"},
         nullptr,
         "はソフトウェアラスタライザのため、ソフトウェアレンダリングで起動します"},
        {"SoftModeFlag=1", {"VESK_FRAME_LIMIT=30"}, "[DEFAULT]\r\nSoftModeFlag=1\r\n", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_TRUE(WriteDemoGame(folder.Path()));
        if (c.gameIni != nullptr) {
            folder.Write("Game.ini", c.gameIni);
        }
        const PlayerRun run = RunPlayer(folder.Path(), {"Test_Of_Main"}, c.environment);
        EXPECT_EQ(run.status, 0) << run.errors;
        const std::string log = ReadWholeFile((folder / "Log.txt").string());
        EXPECT_NE(log.find("Start2"), std::string::npos) << log;
        EXPECT_EQ(log.find("使用する機能レベル"), std::string::npos) << log;
        if (c.deviceLine != nullptr) {
            EXPECT_NE(log.find(c.deviceLine), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("d3d11.dll"), std::string::npos) << log;
        }
    }
}

// Old_DirectX_Use=1 asks for Direct3D 9 instead of Direct3D 11: the game runs
// its frames on that device and ends with it released.
TEST(PlayerRun, OldDirectXUseStartsDirect3D9) {
    PlayerLock lock;
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder.Path()));
    folder.Write("Game.ini", "[DEFAULT]\r\nOld_DirectX_Use=1\r\n");
    const PlayerRun run =
        RunPlayer(folder.Path(), {"Test_Of_Main"}, {"VESK_FRAME_LIMIT=30", "VESK_FORCE_HARDWARE_RENDERER=1"});
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string log = ReadWholeFile((folder / "Log.txt").string());
    EXPECT_NE(log.find("Start2"), std::string::npos) << log;
    EXPECT_EQ(log.find("d3d11.dll"), std::string::npos) << log;
    EXPECT_NE(log.find("IDirect3D9 オブジェクトを取得します.... 成功"), std::string::npos) << log;
    EXPECT_NE(log.find("プログラマブルシェーダーを使用します"), std::string::npos) << log;
    EXPECT_NE(log.find("Direct3DDevice9 の解放 2"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(folder / "Game_ErrorLog.txt"))
        << ReadWholeFile((folder / "Game_ErrorLog.txt").string());
}

TEST(PlayerRun, OutsideTestPlayThereIsNoLog) {
    PlayerLock lock;
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder.Path()));
    const PlayerRun run = RunPlayer(folder.Path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(folder / "Log.txt"));
}

TEST(PlayerRun, MissingDataFolderShowsTheBoxAndExitsWithFailure) {
    PlayerLock lock;
    TempFolder folder;
    const PlayerRun run = RunPlayer(folder.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("[Error!]"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(folder.Path().string() + "/Data/"), std::string::npos) << run.errors;
    // The start ended before Game.ini was read: nothing was written.
    EXPECT_FALSE(std::filesystem::exists(folder / "Game.ini"));
}

TEST(PlayerRun, DataFolderFromTheCommandLine) {
    PlayerLock lock;
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder / "Game2"));
    std::filesystem::rename(folder / "Game2/Data", folder / "Other");
    const PlayerRun run = RunPlayer(folder.Path(), {"-f", "Other"});
    EXPECT_EQ(run.status, 0) << run.errors;
}

TEST(PlayerRun, SecondInstanceInTheSameFolderIsRefused) {
    PlayerLock lock;
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder.Path()));
    const std::string firstErrors = (folder / "first.txt").string();
    const pid_t first = StartPlayer(folder.Path(), {}, {"VESK_FRAME_LIMIT=600"}, firstErrors);
    ASSERT_GT(first, 0);
    // Wait until the first one runs frames (its Game.ini says Start=0 once the library started).
    for (int i = 0; i < 200; ++i) {
        if (ReadWholeFile((folder / "Game.ini").string()).find("Start=0") != std::string::npos) {
            break;
        }
        usleep(20000);
    }
    const PlayerRun second = RunPlayer(folder.Path());
    EXPECT_EQ(second.status, 1) << second.errors;
    EXPECT_NE(second.errors.find("may already be running"), std::string::npos) << second.errors;
    kill(first, SIGTERM);
    WaitPlayer(first);
}

TEST(PlayerRun, DamagedGameDatIsReportedAndTheStartGoesOnWithDefaults) {
    PlayerLock lock;
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder.Path()));
    folder.Write("Data/BasicData/Game.dat", std::string(40, '\x07'));
    const PlayerRun run = RunPlayer(folder.Path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(run.errors.empty());
}

TEST(PlayerRun, UnreadableGameIniGivesDefaultsAndIsWrittenWhole) {
    PlayerLock lock;
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder.Path()));
    folder.Write("Game.ini", std::string("\xff\xfe garbage \0 Start=banana\n", 26));
    const PlayerRun run = RunPlayer(folder.Path());
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string ini = ReadWholeFile((folder / "Game.ini").string());
    EXPECT_EQ(ini.rfind("[DEFAULT]", 0), 0u) << ini;
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
}

TEST(PlayerRun, LastStartThatDidNotFinishWarnsAndStartsInAWindow) {
    PlayerLock lock;
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder.Path()));
    folder.Write("Game.ini", "[DEFAULT]\r\nStart=1\r\nWindowModeFlag=0\r\n");
    const PlayerRun run = RunPlayer(folder.Path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("The last start-up failed."), std::string::npos) << run.errors;
    const std::string ini = ReadWholeFile((folder / "Game.ini").string());
    EXPECT_NE(ini.find("WindowModeFlag=1\r\n"), std::string::npos) << ini;
}

// The share of a screenshot's pixels within `tolerance` of a colour in each
// channel (a JPEG leaves small errors), in per mille.
int PerMilleNear(const Screenshot &shot, uint32_t colour, int tolerance) {
    int near = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const uint8_t *p = shot.At(x, y);
            bool close = true;
            for (int c = 0; c < 3; ++c) {
                close = close && std::abs(p[c] - static_cast<int>(colour >> (16 - 8 * c) & 0xFF)) <= tolerance;
            }
            near += close ? 1 : 0;
        }
    }
    return static_cast<int>(int64_t{near} * 1000 / std::max(shot.width * shot.height, 1));
}

bool ReadJpeg(const std::filesystem::path &jpeg, Screenshot *shot) {
    const std::string ppm = jpeg.string() + ".ppm";
    return RunProgram({"convert", jpeg.string(), "ppm:" + ppm}) == 0 && ReadPpm(ppm, shot);
}

TEST(PlayerRun, HeroMovedToASecondMapWithAFadeShowsThatMapInTheScreenshot) {
    PlayerLock lock;
    TempFolder folder;
    DemoGameOptions options;
    options.transferToSecondMap = true;
    ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
    // The game's own event saves the two screenshots by frame 65.
    const PlayerRun run = RunPlayer(folder.Path(), {"Test_Of_Main"}, {"VESK_FRAME_LIMIT=90"});
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string log = ReadWholeFile((folder / "Log.txt").string());
    for (const char *line : {"Game Data File Loaded", "Start2", "Title processing started"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // Loading the second map raised no error.
    EXPECT_FALSE(std::filesystem::exists(folder / "Game_ErrorLog.txt"))
        << ReadWholeFile((folder / "Game_ErrorLog.txt").string());

    constexpr uint32_t kBrick = 0xC06030;
    constexpr uint32_t kGreens[] = {0x3C8C3C, 0x4A9A4A};
    Screenshot shot;
    ASSERT_TRUE(ReadJpeg(folder / "Shot.jpg", &shot));
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    // The second map fills the screen but for the hero and its follower.
    EXPECT_GT(PerMilleNear(shot, kBrick, 24), 950);
    for (uint32_t green : kGreens) {
        EXPECT_LT(PerMilleNear(shot, green, 24), 5) << std::hex << green;
    }
    // Eight frames into the fade the first map's grass is there, dimmed.
    Screenshot fade;
    ASSERT_TRUE(ReadJpeg(folder / "Fade.jpg", &fade));
    int dimGrass = 0;
    for (int y = 0; y < fade.height; y += 4) {
        for (int x = 0; x < fade.width; x += 4) {
            const uint8_t *p = fade.At(x, y);
            dimGrass += p[1] >= 15 && p[1] <= 120 && p[0] * 10 < p[1] * 7 && p[2] * 10 < p[1] * 7 ? 1 : 0;
        }
    }
    EXPECT_GT(dimGrass * 16, fade.width * fade.height * 9 / 10);
}

// ---- Saving and loading in a running game

constexpr int32_t kVariable = 2000000; // normal variable 0
constexpr int32_t kString = 3000000;   // string variable 0
constexpr int32_t kLiteralOperands = 0x0C;
constexpr int32_t kSavedValue = 5; // the variable a save keeps
constexpr int32_t kPhase = 6;      // which event runs next

EventCommand Line(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
    EventCommand command;
    command.arguments = std::move(arguments);
    command.strings = std::move(strings);
    return command;
}
EventCommand SetVariable(int32_t variable, int32_t value) {
    return Line({121, kVariable + variable, value, 0, kLiteralOperands});
}
EventCommand Save(int32_t slot) {
    return Line({220, 0, slot});
}
EventCommand Load(int32_t slot) {
    return Line({220, 1, slot});
}

// An automatic common event that runs while the phase variable holds `phase`.
DemoCommonEvent WhilePhase(int32_t phase, std::vector<EventCommand> commands) {
    DemoCommonEvent event;
    event.name = "Phase " + std::to_string(phase);
    event.trigger = 0x20 | 1;
    event.conditionCode = kVariable + kPhase;
    event.conditionConstant = phase;
    commands.push_back(Line({0}));
    event.commands = std::move(commands);
    return event;
}

// Writes "loaded <saved value>" to report.txt and ends the phases.
DemoCommonEvent ReportInPhase(int32_t phase) {
    return WhilePhase(phase, {Line({122, kString + 1, 0, 0}, {"loaded \\v[5]"}),
                              Line({122, kString + 1, 6 << 8, 0}, {"report.txt"}), SetVariable(kPhase, 99)});
}

DemoGameOptions GameWith(std::vector<DemoCommonEvent> events) {
    DemoGameOptions options;
    options.extraCommonEvents = std::move(events);
    return options;
}

std::vector<std::string> FilesIn(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(PlayerRun, EventSavesChangesStateAndLoadsTheSavedStateBack) {
    PlayerLock lock;
    TempFolder folder;
    // Phase 0 sets the value, saves, changes the value and loads; the loaded
    // state is in phase 1 and reports the value it holds.
    ASSERT_TRUE(
        WriteDemoGame(folder.Path(), GameWith({WhilePhase(0, {SetVariable(kSavedValue, 77), SetVariable(kPhase, 1),
                                                              Save(1), SetVariable(kSavedValue, 5), Load(1)}),
                                               ReportInPhase(1)})));
    const PlayerRun run = RunPlayer(folder.Path(), {"Test_Of_Main"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "save/savedata01.sav"));
    EXPECT_EQ(ReadWholeFile((folder / "report.txt").string()), "loaded 77");
    EXPECT_FALSE(std::filesystem::exists(folder / "Game_ErrorLog.txt"))
        << ReadWholeFile((folder / "Game_ErrorLog.txt").string());
}

// Starts the player with writes limited to `maximumFileBytes` per file (a
// write beyond fails instead of ending the process).
pid_t StartPlayerWithFileLimit(const std::filesystem::path &folder, rlim_t maximumFileBytes) {
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    const rlimit limited{maximumFileBytes, previous.rlim_max};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousAction {};
    sigaction(SIGXFSZ, &ignore, &previousAction);
    setrlimit(RLIMIT_FSIZE, &limited);
    const pid_t child = StartPlayer(folder, {}, {"VESK_FRAME_LIMIT=600"}, (folder / "stderr.txt").string());
    setrlimit(RLIMIT_FSIZE, &previous);
    sigaction(SIGXFSZ, &previousAction, nullptr);
    return child;
}

TEST(PlayerRun, SaveLoadedInALaterRunAndAFailedSaveKeepsThePreviousOne) {
    PlayerLock lock;
    TempFolder folder;
    ASSERT_TRUE(
        WriteDemoGame(folder.Path(), GameWith({WhilePhase(0, {SetVariable(kSavedValue, 77), SetVariable(kPhase, 1),
                                                              Save(1), SetVariable(kPhase, 99)})})));
    PlayerRun run = RunPlayer(folder.Path());
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::filesystem::path save = folder / "save/savedata01.sav";
    const std::string saved = ReadWholeFile(save.string());
    ASSERT_GT(saved.size(), 600u);

    // A second save of the slot cannot be written whole: the error is
    // reported and the first save stays as it was.
    ASSERT_TRUE(WriteDemoGame(
        folder.Path(), GameWith({WhilePhase(0, {SetVariable(kSavedValue, 5), Save(1), SetVariable(kPhase, 99)})})));
    const pid_t limited = StartPlayerWithFileLimit(folder.Path(), saved.size() * 3 / 4);
    ASSERT_GT(limited, 0);
    std::string errorLog;
    for (int i = 0; i < 500 && errorLog.find("Could not write the save data") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        errorLog = ReadWholeFile((folder / "Game_ErrorLog.txt").string());
    }
    // The box waits for an answer nobody gives.
    kill(limited, SIGKILL);
    WaitPlayer(limited);
    EXPECT_NE(errorLog.find("Could not write the save data"), std::string::npos) << errorLog;
    EXPECT_EQ(ReadWholeFile(save.string()), saved);
    EXPECT_EQ(FilesIn(folder / "save"), std::vector<std::string>{"savedata01.sav"});

    // A third run loads the first save: its state reports the saved value.
    std::filesystem::remove(folder / "Game_ErrorLog.txt");
    ASSERT_TRUE(WriteDemoGame(folder.Path(), GameWith({WhilePhase(0, {Load(1)}), ReportInPhase(1)})));
    run = RunPlayer(folder.Path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ReadWholeFile((folder / "report.txt").string()), "loaded 77");
    EXPECT_FALSE(std::filesystem::exists(folder / "Game_ErrorLog.txt"))
        << ReadWholeFile((folder / "Game_ErrorLog.txt").string());
}

TEST(PlayerRun, SaveVariableWrittenBeforeReturningToTheTitleIsReadBackAfterTheRestart) {
    PlayerLock lock;
    TempFolder folder;
    constexpr int32_t kStarted = 9; // the flag file was read
    const EventCommand writeFlag = Line({122, kString + 1, 0, 0}, {"1"});
    // The first start writes variable 7 into slot 3 (a file made for it) and
    // returns to the title in the same frame; after the restart the flag file
    // says so, and the variable is read back out of slot 3.
    ASSERT_TRUE(WriteDemoGame(
        folder.Path(),
        GameWith({[&] {
                      DemoCommonEvent readFlag;
                      readFlag.name = "Read flag";
                      readFlag.conditionCode = kVariable + kStarted;
                      readFlag.commands = {Line({122, kVariable + kPhase, 5 << 8, 0}, {"flag.txt"}),
                                           SetVariable(kStarted, 1), Line({0})};
                      return readFlag;
                  }(),
                  WhilePhase(0, {writeFlag, Line({122, kString + 1, 6 << 8, 0}, {"flag.txt"}), SetVariable(7, 55),
                                 Line({222, kVariable + 7, 3, kVariable + 7}), Line({174})}),
                  WhilePhase(1, {Line({221, kVariable + kSavedValue, 3, kVariable + 7}),
                                 Line({122, kString + 1, 0, 0}, {"loaded \\v[5]"}),
                                 Line({122, kString + 1, 6 << 8, 0}, {"report.txt"}), SetVariable(kPhase, 99)})})));
    const PlayerRun run = RunPlayer(folder.Path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ReadWholeFile((folder / "report.txt").string()), "loaded 55");
}

TEST(PlayerRun, UseDebugWindowOpensTheDebugWindowInWindowModeOnly) {
    PlayerLock lock;
    // A saved size below the window's smallest: shown, it grows to 100 x 150
    // and that size is written back at the end.
    for (const auto &[windowMode, width] : {std::pair{"1", "100"}, {"0", "50"}}) {
        TempFolder folder;
        ASSERT_TRUE(WriteDemoGame(folder.Path()));
        folder.Write("Game.ini", std::string("[DEFAULT]\r\nWindowModeFlag=") + windowMode +
                                     "\r\nDebugWindow_Width=50\r\nDebugWindow_Height=60\r\n");
        const PlayerRun run = RunPlayer(folder.Path(), {"Test_Of_Main", "Use_Debug_Window"});
        EXPECT_EQ(run.status, 0) << run.errors;
        const std::string ini = ReadWholeFile((folder / "Game.ini").string());
        EXPECT_NE(ini.find(std::string("DebugWindow_Width=") + width + "\r\n"), std::string::npos) << ini;
    }
}

} // namespace
