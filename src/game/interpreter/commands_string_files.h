// The file, folder and query operations of the string command.
#pragma once

#include <cstdint>
#include <string>

class EventInterpreter;
struct EventCommand;

// Queries about the running map and its events, answered by the map area,
// which installs them at start-up.
struct MapStringQueryHooks {
    // Id of the map event of that name, -1 when none.
    int32_t (*mapEventIdFromName)(const std::string &name) = nullptr;
    // Name of the map event with that id; false when none.
    bool (*mapEventNameFromId)(int32_t id, std::string *name) = nullptr;
    // Number of the common event of that name, -1 when none.
    int32_t (*commonEventIdFromName)(const std::string &name) = nullptr;
    // Base tile image (0) or autotile image n (1..31) of the current tile set.
    bool (*tileFileName)(int32_t n, std::string *name) = nullptr;
    // Graphic file names of a character (-2 or less) or map event (0 or more).
    bool (*characterFileName)(const EventInterpreter &interpreter, int32_t n, std::string *names) = nullptr;
};
extern MapStringQueryHooks MapStringQueries;

// Operations 5, 6, 7 and 14 of the string command: the result text, or false
// when the command ends without storing.
bool RunStringFileOperation(EventInterpreter &interpreter, const EventCommand &command, int32_t operation,
                            const std::string &source, const std::string &target, std::string *result);
