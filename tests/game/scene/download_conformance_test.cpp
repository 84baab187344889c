// Conformance game of the download command, run in the real player against
// a loopback HTTP server: files that land in a folder and under a name of
// the game folder, a text into a string variable, and a target outside the
// game folder refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/conformance_game.h"
#include "support/loopback_http_server.h"
#include "support/temp_folder.h"

namespace {

using conformance::Command;
using conformance::Report;
using conformance::RunOnce;

using scene_commands::kStringVariable;
constexpr int32_t kMemoryOnly = 1;
constexpr int32_t kWait = 2;
constexpr int32_t kNoText = -1;

// Command 260: `url` into `target` (a folder ending in "/" keeps the
// address's file name), or into a string variable; the event waits for it.
EventCommand Download(int32_t flags, int32_t text, const std::string &url, const std::string &target) {
    return Command({260, flags, text, 0}, {url, target});
}

TEST(DownloadConformance, FilesLandInTheGameFolderAndOutsideTargetsAreRefused) {
    LoopbackHttpServer server;
    const std::string base = "http://localhost:" + std::to_string(server.Port());
    // The game lives one level down, so the folder above it is the test's own.
    TempFolder outer;
    const std::filesystem::path folder = outer / "game";
    std::filesystem::create_directories(folder);
    DemoGameOptions options;
    options.extraCommonEvents = {
        RunOnce("Download", 30,
                {Download(kWait, kNoText, base + "/files/a.txt", "Got/"), Report("folder download", "done"),
                 Download(kWait, kNoText, base + "/files/b.txt", "Got/renamed.txt"), Report("named download", "done"),
                 Download(kWait | kMemoryOnly, kStringVariable + 1, base + "/text/c.txt", ""), Report("text", "\\s[1]"),
                 // The last: a target above the game folder.
                 Download(kWait, kNoText, base + "/files/d.txt", "../d.txt"), Report("after refused", "ran")}),
    };
    conformance::RunSettings settings;
    settings.frameLimit = 600;
    settings.timeoutSeconds = 40;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder, options, settings);
    EXPECT_FALSE(run.timedOut) << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.Value("folder download"), "done") << run.errors;
    EXPECT_EQ(run.Value("named download"), "done") << run.errors;
    EXPECT_EQ(run.Value("text"), "body of /text/c.txt") << run.errors;
    EXPECT_EQ(ReadWholeFile((folder / "Got/a.txt").string()), "body of /files/a.txt");
    EXPECT_EQ(ReadWholeFile((folder / "Got/renamed.txt").string()), "body of /files/b.txt");
    // Nothing of the downloads is left behind but the two files.
    EXPECT_FALSE(std::filesystem::exists(folder / "c.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "a.txt_tmp"));
    EXPECT_NE(run.errorLog.find("../d.txt"), std::string::npos) << run.errorLog;
    // Its box printed, the game went on.
    EXPECT_EQ(run.Value("after refused"), "ran") << run.errors;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outer.Path()), {}), 1);
    EXPECT_EQ(server.LastHead().find("/files/d.txt"), std::string::npos) << server.LastHead();
}

} // namespace
