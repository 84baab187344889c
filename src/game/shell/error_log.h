// Game_ErrorLog.txt in the executable's folder: every error report of the
// current run, each line ending in CR LF.
#pragma once

#include <string>
#include <string_view>

// The log file's full path.
std::string ErrorLogPath();
// Appends one line and CR LF (an LF inside the line is written as CR LF).
// A file that cannot be opened for appending is deleted and made anew; when
// that fails too, the line is lost. Nothing is reported.
void AppendErrorLog(std::string_view text);
// Deletes the log; start-up calls it once.
void DeleteErrorLog();
