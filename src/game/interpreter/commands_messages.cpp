// The message and choice commands: they expand the texts, hand them to the
// windows through the handshake and make the interpreter wait.
#include "game/interpreter/commands_messages.h"

#include <optional>

#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/message_session.h"
#include "game/shell/clipboard_text.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_runtime.h"
#include "game/text/compiled_text.h"
#include "game/text/text_code_expansion.h"

namespace {

constexpr int32_t kChoicesCode = 102;
constexpr int32_t kMessageOpenDelayVariable = 10;

int32_t Argument(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

std::string FirstString(const EventCommand &command) {
    return command.strings.empty() ? std::string() : command.strings.front();
}

// A message or choice command returns false without any effect while text or choices already
// handed to the windows are still pending.
bool WindowPending() {
    return !Handshake.message.pendingText.empty() || !Handshake.choice.pendingChoices.empty();
}

// Prepares the choices of a choice command; true when a choice window opens.
// With every text empty the cancel setting is delivered at once and the
// interpreter does not wait, not even for a message of the same command.
bool SetUpChoices(EventInterpreter &interpreter, const EventCommand &command) {
    ChoiceSession &session = Handshake.choice;
    const int32_t settings = Argument(command, 1);
    session.choiceCloseRequest = false;
    // The settings word packs three 4-bit fields: the choice count, the cancel setting and the
    // options. Example: 0x153 gives 3 choices, cancel setting 5 (cancelIndex 3) and options 1.
    session.choiceCount = settings & 15;
    GameRuntime.choiceTexts = {};
    std::string joined;
    bool anyText = false;
    // Every text, the last one included, ends with a newline in the joined string. Only as many
    // texts as choiceTexts holds are also stored one by one.
    for (size_t i = 0; i < command.strings.size(); ++i) {
        const std::string text =
            ExpandTextCodes(interpreter.mapEventId, interpreter.commonEventId, interpreter.startMap, false, false,
                            std::nullopt, std::nullopt, false, command.strings[i]);
        anyText = anyText || !text.empty();
        joined += text;
        joined += '\n';
        if (i < GameRuntime.choiceTexts.size()) {
            GameRuntime.choiceTexts[i] = text;
        }
    }
    interpreter.waitMessage = true;
    const int32_t cancelSetting = (settings >> 4) & 15;
    session.cancelIndex = cancelSetting - 2;
    session.choiceOptions = (settings >> 8) & 15;
    session.choiceWaiter = &interpreter;
    session.choiceSlot = command.indent;
    if (!anyText) {
        session.choiceCloseRequest = true;
        Handshake.message.closeRequest = false;
        session.pendingChoices.clear();
        // The raw cancel setting, not cancelIndex, becomes the branch state of the choice's
        // indent, and the wait set above is withdrawn.
        interpreter.BranchStateAt(command.indent) = cancelSetting;
        interpreter.waitMessage = false;
        return false;
    }
    session.pendingChoices = std::move(joined);
    return true;
}

} // namespace

bool CmdMessage(EventInterpreter &interpreter, const EventCommand &command) {
    if (WindowPending()) {
        return false;
    }
    MessageSession &session = Handshake.message;
    const SystemState &state = GlobalSystemState;
    const std::string expanded =
        ExpandTextCodes(interpreter.mapEventId, interpreter.commonEventId, interpreter.startMap, false, true,
                        state.messagePrefix, state.messageSuffix, true, FirstString(command));
    // An empty message is shown as a single space, while lastMessageText keeps the empty string.
    interpreter.ShowMessageAndWait(expanded.empty() ? std::string(" ") : expanded);
    GameRuntime.lastMessageText = expanded;
    session.openDelay = GlobalVariables.GetSystemVariable(kMessageOpenDelayVariable);
    if (ClipBoard_Use >= 1 && MainText_to_ClipBoard >= 1) {
        PutTextOnClipboard(StripTextCodes(expanded)); // a clipboard failure is of no concern here
    }
    session.closeRequest = false;
    const std::vector<EventCommand> *list = interpreter.commands;
    const size_t next = static_cast<size_t>(interpreter.line) + 1;
    // A choice command directly after the message is taken over here: line moves onto it so it is
    // not run again, and choiceFollows stays set only when its window really opens.
    if (list != nullptr && interpreter.line >= 0 && next < list->size() && (*list)[next].Code() == kChoicesCode) {
        interpreter.line = static_cast<int32_t>(next);
        session.choiceFollows = true;
        session.closeAfterChoice = false;
        const EventCommand choices = (*list)[next];
        if (!SetUpChoices(interpreter, choices)) {
            session.choiceFollows = false;
        }
    }
    // Recorded after that possible move, so the location names the choice command when one
    // followed.
    session.location = {interpreter.mapEventId, interpreter.commonEventId, interpreter.line};
    return true;
}

bool CmdChoices(EventInterpreter &interpreter, const EventCommand &command) {
    if (WindowPending()) {
        return false;
    }
    // A choice command run on its own has no message before it.
    Handshake.message.choiceFollows = false;
    Handshake.message.closeAfterChoice = false;
    const EventCommand copy = command;
    // The result of SetUpChoices is not needed here: when every text is empty, the cancel setting
    // has already been delivered.
    SetUpChoices(interpreter, copy);
    return true;
}

bool CmdSetChoiceFlag(EventInterpreter &, const EventCommand &) {
    Handshake.choice.choiceCloseRequest = true;
    return true;
}

bool CmdSetMessageFlag(EventInterpreter &, const EventCommand &) {
    Handshake.message.closeRequest = true;
    return true;
}
