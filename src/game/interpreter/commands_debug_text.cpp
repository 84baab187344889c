// The debug-text commands of test play: lines for the debug window, the
// message box, and the variable and picture watches.
#include <optional>
#include <string_view>

#include "game/catalogue/catalogue.h"
#include "game/data/text_encoding.h"
#include "game/interpreter/commands_messages.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/interpreter_services.h"
#include "game/interpreter/value_watch.h"
#include "game/shell/debug_text.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/text/compiled_text.h"
#include "game/text/text_code_expansion.h"
#include "rezov/base/message_box.h"

// Picture numbers under watch. The picture-watch request adds its number on "ON=" and removes it
// otherwise; as a set it holds each number once, so a repeated ON, or an OFF for an unwatched
// number, leaves it unchanged.
std::set<int32_t> PictureWatchList;

namespace {

// CmdDebugText tests the first string against these prefixes in turn. A message-box line also goes
// on to the later checks, but a watch line returns as soon as it matches.
constexpr std::string_view kMessageBoxPrefix = "MessageBox:";
constexpr std::string_view kPictureWatchPrefix = "PictureWatch:";
constexpr std::string_view kValueWatchPrefix = "ValWatch:";
constexpr char kMessageBoxCaption[] = "Message";

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Expands text codes in this interpreter's map event, common event and start map, with the other
// expansion options off or empty.
std::string Expand(const EventInterpreter &interpreter, const std::string &text) {
    return ExpandTextCodes(interpreter.mapEventId, interpreter.commonEventId, interpreter.startMap, false, false,
                           std::nullopt, std::nullopt, false, text);
}

// Only the value 1 counts as shown; any other state suppresses every debug-text append in this
// file.
bool DebugWindowShown() {
    return InterpreterWorld().DebugWindowState() == 1;
}

// Backslash escapes are resolved on the UTF-8 text first; only then is it widened and appended.
void AppendUnescaped(const std::string &text) {
    AppendDebugText(Utf8ToWide(UnescapeBackslashes(text).c_str()));
}

// The watch request after its prefix: "ON=" switches on, "OFF=" or nothing
// off; the rest, expanded, is the number.
struct WatchRequest {
    bool on = false;
    int32_t number = 0;
};

// rest is taken by value so that its prefix can be erased in place. Example: "ON=12" gives on with
// 12; both "OFF=12" and "12" give off with 12. Only the part after the prefix is expanded and read
// as an integer.
WatchRequest ReadWatchRequest(const EventInterpreter &interpreter, std::string rest) {
    WatchRequest request;
    if (StartsWith(rest, "ON=")) {
        request.on = true;
        rest.erase(0, 3);
    } else if (StartsWith(rest, "OFF=")) {
        rest.erase(0, 4);
    }
    request.number = ReadCodeInteger(Expand(interpreter, rest), 0);
    return request;
}

// The watch message goes to the debug text while the debug window shows it;
// the changed flag is raised in any case.
void ReportWatch(const std::string &message) {
    if (DebugWindowShown()) {
        AppendUnescaped(message + "\r\n");
    }
    DebugTextChanged = true;
}

void WatchPicture(const EventInterpreter &interpreter, const std::string &rest) {
    const WatchRequest request = ReadWatchRequest(interpreter, rest);
    if (request.on) {
        PictureWatchList.insert(request.number);
    } else {
        PictureWatchList.erase(request.number);
    }
    // The start or stop text is chosen by the on flag and formatted with the watched number.
    ReportWatch(FormatText(GetLocalizedText(request.on ? u"# 開始 ﾋﾟｸﾁｬ番号監視 %d" : u"# 終了 ﾋﾟｸﾁｬ番号監視 %d"),
                           request.number));
}

// Numbers in the self-variable ranges are rewritten to the calling event's own variable codes
// before the watch list changes, and the rewritten code is the one stored and reported.
void WatchVariable(const EventInterpreter &interpreter, const std::string &rest) {
    const WatchRequest request = ReadWatchRequest(interpreter, rest);
    int32_t code = request.number;
    if (code >= 1600000 && code <= 1699999) {
        // Example: in common event 3, code 1600042 becomes 15000000 + 300 + 42 = 15000342; only
        // the last two digits of the code survive.
        code = 15000000 + 100 * interpreter.commonEventId + code % 100;
    } else if (code >= 1100000 && code <= 1199999) {
        // The 1100000 range needs a calling map event. Without one an error box is shown and the
        // function returns without touching the list or writing a watch message.
        if (interpreter.mapEventId == -1) {
            const std::string line =
                FormatText(GetLocalizedText(
                               u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                           code);
            const std::string location = GetProcessingLocationText();
            ShowErrorBox(true, line.c_str(), location.c_str(), "");
            return;
        }
        // Example: map event 7 and code 1100005 give 1000000 + 70 + 5 = 1000075; only the last
        // digit survives.
        code = 1000000 + 10 * interpreter.mapEventId + code % 10;
    } else if (code >= 9190000 && code <= 9199999) {
        // Same formula as the map self variables, on base 9100000, but with no check of the map
        // event id.
        code = 9100000 + 10 * interpreter.mapEventId + code % 10;
    }
    if (request.on) {
        ValueWatchList.insert(code);
    } else {
        ValueWatchList.erase(code);
    }
    ReportWatch(FormatText(GetLocalizedText(request.on ? u"# 開始 変数監視=> %d" : u"# 停止 変数監視=> %d"), code));
}

// Every LF becomes CR LF (a CR LF already there becomes CR CR LF).
std::string WithCarriageReturns(const std::string &text) {
    // The reserve covers only the input; each LF adds one more character.
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        if (ch == '\n') {
            out += '\r';
        }
        out += ch;
    }
    return out;
}

} // namespace

bool CmdDebugText(EventInterpreter &interpreter, const EventCommand &command) {
    // With no strings the text is empty, so it matches no prefix and at most adds an empty line
    // with the trace suffix.
    const std::string text = command.strings.empty() ? std::string() : command.strings.front();
    if (StartsWith(text, kMessageBoxPrefix)) {
        // The prefix is cut before expansion, so only the rest is shown in the box.
        const std::string shown = Expand(interpreter, text.substr(kMessageBoxPrefix.size()));
        ShowMessageBoxUtf8(kMessageBoxCaption, shown.c_str());
    }
    if (StartsWith(text, kPictureWatchPrefix)) {
        WatchPicture(interpreter, text.substr(kPictureWatchPrefix.size()));
        return true;
    }
    if (StartsWith(text, kValueWatchPrefix)) {
        WatchVariable(interpreter, text.substr(kValueWatchPrefix.size()));
        return true;
    }
    // Watch requests are handled even while the window is hidden; plain lines are dropped then.
    if (!DebugWindowShown()) {
        return true;
    }
    // The order is: expand codes, turn LF into CR LF, strip the remaining text codes, then
    // unescape and append. The trace location follows as its own line. A message-box line reaches
    // this point too, with its prefix still included.
    AppendUnescaped(StripTextCodes(WithCarriageReturns(Expand(interpreter, text))));
    AppendUnescaped(TraceLocationSuffix() + "\r\n");
    return true;
}

// Clears only while the window is shown; otherwise the text and the changed flag stay as they are.
bool CmdClearDebugText(EventInterpreter &, const EventCommand &) {
    if (DebugWindowShown()) {
        DebugText.clear();
        DebugTextChanged = true;
    }
    return true;
}
