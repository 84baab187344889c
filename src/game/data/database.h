// The three databases (user, changeable, system). A database is a list of
// types; a type is a table whose columns are items (number or string items)
// and whose rows are data. The values come from a ".dat" file, the names and
// per-item settings from the ".project" file beside it. This header holds the
// records, both file forms, the loading of the three databases, the name index
// and the access to single values by (type, data, item), with its error boxes
// and default values.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/data/data_file.h"
#include "game/data/storage_generation.h"

struct SaveCursor;

// DatabaseKind values.
using DatabaseKind = int32_t;
constexpr DatabaseKind kUserDatabase = 0;
constexpr DatabaseKind kChangeableDatabase = 1;
constexpr DatabaseKind kSystemDatabase = 2;

// Item kind codes: 1000 + s is a number item in slot s of every datum's
// numbers, 2000 + s a string item in slot s of its strings.
constexpr int32_t kNumberItemKind = 1000;
constexpr int32_t kStringItemKind = 2000;
constexpr size_t kItemSpecialSettingCount = 100;
// The most data a type may hold after an insertion.
constexpr int32_t kMaximumInsertedDataCount = 10000;
// The most data a stored type may give when its data take no bytes (a type
// without items); beyond it the file is damaged, never an allocation.
constexpr int32_t kMaximumEmptyDataCount = 100000;

// Reads one string of a type record: the data-file rule, or save data's own.
using DatabaseTextReader = std::string (*)(ByteCursor &cursor);

// One datum: its number and string values by slot.
struct DatabaseEntry {
    std::vector<int32_t> numbers;
    std::vector<std::string> strings{std::string()};

    // The lists are first resized to numberCount and stringCount.
    bool Read(ByteCursor &cursor, int32_t numberCount, int32_t stringCount,
              DatabaseTextReader readText = ReadDataFileString);
    // Writes the datum, first growing the lists to the counts.
    void Write(SaveCursor &cursor, int32_t numberCount, int32_t stringCount);
    friend bool operator==(const DatabaseEntry &, const DatabaseEntry &) = default;
};

// One type's values.
struct DatabaseTypeData {
    std::vector<int32_t> itemKinds{kStringItemKind};
    std::vector<DatabaseEntry> data{DatabaseEntry{}};
    int32_t layoutCode = -2; // the record's negative lead value, -2 when it had none
    // Where data names come from: 0 the definition, 1 the first string item,
    // 2 the nearest type above not using 2, 10000 / 20000 / 30000 + t type t of
    // the system / user / changeable database.
    int32_t dataNameSource = 0;

    // One type record. False when the data ends early or a count cannot fit
    // (the type is then partly read).
    bool Read(ByteCursor &cursor, DatabaseTextReader readText = ReadDataFileString);
    int32_t NumberItemCount() const;
    int32_t StringItemCount() const;
    friend bool operator==(const DatabaseTypeData &, const DatabaseTypeData &) = default;
};

// One type's names and per-item settings.
struct DatabaseTypeDef {
    std::string name;
    std::string memo;
    std::vector<std::string> dataNames{std::string()};
    std::vector<std::string> itemNames{std::string()};
    std::vector<uint8_t> itemSpecialSettings = std::vector<uint8_t>(kItemSpecialSettingCount, 0);
    std::vector<std::string> itemSpecialStrings{std::string()};
    std::vector<std::vector<std::string>> itemChoiceTexts{{}};
    std::vector<std::vector<int32_t>> itemChoiceValues{{}};
    std::vector<int32_t> itemDefaults{0}; // the value a number item takes in a new or reset datum

    // One definition record of a ".project" file; the per-item lists keep one
    // entry per item (stored entries beyond are read and dropped). False when
    // the data ends early or a count is negative or cannot fit.
    bool Read(DataFileCursor &cursor);
    friend bool operator==(const DatabaseTypeDef &, const DatabaseTypeDef &) = default;
};

class Database {
public:
    DatabaseKind kind = kChangeableDatabase;
    // The three global databases, to follow data names into another database;
    // null until BuildDatabaseNameIndex.
    Database *systemDatabase = nullptr;
    Database *userDatabase = nullptr;
    Database *changeableDatabase = nullptr;
    std::vector<DatabaseTypeData> types;
    std::vector<DatabaseTypeDef> definitions;

    // An empty database; DatabaseFileVersion becomes 0xC1.
    Database();
    // Takes kind and pointers by copy and the lists by move; `other` is left empty.
    void MoveFrom(Database &other);

    // Reads DataFolder + stem + ".dat" and ".project" (stems such as
    // "BasicData/DataBase"). 1 after both were read; 0 for a ".dat" version
    // byte not known (silently, nothing changed), or after a message box for a
    // bad closing byte or damaged data (what was read stays). A file that
    // cannot be opened ends the program with code 1 after a message box.
    int Load(const std::string &stem);
    // Reads only the ".project" definitions of `stem` (the same rules as Load).
    int LoadDefinitions(const std::string &stem);
    // LoadDefinitions for a database without definitions yet, from a copy
    // kept since the file was last read: a save block's read takes them from
    // the game's files every time. The copy is dropped when the databases are
    // loaded again and when the file on disk changes size, time or identity.
    int LoadDefinitionsKept(const std::string &stem);

    // ---- Save data. The block: lead byte 111, the type count, then each type
    // in the negative-lead ".dat" record form.
    void WriteSaveBlock(SaveCursor &cursor);
    // Reads a block into this database, rereads the definitions from the
    // game's files and upgrades the structure to them (types added, items
    // extended with their defaults). False when the data ends before the type
    // count or, with reportMissing, when the block has no types (after a box;
    // the database is then unchanged). A shortage inside the records only sets
    // the cursor's overflow flag.
    bool ReadSaveBlock(SaveCursor &cursor, bool reportMissing);
    // Gives `type` `count` items of the classes (1 number, 2 string) given,
    // renumbers the kind codes and fills new items of every datum (numbers
    // from `defaults`, 0 past its end; strings "").
    void ExtendTypeItems(int32_t type, const std::vector<int32_t> &itemClasses, int32_t count,
                         const std::vector<int32_t> &defaults);

    // ---- Queries. A bad number shows an error box and sets
    // DatabaseAccessErrorFlag, except where noted.
    int32_t GetDataCount(int32_t type) const;              // -1 for a bad type, silently
    int32_t GetItemCount(int32_t type) const;              // 0 for a bad type, silently
    int32_t GetItemKind(int32_t type, int32_t item) const; // 1 number, 2 string, -1 bad, silently
    // The storage of a number cell, null unless type, data and item exist and
    // the item is a number item; valid until the type is resized.
    int32_t *GetNumberSlot(int32_t type, int32_t data, int32_t item);
    // 0 for a bad type or item; the item's default for a missing datum (the
    // changeable database shows no box then); 0 for a string item, silently.
    int32_t GetNumber(int32_t type, int32_t data, int32_t item) const;
    // "<<ERROR>>" for a bad number or a number item; a missing datum of the
    // changeable database reads "" (string item) without a box. `alsoInto`
    // receives a copy of a text read successfully.
    std::string GetText(int32_t type, int32_t data, int32_t item, std::string *alsoInto = nullptr) const;
    // False when the cell is not a number (string) item of an existing type and
    // datum. With the changeable database missing: the box, true, nothing stored.
    bool SetNumber(int32_t type, int32_t data, int32_t item, int32_t value);
    bool SetText(int32_t type, int32_t data, int32_t item, const std::string &value);
    std::string GetTypeName(int32_t type) const; // "×NoData" (catalogue text) when absent
    // Callers pass depth 0; "×LoopError" past 50 levels of references.
    std::string GetDataName(int32_t type, int32_t data, int32_t depth) const;
    std::string GetItemName(int32_t type, int32_t item) const;

    // ---- Editing.
    // The type's data count becomes exactly `count` (a negative count as 0); new
    // data hold the items' defaults. A bad type shows a box (no error flag).
    void SetDataCount(int32_t type, int32_t count);
    // The type count becomes exactly `count`; new types have one string item
    // and one datum.
    void SetTypeCount(int32_t count);
    // These three always work on the global changeable database.
    // A datum back to its items' defaults.
    static void ResetEntry(int32_t type, int32_t data);
    // `count` new data before `position` (the type first grows up to
    // position); false for bad numbers or beyond 10,000 data.
    static bool InsertEntries(int32_t type, int32_t position, int32_t count);
    // Removes data from `position` on, as many of `count` as exist.
    static bool RemoveEntries(int32_t type, int32_t position, int32_t count);

    // ---- CSV text of one type: a UTF-8 signature, a header line of quoted
    // item names, then one line per datum (numbers in decimal, texts quoted
    // with inner quotes doubled), each value followed by a comma, lines ending
    // in CR LF. Types with more than 100 items are cut to 100.
    std::string BuildCsvText(int32_t type, int32_t first, int32_t count) const;
    // Creates or replaces the file whole; false when it cannot be written
    // whole, and then the old file stays as it was.
    bool ExportCsv(const std::string &path, int32_t type, int32_t first, int32_t count) const;
    // The rows of the file's text (see ParseCsvText); 0 after an error box
    // when the file cannot be opened.
    int32_t ImportCsv(const std::string &path, int32_t type, int32_t first, int32_t maxRows, bool store);
    // Reads rows after the header line into data first, first + 1, ... (only
    // data that exist; with store false nothing is written) and returns the
    // rows found, at most maxRows (0 read as 1). The last field of a line is
    // never stored; a last line without its line feed still counts.
    int32_t ParseCsvText(const std::string &text, int32_t type, int32_t first, int32_t maxRows, bool store);

    // "ユーザDB", "可変DB", "システムDB" (catalogue texts) or "Error DB".
    std::string DisplayName() const;
    // The changeable database with no types (a save written value by value).
    bool IsMissing() const { return kind == kChangeableDatabase && types.empty(); }

private:
    StorageMoveCounter moveCounter_; // assigning a whole database moves its cells
};

// The three global databases.
extern Database SystemDatabase;
extern Database UserDatabase;
extern Database ChangeableDatabase;

// The version byte of the ".dat" file read last; 0xC1 after any Database is made.
extern int32_t DatabaseFileVersion;
// Set by a read or write that showed an error box; the interpreter reports and clears it.
extern int32_t DatabaseAccessErrorFlag;

// Per type of the changeable database as read at start-up: its data count,
// each item's class (kind / 1000) and each item's default.
extern std::vector<int32_t> InitialDataCounts;
extern std::vector<std::vector<int32_t>> InitialItemClasses;
extern std::vector<std::vector<int32_t>> InitialItemDefaults;

// Names to numbers for one database; a name used twice maps to the lowest number.
struct DatabaseNames {
    std::unordered_map<std::string, int32_t> typeNumbers;
    std::vector<std::unordered_map<std::string, int32_t>> dataNumbers; // one map per type
    std::vector<std::unordered_map<std::string, int32_t>> itemNumbers; // one map per type
};
// Index 0 the changeable, 1 the system, 2 the user database.
constexpr int kDatabaseNameIndexCount = 3;
extern DatabaseNames DatabaseNameIndex[kDatabaseNameIndexCount];

// (Re)loads the databases: fresh system and user databases with ten spare
// data in system types 1-3, then, unless skipChangeable, a fresh changeable
// database and the Initial* lists.
void LoadDatabases(bool skipChangeable);
// Links the three databases and rebuilds DatabaseNameIndex.
void BuildDatabaseNameIndex();
// Keeps the data numbers of one type in step after `delta` data were inserted
// (delta > 0) or removed (delta < 0) at `position`; removed ones become -1.
void ShiftCachedDataNumbers(int databaseIndex, int32_t type, int32_t position, int32_t delta);
