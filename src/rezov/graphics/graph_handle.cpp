/*
 * Registers the graph handle type and builds the storage behind each graph handle. A handle comes
 * from CreateGraphHandle, and its storage is attached once by SetupGraphHandle, either directly or
 * through SetupGraphForImage and SetupGraphFromParams. That storage is either device textures
 * split into tiles or a software memory image. BuildGraphDrawInfo turns the graph's used rectangle
 * into draw records. DeriveGraphPart lets further handles share one GraphOriginal through its
 * reference count, and the delete callback frees the storage when the last sharer goes. The white
 * and noise graphs are built on demand and cached in file-level handles.
 */
#include "rezov/graphics/graph_handle.h"

#include <algorithm>
#include <cstring>

#include "rezov/base/async_load.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/file/file_handle.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_format.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/window/message_pump.h"

namespace {

// Cached built-in handles. A value of 0 or less, or a handle that no longer checks out, makes the
// getter build the graph again.
int whiteGraph = 0;
int noiseGraph = 0;

// One value per pixel of the 4 x 4 noise image, in row order.
constexpr float kNoiseValues[16] = {-0.572441f, 0.197599f, 0.575093f,  -0.518323f, -0.267191f, 0.373371f,
                                    0.570049f,  0.168796f, -0.400464f, -0.727753f, -0.899124f, -0.234358f,
                                    -0.282207f, 0.222607f, 0.469522f,  0.743825f};

// Rounds up to a multiple of 16, so 100 becomes 112 and 112 stays 112.
size_t AlignUp16(size_t value) {
    return (value + 15) & ~size_t{15};
}

// Capacity of the draw-information list of a block of the given size.
int DrawInfoCapacity(int blockSize) {
    // The space after the fixed fields of the handle block, divided into draw records; this is how
    // many fit without resizing.
    return static_cast<int>((static_cast<size_t>(blockSize) - offsetof(GraphHandleData, drawInfoInline)) /
                            sizeof(GraphDrawInfo));
}

// The colour key of a software image: the layer's transparent colour as a
// pixel of the image's colour type.
uint32_t MemoryColourKey(int colourType) {
    // Splits the 0xRRGGBB default into channels and packs them with alpha 0, so 0xFF00FF packs as
    // red 255, green 0, blue 255 in the image's own layout.
    const uint32_t colour = GraphDefaults.transparentColour;
    return ColorFormatPack(MemImg_GetColorFormat(colourType, 0, 0), (colour >> 16) & 0xFF, (colour >> 8) & 0xFF,
                           colour & 0xFF, 0);
}

int SetupMemoryImage(GraphOriginal *image) {
    const GraphFormatDesc &desc = image->format;
    // A blend graph gets an 8-bit single-channel image with no colour key or palette.
    if (desc.blendGraph) {
        if (MemImg_Create(&image->memImage, image->width, image->height, 0, 0, MemImgColorTypeMono8, 0, 0) < 0) {
            WriteLogUtf16(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
            return -1;
        }
        return 0;
    }
    // Depths other than 16 fall to the 32-bit codes and colour type.
    const bool bits16 = desc.colourBits == 16;
    image->formatCode = bits16 ? (desc.alphaChannel ? kMemoryFormat16Alpha : kMemoryFormat16)
                               : (desc.alphaChannel ? kMemoryFormat32Alpha : kMemoryFormat32);
    const int colourType = bits16 ? MemImgColorType16 : MemImgColorType32;
    // Palette images use the fixed key 0xFFFF instead of the transparent colour.
    const uint32_t key = desc.palette ? 0xFFFF : MemoryColourKey(colourType);
    if (MemImg_Create(&image->memImage, image->width, image->height, 0, key, colourType, desc.palette,
                      desc.alphaChannel) < 0) {
        WriteLogUtf16(u"メモリイメージの作成に失敗しました\n");
        return -1;
    }
    return 0;
}

int DeleteGraphCallback(HandleHeader *block) {
    auto *graph = reinterpret_cast<GraphHandleData *>(block);
    // Unbinds the handle from drawing and, if it is the depth target, resets that target, so no
    // binding outlives the graph.
    ReleaseDrawTargetGraph(graph->header.handle);
    if (DrawSettings.depthTarget == graph->header.handle) {
        ResetDepthTargetGraph();
    }
    GraphOriginal *image = graph->image;
    if (image != nullptr) {
        // The per-handle view into a memory image is released first, while the shared image it
        // points into still exists.
        if (!image->format.texture) {
            MemImg_Release(&graph->view);
        }
        // Each sharer, derived ones included, holds one reference; only the last one releases the
        // movie, the texture or memory image, and the block.
        image->refCount -= 1;
        if (image->refCount <= 0) {
            if (image->movie != -1) {
                DeleteHandle(image->movie, 0, 0);
            }
            if (image->format.texture) {
                Graphics_Platform_ReleaseGraphTexture(image);
            } else {
                MemImg_Release(&image->memImage);
            }
            DXFREE(image);
        }
        graph->image = nullptr;
    }
    DropGraphRestoreSource(graph);
    // Reports the deletion through any pointer set by SetGraphDeleteFlagPointer.
    if (graph->deletedFlag != nullptr) {
        *graph->deletedFlag = 1;
    }
    return 0;
}

// Logs one line per live graph; graphs without a restore file name print None.
int DumpGraphCallback(HandleHeader *block) {
    auto *graph = reinterpret_cast<GraphHandleData *>(block);
    const char16_t *file = u"None";
    if (graph->restoreSource != nullptr && graph->restoreSource->fileName != nullptr) {
        file = graph->restoreSource->fileName;
    }
    PrintLogUtf16(u"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s", graph->header.handle, graph->width, graph->height,
                  graph->useX, graph->useY, file);
    return 0;
}

int KeepFilter(HandleHeader *block) {
    return KeepGraphOnDeleteAll(reinterpret_cast<GraphHandleData *>(block));
}

// Records a built-in graph: the global becomes -1 when the graph goes.
DxHandleValue FinishBuiltInGraph(DxHandleValue handle, int *global) {
    // On failure the cached global is left as it was and -1 is returned.
    if (handle < 0) {
        return -1;
    }
    *global = handle;
    SetHandleLostFlag(handle, global);
    FlagGraphAsSystem(handle);
    return handle;
}

} // namespace

// The block starts at sizeof(GraphHandleData); BuildGraphDrawInfo enlarges it when the draw
// records outgrow the inline space.
int InitGraphHandleType() {
    return InitHandleType(kHandleTypeGraph, static_cast<int>(sizeof(GraphHandleData)), kGraphHandleMaximum, nullptr,
                          DeleteGraphCallback, DumpGraphCallback, u"Graph");
}

int TermGraphHandleType() {
    return TermHandleType(kHandleTypeGraph);
}

// A reuse value of -1 asks for a fresh handle, as DeriveGraphCore does.
DxHandleValue CreateGraphHandle(DxHandleValue reuse) {
    return AddHandle(kHandleTypeGraph, 0, reuse);
}

// noWait selects CheckHandleNoWait instead of CheckHandle; both return null for an invalid handle.
GraphHandleData *GetGraphHandleData(DxHandleValue handle, int noWait) {
    HandleHeader *block = noWait ? CheckHandleNoWait(kHandleTypeGraph, handle) : CheckHandle(kHandleTypeGraph, handle);
    return reinterpret_cast<GraphHandleData *>(block);
}

int CheckGraphHandle(DxHandleValue handle) {
    return GetGraphHandleData(handle) != nullptr ? 1 : 0;
}

// Returns 0 when the type table is missing or unregistered.
int GetGraphHandleCount() {
    const HandleTypeTable *table = GetHandleTypeTable(kHandleTypeGraph);
    return table != nullptr && table->registered ? table->liveCount : 0;
}

int SetupGraphHandle(DxHandleValue handle, const GraphCreateParams &params, int width, int height, int hasAlpha,
                     int isPalette, int want4BitPalette, int compressionKind, int mipCount) {
    GraphHandleData *graph = GetGraphHandleData(handle, 1);
    // Setup runs once per handle: a handle that already has storage, or a non-positive size, is
    // rejected before anything is allocated.
    if (graph == nullptr || graph->image != nullptr || width <= 0 || height <= 0) {
        return -1;
    }
    GraphFormatDesc desc{};
    MakeGraphFormatDesc(&desc, params, width, height, hasAlpha, isPalette, want4BitPalette, compressionKind, mipCount,
                        IsHardwareInUse() ? 1 : 0, ScreenColourBits());
    // Kinds 1 to 7 are passed to the tiling as block formats.
    const int block = compressionKind >= 1 && compressionKind <= 7 ? 1 : 0;

    std::vector<GraphTile> tiles;
    // The GraphOriginal, its tile array and the 16-aligned texture records share one allocation.
    // For example, if the header and four tiles took 296 bytes, the records would start at 304.
    // One DXFREE in the delete callback releases everything.
    size_t bytes = sizeof(GraphOriginal);
    size_t recordsOffset = 0;
    if (desc.texture) {
        const int columns = SplitTextureSize(width, nullptr, params.maxTileSize, block, DeviceCaps);
        const int rows = SplitTextureSize(height, nullptr, params.maxTileSize, block, DeviceCaps);
        // A render target must fit one texture.
        if (columns <= 0 || rows <= 0 || (desc.drawable && columns * rows > 1)) {
            return -1;
        }
        // The tile plan uses the same size limit and device caps as the column and row checks
        // above.
        tiles = PlanGraphTiles(width, height, params.maxTileSize, block, DeviceCaps);
        recordsOffset = AlignUp16(bytes + tiles.size() * sizeof(GraphTile));
        bytes = recordsOffset + tiles.size() * sizeof(GraphTextureRecord);
    }
    auto *image = static_cast<GraphOriginal *>(DXCALLOC(bytes));
    if (image == nullptr) {
        WriteLogUtf16(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
        return -1;
    }
    // Attached at once, so that deleting the handle releases it whatever fails next.
    graph->image = image;
    image->refCount = 1;
    image->format = desc;
    image->transparentColour = params.transparentColour;
    image->movie = -1;
    image->width = width;
    image->height = height;
    graph->width = width;
    graph->height = height;
    graph->widthF = static_cast<float>(width);
    graph->heightF = static_cast<float>(height);
    graph->useX = graph->useY = 0;
    graph->useXF = graph->useYF = 0.0f;
    graph->neverDelete = params.neverDelete;
    graph->keepUntilEnd = params.keepUntilEnd;

    if (desc.texture) {
        auto *base = reinterpret_cast<unsigned char *>(image);
        image->tiles = reinterpret_cast<GraphTile *>(base + sizeof(GraphOriginal));
        auto *records = reinterpret_cast<GraphTextureRecord *>(base + recordsOffset);
        image->formatCode = GetGraphTextureFormat(&desc);
        image->mipLevels = desc.mipLevels;
        image->tileCount = static_cast<int32_t>(tiles.size());
        for (size_t i = 0; i < tiles.size(); ++i) {
            image->tiles[i] = tiles[i];
            image->tiles[i].texture = &records[i];
        }
        // Depth bits 24 and 32 select kinds 1 and 2; any other value selects 0.
        if (desc.drawable && params.depthBuffer) {
            image->hasDepthBuffer = 1;
            image->depthBufferKind = params.depthBits == 24 ? 1 : params.depthBits == 32 ? 2 : 0;
        }
        // A failure here leaves the image attached, so deleting the handle still frees it.
        if (Graphics_Platform_CreateGraphTexture(image, 0) < 0) {
            return -1;
        }
    } else if (SetupMemoryImage(image) < 0) {
        return -1;
    }
    return BuildGraphDrawInfo(handle, 0) < 0 ? -1 : 0;
}

int SetupGraphForImage(const GraphCreateParams &params, DxHandleValue handle, const BaseImage *image,
                       const BaseImage *alphaImage) {
    // Fails until the graphics screen has started; the wait then runs before any size check.
    if (!GraphicsScreen.started) {
        return -1;
    }
    WaitWhileInactive();
    // A separate alpha image must match the colour image pixel for pixel.
    if (alphaImage != nullptr && (alphaImage->width != image->width || alphaImage->height != image->height)) {
        return -1;
    }
    GraphCreateParams settings = params;
    // Six images in one BaseImage make a cube map; any other count makes a flat graph.
    settings.cubeMap = image->imageCount == 6 ? 1 : 0;
    const ColorFormat &format = image->format;
    const bool imageAlpha = format.alphaMask != 0 || format.alphaBits != 0 || format.channelCount == 4;
    // A graph is kept paletted only when each of these holds: one byte per pixel with the full
    // 8-bit masks, no separate alpha, palette graphs allowed, and either a device in use or no
    // alpha mask.
    const bool palette = format.bytesPerPixel == 1 && format.channelCount == 0 && format.redMask == 0xFF0000 &&
                         format.greenMask == 0xFF00 && format.blueMask == 0xFF && alphaImage == nullptr &&
                         settings.noPaletteGraphs == 0 && (IsHardwareInUse() || format.alphaMask == 0);
    // Channel layouts go into the drawable fields or the plain fields, matching the branch
    // MakeGraphFormatDesc will read.
    if (format.channelCount != 0 && format.channelBits != 0) {
        if (settings.drawable) {
            settings.drawableChannelCount = format.channelCount;
            settings.drawableFloat = format.floatChannels;
        } else {
            settings.channelCount = format.channelCount;
            settings.floatChannels = format.floatChannels;
        }
        settings.channelBits = format.channelBits;
    }
    // An image without stored mip levels passes -1, so params.mipLevels decides.
    const int mips = image->mipCount > 0 ? image->mipCount : -1;
    return SetupGraphHandle(handle, settings, image->width, image->height, alphaImage != nullptr || imageAlpha ? 1 : 0,
                            palette ? 1 : 0, 0, format.blockKind, mips);
}

// No compression, and mipCount -1 so the params' mip setting applies.
int SetupGraphFromParams(const GraphCreateParams &params, DxHandleValue handle, int width, int height, int isPalette,
                         int want4BitPalette, int hasAlpha) {
    return SetupGraphHandle(handle, params, width, height, hasAlpha, isPalette, want4BitPalette, 0, -1);
}

int BuildGraphDrawInfo(DxHandleValue handle, int floatPositions) {
    GraphHandleData *graph = GetGraphHandleData(handle, 1);
    if (graph == nullptr || graph->image == nullptr) {
        return -1;
    }
    GraphOriginal *image = graph->image;
    // A memory image draws through a view of the used rectangle, rebuilt from the shared image
    // each time.
    if (!image->format.texture) {
        MemImg_Release(&graph->view);
        graph->view = MEMIMG{};
        MemImg_MakeView(&graph->view, &image->memImage, graph->useX, graph->useY, graph->width, graph->height);
        return MemImg_IsValid(&graph->view) ? 0 : -1;
    }
    const GraphUseRect use = {graph->useX,  graph->useY,  graph->width,  graph->height,
                              graph->useXF, graph->useYF, graph->widthF, graph->heightF};
    // An empty result means the rectangle could not be mapped onto the tiles.
    const std::vector<GraphDrawInfo> infos = ComputeGraphDrawInfo(image->tiles, image->tileCount, use, floatPositions);
    if (infos.empty()) {
        WriteLogUtf16(u"テクスチャ描画情報の作成に失敗しました\n");
        return -1;
    }
    const int count = static_cast<int>(infos.size());
    if (count > DrawInfoCapacity(graph->header.blockSize)) {
        const size_t bytes = offsetof(GraphHandleData, drawInfoInline) + infos.size() * sizeof(GraphDrawInfo);
        if (ResizeHandleData(handle, static_cast<int>(bytes)) < 0) {
            WriteLogUtf16(u"画像描画情報格納用メモリの確保に失敗しました\n");
            return -1;
        }
        // The block is looked up again after resizing, because the earlier pointer need not stay
        // valid.
        graph = GetGraphHandleData(handle, 1);
        if (graph == nullptr) {
            return -1;
        }
    }
    std::memcpy(GraphDrawInfos(graph), infos.data(), infos.size() * sizeof(GraphDrawInfo));
    graph->drawInfoCount = count;
    return 0;
}

int DeriveGraphPart(DxHandleValue handle, int floatPositions, int x, float xF, int y, float yF, int width, float widthF,
                    int height, float heightF, DxHandleValue parent) {
    const GraphHandleData *source = GetGraphHandleData(parent);
    if (source == nullptr || source->image == nullptr) {
        return -1;
    }
    // The start must lie inside the parent for both the integer and the float coordinates.
    if (x < 0 || y < 0 || x >= source->width || y >= source->height || xF < 0.0f || yF < 0.0f || xF >= source->widthF ||
        yF >= source->heightF) {
        return -1;
    }
    // The size is clipped to what is left of the parent. For example, a parent 100 wide with x 90
    // and width 32 gives width 10.
    width = std::min(width, source->width - x);
    height = std::min(height, source->height - y);
    widthF = std::min(widthF, source->widthF - xF);
    heightF = std::min(heightF, source->heightF - yF);
    // An empty part has no pixel to show.
    if (width <= 0 || height <= 0 || !(widthF > 0.0f) || !(heightF > 0.0f)) {
        return -1;
    }
    GraphHandleData *graph = GetGraphHandleData(handle, 1);
    if (graph == nullptr || graph->image != nullptr) {
        return -1;
    }
    // Shares the parent's storage; the added reference is dropped by the delete callback.
    graph->image = source->image;
    graph->image->refCount += 1;
    ShareGraphRestoreSource(graph, source);
    graph->transferOriginX = source->transferOriginX + x;
    graph->transferOriginY = source->transferOriginY + y;
    graph->transferOriginXF = source->transferOriginXF + xF;
    graph->transferOriginYF = source->transferOriginYF + yF;
    // Offsets are added to the parent's own, so a part at x 10 of a parent using x 64 uses x 74 of
    // the shared image.
    graph->useX = source->useX + x;
    graph->useY = source->useY + y;
    graph->useXF = source->useXF + xF;
    graph->useYF = source->useYF + yF;
    graph->width = width;
    graph->height = height;
    graph->widthF = widthF;
    graph->heightF = heightF;
    graph->neverDelete = source->neverDelete;
    graph->keepUntilEnd = source->keepUntilEnd;
    return BuildGraphDrawInfo(handle, floatPositions);
}

DxHandleValue DeriveGraphCore(int x, float xF, int y, float yF, int width, float widthF, int height, float heightF,
                              DxHandleValue parent) {
    const DxHandleValue handle = CreateGraphHandle(-1);
    if (handle < 0) {
        return -1;
    }
    // Deleting the handle on failure keeps a half-made handle from staying alive.
    if (DeriveGraphPart(handle, 0, x, xF, y, yF, width, widthF, height, heightF, parent) < 0) {
        DeleteGraph(handle);
        return -1;
    }
    return handle;
}

// The integer rectangle is mirrored into the float one.
DxHandleValue DeriveGraphRect(int x, int y, int width, int height, DxHandleValue parent) {
    return DeriveGraphCore(x, static_cast<float>(x), y, static_cast<float>(y), width, static_cast<float>(width), height,
                           static_cast<float>(height), parent);
}

int SetGraphDeleteFlagPointer(DxHandleValue handle, int *flag) {
    GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr) {
        return -1;
    }
    graph->deletedFlag = flag;
    // The flag is cleared here and set to 1 by the delete callback, so the int must stay valid
    // until then or until the pointer is replaced.
    if (flag != nullptr) {
        *flag = 0;
    }
    return 0;
}

int FlagGraphAsSystem(DxHandleValue handle) {
    GraphHandleData *graph = GetGraphHandleData(handle, 1);
    if (graph == nullptr) {
        return -1;
    }
    graph->systemFlag = 1;
    return 0;
}

// Passes the current async-load flag through to DeleteHandle.
int DeleteGraph(DxHandleValue handle) {
    return DeleteHandle(handle, GetAsyncLoadFlag(), 0);
}

// neverDelete always keeps the graph; keepUntilEnd keeps it only while the screen is not ending.
int KeepGraphOnDeleteAll(const GraphHandleData *graph) {
    return graph->neverDelete != 0 || (graph->keepUntilEnd != 0 && GraphicsScreen.ending == 0) ? 1 : 0;
}

// The return value comes from the shadow-map pass, or 0 when no shadow-map table is registered.
int DeleteAllGraphs() {
    DeleteAllHandlesOfType(kHandleTypeGraph, KeepFilter);
    // No shadow-map table means no shadow map to delete.
    const HandleTypeTable *shadowMaps = GetHandleTypeTable(kHandleTypeShadowMap);
    const int result =
        shadowMaps != nullptr && shadowMaps->registered ? DeleteAllHandlesOfType(kHandleTypeShadowMap, nullptr) : 0;
    Graphics_Platform_ReleaseTempTextures();
    return result;
}

int GetGraphSize(DxHandleValue handle, int *width, int *height) {
    int w = 0;
    int h = 0;
    // The back and front screen handles report the screen size instead of a graph size.
    if (handle == kBackScreen || handle == kFrontScreen) {
        w = ScreenWidth();
        h = ScreenHeight();
    } else {
        const GraphHandleData *graph = GetGraphHandleData(handle);
        if (graph == nullptr) {
            return -1;
        }
        w = graph->width;
        h = graph->height;
    }
    // Either output may be null and is then skipped.
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
    return 0;
}

DxHandleValue GetWhiteGraph() {
    if (whiteGraph > 0 && CheckGraphHandle(whiteGraph)) {
        return whiteGraph;
    }
    BaseImage image{};
    if (CreateBaseImageARGB8(8, 8, &image) < 0) {
        return -1;
    }
    // Every byte is set to 0xFF, giving opaque white in each ARGB pixel, including any row
    // padding.
    std::memset(image.pixels, 0xFF, static_cast<size_t>(image.pitch) * static_cast<size_t>(image.height));
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    params.create.colourBits = 16;
    params.create.alphaTest = 0;
    params.create.transparentColour = 0xFF00FF;
    // The BaseImage is released right after the graph is made from it.
    const DxHandleValue handle = CreateGraphFromImageParams(&params, -1, &image, nullptr);
    ReleaseBaseImage(&image);
    return FinishBuiltInGraph(handle, &whiteGraph);
}

DxHandleValue GetNoiseGraph() {
    if (noiseGraph > 0 && CheckGraphHandle(noiseGraph)) {
        return noiseGraph;
    }
    BaseImage image{};
    if (CreateBaseImageFloat4x4(&image) < 0) {
        return -1;
    }
    // Pixel k lies in row k / 4 and column k % 4, at 16 bytes per pixel, so k 6 starts 32 bytes
    // into row 1. Each value is copied to red, green and blue, with alpha 1.
    for (int k = 0; k < 16; ++k) {
        const float pixel[4] = {kNoiseValues[k], kNoiseValues[k], kNoiseValues[k], 1.0f};
        std::memcpy(image.pixels + static_cast<ptrdiff_t>(k / 4) * image.pitch + (k % 4) * 16, pixel, sizeof pixel);
    }
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    // Four 32-bit float channels. On a device, a non-drawable graph with these settings gets
    // texture code 26 through FloatCode.
    params.create.colourBits = 32;
    params.create.channelCount = 4;
    params.create.channelBits = 32;
    params.create.floatChannels = 1;
    params.create.alphaTest = 0;
    const DxHandleValue handle = CreateGraphFromImageParams(&params, -1, &image, nullptr);
    ReleaseBaseImage(&image);
    return FinishBuiltInGraph(handle, &noiseGraph);
}
