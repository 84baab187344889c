// Writes the frame just drawn to a PNG file.
#pragma once

#include <cstdint>
#include <string>

// Captures width x height of the screen and saves it as PNG (compression
// level 6) under a temporary name, then renames it to path, so a failed write
// never destroys an earlier file. False when nothing was written.
bool SaveScreenshotFile(const std::string &path, int32_t width, int32_t height);
