/*
 * Appends error reports to Game_ErrorLog.txt beside the executable, with CR LF line ends, and
 * deletes it at start-up.
 */
#include "game/shell/error_log.h"

#include <cstdio>

#include "game/shell/path_helpers.h"

std::string ErrorLogPath() {
    return GetExeFolder() + "Game_ErrorLog.txt";
}

void AppendErrorLog(std::string_view text) {
    std::string line;
    // The extra 2 covers the closing CR LF: "a\nb" becomes "a\r\nb\r\n". An existing CR LF stays
    // as it is.
    line.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            line += '\r';
        }
        line += text[i];
    }
    line += "\r\n";
    const std::string path = ErrorLogPath();
    std::FILE *file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        std::remove(path.c_str());
        file = std::fopen(path.c_str(), "ab");
        if (file == nullptr) {
            return;
        }
    }
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

void DeleteErrorLog() {
    std::remove(ErrorLogPath().c_str());
}
