// Records the in-game error boxes and platform message boxes shown while it
// lives, in place of standard error.
#pragma once

#include <string>
#include <vector>

struct RecordedErrorBox {
    bool flush = false;
    std::string line1, line2, line3;
};

struct RecordedMessageBox {
    std::string caption, text;
};

class ErrorBoxRecorder {
public:
    ErrorBoxRecorder();
    ~ErrorBoxRecorder();
    ErrorBoxRecorder(const ErrorBoxRecorder &) = delete;
    ErrorBoxRecorder &operator=(const ErrorBoxRecorder &) = delete;

    const std::vector<RecordedErrorBox> &ErrorBoxes() const;
    const std::vector<RecordedMessageBox> &MessageBoxes() const;
    // Forgets what was recorded so far.
    void Clear();
};
