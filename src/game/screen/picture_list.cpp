// The sorted picture list, its sample index and its save form.
#include "game/screen/picture_list.h"

#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/data/save_cursor.h"
#include "game/screen/picture_image_cache.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/text/text_values.h"

Game_PictureList LivePictures;
PictureDrawOrderData PictureDrawOrder;

size_t Game_PictureList::LowerBound(int32_t key, size_t *position) const {
    // The samples rise with the list: the number below key picks the part.
    const size_t below = static_cast<size_t>(
        std::partition_point(samples.begin(), samples.end(), [key](int32_t sample) { return sample < key; }) -
        samples.begin());
    // The samples may be older than the list; never start past its end. The
    // list is sorted, so the first picture from there whose id is not below
    // key is found by halving rather than by a walk.
    const size_t first = std::min(static_cast<size_t>(count) * below / 32, pictures.size());
    const size_t i =
        static_cast<size_t>(std::partition_point(pictures.begin() + static_cast<std::ptrdiff_t>(first), pictures.end(),
                                                 [key](const Game_Picture &picture) { return picture.id < key; }) -
                            pictures.begin());
    if (position != nullptr) {
        *position = i;
    }
    return i;
}

void Game_PictureList::RebuildIndex() {
    count = static_cast<int32_t>(pictures.size());
    if (count > 0) {
        for (size_t j = 0; j < samples.size(); ++j) {
            samples[j] = pictures[static_cast<size_t>(count) * (j + 1) / 32].id;
        }
    }
}

void Game_PictureList::Clear(bool withCache) {
    pictures.clear();
    count = 0;
    samples.fill(0);
    if (withCache) {
        PictureImageCache.DeleteAll();
    }
}

bool Game_PictureList::WriteSave(SaveCursor &cursor) const {
    size_t written = pictures.size();
    if (written > kMaximumSavedPictures) {
        // The count is 16 bits wide: a wrapped count would lose every picture.
        written = kMaximumSavedPictures;
        if (!cursor.measureOnly) {
            ShowErrorBox(false,
                         GetLocalizedText(
                             u"[ピクチャ表示] "
                             u"10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
                         FormatText("%zu > %zu", pictures.size(), kMaximumSavedPictures).c_str(), "");
        }
    }
    cursor.WriteInt16(static_cast<int16_t>(written));
    for (size_t i = 0; i < written; ++i) {
        pictures[i].WriteSave(cursor);
    }
    return true;
}

namespace {

// Every picture takes at least this many bytes, so a damaged count is caught
// before pictures are made for it.
constexpr size_t kSmallestPictureBytes = 85;

// The picture count of a saved list; false when it is missing, negative or
// cannot fit.
bool ReadPictureCount(SaveCursor &cursor, int16_t *count) {
    if (cursor.Remaining() < 2) {
        cursor.overflow = true;
        return false;
    }
    *count = cursor.ReadInt16();
    return *count >= 0 && cursor.CountFits(*count, kSmallestPictureBytes);
}

} // namespace

bool Game_PictureList::SkipSave(SaveCursor &cursor) {
    int16_t n = 0;
    if (!ReadPictureCount(cursor, &n)) {
        return false;
    }
    for (int16_t i = 0; i < n; ++i) {
        if (!Game_Picture::SkipSave(cursor)) {
            return false;
        }
    }
    return !cursor.overflow;
}

bool Game_PictureList::ReadSave(SaveCursor &cursor, bool reload) {
    int16_t n = 0;
    if (!ReadPictureCount(cursor, &n)) {
        return false;
    }
    pictures.resize(static_cast<size_t>(n));
    bool complete = true;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (!pictures[i].ReadSave(cursor, reload)) {
            // The data ran short: the pictures not read in full are dropped.
            pictures.resize(i);
            complete = false;
            break;
        }
    }
    std::erase_if(pictures, [](const Game_Picture &picture) { return picture.erased != 0; });
    RebuildIndex();
    return complete && !cursor.overflow;
}

bool ReadPictureValue(int32_t id, int32_t kind, int32_t *value) {
    const size_t i = LivePictures.LowerBound(id);
    if (i >= LivePictures.pictures.size() || LivePictures.pictures[i].id != id) {
        return false;
    }
    *value = LivePictures.pictures[i].GetCurrentValue(kind);
    return true;
}

std::string GetPictureName(int32_t id) {
    const size_t i = LivePictures.LowerBound(id);
    if (i >= LivePictures.pictures.size() || LivePictures.pictures[i].id != id) {
        return kNoPictureName;
    }
    const Game_Picture &picture = LivePictures.pictures[i];
    return picture.isText ? picture.text.sourceText : picture.fileName;
}
