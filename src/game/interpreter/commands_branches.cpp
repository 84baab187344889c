// Conditions and branch blocks: the heads 111 and 112 write their decision
// into the branch state of their indent; case markers enter or skip their arms.
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"

// Hooks stay null until the compiled-text area installs them; until then Find uses
// std::string::find and ExpandCommandText returns the text unchanged.
TextCodeHooks TextCodes;

namespace {

// Written to the branch state once an arm is entered or a block ends, so the later case markers of
// that block compare unequal and skip their arms.
constexpr int32_t kArmEntered = -100;
// In the plain path an operand below 1,000,000 is a literal; one at or above it is read through
// GetOperandNumber.
constexpr int32_t kLiteralEnd = 1000000;

// A missing argument reads as 0, so short commands never index past their list.
int32_t Argument(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

int32_t Find(const std::string &text, const std::string &search) {
    if (TextCodes.find != nullptr) {
        return TextCodes.find(text, search);
    }
    const size_t at = text.find(search);
    return at == std::string::npos ? -1 : static_cast<int32_t>(at);
}

// Kinds: 0 equal, 1 unequal, 2 right found anywhere in left, 3 left starts with right; other kinds
// are false. For example, "abc" with "ab" under kind 3 gives Find 0, so true.
bool CompareTexts(int32_t kind, const std::string &left, const std::string &right) {
    switch (kind) {
    case 0:
        return left == right;
    case 1:
        return left != right;
    case 2:
        return Find(left, right) >= 0;
    case 3:
        return Find(left, right) == 0;
    default:
        return false;
    }
}

} // namespace

std::string ExpandCommandText(const EventInterpreter &interpreter, const std::string &text, int32_t map,
                              int32_t option) {
    return TextCodes.expand != nullptr
               ? TextCodes.expand(text, interpreter.mapEventId, interpreter.commonEventId, map, option)
               : text;
}

int32_t &EventInterpreter::BranchState() {
    static int32_t outside = 0; // indents of 128 and more name no state
    // The indent byte is read as signed, so indents 128-255 turn negative and share one static
    // slot, zeroed on each call, instead of a per-indent state.
    const int32_t indent = static_cast<int8_t>(currentCommand->indent);
    if (indent < 0) {
        outside = 0;
        return outside;
    }
    return BranchStateAt(static_cast<size_t>(indent));
}

// Leaves line one before the next command of the same indent, so that stepping to the next line
// lands on it; with none, it lands on the end-of-list line.
bool EventInterpreter::SkipToSameIndent() {
    const uint8_t indent = currentCommand->indent;
    const size_t last = commands->size() - 1;
    size_t at = static_cast<size_t>(line) + 1;
    // A list without a later command at this indent stops at its end-of-list line.
    while (at < last && (*commands)[at].indent != indent) {
        ++at;
    }
    line = static_cast<int32_t>(at) - 1;
    return true;
}

bool CmdConditionNumber(EventInterpreter &interpreter, const EventCommand &command) {
    // Up to 15 conditions, three arguments each from argument 2 on (left, right, flags); condition
    // 1, for example, reads arguments 5, 6 and 7.
    const int32_t count = Argument(command, 1) & 0x0F;
    const std::vector<int32_t> &targets = command.jumpTargets;
    // Precompiled layout: targets[2+j] is the comparison kind of condition j, targets[6+j] its
    // arm's line, targets[10] the line when none holds; only four conditions fit.
    if (!targets.empty()) {
        // Precompiled: jump straight to the arm of the first condition that holds.
        interpreter.BranchState() = kArmEntered;
        for (int32_t j = 0; j < count && j < 4; ++j) {
            const int32_t a = interpreter.GetOperandNumber(Argument(command, 2 + 3 * j));
            const int32_t flags = Argument(command, 4 + 3 * j);
            const int32_t right = Argument(command, 3 + 3 * j);
            // Flag 0x10 marks the right side as a literal, whatever its size.
            const int32_t b = (flags & 0x10) != 0 ? right : interpreter.GetOperandNumber(right);
            if (CompareNumbers(targets[2 + j], a, b)) {
                interpreter.line = targets[6 + j];
                return true;
            }
        }
        interpreter.line = targets[10];
        return true;
    }
    int32_t result = 0;
    for (int32_t j = 0; j < count; ++j) {
        const int32_t left = Argument(command, 2 + 3 * j);
        const int32_t right = Argument(command, 3 + 3 * j);
        const int32_t flags = Argument(command, 4 + 3 * j);
        const int32_t a = left >= kLiteralEnd ? interpreter.GetOperandNumber(left) : left;
        const int32_t b = (flags & 0x10) != 0 || right < kLiteralEnd ? right : interpreter.GetOperandNumber(right);
        if (CompareNumbers(flags & 0x0F, a, b)) {
            result = j + 1;
            break;
        }
    }
    // The head stores j + 1 for the first condition that holds, or 0 for none; case markers
    // compare their own number against it.
    interpreter.BranchState() = result;
    return true;
}

bool CmdConditionString(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t count = Argument(command, 1) & 0x0F;
    int32_t result = 0;
    for (int32_t j = 0; j < count; ++j) {
        // Low 24 bits name the left operand; bits 24-27 nonzero take the right side from operand
        // argument 2 + count + j, else from string j; the top four bits give the comparison kind.
        const uint32_t word = static_cast<uint32_t>(Argument(command, 2 + static_cast<size_t>(j)));
        const std::string left = interpreter.GetOperandString(static_cast<int32_t>(word & 0xFFFFFF));
        std::string right;
        if (((word >> 24) & 0x0F) != 0) {
            right = interpreter.GetOperandString(Argument(command, 2 + static_cast<size_t>(count + j)));
        } else if (static_cast<size_t>(j) < command.strings.size()) {
            right = command.strings[static_cast<size_t>(j)];
        }
        right = ExpandCommandText(interpreter, right, interpreter.startMap, 0);
        if (CompareTexts(static_cast<int32_t>(word >> 28), left, right)) {
            result = j + 1;
            break;
        }
    }
    interpreter.BranchState() = result;
    return true;
}

bool CmdCaseMarker(EventInterpreter &interpreter, const EventCommand &command) {
    const std::vector<int32_t> &targets = command.jumpTargets;
    // A first target of 2 marks a precompiled block, whose arm was already entered by jump, so
    // reaching a marker means the arm is done.
    if (targets.size() >= 2 && targets[0] == 2) {
        interpreter.line = targets[1] - 1; // a marker of a precompiled block: on to the branch end
        return true;
    }
    int32_t &state = interpreter.BranchState();
    // On a match the arm runs and the state becomes kArmEntered; otherwise the marker skips ahead
    // by its target or by scanning.
    if (state == Argument(command, 1)) {
        state = kArmEntered;
        return true;
    }
    if (targets.size() >= 2) {
        interpreter.line = targets[1] - 1;
        return true;
    }
    return interpreter.SkipToSameIndent();
}

bool CmdCaseEnd(EventInterpreter &interpreter, const EventCommand &command) {
    int32_t &state = interpreter.BranchState();
    if (state == Argument(command, 1)) {
        state = kArmEntered;
        return true;
    }
    return interpreter.SkipToSameIndent();
}

// Reset at the block's end, so a stale number cannot open an arm of a later block at this indent.
bool CmdBranchEnd(EventInterpreter &interpreter, const EventCommand &) {
    interpreter.BranchState() = kArmEntered;
    return true;
}
