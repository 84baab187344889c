#include "game/shell/error_box.h"

#include <atomic>
#include <cstdio>

#include "game/shell/runtime_values.h"

namespace {

void WriteToStandardError(bool, const char *line1, const char *line2, const char *line3) {
    std::fprintf(stderr, "%s\n%s\n%s\n--------------------\n", line1, line2, line3);
}

std::atomic<ErrorBoxHandler> errorBoxHandler{WriteToStandardError};
std::atomic<ProcessingLocationSource> locationSource{nullptr};

} // namespace

void SetErrorBoxHandler(ErrorBoxHandler handler) {
    errorBoxHandler.store(handler != nullptr ? handler : WriteToStandardError);
}

void ShowErrorBox(bool flushSaveWrites, const char *line1, const char *line2, const char *line3) {
    errorBoxHandler.load()(flushSaveWrites, line1 != nullptr ? line1 : "", line2 != nullptr ? line2 : "",
                           line3 != nullptr ? line3 : "");
}

bool IsErrorBoxDrawn() {
    return SceneIndex >= 1 && !RestartPending;
}

void SetProcessingLocationSource(ProcessingLocationSource source) {
    locationSource.store(source);
}

std::string GetProcessingLocationText() {
    ProcessingLocationSource source = locationSource.load();
    return source != nullptr ? source() : std::string();
}
