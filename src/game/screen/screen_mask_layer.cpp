/*
 * Keeps the game's screen mask and a record of what has been drawn into it. Fills and image draws
 * create the mask screen on first use, then add to ScreenMaskLayer.operations. A fill replaces the
 * whole record with just that fill. ReplayScreenMask deletes the mask and every loaded mask image,
 * then redraws the record with recording off. Mask images are loaded by name once and cached in
 * maskImages, failed loads included as -1.
 */
#include "game/screen/screen_mask_layer.h"

#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/data/data_file.h"
#include "game/screen/picture_layer.h"
#include "game/shell/error_box.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"

using namespace picture_layer;

ScreenMaskLayerData ScreenMaskLayer;

namespace {

// Creates the mask screen once and records a fill of 0 as the first operation, so a replay begins
// by clearing the new mask.
void CreateWhenMissing() {
    if (ScreenMaskLayer.created == 0) {
        CreateScreenMask();
        ScreenMaskLayer.created = 1;
        RememberMaskOperation(-1, 0, 0, 0, "");
    }
}

// The mask image of a name, loaded once. Names stay inside the game folder
// ("<<" names inside the executable's folder); a name that cannot be loaded
// is reported once and kept as -1.
int32_t MaskImageOf(const std::string &name) {
    const auto found = ScreenMaskLayer.maskImages.find(name);
    if (found != ScreenMaskLayer.maskImages.end()) {
        return found->second;
    }
    int32_t mask = -1;
    if (!name.empty() && IsSafeRelativePath(name, 1)) {
        const std::string path = (name.rfind("<<", 0) == 0 ? GetExeFolder() : GameFolder) + name;
        CheckPathLength(path.c_str());
        mask = LoadMaskImage(path.c_str());
    }
    // Failures are cached too, so the error box below appears only once per name until the cache
    // is cleared.
    ScreenMaskLayer.maskImages[name] = mask;
    if (mask == -1) {
        ShowErrorBox(true, GetLocalizedText(u"■LoadGraphic error:以下のファイルが見つかりません"),
                     CutMessageText(name, 250).c_str(),
                     GetLocalizedText(u"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    }
    return mask;
}

// Draws a mask image placed in window pixels and records it.
void DrawPlacedMask(int32_t x, int32_t y, int32_t mode, const std::string &name) {
    const int32_t mask = MaskImageOf(name);
    // An image's x must never equal kFillMark, or ReplayScreenMask would read it back as a fill;
    // for example, x -20000 becomes -9998.
    x = std::max(x, kFillMark + 1);
    // The image is still loaded and cached for other modes, but nothing is drawn or recorded.
    if (mode != 0 && mode != 1) {
        return;
    }
    DrawMaskImageOnto(x, y, mask, mode);
    RememberMaskOperation(1, x, y, mode, name);
}

} // namespace

void RememberMaskOperation(int32_t kind, int32_t x, int32_t y, int32_t value, const std::string &name) {
    // Recording is 0 during ReplayScreenMask, so replayed steps do not add to the list being
    // walked.
    if (ScreenMaskLayer.recording <= 0) {
        return;
    }
    if (kind == -1) {
        // A fill covers everything drawn before it, so earlier records are dropped.
        ScreenMaskLayer.operations.assign(1, {kFillMark, -1, value});
        ScreenMaskLayer.operationNames.assign(1, "");
    } else if (kind == 1) {
        ScreenMaskLayer.operations.push_back({x, y, value});
        ScreenMaskLayer.operationNames.push_back(name);
    }
}

void FillScreenMask(int32_t value) {
    CreateWhenMissing();
    FillScreenMaskWith(value);
    RememberMaskOperation(-1, 0, 0, value, "");
}

void DrawMaskImage(int32_t x, int32_t y, int32_t mode, int32_t centre, const std::string &name) {
    CreateWhenMissing();
    const int32_t mask = MaskImageOf(name);
    // Multiplied in 64 bits and clamped to int32 at the call below. For example, x 10 at
    // PixelScale 2 with a 64-wide centred image gives 20 - 32 = -12.
    int64_t placedX = static_cast<int64_t>(x) * PixelScale;
    int64_t placedY = static_cast<int64_t>(y) * PixelScale;
    if (centre == 1) {
        int32_t width = 0;
        int32_t height = 0;
        MaskImageSize(mask, &width, &height);
        placedX -= width / 2;
        placedY -= height / 2;
    }
    DrawPlacedMask(static_cast<int32_t>(std::clamp<int64_t>(placedX, INT32_MIN, INT32_MAX)),
                   static_cast<int32_t>(std::clamp<int64_t>(placedY, INT32_MIN, INT32_MAX)), mode, name);
}

void SetScreenMaskEnabled(int32_t flag) {
    if (ScreenMaskLayer.created != 1) {
        return;
    }
    // Other flag values are ignored.
    if (flag == 0 || flag == -1) {
        SetMaskedDrawing(0);
    } else if (flag == 1) {
        SetMaskedDrawing(1);
    }
}

// Every successfully loaded image is deleted and the cache emptied, so the next draw loads the
// image again; an existing mask is then cleared to 0 and that fill is recorded.
void ReleaseMaskImages() {
    for (const auto &[name, mask] : ScreenMaskLayer.maskImages) {
        if (mask != -1) {
            DeleteMaskImage(mask);
        }
    }
    ScreenMaskLayer.maskImages.clear();
    if (ScreenMaskLayer.created == 1) {
        FillScreenMaskWith(0);
        RememberMaskOperation(-1, 0, 0, 0, "");
    }
}

void ReplayScreenMask() {
    ScreenMaskLayerData &layer = ScreenMaskLayer;
    layer.recording = 0;
    // The cache must be emptied because DeleteAllMaskImages below invalidates every cached handle;
    // DrawPlacedMask reloads images as the record needs them.
    layer.maskImages.clear();
    DeleteScreenMask();
    DeleteAllMaskImages();
    layer.created = 0;
    CreateScreenMask();
    layer.created = 1;
    for (size_t i = 0; i < layer.operations.size(); ++i) {
        const std::array<int32_t, 3> &record = layer.operations[i];
        if (record[0] == kFillMark) {
            FillScreenMaskWith(record[2]);
        } else {
            DrawPlacedMask(record[0], record[1], record[2], layer.operationNames[i]);
        }
    }
    layer.recording = 1;
}
