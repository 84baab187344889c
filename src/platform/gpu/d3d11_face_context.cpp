// The Direct3D 11 face's immediate context: bindings, state, draws, copies,
// maps and clears on the OpenGL core.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/block_textures.h"
#include "platform/gpu/d3d11_face_objects.h"
#include "platform/sdl_window.h"

using namespace d3d11_face;

// ---------------------------------------------------------------------------
// Immediate context

void ID3D11DeviceContext::VSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer *const *buffers) {
    ContextImpl *c = Context(this);
    // Slots that would fall past kVsSlots are dropped without error. A null array clears every
    // slot in range. Nothing reaches OpenGL here: only the recorded table and the dirty bit
    // change.
    for (uint32_t i = 0; i < count && slot + i < kVsSlots; ++i) {
        c->state.vsBuffers[slot + i] = static_cast<const BufferImpl *>(buffers ? buffers[i] : nullptr);
    }
    c->dirty |= kDirtyBuffers;
}

// The same pattern as the vertex stage, writing the pixel table. It uses the kVsSlots bound as it
// stands.
void ID3D11DeviceContext::PSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer *const *buffers) {
    ContextImpl *c = Context(this);
    for (uint32_t i = 0; i < count && slot + i < kVsSlots; ++i) {
        c->state.psBuffers[slot + i] = static_cast<const BufferImpl *>(buffers ? buffers[i] : nullptr);
    }
    c->dirty |= kDirtyBuffers;
}

// Texture units serve every stage at once, so the three stages share one table.
void ID3D11DeviceContext::PSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views) {
    ContextImpl *c = Context(this);
    for (uint32_t i = 0; i < count && first + i < kResourceSlots; ++i) {
        // A null array clears the slots. Because the table is shared, this also replaces what the
        // vertex and geometry stages see at those slots.
        c->state.resources[first + i] = views ? views[i] : nullptr;
    }
    c->dirty |= kDirtyResources;
}

void ID3D11DeviceContext::VSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views) {
    // For example, VSSetShaderResources(0, 1, &a) followed by PSSetShaderResources(0, 1, &b)
    // leaves slot 0 holding b for the vertex stage too.
    PSSetShaderResources(first, count, views);
}

void ID3D11DeviceContext::GSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views) {
    PSSetShaderResources(first, count, views);
}

void ID3D11DeviceContext::PSSetSamplers(uint32_t first, uint32_t count, ID3D11SamplerState *const *samplers) {
    ContextImpl *c = Context(this);
    for (uint32_t i = 0; i < count && first + i < kSamplerSlots; ++i) {
        // Sampler slot N pairs with shader-resource slot N through the sampler uniform's trailing
        // number, so both tables are indexed alike.
        c->state.samplers[first + i] = static_cast<const SamplerStateImpl *>(samplers ? samplers[i] : nullptr);
    }
    c->dirty |= kDirtySamplers;
}

void ID3D11DeviceContext::VSSetShader(ID3D11VertexShader *shader, void *, uint32_t) {
    // The instance arguments are ignored. Changing any stage's shader also marks the input dirty,
    // so the vertex input binding is worked out again against the new program set.
    ContextImpl *c = Context(this);
    c->state.vs = static_cast<const VertexShaderImpl *>(shader);
    c->dirty |= kDirtyProgram | kDirtyInput;
}

void ID3D11DeviceContext::GSSetShader(ID3D11GeometryShader *shader, void *, uint32_t) {
    ContextImpl *c = Context(this);
    c->state.gs = static_cast<const GeometryShaderImpl *>(shader);
    c->dirty |= kDirtyProgram | kDirtyInput;
}

void ID3D11DeviceContext::PSSetShader(ID3D11PixelShader *shader, void *, uint32_t) {
    ContextImpl *c = Context(this);
    c->state.ps = static_cast<const PixelShaderImpl *>(shader);
    c->dirty |= kDirtyProgram | kDirtyInput;
}

// These three bodies are empty: the stages have no state to record, so any argument, null or not,
// is accepted and forgotten.
void ID3D11DeviceContext::HSSetShader(void *, void *, uint32_t) {}
void ID3D11DeviceContext::DSSetShader(void *, void *, uint32_t) {}
void ID3D11DeviceContext::CSSetShader(void *, void *, uint32_t) {}

void ID3D11DeviceContext::Draw(uint32_t vertexCount, uint32_t firstVertex) {
    ContextImpl *c = Context(this);
    // Topology reads the stored value at each draw, because IASetPrimitiveTopology sets no dirty
    // bit. A value it cannot map gives kNoTopology, and the draw is dropped silently, as it is for
    // a zero count or when PrepareDraw fails.
    const GLenum mode = Topology(c->state.topology);
    if (vertexCount == 0 || mode == kNoTopology || !c->PrepareDraw()) {
        return;
    }
    Gl().DrawArrays(mode, static_cast<GLint>(firstVertex), static_cast<GLsizei>(vertexCount));
}

void ID3D11DeviceContext::DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) {
    ContextImpl *c = Context(this);
    const GLenum mode = Topology(c->state.topology);
    // Besides the checks Draw makes, an indexed draw also needs a bound index buffer.
    if (indexCount == 0 || mode == kNoTopology || c->state.indexBuffer == nullptr || !c->PrepareDraw()) {
        return;
    }
    // Only R32_UINT reads 32-bit indices. Every other format, UNKNOWN included, is read as 16-bit.
    const bool wide = c->state.indexFormat == DXGI_FORMAT_R32_UINT;
    // The byte offset into the bound element buffer. For example, indexOffset 64 with firstIndex
    // 10 and 16-bit indices gives 64 + 10 * 2 = 84.
    const uintptr_t start = c->state.indexOffset + static_cast<uintptr_t>(firstIndex) * (wide ? 4 : 2);
    // With an element buffer bound, OpenGL takes the offset in place of a pointer. baseVertex is
    // added to each fetched index.
    Gl().DrawElementsBaseVertex(mode, static_cast<GLsizei>(indexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                reinterpret_cast<const void *>(start), baseVertex);
}

HRESULT ID3D11DeviceContext::Map(ID3D11Resource *resource, uint32_t subresource, int mapType, uint32_t,
                                 D3D11_MAPPED_SUBRESOURCE *mapped) {
    // A missing context is reported as E_INVALIDARG, like a null argument.
    if (resource == nullptr || mapped == nullptr || !EnsureCurrent()) {
        return E_INVALIDARG;
    }
    *mapped = {};
    if (resource->Kind() == GpuObjectKind::Buffer) {
        auto *buffer = static_cast<BufferImpl *>(resource);
        // A buffer can be mapped only once at a time. A second Map returns E_FAIL until Unmap
        // clears the flag.
        if (buffer->mapped) {
            return E_FAIL;
        }
        // A staging buffer is mapped by handing out a pointer into its CPU copy, with no OpenGL
        // call and with any map type.
        if (buffer->desc.Usage == D3D11_USAGE_STAGING) {
            mapped->pData = buffer->memory.data();
        } else {
            // Any other buffer maps only if it is dynamic and the map type is WRITE_DISCARD or
            // WRITE_NO_OVERWRITE. Reads, plain writes, and default or immutable buffers get
            // E_INVALIDARG.
            if (buffer->desc.Usage != D3D11_USAGE_DYNAMIC ||
                (mapType != D3D11_MAP_WRITE_DISCARD && mapType != D3D11_MAP_WRITE_NO_OVERWRITE)) {
                return E_INVALIDARG;
            }
            // DISCARD lets OpenGL drop the old contents. NO_OVERWRITE maps unsynchronized, so the
            // caller must leave alone any bytes that earlier draws still read.
            const GLbitfield access =
                GL_MAP_WRITE_BIT |
                (mapType == D3D11_MAP_WRITE_DISCARD ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
            // The copy-write target is used so the vertex-array and element-array bindings of
            // draws stay as they were.
            Gl().BindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
            // The whole buffer is mapped from byte 0, whatever the map type.
            mapped->pData = Gl().MapBufferRange(GL_COPY_WRITE_BUFFER, 0, buffer->desc.ByteWidth, access);
            if (mapped->pData == nullptr) {
                // The pending OpenGL error is taken here so it is not left behind. The failure is
                // then reported as E_OUTOFMEMORY.
                TakeGlError();
                return E_OUTOFMEMORY;
            }
        }
        // For a buffer, both pitches are the full byte width.
        mapped->RowPitch = mapped->DepthPitch = buffer->desc.ByteWidth;
        buffer->mapped = true;
        return S_OK;
    }
    // Textures other than 2D ones cannot be mapped.
    if (resource->Kind() != GpuObjectKind::Texture2D) {
        return E_INVALIDARG;
    }
    auto *texture = static_cast<Texture2DImpl *>(resource);
    uint32_t level = 0;
    ResourceAndLevel(resource, subresource, &level);
    // Only a texture with a CPU copy can be mapped. mappedLevel is -1 when nothing is mapped, so a
    // second Map fails until Unmap.
    if (texture->memory.empty() || texture->mappedLevel >= 0 || subresource >= texture->memory.size()) {
        return E_INVALIDARG;
    }
    mapped->pData = texture->memory[subresource].data();
    // The row pitch comes from the level's width. The depth pitch is the byte size of that
    // subresource's whole image.
    mapped->RowPitch = RowBytes(texture, level);
    mapped->DepthPitch = static_cast<uint32_t>(texture->memory[subresource].size());
    // Recording the subresource lets Unmap upload the right image. Unmap ignores its own
    // subresource argument.
    texture->mappedLevel = static_cast<int>(subresource);
    return S_OK;
}

void ID3D11DeviceContext::Unmap(ID3D11Resource *resource, uint32_t) {
    if (resource == nullptr || !EnsureCurrent()) {
        return;
    }
    if (resource->Kind() == GpuObjectKind::Buffer) {
        auto *buffer = static_cast<BufferImpl *>(resource);
        // Only a buffer that is mapped and has an OpenGL name is unmapped through OpenGL.
        if (buffer->mapped && buffer->name != 0) {
            Gl().BindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
            Gl().UnmapBuffer(GL_COPY_WRITE_BUFFER);
        }
        // The flag is cleared even when nothing was mapped, so an extra Unmap does no harm.
        buffer->mapped = false;
        return;
    }
    if (resource->Kind() == GpuObjectKind::Texture2D) {
        auto *texture = static_cast<Texture2DImpl *>(resource);
        // Only a dynamic texture is uploaded on Unmap. Any other keeps its data in the CPU copy,
        // where CopyResource reads it.
        if (texture->mappedLevel >= 0 && texture->desc.Usage == D3D11_USAGE_DYNAMIC) {
            const auto sub = static_cast<uint32_t>(texture->mappedLevel);
            // Subresources count level first, then slice. For example, with MipLevels 3,
            // subresource 7 is level 7 % 3 = 1 of slice 7 / 3 = 2.
            const uint32_t level = sub % texture->desc.MipLevels;
            UploadLevel(texture, level, texture->memory[sub].data(), RowBytes(texture, level),
                        sub / texture->desc.MipLevels);
        }
        // Resetting to -1 allows the next Map.
        texture->mappedLevel = -1;
    }
}

void ID3D11DeviceContext::IASetInputLayout(ID3D11InputLayout *layout) {
    ContextImpl *c = Context(this);
    c->state.layout = static_cast<const InputLayoutImpl *>(layout);
    c->dirty |= kDirtyInput;
}

void ID3D11DeviceContext::IASetVertexBuffers(uint32_t slot, uint32_t count, ID3D11Buffer *const *buffers,
                                             const uint32_t *strides, const uint32_t *offsets) {
    // Only slot 0 with a count of at least 1 is taken. Any other call is ignored, so count 0 does
    // not unbind.
    if (slot != 0 || count == 0) {
        return; // one vertex stream
    }
    ContextImpl *c = Context(this);
    // Null arrays give a null buffer, stride 0 and offset 0.
    c->state.vertexBuffer = static_cast<const BufferImpl *>(buffers ? buffers[0] : nullptr);
    c->state.stride = strides ? strides[0] : 0;
    c->state.offset = offsets ? offsets[0] : 0;
    c->dirty |= kDirtyInput;
}

void ID3D11DeviceContext::IASetIndexBuffer(ID3D11Buffer *buffer, int format, uint32_t offset) {
    ContextImpl *c = Context(this);
    c->state.indexBuffer = static_cast<const BufferImpl *>(buffer);
    c->state.indexFormat = format;
    c->state.indexOffset = offset;
    c->dirty |= kDirtyInput;
}

void ID3D11DeviceContext::IASetPrimitiveTopology(int topology) {
    // No dirty bit is set, because both draw calls read the topology directly.
    Context(this)->state.topology = topology;
}

void ID3D11DeviceContext::OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView *const *views,
                                             ID3D11DepthStencilView *depth) {
    ContextImpl *c = Context(this);
    // All eight slots are rewritten. For example, with count 2, slots 2 to 7 become null.
    for (uint32_t i = 0; i < 8; ++i) {
        c->state.targets[i] = i < count && views != nullptr ? views[i] : nullptr;
    }
    // The depth view is replaced even when it is null, which unbinds depth.
    c->state.depth = depth;
    c->dirty |= kDirtyTargets;
}

void ID3D11DeviceContext::OMSetBlendState(ID3D11BlendState *state, const float factor[4], uint32_t) {
    ContextImpl *c = Context(this);
    c->state.blend = static_cast<const BlendStateImpl *>(state);
    for (int i = 0; i < 4; ++i) {
        // A null factor means 1, 1, 1, 1. The sample mask is ignored.
        c->state.blendFactor[i] = factor != nullptr ? factor[i] : 1.0f;
    }
    c->dirty |= kDirtyBlend;
}

void ID3D11DeviceContext::OMSetDepthStencilState(ID3D11DepthStencilState *state, uint32_t stencilRef) {
    ContextImpl *c = Context(this);
    c->state.depthStencil = static_cast<const DepthStencilStateImpl *>(state);
    c->state.stencilRef = stencilRef;
    c->dirty |= kDirtyDepth;
}

void ID3D11DeviceContext::RSSetState(ID3D11RasterizerState *state) {
    ContextImpl *c = Context(this);
    c->state.rasterizer = static_cast<const RasterizerStateImpl *>(state);
    c->dirty |= kDirtyRasterizer;
}

void ID3D11DeviceContext::RSSetViewports(uint32_t count, const D3D11_VIEWPORT *viewports) {
    if (count == 0 || viewports == nullptr) {
        return;
    }
    ContextImpl *c = Context(this);
    // Only the first viewport is kept. Later entries are ignored.
    c->state.viewport = viewports[0];
    c->dirty |= kDirtyViewport;
}

void ID3D11DeviceContext::CopyResource(ID3D11Resource *destination, ID3D11Resource *source) {
    // Every refusal is silent: null arguments, copying an object onto itself, no live device, no
    // current context, or two different kinds.
    if (destination == nullptr || source == nullptr || destination == source || liveDevice == nullptr ||
        !EnsureCurrent() || destination->Kind() != source->Kind()) {
        return;
    }
    if (source->Kind() == GpuObjectKind::Buffer) {
        auto *to = static_cast<BufferImpl *>(destination);
        auto *from = static_cast<BufferImpl *>(source);
        // The shorter of the two widths is copied.
        const uint32_t bytes = std::min(to->desc.ByteWidth, from->desc.ByteWidth);
        // Four paths, by where each side keeps its bytes. CPU to CPU uses memcpy. A GPU source
        // with a CPU destination is read back. A CPU source with a GPU destination is uploaded.
        // GPU to GPU copies between buffers on the GPU.
        if (!to->memory.empty() && !from->memory.empty()) {
            std::memcpy(to->memory.data(), from->memory.data(), bytes);
        } else if (!to->memory.empty()) {
            Gl().BindBuffer(GL_COPY_READ_BUFFER, from->name);
            Gl().GetBufferSubData(GL_COPY_READ_BUFFER, 0, bytes, to->memory.data());
        } else if (!from->memory.empty()) {
            Gl().BindBuffer(GL_COPY_WRITE_BUFFER, to->name);
            Gl().BufferSubData(GL_COPY_WRITE_BUFFER, 0, bytes, from->memory.data());
        } else {
            Gl().BindBuffer(GL_COPY_READ_BUFFER, from->name);
            Gl().BindBuffer(GL_COPY_WRITE_BUFFER, to->name);
            Gl().CopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, bytes);
        }
        return;
    }
    if (source->Kind() != GpuObjectKind::Texture2D) {
        return;
    }
    auto *to = static_cast<Texture2DImpl *>(destination);
    auto *from = static_cast<Texture2DImpl *>(source);
    // Sizes, format entry and slice count must match. Mip counts may differ, and only the smaller
    // count of levels is copied.
    if (to->desc.Width != from->desc.Width || to->desc.Height != from->desc.Height || to->format != from->format ||
        to->Slices() != from->Slices()) {
        return;
    }
    const uint32_t levels = std::min(to->desc.MipLevels, from->desc.MipLevels);
    // sub steps level fastest, and each side's index is rebuilt from its own MipLevels. For
    // example, copying a 1-mip texture into a 3-mip one with six slices: sub 4 is slice 4, so
    // toSub = 0 + 4 * 3 = 12 and fromSub = 4.
    for (uint32_t sub = 0; sub < levels * to->Slices(); ++sub) {
        const uint32_t level = sub % levels;
        const uint32_t slice = sub / levels;
        const uint32_t toSub = level + slice * to->desc.MipLevels;
        const uint32_t fromSub = level + slice * from->desc.MipLevels;
        // Staging textures keep every subresource in CPU memory. Others live only in their OpenGL
        // texture.
        const bool toMemory = to->desc.Usage == D3D11_USAGE_STAGING;
        const bool fromMemory = from->desc.Usage == D3D11_USAGE_STAGING;
        if (toMemory && fromMemory) {
            to->memory[toSub] = from->memory[fromSub];
        } else if (toMemory) {
            ReadLevel(from, level, to->memory[toSub].data(), slice);
        } else if (fromMemory) {
            UploadLevel(to, level, from->memory[fromSub].data(), RowBytes(from, level), slice);
        } else if (BindScratch(GL_READ_FRAMEBUFFER, 0, from, level, slice) &&
                   BindScratch(GL_DRAW_FRAMEBUFFER, 1, to, level, slice)) {
            const auto w = static_cast<GLint>(MipSize(from->desc.Width, level));
            const auto h = static_cast<GLint>(MipSize(from->desc.Height, level));
            Gl().BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
}

bool GpuCopyTextureRect(ID3D11Texture2D *destination, uint32_t destinationSub, ID3D11Texture2D *source,
                        uint32_t sourceSub, const FaceRect &rect) {
    // An empty or inverted rectangle returns false, as do null arguments, copying onto itself, no
    // live device and no current context.
    if (destination == nullptr || source == nullptr || destination == source || liveDevice == nullptr ||
        !EnsureCurrent() || rect.left >= rect.right || rect.top >= rect.bottom) {
        return false;
    }
    auto *to = static_cast<Texture2DImpl *>(destination);
    auto *from = static_cast<Texture2DImpl *>(source);
    // Staging textures have no image to bind. A zero mip count is refused here before it could be
    // used as the divisor below.
    if (to->desc.Usage == D3D11_USAGE_STAGING || from->desc.Usage == D3D11_USAGE_STAGING || to->desc.MipLevels == 0 ||
        from->desc.MipLevels == 0) {
        return false;
    }
    // As elsewhere, the level is the subresource modulo the mip count, and the slice is the
    // quotient.
    const uint32_t toLevel = destinationSub % to->desc.MipLevels;
    const uint32_t fromLevel = sourceSub % from->desc.MipLevels;
    if (!BindScratch(GL_READ_FRAMEBUFFER, 0, from, fromLevel, sourceSub / from->desc.MipLevels) ||
        !BindScratch(GL_DRAW_FRAMEBUFFER, 1, to, toLevel, destinationSub / to->desc.MipLevels)) {
        return false;
    }
    // Every texture holds its first row first, so both sides use the same rows.
    Gl().ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Both sides use the same rectangle with no flip. GL_NEAREST with equal sizes means no
    // filtering takes place.
    Gl().BlitFramebuffer(rect.left, rect.top, rect.right, rect.bottom, rect.left, rect.top, rect.right, rect.bottom,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The colour mask and framebuffer bindings were changed above, so the next draw must restore
    // them.
    if (liveContext != nullptr) {
        liveContext->dirty |= kDirtyBlend | kDirtyTargets;
    }
    return true;
}

void ID3D11DeviceContext::UpdateSubresource(ID3D11Resource *resource, uint32_t subresource, const D3D11_BOX *box,
                                            const void *data, uint32_t rowPitch, uint32_t depthPitch) {
    if (resource == nullptr || data == nullptr || !EnsureCurrent()) {
        return;
    }
    if (resource->Kind() == GpuObjectKind::Buffer) {
        auto *buffer = static_cast<BufferImpl *>(resource);
        // For buffers, the box's left and right are byte offsets, and its other fields are
        // ignored. For example, left 16 and right 48 write 32 bytes at offset 16.
        const uint32_t start = box != nullptr ? box->left : 0;
        const uint32_t end = box != nullptr ? box->right : buffer->desc.ByteWidth;
        // An empty box, or one running past the buffer's end, is ignored silently.
        if (start >= end || end > buffer->desc.ByteWidth) {
            return;
        }
        // Buffers with a CPU copy are updated in memory only.
        if (!buffer->memory.empty()) {
            std::memcpy(buffer->memory.data() + start, data, end - start);
            return;
        }
        Gl().BindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
        Gl().BufferSubData(GL_COPY_WRITE_BUFFER, start, end - start, data);
        return;
    }
    if (resource->Kind() == GpuObjectKind::Texture3D) {
        auto *texture = static_cast<Texture3DImpl *>(resource);
        const D3D11_BOX whole{0, 0, 0, texture->desc.Width, texture->desc.Height, texture->desc.Depth};
        const D3D11_BOX &b = box != nullptr ? *box : whole;
        // The box must be non-empty and inside the volume. Otherwise nothing is written.
        if (b.right > texture->desc.Width || b.bottom > texture->desc.Height || b.back > texture->desc.Depth ||
            b.left >= b.right || b.top >= b.bottom || b.front >= b.back) {
            return;
        }
        // The image height is given in rows. For example, rowPitch 256 with depthPitch 16384 gives
        // 64 rows per depth slice. A zero rowPitch gives 0.
        SetUnpackPitch(rowPitch, texture->format->bytes, rowPitch != 0 ? depthPitch / rowPitch : 0);
        Gl().BindTexture(GL_TEXTURE_3D, texture->texture);
        Gl().TexSubImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(b.left), static_cast<GLint>(b.top),
                           static_cast<GLint>(b.front), static_cast<GLsizei>(b.right - b.left),
                           static_cast<GLsizei>(b.bottom - b.top), static_cast<GLsizei>(b.back - b.front),
                           texture->format->pixelFormat, texture->format->type, data);
        // BindTexture has changed a texture unit's binding, so ForgetBoundResources runs before
        // returning.
        ForgetBoundResources();
        return;
    }
    auto *texture = static_cast<Texture2DImpl *>(resource);
    uint32_t level = 0;
    ResourceAndLevel(resource, subresource, &level);
    // The update is ignored when the subresource is past the last level of the last slice, when
    // there is no OpenGL texture, or when the texture is multisampled.
    if (subresource >= texture->desc.MipLevels * texture->Slices() || texture->texture == 0 ||
        texture->Multisampled()) {
        return;
    }
    const uint32_t width = MipSize(texture->desc.Width, level);
    const uint32_t height = MipSize(texture->desc.Height, level);
    const D3D11_BOX whole{0, 0, 0, width, height, 1};
    const D3D11_BOX &b = box != nullptr ? *box : whole;
    // The box is checked against the size of the chosen mip level, not the top level.
    if (b.right > width || b.bottom > height || b.left >= b.right || b.top >= b.bottom) {
        return;
    }
    if (texture->format->blockBytes != 0) {
        // Whole blocks only: the box starts on a block and ends on one or at the image's edge.
        const FaceRect rect{static_cast<int32_t>(b.left), static_cast<int32_t>(b.top), static_cast<int32_t>(b.right),
                            static_cast<int32_t>(b.bottom)};
        // For example, on a 10 x 6 level, a box from x 4 to 10 passes because it ends at the edge.
        // A box from x 2 to 6 is refused.
        if (!IsWholeBlockRect(rect, width, height)) {
            return;
        }
        const std::vector<uint8_t> blocks =
            PackBlockRows(texture->format->blockBytes, data, rowPitch, b.right - b.left, b.bottom - b.top);
        SetUnpackPitch(0, 1, 0);
        Gl().BindTexture(texture->Target(), texture->texture);
        // The slice chooses the image target, so a cube face gets its own target.
        Gl().CompressedTexSubImage2D(texture->ImageTarget(subresource / texture->desc.MipLevels),
                                     static_cast<GLint>(level), static_cast<GLint>(b.left), static_cast<GLint>(b.top),
                                     static_cast<GLsizei>(b.right - b.left), static_cast<GLsizei>(b.bottom - b.top),
                                     texture->format->internal, static_cast<GLsizei>(blocks.size()), blocks.data());
        ForgetBoundResources();
        return;
    }
    // Uncompressed rows are read with the caller's row pitch. A pitch that is not a whole number
    // of pixels cannot be expressed this way.
    SetUnpackPitch(rowPitch, texture->format->bytes, 0);
    Gl().BindTexture(texture->Target(), texture->texture);
    Gl().TexSubImage2D(texture->ImageTarget(subresource / texture->desc.MipLevels), static_cast<GLint>(level),
                       static_cast<GLint>(b.left), static_cast<GLint>(b.top), static_cast<GLsizei>(b.right - b.left),
                       static_cast<GLsizei>(b.bottom - b.top), texture->format->pixelFormat, texture->format->type,
                       data);
    ForgetBoundResources();
}

void ID3D11DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView *view, const float colour[4]) {
    ContextImpl *c = Context(this);
    if (view == nullptr || colour == nullptr || liveDevice == nullptr || !EnsureCurrent()) {
        return;
    }
    // The view is bound alone on the draw framebuffer, replacing the draw's targets. Hence the
    // targets are marked dirty after the clear.
    BindSingleView(GL_DRAW_FRAMEBUFFER, view, false);
    Gl().ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); // a clear ignores the write mask
    Gl().ClearBufferfv(GL_COLOR, 0, colour);
    c->dirty |= kDirtyBlend | kDirtyTargets;
}

void ID3D11DeviceContext::ClearDepthStencilView(ID3D11DepthStencilView *view, uint32_t flags, float depth,
                                                uint8_t stencil) {
    ContextImpl *c = Context(this);
    if (view == nullptr || liveDevice == nullptr || !EnsureCurrent()) {
        return;
    }
    BindSingleView(GL_DRAW_FRAMEBUFFER, view, true);
    // OpenGL clears obey the depth and stencil write masks, so both are opened. The depth state is
    // marked dirty to restore them later.
    Gl().DepthMask(GL_TRUE);
    Gl().StencilMask(0xFF);
    const bool hasStencil = DepthAttachment(view) == GL_DEPTH_STENCIL_ATTACHMENT;
    // Both flags on a view with stencil give one combined clear. On a view without stencil, the
    // stencil flag is dropped. For example, a D32_FLOAT view with both flags clears depth only.
    if ((flags & D3D11_CLEAR_DEPTH) != 0 && (flags & D3D11_CLEAR_STENCIL) != 0 && hasStencil) {
        Gl().ClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
    } else if ((flags & D3D11_CLEAR_DEPTH) != 0) {
        Gl().ClearBufferfv(GL_DEPTH, 0, &depth);
    } else if ((flags & D3D11_CLEAR_STENCIL) != 0 && hasStencil) {
        const GLint value = stencil;
        Gl().ClearBufferiv(GL_STENCIL, 0, &value);
    }
    c->dirty |= kDirtyDepth | kDirtyTargets;
}

void ID3D11DeviceContext::ResolveSubresource(ID3D11Resource *destination, uint32_t, ID3D11Resource *source,
                                             uint32_t sourceSub, int) {
    if (destination == nullptr || source == nullptr || destination->Kind() != GpuObjectKind::Texture2D ||
        source->Kind() != GpuObjectKind::Texture2D || liveDevice == nullptr || !EnsureCurrent()) {
        return;
    }
    auto *to = static_cast<Texture2DImpl *>(destination);
    auto *from = static_cast<Texture2DImpl *>(source);
    // A plain source is read at the mip level and slice of its subresource.
    const uint32_t mips = std::max(from->desc.MipLevels, 1u);
    // A multisampled source is always read at level 0 of slice 0, and sourceSub is ignored. For
    // example, a plain source with 4 mips and sourceSub 5 is read at level 1 of slice 1.
    const uint32_t level = from->Multisampled() ? 0 : sourceSub % mips;
    const uint32_t slice = from->Multisampled() ? 0 : sourceSub / mips;
    const uint32_t w = MipSize(from->desc.Width, level);
    const uint32_t h = MipSize(from->desc.Height, level);
    // The destination's top size must equal the source level's size exactly. The result goes to
    // level 0 of the destination, whatever destinationSub says.
    if (to->desc.Width != w || to->desc.Height != h) {
        return;
    }
    if (slice < from->Slices() && BindScratch(GL_READ_FRAMEBUFFER, 0, from, level, slice) &&
        BindScratch(GL_DRAW_FRAMEBUFFER, 1, to, 0)) {
        const auto gw = static_cast<GLint>(w);
        const auto gh = static_cast<GLint>(h);
        // Blitting from a multisampled framebuffer into a single-sample one is what resolves the
        // samples.
        Gl().BlitFramebuffer(0, 0, gw, gh, 0, 0, gw, gh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
}

void ID3D11DeviceContext::ClearState() {
    ContextImpl *c = Context(this);
    // Every binding returns to ContextState's defaults. Marking everything dirty makes the next
    // draw reapply all of them.
    c->state = ContextState{};
    c->dirty = kDirtyAll;
}

void ID3D11DeviceContext::Flush() {
    // Without a current context, Flush does nothing.
    if (EnsureCurrent()) {
        Gl().Flush();
    }
}
