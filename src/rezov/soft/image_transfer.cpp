/*
 * Moves pixels into software images without blending. Both copy entry points require their
 * rectangles to lie wholly inside both images, checked in 64-bit arithmetic, and hand the work to
 * ConvertImagePixels. Loading from a decoded image also fills the palette block and marks the
 * image's derived buffers stale. The raw fill clips its rectangle instead of rejecting it and
 * writes the value at the image's pixel width.
 */
#include "rezov/soft/image_transfer.h"

#include <cstring>

#include "rezov/image/pixel_convert.h"
#include "rezov/image/pixel_io.h"

namespace {

// True when the w x h rectangle at (x, y) lies inside a width x height image.
bool RectInside(int64_t x, int64_t y, int64_t w, int64_t h, int64_t width, int64_t height) {
    // 64-bit sums keep x + w from wrapping. A zero-sized rectangle at the far edge passes, e.g. x
    // = width with w = 0.
    return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= width && y + h <= height;
}

// Converts all 256 source palette entries (0xAARRGGBB) into the image's palette
// block and copies them to its working copy.
void LoadPalette(MemImgBase *base, const ColorFormat &sourceFormat) {
    // 16-bit palettes are packed as R5G6B5 by dropping low bits: entry 0x00FF8040 gives red 31,
    // green 32 and blue 8, i.e. 0xFC08.
    if (base->ColorType == MemImgColorType16) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t entry = sourceFormat.palette[i];
            const uint32_t red = (entry >> 16) & 0xFF;
            const uint32_t green = (entry >> 8) & 0xFF;
            const uint32_t blue = entry & 0xFF;
            pixel_io::Store16(base->PaletteBlock + i * 2, ((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
        }
        // The working copy starts equal to the converted palette; 512 bytes are 256 two-byte
        // entries.
        std::memcpy(base->WorkPalette, base->PaletteBlock, 512);
    } else {
        for (int i = 0; i < 256; ++i) {
            // The top byte is cleared, so 32-bit entries keep only red, green and blue.
            pixel_io::Store32(base->PaletteBlock + i * 4, sourceFormat.palette[i] & 0x00FFFFFF);
        }
        std::memcpy(base->WorkPalette, base->PaletteBlock, 1024);
    }
}

} // namespace

int MemImg_LoadFromBaseImage(const BaseImage *source, const BaseImage *alphaImage, MEMIMG *dest, int x, int y,
                             int width, int height, int destX, int destY, int useColorKey) {
    // Returns -1, writing nothing, when dest is not a live image or the rectangle misses either
    // image.
    if (!MemImg_IsValid(dest) || !RectInside(x, y, width, height, source->width, source->height) ||
        !RectInside(destX, destY, width, height, dest->Width, dest->Height)) {
        return -1;
    }
    if (alphaImage != nullptr && !RectInside(x, y, width, height, alphaImage->width, alphaImage->height)) {
        return -1;
    }
    MemImgBase *base = dest->Base;
    const ImageRect rect = {x, y, x + width, y + height};
    // Single-channel targets ignore alphaImage and useColorKey, and they skip the palette and
    // key-switch updates below.
    const bool singleChannel = base->ColorType == MemImgColorTypeMono8 || base->ColorType == MemImgColorTypeMono16;
    int result;
    if (singleChannel) {
        // Each destination pixel takes the red value of its source pixel.
        result = ConvertImagePixels(dest->Pixels, base->Pitch, base->Format, source->pixels, source->pitch,
                                    &source->format, nullptr, 0, nullptr, &rect, 0, 0, 1, 1, 0, destX, destY);
    } else if (alphaImage != nullptr) {
        // The alpha comes from alphaImage over the same source rectangle.
        result = ConvertImagePixels(dest->Pixels, base->Pitch, base->Format, source->pixels, source->pitch,
                                    &source->format, alphaImage->pixels, alphaImage->pitch, &alphaImage->format, &rect,
                                    useColorKey, base->ColorKey, 0, 0, 0, destX, destY);
    } else {
        result =
            ConvertImagePixels(dest->Pixels, base->Pitch, base->Format, source->pixels, source->pitch, &source->format,
                               nullptr, 0, nullptr, &rect, useColorKey, base->ColorKey, 0, 0, 0, destX, destY);
    }
    // A failed conversion returns its negative code and leaves the palette, the key switch and the
    // stale flags as they were.
    if (result < 0) {
        return result;
    }
    if (singleChannel) {
        // The pixels changed, so the premultiplied copy and the run codes made from them are
        // marked out of date.
        base->PremulValid = 0;
        base->RunCodesValid = 0;
        return 0;
    }
    if (base->UsePalette == 1) {
        // The converter reports the highest palette index it copied.
        base->PaletteCount = result + 1;
        LoadPalette(base, source->format);
    }
    // Alpha images keep their key switch; all other images take it from the call.
    if (base->UseAlpha == 0) {
        base->UseColorKey = useColorKey != 0 ? 1 : 0;
    }
    base->PremulValid = 0;
    base->RunCodesValid = 0;
    return 0;
}

int MemImg_BltConvert(MEMIMG *dest, const MEMIMG *source, const IntRect *rect, int x, int y) {
    if (!MemImg_IsValid(dest) || !MemImg_IsValid(source)) {
        return -1;
    }
    // A null rect means the whole source.
    const IntRect area = rect != nullptr ? *rect : IntRect{0, 0, source->Width, source->Height};
    // Computed in 64 bits: an inverted rect gives a negative width, which RectInside rejects.
    const int64_t width = int64_t{area.right} - area.left;
    const int64_t height = int64_t{area.bottom} - area.top;
    if (!RectInside(area.left, area.top, width, height, source->Width, source->Height) ||
        !RectInside(x, y, width, height, dest->Width, dest->Height)) {
        return -1;
    }
    const ImageRect sourceRect = {area.left, area.top, area.right, area.bottom};
    return ConvertImagePixels(dest->Pixels, dest->Base->Pitch, dest->Base->Format, source->Pixels, source->Base->Pitch,
                              source->Base->Format, nullptr, 0, nullptr, &sourceRect, 0, 0, 0, 0, 0, x, y);
}

void MemImg_FillRawRect(MEMIMG *image, const IntRect *rect, uint32_t value) {
    if (!MemImg_IsValid(image)) {
        return;
    }
    const IntRect bounds = {0, 0, image->Width, image->Height};
    IntRect area = bounds;
    if (rect != nullptr) {
        area = *rect;
        // A clipped area with zero width or height stops at the test below.
        ClipRect(&area, &bounds);
    }
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width == 0 || height == 0) {
        return;
    }
    // value is written as a raw pixel: its low byte, its low 16 bits or all 32 bits, by pixel
    // size. Any other size writes nothing.
    const int bytesPerPixel = MemImgBytesPerPixel(image);
    const int32_t pitch = image->Base->Pitch;
    uint8_t *row = image->Pixels + ptrdiff_t{area.top} * pitch + ptrdiff_t{area.left} * bytesPerPixel;
    switch (bytesPerPixel) {
    case 1:
        for (int y = 0; y < height; ++y, row += pitch) {
            // One-byte pixels can be filled whole rows at a time with memset.
            std::memset(row, static_cast<int>(value & 0xFF), static_cast<size_t>(width));
        }
        break;
    case 2:
        for (int y = 0; y < height; ++y, row += pitch) {
            for (int x = 0; x < width; ++x) {
                pixel_io::Store16(row + x * 2, value);
            }
        }
        break;
    case 4:
        for (int y = 0; y < height; ++y, row += pitch) {
            for (int x = 0; x < width; ++x) {
                pixel_io::Store32(row + x * 4, value);
            }
        }
        break;
    default:
        break;
    }
}
