// The fast forms of precompiled commands: the precompiler's last pass lays
// each fast code out as a handler number with its jump targets and resolved
// operands (FastForm), which the dispatcher runs inline. Every form does
// exactly what its fast code or plain handler does; an operand whose cell no
// longer exists sends the command to that handler. Plain database reads keep
// their cells in the same places and run inline the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game/data/common_event.h"
#include "game/data/database.h"
#include "game/data/event_records.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/value_watch.h"

// The branch state of a block whose arm is being run.
constexpr int32_t kArmEnteredState = -100;

enum FastHandler : uint8_t {
    kFastNone = 0,       // the code decides
    kFastJump,           // 103000, 179000, 498000: line := target 0
    kFastCondition,      // 111000 + k: one comparison, then the arm's marker or the else/end line
    kFastVariable,       // a precompiled 121 or 2100xx: dst op= a calc b
    kFastVariableAssign, // the same with the operand alone (a + 0, a - 0)
    kFastSkipToEnd,      // 401 of a precompiled block reached from its arm: on to the branch end
    kFastCaseMarker,     // 401 with its next line, 420000: enter when the state names it, else skip
    kFastBranchEnd,      // 499: the block's arm has been run
    kFastCountedLoopEnd, // 498001
    kFastBreak,          // 171000
    kFastContinue,       // 176000
    kFastDatabaseWrite,  // 250100: cell op= value; op the operator, target[0] the type, target[1] the item
    kFastDatabaseRead,   // 250101 into a variable: variable op= cell; likewise
    kFastDatabaseLoad,   // the same with the operator = (0)
    kFastDatabaseAdd,    // the same with the operator += (1)
    kFastEnd,            // -1, the list's end
    kFastHandlerCount
};

// Lays out the fast form of every command of a precompiled list (handler 0
// where the command has none).
void LayOutFastForms(std::vector<EventCommand> &list);

inline int32_t *ResolveNumberReference(const NumberReference &reference) {
    return GlobalVariables.ReferencedCell(reference);
}

// Finds operand i's cell again (a literal's cell is the form's own value) and
// keeps it for the current storage generation; null, and nothing kept, when
// the cell no longer exists.
int32_t *FillOperandCell(const FastForm &form, int i);

// Operand i's cell: the kept address while no storage moved since it was
// found, else found again.
[[gnu::always_inline]] inline int32_t *OperandCell(const FastForm &form, int i) {
    if (form.cells.generation[i] == NumberStorageGeneration) [[likely]] {
#ifndef NDEBUG
        // Checked builds prove that every move of storage was counted.
        const NumberReference &reference = form.operand[i];
        if (form.cells.cell[i] != (reference.IsLiteral() ? &reference.value : ResolveNumberReference(reference))) {
            std::fputs("A fast form kept a cell address that storage moved away from\n", stderr);
            std::abort();
        }
#endif
        return form.cells.cell[i];
    }
    return FillOperandCell(form, i);
}

// Finds the cells of a database form's two operands (data number; value or
// target), the data of its type and the slot of its item again, and keeps
// them for the current storage generation; false, and the rows not kept,
// when any of them no longer exists or the item holds no number.
bool FillDatabaseForm(const FastForm &form);
// The cell of datum `data` of a database form, found as the command's plain
// path finds it (checked builds compare the two).
int32_t *FindDatabaseFormCell(const FastForm &form, int32_t data);

// The database cell of a database form, the data number read from its
// operand: through what was kept while no storage moved since it was found.
// Null for an operand that no longer exists and a datum that does not exist
// or lies beyond the cell codes' data numbers, which the general form handles;
// otherwise form.cells.cell[1] is the value's or the target's cell.
[[gnu::always_inline]] inline int32_t *DatabaseFormCell(const FastForm &form) {
    if (form.rows.generation != NumberStorageGeneration && !FillDatabaseForm(form)) [[unlikely]] {
        return nullptr;
    }
    const int32_t data = *form.cells.cell[0];
    if (static_cast<uint32_t>(data) >= form.rows.count) [[unlikely]] {
        return nullptr;
    }
    std::vector<int32_t> &numbers = form.rows.data[static_cast<uint32_t>(data)].numbers;
    int32_t *cell = form.rows.slot < numbers.size() ? numbers.data() + form.rows.slot : nullptr;
#ifndef NDEBUG
    if (cell != FindDatabaseFormCell(form, data) || form.cells.generation[0] != NumberStorageGeneration ||
        form.cells.generation[1] != NumberStorageGeneration) {
        std::fputs("A database form kept data that storage moved away from\n", stderr);
        std::abort();
    }
#endif
    return cell;
}

// The operators of the database fast codes (x /= 0 keeps x, x %= 0 gives 1).
int32_t DatabaseFastOperator(int32_t op, int32_t current, int32_t value);
// The operators 0-7 of the plain database command (a divisor of 0 counts as 1).
int32_t DatabaseCommandOperator(int32_t op, int32_t current, int32_t value);

#ifndef NDEBUG
// Checked builds: aborts unless the cells a plain database read keeps are
// those a fresh lookup finds for datum `data`.
void CheckKeptDatabaseRead(const EventInterpreter &interpreter, const EventCommand &command, int32_t data);
#endif

// True when `cells` were found for an interpreter that re-bases operands as
// this one does (see VariableOperandCell).
inline bool CellsKeptFor(const OperandCells &cells, const EventInterpreter &interpreter) {
    return cells.commonEvent == interpreter.commonEventId && cells.mapEvent == interpreter.mapEventId &&
           cells.startMap == interpreter.startMap;
}

// A plain database read (command 250 run through its code) that keeps its
// cells: its type's rows (kept only once the command was found to be a read
// of a number cell of a literal type and item into a variable it names), the
// cell of its target and the cell of its data operand, unless that is a
// literal. Runs the read at once when all are kept for the current storage
// generation and the running interpreter, the datum exists and nobody
// watches the target; otherwise false, having done nothing, and the command
// takes its general way.
[[gnu::always_inline]] inline bool RunKeptDatabaseRead(EventInterpreter &interpreter, const EventCommand &command) {
    const FastForm &form = command.fast;
    const OperandCells &cells = form.cells;
    const uint64_t generation = NumberStorageGeneration;
    if (form.rows.generation != generation || cells.generation[1] != generation || !CellsKeptFor(cells, interpreter) ||
        !ValueWatchList.empty()) {
        return false;
    }
    const int32_t *arguments = command.arguments.data();
    int32_t data = arguments[2];
    if (data >= kFirstVariableCode) {
        if (cells.generation[0] != generation) {
            return false;
        }
        data = *cells.cell[0];
    }
    const DatabaseRows &rows = form.rows;
    if (static_cast<uint32_t>(data) >= rows.count) {
        return false;
    }
    const std::vector<int32_t> &numbers = rows.data[static_cast<uint32_t>(data)].numbers;
    if (rows.slot >= numbers.size()) {
        return false;
    }
#ifndef NDEBUG
    CheckKeptDatabaseRead(interpreter, command, data);
#endif
    const int32_t value = numbers[rows.slot];
    int32_t *target = cells.cell[1];
    const int32_t op = (arguments[4] >> 4) & 0x0F;
    if (op == 0) {
        *target = value;
    } else if (op == 1) {
        *target = static_cast<int32_t>(static_cast<uint32_t>(*target) + static_cast<uint32_t>(value));
    } else {
        *target = DatabaseCommandOperator(op, *target, value);
    }
    GlobalVariables.oneShotMap = -1; // as the read and write of a variable take it
    return true;
}

// The first code of the common events' self numbers.
constexpr int32_t kCommonSelfStart = 15000000;

// True when the cells a call kept are current for the interpreter.
inline bool CallCellsKeptFor(const CallCells &kept, const EventInterpreter &interpreter) {
    return kept.generation == NumberStorageGeneration && kept.commonEvent == interpreter.commonEventId &&
           kept.mapEvent == interpreter.mapEventId && kept.startMap == interpreter.startMap;
}

#ifndef NDEBUG
// Checked builds: aborts unless the cells a call kept are those a fresh lookup finds.
void CheckCallCells(const EventInterpreter &interpreter, const EventCommand &command, const CallCells &kept);
#endif

// The return value of a call that StartQuietCall started with `command`,
// stored through the cells the call kept when they are current and name the
// interpreter's return source and target and nobody watches values; false,
// having done nothing, otherwise.
[[gnu::always_inline]] inline bool TakeKeptReturnValue(const EventInterpreter &interpreter,
                                                       const EventCommand &command) {
    const CallCells *kept = command.fast.call.cells.get();
    if (kept == nullptr || kept->returnCell == nullptr || !CallCellsKeptFor(*kept, interpreter) ||
        interpreter.returnTarget != kept->returnTarget ||
        interpreter.returnSource != kCommonSelfStart + kept->callee * 100 + kept->returnSelf ||
        !ValueWatchList.empty()) {
        return false;
    }
#ifndef NDEBUG
    CheckCallCells(interpreter, command, *kept);
#endif
    GlobalVariables.oneShotMap = -1; // as the read and write of a variable take it
    *kept->returnCell = kept->calleeSelf[kept->returnSelf];
    return true;
}

// Starts common event k's child for the caller, as every call of a common event does.
[[gnu::always_inline]] inline void StartCallee(EventInterpreter &interpreter, CommonEvent &event, int32_t k) {
    EventInterpreter &child = interpreter.AddChild(&event.commands, interpreter.mapEventId, k);
    child.callDepth = interpreter.callDepth + 1;
    child.isMain = interpreter.isMain;
    child.caller = &interpreter;
    child.isParallel = interpreter.isParallel;
    interpreter.returnTarget = 0;
}

// StartQuietCall through the cells a call kept (its target a literal common
// event, not one relative to the caller), when they are current and the
// callee still has the same return self variable; false, having done
// nothing, otherwise.
[[gnu::always_inline]] inline bool StartKeptCall(EventInterpreter &interpreter, const EventCommand &command) {
    const CallCells *kept = command.fast.call.cells.get();
    if (kept == nullptr || !CallCellsKeptFor(*kept, interpreter) || interpreter.callDepth > kMaximumCallDepth) {
        return false;
    }
    const int32_t k = kept->callee;
    if (static_cast<size_t>(k) >= CommonEvents.size()) {
        return false;
    }
    CommonEvent &event = CommonEvents[static_cast<size_t>(k)];
    if (event.extraNumber2 != kept->returnSelf) {
        return false;
    }
#ifndef NDEBUG
    CheckCallCells(interpreter, command, *kept);
#endif
    // As CallCommonEvent: each argument read, then stored.
    const int32_t n = kept->argumentCount;
    for (int32_t i = 0; i < n; ++i) {
        kept->calleeSelf[i] = *kept->argument[i];
    }
    if (n > 0) {
        GlobalVariables.oneShotMap = -1; // as storing a variable takes it
    }
    StartCallee(interpreter, event, k);
    if (kept->returnTarget != 0) {
        interpreter.returnSource = kCommonSelfStart + k * 100 + kept->returnSelf;
        interpreter.returnTarget = kept->returnTarget;
    }
    return true;
}

// The value a reference names; false when its cell no longer exists.
inline bool ReadNumberReference(const NumberReference &reference, int32_t *value) {
    if (reference.IsLiteral()) {
        *value = reference.value;
        return true;
    }
    const int32_t *cell = GlobalVariables.ReferencedCell(reference);
    if (cell == nullptr) {
        return false;
    }
    *value = *cell;
    return true;
}

namespace fast_forms_detail {

inline int32_t Wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// 32-bit division where it has a result (faster than 64-bit); the lowest
// value divided by -1 wraps to itself, as the 64-bit quotient truncated does.
inline int32_t Quotient(int32_t a, int32_t b) {
    return b == -1 ? Wrap(-int64_t{a}) : a / b;
}

inline int32_t Remainder(int32_t a, int32_t b) {
    return b == -1 ? 0 : a % b;
}

// The branch state of the command's indent; indents of 128 and more name none (read 0, written nowhere).
inline int32_t &StateOf(EventInterpreter &interpreter, const EventCommand &command, int32_t &scratch) {
    const int32_t indent = static_cast<int8_t>(command.indent);
    scratch = 0;
    return indent >= 0 ? interpreter.BranchStateAt(static_cast<size_t>(indent)) : scratch;
}

inline void PopLoop(EventInterpreter &interpreter) {
    if (!interpreter.loopIndents.empty()) {
        interpreter.loopIndents.pop_back();
    }
    if (!interpreter.loopCounts.empty()) {
        interpreter.loopCounts.pop_back();
    }
}

// The database operators, the two most used inline.
[[gnu::always_inline]] inline int32_t DatabaseOperator(int32_t op, int32_t current, int32_t value) {
    if (op == 0) {
        return value;
    }
    if (op == 1) {
        return Wrap(int64_t{current} + value);
    }
    return DatabaseFastOperator(op, current, value);
}

// The precompiled variable operation; false when a cell no longer exists.
[[gnu::always_inline]] inline bool RunVariable(const FastForm &form, bool assignOnly) {
    int32_t *dst = form.cells.cell[0];
    const int32_t *first = form.cells.cell[1];
    const int32_t *second = form.cells.cell[2];
    // Cells kept at the current generation exist (only found cells are kept).
    const uint64_t generation = NumberStorageGeneration;
    if (form.cells.generation[0] != generation || form.cells.generation[1] != generation ||
        form.cells.generation[2] != generation) [[unlikely]] {
        dst = OperandCell(form, 0);
        first = OperandCell(form, 1);
        second = OperandCell(form, 2);
        if (dst == nullptr || first == nullptr || second == nullptr) {
            return false;
        }
    }
#ifndef NDEBUG
    OperandCell(form, 0);
    OperandCell(form, 1);
    OperandCell(form, 2);
#endif
    const int32_t a = *first;
    const int32_t b = *second;
    int32_t f = a;
    if (!assignOnly) {
        switch (form.calculation) {
        case 0:
            f = Wrap(int64_t{a} + b);
            break;
        case 1:
            f = Wrap(int64_t{a} - b);
            break;
        case 2:
            f = Wrap(int64_t{a} * b);
            break;
        case 3:
            f = b == 0 ? a : Quotient(a, b);
            break;
        case 4:
            f = b == 0 ? 0 : Remainder(a, b);
            break;
        default:
            f = PlainCalculation(form.calculation, a, b);
            break;
        }
    }
    const int32_t x = *dst;
    switch (form.op) {
    case 0:
        *dst = f;
        break;
    case 1:
        *dst = Wrap(int64_t{x} + f);
        break;
    case 2:
        *dst = Wrap(int64_t{x} - f);
        break;
    case 3:
        *dst = Wrap(int64_t{x} * f);
        break;
    default: {
        // The angle takes a divisor of 0 as 1, as the general form does.
        const int32_t angleB = assignOnly ? 0 : (b == 0 && (form.calculation == 3 || form.calculation == 4) ? 1 : b);
        *dst = PlainAssignment(form.op, x, f, a, angleB);
        break;
    }
    }
    return true;
}

} // namespace fast_forms_detail
