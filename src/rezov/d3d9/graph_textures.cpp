/*
 * Creates, fills, copies into and releases the Direct3D 9 textures behind each tile of a graph
 * image, keeping one D3D9GraphTexture record inside each tile's texture storage. Uploads go
 * through Graphics_D3D9_BltImageToTexture, which hands per-tile callbacks to the shared tiling
 * code. Those callbacks run once per cube face through ForEachFace, then convert or copy pixels
 * and write each level with WriteLevel. WriteLevel locks managed textures in place and stages
 * every other pool through a pooled temporary texture or surface. Graphics_D3D9_CreateTexture must
 * have filled a tile's record before any upload, fill or copy reaches it, and
 * Graphics_D3D9_ReleaseTexture unbinds every object of a record before releasing it.
 */
#include "rezov/d3d9/graph_textures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/d3d9_log.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/temp_textures.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_format.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/image/base_image.h"
#include "rezov/image/image_ops.h"
#include "rezov/image/pixel_convert.h"

namespace {

bool HasDevice() {
    return D3D9_IsDeviceValid() != 0;
}

// Block kinds 1 to 5 are the DXT kinds; DxtFormat turns such a kind into its four-character code,
// so kind 1 gives the code of "DXT1".
bool IsDxtKind(int kind) {
    return kind >= 1 && kind <= 5;
}

int DxtFormat(int kind) {
    return static_cast<int>(D3DFmtFourCC('D', 'X', 'T', static_cast<char>('0' + kind)));
}

// Compares against each of the five DXT codes, so any other format, including 0, is not a block
// format.
bool IsDxtFormat(int format) {
    for (int kind = 1; kind <= 5; ++kind) {
        if (format == DxtFormat(kind)) {
            return true;
        }
    }
    return false;
}

// Repeats the last column into the columns from width up to fullWidth, and
// the last row into the rows from height up to fullHeight.
void DuplicateEdges(uint8_t *pixels, int pitch, int bytes, int width, int height, int fullWidth, int fullHeight) {
    for (int y = 0; y < height; ++y) {
        uint8_t *row = pixels + static_cast<size_t>(y) * pitch;
        for (int x = width; x < fullWidth; ++x) {
            std::memcpy(row + x * bytes, row + (width - 1) * bytes, static_cast<size_t>(bytes));
        }
    }
    for (int y = height; y < fullHeight; ++y) {
        std::memcpy(pixels + static_cast<size_t>(y) * pitch, pixels + static_cast<size_t>(height - 1) * pitch,
                    static_cast<size_t>(fullWidth) * bytes);
    }
}

// Writes rows of bytes into a locked rectangle.
void CopyRows(const D3DLOCKED_RECT &locked, const uint8_t *source, int pitch, int rowBytes, int rows) {
    for (int y = 0; y < rows; ++y) {
        std::memcpy(static_cast<uint8_t *>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                    source + static_cast<size_t>(y) * pitch, static_cast<size_t>(rowBytes));
    }
}

// Puts w x h pixels (pitch bytes a row) at (x, y) of a tile texture's level:
// directly into a managed texture, else through a temporary surface.
int WriteLevel(D3D9GraphTexture &t, int face, int level, int x, int y, int w, int h, const uint8_t *pixels, int pitch,
               int rowBytes, int rows, int async) {
    IDirect3DTexture9 *texture = t.cube != nullptr ? t.cube->FaceTexture(face) : t.texture;
    if (texture == nullptr) {
        return -1;
    }
    const FaceRect rect{x, y, x + w, y + h};
    // Managed textures have a lockable system copy, so the rectangle is locked and written where
    // it is.
    if (t.pool == D3DPOOL_MANAGED) {
        D3DLOCKED_RECT locked{};
        if (D3D9Texture_LockRect_ASync(texture, static_cast<uint32_t>(level), &locked, &rect, 0, async) != D3D_OK) {
            WriteLogUtf8("テクスチャのロックに失敗しました\n");
            return -1;
        }
        CopyRows(locked, pixels, pitch, rowBytes, rows);
        D3D9Texture_UnlockRect_ASync(texture, static_cast<uint32_t>(level), async);
        return 0;
    }
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(static_cast<uint32_t>(level), &desc);
    // The whole-texture path only applies to a single-level texture whose level 0 exactly matches
    // the rectangle. UpdateTexture copies the whole texture, so a partial rectangle or a mip chain
    // takes the surface path below.
    if (x == 0 && y == 0 && w == static_cast<int>(desc.Width) && h == static_cast<int>(desc.Height) &&
        texture->GetLevelCount() == 1) {
        // The whole tile: a pooled system-memory texture of its size goes in at once.
        const int index = Graphics_D3D9_GetTempTexture(0, w, h, 1, desc.Format, async);
        if (index >= 0) {
            IDirect3DTexture9 *temp = D3D9Temp.textures[index].texture;
            D3DLOCKED_RECT locked{};
            int result = -1;
            if (D3D9Texture_LockRect_ASync(temp, 0, &locked, nullptr, 0, async) == D3D_OK) {
                CopyRows(locked, pixels, pitch, rowBytes, rows);
                D3D9Texture_UnlockRect_ASync(temp, 0, async);
                result = D3D9Device_UpdateTexture_ASync(temp, texture, async) == D3D_OK ? 0 : -1;
            } else {
                WriteLogUtf8("テクスチャのロックに失敗しました\n");
            }
            // The temporary texture goes back to its pool whether or not the lock or the update
            // succeeded.
            Graphics_D3D9_ReleaseTempTexture(index, async);
            return result;
        }
    }
    // General path: the pixels are put in a temporary surface of w x h, and UpdateSurface copies
    // it to the rectangle of the chosen level.
    const int index = Graphics_D3D9_GetTempSurface(w, h, desc.Format, async);
    if (index < 0) {
        WriteLogUtf8("ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n");
        return -1;
    }
    IDirect3DSurface9 *temp = D3D9Temp.surfaces[index].surface;
    D3DLOCKED_RECT locked{};
    int result = 0;
    if (D3D9Surface_LockRect_ASync(temp, &locked, nullptr, 0, async) != D3D_OK) {
        WriteLogUtf8("テクスチャのロックに失敗しました\n");
        result = -1;
    } else {
        CopyRows(locked, pixels, pitch, rowBytes, rows);
        D3D9Surface_UnlockRect_ASync(temp, async);
        IDirect3DSurface9 *levelSurface = nullptr;
        if (D3D9Texture_GetSurfaceLevel_ASync(texture, static_cast<uint32_t>(level), &levelSurface, async) != D3D_OK ||
            D3D9Device_UpdateSurface_ASync(temp, nullptr, levelSurface, &rect, async) != D3D_OK) {
            result = -1;
        }
        if (levelSurface != nullptr) {
            D3D9_Release_ASync(levelSurface, async);
        }
    }
    Graphics_D3D9_ReleaseTempSurface(index, async);
    return result;
}

// Converts the rect of image, and of alphaImage when given, into destination in format, with key
// passed as the transparent colour and options reduced to 0 or 1. The converter's result is
// returned as is, so a negative value is a failure.
int ConvertRect(uint8_t *destination, int pitch, const ColorFormat *format, const BaseImage *image,
                const BaseImage *alphaImage, const ImageRect &rect, int options, uint32_t key) {
    return ConvertImagePixels(
        destination, pitch, format, image->pixels, image->pitch, &image->format,
        alphaImage != nullptr ? alphaImage->pixels : nullptr, alphaImage != nullptr ? alphaImage->pitch : 0,
        alphaImage != nullptr ? &alphaImage->format : nullptr, &rect, options != 0 ? 1 : 0, key, 0, 0, 0, 0, 0);
}

// A blend graph's value is its grey; the stage programs read it from the
// alpha channel, so the grey (the blue field) goes there too.
void GreyIntoAlpha(uint8_t *pixels, int pitch, const ColorFormat *format, int width, int height) {
    // Any other layout is left as it is: the copy works only on 32-bit pixels with 8-bit alpha and
    // blue fields.
    if (format->bytesPerPixel != 4 || format->alphaBits != 8 || format->blueBits != 8) {
        return;
    }
    for (int y = 0; y < height; ++y) {
        uint8_t *row = pixels + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, row + x * 4, 4);
            const uint32_t grey = (v & format->blueMask) >> format->blueShift;
            // Example, with alpha in bits 24-31 and blue in bits 0-7: 0xFF204060 has grey 0x60 and
            // becomes 0x60204060.
            v = (v & ~format->alphaMask) | grey << format->alphaShift;
            std::memcpy(row + x * 4, &v, 4);
        }
    }
}

void LogBlockRefusal() {
    WriteLogUtf8("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
}

// One face of a cube image (its faces lie one after another) as an image of its own.
BaseImage FaceImage(const BaseImage &image, int face) {
    // The copy keeps width, height, pitch and format. The pixels move forward by one face's data
    // size per face, and an imageCount of 0 makes the result read as a single image.
    BaseImage one = image;
    one.pixels = image.pixels + GetBaseImageDataSize(&image) * face;
    one.imageCount = 0;
    return one;
}

int UploadFaceRect(const GraphTile &tile, int face, int level, const TransferRect &inTile, const TransferRect &inImage,
                   const GraphOriginal *original, const BaseImage *image, const BaseImage *alphaImage, int options,
                   int async);
int UploadFaceMipLevels(const GraphTile &tile, int face, const TransferRect &inTile, const TransferRect &inImage,
                        const GraphOriginal *original, const BaseImage *image, const BaseImage *alphaImage, int options,
                        int async);

// Runs an upload once per face of a cube graph (once for a plain one), each
// face taking its own image from the cube image.
template <class Upload>
int ForEachFace(const GraphOriginal *original, const BaseImage *image, const BaseImage *alphaImage, Upload upload) {
    // A plain graph makes a single call with face 0 and the images unchanged.
    if (original->format.cubeMap == 0) {
        return upload(0, image, alphaImage);
    }
    // A cube graph needs six images in the colour image, and in the alpha image when there is one;
    // otherwise nothing is written.
    if (image->imageCount != 6 || (alphaImage != nullptr && alphaImage->imageCount != 6)) {
        return -1;
    }
    for (int face = 0; face < 6; ++face) {
        const BaseImage faceImage = FaceImage(*image, face);
        BaseImage faceAlpha{};
        if (alphaImage != nullptr) {
            faceAlpha = FaceImage(*alphaImage, face);
        }
        // The first failing face stops the loop, and faces already written stay written.
        if (upload(face, &faceImage, alphaImage != nullptr ? &faceAlpha : nullptr) < 0) {
            return -1;
        }
    }
    return 0;
}

} // namespace

// The record is built in place inside the tile's texture storage, and the static_assert makes sure
// it fits. The tile's texture pointer must not be null.
D3D9GraphTexture *D3D9TileTexture(const GraphTile &tile) {
    static_assert(sizeof(D3D9GraphTexture) <= sizeof(GraphTextureRecord::storage));
    return reinterpret_cast<D3D9GraphTexture *>(tile.texture->storage);
}

// Each link from handle data to the first tile is checked, so a graph with no texture or no tiles
// gives null rather than failing.
IDirect3DTexture9 *D3D9GraphFirstTexture(GraphHandleData *graph) {
    if (graph == nullptr || graph->image == nullptr || !graph->image->format.texture || graph->image->tileCount < 1 ||
        graph->image->tiles == nullptr || graph->image->tiles[0].texture == nullptr) {
        return nullptr;
    }
    return D3D9TileTexture(graph->image->tiles[0])->texture;
}

IDirect3DTexture9 *D3D9HandleTexture(DxHandleValue handle) {
    if (handle <= 0) {
        return nullptr;
    }
    if (GraphHandleData *graph = GetGraphHandleData(handle)) {
        return D3D9GraphFirstTexture(graph);
    }
    if (ShadowMapData *map = GetShadowMapData(handle)) {
        D3D9ShadowMapRecord *record = D3D9ShadowMapObjects(map);
        return record != nullptr ? record->texture : nullptr;
    }
    return nullptr;
}

// formatCode indexes the device's table of texture formats; a code outside the table gives 0,
// which callers read as no usable format.
int D3D9TextureFormatOf(const GraphOriginal *image) {
    const int code = image->formatCode;
    return code >= 0 && code < kD3D9FormatRows ? D3D9Device.formats.texture[code] : 0;
}

// Returns -1 without a device or on any creation failure, and 0 for images that are not textures.
// Objects already in a record are kept and only missing ones are made, so a second call fills
// gaps; the depth surface is the only object released and made again on every call.
int Graphics_D3D9_CreateTexture(GraphOriginal *image, int async) {
    if (!HasDevice()) {
        return -1;
    }
    if (image == nullptr || !image->format.texture) {
        return 0;
    }
    const int format = D3D9TextureFormatOf(image);
    if (format == 0) {
        WriteLogUtf8("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    const bool drawable = image->format.drawable != 0;
    const bool cube = image->format.cubeMap != 0;
    int pool = D3DPOOL_DEFAULT;
    // Only graphs that cannot be drawn into, that ask for managed memory, and that run on a device
    // without Direct3D 9Ex go to the managed pool. Every other case uses the default pool and is
    // written through the temporary surfaces in WriteLevel.
    if (!drawable && image->format.managed && !D3D9_IsDirect3DExValid()) {
        pool = D3DPOOL_MANAGED;
    }
    const uint32_t usage = drawable ? D3DUSAGE_RENDERTARGET : 0;
    // A mipLevels of 0 or less still gives a texture of one level.
    const uint32_t mips = static_cast<uint32_t>(std::max(image->mipLevels, 1));
    for (int i = 0; i < image->tileCount; ++i) {
        const GraphTile &tile = image->tiles[i];
        D3D9GraphTexture &t = *D3D9TileTexture(tile);
        const uint32_t w = static_cast<uint32_t>(tile.textureWidth);
        const uint32_t h = static_cast<uint32_t>(tile.textureHeight);
        int samples = D3DMULTISAMPLE_NONE;
        uint32_t quality = 0;
        if (drawable && image->format.multisampleCount > 1) {
            samples = image->format.multisampleCount;
            quality = image->format.multisampleQuality;
            // The check may lower samples and quality to what the device takes. When it ends at 1,
            // no multisample surface is made and drawing goes to the texture itself.
            D3D9_CheckMultiSample_ASync(format, &samples, &quality, 0, async);
            if (samples > 1 && t.multisample == nullptr &&
                D3D9Device_CreateRenderTarget_ASync(w, h, format, samples, quality, 0, &t.multisample, async) !=
                    D3D_OK) {
                WriteLogUtf8("書き込み専用サーフェスの作成に失敗しました\n");
                return -1;
            }
        }
        if (drawable) {
            // The screen has no multisampling, so a multisampled graph needs its own depth surface.
            if (samples > 1 || image->hasDepthBuffer) {
                D3D_ReleaseObject(t.depth);
                // Depth kinds outside 0 to 2 are clamped, so a kind of 5 uses the 32-bit depth
                // format.
                const int kind = std::clamp(image->depthBufferKind, 0, 2);
                const int depthFormat = kind == 0   ? D3D9Device.formats.depth16
                                        : kind == 1 ? D3D9Device.formats.depth24
                                                    : D3D9Device.formats.depth32;
                if (D3D9Device_CreateDepthStencilSurface_ASync(w, h, depthFormat, samples, quality, 0, &t.depth,
                                                               async) != D3D_OK) {
                    WriteLogUtf8("書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
                    return -1;
                }
            } else {
                D3D_ReleaseObject(t.depth);
            }
        }
        if (cube) {
            // Six faces on one cube; the first face stands for the whole cube where a texture is set.
            if (t.cube == nullptr) {
                if (D3D9Device_CreateCubeTexture_ASync(w, mips, usage, format, pool, &t.cube, async) != D3D_OK) {
                    WriteLogUtf8("キューブマップテクスチャの作成に失敗しました\n");
                    return -1;
                }
                // The extra reference on face 0 lets Release drop t.texture and t.cube separately.
                t.texture = t.cube->FaceTexture(0);
                t.texture->AddRef();
            }
            t.pool = pool;
            for (int face = 0; face < 6; ++face) {
                if (t.faces[face] == nullptr &&
                    D3D9CubeTexture_GetCubeMapSurface_ASync(t.cube, face, 0, &t.faces[face], async) != D3D_OK) {
                    WriteLogUtf8("テクスチャのサーフェスアドレスの取得に失敗しました\n");
                    return -1;
                }
                if (drawable) {
                    // A new render target is cleared to 0 so it does not show earlier memory
                    // contents.
                    D3D9Device_ColorFill_ASync(t.faces[face], nullptr, 0, async);
                }
            }
            continue;
        }
        if (t.texture == nullptr &&
            D3D9Device_CreateTexture_ASync(w, h, mips, usage, format, pool, &t.texture, async) != D3D_OK) {
            WriteLogUtf8("テクスチャの作成に失敗しました\n");
            return -1;
        }
        t.pool = pool;
        if (t.faces[0] == nullptr && D3D9Texture_GetSurfaceLevel_ASync(t.texture, 0, &t.faces[0], async) != D3D_OK) {
            WriteLogUtf8("テクスチャのサーフェスアドレスの取得に失敗しました\n");
            return -1;
        }
        if (drawable) {
            D3D9Device_ColorFill_ASync(t.faces[0], nullptr, 0, async);
        }
    }
    return 0;
}

// Each tile is unbound from every place the state cache and the draw selection may still hold it,
// then its objects are released and the record is reset to all null, so a later Create makes it
// again.
int Graphics_D3D9_ReleaseTexture(GraphOriginal *image) {
    if (image == nullptr || !image->format.texture || image->tiles == nullptr) {
        return 0;
    }
    for (int i = 0; i < image->tileCount; ++i) {
        if (image->tiles[i].texture == nullptr) {
            continue;
        }
        D3D9GraphTexture &t = *D3D9TileTexture(image->tiles[i]);
        // Nothing keeps a released object bound.
        for (int slot = 0; slot < 8; ++slot) {
            if (D3D9Cache.renderTargets[slot] != nullptr &&
                (D3D9Cache.renderTargets[slot] == t.faces[0] || D3D9Cache.renderTargets[slot] == t.multisample)) {
                // Slot 0 falls back to the back buffer and the other slots are cleared.
                Graphics_D3D9_SetRenderTarget(slot == 0 ? D3D9Device.backBuffer : nullptr, slot);
            }
        }
        if (t.texture != nullptr) {
            for (int s = 0; s < kD3D9CachedStages; ++s) {
                if (D3D9Cache.textures[s] == t.texture) {
                    Graphics_D3D9_SetTextureCached(s, nullptr);
                }
            }
            if (D3D9Selection.drawTexture == t.texture) {
                Graphics_D3D9_SetDrawTexture(nullptr);
            }
            if (D3D9Selection.blendTexture == t.texture) {
                Graphics_D3D9_SetBlendTexture(nullptr, -1, -1);
            }
        }
        for (IDirect3DSurface9 *&face : t.faces) {
            D3D_ReleaseObject(face);
        }
        D3D_ReleaseObject(t.multisample);
        D3D_ReleaseObject(t.depth);
        D3D_ReleaseObject(t.texture);
        D3D_ReleaseObject(t.cube);
        t = D3D9GraphTexture{};
    }
    return 0;
}

// The rectangle goes to the given level of every face, each face taking its own slice of a cube
// image.
int Graphics_D3D9_UploadTextureRect(const GraphTile &tile, int level, const TransferRect &inTile,
                                    const TransferRect &inImage, const GraphOriginal *original, const BaseImage *image,
                                    const BaseImage *alphaImage, int options, int async) {
    return ForEachFace(original, image, alphaImage, [&](int face, const BaseImage *one, const BaseImage *alpha) {
        return UploadFaceRect(tile, face, level, inTile, inImage, original, one, alpha, options, async);
    });
}

// Writes the whole mip chain of every face, from the source's own levels or from levels made by
// downsampling.
int Graphics_D3D9_UploadMipLevels(const GraphTile &tile, const TransferRect &inTile, const TransferRect &inImage,
                                  const GraphOriginal *original, const BaseImage *image, const BaseImage *alphaImage,
                                  int options, int async) {
    return ForEachFace(original, image, alphaImage, [&](int face, const BaseImage *one, const BaseImage *alpha) {
        return UploadFaceMipLevels(tile, face, inTile, inImage, original, one, alpha, options, async);
    });
}

namespace {

int UploadFaceRect(const GraphTile &tile, int face, int level, const TransferRect &inTile, const TransferRect &inImage,
                   const GraphOriginal *original, const BaseImage *image, const BaseImage *alphaImage, int options,
                   int async) {
    // Example for a DXT1 tile 100 wide: (100 + 3) / 4 gives 25 blocks, times 8 bytes is 200 bytes
    // a row, and the rows are blocks of four pixel rows.
    D3D9GraphTexture &t = *D3D9TileTexture(tile);
    const int format = D3D9TextureFormatOf(original);
    const int width = inTile.right - inTile.left;
    const int height = inTile.bottom - inTile.top;
    const int kind = image->format.blockKind;
    // Block data can only be copied as it is: the source must be DXT, the texture must have the
    // same DXT code, and the rectangle must cover the whole tile. Every other mix is logged and
    // skipped with 0 returned, so the caller does not see a failure.
    if (IsDxtKind(kind) || IsDxtFormat(format)) {
        const bool whole =
            inTile.left == 0 && inTile.top == 0 && width >= tile.textureWidth && height >= tile.textureHeight;
        if (!(whole && IsDxtKind(kind) && format == DxtFormat(kind))) {
            LogBlockRefusal();
            return 0;
        }
        const int blockBytes = kind == 1 ? 8 : 16;
        const int rowBytes = (tile.textureWidth + 3) / 4 * blockBytes;
        return WriteLevel(t, face, level, 0, 0, tile.textureWidth, tile.textureHeight, image->pixels, rowBytes,
                          rowBytes, (tile.textureHeight + 3) / 4, async);
    }
    const ColorFormat *colour = Graphics_D3D9_GetD3DFormatColorFormat(format);
    if (colour == nullptr) {
        return -1;
    }
    // The used area's last column and row are repeated once beyond it, so
    // bilinear sampling at the tile's edge reads the edge colour.
    const int extraX = inTile.right == tile.usedWidth && tile.textureWidth > tile.usedWidth ? 1 : 0;
    const int extraY = inTile.bottom == tile.usedHeight && tile.textureHeight > tile.usedHeight ? 1 : 0;
    const int bytes = colour->bytesPerPixel;
    const int w = width + extraX;
    const int h = height + extraY;
    const int pitch = w * bytes;
    std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * h);
    const ImageRect source{inImage.left, inImage.top, inImage.left + width, inImage.top + height};
    if (ConvertRect(buffer.data(), pitch, colour, image, alphaImage, source, options, original->transparentColour) <
        0) {
        return -1;
    }
    // Only the converted width x height is turned; the edge column and row copy the adjusted
    // pixels afterwards.
    if (original->format.blendGraph != 0) {
        GreyIntoAlpha(buffer.data(), pitch, colour, width, height);
    }
    DuplicateEdges(buffer.data(), pitch, bytes, width, height, w, h);
    return WriteLevel(t, face, level, inTile.left, inTile.top, w, h, buffer.data(), pitch, pitch, h, async);
}

int UploadFaceMipLevels(const GraphTile &tile, int face, const TransferRect &inTile, const TransferRect &inImage,
                        const GraphOriginal *original, const BaseImage *image, const BaseImage *alphaImage, int options,
                        int async) {
    // Two paths: when the rectangle covers the tile and the source has at least as many levels as
    // the texture, each level is copied from the source. Otherwise level 0 is converted and the
    // rest come from repeated halving.
    D3D9GraphTexture &t = *D3D9TileTexture(tile);
    const int mips = std::max(original->mipLevels, 1);
    const int format = D3D9TextureFormatOf(original);
    const int width = inTile.right - inTile.left;
    const int height = inTile.bottom - inTile.top;
    const bool whole =
        inTile.left == 0 && inTile.top == 0 && width >= tile.textureWidth && height >= tile.textureHeight;
    const int kind = image->format.blockKind;
    if (whole && std::max(image->mipCount, 1) >= mips) {
        // Every level comes from the source as it is.
        const uint8_t *at = image->pixels;
        int levelWidth = tile.textureWidth;
        int levelHeight = tile.textureHeight;
        int sourceWidth = image->width;
        int sourceHeight = image->height;
        for (int level = 0; level < mips; ++level) {
            int result = 0;
            if (IsDxtKind(kind)) {
                if (format != DxtFormat(kind)) {
                    LogBlockRefusal();
                    return 0;
                }
                const int blockBytes = kind == 1 ? 8 : 16;
                const int rowBytes = (levelWidth + 3) / 4 * blockBytes;
                result = WriteLevel(t, face, level, 0, 0, levelWidth, levelHeight, at, rowBytes, rowBytes,
                                    (levelHeight + 3) / 4, async);
                // The source steps by its own level size in blocks, which can differ from the
                // tile's level size. Example: a 100 x 60 DXT5 level takes 25 x 15 blocks of 16
                // bytes, which is 6000 bytes.
                at += static_cast<size_t>((sourceWidth + 3) / 4 * blockBytes) * ((sourceHeight + 3) / 4);
            } else {
                if (IsDxtFormat(format)) {
                    LogBlockRefusal();
                    return 0;
                }
                const ColorFormat *colour = Graphics_D3D9_GetD3DFormatColorFormat(format);
                if (colour == nullptr) {
                    return -1;
                }
                const int pitch = levelWidth * colour->bytesPerPixel;
                std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * levelHeight);
                // Level 0 uses the image's pitch, and later levels in the source are taken as
                // packed rows of sourceWidth pixels.
                const int sourcePitch = level == 0 ? image->pitch : sourceWidth * image->format.bytesPerPixel;
                const ImageRect rect{0, 0, levelWidth, levelHeight};
                ConvertImagePixels(buffer.data(), pitch, colour, at, sourcePitch, &image->format, nullptr, 0, nullptr,
                                   &rect, options != 0 ? 1 : 0, original->transparentColour, 0, 0, 0, 0, 0);
                result = WriteLevel(t, face, level, 0, 0, levelWidth, levelHeight, buffer.data(), pitch, pitch,
                                    levelHeight, async);
                at += static_cast<size_t>(sourcePitch) * sourceHeight;
            }
            if (result < 0) {
                WriteLogUtf8("ミップマップテクスチャのロックに失敗しました\n");
                return -1;
            }
            // Each size halves and stops at 1, so a 4 x 1 level is followed by 2 x 1, then 1 x 1.
            levelWidth = std::max(levelWidth / 2, 1);
            levelHeight = std::max(levelHeight / 2, 1);
            sourceWidth = std::max(sourceWidth / 2, 1);
            sourceHeight = std::max(sourceHeight / 2, 1);
        }
        return 0;
    }
    // The downsampling path below works on uncompressed pixels only, so any DXT source or texture
    // is logged and skipped with 0 returned.
    if (IsDxtKind(kind) || IsDxtFormat(format)) {
        LogBlockRefusal();
        return 0;
    }
    const ColorFormat *colour = Graphics_D3D9_GetD3DFormatColorFormat(format);
    if (colour == nullptr) {
        return -1;
    }
    const int bytes = colour->bytesPerPixel;
    // Both buffers are sized for the padded level 0, which is the largest level, so every smaller
    // level fits in either one.
    const int fullWidth = static_cast<int>(Graphics_D3D9_PowerOfTwo(static_cast<uint32_t>(width)));
    const int fullHeight = static_cast<int>(Graphics_D3D9_PowerOfTwo(static_cast<uint32_t>(height)));
    const size_t size = static_cast<size_t>(fullWidth) * fullHeight * bytes;
    std::vector<uint8_t> images[2];
    images[0].resize(size);
    images[1].resize(size);
    int pitch = fullWidth * bytes;
    const ImageRect source{inImage.left, inImage.top, inImage.left + width, inImage.top + height};
    if (ConvertRect(images[0].data(), pitch, colour, image, alphaImage, source, options, original->transparentColour) <
        0) {
        return -1;
    }
    // Padded to powers of two with its edges, so each halving is exact.
    DuplicateEdges(images[0].data(), pitch, bytes, width, height, fullWidth, fullHeight);
    int levelWidth = fullWidth;
    int levelHeight = fullHeight;
    for (int level = 0; level < mips; ++level) {
        // The two buffers take turns: each level is halved from the other buffer, so level 2
        // overwrites level 0 in images[0], which is no longer needed by then.
        uint8_t *current = images[level & 1].data();
        if (level > 0) {
            const int nextWidth = std::max(levelWidth / 2, 1);
            const int nextHeight = std::max(levelHeight / 2, 1);
            // The source pitch is still the previous level's, because pitch is only updated after
            // the halving.
            if (DownsampleHalfImage(colour, current, nextWidth * bytes, images[(level - 1) & 1].data(), pitch,
                                    levelWidth, levelHeight) < 0) {
                return -1;
            }
            levelWidth = nextWidth;
            levelHeight = nextHeight;
            pitch = levelWidth * bytes;
        }
        // The tile rectangle is shifted down to each level. It keeps at least one pixel and is
        // clipped to the level's size. Example at level 2: left 100 and right 300 give x1 25 and
        // x2 75, so 50 pixels are written.
        int x1 = inTile.left >> level, y1 = inTile.top >> level;
        int x2 = std::max(inTile.right >> level, x1 + 1), y2 = std::max(inTile.bottom >> level, y1 + 1);
        D3DSURFACE_DESC desc{};
        t.texture->GetLevelDesc(static_cast<uint32_t>(level), &desc);
        x2 = std::min<int>(x2, static_cast<int>(desc.Width));
        y2 = std::min<int>(y2, static_cast<int>(desc.Height));
        const int w = std::min(x2 - x1, levelWidth);
        const int h = std::min(y2 - y1, levelHeight);
        // A rectangle clipped to nothing skips only that level, and the smaller levels are still
        // written.
        if (w <= 0 || h <= 0) {
            continue;
        }
        if (WriteLevel(t, face, level, x1, y1, w, h, current, pitch, w * bytes, h, async) < 0) {
            return -1;
        }
    }
    return 0;
}

} // namespace

// Returns -1 without a device; otherwise it returns the result of the shared tiling code. Batched
// vertices are flushed first so drawing already queued is submitted before any texture contents
// change.
int Graphics_D3D9_BltImageToTexture(const TransferRect *rect, int destX, int destY, GraphHandleData *graph,
                                    const BaseImage *image, const BaseImage *alphaImage, int options, int async) {
    if (!HasDevice()) {
        return -1;
    }
    Graphics_D3D9_FlushVertexBuffer(async);
    // Built once and kept static, the callbacks capture nothing and get every per-call value
    // through the TextureUpload argument. A tile is usable only once Create has given it a
    // texture.
    static const TextureUploadDevice device{
        .usable = [](const GraphTile &tile) { return D3D9TileTexture(tile)->texture != nullptr; },
        .firstLevel =
            [](const GraphTile &tile, const TransferRect &inTile, const TransferRect &inImage, const TextureUpload &u) {
                return Graphics_D3D9_UploadTextureRect(tile, 0, inTile, inImage, u.original, u.image, u.alphaImage,
                                                       u.options, u.async);
            },
        .mipChain =
            [](const GraphTile &tile, const TransferRect &inTile, const TransferRect &inImage, const TextureUpload &u) {
                return Graphics_D3D9_UploadMipLevels(tile, inTile, inImage, u.original, u.image, u.alphaImage,
                                                     u.options, u.async);
            },
    };
    // A DXT source is reported as block data so the tiling code can keep to whole blocks.
    const int block = image != nullptr && IsDxtKind(image->format.blockKind) ? 1 : 0;
    return UploadImageToTextureTiles(device, rect, destX, destY, graph, image, alphaImage, options, async, block);
}

// Returns 2 for a missing graph or one that cannot be drawn into, and 0 after filling. Each face
// surface of each tile is filled only over its used area, leaving the padding as it was.
int Graphics_D3D9_FillGraph(GraphHandleData *graph, int red, int green, int blue, int alpha) {
    if (!HasDevice()) {
        return -1;
    }
    if (graph == nullptr || graph->image == nullptr || !graph->image->format.drawable) {
        return 2;
    }
    Graphics_D3D9_FlushVertexBuffer(0);
    Graphics_D3D9_EndScene();
    // Packed as alpha, red, green, blue, with each value masked to 8 bits. Example: red 255, green
    // 128, blue 0, alpha 255 gives 0xFFFF8000, and 256 masks to 0.
    const uint32_t colour = (static_cast<uint32_t>(alpha & 0xFF) << 24) | (static_cast<uint32_t>(red & 0xFF) << 16) |
                            (static_cast<uint32_t>(green & 0xFF) << 8) | static_cast<uint32_t>(blue & 0xFF);
    for (int i = 0; i < graph->image->tileCount; ++i) {
        const GraphTile &tile = graph->image->tiles[i];
        D3D9GraphTexture &t = *D3D9TileTexture(tile);
        const FaceRect rect{0, 0, tile.usedWidth, tile.usedHeight};
        for (IDirect3DSurface9 *face : t.faces) {
            if (face != nullptr) {
                D3D9Device_ColorFill_ASync(face, &rect, colour, 0);
            }
        }
    }
    return 0;
}

// Drawable destinations take a device-side StretchRect into the first tile; other destinations go
// through a read-back and a normal transfer. Pending vertices are flushed and the scene is ended
// before either copy.
int Graphics_D3D9_CopyTargetToGraph(GraphHandleData *dest, GraphHandleData *source, int face, int mip, int tile,
                                    int left, int top, int right, int bottom, int x, int y) {
    if (!HasDevice() || dest == nullptr || dest->image == nullptr || dest->image->tileCount < 1) {
        return -1;
    }
    Graphics_D3D9_FlushVertexBuffer(0);
    Graphics_D3D9_EndScene();
    (void)tile;
    if (dest->image->format.drawable) {
        IDirect3DSurface9 *from = nullptr;
        if (source != nullptr && source->image != nullptr && source->image->tileCount > 0) {
            D3D9GraphTexture &s = *D3D9TileTexture(source->image->tiles[0]);
            // A multisampled source is read from its multisample surface, so the copy takes what
            // was drawn there.
            from = s.multisample != nullptr ? s.multisample : s.faces[0];
        } else {
            // With no source graph, the sub back buffer is used when there is one, else the back
            // buffer.
            from = D3D9Device.subBackBuffer != nullptr ? D3D9Device.subBackBuffer : D3D9Device.backBuffer;
        }
        // A cube graph takes the copy into the face asked for.
        const int into = dest->image->format.cubeMap != 0 ? face : 0;
        // A face outside 0 to 5 leaves no destination, and the copy fails with -1.
        IDirect3DSurface9 *to = into >= 0 && into < 6 ? D3D9TileTexture(dest->image->tiles[0])->faces[into] : nullptr;
        if (from == nullptr || to == nullptr) {
            return -1;
        }
        const FaceRect sourceRect{left, top, right, bottom};
        // The destination rectangle is the same size as the source rectangle at (x, y), so
        // StretchRect copies without scaling.
        const FaceRect destRect{x, y, x + (right - left), y + (bottom - top)};
        return D3D9Device_StretchRect(from, &sourceRect, to, &destRect, D3DTEXF_NONE) == D3D_OK ? 0 : -1;
    }
    // A graph that cannot be drawn into takes the pixels through a read-back.
    const IntRect rect{left, top, right, bottom};
    BaseImage image{};
    const DxHandleValue from = source != nullptr ? source->header.handle : -1;
    // The lock fills image with the pixels of the draw target's rectangle, and it must be matched
    // by UnlockDrawTarget, which runs even when the transfer fails.
    if (LockDrawTargetRect(&rect, &image, from, face, mip, 0) < 0) {
        return -1;
    }
    const TransferRect whole{0, 0, image.width, image.height};
    const int result = TransferImageToGraph(&whole, x, y, dest->header.handle, &image, nullptr, 0, 0);
    UnlockDrawTarget();
    return result < 0 ? -1 : 0;
}

// Sets each flag to 1 when the source of that kind must be decompressed first, and always returns
// 0. Non-texture graphs need any kind from 1 to 7 decompressed. Textures need it only for DXT
// kinds whose code is not the texture's format.
int Graphics_D3D9_CheckBlockCompressedTransfer(const GraphFormatDesc *format, int colourKind, int *decompressColour,
                                               int alphaKind, int *decompressAlpha) {
    const bool texture = format != nullptr && format->texture != 0;
    const int code = format != nullptr ? GetGraphTextureFormat(format) : -1;
    const int textureFormat = texture && code >= 0 && code < kD3D9FormatRows ? D3D9Device.formats.texture[code] : 0;
    auto needs = [&](int kind) {
        if (!texture) {
            return kind >= 1 && kind <= 7 ? 1 : 0;
        }
        if (!IsDxtKind(kind)) {
            return 0;
        }
        return textureFormat == DxtFormat(kind) ? 0 : 1;
    };
    if (decompressColour != nullptr) {
        *decompressColour = needs(colourKind);
    }
    // A negative alphaKind leaves *decompressAlpha as it is.
    if (decompressAlpha != nullptr && alphaKind >= 0) {
        *decompressAlpha = needs(alphaKind);
    }
    return 0;
}
