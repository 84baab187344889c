// The string operation command (122): a source text combined with a target
// variable by one of sixteen operations on compiled text, and the start of the
// keyboard text input that the run loop finishes.
#include <algorithm>
#include <cmath>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/command_dispatch.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/interpreter_services.h"
#include "game/interpreter/location_text.h"
#include "game/shell/error_box.h"
#include "game/shell/game_runtime.h"
#include "rezov/base/char_code.h"

namespace {

// Stored by the cut-before and cut-after operations (10, 11) when the separator is absent.
constexpr char kNotFound[] = "<<NotFound>>";
// Three-byte marker for a literal backslash, made by PlainBackslashesEscaped and turned back into
// '\\' by StartKeyboardInput.
constexpr char kLiteralBackslash[] = "\x01\x02\x01";
// Data version below which the keyboard input length is scaled up.
constexpr int32_t kNewerInputDataVersion = 230;

// Missing arguments read as 0.
int32_t Argument(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

std::string StringArgument(const EventCommand &command, size_t index) {
    return index < command.strings.size() ? command.strings[index] : std::string();
}

// Uses the TextCodes.findFrom hook when installed; otherwise a byte search that gives -1 for an
// empty pattern, a negative start or a start past the end, while a start equal to the size is
// allowed and finds nothing.
int32_t Find(const std::string &text, const std::string &pattern, int32_t start) {
    if (TextCodes.findFrom != nullptr) {
        return TextCodes.findFrom(text, pattern, start);
    }
    if (pattern.empty() || start < 0 || static_cast<size_t>(start) > text.size()) {
        return -1;
    }
    const size_t at = text.find(pattern, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int32_t>(at);
}

std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Copies each escape block (0x01, a length byte, then the rest) whole as length + 1 bytes clipped
// to the text end, and turns each plain backslash into the marker. A marker already present reads
// as a three-byte block, so it passes through unchanged: "a\\b" becomes "a" + marker + "b" and
// stays so on a second pass.
std::string PlainBackslashesEscaped(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        // A 0x01 as the very last byte has no length byte and is copied as an ordinary byte.
        if (static_cast<unsigned char>(text[at]) == 0x01 && at + 1 < text.size()) {
            const size_t length = std::min<size_t>(static_cast<unsigned char>(text[at + 1]) + 1u, text.size() - at);
            out.append(text, at, length);
            at += length;
        } else if (text[at] == '\\') {
            out += kLiteralBackslash;
            ++at;
        } else {
            out += text[at++];
        }
    }
    return out;
}

// The byte length of the character at `at`: a whole escape block, else the
// UTF-8 sequence; -1 for a byte that starts no character.
int CharacterLength(const std::string &text, size_t at) {
    // An escape block is its length byte plus one, clipped to the text; a 0x01 at the very end
    // counts as one byte.
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead == 0x01) {
        const size_t length = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) + 1u : 1u;
        return static_cast<int>(std::min(length, text.size() - at));
    }
    const int length = GetCharBytes(kCharCodeUtf8, text.c_str() + at);
    if (length <= 0) {
        return -1;
    }
    // Clipped so a UTF-8 sequence cut off by the end of the text never reaches past it.
    return std::min(length, static_cast<int>(text.size() - at));
}

void ShowBox(const std::string &line1, const std::string &line2, const std::string &line3) {
    ShowErrorBox(true, line1.c_str(), line2.c_str(), line3.c_str());
}

// The source text plus the variable that the cut operations write the leftover into.
struct Source {
    std::string text;
    int32_t writeBack = 0; // the code the cut operations give the rest to; 0 none
};

// Kind 0 expands command string 0, kind 1 reads the variable coded in argument 3, and kind 2 first
// reads the code from that variable when it is a number variable. Any other kind leaves an empty
// text and no write-back.
Source ReadSource(EventInterpreter &interpreter, const EventCommand &command, int32_t kind) {
    const int32_t code = Argument(command, 3);
    Source source;
    if (kind == 0) {
        source.text = ExpandCommandText(interpreter, StringArgument(command, 0), interpreter.startMap, 0);
    } else if (kind == 1) {
        source.text = interpreter.GetOperandString(code);
        source.writeBack = code;
    } else if (kind == 2) {
        const int32_t named = IsNumberVariableCode(code) ? interpreter.GetOperandNumber(code) : code;
        source.text = interpreter.GetOperandString(named);
        source.writeBack = named;
    }
    return source;
}

// A source that came from literal text (writeBack 0) has nowhere to store the leftover, so nothing
// is written.
void WriteBack(EventInterpreter &interpreter, const Source &source, const std::string &rest) {
    if (source.writeBack != 0) {
        interpreter.SetOperandString(source.writeBack, rest);
    }
}

// CRs are removed first; "a\r\nb\nc" gives "a" with rest "b\nc", and a text without LF comes back
// whole with an empty rest.
std::string FirstLine(const std::string &text, std::string *rest) {
    const std::string plain = WithoutCarriageReturns(text);
    const int32_t at = Find(plain, "\n", 0);
    if (at < 0) {
        *rest = std::string();
        return plain;
    }
    *rest = plain.substr(static_cast<size_t>(at) + 1);
    return plain.substr(0, static_cast<size_t>(at));
}

// Empty text gives empty results; an undecodable lead byte shows the box and is cut as one byte so
// the text still shrinks.
std::string CutFirstCharacter(const std::string &text, std::string *rest) {
    if (text.empty()) {
        *rest = std::string();
        return std::string();
    }
    int length = CharacterLength(text, 0);
    if (length < 0) {
        ShowBox(GetLocalizedText(u"【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性がありま"
                                 u"す(内部処理はUTF-8)"),
                text, GetProcessingLocationText());
        length = 1;
    }
    *rest = text.substr(static_cast<size_t>(length));
    return text.substr(0, static_cast<size_t>(length));
}

// Walks from the start so escape blocks and multibyte sequences are stepped over as units; `last`
// ends at the start of the final character. E.g. "aé" gives "é" with rest "a"; an empty text gives
// two empty texts.
std::string CutLastCharacter(const std::string &text, std::string *rest) {
    size_t at = 0;
    size_t last = 0;
    while (at < text.size()) {
        last = at;
        const int length = CharacterLength(text, at);
        at += static_cast<size_t>(length < 0 ? 1 : length);
    }
    *rest = text.substr(0, last);
    return text.substr(last);
}

// The search resumes where the erase happened, so occurrences formed by joining are removed too:
// deleting "ab" from "ababx" leaves "x". An empty pattern leaves the text unchanged.
std::string DeleteAll(std::string text, const std::string &pattern) {
    if (pattern.empty()) {
        return text;
    }
    int32_t at = Find(text, pattern, 0);
    while (at >= 0) {
        text.erase(static_cast<size_t>(at), pattern.size());
        at = Find(text, pattern, at);
    }
    return text;
}

// The search resumes after the inserted replacement, so text it brings in is not replaced again:
// "a" to "aa" in "aa" gives "aaaa".
std::string ReplaceAllIn(std::string text, const std::string &pattern, const std::string &replacement) {
    if (pattern.empty()) {
        return text;
    }
    int32_t at = Find(text, pattern, 0);
    while (at >= 0) {
        text.replace(static_cast<size_t>(at), pattern.size(), replacement);
        at = Find(text, pattern, at + static_cast<int32_t>(replacement.size()));
    }
    return text;
}

// Starts the keyboard text input for `target`; false while another one runs.
bool StartKeyboardInput(EventInterpreter &interpreter, const EventCommand &command, int32_t target,
                        const std::string &prefix) {
    // False while another input runs, which makes the caller retry the command on a later frame.
    if (GameRuntime.textInputMode != 0) {
        return false;
    }
    const int32_t flags = Argument(command, 2);
    int32_t length = Argument(command, 3);
    // Older data versions and non-UTF-8 games scale the length by 1.5, truncated (10 becomes 15);
    // the result is then held to 4..5000.
    if (GameInfo.Number(kNumberDataVersion) < kNewerInputDataVersion || GameInfo.utf8 == 0) {
        length = static_cast<int32_t>(std::trunc(length * 1.5));
    }
    length = std::clamp(length, 4, 5000);
    std::string initial;
    // Flag 0x2000 opens the input with the target's current text, each marker turned back into one
    // backslash.
    if ((flags & 0x2000) != 0) {
        initial = interpreter.GetOperandString(target);
        std::string plain;
        for (size_t at = 0; at < initial.size();) {
            if (initial.compare(at, 3, kLiteralBackslash) == 0) {
                plain += '\\';
                at += 3;
            } else {
                plain += initial[at++];
            }
        }
        initial = plain;
    }
    // Flag 0x1000 lets escape cancel the input; otherwise the escape lock is set to 1.
    const bool escapeCancels = (flags & 0x1000) != 0;
    const int32_t handle = InterpreterWorld().StartStringInput(length, escapeCancels, initial);
    // A zero handle means the input could not start; the command is reported as not built and
    // ends.
    if (handle == 0) {
        CommandNotBuiltYet(interpreter, command); // no keyboard text input in this build
        return true;
    }
    // These fields let the run loop finish the input later, adding to the prefix kept in
    // stringInputText.
    GameRuntime.textInputMode = 1;
    GlobalSystemState.stringInputState = 1;
    interpreter.stringInputHandle = handle;
    interpreter.stringInputEscapeLock = escapeCancels ? 0 : 1;
    interpreter.stringInputTarget = target;
    interpreter.stringInputText = prefix;
    return true;
}

} // namespace

// Installed handler for operations 5, 6, 7 and 14; while null those operations report the command
// as not built.
bool (*StringFileOperation)(EventInterpreter &, const EventCommand &, int32_t, const std::string &, const std::string &,
                            std::string *) = nullptr;

// Flags in argument 2: bits 0-3 pick the source kind, bits 8-11 the operation, 0x10 makes argument
// 1 an indirect target and 0x40000 selects the second operation set. Returns false only to retry
// while keyboard input is busy.
bool CmdStringOperation(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t flags = Argument(command, 2);
    const int32_t kind = flags & 0x0F;
    const int32_t op = (flags >> 8) & 0x0F;
    const bool second = (flags & 0x40000) != 0;
    const int32_t target =
        (flags & 0x10) != 0 ? interpreter.GetOperandNumber(Argument(command, 1)) : Argument(command, 1);
    // Only operations that combine with the current target text read it; the others start from
    // empty, so their result replaces the target.
    const bool readsTarget = !second && (op == 1 || op == 6 || op == 8 || op == 9 || op == 10 || op == 11 || op == 15);
    std::string t = readsTarget ? interpreter.GetOperandString(target) : std::string();
    Source source;
    // The target text read above becomes the input prefix and is then cleared, so the target is
    // stored from the empty source below.
    if (kind == 3) {
        if (GameRuntime.textInputMode != 0) {
            return false; // another keyboard input runs: try again next frame
        }
        if (!StartKeyboardInput(interpreter, command, target, t)) {
            return false;
        }
        t.clear();
    } else {
        source = ReadSource(interpreter, command, kind);
    }
    const std::string &s = source.text;
    std::string result;
    std::string rest;
    // Second set: 0 strips text codes through the hook (a plain copy without it), 1 cuts the last
    // character and writes the rest back, every other value copies the source.
    if (second) {
        if (op == 0) {
            result = TextCodes.strip != nullptr ? TextCodes.strip(s) : s;
        } else if (op == 1) {
            result = CutLastCharacter(s, &rest);
            WriteBack(interpreter, source, rest);
        } else {
            result = s;
        }
    } else {
        switch (op) {
        case 2:
            result = FirstLine(s, &rest);
            break;
        case 3:
            result = FirstLine(s, &rest);
            WriteBack(interpreter, source, rest);
            break;
        case 4:
            result = CutFirstCharacter(s, &rest);
            WriteBack(interpreter, source, rest);
            break;
        case 5:
        case 6:
        case 7:
        case 14:
            // The file and folder operations.
            if (StringFileOperation == nullptr) {
                CommandNotBuiltYet(interpreter, command);
                return true;
            }
            // A false answer ends the command with nothing stored; otherwise t is cleared so the
            // file result replaces the target.
            if (!StringFileOperation(interpreter, command, op, s, t, &result)) {
                return true;
            }
            t.clear();
            break;
        case 8:
            t = DeleteAll(PlainBackslashesEscaped(t), s);
            break;
        case 9: {
            // The replacement is command string 1, expanded the same way as a literal source.
            const std::string replacement =
                ExpandCommandText(interpreter, StringArgument(command, 1), interpreter.startMap, 0);
            t = ReplaceAllIn(PlainBackslashesEscaped(t), s, replacement);
            break;
        }
        case 10:
        // Operation 10 keeps the text before the first separator and 11 the text after it; for
        // target "key=val" and separator "=", 10 gives "key" and 11 gives "val". CRs are removed
        // from the separator first.
        case 11: {
            t = PlainBackslashesEscaped(t);
            const std::string separator = WithoutCarriageReturns(s);
            const int32_t at = Find(t, separator, 0);
            if (at < 0) {
                t = kNotFound;
            } else if (op == 10) {
                t = t.substr(0, static_cast<size_t>(at));
            } else {
                t = t.substr(static_cast<size_t>(at) + separator.size());
            }
            break;
        }
        default:
            // Set (t empty) and append (t holds the target) both take the source as it is.
            result = s; // set, append and the spare values
            break;
        }
    }
    // The result is expanded once more and appended; after operations 8 to 11 it is empty, so t is
    // stored alone.
    t += ExpandCommandText(interpreter, result, interpreter.startMap, 0);
    if (IsNumberVariableCode(target)) {
        // A number variable target receives the text read as a decimal number.
        interpreter.SetOperandNumber(target, ReadDecimalText(t));
    } else {
        interpreter.SetOperandString(target, t);
    }
    return true;
}
