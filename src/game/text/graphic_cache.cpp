/*
 * Loads images from the game folder through the layer's graph calls and keeps them in
 * GraphicCache. LoadGraphic registers each name once: element 0 of its group holds the whole
 * image, AppendCells adds the cell rectangles cut from it, and the cell counts are stored beside
 * the group. ReLoadGraphic later uses those counts to rebuild the same cells, and
 * ReleaseAllGraphics deletes every handle and resets the cache as a whole. LoadDividedGraphic cuts
 * cells the same way but into a group the caller holds, outside the cache. Failures show error
 * boxes whose variable text is cut by CutMessageText to fit the message room.
 */
#include "game/text/graphic_cache.h"

#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/data/data_file.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "game/text/layer_graphs.h"
#include "game/text/text_values.h"
#include "rezov/file/file_handle.h"

GraphicCacheData GraphicCache;

namespace {

// Room of the formatted messages, terminator excluded.
constexpr size_t kLoadMessageBytes = 511;
constexpr size_t kShortMessageBytes = 255;

void ShowBox(const std::string &line1, const std::string &line2, const std::string &line3) {
    ShowErrorBox(true, line1.c_str(), line2.c_str(), line3.c_str());
}

void ShowLoadGraphicNotFound(const std::string &name) {
    ShowBox(GetLocalizedText(u"■LoadGraphic error:以下のファイルが見つかりません"),
            CutMessageText(FormatText(GetLocalizedText(u"■エラー:「%s」が見つかりません\n"), name.c_str()),
                           kLoadMessageBytes),
            GetLocalizedText(u"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
}

// Appends the cells of a width x height image cut into across x down cells.
// Counts or cell sizes of 0 or less give no cells.
void AppendCells(std::vector<int32_t> &group, int32_t graph, int width, int height, int32_t across, int32_t down) {
    if (across <= 0 || down <= 0) {
        return;
    }
    // Integer division drops leftover pixels: a 100-pixel width in 3 cells gives 33-pixel cells,
    // and the last pixel column is never covered.
    const int cellWidth = width / across;
    const int cellHeight = height / down;
    if (cellWidth <= 0 || cellHeight <= 0) {
        return;
    }
    // Cells go row by row. Example: a 96x128 image cut 3 across and 4 down gives 32x32 cells, and
    // cell (c, r) lands at index 1 + r*3 + c of a group that already holds the whole image.
    for (int32_t r = 0; r < down; ++r) {
        for (int32_t c = 0; c < across; ++c) {
            group.push_back(GraphRect(c * cellWidth, r * cellHeight, cellWidth, cellHeight, graph));
        }
    }
}

// Handles of -1, left by failed graph calls, are skipped. The group ends empty so it can be
// refilled.
void DeleteGroup(std::vector<int32_t> &group) {
    for (int32_t handle : group) {
        if (handle != -1) {
            DeleteGraphHandle(handle);
        }
    }
    group.clear();
}

} // namespace

bool ReadWholeGameFile(const std::string &path, std::vector<uint8_t> &bytes) {
    const DxHandleValue file = OpenFileForRead(path.c_str());
    // Both 0 and -1 count as a failed open.
    if (file == 0 || file == -1) {
        return false;
    }
    // The size is taken by name and clamped at 0. The buffer is then shrunk to the bytes actually
    // read, so a short read gives a shorter vector rather than trailing zeros.
    const int64_t size = std::max<int64_t>(0, GetFileSizeByName(path.c_str()));
    bytes.assign(static_cast<size_t>(size), 0);
    const int64_t read = size > 0 ? ReadFileData(bytes.data(), bytes.size(), file) : 0;
    CloseFileHandle(file);
    bytes.resize(static_cast<size_t>(std::clamp<int64_t>(read, 0, size)));
    return true;
}

std::string CutMessageText(std::string text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // Example: with maxBytes 4 and "ab" followed by a three-byte character, text[4] and text[3]
    // are continuation bytes, so cut steps back to 2 and the result is "ab". text[maxBytes] always
    // exists here because the text is longer than maxBytes.
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    text.resize(cut);
    return text;
}

bool LoadGraphic(int32_t first, int32_t second, int32_t divisionKind, const std::string &name) {
    // The lookup comes first, so a cached name succeeds even with other division arguments and is
    // never read again. It keeps its first cells.
    if (GraphicCache.nameIndex.count(name) != 0) {
        return true;
    }
    if (name.empty()) {
        return false;
    }
    // A name refused by IsSafeRelativePath gets the same box as a missing file.
    if (!IsSafeRelativePath(name, 1)) {
        ShowLoadGraphicNotFound(name);
        return false;
    }
    const std::string path = GameFolder + name;
    CheckPathLength(path.c_str());
    std::vector<uint8_t> bytes;
    if (!ReadWholeGameFile(path, bytes)) {
        ShowLoadGraphicNotFound(name);
        return false;
    }
    const int32_t graph = GraphFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()));
    if (graph == -1) {
        // A failed decode is told apart by the name: movie files get their own box, and anything
        // else gets the access-error box.
        if (IsMovieFileName(name)) {
            ShowBox(GetLocalizedText(u"■LoadGraphic error:動画ファイルは読み込めません"), name, "");
        } else {
            ShowBox(
                GetLocalizedText(u"【アクセスエラー】ファイルにアクセスできませんでした。 "),
                GetLocalizedText(u"WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"),
                name);
        }
        return false;
    }
    int width = 0;
    int height = 0;
    GraphSize(graph, &width, &height);
    int32_t across = first;
    int32_t down = second;
    // With divisionKind 1 the pixel sizes become counts: a 256-pixel-wide image with 32-pixel
    // cells gives 8 across. A cell size of 0 or less gives a count of 0, so the group holds only
    // the whole image.
    if (divisionKind == 1) {
        across = first > 0 ? width / first : 0;
        down = second > 0 ? height / second : 0;
    }
    // The entry number is the group's index, taken before the push, so nameIndex, cellsAcross,
    // cellsDown and groups stay parallel.
    GraphicCache.nameIndex[name] = static_cast<int32_t>(GraphicCache.groups.size());
    GraphicCache.cellsAcross.push_back(across);
    GraphicCache.cellsDown.push_back(down);
    std::vector<int32_t> &group = GraphicCache.groups.emplace_back(1, graph);
    AppendCells(group, graph, width, height, across, down);
    return true;
}

bool ReLoadGraphic(int32_t mode) {
    bool complete = true;
    // Entries are visited in name order. A bad entry number is skipped and does not count as a
    // failure.
    for (const auto &[name, entry] : GraphicCache.nameIndex) {
        if (name.empty() || entry < 0 || static_cast<size_t>(entry) >= GraphicCache.groups.size()) {
            continue;
        }
        const std::string path = GameFolder + name;
        CheckPathLength(path.c_str());
        std::vector<uint8_t> bytes;
        if (!ReadWholeGameFile(path, bytes)) {
            ShowBox(
                CutMessageText(FormatText(GetLocalizedText(u"■ReLoadGraphic error:ファイル %s が見つかりません\n%s"),
                                          path.c_str(), name.c_str()),
                               kShortMessageBytes),
                GetLocalizedText(u"ファイル読み込みエラー"), "");
            complete = false; // the entry keeps its handles; the others still reload
            continue;
        }
        std::vector<int32_t> &group = GraphicCache.groups[static_cast<size_t>(entry)];
        // Mode 1 deletes the old handles and builds the group again from the stored counts, so
        // every handle is new. Any other mode reloads the bytes into the existing whole-image
        // handle and keeps the cell handles as they are.
        if (mode == 1) {
            DeleteGroup(group);
            const int32_t graph = GraphFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()));
            int width = 0;
            int height = 0;
            GraphSize(graph, &width, &height);
            group.push_back(graph);
            AppendCells(group, graph, width, height, GraphicCache.cellsAcross[static_cast<size_t>(entry)],
                        GraphicCache.cellsDown[static_cast<size_t>(entry)]);
        } else if (!group.empty()) {
            ReloadGraphFromBytes(bytes.data(), static_cast<int64_t>(bytes.size()), group[0]);
        }
    }
    return complete;
}

bool ReleaseAllGraphics() {
    for (std::vector<int32_t> &group : GraphicCache.groups) {
        DeleteGroup(group);
    }
    // Assigning a default value also clears the name index and the counts, so the next LoadGraphic
    // numbers its entry 0.
    GraphicCache = GraphicCacheData{};
    return true;
}

int32_t LoadDividedGraphic(int32_t across, int32_t down, std::vector<int32_t> *group, bool quiet,
                           const std::string &name) {
    if (name.empty()) {
        return -1;
    }
    const std::string path = GameFolder + name;
    CheckPathLength(path.c_str());
    // A name refused by IsSafeRelativePath is never opened: file stays 0 and takes the
    // missing-file path.
    const DxHandleValue file = IsSafeRelativePath(name, 1) ? OpenFileForRead(path.c_str()) : 0;
    if (file == 0 || file == -1) {
        // quiet silences only this box; a file that opens but fails to decode is reported anyway.
        if (!quiet) {
            ShowBox(CutMessageText(FormatText(GetLocalizedText(u"■ファイル %s (分割 %d,%d)が見つかりません\n"),
                                              path.c_str(), across, down),
                                   kShortMessageBytes),
                    GetLocalizedText(u"ファイル読み込みエラー"), "");
        }
        return -1;
    }
    int32_t graph = -1;
    if (GetTextValueSource().IsTestPlay()) {
        // Test play reads the file into memory first, so the file is not held open while the game runs.
        const int64_t size = std::max<int64_t>(0, GetFileSizeByName(path.c_str()));
        std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
        const int64_t read = size > 0 ? ReadFileData(bytes.data(), bytes.size(), file) : 0;
        // The decode gets the byte count actually read, not the file size.
        graph = GraphFromMemory(bytes.data(), std::clamp<int64_t>(read, 0, size));
    } else {
        CheckPathLength(path.c_str());
        // GraphFromFile reads the path itself, so here the handle opened above only proves that
        // the file exists.
        graph = GraphFromFile(path.c_str());
    }
    CloseFileHandle(file);
    if (graph == -1) {
        ShowBox(CutMessageText(FormatText(GetLocalizedText(u"【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"),
                                          name.c_str()),
                               kShortMessageBytes),
                "", GetProcessingLocationText());
    }
    // A single cell (1 x 1 or less) leaves the group untouched; otherwise the group is rebuilt.
    // Example: a failed load with 2 x 3 cells gives seven -1 entries, so callers can still index
    // every cell.
    if (group != nullptr && (across > 1 || down > 1)) {
        group->clear();
        group->push_back(graph);
        if (graph == -1) {
            if (across > 0 && down > 0) {
                group->insert(group->end(), static_cast<size_t>(across) * static_cast<size_t>(down), -1);
            }
        } else {
            int width = 0;
            int height = 0;
            GraphSize(graph, &width, &height);
            AppendCells(*group, graph, width, height, across, down);
        }
    }
    return graph;
}
