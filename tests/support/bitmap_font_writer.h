// Test-only writer of a small raster font file in the Windows .fnt layout
// (version 2), so the private-font and bitmap-face paths have a face that no
// system has installed.
#pragma once

#include <cstdint>
#include <string>

// Characters 'A' and 'B', 8 x 8 pixels: 'A' a filled square, 'B' its top row
// only. The face is named faceName.
std::string WriteBitmapFontFile(const std::string &faceName);
