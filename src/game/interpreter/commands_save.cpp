// Commands 220 (save, load, replay load), 221 (read a variable of a save file)
// and 222 (write one).
#include <string>

#include "game/catalogue/catalogue.h"
#include "game/data/save_file.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/save_manager.h"
#include "game/shell/error_box.h"
#include "game/shell/game_input.h"
#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"

namespace {

// Added to the interpreter's step count after each read or write of save data that gets past the
// file check.
constexpr int32_t kSaveDataSteps = 100;

void ReplaceAllRepeatedly(std::string &text, const std::string &from, const std::string &to) {
    // The search restarts from the beginning after each replacement, so matches formed by a
    // replacement are replaced too: four backslashes collapse to one. It terminates only while to
    // doesn't contain from, which holds for both calls below.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from)) {
        text.replace(at, from.size(), to);
    }
}

// The slot and prefix a command names; false (after the box) when the name
// would leave the game folder.
bool ChooseSaveFile(EventInterpreter &interpreter, const EventCommand &command, int32_t *slot, std::string *prefix) {
    *prefix = kDefaultSavePrefix;
    *slot = 0;
    // Operand 2 names the file; it reads as 0 when the command is shorter.
    const int32_t a = command.arguments.size() > 2 ? command.arguments[2] : 0;
    bool named = false;
    if (command.Code() == 220) {
        const std::string text = interpreter.GetOperandString(a);
        // Command 220 first tries the operand as a string. The result "<<ERROR>>" means it isn't
        // one, and the operand's number becomes the slot. Other commands decide by
        // IsNumberVariableCode instead.
        if (text == "<<ERROR>>") {
            *slot = interpreter.GetOperandNumber(a);
        } else {
            *prefix = text;
            named = true;
        }
    } else if (IsNumberVariableCode(a)) {
        *slot = interpreter.GetOperandNumber(a);
    } else {
        *prefix = interpreter.GetOperandString(a);
        named = true;
    }
    if (named) {
        // Only named prefixes are rewritten. The three-byte sequence becomes a backslash, then
        // doubled backslashes collapse, so the path check below sees the final name.
        ReplaceAllRepeatedly(*prefix, std::string("\x01\x02\x01", 3), "\\");
        ReplaceAllRepeatedly(*prefix, "\\\\", "\\");
    }
    // Checked even for a slot number, where the prefix is still kDefaultSavePrefix. On failure the
    // box shows the prefix and location, and the caller does nothing more.
    if (!IsSafeRelativePath(*prefix, 1)) {
        ShowErrorBox(true,
                     GetLocalizedText(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                     prefix->c_str(), GetProcessingLocationText().c_str());
        return false;
    }
    return true;
}

int32_t SaveVariableCode(EventInterpreter &interpreter, const EventCommand &command) {
    // Operand 3 is the variable code. When bit 0 of operand 4 is set, the code is itself resolved
    // through the interpreter.
    const int32_t code = command.arguments.size() > 3 ? command.arguments[3] : 0;
    if (command.arguments.size() > 4 && (command.arguments[4] & 1) != 0) {
        return interpreter.GetOperandNumber(code);
    }
    return code;
}

} // namespace

bool CmdSaveLoad(EventInterpreter &interpreter, const EventCommand &command) {
    // Runs first, even when the file name is then rejected.
    FlushPendingSaveWrites();
    int32_t slot = 0;
    std::string prefix;
    if (!ChooseSaveFile(interpreter, command, &slot, &prefix)) {
        return true;
    }
    // 0 saves, 1 loads and 2 does a replay load; other values do nothing.
    const int32_t operation = command.arguments.size() > 1 ? command.arguments[1] : 0;
    if (operation == 0) {
        // The input control state is copied into the system state just before the save.
        StoreInputControl(GameInput, GlobalSystemState);
        SaveGame(slot, prefix);
    } else if (operation == 1) {
        // A parallel event can't load; it gets the error box and the command ends.
        if (interpreter.isParallel >= 1) {
            ShowErrorBox(
                true,
                GetLocalizedText(u"【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"),
                GetProcessingLocationText().c_str(), "");
            return true;
        }
        // Only a successful load starts the transition hook, when one is set, and drops the main
        // interpreter's command list before flagging the load for this frame.
        if (LoadGame(slot, true, false, prefix)) {
            if (SaveHooks.startLoadTransition != nullptr) {
                SaveHooks.startLoadTransition();
            }
            if (GlobalSystemState.mainInterpreter != nullptr) {
                GlobalSystemState.mainInterpreter->commands = nullptr;
            }
            SaveLoadedThisFrame = true;
        }
    } else if (operation == 2) {
        // A replay load differs in LoadGame's two flags and leaves the transition and the main
        // interpreter alone.
        if (LoadGame(slot, false, true, prefix)) {
            SaveLoadedThisFrame = true;
        }
    }
    return true;
}

bool CmdReadSaveData(EventInterpreter &interpreter, const EventCommand &command) {
    int32_t slot = 0;
    std::string prefix;
    if (!ChooseSaveFile(interpreter, command, &slot, &prefix)) {
        return true;
    }
    const int32_t code = SaveVariableCode(interpreter, command);
    const int32_t target = command.arguments.size() > 1 ? command.arguments[1] : 0;
    // The target's kind decides whether a number or a string is read from the save file.
    if (IsNumberVariableCode(target)) {
        interpreter.SetOperandNumber(target, ReadSaveFileNumber(slot, code, prefix));
    } else {
        interpreter.SetOperandString(target, ReadSaveFileString(slot, code, prefix));
    }
    GameRuntime.interpreterStepCount += kSaveDataSteps;
    return true;
}

bool CmdWriteSaveData(EventInterpreter &interpreter, const EventCommand &command) {
    int32_t slot = 0;
    std::string prefix;
    if (!ChooseSaveFile(interpreter, command, &slot, &prefix)) {
        return true;
    }
    const int32_t code = SaveVariableCode(interpreter, command);
    const int32_t source = command.arguments.size() > 1 ? command.arguments[1] : 0;
    if (IsNumberVariableCode(source)) {
        WriteSaveFileNumber(slot, code, interpreter.GetOperandNumber(source), prefix);
    } else {
        WriteSaveFileString(slot, code, interpreter.GetOperandString(source), prefix);
    }
    GameRuntime.interpreterStepCount += kSaveDataSteps;
    return true;
}
