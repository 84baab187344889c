// The download command: prepares the address, the target and an optional
// request body, and hands them to the shell's download service. The text result
// comes back on the main thread and goes into its string variable.
#include <optional>

#include "game/data/game_basic_info.h"
#include "game/data/text_encoding.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/shell/download.h"
#include "game/shell/error_box.h"
#include "game/shell/path_helpers.h"
#include "game/shell/text_helpers.h"
#include "game/text/compiled_text.h"
#include "game/text/text_code_expansion.h"

namespace {

// A target equal to this value makes the command build the address and body and then return
// without the path check or a download.
constexpr int32_t kNoDownload = -4;

// Missing arguments read as 0, so a short command has no flags or options set.
int32_t Operand(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

std::string Text(const EventCommand &command, size_t index) {
    return index < command.strings.size() ? command.strings[index] : std::string();
}

std::string Expand(const EventInterpreter &interpreter, const std::string &text) {
    return ExpandTextCodes(interpreter.mapEventId, interpreter.commonEventId, interpreter.startMap, false, false,
                           std::nullopt, std::nullopt, false, text);
}

// Called with the downloaded text. It converts from the game's code page when asked, then expands
// codes in the map event, common event and start map captured when the request was made, not in
// the interpreter's current state.
void StoreDownloadedText(int32_t stringVariable, const std::string &text, bool convertCharset,
                         const std::array<int32_t, 3> &context) {
    std::string value = convertCharset ? CodePageToUtf8(text.c_str(), GameCharsetLocaleName()) : text;
    value = ExpandTextCodes(context[0], context[1], context[2], false, false, std::nullopt, std::nullopt, false, value);
    GlobalVariables.SetString(stringVariable, nullptr, value);
}

} // namespace

bool CmdDownload(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t flags = Operand(command, 1);
    const int32_t options = command.arguments.size() >= 4 ? Operand(command, 3) : 0;
    // The UTF-8 options below (bits 2, 32 and 256) take effect only in a game flagged as UTF-8.
    const bool textFlag = GameInfo.utf8 != 0;

    const std::string written = Text(command, 0);
    std::string address = Expand(interpreter, written);
    const std::string fileName = RestoreTextCodes(Expand(interpreter, Text(command, 1)));
    int32_t target = Operand(command, 2);
    // Common self variables are mapped as in the value watch. Example: common event 2, target
    // 1600005 gives 15000205.
    if (target >= 1600000 && target <= 1699999)
        target = 15000000 + interpreter.commonEventId * 100 + target % 100;

    // The address stays UTF-8 only with option 2 in a UTF-8 game; otherwise it is converted to the
    // game's code page before any URL encoding.
    if (!((options & 2) && textFlag))
        address = Utf8ToCodePage(address.c_str(), GameCharsetLocaleName());
    size_t question = address.find('?');
    // Option 4 encodes only what follows the first '?', keeping the '?' itself; an address without
    // '?' is left unchanged.
    if ((options & 4) && question != std::string::npos)
        address = address.substr(0, question + 1) + EncodeUrlForm(address.substr(question + 1));

    bool usePost = false;
    std::string body;
    // A body needs option 16 and a third string. Option 32 keeps it UTF-8, option 64 form-encodes
    // it after any conversion, and having a body selects POST.
    if ((options & 16) && command.strings.size() >= 3) {
        body = RestoreTextCodes(Expand(interpreter, Text(command, 2)));
        if (!((options & 32) && textFlag))
            body = Utf8ToCodePage(body.c_str(), GameCharsetLocaleName());
        if (options & 64)
            body = EncodeUrlForm(body);
        usePost = true;
    }
    if (target == kNoDownload)
        return true;

    // The path check comes before the memory-only flag is read, so an unsafe name stops a
    // memory-only request too.
    if (!IsSafeRelativePath(fileName, 1)) {
        ShowErrorBox(true, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)",
                     fileName.c_str(), GetProcessingLocationText().c_str());
        return true;
    }

    // The sink is set again before every request.
    SetDownloadTextSink(StoreDownloadedText);
    DownloadRequest request;
    request.url = address;
    request.destination = fileName;
    request.memoryOnly = (flags & 1) != 0;
    request.stringVariable = target;
    // Without flag 2 the result flag keeps the request's default.
    if (flags & 2)
        request.resultFlag = interpreter.waitDownload;
    request.usePost = usePost;
    request.postBody = body;
    // The downloaded text is converted from the code page unless option 256 is set in a UTF-8
    // game.
    request.convertCharset = !((options & 256) && textFlag);
    request.expandContext = {interpreter.mapEventId, interpreter.commonEventId, interpreter.startMap};
    // A refused start shows the address as written, before expansion; the command still returns
    // true and does not wait.
    if (!StartDownload(request))
        ShowErrorBox(true, "前のインターネット接続が未終了です、以下のURLに接続できませんでした", written.c_str(), "");
    return true;
}
