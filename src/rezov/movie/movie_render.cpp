// The movie player's video renderer.
#include "rezov/movie/movie_render.h"

#include <cstring>

#include "rezov/base/memory.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/image/video_frame_convert.h"

namespace {
// Accepts video media types for the filter-graph player, keeps a frame buffer in the negotiated
// shape and fills it from each sample. AcceptsMediaType records a subtype kind as its index in
// kSubtypes, and ApplyMediaType must follow it, since it reads that kind to size the frame, set
// pitches and allocate buffers. RenderFrame copies RGB samples row by row, flipping bottom-up
// ones, and converts YUV samples into an XRGB layout. When the shader level allows, it also splits
// each YUV sample into Y and UV planes. TakePlayerFrame gives the player a copy that is refreshed
// only after the buffer was rewritten.
constexpr GUID RgbSubtype(uint32_t first) {
    return GUID{first, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}
// Builds a subtype GUID whose first field is the given code and whose remaining fields are the
// same for every code.
constexpr GUID FourCcSubtype(uint32_t fourCc) {
    return GUID{fourCc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// Copies the four bytes instead of casting, so a format block at any alignment can be read; the
// byte order is the machine's.
int32_t ReadInt32(const uint8_t *bytes) {
    int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The enum value of a kind is its index in kSubtypes, so this range holds exactly the table's YUV
// entries from YV12 to NV11.
bool IsYuvKind(SubtypeKind kind) {
    return kind >= SubtypeKind::Yv12 && kind <= SubtypeKind::Nv11;
}
} // namespace

const GUID MEDIATYPE_Video = FourCcSubtype(0x73646976);
const GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
const GUID MEDIASUBTYPE_RGB24 = RgbSubtype(0xE436EB7D);
const GUID MEDIASUBTYPE_RGB32 = RgbSubtype(0xE436EB7E);
const GUID MEDIASUBTYPE_YV12 = FourCcSubtype(0x32315659);
const GUID MEDIASUBTYPE_NV12 = FourCcSubtype(0x3231564E);
const GUID MEDIASUBTYPE_YUY2 = FourCcSubtype(0x32595559);
const GUID MEDIASUBTYPE_UYVY = FourCcSubtype(0x59565955);
const GUID MEDIASUBTYPE_YVYU = FourCcSubtype(0x55595659);
const GUID MEDIASUBTYPE_NV11 = FourCcSubtype(0x3131564E);
const GUID MEDIASUBTYPE_RGB565 = RgbSubtype(0xE436EB7B);
const GUID MEDIASUBTYPE_RGB555 = RgbSubtype(0xE436EB7C);
const GUID MEDIASUBTYPE_RGB8 = RgbSubtype(0xE436EB7A);

namespace {
// The accepted subtypes, indexed by kind.
const GUID *const kSubtypes[] = {
    &MEDIASUBTYPE_RGB24,  &MEDIASUBTYPE_RGB32,  &MEDIASUBTYPE_YV12, &MEDIASUBTYPE_NV12,
    &MEDIASUBTYPE_YUY2,   &MEDIASUBTYPE_UYVY,   &MEDIASUBTYPE_YVYU, &MEDIASUBTYPE_NV11,
    &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB8,
};
} // namespace

// The shader level is queried at each ApplyMediaType, not once here.
D_CMovieRender::D_CMovieRender() : shaderLevelSource(GetShaderModelLevel) {}

// Taking the lock makes the destructor wait for a RenderFrame still writing into the buffers.
D_CMovieRender::~D_CMovieRender() {
    ScopedCritSecLock guard(&rendererLock);
    FreeFrameBuffers();
}

// A null result pointer is allowed; when one is given it always receives S_OK.
D_CMovieRender *CreateMovieRender(HRESULT *result) {
    auto *render = new D_CMovieRender();
    if (result != nullptr) {
        *result = S_OK;
    }
    return render;
}

// uvPlane points into planeBuffer, so it is cleared with it; the null pointers let
// EnsureFrameBuffers allocate again.
void D_CMovieRender::FreeFrameBuffers() {
    MemFree(frameBuffer);
    MemFree(planeBuffer);
    frameBuffer = nullptr;
    planeBuffer = nullptr;
    uvPlane = nullptr;
}

// The checks run in order: a null type gives E_POINTER, a wrong format gives E_INVALIDARG, and a
// non-video major type or an unlisted subtype gives E_FAIL. Each accepted type overwrites
// subtypeKind, so the last one accepted decides.
HRESULT D_CMovieRender::AcceptsMediaType(const MediaTypeRecord *type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    if (type->formatType != FORMAT_VideoInfo) {
        return E_INVALIDARG;
    }
    if (type->majorType != MEDIATYPE_Video) {
        return E_FAIL;
    }
    for (size_t kind = 0; kind < std::size(kSubtypes); ++kind) {
        if (type->subtype == *kSubtypes[kind]) {
            ScopedCritSecLock guard(&rendererLock);
            subtypeKind = static_cast<SubtypeKind>(kind);
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT D_CMovieRender::ApplyMediaType(const MediaTypeRecord *type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    // RGB8 needs its palette to follow the header, so its format block must be longer.
    const bool rgb8 = subtypeKind == SubtypeKind::Rgb8;
    const uint32_t needed = kVideoInfoHeaderSize + (rgb8 ? kVideoInfoPaletteBytes : 0);
    if (type->formatBlock == nullptr || type->formatSize < needed) {
        return E_INVALIDARG;
    }
    const int32_t width = ReadInt32(type->formatBlock + kVideoInfoWidthOffset);
    const int32_t height = ReadInt32(type->formatBlock + kVideoInfoHeightOffset);
    // A positive height means bottom-up rows and a negative one means top-down; zero is refused.
    if (width <= 0 || width > kMaxMovieFrameSide || height == 0 || height < -kMaxMovieFrameSide ||
        height > kMaxMovieFrameSide) {
        return E_INVALIDARG;
    }

    ScopedCritSecLock guard(&rendererLock);
    frameWidth = width;
    bottomUp = height > 0;
    frameHeight = height > 0 ? height : -height;
    // The old buffers have the previous size, so they are freed before new pitches are set.
    FreeFrameBuffers();
    // The remade frame buffer gets the next sample even when planes exist.
    rgbFrameMade = false;

    const int32_t w = frameWidth;
    const int32_t h = frameHeight;
    switch (subtypeKind) {
    case SubtypeKind::Rgb24:
        // Three bytes per pixel, rounded up to a multiple of 4: w = 5 needs 15 bytes, and (3 x 6)
        // & ~3 gives 16.
        framePitch = (3 * (w + 1)) & ~3;
        break;
    case SubtypeKind::Rgb565:
    case SubtypeKind::Rgb555:
        // For example, w = 3 needs 6 bytes, and 9 & ~3 gives 8.
        framePitch = (2 * w + 3) & ~3;
        break;
    case SubtypeKind::Rgb8:
        framePitch = (w + 3) & ~3;
        std::memcpy(palette, type->formatBlock + kVideoInfoHeaderSize, kVideoInfoPaletteBytes);
        break;
    default:
        // RGB32 and every YUV kind take 4 bytes per pixel, because YUV frames are converted into
        // XRGB here.
        framePitch = 4 * w;
        break;
    }
    yuvSource = IsYuvKind(subtypeKind);
    if (yuvSource) {
        // The converters write the top row first, so YUV frames are never flipped.
        bottomUp = false;
        // Below level 200 no plane buffer is made, and only the frame buffer is filled.
        planesUnavailable = shaderLevelSource() < 200;
        yWidth = yPitch = w;
        yHeight = h;
        // YV12 and NV12 halve chroma both ways, NV11 quarters its width, and the packed kinds
        // halve only its width. For 640 x 480 YV12 this gives 320 x 240 with uvPitch 640.
        if (subtypeKind == SubtypeKind::Yv12 || subtypeKind == SubtypeKind::Nv12) {
            uvWidth = w / 2;
            uvHeight = h / 2;
        } else if (subtypeKind == SubtypeKind::Nv11) {
            uvWidth = w / 4;
            uvHeight = h;
        } else {
            uvWidth = w / 2;
            uvHeight = h;
        }
        uvPitch = 2 * uvWidth;
    }
    // The buffers exist from here on: the player takes the frame buffer
    // before the first sample arrives.
    formatReady = true;
    EnsureFrameBuffers();
    // Marking the buffer written makes the first TakePlayerFrame copy the zeroed buffer.
    frameBufferWritten = true;
    newFrame = false;
    return S_OK;
}

// The returned pointer is playerFrame's storage; a later copy may move it.
uint8_t *D_CMovieRender::TakePlayerFrame() {
    if (frameBuffer == nullptr) {
        return nullptr;
    }
    if (frameBufferWritten) {
        const size_t bytes = static_cast<size_t>(framePitch) * frameHeight;
        playerFrame.assign(frameBuffer, frameBuffer + bytes);
        frameBufferWritten = false;
    }
    return playerFrame.data();
}

size_t D_CMovieRender::PlaneBufferBytes() const {
    return static_cast<size_t>(uvPitch) * uvHeight + static_cast<size_t>(yHeight) * yPitch;
}

// This is the smallest sample length RenderFrame accepts: 640 x 480 YV12 needs 307200 + 2 x 320 x
// 240 = 460800 bytes.
size_t D_CMovieRender::SampleFrameBytes() const {
    const size_t w = static_cast<size_t>(frameWidth);
    const size_t h = static_cast<size_t>(frameHeight);
    switch (subtypeKind) {
    case SubtypeKind::Yv12:
        return w * h + 2 * (w / 2) * (h / 2);
    case SubtypeKind::Nv12:
        return w * h + (w / 2) * 2 * (h / 2);
    case SubtypeKind::Nv11:
        return w * h + (w / 4) * 2 * h;
    case SubtypeKind::Yuy2:
    case SubtypeKind::Uyvy:
    case SubtypeKind::Yvyu:
        return w * 2 * h;
    default:
        return static_cast<size_t>(framePitch) * h;
    }
}

// Does nothing before a format is applied. Only missing buffers are allocated, and a failed
// allocation leaves them null, which RenderFrame checks.
void D_CMovieRender::EnsureFrameBuffers() {
    if (!formatReady) {
        return;
    }
    // Zeroed: a last odd column or row of a YUV frame is never converted.
    if (frameBuffer == nullptr) {
        frameBuffer = static_cast<uint8_t *>(
            MemAllocZeroed(static_cast<size_t>(framePitch) * frameHeight, "ViVuzEReziRoziReruva", 8697));
    }
    if (!planesUnavailable && yuvSource && planeBuffer == nullptr) {
        planeBuffer = static_cast<uint8_t *>(MemAlloc(PlaneBufferBytes(), "ViVuzEReziRoziReruva", 8704));
        // The UV plane begins right after yHeight rows of the Y plane.
        uvPlane = planeBuffer != nullptr ? planeBuffer + static_cast<size_t>(yHeight) * yPitch : nullptr;
    }
}

// YUV frames convert straight into the frame buffer: it is top row first
// with rows of 4 x width bytes, the layout of an XRGB image of the frame.
void D_CMovieRender::ConvertIntoFrameBuffer(const uint8_t *data) {
    // The view wraps frameBuffer without owning it; only YUV kinds reach here, so the default case
    // is NV11.
    BaseImage view{};
    SetColorFormatXRGB8(&view.format);
    view.width = frameWidth;
    view.height = frameHeight;
    view.pitch = framePitch;
    view.pixels = frameBuffer;
    switch (subtypeKind) {
    case SubtypeKind::Yv12:
        ConvertYV12ToImage(data, frameWidth, frameHeight, &view);
        break;
    case SubtypeKind::Nv12:
        ConvertNV12ToImage(data, frameWidth, frameHeight, &view);
        break;
    case SubtypeKind::Yuy2:
        ConvertYUY2ToImage(data, frameWidth, frameHeight, &view);
        break;
    case SubtypeKind::Uyvy:
        ConvertUYVYToImage(data, frameWidth, frameHeight, &view);
        break;
    case SubtypeKind::Yvyu:
        ConvertYVYUToImage(data, frameWidth, frameHeight, &view);
        break;
    default:
        ConvertNV11ToImage(data, frameWidth, frameHeight, &view);
        break;
    }
}

HRESULT D_CMovieRender::RenderFrame(D_IMediaSample *sample) {
    if (sample == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(&rendererLock);
    EnsureFrameBuffers();
    uint8_t *data = nullptr;
    // With no format or no data pointer, the sample is skipped with S_FALSE instead of an error.
    if (!formatReady || Failed(sample->GetPointer(&data)) || data == nullptr) {
        return S_FALSE;
    }
    // Upstream may hand less than a frame; such a sample is not shown.
    const int32_t length = sample->GetActualDataLength();
    if (length < 0 || static_cast<size_t>(length) < SampleFrameBytes()) {
        return S_FALSE;
    }

    // Without planes, the frame buffer is refilled on every sample. With planes, it is filled only
    // once after each ApplyMediaType and later samples update just the planes.
    if (frameBuffer != nullptr && (planeBuffer == nullptr || !rgbFrameMade)) {
        rgbFrameMade = true;
        if (yuvSource) {
            ConvertIntoFrameBuffer(data);
        } else {
            const size_t pitch = static_cast<size_t>(framePitch);
            if (bottomUp) {
                for (int32_t row = 0; row < frameHeight; ++row) {
                    // Source row 0 is the bottom of the picture, so it goes to the last row of the
                    // buffer.
                    std::memcpy(frameBuffer + (frameHeight - 1 - row) * pitch, data + row * pitch, pitch);
                }
            } else {
                std::memcpy(frameBuffer, data, pitch * frameHeight);
            }
        }
        frameBufferWritten = true;
        newFrame = true;
    }

    // The planes, when present, are rewritten from every full sample.
    if (planeBuffer != nullptr) {
        switch (subtypeKind) {
        case SubtypeKind::Yv12:
            SplitYV12ToPlanes(data, yWidth, yHeight, planeBuffer, uvPlane);
            break;
        case SubtypeKind::Nv12:
            SplitNV12ToPlanes(data, yWidth, yHeight, planeBuffer, uvPlane);
            break;
        case SubtypeKind::Yuy2:
            SplitYUY2ToPlanes(data, yWidth, yHeight, planeBuffer, uvPlane);
            break;
        case SubtypeKind::Uyvy:
            SplitUYVYToPlanes(data, yWidth, yHeight, planeBuffer, uvPlane);
            break;
        case SubtypeKind::Yvyu:
            SplitYVYUToPlanes(data, yWidth, yHeight, planeBuffer, uvPlane);
            break;
        default:
            SplitNV11ToPlanes(data, yWidth, yHeight, planeBuffer, uvPlane);
            break;
        }
        newFrame = true;
    }
    return S_OK;
}
