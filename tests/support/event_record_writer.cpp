/*
 * Writes each record field by field in a fixed order through chained ByteWriter calls. A count
 * precedes each list, and the same route writer serves both commands and pages.
 */
#include "support/event_record_writer.h"

// Counts go in one byte, so a list must have fewer than 256 items; the text length counts the
// trailing zero, so "ab" is written as 3, 'a', 'b', 0.
void WriteMoveCommand(ByteWriter &out, const MoveCommand &command) {
    out.Byte(command.code).Byte(static_cast<uint8_t>(command.arguments.size()));
    for (int32_t argument : command.arguments) {
        out.Int32(argument);
    }
    out.Byte(static_cast<uint8_t>(command.text.size() + 1)).Raw(command.text).Byte(0);
}

void WriteMoveRoute(ByteWriter &out, const MoveRoute &route) {
    out.Byte(route.animationSpeed).Byte(route.moveSpeed).Byte(route.moveFrequency);
    out.Byte(route.moveType).Byte(route.characterFlags).Byte(route.routeFlags);
    out.Int32(static_cast<int32_t>(route.commands.size()));
    for (const MoveCommand &command : route.commands) {
        WriteMoveCommand(out, command);
    }
}

// Only the first move route is written, after a flag byte of 1; extra routes are dropped.
void WriteEventCommand(ByteWriter &out, const EventCommand &command) {
    out.Byte(static_cast<uint8_t>(command.arguments.size()));
    for (int32_t argument : command.arguments) {
        out.Int32(argument);
    }
    out.Byte(command.indent).Byte(static_cast<uint8_t>(command.strings.size()));
    for (const std::string &text : command.strings) {
        out.String(text);
    }
    out.Byte(command.moveRoutes.empty() ? 0 : 1);
    if (!command.moveRoutes.empty()) {
        WriteMoveRoute(out, command.moveRoutes[0]);
    }
}

// The condition arrays are written whole, with no count, so their sizes are fixed by the type.
void WriteEventPage(ByteWriter &out, const EventPage &page) {
    out.Byte(0x0F);
    out.Int32(page.tileGraphic).String(page.graphicName);
    out.Byte(page.direction).Byte(page.pattern).Byte(page.opacity).Byte(page.blendMode);
    out.Byte(page.conditions.trigger);
    for (uint8_t condition : page.conditions.conditions) {
        out.Byte(condition);
    }
    for (int32_t operand : page.conditions.left) {
        out.Int32(operand);
    }
    for (int32_t operand : page.conditions.right) {
        out.Int32(operand);
    }
    WriteMoveRoute(out, page.moveRoute);
    out.Int32(static_cast<int32_t>(page.commands.size()));
    for (const EventCommand &command : page.commands) {
        WriteEventCommand(out, command);
    }
    out.Int32(static_cast<int32_t>(page.options.size())).Raw(page.options);
    out.Byte(0x7A);
}

// pageCount is written as given, so the caller must follow it with that many pages.
void WriteMapEventDef(ByteWriter &out, const MapEventDef &event) {
    out.Int32(0x1357924B).Int32(event.id).String(event.name).Int32(event.x).Int32(event.y);
    out.Int32(event.pageCount).Int32(static_cast<int32_t>(event.options.size())).Raw(event.options);
}
