// Expansion of block-compressed (DXT1-DXT5) images into 32-bit ARGB.
#pragma once

#include "rezov/image/base_image.h"

// Turns a block-compressed image into plain ARGB8 in place (the largest mip
// level of each image; mipCount becomes 1). With releaseOld the old block is
// freed, otherwise it is left to whoever else holds it. 0 for a plain image or
// on success; -1 for BC7 and unknown kinds, invalid sizes or a failed
// allocation, the image then unchanged.
int DecompressBaseImage(BaseImage *image, int releaseOld);
