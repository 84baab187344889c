/*
 * Loads the system, user and changeable databases from their ".dat" value files and ".project"
 * definition files, and builds the name-to-number index over them. Database::Load reads the value
 * file type by type through DatabaseTypeData::Read and DatabaseEntry::Read, checks the closing
 * version byte and the checksum, then calls LoadDefinitions to read the DatabaseTypeDef records.
 * DatabaseFileVersion is shared state: Load sets it from the file, and DatabaseTypeDef::Read
 * checks it to decide whether per-item settings follow the memo. LoadDatabases must run before
 * BuildDatabaseNameIndex, which links the three globals and fills DatabaseNameIndex.
 * ShiftCachedDataNumbers keeps that index in step with later insertions and removals.
 */
#include "game/data/database.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "game/catalogue/catalogue.h"
#include "game/data/data_file.h"
#include "game/data/text_encoding.h"
#include "game/shell/format_text.h"
#include "game/shell/runtime_values.h"
#include "rezov/base/message_box.h"
#include "rezov/base/process_end.h"

// Every Database constructor sets this back to the same value, and Load overwrites it with the
// version byte it reads, so it follows the last database made or loaded.
int32_t DatabaseFileVersion = 0xC1;
int32_t DatabaseAccessErrorFlag = 0;

Database SystemDatabase;
Database UserDatabase;
Database ChangeableDatabase;

// These three lists are filled only by LoadDatabases when the changeable database is loaded, with
// one entry per changeable type.
std::vector<int32_t> InitialDataCounts;
std::vector<std::vector<int32_t>> InitialItemClasses;
std::vector<std::vector<int32_t>> InitialItemDefaults;
DatabaseNames DatabaseNameIndex[kDatabaseNameIndexCount];

namespace {

// This inclusive range of version bytes is accepted both as the ".dat" lead byte and as its
// closing byte. kFirstVersion also marks definition records that carry no per-item settings.
constexpr uint8_t kFirstVersion = 0xC0;
constexpr uint8_t kLastVersion = 0xC3;
// The fewest bytes a type record (lead value, data count) and a definition
// record (name, two counts, memo) take.
constexpr size_t kMinimumTypeBytes = 8;
constexpr size_t kMinimumDefinitionBytes = 16;
// This is the per-string minimum passed to CountFits when a count of strings is checked.
constexpr size_t kMinimumStringBytes = 4;

bool IsVersionByte(uint8_t value) {
    return value >= kFirstVersion && value <= kLastVersion;
}

// The same two ranges decide how many number and string slots a datum has, so a kind outside both,
// such as 3000, takes no slot at all.
bool IsNumberKind(int32_t kind) {
    return kind >= 1000 && kind <= 1999;
}

bool IsStringKind(int32_t kind) {
    return kind >= 2000 && kind <= 2999;
}

// This never returns: it shows the path in a message box and ends the process with code 1, so
// callers need no failure path for a file that cannot be opened.
[[noreturn]] void ExitForMissingFile(const std::string &path) {
    const std::string text =
        FormatText(GetLocalizedText(u"データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%"
                                    u"s\r\nのファイルがあるか確認してください"),
                   path.c_str());
    ShowMessageBoxUtf8(GetLocalizedText(u"読み込みエラー"), text.c_str());
    EndProcess(1);
}

// It always returns 0, so callers can return its result directly as the load outcome.
int ReportDamagedDatabase(const std::string &stem) {
    const std::string text =
        FormatText(GetLocalizedText(u"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"),
                   stem.c_str());
    ShowMessageBoxUtf8("MsgBox", text.c_str());
    return 0;
}

// Reads a count and then `count` values; those at positions below `keep` are
// stored into `values` (which keeps its size), the rest are read and dropped.
template <typename Value, typename ReadOne>
bool ReadIntoFirst(ByteCursor &cursor, std::vector<Value> &values, size_t keep, size_t minimumBytes, ReadOne readOne) {
    const int32_t count = cursor.ReadInt32();
    // A rejected count stops here, before the loop, and leaves `values` untouched.
    if (cursor.overrun || !cursor.CountFits(count, minimumBytes)) {
        return false;
    }
    // Every stored value is read even when it is dropped, so the cursor ends after the list. For
    // example, count 5 with keep 3 stores values 0-2 and skips 3-4, while count 2 with keep 3
    // leaves values[2] as it was.
    for (int32_t i = 0; i < count && !cursor.overrun; ++i) {
        Value value = readOne();
        if (static_cast<size_t>(i) < keep && static_cast<size_t>(i) < values.size()) {
            values[static_cast<size_t>(i)] = std::move(value);
        }
    }
    return !cursor.overrun;
}

// A count and that many strings, the list resized to the count.
bool ReadStringList(DataFileCursor &cursor, std::vector<std::string> &values) {
    const int32_t count = cursor.ReadInt32();
    if (cursor.overrun || !cursor.CountFits(count, kMinimumStringBytes)) {
        return false;
    }
    // The list takes the stored count even if reading stops midway; the overrun flag, tested after
    // the loop, reports the shortage.
    values.resize(static_cast<size_t>(count));
    for (std::string &value : values) {
        value = cursor.ReadString();
    }
    return !cursor.overrun;
}

std::vector<int32_t> ReadIntList(ByteCursor &cursor) {
    std::vector<int32_t> values;
    // An unreadable or rejected count gives an empty list here rather than a failure.
    const int32_t count = cursor.ReadInt32();
    if (!cursor.overrun && cursor.CountFits(count, 4)) {
        values.resize(static_cast<size_t>(count));
        for (int32_t &value : values) {
            value = cursor.ReadInt32();
        }
    }
    return values;
}

} // namespace

// ---- Records

bool DatabaseEntry::Read(ByteCursor &cursor, int32_t numberCount, int32_t stringCount, DatabaseTextReader readText) {
    // The total cell count is summed in 64 bits so two large counts cannot overflow. The cursor is
    // marked overrun so that callers which only test the flag also stop.
    if (numberCount < 0 || stringCount < 0 || !cursor.CountFits(static_cast<int64_t>(numberCount) + stringCount, 4)) {
        cursor.MarkOverrun();
        return false;
    }
    numbers.resize(static_cast<size_t>(numberCount));
    strings.resize(static_cast<size_t>(stringCount));
    // In a stored datum all numbers come before all strings, in slot order.
    for (int32_t &number : numbers) {
        number = cursor.ReadInt32();
    }
    for (std::string &text : strings) {
        text = readText(cursor);
    }
    return !cursor.overrun;
}

int32_t DatabaseTypeData::NumberItemCount() const {
    return static_cast<int32_t>(std::count_if(itemKinds.begin(), itemKinds.end(), IsNumberKind));
}

int32_t DatabaseTypeData::StringItemCount() const {
    return static_cast<int32_t>(std::count_if(itemKinds.begin(), itemKinds.end(), IsStringKind));
}

bool DatabaseTypeData::Read(ByteCursor &cursor, DatabaseTextReader readText) {
    // A negative lead value is a layout code, not an item count. With -1 the item count follows
    // directly; with -2 or lower the data-name source comes first, then the item count. A lead of
    // 0 or more is itself the item count, and layoutCode and dataNameSource keep their defaults.
    int32_t itemCount = cursor.ReadInt32();
    if (itemCount < 0) {
        layoutCode = itemCount;
        if (itemCount <= -2) {
            dataNameSource = cursor.ReadInt32();
        }
        itemCount = cursor.ReadInt32();
    }
    if (cursor.overrun || !cursor.CountFits(itemCount, 4)) {
        return false;
    }
    itemKinds.resize(static_cast<size_t>(itemCount));
    for (int32_t &itemKind : itemKinds) {
        itemKind = cursor.ReadInt32();
    }
    // The slot counts come from the kinds just read, so each datum holds one value per number item
    // and one per string item.
    const int32_t numberCount = NumberItemCount();
    const int32_t stringCount = StringItemCount();
    const int32_t dataCount = cursor.ReadInt32();
    const size_t bytesPerDatum = 4 * (static_cast<size_t>(numberCount) + static_cast<size_t>(stringCount));
    // With no items a datum takes zero bytes, so CountFits cannot bound the count and
    // kMaximumEmptyDataCount caps it instead. For example, 2 number items and 1 string item give
    // 12 bytes per datum.
    if (cursor.overrun || dataCount < 0 || (bytesPerDatum == 0 && dataCount > kMaximumEmptyDataCount) ||
        !cursor.CountFits(dataCount, bytesPerDatum)) {
        cursor.MarkOverrun();
        return false;
    }
    data.resize(static_cast<size_t>(dataCount));
    for (DatabaseEntry &entry : data) {
        // Reading stops at the first short datum; the data after it keep their default-constructed
        // values.
        if (!entry.Read(cursor, numberCount, stringCount, readText)) {
            return false;
        }
    }
    return true;
}

bool DatabaseTypeDef::Read(DataFileCursor &cursor) {
    name = cursor.ReadString();
    // The definition's item count is the length of itemNames. The per-item lists are sized to it
    // before the settings are read, so ReadIntoFirst stores at most one entry per item.
    if (!ReadStringList(cursor, itemNames) || !ReadStringList(cursor, dataNames)) {
        return false;
    }
    const size_t itemCount = itemNames.size();
    itemSpecialStrings.resize(itemCount);
    itemChoiceTexts.resize(itemCount);
    itemChoiceValues.resize(itemCount);
    itemDefaults.resize(itemCount);
    memo = cursor.ReadString();
    if (cursor.overrun) {
        return false;
    }
    // Records of the first version end after the memo, and the per-item lists keep the sizes just
    // set.
    if (DatabaseFileVersion == kFirstVersion) {
        return true;
    }
    // The five lists are read in this stored order, and && stops at the first one that fails.
    // itemSpecialSettings keeps its kItemSpecialSettingCount entries whatever the item count.
    return ReadIntoFirst(cursor, itemSpecialSettings, kItemSpecialSettingCount, 1, [&] { return cursor.ReadByte(); }) &&
           ReadIntoFirst(cursor, itemSpecialStrings, itemCount, kMinimumStringBytes,
                         [&] { return cursor.ReadString(); }) &&
           ReadIntoFirst(cursor, itemChoiceTexts, itemCount, 4,
                         [&] {
                             std::vector<std::string> texts;
                             // The inner result is ignored here; ReadIntoFirst tests only the
                             // cursor's overrun flag after each value.
                             ReadStringList(cursor, texts);
                             return texts;
                         }) &&
           ReadIntoFirst(cursor, itemChoiceValues, itemCount, 4, [&] { return ReadIntList(cursor); }) &&
           ReadIntoFirst(cursor, itemDefaults, itemCount, 4, [&] { return cursor.ReadInt32(); });
}

// ---- Database

Database::Database() {
    // Making any Database resets the shared version, which changes how a later LoadDefinitions
    // reads the definition records.
    DatabaseFileVersion = 0xC1;
}

void Database::MoveFrom(Database &other) {
    // NumberStorageMoved is signalled before the cells change place, as every resize of these
    // lists in this code does.
    NumberStorageMoved();
    kind = other.kind;
    systemDatabase = other.systemDatabase;
    userDatabase = other.userDatabase;
    changeableDatabase = other.changeableDatabase;
    types = std::move(other.types);
    definitions = std::move(other.definitions);
    // The lists are cleared explicitly so the source ends up empty, whatever state a moved-from
    // vector is left in.
    other.types.clear();
    other.definitions.clear();
}

int Database::Load(const std::string &stem) {
    const std::string valuesPath = DataFolder + stem + ".dat";
    DataFileCursor cursor;
    if (!cursor.Load(valuesPath)) {
        ExitForMissingFile(valuesPath);
    }
    DataFileHeader header;
    if (!OpenDataFileBody(cursor, DataHeaderKind::kStandard, &header)) {
        return ReportDamagedDatabase(stem);
    }
    // The version is set before its byte is read, so after a damaged file or an unknown version
    // byte it stays kFirstVersion.
    DatabaseFileVersion = kFirstVersion;
    const uint8_t version = cursor.ReadByte();
    // A file that ends before its version byte is damaged, not of another version.
    if (cursor.overrun) {
        return ReportDamagedDatabase(stem);
    }
    if (!IsVersionByte(version)) {
        // An unknown version returns 0 without a box, before `types` is touched.
        return 0;
    }
    DatabaseFileVersion = version;
    const int32_t typeCount = cursor.ReadInt32();
    if (cursor.overrun || !cursor.CountFits(typeCount, kMinimumTypeBytes)) {
        return ReportDamagedDatabase(stem);
    }
    NumberStorageMoved();
    types.resize(static_cast<size_t>(typeCount));
    for (DatabaseTypeData &type : types) {
        if (!type.Read(cursor)) {
            return ReportDamagedDatabase(stem);
        }
    }
    // The type records must be followed by a byte in the version range; the checksum is checked
    // only after that.
    const uint8_t closing = cursor.ReadByte();
    if (cursor.overrun || !IsVersionByte(closing)) {
        return ReportDamagedDatabase(stem);
    }
    VerifyDataFileChecksum(cursor, header, valuesPath);
    // The value file is released before the ".project" file is loaded into a new cursor.
    cursor.Release();

    return LoadDefinitions(stem);
}

int Database::LoadDefinitions(const std::string &stem) {
    DataFileCursor cursor;
    const std::string namesPath = DataFolder + stem + ".project";
    if (!cursor.Load(namesPath)) {
        ExitForMissingFile(namesPath);
    }
    // The ".project" file is not opened through OpenDataFileBody; it starts directly with the
    // definition count.
    const int32_t definitionCount = cursor.ReadInt32();
    if (cursor.overrun || !cursor.CountFits(definitionCount, kMinimumDefinitionBytes)) {
        return ReportDamagedDatabase(stem);
    }
    definitions.resize(static_cast<size_t>(definitionCount));
    for (DatabaseTypeDef &definition : definitions) {
        if (!definition.Read(cursor)) {
            return ReportDamagedDatabase(stem);
        }
    }
    // The definition count need not match the type count; the queries bound-check both lists.
    return 1;
}

namespace {

// What a plain stat says of a file: enough to see that it was replaced or
// rewritten. A file that is not on disk as such (inside an archive) gives a
// stamp of its absence.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0;
    int64_t changed = 0;
    // Stamps are compared field by field, so a change of device, inode, size or either time makes
    // them differ. Two absent files compare equal.
    bool operator==(const FileStamp &) const = default;
};

FileStamp StampOf(const std::string &path) {
    FileStamp stamp;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        // Seconds and nanoseconds are folded into one 64-bit nanosecond count, so the comparison
        // also sees changes within the same second.
        stamp.modified = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
        stamp.changed = int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
    }
    return stamp;
}

// What reading the file depends on besides its bytes: where it is, the
// record form of the database last loaded and how its texts are decoded.
struct DefinitionSource {
    std::string path;
    FileStamp stamp;
    int32_t fileVersion = 0;
    int32_t utf8 = 0;
    std::string charset;
    bool operator==(const DefinitionSource &) const = default;
};

DefinitionSource SourceOf(const std::string &path) {
    const char *charset = GameCharsetLocaleName();
    // A null charset becomes "", so the string is never built from a null pointer.
    return DefinitionSource{path, StampOf(path), DatabaseFileVersion, DataFileUtf8, charset != nullptr ? charset : ""};
}

struct KeptDefinitions {
    bool valid = false;
    DefinitionSource source;
    std::vector<DatabaseTypeDef> definitions;
};

KeptDefinitions &DefinitionsKept() {
    static KeptDefinitions kept;
    return kept;
}

} // namespace

int Database::LoadDefinitionsKept(const std::string &stem) {
    // A database that already has definitions always rereads the file and leaves the kept copy
    // alone.
    if (!definitions.empty()) {
        return LoadDefinitions(stem);
    }
    KeptDefinitions &kept = DefinitionsKept();
    DefinitionSource source = SourceOf(DataFolder + stem + ".project");
    // The copy is used only when path, stamp, version, UTF-8 mode and charset all match. For
    // example, rewriting the file changes its modification time and forces a fresh read.
    if (kept.valid && kept.source == source) {
        definitions = kept.definitions;
        return 1;
    }
    // The copy is invalidated before reading, so a failed read never leaves an older copy paired
    // with a newer source.
    kept.valid = false;
    const int read = LoadDefinitions(stem);
    if (read == 1) {
        kept.source = std::move(source);
        kept.definitions = definitions;
        kept.valid = true;
    }
    return read;
}

// ---- Loading the three databases

void LoadDatabases(bool skipChangeable) {
    // Dropping the kept definitions makes the next LoadDefinitionsKept read the files again.
    DefinitionsKept().valid = false;
    Database freshSystem;
    // Moving from a freshly made Database empties the global's lists, and making that Database
    // also resets DatabaseFileVersion.
    SystemDatabase.MoveFrom(freshSystem);
    Database freshUser;
    UserDatabase.MoveFrom(freshUser);
    // The kind is set after MoveFrom because MoveFrom copies the fresh database's kind, which is
    // kChangeableDatabase.
    SystemDatabase.kind = kSystemDatabase;
    UserDatabase.kind = kUserDatabase;
    SystemDatabase.Load("BasicData/SysDataBase");
    UserDatabase.Load("BasicData/DataBase");
    // Ten spare data in each of the system database's sound lists.
    for (int32_t type = 1; type <= 3; ++type) {
        const int32_t count =
            static_cast<int32_t>(SystemDatabase.types.size()) > type ? SystemDatabase.GetDataCount(type) : -1;
        // The count grows by ten; a type holding 20 data ends with 30.
        SystemDatabase.SetDataCount(type, count + 10);
    }
    if (skipChangeable) {
        return;
    }
    Database freshChangeable;
    ChangeableDatabase.MoveFrom(freshChangeable);
    ChangeableDatabase.kind = kChangeableDatabase;
    ChangeableDatabase.Load("BasicData/CDataBase");

    const size_t typeCount = ChangeableDatabase.types.size();
    InitialDataCounts.clear();
    InitialItemClasses.assign(typeCount, {});
    InitialItemDefaults.assign(typeCount, {});
    for (size_t t = 0; t < typeCount; ++t) {
        const DatabaseTypeData &type = ChangeableDatabase.types[t];
        const DatabaseTypeDef *definition =
            t < ChangeableDatabase.definitions.size() ? &ChangeableDatabase.definitions[t] : nullptr;
        InitialDataCounts.push_back(static_cast<int32_t>(type.data.size()));
        for (size_t i = 0; i < type.itemKinds.size(); ++i) {
            // The class is the kind divided by 1000: 1 for a number item, 2 for a string item. For
            // example, kind 2003 gives 2.
            InitialItemClasses[t].push_back(type.itemKinds[i] / 1000);
            // A definition with fewer items than the type gives the missing ones 0.
            const bool hasDefault = definition != nullptr && i < definition->itemDefaults.size();
            InitialItemDefaults[t].push_back(hasDefault ? definition->itemDefaults[i] : 0);
        }
    }
}

// ---- Name index

namespace {

void IndexDatabase(Database &database, DatabaseNames &names) {
    const size_t typeCount = database.types.size();
    names.typeNumbers.clear();
    names.dataNumbers.assign(typeCount, {});
    names.itemNumbers.assign(typeCount, {});
    // Numbers descend, so a name used twice keeps the lowest.
    for (size_t t = typeCount; t-- > 0;) {
        const auto type = static_cast<int32_t>(t);
        names.typeNumbers[database.GetTypeName(type)] = type;
        for (int32_t d = database.GetDataCount(type) - 1; d >= 0; --d) {
            // Data names are taken at depth 0 and so follow each type's dataNameSource, which
            // needs the database pointers set by BuildDatabaseNameIndex.
            names.dataNumbers[t][database.GetDataName(type, d, 0)] = d;
        }
        for (int32_t i = database.GetItemCount(type) - 1; i >= 0; --i) {
            names.itemNumbers[t][database.GetItemName(type, i)] = i;
        }
    }
}

} // namespace

void BuildDatabaseNameIndex() {
    // The databases are linked before indexing because GetDataName follows these pointers for
    // sources of 10000 and up.
    for (Database *database : {&SystemDatabase, &UserDatabase, &ChangeableDatabase}) {
        database->systemDatabase = &SystemDatabase;
        database->userDatabase = &UserDatabase;
        database->changeableDatabase = &ChangeableDatabase;
    }
    IndexDatabase(ChangeableDatabase, DatabaseNameIndex[0]);
    IndexDatabase(SystemDatabase, DatabaseNameIndex[1]);
    IndexDatabase(UserDatabase, DatabaseNameIndex[2]);
}

void ShiftCachedDataNumbers(int databaseIndex, int32_t type, int32_t position, int32_t delta) {
    if (databaseIndex < 0 || databaseIndex >= kDatabaseNameIndexCount || type < 0 ||
        static_cast<size_t>(type) >= DatabaseNameIndex[databaseIndex].dataNumbers.size() || delta == 0) {
        return;
    }
    // For a removal delta is negative, so position - delta is the end of the removed range.
    // Removing 3 data at 5 (delta -3) gives 8: numbers 5-7 become -1, and numbers from 8 up drop
    // by 3. Inserting 2 at 5 raises every number from 5 up by 2.
    const int64_t removedEnd = static_cast<int64_t>(position) - delta;
    for (auto &[name, number] : DatabaseNameIndex[databaseIndex].dataNumbers[static_cast<size_t>(type)]) {
        // The sum is taken in 64 bits and then narrowed, because adding two int32 values can
        // exceed the int32 range.
        const auto shifted = static_cast<int32_t>(static_cast<int64_t>(number) + delta);
        if (delta > 0) {
            if (number >= position) {
                number = shifted;
            }
        } else if (number >= position && number < removedEnd) {
            number = -1;
        } else if (number >= removedEnd) {
            number = shifted;
        }
    }
}
