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
    FlagPictureImageUnused(id, 0, fileName);
    ReleaseFilteredCopy();
    erased = 1;
    hidden = 1;
    previousGraph = 0;
    graph = 0;
}

namespace {

// A double stored as int32, truncated toward zero and saturated.
int32_t TruncatedInt32(double value) {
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

void WriteInts(SaveCursor &cursor, std::initializer_list<int32_t> values) {
    for (const int32_t value : values) {
        cursor.WriteInt32(value);
    }
}

// Reads that stop at the first item that does not fit: the item is then left
// as it was and every later read does nothing.
class PictureReader {
public:
    explicit PictureReader(SaveCursor &cursor) : cursor_(cursor) {}
    bool ok() const { return !cursor_.overflow; }

    template <typename T> void Int(T &field) {
        if (!ok() || !cursor_.CountFits(1, sizeof(T))) {
            return;
        }
        if constexpr (sizeof(T) == 1) {
            field = static_cast<T>(cursor_.ReadByte());
        } else if constexpr (sizeof(T) == 2) {
            field = static_cast<T>(cursor_.ReadInt16());
        } else {
            field = static_cast<T>(cursor_.ReadInt32());
        }
    }
    void Real(double &field) {
        int32_t value = 0;
        if (ok() && cursor_.CountFits(1, 4)) {
            value = cursor_.ReadInt32();
            field = value;
        }
    }
    template <typename... T> void Ints(T &...fields) { (Int(fields), ...); }
    template <size_t N> void Reals(std::array<double, N> &fields) {
        for (double &field : fields) {
            Real(field);
        }
    }
    // A count of values of 4 bytes each that must fit in the bytes left.
    bool Count(int32_t &count) {
        int32_t value = 0;
        Int(value);
        if (!ok() || !cursor_.CountFits(value, 4)) {
            return false;
        }
        count = value;
        return true;
    }
    // The string with its 16-bit length L (terminator counted); L below 1 is
    // refused before anything is read by it.
    bool Text(std::string &out, bool upgradeCodes) {
        if (!ok() || !cursor_.CountFits(1, 2)) {
            return false;
        }
        const size_t before = cursor_.position;
        const int16_t length = cursor_.ReadInt16();
        if (length < 1 || !cursor_.CountFits(length, 1)) {
            cursor_.overflow = true;
            cursor_.position = before;
            return false;
        }
        cursor_.position = before;
        out = upgradeCodes ? cursor_.ReadText16(true) : cursor_.ReadText16(false);
        return ok();
    }

private:
    SaveCursor &cursor_;
};

// The picture's window size is kept in its division counts, while its image
// is always loaded in 3 x 3 cells.
void LoadWindowImage(Game_Picture &picture) {
    const int32_t width = picture.divisionX;
    const int32_t height = picture.divisionY;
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
        picture.previousCellWidth = width / std::max(picture.divisionX, 1);
        picture.previousCellHeight = height / std::max(picture.divisionY, 1);
    }
}

} // namespace

bool Game_Picture::WriteSave(SaveCursor &cursor) const {
    cursor.WriteInt32(id);
    cursor.WriteByte(erasing);
    cursor.WriteByte(erased);
    cursor.WriteInt16(anchor);
    cursor.WriteByte(isText);
    cursor.WriteByte(isWindow);
    cursor.WriteText16(isText ? text.sourceText : fileName);
    WriteInts(cursor, {TruncatedInt32(x), TruncatedInt32(y), divisionX, divisionY, pattern, opacity, blendMode,
                       framesLeft, frames, TruncatedInt32(zoomX), TruncatedInt32(zoomY), angle, colourR, colourG,
                       colourB, colourRStart, colourGStart, colourBStart});
    WriteInts(cursor, {tint, tintStart, tintFramesLeft, tintFrames, shiftX, shiftY, shiftXStart, shiftYStart,
                       shiftFramesLeft, shiftFrames, pointX, pointXStart, pointY, pointYStart, pointFramesLeft,
                       pointFrames, pointPercent, pointPercentStart});
    cursor.WriteByte(followsMap);
    cursor.WriteByte(windowEdgeOption);
    cursor.WriteByte(cornerMode);
    for (const double value : cornerX) {
        cursor.WriteInt32(TruncatedInt32(value));
    }
    for (const double value : cornerY) {
        cursor.WriteInt32(TruncatedInt32(value));
    }
    WriteInts(cursor, {blinkColour, blinkPeriod, blinkCounter, blinkMode});
    WriteInts(cursor, {pulseX, pulseY, pulseCounter, pulsePeriod, pulsePause});
    WriteInts(cursor, {animFirst, animLast, animCounter, animStep, animMode, animPattern});
    WriteInts(cursor,
              {showLocation[1], showLocation[2], showLocation[3], moveLocation[1], moveLocation[2], moveLocation[3]});
    WriteInts(cursor, {figure, figureParam, figureFilled});
    WriteInts(cursor,
              {pivotShiftX, pivotShiftXStart, pivotShiftY, pivotShiftYStart, pivotShiftFrames, pivotShiftFramesLeft});
    WriteInts(cursor, {extraZoomX, extraZoomXStart, extraZoomY, extraZoomYStart, extraZoomFrames, extraZoomFramesLeft});
    WriteInts(cursor, {angleOffset, angleOffsetStart, angleOffsetFrames, angleOffsetFramesLeft});
    cursor.WriteInt32(nearestSampling);
    WriteInts(cursor, {opacityOffset, opacityOffsetStart, opacityOffsetFrames, opacityOffsetFramesLeft});
    WriteInts(cursor, {moviePosition, moviePlaying, movieLoop, movieVolume, movieSpeed});
    cursor.WriteInt32(static_cast<int32_t>(filterOps.size()));
    for (const std::vector<int32_t> &op : filterOps) {
        cursor.WriteInt32(static_cast<int32_t>(op.size()));
        for (const int32_t value : op) {
            cursor.WriteInt32(value);
        }
    }
    WriteInts(cursor, {useMask, screenshotKind, cutEnabled, cutX, cutWidth, cutY, cutHeight});
    if (kSaveFormatVersion >= 143) {
        cursor.WriteInt32(drawOrderKey);
    }
    return true;
}

bool Game_Picture::ReadSave(SaveCursor &cursor, bool reload) {
    PictureReader in(cursor);
    const int32_t version = cursor.version;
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
            if (graph != 0 && graph != -1) {
                ApplyFilterOp(op);
            }
        }
        in.Ints(useMask, screenshotKind, cutEnabled, cutX, cutWidth, cutY, cutHeight);
        if (!in.ok()) {
            return false;
        }
        if (cutEnabled) {
            cellWidth = previousCellWidth = std::min(cutWidth, cellWidth);
            cellHeight = previousCellHeight = std::min(cutHeight, cellHeight);
        }
    }
    previousAnchor = anchor;
    if (version >= 143) {
        in.Int(drawOrderKey);
        if (in.ok() && drawOrderKey != 0) {
            PictureDrawOrder.keyOrder = true;
            PictureDrawOrder.listChanged = true;
        }
    }
    if (!in.ok()) {
        return false;
    }
    if ((!isText && fileName.empty()) || screenshotKind >= 1) {
        DiscardImage();
    }
    return true;
}
