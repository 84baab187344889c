// The picture image cache: images shared by every picture that shows the same
// name with the same division, the record of names pictures stopped using,
// and the once-per-frame sweep that deletes images nobody shows any more.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PictureImageCacheData {
    // Entry n is element n of every list. Names are compared byte for byte.
    std::vector<std::string> names;
    std::vector<int32_t> graphs;
    std::vector<int32_t> across;
    std::vector<int32_t> down;
    std::vector<std::vector<int32_t>> cellGraphs;
    std::vector<int32_t> cellWidths;
    std::vector<int32_t> cellHeights;
    std::vector<int32_t> imageWidths;
    std::vector<int32_t> imageHeights;
    std::vector<int32_t> movieFlags; // bit 0 movie, bit 1 loops

    // Names let go of (name -> 1) and the picture that let go last.
    std::map<std::string, int32_t> released;
    std::map<std::string, int32_t> lastUsers;

    // The entry for (name, across, down), or -1.
    int32_t Find(const std::string &name, int32_t across, int32_t down) const;
    void Erase(size_t n);
    // Deletes every graph and empties every list.
    void DeleteAll();
};

extern PictureImageCacheData PictureImageCache;

// An empty name does nothing. Mode -1: the name is in use again. Any other
// mode records it as released; mode 0 also records id as its last user.
void FlagPictureImageUnused(int32_t id, int32_t mode, const std::string &name);
// Deletes the images of released names that no live picture shows any more
// (the last user passes over when it is erased), then forgets the records.
void SweepPictureImageCache();
// Drops every cache entry named name (ASCII case ignored) and loads every live
// picture showing it again, filters included: renews screenshot pictures.
void ReloadScreenshotPictures(const std::string &name);

// The filter values of the image-filter operations: a relative hue brought
// into -180..179 (400 gives 40), and the blur's width and strength.
int32_t FilterHueOf(int32_t hue);
int32_t GaussWidthOf(int32_t blur);
int32_t GaussStrengthOf(int32_t blur);
