// The game's four message fonts with their fallback face, the cache of font
// handles by (font, edge size, type set, size), and the text icons that the
// icon codes of compiled text show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/game_font_slots.h"

inline constexpr int kGameFontEdgeSizes = 10;
inline constexpr int kTextIconLimit = 10000;

struct GameFontCacheData {
    // Font handles by [font][edge size][type set], indexed by size; 0 = not made yet.
    std::vector<int32_t> slots[kGameFontSlots][kGameFontEdgeSizes][2];
    // The thickness each handle of `slots` was made with: a handle serves only
    // that thickness (a loaded save may bring another without a reset).
    std::vector<int32_t> thicknesses[kGameFontSlots][kGameFontEdgeSizes][2];
    int32_t fontTypes[2] = {0, 0}; // [0] without edge, [1] with edge
    int32_t handleCount = 0;       // fonts made since the last reset
    int32_t fontCharsets[4] = {7, 7, 7, 7};
    int32_t typeSet = 0;
    std::string fallbackFontName;
    std::vector<std::string> fontNames = std::vector<std::string>(4);
    int32_t textScalePercent = 100; // 200 for the double-scale smoothing setting
    int32_t textCodePage = 65001;
};

extern GameFontCacheData GameFontCache;

struct TextIconListData {
    std::vector<int32_t> icons; // graph of icon n at index n; 0 = none
    std::vector<int32_t> iconWidths = std::vector<int32_t>(kTextIconLimit, 0);
    std::vector<int32_t> iconHeights = std::vector<int32_t>(kTextIconLimit, 0);
};

extern TextIconListData TextIconList;

// Fills the cache from Game.dat: the font names, the fallback face for the
// game's character set, the font types by the smoothing setting.
void SetupGameFonts();
// Deletes every font of the layer (the default font is made again) and
// empties the slots.
void ResetGameFontCache();
// Makes sure slots[font][edge][type set of selector][size] holds a handle.
// Selector 0: plain types, 1: 8x8 antialiased types, other: the configured ones.
void PrepareGameFontHandle(int32_t font, int32_t size, int32_t thickness, int32_t edge, int32_t selector);
// The slot PrepareGameFontHandle fills (0 when none).
int32_t GameFontHandle(int32_t font, int32_t size, int32_t edge, int32_t selector);
// Applies a font name of a loaded save to slot 0..4 (4: the fallback). True.
bool SetGameFontName(int32_t slot, const std::string &name);
// (Re)loads the text icons from BasicData: the list file when there is one,
// else the files icon???.png and icon????.png (the latter from 1000 on).
void LoadTextIcons();
