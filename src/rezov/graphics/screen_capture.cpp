/*
 * Reads pixels back from the draw target or a graph and turns them into graphs, caller images or
 * JPEG and PNG files. Every read goes through LockDrawTargetRect and is paired with
 * UnlockDrawTarget once the pixels have been used. The save functions check the requested size
 * against the source first, then hand the locked area to a writer. When the draw target is a whole
 * multiple of the game's screen, the game-size functions shrink it to one pixel per game pixel.
 */
#include "rezov/graphics/screen_capture.h"

#include <cstring>

#include "rezov/base/wide_path.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/image/image_writer.h"
#include "rezov/image/pixel_convert.h"
#include "rezov/image/pixel_io.h"

namespace {

using Writer = int (*)(const char16_t *path, BaseImage *image);

int WriteJpeg(const char16_t *path, BaseImage *image) {
    return SaveBaseImageToJpeg(path, image, 95);
}

int WritePng(const char16_t *path, BaseImage *image) {
    return SaveBaseImageToPng(path, image, 6);
}

// Reads (0, 0)-(w, h) of a target and hands it to the writer; the writer's
// failure is the call's failure.
int SaveTargetArea(DxHandleValue target, int width, int height, const char16_t *path, Writer writer) {
    if (path == nullptr) {
        return -1;
    }
    const IntRect rect = {0, 0, width, height};
    BaseImage image{};
    if (LockDrawTargetRect(&rect, &image, target, 0, 0, 0) < 0) {
        return -1;
    }
    const int written = writer(path, &image);
    UnlockDrawTarget();
    return written < 0 ? -1 : 0;
}

// The whole multiple the draw target is of the game's screen, or 1.
int GameScreenScale() {
    const int w = DrawSettings.targetWidth;
    const int h = DrawSettings.targetHeight;
    // Both sides must divide exactly and scale by the same amount. For a 640x480 game, 1280x960
    // gives 2, while 1280x720 gives 1 (720 % 480 != 0) and 1920x960 gives 1 (3 across, 2 down).
    if (GameScreenWidth <= 0 || GameScreenHeight <= 0 || w % GameScreenWidth != 0 || h % GameScreenHeight != 0) {
        return 1;
    }
    const int scale = w / GameScreenWidth;
    return scale >= 2 && scale == h / GameScreenHeight ? scale : 1;
}

} // namespace

int CaptureDrawScreenToGraph(int width, int height, DxHandleValue graph) {
    const GraphHandleData *data = GetGraphHandleData(graph);
    // The graph must match the requested size exactly; the copy starts at (0, 0) in the first
    // target's face and mip.
    if (data == nullptr || data->width != width || data->height != height) {
        return -1;
    }
    return CopyTargetRectToGraph(DrawSettings.targets[0], DrawSettings.targetFaces[0], DrawSettings.targetMips[0], 0, 0,
                                 width, height, 0, 0, graph);
}

int64_t ReadDrawTargetPixelRow16(int x) {
    // Reads row 16 only, so the target must be taller than 16 rows; -1 means the read failed.
    if (x < 0 || x >= DrawSettings.targetWidth || DrawSettings.targetHeight <= 16) {
        return -1;
    }
    if (IsHardwareInUse()) {
        return Graphics_Platform_ReadPixel(x, 16);
    }
    const MEMIMG *image = SoftwareImageOfTarget(DrawSettings.targets[0]);
    if (image == nullptr || !MemImg_IsValid(image)) {
        return -1;
    }
    const uint8_t *row = image->Pixels + static_cast<ptrdiff_t>(16) * image->Base->Pitch;
    // Only 2- and 4-byte pixels are read; any other depth gives -1.
    switch (image->Base->Format->bytesPerPixel) {
    case 2:
        return pixel_io::Load16(row + x * 2);
    case 4:
        return pixel_io::Load32(row + x * 4);
    default:
        return -1;
    }
}

int GetDrawScreenBaseImage(int width, int height, BaseImage *image) {
    // The caller's image must already be at least width x height; nothing is allocated here.
    if (width <= 0 || height <= 0 || width > image->width || height > image->height) {
        return -1;
    }
    const IntRect rect = {0, 0, width, height};
    BaseImage locked{};
    if (LockDrawTargetRect(&rect, &locked, -1, 0, 0, 0) < 0) {
        return -1;
    }
    const int result = BltBaseImageRect(width, height, 0, 0, &locked, image);
    UnlockDrawTarget();
    return result < 0 ? -1 : 0;
}

int DrawBaseImage(int x, int y, const BaseImage *image) {
    // Makes a temporary graph, draws it with transparency when the format has an alpha mask, then
    // deletes it.
    const DxHandleValue graph = CreateGraphFromBaseImage(image);
    if (graph < 0) {
        return -1;
    }
    DrawGraphAt(x, y, graph, image->format.alphaMask != 0 ? 1 : 0);
    DeleteGraph(graph);
    return 0;
}

int GetGraphTextureSize(DxHandleValue handle, int *width, int *height) {
    const GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr || graph->image == nullptr) {
        return -1;
    }
    int w = graph->width;
    int h = graph->height;
    // A texture graph reports the size of its first tile's texture instead of the graph's own
    // size. Either output pointer may be null and is then skipped.
    if (graph->image->format.texture && graph->image->tileCount > 0) {
        w = graph->image->tiles[0].textureWidth;
        h = graph->image->tiles[0].textureHeight;
    }
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
    return 0;
}

int SaveDrawScreenJpegW(int width, int height, const char16_t *path) {
    // -1 is the target these draw-screen functions pass.
    if (width <= 0 || height <= 0 || width > DrawSettings.targetWidth || height > DrawSettings.targetHeight) {
        return -1;
    }
    return SaveTargetArea(-1, width, height, path, WriteJpeg);
}

int SaveDrawScreenJpeg(int width, int height, const char *path) {
    WidePath wide(path);
    return SaveDrawScreenJpegW(width, height, wide.get());
}

int SaveGraphPngW(DxHandleValue graph, int width, int height, const char16_t *path) {
    const GraphHandleData *data = GetGraphHandleData(graph);
    if (data == nullptr || width <= 0 || height <= 0 || width > data->width || height > data->height) {
        return -1;
    }
    return SaveTargetArea(graph, width, height, path, WritePng);
}

int SaveGraphPng(DxHandleValue graph, int width, int height, const char *path) {
    WidePath wide(path);
    return SaveGraphPngW(graph, width, height, wide.get());
}

int ReadGameScreen(BaseImage *image) {
    const int scale = GameScreenScale();
    if (scale == 1) {
        return GetDrawScreenBaseImage(GameScreenWidth, GameScreenHeight, image);
    }
    // Only the game-size area is written into the caller's image, so it must hold at least that
    // much.
    if (image->width < GameScreenWidth || image->height < GameScreenHeight) {
        return -1;
    }
    const IntRect rect = {0, 0, DrawSettings.targetWidth, DrawSettings.targetHeight};
    BaseImage locked{};
    if (LockDrawTargetRect(&rect, &locked, -1, 0, 0, 0) < 0) {
        return -1;
    }
    // Every scale x scale block of the screen shows one pixel of the game.
    BaseImage small{};
    int result = CreateBaseImageWithFormat(GameScreenWidth, GameScreenHeight, &locked.format, &small);
    if (result == 0) {
        const int bytes = locked.format.bytesPerPixel;
        // Takes the top-left pixel of each block. With scale 2, game pixel (3, 1) comes from
        // screen pixel (6, 2): that row starts 2 pitches down, and the pixel is 6 * bytes in.
        for (int y = 0; y < GameScreenHeight; ++y) {
            const uint8_t *from = locked.pixels + static_cast<ptrdiff_t>(y) * scale * locked.pitch;
            uint8_t *to = small.pixels + static_cast<ptrdiff_t>(y) * small.pitch;
            for (int x = 0; x < GameScreenWidth; ++x) {
                std::memcpy(to + x * bytes, from + static_cast<ptrdiff_t>(x) * scale * bytes,
                            static_cast<size_t>(bytes));
            }
        }
        // The reduced image keeps the target's own format; the blit then copies it into the
        // caller's image.
        result = BltBaseImageRect(GameScreenWidth, GameScreenHeight, 0, 0, &small, image) < 0 ? -1 : 0;
    }
    // Releases the reduced image before unlocking, on both the success and the failure path.
    ReleaseBaseImage(&small);
    UnlockDrawTarget();
    return result;
}

int SaveGameScreenJpeg(const char16_t *path) {
    if (GameScreenScale() == 1) {
        return SaveDrawScreenJpegW(GameScreenWidth, GameScreenHeight, path);
    }
    BaseImage image{};
    // The scaled path needs a game-size XRGB8 image first; a null path is refused before anything
    // is created.
    if (path == nullptr || CreateBaseImageXRGB8(GameScreenWidth, GameScreenHeight, &image) < 0) {
        return -1;
    }
    int result = ReadGameScreen(&image);
    if (result == 0 && SaveBaseImageToJpeg(path, &image, 95) < 0) {
        result = -1;
    }
    ReleaseBaseImage(&image);
    return result;
}

int SaveGraphPngGameSize(DxHandleValue graph, const char16_t *path) {
    // Saves only the graph's top-left area of game-screen size; SaveGraphPngW refuses graphs
    // smaller than that.
    return SaveGraphPngW(graph, GameScreenWidth, GameScreenHeight, path);
}
