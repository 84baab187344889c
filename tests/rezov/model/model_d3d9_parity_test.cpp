// The same models drawn on Direct3D 11 and on Direct3D 9: unlit, lit by a
// directional and a point light, textured, skinned on four and eight bones,
// and a toon with its outline. The shader paths agree within 2 per channel
// inside the model, with at most 0.5% of its pixels differing more, all
// within one pixel of its silhouette; Direct3D 9's fixed function (shaders
// taken away through the device caps) agrees with its shader path within 4
// for the lit models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gpu/d3d9_face.h"
#include "rezov/d3d11/parity_support.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/model_d3d11.h"
#include "rezov/model/model_d3d9.h"
#include "rezov/model/model_system.h"
#include "support/model_builder.h"

namespace {

using namespace parity;
using namespace model_test;

// A grid of quads over [-1, 1] x [-1, 1] facing -z, every vertex on two
// bones weighted by its x; kind 0 rigid, 1 four bones, 2 eight bones.
GeometrySpec Grid(int kind, int cells) {
    GeometrySpec geometry;
    TriangleListSpec list;
    list.kind = kind;
    list.palette = {0, 1};
    for (int y = 0; y <= cells; ++y) {
        for (int x = 0; x <= cells; ++x) {
            MeshVertexSpec vertex;
            const float fx = static_cast<float>(x) / static_cast<float>(cells);
            const float fy = static_cast<float>(y) / static_cast<float>(cells);
            vertex.position[0] = -1.0f + 2.0f * fx;
            vertex.position[1] = -1.0f + 2.0f * fy;
            // A bulge: normals lean outwards so that lighting varies over the grid.
            const float nx = 0.6f * (fx - 0.5f), ny = 0.6f * (fy - 0.5f);
            const float length = std::sqrt(nx * nx + ny * ny + 1.0f);
            vertex.normal[0] = nx / length;
            vertex.normal[1] = ny / length;
            vertex.normal[2] = -1.0f / length;
            vertex.uv[0][0] = fx;
            vertex.uv[0][1] = 1.0f - fy;
            list.vertices.push_back(static_cast<int>(geometry.vertices.size()));
            geometry.vertices.push_back(vertex);
            if (kind == 1 || kind == 2) {
                list.bones.push_back({0, 1, 0, 0, 1, 0, 0, 0});
                if (kind == 1) {
                    list.weights.push_back({1.0f - fx, fx, 0, 0, 0, 0, 0, 0});
                } else {
                    list.weights.push_back({1.0f - fx, 0, 0, 0, fx, 0, 0, 0});
                }
            }
        }
    }
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            const int at = y * (cells + 1) + x;
            for (int i : {at, at + cells + 2, at + 1, at, at + cells + 1, at + cells + 2}) {
                list.indices.push_back(static_cast<uint16_t>(i));
            }
            // The outline shell shows its back faces.
            for (int i : {at, at + 1, at + cells + 2, at, at + cells + 2, at + cells + 1}) {
                list.outline.push_back(static_cast<uint16_t>(i));
            }
        }
    }
    geometry.lists = {list};
    return geometry;
}

// Whether the last Direct3D 9 drawing had programmable shaders.
bool ShadersSeen = false;

struct ModelCase {
    const char *name;
    int kind;
    bool lit;
    bool textured;
    bool toon;
};

// Draws the case's model into the parity frame: an orthographic camera 4
// units high looking along +z, the model turned a little about y.
void DrawCase(const ModelCase &c, DxHandleValue texture) {
    RegisterD3D11ModelRenderer();
    RegisterD3D9ModelRenderer();
    ASSERT_EQ(InitializeModelSystem(), 0);
    ModelSpec spec;
    spec.meshes = {MeshSpec{}};
    spec.matrices = 2;
    MaterialSpec &material = spec.materials[0];
    material.diffuse = {0.9f, 0.6f, 0.3f, 1};
    material.ambient = {0.2f, 0.2f, 0.3f, 1};
    material.type = c.toon ? 1 : 0;
    material.outlineWidth = c.toon ? 0.08f : 0.0f;
    material.outlineColour = {0.1f, 0.2f, 0.9f, 1};
    material.diffuseLayers = c.textured ? 1 : 0;
    spec.geometry = {Grid(c.kind, 12)};
    const DxHandleValue baseHandle = BuildModelBase(spec);
    ASSERT_GE(baseHandle, 0);
    const DxHandleValue handle = BuildModel(baseHandle);
    DeleteHandle(baseHandle, 0, 0);
    ASSERT_EQ(ModelPlatform_SetupModelBaseDeviceResources(baseHandle, 1, 0), 0);
    ModelHandleData *model = ModelData(handle);

    ModelTextureBase textureBase{};
    ModelTexture modelTexture{};
    if (c.textured) {
        textureBase.graph = texture;
        modelTexture.base = &textureBase;
        modelTexture.addressU = modelTexture.addressV = 1; // wrap
        modelTexture.scaleU = modelTexture.scaleV = 1.0f;
        modelTexture.filter = 1;
        model->base->textureCount = 1;
        model->base->textures = &textureBase;
        model->base->texturesOwned = 0;
        model->textures = &modelTexture;
        model->texturesOwned = 0;
        model->meshes[0].material->diffuseLayers[0].texture = 0;
    }
    // Bone 1 lifts and shrinks the right side a little (its edges off pixel boundaries).
    Matrix3x4F &bone = model->matrices[1].f;
    bone = Matrix3x4F{{{0.93f, 0, 0, 0.117f}, {0, 0.93f, 0, 0.283f}, {0, 0, 0.93f, 0}}};

    SetCameraPositionAndTargetD({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    SetCameraOrthoD(4.0);
    SetCameraNearFarD(1.0, 100.0);
    SetLightingEnabled(c.lit ? 1 : 0);
    if (c.lit) {
        const int point = CreateLight();
        if (LightRecord *light = GetLightRecord(point); light != nullptr) {
            light->kind = 1;
            light->position[0] = -1.5f;
            light->position[1] = 1.0f;
            light->position[2] = -2.0f;
            light->range = 100.0f;
            light->attenuation[0] = 0.5f;
            light->attenuation[1] = 0.1f;
            light->attenuation[2] = 0.0f;
            light->diffuse[0] = 0.5f;
            light->diffuse[1] = 0.4f;
            light->diffuse[2] = 0.3f;
            light->diffuse[3] = 1.0f;
            light->changed = 1;
        }
        EnableLight(point);
    }
    EXPECT_EQ(DrawModel(model), 0);
    FlushDrawBatch();
    ShadersSeen = MV1_D3D9_ShadersInUse();
    if (c.textured) {
        model->textures = nullptr;
        model->base->textures = nullptr;
        model->base->textureCount = 0;
    }
    DeleteHandle(handle, 0, 0);
    TerminateModelSystem();
}

Frame RenderCase(int api, const ModelCase &c, bool fixedFunction = false) {
    if (fixedFunction) {
        GpuD3D9Narrowing narrowing;
        narrowing.enabled = true;
        GpuD3D9NarrowCaps(narrowing);
    }
    Frame frame = RenderOn(api, [&](DxHandleValue a, DxHandleValue) { DrawCase(c, a); });
    GpuD3D9NarrowCaps(GpuD3D9Narrowing{});
    return frame;
}

// Model pixels: drawn in either frame. Interior pixels (not within one pixel
// of the silhouette) must agree within the tolerance; pixels beyond it may
// only lie on the silhouette and make at most 0.5% of the model.
void CompareModels(const std::string &name, const Frame &a, const Frame &b, int tolerance) {
    ASSERT_EQ(a.pixels.size(), static_cast<size_t>(kWidth * kHeight));
    ASSERT_EQ(b.pixels.size(), a.pixels.size());
    int shape = 0, off = 0, offInside = 0, most = 0;
    std::string first;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (a.At(x, y) == kBackground && b.At(x, y) == kBackground) {
                continue;
            }
            ++shape;
            const int difference = ChannelDifference(a.At(x, y), b.At(x, y));
            most = std::max(most, difference);
            if (difference <= tolerance) {
                continue;
            }
            ++off;
            if (!NearOutline(a, b, x, y)) {
                if (offInside++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof text, " (first inside at %d,%d: %06X against %06X)", x, y, a.At(x, y),
                                  b.At(x, y));
                    first = text;
                }
            }
        }
    }
    std::printf("[parity] %s: most %d, %d of %d pixels beyond %d (%d inside)\n", name.c_str(), most, off, shape,
                tolerance, offInside);
    EXPECT_GT(shape, 1000) << "the model covers a good part of the frame";
    EXPECT_EQ(offInside, 0) << first;
    EXPECT_LE(off * 1000, 5 * shape);
    if (offInside != 0 || off * 1000 > 5 * shape) {
        SavePng(name + "_a.png", a.pixels);
        SavePng(name + "_b.png", b.pixels);
    }
}

const ModelCase kCases[] = {
    {"unlit", 0, false, false, false},      {"lit", 0, true, false, false},
    {"textured", 0, true, true, false},     {"four_bones", 1, true, false, false},
    {"eight_bones", 2, true, false, false}, {"toon_with_outline", 0, true, false, true},
};

TEST(ModelD3D9Parity, ShaderPathMatchesDirect3D11) {
    for (const ModelCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const Frame d3d11 = RenderCase(kGraphicsApiD3D11, c);
        const Frame d3d9 = RenderCase(kGraphicsApiD3D9, c);
        ASSERT_EQ(d3d11.api, kGraphicsApiD3D11);
        ASSERT_EQ(d3d9.api, kGraphicsApiD3D9);
        CompareModels(std::string("model_d3d11_d3d9_") + c.name, d3d11, d3d9, 2);
    }
}

TEST(ModelD3D9Parity, FixedFunctionMatchesTheShaderPathForLitModels) {
    for (const ModelCase &c : kCases) {
        if (!c.lit || c.toon) {
            continue; // toon materials are lit in software on the fixed path, by their own ramps
        }
        SCOPED_TRACE(c.name);
        const Frame shaders = RenderCase(kGraphicsApiD3D9, c);
        EXPECT_TRUE(ShadersSeen);
        const Frame fixed = RenderCase(kGraphicsApiD3D9, c, true);
        EXPECT_FALSE(ShadersSeen) << "the narrowed caps leave no programmable shaders";
        ASSERT_EQ(fixed.api, kGraphicsApiD3D9);
        CompareModels(std::string("model_d3d9_fixed_") + c.name, shaders, fixed, 4);
    }
}

} // namespace
