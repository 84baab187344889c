// The dispatch table from command codes to their handlers. Each command
// family installs its handlers; a code whose family is not built yet reaches
// CommandNotBuiltYet, which writes an error line and moves on.
#pragma once

#include <cstdint>

#include "game/data/event_records.h"

class EventInterpreter;

// kNext: the dispatcher takes the next command itself after the handler.
// kHandler: the handler's true or false goes back to the run loop.
enum class CommandResult { kNext, kHandler };

using CommandHandler = bool (*)(EventInterpreter &interpreter, const EventCommand &command);

// Installs the handler of a code (0 to 10,001).
void SetCommandHandler(int32_t code, CommandHandler handler, CommandResult result);

// Writes "Command %d is not built yet" (once per code) to the error log and
// standard error, and goes on with the next command.
bool CommandNotBuiltYet(EventInterpreter &interpreter, const EventCommand &command);
