// The library starts and ends with the model layer wired in, in software
// rendering and on Direct3D 11, without a model log line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/shell/layer_setup.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/model/model_default_graphs.h"
#include "rezov/model/model_system.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "support/hardware_renderer.h"
#include "support/log_capture.h"
#include "support/model_builder.h"
#include "support/temp_folder.h"

namespace {

TEST(ModelLayerStart, LibraryStartsAndEndsInEveryGraphicsMode) {
    struct Mode {
        const char *name;
        bool d3d11;
        int initialised; // the model system while the library runs
    };
    for (const Mode mode : {Mode{"software", false, 0}, Mode{"Direct3D 11", true, 1}}) {
        SCOPED_TRACE(mode.name);
        TempFolder lockFolder;
        setenv("XDG_RUNTIME_DIR", lockFolder.Path().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        const ForceHardwareRenderer hardware;
        LogCapture log;
        InstallLayers();
        // The layers register Direct3D 11; software rendering is asked for.
        SetHardwareRendering(mode.d3d11 ? 1 : 0);
        ASSERT_EQ(InitLibrary(), 0) << log.Text();
        EXPECT_EQ(GraphicsApiCode, mode.d3d11 ? kGraphicsApiD3D11 : kGraphicsApiSoftware);
        EXPECT_EQ(IsModelSystemInitialized(), mode.initialised);
        EXPECT_EQ(GetHandleTypeTable(kHandleTypeModel)->registered, mode.initialised);
        if (mode.initialised) {
            // The default graphs are made on the device and go with it.
            EXPECT_GE(GetDefaultToonGraph(-1), 0);
            EXPECT_GE(CreateDefaultModelGraphs(), 0);
        }
        EndLibrary();
        const std::string all = log.Text();
        ResetLayerServices();
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        SetHardwareRendering(1);
        EXPECT_EQ(IsModelSystemInitialized(), 0);
        EXPECT_FALSE(GetHandleTypeTable(kHandleTypeModel)->registered);
        EXPECT_EQ(ModelDefaultGraphs.toonStep, -1);
        EXPECT_EQ(all.find("Model"), std::string::npos) << all;
        EXPECT_EQ(all.find("モデル"), std::string::npos) << all;
    }
}

// A screen-mode change restarts graphics, which deletes every Model and
// ModelBase while the model system stays up; a model whose drawing was
// deferred is drawn when the draw batch is flushed.
TEST(ModelLayerStart, GraphicsRestartReleasesDeviceObjectsAndDeletesModelsAndABatchFlushDrawsTheDeferredOne) {
    TempFolder lockFolder;
    setenv("XDG_RUNTIME_DIR", lockFolder.Path().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const ForceHardwareRenderer hardware;
    LogCapture log;
    RegisterDirect3D11Backend();
    InstallLayers();
    ASSERT_EQ(InitLibrary(), 0) << log.Text();
    ASSERT_EQ(IsModelSystemInitialized(), 1);
    const DxHandleValue base = model_test::BuildModelBase(model_test::ModelSpec{.meshes = {{}}});
    const DxHandleValue model = model_test::BuildModel(base);
    ASSERT_GE(model, 0);

    PendingModelDraw = model_test::ModelData(model);
    EXPECT_EQ(FlushDrawBatch(), 0);
    EXPECT_EQ(PendingModelDraw, nullptr);

    // The device's end releases the models' device objects first.
    static int releases;
    releases = 0;
    const auto release = ModelCalls.ReleaseModelDeviceResources;
    ModelCalls.ReleaseModelDeviceResources = [] { return ++releases, 0; };
    EXPECT_EQ(ChangeScreenMode(-1, -1, -1, 1, -1, 0), 0) << log.Text();
    ModelCalls.ReleaseModelDeviceResources = release;
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(model_test::ModelData(model), nullptr);
    EXPECT_EQ(model_test::BaseData(base), nullptr);
    EXPECT_EQ(IsModelSystemInitialized(), 1);
    EndLibrary();
    ResetLayerServices();
    RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
}

} // namespace
