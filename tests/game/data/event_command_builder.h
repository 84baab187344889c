// Builds one event command from its arguments and strings, for the loader
// tests that write and read event lists.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/data/event_records.h"

inline EventCommand Command(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
    EventCommand command;
    command.arguments = std::move(arguments);
    command.strings = std::move(strings);
    return command;
}
