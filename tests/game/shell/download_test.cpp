/*
 * Tests the HTTP downloader against a loopback server running in the test process. The cases cover
 * naming files from URLs, GET into files, POST into a string variable, refused requests, abort,
 * the start throttle, a certificate failure, installing downloaded data and exiting mid-download.
 * The fixture gives each process its own temporary folder as the exe folder, installs a fake
 * play-time source and a text sink, and turns test play on. A download is driven by StartDownload,
 * then by PollDownload calls until DownloadBusy is false, as RunToEnd does. TearDown aborts and
 * drains any download before removing the folder.
 */
#include "game/shell/download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "shell_test_files.h"
#include "support/error_box_recorder.h"
#include "support/loopback_http_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The seconds of play reported to the downloader; set large in SetUp so that no start wait
// applies.
int32_t playSeconds = 0;
int32_t PlayTime() {
    return playSeconds;
}

// What the text sink last received; memory-only downloads deliver their text here.
struct TextResult {
    int32_t variable = 0;
    std::string text;
    bool convert = false;
};
TextResult lastText;
void RecordText(int32_t variable, const std::string &text, bool convert, const std::array<int32_t, 3> &) {
    lastText = {variable, text, convert};
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("vesk_download_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        previous_ = GetExeFolder();
        SetExeFolder(folder_.string());
        SetDownloadPlayTimeSource(PlayTime);
        SetDownloadTextSink(RecordText);
        // Well past the first 30 seconds of play, so starts to other hosts do not wait.
        playSeconds = 100000;
        lastText = {};
        // Test play turns on the message box for refused destinations, as the end of the refusal
        // test checks.
        TestPlay = 1;
    }
    void TearDown() override {
        // Abort, then poll until idle, so that no download outlives the sinks and the folder
        // removed below.
        AbortDownload();
        RunToEnd();
        SetDownloadTextSink(nullptr);
        SetDownloadPlayTimeSource(nullptr);
        TestPlay = 0;
        SetExeFolder(previous_);
        fs::remove_all(folder_);
    }
    // Polls as the frame loop does until the download has ended.
    static void RunToEnd() {
        // Capped at 15 seconds so that a stuck download fails the test instead of hanging it.
        auto until = Clock::now() + std::chrono::seconds(15);
        while (DownloadBusy() && Clock::now() < until) {
            PollDownload();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        PollDownload();
    }
    std::string LocalUrl(const std::string &path) const {
        return "http://localhost:" + std::to_string(server_.Port()) + path;
    }
    std::vector<std::string> FolderEntries() const {
        // Every file and folder under the test folder, recursively, as sorted relative paths.
        std::vector<std::string> names;
        for (const auto &entry : fs::recursive_directory_iterator(folder_))
            names.push_back(fs::relative(entry.path(), folder_).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path folder_;
    std::string previous_;
    LoopbackHttpServer server_;
    ErrorBoxRecorder boxes_;
};

} // namespace

// A name is the last path segment before any query, and an empty segment gives index.htm.
// Backslash or .. segments, a drive colon, a control byte, or a URL with no slash all give an
// empty name.
TEST(DownloadFileName, TakesTheLastPathSegmentAndRefusesUnsafeNames) {
    struct Case {
        const char *url;
        const char *name;
    } cases[] = {
        {"http://h/a/b.txt?x=1", "b.txt"},
        {"http://h/dir/", "index.htm"},
        {"http://h/dir/?q=a/b", "index.htm"},
        {"http://h/a\\..\\..\\x", ""},
        {"http://h/a/..", ""},
        {"http://h/c:x", ""},
        {"http://h/a\x01b", ""},
        {"nothing", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DownloadFileNameFromUrl(c.url), c.name) << c.url;
}

// A destination ending in a slash is a folder that gets the URL's file name, with backslashes
// counted as slashes. Any other destination is the file's own name, and an empty one means the exe
// folder itself.
TEST_F(DownloadTest, GetWritesTheBodyUnderTheUrlNameOrTheDestinationName) {
    struct Case {
        std::string path, destination, file;
    } cases[] = {
        {"/a/b.txt?x=1", "dl/", "dl/b.txt"},
        {"/dir/", "dl\\sub/", "dl/sub/index.htm"},
        {"/a/b.txt", "out/named.dat", "out/named.dat"},
        {"/nolength/c.txt", "", "c.txt"},
    };
    for (const Case &c : cases) {
        // The 7 is overwritten: the flag reads 1 as soon as the download starts and 0 once it has
        // succeeded.
        auto flag = std::make_shared<std::atomic<int32_t>>(7);
        DownloadRequest request;
        request.url = LocalUrl(c.path);
        request.destination = c.destination;
        request.resultFlag = flag;
        ASSERT_TRUE(StartDownload(request));
        EXPECT_EQ(flag->load(), 1);
        EXPECT_FALSE(StartDownload(request)) << "a second download while one runs";
        RunToEnd();
        EXPECT_EQ(flag->load(), 0);
        EXPECT_EQ(GetDownloadReadings().state, 1) << c.path;
        EXPECT_EQ(GetDownloadReadings().httpStatus, 200);
        std::string expected = c.path.rfind("/nolength", 0) == 0 ? "body without length" : "body of " + c.path;
        EXPECT_EQ(ReadFileBytes(folder_ / c.file), expected) << c.path;
    }
    // No entry containing _tmp is left behind by any of the four downloads.
    for (const std::string &name : FolderEntries())
        EXPECT_EQ(name.find("_tmp"), std::string::npos) << name;
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
}

// A 404 ends with state -1 and the status kept, with no message box and no file.
TEST_F(DownloadTest, NotFoundFailsWithoutABoxOrAFile) {
    DownloadRequest request;
    request.url = LocalUrl("/404/gone.txt");
    ASSERT_TRUE(StartDownload(request));
    RunToEnd();
    EXPECT_EQ(GetDownloadReadings().state, -1);
    EXPECT_EQ(GetDownloadReadings().httpStatus, 404);
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
    EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(DownloadTest, PostFormSendsOnlyTheBodyWithItsContentTypeAndReturnsText) {
    DownloadRequest request;
    request.url = LocalUrl("/post/echo.txt");
    request.usePost = true;
    // The text between the content markers becomes the Content-Type header, and only what follows
    // the end marker is sent as the body.
    request.postBody = "<<CONTENT>>text/plain<<CONTENT_END>>short text";
    request.memoryOnly = true;
    request.stringVariable = 5;
    request.convertCharset = true;
    ASSERT_TRUE(StartDownload(request));
    RunToEnd();
    EXPECT_EQ(server_.LastBody(), "short text");
    EXPECT_NE(server_.LastHead().find("Content-Type: text/plain\r\n"), std::string::npos) << server_.LastHead();
    EXPECT_EQ(lastText.variable, 5);
    EXPECT_EQ(lastText.text, "short text");
    EXPECT_TRUE(lastText.convert);
    EXPECT_TRUE(FolderEntries().empty()) << "memory-only writes no file";

    request.postBody = "a=1&b=2";
    request.stringVariable = 0;
    ASSERT_TRUE(StartDownload(request));
    RunToEnd();
    EXPECT_EQ(server_.LastBody(), "a=1&b=2");
    EXPECT_NE(server_.LastHead().find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
}

// Each refusal still returns true from StartDownload, but nothing runs and the flag stays 0.
// Exactly one message box appears, with the expected first line. The cases are two bad
// destinations, a URL without a file name, a refused host and a URL over the length limit.
TEST_F(DownloadTest, RefusedRequestsReportAndStartNothing) {
    struct Case {
        std::string url, destination, line1;
    } cases[] = {
        {LocalUrl("/a.txt"), "../up/", "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"},
        {LocalUrl("/a.txt"), "c:/x/", "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"},
        {LocalUrl("/a\\..\\..\\x"), "", "URLにファイル名が指定されていません"},
        {"http://www.vesk-player.invalid/a.txt", "", "公式サイトのURLには接続できません"},
        {LocalUrl("/") + std::string(3000, 'a'), "", "URLまたは保存先が長すぎます"},
    };
    for (const Case &c : cases) {
        boxes_.Clear();
        auto flag = std::make_shared<std::atomic<int32_t>>(0);
        DownloadRequest request;
        request.url = c.url;
        request.destination = c.destination;
        request.resultFlag = flag;
        EXPECT_TRUE(StartDownload(request));
        EXPECT_FALSE(DownloadBusy());
        EXPECT_EQ(flag->load(), 0);
        ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u) << c.url;
        EXPECT_EQ(boxes_.ErrorBoxes()[0].line1, c.line1);
    }
    // Outside test play the folder refusal shows no box.
    TestPlay = 0;
    boxes_.Clear();
    DownloadRequest request;
    request.url = LocalUrl("/a.txt");
    request.destination = "../up/";
    EXPECT_TRUE(StartDownload(request));
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
    EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(DownloadTest, AbortDuringASlowBodyReturnsQuicklyAndLeavesNothing) {
    auto flag = std::make_shared<std::atomic<int32_t>>(0);
    DownloadRequest request;
    request.url = LocalUrl("/slow/long.bin");
    request.destination = "dl/";
    request.resultFlag = flag;
    ASSERT_TRUE(StartDownload(request));
    auto until = Clock::now() + std::chrono::seconds(5);
    // Polls until the slow body has delivered at least 3 bytes, giving up after 5 seconds.
    while (GetDownloadReadings().received < 3 && Clock::now() < until) {
        PollDownload();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(GetDownloadReadings().received, 3);
    EXPECT_EQ(GetDownloadReadings().expected, 100000);
    auto before = Clock::now();
    AbortDownload();
    // AbortDownload must not wait for the slow body to finish; up to one second is allowed.
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
    EXPECT_FALSE(DownloadBusy());
    EXPECT_EQ(flag->load(), 0);
    EXPECT_EQ(GetDownloadReadings().state, -1);
    // Only folders such as dl may remain; the partly written file is gone.
    for (const std::string &name : FolderEntries())
        EXPECT_TRUE(fs::is_directory(folder_ / name)) << "file left: " << name;
}

TEST_F(DownloadTest, LoopbackSkipsTheStartThrottleThatOtherHostsWait) {
    playSeconds = 5; // the first 30 seconds of play
    DownloadRequest request;
    request.url = LocalUrl("/a.txt");
    auto before = Clock::now();
    ASSERT_TRUE(StartDownload(request));
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(300));
    RunToEnd();

    request.url = server_.Url("/b.txt"); // 127.0.0.1 is not the local-machine name
    before = Clock::now();
    ASSERT_TRUE(StartDownload(request));
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(3000));
    RunToEnd();
    EXPECT_EQ(ReadFileBytes(folder_ / "b.txt"), "body of /b.txt");
}

TEST_F(DownloadTest, SelfSignedHttpsServerFailsTheCertificateCheck) {
    // Needs the openssl tool to make a one-day self-signed key and certificate for localhost.
    ASSERT_EQ(system("command -v openssl >/dev/null 2>&1"), 0) << "openssl is not installed";
    std::string key = (folder_ / "k.pem").string(), cert = (folder_ / "c.pem").string();
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " + key +
                       " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(system(make.c_str()), 0);
    // Binding to port 0 lets the system pick a free loopback port, which getsockname reads back.
    // The socket is then closed so that the server can take the port.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    int port = ntohs(address.sin_port);
    close(probe);
    pid_t child = fork();
    if (child == 0) {
        // The child runs openssl s_server with its output silenced; exit code 127 marks a failed
        // exec.
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string accept = std::to_string(port);
        execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key", key.c_str(),
               "-www", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Wait until the server listens.
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target = address;
        target.sin_port = htons(static_cast<uint16_t>(port));
        ready = connect(s, reinterpret_cast<sockaddr *>(&target), sizeof target) == 0;
        close(s);
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ready);
    DownloadRequest request;
    request.url = "https://localhost:" + std::to_string(port) + "/x.txt";
    ASSERT_TRUE(StartDownload(request));
    RunToEnd();
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    // The untrusted certificate fails before any HTTP reply, so the status is -1 as well, and
    // neither the file nor its _tmp file exists.
    EXPECT_EQ(GetDownloadReadings().state, -1);
    EXPECT_EQ(GetDownloadReadings().httpStatus, -1);
    EXPECT_FALSE(fs::exists(folder_ / "x.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "x.txt_tmp"));
}

// InstallDownloadedData moves everything under _NetDownloadData into the game folder, replacing
// files of the same name and leaving other files alone. The emptied Map subfolder is removed,
// while the dot-named file stays where it was.
TEST_F(DownloadTest, InstallMovesDownloadedDataOverTheGameFolder) {
    fs::create_directories(folder_ / "_NetDownloadData/Map");
    fs::create_directories(folder_ / "Map");
    WriteFileBytes(folder_ / "Map/m.mps", "old map");
    WriteFileBytes(folder_ / "Map/other.mps", "untouched");
    WriteFileBytes(folder_ / "_NetDownloadData/Map/m.mps", "new map");
    WriteFileBytes(folder_ / "_NetDownloadData/top.dat", "top");
    WriteFileBytes(folder_ / "_NetDownloadData/.keep", "dot");
    InstallDownloadedData(FolderText(folder_));
    EXPECT_EQ(ReadFileBytes(folder_ / "Map/m.mps"), "new map");
    EXPECT_EQ(ReadFileBytes(folder_ / "Map/other.mps"), "untouched");
    EXPECT_EQ(ReadFileBytes(folder_ / "top.dat"), "top");
    EXPECT_FALSE(fs::exists(folder_ / "_NetDownloadData/Map"));
    EXPECT_EQ(ReadFileBytes(folder_ / "_NetDownloadData/.keep"), "dot");
    // Moving from a missing folder, or moving a folder onto itself, returns 0.
    EXPECT_EQ(MoveFolderContents((folder_ / "missing").string(), folder_.string()), 0);
    EXPECT_EQ(MoveFolderContents(folder_.string(), folder_.string()), 0);
}

// Started by the test below: exits while a slow download runs.
TEST(DownloadExitChild, ExitsDuringADownload) {
    // Runs only as the child of the next test, which passes the folder in VESK_DOWNLOAD_FOLDER.
    const char *folder = std::getenv("VESK_DOWNLOAD_FOLDER");
    ASSERT_NE(folder, nullptr);
    SetExeFolder(folder);
    LoopbackHttpServer server;
    DownloadRequest request;
    request.url = "http://localhost:" + std::to_string(server.Port()) + "/slow/long.bin";
    ASSERT_TRUE(StartDownload(request));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    std::exit(0);
}

TEST(DownloadExit, ExitDuringADownloadEndsCleanlyAndLeavesNoFile) {
    const fs::path folder = fs::temp_directory_path() / ("vesk_download_exit_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The test binary starts itself again through /proc/self/exe, filtered to the child test, with
    // VESK_TEST_CHILD set.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    pid_t child = fork();
    if (child == 0) {
        setenv("VESK_TEST_CHILD", "1", 1);
        setenv("VESK_DOWNLOAD_FOLDER", folder.c_str(), 1);
        execl(self.c_str(), self.c_str(), "--gtest_filter=DownloadExitChild.*", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child must end normally with status 0, and its exit must leave the folder empty, with no
    // partial file.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
}
