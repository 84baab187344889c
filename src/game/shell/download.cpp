// Downloads over libcurl. The worker streams the body into a temporary file
// beside the executable (or into memory for text results), then moves it to
// its target; the main thread only reads atomics until the worker has ended.
#include "game/shell/download.h"

// Plain declarations: the calls go through pointers to them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "game/shell/error_box.h"
#include "game/shell/game_ini.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "platform/shared_library.h"
#include "rezov/base/clock.h"
#include "rezov/base/thread.h"

namespace fs = std::filesystem;

namespace {

// libcurl is opened with the first download, not at program start: it and
// its TLS, name and authentication libraries are some two dozen, and most
// runs download nothing.
#define VESK_CURL_FUNCTIONS(X)                                                                                         \
    X(curl_easy_init)                                                                                                  \
    X(curl_easy_setopt)                                                                                                \
    X(curl_easy_perform)                                                                                               \
    X(curl_easy_getinfo)                                                                                               \
    X(curl_easy_cleanup)                                                                                               \
    X(curl_slist_append)                                                                                               \
    X(curl_slist_free_all)

// One function pointer for each name in VESK_CURL_FUNCTIONS; every libcurl call in this file goes
// through Curl().
struct CurlLibrary {
    VESK_CURL_FUNCTIONS(VESK_LIBRARY_POINTER)
};

// A stand-in whose session never starts, so a download fails as without a
// network when the library cannot be opened.
CURL *NoCurlSession() {
    return nullptr;
}

// Binds the names in order and stops at the first that is missing. On failure the error goes to
// stderr and curl_easy_init is replaced, so the worker gets no session, keeps CURLE_FAILED_INIT
// and fails.
CurlLibrary LoadCurl() {
    CurlLibrary library;
    SharedLibraries curl({"libcurl.so.4"});
#define VESK_CURL_BIND(name) curl.Bind(library.name, #name) &&
    if (!(VESK_CURL_FUNCTIONS(VESK_CURL_BIND) true)) {
        std::fprintf(stderr, "[libcurl] %s\n", curl.Error().c_str());
        library.curl_easy_init = NoCurlSession;
    }
#undef VESK_CURL_BIND
    return library;
}

// The library, opened on first use (it stays open for the run).
const CurlLibrary &Curl() {
    // A function-local static, so the library is loaded once, even when a worker thread reaches it
    // first.
    static const CurlLibrary library = LoadCurl();
    return library;
}

// Host names a game may not download from.
constexpr const char *kRefusedHosts[] = {"official.vesk-player.invalid", "www.vesk-player.invalid",
                                         "download.vesk-player.invalid"};
constexpr const char *kUserAgent = "vesk-player";
// URLs that start with these skip both the start wait and the finishing wait.
constexpr const char *kLocalPrefixes[] = {"http://localhost:", "http://localhost/",
                                          "https://localhost:", "https://localhost/"};
constexpr size_t kMaxTextLength = 2559;
// A body kept in memory that would pass 64 MiB makes the write callback fail the transfer.
constexpr int64_t kMemoryCap = 64ll * 1024 * 1024; // text and memory-only bodies
// Attempts after the plain name: name_tmp, then name_tmp1 up to name_tmp100.
constexpr int kTempNameTries = 100;

// Holds the one download that can run at a time; busy lasts from StartDownload until a poll, a
// failure or an abort ends it. The worker touches the plain fields only while it runs, and the
// main thread touches them only before the worker starts or after it is joined.
struct DownloadState {
    bool busy = false;
    DownloadRequest request;
    std::string urlFileName;
    std::string targetFolder;
    std::string tempPath;
    bool isLocalhost = false;
    int64_t startMs = 0;
    // Play-time seconds of recent non-local starts, newest at index 0; starts within 30 seconds of
    // now add waits.
    std::array<int32_t, 7> startHistory{};

    // -1 when idle or failed, 0 while transferring, 1 after success.
    std::atomic<int32_t> status{-1};
    std::atomic<int64_t> received{0};
    // -1 until a Content-Length header is seen.
    std::atomic<int64_t> total{-1};
    std::atomic<int32_t> bytesPerSecond{0};
    std::atomic<int32_t> elapsedSeconds{0};
    std::atomic<int32_t> remainingSeconds{0};
    // Set by AbortDownload and the destructor; WorkerSleep and the progress callback check it.
    std::atomic<bool> stop{false};
    std::atomic<bool> workerDone{false};
    std::atomic<int32_t> httpStatus{-1};

    // Written by the worker, read by the main thread only after it has ended.
    std::array<std::string, 3> errorLines;
    std::string textResult;
    std::thread worker;

    // Plain snapshot read by GetDownloadReadings; Mirror refreshes it on each poll and failure.
    DownloadReadings mirror;

    // At process exit a running transfer is stopped and its worker joined.
    ~DownloadState() {
        stop.store(true);
        if (worker.joinable())
            worker.join();
        // A download still busy at exit leaves no temporary file behind.
        if (busy && !request.memoryOnly && !tempPath.empty()) {
            std::error_code ec;
            std::filesystem::remove(tempPath, ec);
        }
    }
};

// A function-local static, so the destructor runs at process exit.
DownloadState &State() {
    static DownloadState state;
    return state;
}

DownloadTextSink textSink = nullptr;
DownloadPlayTimeSource playTimeSource = nullptr;

int32_t PlaySeconds() {
    return playTimeSource ? playTimeSource() : 0;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// For example, "a//b///c" becomes "a/b/c".
std::string CollapseSlashes(std::string text) {
    std::string out;
    for (char c : text)
        if (!(c == '/' && !out.empty() && out.back() == '/'))
            out += c;
    return out;
}

// Waits in short steps so an abort is seen within a few milliseconds.
void WorkerSleep(DownloadState &state, int milliseconds) {
    // For example, 500 ms passes as about 100 sleeps of 5 ms, checking stop before each one.
    const int64_t end = ReadMillisecondTimer() + milliseconds;
    for (int64_t left = milliseconds; left > 0 && !state.stop.load(); left = end - ReadMillisecondTimer())
        SleepMs(static_cast<int>(std::min<int64_t>(5, left)));
}

void ClearWaitFlag(DownloadState &state) {
    // StartDownload stored 1 in the caller's flag; 0 marks the end, and the request's hold on the
    // flag is then dropped.
    if (state.request.resultFlag)
        state.request.resultFlag->store(0);
    state.request.resultFlag.reset();
}

void RemoveTemp(DownloadState &state) {
    // Memory-only requests made no file; a failed removal is ignored.
    if (!state.request.memoryOnly && !state.tempPath.empty()) {
        std::error_code ec;
        fs::remove(state.tempPath, ec);
    }
}

// Context for one curl_easy_perform, shared by the body, header and progress callbacks; file stays
// null for memory-only requests.
struct Transfer {
    DownloadState *state = nullptr;
    FILE *file = nullptr;
    bool keepInMemory = false;
    std::string memory;
    bool overflow = false;
    bool writeFailed = false;
};

size_t WriteBody(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    DownloadState &s = *t->state;
    size_t n = size * count;
    int64_t total = s.total.load();
    int64_t got = s.received.load();
    size_t keep = n;
    // For example, an announced 1000 bytes with 900 received and a 300-byte chunk keeps only 100.
    if (total >= 0 && got + static_cast<int64_t>(n) > total)
        keep = static_cast<size_t>(std::max<int64_t>(0, total - got)); // nothing past the announced length
    if (t->keepInMemory) {
        // Returning a count other than n makes libcurl end the transfer with CURLE_WRITE_ERROR.
        if (static_cast<int64_t>(t->memory.size() + keep) > kMemoryCap) {
            t->overflow = true;
            return 0;
        }
        t->memory.append(data, keep);
    }
    if (t->file && keep && std::fwrite(data, 1, keep, t->file) != keep) {
        t->writeFailed = true;
        return 0;
    }
    got += static_cast<int64_t>(keep);
    s.received.store(got);
    int32_t elapsed = static_cast<int32_t>((ReadMillisecondTimer() - s.startMs) / 1000);
    s.elapsedSeconds.store(elapsed);
    // For example, 5000000 bytes after 2 s gives 2500000 per second; with a total of 10000000, 2
    // seconds remain. Under one second, elapsed counts as 1.
    int64_t perSecond = got / std::max(1, elapsed);
    s.bytesPerSecond.store(static_cast<int32_t>(std::min<int64_t>(perSecond, INT32_MAX)));
    if (total >= 0)
        s.remainingSeconds.store(static_cast<int32_t>((total - got) / std::max<int64_t>(1, perSecond)));
    // The full n is returned even when bytes were cut, so the cut does not count as a write error.
    return n;
}

int OnProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl abort the transfer.
    return static_cast<Transfer *>(user)->state->stop.load() ? 1 : 0;
}

size_t OnHeader(char *data, size_t size, size_t count, void *user) {
    // The announced length, as soon as the headers are in.
    auto *t = static_cast<Transfer *>(user);
    std::string_view line(data, size * count);
    constexpr std::string_view key = "content-length:";
    if (line.size() > key.size()) {
        std::string lower(line.substr(0, key.size()));
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower == key)
            t->state->total.store(std::strtoll(std::string(line.substr(key.size())).c_str(), nullptr, 10));
    }
    return size * count;
}

void WorkerFail(DownloadState &s, const char *line1 = "", const std::string &line2 = "") {
    // With the default empty lines, FailDownload later shows no error box.
    s.errorLines = {line1, line2, ""};
    s.status.store(-1);
}

// Runs on the worker thread. It prepares the temporary file, performs the transfer, waits, then
// moves the result into place, ending with status 1 or, through WorkerFail, -1. A stop returns
// with status still 0 and leaves cleanup to the main thread.
void RunWorker(DownloadState &s) {
    const DownloadRequest &r = s.request;
    std::string exe = GetExeFolder();
    std::string destination = r.destination;
    std::replace(destination.begin(), destination.end(), '\\', '/');
    // Folders of the destination, made by absolute path.
    size_t lastSlash = destination.rfind('/');
    if (lastSlash != std::string::npos) {
        std::error_code ec;
        // For example, destination "save/data/a.txt" creates the folders of executable folder +
        // "save/data/".
        fs::create_directories(CollapseSlashes(exe + destination.substr(0, lastSlash + 1)), ec);
    }
    // A destination ending in "/" names a folder; the URL's file name is added when the file is
    // moved.
    s.targetFolder = CollapseSlashes(exe + destination);
    s.tempPath = exe + s.urlFileName + "_tmp";

    Transfer t;
    t.state = &s;
    t.keepInMemory = r.memoryOnly || r.stringVariable > 0;
    if (!r.memoryOnly) {
        std::string base = s.tempPath;
        for (int i = 0; i <= kTempNameTries && !t.file; ++i) {
            std::string name = i == 0 ? base : base + std::to_string(i);
            t.file = std::fopen(name.c_str(), "wb");
            if (t.file) {
                s.tempPath = name;
                // A 1 MiB stdio buffer for the body file.
                std::setvbuf(t.file, nullptr, _IOFBF, 1 << 20);
            }
        }
        if (!t.file) {
            s.tempPath.clear();
            WorkerFail(s, "ネット接続エラー：一時ファイルが作成できませんでした", base);
            return;
        }
    }

    std::string contentType = "application/x-www-form-urlencoded", content = r.postBody;
    if (r.usePost)
        SplitPostBody(r.postBody, &contentType, &content);

    CURL *curl = Curl().curl_easy_init();
    curl_slist *headers = nullptr;
    CURLcode rc = CURLE_FAILED_INIT;
    if (curl) {
        Curl().curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
        // Only http and https are accepted, redirects included.
        Curl().curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        Curl().curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
        Curl().curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        Curl().curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
        Curl().curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        Curl().curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // "NO" disables any proxy for every host; an empty value leaves libcurl's own proxy
        // handling.
        if (ProxyHost == "NO") {
            Curl().curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        } else if (!ProxyHost.empty()) {
            std::string proxy = ProxyHost + ":" + ProxyPort;
            Curl().curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        }
        if (r.usePost) {
            headers = Curl().curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
            Curl().curl_easy_setopt(curl, CURLOPT_POST, 1L);
            Curl().curl_easy_setopt(curl, CURLOPT_POSTFIELDS, content.data());
            Curl().curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(content.size()));
        } else {
            headers = Curl().curl_slist_append(headers, "Accept: */*");
        }
        headers = Curl().curl_slist_append(headers, "Cache-Control: no-cache");
        Curl().curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        Curl().curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
        Curl().curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        Curl().curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
        Curl().curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        Curl().curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        Curl().curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        Curl().curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        // The pause before the body is read, also for the local machine.
        WorkerSleep(s, 500);
        // A stop during the pause skips the transfer, and rc stays CURLE_FAILED_INIT.
        if (!s.stop.load())
            rc = Curl().curl_easy_perform(curl);
        long code = -1;
        // The response code is read after a write error too, so a cut-off transfer still reports
        // its HTTP status.
        if (rc == CURLE_OK || rc == CURLE_WRITE_ERROR)
            Curl().curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        // A code of 0, meaning no response, is stored as -1.
        s.httpStatus.store(code > 0 ? static_cast<int32_t>(code) : -1);
        Curl().curl_slist_free_all(headers);
        Curl().curl_easy_cleanup(curl);
    }
    // Buffered data is written at close, so a failing close counts as a write failure.
    if (t.file && std::fclose(t.file) != 0)
        t.writeFailed = true;
    t.file = nullptr;
    // The main thread that set stop also cleans up, so no status is set here.
    if (s.stop.load())
        return;
    // These failures carry no text, so the download ends without an error box.
    if (rc != CURLE_OK || s.httpStatus.load() != 200 || t.overflow || t.writeFailed) {
        WorkerFail(s);
        return;
    }

    if (!s.isLocalhost) {
        int32_t now = PlaySeconds();
        const int waits[7] = {0, 100, 100, 0, 300, 400, 500};
        int total = 900;
        // For example, earlier starts at indices 1 and 4 within 30 seconds give 900 + 100 + 300 =
        // 1300 ms.
        for (int i : {1, 2, 4, 5, 6})
            if (s.startHistory[i] >= now - 30)
                total += waits[i];
        WorkerSleep(s, total);
        if (s.stop.load())
            return;
    }

    if (r.stringVariable > 0)
        s.textResult = t.memory.substr(0, t.memory.find('\0'));

    if (!r.memoryOnly) {
        std::string target = s.targetFolder;
        if (!target.empty() && target.back() == '/')
            target += s.urlFileName;
        std::error_code ec;
        // A failed rename falls back to a copy below; a successful one leaves no temporary file.
        fs::rename(s.tempPath, target, ec);
        if (ec) {
            // Another file system: copy beside the target, then rename over it.
            std::string beside = target + ".part";
            std::error_code copyEc;
            fs::copy_file(s.tempPath, beside, fs::copy_options::overwrite_existing, copyEc);
            if (!copyEc)
                fs::rename(beside, target, copyEc);
            if (copyEc) {
                fs::remove(beside, ec);
                WorkerFail(s,
                           "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用に"
                           "なっていないかご確認下さい。",
                           target);
                return;
            }
        }
        // Removes the temporary file left by the copy fallback; after a plain rename, the failed
        // removal is ignored.
        RemoveTemp(s);
    }
    s.status.store(1);
}

void WorkerMain(DownloadState *s) {
    RunWorker(*s);
    // Set only after RunWorker returns, so PollDownload may join without waiting and then read the
    // plain results.
    s->workerDone.store(true);
}

void Mirror(DownloadState &s) {
    // Values are clamped to INT32_MAX; an unknown total is shown as -1.
    s.mirror.received = static_cast<int32_t>(std::min<int64_t>(s.received.load(), INT32_MAX));
    int64_t total = s.total.load();
    s.mirror.expected = total < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    s.mirror.speed = s.bytesPerSecond.load();
    s.mirror.secondsConnected = s.elapsedSeconds.load();
    s.mirror.secondsRemaining = s.remainingSeconds.load();
    s.mirror.state = s.status.load();
    s.mirror.httpStatus = s.httpStatus.load();
}

void ResetEnded(DownloadState &s) {
    // received -1 marks an ended download in the readings.
    s.received.store(-1);
    s.total.store(-1);
    s.status.store(-1);
    s.busy = false;
    ClearWaitFlag(s);
}

} // namespace

void SetDownloadTextSink(DownloadTextSink sink) {
    textSink = sink;
}
void SetDownloadPlayTimeSource(DownloadPlayTimeSource source) {
    playTimeSource = source;
}

std::string DownloadFileNameFromUrl(std::string_view url) {
    std::string_view path = url.substr(0, url.find('?'));
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    std::string_view name = path.substr(slash + 1);
    if (slash + 1 == path.size())
        return "index.htm";
    if (name.size() > kMaxTextLength || Contains(name, "\\") || Contains(name, "..") || Contains(name, ":"))
        return {};
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return {};
    return std::string(name);
}

void SplitPostBody(std::string_view body, std::string *contentType, std::string *content) {
    *contentType = "application/x-www-form-urlencoded";
    *content = std::string(body);
    // For example, "<<CONTENT>>application/json<<CONTENT_END>>{}" gives type "application/json"
    // and content "{}". Text before the first marker is dropped, and without both markers the
    // whole body is sent as form data.
    size_t open = body.find("<<CONTENT>>");
    if (open == std::string_view::npos)
        return;
    // 11 is the length of "<<CONTENT>>", as 15 is of "<<CONTENT_END>>".
    size_t typeStart = open + 11;
    size_t close = body.find("<<CONTENT_END>>", typeStart);
    if (close == std::string_view::npos)
        return;
    *contentType = std::string(body.substr(typeStart, close - typeStart));
    *content = std::string(body.substr(close + 15));
}

bool DownloadBusy() {
    return State().busy;
}

// Returns false only while another download is busy. Every other case returns true, and a rejected
// request is ended through FailDownload, which clears busy and the wait flag.
bool StartDownload(const DownloadRequest &request) {
    DownloadState &s = State();
    if (s.busy)
        return false;
    // Assigning a new thread to a joinable std::thread would terminate the program, so any earlier
    // worker is joined first.
    if (s.worker.joinable())
        s.worker.join();
    s.busy = true;
    s.request = request;
    if (s.request.resultFlag)
        s.request.resultFlag->store(1);
    s.tempPath.clear();
    s.textResult.clear();
    s.errorLines = {};
    s.stop.store(false);
    s.workerDone.store(false);
    s.httpStatus.store(-1);

    const std::string &url = request.url;
    if (url.size() > kMaxTextLength || request.destination.size() > kMaxTextLength) {
        FailDownload("URLまたは保存先が長すぎます", ("URL : " + url.substr(0, 240)).c_str(), nullptr);
        return true;
    }
    for (const char *host : kRefusedHosts) {
        if (Contains(url, host)) {
            FailDownload("公式サイトのURLには接続できません", ("URL : " + url.substr(0, 240)).c_str(),
                         GetProcessingLocationText().c_str());
            return true;
        }
    }
    s.isLocalhost = false;
    for (const char *prefix : kLocalPrefixes)
        if (url.rfind(prefix, 0) == 0)
            s.isLocalhost = true;
    s.urlFileName = DownloadFileNameFromUrl(url);
    if (s.urlFileName.empty()) {
        FailDownload("URLにファイル名が指定されていません", ("URL : " + url).c_str(), nullptr);
        return true;
    }
    // Outside test play the refusal is silent, since FailDownload shows no box when all lines are
    // null.
    if (Contains(request.destination, ":") || Contains(request.destination, "..")) {
        if (TestPlay)
            FailDownload("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。",
                         "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)",
                         GetProcessingLocationText().c_str());
        else
            FailDownload(nullptr, nullptr, nullptr);
        return true;
    }
    s.received.store(0);
    s.total.store(-1);
    s.bytesPerSecond.store(0);
    s.elapsedSeconds.store(0);
    s.remainingSeconds.store(0);
    s.startMs = ReadMillisecondTimer();
    s.status.store(0);

    if (!s.isLocalhost) {
        // Moves the first five entries one place later and records this start at index 0.
        std::copy_backward(s.startHistory.begin(), s.startHistory.end() - 2, s.startHistory.end() - 1);
        int32_t now = PlaySeconds();
        s.startHistory[0] = now;
        int wait = 0;
        // For example, the two previous starts within 30 seconds add 400 ms; each recent start at
        // index 4 to 6 adds 1000 ms.
        if (s.startHistory[1] >= now - 30)
            wait += 200;
        if (s.startHistory[2] >= now - 30)
            wait += 200;
        for (int i : {4, 5, 6})
            if (s.startHistory[i] >= now - 30)
                wait += 1000;
        if (wait)
            WaitMilliseconds(wait);
    }
    s.worker = std::thread(WorkerMain, &s);
    return true;
}

void FailDownload(const char *line1, const char *line2, const char *line3) {
    DownloadState &s = State();
    // A line counts only when it is non-null and non-empty.
    auto present = [](const char *line) { return line && *line; };
    if (present(line1) || present(line2) || present(line3))
        ShowErrorBox(false, line1 ? line1 : "", line2 ? line2 : "", line3 ? line3 : "");
    // The worker is joined before the temporary file and the state are reset, so the two threads
    // never touch them at once.
    if (s.worker.joinable())
        s.worker.join();
    RemoveTemp(s);
    ResetEnded(s);
    Mirror(s);
}

void PollDownload() {
    DownloadState &s = State();
    // The readings are refreshed on every call; the download ends here only after the worker has
    // set workerDone.
    Mirror(s);
    if (!s.busy || !s.workerDone.load())
        return;
    if (s.worker.joinable())
        s.worker.join();
    if (s.status.load() == -1) {
        std::array<std::string, 3> lines = s.errorLines;
        FailDownload(lines[0].c_str(), lines[1].c_str(), lines[2].c_str());
        return;
    }
    if (s.request.stringVariable > 0 && textSink)
        textSink(s.request.stringVariable, s.textResult, s.request.convertCharset, s.request.expandContext);
    s.busy = false;
    ClearWaitFlag(s);
}

void AbortDownload() {
    DownloadState &s = State();
    // Nothing runs, or the worker already finished; an ended worker is joined by the next poll.
    if (!s.worker.joinable() || s.workerDone.load())
        return; // an ended download is finished by the next poll
    // The worker sees stop within one 5 ms sleep step or at libcurl's next progress callback; join
    // waits for it to return.
    s.stop.store(true);
    s.worker.join();
    if (!s.busy)
        return;
    RemoveTemp(s);
    ResetEnded(s);
    // ResetEnded does not refresh the mirror, so the state is set here; the other readings update
    // at the next poll.
    s.mirror.state = -1;
}

DownloadReadings GetDownloadReadings() {
    return State().mirror;
}

// Returns 1 when every entry was moved and 0 at the first failure, leaving the rest in place. An
// empty, missing or identical folder also gives 0. Files are copied over existing ones and then
// removed; subfolders are merged recursively.
int MoveFolderContents(std::string_view source, std::string_view destination) {
    if (source.empty() || destination.empty())
        return 0;
    std::error_code ec;
    fs::path from(source), to(destination);
    if (!fs::is_directory(from, ec))
        return 0;
    if (fs::equivalent(from, to, ec))
        return 0;
    fs::create_directories(to, ec);
    std::vector<fs::directory_entry> entries;
    // The entries are listed before anything moves, so removing them does not disturb the
    // iteration.
    for (const auto &entry : fs::directory_iterator(from, ec))
        entries.push_back(entry);
    if (ec)
        return 0;
    for (const auto &entry : entries) {
        std::string name = entry.path().filename().string();
        // Dot-named entries are skipped and stay in the source.
        if (name.empty() || name[0] == '.')
            continue;
        if (entry.is_directory(ec)) {
            if (!MoveFolderContents(entry.path().string(), (to / name).string()))
                return 0;
            // A folder that still holds entries cannot be removed; the error is ignored.
            fs::remove(entry.path(), ec); // stays when it still holds dot entries
        } else {
            fs::copy_file(entry.path(), to / name, fs::copy_options::overwrite_existing, ec);
            if (ec)
                return 0;
            fs::remove(entry.path(), ec);
        }
    }
    return 1;
}

// For example, game folder "game" moves the contents of "game/_NetDownloadData" into "game", then
// removes the download folder if it is empty.
void InstallDownloadedData(std::string_view gameFolder) {
    std::string folder(gameFolder);
    if (folder.empty())
        return;
    if (folder.back() != '/')
        folder += '/';
    std::string downloaded = folder + "_NetDownloadData";
    std::error_code ec;
    if (!fs::is_directory(downloaded, ec))
        return;
    MoveFolderContents(downloaded, folder.substr(0, folder.size() - 1));
    fs::remove(downloaded, ec);
}
