// The records that map events and common events share: command lines, move
// routes with their steps, event pages with their start conditions, and the
// fixed part of a map event, with their stored forms.
//
// Every reader reads at the cursor's position and advances it. A reader
// returns false when the data is damaged (a count that is negative or cannot
// fit in the bytes left, or a read past the end: the cursor is then overrun);
// nothing is allocated for a count before it has been checked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/data/data_file.h"

// The number comparison the event commands name by kind: 0 a > b, 1 a >= b,
// 2 a == b, 3 a <= b, 4 a < b, 5 a != b, 6 every bit of b set in a; any
// other kind is false.
inline bool CompareNumbers(int32_t kind, int32_t a, int32_t b) {
    switch (kind) {
    case 0:
        return a > b;
    case 1:
        return a >= b;
    case 2:
        return a == b;
    case 3:
        return a <= b;
    case 4:
        return a < b;
    case 5:
        return a != b;
    case 6:
        return (a & b) == b;
    default:
        return false;
    }
}

// One step of a move route. Its text stays in the bytes as stored, never
// converted from the game's code page.
struct MoveCommand {
    uint8_t code = 0;
    std::vector<int32_t> arguments;
    std::string text;

    bool Read(ByteCursor &cursor);
    friend bool operator==(const MoveCommand &, const MoveCommand &) = default;
};

// The most commands a move route may hold; a stored count above it is refused.
constexpr int32_t kMaximumMoveRouteCommands = 65536;

// Bits of MoveRoute::characterFlags.
constexpr uint8_t kCharacterStepAnimation = 0x01;
constexpr uint8_t kCharacterWalkAnimation = 0x02;
constexpr uint8_t kCharacterDirectionFixed = 0x04;
constexpr uint8_t kCharacterPassThrough = 0x08;
constexpr uint8_t kCharacterOnTop = 0x10;
constexpr uint8_t kCharacterTall = 0x20;
constexpr uint8_t kCharacterHalfTileUp = 0x40;
constexpr uint8_t kCharacterHalfTileLeft = 0x80;
// Bits of MoveRoute::routeFlags.
constexpr uint8_t kRouteRepeat = 0x01;
constexpr uint8_t kRouteSkipBlocked = 0x02;
constexpr uint8_t kRouteWaitForEnd = 0x04;

struct MoveRoute {
    uint8_t moveType = 0; // 0 none, 1 custom route, 2 random, 3 approach the hero
    uint8_t animationSpeed = 3;
    uint8_t moveSpeed = 3;
    uint8_t moveFrequency = 3;
    uint8_t characterFlags = 3;
    uint8_t routeFlags = 2;
    std::vector<MoveCommand> commands;

    // The same form in data files and save data: six option bytes (animation
    // speed, move speed, move frequency, move type, character flags, route
    // flags), a 32-bit command count, the commands. A count above 65,536 is
    // refused: false with the commands left as they were and the cursor right
    // after the count, not overrun.
    bool Read(ByteCursor &cursor);
    // Passes over a route as Read reads it: the same result, and on success
    // the same position.
    static bool Skip(ByteCursor &cursor);
    // Appends the save form: the same, each command's text stored as its
    // length + 1 in one byte and its bytes with the terminating zero. The
    // count and length bytes cannot hold more than 255 arguments or a text of
    // 255 bytes or more: those are cut to 255 arguments and 254 bytes.
    void WriteToSave(std::vector<uint8_t> &out) const;
    friend bool operator==(const MoveRoute &, const MoveRoute &) = default;
};

class Database;
struct DatabaseEntry;

// A number that a precompiled command reads or writes: a literal, or the cell
// a VariableCode names, resolved once into the lists and indices that find it
// (VariableContext::MakeNumberReference). Its address is kept only together
// with the number storage generation it was found at (OperandCells), so loads,
// block growth and database resizes never leave a stale address in use.
struct NumberReference {
    enum class Kind : uint8_t { kLiteral, kBlock, kCommonSelf, kDatabase };
    Kind kind = Kind::kLiteral;
    uint8_t item = 0;             // the database item (0-99)
    int32_t value = 0;            // the literal, or the VariableCode it was made from
    int32_t list = 0;             // the number block, the common event, or the database type
    int32_t index = 0;            // the variable, the self variable, or the datum
    Database *database = nullptr; // one of the global databases

    bool IsLiteral() const { return kind == Kind::kLiteral; }
    static NumberReference Literal(int32_t literal) {
        NumberReference reference;
        reference.value = literal;
        return reference;
    }
    friend bool operator==(const NumberReference &, const NumberReference &) = default;
};

// The addresses of a fast form's operand cells, each taken at the number
// storage generation it holds (0: none yet). Not part of the form's value: a
// copy, which lives elsewhere, starts empty. A plain command that keeps its
// operands' cells here also keeps what of the running interpreter re-based
// them: its common event, its map event and the map it started on.
struct OperandCells {
    int32_t *cell[3] = {nullptr, nullptr, nullptr};
    uint64_t generation[3] = {0, 0, 0};
    int32_t commonEvent = -1;
    int32_t mapEvent = -1;
    int32_t startMap = -1;

    OperandCells() = default;
    OperandCells(const OperandCells &) {}
    OperandCells &operator=(const OperandCells &) {
        generation[0] = generation[1] = generation[2] = 0;
        return *this;
    }
    friend bool operator==(const OperandCells &, const OperandCells &) { return true; }
};

// Where a database form finds its cells: the data of its type (the first
// `count`) and the slot of its item in each datum's numbers, taken at the
// number storage generation it holds (0: none yet). Like OperandCells, not
// part of the form's value.
struct DatabaseRows {
    DatabaseEntry *data = nullptr;
    uint32_t count = 0;
    uint32_t slot = 0;
    uint64_t generation = 0;

    DatabaseRows() = default;
    DatabaseRows(const DatabaseRows &) {}
    DatabaseRows &operator=(const DatabaseRows &) {
        generation = 0;
        return *this;
    }
    friend bool operator==(const DatabaseRows &, const DatabaseRows &) { return true; }
};

// What a common-event call (command 210) with a literal target found for the
// interpreter that ran it: the callee, the cells its arguments are read from
// (a variable's, or `literal`), the callee's self numbers, and the caller's
// variable cell that takes the return value (null when there is none or it
// is no plain variable), taken at the number storage generation it holds
// for the interpreter's common event, map event and start map.
struct CallCells {
    const int32_t *argument[5] = {};
    int32_t literal[5] = {};
    int32_t argumentCount = 0;
    int32_t callee = -1;
    int32_t returnSelf = -1;  // the callee's return self variable when it was kept
    int32_t returnTarget = 0; // the caller's re-based code that takes it (0: none)
    int32_t *calleeSelf = nullptr;
    int32_t *returnCell = nullptr;
    uint64_t generation = 0;
    int32_t commonEvent = -1;
    int32_t mapEvent = -1;
    int32_t startMap = -1;
};

// A call's CallCells, made on its first quiet run. Like OperandCells, not part
// of the command's value: a copy starts without them.
struct KeptCallCells {
    std::unique_ptr<CallCells> cells;

    KeptCallCells() = default;
    KeptCallCells(const KeptCallCells &) {}
    KeptCallCells &operator=(const KeptCallCells &) {
        cells.reset();
        return *this;
    }
    KeptCallCells(KeptCallCells &&) noexcept = default;
    KeptCallCells &operator=(KeptCallCells &&other) noexcept {
        cells = std::move(other.cells);
        return *this;
    }
    friend bool operator==(const KeptCallCells &, const KeptCallCells &) { return true; }
};

// What the dispatcher runs for a precompiled command, laid out so that one
// switch reaches it: the handler, its numbers and up to three operands. Made
// from the command's code, jump targets and value references by the
// precompiler's last pass; handler 0 lets the code decide.
struct FastForm {
    uint8_t handler = 0;
    uint8_t op = 0;          // assignment operator or comparison kind
    uint8_t calculation = 0; // calculation of a variable operation
    uint8_t run = 0;         // variable operations: this one and those on the following lines, up to 255
    int32_t target[2] = {0, 0};
    NumberReference operand[3];
    mutable OperandCells cells; // filled on use
    mutable DatabaseRows rows;  // database forms: filled on use
    mutable KeptCallCells call; // calls: filled on use
    friend bool operator==(const FastForm &, const FastForm &) = default;
};

// One command line of an event's command list.
struct EventCommand {
    std::vector<int32_t> arguments{0}; // argument 0 is the command code
    uint8_t indent = 0;
    std::vector<std::string> strings;
    std::vector<MoveRoute> moveRoutes;            // empty, or the one route the command carries
    std::vector<int32_t> jumpTargets;             // filled by the common-event precompiler
    std::vector<NumberReference> valueReferences; // likewise
    FastForm fast;                                // likewise

    int32_t Code() const { return arguments.empty() ? 0 : arguments[0]; }
    bool Read(DataFileCursor &cursor);
    friend bool operator==(const EventCommand &, const EventCommand &) = default;
};

// The code of the line that ends every command list read from a file.
constexpr int32_t kEndOfCommandList = -1;

// The trigger, the four condition bytes and the operands of an event page.
// Condition byte: bit 0 in use; high nibble the comparison (0 >, 1 >=, 2 =,
// 3 <=, 4 <, 5 !=, 6 all bits of the right side set in the left side).
struct PageConditions {
    uint8_t trigger = 0; // 0 decide key, 1 automatic, 2 parallel, 3 hero touch, 4 event touch
    uint8_t conditions[4] = {0x20, 0x20, 0x20, 0x20};
    int32_t left[4] = {};
    int32_t right[4] = {};
    friend bool operator==(const PageConditions &, const PageConditions &) = default;
};

struct EventPage {
    int32_t tileGraphic = -1;
    std::string graphicName;
    uint8_t direction = 2;
    uint8_t pattern = 1;
    uint8_t opacity = 255;
    uint8_t blendMode = 0;
    PageConditions conditions;
    MoveRoute moveRoute;
    int32_t commandCount = 0;
    std::vector<EventCommand> commands{EventCommand{}};
    // [0] shadow, [1] horizontal reach, [2] vertical reach, [3] keep direction, more may follow.
    std::vector<uint8_t> options = std::vector<uint8_t>(3, 0);

    // The last command's code becomes -1 whatever the file says; a page stored
    // with no commands gets one such line.
    bool Read(DataFileCursor &cursor);
    bool ReadGraphic(DataFileCursor &cursor);
    friend bool operator==(const EventPage &, const EventPage &) = default;
};

// One event of a map file; the map reader reads its pages after the fixed part.
struct MapEventDef {
    int32_t id = -1;
    std::string name;
    int32_t x = 0;
    int32_t y = 0;
    int32_t pageCount = 1;
    std::vector<uint8_t> options;
    std::vector<EventPage> pages{EventPage{}};

    bool Read(DataFileCursor &cursor);
    friend bool operator==(const MapEventDef &, const MapEventDef &) = default;
};

// Reads the number of a VariableCode.
using VariableNumberReader = std::function<int32_t(int32_t code)>;

// True when every condition in use holds for map event `eventId`. The first
// condition not in use ends the test with true. Self-variable and this-event
// codes are turned into codes of this event before `readNumber` reads them.
bool CheckPageConditions(const PageConditions &conditions, int32_t eventId, const VariableNumberReader &readNumber);
