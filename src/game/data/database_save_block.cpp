// The changeable database's block in save data, and the structure upgrade that
// lets an older save run with a game whose database has since grown.
#include <algorithm>
#include <cstring>

#include "game/catalogue/catalogue.h"
#include "game/data/database.h"
#include "game/data/save_cursor.h"
#include "game/data/text_encoding.h"
#include "game/shell/error_box.h"

namespace {

// The save being read, for the type reader's strings (a plain function pointer).
bool ReadingUtf8 = true;
// Set together with ReadingUtf8 just before the types are read, so that ReadSaveString, passed as
// a plain function pointer, knows the save's encoding and version. Strings from saves below
// version 125 go through the upgrade hook.
int32_t ReadingVersion = kSaveFormatVersion;

// Reads a 32-bit byte count and then that many bytes, keeping the text only up to the first zero
// byte among them. A count the cursor cannot supply marks it overrun and yields an empty string.
// Text from a save that is not UTF-8 is converted from the game's code page.
std::string ReadSaveString(ByteCursor &cursor) {
    const int32_t count = cursor.ReadInt32();
    if (cursor.overrun || !cursor.CountFits(count, 1)) {
        cursor.MarkOverrun();
        return std::string();
    }
    const std::span<const uint8_t> bytes = cursor.ReadBytes(static_cast<size_t>(count));
    const char *start = reinterpret_cast<const char *>(bytes.data());
    std::string text(start, strnlen(start, bytes.size()));
    if (!ReadingUtf8) {
        text = CodePageTextToUtf8(text.c_str(), GameCharsetLocaleName());
    }
    if (ReadingVersion < 125 && UpgradeLegacyTextCodesHook != nullptr) {
        text = UpgradeLegacyTextCodesHook(text);
    }
    return text;
}

// A kind is a number item when it falls in the band of 1000 codes starting at kNumberItemKind.
// IsStringCode does the same for the string band.
bool IsNumberCode(int32_t kind) {
    return kind >= kNumberItemKind && kind < kNumberItemKind + 1000;
}

bool IsStringCode(int32_t kind) {
    return kind >= kStringItemKind && kind < kStringItemKind + 1000;
}

} // namespace

// Pads the entry with zeros and empty strings up to the type's counts, so every entry writes the
// same layout. For example, an entry holding 2 numbers in a type with 3 number items writes a 0
// third. Values beyond the counts are not written.
void DatabaseEntry::Write(SaveCursor &cursor, int32_t numberCount, int32_t stringCount) {
    if (numbers.size() < static_cast<size_t>(numberCount)) {
        numbers.resize(static_cast<size_t>(numberCount));
    }
    if (strings.size() < static_cast<size_t>(stringCount)) {
        strings.resize(static_cast<size_t>(stringCount));
    }
    for (int32_t i = 0; i < numberCount; ++i) {
        cursor.WriteInt32(numbers[static_cast<size_t>(i)]);
    }
    for (int32_t i = 0; i < stringCount; ++i) {
        cursor.WriteText32(strings[static_cast<size_t>(i)]);
    }
}

void Database::WriteSaveBlock(SaveCursor &cursor) {
    NumberStorageMoved(); // data short of their items grow to them
    // ReadSaveBlock reads this lead byte back without checking it.
    cursor.WriteByte(111);
    cursor.WriteInt32(static_cast<int32_t>(types.size()));
    for (DatabaseTypeData &type : types) {
        // The layout code -2 is stored in memory as well as written, so the type matches the block
        // just saved.
        type.layoutCode = -2;
        cursor.WriteInt32(-2);
        cursor.WriteInt32(type.dataNameSource);
        cursor.WriteInt32(static_cast<int32_t>(type.itemKinds.size()));
        // These counts decide how many values each entry writes. Kinds in neither band add nothing
        // to them.
        int32_t numberCount = 0;
        int32_t stringCount = 0;
        for (const int32_t kind : type.itemKinds) {
            cursor.WriteInt32(kind);
            numberCount += IsNumberCode(kind) ? 1 : 0;
            stringCount += IsStringCode(kind) ? 1 : 0;
        }
        cursor.WriteInt32(static_cast<int32_t>(type.data.size()));
        for (DatabaseEntry &entry : type.data) {
            entry.Write(cursor, numberCount, stringCount);
        }
    }
}

bool Database::ReadSaveBlock(SaveCursor &cursor, bool reportMissing) {
    cursor.ReadByte();
    const int32_t typeCount = cursor.ReadInt32();
    if (cursor.overflow) {
        return false;
    }
    // With reportMissing set, a zero or negative type count shows the error and returns before the
    // types are touched.
    if (reportMissing && typeCount <= 0) {
        ShowErrorBox(
            true,
            GetLocalizedText(u"セーブデータにDB情報が存在しません！\r\n "
                             u"※「セーブデータへの書き込み」機能で新規作成されたデータにはDB情報は書き込まれません"),
            GetProcessingLocationText().c_str(), "");
        return false;
    }
    // Each type needs at least its lead, source, item count and data count.
    const size_t count = static_cast<size_t>(std::max(typeCount, 0));
    NumberStorageMoved();
    // Each type takes at least 16 bytes, so a count larger than the remaining bytes could supply
    // is dropped and the types are cleared.
    if (!cursor.CountFits(static_cast<int64_t>(count), 16)) {
        types.clear();
    } else {
        // The types are read through a ByteCursor over the same buffer, starting at the save
        // cursor's position. After a first failure, the later types are skipped and stay default.
        types.assign(count, DatabaseTypeData{});
        ByteCursor reader;
        reader.data = std::span<const uint8_t>(cursor.buffer);
        reader.position = cursor.position;
        ReadingUtf8 = cursor.utf8;
        ReadingVersion = cursor.version;
        for (DatabaseTypeData &type : types) {
            if (reader.overrun || !type.Read(reader, ReadSaveString)) {
                reader.overrun = true;
            }
        }
        // The save cursor moves past what was read, capped at the buffer end. Any overrun surfaces
        // as overflow.
        cursor.position = std::min(reader.position, cursor.buffer.size());
        if (reader.overrun) {
            cursor.overflow = true;
        }
    }
    // The game's definitions are loaded only after the types, so the upgrade below compares the
    // save against the current game.
    LoadDefinitionsKept("BasicData/CDataBase");
    if (typeCount <= 0) {
        return true;
    }
    const int32_t definitionCount = static_cast<int32_t>(definitions.size());
    // A save with fewer types than the game defines is grown to the game's count.
    if (typeCount < definitionCount) {
        SetTypeCount(definitionCount);
    }
    for (int32_t t = 0; t < definitionCount && static_cast<size_t>(t) < types.size(); ++t) {
        if (static_cast<size_t>(t) >= InitialItemClasses.size()) {
            continue;
        }
        const std::vector<int32_t> &classes = InitialItemClasses[static_cast<size_t>(t)];
        const int32_t wanted = static_cast<int32_t>(classes.size());
        if (static_cast<int32_t>(types[static_cast<size_t>(t)].itemKinds.size()) < wanted) {
            std::vector<int32_t> plain(classes.size());
            // Only the remainder by 1000 is passed as each item's class. For example, 1001 gives
            // 1, which ExtendTypeItems treats as a number item.
            std::transform(classes.begin(), classes.end(), plain.begin(), [](int32_t c) { return c % 1000; });
            static const std::vector<int32_t> kNoDefaults;
            const std::vector<int32_t> &defaults = static_cast<size_t>(t) < InitialItemDefaults.size()
                                                       ? InitialItemDefaults[static_cast<size_t>(t)]
                                                       : kNoDefaults;
            ExtendTypeItems(t, plain, wanted, defaults);
        }
    }
    return true;
}

// Resizes the item list and the definition's per-item lists to count. It then renumbers every
// number and string item from the start of its band in item order. Entries gain values only for
// positions from the old count on. For classes {1,2,1} and an old count of 1, the kinds become
// kNumberItemKind, kStringItemKind and kNumberItemKind+1, and each entry gains an empty string and
// the number defaults[2].
void Database::ExtendTypeItems(int32_t type, const std::vector<int32_t> &itemClasses, int32_t count,
                               const std::vector<int32_t> &defaults) {
    if (type < 0 || static_cast<size_t>(type) >= types.size() || count < 0) {
        return;
    }
    NumberStorageMoved();
    DatabaseTypeData &data = types[static_cast<size_t>(type)];
    const size_t oldCount = data.itemKinds.size();
    const size_t newCount = static_cast<size_t>(count);
    data.itemKinds.resize(newCount, 0);
    if (static_cast<size_t>(type) < definitions.size()) {
        DatabaseTypeDef &definition = definitions[static_cast<size_t>(type)];
        definition.itemNames.resize(newCount);
        definition.itemChoiceTexts.resize(newCount);
        definition.itemChoiceValues.resize(newCount);
        definition.itemSpecialStrings.resize(newCount);
        definition.itemDefaults.resize(newCount);
    }
    auto classOf = [&](size_t i) { return i < itemClasses.size() ? itemClasses[i] : 0; };
    int32_t numberCode = kNumberItemKind;
    int32_t stringCode = kStringItemKind;
    for (size_t i = 0; i < newCount; ++i) {
        if (classOf(i) == 1) {
            data.itemKinds[i] = numberCode++;
        } else if (classOf(i) == 2) {
            data.itemKinds[i] = stringCode++;
        }
    }
    for (DatabaseEntry &entry : data.data) {
        for (size_t i = oldCount; i < newCount; ++i) {
            if (classOf(i) == 1) {
                // Defaults are indexed by item position, not by number slot, and a missing default
                // gives 0.
                entry.numbers.push_back(i < defaults.size() ? defaults[i] : 0);
            } else if (classOf(i) == 2) {
                entry.strings.emplace_back();
            }
        }
    }
}
