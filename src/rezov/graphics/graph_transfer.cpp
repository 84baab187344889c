/*
 * Keeps the data a graph can be rebuilt from, and writes pixel data into graphs. A restore source
 * is one block: the record padded to 16 bytes, then a full file path, copies of memory images, or
 * copies of BaseImages. It is reference-counted, so derived graphs can share their parent's. The
 * transfer entry points record where the graph's origin lies in the source and funnel into
 * TransferImageToGraph, which rounds block-compressed rectangles to 4 pixels, settles
 * decompression and writes into the shared MEMIMG or to textures through the platform. Fills,
 * copies from draw targets and movie frames choose between the same two paths, and
 * WalkTextureUploadTiles hands each overlapped tile's rectangles to a device upload.
 */
#include "rezov/graphics/graph_transfer.h"

#include <algorithm>
#include <cstring>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/file/full_path.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_format.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/image/block_compress.h"
#include "rezov/image/pixel_io.h"
#include "rezov/soft/image_transfer.h"

namespace {

// Buffer length in char16_t units; ConvertToFullPath is given its size in bytes, 8192.
constexpr size_t kFullPathUnits = 4096;

// Rounds up to a multiple of 16, e.g. 17 to 32, so each piece of a restore block starts on a
// 16-byte boundary.
size_t AlignUp16(size_t value) {
    return (value + 15) & ~size_t{15};
}

int RoundUpTo4(int value) {
    return (value + 3) & ~3;
}

// Block-compressed kinds are 1 to 7; 0 and the -1 used for a missing alpha image are not.
bool IsBlockKind(int kind) {
    return kind >= 1 && kind <= 7;
}

// Drops one reference; the last one frees record and data together, as they share one allocation.
// Null is ignored.
void ReleaseRestoreSource(GraphRestoreSource *source) {
    if (source != nullptr && --source->refCount <= 0) {
        DXFREE(source);
    }
}

// Bytes of a BaseImage's pixel data (all faces and levels).
int64_t ImageDataBytes(const BaseImage *image) {
    // Size of one face; a cube map (six images) holds six faces, and a negative result from the
    // query stays -1.
    const int64_t face = GetBaseImageDataSize(image);
    return face < 0 ? -1 : face * (image->imageCount == 6 ? 6 : 1);
}

// Copies a BaseImage record and its pixels to `at` (record, then pixels);
// returns the bytes used.
size_t CopyImageInto(unsigned char *at, const BaseImage *image, BaseImage **out) {
    auto *copy = reinterpret_cast<BaseImage *>(at);
    *copy = *image;
    const size_t pixelsAt = AlignUp16(sizeof(BaseImage));
    const auto bytes = static_cast<size_t>(ImageDataBytes(image));
    copy->pixels = at + pixelsAt;
    if (bytes > 0 && image->pixels != nullptr) {
        std::memcpy(copy->pixels, image->pixels, bytes);
    }
    *out = copy;
    return AlignUp16(pixelsAt + bytes);
}

// The count starts at 1, the reference of the graph that will hold the source.
GraphRestoreSource *NewRestoreSource(size_t dataBytes) {
    auto *source = static_cast<GraphRestoreSource *>(DXCALLOC(AlignUp16(sizeof(GraphRestoreSource)) + dataBytes));
    if (source != nullptr) {
        source->refCount = 1;
    }
    return source;
}

unsigned char *RestoreData(GraphRestoreSource *source) {
    return reinterpret_cast<unsigned char *>(source) + AlignUp16(sizeof(GraphRestoreSource));
}

// Stores the path as ConvertToFullPath returns it, with its terminator; the length is found by
// scanning to the first zero unit.
GraphRestoreSource *RestoreFromFile(const char16_t *fileName) {
    std::vector<char16_t> full(kFullPathUnits, 0);
    ConvertToFullPath(fileName, full.data(), full.size() * sizeof(char16_t), nullptr);
    size_t units = 0;
    while (full[units] != 0) {
        ++units;
    }
    GraphRestoreSource *source = NewRestoreSource((units + 1) * sizeof(char16_t));
    if (source == nullptr) {
        WriteLogUtf16(u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    source->fileName = reinterpret_cast<char16_t *>(RestoreData(source));
    std::memcpy(source->fileName, full.data(), (units + 1) * sizeof(char16_t));
    return source;
}

GraphRestoreSource *RestoreFromMemory(const void *memImage, int64_t size, const void *alphaMemImage,
                                      int64_t alphaSize) {
    if (size < 0 || alphaSize < 0) {
        return nullptr;
    }
    // Colour data is padded to 16 so the alpha copy starts aligned; e.g. size 1000 puts alpha at
    // offset 1008. Alpha takes space only when its pointer is given.
    const size_t colourBytes = AlignUp16(static_cast<size_t>(size));
    const size_t alphaBytes = alphaMemImage != nullptr ? static_cast<size_t>(alphaSize) : 0;
    GraphRestoreSource *source = NewRestoreSource(colourBytes + alphaBytes);
    if (source == nullptr) {
        WriteLogUtf16(u"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    unsigned char *data = RestoreData(source);
    std::memcpy(data, memImage, static_cast<size_t>(size));
    source->memImage = data;
    source->memImageSize = size;
    if (alphaMemImage != nullptr) {
        std::memcpy(data + colourBytes, alphaMemImage, alphaBytes);
        source->alphaMemImage = data + colourBytes;
        source->alphaMemImageSize = alphaSize;
    }
    return source;
}

// Layout is colour record, colour pixels padded to 16, then alpha record and alpha pixels,
// matching what CopyImageInto advances by. A failed size query also ends in the log and null.
GraphRestoreSource *RestoreFromImage(const BaseImage *image, const BaseImage *alphaImage) {
    const int64_t colourBytes = ImageDataBytes(image);
    const int64_t alphaBytes = alphaImage != nullptr ? ImageDataBytes(alphaImage) : 0;
    GraphRestoreSource *source = nullptr;
    if (colourBytes >= 0 && alphaBytes >= 0) {
        const size_t record = AlignUp16(sizeof(BaseImage));
        source = NewRestoreSource(record + AlignUp16(static_cast<size_t>(colourBytes)) +
                                  (alphaImage != nullptr ? record + static_cast<size_t>(alphaBytes) : 0));
    }
    if (source == nullptr) {
        WriteLogUtf16(u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    unsigned char *at = RestoreData(source);
    at += CopyImageInto(at, image, &source->image);
    if (alphaImage != nullptr) {
        CopyImageInto(at, alphaImage, &source->alphaImage);
    }
    return source;
}

// A private copy of an image, expanded from its block format when asked.
struct WorkImage {
    BaseImage image{};
    bool owned = false;
    WorkImage() = default;
    WorkImage(const WorkImage &) = delete;
    WorkImage &operator=(const WorkImage &) = delete;
    ~WorkImage() {
        if (owned) {
            ReleaseBaseImage(&image);
        }
    }
    // Only the record is copied, so without decompression the pixels stay the caller's. Block
    // formats get sizes rounded up to 4, as they hold whole 4 x 4 blocks. After decompression the
    // copy owns the expanded pixels; the destructor releases them, and copying is deleted so that
    // happens once.
    int Take(const BaseImage *source, bool decompress) {
        image = *source;
        if (IsBlockKind(image.format.blockKind)) {
            image.width = RoundUpTo4(image.width);
            image.height = RoundUpTo4(image.height);
            if (decompress) {
                if (DecompressBaseImage(&image, 0) < 0) {
                    WriteLogUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
                    return -1;
                }
                owned = true;
            }
        }
        return 0;
    }
};

// Sets the colour key of a palette image to the entry that holds the
// transparent colour; with no such entry the image keeps no colour key.
void SetPaletteColourKey(MEMIMG *image, uint32_t transparent) {
    MemImgBase *base = image->Base;
    // transparent holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
    const int red = (transparent >> 16) & 0xFF;
    const int green = (transparent >> 8) & 0xFF;
    const int blue = transparent & 0xFF;
    const bool wide = base->ColorType == MemImgColorType32;
    // 32-bit palettes compare the low 24 bits of each entry; others compare 5-6-5 packed values,
    // e.g. red 255, green 0, blue 255 gives 0xF81F. The first matching entry of the 256 wins.
    const uint32_t key = wide ? static_cast<uint32_t>(red << 16 | green << 8 | blue)
                              : static_cast<uint32_t>((red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3));
    for (int i = 0; i < 256; ++i) {
        const uint32_t entry = wide ? pixel_io::Load32(base->PaletteBlock + i * 4) & 0xFFFFFF
                                    : pixel_io::Load16(base->PaletteBlock + i * 2);
        if (entry == key) {
            base->ColorKey = static_cast<uint32_t>(i);
            base->UseColorKey = 1;
            return;
        }
    }
    base->UseColorKey = 0;
}

int TransferToMemoryImage(const TransferRect &rect, int x, int y, GraphHandleData *graph, const BaseImage &image,
                          const BaseImage *alphaImage, int colourKey, int wholeImage) {
    // A destination before the image's start would write outside it.
    if (x < 0 || y < 0 || rect.left < 0 || rect.top < 0) {
        return -1;
    }
    GraphOriginal *original = graph->image;
    int64_t width = int64_t{rect.right} - rect.left;
    int64_t height = int64_t{rect.bottom} - rect.top;
    // With wholeImage, x and y are in the shared image and clip to its size. Otherwise they are in
    // the graph, clip to its size, then move by its offset; e.g. a 32 x 32 graph at use (64, 0)
    // with x 0 writes at image x 64.
    if (wholeImage) {
        width = std::min<int64_t>(width, int64_t{original->width} - x);
        height = std::min<int64_t>(height, int64_t{original->height} - y);
    } else {
        width = std::min<int64_t>(width, int64_t{graph->width} - x);
        height = std::min<int64_t>(height, int64_t{graph->height} - y);
        x += graph->useX;
        y += graph->useY;
    }
    // Only what the source holds can be copied.
    width = std::min<int64_t>(width, int64_t{image.width} - rect.left);
    height = std::min<int64_t>(height, int64_t{image.height} - rect.top);
    if (alphaImage != nullptr) {
        width = std::min<int64_t>(width, int64_t{alphaImage->width} - rect.left);
        height = std::min<int64_t>(height, int64_t{alphaImage->height} - rect.top);
    }
    // Nothing left to copy counts as success.
    if (width <= 0 || height <= 0) {
        return 0;
    }
    MEMIMG *target = &original->memImage;
    if (MemImg_LoadFromBaseImage(&image, alphaImage, target, rect.left, rect.top, static_cast<int>(width),
                                 static_cast<int>(height), x, y, colourKey) < 0) {
        return -1;
    }
    // A colour-keyed palette image takes its key from the palette entry matching the graph's
    // transparent colour.
    if (colourKey && target->Base->UsePalette) {
        SetPaletteColourKey(target, original->transparentColour);
    }
    return 0;
}

// A width x height ARGB image of one colour, written to (0, 0) of the graph.
int TransferSolidImage(DxHandleValue handle, int width, int height, int red, int green, int blue, int alpha,
                       bool whole) {
    BaseImage image{};
    if (CreateBaseImageARGB8(width, height, &image) < 0) {
        return -1;
    }
    FillBaseImage(&image, red, green, blue, alpha);
    int result;
    // whole goes through TransferImageToGraphFull, which also makes this solid image the restore
    // source; an area transfer leaves the restore source as it was. The restore source keeps its
    // own pixel copy, so the temporary can be released.
    if (whole) {
        result = TransferImageToGraphFull(&image, 0, 0, handle);
    } else {
        const TransferRect rect = {0, 0, width, height};
        result = TransferImageToGraphArea(&image, &rect, 0, 0, handle);
    }
    ReleaseBaseImage(&image);
    return result;
}

bool IsWholeImage(const GraphHandleData *graph) {
    return graph->useX == 0 && graph->useY == 0 && graph->width == graph->image->width &&
           graph->height == graph->image->height;
}

// The raw value of a colour in an image's own format.
uint32_t RawColour(const MEMIMG *image, int red, int green, int blue, int alpha) {
    return ColorFormatPack(image->Base->Format, red, green, blue, alpha);
}

} // namespace

// Clearing the pointer makes a second drop do nothing.
void DropGraphRestoreSource(GraphHandleData *graph) {
    ReleaseRestoreSource(graph->restoreSource);
    graph->restoreSource = nullptr;
}

void ShareGraphRestoreSource(GraphHandleData *graph, const GraphHandleData *parent) {
    // The graph's own source loses its reference first; then the parent's gains one for the graph.
    DropGraphRestoreSource(graph);
    graph->restoreSource = parent->restoreSource;
    if (graph->restoreSource != nullptr) {
        graph->restoreSource->refCount += 1;
    }
}

int SetGraphRestoreSource(DxHandleValue handle, const char16_t *fileName, const void *memImage, int64_t memImageSize,
                          const void *alphaMemImage, int64_t alphaMemImageSize, const BaseImage *image,
                          const BaseImage *alphaImage, int transparentToAlpha, int noColourKey, DxHandleValue parent) {
    GraphHandleData *graph = GetGraphHandleData(handle, 1);
    if (graph == nullptr) {
        return -1;
    }
    DropGraphRestoreSource(graph);
    // A new source is built only without a parent. A file name wins over memory images, which win
    // over BaseImages, and the two flags are stored on the new source.
    if (parent == -1 && (fileName != nullptr || memImage != nullptr || image != nullptr)) {
        GraphRestoreSource *source = fileName != nullptr ? RestoreFromFile(fileName)
                                     : memImage != nullptr
                                         ? RestoreFromMemory(memImage, memImageSize, alphaMemImage, alphaMemImageSize)
                                         : RestoreFromImage(image, alphaImage);
        if (source == nullptr) {
            return -1;
        }
        source->transparentToAlpha = transparentToAlpha;
        source->noColourKey = noColourKey;
        graph->restoreSource = source;
        return 0;
    }
    // With a parent, any given data is ignored and the parent's source is shared. An invalid
    // parent leaves the graph with none but still returns 0; with neither, the graph just loses
    // its source.
    if (parent != -1) {
        const GraphHandleData *source = GetGraphHandleData(parent);
        if (source != nullptr) {
            ShareGraphRestoreSource(graph, source);
        }
    }
    return 0;
}

int SetGraphRestoreImage(DxHandleValue handle, const BaseImage *image, const BaseImage *alphaImage,
                         DxHandleValue parent) {
    return SetGraphRestoreSource(handle, nullptr, nullptr, 0, nullptr, 0, image, alphaImage, 0, 0, parent);
}

int ShareParentRestoreSource(DxHandleValue handle, DxHandleValue parent) {
    return SetGraphRestoreSource(handle, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, parent);
}

int TransferImageToGraph(const TransferRect *rect, int x, int y, DxHandleValue handle, const BaseImage *image,
                         const BaseImage *alphaImage, int colourKey, int wholeImage) {
    if (!GraphicsScreen.started) {
        return -1;
    }
    GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr || graph->image == nullptr) {
        return -1;
    }
    const GraphFormatDesc &format = graph->image->format;
    // Cube-map images (six faces) go only to cube-map graphs, and flat images only to flat ones.
    if ((image->imageCount == 6) != (format.cubeMap != 0)) {
        return -1;
    }
    TransferRect area = *rect;
    const int colourKind = image->format.blockKind;
    // Block-compressed sources move in whole blocks, each edge rounded up to 4: {1, 2, 9, 10}
    // becomes {4, 4, 12, 12}.
    if (IsBlockKind(colourKind)) {
        area = {RoundUpTo4(area.left), RoundUpTo4(area.top), RoundUpTo4(area.right), RoundUpTo4(area.bottom)};
    }
    if (area.right - area.left <= 0 || area.bottom - area.top <= 0) {
        return 0;
    }
    // Software graphs always decompress. For texture graphs both flags start at 0 and the platform
    // check decides them, an alpha kind of -1 meaning no alpha image.
    int decompressColour = format.texture ? 0 : 1;
    int decompressAlpha = format.texture ? 0 : 1;
    if (format.texture) {
        Graphics_Platform_CheckBlockCompressedTransfer(&format, colourKind, &decompressColour,
                                                       alphaImage != nullptr ? alphaImage->format.blockKind : -1,
                                                       &decompressAlpha);
    }
    // The work copies live until return, so expanded pixels stay valid through the write and are
    // released after it.
    WorkImage colour;
    WorkImage alpha;
    if (colour.Take(image, decompressColour != 0) < 0) {
        return -1;
    }
    if (alphaImage != nullptr && alpha.Take(alphaImage, decompressAlpha != 0) < 0) {
        return -1;
    }
    const BaseImage *alphaSource = alphaImage != nullptr ? &alpha.image : nullptr;
    if (!format.texture) {
        return TransferToMemoryImage(area, x, y, graph, colour.image, alphaSource, colourKey, wholeImage);
    }
    // The texture path does not use wholeImage.
    return Graphics_Platform_BltImageToTexture(&area, x, y, graph, &colour.image, alphaSource, colourKey, 0);
}

int TransferImageToGraphAt(const BaseImage *image, const BaseImage *alphaImage, const TransferRect *rect, int x, int y,
                           DxHandleValue handle, int colourKey) {
    if (!GraphicsScreen.started) {
        return -1;
    }
    GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr) {
        return -1;
    }
    // The transfer origin is the source position that lands on graph (0, 0); e.g. rect.left 100
    // and x 20 give 80.
    graph->transferOriginX = rect->left - x;
    graph->transferOriginY = rect->top - y;
    graph->transferOriginXF = static_cast<float>(graph->transferOriginX);
    graph->transferOriginYF = static_cast<float>(graph->transferOriginY);
    return TransferImageToGraph(rect, x, y, handle, image, alphaImage, colourKey, 0);
}

int TransferImageToGraphWhole(const BaseImage *image, const BaseImage *alphaImage, int sourceX, int sourceY,
                              DxHandleValue handle, int colourKey) {
    GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr) {
        return -1;
    }
    // The source rectangle starts at (sourceX, sourceY), spans the image's size and lands at graph
    // (0, 0); the started check is left to TransferImageToGraph.
    graph->transferOriginX = sourceX;
    graph->transferOriginY = sourceY;
    graph->transferOriginXF = static_cast<float>(sourceX);
    graph->transferOriginYF = static_cast<float>(sourceY);
    const TransferRect rect = {sourceX, sourceY, sourceX + image->width, sourceY + image->height};
    return TransferImageToGraph(&rect, 0, 0, handle, image, alphaImage, colourKey, 0);
}

int TransferImageToGraphFull(const BaseImage *image, int sourceX, int sourceY, DxHandleValue handle) {
    if (!GraphicsScreen.started) {
        return -1;
    }
    // Colour keying follows the default setting. Only after a successful transfer does the image
    // become the restore source, with no parent.
    if (TransferImageToGraphWhole(image, nullptr, sourceX, sourceY, handle, GraphDefaults.noTransferColourKey ? 0 : 1) <
        0) {
        return -1;
    }
    return SetGraphRestoreImage(handle, image, nullptr, -1);
}

// Unlike the full transfer, this leaves the restore source unchanged.
int TransferImageToGraphArea(const BaseImage *image, const TransferRect *rect, int x, int y, DxHandleValue handle) {
    return TransferImageToGraphAt(image, nullptr, rect, x, y, handle, GraphDefaults.noTransferColourKey ? 0 : 1);
}

int TransferImageToDivGraphs(const BaseImage *image, const BaseImage *alphaImage, int cellCount, int cellsX, int cellsY,
                             int stepX, float stepXF, int stepY, float stepYF, const DxHandleValue *handles,
                             int colourKey) {
    // The grid product is taken in 64 bits before checking that the grid holds every cell.
    if (cellCount <= 0 || cellsX <= 0 || int64_t{cellsX} * cellsY < cellCount || !GraphicsScreen.started) {
        return -1;
    }
    GraphHandleData *first = GetGraphHandleData(handles[0]);
    if (first == nullptr) {
        return -1;
    }
    bool shared = true;
    for (int i = 0; i < cellCount; ++i) {
        GraphHandleData *cell = GetGraphHandleData(handles[i]);
        if (cell == nullptr) {
            return -1;
        }
        // Cells run row by row: with cellsX 4, cell 6 is column 2, row 1, so its origin is (2 x
        // stepX, stepY).
        const int column = i % cellsX;
        const int row = i / cellsX;
        cell->transferOriginX = stepX * column;
        cell->transferOriginXF = static_cast<float>(column) * stepXF;
        cell->transferOriginY = stepY * row;
        cell->transferOriginYF = static_cast<float>(row) * stepYF;
        shared = shared && cell->image == first->image;
    }
    // When every cell is part of the first cell's image, one transfer of the whole source through
    // the first handle, with wholeImage set, fills them all. Otherwise each cell takes the
    // rectangle at its origin with its own size, stopping at the first failure.
    if (shared) {
        const TransferRect rect = {0, 0, image->width, image->height};
        return TransferImageToGraph(&rect, 0, 0, handles[0], image, alphaImage, colourKey, 1);
    }
    for (int i = 0; i < cellCount; ++i) {
        const GraphHandleData *cell = GetGraphHandleData(handles[i]);
        const TransferRect rect = {cell->transferOriginX, cell->transferOriginY, cell->transferOriginX + cell->width,
                                   cell->transferOriginY + cell->height};
        if (TransferImageToGraph(&rect, 0, 0, handles[i], image, alphaImage, colourKey, 0) < 0) {
            return -1;
        }
    }
    return 0;
}

// Tile and transfer are half-open spans in graph coordinates. inTile is their overlap relative to
// the tile, and inImage holds the same pixels in the source, offset by sourceX and sourceY. With a
// tile at 64 using 64, x 100, width 50 and sourceX 0, that is tile 36 to 64 and image 0 to 28; no
// overlap returns -1.
int ClipTransferRect(const GraphTile &tile, int sourceX, int sourceY, int width, int height, int x, int y,
                     TransferRect *inTile, TransferRect *inImage, int multipleOf4) {
    const int tx = tile.x;
    const int ty = tile.y;
    const int tw = tile.usedWidth;
    const int th = tile.usedHeight;
    if (tx >= x + width || ty >= y + height || x >= tx + tw || y >= ty + th) {
        return -1;
    }
    inTile->left = std::max(x - tx, 0);
    inTile->right = tx + tw >= x + width ? x + width - tx : tw;
    inTile->top = std::max(y - ty, 0);
    inTile->bottom = ty + th >= y + height ? y + height - ty : th;
    inImage->left = (x < tx ? tx - x : 0) + sourceX;
    inImage->right = (tx + tw >= x + width ? width : tx + tw - x) + sourceX;
    inImage->top = (y < ty ? ty - y : 0) + sourceY;
    inImage->bottom = (ty + th >= y + height ? height : ty + th - y) + sourceY;
    if (multipleOf4) {
        for (TransferRect *r : {inTile, inImage}) {
            *r = {RoundUpTo4(r->left), RoundUpTo4(r->top), RoundUpTo4(r->right), RoundUpTo4(r->bottom)};
        }
    }
    return 0;
}

int ClipTransferRectToDrawInfo(const GraphDrawInfo &info, int sourceX, int sourceY, int width, int height, int x, int y,
                               TransferRect *inTile, TransferRect *inImage, int multipleOf4) {
    // The draw info's part of the graph stands in for a tile. Rounding waits until inTile has been
    // shifted by the part's source offset into texture coordinates.
    const GraphTile part = {nullptr, info.destX, info.destY, info.width, info.height, 0, 0};
    if (ClipTransferRect(part, sourceX, sourceY, width, height, x, y, inTile, inImage, 0) < 0) {
        return -1;
    }
    inTile->left += info.srcX;
    inTile->right += info.srcX;
    inTile->top += info.srcY;
    inTile->bottom += info.srcY;
    if (multipleOf4) {
        for (TransferRect *r : {inTile, inImage}) {
            *r = {RoundUpTo4(r->left), RoundUpTo4(r->top), RoundUpTo4(r->right), RoundUpTo4(r->bottom)};
        }
    }
    return 0;
}

// Each level halves both sides, never below 1: 100 x 30 is 12 x 3 at level 3 and 3 x 1 at level 5.
// Level 0 or less returns the sizes, at least 1.
int GetMipLevelSize(int width, int height, int level, int *outWidth, int *outHeight) {
    for (int i = 0; i < level; ++i) {
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    *outWidth = std::max(width, 1);
    *outHeight = std::max(height, 1);
    return 0;
}

int CopyTargetRectToGraph(DxHandleValue source, int face, int mip, int left, int top, int right, int bottom, int x,
                          int y, DxHandleValue dest) {
    GraphHandleData *target = GetGraphHandleData(dest);
    if (target == nullptr || target->image == nullptr) {
        return -1;
    }
    GraphHandleData *from = GetGraphHandleData(source);
    // A source that is not a graph means the current draw target, sized by the draw settings and
    // read from the back screen's software image.
    int sourceWidth = DrawSettings.targetWidth;
    int sourceHeight = DrawSettings.targetHeight;
    if (from != nullptr) {
        sourceWidth = from->width;
        sourceHeight = from->height;
    }
    // A negative destination would write before the image.
    if (x < 0 || y < 0 || left < 0 || left >= right || top < 0 || top >= bottom || right > sourceWidth ||
        bottom > sourceHeight || int64_t{x} + right - left > target->width ||
        int64_t{y} + bottom - top > target->height) {
        return -1;
    }
    // Software graphs copy between views, so left, top, x and y are relative to each graph's used
    // part.
    if (!target->image->format.texture) {
        const MEMIMG *image = from != nullptr ? &from->view : SoftwareImageOfTarget(kBackScreen);
        if (image == nullptr || !MemImg_IsValid(image)) {
            return -1;
        }
        const IntRect rect = {left, top, right, bottom};
        return MemImg_BltConvert(&target->view, image, &rect, x, y) < 0 ? -1 : 0;
    }
    // Texture graphs go to the platform together with face and mip level.
    return Graphics_Platform_CopyTargetToGraph(target, from, face, mip, 0, left, top, right, bottom, x, y) < 0 ? -1 : 0;
}

int FillGraph(DxHandleValue handle, int red, int green, int blue, int alpha) {
    red = std::clamp(red, 0, 255);
    green = std::clamp(green, 0, 255);
    blue = std::clamp(blue, 0, 255);
    alpha = std::clamp(alpha, 0, 255);
    GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr || graph->image == nullptr) {
        return -1;
    }
    // A graph that is only part of its image fills just its own area. FillGraphArea sends the
    // whole-image case back here, so the two never loop.
    if (!IsWholeImage(graph)) {
        return FillGraphArea(handle, graph->width, graph->height, red, green, blue, alpha);
    }
    if (!graph->image->format.texture) {
        // A plain write of the colour, whatever the draw state's area and blending.
        MemImg_FillRawRect(&graph->view, nullptr, RawColour(&graph->view, red, green, blue, alpha));
        return 0;
    }
    const int result = Graphics_Platform_FillGraph(graph, red, green, blue, alpha);
    // On result 2, the fill is done by uploading a solid image, which also becomes the restore
    // source.
    if (result == 2) {
        return TransferSolidImage(handle, graph->width, graph->height, red, green, blue, alpha, true);
    }
    return result < 0 ? -1 : 0;
}

int FillGraphArea(DxHandleValue handle, int width, int height, int red, int green, int blue, int alpha) {
    GraphHandleData *graph = GetGraphHandleData(handle);
    // The area is anchored at the graph's (0, 0): larger than the graph fails, and empty succeeds.
    if (graph == nullptr || graph->image == nullptr || width > graph->width || height > graph->height) {
        return -1;
    }
    if (width <= 0 || height <= 0) {
        return 0;
    }
    red = std::clamp(red, 0, 255);
    green = std::clamp(green, 0, 255);
    blue = std::clamp(blue, 0, 255);
    alpha = std::clamp(alpha, 0, 255);
    if (width == graph->width && height == graph->height && IsWholeImage(graph)) {
        return FillGraph(handle, red, green, blue, alpha);
    }
    const GraphOriginal *image = graph->image;
    if (!image->format.texture) {
        const IntRect rect = {0, 0, width, height};
        MemImg_FillRawRect(&graph->view, &rect, RawColour(&graph->view, red, green, blue, alpha));
        return 0;
    }
    // A drawable texture whose graph has the image's full size is drawn into. The screen state is
    // saved and restored, so the caller's target, clip and blend settings return.
    if (image->format.drawable && graph->width == image->width && graph->height == image->height) {
        // A render target is filled by drawing into it, colour and alpha overwritten.
        ScreenStateSnapshot state;
        SaveScreenState(&state);
        SetDrawTarget(handle);
        SetDrawClipArea(0, 0, graph->width, graph->height);
        SetBlendModeParam(14, alpha);
        DrawColourBox(0, 0, width, height, GetScreenColor(red, green, blue), 1);
        RestoreScreenState(&state);
        return 0;
    }
    // Other textures get a solid image uploaded to the area, leaving the restore source unchanged.
    return TransferSolidImage(handle, width, height, red, green, blue, alpha, false);
}

int UpdateMovieGraphFrame(const MovieFrame *frame, DxHandleValue handle) {
    GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr || graph->image == nullptr || frame == nullptr) {
        return -1;
    }
    // Surface frames on texture graphs go straight to the platform, unless the frame carries alpha
    // in its right half.
    if (frame->surfaceMovie != nullptr && graph->image->format.texture && !frame->alphaHalf) {
        return Graphics_Platform_CopyMovieSurfaceToGraph(frame->surfaceMovie, graph) < 0 ? -1 : 0;
    }
    if (frame->image == nullptr) {
        return -1;
    }
    BaseImage colour = *frame->image;
    BaseImage alpha{};
    const BaseImage *alphaImage = nullptr;
    if (frame->alphaHalf) {
        // Left half colour, right half alpha.
        colour.width = frame->width;
        // The alpha record is the colour record with its pixels moved frame->width pixels right,
        // so it reads the right half.
        alpha = colour;
        alpha.pixels = colour.pixels + static_cast<ptrdiff_t>(frame->width) * colour.format.bytesPerPixel;
        alphaImage = &alpha;
    }
    // Only what both frame and graph hold is written, at (0, 0) and without a colour key.
    const TransferRect rect = {0, 0, std::min(colour.width, graph->width), std::min(colour.height, graph->height)};
    if (!graph->image->format.texture) {
        return MemImg_LoadFromBaseImage(&colour, alphaImage, &graph->view, 0, 0, rect.right, rect.bottom, 0, 0, 0) < 0
                   ? -1
                   : 0;
    }
    return TransferImageToGraph(&rect, 0, 0, handle, &colour, alphaImage, 0, 0);
}

int WalkTextureUploadTiles(const TransferRect *rect, int destX, int destY, GraphHandleData *graph,
                           const BaseImage *image, int block, bool (*usable)(const GraphTile &tile),
                           int (*upload)(void *context, const GraphTile &tile, const TransferRect &inTile,
                                         const TransferRect &inImage),
                           void *context) {
    // An empty or missing rectangle succeeds before the graph or image is checked.
    if (rect == nullptr || rect->right - rect->left <= 0 || rect->bottom - rect->top <= 0) {
        return 0;
    }
    if (graph == nullptr || graph->image == nullptr || image == nullptr || image->pixels == nullptr) {
        return -1;
    }
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    GraphDrawInfo *infos = GraphDrawInfos(graph);
    // The graph's draw infos, which may run past the inline entries, give each tile's part of this
    // graph. Infos without a tile, rejected by usable, or missed by the transfer are skipped. An
    // out-of-bounds rectangle or a failed upload stops with -1, and earlier tiles stay uploaded.
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        const GraphDrawInfo &info = infos[i];
        if (info.tile == nullptr || !usable(*info.tile)) {
            continue;
        }
        TransferRect inTile;
        TransferRect inImage;
        if (ClipTransferRectToDrawInfo(info, rect->left, rect->top, width, height, destX, destY, &inTile, &inImage,
                                       block) < 0) {
            continue;
        }
        // Nothing reaches outside the image or the tile's texture.
        if (inImage.left < 0 || inImage.top < 0 || inImage.right > image->width || inImage.bottom > image->height ||
            inTile.left < 0 || inTile.top < 0 || inTile.right > info.tile->textureWidth ||
            inTile.bottom > info.tile->textureHeight) {
            return -1;
        }
        if (upload(context, *info.tile, inTile, inImage) < 0) {
            return -1;
        }
    }
    return 0;
}

int UploadImageToTextureTiles(const TextureUploadDevice &device, const TransferRect *rect, int destX, int destY,
                              GraphHandleData *graph, const BaseImage *image, const BaseImage *alphaImage, int options,
                              int async, int block) {
    // Binds the device and the upload description for the walk's callback. Images with more than
    // one mip level get the whole chain, others the first level only. A null graph makes the walk
    // return -1 before any callback reads the null original.
    struct Upload {
        const TextureUploadDevice *device;
        TextureUpload what;
        static int Tile(void *self, const GraphTile &tile, const TransferRect &inTile, const TransferRect &inImage) {
            const Upload &u = *static_cast<const Upload *>(self);
            return u.what.original->mipLevels > 1 ? u.device->mipChain(tile, inTile, inImage, u.what)
                                                  : u.device->firstLevel(tile, inTile, inImage, u.what);
        }
    } upload{&device, {graph != nullptr ? graph->image : nullptr, image, alphaImage, options, async}};
    return WalkTextureUploadTiles(rect, destX, destY, graph, image, block, device.usable, Upload::Tile, &upload);
}
