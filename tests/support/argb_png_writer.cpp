/*
 * Creates every folder on the path, then hands the pixel function to the graphics fixture's PNG
 * writer to produce the file.
 */
#include "support/argb_png_writer.h"

#include <filesystem>

#include "rezov/graphics/graphics_fixture.h"

namespace argb_png {

void Write(const std::string &path, int width, int height, const std::function<uint32_t(int, int)> &argb) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    graphics_test::WritePng(path, width, height, argb, true);
}

} // namespace argb_png
