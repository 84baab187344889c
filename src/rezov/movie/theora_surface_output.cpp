// The Theora frame output into a device surface: the surface is made and
// locked by the graphics back end (Direct3D 9 only) through the platform
// dispatch; this side writes the decoded planes in the surface's format.
#include <cstring>

#include "rezov/base/async_load.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/movie/theora_decoder.h"

namespace {

constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kYv12 = FourCc('Y', 'V', '1', '2');
constexpr uint32_t kYuy2 = FourCc('Y', 'U', 'Y', '2');
constexpr uint32_t kUyvy = FourCc('U', 'Y', 'V', 'Y');

constexpr int kLockTries = 3;

int ReleaseNow(TheoraDecoder *decoder) {
    if (decoder->surface != nullptr) {
        Graphics_Platform_ReleaseMovieSurface(decoder->surface);
        decoder->surface = nullptr;
    }
    decoder->surfaceLost = 0;
    decoder->surfaceFormat = 0;
    decoder->surfacePresent = 0;
    decoder->surfaceReady = 0;
    return 0;
}

struct ReleaseRequest {
    MainThreadRequest head;
    TheoraDecoder *decoder;
};

int RunRelease(MainThreadRequest *request) {
    return ReleaseNow(reinterpret_cast<ReleaseRequest *>(request)->decoder);
}

// Y rows, then the V plane, then the U plane, the chroma planes at half pitch.
void WriteYv12(const TheoraStockEntry *entry, uint8_t *bits, int pitch, int surfaceHeight) {
    for (int y = 0; y < entry->yHeight; y++) {
        std::memcpy(bits + static_cast<ptrdiff_t>(y) * pitch, entry->yPlane + static_cast<ptrdiff_t>(y) * entry->yPitch,
                    static_cast<size_t>(entry->yWidth));
    }
    const int half = pitch / 2;
    uint8_t *vPlane = bits + static_cast<ptrdiff_t>(pitch) * surfaceHeight;
    uint8_t *uPlane = vPlane + static_cast<ptrdiff_t>(half) * (surfaceHeight / 2);
    for (int y = 0; y < entry->uvHeight; y++) {
        const uint8_t *pairs = entry->uvPlane + static_cast<ptrdiff_t>(y) * entry->uvPitch;
        uint8_t *v = vPlane + static_cast<ptrdiff_t>(y) * half;
        uint8_t *u = uPlane + static_cast<ptrdiff_t>(y) * half;
        for (int x = 0; x < entry->uvWidth; x++) {
            u[x] = pairs[x * 2];
            v[x] = pairs[x * 2 + 1];
        }
    }
}

// Packed 4:2:2: both rows of a block share its chroma pair. The four bytes of
// a pixel pair are Y0 U Y1 V (YUY2) or U Y0 V Y1 (UYVY).
void WritePacked(const TheoraStockEntry *entry, uint8_t *bits, int pitch, bool lumaFirst) {
    for (int y = 0; y < entry->yHeight; y++) {
        const uint8_t *luma = entry->yPlane + static_cast<ptrdiff_t>(y) * entry->yPitch;
        const uint8_t *pairs = entry->uvPlane + static_cast<ptrdiff_t>(y / 2) * entry->uvPitch;
        uint8_t *out = bits + static_cast<ptrdiff_t>(y) * pitch;
        for (int x = 0; x < entry->uvWidth; x++, out += 4) {
            const uint8_t u = pairs[x * 2], v = pairs[x * 2 + 1];
            const uint8_t y0 = luma[x * 2], y1 = luma[x * 2 + 1];
            if (lumaFirst) {
                out[0] = y0, out[1] = u, out[2] = y1, out[3] = v;
            } else {
                out[0] = u, out[1] = y0, out[2] = v, out[3] = y1;
            }
        }
    }
}

} // namespace

void *GetTheoraDeviceSurface(TheoraDecoder *decoder) {
    if (GraphicsApiCode != kGraphicsApiD3D9 || !decoder->surfacePresent || decoder->surfaceLost) {
        return nullptr;
    }
    return decoder->surface;
}

int AttachTheoraDeviceSurface(TheoraDecoder *decoder, int width, int height) {
    if (decoder->surfaceLost) {
        ReleaseNow(decoder);
    }
    if (decoder->surfacePresent && decoder->surface != nullptr) {
        return 0;
    }
    // The video formats carry 4:2:0 chroma only.
    if (GraphicsApiCode != kGraphicsApiD3D9 || decoder->info.pixelformat != OC_PF_420) {
        return -1;
    }
    void *surface = nullptr;
    uint32_t format = 0;
    if (Graphics_Platform_CreateMovieSurface(width, height, &surface, &format) != 0 || surface == nullptr) {
        return -1;
    }
    decoder->surface = surface;
    decoder->surfaceFormat = format;
    decoder->surfaceWidth = width;
    decoder->surfaceHeight = height;
    decoder->surfaceLost = 0;
    decoder->surfaceReady = 0;
    decoder->surfacePresent = 1;
    return 0;
}

int FlagTheoraSurfaceLost(TheoraDecoder *decoder) {
    decoder->surfaceLost = 1;
    return 0;
}

int ReleaseTheoraDeviceSurface(TheoraDecoder *decoder, int async) {
    // Only a surface to let go needs the device, and so the main thread.
    if (async && decoder->surface != nullptr) {
        ReleaseRequest request{{RunRelease, 0, 0}, decoder};
        return RequestMainThreadCall(&request.head);
    }
    return ReleaseNow(decoder);
}

int CopyTheoraFrameToSurface(TheoraDecoder *decoder, const TheoraStockEntry *entry, int async) {
    if (GraphicsApiCode != kGraphicsApiD3D9) {
        return 0;
    }
    // A lost surface belongs to a device that is gone: it is let go and made
    // again by the back end, never written.
    if (decoder->surfaceLost) {
        ReleaseTheoraDeviceSurface(decoder, async);
        return 0;
    }
    uint8_t *bits = nullptr;
    int pitch = 0;
    bool locked = false;
    for (int attempt = 0; attempt < kLockTries && !locked; attempt++) {
        if (!decoder->surfacePresent || decoder->surface == nullptr) {
            continue;
        }
        if (Graphics_Platform_LockMovieSurface(decoder->surface, &bits, &pitch, async) == 0 && bits != nullptr) {
            locked = true;
        } else {
            ReleaseTheoraDeviceSurface(decoder, async);
        }
    }
    if (!locked) {
        return 0;
    }
    // Only 4:2:0 chroma fits the formats, and only a frame inside the surface is written.
    const bool fits = entry->uvWidth * 2 == entry->yWidth && entry->uvHeight * 2 == entry->yHeight &&
                      entry->yWidth <= decoder->surfaceWidth && entry->yHeight <= decoder->surfaceHeight;
    bool written = false;
    if (fits && decoder->surfaceFormat == kYv12) {
        WriteYv12(entry, bits, pitch, decoder->surfaceHeight);
        written = true;
    } else if (fits && (decoder->surfaceFormat == kYuy2 || decoder->surfaceFormat == kUyvy)) {
        WritePacked(entry, bits, pitch, decoder->surfaceFormat == kYuy2);
        written = true;
    }
    Graphics_Platform_UnlockMovieSurface(decoder->surface, async);
    // A surface that did not take the frame holds an older picture: it is not
    // marked ready, so that it is never shown for this frame.
    decoder->surfaceReady = written ? 1 : 0;
    return written ? 1 : 0;
}
