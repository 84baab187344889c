/*
 * Runs the download event command end to end against a loopback HTTP server, with the executable
 * folder pointed at a per-process temporary directory. The fixture sets global interpreter state
 * in its constructor and restores it in its destructor. Each test issues a command through
 * CmdDownload, lets RunToEnd poll it to completion, then checks the request the server saw, the
 * stored result and the recorded error boxes.
 */
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "game/data/common_event.h"
#include "game/interpreter/commands.h"
#include "game/shell/download.h"
#include "game/shell/path_helpers.h"
#include "game/shell/text_helpers.h"
#include "interpreter_fixture.h"
#include "support/loopback_http_server.h"
#include "support/temp_folder.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

class DownloadCommand : public Interpreter {
protected:
    // Naming the folder by process id keeps parallel test processes apart. Removing it first
    // clears leftovers from an earlier run.
    DownloadCommand() {
        folder_ = fs::temp_directory_path() / ("vesk_download_command_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        previous_ = GetExeFolder();
        SetExeFolder(folder_.string());
        ResizeCommonEventList(10);
        GlobalVariables.Reset();
        GameInfo.utf8 = 1;
        TestPlay = 1;
    }
    ~DownloadCommand() override {
        // Any transfer still running, such as the slow one in the second test, is aborted and
        // polled before the folder is restored and deleted.
        AbortDownload();
        PollDownload();
        GameInfo.utf8 = 0;
        TestPlay = 0;
        SetExeFolder(previous_);
        fs::remove_all(folder_);
    }
    // Polls every 5 ms until no download is busy. It gives up after 15 seconds, so a stalled
    // server fails the assertions instead of hanging the test.
    static void RunToEnd() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (DownloadBusy() && std::chrono::steady_clock::now() < until) {
            PollDownload();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string LocalUrl(const std::string &path) const {
        return "http://localhost:" + std::to_string(server_.Port()) + path;
    }
    // The first argument is always 260, followed by the given operands. The strings carry the URL
    // and then the destination path.
    static EventCommand Download(std::vector<int32_t> operands, std::vector<std::string> texts) {
        EventCommand command;
        command.arguments = {260};
        command.arguments.insert(command.arguments.end(), operands.begin(), operands.end());
        command.strings = std::move(texts);
        return command;
    }
    fs::path folder_;
    std::string previous_;
    LoopbackHttpServer server_;
};

TEST_F(DownloadCommand, TextIntoThisCommonEventsSelfStringWithTheQueryFormEncodedAndAWait) {
    EventInterpreter interpreter;
    interpreter.commonEventId = 7;
    const std::string query = "a=b c&d=\xE3\x81\x82";
    EventCommand command = Download({2, 1600005, 2 | 4}, {LocalUrl("/q/t.txt?" + query), ""});
    EXPECT_TRUE(CmdDownload(interpreter, command));
    EXPECT_EQ(interpreter.waitDownload->load(), 1);
    RunToEnd();
    EXPECT_EQ(interpreter.waitDownload->load(), 0);
    // The request line must hold the query as EncodeUrlForm renders it, not the raw bytes with
    // their space.
    const std::string sentPath = "/q/t.txt?" + EncodeUrlForm(query);
    EXPECT_NE(server_.LastHead().find("GET " + sentPath + " "), std::string::npos) << server_.LastHead();
    EXPECT_EQ(GlobalVariables.GetString(15000705), "body of " + sentPath);
    EXPECT_TRUE(recorder.ErrorBoxes().empty());

    // Without the encode bit the address goes as written.
    command = Download({0, -1, 2}, {LocalUrl("/plain/p.txt?x=1"), "got/"});
    EXPECT_TRUE(CmdDownload(interpreter, command));
    RunToEnd();
    // With "got/" as the destination, the file keeps the URL's last segment, p.txt, under the
    // temporary folder.
    EXPECT_EQ(ReadWholeFile((folder_ / "got/p.txt").string()), "body of /plain/p.txt?x=1");
}

TEST_F(DownloadCommand, NothingForMinusFourAndErrorsForOutsidePathsAndABusyConnection) {
    EventInterpreter interpreter;
    // An operand of -4 succeeds with no transfer and no error box.
    EXPECT_TRUE(CmdDownload(interpreter, Download({0, -4, 0}, {LocalUrl("/a.txt"), ""})));
    EXPECT_FALSE(DownloadBusy());
    EXPECT_TRUE(recorder.ErrorBoxes().empty());

    // Each path must be refused with exactly one error box naming it, and no transfer may start.
    for (const char *outside : {"../x.txt", "/tmp/x.txt", "a\\..\\..\\x.txt"}) {
        recorder.Clear();
        EXPECT_TRUE(CmdDownload(interpreter, Download({0, -1, 0}, {LocalUrl("/a.txt"), outside})));
        EXPECT_FALSE(DownloadBusy());
        ASSERT_EQ(recorder.ErrorBoxes().size(), 1u) << outside;
        EXPECT_EQ(recorder.ErrorBoxes()[0].line1,
                  "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
        EXPECT_EQ(recorder.ErrorBoxes()[0].line2, outside);
    }

    recorder.Clear();
    // The slow path keeps the first transfer busy, so the second command is refused with an error
    // naming its URL.
    EXPECT_TRUE(CmdDownload(interpreter, Download({0, -1, 0}, {LocalUrl("/slow/s.bin"), ""})));
    EXPECT_TRUE(DownloadBusy());
    const std::string second = LocalUrl("/second.txt");
    EXPECT_TRUE(CmdDownload(interpreter, Download({0, -1, 0}, {second, ""})));
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_EQ(recorder.ErrorBoxes()[0].line1, "前のインターネット接続が未終了です、以下のURLに接続できませんでした");
    EXPECT_EQ(recorder.ErrorBoxes()[0].line2, second);
}

} // namespace
