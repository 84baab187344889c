/*
 * Creates graph handles and loads pixels into them: blank or drawable graphs from creation
 * parameters, single graphs from a file, memory or the caller's decoded images, and sheets split
 * into equal cells. It also holds the process-wide creation defaults that seed every request.
 * Public entry points fill a GraphLoadParams, which InitGraphLoadParams seeds from GraphDefaults,
 * and pass it to LoadGraphRequest or LoadDivGraphRequest. Those make the handles for a fresh load,
 * run the body that decodes through LoadSourceImages and writes pixels through
 * SetupGraphFromImage, and delete what they made when it fails. A single load that cannot be
 * decoded falls back to a movie through the installed GraphMovieLink, and a successful load
 * records its source for a restore after device loss.
 */
#include "rezov/graphics/graph_create.h"

#include <algorithm>
#include <vector>

#include "rezov/base/format_output.h"
#include "rezov/base/log.h"
#include "rezov/base/wide_path.h"
#include "rezov/file/file_handle.h"
#include "rezov/file/full_path.h"
#include "rezov/file/stream_table.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/window/message_pump.h"

// InitGraphCreateParams and InitGraphLoadParams copy from these values, so the setters below
// affect only requests made after them.
GraphCreationDefaults GraphDefaults{};

namespace {

// Starts empty, so the movie fallback fails until SetGraphMovieLink installs openMovie.
GraphMovieLink movieLink{};

constexpr size_t kFullPathUnits = 4096;

// Decoded images of one load; the caller's own BaseImages are borrowed.
struct SourceImages {
    // The decoded colour and alpha, released by the destructor only when owned is set.
    BaseImage image{};
    BaseImage alpha{};
    // Points either at image or at the caller's BaseImage; the alpha pointer may be null.
    BaseImage *colour = nullptr;
    BaseImage *alphaImage = nullptr;
    bool owned = false;

    SourceImages() = default;
    // Copying is refused, because two copies would both release the same decoded images.
    SourceImages(const SourceImages &) = delete;
    SourceImages &operator=(const SourceImages &) = delete;
    ~SourceImages() {
        if (owned) {
            ReleaseBaseImage(&image);
            ReleaseBaseImage(&alpha);
        }
    }
};

// Decodes the request's source; -1 when it cannot be decoded.
int LoadSourceImages(GraphLoadParams *params, SourceImages *out) {
    // A caller's BaseImage takes precedence over any file or memory source and is borrowed, never
    // released here.
    if (params->baseImage != nullptr) {
        out->colour = params->baseImage;
        out->alphaImage = params->alphaBaseImage;
        return 0;
    }
    const bool fromFile = params->fileName != nullptr;
    if (!fromFile && params->memImage == nullptr) {
        return -1;
    }
    // Set before the decode, so the destructor releases whatever the decode left even when it
    // fails.
    out->owned = true;
    // Alpha is wanted when alpha data is given in memory, or when loading from a file with the
    // alpha-file lookup left on.
    const bool wantAlpha = params->alphaMemImage != nullptr || (fromFile && params->create.noAlphaFile == 0);
    const int loaded = LoadImageWithAlphaFile(&params->imageLoad, params->fileName, params->memImage,
                                              params->memImageSize, fromFile ? 0 : 1, params->alphaMemImage,
                                              params->alphaMemImageSize, params->alphaMemImage != nullptr ? 1 : 0,
                                              &out->image, wantAlpha ? &out->alpha : nullptr, 0, params->noColourKey);
    if (loaded < 0) {
        return -1;
    }
    out->colour = &out->image;
    // Only a result of exactly 0 hands the alpha image on; any other non-negative result leaves
    // the graph with none.
    out->alphaImage = loaded == 0 ? &out->alpha : nullptr;
    return 0;
}

// The full path of a file for the load messages.
std::vector<char16_t> FullPathOf(const char16_t *fileName) {
    // Zero-filled, so a null name yields an empty string. The size is passed in bytes, 4096 units
    // times two.
    std::vector<char16_t> full(kFullPathUnits, 0);
    if (fileName != nullptr) {
        ConvertToFullPath(fileName, full.data(), full.size() * sizeof(char16_t), nullptr);
    }
    return full;
}

// Records where the loaded pixels came from, for a restore after a device loss.
int RecordRestoreSource(const GraphLoadParams *params, DxHandleValue handle, DxHandleValue parent) {
    // Only a request built from the caller's BaseImages records those images; file and memory
    // requests record only their file or memory source. A parent of -1 is what the single-graph
    // paths pass.
    const bool image = params->fileName == nullptr && params->memImage == nullptr;
    return SetGraphRestoreSource(handle, params->fileName, params->memImage, params->memImageSize,
                                 params->alphaMemImage, params->alphaMemImageSize, image ? params->baseImage : nullptr,
                                 image ? params->alphaBaseImage : nullptr, params->imageLoad.transColorMode,
                                 params->noColourKey, parent);
}

// A graph that shows the movie the file holds.
int OpenGraphMovie(GraphLoadParams *params) {
    int width = 0;
    int height = 0;
    // Without an installed openMovie the value -1 takes the same failure path as a movie that
    // cannot be opened.
    const DxHandleValue movie =
        movieLink.openMovie != nullptr
            ? movieLink.openMovie(params->fileName, params->memImage, params->memImageSize, &width, &height)
            : -1;
    if (movie < 0) {
        PrintLogUtf16(u"Image File Load Error : %s ", params->fileName);
        return -1;
    }
    // Works on a copy, so the request's own creation settings stay unchanged; the movie graph gets
    // the screen's colour depth, no mip levels and dynamic pixels.
    GraphCreateParams create = params->create;
    create.colourBits = ScreenColourBits();
    create.blankAlpha = 0;
    create.channelCount = 0;
    create.channelBits = 0;
    create.alphaTest = 0;
    create.cubeMap = 0;
    create.managed = 0;
    create.mipLevels = 0;
    create.dynamic = 1;
    if (DeviceCaps.programmableShaders || DeviceCaps.theoraDrawable) {
        create.drawable = 1;
        create.drawableAlpha = create.drawableFloat = create.depthBuffer = 0;
        create.drawableMipLevels = create.drawableChannelCount = create.depthBits = 0;
        create.multisampleCount = create.multisampleQuality = 0;
    }
    if (SetupGraphHandle(params->handle, create, width, height, 0, 0, 0, 0, -1) < 0) {
        PrintLogUtf16(u"Graph Handle Setup Error : %s", params->fileName);
        // Deletes the opened movie, so a failed setup leaves no movie handle behind.
        DeleteHandle(movie, 0, 0);
        return -1;
    }
    GraphHandleData *graph = GetGraphHandleData(params->handle, 1);
    graph->image->movie = movie;
    if (movieLink.setFrameCallback != nullptr) {
        movieLink.setFrameCallback(movie, params->handle);
    }
    return 0;
}

int LoadGraphBody(GraphLoadParams *params) {
    SourceImages source;
    if (LoadSourceImages(params, &source) == 0) {
        if (SetupGraphFromImage(params->create, params->reload, params->handle, source.colour, source.alphaImage,
                                params->noColourKey) < 0) {
            return -1;
        }
        RecordRestoreSource(params, params->handle, -1);
        return 0;
    }
    // A reload never falls back to a movie; it needs decodable pixels of the graph's existing
    // size.
    if (params->reload) {
        return -1;
    }
    if (params->fileName != nullptr) {
        // The stream is opened only to check that the file exists and is closed at once; the movie
        // opener gets the name itself.
        const StreamHandle stream = StreamOpen(params->fileName, 0);
        if (stream == 0) {
            PrintLogUtf16(u"画像ファイル %s がありません", FullPathOf(params->fileName).data());
            return -1;
        }
        StreamClose(stream);
    } else if (params->memImage == nullptr) {
        return -1;
    }
    if (OpenGraphMovie(params) < 0) {
        return -1;
    }
    FillGraph(params->handle, 0, 0, 0, 0);
    return 0;
}

int LoadDivGraphBody(GraphLoadParams *params) {
    SourceImages source;
    if (LoadSourceImages(params, &source) < 0) {
        PrintLogUtf16(u"画像ファイル %s のロードに失敗しました", params->fileName);
        return -1;
    }
    if (CreateDivGraphFromGraphImage(params->create, params->reload, params->firstHandle, source.colour,
                                     source.alphaImage, params->cellCount, params->cellsX, params->cellsY,
                                     params->floatPositions, params->cellWidth, params->cellWidthF, params->cellHeight,
                                     params->cellHeightF, params->stepX, params->stepXF, params->stepY, params->stepYF,
                                     params->handles, params->noColourKey) < 0) {
        PrintLogUtf16(u"画像ファイル %s の分割読み込みに失敗しました", params->fileName);
        return -1;
    }
    // Only the first cell records the real source; every other cell records no source of its own,
    // just handles[0] as its parent.
    RecordRestoreSource(params, params->handles[0], -1);
    for (int i = 1; i < params->cellCount; ++i) {
        SetGraphRestoreSource(params->handles[i], nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0,
                              params->handles[0]);
    }
    return 0;
}

DxHandleValue LoadFromFile(const char16_t *path, DxHandleValue handle, int reload) {
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    params.fileName = path;
    params.reload = reload;
    // A fresh load passes -1 so that LoadGraphRequest makes a new handle. It returns that handle,
    // while a reload returns 0 on success.
    params.handle = reload ? handle : -1;
    return LoadGraphRequest(&params);
}

DxHandleValue LoadFromMemory(const void *data, int64_t size, DxHandleValue handle, int reload) {
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    params.memImage = data;
    params.memImageSize = size;
    params.reload = reload;
    params.handle = reload ? handle : -1;
    return LoadGraphRequest(&params);
}

DxHandleValue LoadBlendFromFile(const char16_t *path) {
    // The request copies its defaults from GraphDefaults in InitGraphLoadParams, so the flag is
    // switched on only for this load and restored whatever the result.
    const int saved = GraphDefaults.blendGraph;
    GraphDefaults.blendGraph = 1;
    const DxHandleValue handle = LoadFromFile(path, -1, 0);
    GraphDefaults.blendGraph = saved;
    return handle;
}

} // namespace

// Copies only the listed defaults; every other field keeps its value-initialised state.
void InitGraphCreateParams(GraphCreateParams *params) {
    *params = GraphCreateParams{};
    params->transparentColour = GraphDefaults.transparentColour;
    params->colourBits = GraphDefaults.colourBits;
    params->alphaTest = GraphDefaults.alphaTest;
    params->blendGraph = GraphDefaults.blendGraph;
    params->noAlphaFile = GraphDefaults.noAlphaFile;
    params->noPaletteGraphs = GraphDefaults.noPaletteGraphs;
    params->keepUntilEnd = GraphDefaults.keepUntilEnd;
}

void SetGraphCreateParams(GraphCreateParams *params, int colourBits, int blankAlpha, int alphaTest) {
    *params = GraphCreateParams{};
    // Uses fixed values instead of GraphDefaults; in the red<<16 | green<<8 | blue layout of
    // SetTransparentColour, 0xFF00FF is red 255, green 0, blue 255.
    params->transparentColour = 0xFF00FF;
    params->colourBits = colourBits;
    params->alphaTest = alphaTest;
    params->blankAlpha = blankAlpha;
    params->managed = 1;
    params->depthBuffer = 0;
    params->mipLevels = 1;
    params->noAlphaFile = 1;
}

void SetDrawableGraphCreateParams(GraphCreateParams *params) {
    *params = GraphCreateParams{};
    params->transparentColour = 0xFF00FF;
    params->colourBits = 32;
    params->blankAlpha = 1;
    params->drawable = 1;
    params->drawableAlpha = 1;
    params->mipLevels = 1;
    params->noAlphaFile = 1;
    params->managed = 0;
    params->depthBuffer = 0;
}

void InitGraphLoadParams(GraphLoadParams *params) {
    *params = GraphLoadParams{};
    InitImageLoadContext(&params->imageLoad);
    InitGraphCreateParams(&params->create);
    params->noColourKey = GraphDefaults.noTransferColourKey;
    // Both start at -1, so a fresh request without a caller's handle gets new ones made.
    params->handle = -1;
    params->firstHandle = -1;
}

DxHandleValue CreateGraphWithParams(const GraphCreateParams &params, int width, int height, int isPalette,
                                    int want4BitPalette) {
    // A graph without pixels is refused before any handle is made.
    if (width <= 0 || height <= 0) {
        return -1;
    }
    // Handle creation waits here while the application is inactive. A handle whose setup fails is
    // deleted, so the caller never receives a half-made graph.
    WaitWhileInactive();
    const DxHandleValue handle = CreateGraphHandle(-1);
    if (handle < 0) {
        return -1;
    }
    if (SetupGraphFromParams(params, handle, width, height, isPalette, want4BitPalette, params.blankAlpha) < 0) {
        DeleteGraph(handle);
        return -1;
    }
    return handle;
}

DxHandleValue CreateBlankGraph(int width, int height) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    return CreateGraphWithParams(params, width, height, 0, 0);
}

DxHandleValue CreateDrawableGraph(int width, int height, int alpha) {
    // The software renderer cannot draw into an image with alpha.
    if (alpha && !IsHardwareInUse()) {
        return -1;
    }
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.drawableAlpha = alpha ? 1 : 0;
    return CreateGraphWithParams(params, width, height, 0, 0);
}

int LoadGraphRequest(GraphLoadParams *params) {
    WaitWhileInactive();
    const bool fresh = !params->reload;
    if (!fresh) {
        // A reload is refused while the target handle is still loading asynchronously.
        if (IsHandleAsyncLoading(params->handle) == 1) {
            return -1;
        }
    } else if (params->handle == -1) {
        // A fresh request that already carries a handle, as CreateGraphFromImageParams can pass,
        // uses that handle instead of making one.
        params->handle = CreateGraphHandle(-1);
        if (params->handle < 0) {
            return -1;
        }
    }
    if (LoadGraphBody(params) < 0) {
        if (fresh) {
            // On failure the handle of a fresh request is deleted, whether it was made here or
            // supplied by the caller.
            DeleteGraph(params->handle);
            params->handle = -1;
        }
        return -1;
    }
    return fresh ? params->handle : 0;
}

int LoadDivGraphRequest(GraphLoadParams *params) {
    if (params->cellCount <= 0 || params->handles == nullptr) {
        return -1;
    }
    const bool fresh = !params->reload;
    int made = 0;
    if (!fresh) {
        for (int i = 0; i < params->cellCount; ++i) {
            if (IsHandleAsyncLoading(params->handles[i]) == 1) {
                return -1;
            }
        }
    } else {
        params->firstHandle = -1;
        // Every cell handle is made first and the whole-image handle last. If any creation fails,
        // the handles made so far are deleted and -1 is returned. On a reload made stays 0, so no
        // cleanup below touches the caller's handles.
        for (; made < params->cellCount; ++made) {
            params->handles[made] = CreateGraphHandle(-1);
            if (params->handles[made] < 0) {
                break;
            }
        }
        if (made == params->cellCount) {
            params->firstHandle = CreateGraphHandle(-1);
        }
        if (params->firstHandle < 0) {
            for (int i = 0; i < made; ++i) {
                DeleteGraph(params->handles[i]);
                params->handles[i] = -1;
            }
            return -1;
        }
    }
    const int result = LoadDivGraphBody(params);
    if (fresh) {
        // The cells keep the shared image; the whole-image graph goes.
        DeleteGraph(params->firstHandle);
        params->firstHandle = -1;
        if (result < 0) {
            // No half-made cell is left behind.
            for (int i = 0; i < made; ++i) {
                DeleteGraph(params->handles[i]);
                params->handles[i] = -1;
            }
        }
    }
    return result < 0 ? -1 : 0;
}

int SetupGraphFromImage(const GraphCreateParams &create, int reload, DxHandleValue handle, BaseImage *image,
                        BaseImage *alphaImage, int noColourKey) {
    // Both the fresh and the reload path go through this fix before any pixels are written.
    FixColorFormatSpareMask(&image->format);
    if (alphaImage != nullptr) {
        FixColorFormatSpareMask(&alphaImage->format);
    }
    if (reload) {
        int width = 0;
        int height = 0;
        // A reload writes into the existing texture, so the decoded image and any alpha image must
        // match the graph's size exactly.
        if (GetGraphSize(handle, &width, &height) < 0 || width != image->width || height != image->height) {
            return -1;
        }
        if (alphaImage != nullptr && (alphaImage->width != width || alphaImage->height != height)) {
            return -1;
        }
    } else if (SetupGraphForImage(create, handle, image, alphaImage) < 0) {
        return -1;
    }
    const TransferRect rect = {0, 0, image->width, image->height};
    // A graph whose pixels could not be written is no made graph.
    return TransferImageToGraph(&rect, 0, 0, handle, image, alphaImage, noColourKey ? 0 : 1, 0) < 0 ? -1 : 0;
}

int CreateDivGraphFromGraphImage(const GraphCreateParams &create, int reload, DxHandleValue firstHandle,
                                 BaseImage *image, BaseImage *alphaImage, int cellCount, int cellsX, int cellsY,
                                 int floatPositions, int cellWidth, float cellWidthF, int cellHeight, float cellHeightF,
                                 int stepX, float stepXF, int stepY, float stepYF, DxHandleValue *handles,
                                 int noColourKey) {
    // The product is taken in 64 bits so that a large grid cannot overflow int; the grid must hold
    // at least cellCount cells.
    if (cellCount <= 0 || cellsX <= 0 || cellsY <= 0 || int64_t{cellsX} * cellsY < cellCount) {
        return -1;
    }
    // A zero step defaults to the cell size, which gives touching cells; each integer and float
    // value defaults separately.
    if (stepX == 0) {
        stepX = cellWidth;
    }
    if (stepXF == 0.0f) {
        stepXF = cellWidthF;
    }
    if (stepY == 0) {
        stepY = cellHeight;
    }
    if (stepYF == 0.0f) {
        stepYF = cellHeightF;
    }
    if (reload) {
        FixColorFormatSpareMask(&image->format);
        if (alphaImage != nullptr) {
            FixColorFormatSpareMask(&alphaImage->format);
        }
        // A reload checks that the whole step grid fits the image and then writes into the
        // existing cells; only handles[0] is checked for validity.
        if (GetGraphSize(handles[0], nullptr, nullptr) < 0 || int64_t{cellsX} * stepX > image->width ||
            int64_t{cellsY} * stepY > image->height) {
            return -1;
        }
        if (alphaImage != nullptr && (alphaImage->width != image->width || alphaImage->height != image->height)) {
            return -1;
        }
        return TransferImageToDivGraphs(image, alphaImage, cellCount, cellsX, cellsY, stepX, stepXF, stepY, stepYF,
                                        handles, noColourKey ? 0 : 1);
    }
    if (SetupGraphFromImage(create, 0, firstHandle, image, alphaImage, noColourKey) < 0) {
        return -1;
    }
    int done = 0;
    // Cells are filled row by row; for example, cellsX 4 with cellCount 6 fills four cells in row
    // 0 and two in row 1.
    for (int row = 0; done < cellCount; ++row) {
        for (int column = 0; column < cellsX && done < cellCount; ++column, ++done) {
            const int x = column * stepX;
            const int y = row * stepY;
            // Each cell's step must fit inside the image; for example, width 100 with stepX 32
            // fails at column 3, because 96 + 32 = 128.
            if (int64_t{x} + stepX > image->width || int64_t{row + 1} * stepY > image->height) {
                WriteLogUtf16(
                    u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になって"
                    u"しまっています。 in CreateDivGraphFromGraphImage\n");
                return -1;
            }
            if (DeriveGraphPart(handles[done], floatPositions, x, static_cast<float>(column) * stepXF, y,
                                static_cast<float>(row) * stepYF, cellWidth, cellWidthF, cellHeight, cellHeightF,
                                firstHandle) < 0) {
                WriteLogUtf16(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
                return -1;
            }
        }
    }
    return 0;
}

DxHandleValue LoadGraphFromFileW(const char16_t *path) {
    return LoadFromFile(path, -1, 0);
}

DxHandleValue LoadGraphFromFileA(const char *path) {
    WidePath wide(path);
    // A path that WidePath cannot convert gives -1 before any handle is made.
    return wide.get() != nullptr ? LoadGraphFromFileW(wide.get()) : -1;
}

int ReloadGraphFromFileW(const char16_t *path, DxHandleValue handle) {
    return LoadFromFile(path, handle, 1);
}

int ReloadGraphFromFileA(const char *path, DxHandleValue handle) {
    WidePath wide(path);
    return wide.get() != nullptr ? ReloadGraphFromFileW(wide.get(), handle) : -1;
}

DxHandleValue LoadBlendGraphFromFileW(const char16_t *path) {
    return LoadBlendFromFile(path);
}

DxHandleValue LoadGraphFromFileAFlagged(const char *path) {
    WidePath wide(path);
    return wide.get() != nullptr ? LoadBlendFromFile(wide.get()) : -1;
}

DxHandleValue CreateGraphFromMemory(const void *data, int64_t size) {
    return LoadFromMemory(data, size, -1, 0);
}

int ReloadGraphFromMemory(const void *data, int64_t size, DxHandleValue handle) {
    return LoadFromMemory(data, size, handle, 1);
}

int CreateGraphFromMemoryFixed(const void *data, int64_t size, DxHandleValue *handles) {
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    params.memImage = data;
    params.memImageSize = size;
    // A 16 by 8 grid of 8 by 16 cells, which needs an image at least 128 pixels wide and 128 tall.
    params.cellCount = kFixedSheetCells;
    params.cellsX = 16;
    params.cellsY = 8;
    params.cellWidth = 8;
    params.cellWidthF = 8.0f;
    params.cellHeight = 16;
    params.cellHeightF = 16.0f;
    params.handles = handles;
    return LoadDivGraphRequest(&params);
}

DxHandleValue CreateGraphFromImageParams(const GraphLoadParams *params, DxHandleValue handle, BaseImage *image,
                                         BaseImage *alphaImage) {
    // Works on a copy with the file and memory sources cleared, so LoadSourceImages borrows the
    // given images. It is always treated as a fresh load, and a handle of -1 gets a new handle.
    GraphLoadParams request = *params;
    request.fileName = nullptr;
    request.memImage = nullptr;
    request.alphaMemImage = nullptr;
    request.baseImage = image;
    request.alphaBaseImage = alphaImage;
    request.reload = 0;
    request.handle = handle;
    return LoadGraphRequest(&request);
}

DxHandleValue CreateGraphFromBaseImage(const BaseImage *image) {
    WaitWhileInactive();
    const DxHandleValue handle = CreateGraphHandle(-1);
    if (handle < 0) {
        return -1;
    }
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    // The image is only read: a working copy of its record takes the fixes.
    BaseImage copy = *image;
    if (SetupGraphFromImage(params, 0, handle, &copy, nullptr, GraphDefaults.noTransferColourKey) < 0) {
        DeleteGraph(handle);
        return -1;
    }
    return handle;
}

int SetNewGraphsDeletable(int flag) {
    // The flag reads the other way round from the stored field: nonzero, meaning deletable, stores
    // keepUntilEnd 0.
    GraphDefaults.keepUntilEnd = flag ? 0 : 1;
    return 0;
}

int GetNewGraphsDeletable() {
    return GraphDefaults.keepUntilEnd ? 0 : 1;
}

int SetTransparentColour(int red, int green, int blue) {
    // In 8-bit screen mode the call changes nothing but still reports success.
    if (ScreenColourBits() == 8) {
        return 0;
    }
    // Each channel is clamped to 0..255; for example, (300, -5, 128) stores 0xFF0080. The value is
    // also copied into ImageTransColor for image loading.
    GraphDefaults.transparentColour = static_cast<uint32_t>(
        (std::clamp(red, 0, 255) << 16) | (std::clamp(green, 0, 255) << 8) | std::clamp(blue, 0, 255));
    ImageTransColor = GraphDefaults.transparentColour;
    return 0;
}

int GetTransparentColour(int *red, int *green, int *blue) {
    // Reports -1 in 8-bit screen mode; a null output pointer is skipped.
    if (ScreenColourBits() == 8) {
        return -1;
    }
    const uint32_t colour = GraphDefaults.transparentColour;
    if (red != nullptr) {
        *red = static_cast<int>((colour >> 16) & 0xFF);
    }
    if (green != nullptr) {
        *green = static_cast<int>((colour >> 8) & 0xFF);
    }
    if (blue != nullptr) {
        *blue = static_cast<int>(colour & 0xFF);
    }
    return 0;
}

int SetBlendGraphCreation(int flag) {
    GraphDefaults.blendGraph = flag;
    return 0;
}

int GetBlendGraphCreation() {
    return GraphDefaults.blendGraph;
}

int SetDefaultGraphColourBits() {
    GraphDefaults.colourBits = 0;
    return 0;
}

int DisableTransferColourKey() {
    GraphDefaults.noTransferColourKey = 1;
    return 0;
}

int DisableAlphaFileLookup() {
    GraphDefaults.noAlphaFile = 1;
    return 0;
}

int DisablePaletteGraphs() {
    GraphDefaults.noPaletteGraphs = 1;
    return 0;
}

const GraphMovieLink &GetGraphMovieLink() {
    return movieLink;
}

void SetGraphMovieLink(const GraphMovieLink *link) {
    // A null link clears every hook, which turns the movie fallback off.
    movieLink = link != nullptr ? *link : GraphMovieLink{};
}
