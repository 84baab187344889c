// Shader, buffer and shadow-map handles: refused in software rendering, made
// and selected on a device with programmable shaders, texture and shadow-map
// slots, and the vertex work blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"

namespace {

using namespace graphics_test;

// Only the bytes of these sources matter: the fake device records them, and no compile is checked.
constexpr char kPixelCode[] = "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
constexpr char kVertexCode[] = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";

// Answers -1 when the type's table is missing or unregistered, which tells an ended handle type
// apart from one that simply has no live handles.
int LiveCount(int type) {
    const HandleTypeTable *table = GetHandleTypeTable(type);
    return table != nullptr && table->registered ? table->liveCount : -1;
}

// A device that takes shaders, recording what it is given.
struct FakeDevice {
    static inline std::vector<std::string> created;
    static inline std::vector<void *> released;
    static inline int failCreate = 0;
    static inline int ready = 1;
};

// The backend table is registered by pointer, so it lives in the fixture until TearDown
// unregisters it.
class ShaderHandles : public StartedGraphics {
protected:
    GraphicsBackend backend{};
    // Each test starts from empty records, a ready device and no forced failure. Then D3D11 is
    // made the active API, with programmable shaders enabled.
    void UseDevice() {
        FakeDevice::created.clear();
        FakeDevice::released.clear();
        FakeDevice::failCreate = 0;
        FakeDevice::ready = 1;
        backend.IsDeviceReady = [] { return FakeDevice::ready; };
        // Records each creation as "kind:code". A pixel shader shows up as "1:" followed by its
        // source.
        backend.CreateShaderHandle = [](DxHandleValue, int kind, const void *code, int size) {
            FakeDevice::created.push_back(std::to_string(kind) + ":" +
                                          std::string(static_cast<const char *>(code), static_cast<size_t>(size)));
            return FakeDevice::failCreate ? -1 : 0;
        };
        backend.ReleaseShaderHandle = [](void *shader) {
            FakeDevice::released.push_back(shader);
            return 0;
        };
        backend.GetShaderModel = [] { return 400; };
        RegisterGraphicsBackend(kGraphicsApiD3D11, &backend);
        GraphicsApiCode = kGraphicsApiD3D11;
        DeviceCaps.programmableShaders = 1;
    }
    // Shaders are deleted while the fake backend is still registered, so their releases are
    // recorded before it is removed.
    void TearDown() override {
        DeleteAllShaders();
        GraphicsApiCode = kGraphicsApiSoftware;
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        DeviceCaps.programmableShaders = 0;
        StartedGraphics::TearDown();
    }
    // The size comes from strlen, so the terminating zero is not passed.
    static DxHandleValue Shader(int kind, const char *code) {
        return CreateShaderFromMemory(kind, code, static_cast<int>(std::strlen(code)), 0);
    }
};

// Under the software API no shader is made and no extra target slot is bound. Slot 0 alone works,
// and it sets the draw target.
TEST_F(ShaderHandles, SoftwareRenderingMakesNoShaderAndBindsNoExtraTarget) {
    EXPECT_EQ(Shader(kShaderKindPixel, kPixelCode), -1);
    EXPECT_EQ(LiveCount(kHandleTypeShader), 0);
    const DxHandleValue graph = CreateDrawableGraph(16, 16, 0);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(SetRenderTargetSlot(1, graph, 0, 0), -1);
    EXPECT_EQ(DrawSettings.targets[1], 0);
    EXPECT_EQ(SetRenderTargetSlot(0, graph, 0, 0), 0) << "slot 0 is the draw target";
    EXPECT_EQ(GetDrawTarget(), graph);
    EXPECT_EQ(GetShaderModelLevel(), 0);
}

// A device that is not ready refuses the shader before creating anything. A failed creation leaves
// no handle but releases what was half made, exactly once.
TEST_F(ShaderHandles, ShadersAreMadeOnlyOnAReadyDeviceAndSelectedByKind) {
    UseDevice();
    FakeDevice::ready = 0;
    EXPECT_EQ(Shader(kShaderKindPixel, kPixelCode), -1) << "before the device is ready";
    EXPECT_EQ(LiveCount(kHandleTypeShader), 0);
    FakeDevice::ready = 1;
    FakeDevice::failCreate = 1;
    EXPECT_EQ(Shader(kShaderKindPixel, kPixelCode), -1) << "the device refused it";
    EXPECT_EQ(LiveCount(kHandleTypeShader), 0);
    EXPECT_EQ(FakeDevice::released.size(), 1u) << "the half-made shader was released";
    FakeDevice::failCreate = 0;
    FakeDevice::released.clear();

    const DxHandleValue vertex = Shader(kShaderKindVertex, kVertexCode);
    const DxHandleValue pixel = Shader(kShaderKindPixel, kPixelCode);
    ASSERT_GT(vertex, 0);
    ASSERT_GT(pixel, 0);
    EXPECT_EQ(FakeDevice::created.back(), std::string("1:") + kPixelCode);
    const ShaderHandleData *data = GetShaderHandleData(pixel);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->codeSize, static_cast<int>(std::strlen(kPixelCode)));
    // The handle keeps its own copy of the code, at a different address with the same bytes.
    EXPECT_NE(data->code, static_cast<const void *>(kPixelCode)) << "the code is copied";
    EXPECT_EQ(std::memcmp(data->code, kPixelCode, std::strlen(kPixelCode)), 0);
    EXPECT_EQ(GetShaderModelLevel(), 400);

    // Each selection checks the shader's kind, and selecting 0 clears it.
    ASSERT_EQ(SetUsePixelShader(pixel), 0);
    EXPECT_EQ(SetUsePixelShader(vertex), -1) << "a vertex shader";
    EXPECT_EQ(DrawSettings.pixelShader, pixel);
    EXPECT_EQ(SetUseVertexShader(pixel), -1) << "a pixel shader";
    ASSERT_EQ(SetUseVertexShader(vertex), 0);
    EXPECT_EQ(DrawSettings.vertexShader, vertex);
    EXPECT_EQ(SetUsePixelShader(0), 0);
    EXPECT_EQ(DrawSettings.pixelShader, 0);

    // Deleting the selected shader clears the selection and releases the device's object.
    ASSERT_EQ(SetUsePixelShader(pixel), 0);
    // The backend pointer is read before the delete, since the handle data is gone afterwards.
    void *record = data->backend;
    ASSERT_EQ(DeleteHandle(pixel, 0, 0), 0);
    EXPECT_EQ(DrawSettings.pixelShader, 0);
    EXPECT_EQ(DrawSettings.vertexShader, vertex);
    EXPECT_EQ(FakeDevice::released, std::vector<void *>{record});
    EXPECT_EQ(SetUsePixelShader(pixel), -1) << "a deleted shader";
    EXPECT_EQ(DrawSettings.pixelShader, 0);

    // Graphics end deletes the rest.
    TerminateGraphics();
    EXPECT_EQ(FakeDevice::released.size(), 2u);
    EXPECT_EQ(LiveCount(kHandleTypeShader), -1);
    ASSERT_EQ(InitGraphics(), 0);
}

// Slots 16 and -1 are out of range, and 12345 is not a handle. Graphs and shadow maps are both
// accepted, and a refused call leaves its slot at 0.
TEST_F(ShaderHandles, TextureSlotsTakeGraphsAndShadowMaps) {
    const DxHandleValue graph = CreateDrawableGraph(8, 8, 0);
    const DxHandleValue shadowMap = AddHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GT(graph, 0);
    ASSERT_GT(shadowMap, 0);
    struct Case {
        int slot;
        DxHandleValue handle;
        int result;
    };
    const Case cases[] = {{16, graph, -1}, {-1, graph, -1}, {3, graph, 0}, {15, shadowMap, 0}, {4, 12345, -1}};
    for (const Case &c : cases) {
        EXPECT_EQ(SetShaderTextureSlot(c.slot, c.handle), c.result) << "slot " << c.slot;
    }
    EXPECT_EQ(DrawSettings.shaderTextures[3], graph);
    EXPECT_EQ(DrawSettings.shaderTextures[15], shadowMap);
    EXPECT_EQ(DrawSettings.shaderTextures[4], 0);
    // Passing -1 clears the slot.
    EXPECT_EQ(SetShaderTextureSlot(3, -1), 0);
    EXPECT_EQ(DrawSettings.shaderTextures[3], 0);

    // A slot graph that carries a movie has its frame brought up to date.
    static std::vector<DxHandleValue> updated;
    updated.clear();
    static GraphMovieLink link{};
    link.updateFrame = [](DxHandleValue movie) {
        updated.push_back(movie);
        return 0;
    };
    SetGraphMovieLink(&link);
    GetGraphHandleData(graph)->image->movie = 77;
    ASSERT_EQ(SetShaderTextureSlot(5, graph), 0);
    ASSERT_EQ(UpdateSlotGraphMovies(), 0);
    EXPECT_EQ(updated, std::vector<DxHandleValue>{77});
    // Puts back the graph's no-movie value once the check is done.
    GetGraphHandleData(graph)->image->movie = -1;
}

// A new map has unset size (-1), default depth biases, scale 1, and a view looking straight down.
TEST_F(ShaderHandles, ShadowMapsStartLookingDownAndLeaveTheirSlotsWhenDeleted) {
    const DxHandleValue handle = AddHandle(kHandleTypeShadowMap, 0, -1);
    ShadowMapData *map = GetShadowMapData(handle);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width, -1);
    EXPECT_EQ(map->height, -1);
    EXPECT_FLOAT_EQ(map->depthBias[0], 0.002f);
    EXPECT_FLOAT_EQ(map->depthBias[2], 0.0007f);
    EXPECT_FLOAT_EQ(map->scale, 1.0f);
    // Straight down: side (0, 0, -1), up (1, 0, 0), direction (0, -1, 0) as columns.
    const float down[3][3] = {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(map->view[0].m[r][c], down[r][c]) << r << "," << c;
        }
    }
    // Any direction: an orthonormal rotation whose third column is the direction.
    const Vector3F directions[] = {{1, 0, 0}, {0, 3, 0}, {1, -2, 0.5f}, {-0.2f, 0.1f, 4}};
    for (const Vector3F &v : directions) {
        ASSERT_EQ(SetShadowMapLightDirection(handle, v.x, v.y, v.z), 0);
        const Matrix4x4F &m = map->view[1];
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        EXPECT_NEAR(m.m[0][2], v.x / length, 1e-5);
        EXPECT_NEAR(m.m[1][2], v.y / length, 1e-5);
        EXPECT_NEAR(m.m[2][2], v.z / length, 1e-5);
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                const float dot = m.m[0][a] * m.m[0][b] + m.m[1][a] * m.m[1][b] + m.m[2][a] * m.m[2][b];
                EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5) << a << "," << b;
            }
        }
    }
    // An unknown handle is refused.
    EXPECT_EQ(SetShadowMapLightDirection(12345, 0, 1, 0), -1);

    // Places the map in slot 1 by hand. Deleting the handle must empty that slot and bring the
    // count back to 0.
    DrawSettings.shadowMaps[1] = handle;
    DrawSettings.shadowMapCount = 1;
    EXPECT_EQ(ClearShadowMapSlot(3), -1);
    ASSERT_EQ(DeleteHandle(handle, 0, 0), 0);
    EXPECT_EQ(DrawSettings.shadowMaps[1], 0);
    EXPECT_EQ(DrawSettings.shadowMapCount, 0);
    EXPECT_EQ(GetShadowMapData(handle), nullptr);
}

// A prepared map fits its view and orthographic projection around its box
// as seen along the light: every corner lands inside the unit volume, the
// extremes on its faces, and the view and projection become current.
TEST_F(ShaderHandles, APreparedShadowMapFitsItsBoxAlongTheLight) {
    const DxHandleValue handle = AddHandle(kHandleTypeShadowMap, 0, -1);
    ShadowMapData *map = GetShadowMapData(handle);
    ASSERT_NE(map, nullptr);
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose the x, y and z extremes of the box, so i = 5 gives (4, -1,
        // 1).
        map->box[i] = {(i & 1) ? 4.0f : -2.0f, (i & 2) ? 5.0f : -1.0f, (i & 4) ? 1.0f : -3.0f};
    }
    ASSERT_EQ(SetShadowMapLightDirection(handle, 0.3f, -1.0f, 0.2f), 0);
    // The first direction change happens while the map is not prepared, so the projection stays
    // zero.
    EXPECT_FLOAT_EQ(map->projection.m[0][0], 0.0f) << "not prepared: nothing fitted";
    map->prepared = 1;
    ASSERT_EQ(SetShadowMapLightDirection(handle, 0.3f, -1.0f, 0.2f), 0);
    float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
    for (const Vector3F &p : map->box) {
        const Matrix4x4F &m = map->viewProjection;
        // The point is multiplied as a row vector, with the translation in row 3. The fitted
        // corners must span x and y from -1 to 1 and z from 0 to 1.
        const float v[3] = {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], v[a]);
            high[a] = std::max(high[a], v[a]);
        }
    }
    EXPECT_NEAR(low[0], -1.0f, 1e-5);
    EXPECT_NEAR(high[0], 1.0f, 1e-5);
    EXPECT_NEAR(low[1], -1.0f, 1e-5);
    EXPECT_NEAR(high[1], 1.0f, 1e-5);
    EXPECT_NEAR(low[2], 0.0f, 1e-5);
    EXPECT_NEAR(high[2], 1.0f, 1e-5);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(Transforms.view.f.m[r][c], map->view[0].m[r][c]) << r << "," << c;
            EXPECT_FLOAT_EQ(Transforms.camera.projection.m[r][c], map->projection.m[r][c]) << r << "," << c;
        }
    }
    // A null map is refused.
    EXPECT_EQ(UpdateShadowMapView(nullptr), -1);
    DeleteHandle(handle, 0, 0);
}

// The end of a draw into a shadow map clears its flags and puts back the
// draw state it saved (each part set to something else by the draw first);
// without such a draw it answers -1.
TEST_F(ShaderHandles, EndingAShadowMapDrawRestoresTheSavedState) {
    EXPECT_EQ(EndShadowMapDraw(), -1);
    // The mask screen is made here and deleted at the end, with the mask flag and fog put back as
    // they were.
    ASSERT_EQ(CreateMaskScreen(), 0);
    const int maskBefore = DrawSettings.maskWish, fogBefore = Transforms.fogEnable;
    const DxHandleValue handle = AddHandle(kHandleTypeShadowMap, 0, -1);
    ShadowMapData *map = GetShadowMapData(handle);
    ASSERT_NE(map, nullptr);
    // The state before the draw, as the map saved it.
    ShadowMapSavedState &saved = map->saved;
    // The saved targets are today's targets. Each other saved part is then given a value that
    // differs from the current state, so its restoration can be seen.
    for (int slot = 0; slot < kRenderTargetSlots; ++slot) {
        saved.targets[slot] = DrawSettings.targets[slot];
    }
    saved.maskWish = 0;
    saved.fogEnable = 1;
    saved.camera = Transforms.camera;
    saved.camera.centreX = 123.0;
    saved.camera.centreY = 45.0;
    CreateIdentityMatrixD(&saved.view);
    saved.view.m[3][0] = 7.0;
    saved.projection = Transforms.projection.d;
    saved.projection.m[0][0] = 0.25;
    // The draw changed them.
    const DxHandleValue target = CreateDrawableGraph(16, 8, 0);
    ASSERT_NE(target, saved.targets[0]);
    ASSERT_EQ(SetDrawTarget(target), 0);
    ASSERT_EQ(SetUseMaskFlag(1), 0);
    SetFogEnable(0);
    map->drawing = 1;
    DrawSettings.shadowMapDrawing = 1;
    DrawSettings.shadowMapDrawHandle = handle;

    ASSERT_EQ(EndShadowMapDraw(), 0);
    EXPECT_EQ(map->drawing, 0);
    EXPECT_EQ(DrawSettings.shadowMapDrawing, 0);
    EXPECT_EQ(DrawSettings.shadowMapDrawHandle, 0);
    EXPECT_EQ(GetDrawTarget(), saved.targets[0]);
    EXPECT_EQ(DrawSettings.maskWish, 0);
    EXPECT_EQ(Transforms.fogEnable, 1);
    EXPECT_DOUBLE_EQ(Transforms.view.d.m[3][0], 7.0);
    EXPECT_DOUBLE_EQ(Transforms.camera.centreX, 123.0);
    EXPECT_DOUBLE_EQ(Transforms.camera.centreY, 45.0);
    EXPECT_DOUBLE_EQ(Transforms.projection.d.m[0][0], 0.25);
    EXPECT_EQ(EndShadowMapDraw(), -1) << "ended once";

    // A map deleted while drawn into ends the draw.
    map->drawing = 1;
    DrawSettings.shadowMapDrawing = 1;
    DrawSettings.shadowMapDrawHandle = handle;
    ASSERT_EQ(DeleteHandle(handle, 0, 0), 0);
    EXPECT_EQ(DrawSettings.shadowMapDrawing, 0);
    EXPECT_EQ(EndShadowMapDraw(), -1);
    SetUseMaskFlag(maskBefore);
    SetFogEnable(fogBefore);
    DeleteMaskScreen();
}

// The buffer holds 4 elements of 4 bytes in a 16-byte stack array. The fake upload records first,
// count and first byte, and fails whenever count is 3.
TEST_F(ShaderHandles, BufferDataMustFitTheBuffer) {
    static std::vector<int> uploads;
    uploads.clear();
    backend.SetVertexBufferData = [](void *, int first, const void *data, int count) {
        uploads.push_back(first);
        uploads.push_back(count);
        uploads.push_back(static_cast<const uint8_t *>(data)[0]);
        return count == 3 ? -1 : 0;
    };
    RegisterGraphicsBackend(kGraphicsApiD3D11, &backend);
    GraphicsApiCode = kGraphicsApiD3D11;
    const DxHandleValue handle = AddHandle(kHandleTypeVertexBuffer, 0, -1);
    auto *buffer = reinterpret_cast<BufferHandleData *>(GetHandleData(handle));
    ASSERT_NE(buffer, nullptr);
    uint8_t system[16] = {};
    buffer->elementSize = 4;
    buffer->capacity = 4;
    buffer->system = system;
    const uint8_t data[20] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // 5 elements exceed the capacity of 4, so the call is refused before any upload.
    EXPECT_EQ(SetVertexBufferData(data, 5, handle), -1) << "more than it holds";
    EXPECT_EQ(uploads.size(), 0u);
    // 2 elements copy 8 bytes and leave byte 8 at zero, and one upload is recorded as (0, 2, 9).
    EXPECT_EQ(SetVertexBufferData(data, 2, handle), 0);
    EXPECT_EQ(std::memcmp(system, data, 8), 0);
    EXPECT_EQ(system[8], 0);
    EXPECT_EQ(uploads, (std::vector<int>{0, 2, 9}));
    EXPECT_EQ(SetVertexBufferData(data, 3, handle), -1) << "a failed upload";
    EXPECT_EQ(SetVertexBufferData(data, 1, 12345), -1);
    EXPECT_EQ(SetIndexBufferData(data, 1, handle), -1) << "not an index buffer";
    // The stack array pointer is cleared before the buffers are deleted.
    buffer->system = nullptr;
    ASSERT_EQ(DeleteAllVertexBuffers(), 0);
    EXPECT_EQ(LiveCount(kHandleTypeVertexBuffer), 0);
}

// Index 3 and -1 are refused. Slot 1 keeps its bytes when asked for less (4) and when grown
// (4096); slot 0 was never reserved, so it stays null.
TEST_F(ShaderHandles, VertexWorkGrowsKeepingItsBytesAndGoesWithGraphics) {
    EXPECT_EQ(ReserveVertexWork(3, 16), -1);
    EXPECT_EQ(ReserveVertexWork(-1, 16), -1);
    ASSERT_EQ(ReserveVertexWork(1, 8), 0);
    std::memcpy(VertexWork(1), "abcdefgh", 8);
    ASSERT_EQ(ReserveVertexWork(1, 4), 0);
    ASSERT_EQ(ReserveVertexWork(1, 4096), 0);
    EXPECT_EQ(std::memcmp(VertexWork(1), "abcdefgh", 8), 0);
    EXPECT_EQ(VertexWork(0), nullptr);
    // Ending graphics frees the work blocks, and InitGraphics restarts graphics for the fixture.
    TerminateGraphics();
    EXPECT_EQ(VertexWork(1), nullptr);
    ASSERT_EQ(InitGraphics(), 0);
}

} // namespace
