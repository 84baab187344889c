// The location texts of error boxes: where the executing interpreter is
// (map event, common event, line) and the chain of interpreters that called it.
#pragma once

#include <string>

class EventInterpreter;

// "処理地点:【" and the executing interpreter's place with its callers, or the
// last recorded processing location when no interpreter executes. Installed as
// the source of the shell's GetProcessingLocationText, which every error box uses.
std::string BuildProcessingLocationText();
// One entry per interpreter: from p outward (innermostFirst) joined by
// " <- \r\n", else from the outermost caller down its first children joined by
// " -> \r\n". Empty for null.
std::string GetInterpreterCallStackText(const EventInterpreter *p, bool innermostFirst);
