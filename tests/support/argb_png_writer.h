// PNG files with an alpha channel drawn from a pixel function, for tests that
// need transparent pixels (tile sets, character sheets, shadows, fog).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace argb_png {

// Pixel (x, y) is 0xAARRGGBB = argb(x, y); folders are created.
void Write(const std::string &path, int width, int height, const std::function<uint32_t(int, int)> &argb);

} // namespace argb_png
