// The value-watch list of test play: writes to these codes are traced into
// the debug text while the debug window shows it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

// Filled by the debug-text command's "ValWatch:" form.
extern std::unordered_set<int32_t> ValueWatchList;

// The location suffix of trace and debug lines: " -->[", "MapEv%d/" and the
// catalogue's "ｺﾓﾝ%d/" for the ids of the processing location that are not
// -1, and the catalogue's "%d行]" with its line.
std::string TraceLocationSuffix();
// The trace line of a number write: the catalogue's "# ValWatch=>  %d = %s",
// a line break with four spaces and the location suffix.
std::string ValueWatchLine(int32_t code, const std::string &value);
