// The dispatcher: runs commands until a handler ends the frame's pass, with
// the step counter shared by every interpreter.
#include "game/interpreter/command_dispatch.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "game/interpreter/commands.h"
#include "game/interpreter/commands_messages.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/fast_forms.h"
#include "game/interpreter/interpreter_services.h"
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

namespace {

// Counts the calls out of the dispatcher to a handler or a general form,
// which may change anything; fast forms, calls that StartQuietCall starts
// and the end of a list change nothing but the interpreter and the variables.
uint64_t CallsOut = 0;

// What the dispatcher does after a command that has no fast form.
enum class After { kNext, kReturnTrue, kReturnFalse };

After RunPlainCommand(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t code = command.Code();
    if (code == kEndOfCommandList) {
        interpreter.EndOfList();
        return After::kReturnTrue;
    }
    if (code == kYieldCode) {
        return After::kReturnTrue;
    }
    if (code >= kFirstFastCode) {
        ExecuteFastCode(interpreter, command);
    } else if (code >= 0 && code < kTableSize) {
        const CommandEntry &entry = Table()[static_cast<size_t>(code)];
        if (entry.handler != nullptr) {
            const bool result = entry.handler(interpreter, command);
            if (entry.result == CommandResult::kHandler) {
                return result ? After::kReturnTrue : After::kReturnFalse;
            }
            if (interpreter.commands == nullptr) {
                return After::kReturnTrue; // the handler ended the list
            }
        }
    }
    return After::kNext;
}

} // namespace

// Threaded dispatch: every command ends by fetching the next one and jumping
// straight to its fast form's code, so each form has its own jump for the
// branch predictor. The fast forms run on locals: the current line (`at`),
// the list and the steps left before the step guard. Fast forms call nothing
// and show nothing, so the interpreter's line, the processing location, the
// current command and the step counter are written back only before a call
// out of this function (a handler, a general form) and on return; the
// restart flag can only change during such a call, so it is looked at after
// each one.
bool EventInterpreter::ExecuteCommands() {
    using namespace fast_forms_detail;
    static const void *const kForms[] = {&&plain,          &&jump,         &&condition,    &&variable,
                                         &&variableAssign, &&skipToEnd,    &&caseMarker,   &&branchEnd,
                                         &&countedLoopEnd, &&breakLoop,    &&continueLoop, &&databaseWrite,
                                         &&databaseRead,   &&databaseLoad, &&databaseAdd,  &&end};
    static_assert(std::size(kForms) == kFastHandlerCount);
    int32_t &steps = GameRuntime.interpreterStepCount;
    --line;
    if (steps >= kInterpreterStepLimit) {
        return true;
    }
    if (RestartPending) {
        return true;
    }
    int32_t at = line;
    const EventCommand *begin = commands->data();
    uint32_t count = static_cast<uint32_t>(commands->size());
    const EventCommand *command = nullptr;
    // Commands this pass may still run before the step guard ends it.
    int32_t left = kInterpreterStepLimit - steps;
    int32_t scratch = 0;
    // The calls out when the waits were last looked at (just before this call).
    uint64_t callsOutAtWaits = CallsOut;

// Writes the locals back for whatever looks at the interpreter next.
#define VESK_SYNC()                                                                                                    \
    do {                                                                                                               \
        line = at;                                                                                                     \
        steps = kInterpreterStepLimit - left;                                                                          \
        if (command != nullptr) {                                                                                      \
            CurrentLocation.line = static_cast<int32_t>(command - begin);                                              \
            currentCommand = command;                                                                                  \
        }                                                                                                              \
    } while (false)
// Takes the locals back after a call out, which may have changed them.
#define VESK_RELOAD()                                                                                                  \
    do {                                                                                                               \
        at = line;                                                                                                     \
        left = kInterpreterStepLimit - steps;                                                                          \
        if (commands == nullptr) {                                                                                     \
            return true; /* the call ended the list */                                                                 \
        }                                                                                                              \
        begin = commands->data();                                                                                      \
        count = static_cast<uint32_t>(commands->size());                                                               \
        command = nullptr;                                                                                             \
    } while (false)
// Fetches the command after `at` and enters its form.
#define VESK_FETCH()                                                                                                   \
    do {                                                                                                               \
        ++at;                                                                                                          \
        if (static_cast<uint32_t>(at) >= count) {                                                                      \
            VESK_SYNC();                                                                                               \
            EndOfList(); /* a list without its closing line ends here */                                               \
            return true;                                                                                               \
        }                                                                                                              \
        command = begin + at;                                                                                          \
        goto *kForms[command->fast.handler];                                                                           \
    } while (false)
// Counts the command just run, then fetches and enters the next one.
#define VESK_NEXT_COMMAND()                                                                                            \
    do {                                                                                                               \
        if (--left <= 0) {                                                                                             \
            VESK_SYNC();                                                                                               \
            return true;                                                                                               \
        }                                                                                                              \
        VESK_FETCH();                                                                                                  \
    } while (false)
// After a call out: counts it, looks at the restart flag, then goes on.
#define VESK_AFTER_CALL()                                                                                              \
    do {                                                                                                               \
        if (--left <= 0 || RestartPending) {                                                                           \
            VESK_SYNC();                                                                                               \
            return true;                                                                                               \
        }                                                                                                              \
        VESK_FETCH();                                                                                                  \
    } while (false)

    VESK_FETCH();

plain : {
    // A plain database read whose cells are kept runs here; it too calls nothing and shows nothing.
    if (RunKeptDatabaseRead(*this, *command)) {
        VESK_NEXT_COMMAND();
    }
    VESK_SYNC();
    // A call that only sets variables and starts its child leaves the pass quiet.
    const bool quiet =
        callsOutAtWaits == CallsOut && (StartKeptCall(*this, *command) || StartQuietCall(*this, *command));
    if (!quiet && command->Code() != kEndOfCommandList) {
        ++CallsOut;
    }
    switch (quiet ? After::kReturnTrue : RunPlainCommand(*this, *command)) {
    case After::kReturnTrue:
        // A started child runs in this pass, and so do the commands after its call.
        if (children.empty()) {
            return true;
        }
        switch (RunStartedChild(quiet)) {
        case ChildPass::kReturnTrue:
            return true;
        case ChildPass::kReturnFalse:
            return false;
        case ChildPass::kGoOn:
            break;
        }
        callsOutAtWaits = CallsOut;
        VESK_RELOAD();
        VESK_FETCH();
    case After::kReturnFalse:
        return false;
    case After::kNext:
        break;
    }
}
    VESK_RELOAD();
    if (++steps >= kInterpreterStepLimit) {
        return true;
    }
    left = kInterpreterStepLimit - steps;
    if (RestartPending) {
        return true;
    }
    VESK_FETCH();

jump:
    at = command->fast.target[0];
    VESK_NEXT_COMMAND();

condition : {
    const FastForm &form = command->fast;
    const int32_t *a = OperandCell(form, 0);
    const int32_t *b = OperandCell(form, 1);
    if (a != nullptr && b != nullptr) [[likely]] {
        StateOf(*this, *command, scratch) = kArmEnteredState;
        at = CompareNumbers(form.op, *a, *b) ? form.target[0] : form.target[1];
        VESK_NEXT_COMMAND();
    }
    // Its cells are gone: the operands decide.
    VESK_SYNC();
    ++CallsOut;
    CmdConditionNumber(*this, *command);
    VESK_RELOAD();
    VESK_AFTER_CALL();
}

variable:
variableAssign : {
    // A straight run of variable operations runs in one go when the step
    // guard cannot stop it halfway; they read and write nothing else, so only
    // the last one's location is ever seen. One whose cell no longer exists
    // goes to the general form as a command of its own.
    const int32_t run = command->fast.run > 1 && command->fast.run < left ? command->fast.run : 1;
    for (int32_t n = 0; n < run; ++n) {
        const EventCommand *next = command + n;
        if (!RunVariable(next->fast, next->fast.handler == kFastVariableAssign)) [[unlikely]] {
            at += n;
            left -= n;
            command = next;
            VESK_SYNC();
            ++CallsOut;
            CmdSetVariable(*this, *command);
            VESK_RELOAD();
            VESK_AFTER_CALL();
        }
    }
    at += run - 1;
    left -= run - 1;
    command += run - 1;
    VESK_NEXT_COMMAND();
}

skipToEnd:
    at = command->fast.target[0] - 1;
    VESK_NEXT_COMMAND();

caseMarker : {
    int32_t &state = StateOf(*this, *command, scratch);
    if (state == command->fast.target[1]) {
        state = kArmEnteredState;
    } else {
        at = command->fast.target[0] - 1;
    }
    VESK_NEXT_COMMAND();
}

branchEnd:
    StateOf(*this, *command, scratch) = kArmEnteredState;
    VESK_NEXT_COMMAND();

countedLoopEnd:
    if (loopCounts.empty() || loopCounts.back() <= 0) {
        PopLoop(*this);
    } else {
        --loopCounts.back();
        at = command->fast.target[0];
    }
    VESK_NEXT_COMMAND();

breakLoop:
    at = command->fast.target[0];
    PopLoop(*this);
    VESK_NEXT_COMMAND();

continueLoop:
    if (!loopCounts.empty() && loopCounts.back() > 0) {
        --loopCounts.back();
        at = command->fast.target[0];
    } else {
        at = command->fast.target[1];
        PopLoop(*this);
    }
    VESK_NEXT_COMMAND();

databaseWrite : {
    // A cell that exists is written at once; every other case (a datum to
    // add or refuse, an operand gone) goes to the general form.
    const FastForm &form = command->fast;
    if (int32_t *cell = DatabaseFormCell(form)) [[likely]] {
        *cell = DatabaseOperator(form.op, *cell, *form.cells.cell[1]);
        VESK_NEXT_COMMAND();
    }
    VESK_SYNC();
    ++CallsOut;
    RunDatabaseFastCode(*this, *command);
    VESK_RELOAD();
    VESK_AFTER_CALL();
}

// Likewise a cell that exists is read at once; a datum that does not exist
// (its default) and an operand gone go to the general form.
#define VESK_DATABASE_READ(combine)                                                                                    \
    do {                                                                                                               \
        const FastForm &form = command->fast;                                                                          \
        if (const int32_t *cell = DatabaseFormCell(form)) [[likely]] {                                                 \
            int32_t *variable = form.cells.cell[1];                                                                    \
            *variable = combine(*variable, *cell);                                                                     \
            VESK_NEXT_COMMAND();                                                                                       \
        }                                                                                                              \
        VESK_SYNC();                                                                                                   \
        ++CallsOut;                                                                                                    \
        RunDatabaseFastCode(*this, *command);                                                                          \
        VESK_RELOAD();                                                                                                 \
        VESK_AFTER_CALL();                                                                                             \
    } while (false)

databaseRead:
    VESK_DATABASE_READ([&form](int32_t current, int32_t value) { return DatabaseOperator(form.op, current, value); });

databaseLoad:
    VESK_DATABASE_READ([](int32_t, int32_t value) { return value; });

databaseAdd:
    VESK_DATABASE_READ([](int32_t current, int32_t value) { return Wrap(int64_t{current} + value); });

#undef VESK_DATABASE_READ

end:
    VESK_SYNC();
    EndOfList();
    return true;

#undef VESK_SYNC
#undef VESK_RELOAD
#undef VESK_FETCH
#undef VESK_NEXT_COMMAND
#undef VESK_AFTER_CALL
}

[[gnu::always_inline]] inline bool EventInterpreter::AfterQuietChildEnded() {
    if (SaveLoadedThisFrame || SceneIndex <= 0 ||
        (returnTarget != 0 && (currentCommand == nullptr || !TakeKeptReturnValue(*this, *currentCommand)))) {
        return AfterChildRun(true);
    }
    CurrentLocation = {mapEventId, commonEventId, line - 1};
    returnTarget = 0;
    returnSource = 0;
    if (children.size() == 1 && spareChild_ == nullptr) [[likely]] {
        // RemoveFirstChild(true) of the only child, kept for the next call.
        spareChild_ = std::move(children.back());
        children.pop_back();
        spareChild_->ResetAfterQuietUse();
        return false;
    }
    RemoveFirstChild(true);
    return !children.empty();
}

namespace {

// A field read on its own: its start has just stored it and the field beside
// it one at a time, and a single load spanning both would have to wait until
// the stores reached the cache.
inline int32_t ReadAlone(const int32_t &field) {
    return *static_cast<const volatile int32_t *>(&field);
}

} // namespace

EventInterpreter::ChildPass EventInterpreter::RunStartedChild(bool quiet) {
    int32_t &steps = GameRuntime.interpreterStepCount;
    // The end of the loop's round and the next round's step, unless either
    // has something to say (a box, a stop), which Run then says.
    if (SceneIndex <= 0 || DatabaseAccessErrorFlag != 0 || SaveLoadedThisFrame || steps >= kInterpreterStepLimit) {
        return ChildPass::kReturnTrue;
    }
    ++line;
    ++steps;
    if (quiet) {
        // The child's Run. It is new or reset, and nothing changed the world's
        // waits since this pass looked at them: only its step and its
        // commands have work to do; the map refresh is asked for already.
        EventInterpreter &child = *children.front();
        CurrentLocation = {child.mapEventId, ReadAlone(child.commonEventId), child.line};
        if (steps >= kInterpreterStepLimit) {
            child.RunLoop(InterpreterWorld());
        } else {
            ++steps;
            ExecutingInterpreter = &child;
            const uint64_t callsOut = CallsOut;
            const bool executed = child.ExecuteCommands();
            if (executed && child.commands == nullptr && CallsOut == callsOut && steps < kInterpreterStepLimit) {
                // Its list ended with nothing called out: the next round's
                // step finds it ended, it needs only the reset of a quiet use,
                // and this interpreter's waits are still clear.
                ++child.line;
                ++steps;
                if (AfterQuietChildEnded()) {
                    return ChildPass::kReturnFalse;
                }
                CurrentLocation = {mapEventId, commonEventId, line};
                ExecutingInterpreter = this;
                return StartOfCommands();
            }
            if (executed && SceneIndex > 0 && child.AfterCommands()) {
                child.RunLoop(InterpreterWorld());
            }
        }
        // What else the child's run did is the run loop's to follow up.
        if (AfterChildRun() || !ReadyToExecute(InterpreterWorld())) {
            return ChildPass::kReturnFalse;
        }
        return StartOfCommands();
    }
    if (RunChildren() || !ReadyToExecute(InterpreterWorld())) {
        return ChildPass::kReturnFalse;
    }
    return StartOfCommands();
}

EventInterpreter::ChildPass EventInterpreter::StartOfCommands() {
    --line;
    if (GameRuntime.interpreterStepCount >= kInterpreterStepLimit || RestartPending) {
        return ChildPass::kReturnTrue;
    }
    return ChildPass::kGoOn;
}
