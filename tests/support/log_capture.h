// Points the layer's log at a fresh temporary folder and switches it on for
// the life of the object, so that a test can read what the layer logged.
// Afterwards the log is on again in the current directory, its state before
// anything sets it from the game's settings.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "rezov/base/log.h"

class LogCapture {
public:
    LogCapture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk_log_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            folder_ = pattern;
        }
        CloseLog();
        SetLogFolder(folder_.c_str());
        SetLogTestPlay(1);
        SetLogOutputFromSetting();
        OpenLogFile();
    }
    ~LogCapture() {
        CloseLog();
        SetLogFolder("");
        SetLogTestPlay(1);
        SetLogOutputFromSetting();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::string Path() const { return folder_ + "/Log.txt"; }

    // The file's bytes as they stand.
    std::string Raw() const {
        std::ifstream file(Path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // The text after the byte-order mark with each line's time prefix ("1234:")
    // replaced by prefix, and CR LF read as LF unless keepCrLf. A line that
    // continues an entry and itself starts with digits and a colon is read as
    // prefixed too.
    std::string Text(const std::string &prefix = "", bool keepCrLf = false) const {
        std::string raw = Raw();
        size_t at = raw.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        std::string text;
        bool lineStart = true;
        for (; at < raw.size(); ++at) {
            if (lineStart) {
                size_t digits = at;
                while (digits < raw.size() && raw[digits] >= '0' && raw[digits] <= '9') {
                    ++digits;
                }
                if (digits > at && digits < raw.size() && raw[digits] == ':') {
                    text += prefix;
                    at = digits + 1;
                    if (at == raw.size()) {
                        break;
                    }
                }
            }
            lineStart = raw[at] == '\n';
            if (!keepCrLf && raw[at] == '\r' && at + 1 < raw.size() && raw[at + 1] == '\n') {
                continue;
            }
            text += raw[at];
        }
        return text;
    }

private:
    std::string folder_;
};
