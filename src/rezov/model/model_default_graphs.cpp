/*
 * Makes and keeps the default Graphs that model materials fall back on, and chooses which Graph a
 * model texture is drawn with. White, black and the 4-step ramp are loaded from TGA images held in
 * memory; the smooth ramp is drawn pixel by pixel. Register stores each new handle in its
 * ModelDefaultGraphs field and ties that field to the Graph's lifetime. White and black are made
 * together by CreateDefaultModelGraphs, which ModelWhiteGraph calls again when the white handle is
 * -1 or no longer resolves; a toon ramp is made the first time GetDefaultToonGraph is asked for
 * it. The texture choosers read the shared defaults but never register anything.
 */
#include "rezov/model/model_default_graphs.h"

#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/image/base_image.h"
#include "rezov/image/pixel_io.h"
#include "rezov/model/model_records.h"

// Shared by every model; all four fields start at -1, and each is refilled through Register when
// its Graph is made again.
ModelDefaultGraphSet ModelDefaultGraphs;

// Type 10 (run-length true colour), origin bottom-left, one run packet per
// run of equal pixels, and the TGA 2.0 footer.
const uint8_t kModelWhiteImage[84] = {
    0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x20,
    0x08, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87,
    0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF,
    0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x52,
    0x55, 0x45, 0x56, 0x49, 0x53, 0x49, 0x4F, 0x4E, 0x2D, 0x58, 0x46, 0x49, 0x4C, 0x45, 0x2E, 0x00,
};
const uint8_t kModelBlackImage[76] = {
    0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x18, 0x00, 0x87,
    0x00, 0x00, 0x00, 0x87, 0x00, 0x00, 0x00, 0x87, 0x00, 0x00, 0x00, 0x87, 0x00, 0x00, 0x00, 0x87, 0x00, 0x00, 0x00,
    0x87, 0x00, 0x00, 0x00, 0x87, 0x00, 0x00, 0x00, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x54, 0x52, 0x55, 0x45, 0x56, 0x49, 0x53, 0x49, 0x4F, 0x4E, 0x2D, 0x58, 0x46, 0x49, 0x4C, 0x45, 0x2E, 0x00,
};
const uint8_t kModelToonStepImage[172] = {
    0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x18, 0x00,
    0xBF, 0x00, 0x00, 0x00, 0xBF, 0x55, 0x55, 0x55, 0xBF, 0xAA, 0xAA, 0xAA, 0xBF, 0xFF, 0xFF, 0xFF, 0xBF, 0x00,
    0x00, 0x00, 0xBF, 0x55, 0x55, 0x55, 0xBF, 0xAA, 0xAA, 0xAA, 0xBF, 0xFF, 0xFF, 0xFF, 0xBF, 0x00, 0x00, 0x00,
    0xBF, 0x55, 0x55, 0x55, 0xBF, 0xAA, 0xAA, 0xAA, 0xBF, 0xFF, 0xFF, 0xFF, 0xBF, 0x00, 0x00, 0x00, 0xBF, 0x55,
    0x55, 0x55, 0xBF, 0xAA, 0xAA, 0xAA, 0xBF, 0xFF, 0xFF, 0xFF, 0xBF, 0x00, 0x00, 0x00, 0xBF, 0x55, 0x55, 0x55,
    0xBF, 0xAA, 0xAA, 0xAA, 0xBF, 0xFF, 0xFF, 0xFF, 0xBF, 0x00, 0x00, 0x00, 0xBF, 0x55, 0x55, 0x55, 0xBF, 0xAA,
    0xAA, 0xAA, 0xBF, 0xFF, 0xFF, 0xFF, 0xBF, 0x00, 0x00, 0x00, 0xBF, 0x55, 0x55, 0x55, 0xBF, 0xAA, 0xAA, 0xAA,
    0xBF, 0xFF, 0xFF, 0xFF, 0xBF, 0x00, 0x00, 0x00, 0xBF, 0x55, 0x55, 0x55, 0xBF, 0xAA, 0xAA, 0xAA, 0xBF, 0xFF,
    0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x52, 0x55, 0x45, 0x56, 0x49, 0x53, 0x49,
    0x4F, 0x4E, 0x2D, 0x58, 0x46, 0x49, 0x4C, 0x45, 0x2E, 0x00,
};

namespace {

// Records a made graph: the variable returns to -1 when the Graph is deleted,
// and the Graph goes with the other built-in graphs at a device reset.
int Register(DxHandleValue handle, DxHandleValue *variable) {
    *variable = handle;
    SetHandleLostFlag(handle, variable);
    return FlagGraphAsSystem(handle);
}

// The built-in images and the drawn ramp share this start, so all of them get the same creation
// settings; only the option word differs: 0 for white and black, 1 for both ramps.
void StartParams(GraphLoadParams *params, int optionWord) {
    InitGraphLoadParams(params);
    params->noColourKey = optionWord;
    SetGraphCreateParams(&params->create, 32, 1, 0);
}

// Loads a Graph from an image in memory rather than a file. A reload of 0 with handle -1 asks for
// a new Graph. Callers pass 0xFF00FF as the transparent colour for white and black, and 0 for the
// step ramp. Callers treat a negative result as failure.
DxHandleValue LoadBuiltIn(const uint8_t *image, int64_t size, int optionWord, uint32_t transparent) {
    GraphLoadParams params;
    StartParams(&params, optionWord);
    params.create.transparentColour = transparent;
    params.reload = 0;
    params.handle = -1;
    params.memImage = image;
    params.memImageSize = size;
    return LoadGraphRequest(&params);
}

} // namespace

// White is made and registered first. If black then fails, the function returns -1 but white stays
// registered, so a later ModelWhiteGraph finds white valid and does not try black again. The
// result of white's Register is not used.
int CreateDefaultModelGraphs() {
    const DxHandleValue white = LoadBuiltIn(kModelWhiteImage, sizeof kModelWhiteImage, 0, 0xFF00FF);
    if (white < 0) {
        return -1;
    }
    Register(white, &ModelDefaultGraphs.white);
    const DxHandleValue black = LoadBuiltIn(kModelBlackImage, sizeof kModelBlackImage, 0, 0xFF00FF);
    if (black < 0) {
        return -1;
    }
    return Register(black, &ModelDefaultGraphs.black);
}

// Builds a 256 x 8 XRGB image in which every row is the same left-to-right grey ramp, then turns
// it into a Graph. The image is released on both paths, since the Graph is made from it before the
// release.
DxHandleValue CreateToonRampGraph() {
    BaseImage image{};
    if (CreateBaseImageXRGB8(256, 8, &image) < 0) {
        return -1;
    }
    for (int y = 0; y < 8; ++y) {
        uint8_t *row = image.pixels + static_cast<ptrdiff_t>(y) * image.pitch;
        for (uint32_t x = 0; x < 256; ++x) {
            // Shifts bind tighter than |, so red, green and blue all equal x and the top byte
            // stays 0; for example, x = 128 gives 0x808080.
            pixel_io::Store32(row + x * 4, x << 16 | x << 8 | x);
        }
    }
    GraphLoadParams params;
    StartParams(&params, 1);
    const DxHandleValue handle = CreateGraphFromImageParams(&params, -1, &image, nullptr);
    ReleaseBaseImage(&image);
    return handle;
}

// A cached handle of 0 or above is returned at once. Otherwise kind -2 draws the smooth ramp and
// kind -1 loads the step image with option 1 and transparent colour 0. On failure the field stays
// -1, so the next call tries again.
DxHandleValue GetDefaultToonGraph(int kind) {
    DxHandleValue *variable = nullptr;
    if (kind == -2) {
        variable = &ModelDefaultGraphs.toonSmooth;
    } else if (kind == -1) {
        variable = &ModelDefaultGraphs.toonStep;
    } else {
        return -1;
    }
    if (*variable >= 0) {
        return *variable;
    }
    const DxHandleValue handle =
        kind == -2 ? CreateToonRampGraph() : LoadBuiltIn(kModelToonStepImage, sizeof kModelToonStepImage, 1, 0);
    if (handle < 0) {
        return -1;
    }
    Register(handle, variable);
    return handle;
}

// The white handle is remade when it is -1 or when its handle data no longer resolves. Remaking
// also remakes black. The return value is whatever the field holds after the attempt.
DxHandleValue ModelWhiteGraph() {
    if (ModelDefaultGraphs.white < 0 || GetGraphHandleData(ModelDefaultGraphs.white) == nullptr) {
        CreateDefaultModelGraphs();
    }
    return ModelDefaultGraphs.white;
}

// The index is checked against the base model's texture count, so the per-model textures array is
// taken to have that many entries.
const ModelTexture *ModelTextureAt(const ModelHandleData *model, int index) {
    if (model == nullptr || model->textures == nullptr || model->base == nullptr || index < 0 ||
        index >= model->base->textureCount) {
        return nullptr;
    }
    return &model->textures[index];
}

// Each source is checked in priority order, and the first one whose flag is set wins: user Graph,
// then replacement, then the base's alternative, then the base's own Graph.
DxHandleValue ModelTextureGraph(const ModelTexture *texture) {
    if (texture == nullptr) {
        return -1;
    }
    if (texture->userGraphInUse) {
        return texture->userGraph;
    }
    if (texture->replacementInUse) {
        return texture->replacementGraph;
    }
    if (texture->base == nullptr) {
        return -1;
    }
    return texture->base->alternativeInUse ? texture->base->alternativeGraph : texture->base->graph;
}

DxHandleValue ModelSphereMapGraph(const ModelTexture *texture, int sphereMode) {
    if (texture == nullptr) {
        return -1;
    }
    if (texture->userGraphInUse) {
        return texture->userGraph;
    }
    // A replacement is used only when secondReplacement is 0; otherwise the choice falls through
    // to the base texture.
    if (texture->replacementInUse && texture->secondReplacement == 0) {
        return texture->replacementGraph;
    }
    if (texture->base == nullptr) {
        return -1;
    }
    if (texture->base->alternativeInUse) {
        return texture->base->alternativeGraph;
    }
    if (texture->base->missing) {
        // A stand-in image must not tint: multiplying by white and adding black change nothing.
        ModelWhiteGraph();
        return sphereMode == 2 ? ModelDefaultGraphs.white : ModelDefaultGraphs.black;
    }
    return texture->base->graph;
}
