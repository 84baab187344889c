// Common events: the game's numbered global command lists with their
// arguments and self-variable names, read from CommonEvent.dat and from
// ".common" files, and the run condition of a parallel common event.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "game/data/data_file.h"
#include "game/data/event_records.h"

// Run kinds: the low nibble of CommonEvent::trigger.
constexpr uint8_t kCommonEventCalledOnly = 0;
constexpr uint8_t kCommonEventAutomatic = 1; // started by the main interpreter while the condition holds
constexpr uint8_t kCommonEventParallel = 2;  // runs in parallel while the condition holds
constexpr uint8_t kCommonEventParallelAlways = 3;

constexpr size_t kCommonEventArgumentNames = 11;
constexpr size_t kCommonEventArguments = 10;
constexpr size_t kCommonEventArgumentDefaults = 5;
constexpr size_t kCommonEventSelfVariables = 100;

struct CommonEvent {
    int32_t id = 0; // always its position in the list
    std::string name;
    // Low nibble: run kind; high nibble: comparison (0 >, 1 >=, 2 =, 3 <=,
    // 4 <, 5 !=, 6 all bits of the constant set).
    uint8_t trigger = 0x20;
    int32_t conditionCode = 2000000; // VariableCode of the left side
    int32_t conditionConstant = 0;
    uint8_t numberArgumentCount = 0;
    uint8_t stringArgumentCount = 0;
    std::vector<EventCommand> commands{EventCommand{}}; // ends with code -1 after reading
    std::vector<uint8_t> options{0};
    std::string note; // stored only when there is an option byte
    std::vector<std::string> argumentNames = std::vector<std::string>(kCommonEventArgumentNames);
    std::vector<uint8_t> argumentKinds = std::vector<uint8_t>(kCommonEventArguments, 0);
    std::vector<std::vector<std::string>> argumentChoiceTexts =
        std::vector<std::vector<std::string>>(kCommonEventArguments);
    std::vector<std::vector<int32_t>> argumentChoiceValues = std::vector<std::vector<int32_t>>(kCommonEventArguments);
    std::vector<int32_t> argumentDefaults = std::vector<int32_t>(kCommonEventArgumentDefaults, 0);
    std::vector<std::string> selfVariableNames = std::vector<std::string>(kCommonEventSelfVariables);
    int32_t extraNumber1 = 0;
    std::string extraText1;
    int32_t extraNumber2 = -1;
    std::string extraText2;

    uint8_t RunKind() const { return trigger & 0x0F; }

    // Reads one record over this entry: the argument lists are reset first,
    // the other fields keep what the record does not store (option bytes
    // beyond its count, the note without option bytes, the later sections).
    // False for a damaged record: a start or section byte 0, no commands, or
    // data that ends early. An unknown section byte shows the version message;
    // reading then goes on as the record's form says.
    bool Read(DataFileCursor &cursor);

    // Whether the parallel common event numbered `number` (this entry) runs:
    // kind 3 always, kind 2 while its condition holds, other kinds never. A
    // condition code of a self variable (1,600,000 - 1,699,999) reads this
    // common event's own self variable.
    bool CheckRunCondition(int32_t number, const VariableNumberReader &readNumber) const;

    friend bool operator==(const CommonEvent &, const CommonEvent &) = default;
};

// The common-event list. A deque, so entries never move when ".common" files
// make it grow while interpreters refer to them.
extern std::deque<CommonEvent> CommonEvents;

// Appends default entries or drops entries at the end until the list holds
// `count` (a negative count empties it), then numbers every entry by position.
void ResizeCommonEventList(int32_t count);

// Reads CommonEvent.dat: `fileName` relative to the data folder, normally
// "BasicData/CommonEvent.dat". 1 when loaded; 0 after a message box (missing
// file, version or trailer byte not known, data id mismatch with Game.dat, a
// damaged record). A checksum mismatch runs the damaged-file procedure.
int LoadCommonEventFile(const std::string &fileName);

// Reads a ".common" file into the list from `firstPosition` on; the list only
// grows and is renumbered. The number of records, or -1 when the file cannot
// be opened, its magic is not known or its records are damaged (then the list
// is unchanged). The caller has checked the path.
int32_t LoadExtraCommonEventFile(const std::string &path, int32_t firstPosition);

// A slot of the map's parallel common events: the common event's number and
// its interpreter while it runs (none otherwise).
template <typename Interpreter> struct ParallelCommonEventSlot {
    int32_t commonEvent = 0;
    std::unique_ptr<Interpreter> interpreter;
};

// Applies the run condition to a slot: a slot that runs and has no
// interpreter gets the one `makeInterpreter` returns (reset, no command list,
// marked parallel); one that has an interpreter keeps it unchanged; a slot
// that does not run loses its interpreter. A number outside the list never
// runs. Returns whether the slot runs.
template <typename Interpreter, typename MakeInterpreter>
bool UpdateParallelCommonEventSlot(ParallelCommonEventSlot<Interpreter> &slot, const VariableNumberReader &readNumber,
                                   MakeInterpreter makeInterpreter) {
    const int32_t number = slot.commonEvent;
    const bool runs = number >= 0 && static_cast<size_t>(number) < CommonEvents.size() &&
                      CommonEvents[static_cast<size_t>(number)].CheckRunCondition(number, readNumber);
    if (!runs) {
        slot.interpreter.reset();
    } else if (!slot.interpreter) {
        slot.interpreter = makeInterpreter();
    }
    return runs;
}
