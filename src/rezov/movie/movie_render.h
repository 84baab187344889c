// The movie player's video renderer: accepts uncompressed RGB and YUV video
// and writes every drawn sample into memory of its own, a top-row-first frame
// buffer (YUV converted to 32-bit XRGB) and, where the graphics device can
// convert on the GPU, a Y plane and an interleaved UV plane. It raises a flag
// that the player polls; it draws nothing itself.
#pragma once

#include <atomic>
#include <vector>

#include "rezov/image/base_image.h"
#include "rezov/media/video_renderer.h"

extern const GUID MEDIATYPE_Video;
extern const GUID FORMAT_VideoInfo;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID MEDIASUBTYPE_RGB32;
extern const GUID MEDIASUBTYPE_YV12;
extern const GUID MEDIASUBTYPE_NV12;
extern const GUID MEDIASUBTYPE_YUY2;
extern const GUID MEDIASUBTYPE_UYVY;
extern const GUID MEDIASUBTYPE_YVYU;
extern const GUID MEDIASUBTYPE_NV11;
extern const GUID MEDIASUBTYPE_RGB565;
extern const GUID MEDIASUBTYPE_RGB555;
extern const GUID MEDIASUBTYPE_RGB8;

enum class SubtypeKind : int32_t {
    Rgb24 = 0,
    Rgb32 = 1,
    Yv12 = 2,
    Nv12 = 3,
    Yuy2 = 4,
    Uyvy = 5,
    Yvyu = 6,
    Nv11 = 7,
    Rgb565 = 8,
    Rgb555 = 9,
    Rgb8 = 10,
};

// Layout of the video information format block: rectangles, rates and frame
// time, then the bitmap header; an 8-bit source's palette follows the header.
constexpr uint32_t kVideoInfoWidthOffset = 52;
constexpr uint32_t kVideoInfoHeightOffset = 56;
constexpr uint32_t kVideoInfoHeaderSize = 88;
constexpr uint32_t kVideoInfoPaletteBytes = 256 * 4;
// Largest frame side accepted; keeps every buffer size well inside 32 bits.
constexpr int32_t kMaxMovieFrameSide = 8192;

class D_CMovieRender final : public D_CBaseVideoRenderer {
public:
    D_CMovieRender();
    ~D_CMovieRender() override;

    HRESULT AcceptsMediaType(const MediaTypeRecord *type) override;
    HRESULT ApplyMediaType(const MediaTypeRecord *type) override;
    HRESULT RenderFrame(D_IMediaSample *sample) override;

    // The streaming thread writes the buffers and their format holding
    // RendererLock(); the player reads them and clears the new-frame flag
    // holding it too, and shows its own copy of the frame (TakePlayerFrame).
    bool NewFrame() const { return newFrame; }
    void ClearNewFrame() { newFrame = false; }
    const uint8_t *FrameBuffer() const { return frameBuffer; }
    const uint8_t *PlaneBuffer() const { return planeBuffer; }
    const uint8_t *UvPlane() const { return uvPlane; }
    const uint32_t *Palette() const { return palette; }
    SubtypeKind Kind() const { return subtypeKind; }
    bool FormatReady() const { return formatReady; }
    bool YuvSource() const { return yuvSource; }
    bool BottomUp() const { return bottomUp; }
    int32_t FrameWidth() const { return frameWidth; }
    int32_t FrameHeight() const { return frameHeight; }
    int32_t FramePitch() const { return framePitch; }
    int32_t YWidth() const { return yWidth; }
    int32_t YHeight() const { return yHeight; }
    int32_t YPitch() const { return yPitch; }
    int32_t UvWidth() const { return uvWidth; }
    int32_t UvHeight() const { return uvHeight; }
    int32_t UvPitch() const { return uvPitch; }
    // Copies the frame buffer into the player's copy when it was written
    // since the last copy, and returns the copy (null without a frame
    // buffer). Called with RendererLock() held; only the player's thread
    // touches the copy, so it stays whole while the player shows it.
    uint8_t *TakePlayerFrame();
    size_t PlaneBufferBytes() const;
    // Bytes one sample must hold for the applied type.
    size_t SampleFrameBytes() const;
    // Where the graphics device's shader level comes from; tests set their own.
    void SetShaderLevelSource(int (*source)()) { shaderLevelSource = source; }

private:
    void EnsureFrameBuffers();
    void FreeFrameBuffers();
    void ConvertIntoFrameBuffer(const uint8_t *data);

    int (*shaderLevelSource)();

    bool formatReady = false;
    bool planesUnavailable = false;
    bool rgbFrameMade = false;
    bool yuvSource = false;
    SubtypeKind subtypeKind = SubtypeKind::Rgb24;
    uint32_t palette[256] = {};
    uint8_t *frameBuffer = nullptr;
    uint8_t *planeBuffer = nullptr;
    uint8_t *uvPlane = nullptr;
    std::atomic<bool> newFrame{false};
    bool frameBufferWritten = false; // since the player's last copy
    std::vector<uint8_t> playerFrame;
    bool bottomUp = false;
    int32_t frameWidth = 0, frameHeight = 0, framePitch = 0;
    int32_t yWidth = 0, yHeight = 0, yPitch = 0;
    int32_t uvWidth = 0, uvHeight = 0, uvPitch = 0;
};

// Makes a movie renderer; result (when given) is set to S_OK.
D_CMovieRender *CreateMovieRender(HRESULT *result);
