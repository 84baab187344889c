// The layer's pixel converter. The paths are tried in a fixed order: wide
// channel layouts, 4-bit targets, palette remapping, palette targets, plain
// copies, the transparent-colour copy, then either the general per-pixel path
// or the table-driven loops for the common pairs. The loops give what the
// general path gives, except for a few pairs that widen by shifting or write
// spare bits differently (see Tweaks).
#include "rezov/image/pixel_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "rezov/image/block_compress.h"
#include "rezov/image/pixel_io.h"

using namespace pixel_io;

namespace {

// Fixed layouts that the table and fast loops recognise by exact masks; Other covers every
// remaining format, including mask layouts with unusual masks, which then take the general path.
enum class Layout {
    Other,
    ARGB8,
    XRGB8,
    ABGR8,
    XBGR8,
    RGB24, // red in the high byte
    R565,
    X555,
    A1555,
    R5551X,
    Palette,
    Channels1, // one 8-bit channel
    Channels2, // two 8-bit channels
};

// A format described by masks and a bit count has no channels; every check in this file tells the
// two kinds of format apart by channelCount.
bool IsMaskLayout(const ColorFormat &f) {
    return f.channelCount == 0;
}
// Wide layouts are converted only by the copy in ConvertImagePixels or the general path, never by
// the table loops.
bool IsWideChannels(const ColorFormat &f) {
    return f.channelCount != 0 && (f.floatChannels != 0 || f.channelBits >= 16);
}
bool HasAlpha(const ColorFormat &f) {
    return f.alphaBits != 0;
}

bool Masks(const ColorFormat &f, int bits, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return f.bitsPerPixel == bits && f.alphaMask == a && f.redMask == r && f.greenMask == g && f.blueMask == b;
}

// Channel formats map only when their channels are 8-bit integers. Any 8-bit mask format counts as
// Palette whatever its masks. The rest must match one mask set exactly, so a 32-bit format with no
// alpha, red 0xFF, green 0xFF00 and blue 0xFF0000 is XBGR8.
Layout Identify(const ColorFormat &f) {
    if (f.channelCount != 0) {
        if (f.channelBits != 8 || f.floatChannels != 0) {
            return Layout::Other;
        }
        return f.channelCount == 1 ? Layout::Channels1 : f.channelCount == 2 ? Layout::Channels2 : Layout::Other;
    }
    if (f.bitsPerPixel == 8) {
        return Layout::Palette;
    }
    if (Masks(f, 32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF)) {
        return Layout::ARGB8;
    }
    if (Masks(f, 32, 0, 0xFF0000, 0xFF00, 0xFF)) {
        return Layout::XRGB8;
    }
    if (Masks(f, 32, 0xFF000000, 0xFF, 0xFF00, 0xFF0000)) {
        return Layout::ABGR8;
    }
    if (Masks(f, 32, 0, 0xFF, 0xFF00, 0xFF0000)) {
        return Layout::XBGR8;
    }
    if (Masks(f, 24, 0, 0xFF0000, 0xFF00, 0xFF)) {
        return Layout::RGB24;
    }
    if (Masks(f, 16, 0, 0xF800, 0x7E0, 0x1F)) {
        return Layout::R565;
    }
    if (Masks(f, 16, 0, 0x7C00, 0x3E0, 0x1F)) {
        return Layout::X555;
    }
    if (Masks(f, 16, 0x8000, 0x7C00, 0x3E0, 0x1F)) {
        return Layout::A1555;
    }
    if (Masks(f, 16, 0, 0xF800, 0x7C0, 0x3E)) {
        return Layout::R5551X;
    }
    return Layout::Other;
}

bool IsEightBitColour32(Layout l) {
    return l == Layout::ARGB8 || l == Layout::XRGB8 || l == Layout::ABGR8 || l == Layout::XBGR8;
}

// A shift of 32 or more would be undefined on a 32-bit value, so it yields 0 instead of a field.
uint32_t Field(uint32_t value, uint32_t mask, int shift) {
    return shift >= 32 ? 0 : (value & mask) >> shift;
}
// The same guard when placing a field into a destination value.
uint32_t Place(uint32_t value, int shift) {
    return shift >= 32 ? 0 : value << shift;
}

// A field of s bits at d bits: narrowing drops low bits, widening scales
// (v x (2^d - 1) / (2^s - 1), rounded down); a missing field stays 0.
uint32_t ChangeWidth(uint32_t v, int s, int d) {
    // A source without the field (width 0) gives 0 whatever the target width, before any shifting
    // is tried.
    if (s == 0) {
        return 0;
    }
    if (d == s) {
        return v;
    }
    if (d < s) {
        return s - d >= 32 ? 0 : v >> (s - d);
    }
    // The product is taken in 64 bits so a 32-bit target cannot overflow: 5-bit 16 to 8 bits gives
    // 16 x 255 / 31 = 131, 5-bit 31 gives exactly 255, and narrowing 8-bit 200 to 5 bits gives 200
    // >> 3 = 25.
    return static_cast<uint32_t>(static_cast<uint64_t>(v) * FieldMax(d) / FieldMax(s));
}

// Everything the per-pixel work needs, fixed for one call.
struct Job {
    uint8_t *dst;
    ptrdiff_t dstPitch;
    const ColorFormat *df;
    const uint8_t *src;
    ptrdiff_t srcPitch;
    const ColorFormat *sf;
    const uint8_t *alpha;
    ptrdiff_t alphaPitch;
    const ColorFormat *af;
    // left and top select the source rectangle and the same place in the alpha plane; dstX and
    // dstY are where it lands in the destination.
    int left, top, width, height, dstX, dstY;
    bool trans;
    uint32_t transColor;
    // These flags are settled by ConvertImagePixels before any path runs; the paths read them and
    // never change them.
    bool separateAlpha, colourToZero, redToAlpha;

    // Pitch is in bytes and the product is taken as ptrdiff_t, so large images do not overflow
    // int; the column offset uses whole bytes per pixel.
    const uint8_t *SrcRow(int y) const {
        return src + (top + y) * srcPitch + static_cast<ptrdiff_t>(left) * sf->bytesPerPixel;
    }
    const uint8_t *AlphaRow(int y) const {
        return alpha + (top + y) * alphaPitch + static_cast<ptrdiff_t>(left) * af->bytesPerPixel;
    }
    uint8_t *DstRow(int y) const {
        return dst + (dstY + y) * dstPitch + static_cast<ptrdiff_t>(dstX) * df->bytesPerPixel;
    }
};

// A source value of a mask layout; one-byte pixels become their palette entry.
uint32_t ReadMaskValue(const ColorFormat &f, const uint8_t *p) {
    // Eight-bit mask formats are palettes, so their fields are read from the entry the index
    // selects, using the same masks.
    return f.bytesPerPixel == 1 ? f.palette[p[0]] : LoadPixel(p, f.bytesPerPixel);
}

// Mask paths load and store each pixel as one 32-bit value, so only 1 to 4 bytes per pixel
// qualify.
bool ValidMaskPixelSize(const ColorFormat &f) {
    return f.bytesPerPixel >= 1 && f.bytesPerPixel <= 4;
}

void CopyRows(const Job &job) {
    // The row length comes from the source pixel size, so callers use this only where both formats
    // have equal pixel sizes; memmove lets the rows overlap.
    size_t bytes = static_cast<size_t>(job.width) * job.sf->bytesPerPixel;
    for (int y = 0; y < job.height; y++) {
        std::memmove(job.DstRow(y), job.SrcRow(y), bytes);
    }
}

// ---- General path ----------------------------------------------------------

// The transparent colour as source fields.
struct Key {
    // Fields stay at source widths so they compare directly with unconverted source fields.
    uint32_t red, green, blue;
};

Key TransparentKey(const ColorFormat &sf, uint32_t colour) {
    int r = static_cast<int>(colour >> 16 & 0xFF), g = static_cast<int>(colour >> 8 & 0xFF);
    int b = static_cast<int>(colour & 0xFF);
    // The colour is packed into the source format with full alpha; for a one-byte source the
    // packed value is a palette index, replaced by that entry so its fields can be read.
    uint32_t packed = ColorFormatPack(&sf, r, g, b, 255);
    uint32_t value = sf.bytesPerPixel == 1 ? sf.palette[packed & 0xFF] : packed;
    return {Field(value, sf.redMask, sf.redShift), Field(value, sf.greenMask, sf.greenShift),
            Field(value, sf.blueMask, sf.blueShift)};
}

// Converts one mask-layout value at a time; used where no faster loop applies, and the result the
// table loops match apart from their Tweaks.
struct General {
    const ColorFormat &sf;
    const ColorFormat &df;
    const ColorFormat *af;
    bool trans, separateAlpha, colourToZero, redToAlpha;
    Key key;
    bool writeSpare;

    // An R565 value 0xF800 into ARGB8: r = 31 widens to 255, g and b stay 0, and with no source
    // alpha a = 255, giving 0xFFFF0000.
    uint32_t Pixel(uint32_t value, uint32_t alphaValue) const {
        uint32_t r = Field(value, sf.redMask, sf.redShift);
        uint32_t g = Field(value, sf.greenMask, sf.greenShift);
        uint32_t b = Field(value, sf.blueMask, sf.blueShift);
        uint32_t a;
        int alphaWidth = -1; // -1: alpha is taken as it stands
        // Alpha source, first match wins: the transparent key, the separate plane's red field,
        // full when the source has none, 0 when the destination has none, else the source's own
        // field rescaled.
        if (trans) {
            a = r == key.red && g == key.green && b == key.blue ? 0 : FieldMax(df.alphaBits);
        } else if (separateAlpha) {
            a = Field(alphaValue, af->redMask, af->redShift);
            alphaWidth = af->redBits;
        } else if (!HasAlpha(sf)) {
            a = FieldMax(df.alphaBits);
        } else if (!HasAlpha(df)) {
            a = 0;
        } else {
            a = Field(value, sf.alphaMask, sf.alphaShift);
            alphaWidth = sf.alphaBits;
        }
        // redToAlpha overrides every choice above with the raw source red field, not rescaled; it
        // runs before colourToZero so red is still present.
        if (redToAlpha) {
            a = r;
            alphaWidth = -1;
        }
        if (alphaWidth >= 0) {
            a = ChangeWidth(a, alphaWidth, df.alphaBits);
        }
        if (colourToZero) {
            r = g = b = 0;
        } else {
            r = ChangeWidth(r, sf.redBits, df.redBits);
            g = ChangeWidth(g, sf.greenBits, df.greenBits);
            b = ChangeWidth(b, sf.blueBits, df.blueBits);
        }
        uint32_t out =
            Place(r, df.redShift) | Place(g, df.greenShift) | Place(b, df.blueShift) | Place(a, df.alphaShift);
        // Spare bits are set on 2- and 4-byte destinations, per MakeGeneral.
        return writeSpare ? out | df.spareMask : out;
    }
};

// sf is passed apart from the job so wide sources can run through the same logic as an ARGB8
// format; the key is only worked out when transparency is on.
General MakeGeneral(const Job &job, const ColorFormat &sf) {
    General g{sf, *job.df, job.af, job.trans, job.separateAlpha, job.colourToZero, job.redToAlpha, {0, 0, 0}, false};
    if (job.trans) {
        g.key = TransparentKey(sf, job.transColor);
    }
    g.writeSpare = job.df->bytesPerPixel == 2 || job.df->bytesPerPixel == 4;
    return g;
}

// Channels of a wide source, each as a float (missing ones 1.0) or a 16-bit
// integer (missing ones 65535).
void ReadFloatChannels(const ColorFormat &f, const uint8_t *p, float out[4]) {
    for (int c = 0; c < 4; c++) {
        if (c >= f.channelCount) {
            out[c] = 1.0f;
        } else if (f.channelBits == 16) {
            // Sixteen-bit float channels are half precision, widened with HalfToFloat.
            out[c] = HalfToFloat(static_cast<uint16_t>(Load16(p + c * 2)));
        } else {
            out[c] = LoadFloat(p + c * 4);
        }
    }
}
void ReadU16Channels(const ColorFormat &f, const uint8_t *p, uint32_t out[4]) {
    for (int c = 0; c < 4; c++) {
        out[c] = c < f.channelCount ? Load16(p + c * 2) : 65535;
    }
}

// Values are clamped to 0..1 and truncated, so 0.5 gives 127; NaN fails both comparisons and gives
// 0. FloatToU16 does the same at 65535.
uint32_t FloatToByte(float v) {
    return v > 1.0f ? 255 : v > 0.0f ? static_cast<uint32_t>(v * 255.0f) : 0;
}
uint32_t FloatToU16(float v) {
    return v > 1.0f ? 65535 : v > 0.0f ? static_cast<uint32_t>(v * 65535.0f) : 0;
}

// Floats may be half (16) or single (32) precision; integer channels are readable only at 16 bits.
bool ReadableWide(const ColorFormat &f) {
    return f.floatChannels != 0 ? f.channelBits == 16 || f.channelBits == 32 : f.channelBits == 16;
}

// Into a float or 16-bit integer channel layout.
int GeneralToWide(const Job &job) {
    const ColorFormat &sf = *job.sf;
    const ColorFormat &df = *job.df;
    bool srcWide = IsWideChannels(sf);
    // The destination must be a readable wide layout, and the source a readable wide layout or a
    // 1- to 4-byte mask layout; otherwise -1 is returned before any pixel is written.
    if (!ReadableWide(df) || (srcWide && !ReadableWide(sf)) ||
        (!srcWide && !(IsMaskLayout(sf) && ValidMaskPixelSize(sf)))) {
        return -1;
    }
    bool toFloat = df.floatChannels != 0;
    // Indexed in channel order red, green, blue, alpha, the order in which channels are stored.
    const uint32_t masks[4] = {sf.redMask, sf.greenMask, sf.blueMask, sf.alphaMask};
    const int shifts[4] = {sf.redShift, sf.greenShift, sf.blueShift, sf.alphaShift};
    const int widths[4] = {sf.redBits, sf.greenBits, sf.blueBits, sf.alphaBits};
    for (int y = 0; y < job.height; y++) {
        const uint8_t *s = job.SrcRow(y);
        uint8_t *d = job.DstRow(y);
        for (int x = 0; x < job.width; x++, s += sf.bytesPerPixel, d += df.bytesPerPixel) {
            float fv[4];
            uint32_t iv[4];
            if (srcWide && sf.floatChannels != 0) {
                ReadFloatChannels(sf, s, fv);
                for (int c = 0; c < 4; c++) {
                    iv[c] = FloatToU16(fv[c]);
                }
            } else if (srcWide) {
                ReadU16Channels(sf, s, iv);
                for (int c = 0; c < 4; c++) {
                    fv[c] = static_cast<float>(iv[c]) / 65535.0f;
                }
            } else {
                uint32_t value = ReadMaskValue(sf, s);
                for (int c = 0; c < 4; c++) {
                    uint32_t max = FieldMax(widths[c]);
                    uint32_t field = Field(value, masks[c], shifts[c]);
                    // A missing field reads as full, so a mask source without alpha becomes
                    // opaque; a 5-bit field of 16 gives 16/31, about 0.516, as float and 16 x
                    // 65535 / 31 = 33824 as integer.
                    fv[c] = max == 0 ? 1.0f : static_cast<float>(field) / static_cast<float>(max);
                    iv[c] = max == 0 ? 65535 : static_cast<uint32_t>(static_cast<uint64_t>(field) * 65535 / max);
                }
            }
            // Only the destination's channels are written; with three channels the computed alpha
            // is dropped.
            for (int c = 0; c < df.channelCount && c < 4; c++) {
                if (!toFloat) {
                    Store16(d + c * 2, iv[c]);
                } else if (df.channelBits == 16) {
                    Store16(d + c * 2, FloatToHalf(fv[c]));
                } else {
                    StoreFloat(d + c * 4, fv[c]);
                }
            }
        }
    }
    return 0;
}

// Returns -1 for pairs it cannot read or write, and 0 once every pixel of the rectangle has been
// written.
int GeneralPath(const Job &job) {
    const ColorFormat &df = *job.df;
    const ColorFormat &sf = *job.sf;
    if (IsWideChannels(df)) {
        return GeneralToWide(job);
    }
    if (!IsMaskLayout(df) || !ValidMaskPixelSize(df)) {
        return -1;
    }
    if (IsWideChannels(sf)) {
        // Channels become the 8-bit fields of an ARGB8 source.
        if (!ReadableWide(sf)) {
            return -1;
        }
        // Wide channels are first cut to 8 bits (floats by FloatToByte, 16-bit integers by keeping
        // the high byte, so 0x80FF gives 0x80) and packed as an ARGB8 value for a General built on
        // ARGB8.
        ColorFormat argb{};
        SetColorFormatARGB8(&argb);
        General g = MakeGeneral(job, argb);
        for (int y = 0; y < job.height; y++) {
            const uint8_t *s = job.SrcRow(y);
            uint8_t *d = job.DstRow(y);
            for (int x = 0; x < job.width; x++, s += sf.bytesPerPixel, d += df.bytesPerPixel) {
                uint32_t v[4];
                if (sf.floatChannels != 0) {
                    float fv[4];
                    ReadFloatChannels(sf, s, fv);
                    for (int c = 0; c < 4; c++) {
                        v[c] = FloatToByte(fv[c]);
                    }
                } else {
                    ReadU16Channels(sf, s, v);
                    for (int c = 0; c < 4; c++) {
                        v[c] >>= 8;
                    }
                }
                // The alpha plane value is 0 because separate alpha is always turned off for wide
                // formats.
                StorePixel(d, df.bytesPerPixel, g.Pixel(v[3] << 24 | v[0] << 16 | v[1] << 8 | v[2], 0));
            }
        }
        return 0;
    }
    // An alpha plane must also have 1- to 4-byte pixels, since its red field is read as the alpha.
    if (!IsMaskLayout(sf) || !ValidMaskPixelSize(sf) || (job.separateAlpha && !ValidMaskPixelSize(*job.af))) {
        return -1;
    }
    General g = MakeGeneral(job, sf);
    for (int y = 0; y < job.height; y++) {
        const uint8_t *s = job.SrcRow(y);
        const uint8_t *a = job.separateAlpha ? job.AlphaRow(y) : nullptr;
        uint8_t *d = job.DstRow(y);
        for (int x = 0; x < job.width; x++, s += sf.bytesPerPixel, d += df.bytesPerPixel) {
            uint32_t alphaValue = 0;
            if (a != nullptr) {
                // The plane advances one of its own pixels per source pixel and is read through
                // its palette when one byte wide.
                alphaValue = ReadMaskValue(*job.af, a);
                a += job.af->bytesPerPixel;
            }
            StorePixel(d, df.bytesPerPixel, g.Pixel(ReadMaskValue(sf, s), alphaValue));
        }
    }
    return 0;
}

// ---- Steps before the general path ------------------------------------------

// Two 8-bit pixels per byte, the first in the low four bits.
int ConvertTo4Bit(const Job &job) {
    // Only 8-bit sources, and only an even dstX so each row starts on a whole destination byte.
    if (job.sf->bitsPerPixel != 8 || (job.dstX & 1) != 0) {
        return -1;
    }
    for (int y = 0; y < job.height; y++) {
        const uint8_t *s = job.SrcRow(y);
        // The byte address is dstX / 2 because two pixels share a byte; DstRow would multiply by
        // bytesPerPixel instead.
        uint8_t *d = job.dst + (job.dstY + y) * job.dstPitch + job.dstX / 2;
        int x = 0;
        for (; x + 1 < job.width; x += 2) {
            *d++ = static_cast<uint8_t>(s[x + 1] << 4 | s[x]);
        }
        // With an odd width the last pixel is stored as the whole final byte.
        if (x < job.width) {
            *d = s[x];
        }
    }
    return 0;
}

// Each source entry is matched once against the destination palette by ColorFormatPack (alpha 0);
// every pixel is then a table lookup giving a destination index.
void RemapPalette(const Job &job) {
    uint8_t map[256];
    for (int i = 0; i < 256; i++) {
        uint32_t e = job.sf->palette[i];
        map[i] = static_cast<uint8_t>(ColorFormatPack(
            job.df, static_cast<int>(EntryRed(e)), static_cast<int>(EntryGreen(e)), static_cast<int>(EntryBlue(e)), 0));
    }
    for (int y = 0; y < job.height; y++) {
        const uint8_t *s = job.SrcRow(y);
        uint8_t *d = job.DstRow(y);
        for (int x = 0; x < job.width; x++) {
            d[x] = map[s[x]];
        }
    }
}

// Indices are copied as they are; the returned value is the largest index copied, 0 to 255, so it
// is never -1.
int CopyPaletteIndices(const Job &job) {
    uint8_t max = 0;
    for (int y = 0; y < job.height; y++) {
        const uint8_t *s = job.SrcRow(y);
        std::memmove(job.DstRow(y), s, static_cast<size_t>(job.width));
        for (int x = 0; x < job.width; x++) {
            max = std::max(max, s[x]);
        }
    }
    return max;
}

// The nearest palette entry by squared distance, ties to the lower index, as
// ColorFormatPack finds it; the entries are kept sorted by red so that a
// search can stop once the red difference alone is too large.
class PaletteSearch {
public:
    // order_ maps a sorted position back to its palette index; red_, green_ and blue_ hold the
    // components in sorted order.
    explicit PaletteSearch(const ColorFormat &f) {
        for (int i = 0; i < 256; i++) {
            order_[i] = static_cast<uint8_t>(i);
        }
        std::stable_sort(order_, order_ + 256,
                         [&f](uint8_t a, uint8_t b) { return EntryRed(f.palette[a]) < EntryRed(f.palette[b]); });
        for (int i = 0; i < 256; i++) {
            uint32_t e = f.palette[order_[i]];
            red_[i] = static_cast<int32_t>(EntryRed(e));
            green_[i] = static_cast<int32_t>(EntryGreen(e));
            blue_[i] = static_cast<int32_t>(EntryBlue(e));
        }
    }

    uint32_t Nearest(int32_t r, int32_t g, int32_t b) const {
        // The search starts at the first entry whose red is not below r and walks outward both
        // ways; a side closes once its red difference squared alone exceeds the best distance,
        // since every entry further out differs in red at least as much.
        int start = static_cast<int>(std::lower_bound(red_, red_ + 256, r) - red_);
        // 0xFFFFFF exceeds the largest possible distance, 3 x 255 x 255 = 195075, so the first
        // entry considered is always taken.
        int32_t best = 0xFFFFFF;
        int bestIndex = 256;
        auto consider = [&](int i) {
            int32_t dr = red_[i] - r, dg = green_[i] - g, db = blue_[i] - b;
            int32_t distance = dr * dr + dg * dg + db * db;
            // Equal distances go to the lower palette index, whatever order they are reached in.
            if (distance < best || (distance == best && order_[i] < bestIndex)) {
                best = distance;
                bestIndex = order_[i];
            }
        };
        // For sorted reds 0, 100, 200 and r = 120, start is the 200 entry; the first step
        // considers 200 (red difference 80) and 100 (20), and each side closes once its red
        // difference squared passes the best.
        int up = start, down = start - 1;
        while (up < 256 || down >= 0) {
            bool upOpen = up < 256 && (red_[up] - r) * (red_[up] - r) <= best;
            bool downOpen = down >= 0 && (red_[down] - r) * (red_[down] - r) <= best;
            if (!upOpen && !downOpen) {
                break;
            }
            if (upOpen) {
                consider(up++);
            } else {
                // A closed side is moved past its end so that it cannot reopen.
                up = 256;
            }
            if (downOpen) {
                consider(down--);
            } else {
                down = -1;
            }
        }
        return bestIndex == 256 ? 0 : static_cast<uint32_t>(bestIndex);
    }

private:
    uint8_t order_[256];
    int32_t red_[256], green_[256], blue_[256];
};

// Nearest palette entry for colours of a 16-, 24- or 32-bit source. Fields are
// taken to 0..255 before the search, and found colours are remembered in a
// small direct-mapped cache.
void ConvertToPalette(const Job &job) {
    const ColorFormat &sf = *job.sf;
    PaletteSearch search(*job.df);
    struct Slot {
        uint32_t key;
        uint32_t index;
    };
    // A slot holds a 24-bit colour and its index; 0xFFFFFFFF never equals such a key, so untouched
    // slots always miss, and a collision simply replaces the slot.
    Slot cache[1024];
    for (Slot &slot : cache) {
        slot.key = 0xFFFFFFFF;
    }
    for (int y = 0; y < job.height; y++) {
        const uint8_t *s = job.SrcRow(y);
        uint8_t *d = job.DstRow(y);
        for (int x = 0; x < job.width; x++, s += sf.bytesPerPixel) {
            // Source alpha plays no part in the match.
            uint32_t v = LoadPixel(s, sf.bytesPerPixel);
            uint32_t r = ChangeWidth(Field(v, sf.redMask, sf.redShift), sf.redBits, 8);
            uint32_t g = ChangeWidth(Field(v, sf.greenMask, sf.greenShift), sf.greenBits, 8);
            uint32_t b = ChangeWidth(Field(v, sf.blueMask, sf.blueShift), sf.blueBits, 8);
            r &= 0xFF; // only malformed (non-contiguous) masks give more
            g &= 0xFF;
            b &= 0xFF;
            uint32_t key = r << 16 | g << 8 | b;
            // The hash folds bits 10 to 19 and 20 to 23 of the key onto its low ten bits.
            Slot &slot = cache[(key ^ key >> 10 ^ key >> 20) & 1023];
            if (slot.key != key) {
                slot.key = key;
                slot.index = search.Nearest(static_cast<int32_t>(r), static_cast<int32_t>(g), static_cast<int32_t>(b));
            }
            d[x] = static_cast<uint8_t>(slot.index);
        }
    }
}

// Source and destination share colour masks and pixel size, so each value is copied as it stands
// and only its alpha bits change: cleared where the colour matches the transparent colour, set
// everywhere else.
void CopyWithTransparentAlpha(const Job &job) {
    const ColorFormat &df = *job.df;
    const ColorFormat &sf = *job.sf;
    int r = static_cast<int>(job.transColor >> 16 & 0xFF), g = static_cast<int>(job.transColor >> 8 & 0xFF);
    int b = static_cast<int>(job.transColor & 0xFF);
    uint32_t colourMask = df.redMask | df.greenMask | df.blueMask;
    // OR-ing the inverted colour mask into both the key and each pixel makes the comparison ignore
    // every bit outside the colour fields.
    uint32_t key = ColorFormatPack(&df, r, g, b, 255) | ~colourMask;
    int bytes = df.bytesPerPixel;
    for (int y = 0; y < job.height; y++) {
        const uint8_t *s = job.SrcRow(y);
        uint8_t *d = job.DstRow(y);
        for (int x = 0; x < job.width; x++, s += bytes, d += bytes) {
            uint32_t v = LoadPixel(s, sf.bytesPerPixel);
            uint32_t out = (v | ~colourMask) == key ? v & ~df.alphaMask : v | df.alphaMask;
            StorePixel(d, bytes, out);
        }
    }
}

// ---- Table-driven loops for the common pairs ----------------------------------

// Where a loop differs from the general path.
struct Tweaks {
    bool shiftWiden = false; // colour fields widen by shifting, new low bits 0
    bool spareZero = false;  // spare bits written 0
    int green = 0;           // 5-bit to 6-bit green: 1 repeats the lowest bit, 2 adds a 0
    bool entryKey = false;   // palette transparency by the whole entry
};

// With transparency only shift widening and whole-entry keys apply; otherwise the listed pairs
// differ, e.g. R565 to XRGB8 widens by shifting with the spare byte 0, matching FastLoop's loop
// for that pair.
Tweaks TweaksFor(Layout s, Layout d, bool trans) {
    Tweaks t;
    bool toArgbOrAbgr = d == Layout::ARGB8 || d == Layout::ABGR8;
    if (trans) {
        t.shiftWiden = (s == Layout::R565 || s == Layout::X555) && toArgbOrAbgr;
        t.entryKey = s == Layout::Palette && (toArgbOrAbgr || d == Layout::A1555);
        return t;
    }
    switch (s) {
    case Layout::XRGB8:
    case Layout::XBGR8:
    case Layout::RGB24:
    case Layout::Palette:
        t.spareZero = d == Layout::X555;
        break;
    case Layout::R565:
        t.shiftWiden = d == Layout::XRGB8 || d == Layout::ABGR8 || d == Layout::RGB24;
        t.spareZero = d == Layout::XRGB8 || d == Layout::X555;
        break;
    case Layout::X555:
        t.shiftWiden = toArgbOrAbgr;
        t.green = d == Layout::R565 ? 1 : 0;
        break;
    case Layout::A1555:
        t.shiftWiden = d == Layout::ABGR8;
        break;
    case Layout::R5551X:
        t.shiftWiden = toArgbOrAbgr;
        t.green = d == Layout::R565 ? 2 : 0;
        break;
    default:
        break;
    }
    return t;
}

// Green mode applies only to a 5-bit to 6-bit field: v = 17 gives 35 in mode 1 and 34 in mode 2.
// Shift widening turns 5-bit 31 into 248 where scaling gives 255. Narrowing and all other cases
// use ChangeWidth.
uint32_t WidenColour(uint32_t v, int s, int d, const Tweaks &t, bool isGreen) {
    if (isGreen && t.green != 0 && s == 5 && d == 6) {
        return v << 1 | (t.green == 1 ? (v & 1) : 0);
    }
    if (t.shiftWiden && d > s && s != 0) {
        return d - s >= 32 ? 0 : v << (d - s);
    }
    return ChangeWidth(v, s, d);
}

// Table loops index 256-entry tables by field value, so every field (masks
// from files need not be contiguous) must fit in 8 bits.
bool FieldsFitTables(const ColorFormat &f) {
    // A shift of 32 or more leaves the field unreadable, so it rules the format out.
    auto fits = [](uint32_t mask, int shift) { return shift < 32 && (mask >> shift) <= 0xFF; };
    return fits(f.redMask, f.redShift) && fits(f.greenMask, f.greenShift) && fits(f.blueMask, f.blueShift) &&
           fits(f.alphaMask, f.alphaShift);
}

// Per-field tables: each source field value mapped to its bits in the
// destination pixel.
struct FieldTables {
    uint32_t red[256], green[256], blue[256], alpha[256];
    uint32_t constant; // spare bits and a fixed alpha
    bool sourceAlpha;  // alpha comes from the source field
};

void BuildFieldTables(const ColorFormat &sf, const ColorFormat &df, const Tweaks &t, bool trans, FieldTables *tables) {
    for (uint32_t v = 0; v < 256; v++) {
        // Tables cover 0..255 whatever a field's width; FieldsFitTables ensures every field value
        // falls inside.
        tables->red[v] = Place(WidenColour(v, sf.redBits, df.redBits, t, false), df.redShift);
        tables->green[v] = Place(WidenColour(v, sf.greenBits, df.greenBits, t, true), df.greenShift);
        tables->blue[v] = Place(WidenColour(v, sf.blueBits, df.blueBits, t, false), df.blueShift);
        tables->alpha[v] = Place(ChangeWidth(v, sf.alphaBits, df.alphaBits), df.alphaShift);
    }
    tables->constant = 0;
    // constant collects bits every output pixel shares: the destination's spare bits unless
    // spareZero, and full alpha when the source has none.
    if ((df.bytesPerPixel == 2 || df.bytesPerPixel == 4) && !t.spareZero) {
        tables->constant |= df.spareMask;
    }
    // With transparency alpha is added per pixel instead, so neither the source field nor a fixed
    // alpha is used.
    tables->sourceAlpha = !trans && HasAlpha(sf) && HasAlpha(df);
    if (!trans && !HasAlpha(sf)) {
        tables->constant |= Place(FieldMax(df.alphaBits), df.alphaShift);
    }
}

// All 256 entries are converted once into out, reading entry fields with the source masks as
// ReadMaskValue does, so each pixel is a single lookup.
void PaletteLoop(const Job &job, const Tweaks &t) {
    const ColorFormat &sf = *job.sf;
    const ColorFormat &df = *job.df;
    FieldTables tables;
    BuildFieldTables(sf, df, t, job.trans, &tables);
    Key key = job.trans ? TransparentKey(sf, job.transColor) : Key{0, 0, 0};
    uint32_t fullAlpha = Place(FieldMax(df.alphaBits), df.alphaShift);
    uint32_t out[256];
    for (int i = 0; i < 256; i++) {
        uint32_t e = sf.palette[i];
        uint32_t r = Field(e, sf.redMask, sf.redShift), g = Field(e, sf.greenMask, sf.greenShift);
        uint32_t b = Field(e, sf.blueMask, sf.blueShift);
        uint32_t v = tables.red[r] | tables.green[g] | tables.blue[b] | tables.constant;
        if (tables.sourceAlpha) {
            v |= tables.alpha[Field(e, sf.alphaMask, sf.alphaShift)];
        }
        if (job.trans) {
            // With entryKey an entry is transparent only when its whole value equals transColor,
            // other bits included; otherwise its colour fields are compared with those of the
            // entry ColorFormatPack picks.
            bool match = t.entryKey ? e == job.transColor : r == key.red && g == key.green && b == key.blue;
            v |= match ? 0 : fullAlpha;
        }
        out[i] = v;
    }
    int bytes = df.bytesPerPixel;
    for (int y = 0; y < job.height; y++) {
        const uint8_t *s = job.SrcRow(y);
        uint8_t *d = job.DstRow(y);
        for (int x = 0; x < job.width; x++, d += bytes) {
            StorePixel(d, bytes, out[s[x]]);
        }
    }
}

// Pixel sizes are template constants so LoadPixel and StorePixel see fixed sizes in the inner
// loop; FieldsFitTables keeps every field value below 256 for the table index.
template <int SrcBytes, int DstBytes>
void FieldLoop(const Job &job, const FieldTables &tables, const Key &key, uint32_t fullAlpha) {
    const ColorFormat &sf = *job.sf;
    const uint32_t rm = sf.redMask, gm = sf.greenMask, bm = sf.blueMask, am = sf.alphaMask;
    const int rs = sf.redShift, gs = sf.greenShift, bs = sf.blueShift, as = sf.alphaShift;
    for (int y = 0; y < job.height; y++) {
        const uint8_t *s = job.SrcRow(y);
        uint8_t *d = job.DstRow(y);
        for (int x = 0; x < job.width; x++, s += SrcBytes, d += DstBytes) {
            uint32_t v = LoadPixel(s, SrcBytes);
            uint32_t r = Field(v, rm, rs), g = Field(v, gm, gs), b = Field(v, bm, bs);
            uint32_t out = tables.red[r] | tables.green[g] | tables.blue[b] | tables.constant;
            if (tables.sourceAlpha) {
                out |= tables.alpha[Field(v, am, as)];
            }
            if (job.trans) {
                // Raw source fields are compared with the key at source width; matching pixels
                // keep alpha 0, others get full alpha.
                out |= r == key.red && g == key.green && b == key.blue ? 0 : fullAlpha;
            }
            StorePixel(d, DstBytes, out);
        }
    }
}

template <int SrcBytes>
void FieldLoopTo(const Job &job, const FieldTables &tables, const Key &key, uint32_t fullAlpha) {
    // ConvertImagePixels has limited the destination to 2 to 4 bytes, so the default case is 4.
    switch (job.df->bytesPerPixel) {
    case 2:
        FieldLoop<SrcBytes, 2>(job, tables, key, fullAlpha);
        break;
    case 3:
        FieldLoop<SrcBytes, 3>(job, tables, key, fullAlpha);
        break;
    default:
        FieldLoop<SrcBytes, 4>(job, tables, key, fullAlpha);
        break;
    }
}

void TableLoop(const Job &job, const Tweaks &t) {
    const ColorFormat &sf = *job.sf;
    const ColorFormat &df = *job.df;
    FieldTables tables;
    BuildFieldTables(sf, df, t, job.trans, &tables);
    Key key = job.trans ? TransparentKey(sf, job.transColor) : Key{0, 0, 0};
    uint32_t fullAlpha = Place(FieldMax(df.alphaBits), df.alphaShift);
    // One-byte sources go to PaletteLoop and ValidMaskPixelSize caps the size at 4, so the default
    // case is 4.
    switch (sf.bytesPerPixel) {
    case 2:
        FieldLoopTo<2>(job, tables, key, fullAlpha);
        break;
    case 3:
        FieldLoopTo<3>(job, tables, key, fullAlpha);
        break;
    default:
        FieldLoopTo<4>(job, tables, key, fullAlpha);
        break;
    }
}

// Loops that need no tables.
template <int DstBytes, typename Op> void Loop32To(const Job &job, Op op) {
    for (int y = 0; y < job.height; y++) {
        const uint8_t *s = job.SrcRow(y);
        uint8_t *d = job.DstRow(y);
        for (int x = 0; x < job.width; x++, s += 4, d += DstBytes) {
            StorePixel(d, DstBytes, op(Load32(s)));
        }
    }
}

template <typename Op> void Loop16To32(const Job &job, Op op) {
    for (int y = 0; y < job.height; y++) {
        const uint8_t *s = job.SrcRow(y);
        uint8_t *d = job.DstRow(y);
        for (int x = 0; x < job.width; x++, s += 2, d += 4) {
            Store32(d, op(Load16(s)));
        }
    }
}

// Returns false when no loop fits, leaving the pair to the table loops; none of these loops
// applies a transparent key, so transparency always declines.
bool FastLoop(const Job &job, Layout s, Layout d) {
    if (job.trans) {
        return false;
    }
    if (s == Layout::ARGB8 && d == Layout::XRGB8) {
        // The whole value is kept: the alpha byte lands in the spare byte.
        CopyRows(job);
        return true;
    }
    if (s == Layout::XRGB8 && d == Layout::ARGB8) {
        Loop32To<4>(job, [](uint32_t v) { return v | 0xFF000000u; });
        return true;
    }
    if ((s == Layout::XRGB8 || s == Layout::ARGB8) && d == Layout::R565) {
        // Keeps the top bits of each byte: 0x00FF8040 becomes 0xF800 | 0x400 | 0x08 = 0xFC08.
        Loop32To<2>(job, [](uint32_t v) { return (v >> 8 & 0xF800) | (v >> 5 & 0x7E0) | (v >> 3 & 0x1F); });
        return true;
    }
    if (s == Layout::R565 && d == Layout::XRGB8) {
        // Widens by shifting with the top byte 0, the same result TweaksFor sets up for this pair.
        Loop16To32(job, [](uint32_t v) { return (v & 0xF800) << 8 | (v & 0x7E0) << 5 | (v & 0x1F) << 3; });
        return true;
    }
    return false;
}

// Loops for one- and two-channel 8-bit sources.
int ByteChannelLoop(const Job &job, Layout s, Layout d) {
    for (int y = 0; y < job.height; y++) {
        const uint8_t *src = job.SrcRow(y);
        uint8_t *dst = job.DstRow(y);
        for (int x = 0; x < job.width; x++) {
            if (s == Layout::Channels1 && d == Layout::Channels1) {
                dst[x] = src[x];
            } else if (s == Layout::Channels1 && d == Layout::Channels2) {
                dst[x * 2] = dst[x * 2 + 1] = src[x];
            } else if (s == Layout::Channels2 && d == Layout::Channels2) {
                dst[x * 2] = src[x * 2];
                dst[x * 2 + 1] = src[x * 2 + 1];
            } else if (s == Layout::Channels1) {
                // One channel is repeated in all four bytes, so every field of any 8-bit 32-bit
                // colour layout equals it.
                Store32(dst + x * 4, src[x] * 0x01010101u);
            } else {
                // The value is c1 c0 c1 c0 from the top byte down: the first channel fills bits
                // 0-7 and 16-23, the second bits 8-15 and 24-31, so for ARGB8 blue and red come
                // from the first, green and alpha from the second.
                uint32_t pair = src[x * 2] | static_cast<uint32_t>(src[x * 2 + 1]) << 8;
                Store32(dst + x * 4, pair | pair << 16);
            }
        }
    }
    return 0;
}

// Two-channel sources cannot go to one channel; besides channel targets only the four 8-bit 32-bit
// colour layouts are reached.
bool ByteChannelPairServed(Layout s, Layout d) {
    if (s == Layout::Channels1) {
        return d == Layout::Channels1 || d == Layout::Channels2 || IsEightBitColour32(d);
    }
    return d == Layout::Channels2 || IsEightBitColour32(d);
}

// Bytes per pixel and palettes are not compared; callers add the byte-size check.
bool SameMasks(const ColorFormat &a, const ColorFormat &b) {
    return a.bitsPerPixel == b.bitsPerPixel && a.redMask == b.redMask && a.greenMask == b.greenMask &&
           a.blueMask == b.blueMask && a.alphaMask == b.alphaMask;
}

} // namespace

// Returns -1 when the rectangle is empty or the pair cannot be converted, and otherwise 0, or the
// largest index for the palette index copy.
int ConvertImagePixels(void *dstPixels, int dstPitch, const ColorFormat *dstFormat, const void *srcPixels, int srcPitch,
                       const ColorFormat *srcFormat, const void *alphaPixels, int alphaPitch,
                       const ColorFormat *alphaFormat, const ImageRect *srcRect, int transparent, uint32_t transColor,
                       int colourToZero, int redToAlpha, int paletteRemap, int dstX, int dstY) {
    const ColorFormat &df = *dstFormat;
    const ColorFormat &sf = *srcFormat;
    int width = srcRect->right - srcRect->left;
    int height = srcRect->bottom - srcRect->top;
    // The rectangle is not clipped here; BltBaseImageRect clips it to both images first.
    if (width <= 0 || height <= 0) {
        return -1;
    }
    // Block-compressed formats are refused, and an alpha plane without a format cannot be read.
    if (df.blockKind != 0 || sf.blockKind != 0 || (alphaPixels != nullptr && alphaFormat == nullptr)) {
        return -1;
    }

    // Only a transparent value of exactly 1 turns the key on; separateAlpha is settled just below.
    Job job{static_cast<uint8_t *>(dstPixels),
            dstPitch,
            dstFormat,
            static_cast<const uint8_t *>(srcPixels),
            srcPitch,
            srcFormat,
            static_cast<const uint8_t *>(alphaPixels),
            alphaPitch,
            alphaFormat,
            srcRect->left,
            srcRect->top,
            width,
            height,
            dstX,
            dstY,
            transparent == 1,
            transColor,
            false,
            colourToZero != 0,
            redToAlpha != 0};
    bool dstAlpha = HasAlpha(df), srcAlpha = HasAlpha(sf);
    bool alphaWanted = dstAlpha && (alphaPixels != nullptr || srcAlpha);
    // The plane is used only when the source has no alpha of its own.
    job.separateAlpha = dstAlpha && alphaPixels != nullptr && !srcAlpha;
    // An alpha source, the source field or the plane, outranks the key; the key has nowhere to go
    // when the destination has no alpha, and redToAlpha replaces alpha entirely.
    if (alphaWanted || !dstAlpha || job.redToAlpha) {
        job.trans = false;
    }
    bool wide = IsWideChannels(df) || IsWideChannels(sf);
    // Wide conversions take neither the key nor the alpha plane.
    if (wide) {
        job.trans = false;
        job.separateAlpha = false;
    }
    bool anyOption = job.trans || job.separateAlpha || job.colourToZero || job.redToAlpha;

    // Float and 16-bit channel layouts.
    if (wide) {
        // Identical wide layouts with no options are copied row by row.
        if (!anyOption && df.floatChannels == sf.floatChannels && df.channelBits == sf.channelBits &&
            df.channelCount == sf.channelCount && df.bytesPerPixel == sf.bytesPerPixel) {
            CopyRows(job);
            return 0;
        }
        return GeneralPath(job);
    }

    // Four-bit destinations come before any option is looked at; ConvertTo4Bit refuses non-8-bit
    // sources.
    if (df.bitsPerPixel == 4 && IsMaskLayout(df)) {
        return ConvertTo4Bit(job);
    }

    bool srcPalette = IsMaskLayout(sf) && sf.bitsPerPixel == 8;
    bool dstPalette = IsMaskLayout(df) && df.bitsPerPixel == 8;
    // Remapped only when the palettes differ; equal palettes fall through to the index copy.
    if (paletteRemap != 0 && srcPalette && dstPalette && std::memcmp(sf.palette, df.palette, sizeof(sf.palette)) != 0) {
        RemapPalette(job);
        return 0;
    }

    // With redToAlpha every source goes to the general path, which refuses what it cannot read;
    // otherwise 16- to 32-bit mask sources take nearest entries, 8-bit sources copy indices unless
    // colourToZero asks for the general path, and other sources give -1.
    if (dstPalette) {
        int bits = sf.bitsPerPixel;
        bool maskSource = IsMaskLayout(sf);
        if (!job.redToAlpha) {
            if (maskSource && (bits == 16 || bits == 24 || bits == 32)) {
                ConvertToPalette(job);
                return 0;
            }
            if (maskSource && bits == 8 && !job.colourToZero) {
                return CopyPaletteIndices(job);
            }
            if (!(maskSource && bits == 8)) {
                return -1;
            }
        }
        return GeneralPath(job);
    }

    bool bothMask = IsMaskLayout(df) && IsMaskLayout(sf);
    // Same masks and bit count with no option: the bytes are copied unchanged.
    if (!anyOption && bothMask && SameMasks(df, sf) && ValidMaskPixelSize(sf)) {
        CopyRows(job);
        return 0;
    }

    // Transparency between formats with the same colour masks and size keeps each value and only
    // sets or clears alpha; alpha masks may differ.
    if (job.trans && bothMask && !job.colourToZero && df.redMask == sf.redMask && df.greenMask == sf.greenMask &&
        df.blueMask == sf.blueMask && df.bitsPerPixel == sf.bitsPerPixel && ValidMaskPixelSize(sf)) {
        CopyWithTransparentAlpha(job);
        return 0;
    }

    Layout s = Identify(sf);
    Layout d = Identify(df);
    if (s == Layout::Channels1 || s == Layout::Channels2) {
        // The transparent colour has no meaning for channel sources; the
        // other options are not served for them.
        if (job.colourToZero || job.redToAlpha || alphaPixels != nullptr || !ByteChannelPairServed(s, d)) {
            return -1;
        }
        return ByteChannelLoop(job, s, d);
    }

    // Each of these options is served only by the general path.
    if (job.colourToZero || job.redToAlpha || alphaPixels != nullptr) {
        return GeneralPath(job);
    }

    // Table loops need both formats to be mask layouts, a 2- to 4-byte destination and source
    // fields of at most 8 bits.
    if (!bothMask || !ValidMaskPixelSize(sf) || df.bytesPerPixel < 2 || df.bytesPerPixel > 4 || !FieldsFitTables(sf)) {
        return GeneralPath(job);
    }
    if (FastLoop(job, s, d)) {
        return 0;
    }
    // Pairs FastLoop does not take go to per-field tables: one-byte sources through their palette,
    // the rest through the field tables.
    Tweaks tweaks = TweaksFor(s, d, job.trans);
    if (sf.bytesPerPixel == 1) {
        PaletteLoop(job, tweaks);
    } else {
        TableLoop(job, tweaks);
    }
    return 0;
}

// Block-compressed images are decompressed first, and a failure gives -1 before anything is
// copied.
int BltBaseImageRect(int width, int height, int x, int y, BaseImage *src, BaseImage *dst) {
    if ((src->format.blockKind != 0 && DecompressBaseImage(src, 1) < 0) ||
        (dst->format.blockKind != 0 && DecompressBaseImage(dst, 1) < 0)) {
        return -1;
    }
    // Clip to both images, in 64 bits so that no sum overflows.
    auto clip = [](int64_t pos, int64_t size, int64_t dstSize, int64_t srcSize, int64_t *srcStart, int64_t *dstStart) {
        *srcStart = pos < 0 ? -pos : 0;
        // For pos = -3, size 10, destination width 5 and source width 20: the source starts at 3,
        // size drops to 7, the destination starts at 0 and size is cut to 5, so source columns 3
        // to 7 land on destination columns 0 to 4.
        if (pos < 0) {
            size += pos;
        }
        *dstStart = std::max<int64_t>(pos, 0);
        if (*dstStart + size > dstSize) {
            size = dstSize - *dstStart;
        }
        if (*srcStart + size > srcSize) {
            size = srcSize - *srcStart;
        }
        return size;
    };
    int64_t srcX, srcY, dstX, dstY;
    int64_t w = clip(x, width, dst->width, src->width, &srcX, &dstX);
    int64_t h = clip(y, height, dst->height, src->height, &srcY, &dstY);
    // A rectangle clipped away entirely returns 0 without converting anything.
    if (w <= 0 || h <= 0) {
        return 0;
    }
    ImageRect rect{static_cast<int32_t>(srcX), static_cast<int32_t>(srcY), static_cast<int32_t>(srcX + w),
                   static_cast<int32_t>(srcY + h)};
    // Converted with no alpha plane, transparency or colour options, and with palette remapping
    // on, so differing palettes are translated.
    ConvertImagePixels(dst->pixels, dst->pitch, &dst->format, src->pixels, src->pitch, &src->format, nullptr, 0,
                       nullptr, &rect, 0, 0, 0, 0, 1, static_cast<int>(dstX), static_cast<int>(dstY));
    return 0;
}

// The whole source placed at the destination's top-left corner, clipped to both sizes.
int BltBaseImage(BaseImage *src, BaseImage *dst) {
    return BltBaseImageRect(src->width, src->height, 0, 0, src, dst);
}
