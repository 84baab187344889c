// Picture image loading: through the picture image cache, the uncached
// reload, and the check that a delayed show's file exists.
#include <algorithm>
#include <set>

#include "game/catalogue/catalogue.h"
#include "game/data/data_file.h"
#include "game/data/system_state.h"
#include "game/screen/game_picture.h"
#include "game/screen/picture_image_cache.h"
#include "game/screen/picture_layer.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"
#include "game/text/layer_graphs.h"
#include "game/text/text_values.h"
#include "rezov/file/file_handle.h"

using namespace picture_layer;

namespace {

constexpr char kScreenshotName[] = "<SCREENSHOT>";
constexpr char kMapScreenshotName[] = "<MAP_SCREENSHOT>";
constexpr size_t kMessageBytes = 511;  // room of a message line, terminator excluded
constexpr size_t kPathInMessage = 250; // a path inside a message

std::set<std::string> FoundImageFiles;

bool IsQuietName(const std::string &name) {
    return name.empty() || name == kNoStringValue;
}

// The folder a picture name is read under: names beginning "<<" belong to the
// executable's folder, every other name to the game folder.
std::string PicturePath(const std::string &name) {
    return (name.rfind("<<", 0) == 0 ? GetExeFolder() : GameFolder) + name;
}

void ShowNotFoundBox(const std::string &path) {
    ShowErrorBox(
        false, GetLocalizedText(u"【ピクチャ表示】ファイル読み込みエラー"),
        CutMessageText(FormatText(GetLocalizedText(u"%s が見つかりません"), path.c_str()), kMessageBytes).c_str(),
        GetProcessingLocationText().c_str());
}

void ShowNotAnImageBox(const std::string &path) {
    ShowErrorBox(false, GetLocalizedText(u"【ピクチャ表示】ファイル読み込みエラー"),
                 CutMessageText(FormatText(GetLocalizedText(u"%s を読み込みましたが画像データにできませんでした。"
                                                            u"メモリ不足の疑いがあります。"),
                                           CutMessageText(path, kPathInMessage).c_str()),
                                kMessageBytes)
                     .c_str(),
                 GetProcessingLocationText().c_str());
}

// True when the file opens; names that would leave their folder never do.
bool FileOpens(const std::string &name, const std::string &path) {
    if (name.empty() || !IsSafeRelativePath(name, 1)) {
        return false;
    }
    CheckPathLength(path.c_str());
    const DxHandleValue file = OpenFileForRead(path.c_str());
    if (file == 0 || file == -1) {
        return false;
    }
    CloseFileHandle(file);
    return true;
}

// Opens and makes the graph of an image or movie file (steps shared by the
// cached load and the reload): -1 after its error box, or silently for the
// empty name and the no-string text.
int32_t LoadPictureFile(const std::string &name, const std::string &path) {
    if (!FileOpens(name, path)) {
        if (!IsQuietName(name)) {
            ShowNotFoundBox(CutMessageText(path, kPathInMessage));
        }
        return -1;
    }
    int32_t graph = -1;
    if (TestPlay != 0 && !IsMovieFileName(path)) {
        // Test play reads images into memory, so no file stays open while the game runs.
        std::vector<uint8_t> bytes;
        if (ReadWholeGameFile(path, bytes)) {
            graph = GraphFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()));
        }
    } else {
        graph = GraphFromFile(path.c_str());
    }
    if (graph == -1) {
        ShowNotAnImageBox(path);
    }
    return graph;
}

struct CellLayout {
    int32_t across = 1, down = 1;
    int32_t width = 0, height = 0; // whole image
    int32_t cellWidth = 0, cellHeight = 0;
    std::vector<int32_t> cells;
};

// The cells of a graph, row by row; more cells than pixels shows its box and
// gives one cell.
CellLayout MakeCells(int32_t graph, int32_t across, int32_t down) {
    CellLayout layout;
    int width = 0;
    int height = 0;
    GraphSize(graph, &width, &height);
    layout.width = width;
    layout.height = height;
    if (across > width || down > height) {
        ShowErrorBox(
            false,
            FormatText(GetLocalizedText(u"分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                       across, down, width, height)
                .c_str(),
            GetProcessingLocationText().c_str(), "");
        across = 1;
        down = 1;
    }
    layout.across = std::max(across, 1);
    layout.down = std::max(down, 1);
    layout.cellWidth = width / layout.across;
    layout.cellHeight = height / layout.down;
    if (layout.cellWidth > 0 && layout.cellHeight > 0) {
        layout.cells.reserve(static_cast<size_t>(layout.across) * static_cast<size_t>(layout.down));
        for (int32_t r = 0; r < layout.down; ++r) {
            for (int32_t c = 0; c < layout.across; ++c) {
                layout.cells.push_back(
                    GraphRect(c * layout.cellWidth, r * layout.cellHeight, layout.cellWidth, layout.cellHeight, graph));
            }
        }
    }
    return layout;
}

bool IsLoopingMovieName(const std::string &path) {
    return path.find("_loop.") != std::string::npos || path.find("_LOOP.") != std::string::npos;
}

} // namespace

bool Game_Picture::LoadImage(int32_t across, int32_t down, const std::string &name) {
    const std::string path = PicturePath(name);
    int32_t entry = PictureImageCache.Find(name, across, down);
    if (entry == -1) {
        int32_t whole = -1;
        if (!name.empty() && name[0] == '<') {
            // Only the two screenshot tags name an image; "<<" names, figure
            // names and the no-string text load nothing here.
            if (name == kScreenshotName) {
                whole = GlobalSystemState.captureGraphs[1];
            } else if (name == kMapScreenshotName) {
                whole = GlobalSystemState.captureGraphs[0];
            }
            if (whole == -1) {
                return false;
            }
        } else {
            whole = LoadPictureFile(name, path);
            if (whole == -1) {
                return false;
            }
        }
        const bool movie = IsMovieFileName(path);
        // The graph's movie, if it has one, starts from the beginning.
        SeekPictureMovie(whole, 0);
        PlayPictureMovie(whole);
        SetPictureMovieVolume(MovieVolumeFor(MovieVolumeSetting()), whole);
        movieLoop = IsLoopingMovieName(path) ? 1 : 0;
        moviePosition = 0;
        moviePlaying = 1;
        movieVolume = 100;
        movieSpeed = 100;

        CellLayout layout = MakeCells(whole, across, down);
        PictureImageCacheData &cache = PictureImageCache;
        entry = static_cast<int32_t>(cache.names.size());
        cache.names.push_back(name);
        cache.graphs.push_back(whole);
        cache.across.push_back(across);
        cache.down.push_back(down);
        cache.cellGraphs.push_back(std::move(layout.cells));
        cache.cellWidths.push_back(layout.cellWidth);
        cache.cellHeights.push_back(layout.cellHeight);
        cache.imageWidths.push_back(layout.width);
        cache.imageHeights.push_back(layout.height);
        cache.movieFlags.push_back((movie ? 1 : 0) | (movieLoop == 1 ? 2 : 0));
    }
    const PictureImageCacheData &cache = PictureImageCache;
    const size_t n = static_cast<size_t>(entry);
    graph = cache.graphs[n];
    cellGraphs = cache.cellGraphs[n];
    previousCellWidth = cellWidth;
    previousCellHeight = cellHeight;
    imageWidth = cache.imageWidths[n];
    imageHeight = cache.imageHeights[n];
    cellWidth = cache.cellWidths[n];
    cellHeight = cache.cellHeights[n];
    movieAttached = cache.movieFlags[n] & 1;
    movieLoop = (cache.movieFlags[n] >> 1) & 1;
    figure = -1;
    figureFilled = 1;
    // An entry whose division was refused holds one cell under its asked counts.
    const bool oneCell = cellGraphs.size() <= 1 && static_cast<int64_t>(across) * down != 1;
    divisionX = oneCell ? 1 : std::max(across, 1);
    divisionY = oneCell ? 1 : std::max(down, 1);
    return true;
}

bool Game_Picture::ReloadImage(int32_t across, int32_t down, const std::string &name) {
    const std::string path = PicturePath(name);
    const int32_t whole = LoadPictureFile(name, path);
    if (whole == -1) {
        return false;
    }
    CellLayout layout = MakeCells(whole, across, down);
    graph = whole;
    cellGraphs = std::move(layout.cells);
    previousCellWidth = cellWidth;
    previousCellHeight = cellHeight;
    imageWidth = layout.width;
    imageHeight = layout.height;
    cellWidth = layout.cellWidth;
    cellHeight = layout.cellHeight;
    movieAttached = IsMovieFileName(path) ? 1 : 0;
    figure = -1;
    figureFilled = 1;
    divisionX = layout.across;
    divisionY = layout.down;
    return true;
}

bool Game_Picture::CheckImageFile(const std::string &name) {
    if (FoundImageFiles.count(name) != 0) {
        return true;
    }
    if (!name.empty() && name[0] == '<') {
        return true;
    }
    const std::string path = PicturePath(name);
    if (!FileOpens(name, path)) {
        if (!IsQuietName(name)) {
            ShowNotFoundBox(path);
        }
        return false;
    }
    FoundImageFiles.insert(name);
    return true;
}

void ForgetFoundImageFiles() {
    FoundImageFiles.clear();
}
