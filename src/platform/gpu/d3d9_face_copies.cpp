// The Direct3D 9 face's surface copies: read-backs of render targets,
// surface updates, and stretched copies between surfaces (block formats and
// video surfaces included), scaled on the processor where the other face
// cannot copy.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gpu/d3d9_face_objects.h"

using namespace d3d9_face;

// Copies a GPU-backed render target into a memory-only surface of the same size and format; the
// destination must have no texture. A failed read-back is reported as device loss.
HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9 *renderTarget, IDirect3DSurface9 *destination) {
    DeviceImpl *device = Device(this);
    SurfaceImpl *source = Surface(renderTarget);
    SurfaceImpl *target = Surface(destination);
    if (source == nullptr || target == nullptr || source->texture == nullptr || target->texture != nullptr ||
        source->desc.Width != target->desc.Width || source->desc.Height != target->desc.Height ||
        source->desc.Format != target->desc.Format) {
        return D3DERR_INVALIDCALL;
    }
    return device->ReadBack(source, &target->memory) ? D3D_OK : D3DERR_DEVICELOST;
}

// Sends a memory surface to a GPU-backed surface of the same format through StretchRect with point
// sampling. A null source rectangle becomes the whole source. A null destination rectangle is
// passed on, and StretchRect then takes the whole destination, so a smaller source is stretched to
// fill it.
HRESULT IDirect3DDevice9::UpdateSurface(IDirect3DSurface9 *source, const FaceRect *sourceRect,
                                        IDirect3DSurface9 *destination, const FaceRect *destinationRect) {
    SurfaceImpl *from = Surface(source);
    SurfaceImpl *to = Surface(destination);
    if (from == nullptr || to == nullptr || from->texture != nullptr || to->texture == nullptr ||
        from->desc.Format != to->desc.Format) {
        return D3DERR_INVALIDCALL;
    }
    const FaceRect whole{0, 0, static_cast<int32_t>(from->desc.Width), static_cast<int32_t>(from->desc.Height)};
    return StretchRect(source, sourceRect != nullptr ? sourceRect : &whole, destination, destinationRect,
                       D3DTEXF_POINT);
}

namespace {

// Rounds to the nearest integer and clamps to 0..255; for example, 260.4 gives 255 and -3.2 gives
// 0.
uint8_t VideoChannel(float value) {
    return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(value)), 0, 255));
}

// A whole video surface as 32-bit pixels (bytes blue, green, red, 255),
// video-range BT.601.
std::vector<uint8_t> VideoToColour(const SurfaceImpl *surface) {
    const int width = static_cast<int>(surface->desc.Width);
    const int height = static_cast<int>(surface->desc.Height);
    const size_t pitch = surface->Pitch();
    const uint8_t *memory = surface->memory.data();
    // The planar layout is all luma rows, then the V plane, then the U plane; each chroma plane
    // has half the pitch and half the rows.
    const uint8_t *vPlane = memory + pitch * static_cast<size_t>(height);
    const uint8_t *uPlane = vPlane + (pitch / 2) * static_cast<size_t>(height / 2);
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = memory + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            int luma = 0, u = 0, v = 0;
            // The packed formats hold two pixels in four bytes, and x / 2 selects the pair. For
            // example, with x = 5 the pair starts at byte 8, and YUY2 luma comes from pair[2]
            // because x & 1 is 1.
            const uint8_t *pair = row + static_cast<size_t>(x / 2) * 4;
            if (surface->desc.Format == D3DFMT_YUY2) {
                luma = pair[(x & 1) * 2];
                u = pair[1];
                v = pair[3];
            } else if (surface->desc.Format == D3DFMT_UYVY) {
                luma = pair[1 + (x & 1) * 2];
                u = pair[0];
                v = pair[2];
            } else {
                // One chroma sample serves a 2 by 2 block of pixels. For example, x = 5 and y = 3
                // read index 1 * (pitch / 2) + 2.
                const size_t chroma = static_cast<size_t>(y / 2) * (pitch / 2) + static_cast<size_t>(x / 2);
                luma = row[x];
                u = uPlane[chroma];
                v = vPlane[chroma];
            }
            // Luma 16 maps to 0 and 235 to about 255 (1.164383 * 219 is 255.0); the chroma values
            // are centred on 128.
            const float l = 1.164383f * static_cast<float>(luma - 16);
            const float cb = static_cast<float>(u - 128);
            const float cr = static_cast<float>(v - 128);
            uint8_t *pixel = &out[(static_cast<size_t>(y) * width + x) * 4];
            pixel[0] = VideoChannel(l + 2.017232f * cb);
            pixel[1] = VideoChannel(l - 0.391762f * cb - 0.812968f * cr);
            pixel[2] = VideoChannel(l + 1.596027f * cr);
            pixel[3] = 255;
        }
    }
    return out;
}

// Copies whole blocks, unscaled, between two surfaces of one block format:
// into the texture, and into the CPU copy where one is kept.
HRESULT CopyBlocks(DeviceImpl *device, SurfaceImpl *from, const FaceRect &sr, SurfaceImpl *to, const FaceRect &dr) {
    const int32_t width = sr.right - sr.left;
    const int32_t height = sr.bottom - sr.top;
    if (from->desc.Format != to->desc.Format || width != dr.right - dr.left || height != dr.bottom - dr.top ||
        !IsWholeBlockRect(sr, from->desc.Width, from->desc.Height) ||
        !IsWholeBlockRect(dr, to->desc.Width, to->desc.Height) || from->locked || to->locked ||
        from->memory.size() != from->MemoryBytes()) {
        return D3DERR_INVALIDCALL;
    }
    const uint8_t *start = from->memory.data() + from->Offset(sr.left, sr.top);
    // The destination's CPU copy is updated only when it is complete; a surface without one gets
    // the texture upload alone.
    if (to->memory.size() == to->MemoryBytes()) {
        const uint32_t row = BlockRowBytes(to->blockBytes, static_cast<uint32_t>(width));
        // y steps by 4 because each block row covers four pixel rows. For example, a 16-pixel-high
        // rectangle copies 4 rows of row bytes each.
        for (int32_t y = 0; y < height; y += 4) {
            std::memcpy(to->memory.data() + to->Offset(dr.left, dr.top + y),
                        start + static_cast<size_t>(y / 4) * from->Pitch(), row);
        }
    }
    if (to->texture != nullptr) {
        const D3D11_BOX box{static_cast<uint32_t>(dr.left),  static_cast<uint32_t>(dr.top),    0,
                            static_cast<uint32_t>(dr.right), static_cast<uint32_t>(dr.bottom), 1};
        // The source pitch is given as the row pitch because start points into the source's
        // memory.
        device->context->UpdateSubresource(to->texture, to->Subresource(), &box, start, from->Pitch(), 0);
    }
    return D3D_OK;
}

} // namespace

// Copies with scaling on the CPU: both sides are read into memory, the
// rectangle is resampled (nearest, or bilinear for 32-bit colour with a
// linear filter) and the destination uploaded. A video source is turned into
// colour first.
HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9 *source, const FaceRect *sourceRect,
                                      IDirect3DSurface9 *destination, const FaceRect *destinationRect, int filter) {
    // The copy path is chosen in order: validation, block copy, a GPU blit for identical
    // rectangles, then CPU resampling. Depth-stencil surfaces are refused on either side.
    DeviceImpl *device = Device(this);
    SurfaceImpl *from = Surface(source);
    SurfaceImpl *to = Surface(destination);
    if (from == nullptr || to == nullptr || (from->desc.Usage & D3DUSAGE_DEPTHSTENCIL) ||
        (to->desc.Usage & D3DUSAGE_DEPTHSTENCIL)) {
        return D3DERR_INVALIDCALL;
    }
    const bool video = IsVideoFormat(from->desc.Format);
    // A video source needs a 32-bit colour destination and must be unlocked. Otherwise only the
    // bytes per pixel must match, and pixels are copied raw even across formats.
    if (video ? (to->desc.Format != D3DFMT_X8R8G8B8 && to->desc.Format != D3DFMT_A8R8G8B8) || from->locked
              : from->bytes != to->bytes) {
        return D3DERR_INVALIDCALL;
    }
    // A rectangle must be non-empty and lie within the surface, with right and bottom exclusive.
    auto inside = [](const FaceRect &r, const SurfaceImpl *s) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= static_cast<int32_t>(s->desc.Width) && r.bottom <= static_cast<int32_t>(s->desc.Height);
    };
    const FaceRect sr = sourceRect != nullptr ? *sourceRect
                                              : FaceRect{0, 0, static_cast<int32_t>(from->desc.Width),
                                                         static_cast<int32_t>(from->desc.Height)};
    const FaceRect dr = destinationRect != nullptr ? *destinationRect
                                                   : FaceRect{0, 0, static_cast<int32_t>(to->desc.Width),
                                                              static_cast<int32_t>(to->desc.Height)};
    if (!inside(sr, from) || !inside(dr, to)) {
        return D3DERR_INVALIDCALL;
    }
    // Block formats on either side go to CopyBlocks, which then requires both sides to have the
    // same format, so a block format never reaches the per-pixel code.
    if (from->blockBytes != 0 || to->blockBytes != 0) {
        return CopyBlocks(device, from, sr, to, dr);
    }
    // The same rectangle between two surfaces of one format on the GPU: a blit.
    if (from->texture != nullptr && to->texture != nullptr && from->desc.Format == to->desc.Format &&
        sr.left == dr.left && sr.top == dr.top && sr.right == dr.right && sr.bottom == dr.bottom && !from->locked &&
        !to->locked && to->desc.MultiSampleType == D3DMULTISAMPLE_NONE &&
        GpuCopyTextureRect(to->texture, to->Subresource(), from->texture, from->Subresource(), sr)) {
        return D3D_OK;
    }
    std::vector<uint8_t> pixels;
    if (video) {
        pixels = VideoToColour(from);
    } else if (!device->ReadBack(from, &pixels)) {
        return D3DERR_INVALIDCALL;
    }
    // The destination is read back first, so pixels outside dr survive when the whole surface is
    // uploaded at the end.
    if (!device->ReadBack(to, &to->memory)) {
        return D3DERR_INVALIDCALL;
    }
    const int bytes = video ? 4 : from->bytes;
    // Pixels from VideoToColour are tightly packed at width times 4 bytes, with no surface pitch.
    const size_t sourcePitch = video ? static_cast<size_t>(from->desc.Width) * 4 : from->Pitch();
    const int dw = dr.right - dr.left;
    const int dh = dr.bottom - dr.top;
    const int sw = sr.right - sr.left;
    const int sh = sr.bottom - sr.top;
    // Bilinear filtering applies only to 4-byte pixels whose size changes. A same-size linear copy
    // takes the nearest path and so copies exactly.
    const bool linear = filter == D3DTEXF_LINEAR && bytes == 4 && (sw != dw || sh != dh);
    for (int y = 0; y < dh; ++y) {
        uint8_t *row = to->memory.data() + static_cast<size_t>(dr.top + y) * to->Pitch();
        for (int x = 0; x < dw; ++x) {
            uint8_t *out = row + static_cast<size_t>(dr.left + x) * bytes;
            // fx and fy map the destination pixel centre into source pixels relative to sr. For
            // example, with sw = 4 and dw = 2, x = 0 gives 0.5 and x = 1 gives 2.5.
            const float fx = (static_cast<float>(x) + 0.5f) * static_cast<float>(sw) / static_cast<float>(dw) - 0.5f;
            const float fy = (static_cast<float>(y) + 0.5f) * static_cast<float>(sh) / static_cast<float>(dh) - 0.5f;
            if (!linear) {
                // Nearest sampling uses integer scaling. For example, with sw = 4 and dw = 2, x =
                // 0 reads column 0 and x = 1 reads column 2; the min keeps the result inside the
                // rectangle.
                const int sx = sr.left + std::min(sw - 1, x * sw / dw);
                const int sy = sr.top + std::min(sh - 1, y * sh / dh);
                std::memcpy(out,
                            pixels.data() + static_cast<size_t>(sy) * sourcePitch + static_cast<size_t>(sx) * bytes,
                            static_cast<size_t>(bytes));
                continue;
            }
            // Clamping to the edge pixels, together with the clamped x1 and y1, keeps every read
            // inside sr.
            const float cx = std::clamp(fx, 0.0f, static_cast<float>(sw - 1));
            const float cy = std::clamp(fy, 0.0f, static_cast<float>(sh - 1));
            const int x0 = static_cast<int>(cx);
            const int y0 = static_cast<int>(cy);
            const int x1 = std::min(x0 + 1, sw - 1);
            const int y1 = std::min(y0 + 1, sh - 1);
            const float ax = cx - static_cast<float>(x0);
            const float ay = cy - static_cast<float>(y0);
            // The fixed stride of 4 holds because the linear path is taken only when bytes is 4.
            auto at = [&](int px, int py, int channel) {
                return static_cast<float>(pixels[static_cast<size_t>(sr.top + py) * sourcePitch +
                                                 static_cast<size_t>(sr.left + px) * 4 + channel]);
            };
            for (int c = 0; c < 4; ++c) {
                const float top = at(x0, y0, c) * (1 - ax) + at(x1, y0, c) * ax;
                const float bottom = at(x0, y1, c) * (1 - ax) + at(x1, y1, c) * ax;
                out[c] = static_cast<uint8_t>(std::lround(top * (1 - ay) + bottom * ay));
            }
        }
    }
    // The whole destination is uploaded from its refreshed memory.
    device->Upload(to, nullptr);
    return D3D_OK;
}

// A colour clear goes straight to the view only when there are no rectangles and the viewport
// covers render target 0 exactly. When count is 0, depth and stencil are cleared through the view
// whatever the viewport; the quad path handles colour only.
HRESULT IDirect3DDevice9::Clear(uint32_t count, const FaceRect *rects, uint32_t flags, uint32_t colour, float z,
                                uint32_t stencil) {
    DeviceImpl *device = Device(this);
    // A nonzero count with null rectangles is invalid.
    if (count != 0 && rects == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    float rgba[4];
    Colour(colour, rgba);
    // Rectangles and the viewport limit a clear: those are drawn as quads in
    // the colour; a whole-target clear goes straight to the views.
    const D3DVIEWPORT9 &vp = device->viewport;
    const SurfaceImpl *target = device->targets[0];
    const bool whole = count == 0 && target != nullptr && vp.X == 0 && vp.Y == 0 && vp.Width == target->desc.Width &&
                       vp.Height == target->desc.Height;
    if (whole || count == 0) {
        if ((flags & D3DCLEAR_TARGET) && target != nullptr && whole) {
            device->context->ClearRenderTargetView(target->target, rgba);
        }
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && device->depthSurface != nullptr) {
            device->context->ClearDepthStencilView(device->depthSurface->depth,
                                                   ((flags & D3DCLEAR_ZBUFFER) ? D3D11_CLEAR_DEPTH : 0) |
                                                       ((flags & D3DCLEAR_STENCIL) ? D3D11_CLEAR_STENCIL : 0),
                                                   z, static_cast<uint8_t>(stencil));
        }
        // Returns here for a whole clear, or when no colour was asked. A colour clear limited by
        // the viewport goes on to the quads.
        if (whole || !(flags & D3DCLEAR_TARGET)) {
            return D3D_OK;
        }
    }
    // A partial colour clear: untextured quads over the rectangles (or the viewport).
    std::vector<FaceRect> areas(rects, rects + count);
    if (count == 0) {
        areas.push_back({static_cast<int32_t>(vp.X), static_cast<int32_t>(vp.Y), static_cast<int32_t>(vp.X + vp.Width),
                         static_cast<int32_t>(vp.Y + vp.Height)});
    }
    // Saves every state the quad draw overwrites and restores it afterwards, so the caller's
    // states, shaders and declaration come back unchanged.
    uint32_t saved[kD3D9RenderStateCount];
    std::memcpy(saved, device->renderStates, sizeof(saved));
    const uint32_t savedFvf = device->fvf;
    DeclarationImpl *savedDeclaration = device->declaration;
    VertexShaderImpl *savedVs = device->vertexShader;
    PixelShaderImpl *savedPs = device->pixelShader;
    uint32_t savedStage[kD3D9StageStateCount];
    std::memcpy(savedStage, device->stageStates[0], sizeof(savedStage));
    device->declaration = nullptr;
    device->vertexShader = nullptr;
    device->pixelShader = nullptr;
    device->renderStates[D3DRS_ALPHABLENDENABLE] = 0;
    device->renderStates[D3DRS_ALPHATESTENABLE] = 0;
    device->renderStates[D3DRS_ZENABLE] = 0;
    device->renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    device->renderStates[D3DRS_COLORWRITEENABLE] = 0xF;
    device->stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    device->stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    device->stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    device->stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
    // Pre-transformed positions with a diffuse colour let the generated vertex shader map screen
    // pixels through the viewport, with no matrices.
    device->fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    struct V {
        float x, y, z, w;
        uint32_t c;
    };
    for (const FaceRect &r : areas) {
        // Direct3D 9 pixel centres sit on whole coordinates, so each edge goes half a pixel before
        // them; for example, left 10 becomes 9.5, and the vertex shader's half-pixel shift places
        // it on the pixel boundary.
        const float l = static_cast<float>(r.left) - 0.5f;
        const float t = static_cast<float>(r.top) - 0.5f;
        const float rr = static_cast<float>(r.right) - 0.5f;
        const float b = static_cast<float>(r.bottom) - 0.5f;
        const V quad[4] = {{l, t, 0, 1, colour}, {rr, t, 0, 1, colour}, {l, b, 0, 1, colour}, {rr, b, 0, 1, colour}};
        // Four vertices in the order top-left, top-right, bottom-left, bottom-right form two
        // triangles as a strip.
        device->Draw(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    }
    std::memcpy(device->renderStates, saved, sizeof(saved));
    std::memcpy(device->stageStates[0], savedStage, sizeof(savedStage));
    device->fvf = savedFvf;
    device->declaration = savedDeclaration;
    device->vertexShader = savedVs;
    device->pixelShader = savedPs;
    return D3D_OK;
}
