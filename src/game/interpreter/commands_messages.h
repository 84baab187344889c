// The message and choice commands (101 message, 102 choices, 104 close the
// choice window, 105 close the message window) and the debug-text commands
// (106 debug text and its message-box and watch forms, 107 clear).
#pragma once

#include <set>

#include "game/data/event_records.h"

class EventInterpreter;

bool CmdMessage(EventInterpreter &interpreter, const EventCommand &command);
bool CmdChoices(EventInterpreter &interpreter, const EventCommand &command);
bool CmdSetChoiceFlag(EventInterpreter &interpreter, const EventCommand &command);
bool CmdSetMessageFlag(EventInterpreter &interpreter, const EventCommand &command);
bool CmdDebugText(EventInterpreter &interpreter, const EventCommand &command);
bool CmdClearDebugText(EventInterpreter &interpreter, const EventCommand &command);

// Picture numbers watched in test play ("PictureWatch:" debug texts); the
// picture commands trace them.
extern std::set<int32_t> PictureWatchList;
