// Writing images as PNG and JPEG files. A file is written under a temporary
// name beside its target and renamed over it only when complete, so a failed
// write leaves any earlier file of that name as it was.
#pragma once

#include "rezov/image/base_image.h"

// 8-bit RGB, or RGBA when the image has alpha; level is the zlib compression
// level. Any layout is read pixel by pixel (block images are expanded in
// place first). 0 or -1.
int SaveBaseImageToPng(const char16_t *path, BaseImage *image, int level);
// Baseline RGB JPEG at the given quality (0-100). 0 or -1.
int SaveBaseImageToJpeg(const char16_t *path, BaseImage *image, int quality);
