/*
 * Reads common-event records into the global CommonEvents list, from the main common event file
 * and from extra files, and decides when a parallel event may run. LoadCommonEventFile checks the
 * container header and a version byte, resizes the list to the stored count, and has
 * CommonEvent::Read parse each record in turn from one shared cursor; it then checks a trailer
 * byte and the checksum. LoadExtraCommonEventFile reads its records over copies of the entries
 * they replace and moves them in only after all of them read. ResizeCommonEventList keeps each
 * entry's id equal to its index.
 */
#include "game/data/common_event.h"

#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/shell/format_text.h"
#include "game/shell/runtime_values.h"
#include "rezov/base/message_box.h"

// Entries are numbered by position; ResizeCommonEventList and both loaders set each id to its
// index.
std::deque<CommonEvent> CommonEvents;

namespace {

// Section bytes of a record.
constexpr uint8_t kEndAfterBase = 0x8E;
constexpr uint8_t kSection1 = 0x8F;
// Equal to kSection2, so 0x90 is accepted as the first section byte as well as the second.
constexpr uint8_t kSection1Alternative = 0x90;
constexpr uint8_t kSection2 = 0x90;
constexpr uint8_t kSection3 = 0x91;
constexpr uint8_t kSection4 = 0x92;
// The fewest bytes a record with its one required command takes.
constexpr size_t kMinimumRecordBytes = 33;
// Passed with each count to CountFits, so a count is rejected before any list is sized for it.
constexpr size_t kMinimumCommandBytes = 4;
constexpr size_t kMinimumStringBytes = 4;
// The leading int32 of an extra file; kUtf8Magic sets DataFileUtf8 to 1, kCodePageMagic sets it to
// 0.
constexpr int32_t kCodePageMagic = 0x030C386C;
constexpr int32_t kUtf8Magic = 0x030C386D;

// Only shows the message; the caller still decides whether the record ends or reading goes on.
void ReportUnknownSection() {
    ShowMessageBoxUtf8(
        GetLocalizedText(u"読み込み失敗"),
        GetLocalizedText(u"コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可"
                         u"能性があります、最新ツールでロードしてください。"));
}

// The title stays "Error" and is not looked up in the catalogue; only the body names the path.
void ReportBrokenFile(const std::string &path) {
    const std::string text =
        FormatText(GetLocalizedText(u"コモンイベントファイル \"%s\"が破損しています。"), path.c_str());
    ShowMessageBoxUtf8("Error", text.c_str());
}

// Reads `count` values into the first entries of `values`, growing it when
// shorter and keeping the entries beyond.
template <typename Value, typename ReadOne>
bool ReadGrowing(ByteCursor &cursor, std::vector<Value> &values, size_t minimumBytes, ReadOne readOne) {
    // The list never shrinks: argumentKinds starts with kCommonEventArguments zeros, and a stored
    // count of 2 overwrites only the first two.
    const int32_t count = cursor.ReadInt32();
    if (cursor.overrun || !cursor.CountFits(count, minimumBytes)) {
        return false;
    }
    if (values.size() < static_cast<size_t>(count)) {
        values.resize(static_cast<size_t>(count));
    }
    // Stops at the first overrun; the result reports it.
    for (int32_t i = 0; i < count && !cursor.overrun; ++i) {
        values[static_cast<size_t>(i)] = readOne();
    }
    return !cursor.overrun;
}

bool ReadArgumentDefinitions(DataFileCursor &cursor, CommonEvent &event) {
    // Five lists in a fixed order (names, one-byte kinds, a nested text list and a nested value
    // list per argument, defaults); the chain stops at the first that fails. The nested lists pass
    // 4 because each begins with its own count; an inner failure is not returned, but its overrun
    // stops the outer loop.
    return ReadGrowing(cursor, event.argumentNames, kMinimumStringBytes, [&] { return cursor.ReadString(); }) &&
           ReadGrowing(cursor, event.argumentKinds, 1, [&] { return cursor.ReadByte(); }) &&
           ReadGrowing(cursor, event.argumentChoiceTexts, 4,
                       [&] {
                           // Starts empty, so it holds exactly the stored count.
                           std::vector<std::string> texts;
                           ReadGrowing(cursor, texts, kMinimumStringBytes, [&] { return cursor.ReadString(); });
                           return texts;
                       }) &&
           ReadGrowing(cursor, event.argumentChoiceValues, 4,
                       [&] {
                           std::vector<int32_t> values;
                           ReadGrowing(cursor, values, 4, [&] { return cursor.ReadInt32(); });
                           return values;
                       }) &&
           ReadGrowing(cursor, event.argumentDefaults, 4, [&] { return cursor.ReadInt32(); });
}

// Every command must read, and the last one's first argument is then set to kEndOfCommandList.
bool ReadCommands(DataFileCursor &cursor, std::vector<EventCommand> &commands) {
    const int32_t count = cursor.ReadInt32();
    // A list without commands has no line to end it: the record is damaged.
    if (cursor.overrun || count < 1 || !cursor.CountFits(count, kMinimumCommandBytes)) {
        return false;
    }
    commands.clear();
    for (int32_t i = 0; i < count; ++i) {
        if (!commands.emplace_back().Read(cursor)) {
            return false;
        }
    }
    // Makes sure index 0 exists before it is written.
    if (commands.back().arguments.empty()) {
        commands.back().arguments.resize(1);
    }
    commands.back().arguments[0] = kEndOfCommandList;
    return true;
}

// What a section byte asks for.
enum class Section { kFail, kEnd, kNext };

// `endByte` ends the record and `nextByte` opens the next section; 0 fails the
// record; any other byte shows the version message and ends the record.
Section ReadSectionByte(ByteCursor &cursor, uint8_t endByte, uint8_t nextByte) {
    // With end 0x8F and next 0x90: 0x90 gives kNext, 0x8F gives a silent kEnd, 0x93 shows the
    // message and then gives kEnd, and 0 gives kFail.
    const uint8_t value = cursor.ReadByte();
    if (cursor.overrun || value == 0) {
        return Section::kFail;
    }
    if (value == nextByte) {
        return Section::kNext;
    }
    if (value != endByte) {
        ReportUnknownSection();
    }
    return Section::kEnd;
}

} // namespace

// The argument lists are reset to their full default sizes on each read; options, the self names
// and the extra fields are not reset, so a record read over a copy keeps whatever it does not
// overwrite.
bool CommonEvent::Read(DataFileCursor &cursor) {
    argumentNames.assign(kCommonEventArgumentNames, std::string());
    argumentKinds.assign(kCommonEventArguments, 0);
    argumentChoiceTexts.assign(kCommonEventArguments, {});
    argumentChoiceValues.assign(kCommonEventArguments, {});
    argumentDefaults.assign(kCommonEventArgumentDefaults, 0);

    // A zero leading byte fails the record.
    if (cursor.ReadByte() == 0) {
        return false;
    }
    cursor.Skip(4); // the stored id: the list numbers its entries
    trigger = cursor.ReadByte();
    conditionCode = cursor.ReadInt32();
    conditionConstant = cursor.ReadInt32();
    numberArgumentCount = cursor.ReadByte();
    stringArgumentCount = cursor.ReadByte();
    name = cursor.ReadString();
    if (cursor.overrun || !ReadCommands(cursor, commands)) {
        return false;
    }
    // One raw byte per option, copied into the front of options; bytes past the count keep their
    // earlier values.
    const int32_t optionCount = cursor.ReadInt32();
    if (cursor.overrun || !cursor.CountFits(optionCount, 1)) {
        return false;
    }
    if (options.size() < static_cast<size_t>(optionCount)) {
        options.resize(static_cast<size_t>(optionCount));
    }
    std::span<const uint8_t> optionBytes = cursor.ReadBytes(static_cast<size_t>(optionCount));
    std::copy(optionBytes.begin(), optionBytes.end(), options.begin());
    // The note exists only when there is at least one option byte.
    if (optionCount >= 1) {
        note = cursor.ReadString();
    }

    // Section byte 1: 0x8E ends, 0x8F or 0x90 opens the argument definitions.
    const uint8_t first = cursor.ReadByte();
    if (cursor.overrun || first == 0) {
        return false;
    }
    // The record ends after the base fields; the argument lists keep the values reset at the
    // start.
    if (first == kEndAfterBase) {
        return true;
    }
    // Any other nonzero byte shows the message, yet the definitions are still read.
    if (first != kSection1 && first != kSection1Alternative) {
        ReportUnknownSection();
    }
    if (!ReadArgumentDefinitions(cursor, *this)) {
        return false;
    }

    // In each later section, the byte that opened that section ends the record, and the next value
    // opens the following section; only kFail makes the read fail.
    Section section = ReadSectionByte(cursor, kSection1, kSection2);
    if (section != Section::kNext) {
        return section != Section::kFail;
    }
    extraNumber1 = cursor.ReadInt32();
    // One string for each entry of the fixed self-name array.
    for (std::string &selfName : selfVariableNames) {
        selfName = cursor.ReadString();
    }
    if (cursor.overrun) {
        return false;
    }

    section = ReadSectionByte(cursor, kSection2, kSection3);
    if (section != Section::kNext) {
        return section != Section::kFail;
    }
    extraText1 = cursor.ReadString();
    if (cursor.overrun) {
        return false;
    }

    section = ReadSectionByte(cursor, kSection3, kSection4);
    if (section != Section::kNext) {
        return section != Section::kFail;
    }
    extraText2 = cursor.ReadString();
    extraNumber2 = cursor.ReadInt32();
    if (cursor.overrun) {
        return false;
    }
    // Section byte 5: 0x92 ends; anything else (0 too) shows the version message.
    const uint8_t last = cursor.ReadByte();
    if (cursor.overrun) {
        return false;
    }
    // Any other byte, 0 included, still counts as success once the message is shown.
    if (last != kSection4) {
        ReportUnknownSection();
    }
    return true;
}

// Only the two parallel kinds reach the comparison; an always-parallel event runs without it, and
// every other kind is false.
bool CommonEvent::CheckRunCondition(int32_t number, const VariableNumberReader &readNumber) const {
    switch (RunKind()) {
    case kCommonEventParallelAlways:
        return true;
    case kCommonEventParallel:
        break;
    default:
        return false;
    }
    int32_t code = conditionCode;
    // For event 5, code 1600012 becomes 15000000 + 500 + 12 = 15000512.
    if (code >= 1600000 && code <= 1699999) {
        // This common event's own self variable; wraps like the 32-bit sum it stands for.
        code =
            static_cast<int32_t>(15000000u + static_cast<uint32_t>(number) * 100u + static_cast<uint32_t>(code % 100));
    }
    const int32_t a = readNumber(code);
    const int32_t k = conditionConstant;
    // The high nibble of trigger picks the comparison; in case 6, a = 0b1110 and k = 0b0110 is
    // true because all of k's bits are set in a. Nibbles of 7 and above are false.
    switch (trigger >> 4) {
    case 0:
        return a > k;
    case 1:
        return a >= k;
    case 2:
        return a == k;
    case 3:
        return a <= k;
    case 4:
        return a < k;
    case 5:
        return a != k;
    case 6:
        return (a & k) == k;
    default:
        return false;
    }
}

// A negative count empties the list; every remaining entry gets its index as its id again.
void ResizeCommonEventList(int32_t count) {
    CommonEvents.resize(static_cast<size_t>(std::max(count, 0)));
    for (size_t i = 0; i < CommonEvents.size(); ++i) {
        CommonEvents[i].id = static_cast<int32_t>(i);
    }
}

// The name is resolved against DataFolder; the function returns 1 on success and 0 after a message
// box.
int LoadCommonEventFile(const std::string &fileName) {
    const std::string path = DataFolder + fileName;
    DataFileCursor cursor;
    if (!cursor.Load(path)) {
        ShowMessageBoxUtf8(GetLocalizedText(u"読み込みエラー"),
                           GetLocalizedText(u"コモンイベントデータの読み込みに失敗しました"));
        return 0;
    }
    DataFileHeader header;
    const bool headerRead = OpenDataFileBody(cursor, DataHeaderKind::kCommonEvent, &header);
    const uint8_t version = cursor.ReadByte();
    // The version byte is read even when the header fails, and both failures get the same
    // broken-file message.
    if (!headerRead || (version != 0x8F && version != 0x90 && version != 0x91 && version != 0xC9 && version != 0xCA)) {
        // Start-up cannot go on without the file: say which one.
        ReportBrokenFile(path);
        return 0;
    }
    // Under a GameDataId in 20000–24399, only versions 0xC9 and 0xCA are accepted.
    if (GameDataId >= 20000 && GameDataId <= 24399 && version != 0xC9 && version != 0xCA) {
        ShowMessageBoxUtf8(
            "Error", GetLocalizedText(
                         u"ゲーム基本設定とコモンイベントの編集時バージョンの整合性がとれませんでした。\r\nコモンイベ"
                         u"ントファイルが読み込めません、起動を中止します。\r\n\r\n「ゲーム基本設定」を開いて保存し"
                         u"直すことで解決できる可能性があります。"));
        return 0;
    }
    const int32_t count = cursor.ReadInt32();
    if (cursor.overrun || !cursor.CountFits(count, kMinimumRecordBytes)) {
        ReportBrokenFile(path);
        return 0;
    }
    // The list takes its new size before any record is read, so a failure part-way leaves the
    // earlier records replaced and the later ones as they were.
    ResizeCommonEventList(count);
    for (int32_t i = 0; i < count; ++i) {
        CommonEvent &event = CommonEvents[static_cast<size_t>(i)];
        const bool read = event.Read(cursor);
        // The id is set even for the record that fails.
        event.id = i;
        if (!read) {
            ReportBrokenFile(path);
            return 0;
        }
    }
    // The trailer accepts 0x8F–0x91 only; 0xC9 and 0xCA are valid version bytes but not valid
    // trailers.
    const uint8_t trailer = cursor.ReadByte();
    if (cursor.overrun || (trailer != 0x8F && trailer != 0x90 && trailer != 0x91)) {
        ReportBrokenFile(path);
        return 0;
    }
    // Runs only after every record and the trailer have been read.
    VerifyDataFileChecksum(cursor, header, path);
    return 1;
}

// Returns the record count or -1. With a list of 10, a firstPosition of 8 and a count of 5,
// entries 8 and 9 are replaced and 10–12 are appended, giving 13 entries.
int32_t LoadExtraCommonEventFile(const std::string &path, int32_t firstPosition) {
    DataFileCursor cursor;
    if (firstPosition < 0 || !cursor.Load(path)) {
        return -1;
    }
    const int32_t magic = cursor.ReadInt32();
    if (magic != kCodePageMagic && magic != kUtf8Magic) {
        return -1;
    }
    // Set before any record is read, and it stays set even when a later record fails.
    DataFileUtf8 = magic == kUtf8Magic ? 1 : 0;
    const int32_t count = cursor.ReadInt32();
    if (cursor.overrun || !cursor.CountFits(count, kMinimumRecordBytes) ||
        static_cast<int64_t>(firstPosition) + count > INT32_MAX) {
        return -1;
    }
    // Records are read over copies of the entries they replace and take their
    // places only when all of them read, so a damaged file changes nothing.
    std::vector<CommonEvent> records;
    records.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const size_t position = static_cast<size_t>(firstPosition) + static_cast<size_t>(i);
        CommonEvent &record =
            records.emplace_back(position < CommonEvents.size() ? CommonEvents[position] : CommonEvent());
        if (!record.Read(cursor)) {
            return -1;
        }
    }
    // The max keeps the list from shrinking when the records land inside it.
    ResizeCommonEventList(std::max(static_cast<int32_t>(CommonEvents.size()), firstPosition + count));
    for (int32_t i = 0; i < count; ++i) {
        const size_t position = static_cast<size_t>(firstPosition) + static_cast<size_t>(i);
        CommonEvents[position] = std::move(records[static_cast<size_t>(i)]);
        CommonEvents[position].id = static_cast<int32_t>(position);
    }
    return count;
}
