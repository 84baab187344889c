// The draw state's setters with their clamps, the draw area, the blend
// graph, the screen-state snapshot, the camera a draw target gets, and the
// light table.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics_fixture.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/transforms.h"

namespace {

using namespace graphics_test;

// Every test here starts with the front screen as the draw target, 64 x 48 pixels, as the clip
// cases and the GetDrawTarget checks show.
class DrawState : public StartedGraphics {};

TEST_F(DrawState, BlendModeParametersAreClampedAndReachTheSoftwareRenderer) {
    // The parameter 300 is clamped to 255 before it is stored, so the draw settings and the
    // software renderer's MemImgDrawState both hold 255.
    EXPECT_EQ(SetBlendModeParam(1, 300), 0);
    int mode = 0, param = 0;
    GetBlendModeParam(&mode, &param);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(param, 255);
    EXPECT_EQ(MemImgDrawState.Mode, 1);
    EXPECT_EQ(MemImgDrawState.Param, 255);
    // The raw 300 differs from the stored 255, so the work is done again.
    MemImg_SetBlendMode(0, 0);
    // Without the renderer reset just above, this check could pass on the old 255 alone; after the
    // reset, the 255 seen here must have been written again.
    EXPECT_EQ(SetBlendModeParam(1, 300), 0);
    EXPECT_EQ(MemImgDrawState.Param, 255);
    // A negative parameter clamps to the bottom of the range, so -9 becomes 0.
    EXPECT_EQ(SetBlendModeParam(2, -9), 0);
    EXPECT_EQ(MemImgDrawState.Param, 0);
    // Any mode number is stored; lookups bound it.
    EXPECT_EQ(SetBlendModeParam(99, 10), 0);
    GetBlendModeParam(&mode, nullptr);
    EXPECT_EQ(mode, 99);
    // BlendModeRow falls back to row 0 for a mode outside its table, such as 99 or -1, and keeps
    // 37 as it is.
    EXPECT_EQ(BlendModeRow(99), 0);
    EXPECT_EQ(BlendModeRow(-1), 0);
    EXPECT_EQ(BlendModeRow(37), 37);
}

TEST_F(DrawState, BrightColourAndAlphaTestAreClamped) {
    EXPECT_EQ(SetDrawBrightRGB(-5, 128, 999), 0);
    int r = 0, g = 0, b = 0;
    GetDrawBrightRGB(&r, &g, &b);
    // Each channel clamps to 0..255 on its own, so -5 becomes 0, 128 stays and 999 becomes 255.
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 128, 255}));
    // The renderer gets the clamped colour packed as r << 16 | g << 8 | b, so 0, 128, 255 gives
    // 0x0080FF.
    EXPECT_EQ(MemImgDrawState.Bright, 0x0080FFu);
    // The alpha-test reference is clamped too, so 400 becomes 255.
    EXPECT_EQ(SetDrawAlphaTest(2, 400), 0);
    EXPECT_EQ(DrawSettings.alphaTestRef, 255);
    EXPECT_EQ(SetDrawSecondColour(10, 300, 5), 0);
    GetDrawSecondColour(&r, &g, &b);
    EXPECT_EQ(g, 300); // stored unclamped for the shaders
    // The float copy is each raw channel over 255, so red 10 gives about 0.0392.
    EXPECT_FLOAT_EQ(DrawSettings.secondColourF[0], 10.0f / 255.0f);
}

TEST_F(DrawState, DrawAreasAreSortedAndClampedToTheTarget) {
    struct Case {
        int x1, y1, x2, y2;
        IntRect area;
        int empty;
    };
    // Row one has swapped corners that get sorted. Row two is clamped to the 64 x 48 target. Row
    // three is kept but has zero width, so it counts as empty. Row four starts past the right
    // edge, so both x values clamp to 64 and the area is empty.
    const Case cases[] = {
        {50, 30, 20, 10, {20, 10, 50, 30}, 0},
        {-10, -10, 700, 500, {0, 0, 64, 48}, 0},
        {5, 5, 5, 40, {5, 5, 5, 40}, 1},
        {70, 0, 90, 10, {64, 0, 64, 10}, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SetDrawClipArea(c.x1, c.y1, c.x2, c.y2), 0);
        IntRect area{};
        GetDrawClipArea(&area);
        EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}),
                  (std::vector<int>{c.area.left, c.area.top, c.area.right, c.area.bottom}))
            << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        EXPECT_EQ(DrawSettings.emptyArea, c.empty);
        EXPECT_EQ(MemImgDrawState.DrawArea.right, c.area.right);
        // The requested area keeps the raw first corner: 50 in row one and -10 in row two, not the
        // sorted or clamped value.
        EXPECT_EQ(DrawSettings.requestedArea[0], c.x1);
    }
    // A target that is no screen and no graph is refused after the area is noted.
    DrawSettings.targets[0] = 12345;
    // The refusal comes after the request is noted, so requestedArea already holds the new bottom,
    // 4, even though the call returns -1.
    EXPECT_EQ(SetDrawClipArea(1, 2, 3, 4), -1);
    EXPECT_EQ(DrawSettings.requestedArea[3], 4);
    // Puts back the front-screen handle so the rest of the test and the teardown see a valid
    // target.
    DrawSettings.targets[0] = kFrontScreen;
}

TEST_F(DrawState, BlendGraphsAreCheckedAndClearedByNonPositiveHandles) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.blendGraph = 1;
    const DxHandleValue rule = CreateGraphWithParams(params, 8, 8, 0, 0);
    ASSERT_GT(rule, 0);
    // Mode 3 is refused for this graph, and 12345 is refused because no graph has that handle.
    EXPECT_EQ(SetBlendGraphParam(rule, 3, 0, 0), -1);
    EXPECT_EQ(SetBlendGraphParam(12345, 1, 0, 0), -1);
    // The border 300 clamps to 255 and the range -1 clamps to 0. The software renderer is then
    // pointed at the graph's own memory image.
    EXPECT_EQ(SetBlendGraphBorder(rule, 300, -1), 0);
    EXPECT_EQ(DrawSettings.blendGraph, rule);
    EXPECT_EQ(DrawSettings.blendGraphBorder, 255);
    EXPECT_EQ(DrawSettings.blendGraphRange, 0);
    EXPECT_EQ(DrawSettings.softBlendGraph, &GetGraphHandleData(rule)->image->memImage);
    // Handle 0 clears the blend graph to -1 and drops the software pointer. The border stays 255,
    // so the 10 passed here is not stored.
    EXPECT_EQ(SetBlendGraphBorder(0, 10, 20), 0);
    EXPECT_EQ(DrawSettings.blendGraph, -1);
    EXPECT_EQ(DrawSettings.softBlendGraph, nullptr);
    EXPECT_EQ(DrawSettings.blendGraphBorder, 255);
    // Deleting the blend graph leaves no pointer behind.
    SetBlendGraphBorder(rule, 1, 1);
    // Deleting the graph that is now the blend graph must reset both the handle and the software
    // pointer.
    DeleteGraph(rule);
    EXPECT_EQ(DrawSettings.blendGraph, -1);
    EXPECT_EQ(DrawSettings.softBlendGraph, nullptr);
}

TEST_F(DrawState, ScreenStateComesBackAfterADisturbance) {
    const DxHandleValue graph = CreateDrawableGraph(16, 8, 0);
    SetBlendModeParam(1, 128);
    SetDrawClipArea(2, 3, 30, 20);
    SetBackgroundColour(9, 8, 7, 0);
    ScreenStateSnapshot snapshot;
    SaveScreenState(&snapshot);
    // These changes after the snapshot are the disturbance that RestoreScreenState must undo.
    SetDrawTarget(graph);
    SetBlendModeParam(14, 255);
    SetBackgroundColour(0, 0, 0, 0);
    // A restore brings back the target, the blend mode and parameter, the draw area and the clear
    // colour as they were at SaveScreenState.
    EXPECT_EQ(RestoreScreenState(&snapshot), 0);
    EXPECT_EQ(GetDrawTarget(), kFrontScreen);
    EXPECT_EQ(DrawSettings.blendMode, 1);
    EXPECT_EQ(DrawSettings.blendParam, 128);
    EXPECT_EQ(DrawSettings.drawArea.left, 2);
    EXPECT_EQ(DrawSettings.drawArea.bottom, 20);
    EXPECT_EQ(DrawSettings.clearColour[0], 9);
}

TEST_F(DrawState, DrawTargetsAreCheckedBeforeAnythingChanges) {
    const DxHandleValue blank = CreateBlankGraph(8, 8);
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.blendGraph = 1;
    const DxHandleValue rule = CreateGraphWithParams(params, 8, 8, 0, 0);
    Image alpha(4, 4, Pattern, true);
    const DxHandleValue withAlpha = CreateGraphFromBaseImage(alpha.get());
    // The refused handles are a blend-rule graph, a graph with alpha, a handle no graph has and a
    // negative value. After each refusal the target, its width of 64 and the software target are
    // all unchanged.
    for (DxHandleValue refused : {rule, withAlpha, 12345, -3}) {
        EXPECT_EQ(SetDrawTarget(refused), -1) << refused;
        EXPECT_EQ(GetDrawTarget(), kFrontScreen);
        EXPECT_EQ(DrawSettings.targetWidth, 64);
        EXPECT_EQ(SoftwareScreens.target, &SoftwareScreens.back);
    }
    EXPECT_EQ(SetDrawTarget(blank), 0);
    // An accepted graph becomes the software target through its handle data's view.
    EXPECT_EQ(SoftwareScreens.target, &GetGraphHandleData(blank)->view);
}

TEST_F(DrawState, ADrawTargetResetsTheCameraToItsPixels) {
    const DxHandleValue graph = CreateDrawableGraph(256, 128, 0);
    ASSERT_EQ(SetDrawTarget(graph), 0);
    IntRect area{};
    GetDrawClipArea(&area);
    EXPECT_EQ(area.right, 256);
    EXPECT_EQ(area.bottom, 128);
    // d is the distance at which a 60 degree field of view shows half the height, 64 pixels, since
    // tan 30 degrees is about 0.57735. That gives d of about 110.85, so the camera sits over the
    // centre (128, 64) at z = -d, with near about 11.09 and far d + 20000.
    const double d = 64 / 0.57735026;
    const CameraRecord &camera = Transforms.camera;
    EXPECT_NEAR(camera.position.x, 128.0, 1e-4);
    EXPECT_NEAR(camera.position.y, 64.0, 1e-4);
    EXPECT_NEAR(camera.position.z, -d, 1e-3);
    EXPECT_NEAR(camera.nearZ, d * 0.1, 1e-3);
    EXPECT_NEAR(camera.farZ, d + 20000, 1e-2);
    // 1.0471976 is pi / 3 radians, that is 60 degrees.
    EXPECT_NEAR(camera.fieldOfView, 1.0471976, 1e-6);
    // A point at z = 0 lands on its own pixel.
    const Vector3D centre = ProjectPointWithWDivide({128, 64, 0});
    EXPECT_NEAR(centre.x, 128.0, 1e-3);
    EXPECT_NEAR(centre.y, 64.0, 1e-3);
    // Unprojecting the projected centre gives back the same point, z = 0 included.
    const Vector3D back = UnprojectPointWithWDivide(centre);
    EXPECT_NEAR(back.x, 128.0, 1e-3);
    EXPECT_NEAR(back.z, 0.0, 1e-3);
}

TEST_F(DrawState, TheBackScreenCentreProjectsToTheScreenCentre) {
    // Restarts graphics at 640 x 480 so the back screen and its camera are built for that size.
    TerminateGraphics();
    SetScreenSizeValues(640, 480);
    ASSERT_EQ(InitGraphics(), 0);
    ASSERT_EQ(SetDrawTarget(kBackScreen), 0);
    const Vector3D point = ProjectPointWithWDivide({320, 240, 0});
    EXPECT_NEAR(point.x, 320.0, 1e-3);
    EXPECT_NEAR(point.y, 240.0, 1e-3);
    // A box far in front of the camera is inside the frustum, one behind it is not.
    Vector3D inside[8], behind[8];
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the corner: bit 0 adds 10 to x, bit 1 adds 10 to y and bit 2 adds
        // 10 to z. For example, i = 5 gives (310, 200, 110).
        inside[i] = {300.0 + (i & 1) * 10, 200.0 + (i >> 1 & 1) * 10, 100.0 + (i >> 2) * 10};
        behind[i] = {300.0 + (i & 1) * 10, 200.0 + (i >> 1 & 1) * 10, -5000.0 - (i >> 2) * 10};
    }
    // TestBoxAgainstFrustum answers 0 for a box inside and 1 for a box outside.
    EXPECT_EQ(TestBoxAgainstFrustum(inside), 0);
    EXPECT_EQ(TestBoxAgainstFrustum(behind), 1);
}

TEST_F(DrawState, AGivenProjectionMatrixStaysUntilAnotherKindIsChosen) {
    Matrix4x4F given{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The entries run from -1 to 2.75 in steps of 0.25, so each one is exact in both float
            // and double, and the exact equality checks below hold.
            given.m[r][c] = static_cast<float>(r * 4 + c) * 0.25f - 1.0f;
        }
    }
    const auto expectProjection = [](const Matrix4x4F &m) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(Transforms.projection.f.m[r][c], m.m[r][c]) << r << ", " << c;
                EXPECT_EQ(Transforms.projection.d.m[r][c], static_cast<double>(m.m[r][c])) << r << ", " << c;
            }
        }
    };
    // Both the float and the double appliers are run. Each round first chooses a perspective
    // camera, so the kind starts out built each time.
    for (int (*apply)(const Matrix4x4F &) : {ApplyProjectionMatrixRecordF, ApplyProjectionMatrixRecord}) {
        ASSERT_EQ(SetCameraPerspective(1.0f), 0);
        ASSERT_EQ(apply(given), 0);
        // Kind 2 marks a projection given as a matrix.
        EXPECT_EQ(Transforms.camera.kind, 2);
        expectProjection(given);
        // Near, far and aspect belong to the built kinds; the given matrix stays.
        ASSERT_EQ(SetCameraNearFar(2.0f, 300.0f), 0);
        ASSERT_EQ(SetCameraAspect(2.0f), 0);
        expectProjection(given);
        ASSERT_EQ(SetCameraOrthoD(100.0), 0);
        EXPECT_EQ(Transforms.camera.kind, 1);
        // Choosing orthographic sets kind 1 and rebuilds the matrix, so entry [0][1] no longer
        // holds the given -0.75.
        EXPECT_NE(Transforms.projection.f.m[0][1], given.m[0][1]);
    }
}

TEST_F(DrawState, TextureAddressModesIgnoreSamplersPastTheLast) {
    // Sampler index 16 is past the last one, so nothing changes and every sampler keeps address
    // mode 3.
    EXPECT_EQ(SetTextureAddressModeUV(1, 1, 16), 0);
    for (int i = 0; i < kSamplerCount; ++i) {
        EXPECT_EQ(Transforms.addressU[i], 3);
    }
    EXPECT_EQ(SetTextureAddressModeUV(1, 2, 4), 0);
    EXPECT_EQ(Transforms.addressU[4], 1);
    EXPECT_EQ(Transforms.addressV[4], 2);
    EXPECT_EQ(Transforms.addressU[5], 3);
    // Index -1 applies the modes to every sampler, from 4 up to the last, 15.
    EXPECT_EQ(SetTextureAddressModeUV(2, 2, -1), 0);
    EXPECT_EQ(Transforms.addressU[4], 2);
    EXPECT_EQ(Transforms.addressV[15], 2);
}

TEST_F(DrawState, LightsTakeBackEndIndicesByKindThenSlot) {
    const int point = CreateLight();
    int directional[5];
    for (int &light : directional) {
        // The direction (0, 0, 2) is stored normalised, as (0, 0, 1).
        light = CreateDirectionalLight(0.0f, 0.0f, 2.0f);
    }
    ASSERT_NE(GetLightRecord(directional[0]), nullptr);
    EXPECT_FLOAT_EQ(GetLightRecord(directional[0])->direction[2], 1.0f);
    // ApplyLights gives the directional lights the lowest back-end indices: the default light gets
    // 0 and the five created ones get 1 to 5. The point light, though created first, comes after
    // them at 6.
    ApplyLights();
    // The default light is directional and in slot 0.
    EXPECT_EQ(GetLightRecord(Transforms.defaultLight)->backendIndex, 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(GetLightRecord(directional[i])->backendIndex, i + 1);
    }
    EXPECT_EQ(GetLightRecord(point)->backendIndex, 6);

    // Deleting the light in the highest slot lowers the end past empty slots.
    DeleteLight(directional[3]);
    const int end = Transforms.lightSlotEnd;
    // With slot 3 already empty, deleting slot 4 lowers the end past both slots, by 2.
    DeleteLight(directional[4]);
    EXPECT_EQ(Transforms.lightSlotEnd, end - 2);
    // Deleting the same handle again fails with -1.
    EXPECT_EQ(DeleteLight(directional[4]), -1);
    EXPECT_EQ(EnableLight(12345), -1);
    DeleteLightsExceptDefault();
    // Only the default light is left afterwards.
    EXPECT_EQ(Transforms.lightCount, 1);
    EXPECT_NE(GetLightRecord(Transforms.defaultLight), nullptr);
}

} // namespace
