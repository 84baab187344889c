// The database commands: single values (250) with their precompiled forms,
// CSV export and import of a type (251), and inserting, removing and copying
// data of the changeable database (252).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "game/catalogue/catalogue.h"
#include "game/data/database.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/fast_forms.h"
#include "game/interpreter/value_watch.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/path_helpers.h"
#include "game/text/compiled_text.h"

namespace {

// Executes the database commands: 250 reads or writes one cell, 251 moves a range of a type to or
// from CSV, and 252 inserts, removes or copies changeable data. Argument 4 is a flags word: bits
// 0-3 hold the value kind, 4-7 the operator, 8-11 the database, 12-15 the mode, and 16-18 name
// lookups. Names are resolved through the per-database name index, the numbers are range-checked,
// and cells are addressed by codes built from database, type, data and item. Plain reads keep row
// and operand cell pointers in the command's fast form. Precompiled commands 250100/250101 run
// through RunDatabaseFastCode, and unusual cases fall back to the general path.
constexpr int32_t kLiteralEnd = 1000000;
// Base of user database cell codes. The fast paths send any operand code at or above it to the
// general path.
constexpr int32_t kUserDatabaseBase = 1000000000;
constexpr int32_t kWriteMode = 0;
constexpr int32_t kReadMode = 1;
// kReset, kNameQuery and kCountQuery are special values of the data and item arguments: reset,
// name query and count query.
constexpr int32_t kReset = -2;
constexpr int32_t kNameQuery = -3;
constexpr int32_t kCountQuery = -1;
// Bits asking that the type, data or item be given by name, taken from strings 1, 2 and 3
// respectively.
constexpr int32_t kTypeByName = 1 << 16;
constexpr int32_t kDataByName = 1 << 17;
constexpr int32_t kItemByName = 1 << 18;
constexpr int32_t kNameBits = kTypeByName | kDataByName | kItemByName;
// Command codes that PrecompileDatabaseCommand writes into argument 0 for the write and read fast
// forms.
constexpr int32_t kDatabaseWriteFast = 250100;
constexpr int32_t kDatabaseReadFast = 250101;
// The largest numbers a cell code can hold without running into its neighbours.
constexpr int32_t kMaximumCellType = 99;
constexpr int32_t kMaximumCellData = 9999;
constexpr int32_t kMaximumCellItem = 99;

int32_t Argument(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

// A static empty string is returned for a missing string, so the returned reference stays valid
// after the call.
const std::string &StringArgument(const EventCommand &command, size_t index) {
    static const std::string empty;
    return index < command.strings.size() ? command.strings[index] : empty;
}

void Box(const std::string &line1, const std::string &line2, const std::string &line3) {
    ShowErrorBox(true, line1.c_str(), line2.c_str(), line3.c_str());
}

std::string Location() {
    return GetProcessingLocationText();
}

const char *Text(const char16_t *key) {
    return GetLocalizedText(key);
}

// Bits 8-11 of the flags: 0 changeable, 1 system, 2 user; null for any other.
Database *DatabaseOf(int32_t selection) {
    switch (selection) {
    case 0:
        return &ChangeableDatabase;
    case 1:
        return &SystemDatabase;
    case 2:
        return &UserDatabase;
    default:
        return nullptr;
    }
}

// The system database uses 1300000000, the user database kUserDatabaseBase, and the changeable
// database or any other selection 1100000000.
int32_t CellBase(int32_t selection) {
    switch (selection) {
    case 1:
        return 1300000000;
    case 2:
        return kUserDatabaseBase;
    default:
        return 1100000000;
    }
}

// Example: changeable type 3, datum 12, item 5 gives 1100000000 + 3000000 + 1200 + 5 = 1103001205.
// The limits 99, 9999 and 99 keep the three fields from overlapping.
int32_t CellCode(int32_t selection, int32_t type, int32_t data, int32_t item) {
    return CellBase(selection) + type * 1000000 + data * 100 + item;
}

// Keeps the low 32 bits, so sums and products wrap instead of overflowing; 2147483647 + 1 gives
// -2147483648.
int32_t Wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// The number operators of the database command: wrapping arithmetic, a divisor
// of 0 counting as 1. False for operators 8-15, which write nothing.
bool ApplyNumberOperator(int32_t op, int32_t current, int32_t value, int32_t *result) {
    // Operators 0-7 are set, add, subtract, multiply, divide, remainder, max and min. Dividing in
    // int64 means -2147483648 / -1 gives 2147483648, which Wrap turns back into -2147483648
    // instead of trapping.
    const int64_t divisor = value == 0 ? 1 : value;
    switch (op) {
    case 0:
        *result = value;
        return true;
    case 1:
        *result = Wrap(int64_t{current} + value);
        return true;
    case 2:
        *result = Wrap(int64_t{current} - value);
        return true;
    case 3:
        *result = Wrap(int64_t{current} * value);
        return true;
    case 4:
        *result = Wrap(current / divisor);
        return true;
    case 5:
        *result = Wrap(current % divisor);
        return true;
    case 6:
        *result = std::max(current, value);
        return true;
    case 7:
        *result = std::min(current, value);
        return true;
    default:
        return false;
    }
}

bool ApplyTextOperator(int32_t op, const std::string &current, const std::string &value, std::string *result) {
    // Text operator 0 replaces and 1 appends. Any other operator leaves result untouched and
    // returns false, so nothing is written.
    if (op == 0) {
        *result = value;
        return true;
    }
    if (op == 1) {
        *result = current + value;
        return true;
    }
    return false;
}

// The operands of a database command after its names were looked up.
struct Operands {
    int32_t type = 0;
    int32_t data = 0;
    int32_t item = 0;
};

// Looks up the names the flags ask for (only with four strings or more) in
// the name index of `selection`; false after a box when a name is missing.
// `withItems` also looks up the item (command 250).
bool ResolveNames(const EventCommand &command, int32_t flags, int32_t selection, bool withItems, Operands &operands) {
    // Without item lookup (commands 251 and 252) the item bit is masked out. With fewer than four
    // strings, the numbers stay as read from the operands.
    const int32_t asked = flags & (withItems ? kNameBits : kTypeByName | kDataByName);
    if (asked == 0 || command.strings.size() < 4) {
        return true;
    }
    if (selection < 0 || selection >= kDatabaseNameIndexCount) {
        return false; // no database: nothing to look up in
    }
    const DatabaseNames &names = DatabaseNameIndex[selection];
    if ((asked & kTypeByName) != 0) {
        const auto found = names.typeNumbers.find(command.strings[1]);
        if (found == names.typeNumbers.end()) {
            Box(Text(u"【DB操作】 以下のタイプ名は存在しません"), command.strings[1], Location());
            return false;
        }
        operands.type = found->second;
    }
    // A type outside the index's data maps, a negative one for instance, makes any data-name
    // lookup fail with the box.
    const bool typeMapped = operands.type >= 0 && static_cast<size_t>(operands.type) < names.dataNumbers.size();
    if ((asked & kDataByName) != 0) {
        const auto *map = typeMapped ? &names.dataNumbers[static_cast<size_t>(operands.type)] : nullptr;
        const auto found = map != nullptr ? map->find(command.strings[2]) : decltype(map->end()){};
        if (map == nullptr || found == map->end()) {
            Box(FormatText(Text(u"【DB操作】 タイプ%d  には以下のデータ名は存在しません"), operands.type),
                command.strings[2], Location());
            return false;
        }
        operands.data = found->second;
    }
    if ((asked & kItemByName) != 0) {
        // Item names are indexed per type, so the type found or read above picks the map.
        const bool itemsMapped = operands.type >= 0 && static_cast<size_t>(operands.type) < names.itemNumbers.size();
        const auto *map = itemsMapped ? &names.itemNumbers[static_cast<size_t>(operands.type)] : nullptr;
        const auto found = map != nullptr ? map->find(command.strings[3]) : decltype(map->end()){};
        if (map == nullptr || found == map->end()) {
            Box(FormatText(Text(u"【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"), operands.type,
                           operands.data),
                command.strings[3], Location());
            return false;
        }
        operands.item = found->second;
    }
    return true;
}

// The negative-number checks of a cell access; numbers beyond what a cell
// code holds are refused the same way. False after one or more boxes.
bool CheckCellNumbers(const Operands &operands, bool typeNumberOnLine2) {
    // All three numbers are checked before returning, so one call can show up to three boxes.
    bool good = true;
    if (operands.type < 0 || operands.type > kMaximumCellType) {
        // Writes put the offending number on the second box line, while reads put the location
        // there.
        if (typeNumberOnLine2) {
            Box(Text(u"DB操作：タイプ番号がマイナスです！"), std::to_string(operands.type), Location());
        } else {
            Box(Text(u"DB操作：タイプ番号がマイナスです！"), Location(), "");
        }
        good = false;
    }
    if (operands.data < 0 || operands.data > kMaximumCellData) {
        Box(FormatText(Text(u"DB操作：データ番号がマイナスです！ => データ %d"), operands.data), Location(), "");
        good = false;
    }
    if (operands.item < 0 || operands.item > kMaximumCellItem) {
        if (typeNumberOnLine2) {
            Box(Text(u"DB操作：内容番号がマイナスです！"), std::to_string(operands.item), Location());
        } else {
            Box(Text(u"DB操作：内容番号がマイナスです！"), Location(), "");
        }
        good = false;
    }
    return good;
}

// wholeType resets the whole type: its data count goes back to the start-up count and each datum
// is reset. Otherwise only the one datum is reset.
void ResetData(const Operands &operands, bool wholeType) {
    if (!wholeType) {
        Database::ResetEntry(operands.type, operands.data);
        return;
    }
    if (operands.type < 0 || static_cast<size_t>(operands.type) >= InitialDataCounts.size()) {
        return; // no start-up count to go back to
    }
    ChangeableDatabase.SetDataCount(operands.type, InitialDataCounts[static_cast<size_t>(operands.type)]);
    // The count is read back after setting it, so the loop covers exactly what SetDataCount left.
    const int32_t count = ChangeableDatabase.GetDataCount(operands.type);
    for (int32_t d = 0; d < count; ++d) {
        Database::ResetEntry(operands.type, d);
    }
}

// Writes always target the changeable database (selection 0 in CellCode). Kind 0 uses argument 5
// as the source operand, and kind 1 uses that operand's value as the source code. Kind 2 writes
// the expansion of string 0 into a text cell. A number cell needs a number source and a text cell
// a text source; a mismatch shows a box and writes nothing.
void WriteCell(EventInterpreter &interpreter, const EventCommand &command, const Operands &operands, int32_t flags) {
    const int32_t kind = flags & 0x0F;
    const int32_t op = (flags >> 4) & 0x0F;
    const int32_t value = Argument(command, 5);
    const int32_t cell = CellCode(0, operands.type, operands.data, operands.item);
    const bool numberCell = IsNumberVariableCode(cell);
    if (kind == 0 || kind == 1) {
        const int32_t source = kind == 0 ? value : interpreter.GetOperandNumber(value);
        const bool numberSource = IsNumberVariableCode(source);
        if (numberCell && !numberSource) {
            if (kind == 0) {
                Box(Text(u"DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"), Location(), "");
            } else {
                Box(Text(u"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                    FormatText(Text(u"代入先 %d"), cell), Location());
            }
            return;
        }
        if (!numberCell && numberSource) {
            if (kind == 0) {
                Box(Text(u"DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"), Location(),
                    std::to_string(cell));
            } else {
                Box(Text(u"DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"), Location(), "");
            }
            return;
        }
        if (numberCell) {
            int32_t result = 0;
            const int32_t current = interpreter.GetOperandNumber(cell);
            // Operators 8-15 fail in ApplyNumberOperator, so the cell keeps its value.
            if (ApplyNumberOperator(op, current, interpreter.GetOperandNumber(source), &result)) {
                interpreter.SetOperandNumber(cell, result);
            }
        } else {
            std::string result;
            const std::string current = interpreter.GetOperandString(cell);
            if (ApplyTextOperator(op, current, interpreter.GetOperandString(source), &result)) {
                interpreter.SetOperandString(cell, result);
            }
        }
    } else if (kind == 2) {
        if (numberCell) {
            Box(Text(u"DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"), Location(), "");
            return;
        }
        const std::string text = ExpandCommandText(interpreter, StringArgument(command, 0), interpreter.startMap, 0);
        std::string result;
        if (ApplyTextOperator(op, interpreter.GetOperandString(cell), text, &result)) {
            interpreter.SetOperandString(cell, result);
        }
    }
}

// "\d[n]" in an item name becomes the item operand's value + n; an unclosed
// one loses the bytes from it on, as many as its position plus 2.
std::string ReplaceItemNumberCodes(std::string name, int32_t itemValue) {
    // The search restarts from the front after each change, and the replacement is digits only, so
    // it cannot form a new code. Example: item 3 and "Slot\d[2]" give "Slot5".
    for (size_t at = name.find("\\d["); at != std::string::npos; at = name.find("\\d[")) {
        const size_t close = name.find(']', at);
        if (close != std::string::npos) {
            const int32_t n = ReadDecimalText(name.substr(at + 3, close - at - 3));
            name.replace(at, close - at + 1, std::to_string(Wrap(int64_t{itemValue} + n)));
        } else {
            name.erase(at, std::min(at + 2, name.size() - at));
        }
    }
    return name;
}

// A name or number query into target: the number form with the name bit, the text form without.
void QueryInto(EventInterpreter &interpreter, int32_t target, int32_t op, bool numberForm, int32_t number,
               const std::string &name, const char16_t *textError) {
    // The number form puts the looked-up number (type, data or item) through the number operator.
    // The text form expands the name and applies the text operator, and a number target gets the
    // box named by textError.
    if (numberForm) {
        if (!IsNumberVariableCode(target)) {
            Box(Text(u"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"), Location(), "");
            return;
        }
        int32_t result = 0;
        if (ApplyNumberOperator(op, interpreter.GetOperandNumber(target), number, &result)) {
            interpreter.SetOperandNumber(target, result);
        }
        return;
    }
    if (IsNumberVariableCode(target)) {
        Box(FormatText(Text(textError), target), Location(), "");
        return;
    }
    const std::string text = ExpandCommandText(interpreter, name, interpreter.startMap, 0);
    std::string result;
    if (ApplyTextOperator(op, interpreter.GetOperandString(target), text, &result)) {
        interpreter.SetOperandString(target, result);
    }
}

void ReadCell(EventInterpreter &interpreter, const EventCommand &command, const Operands &operands, int32_t flags) {
    // Reads can use any of the three databases. An unknown selection ends the command silently.
    const int32_t selection = (flags >> 8) & 0x0F;
    const Database *database = DatabaseOf(selection);
    if (database == nullptr) {
        return;
    }
    const int32_t op = (flags >> 4) & 0x0F;
    // Kind 1 takes the target code from the operand that argument 5 names. Otherwise argument 5 is
    // the target code itself.
    const int32_t target =
        (flags & 0x0F) == 1 ? interpreter.GetOperandNumber(Argument(command, 5)) : Argument(command, 5);
    const int32_t dataArgument = Argument(command, 2);
    const int32_t itemArgument = Argument(command, 3);
    // The query forms, decided by the raw arguments: both -3 queries the type name, item -3 the
    // data name, data -3 the item name, and either -1 a count. The matching name bit picks the
    // number or the name.
    if (dataArgument == kNameQuery && itemArgument == kNameQuery) {
        QueryInto(interpreter, target, op, (flags & kTypeByName) != 0, operands.type,
                  database->GetTypeName(operands.type),
                  u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)");
        return;
    }
    if (itemArgument == kNameQuery) {
        QueryInto(interpreter, target, op, (flags & kDataByName) != 0, operands.data,
                  database->GetDataName(operands.type, operands.data, 0),
                  u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)");
        return;
    }
    if (dataArgument == kNameQuery) {
        const std::string name =
            ReplaceItemNumberCodes(database->GetItemName(operands.type, operands.item), operands.item);
        QueryInto(interpreter, target, op, (flags & kItemByName) != 0, operands.item, name,
                  u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)");
        return;
    }
    if (dataArgument == kCountQuery || itemArgument == kCountQuery) {
        int32_t count = 0;
        if (itemArgument == kCountQuery) {
            count = database->GetItemCount(operands.type);
        } else {
            count = database->GetDataCount(operands.type);
            // Start-up adds ten spare data to system types 1-3.
            if (count >= 0 && selection == 1 && operands.type >= 1 && operands.type <= 3) {
                count -= 10;
            }
        }
        // -1 marks a type that does not exist. It is reported with a box naming the database
        // rather than stored, and the subtraction above skipped it.
        if (count == -1) {
            static const char16_t *const kNames[] = {u"可変DB タイプ%d", u"ｼｽﾃﾑDB タイプ%d", u"ユーザDB タイプ%d"};
            Box(Text(u"DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
                FormatText(Text(kNames[selection]), operands.type), Location());
            return;
        }
        int32_t result = 0;
        if (ApplyNumberOperator(op, interpreter.GetOperandNumber(target), count, &result)) {
            interpreter.SetOperandNumber(target, result);
        }
        return;
    }
    // Only plain cell reads are range-checked; the query forms above use the numbers unchecked.
    if (!CheckCellNumbers(operands, false)) {
        return;
    }
    const int32_t cell = CellCode(selection, operands.type, operands.data, operands.item);
    // A number cell needs a number target. A text cell needs a text target, and its text is
    // expanded before the operator is applied.
    if (IsNumberVariableCode(cell)) {
        if (!IsNumberVariableCode(target)) {
            Box(Text(u"DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
                FormatText(Text(u"代入先 %d 代入元 %d"), target, cell), Location());
            return;
        }
        int32_t result = 0;
        const int32_t current = interpreter.GetOperandNumber(target);
        if (ApplyNumberOperator(op, current, interpreter.GetOperandNumber(cell), &result)) {
            interpreter.SetOperandNumber(target, result);
        }
        return;
    }
    if (IsNumberVariableCode(target)) {
        Box(FormatText(Text(u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)"), cell,
                       target),
            Location(), "");
        return;
    }
    const std::string text =
        ExpandCommandText(interpreter, interpreter.GetOperandString(cell), interpreter.startMap, 0);
    std::string result;
    if (ApplyTextOperator(op, interpreter.GetOperandString(target), text, &result)) {
        interpreter.SetOperandString(target, result);
    }
}

// ---- Plain reads keep what they found. A read of a number cell of a literal
// type and item into a variable the command names (no names, no queries,
// operators 0-7) keeps, in its fast form's cells, which a plain command does
// not use otherwise: the rows of its type and its item's slot, and the cells
// of its data and target operands while they are variables (see
// VariableOperandCell). All are trusted while no number storage moved since
// they were found, the operand cells only for an interpreter that re-bases
// codes as the one they were found for. Every other case and every error goes
// the general way.

bool IsKeptRead(const EventCommand &command) {
    // Accepts only commands with no fast handler and all six arguments. The rest must hold: code
    // 250, kind 0 in read mode (flags bits 0-3 zero and 12-15 one), operator 0-7 and database 0-2.
    // There must be no effective name lookup, a type and item of 0-99, and a data argument that is
    // no query. The unsigned casts reject negative type and item, -1 and -3 included.
    if (command.fast.handler != kFastNone || command.arguments.size() < 6) {
        return false;
    }
    const int32_t *arguments = command.arguments.data();
    const int32_t flags = arguments[4];
    const int32_t type = arguments[1];
    const int32_t data = arguments[2];
    const int32_t item = arguments[3];
    return arguments[0] == 250 && (flags & 0xF00F) == kReadMode << 12 && ((flags >> 4) & 0x0F) <= 7 &&
           ((flags >> 8) & 0x0F) <= 2 && ((flags & kNameBits) == 0 || command.strings.size() < 4) &&
           static_cast<uint32_t>(type) <= kMaximumCellType && static_cast<uint32_t>(item) <= kMaximumCellItem &&
           data != kCountQuery && data != kNameQuery;
}

// Finds operand i's cell again (see VariableOperandCell) and keeps it; null,
// and nothing kept, when the operand is no variable.
[[gnu::noinline]] int32_t *FillKeptOperandCell(const EventInterpreter &interpreter, const FastForm &form, int i,
                                               int32_t code) {
    OperandCells &cells = form.cells;
    int32_t *cell = interpreter.VariableOperandCell(code);
    if (cell != nullptr) {
        // Cells kept for another interpreter context are dropped: all three generations are
        // cleared and the context is replaced. Cells kept for the old context are then found again
        // before use.
        if (!CellsKeptFor(cells, interpreter)) {
            cells.generation[0] = cells.generation[1] = cells.generation[2] = 0;
            cells.commonEvent = interpreter.commonEventId;
            cells.mapEvent = interpreter.mapEventId;
            cells.startMap = interpreter.startMap;
        }
        cells.cell[i] = cell;
        // Stamping the current generation keeps this cell valid until number storage moves.
        cells.generation[i] = NumberStorageGeneration;
    }
    return cell;
}

// Operand i's kept cell, found again when storage moved or an interpreter
// that re-bases codes otherwise runs the command; null when it is no variable.
[[gnu::always_inline]] inline int32_t *KeptOperandCell(const EventInterpreter &interpreter, const FastForm &form, int i,
                                                       int32_t code) {
    const OperandCells &cells = form.cells;
    // The fast case needs the same storage generation and the same interpreter context as when the
    // cell was kept.
    if (cells.generation[i] == NumberStorageGeneration && CellsKeptFor(cells, interpreter)) [[likely]] {
#ifndef NDEBUG
        if (cells.cell[i] != interpreter.VariableOperandCell(code)) {
            std::fputs("A plain database read kept an operand cell that storage moved away from\n", stderr);
            std::abort();
        }
#endif
        return cells.cell[i];
    }
    return FillKeptOperandCell(interpreter, form, i, code);
}

// The kept rows of a plain read's type and item, found again when storage
// moved; false when the database is missing or the item is not a number item.
bool KeptReadRows(const FastForm &form, Database &database, int32_t type, int32_t item) {
    DatabaseRows &rows = form.rows;
    // Rows stay valid until NumberStorageGeneration changes; each change sends the next run
    // through the lookup below.
    if (rows.generation == NumberStorageGeneration) [[likely]] {
        return true;
    }
    // Only item kind 1 qualifies. The item's slot in each datum's numbers is its kind minus
    // kNumberItemKind.
    if (database.IsMissing() || database.GetItemKind(type, item) != 1) {
        return false;
    }
    DatabaseTypeData &typeData = database.types[static_cast<size_t>(type)];
    rows.data = typeData.data.data();
    // Data beyond 9999 count as absent, so KeptReadCell refuses them just as the general path
    // does.
    rows.count = static_cast<uint32_t>(std::min<size_t>(typeData.data.size(), kMaximumCellData + 1));
    rows.slot = static_cast<uint32_t>(typeData.itemKinds[static_cast<size_t>(item)] - kNumberItemKind);
    rows.generation = NumberStorageGeneration;
    return true;
}

// The kept cell of datum `data`: null when the datum or its slot does not
// exist (checked builds compare it with a fresh lookup).
const int32_t *KeptReadCell(const FastForm &form, Database &database, int32_t type, int32_t data, int32_t item) {
    const DatabaseRows &rows = form.rows;
    const int32_t *cell = nullptr;
    // The unsigned compare also rejects negative data: -1 becomes 4294967295, beyond any count.
    if (static_cast<uint32_t>(data) < rows.count) {
        const std::vector<int32_t> &numbers = rows.data[static_cast<uint32_t>(data)].numbers;
        cell = rows.slot < numbers.size() ? numbers.data() + rows.slot : nullptr;
    }
#ifndef NDEBUG
    if (cell != (data <= kMaximumCellData ? database.GetNumberSlot(type, data, item) : nullptr)) {
        std::fputs("A plain database read kept rows that storage moved away from\n", stderr);
        std::abort();
    }
#else
    (void)database;
    (void)type;
    (void)item;
#endif
    return cell;
}

// A read that IsKeptRead accepts, as ReadCell does it.
void RunKeptRead(EventInterpreter &interpreter, const EventCommand &command) {
    const FastForm &form = command.fast;
    const int32_t *arguments = command.arguments.data();
    const int32_t flags = arguments[4];
    Operands operands;
    operands.type = arguments[1];
    operands.item = arguments[3];
    const int32_t dataCode = arguments[2];
    // Data below kLiteralEnd is a literal number. Otherwise a kept variable cell is read directly
    // when the operand has one, else the operand is read in full.
    if (dataCode < kLiteralEnd) {
        operands.data = dataCode;
    } else if (const int32_t *cell = KeptOperandCell(interpreter, form, 0, dataCode)) {
        // Each direct access through a kept cell leaves oneShotMap at -1.
        GlobalVariables.oneShotMap = -1;
        operands.data = *cell;
    } else {
        operands.data = interpreter.GetOperandNumber(dataCode);
    }
    // The operands are read: from here the general form goes on with them.
    Database &database = *DatabaseOf((flags >> 8) & 0x0F);
    const int32_t *cell = nullptr;
    // A non-number item, or a datum without a slot, goes to ReadCell with the operands already
    // read, so the data operand is not read a second time.
    if (!KeptReadRows(form, database, operands.type, operands.item) ||
        (cell = KeptReadCell(form, database, operands.type, operands.data, operands.item)) == nullptr) {
        ReadCell(interpreter, command, operands, flags);
        return;
    }
    const int32_t op = (flags >> 4) & 0x0F;
    const int32_t target = arguments[5];
    int32_t result = 0;
    // The direct write through a kept cell bypasses SetOperandNumber, so it is used only while no
    // value watch is registered.
    if (ValueWatchList.empty()) {
        if (int32_t *variable = KeptOperandCell(interpreter, form, 1, target)) {
            ApplyNumberOperator(op, *variable, *cell, &result);
            GlobalVariables.oneShotMap = -1;
            *variable = result;
            return;
        }
    }
    // Literal, user database and text targets go to ReadCell, which shows the matching boxes.
    if (target < kLiteralEnd || target >= kUserDatabaseBase || !IsNumberVariableCode(target)) {
        ReadCell(interpreter, command, operands, flags);
        return;
    }
    // Any other number target, read and written in full; its read may have
    // moved storage, and then the cell is found in full as well.
    const int32_t current = interpreter.GetOperandNumber(target);
    int32_t value = 0;
    // If the rows survived the target read, ApplyMapOfReference runs before the kept cell is read.
    // Otherwise the cell code is built and read in full.
    if (form.rows.generation == NumberStorageGeneration) {
        interpreter.ApplyMapOfReference();
        value = *KeptReadCell(form, database, operands.type, operands.data, operands.item);
    } else {
        const int32_t code = CellCode((flags >> 8) & 0x0F, operands.type, operands.data, operands.item);
        value = interpreter.GetOperandNumber(code);
    }
    ApplyNumberOperator(op, current, value, &result);
    interpreter.SetOperandNumber(target, result);
}

// The common start of commands 251 and 252: names and the negative checks.
bool ReadRangeOperands(EventInterpreter &interpreter, const EventCommand &command, int32_t selection,
                       Operands &operands) {
    // Only type and data are read, and unlike CheckCellNumbers only negative numbers are refused.
    operands.type = interpreter.GetOperandNumber(Argument(command, 1));
    operands.data = interpreter.GetOperandNumber(Argument(command, 2));
    if (!ResolveNames(command, Argument(command, 4), selection, false, operands)) {
        return false;
    }
    bool good = true;
    if (operands.type < 0) {
        Box(Text(u"DB操作：タイプ番号がマイナスです！"), Location(), "");
        good = false;
    }
    if (operands.data < 0) {
        Box(FormatText(Text(u"DB操作：データ番号がマイナスです！ => データ %d"), operands.data), Location(), "");
        good = false;
    }
    return good;
}

// Only ASCII letters change; bytes of multibyte characters are never in a-z and stay as they are.
std::string Uppercase(std::string text) {
    for (char &c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The game's own data files below a "BasicData" folder are never written.
bool IsProtectedDataFile(const std::string &name) {
    // The match ignores case: "data/basicdata/Map.dat" is refused.
    const std::string upper = Uppercase(name);
    const bool inBasicData =
        upper.find("BASICDATA\\") != std::string::npos || upper.find("BASICDATA/") != std::string::npos;
    return inBasicData && (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos);
}

// A variable operand as a reference: a literal, or a code whose cell exists now.
bool MakeOperandReference(int32_t code, int32_t commonEvent, NumberReference *reference) {
    // Codes below kLiteralEnd become literals. Others become references only if
    // MakeNumberReference finds their cell now.
    if (code < kLiteralEnd) {
        *reference = NumberReference::Literal(code);
        return true;
    }
    return GlobalVariables.MakeNumberReference(code, commonEvent, reference);
}

// Command 250 in full.
[[gnu::noinline]] void RunDatabaseCommand(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t flags = Argument(command, 4);
    const int32_t selection = (flags >> 8) & 0x0F;
    Operands operands;
    // Type, data and item are all read as operands before any name replaces them.
    operands.type = interpreter.GetOperandNumber(Argument(command, 1));
    operands.data = interpreter.GetOperandNumber(Argument(command, 2));
    operands.item = interpreter.GetOperandNumber(Argument(command, 3));
    if (!ResolveNames(command, flags, selection, true, operands)) {
        return;
    }
    const int32_t mode = (flags >> 12) & 0x0F;
    if (mode == kWriteMode) {
        // The raw arguments request the reset, but the values read decide what is reset: data -2
        // resets the whole type, otherwise item -2 resets one datum. Any other value does nothing,
        // and the write ends in every case.
        if (Argument(command, 2) == kReset || Argument(command, 3) == kReset) {
            if (operands.data == kReset) {
                ResetData(operands, true);
            } else if (operands.item == kReset) {
                ResetData(operands, false);
            }
            return;
        }
        // Write range errors show the offending number on the second box line.
        if (CheckCellNumbers(operands, true)) {
            WriteCell(interpreter, command, operands, flags);
        }
    } else if (mode == kReadMode) {
        ReadCell(interpreter, command, operands, flags);
    }
}

} // namespace

// The precompiled rule of a division or remainder by 0: x /= 0 keeps x, x %= 0 gives 1.
int32_t DatabaseFastOperator(int32_t op, int32_t current, int32_t value) {
    // Differs from ApplyNumberOperator only for remainder: there, 5 %= 0 takes 5 % 1 = 0, while
    // here it gives 1.
    if (value == 0 && op == 4) {
        return current;
    }
    if (value == 0 && op == 5) {
        return 1;
    }
    int32_t result = current;
    ApplyNumberOperator(op, current, value, &result);
    return result;
}

// The general rule: operators 8-15 return current unchanged.
int32_t DatabaseCommandOperator(int32_t op, int32_t current, int32_t value) {
    int32_t result = current;
    ApplyNumberOperator(op, current, value, &result);
    return result;
}

#ifndef NDEBUG
// Checked builds only. Aborts when a kept read's operand cells or row slot differ from a fresh
// lookup.
void CheckKeptDatabaseRead(const EventInterpreter &interpreter, const EventCommand &command, int32_t data) {
    const int32_t *arguments = command.arguments.data();
    const FastForm &form = command.fast;
    Database &database = *DatabaseOf((arguments[4] >> 8) & 0x0F);
    const std::vector<int32_t> &numbers = form.rows.data[static_cast<uint32_t>(data)].numbers;
    if (!IsKeptRead(command) || form.cells.cell[1] != interpreter.VariableOperandCell(arguments[5]) ||
        (arguments[2] >= kLiteralEnd && form.cells.cell[0] != interpreter.VariableOperandCell(arguments[2])) ||
        numbers.data() + form.rows.slot != database.GetNumberSlot(arguments[1], data, arguments[3])) {
        std::fputs("A plain database read kept cells that storage moved away from\n", stderr);
        std::abort();
    }
}
#endif

// operand[2] holds the database selection, and target[0] and target[1] hold the type and item.
// Fails unless the item is a number item and both operand cells are found. On success the type's
// rows and the item's slot are kept, stamped with the current generation.
bool FillDatabaseForm(const FastForm &form) {
    Database *database = DatabaseOf(form.operand[2].value);
    const int32_t type = form.target[0];
    const int32_t item = form.target[1];
    if (database == nullptr || database->GetItemKind(type, item) != 1 || FillOperandCell(form, 0) == nullptr ||
        FillOperandCell(form, 1) == nullptr) {
        return false;
    }
    DatabaseTypeData &typeData = database->types[static_cast<size_t>(type)];
    form.rows.data = typeData.data.data();
    // Data numbers beyond the cell codes' range are refused by the general form.
    form.rows.count = static_cast<uint32_t>(std::min<size_t>(typeData.data.size(), kMaximumCellData + 1));
    form.rows.slot = static_cast<uint32_t>(typeData.itemKinds[static_cast<size_t>(item)] - kNumberItemKind);
    form.rows.generation = NumberStorageGeneration;
    return true;
}

// A fresh lookup of a datum's number slot. Data beyond 9999 give null, as they do in the general
// form.
int32_t *FindDatabaseFormCell(const FastForm &form, int32_t data) {
    Database *database = DatabaseOf(form.operand[2].value);
    return database == nullptr || data > kMaximumCellData
               ? nullptr
               : database->GetNumberSlot(form.target[0], data, form.target[1]);
}

bool CmdDatabase(EventInterpreter &interpreter, const EventCommand &command) {
    // Plain reads take the kept path; writes and every other read take the full command.
    if (IsKeptRead(command)) {
        RunKeptRead(interpreter, command);
    } else {
        RunDatabaseCommand(interpreter, command);
    }
    return true;
}

bool CmdDatabaseCsv(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t flags = Argument(command, 4);
    const int32_t selection = (flags >> 8) & 0x0F;
    Database *database = DatabaseOf(selection);
    // Command 251 accepts only selections 0-2.
    if (database == nullptr) {
        Box(Text(u"DB操作：CSV読み書き　データベース指定がおかしいです"), Location(), "");
        return true;
    }
    Operands operands;
    if (!ReadRangeOperands(interpreter, command, selection, operands)) {
        return true;
    }
    // A row count of zero or less does nothing.
    int32_t n = interpreter.GetOperandNumber(Argument(command, 5));
    if (n <= 0) {
        return true;
    }
    // The file name is string 0, expanded and then passed through RestoreTextCodes. It must be a
    // relative path inside the game folder.
    const std::string name =
        RestoreTextCodes(ExpandCommandText(interpreter, StringArgument(command, 0), interpreter.startMap, 0));
    const int32_t mode = (flags >> 12) & 0x0F;
    if (!IsSafeRelativePath(name, 1)) {
        Box(Text(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name, Location());
        return true;
    }
    // Reading and writing both resolve the name in the executable's folder.
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    path = GetExeFolder() + path;
    const int32_t type = operands.type;
    const int32_t first = operands.data;
    const int64_t count = database->GetDataCount(type);
    if (mode == 0) {
        // When first + n reaches the count, ImportCsv is first called with false, and the rows it
        // returns grow the type to first + rows, capped at the int32 maximum. Example: count 10,
        // first 8 and a four-row file give count 12.
        if (int64_t{first} + n >= count) {
            const int32_t rows = database->ImportCsv(path, type, first, n, false);
            if (int64_t{first} + rows >= count) {
                database->SetDataCount(
                    type, Wrap(std::min<int64_t>(int64_t{first} + rows, std::numeric_limits<int32_t>::max())));
            }
        }
        database->ImportCsv(path, type, first, n, true);
    } else if (mode == 1) {
        if (IsProtectedDataFile(name)) {
            Box(Text(
                    u"【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
                name, Location());
            return true;
        }
        // The export is clipped to existing data: count 10, first 8 and n 5 export 2 rows.
        if (n >= count - first) {
            n = Wrap(count - first);
        }
        CreateFolderPath(name, GetPathByKind("", 1));
        // A failed export keeps the earlier file; the game is told, as of a failed save.
        if (!database->ExportCsv(path, type, first, n)) {
            Box(FormatText(Text(u"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"), name.c_str()),
                Location(), "");
        }
    }
    return true;
}

bool CmdDatabaseInsert(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t flags = Argument(command, 4);
    const int32_t selection = (flags >> 8) & 0x0F;
    // Command 252 works only on the changeable database.
    if (selection != 0) {
        Box(Text(u"DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"), Location(), "");
        return true;
    }
    Operands operands;
    if (!ReadRangeOperands(interpreter, command, selection, operands)) {
        return true;
    }
    const int32_t type = operands.type;
    const int32_t position = operands.data;
    const int32_t n = interpreter.GetOperandNumber(Argument(command, 5));
    // count is read once, before the switch, so every case sees the size before its own change.
    const int32_t count = ChangeableDatabase.GetDataCount(type);
    switch ((flags >> 12) & 0x0F) {
    case 0: {
        if (n <= 0) {
            break;
        }
        // Never beyond 10,000 data, also when the type first grows up to the position.
        const int32_t inserted = std::min(n, kMaximumInsertedDataCount - std::max(count, position));
        // Example: count 9995, position 3 and n 20 insert 10000 - 9995 = 5. Cached data numbers of
        // the type from position on then shift by that amount.
        if (inserted > 0 && Database::InsertEntries(type, position, inserted)) {
            ShiftCachedDataNumbers(0, type, position, inserted);
        }
        break;
    }
    case 1: {
        if (n <= 0) {
            break;
        }
        // Removal stops at the end of the type: count 10, position 7 and n 5 remove 3.
        const int32_t removed = std::min(n, count - position);
        if (removed > 0 && Database::RemoveEntries(type, position, removed)) {
            ShiftCachedDataNumbers(0, type, position, -removed);
        }
        break;
    }
    case 2: {
        // Mode 2 copies datum n, with negatives read as 0, over datum position, and grows the type
        // to position + 1 when needed. A missing type, a position past 9999 or a source at or past
        // the count shows a box instead.
        const int32_t source = std::max(n, 0);
        if (count < 0 || position > kMaximumCellData || source >= count) {
            Box(Text(u"「このイベント」のID番号のイベントが見つかりません。"), Location(), "");
            break;
        }
        if (count <= position) {
            ChangeableDatabase.SetDataCount(type, position + 1);
        }
        std::vector<DatabaseEntry> &data = ChangeableDatabase.types[static_cast<size_t>(type)].data;
        // The datum takes the copy's storage: cells kept from its old storage are gone.
        NumberStorageMoved();
        data[static_cast<size_t>(position)] = DatabaseEntry(data[static_cast<size_t>(source)]);
        break;
    }
    default:
        break;
    }
    return true;
}

void PrecompileDatabaseCommand(EventCommand &command, int32_t commonEvent) {
    std::vector<int32_t> &arguments = command.arguments;
    // Argument 0 is reset and earlier fast data cleared first, so a command that does not qualify
    // stays a plain 250.
    arguments[0] = 250;
    command.jumpTargets.clear();
    command.valueReferences.clear();
    if (arguments.size() < 6) {
        return;
    }
    int32_t &flags = arguments[4];
    const int32_t selection = (flags >> 8) & 0x0F;
    Database *database = DatabaseOf(selection);
    if (database == nullptr) {
        return;
    }
    // Names are looked up once here where the numbers they give cannot change.
    const DatabaseNames &names = DatabaseNameIndex[selection];
    const bool named = command.strings.size() >= 4;
    // The type-name bit stays set while a name query is asked, because the query forms use that
    // bit to pick number or name.
    if (named && (flags & kTypeByName) != 0) {
        const auto found = names.typeNumbers.find(command.strings[1]);
        if (found != names.typeNumbers.end()) {
            arguments[1] = found->second;
            if (arguments[2] != kNameQuery && arguments[3] != kNameQuery) {
                flags &= ~kTypeByName;
            }
        }
    }
    const int32_t type = arguments[1];
    const bool literalType = (flags & kTypeByName) == 0 && type >= 0 && type < kLiteralEnd;
    // Data names are resolved only for the system and user databases (selection other than 0).
    // Command 252 can insert, remove and copy the changeable database's data.
    if (named && literalType && selection != 0 && (flags & kDataByName) != 0 &&
        static_cast<size_t>(type) < names.dataNumbers.size()) {
        const auto &map = names.dataNumbers[static_cast<size_t>(type)];
        const auto found = map.find(command.strings[2]);
        if (found != map.end()) {
            arguments[2] = found->second;
            if (arguments[3] != kNameQuery) {
                flags &= ~kDataByName;
            }
        }
    }
    if (named && literalType && (flags & kItemByName) != 0 && static_cast<size_t>(type) < names.itemNumbers.size()) {
        const auto &map = names.itemNumbers[static_cast<size_t>(type)];
        const auto found = map.find(command.strings[3]);
        if (found != map.end()) {
            arguments[3] = found->second;
            if (arguments[2] != kNameQuery) {
                flags &= ~kItemByName;
            }
        }
    }
    const int32_t data = arguments[2];
    const int32_t item = arguments[3];
    const int32_t variable = arguments[5];
    const int32_t mode = (flags >> 12) & 0x0F;
    // A fast form needs a literal type and item, non-negative data, kind 0 and no remaining name
    // bits. It also needs write or read mode, a number code in argument 5 below the user database
    // base, and a number item.
    if (!literalType || item < 0 || item >= kLiteralEnd || data < 0 || (flags & (0x0F | kNameBits)) != 0 ||
        mode > kReadMode || variable >= kUserDatabaseBase || !IsNumberVariableCode(variable) ||
        database->GetItemKind(type, item) != 1) {
        return;
    }
    NumberReference dataReference;
    NumberReference variableReference;
    if (!MakeOperandReference(data, commonEvent, &dataReference) ||
        !MakeOperandReference(variable, commonEvent, &variableReference)) {
        return;
    }
    // Cells are found again on every run from these numbers, never kept as addresses.
    const int32_t kind = database->types[static_cast<size_t>(type)].itemKinds[static_cast<size_t>(item)];
    // fixedSize marks system or user data that already exist at precompile time; fast writes then
    // never grow the type.
    const bool fixedSize = selection != 0 && data < database->GetDataCount(type);
    command.valueReferences = {NumberReference::Literal(selection), dataReference, variableReference};
    // valueReferences hold the selection, the data operand and the argument 5 operand. jumpTargets
    // hold 1, the item's slot, the operator, the mode and fixedSize.
    command.jumpTargets = {1, kind - kNumberItemKind, (flags >> 4) & 0x0F, mode, fixedSize ? 1 : 0};
    arguments[0] = mode == kWriteMode ? kDatabaseWriteFast : kDatabaseReadFast;
}

bool RunDatabaseFastCode(EventInterpreter &interpreter, const EventCommand &command) {
    const std::vector<NumberReference> &references = command.valueReferences;
    const std::vector<int32_t> &targets = command.jumpTargets;
    // Missing references or targets send the command to CmdDatabase.
    Database *database = references.size() >= 3 ? DatabaseOf(references[0].value) : nullptr;
    if (database == nullptr || targets.size() < 5) {
        return CmdDatabase(interpreter, command);
    }
    // A laid-out form keeps its operands' cells (data number, variable).
    const uint8_t handler = command.fast.handler;
    const bool laidOut = handler == kFastDatabaseWrite || handler == kFastDatabaseRead ||
                         handler == kFastDatabaseLoad || handler == kFastDatabaseAdd;
    int32_t data = 0;
    if (!laidOut) {
        ReadNumberReference(references[1], &data); // a cell that no longer exists reads 0
    } else if (const int32_t *cell = OperandCell(command.fast, 0)) {
        data = *cell;
    }
    // Data outside 0-9999 shows the box and skips the command.
    if (data < 0 || data > kMaximumCellData) {
        Box(FormatText(Text(u"DB操作：データ番号がマイナスです！ => データ %d"), data), Location(), "");
        return true;
    }
    int32_t *variable = nullptr;
    if (!references[2].IsLiteral()) {
        variable = laidOut ? OperandCell(command.fast, 1) : ResolveNumberReference(references[2]);
    }
    const int32_t type = Argument(command, 1);
    const int32_t item = Argument(command, 3);
    const int32_t op = targets[2];
    if (command.Code() == kDatabaseWriteFast) {
        // Unless fixedSize, a datum past the end grows the type to data + 1 first so that its slot
        // exists: data 12 with count 10 makes count 13.
        if (targets[4] != 1) {
            const int32_t dataCount = database->GetDataCount(type);
            if (dataCount >= 0 && dataCount < data + 1) {
                database->SetDataCount(type, data + 1);
            }
        }
        // A literal reference gives the value directly. A variable reference reads its cell, and
        // gives 0 when the cell cannot be found.
        int32_t value = references[2].IsLiteral() ? references[2].value : 0;
        if (variable != nullptr) {
            value = *variable;
        }
        if (int32_t *cell = database->GetNumberSlot(type, data, item)) {
            *cell = DatabaseFastOperator(op, *cell, value);
        }
        return true;
    }
    // A read whose target cell cannot be found does nothing.
    if (variable == nullptr) {
        return true;
    }
    const int32_t *cell = database->GetNumberSlot(type, data, item);
    int32_t source = 0;
    // A datum with no slot reads the item's default from the type definition, or 0 when there is
    // none.
    if (cell != nullptr) {
        source = *cell;
    } else if (type >= 0 && static_cast<size_t>(type) < database->definitions.size()) {
        const std::vector<int32_t> &defaults = database->definitions[static_cast<size_t>(type)].itemDefaults;
        source = item >= 0 && static_cast<size_t>(item) < defaults.size() ? defaults[static_cast<size_t>(item)] : 0;
    }
    *variable = DatabaseFastOperator(op, *variable, source);
    return true;
}
