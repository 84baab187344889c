// Processing-location and call-stack texts.
#include "game/interpreter/location_text.h"

#include "game/catalogue/catalogue.h"
#include "game/interpreter/event_interpreter.h"
#include "game/shell/format_text.h"
#include "game/shell/text_helpers.h"

namespace {

// The map-event and common-event parts are each left out when their id is -1; the line part always
// comes last and closes the bracket that BuildProcessingLocationText opens.
std::string LocationParts(int32_t mapEvent, int32_t commonEvent, int32_t line) {
    std::string text;
    if (mapEvent != -1) {
        text += FormatText(GetLocalizedText(u"マップEv %d "), mapEvent);
    }
    if (commonEvent != -1) {
        text += FormatText(GetLocalizedText(u"コモンEv %d "), commonEvent);
    }
    text += FormatText(GetLocalizedText(u"行 %d 】"), line);
    return text;
}

std::string Entry(const EventInterpreter &p) {
    const bool hasEvent = p.mapEventId != -1;
    const bool hasCommon = p.commonEventId != -1;
    // A caller's line already points past its call.
    const int32_t line = p.children.empty() ? p.line : p.line - 1;
    return FormatText("%s%s%s%s%s line%d", hasEvent ? "Ev" : "", hasEvent ? std::to_string(p.mapEventId).c_str() : "",
                      hasEvent ? " " : "", hasCommon ? "Common" : "",
                      hasCommon ? std::to_string(p.commonEventId).c_str() : "", line);
}

} // namespace

std::string GetInterpreterCallStackText(const EventInterpreter *p, bool innermostFirst) {
    if (p == nullptr) {
        return std::string();
    }
    std::string text;
    // Walks the caller links from p outward, so the entries stop at the outermost interpreter.
    if (innermostFirst) {
        for (const EventInterpreter *at = p; at != nullptr; at = at->caller) {
            if (!text.empty()) {
                // The separator goes only between entries, so a single interpreter yields one
                // entry with no arrow.
                text += " <- \r\n";
            }
            text += Entry(*at);
        }
        return text;
    }
    // Climbs to the outermost caller first, so the downward walk can also list interpreters below
    // p.
    const EventInterpreter *top = p;
    while (top->caller != nullptr) {
        top = top->caller;
    }
    for (const EventInterpreter *at = top; at != nullptr;
         at = at->children.empty() ? nullptr : at->children.front().get()) {
        if (!text.empty()) {
            text += " -> \r\n";
        }
        text += Entry(*at);
    }
    return text;
}

std::string BuildProcessingLocationText() {
    std::string text = GetLocalizedText(u"処理地点:【");
    const EventInterpreter *s = ExecutingInterpreter;
    // With no executing interpreter, the text falls back to the last recorded location and has no
    // caller chain.
    if (s == nullptr) {
        return text + LocationParts(CurrentLocation.mapEvent, CurrentLocation.commonEvent, CurrentLocation.line);
    }
    text += LocationParts(s->mapEventId, s->commonEventId, s->line);
    if (s->caller != nullptr) {
        text += "       <=[ ";
        // Starts at the direct caller because s is already shown, and removes the line breaks so
        // the chain stays on one line.
        text += ReplaceAll(GetInterpreterCallStackText(s->caller, true), "\r\n", "");
        text += " ]";
    }
    return text;
}
