// The dispatcher: runs commands until a handler ends the frame's pass, with
// the step counter shared by every interpreter.
#include "game/interpreter/command_dispatch.h"

#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "game/interpreter/commands.h"
#include "game/interpreter/commands_messages.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/fast_forms.h"
#include "game/shell/error_log.h"
#include "game/shell/format_text.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"

namespace {

constexpr int32_t kTableSize = 10002;
constexpr int32_t kYieldCode = 1002;
constexpr int32_t kFirstFastCode = 103000;

struct CommandEntry {
    CommandHandler handler = nullptr; // null: nothing to do (comments, labels, unknown codes)
    CommandResult result = CommandResult::kNext;
};

// Every code with a handler, by its family; until a family installs its own,
// they reach CommandNotBuiltYet. kHandler codes hand their result back.
constexpr int32_t kHandlerCodes[] = {101, 102, 104, 105, 122, 123, 130, 151, 160, 161, 162,  172, 173,
                                     174, 175, 177, 178, 180, 201, 202, 210, 211, 220, 221,  222, 230,
                                     231, 240, 241, 242, 260, 270, 280, 281, 290, 300, 10001};
constexpr int32_t kNextCodes[] = {106, 107, 111, 112, 121, 124, 125, 126, 140, 141, 150, 170, 171,
                                  176, 179, 213, 250, 251, 252, 401, 402, 420, 421, 498, 499};

// The families that are built; they replace the entries above.
struct BuiltCommand {
    int32_t code;
    CommandEntry entry;
};
const BuiltCommand kBuiltCommands[] = {
    {101, {CmdMessage, CommandResult::kHandler}},
    {220, {CmdSaveLoad, CommandResult::kHandler}},
    {221, {CmdReadSaveData, CommandResult::kHandler}},
    {222, {CmdWriteSaveData, CommandResult::kHandler}},
    {260, {CmdDownload, CommandResult::kHandler}},
    {10001, {CmdSpecial, CommandResult::kHandler}},
    {102, {CmdChoices, CommandResult::kHandler}},
    {104, {CmdSetChoiceFlag, CommandResult::kHandler}},
    {105, {CmdSetMessageFlag, CommandResult::kHandler}},
    {106, {CmdDebugText, CommandResult::kNext}},
    {107, {CmdClearDebugText, CommandResult::kNext}},
    {111, {CmdConditionNumber, CommandResult::kNext}},
    {112, {CmdConditionString, CommandResult::kNext}},
    {401, {CmdCaseMarker, CommandResult::kNext}},
    {420, {CmdCaseMarker, CommandResult::kNext}},
    {402, {CmdCaseEnd, CommandResult::kNext}},
    {421, {CmdCaseEnd, CommandResult::kNext}},
    {499, {CmdBranchEnd, CommandResult::kNext}},
    {170, {CmdLoop, CommandResult::kNext}},
    {171, {CmdBreakLoop, CommandResult::kNext}},
    {176, {CmdContinueLoop, CommandResult::kNext}},
    {179, {CmdLoopCount, CommandResult::kNext}},
    {498, {CmdLoopEnd, CommandResult::kNext}},
    {213, {CmdJumpToLabel, CommandResult::kNext}},
    {210, {CmdCallCommonEvent, CommandResult::kHandler}},
    {211, {CmdReserveEvent, CommandResult::kHandler}},
    {300, {CmdInsertCommonEvent, CommandResult::kHandler}},
    {172, {CmdAbortEvent, CommandResult::kHandler}},
    {173, {CmdEraseEvent, CommandResult::kHandler}},
    {174, {CmdReturnToTitle, CommandResult::kHandler}},
    {175, {CmdEndGame, CommandResult::kHandler}},
    {177, {CmdHideScreen, CommandResult::kHandler}},
    {178, {CmdShowScreen, CommandResult::kHandler}},
    {180, {CmdWait, CommandResult::kHandler}},
    {121, {CmdSetVariable, CommandResult::kNext}},
    {122, {CmdStringOperation, CommandResult::kHandler}},
    {124, {CmdSetVariableEx, CommandResult::kNext}},
    {123, {CmdKeyInput, CommandResult::kHandler}},
    {125, {CmdAutoInput, CommandResult::kNext}},
    {126, {CmdInputControl, CommandResult::kNext}},
    {140, {CmdSound, CommandResult::kNext}},
    {141, {CmdSpeech, CommandResult::kNext}},
    {250, {CmdDatabase, CommandResult::kNext}},
    {251, {CmdDatabaseCsv, CommandResult::kNext}},
    {252, {CmdDatabaseInsert, CommandResult::kNext}},
    {150, {CmdPicture, CommandResult::kNext}},
    {290, {CmdPictureEffect, CommandResult::kHandler}},
    {151, {CmdScreenTone, CommandResult::kHandler}},
    {160, {CmdTransitionSetting, CommandResult::kHandler}},
    {161, {CmdTransitionPrepare, CommandResult::kHandler}},
    {162, {CmdTransitionExecute, CommandResult::kHandler}},
    {280, {CmdShakeScreen, CommandResult::kHandler}},
    {281, {CmdScrollScreen, CommandResult::kHandler}},
    {240, {CmdChangeChipSetting, CommandResult::kHandler}},
    {241, {CmdChangeTileSet, CommandResult::kHandler}},
    {242, {CmdChangeMapChips, CommandResult::kHandler}},
    {130, {CmdMoveCharacter, CommandResult::kHandler}},
    {201, {CmdMoveRoute, CommandResult::kHandler}},
    {202, {CmdWaitAllMoveRoutes, CommandResult::kHandler}},
    {230, {CmdMoveDuringEventsOn, CommandResult::kHandler}},
    {231, {CmdMoveDuringEventsOff, CommandResult::kHandler}},
    {270, {CmdParty, CommandResult::kHandler}},
};

std::vector<CommandEntry> &Table() {
    static std::vector<CommandEntry> table = [] {
        std::vector<CommandEntry> entries(kTableSize);
        for (const int32_t code : kHandlerCodes) {
            entries[code] = {CommandNotBuiltYet, CommandResult::kHandler};
        }
        for (const int32_t code : kNextCodes) {
            entries[code] = {CommandNotBuiltYet, CommandResult::kNext};
        }
        for (const BuiltCommand &built : kBuiltCommands) {
            entries[static_cast<size_t>(built.code)] = built.entry;
        }
        return entries;
    }();
    return table;
}

} // namespace

void SetCommandHandler(int32_t code, CommandHandler handler, CommandResult result) {
    if (code >= 0 && code < kTableSize) {
        Table()[static_cast<size_t>(code)] = {handler, result};
    }
}

bool CommandNotBuiltYet(EventInterpreter &interpreter, const EventCommand &command) {
    static std::array<bool, kTableSize> reported{};
    const int32_t code = command.Code();
    if (code >= 0 && code < kTableSize && !reported[static_cast<size_t>(code)]) {
        reported[static_cast<size_t>(code)] = true;
        const std::string line =
            FormatText("Command %d is not built yet (map event %d, common event %d, line %d); it was passed over", code,
                       interpreter.mapEventId, interpreter.commonEventId, interpreter.line);
        AppendErrorLog(line);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return true;
}

bool EventInterpreter::ExecuteCommands() {
    int32_t &steps = GameRuntime.interpreterStepCount;
    --line;
    if (steps >= kInterpreterStepLimit) {
        return true;
    }
    const std::vector<CommandEntry> &table = Table();
    for (;;) {
        if (RestartPending) {
            return true;
        }
        ++line;
        if (line < 0 || static_cast<size_t>(line) >= commands->size()) {
            EndOfList(); // a list without its closing line ends here
            return true;
        }
        CurrentLocation.line = line;
        const EventCommand &command = (*commands)[static_cast<size_t>(line)];
        currentCommand = &command;
        if (command.fast.handler != kFastNone) {
            RunFastForm(*this, command);
            if (++steps >= kInterpreterStepLimit) {
                return true;
            }
            continue;
        }
        const int32_t code = command.Code();
        if (code == kEndOfCommandList) {
            EndOfList();
            return true;
        }
        if (code == kYieldCode) {
            return true;
        }
        if (code >= kFirstFastCode) {
            ExecuteFastCode(*this, command);
        } else if (code >= 0 && code < kTableSize) {
            const CommandEntry &entry = table[static_cast<size_t>(code)];
            if (entry.handler != nullptr) {
                const bool result = entry.handler(*this, command);
                if (entry.result == CommandResult::kHandler) {
                    return result;
                }
                if (commands == nullptr) {
                    return true; // the handler ended the list
                }
            }
        }
        if (++steps >= kInterpreterStepLimit) {
            return true;
        }
    }
}
