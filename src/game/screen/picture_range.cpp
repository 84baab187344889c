// The picture commands over ID ranges of the live list and the per-frame
// passes over every picture.
#include <algorithm>
#include <iterator>

#include "game/catalogue/catalogue.h"
#include "game/data/data_file.h"
#include "game/data/game_services.h"
#include "game/data/layer_drawing.h"
#include "game/data/system_state.h"
#include "game/screen/picture_image_cache.h"
#include "game/screen/picture_layer.h"
#include "game/screen/picture_list.h"
#include "game/screen/screen_mask_layer.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_hooks.h"
#include "game/shell/runtime_values.h"
#include "game/text/layer_graphs.h"

using namespace picture_layer;

namespace {

// The location is the map number, map event, common event and line. Without a hook, the default
// ProcessingLocation fills the last three.
std::array<int32_t, 4> CurrentLocation() {
    const ProcessingLocation location =
        ShellHooks.processingLocation != nullptr ? ShellHooks.processingLocation() : ProcessingLocation{};
    return {Services().CurrentMapNumber(), location.mapEvent, location.commonEvent, location.line};
}

void ShowManyPicturesBox(int32_t first, int32_t last) {
    ShowErrorBox(true,
                 GetLocalizedText(u"[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　"
                                  u"クラッシュの危険性があります！"),
                 FormatText("%d - %d", first, last).c_str(), GetProcessingLocationText().c_str());
}

// The warning of a large range; false (after the same box) when the range or
// the list would hold more pictures than save data can count.
bool RangeAllowed(int32_t first, int32_t last) {
    // The span is absolute and 64-bit, so a reversed range counts the same and INT32 extremes
    // cannot overflow. Example: 10..1 gives span 9, which is 10 pictures.
    const int64_t span = std::llabs(static_cast<int64_t>(last) - first);
    if (span + 1 > static_cast<int64_t>(kMaximumSavedPictures)) {
        ShowManyPicturesBox(first, last);
        return false;
    }
    // Ranges of 10000 pictures or more show the warning but are still allowed.
    if (span >= 10000) {
        ShowManyPicturesBox(first, last);
    }
    return true;
}

// Shows every ID of first..last with show, making the missing pictures. The
// missing ones are merged in with one pass over the list, so that a large
// range stays linear.
template <typename ShowOne> void ShowRange(int32_t first, int32_t last, ShowOne show) {
    // Reversed ranges pass RangeAllowed but show nothing here.
    if (!RangeAllowed(first, last) || last < first) {
        return;
    }
    Game_PictureList &list = LivePictures;
    // start..end holds the pictures already in the range. The merge below relies on the list being
    // in ID order.
    const size_t start = list.LowerBound(first);
    // For last equal to INT32_MAX the range runs to the list end, which avoids overflowing last +
    // 1.
    const size_t end = last == INT32_MAX ? list.pictures.size() : list.LowerBound(last + 1);
    const int64_t count = static_cast<int64_t>(last) - first + 1;
    // Example: range 5..9 with 6 and 8 present gives count 5, two present, and 3 missing.
    const size_t missing = static_cast<size_t>(count) - (end - start);
    if (missing > 0) {
        // The limit is checked before anything moves, so a refused range leaves the list as it
        // was.
        if (list.pictures.size() + missing > kMaximumSavedPictures) {
            ShowManyPicturesBox(first, last);
            return;
        }
        // The new list is built from the pictures before the range, then each ID in the range (the
        // existing picture, or a default one carrying only the ID), then the rest. The list stays
        // in ID order.
        std::vector<Game_Picture> merged;
        merged.reserve(list.pictures.size() + missing);
        std::move(list.pictures.begin(), list.pictures.begin() + static_cast<std::ptrdiff_t>(start),
                  std::back_inserter(merged));
        size_t existing = start;
        for (int64_t k = 0; k < count; ++k) {
            const int32_t id = static_cast<int32_t>(first + k);
            if (existing < end && list.pictures[existing].id == id) {
                merged.push_back(std::move(list.pictures[existing++]));
            } else {
                merged.emplace_back().id = id;
            }
        }
        std::move(list.pictures.begin() + static_cast<std::ptrdiff_t>(end), list.pictures.end(),
                  std::back_inserter(merged));
        list.pictures = std::move(merged);
    }
    // After the merge, the range fills positions start through start + count − 1 contiguously.
    for (int64_t k = 0; k < count; ++k) {
        Game_Picture &p = list.pictures[start + static_cast<size_t>(k)];
        show(p);
        // The show location is recorded even when show only queued a delayed command.
        p.showLocation = CurrentLocation();
    }
    list.RebuildIndex();
    PictureDrawOrder.listChanged = true;
}

// Four draw classes: 100000 and up is 1, 0..99999 is 0, −99999..−1 is −1, and anything below is
// −2. DrawPictureClass draws one class per call.
int32_t ClassOf(int32_t id) {
    if (id >= 100000) {
        return 1;
    }
    if (id >= 0) {
        return 0;
    }
    return id >= -99999 ? -1 : -2;
}

// The filtered handle is reset, then every recorded filter op is replayed in order. This happens
// only for image pictures (no figure, not text).
void ReapplyFilters(Game_Picture &p) {
    p.filterGraph = -1;
    if (p.figure == -1 && !p.isText) {
        for (const std::vector<int32_t> &op : p.filterOps) {
            p.ApplyFilterOp(op);
        }
    }
}

// The order starts as list positions. It is sorted with ComparePictureDrawOrder only when some
// picture has a nonzero draw order key, and keyOrder records whether that happened.
void RebuildDrawOrder() {
    Game_PictureList &list = LivePictures;
    PictureDrawOrder.order.resize(list.pictures.size());
    bool keyed = false;
    for (size_t i = 0; i < list.pictures.size(); ++i) {
        PictureDrawOrder.order[i] = i;
        keyed = keyed || list.pictures[i].drawOrderKey != 0;
    }
    if (keyed) {
        std::sort(PictureDrawOrder.order.begin(), PictureDrawOrder.order.end(),
                  [&list](size_t a, size_t b) { return ComparePictureDrawOrder(list.pictures[a], list.pictures[b]); });
    }
    PictureDrawOrder.keyOrder = keyed;
    PictureDrawOrder.listChanged = false;
}

} // namespace

void ShowPictureRange(int32_t first, int32_t last, int32_t across, int32_t down, int32_t x, int32_t y, int32_t pattern,
                      int32_t opacity, int32_t options, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                      int32_t anchor, int32_t colour, int32_t delay, int32_t relative, int32_t windowFlag,
                      const std::string &name) {
    ShowRange(first, last, [&](Game_Picture &p) {
        // A nonzero window flag makes Show build a window picture (show type 4).
        p.Show(across, down, x, y, pattern, opacity, options, frames, zoomX, zoomY, angle, anchor, colour, delay,
               relative, windowFlag != 0 ? 4 : 0, name);
    });
}

void ShowPictureCornersRange(int32_t first, int32_t last, int32_t across, int32_t down,
                             const std::array<int32_t, 8> &corners, int32_t pattern, int32_t opacity, int32_t options,
                             int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                             int32_t colour, int32_t delay, int32_t relative, const std::string &name) {
    // Corner shows use show type 5, which is also the code a delayed corner show queues.
    ShowRange(first, last, [&](Game_Picture &p) {
        p.ShowCorners(across, down, corners, pattern, opacity, options, frames, zoomX, zoomY, angle, anchor, colour,
                      delay, relative, 5, name);
    });
}

void ShowPictureTextRange(int32_t first, int32_t last, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                          int32_t options, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                          int32_t colour, int32_t delay, int32_t relative, const std::string &text) {
    ShowRange(first, last, [&](Game_Picture &p) {
        p.ShowText(x, y, pattern, opacity, options, frames, zoomX, zoomY, angle, anchor, colour, delay, relative, text);
    });
}

void ApplyPictureEffectRange(int32_t first, int32_t last, int32_t kind, int32_t p1, int32_t p2, int32_t p3,
                             int32_t frames) {
    // Kinds 15 and 16 copy or move the picture whose ID is p1 over the range; 16 moves it.
    if (kind == 15 || kind == 16) {
        CopyPictureRange(first, last, p1, kind == 16);
        return;
    }
    std::vector<Game_Picture> &pictures = LivePictures.pictures;
    for (size_t i = LivePictures.LowerBound(first); i < pictures.size(); ++i) {
        Game_Picture &p = pictures[i];
        if (p.id > last) {
            if (kind == 1001 || kind == 1002) {
                continue; // the mask flags look at the rest of the list
            }
            break;
        }
        if (p.id < first) {
            continue;
        }
        if (kind == 1001 || kind == 1002) {
            // Kind 1001 turns the mask on and kind 1002 turns it off.
            p.useMask = kind == 1001 ? 1 : 0;
        } else {
            p.ApplyEffect(kind, p1, p2, p3, frames);
        }
    }
}

void CopyPictureRange(int32_t first, int32_t last, int32_t source, bool move) {
    Game_PictureList &list = LivePictures;
    if (list.pictures.empty()) {
        return;
    }
    // The lower-bound position is clamped to the last index so the ID check below can read it.
    const size_t s = std::min(list.LowerBound(source), list.pictures.size() - 1);
    list.RebuildIndex();
    PictureDrawOrder.listChanged = true;
    // Nothing is copied when the source ID is absent or the range is just the source itself. The
    // index has already been rebuilt and listChanged set by this point.
    if (list.pictures[s].id != source || (source == first && source == last)) {
        return;
    }
    if (!RangeAllowed(first, last)) {
        return;
    }
    // The copy is taken before a move erases the source.
    Game_Picture copy = list.pictures[s];
    if (move) {
        list.pictures[s].ReleaseFilteredCopy();
        list.pictures.erase(list.pictures.begin() + static_cast<std::ptrdiff_t>(s));
    }
    int64_t n = std::llabs(static_cast<int64_t>(last) - first) + 1;
    int64_t k = 0;
    const size_t lower = list.LowerBound(first);
    // The walk starts one position before the first ID at or above first.
    size_t m = lower > 0 ? lower - 1 : 0;
    list.RebuildIndex();
    // At each position the next target ID either overwrites a picture with that ID or is inserted
    // before a picture with a higher ID. Example: IDs 1, 5, 9 with range 4..6 becomes 1, 4, 5
    // (overwritten), 6, 9.
    while (n > 0 && m <= list.pictures.size()) {
        const int32_t id = static_cast<int32_t>(first + k);
        bool inserted = false;
        if (m < list.pictures.size() && list.pictures[m].id == id) {
            list.pictures[m].ReleaseFilteredCopy();
            list.pictures[m] = copy;
            inserted = true;
        } else if (m == list.pictures.size() || list.pictures[m].id > last || list.pictures[m].id >= first) {
            // Reaching the limit stops the walk. Copies already placed stay.
            if (list.pictures.size() >= kMaximumSavedPictures) {
                ShowManyPicturesBox(first, last);
                break;
            }
            list.pictures.insert(list.pictures.begin() + static_cast<std::ptrdiff_t>(m), copy);
            inserted = true;
        }
        if (inserted) {
            Game_Picture &p = list.pictures[m];
            p.id = id;
            if (p.filterGraph != -1) {
                // The copy gets a filtered image of its own.
                p.graph = p.originalGraph;
                p.cellGraphs = p.originalCellGraphs;
                ReapplyFilters(p);
            }
            p.showLocation = CurrentLocation();
            ++k;
            --n;
        }
        ++m;
    }
    list.RebuildIndex();
}

void UpdateAllPictures() {
    Game_PictureList &list = LivePictures;
    for (size_t i = 0; i < list.pictures.size(); ++i) {
        // Delayed commands run for every picture before anything is removed.
        list.pictures[i].RunDelayedCommands();
    }
    // Finished pictures leave in one pass over the list.
    const size_t before = list.pictures.size();
    // An erased picture that still has queued commands stays in the list so those commands can
    // run.
    std::erase_if(list.pictures, [](const Game_Picture &p) { return p.erased != 0 && p.delayQueue.empty(); });
    if (list.pictures.size() != before) {
        PictureDrawOrder.listChanged = true;
    }
    list.RebuildIndex();
    SweepPictureImageCache();
    // Without key order, drawing goes in list order, so the order is rebuilt only when keys are in
    // use.
    if (PictureDrawOrder.keyOrder && PictureDrawOrder.listChanged) {
        RebuildDrawOrder();
    }
}

void DrawPictureClass(int32_t pictureClass) {
    std::vector<Game_Picture> &pictures = LivePictures.pictures;
    if (PictureDrawOrder.keyOrder) {
        // Positions are rebuilt when the list changed since the last update.
        if (PictureDrawOrder.listChanged || PictureDrawOrder.order.size() != pictures.size()) {
            RebuildDrawOrder();
            // keyOrder stays set after this rebuild even if no key was found, so the order list is
            // used for the rest of this draw.
            PictureDrawOrder.keyOrder = true;
        }
        for (const size_t i : PictureDrawOrder.order) {
            // The position is checked against the list size before it is used.
            if (i < pictures.size() && ClassOf(pictures[i].id) == pictureClass) {
                pictures[i].Draw(true);
            }
        }
    } else {
        for (Game_Picture &p : pictures) {
            if (ClassOf(p.id) == pictureClass) {
                p.Draw(true);
            }
        }
    }
    if (ScreenMaskLayer.created == 1) {
        // Masked drawing is switched off after each class when the mask layer exists.
        SetMaskedDrawing(0);
    }
}

void ReloadAllPictures(int32_t mode) {
    PictureImageCacheData &cache = PictureImageCache;
    for (size_t n = 0; n < cache.names.size(); ++n) {
        const std::string path = GameFolder + cache.names[n];
        if (cache.names[n].empty() || cache.names[n][0] == '<') {
            continue; // screenshots are made again below; "<<" names load nothing
        }
        // Mode 0 reloads each cached file into its existing handle and keeps its cells.
        if (mode == 0) {
            ReloadGraphFile(path.c_str(), cache.graphs[n]);
            continue;
        }
        // Mode 1 deletes the cell and image handles and loads the file anew.
        for (const int32_t cell : cache.cellGraphs[n]) {
            DeleteGraphHandle(cell);
        }
        DeleteGraphHandle(cache.graphs[n]);
        CheckPathLength(path.c_str());
        const int32_t graph = GraphFromFile(path.c_str());
        cache.graphs[n] = graph;
        cache.cellGraphs[n].clear();
        int width = 0;
        int height = 0;
        GraphSize(graph, &width, &height);
        // Division counts below 1 count as 1, and cell sizes are divided as integers. Example: a
        // width of 100 across 3 gives cells 33 wide. A zero cell size makes no cells.
        const int32_t across = std::max(cache.across[n], 1), down = std::max(cache.down[n], 1);
        const int32_t cw = width / across, ch = height / down;
        if (cw > 0 && ch > 0) {
            for (int32_t r = 0; r < down; ++r) {
                for (int32_t c = 0; c < across; ++c) {
                    cache.cellGraphs[n].push_back(GraphRect(c * cw, r * ch, cw, ch, graph));
                }
            }
        }
    }
    for (Game_Picture &p : LivePictures.pictures) {
        if (p.moviePosition >= 0) {
            p.movieRestorePending = 1;
        }
    }
    // The two capture slots are made again from their soft images where one exists.
    for (size_t slot = 0; slot < 2; ++slot) {
        if (GlobalSystemState.captureSoftImages[slot] != -1) {
            GlobalSystemState.captureGraphs[slot] =
                layer_drawing::GraphFromSoftImage(GlobalSystemState.captureSoftImages[slot]);
        }
    }
    if (mode == 1) {
        for (Game_Picture &p : LivePictures.pictures) {
            if (!p.fileName.empty() && p.fileName[0] != '<') {
                if (p.isWindow) {
                    // A window picture loads as 3×3 cells. Its division values are saved around
                    // the load and put back.
                    const int32_t width = p.divisionX, height = p.divisionY;
                    p.LoadImage(3, 3, p.fileName);
                    p.divisionX = width;
                    p.divisionY = height;
                } else {
                    p.LoadImage(p.divisionX, p.divisionY, p.fileName);
                }
            }
            if (p.screenshotKind > 0) {
                // Screenshot kinds 1 and 2 take capture slot kind − 1. Their cells are then cut
                // again on the cellWidth × cellHeight grid.
                if (p.screenshotKind == 1 || p.screenshotKind == 2) {
                    p.graph = GlobalSystemState.captureGraphs[static_cast<size_t>(p.screenshotKind - 1)];
                }
                p.cellGraphs.clear();
                for (int32_t r = 0; r < p.divisionY; ++r) {
                    for (int32_t c = 0; c < p.divisionX; ++c) {
                        p.cellGraphs.push_back(
                            GraphRect(c * p.cellWidth, r * p.cellHeight, p.cellWidth, p.cellHeight, p.graph));
                    }
                }
            }
            if (!p.filterOps.empty()) {
                ReapplyFilters(p);
            }
        }
    }
    ReplayScreenMask();
}
