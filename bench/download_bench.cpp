// A 64 MiB body from a loopback server: through the download service
// (StartDownload, then PollDownload as the frame loop calls it) and through a
// bare libcurl transfer writing the same body with fwrite.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "game/shell/download.h"
#include "game/shell/path_helpers.h"
#include "support/loopback_http_server.h"

namespace fs = std::filesystem;

namespace {

// 64 × 1024 × 1024 = 67,108,864 bytes.
constexpr int64_t kBodySize = 64ll * 1024 * 1024;

LoopbackHttpServer &Server() {
    // There is one server for the whole process, built on the first call and shared by both
    // benchmarks.
    static LoopbackHttpServer server;
    return server;
}

fs::path Folder() {
    static fs::path folder = [] {
        // The process id in the name keeps runs that happen at the same time from sharing a
        // folder.
        fs::path path = fs::temp_directory_path() / ("vesk_download_bench_" + std::to_string(getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

std::string Url() {
    // The body size travels in the query as n.
    return "http://localhost:" + std::to_string(Server().Port()) + "/big/body.bin?n=" + std::to_string(kBodySize);
}

void DownloadService(benchmark::State &state) {
    SetExeFolder(Folder().string());
    for (auto _ : state) {
        DownloadRequest request;
        request.url = Url();
        if (!StartDownload(request))
            state.SkipWithError("busy");
        // Polls as the frame loop would. The 1 ms sleeps fall inside the real-time measurement.
        while (DownloadBusy()) {
            PollDownload();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Any readings state other than 1 counts as a failed download.
        if (GetDownloadReadings().state != 1)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * kBodySize);
}
BENCHMARK(DownloadService)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t WriteToFile(char *data, size_t size, size_t count, void *file) {
    // libcurl expects the number of bytes handled. fwrite returns whole items written, so that
    // count is multiplied by size, and a short write makes the transfer stop with an error.
    return std::fwrite(data, size, count, static_cast<FILE *>(file)) * size;
}

void BareCurlToFile(benchmark::State &state) {
    const std::string path = (Folder() / "bare.bin").string();
    for (auto _ : state) {
        FILE *file = std::fopen(path.c_str(), "wb");
        // A new handle is made on every iteration, so each timing includes connection setup.
        CURL *curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, Url().c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        if (curl_easy_perform(curl) != CURLE_OK)
            state.SkipWithError("transfer failed");
        curl_easy_cleanup(curl);
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * kBodySize);
}
BENCHMARK(BareCurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
