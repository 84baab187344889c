// Loops, labels and jumps: two parallel stacks hold the indent and the
// repetitions left of each open loop; a jump keeps them in line with the loops
// around its label.
#include <algorithm>
#include <functional>

#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"

namespace {

constexpr int32_t kLoop = 170;
constexpr int32_t kLoopCount = 179;
constexpr int32_t kLoopCountSkip = 179000;
constexpr int32_t kLoopEnd = 498;
constexpr int32_t kLabel = 212;

bool IsLoopStart(int32_t code) {
    return code == kLoop || code == kLoopCount || code == kLoopCountSkip;
}

bool IsLoopEnd(int32_t code) {
    return code == kLoopEnd || (code >= 498000 && code <= 498999);
}

// Pop and Push always change both stacks together, so loopIndents and loopCounts keep the same
// length. Pop on empty stacks does nothing, so a stray loop end or a jump out of more loops than
// are open cannot underflow.
void Pop(EventInterpreter &interpreter) {
    if (!interpreter.loopIndents.empty()) {
        interpreter.loopIndents.pop_back();
    }
    if (!interpreter.loopCounts.empty()) {
        interpreter.loopCounts.pop_back();
    }
}

void Push(EventInterpreter &interpreter, int32_t indent, int32_t count) {
    interpreter.loopIndents.push_back(indent);
    interpreter.loopCounts.push_back(count);
}

// `line` := the nearest earlier command at `indent` (the first command when none).
void BackToIndent(EventInterpreter &interpreter, int32_t indent) {
    int32_t at = interpreter.line - 1;
    while (at > 0 && (*interpreter.commands)[static_cast<size_t>(at)].indent != indent) {
        --at;
    }
    interpreter.line = std::max(at, 0);
}

std::string LabelName(const EventInterpreter &interpreter, const EventCommand &command) {
    return ExpandCommandText(interpreter, command.strings.empty() ? std::string() : command.strings[0],
                             interpreter.startMap, 0);
}

} // namespace

void EventInterpreter::BreakLoop() {
    if (loopIndents.empty()) {
        return;
    }
    const int32_t indent = loopIndents.back();
    // Searches forward for the first loop end at the innermost open loop's indent, stopping before
    // the list's final command. When none is found, line and both stacks stay unchanged.
    const size_t last = commands->size() - 1;
    for (size_t at = static_cast<size_t>(line) + 1; at < last; ++at) {
        const EventCommand &command = (*commands)[at];
        if (IsLoopEnd(command.Code()) && command.indent == indent) {
            // Pops the loop here and leaves line on its end command.
            Pop(*this);
            line = static_cast<int32_t>(at);
            return;
        }
    }
}

void EventInterpreter::ContinueLoop() {
    if (loopIndents.empty()) {
        return;
    }
    // The count is checked by the caller: CmdContinueLoop only calls this while the innermost
    // count is above zero.
    --loopCounts.back();
    BackToIndent(*this, loopIndents.back());
}

// Endless loops carry kEndlessLoopCount instead of a number of passes left.
bool CmdLoop(EventInterpreter &interpreter, const EventCommand &command) {
    Push(interpreter, command.indent, kEndlessLoopCount);
    return true;
}

bool CmdLoopCount(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t operand = command.arguments.size() > 1 ? command.arguments[1] : 0;
    // The count pushed excludes the pass now starting. Example: 3 pushes 2; the loop end jumps
    // back at 2 and at 1, decrementing each time, and at 0 it pops, so the body runs three times.
    // A count of 0 or less pushes and then breaks out at once, which pops the entry again.
    Push(interpreter, command.indent, interpreter.GetOperandNumber(operand) - 1);
    if (interpreter.GetOperandNumber(operand) <= 0) {
        interpreter.BreakLoop();
    }
    return true;
}

bool CmdBreakLoop(EventInterpreter &interpreter, const EventCommand &) {
    interpreter.BreakLoop();
    return true;
}

bool CmdContinueLoop(EventInterpreter &interpreter, const EventCommand &) {
    // With no open loop, ContinueLoop returns without effect. On the last pass (count 0 or less),
    // continuing means leaving, so the loop is broken instead.
    if (interpreter.loopCounts.empty() || interpreter.loopCounts.back() > 0) {
        interpreter.ContinueLoop();
    } else {
        interpreter.BreakLoop();
    }
    return true;
}

bool CmdLoopEnd(EventInterpreter &interpreter, const EventCommand &command) {
    // With no passes left or no open loop, the entry is dropped and execution goes on past the
    // end. Otherwise the end's indent matches its loop start, so BackToIndent lands on that start.
    if (interpreter.loopCounts.empty() || interpreter.loopCounts.back() <= 0) {
        Pop(interpreter);
        return true;
    }
    --interpreter.loopCounts.back();
    BackToIndent(interpreter, command.indent);
    return true;
}

// Scans the list once from the top. A label before the jump line wins over any label after it, and
// on either side the first match found is used; -1 means no label. Each operation is -1 for a pop
// or an encoded loop entry for a push, listed in the order they must be applied to the
// interpreter's stacks.
int32_t FindLabelJump(const std::vector<EventCommand> &list, int32_t line, const std::string &wanted,
                      const std::function<std::string(const EventCommand &)> &nameOf,
                      std::vector<int32_t> *jumpOperations) {
    enum class Scan { kBefore, kFoundBefore, kAfter, kDone };
    Scan state = Scan::kBefore;
    std::vector<int32_t> open; // entries of the open loops: indent x 10 + 1 endless, + 0 counted
    std::vector<int32_t> &operations = *jumpOperations;
    int32_t label = -1;
    for (size_t e = 0; e < list.size() && state != Scan::kDone; ++e) {
        const EventCommand &at = list[e];
        const int32_t code = at.Code();
        const bool start = IsLoopStart(code);
        const bool end = IsLoopEnd(code);
        const int32_t entry = at.indent * 10 + (code == kLoop ? 1 : 0);
        const bool atLine = static_cast<int32_t>(e) == line;
        switch (state) {
        case Scan::kBefore:
            // Reaching the jump line without a label switches to a forward search. The jump line
            // itself is never counted as a loop start or end.
            if (atLine) {
                state = Scan::kAfter;
            } else if (start) {
                open.push_back(entry);
            } else if (end) {
                if (!open.empty()) {
                    open.pop_back();
                }
            } else if (code == kLabel && nameOf(at) == wanted) {
                label = static_cast<int32_t>(e);
                state = Scan::kFoundBefore;
            }
            break;
        // Backward jump: between the label and the jump line, a loop start means a loop that is
        // left (pop), and a loop end whose start lies before it means a loop around the label that
        // is re-entered (push). Inserting at the front reverses the scan order, so pops of inner
        // loops come first and pushes run outer before inner. A loop that starts and ends in
        // between yields a push followed by a pop, which cancel.
        case Scan::kFoundBefore:
            if (atLine) {
                state = Scan::kDone;
            } else if (start) {
                open.push_back(entry);
                operations.insert(operations.begin(), -1);
            } else if (end && !open.empty()) {
                operations.insert(operations.begin(), open.back());
                open.pop_back();
            }
            break;
        // Forward jump: a start after the jump line is a loop entered on the way to the label and
        // an end is a loop left, applied in scan order. A loop wholly in between again cancels
        // out.
        case Scan::kAfter:
            if (start) {
                open.push_back(entry);
                operations.push_back(entry);
            } else if (end) {
                if (!open.empty()) {
                    open.pop_back();
                }
                operations.push_back(-1);
            } else if (code == kLabel && nameOf(at) == wanted) {
                label = static_cast<int32_t>(e);
                state = Scan::kDone;
            }
            break;
        case Scan::kDone:
            break;
        }
    }
    return label;
}

bool CmdJumpToLabel(EventInterpreter &interpreter, const EventCommand &command) {
    const std::vector<int32_t> &targets = command.jumpTargets;
    // Precompiled layout: targets[1] is the label's line and targets[2] the number of operations,
    // followed by one pair per operation from index 3. A first value of -1 pops; otherwise that
    // indent is pushed with the pair's second value as its count. Pairs that would run past the
    // vector end the loop.
    if (targets.size() >= 3) {
        // Precompiled: the label's index and the stack operations are known.
        const int32_t operations = targets[2];
        for (int32_t i = 0; i < operations && static_cast<size_t>(4 + 2 * i) < targets.size(); ++i) {
            const int32_t first = targets[static_cast<size_t>(3 + 2 * i)];
            if (first == -1) {
                Pop(interpreter);
            } else {
                Push(interpreter, first, targets[static_cast<size_t>(4 + 2 * i)]);
            }
        }
        interpreter.line = targets[1];
        return true;
    }
    // The jump's name and every label's name go through the same expansion, so names that expand
    // to the same text match.
    const std::string wanted = LabelName(interpreter, command);
    std::vector<int32_t> operations;
    const int32_t label = FindLabelJump(
        *interpreter.commands, interpreter.line, wanted,
        [&interpreter](const EventCommand &at) { return LabelName(interpreter, at); }, &operations);
    // No matching label leaves line and the stacks untouched.
    if (label < 0) {
        return true;
    }
    for (const int32_t operation : operations) {
        if (operation == -1) {
            Pop(interpreter);
        } else {
            // Decodes FindLabelJump's entries: 21 pushes indent 2 as an endless loop, and 30
            // pushes indent 3 with count 0, so a re-entered counted loop ends at its next loop
            // end.
            Push(interpreter, operation / 10, operation % 10 == 1 ? kEndlessLoopCount : 0);
        }
    }
    interpreter.line = label;
    return true;
}
