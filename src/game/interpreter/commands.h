// The command handlers of the families built so far, for the dispatch table,
// and the text-code services they use.
#pragma once

#include <cstdint>
#include <string>

#include "game/data/event_records.h"

class EventInterpreter;

// Text codes of compiled text: expansion and search. The compiled-text area
// installs them; until then texts are used as written and searched plainly.
struct TextCodeHooks {
    std::string (*expand)(const std::string &text, int32_t mapEvent, int32_t commonEvent, int32_t map,
                          int32_t option) = nullptr;
    // The byte position of `search` in `text`, -1 when absent.
    int32_t (*find)(const std::string &text, const std::string &search) = nullptr;
};
extern TextCodeHooks TextCodes;

std::string ExpandCommandText(const EventInterpreter &interpreter, const std::string &text, int32_t map,
                              int32_t option);

// Common-event names to numbers for the call by name; a name used twice maps
// to the lowest number until a ".common" file brings a new one.
void BuildCommonEventNameIndex();

// Conditions and branch blocks.
bool CmdConditionNumber(EventInterpreter &interpreter, const EventCommand &command);
bool CmdConditionString(EventInterpreter &interpreter, const EventCommand &command);
bool CmdCaseMarker(EventInterpreter &interpreter, const EventCommand &command);
bool CmdCaseEnd(EventInterpreter &interpreter, const EventCommand &command);
bool CmdBranchEnd(EventInterpreter &interpreter, const EventCommand &command);
// Loops, labels and jumps.
bool CmdLoop(EventInterpreter &interpreter, const EventCommand &command);
bool CmdLoopCount(EventInterpreter &interpreter, const EventCommand &command);
bool CmdBreakLoop(EventInterpreter &interpreter, const EventCommand &command);
bool CmdContinueLoop(EventInterpreter &interpreter, const EventCommand &command);
bool CmdLoopEnd(EventInterpreter &interpreter, const EventCommand &command);
bool CmdJumpToLabel(EventInterpreter &interpreter, const EventCommand &command);
// Common-event calls.
bool CmdCallCommonEvent(EventInterpreter &interpreter, const EventCommand &command);
bool CmdInsertCommonEvent(EventInterpreter &interpreter, const EventCommand &command);
bool CmdReserveEvent(EventInterpreter &interpreter, const EventCommand &command);
// Flow and screen hold.
bool CmdAbortEvent(EventInterpreter &interpreter, const EventCommand &command);
bool CmdEraseEvent(EventInterpreter &interpreter, const EventCommand &command);
bool CmdReturnToTitle(EventInterpreter &interpreter, const EventCommand &command);
bool CmdEndGame(EventInterpreter &interpreter, const EventCommand &command);
bool CmdHideScreen(EventInterpreter &interpreter, const EventCommand &command);
bool CmdShowScreen(EventInterpreter &interpreter, const EventCommand &command);
bool CmdWait(EventInterpreter &interpreter, const EventCommand &command);
