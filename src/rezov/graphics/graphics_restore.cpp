/*
 * Rewrites every graph's pixels after the graphics device has been re-created, and deletes the
 * built-in graphs. RestoreAllGraphs works in two passes over the graph handle table. The first
 * pass clears the restored mark on each graph's original. The second pass writes each graph from
 * its GraphRestoreSource: a kept BaseImage is written directly, while a file or memory source is
 * decoded into one of two DecodedSource caches. A cache is reused while the following graphs name
 * the same source. RunGraphicsRestoreCallback is the entry point and runs either the registered
 * callback or this default.
 */
#include "rezov/graphics/graphics_restore.h"

#include <cstring>

#include "rezov/base/async_load.h"
#include "rezov/base/log.h"
#include "rezov/base/string_functions.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"

namespace {

// Null until SetGraphicsRestoreCallback runs; after that it is never null, because a null argument
// registers RestoreAllGraphs.
GraphicsRestoreCallback restoreCallback = nullptr;

// Block-compressed texture formats are written whole.
bool IsBlockFormat(int formatCode) {
    // Codes 12 through 18 inclusive count as block formats; WriteGraph writes such a graph's
    // shared image whole.
    return formatCode >= 12 && formatCode <= 18;
}

// The images decoded for the previous graph, kept while the next graph comes
// from the same file or memory image.
struct DecodedSource {
    // Owned by the cache: Release frees it, on every Decode and in the destructor.
    BaseImage image{};
    BaseImage alpha{};
    bool hasAlpha = false;
    bool valid = false;
    // A pointer into the restore source, not a copy, so Matches stays valid only while that block
    // lives.
    const char16_t *fileName = nullptr;
    const void *memImage = nullptr;
    const void *alphaMemImage = nullptr;
    int32_t transparentToAlpha = 0;

    DecodedSource() = default;
    DecodedSource(const DecodedSource &) = delete;
    DecodedSource &operator=(const DecodedSource &) = delete;
    // Copying is deleted so two caches never release the same images.
    ~DecodedSource() { Release(); }
    void Release() {
        ReleaseBaseImage(&image);
        ReleaseBaseImage(&alpha);
        valid = false;
        hasAlpha = false;
        fileName = nullptr;
        memImage = alphaMemImage = nullptr;
    }
    // File sources match by string content, so two graphs with equal file names share one decode.
    // Memory sources match by pointer identity of both the image and its alpha image. A different
    // transparentToAlpha always forces a new decode.
    bool Matches(const GraphRestoreSource &source) const {
        if (!valid || transparentToAlpha != source.transparentToAlpha) {
            return false;
        }
        if (source.fileName != nullptr) {
            return fileName != nullptr && WStrCmp(fileName, source.fileName) == 0;
        }
        return memImage == source.memImage && alphaMemImage == source.alphaMemImage;
    }
    // Decodes the source; false when it cannot be decoded.
    bool Decode(const GraphRestoreSource &source) {
        // Released first, so after a failed decode the cache is invalid and the next graph from
        // that source tries decoding again.
        Release();
        ImageLoadContext context;
        InitImageLoadContext(&context);
        context.transColorMode = source.transparentToAlpha;
        const bool fromFile = source.fileName != nullptr;
        const int loaded = LoadImageWithAlphaFile(
            &context, source.fileName, source.memImage, source.memImageSize, fromFile ? 0 : 1, source.alphaMemImage,
            source.alphaMemImageSize, source.alphaMemImage != nullptr ? 1 : 0, &image, &alpha, 0, source.noColourKey);
        if (loaded < 0) {
            return false;
        }
        // A load result of 0 means an alpha image came with the picture; any other non-negative
        // result leaves alpha unused.
        hasAlpha = loaded == 0;
        valid = true;
        fileName = source.fileName;
        memImage = source.memImage;
        alphaMemImage = source.alphaMemImage;
        transparentToAlpha = source.transparentToAlpha;
        return true;
    }
};

// The predicate DeleteSystemGraphs passes: it answers 0 only for a graph with systemFlag set and
// an image, and 1 for every other graph.
int KeepUnlessSystem(HandleHeader *block) {
    const auto *graph = reinterpret_cast<const GraphHandleData *>(block);
    return graph->systemFlag != 0 && graph->image != nullptr ? 0 : 1;
}

// Writes the decoded image into the graph: the whole shared image at once for
// block formats, else the graph's own part from its transfer origin.
void WriteGraph(DxHandleValue handle, const BaseImage *image, const BaseImage *alpha) {
    GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr) {
        return;
    }
    GraphOriginal *original = graph->image;
    if (IsBlockFormat(original->formatCode)) {
        const TransferRect rect = {0, 0, image->width, image->height};
        TransferImageToGraph(&rect, 0, 0, handle, image, alpha, 0, 1);
        // Marks the shared original as done, so the other graphs that share it are skipped by the
        // restore loop and the whole image is written only once.
        original->restored = 1;
        return;
    }
    // The colour key is 0 when GraphDefaults.noTransferColourKey is set, and 1 otherwise.
    TransferImageToGraphWhole(image, alpha, graph->transferOriginX, graph->transferOriginY, handle,
                              GraphDefaults.noTransferColourKey ? 0 : 1);
}

} // namespace

int SetGraphicsRestoreCallback(GraphicsRestoreCallback callback) {
    // A null callback registers the default, so IsRestoreCallbackSet answers 1 after any call.
    restoreCallback = callback != nullptr ? callback : RestoreAllGraphs;
    return 0;
}

int IsRestoreCallbackSet() {
    return restoreCallback != nullptr ? 1 : 0;
}

int RunGraphicsRestoreCallback() {
    // Asynchronous loading is switched off so every load in the callback finishes before the
    // callback returns; the caller's flag is put back afterwards.
    const int asyncFlag = GetAsyncLoadFlag();
    SetAsyncLoadFlag(0);
    (restoreCallback != nullptr ? restoreCallback : RestoreAllGraphs)();
    SetAsyncLoadFlag(asyncFlag);
    return 0;
}

int RestoreAllGraphs() {
    WriteLogUtf16(u"グラフィックを復帰します\n");
    const HandleTypeTable *table = GetHandleTypeTable(kHandleTypeGraph);
    if (table == nullptr || !table->registered || table->liveCount == 0) {
        WriteLogUtf16(u"グラフィックの復帰が完了しました\n");
        return 0;
    }
    // The slot range is inclusive at both ends; empty slots hold null and are skipped.
    const int lowest = table->lowestSlot;
    const int highest = table->highestSlot;
    for (int slot = lowest; slot <= highest; ++slot) {
        auto *graph = reinterpret_cast<GraphHandleData *>(table->slots[slot]);
        if (graph != nullptr && graph->image != nullptr) {
            // Clearing every mark first means only marks set during this run skip a graph.
            graph->image->restored = 0;
        }
    }
    // There are two caches so that file-sourced and memory-sourced graphs interleaved in the table
    // do not evict each other's decode. For example, graphs from a.png, then from memory, then
    // from a.png again decode a.png only once.
    DecodedSource fileSource;
    DecodedSource memorySource;
    for (int slot = lowest; slot <= highest; ++slot) {
        const auto *graph = reinterpret_cast<const GraphHandleData *>(table->slots[slot]);
        if (graph == nullptr || graph->image == nullptr || graph->restoreSource == nullptr || graph->image->restored) {
            continue;
        }
        const DxHandleValue handle = graph->header.handle;
        const GraphRestoreSource &source = *graph->restoreSource;
        if (source.image != nullptr) {
            WriteGraph(handle, source.image, source.alphaImage);
            continue;
        }
        // A failed decode leaves this graph unwritten, logs the failure and moves on to the next
        // slot.
        DecodedSource &decoded = source.fileName != nullptr ? fileSource : memorySource;
        if (!decoded.Matches(source) && !decoded.Decode(source)) {
            if (source.fileName != nullptr) {
                PrintLogUtf16(u"Image File Load Error : %s", source.fileName);
            } else {
                PrintLogUtf16(u"メモリからの画像データのローができませんでした");
            }
            continue;
        }
        WriteGraph(handle, &decoded.image, decoded.hasAlpha ? &decoded.alpha : nullptr);
    }
    WriteLogUtf16(u"グラフィックの復帰が完了しました\n");
    return 0;
}

int DeleteSystemGraphs() {
    DeleteAllHandlesOfType(kHandleTypeGraph, KeepUnlessSystem);
    return 0;
}
