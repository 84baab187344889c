// The default textures a model material without its own texture is drawn
// with: white, black, the 4-step toon ramp and the smooth toon ramp. Each is
// made on first use and its handle returns to -1 when the Graph goes. Also
// the choice of the Graph a model texture is drawn with, shared by the
// renderers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/base/handle.h"

struct ModelHandleData;
struct ModelTexture;

struct ModelDefaultGraphSet {
    DxHandleValue white = -1;
    DxHandleValue black = -1;
    DxHandleValue toonStep = -1;
    DxHandleValue toonSmooth = -1;
};
extern ModelDefaultGraphSet ModelDefaultGraphs;

// The built-in images, run-length-coded true-colour TGA files.
extern const uint8_t kModelWhiteImage[84];
extern const uint8_t kModelBlackImage[76];
extern const uint8_t kModelToonStepImage[172];

// Makes white and black; the result of the last registration, or -1.
int CreateDefaultModelGraphs();
// The smooth ramp Graph, or -1.
DxHandleValue CreateToonRampGraph();
// -2: the smooth ramp, -1: the 4-step ramp, made on first use; else -1.
DxHandleValue GetDefaultToonGraph(int kind);

// The default white Graph, made (with black) when it does not exist; -1 when it cannot be made.
DxHandleValue ModelWhiteGraph();

// The model's texture of an index, or null for an index outside its textures.
const ModelTexture *ModelTextureAt(const ModelHandleData *model, int index);
// The Graph a model texture is drawn with: the user Graph, else the file
// replacement, else the base texture's alternative Graph or its own; -1 without one.
DxHandleValue ModelTextureGraph(const ModelTexture *texture);
// The same for a sphere map: a second replacement keeps it off the file
// replacement, and a stand-in image (no alternative) takes the neutral
// default: white for multiplying (mode 2), black otherwise.
DxHandleValue ModelSphereMapGraph(const ModelTexture *texture, int sphereMode);
