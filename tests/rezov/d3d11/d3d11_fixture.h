// Starts the Direct3D 11 call layer on the GPU core headless (a hidden window
// of the core's own), with a fresh back-end state and a counted vertex-batch
// flush behind the platform dispatch; ends it and checks that every counted
// object was released.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/graphics/platform_dispatch.h"
#include "support/log_capture.h"

inline int batchFlushes = 0;

class D3D11Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(static_cast<void *>(&D3DObjects), 0, sizeof D3DObjects);
        ResetD3D11DeviceState();
        ASSERT_EQ(D3D11_LoadDLL(), 0) << log_.Text();
        ASSERT_EQ(DXGI_LoadDLL(), 0);
        ASSERT_EQ(D3D11_ReleaseDeviceObject(), 0);
        ASSERT_EQ(DXGI_CreateFactory(), 0);
        ASSERT_EQ(D3D11_CreateDeviceObject(), 0) << log_.Text();
        backend_.FlushVertexBatch = [](int) {
            ++batchFlushes;
            return 0;
        };
        RegisterGraphicsBackend(kGraphicsApiD3D11, &backend_);
        savedApi_ = GraphicsApiCode;
        GraphicsApiCode = kGraphicsApiD3D11;
        batchFlushes = 0;
    }

    void TearDown() override {
        GraphicsApiCode = savedApi_;
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        Graphics_D3D11_ReleaseSamplerStates();
        Graphics_D3D11_ReleaseRasterizerStates();
        Graphics_D3D11_ReleaseDepthStencilStates();
        Graphics_D3D11_ReleaseBlendStates();
        ResetD3D11DeviceState();
        D3D11_ReleaseDeviceObject();
        DXGI_ReleaseFactory();
        D3D11_UnloadDLL();
        DXGI_UnloadDLL();
        D3D11_OutputDuzeObjectCount();
        EXPECT_NE(log_.Text().find("Direct3D11 のオブジェクト合計数 : 0\n"), std::string::npos) << log_.Text();
        EXPECT_FALSE(IsGpuCoreOpen());
    }

    LogCapture log_;
    GraphicsBackend backend_{};
    int savedApi_ = 0;
};
