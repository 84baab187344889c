// The picture image cache, its sweep and screenshot refresh, and the filtered
// copies that image filters work on.
#include "game/screen/picture_image_cache.h"

#include <algorithm>

#include "game/screen/picture_layer.h"
#include "game/screen/picture_list.h"
#include "game/shell/game_ini.h"
#include "game/text/layer_graphs.h"

using namespace picture_layer;

// The one shared cache. Game_PictureList::Clear(true) empties it through DeleteAll.
PictureImageCacheData PictureImageCache;

namespace {

// Frees each handle but leaves the vector as it is, so callers still erase or clear it themselves.
void DeleteHandles(const std::vector<int32_t> &handles) {
    for (const int32_t handle : handles) {
        DeleteGraphHandle(handle);
    }
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Lengths must match, then bytes are compared with only a..z folded, so "Shot.PNG" equals
// "shot.png" while every other byte must be equal.
bool SameIgnoringAsciiCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// All three keys must match, and the name is compared with its case, unlike
// ReloadScreenshotPictures. The first match wins.
int32_t PictureImageCacheData::Find(const std::string &name, int32_t acrossCount, int32_t downCount) const {
    for (size_t n = 0; n < names.size(); ++n) {
        if (across[n] == acrossCount && down[n] == downCount && names[n] == name) {
            return static_cast<int32_t>(n);
        }
    }
    return -1;
}

// Keeps the ten parallel lists aligned. It frees no handles, so callers delete graphs[n] and
// cellGraphs[n] first; n must be below names.size().
void PictureImageCacheData::Erase(size_t n) {
    const auto at = [n](auto &list) { list.erase(list.begin() + static_cast<std::ptrdiff_t>(n)); };
    at(names);
    at(graphs);
    at(across);
    at(down);
    at(cellGraphs);
    at(cellWidths);
    at(cellHeights);
    at(imageWidths);
    at(imageHeights);
    at(movieFlags);
}

void PictureImageCacheData::DeleteAll() {
    for (size_t n = 0; n < names.size(); ++n) {
        DeleteGraphHandle(graphs[n]);
        DeleteHandles(cellGraphs[n]);
    }
    *this = PictureImageCacheData{};
}

// Modes other than -1 and 0 release the name without a last user, so the sweep then passes over no
// picture. A later mode 0 call replaces the recorded id.
void FlagPictureImageUnused(int32_t id, int32_t mode, const std::string &name) {
    if (name.empty()) {
        return;
    }
    if (mode == -1) {
        PictureImageCache.released.erase(name);
        return;
    }
    PictureImageCache.released[name] = 1;
    if (mode == 0) {
        PictureImageCache.lastUsers[name] = id;
    }
}

// A released name keeps its images while any live picture shows it, setting aside its last user
// when that picture is erased. Otherwise every entry with that name goes, whatever its division.
// The records are then cleared, so each release is swept once.
void SweepPictureImageCache() {
    PictureImageCacheData &cache = PictureImageCache;
    for (const auto &[name, flag] : cache.released) {
        const auto user = cache.lastUsers.find(name);
        bool shown = false;
        for (const Game_Picture &picture : LivePictures.pictures) {
            if (user != cache.lastUsers.end() && picture.id == user->second && picture.erased) {
                continue;
            }
            if (picture.fileName == name) {
                shown = true;
                break;
            }
        }
        if (shown) {
            continue;
        }
        // No ++n after Erase: the next entry has moved into slot n.
        for (size_t n = 0; n < cache.names.size();) {
            if (cache.names[n] == name) {
                DeleteGraphHandle(cache.graphs[n]);
                DeleteHandles(cache.cellGraphs[n]);
                cache.Erase(n);
            } else {
                ++n;
            }
        }
    }
    cache.released.clear();
    cache.lastUsers.clear();
}

void ReloadScreenshotPictures(const std::string &name) {
    PictureImageCacheData &cache = PictureImageCache;
    // Case variants of the name are dropped too, although Find compares names with their case.
    for (size_t n = 0; n < cache.names.size();) {
        if (SameIgnoringAsciiCase(cache.names[n], name)) {
            DeleteHandles(cache.cellGraphs[n]);
            DeleteGraphHandle(cache.graphs[n]);
            cache.Erase(n);
        } else {
            ++n;
        }
    }
    for (Game_Picture &picture : LivePictures.pictures) {
        if (!SameIgnoringAsciiCase(picture.fileName, name)) {
            continue;
        }
        // The picture's filtered copy and its cells belong to it alone, so they are freed before
        // the reload replaces graph and cellGraphs.
        const bool filtered = picture.filterGraph != -1;
        if (filtered) {
            DeleteHandles(picture.cellGraphs);
            DeleteGraphHandle(picture.filterGraph);
        }
        bool loaded = false;
        // Window pictures load as 3 by 3 cells, and their divisionX and divisionY survive the
        // call.
        if (picture.isWindow) {
            const int32_t width = picture.divisionX;
            const int32_t height = picture.divisionY;
            loaded = picture.LoadImage(3, 3, picture.fileName);
            picture.divisionX = width;
            picture.divisionY = height;
        } else {
            loaded = picture.LoadImage(picture.divisionX, picture.divisionY, picture.fileName);
        }
        // A picture read from a save before its capture existed shows now.
        if (loaded && picture.erased == 0) {
            picture.hidden = 0;
        }
        // Clearing filterGraph lets MakeFilteredCopy build a new copy from the reloaded image.
        // Each stored op is then replayed in order.
        if (filtered) {
            picture.filterGraph = -1;
            if (picture.figure == -1 && !picture.isText) {
                for (const std::vector<int32_t> &op : picture.filterOps) {
                    picture.MakeFilteredCopy();
                    picture.ApplyFilterOp(op);
                }
            }
        }
    }
}

// Keeps the shared unfiltered graph and cells in originalGraph and originalCellGraphs for
// ReleaseFilteredCopy. It does nothing while a copy exists.
void Game_Picture::MakeFilteredCopy() {
    if (filterGraph != -1) {
        return;
    }
    const int32_t across = isWindow ? 3 : divisionX;
    const int32_t down = isWindow ? 3 : divisionY;
    // ReloadImage replaces graph and cellGraphs, so the old ones are saved first, and the newly
    // loaded graph also serves as filterGraph.
    if (SoftModeFlag == 1 && screenshotKind < 1 && figure == -1) {
        // Software rendering filters a fresh load of the file.
        const int32_t unfiltered = graph;
        std::vector<int32_t> unfilteredCells = cellGraphs;
        if (!ReloadImage(across, down, fileName)) {
            return; // the file is gone: the picture stays unfiltered
        }
        originalGraph = unfiltered;
        originalCellGraphs = std::move(unfilteredCells);
        filterGraph = graph;
        return;
    }
    // A drawn copy; software rendering cannot draw into an image with alpha.
    // The cached cells stay as they are: other pictures may show them.
    const int32_t copy = MakeDrawableGraph(imageWidth, imageHeight, SoftModeFlag == 1 ? 0 : 1);
    if (copy == -1) {
        return;
    }
    const int32_t target = CurrentDrawTarget();
    SelectDrawTarget(copy);
    CopyGraphOnto(graph);
    SelectDrawTarget(target);
    filterGraph = copy;
    originalGraph = graph;
    originalCellGraphs = cellGraphs;
    graph = filterGraph;
    cellGraphs.clear();
    // One cell covers the whole image when cutEnabled is set. Otherwise cells run row by row: with
    // 3 across, 2 down and 32x32 cells, cell 4 sits at (32, 32). Zero cell sizes leave no cells.
    if (cutEnabled) {
        cellGraphs.push_back(GraphRect(0, 0, imageWidth, imageHeight, graph));
    } else if (cellWidth > 0 && cellHeight > 0) {
        for (int32_t r = 0; r < down; ++r) {
            for (int32_t c = 0; c < across; ++c) {
                cellGraphs.push_back(GraphRect(c * cellWidth, r * cellHeight, cellWidth, cellHeight, graph));
            }
        }
    }
}

// Frees this picture's copy and its cells, restores the shared handles and forgets the ops, so the
// next filter starts again from the unfiltered image.
void Game_Picture::ReleaseFilteredCopy() {
    if (filterGraph == -1) {
        return;
    }
    DeleteHandles(cellGraphs);
    DeleteGraphHandle(filterGraph);
    graph = originalGraph;
    cellGraphs = originalCellGraphs;
    filterGraph = -1;
    originalGraph = -1;
    filterOps.clear();
}

// For example, 300 gives (300 + 180) % 360 = 120, and subtracting 180 gives -60.
int32_t FilterHueOf(int32_t hue) {
    return ((hue % 360) + 180) % 360 - 180;
}

// Below 8 gives 8, 8 to 11 gives 16, and 12 or above gives 32.
int32_t GaussWidthOf(int32_t blur) {
    return blur >= 12 ? 32 : blur < 8 ? 8 : 16;
}

// Only the first factor is clamped. Blur 5 gives 5 * 60 = 300, blur 20 gives 16 * 210 = 3360, and
// a negative blur gives 0.
int32_t GaussStrengthOf(int32_t blur) {
    const int64_t strength = static_cast<int64_t>(std::clamp(blur, 0, 16)) * (static_cast<int64_t>(blur) * 10 + 10);
    return static_cast<int32_t>(std::min<int64_t>(strength, INT32_MAX));
}

// Figure and text pictures are never filtered. The copy is made first so that, when one can be
// made, the filter works on this picture's own graph rather than a shared cached one. Missing
// arguments read as 0, and kind 4 or an unknown kind only makes the copy.
void Game_Picture::ApplyFilterOp(const std::vector<int32_t> &op) {
    if (figure != -1 || isText || op.empty()) {
        return;
    }
    MakeFilteredCopy();
    const auto value = [&op](size_t i) { return i < op.size() ? op[i] : 0; };
    switch (op[0]) {
    case 0:
        FilterHsbGraph(graph, 0, FilterHueOf(value(1)), value(2), value(3));
        break;
    case 1:
        FilterHsbGraph(graph, 1, value(1), value(2), value(3));
        break;
    case 2:
        FilterGaussGraph(graph, GaussWidthOf(value(1)), GaussStrengthOf(value(1)));
        break;
    case 3:
        FilterInvertGraph(graph);
        break;
    case 5:
        FilterLevelGraph(graph, std::clamp(value(1), 0, 255), std::clamp(value(2), 0, 255), 100,
                         std::clamp(value(3), 0, 255), std::clamp(value(4), 0, 255));
        break;
    default:
        break;
    }
}
