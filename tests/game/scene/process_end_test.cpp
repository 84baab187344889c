// End to end: how a run of the real player ends. Headless, an error box, the
// screenshot notice or a debug view that nobody can answer prints its text
// and the game goes on to its frame limit; on an X desktop they wait for an
// answer, and the frame limit still ends the run, as it ends the pause of an
// inactive window; the system's own modal boxes, which no limit could end, print
// there too when a frame limit is set. A data file whose checksum fails (at the start, or a map
// met in the game) is renamed (or reported as not renamed when its folder may
// not change) and reported, and the player ends with exit code 1 after
// stopping its threads, not with SIGABRT. So does a run whose X display goes
// away under it, after the end steps that need no display. Headless, error
// boxes raised in an endless loop count as frames and let a termination
// signal through.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/conformance_game.h"
#include "support/data_file_writer.h"
#include "support/demo_game_writer.h"
#include "support/desktop_run.h"
#include "support/player_lock.h"
#include "support/temp_folder.h"
#include "support/unchangeable_folder.h"

namespace process_end_test {

namespace fs = std::filesystem;

constexpr int kTimeoutSeconds = 60;

// An automatic event that plays BGM 0 of the system database, whose file is
// missing, and then reports that the game went on.
DemoGameOptions MissingBgmGame() {
    DemoGameOptions options;
    options.soundLists = {{{"BGM/missing.ogg"}, {}, {}}};
    options.extraCommonEvents = {conformance::RunOnce(
        "Missing BGM", 30, {conformance::Command({140, 0, 0, 0, 0}), conformance::Report("after the box", "went on")})};
    return options;
}

// A key the game presses through the automatic input that opens a wait for
// a person's answer: the screenshot notice (Print Screen; the screenshot is
// written first), and in test play the picture view (F7) and the variable
// view (F9).
struct AnsweredKey {
    const char *name;
    int32_t key; // a keyboard scan code
    std::vector<std::string> arguments;
    bool screenshot;
    std::vector<std::string> shown; // texts the notice or view shows
};

// The demo game's texts are in English.
std::vector<AnsweredKey> AnsweredKeys() {
    return {
        {"screenshot notice", 0xB7, {}, true, {"Screenshot taken\nScreenShot_"}},
        {"picture view",
         0x41,
         {"Test_Of_Main"},
         false,
         {"Picture Details", "*ID: 1 / X:0 Y:0", "File:CharaChip/hero.png", "Last [Show] Ev [ Common",
          "■■■■  1 / 1 ■■■■"}},
        {"variable view",
         0x43,
         {"Test_Of_Main"},
         false,
         {"CommonEv2 ", "Normal Var-----", "* V0-07: 4321(", "System String (read only)---"}},
    };
}

// The game shows a picture and sets a variable, presses the key, waits 5
// frames and reports.
DemoGameOptions PressesKeyGame(const AnsweredKey &key) {
    DemoGameOptions options;
    // The automatic input's key codes are the scan codes plus 100.
    options.extraCommonEvents = {conformance::RunOnce(
        "Presses", 30,
        {conformance::Command({150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 100 * 65536 + 100 * 256 + 100},
                              {"CharaChip/hero.png"}),
         conformance::SetVariable(7, 4321), conformance::Command({125, 0x10000000, 100 + key.key}),
         conformance::Command({180, 5}), conformance::Report("after the wait", "went on")})};
    return options;
}

// Waits (bounded) until the player's standard error, written to `errorsPath`, holds `text`.
bool WaitForReport(const std::string &errorsPath, const std::string &text) {
    for (int i = 0; i < 1500; ++i) {
        if (ReadWholeFile(errorsPath).find(text) != std::string::npos) {
            return true;
        }
        usleep(20000);
    }
    return false;
}

size_t ScreenshotsIn(const fs::path &folder) {
    size_t screenshots = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        screenshots += entry.path().filename().string().rfind("ScreenShot_", 0) == 0 ? 1 : 0;
    }
    return screenshots;
}

TEST(ProcessEnd, ErrorBoxNobodyCanAnswerPrintsItsTextAndTheRunEndsAtItsFrameLimit) {
    TempFolder folder;
    conformance::RunSettings settings;
    settings.frameLimit = 120;
    settings.timeoutSeconds = kTimeoutSeconds;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), MissingBgmGame(), settings);
    EXPECT_FALSE(run.timedOut) << "the box waited for an answer\n" << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("Data/BGM/missing.ogg not found"), std::string::npos) << run.errors;
    EXPECT_NE(run.errorLog.find("missing.ogg"), std::string::npos) << run.errorLog;
    EXPECT_EQ(run.Value("after the box"), "went on") << run.errors;
}

// An automatic event that runs `command` in an endless loop, after reporting
// that the loop starts.
DemoGameOptions EndlessLoopGame(EventCommand command) {
    DemoGameOptions options;
    command.indent = 1;
    options.extraCommonEvents = {
        conformance::RunOnce("Endless loop", 30,
                             {conformance::Report("loop", "started"), conformance::Command({170}), std::move(command),
                              conformance::Command({498})})};
    return options;
}

// Commands that raise an error box every time they run: playing a BGM file
// that is missing, and reading a type of the system database that does not
// exist (as every read of a system database cut short does).
struct BoxInALoop {
    const char *name;
    EventCommand command;
    const char *reported; // a text of the box
};

std::vector<BoxInALoop> BoxesInALoop() {
    return {
        {"missing BGM", conformance::Command({140, 2 << 24, 0, 0, 0}, {"BGM/missing.ogg"}), "missing.ogg"},
        {"system database read", conformance::Command({121, 2000050, 1399000000, 0, 0x08}), "type number 99"},
    };
}

// Headless each box of the loop counts as a frame pass, so the frame limit
// ends the run with exit code 0.
TEST(ProcessEnd, ErrorBoxesRaisedInAnEndlessLoopEndTheRunAtItsFrameLimit) {
    for (const BoxInALoop &box : BoxesInALoop()) {
        SCOPED_TRACE(box.name);
        TempFolder folder;
        conformance::RunSettings settings;
        settings.frameLimit = 150;
        settings.timeoutSeconds = kTimeoutSeconds;
        const conformance::GameRun run =
            conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), EndlessLoopGame(box.command), settings);
        EXPECT_FALSE(run.timedOut) << "the boxes of the loop did not count toward the frame limit";
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.Value("loop"), "started");
        EXPECT_NE(run.errors.find(box.reported), std::string::npos) << run.errors.substr(0, 2000);
    }
}

// Headless each box of the loop also handles the window's messages, so a
// SIGTERM or a SIGINT reaches the program and ends a run without a frame limit.
TEST(ProcessEnd, ErrorBoxesRaisedInAnEndlessLoopLetATerminationSignalEndTheRun) {
    const BoxInALoop box = BoxesInALoop().front();
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempFolder folder;
        ASSERT_TRUE(WriteDemoGame(folder.Path(), EndlessLoopGame(box.command)));
        const std::string errorsPath = (folder / "stderr.txt").string();
        const pid_t player = conformance::StartPlayerProcess(
            VESK_PLAYER_PATH, folder.Path(), {},
            {"TMPDIR=" + folder.Path().string(), "XDG_RUNTIME_DIR=" + folder.Path().string()}, errorsPath);
        ASSERT_GT(player, 0);
        // The loop has raised its first box.
        ASSERT_TRUE(WaitForReport(errorsPath, box.reported)) << ReadWholeFile(errorsPath);
        ASSERT_EQ(kill(player, signal), 0);
        bool timedOut = false;
        const int status = conformance::WaitPlayerProcess(player, 30, &timedOut);
        EXPECT_FALSE(timedOut) << "the signal was not heard while the loop raised boxes";
        EXPECT_EQ(status, 0);
    }
}

// Headless nobody can answer the screenshot notice or a debug view: what it
// shows goes to standard error and the game goes on, its report 5 frames
// later arriving long before the frame limit that bounds the run.
TEST(ProcessEnd, ANoticeOrDebugViewNobodyCanAnswerPrintsItsTextAndTheGameGoesOn) {
    for (const AnsweredKey &key : AnsweredKeys()) {
        SCOPED_TRACE(key.name);
        TempFolder folder;
        conformance::RunSettings settings;
        settings.arguments = key.arguments;
        settings.frameLimit = 120;
        settings.timeoutSeconds = kTimeoutSeconds;
        const conformance::GameRun run =
            conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), PressesKeyGame(key), settings);
        EXPECT_FALSE(run.timedOut) << run.errors;
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.Value("after the wait"), "went on") << "the game was held\n" << run.errors;
        for (const std::string &text : key.shown) {
            EXPECT_NE(run.errors.find(text), std::string::npos) << text << "\n" << run.errors;
        }
        EXPECT_EQ(ScreenshotsIn(folder.Path()), key.screenshot ? 1u : 0u);
    }
}

// On a desktop a person can answer, so the box, the screenshot notice and the
// debug views wait (their text is drawn, not printed); nobody answers, and the
// frame limit ends the run all the same. A window that loses the focus pauses
// a game that does not run in the background, and the frame limit ends that
// run too. The system's own boxes (the start's, the debug text's reports)
// cannot count frames, so with a frame limit they print on a desktop as well.
TEST(ProcessEnd, OnADesktopTheFrameLimitEndsRunsHeldForAnAnswerOrByAnInactiveWindow) {
    PlayerLock lock;
    ExpectChildSuitePassesUnderXvfb("ProcessEndDesktopChild", {"xvfb-run", "xauth", "timeout", "xdotool"});
}

TEST(ProcessEndDesktopChild, WaitingErrorBoxEndsAtTheFrameLimit) {
    TempFolder folder;
    conformance::RunSettings settings;
    settings.frameLimit = 120;
    settings.timeoutSeconds = kTimeoutSeconds;
    settings.environment = {"SDL_VIDEODRIVER=x11"};
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), MissingBgmGame(), settings);
    EXPECT_FALSE(run.timedOut) << "the frame limit did not end the waiting box\n" << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errorLog.find("missing.ogg"), std::string::npos) << run.errorLog;
    EXPECT_EQ(run.errors.find("missing.ogg"), std::string::npos) << "the box did not wait\n" << run.errors;
    EXPECT_EQ(run.Value("after the box"), "<missing>") << run.errors;
}

// On a desktop the screenshot notice and the debug views wait for an answer
// (they print nothing), which nobody gives: each pass of the wait counts as a
// frame, so the frame limit ends the run.
TEST(ProcessEndDesktopChild, ANoticeOrDebugViewWaitingForAnAnswerEndsAtTheFrameLimit) {
    for (const AnsweredKey &key : AnsweredKeys()) {
        SCOPED_TRACE(key.name);
        TempFolder folder;
        conformance::RunSettings settings;
        settings.arguments = key.arguments;
        settings.frameLimit = 120;
        settings.timeoutSeconds = kTimeoutSeconds;
        settings.environment = {"SDL_VIDEODRIVER=x11"};
        const conformance::GameRun run =
            conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), PressesKeyGame(key), settings);
        EXPECT_FALSE(run.timedOut) << "the frame limit did not end the held wait\n" << run.errors;
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.Value("after the wait"), "<missing>") << "the wait did not hold the game\n" << run.errors;
        for (const std::string &text : key.shown) {
            EXPECT_EQ(run.errors.find(text), std::string::npos) << text << "\n" << run.errors;
        }
        EXPECT_EQ(ScreenshotsIn(folder.Path()), key.screenshot ? 1u : 0u);
    }
}

// A game that does not run in the background pauses while its window is
// inactive. Focus moves from the player's window to the desktop once the game
// has started and never comes back: the pause counts toward the frame limit,
// which ends the run long before the game's report 300 frames later.
TEST(ProcessEndDesktopChild, ThePauseOfAnInactiveWindowEndsAtTheFrameLimit) {
    TempFolder folder;
    DemoGameOptions options;
    options.runsInBackground = false;
    options.extraCommonEvents = {conformance::RunOnce(
        "Pause", 30,
        {conformance::Report("started", "yes"), conformance::Command({180, 300}), conformance::Report("late", "yes")})};
    ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
    const std::string errorsPath = (folder / "stderr.txt").string();
    const pid_t player = conformance::StartPlayerProcess(VESK_PLAYER_PATH, folder.Path(), {},
                                                         {"SDL_VIDEODRIVER=x11", "VESK_FRAME_LIMIT=400",
                                                          "TMPDIR=" + folder.Path().string(),
                                                          "XDG_RUNTIME_DIR=" + folder.Path().string()},
                                                         errorsPath);
    ASSERT_GT(player, 0);
    WaitForReport(errorsPath, "started=yes");
    // The root window takes the focus.
    EXPECT_EQ(RunProgram({"xdotool", "search", "--maxdepth", "0", "", "windowfocus"}), 0);
    bool timedOut = false;
    const int status = conformance::WaitPlayerProcess(player, kTimeoutSeconds, &timedOut);
    const std::string errors = ReadWholeFile(errorsPath);
    EXPECT_FALSE(timedOut) << "the frame limit did not end the pause\n" << errors;
    EXPECT_EQ(status, 0) << errors;
    EXPECT_NE(errors.find("[Message] started=yes"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("[Message] late=yes"), std::string::npos) << "the window did not pause the game\n" << errors;
}

// Writes the data file at `path` again, scrambled under three keys, with one
// bit flipped inside the text `inside` of its body: it still reads, but its
// checksum no longer holds. `headerSize` is 10 (kind letter `kind`) or 20 (a map).
void ScrambleWithOneBitFlipped(const fs::path &path, size_t headerSize, char kind, std::string_view inside) {
    const std::vector<uint8_t> plain = ReadBinaryFile(path);
    ASSERT_GT(plain.size(), headerSize) << path;
    const std::span<const uint8_t> body(plain.data() + headerSize, plain.size() - headerSize);
    ContainerOptions options;
    options.keys = {0x35, 0x7A, 0x12};
    options.scrambled = true;
    std::vector<uint8_t> file = headerSize == 20 ? BuildMapFile(body, options) : BuildKindBFile(kind, body, options);
    ASSERT_EQ(file.size(), plain.size());
    const auto at =
        std::search(plain.begin() + static_cast<ptrdiff_t>(headerSize), plain.end(), inside.begin(), inside.end());
    ASSERT_NE(at, plain.end()) << inside;
    file[static_cast<size_t>(at - plain.begin())] ^= 0x01;
    WriteBinaryFile(path, file);
}

struct Ending {
    int status = -1;
    bool timedOut = false;
    std::string errors;
};

// Runs the player on the game already in `folder`, bounded in time: headless
// unless `videoDriver` names another of SDL's video drivers. `environment`
// adds "NAME=value" entries.
Ending RunWrittenGame(const fs::path &folder, int frameLimit, const std::string &videoDriver = "offscreen",
                      const std::vector<std::string> &environment = {}) {
    const std::string errorsPath = (folder / "stderr.txt").string();
    std::vector<std::string> entries{"SDL_VIDEODRIVER=" + videoDriver, "VESK_FRAME_LIMIT=" + std::to_string(frameLimit),
                                     "TMPDIR=" + folder.string(), "XDG_RUNTIME_DIR=" + folder.string()};
    entries.insert(entries.end(), environment.begin(), environment.end());
    const pid_t child = conformance::StartPlayerProcess(VESK_PLAYER_PATH, folder, {}, entries, errorsPath);
    Ending ending;
    ending.status = conformance::WaitPlayerProcess(child, kTimeoutSeconds, &ending.timedOut);
    ending.errors = ReadWholeFile(errorsPath);
    return ending;
}

// The demo game with a damaged CommonEvent.dat, run with a frame limit: the
// start reports the damage in a box, renames the file and ends with exit code 1.
void ExpectCommonEventDamageEndsTheStart(const std::string &videoDriver) {
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder.Path()));
    folder.Write("Game.ini", "[DEFAULT]\r\nFrameSkip=2\r\n");
    const fs::path file = folder / "Data/BasicData/CommonEvent.dat";
    ScrambleWithOneBitFlipped(file, 10, 'C', "Talk");
    const Ending ending = RunWrittenGame(folder.Path(), 120, videoDriver);
    EXPECT_FALSE(ending.timedOut) << "the box waited for an answer\n" << ending.errors;
    EXPECT_EQ(ending.status, 1) << ending.errors;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(folder / "Data/BasicData/CommonEvent.dat.broken"));
    EXPECT_NE(ending.errors.find("CommonEvent.dat may have been tampered with or damaged.\nThe file has been renamed."),
              std::string::npos)
        << ending.errors;
    // The end wrote Game.ini as a normal end does: the frame-skip level as read
    // (the start had written 0 there).
    const std::string ini = ReadWholeFile((folder / "Game.ini").string());
    EXPECT_NE(ini.find("FrameSkip=2"), std::string::npos) << ini;
}

TEST(ProcessEnd, ChecksumDamageInCommonEventsAtTheStartRenamesTheFileAndExitsWithOne) {
    ExpectCommonEventDamageEndsTheStart("offscreen");
}

// The start's boxes are the system's own modal boxes, which nothing but an
// answer ends. With a frame limit the run must end all the same, so on a
// desktop too the box's text goes to standard error and the failed start
// ends with its exit code.
TEST(ProcessEndDesktopChild, ADamagedFileAtTheStartPrintsItsBoxAndExitsWithOne) {
    ExpectCommonEventDamageEndsTheStart("x11");
}

// A damaged CommonEvent.dat whose folder may not change keeps its name: the
// report says that it could not be renamed, naming the file, and the start
// still ends with exit code 1.
TEST(ProcessEnd, ChecksumDamageInAFileThatCannotBeRenamedIsReportedAsNotRenamed) {
    TempFolder folder;
    ASSERT_TRUE(WriteDemoGame(folder.Path()));
    const fs::path file = folder / "Data/BasicData/CommonEvent.dat";
    ScrambleWithOneBitFlipped(file, 10, 'C', "Talk");
    const std::string damaged = ReadWholeFile(file.string());
    const UnchangeableFolder locked(folder / "Data/BasicData");
    const Ending ending = RunWrittenGame(folder.Path(), 120, "offscreen", locked.ChildEnvironment());
    EXPECT_FALSE(ending.timedOut) << ending.errors;
    EXPECT_EQ(ending.status, 1) << ending.errors;
    EXPECT_EQ(ReadWholeFile(file.string()), damaged);
    EXPECT_FALSE(fs::exists(file.string() + ".broken"));
    EXPECT_NE(ending.errors.find("CommonEvent.dat may have been tampered with or damaged.\nThe file could not be "
                                 "renamed."),
              std::string::npos)
        << ending.errors;
    EXPECT_EQ(ending.errors.find("The file has been renamed."), std::string::npos) << ending.errors;
}

// The hero is moved to the second map at the start; that map's checksum fails.
TEST(ProcessEnd, ChecksumDamageInAMapMetInTheGameIsReportedAndExitsWithOne) {
    TempFolder folder;
    DemoGameOptions options;
    options.transferToSecondMap = true;
    ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
    folder.Write("Game.ini", "[DEFAULT]\r\nFrameSkip=1\r\n");
    const fs::path file = folder / "Data/MapData/Map002.mps";
    ScrambleWithOneBitFlipped(file, 20, 'M', "Brick yard");
    const Ending ending = RunWrittenGame(folder.Path(), 300);
    EXPECT_FALSE(ending.timedOut) << "the box waited for an answer\n" << ending.errors;
    EXPECT_EQ(ending.status, 1) << ending.errors;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(folder / "Data/MapData/Map002.mps.broken"));
    EXPECT_NE(ending.errors.find("Map002.mps may have been tampered with or damaged."), std::string::npos)
        << ending.errors;
    // The end wrote Game.ini as a normal end does, with the frame-skip level in
    // use (the start had written 0 there).
    const std::string ini = ReadWholeFile((folder / "Game.ini").string());
    EXPECT_NE(ini.find("FrameSkip=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Start=0"), std::string::npos) << ini;
}

// A way the X display goes away under the running player.
struct DisplayLoss {
    const char *name;
    // A command of xdotool on the player's window, or null: the server stops.
    const char *windowCommand;
};

// The server stops (the desktop session ends), the player's connection is
// killed (XKillClient), or its window is destroyed by another client, after
// which the player's next request on it fails.
const DisplayLoss kDisplayLosses[] = {
    {"the X server stops", nullptr},
    {"the player's X connection is killed", "windowkill"},
    {"the player's window is destroyed from outside", "windowclose"},
};

// The player runs in test play on an X server of the test's own until the
// game has started; then the display goes away. The player ends with exit
// code 1 through its end: the sound stopped and the layer ended (the log's
// last lines), Game.ini written with the frame-skip level in use (the start
// had written 0 there).
TEST(ProcessEnd, ALostDisplayEndsTheRunThroughTheEndStepsWithExitCodeOne) {
    for (const std::string tool : {"Xvfb", "xdotool"}) {
        ASSERT_TRUE(OnPath(tool)) << tool << " is not installed (scripts/install-deps.sh installs it)";
    }
    PlayerLock lock;
    for (const DisplayLoss &loss : kDisplayLosses) {
        SCOPED_TRACE(loss.name);
        OwnXServer server("640x480x24");
        ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
        TempFolder folder;
        DemoGameOptions options;
        options.extraCommonEvents = {conformance::RunOnce("Started", 30, {conformance::Report("started", "yes")})};
        ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
        folder.Write("Game.ini", "[DEFAULT]\r\nFrameSkip=2\r\n");
        const std::string errorsPath = (folder / "stderr.txt").string();
        const pid_t player = conformance::StartPlayerProcess(
            VESK_PLAYER_PATH, folder.Path(), {"Test_Of_Main"},
            {"DISPLAY=" + server.Display(), "SDL_VIDEODRIVER=x11", "VESK_FRAME_LIMIT=3000",
             "TMPDIR=" + folder.Path().string(), "XDG_RUNTIME_DIR=" + folder.Path().string()},
            errorsPath);
        ASSERT_GT(player, 0);
        EXPECT_TRUE(WaitForReport(errorsPath, "[Message] started=yes")) << ReadWholeFile(errorsPath);
        if (loss.windowCommand == nullptr) {
            server.Stop();
        } else {
            EXPECT_EQ(RunProgram({"xdotool", "search", "--all", "--pid", std::to_string(player), "--name", "",
                                  loss.windowCommand},
                                 {"DISPLAY=" + server.Display()}),
                      0);
        }
        bool timedOut = false;
        const int status = conformance::WaitPlayerProcess(player, kTimeoutSeconds, &timedOut);
        const std::string errors = ReadWholeFile(errorsPath);
        EXPECT_FALSE(timedOut) << errors;
        EXPECT_EQ(status, 1) << errors;
        EXPECT_EQ(errors.find("terminate called"), std::string::npos) << errors;
        EXPECT_NE(errors.find("the program ends"), std::string::npos) << errors;
        const std::string ini = ReadWholeFile((folder / "Game.ini").string());
        EXPECT_NE(ini.find("FrameSkip=2"), std::string::npos) << ini;
        EXPECT_NE(ini.find("Start=0"), std::string::npos) << ini;
        const std::string log = ReadWholeFile((folder / "Log.txt").string());
        const size_t soundEnd = log.find("サウンド関連の終了処理... 完了");
        EXPECT_NE(soundEnd, std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
        EXPECT_NE(log.find("Alloc memory dump", soundEnd == std::string::npos ? 0 : soundEnd), std::string::npos)
            << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    }
}

} // namespace process_end_test
