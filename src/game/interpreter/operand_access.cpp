// Operand access: codes relative to the running interpreter are re-based and
// read or written through the global variables, with the value-watch trace.
#include <unordered_set>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/text_encoding.h"
#include "game/data/variable_context.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/interpreter_services.h"
#include "game/interpreter/location_text.h"
#include "game/interpreter/value_watch.h"
#include "game/shell/debug_text.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/text_helpers.h"
#include "game/text/compiled_text.h"

// Codes whose number and string writes are traced to the debug text. Most paths check the rebased
// code, but the direct-cell path of SetOtherOperandNumber checks the code as given.
std::unordered_set<int32_t> ValueWatchList;

namespace {

// Codes below this are literals, not variable references: RebasedVariableCell returns null for
// them, and route resolution leaves them as they are.
constexpr int32_t kLiteralEnd = 1000000;
constexpr int32_t kMapSelfStart = 1000000;
// Each range is half-open, [start, end), as In tests it.
constexpr int32_t kThisEventSelfStart = 1100000;
constexpr int32_t kThisEventSelfEnd = 1200000;
constexpr int32_t kThisCommonSelfStart = 1600000;
constexpr int32_t kThisCommonSelfEnd = 1700000;
constexpr int32_t kThisEventFieldsStart = 9190000;
constexpr int32_t kThisEventFieldsEnd = 9200000;
constexpr int32_t kMapOfReferenceDataVersion = 317;
constexpr int32_t kRouteCodesDataVersion = 325;

bool In(int32_t code, int32_t start, int32_t end) {
    return code >= start && code < end;
}

// Keeps only the last two digits: 1600042 with common event 7 gives 42 + 700 + 15000000 =
// 15000742.
int32_t RebaseCommon(int32_t code, int32_t commonEvent) {
    return code % 100 + commonEvent * 100 + 15000000;
}

// Keeps only the last digit: 9190003 with map event 12 gives 3 + 120 + 9100000 = 9100123.
int32_t RebaseFields(int32_t code, int32_t mapEvent) {
    return code % 10 + mapEvent * 10 + 9100000;
}

void AppendTrace(const std::string &line) {
    AppendDebugText(std::u16string(Utf8ToWide(UnescapeBackslashes(line).c_str())) + u"\r\n");
}

// The empty-list test comes first, so the services are consulted only while something is watched.
bool Watched(int32_t code) {
    return !ValueWatchList.empty() && InterpreterWorld().DebugWindowState() >= 1 && ValueWatchList.count(code) != 0;
}

} // namespace

// The location suffix of a trace line: " -->[MapEv%d/ｺﾓﾝ%d/%d行]".
std::string TraceLocationSuffix() {
    std::string text = " -->[";
    if (CurrentLocation.mapEvent != -1) {
        text += FormatText("MapEv%d/", CurrentLocation.mapEvent);
    }
    if (CurrentLocation.commonEvent != -1) {
        text += FormatText(GetLocalizedText(u"ｺﾓﾝ%d/"), CurrentLocation.commonEvent);
    }
    text += FormatText(GetLocalizedText(u"%d行]"), CurrentLocation.line);
    return text;
}

std::string ValueWatchLine(int32_t code, const std::string &value) {
    return FormatText(GetLocalizedText(u"# ValWatch=>  %d = %s"), code, value.c_str()) + "\r\n    " +
           TraceLocationSuffix();
}

int32_t EventInterpreter::RebaseNumberCode(int32_t code) const {
    if (In(code, kThisEventSelfStart, kThisEventSelfEnd)) {
        // 1100005 for map event 4 gives 5 + 40 + 1000000 = 1000045. With no map event the result
        // is 0.
        return mapEventId == -1 ? 0 : code % 10 + mapEventId * 10 + 1000000;
    }
    return RebaseStringCode(code);
}

// String codes in the this-event self range are not rebased here; only RebaseNumberCode rebases
// those.
int32_t EventInterpreter::RebaseStringCode(int32_t code) const {
    if (In(code, kThisCommonSelfStart, kThisCommonSelfEnd)) {
        return RebaseCommon(code, commonEventId);
    }
    if (In(code, kThisEventFieldsStart, kThisEventFieldsEnd)) {
        return RebaseFields(code, mapEventId);
    }
    return code;
}

// Literals give null. Otherwise the global cell of the rebased code is tried first, and only then
// the map's self cell: 1000045 leads to MapSelfCell(startMap, 4, 5).
int32_t *EventInterpreter::RebasedVariableCell(int32_t code) const {
    if (code < kLiteralEnd) {
        return nullptr;
    }
    const int32_t absolute = RebaseNumberCode(code);
    if (int32_t *cell = GlobalVariables.VariableCell(absolute)) {
        return cell;
    }
    // A map event's every access of a self variable takes the map it started on.
    if (commonEventId == -1 && startMap >= 0 && In(absolute, kMapSelfStart, kThisEventSelfStart)) {
        return GlobalVariables.MapSelfCell(startMap, (absolute % 100000) / 10, absolute % 10);
    }
    return nullptr;
}

// Runs right before each GlobalVariables read or write. Map events always take their start map,
// and common events do so only on data older than the threshold.
void EventInterpreter::ApplyMapOfReference() const {
    if (commonEventId == -1 || GameInfo.Number(kNumberDataVersion) < kMapOfReferenceDataVersion) {
        GlobalVariables.oneShotMap = startMap;
    }
}

int32_t EventInterpreter::GetOtherOperandNumber(int32_t code) {
    const int32_t absolute = RebaseNumberCode(code);
    ApplyMapOfReference();
    return GlobalVariables.GetNumber(absolute);
}

std::string EventInterpreter::GetOperandString(int32_t code) {
    const int32_t absolute = RebaseStringCode(code);
    ApplyMapOfReference();
    return GlobalVariables.GetString(absolute);
}

void EventInterpreter::SetOtherOperandNumber(int32_t code, int32_t value) {
    // This path uses the code as given, without rebasing, and sets oneShotMap to -1 instead of
    // applying the map of reference.
    if (int32_t *cell = GlobalVariables.VariableCell(code)) {
        if (Watched(code)) [[unlikely]] {
            AppendTrace(ValueWatchLine(code, std::to_string(value)));
        }
        GlobalVariables.oneShotMap = -1;
        *cell = value;
        return;
    }
    // Reports the error rather than let RebaseNumberCode turn the code into 0 and write there.
    if (In(code, kThisEventSelfStart, kThisEventSelfEnd) && mapEventId == -1) {
        const std::string line = FormatText(
            GetLocalizedText(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
            code);
        const std::string location = GetProcessingLocationText();
        ShowErrorBox(true, line.c_str(), location.c_str(), "");
        return;
    }
    const int32_t absolute = RebaseNumberCode(code);
    if (Watched(absolute)) {
        AppendTrace(ValueWatchLine(absolute, std::to_string(value)));
    }
    ApplyMapOfReference();
    GlobalVariables.SetNumber(absolute, value);
}

void EventInterpreter::SetOperandString(int32_t code, const std::string &text) {
    const int32_t absolute = RebaseStringCode(code);
    if (Watched(absolute)) {
        // The localized watch prefix is kept without its "%d = %s" part. Unlike the number trace,
        // no line break comes before the location suffix.
        const std::string head = ReplaceAll(GetLocalizedText(u"# ValWatch=>  %d = %s"), "%d = %s", "");
        AppendTrace(head + std::to_string(absolute) + " = " + text + TraceLocationSuffix());
    }
    ApplyMapOfReference();
    GlobalVariables.SetString(absolute, nullptr, text);
}

VariableCharacter *EventInterpreter::GetCharacterByOperand(int32_t code, int32_t *characterId) {
    return GetCharacterByNumber(GetOperandNumber(code), characterId);
}

VariableCharacter *EventInterpreter::GetCharacterByNumber(int32_t v, int32_t *characterId) {
    GameServices &services = Services();
    VariableCharacter *character = nullptr;
    int32_t id = v;
    // -3 to -7 select followers 1 to 5, and only when that many followers exist; codes below -7
    // give null with id v.
    if (v >= -7 && v <= -3) {
        const int32_t follower = -v - 2;
        character = follower <= services.FollowerCount() ? services.PartyMember(follower) : nullptr;
    } else if (v == -2) {
        character = services.PartyMember(0);
    } else if (v == -1) {
        // The reported id is this interpreter's map event (-1 when there is none), not the
        // operand.
        id = mapEventId;
        character = mapEventId != -1 ? services.FindMapEvent(mapEventId) : nullptr;
    } else if (v >= 0) {
        character = services.FindMapEvent(v);
    }
    if (characterId != nullptr) {
        *characterId = id;
    }
    return character;
}

// Argument 1 of the current command names the character. mapEventId is switched to that
// character's id during the loop, so this-event codes refer to the routed character, and it is
// restored afterwards.
MoveRoute EventInterpreter::ResolveMoveRouteOperands(const MoveRoute &route) {
    MoveRoute resolved = route;
    int32_t id = 0;
    const VariableCharacter *character = currentCommand != nullptr && currentCommand->arguments.size() > 1
                                             ? GetCharacterByOperand(currentCommand->arguments[1], &id)
                                             : nullptr;
    if (character == nullptr) {
        return resolved; // nothing to resolve for a character that is gone
    }
    const int32_t savedEvent = mapEventId;
    mapEventId = id;
    const bool older = GameInfo.Number(kNumberDataVersion) < kRouteCodesDataVersion;
    for (MoveCommand &step : resolved.commands) {
        for (size_t k = 0; k < step.arguments.size(); ++k) {
            // The first argument of step codes 28 and 55 is kept exactly as given.
            if (k == 0 && (step.code == 28 || step.code == 55)) {
                continue;
            }
            int32_t &a = step.arguments[k];
            if (a < kLiteralEnd) {
                continue;
            }
            if (older) {
                // On older data every reference is read as a value now, except that a this-event
                // self code with a negative id becomes 0.
                a = In(a, kThisEventSelfStart, kThisEventSelfEnd) && id < 0 ? 0 : GetOperandNumber(a);
            } else if (In(a, kThisEventSelfStart, kThisEventSelfEnd)) {
                if (id >= 0) {
                    // Stays a reference: 1100003 with id 6 gives 1100003 + 60 - 100000 = 1000063,
                    // the map-self code of event 6.
                    a = a + id * 10 - 100000;
                }
            } else if (!In(a, 1000000, 1100000) && !In(a, 2000000, 3000000)) {
                a = GetOperandNumber(a);
            }
        }
    }
    mapEventId = savedEvent;
    return resolved;
}
