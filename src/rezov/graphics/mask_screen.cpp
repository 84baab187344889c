/*
 * Keeps a byte mask the size of the screen and uses it to shield pixels from drawing: a nonzero
 * byte is closed, and drawing done between BeginMaskedDraw and EndMaskedDraw leaves the pixels
 * under closed bytes unchanged. Mask handles hold byte images that are loaded from files, either
 * directly or through the async loader, or filled from images. DrawMaskOntoMaskScreen combines a
 * handle into the shared MaskScreen buffer by and, or or copy. Every change to the buffer
 * reclassifies the rows it touched in rowKinds as all open, mixed or all closed, so the software
 * path can skip or copy whole rows. On the software path Begin saves the target's closed pixels
 * into the work image and End copies them back; with hardware in use, both steps and the mask
 * textures go to the platform dispatch. InitMasks must run before masks can be loaded, drawn or
 * switched on.
 */
#include "rezov/graphics/mask_screen.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/sdl_window.h"
#include "rezov/base/async_load.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/base/wide_path.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/vblank.h"
#include "rezov/image/block_compress.h"
#include "rezov/image/image_load.h"
#include "rezov/image/pixel_convert.h"
#include "rezov/image/pixel_io.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/window/main_window.h"
#include "rezov/window/message_pump.h"

// The one mask screen shared by every function here: its byte buffer and pitch, row kinds,
// software work image, and the started, screenCreated, openRect and nesting flags.
MaskScreenState MaskScreen{};

namespace {

// Rounds a width up to a multiple of 4 for the buffer pitch, so 13 gives 16 and 16 stays 16.
// AllocMaskBuffer keeps the width below INT32_MAX - 3, so the addition cannot overflow.
int RoundUpTo4(int width) {
    return (width + 3) & ~3;
}

// The rectangle cut to the draw area and to the mask buffer.
IntRect ClipToMaskArea(int left, int top, int right, int bottom) {
    // Clipped first to the draw area and then to the buffer, so the result can index both the mask
    // and the work image, which is made at the buffer's size.
    IntRect rect = {left, top, right, bottom};
    ClipRect(&rect, &DrawSettings.drawArea);
    const IntRect mask = {0, 0, MaskScreen.width, MaskScreen.height};
    ClipRect(&rect, &mask);
    return rect;
}

// A zero or negative width or height counts as empty, so a rectangle that clipping removed
// entirely needs no further check.
bool IsEmpty(const IntRect &rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// What the drawing calls would draw into without the mask.
MEMIMG *RealSoftwareTarget() {
    // Null when the first draw target has no software image or that image is not valid; the
    // masked-draw code then saves and restores nothing.
    MEMIMG *image = SoftwareImageOfTarget(DrawSettings.targets[0]);
    return image != nullptr && MemImg_IsValid(image) ? image : nullptr;
}

// The same pixel size and channel masks mean that rows of the two images can be copied byte for
// byte. WorkMatches and EndMaskedDraw rely on this check before calling CopyClosedRect.
bool SameLayout(const MEMIMG *a, const MEMIMG *b) {
    const ColorFormat *fa = a->Base->Format;
    const ColorFormat *fb = b->Base->Format;
    return fa->bytesPerPixel == fb->bytesPerPixel && fa->redMask == fb->redMask && fa->greenMask == fb->greenMask &&
           fa->blueMask == fb->blueMask && fa->alphaMask == fb->alphaMask;
}

// Byte address of pixel (x, y); the offsets are widened to ptrdiff_t so that large images do not
// overflow int.
uint8_t *PixelAt(const MEMIMG *image, int x, int y) {
    return image->Pixels + static_cast<ptrdiff_t>(y) * image->Base->Pitch +
           static_cast<ptrdiff_t>(x) * image->Base->Format->bytesPerPixel;
}

// True when none of the eight bytes is 0.
bool NoZeroByte(uint64_t v) {
    // Subtracting 1 from each byte borrows into bit 7 only where a byte was 0, and ~v rules out
    // bytes that already had bit 7 set. The test is therefore nonzero exactly when some byte is 0.
    // For example, 0x0101010101010101 gives 0, meaning all bytes are nonzero, while a zero low
    // byte turns into 0xFF with bit 7 set.
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) == 0;
}

// Copies the pixels whose mask byte is not 0 from one row to the other. The
// mask is read eight bytes at a time: a run of open bytes is skipped, a run
// of closed bytes copied whole, and a mixed run merged without branches.
#if defined(__SSE2__)
// Lanes where open is set keep the destination; the others take the source.
inline void MergeClosed(uint8_t *d, const uint8_t *s, __m128i open) {
    // Unaligned loads and stores, because the rows and x offsets give no alignment.
    const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
    const __m128i copied = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d),
                     _mm_or_si128(_mm_and_si128(open, kept), _mm_andnot_si128(open, copied)));
}

// Sixteen 4-byte pixels at x.
inline void CopyClosed16(const uint8_t *mask, const uint8_t *from, uint8_t *to, int x) {
    // open holds 0xFF in each lane whose mask byte is 0, and movemask packs those lanes into 16
    // bits. A result of 0xFFFF means all sixteen pixels are open and nothing is written.
    const __m128i open =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(mask + x)), _mm_setzero_si128());
    const int bits = _mm_movemask_epi8(open);
    if (bits == 0xFFFF) {
        return;
    }
    uint8_t *dest = to + x * 4;
    const uint8_t *source = from + x * 4;
    // No lane is open, so all sixteen pixels (64 bytes) are closed and copied in one go.
    if (bits == 0) {
        std::memcpy(dest, source, 64);
        return;
    }
    // Each mask lane is widened to its pixel's four bytes. Unpacking a vector with itself doubles
    // every byte, first to 2 bytes and then to 4, so lane 0 of open becomes bytes 0-3 of the first
    // merge mask and lane 15 becomes bytes 12-15 of the last.
    const __m128i low = _mm_unpacklo_epi8(open, open);
    const __m128i high = _mm_unpackhi_epi8(open, open);
    MergeClosed(dest, source, _mm_unpacklo_epi16(low, low));
    MergeClosed(dest + 16, source + 16, _mm_unpackhi_epi16(low, low));
    MergeClosed(dest + 32, source + 32, _mm_unpacklo_epi16(high, high));
    MergeClosed(dest + 48, source + 48, _mm_unpackhi_epi16(high, high));
}

// 4-byte pixels, 64 mask bytes looked at together so that a uniform run is
// skipped or copied whole; returns how far it got.
int CopyClosedPixels16(const uint8_t *mask, const uint8_t *from, uint8_t *to, int count) {
    // x stays a multiple of 16; the caller's byte loops finish the row from the returned x.
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 64 <= count; x += 64) {
        const auto *m = reinterpret_cast<const __m128i *>(mask + x);
        const __m128i a = _mm_loadu_si128(m), b = _mm_loadu_si128(m + 1);
        const __m128i c = _mm_loadu_si128(m + 2), d = _mm_loadu_si128(m + 3);
        // The OR of all 64 bytes is zero only when every mask byte is 0, so the whole block is
        // open and is skipped.
        const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) {
            continue;
        }
        // The unsigned minimum has a zero lane only if some byte is 0. With no zero lane, all 64
        // pixels (256 bytes) are closed and copied together.
        const __m128i least = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, zero)) == 0) {
            std::memcpy(to + x * 4, from + x * 4, 256);
            continue;
        }
        // A mixed block is handled as four groups of sixteen, and each group may still turn out to
        // be uniform.
        for (int i = 0; i < 64; i += 16) {
            CopyClosed16(mask, from, to, x + i);
        }
    }
    // Handles the groups of sixteen that are left after the last full group of 64.
    for (; x + 16 <= count; x += 16) {
        CopyClosed16(mask, from, to, x);
    }
    return x;
}
#endif

// Bytes is the pixel size. mask, from and to all start at the same x of their rows.
template <int Bytes> void CopyClosedPixels(const uint8_t *mask, const uint8_t *from, uint8_t *to, int count) {
    int x = 0;
#if defined(__SSE2__)
    if constexpr (Bytes == 4) {
        // SSE2 handles most of a 4-byte row, and the loops below finish from where it stopped. For
        // example, a count of 70 leaves x at 64, and the tail loop then handles six single pixels.
        x = CopyClosedPixels16(mask, from, to, count);
    }
#endif
    for (; x + 8 <= count; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, mask + x, 8);
        // Eight zero bytes mean all eight pixels are open, so nothing is copied.
        if (eight == 0) {
            continue;
        }
        uint8_t *dest = to + x * Bytes;
        const uint8_t *source = from + x * Bytes;
        if (NoZeroByte(eight)) {
            std::memcpy(dest, source, 8 * Bytes);
            continue;
        }
#if defined(__SSE2__)
        // Eight mask bytes widened to 16 bytes fit 2-byte pixels in one merge. Widened once more,
        // they fit 4-byte pixels in two merges.
        if constexpr (Bytes == 4 || Bytes == 2) {
            // Lanes of open pixels keep the destination.
            const __m128i open8 =
                _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(mask + x)), _mm_setzero_si128());
            const __m128i open16 = _mm_unpacklo_epi8(open8, open8);
            if constexpr (Bytes == 4) {
                MergeClosed(dest, source, _mm_unpacklo_epi16(open16, open16));
                MergeClosed(dest + 16, source + 16, _mm_unpackhi_epi16(open16, open16));
            } else {
                MergeClosed(dest, source, open16);
            }
            continue;
        }
#endif
        // Other pixel sizes, or builds without SSE2, go pixel by pixel.
        for (int i = 0; i < 8; ++i) {
            if (mask[x + i] != 0) {
                std::memcpy(dest + i * Bytes, source + i * Bytes, Bytes);
            }
        }
    }
    // The tail of fewer than eight pixels.
    for (; x < count; ++x) {
        if (mask[x] != 0) {
            std::memcpy(to + x * Bytes, from + x * Bytes, Bytes);
        }
    }
}

// Gives the row kind stored in rowKinds: 0 when every byte is 0 (open), 2 when every byte is
// nonzero (closed), and 1 when the row is mixed. The scan stops as soon as both kinds of byte have
// been seen, and only the first width bytes count, not the pitch padding.
uint8_t ClassifyRow(int y) {
    const uint8_t *row = MaskScreen.buffer + static_cast<ptrdiff_t>(y) * MaskScreen.pitch;
    bool anyOpen = false, anyClosed = false;
    for (int x = 0; x < MaskScreen.width && !(anyOpen && anyClosed); ++x) {
        (row[x] != 0 ? anyClosed : anyOpen) = true;
    }
    return anyClosed ? (anyOpen ? 1 : 2) : 0;
}

void ClassifyRows(int top, int bottom) {
    // resize keeps the kinds of rows outside the range. The range is cut to the buffer, so callers
    // may pass rows that were not clipped.
    MaskScreen.rowKinds.resize(static_cast<size_t>(MaskScreen.height));
    for (int y = std::max(top, 0); y < std::min(bottom, MaskScreen.height); ++y) {
        MaskScreen.rowKinds[static_cast<size_t>(y)] = ClassifyRow(y);
    }
}

// The top-left corner of the rectangle as it is stored in the work image.
struct SavedOrigin {
    int x, y;
};

// Saves (or puts back) the target's pixels under closed mask bytes of the
// rectangle. They are kept in the work image from its top-left corner, with
// the rectangle's origin at origin, so the few rows in use stay in the cache.
void CopyClosedRect(MEMIMG *target, const IntRect &rect, SavedOrigin origin, bool save) {
    MEMIMG *work = &MaskScreen.work;
    const int count = rect.right - rect.left;
    const int bytes = target->Base->Format->bytesPerPixel;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint8_t kind = MaskScreen.rowKinds[static_cast<size_t>(y)];
        // A row with no closed bytes has nothing to save or restore.
        if (kind == 0) {
            continue;
        }
        const uint8_t *mask = MaskScreen.buffer + static_cast<ptrdiff_t>(y) * MaskScreen.pitch + rect.left;
        uint8_t *onTarget = PixelAt(target, rect.left, y);
        // Work coordinates are taken relative to origin. For example, after saving
        // (100,50)-(200,80), restoring (120,60)-(200,80) reads pixel (120,60) from work (20,10).
        uint8_t *saved = PixelAt(work, rect.left - origin.x, y - origin.y);
        // save chooses the direction: target to work at Begin, and work to target at End. Both
        // directions use the same mask test, so a pixel saved under a closed byte is restored if
        // the mask has not changed.
        const uint8_t *source = save ? onTarget : saved;
        uint8_t *dest = save ? saved : onTarget;
        // When the whole row is closed, the span is copied at once.
        if (kind == 2) {
            std::memcpy(dest, source, static_cast<size_t>(count) * static_cast<size_t>(bytes));
            continue;
        }
        switch (bytes) {
        case 4:
            CopyClosedPixels<4>(mask, source, dest, count);
            break;
        case 2:
            CopyClosedPixels<2>(mask, source, dest, count);
            break;
        case 1:
            CopyClosedPixels<1>(mask, source, dest, count);
            break;
        // Pixel sizes with no template instance, such as 3 bytes, go pixel by pixel.
        default:
            for (int x = 0; x < count; ++x) {
                if (mask[x] != 0) {
                    std::memcpy(dest + static_cast<ptrdiff_t>(x) * bytes, source + static_cast<ptrdiff_t>(x) * bytes,
                                static_cast<size_t>(bytes));
                }
            }
            break;
        }
    }
}

// The work image in the target's layout, re-made when the target has another.
bool WorkMatches(const MEMIMG *target) {
    // A live work image with the same layout is reused as it is.
    if (MaskScreen.workCreated && SameLayout(target, &MaskScreen.work)) {
        return true;
    }
    const MemImgBase *base = target->Base;
    MEMIMG work{};
    // The new image is made at the buffer's full size in the target's colour type. On failure the
    // old work image stays, and Begin saves nothing.
    if (MemImg_Create(&work, MaskScreen.width, MaskScreen.height, 0, 0, base->ColorType, base->UsePalette,
                      base->UseAlpha) < 0) {
        return false;
    }
    if (MaskScreen.workCreated) {
        MemImg_Release(&MaskScreen.work);
    }
    MaskScreen.work = work;
    MaskScreen.workCreated = 1;
    // The new image may still differ in layout, and in that case no save is done.
    return SameLayout(target, &MaskScreen.work);
}

// The rectangle whose closed pixels the open software bracket has saved.
IntRect savedRect = {0, 0, 0, 0};

// True for 24- or 32-bit pixels that are not block-compressed, have no channel-count or float
// format, and use 0xFF0000, 0xFF00 and 0xFF for red, green and blue. Such images are read
// directly; any other image is converted first.
bool IsPlainRgb(const ColorFormat &format) {
    return format.blockKind == 0 && format.channelCount == 0 && format.floatChannels == 0 &&
           (format.bitsPerPixel == 24 || format.bitsPerPixel == 32) && format.redMask == 0xFF0000 &&
           format.greenMask == 0xFF00 && format.blueMask == 0xFF;
}

// Makes the buffer, the work image and the device objects for at least
// width x height; a smaller old buffer is replaced and its content kept at
// the top-left.
int CreateMaskScreenBuffer(int create, int width, int height) {
    // A create value of 0 does nothing and succeeds.
    if (!create) {
        return 0;
    }
    uint8_t *oldBuffer = nullptr;
    int oldWidth = 0, oldHeight = 0, oldPitch = 0;
    MEMIMG oldWork{};
    bool oldWorkCreated = false;
    // An existing buffer is never shrunk: each size becomes the larger of the old and the
    // requested one. For example, an old 640 x 480 buffer asked for 800 x 400 becomes 800 x 480,
    // and only then is a new buffer needed.
    if (MaskScreen.buffer != nullptr) {
        width = std::max(width, MaskScreen.width);
        height = std::max(height, MaskScreen.height);
        if (MaskScreen.width < width || MaskScreen.height < height) {
            oldBuffer = MaskScreen.buffer;
            oldWidth = MaskScreen.width;
            oldHeight = MaskScreen.height;
            oldPitch = MaskScreen.pitch;
            oldWork = MaskScreen.work;
            oldWorkCreated = MaskScreen.workCreated != 0;
            // The old buffer and work image are detached from MaskScreen but kept, so they can be
            // put back on failure or copied from afterwards.
            MaskScreen.buffer = nullptr;
            MaskScreen.work = MEMIMG{};
            MaskScreen.workCreated = 0;
            Graphics_Platform_DetachMaskTextures();
        }
    }
    if (MaskScreen.buffer == nullptr) {
        uint8_t *buffer = nullptr;
        int32_t pitch = 0, allocated = 0;
        // width, height and pitch have not changed yet, so putting back the buffer and the work
        // image is all that failure needs.
        if (AllocMaskBuffer(&buffer, &pitch, width, height, &allocated) < 0) {
            // The old mask stays as it was.
            if (oldBuffer != nullptr) {
                MaskScreen.buffer = oldBuffer;
                MaskScreen.work = oldWork;
                MaskScreen.workCreated = oldWorkCreated ? 1 : 0;
            }
            return -1;
        }
        MaskScreen.buffer = buffer;
        MaskScreen.pitch = pitch;
        MaskScreen.width = width;
        MaskScreen.height = height;
        // All rows start as kind 0; when the buffer is replaced, the copied rows are reclassified
        // below.
        MaskScreen.rowKinds.assign(static_cast<size_t>(height), 0);
    }
    int result = 0;
    // Software needs the work image, made in the default type and re-made later by WorkMatches if
    // the target's layout differs. Hardware needs the platform's mask textures instead. A failure
    // here returns -1, but the new buffer stays in place.
    if (!IsHardwareInUse()) {
        if (!MaskScreen.workCreated) {
            if (MemImg_CreateWithDefaultType(&MaskScreen.work, MaskScreen.width, MaskScreen.height, -1) < 0) {
                WriteLogUtf16(u"マスク用 MEMIMG の作成に失敗しました\n");
                result = -1;
            } else {
                MaskScreen.workCreated = 1;
            }
        }
    } else if (Graphics_Platform_CreateMaskTextures(MaskScreen.width, MaskScreen.height) < 0) {
        result = -1;
    }
    // The old content goes to the top-left of the larger buffer, row by row because the pitches
    // differ. The old work image is converted into the new one, and the device copies its old mask
    // as well.
    if (oldBuffer != nullptr) {
        for (int y = 0; y < oldHeight; ++y) {
            std::memcpy(MaskScreen.buffer + static_cast<ptrdiff_t>(y) * MaskScreen.pitch,
                        oldBuffer + static_cast<ptrdiff_t>(y) * oldPitch, static_cast<size_t>(oldWidth));
        }
        DXFREE(oldBuffer);
        ClassifyRows(0, MaskScreen.height);
        if (oldWorkCreated) {
            if (MaskScreen.workCreated) {
                MemImg_BltConvert(&MaskScreen.work, &oldWork, nullptr, 0, 0);
            }
            MemImg_Release(&oldWork);
        }
        if (IsHardwareInUse()) {
            Graphics_Platform_CopyOldMaskScreen(oldWidth, oldHeight);
        }
    }
    return result;
}

// Runs on the loader. The parameters are unpacked in the order LoadMaskRequest packed them: the
// handle, then the path.
void LoadMaskAsyncBody(AsyncLoadRequest *request) {
    int position = 0;
    const DxHandleValue handle = UnpackAsyncInt(request->parameters, &position);
    const char16_t *path = UnpackAsyncWideString(request->parameters, &position);
    // Nothing is loaded when the wait fails.
    if (!WaitForLoadBegun(handle)) {
        return;
    }
    const int result = LoadMaskBody(handle, path != nullptr ? path : u"");
    if (HandleHeader *block = GetHandleData(handle)) {
        // The result is stored on the handle if it still exists, and a failed load deletes the
        // handle after the async state is ended.
        block->asyncLoadResult = result;
    }
    EndHandleAsyncLoad(handle);
    if (result < 0) {
        DeleteHandle(handle, 0, 0);
    }
}

} // namespace

int InitMasks() {
    // A second call fails. TerminateMasks resets started, so InitMasks can then run again.
    if (MaskScreen.started) {
        return -1;
    }
    // Registers the mask handle type with DeleteMaskCallback, which frees each deleted handle's
    // pixels.
    if (InitHandleType(kHandleTypeMask, static_cast<int>(sizeof(MaskHandleData)), 32768, nullptr, DeleteMaskCallback,
                       nullptr, u"Mask") < 0) {
        return -1;
    }
    MaskScreen.started = 1;
    return 0;
}

int TerminateMasks() {
    if (!MaskScreen.started) {
        return -1;
    }
    // Deletes the screen first, then every handle, then the handle type. The state reset also
    // clears started.
    DeleteMaskScreen();
    DeleteAllMasks();
    TermHandleType(kHandleTypeMask);
    MaskScreen = MaskScreenState{};
    return 0;
}

int DeleteAllMasks() {
    if (!MaskScreen.started) {
        return -1;
    }
    return DeleteAllHandlesOfType(kHandleTypeMask, nullptr);
}

int DeleteMaskCallback(HandleHeader *block) {
    auto *mask = reinterpret_cast<MaskHandleData *>(block);
    // The pixels are freed only when the handle owns them, which AllocMaskBuffer marks by setting
    // allocated.
    if (mask->allocated && mask->pixels != nullptr) {
        DXFREE(mask->pixels);
    }
    mask->pixels = nullptr;
    mask->allocated = 0;
    return 0;
}

MaskHandleData *GetMaskHandleData(DxHandleValue mask) {
    return reinterpret_cast<MaskHandleData *>(CheckHandle(kHandleTypeMask, mask));
}

DxHandleValue LoadMaskFromFileA(const char *path) {
    // Converts the narrow path; if the conversion fails, -1 is returned.
    WidePath wide(path);
    return wide.get() != nullptr ? LoadMaskFromFileW(wide.get()) : -1;
}

DxHandleValue LoadMaskFromFileW(const char16_t *path) {
    // The global async flag decides whether the load is queued or done now.
    return LoadMaskRequest(path, GetAsyncLoadFlag());
}

DxHandleValue LoadMaskRequest(const char16_t *path, int async) {
    if (!MaskScreen.started || path == nullptr) {
        return -1;
    }
    WaitWhileInactive();
    // The handle exists before loading, so an asynchronous load can return it at once. Every
    // failure below deletes it again.
    const DxHandleValue handle = AddHandle(kHandleTypeMask, 0, -1);
    if (handle == -1) {
        return -1;
    }
    if (async) {
        // Called twice: first with no block, to get the size passed to AllocAsyncLoadRequest, and
        // then to write into the request's parameters. Both passes pack the same fields in the
        // same order.
        const auto pack = [&](void *block) {
            int position = 0;
            PackAsyncInt(block, &position, handle);
            PackAsyncWideString(block, &position, path);
            return position;
        };
        AsyncLoadRequest *request = AllocAsyncLoadRequest(pack(nullptr));
        if (request != nullptr) {
            pack(request->parameters);
            request->body = LoadMaskAsyncBody;
            if (AddAsyncLoadRequest(request) == 0) {
                // Marks the handle as loading in the request's slot; LoadMaskAsyncBody ends that
                // state.
                BeginHandleAsyncLoad(handle, request->slot);
                return handle;
            }
            FreeAsyncLoadRequest(request);
        }
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    if (LoadMaskBody(handle, path) < 0) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

int LoadMaskBody(DxHandleValue handle, const char16_t *path) {
    BaseImage image{};
    if (LoadBaseImage(path, nullptr, 0, 0, 0, &image, nullptr, nullptr) < 0) {
        return -1;
    }
    int result = -1;
    MaskHandleData *mask = reinterpret_cast<MaskHandleData *>(CheckHandleNoWait(kHandleTypeMask, handle));
    // Block-compressed images are decompressed first. If any step fails, the result stays -1 and
    // the image is still released.
    if (mask != nullptr && (image.format.blockKind == 0 || DecompressBaseImage(&image, 1) == 0) &&
        AllocMaskBuffer(&mask->pixels, &mask->pitch, image.width, image.height, &mask->allocated) == 0) {
        mask->width = image.width;
        mask->height = image.height;
        // The handle may still be loading here: fill the block already found.
        result = FillMaskFromImage(&image, 0, 0, mask);
    }
    ReleaseBaseImage(&image);
    return result;
}

int AllocMaskBuffer(uint8_t **buffer, int32_t *pitch, int width, int height, int32_t *allocated) {
    // Rejects empty sizes and widths whose rounding would overflow. The total must fit in int32:
    // for example, width 13 and height 10 give pitch 16 and 160 bytes.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() - 3) {
        return -1;
    }
    const int rounded = RoundUpTo4(width);
    const uint64_t bytes = static_cast<uint64_t>(rounded) * static_cast<uint64_t>(height);
    if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return -1;
    }
    auto *block = static_cast<uint8_t *>(DXCALLOC(static_cast<size_t>(bytes)));
    if (block == nullptr) {
        return -1;
    }
    *buffer = block;
    *pitch = rounded;
    *allocated = 1;
    return 0;
}

int SetMaskFromImage(const BaseImage *image, int x, int y, DxHandleValue handle) {
    return FillMaskFromImage(image, x, y, GetMaskHandleData(handle));
}

int FillMaskFromImage(const BaseImage *image, int x, int y, MaskHandleData *mask) {
    // The mask's own size picks the area: (x, y) to (x + width, y + height) must lie inside the
    // image. The check is done in 64 bits so that a large x cannot wrap.
    if (mask == nullptr || mask->pixels == nullptr || x < 0 || y < 0 || int64_t{x} + mask->width > image->width ||
        int64_t{y} + mask->height > image->height) {
        return -1;
    }
    BaseImage converted{};
    const BaseImage *source = image;
    // Images in any other format are converted into an XRGB8 copy of the same size.
    if (!IsPlainRgb(image->format)) {
        if (CreateBaseImageXRGB8(image->width, image->height, &converted) < 0) {
            return -1;
        }
        if (BltBaseImage(const_cast<BaseImage *>(image), &converted) < 0) {
            ReleaseBaseImage(&converted);
            return -1;
        }
        source = &converted;
    }
    // Each mask byte is taken from the first byte of the source pixel, which is the byte under the
    // 0xFF mask on a little-endian layout. A nonzero byte there makes the mask byte closed.
    const int bytes = source->format.bytesPerPixel;
    for (int row = 0; row < mask->height; ++row) {
        const uint8_t *from =
            source->pixels + static_cast<ptrdiff_t>(y + row) * source->pitch + static_cast<ptrdiff_t>(x) * bytes;
        uint8_t *to = mask->pixels + static_cast<ptrdiff_t>(row) * mask->pitch;
        for (int column = 0; column < mask->width; ++column) {
            to[column] = from[static_cast<ptrdiff_t>(column) * bytes];
        }
    }
    ReleaseBaseImage(&converted);
    return 0;
}

int GetMaskSize(int *width, int *height, DxHandleValue handle) {
    const MaskHandleData *mask = GetMaskHandleData(handle);
    if (mask == nullptr) {
        return -1;
    }
    *width = mask->width;
    *height = mask->height;
    return 0;
}

int CreateMaskScreen() {
    if (!MaskScreen.started) {
        return -1;
    }
    WaitWhileInactive();
    // The mask screen is sized to the screen; success flags it as created and turns masking on.
    if (CreateMaskScreenBuffer(1, ScreenWidth(), ScreenHeight()) < 0) {
        return -1;
    }
    MaskScreen.screenCreated = 1;
    SetUseMaskFlag(1);
    return 0;
}

int RecreateMaskScreen() {
    if (!MaskScreen.screenCreated) {
        return 0;
    }
    // Re-made at the current target size, keeping its content. Masking is turned back on only if
    // it was wished.
    if (CreateMaskScreenBuffer(1, DrawSettings.targetWidth, DrawSettings.targetHeight) < 0) {
        return -1;
    }
    if (DrawSettings.maskWish) {
        SetUseMaskFlag(1);
    }
    return 0;
}

int GrowMaskScreen(int width, int height) {
    // Only an existing mask screen grows; otherwise nothing happens.
    if (!MaskScreen.screenCreated || MaskScreen.buffer == nullptr) {
        return 0;
    }
    return CreateMaskScreenBuffer(1, width, height);
}

int DeleteMaskScreen() {
    // Masking is turned off first, while the buffer still exists, because SetUseMaskFlag fails
    // without it and closes any open masked draw.
    if (DrawSettings.maskWish && MaskScreen.buffer != nullptr) {
        SetUseMaskFlag(0);
    }
    ReleaseMaskScreenData();
    MaskScreen.screenCreated = 0;
    DrawSettings.maskInUse = 0;
    return 0;
}

void ReleaseMaskScreenData() {
    // Frees the buffer, the work image and the device textures, and zeroes the sizes, so later
    // calls find no buffer.
    if (MaskScreen.buffer != nullptr) {
        DXFREE(MaskScreen.buffer);
    }
    MaskScreen.buffer = nullptr;
    MaskScreen.width = MaskScreen.height = MaskScreen.pitch = 0;
    MaskScreen.rowKinds.clear();
    if (MaskScreen.workCreated) {
        MemImg_Release(&MaskScreen.work);
    }
    MaskScreen.work = MEMIMG{};
    MaskScreen.workCreated = 0;
    Graphics_Platform_ReleaseMaskTextures();
}

int FillMaskScreen(int flag) {
    if (!MaskScreen.started || MaskScreen.buffer == nullptr) {
        return -1;
    }
    WaitWhileInactive();
    // A nonzero flag closes every byte, including the pitch padding, and 0 opens them all. The row
    // kinds are set to match without a scan.
    std::memset(MaskScreen.buffer, flag ? 0xFF : 0, static_cast<size_t>(MaskScreen.pitch) * MaskScreen.height);
    MaskScreen.rowKinds.assign(static_cast<size_t>(MaskScreen.height), flag ? 2 : 0);
    Graphics_Platform_FillMaskTexture(flag);
    return 0;
}

int DrawMaskOntoMaskScreen(int x, int y, DxHandleValue handle, int kind) {
    // An invalid handle fails, while a missing mask screen is a silent success.
    const MaskHandleData *mask = GetMaskHandleData(handle);
    if (mask == nullptr) {
        return -1;
    }
    if (MaskScreen.buffer == nullptr) {
        return 0;
    }
    // Right and bottom are computed in 64 bits and capped, so an x near INT32_MAX cannot overflow
    // before clipping.
    const int64_t right64 = int64_t{x} + mask->width;
    const int64_t bottom64 = int64_t{y} + mask->height;
    const IntRect rect = ClipToMaskArea(x, y, static_cast<int>(std::min<int64_t>(right64, INT32_MAX)),
                                        static_cast<int>(std::min<int64_t>(bottom64, INT32_MAX)));
    if (IsEmpty(rect)) {
        return 0;
    }
    const int count = rect.right - rect.left;
    for (int row = rect.top; row < rect.bottom; ++row) {
        // Clipping may cut off the mask's left or top. For example, x -3 with width 10 clips to
        // left 0 and count 7, and reading starts at mask column 3.
        const uint8_t *from = mask->pixels + static_cast<ptrdiff_t>(row - y) * mask->pitch + (rect.left - x);
        uint8_t *to = MaskScreen.buffer + static_cast<ptrdiff_t>(row) * MaskScreen.pitch + rect.left;
        int i = 0;
        // kMaskAnd keeps a byte closed only where both are closed, kMaskOr where either is, and
        // kMaskCopy replaces the bytes. The first two work four bytes per step and then finish the
        // tail; any other kind changes nothing.
        switch (kind) {
        case kMaskAnd:
            for (; i + 4 <= count; i += 4) {
                uint32_t a, b;
                std::memcpy(&a, to + i, 4);
                std::memcpy(&b, from + i, 4);
                a &= b;
                std::memcpy(to + i, &a, 4);
            }
            for (; i < count; ++i) {
                to[i] &= from[i];
            }
            break;
        case kMaskOr:
            for (; i + 4 <= count; i += 4) {
                uint32_t a, b;
                std::memcpy(&a, to + i, 4);
                std::memcpy(&b, from + i, 4);
                a |= b;
                std::memcpy(to + i, &a, 4);
            }
            for (; i < count; ++i) {
                to[i] |= from[i];
            }
            break;
        case kMaskCopy:
            std::memcpy(to, from, static_cast<size_t>(count));
            break;
        default:
            break;
        }
    }
    // For any kind, the touched rows are reclassified and the device copy is updated.
    ClassifyRows(rect.top, rect.bottom);
    Graphics_Platform_UpdateMaskTexture(&rect);
    return 0;
}

void RefreshMaskRows() {
    if (MaskScreen.buffer != nullptr) {
        // Rebuilds every row kind from the buffer's current bytes.
        ClassifyRows(0, MaskScreen.height);
    }
}

int SetUseMaskFlag(int flag) {
    if (!MaskScreen.started || MaskScreen.buffer == nullptr) {
        return -1;
    }
    // An open masked draw is finished under the old setting before the flag changes.
    CloseOpenMaskedDraw();
    DrawSettings.maskWish = flag;
    // Masking takes effect only once the mask screen has been created; maskWish keeps the request
    // either way.
    DrawSettings.maskInUse = flag && MaskScreen.screenCreated ? 1 : 0;
    if (IsHardwareInUse()) {
        Graphics_Platform_SetMaskDrawTarget();
    }
    return 0;
}

int GetUseMaskFlag() {
    return DrawSettings.maskWish;
}

int CanUseMaskScreen() {
    // Needs a main window and, under D3D11, a ready device; other APIs need the DirectDraw object.
    if (GetMainWindowHandle() == nullptr) {
        return 0;
    }
    if (GraphicsApiCode == kGraphicsApiD3D11) {
        return Graphics_Platform_IsDeviceReady() != 0 ? 1 : 0;
    }
    return GetDirectDrawObject() != nullptr ? 1 : 0;
}

void CloseOpenMaskedDraw() {
    // openRect marks a masked draw that is still open. It is ended over the whole draw area when
    // masking is in use, and cleared either way.
    if (!MaskScreen.openRect) {
        return;
    }
    if (DrawSettings.maskInUse) {
        const IntRect &area = DrawSettings.drawArea;
        EndMaskedDraw(area.left, area.top, area.right, area.bottom);
    }
    MaskScreen.openRect = 0;
}

int BeginMaskedDraw(int left, int top, int right, int bottom) {
    CloseOpenMaskedDraw();
    // Only the outermost Begin does any work; nested calls only count. The count rises even when
    // nothing is saved, so each Begin needs a matching End.
    if (MaskScreen.nesting++ != 0) {
        return 0;
    }
    const IntRect rect = ClipToMaskArea(left, top, right, bottom);
    if (IsHardwareInUse()) {
        Graphics_Platform_BeginMaskedDrawDevice(&rect);
        return 0;
    }
    // Software: the drawing goes straight onto the target; the pixels under
    // closed mask bytes are saved here and put back at the end.
    savedRect = {0, 0, 0, 0};
    // savedRect was just emptied, so any early return below leaves End nothing to restore.
    MEMIMG *target = RealSoftwareTarget();
    if (!DrawSettings.maskInUse || target == nullptr || IsEmpty(rect)) {
        return 0;
    }
    // The rectangle is also cut to the target, which may be smaller than the mask buffer.
    const IntRect inside = {0, 0, target->Width, target->Height};
    IntRect cut = rect;
    ClipRect(&cut, &inside);
    if (!IsEmpty(cut) && WorkMatches(target)) {
        // The pixels are saved with the rectangle's corner at work (0, 0), and savedRect remembers
        // that rectangle for End.
        CopyClosedRect(target, cut, {cut.left, cut.top}, true);
        savedRect = cut;
    }
    return 0;
}

int EndMaskedDraw(int left, int top, int right, int bottom) {
    // An end without a begin leaves the count at 0.
    if (MaskScreen.nesting <= 0) {
        MaskScreen.nesting = 0;
        return 0;
    }
    // Only the End that matches the outermost Begin restores anything.
    if (--MaskScreen.nesting != 0) {
        return 0;
    }
    IntRect rect = ClipToMaskArea(left, top, right, bottom);
    if (IsEmpty(rect)) {
        return 0;
    }
    if (IsHardwareInUse()) {
        Graphics_Platform_EndMaskedDrawDevice(&rect);
        return 0;
    }
    // Only what the begin saved can be put back.
    const IntRect saved = savedRect;
    savedRect = {0, 0, 0, 0};
    ClipRect(&rect, &saved);
    MEMIMG *target = RealSoftwareTarget();
    // The target may have changed since Begin, so its layout and size are checked again before the
    // saved pixels are copied back.
    if (target != nullptr && !IsEmpty(rect) && MaskScreen.workCreated && SameLayout(target, &MaskScreen.work) &&
        rect.right <= target->Width && rect.bottom <= target->Height) {
        // saved's corner is the origin Begin used, so the clipped rectangle maps onto the same
        // work pixels.
        CopyClosedRect(target, rect, {saved.left, saved.top}, false);
    }
    return 0;
}
