// End to end: the player started headless on generated game folders. Each
// run copies nothing: the player is started by its full path with the game
// folder as current directory and "./" as the path it was started by, so the
// folder is the executable's folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player_lock.h"
#include "support/demo_game_writer.h"
#include "support/desktop_run.h"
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
    const PlayerRun run = RunPlayer(folder.Path(), {"Test_Of_Main"});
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
