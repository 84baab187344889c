/*
 * Registers the SoftImage handle type, whose blocks are SoftImageData records, each owning one
 * BaseImage. A new handle gets an XRGB8 image of the game screen's size, and the delete callback
 * releases it when the handle goes. The remaining calls look up the block by handle, refuse an
 * invalid one with -1 or null, then read the screen into the image or build a graph from it.
 */
#include "rezov/graphics/soft_image.h"

#include "rezov/base/async_load.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/screen_capture.h"

namespace {

constexpr int kSoftImageMaximum = 8192;

int DeleteSoftImageCallback(HandleHeader *block) {
    // The cast is valid because SoftImageData begins with its HandleHeader.
    ReleaseBaseImage(&reinterpret_cast<SoftImageData *>(block)->image);
    return 0;
}

SoftImageData *SoftImageOf(DxHandleValue handle) {
    return reinterpret_cast<SoftImageData *>(CheckHandle(kHandleTypeSoftImage, handle));
}

} // namespace

int InitSoftImages() {
    return InitHandleType(kHandleTypeSoftImage, static_cast<int>(sizeof(SoftImageData)), kSoftImageMaximum, nullptr,
                          DeleteSoftImageCallback, nullptr, u"SoftImage") < 0
               ? -1
               : 0;
}

int TerminateSoftImages() {
    return TermHandleType(kHandleTypeSoftImage) < 0 ? -1 : 0;
}

int DeleteAllSoftImages() {
    return DeleteAllHandlesOfType(kHandleTypeSoftImage, nullptr);
}

DxHandleValue MakeGameScreenSoftImage() {
    const DxHandleValue handle = AddHandle(kHandleTypeSoftImage, 0, -1);
    if (handle < 0) {
        return -1;
    }
    SoftImageData *data = SoftImageOf(handle);
    if (CreateBaseImageXRGB8(GameScreenWidth, GameScreenHeight, &data->image) < 0) {
        // A failed image allocation deletes the new handle so that no handle is left without
        // pixels.
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

int DeleteSoftImageHandle(DxHandleValue handle) {
    if (SoftImageOf(handle) == nullptr) {
        return -1;
    }
    return DeleteHandle(handle, GetAsyncLoadFlag(), 0);
}

int CaptureScreenToSoftImage(DxHandleValue handle) {
    SoftImageData *data = SoftImageOf(handle);
    if (data == nullptr) {
        return -1;
    }
    return ReadGameScreen(&data->image);
}

BaseImage *GetSoftImageBaseImage(DxHandleValue handle) {
    SoftImageData *data = SoftImageOf(handle);
    return data != nullptr ? &data->image : nullptr;
}

DxHandleValue CreateGraphFromSoftImage(DxHandleValue handle) {
    SoftImageData *data = SoftImageOf(handle);
    if (data == nullptr) {
        return -1;
    }
    // The parameters are zeroed, then filled with defaults before the graph is built.
    GraphLoadParams params{};
    InitGraphLoadParams(&params);
    return CreateGraphFromImageParams(&params, -1, &data->image, nullptr);
}
