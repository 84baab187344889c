// VariableCode decoding: get and set of numbers and strings, the number-code
// test and the direct cells for the common-event precompiler.
#include "game/data/variable_context.h"

#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/data/common_event.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_runtime.h"

// Built without Reset, so until start-up calls Reset there are no common self rows and every block
// is empty: VariableCell finds no cell, and block writes only show the error box.
VariableContext GlobalVariables{VariableContext::StaticInit{}};

namespace {

// What GetString returns for a code that names no string.
constexpr char kErrorText[] = "<<ERROR>>";

// Each range is half-open, [start, next start). Codes 4,000,000-7,999,999 and
// 10,000,000-14,999,999 fall in no range and read 0 as numbers.
constexpr int32_t kSelfVariablesStart = 1000000;
constexpr int32_t kOldCommonSelfStart = 1500000;
constexpr int32_t kThisCommonSelfStart = 1600000;
constexpr int32_t kBlocksStart = 2000000;
constexpr int32_t kStringsStart = 3000000;
constexpr int32_t kNothingStart = 4000000;
constexpr int32_t kRandomStart = 8000000;
constexpr int32_t kSystemVariablesStart = 9000000;
constexpr int32_t kEventFieldsStart = 9100000;
constexpr int32_t kPartyFieldsStart = 9180000;
constexpr int32_t kThisEventFieldsStart = 9190000;
constexpr int32_t kSystemStringsStart = 9900000;
constexpr int32_t kSystemStringsEnd = 10000000;
// A common self code is 15,000,000 + event × 100 + slot, so 15000307 is slot 7 of common event 3.
constexpr int32_t kCommonSelfStart = 15000000;
constexpr int32_t kCommonSelfEnd = 16000000;
// A database code is range start + type × 1,000,000 + datum × 100 + item. Codes from
// kNoDatabaseStart up to kSystemDatabaseStart decode to no database.
constexpr int32_t kUserDatabaseStart = 1000000000;
constexpr int32_t kChangeableDatabaseStart = 1100000000;
constexpr int32_t kNoDatabaseStart = 1200000000;
constexpr int32_t kSystemDatabaseStart = 1300000000;
constexpr int32_t kSystemDatabaseEnd = 1400000000;
constexpr int32_t kCommonSelfNumbers = 100;
// Reads of the global changeable database grow the type only when the game data version is below
// this.
constexpr int32_t kGrowthDataVersion = 319;

bool In(int32_t code, int32_t start, int32_t end) {
    return code >= start && code < end;
}

bool IsCommonSelfString(int32_t s) {
    return s >= 5 && s <= 9;
}

// A negative index is rejected before the unsigned compare, so it cannot wrap into a large valid
// size.
template <typename List> bool IsIndex(const List &list, int64_t index) {
    return index >= 0 && static_cast<uint64_t>(index) < list.size();
}

void Box(const std::string &line1, const std::string &line2, const std::string &line3) {
    ShowErrorBox(true, line1.c_str(), line2.c_str(), line3.c_str());
}

std::string Decimal(int32_t value) {
    return std::to_string(value);
}

std::string TargetLine(int32_t code) {
    return FormatText(GetLocalizedText(u"格納先 %d"), code);
}

// A database cell named by a code of the three database ranges.
struct DatabaseCell {
    Database *database = nullptr;
    bool changeable = false;
    int32_t type = 0;
    int32_t data = 0;
    int32_t item = 0;
};

// Worked case: 1102003045 is in the changeable range. (code − start) / 1,000,000 gives type 2, and
// 3045 / 100 gives datum 30 and item 45. Each start is a multiple of 1,000,000, so code %
// 1,000,000 holds the datum and item directly. The cell is only partly filled when this returns
// false.
bool DecodeDatabaseCell(int32_t code, Database *changeableDatabase, DatabaseCell *cell) {
    int32_t start = 0;
    if (In(code, kUserDatabaseStart, kChangeableDatabaseStart)) {
        start = kUserDatabaseStart;
        cell->database = &UserDatabase;
    } else if (In(code, kChangeableDatabaseStart, kNoDatabaseStart)) {
        start = kChangeableDatabaseStart;
        cell->changeable = true;
        // A database passed by the caller replaces the global changeable one for this range only.
        cell->database = changeableDatabase != nullptr ? changeableDatabase : &ChangeableDatabase;
    } else if (In(code, kSystemDatabaseStart, kSystemDatabaseEnd)) {
        start = kSystemDatabaseStart;
        cell->database = &SystemDatabase;
    } else {
        return false;
    }
    cell->type = (code - start) / 1000000;
    cell->data = (code % 1000000) / 100;
    cell->item = code % 100;
    return true;
}

// Grows the cell's type so that the datum exists (only types that exist).
void GrowToDatum(const DatabaseCell &cell) {
    // A negative count leaves the type alone. For example, count 5 and datum 7 sets the count to
    // 8.
    const int32_t count = cell.database->GetDataCount(cell.type);
    if (count >= 0 && cell.data >= count) {
        cell.database->SetDataCount(cell.type, cell.data + 1);
    }
}

// Reads of the global changeable database grow it for older game data.
void GrowForOlderData(const DatabaseCell &cell, Database *changeableDatabase) {
    // Only reads of the global changeable database grow it. A replacement database passed by the
    // caller is never grown on read.
    if (cell.changeable && changeableDatabase == nullptr && GameInfo.Number(kNumberDataVersion) < kGrowthDataVersion) {
        GrowToDatum(cell);
    }
}

// The prefix of the kind-mismatch message in SetDatabaseValue.
std::string DatabaseLabel(const DatabaseCell &cell) {
    if (cell.changeable) {
        return "可変";
    }
    return cell.database == &UserDatabase ? "ユーザ" : "システム";
}

} // namespace

// Above the common self range, a database code is a number only when its item kind is 1. Any other
// code there, such as one in the gap between the database ranges, counts as a number. Below it,
// the false cases are this-common-event slots 5-9, string variables, system strings, common self
// slots 5-9 and character field 9.
bool IsNumberVariableCode(int32_t c) {
    if (c > kCommonSelfEnd) {
        DatabaseCell cell;
        if (DecodeDatabaseCell(c, nullptr, &cell)) {
            return cell.database->GetItemKind(cell.type, cell.item) == 1;
        }
        return true;
    }
    if (c >= kThisCommonSelfStart + 5 && c <= kThisCommonSelfStart + 9) {
        return false;
    }
    if (In(c, kStringsStart, kNothingStart) || In(c, kSystemStringsStart, kSystemStringsEnd)) {
        return false;
    }
    if (In(c, kCommonSelfStart, kCommonSelfEnd) && IsCommonSelfString(c % 100)) {
        return false;
    }
    if (In(c, kEventFieldsStart, 9200000) && c % 10 == 9) {
        return false;
    }
    return true;
}

VariableContext::VariableContext() : VariableContext(&GlobalSystemState) {}

VariableContext::VariableContext(SystemState *state) : systemState(state) {
    Reset();
}

// Only the ten empty blocks are made; the other lists stay empty until Reset.
VariableContext::VariableContext(StaticInit) : systemState(&GlobalSystemState), numberBlocks(kNumberBlockCount) {}

// NumberStorageMoved is called first, as before every resize in SetOtherNumber, because the lists
// below are replaced.
void VariableContext::Reset() {
    NumberStorageMoved();
    oneShotMap = -1;
    mapSelfVariables.clear();
    stringVariables.clear();
    // One row per loaded common event, so common events must be loaded before Reset.
    commonSelfNumbers.assign(CommonEvents.size(), std::vector<int32_t>(kCommonSelfNumbers, 0));
    commonSelfStrings.assign(CommonEvents.size(), std::vector<std::string>(kCommonSelfStringCount));
    numberBlocks.assign(kNumberBlockCount, {});
    // Block i is sized from the data count of system database type 14 + i. A negative count gives
    // an empty block.
    if (SystemDatabase.types.size() >= 16) {
        for (int32_t i = 0; i < kNumberBlockCount; ++i) {
            numberBlocks[static_cast<size_t>(i)].assign(
                static_cast<size_t>(std::max(SystemDatabase.GetDataCount(14 + i), 0)), 0);
        }
    }
}

int32_t VariableContext::TakeMap() {
    const int32_t oneShot = oneShotMap;
    oneShotMap = -1;
    return oneShot;
}

namespace {

// The map of a self-variable access: the one-shot map when it was set, else the current map.
int32_t SelfVariableMap(int32_t oneShot) {
    // Any negative one-shot value, including the unset -1, falls back to the current map.
    return oneShot >= 0 ? oneShot : Services().CurrentMapNumber();
}

} // namespace

// A code in no database range reads 0.
int32_t VariableContext::GetDatabaseNumber(int32_t c, Database *changeableDatabase) {
    DatabaseCell cell;
    if (!DecodeDatabaseCell(c, changeableDatabase, &cell)) {
        return 0;
    }
    GrowForOlderData(cell, changeableDatabase);
    return cell.database->GetNumber(cell.type, cell.data, cell.item);
}

// Database codes return before TakeMap, so they leave the one-shot map in place. Every other code
// clears it, even a literal.
int32_t VariableContext::GetOtherNumber(int32_t c, Database *changeableDatabase) {
    if (c >= kUserDatabaseStart) {
        return GetDatabaseNumber(c, changeableDatabase);
    }
    const int32_t oneShot = TakeMap();
    if (c < kSelfVariablesStart) {
        // Codes below 1,000,000 are literals: 42 reads 42, and negative codes read as themselves.
        return c;
    }
    if (c < kOldCommonSelfStart) {
        const int32_t map = SelfVariableMap(oneShot);
        // For example, 1001234 is variable 4 of event 123. Digits above the hundred-thousands are
        // dropped by the modulus, so 1101234 names the same cell.
        const int32_t event = (c % 100000) / 10;
        const int32_t n = c % 10;
        // A missing map, event or variable reads 0. Reads never grow the lists.
        if (!IsIndex(mapSelfVariables, map) || !IsIndex(mapSelfVariables[map], event) ||
            !IsIndex(mapSelfVariables[map][event], n)) {
            return 0;
        }
        return mapSelfVariables[map][event][n];
    }
    if (c < kThisCommonSelfStart) {
        Box(GetLocalizedText(u"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
            GetProcessingLocationText(), "");
        return 0;
    }
    // Reached only when VariableCell found no cell: a string slot 5-9 or a missing event. Both
    // read 0. This-common-event codes (1,600,000 and up) are handled by no branch here and read 0.
    if (In(c, kCommonSelfStart, kCommonSelfEnd)) {
        const int32_t k = (c % 1000000) / 100;
        const int32_t s = c % 100;
        return !IsCommonSelfString(s) && IsIndex(commonSelfNumbers, k) && IsIndex(commonSelfNumbers[k], s)
                   ? commonSelfNumbers[k][s]
                   : 0;
    }
    // Block b is (c − 2,000,000) / 100,000 and the index is c % 100,000, so 2100005 is block 1,
    // index 5. Existing cells were already served by VariableCell.
    if (In(c, kBlocksStart, kStringsStart)) {
        const int32_t b = (c - kBlocksStart) / 100000;
        const int32_t i = c % 100000;
        return IsIndex(numberBlocks, b) && IsIndex(numberBlocks[b], i) ? numberBlocks[b][i] : 0;
    }
    // A string variable code read as a number shows the box and reads -1, not 0.
    if (In(c, kStringsStart, kNothingStart)) {
        Box(FormatText(GetLocalizedText(u"「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), c),
            GetProcessingLocationText(), "");
        return -1;
    }
    // Code 8,000,000 + n gives a number from 0 to n. For example, 8000009 gives a range of 10, so
    // 0-9. The range is at most 1,000,000, so the +1 cannot overflow.
    if (In(c, kRandomStart, kSystemVariablesStart)) {
        const uint32_t range = static_cast<uint32_t>(c - kRandomStart) + 1;
        return static_cast<int32_t>(Services().NextRandom() % range);
    }
    if (In(c, kSystemVariablesStart, kEventFieldsStart)) {
        return GetSystemVariable(c - kSystemVariablesStart);
    }
    // This covers map-event fields and party fields. This-event codes from 9,190,000 read 0.
    if (In(c, kEventFieldsStart, kThisEventFieldsStart)) {
        return GetCharacterField(c);
    }
    return 0;
}

// Exactly one of `number` and `text` is given; `number` selects the number path and its messages.
void VariableContext::SetDatabaseValue(int32_t c, Database *changeableDatabase, const int32_t *number,
                                       const std::string *text) {
    DatabaseCell cell;
    if (!DecodeDatabaseCell(c, changeableDatabase, &cell)) {
        if (number != nullptr) {
            Box(FormatText(GetLocalizedText(u"格納先 %d 代入値 %d  変数処理:エラー、代入できません"), c, *number),
                GetProcessingLocationText(), "");
        } else {
            Box(FormatText(GetLocalizedText(u"格納先 %d 代入値「%s」  "
                                            u"文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"),
                           c, text->c_str()),
                GetProcessingLocationText(), "");
        }
        return;
    }
    // Writes grow the type in every database and at every data version, unlike reads.
    GrowToDatum(cell);
    const bool stored = number != nullptr ? cell.database->SetNumber(cell.type, cell.data, cell.item, *number)
                                          : cell.database->SetText(cell.type, cell.data, cell.item, *text);
    // Only a cell of the other kind is reported here; the database reports bad numbers itself.
    const int32_t otherKind = number != nullptr ? 2 : 1;
    // Item kind 1 is a number, as in IsNumberVariableCode. A failed store is reported here only
    // when the item holds the other kind.
    if (!stored && cell.database->GetItemKind(cell.type, cell.item) == otherKind) {
        const std::string message =
            DatabaseLabel(cell) + (number != nullptr
                                       ? "DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました"
                                       : "DBの「変数」を格納すべき場所に「文字列」を代入しようとしました");
        Box(GetLocalizedText(std::string_view(message)), GetProcessingLocationText(), TargetLine(c));
    }
}

// As in GetOtherNumber, database codes do not take the one-shot map.
void VariableContext::SetOtherNumber(int32_t c, int32_t value, Database *changeableDatabase) {
    if (c >= kUserDatabaseStart) {
        SetDatabaseValue(c, changeableDatabase, &value, nullptr);
        return;
    }
    const int32_t oneShot = TakeMap();
    // Writes grow every level as needed. For example, the first write to 1001234 on map 3 makes
    // maps 0-3, events 0-123 of map 3 and variables 0-4 of event 123.
    if (In(c, kSelfVariablesStart, kOldCommonSelfStart)) {
        const int32_t map = SelfVariableMap(oneShot);
        if (map < 0) {
            return; // no current map: no self variables to write
        }
        const size_t event = static_cast<size_t>((c % 100000) / 10);
        const size_t n = static_cast<size_t>(c % 10);
        auto &maps = mapSelfVariables;
        // NumberStorageMoved is called before each resize, because a resize can reallocate and
        // move cells already handed out by MapSelfCell.
        if (maps.size() <= static_cast<size_t>(map)) {
            NumberStorageMoved();
            maps.resize(static_cast<size_t>(map) + 1);
        }
        auto &events = maps[static_cast<size_t>(map)];
        if (events.size() <= event) {
            NumberStorageMoved();
            events.resize(event + 1);
        }
        auto &values = events[event];
        if (values.size() <= n) {
            NumberStorageMoved(); // the event's values move
            values.resize(n + 1, 0);
        }
        values[n] = value;
        return;
    }
    // Reached only for string slots and missing events or slots. Unlike string writes, a number
    // write never grows the common self lists; a missing cell is dropped silently.
    if (In(c, kCommonSelfStart, kCommonSelfEnd)) {
        const int32_t k = (c % 1000000) / 100;
        const int32_t s = c % 100;
        if (IsCommonSelfString(s)) {
            Box(GetLocalizedText(u"整数をコモンセルフの文字列域に代入しようとしました"), GetProcessingLocationText(),
                Decimal(c));
        } else if (IsIndex(commonSelfNumbers, k) && IsIndex(commonSelfNumbers[k], s)) {
            commonSelfNumbers[k][s] = value;
        }
        return;
    }
    // Existing cells were written by VariableCell, so this path mostly reports the missing cell.
    // For example, writing 2000150 to a block of 100 formats the size i + 1 = 151 into the
    // message.
    if (In(c, kBlocksStart, kStringsStart)) {
        const int32_t b = (c - kBlocksStart) / 100000;
        const int32_t i = c % 100000;
        if (IsIndex(numberBlocks, b) && IsIndex(numberBlocks[b], i)) {
            numberBlocks[b][i] = value;
            return;
        }
        const std::string message =
            b == 0 ? FormatText(GetLocalizedText(u"エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを"
                                                 u"%d個に増やしてください"),
                                i + 1)
                   : FormatText(GetLocalizedText(u"エラー：以下の変数の保存領域が確保されていません、予備変数%"
                                                 u"dのサイズを%d個に増やしてください"),
                                b, i + 1);
        Box(GetProcessingLocationText(), message, Decimal(c));
        return;
    }
    if (In(c, kSystemVariablesStart, kEventFieldsStart)) {
        SetSystemVariable(c - kSystemVariablesStart, value);
        return;
    }
    // Writes to this-event codes and to codes in no range are dropped without a message.
    if (In(c, kEventFieldsStart, kThisEventFieldsStart)) {
        SetCharacterField(c, value);
    }
}

namespace {

// The character a field code names: a map event or a party member.
struct CharacterTarget {
    VariableCharacter *character = nullptr;
    bool mapEvent = false;
    int32_t partyIndex = -1; // 0 the hero, 1-5 followers
    // Set when the party index is above the follower count; the character then stays null.
    bool beyondParty = false;
};

// Party codes use k = (c − 9,180,000) / 10, so 9180013 is field 3 of member 1. Map-event codes use
// the event (c − 9,100,000) / 10, so 9100253 is field 3 of event 25.
CharacterTarget FindCharacter(int32_t c) {
    CharacterTarget target;
    if (c >= kPartyFieldsStart) {
        const int32_t k = (c - kPartyFieldsStart) / 10;
        // k equal to the follower count is still in the party, since 0 is the hero.
        if (k > Services().FollowerCount()) {
            target.beyondParty = true;
            return target;
        }
        target.partyIndex = k;
        target.character = Services().PartyMember(k);
    } else {
        target.mapEvent = true;
        target.character = Services().FindMapEvent((c - kEventFieldsStart) / 10);
    }
    return target;
}

} // namespace

int32_t VariableContext::GetCharacterField(int32_t c) {
    const CharacterTarget target = FindCharacter(c);
    // A member beyond the party reads -1, while a missing map event reads 0.
    if (target.beyondParty) {
        return -1;
    }
    const VariableCharacter *character = target.character;
    if (character == nullptr) {
        return 0;
    }
    uint8_t shadow = 0;
    switch (c % 10) {
    case 0:
        // The tile coordinate is the half-tile coordinate halved with truncation: half-tile X 7
        // reads tile 3.
        return character->HalfTileX() / 2;
    case 1:
        return character->HalfTileY() / 2;
    case 2:
        return character->HalfTileX();
    case 3:
        return character->HalfTileY();
    case 4:
        return character->Height();
    case 5:
        // Reads 0 when GetShadow reports failure.
        return character->GetShadow(&shadow) ? shadow : 0;
    case 6:
        return character->Direction();
    case 7:
        return character->PixelOffsetX();
    case 8:
        return character->PixelOffsetY();
    // Field 9 is the graphic name, a string; as a number it reads 0.
    default:
        return 0;
    }
}

void VariableContext::SetCharacterField(int32_t c, int32_t value) {
    const CharacterTarget target = FindCharacter(c);
    VariableCharacter *character = target.character;
    // Beyond-party targets have a null character, so writes to them are dropped.
    if (character == nullptr) {
        return;
    }
    const int32_t field = c % 10;
    // Map events are refreshed before their shadow or direction changes, not after.
    if (target.mapEvent && (field == 5 || field == 6)) {
        character->Refresh();
    }
    switch (field) {
    case 0:
        // Tile coordinates are stored doubled, so tile 3 becomes half-tile 6.
        character->SetHalfTileX(value * 2);
        break;
    case 1:
        character->SetHalfTileY(value * 2);
        break;
    case 2:
        character->SetHalfTileX(value);
        break;
    case 3:
        character->SetHalfTileY(value);
        break;
    case 4:
        character->SetHeight(value);
        break;
    case 5:
        character->SetShadow(static_cast<uint8_t>(value));
        // The hero's shadow goes to heroShadow, and follower i's shadow to followerShadows[i − 1].
        // New entries between are padded with -1.
        if (!target.mapEvent && systemState != nullptr) {
            // Kept in the system state so that it survives the party being rebuilt.
            if (target.partyIndex == 0) {
                systemState->heroShadow = static_cast<int16_t>(value);
            } else {
                auto &shadows = systemState->followerShadows;
                const size_t entry = static_cast<size_t>(target.partyIndex - 1);
                if (shadows.size() <= entry) {
                    shadows.resize(entry + 1, -1);
                }
                shadows[entry] = value;
            }
        }
        break;
    case 6: {
        // Clamps to 1-9, so 0 becomes 1 and 12 becomes 9. An odd direction counts as diagonal when
        // the character has no diagonal frames, 5 included. Map events then get 2; party members
        // get 8 for 7 or 9 and 2 otherwise. For example, a follower without diagonal frames set to
        // 9 faces 8.
        int32_t direction = std::clamp(value, 1, 9);
        const bool noDiagonal = !character->HasDiagonalFrames() && direction % 2 == 1;
        if (target.mapEvent) {
            if (noDiagonal || direction == 5) {
                direction = 2;
            }
        } else if (noDiagonal) {
            direction = direction >= 7 ? 8 : 2;
        } else if (direction == 5) {
            direction = 2;
        }
        character->SetDirection(static_cast<int16_t>(direction));
        break;
    }
    case 7:
        // The offset is set by moving by the difference: from offset 4 to 10 moves by 6.
        character->MoveByPixels(value - character->PixelOffsetX(), 0);
        break;
    case 8:
        character->MoveByPixels(0, value - character->PixelOffsetY());
        break;
    default:
        break;
    }
}

// Old common self codes are checked first, so they get the box. The other codes below 1,000,000
// (literals) get the error text without one.
std::string VariableContext::GetString(int32_t c, Database *changeableDatabase) {
    if (In(c, kOldCommonSelfStart, kThisCommonSelfStart)) {
        Box(GetLocalizedText(u"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
            GetProcessingLocationText(), "");
        return kErrorText;
    }
    if (c < kSelfVariablesStart) {
        return kErrorText;
    }
    // Slots 5-9 map to indices 0-4, so 15000307 is string 2 of common event 3. A missing one reads
    // empty, not the error text.
    if (In(c, kCommonSelfStart, kCommonSelfEnd) && IsCommonSelfString(c % 100)) {
        const int32_t k = (c % 1000000) / 100;
        const int32_t s = c % 100 - 5;
        return IsIndex(commonSelfStrings, k) && IsIndex(commonSelfStrings[k], s) ? commonSelfStrings[k][s]
                                                                                 : std::string();
    }
    if (In(c, kStringsStart, kNothingStart)) {
        // For example, 3000012 is string variable 12. A missing one reads empty.
        const int32_t i = c % 1000000;
        return IsIndex(stringVariables, i) ? stringVariables[i] : std::string();
    }
    if (In(c, kSystemStringsStart, kSystemStringsEnd)) {
        // 9,900,000-9,999,999 map to system strings 0-99,999.
        return GetSystemString(c % 100000);
    }
    DatabaseCell cell;
    if (DecodeDatabaseCell(c, changeableDatabase, &cell)) {
        GrowForOlderData(cell, changeableDatabase);
        return cell.database->GetText(cell.type, cell.data, cell.item);
    }
    // Field 9 gives the graphic name. A beyond-party or missing character falls through to the
    // error text.
    if (In(c, kEventFieldsStart, kThisEventFieldsStart) && c % 10 == 9) {
        const CharacterTarget target = FindCharacter(c);
        if (target.character != nullptr) {
            return target.character->GraphicName();
        }
    }
    return kErrorText;
}

void VariableContext::SetString(int32_t c, Database *changeableDatabase, const std::string &value) {
    // String writes never use the one-shot map but always clear it, even when they fail.
    oneShotMap = -1;
    if (In(c, kOldCommonSelfStart, kThisCommonSelfStart)) {
        Box(GetLocalizedText(u"格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
            GetProcessingLocationText(), "");
        return;
    }
    // Unlike number writes, string writes grow the common self lists, both the event rows and the
    // slots.
    if (In(c, kCommonSelfStart, kCommonSelfEnd)) {
        const size_t k = static_cast<size_t>((c % 1000000) / 100);
        const int32_t s = c % 100;
        if (!IsCommonSelfString(s)) {
            Box(GetLocalizedText(u"文字列をコモンセルフの整数域に代入しようとしました"), GetProcessingLocationText(),
                TargetLine(c));
            return;
        }
        if (commonSelfStrings.size() <= k) {
            commonSelfStrings.resize(k + 1);
        }
        auto &strings = commonSelfStrings[k];
        const size_t slot = static_cast<size_t>(s - 5);
        if (strings.size() <= slot) {
            strings.resize(slot + 1);
        }
        strings[slot] = value;
        return;
    }
    if (In(c, kStringsStart, kNothingStart)) {
        const size_t i = static_cast<size_t>(c % 1000000);
        if (stringVariables.size() <= i) {
            stringVariables.resize(i + 1);
        }
        stringVariables[i] = value;
        return;
    }
    if (In(c, kSystemStringsStart, kSystemStringsEnd)) {
        SetSystemString(c % 100000, value);
        return;
    }
    // Reached only after the lower ranges. A code that decodes to no database gets its message in
    // SetDatabaseValue.
    if (c >= kUserDatabaseStart) {
        SetDatabaseValue(c, changeableDatabase, nullptr, &value);
        return;
    }
    if (In(c, kEventFieldsStart, kThisEventFieldsStart)) {
        // Only field 9 takes a string; other field codes are dropped. The sprite refresh flag is
        // set after the graphic changes.
        if (c % 10 == 9) {
            const CharacterTarget target = FindCharacter(c);
            if (target.character != nullptr) {
                if (target.mapEvent) {
                    target.character->Refresh();
                }
                target.character->SetGraphicName(value);
                GameRuntime.spriteRefresh = true;
            }
        }
        return;
    }
    // Any other code, literals and map self codes included, shows the box.
    Box(FormatText(
            GetLocalizedText(
                u"格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"),
            c, value.c_str()),
        GetProcessingLocationText(), "");
}

namespace {

// The cell a number code names, as lists and indices: a pure function of the
// code and the common event, so a reference made once names what the code names.
bool DecodeNumberCell(int32_t c, int32_t commonEventIndex, NumberReference *reference) {
    // `reference` is written only on success; on false the caller's reference is left as it was.
    NumberReference decoded;
    decoded.value = c;
    if (c > kCommonSelfEnd) {
        DatabaseCell cell;
        if (!DecodeDatabaseCell(c, nullptr, &cell)) {
            return false;
        }
        decoded.kind = NumberReference::Kind::kDatabase;
        decoded.database = cell.database;
        decoded.list = cell.type;
        decoded.index = cell.data;
        decoded.item = static_cast<uint8_t>(cell.item);
    } else if (In(c, kBlocksStart, kStringsStart)) {
        decoded.kind = NumberReference::Kind::kBlock;
        decoded.list = (c - kBlocksStart) / 100000;
        decoded.index = c % 100000;
    } else if (commonEventIndex < 0) {
        return false;
    } else if (In(c, kThisCommonSelfStart, kThisCommonSelfStart + 100)) {
        // For example, 1600012 with common event 7 is list 7, index 12.
        decoded.kind = NumberReference::Kind::kCommonSelf;
        decoded.list = commonEventIndex;
        decoded.index = c - kThisCommonSelfStart;
    } else if (In(c, kCommonSelfStart, kCommonSelfEnd)) {
        decoded.kind = NumberReference::Kind::kCommonSelf;
        decoded.list = (c % 1000000) / 100;
        decoded.index = c % 100;
    } else {
        return false;
    }
    // String slots 5-9 are refused in both forms, as VariableCell refuses them.
    if (decoded.kind == NumberReference::Kind::kCommonSelf && IsCommonSelfString(decoded.index)) {
        return false;
    }
    *reference = decoded;
    return true;
}

} // namespace

// The reference's list and index carry the database type and datum.
int32_t *VariableContext::ReferencedDatabaseCell(const NumberReference &reference) {
    return reference.database->GetNumberSlot(reference.list, reference.index, reference.item);
}

int32_t *VariableContext::GetNumberSlot(int32_t c, int32_t commonEventIndex) {
    NumberReference reference;
    // A code that decodes but whose cell does not exist now still gives null, through
    // ReferencedCell.
    return DecodeNumberCell(c, commonEventIndex, &reference) ? ReferencedCell(reference) : nullptr;
}

bool VariableContext::MakeNumberReference(int32_t c, int32_t commonEventIndex, NumberReference *reference) {
    // The cell must exist when the reference is made; it may vanish later, and ReferencedCell then
    // gives null.
    return DecodeNumberCell(c, commonEventIndex, reference) && ReferencedCell(*reference) != nullptr;
}

VariableNumberReader NumberReaderOf(VariableContext &context) {
    // Captures the context by reference, so it must outlive the reader. Reads go through GetNumber
    // with no replacement database, so they take the one-shot map too.
    return [&context](int32_t code) { return context.GetNumber(code); };
}
