/*
 * Holds the game's basic information (setting bytes, texts and 16-bit numbers) and loads it from
 * Game.dat. SetDefaults fills fixed defaults and a random data id, and the global GameInfo is
 * built with them during static initialisation. Load opens the file through DataFileCursor and
 * reads the three counted lists in order, setting the global charset and language as soon as the
 * settings are in. It then checks where two hidden tables lie and the value of a version byte, and
 * only then applies ApplyCorrections, which clamps values and publishes GameDataId. Each failure
 * returns 0, and a quiet load (report false) shows no message.
 */
#include "game/data/game_basic_info.h"

#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/data/data_file.h"
#include "game/data/text_encoding.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/runtime_values.h"
#include "rezov/base/crt_random.h"
#include "rezov/base/message_box.h"

namespace {

// clang-format off
constexpr uint8_t kDefaultSettings[kDefaultSettingCount] = {
    32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1, 0, 1, 0, 0, // 0-21
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,                                       // 22-31
    1, 1, 0,                                                             // 32-34
};

constexpr int16_t kDefaultNumbers[kDefaultNumberCount] = {
    0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, // 0-14: move speeds
    10000, 640, 480,                                   // data version, screen size
    0, 0, 0, 0, 1000,                                  // 18 and 21 are set by SetDefaults
};
// clang-format on

constexpr int16_t kCodePageDataVersion = 229;

// Always takes two draws: a first draw of 5-9 (mod 10) picks 13000-18999, and 0-4 picks
// 24500-30499.
int16_t DefaultDataId() {
    if (CrtRand() % 10 >= 5) {
        return static_cast<int16_t>(CrtRand() % 6000 + 13000);
    }
    return static_cast<int16_t>(CrtRand() % 6000 + 24500);
}

GameBasicInfo MakeDefaultInfo() {
    GameBasicInfo info;
    info.SetDefaults();
    return info;
}

std::string VersionText(int32_t version) {
    // Two decimal places: 325 gives "3.25", 1005 gives "10.05".
    return FormatText("%d.%02d", version / 100, version % 100);
}

// A wrong version byte or a damaged file; a quiet load (the restart's first
// try) reports nothing, as it does not report a missing file.
int RejectDamagedGameDat(bool report) {
    // Returns 0 either way, the failure result of Load, so callers can return it directly.
    if (!report) {
        return 0;
    }
    ReportDataFileError(GetLocalizedText(u"基本情報データ Game.dat "
                                         u"が破損しているか、この実行ファイルが古くて読み込めませんでした。"));
    return 0;
}

// Reads `count` values into the first entries of `values`, growing it when shorter.
template <typename Value, typename ReadOne>
void ReadList(ByteCursor &cursor, std::vector<Value> &values, size_t minimumBytes, ReadOne readOne) {
    const int32_t count = cursor.ReadInt32();
    if (!cursor.CountFits(count, minimumBytes)) {
        return;
    }
    if (values.size() < static_cast<size_t>(count)) {
        values.resize(static_cast<size_t>(count));
    }
    // Reading stops at the first overrun; entries not reached keep their old values, and the
    // caller tests the overrun.
    for (int32_t i = 0; i < count && !cursor.overrun; ++i) {
        values[static_cast<size_t>(i)] = readOne();
    }
}

// True when `count` 16-bit values lie inside the file at `offset`.
bool TableInside(const DataFileCursor &cursor, int32_t offset, int32_t count) {
    // The sum is taken in 64 bits so a large offset cannot wrap: offset 100 with 10 values needs a
    // file of at least 120 bytes.
    return offset >= 0 && count >= 0 &&
           static_cast<uint64_t>(offset) + 2 * static_cast<uint64_t>(count) <= cursor.buffer.size();
}

void SetCharsetAndLanguage(const GameBasicInfo &info) {
    const uint8_t charset = info.Setting(kSettingCharset);
    const uint8_t language = info.Setting(kSettingLanguage);
    // Charset 0 is treated as 1 with the stored language; charset 2 or more forces English
    // whatever the language setting holds.
    if (charset < 1) {
        GameCharset = 1;
        GameLanguage = language;
    } else {
        GameCharset = charset;
        GameLanguage = charset >= 2 ? kGameLanguageEnglish : language;
    }
}

void ApplyCorrections(GameBasicInfo &info) {
    // Growing to the default counts first puts every fixed index used below in range, even for a
    // file with short lists.
    info.settings.resize(std::max(info.settings.size(), kDefaultSettingCount));
    info.numbers.resize(std::max(info.numbers.size(), kDefaultNumberCount));
    std::vector<int16_t> &numbers = info.numbers;
    // Move speeds of 0 or less become 1.
    for (size_t i = kNumberFirstMoveSpeed; i <= kNumberLastMoveSpeed; ++i) {
        numbers[i] = std::max<int16_t>(numbers[i], 1);
    }
    numbers[kNumberScreenWidth] = std::clamp<int16_t>(numbers[kNumberScreenWidth], 150, 1920);
    numbers[kNumberScreenHeight] = std::clamp<int16_t>(numbers[kNumberScreenHeight], 100, 1440);
    // Settings 22-31 become 1 and then 23 becomes 0, whatever the file held.
    std::fill(info.settings.begin() + 22, info.settings.begin() + 32, 1);
    info.settings[23] = 0;
    // Applied after the clamp, so it is not limited by it: a tile size of 16 gives 320 × 240.
    if (info.settings[kSettingScreenSizeMode] == 0) {
        numbers[kNumberScreenWidth] = static_cast<int16_t>(info.settings[kSettingTileSize] * 20);
        numbers[kNumberScreenHeight] = static_cast<int16_t>(info.settings[kSettingTileSize] * 15);
    }
    // A file read without UTF-8 that reports 10000 or more, the default version, gets
    // kCodePageDataVersion instead.
    if (DataFileUtf8 == 0 && numbers[kNumberDataVersion] >= 10000) {
        numbers[kNumberDataVersion] = kCodePageDataVersion;
    }
    GameDataId = numbers[kNumberDataId];
}

} // namespace

int32_t GameDataId = 0;
// Built during static initialisation, before anything draws from the random
// sequence, so the default data id is always the same (24,967).
GameBasicInfo GameInfo = MakeDefaultInfo();

// An index past the list gives a static empty string, so the returned reference stays valid and
// callers need no bounds check.
const std::string &GameBasicInfo::Text(size_t index) const {
    static const std::string empty;
    return index < texts.size() ? texts[index] : empty;
}

void GameBasicInfo::SetDefaults() {
    // Settings are replaced outright, dropping any extra entries; texts and numbers only grow,
    // keeping entries past the default counts while the default ranges are overwritten.
    settings.assign(std::begin(kDefaultSettings), std::end(kDefaultSettings));
    if (texts.empty()) {
        texts.resize(kDefaultTextCount);
        numbers.resize(kDefaultNumberCount);
    }
    texts.resize(std::max(texts.size(), kDefaultTextCount));
    numbers.resize(std::max(numbers.size(), kDefaultNumberCount));
    std::fill(texts.begin(), texts.begin() + kDefaultTextCount, std::string());
    texts[0] = GetLocalizedText(u"新規ゲーム名");
    std::copy(std::begin(kDefaultNumbers), std::end(kDefaultNumbers), numbers.begin());
    numbers[kNumberAuthoringVersion] = static_cast<int16_t>(RuntimeVersion);
    // Each call draws again, so later calls can give a different id.
    numbers[kNumberDataId] = DefaultDataId();
}

// Returns 1 on success, 0 on failure. The lists are read straight into this object, so a file
// rejected after them leaves settings, texts and numbers partly replaced and the global charset
// and language already changed.
int GameBasicInfo::Load(const std::string &path, bool report) {
    DataFileCursor cursor;
    if (!cursor.Load(path)) {
        if (report) {
            const std::string text = FormatText(
                GetLocalizedText(u"基本情報データ %s "
                                 u"の読み込みに失敗しました。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n・"
                                 u"ファイルが存在しない。\r\n・実行ファイルのバージョンが古い。"),
                path.c_str());
            ShowMessageBoxUtf8(GetLocalizedText(u"読み込みエラー"), text.c_str());
        }
        return 0;
    }
    DataFileHeader header;
    if (!OpenDataFileBody(cursor, DataHeaderKind::kGameDat, &header)) {
        return RejectDamagedGameDat(report);
    }
    // Copied from the global once the header is open, before any text is read.
    utf8 = DataFileUtf8;

    // Minimum sizes: one byte per setting, four per text (its count), two per number.
    ReadList(cursor, settings, 1, [&] { return cursor.ReadByte(); });
    SetCharsetAndLanguage(*this);
    ReadList(cursor, texts, 4, [&] { return cursor.ReadString(); });
    const int32_t versionOffset = cursor.ReadInt32();
    const int32_t hiddenLength = cursor.ReadInt32();
    ReadList(cursor, numbers, 2, [&] { return cursor.ReadInt16(); });
    if (cursor.overrun) {
        return RejectDamagedGameDat(report);
    }

    const int32_t authoringVersion = Number(kNumberAuthoringVersion);
    // A newer authoring version only warns, and only when reporting; loading goes on.
    if (report && authoringVersion > RuntimeVersion) {
        const std::string text = FormatText(
            GetLocalizedText(u"編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n古いため、"
                             u"クラッシュする可能性があります。\r\nその場合は新しいGame."
                             u"exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nGame.exeのバージョン:%s"),
            VersionText(authoringVersion).c_str(), VersionText(RuntimeVersion).c_str());
        ShowMessageBoxUtf8(GetLocalizedText(u"エラー"), text.c_str());
    }

    // Two tables of an unused hidden text; only their place in the file is checked.
    const int32_t firstTable = cursor.ReadInt32();
    const int32_t secondTable = cursor.ReadInt32();
    // Each table must hold hiddenLength 16-bit values inside the file; a negative offset or length
    // fails as well.
    if (cursor.overrun || !TableInside(cursor, firstTable, hiddenLength) ||
        !TableInside(cursor, secondTable, hiddenLength)) {
        return RejectDamagedGameDat(report);
    }
    // An offset outside the file yields 0, which is none of the three accepted values, so such a
    // file is rejected.
    const bool versionByteInside = versionOffset >= 0 && static_cast<size_t>(versionOffset) < cursor.buffer.size();
    const uint8_t versionByte = versionByteInside ? cursor.buffer[static_cast<size_t>(versionOffset)] : 0;
    if (versionByte != 0xC2 && versionByte != 0xC3 && versionByte != 0xC4) {
        return RejectDamagedGameDat(report);
    }
    // The buffer is released only on success, and the corrections come last so they see the
    // complete lists.
    cursor.Release();
    ApplyCorrections(*this);
    return 1;
}
