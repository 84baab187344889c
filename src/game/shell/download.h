// HTTP and HTTPS downloads on one worker thread (the only thread the game
// starts), polled once per frame, and the start-up install of data a game
// downloaded into "_NetDownloadData".
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "game/data/game_services.h"

// Shared by the caller and the download: 1 while running, 0 once ended. Held
// jointly so the download may clear it after the caller is gone.
using DownloadWaitFlag = std::shared_ptr<std::atomic<int32_t>>;

struct DownloadRequest {
    std::string url;
    std::string destination;    // relative to the executable's folder; a trailing "/" names a folder
    bool memoryOnly = false;    // no file is written
    int32_t stringVariable = 0; // > 0: the body goes to this string variable
    DownloadWaitFlag resultFlag;
    bool usePost = false;
    std::string postBody;
    bool convertCharset = false;
    std::array<int32_t, 3> expandContext{};
};

// Receives a text result on the main thread (the string variable code, the
// body up to its first zero byte, the convert flag and the caller's context).
using DownloadTextSink = void (*)(int32_t stringVariable, const std::string &text, bool convertCharset,
                                  const std::array<int32_t, 3> &expandContext);
void SetDownloadTextSink(DownloadTextSink sink);
// Play time in seconds for the start throttle; without a source, 0.
using DownloadPlayTimeSource = int32_t (*)();
void SetDownloadPlayTimeSource(DownloadPlayTimeSource source);

// False when a download is under way; true otherwise, also when it failed at once.
bool StartDownload(const DownloadRequest &request);
// Once per frame on the main thread: mirrors the progress and finishes an ended download.
void PollDownload();
// Stops a running download through the transfer's progress callback, joins the
// worker and removes its temporary file.
void AbortDownload();
// Clean-up after a failure; the error box shows the lines when any is non-empty.
void FailDownload(const char *line1, const char *line2, const char *line3);
bool DownloadBusy();
// The progress as last mirrored by PollDownload, with the last HTTP status.
DownloadReadings GetDownloadReadings();

// Moves "_NetDownloadData" of the game folder into the game folder and removes it.
void InstallDownloadedData(std::string_view gameFolder);
// Moves every entry not starting with "." from source into destination
// (replacing files); 1 moved, 0 failed.
int MoveFolderContents(std::string_view source, std::string_view destination);

// Pieces of the rules, exposed for tests.
// The file name taken from the URL ("index.htm" for a path ending in "/"); ""
// when there is none or it is unsafe ("/", "\", "..", ":" or a control character).
std::string DownloadFileNameFromUrl(std::string_view url);
// The body after "<<CONTENT>>type<<CONTENT_END>>" and its content type.
void SplitPostBody(std::string_view body, std::string *contentType, std::string *content);
