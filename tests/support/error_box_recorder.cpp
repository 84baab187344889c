/*
 * While a recorder lives, it sends error boxes and platform message boxes into two file-level
 * lists, cleared when it is built and by Clear. Its destructor removes both handlers. A second
 * recorder clears and uses the same lists.
 */
#include "support/error_box_recorder.h"

#include "game/shell/error_box.h"
#include "platform/message_box.h"

namespace {

// The lists sit at file scope because the handlers are plain functions with no context argument.
std::vector<RecordedErrorBox> errorBoxes;
std::vector<RecordedMessageBox> messageBoxes;

void RecordErrorBox(bool flush, const char *line1, const char *line2, const char *line3) {
    errorBoxes.push_back({flush, line1, line2, line3});
}

void RecordMessageBox(const char *caption, const char *text) {
    messageBoxes.push_back({caption, text});
}

} // namespace

ErrorBoxRecorder::ErrorBoxRecorder() {
    errorBoxes.clear();
    messageBoxes.clear();
    SetErrorBoxHandler(RecordErrorBox);
    SetPlatformMessageBoxSink(RecordMessageBox);
}

ErrorBoxRecorder::~ErrorBoxRecorder() {
    SetErrorBoxHandler(nullptr);
    SetPlatformMessageBoxSink(nullptr);
}

const std::vector<RecordedErrorBox> &ErrorBoxRecorder::ErrorBoxes() const {
    return errorBoxes;
}
const std::vector<RecordedMessageBox> &ErrorBoxRecorder::MessageBoxes() const {
    return messageBoxes;
}

void ErrorBoxRecorder::Clear() {
    errorBoxes.clear();
    messageBoxes.clear();
}
