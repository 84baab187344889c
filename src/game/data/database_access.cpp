// Reading, writing, naming and resizing the databases by (type, data, item).
#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/data/database.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"

namespace {

// GetText returns this for any read that finds no string cell.
constexpr char kErrorText[] = "<<ERROR>>";
// This is the depth limit for GetDataName's chains of references between types and databases.
constexpr int32_t kMaximumNameDepth = 50;

bool IsNumberKind(int32_t kind) {
    return kind >= 1000 && kind <= 1999;
}

bool IsStringKind(int32_t kind) {
    return kind >= 2000 && kind <= 2999;
}

template <typename List> bool IsIndex(const List &list, int32_t index) {
    // Negative indexes are rejected before the unsigned comparison, so -1 never wraps to a huge
    // size_t.
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

std::string NoDataText() {
    return GetLocalizedText(u"×NoData");
}

void ShowBox(const std::string &line1, const std::string &line2, const std::string &line3) {
    ShowErrorBox(true, line1.c_str(), line2.c_str(), line3.c_str());
}

void ReportMissingDatabase() {
    ShowBox(GetLocalizedText(u"【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！"),
            GetLocalizedText(
                u"※Tips:「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません"),
            GetProcessingLocationText());
    // The flag is set for reads and writes alike, after the box.
    DatabaseAccessErrorFlag = 1;
}

// The cell of an item in a datum that exists; null for an item outside the
// type, a slot outside the datum or an item of the other class.
template <typename Entry>
auto NumberCell(const DatabaseTypeData &type, Entry &entry, int32_t item) -> decltype(entry.numbers.data()) {
    if (!IsIndex(type.itemKinds, item) || !IsNumberKind(type.itemKinds[static_cast<size_t>(item)])) {
        return nullptr;
    }
    // The kind code gives the slot: kind 1003 is numbers[3]. A slot past the end of the datum's
    // list gives null.
    const size_t slot = static_cast<size_t>(type.itemKinds[static_cast<size_t>(item)] - kNumberItemKind);
    return slot < entry.numbers.size() ? &entry.numbers[slot] : nullptr;
}

// Like NumberCell, this is templated on Entry so the returned pointer is const exactly when the
// datum is.
template <typename Entry>
auto StringCell(const DatabaseTypeData &type, Entry &entry, int32_t item) -> decltype(entry.strings.data()) {
    if (!IsIndex(type.itemKinds, item) || !IsStringKind(type.itemKinds[static_cast<size_t>(item)])) {
        return nullptr;
    }
    const size_t slot = static_cast<size_t>(type.itemKinds[static_cast<size_t>(item)] - kStringItemKind);
    return slot < entry.strings.size() ? &entry.strings[slot] : nullptr;
}

// itemDefaults[item] of the type's definition; 0 when there is none.
int32_t ItemDefault(const Database &database, int32_t type, int32_t item) {
    // A type without a definition, or an item past the end of its itemDefaults, defaults to 0.
    if (!IsIndex(database.definitions, type)) {
        return 0;
    }
    const std::vector<int32_t> &defaults = database.definitions[static_cast<size_t>(type)].itemDefaults;
    return IsIndex(defaults, item) ? defaults[static_cast<size_t>(item)] : 0;
}

// The outcome of the range steps shared by the reads.
enum class Lookup { kFound, kMissingDatabase, kBadType, kBadData, kBadItem };

// Runs the range checks of a read in their order, showing their boxes (a
// missing datum of the changeable database shows none).
Lookup CheckRead(const Database &database, int32_t type, int32_t data, int32_t item) {
    // A changeable database without types is reported before any range check, so no type number is
    // examined.
    if (database.IsMissing()) {
        ReportMissingDatabase();
        return Lookup::kMissingDatabase;
    }
    if (!IsIndex(database.types, type)) {
        ShowBox(FormatText(GetLocalizedText(u"【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                           database.DisplayName().c_str(), type),
                GetProcessingLocationText(), "");
        DatabaseAccessErrorFlag = 1;
        return Lookup::kBadType;
    }
    const DatabaseTypeData &typeData = database.types[static_cast<size_t>(type)];
    if (!IsIndex(typeData.data, data)) {
        // Only the changeable database treats a missing datum quietly; callers still get kBadData
        // and choose their own fallback.
        if (database.kind != kChangeableDatabase) {
            ShowBox(
                FormatText(GetLocalizedText(u"【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                           database.DisplayName().c_str(), type, data),
                GetProcessingLocationText(), "");
            DatabaseAccessErrorFlag = 1;
        }
        return Lookup::kBadData;
    }
    // The item is checked only after the datum is found, so a bad item together with a bad datum
    // is reported as a bad datum.
    if (!IsIndex(typeData.itemKinds, item)) {
        ShowBox(GetLocalizedText(u"エラー：存在しない内容番号を読みに行っています"),
                FormatText(GetLocalizedText(u"【%s】タイプ %d データ番号%d 項目%d(Max%d種)"),
                           database.DisplayName().c_str(), type, data, item,
                           static_cast<int32_t>(typeData.itemKinds.size())),
                GetProcessingLocationText());
        DatabaseAccessErrorFlag = 1;
        return Lookup::kBadItem;
    }
    return Lookup::kFound;
}

// The datum a write reaches; null when type or data does not exist.
DatabaseEntry *WritableEntry(Database &database, int32_t type, int32_t data) {
    // Unlike CheckRead this shows no box; a failed write is visible only through the return value.
    if (!IsIndex(database.types, type) || !IsIndex(database.types[static_cast<size_t>(type)].data, data)) {
        return nullptr;
    }
    return &database.types[static_cast<size_t>(type)].data[static_cast<size_t>(data)];
}

// Gives every number item of a datum its definition's default.
void ApplyItemDefaults(const Database &database, int32_t type, DatabaseEntry &entry) {
    // String items are skipped because NumberCell returns null for them.
    const DatabaseTypeData &typeData = database.types[static_cast<size_t>(type)];
    for (size_t i = 0; i < typeData.itemKinds.size(); ++i) {
        const auto item = static_cast<int32_t>(i);
        if (int32_t *cell = NumberCell(typeData, entry, item)) {
            *cell = ItemDefault(database, type, item);
        }
    }
}

// A datum of the type's current items: zeros and empty strings.
DatabaseEntry BlankEntry(const DatabaseTypeData &typeData) {
    // A default DatabaseEntry holds one empty string, and both lists are replaced here, so the
    // blank has exactly one slot per item.
    DatabaseEntry entry;
    entry.numbers.assign(static_cast<size_t>(typeData.NumberItemCount()), 0);
    entry.strings.assign(static_cast<size_t>(typeData.StringItemCount()), std::string());
    return entry;
}

} // namespace

std::string Database::DisplayName() const {
    switch (kind) {
    case kUserDatabase:
        return GetLocalizedText(u"ユーザDB");
    case kChangeableDatabase:
        return GetLocalizedText(u"可変DB");
    case kSystemDatabase:
        return GetLocalizedText(u"システムDB");
    default:
        return "Error DB";
    }
}

// ---- Queries

int32_t Database::GetDataCount(int32_t type) const {
    // RemoveEntries depends on this -1: every valid position is at least 0, so a bad type always
    // fails its check.
    return IsIndex(types, type) ? static_cast<int32_t>(types[static_cast<size_t>(type)].data.size()) : -1;
}

int32_t Database::GetItemCount(int32_t type) const {
    return IsIndex(types, type) ? static_cast<int32_t>(types[static_cast<size_t>(type)].itemKinds.size()) : 0;
}

int32_t Database::GetItemKind(int32_t type, int32_t item) const {
    if (!IsIndex(types, type) || !IsIndex(types[static_cast<size_t>(type)].itemKinds, item)) {
        return -1;
    }
    // Integer division turns the kind code into its class: 1999 / 1000 is 1 and 2000 / 1000 is 2.
    return types[static_cast<size_t>(type)].itemKinds[static_cast<size_t>(item)] / 1000;
}

int32_t *Database::GetNumberSlot(int32_t type, int32_t data, int32_t item) {
    // No box is shown and DatabaseAccessErrorFlag is left alone; the pointer points into the
    // datum's numbers vector.
    DatabaseEntry *entry = WritableEntry(*this, type, data);
    if (entry == nullptr) {
        return nullptr;
    }
    return NumberCell(types[static_cast<size_t>(type)], *entry, item);
}

int32_t Database::GetNumber(int32_t type, int32_t data, int32_t item) const {
    switch (CheckRead(*this, type, data, item)) {
    case Lookup::kFound:
        break;
    case Lookup::kBadData:
        // A missing datum reads as the item's default, after a box except in the changeable
        // database. With a default of 5, data 999 of a type holding 10 data reads 5.
        return ItemDefault(*this, type, item);
    default:
        return 0;
    }
    const DatabaseTypeData &typeData = types[static_cast<size_t>(type)];
    const int32_t *cell = NumberCell(typeData, typeData.data[static_cast<size_t>(data)], item);
    // A string item passes CheckRead but has no number cell, so it reads 0 without a box.
    return cell != nullptr ? *cell : 0;
}

std::string Database::GetText(int32_t type, int32_t data, int32_t item, std::string *alsoInto) const {
    switch (CheckRead(*this, type, data, item)) {
    case Lookup::kFound:
        break;
    case Lookup::kBadData:
        if (kind == kChangeableDatabase) {
            // A missing datum of the changeable database reads as a fresh one;
            // an item outside the type reads as absent.
            const DatabaseTypeData &typeData = types[static_cast<size_t>(type)];
            const bool stringItem =
                IsIndex(typeData.itemKinds, item) && IsStringKind(typeData.itemKinds[static_cast<size_t>(item)]);
            return stringItem || !IsIndex(typeData.itemKinds, item) ? std::string() : kErrorText;
        }
        // Outside the changeable database a missing datum reads the error text, after the box that
        // CheckRead has already shown.
        return kErrorText;
    default:
        return kErrorText;
    }
    const DatabaseTypeData &typeData = types[static_cast<size_t>(type)];
    const std::string *cell = StringCell(typeData, typeData.data[static_cast<size_t>(data)], item);
    // A number item passes CheckRead and reaches this point, returning the error text with no box
    // and no flag.
    if (cell == nullptr) {
        return kErrorText;
    }
    // alsoInto is written only on success, so the caller's previous text survives any failure.
    if (alsoInto != nullptr) {
        *alsoInto = *cell;
    }
    return *cell;
}

bool Database::SetNumber(int32_t type, int32_t data, int32_t item, int32_t value) {
    // For a changeable database without types the call returns true although nothing is stored;
    // only the box and the flag report the problem.
    if (IsMissing()) {
        ReportMissingDatabase();
        return true;
    }
    DatabaseEntry *entry = WritableEntry(*this, type, data);
    if (entry == nullptr) {
        // A bad type, datum or item shows no box; the caller sees only false.
        return false;
    }
    int32_t *cell = NumberCell(types[static_cast<size_t>(type)], *entry, item);
    if (cell == nullptr) {
        return false;
    }
    *cell = value;
    return true;
}

bool Database::SetText(int32_t type, int32_t data, int32_t item, const std::string &value) {
    if (IsMissing()) {
        ReportMissingDatabase();
        return true;
    }
    DatabaseEntry *entry = WritableEntry(*this, type, data);
    if (entry == nullptr) {
        return false;
    }
    std::string *cell = StringCell(types[static_cast<size_t>(type)], *entry, item);
    if (cell == nullptr) {
        return false;
    }
    *cell = value;
    return true;
}

std::string Database::GetTypeName(int32_t type) const {
    return IsIndex(definitions, type) ? definitions[static_cast<size_t>(type)].name : NoDataText();
}

std::string Database::GetItemName(int32_t type, int32_t item) const {
    if (!IsIndex(definitions, type) || !IsIndex(definitions[static_cast<size_t>(type)].itemNames, item)) {
        return NoDataText();
    }
    return definitions[static_cast<size_t>(type)].itemNames[static_cast<size_t>(item)];
}

std::string Database::GetDataName(int32_t type, int32_t data, int32_t depth) const {
    if (depth > kMaximumNameDepth) {
        return GetLocalizedText(u"×LoopError");
    }
    if (!IsIndex(definitions, type) || !IsIndex(definitions[static_cast<size_t>(type)].dataNames, data)) {
        return NoDataText();
    }
    // A type without values takes its names from its definition.
    const int32_t source = IsIndex(types, type) ? types[static_cast<size_t>(type)].dataNameSource : 0;
    if (source == 0) {
        return definitions[static_cast<size_t>(type)].dataNames[static_cast<size_t>(data)];
    }
    // Source 1 reads slot 0 of the datum's strings, which need not be item 0. A missing datum
    // gives "".
    if (source == 1) {
        const DatabaseTypeData &typeData = types[static_cast<size_t>(type)];
        if (!IsIndex(typeData.data, data) || typeData.data[static_cast<size_t>(data)].strings.empty()) {
            return std::string();
        }
        return typeData.data[static_cast<size_t>(data)].strings[0];
    }
    if (source == 2) {
        // The walk climbs past every type that also uses source 2. From type 5, with types 4 and 3
        // using 2, the names come from type 2. Climbing past type 0 gives ×NoData.
        int32_t above = type - 1;
        while (above >= 0 && IsIndex(types, above) && types[static_cast<size_t>(above)].dataNameSource == 2) {
            --above;
        }
        if (above >= 0 && IsIndex(definitions, above) &&
            IsIndex(definitions[static_cast<size_t>(above)].dataNames, data)) {
            return GetDataName(above, data, depth + 1);
        }
        return NoDataText();
    }
    const Database *other = nullptr;
    // The ten-thousands part picks the database and source % 10000 picks the type: 20003 is type 3
    // of the user database.
    if (source >= 10000 && source <= 19999) {
        other = systemDatabase;
    } else if (source >= 20000 && source <= 29999) {
        other = userDatabase;
    } else if (source >= 30000 && source <= 39999) {
        other = changeableDatabase;
    }
    // Sources outside these ranges, and pointers that are still null before
    // BuildDatabaseNameIndex, give an empty name.
    if (other == nullptr) {
        return std::string();
    }
    const int32_t otherType = source % 10000;
    // A target type that uses the very same source is refused and gives ×NoData; longer loops end
    // at the depth limit.
    const bool sameSource =
        IsIndex(other->types, otherType) && other->types[static_cast<size_t>(otherType)].dataNameSource == source;
    if (IsIndex(other->definitions, otherType) &&
        IsIndex(other->definitions[static_cast<size_t>(otherType)].dataNames, data) && !sameSource) {
        return other->GetDataName(otherType, data, depth + 1);
    }
    return NoDataText();
}

// ---- Editing

void Database::SetDataCount(int32_t type, int32_t count) {
    if (!IsIndex(types, type)) {
        // The message differs for a database that has no types at all.
        const char16_t *message =
            types.empty() ? u"このDBにタイプ%dは存在しません。そもそもDB情報そのものが見つかりません！\r\n "
                            u"※「セーブデータへの書き込み」機能で新規作成されたデータにはDB情報は書き込まれません"
                          : u"このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい";
        ShowBox(FormatText(GetLocalizedText(message), type), GetProcessingLocationText(), "");
        return;
    }
    NumberStorageMoved();
    DatabaseTypeData &typeData = types[static_cast<size_t>(type)];
    const size_t oldCount = typeData.data.size();
    const size_t newCount = static_cast<size_t>(std::max(count, 0));
    DatabaseTypeDef *definition = IsIndex(definitions, type) ? &definitions[static_cast<size_t>(type)] : nullptr;
    // When growing, dataNames grows by the number of added data rather than to newCount, so extra
    // names are kept; when shrinking, it is cut to exactly newCount. For example, 3 data and 5
    // names growing to 4 data gives 6 names.
    if (oldCount < newCount) {
        typeData.data.resize(newCount);
        if (definition != nullptr) {
            definition->dataNames.resize(definition->dataNames.size() + (newCount - oldCount));
        }
    } else {
        typeData.data.resize(newCount);
        if (definition != nullptr) {
            definition->dataNames.resize(newCount);
        }
    }
    const auto numberCount = static_cast<size_t>(typeData.NumberItemCount());
    const auto stringCount = static_cast<size_t>(typeData.StringItemCount());
    // Every datum, old ones included, is brought to the current slot counts; values in slots that
    // remain are kept.
    for (DatabaseEntry &entry : typeData.data) {
        entry.numbers.resize(numberCount, 0);
        entry.strings.resize(stringCount);
    }
    // Only the new data take the item defaults; existing values stay as they were.
    for (size_t d = oldCount; d < newCount; ++d) {
        ApplyItemDefaults(*this, type, typeData.data[d]);
    }
}

void Database::SetTypeCount(int32_t count) {
    const size_t newCount = static_cast<size_t>(std::max(count, 0));
    NumberStorageMoved();
    // When the type count does not grow, both lists end at exactly newCount, whatever length
    // `definitions` had.
    if (types.size() >= newCount) {
        types.resize(newCount);
        definitions.resize(newCount);
        return;
    }
    // The definition is appended alongside each new type so SetDataCount finds it at the same
    // index; SetDataCount(..., 1) then sizes the single datum and its names.
    while (types.size() < newCount) {
        types.emplace_back();
        definitions.emplace_back();
        SetDataCount(static_cast<int32_t>(types.size() - 1), 1);
    }
}

void Database::ResetEntry(int32_t type, int32_t data) {
    Database &database = ChangeableDatabase;
    // These boxes are warnings only: execution continues and WritableEntry decides whether
    // anything is reset. A negative type number shows no box here.
    if (type >= 0 && !IsIndex(database.types, type)) {
        ShowBox(FormatText(GetLocalizedText(u"DB初期化:初期化しようとしたタイプ番号%dがありません"), type),
                GetProcessingLocationText(), "");
    }
    if (data < 0) {
        ShowBox(FormatText(GetLocalizedText(u"DB初期化:初期化しようとしたデータ番号 %d はマイナスです"), data),
                GetProcessingLocationText(), "");
    }
    DatabaseEntry *entry = WritableEntry(database, type, data);
    if (entry == nullptr) {
        return;
    }
    // Clearing first means string items become "" and number items without a definition default
    // become 0.
    std::fill(entry->numbers.begin(), entry->numbers.end(), 0);
    std::fill(entry->strings.begin(), entry->strings.end(), std::string());
    ApplyItemDefaults(database, type, *entry);
}

bool Database::InsertEntries(int32_t type, int32_t position, int32_t count) {
    Database &database = ChangeableDatabase;
    if (type < 0 || position < 0 || count < 0 || !IsIndex(database.types, type)) {
        return false;
    }
    DatabaseTypeData &typeData = database.types[static_cast<size_t>(type)];
    // Never more than 10,000 data afterwards, also when the type first grows
    // up to the position.
    const int64_t grownCount = std::max<int64_t>(static_cast<int64_t>(typeData.data.size()), position);
    if (grownCount + count > kMaximumInsertedDataCount) {
        return false;
    }
    // A position at or past the end first sets the type to exactly `position` data, so the
    // insertion lands right after them.
    if (static_cast<size_t>(position) >= typeData.data.size()) {
        database.SetDataCount(type, position);
    }
    // One blank datum with the defaults is built once and copied `count` times.
    DatabaseEntry blank = BlankEntry(typeData);
    ApplyItemDefaults(database, type, blank);
    NumberStorageMoved();
    typeData.data.insert(typeData.data.begin() + position, static_cast<size_t>(count), blank);
    return true;
}

bool Database::RemoveEntries(int32_t type, int32_t position, int32_t count) {
    Database &database = ChangeableDatabase;
    // GetDataCount is -1 for a bad type, so every position fails here, and the type index below is
    // always valid.
    if (type < 0 || position < 0 || count < 0 || position >= database.GetDataCount(type)) {
        return false;
    }
    std::vector<DatabaseEntry> &data = database.types[static_cast<size_t>(type)].data;
    // The end is clamped to the data size: removing 10 from position 8 of 12 data removes 4.
    const size_t end = std::min(data.size(), static_cast<size_t>(position) + static_cast<size_t>(count));
    NumberStorageMoved();
    data.erase(data.begin() + position, data.begin() + static_cast<ptrdiff_t>(end));
    return true;
}
