// VariableContext: the variables of one game state and the one place where a
// VariableCode (a signed 32-bit number naming any value an event command can
// read or write) is decoded. Codes reach literals, self variables of map
// events and common events, the normal and spare variable blocks, string
// variables, random numbers, system variables and strings, the information
// fields of map events, the hero and followers, and the database cells. The
// context never fails hard: a code that names nothing reads a fixed value, and
// a wrong one shows the error box and play goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/event_records.h"
#include "game/data/save_cursor.h"
#include "game/data/storage_generation.h"

class Database;
class SystemState;

constexpr int32_t kNumberBlockCount = 10;
constexpr size_t kCommonSelfStringCount = 5;

// True when the code names a number (false for string slots and names).
bool IsNumberVariableCode(int32_t code);

class VariableContext {
public:
    // Empty lists, the global SystemState, then Reset.
    VariableContext();
    explicit VariableContext(SystemState *systemState);
    // The global is built during static initialisation, before the common
    // events and databases: ten empty blocks until start-up calls Reset.
    struct StaticInit {};
    explicit VariableContext(StaticInit);

    // Sizes the lists from the loaded common events and the system database;
    // the one-shot map number becomes -1.
    void Reset();

    // `changeableDatabase` stands for the global changeable database in the
    // changeable range when given.
    int32_t GetNumber(int32_t code, Database *changeableDatabase = nullptr) {
        if (int32_t *cell = VariableCell(code)) {
            oneShotMap = -1; // as every read of a variable takes it
            return *cell;
        }
        return GetOtherNumber(code, changeableDatabase);
    }
    void SetNumber(int32_t code, int32_t value, Database *changeableDatabase = nullptr) {
        if (int32_t *cell = VariableCell(code)) {
            oneShotMap = -1;
            *cell = value;
            return;
        }
        SetOtherNumber(code, value, changeableDatabase);
    }
    // The cell of a normal or spare variable or of a common event's self
    // number (not 5-9, the self strings) that exists; null for every other
    // code, which the general forms below decode, with their errors.
    int32_t *VariableCell(int32_t code) {
        constexpr int32_t kBlocksStart = 2000000;
        constexpr int32_t kBlockSize = 100000;
        constexpr int32_t kCommonSelfStart = 15000000;
        constexpr int32_t kCommonSelfSize = 100;
        const uint32_t inBlocks = static_cast<uint32_t>(code) - kBlocksStart;
        if (inBlocks < static_cast<uint32_t>(kNumberBlockCount * kBlockSize)) {
            return CellOf(numberBlocks, static_cast<int32_t>(inBlocks / kBlockSize),
                          static_cast<int32_t>(inBlocks % kBlockSize));
        }
        const uint32_t inCommonSelf = static_cast<uint32_t>(code) - kCommonSelfStart;
        if (inCommonSelf < 1000000) {
            const int32_t s = static_cast<int32_t>(inCommonSelf % kCommonSelfSize);
            return s >= 5 && s <= 9
                       ? nullptr
                       : CellOf(commonSelfNumbers, static_cast<int32_t>(inCommonSelf / kCommonSelfSize), s);
        }
        return nullptr;
    }
    // Self variable n of map event `event` on map `map`, when it exists.
    int32_t *MapSelfCell(int32_t map, int32_t event, int32_t n) {
        if (Holds(mapSelfVariables, map)) {
            std::vector<std::vector<int32_t>> &events = mapSelfVariables[static_cast<size_t>(map)];
            if (Holds(events, event)) {
                std::vector<int32_t> &values = events[static_cast<size_t>(event)];
                if (Holds(values, n)) {
                    return &values[static_cast<size_t>(n)];
                }
            }
        }
        return nullptr;
    }
    std::string GetString(int32_t code, Database *changeableDatabase = nullptr);
    void SetString(int32_t code, Database *changeableDatabase, const std::string &value);

    // The storage cell of a number, or null when there is none and the caller
    // must go through GetNumber and SetNumber. `commonEventIndex` is the common
    // event whose list is being compiled (for this-common-event codes).
    int32_t *GetNumberSlot(int32_t code, int32_t commonEventIndex);
    // The cell GetNumberSlot gives, as a reference that finds it again on every
    // use; false when there is none now.
    bool MakeNumberReference(int32_t code, int32_t commonEventIndex, NumberReference *reference);
    // The cell a reference names now, or null (a literal, or a cell that no
    // longer exists); the same cell GetNumberSlot gives for its code.
    int32_t *ReferencedCell(const NumberReference &reference) {
        using Kind = NumberReference::Kind;
        if (reference.kind == Kind::kBlock || reference.kind == Kind::kCommonSelf) {
            return CellOf(reference.kind == Kind::kBlock ? numberBlocks : commonSelfNumbers, reference.list,
                          reference.index);
        }
        return reference.kind == Kind::kDatabase ? ReferencedDatabaseCell(reference) : nullptr;
    }

    // System variables (9,000,000 + n) and system strings (9,900,000 + n).
    int32_t GetSystemVariable(int32_t n);
    void SetSystemVariable(int32_t n, int32_t value);
    std::string GetSystemString(int32_t n);
    std::string SetSystemString(int32_t n, const std::string &value);

    // The variable block of save data at the cursor. Reading checks every count
    // against the bytes left first; a block that does not fit sets the cursor's
    // overflow flag (or is refused for a bad count) and leaves this context and
    // the random generator unchanged.
    bool WriteSaveBlock(SaveCursor &cursor) const;
    bool ReadSaveBlock(SaveCursor &cursor, bool restoreRandom);

    SystemState *systemState = nullptr;
    // When 0 or more, the next number get or set of a map-event self variable
    // uses this map instead of the current one.
    int32_t oneShotMap = -1;
    // [map][event][variable 0-9]; grows on write.
    std::vector<std::vector<std::vector<int32_t>>> mapSelfVariables;
    // Block 0 the normal variables, 1-9 the spare variables.
    std::vector<std::vector<int32_t>> numberBlocks;
    std::vector<std::string> stringVariables;
    // Per common event: self variables 0-99 (5-9 unused) and self strings 5-9.
    std::vector<std::vector<int32_t>> commonSelfNumbers;
    std::vector<std::vector<std::string>> commonSelfStrings;

private:
    StorageMoveCounter moveCounter_; // assigning a whole context moves its cells
    // Bounds are compared in bytes, which costs a multiply instead of a division.
    template <typename T> static bool Holds(const std::vector<T> &values, int32_t index) {
        return static_cast<size_t>(index) * sizeof(T) < static_cast<size_t>(values.size() * sizeof(T));
    }
    static int32_t *CellOf(std::vector<std::vector<int32_t>> &lists, int32_t list, int32_t index) {
        if (Holds(lists, list)) {
            std::vector<int32_t> &values = lists[static_cast<size_t>(list)];
            if (Holds(values, index)) {
                return &values[static_cast<size_t>(index)];
            }
        }
        return nullptr;
    }
    static int32_t *ReferencedDatabaseCell(const NumberReference &reference);
    int32_t GetOtherNumber(int32_t code, Database *changeableDatabase);
    void SetOtherNumber(int32_t code, int32_t value, Database *changeableDatabase);
    // Clears the one-shot map number and returns what it held.
    int32_t TakeMap();
    int32_t GetDatabaseNumber(int32_t code, Database *changeableDatabase);
    void SetDatabaseValue(int32_t code, Database *changeableDatabase, const int32_t *number, const std::string *text);
    int32_t GetCharacterField(int32_t code);
    void SetCharacterField(int32_t code, int32_t value);
};

// The running game's variables.
extern VariableContext GlobalVariables;

// The number reader that page conditions and common-event run conditions take:
// numbers read through `context`.
VariableNumberReader NumberReaderOf(VariableContext &context);
