// The picture record: construction, reset and the save form.
#include "game/screen/game_picture.h"

#include <cmath>
#include <limits>

#include "game/data/save_cursor.h"
#include "game/data/system_state.h"
#include "game/screen/picture_image_cache.h"
#include "game/screen/picture_list.h"
#include "game/text/layer_graphs.h"

Game_Picture::Game_Picture() {
    Reset();
    // Reset puts id back to its default; an unused picture is then marked with -1.
    id = -1;
}

void Game_Picture::Reset() {
    // Reset keeps these; every other field goes back to its default.
    std::vector<int32_t> keptCells = std::move(cellGraphs);
    std::string keptCachedName = std::move(cachedFileName);
    std::string keptName = std::move(fileName);
    const std::array<double, 4> keptCornerXStart = cornerXStart;
    const std::array<double, 4> keptCornerYStart = cornerYStart;
    const std::array<double, 8> keptDrawnCorners = drawnCorners;
    const int32_t keptVolume = movieVolume;
    const int32_t keptSpeed = movieSpeed;
    std::vector<std::vector<int32_t>> keptFilterOps = std::move(filterOps);
    std::vector<int32_t> keptOriginalCells = std::move(originalCellGraphs);

    // Assigning a default PictureFields to this object's base part resets every field of that
    // base, the kept ones included, before they are restored.
    static_cast<PictureFields &>(*this) = PictureFields{};

    cellGraphs = std::move(keptCells);
    cachedFileName = std::move(keptCachedName);
    fileName = std::move(keptName);
    cornerXStart = keptCornerXStart;
    cornerYStart = keptCornerYStart;
    drawnCorners = keptDrawnCorners;
    movieVolume = keptVolume;
    movieSpeed = keptSpeed;
    filterOps = std::move(keptFilterOps);
    originalCellGraphs = std::move(keptOriginalCells);
}

void Game_Picture::DiscardImage() {
    // The cache is told that this name is no longer used by this picture, and the filtered copy is
    // released.
    FlagPictureImageUnused(id, 0, fileName);
    ReleaseFilteredCopy();
    erased = 1;
    hidden = 1;
    previousGraph = 0;
    // A graph of 0 is what ReloadForSave and ReadSave test for as "no image".
    graph = 0;
}

namespace {

// A double stored as int32, truncated toward zero and saturated.
int32_t TruncatedInt32(double value) {
    // Truncation toward zero with clamping: 3.9 gives 3, -3.9 gives -3, 3e9 gives INT32_MAX;
    // clamping first keeps the cast in range.
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// Reads that stop at the first item that does not fit: the item is then left
// as it was and every later read does nothing.
class PictureReader {
public:
    explicit PictureReader(SaveCursor &cursor) : cursor_(cursor) {}
    // Once the cursor's overflow flag is set, every read leaves its field untouched.
    bool ok() const { return !cursor_.overflow; }

    template <typename T> void Int(T &field) {
        if (!ok() || !cursor_.CountFits(1, sizeof(T))) {
            return;
        }
        // The width of the read follows the field's size; any field wider than 2 bytes takes a
        // 32-bit read.
        if constexpr (sizeof(T) == 1) {
            field = static_cast<T>(cursor_.ReadByte());
        } else if constexpr (sizeof(T) == 2) {
            field = static_cast<T>(cursor_.ReadInt16());
        } else {
            field = static_cast<T>(cursor_.ReadInt32());
        }
    }
    // Doubles are saved as 32-bit whole numbers (see TruncatedInt32 in WriteSave), so x 12.7 comes
    // back as 12.0.
    void Real(double &field) {
        int32_t value = 0;
        if (ok() && cursor_.CountFits(1, 4)) {
            value = cursor_.ReadInt32();
            field = value;
        }
    }
    // A run of fields that fits whole is read with one check; one that does
    // not is read field by field, up to the first that does not fit.
    template <typename... T> void Ints(T &...fields) {
        // kBytes is the sum of the fields' sizes; for the header run of id, erasing, erased,
        // anchor, isText and isWindow, WriteSave writes 4 + 1 + 1 + 2 + 1 + 1 = 10. The fast path
        // decodes straight from the buffer in left-to-right fold order and moves the position
        // once.
        constexpr size_t kBytes = (sizeof(T) + ...);
        if (ok() && cursor_.Remaining() >= kBytes) {
            const uint8_t *at = cursor_.buffer.data() + cursor_.position;
            (Take(at, fields), ...);
            cursor_.position += kBytes;
            return;
        }
        (Int(fields), ...);
    }
    template <size_t N> void Reals(std::array<double, N> &fields) {
        // N values of 4 bytes each: the four cornerX entries need 16 bytes.
        if (ok() && cursor_.Remaining() >= N * 4) {
            const uint8_t *at = cursor_.buffer.data() + cursor_.position;
            for (double &field : fields) {
                int32_t value = 0;
                Take(at, value);
                field = value;
            }
            cursor_.position += N * 4;
            return;
        }
        for (double &field : fields) {
            Real(field);
        }
    }
    // A count of values of 4 bytes each that must fit in the bytes left.
    bool Count(int32_t &count) {
        int32_t value = 0;
        Int(value);
        // On failure, count keeps its old value and the caller stops reading the record.
        if (!ok() || !cursor_.CountFits(value, 4)) {
            return false;
        }
        count = value;
        return true;
    }
    // The string with its 16-bit length L (terminator counted); L below 1 is
    // refused before anything is read by it.
    bool Text(std::string &out, bool upgradeCodes) {
        int16_t length = 0;
        if (!TextLength(length)) {
            return false;
        }
        // The 2-byte length is stepped back over, so ReadText16 reads the length itself;
        // upgradeCodes is set only for text pictures.
        cursor_.position -= 2;
        out = upgradeCodes ? cursor_.ReadText16(true) : cursor_.ReadText16(false);
        return ok();
    }
    // Passes over `count` 32-bit values as Int and Ints read them.
    void SkipInt32s(size_t count) {
        // Remaining() / 4 is compared with count, so count * 4 is never formed before the check.
        if (ok() && cursor_.Remaining() / 4 >= count) {
            cursor_.position += count * 4;
            return;
        }
        int32_t value = 0;
        for (size_t i = 0; i < count && ok(); ++i) {
            Int(value);
        }
    }
    // Passes over the string as Text reads it.
    bool SkipText() {
        int16_t length = 0;
        if (!TextLength(length)) {
            return false;
        }
        // The position moves past the L bytes after the length, the terminator included.
        cursor_.position += static_cast<size_t>(length);
        return true;
    }
    // Reads a string's 16-bit length when the string fits; otherwise marks
    // the overrun and leaves the cursor where it was.
    bool TextLength(int16_t &length) {
        if (!ok() || !cursor_.CountFits(1, 2)) {
            return false;
        }
        const size_t before = cursor_.position;
        length = cursor_.ReadInt16();
        // A length below 1, or one longer than the bytes left, sets the overflow flag directly, so
        // every later read of the record is refused.
        if (length < 1 || !cursor_.CountFits(length, 1)) {
            cursor_.overflow = true;
            cursor_.position = before;
            return false;
        }
        return true;
    }

private:
    // The value at `at` as Int reads it; `at` moves past it.
    template <typename T> static void Take(const uint8_t *&at, T &field) {
        if constexpr (sizeof(T) == 1) {
            field = static_cast<T>(at[0]);
        } else if constexpr (sizeof(T) == 2) {
            // Little-endian; the 16-bit value is sign-extended through int16_t, so the bytes FF FF
            // give -1.
            field = static_cast<T>(static_cast<int16_t>(at[0] | (at[1] << 8)));
        } else {
            field = static_cast<T>(
                static_cast<int32_t>(static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                                     (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24)));
        }
        at += sizeof(T);
    }

    SaveCursor &cursor_;
};

// The picture's window size is kept in its division counts, while its image
// is always loaded in 3 x 3 cells.
void LoadWindowImage(Game_Picture &picture) {
    // The division counts are saved before the 3 x 3 load and written back after it, so the window
    // size survives the load.
    const int32_t width = picture.divisionX;
    const int32_t height = picture.divisionY;
    // A name starting with '<' is shown as a figure, with no image loaded.
    if (!picture.fileName.empty() && picture.fileName[0] == '<') {
        picture.hidden = 0; // a figure
    } else {
        picture.LoadImage(3, 3, picture.fileName);
        if (picture.graph != 0) {
            picture.hidden = 0;
        }
    }
    picture.divisionX = width;
    picture.divisionY = height;
}

void ReloadForSave(Game_Picture &picture) {
    if (picture.isText) {
        picture.hidden = 0;
        // Text pictures are measured with message speed 1, and both the current and the previous
        // cell sizes take the measured size.
        picture.text.speed = GlobalSystemState.messageSpeeds[1];
        int32_t width = 0;
        int32_t height = 0;
        picture.text.Measure(&width, &height);
        picture.cellWidth = picture.previousCellWidth = width;
        picture.cellHeight = picture.previousCellHeight = height;
        return;
    }
    if (picture.fileName.empty()) {
        return;
    }
    if (picture.isWindow) {
        LoadWindowImage(picture);
        return;
    }
    picture.LoadImage(picture.divisionX, picture.divisionY, picture.fileName);
    if (picture.graph != 0) {
        picture.hidden = 0;
        int width = 0;
        int height = 0;
        GraphSize(picture.graph, &width, &height);
        // The cell size is the image size over the division counts, each clamped to 1: a 256 x 64
        // image divided 4 x 1 gives 64 x 64 cells.
        picture.previousCellWidth = width / std::max(picture.divisionX, 1);
        picture.previousCellHeight = height / std::max(picture.divisionY, 1);
    }
}

} // namespace

bool Game_Picture::WriteSave(SaveCursor &cursor) const {
    // Fixed-layout runs between the name and the filter list, each stored
    // with one size check.
    constexpr size_t kLeadBytes = 4 + 1 + 1 + 2 + 1 + 1;
    // The record is always written in the latest layout: every block that ReadSave reads behind a
    // version check is written unconditionally.
    SaveRecordWriter lead(cursor.Extend(kLeadBytes));
    lead.Int32(id);
    lead.Byte(static_cast<uint8_t>(erasing));
    lead.Byte(static_cast<uint8_t>(erased));
    lead.Int16(static_cast<int16_t>(anchor));
    lead.Byte(static_cast<uint8_t>(isText));
    lead.Byte(static_cast<uint8_t>(isWindow));
    cursor.WriteText16(isText ? text.sourceText : fileName);

    // 36 values for the two runs of 18, 3 flag bytes, 8 corner values, 50 values from blink to
    // movie, and the filter count: 383 bytes.
    constexpr size_t kBodyBytes = 36 * 4 + 3 + 8 * 4 + 50 * 4 + 4;
    SaveRecordWriter body(cursor.Extend(kBodyBytes));
    body.Int32s(TruncatedInt32(x), TruncatedInt32(y), divisionX, divisionY, pattern, opacity, blendMode, framesLeft,
                frames, TruncatedInt32(zoomX), TruncatedInt32(zoomY), angle, colourR, colourG, colourB, colourRStart,
                colourGStart, colourBStart);
    body.Int32s(tint, tintStart, tintFramesLeft, tintFrames, shiftX, shiftY, shiftXStart, shiftYStart, shiftFramesLeft,
                shiftFrames, pointX, pointXStart, pointY, pointYStart, pointFramesLeft, pointFrames, pointPercent,
                pointPercentStart);
    body.Byte(static_cast<uint8_t>(followsMap));
    body.Byte(static_cast<uint8_t>(windowEdgeOption));
    body.Byte(static_cast<uint8_t>(cornerMode));
    for (const double value : cornerX) {
        body.Int32(TruncatedInt32(value));
    }
    for (const double value : cornerY) {
        body.Int32(TruncatedInt32(value));
    }
    body.Int32s(blinkColour, blinkPeriod, blinkCounter, blinkMode);
    body.Int32s(pulseX, pulseY, pulseCounter, pulsePeriod, pulsePause);
    body.Int32s(animFirst, animLast, animCounter, animStep, animMode, animPattern);
    body.Int32s(showLocation[1], showLocation[2], showLocation[3], moveLocation[1], moveLocation[2], moveLocation[3]);
    body.Int32s(figure, figureParam, figureFilled);
    body.Int32s(pivotShiftX, pivotShiftXStart, pivotShiftY, pivotShiftYStart, pivotShiftFrames, pivotShiftFramesLeft);
    body.Int32s(extraZoomX, extraZoomXStart, extraZoomY, extraZoomYStart, extraZoomFrames, extraZoomFramesLeft);
    body.Int32s(angleOffset, angleOffsetStart, angleOffsetFrames, angleOffsetFramesLeft);
    body.Int32(nearestSampling);
    body.Int32s(opacityOffset, opacityOffsetStart, opacityOffsetFrames, opacityOffsetFramesLeft);
    body.Int32s(moviePosition, moviePlaying, movieLoop, movieVolume, movieSpeed);
    body.Int32(static_cast<int32_t>(filterOps.size()));
    // Each filter op has its own count and length, so it is written straight to the cursor after
    // the fixed body.
    for (const std::vector<int32_t> &op : filterOps) {
        cursor.WriteInt32(static_cast<int32_t>(op.size()));
        cursor.WriteInt32Array(op.data(), op.size());
    }

    static_assert(kSaveFormatVersion >= 143, "the draw order key is saved from format 143");
    constexpr size_t kTailBytes = 8 * 4;
    SaveRecordWriter tail(cursor.Extend(kTailBytes));
    // useMask, screenshotKind and the five cut values match ReadSave's seven-field run;
    // drawOrderKey is read separately, and only from version 143 on.
    tail.Int32s(useMask, screenshotKind, cutEnabled, cutX, cutWidth, cutY, cutHeight, drawOrderKey);
    return true;
}

bool Game_Picture::SkipSave(SaveCursor &cursor) {
    // The reads of ReadSave, in its order and with the fields' sizes. A run
    // of values that does not fit stops where reading stops whatever the runs
    // ReadSave groups them in.
    PictureReader in(cursor);
    const int32_t version = cursor.version;
    int32_t id = 0;
    decltype(PictureFields::erasing) erasing = 0;
    decltype(PictureFields::erased) erased = 0;
    decltype(PictureFields::anchor) anchor = 0;
    decltype(PictureFields::isText) isText = 0;
    decltype(PictureFields::isWindow) isWindow = 0;
    in.Ints(id, erasing, erased, anchor, isText, isWindow);
    // The name's position is kept so that the name can be read again once screenshotKind is known.
    const size_t nameAt = cursor.position;
    if (!in.SkipText()) {
        return false;
    }
    in.SkipInt32s(4); // x, y, division x and y
    if (!in.ok()) {
        return false;
    }
    // Pattern, opacity, blend mode, the two frame counts, zoom x and y, angle, and the six
    // colours.
    in.SkipInt32s(14); // pattern to the start colours
    if (version >= 105) {
        in.SkipInt32s(18); // tint, shift and point
    }
    if (version >= 107) {
        decltype(PictureFields::followsMap) followsMap = 0;
        in.Int(followsMap);
    }
    if (version >= 114) {
        decltype(PictureFields::windowEdgeOption) windowEdgeOption = 0;
        decltype(PictureFields::cornerMode) cornerMode = 0;
        in.Ints(windowEdgeOption, cornerMode);
        in.SkipInt32s(8); // corners x and y
    }
    if (version >= 115) {
        in.SkipInt32s(4); // blink
    }
    if (version >= 116) {
        in.SkipInt32s(5); // pulse
    }
    if (version >= 117) {
        in.SkipInt32s(6); // animation
    }
    if (version >= 115) {
        in.SkipInt32s(6); // show and move locations
    }
    if (version >= 118) {
        in.SkipInt32s(3); // figure
    }
    if (version >= 129) {
        // 21 values, in the order ReadSave reads them.
        in.SkipInt32s(6 + 6 + 4 + 1 + 4); // pivot shift, extra zoom, angle offset, sampling, opacity offset
    }
    if (version >= 135) {
        in.SkipInt32s(5); // movie
    }
    // This is the only body value kept, because it decides whether the picture is reported as
    // discarded.
    int32_t screenshotKind = 0;
    if (version >= 137) {
        int32_t opCount = 0;
        if (!in.Count(opCount)) {
            return false;
        }
        for (int32_t op = 0; op < opCount; ++op) {
            int32_t valueCount = 0;
            if (!in.Count(valueCount)) {
                return false;
            }
            in.SkipInt32s(static_cast<size_t>(valueCount));
        }
        in.SkipInt32s(1); // mask
        in.Int(screenshotKind);
        in.SkipInt32s(5); // cut
        if (!in.ok()) {
            return false;
        }
    }
    if (version >= 143) {
        in.SkipInt32s(1); // draw order key
    }
    if (!in.ok()) {
        return false;
    }
    // A picture that ReadSave discards tells the image cache its name is unused.
    if (!isText && screenshotKind >= 1) {
        // The position is saved and restored, so re-reading the name leaves the cursor at the end
        // of the record.
        const size_t after = cursor.position;
        cursor.position = nameAt;
        const std::string name = cursor.ReadText16(false);
        cursor.position = after;
        FlagPictureImageUnused(id, 0, name);
    }
    return true;
}

bool Game_Picture::ReadSave(SaveCursor &cursor, bool reload) {
    PictureReader in(cursor);
    const int32_t version = cursor.version;
    // The header and the values after it are read into the fields directly; if reading stops
    // partway, the fields already read keep their new values.
    in.Ints(id, erasing, erased, anchor, isText, isWindow);
    std::string name;
    if (!in.Text(name, isText != 0)) {
        return false;
    }
    if (isText) {
        text.sourceText = std::move(name);
    } else {
        fileName = std::move(name);
    }
    in.Real(x);
    in.Real(y);
    in.Ints(divisionX, divisionY);
    if (!in.ok()) {
        return false;
    }
    // The reload comes after the division counts and before the filter ops, so the image exists
    // when the ops below are applied to it.
    if (reload) {
        ReloadForSave(*this);
    }
    in.Ints(pattern, opacity, blendMode, framesLeft, frames);
    in.Real(zoomX);
    in.Real(zoomY);
    in.Ints(angle, colourR, colourG, colourB, colourRStart, colourGStart, colourBStart);
    if (version >= 105) {
        in.Ints(tint, tintStart, tintFramesLeft, tintFrames, shiftX, shiftY, shiftXStart, shiftYStart, shiftFramesLeft,
                shiftFrames, pointX, pointXStart, pointY, pointYStart, pointFramesLeft, pointFrames, pointPercent,
                pointPercentStart);
    }
    if (version >= 107) {
        in.Int(followsMap);
    }
    if (version >= 114) {
        in.Ints(windowEdgeOption, cornerMode);
        in.Reals(cornerX);
        in.Reals(cornerY);
    }
    if (version >= 115) {
        in.Ints(blinkColour, blinkPeriod, blinkCounter, blinkMode);
    }
    if (version >= 116) {
        in.Ints(pulseX, pulseY, pulseCounter, pulsePeriod, pulsePause);
    }
    if (version >= 117) {
        in.Ints(animFirst, animLast, animCounter, animStep, animMode, animPattern);
    }
    if (version >= 115) {
        in.Ints(showLocation[1], showLocation[2], showLocation[3], moveLocation[1], moveLocation[2], moveLocation[3]);
    }
    if (version >= 118) {
        in.Ints(figure, figureParam, figureFilled);
    }
    if (version >= 129) {
        in.Ints(pivotShiftX, pivotShiftXStart, pivotShiftY, pivotShiftYStart, pivotShiftFrames, pivotShiftFramesLeft);
        in.Ints(extraZoomX, extraZoomXStart, extraZoomY, extraZoomYStart, extraZoomFrames, extraZoomFramesLeft);
        in.Ints(angleOffset, angleOffsetStart, angleOffsetFrames, angleOffsetFramesLeft);
        in.Int(nearestSampling);
        in.Ints(opacityOffset, opacityOffsetStart, opacityOffsetFrames, opacityOffsetFramesLeft);
    }
    if (version >= 135) {
        in.Ints(moviePosition, moviePlaying, movieLoop, movieVolume, movieSpeed);
        // A movie restore is requested only when the whole movie block was read.
        if (in.ok()) {
            movieRestorePending = 1;
        }
    }
    if (version >= 137) {
        int32_t opCount = 0;
        if (!in.Count(opCount)) {
            return false;
        }
        filterOps.resize(static_cast<size_t>(opCount));
        for (std::vector<int32_t> &op : filterOps) {
            int32_t valueCount = 0;
            if (!in.Count(valueCount)) {
                return false;
            }
            op.assign(static_cast<size_t>(valueCount), 0);
            for (int32_t &value : op) {
                in.Int(value);
            }
            // Each op is applied only when an image is loaded (graph neither 0 nor -1); its values
            // are kept either way.
            if (graph != 0 && graph != -1) {
                ApplyFilterOp(op);
            }
        }
        in.Ints(useMask, screenshotKind, cutEnabled, cutX, cutWidth, cutY, cutHeight);
        if (!in.ok()) {
            return false;
        }
        if (cutEnabled) {
            // The cut limits the cell size, for example a cell width of 64 with a cut width of 40
            // becomes 40.
            cellWidth = previousCellWidth = std::min(cutWidth, cellWidth);
            cellHeight = previousCellHeight = std::min(cutHeight, cellHeight);
        }
    }
    previousAnchor = anchor;
    if (version >= 143) {
        in.Int(drawOrderKey);
        if (in.ok() && drawOrderKey != 0) {
            // Any nonzero key switches the picture list to ordering by key and marks the list as
            // changed.
            PictureDrawOrder.keyOrder = true;
            PictureDrawOrder.listChanged = true;
        }
    }
    if (!in.ok()) {
        return false;
    }
    // A non-text picture with no name, or one with a screenshot kind of 1 or more, keeps its
    // fields but loses its image.
    if ((!isText && fileName.empty()) || screenshotKind >= 1) {
        DiscardImage();
    }
    return true;
}
