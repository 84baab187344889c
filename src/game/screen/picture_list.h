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
    // Passes over a saved list as ReadSave(cursor, false) reads it into a new
    // list, making no pictures (see Game_Picture::SkipSave).
    static bool SkipSave(SaveCursor &cursor);

    std::vector<Game_Picture> pictures;
    int32_t count = 0;
    std::array<int32_t, 31> samples{};
};

// The running game's pictures.
extern Game_PictureList LivePictures;
// The drawing order of the live list: positions in the list (rebuilt, never
// kept across a change of the list). keyOrder: draw through order (some
// picture has a draw-order key); listChanged: order must be rebuilt.
struct PictureDrawOrderData {
    std::vector<size_t> order;
    bool keyOrder = false;
    bool listChanged = false;
};
extern PictureDrawOrderData PictureDrawOrder;

// The value of kind (the value query's kinds) of live picture id; false when
// no picture has the id.
bool ReadPictureValue(int32_t id, int32_t kind, int32_t *value);

// The file name of picture id in the live list, the source text of a string
// picture, or "<<NotFound>>".
std::string GetPictureName(int32_t id);

// The commands over ID ranges of the live list. Pictures missing from the
// range are made; a range of 10,000 IDs or more is reported and carried out,
// one beyond what save data can hold is refused with the same box.
void ShowPictureRange(int32_t first, int32_t last, int32_t across, int32_t down, int32_t x, int32_t y, int32_t pattern,
                      int32_t opacity, int32_t options, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                      int32_t anchor, int32_t colour, int32_t delay, int32_t relative, int32_t windowFlag,
                      const std::string &name);
void ShowPictureCornersRange(int32_t first, int32_t last, int32_t across, int32_t down,
                             const std::array<int32_t, 8> &corners, int32_t pattern, int32_t opacity, int32_t options,
                             int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                             int32_t colour, int32_t delay, int32_t relative, const std::string &name);
void ShowPictureTextRange(int32_t first, int32_t last, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                          int32_t options, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                          int32_t colour, int32_t delay, int32_t relative, const std::string &text);
// Effect kinds 15 and 16 copy and move, 1001 and 1002 set and clear the mask
// use; the others start an effect on every picture of the range.
void ApplyPictureEffectRange(int32_t first, int32_t last, int32_t kind, int32_t p1, int32_t p2, int32_t p3,
                             int32_t frames);
// Copies (or moves) picture source onto first..last.
void CopyPictureRange(int32_t first, int32_t last, int32_t source, bool move);
// One frame of every picture; finished pictures leave the list.
void UpdateAllPictures();
// Draws the pictures of an ID class: 0 (0..99,999), 1 (100,000 and above),
// -1 (-99,999..-1), -2 (-100,000 and below).
void DrawPictureClass(int32_t pictureClass);
// After a device restore (0: into the existing handles) or a full reload (1).
void ReloadAllPictures(int32_t mode);
