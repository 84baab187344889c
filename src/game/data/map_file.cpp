/*
 * Reads a map file into MapFileData. Load opens it under the game folder and checks the data-file
 * header and the format fields. When the format says so, it inflates the LZ4 body, and ReadBody
 * then reads the header, the three layers and each event with its pages. Every count and size
 * taken from the file is checked against the bytes left or against fixed limits before anything is
 * sized by it, so damage ends in a false result rather than a huge allocation. Any failure after
 * opening leaves the map cleared behind an error box, and the checksum is verified only after a
 * full read.
 */
#include "game/data/map_file.h"

#include <lz4.h>

#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/shell/format_text.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "rezov/base/message_box.h"

namespace {

// The decompressed and compressed sizes follow the format fields at 20-24.
constexpr size_t kCompressedBodyStart = 33;
// The most output one byte of an LZ4 block can give, with room for the last sequence.
constexpr int64_t kLz4MaximumRatio = 255;
constexpr int64_t kLz4Slack = 64;
// The fewest bytes a stored event and a stored page take.
constexpr size_t kMinimumEventBytes = 30;
constexpr size_t kMinimumPageBytes = 69;
constexpr char kErrorName[] = "<<ERROR>>";

// Picks one of three messages. An empty name and the error-marker name both get the no-file-name
// message, the marker with an added tip. Any other name reports its full path as missing.
void ReportMissingMap(const std::string &name, const std::string &path) {
    std::string text;
    if (name.empty()) {
        text = GetLocalizedText(u"マップファイル名が設定されていないマップに移動しようとしました。");
    } else if (name == kErrorName) {
        text = GetLocalizedText(
            u"マップファイル名が設定されていないマップに移動しようとしました。\r\n* "
            u"TIPS:「セーブ」でなく「セーブデータへの書き込み」処理で【新規に】作成されたデータをロードした可能性が"
            u"あります。それはロードできません。");
    } else {
        text = FormatText(GetLocalizedText(u"マップファイル %s がありません"), path.c_str());
    }
    ShowMessageBoxUtf8(GetLocalizedText(u"読み込みエラー"), text.c_str());
}

void ReportUnreadableMap(const std::string &name) {
    const std::string text =
        FormatText(GetLocalizedText(u"エラー：マップデータ %s "
                                    u"が読み込めませんでした。以下の可能性が考えられます。\r\n- "
                                    u"ファイルが破損している。\r\n- マップファイル形式ではない。\r\n- "
                                    u"このEditor.exeが古くて読み込めない(最新のEditor.exeで読み込んでみてください)"),
                   name.c_str());
    ShowMessageBoxUtf8(GetLocalizedText(u"マップ移動エラー"), text.c_str());
}

// Replaces the cursor's image by the first 33 bytes of the file followed by
// the decompressed body, the cursor at 33. False when the sizes are not
// sound or the block does not decompress to exactly the stated size.
bool DecompressMapBody(DataFileCursor &cursor) {
    // Both sizes follow the format byte, so after them the cursor stands at 33, the start of the
    // compressed block.
    const int32_t bodySize = cursor.ReadInt32();
    const int32_t compressedSize = cursor.ReadInt32();
    // A claimed body larger than one LZ4 block could ever give is rejected before allocating. For
    // example, a 100-byte block gives at most 100 * 255 + 64 = 25564 bytes.
    if (cursor.overrun || bodySize < 0 || compressedSize < 0 ||
        compressedSize > static_cast<int64_t>(cursor.Remaining()) || bodySize > kMaximumMapBodyBytes ||
        bodySize > compressedSize * kLz4MaximumRatio + kLz4Slack) {
        return false;
    }
    // The file's first 33 bytes stay in place, so positions in the new image match the file's up
    // to the body.
    std::vector<uint8_t> image(kCompressedBodyStart + static_cast<size_t>(bodySize));
    std::copy_n(cursor.buffer.begin(), kCompressedBodyStart, image.begin());
    const int decompressed =
        LZ4_decompress_safe(reinterpret_cast<const char *>(cursor.buffer.data()) + kCompressedBodyStart,
                            reinterpret_cast<char *>(image.data()) + kCompressedBodyStart, compressedSize, bodySize);
    // A short result, an overlong one and a negative LZ4 error code all differ from bodySize and
    // count as damage.
    if (decompressed != bodySize) {
        return false;
    }
    cursor.Adopt(std::move(image));
    cursor.position = kCompressedBodyStart;
    return true;
}

// Reads the three layers, or skips the -1 that stands for empty layers.
bool ReadLayers(DataFileCursor &cursor, MapFileData &map) {
    const int32_t width = map.header.width;
    const int32_t height = map.header.height;
    // Sizes are checked before any layer is allocated. A side above 65535, or more than 4096 *
    // 4096 cells, is damage.
    if (width < 0 || height < 0 || width > kMaximumMapSide || height > kMaximumMapSide ||
        static_cast<int64_t>(width) * height > kMaximumMapCells) {
        return false;
    }
    // Four 0xFF bytes are the stored -1. The layers then stay all empty at the header's size.
    const bool empty = cursor.Remaining() >= 4 && cursor.data[cursor.position] == 0xFF &&
                       cursor.data[cursor.position + 1] == 0xFF && cursor.data[cursor.position + 2] == 0xFF &&
                       cursor.data[cursor.position + 3] == 0xFF;
    if (empty) {
        map.ResizeLayers();
        cursor.Skip(4);
        return true;
    }
    // This is three values per cell of four bytes each, counted in 64 bits. A 20 x 15 map needs
    // 900 values, or 3600 bytes.
    const int64_t values = static_cast<int64_t>(kMapLayerCount) * width * height;
    if (!cursor.CountFits(values, 4)) {
        return false;
    }
    map.ResizeLayers();
    for (MapLayer &layer : map.layers) {
        for (std::vector<int32_t> &column : layer) {
            // Each column's bytes are taken in one piece, and values are assembled little-endian
            // whatever the host is.
            std::span<const uint8_t> bytes = cursor.ReadBytes(column.size() * 4);
            for (size_t y = 0; y < column.size(); ++y) {
                const uint8_t *value = bytes.data() + 4 * y;
                column[y] = static_cast<int32_t>(
                    static_cast<uint32_t>(value[0]) | (static_cast<uint32_t>(value[1]) << 8) |
                    (static_cast<uint32_t>(value[2]) << 16) | (static_cast<uint32_t>(value[3]) << 24));
            }
        }
    }
    return !cursor.overrun;
}

bool ReadEvent(DataFileCursor &cursor, MapEventDef &event) {
    cursor.Skip(1);
    // The page count is checked against 69 bytes per page before any page is added.
    if (!event.Read(cursor) || !cursor.CountFits(event.pageCount, kMinimumPageBytes)) {
        return false;
    }
    for (int32_t i = 0; i < event.pageCount; ++i) {
        // Page 0 goes into the entry the event already holds. Each later page is appended and then
        // read.
        if (i > 0) {
            event.pages.emplace_back();
        }
        if (!event.pages[static_cast<size_t>(i)].Read(cursor)) {
            return false;
        }
    }
    cursor.Skip(1);
    return !cursor.overrun;
}

bool ReadBody(DataFileCursor &cursor, MapFileData &map) {
    // Layers are read before events. The event count is checked against 30 bytes per event before
    // the reserve below sizes anything by it.
    if (!map.header.Read(cursor) || !ReadLayers(cursor, map) ||
        !cursor.CountFits(map.header.eventCount, kMinimumEventBytes)) {
        return false;
    }
    map.events.reserve(static_cast<size_t>(map.header.eventCount));
    for (int32_t i = 0; i < map.header.eventCount; ++i) {
        if (!ReadEvent(cursor, map.events.emplace_back())) {
            return false;
        }
    }
    // Sorted by id; a stable sort keeps equal ids in file order, as moving
    // each new event down past greater ids does.
    std::stable_sort(map.events.begin(), map.events.end(),
                     [](const MapEventDef &a, const MapEventDef &b) { return a.id < b.id; });
    // One byte after the last event is passed over. A body that ended early has set the overrun
    // flag and fails here.
    cursor.Skip(1);
    return !cursor.overrun;
}

} // namespace

MapHeader::MapHeader() : name(GetLocalizedText(u"なし")) {}

bool MapHeader::Read(DataFileCursor &cursor) {
    name = cursor.ReadString();
    tileSet = cursor.ReadInt32();
    width = cursor.ReadInt32();
    height = cursor.ReadInt32();
    eventCount = cursor.ReadInt32();
    return !cursor.overrun;
}

MapFileData::MapFileData() {
    ResizeLayers();
}

void MapFileData::Clear() {
    header = MapHeader();
    events.clear();
    ResizeLayers();
}

void MapFileData::ResizeLayers() {
    // A negative side from a damaged header gives empty layers rather than a huge size_t.
    const size_t width = static_cast<size_t>(std::max(header.width, 0));
    const size_t height = static_cast<size_t>(std::max(header.height, 0));
    for (MapLayer &layer : layers) {
        layer.assign(width, std::vector<int32_t>(height, kEmptyMapCell));
    }
}

int32_t MapFileData::FindEventIndex(int32_t id) const {
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].id == id) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

bool MapFileData::Load(const std::string &name) {
    const std::string path = GameFolder + name;
    DataFileCursor cursor;
    // Names come from the system database: one that would leave the game
    // folder is never opened and reads as missing.
    if (!IsSafeRelativePath(name, 1) || !cursor.Load(path)) {
        ReportMissingMap(name, path);
        return false;
    }
    // The map is cleared before parsing, so a partial read never mixes with the previous map.
    Clear();
    DataFileHeader header;
    bool sound = OpenDataFileBody(cursor, DataHeaderKind::kMap, &header);
    const int32_t format = cursor.ReadInt32();
    const uint8_t formatByte = cursor.ReadByte();
    // Only format bytes 'e' to 'g' are accepted.
    sound = sound && !cursor.overrun && formatByte >= 'e' && formatByte <= 'g';
    // Any other format number leaves the body in place, to be read plain.
    if (sound && format == kCompressedMapFormat) {
        sound = DecompressMapBody(cursor);
    }
    sound = sound && ReadBody(cursor, *this);
    if (!sound) {
        // Cleared again, so a failed read never leaves part of a map behind.
        Clear();
        ReportUnreadableMap(name);
        return false;
    }
    VerifyDataFileChecksum(cursor, header, path);
    return true;
}
