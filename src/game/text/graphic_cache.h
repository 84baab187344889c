// The game's graphic cache: images shared by name (character and tile-set
// images, panoramas, fogs, images in message text) with their cells, kept
// until the cache is emptied as a whole; and LoadDividedGraphic, the uncached
// load into a handle group that the caller owns (windows, text icons). It
// lives beside the text code, below the map and the screen, which both use it.
//
// Names come from game data: they stay inside the game folder. A name that is
// absolute (also "C:\..."), or that holds "..", is refused like a missing file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct GraphicCacheData {
    // Name exactly as given (compared byte by byte) -> entry number.
    std::map<std::string, int32_t> nameIndex;
    // Element 0 is the whole image; then the cells row by row: column c of row r
    // is element 1 + r x across + c.
    std::vector<std::vector<int32_t>> groups;
    std::vector<int32_t> cellsAcross;
    std::vector<int32_t> cellsDown;
};

extern GraphicCacheData GraphicCache;

// Loads the image under the game folder into the cache, cut into cells: with
// divisionKind 1, first and second are the cell width and height in pixels,
// otherwise the numbers of cells across and down. True when the name is in the
// cache afterwards (a name already cached keeps its first division); false for
// an empty name or any failure, with an error box.
bool LoadGraphic(int32_t first, int32_t second, int32_t divisionKind, const std::string &name);
// Reloads every entry after a device restore (mode 0: into the existing
// handles) or as a full reload (mode 1: new handles). A missing file is
// reported and skipped; true when every entry was reloaded.
bool ReLoadGraphic(int32_t mode);
// Deletes every handle and empties the cache. Returns true.
bool ReleaseAllGraphics();
// Loads the image under the game folder without the cache. With a group and
// more than one cell, the group becomes the whole image followed by the cells
// (-1 each after a failed load); otherwise the group is left as it was.
// Returns the whole image's graph or -1. quiet suppresses the box of a
// missing file.
int32_t LoadDividedGraphic(int32_t across, int32_t down, std::vector<int32_t> *group, bool quiet,
                           const std::string &name);

// The whole file at path (in the folder or an open archive); false when it
// cannot be opened.
bool ReadWholeGameFile(const std::string &path, std::vector<uint8_t> &bytes);

// A message text cut to at most maxBytes on a UTF-8 character boundary.
std::string CutMessageText(std::string text, size_t maxBytes);
