// The common-event precompiler and its fast codes: comment runs become one
// jump, loops and else markers know their targets, and simple conditions and
// variable operations run on references resolved once per use instead of
// decoding their operands through the whole variable layer.
#include <algorithm>
#include <deque>

#include "game/data/common_event.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/fast_forms.h"
#include "game/shell/runtime_values.h"
#include "rezov/base/thread.h"
#include "rezov/window/library_start.h"
#include "rezov/window/window_mode.h"

namespace {

// Operand codes below this value are taken as literal numbers. Codes at or above it must resolve
// to a variable cell through MakeReference before a command can be precompiled.
constexpr int32_t kLiteralEnd = 1000000;
// The branch state is set to this value when an arm of a condition is entered. Fast else markers
// compare the state with their argument 1 to decide between entering their arm and jumping on.
constexpr int32_t kArmEntered = -100;
constexpr int32_t kComment = 103;
// Fast codes go into argument 0 in place of the plain codes beside them. The passes also turn a
// fast code back into its plain one when its targets no longer hold, so precompiling the same list
// again is allowed.
constexpr int32_t kCommentRun = 103000;
constexpr int32_t kDebugText = 106;
constexpr int32_t kClearDebugText = 107;
constexpr int32_t kCondition = 111;
// A single-condition block gets this base plus its comparison operator, 0 to 6. For example,
// operator 3 gives code 111003.
constexpr int32_t kConditionFast = 111000;
constexpr int32_t kSetVariable = 121;
constexpr int32_t kLoop = 170;
constexpr int32_t kBreak = 171;
constexpr int32_t kBreakFast = 171000;
constexpr int32_t kContinue = 176;
constexpr int32_t kContinueFast = 176000;
constexpr int32_t kLoopCount = 179;
constexpr int32_t kLoopCountSkip = 179000;
// Base of the variable fast codes: the code is base + 10 * operator + calculation. Every such code
// stays below base + 100.
constexpr int32_t kVariableFast = 210000;
constexpr int32_t kJumpToLabel = 213;
constexpr int32_t kDatabase = 250;
constexpr int32_t kDatabaseWriteFast = 250100;
constexpr int32_t kDatabaseReadFast = 250101;
constexpr int32_t kCase = 401;
constexpr int32_t kElse = 420;
constexpr int32_t kElseFast = 420000;
constexpr int32_t kLoopEnd = 498;
constexpr int32_t kEndlessLoopEnd = 498000;
constexpr int32_t kCountedLoopEnd = 498001;
constexpr int32_t kBranchEnd = 499;
// Operands at or above this value keep a variable command in its plain form.
constexpr int32_t kUserDatabaseBase = 1000000000;
// A variable command with exactly this target, or a condition whose left operand is at or above
// it, is not precompiled.
constexpr int32_t kDatabaseTarget = 1100000000;
// A condition block with more case or else markers than this keeps its plain form.
constexpr int32_t kMaximumMarkers = 5;
// Window messages are processed once every this many common events, so a long precompile does not
// stall the window.
constexpr int32_t kYieldEvery = 40;

// Missing arguments read as 0, so short commands can be inspected without size checks.
int32_t Argument(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

// Argument 0 holds the command code. The command must have at least one argument.
void SetCode(EventCommand &command, int32_t code) {
    command.arguments[0] = code;
}

// rfind with position 0 can only match at the start, so this is a prefix test on the first string.
// A command without strings never matches.
bool StartsWith(const EventCommand &command, const char *prefix) {
    return !command.strings.empty() && command.strings[0].rfind(prefix, 0) == 0;
}

bool IsLoopStart(int32_t code) {
    return code == kLoop || code == kLoopCount || code == kLoopCountSkip;
}

bool IsLoopEnd(int32_t code) {
    return code == kLoopEnd || code == kEndlessLoopEnd || code == kCountedLoopEnd;
}

// Drops the innermost loop's indent and count. Each stack is popped only when it is non-empty, so
// a break outside any loop does not underflow.
void Pop(EventInterpreter &interpreter) {
    if (!interpreter.loopIndents.empty()) {
        interpreter.loopIndents.pop_back();
    }
    if (!interpreter.loopCounts.empty()) {
        interpreter.loopCounts.pop_back();
    }
}

// A reference to an operand code of common event k, when it has a cell.
bool MakeReference(int32_t code, int32_t k, NumberReference *reference) {
    return GlobalVariables.MakeNumberReference(code, k, reference);
}

NumberReference Literal(int32_t value) {
    return NumberReference::Literal(value);
}

// Rewrites one common event's command list in place. The passes run in the order CommentPass,
// ContinuePass, LoopEndPass, CommandPass. LoopEndPass only completes continue commands that
// ContinuePass has already given a loop-start target. The list is held by reference and must
// outlive the precompiler.
class Precompiler {
public:
    Precompiler(std::vector<EventCommand> &list, int32_t k, bool testPlay) : list_(list), k_(k), testPlay_(testPlay) {}

    void CommentPass();
    void ContinuePass();
    void LoopEndPass();
    // False when a value-watch debug text turns precompiling off.
    bool CommandPass();

private:
    bool IsComment(const EventCommand &command) const;
    int32_t NextAtSameIndent(size_t at) const;
    void Condition(size_t at);
    void Variable(EventCommand &command);
    void Label(size_t at);

    std::vector<EventCommand> &list_;
    // Index of the common event, passed on whenever operand references are resolved.
    int32_t k_;
    bool testPlay_;
};

// Comment runs count as comments, so a run that was already merged joins any neighbouring comments
// when the list is precompiled again.
bool Precompiler::IsComment(const EventCommand &command) const {
    const int32_t code = command.Code();
    if (code == kComment || code == kCommentRun) {
        return true;
    }
    // Debug texts do nothing outside test play, except the message-box form.
    return !testPlay_ && (code == kClearDebugText || (code == kDebugText && !StartsWith(command, "MessageBox:")));
}

void Precompiler::CommentPass() {
    size_t at = 0;
    while (at < list_.size()) {
        size_t end = at;
        while (end < list_.size() && IsComment(list_[end])) {
            ++end;
        }
        if (end - at >= 2) {
            SetCode(list_[at], kCommentRun);
            list_[at].jumpTargets = {static_cast<int32_t>(end - 1)};
        } else if (end > at && list_[at].Code() == kCommentRun) {
            SetCode(list_[at], kComment);
            list_[at].jumpTargets.clear();
        }
        // When the command at `at` is not a comment, `end` equals `at`, so the max is what moves
        // the scan forward.
        at = std::max(end, at + 1);
    }
}

// Forward scan with a stack of loop-start indices. Each continue inside a loop gets the innermost
// start as its first target. Loop ends pop the stack, and a continue outside any loop is left
// unchanged.
void Precompiler::ContinuePass() {
    std::vector<int32_t> starts;
    for (size_t at = 0; at < list_.size(); ++at) {
        EventCommand &command = list_[at];
        const int32_t code = command.Code();
        if (IsLoopStart(code)) {
            starts.push_back(static_cast<int32_t>(at));
        } else if (IsLoopEnd(code)) {
            if (!starts.empty()) {
                starts.pop_back();
            }
        } else if ((code == kContinue || code == kContinueFast) && !starts.empty()) {
            SetCode(command, kContinueFast);
            command.jumpTargets = {starts.back()};
        }
    }
}

// Backward scan with a stack of loop-end indices, so each loop start meets its own end on top. For
// example, with a loop at 2, a break at 5 and its end at 8: 8 is pushed, the break gets target 8,
// and the loop makes end 8 an endless-loop end with target 2.
void Precompiler::LoopEndPass() {
    std::vector<int32_t> ends;
    for (size_t i = list_.size(); i-- > 0;) {
        EventCommand &command = list_[i];
        const int32_t code = command.Code();
        const int32_t index = static_cast<int32_t>(i);
        if (IsLoopEnd(code)) {
            ends.push_back(index);
        } else if (code == kLoop) {
            if (!ends.empty()) {
                EventCommand &end = list_[static_cast<size_t>(ends.back())];
                SetCode(end, kEndlessLoopEnd);
                end.jumpTargets = {index};
                ends.pop_back();
            }
        } else if (code == kLoopCount || code == kLoopCountSkip) {
            // With argument 1 at zero, the counted loop start becomes the skip form, which jumps
            // straight to its end. Otherwise it is returned to the plain form.
            if (Argument(command, 1) == 0 && !ends.empty()) {
                SetCode(command, kLoopCountSkip);
                command.jumpTargets = {ends.back()};
            } else {
                SetCode(command, kLoopCount);
                command.jumpTargets.clear();
            }
            if (!ends.empty()) {
                EventCommand &end = list_[static_cast<size_t>(ends.back())];
                SetCode(end, kCountedLoopEnd);
                end.jumpTargets = {index};
                ends.pop_back();
            }
        } else if (code == kBreak || code == kBreakFast) {
            if (!ends.empty()) {
                SetCode(command, kBreakFast);
                command.jumpTargets = {ends.back()};
            } else {
                SetCode(command, kBreak);
                command.jumpTargets.clear();
            }
        } else if (code == kContinueFast) {
            // A continue with no loop start from ContinuePass, or with no enclosing end, falls
            // back to its plain code.
            if (ends.empty() || command.jumpTargets.empty()) {
                SetCode(command, kContinue);
                command.jumpTargets.clear();
            } else {
                // Target 0 stays the loop start. Target 1 becomes the loop end, used once the
                // count is used up.
                command.jumpTargets.resize(2);
                command.jumpTargets[1] = ends.back();
            }
        }
    }
}

// Returns the first later command with the same indent, or the last index when there is none. For
// example, at 3 with indent 2 and the next indent-2 line at 7, it returns 7. The list must be
// non-empty.
int32_t Precompiler::NextAtSameIndent(size_t at) const {
    const uint8_t indent = list_[at].indent;
    size_t next = at + 1;
    while (next < list_.size() && list_[next].indent != indent) {
        ++next;
    }
    return static_cast<int32_t>(std::min(next, list_.size() - 1));
}

// The command is reset to its plain form first, so any early return leaves a plain condition. Jump
// target layout: [0]=1 marks the block as precompiled; [1]=n; [2+j]=comparison operator of
// condition j; from [6] on, the lines of case markers in order; [10]=the first else or the branch
// end.
void Precompiler::Condition(size_t at) {
    EventCommand &command = list_[at];
    SetCode(command, kCondition);
    command.jumpTargets.clear();
    command.valueReferences.clear();
    // The low four bits of argument 1 give the number of conditions. Only 1 to 4 are precompiled.
    const int32_t n = Argument(command, 1) & 0x0F;
    bool precompile = n >= 1 && n <= 4;
    std::vector<int32_t> targets(12, 0);
    std::vector<NumberReference> references;
    for (int32_t j = 0; precompile && j < n; ++j) {
        // Condition j uses three arguments from index 2 + 3j. For example, j = 1 reads arguments
        // 5, 6 and 7 as left, right and flags.
        const int32_t left = Argument(command, 2 + 3 * static_cast<size_t>(j));
        const int32_t right = Argument(command, 3 + 3 * static_cast<size_t>(j));
        const int32_t flags = Argument(command, 4 + 3 * static_cast<size_t>(j));
        NumberReference a;
        NumberReference b = Literal(right);
        // The left operand must resolve to a cell. The right operand stays a literal when flag bit
        // 0x10 is set or its code is below kLiteralEnd; otherwise it must resolve as well.
        precompile = left < kDatabaseTarget && MakeReference(left, k_, &a) &&
                     ((flags & 0x10) != 0 || right < kLiteralEnd || MakeReference(right, k_, &b));
        targets[2 + static_cast<size_t>(j)] = flags & 0x0F;
        references.push_back(a);
        references.push_back(b);
    }
    // The markers of the block up to its end, at the command's indent.
    const uint8_t indent = command.indent;
    std::vector<size_t> markers;
    int32_t branchEnd = -1;
    int32_t firstElseOrEnd = -1;
    // Only lines at the condition's own indent can be markers. Deeper lines are skipped, and the
    // first shallower line ends the search without a branch end.
    for (size_t e = at + 1; precompile && e < list_.size(); ++e) {
        const EventCommand &next = list_[e];
        if (next.indent < indent) {
            break; // the block ends without its closing line
        }
        if (next.indent != indent) {
            continue;
        }
        const int32_t code = next.Code();
        if (code == kBranchEnd) {
            branchEnd = static_cast<int32_t>(e);
            if (firstElseOrEnd < 0) {
                firstElseOrEnd = branchEnd;
            }
            break;
        }
        if (code == kCase || code == kElse || code == kElseFast) {
            if (static_cast<int32_t>(markers.size()) == kMaximumMarkers) {
                precompile = false;
                break;
            }
            if (code == kCase) {
                targets[6 + markers.size()] = static_cast<int32_t>(e);
            } else if (firstElseOrEnd < 0) {
                firstElseOrEnd = static_cast<int32_t>(e);
            }
            markers.push_back(e);
        }
    }
    // A branch end is required because every marker jumps to it.
    if (!precompile || branchEnd < 0) {
        // Markers that an earlier run tied to this block go back to their plain form.
        for (size_t e = at + 1; e < list_.size() && list_[e].indent >= indent; ++e) {
            EventCommand &next = list_[e];
            if (next.indent == indent && !next.jumpTargets.empty() && next.jumpTargets[0] == 2) {
                next.jumpTargets.clear();
            }
            if (next.indent == indent && next.Code() == kBranchEnd) {
                break;
            }
        }
        return;
    }
    for (const size_t marker : markers) {
        // Target 0 of 2 ties a marker to this block and makes it skip to the branch end. LayOut
        // turns a case marked this way into a skip-to-end form.
        list_[marker].jumpTargets = {2, branchEnd};
    }
    targets[1] = n;
    targets[10] = firstElseOrEnd;
    targets[0] = 1;
    command.jumpTargets = std::move(targets);
    command.valueReferences = std::move(references);
    // Blocks with several conditions keep code 111 but carry their targets and references. LayOut
    // gives only the single-condition codes a fast condition form.
    if (n == 1) {
        SetCode(command, kConditionFast + command.jumpTargets[2]);
    }
}

// Resets to the plain code first, then precompiles only when all operands are number variables
// below kUserDatabaseBase and flag bits 0x100FF are clear. Targets hold [0] the form, [1] the
// operator and [2] the calculation. A command whose operator has no fast code keeps code 121 with
// targets and references set, and LayOut still gives it a fast form.
void Precompiler::Variable(EventCommand &command) {
    SetCode(command, kSetVariable);
    command.jumpTargets.clear();
    command.valueReferences.clear();
    if (command.arguments.size() < 5) {
        return;
    }
    const int32_t target = command.arguments[1];
    const int32_t a = command.arguments[2];
    const int32_t b = command.arguments[3];
    const int32_t flags = command.arguments[4];
    if (target == kDatabaseTarget || (flags & 0x100FF) != 0 || !IsNumberVariableCode(a) || !IsNumberVariableCode(b) ||
        a >= kUserDatabaseBase || b >= kUserDatabaseBase) {
        return;
    }
    NumberReference destination;
    NumberReference first = Literal(a);
    NumberReference second = Literal(b);
    if (!MakeReference(target, k_, &destination) || (a >= kLiteralEnd && !MakeReference(a, k_, &first)) ||
        (b >= kLiteralEnd && !MakeReference(b, k_, &second))) {
        return;
    }
    // Operator from bits 8 to 11, calculation from bits 12 to 15. For example, flags 0x1200 give
    // operator 2 and calculation 1, so the code is 210021.
    const int32_t op = (flags >> 8) & 0x0F;
    const int32_t calculation = (flags >> 12) & 0x0F;
    command.valueReferences = {destination, first, second};
    command.jumpTargets.assign(8, 0);
    command.jumpTargets[1] = op;
    command.jumpTargets[2] = calculation;
    // Form 2 (plain assignment) applies when the calculation is 0 or 1 and the second operand code
    // is 0. Every other case is form 1.
    command.jumpTargets[0] = calculation <= 1 && b == 0 ? 2 : 1;
    if (op < 4 && calculation < 3) {
        SetCode(command, kVariableFast + 10 * op + calculation);
    } else if (op == 4 && a < kLiteralEnd && b < kLiteralEnd &&
               ((calculation == 0 && int64_t{a} + b != 0) || (calculation == 1 && a != b))) {
        SetCode(command, kVariableFast + 40 + calculation);
    }
}

// Resolves a jump to a label ahead of time. Targets become {1, label line, operation count},
// followed by one pair per operation. Any earlier targets are cleared first, so a label that is no
// longer found leaves the command to search when it runs.
void Precompiler::Label(size_t at) {
    EventCommand &command = list_[at];
    command.jumpTargets.clear();
    const std::string name = command.strings.empty() ? std::string() : command.strings[0];
    if (name.find('\\') != std::string::npos) {
        return; // the name holds codes: it is searched when the jump runs
    }
    std::vector<int32_t> operations;
    const int32_t label = FindLabelJump(
        list_, static_cast<int32_t>(at), name,
        [](const EventCommand &c) { return c.strings.empty() ? std::string() : c.strings[0]; }, &operations);
    if (label < 0) {
        return;
    }
    std::vector<int32_t> targets = {1, label, static_cast<int32_t>(operations.size())};
    for (const int32_t operation : operations) {
        if (operation == -1) {
            targets.insert(targets.end(), {-1, -1});
        } else {
            // Each operation splits into its value / 10 and a flag from its last digit. For
            // example, 71 gives {7, kEndlessLoopCount} and 73 gives {7, 0}.
            targets.insert(targets.end(), {operation / 10, operation % 10 == 1 ? kEndlessLoopCount : 0});
        }
    }
    command.jumpTargets = std::move(targets);
}

// Returns false at the first value-watch text in test play, with the list possibly already changed
// in part. PrecompileCommonEvents then restores every event from its copy.
bool Precompiler::CommandPass() {
    for (size_t at = 0; at < list_.size(); ++at) {
        EventCommand &command = list_[at];
        const int32_t code = command.Code();
        if (code == kDebugText) {
            if (!testPlay_ && !StartsWith(command, "MessageBox:")) {
                SetCode(command, kComment);
            } else if (testPlay_ && StartsWith(command, "ValWatch:")) {
                return false;
            }
        } else if (code == kJumpToLabel) {
            Label(at);
        } else if ((code == kCase || code == kElse || code == kElseFast) && command.jumpTargets.empty()) {
            command.jumpTargets = {1, NextAtSameIndent(at)};
            if (code != kCase) {
                SetCode(command, kElseFast);
            }
        } else if (code == kElse) {
            SetCode(command, kElseFast);
        } else if (code == kCondition || (code >= kConditionFast && code <= kConditionFast + 6)) {
            Condition(at);
        } else if (code == kSetVariable || (code >= kVariableFast && code < kVariableFast + 100)) {
            Variable(command);
        } else if (code == kDatabase || code == kDatabaseWriteFast || code == kDatabaseReadFast) {
            PrecompileDatabaseCommand(command, k_);
        }
    }
    return true;
}

// Jumps to targets[6] when the comparison holds and to targets[10] when it does not. If either
// reference no longer reads, the plain condition command runs instead.
bool RunFastCondition(EventInterpreter &interpreter, const EventCommand &command) {
    const std::vector<int32_t> &targets = command.jumpTargets;
    const std::vector<NumberReference> &references = command.valueReferences;
    int32_t a = 0;
    int32_t b = 0;
    if (targets.size() < 12 || references.size() < 2 || !ReadNumberReference(references[0], &a) ||
        !ReadNumberReference(references[1], &b)) {
        return CmdConditionNumber(interpreter, command); // its cells moved: the operands decide
    }
    interpreter.BranchState() = kArmEntered;
    interpreter.line = CompareNumbers(command.Code() - kConditionFast, a, b) ? targets[6] : targets[10];
    return true;
}

// Callers pass the current line as the fallback, so a missing target leaves the line unchanged.
int32_t Target(const EventCommand &command, size_t index, int32_t fallback) {
    return index < command.jumpTargets.size() ? command.jumpTargets[index] : fallback;
}

// The fast form of one command from its code, jump targets and references;
// handler 0 where the command runs through its code.
FastForm LayOut(const EventCommand &command) {
    const int32_t code = command.Code();
    const std::vector<int32_t> &targets = command.jumpTargets;
    const std::vector<NumberReference> &references = command.valueReferences;
    FastForm form;
    // Order matters below: a case tied to a block (target 0 of 2) is matched before the general
    // marker branch.
    if ((code == kCommentRun || code == kLoopCountSkip || code == kEndlessLoopEnd) && !targets.empty()) {
        form.handler = kFastJump;
        form.target[0] = targets[0];
    } else if (code >= kConditionFast && code <= kConditionFast + 6 && targets.size() >= 12 && references.size() >= 2) {
        form.handler = kFastCondition;
        form.op = static_cast<uint8_t>(code - kConditionFast);
        form.target[0] = targets[6];
        form.target[1] = targets[10];
        form.operand[0] = references[0];
        form.operand[1] = references[1];
    } else if ((code == kSetVariable || (code >= kVariableFast && code < kVariableFast + 100)) && targets.size() >= 3 &&
               references.size() >= 3) {
        // Form 2 from Variable selects the plain-assignment handler.
        form.handler = targets[0] == 2 ? kFastVariableAssign : kFastVariable;
        form.op = static_cast<uint8_t>(targets[1]);
        form.calculation = static_cast<uint8_t>(targets[2]);
        for (size_t i = 0; i < 3; ++i) {
            form.operand[i] = references[i];
        }
    } else if (code == kCase && targets.size() >= 2 && targets[0] == 2) {
        form.handler = kFastSkipToEnd;
        form.target[0] = targets[1];
    } else if ((code == kCase || code == kElseFast) && targets.size() >= 2) {
        form.handler = kFastCaseMarker;
        form.target[0] = targets[1];
        // The marker's argument 1 is what the branch state is compared with when the marker runs.
        form.target[1] = Argument(command, 1);
    } else if (code == kBranchEnd) {
        form.handler = kFastBranchEnd;
    } else if (code == kEndOfCommandList) {
        form.handler = kFastEnd;
    } else if (code == kCountedLoopEnd && !targets.empty()) {
        form.handler = kFastCountedLoopEnd;
        form.target[0] = targets[0];
    } else if (code == kBreakFast && !targets.empty()) {
        form.handler = kFastBreak;
        form.target[0] = targets[0];
    } else if (code == kContinueFast && targets.size() >= 2) {
        form.handler = kFastContinue;
        form.target[0] = targets[0];
        form.target[1] = targets[1];
    } else if ((code == kDatabaseWriteFast || (code == kDatabaseReadFast && !references[2].IsLiteral())) &&
               references.size() >= 3 && targets.size() >= 5) {
        // A read into a literal, which stores nothing, keeps its code.
        form.op = static_cast<uint8_t>(targets[2]);
        if (code == kDatabaseWriteFast) {
            form.handler = kFastDatabaseWrite;
        } else {
            // The two most used operators read without choosing one.
            form.handler = form.op == 0 ? kFastDatabaseLoad : form.op == 1 ? kFastDatabaseAdd : kFastDatabaseRead;
        }
        // Arguments 1 and 3 and the references are laid out in the order the database handlers
        // take them.
        form.target[0] = Argument(command, 1);
        form.target[1] = Argument(command, 3);
        form.operand[0] = references[1];
        form.operand[1] = references[2];
        form.operand[2] = references[0]; // the database's number, a literal
    }
    return form;
}

} // namespace

// Stores the cell in the form's cache together with the storage generation at resolve time. A null
// cell leaves the cache as it was and is returned to the caller.
int32_t *FillOperandCell(const FastForm &form, int i) {
    const NumberReference &reference = form.operand[i];
    // A literal is only ever read: its cell is the form's own copy of it.
    int32_t *cell = reference.IsLiteral() ? const_cast<int32_t *>(&reference.value) : ResolveNumberReference(reference);
    if (cell != nullptr) {
        form.cells.cell[i] = cell;
        form.cells.generation[i] = NumberStorageGeneration;
    }
    return cell;
}

// Lays out the fast form of every command first. A backward pass then gives each variable form the
// length of the variable run starting at it, capped at 255. For example, variable forms at 4, 5
// and 6 get runs 3, 2 and 1; any other form gets 0.
void LayOutFastForms(std::vector<EventCommand> &list) {
    for (EventCommand &command : list) {
        command.fast = LayOut(command);
    }
    // Straight runs of variable operations, which the dispatcher runs in one go.
    uint8_t run = 0;
    for (size_t i = list.size(); i-- > 0;) {
        FastForm &form = list[i].fast;
        const bool variable = form.handler == kFastVariable || form.handler == kFastVariableAssign;
        run = variable ? static_cast<uint8_t>(std::min(run + 1, 255)) : 0;
        form.run = run;
    }
}

// The copy is taken only in test play, since only there can CommandPass refuse the list.
void PrecompileCommonEvents() {
    const bool testPlay = TestPlay != 0;
    std::deque<CommonEvent> original;
    if (testPlay) {
        original = CommonEvents; // a value-watch text undoes the whole run
    }
    for (size_t k = 0; k < CommonEvents.size(); ++k) {
        if (k % kYieldEvery == 0) {
            ProcessWindowMessages();
        }
        Precompiler precompiler(CommonEvents[k].commands, static_cast<int32_t>(k), testPlay);
        // The four passes must run in this order, as set out at Precompiler.
        precompiler.CommentPass();
        precompiler.ContinuePass();
        precompiler.LoopEndPass();
        const bool done = precompiler.CommandPass();
        if (!done) {
            // Events precompiled before the failing one are restored too, so no common event keeps
            // fast codes. After that the window title is set and the function waits 400 ms before
            // returning.
            CommonEvents = std::move(original);
            SetWindowTitleWide(u"* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。");
            ProcessWindowMessages();
            WaitMilliseconds(400);
            return;
        }
        LayOutFastForms(CommonEvents[k].commands);
    }
}

// Returns false for codes it does not handle, which then run through their plain command.
bool ExecuteFastCode(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t code = command.Code();
    if (code == kCommentRun) {
        interpreter.line = Target(command, 0, interpreter.line);
    } else if (code >= kConditionFast && code <= kConditionFast + 6) {
        RunFastCondition(interpreter, command);
    } else if (code == kBreakFast) {
        interpreter.line = Target(command, 0, interpreter.line);
        Pop(interpreter);
    } else if (code == kContinueFast) {
        // While the innermost loop count is positive, it is decremented and control goes back to
        // the loop start. Otherwise control goes to the loop end and the loop is popped.
        if (!interpreter.loopCounts.empty() && interpreter.loopCounts.back() > 0) {
            --interpreter.loopCounts.back();
            interpreter.line = Target(command, 0, interpreter.line);
        } else {
            interpreter.line = Target(command, 1, interpreter.line);
            Pop(interpreter);
        }
    } else if (code == kLoopCountSkip) {
        interpreter.line = Target(command, 0, interpreter.line);
    } else if (code >= kVariableFast && code < kVariableFast + 100) {
        CmdSetVariable(interpreter, command);
    } else if (code == kDatabaseWriteFast || code == kDatabaseReadFast) {
        RunDatabaseFastCode(interpreter, command);
    } else if (code == kElseFast) {
        int32_t &state = interpreter.BranchState();
        if (state == Argument(command, 1)) {
            state = kArmEntered;
        } else {
            // Lands one before target 1. The fallback of line + 1 makes a missing target leave the
            // line as it was.
            interpreter.line = Target(command, 1, interpreter.line + 1) - 1;
        }
    } else if (code == kEndlessLoopEnd) {
        interpreter.line = Target(command, 0, interpreter.line);
    } else if (code == kCountedLoopEnd) {
        // With no count, or a count at zero, the loop is popped and execution runs past the end.
        // Otherwise the count is decremented and control returns to the loop start.
        if (interpreter.loopCounts.empty() || interpreter.loopCounts.back() <= 0) {
            Pop(interpreter);
        } else {
            --interpreter.loopCounts.back();
            interpreter.line = Target(command, 0, interpreter.line);
        }
    } else {
        return false;
    }
    return true;
}
