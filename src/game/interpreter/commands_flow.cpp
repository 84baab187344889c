// Flow and screen-hold commands: abort, erase, return to the title, end the
// game, hide and show the screen, wait.
#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/interpreter_services.h"
#include "game/shell/error_box.h"
#include "game/shell/runtime_values.h"

namespace {

int32_t Argument(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

// An operand that counts frames: read once for the test and once for the value.
int32_t Frames(EventInterpreter &interpreter, int32_t operand) {
    // Negative frame counts become 0.
    return interpreter.GetOperandNumber(operand) < 0 ? 0 : interpreter.GetOperandNumber(operand);
}

} // namespace

bool CmdAbortEvent(EventInterpreter &interpreter, const EventCommand &) {
    interpreter.EndOfList();
    return true;
}

// A negative target erases the running event itself; any other target is read as an operand naming
// a map event. Every path returns false.
bool CmdEraseEvent(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t target = Argument(command, 1);
    const int32_t fade = Frames(interpreter, Argument(command, 2));
    InterpreterServices &world = InterpreterWorld();
    if (target < 0) {
        // A map event erases itself only while the current map is still the one it started on;
        // elsewhere its list just ends.
        if (interpreter.mapEventId >= 0) {
            if (interpreter.startMap == Services().CurrentMapNumber()) {
                world.EraseMapEvent(interpreter.mapEventId, fade);
                interpreter.EndOfList();
                // Only the main interpreter at call depth 0 picks the next event after erasing
                // itself.
                if (interpreter.isMain && interpreter.callDepth == 0) {
                    interpreter.PickNextEvent();
                }
            } else {
                interpreter.EndOfList();
            }
            return false;
        }
        // A common event cannot erase itself: an error box is shown and the line moves past this
        // command. With neither id set, nothing happens and the line stays.
        if (interpreter.commonEventId >= 0) {
            const std::string location = GetProcessingLocationText();
            ShowErrorBox(
                true, GetLocalizedText(u"【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                location.c_str(), "");
            ++interpreter.line;
        }
        return false;
    }
    // The line is advanced here by hand, as in the error case above.
    world.EraseMapEvent(interpreter.GetOperandNumber(target), fade);
    ++interpreter.line;
    return false;
}

bool CmdReturnToTitle(EventInterpreter &interpreter, const EventCommand &) {
    SceneIndex = 0;
    LastResetKind = 2;
    interpreter.EndOfList();
    return true;
}

bool CmdEndGame(EventInterpreter &interpreter, const EventCommand &) {
    // The scene index is set before the list ends and the world exits.
    SceneIndex = -1;
    interpreter.EndOfList();
    InterpreterWorld().ExitGame();
    return true; // reached only under test services, whose exit returns
}

bool CmdHideScreen(EventInterpreter &, const EventCommand &) {
    // Hiding captures the current screen as the held image; showing only sets the flag back.
    GlobalSystemState.screenShown = 0;
    InterpreterWorld().CaptureHeldScreen();
    return true;
}

bool CmdShowScreen(EventInterpreter &, const EventCommand &) {
    GlobalSystemState.screenShown = 1;
    return true;
}

bool CmdWait(EventInterpreter &interpreter, const EventCommand &command) {
    // The wait length comes from the operand in argument 1, read through Frames.
    interpreter.waitFrames = Frames(interpreter, Argument(command, 1));
    return true;
}
