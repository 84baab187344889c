// Game_PictureList: the numbered pictures of one game state, sorted by ID,
// with an index of 31 sampled IDs that lets a search skip to within a
// thirty-second of the list; and the live game's list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/screen/game_picture.h"

struct SaveCursor;

// The most pictures the save form can count (a signed 16-bit number).
constexpr size_t kMaximumSavedPictures = 32767;

class Game_PictureList {
public:
    // Position of the first picture whose id is not below key (the number of
    // pictures when there is none); also stored in *position when given.
    size_t LowerBound(int32_t key, size_t *position = nullptr) const;
    // Refreshes count and samples after pictures were inserted or removed.
    void RebuildIndex();
    // Destroys every picture and zeroes the index; withCache also empties the
    // picture image cache.
    void Clear(bool withCache);
    // Appends the list's save form. More pictures than the form can count are
    // refused with an error box and only the first kMaximumSavedPictures are
    // written. Always true.
    bool WriteSave(SaveCursor &cursor) const;
    // Reads a saved list; erased pictures are dropped. False when the data
    // ends before the count, the count is negative or a picture ran short
    // (the cursor's overflow flag then tells the save loader).
    bool ReadSave(SaveCursor &cursor, bool reload);

    std::vector<Game_Picture> pictures;
    int32_t count = 0;
    std::array<int32_t, 31> samples{};
};

// The running game's pictures.
extern Game_PictureList LivePictures;
// Set when a picture read from save data carries a draw-order key: keys are
// in use, and the draw order must be rebuilt.
extern bool PictureDrawOrderKeysInUse;
extern bool PictureDrawOrderChanged;

// The file name of picture id in the live list, the source text of a string
// picture, or "<<NotFound>>".
std::string GetPictureName(int32_t id);
