/*
 * Loads BasicData/TileSetData.dat from the game folder. The steps run in order: the data header, a
 * version byte mapped to a level and stored in TileSetFileLevel, a count of tile sets each read by
 * TileSetDef::Read, a trailer byte and then the checksum check. Read consults TileSetFileLevel, so
 * the level must be set before any set is read. Older levels store fewer image names and narrower
 * attributes, and Read pads tags and attributes with zeros to the level-4 slot layout. Each
 * failure after the file opens returns 0 through one shared message box, except an unknown
 * version, which returns 0 silently. ConvertTileChipNumber remaps chip numbers on their own.
 */
#include "game/data/tile_set.h"

#include "game/catalogue/catalogue.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/runtime_values.h"
#include "rezov/base/message_box.h"

// Stays 4 until LoadTileSetFile reads a known version byte.
int32_t TileSetFileLevel = 4;

namespace {

constexpr char kTileSetFileName[] = "BasicData/TileSetData.dat";
constexpr uint8_t kCheckByte = 0xFF;
constexpr uint8_t kTrailerByte = 0xCF;
// Attribute bits that older levels complete with 0x200.
constexpr int32_t kOldLevelBits = 0x110;
constexpr int32_t kAddedBit = 0x200;

// The level of a version byte, 0 for one not known.
int32_t LevelOfVersion(uint8_t version) {
    // 0xD2 and 0xD3 both read as level 4.
    switch (version) {
    case 0xCF:
        return 1;
    case 0xD0:
        return 2;
    case 0xD1:
        return 3;
    case 0xD2:
    case 0xD3:
        return 4;
    default:
        return 0;
    }
}

// Inserts `count` zeros at `position`, first growing a shorter list with zeros
// up to it, so nothing lands outside the list.
template <typename Value> void InsertZeros(std::vector<Value> &values, size_t position, size_t count) {
    // A list of 5 with position 8 and count 8 first grows to 8, then to 16 with zeros in entries
    // 8-15.
    if (values.size() < position) {
        values.resize(position, 0);
    }
    values.insert(values.begin() + static_cast<ptrdiff_t>(position), count, 0);
}

void ReadImageFiles(DataFileCursor &cursor, std::vector<std::string> &files, size_t from, size_t to, bool stored) {
    for (size_t i = from; i < to; ++i) {
        // Slots that an older level does not store are left as empty strings.
        files[i] = stored ? cursor.ReadString() : std::string();
    }
}

} // namespace

std::vector<uint8_t> TileSetDef::DefaultTags() {
    std::vector<uint8_t> tags(kTileSetImageSlots);
    for (size_t i = 0; i < tags.size(); ++i) {
        tags[i] = static_cast<uint8_t>(i);
    }
    return tags;
}

bool TileSetDef::Read(DataFileCursor &cursor) {
    const int32_t level = TileSetFileLevel;
    // ReadImageFiles indexes imageFiles directly, so the list must be sized before the reads.
    imageFiles.resize(kTileSetImageSlots);
    name = cursor.ReadString();
    ReadImageFiles(cursor, imageFiles, 0, 8, true);
    ReadImageFiles(cursor, imageFiles, 8, 16, level >= 3);
    ReadImageFiles(cursor, imageFiles, 16, 32, level >= 4);
    const uint8_t check = cursor.ReadByte();
    // A wrong check byte only warns, and reading goes on. After an overrun the warning is skipped,
    // since the false return reports it.
    if (!cursor.overrun && check != kCheckByte) {
        ShowMessageBoxUtf8("", GetLocalizedText(u"タイルセットのロードに失敗しました、ファイル破損の可能性があります"));
    }
    const int32_t tagCount = cursor.ReadInt32();
    if (cursor.overrun || !cursor.CountFits(tagCount, 1)) {
        return false;
    }
    std::span<const uint8_t> tagBytes = cursor.ReadBytes(static_cast<size_t>(tagCount));
    tags.assign(tagBytes.begin(), tagBytes.end());
    // One byte between the tags and the attribute count is skipped unread.
    cursor.Skip(1);
    const int32_t attributeCount = cursor.ReadInt32();
    // Level 1 stores one byte per attribute; level 2 and later store four.
    const size_t attributeBytes = level >= 2 ? 4 : 1;
    if (cursor.overrun || !cursor.CountFits(attributeCount, attributeBytes)) {
        return false;
    }
    attributes.resize(static_cast<size_t>(attributeCount));
    for (int32_t &attribute : attributes) {
        attribute = level >= 2 ? cursor.ReadInt32() : cursor.ReadByte();
    }
    // Levels 1 and 2 take both insertions. The 8 zeros go in first, so the 16 inserted next land
    // after the shifted slots 8-15.
    if (level <= 2) {
        // Slots 8-15 came with level 3.
        InsertZeros(tags, 8, 8);
        InsertZeros(attributes, 8, 8);
        for (int32_t &attribute : attributes) {
            // For example, 0x10 becomes 0x210 and 0x100 becomes 0x300, while 0x01 stays unchanged.
            if ((attribute & kOldLevelBits) != 0) {
                attribute |= kAddedBit;
            }
        }
    }
    if (level <= 3) {
        // Slots 16-31 came with level 4.
        InsertZeros(tags, 16, 16);
        InsertZeros(attributes, 16, 16);
    }
    // An overrun while reading tags or attributes shows up only here.
    return !cursor.overrun;
}

void InitTileSetVector(std::vector<TileSetDef> &tileSets) {
    // The list holds exactly one default-constructed tile set.
    tileSets.assign(1, TileSetDef());
}

int LoadTileSetFile(std::vector<TileSetDef> &tileSets) {
    const std::string path = GameFolder + kTileSetFileName;
    DataFileCursor cursor;
    if (!cursor.Load(path)) {
        // Start-up would go on without tiles and without a word: name the file.
        const std::string text = FormatText(GetLocalizedText(u"データファイル %s がありません"), path.c_str());
        ShowMessageBoxUtf8(GetLocalizedText(u"読み込みエラー"), text.c_str());
        return 0;
    }
    const auto reportFailure = [] {
        ShowMessageBoxUtf8(GetLocalizedText(u"ファイル読み込みエラー"),
                           GetLocalizedText(u"タイルセットデータの読み込みに失敗しました"));
        return 0;
    };
    DataFileHeader header;
    const bool headerRead = OpenDataFileBody(cursor, DataHeaderKind::kStandard, &header);
    // The version byte is read even when the header failed. The failure is checked just below.
    const int32_t level = LevelOfVersion(cursor.ReadByte());
    // A file that ends before its version byte is damaged, not of another version.
    if (!headerRead || cursor.overrun) {
        return reportFailure();
    }
    if (level == 0) {
        return 0;
    }
    // This is set before any TileSetDef::Read, since Read takes its layout from it.
    TileSetFileLevel = level;
    const int32_t count = cursor.ReadInt32();
    // A tile set takes at least its 9 strings, check byte, two counts and a byte.
    constexpr size_t kMinimumTileSetBytes = 9 * 4 + 1 + 4 + 1 + 4;
    // The minimum adds up to 46 bytes per set. The count is weighed against it before the resize
    // allocates.
    if (cursor.overrun || !cursor.CountFits(count, kMinimumTileSetBytes)) {
        return reportFailure();
    }
    tileSets.resize(static_cast<size_t>(count));
    for (TileSetDef &tileSet : tileSets) {
        if (!tileSet.Read(cursor)) {
            return reportFailure();
        }
    }
    // The byte after the last set must be the trailer, and the checksum is checked only after it
    // matches.
    if (cursor.ReadByte() != kTrailerByte || cursor.overrun) {
        return reportFailure();
    }
    VerifyDataFileChecksum(cursor, header, path);
    return 1;
}

int32_t ConvertTileChipNumber(int32_t chipNumber) {
    // Examples: 8 gives 32, -11 gives 8, -34 gives 31 and 5 stays 5. So -34..-11 fill 8..31, below
    // the values from 8 up.
    if (chipNumber >= 8) {
        return static_cast<int32_t>(static_cast<uint32_t>(chipNumber) + 24u); // wraps as 32-bit arithmetic does
    }
    if (chipNumber >= -34 && chipNumber <= -11) {
        return -3 - chipNumber;
    }
    if (chipNumber >= 0 && chipNumber <= 7) {
        return chipNumber;
    }
    // Any other value, -10 to -1 or below -34, shows an error box and becomes 0.
    const std::string detail = FormatText(GetLocalizedText(u"変換しようとしたチップ番号 [%d]"), chipNumber);
    const std::string location = GetProcessingLocationText();
    ShowErrorBox(true, GetLocalizedText(u"チップ番号変換に失敗しました、開発者に連絡してください"), detail.c_str(),
                 location.c_str());
    return 0;
}
