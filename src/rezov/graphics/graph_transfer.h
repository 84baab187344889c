// Writing pixels into existing graphs: a BaseImage (with an optional alpha
// image) into a graph's memory image or texture tiles, a rectangle of the draw
// target into a graph, fills, movie frames; and each graph's restore source,
// what it needs to write the same pixels again after a device loss.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/image/base_image.h"

// One block, shared by a graph and the graphs derived from it; the data it
// points to lies in the same block behind this head. Exactly one of fileName,
// image and memImage is set.
struct GraphRestoreSource {
    char16_t *fileName;
    BaseImage *image;
    BaseImage *alphaImage;
    void *memImage;
    int64_t memImageSize;
    void *alphaMemImage;
    int64_t alphaMemImageSize;
    int32_t transparentToAlpha;
    int32_t noColourKey;
    int32_t refCount;
};

// Drops the graph's restore source, then records a new one from a file name, a
// memory image or a BaseImage, or shares the parent's. 0 or -1.
int SetGraphRestoreSource(DxHandleValue handle, const char16_t *fileName, const void *memImage, int64_t memImageSize,
                          const void *alphaMemImage, int64_t alphaMemImageSize, const BaseImage *image,
                          const BaseImage *alphaImage, int transparentToAlpha, int noColourKey, DxHandleValue parent);
int SetGraphRestoreImage(DxHandleValue handle, const BaseImage *image, const BaseImage *alphaImage,
                         DxHandleValue parent);
int ShareParentRestoreSource(DxHandleValue handle, DxHandleValue parent);
// Record-level forms used while a graph is set up and deleted.
void ShareGraphRestoreSource(GraphHandleData *graph, const GraphHandleData *parent);
void DropGraphRestoreSource(GraphHandleData *graph);

// Writes rect of the image to (x, y) of the graph. wholeImage addresses the
// graph's whole shared image instead of the graph. 0 or -1.
int TransferImageToGraph(const TransferRect *rect, int x, int y, DxHandleValue handle, const BaseImage *image,
                         const BaseImage *alphaImage, int colourKey, int wholeImage);
int TransferImageToGraphAt(const BaseImage *image, const BaseImage *alphaImage, const TransferRect *rect, int x, int y,
                           DxHandleValue handle, int colourKey);
int TransferImageToGraphWhole(const BaseImage *image, const BaseImage *alphaImage, int sourceX, int sourceY,
                              DxHandleValue handle, int colourKey);
int TransferImageToGraphFull(const BaseImage *image, int sourceX, int sourceY, DxHandleValue handle);
int TransferImageToGraphArea(const BaseImage *image, const TransferRect *rect, int x, int y, DxHandleValue handle);
int TransferImageToDivGraphs(const BaseImage *image, const BaseImage *alphaImage, int cellCount, int cellsX, int cellsY,
                             int stepX, float stepXF, int stepY, float stepYF, const DxHandleValue *handles,
                             int colourKey);

// The part of a w x h destination box at (x, y) that falls on one tile, in the
// tile and in the image (whose origin is (sourceX, sourceY)); -1 when the box
// misses the tile.
int ClipTransferRect(const GraphTile &tile, int sourceX, int sourceY, int width, int height, int x, int y,
                     TransferRect *inTile, TransferRect *inImage, int multipleOf4);
int ClipTransferRectToDrawInfo(const GraphDrawInfo &info, int sourceX, int sourceY, int width, int height, int x, int y,
                               TransferRect *inTile, TransferRect *inImage, int multipleOf4);

// The tile walk of a texture upload: for every tile of the graph (for which
// usable answers true) that the rectangle of the image reaches when placed at
// (destX, destY), upload(context, tile, part in the tile, part in the image).
// 0 for an empty rectangle or when every upload succeeded; -1 for a missing
// graph or image, a part reaching outside the image or the tile's texture, or
// a failed upload. block: the image is block-compressed.
int WalkTextureUploadTiles(const TransferRect *rect, int destX, int destY, GraphHandleData *graph,
                           const BaseImage *image, int block, bool (*usable)(const GraphTile &tile),
                           int (*upload)(void *context, const GraphTile &tile, const TransferRect &inTile,
                                         const TransferRect &inImage),
                           void *context);
// What an image upload into texture tiles carries to each tile.
struct TextureUpload {
    GraphOriginal *original;
    const BaseImage *image, *alphaImage;
    int options, async;
};
// How a back end uploads one tile's part: the first level only (an image
// without a mip chain) or the whole chain; usable tells whether a tile has a
// texture to upload into.
struct TextureUploadDevice {
    bool (*usable)(const GraphTile &tile);
    int (*firstLevel)(const GraphTile &tile, const TransferRect &inTile, const TransferRect &inImage,
                      const TextureUpload &upload);
    int (*mipChain)(const GraphTile &tile, const TransferRect &inTile, const TransferRect &inImage,
                    const TextureUpload &upload);
};
// Uploads the image's rectangle into the graph's tiles at (destX, destY)
// through the device, as WalkTextureUploadTiles answers.
int UploadImageToTextureTiles(const TextureUploadDevice &device, const TransferRect *rect, int destX, int destY,
                              GraphHandleData *graph, const BaseImage *image, const BaseImage *alphaImage, int options,
                              int async, int block);
int GetMipLevelSize(int width, int height, int level, int *outWidth, int *outHeight);

// Copies left, top, right, bottom of the source graph (or, for a screen value,
// of the draw-target screen) to (x, y) of the destination graph. 0 or -1.
int CopyTargetRectToGraph(DxHandleValue source, int face, int mip, int left, int top, int right, int bottom, int x,
                          int y, DxHandleValue dest);
int FillGraph(DxHandleValue handle, int red, int green, int blue, int alpha);
int FillGraphArea(DxHandleValue handle, int width, int height, int red, int green, int blue, int alpha);

// One movie frame as the movie area delivers it.
struct MovieFrame {
    const BaseImage *image; // the decoded frame
    int32_t width, height;  // the movie's picture size
    int32_t alphaHalf;      // the right half of the frame holds alpha
    // The movie whose device surface holds the frame (the back end copies it
    // into a texture graph), or null; image may then be null.
    const void *surfaceMovie;
};
// Writes the frame into the movie's graph. 0 or -1.
int UpdateMovieGraphFrame(const MovieFrame *frame, DxHandleValue handle);
