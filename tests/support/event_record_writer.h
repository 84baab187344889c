// Writes event records in their stored form, for fixtures of map files,
// common events and save data.
#pragma once

#include "game/data/event_records.h"
#include "support/data_file_writer.h"

void WriteMoveCommand(ByteWriter &out, const MoveCommand &command);
void WriteMoveRoute(ByteWriter &out, const MoveRoute &route);
// Strings through ByteWriter::String (so in its code page); a command carries
// a route when its moveRoutes are not empty.
void WriteEventCommand(ByteWriter &out, const EventCommand &command);
// Writes page.commands (its commandCount is not used) and page.options.
void WriteEventPage(ByteWriter &out, const EventPage &page);
// The fixed part of a map event; its pages are written by the caller.
void WriteMapEventDef(ByteWriter &out, const MapEventDef &event);
