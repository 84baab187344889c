// End to end: the player started headless on generated game folders. Each
// run copies nothing: the player is started by its full path with the game
// folder as current directory and "./" as the path it was started by, so the
// folder is the executable's folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "game/shell/path_helpers.h"
#include "scene_commands.h"
#include "support/conformance_game.h"
#include "support/demo_game_writer.h"
#include "support/desktop_run.h"
#include "support/media_fixtures.h"
#include "support/temp_folder.h"

namespace {

struct PlayerRun {
    int status = -1;
    std::string errors; // standard error
};

// Starts the player in `folder` through a link named vesk-player there. Its
// single-instance lock lives in that folder, so players of other tests never
// keep it from starting and the tests need not take turns.
pid_t StartPlayer(const std::filesystem::path &folder, const std::vector<std::string> &arguments,
                  const std::vector<std::string> &extraEnvironment, const std::string &errorsPath,
                  uint64_t maximumFileBytes = 0) {
    std::vector<std::string> environment{"TMPDIR=" + folder.string(), "XDG_RUNTIME_DIR=" + folder.string()};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    return conformance::StartPlayerProcess(VESK_PLAYER_PATH, folder, arguments, environment, errorsPath,
                                           maximumFileBytes);
}

int WaitPlayer(pid_t child) {
    return conformance::WaitPlayerProcess(child);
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
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder.Path()));
    const PlayerRun run = RunPlayer(folder.Path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(folder / "Log.txt"));
}

TEST(PlayerRun, MissingDataFolderShowsTheBoxAndExitsWithFailure) {
    TempFolder folder;
    const PlayerRun run = RunPlayer(folder.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("[Error!]"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(folder.Path().string() + "/Data/"), std::string::npos) << run.errors;
    // The start ended before Game.ini was read: nothing was written.
    EXPECT_FALSE(std::filesystem::exists(folder / "Game.ini"));
}

TEST(PlayerRun, DataFolderFromTheCommandLine) {
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder / "Game2"));
    std::filesystem::rename(folder / "Game2/Data", folder / "Other");
    const PlayerRun run = RunPlayer(folder.Path(), {"-f", "Other"});
    EXPECT_EQ(run.status, 0) << run.errors;
}

TEST(PlayerRun, SecondInstanceInTheSameFolderIsRefused) {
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
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder.Path()));
    folder.Write("Data/BasicData/Game.dat", std::string(40, '\x07'));
    const PlayerRun run = RunPlayer(folder.Path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(run.errors.empty());
}

TEST(PlayerRun, UnreadableGameIniGivesDefaultsAndIsWrittenWhole) {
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

TEST(PlayerRun, HeroMovedToASecondMapWithAFadeShowsThatMapInTheScreenshot) {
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
    ASSERT_TRUE(ReadJpeg((folder / "Shot.jpg").string(), &shot));
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    // The second map fills the screen but for the hero and its follower.
    EXPECT_GT(PerMilleNear(shot, kBrick, 24), 950);
    for (uint32_t green : kGreens) {
        EXPECT_LT(PerMilleNear(shot, green, 24), 5) << std::hex << green;
    }
    // Eight frames into the fade the first map's grass is there, dimmed.
    Screenshot fade;
    ASSERT_TRUE(ReadJpeg((folder / "Fade.jpg").string(), &fade));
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

using conformance::SetVariable;
using scene_commands::kVariable;
using scene_commands::Load;
using scene_commands::Save;

constexpr int32_t kString = 3000000; // string variable 0
constexpr int32_t kSavedValue = 5;   // the variable a save keeps
constexpr int32_t kPhase = 6;        // which event runs next

EventCommand Line(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
    EventCommand command;
    command.arguments = std::move(arguments);
    command.strings = std::move(strings);
    return command;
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
    TempFolder folder;
    // Phase 0 sets the value, saves, changes the value, reserves common event
    // 4 and loads; the loaded state is in phase 1 and reports the value it
    // holds. The reservation belongs to the game the load left: it never runs.
    DemoCommonEvent reserved;
    reserved.name = "Reserved";
    reserved.trigger = 0x20;
    reserved.commands = {Line({122, kString + 1, 0, 0}, {"ran"}), Line({122, kString + 1, 6 << 8, 0}, {"reserved.txt"}),
                         Line({0})};
    ASSERT_TRUE(WriteDemoGame(folder.Path(),
                              GameWith({WhilePhase(0, {SetVariable(kSavedValue, 77), SetVariable(kPhase, 1), Save(1),
                                                       SetVariable(kSavedValue, 5), Line({211, 500000 + 4}), Load(1)}),
                                        ReportInPhase(1), reserved})));
    const PlayerRun run = RunPlayer(folder.Path(), {"Test_Of_Main"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "save/savedata01.sav"));
    EXPECT_EQ(ReadWholeFile((folder / "report.txt").string()), "loaded 77");
    EXPECT_FALSE(std::filesystem::exists(folder / "reserved.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Game_ErrorLog.txt"))
        << ReadWholeFile((folder / "Game_ErrorLog.txt").string());
}

// Starts the player with writes limited to `maximumFileBytes` per file (a
// write beyond fails instead of ending the process).
pid_t StartPlayerWithFileLimit(const std::filesystem::path &folder, uint64_t maximumFileBytes) {
    return StartPlayer(folder, {}, {"VESK_FRAME_LIMIT=60"}, (folder / "stderr.txt").string(), maximumFileBytes);
}

TEST(PlayerRun, SaveLoadedInALaterRunAndAFailedSaveKeepsThePreviousOne) {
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
    // Headless, the failure's box prints and the game goes on to its frame limit.
    bool timedOut = false;
    EXPECT_EQ(conformance::WaitPlayerProcess(limited, 30, &timedOut), 0);
    EXPECT_FALSE(timedOut);
    const std::string errorLog = ReadWholeFile((folder / "Game_ErrorLog.txt").string());
    EXPECT_NE(errorLog.find("Could not write the save data"), std::string::npos) << errorLog;
    EXPECT_NE(ReadWholeFile((folder / "stderr.txt").string()).find("Could not write the save data"), std::string::npos);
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

// ---- Start-up failures, the end, title returns and replays

size_t Occurrences(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Every failure of the start ends the player with 1, a normal end with 0,
// and the end tears the layer down once. A damaged Game.dat is reported once,
// with the caption of the game's language, and the game goes on.
TEST(PlayerRun, StartUpFailuresExitWithOneAndEveryEndTearsDownOnce) {
    struct Case {
        const char *name;
        const char *damagedFile; // written over with junk; null: none
        const char *cutFile;     // its last 30 bytes cut off; null: none
        const char *removedFile; // null: none
        int status;
        const char *reported; // on standard error, exactly once
    };
    // The demo game is an English game: a Game.dat cut short after its
    // settings (which name the language) is reported in English.
    const Case cases[] = {
        {"damaged CommonEvent.dat", "Data/BasicData/CommonEvent.dat", nullptr, nullptr, 1, nullptr},
        {"missing DataBase.dat", nullptr, nullptr, "Data/BasicData/DataBase.dat", 1, "DataBase.dat"},
        {"Game.dat cut short", nullptr, "Data/BasicData/Game.dat", nullptr, 0,
         "[Error] The basic data Game.dat is damaged, or this executable is too old to read it."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_TRUE(WriteDemoGame(folder.Path()));
        if (c.damagedFile != nullptr) {
            folder.Write(c.damagedFile, std::string(40, '\x07'));
        }
        if (c.cutFile != nullptr) {
            const std::string whole = ReadWholeFile((folder / c.cutFile).string());
            folder.Write(c.cutFile, whole.substr(0, whole.size() - 30));
        }
        if (c.removedFile != nullptr) {
            std::filesystem::remove(folder / c.removedFile);
        }
        const PlayerRun run = RunPlayer(folder.Path(), {"Test_Of_Main"});
        EXPECT_EQ(run.status, c.status) << run.errors;
        const std::string log = ReadWholeFile((folder / "Log.txt").string());
        EXPECT_EQ(Occurrences(log, "ウィンドウ関連の終了処理"), 1u) << log;
        if (c.reported != nullptr) {
            EXPECT_EQ(Occurrences(run.errors, c.reported), 1u) << run.errors;
        }
        EXPECT_EQ(run.errors.find("[エラー]"), std::string::npos) << run.errors;
    }
}

// A required data file that ends before its version byte is damaged, never
// read as sound: its reader's own message reaches standard error once and the
// start goes on, as with any damaged file of that kind.
TEST(PlayerRun, DataFilesEndingBeforeTheirVersionByteAreReportedByTheirReaders) {
    constexpr char kTileSetMessage[] = "[File read error] Failed to read the tile set data";
    struct Case {
        const char *file; // below Data/BasicData
        size_t length;    // bytes kept
        std::string reported;
    };
    const auto databaseMessage = [](const std::string &stem) {
        return "[MsgBox] Database file\nBasicData/" + stem + "\nmay be damaged, or its version may be too old.";
    };
    const Case cases[] = {
        {"TileSetData.dat", 0, kTileSetMessage},
        {"TileSetData.dat", 1, kTileSetMessage},
        {"TileSetData.dat", 10, kTileSetMessage},
        {"DataBase.dat", 10, databaseMessage("DataBase")},
        {"CDataBase.dat", 10, databaseMessage("CDataBase")},
        {"SysDataBase.dat", 10, databaseMessage("SysDataBase")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " cut to " + std::to_string(c.length) + " bytes");
        TempFolder folder;
        ASSERT_TRUE(WriteDemoGame(folder.Path()));
        const std::string path = (folder / "Data/BasicData" / c.file).string();
        folder.Write("Data/BasicData/" + std::string(c.file), ReadWholeFile(path).substr(0, c.length));
        const std::string errorsPath = (folder / "stderr.txt").string();
        bool timedOut = false;
        const int status = conformance::WaitPlayerProcess(
            StartPlayer(folder.Path(), {}, {"VESK_FRAME_LIMIT=30"}, errorsPath), 30, &timedOut);
        const std::string errors = ReadWholeFile(errorsPath);
        EXPECT_EQ(Occurrences(errors, c.reported), 1u) << errors;
        // The start goes on after the message, and the run ends at its frame limit.
        EXPECT_FALSE(timedOut) << errors;
        EXPECT_EQ(status, 0) << errors;
        if (std::string(c.file) == "SysDataBase.dat") {
            // The game goes on with the empty system database: its map scene
            // shows boxes for what it cannot read, which headless print.
            EXPECT_NE(errors.find("[SDB] ERROR: Reading type number"), std::string::npos) << errors;
            EXPECT_NE(errors.find("Tried to move to a map that has no map file name set."), std::string::npos)
                << errors;
        }
    }
}

// A game of data version 210 or less plays at the older volume curve: a
// sound effect at full volume comes out about 4 dB below its file's level,
// not 20 dB.
TEST(PlayerRun, OldDataVersionPlaysSoundsAtTheOlderVolumeCurve) {
    TempFolder folder;
    DemoGameOptions options;
    options.dataVersion = 210;
    options.extraCommonEvents = {
        WhilePhase(0, {Line({140, 0 | 2 << 4 | 2 << 24, 0, 0, 0, 100, 100}, {"se.wav"}), SetVariable(kPhase, 99)})};
    ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
    // One second of a 441 Hz square wave at half of full scale.
    std::string pcm;
    for (int frame = 0; frame < 44100; ++frame) {
        const int16_t value = (frame / 50) % 2 == 0 ? 16384 : -16384;
        for (int channel = 0; channel < 2; ++channel) {
            pcm += static_cast<char>(value & 0xFF);
            pcm += static_cast<char>((value >> 8) & 0xFF);
        }
    }
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    folder.Write("Data/se.wav", "RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(2) +
                                    le32(44100) + le32(44100 * 4) + le16(4) + le16(16) + "data" + le32(pcm.size()) +
                                    pcm);
    const std::string capture = (folder / "capture.raw").string();
    // The disk driver writes the mixer's output as fast as it can: a few
    // frames give seconds of sound.
    const PlayerRun run = RunPlayer(
        folder.Path(), {},
        {"VESK_FRAME_LIMIT=12", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture, "SDL_DISKAUDIODELAY=0"});
    EXPECT_EQ(run.status, 0) << run.errors;
    // The device takes 32-bit float samples; the file is read in pieces (the
    // driver writes silence as fast as it can until the sound starts).
    std::ifstream file(capture, std::ios::binary);
    std::vector<float> samples(1 << 16);
    size_t total = 0;
    float peak = 0.0f;
    while (file.read(reinterpret_cast<char *>(samples.data()), static_cast<std::streamsize>(samples.size() * 4)) ||
           file.gcount() > 0) {
        const size_t count = static_cast<size_t>(file.gcount()) / 4;
        total += count;
        for (size_t i = 0; i < count; ++i) {
            if (std::isfinite(samples[i])) {
                peak = std::max(peak, std::fabs(samples[i]));
            }
        }
    }
    ASSERT_GT(total, 44100u) << "nothing was played";
    const double decibels = 20.0 * std::log10(std::max(peak, 1e-6f) / 0.5f);
    EXPECT_NEAR(decibels, -4.1, 1.0) << "peak " << peak;
}

// A replay whose record is used up ends and the game returns to its title
// in normal play: saving works again. The title return also leaves no screen
// mask of the game before it: a map drawn through the mask shows whole.
TEST(PlayerRun, EndedReplayReturnsToTheTitleAndTheTitleReturnClearsTheScreenMask) {
    TempFolder folder;
    constexpr int32_t kStarted = 9;
    folder.Write("flag.txt", "0");
    DemoCommonEvent readFlag;
    readFlag.name = "Read flag";
    readFlag.conditionCode = kVariable + kStarted;
    readFlag.commands = {Line({122, kVariable + kPhase, 5 << 8, 0}, {"flag.txt"}), SetVariable(kStarted, 1), Line({0})};
    const EventCommand fillMask = Line({290, 3 | 4 << 4});
    const EventCommand mapThroughMask = Line({290, 3 | 9 << 4});
    ASSERT_TRUE(WriteDemoGame(
        folder.Path(),
        GameWith(
            {readFlag,
             // The first game masks the whole screen, saves, and loads the
             // save as a replay: its record holds no input at all.
             WhilePhase(0, {Line({122, kString + 1, 0, 0}, {"1"}), Line({122, kString + 1, 6 << 8, 0}, {"flag.txt"}),
                            fillMask, Save(1), Line({220, 2, 1})}),
             // After the replay: the map drawn through the mask, a screenshot and a save.
             WhilePhase(1, {mapThroughMask, Line({180, 10}), Line({10001, 17}, {"Mask.jpg"}), Save(2),
                            Line({122, kString + 1, 0, 0}, {"returned"}),
                            Line({122, kString + 1, 6 << 8, 0}, {"report.txt"}), SetVariable(kPhase, 99)})})));
    const PlayerRun run = RunPlayer(folder.Path(), {}, {"VESK_FRAME_LIMIT=90"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ReadWholeFile((folder / "report.txt").string()), "returned");
    EXPECT_EQ(Occurrences(ReadWholeFile((folder / "Game_ErrorLog.txt").string()), "The replay data has ended"), 1u)
        << run.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "save/savedata02.sav"))
        << "saving still off after the replay";
    Screenshot shot;
    ASSERT_TRUE(ReadJpeg(folder / "Mask.jpg", &shot));
    EXPECT_GT(PerMilleNear(shot, 0x3C8C3C, 24) + PerMilleNear(shot, 0x4A9A4A, 24), 600) << "the map's grass";
}

// ---- A movie in the media framework's formats as a picture

EventCommand ReadMoviePosition(int32_t variable) {
    return Line({124, kVariable + variable, 4 << 12, 1, 21}); // picture 1's movie position, ms
}

// The largest sample of the mixer's output captured by the disk driver
// (32-bit float, read in pieces); 0 when nothing was captured.
float CapturedPeak(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<float> samples(1 << 16);
    float peak = 0.0f;
    while (file.read(reinterpret_cast<char *>(samples.data()), static_cast<std::streamsize>(samples.size() * 4)) ||
           file.gcount() > 0) {
        for (size_t i = 0; i < static_cast<size_t>(file.gcount()) / 4; ++i) {
            if (std::isfinite(samples[i])) {
                peak = std::max(peak, std::fabs(samples[i]));
            }
        }
    }
    return peak;
}

class PlayerMovie : public testing::TestWithParam<MediaFixtureInfo> {};

// A movie shown as a picture (2 s, its name makes it loop): its position
// advances, a seek moves it, it wraps past its end, and its sound reaches the
// mixer at the file's own level (the picture plays at full volume).
TEST_P(PlayerMovie, AsAPictureAdvancesSeeksLoopsAndIsHeardAtItsLevel) {
    const MediaFixtureInfo &info = GetParam();
    const std::vector<uint8_t> &bytes = MediaFixtureBytes(info.kind);
    ASSERT_FALSE(bytes.empty()) << "the ffmpeg tool made no " << info.name;
    const std::string extension = std::filesystem::path(info.name).extension().string();
    const std::string name = "Picture/clip_loop" + extension;
    TempFolder folder;
    folder.Write("Data/" + name, std::string(bytes.begin(), bytes.end()));
    const EventCommand show = Line({150, 0, 1, 0, 1, 1, 0, 255, 0, 0, 100, 0, 0}, {name});
    const EventCommand seek = Line({290, 19 << 4, 0, 1, 1, 1000, 0, 0}); // picture 1 to 1000 ms
    // The position a third of a second in, right after the seek, and then
    // every 10 frames for 2 seconds.
    constexpr int kReadings = 12;
    std::vector<EventCommand> play = {show, Line({180, 20}), ReadMoviePosition(10), seek, ReadMoviePosition(11)};
    std::string positions = "\\v[10] \\v[11]";
    for (int i = 0; i < kReadings; ++i) {
        play.push_back(Line({180, 10}));
        play.push_back(ReadMoviePosition(12 + i));
        positions += " \\v[" + std::to_string(12 + i) + "]";
    }
    play.push_back(SetVariable(kPhase, 1));
    ASSERT_TRUE(WriteDemoGame(
        folder.Path(),
        GameWith({WhilePhase(0, play),
                  WhilePhase(1, {Line({122, kString + 1, 0, 0}, {positions}),
                                 Line({122, kString + 1, 6 << 8, 0}, {"report.txt"}), SetVariable(kPhase, 99)})})));
    const std::string sound = (folder / "sound.raw").string();
    const PlayerRun run = RunPlayer(folder.Path(), {"Test_Of_Main"},
                                    {"VESK_FRAME_LIMIT=220", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(folder / "Game_ErrorLog.txt"))
        << ReadWholeFile((folder / "Game_ErrorLog.txt").string());
    const std::string report = ReadWholeFile((folder / "report.txt").string());
    std::istringstream read(report);
    std::vector<int> position;
    for (int value = 0; read >> value;) {
        position.push_back(value);
    }
    ASSERT_EQ(position.size(), 2u + kReadings) << report;
    EXPECT_GT(position[0], 0) << report;    // the picture has moved on
    EXPECT_GE(position[1], 1000) << report; // the seek took it to 1 s
    // Read in the seek's frame: beyond 1 s only by the time the seek took to
    // decode there, which a sanitizer build on a busy machine stretches.
    EXPECT_LT(position[1], 1500) << report;
    // From there it plays on and, past its end at 2 s, wraps to its start:
    // one reading is below the one before it.
    EXPECT_NE(std::adjacent_find(position.begin() + 1, position.end(), std::greater<int>()), position.end()) << report;
    // The loudest sample the mixer put out is the loudest of the file's sound
    // (a bare decode of it), within 1 dB.
    const std::vector<uint8_t> pcm = ReferenceSound(MediaFixturePath(info.kind));
    int filePeak = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        filePeak = std::max(filePeak, std::abs(static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8)));
    }
    ASSERT_GT(filePeak, 1000);
    const float peak = CapturedPeak(sound);
    const double decibels = 20.0 * std::log10(std::max(peak, 1e-6f) / (filePeak / 32768.0));
    EXPECT_NEAR(decibels, 0.0, 1.0) << "mixer peak " << peak << ", file peak " << filePeak / 32768.0;
}

// The movies whose file names the game takes as movies.
std::vector<MediaFixtureInfo> PictureMovieFixtures() {
    std::vector<MediaFixtureInfo> movies;
    for (const MediaFixtureInfo &info : MovieMediaFixtures()) {
        if (IsMovieFileName(info.name)) {
            movies.push_back(info);
        }
    }
    return movies;
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayerMovie, testing::ValuesIn(PictureMovieFixtures()),
                         [](const testing::TestParamInfo<MediaFixtureInfo> &info) {
                             return MediaFixtureTestName(info.param);
                         });

} // namespace
