/*
 * Creates, fills and releases the Direct3D 11 textures behind graph tiles, using each tile's
 * record storage as a D3D11GraphTexture. Graphics_D3D11_CreateTexture builds, per tile, a texture
 * with every level and face and, when needed, a multisample surface. Drawable images also get a
 * render target view per face and level and, when needed, a depth texture with views; every tile
 * gets a shader view. Graphics_D3D11_BltImageToTexture hands an image to the shared tile walker,
 * which calls UploadNoMip or UploadWithMips; both convert pixels into scratch memory before
 * writing subresources. Release unbinds each tile's objects from the device state before dropping
 * them, then empties the record.
 */
#include "rezov/d3d11/graph_textures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "rezov/base/log.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/image/base_image.h"
#include "rezov/image/image_ops.h"
#include "rezov/image/pixel_convert.h"

// D3D11TileTexture reinterprets the tile record's storage, so the back end's record must fit
// inside it.
static_assert(sizeof(D3D11GraphTexture) <= sizeof(GraphTextureRecord), "the tile record holds the back end's form");

namespace {

constexpr uint32_t kMiscTextureCube = 0x4;

// Creation and uploads need both the device and its immediate context.
bool HasDevice() {
    return D3DObjects.device != nullptr && D3DObjects.immediateContext != nullptr;
}

// Formats into a 256-byte buffer, truncating longer text, then writes it to the log.
template <class... Args> void Logf(const char *format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    WriteLogUtf8(text);
}

// Kinds 1 to 7 are block-compressed. Kind 1 uses 8-byte blocks and the others 16, as the uploads
// below compute.
bool IsBlockKind(int kind) {
    return kind >= 1 && kind <= 7;
}

// Maps the image's format code to the device's texture format. A code outside the table gives 0,
// which callers treat as no usable format.
int TextureFormatOf(const GraphOriginal *image) {
    const int code = image->formatCode;
    return code >= 0 && code < kD3D11ColourFormatKinds ? D3D11Device.formats.texture[code] : 0;
}

// A block of memory for one upload: the shared upload memory, or with the
// asynchronous flag a block of its own.
struct UploadBlock {
    uint8_t *bytes = nullptr;
    bool own = false;
    // Synchronous uploads reuse the shared upload memory after it is grown to size, so its
    // contents last only until the next upload. Asynchronous ones get a block of their own, freed
    // by the destructor; a zero size still allocates one byte, so null means failure.
    bool Take(size_t size, int async) {
        if (async != 0) {
            bytes = static_cast<uint8_t *>(std::malloc(size > 0 ? size : 1));
            own = bytes != nullptr;
            return own;
        }
        if (Graphics_D3D11_Texture_SetupCommonBuffer(size) != 0) {
            return false;
        }
        bytes = D3D11Device.upload;
        return true;
    }
    ~UploadBlock() {
        if (own) {
            std::free(bytes);
        }
    }
};

// Returns the smallest power of two at or above value: 1 for 0 or less, 128 for 100, and 128 for
// 128.
int RoundUpPowerOfTwo(int value) {
    int result = 1;
    while (result < value) {
        result <<= 1;
    }
    return result;
}

// Repeats the last column into the columns from width up to fullWidth, and
// the last row into the rows from height up to fullHeight.
void DuplicateEdges(uint8_t *pixels, int pitch, int bytesPerPixel, int width, int height, int fullWidth,
                    int fullHeight) {
    // Needs width and height of at least 1 and a pitch covering fullWidth pixels. Columns are
    // padded first, so each copied last row already carries its padding. For example, width 3 and
    // fullWidth 4 copy column 2 into column 3.
    for (int y = 0; y < height; ++y) {
        uint8_t *row = pixels + static_cast<size_t>(y) * pitch;
        for (int x = width; x < fullWidth; ++x) {
            std::memcpy(row + x * bytesPerPixel, row + (width - 1) * bytesPerPixel, bytesPerPixel);
        }
    }
    for (int y = height; y < fullHeight; ++y) {
        std::memcpy(pixels + static_cast<size_t>(y) * pitch, pixels + static_cast<size_t>(height - 1) * pitch,
                    static_cast<size_t>(fullWidth) * bytesPerPixel);
    }
}

// Faces are stored back to back, GetBaseImageDataSize bytes apart.
const uint8_t *FacePixels(const BaseImage *image, int face) {
    if (face == 0) {
        return image->pixels;
    }
    return image->pixels + GetBaseImageDataSize(image) * face;
}

// Pixels of one mip level of a face, and that level's pitch.
const uint8_t *LevelPixels(const BaseImage *image, int face, int level, int *pitch) {
    // Skips each earlier level, halving the size down to 1, with lower levels packed at width
    // times bytes per pixel. For example, a 256x64 image at level 2 starts after the 256x64 and
    // 128x32 levels and has a 64-pixel pitch.
    const uint8_t *at = FacePixels(image, face);
    int width = image->width;
    int height = image->height;
    int levelPitch = image->pitch;
    for (int i = 0; i < level; ++i) {
        at += static_cast<size_t>(levelPitch) * height;
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        levelPitch = width * image->format.bytesPerPixel;
    }
    *pitch = levelPitch;
    return at;
}

int ConvertRect(uint8_t *destination, int destPitch, const ColorFormat *destFormat, const BaseImage *image,
                const BaseImage *alphaImage, int face, const ImageRect &rect, int options, uint32_t key) {
    // Converts one rectangle of a face into the destination format. Alpha comes from the same face
    // of alphaImage when one is given, and key is the transparent colour; options acts only as a
    // flag.
    return ConvertImagePixels(
        destination, destPitch, destFormat, FacePixels(image, face), image->pitch, &image->format,
        alphaImage != nullptr ? FacePixels(alphaImage, face) : nullptr, alphaImage != nullptr ? alphaImage->pitch : 0,
        alphaImage != nullptr ? &alphaImage->format : nullptr, &rect, options != 0 ? 1 : 0, key, 0, 0, 0, 0, 0);
}

// Logged when block-compressed data cannot be placed; the callers skip that data and still return
// 0.
void LogBlockRefusal() {
    WriteLogUtf8("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
}

// Uploads level 0 of each face of one tile region. Block data goes whole or not at all. Other data
// is converted into an upload block, padded by one repeated column or row where needed, and
// written into the region's box.
int UploadNoMip(const GraphTile &tile, const TransferRect &inTile, const TransferRect &inImage, GraphOriginal *original,
                const BaseImage *image, const BaseImage *alphaImage, int options, int async) {
    D3D11GraphTexture &t = *D3D11TileTexture(tile);
    // Each face holds mips subresources, so level 0 of face f is subresource f times mips.
    const int faces = original->format.cubeMap ? 6 : 1;
    const int mips = std::max(original->mipLevels, 1);
    const int width = inTile.right - inTile.left;
    const int height = inTile.bottom - inTile.top;
    if (IsBlockKind(image->format.blockKind)) {
        const bool whole =
            inTile.left == 0 && inTile.top == 0 && width >= tile.textureWidth && height >= tile.textureHeight;
        for (int face = 0; face < faces; ++face) {
            if (!whole) {
                LogBlockRefusal();
                continue;
            }
            const int blockBytes = image->format.blockKind == 1 ? 8 : 16;
            // The pitch is the number of 4-pixel block columns times the block size; a 30-wide
            // kind-1 texture gives 8 blocks of 8 bytes, 64.
            const uint32_t pitch = static_cast<uint32_t>((tile.textureWidth + 3) / 4 * blockBytes);
            D3D11DeviceContext_UpdateSubresource_ASync(t.texture, static_cast<uint32_t>(face * mips), nullptr,
                                                       FacePixels(image, face), pitch, 0, async);
        }
        return 0;
    }
    const ColorFormat *format = Graphics_D3D11_GetDXGIFormatColorFormat(TextureFormatOf(original));
    if (format == nullptr) {
        return -1;
    }
    // The texture's last used column and row are repeated once beyond the
    // image, so bilinear sampling at the edge reads no foreign texels.
    const int extraX = inTile.right == tile.usedWidth && tile.textureWidth > tile.usedWidth ? 1 : 0;
    const int extraY = inTile.bottom == tile.usedHeight && tile.textureHeight > tile.usedHeight ? 1 : 0;
    const int bytes = format->bytesPerPixel;
    // For example, a 100x50 region at 4 bytes that gets both extras has a pitch of 404 over 51
    // rows.
    const int pitch = (width + extraX) * bytes;
    UploadBlock block;
    if (!block.Take(static_cast<size_t>(pitch) * (height + extraY), async)) {
        WriteLogUtf8(
            "テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_"
            "NoMipMapBlt]\n");
        return -1;
    }
    const ImageRect source{inImage.left, inImage.top, inImage.left + width, inImage.top + height};
    for (int face = 0; face < faces; ++face) {
        if (ConvertRect(block.bytes, pitch, format, image, alphaImage, face, source, options,
                        original->transparentColour) < 0) {
            return -1;
        }
        if (bytes == 2 || bytes == 4) {
            DuplicateEdges(block.bytes, pitch, bytes, width, height, width + extraX, height + extraY);
        }
        const D3D11_BOX box{static_cast<uint32_t>(inTile.left),
                            static_cast<uint32_t>(inTile.top),
                            0,
                            static_cast<uint32_t>(inTile.right + extraX),
                            static_cast<uint32_t>(inTile.bottom + extraY),
                            1};
        D3D11DeviceContext_UpdateSubresource_ASync(t.texture, static_cast<uint32_t>(face * mips), &box, block.bytes,
                                                   static_cast<uint32_t>(pitch), 0, async);
    }
    return 0;
}

// Uploads a tile that has mip levels. When the region covers the whole tile and the image brings
// enough levels, each stored level is sent: block data as it is, other data converted level by
// level. Otherwise block data is refused, and the region is converted once, padded to powers of
// two and halved repeatedly to build each lower level.
int UploadWithMips(const GraphTile &tile, const TransferRect &inTile, const TransferRect &inImage,
                   GraphOriginal *original, const BaseImage *image, const BaseImage *alphaImage, int options,
                   int async) {
    D3D11GraphTexture &t = *D3D11TileTexture(tile);
    const int faces = original->format.cubeMap ? 6 : 1;
    const int mips = std::max(original->mipLevels, 1);
    const int width = inTile.right - inTile.left;
    const int height = inTile.bottom - inTile.top;
    const bool whole =
        inTile.left == 0 && inTile.top == 0 && width >= tile.textureWidth && height >= tile.textureHeight;
    const bool block = IsBlockKind(image->format.blockKind);
    const ColorFormat *format = Graphics_D3D11_GetDXGIFormatColorFormat(TextureFormatOf(original));
    if (whole && std::max(image->mipCount, 1) >= mips) {
        for (int face = 0; face < faces; ++face) {
            int levelWidth = tile.textureWidth;
            int levelHeight = tile.textureHeight;
            for (int level = 0; level < mips; ++level) {
                int pitch = 0;
                const uint8_t *pixels = LevelPixels(image, face, level, &pitch);
                const uint32_t sub = static_cast<uint32_t>(face * mips + level);
                if (block) {
                    const int blockBytes = image->format.blockKind == 1 ? 8 : 16;
                    D3D11DeviceContext_UpdateSubresource_ASync(t.texture, sub, nullptr, pixels,
                                                               static_cast<uint32_t>((levelWidth + 3) / 4 * blockBytes),
                                                               0, async);
                } else if (format != nullptr) {
                    const int destPitch = levelWidth * format->bytesPerPixel;
                    UploadBlock buffer;
                    if (!buffer.Take(static_cast<size_t>(destPitch) * levelHeight, async)) {
                        return -1;
                    }
                    const ImageRect rect{0, 0, levelWidth, levelHeight};
                    ConvertImagePixels(buffer.bytes, destPitch, format, pixels, pitch, &image->format, nullptr, 0,
                                       nullptr, &rect, options != 0 ? 1 : 0, original->transparentColour, 0, 0, 0, 0,
                                       0);
                    D3D11DeviceContext_UpdateSubresource_ASync(t.texture, sub, nullptr, buffer.bytes,
                                                               static_cast<uint32_t>(destPitch), 0, async);
                }
                levelWidth = std::max(levelWidth / 2, 1);
                levelHeight = std::max(levelHeight / 2, 1);
            }
        }
        return 0;
    }
    if (block) {
        LogBlockRefusal();
        return 0;
    }
    if (format == nullptr) {
        return -1;
    }
    const int bytes = format->bytesPerPixel;
    // For example, a 100x60 region pads to 128x64 and gives levels 128x64, 64x32 and so on.
    const int fullWidth = RoundUpPowerOfTwo(width);
    const int fullHeight = RoundUpPowerOfTwo(height);
    const size_t size = static_cast<size_t>(fullWidth) * fullHeight * bytes;
    // Two buffers of the padded size alternate: each level is halved from the previous level's
    // buffer into the other one.
    uint8_t *buffers[2] = {static_cast<uint8_t *>(std::malloc(size)), static_cast<uint8_t *>(std::malloc(size))};
    if (buffers[0] == nullptr || buffers[1] == nullptr) {
        WriteLogUtf8("テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
        std::free(buffers[0]);
        std::free(buffers[1]);
        return -1;
    }
    int result = 0;
    const ImageRect source{inImage.left, inImage.top, inImage.left + width, inImage.top + height};
    for (int face = 0; face < faces && result == 0; ++face) {
        int pitch = fullWidth * bytes;
        if (ConvertRect(buffers[0], pitch, format, image, alphaImage, face, source, options,
                        original->transparentColour) < 0) {
            result = -1;
            break;
        }
        // The level is padded to powers of two with its edges, so each halving is exact.
        DuplicateEdges(buffers[0], pitch, bytes, width, height, fullWidth, fullHeight);
        int levelWidth = fullWidth;
        int levelHeight = fullHeight;
        for (int level = 0; level < mips; ++level) {
            // level&1 picks the buffer. Level 0 sits in buffer 0, level 1 is written to buffer 1
            // from buffer 0, and level 2 goes back into buffer 0.
            uint8_t *current = buffers[level & 1];
            if (level > 0) {
                const int nextWidth = std::max(levelWidth / 2, 1);
                const int nextHeight = std::max(levelHeight / 2, 1);
                // The destination pitch is the next level's row size, and the source pitch is the
                // current level's.
                if (DownsampleHalfImage(format, current, nextWidth * bytes, buffers[(level - 1) & 1], pitch, levelWidth,
                                        levelHeight) < 0) {
                    result = -1;
                    break;
                }
                levelWidth = nextWidth;
                levelHeight = nextHeight;
                pitch = levelWidth * bytes;
            }
            // The box is the region shifted down by the level; left 40 and right 100 at level 2
            // give 10 to 25. A box that would collapse to nothing is widened to one texel.
            D3D11_BOX box{
                static_cast<uint32_t>(inTile.left >> level),  static_cast<uint32_t>(inTile.top >> level),    0,
                static_cast<uint32_t>(inTile.right >> level), static_cast<uint32_t>(inTile.bottom >> level), 1};
            box.right = std::max(box.right, box.left + 1);
            box.bottom = std::max(box.bottom, box.top + 1);
            D3D11DeviceContext_UpdateSubresource_ASync(t.texture, static_cast<uint32_t>(face * mips + level), &box,
                                                       current, static_cast<uint32_t>(pitch), 0, async);
        }
    }
    std::free(buffers[0]);
    std::free(buffers[1]);
    return result;
}

// Clears any of the eight render target slots still bound to this tile's texture or multisample
// surface, and the depth target if it is this tile's depth texture.
void UnbindTexture(D3D11GraphTexture &t) {
    for (int slot = 0; slot < 8; ++slot) {
        const ID3D11Texture2D *bound = D3D11State.targets[slot].texture;
        if (bound != nullptr && (bound == t.texture || bound == t.multisample)) {
            Graphics_D3D11_SetRenderTarget(nullptr, nullptr, slot);
        }
    }
    if (t.depthTexture != nullptr && D3D11State.depthTexture == t.depthTexture) {
        Graphics_D3D11_SetDepthTarget(nullptr, nullptr);
    }
}

} // namespace

D3D11GraphTexture *D3D11TileTexture(const GraphTile &tile) {
    // The tile record's storage is used in place as the back end's texture record.
    return reinterpret_cast<D3D11GraphTexture *>(tile.texture->storage);
}

// Returns -1 without a device or on the first failure, with objects made so far left in the
// record. Returns 0 for a null image or one that is not a texture. A multisample surface with one
// level is made only for a count above 1, a non-cube image and feature level 10.0 or higher.
// Render target views of a multisampled tile are made on that surface.
int Graphics_D3D11_CreateTexture(GraphOriginal *image, int async) {
    if (!HasDevice()) {
        return -1;
    }
    if (image == nullptr || !image->format.texture) {
        return 0;
    }
    const int format = TextureFormatOf(image);
    if (format == 0) {
        WriteLogUtf8("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    const bool cube = image->format.cubeMap != 0;
    const bool drawable = image->format.drawable != 0;
    int samples = 1;
    int quality = 0;
    if (image->format.multisampleCount > 1 && !cube && D3DObjects.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
        samples = image->format.multisampleCount;
        quality = image->format.multisampleQuality;
        // Samples and quality are passed by address, so the chosen values come back to the
        // creation below.
        D3D11_ChooseMultisampleParams_ASync(format, &samples, &quality, 0, async);
    }
    const int faces = cube ? 6 : 1;
    const int mips = std::max(image->mipLevels, 1);
    const uint32_t bind = drawable ? D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE : D3D11_BIND_SHADER_RESOURCE;
    for (int i = 0; i < image->tileCount; ++i) {
        const GraphTile &tile = image->tiles[i];
        D3D11GraphTexture &t = *D3D11TileTexture(tile);
        D3D11_TEXTURE2D_DESC desc;
        desc.Width = static_cast<uint32_t>(tile.textureWidth);
        desc.Height = static_cast<uint32_t>(tile.textureHeight);
        desc.MipLevels = static_cast<uint32_t>(mips);
        desc.ArraySize = static_cast<uint32_t>(faces);
        desc.Format = format;
        desc.BindFlags = bind;
        desc.MiscFlags = cube ? kMiscTextureCube : 0;
        if (samples > 1) {
            D3D11_TEXTURE2D_DESC multi = desc;
            multi.MipLevels = 1;
            multi.SampleDesc = {static_cast<uint32_t>(samples), static_cast<uint32_t>(quality)};
            if (D3D11Device_CreateTexture2D_ASync(&multi, nullptr, &t.multisample, async) != S_OK) {
                WriteLogUtf8("マルチサンプルテクスチャの作成に失敗しました\n");
                return -1;
            }
        }
        if (D3D11Device_CreateTexture2D_ASync(&desc, nullptr, &t.texture, async) != S_OK) {
            WriteLogUtf8("テクスチャの作成に失敗しました\n");
            return -1;
        }
        if (drawable) {
            // Views are stored face-major: index face times mips plus mip.
            t.targetViewCount = faces * mips;
            t.targetViews = static_cast<ID3D11RenderTargetView **>(
                std::calloc(static_cast<size_t>(t.targetViewCount), sizeof(ID3D11RenderTargetView *)));
            if (t.targetViews == nullptr) {
                t.targetViewCount = 0;
                WriteLogUtf8(
                    "テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
                return -1;
            }
            for (int face = 0; face < faces; ++face) {
                for (int mip = 0; mip < mips; ++mip) {
                    D3D11_VIEW_DESC view;
                    view.Format = format;
                    view.ViewDimension = cube          ? D3D11_DIMENSION_TEXTURE2DARRAY
                                         : samples > 1 ? D3D11_DIMENSION_TEXTURE2DMS
                                                       : D3D11_DIMENSION_TEXTURE2D;
                    view.MipSlice = static_cast<uint32_t>(mip);
                    if (D3D11Device_CreateRenderTargetView_ASync(t.multisample != nullptr ? t.multisample : t.texture,
                                                                 &view, &t.targetViews[face * mips + mip],
                                                                 async) != S_OK) {
                        Logf("テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d "
                             "\n",
                             format, tile.textureWidth, tile.textureHeight);
                        return -1;
                    }
                }
            }
            // A depth texture is made when the image asks for one, or when the texture's
            // multisampling differs from the screen's, because a depth buffer must match the
            // sample count of its target.
            const bool screenMultisampled = D3D11Device.sampleCount > 1;
            if (image->hasDepthBuffer || (samples > 1) != screenMultisampled) {
                // depthBufferKind is clamped to 0 to 2 to index the device's depth format tables.
                const int kind = std::clamp(image->depthBufferKind, 0, 2);
                D3D11_TEXTURE2D_DESC depth = desc;
                depth.ArraySize = 1;
                depth.MiscFlags = 0;
                depth.Format = D3D11Device.formats.depthTexture[kind];
                depth.SampleDesc = {static_cast<uint32_t>(samples), static_cast<uint32_t>(quality)};
                // A 16-bit depth format is made without shader-resource binding. Any other format
                // that fails with it is retried as depth-only.
                const bool sixteen = depth.Format == DXGI_FORMAT_D16_UNORM;
                depth.BindFlags = D3D11_BIND_DEPTH_STENCIL | (sixteen ? 0u : D3D11_BIND_SHADER_RESOURCE);
                if (D3D11Device_CreateTexture2D_ASync(&depth, nullptr, &t.depthTexture, async) != S_OK) {
                    depth.BindFlags = D3D11_BIND_DEPTH_STENCIL;
                    if (D3D11Device_CreateTexture2D_ASync(&depth, nullptr, &t.depthTexture, async) != S_OK) {
                        WriteLogUtf8("書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
                        return -1;
                    }
                }
                // One depth view per mip level, for array slice 0 only.
                t.depthViewCount = mips;
                t.depthViews = static_cast<ID3D11DepthStencilView **>(
                    std::calloc(static_cast<size_t>(mips), sizeof(ID3D11DepthStencilView *)));
                if (t.depthViews == nullptr) {
                    t.depthViewCount = 0;
                    WriteLogUtf8(
                        "深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
                    return -1;
                }
                for (int mip = 0; mip < mips; ++mip) {
                    D3D11_VIEW_DESC view;
                    view.Format = D3D11Device.formats.depthView[kind];
                    view.ViewDimension = samples > 1 ? D3D11_DIMENSION_TEXTURE2DMS : D3D11_DIMENSION_TEXTURE2D;
                    view.MipSlice = static_cast<uint32_t>(mip);
                    if (D3D11Device_CreateDepthStencilView_ASync(t.depthTexture, &view, &t.depthViews[mip], async) !=
                        S_OK) {
                        WriteLogUtf8("深度バッファ用深度ステンシルビューの作成に失敗しました\n");
                        return -1;
                    }
                }
                if ((depth.BindFlags & D3D11_BIND_SHADER_RESOURCE) != 0) {
                    // The GPU core's depth textures are read through their own format.
                    D3D11Device_CreateShaderResourceView_ASync(t.depthTexture, nullptr, &t.depthView, async);
                }
            }
        }
        D3D11_VIEW_DESC view;
        view.Format = format;
        view.ViewDimension = cube ? D3D11_DIMENSION_TEXTURE2DARRAY : D3D11_DIMENSION_TEXTURE2D;
        if (D3D11Device_CreateShaderResourceView_ASync(t.texture, &view, &t.view, async) != S_OK) {
            Logf("テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n", format,
                 tile.textureWidth, tile.textureHeight);
            return -1;
        }
        // Every render target view starts cleared to transparent black.
        const float clear[4] = {0, 0, 0, 0};
        for (int v = 0; v < t.targetViewCount; ++v) {
            D3D11DeviceContext_ClearRenderTargetView_ASync(t.targetViews[v], clear, async);
        }
    }
    return 0;
}

// Flushes queued vertices first, so pending draws still see the view. Then unbinds the view from
// every resource slot, the draw texture and the blend texture, and releases it through the
// caller's own pointer variable.
int Graphics_D3D11_ReleaseTextureView(ID3D11ShaderResourceView *&view) {
    if (view == nullptr) {
        return 0;
    }
    Graphics_Platform_FlushVertexBatch(0);
    ID3D11ShaderResourceView *none = nullptr;
    for (int slot = 0; slot < kD3D11ResourceSlots; ++slot) {
        if (D3D11State.shaderResources[slot] == view) {
            Graphics_D3D11_SetShaderResources(slot, 1, &none);
        }
    }
    if (D3D11State.drawTextureView == view) {
        Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
    }
    if (D3D11State.blendTextureView == view) {
        Graphics_D3D11_SetBlendTexture(nullptr, nullptr, 0, 0);
    }
    return D3D11_ReleaseShaderResourceView(view);
}

// Each tile is unbound from the targets first, and views are released before the textures they
// view. The record is then reset to empty.
int Graphics_D3D11_ReleaseTexture(GraphOriginal *image) {
    if (image == nullptr || !image->format.texture || image->tiles == nullptr) {
        return 0;
    }
    for (int i = 0; i < image->tileCount; ++i) {
        D3D11GraphTexture &t = *D3D11TileTexture(image->tiles[i]);
        UnbindTexture(t);
        for (int v = 0; v < t.targetViewCount; ++v) {
            D3D11_ReleaseRenderTargetView(t.targetViews[v]);
        }
        std::free(t.targetViews);
        Graphics_D3D11_ReleaseTextureView(t.view);
        D3D11_ReleaseTexture2D(t.multisample);
        D3D11_ReleaseTexture2D(t.texture);
        for (int v = 0; v < t.depthViewCount; ++v) {
            D3D11_ReleaseDepthStencilView(t.depthViews[v]);
        }
        std::free(t.depthViews);
        Graphics_D3D11_ReleaseTextureView(t.depthView);
        D3D11_ReleaseTexture2D(t.depthTexture);
        t = D3D11GraphTexture{};
    }
    return 0;
}

// Flushes queued vertices with the async flag, then lets the shared walker split the transfer
// across tiles. The device accepts every tile and routes level 0 uploads to UploadNoMip and mip
// chains to UploadWithMips. block is 1 for block-compressed images.
int Graphics_D3D11_BltImageToTexture(const TransferRect *rect, int destX, int destY, GraphHandleData *graph,
                                     const BaseImage *image, const BaseImage *alphaImage, int options, int async) {
    if (!HasDevice()) {
        return -1;
    }
    Graphics_Platform_FlushVertexBatch(async);
    static const TextureUploadDevice device{
        .usable = [](const GraphTile &) { return true; },
        .firstLevel =
            [](const GraphTile &tile, const TransferRect &inTile, const TransferRect &inImage, const TextureUpload &u) {
                return UploadNoMip(tile, inTile, inImage, u.original, u.image, u.alphaImage, u.options, u.async);
            },
        .mipChain =
            [](const GraphTile &tile, const TransferRect &inTile, const TransferRect &inImage, const TextureUpload &u) {
                return UploadWithMips(tile, inTile, inImage, u.original, u.image, u.alphaImage, u.options, u.async);
            },
    };
    const int block = image != nullptr && IsBlockKind(image->format.blockKind) ? 1 : 0;
    return UploadImageToTextureTiles(device, rect, destX, destY, graph, image, alphaImage, options, async, block);
}

int Graphics_D3D11_CheckBlockCompressedTransfer(const GraphFormatDesc *format, int colourKind, int *decompressColour,
                                                int alphaKind, int *decompressAlpha) {
    // For each kind, reports whether the data must be decompressed before transfer. The answer is
    // 0 when the kind is not block-compressed, or when the texture format for the graph format is
    // that kind's block format; otherwise it is 1. The alpha answer is written only for a
    // non-negative alphaKind.
    const int code = GetGraphTextureFormat(format);
    const int textureFormat = code >= 0 && code < kD3D11ColourFormatKinds ? D3D11Device.formats.texture[code] : 0;
    auto needs = [&](int kind) {
        if (!IsBlockKind(kind)) {
            return 0;
        }
        switch (kind) {
        case 1:
            return textureFormat == DXGI_FORMAT_BC1_UNORM ? 0 : 1;
        case 3:
            return textureFormat == DXGI_FORMAT_BC2_UNORM ? 0 : 1;
        case 5:
            return textureFormat == DXGI_FORMAT_BC3_UNORM ? 0 : 1;
        case 6:
            return textureFormat == DXGI_FORMAT_BC7_UNORM ? 0 : 1;
        case 7:
            return textureFormat == DXGI_FORMAT_BC7_UNORM_SRGB ? 0 : 1;
        default: // DXT2 and DXT4 have no texture format
            return 1;
        }
    };
    if (decompressColour != nullptr) {
        *decompressColour = needs(colourKind);
    }
    if (decompressAlpha != nullptr && alphaKind >= 0) {
        *decompressAlpha = needs(alphaKind);
    }
    return 0;
}
