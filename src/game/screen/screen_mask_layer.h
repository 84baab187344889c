// The game's screen mask: fills and mask images drawn into the graphics
// core's mask screen, recorded since the last fill so that the mask can be
// rebuilt after the graphics device was restored.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A recorded fill is (kFillMark, -1, value); an image is (x, y, mode) in
// window pixels as drawn, so an image's x is never below kFillMark + 1.
constexpr int32_t kFillMark = -9999;

struct ScreenMaskLayerData {
    int32_t created = 0;
    std::map<std::string, int32_t> maskImages; // a failed load stays as -1
    std::vector<std::array<int32_t, 3>> operations;
    std::vector<std::string> operationNames;
    int32_t recording = 1;
};

extern ScreenMaskLayerData ScreenMaskLayer;

// kind -1 records a fill (the list then holds only it), kind 1 an image at
// (x, y) with its combine mode; only while recording.
void RememberMaskOperation(int32_t kind, int32_t x, int32_t y, int32_t value, const std::string &name);
// Fills the whole mask with 0 or 1, creating the mask screen first.
void FillScreenMask(int32_t value);
// Draws a mask image at (x, y) game pixels (centre 1: its centre there) in
// combine mode 0 or 1, loading it by name once.
void DrawMaskImage(int32_t x, int32_t y, int32_t mode, int32_t centre, const std::string &name);
// 1 turns masked drawing on, 0 and -1 off; nothing before the mask exists.
void SetScreenMaskEnabled(int32_t flag);
// Deletes the mask images and clears the mask.
void ReleaseMaskImages();
// Rebuilds the mask screen from the record after a device restore.
void ReplayScreenMask();
