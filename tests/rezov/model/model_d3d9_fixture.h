// The library started on Direct3D 9 alone (the layers register Direct3D 11
// first), with the model system up and the back end's shaders in use, and
// models built in memory with their device buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "game/shell/layer_setup.h"
#include "rezov/base/handle.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/model/model_d3d9.h"
#include "rezov/model/model_system.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "support/hardware_renderer.h"
#include "support/log_capture.h"
#include "support/model_builder.h"
#include "support/temp_folder.h"

class ModelD3D9Fixture : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", lockFolder_.Path().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        InstallLayers();
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        RegisterDirect3D9Backend();
        ASSERT_EQ(InitLibrary(), 0) << log_.Text();
        ASSERT_EQ(GraphicsApiCode, kGraphicsApiD3D9);
        ASSERT_EQ(IsModelSystemInitialized(), 1);
        ASSERT_TRUE(MV1_D3D9_DeviceUsable());
        ASSERT_TRUE(MV1_D3D9_ShadersInUse());
        savedShaders_ = DeviceCaps.programmableShaders;
    }

    void TearDown() override {
        DeviceCaps.programmableShaders = savedShaders_;
        EndLibrary();
        ResetLayerServices();
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        RegisterGraphicsBackend(kGraphicsApiD3D9, nullptr);
    }

    // A model built from the given description (one mesh on frame 0 unless
    // given); with setUp its base gets its device buffers through the model
    // system's dispatch.
    DxHandleValue Build(model_test::ModelSpec spec, DxHandleValue *baseOut = nullptr, bool setUp = true) {
        if (spec.meshes.empty()) {
            spec.meshes = {model_test::MeshSpec{}};
        }
        const DxHandleValue base = model_test::BuildModelBase(spec);
        EXPECT_GE(base, 0);
        if (baseOut != nullptr) {
            *baseOut = base;
        }
        const DxHandleValue model = model_test::BuildModel(base);
        DeleteHandle(base, 0, 0); // the model keeps it
        if (setUp) {
            EXPECT_EQ(ModelPlatform_SetupModelBaseDeviceResources(base, 1, 0), 0) << log_.Text();
        }
        return model;
    }

    TempFolder lockFolder_;
    // Keeps the hardware back end on an OpenGL that rasterises on the processor.
    ForceHardwareRenderer hardware_;
    LogCapture log_;
    int32_t savedShaders_ = 1;
};
