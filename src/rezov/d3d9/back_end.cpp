/*
 * Fills one graphics back-end operation table with Direct3D 9 functions and gives it to the
 * platform dispatch. Most entries point straight at Graphics_D3D9_ functions. The adapters in the
 * unnamed namespace fit the table's signatures: they turn Matrix4x4F values into D3DMATRIX and a
 * LightRecord into D3DLIGHT9, drop unused arguments, and return 0 where the D3D9 call has no
 * result. The table is built once, on the first call to Direct3D9Backend. Registration stores the
 * address of that static table, so the pointer stays valid for the life of the program.
 */
#include "rezov/d3d9/back_end.h"

#include <cstring>

#include "platform/gpu/d3d11_face.h"
#include "platform/gpu/software_gl_probe.h"
#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/d3d9_present.h"
#include "rezov/d3d9/filters.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/image_draw.h"
#include "rezov/d3d9/light_constants.h"
#include "rezov/d3d9/mask_device.h"
#include "rezov/d3d9/movie_surface.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/shape_draw.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/temp_textures.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/transforms.h"
#include "rezov/window/main_window.h"

namespace {

// Copies the sixteen floats byte for byte, so the element order is kept. The static_assert stops
// the build if the two types differ in size, which would make the copy read or write past one of
// them.
D3DMATRIX ToDevice(const Matrix4x4F &m) {
    D3DMATRIX out;
    static_assert(sizeof out.m == sizeof m);
    std::memcpy(out.m, &m, sizeof out.m);
    return out;
}

int Flush(int async) {
    return Graphics_D3D9_FlushVertexBuffer(async);
}
// This adapter and the similar ones below wrap D3D9 setters whose results are not used, and they
// report 0 to the dispatch.
int SetDrawMode(int mode) {
    Graphics_D3D9_SetSamplerDrawMode(mode);
    return 0;
}
int SetMaxAnisotropy(int maximum) {
    Graphics_D3D9_SetMaxAnisotropyState(maximum, -1);
    return 0;
}
int ApplyWorld(const Matrix4x4F &matrix) {
    Graphics_D3D9_SetWorldMatrix(ToDevice(matrix));
    return 0;
}
int ApplyView(const Matrix4x4F &matrix) {
    Graphics_D3D9_SetViewMatrix(ToDevice(matrix));
    return 0;
}
int AddressMode(int modeU, int modeV, int sampler) {
    Graphics_D3D9_SetSamplerAddressU(modeU, sampler);
    Graphics_D3D9_SetSamplerAddressV(modeV, sampler);
    return 0;
}
int FogEnable(int flag) {
    Graphics_D3D9_SetFogEnableState(flag);
    return 0;
}
int LightingEnable(int flag) {
    Graphics_D3D9_SetLightingEnable(flag);
    return 0;
}
// Brings the cached fog render state in line with the transform state. Any nonzero fogEnable
// counts as 1, and the device call is made only when the cached value differs. For example,
// fogEnable 5 against a cached 1 makes no call.
int ReapplyFog() {
    const uint32_t fog = Transforms.fogEnable != 0 ? 1 : 0;
    if (D3D9Cache.renderStates[D3DRS_FOGENABLE] != fog) {
        Graphics_D3D9_SetFogEnableState(static_cast<int>(fog));
    }
    return 0;
}
int ReleaseIdleTextures() {
    Graphics_D3D9_ReleaseIdleTempTextures();
    Graphics_D3D9_ReleaseIdleTempSurfaces();
    return 0;
}
int FillGraph(GraphHandleData *graph, int red, int green, int blue, int alpha) {
    return Graphics_D3D9_FillGraph(graph, red, green, blue, alpha);
}

int SecondColour(int red, int green, int blue) {
    return Graphics_D3D9_SetSecondColor(red, green, blue);
}
// This adapter and FogColour drop their argument, because the D3D9 fog mode and fog colour setters
// take none.
int FogMode(int) {
    return Graphics_D3D9_SetFogMode();
}
int FogColour(uint32_t) {
    return Graphics_D3D9_SetFogColor();
}
int TextureTransform(int enable, const Matrix4x4F &matrix, int stage) {
    return Graphics_D3D9_SetTextureTransformState(enable, ToDevice(matrix), stage);
}

// A null record returns -1 without touching the device. Otherwise the D3D9 light starts zeroed, so
// any field not copied stays 0. Each colour is copied as 16 bytes, the four floats of a
// D3DCOLORVALUE. Position, direction and the three attenuation terms are copied element by
// element.
int SetLight(int index, const LightRecord *light) {
    if (light == nullptr) {
        return -1;
    }
    D3DLIGHT9 l{};
    l.Type = light->kind;
    std::memcpy(&l.Diffuse, light->diffuse, 16);
    std::memcpy(&l.Specular, light->specular, 16);
    std::memcpy(&l.Ambient, light->ambient, 16);
    l.Position = {light->position[0], light->position[1], light->position[2]};
    l.Direction = {light->direction[0], light->direction[1], light->direction[2]};
    l.Range = light->range;
    l.Falloff = light->falloff;
    l.Attenuation0 = light->attenuation[0];
    l.Attenuation1 = light->attenuation[1];
    l.Attenuation2 = light->attenuation[2];
    l.Theta = light->theta;
    l.Phi = light->phi;
    return Graphics_D3D9_SetLight(index, l);
}
int EnableLight(int index, int flag) {
    return Graphics_D3D9_EnableLight(index, flag);
}
// Recomputes the lighting shader index first, then raises selectionDirty and stateChanged in the
// state cache. The index step returns early when programmable shaders are off, but the two flags
// are set either way.
int ShadowMapSetChanged() {
    Graphics_D3D9_UpdateLightingShaderIndex();
    D3D9Cache.selectionDirty = 1;
    D3D9Cache.stateChanged = 1;
    return 0;
}

} // namespace

// The lambda runs only on the first call, to fill the function-local static. C++ runs that
// initialisation once even when several threads call at the same time. Entries the lambda does not
// assign stay null from the value-initialised GraphicsBackend.
const GraphicsBackend &Direct3D9Backend() {
    static const GraphicsBackend table = [] {
        GraphicsBackend t{};
        t.Initialize = Graphics_D3D9_Initialize;
        t.GetRendererName = [](char *name, int size) { return ReadGpuRendererName(GetMainWindowHandle(), name, size); };
        t.ProbeSoftwareRasteriser = ProbeSoftwareOnlyGl;
        t.Terminate = Graphics_D3D9_Terminate;
        t.RebuildDevice = Graphics_D3D9_RebuildDevice;
        t.ApplyInitialState = Graphics_D3D9_ApplyInitialState;
        t.AfterInitialize = Graphics_D3D9_AfterInitialize;
        t.ReleaseAll = Graphics_D3D9_ReleaseAll;
        t.CheckDeviceLost = Graphics_D3D9_CheckDeviceLost;
        t.ReleaseIdleTextures = ReleaseIdleTextures;
        t.ReapplyAllStates = Graphics_D3D9_ReapplyAllStates;
        // Both reapply entries share one function. The Apply and Set entries for the world and
        // view matrices also share the same adapters, so this back end treats the two forms alike.
        t.ReapplyAllStates2 = Graphics_D3D9_ReapplyAllStates;
        t.IsDeviceReady = D3D9_IsDeviceValid;
        t.SetRenderTargetGraph = Graphics_D3D9_SetRenderTargetGraph;
        t.UpdateDrawColour = Graphics_D3D9_UpdateDrawColor;
        t.SetDrawMode = SetDrawMode;
        t.SetMaxAnisotropy = SetMaxAnisotropy;
        t.ApplyWorldMatrix = ApplyWorld;
        t.ApplyViewMatrix = ApplyView;
        t.SetWorldMatrix = ApplyWorld;
        t.SetViewMatrix = ApplyView;
        t.ApplyProjectionMatrix = Graphics_D3D9_ApplyProjectionMatrix;
        t.SetTextureAddressMode = AddressMode;
        t.SetFogEnable = FogEnable;
        t.ReapplyFogEnable = ReapplyFog;
        t.SetLightingEnable = LightingEnable;
        t.UpdateTargetIsTextureFlag = Graphics_D3D9_UpdateTargetIsTextureFlag;
        t.ClearDrawTarget = Graphics_D3D9_ClearDrawTarget;
        t.ApplyDepthBuffer = Graphics_D3D9_ApplyDepthBuffer;
        t.SetDrawTarget = Graphics_D3D9_SetDrawTarget;
        t.ApplyDrawArea = Graphics_D3D9_ApplyDrawArea;
        t.LockDrawScreen = Graphics_D3D9_LockDrawScreen;
        t.UnlockDrawScreen = Graphics_D3D9_UnlockDrawScreen;
        t.RecreateSubBackBuffer = Graphics_D3D9_CreateSubBackBuffer;
        t.ScreenFlip = Graphics_D3D9_ScreenFlip;
        t.ReadPixel = Graphics_D3D9_ReadPixel;
        t.ReleaseTempTextures = Graphics_D3D9_ReleaseTempTextures;
        t.FillGraph = FillGraph;
        t.CopyTargetToGraph = Graphics_D3D9_CopyTargetToGraph;
        t.CopyMovieSurfaceToGraph = Graphics_D3D9_CopyMovieSurfaceToGraph;
        t.CreateMovieSurface = Graphics_D3D9_CreateMovieSurface;
        t.LockMovieSurface = Graphics_D3D9_LockMovieSurface;
        t.UnlockMovieSurface = Graphics_D3D9_UnlockMovieSurface;
        t.ReleaseMovieSurface = Graphics_D3D9_ReleaseMovieSurface;
        t.BltImageToTexture = Graphics_D3D9_BltImageToTexture;
        t.CheckBlockCompressedTransfer = Graphics_D3D9_CheckBlockCompressedTransfer;
        t.CreateGraphTexture = Graphics_D3D9_CreateTexture;
        t.ReleaseGraphTexture = Graphics_D3D9_ReleaseTexture;
        t.GetShaderModel = Graphics_D3D9_GetShaderModel;
        t.FlushVertexBatch = Flush;
        t.DrawImage = Graphics_D3D9_DrawImage;
        t.DrawImageStretched = Graphics_D3D9_DrawImageStretched;
        t.DrawImageRotated = Graphics_D3D9_DrawImageRotated;
        t.DrawImageRotatedF = Graphics_D3D9_DrawImageRotatedF;
        t.DrawImageQuad = Graphics_D3D9_DrawImageQuad;
        t.DrawImagePolygon = Graphics_D3D9_DrawImagePolygon;
        t.DrawPrimitive2D = Graphics_D3D9_DrawPrimitive2D;
        t.FillBox = Graphics_D3D9_FillBox;
        t.DrawBoxFrame = Graphics_D3D9_DrawBoxFrame;
        t.DrawLine = Graphics_D3D9_DrawLine;
        t.DrawTriangle = Graphics_D3D9_DrawTriangle;
        t.DrawCircle = Graphics_D3D9_DrawCircle;
        t.DrawOval = Graphics_D3D9_DrawOval;
        t.DrawQuadColour = Graphics_D3D9_DrawQuadColor;
        t.SetLight = SetLight;
        t.EnableLight = EnableLight;
        t.UpdateShadowMapMatrices = Graphics_D3D9_UpdateShadowMapMatrices;
        t.UpdateShadowMapParams = Graphics_D3D9_UpdateShadowMapParams;
        t.ShadowMapSetChanged = ShadowMapSetChanged;
        t.RefreshShaderSelection = [] {
            Graphics_D3D9_UpdateLightingShaderIndex();
            return 0;
        };
        t.SetSecondColour = SecondColour;
        t.SetBlendGraph = Graphics_D3D9_SetBlendGraph;
        t.SetFogMode = FogMode;
        t.SetFogColour = FogColour;
        t.SetFogStartEnd = Graphics_D3D9_SetFogStartEnd;
        t.SetTextureTransform = TextureTransform;
        t.ReleaseBufferObject = Graphics_D3D9_ReleaseBufferObject;
        t.SetVertexBufferData = Graphics_D3D9_SetVertexBufferData;
        t.SetIndexBufferData = Graphics_D3D9_SetIndexBufferData;
        t.ReleaseShadowMapDevice = Graphics_D3D9_ReleaseShadowMap;
        t.CreateShaderHandle = Graphics_D3D9_CreateShaderHandle;
        t.ReleaseShaderHandle = Graphics_D3D9_ReleaseShaderHandle;
        // The filter and mask entries are filled by helpers that receive the table under
        // construction. They run inside the lambda, so they also run only once.
        D3D9FillFilterOperations(&t);
        t.CheckDepthTargetGraph = Graphics_D3D9_CheckDepthTargetGraph;
        t.SetFrontScreenTimer = Graphics_D3D9_SetFrontScreenTimer;
        t.SetD3D9DialogBoxMode = Graphics_D3D9_SetDialogBoxMode;
        D3D9FillMaskOperations(&t);
        return t;
    }();
    return table;
}

// Passes the address of the static table, which lives for the whole program.
void RegisterDirect3D9Backend() {
    RegisterGraphicsBackend(kGraphicsApiD3D9, &Direct3D9Backend());
}
