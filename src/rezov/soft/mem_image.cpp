/*
 * Creates, views and releases software images. Each MEMIMG record points at a reference-counted
 * base that holds the pixels, the palette block and the settings. MemImg_Create fills a fresh or
 * reused base. MemImg_MakeView shares a base with a pixel pointer moved to a sub-rectangle and
 * raises its count. MemImg_Release lowers the count and frees the buffers at zero.
 * MemImg_GetColorFormat builds its static formats on first request and hands out pointers that the
 * bases keep.
 */
#include "rezov/soft/mem_image.h"

#include <cstring>

#include "rezov/base/memory.h"
#include "rezov/soft/draw_state.h"

namespace {

// The converted palette fills the first 1024 bytes and the working copy follows it; each half
// holds 256 entries of up to 4 bytes.
constexpr size_t kPaletteBlockBytes = 2048;
constexpr size_t kWorkPaletteOffset = 1024;

// A palette overrides the colour type with one index byte. A 16-bit image with alpha takes 4
// bytes, its third byte being the alpha. Unknown types fall back to 2 bytes.
int BytesPerPixelFor(int colorType, int usePalette, int useAlpha) {
    if (usePalette) {
        return 1;
    }
    switch (colorType) {
    case MemImgColorType16:
        return useAlpha ? 4 : 2;
    case MemImgColorType32:
        return 4;
    case MemImgColorTypeMono8:
        return 1;
    default:
        return 2;
    }
}

// Smallest power of two at least `bytes` (1 for 0 and 1), as its exponent.
int CeilLog2(int64_t bytes) {
    // Example: 12 bytes give 4 (16), 16 bytes give 4, and 17 bytes give 5.
    int k = 0;
    while ((int64_t{1} << k) < bytes) {
        ++k;
    }
    return k;
}

// built marks a slot whose format is already filled in; static slots start out false.
struct FormatSlot {
    ColorFormat format;
    bool built;
};

// [colour type 0..1][alpha][palette]
FormatSlot g_maskFormats[2][2][2];
FormatSlot g_mono8Format;
FormatSlot g_mono16Format;

// Single-channel formats give every channel the same full-width mask at shift 0, so red, green,
// blue and alpha all read the one 8- or 16-bit sample.
void BuildMonoFormat(ColorFormat *format, int bytes) {
    const uint8_t bits = static_cast<uint8_t>(bytes * 8);
    const uint32_t mask = bytes == 1 ? 0xFFu : 0xFFFFu;
    *format = ColorFormat{};
    format->bytesPerPixel = static_cast<uint8_t>(bytes);
    format->bitsPerPixel = bits;
    format->redBits = format->greenBits = format->blueBits = format->alphaBits = bits;
    format->redShift = format->greenShift = format->blueShift = format->alphaShift = 0;
    format->redMask = format->greenMask = format->blueMask = format->alphaMask = mask;
}

} // namespace

ColorFormat *MemImg_GetColorFormat(int colorType, int useAlpha, int usePalette) {
    // The unsigned cast sends negative colour types to the default case, so the array index below
    // stays in 0..1.
    switch (static_cast<uint32_t>(colorType)) {
    case MemImgColorType16:
    case MemImgColorType32: {
        const int a = useAlpha ? 1 : 0;
        const int p = usePalette ? 1 : 0;
        FormatSlot &slot = g_maskFormats[colorType][a][p];
        if (!slot.built) {
            const bool wide = colorType == MemImgColorType32;
            const uint32_t red = wide ? 0xFF0000 : 0xF800;
            const uint32_t green = wide ? 0xFF00 : 0x07E0;
            const uint32_t blue = wide ? 0xFF : 0x001F;
            const uint32_t alpha = a ? (wide ? 0xFF000000u : 0x00FF0000u) : 0;
            // A palette format is 8 bits; a 16-bit format with alpha is 32 bits, with the alpha in
            // bits 16..23.
            const int bits = p ? 8 : ((wide || a) ? 32 : 16);
            SetColorFormatFromMasks(&slot.format, bits, red, green, blue, alpha, 0, 0, 0);
            slot.built = true;
        }
        return &slot.format;
    }
    case MemImgColorTypeMono8:
        if (!g_mono8Format.built) {
            BuildMonoFormat(&g_mono8Format.format, 1);
            g_mono8Format.built = true;
        }
        return &g_mono8Format.format;
    case MemImgColorTypeMono16:
        if (!g_mono16Format.built) {
            BuildMonoFormat(&g_mono16Format.format, 2);
            g_mono16Format.built = true;
        }
        return &g_mono16Format.format;
    default:
        return nullptr;
    }
}

int MemImg_Create(MEMIMG *image, int width, int height, int /*reserved*/, uint32_t colorKey, int colorType,
                  int usePalette, int useAlpha) {
    // A record still tagged as an image is refused rather than overwritten, so its base is not
    // lost; callers release it first.
    if (image->InitTag == kMemImgInitTag) {
        return -1;
    }
    if (static_cast<uint32_t>(colorType) > MemImgColorTypeMono16 || width < 0 || height < 0) {
        return -1;
    }
    // Settle the flags: single-channel images have neither palette nor alpha,
    // and a palette image has no alpha.
    int palette = usePalette ? 1 : 0;
    int alpha = useAlpha ? 1 : 0;
    if (colorType == MemImgColorTypeMono8 || colorType == MemImgColorTypeMono16) {
        palette = 0;
        alpha = 0;
    } else if (palette) {
        alpha = 0;
    }

    const int bytesPerPixel = BytesPerPixelFor(colorType, palette, alpha);
    const int64_t rowBytes = int64_t{bytesPerPixel} * width;
    // Rows are padded to a multiple of 16 bytes: 3 pixels of 2 bytes give rowBytes 6 and a pitch
    // of 16.
    const int64_t pitch = (rowBytes + 15) & ~int64_t{15};
    // Both the pitch and the whole buffer must fit the int32 pitch field.
    if (pitch > INT32_MAX || pitch * height > INT32_MAX) {
        return -1;
    }

    // An untagged record that still has a Base, such as one left attached by a failed creation,
    // reuses that base.
    const bool newBase = image->Base == nullptr;
    if (newBase) {
        image->Base = static_cast<MemImgBase *>(DXCALLOC(sizeof(MemImgBase)));
        if (image->Base == nullptr) {
            return -1;
        }
    }
    MemImgBase *base = image->Base;
    base->Width = width;
    base->Height = height;
    base->RefCount = 1;
    // Colour keying starts switched on whatever the flags are.
    base->UseColorKey = 1;
    base->ColorKey = colorKey;
    base->ColorType = colorType;
    base->UsePalette = palette;
    base->UseAlpha = alpha;
    base->PremulValid = 0;
    base->RunCodesValid = 0;
    base->PaletteBlock = nullptr;
    base->WorkPalette = nullptr;
    if (palette) {
        base->PaletteBlock = static_cast<uint8_t *>(DXCALLOC(kPaletteBlockBytes));
        if (base->PaletteBlock == nullptr) {
            // Give back what this call allocated.
            if (newBase) {
                DXFREE(base);
                image->Base = nullptr;
            }
            return -1;
        }
        base->WorkPalette = base->PaletteBlock + kWorkPaletteOffset;
    }

    // PitchLog2 is set only when the padding leaves the pitch at exactly that power of two. 8
    // pixels of 4 bytes give 32 bytes, pitch 32 and k 5. 3 pixels of 2 bytes give k 3 but a pitch
    // of 16, hence -1.
    const int k = CeilLog2(rowBytes);
    base->Pitch = static_cast<int32_t>(pitch);
    base->PitchLog2 = pitch == (int64_t{1} << k) ? k : -1;
    base->Format = MemImg_GetColorFormat(colorType, alpha, palette);

    base->PixelBuffer = static_cast<uint8_t *>(DXALLOC(static_cast<size_t>(pitch * height)));
    if (base->PixelBuffer == nullptr) {
        // The base record stays attached for the next creation on this record;
        // the palette block is returned at once.
        DXFREE(base->PaletteBlock);
        base->PaletteBlock = nullptr;
        base->WorkPalette = nullptr;
        return -1;
    }
    base->UserPixels = 0;
    image->Width = width;
    image->Height = height;
    // The tag is set last, so a failed creation leaves the record untagged and MemImg_IsValid
    // returns 0 for it.
    image->InitTag = kMemImgInitTag;
    image->Pixels = base->PixelBuffer;
    image->PremulPixels = base->PremulBuffer;
    return 0;
}

int MemImg_CreateWithDefaultType(MEMIMG *image, int width, int height, int colorType) {
    // Re-creating over a live image would lose its reference: release it first.
    MemImg_Release(image);
    std::memset(image, 0, sizeof(*image));
    // -1 picks the draw state's default colour type; the key is 0, with no palette and no alpha.
    return MemImg_Create(image, width, height, 0, 0, colorType == -1 ? MemImgDrawState.DefaultColorType : colorType, 0,
                         0);
}

void MemImg_MakeView(MEMIMG *view, const MEMIMG *source, int x, int y, int width, int height) {
    const MemImgBase *base = source->Base;
    // 64-bit sums keep x + width from wrapping; a failed check leaves view untouched.
    if (base == nullptr || x < 0 || y < 0 || int64_t{x} + width > source->Width ||
        int64_t{y} + height > source->Height) {
        return;
    }
    // The premultiplied pointer moves by the same offset, so both buffers are taken to share the
    // pixel layout.
    const ptrdiff_t offset = ptrdiff_t{x} * base->Format->bytesPerPixel + ptrdiff_t{y} * base->Pitch;
    view->Height = height;
    view->Width = width;
    view->InitTag = kMemImgInitTag;
    view->Pixels = source->Pixels + offset;
    view->PremulPixels = base->PremulBuffer != nullptr ? source->PremulPixels + offset : nullptr;
    view->Base = source->Base;
    // Each view is one reference, and releasing it lowers the count just as releasing the image
    // does.
    view->Base->RefCount += 1;
}

int MemImg_IsValid(const MEMIMG *image) {
    // A record needs both the tag and a base: a tagged record whose Base is null counts as
    // invalid.
    return image->InitTag == kMemImgInitTag && image->Base != nullptr ? 1 : 0;
}

void MemImg_Release(MEMIMG *image) {
    // Release clears the tag, so releasing the same record a second time does nothing.
    if (image->InitTag != kMemImgInitTag) {
        return;
    }
    MemImgBase *base = image->Base;
    if (base != nullptr) {
        base->RefCount -= 1;
        if (base->RefCount == 0) {
            // A pixel buffer owned elsewhere is forgotten, not freed.
            if (base->UserPixels == 0) {
                DXFREE(base->PixelBuffer);
            }
            base->PixelBuffer = nullptr;
            DXFREE(base->PremulBuffer);
            base->PremulBuffer = nullptr;
            DXFREE(base->RunCodes);
            base->RunCodes = nullptr;
            DXFREE(base->PaletteBlock);
            base->PaletteBlock = nullptr;
            base->WorkPalette = nullptr;
            DXFREE(base);
        }
    }
    // The record is cleared even when other references keep the base alive.
    image->Base = nullptr;
    image->InitTag = 0;
}
